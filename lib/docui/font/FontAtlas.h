// Glyph atlas: pages of RGBA bytes, premultiplied, into which glyphs are
// rasterised. The bytes live here; the texture of a page is made by the
// drawing code through the render interface (GenerateTexture) whenever the
// page is dirty, and its handle is kept in the page. Pages never change size,
// so texture coordinates stay valid when a page gets new glyphs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace docui::font {

using TextureHandle = std::uintptr_t;

struct AtlasPage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4 bytes, RGBA premultiplied
    bool dirty = true;                 // changed since its texture was made
    TextureHandle texture = 0;         // the render interface's texture, 0 when none

    // Packing state: shelves of glyphs, filled left to right.
    struct Shelf {
        int y, height, x;
    };
    std::vector<Shelf> shelves;
    int next_shelf_y = 0;
};

struct AtlasRegion {
    int page = -1;
    int x = 0, y = 0, width = 0, height = 0;
};

class FontAtlas {
public:
    explicit FontAtlas(int page_size = 512);

    // A free region of `width` x `height` pixels (with a blank border around
    // it, so filtered sampling never bleeds between glyphs), on a new page
    // when the current ones are full. Nothing when it is larger than a page.
    std::optional<AtlasRegion> Allocate(int width, int height);

    // Writes 8-bit coverage (rows `pitch` bytes apart) as premultiplied white,
    // so the drawn colour comes from the vertices.
    void WriteCoverage(const AtlasRegion& region, const std::uint8_t* coverage, int pitch);
    // Writes premultiplied BGRA pixels (colour glyphs) as RGBA.
    void WriteBgra(const AtlasRegion& region, const std::uint8_t* bgra, int pitch);

    int GetPageSize() const { return page_size_; }
    size_t GetPageCount() const { return pages_.size(); }
    AtlasPage& GetPage(size_t index) { return pages_[index]; }
    const AtlasPage& GetPage(size_t index) const { return pages_[index]; }

    // Makes the textures of dirty pages: `release` the old handle (if any),
    // then `generate` a new one from the page's bytes. Returns the number of
    // textures made.
    int UpdateTextures(const std::function<TextureHandle(const AtlasPage&)>& generate,
                       const std::function<void(TextureHandle)>& release);
    // Forgets every texture handle (the render interface has released them);
    // the pages are made again on the next UpdateTextures.
    void ForgetTextures();

private:
    bool allocateOnLastPage(int padded_width, int padded_height);

    int page_size_;
    std::vector<AtlasPage> pages_;
    AtlasRegion last_;
};

}  // namespace docui::font
