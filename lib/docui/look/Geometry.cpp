/*
 * Appends triangles for boxes, shapes and glyphs to the vertex and index lists of a geometry part.
 * Rounded shapes share one scheme: a segment count per corner, an outline traced clockwise from
 * those counts, then either a fan (fills) or a ring of quads between an outer and an inner outline
 * (borders). The ring works only if both outlines have the same number of points, so both are
 * traced with the outer corners' counts. Callers append in paint order, since nothing here sorts
 * or clears a part.
 */
#include "docui/look/Geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace docui::look::geometry {

namespace {

// Returns the new vertex's index within this part; an index means nothing in another part.
int AddVertex(GeometryPart& part, Vector2f position, Colour colour, Vector2f uv = {}) {
    part.vertices.push_back(Vertex{position, colour, uv});
    return static_cast<int>(part.vertices.size() - 1);
}

// Expects the corners in order around the quad and splits it along the diagonal from a to c.
void AddQuadIndices(GeometryPart& part, int a, int b, int c, int d) {
    part.indices.insert(part.indices.end(), {a, b, c, a, c, d});
}

int CornerSegments(Vector2f radius) {
    float r = std::max(radius.x, radius.y);
    if (r <= 0) return 0;
    // About one segment per three pixels of radius: 10 gives ceil(3.33) = 4, and 60 gives 20, held
    // to 16. The floor of 2 lets a small border corner split evenly between its two sides.
    return std::clamp(static_cast<int>(std::ceil(r / 3.0f)), 2, 16);
}

// Points along the outline of `rect` clockwise from the top-left corner's
// start; each corner k contributes segments[k] + 1 points.
void Contour(Rectanglef rect, const Radii& radii, const std::array<int, 4>& segments,
             std::vector<Vector2f>& out) {
    // Corner centres and start angles (y down: angle pi is left, 3pi/2 up).
    const float pi = std::numbers::pi_v<float>;
    const Vector2f centres[4] = {
        {rect.p0.x + radii[0].x, rect.p0.y + radii[0].y},
        {rect.p1.x - radii[1].x, rect.p0.y + radii[1].y},
        {rect.p1.x - radii[2].x, rect.p1.y - radii[2].y},
        {rect.p0.x + radii[3].x, rect.p1.y - radii[3].y},
    };
    const float starts[4] = {pi, 1.5f * pi, 0.0f, 0.5f * pi};
    out.clear();
    for (int k = 0; k < 4; ++k) {
        const int n = segments[static_cast<size_t>(k)];
        // A corner without segments has a zero radius, so its centre is the corner of the
        // rectangle itself.
        if (n == 0) {
            out.push_back(centres[k]);
            continue;
        }
        for (int i = 0; i <= n; ++i) {
            const float angle = starts[k] + 0.5f * pi * static_cast<float>(i) / static_cast<float>(n);
            out.push_back({centres[k].x + radii[static_cast<size_t>(k)].x * std::cos(angle),
                           centres[k].y + radii[static_cast<size_t>(k)].y * std::sin(angle)});
        }
    }
}

}  // namespace

Colour Premultiply(const style::Colour& colour, float opacity) {
    style::Colour p = colour.Premultiplied(opacity);
    return Colour{p.r, p.g, p.b, p.a};
}

Radii ResolveRadii(const std::array<style::Length, 4>& radii, Vector2f size) {
    Radii out;
    for (size_t i = 0; i < 4; ++i) {
        // A percentage counts against the width for x and the height for y, which makes the corner
        // elliptical on a box that is not square.
        out[i] = {std::max(0.0f, radii[i].Resolve(size.x)), std::max(0.0f, radii[i].Resolve(size.y))};
    }
    // Adjacent radii never overlap: scale them all by the tightest side.
    float scale = 1.0f;
    // Two radii of 60 on a side of 100 give 100 / 120, so each shrinks to 50. The second test
    // avoids dividing by zero when the side is negative and both radii are zero.
    auto fit = [&](float a, float b, float side) {
        if (a + b > side && a + b > 0) scale = std::min(scale, side / (a + b));
    };
    fit(out[0].x, out[1].x, size.x);
    fit(out[3].x, out[2].x, size.x);
    fit(out[0].y, out[3].y, size.y);
    fit(out[1].y, out[2].y, size.y);
    // One factor for all corners keeps their proportions. It is held at zero so that a negative
    // side cannot turn radii negative.
    if (scale < 1.0f)
        for (auto& r : out) r = r * std::max(scale, 0.0f);
    return out;
}

