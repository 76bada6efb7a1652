// The board overlays on screen: each overlay drawn through KivraView's frame
// and the text overlay over the real scene, one picture per overlay (under
// the build folder's tests/view/gl/screens), each checked against the frame
// with that overlay turned off.
#include "KivraViewProbe.h"
#include "SceneRig.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "config/Configuration.h"
#include "config/UserSettings.h"
#include "view/KivraView.h"

namespace kivra::test {
namespace {

constexpr int kW = 800;
constexpr int kH = 600;

std::string screenPath(const std::string& name) { return test::screenPath("view/gl", name); }

Move B(int x, int y) {
    return Move::normal(x, y, Color::Black);
}
Move W(int x, int y) {
    return Move::normal(x, y, Color::White);
}

class OverlayPicture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(window.ok());
        savedConfig_ = globalConfig;
        auto config = std::make_shared<Configuration>();
        config->root = sceneAndTextConfig();
        config->loaded = true;
        globalConfig = config;
        UserSettings::instance().resetForTests();
        UserSettings::instance().setFilePath(dir.file("user.json"));

        // Nine lines, five moves, the cursor back at move 3: W at (6,2) is
        // the one continuation.
        KivraModel& m = scene.model;
        ASSERT_TRUE(m.recordForUpdate().startNewGame(9, 6.5f, 0, "Black", "White"));
        for (const Move& mv : {B(2, 2), W(6, 6), B(2, 6), W(6, 2), B(4, 4)}) m.recordForUpdate().move(mv, true);
        m.recordForUpdate().undo();
        m.recordForUpdate().undo();
        for (const Move& mv : {B(2, 2), W(6, 6), B(2, 6)}) m.boardForUpdate().play(mv);
        m.publishSnapshot();

        ViewParts parts = makeProgramParts();
        parts.now = [this] { return clock; };
        view = std::make_unique<KivraView>(m, std::move(parts));
        view->refreshDisplayState();
        view->applyPendingBoardSize();
        // A player's seat, so that the near edge is at the bottom,
        // drawn a little further away, so that the margin below the near
        // edge, where a second corner label goes, is in the picture.
        CameraPoseValue pose = KivraView::builtInPose();
        pose.distance *= 1.2f;
        view->animateTo(pose);
        view->setEvaluationColor(Rgba{1.0f, 0.9f, 0.2f, 1.0f});
        view->setCoordinateColor(Rgba{0.1f, 0.05f, 0.0f, 1.0f});
        KivraViewProbe::waitColor(*view) = Rgba{0.2f, 0.9f, 1.0f, 1.0f};
        // Everything off; each test turns on its own overlay.
        if (view->overlaySettings().lastMove != (false)) view->toggleLastMoveOverlay();
        if (view->overlaySettings().nextMove != (false)) view->toggleNextMoveOverlay();
        view->setEvaluationReadoutShown(false);
        view->setWaitClockShown(false);
    }
    void TearDown() override {
        view.reset();
        globalConfig = savedConfig_;
        UserSettings::instance().resetForTests();
    }

    // Frames until the intro and the camera move are over; returns the picture.
    std::vector<uint8_t> settle() {
        for (int i = 0; i < 4; ++i) {
            clock += 0.6;
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            view->requestRepaint(RepaintFlags::StonesAndOverlays);
            view->render(kW, kH);
        }
        return window.readPixels();
    }

    // Pixels that differ between two pictures by more than a little.
    int changed(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) const {
        int n = 0;
        for (size_t i = 0; i + 2 < a.size() && i + 2 < b.size(); i += 3) {
            const int d =
                std::abs(a[i] - b[i]) + std::abs(a[i + 1] - b[i + 1]) + std::abs(a[i + 2] - b[i + 2]);
            n += d > 60 ? 1 : 0;
        }
        return n;
    }

