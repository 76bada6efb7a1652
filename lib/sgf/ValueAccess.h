// Making values from text in place (internal to the library): the reader types
// the text it finds in the input without a copy of its own, and a text that is
// shared (points, single characters) costs nothing at all.
#pragma once

#include <string_view>

#include "sgf/Value.h"

namespace sgf::detail {

struct ValueAccess {
    // A value of that type whose raw text is `raw`; the typed reading is the caller's word.
    static Value typed(ValueType type, std::string_view raw);
    static Value number(long long number, std::string_view raw);
    static Value real(double real, std::string_view raw);
    static Value color(Color color, std::string_view raw);
    static Value doubleValue(Double value, std::string_view raw);
    static Value move(bool pass, Color color, std::string_view raw);
};

}  // namespace sgf::detail
