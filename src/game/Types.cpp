/*
 * Turns points and moves into text and back, in the GTP form engines use and the two-letter SGF
 * form. A point's y counts from 0 at the bottom edge, so GTP rows are y + 1 while SGF rows are
 * flipped against the board size. Both GTP readers end in gtpPoint, which alone decides whether a
 * letter and row name a point. No state is kept between calls.
 */
#include "game/Types.h"

#include <cctype>
#include <charconv>
#include <istream>
#include <ostream>
#include <sstream>

namespace kivra {

namespace {

// GTP columns skip "I": x 0..7 are "A".."H", x 8..18 are "J".."T".
char columnLetter(int x) {
    return static_cast<char>('A' + x + (x >= 8 ? 1 : 0));
}

// The column of an upper-case GTP letter, or -1 for "I" and anything outside "A".."T".
int columnOfLetter(char upper) {
    if (upper < 'A' || upper > 'T' || upper == 'I') return -1;
    // Letters past the skipped "I" move back one: "J" is 9 - 1 = 8.
    return upper - 'A' - (upper > 'I' ? 1 : 0);
}

char toUpper(char c) {
    // std::toupper is undefined for negative values, which a plain char may hold, hence the cast
    // to unsigned char first.
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// The point named by a column letter and a row number (1-based), or no point
// when either lies off a board of `boardSize` lines.
Vertex gtpPoint(char letter, long long row, int boardSize) {
    // The size is checked first because the range test below trusts it: with a size of 25, row 22
    // would pass.
    if (!isValidBoardSize(boardSize)) return Vertex::none();
    int x = columnOfLetter(toUpper(letter));
    if (x < 0 || x >= boardSize || row < 1 || row > boardSize) return Vertex::none();
    return Vertex{x, static_cast<int32_t>(row - 1)};
}

const char* moveTypeText(MoveType t) {
    switch (t) {
        case MoveType::INVALID:
            return "[INVALID]";
        case MoveType::INTERRUPT:
            return "[INTERRUPT]";
        case MoveType::PASS:
            return "PASS";
        case MoveType::RESIGN:
            return "[RESIGN]";
        case MoveType::KIBITZED:
            return "[KIBITZED]";
        case MoveType::NORMAL:
            break;
    }
    return "";
}

}  // namespace

std::string colorToString(Color c) {
    switch (c) {
        case Color::Black:
            return "B";
        case Color::White:
            return "W";
        default:
            return "E";
    }
}

std::string vertexToGtp(const Vertex& v) {
    // Tested against the largest board, as no size is given here: a point beyond a smaller board
    // still gets its GTP name.
    if (!v.isOnBoard(kMaxBoardSize)) return "(" + std::to_string(v.x) + "," + std::to_string(v.y) + ")";
    return columnLetter(v.x) + std::to_string(v.y + 1);
}

std::ostream& writeMove(std::ostream& out, const Move& m) {
    out << (m.color == Color::Black ? "B " : "W ");
    if (m.type == MoveType::NORMAL) {
        out << vertexToGtp(m.vertex);
    } else {
        out << moveTypeText(m.type);
    }
    return out;
}

std::string moveToString(const Move& m) {
    std::ostringstream s;
    writeMove(s, m);
    return s.str();
}

std::string gtpMoveWord(const Move& m) {
    switch (m.type) {
        case MoveType::NORMAL:
            return vertexToGtp(m.vertex);
        case MoveType::PASS:
            return "pass";
        case MoveType::RESIGN:
            return "resign";
        default:
            return moveTypeText(m.type);
    }
}

std::istream& readVertex(std::istream& in, Vertex& v, int boardSize) {
    char letter = 0;
    long long row = 0;
    // Row 0 gets past this test and becomes no point in gtpPoint, whereas a negative row leaves
    // `v` as it was.
    if (!(in >> letter >> row) || row < 0) return in;
    v = gtpPoint(letter, row, boardSize);
    return in;
}

std::istream& readGtpMove(std::istream& in, Move& m, int boardSize) {
    char status = 0;
    if (!(in >> status) || status != '=') {
        m.type = MoveType::INVALID;
        return in;
    }
    std::string word;
    in >> word;
    std::string_view w = word;
    if (w.starts_with("PASS") || w.starts_with("pass")) {
        m.type = MoveType::PASS;
        return in;
    }
    if (w.starts_with("resign") || w.starts_with("RESIGN")) {
        m.type = MoveType::RESIGN;
        return in;
    }
    // Cleared so that a vertex left from the caller's earlier move cannot make a failed parse
    // count as NORMAL below.
    m.vertex = Vertex::none();
    if (!w.empty()) {
        long long row = 0;
        const char* first = w.data() + 1;
        const char* last = w.data() + w.size();
        auto [end, ec] = std::from_chars(first, last, row);
        // A lone letter or an overflowing number leaves no point; text after the digits is
        // ignored.
        if (ec == std::errc() && end != first) m.vertex = gtpPoint(w[0], row, boardSize);
    }
    m.type = m.vertex.isPoint() ? MoveType::NORMAL : MoveType::INVALID;
    return in;
}

std::string vertexToSgfPoint(const Vertex& v, int size) {
    if (!isValidBoardSize(size) || !v.isOnBoard(size)) return {};
    // On 19 lines x = 3, y = 3 gives 'd' and 'a' + 15, so "dp".
    return {static_cast<char>('a' + v.x), static_cast<char>('a' + (size - 1 - v.y))};
}

Vertex sgfPointToVertex(std::string_view text, int size) {
    if (!isValidBoardSize(size) || text.size() != 2) return Vertex::none();
    int x = text[0] - 'a';
    int row = text[1] - 'a';
    // On 19 lines "tt" gives 19 for both and is refused.
    if (x < 0 || x >= size || row < 0 || row >= size) return Vertex::none();
    return Vertex{x, size - 1 - row};
}

}  // namespace kivra
