/*
 * Checks the rules side of Board: sizes, captures, ko, legality, groups, counts and replay.
 * Positions are written as diagrams with the highest y in the top row and x = 0 at the left, and
 * results are compared as diagrams too. Table tests pin down single situations, then random games
 * run Board in step with a slow reference and compare the two after each move. The entry points
 * differ in strictness: isLegal tests occupancy, ko and suicide, replayMoves stops at an occupied,
 * barred or off-board point but accepts suicide, and play places a suicide stone without
 * objection.
 */
#include "BoardDiagram.h"
#include "LogCapture.h"
#include "game/Board.h"

#include <gtest/gtest.h>

#include <random>

namespace kivra {
namespace {

using test::diagram;
using test::LogCapture;
using test::setUp;

// Black to take the white stone on B3 by playing C3, after which White may not
// retake at once.
constexpr const char* kKoShape = R"(
    . . . . .
    . x o . .
    x o . o .
    . x o . .
    . . . . .
)";

// ---------------------------------------------------------------------------
// Sizes
// ---------------------------------------------------------------------------

TEST(BoardSize, EverySizeOutsideTwoToNineteenIsRefusedWithAWarning) {
    // The values lie on both sides of the range, with 1 and 20 just outside it. The square of 1 <<
    // 30 does not fit in a 32-bit int, so the size has to be refused before it is used to compute
    // a number of points.
    for (int bad : {-5, 0, 1, 20, 25, 361, 1 << 30}) {
        SCOPED_TRACE(bad);
        LogCapture log;
        Board board(bad);
        EXPECT_EQ(board.size(), 19);
        EXPECT_TRUE(log.contains(spdlog::level::warn, "refused"));
        EXPECT_EQ(board.checkConsistency(), "");

        // Gives the board a valid size other than the default and a stone. The refused reset can
        // then show its two effects apart: the size stays 9, while the stone goes.
        board.reset(9);
        board.play(Move::normal(4, 4, Color::Black));
        // Drops the warning logged by the constructor, which would otherwise satisfy the check
        // after reset.
        log.clear();
        EXPECT_FALSE(board.reset(bad));
        EXPECT_TRUE(log.contains(spdlog::level::warn, "refused"));
        EXPECT_EQ(board.size(), 9) << "the board keeps its size";
        EXPECT_EQ(board.countStones(Color::Black), 0) << "and is still emptied";
        EXPECT_EQ(board.checkConsistency(), "");
    }
}

TEST(BoardSize, EverySizeFromTwoToNineteenIsAccepted) {
    // One board goes through all the sizes, so each reset also has to cope with what the previous
    // size left behind.
    Board board;
    for (int size = 2; size <= 19; ++size) {
        LogCapture log;
        EXPECT_TRUE(board.reset(size));
        EXPECT_EQ(board.size(), size);
        EXPECT_EQ(log.countAtLeast(spdlog::level::warn), 0u);
        // The count of empty entries covers the full storage, so it is kMaxPoints even on a 2 by 2
        // board.
        EXPECT_EQ(board.countStones(Color::Empty), kMaxPoints);
        EXPECT_EQ(board.checkConsistency(), "");
    }
}

TEST(BoardSize, PointsOffTheBoardAreNeverTouched) {
    Board board(5);
    // Bounds must be tested per coordinate, not on the combined index. With y * size + x on a 5
    // board, (5, 0) gives 5, which is the entry of (0, 1), and (-1, 3) gives 14, which is the
    // entry of (4, 2). The point (18, 18) would be valid on a 19 board but not here.
    const Vertex outside[] = {{-1, -1}, {5, 0}, {0, 5}, {18, 18}, {19, 0}, {-1, 3}, {100000, 2}};
    for (const Vertex& v : outside) {
        SCOPED_TRACE(testing::Message() << v.x << "," << v.y);
        EXPECT_EQ(board.play(Move::normal(v, Color::Black)), 0);
        EXPECT_FALSE(board.isLegal(v, Color::Black));
        EXPECT_EQ(board.colorAt(v), Color::Empty);
        EXPECT_TRUE(board.groupAt(v).empty());
        board.setStone(v, Color::White);
        board.setLabel(v, "A");
        board.setStoneLabel(v, "1", Color::Black);
        board.setLabelColor(v, Rgba{});
        board.clearAnnotation(v);
        board.clearLabel(v);
        EXPECT_EQ(board.updateStone(v, Color::Black), 0);
        EXPECT_EQ(board.placeFuzzy(v, false), 0.0);
        EXPECT_EQ(board.placeStoneAt(v.x, v.y, 0.5f, 0.5f, Color::White), 0);
        EXPECT_EQ(board.pointAt(v).labelKind, kNoLabel);
    }
    const std::vector<Vertex> list(std::begin(outside), std::end(outside));
    EXPECT_EQ(board.countLiberties(list), 0);
    // Both lists hold nothing but outside points, so the territory code has to skip them as well.
    board.calculateTerritory(list, list);
    EXPECT_EQ(board.countStones(Color::White), 0);
    EXPECT_EQ(board.checkConsistency(), "");
}

// The generation rises by one for each reset or raiseGeneration call. Moves leave it unchanged, so
// it tells resets apart and not positions.
TEST(BoardGeneration, StartsRandomAndRisesOnReset) {
    Board a(9);
    Board b(9);
    EXPECT_NE(a.generation(), b.generation()) << "one chance in four billion";
    const uint32_t g = a.generation();
    a.reset(13);
    EXPECT_EQ(a.generation(), g + 1);
    a.play(Move::normal(1, 1, Color::Black));
    a.replayMoves(std::vector<Move>{Move::normal(2, 2, Color::White)});
    EXPECT_EQ(a.generation(), g + 1) << "play and replay leave it alone";
    a.raiseGeneration();
    EXPECT_EQ(a.generation(), g + 2);
}

// Reset clears what belongs to points, such as stones, labels, territory and render records. The
// flags, the score and maxDisplacement survive, so a caller that wants them cleared has to do it
// separately.
TEST(BoardReset, KeepsTheTerritoryFlagsAndScore) {
    Board board(9);
    board.showTerritory = board.autoTerritory = board.territoryReady = board.scoringFailed = true;
    board.score = 6.5f;
    board.labelsDirty = true;
    board.maxDisplacement = 0.25;
    board.play(Move::normal(0, 0, Color::Black));
    board.setLabel({3, 3}, "A");
    board.calculateTerritory({}, {});
    board.reset(9);
    EXPECT_TRUE(board.showTerritory && board.autoTerritory && board.territoryReady && board.scoringFailed);
    EXPECT_EQ(board.score, 6.5f);
    EXPECT_TRUE(board.labelsDirty);
    EXPECT_EQ(board.maxDisplacement, 0.25);
    EXPECT_EQ(board.pointAt(3, 3).label, "");
    EXPECT_EQ(board.pointAt(4, 4).territory, Color::Empty);
    EXPECT_EQ(board.renderAt(3, 3).kind, 0.0f);
}

// ---------------------------------------------------------------------------
// Captures and ko
// ---------------------------------------------------------------------------

struct CaptureCase {
    // In each case `captured` is both the expected return value of play and the expected count of
    // the opponent's lost stones. `ko` is Vertex::none() where no point is barred afterwards.
    const char* name;
    const char* before;
    Move move;
    int captured;
    const char* after;
    Vertex ko;
};

TEST(BoardPlay, CaptureTable) {
    const Vertex none = Vertex::none();
    // Ko needs three things at once: one stone taken, a capturing stone that stands alone, and a
    // single liberty left to it. In the first case Black at (2, 1) takes (2, 2) and has White on
    // its other three sides, so (2, 2) is barred. Taking two stones, joining a chain or having
    // more liberties each rules ko out. In the fifth case the move touches the same white chain at
    // (1, 3), (0, 2) and (1, 1), yet its 5 stones must be counted once.
    const CaptureCase cases[] = {
        {"a lone stone left in atari after taking one: ko",
         R"(
             . . . . .
             . . x . .
             . x o x .
             . o . o .
             . . o . .
         )",
         Move::normal(2, 1, Color::Black), 1,
         R"(
             . . . . .
             . . x . .
             . x . x .
             . o x o .
             . . o . .
         )",
         Vertex{2, 2}},
        {"the classic ko shape",
         R"(
             . . . . .
             . x o . .
             x o . o .
             . x o . .
             . . . . .
         )",
         Move::normal(2, 2, Color::Black), 1,
         R"(
             . . . . .
             . x o . .
             x . x o .
             . x o . .
             . . . . .
         )",
         Vertex{1, 2}},
        {"two separate stones at once: no ko",
         R"(
             . . . . .
             . x o x .
             x o . o x
             . x o x .
             . . . . .
         )",
         Move::normal(2, 2, Color::Black), 2,
         R"(
             . . . . .
             . x o x .
             x . x . x
             . x o x .
             . . . . .
         )",
         none},
        {"a capturing stone that joins a friendly chain: no ko",
         R"(
             . . . . .
             . x o . .
             x o . o .
             . x x . .
             . . . . .
         )",
         Move::normal(2, 2, Color::Black), 1,
         R"(
             . . . . .
             . x o . .
             x . x o .
             . x x . .
             . . . . .
         )",
         none},
        {"one chain touched through three neighbours is taken once",
         R"(
             x x x . .
             o o x . .
             o . x . .
             o o x . .
             x x x . .
         )",
         Move::normal(1, 2, Color::Black), 5,
         R"(
             x x x . .
             . . x . .
             . x x . .
             . . x . .
             x x x . .
         )",
         none},
        {"white takes too",
         R"(
             x o . . .
             . . . . .
             . . . . .
             . . . . .
             . . . . .
         )",
         Move::normal(0, 3, Color::White), 1,
         R"(
             . o . . .
             o . . . .
             . . . . .
             . . . . .
             . . . . .
         )",
         none},
        {"nothing to take",
         R"(
             . . . . .
             . o . . .
             . . . . .
             . . . . .
             . . . . .
         )",
         Move::normal(2, 3, Color::Black), 0,
         R"(
             . . . . .
             . o x . .
             . . . . .
             . . . . .
             . . . . .
         )",
         none},
        {"suicide is not removed by play",
         R"(
             . x . . .
             x . x . .
             . x . . .
             . . . . .
             . . . . .
         )",
         Move::normal(1, 3, Color::White), 0,
         R"(
             . x . . .
             x o x . .
             . x . . .
             . . . . .
             . . . . .
         )",
         none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new board for each case keeps capture counts from one case out of the next.
        Board board;
        setUp(board, c.before);
        EXPECT_EQ(board.play(c.move), c.captured);
        EXPECT_EQ(diagram(board), diagram(c.after));
        EXPECT_EQ(board.koPoint(), c.ko);
        // Captures are counted under the colour of the stones that were taken, not of the player
        // who took them.
        EXPECT_EQ(board.capturedCount(opponent(c.move.color)), c.captured);
        EXPECT_EQ(board.capturedCount(c.move.color), 0);
        EXPECT_EQ(board.checkConsistency(), "");
    }
}

