// Value types shared by the style sheets, the computed style, layout and text.
#pragma once

#include <cstdint>

namespace docui::style {

// A colour with straight (not premultiplied) alpha, 8 bits per channel, as
// written in style sheets. Drawing converts it with Premultiplied().
struct Colour {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;

    constexpr Colour() = default;
    constexpr Colour(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha = 255)
        : r(red), g(green), b(blue), a(alpha) {}

    // The colour with its channels multiplied by alpha (and by `opacity`, 0..1),
    // the form the render interface blends.
    Colour Premultiplied(float opacity = 1.0f) const;

    friend constexpr bool operator==(const Colour&, const Colour&) = default;
};

// Units of a length as written in a sheet.
enum class Unit : std::uint8_t { Number, Px, Dp, Percent, Em, Rem, Vw, Vh };

// A resolved length of the computed style: pixels, or a percentage that layout
// resolves against the containing block, or the keywords auto / none.
struct Length {
    enum class Type : std::uint8_t { Px, Percent, Auto, None };
    Type type = Type::Px;
    float value = 0.0f;

    static constexpr Length Px(float v) { return {Type::Px, v}; }
    static constexpr Length Percent(float v) { return {Type::Percent, v}; }
    static constexpr Length Auto() { return {Type::Auto, 0.0f}; }
    static constexpr Length None() { return {Type::None, 0.0f}; }

    bool IsAuto() const { return type == Type::Auto; }
    bool IsNone() const { return type == Type::None; }
    bool IsPercent() const { return type == Type::Percent; }
    // Pixels, with percentages taken of `base`; auto and none give `fallback`.
    float Resolve(float base, float fallback = 0.0f) const {
        switch (type) {
            case Type::Px:
                return value;
            case Type::Percent:
                return value * base / 100.0f;
            default:
                return fallback;
        }
    }

    friend constexpr bool operator==(const Length&, const Length&) = default;
};

enum class Display : std::uint8_t { None, Block, Inline, InlineBlock, Flex };
enum class Position : std::uint8_t { Static, Relative, Absolute, Fixed };
enum class Visibility : std::uint8_t { Visible, Hidden };
enum class FontStyle : std::uint8_t { Normal, Italic };
enum class TextAlign : std::uint8_t { Left, Right, Center, Justify };
enum class WhiteSpace : std::uint8_t { Normal, Nowrap, Pre, PreWrap };
enum class Overflow : std::uint8_t { Visible, Hidden, Auto, Scroll };
enum class FlexDirection : std::uint8_t { Row, RowReverse, Column, ColumnReverse };
enum class FlexWrap : std::uint8_t { Nowrap, Wrap, WrapReverse };
enum class JustifyContent : std::uint8_t {
    FlexStart,
    FlexEnd,
    Center,
    SpaceBetween,
    SpaceAround,
    SpaceEvenly
};
enum class AlignItems : std::uint8_t { FlexStart, FlexEnd, Center, Stretch, Baseline };
enum class AlignSelf : std::uint8_t { Auto, FlexStart, FlexEnd, Center, Stretch, Baseline };
enum class BoxSizing : std::uint8_t { ContentBox, BorderBox };
enum class PointerEvents : std::uint8_t { Auto, None };

// Index of the four sides in the edge arrays of the computed style.
enum Edge : int { kTop = 0, kRight = 1, kBottom = 2, kLeft = 3 };
// Index of the four corners in the radius array.
enum Corner : int { kTopLeft = 0, kTopRight = 1, kBottomRight = 2, kBottomLeft = 3 };

}  // namespace docui::style
