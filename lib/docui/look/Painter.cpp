/*
 * Turns a laid-out document into an ordered list of paint entries with clips, draws that list
 * through the render interface, and finds the element under a point from the same list. Building
 * the list assigns clips down the tree first, then stacks boxes by z-index, and puts open
 * drop-down lists last. Rendering makes or reuses meshes for the listed entries, updates the font
 * atlas textures, then walks the list from back to front; hit testing walks it from front to back.
 * The list holds raw element pointers and absolute clip rectangles, so it has to be rebuilt after
 * elements go away, move, or change their stacking or clipping. Positions are read when drawing,
 * which lets a mesh survive a move.
 */
#include "docui/look/Painter.h"

#include "docui/Core.h"
#include "docui/ElementFormControl.h"
#include "docui/font/Utf8.h"
#include "docui/look/Geometry.h"
#include "docui/look/Layout.h"

#include <algorithm>
#include <cmath>

namespace docui::look {

using geometry::Premultiply;
using style::kBottom;
using style::kLeft;
using style::kRight;
using style::kTop;

namespace {

// Serves as clip 0, the "no clip" entry. Intersecting it with a finite rectangle gives that
// rectangle back. Its infinite corners must not reach the integer scissor conversion, which is why
// ApplyClip treats index 0 separately.
const Rectanglef kUnbounded = Rectanglef::FromCorners({-kInfinity, -kInfinity}, {kInfinity, kInfinity});

// Disjoint rectangles give an empty one instead of a negative size: spans 0 to 10 and 20 to 30
// across first give 20 to 10, and the right edge is then pulled up to 20, for a width of 0.
Rectanglef Intersect(Rectanglef a, Rectanglef b) {
    Rectanglef r = Rectanglef::FromCorners({std::max(a.p0.x, b.p0.x), std::max(a.p0.y, b.p0.y)},
                                           {std::min(a.p1.x, b.p1.x), std::min(a.p1.y, b.p1.y)});
    if (r.p1.x < r.p0.x) r.p1.x = r.p0.x;
    if (r.p1.y < r.p0.y) r.p1.y = r.p0.y;
    return r;
}

// Rounds to whole pixels. Geometry and clip masks both go through it, so a mask stays aligned with
// the box it belongs to.
Vector2f Snap(Vector2f v) {
    return {std::round(v.x), std::round(v.y)};
}

// Goes by the two kinds alone and does not look at list_open, so the options of a closed select
// are kept out of the normal flow as well.
bool IsOpenSelectList(const ElementState& parent, const ElementState& child) {
    return parent.kind == Kind::Select && child.kind == Kind::Option;
}

// Null means that no ancestor is positioned; ComputeClips then leaves the box unclipped.
Element* PositionedAncestor(Element& element) {
    for (Element* e = element.GetParentNode(); e; e = e->GetParentNode()) {
        ElementState* s = StateOf(e);
        if (s && s->style.IsPositioned()) return e;
    }
    return nullptr;
}

Rectanglef ContentBox(const ElementState& s) {
    return Rectanglef::FromCorners(ContentOrigin(s), {s.size.x - s.border[kRight] - s.padding[kRight],
                                                      s.size.y - s.border[kBottom] - s.padding[kBottom]});
}

}  // namespace

// ---------------------------------------------------------------------------
// Order and clips

void Painter::BuildList(ElementDocument& document, DocumentState& state) {
    // Index 0 has to be the unbounded clip before any clip is computed, and the clips have to be
    // complete before stacking, because Stack and CollectLayer copy the clip index of an element
    // into its entry.
    state.entries.clear();
    state.clips.clear();
    state.clips.push_back(Clip{kUnbounded, {}});
    ComputeClips(document, nullptr, state);
    std::vector<Element*> top_layer;
    if (StateOf(&document) && State(document).displayed) Stack(document, state.entries, top_layer);
    // Open lists of selects cover everything else in their document.
    for (size_t i = 0; i < top_layer.size(); ++i) {
        // Stacking an option can append further selects to top_layer, so the loop goes by index
        // and tests the size again each time; iterators would not survive the growth.
        Element& select = *top_layer[i];
        // The frame goes in before its options, so it is painted beneath them, and the reversed
        // walk of HitTest meets the options first.
        state.entries.push_back({&select, PaintEntry::What::DropDown, 0});
        for (int c = 0; c < select.GetNumChildren(); ++c) {
            Element& option = *select.GetChild(c);
            ElementState* os = StateOf(&option);
            if (os && os->displayed && os->kind == Kind::Option) Stack(option, state.entries, top_layer);
        }
    }
    state.list_valid = true;
}

// Walks parents before children, since a child reads the clip_inside of its parent or of its
// positioned ancestor. Elements that are not displayed end the descent and keep old indices, which
// does no harm because they get no paint entry.
void Painter::ComputeClips(Element& element, Element* parent, DocumentState& state) {
    ElementState* s = StateOf(&element);
    if (!s || !s->displayed) return;
    ElementState* ps = StateOf(parent);
    int base = 0;
    if (ps && IsOpenSelectList(*ps, *s)) {
        base = 0;  // the open list is drawn above everything, unclipped
    } else if (s->style.position == style::Position::Fixed) {
        base = 0;
    } else if (s->style.position == style::Position::Absolute && s->kind != Kind::Text) {
        // An absolutely positioned box takes the clip of its positioned ancestor, so a scrolling
        // box between the two that is not itself positioned does not cut it off.
        Element* container = PositionedAncestor(element);
        base = container ? State(*container).clip_inside : 0;
    } else {
        base = ps ? ps->clip_inside : 0;
    }
    // The two start out equal and differ only for a box that clips. Its own background, border and
    // scroll bars use the outer clip, while its contents use the narrower one.
    s->clip = base;
    s->clip_inside = base;
    if (s->kind != Kind::Text && s->style.ClipsContent()) {
        // This must be a copy, not a reference: the push_back below may move the vector's storage.
        // Copying also carries over the enclosing masks, so nested rounded boxes accumulate.
        Clip clip = state.clips[static_cast<size_t>(base)];
        clip.rect = Intersect(clip.rect, Offset(PaddingBox(*s), s->position));
        geometry::Radii radii = geometry::ResolveRadii(s->style.border_radius, s->size);
        // BuildMesh makes the mask mesh under the same test of the inner radii. Keep the two in
        // step, or a clip will name an owner that has no mask to draw.
        if (geometry::IsRounded(geometry::InnerRadii(radii, s->border))) clip.masks.push_back(&element);
        state.clips.push_back(std::move(clip));
        s->clip_inside = static_cast<int>(state.clips.size() - 1);
    }
    for (int i = 0; i < element.GetNumChildren(); ++i) ComputeClips(*element.GetChild(i), &element, state);
}

// Paints one box and all it contains as a unit: its own box, layers with negative z-index, the
// flow, the remaining layers, then its scroll bars. With layers of z-index 2, -1 and 0 the order
// is -1, flow, 0, 2. The sort must be stable to keep tree order among equal values.
void Painter::Stack(Element& root, std::vector<PaintEntry>& out, std::vector<Element*>& top_layer) {
    ElementState& rs = State(root);
    out.push_back({&root, PaintEntry::What::Element, rs.clip});
    if (rs.kind == Kind::Text) return;
    std::vector<PaintEntry> flow;
    std::vector<std::pair<int, Element*>> layers;  // z-index, box; stacked in tree order per z
    CollectLayer(root, flow, layers, top_layer);
    std::stable_sort(layers.begin(), layers.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Below the flow: negative z-index; above: zero and auto, then positive.
    size_t i = 0;
    for (; i < layers.size() && layers[i].first < 0; ++i) Stack(*layers[i].second, out, top_layer);
    out.insert(out.end(), flow.begin(), flow.end());
    for (; i < layers.size(); ++i) Stack(*layers[i].second, out, top_layer);
    if (rs.HasScrollBars()) out.push_back({&root, PaintEntry::What::ScrollBars, rs.clip});
    // An open list is only noted here; BuildList adds it once the whole document has been stacked.
    if (rs.kind == Kind::Select && rs.list_open) top_layer.push_back(&root);
}

// Collects the descendants that belong to the stacking root being built. Plain boxes go into the
// flow and are descended into, so layers deep inside them still compete at the level of that root.
// A box that becomes a layer is not entered here, because Stack later collects its contents
// separately.
void Painter::CollectLayer(Element& parent, std::vector<PaintEntry>& flow,
                           std::vector<std::pair<int, Element*>>& layers, std::vector<Element*>& top_layer) {
    ElementState& ps = State(parent);
    for (int i = 0; i < parent.GetNumChildren(); ++i) {
        Element& child = *parent.GetChild(i);
        ElementState* cs = StateOf(&child);
        if (!cs || !cs->displayed) continue;
        if (IsOpenSelectList(ps, *cs)) continue;  // drawn with the open list
        if (cs->kind == Kind::Text) {
            flow.push_back({&child, PaintEntry::What::Element, cs->clip});
            continue;
        }
        const bool positioned = cs->style.IsPositioned();
        if (positioned || cs->style.opacity < 1.0f) {
            // The z-index counts only on positioned boxes. A box that is here just for its
            // opacity, or whose z-index is auto, is sorted as 0 and so lands above the flow.
            layers.push_back({positioned && !cs->style.z_index_auto ? cs->style.z_index : 0, &child});
            continue;
        }
        flow.push_back({&child, PaintEntry::What::Element, cs->clip});
        CollectLayer(child, flow, layers, top_layer);
        // Added after the descent, so the bars cover the flow content of the box.
        if (cs->HasScrollBars()) flow.push_back({&child, PaintEntry::What::ScrollBars, cs->clip});
        if (cs->kind == Kind::Select && cs->list_open) top_layer.push_back(&child);
    }
}

// ---------------------------------------------------------------------------
// Geometry

void Painter::EnsureGeometry(const PaintEntry& entry, RenderInterface* render) {
    ElementState& s = State(*entry.element);
    switch (entry.what) {
        case PaintEntry::What::Element:
            // Opacity is part of the key because it is multiplied into the vertex colours.
            // Position is not, since drawing applies it as a translation. Anything else that
            // alters the look of the box has to bump paint_version.
            if (s.mesh_version != s.paint_version || s.mesh_size != s.size || s.mesh_opacity != s.opacity) {
                BuildMesh(*entry.element, s);
                s.mesh_version = s.paint_version;
                s.mesh_size = s.size;
                s.mesh_opacity = s.opacity;
            }
            // Runs even when nothing was rebuilt: Compile passes over parts that are already
            // compiled, so the counter grows only by new work.
            compiled_ += s.mesh.Compile(render);
            compiled_ += s.mask_mesh.Compile(render);
            break;
        case PaintEntry::What::ScrollBars:
            // The track and thumb rectangles are not compared here, so whoever changes them has to
            // clear bars_valid.
            if (!s.bars_valid || s.bars_opacity != s.opacity) {
                BuildScrollBars(s);
                s.bars_valid = true;
                s.bars_opacity = s.opacity;
            }
            compiled_ += s.bars_mesh.Compile(render);
            break;
        case PaintEntry::What::DropDown:
            if (!s.list_valid || s.list_version != s.paint_version || s.list_opacity != s.opacity ||
                s.list_built != Offset(s.list_rect, {0, s.list_shift})) {
                BuildDropDown(s);
                s.list_valid = true;
                s.list_version = s.paint_version;
                s.list_opacity = s.opacity;
                s.list_built = Offset(s.list_rect, {0, s.list_shift});
            }
            compiled_ += s.list_mesh.Compile(render);
            break;
    }
}

void Painter::BuildMesh(Element& element, ElementState& s) {
    s.mesh.Clear();
    s.mask_mesh.Clear();
    const auto& style = s.style;
    const float opacity = s.opacity;
    const Rectanglef border_box = Rectanglef::FromPositionSize({}, s.size);
    const geometry::Radii radii = geometry::ResolveRadii(style.border_radius, s.size);
    // The mask is made before the early return for hidden or fully transparent boxes, because the
    // clip of such a box still applies to its descendants, which may be visible. It is opaque
    // white whatever the opacity, as it only marks an area.
    if (s.kind != Kind::Text && style.ClipsContent()) {
        const geometry::Radii inner = geometry::InnerRadii(radii, s.border);
        if (geometry::IsRounded(inner))
            geometry::AddFill(s.mask_mesh.Plain(), PaddingBox(s), inner, {255, 255, 255, 255});
    }
    // The mesh is left empty, and EnsureGeometry still records the version, so an invisible box is
    // not rebuilt on every frame.
    if (style.visibility == style::Visibility::Hidden || opacity <= 0.0f) return;

    if (s.kind == Kind::Text) {
        // Without a font there is nothing to measure or draw, so the mesh stays empty.
        font::Font* font = services_.FontFor(s);
        if (!font) return;
        const auto colour = Premultiply(style.color, opacity);
        const auto white = Premultiply(style::Colour(255, 255, 255), opacity);
        for (const TextRun& run : s.runs)
            geometry::AddText(s.mesh, *font, run.text, run.x, run.baseline, colour, white);
        return;
    }

    const auto background = Premultiply(style.background_color, opacity);
    std::array<geometry::Colour, 4> borders;
    for (size_t i = 0; i < 4; ++i) borders[i] = Premultiply(style.border_color[i], opacity);
    if (style.display == style::Display::Inline && !s.inline_parts.empty()) {
        // An inline box broken over lines: each part has the top and bottom
        // edges, the first the left edge and the last the right one.
        for (const InlinePart& part : s.inline_parts) {
            std::array<float, 4> widths = s.border;
            if (!part.left_edge) widths[kLeft] = 0;
            if (!part.right_edge) widths[kRight] = 0;
            // Each piece gets the full background but no corner radii, so inline boxes with parts
            // are drawn with square corners.
            geometry::AddBox(s.mesh.Plain(), part.rect, widths, {}, background, borders);
        }
    } else {
        geometry::AddBox(s.mesh.Plain(), border_box, s.border, radii, background, borders);
    }
    // An image needs a part of its own because a part is drawn with a single texture. It comes
    // after the untextured part and so covers the background.
    if (s.kind == Kind::Image && s.image >= 0)
        geometry::AddImage(s.mesh.Add(-1, s.image), ContentBox(s),
                           Premultiply(style::Colour(255, 255, 255), opacity));
    BuildControl(element, s);
}

// Adds what form controls show on top of their box, placed within the content box. Kinds without
// such a drawing fall through to the default and add nothing.
void Painter::BuildControl(Element& element, ElementState& s) {
    const auto& style = s.style;
    const auto colour = Premultiply(style.color, s.opacity);
    const Rectanglef content = ContentBox(s);
    switch (s.kind) {
        case Kind::Checkbox:
        case Kind::Radio: {
            // A border from the style replaces the built-in outline. Only when all four widths are
            // zero is a one-pixel frame drawn in the text colour.
            const bool framed = s.border[0] > 0 || s.border[1] > 0 || s.border[2] > 0 || s.border[3] > 0;
            const geometry::Radii round = s.kind == Kind::Radio
                                              ? geometry::Radii{content.Size() * 0.5f, content.Size() * 0.5f,
                                                                content.Size() * 0.5f, content.Size() * 0.5f}
                                              : geometry::Radii{};
            if (!framed)
                geometry::AddBox(s.mesh.Plain(), content, {1, 1, 1, 1}, round, {},
                                 {colour, colour, colour, colour});
            if (element.HasAttribute("checked")) {
                // A quarter is taken off each side, so a 16 by 16 content box gets an 8 by 8 mark
                // from 4 to 12. For a radio button, radii of half the size make the mark round.
                const Vector2f inset = content.Size() * 0.25f;
                const Rectanglef mark = Rectanglef::FromCorners(content.p0 + inset, content.p1 - inset);
                geometry::Radii mark_round{};
                if (s.kind == Kind::Radio)
                    for (auto& r : mark_round) r = mark.Size() * 0.5f;
                geometry::AddFill(s.mesh.Plain(), mark, mark_round, colour);
            }
            break;
        }
        case Kind::Select: {
            font::Font* font = services_.FontFor(s);
            auto* select = dynamic_cast<ElementFormControlSelect*>(&element);
            // With a font size of 16 the arrow has a slot 12 wide at the right edge, and the
            // triangle centred in it is 8 wide and 4 high, which leaves 2 on either side.
            const float arrow_w = std::round(style.font_size * 0.75f);
            // The arrow: a small triangle at the right of the content box.
            const float cx = content.p1.x - arrow_w / 2;
            const float cy = (content.p0.y + content.p1.y) / 2;
            const float half = style.font_size * 0.25f;
            geometry::AddTriangle(s.mesh.Plain(), {cx - half, cy - half / 2}, {cx + half, cy - half / 2},
                                  {cx, cy + half / 2}, colour);
            // With no selected option, only the arrow is drawn.
            Element* option = select ? select->GetOption(select->GetSelection()) : nullptr;
            if (font && option)
                geometry::AddText(s.mesh, *font, option->GetTextContent(), content.p0.x,
                                  services_.TextBaseline(s), colour, colour);
            break;
        }
        case Kind::TextField:
        case Kind::Button: {
            font::Font* font = services_.FontFor(s);
            if (!font) break;
            String value = element.GetAttribute<String>("value", String());
            if (element.GetAttribute<String>("type", String()) == "password") {
                // Counts decoded characters instead of bytes, so a letter that takes two bytes in
                // UTF-8 shows as one bullet. The width and the caret below are then measured on
                // the masked text.
                const size_t count = font::DecodeUtf8(value).size();
                value.clear();
                for (size_t i = 0; i < count; ++i) value += "\xE2\x80\xA2";
            }
            const float width = font->GetStringWidth(value);
            float x = content.p0.x;
            // Centres the label: 50 wide in a content box of 80 starts 15 in. A label wider than
            // the box starts at its left edge instead of sticking out on that side.
            if (s.kind == Kind::Button) x += std::max(0.0f, (content.Width() - width) / 2);
            const float baseline = services_.TextBaseline(s);
            geometry::AddText(s.mesh, *font, value, x, baseline, colour, colour);
            if (s.kind == Kind::TextField && element.IsPseudoClassSet("focus")) {
                // The caret stands after the last character, rounded to a whole position so that
                // its one-pixel width stays sharp.
                const float caret_x = std::round(x + width);
                geometry::AddRect(s.mesh.Plain(),
                                  Rectanglef::FromCorners({caret_x, baseline - font->GetAscent()},
                                                          {caret_x + 1, baseline + font->GetDescent()}),
                                  colour);
            }
            break;
        }
        default:
            break;
    }
}

void Painter::BuildScrollBars(ElementState& s) {
    s.bars_mesh.Clear();
    const auto track = Premultiply(style::Colour(0, 0, 0, 40), s.opacity);
    const auto thumb = Premultiply(style::Colour(128, 128, 128, 200), s.opacity);
    // An empty track means the box has no bar in that direction, so nothing is added for it.
    auto bar = [&](Rectanglef track_rect, Rectanglef thumb_rect) {
        if (track_rect.Width() <= 0 || track_rect.Height() <= 0) return;
        geometry::AddRect(s.bars_mesh.Plain(), track_rect, track);
        // Half the shorter side gives fully rounded ends: a thumb of 8 by 40 gets a radius of 4.
        const float r = std::min(thumb_rect.Width(), thumb_rect.Height()) / 2;
        geometry::AddFill(s.bars_mesh.Plain(), thumb_rect,
                          {Vector2f{r, r}, Vector2f{r, r}, Vector2f{r, r}, Vector2f{r, r}}, thumb);
    };
    bar(s.vbar_track, s.vbar_thumb);
    bar(s.hbar_track, s.hbar_thumb);
}

void Painter::BuildDropDown(ElementState& s) {
    s.list_mesh.Clear();
    const auto& style = s.style;
    const Rectanglef rect = Offset(s.list_rect, {0, s.list_shift});
    // A fully transparent background falls back to white, and a partly transparent one is made
    // solid. The opacity of the element is still applied afterwards.
    style::Colour fill = style.background_color.a > 0 ? style.background_color : style::Colour(255, 255, 255);
    fill.a = 255;  // the list covers what is below it
    // The frame follows the bottom border of the select, or its text colour when it has no bottom
    // border.
    const style::Colour edge = s.border[kBottom] > 0 ? style.border_color[kBottom] : style.color;
    const auto e = Premultiply(edge, s.opacity);
    geometry::AddBox(s.list_mesh.Plain(), rect, {kListBorder, kListBorder, kListBorder, kListBorder}, {},
                     Premultiply(fill, s.opacity), {e, e, e, e});
}

// ---------------------------------------------------------------------------
// Rendering

void Painter::ApplyClip(const DocumentState& state, int clip, RenderInterface* render) {
    // Moves the renderer from the clip in force to this one and skips switches that are already
    // right. scissor_on_ and masks_on_ mirror what the renderer was last told, so scissor or mask
    // changes made elsewhere during the walk would put them out of step.
    const Clip& c = state.clips[static_cast<size_t>(clip)];
    if (clip == 0) {
        if (scissor_on_) render->EnableScissorRegion(false);
        scissor_on_ = false;
    } else {
        if (!scissor_on_) render->EnableScissorRegion(true);
        scissor_on_ = true;
        // Rounds outwards so that partly covered pixels are kept: a span from 10.4 to 20.2 becomes
        // 10 to 21.
        render->SetScissorRegion(Rectanglei::FromCorners(
            {static_cast<int>(std::floor(c.rect.p0.x)), static_cast<int>(std::floor(c.rect.p0.y))},
            {static_cast<int>(std::ceil(c.rect.p1.x)), static_cast<int>(std::ceil(c.rect.p1.y))}));
    }
    // Compares the lists of owners, not the clip indices, so moving between two clips with the
    // same rounded ancestors does not draw the mask again.
    const bool same_masks = masks_on_ ? *masks_on_ == c.masks : c.masks.empty();
    if (same_masks) return;
    if (c.masks.empty()) {
        render->EnableClipMask(false);
        masks_on_ = nullptr;
        return;
    }
    render->EnableClipMask(true);
    bool first = true;
    for (Element* owner : c.masks) {
        ElementState& ms = State(*owner);
        if (ms.mask_mesh.Empty() || !ms.mask_mesh.Parts().front().handle) continue;
        // The first usable mask replaces the previous contents and later ones narrow it. The flag
        // is cleared only after a mask has been drawn, so a skipped owner does not turn the next
        // one into an intersection with old contents.
        render->RenderToClipMask(first ? ClipMaskOperation::Set : ClipMaskOperation::Intersect,
                                 ms.mask_mesh.Parts().front().handle, Snap(ms.position));
        first = false;
    }
    // Points into the clips of the document, so that vector must not change until Render resets
    // the pointer at its end.
    masks_on_ = &c.masks;
}

void Painter::Render(DocumentState& state, void (*custom)(Element&)) {
    RenderInterface* render = GetRenderInterface();
    if (render) {
        // Meshes for the whole list are built before the atlas textures are updated and before
        // anything is drawn. Masks need this too, as a clip uses the compiled mesh of another
        // element.
        for (const PaintEntry& entry : state.entries) EnsureGeometry(entry, render);
        services_.fonts.GetAtlas().UpdateTextures(
            [render](const font::AtlasPage& page) {
                return render->GenerateTexture(std::span<const byte>(page.pixels.data(), page.pixels.size()),
                                               {page.width, page.height});
            },
            [render](TextureHandle texture) { render->ReleaseTexture(texture); });
    }
    const auto& atlas = services_.fonts.GetAtlas();
    // The walk assumes that it starts with scissor and mask off, matching clip 0, and it switches
    // both off again at the end.
    scissor_on_ = false;
    masks_on_ = nullptr;
    int current = 0;
    for (const PaintEntry& entry : state.entries) {
        Element& element = *entry.element;
        ElementState& s = State(element);
        if (render && entry.clip != current) {
            ApplyClip(state, entry.clip, render);
            current = entry.clip;
        }
        const Mesh* mesh = entry.what == PaintEntry::What::Element      ? &s.mesh
                           : entry.what == PaintEntry::What::ScrollBars ? &s.bars_mesh
                                                                        : &s.list_mesh;
        if (render) {
            const Vector2f at = Snap(s.position);
            for (const GeometryPart& part : mesh->Parts()) {
                // A part without a compiled handle is left out, and the rest of the mesh is still
                // drawn.
                if (!part.handle) continue;
                TextureHandle texture = 0;
                if (part.atlas_page >= 0) {
                    texture = static_cast<size_t>(part.atlas_page) < atlas.GetPageCount()
                                  ? atlas.GetPage(static_cast<size_t>(part.atlas_page)).texture
                                  : 0;
                    // Texture 0 is what untextured parts are drawn with, so glyphs or images whose
                    // texture is not available are skipped instead of appearing as solid shapes.
                    if (!texture) continue;
                } else if (part.image >= 0) {
                    texture = services_.ImageTexture(part.image);
                    if (!texture) continue;
                }
                render->RenderGeometry(part.handle, at, texture);
            }
        }
        // Custom drawing comes right after the element's own geometry, under the same clip and
        // below later entries. It runs even without a render interface, and just for Element
        // entries, so a box with scroll bars or an open list is not called twice.
        if (entry.what == PaintEntry::What::Element && s.kind != Kind::Text &&
            s.style.visibility == style::Visibility::Visible)
            custom(element);
    }
    if (render) {
        if (scissor_on_) render->EnableScissorRegion(false);
        if (masks_on_) render->EnableClipMask(false);
    }
    scissor_on_ = false;
    masks_on_ = nullptr;
}

// ---------------------------------------------------------------------------
// Hit testing

Element* Painter::HitTest(const DocumentState& state, Vector2f point) const {
    // Going backwards meets the topmost entry first, so the first match is the answer. Boxes are
    // tested at their unrounded positions.
    for (auto it = state.entries.rbegin(); it != state.entries.rend(); ++it) {
        Element& element = *it->element;
        const ElementState& s = State(element);
        if (!state.clips[static_cast<size_t>(it->clip)].rect.Contains(point)) continue;
        switch (it->what) {
            case PaintEntry::What::Element: {
                // Skipped entries let the point through to whatever lies beneath. Text is never
                // returned itself; the box around it can be.
                if (s.kind == Kind::Text || s.style.pointer_events == style::PointerEvents::None ||
                    s.style.visibility == style::Visibility::Hidden)
                    continue;
                if (s.style.display == style::Display::Inline && !s.inline_parts.empty()) {
                    for (const InlinePart& part : s.inline_parts)
                        if (Offset(part.rect, s.position).Contains(point)) return &element;
                    // Only the pieces on the lines count, so a point in the gap beside a wrapped
                    // span goes on to the entries below.
                    continue;
                }
                if (Rectanglef::FromPositionSize(s.position, s.size).Contains(point)) return &element;
                break;
            }
            case PaintEntry::What::ScrollBars:
                if (Offset(s.vbar_track, s.position).Contains(point) ||
                    Offset(s.hbar_track, s.position).Contains(point))
                    return &element;
                break;
            case PaintEntry::What::DropDown:
                // Reached when no option took the point, for example on the frame of the list,
                // which then counts as the select itself.
                if (Offset(s.list_rect, s.position + Vector2f(0, s.list_shift)).Contains(point))
                    return &element;
                break;
        }
    }
    return nullptr;
}

}  // namespace docui::look
