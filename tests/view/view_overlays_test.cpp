// The board view's overlays through KivraView: the model's snapshot and a
// report source in, the board copy's labels and the text layer's margin
// labels out; the toggles, tsumego mode and the wait clock.
#include <gtest/gtest.h>

#include "KivraViewProbe.h"
#include "ViewTestSupport.h"
#include "view/BoardOverlays.h"

namespace kivra::test {
namespace {

// Puts a short 9x9 game into the model's record and its board, publishes a snapshot and builds a
// view whose board copy holds the same stones. The tests then change a toggle, the report or the
// clock, run the overlay steps by hand and read the results from the board copy's labels and the
// text layer. A check made before `rebuild()` shows what a setter does at once, and one made after
// it shows what the overlay steps produce.
class ViewOverlays : public ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        ASSERT_TRUE(model.recordForUpdate().startNewGame(9, 6.5f, 0, "Black", "White"));
        // Five moves, back to move 3: one continuation, W at (6,2).
        for (const Move& m : {B(2, 2), W(6, 6), B(2, 6), W(6, 2), B(4, 4)}) model.recordForUpdate().move(m, true);
        model.recordForUpdate().undo();
        model.recordForUpdate().undo();
        // The board gets the three remaining moves by its own plays, so that record and board
        // describe the same position when the snapshot is published.
        for (const Move& m : {B(2, 2), W(6, 6), B(2, 6)}) model.boardForUpdate().play(m);
        model.publishSnapshot();
        makeView();
        // The pending size is applied before the stones are copied, so the copy is filled only
        // once it has its final size.
        view->applyPendingBoardSize();
        model.copyBoardInto(KivraViewProbe::boardCopy(*view));
    }
    static Move B(int x, int y) { return Move::normal(x, y, Color::Black); }
    static Move W(int x, int y) { return Move::normal(x, y, Color::White); }
    std::string labelAt(int x, int y) const { return view->boardCopy().pointAt(x, y).label; }
    // The margin labels are built last, after the three overlay updates.
    void rebuild() {
        view->updateLastMoveOverlay();
        view->updateNavigationOverlay();
        view->updateEvaluationOverlay();
        view->buildEdgeLabels();
    }
};

TEST_F(ViewOverlays, TogglesAndTsumegoModeShowAndHideTheNumbers) {
    rebuild();
    EXPECT_EQ(labelAt(2, 6), "3");
    EXPECT_EQ(labelAt(6, 2), "4");

    // The toggles return the new state, so false means the overlay is now off. No rebuild stands
    // between this call and the next check, because clearing must not wait for one.
    EXPECT_FALSE(view->toggleLastMoveOverlay());
    EXPECT_EQ(labelAt(2, 6), "") << "turning the overlay off clears the number at once";
    EXPECT_TRUE(view->toggleLastMoveOverlay());
    rebuild();
    EXPECT_EQ(labelAt(2, 6), "3");

    // Only the continuation's "4" goes; the last move keeps its "3" even in tsumego mode. The
    // rebuild that follows proves that the number is not put back by the next update.
    view->setTsumegoMode(true);
    EXPECT_EQ(labelAt(6, 2), "") << "a problem's continuation is never numbered";
    rebuild();
    EXPECT_EQ(labelAt(6, 2), "");
    EXPECT_EQ(labelAt(2, 6), "3");
    view->setTsumegoMode(false);
    EXPECT_EQ(labelAt(6, 2), "4") << "numbered again at once";

    EXPECT_FALSE(view->toggleNextMoveOverlay());
    EXPECT_EQ(labelAt(6, 2), "");
    EXPECT_TRUE(view->toggleNextMoveOverlay());
    rebuild();
    EXPECT_EQ(labelAt(6, 2), "4");
}