    // Draws without and with the overlay `turnOn` switches on; writes the
    // second picture; returns the glyphs the overlay added.
    template <typename TurnOn>
    int drawOverlay(const std::string& name, TurnOn turnOn) {
        view->render(kW, kH);
        const auto before = settle();
        const int glyphsBefore = view->status().glyphCount;
        turnOn();
        const auto after = settle();
        window.writePpm(after, screenPath(name));
        EXPECT_GT(changed(before, after), 40) << name << ": the overlay changed the picture";
        return view->status().glyphCount - glyphsBefore;
    }

    GlWindow window{kW, kH};
    TempDir dir;
    SceneModel scene{0, 9};
    std::unique_ptr<KivraView> view;
    double clock = 50.0;

private:
    std::shared_ptr<const Configuration> savedConfig_;
};

TEST_F(OverlayPicture, LastMoveNumber) {
    const int glyphs = drawOverlay("overlay-last-move.ppm", [this] { view->toggleLastMoveOverlay(); });
    EXPECT_EQ(glyphs, 1);
    EXPECT_EQ(view->boardCopy().pointAt(2, 6).label, "3");
}

TEST_F(OverlayPicture, ContinuationAndMarkup) {
    {
        auto guard = scene.model.lock();
        scene.model.stateForUpdate().markup = {Markup{Vertex{6, 6}, MarkupKind::triangle, {}},
                                    Markup{Vertex{4, 4}, MarkupKind::label, "ab"}};
    }
    scene.model.publishSnapshot();
    const int glyphs = drawOverlay("overlay-continuations.ppm", [this] { view->toggleNextMoveOverlay(); });
    EXPECT_EQ(glyphs, 4);  // "4", "^", "ab"
    EXPECT_EQ(view->boardCopy().pointAt(6, 2).label, "4");
    EXPECT_EQ(view->boardCopy().pointAt(6, 6).labelKind, kWhiteStoneLabel);
}

TEST_F(OverlayPicture, EvaluationCandidatesPassAndReadout) {
    auto report = std::make_shared<AnalysisReport>();
    report->positionId = scene.model.snapshot()->id;
    report->winrate = 0.552;
    report->scoreLead = 3.46;
    report->hasScoreLead = true;
    auto candidate = [](Move mv, int visits, double winrate, int rank) {
        AnalysisCandidate c;
        c.move = mv;
        c.visits = visits;
        c.winrate = winrate;
        c.order = rank;
        return c;
    };
    report->candidates = {candidate(W(5, 3), 900, 0.45, 0), candidate(W(3, 5), 400, 0.50, 1),
                          candidate(Move::pass(Color::White), 100, 0.70, 2)};
    view->setReportSource([report] { return AnalysisReportPtr(report); });
    view->setEvaluationAlign(EvaluationAlign::left);
    const int glyphs = drawOverlay("overlay-evaluation.ppm", [this] {
        view->setEvaluationMovesShown(true);
        view->setEvaluationReadoutShown(true);
    });
    EXPECT_EQ(view->boardCopy().pointAt(5, 3).label, "A");
    EXPECT_EQ(view->boardCopy().pointAt(3, 5).label, "B");
    EXPECT_EQ(view->status().passText, "pass");
    EXPECT_EQ(view->status().readoutText, "B 55% B+3.5");
    EXPECT_EQ(glyphs, 2 + 4 + 9);  // spaces draw no glyph
}

TEST_F(OverlayPicture, EdgeCoordinates) {
    const int glyphs = drawOverlay("overlay-coordinates.ppm", [this] { view->setCoordinatesShown(true); });
    EXPECT_EQ(glyphs, 18);
}

TEST_F(OverlayPicture, WaitClock) {
    const int glyphs = drawOverlay("overlay-wait-clock.ppm", [this] {
        view->setWaitClockShown(true);
        view->updateWaitClock(1);
        clock += 12.3;
        view->updateWaitClock(1);
    });
    EXPECT_EQ(view->status().waitClockText.empty(), false);
    EXPECT_EQ(glyphs, static_cast<int>(view->status().waitClockText.size()));
}

}  // namespace
}  // namespace kivra::test
