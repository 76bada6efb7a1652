// One SGF mark of a node (triangle, square, circle, cross or text label), as
// the game record reads it for the position shown.
#pragma once

#include <cstdint>
#include <string>

#include "game/Types.h"

namespace kivra {

enum class MarkupKind : int32_t {
    label = 0,     // LB
    triangle = 1,  // TR
    square = 2,    // SQ
    circle = 3,    // CR
    cross = 4,     // MA
};

struct Markup {
    Vertex vertex;
    MarkupKind kind = MarkupKind::label;
    std::string text;  // the label's text for LB; empty for the other kinds

    friend bool operator==(const Markup& a, const Markup& b) {
        return a.vertex == b.vertex && a.kind == b.kind && a.text == b.text;
    }
};

}  // namespace kivra