TEST(BoardPlay, KoIsBarredForBothColoursUntilAnotherMoveOrPass) {
    // Anything passed to play ends the ko, even a resignation or an invalid move that places
    // nothing.
    for (const Move& clearing : {Move::pass(Color::White), Move::normal(4, 4, Color::White),
                                 Move::resign(Color::White), Move{MoveType::INVALID, {}, Color::Empty}}) {
        SCOPED_TRACE(moveToString(clearing));
        Board board;
        setUp(board, kKoShape);
        // The rest of the loop body relies on this capture having set the ko point, so a failure
        // ends the test here.
        ASSERT_EQ(board.play(Move::normal(2, 2, Color::Black)), 1);
        const Vertex koPoint{1, 2};
        ASSERT_EQ(board.koPoint(), koPoint);
        EXPECT_FALSE(board.isLegal(koPoint, Color::White)) << "the immediate retake";
        // The bar applies to the point and not to a player: Black may not fill it either while the
        // ko stands.
        EXPECT_FALSE(board.isLegal(koPoint, Color::Black));
        board.play(clearing);
        EXPECT_EQ(board.koPoint(), Vertex::none());
        // White has no empty neighbour at (1, 2), but the move takes the black stone at (2, 2),
        // whose last liberty it is, so it becomes legal once the ko is cleared.
        EXPECT_TRUE(board.isLegal(koPoint, Color::White));
    }
}

