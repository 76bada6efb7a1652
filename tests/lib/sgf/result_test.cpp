// Game results read from RE.
#include <gtest/gtest.h>

#include "sgf/GameResult.h"

namespace {

using sgf::GameResult;
using sgf::ResultType;
using sgf::WinType;

// Compares the parsing of RE texts with a table of winner, kind of win, score and validity. A
// refused text must give type Unknown and score 0, and its kind of win is left unchecked.
struct ResultCase {
    const char* text;
    ResultType type;
    WinType winType;
    double score;
    bool valid;
};

TEST(SgfGameResult, ParsesEveryForm) {
    // A text is taken whole or refused: "B+3.5x" is not read as 3.5, and "B+1e5" fails although
    // strtod would accept the exponent. Letters are case-sensitive, so "W+R" is a resignation but
    // "B+r" is invalid. "B+0" is still a win for Black, while "0" is a draw.
    const ResultCase cases[] = {
        {"B+3.5", ResultType::BlackWin, WinType::WithScore, 3.5, true},
        {"W+0.5", ResultType::WhiteWin, WinType::WithScore, 0.5, true},
        {"B+12", ResultType::BlackWin, WinType::WithScore, 12, true},
        {"B+0", ResultType::BlackWin, WinType::WithScore, 0, true},
        {"W+R", ResultType::WhiteWin, WinType::Resignation, 0, true},
        {"B+Resign", ResultType::BlackWin, WinType::Resignation, 0, true},
        {"W+T", ResultType::WhiteWin, WinType::Time, 0, true},
        {"B+Time", ResultType::BlackWin, WinType::Time, 0, true},
        {"W+F", ResultType::WhiteWin, WinType::Forfeit, 0, true},
        {"B+Forfeit", ResultType::BlackWin, WinType::Forfeit, 0, true},
        {"W+", ResultType::WhiteWin, WinType::WithoutScore, 0, true},
        {"0", ResultType::Draw, WinType::WithScore, 0, true},
        {"Draw", ResultType::Draw, WinType::WithScore, 0, true},
        {"Void", ResultType::NoResult, WinType::WithScore, 0, true},
        {"?", ResultType::Unknown, WinType::WithScore, 0, true},
        {" B+7.5 ", ResultType::BlackWin, WinType::WithScore, 7.5, true},
        {"", ResultType::Unknown, WinType::WithScore, 0, false},
        {"B+", ResultType::BlackWin, WinType::WithoutScore, 0, true},
        {"B+3.5x", ResultType::Unknown, WinType::WithScore, 0, false},
        {"B+r", ResultType::Unknown, WinType::WithScore, 0, false},
        {"B+.", ResultType::Unknown, WinType::WithScore, 0, false},
        {"B+1e5", ResultType::Unknown, WinType::WithScore, 0, false},
        {"X+3", ResultType::Unknown, WinType::WithScore, 0, false},
        {"Black wins", ResultType::Unknown, WinType::WithScore, 0, false},
        {"B3.5", ResultType::Unknown, WinType::WithScore, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        GameResult r = GameResult::fromText(c.text);
        // The flag is needed beside the type: "?" and an empty text both give Unknown, but only
        // "?" is valid.
        EXPECT_EQ(r.valid, c.valid);
        EXPECT_EQ(r.type, c.type);
        if (c.valid) {
            EXPECT_EQ(r.winType, c.winType);
        }
        // Exact comparison works because scores such as 3.5 and 0.5 have exact binary values.
        EXPECT_EQ(r.score, c.score);
    }
}

}  // namespace
