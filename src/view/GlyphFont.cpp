/*
 * Prepares each glyph on its first request and answers later requests from a map. encode() reads
 * the metrics from an unscaled outline, then renderInto() loads the glyph again at a pixel size,
 * has FreeType make the distance field and copies it into the atlas. Both loads use the face's one
 * glyph slot, so the results of the first are copied out before the second replaces them. Glyph 0
 * is prepared in the constructor because it later stands in for glyphs the atlas refuses.
 */
#include "view/GlyphFont.h"

#include <spdlog/spdlog.h>

#include FT_MODULE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kivra {

GlyphFont::GlyphFont(FT_Face face, std::shared_ptr<GlyphAtlas> atlas)
    : face_(face), atlas_(std::move(atlas)) {
    if (face_ != nullptr) {
        FT_Int spread = kSpread;
        // The spread belongs to the library's renderer, not to the face, and has to be set before
        // glyph 0 is rendered just below. A refusal is only logged; glyphs are still prepared.
        if (FT_Property_Set(face_->glyph->library, "sdf", "spread", &spread) != 0) {
            spdlog::warn("overlay: FreeType refused the distance-field spread {}", kSpread);
        }
        glyphInfo(0);
    }
}

unsigned GlyphFont::glyphIndex(char32_t codePoint) const {
    if (face_ == nullptr) return 0;
    return FT_Get_Char_Index(face_, static_cast<FT_ULong>(codePoint));
}

const GlyphInfo& GlyphFont::glyphInfo(unsigned glyphIndex) {
    auto found = cache_.find(glyphIndex);
    if (found != cache_.end()) return found->second;
    // Failed and refused glyphs are stored too, so they are not tried again. Map nodes do not move
    // and nothing erases them, so the returned reference holds for the font's lifetime.
    return cache_.emplace(glyphIndex, encode(glyphIndex)).first->second;
}

GlyphInfo GlyphFont::encode(unsigned glyphIndex) {
    GlyphInfo info;
    ++stats_.glyphs;
    if (face_ == nullptr) {
        ++stats_.failed;
        return info;
    }

    // Metrics: unscaled and unhinted, in font units, turned into ems.
    constexpr FT_Int32 kUnscaled = FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP |
                                   FT_LOAD_IGNORE_TRANSFORM | FT_LOAD_LINEAR_DESIGN | FT_LOAD_NO_AUTOHINT;
    if (FT_Load_Glyph(face_, glyphIndex, kUnscaled) != 0) {
        spdlog::error("Failed loading FreeType glyph");
        ++stats_.failed;
        return info;
    }
    FT_GlyphSlot slot = face_->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) {
        spdlog::error("FreeType loaded glyph format is not outline");
        ++stats_.failed;
        return info;
    }
    const double upem = face_->units_per_EM > 0 ? face_->units_per_EM : 2048.0;
    // An advance of 1024 units in a face with 2048 units per em becomes 0.5.
    info.advance = static_cast<double>(slot->advance.x) / upem;
    if (slot->outline.n_points == 0) return info;  // a blank: advance only

    FT_BBox box;
    // This is the box of the control points, which can reach a little beyond the curve itself.
    FT_Outline_Get_CBox(&slot->outline, &box);
    info.minX = static_cast<double>(box.xMin) / upem;
    info.minY = static_cast<double>(box.yMin) / upem;
    info.maxX = static_cast<double>(box.xMax) / upem;
    info.maxY = static_cast<double>(box.yMax) / upem;

    if (!renderInto(glyphIndex, info)) {
        ++stats_.failed;
        info.empty = true;
        return info;
    }
    if (info.empty) {
        // The atlas is full: the missing-glyph shape stands in.
        ++stats_.refused;
        // While glyph 0 itself is being prepared it is not in the map yet, so a refusal then gives
        // an empty record. Otherwise the copy brings glyph 0's advance along, so spacing matches
        // the shape drawn.
        auto zero = cache_.find(0);
        GlyphInfo stand = zero != cache_.end() ? zero->second : GlyphInfo{};
        stand.missing = true;
        return stand;
    }
    spdlog::debug("gid{:3d}: {}x{} texels at ({}, {})", glyphIndex, info.atlasWidth, info.atlasHeight,
                  info.atlasX, info.atlasY);
    return info;
}