TEST(BoardPlay, EveryStoneTypePlacesAndTheOthersOnlyClearKo) {
    const MoveType placing[] = {MoveType::NORMAL, MoveType::KIBITZED, MoveType::INTERRUPT};
    for (MoveType t : placing) {
        Board board(9);
        board.play(Move{t, {2, 3}, Color::White});
        EXPECT_EQ(board.colorAt(2, 3), Color::White) << static_cast<int>(t);
    }
    for (MoveType t : {MoveType::PASS, MoveType::RESIGN, MoveType::INVALID}) {
        Board board(9);
        // The move carries a valid vertex, yet the type decides: no stone is placed and the return
        // value is 0.
        EXPECT_EQ(board.play(Move{t, {2, 3}, Color::White}), 0);
        EXPECT_EQ(board.countStones(Color::White), 0) << static_cast<int>(t);
    }
}

// ---------------------------------------------------------------------------
// Legality
// ---------------------------------------------------------------------------

struct LegalCase {
    const char* name;
    const char* position;
    Vertex v;
    Color color;
    bool legal;
};

TEST(BoardIsLegal, Table) {
    // The empty point (1, 3) has black stones on all four sides. White would have no liberty
    // there, while Black joins stones that have others.
    const char* eye = R"(
                                             . x . . .
                                             x . x . .
                                             . x . . .
                                             . . . . .
                                             . . . . .
                                         )";
    // At (0, 3) Black has no empty neighbour, but the point is the last liberty of the white
    // stones at (0, 4), (1, 3) and (0, 2). All three are taken, which gives the new stone its
    // liberties.
    const char* atari = R"(
                                               o x . . .
                                               . o x . .
                                               o x . . .
                                               x . . . .
                                               . . . . .
                                           )";
    // The joining cases show that a friendly neighbour alone is not enough. In the first of them
    // the black stones at (1, 4) and (0, 3) have (0, 4) as their only liberty, so filling it
    // leaves the joined chain with none. In the second, (1, 3) is empty and keeps the chain alive.
    const LegalCase cases[] = {
        {"occupied", eye, {1, 4}, Color::White, false},
        {"suicide into an eye", eye, {1, 3}, Color::White, false},
        {"own eye is legal", eye, {1, 3}, Color::Black, true},
        {"capturing without liberties is legal", atari, {0, 3}, Color::Black, true},
        {"joining a chain left with one liberty is suicide",
         R"(
             . x o . .
             x o . . .
             o . . . .
             . . . . .
             . . . . .
         )",
         {0, 4},
         Color::Black,
         false},
        {"joining a chain with another liberty is legal",
         R"(
             . x o . .
             x . . . .
             . . . . .
             . . . . .
             . . . . .
         )",
         {0, 4},
         Color::Black,
         true},
        {"an empty colour never plays", eye, {3, 3}, Color::Empty, false},
        {"a bogus colour never plays", eye, {3, 3}, static_cast<Color>(9), false},
        {"white joining a chain left with one liberty is suicide too",
         R"(
             . o x . .
             o x . . .
             x . . . .
             . . . . .
             . . . . .
         )",
         {0, 4},
         Color::White,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Board board;
        setUp(board, c.position);
        EXPECT_EQ(board.isLegal(c.v, c.color), c.legal);
    }
}

