/*
 * Computes an element's style from the declarations that apply to it. ComputeStyle gathers the
 * blocks of matching rules and the inline style, CascadeBlocks picks one winning declaration for
 * each property, and a Resolver turns the winners into values against the parent's style and the
 * context. Font size and colour are resolved ahead of the rest, because other values refer to
 * them. CompareStyles then sorts the difference between two results into font, layout, paint and
 * other, so that a caller redoes only what is needed.
 */
#include "docui/style/ComputedStyle.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace docui::style {

namespace {

// Precedence is one 64-bit number: importance in the top bit, inline below it, then specificity
// from bit 32 up and the rule's order in the low half. A plain comparison thus ranks declarations,
// as long as specificity stays below 2^30 and does not reach the two flags.
constexpr std::uint64_t kImportantBit = 1ull << 63;
constexpr std::uint64_t kInlineBit = 1ull << 62;

// One shared object with static lifetime, so a Resolver without a parent can hold a reference to
// it.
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
    // Relies on the four enumerators standing next to each other in the order of the arrays. With
    // Top as the first, Top gives 0 and the fourth side gives 3.
    return i >= 0 && i < 4 ? i : -1;
}

// The per-side (per-corner) lengths, each with its first property.
struct LengthSides {
    PropertyId first;
    std::array<Length, 4> ComputedStyle::*values;
};
// Pointers to members let copyProperty and apply treat these four groups in one loop. Border
// widths and colours are not Length arrays and have their own branches there.
constexpr LengthSides kLengthSides[] = {{PropertyId::Top, &ComputedStyle::inset},
                                        {PropertyId::MarginTop, &ComputedStyle::margin},
                                        {PropertyId::PaddingTop, &ComputedStyle::padding},
                                        {PropertyId::BorderTopLeftRadius, &ComputedStyle::border_radius}};

// Calls `f` with each member of ComputedStyle that holds the property (the
// per-side properties are the arrays above, not handled here).
template <class F>
void forEachMember(PropertyId id, F&& f) {
    using P = PropertyId;
    using S = ComputedStyle;
    // The members differ in type, so the callable has to be generic. An id without a case calls
    // nothing, which means a new property that is not added here is silently neither inherited nor
    // applied.
    switch (id) {
        case P::Display:
            return f(&S::display);
        case P::Position:
            return f(&S::position);
        case P::Width:
            return f(&S::width);
        case P::Height:
            return f(&S::height);
        case P::MinWidth:
            return f(&S::min_width);
        case P::MinHeight:
            return f(&S::min_height);
        case P::MaxWidth:
            return f(&S::max_width);
        case P::MaxHeight:
            return f(&S::max_height);
        case P::BackgroundColor:
            return f(&S::background_color);
        case P::Color:
            return f(&S::color);
        case P::Opacity:
            return f(&S::opacity);
        case P::Visibility:
            return f(&S::visibility);
        case P::ZIndex:
            // Two members carry one property; copying just the number would lose whether it was
            // auto.
            f(&S::z_index_auto);
            return f(&S::z_index);
        case P::FontFamily:
            return f(&S::font_family);
        case P::FontSize:
            return f(&S::font_size);
        case P::FontWeight:
            return f(&S::font_weight);
        case P::FontStyle:
            return f(&S::font_style);
        case P::TextAlign:
            return f(&S::text_align);
        case P::LineHeight:
            return f(&S::line_height);
        case P::WhiteSpace:
            return f(&S::white_space);
        case P::OverflowX:
            return f(&S::overflow_x);
        case P::OverflowY:
            return f(&S::overflow_y);
        case P::Cursor:
            return f(&S::cursor);
        case P::FlexDirection:
            return f(&S::flex_direction);
        case P::FlexWrap:
            return f(&S::flex_wrap);
        case P::JustifyContent:
            return f(&S::justify_content);
        case P::AlignItems:
            return f(&S::align_items);
        case P::AlignSelf:
            return f(&S::align_self);
        case P::FlexGrow:
            return f(&S::flex_grow);
        case P::FlexShrink:
            return f(&S::flex_shrink);
        case P::FlexBasis:
            return f(&S::flex_basis);
        case P::RowGap:
            return f(&S::row_gap);
        case P::ColumnGap:
            return f(&S::column_gap);
        case P::BoxSizing:
            return f(&S::box_sizing);
        case P::PointerEvents:
            return f(&S::pointer_events);
        default:
            return;
    }
}

