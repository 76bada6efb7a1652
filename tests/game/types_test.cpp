#include "game/Types.h"

#include <gtest/gtest.h>

#include <sstream>

namespace kivra {
namespace {

TEST(ColorNames, OnlyBlackAndWhiteHaveLetters) {
    EXPECT_EQ(colorToString(Color::Black), "B");
    EXPECT_EQ(colorToString(Color::White), "W");
    EXPECT_EQ(colorToString(Color::Empty), "E");
    // Values outside the enumeration, whether above or below it, fall back to the letter of Empty.
    EXPECT_EQ(colorToString(static_cast<Color>(7)), "E");
    EXPECT_EQ(colorToString(static_cast<Color>(-1)), "E");
}

TEST(ColorNames, OpponentAndNormalisation) {
    EXPECT_EQ(opponent(Color::Black), Color::White);
    EXPECT_EQ(opponent(Color::White), Color::Black);
    EXPECT_EQ(opponent(Color::Empty), Color::Empty);
    // An unknown colour has no opponent and comes back as Empty, not as the value passed in.
    EXPECT_EQ(opponent(static_cast<Color>(5)), Color::Empty);
    EXPECT_EQ(normalizeColor(static_cast<Color>(3)), Color::Empty);
}

TEST(VertexEquality, ComparesPointsNotOffsets) {
    // Because equality ignores the offsets, a test that cares about them has to compare them one
    // by one, as the readVertex tests below do.
    EXPECT_EQ((Vertex{3, 4, 0.5f, 0.25f}), (Vertex{3, 4}));
    EXPECT_NE((Vertex{3, 4}), (Vertex{4, 3}));
    EXPECT_EQ(Vertex{}, Vertex::none());
    EXPECT_FALSE(Vertex::none().isPoint());
}

struct MoveTextCase {
    Move move;
    const char* text;
};

TEST(MoveText, PrefixIsBlackOrWhiteForEveryOtherColour) {
    const MoveTextCase cases[] = {
        {Move::normal(3, 3, Color::Black), "B D4"},
        {Move::normal(8, 0, Color::White), "W J1"},
        {Move::normal(7, 0, Color::White), "W H1"},
        {Move::normal(18, 18, Color::Black), "B T19"},
        {Move::pass(Color::White), "W PASS"},
        {Move::resign(Color::Black), "B [RESIGN]"},
        {Move{MoveType::INVALID, {}, Color::Empty}, "W [INVALID]"},
        {Move{MoveType::INTERRUPT, {}, Color::Black}, "B [INTERRUPT]"},
        {Move{MoveType::KIBITZED, {2, 2}, Color::White}, "W [KIBITZED]"},
        {Move{static_cast<MoveType>(9), {2, 2}, Color::Black}, "B "},
        // A point with no GTP letter is shown by its coordinates, never as stray characters.
        {Move::normal(-1, -1, Color::Black), "B (-1,-1)"},
        {Move::normal(19, 0, Color::Black), "B (19,0)"},
    };
    for (const auto& c : cases) {
        // The string function and the stream writer must give the same text, so each row goes
        // through both.
        EXPECT_EQ(moveToString(c.move), c.text);
        std::ostringstream out;
        writeMove(out, c.move);
        EXPECT_EQ(out.str(), c.text);
    }
}

struct VertexReadCase {
    const char* text;
    int boardSize;
    Vertex expected;
};

TEST(ReadVertex, ColumnLettersSkipIAndPointsOffTheBoardAreRejected) {
    const Vertex none = Vertex::none();
    // A point is judged by the given size: J9 is the last corner of a 9-line board, (8, 8), while
    // J10 would need y 9. Rejected text gives the empty vertex.
    const VertexReadCase cases[] = {
        {"A1", 19, {0, 0}},    {"H8", 19, {7, 7}},   {"J8", 19, {8, 7}},
        {"T19", 19, {18, 18}}, {"  d4", 19, {3, 3}},  // leading blanks, lower case
        {"I5", 19, none},      {"U5", 19, none},     {"Z1", 19, none},
        {"A0", 19, none},                          // row 0 names no point
        {"T20", 19, none},                         // beyond the last row
        {"K10", 9, none},                          // beyond a small board's columns
        {"J10", 9, none},                          // beyond a small board's rows
        {"J9", 9, {8, 8}},     {"T19", 25, none},  // no board has 25 lines
        {"A1", 0, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::istringstream in(c.text);
        // The preset point and offsets differ from every expected result, so the checks show that
        // the vertex is overwritten and its offsets cleared, for rejected text as well.
        Vertex v{5, 5, 1.0f, 1.0f};
        readVertex(in, v, c.boardSize);
        EXPECT_EQ(v, c.expected);
        EXPECT_EQ(v.offsetX, 0.0f);
        EXPECT_EQ(v.offsetY, 0.0f);
    }
}

TEST(ReadVertex, LeavesTheVertexAloneWithoutANonNegativeNumber) {
    // None of these has a letter followed by a usable number. Such text leaves the old value in
    // place, unlike a complete name off the board, which sets the vertex to none.
    for (const char* text : {"A", "A-3", "", "AB"}) {
        SCOPED_TRACE(text);
        std::istringstream in(text);
        Vertex v{5, 6, 1.0f, 2.0f};
        readVertex(in, v);
        EXPECT_EQ(v.x, 5);
        EXPECT_EQ(v.y, 6);
        EXPECT_EQ(v.offsetX, 1.0f);
    }
}

TEST(ReadVertex, ReadsAListOfVertices) {
    std::istringstream in("A1 B2\nT19");
    std::vector<Vertex> got;
    Vertex v;
    while (readVertex(in, v)) got.push_back(v);
    // Blanks and line breaks both separate vertices. The read after T19 finds no input, and the
    // failed stream ends the loop before anything is pushed a second time.
    EXPECT_EQ(got, (std::vector<Vertex>{{0, 0}, {1, 1}, {18, 18}}));
}

struct GtpMoveCase {
    const char* answer;
    MoveType type;
    Vertex vertex;
};

TEST(ReadGtpMove, AnswerTable) {
    const Vertex none = Vertex::none();
    // A pass is recognised by its beginning, in all capitals or all small letters, which is why
    // PASSING counts as one. Mixed case falls through to the vertex reader and fails there.
    const GtpMoveCase cases[] = {
        {"= D4", MoveType::NORMAL, {3, 3}},
        {"=d4", MoveType::NORMAL, {3, 3}},
        {"= pass", MoveType::PASS, none},
        {"= PASS", MoveType::PASS, none},
        {"= PASSING", MoveType::PASS, none},
        {"= Pass", MoveType::INVALID, none},  // neither spelling: read as a vertex
        {"= resign", MoveType::RESIGN, none},
        {"= RESIGN", MoveType::RESIGN, none},
        {"= Resign", MoveType::INVALID, none},
        {"? illegal move", MoveType::INVALID, none},
        {"", MoveType::INVALID, none},
        {"=", MoveType::INVALID, none},
        {"= I5", MoveType::INVALID, none},
        {"= A0", MoveType::INVALID, none},
        {"= T25", MoveType::INVALID, none},  // off the board: never an out-of-range point
        {"= T19", MoveType::NORMAL, {18, 18}},
        {"= D", MoveType::INVALID, none},
        {"= 1 D4", MoveType::INVALID, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        std::istringstream in(c.answer);
        // The type and the point are ones that no row expects. A row such as "= D" thus shows that
        // the old point is replaced by none, although readVertex alone would leave it.
        Move m{MoveType::KIBITZED, {7, 7}, Color::White};
        readGtpMove(in, m);
        EXPECT_EQ(m.type, c.type);
        // The point is compared only for moves on the board and for failed answers that begin with
        // an equals sign; for the other rows the type is enough. An empty answer is no problem, as
        // its first character is the terminator.
        if (c.type == MoveType::NORMAL || (c.type == MoveType::INVALID && c.answer[0] == '=')) {
            EXPECT_EQ(m.vertex, c.vertex);
        }
        EXPECT_EQ(m.color, Color::White) << "the colour is the caller's";
    }
}

TEST(ReadGtpMove, ChecksAgainstTheGivenBoardSize) {
    std::istringstream in("= J10");
    Move m;
    readGtpMove(in, m, 9);
    // J10 is x 8 and y 9: the row is one too many for 9 lines but fits on 13. The same Move is
    // reused, so the earlier failure must not affect the second read.
    EXPECT_EQ(m.type, MoveType::INVALID);
    std::istringstream in13("= J10");
    readGtpMove(in13, m, 13);
    EXPECT_EQ(m.type, MoveType::NORMAL);
    EXPECT_EQ(m.vertex, (Vertex{8, 9}));
}

TEST(SgfPoint, RowsCountFromTheTop) {
    // The row letter comes from size - 1 - y: for (4, 3) on 19 lines that is 15, the letter p,
    // after e for x 4. On 9 lines y 0 gives 8, the letter i, which SGF does not skip.
    EXPECT_EQ(vertexToSgfPoint({4, 3}, 19), "ep");
    EXPECT_EQ(vertexToSgfPoint({0, 0}, 9), "ai");
    EXPECT_EQ(vertexToSgfPoint({0, 8}, 9), "aa");
    EXPECT_EQ(vertexToSgfPoint({18, 0}, 19), "ss");
}

TEST(SgfPoint, NoTextForPointsOffTheBoard) {
    EXPECT_EQ(vertexToSgfPoint(Vertex::none(), 19), "");
    EXPECT_EQ(vertexToSgfPoint({9, 0}, 9), "");
    EXPECT_EQ(vertexToSgfPoint({0, 9}, 9), "");
    // A size that is not supported gives no text even for a point that would lie on such a board.
    EXPECT_EQ(vertexToSgfPoint({0, 0}, 25), "");
    EXPECT_EQ(vertexToSgfPoint({0, 0}, 0), "");
}

TEST(SgfPoint, ReadingRoundTripsEveryPointAndRejectsTheRest) {
    for (int size : {2, 9, 13, 19}) {
        for (int x = 0; x < size; ++x) {
            for (int y = 0; y < size; ++y) {
                const Vertex v{x, y};
                // ASSERT ends the test at the first wrong point instead of reporting hundreds of
                // them.
                ASSERT_EQ(sgfPointToVertex(vertexToSgfPoint(v, size), size), v)
                    << size << " " << x << "," << y;
            }
        }
    }
    const Vertex none = Vertex::none();
    EXPECT_EQ(sgfPointToVertex("", 19), none);  // a pass
    // The letter t stands for 19, one past the last index of a 19-line board. In the same way j
    // stands for 9 and is too far on 9 lines, as a column or as a row.
    EXPECT_EQ(sgfPointToVertex("tt", 19), none);
    EXPECT_EQ(sgfPointToVertex("zz", 19), none);
    EXPECT_EQ(sgfPointToVertex("ja", 9), none);
    EXPECT_EQ(sgfPointToVertex("aj", 9), none);
    EXPECT_EQ(sgfPointToVertex("Aa", 19), none);
    EXPECT_EQ(sgfPointToVertex("abc", 19), none);
    EXPECT_EQ(sgfPointToVertex("aa", 20), none);
    EXPECT_EQ(sgfPointToVertex("ai", 9), (Vertex{0, 0}));
}

TEST(GtpVertex, RoundTripsThroughReadVertex) {
    for (int x = 0; x < kMaxBoardSize; ++x) {
        for (int y = 0; y < kMaxBoardSize; ++y) {
            std::istringstream in(vertexToGtp({x, y}));
            Vertex v;
            // No size is passed, so the default of readVertex has to accept every point up to
            // kMaxBoardSize.
            readVertex(in, v);
            ASSERT_EQ(v, (Vertex{x, y})) << in.str();
        }
    }
}

}  // namespace
}  // namespace kivra
