/*
 * Converts the stored value to the type a caller asks for. Variant::Get calls the GetInto overload
 * for its type and falls back to the default when that returns false; a failed read leaves `out`
 * untouched. Numeric reads mostly go through GetNumber, while the narrower integer overloads go
 * through the long long one. The switches depend on GetType being the index of the held
 * alternative, so the Type enumerators and the Storage alternatives must keep the same order.
 */
#include "docui/Variant.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace docui {

namespace {

// Reads the longest leading number of `text` (after leading blanks), as
// scanf would; false when the text does not start with a number.
bool ParseLeadingNumber(const std::string& text, double& out) {
    const char* begin = text.c_str();
    char* end = nullptr;
    double value = std::strtod(begin, &end);
    if (end == begin) return false;
    out = value;
    return true;
}

// Stops at the first character that is not a digit, so "12px" reads as 12. Text beyond the range
// of long long comes back as the nearest limit, as strtoll defines it.
bool ParseLeadingInteger(const std::string& text, long long& out) {
    const char* begin = text.c_str();
    char* end = nullptr;
    long long value = std::strtoll(begin, &end, 10);
    if (end == begin) return false;
    out = value;
    return true;
}

// Without a precision, to_chars writes the shortest text that reads back as the same double,
// whatever the locale. It adds no terminator, so the string's end comes from result.ptr; 64 bytes
// are ample for that form.
std::string FormatFloat(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, result.ptr);
}

}  // namespace

// The common path for numeric reads. Empty values, vectors and pointers have no number and fail.
bool Variant::GetNumber(double& out) const {
    switch (GetType()) {
        case BOOL:
            out = std::get<bool>(value_) ? 1.0 : 0.0;
            return true;
        case INT:
            out = std::get<int>(value_);
            return true;
        case INT64:
            out = static_cast<double>(std::get<std::int64_t>(value_));
            return true;
        case FLOAT:
            out = std::get<float>(value_);
            return true;
        case DOUBLE:
            out = std::get<double>(value_);
            return true;
        case STRING:
            return ParseLeadingNumber(std::get<std::string>(value_), out);
        default:
            return false;
    }
}

// Text counts as a boolean if it is exactly "true" or "false", or starts with a number: "0" is
// false, "2" is true, and "yes" or an empty text fails.
bool Variant::GetInto(bool& out) const {
    switch (GetType()) {
        case BOOL:
            out = std::get<bool>(value_);
            return true;
        case STRING: {
            const std::string& s = std::get<std::string>(value_);
            // The comma operator assigns `out` first and then returns true for success, so the
            // result does not depend on the value assigned.
            if (s == "true") return out = true, true;
            if (s == "false") return out = false, true;
            double number = 0;
            if (!ParseLeadingNumber(s, number)) return false;
            out = number != 0;
            return true;
        }
        default: {
            double number = 0;
            if (!GetNumber(number)) return false;
            out = number != 0;
            return true;
        }
    }
}

// Integers are read directly because a double holds them exactly only up to 2^53. Text uses the
// integer parser, so "3.7" gives 3 and "1e3" gives 1, although the same text read as a double
// gives 1000.
bool Variant::GetInto(long long& out) const {
    switch (GetType()) {
        case INT:
            out = std::get<int>(value_);
            return true;
        case INT64:
            out = std::get<std::int64_t>(value_);
            return true;
        case STRING:
            return ParseLeadingInteger(std::get<std::string>(value_), out);
        default: {
            double number = 0;
            if (!GetNumber(number) || !std::isfinite(number)) return false;
            // Casting a double outside the target's range is undefined. The bounds lie just inside
            // 2^63, about 9.223e18; what passes is cut towards zero, so -2.7 becomes -2.
            if (number >= 9.2e18 || number <= -9.2e18) return false;
            out = static_cast<long long>(number);
            return true;
        }
    }
}

bool Variant::GetInto(int& out) const {
    long long wide = 0;
    if (!GetInto(wide)) return false;
    // A value that does not fit is refused instead of wrapped: 3000000000 held as INT64 makes
    // Get<int> return the caller's default, while the unsigned overload below accepts it.
    if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max()) return false;
    out = static_cast<int>(wide);
    return true;
}