// ---------------------------------------------------------------------------
// Groups, liberties and counts
// ---------------------------------------------------------------------------

TEST(BoardGroups, GroupStartsWithTheQueriedPointAndLibertiesAreDistinct) {
    Board board;
    setUp(board, R"(
        . . . . .
        . x x . .
        . x o . .
        . . . . .
        . . . . .
    )");
    // The offsets are nonzero so that the test can tell the caller's own vertex, returned first,
    // from the vertices that the search creates.
    const Vertex start{2, 3, 0.5f, 0.5f};
    const auto group = board.groupAt(start);
    ASSERT_EQ(group.size(), 3u);
    EXPECT_EQ(group[0], start);
    EXPECT_EQ(group[0].offsetX, 0.5f) << "the start keeps its offsets";
    EXPECT_EQ(group[1].offsetX, 0.0f);
    // The chain is (1, 3), (2, 3) and (1, 2). Its liberties are (0, 3), (1, 4), (2, 4), (3, 3),
    // (0, 2) and (1, 1); the white stone at (2, 2) takes away the seventh neighbour.
    EXPECT_EQ(board.countLiberties(group), 6);
    EXPECT_TRUE(board.groupAt({0, 0}).empty());
    EXPECT_EQ(board.countLiberties(board.groupAt({2, 2})), 2);
}

