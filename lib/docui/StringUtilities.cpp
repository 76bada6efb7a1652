/*
 * Formats printf-style text and does the small string work of splitting, trimming, joining and
 * escaping. Both variadic formatters start a va_list and hand it to FormatStringV, which does the
 * measuring and writing. The list splitter cleans each item with StripWhitespace, which relies on
 * IsWhitespace and so ignores the locale.
 */
#include "docui/StringUtilities.h"

#include <cctype>
#include <cstdio>

namespace docui {

// Tries a 512-byte stack buffer first: 511 characters still fit beside the terminator, 512 take
// the second pass. The first pass runs on a copy because vsnprintf uses up its va_list and the
// second pass needs `arguments` intact.
int FormatStringV(String& out, const char* format, va_list arguments) {
    out.clear();
    if (!format) return -1;
    char small[512];
    va_list copy;
    va_copy(copy, arguments);
    int length = std::vsnprintf(small, sizeof(small), format, copy);
    va_end(copy);
    if (length < 0) return -1;
    if (static_cast<size_t>(length) < sizeof(small)) {
        out.assign(small, static_cast<size_t>(length));
        return length;
    }
    // One byte more than the text, since vsnprintf also writes a terminator; the second resize
    // drops it again.
    out.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(out.data(), out.size(), format, arguments);
    out.resize(static_cast<size_t>(length));
    return length;
}

int FormatString(String& out, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int length = FormatStringV(out, format, arguments);
    va_end(arguments);
    return length;
}

String CreateString(const char* format, ...) {
    String out;
    va_list arguments;
    va_start(arguments, format);
    FormatStringV(out, format, arguments);
    va_end(arguments);
    return out;
}

namespace StringUtilities {

bool IsWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

String StripWhitespace(const String& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsWhitespace(text[begin])) ++begin;
    while (end > begin && IsWhitespace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// Adds to `out` without clearing it. "a, b,,c," yields "a", "b", "" and "c"; an empty text yields
// nothing.
void ExpandString(StringList& out, const String& text, char delimiter) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(delimiter, start);
        bool last = end == String::npos;
        String item = StripWhitespace(text.substr(start, last ? String::npos : end - start));
        if (!last || !item.empty()) out.push_back(std::move(item));
        if (last) break;
        start = end + 1;
    }
}

void JoinString(String& out, const StringList& items, char delimiter) {
    out.clear();
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += delimiter;
        out += items[i];
    }
}

String ToLower(const String& text) {
    String out = text;
    // The cast to unsigned char matters: std::tolower is undefined for negative values other than
    // EOF.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool StartsWith(const String& text, const String& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Works in a single pass, so the ampersands it writes are not escaped again. Text that is already
// encoded is encoded once more: "&lt;" becomes "&amp;lt;".
String EncodeRml(const String& text) {
    String out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace StringUtilities

}  // namespace docui