bool Variant::GetInto(unsigned int& out) const {
    long long wide = 0;
    if (!GetInto(wide) || wide < 0 || wide > static_cast<long long>(std::numeric_limits<unsigned int>::max()))
        return false;
    out = static_cast<unsigned int>(wide);
    return true;
}

bool Variant::GetInto(long& out) const {
    long long wide = 0;
    if (!GetInto(wide)) return false;
    out = static_cast<long>(wide);
    return true;
}

bool Variant::GetInto(unsigned long& out) const {
    unsigned long long wide = 0;
    if (!GetInto(wide)) return false;
    out = static_cast<unsigned long>(wide);
    return true;
}

// Text is parsed here and not through long long, so that values above the signed maximum, up to
// 18446744073709551615, can be read.
bool Variant::GetInto(unsigned long long& out) const {
    if (GetType() == STRING) {
        const std::string& s = std::get<std::string>(value_);
        const char* begin = s.c_str();
        while (*begin == ' ' || *begin == '\t') ++begin;
        // strtoull accepts a minus sign and negates in the unsigned type, so "-1" would otherwise
        // read as the largest value.
        if (*begin == '-') return false;
        char* end = nullptr;
        unsigned long long value = std::strtoull(begin, &end, 10);
        if (end == begin) return false;
        out = value;
        return true;
    }
    long long wide = 0;
    if (!GetInto(wide) || wide < 0) return false;
    out = static_cast<unsigned long long>(wide);
    return true;
}

bool Variant::GetInto(float& out) const {
    double number = 0;
    if (!GetNumber(number)) return false;
    out = static_cast<float>(number);
    return true;
}

bool Variant::GetInto(double& out) const {
    return GetNumber(out);
}

// Booleans become "1" and "0", which the boolean overload reads back as numbers. An empty variant
// fails instead of giving an empty text, so Get returns its default; a pointer has no text form
// either.
bool Variant::GetInto(std::string& out) const {
    switch (GetType()) {
        case NONE:
            return false;
        case BOOL:
            out = std::get<bool>(value_) ? "1" : "0";
            return true;
        case INT:
            out = std::to_string(std::get<int>(value_));
            return true;
        case INT64:
            out = std::to_string(std::get<std::int64_t>(value_));
            return true;
        case FLOAT:
            out = FormatFloat(std::get<float>(value_));
            return true;
        case DOUBLE:
            out = FormatFloat(std::get<double>(value_));
            return true;
        case STRING:
            out = std::get<std::string>(value_);
            return true;
        case VECTOR2I: {
            const auto& v = std::get<Vector2i>(value_);
            out = std::to_string(v.x) + ", " + std::to_string(v.y);
            return true;
        }
        case VECTOR2F: {
            const auto& v = std::get<Vector2f>(value_);
            out = FormatFloat(v.x) + ", " + FormatFloat(v.y);
            return true;
        }
        case VOIDPTR:
            return false;
    }
    return false;
}

// The two vector types convert into each other, but text is not parsed: the "3, 4" that a vector
// writes as a string cannot be read back as one. Fractions are cut towards zero, so (1.9, -1.9)
// becomes (1, -1).
bool Variant::GetInto(Vector2i& out) const {
    if (GetType() == VECTOR2I) return out = std::get<Vector2i>(value_), true;
    if (GetType() == VECTOR2F) {
        const auto& v = std::get<Vector2f>(value_);
        out = {static_cast<int>(v.x), static_cast<int>(v.y)};
        return true;
    }
    return false;
}

bool Variant::GetInto(Vector2f& out) const {
    if (GetType() == VECTOR2F) return out = std::get<Vector2f>(value_), true;
    if (GetType() == VECTOR2I) {
        const auto& v = std::get<Vector2i>(value_);
        out = {static_cast<float>(v.x), static_cast<float>(v.y)};
        return true;
    }
    return false;
}

// Pointers convert to and from nothing else, so no number or text can turn into an address.
bool Variant::GetInto(void*& out) const {
    if (GetType() != VOIDPTR) return false;
    out = std::get<void*>(value_);
    return true;
}

}  // namespace docui
