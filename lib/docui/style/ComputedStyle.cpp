#include "docui/style/ComputedStyle.h"

#include <algorithm>
#include <cmath>

namespace docui::style {

namespace {

constexpr std::uint64_t kImportantBit = 1ull << 63;
constexpr std::uint64_t kInlineBit = 1ull << 62;

const ComputedStyle& initialStyle() {
    static const ComputedStyle initial;
    return initial;
}

int offset(PropertyId id, PropertyId first) {
    return static_cast<int>(id) - static_cast<int>(first);
}

// Which of four sides (or corners) `id` names among the four properties from
// `first` on; -1 when it is none of them.
int sideIndex(PropertyId id, PropertyId first) {
    int i = offset(id, first);
    return i >= 0 && i < 4 ? i : -1;
}

// The per-side (per-corner) lengths, each with its first property.
struct LengthSides {
    PropertyId first;
    std::array<Length, 4> ComputedStyle::*values;
};
constexpr LengthSides kLengthSides[] = {{PropertyId::Top, &ComputedStyle::inset},
                                        {PropertyId::MarginTop, &ComputedStyle::margin},
                                        {PropertyId::PaddingTop, &ComputedStyle::padding},
                                        {PropertyId::BorderTopLeftRadius, &ComputedStyle::border_radius}};

// Copies one property's computed value from `src` (for inherit and initial).
void copyProperty(ComputedStyle& dst, const ComputedStyle& src, PropertyId id) {
    using P = PropertyId;
    for (const auto& group : kLengthSides) {
        if (int i = sideIndex(id, group.first); i >= 0) {
            (dst.*group.values)[i] = (src.*group.values)[i];
            return;
        }
    }
    if (int i = sideIndex(id, P::BorderTopWidth); i >= 0) {
        dst.border_width[i] = src.border_width[i];
        return;
    }
    if (int i = sideIndex(id, P::BorderTopColor); i >= 0) {
        dst.border_color[i] = src.border_color[i];
        return;
    }
    switch (id) {
        case P::Display:
            dst.display = src.display;
            break;
        case P::Position:
            dst.position = src.position;
            break;
        case P::Width:
            dst.width = src.width;
            break;
        case P::Height:
            dst.height = src.height;
            break;
        case P::MinWidth:
            dst.min_width = src.min_width;
            break;
        case P::MinHeight:
            dst.min_height = src.min_height;
            break;
        case P::MaxWidth:
            dst.max_width = src.max_width;
            break;
        case P::MaxHeight:
            dst.max_height = src.max_height;
            break;
        case P::BackgroundColor:
            dst.background_color = src.background_color;
            break;
        case P::Color:
            dst.color = src.color;
            break;
        case P::Opacity:
            dst.opacity = src.opacity;
            break;
        case P::Visibility:
            dst.visibility = src.visibility;
            break;
        case P::ZIndex:
            dst.z_index_auto = src.z_index_auto;
            dst.z_index = src.z_index;
            break;
        case P::FontFamily:
            dst.font_family = src.font_family;
            break;
        case P::FontSize:
            dst.font_size = src.font_size;
            break;
        case P::FontWeight:
            dst.font_weight = src.font_weight;
            break;
        case P::FontStyle:
            dst.font_style = src.font_style;
            break;
        case P::TextAlign:
            dst.text_align = src.text_align;
            break;
        case P::LineHeight:
            dst.line_height = src.line_height;
            break;
        case P::WhiteSpace:
            dst.white_space = src.white_space;
            break;
        case P::OverflowX:
            dst.overflow_x = src.overflow_x;
            break;
        case P::OverflowY:
            dst.overflow_y = src.overflow_y;
            break;
        case P::Cursor:
            dst.cursor = src.cursor;
            break;
        case P::FlexDirection:
            dst.flex_direction = src.flex_direction;
            break;
        case P::FlexWrap:
            dst.flex_wrap = src.flex_wrap;
            break;
        case P::JustifyContent:
            dst.justify_content = src.justify_content;
            break;
        case P::AlignItems:
            dst.align_items = src.align_items;
            break;
        case P::AlignSelf:
            dst.align_self = src.align_self;
            break;
        case P::FlexGrow:
            dst.flex_grow = src.flex_grow;
            break;
        case P::FlexShrink:
            dst.flex_shrink = src.flex_shrink;
            break;
        case P::FlexBasis:
            dst.flex_basis = src.flex_basis;
            break;
        case P::RowGap:
            dst.row_gap = src.row_gap;
            break;
        case P::ColumnGap:
            dst.column_gap = src.column_gap;
            break;
        case P::BoxSizing:
            dst.box_sizing = src.box_sizing;
            break;
        case P::PointerEvents:
            dst.pointer_events = src.pointer_events;
            break;
        default:
            break;
    }
}

class Resolver {
public:
    Resolver(const ComputedStyle* parent, const ResolveContext& context)
        : parent_(parent ? *parent : initialStyle()), is_root_(parent == nullptr), context_(context) {}

