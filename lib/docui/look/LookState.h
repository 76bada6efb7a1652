// The look's state attached to elements and documents: computed styles, the
// layout caches, the laid-out boxes, and the geometry compiled through the
// render interface. Shared by the style, layout, paint and debugger code of
// the look; not part of the toolkit's public surface.
#pragma once

#include "docui/Element.h"
#include "docui/ElementDocument.h"
#include "docui/RenderInterface.h"
#include "docui/font/FontEngine.h"
#include "docui/font/LineBreaker.h"
#include "docui/style/ComputedStyle.h"
#include "docui/style/StyleSheet.h"

#include <array>
#include <limits>
#include <memory>
#include <vector>

namespace docui::look {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// What an element is to the look (its tag, and for inputs the type).
enum class Kind : unsigned char {
    Generic,
    Text,       // a run of text (ElementText)
    Break,      // <br>: a forced line break
    Image,      // <img src>
    Select,     // the drop-down list
    Option,     // an option of a select
    Checkbox,   // <input type="checkbox">
    Radio,      // <input type="radio">
    TextField,  // <input type="text|password">
    Button,     // <input type="button|submit">
};

// One triangle list as the render interface receives it; the arrays stay
// alive and unchanged while it is compiled.
struct GeometryPart {
    std::vector<Vertex> vertices;
    std::vector<int> indices;
    CompiledGeometryHandle handle = 0;
    int atlas_page = -1;  // glyphs: drawn with this atlas page's texture
    int image = -1;       // an image: drawn with this entry of the look's image table
};

// The geometry of one element (or of one of its extras: scroll bars, the
// drop-down list, the clip mask).
class Mesh {
public:
    Mesh() = default;
    ~Mesh() { Clear(); }
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;

    GeometryPart& Add(int atlas_page = -1, int image = -1);
    // The part that untextured shapes go to (made on first use, kept first).
    GeometryPart& Plain();
    // The part drawn with an atlas page (made on first use).
    GeometryPart& ForPage(int atlas_page);
    // Compiles the parts not compiled yet; returns how many were.
    int Compile(RenderInterface* render);
    // Releases every compiled handle and drops the parts.
    void Clear();
    bool Empty() const { return parts_.empty(); }
    const std::vector<GeometryPart>& Parts() const { return parts_; }

private:
    std::vector<GeometryPart> parts_;
    RenderInterface* compiled_with_ = nullptr;
};

// The size and position a parent asks of a child's box.
struct LayoutInput {
    float cb_width = 0.0f;       // containing block width (percentages of widths and edges)
    float cb_height = -1.0f;     // containing block height when definite, else -1
    float avail = 0.0f;          // room for the margin box across
    float forced_width = -1.0f;  // border-box width set by the parent (flex, stretch), else -1
    float forced_height = -1.0f;
    bool shrink = false;  // an auto width shrinks to fit the content
    friend bool operator==(const LayoutInput&, const LayoutInput&) = default;
};

struct LayoutResult {
    Vector2f size;           // border box
    float baseline = -1.0f;  // from the border box top; -1 when none
};

// A piece of text drawn on one line: pen start and baseline, relative to the
// text element's box.
struct TextRun {
    std::string text;
    float x = 0.0f;
    float baseline = 0.0f;
    float width = 0.0f;
    friend bool operator==(const TextRun&, const TextRun&) = default;
};

// The part of an inline element (a span) on one line, relative to its box,
// and whether its left and right edges (border, padding) are on this part.
struct InlinePart {
    Rectanglef rect;
    bool left_edge = true;
    bool right_edge = true;
    friend bool operator==(const InlinePart&, const InlinePart&) = default;
};

struct Clip {
    Rectanglef rect;              // absolute, already intersected with the enclosing clips
    std::vector<Element*> masks;  // elements whose rounded padding box clips too
};

struct PaintEntry {
    enum class What : unsigned char { Element, ScrollBars, DropDown };
    Element* element;
    What what;
    int clip;  // index into DocumentState::clips; 0 = none
};

class ElementState;

// The look's state of one document (kept in its root element's state).
struct DocumentState {
    style::StyleSheet sheet;
    bool sheet_ready = false;
    bool ancestor_pseudo = false;  // some selector tests a pseudo-class left of its last compound
    style::ResolveContext resolved;
    unsigned font_generation = ~0u;
    std::vector<PaintEntry> entries;
    std::vector<Clip> clips;
    bool list_valid = false;
};

class ElementState : public ElementLook {
public:
    ElementState();
    ~ElementState() override;

    Kind kind = Kind::Generic;
    std::unique_ptr<DocumentState> document;  // set on documents only