TEST(BoardCounts, EmptyCountsAllThreeHundredSixtyOneEntries) {
    Board board(5);
    board.setStone({0, 0}, Color::Black);
    board.setStone({1, 0}, Color::White);
    board.setStone({2, 0}, Color::White);
    EXPECT_EQ(board.countStones(Color::Black), 1);
    EXPECT_EQ(board.countStones(Color::White), 2);
    // This gives 358 on a 5 board, although just 22 of its points are empty, because entries
    // beyond the board size count as empty too. Don't use it as the number of free points.
    EXPECT_EQ(board.countStones(Color::Empty), kMaxPoints - 3);
    EXPECT_EQ(board.countStones(static_cast<Color>(4)), 0);
}

TEST(BoardCounts, CapturedCountOfEmptyIsBlacks) {
    Board board;
    setUp(board, R"(
        . . . . .
        . . . . .
        . . . . .
        o . . . .
        x . . . .
    )");
    // The black stone in the corner has White above it, so (1, 0) is its last liberty.
    EXPECT_EQ(board.play(Move::normal(1, 0, Color::White)), 1);
    EXPECT_EQ(board.capturedCount(Color::Black), 1);
    // Asking for Empty reads the same counter as Black, so the result is not a total over both
    // colours.
    EXPECT_EQ(board.capturedCount(Color::Empty), 1);
    EXPECT_EQ(board.capturedCount(Color::White), 0);
}

// ---------------------------------------------------------------------------
// Replay
// ---------------------------------------------------------------------------

TEST(BoardReplay, StopsBeforeAnOccupiedPointAndNamesTheMove) {
    Board board(9);
    const std::vector<Move> moves = {Move::normal(2, 2, Color::Black), Move::normal(3, 3, Color::White),
                                     Move::normal(2, 2, Color::Black), Move::normal(4, 4, Color::White)};
    LogCapture log;
    EXPECT_EQ(board.replayMoves(moves), 2);
    EXPECT_TRUE(log.contains(spdlog::level::warn,
                             "replayMoves: stopping at move #3 B C3 — position (2,2) occupied by B"))
        << log.dump();
    EXPECT_EQ(board.colorAt(4, 4), Color::Empty) << "nothing after the stop is applied";
    EXPECT_EQ(board.colorAt(3, 3), Color::White);
}

TEST(BoardReplay, StopsAtAKoViolation) {
    // Black takes at C3 (the white stone on B3 goes), White retakes at once.
    Board board;
    setUp(board, kKoShape);
    // The second move plays on the ko point left by the first. The point is empty, so an occupancy
    // test alone would let it through.
    const std::vector<Move> moves = {Move::normal(2, 2, Color::Black), Move::normal(1, 2, Color::White)};
    LogCapture log;
    EXPECT_EQ(board.replayMoves(moves), 1);
    EXPECT_TRUE(log.contains(spdlog::level::warn, "stopping at move #2 W B3 — ko violation at (1,2)"))
        << log.dump();
}

