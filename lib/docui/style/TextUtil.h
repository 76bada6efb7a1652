// Small ASCII helpers for the style parser (sheets are ASCII apart from
// strings, so no locale is involved).
#pragma once

#include <string>
#include <string_view>

namespace docui::style {

inline bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}
inline bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
inline bool IsAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool IsAlnum(char c) {
    return IsAlpha(c) || IsDigit(c);
}
inline char ToLowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ToLowerAscii(a[i]) != ToLowerAscii(b[i])) return false;
    return true;
}

inline std::string ToLower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ToLowerAscii(c);
    return out;
}

inline std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Follows quoted strings through a scan, one character at a time: Inside(c)
// is true for the characters of a string, its quotes included, so scanners
// ignore braces, semicolons and commas written in strings. A string ends at
// its closing quote or at a line feed; a backslash escapes the next character.
class QuoteScanner {
public:
    bool Inside(char c) {
        if (escaped_) {
            escaped_ = false;
            if (c != '\n') return true;
        }
        if (quote_) {
            if (c == '\\')
                escaped_ = true;
            else if (c == quote_ || c == '\n')
                quote_ = 0;
            return true;
        }
        if (c == '"' || c == '\'') {
            quote_ = c;
            return true;
        }
        return false;
    }

private:
    char quote_ = 0;
    bool escaped_ = false;
};

// The first position from `pos` on that holds a character of `stops`, outside
// quoted strings and outside brackets: a character of `opens` opens one, a
// character of `closes` closes it (one with none open is passed over).
// text.size() when there is none.
inline size_t FindOutside(std::string_view text, size_t pos, std::string_view stops,
                          std::string_view opens = {}, std::string_view closes = {}) {
    QuoteScanner strings;
    int depth = 0;
    for (; pos < text.size(); ++pos) {
        char c = text[pos];
        if (strings.Inside(c)) continue;
        if (depth == 0 && stops.find(c) != std::string_view::npos) break;
        if (opens.find(c) != std::string_view::npos)
            ++depth;
        else if (depth > 0 && closes.find(c) != std::string_view::npos)
            --depth;
    }
    return pos;
}

}  // namespace docui::style
