// Positions drawn as small ASCII diagrams for the board tests: one line per
// row, the top row first (as a Go diagram is printed), 'x' black, 'o' white,
// '.' empty. Blanks and empty lines are ignored, so diagrams can be indented
// raw strings.
#pragma once

#include "game/Board.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace kivra::test {

// The rows of a diagram with the blanks taken out.
inline std::vector<std::string> diagramRows(std::string_view text) {
    std::vector<std::string> rows;
    std::istringstream in{std::string(text)};
    std::string line;
    while (std::getline(in, line)) {
        std::string row;
        for (char ch : line) {
            if (ch != ' ' && ch != '\t' && ch != '\r') row += ch;
        }
        if (!row.empty()) rows.push_back(row);
    }
    return rows;
}

// The diagram in a canonical form (rows joined by newlines), for comparisons.
inline std::string diagram(std::string_view text) {
    std::string out;
    for (const std::string& row : diagramRows(text)) out += row + '\n';
    return out;
}

inline std::string diagram(const Board& board) {
    std::string out;
    for (int y = board.size() - 1; y >= 0; --y) {
        for (int x = 0; x < board.size(); ++x) {
            const Color c = board.colorAt(x, y);
            out += c == Color::Black ? 'x' : (c == Color::White ? 'o' : '.');
        }
        out += '\n';
    }
    return out;
}

// Resets `board` to the diagram's size and puts its stones there directly.
inline void setUp(Board& board, std::string_view text) {
    const std::vector<std::string> rows = diagramRows(text);
    const int size = static_cast<int>(rows.size());
    board.reset(size);
    for (int r = 0; r < size; ++r) {
        ASSERT_EQ(static_cast<int>(rows[r].size()), size) << "diagram row " << r;
        for (int x = 0; x < size; ++x) {
            const char ch = rows[r][x];
            const Vertex v{x, size - 1 - r};
            if (ch == 'x') board.setStone(v, Color::Black);
            if (ch == 'o') board.setStone(v, Color::White);
        }
    }
}

}  // namespace kivra::test
