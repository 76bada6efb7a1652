// Stones, board points and moves: the small value types every part of the
// program uses to talk about a position, with their fixed text forms (GTP
// vertices and moves as engines read and write them, the one-letter colour
// names of the logs, two-letter SGF points).
//
//   1. Board size limits
//   2. Color
//   3. Vertex
//   4. MoveType and Move
//   5. Text forms (GTP, SGF, logs)
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace kivra {

// ---------------------------------------------------------------------------
// 1. Board size limits
// ---------------------------------------------------------------------------

// A Board holds at most 19 x 19 points; the GTP column letters end at "T".
inline constexpr int kMaxBoardSize = 19;
// A one-line board has no moves worth showing; two lines is the smallest board we accept.
inline constexpr int kMinBoardSize = 2;
inline constexpr int kMaxPoints = kMaxBoardSize * kMaxBoardSize;

// True for 2..19: every size that may reach a Board or BoardMetrics.
constexpr bool isValidBoardSize(int size) {
    return size >= kMinBoardSize && size <= kMaxBoardSize;
}

// ---------------------------------------------------------------------------
// 2. Color
// ---------------------------------------------------------------------------

// Colour of a stone or of a point's owner. Values other than 1 and 2 may
// arrive from outside (a cast integer); they count as Empty wherever a colour
// is normalised.
enum class Color : int32_t { Empty = 0, White = 1, Black = 2 };

// Black or White unchanged, Empty for every other value.
constexpr Color normalizeColor(Color c) {
    return (c == Color::Black || c == Color::White) ? c : Color::Empty;
}

// Black <-> White; every other value gives Empty.
constexpr Color opponent(Color c) {
    return c == Color::Black ? Color::White : (c == Color::White ? Color::Black : Color::Empty);
}

constexpr bool isStone(Color c) {
    return c == Color::Black || c == Color::White;
}

// ---------------------------------------------------------------------------
// 3. Vertex
// ---------------------------------------------------------------------------

// One board point: column x from the left edge, row y from the bottom edge,
// plus the small displacement of the stone drawn there in the 3D view.
// x = y = -1 is "no point"; that is also the default.
struct Vertex {
    int32_t x = -1;
    int32_t y = -1;
    float offsetX = 0.0f;
    float offsetY = 0.0f;

    static constexpr Vertex none() { return Vertex{}; }
    // True when both coordinates are non-negative (it may still lie beyond a small board).
    constexpr bool isPoint() const { return x >= 0 && y >= 0; }
    constexpr bool isOnBoard(int size) const { return x >= 0 && y >= 0 && x < size && y < size; }

    // Points compare by x and y only: the display offsets never make two points differ.
    friend constexpr bool operator==(const Vertex& a, const Vertex& b) { return a.x == b.x && a.y == b.y; }
};

// ---------------------------------------------------------------------------
// 4. MoveType and Move
// ---------------------------------------------------------------------------

enum class MoveType : int32_t {
    INVALID = 0,    // no usable move (unparsable answer, empty slot)
    INTERRUPT = 1,  // the request for a move was interrupted; nothing was played
    NORMAL = 2,     // a stone on `vertex`
    PASS = 3,
    RESIGN = 4,
    KIBITZED = 5,  // a move suggested by the kibitz engine
};

struct Move {
    MoveType type = MoveType::INVALID;
    Vertex vertex;               // meaningful for NORMAL and KIBITZED
    Color color = Color::Empty;  // the side that moves

    static constexpr Move normal(Vertex v, Color c) { return Move{MoveType::NORMAL, v, c}; }
    static constexpr Move normal(int x, int y, Color c) { return Move{MoveType::NORMAL, Vertex{x, y}, c}; }
    static constexpr Move pass(Color c) { return Move{MoveType::PASS, Vertex{}, c}; }
    static constexpr Move resign(Color c) { return Move{MoveType::RESIGN, Vertex{}, c}; }

    friend constexpr bool operator==(const Move& a, const Move& b) {
        return a.type == b.type && a.vertex == b.vertex && a.color == b.color;
    }
};

// ---------------------------------------------------------------------------
// 5. Text forms
// ---------------------------------------------------------------------------

// "B" for Black, "W" for White, "E" for every other value.
std::string colorToString(Color c);

// The GTP vertex ("D4", "J1", "T19"): column letter without "I", then y + 1.
// A vertex outside the 19 x 19 range has no GTP form and reads "(x,y)".
std::string vertexToGtp(const Vertex& v);

// Writes the log and protocol form of a move: "B " for a black move and "W "
// for any other colour, then the GTP vertex for NORMAL, else "PASS",
// "[RESIGN]", "[INVALID]", "[INTERRUPT]" or "[KIBITZED]". A type outside the
// enumeration writes only the prefix.
std::ostream& writeMove(std::ostream& out, const Move& m);

// Exactly the text of writeMove; the form in which log lines name a move.
std::string moveToString(const Move& m);

// A move as a GTP engine answers "genmove" with it: the vertex ("D4"),
// "pass" or "resign"; the text of writeMove without its colour for any
// other type.
std::string gtpMoveWord(const Move& m);

// Reads a GTP vertex such as "D4" (skipping leading white space). When no
// non-negative number follows the letter, `v` is left unchanged. Otherwise `v`
// becomes the point, or x = y = -1 when the letter is "I" or outside "A".."T"
// or the point lies off a board of `boardSize` lines (every point, when that
// size is outside 2..19); the offsets become 0.
std::istream& readVertex(std::istream& in, Vertex& v, int boardSize = kMaxBoardSize);

// Parses a successful GTP answer to "genmove" ("= D4", "= pass", "= resign").
// Writes only `type` and `vertex`; `color` keeps the caller's value. An answer
// that does not start with "=", or names no point of a board of `boardSize`
// lines, gives INVALID.
std::istream& readGtpMove(std::istream& in, Move& m, int boardSize = kMaxBoardSize);

// The two-letter SGF point: 'a' + x, then 'a' + (size - 1 - y) (SGF rows count
// from the top). Empty for a vertex that is not a point of a size x size board.
std::string vertexToSgfPoint(const Vertex& v, int size);

// The reverse of vertexToSgfPoint: exactly two letters, both within 'a' ..
// 'a' + size - 1; anything else (including a pass's empty text) gives no point.
Vertex sgfPointToVertex(std::string_view text, int size);

}  // namespace kivra