bool IsRounded(const Radii& radii) {
    // A corner needs both radii: with x or y at zero its arc is flat and the corner stays square.
    return std::any_of(radii.begin(), radii.end(), [](Vector2f r) { return r.x > 0 && r.y > 0; });
}

Radii InnerRadii(const Radii& radii, const std::array<float, 4>& widths) {
    using style::kBottom;
    using style::kLeft;
    using style::kRight;
    using style::kTop;
    // Corners run clockwise from the top left, and each loses the widths of the two sides it
    // joins. A radius of 10 inside a border of 4 leaves 6; inside a border of 12 it leaves 0, a
    // square inner corner.
    Radii inner;
    inner[0] = {std::max(0.0f, radii[0].x - widths[kLeft]), std::max(0.0f, radii[0].y - widths[kTop])};
    inner[1] = {std::max(0.0f, radii[1].x - widths[kRight]), std::max(0.0f, radii[1].y - widths[kTop])};
    inner[2] = {std::max(0.0f, radii[2].x - widths[kRight]), std::max(0.0f, radii[2].y - widths[kBottom])};
    inner[3] = {std::max(0.0f, radii[3].x - widths[kLeft]), std::max(0.0f, radii[3].y - widths[kBottom])};
    return inner;
}

void AddRect(GeometryPart& part, Rectanglef rect, Colour colour) {
    if (rect.Width() <= 0 || rect.Height() <= 0) return;
    int a = AddVertex(part, rect.p0, colour);
    int b = AddVertex(part, {rect.p1.x, rect.p0.y}, colour);
    int c = AddVertex(part, rect.p1, colour);
    int d = AddVertex(part, {rect.p0.x, rect.p1.y}, colour);
    AddQuadIndices(part, a, b, c, d);
}

void AddImage(GeometryPart& part, Rectanglef rect, Colour colour) {
    if (rect.Width() <= 0 || rect.Height() <= 0) return;
    int a = AddVertex(part, rect.p0, colour, {0, 0});
    int b = AddVertex(part, {rect.p1.x, rect.p0.y}, colour, {1, 0});
    int c = AddVertex(part, rect.p1, colour, {1, 1});
    int d = AddVertex(part, {rect.p0.x, rect.p1.y}, colour, {0, 1});
    AddQuadIndices(part, a, b, c, d);
}

void AddTriangle(GeometryPart& part, Vector2f a, Vector2f b, Vector2f c, Colour colour) {
    int i = AddVertex(part, a, colour);
    int j = AddVertex(part, b, colour);
    int k = AddVertex(part, c, colour);
    part.indices.insert(part.indices.end(), {i, j, k});
}

void AddFill(GeometryPart& part, Rectanglef rect, const Radii& radii, Colour colour) {
    if (rect.Width() <= 0 || rect.Height() <= 0 || colour.alpha == 0) return;
    if (!IsRounded(radii)) {
        AddRect(part, rect, colour);
        return;
    }
    std::array<int, 4> segments{};
    for (size_t k = 0; k < 4; ++k) segments[k] = CornerSegments(radii[k]);
    std::vector<Vector2f> points;
    Contour(rect, radii, segments, points);
    // A rounded rectangle is convex: a fan around its centre.
    const int centre = AddVertex(part, {(rect.p0.x + rect.p1.x) / 2, (rect.p0.y + rect.p1.y) / 2}, colour);
    // The outline starts right after the centre vertex, so point i has index first + i; the modulo
    // below joins the last point to the first and closes the fan.
    const int first = static_cast<int>(part.vertices.size());
    for (Vector2f p : points) AddVertex(part, p, colour);
    const int n = static_cast<int>(points.size());
    for (int i = 0; i < n; ++i)
        part.indices.insert(part.indices.end(), {centre, first + i, first + (i + 1) % n});
}

