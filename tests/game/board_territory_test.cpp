/*
 * Checks which empty points a Board gives to which colour, how the user's and the automatic
 * territory switch share one display, and how labels change a point and its drawn entry. A
 * territory case goes from a diagram through setUp and calculateTerritory, then territory() turns
 * the owners back into text that is compared with the expected diagram. The switch tests use the
 * generation counter as the sign that something changed, and the label tests use labelsDirty the
 * same way.
 */
#include "BoardDiagram.h"
#include "LogCapture.h"
#include "game/Board.h"

#include <gtest/gtest.h>

namespace kivra {
namespace {

using test::diagram;
using test::LogCapture;
using test::setUp;

// Owners as a diagram: 'b' Black's, 'w' White's, '.' nobody's.
std::string territory(const Board& board) {
    // Rows are written from the highest y down, so the text reads like the diagrams: on a 5 x 5
    // board the vertex {1, 3} is the second character of the second line.
    std::string out;
    for (int y = board.size() - 1; y >= 0; --y) {
        for (int x = 0; x < board.size(); ++x) {
            const Color t = board.pointAt(x, y).territory;
            out += t == Color::Black ? 'b' : (t == Color::White ? 'w' : '.');
        }
        out += '\n';
    }
    return out;
}

// The vertices in dead and seki are {x, y} with y counted from the bottom row of the diagram. In
// owners a living stone's point is '.', just like a neutral point, while a dead stone's point can
// belong to the other side.
struct TerritoryCase {
    const char* name;
    const char* position;
    std::vector<Vertex> dead;
    std::vector<Vertex> seki;
    const char* owners;
};

TEST(BoardTerritory, Table) {
    // In the third case the dead White stone at {1, 3} counts as empty, so the left region borders
    // only Black and all ten points, its own included, are Black's. In the seki case the left
    // region also borders only Black, and it is the listed stone {2, 4} that makes it neutral.
    const TerritoryCase cases[] = {
        {"no stones: nobody owns anything",
         R"(
             . . .
             . . .
             . . .
         )",
         {},
         {},
         R"(
             . . .
             . . .
             . . .
         )"},
        {"one colour bordering the rest of the board owns all of it",
         R"(
             . . . .
             . x . .
             . . . .
             . . . .
         )",
         {},
         {},
         R"(
             b b b b
             b . b b
             b b b b
             b b b b
         )"},
        {"regions bordered by both colours are neutral",
         R"(
             . . x . .
             . o x . .
             . . x o o
             . . x o .
             . . x o .
         )",
         {{1, 3}},
         {},
         R"(
             b b . . .
             b b . . .
             b b . . .
             b b . . w
             b b . . w
         )"},
        {"a stone in seki makes every region it touches neutral",
         R"(
             . . x . .
             . . x . .
             . . x . o
             . . x o .
             . . x . .
         )",
         {},
         {{2, 4}},
         R"(
             . . . . .
             . . . . .
             . . . . .
             . . . . .
             . . . . .
         )"},
        {"lists naming points off the board are ignored",
         R"(
             x . .
             . . .
             . . o
         )",
         {{-1, -1}, {3, 0}, {0, 40}},
         {{-1, -1}, {5, 5}},
         R"(
             . . .
             . . .
             . . .
         )"},
        {"a dead stone on an empty point changes nothing",
         R"(
             x . .
             x . .
             x . .
         )",
         {{2, 2}},
         {},
         R"(
             . b b
             . b b
             . b b
         )"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Board board;
        setUp(board, c.position);
        // Read after setUp, which may change the counter itself, so the comparison below covers
        // the calculation alone.
        const uint32_t generation = board.generation();
        board.calculateTerritory(c.dead, c.seki);
        EXPECT_EQ(territory(board), diagram(c.owners));
        EXPECT_EQ(board.generation(), generation);
        EXPECT_EQ(board.checkConsistency(), "");
    }
}

