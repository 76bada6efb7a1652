// GlyphFont: the overlay font's glyphs as signed-distance bitmaps in the
// glyph atlas, with their metrics in ems.
//
// A glyph is prepared once, on first use, and served from a cache after:
//   - metrics from an unscaled, unhinted load (extents and advance in ems, so
//     layout does not depend on the bitmap size);
//   - the bitmap from FreeType's own distance-field renderer at a fixed pixel
//     size with an explicit spread, stored in the atlas; its box (ink grown
//     by the spread, on whole texels) is what a quad covers.
// A glyph that fails to load or render is empty (no ink, advance kept when
// the metrics could be read). A glyph the full atlas refuses is drawn as the
// font's missing-glyph shape (glyph 0, prepared first so that it has a place).
#pragma once

#include "view/GlyphAtlas.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <map>
#include <memory>

namespace kivra {

struct GlyphInfo {
    // Ink extents in ems from the unscaled outline (y up from the baseline).
    double minX = 0.0;
    double minY = 0.0;
    double maxX = 0.0;
    double maxY = 0.0;
    double advance = 0.0;  // ems
    bool empty = true;     // nothing to draw: a blank, or a glyph that failed
    bool missing = false;  // refused by the full atlas: the fields describe glyph 0
    // The quad: the bitmap's box in ems and its place in the atlas in texels.
    double boxMinX = 0.0;
    double boxMinY = 0.0;
    double boxMaxX = 0.0;
    double boxMaxY = 0.0;
    int atlasX = 0;
    int atlasY = 0;
    int atlasWidth = 0;
    int atlasHeight = 0;
};

class GlyphFont {
public:
    // Pixels per em of the distance-field bitmaps and their spread in pixels:
    // a glyph of the shipped font stays within one 64-texel atlas item.
    static constexpr int kPixelSize = 40;
    static constexpr int kSpread = 8;

    // The face is not owned and must outlive the font. Sets the spread on the
    // face's library and prepares glyph 0.
    GlyphFont(FT_Face face, std::shared_ptr<GlyphAtlas> atlas);
    GlyphFont(const GlyphFont&) = delete;
    GlyphFont& operator=(const GlyphFont&) = delete;

    // The glyph's info, prepared on first use.
    const GlyphInfo& glyphInfo(unsigned glyphIndex);
    // The face's glyph for a character, 0 when it has none.
    unsigned glyphIndex(char32_t codePoint) const;

    struct Stats {
        unsigned glyphs = 0;       // glyphs prepared
        unsigned failed = 0;       // of those, empty because loading or rendering failed
        unsigned refused = 0;      // of those, refused by the full atlas
        unsigned long texels = 0;  // texels stored in the atlas
    };
    const Stats& stats() const { return stats_; }
    // Debug log of the counts.
    void printStats() const;

    FT_Face face() const { return face_; }
    const std::shared_ptr<GlyphAtlas>& atlas() const { return atlas_; }

private:
    GlyphInfo encode(unsigned glyphIndex);
    bool renderInto(unsigned glyphIndex, GlyphInfo& info);

    FT_Face face_;
    std::map<unsigned, GlyphInfo> cache_;
    std::shared_ptr<GlyphAtlas> atlas_;
    Stats stats_;
};

}  // namespace kivra
