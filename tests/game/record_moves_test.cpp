// Growing the game tree and moving its cursor: plays, passes, resignations,
// undo, following children and tree paths, promotions, copies of finished
// games, boards rebuilt from the record, bad-move marks, results and comments.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "RecordTestSupport.h"
#include "game/Board.h"

namespace kivra::test {
namespace {

using sgf::PropertyType;

class MovesTest : public RecordTest {
protected:
    std::unique_ptr<GameRecord> newGame(int size = 19) {
        auto record = makeRecord();
        record->startNewGame(size, 6.5f, 0, "a", "b");
        return record;
    }
};

// The identifiers and raw values of a node, e.g. "B[dd]" or "W[]".
std::string nodeText(const sgf::Node& node) {
    std::string out;
    for (const auto& p : node.properties()) {
        out += p.name();
        for (const auto& v : p.values()) out += "[" + v.raw() + "]";
    }
    return out;
}

std::string childrenText(const sgf::Node& node) {
    std::string out;
    for (const auto& child : node.children()) out += (out.empty() ? "" : " ") + nodeText(*child);
    return out;
}

// ---------------------------------------------------------------------------
// move
// ---------------------------------------------------------------------------

TEST_F(MovesTest, MoveWithoutGameMakesANineteenLineGame) {
    auto record = makeRecord();
    LogCapture log;
    EXPECT_TRUE(record->move(kBlackD4, true));
    EXPECT_TRUE(
        log.contains(spdlog::level::warn, "GameRecord::move() called with no game - creating a 19x19 game"));
    const sgf::Node& root = *record->game()->root();
    EXPECT_EQ(nodeText(root), "SZ[19]");
    EXPECT_EQ(childrenText(root), "B[dp]");
    EXPECT_EQ(record->currentNode(), root.firstChild());
    EXPECT_EQ(record->boardSize(), (sgf::BoardSize{19, 19}));
    EXPECT_EQ(record->gameCounter(), 1u);
}

TEST_F(MovesTest, PlaysAndPassesBecomeChildren) {
    auto record = newGame();
    // At the end of the line a variation is still the only child.
    EXPECT_TRUE(record->move(kBlackD4, false));
    EXPECT_TRUE(record->move(Move::pass(Color::White), false));
    EXPECT_TRUE(record->move(Move{MoveType::PASS, Vertex{7, 7}, Color::Black}, true));
    const sgf::Node& root = *record->game()->root();
    EXPECT_EQ(childrenText(root), "B[dp]");
    EXPECT_EQ(childrenText(*root.firstChild()), "W[]");
    EXPECT_EQ(childrenText(*root.firstChild()->firstChild()), "B[]");
    EXPECT_EQ(record->getMoveCount(), 3u);
    EXPECT_TRUE(record->unsaved());
    EXPECT_TRUE(record->cursorEndsGame());
}

TEST_F(MovesTest, OtherMoveTypesAndPointsOffTheBoardRecordNothing) {
    auto record = newGame(9);
    const Move refused[] = {
        Move{MoveType::INVALID, Vertex{1, 1}, Color::Black},
        Move{MoveType::INTERRUPT, Vertex{1, 1}, Color::Black},
        Move{MoveType::KIBITZED, Vertex{1, 1}, Color::Black},
        Move::normal(9, 0, Color::Black),    // the tenth line of a nine-line board
        Move::normal(-1, -1, Color::White),  // would read back as a pass
    };
    for (const Move& m : refused) EXPECT_FALSE(record->move(m, true)) << moveToString(m);
    EXPECT_FALSE(record->game()->root()->hasChildren());
    EXPECT_FALSE(record->modified());
    EXPECT_FALSE(record->unsaved());
}

TEST_F(MovesTest, InsertingAtANodeWithChildren) {
    auto record = newGame();
    record->move(kBlackD4, true);
    record->move(kWhiteQ16, true);
    record->undo();
    record->move(Move::normal(16, 16, Color::White), true);  // new main line
    EXPECT_EQ(childrenText(*record->game()->root()->firstChild()), "W[qc] W[pd]");
    record->undo();
    record->move(Move::normal(2, 2, Color::White), false);  // variation, last
    EXPECT_EQ(childrenText(*record->game()->root()->firstChild()), "W[qc] W[pd] W[cq]");
}

// A move the cursor already leads to is followed, never recorded twice; a
// new main-line move that is already a variation comes to the front.
struct KnownChildCase {
    const char* name;
    const char* sgf;  // cursor at the root's first child (B[dp]) once loaded and stepped
    Move played;
    bool asMainLine;
    const char* children;   // the children of B[dp] afterwards
    const char* reached;    // the node the cursor is on afterwards
    std::size_t reachedAt;  // its place among those children
};

void PrintTo(const KnownChildCase& c, std::ostream* out) { *out << c.name; }

class KnownChildTest : public MovesTest, public ::testing::WithParamInterface<KnownChildCase> {};

TEST_P(KnownChildTest, APlayedMoveFollowsTheChildHoldingIt) {
    const KnownChildCase& c = GetParam();
    auto record = makeRecord();
    ASSERT_TRUE(loadText(*record, c.sgf, true));
    ASSERT_TRUE(record->navigateToChild(kBlackD4, false));
    const sgf::NodePtr parent = record->currentNode();

    EXPECT_TRUE(record->move(c.played, c.asMainLine));
    EXPECT_EQ(childrenText(*parent), c.children);
    EXPECT_EQ(record->currentNode()->parent(), parent);
    EXPECT_EQ(nodeText(*record->currentNode()), c.reached);
    EXPECT_EQ(parent->children()[c.reachedAt], record->currentNode());
    EXPECT_EQ(record->getMoveCount(), 2u);
    // The cursor moved within the game: it is part of what is left to save.
    EXPECT_TRUE(record->unsaved());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KnownChildTest,
    ::testing::Values(
        KnownChildCase{"SameMove", "(;SZ[19];B[dp];W[pd])", kWhiteQ16, true, "W[pd]", "W[pd]", 0},
        KnownChildCase{"SameMoveAsVariation", "(;SZ[19];B[dp];W[pd])", kWhiteQ16, false, "W[pd]", "W[pd]", 0},
        KnownChildCase{"OtherMoveAdded", "(;SZ[19];B[dp];W[pd])", Move::normal(2, 2, Color::White), true,
                       "W[cq] W[pd]", "W[cq]", 0},
        KnownChildCase{"OtherColourAdded", "(;SZ[19];B[dp];W[pd])", Move::normal(15, 15, Color::Black), false,
                       "W[pd] B[pd]", "B[pd]", 1},
        KnownChildCase{"PassFollowsAnyPassOfItsColour", "(;SZ[19];B[dp](;W[pd])(;W[]))",
                       Move{MoveType::PASS, Vertex{7, 7}, Color::White}, false, "W[pd] W[]", "W[]", 1},
        KnownChildCase{"PassOfTheOtherColourAdded", "(;SZ[19];B[dp];W[])", Move::pass(Color::Black), false,
                       "W[] B[]", "B[]", 1},
        KnownChildCase{"VariationPromotedAsMainLine", "(;SZ[19];B[dp](;W[cq])(;W[qc])(;W[pd]))", kWhiteQ16,
                       true, "W[pd] W[cq] W[qc]", "W[pd]", 0},
        KnownChildCase{"VariationFollowedInPlace", "(;SZ[19];B[dp](;W[cq])(;W[qc])(;W[pd]))", kWhiteQ16,
                       false, "W[cq] W[qc] W[pd]", "W[pd]", 2},
        KnownChildCase{"NodeWithoutAMoveIsNoMatch", "(;SZ[19];B[dp];C[a note])", kWhiteQ16, false,
                       "C[a note] W[pd]", "W[pd]", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Taking back a move and playing it again, over and over, leaves one node.
TEST_F(MovesTest, AMovePlayedAgainAfterATakeBackIsRecordedOnce) {
    auto record = newGame();
    record->move(kBlackD4, true);
    record->move(kWhiteQ16, true);
    for (int i = 0; i < 3; ++i) {
        record->undo();
        EXPECT_TRUE(record->move(kWhiteQ16, true));
    }
    const sgf::Node& first = *record->game()->root()->firstChild();
    EXPECT_EQ(childrenText(first), "W[pd]");
    EXPECT_EQ(record->currentNode(), first.firstChild());
}

struct ResultRemovalCase {
    const char* name;
    bool recordedHere;  // RE written by this program (a score) or read from a foreign file
    bool asMainLine;
    bool removed;
};

class ResultRemovalTest : public MovesTest, public ::testing::WithParamInterface<ResultRemovalCase> {};

// A play below a node that has children changes the game a result of ours
// describes, so the result goes; a result read from another program's file stays.
TEST_P(ResultRemovalTest, PlayBelowANodeWithChildren) {
    const ResultRemovalCase& c = GetParam();
    std::unique_ptr<GameRecord> record;
    if (c.recordedHere) {
        record = newGame();
        record->move(kBlackD4, true);
        record->move(kWhiteQ16, true);
        record->finalizeGame(2.5f);
        record->undo();
    } else {
        record = makeRecord();
        ASSERT_TRUE(loadText(*record, "(;SZ[19]RE[B+2.5];B[dp];W[pd])"));
        record->undo();
    }
    LogCapture log;
    record->move(Move::normal(16, 16, Color::White), c.asMainLine);
    EXPECT_EQ(record->hasResult(), !c.removed);
    EXPECT_EQ(log.contains(spdlog::level::debug, "Removing game result - creating new main line branch"),
              c.removed);
}

INSTANTIATE_TEST_SUITE_P(Cases, ResultRemovalTest,
                         ::testing::Values(ResultRemovalCase{"OursMainLine", true, true, true},
                                           ResultRemovalCase{"OursVariation", true, false, true},
                                           ResultRemovalCase{"ForeignMainLine", false, true, false},
                                           ResultRemovalCase{"ForeignVariation", false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MovesTest, ResignationAtTheEndOfTheLine) {
    auto record = newGame();
    record->move(kBlackD4, true);
    record->finalizeGame(3.5f);
    LogCapture log;
    EXPECT_TRUE(record->move(Move::resign(Color::Black), true));
    EXPECT_TRUE(log.contains(spdlog::level::info, "Resignation recorded: W+R (black resigned)"));
    EXPECT_EQ(rawOf(*record->game()->root(), PropertyType::RE), "W+R");
    EXPECT_EQ(propertyNames(*record->game()->root()), "US GN DT HA PB PW SZ KM RE");
    EXPECT_FALSE(record->game()->root()->firstChild()->hasChildren());  // no node added
    EXPECT_EQ(record->getResultMessage(), GameMessage::black_resigned);
    // The cursor stands where the game ended.
    EXPECT_TRUE(record->cursorEndsGame());
    EXPECT_TRUE(record->isFinished());
    EXPECT_FALSE(record->shouldShowTerritory());
    record->undo();
    EXPECT_FALSE(record->cursorEndsGame());
}

TEST_F(MovesTest, ResignationInsideTheTreeIsRefused) {
    auto record = newGame();
    record->move(kBlackD4, true);
    record->move(kWhiteQ16, true);
    record->undo();
    LogCapture log;
    EXPECT_FALSE(record->move(Move::resign(Color::White), true));
    EXPECT_TRUE(log.contains(spdlog::level::err, "refusing to resign mid-tree"));
    EXPECT_FALSE(record->hasResult());
}

TEST_F(MovesTest, UndoStopsAtTheRoot) {
    auto record = makeRecord();
    LogCapture log;
    record->undo();
    EXPECT_TRUE(log.contains(spdlog::level::debug, "treeDepth=0, currentNode=null, HasParent=no"));
    record->startNewGame(19, 6.5f, 0, "a", "b");
    record->move(kBlackD4, true);
    record->undo();
    EXPECT_TRUE(log.contains(spdlog::level::debug, "GameRecord::undo() moved to parent, new depth=0"));
    log.clear();
    record->undo();
    EXPECT_FALSE(log.contains("moved to parent"));
    EXPECT_EQ(record->currentNode(), record->game()->root());
    EXPECT_TRUE(record->game()->root()->hasChildren());  // undo never deletes
}

// ---------------------------------------------------------------------------
// Following children, promotions, tree paths
// ---------------------------------------------------------------------------

TEST_F(MovesTest, NavigateToChildPromotesOnlyAfterRecordedPlay) {
    auto record = makeRecord();
    ASSERT_TRUE(loadText(*record, "(;SZ[19](;B[dp])(;B[pd]))", true));
    ASSERT_TRUE(record->navigateToChild(Move::normal(15, 15, Color::Black), true));
    EXPECT_EQ(childrenText(*record->game()->root()), "B[dp] B[pd]");  // loaded, not modified

    record->move(Move::pass(Color::White), true);
    record->navigateToTreePath(0, {});
    ASSERT_TRUE(record->navigateToChild(Move::normal(15, 15, Color::Black), true));
    EXPECT_EQ(childrenText(*record->game()->root()), "B[pd] B[dp]");
    EXPECT_FALSE(record->navigateToChild(Move::normal(15, 15, Color::White), true));
    EXPECT_FALSE(record->navigateToChild(Move{MoveType::NORMAL, Vertex{-1, -1}, Color::White}, true));
}

// Interface passes carry no point; they must find the recorded pass.
TEST_F(MovesTest, PassMatchesAnyRecordedPassOfItsColour) {
    auto record = newGame();
    record->move(kBlackD4, true);
    record->move(Move::pass(Color::White), true);
    record->undo();
    for (const Move& pass : {Move::pass(Color::White), Move{MoveType::PASS, Vertex{0, 0}, Color::White},
                             Move{MoveType::PASS, Vertex{5, 9}, Color::White}}) {
        ASSERT_TRUE(record->navigateToChild(pass, true)) << vertexToGtp(pass.vertex);
        record->undo();
    }
    EXPECT_FALSE(record->navigateToChild(Move::pass(Color::Black), true));
    EXPECT_EQ(record->currentNode()->children().size(), 1u);
}

TEST_F(MovesTest, PromoteCurrentPathToMainLine) {
    auto record = makeRecord();
    ASSERT_TRUE(loadText(*record, "(;SZ[9](;B[aa];W[bb](;B[cc])(;B[dd]))(;B[ee];W[ff]))", true));
    ASSERT_TRUE(record->navigateToTreePath(3, std::vector<int32_t>{0, 1}));
    EXPECT_EQ(nodeText(*record->currentNode()), "B[dd]");
    LogCapture log;
    record->promoteCurrentPathToMainLine();
    EXPECT_EQ(childrenText(*record->currentNode()->parent()), "B[dd] B[cc]");
    EXPECT_EQ(record->getTreePath(), (TreePath{3, {0, 0}}));

    log.clear();
    record->promoteCurrentPathToMainLine();  // already the main line
    EXPECT_FALSE(log.contains("promoteCurrentPathToMainLine"));

    ASSERT_TRUE(record->navigateToTreePath(2, std::vector<int32_t>{1}));
    record->promoteCurrentPathToMainLine();
    EXPECT_EQ(childrenText(*record->game()->root()), "B[ee] B[aa]");
    EXPECT_EQ(record->getMainLineMoveCount(), 2u);
}

TEST_F(MovesTest, NavigateToTreePathFailures) {
    auto record = makeRecord();
    EXPECT_FALSE(record->navigateToTreePath(0, {}));  // no game
    ASSERT_TRUE(loadText(*record, "(;SZ[9]AB[aa];B[bb];W[cc](;B[dd])(;B[ee]))"));
    // Single-child steps need no choices.
    ASSERT_TRUE(record->navigateToTreePath(2, {}));
    EXPECT_EQ(nodeText(*record->currentNode()), "W[cc]");

    struct Case {
        int32_t length;
        std::vector<int32_t> choices;
        const char* warning;
    };
    const Case cases[] = {
        {3, {}, "navigateToTreePath: ran out of branch choices at step 2"},
        {3, {2}, "navigateToTreePath: invalid child index 2 at step 2 (children=2)"},
        {3, {-1}, "navigateToTreePath: invalid child index -1 at step 2 (children=2)"},
        {5, {0}, "navigateToTreePath: no children at step 3 of 5"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_FALSE(record->navigateToTreePath(c.length, c.choices));
        EXPECT_TRUE(log.contains(spdlog::level::warn, c.warning)) << log.dump();
        EXPECT_EQ(record->currentNode(), record->game()->root());  // the setup node
    }
}

// A saved place deeper than the file (its last moves never reached it) is
// followed as far as the file goes: the part held leads to the deepest node
// on the way. Working it out leaves the cursor where it is.
TEST_F(MovesTest, TheHeldPartOfATreePathEndsAtTheDeepestNodeOnTheWay) {
    auto record = makeRecord();
    ASSERT_TRUE(loadText(*record, "(;SZ[9]AB[aa];B[bb];W[cc](;B[dd])(;B[ee]))"));
    struct Case {
        TreePath saved;
        TreePath held;
        const char* reached;
    };
    const Case cases[] = {
        {{2, {}}, {2, {}}, "W[cc]"},  // all there
        {{3, {1}}, {3, {1}}, "B[ee]"},
        {{8, {1}}, {3, {1}}, "B[ee]"},  // moves past the end that were never written
        {{8, {0}}, {3, {0}}, "B[dd]"},
        {{3, {2}}, {2, {}}, "W[cc]"},     // a variation the file lacks
        {{3, {}}, {2, {}}, "W[cc]"},      // a fork the saved place did not know of
        {{-7, {1}}, {-4, {1}}, "B[ee]"},  // counted from the root
        {{-1, {}}, {-1, {}}, "SZ[9]AB[aa]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.saved.pathLength << " steps, " << c.saved.branchChoices.size() << " choices");
        ASSERT_TRUE(record->navigateToTreePath(1, {}));
        const TreePath held = record->heldPartOfTreePath(c.saved);
        EXPECT_EQ(held, c.held);
        EXPECT_EQ(nodeText(*record->currentNode()), "B[bb]");
        ASSERT_TRUE(record->navigateToTreePath(held));
        EXPECT_EQ(nodeText(*record->currentNode()), c.reached);
    }
}

// A variation that leaves the setup line above the setup node, and nodes
// above the setup node, come back to the same node; paths stored with a
// length from the setup node read as before.
TEST_F(MovesTest, TreePathsRestoreTheSameNode) {
    auto record = makeRecord();
    const std::string text = "(;SZ[9](;AB[cc];AW[gg](;B[dd];W[ee])(;B[ff]))(;B[aa];W[bb](;B[hh])(;B[ii])))";
    ASSERT_TRUE(loadText(*record, text, true));
    const auto root = record->game()->root();
    ASSERT_EQ(nodeText(*record->currentNode()), "AW[gg]");

    // Every node of the tree: its path leads back to it.
    std::vector<sgf::NodePtr> pending{root};
    int checked = 0;
    while (!pending.empty()) {
        auto node = pending.back();
        pending.pop_back();
        for (const auto& child : node->children()) pending.push_back(child);
        // Put the cursor on the node through a path computed from scratch.
        ASSERT_TRUE(record->navigateToTreePath(0, {}));
        std::vector<sgf::NodePtr> chain;
        for (auto n = node; n; n = n->parent()) chain.push_back(n);
        std::vector<int32_t> choices;
        for (auto it = chain.rbegin(); it + 1 != chain.rend(); ++it) {
            auto children = (*it)->children();
            auto next = *(it + 1);
            if (children.size() > 1)
                choices.push_back(static_cast<int32_t>(std::find(children.begin(), children.end(), next) -
                                                       children.begin()));
        }
        ASSERT_TRUE(record->navigateToTreePath(-static_cast<int32_t>(chain.size()), choices));
        ASSERT_EQ(record->currentNode(), node);

        TreePath path = record->getTreePath();
        record->navigateToTreePath(0, {});
        ASSERT_TRUE(record->navigateToTreePath(path)) << nodeText(*node);
        EXPECT_EQ(record->currentNode(), node) << nodeText(*node) << " length " << path.pathLength;
        ++checked;
    }
    EXPECT_EQ(checked, 10);

    // The forms: below the setup node as stored before, elsewhere from the root.
    ASSERT_TRUE(record->navigateToTreePath(2, std::vector<int32_t>{0}));
    EXPECT_EQ(nodeText(*record->currentNode()), "W[ee]");
    EXPECT_EQ(record->getTreePath(), (TreePath{2, {0}}));
    ASSERT_TRUE(record->navigateToTreePath(1, std::vector<int32_t>{1}));
    EXPECT_EQ(nodeText(*record->currentNode()), "B[ff]");
    record->undo();
    record->undo();
    record->undo();
    EXPECT_EQ(record->currentNode(), root);
    EXPECT_EQ(record->getTreePath(), (TreePath{-1, {}}));
}

// ---------------------------------------------------------------------------
// A new game from a finished one
// ---------------------------------------------------------------------------

TEST_F(MovesTest, BranchFromFinishedGameAtMoveForty) {
    std::vector<std::string> moves;
    for (int i = 0; i < 60; ++i) moves.push_back(std::string{char('a' + i % 19), char('a' + i / 19)});
    auto record = makeRecord();
    ASSERT_TRUE(loadText(*record, gameText("GN[Old]DT[2001-01-01]SZ[19]RE[W+5.5]KM[6.5]", moves)));
    for (int i = 0; i < 20; ++i) record->undo();
    ASSERT_EQ(record->getMoveCount(), 40u);
    const auto finished = record->game();

    clock.set(2024, 5, 1, 12, 0, 0);
    LogCapture log;
    ASSERT_TRUE(record->branchFromFinishedGame(Move::normal(9, 9, Color::Black)));
    EXPECT_TRUE(log.contains(spdlog::level::info,
                             "branchFromFinishedGame: created new game with 40 moves + new branch"));
    EXPECT_NE(record->game(), finished);
    const sgf::Node& root = *record->game()->root();
    EXPECT_EQ(propertyNames(root), "DT SZ KM GN");
    EXPECT_EQ(rawOf(root, PropertyType::DT), "2024-05-01 12:00:00");
    EXPECT_EQ(rawOf(root, PropertyType::GN), "Game #1");
    EXPECT_EQ(record->getMoveCount(), 41u);
    EXPECT_EQ(record->getMainLineMoveCount(), 41u);
    EXPECT_EQ(nodeText(*record->currentNode()), "B[jj]");
    EXPECT_TRUE(record->modified());
    EXPECT_TRUE(record->unsaved());
    EXPECT_TRUE(record->trackedInDocument());
    EXPECT_FALSE(record->hasExternalDocument());
    EXPECT_EQ(record->gameCounter(), 1u);
    // The finished game keeps its result and its moves.
    EXPECT_EQ(rawOf(*finished->root(), PropertyType::RE), "W+5.5");

    record->undo();
    ASSERT_TRUE(record->branchFromFinishedGame(Move::pass(Color::Black)));
    EXPECT_EQ(nodeText(*record->currentNode()), "B[]");
    EXPECT_EQ(rawOf(*record->game()->root(), PropertyType::GN), "Game #2");
    EXPECT_EQ(record->gameCounter(), 2u);
}

// Only plays and passes are moves to record.
TEST_F(MovesTest, BranchFromFinishedGameRecordsNothingForOtherTypes) {
    auto record = makeRecord();
    ASSERT_TRUE(loadText(*record, "(;SZ[9]RE[B+1];B[cc];W[gg])"));
    const auto game = record->game();
    for (const Move& m :
         {Move::resign(Color::Black), Move{MoveType::INVALID, Vertex{1, 1}, Color::Black},
          Move{MoveType::INTERRUPT, Vertex{}, Color::Black},
          Move{MoveType::KIBITZED, Vertex{2, 2}, Color::Black}, Move::normal(12, 0, Color::Black)}) {
        EXPECT_FALSE(record->branchFromFinishedGame(m)) << moveToString(m);
        EXPECT_EQ(record->game(), game);
    }
    EXPECT_FALSE(record->modified());
    EXPECT_EQ(record->sessionDocument(), nullptr);
}

// ---------------------------------------------------------------------------
// Boards and marks
// ---------------------------------------------------------------------------

TEST_F(MovesTest, BuildBoardPlacesSetupStonesBeforeTheMoves) {
    auto record = makeRecord();
    ASSERT_TRUE(loadText(*record, "(;SZ[9]AB[aa][zz][ab:bc]AW[ii];AB[ee];B[ba];W[ca])"));
    Board board(19);
    Vertex ko{4, 4};
    record->buildBoardFromMoves(board, ko);
    EXPECT_EQ(board.size(), 9);
    EXPECT_EQ(board.colorAt(0, 8), Color::Black);  // aa
    EXPECT_EQ(board.colorAt(8, 0), Color::White);  // ii
    EXPECT_EQ(board.colorAt(4, 4), Color::Black);  // ee from the first node
    EXPECT_EQ(board.colorAt(1, 8), Color::Black);  // ba
    EXPECT_EQ(board.colorAt(2, 8), Color::White);  // ca
    EXPECT_EQ(board.countStones(Color::Black), 3);
    EXPECT_EQ(board.countStones(Color::White), 2);
    EXPECT_EQ(ko, Vertex::none());
}

TEST_F(MovesTest, BuildBoardReportsAnIncompleteReplay) {
    auto record = makeRecord();
    // Loading stops before the second move: the cursor is taken past it.
    ASSERT_TRUE(loadText(*record, "(;SZ[9];B[cc];W[cc];B[dd])", true));
    ASSERT_TRUE(record->navigateToTreePath(3, {}));
    Board board(9);
    Vertex ko;
    LogCapture log;
    record->buildBoardFromMoves(board, ko);
    EXPECT_TRUE(log.contains(spdlog::level::err, "buildBoardFromMoves: replayed only 1 of 3 moves"));
}

TEST_F(MovesTest, MarkBadMoveReplacesAnEarlierMark) {
    auto record = makeRecord();
    ASSERT_TRUE(loadText(*record, "(;SZ[9];B[cc]BM[2]C[x])"));
    record->markBadMove();
    record->markBadMove();
    EXPECT_EQ(nodeText(*record->currentNode()), "B[cc]C[x]BM[1]");
    EXPECT_TRUE(record->hasBadMoveOnPath());
    EXPECT_FALSE(record->unsaved());
}

// ---------------------------------------------------------------------------
// Results and comments
// ---------------------------------------------------------------------------

TEST_F(MovesTest, FinalizeGameWritesTheScore) {
    struct Case {
        float score;
        const char* re;
        GameMessage message;
    };
    const Case cases[] = {
        {7.5f, "B+7.5", GameMessage::black_won},
        {-0.5f, "W+0.5", GameMessage::white_won},
        {12.0f, "B+12", GameMessage::black_won},
        {-3.5f, "W+3.5", GameMessage::white_won},
        {1e6f, "B+1000000", GameMessage::black_won},
        {0.0f, "0", GameMessage::draw},
        {-0.0f, "0", GameMessage::draw},
    };
    auto record = newGame();
    record->move(kBlackD4, true);
    for (const Case& c : cases) {
        record->finalizeGame(c.score);
        EXPECT_EQ(rawOf(*record->game()->root(), PropertyType::RE), c.re) << c.score;
        EXPECT_EQ(record->getResultMessage(), c.message) << c.score;
        EXPECT_EQ(record->isDraw(), c.message == GameMessage::draw);
    }
    EXPECT_EQ(propertyNames(*record->game()->root()), "US GN DT HA PB PW SZ KM RE");
    record->finalizeGame(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(rawOf(*record->game()->root(), PropertyType::RE), "0");

    // A resignation is never overwritten by a score.
    record->move(Move::resign(Color::Black), true);
    LogCapture log;
    record->finalizeGame(4.5f);
    EXPECT_TRUE(
        log.contains(spdlog::level::debug, "finalizeGame: resignation result already set (W+R), skipping"));
    EXPECT_EQ(rawOf(*record->game()->root(), PropertyType::RE), "W+R");
}

TEST_F(MovesTest, CommentsGrowByPieces) {
    auto record = makeRecord();
    record->appendComment("nothing");  // no game
    ASSERT_TRUE(loadText(*record, "(;SZ[9];B[cc]C[from the file])"));
    record->appendComment("abc");
    record->appendComment("def");
    EXPECT_EQ(record->getComment(), "from the fileabc def ");
    record->undo();
    record->appendComment("");
    EXPECT_EQ(record->getComment(), " ");
    EXPECT_FALSE(record->unsaved());
}

}  // namespace
}  // namespace kivra::test
