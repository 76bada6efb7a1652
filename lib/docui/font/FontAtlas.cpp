/*
 * Packs small rectangles into square pages of pixels and remembers which pages need a new texture.
 * A caller asks Allocate for a region, fills it with WriteCoverage or WriteBgra, which mark the
 * page dirty, and UpdateTextures later makes a texture for each dirty page. Regions are never
 * moved or given back, so pages_ only grows and a region stays usable as long as the atlas lives.
 */
#include "docui/font/FontAtlas.h"

#include <algorithm>

namespace docui::font {

namespace {
constexpr int kPadding = 1;  // blank pixels around every region
}

FontAtlas::FontAtlas(int page_size) : page_size_(std::max(page_size, 16)) {}

std::optional<AtlasRegion> FontAtlas::Allocate(int width, int height) {
    int w = width + 2 * kPadding, h = height + 2 * kPadding;
    if (width <= 0 || height <= 0 || w > page_size_ || h > page_size_) return std::nullopt;
    // Only the last page takes new glyphs; the older ones are full.
    if (pages_.empty() || !allocateOnLastPage(w, h)) {
        AtlasPage page;
        page.width = page_size_;
        page.height = page_size_;
        // Zero bytes are transparent, so the padding is blank without ever being written.
        page.pixels.assign(static_cast<size_t>(page_size_) * page_size_ * 4, 0);
        pages_.push_back(std::move(page));
        // This cannot fail: the page is empty and the size was checked above, so last_ is set.
        allocateOnLastPage(w, h);
    }
    return last_;
}

bool FontAtlas::allocateOnLastPage(int w, int h) {
    AtlasPage& page = pages_.back();
    // The shelf that holds the glyph with the least height to spare, unless
    // it would waste more than half the glyph's height.
    AtlasPage::Shelf* best = nullptr;
    // For a padded height of 12, shelves 12 to 20 high qualify (12 + 6 + 2).
    for (auto& shelf : page.shelves) {
        if (shelf.height >= h && shelf.height <= h + h / 2 + 2 && shelf.x + w <= page_size_ &&
            (!best || shelf.height < best->height))
            best = &shelf;
    }
    if (!best) {
        if (page.next_shelf_y + h > page_size_) return false;
        page.shelves.push_back({page.next_shelf_y, h, 0});
        page.next_shelf_y += h;
        best = &page.shelves.back();
    }
    // The padding is left out of the region: a 10 x 10 glyph on an empty page takes 12 x 12 at (0,
    // 0) and gets (1, 1); the next one on that shelf gets x = 13.
    last_ = AtlasRegion{static_cast<int>(pages_.size()) - 1, best->x + kPadding, best->y + kPadding,
                        w - 2 * kPadding, h - 2 * kPadding};
    best->x += w;
    return true;
}

void FontAtlas::WriteCoverage(const AtlasRegion& region, const std::uint8_t* coverage, int pitch) {
    AtlasPage& page = pages_[region.page];
    for (int row = 0; row < region.height; ++row) {
        const std::uint8_t* src = coverage + static_cast<std::ptrdiff_t>(row) * pitch;
        std::uint8_t* dst = &page.pixels[(static_cast<size_t>(region.y + row) * page.width + region.x) * 4];
        for (int col = 0; col < region.width; ++col, dst += 4) dst[0] = dst[1] = dst[2] = dst[3] = src[col];
    }
    page.dirty = true;
}

void FontAtlas::WriteBgra(const AtlasRegion& region, const std::uint8_t* bgra, int pitch) {
    AtlasPage& page = pages_[region.page];
    for (int row = 0; row < region.height; ++row) {
        const std::uint8_t* src = bgra + static_cast<std::ptrdiff_t>(row) * pitch;
        std::uint8_t* dst = &page.pixels[(static_cast<size_t>(region.y + row) * page.width + region.x) * 4];
        for (int col = 0; col < region.width; ++col, dst += 4, src += 4) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
            dst[3] = src[3];
        }
    }
    page.dirty = true;
}

int FontAtlas::UpdateTextures(const std::function<TextureHandle(const AtlasPage&)>& generate,
                              const std::function<void(TextureHandle)>& release) {
    int made = 0;
    for (auto& page : pages_) {
        if (!page.dirty) continue;
        // An empty `release` is allowed, but `generate` must be callable once a page is dirty.
        if (page.texture != 0 && release) release(page.texture);
        page.texture = generate(page);
        page.dirty = false;
        ++made;
    }
    return made;
}

void FontAtlas::ForgetTextures() {
    for (auto& page : pages_) {
        // A zero handle keeps UpdateTextures from releasing the texture a second time.
        page.texture = 0;
        page.dirty = true;
    }
}

}  // namespace docui::font