TEST_F(ViewOverlays, AReportIsShownOnlyForItsOwnPosition) {
    auto report = std::make_shared<AnalysisReport>();
    // The id ties the report to the published snapshot; the view compares the two to tell a
    // current report from an old one.
    report->positionId = model.snapshot()->id;
    report->winrate = 0.552;
    report->scoreLead = 3.46;
    report->hasScoreLead = true;
    AnalysisCandidate c;
    c.move = W(5, 5);
    c.visits = 100;
    c.order = 0;
    report->candidates = {c};
    // The lambda captures the local pointer by reference and hands out the same object each time,
    // so the later change of `positionId` reaches the view without a new source.
    view->setReportSource([&report] { return AnalysisReportPtr(report); });
    view->setEvaluationMovesShown(true);
    view->setEvaluationColor(Rgba{1, 0, 0, 1});
    // Set after `setEvaluationColor`, because that setter also moves the stale colour when none is
    // configured. In the other order both colours would be equal and the check below would prove
    // nothing.
    KivraViewProbe::staleColor(*view) = Rgba{0.5f, 0.5f, 0.5f, 1};

    rebuild();
    EXPECT_EQ(labelAt(5, 5), "A");
    // 0.552 is shown as 55% and 3.46 is rounded to one decimal, 3.5.
    EXPECT_EQ(view->status().readoutText, "B 55% B+3.5");
    ASSERT_FALSE(text->labels.empty());
    EXPECT_EQ(text->labels[0].color, view->overlaySettings().evaluationColor);

    model.publishSnapshot();  // the position moved on; the report is now stale
    rebuild();
    EXPECT_EQ(labelAt(5, 5), "") << "a stale report draws no candidates";
    // The stale readout keeps its text and changes only its colour, while the candidates vanish
    // altogether.
    ASSERT_FALSE(text->labels.empty());
    EXPECT_EQ(text->labels[0].text, "B 55% B+3.5");
    EXPECT_EQ(text->labels[0].color, KivraViewProbe::staleColor(*view));

    view->setEvaluationMovesShown(false);
    // The report is made current again, so that only the toggle can explain the missing "A".
    report->positionId = model.snapshot()->id;
    rebuild();
    EXPECT_EQ(labelAt(5, 5), "") << "the toggle hides the candidates";
}

// With the shipped colours an old win rate must not pass for the position's
// own: the readout of an older report is drawn fainter than a current one.
TEST_F(ViewOverlays, TheShippedColoursDimAReadoutOfAnOlderPosition) {
    globalConfig = std::make_shared<Configuration>((sourceDir() / "config" / "en.json").string());
    ASSERT_TRUE(globalConfig->loaded);
    // The view reads its configuration while it is built, so the fixture's view is replaced after
    // the file is loaded, and size and stones are set up again.
    makeView();
    view->applyPendingBoardSize();
    model.copyBoardInto(KivraViewProbe::boardCopy(*view));
    auto report = std::make_shared<AnalysisReport>();
    report->positionId = model.snapshot()->id;
    report->winrate = 0.49;
    view->setReportSource([&report] { return AnalysisReportPtr(report); });

    rebuild();
    ASSERT_FALSE(text->labels.empty());
    ASSERT_EQ(text->labels[0].text, "B 49%");
    // Kept as a copy, since the next rebuild writes the labels anew.
    const Rgba current = text->labels[0].color;
    EXPECT_EQ(current, view->overlaySettings().evaluationColor);

    model.publishSnapshot();  // the position moved on; the report is now stale
    rebuild();
    ASSERT_FALSE(text->labels.empty());
    ASSERT_EQ(text->labels[0].text, "B 49%");
    const Rgba stale = text->labels[0].color;
    EXPECT_NE(stale, current);
    EXPECT_LE(stale.a, current.a / 2.0f) << "an old value reads as one beside the readout colour";
}

TEST_F(ViewOverlays, TheWaitClockStartsAfterTheGraceAndRestartsOnANewActivity) {
    KivraViewProbe::waitGrace(*view) = 0.5f;
    view->updateWaitClock(1);
    // Seconds count from the start of the activity, not from the end of the grace: after 0.4
    // nothing shows, at 0.5 "0s", at 1.1 "1s", at 2.1 "2s". Activity 2 starts again from nothing,
    // and activity 0 clears the text.
    struct Step {
        double advance;
        int activity;
        const char* want;
    } steps[] = {{0.4, 1, ""}, {0.1, 1, "0s"}, {0.6, 1, "1s"}, {1.0, 1, "2s"},
                 {0.0, 2, ""}, {0.5, 2, "0s"}, {0.0, 0, ""}};
    for (const Step& s : steps) {
        clock += s.advance;
        view->updateWaitClock(s.activity);
        view->buildEdgeLabels();
        EXPECT_EQ(view->status().waitClockText, s.want) << "at " << clock;
    }
}

}  // namespace
}  // namespace kivra::test
