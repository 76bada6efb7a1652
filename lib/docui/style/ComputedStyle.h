// The computed style of one element: every property with its value resolved
// as far as the element alone allows. Lengths are pixels (em, rem, dp, vw and
// vh already converted); percentages stay percentages for layout to resolve
// against the containing block; auto and none stay keywords.
#pragma once

#include "docui/style/Properties.h"
#include "docui/style/StyleNode.h"
#include "docui/style/StyleSheet.h"
#include "docui/style/StyleTypes.h"

#include <array>
#include <cstdint>
#include <string>

namespace docui::style {

// What lengths are resolved against.
struct ResolveContext {
    float root_font_size = 16.0f;  // the root element's font size (rem)
    float viewport_width = 0.0f;   // the context's dimensions (vw, vh)
    float viewport_height = 0.0f;
    float density_ratio = 1.0f;  // pixels per dp
};

// line-height: "normal" (the font's own line spacing), a factor of the font
// size (inherited as the factor), or pixels.
struct LineHeight {
    enum class Type : std::uint8_t { Normal, Factor, Px };
    Type type = Type::Normal;
    float value = 0.0f;

    // Pixels for a font of `font_size` whose own line spacing is `normal_px`.
    float Resolve(float font_size, float normal_px) const {
        switch (type) {
            case Type::Factor:
                return value * font_size;
            case Type::Px:
                return value;
            default:
                return normal_px;
        }
    }
    friend bool operator==(const LineHeight&, const LineHeight&) = default;
};

constexpr float kDefaultFontSize = 16.0f;

struct ComputedStyle {
    Display display = Display::Inline;
    Position position = Position::Static;
    std::array<Length, 4> inset{Length::Auto(), Length::Auto(), Length::Auto(),
                                Length::Auto()};  // top right bottom left
    Length width = Length::Auto();
    Length height = Length::Auto();
    Length min_width = Length::Auto();  // auto acts as 0
    Length min_height = Length::Auto();
    Length max_width = Length::None();
    Length max_height = Length::None();
    std::array<Length, 4> margin{};         // by Edge
    std::array<Length, 4> padding{};        // by Edge; never auto
    std::array<float, 4> border_width{};    // pixels, by Edge
    std::array<Colour, 4> border_color{};   // by Edge; the element's color unless set
    std::array<Length, 4> border_radius{};  // by Corner
    Colour background_color{0, 0, 0, 0};
    Colour color{0, 0, 0, 255};
    float opacity = 1.0f;
    Visibility visibility = Visibility::Visible;
    bool z_index_auto = true;
    int z_index = 0;
    std::string font_family;  // comma-separated family names, empty for the default face
    float font_size = kDefaultFontSize;
    int font_weight = 400;
    FontStyle font_style = FontStyle::Normal;
    TextAlign text_align = TextAlign::Left;
    LineHeight line_height;
    WhiteSpace white_space = WhiteSpace::Normal;
    Overflow overflow_x = Overflow::Visible;
    Overflow overflow_y = Overflow::Visible;
    std::string cursor;  // empty: the default cursor
    FlexDirection flex_direction = FlexDirection::Row;
    FlexWrap flex_wrap = FlexWrap::Nowrap;
    JustifyContent justify_content = JustifyContent::FlexStart;
    AlignItems align_items = AlignItems::Stretch;
    AlignSelf align_self = AlignSelf::Auto;
    float flex_grow = 0.0f;
    float flex_shrink = 1.0f;
    Length flex_basis = Length::Auto();
    Length row_gap{};
    Length column_gap{};
    BoxSizing box_sizing = BoxSizing::ContentBox;
    PointerEvents pointer_events = PointerEvents::Auto;

    bool IsDisplayed() const { return display != Display::None; }
    bool IsPositioned() const { return position != Position::Static; }
    // Whether the element makes its own stacking layer (positioned with a
    // z-index, or translucent).
    bool MakesStackingContext() const { return (IsPositioned() && !z_index_auto) || opacity < 1.0f; }
    bool ClipsContent() const { return overflow_x != Overflow::Visible || overflow_y != Overflow::Visible; }

    friend bool operator==(const ComputedStyle&, const ComputedStyle&) = default;
};

// Which kind of work a style change causes.
enum StyleChange : unsigned {
    kStyleUnchanged = 0,
    kStyleLayout = 1,  // boxes must be laid out again
    kStylePaint = 2,   // geometry must be rebuilt (colours, radius, visibility, stacking)
    kStyleFont = 4,    // the font face or size changed (text must be measured again)
    kStyleOther = 8,   // nothing visible (the cursor, pointer events)
};
unsigned CompareStyles(const ComputedStyle& before, const ComputedStyle& after);

// The computed style of `node`: the rules of `sheet` that match it and its
// `inline_style` (either may be empty/null) cascaded by importance, origin,
// specificity and order, over the values inherited from `parent` (null for
// the root, which inherits the initial values).
ComputedStyle ComputeStyle(const StyleNode& node, const StyleSheet& sheet,
                           const DeclarationBlock* inline_style, const ComputedStyle* parent,
                           const ResolveContext& context);

// The cascade without selector matching: `blocks` already hold the matched
// declarations, each with its precedence (larger wins; see ComputeStyle).
struct MatchedBlock {
    const DeclarationBlock* block;
    std::uint64_t precedence;  // specificity << 32 | order, for inline styles above every rule
};
ComputedStyle CascadeBlocks(const std::vector<MatchedBlock>& blocks, const ComputedStyle* parent,
                            const ResolveContext& context);

}  // namespace docui::style