TEST(BoardReplay, StopsAtAPointOffTheBoard) {
    Board board(9);
    // A move without a board name is logged by its raw coordinates, here (-1,-1).
    const std::vector<Move> moves = {Move::normal(2, 2, Color::Black), Move::normal(-1, -1, Color::White),
                                     Move::normal(3, 3, Color::Black)};
    LogCapture log;
    EXPECT_EQ(board.replayMoves(moves), 1);
    EXPECT_TRUE(log.contains(spdlog::level::warn,
                             "stopping at move #2 W (-1,-1) — position (-1,-1) is off the board"))
        << log.dump();
    // Column 9 is the first one past the edge of a 9 board. A list that fails at its first move
    // returns 0.
    EXPECT_EQ(board.replayMoves(std::vector<Move>{Move::normal(9, 0, Color::White)}), 0);
    EXPECT_EQ(board.checkConsistency(), "");
}

// Replay is narrower than play: a KIBITZED stone is placed by play but skipped here. Skipped moves
// still count, so the result is 6 for six moves and equals the list length whenever nothing stops
// the replay.
TEST(BoardReplay, SkipsButCountsOtherTypesAndKeepsSuicideStones) {
    Board board;
    setUp(board, R"(
        . x . . .
        x . x . .
        . x . . .
        . . . . .
        . . . . .
    )");
    const std::vector<Move> moves = {Move::resign(Color::Black),
                                     Move{MoveType::INVALID, {}, Color::Empty},
                                     Move{MoveType::KIBITZED, {4, 4}, Color::White},
                                     Move{MoveType::INTERRUPT, {4, 3}, Color::White},
                                     Move::pass(Color::White),
                                     Move::normal(1, 3, Color::White)};
    LogCapture log;
    EXPECT_EQ(board.replayMoves(moves), 6);
    EXPECT_EQ(log.countAtLeast(spdlog::level::warn), 0u);
    EXPECT_EQ(board.colorAt(4, 4), Color::Empty);
    EXPECT_EQ(board.colorAt(1, 3), Color::White) << "replay does not test suicide";
    EXPECT_TRUE(board.replayMoves({}) == 0);
}

TEST(BoardReplay, ClearsAKoPointLeftFromBefore) {
    Board board;
    setUp(board, kKoShape);
    board.play(Move::normal(2, 2, Color::Black));
    ASSERT_EQ(board.koPoint(), (Vertex{1, 2}));
    // The same white move stops the replay in StopsAtAKoViolation, where it follows the capture
    // within one list. Here it comes first, and replay drops the old ko before it starts, so the
    // move is accepted.
    EXPECT_EQ(board.replayMoves(std::vector<Move>{Move::normal(1, 2, Color::White)}), 1);
    EXPECT_EQ(board.colorAt(1, 2), Color::White);
}

// ---------------------------------------------------------------------------
// Random games against a plain reference implementation
// ---------------------------------------------------------------------------

// The rules written the slow, obvious way: recursive flood fills over a 2-D grid.
class ReferenceBoard {
public:
    // Cells are stored at x * n + y, unlike the y * size + x of the board's render records. The
    // layout stays private, so the two boards are compared by coordinates.
    explicit ReferenceBoard(int n) : n_(n), grid_(n * n, Color::Empty) {}

    Color at(int x, int y) const { return grid_[x * n_ + y]; }
    Vertex ko() const { return ko_; }
    int captured(Color c) const { return c == Color::White ? capturedWhite_ : capturedBlack_; }

    // Plays the move on a copy and looks at the liberties of the resulting chain. Captures have
    // been removed by then, so a taking move passes and suicide ends with 0. The ko test comes
    // first because play itself does not refuse the ko point.
    bool legal(int x, int y, Color c) const {
        if (at(x, y) != Color::Empty || Vertex{x, y} == ko_) return false;
        ReferenceBoard trial = *this;
        trial.play(x, y, c);
        return trial.liberties(x, y) > 0;
    }

