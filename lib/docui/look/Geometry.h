// Triangles for boxes (backgrounds, borders with radii), plain shapes and
// text, in the render interface's vertex format with premultiplied colours.
#pragma once

#include "docui/look/LookState.h"

#include <array>

namespace docui::look::geometry {

using Colour = ColourbPremultiplied;

Colour Premultiply(const style::Colour& colour, float opacity);

// Radii of the four corners (x and y each), in style::Corner order.
using Radii = std::array<Vector2f, 4>;

// The style's corner radii for a box of `size`, scaled down where adjacent
// radii would overlap.
Radii ResolveRadii(const std::array<style::Length, 4>& radii, Vector2f size);
bool IsRounded(const Radii& radii);
// The radii of the padding edge inside a border of `widths` (by style::Edge).
Radii InnerRadii(const Radii& radii, const std::array<float, 4>& widths);

// A box: the background fills the padding box (inside the border); each
// side of the border has its own width and colour; corners follow `radii`
// (the outer edge).
void AddBox(GeometryPart& part, Rectanglef border_box, const std::array<float, 4>& border_widths,
            const Radii& radii, Colour background, const std::array<Colour, 4>& border_colours);
// A filled rectangle, rounded by `radii`.
void AddFill(GeometryPart& part, Rectanglef rect, const Radii& radii, Colour colour);
void AddRect(GeometryPart& part, Rectanglef rect, Colour colour);
void AddTriangle(GeometryPart& part, Vector2f a, Vector2f b, Vector2f c, Colour colour);
// A textured quad (an image) with texture coordinates 0..1.
void AddImage(GeometryPart& part, Rectanglef rect, Colour colour);

// Glyph quads of `text` with the pen at x on `baseline`: one part per atlas
// page (made in `mesh` as needed). Coloured glyphs (emoji) keep their own
// colours.
void AddText(Mesh& mesh, font::Font& font, std::string_view text, float x, float baseline, Colour colour,
             Colour coloured_glyphs);

}  // namespace docui::look::geometry