    void run(ComputedStyle& s, const std::array<const Declaration*, kPropertyCount>& winners) {
        if (!is_root_) inherit(s);
        // The font size first (every em depends on it), then the colour
        // (currentColor depends on it), then the rest.
        if (const Declaration* d = winners[static_cast<int>(PropertyId::FontSize)]) apply(s, *d);
        em_ = s.font_size;
        rem_ = is_root_ ? s.font_size : context_.root_font_size;
        if (const Declaration* d = winners[static_cast<int>(PropertyId::Color)]) apply(s, *d);
        for (int i = 0; i < kPropertyCount; ++i) {
            auto id = static_cast<PropertyId>(i);
            if (id == PropertyId::FontSize || id == PropertyId::Color || !winners[i]) continue;
            apply(s, *winners[i]);
        }
        for (int side = 0; side < 4; ++side)
            if (border_current_[side]) s.border_color[side] = s.color;
    }

private:
    void inherit(ComputedStyle& s) {
        for (int i = 0; i < kPropertyCount; ++i) {
            auto id = static_cast<PropertyId>(i);
            if (IsInherited(id)) copyProperty(s, parent_, id);
        }
    }

    float pixels(float value, Unit unit, float em, float rem) const {
        switch (unit) {
            case Unit::Dp:
                return value * context_.density_ratio;
            case Unit::Em:
                return value * em;
            case Unit::Rem:
                return value * rem;
            case Unit::Vw:
                return value * context_.viewport_width / 100.0f;
            case Unit::Vh:
                return value * context_.viewport_height / 100.0f;
            default:
                return value;
        }
    }

    Length length(const PropertyValue& v) const {
        if (v.kind == PropertyValue::Kind::Keyword)
            return v.keyword == kKeywordNone ? Length::None() : Length::Auto();
        if (v.unit == Unit::Percent) return Length::Percent(v.number);
        return Length::Px(pixels(v.number, v.unit, em_, rem_));
    }

