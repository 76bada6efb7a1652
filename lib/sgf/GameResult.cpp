#include "sgf/GameResult.h"

#include "sgf/Blanks.h"

#include <charconv>
#include <cmath>

namespace sgf {

namespace {

// An SGF real: optional sign, digits, optionally a point and more digits.
bool parseScore(std::string_view s, double& out) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    bool point = false;
    for (; i < s.size(); ++i) {
        if (s[i] >= '0' && s[i] <= '9') {
            ++digits;
        } else if (s[i] == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    if (digits == 0) return false;
    std::string_view number = s.front() == '+' ? s.substr(1) : s;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), out);
    return ec == std::errc() && end == number.data() + number.size() && std::isfinite(out);
}

}  // namespace

GameResult GameResult::fromText(std::string_view text) {
    GameResult r;
    std::string_view s = detail::trimBlanks(text);
    if (s == "0" || s == "Draw") {
        r.type = ResultType::Draw;
        r.valid = true;
    } else if (s == "Void") {
        r.type = ResultType::NoResult;
        r.valid = true;
    } else if (s == "?") {
        r.valid = true;
    } else if (s.size() >= 2 && (s[0] == 'B' || s[0] == 'W') && s[1] == '+') {
        ResultType winner = s[0] == 'B' ? ResultType::BlackWin : ResultType::WhiteWin;
        std::string_view how = s.substr(2);
        double score = 0.0;
        if (how.empty()) {
            r.winType = WinType::WithoutScore;
        } else if (how == "R" || how == "Resign") {
            r.winType = WinType::Resignation;
        } else if (how == "T" || how == "Time") {
            r.winType = WinType::Time;
        } else if (how == "F" || how == "Forfeit") {
            r.winType = WinType::Forfeit;
        } else if (parseScore(how, score)) {
            r.winType = WinType::WithScore;
            r.score = score;
        } else {
            return r;
        }
        r.type = winner;
        r.valid = true;
    }
    return r;
}

}  // namespace sgf