    int play(int x, int y, Color c) {
        // The stone goes down before the neighbours are examined, since their liberties must no
        // longer include this point.
        grid_[x * n_ + y] = c;
        int total = 0;
        Vertex single;
        forNeighbours(x, y, [&](int nx, int ny) {
            // A chain taken through one neighbour is already empty when another neighbour of it is
            // reached, so the colour test skips it and it is counted once. The order of neighbours
            // does not matter: adjacent stones of one colour form one chain, so taking a chain
            // cannot free another of the same colour.
            if (at(nx, ny) != opponent(c) || liberties(nx, ny) > 0) return;
            auto chain = chainAt(nx, ny);
            // Remembers the point of a lone captured stone. It is used below only if the total is
            // 1, so later overwrites by other captures do no harm.
            if (chain.size() == 1) single = chain[0];
            for (const Vertex& s : chain) grid_[s.x * n_ + s.y] = Color::Empty;
            total += static_cast<int>(chain.size());
        });
        ko_ = Vertex::none();
        // In kKoShape, Black at (2, 2) takes one stone, stands alone and has (1, 2) as its single
        // liberty, so (1, 2) is barred. A chain of two or a second liberty means that an immediate
        // retake would not repeat the position.
        if (total == 1 && chainAt(x, y).size() == 1 && liberties(x, y) == 1) ko_ = single;
        (opponent(c) == Color::Black ? capturedBlack_ : capturedWhite_) += total;
        return total;
    }

    void pass() { ko_ = Vertex::none(); }

    // Returns the connected points that share the colour of (x, y), starting with (x, y) itself.
    // On an empty point it returns the empty region, so callers looking for stones check the
    // colour first.
    std::vector<Vertex> chainAt(int x, int y) const {
        std::vector<bool> seen(n_ * n_);
        std::vector<Vertex> out;
        collect(x, y, at(x, y), seen, out);
        return out;
    }

    int liberties(int x, int y) const {
        // One flag per point makes a liberty shared by several stones count once.
        std::vector<bool> libs(n_ * n_);
        for (const Vertex& s : chainAt(x, y)) {
            forNeighbours(s.x, s.y, [&](int nx, int ny) {
                if (at(nx, ny) == Color::Empty) libs[nx * n_ + ny] = true;
            });
        }
        return static_cast<int>(std::count(libs.begin(), libs.end(), true));
    }

private:
    // The edge tests here are the only bounds checks in the class. Callbacks receive points on the
    // grid, which lets them index it directly.
    template <typename F>
    void forNeighbours(int x, int y, F f) const {
        if (x > 0) f(x - 1, y);
        if (x + 1 < n_) f(x + 1, y);
        if (y > 0) f(x, y - 1);
        if (y + 1 < n_) f(x, y + 1);
    }

    void collect(int x, int y, Color c, std::vector<bool>& seen, std::vector<Vertex>& out) const {
        if (seen[x * n_ + y] || at(x, y) != c) return;
        // The point is marked before the recursion; otherwise two adjacent stones would call each
        // other without end. The depth is at most the number of points, 361 on the largest board.
        seen[x * n_ + y] = true;
        out.push_back(Vertex{x, y});
        forNeighbours(x, y, [&](int nx, int ny) { collect(nx, ny, c, seen, out); });
    }

    int n_;
    std::vector<Color> grid_;
    // Set by play and pass, one of which runs before the first comparison with the board.
    Vertex ko_;
    int capturedBlack_ = 0;
    int capturedWhite_ = 0;
};

// Same stones, ko and captures; with `legality`, the same answer to isLegal on every point.
void expectSamePosition(const Board& board, const ReferenceBoard& ref, int n, bool legality) {
    // A failed ASSERT in this helper returns from the helper, not from the test that called it, so
    // the game loop goes on after a mismatch.
    ASSERT_EQ(board.koPoint(), ref.ko());
    ASSERT_EQ(board.capturedCount(Color::Black), ref.captured(Color::Black));
    ASSERT_EQ(board.capturedCount(Color::White), ref.captured(Color::White));
    for (int x = 0; x < n; ++x) {
        for (int y = 0; y < n; ++y) {
            ASSERT_EQ(board.colorAt(x, y), ref.at(x, y)) << x << "," << y << "\n" << diagram(board);
            for (Color c : {Color::Black, Color::White}) {
                // Skips both colours at this point, which avoids the board copies made by
                // ref.legal.
                if (!legality) break;
                ASSERT_EQ(board.isLegal({x, y}, c), ref.legal(x, y, c))
                    << colorToString(c) << " at " << x << "," << y << "\n"
                    << diagram(board);
            }
        }
    }
}

