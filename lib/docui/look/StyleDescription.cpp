/*
 * Turns a computed style into readable text, one line for each property worth showing.
 * DescribeStyle compares the element's style with a default-constructed one and adds a line where
 * they differ, while display, colour and font are listed for every element. Margin, padding and
 * border width come from the element's state as used numbers and not from the style's lengths. The
 * small helpers above it format numbers, lengths, colours and keywords, and keep no state between
 * calls.
 */
#include "docui/look/StyleDescription.h"

#include <cmath>
#include <cstdio>

namespace docui::look {

namespace {

// Rounds to two decimals, and %g then drops trailing zeros: 3.14159 gives "3.14" and 10.0 gives
// "10".
String Number(float value) {
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%g", std::round(value * 100.0f) / 100.0f);
    return buffer;
}

String LengthText(const style::Length& length) {
    switch (length.type) {
        case style::Length::Type::Auto:
            return "auto";
        case style::Length::Type::None:
            return "none";
        case style::Length::Type::Percent:
            return Number(length.value) + "%";
        default:
            return Number(length.value) + "px";
    }
}

// An opaque colour takes the short hex form. Otherwise alpha is scaled from 0..255 to 0..1, so
// half-transparent red with alpha 128 reads "rgba(255, 0, 0, 0.5)".
String ColourText(const style::Colour& c) {
    char buffer[48];
    if (c.a == 255)
        std::snprintf(buffer, sizeof(buffer), "#%02x%02x%02x", c.r, c.g, c.b);
    else
        std::snprintf(buffer, sizeof(buffer), "rgba(%d, %d, %d, %s)", c.r, c.g, c.b,
                      Number(static_cast<float>(c.a) / 255.0f).c_str());
    return buffer;
}

// The enum's value is the index into the names, and the array's size is deduced, so a value beyond
// the table gives "?" instead of reading past its end.
template <typename T, size_t N>
String Keyword(T value, const char* const (&names)[N]) {
    auto index = static_cast<size_t>(value);
    return index < N ? names[index] : "?";
}

String Edges(const std::array<float, 4>& e) {
    return Number(e[0]) + " " + Number(e[1]) + " " + Number(e[2]) + " " + Number(e[3]);
}

}  // namespace

void DescribeStyle(const ElementState& state, StringList& lines) {
    // The names in each table stand in the order of their enum's values. An enumerator inserted in
    // the middle needs its name at the same place here, or the later ones are shown under wrong
    // names.
    static const char* const kDisplay[] = {"none", "block", "inline", "inline-block", "flex"};
    static const char* const kPosition[] = {"static", "relative", "absolute", "fixed"};
    static const char* const kOverflow[] = {"visible", "hidden", "auto", "scroll"};
    static const char* const kAlign[] = {"left", "right", "center", "justify"};
    static const char* const kWhiteSpace[] = {"normal", "nowrap", "pre", "pre-wrap"};
    static const char* const kDirection[] = {"row", "row-reverse", "column", "column-reverse"};
    static const char* const kWrap[] = {"nowrap", "wrap", "wrap-reverse"};
    static const char* const kJustify[] = {"flex-start",    "flex-end",     "center",
                                           "space-between", "space-around", "space-evenly"};
    static const char* const kAlignItems[] = {"flex-start", "flex-end", "center", "stretch", "baseline"};
    static const char* const kAlignSelf[] = {"auto",   "flex-start", "flex-end",
                                             "center", "stretch",    "baseline"};
    static const char* const kSides[] = {"top", "right", "bottom", "left"};

    const style::ComputedStyle& s = state.style;
    // A default-constructed style holds the initial values, the same baseline that the cascade
    // uses for "initial".
    const style::ComputedStyle initial;
    auto add = [&](const char* name, const String& value) { lines.push_back(String(name) + ": " + value); };

    add("display", Keyword(s.display, kDisplay));
    if (s.position != initial.position) add("position", Keyword(s.position, kPosition));
    // Inset sides are tested one by one, so a box with just top and left set gets two lines. The
    // index order has to match kSides.
    for (size_t i = 0; i < 4; ++i)
        if (!s.inset[i].IsAuto()) add(kSides[i], LengthText(s.inset[i]));
    if (s.width != initial.width) add("width", LengthText(s.width));
    if (s.height != initial.height) add("height", LengthText(s.height));
    if (s.min_width != initial.min_width) add("min-width", LengthText(s.min_width));
    if (s.min_height != initial.min_height) add("min-height", LengthText(s.min_height));
    if (s.max_width != initial.max_width) add("max-width", LengthText(s.max_width));
    if (s.max_height != initial.max_height) add("max-height", LengthText(s.max_height));
    // Edges are compared with all zeros, since these are resolved numbers: a margin given in
    // percent appears here in its used size.
    if (state.margin != std::array<float, 4>{}) add("margin", Edges(state.margin));
    if (state.padding != std::array<float, 4>{}) add("padding", Edges(state.padding));
    // The colour is listed only along with a width, as a border without one draws nothing.
    if (state.border != std::array<float, 4>{}) {
        add("border-width", Edges(state.border));
        add("border-color", ColourText(s.border_color[0]));
    }
    if (s.border_radius != initial.border_radius) add("border-radius", LengthText(s.border_radius[0]));
    // Tested by alpha and not against the initial colour, so a fully transparent background is
    // left out whatever its red, green and blue are.
    if (s.background_color.a != 0) add("background-color", ColourText(s.background_color));
    add("color", ColourText(s.color));
    if (s.opacity != 1.0f) add("opacity", Number(s.opacity));
    if (s.visibility != initial.visibility) add("visibility", "hidden");
    // The auto flag decides, not the number: an explicit z-index of 0 is listed.
    if (!s.z_index_auto) add("z-index", std::to_string(s.z_index));
    add("font", (s.font_family.empty() ? String("default") : s.font_family) + " " + Number(s.font_size) +
                    "px " + std::to_string(s.font_weight) +
                    (s.font_style == style::FontStyle::Italic ? " italic" : ""));
    if (s.text_align != initial.text_align) add("text-align", Keyword(s.text_align, kAlign));
    // A factor is printed bare and the rest as pixels. The cascade has already turned a percentage
    // into pixels, so 150% at a font size of 20 shows as "30px".
    if (s.line_height != initial.line_height)
        add("line-height", s.line_height.type == style::LineHeight::Type::Factor
                               ? Number(s.line_height.value)
                               : Number(s.line_height.value) + "px");
    if (s.white_space != initial.white_space) add("white-space", Keyword(s.white_space, kWhiteSpace));
    if (s.overflow_x != initial.overflow_x) add("overflow-x", Keyword(s.overflow_x, kOverflow));
    if (s.overflow_y != initial.overflow_y) add("overflow-y", Keyword(s.overflow_y, kOverflow));
    if (!s.cursor.empty()) add("cursor", s.cursor);
    // These act on a flex container's children, so they are skipped for other boxes. The direction
    // and both alignments are listed even at their initial values.
    if (s.display == style::Display::Flex) {
        add("flex-direction", Keyword(s.flex_direction, kDirection));
        if (s.flex_wrap != initial.flex_wrap) add("flex-wrap", Keyword(s.flex_wrap, kWrap));
        add("justify-content", Keyword(s.justify_content, kJustify));
        add("align-items", Keyword(s.align_items, kAlignItems));
    }
    // Alignment and flex factors belong to the item, whose own display may be anything, so they
    // stand outside the container's block.
    if (s.align_self != initial.align_self) add("align-self", Keyword(s.align_self, kAlignSelf));
    if (s.flex_grow != initial.flex_grow || s.flex_shrink != initial.flex_shrink ||
        s.flex_basis != initial.flex_basis)
        add("flex", Number(s.flex_grow) + " " + Number(s.flex_shrink) + " " + LengthText(s.flex_basis));
    // One differing gap prints both, row first, because the shorthand needs the pair.
    if (s.row_gap != initial.row_gap || s.column_gap != initial.column_gap)
        add("gap", LengthText(s.row_gap) + " " + LengthText(s.column_gap));
    if (s.box_sizing != initial.box_sizing) add("box-sizing", "border-box");
    if (s.pointer_events != initial.pointer_events) add("pointer-events", "none");
}

}  // namespace docui::look