void AddBox(GeometryPart& part, Rectanglef border_box, const std::array<float, 4>& widths, const Radii& radii,
            Colour background, const std::array<Colour, 4>& colours) {
    using style::kBottom;
    using style::kLeft;
    using style::kRight;
    using style::kTop;
    const Rectanglef inner =
        Rectanglef::FromCorners({border_box.p0.x + widths[kLeft], border_box.p0.y + widths[kTop]},
                                {border_box.p1.x - widths[kRight], border_box.p1.y - widths[kBottom]});
    // Inner corners follow the outer ones, less the border widths.
    const Radii inner_radii = InnerRadii(radii, widths);

    // Drawn before the border and before the early return, so a box without a visible border still
    // gets its background.
    if (background.alpha > 0) AddFill(part, inner, inner_radii, background);

    bool any_border = false;
    for (size_t i = 0; i < 4; ++i) any_border |= widths[i] > 0 && colours[i].alpha > 0;
    if (!any_border || border_box.Width() <= 0 || border_box.Height() <= 0) return;

    std::array<int, 4> segments{};
    for (size_t k = 0; k < 4; ++k) segments[k] = CornerSegments(radii[k]);
    std::vector<Vector2f> outer_points, inner_points;
    Contour(border_box, radii, segments, outer_points);
    // The inner outline with the same number of points per corner (corners
    // with no inner radius collapse onto the inner corner).
    Contour(inner, inner_radii, segments, inner_points);
    // Borders thicker than the box would turn the inner outline inside out. Reusing the outer
    // points gives the quads no area instead.
    if (inner.Width() < 0 || inner.Height() < 0) inner_points = outer_points;

    // Side of each segment: corners split between the sides they join.
    // Clockwise from the top-left corner: left|top, top, top|right, right,
    // right|bottom, bottom, bottom|left, left.
    static constexpr int kBefore[4] = {kLeft, kTop, kRight, kBottom};
    static constexpr int kAfter[4] = {kTop, kRight, kBottom, kLeft};
    // Holds one entry per outline point, naming the side that the segment from that point to the
    // next belongs to. A corner with n segments adds n + 1 entries, which matches what Contour
    // emits.
    std::vector<int> side_of_segment;
    for (int k = 0; k < 4; ++k) {
        const int n = segments[static_cast<size_t>(k)];
        // The first half of a corner belongs to the side before it, with the odd segment going
        // there too: of 3 segments, 2 take the earlier side's colour and 1 the later side's.
        for (int i = 0; i < n; ++i) side_of_segment.push_back(i < (n + 1) / 2 ? kBefore[k] : kAfter[k]);
        side_of_segment.push_back(kAfter[k]);  // the straight edge after the corner
    }
    const int count = static_cast<int>(outer_points.size());
    for (int i = 0; i < count; ++i) {
        const int j = (i + 1) % count;
        const int side = side_of_segment[static_cast<size_t>(i)];
        // Sides are skipped one at a time, so a box with just a bottom border gets the straight
        // bottom edge and its halves of the two corners.
        if (widths[static_cast<size_t>(side)] <= 0) continue;
        const Colour colour = colours[static_cast<size_t>(side)];
        if (colour.alpha == 0) continue;
        int a = AddVertex(part, outer_points[static_cast<size_t>(i)], colour);
        int b = AddVertex(part, outer_points[static_cast<size_t>(j)], colour);
        int c = AddVertex(part, inner_points[static_cast<size_t>(j)], colour);
        int d = AddVertex(part, inner_points[static_cast<size_t>(i)], colour);
        AddQuadIndices(part, a, b, c, d);
    }
}

void AddText(Mesh& mesh, font::Font& font, std::string_view text, float x, float baseline, Colour colour,
             Colour coloured_glyphs) {
    std::vector<font::GlyphQuad> quads;
    font.GenerateQuads(text, x, baseline, quads);
    for (const auto& q : quads) {
        // Looked up for each quad because neighbouring glyphs may lie on different atlas pages,
        // and a lookup may add a part to the mesh.
        GeometryPart* part = &mesh.ForPage(q.page);
        const Colour c = q.coloured ? coloured_glyphs : colour;
        int a = AddVertex(*part, {q.x0, q.y0}, c, {q.u0, q.v0});
        int b = AddVertex(*part, {q.x1, q.y0}, c, {q.u1, q.v0});
        int d = AddVertex(*part, {q.x1, q.y1}, c, {q.u1, q.v1});
        int e = AddVertex(*part, {q.x0, q.y1}, c, {q.u0, q.v1});
        AddQuadIndices(*part, a, b, d, e);
    }
}

}  // namespace docui::look::geometry
