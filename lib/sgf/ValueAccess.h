// Making values from text in place (internal to the library): the reader types
// the text it finds in the input without a copy of its own, and a text that is
// shared (points, single characters) costs nothing at all.
#pragma once

#include <string_view>

#include "sgf/Value.h"

namespace sgf::detail {

// An SGF number (blanks around it and a leading '+' allowed) and an SGF real
// (a decimal comma read as a point); false when the text is not one.
bool parseNumber(std::string_view text, long long& out);
bool parseReal(std::string_view text, double& out);

struct ValueAccess {
    // A value of that type whose raw text is `raw`; the typed reading is the caller's word.
    static Value typed(ValueType type, std::string_view raw);
    // A number, real or double is read from its text when asked for: the caller
    // has checked that it reads.
    static Value number(std::string_view raw);
    static Value real(std::string_view raw);
    static Value doubleValue(std::string_view raw);
    static Value color(Color color, std::string_view raw);
    static Value move(bool pass, Color color, std::string_view raw);
};

}  // namespace sgf::detail
