// GlyphBuffer: a run of glyph quads in a text plane, one buffer per text
// layer of the overlay, drawn with the overlay program in one call.
//
// Text-plane units are the caller's (the overlay uses world units); y grows
// downwards, so a glyph's top has the smaller y. Each glyph is two triangles
// whose vertices carry their atlas coordinates and the label colour.
#pragma once

#include "view/GlyphFont.h"

#include <array>
#include <string_view>
#include <vector>

namespace kivra {

// The GPU vertex: 32 bytes. "a_glyph_vertex" = (x, y, u, v), "a_glyph_color"
// = (r, g, b, a); u, v are normalised atlas coordinates.
struct GlyphVertex {
    float x = 0.0f;
    float y = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
};
static_assert(sizeof(GlyphVertex) == 32);

// Horizontal alignment of addText, the values of EvaluationAlign.
inline constexpr int kAlignCenter = 0;
inline constexpr int kAlignLeft = 1;
inline constexpr int kAlignRight = 2;

class GlyphBuffer {
public:
    // With `withGlBuffer` false no GL call is made (layout without a window);
    // draw then does nothing.
    explicit GlyphBuffer(bool withGlBuffer = true);
    ~GlyphBuffer();
    GlyphBuffer(const GlyphBuffer&) = delete;
    GlyphBuffer& operator=(const GlyphBuffer&) = delete;

    // No vertices, pen at (0, 0).
    void clear();
    void moveTo(double x, double y);
    double penX() const { return penX_; }
    double penY() const { return penY_; }

    // Appends the quads of a UTF-8 text with the em height `size`, anchored at
    // the pen: centred on it (kAlignCenter), starting at it (kAlignLeft) or
    // ending at it (kAlignRight), the first line centred vertically on it. A
    // line feed starts a new line at the pen's x below the last; characters
    // outside the Basic Multilingual Plane are skipped; a NUL ends the text.
    // Returns the number of glyph quads added.
    int addText(std::string_view text, GlyphFont& font, double size, const std::array<float, 4>& color,
                int align);

    // Uploads the vertices when they changed and draws them with the current
    // program; returns the number of glyph quads drawn.
    int draw();

    const std::vector<GlyphVertex>& vertices() const { return vertices_; }
    int glyphCount() const { return static_cast<int>(vertices_.size() / 6); }

private:
    void addQuad(const GlyphInfo& glyph, double px, double py, double size, const std::array<float, 4>& color,
                 double atlasWidth, double atlasHeight);

    double penX_ = 0.0;
    double penY_ = 0.0;
    std::vector<GlyphVertex> vertices_;
    bool dirty_ = true;
    unsigned buffer_ = 0;
};

}  // namespace kivra