// Plays 15 games, three for each of five sizes, with moves picked at random from those that Board
// calls legal. That choice alone could hide a mistake in isLegal, so the reference's own answer is
// compared as well.
TEST(BoardRandomGames, AgreeWithTheReferenceAndKeepTheirInvariants) {
    int kos = 0;
    int captures = 0;
    for (int n : {2, 3, 5, 9, 19}) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(testing::Message() << "size " << n << " seed " << seed);
            // Each size and seed gets its own start value, for example 7919 + 9 = 7928 for size 9
            // and seed 1, so a failure can be repeated from the trace.
            std::mt19937 random(seed * 7919u + static_cast<unsigned>(n));
            Board board(n);
            ReferenceBoard ref(n);
            std::vector<Move> moves;
            Color turn = Color::Black;
            const int length = n <= 5 ? 120 : 300;
            // Indexed by the integer value of the colour, which has to stay below 3 for Black and
            // White.
            int placed[3] = {0, 0, 0};
            for (int i = 0; i < length; ++i) {
                std::vector<Vertex> legal;
                for (int x = 0; x < n; ++x) {
                    for (int y = 0; y < n; ++y) {
                        if (board.isLegal({x, y}, turn)) legal.push_back({x, y});
                    }
                }
                Move m = Move::pass(turn);
                // About one move in twenty is a pass even when there are legal points, so the
                // clearing of ko gets exercised. The emptiness test comes first because the modulo
                // below would otherwise divide by zero.
                if (!legal.empty() && random() % 20 != 0) {
                    m = Move::normal(legal[random() % legal.size()], turn);
                }
                moves.push_back(m);
                if (m.type == MoveType::NORMAL) {
                    const int took = board.play(m);
                    // Both boards must take the same number of stones; the positions are compared
                    // in full further down.
                    ASSERT_EQ(took, ref.play(m.vertex.x, m.vertex.y, turn));
                    captures += took;
                    if (board.koPoint() != Vertex::none()) ++kos;
                    ++placed[static_cast<int>(turn)];
                } else {
                    // A pass goes to both boards, since it clears the ko on each of them.
                    board.play(m);
                    ref.pass();
                }
                ASSERT_EQ(board.checkConsistency(), "");
                // The reference's legality test copies its board: ask it on every
                // move of the small boards and on every tenth move of the large one.
                const bool thorough = n <= 9 || i % 10 == 0;
                expectSamePosition(board, ref, n, thorough);
                // Legal play never leaves a chain without liberties, and stones
                // are either on the board or captured.
                for (int x = 0; x < n; ++x) {
                    for (int y = 0; y < n; ++y) {
                        if (thorough && board.colorAt(x, y) != Color::Empty) {
                            ASSERT_GT(board.countLiberties(board.groupAt({x, y})), 0);
                        }
                    }
                }
                for (Color c : {Color::Black, Color::White}) {
                    // Stones are conserved per colour: after 30 black moves with 4 black stones
                    // lost, 26 must be on the board. A capture that removes too many or miscounts
                    // breaks the sum.
                    ASSERT_EQ(board.countStones(c) + board.capturedCount(c), placed[static_cast<int>(c)]);
                }
                turn = opponent(turn);
            }
            // Replaying the whole game from an empty board gives the same position.
            Board replayed(n);
            // The list includes the passes, which replay needs in order to clear the ko at the
            // same moments. They count towards the result, so it must equal the full length of the
            // list.
            ASSERT_EQ(replayed.replayMoves(moves), static_cast<int>(moves.size()));
            EXPECT_EQ(diagram(replayed), diagram(board));
            EXPECT_EQ(replayed.koPoint(), board.koPoint());
            EXPECT_EQ(replayed.capturedCount(Color::Black), board.capturedCount(Color::Black));
            EXPECT_EQ(replayed.capturedCount(Color::White), board.capturedCount(Color::White));
        }
    }
    // The games must have exercised what they check.
    EXPECT_GT(kos, 5);
    EXPECT_GT(captures, 1000);
}

}  // namespace
}  // namespace kivra
