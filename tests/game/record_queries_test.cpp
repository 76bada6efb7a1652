// The game record's read-only questions about the tree at the cursor: moves and
// counts, results, the end of a game, comments and marks, tree paths.
#include <gtest/gtest.h>

#include "RecordTestSupport.h"

namespace kivra::test {
namespace {

using sgf::PropertyType;

// Apart from the moveOfNode table, the tests load SGF text into a record and question it at its
// cursor. In the trees used here loadText leaves the cursor at the end of the main line by
// default; with true as third argument it stays on the setup node, so tests about forks or inner
// nodes step down with navigateToChild.
class QueriesTest : public RecordTest {};

// Callers may query a record that holds no game: each answer below is a neutral default, not a
// failure. An empty record is at its start and at its end at once, and its game index is -1
// because 0 would name a first game.
TEST_F(QueriesTest, RecordWithoutGame) {
    auto record = makeRecord();
    EXPECT_EQ(record->getMoveCount(), 0u);
    EXPECT_EQ(record->getMainLineMoveCount(), 0u);
    EXPECT_TRUE(record->getMovesToCurrent().empty());
    EXPECT_TRUE(record->getVariations().empty());
    EXPECT_TRUE(record->getMarkup().empty());
    EXPECT_TRUE(record->isAtEnd());
    EXPECT_TRUE(record->isAtStart());
    EXPECT_FALSE(record->hasChildren());
    EXPECT_FALSE(record->hasResult());
    EXPECT_FALSE(record->isResignation());
    EXPECT_FALSE(record->isFinished());
    EXPECT_FALSE(record->mainLineFinished());
    EXPECT_FALSE(record->hasBadMoveOnPath());
    EXPECT_EQ(record->getGameIndex(), -1);
    EXPECT_EQ(record->getGameCount(), 0u);
    EXPECT_EQ(record->getPlayerNames(), std::make_pair(std::string("Black"), std::string("White")));
    EXPECT_EQ(record->getResultMessage(), GameMessage::none);
    EXPECT_EQ(record->getComment(), "");
    EXPECT_EQ(record->getTreePath(), TreePath{});
    // The three defaults are not interchangeable: all are INVALID at 0,0, but the previous move
    // carries Black while the current and next moves carry Empty. Move equality covers the colour,
    // so unifying them would fail here.
    EXPECT_EQ(record->getCurrentMove(), (Move{MoveType::INVALID, Vertex{0, 0}, Color::Empty}));
    EXPECT_EQ(record->getPreviousMove(), (Move{MoveType::INVALID, Vertex{0, 0}, Color::Black}));
    EXPECT_EQ(record->getNextMove(), (Move{MoveType::INVALID, Vertex{0, 0}, Color::Empty}));
    // Move numbers count from 1, which leaves 0 free to mean that there is no last move.
    EXPECT_EQ(record->getLastMove().number, 0u);
    EXPECT_EQ(record->getColorToMove(), Color::Black);
}

// SGF rows count from the top and Vertex rows from the bottom, so y is size - 1 - row: dd on 19
// lines is column 3, row 3, hence Vertex{3, 15}, while aa on 9 lines is Vertex{0, 8}.
TEST_F(QueriesTest, MoveOfNodeReadsPointsPassesAndStrayValues) {
    struct Case {
        const char* text;
        int size;
        // Empty when the node holds no move at all, as with a comment or setup stones. That
        // differs from a move whose point is off the board, which is still a NORMAL move, at
        // -1,-1.
        std::optional<Move> expected;
    };
    // The case ja is off the board only because of the size: j is column 9 and a nine-line board
    // ends at 8. With both colours in one node the first readable one wins: B[cc] hides W[dd], but
    // the malformed B[d4] is passed over and W[dd] is read.
    const Case cases[] = {
        {"(;B[dd])", 19, Move{MoveType::NORMAL, Vertex{3, 15}, Color::Black}},
        {"(;W[aa])", 9, Move{MoveType::NORMAL, Vertex{0, 8}, Color::White}},
        {"(;B[zz])", 19, Move{MoveType::NORMAL, Vertex{-1, -1}, Color::Black}},
        {"(;B[ja])", 9, Move{MoveType::NORMAL, Vertex{-1, -1}, Color::Black}},
        {"(;W[])", 19, Move{MoveType::PASS, Vertex{0, 0}, Color::White}},
        {"(;B[tt])", 19, Move{MoveType::PASS, Vertex{0, 0}, Color::Black}},
        {"(;C[x]B[cc]W[dd])", 19, Move{MoveType::NORMAL, Vertex{2, 16}, Color::Black}},
        {"(;B[d4]W[dd])", 19, Move{MoveType::NORMAL, Vertex{3, 15}, Color::White}},
        {"(;C[only a comment])", 19, std::nullopt},
        {"(;AB[dd])", 19, std::nullopt},
    };
    for (const Case& c : cases) {
        // These texts carry no SZ, so the board size reaches moveOfNode as an argument. Validity
        // is asserted first because the next line dereferences the document and its first game.
        auto read = sgf::readDocument(c.text);
        ASSERT_TRUE(read.valid) << c.text;
        EXPECT_EQ(moveOfNode(*read.document->games()[0]->root(), c.size), c.expected) << c.text;
    }
}

TEST_F(QueriesTest, MoveCountsAndLastMove) {
    auto record = makeRecord();
    // The root's own move counts on the main line only.
    ASSERT_TRUE(loadText(*record, "(;SZ[19]B[dd];W[pp];B[dp];W[])"));
    // The cursor is on the last node, with W[pp], B[dp] and W[] behind it: three moves, passes
    // included. B[dd] on the root makes the main line four, and getMovesToCurrent leaves it out
    // too, so its first entry is W[pp].
    EXPECT_EQ(record->getMoveCount(), 3u);
    EXPECT_EQ(record->getMainLineMoveCount(), 4u);
    EXPECT_EQ(record->getMovesToCurrent().size(), 3u);
    EXPECT_EQ(record->getMovesToCurrent()[0], (Move{MoveType::NORMAL, Vertex{15, 3}, Color::White}));

    ASSERT_TRUE(loadText(*record, "(;SZ[19];B[dd];W[pp];B[])"));
    // The last move is the last stone played: the closing pass is skipped, giving W[pp] with its
    // own number 2, not 3. The previous move, counted back from the pass under the cursor, is the
    // same W[pp].
    NumberedMove last = record->getLastMove();
    EXPECT_EQ(last.move, (Move{MoveType::NORMAL, Vertex{15, 3}, Color::White}));
    EXPECT_EQ(last.number, 2u);
    EXPECT_EQ(record->getPreviousMove(), last.move);
    EXPECT_FALSE(record->isAtStart());

    ASSERT_TRUE(loadText(*record, "(;SZ[19];B[];W[])"));
    // With nothing but passes on the path there is no stone to report, so the number falls back to
    // 0 as in a record without a game.
    EXPECT_EQ(record->getLastMove().number, 0u);
}

TEST_F(QueriesTest, VariationsAndNextMove) {
    auto record = makeRecord();
    ASSERT_TRUE(loadText(*record, "(;SZ[9];B[cc](;W[gg])(;C[no move])(;W[]))", true));
    // At the setup node the next move is the first child's, read without moving the cursor: cc on
    // nine lines is column 2, y 8 - 2 = 6.
    EXPECT_EQ(record->getNextMove(), (Move{MoveType::NORMAL, Vertex{2, 6}, Color::Black}));
    ASSERT_TRUE(record->navigateToChild(Move::normal(2, 6, Color::Black), false));
    auto variations = record->getVariations();
    // B[cc] has three children but only two variations, since the node with just a comment is left
    // out. An index into this list is therefore not a child index: the pass is variation 1 but
    // child 2.
    ASSERT_EQ(variations.size(), 2u);
    EXPECT_EQ(variations[0], (Move{MoveType::NORMAL, Vertex{6, 2}, Color::White}));
    EXPECT_EQ(variations[1], (Move{MoveType::PASS, Vertex{0, 0}, Color::White}));
    EXPECT_TRUE(record->hasChildren());
    EXPECT_FALSE(record->isAtEnd());
}

// One RE value and the answers expected for it. The known column is checked against both
// hasKnownResult and isFinished, which must agree here because the cursor stands at the end of the
// line.
struct ResultCase {
    const char* re;
    GameMessage message;
    bool resignation;
    bool draw;
    bool known;  // a win, a draw or a void game: at its end the game is over
};

TEST_F(QueriesTest, ResultMessageFromRE) {
    const ResultCase cases[] = {
        {"W+R", GameMessage::black_resigned, true, false, true},
        {"B+R", GameMessage::white_resigned, true, false, true},
        {"B+Resign", GameMessage::white_resigned, true, false, true},
        {"B+3.5", GameMessage::black_won, false, false, true},
        {"W+12", GameMessage::white_won, false, false, true},
        // Won on time or by forfeit: the record says so, nothing is counted.
        {"W+T", GameMessage::white_won_on_time, false, false, true},
        {"B+Time", GameMessage::black_won_on_time, false, false, true},
        {"B+F", GameMessage::black_won_by_forfeit, false, false, true},
        {"W+Forfeit", GameMessage::white_won_by_forfeit, false, false, true},
        {"Void", GameMessage::void_game, false, false, true},
        // Unknown or unreadable: no result at all, neither a draw nor a win.
        {"?", GameMessage::none, false, false, false},
        {"", GameMessage::none, false, false, false},
        {"X+3", GameMessage::none, false, false, false},
        {"X+R", GameMessage::none, false, false, false},
        {"Black won", GameMessage::none, false, false, false},
        {"W+R+", GameMessage::none, false, false, false},
        // A jigo is a draw, not a win for either side.
        {"0", GameMessage::draw, false, true, true},
        {"Draw", GameMessage::draw, false, true, true},
    };
    // One record serves all cases, so each load must also replace the result of the game before
    // it.
    auto record = makeRecord();
    for (const ResultCase& c : cases) {
        ASSERT_TRUE(loadText(*record, std::string("(;SZ[19]RE[") + c.re + "];B[dd])"));
        // hasResult asks only whether RE is there, so it holds even for "?" and "Black won". Code
        // that needs a usable outcome has to ask hasKnownResult.
        EXPECT_TRUE(record->hasResult()) << c.re;
        EXPECT_EQ(record->getResultMessage(), c.message) << c.re;
        EXPECT_EQ(record->isResignation(), c.resignation) << c.re;
        EXPECT_EQ(record->isDraw(), c.draw) << c.re;
        // The main line here is a single move, so no pair of passes can finish it; of the results,
        // only a resignation does. A score, a win on time or a draw leaves it unfinished although
        // isFinished is true.
        EXPECT_EQ(record->mainLineFinished(), c.resignation) << c.re;
        EXPECT_EQ(record->hasKnownResult(), c.known) << c.re;
        EXPECT_EQ(record->isFinished(), c.known) << c.re;
    }
}

TEST_F(QueriesTest, EndOfGameAndTerritory) {
    auto record = makeRecord();
    // Two passes end the game wherever they are.
    ASSERT_TRUE(loadText(*record, "(;SZ[19];B[dd];W[];B[])"));
    EXPECT_TRUE(record->cursorEndsGame());
    EXPECT_TRUE(record->isFinished());
    EXPECT_TRUE(record->shouldShowTerritory());
    EXPECT_TRUE(record->mainLineFinished());
    // Stepping back leaves the cursor on the first of the two passes, and one pass ends nothing.
    // These answers depend on the cursor, not on what the tree holds further down.
    record->undo();
    EXPECT_FALSE(record->cursorEndsGame());
    EXPECT_FALSE(record->shouldShowTerritory());

    // A scored result at the end shows territory; a resignation does not.
    ASSERT_TRUE(loadText(*record, "(;SZ[19]RE[B+12.5];B[dd];W[pp])"));
    // A score in RE finishes the game without the cursor's own moves ending it: cursorEndsGame
    // looks for an ending such as two passes, while isFinished also accepts a known result at the
    // end of the line.
    EXPECT_FALSE(record->cursorEndsGame());
    EXPECT_TRUE(record->isFinished());
    EXPECT_TRUE(record->shouldShowTerritory());
    EXPECT_FALSE(record->mainLineFinished());
    ASSERT_TRUE(loadText(*record, "(;SZ[19]RE[W+R];B[dd];W[pp])"));
    EXPECT_FALSE(record->shouldShowTerritory());
    EXPECT_TRUE(record->isFinished());
    // Nor does a game won on time or by forfeit, or a void one: nothing was counted.
    for (const char* re : {"W+T", "B+Forfeit", "Void"}) {
        ASSERT_TRUE(loadText(*record, std::string("(;SZ[19]RE[") + re + "];B[dd];W[pp])"));
        EXPECT_FALSE(record->shouldShowTerritory()) << re;
        EXPECT_TRUE(record->isFinished()) << re;
        EXPECT_TRUE(record->resultIsUncounted()) << re;
    }
    // A result that is unknown or unreadable ends nothing and asks for no count.
    for (const char* re : {"?", "", "Black won"}) {
        ASSERT_TRUE(loadText(*record, std::string("(;SZ[19]RE[") + re + "];B[dd];W[pp])"));
        EXPECT_FALSE(record->shouldShowTerritory()) << re;
        EXPECT_FALSE(record->isFinished()) << re;
        EXPECT_FALSE(record->resultIsUncounted()) << re;
    }
    // Two passes end the game whatever RE says, and their end is counted.
    ASSERT_TRUE(loadText(*record, "(;SZ[19]RE[?];B[dd];W[];B[])"));
    EXPECT_TRUE(record->isFinished());
    EXPECT_TRUE(record->shouldShowTerritory());
}

TEST_F(QueriesTest, CommentMarkupAndBadMoves) {
    auto record = makeRecord();
    ASSERT_TRUE(
        loadText(*record,
                 "(;SZ[9];B[cc]C[nice \\] move]TR[aa][zz][ab:bc]SQ[ii]LB[ee:][ff:A][zz:off]MA[bb];W[gg]BM[1];"
                 "B[dd])",
                 true));
    // The text was loaded with the cursor at the start, so each node is reached by its move.
    // Passing false asks for no promotion of the child.
    ASSERT_TRUE(record->navigateToChild(Move::normal(2, 6, Color::Black), false));
    // The C++ literal holds one backslash before the bracket; SGF uses it to keep the bracket from
    // closing the value, and it is gone from the comment read back.
    EXPECT_EQ(record->getComment(), "nice ] move");
    // Marks are expected in the order of the properties in the node. Points off the board (zz) and
    // the rectangle ab:bc yield no mark, while a label with empty text is kept: ee: gives
    // Vertex{4, 4} with "".
    const std::vector<Markup> expected{
        {Vertex{0, 8}, MarkupKind::triangle, ""}, {Vertex{8, 0}, MarkupKind::square, ""},
        {Vertex{4, 4}, MarkupKind::label, ""},    {Vertex{5, 3}, MarkupKind::label, "A"},
        {Vertex{1, 7}, MarkupKind::cross, ""},
    };
    EXPECT_EQ(record->getMarkup(), expected);
    EXPECT_FALSE(record->hasBadMoveOnPath());
    ASSERT_TRUE(record->navigateToChild(Move::normal(6, 2, Color::White), false));
    EXPECT_TRUE(record->hasBadMoveOnPath());
    ASSERT_TRUE(record->navigateToChild(Move::normal(3, 5, Color::Black), false));
    // B[dd] has no BM of its own; the mark on W[gg] above it still counts, since the whole path to
    // the cursor is searched. Markup is not inherited this way, as the next check shows.
    EXPECT_TRUE(record->hasBadMoveOnPath());
    EXPECT_TRUE(record->getMarkup().empty());
}

TEST_F(QueriesTest, PlayerNames) {
    auto record = makeRecord();
    ASSERT_TRUE(loadText(*record, "(;SZ[19]PB[Honinbo Shusaku]PW[Gennan Inseki])"));
    EXPECT_EQ(record->getPlayerNames(),
              std::make_pair(std::string("Honinbo Shusaku"), std::string("Gennan Inseki")));
    ASSERT_TRUE(loadText(*record, "(;SZ[19]PW[Only White])"));
    // Each name falls back by itself: a missing PB gives "Black" without touching the PW that is
    // present.
    EXPECT_EQ(record->getPlayerNames(), std::make_pair(std::string("Black"), std::string("Only White")));
}

TEST_F(QueriesTest, GameIndexAndCountOfTheActiveCollection) {
    auto record = makeRecord();
    // Two game texts joined make one collection, and the last argument picks the second game,
    // whose index counts from 0.
    ASSERT_TRUE(loadText(*record, gameText("SZ[19]", {"dd"}) + gameText("SZ[19]", {"pp"}), false, 1));
    EXPECT_EQ(record->getGameCount(), 2u);
    EXPECT_EQ(record->getGameIndex(), 1);
    // A new game is in no collection until it is played.
    record->startNewGame(19, 6.5f, 0, "a", "b");
    EXPECT_EQ(record->getGameCount(), 0u);
    EXPECT_EQ(record->getGameIndex(), -1);
    record->move(Move::normal(3, 3, Color::Black), true);
    // The first move puts the new game in a collection of its own: the count is 1 and the index 0,
    // not 3 and 2 after the two loaded games.
    EXPECT_EQ(record->getGameCount(), 1u);
    EXPECT_EQ(record->getGameIndex(), 0);
}

TEST_F(QueriesTest, SetupNode) {
    auto record = makeRecord();
    ASSERT_TRUE(loadText(*record, "(;SZ[9]AB[cc];AW[gg];C[still setup];B[ee])", true));
    // The setup node is the last node before the first move, here the third: AB, AW and the bare
    // comment are passed and B[ee] stops the search. It counts as the start of the game although
    // it lies below the root.
    auto setup = GameRecord::setupNode(record->game()->root());
    EXPECT_EQ(rawOf(*setup, PropertyType::C), "still setup");
    EXPECT_EQ(record->currentNode(), setup);
    EXPECT_TRUE(record->isAtStart());

    ASSERT_TRUE(loadText(*record, "(;SZ[9];C[a];C[b])"));
    // Without any move the search runs to the end of the line, so the setup node is the last node,
    // where loading also left the cursor.
    EXPECT_EQ(GameRecord::setupNode(record->game()->root()), record->currentNode());
    EXPECT_EQ(rawOf(*record->currentNode(), PropertyType::C), "b");
}

TEST_F(QueriesTest, TreePathFromTheSetupNode) {
    auto record = makeRecord();
    // The setup node has two children; the cursor is the only child of the second.
    ASSERT_TRUE(loadText(*record, "(;SZ[9](;B[cc];W[dd])(;B[ee];W[ff]))", true));
    ASSERT_TRUE(record->navigateToChild(Move::normal(4, 4, Color::Black), false));
    ASSERT_TRUE(record->navigateToChild(Move::normal(5, 3, Color::White), false));
    // The length counts both steps from the setup node, but a choice is stored only where a node
    // has several children: index 1 at the fork, and nothing for the step to W[ff].
    EXPECT_EQ(record->getTreePath(), (TreePath{2, {1}}));

    // Length 0 names the setup node itself, which is the root here because its children already
    // hold moves.
    record->navigateToTreePath(0, {});
    EXPECT_EQ(record->currentNode(), record->game()->root());
    EXPECT_EQ(record->getTreePath(), (TreePath{0, {}}));
}

}  // namespace
}  // namespace kivra::test
