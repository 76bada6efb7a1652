/*
 * Sizes the styled element tree and then gives each box its place on screen. LayoutDocument works
 * from the root down: Layout answers from its caches or calls Run, which settles the width, hands
 * the content to the flow, inline, flex or select code, and derives the height from what that
 * reports. Offsets are stored relative to an anchor element, so an unchanged box can move without
 * a new layout. Out-of-flow boxes leave a static position behind during the flow and are laid out
 * once their containing block has its size. PlaceDocument must run after that: it adds up offsets,
 * shifts and scroll positions and publishes the element boxes.
 */
#include "docui/look/Layout.h"

#include "docui/ElementFormControl.h"

#include <algorithm>
#include <cmath>

namespace docui::look {

using style::kBottom;
using style::kLeft;
using style::kRight;
using style::kTop;

namespace {

// Slack for rounding in sums of float widths, so that items which fill a line exactly do not wrap
// because the sum came out a hair too large.
constexpr float kFitTolerance = 0.01f;

bool IsOutOfFlow(const ElementState& s) {
    return s.style.position == style::Position::Absolute || s.style.position == style::Position::Fixed;
}

// Whatever is not block-level goes into lines when its parent lays out as a block.
bool IsBlockLevel(const ElementState& s) {
    return s.style.display == style::Display::Block || s.style.display == style::Display::Flex;
}

// These kinds take their content size from ReplacedSize and not from their children. A select is
// missing on purpose: it is sized from its options, and the callers test for it separately.
bool IsReplaced(Kind kind) {
    return kind == Kind::Image || kind == Kind::Checkbox || kind == Kind::Radio || kind == Kind::TextField ||
           kind == Kind::Button;
}

// Text counts as soon as it is styled, without a look at its display value. A null state counts as
// not shown, so callers may pass the result of StateOf unchecked.
bool IsShown(const ElementState* s) {
    return s && s->styled && (s->kind == Kind::Text || s->style.IsDisplayed());
}

// Whether the select's options are laid out (its list is open).
bool IsOpenSelect(const Element& element) {
    auto* select = dynamic_cast<const ElementFormControlSelect*>(&element);
    return select && select->IsSelectBoxVisible();
}

// When the limits conflict the lower one wins, so a minimum beats a maximum: Clamp(50, 80, 60) is
// 80. std::clamp is undefined for such limits.
float Clamp(float value, float low, float high) {
    return std::max(low, std::min(value, high));
}

// Lets the flex and positioning code handle both directions with one body; 0 is x and 1 is y.
float& Axis(Vector2f& v, int axis) {
    return axis == 0 ? v.x : v.y;
}

// Adjoining vertical margins of blocks collapse into one.
float Collapse(float a, float b) {
    // Margins of 20 and 10 give 20, margins of -5 and -10 give -10, and a mix of 20 and -5 gives
    // 15.
    if (a >= 0 && b >= 0) return std::max(a, b);
    if (a < 0 && b < 0) return std::min(a, b);
    return a + b;
}

// Turns a specified width into a border-box width. With 24 pixels of padding and border, a width
// of 100 stays 100 under border-box sizing and becomes 124 otherwise; a border-box width of 10 is
// raised to 24. The edges must be resolved beforehand, as Run and FlexContent do.
float ToBorderWidth(const ElementState& s, float specified) {
    return s.style.box_sizing == style::BoxSizing::BorderBox ? std::max(specified, EdgesX(s))
                                                             : specified + EdgesX(s);
}
float ToBorderHeight(const ElementState& s, float specified) {
    return s.style.box_sizing == style::BoxSizing::BorderBox ? std::max(specified, EdgesY(s))
                                                             : specified + EdgesY(s);
}

// A length that can be resolved: pixels, or a percentage of a known base.
bool Definite(const style::Length& length, float base) {
    // A negative base means that the containing block's size is not known yet, so a percentage of
    // it is treated much like auto.
    if (length.IsAuto() || length.IsNone()) return false;
    return !length.IsPercent() || base >= 0;
}

// Without a usable minimum the floor is the padding and border, so a box cannot become smaller
// than its own edges.
float MinBorderWidth(const ElementState& s, float cb) {
    const auto& l = s.style.min_width;
    return Definite(l, cb) ? ToBorderWidth(s, l.Resolve(cb)) : EdgesX(s);
}
// The maximum falls back to infinity, which leaves Clamp with no effect from above.
float MaxBorderWidth(const ElementState& s, float cb) {
    const auto& l = s.style.max_width;
    return Definite(l, cb) ? ToBorderWidth(s, l.Resolve(cb)) : kInfinity;
}
float MinBorderHeight(const ElementState& s, float cb) {
    const auto& l = s.style.min_height;
    return Definite(l, cb) ? ToBorderHeight(s, l.Resolve(cb)) : EdgesY(s);
}
float MaxBorderHeight(const ElementState& s, float cb) {
    const auto& l = s.style.max_height;
    return Definite(l, cb) ? ToBorderHeight(s, l.Resolve(cb)) : kInfinity;
}

// How far relative positioning moves a box: by its start insets, else by
// its end insets; vertical percentages need a definite containing block
// height (`cb_height` < 0: none).
Vector2f RelativeShift(const style::ComputedStyle& style, float cb_width, float cb_height) {
    Vector2f shift;
    if (style.position != style::Position::Relative) return shift;
    const auto& inset = style.inset;
    // The left inset wins over the right one: left 10 with right 5 moves the box by +10. A right
    // inset alone moves it the other way.
    if (!inset[kLeft].IsAuto())
        shift.x = inset[kLeft].Resolve(cb_width);
    else if (!inset[kRight].IsAuto())
        shift.x = -inset[kRight].Resolve(cb_width);
    // The unclamped height decides whether a percentage is definite, while the clamped one is used
    // to resolve, so a pixel inset still works when the height is unknown.
    const float cb_h = std::max(cb_height, 0.0f);
    if (Definite(inset[kTop], cb_height))
        shift.y = inset[kTop].Resolve(cb_h);
    else if (Definite(inset[kBottom], cb_height))
        shift.y = -inset[kBottom].Resolve(cb_h);
    return shift;
}

// The left margin of a block `width` wide in a line `room` wide: auto
// margins share the free room (both: centred).
float UsedMarginLeft(const ElementState& s, float room, float width) {
    // Auto margins were resolved to 0 beforehand, so they are not part of the sum. A block of 100
    // in a room of 400 with both margins auto starts at 150; a block wider than the room starts at
    // 0 and overflows to the right.
    const float free = room - width - s.margin[kLeft] - s.margin[kRight];
    if (s.margin_auto[kLeft] && s.margin_auto[kRight]) return std::max(0.0f, free / 2);
    if (s.margin_auto[kLeft]) return std::max(0.0f, free);
    return s.margin[kLeft];
}

// The content extent of a child box as seen from its anchor.
void Extend(Vector2f& extent, const ElementState& s) {
    // A positive end margin counts as content that can be scrolled to; a negative one does not
    // pull the extent in.
    extent.x = std::max(extent.x, s.offset.x + s.size.x + std::max(0.0f, s.margin[kRight]));
    extent.y = std::max(extent.y, s.offset.y + s.size.y + std::max(0.0f, s.margin[kBottom]));
    // Content sticking out of a child that does not clip also counts for the parent. The scroll
    // size is measured from the padding edge, hence the added border.
    if (!s.style.ClipsContent() && s.kind != Kind::Text) {
        extent.x = std::max(extent.x, s.offset.x + s.border[kLeft] + s.scroll_size.x);
        extent.y = std::max(extent.y, s.offset.y + s.border[kTop] + s.scroll_size.y);
    }
}

// Horizontal padding, border and margin that do not depend on the containing
// block (percentages count as zero when sizing by content).
struct FixedEdges {
    float box = 0.0f;     // padding + border
    float margin = 0.0f;  // both margins
};
// Reads the style and not the resolved edges, so it gives the same answer before ResolveEdges has
// run and for whatever containing block. The cached intrinsic widths depend on that.
FixedEdges FixedEdgesX(const ElementState& s) {
    FixedEdges e;
    if (s.kind == Kind::Text) return e;
    auto fixed = [](const style::Length& l) { return l.type == style::Length::Type::Px ? l.value : 0.0f; };
    e.box = fixed(s.style.padding[kLeft]) + fixed(s.style.padding[kRight]) + s.style.border_width[kLeft] +
            s.style.border_width[kRight];
    e.margin = fixed(s.style.margin[kLeft]) + fixed(s.style.margin[kRight]);
    return e;
}

// One step of an inline run after flattening. Open and Close bracket the contents of an inline
// element, so nested elements become a flat list that can be broken into lines.
struct InlineItem {
    enum class Type { Text, Open, Close, Atomic, Break, OutOfFlow } type;
    Element* element;
};

// Declared ahead because the two flatten functions call each other.
void FlattenOne(Element& child, std::vector<InlineItem>& items);

void FlattenChildren(Element& parent, std::vector<InlineItem>& items) {
    for (int i = 0; i < parent.GetNumChildren(); ++i) FlattenOne(*parent.GetChild(i), items);
}

// An inline element holding a text and an image becomes Open, Text, Atomic, Close. Hidden children
// leave no trace. The order of the tests matters: an out-of-flow child is sorted out before its
// display is looked at.
void FlattenOne(Element& child, std::vector<InlineItem>& items) {
    ElementState* s = StateOf(&child);
    if (!IsShown(s)) return;
    if (s->kind == Kind::Text) {
        items.push_back({InlineItem::Type::Text, &child});
    } else if (IsOutOfFlow(*s)) {
        items.push_back({InlineItem::Type::OutOfFlow, &child});
    } else if (s->kind == Kind::Break) {
        items.push_back({InlineItem::Type::Break, &child});
    } else if (s->style.display == style::Display::Inline && !IsReplaced(s->kind) &&
               s->kind != Kind::Select) {
        items.push_back({InlineItem::Type::Open, &child});
        FlattenChildren(child, items);
        items.push_back({InlineItem::Type::Close, &child});
    } else {
        // Replaced elements, selects and boxes with another display travel along the line as one
        // unbreakable unit, and so does a block inside an inline element.
        items.push_back({InlineItem::Type::Atomic, &child});
    }
}

}  // namespace

LayoutEngine::LayoutEngine(Services& services, Vector2f viewport)
    : services_(services), viewport_(viewport) {}

void LayoutEngine::ResolveEdges(ElementState& s, float cb_width) const {
    // Text has no edges of its own; zeroing them lets the shared size code run on it unchanged.
    if (s.kind == Kind::Text) {
        s.margin = {};
        s.padding = {};
        s.border = {};
        s.margin_auto = {};
        return;
    }
    // All four sides resolve against the width, the vertical ones too: a padding of 10% in a block
    // 300 wide is 30 pixels at the top as well.
    const float base = std::max(cb_width, 0.0f);
    for (int i = 0; i < 4; ++i) {
        // An auto margin is stored as 0 with a flag beside it, so sums can use the value directly
        // and the placing code can hand out free space later. Margins may be negative; padding and
        // borders are held at zero.
        s.margin_auto[static_cast<size_t>(i)] = s.style.margin[static_cast<size_t>(i)].IsAuto();
        s.margin[static_cast<size_t>(i)] = s.style.margin[static_cast<size_t>(i)].Resolve(base, 0.0f);
        s.padding[static_cast<size_t>(i)] =
            std::max(0.0f, s.style.padding[static_cast<size_t>(i)].Resolve(base, 0.0f));
        s.border[static_cast<size_t>(i)] = std::max(0.0f, s.style.border_width[static_cast<size_t>(i)]);
    }
}

// ---------------------------------------------------------------------------
// The document and the caches

void LayoutEngine::LayoutDocument(ElementDocument& document) {
    // A new number for each pass tells measurements of this pass from older ones; Layout relies on
    // it for dirty elements.
    pass_ = ++services_.layout_pass;
    ElementState& root = State(document);
    if (!root.style.IsDisplayed()) return;
    Vector2f extent;
    if (IsOutOfFlow(root)) {
        // A root that is itself out of flow has no parent to give it a static position, so the
        // viewport corner serves as one.
        root.static_anchor = nullptr;
        root.static_offset = {};
        PlaceAbsolute(document, nullptr, viewport_.x, viewport_.y, {}, extent);
    } else {
        // The viewport is the containing block on both axes. The values of -1 mean that no size is
        // forced, so the root fills the width and grows with its content.
        LayoutInput input{viewport_.x, viewport_.y, viewport_.x, -1.0f, -1.0f, false};
        LayoutResult result = Layout(document, input, Mode::Final);
        root.anchor[0] = root.anchor[1] = nullptr;
        root.offset = {UsedMarginLeft(root, viewport_.x, result.size.x), root.margin[kTop]};
    }
    // Comes last because these boxes may fall back on static positions, which the layout above
    // records.
    LayoutAbsolutes(nullptr, document, extent);
}

LayoutResult LayoutEngine::Layout(Element& element, const LayoutInput& input, Mode mode) {
    ElementState& s = State(element);
    // The caches must not answer for an element whose own style or content changed, nor for one
    // with a change further down.
    const bool clean = !s.layout_dirty && !s.subtree_dirty;
    // Also serves a measurement: a valid final result for the same input holds the size that
    // measuring would find.
    if (clean && s.final_valid && s.final_input == input) return s.final_result;
    // A dirty element may reuse a measurement taken in this same pass, for example when a flex
    // column measures an item more than once. An older measurement needs a clean element.
    if (mode == Mode::Measure && s.measure_valid && s.measure_input == input &&
        (clean || s.measure_pass == pass_))
        return s.measure_result;

    LayoutResult result = Run(element, s, input, mode);
    ++services_.boxes_laid_out;
    if (mode == Mode::Final) {
        // The dirty flags are cleared on the final path alone. After a mere measurement they stay
        // set, so the final layout cannot be skipped.
        s.final_valid = true;
        s.final_input = input;
        s.final_result = result;
        s.layout_dirty = false;
        s.subtree_dirty = false;
        s.laid_out = true;
    } else {
        // Measuring overwrote the box and its children's: the next final
        // layout must run again.
        s.measure_valid = true;
        s.measure_input = input;
        s.measure_result = result;
        s.measure_pass = pass_;
        s.final_valid = false;
    }
    return result;
}

LayoutResult LayoutEngine::Run(Element& element, ElementState& s, const LayoutInput& in, Mode mode) {
    const auto& style = s.style;
    // Comes first because the sizes below are border-box sizes and need the padding and border.
    ResolveEdges(s, in.cb_width);
    const float edges_x = EdgesX(s);
    const float edges_y = EdgesY(s);
    const float margins_x = s.margin[kLeft] + s.margin[kRight];
    const bool replaced = IsReplaced(s.kind);
    const Vector2f natural = replaced ? ReplacedSize(element, s) : Vector2f();

    // Height first when it is definite: an image's width may follow it.
    const float min_h = MinBorderHeight(s, in.cb_height);
    const float max_h = MaxBorderHeight(s, in.cb_height);
    float definite_h = -1.0f;
    // A height set by the parent, as for a stretched flex item, beats the style, yet it still
    // passes through the minimum and maximum below.
    if (in.forced_height >= 0)
        definite_h = in.forced_height;
    else if (Definite(style.height, in.cb_height))
        definite_h = ToBorderHeight(s, style.height.Resolve(in.cb_height));
    if (definite_h >= 0) definite_h = std::max(Clamp(definite_h, min_h, max_h), edges_y);

    // Width.
    float w;
    if (in.forced_width >= 0) {
        // A forced width also wins over the style's width, but the clamp after this chain applies
        // to it too.
        w = in.forced_width;
    } else if (Definite(style.width, in.cb_width)) {
        w = ToBorderWidth(s, style.width.Resolve(in.cb_width));
    } else if (replaced) {
        float content = natural.x;
        // Keeps the image's proportions when just the height is given: a 200 by 100 image with a
        // content height of 50 becomes 100 wide.
        if (s.kind == Kind::Image && definite_h >= 0 && natural.y > 0)
            content = (definite_h - edges_y) * natural.x / natural.y;
        w = content + edges_x;
    } else if (in.shrink || s.kind == Kind::Select) {
        // Shrink to fit. With a minimum content width of 40 and a maximum of 300, a room of 200
        // gives 200, a room of 500 gives 300 and a room of 20 gives 40. A select takes this path
        // even when not asked to shrink, so it does not fill its line like a block.
        float min_content = 0, max_content = 0;
        Intrinsic(element, min_content, max_content);
        w = std::min(std::max(min_content, in.avail - margins_x), max_content);
    } else {
        // An ordinary block fills the room left by its margins; auto margins count as 0 here.
        w = in.avail - margins_x;
    }
    // The minimum wins over the maximum, and the edges are a last floor that keeps the content
    // width from going negative.
    w = std::max(Clamp(w, MinBorderWidth(s, in.cb_width), MaxBorderWidth(s, in.cb_width)), edges_x);
    const float content_w = w - edges_x;
    s.size = {w, definite_h >= 0 ? definite_h : edges_y};

    // Content.
    Vector2f extent;
    float baseline = -1.0f;
    float natural_h = 0.0f;
    // An unknown height is passed down as -1, which stops children from resolving percentage
    // heights against it.
    const float content_h = definite_h >= 0 ? definite_h - edges_y : -1.0f;
    if (s.kind == Kind::Text) {
        // A text reaches this point when it is laid out as a box of its own, such as a flex item.
        // It is then both owner and sole member of the run, a case that InlineFlow treats
        // specially when it stores the result.
        std::vector<Element*> run{&element};
        natural_h = InlineFlow(element, s, run, {}, content_w, mode, extent, baseline);
    } else if (s.kind == Kind::Select) {
        natural_h = SelectContent(element, s, mode, baseline);
    } else if (replaced) {
        natural_h = natural.y;
        // Uses the final width, after clamping: a 200 by 100 image limited to 100 pixels of width
        // gets a height of 50.
        if (s.kind == Kind::Image && natural.x > 0 && !Definite(style.height, in.cb_height))
            natural_h = content_w * natural.y / natural.x;
        if (s.kind == Kind::TextField || s.kind == Kind::Button) baseline = services_.TextBaseline(s);
    } else if (style.display == style::Display::Flex) {
        natural_h = FlexContent(element, s, content_w, content_h, mode, extent);
    } else {
        natural_h = FlowContent(element, s, content_w, content_h, mode, extent, baseline);
    }
    // A definite height ignores the content, which may then overflow. Otherwise the natural height
    // plus the edges is clamped.
    const float h =
        definite_h >= 0 ? definite_h : std::max(Clamp(natural_h + edges_y, min_h, max_h), edges_y);
    s.size = {w, h};
    // Has to wait for the final height, because the list hangs from the bottom edge of the select.
    if (s.kind == Kind::Select) FinishSelectList(element, s, mode);

    // Relative positioning moves the box after its layout.
    s.shift = RelativeShift(style, in.cb_width, in.cb_height);

    // The padding box of a positioned element is the containing block for absolute descendants, so
    // they have to wait until its size is known. They may enlarge the extent, which is why this
    // precedes the scroll size.
    if (mode == Mode::Final && style.IsPositioned() && s.kind != Kind::Text)
        LayoutAbsolutes(&element, element, extent);

    // What a scrolling box can show: its content and padding, and every box
    // that sticks out of it.
    const Rectanglef padding_box = PaddingBox(s);
    const Vector2f origin = ContentOrigin(s);
    // The extent is measured from the border-box corner and the scroll size from the padding
    // corner, so the border is taken off. With a border of 2, a right padding of 10 and content
    // reaching 150, the result is 158. It does not fall below the padding box.
    s.scroll_size.x = std::max(
        padding_box.Width(),
        std::max(extent.x + s.padding[kRight], origin.x + content_w + s.padding[kRight]) - s.border[kLeft]);
    s.scroll_size.y = std::max(
        padding_box.Height(),
        std::max(extent.y + s.padding[kBottom], origin.y + natural_h + s.padding[kBottom]) - s.border[kTop]);
    s.baseline = baseline;
    return {s.size, baseline};
}

// ---------------------------------------------------------------------------
// Block formatting

float LayoutEngine::FlowContent(Element& element, ElementState& s, float content_w, float content_h,
                                Mode mode, Vector2f& extent, float& baseline) {
    // Stacks children from top to bottom. Neighbouring inline children gather in a run that
    // becomes lines as soon as a block or the end arrives. The cursor y stands at the bottom
    // border edge of the last block, with that block's margin still waiting in `pending`.
    const Vector2f origin = ContentOrigin(s);
    const LayoutInput child_input{content_w, content_h, content_w, -1.0f, -1.0f, false};
    float y = 0.0f;
    float pending = 0.0f;  // bottom margin of the last block, not yet collapsed
    std::vector<Element*> run;

    auto flush = [&] {
        if (run.empty()) return;
        float line_baseline = -1.0f;
        // Lines have no margin to collapse with, so the waiting margin counts in full above them.
        const float top = y + pending;
        float height =
            InlineFlow(element, s, run, {origin.x, origin.y + top}, content_w, mode, extent, line_baseline);
        run.clear();
        // Leaves y and the waiting margin alone, so that blanks between two blocks do not stop
        // their margins from collapsing.
        if (height <= 0) return;  // only collapsed blanks: no line at all
        y = top + height;
        pending = 0.0f;
        baseline = line_baseline;
    };

    for (int i = 0; i < element.GetNumChildren(); ++i) {
        Element& child = *element.GetChild(i);
        ElementState* cs = StateOf(&child);
        if (!IsShown(cs)) continue;
        if (cs->kind != Kind::Text && IsOutOfFlow(*cs)) {
            // In the middle of a run the box goes along with the run, and InlineFlow records where
            // on the line it would have been.
            if (!run.empty()) {
                run.push_back(&child);
                continue;
            }
            // Between blocks the static position is the next free spot below the last block, with
            // that block's margin counted in full.
            cs->static_anchor = &element;
            cs->static_offset = {origin.x, origin.y + y + pending};
            continue;
        }
        if (cs->kind == Kind::Text || !IsBlockLevel(*cs)) {
            run.push_back(&child);
            continue;
        }
        // The run collected so far lies above this block, so its height must be added before the
        // block is placed.
        flush();
        // Must precede the two margin computations below, because laying out the child resolves
        // its margins and yields its width.
        LayoutResult r = Layout(child, child_input, mode);
        const float margin_left = UsedMarginLeft(*cs, content_w, r.size.x);
        // A bottom margin of 20 followed by a top margin of 30 leaves a gap of 30. For the first
        // child `pending` is 0, so its top margin stays inside this container.
        const float gap = Collapse(pending, cs->margin[kTop]);
        cs->anchor[0] = cs->anchor[1] = &element;
        cs->offset = {origin.x + margin_left, origin.y + y + gap};
        y += gap + r.size.y;
        pending = cs->margin[kBottom];
        // Each child with a baseline replaces the last one, so the container ends up with the
        // baseline of its last line.
        if (r.baseline >= 0) baseline = cs->offset.y + r.baseline;
        Extend(extent, *cs);
    }
    flush();
    // The margin of the last block counts towards the height and does not pass through the
    // container's bottom edge.
    return y + pending;
}

// ---------------------------------------------------------------------------
// Inline formatting

bool LayoutEngine::EnsureBreaker(Element& element, ElementState& ts) {
    // Prepares the text for breaking from its first piece. Returns false without a font, in which
    // case the text takes no part in layout.
    font::Font* font = services_.FontFor(ts);
    if (!font) return false;
    const String& text = static_cast<ElementText&>(element).GetText();
    // Building a breaker measures the words, so it is kept until the font, the white-space mode or
    // the text differs.
    if (!ts.breaker || ts.breaker_font != font || ts.breaker_mode != ts.style.white_space ||
        ts.breaker_text != text) {
        ts.breaker = std::make_unique<font::LineBreaker>(*font, text, ts.style.white_space);
        ts.breaker_text = text;
        ts.breaker_font = font;
        ts.breaker_mode = ts.style.white_space;
    }
    // Measuring and line building share the breaker and its cursor, so each use has to start from
    // the beginning.
    ts.breaker->Reset();
    return true;
}

float LayoutEngine::InlineFlow(Element& owner, ElementState& os, const std::vector<Element*>& run,
                               Vector2f origin, float content_w, Mode mode, Vector2f& extent,
                               float& baseline) {
    // Works in three steps: the items are filled into lines from left to right, the lines are then
    // aligned and stacked, and in final mode the results are stored on the text and span elements.
    // Measuring stops before the last step, so stored text runs stay as they were.
    std::vector<InlineItem> items;
    for (Element* child : run) FlattenOne(*child, items);

    // Something placed on a line, with x counted from the start of the line before text alignment.
    // Open and Close have no width of their own; their x marks where the span's box begins or
    // ends.
    struct Piece {
        InlineItem::Type type;
        Element* element;
        float x = 0.0f;
        float width = 0.0f;
        float above = 0.0f;  // of the baseline
        float below = 0.0f;
        std::string text;
        bool edge = true;  // Open / Close: the element's own edge (not a line break)
    };
    // A line without content has no height. This is how a run of collapsed blanks comes to take up
    // no room.
    struct Line {
        std::vector<Piece> pieces;
        float width = 0.0f;
        bool has_content = false;
    };

    // Half-leading model: a line-height box around each font's ascent and
    // descent.
    auto metrics = [&](ElementState& st, float& above, float& below) {
        // With an ascent of 12, a descent of 4 and a line height of 20, the spare 4 pixels are
        // halved: 14 above the baseline and 6 below. A line height of 10 gives 9 and 1, so tight
        // lines may overlap.
        font::Font* font = services_.FontFor(st);
        const float ascent = Services::Ascent(st, font);
        const float descent = Services::Descent(st, font);
        const float line = Services::LineHeight(st, font);
        above = ascent + (line - ascent - descent) / 2;
        below = line - above;
    };
    // The owner's own font sets the least height of each line with content, even if all text on it
    // is smaller.
    float strut_above = 0, strut_below = 0;
    metrics(os, strut_above, strut_below);

    std::vector<Line> lines(1);
    std::vector<Element*> open;  // inline elements open at this point
    float x = 0.0f;
    // Blanks wait here until something follows on the same line. If the line ends first they are
    // dropped, so they neither force a wrap nor disturb right or centred alignment.
    float pending = 0.0f;  // collapsible blanks after the last piece
    bool line_empty = true;
    bool after_space = false;

    // Spans that are open at a break are closed on the old line, innermost first, and opened again
    // on the new one in their original order. The cleared edge flag marks these as breaks, without
    // margin, border or padding.
    auto new_line = [&] {
        Line& line = lines.back();
        for (auto it = open.rbegin(); it != open.rend(); ++it)
            line.pieces.push_back({InlineItem::Type::Close, *it, x, 0, 0, 0, {}, false});
        line.width = x;
        // Growing the vector may move the lines, so the reference taken above must not be used
        // after this point.
        lines.emplace_back();
        x = 0.0f;
        pending = 0.0f;
        line_empty = true;
        after_space = false;
        for (Element* span : open) {
            Piece piece{InlineItem::Type::Open, span, 0, 0, 0, 0, {}, false};
            // The reopened span brings its metrics along, so its line height counts on the
            // continuation line too.
            metrics(State(*span), piece.above, piece.below);
            lines.back().pieces.push_back(std::move(piece));
        }
    };

    for (const InlineItem& item : items) {
        Element& e = *item.element;
        ElementState& es = State(e);
        switch (item.type) {
            case InlineItem::Type::Text: {
                if (!EnsureBreaker(e, es)) break;
                float above = 0, below = 0;
                metrics(es, above, below);
                // Only a collapsible blank may swallow the blank that starts the next text; under
                // the pre modes both stay.
                const bool collapsible = es.style.white_space == style::WhiteSpace::Normal ||
                                         es.style.white_space == style::WhiteSpace::Nowrap;
                while (true) {
                    font::TextLine piece;
                    // The waiting blanks take up room as well, since they will be kept if this
                    // piece goes on the line.
                    const float room = content_w - x - pending;
                    if (!es.breaker->Next(room, line_empty, after_space, piece)) {
                        // A refusal on a line with content means that the next word needs a new
                        // line. On an empty line the breaker has to accept a word, so a refusal
                        // there ends the loop instead of repeating forever.
                        if (es.breaker->Done() || line_empty) break;
                        new_line();
                        continue;
                    }
                    // Something follows on this line now, so the waiting blanks become real space.
                    x += pending;
                    pending = 0.0f;
                    // Fetched here and not before the loop, because new_line may have moved the
                    // lines.
                    Line& line = lines.back();
                    line.pieces.push_back({InlineItem::Type::Text, &e, x, piece.width, above, below,
                                           std::move(piece.text), true});
                    line.has_content = true;
                    x += piece.width;
                    pending = piece.trailing_space;
                    after_space = collapsible && piece.trailing_space > 0;
                    line_empty = false;
                    // Text left over means that the piece filled the line. A forced break at the
                    // very end of the text also starts a line, which the next item then uses; if
                    // none comes, that line has no content and no height.
                    if (piece.forced_break || !es.breaker->Done()) {
                        new_line();
                        if (!piece.forced_break || !es.breaker->Done()) continue;
                    }
                    break;
                }
                break;
            }
            case InlineItem::Type::Open: {
                // An inline span gets its edges here, as its box is built by this function and not
                // by Run.
                ResolveEdges(es, content_w);
                // The waiting blanks come before the span, so its box starts after them. The
                // after_space flag stays set, which lets a blank at the start of the span collapse
                // with the one outside.
                x += pending;
                pending = 0.0f;
                Piece piece{InlineItem::Type::Open, &e, x, 0, 0, 0, {}, true};
                metrics(es, piece.above, piece.below);
                const float left = es.margin[kLeft] + es.border[kLeft] + es.padding[kLeft];
                lines.back().pieces.push_back(std::move(piece));
                // A span with a left margin, border or padding makes the line count even if it
                // holds no text. An empty span without them does not.
                if (left > 0) {
                    lines.back().has_content = true;
                    line_empty = false;
                }
                x += left;
                open.push_back(&e);
                break;
            }
            case InlineItem::Type::Close: {
                // Recorded at x without the waiting blanks, so a blank at the end of the span does
                // not widen its box.
                lines.back().pieces.push_back({InlineItem::Type::Close, &e, x, 0, 0, 0, {}, true});
                const float right = es.margin[kRight] + es.border[kRight] + es.padding[kRight];
                if (right > 0) {
                    lines.back().has_content = true;
                    line_empty = false;
                }
                x += right;
                if (!open.empty()) open.pop_back();
                break;
            }
            case InlineItem::Type::Atomic: {
                // An inline-level box shrinks to its content, while a block inside an inline
                // element fills the width. The height of the containing block is passed as
                // unknown.
                LayoutInput input{content_w, -1.0f, content_w, -1.0f, -1.0f, !IsBlockLevel(es)};
                LayoutResult r = Layout(e, input, mode);
                // Reads the margins after Layout, which resolves them.
                const float outer = r.size.x + es.margin[kLeft] + es.margin[kRight];
                // In a width of 300, with x at 200, a waiting blank of 5 and a box of 100, the sum
                // of 305 moves the box to the next line and drops the blank. On an empty line the
                // box stays, however wide it is.
                if (!line_empty && x + pending + outer > content_w + kFitTolerance) new_line();
                x += pending;
                pending = 0.0f;
                const float outer_h = es.margin[kTop] + r.size.y + es.margin[kBottom];
                // A box without a baseline, such as an image, stands with its bottom margin edge
                // on the baseline, so all of its height lies above.
                const float above = r.baseline >= 0 ? es.margin[kTop] + r.baseline : outer_h;
                lines.back().pieces.push_back(
                    {InlineItem::Type::Atomic, &e, x, outer, above, outer_h - above, {}, true});
                lines.back().has_content = true;
                x += outer;
                line_empty = false;
                // A blank after the box must survive, as it does not follow another blank.
                after_space = false;
                break;
            }
            case InlineItem::Type::Break:
                lines.back().pieces.push_back({InlineItem::Type::Break, &e, x, 0, 0, 0, {}, true});
                // Marks the line as filled, so a break on an otherwise empty line still takes up
                // one line of height.
                lines.back().has_content = true;
                new_line();
                break;
            case InlineItem::Type::OutOfFlow:
                // Takes no room and does not touch the waiting blanks; it notes where the box
                // would have started.
                lines.back().pieces.push_back(
                    {InlineItem::Type::OutOfFlow, &e, x + pending, 0, 0, 0, {}, true});
                break;
        }
    }
    // The last line is not ended by new_line, so its width is recorded here, again without
    // trailing blanks.
    lines.back().width = x;

    // Vertical placement: each line is as tall as its pieces around a shared
    // baseline, then shifted by text-align.
    struct SpanPart {
        Element* element;
        InlinePart part;
    };
    std::vector<std::pair<Element*, std::vector<TextRun>>> texts;
    std::vector<std::pair<Element*, std::vector<InlinePart>>> spans;
    std::vector<std::pair<Element*, Rectanglef>> text_boxes;
    // Looking at the last entry is enough, because the pieces of one text follow each other
    // without another text between them. The bounds start inverted, so the first piece sets all
    // four sides.
    auto text_entry = [&](Element* e) -> std::vector<TextRun>& {
        if (texts.empty() || texts.back().first != e) {
            texts.push_back({e, {}});
            text_boxes.push_back(
                {e, Rectanglef::FromCorners({kInfinity, kInfinity}, {-kInfinity, -kInfinity})});
        }
        return texts.back().second;
    };
    // Searches all entries because nested spans interleave from line to line. The returned
    // reference holds until another span is added.
    auto span_entry = [&](Element* e) -> std::vector<InlinePart>& {
        for (auto& entry : spans)
            if (entry.first == e) return entry.second;
        spans.push_back({e, {}});
        return spans.back().second;
    };

    float y = origin.y;
    for (Line& line : lines) {
        // Such a line adds no height, but an out-of-flow box on it still needs its static
        // position, at the top of whatever comes next.
        if (!line.has_content) {
            for (const Piece& p : line.pieces) {
                if (p.type != InlineItem::Type::OutOfFlow) continue;
                ElementState& ps = State(*p.element);
                ps.static_anchor = &owner;
                ps.static_offset = {origin.x + p.x, y};
            }
            continue;
        }
        float above = strut_above;
        float below = strut_below;
        for (const Piece& p : line.pieces) {
            if (p.type == InlineItem::Type::Text || p.type == InlineItem::Type::Open ||
                p.type == InlineItem::Type::Atomic) {
                // Above and below are maximised separately, since pieces are aligned by baseline:
                // 14 and 6 next to 10 and 12 make a line of 14 + 12 = 26.
                above = std::max(above, p.above);
                below = std::max(below, p.below);
            }
        }
        const float line_baseline = y + above;
        float shift = 0.0f;
        // Held at zero so that a line wider than the box starts at its left edge, even when
        // centred or right-aligned. A line of 200 in a width of 300 moves by 50 when centred and
        // by 100 when aligned right.
        const float free = std::max(0.0f, content_w - line.width);
        if (os.style.text_align == style::TextAlign::Center)
            shift = free / 2;
        else if (os.style.text_align == style::TextAlign::Right)
            shift = free;
        for (const Piece& p : line.pieces) {
            const float px = origin.x + shift + p.x;
            ElementState& ps = State(*p.element);
            switch (p.type) {
                case InlineItem::Type::Text: {
                    text_entry(p.element).push_back({p.text, px, line_baseline, p.width});
                    // text_entry has just made this text's bounds the last ones, so back() is the
                    // matching box.
                    Rectanglef& box = text_boxes.back().second;
                    box.p0.x = std::min(box.p0.x, px);
                    box.p1.x = std::max(box.p1.x, px + p.width);
                    box.p0.y = std::min(box.p0.y, line_baseline - p.above);
                    box.p1.y = std::max(box.p1.y, line_baseline + p.below);
                    break;
                }
                case InlineItem::Type::Open:
                case InlineItem::Type::Close: {
                    font::Font* font = services_.FontFor(ps);
                    // A span's box follows its font's ascent and descent plus padding and border.
                    // None of this entered the line height, so vertical padding on a span may
                    // reach over the lines above and below.
                    const float top =
                        line_baseline - Services::Ascent(ps, font) - ps.padding[kTop] - ps.border[kTop];
                    const float bottom = line_baseline + Services::Descent(ps, font) + ps.padding[kBottom] +
                                         ps.border[kBottom];
                    auto& parts = span_entry(p.element);
                    if (p.type == InlineItem::Type::Open) {
                        // The margin lies outside the box, so it is skipped at the element's own
                        // edge. A part that continues from the line before starts flush.
                        const float left = p.edge ? px + ps.margin[kLeft] : px;
                        parts.push_back(
                            {Rectanglef::FromCorners({left, top}, {left, bottom}), p.edge, false});
                    } else if (!parts.empty()) {
                        // The part opened last for this span is the one on the current line, since
                        // a Close piece follows its Open piece on each line. It had no width until
                        // now.
                        InlinePart& part = parts.back();
                        // The close piece was recorded before the right edge, so padding and
                        // border are added here and the margin is left out.
                        part.rect.p1.x = p.edge ? px + ps.padding[kRight] + ps.border[kRight] : px;
                        part.right_edge = p.edge;
                    }
                    break;
                }
                case InlineItem::Type::Atomic:
                    ps.anchor[0] = ps.anchor[1] = &owner;
                    // The distance above the baseline included the top margin, so taking it off
                    // leads to the margin edge, and adding the margin again gives the border box.
                    ps.offset = {px + ps.margin[kLeft], line_baseline - p.above + ps.margin[kTop]};
                    Extend(extent, ps);
                    break;
                case InlineItem::Type::OutOfFlow:
                    ps.static_anchor = &owner;
                    ps.static_offset = {px, y};
                    break;
                case InlineItem::Type::Break:
                    break;
            }
        }
        // Overwritten line by line, so the caller receives the baseline of the last line with
        // content.
        baseline = line_baseline;
        y += above + below;
        extent.x = std::max(extent.x, origin.x + shift + line.width);
        extent.y = std::max(extent.y, y);
    }

    if (mode == Mode::Final) {
        // Text boxes are the bounds of their runs; runs are kept relative to
        // them. A text laid out alone is its own box.
        for (size_t i = 0; i < texts.size(); ++i) {
            Element* e = texts[i].first;
            ElementState& ts = State(*e);
            std::vector<TextRun>& runs = texts[i].second;
            Rectanglef box = text_boxes[i].second;
            // A text laid out alone keeps its runs relative to its own corner; its size and offset
            // come from Run and from its parent.
            if (e == &owner) box.p0 = {};
            // Relative runs stay equal when the whole text moves, so the comparison below does not
            // see a mere move as a change.
            for (TextRun& r : runs) {
                r.x -= box.p0.x;
                r.baseline -= box.p0.y;
            }
            if (e != &owner) {
                ts.anchor[0] = ts.anchor[1] = &owner;
                ts.offset = box.p0;
                ts.size = box.Size();
            }
            // The version goes up only when the runs differ, so a layout with the same outcome
            // does not mark the text as changed.
            if (runs != ts.runs) {
                ts.runs = std::move(runs);
                ++ts.paint_version;
            }
            ts.laid_out = true;
            // These texts did not pass through Layout, so their flags are cleared here. For the
            // owner, Layout does it on return.
            if (e != &owner) ts.layout_dirty = ts.subtree_dirty = false;
        }
        // Texts that produced nothing (collapsed blanks) keep an empty box.
        for (const InlineItem& item : items) {
            if (item.type != InlineItem::Type::Text) continue;
            ElementState& ts = State(*item.element);
            bool seen = std::any_of(texts.begin(), texts.end(),
                                    [&](const auto& entry) { return entry.first == item.element; });
            // What remains are texts without a single piece. Their old runs must go, or text from
            // an earlier layout would stay stored on them.
            if (seen) continue;
            if (item.element != &owner) {
                ts.anchor[0] = ts.anchor[1] = &owner;
                ts.offset = origin;
                ts.size = {};
            }
            if (!ts.runs.empty()) {
                ts.runs.clear();
                ++ts.paint_version;
            }
            ts.laid_out = true;
            ts.layout_dirty = ts.subtree_dirty = false;
        }
        // The span's box is the union of its parts, one per line. An entry has at least one part,
        // because a span's Open piece comes before its Close on each line.
        for (auto& [e, parts] : spans) {
            ElementState& ss = State(*e);
            Rectanglef box = parts.front().rect;
            for (const InlinePart& part : parts) {
                box.p0.x = std::min(box.p0.x, part.rect.p0.x);
                box.p0.y = std::min(box.p0.y, part.rect.p0.y);
                box.p1.x = std::max(box.p1.x, part.rect.p1.x);
                box.p1.y = std::max(box.p1.y, part.rect.p1.y);
            }
            // Parts are stored relative to that union, so moving the span leaves them unchanged
            // and its paint version alone.
            for (InlinePart& part : parts)
                part.rect = Rectanglef::FromCorners(part.rect.p0 - box.p0, part.rect.p1 - box.p0);
            ss.anchor[0] = ss.anchor[1] = &owner;
            ss.offset = box.p0;
            ss.size = box.Size();
            ss.scroll_size = ss.size;
            // The height is passed as unknown, so percentage insets at the top and bottom have no
            // effect on a span.
            ss.shift = RelativeShift(ss.style, content_w, -1.0f);
            if (parts != ss.inline_parts) {
                ss.inline_parts = std::move(parts);
                ++ss.paint_version;
            }
            ss.laid_out = true;
            ss.layout_dirty = ss.subtree_dirty = false;
            // The box was written here without Layout, so a final result cached while the element
            // was laid out another way must not be reused.
            ss.final_valid = false;
        }
    }
    return y - origin.y;
}

// ---------------------------------------------------------------------------
// Flex containers

float LayoutEngine::FlexContent(Element& element, ElementState& s, float content_w, float content_h,
                                Mode mode, Vector2f& extent) {
    // Runs the flex steps in order: base sizes, splitting into lines, growing or shrinking along
    // the main axis, cross sizes, then positions. The steps are written for a main and a cross
    // axis; `row` decides which of them is x.
    const auto& style = s.style;
    const bool row = style.flex_direction == style::FlexDirection::Row ||
                     style.flex_direction == style::FlexDirection::RowReverse;
    const bool reverse = style.flex_direction == style::FlexDirection::RowReverse ||
                         style.flex_direction == style::FlexDirection::ColumnReverse;
    const int main = row ? 0 : 1;
    const int cross = 1 - main;
    const Vector2f origin = ContentOrigin(s);
    const float main_size = row ? content_w : content_h;  // -1: indefinite
    const float cross_size = row ? content_h : content_w;
    // A percentage gap of an unknown size resolves to 0.
    const float main_gap = (row ? style.column_gap : style.row_gap).Resolve(std::max(main_size, 0.0f));
    const float cross_gap = (row ? style.row_gap : style.column_gap).Resolve(std::max(cross_size, 0.0f));

    // Main sizes are border-box sizes. `base` is the preferred size, `hypothetical` that size
    // within its limits, and `target` what the item finally gets.
    struct Item {
        Element* element;
        ElementState* state;
        float base = 0, hypothetical = 0, target = 0;
        float min_main = 0, max_main = kInfinity;
        float margin_main = 0;  // both margins on the main axis
        float margin_cross = 0;
        float cross = 0;  // border-box cross size after layout
        bool frozen = false;
        style::AlignItems align = style::AlignItems::Stretch;
        float outer_target() const { return target + margin_main; }
    };
    std::vector<Item> items;
    for (int i = 0; i < element.GetNumChildren(); ++i) {
        Element& child = *element.GetChild(i);
        ElementState* cs = StateOf(&child);
        if (!IsShown(cs)) continue;
        if (cs->kind != Kind::Text && IsOutOfFlow(*cs)) {
            // An out-of-flow child takes no part in the lines; its static position is the corner
            // of the content box.
            cs->static_anchor = &element;
            cs->static_offset = origin;
            continue;
        }
        items.push_back({&child, cs});
    }

    auto margin = [&](const ElementState& cs, int axis, bool start) {
        return cs
            .margin[static_cast<size_t>(axis == 0 ? (start ? kLeft : kRight) : (start ? kTop : kBottom))];
    };
    auto margin_auto = [&](const ElementState& cs, int axis, bool start) {
        return cs.margin_auto[static_cast<size_t>(axis == 0 ? (start ? kLeft : kRight)
                                                            : (start ? kTop : kBottom))];
    };

    // Base and hypothetical main sizes.
    for (Item& item : items) {
        ElementState& cs = *item.state;
        const auto& cst = cs.style;
        // Needed before the first layout of the item, because the margins and the border-box
        // conversions below read the resolved edges.
        ResolveEdges(cs, content_w);
        item.margin_main = margin(cs, main, true) + margin(cs, main, false);
        item.margin_cross = margin(cs, cross, true) + margin(cs, cross, false);
        auto align_self = cst.align_self;
        // The cast relies on AlignSelf listing the values of AlignItems in the same order after
        // one extra entry, so the two enums must change together.
        item.align = align_self == style::AlignSelf::Auto
                         ? style.align_items
                         : static_cast<style::AlignItems>(static_cast<int>(align_self) - 1);
        auto to_border = [&](float v) { return row ? ToBorderWidth(cs, v) : ToBorderHeight(cs, v); };
        const style::Length& main_property = row ? cst.width : cst.height;
        // The order of preference is flex-basis, then width or height, then the content.
        // Percentages of an unknown main size are passed over.
        if (cs.kind != Kind::Text && Definite(cst.flex_basis, main_size)) {
            item.base = to_border(cst.flex_basis.Resolve(main_size));
        } else if (cs.kind != Kind::Text && Definite(main_property, main_size)) {
            item.base = to_border(main_property.Resolve(main_size));
        } else if (row) {
            // In a row the content size is the widest the item wants to be; if that is too much,
            // the shrink step below reduces it.
            float min_content = 0, max_content = 0;
            Intrinsic(*item.element, min_content, max_content);
            item.base = max_content;
        } else {
            // In a column the height depends on the width, so the item is measured at the width it
            // is expected to get: the full cross size if stretched, else shrunk to its content.
            const bool stretch = item.align == style::AlignItems::Stretch && cst.width.IsAuto();
            LayoutInput input{content_w, -1.0f, content_w, -1.0f, -1.0f, !stretch};
            if (stretch) input.forced_width = std::max(0.0f, content_w - item.margin_cross);
            item.base = Layout(*item.element, input, Mode::Measure).size.y;
        }
        // Without a minimum in the style the floor is the padding and border, so shrinking may
        // take an item below the width of its longest word.
        item.min_main = row ? MinBorderWidth(cs, content_w) : MinBorderHeight(cs, content_h);
        item.max_main = row ? MaxBorderWidth(cs, content_w) : MaxBorderHeight(cs, content_h);
        item.hypothetical = Clamp(item.base, item.min_main, item.max_main);
        item.target = item.hypothetical;
    }

    // Lines.
    std::vector<std::pair<size_t, size_t>> lines;  // [begin, end) of items
    {
        // An unknown main size offers nothing to wrap against, so all items stay on one line.
        const bool wrap = style.flex_wrap != style::FlexWrap::Nowrap && main_size >= 0;
        size_t begin = 0;
        float used = 0;
        for (size_t i = 0; i < items.size(); ++i) {
            const float outer = items[i].hypothetical + items[i].margin_main;
            // With a size of 300, a gap of 10 and items of 140, two items use 290 and the third
            // would need 440, so it starts a new line. An item too large for any line still gets
            // one, because a line is not closed while empty.
            if (wrap && i > begin && used + main_gap + outer > main_size + kFitTolerance) {
                lines.push_back({begin, i});
                begin = i;
                used = 0;
            }
            used += (i > begin ? main_gap : 0) + outer;
        }
        // A container without items still gets one empty line, so the code below can count on
        // having a line.
        if (begin < items.size() || lines.empty()) lines.push_back({begin, items.size()});
    }

    // Flexible lengths, line by line.
    if (main_size >= 0) {
        // Shares out the free or missing space of a line. With an unknown main size this is
        // skipped, and items keep their hypothetical sizes.
        for (auto [begin, end] : lines) {
            if (begin == end) continue;
            const float gaps = main_gap * static_cast<float>(end - begin - 1);
            float sum_hypothetical = gaps;
            for (size_t i = begin; i < end; ++i)
                sum_hypothetical += items[i].hypothetical + items[i].margin_main;
            // One decision for the whole line: either all flexible items grow or all shrink.
            const bool grow = sum_hypothetical < main_size;
            for (size_t i = begin; i < end; ++i) {
                Item& item = items[i];
                const float factor = grow ? item.state->style.flex_grow : item.state->style.flex_shrink;
                // Items that cannot move in the chosen direction are settled at once: those with a
                // factor of 0, and those whose limit already holds them on the far side of their
                // base size.
                item.frozen = factor <= 0 || (grow && item.base > item.hypothetical) ||
                              (!grow && item.base < item.hypothetical);
                item.target = item.hypothetical;
            }
            // A round either ends the loop or settles at least one item, so one round more than
            // there are items is enough.
            for (size_t round = 0; round <= end - begin; ++round) {
                float used = gaps;
                float factors = 0;
                bool any = false;
                for (size_t i = begin; i < end; ++i) {
                    const Item& item = items[i];
                    // Items still in play count with their base size, since space is shared out
                    // afresh from there in each round.
                    used += (item.frozen ? item.target : item.base) + item.margin_main;
                    if (item.frozen) continue;
                    any = true;
                    // Shrinking is weighted by size: bases of 200 and 100 in a container of 240
                    // lose 40 and 20 of the missing 60, and end at 160 and 80.
                    factors += grow ? item.state->style.flex_grow : item.state->style.flex_shrink * item.base;
                }
                if (!any) break;
                float remaining = main_size - used;
                if (grow) {
                    float sum_grow = 0;
                    for (size_t i = begin; i < end; ++i)
                        if (!items[i].frozen) sum_grow += items[i].state->style.flex_grow;
                    // Factors that add up to less than 1 hand out just that part of the free
                    // space: a single item with 0.5 and 100 pixels free grows by 50.
                    if (sum_grow < 1)
                        remaining = std::min(remaining, (main_size - sum_hypothetical) * sum_grow);
                }
                float violation = 0;
                for (size_t i = begin; i < end; ++i) {
                    Item& item = items[i];
                    if (item.frozen) continue;
                    const float share =
                        grow ? item.state->style.flex_grow : item.state->style.flex_shrink * item.base;
                    // The guard avoids dividing by zero, for example when all shrinking items have
                    // a base size of 0.
                    const float unclamped = factors > 0 ? item.base + remaining * share / factors : item.base;
                    item.target = Clamp(unclamped, item.min_main, item.max_main);
                    // Positive when minimums added more than maximums took away, negative in the
                    // opposite case.
                    violation += item.target - unclamped;
                }
                for (size_t i = begin; i < end; ++i) {
                    Item& item = items[i];
                    if (item.frozen) continue;
                    const float unclamped_target = item.target;
                    // Two items with base 0 and grow 1 in a container of 300 want 150 each. If the
                    // first is limited to 100, the violation is -50 and that item alone is frozen;
                    // the next round gives the remaining 200 to the second.
                    if (violation == 0 || (violation > 0 && unclamped_target <= item.min_main) ||
                        (violation < 0 && unclamped_target >= item.max_main))
                        item.frozen = true;
                }
                if (violation == 0) break;
            }
        }
    }

    // Cross sizes: lay each item out at its main size.
    auto layout_item = [&](Item& item, float forced_cross) {
        // Lays an item out at its settled main size and notes its cross size. A negative
        // forced_cross leaves the cross size to the item.
        LayoutInput input{content_w, row ? content_h : -1.0f, content_w, -1.0f, -1.0f, false};
        if (row) {
            input.forced_width = item.target;
            input.avail = item.target + item.margin_main;
            input.forced_height = forced_cross;
        } else {
            input.forced_height = item.target;
            if (forced_cross >= 0) {
                input.forced_width = forced_cross;
            } else {
                // In a column an item that is not stretched is as wide as its content asks for, up
                // to the container's width.
                input.shrink = true;
                input.avail = content_w;
            }
        }
        LayoutResult r = Layout(*item.element, input, mode);
        item.cross = row ? r.size.y : r.size.x;
    };
    auto stretches = [&](const Item& item) {
        // An item with a cross size of its own, or a text, keeps its size even under stretch
        // alignment.
        const style::Length& cross_property = row ? item.state->style.height : item.state->style.width;
        return item.align == style::AlignItems::Stretch && cross_property.IsAuto() &&
               item.state->kind != Kind::Text;
    };

    std::vector<float> line_cross(lines.size(), 0.0f);
    // A single line in a container of known cross size takes all of that size, so alignment works
    // across the whole container and not just the tallest item.
    const bool single_definite = lines.size() == 1 && cross_size >= 0;
    for (size_t l = 0; l < lines.size(); ++l) {
        auto [begin, end] = lines[l];
        for (size_t i = begin; i < end; ++i) {
            Item& item = items[i];
            float forced = -1.0f;
            // Here the stretched width is known before the first layout, so the item usually does
            // not need a second one.
            if (!row && stretches(item) && single_definite)
                forced = Clamp(cross_size - item.margin_cross, MinBorderWidth(*item.state, content_w),
                               MaxBorderWidth(*item.state, content_w));
            layout_item(item, forced);
            line_cross[l] = std::max(line_cross[l], item.cross + item.margin_cross);
        }
        if (single_definite) line_cross[l] = cross_size;
        // A second round, because the size to stretch to is known only after all items of the line
        // were laid out. In a row with items 40 and 60 tall, the first is laid out again at 60.
        for (size_t i = begin; i < end; ++i) {
            Item& item = items[i];
            if (!stretches(item)) continue;
            float wanted = line_cross[l] - item.margin_cross;
            wanted = row ? Clamp(wanted, MinBorderHeight(*item.state, content_h),
                                 MaxBorderHeight(*item.state, content_h))
                         : Clamp(wanted, MinBorderWidth(*item.state, content_w),
                                 MaxBorderWidth(*item.state, content_w));
            // An item that already has the wanted size is left alone. Items of a column with
            // several lines were shrunk to their content, so they run again with the width forced.
            if (std::abs(wanted - item.cross) > 0.001f || (!row && !single_definite))
                layout_item(item, std::max(0.0f, wanted));
        }
    }

    // Positions.
    float total_cross = 0;
    for (size_t l = 0; l < lines.size(); ++l) total_cross += line_cross[l] + (l ? cross_gap : 0);
    const bool wrap_reverse = style.flex_wrap == style::FlexWrap::WrapReverse;
    // With reversed wrapping the lines are placed from the far cross edge backwards. In a cross
    // size of 200, lines of 50 and 60 with a gap of 10 start at 150 and 80.
    float line_start = wrap_reverse ? (cross_size >= 0 ? cross_size : total_cross) : 0.0f;
    float used_main_max = 0;
    for (size_t l = 0; l < lines.size(); ++l) {
        auto [begin, end] = lines[l];
        const size_t count = end - begin;
        // The test for an empty line keeps count - 1 from wrapping around, as the type is
        // unsigned.
        float used = main_gap * static_cast<float>(count > 0 ? count - 1 : 0);
        int auto_margins = 0;
        for (size_t i = begin; i < end; ++i) {
            used += items[i].outer_target();
            auto_margins +=
                margin_auto(*items[i].state, main, true) + margin_auto(*items[i].state, main, false);
        }
        used_main_max = std::max(used_main_max, used);
        const float container_main = main_size >= 0 ? main_size : used;
        // Zero when the container takes its size from the items, negative when the items overflow.
        float free = container_main - used;
        float lead = 0, between = main_gap, auto_share = 0;
        // Auto margins take all the free space, which leaves nothing for justify-content to
        // distribute.
        if (free > 0 && auto_margins > 0) {
            auto_share = free / static_cast<float>(auto_margins);
        } else if (count > 0) {
            switch (style.justify_content) {
                case style::JustifyContent::FlexEnd:
                    // A negative value is kept, so items that overflow stick out at the start
                    // edge; with centring they stick out on both sides.
                    lead = free;
                    break;
                case style::JustifyContent::Center:
                    lead = free / 2;
                    break;
                case style::JustifyContent::SpaceBetween:
                    if (count > 1 && free > 0) between += free / static_cast<float>(count - 1);
                    break;
                case style::JustifyContent::SpaceAround:
                    if (free > 0) {
                        // With 60 pixels free and 3 items, each item has 10 on either side: 10
                        // before the first and 20 more between neighbours. Even spacing below
                        // gives 15 in all four places.
                        lead = free / static_cast<float>(count) / 2;
                        between += free / static_cast<float>(count);
                    }
                    break;
                case style::JustifyContent::SpaceEvenly:
                    if (free > 0) {
                        lead = free / static_cast<float>(count + 1);
                        between += free / static_cast<float>(count + 1);
                    }
                    break;
                default:
                    break;
            }
        }
        // In reverse the line's own size is taken off first, so that line_start is its near edge,
        // just as in the forward direction.
        if (wrap_reverse) line_start -= line_cross[l];
        float cursor = lead;
        for (size_t i = begin; i < end; ++i) {
            Item& item = items[i];
            ElementState& cs = *item.state;
            float start_margin = margin(cs, main, true);
            if (auto_share > 0 && margin_auto(cs, main, true)) start_margin += auto_share;
            float end_margin = margin(cs, main, false);
            if (auto_share > 0 && margin_auto(cs, main, false)) end_margin += auto_share;
            float main_pos = cursor + start_margin;
            // Mirrors the position within the container: an item 100 wide at 0 in a container of
            // 300 moves to 200. The cursor itself still advances in document order.
            if (reverse) main_pos = container_main - main_pos - item.target;
            cursor += start_margin + item.target + end_margin + between;

            // Negative when the item is larger than its line. Alignment then lets it stick out,
            // while auto margins hold it at the start.
            const float room = line_cross[l] - item.cross - item.margin_cross;
            float cross_pos = margin(cs, cross, true);
            const bool auto_start = margin_auto(cs, cross, true);
            const bool auto_end = margin_auto(cs, cross, false);
            // Auto margins on the cross axis come before align-items; with just the end margin
            // auto the item stays at the start.
            if (auto_start && auto_end)
                cross_pos += std::max(0.0f, room) / 2;
            else if (auto_start)
                cross_pos += std::max(0.0f, room);
            else if (!auto_end) {
                if (item.align == style::AlignItems::FlexEnd)
                    cross_pos += room;
                else if (item.align == style::AlignItems::Center)
                    cross_pos += room / 2;
            }
            Vector2f offset;
            // Maps the two axes back to x and y, whichever of them is the main one.
            Axis(offset, main) = main_pos;
            Axis(offset, cross) = line_start + cross_pos;
            cs.anchor[0] = cs.anchor[1] = &element;
            cs.offset = origin + offset;
            Extend(extent, cs);
        }
        if (!wrap_reverse)
            line_start += line_cross[l] + cross_gap;
        else
            line_start -= cross_gap;
    }
    // The result is the content height, which is the cross size for a row and the main size for a
    // column. A column of unknown height is as tall as its longest line.
    if (row) return total_cross;
    return main_size >= 0 ? main_size : used_main_max;
}

// ---------------------------------------------------------------------------
// Replaced elements and the select

Vector2f LayoutEngine::ReplacedSize(Element& element, ElementState& s) {
    // Gives content sizes without padding and border; Run and Intrinsic add those themselves.
    font::Font* font = services_.FontFor(s);
    const float em = s.style.font_size;
    const float line = Services::LineHeight(s, font);
    switch (s.kind) {
        case Kind::Image: {
            int image = services_.ImageFor(element, s);
            // A negative index means there is no image to measure, so the element gets an empty
            // content size.
            if (image < 0) return {};
            Vector2i size = services_.GetImage(image).size;
            return {static_cast<float>(size.x), static_cast<float>(size.y)};
        }
        case Kind::Checkbox:
        case Kind::Radio:
            // Rounded to whole pixels; the height is not taken from the line height, unlike the
            // text field and the button.
            return {std::round(em), std::round(em)};
        case Kind::TextField:
            return {std::round(10 * em), line};
        case Kind::Button: {
            // The label is the `value` attribute, not the element's children. Without a font its
            // width counts as 0.
            String value = element.GetAttribute<String>("value", String());
            return {font ? font->GetStringWidth(value) : 0.0f, line};
        }
        default:
            return {};
    }
}

float LayoutEngine::SelectContent(Element& element, ElementState& s, Mode mode, float& baseline) {
    font::Font* font = services_.FontFor(s);
    // The select itself is one line tall whatever its options are; they are stacked in the list
    // that FinishSelectList lays out.
    baseline = services_.TextBaseline(s);
    // Remembered once per final layout, so that FinishSelectList, CollectPositioned and Place all
    // go by the same answer.
    if (mode == Mode::Final) s.list_open = IsOpenSelect(element);
    return Services::LineHeight(s, font);
}

void LayoutEngine::FinishSelectList(Element& element, ElementState& s, Mode mode) {
    if (mode != Mode::Final || !s.list_open) return;
    // The open list hangs below the select: as wide as the select or its
    // widest option, options stacked as blocks.
    float list_w = s.size.x;
    // The list has to be wide enough for each option with its margins inside both list borders, so
    // the widths are gathered before any option is laid out.
    for (int i = 0; i < element.GetNumChildren(); ++i) {
        Element& option = *element.GetChild(i);
        ElementState* os = StateOf(&option);
        if (!IsShown(os) || os->kind != Kind::Option) continue;
        float min_content = 0, max_content = 0;
        Intrinsic(option, min_content, max_content);
        list_w = std::max(list_w, max_content + FixedEdgesX(*os).margin + 2 * kListBorder);
    }
    const float inner_w = list_w - 2 * kListBorder;
    float y = kListBorder;
    for (int i = 0; i < element.GetNumChildren(); ++i) {
        Element& option = *element.GetChild(i);
        ElementState* os = StateOf(&option);
        if (!IsShown(os) || os->kind != Kind::Option) continue;
        // Options are not asked to shrink, so a short one still fills the width of the list.
        LayoutResult r = Layout(option, {inner_w, -1.0f, inner_w, -1.0f, -1.0f, false}, Mode::Final);
        os->anchor[0] = os->anchor[1] = &element;
        // Relative to the select, with its bottom edge as the top of the list. Option margins add
        // up here and do not collapse.
        os->offset = {kListBorder + os->margin[kLeft], s.size.y + y + os->margin[kTop]};
        y += os->margin[kTop] + r.size.y + os->margin[kBottom];
    }
    // Also relative to the select. Place may later move the options with list_shift to open the
    // list upwards, without another layout.
    s.list_rect = Rectanglef::FromCorners({0, s.size.y}, {list_w, s.size.y + y + kListBorder});
}

// ---------------------------------------------------------------------------
// Positioned boxes

namespace {

// The absolutely positioned boxes whose containing block is `parent` (or
// the viewport's, with `fixed`), skipping hidden subtrees and closed lists.
void CollectPositioned(Element& parent, bool absolute, bool fixed, std::vector<Element*>& out) {
    // Options of a closed list are not laid out, so boxes inside them must not be collected.
    const bool closed_select = State(parent).kind == Kind::Select && !State(parent).list_open;
    for (int i = 0; i < parent.GetNumChildren(); ++i) {
        Element& child = *parent.GetChild(i);
        ElementState* cs = StateOf(&child);
        if (!IsShown(cs) || cs->kind == Kind::Text) continue;
        if (closed_select && cs->kind == Kind::Option) continue;
        switch (cs->style.position) {
            case style::Position::Fixed:
                if (fixed) out.push_back(&child);
                // Any positioned element becomes the containing block for absolute boxes below it,
                // so the search inside it goes on for fixed boxes alone. A static element passes
                // both flags on unchanged.
                CollectPositioned(child, false, fixed, out);
                break;
            case style::Position::Absolute:
                if (absolute) out.push_back(&child);
                CollectPositioned(child, false, fixed, out);
                break;
            case style::Position::Relative:
                CollectPositioned(child, false, fixed, out);
                break;
            case style::Position::Static:
                CollectPositioned(child, absolute, fixed, out);
                break;
        }
    }
}

}  // namespace

void LayoutEngine::LayoutAbsolutes(Element* container, Element& root, Vector2f& extent) {
    std::vector<Element*> boxes;
    float cb_width = viewport_.x;
    float cb_height = viewport_.y;
    Vector2f origin;
    if (container) {
        ElementState& cs = State(*container);
        // Fixed boxes are left out here; they belong to the viewport and are collected by the call
        // with a null container.
        CollectPositioned(*container, true, false, boxes);
        Rectanglef padding_box = PaddingBox(cs);
        cb_width = padding_box.Width();
        cb_height = padding_box.Height();
        origin = padding_box.p0;
    } else {
        // If the root is positioned, its own run has already placed the absolute boxes below it,
        // so taking them here would place them twice.
        CollectPositioned(root, !State(root).style.IsPositioned(), true, boxes);
    }
    for (Element* box : boxes) PlaceAbsolute(*box, container, cb_width, cb_height, origin, extent);
}

void LayoutEngine::PlaceAbsolute(Element& element, Element* container, float cb_width, float cb_height,
                                 Vector2f origin, Vector2f& extent) {
    ElementState& s = State(element);
    // Run resolves the edges again, but the forced sizes below need the margins before that.
    ResolveEdges(s, cb_width);
    const auto& inset = s.style.inset;
    const bool left_auto = inset[kLeft].IsAuto(), right_auto = inset[kRight].IsAuto();
    const bool top_auto = inset[kTop].IsAuto(), bottom_auto = inset[kBottom].IsAuto();
    const float left = inset[kLeft].Resolve(cb_width), right = inset[kRight].Resolve(cb_width);
    const float top = inset[kTop].Resolve(cb_height), bottom = inset[kBottom].Resolve(cb_height);
    const bool replaced = IsReplaced(s.kind);

    LayoutInput input{cb_width, cb_height, cb_width, -1.0f, -1.0f, false};
    if (s.style.width.IsAuto() && !replaced) {
        if (!left_auto && !right_auto) {
            // With both insets set, an auto width fills the space between them: 400 less 10 on the
            // left and 30 on the right leaves 360. Replaced elements keep their natural size
            // instead.
            input.forced_width = std::max(0.0f, cb_width - left - right - s.margin[kLeft] - s.margin[kRight]);
        } else {
            input.shrink = true;
            // An inset that is set narrows the room the content may use; an auto one counts as 0.
            input.avail = cb_width - (left_auto ? 0 : left) - (right_auto ? 0 : right);
        }
    }
    if (s.style.height.IsAuto() && !replaced && !top_auto && !bottom_auto)
        input.forced_height = std::max(0.0f, cb_height - top - bottom - s.margin[kTop] - s.margin[kBottom]);
    // Laid out in final mode straight away, since the size and position found here are not revised
    // later in the pass.
    LayoutResult r = Layout(element, input, Mode::Final);

    // Each axis from its start inset, else from its end inset, else where
    // the box would have been in the flow.
    s.shift = {};
    // The axes are handled separately because they may end up with different anchors, for example
    // left from an inset and top from the flow.
    auto place = [&](int axis, size_t start_edge, size_t end_edge, float cb_size, float size) {
        const style::Length& start = inset[start_edge];
        const style::Length& end = inset[end_edge];
        float& offset = Axis(s.offset, axis);
        if (!start.IsAuto()) {
            s.anchor[axis] = container;
            offset = Axis(origin, axis) + start.Resolve(cb_size) + s.margin[start_edge];
        } else if (!end.IsAuto()) {
            s.anchor[axis] = container;
            // With a right inset of 20 in a block 300 wide, a box of 100 starts at 180.
            offset = Axis(origin, axis) + cb_size - end.Resolve(cb_size) - s.margin[end_edge] - size;
        } else {
            // The anchor is the element the box would have flowed in, so the box moves and scrolls
            // with that element and not with its containing block.
            s.anchor[axis] = s.static_anchor;
            offset = Axis(s.static_offset, axis) + s.margin[start_edge];
        }
    };
    place(0, kLeft, kRight, cb_width, r.size.x);
    place(1, kTop, kBottom, cb_height, r.size.y);
    // The offsets are in the container's coordinates only if both axes are anchored to it;
    // otherwise they cannot be compared with its extent.
    if (container && s.anchor[0] == container && s.anchor[1] == container) Extend(extent, s);
}

// ---------------------------------------------------------------------------
// Intrinsic widths

void LayoutEngine::TextIntrinsic(Element& element, ElementState& s, float& min_width, float& max_width) {
    min_width = max_width = 0;
    if (!EnsureBreaker(element, s)) return;
    font::TextLine line;
    // No room at all on a line treated as empty makes the breaker give up one unbreakable piece at
    // a time, so the widest of them is the minimum.
    while (!s.breaker->Done() && s.breaker->Next(0.0f, true, false, line))
        min_width = std::max(min_width, line.width);
    s.breaker->Reset();
    // With endless room only preserved line feeds end a line, so the longest such line is the
    // maximum.
    while (!s.breaker->Done() && s.breaker->Next(kInfinity, true, false, line))
        max_width = std::max(max_width, line.width);
    s.breaker->Reset();
    min_width = std::min(min_width, max_width);
}

void LayoutEngine::Intrinsic(Element& element, float& min_width, float& max_width) {
    ElementState& s = State(element);
    // The cached widths do not depend on the containing block, so they hold for whatever room the
    // element is offered. Layout and its dirty flags do not touch this cache.
    if (s.intrinsic_valid) {
        min_width = s.min_content;
        max_width = s.max_content;
        return;
    }
    const auto& style = s.style;
    const FixedEdges edges = FixedEdgesX(s);
    auto to_border = [&](float v) {
        return style.box_sizing == style::BoxSizing::BorderBox ? std::max(v, edges.box) : v + edges.box;
    };
    float lo = 0, hi = 0;
    if (s.kind == Kind::Text) {
        TextIntrinsic(element, s, lo, hi);
    } else if (style.width.type == style::Length::Type::Px) {
        // A width in pixels fixes both values. A percentage does not count here, because its base
        // may itself depend on the result.
        lo = hi = to_border(style.width.value);
    } else if (IsReplaced(s.kind)) {
        lo = hi = ReplacedSize(element, s).x + edges.box;
    } else if (s.kind == Kind::Select) {
        font::Font* font = services_.FontFor(s);
        float widest = 0;
        auto* select = dynamic_cast<ElementFormControlSelect*>(&element);
        // The loop does not run without a font or if the element is not a select, and the text
        // width then stays 0.
        for (int i = 0; select && font && i < select->GetNumOptions(); ++i)
            widest = std::max(widest, font->GetStringWidth(select->GetOption(i)->GetTextContent()));
        // The widest label is rounded up, and three quarters of the font size are added beside it:
        // labels of 80.2 at a size of 16 give 81 + 12 = 93 before the edges.
        lo = hi = std::ceil(widest) + std::round(style.font_size * 0.75f) + edges.box;
    } else if (style.display == style::Display::Flex) {
        const bool row = style.flex_direction == style::FlexDirection::Row ||
                         style.flex_direction == style::FlexDirection::RowReverse;
        const bool wrap = style.flex_wrap != style::FlexWrap::Nowrap;
        // A percentage gap counts as 0, since there is no size yet to take it from.
        const float gap = (row ? style.column_gap : style.row_gap).type == style::Length::Type::Px
                              ? (row ? style.column_gap : style.row_gap).value
                              : 0.0f;
        int count = 0;
        for (int i = 0; i < element.GetNumChildren(); ++i) {
            Element& child = *element.GetChild(i);
            ElementState* cs = StateOf(&child);
            if (!IsShown(cs) || (cs->kind != Kind::Text && IsOutOfFlow(*cs))) continue;
            float cmin = 0, cmax = 0;
            Intrinsic(child, cmin, cmax);
            const float m = FixedEdgesX(*cs).margin;
            if (row) {
                // In a row the widths add up, with a gap before each item but the first. If
                // wrapping is allowed, the minimum is the widest single item, as each may end up
                // on a line of its own.
                hi += cmax + m + (count ? gap : 0);
                lo = wrap ? std::max(lo, cmin + m) : lo + cmin + m + (count ? gap : 0);
            } else {
                hi = std::max(hi, cmax + m);
                lo = std::max(lo, cmin + m);
            }
            ++count;
        }
        lo += edges.box;
        hi += edges.box;
    } else {
        float block_min = 0, block_max = 0, run_min = 0, run_max = 0;
        // Ends a line of inline content: the block values keep the widest line so far, and the
        // sums start again from 0.
        auto end_run = [&] {
            block_min = std::max(block_min, run_min);
            block_max = std::max(block_max, run_max);
            run_min = run_max = 0;
        };
        // Inline content adds up along a line; blocks stack.
        std::function<void(Element&)> walk = [&](Element& parent) {
            // The function calls itself for inline spans, so their contents add to the same line
            // as the text around them.
            for (int i = 0; i < parent.GetNumChildren(); ++i) {
                Element& child = *parent.GetChild(i);
                ElementState* cs = StateOf(&child);
                if (!IsShown(cs)) continue;
                if (cs->kind != Kind::Text && IsOutOfFlow(*cs)) continue;
                float cmin = 0, cmax = 0;
                if (cs->kind == Kind::Text) {
                    Intrinsic(child, cmin, cmax);
                    // Breaking at blanks makes the longest word the minimum, while the unbroken
                    // line is the sum of all pieces.
                    run_min = std::max(run_min, cmin);
                    run_max += cmax;
                } else if (cs->kind == Kind::Break) {
                    end_run();
                } else if (cs->style.display == style::Display::Inline && !IsReplaced(cs->kind) &&
                           cs->kind != Kind::Select) {
                    const FixedEdges e = FixedEdgesX(*cs);
                    // The edges of a span count towards the unbroken line alone; the minimum looks
                    // just at the pieces inside.
                    run_max += e.box + e.margin;
                    walk(child);
                } else if (!IsBlockLevel(*cs)) {
                    Intrinsic(child, cmin, cmax);
                    const float m = FixedEdgesX(*cs).margin;
                    run_min = std::max(run_min, cmin + m);
                    run_max += cmax + m;
                } else {
                    // A block ends the line before it and then competes with the other lines by
                    // its own width, margins included.
                    end_run();
                    Intrinsic(child, cmin, cmax);
                    const float m = FixedEdgesX(*cs).margin;
                    block_min = std::max(block_min, cmin + m);
                    block_max = std::max(block_max, cmax + m);
                }
            }
        };
        walk(element);
        // The last line has no block or break after it, so it has to be closed here.
        end_run();
        lo = block_min + edges.box;
        hi = block_max + edges.box;
    }
    // Limits in pixels apply to both values, converted to border-box widths first. Percentage
    // limits are left to Run, which knows the containing block.
    if (s.kind != Kind::Text) {
        if (style.min_width.type == style::Length::Type::Px) {
            const float m = to_border(style.min_width.value);
            lo = std::max(lo, m);
            hi = std::max(hi, m);
        }
        if (style.max_width.type == style::Length::Type::Px) {
            const float m = to_border(style.max_width.value);
            lo = std::min(lo, m);
            hi = std::min(hi, m);
        }
    }
    // Keeps the pair ordered, which the shrink-to-fit formula in Run expects.
    hi = std::max(hi, lo);
    s.min_content = min_width = lo;
    s.max_content = max_width = hi;
    s.intrinsic_valid = true;
}

// ---------------------------------------------------------------------------
// Placement

namespace {

// Compares the fields that Place writes, so SetBox is called only when one of them changed.
bool SameBox(const ElementBox& a, const ElementBox& b) {
    return a.position == b.position && a.size == b.size && a.client_size == b.client_size &&
           a.scroll_size == b.scroll_size && a.displayed == b.displayed &&
           a.clip_children == b.clip_children && a.pointer_events == b.pointer_events &&
           a.focusable == b.focusable;
}

// Works through the whole subtree, since a hidden element hides its descendants too. A box that
// was not displayed is not set again.
void Hide(Element& element) {
    if (ElementState* s = StateOf(&element)) s->displayed = false;
    ElementBox box = element.GetBox();
    if (box.displayed) {
        box.displayed = false;
        element.SetBox(box);
    }
    for (int i = 0; i < element.GetNumChildren(); ++i) Hide(*element.GetChild(i));
}

void PlaceScrollBars(Element& element, ElementState& s) {
    // A bar that is not needed leaves its rectangles empty, so a bar that vanishes shows up as a
    // change below.
    Rectanglef vtrack, vthumb, htrack, hthumb;
    const auto& style = s.style;
    const Rectanglef pad = PaddingBox(s);
    const Vector2f client = pad.Size();
    // The half pixel of slack keeps rounding in the scroll size from bringing up a bar on content
    // that fits.
    const bool vertical = style.overflow_y == style::Overflow::Scroll ||
                          (style.overflow_y == style::Overflow::Auto && s.scroll_size.y > client.y + 0.5f);
    const bool horizontal = style.overflow_x == style::Overflow::Scroll ||
                            (style.overflow_x == style::Overflow::Auto && s.scroll_size.x > client.x + 0.5f);
    constexpr float kMinThumb = 16.0f;
    if (vertical && client.y > 0) {
        // The track ends above the horizontal bar when both are shown, so the two do not overlap
        // in the corner.
        vtrack = Rectanglef::FromCorners({pad.p1.x - kScrollBarWidth, pad.p0.y},
                                         {pad.p1.x, pad.p1.y - (horizontal ? kScrollBarWidth : 0)});
        const float track = vtrack.Height();
        // The thumb takes the visible share of the track: a view of 200 on content of 800 gives 50
        // on a track of 200. It is at least 16 pixels long, but not longer than the track.
        const float length =
            std::min(track, std::max(kMinThumb, track * client.y / std::max(s.scroll_size.y, 1.0f)));
        const float range = s.scroll_size.y - client.y;
        // Maps the scroll range onto the way the thumb can travel. In that example, 300 of 600
        // scrolled puts it at 75 of 150; the test avoids dividing by zero when nothing scrolls.
        const float at = range > 0 ? (track - length) * element.GetScrollTop() / range : 0.0f;
        vthumb = Rectanglef::FromPositionSize({vtrack.p0.x, vtrack.p0.y + at}, {kScrollBarWidth, length});
    }
    if (horizontal && client.x > 0) {
        htrack = Rectanglef::FromCorners({pad.p0.x, pad.p1.y - kScrollBarWidth},
                                         {pad.p1.x - (vertical ? kScrollBarWidth : 0), pad.p1.y});
        const float track = htrack.Width();
        const float length =
            std::min(track, std::max(kMinThumb, track * client.x / std::max(s.scroll_size.x, 1.0f)));
        const float range = s.scroll_size.x - client.x;
        const float at = range > 0 ? (track - length) * element.GetScrollLeft() / range : 0.0f;
        hthumb = Rectanglef::FromPositionSize({htrack.p0.x + at, htrack.p0.y}, {length, kScrollBarWidth});
    }
    // The stored bars are marked invalid only when a rectangle differs, so placing again without a
    // change costs nothing further.
    if (vtrack != s.vbar_track || vthumb != s.vbar_thumb || htrack != s.hbar_track ||
        hthumb != s.hbar_thumb) {
        s.vbar_track = vtrack;
        s.vbar_thumb = vthumb;
        s.hbar_track = htrack;
        s.hbar_thumb = hthumb;
        s.bars_valid = false;
    }
}

// Visits parents before children and turns offsets into screen positions. An element that was not
// laid out, or an option of a closed list, is hidden with all that lies below it.
void Place(Element& element, ElementState* parent, Vector2f viewport) {
    ElementState* s = StateOf(&element);
    bool shown = IsShown(s) && s->laid_out;
    if (shown && parent && parent->kind == Kind::Select && s->kind == Kind::Option && !parent->list_open)
        shown = false;
    if (!shown) {
        Hide(element);
        return;
    }
    s->displayed = true;
    Vector2f position;
    for (int axis = 0; axis < 2; ++axis) {
        float base = 0;
        // An anchor is an ancestor, so its position was set earlier on the way down. Its scroll
        // offset is taken off, and the shift of relative positioning comes in here. Without an
        // anchor the viewport corner is the base.
        if (Element* anchor = s->anchor[axis]) {
            ElementState& a = State(*anchor);
            base =
                (axis == 0 ? a.position.x - anchor->GetScrollLeft() : a.position.y - anchor->GetScrollTop());
        }
        Axis(position, axis) = base + (axis == 0 ? s->offset.x + s->shift.x : s->offset.y + s->shift.y);
    }
    // Moves the options along when the list opens upwards. The select sets list_shift further
    // down, before it visits its children.
    if (parent && parent->kind == Kind::Select && s->kind == Kind::Option) position.y += parent->list_shift;
    s->position = position;
    // Opacity multiplies down the tree: 0.5 inside 0.5 gives 0.25.
    s->opacity = (parent ? parent->opacity : 1.0f) * s->style.opacity;

    ElementBox box = element.GetBox();
    box.position = position;
    box.size = s->size;
    box.client_size = s->kind == Kind::Text ? s->size : PaddingBox(*s).Size();
    box.scroll_size = s->kind == Kind::Text ? s->size : s->scroll_size;
    box.displayed = true;
    box.clip_children = s->style.ClipsContent();
    box.pointer_events = s->style.pointer_events == style::PointerEvents::Auto;
    if (!SameBox(box, element.GetBox())) element.SetBox(box);

    if (s->kind == Kind::Select && s->list_open) {
        // Open upwards when the list does not fit below but does above.
        const float height = s->list_rect.Height();
        float shift = 0;
        // A select 30 tall at 500 with a list of 120 would reach 650 in a viewport of 600. There
        // is room above, so the shift is -150 and the list runs from 380 to 500. If it fits on
        // neither side it stays below.
        if (position.y + s->size.y + height > viewport.y && position.y - height >= 0)
            shift = -(s->size.y + height);
        if (shift != s->list_shift) {
            s->list_shift = shift;
            s->list_valid = false;
        }
    }
    if (s->kind != Kind::Text) PlaceScrollBars(element, *s);
    // Comes last, because the children read this element's position, opacity and list shift.
    for (int i = 0; i < element.GetNumChildren(); ++i) Place(*element.GetChild(i), s, viewport);
}

}  // namespace

// Needs a finished LayoutDocument. It sizes nothing and reads the scroll positions afresh, so a
// scrolled document can be placed again from the stored offsets.
void PlaceDocument(ElementDocument& document, Vector2f viewport) {
    Place(document, nullptr, viewport);
}

}  // namespace docui::look