// Renders the distance field and stores it. False when FreeType failed (the
// glyph is then empty); true with `info.empty` set when the atlas refused it.
bool GlyphFont::renderInto(unsigned glyphIndex, GlyphInfo& info) {
    const int item = atlas_ ? atlas_->allocator().itemWidth() : 64;
    int pixels = kPixelSize;
    // A glyph too wide for an atlas item at the usual size is drawn from a
    // smaller bitmap; the distance field scales, so it only loses detail.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(pixels)) != 0 ||
            FT_Load_Glyph(face_, glyphIndex, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) {
            spdlog::error("Failed loading FreeType glyph");
            return false;
        }
        if (face_->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
            spdlog::error("FreeType loaded glyph format is not outline");
            return false;
        }
        if (FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_SDF) != 0) {
            spdlog::error("Failed rendering the distance field of glyph {}", glyphIndex);
            return false;
        }
        const FT_Bitmap& bitmap = face_->glyph->bitmap;
        const int width = static_cast<int>(bitmap.width);
        // Leaving here keeps pixels at the size this bitmap was made with, which the em scale
        // below depends on.
        if (width <= item) break;
        if (attempt == 3) {
            spdlog::error("Failed rendering the distance field of glyph {}", glyphIndex);
            return false;
        }
        // A bitmap 108 wide at 40 pixels holds 92 of ink and 16 of spread, so the next size is 40
        // * 46 / 92 = 20. That gives about 46 + 16 = 62, within an item of 64; the spare 2 absorbs
        // rounding to whole pixels.
        pixels = std::max(4, pixels * (item - 2 * kSpread - 2) / std::max(1, width - 2 * kSpread));
    }

    FT_GlyphSlot slot = face_->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    const int width = static_cast<int>(bitmap.width);
    const int rows = static_cast<int>(bitmap.rows);
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || width == 0 || rows == 0 || bitmap.buffer == nullptr) {
        spdlog::error("Failed rendering the distance field of glyph {}", glyphIndex);
        return false;
    }
    // Rows top first, whatever the bitmap's own order.
    std::vector<std::uint8_t> texels(static_cast<size_t>(width) * static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        // With 3 rows and a pitch of -8, row 0 is read at offset 16 and row 2 at offset 0. Copying
        // only width bytes drops any row padding.
        const std::uint8_t* row = bitmap.pitch >= 0
                                      ? bitmap.buffer + static_cast<ptrdiff_t>(r) * bitmap.pitch
                                      : bitmap.buffer + static_cast<ptrdiff_t>(rows - 1 - r) * -bitmap.pitch;
        std::copy_n(row, width, texels.begin() + static_cast<ptrdiff_t>(r) * width);
    }

    std::optional<AtlasSlot> place = atlas_ ? atlas_->alloc(texels.data(), width, rows, width) : std::nullopt;
    if (!place) {
        info.empty = true;
        return true;
    }
    // Dividing by the size really used keeps the box right for a reduced bitmap. At 40 pixels, a
    // bitmap_top of 30 with 46 rows gives a box from -0.4 to 0.75 ems.
    const double scale = 1.0 / pixels;
    info.boxMinX = slot->bitmap_left * scale;
    info.boxMaxX = (slot->bitmap_left + width) * scale;
    info.boxMaxY = slot->bitmap_top * scale;
    info.boxMinY = (slot->bitmap_top - rows) * scale;
    info.atlasX = place->x;
    info.atlasY = place->y;
    info.atlasWidth = width;
    info.atlasHeight = rows;
    info.empty = false;
    stats_.texels += static_cast<unsigned long>(width) * static_cast<unsigned long>(rows);
    return true;
}

void GlyphFont::printStats() const {
    spdlog::debug("overlay font: {} glyphs prepared, {} failed, {} refused by the atlas, {:.1f} kb of texels",
                  stats_.glyphs, stats_.failed, stats_.refused, static_cast<double>(stats_.texels) / 1024.0);
}

}  // namespace kivra
