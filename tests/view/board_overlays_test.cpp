// The board overlays as data: point labels in a board copy and margin labels,
// built from snapshots and analysis reports, with no window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ViewTestSupport.h"
#include "view/BoardOverlays.h"

namespace kivra::test {
namespace {

Move B(int x, int y) {
    return Move::normal(x, y, Color::Black);
}
Move W(int x, int y) {
    return Move::normal(x, y, Color::White);
}

// What a test compares of a board point: the text drawn there and the layer it is drawn in.
struct Labelled {
    std::string text;
    int32_t kind;
};

// Copies the values out, so a result stays as it was when the board's overlays are rebuilt.
Labelled labelAt(const Board& b, int x, int y) {
    const BoardPoint& p = b.pointAt(x, y);
    return {p.label, p.labelKind};
}

// Fills only the fields these tests use; the others keep their defaults. The rank is stored as
// order and is independent of the visits and winrate given.
AnalysisCandidate candidate(Move move, int visits, double winrate, int rank) {
    AnalysisCandidate c;
    c.move = move;
    c.visits = visits;
    c.winrate = winrate;
    c.order = rank;
    return c;
}

// ---- Continuations and markup

TEST(NavigationOverlay, ContinuationsAreNumberedAfterTheViewPosition) {
    // The view position is 11, so the continuations are move 12. Several get a letter by their
    // index, a lone one gets the bare number. With one stone and one pass the stone is still
    // "12a", because the pass counts as a second continuation.
    struct Case {
        std::vector<Move> variations;
        std::vector<std::string> want;
    } cases[] = {
        {{B(2, 2), B(3, 3), B(4, 4)}, {"12a", "12b", "12c"}},
        {{B(2, 2)}, {"12"}},
        {{B(2, 2), Move::pass(Color::Black)}, {"12a"}},  // a pass is counted, not drawn
    };
    for (const Case& c : cases) {
        Board board(9);
        GameSnapshot snap;
        snap.navigating = true;
        snap.viewPosition = 11;
        snap.variations = c.variations;
        std::vector<Vertex> next, markup;
        buildNavigationOverlay(board, next, markup, snap, true, true);
        // The list holds drawn points only, so the case with a pass gives one entry from two
        // continuations.
        ASSERT_EQ(next.size(), c.want.size());
        // Pairs want[i] with variations[i], so a pass in a case must come after the stones;
        // otherwise the expected texts would be matched with the wrong points.
        for (size_t i = 0; i < c.want.size(); ++i) {
            const Vertex v = c.variations[i].vertex;
            EXPECT_EQ(labelAt(board, v.x, v.y).text, c.want[i]);
            EXPECT_EQ(labelAt(board, v.x, v.y).kind, kTextLabel);
        }
        // The next rebuild at a node without continuations removes them.
        snap.variations.clear();
        // The same board and the same two vectors go in again. They carry the points labelled last
        // time, which is how the rebuild knows what to remove.
        buildNavigationOverlay(board, next, markup, snap, true, true);
        EXPECT_TRUE(next.empty());
        for (const Move& m : c.variations) {
            // A pass has no point on the board to look up.
            if (m.type == MoveType::NORMAL) {
                EXPECT_EQ(labelAt(board, m.vertex.x, m.vertex.y).text, "");
            }
        }
    }
}

TEST(NavigationOverlay, MarkupWinsOverAContinuationAndSitsOnStonesInTheirLayer) {
    Board board(9);
    board.updateStone(Vertex{5, 5}, Color::White);
    board.updateStone(Vertex{6, 6}, Color::Black);
    GameSnapshot snap;
    snap.navigating = true;
    snap.viewPosition = 3;
    snap.variations = {B(2, 2), B(3, 3)};
    // Six marks are given. One lies on the continuation at (2, 2), two on stones and one has no
    // text, so five end up listed.
    snap.markup = {{Vertex{2, 2}, MarkupKind::triangle, {}},
                   {Vertex{5, 5}, MarkupKind::circle, {}},
                   {Vertex{6, 6}, MarkupKind::label, "x1"},
                   {Vertex{7, 7}, MarkupKind::label, ""},  // an empty label is skipped
                   {Vertex{1, 1}, MarkupKind::square, {}},
                   {Vertex{1, 2}, MarkupKind::cross, {}}};
    std::vector<Vertex> next, markup;
    buildNavigationOverlay(board, next, markup, snap, true, true);
    EXPECT_EQ(next, (std::vector<Vertex>{{3, 3}})) << "the marked continuation is skipped entirely";
    EXPECT_EQ(labelAt(board, 3, 3).text, "4b") << "letters keep the continuation's own index";
    EXPECT_EQ(labelAt(board, 2, 2).text, "^");
    EXPECT_EQ(labelAt(board, 5, 5).text, "O");
    // The kind follows the stone under the mark: a label on a white stone and one on a black stone
    // go to different layers, while a label on an empty point is kTextLabel.
    EXPECT_EQ(labelAt(board, 5, 5).kind, kWhiteStoneLabel);
    EXPECT_EQ(labelAt(board, 6, 6).text, "x1");
    EXPECT_EQ(labelAt(board, 6, 6).kind, kBlackStoneLabel);
    EXPECT_EQ(labelAt(board, 7, 7).text, "");
    EXPECT_EQ(labelAt(board, 1, 1).text, "#");
    EXPECT_EQ(labelAt(board, 1, 2).text, "X");
    EXPECT_EQ(markup.size(), 5u);

    // Both overlays off: nothing is drawn, but the points are still listed.
    Board quiet(9);
    quiet.updateStone(Vertex{5, 5}, Color::White);
    // New lists for the new board; the first pair describes what was drawn on the other one.
    std::vector<Vertex> next2, markup2;
    buildNavigationOverlay(quiet, next2, markup2, snap, false, false);
    EXPECT_EQ(labelAt(quiet, 5, 5).text, "");
    EXPECT_EQ(labelAt(quiet, 3, 3).text, "");
    EXPECT_EQ(markup2.size(), 5u);
    EXPECT_EQ(next2.size(), 1u);
}

// ---- Last move

TEST(LastMoveOverlay, NumbersTheStoneAndRecordsItEvenWhenOff) {
    Board board(9);
    board.updateStone(Vertex{4, 4}, Color::White);
    GameSnapshot snap;
    snap.lastMove = W(4, 4);
    snap.lastMoveNumber = 42;
    // Carries the labelled point from one call to the next, so the three calls below have to share
    // it.
    Vertex marker;
    buildLastMoveOverlay(board, marker, snap, true);
    EXPECT_EQ(marker, (Vertex{4, 4}));
    EXPECT_EQ(labelAt(board, 4, 4).text, "42");
    EXPECT_EQ(labelAt(board, 4, 4).kind, kWhiteStoneLabel);

    // With the overlay off the call still clears the number at the marked point and still records
    // the last move.
    buildLastMoveOverlay(board, marker, snap, false);
    EXPECT_EQ(labelAt(board, 4, 4).text, "") << "the old number is cleared";
    EXPECT_EQ(marker, (Vertex{4, 4})) << "kept so that turning the overlay off can clear it";

    // A pass leaves no stone to number, so the marker stops naming a point.
    snap.lastMove = Move::pass(Color::Black);
    buildLastMoveOverlay(board, marker, snap, true);
    EXPECT_FALSE(marker.isPoint());
}

// ---- Evaluation

class EvaluationOverlayTest : public ::testing::Test {
protected:
    // The report and the snapshot share id 7, which makes the report fresh. The view position 5
    // gives the continuation at (2, 6) the number 6. The candidates cover a free point, that
    // continuation, a pass, an occupied point and one more free point.
    void SetUp() override {
        board.updateStone(Vertex{4, 4}, Color::Black);
        snap.id = 7;
        snap.navigating = true;
        snap.viewPosition = 5;
        snap.variations = {B(2, 6)};
        report.positionId = 7;
        report.candidates = {candidate(B(2, 2), 900, 0.50, 0), candidate(B(2, 6), 500, 0.45, 1),
                             candidate(Move::pass(Color::Black), 300, 0.30, 2),
                             candidate(B(4, 4), 200, 0.40, 3),  // taken since: skipped
                             candidate(B(6, 6), 100, 0.49, 4)};
    }
    // The order matters: the navigation overlay fills next and writes the move numbers, and the
    // evaluation overlay then uses next to tell continuations, which it only tints, from points
    // that get a letter. A null report is allowed.
    EvaluationOverlay build(const AnalysisReport* r) {
        buildNavigationOverlay(board, next, markup, snap, true, true);
        return buildEvaluationOverlay(board, labels, tints, next, snap, r, quality);
    }