// Copies one property's computed value from `src` (for inherit and initial).
void copyProperty(ComputedStyle& dst, const ComputedStyle& src, PropertyId id) {
    using P = PropertyId;
    // The arrays are tried first and copy a single side, so inheriting the left margin leaves the
    // other three as they are.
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
    forEachMember(id, [&](auto member) { dst.*member = src.*member; });
}

// Lives for a single cascade. It keeps references to the parent style and the context, which must
// outlast the call to run.
class Resolver {
public:
    // Without a parent the initial style takes its place, so em font sizes and "inherit" on the
    // root resolve against initial values.
    Resolver(const ComputedStyle* parent, const ResolveContext& context)
        : parent_(parent ? *parent : initialStyle()), is_root_(parent == nullptr), context_(context) {}

    void run(ComputedStyle& s, const std::array<const Declaration*, kPropertyCount>& winners) {
        // Inherited values go in first and the winners overwrite them. The root keeps the initial
        // values it was constructed with.
        if (!is_root_) inherit(s);
        // The font size first (every em depends on it), then the colour
        // (currentColor depends on it), then the rest.
        if (const Declaration* d = winners[static_cast<int>(PropertyId::FontSize)]) apply(s, *d);
        // From here on em means the element's own font size; only the font size itself counted
        // from the parent's. On the root, rem is that same size, as the context does not know it
        // yet.
        em_ = s.font_size;
        rem_ = is_root_ ? s.font_size : context_.root_font_size;
        if (const Declaration* d = winners[static_cast<int>(PropertyId::Color)]) apply(s, *d);
        for (int i = 0; i < kPropertyCount; ++i) {
            auto id = static_cast<PropertyId>(i);
            // The two resolved above are left out, and a property without a winner keeps its
            // inherited or initial value.
            if (id == PropertyId::FontSize || id == PropertyId::Color || !winners[i]) continue;
            apply(s, *winners[i]);
        }
        // Done last, so that a side without any border colour declaration also takes the element's
        // final text colour.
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

    // The em and rem bases are parameters because a font size counts from other sizes than the
    // remaining lengths do. With a viewport 800 wide, 50vw gives 400; pixels and plain numbers
    // pass through unchanged.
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

    // A percentage stays one, because the size it refers to is known only in layout. Any keyword
    // other than none becomes auto.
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
        // Handled ahead of all the type-specific branches, since such a declaration carries no
        // value of its own to read.
        if (v.kind == K::Inherit || v.kind == K::Initial) {
            copyProperty(s, v.kind == K::Inherit ? parent_ : initialStyle(), id);
            // An inherited border colour is the parent's resolved one, so run must not replace it
            // with this element's text colour. The initial value is the current colour, so there
            // the flag stays on.
            if (border_colour >= 0) border_current_[border_colour] = v.kind == K::Initial;
            return;
        }
        if (border_colour >= 0) {
            // Only a note is made for currentColor; run fills in the colour at its end. A literal
            // colour turns the flag off and is stored at once.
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
        // The values that depend on more than the declaration itself.
        switch (id) {
            case P::BackgroundColor:
                // The element's own colour is final by now, because run applied it before this.
                s.background_color = v.kind == K::CurrentColour ? s.color : v.colour;
                return;
            case P::Color:
                // Here currentColor can only mean the parent's colour, as the element's own is
                // what is being set.
                s.color = v.kind == K::CurrentColour ? parent_.color : v.colour;
                return;
            case P::ZIndex:
                // The only keyword is taken as auto, which also resets the number to 0, so two
                // auto styles compare equal.
                s.z_index_auto = v.kind == K::Keyword;
                s.z_index = s.z_index_auto ? 0 : static_cast<int>(v.number);
                return;
            case P::FontSize: {
                // em and % of the parent's size; rem of the root's (the
                // root's own font size counts from the initial size).
                float parent_size = parent_.font_size;
                float rem = is_root_ ? kDefaultFontSize : context_.root_font_size;
                // With a parent size of 20, both 150% and 1.5em give 30.
                s.font_size = v.unit == Unit::Percent ? v.number * parent_size / 100.0f
                                                      : pixels(v.number, v.unit, parent_size, rem);
                return;
            }
            case P::FontWeight:
                s.font_weight = static_cast<int>(std::lround(v.number));
                return;
            case P::LineHeight:
                if (v.kind == K::Keyword) {
                    s.line_height = LineHeight{};
                } else if (v.unit == Unit::Number) {
                    // A bare factor is kept as a factor, so descendants that inherit it multiply
                    // their own font size.
                    s.line_height = LineHeight{LineHeight::Type::Factor, v.number};
                } else if (v.unit == Unit::Percent) {
                    // A percentage is fixed to pixels at this element's font size: 150% at 20
                    // becomes 30, and descendants inherit that 30 whatever their own size is.
                    s.line_height = LineHeight{LineHeight::Type::Px, v.number * s.font_size / 100.0f};
                } else {
                    s.line_height = LineHeight{LineHeight::Type::Px, pixels(v.number, v.unit, em_, rem_)};
                }
                return;
            default:
                break;
        }
        // The rest by the member's type: keywords, lengths, numbers, names
        // (members of other types are the cases above).
        forEachMember(id, [&](auto member) {
            using T = std::remove_cvref_t<decltype(s.*member)>;
            // The parsed keyword number is cast straight to the member's enum, so keyword numbers
            // and enumerator values have to agree for each property. The branches are chosen at
            // compile time, and a member of any other type is left untouched without a message.
            if constexpr (std::is_enum_v<T>)
                s.*member = static_cast<T>(v.keyword);
            else if constexpr (std::is_same_v<T, Length>)
                s.*member = length(v);
            else if constexpr (std::is_same_v<T, float>)
                s.*member = v.number;
            else if constexpr (std::is_same_v<T, std::string>)
                s.*member = v.text;
        });
    }

    const ComputedStyle& parent_;
    bool is_root_;
    const ResolveContext& context_;
    float em_ = kDefaultFontSize;
    float rem_ = kDefaultFontSize;
    // All sides start as the current colour, which is the initial value of a border colour.
    std::array<bool, 4> border_current_{true, true, true, true};
};

}  // namespace

