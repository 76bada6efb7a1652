// Style properties: their ids, names, inheritance, parsed values, and the
// parsing of declarations (shorthands are expanded into their parts here, so
// the cascade sees only longhand properties).
#pragma once

#include "docui/style/StyleTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace docui::style {

enum class PropertyId : std::uint8_t {
    Display,
    Position,
    Top,
    Right,
    Bottom,
    Left,
    Width,
    Height,
    MinWidth,
    MinHeight,
    MaxWidth,
    MaxHeight,
    MarginTop,
    MarginRight,
    MarginBottom,
    MarginLeft,
    PaddingTop,
    PaddingRight,
    PaddingBottom,
    PaddingLeft,
    BorderTopWidth,
    BorderRightWidth,
    BorderBottomWidth,
    BorderLeftWidth,
    BorderTopColor,
    BorderRightColor,
    BorderBottomColor,
    BorderLeftColor,
    BorderTopLeftRadius,
    BorderTopRightRadius,
    BorderBottomRightRadius,
    BorderBottomLeftRadius,
    BackgroundColor,
    Color,
    Opacity,
    Visibility,
    ZIndex,
    FontFamily,
    FontSize,
    FontWeight,
    FontStyle,
    TextAlign,
    LineHeight,
    WhiteSpace,
    OverflowX,
    OverflowY,
    Cursor,
    FlexDirection,
    FlexWrap,
    JustifyContent,
    AlignItems,
    AlignSelf,
    FlexGrow,
    FlexShrink,
    FlexBasis,
    RowGap,
    ColumnGap,
    BoxSizing,
    PointerEvents,
    Count
};

constexpr int kPropertyCount = static_cast<int>(PropertyId::Count);

// The property's name as written in sheets ("border-top-width").
std::string_view PropertyName(PropertyId id);
// Whether an element takes the property from its parent when no rule sets it.
bool IsInherited(PropertyId id);
// The longhand property of that name (shorthands such as "margin" are not ids).
std::optional<PropertyId> FindProperty(std::string_view name);

// One parsed value of a longhand property.
struct PropertyValue {
    enum class Kind : std::uint8_t {
        Length,         // number + unit (Unit::Number for unitless numbers)
        Keyword,        // keyword: the enum value of the property's keyword set
        Colour,         // colour
        Text,           // text: font-family list ("A,B"), cursor name
        CurrentColour,  // the element's own color
        Inherit,
        Initial
    };
    Kind kind = Kind::Keyword;
    Unit unit = Unit::Number;
    int keyword = 0;
    float number = 0.0f;
    Colour colour;
    std::string text;

    static PropertyValue MakeLength(float value, Unit unit) {
        PropertyValue v;
        v.kind = Kind::Length;
        v.number = value;
        v.unit = unit;
        return v;
    }
    static PropertyValue MakeKeyword(int keyword) {
        PropertyValue v;
        v.kind = Kind::Keyword;
        v.keyword = keyword;
        return v;
    }
    static PropertyValue MakeColour(Colour c) {
        PropertyValue v;
        v.kind = Kind::Colour;
        v.colour = c;
        return v;
    }

    friend bool operator==(const PropertyValue&, const PropertyValue&) = default;
};

// Keywords shared by several length properties.
enum LengthKeyword : int { kKeywordAuto = 1, kKeywordNone = 2, kKeywordNormal = 3 };

struct Declaration {
    PropertyId id;
    PropertyValue value;
    bool important = false;
    int line = 0;
};

// The declarations of one rule or one style attribute, in source order.
struct DeclarationBlock {
    std::vector<Declaration> declarations;
    bool empty() const { return declarations.empty(); }
};

// Parses one declaration "name: value [!important]" (name and value already
// split) and appends the longhand declarations to `out`. On an unknown
// property or a value the property does not take, reports a warning naming
// `source` and `line` and appends nothing; returns whether it appended.
bool ParseDeclaration(std::string_view name, std::string_view value, const std::string& source, int line,
                      DeclarationBlock& out);

// Parses declarations separated by ';' (the body of a rule, or a style
// attribute). `first_line` is the line of the text's first character.
DeclarationBlock ParseDeclarationList(std::string_view text, const std::string& source, int first_line = 1);

// A colour as written in a sheet: a name, "transparent", #rgb, #rgba, #rrggbb,
// #rrggbbaa, rgb(r, g, b) or rgba(r, g, b, a) (channels 0-255 or percentages,
// alpha 0-1 or a percentage). Case does not matter.
std::optional<Colour> ParseColour(std::string_view text);

}  // namespace docui::style