    void apply(ComputedStyle& s, const Declaration& d) {
        using P = PropertyId;
        using K = PropertyValue::Kind;
        const PropertyValue& v = d.value;
        PropertyId id = d.id;
        const int border_colour = sideIndex(id, P::BorderTopColor);
        if (v.kind == K::Inherit || v.kind == K::Initial) {
            copyProperty(s, v.kind == K::Inherit ? parent_ : initialStyle(), id);
            if (border_colour >= 0) border_current_[border_colour] = v.kind == K::Initial;
            return;
        }
        if (border_colour >= 0) {
            border_current_[border_colour] = v.kind == K::CurrentColour;
            if (v.kind == K::Colour) s.border_color[border_colour] = v.colour;
            return;
        }
        for (const auto& group : kLengthSides) {
            if (int i = sideIndex(id, group.first); i >= 0) {
                (s.*group.values)[i] = length(v);
                return;
            }
        }
        if (int i = sideIndex(id, P::BorderTopWidth); i >= 0) {
            s.border_width[i] = length(v).value;
            return;
        }
        switch (id) {
            case P::Display:
                s.display = static_cast<Display>(v.keyword);
                break;
            case P::Position:
                s.position = static_cast<Position>(v.keyword);
                break;
            case P::Width:
                s.width = length(v);
                break;
            case P::Height:
                s.height = length(v);
                break;
            case P::MinWidth:
                s.min_width = length(v);
                break;
            case P::MinHeight:
                s.min_height = length(v);
                break;
            case P::MaxWidth:
                s.max_width = length(v);
                break;
            case P::MaxHeight:
                s.max_height = length(v);
                break;
            case P::BackgroundColor:
                s.background_color = v.kind == K::CurrentColour ? s.color : v.colour;
                break;
            case P::Color:
                s.color = v.kind == K::CurrentColour ? parent_.color : v.colour;
                break;
            case P::Opacity:
                s.opacity = v.number;
                break;
            case P::Visibility:
                s.visibility = static_cast<Visibility>(v.keyword);
                break;
            case P::ZIndex:
                s.z_index_auto = v.kind == K::Keyword;
                s.z_index = s.z_index_auto ? 0 : static_cast<int>(v.number);
                break;
            case P::FontFamily:
                s.font_family = v.text;
                break;
            case P::FontSize: {
                // em and % of the parent's size; rem of the root's (the
                // root's own font size counts from the initial size).
                float parent_size = parent_.font_size;
                float rem = is_root_ ? kDefaultFontSize : context_.root_font_size;
                s.font_size = v.unit == Unit::Percent ? v.number * parent_size / 100.0f
                                                      : pixels(v.number, v.unit, parent_size, rem);
                break;
            }
            case P::FontWeight:
                s.font_weight = static_cast<int>(std::lround(v.number));
                break;
            case P::FontStyle:
                s.font_style = static_cast<FontStyle>(v.keyword);
                break;
            case P::TextAlign:
                s.text_align = static_cast<TextAlign>(v.keyword);
                break;
            case P::LineHeight:
                if (v.kind == K::Keyword) {
                    s.line_height = LineHeight{};
                } else if (v.unit == Unit::Number) {
                    s.line_height = LineHeight{LineHeight::Type::Factor, v.number};
                } else if (v.unit == Unit::Percent) {
                    s.line_height = LineHeight{LineHeight::Type::Px, v.number * s.font_size / 100.0f};
                } else {
                    s.line_height = LineHeight{LineHeight::Type::Px, pixels(v.number, v.unit, em_, rem_)};
                }
                break;
            case P::WhiteSpace:
                s.white_space = static_cast<WhiteSpace>(v.keyword);
                break;
            case P::OverflowX:
                s.overflow_x = static_cast<Overflow>(v.keyword);
                break;
            case P::OverflowY:
                s.overflow_y = static_cast<Overflow>(v.keyword);
                break;
            case P::Cursor:
                s.cursor = v.text;
                break;
            case P::FlexDirection:
                s.flex_direction = static_cast<FlexDirection>(v.keyword);
                break;
            case P::FlexWrap:
                s.flex_wrap = static_cast<FlexWrap>(v.keyword);
                break;
            case P::JustifyContent:
                s.justify_content = static_cast<JustifyContent>(v.keyword);
                break;
            case P::AlignItems:
                s.align_items = static_cast<AlignItems>(v.keyword);
                break;
            case P::AlignSelf:
                s.align_self = static_cast<AlignSelf>(v.keyword);
                break;
            case P::FlexGrow:
                s.flex_grow = v.number;
                break;
            case P::FlexShrink:
                s.flex_shrink = v.number;
                break;
            case P::FlexBasis:
                s.flex_basis = length(v);
                break;
            case P::RowGap:
                s.row_gap = length(v);
                break;
            case P::ColumnGap:
                s.column_gap = length(v);
                break;
            case P::BoxSizing:
                s.box_sizing = static_cast<BoxSizing>(v.keyword);
                break;
            case P::PointerEvents:
                s.pointer_events = static_cast<PointerEvents>(v.keyword);
                break;
            default:
                break;
        }
    }

