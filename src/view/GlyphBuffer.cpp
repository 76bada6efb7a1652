/*
 * Turns UTF-8 text into textured triangles in memory and hands them to OpenGL when they are drawn.
 * Text is laid from a pen: addText() asks the font for each glyph's metrics and atlas place, moves
 * the pen by the advance and appends two triangles per inked glyph. Vertices and a dirty flag are
 * the shared state: changing the text sets the flag, and draw() uploads and clears it. The caller
 * must make a program current before draw(), which finds its attributes by name.
 */
#include "view/GlyphBuffer.h"

#include "docui/font/Utf8.h"

#include <glad/gl.h>

#include <algorithm>

namespace kivra {

GlyphBuffer::GlyphBuffer(bool withGlBuffer) {
    if (withGlBuffer) glGenBuffers(1, &buffer_);
    clear();
}

GlyphBuffer::~GlyphBuffer() {
    if (buffer_ != 0) glDeleteBuffers(1, &buffer_);
}

void GlyphBuffer::clear() {
    vertices_.clear();
    penX_ = 0.0;
    penY_ = 0.0;
    dirty_ = true;
}

void GlyphBuffer::moveTo(double x, double y) {
    penX_ = x;
    penY_ = y;
}

int GlyphBuffer::addText(std::string_view text, GlyphFont& font, double size,
                         const std::array<float, 4>& color, int align) {
    // Both passes move the pen, so the anchor is kept aside. Afterwards the pen stands at the end
    // of the last line and on its baseline, not at the anchor's height, so an independent label
    // needs its own moveTo().
    const double x0 = penX_;
    const double y0 = penY_;
    double atlasWidth = 1.0;
    double atlasHeight = 1.0;
    if (font.atlas()) {
        atlasWidth = font.atlas()->allocator().width();
        atlasHeight = font.atlas()->allocator().height();
    }
    double tallest = 0.0;
    int added = 0;

    // Pass 0 measures, pass 1 lays the quads from the aligned start.
    for (int pass = 0; pass < 2; ++pass) {
        size_t pos = 0;
        while (pos < text.size()) {
            char32_t c = docui::font::DecodeUtf8(text, pos);
            if (c == 0) break;
            // The loop relies on DecodeUtf8 having moved pos on, so a skipped character takes no
            // width and does not stall it.
            if (c > 0xFFFF) continue;
            if (c == U'\n') {
                penX_ = x0;
                penY_ += size;
                continue;
            }
            const GlyphInfo& glyph = font.glyphInfo(font.glyphIndex(c));
            if (pass == 1 && !glyph.empty) {
                addQuad(glyph, penX_, penY_, size, color, atlasWidth, atlasHeight);
                ++added;
            }
            if (!glyph.empty) tallest = std::max(tallest, (glyph.maxY - glyph.minY) * size);
            penX_ += glyph.advance * size;
        }
        if (pass == 0) {
            const double width = penX_ - x0;
            switch (align) {
                case kAlignCenter:
                    penX_ = x0 - width / 2.0;
                    break;
                case kAlignLeft:
                    penX_ = x0;
                    break;
                case kAlignRight:
                    penX_ = x0 - width;
                    break;
                default:
                    penX_ = x0 + width;
                    break;
            }
            // The pen's y becomes a baseline here. With y0 0, size 1 and tallest ink 0.8, a single
            // line gets baseline 0.4; after one line feed the first baseline is (-1 + 0.8) / 2 =
            // -0.1.
            penY_ = y0 + ((y0 - penY_) + tallest) / 2.0;
        }
    }
    dirty_ = true;
    return added;
}

void GlyphBuffer::addQuad(const GlyphInfo& glyph, double px, double py, double size,
                          const std::array<float, 4>& color, double atlasWidth, double atlasHeight) {
    const float left = static_cast<float>(px + size * glyph.boxMinX);
    const float right = static_cast<float>(px + size * glyph.boxMaxX);
    // The glyph box has y up from the baseline while the plane has y down, so it is subtracted: py
    // 10, size 2 and boxMaxY 0.8 give a top of 8.4.
    const float bottom = static_cast<float>(py - size * glyph.boxMinY);
    const float top = static_cast<float>(py - size * glyph.boxMaxY);
    // Atlas rows run top first, like the bitmap.
    const float u0 = static_cast<float>(glyph.atlasX / atlasWidth);
    const float u1 = static_cast<float>((glyph.atlasX + glyph.atlasWidth) / atlasWidth);
    const float vTop = static_cast<float>(glyph.atlasY / atlasHeight);
    const float vBottom = static_cast<float>((glyph.atlasY + glyph.atlasHeight) / atlasHeight);
    auto corner = [&](int cx, int cy) {
        return GlyphVertex{cx ? right : left, cy ? top : bottom, cx ? u1 : u0, cy ? vTop : vBottom,
                           color[0],          color[1],          color[2],     color[3]};
    };
    const GlyphVertex c00 = corner(0, 0);
    const GlyphVertex c01 = corner(0, 1);
    const GlyphVertex c10 = corner(1, 0);
    const GlyphVertex c11 = corner(1, 1);
    // The triangles share the edge c01 to c10 and wind in opposite directions, so face culling
    // would drop half of each quad. glyphCount() relies on six vertices per glyph.
    vertices_.insert(vertices_.end(), {c00, c01, c10, c01, c10, c11});
}

int GlyphBuffer::draw() {
    if (buffer_ == 0) return 0;
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    if (program == 0) return 0;
    const GLint vertexAttr = glGetAttribLocation(static_cast<GLuint>(program), "a_glyph_vertex");
    const GLint colorAttr = glGetAttribLocation(static_cast<GLuint>(program), "a_glyph_color");

    glBindBuffer(GL_ARRAY_BUFFER, buffer_);
    if (dirty_) {
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices_.size() * sizeof(GlyphVertex)),
                     vertices_.empty() ? nullptr : vertices_.data(), GL_STATIC_DRAW);
        dirty_ = false;
    }
    if (vertexAttr < 0 || vertices_.empty()) return 0;
    glEnableVertexAttribArray(static_cast<GLuint>(vertexAttr));
    // With a buffer bound, the null pointer means byte offset 0, where x, y, u and v lie.
    glVertexAttribPointer(static_cast<GLuint>(vertexAttr), 4, GL_FLOAT, GL_FALSE, sizeof(GlyphVertex),
                          nullptr);
    if (colorAttr >= 0) {
        glEnableVertexAttribArray(static_cast<GLuint>(colorAttr));
        glVertexAttribPointer(static_cast<GLuint>(colorAttr), 4, GL_FLOAT, GL_FALSE, sizeof(GlyphVertex),
                              reinterpret_cast<const void*>(offsetof(GlyphVertex, r)));
    }
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices_.size()));
    glDisableVertexAttribArray(static_cast<GLuint>(vertexAttr));
    if (colorAttr >= 0) glDisableVertexAttribArray(static_cast<GLuint>(colorAttr));
    return glyphCount();
}

}  // namespace kivra
