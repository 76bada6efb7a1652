/*
 * Packs glyph bitmaps into a single texture. `alloc` first asks the allocator for a slot and then
 * uploads the texels there, restoring the GL state it changed; `bind` and `setUniforms` connect
 * the texture to a drawing program. The texture unit chosen at construction is shared by all
 * three.
 */
#include "view/GlyphAtlas.h"

#include <glad/gl.h>
#include <spdlog/spdlog.h>

#include <vector>

namespace kivra {

AtlasAllocator::AtlasAllocator(int width, int height, int itemWidth, int itemHeightQuantum)
    : width_(width), height_(height), itemWidth_(itemWidth), itemHeightQuantum_(itemHeightQuantum) {}

std::optional<AtlasSlot> AtlasAllocator::place(int width, int height) {
    // The height test matters because a move to a new column below does not check the height
    // again.
    if (width <= 0 || height <= 0 || width > itemWidth_ || height > height_) return std::nullopt;
    int x = cursorX_;
    int y = cursorY_;
    // With 32-texel quanta in a 256-texel-high atlas, a 40-texel glyph at row 224 would end at
    // 264, so it opens the next column and the cursor moves on to row 64.
    if (y + height > height_) {
        x += itemWidth_;
        y = 0;
    }
    // Tests the full item width, not the glyph's, so a narrower strip left at the right edge stays
    // unused.
    if (x + itemWidth_ > width_) return std::nullopt;
    int taken = (height + itemHeightQuantum_ - 1) / itemHeightQuantum_ * itemHeightQuantum_;
    cursorX_ = x;
    cursorY_ = y + taken;
    return AtlasSlot{x, y};
}

GlyphAtlas::GlyphAtlas(int width, int height, int itemWidth, int itemHeightQuantum, bool withTexture)
    : allocator_(width, height, itemWidth, itemHeightQuantum) {
    if (!withTexture) return;
    GLint unit = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    textureUnit_ = unit - GL_TEXTURE0;
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);

    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Rows are single bytes with no padding; the default alignment of 4 would misread widths that
    // are not multiples of 4.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Cleared to "far outside": linear filtering at a glyph's border then
    // blends with empty texels, never with a neighbour's ink.
    std::vector<std::uint8_t> zeros(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE8, width, height, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                 zeros.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
}

GlyphAtlas::~GlyphAtlas() {
    // Needs the GL context current if a texture was made.
    if (texture_ != 0) glDeleteTextures(1, &texture_);
}

std::optional<AtlasSlot> GlyphAtlas::alloc(const std::uint8_t* texels, int width, int height, int pitch) {
    std::optional<AtlasSlot> slot = allocator_.place(width, height);
    if (!slot) {
        // Every refusal counts, including empty or oversized bitmaps, but only the first is
        // logged.
        if (refusals_++ == 0) spdlog::error("Ran out of atlas memory");
        return std::nullopt;
    }
    // Without a texture or texels the slot stays taken, so layout proceeds as usual.
    if (texture_ == 0 || texels == nullptr) return slot;

    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    GLint rowLength = 0;
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    GLint active = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    // Bindings belong to a unit, so the atlas's unit must be active before the old binding is
    // read, and that binding is put back before the unit is switched again.
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + textureUnit_));
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);

    glBindTexture(GL_TEXTURE_2D, texture_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // GL counts row length in texels; at one byte per texel the byte pitch fits directly.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, pitch);
    glTexSubImage2D(GL_TEXTURE_2D, 0, slot->x, slot->y, width, height, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                    texels);

    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    glActiveTexture(static_cast<GLenum>(active));
    return slot;
}

// Unlike `alloc`, this leaves the unit and binding changed for the draw that follows.
void GlyphAtlas::bind() const {
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + textureUnit_));
    glBindTexture(GL_TEXTURE_2D, texture_);
}

void GlyphAtlas::setUniforms(unsigned program) const {
    GLint info = glGetUniformLocation(program, "u_atlas_info");
    // The location is -1 when the program does not use the uniform, which is then skipped.
    if (info >= 0) {
        glUniform4i(info, allocator_.width(), allocator_.height(), allocator_.itemWidth(),
                    allocator_.itemHeightQuantum());
    }
    GLint tex = glGetUniformLocation(program, "u_atlas_tex");
    if (tex >= 0) glUniform1i(tex, textureUnit_);
}

}  // namespace kivra
