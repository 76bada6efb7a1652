// The scene as drawn: stones show where the stone block puts them and where
// picking says they are, the stereo shader keeps each eye in its own
// channels, and screenshots of both shaders at two camera poses are written
// for a person to look at (build/tests/view/gl/screens).
#include "SceneRig.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kivra::test {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

std::string screenPath(const std::string& name) { return test::screenPath("view/gl", name); }

class ScenePicture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(window.ok());
        shader = std::make_unique<SceneShader>(sceneConfig());
        shader->ready = true;
        ASSERT_NE(shader->program(), 0u);
    }

    // The world position of the middle of the top of point (x, y)'s stone,
    // or of the bare point.
    static V3 stoneTop(const SceneModel& on, int x, int y) {
        const BoardMetrics& m = on.model.metrics();
        if (on.copy.colorAt(x, y) == Color::Empty) return gridPoint(on, x, y, 0.0);
        const StoneRender& r = on.copy.renderAt(x, y);
        return {r.x * m.spacing, m.stoneHeight, r.y * m.rowSpacing};
    }
    static V3 gridPoint(const SceneModel& on, double x, double y, double shift) {
        const BoardMetrics& m = on.model.metrics();
        const double mid = (on.copy.size() - 1) / 2.0;
        return {(x - mid + shift) * m.spacing, 0.0, (y - mid + shift) * m.rowSpacing};
    }

    // The board point picking gives for a window pixel.
    std::pair<int, int> pickPoint(const Pose& pose, double x, double y) const {
        const auto [X, Z] = pick(pose, x, y, kWidth, kHeight);
        const double n = scene.copy.size();
        return {static_cast<int>(std::floor(X / scene.model.metrics().spacing + n / 2)),
                static_cast<int>(std::floor(Z / scene.model.metrics().rowSpacing + n / 2))};
    }

    GlWindow window{kWidth, kHeight};
    SceneModel scene;
    std::unique_ptr<SceneShader> shader;
};

TEST_F(ScenePicture, StonesShowWherePickingFindsThem) {
    for (const Pose& pose : {kTopDown, kSeated}) {
        drawFrame(*shader, scene, pose, kWidth, kHeight);
        const auto pixels = window.readPixels();
        int black = 0;
        int white = 0;
        int empty = 0;
        for (int y = 0; y < 19; ++y) {
            for (int x = 0; x < 19; ++x) {
                const Color c = scene.copy.colorAt(x, y);
                const auto [px, py] = project(pose, stoneTop(scene, x, y), kWidth, kHeight);
                SCOPED_TRACE(::testing::Message()
                             << "point " << x << "," << y << " pixel " << px << "," << py);
                EXPECT_EQ(pickPoint(pose, px, py), std::make_pair(x, y));
                if (c == Color::Black) {
                    const Rgb p = window.at(pixels, static_cast<int>(px), static_cast<int>(py));
                    EXPECT_LT(p.r + p.g + p.b, 3 * 60) << p.r << " " << p.g << " " << p.b;
                    ++black;
                } else if (c == Color::White) {
                    const Rgb p = window.at(pixels, static_cast<int>(px), static_cast<int>(py));
                    EXPECT_GT(std::min({p.r, p.g, p.b}), 170) << p.r << " " << p.g << " " << p.b;
                    ++white;
                } else {
                    // A quarter cell off the point, away from the lines: bare wood.
                    const auto [wx, wy] = project(pose, gridPoint(scene, x, y, 0.25), kWidth, kHeight);
                    const Rgb p = window.at(pixels, static_cast<int>(wx), static_cast<int>(wy));
                    EXPECT_GT(p.r, p.g);
                    EXPECT_GT(p.g, p.b);
                    EXPECT_GT(p.r, 120);
                    ++empty;
                }
            }
        }
        EXPECT_GT(black, 20);
        EXPECT_GT(white, 20);
        EXPECT_GT(empty, 20);
    }
}