    Board board{9};
    GameSnapshot snap;
    AnalysisReport report;
    MoveQualitySettings quality;
    // Kept between builds, because a rebuild clears the points that the last one listed here.
    std::vector<Vertex> next, markup, labels, tints;
};

TEST_F(EvaluationOverlayTest, AFreshReportLettersCandidatesAndTintsContinuations) {
    const EvaluationOverlay e = build(&report);
    EXPECT_EQ(labelAt(board, 2, 2).text, "A");
    ASSERT_TRUE(board.pointAt(2, 2).labelColor);
    EXPECT_EQ(*board.pointAt(2, 2).labelColor, quality.best);
    EXPECT_EQ(labelAt(board, 2, 6).text, "6") << "a continuation keeps its number";
    ASSERT_TRUE(board.pointAt(2, 6).labelColor) << "recoloured by the candidate's quality";
    EXPECT_EQ(labelAt(board, 4, 4).text, "") << "an occupied point is skipped";
    // The fifth candidate is C, not E. Of the three candidates between it and A, just one uses up
    // a letter.
    EXPECT_EQ(labelAt(board, 6, 6).text, "C");
    EXPECT_EQ(e.passText, "pass");
    // The pass has a winrate of 0.30 against 0.50 for the first candidate and gets the worst
    // colour. It has no point on the board, so its text and colour come back in the result.
    EXPECT_EQ(e.passColor, quality.worst);
    // The two lists are kept apart because they are undone differently: a lettered point loses its
    // text, while a tinted continuation loses only its colour and keeps its number.
    EXPECT_EQ(tints, (std::vector<Vertex>{{2, 6}}));
    EXPECT_EQ(labels, (std::vector<Vertex>{{2, 2}, {6, 6}}));
}

TEST_F(EvaluationOverlayTest, AStaleReportNoReportOrTerritoryDrawNothingAndClearTheOld) {
    build(&report);
    AnalysisReport stale = report;
    // The snapshot's id is 7, so this copy differs from the fresh report in nothing but the
    // position it belongs to.
    stale.positionId = 6;
    GameSnapshot territory = snap;
    territory.showTerritory = true;
    struct Case {
        const char* name;
        const AnalysisReport* report;
        bool territory;
    } cases[] = {{"stale", &stale, false}, {"none", nullptr, false}, {"territory", &report, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Draws the full overlay first, so that the checks below prove a clearing and not just
        // that nothing was drawn.
        build(&report);
        snap.showTerritory = c.territory;
        const EvaluationOverlay e = build(c.report);
        // Switched back before the next case, whose first build must draw the overlay again.
        snap.showTerritory = false;
        EXPECT_EQ(labelAt(board, 2, 2).text, "");
        EXPECT_EQ(labelAt(board, 6, 6).text, "");
        EXPECT_FALSE(board.pointAt(2, 6).labelColor) << "the tint is gone";
        EXPECT_EQ(labelAt(board, 2, 6).text, "6");
        EXPECT_EQ(e.passText, "");
        EXPECT_TRUE(labels.empty());
        EXPECT_TRUE(tints.empty());
    }
}

// ---- Edge labels

TEST(EdgeLabels, ReadoutTextRoundsAsThePublisher) {
    // The winrate is rounded to a whole percent, so 0.995 reads 100%. The lead keeps one decimal
    // and names the side ahead: 3.46 is B+3.5, -0.75 is W+0.8, and an even 0.0 goes to B. Without
    // a lead the text ends after the percent.
    struct Case {
        double winrate, lead;
        bool hasLead;
        const char* want;
    } cases[] = {
        {0.552, 3.46, true, "B 55% B+3.5"}, {0.3, -0.75, true, "B 30% W+0.8"},
        {0.5, 0.0, true, "B 50% B+0.0"},    {0.995, 0.0, false, "B 100%"},
        {0.0, -12.0, true, "B 0% W+12.0"},
    };
    for (const Case& c : cases) {
        AnalysisReport r;
        r.winrate = c.winrate;
        r.scoreLead = c.lead;
        r.hasScoreLead = c.hasLead;
        EXPECT_EQ(readoutTextOf(r), c.want);
    }
}

class EdgeLabelsTest : public ::testing::Test {
protected:
    // The inputs hold pointers to snap and report, so a test can change either one and build again
    // without setting them anew. The four colours differ, so a label's colour shows which input it
    // came from.
    void SetUp() override {
        snap.id = 3;
        report.positionId = 3;
        report.winrate = 0.552;
        report.scoreLead = 3.46;
        report.hasScoreLead = true;
        in.boardSize = 9;
        in.snapshot = &snap;
        in.report = &report;
        in.readoutColor = Rgba{1, 0, 0, 1};
        in.staleColor = Rgba{0.5f, 0.5f, 0.5f, 1};
        in.passColor = Rgba{0, 0, 1, 1};
        in.waitColor = Rgba{0, 1, 0, 1};
    }
    // Returns the first label with this text, or null. The pointer leads into e.labels, so it must
    // not be used after e is gone.
    const BoardLabel* find(const EdgeLabels& e, const std::string& text) {
        for (const BoardLabel& l : e.labels) {
            if (l.text == text) return &l;
        }
        return nullptr;
    }
    GameSnapshot snap;
    AnalysisReport report;
    EdgeLabelInputs in;
};

TEST_F(EdgeLabelsTest, TheReadoutSitsByItsAlignmentAndTurnsStaleForAnotherPosition) {
    // On a board of 9 the columns run from 0 to 8, so left, centre and right are 0, 4 and 8.
    struct Case {
        EvaluationAlign align;
        float x;
    } cases[] = {
        {EvaluationAlign::left, 0.0f}, {EvaluationAlign::center, 4.0f}, {EvaluationAlign::right, 8.0f}};
    for (const Case& c : cases) {
        in.align = c.align;
        const EdgeLabels e = buildEdgeLabels(in);
        const BoardLabel* l = find(e, "B 55% B+3.5");
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->x, c.x);
        EXPECT_EQ(l->y, kEdgeLabelRow);
        EXPECT_EQ(l->align, static_cast<int>(c.align));
        // The size shrinks as the board grows: 0.8 / 9 is about 0.089 here.
        EXPECT_FLOAT_EQ(l->size, 0.8f / 9.0f);
        EXPECT_EQ(l->color, in.readoutColor);
        EXPECT_EQ(e.readoutText, "B 55% B+3.5");
    }
    snap.id = 4;  // the position moved on; the report has not caught up
    // The labels are a temporary here. It lives to the end of the whole expression, which is long
    // enough to read the colour through the pointer.
    EXPECT_EQ(find(buildEdgeLabels(in), "B 55% B+3.5")->color, in.staleColor);
    in.readoutShown = false;
    EXPECT_EQ(buildEdgeLabels(in).readoutText, "");
    in.readoutShown = true;
    // The report is still set and the readout is shown again, so the empty result is due to the
    // territory display alone. The null report is then tried with territory off.
    snap.showTerritory = true;
    EXPECT_TRUE(buildEdgeLabels(in).labels.empty());
    in.report = nullptr;
    snap.showTerritory = false;
    EXPECT_TRUE(buildEdgeLabels(in).labels.empty());
}

TEST_F(EdgeLabelsTest, PassAndWaitClockStepOutOfTheReadoutsCorner) {
    in.passText = "pass";
    in.waitActivity = 1;
    // Shown as "3s", because the fraction is dropped.
    in.waitElapsed = 3.2f;
    // The pass text belongs to the left corner and the clock to the right. Whichever shares its
    // corner with the readout moves to the second row; with the readout centred or hidden, both
    // stay in the first.
    struct Case {
        EvaluationAlign align;
        bool readout;
        float passY, clockY;
    } cases[] = {
        {EvaluationAlign::center, true, kEdgeLabelRow, kEdgeLabelRow},
        {EvaluationAlign::left, true, kSecondEdgeLabelRow, kEdgeLabelRow},
        {EvaluationAlign::right, true, kEdgeLabelRow, kSecondEdgeLabelRow},
        {EvaluationAlign::left, false, kEdgeLabelRow, kEdgeLabelRow},
    };
    for (const Case& c : cases) {
        in.align = c.align;
        in.readoutShown = c.readout;
        const EdgeLabels e = buildEdgeLabels(in);
        const BoardLabel* pass = find(e, "pass");
        const BoardLabel* clock = find(e, "3s");
        ASSERT_NE(pass, nullptr);
        ASSERT_NE(clock, nullptr);
        EXPECT_EQ(pass->x, 0.0f);
        EXPECT_EQ(pass->y, c.passY);
        EXPECT_EQ(pass->align, kAlignLeft);
        EXPECT_EQ(pass->color, in.passColor);
        EXPECT_EQ(clock->x, 8.0f);
        EXPECT_EQ(clock->y, c.clockY);
        EXPECT_EQ(clock->align, kAlignRight);
        EXPECT_EQ(clock->color, in.waitColor);
    }
}

TEST_F(EdgeLabelsTest, TheWaitClockCountsWholeSecondsAfterTheGrace) {
    // The grace is 0.5 seconds and its end counts as over: 0.49 shows nothing, 0.5 shows "0s".
    // Seconds are cut, not rounded, and never turned into minutes, so 61.9 is "61s". Activity 0
    // shows no clock however long the time.
    struct Case {
        int activity;
        float elapsed;
        const char* want;
    } cases[] = {{1, 0.49f, ""}, {1, 0.5f, "0s"}, {1, 1.0f, "1s"}, {2, 61.9f, "61s"}, {0, 5.0f, ""}};
    in.waitGrace = 0.5f;
    for (const Case& c : cases) {
        in.waitActivity = c.activity;
        in.waitElapsed = c.elapsed;
        EXPECT_EQ(buildEdgeLabels(in).waitClockText, c.want) << c.elapsed;
    }
    // The last case left 5 seconds elapsed, so with an activity set the clock would show if the
    // flag did not forbid it.
    in.waitActivity = 1;
    in.waitClockShown = false;
    EXPECT_EQ(buildEdgeLabels(in).waitClockText, "");
}

TEST_F(EdgeLabelsTest, CoordinatesSkipIAndNumberRowsFromOne) {
    // Without a report there is no readout, so the list holds coordinates alone and can be checked
    // by index.
    in.report = nullptr;
    in.coordinatesShown = true;
    in.coordinateOffset = 0.4f;
    in.boardSize = 19;
    const EdgeLabels e = buildEdgeLabels(in);
    // One letter for each of the 19 columns, then one number for each of the 19 rows. This must
    // hold before the loop indexes up to 37.
    ASSERT_EQ(e.labels.size(), 38u);
    std::string letters;
    for (int i = 0; i < 19; ++i) {
        letters += e.labels[static_cast<size_t>(i)].text;
        EXPECT_EQ(e.labels[static_cast<size_t>(i)].x, static_cast<float>(i));
        // The letters lie past the last row, 18 + 0.4, and the numbers before the first column, 0
        // - 0.4.
        EXPECT_FLOAT_EQ(e.labels[static_cast<size_t>(i)].y, 18.4f);
        const BoardLabel& row = e.labels[static_cast<size_t>(19 + i)];
        EXPECT_EQ(row.text, std::to_string(i + 1));
        EXPECT_FLOAT_EQ(row.x, -0.4f);
        EXPECT_EQ(row.y, static_cast<float>(i));
        EXPECT_EQ(row.align, kAlignCenter);
    }
    // Eight letters from A to H and eleven from J to T make the 19 columns.
    EXPECT_EQ(letters, "ABCDEFGHJKLMNOPQRST");
}

}  // namespace
}  // namespace kivra::test
