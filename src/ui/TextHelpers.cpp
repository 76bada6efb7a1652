/*
 * Turns enumeration values into names, reads numbers, toggles and words from text, and formats
 * values through templates. The number readers rest on strtol and strtof and report failure in
 * their result. formatChecked first walks a template with printfFormatFits, swaps in the fallback
 * on a mismatch, then measures the text and writes it. Between calls the code keeps just the set
 * of templates already reported, which a mutex guards.
 */
#include "ui/TextHelpers.h"

#include "docui/StringUtilities.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

#include <spdlog/spdlog.h>

namespace kivra {

const char* gameMessageName(GameMessage message) {
    switch (message) {
        case GameMessage::none:
            return "none";
        case GameMessage::white_pass:
            return "white_pass";
        case GameMessage::black_pass:
            return "black_pass";
        case GameMessage::white_resigns:
            return "white_resigns";
        case GameMessage::black_resigns:
            return "black_resigns";
        case GameMessage::black_resigned:
            return "black_resigned";
        case GameMessage::white_resigned:
            return "white_resigned";
        case GameMessage::white_won:
            return "white_won";
        case GameMessage::black_won:
            return "black_won";
        case GameMessage::paused:
            return "paused";
        case GameMessage::calculating_score:
            return "calculating_score";
        case GameMessage::scoring_failed:
            return "scoring_failed";
        case GameMessage::tsumego_solved:
            return "tsumego_solved";
        case GameMessage::tsumego_wrong:
            return "tsumego_wrong";
        case GameMessage::draw:
            return "draw";
        case GameMessage::unplayable_move:
            return "unplayable_move";
        case GameMessage::black_won_on_time:
            return "black_won_on_time";
        case GameMessage::white_won_on_time:
            return "white_won_on_time";
        case GameMessage::black_won_by_forfeit:
            return "black_won_by_forfeit";
        case GameMessage::white_won_by_forfeit:
            return "white_won_by_forfeit";
        case GameMessage::held_move_not_played:
            return "held_move_not_played";
        case GameMessage::void_game:
            return "void_game";
        case GameMessage::handicap_not_placed:
            return "handicap_not_placed";
    }
    return "unknown";
}

const char* gamePhaseName(GamePhase phase) {
    return phaseToString(phase);
}

std::string escapeRml(const std::string& text) {
    return docui::StringUtilities::EncodeRml(text);
}

std::string toLowerCopy(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

namespace {

// A fixed set keeps the split independent of the locale, and bytes above 0x7F need no cast as they
// would for isspace.
bool isCommandBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

// For example, play "GNU Go" b gives play, GNU Go and b. A quote counts only at the start of a
// word, so a"b c" splits into a"b and c".
std::vector<std::string> splitCommandLine(std::string_view line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isCommandBlank(line[i])) ++i;
        // A word that opens with a quote runs to the next quote, blanks and
        // all (a player named "GNU Go"); without a closing quote it is a
        // plain word.
        if (i < line.size() && line[i] == '"') {
            const std::size_t close = line.find('"', i + 1);
            if (close != std::string_view::npos) {
                if (close > i + 1) words.emplace_back(line.substr(i + 1, close - i - 1));
                // Scanning resumes right behind the closing quote, so "ab"cd gives ab and cd, and
                // an empty pair of quotes is consumed without adding a word.
                i = close + 1;
                continue;
            }
        }
        const std::size_t start = i;
        while (i < line.size() && !isCommandBlank(line[i])) ++i;
        if (i > start) words.emplace_back(line.substr(start, i - start));
    }
    return words;
}

bool parseIntExact(const std::string& text, int& out) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // refuse a good number.
    errno = 0;
    const long value = std::strtol(begin, &end, 10);
    if (end == begin || *end != '\0' || errno == ERANGE) return false;
    // The end test also refuses an embedded NUL: strtol stops there.
    if (static_cast<std::size_t>(end - begin) != text.size()) return false;
    // Where long has 64 bits, 3000000000 passes strtol without ERANGE and would change its value
    // in the cast; where it has 32 bits the errno test has already refused it.
    if (value < INT_MIN || value > INT_MAX) return false;
    out = static_cast<int>(value);
    return true;
}

