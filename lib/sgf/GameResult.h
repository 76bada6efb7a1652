// The game result (RE) read from its text.
#pragma once

#include <string_view>

namespace sgf {

enum class ResultType { BlackWin, WhiteWin, Draw, NoResult, Unknown };
enum class WinType { WithScore, WithoutScore, Resignation, Time, Forfeit };

struct GameResult {
    ResultType type = ResultType::Unknown;
    WinType winType = WinType::WithScore;
    double score = 0.0;
    bool valid = false;

    // "B+3.5", "W+R", "B+Resign", "W+T", "B+Time", "W+F", "B+Forfeit", "B+", "0",
    // "Draw", "Void", "?"; blanks around the text are ignored. Anything else, the
    // empty text included, gives an invalid result of unknown type.
    static GameResult fromText(std::string_view text);

    friend bool operator==(const GameResult&, const GameResult&) = default;
};

}  // namespace sgf