TEST(BoardTerritory, RecomputingForgetsTheOldOwnersAndLogsTheListSizes) {
    Board board;
    setUp(board, R"(
        . . x . .
        . o x . .
        . . x . .
        . . x . .
        . . x . .
    )");
    LogCapture log;
    // With no lists in the second call the White stone at {1, 3} lives again and makes the left
    // side neutral, while the right side, no longer touched by a seki stone, becomes Black's.
    const std::vector<Vertex> dead = {{1, 3}, {2, 2}};
    const std::vector<Vertex> seki = {{2, 0}};
    board.calculateTerritory(dead, seki);
    EXPECT_TRUE(log.contains(spdlog::level::debug, "Territory calculated from 2 dead stones, 1 in seki"));
    board.calculateTerritory({}, {});
    EXPECT_EQ(territory(board), diagram(R"(
        . . . b b
        . . . b b
        . . . b b
        . . . b b
        . . . b b
    )"));
}

// The value returned is whether territory is shown afterwards, not whether the call changed it.
// The counter g goes up only at the steps where the display really switches.
TEST(BoardTerritorySwitch, UserChoiceOutlivesTheAutomaticSwitch) {
    Board board(9);
    uint32_t g = board.generation();

    EXPECT_TRUE(board.toggleTerritory());
    EXPECT_FALSE(board.autoTerritory);
    EXPECT_EQ(board.generation(), ++g);
    EXPECT_TRUE(board.setShowTerritory(false)) << "switched on by the user: the automatic off leaves it on";
    EXPECT_EQ(board.generation(), g);
    // An automatic request while the user's display is on does not take it over: autoTerritory
    // stays false, so a later automatic off still has no effect.
    EXPECT_TRUE(board.setShowTerritory(true));
    EXPECT_EQ(board.generation(), g) << "already on: nothing changes";
    EXPECT_FALSE(board.autoTerritory);

    EXPECT_FALSE(board.toggleTerritory());
    EXPECT_EQ(board.generation(), ++g);
    EXPECT_FALSE(board.setShowTerritory(false));
    EXPECT_EQ(board.generation(), g);

    EXPECT_TRUE(board.setShowTerritory(true));
    EXPECT_TRUE(board.autoTerritory);
    EXPECT_EQ(board.generation(), ++g);
    EXPECT_FALSE(board.setShowTerritory(false)) << "switched on automatically: the automatic off removes it";
    EXPECT_FALSE(board.autoTerritory);
    EXPECT_EQ(board.generation(), ++g);
}

TEST(BoardTerritorySwitch, ToggleTwiceReturnsAndClearsTheAutomaticFlag) {
    Board board(9);
    board.setShowTerritory(true);
    ASSERT_TRUE(board.autoTerritory);
    const uint32_t g = board.generation();
    // Switching off by hand drops the automatic flag too, so the second toggle counts as the
    // user's own choice; the two changes account for g + 2.
    EXPECT_FALSE(board.toggleTerritory());
    EXPECT_TRUE(board.toggleTerritory());
    EXPECT_FALSE(board.autoTerritory);
    EXPECT_EQ(board.generation(), g + 2);
}

// ---------------------------------------------------------------------------
// Labels
// ---------------------------------------------------------------------------

TEST(BoardLabels, TextLabelOnAnEmptyPointBecomesAMarkerOnce) {
    Board board(9);
    const Vertex v{2, 6};
    const Rgba red{1, 0, 0, 1};
    board.setLabel(v, "A", red);
    // Both p and r are references into the board, so the checks after later calls see the current
    // values without fetching them again.
    const BoardPoint& p = board.pointAt(v);
    EXPECT_EQ(p.label, "A");
    EXPECT_EQ(p.labelKind, kTextLabel);
    EXPECT_EQ(p.labelColor, red);
    const StoneRender& r = board.renderAt(2, 6);
    EXPECT_EQ(r.kind, render_kind::kMarker);
    // World coordinates are centred on the board: with 9 lines the middle index is 4, so point (2,
    // 6) lies at (-2, 2).
    EXPECT_FLOAT_EQ(r.x, 2 - 4.0f);
    EXPECT_FLOAT_EQ(r.y, 6 - 4.0f);
    EXPECT_TRUE(board.labelsDirty);

    board.labelsDirty = false;
    board.setLabel(v, "B");
    EXPECT_FALSE(board.labelsDirty) << "the marker was already there";
    // Setting a label without a colour drops the red of the previous one instead of keeping it.
    EXPECT_EQ(p.labelColor, std::nullopt);

    board.clearAnnotation(v);
    EXPECT_EQ(p.labelKind, kNoLabel);
    EXPECT_EQ(p.label, "");
    EXPECT_EQ(r.kind, render_kind::kNothing);
    EXPECT_TRUE(board.labelsDirty);
}

TEST(BoardLabels, TextLabelOnAStoneLeavesTheStoneDrawn) {
    Board board(9);
    board.updateStone({4, 4}, Color::Black);
    // Placing the stone may set the flag, so it is reset to watch setLabel alone.
    board.labelsDirty = false;
    board.setLabel({4, 4}, "7");
    EXPECT_EQ(board.renderAt(4, 4).kind, render_kind::kBlackStone);
    EXPECT_FALSE(board.labelsDirty);
    EXPECT_EQ(board.pointAt(4, 4).label, "7");
}

// The kind records the colour of the stone the label was made for. clearAnnotation removes text
// labels but passes over these kinds; clearLabel removes them as well.
TEST(BoardLabels, StoneLabelsSurviveClearAnnotationButNotClearLabel) {
    Board board(9);
    const Vertex v{1, 1};
    board.setStoneLabel(v, "12", Color::Black);
    EXPECT_EQ(board.pointAt(v).labelKind, kBlackStoneLabel);
    board.setStoneLabel(v, "12", Color::White);
    EXPECT_EQ(board.pointAt(v).labelKind, kWhiteStoneLabel);
    EXPECT_EQ(board.pointAt(v).labelColor, std::nullopt);

    board.clearAnnotation(v);
    EXPECT_EQ(board.pointAt(v).label, "12");
    board.clearLabel(v);
    EXPECT_EQ(board.pointAt(v).label, "");
    EXPECT_EQ(board.pointAt(v).labelKind, kNoLabel);
}

TEST(BoardLabels, LabelColourNeedsLabelText) {
    Board board(9);
    const Rgba blue{0, 0, 1, 1};
    board.setLabelColor({3, 3}, blue);
    // Without text on the point the colour is dropped, not kept for a label that comes later.
    EXPECT_EQ(board.pointAt(3, 3).labelColor, std::nullopt);
    board.setLabel({3, 3}, "x");
    board.setLabelColor({3, 3}, blue);
    EXPECT_EQ(board.pointAt(3, 3).labelColor, blue);
    board.setLabelColor({3, 3}, std::nullopt);
    EXPECT_EQ(board.pointAt(3, 3).labelColor, std::nullopt);
    EXPECT_EQ(board.checkConsistency(), "");
}

}  // namespace
}  // namespace kivra