    // --- style
    style::ComputedStyle style;
    bool styled = false;
    std::size_t attribute_hash = 0;  // of the attributes the style was matched with
    String inline_text;              // the style attribute last parsed
    bool has_inline = false;
    style::DeclarationBlock inline_block;
    font::Font* font = nullptr;  // for the style's family, weight and size; null without faces
    bool font_valid = false;
    unsigned paint_version = 1;  // bumped whenever the geometry must be made again

    // --- layout caches
    bool layout_dirty = true;   // the element itself changed
    bool subtree_dirty = true;  // something below it changed
    bool final_valid = false;
    LayoutInput final_input;
    LayoutResult final_result;
    unsigned measure_pass = 0;
    bool measure_valid = false;
    LayoutInput measure_input;
    LayoutResult measure_result;
    bool intrinsic_valid = false;
    float min_content = 0.0f;  // border-box widths
    float max_content = 0.0f;

    // --- the box
    std::array<float, 4> margin{};  // used margins, by style::Edge
    std::array<bool, 4> margin_auto{};
    std::array<float, 4> border{};
    std::array<float, 4> padding{};
    Vector2f size;                            // border box
    float baseline = -1.0f;                   // from the border box top
    Element* anchor[2] = {nullptr, nullptr};  // x and y are offsets from these boxes (null: the viewport)
    Vector2f offset;                          // border box top left from the anchors' border boxes
    Vector2f shift;                           // relative positioning
    Element* static_anchor = nullptr;         // an absolutely positioned box's place in the flow
    Vector2f static_offset;
    Vector2f scroll_size;  // content extent from the padding box origin
    bool laid_out = false;
    bool displayed = false;  // decided by the placement walk
    Vector2f position;       // absolute border box, from the placement walk
    float opacity = 1.0f;    // product of the ancestors' opacities
    int clip = 0;            // clip of the element's own drawing
    int clip_inside = 0;     // clip of what it contains

    // --- text (Kind::Text)
    std::unique_ptr<font::LineBreaker> breaker;
    String breaker_text;
    font::Font* breaker_font = nullptr;
    style::WhiteSpace breaker_mode = style::WhiteSpace::Normal;
    std::vector<TextRun> runs;
    // --- inline elements
    std::vector<InlinePart> inline_parts;
    // --- images
    int image = -1;
    // --- select: the open list, relative to the select's border box
    Rectanglef list_rect;
    bool list_open = false;
    float list_shift = 0.0f;  // added to the options when the list opens upwards

    // --- scroll bars, relative to the border box (empty when none)
    Rectanglef vbar_track, vbar_thumb, hbar_track, hbar_thumb;

    // --- geometry
    Mesh mesh;
    unsigned mesh_version = 0;
    Vector2f mesh_size{-1.0f, -1.0f};
    float mesh_opacity = -1.0f;
    // The bars and the open list are drawn after the element's own box has
    // taken its new version and opacity, so each keeps what it was built from.
    Mesh bars_mesh;
    bool bars_valid = false;
    float bars_opacity = -1.0f;
    Mesh list_mesh;
    bool list_valid = false;
    unsigned list_version = 0;
    float list_opacity = -1.0f;
    Rectanglef list_built;  // list_rect as it was built, with the shift
    Mesh mask_mesh;

    bool HasScrollBars() const { return vbar_track.Width() > 0 || hbar_track.Width() > 0; }
};

// The element whose scroll bar is being dragged (null when none); a state
// clears it when it is destroyed.
extern ElementState* g_dragged_state;

inline ElementState* StateOf(const Element* element) {
    return element ? static_cast<ElementState*>(element->GetLook()) : nullptr;
}
inline ElementState& State(const Element& element) {
    return *static_cast<ElementState*>(element.GetLook());
}

// Horizontal and vertical sums of padding and border.
inline float EdgesX(const ElementState& s) {
    return s.padding[style::kLeft] + s.padding[style::kRight] + s.border[style::kLeft] +
           s.border[style::kRight];
}
inline float EdgesY(const ElementState& s) {
    return s.padding[style::kTop] + s.padding[style::kBottom] + s.border[style::kTop] +
           s.border[style::kBottom];
}
// A rectangle moved by `by` (a box's own rectangles to absolute ones).
inline Rectanglef Offset(Rectanglef r, Vector2f by) {
    return Rectanglef::FromCorners(r.p0 + by, r.p1 + by);
}
inline Vector2f ContentOrigin(const ElementState& s) {
    return {s.border[style::kLeft] + s.padding[style::kLeft], s.border[style::kTop] + s.padding[style::kTop]};
}
inline Rectanglef PaddingBox(const ElementState& s) {
    return Rectanglef::FromCorners({s.border[style::kLeft], s.border[style::kTop]},
                                   {s.size.x - s.border[style::kRight], s.size.y - s.border[style::kBottom]});
}

}  // namespace docui::look