ComputedStyle CascadeBlocks(const std::vector<MatchedBlock>& blocks, const ComputedStyle* parent,
                            const ResolveContext& context) {
    // Pointers into the callers' blocks, not copies, so the blocks must stay alive until run has
    // finished.
    std::array<const Declaration*, kPropertyCount> winners{};
    std::array<std::uint64_t, kPropertyCount> precedence{};
    for (const auto& matched : blocks) {
        for (const auto& d : matched.block->declarations) {
            // An important declaration in a sheet has bit 63 and so beats a normal inline one with
            // bit 62; an important inline one has both and beats either.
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
        // Specificity outranks order: a rule of specificity 2 and order 1 beats one of specificity
        // 1 and order 900, because order fills just the low 32 bits.
        if (rule.selector.Matches(node))
            blocks.push_back(
                {rule.declarations.get(), (std::uint64_t(rule.selector.specificity) << 32) | rule.order});
    }
    // Added last and without a specificity, as the inline bit alone lifts it above the rules. An
    // empty block is not worth a pass.
    if (inline_style && !inline_style->empty()) blocks.push_back({inline_style, kInlineBit});
    return CascadeBlocks(blocks, parent, context);
}

// The styler stores a new style only when this reports some change. A member added to
// ComputedStyle must therefore join one of the comparisons here, or a change to it alone is
// dropped.
unsigned CompareStyles(const ComputedStyle& a, const ComputedStyle& b) {
    unsigned change = kStyleUnchanged;
    // Another font changes the measured text, so layout is always reported with it.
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
    // These leave every box where it is and only alter how it is drawn. Border width is not among
    // them, since it takes up space and belongs to layout.
    if (a.border_color != b.border_color || a.border_radius != b.border_radius ||
        a.background_color != b.background_color || a.color != b.color || a.opacity != b.opacity ||
        a.visibility != b.visibility || a.z_index_auto != b.z_index_auto || a.z_index != b.z_index)
        change |= kStylePaint;
    if (a.cursor != b.cursor || a.pointer_events != b.pointer_events) change |= kStyleOther;
    return change;
}

}  // namespace docui::style
