// Layout of a document: block and inline formatting (line boxes with
// wrapping, inline blocks), flex containers (row and column, wrap, grow and
// shrink), relative, absolute and fixed positioning, the open list of a
// select, and scrollable overflow.
//
// Each box keeps the input it was last laid out with; a box whose subtree did
// not change and whose input is the same keeps its result, so a change lays
// out again only the boxes on the way from the change to the root and the
// ones whose room changed. Boxes are stored relative to anchors (normally
// the parent); PlaceDocument turns them into the elements' absolute boxes.
#pragma once

#include "docui/look/Services.h"

namespace docui::look {

class LayoutEngine {
public:
    LayoutEngine(Services& services, Vector2f viewport);

    void LayoutDocument(ElementDocument& document);

    // Border-box widths of the element's content on one line (max) and with
    // every possible break taken (min).
    void Intrinsic(Element& element, float& min_width, float& max_width);

private:
    enum class Mode { Measure, Final };

    LayoutResult Layout(Element& element, const LayoutInput& input, Mode mode);
    LayoutResult Run(Element& element, ElementState& state, const LayoutInput& input, Mode mode);
    void ResolveEdges(ElementState& state, float cb_width) const;

    float FlowContent(Element& element, ElementState& state, float content_width, float content_height,
                      Mode mode, Vector2f& extent, float& baseline);
    float InlineFlow(Element& owner, ElementState& owner_state, const std::vector<Element*>& run,
                     Vector2f origin, float content_width, Mode mode, Vector2f& extent, float& baseline);
    float FlexContent(Element& element, ElementState& state, float content_width, float content_height,
                      Mode mode, Vector2f& extent);
    float SelectContent(Element& element, ElementState& state, Mode mode, float& baseline);
    void FinishSelectList(Element& element, ElementState& state, Mode mode);
    Vector2f ReplacedSize(Element& element, ElementState& state);

    void LayoutAbsolutes(Element* container, Element& root, Vector2f& extent);
    void PlaceAbsolute(Element& element, Element* container, float cb_width, float cb_height, Vector2f origin,
                       Vector2f& extent);
    void TextIntrinsic(Element& element, ElementState& state, float& min_width, float& max_width);
    bool EnsureBreaker(Element& element, ElementState& state);

    Services& services_;
    Vector2f viewport_;
    unsigned pass_ = 0;
};

// Sets every element's box (absolute position, size, client and scroll
// sizes, whether it is displayed) from the layout, the scroll offsets and the
// anchors; places the scroll bars and the open list of a select.
void PlaceDocument(ElementDocument& document, Vector2f viewport);

// Scroll bar thickness in pixels (they are drawn over the padding box).
constexpr float kScrollBarWidth = 6.0f;
// Border width of a select's open list.
constexpr float kListBorder = 1.0f;

}  // namespace docui::look