bool parseFloatExact(const std::string& text, float& out) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const float value = std::strtof(begin, &end);
    if (end == begin || *end != '\0' || errno == ERANGE) return false;
    if (static_cast<std::size_t>(end - begin) != text.size()) return false;
    // A komi of "nan" or "inf" would poison every comparison downstream.
    if (!std::isfinite(value)) return false;
    out = value;
    return true;
}

// Unlike the exact readers, this one does not test what end points to; text such as "abc" leaves
// end at begin and gives no value.
std::optional<float> parseDisplayNumber(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const float value = std::strtof(begin, &end);
    if (end == begin || errno == ERANGE || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<bool> parseToggleWord(const std::string& word) {
    const std::string lower = toLowerCopy(word);
    if (lower == "on" || lower == "true" || lower == "1") return true;
    if (lower == "off" || lower == "false" || lower == "0") return false;
    return std::nullopt;
}

// Walks the template once, with next counting the arguments used so far. For "%5.1f %s" and "fs",
// 5 and 1 pass the bound, f matches expected[0] and s matches expected[1]; with "sf" the first
// conversion already fails.
bool printfFormatFits(std::string_view format, std::string_view expected) {
    // Reads the digits at `i` and tells whether their number stays within the
    // bound: a width of a billion would build a gigabyte on every refresh.
    auto boundedNumber = [&format](std::size_t& i) {
        int value = 0;
        for (; i < format.size() && format[i] >= '0' && format[i] <= '9'; ++i) {
            value = value * 10 + (format[i] - '0');
            // Tested after each digit, so value is at most 64 before the next multiplication and
            // cannot overflow, however long the run of digits is.
            if (value > kMaxPrintfWidth) return false;
        }
        return true;
    };
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        ++i;
        if (i < format.size() && format[i] == '%') continue;
        while (i < format.size() && std::string_view("-+ #0").find(format[i]) != std::string_view::npos) ++i;
        if (!boundedNumber(i)) return false;
        if (i < format.size() && format[i] == '.') {
            ++i;
            if (!boundedNumber(i)) return false;
        }
        // The text ended inside a conversion, as in "100%".
        if (i >= format.size()) return false;
        char kind = 0;
        switch (format[i]) {
            case 'd':
            case 'i':
                kind = 'd';
                break;
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                kind = 'f';
                break;
            case 's':
                kind = 's';
                break;
            default:
                return false;  // '*', length modifiers, %n, %p, %c, unsigned ...
        }
        // The size test comes first: a conversion with no argument left would make printf read
        // past the ones passed.
        if (next >= expected.size() || expected[next] != kind) return false;
        ++next;
    }
    // Fewer conversions than arguments is harmless: printf ignores the rest.
    return true;
}

// va_start needs kinds as the last named parameter and is undefined for a reference, so it stays a
// plain pointer. The fallback goes to vsnprintf unchecked.
std::string formatChecked(const std::string& format, const char* fallback, const char* kinds, ...) {
    const bool fits = printfFormatFits(format, kinds);
    const char* chosen = fits ? format.c_str() : fallback;
    if (!fits) {
        // Once per template: a label refreshed every frame must not flood the log.
        static std::mutex mutex;
        // Grows by one entry for each distinct refused template and lives until the program ends.
        static std::set<std::string> reported;
        std::lock_guard lock(mutex);
        if (reported.insert(format).second)
            spdlog::warn("The text template '{}' does not fit its values; '{}' is shown instead", format, fallback);
    }
    va_list arguments;
    va_start(arguments, kinds);
    // vsnprintf uses up the list it is given, so the measuring pass gets a copy and the writing
    // pass the original.
    va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, chosen, copy);
    va_end(copy);
    std::string out;
    if (length > 0) {
        // vsnprintf also writes a terminating NUL: for "%d" with 42 the length is 2 and the buffer
        // 3, and the second resize drops the NUL.
        out.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(out.data(), out.size(), chosen, arguments);
        out.resize(static_cast<std::size_t>(length));
    }
    va_end(arguments);
    return out;
}

}  // namespace kivra