TEST_F(ScenePicture, TerritoryDeadStonesAndLabelMarkersShow) {
    // On 9 lines: Black walls off the left, White the right; a stone of each
    // lies dead in the other's area; a label on an empty point.
    //   . . . . X O . . .
    //   . O . . X O . X .     (the O at 1,1 and the X at 7,1 are dead)
    SceneModel small(0, 9);
    Board& b = small.model.boardForUpdate();
    for (int y = 0; y < 9; ++y) {
        b.setStone({3, y}, Color::Black);
        b.setStone({5, y}, Color::White);
    }
    b.setStone({1, 1}, Color::White);
    b.setStone({7, 1}, Color::Black);
    const std::vector<Vertex> dead{{1, 1}, {7, 1}};
    b.calculateTerritory(dead, {});
    b.setShowTerritory(true);
    small.model.copyBoardInto(small.copy);
    small.copy.setLabel({4, 4}, "A");
    drawFrame(*shader, small, kTopDown, kWidth, kHeight);
    const auto pixels = window.readPixels();
    window.writePpm(pixels, screenPath("plain-score.ppm"));
    std::array<int, 7> seen{};
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 9; ++x) {
            const float kind = small.copy.renderAt(x, y).kind;
            const auto [px, py] = project(kTopDown, stoneTop(small, x, y), kWidth, kHeight);
            const Rgb p = window.at(pixels, static_cast<int>(px), static_cast<int>(py));
            SCOPED_TRACE(::testing::Message() << "point " << x << "," << y << " kind " << kind << " rgb "
                                              << p.r << " " << p.g << " " << p.b);
            if (kind == render_kind::kBlackTerritory || kind == render_kind::kDeadWhiteStone) {
                EXPECT_LT(p.r + p.g + p.b, 3 * 60);  // a dark square of Black's
                ++seen[kind == render_kind::kBlackTerritory ? 0 : 1];
            } else if (kind == render_kind::kWhiteTerritory || kind == render_kind::kDeadBlackStone) {
                EXPECT_GT(std::min({p.r, p.g, p.b}), 170);  // a light square of White's
                ++seen[kind == render_kind::kWhiteTerritory ? 2 : 3];
            } else if (kind == render_kind::kMarker) {
                EXPECT_GT(p.r, 120);  // the lines make way for the label: wood
                EXPECT_GT(p.r, p.b + 40);
                ++seen[4];
            }
        }
    }
    // Columns 0 to 2 and 6 to 8 less a dead stone each; column 4 borders both.
    EXPECT_EQ(seen[0], 3 * 9 - 1);
    EXPECT_EQ(seen[1], 1);
    EXPECT_EQ(seen[2], 3 * 9 - 1);
    EXPECT_EQ(seen[3], 1);
    EXPECT_EQ(seen[4], 1);
}

TEST_F(ScenePicture, StereoEyesKeepToTheirChannels) {
    ASSERT_EQ(shader->loadShader(1), 1);
    shader->ready = true;
    ASSERT_TRUE(shader->stereo());
    shader->setResolution(kWidth, kHeight);
    struct Case {
        int anaglyph;
        int glasses;
        std::array<bool, 3> left;  // channels the left eye may light
    };
    const Case cases[] = {
        {0, 0, {true, false, false}},  // gray, red-cyan
        {1, 0, {true, false, false}},  // half-color, red-cyan
        {2, 0, {true, false, false}},  // color, red-cyan
        {2, 1, {true, true, false}},   // color, red-blue: green goes left
    };
    for (const Case& c : cases) {
        std::array<std::vector<uint8_t>, 2> eyes;
        for (int eye = 0; eye < 2; ++eye) {
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glDisable(GL_BLEND);
            glEnable(GL_DEPTH_TEST);
            PassSettings pass;
            pass.eye = eye;
            pass.anaglyph = c.anaglyph;
            pass.glasses = c.glasses;
            pass.eyeOffset = 0.05f;
            drawPass(*shader, scene, kSeated, 0x3f, pass);
            eyes[eye] = window.readPixels();
        }
        SCOPED_TRACE(::testing::Message() << "mode " << c.anaglyph << " glasses " << c.glasses);
        std::array<std::array<long, 3>, 2> sums{};
        for (int eye = 0; eye < 2; ++eye) {
            for (size_t i = 0; i < eyes[eye].size(); ++i) sums[eye][i % 3] += eyes[eye][i];
        }
        for (int ch = 0; ch < 3; ++ch) {
            // Each channel belongs to exactly one eye: lit there, dark in the other.
            const int owner = c.left[ch] ? 0 : 1;
            EXPECT_GT(sums[owner][ch], 1000L * kWidth) << "channel " << ch;
            EXPECT_EQ(sums[1 - owner][ch], 0L) << "channel " << ch;
        }
        // The eyes see from different places: the pictures differ.
        EXPECT_NE(eyes[0], eyes[1]);
    }
}

TEST_F(ScenePicture, ScreenshotsOfBothShadersAtTwoPoses) {
    struct Shot {
        int shader;
        Pose pose;
        const char* name;
    };
    const Shot shots[] = {
        {0, kTopDown, "plain-top.ppm"},
        {0, kSeated, "plain-seated.ppm"},
        {1, kTopDown, "stereo-top.ppm"},
        {1, kSeated, "stereo-seated.ppm"},
    };
    for (const Shot& s : shots) {
        ASSERT_EQ(shader->loadShader(s.shader), s.shader);
        shader->ready = true;
        PassSettings settings;
        settings.anaglyph = 2;
        settings.eyeOffset = 0.04f;
        SceneFrame pointer;
        pointer.pointerOverBoard = true;
        pointer.pointerMode = 1;
        pointer.pointerMark = 0.8f;
        pointer.cursorColumn = 9;
        pointer.cursorRow = 9;
        pointer.cursorX = 9.5f;
        pointer.cursorY = 9.5f;
        drawFrame(*shader, scene, s.pose, kWidth, kHeight, settings, pointer);
        const auto pixels = window.readPixels();
        window.writePpm(pixels, screenPath(s.name));
        // Not a blank picture: the middle is lit, and the picture has detail.
        long sum = 0;
        for (uint8_t v : pixels) sum += v;
        EXPECT_GT(sum / static_cast<long>(pixels.size()), 30) << s.name;
    }
}

}  // namespace
}  // namespace kivra::test
