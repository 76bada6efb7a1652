// The glyph atlas of the board's text: one single-channel texture that holds
// the signed-distance bitmap of every glyph the overlay has drawn.
//
// Glyphs are stacked in columns one item wide (64 texels); each takes its
// height rounded up to the item height quantum (32 texels). A column that
// cannot hold the next glyph is left for the next one to its right, starting
// at row 0. The cursor only moves forward: glyphs never leave the atlas.
// When the last column is full the atlas refuses further glyphs (logged
// once); what it holds stays intact.
//
//   AtlasAllocator: the column arithmetic alone, no GL.
//   GlyphAtlas: the allocator with its texture.
#pragma once

#include <cstdint>
#include <optional>

namespace kivra {

// Where a bitmap was put, in texels from the atlas's top-left corner.
struct AtlasSlot {
    int x = 0;
    int y = 0;

    friend bool operator==(const AtlasSlot&, const AtlasSlot&) = default;
};

class AtlasAllocator {
public:
    AtlasAllocator(int width, int height, int itemWidth, int itemHeightQuantum);

    // A place for a bitmap of width x height texels, or nothing when it is
    // wider than an item, has no texels, or no column has room left. A refused
    // bitmap does not move the cursor.
    std::optional<AtlasSlot> place(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    int itemWidth() const { return itemWidth_; }
    int itemHeightQuantum() const { return itemHeightQuantum_; }
    int cursorX() const { return cursorX_; }
    int cursorY() const { return cursorY_; }

private:
    int width_;
    int height_;
    int itemWidth_;
    int itemHeightQuantum_;
    int cursorX_ = 0;
    int cursorY_ = 0;
};

class GlyphAtlas {
public:
    // With `withTexture` false no GL call is made: the atlas only allocates
    // (for layout without a window). Otherwise the texture unit active now is
    // remembered and a cleared texture of width x height is created on it,
    // filtered linearly so that the distance field interpolates between texels.
    GlyphAtlas(int width, int height, int itemWidth, int itemHeightQuantum, bool withTexture = true);
    ~GlyphAtlas();
    GlyphAtlas(const GlyphAtlas&) = delete;
    GlyphAtlas& operator=(const GlyphAtlas&) = delete;

    // Stores a width x height bitmap of one byte per texel whose rows lie
    // `pitch` bytes apart (top row first). Nothing when the allocator refuses
    // it; the first refusal of a full atlas logs "Ran out of atlas memory".
    std::optional<AtlasSlot> alloc(const std::uint8_t* texels, int width, int height, int pitch);

    // Activates the atlas's texture unit and binds its texture.
    void bind() const;
    // "u_atlas_info" (width, height, item width, item height quantum) and
    // "u_atlas_tex" (the unit's index) on the current program `program`.
    void setUniforms(unsigned program) const;

    const AtlasAllocator& allocator() const { return allocator_; }
    unsigned texture() const { return texture_; }
    int textureUnit() const { return textureUnit_; }
    // Bitmaps refused since the atlas was made.
    int refusals() const { return refusals_; }

private:
    AtlasAllocator allocator_;
    int textureUnit_ = 0;
    unsigned texture_ = 0;
    int refusals_ = 0;
};

}  // namespace kivra