    const ComputedStyle& parent_;
    bool is_root_;
    const ResolveContext& context_;
    float em_ = kDefaultFontSize;
    float rem_ = kDefaultFontSize;
    std::array<bool, 4> border_current_{true, true, true, true};
};

}  // namespace

ComputedStyle CascadeBlocks(const std::vector<MatchedBlock>& blocks, const ComputedStyle* parent,
                            const ResolveContext& context) {
    std::array<const Declaration*, kPropertyCount> winners{};
    std::array<std::uint64_t, kPropertyCount> precedence{};
    for (const auto& matched : blocks) {
        for (const auto& d : matched.block->declarations) {
            std::uint64_t p = matched.precedence | (d.important ? kImportantBit : 0);
            int i = static_cast<int>(d.id);
            // Later declarations of equal precedence win: blocks come in
            // source order and declarations in their block's order.
            if (!winners[i] || p >= precedence[i]) {
                winners[i] = &d;
                precedence[i] = p;
            }
        }
    }
    ComputedStyle style;
    Resolver(parent, context).run(style, winners);
    return style;
}

ComputedStyle ComputeStyle(const StyleNode& node, const StyleSheet& sheet,
                           const DeclarationBlock* inline_style, const ComputedStyle* parent,
                           const ResolveContext& context) {
    std::vector<MatchedBlock> blocks;
    for (const auto& rule : sheet.GetRules()) {
        if (rule.selector.Matches(node))
            blocks.push_back(
                {rule.declarations.get(), (std::uint64_t(rule.selector.specificity) << 32) | rule.order});
    }
    if (inline_style && !inline_style->empty()) blocks.push_back({inline_style, kInlineBit});
    return CascadeBlocks(blocks, parent, context);
}

unsigned CompareStyles(const ComputedStyle& a, const ComputedStyle& b) {
    unsigned change = kStyleUnchanged;
    if (a.font_family != b.font_family || a.font_size != b.font_size || a.font_weight != b.font_weight ||
        a.font_style != b.font_style)
        change |= kStyleFont | kStyleLayout;
    if (a.display != b.display || a.position != b.position || a.inset != b.inset || a.width != b.width ||
        a.height != b.height || a.min_width != b.min_width || a.min_height != b.min_height ||
        a.max_width != b.max_width || a.max_height != b.max_height || a.margin != b.margin ||
        a.padding != b.padding || a.border_width != b.border_width || a.text_align != b.text_align ||
        a.line_height != b.line_height || a.white_space != b.white_space || a.overflow_x != b.overflow_x ||
        a.overflow_y != b.overflow_y || a.flex_direction != b.flex_direction || a.flex_wrap != b.flex_wrap ||
        a.justify_content != b.justify_content || a.align_items != b.align_items ||
        a.align_self != b.align_self || a.flex_grow != b.flex_grow || a.flex_shrink != b.flex_shrink ||
        a.flex_basis != b.flex_basis || a.row_gap != b.row_gap || a.column_gap != b.column_gap ||
        a.box_sizing != b.box_sizing)
        change |= kStyleLayout;
    if (a.border_color != b.border_color || a.border_radius != b.border_radius ||
        a.background_color != b.background_color || a.color != b.color || a.opacity != b.opacity ||
        a.visibility != b.visibility || a.z_index_auto != b.z_index_auto || a.z_index != b.z_index)
        change |= kStylePaint;
    if (a.cursor != b.cursor || a.pointer_events != b.pointer_events) change |= kStyleOther;
    return change;
}

}  // namespace docui::style
