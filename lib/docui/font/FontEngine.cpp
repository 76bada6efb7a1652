/*
 * Loads font faces through FreeType, picks one for a request and turns text into measured widths
 * and textured quads. GetFont resolves a request to a Font, which is one face at one pixel size;
 * the Font rasterises glyphs on first use into the engine's shared atlas and caches them together
 * with kerning. Fonts of different sizes share one FreeType face, whose active size is shared
 * state, so ActivateSize has to come before any glyph load or kerning query. Faces must be loaded
 * before GetFont can return anything, and the fonts it returns belong to the engine and die with
 * it.
 */
#include "docui/font/FontEngine.h"

#include "docui/font/Utf8.h"
#include "docui/style/Diagnostics.h"
#include "docui/style/TextUtil.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace docui::font {

using style::DiagnosticLevel;
using style::EqualsIgnoreCase;
using style::Report;
using style::Trim;

namespace {

// FreeType gives these values in 26.6 fixed point, 64 units to the pixel: 96 becomes 1.5.
float fromFixed(long value) {
    return static_cast<float>(value) / 64.0f;
}

bool isGenericMonospace(std::string_view name) {
    return EqualsIgnoreCase(name, "monospace");
}

bool isGenericProportional(std::string_view name) {
    return EqualsIgnoreCase(name, "sans-serif") || EqualsIgnoreCase(name, "serif") ||
           EqualsIgnoreCase(name, "system-ui") || EqualsIgnoreCase(name, "default");
}

}  // namespace

// ---------------------------------------------------------------------------
// FontFace

FontFace::~FontFace() {
    // data_ is destroyed only after this body has run, so the bytes FreeType reads from outlive
    // the face. face_ is null when the font could not be opened.
    if (face_) FT_Done_Face(face_);  // also frees its size objects
}

bool FontFace::HasCharacter(char32_t code_point) const {
    return FT_Get_Char_Index(face_, code_point) != 0;
}

// Each size is set up once and kept in sizes_. A null entry records a size that was refused, so
// later calls return false at once without asking FreeType or warning again.
bool FontFace::ActivateSize(int pixel_size) const {
    auto it = sizes_.find(pixel_size);
    if (it != sizes_.end()) {
        if (!it->second) return false;
        return FT_Activate_Size(it->second) == 0;
    }
    FT_Size size = nullptr;
    if (FT_New_Size(face_, &size) != 0) {
        sizes_[pixel_size] = nullptr;
        return false;
    }
    // FT_Set_Pixel_Sizes and FT_Select_Size change the face's active size object. The new one must
    // be active first, or they would alter the size some other Font is using.
    FT_Activate_Size(size);
    // A width of 0 means the same as the height.
    FT_Error error = FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(pixel_size));
    if (error != 0 && face_->num_fixed_sizes > 0) {
        // A bitmap font: its strike closest to the size.
        int best = 0;
        // With strikes of 16 and 32, a request for 20 takes 16 (4 away against 12). On a tie the
        // earlier strike stays, as the comparison is strict.
        for (int i = 1; i < face_->num_fixed_sizes; ++i) {
            if (std::abs(face_->available_sizes[i].height - pixel_size) <
                std::abs(face_->available_sizes[best].height - pixel_size))
                best = i;
        }
        error = FT_Select_Size(face_, best);
    }
    if (error != 0) {
        Report(DiagnosticLevel::Warning, "Font face '" + family_ + "' (" + source_ + ") has no size " +
                                             std::to_string(pixel_size) + "px");
        FT_Done_Size(size);
        sizes_[pixel_size] = nullptr;
        return false;
    }
    sizes_[pixel_size] = size;
    return true;
}

// ---------------------------------------------------------------------------
// Font

Font::Font(FontEngine& engine, FontFace& face, int pixel_size)
    : engine_(engine), face_(&face), pixel_size_(pixel_size) {
    metrics_.size = static_cast<float>(pixel_size);
    // On failure a 20px font gets ascent 16, descent 4, line height 24 and x-height 10, and the
    // FreeType metrics below are not read.
    if (!face.ActivateSize(pixel_size)) {
        // Keep usable numbers so layout does not divide by zero.
        metrics_.ascent = metrics_.size * 0.8f;
        metrics_.descent = metrics_.size * 0.2f;
        metrics_.line_height = metrics_.size * 1.2f;
        metrics_.x_height = metrics_.size * 0.5f;
        return;
    }
    FT_Face f = face.face_;
    const FT_Size_Metrics& m = f->size->metrics;
    metrics_.ascent = fromFixed(m.ascender);
    // FreeType counts the descender upwards from the baseline, so it is normally negative; the
    // sign is turned to give a positive descent.
    metrics_.descent = -fromFixed(m.descender);
    // Some fonts state a line spacing smaller than ascent plus descent; taking the larger keeps
    // neighbouring lines from overlapping.
    metrics_.line_height = std::max(fromFixed(m.height), metrics_.ascent + metrics_.descent);
    // The underline values are in font units and only meaningful for scalable faces. y_scale turns
    // them into 26.6 pixels, and a thickness below one pixel is raised to 1. Bitmap fonts keep the
    // defaults, position 0 and thickness 1.
    if (FT_IS_SCALABLE(f)) {
        metrics_.underline_position = -fromFixed(FT_MulFix(f->underline_position, m.y_scale));
        metrics_.underline_thickness =
            std::max(1.0f, fromFixed(FT_MulFix(f->underline_thickness, m.y_scale)));
    }
    FT_UInt x = FT_Get_Char_Index(f, 'x');
    // The x-height is measured as the top of the letter x above the baseline, or taken as half the
    // size when the face has no such glyph or it fails to load.
    if (x != 0 && FT_Load_Glyph(f, x, FT_LOAD_DEFAULT) == 0)
        metrics_.x_height = fromFixed(f->glyph->metrics.horiBearingY);
    else
        metrics_.x_height = metrics_.size * 0.5f;
}

// Looks in the font's own face first and then in the fallback faces. The result is stored whatever
// the outcome, so a character that cannot be drawn is not tried again on every use.
const Glyph& Font::GetGlyph(char32_t code_point) {
    auto it = glyphs_.find(code_point);
    if (it != glyphs_.end()) return it->second;
    Glyph glyph;
    if (code_point < 0x20 || code_point == 0x7F) {
        // Control characters take no room (line breaks and tabs are the line
        // breaker's business).
        glyph.face = face_;
    } else {
        FontFace* face = face_;
        unsigned index = FT_Get_Char_Index(face->face_, code_point);
        bool missing = false;
        if (index == 0) {
            // FindFallback writes `index` only when it finds a face. Otherwise it stays 0, which
            // is the missing-glyph shape of the font's own face.
            if (FontFace* fallback = engine_.FindFallback(code_point, face_, index))
                face = fallback;
            else
                missing = true;
        }
        glyph = Rasterise(*face, index, missing);
    }
    // References to elements of an unordered_map stay valid when it grows.
    return glyphs_.emplace(code_point, glyph).first->second;
}

// Each early return hands back what is known so far. page stays -1 until the pixels are in the
// atlas, so GenerateQuads skips such a glyph, while an advance already read still moves the pen.
Glyph Font::Rasterise(const FontFace& face, unsigned index, bool missing) {
    Glyph glyph;
    glyph.face = &face;
    glyph.index = index;
    glyph.missing = missing;
    // Another Font may have left the shared face at a different size since the last call.
    if (!face.ActivateSize(pixel_size_)) return glyph;
    FT_Face f = face.face_;
    FT_Int32 flags = FT_LOAD_DEFAULT;
    if (FT_HAS_COLOR(f)) flags |= FT_LOAD_COLOR;
    if (FT_Load_Glyph(f, index, flags) != 0) return glyph;
    FT_GlyphSlot slot = f->glyph;
    glyph.advance = fromFixed(slot->advance.x);
    // Outlines are rendered to a bitmap here; a glyph loaded from an embedded strike already is
    // one.
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
        return glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    int width = static_cast<int>(bitmap.width), height = static_cast<int>(bitmap.rows);
    // A space ends here: it has an advance but no pixels, and takes no room in the atlas.
    if (width <= 0 || height <= 0 || !bitmap.buffer) return glyph;

    // A negative pitch means the rows are stored bottom-up.
    int pitch = bitmap.pitch;
    const std::uint8_t* top_row = bitmap.buffer;
    // Subtracting the negative pitch moves to the last row in memory, which is the top one. With
    // pitch -4 and 3 rows the top is at buffer + 8, and adding the pitch then steps down to + 4
    // and + 0.
    if (pitch < 0) top_row -= static_cast<std::ptrdiff_t>(pitch) * (height - 1);

    std::vector<std::uint8_t> expanded;
    // One bit per pixel, leftmost pixel in the highest bit: x = 10 is byte 1, mask 0x20. The bits
    // are widened to the bytes 0 or 255 that WriteCoverage expects. `expanded` is declared outside
    // the block because top_row points into it until the atlas has copied the rows.
    if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
        expanded.resize(static_cast<size_t>(width) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                expanded[static_cast<size_t>(y) * width + x] =
                    (top_row[static_cast<std::ptrdiff_t>(y) * pitch + x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
        top_row = expanded.data();
        pitch = width;
    } else if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.pixel_mode != FT_PIXEL_MODE_BGRA) {
        return glyph;  // pixel modes we never ask for
    }

    FontAtlas& atlas = engine_.atlas_;
    auto region = atlas.Allocate(width, height);
    if (!region) {
        Report(DiagnosticLevel::Warning, "Glyph of '" + face.family_ + "' at " + std::to_string(pixel_size_) +
                                             "px is larger than a font atlas page; it is not drawn");
        return glyph;
    }
    if (bitmap.pixel_mode == FT_PIXEL_MODE_BGRA) {
        atlas.WriteBgra(*region, top_row, pitch);
        glyph.coloured = true;
    } else {
        atlas.WriteCoverage(*region, top_row, pitch);
    }
    // Pages are square, so one divisor serves both axes. On a 512 page a region at x = 1, 10 wide,
    // gives u0 = 1/512 and u1 = 11/512, without the padding.
    const float page = static_cast<float>(atlas.GetPageSize());
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    glyph.width = width;
    glyph.height = height;
    glyph.page = region->page;
    glyph.u0 = static_cast<float>(region->x) / page;
    glyph.v0 = static_cast<float>(region->y) / page;
    glyph.u1 = static_cast<float>(region->x + width) / page;
    glyph.v1 = static_cast<float>(region->y + height) / page;
    return glyph;
}

float Font::GetKerning(char32_t left, char32_t right) {
    // The left character fills the high 32 bits, so the pair (A, V) has a different key from (V,
    // A).
    std::uint64_t key = (static_cast<std::uint64_t>(left) << 32) | right;
    if (auto it = kerning_.find(key); it != kerning_.end()) return it->second;
    // `a` stays valid although the next call may insert into the same map, since element
    // references survive a rehash.
    const Glyph& a = GetGlyph(left);
    const Glyph& b = GetGlyph(right);
    float kerning = 0.0f;
    // Glyph indices mean something only within their own face, so a pair from two faces has no
    // kerning, nor has a pair with a missing glyph.
    if (a.face == b.face && a.face && !a.missing && !b.missing && FT_HAS_KERNING(a.face->face_)) {
        const FontFace& face = *a.face;
        FT_Vector delta{0, 0};
        // Both glyphs may have come from the cache, in which case nothing has activated this size
        // yet.
        if (face.ActivateSize(pixel_size_) &&
            FT_Get_Kerning(face.face_, a.index, b.index, FT_KERNING_DEFAULT, &delta) == 0)
            kerning = fromFixed(delta.x);
    }
    kerning_.emplace(key, kerning);
    return kerning;
}

// Adds kerning and advances in the same way as GenerateQuads moves its pen, so text measured here
// takes the same room when drawn. DecodeUtf8 moves `pos` on.
float Font::GetStringWidth(std::string_view utf8, char32_t previous) {
    float width = 0.0f;
    for (size_t pos = 0; pos < utf8.size();) {
        char32_t cp = DecodeUtf8(utf8, pos);
        if (previous) width += GetKerning(previous, cp);
        width += GetGlyph(cp).advance;
        previous = cp;
    }
    return width;
}

// Works on code points, so positions[i] belongs to text[i]: advances of 5 and 6 without kerning
// give 5 and 11. Old contents of `positions` are overwritten.
void Font::GetCaretPositions(std::u32string_view text, std::vector<float>& positions, char32_t previous) {
    positions.resize(text.size());
    float pen = 0.0f;
    for (size_t i = 0; i < text.size(); ++i) {
        if (previous) pen += GetKerning(previous, text[i]);
        pen += GetGlyph(text[i]).advance;
        positions[i] = pen;
        previous = text[i];
    }
}

float Font::GenerateQuads(std::string_view utf8, float x, float baseline, std::vector<GlyphQuad>& out,
                          char32_t previous) {
    float pen = x;
    const float base = std::round(baseline);
    for (size_t pos = 0; pos < utf8.size();) {
        char32_t cp = DecodeUtf8(utf8, pos);
        if (previous) pen += GetKerning(previous, cp);
        const Glyph& g = GetGlyph(cp);
        if (g.page >= 0) {
            // Only the quad is rounded; the pen keeps its fraction, so rounding errors do not add
            // up along the line. A pen at 10.4 with left = 1 puts the quad at x = 11.
            float x0 = std::round(pen) + static_cast<float>(g.left);
            float y0 = base - static_cast<float>(g.top);
            out.push_back(GlyphQuad{x0, y0, x0 + static_cast<float>(g.width),
                                    y0 + static_cast<float>(g.height), g.u0, g.v0, g.u1, g.v1, g.page,
                                    g.coloured});
        }
        pen += g.advance;
        previous = cp;
    }
    return pen;
}

// ---------------------------------------------------------------------------
// FontEngine

FontEngine::FontEngine(int atlas_page_size) : atlas_(atlas_page_size) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        Report(DiagnosticLevel::Error, "FreeType could not be initialised; no text will be drawn");
        // A null library makes LoadFontFace refuse every face, and GetFont then returns null.
        library = nullptr;
    }
    library_ = library;
}

// The order matters: fonts point to faces, and FT_Done_Face needs a library that is still open.
FontEngine::~FontEngine() {
    lookup_.clear();
    fonts_.clear();
    faces_.clear();
    if (library_) FT_Done_FreeType(library_);
}

bool FontEngine::LoadFontFace(const std::string& path, bool fallback_face, int weight, int face_index) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Report(DiagnosticLevel::Error, "Failed to load font face '" + path + "': the file cannot be read");
        return false;
    }
    std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return LoadFontFace(std::move(data), path, fallback_face, weight, face_index);
}

bool FontEngine::LoadFontFace(std::vector<unsigned char> data, const std::string& source, bool fallback_face,
                              int weight, int face_index) {
    if (!library_) return false;
    auto face = std::unique_ptr<FontFace>(new FontFace());
    // The bytes must be in their final place before the face is opened, as FreeType keeps reading
    // from this buffer instead of copying it.
    face->data_ = std::move(data);
    face->source_ = source;
    FT_Face f = nullptr;
    FT_Error error = FT_New_Memory_Face(library_, face->data_.data(),
                                        static_cast<FT_Long>(face->data_.size()), face_index, &f);
    if (error != 0 || !f) {
        Report(DiagnosticLevel::Error, "Failed to load font face '" + source +
                                           "': not a font (FreeType error " + std::to_string(error) + ")");
        return false;
    }
    // Handing the FreeType face over at once lets the destructor free it on the failure return
    // below.
    face->face_ = f;
    // Characters are looked up by code point everywhere, which works only with a Unicode map
    // selected.
    if (FT_Select_Charmap(f, FT_ENCODING_UNICODE) != 0) {
        Report(DiagnosticLevel::Error,
               "Failed to load font face '" + source + "': it has no Unicode character map");
        return false;
    }
    face->family_ = f->family_name ? f->family_name : "";
    if (face->family_.empty()) {
        // Name the family after the file.
        std::string_view name = source;
        // "fonts/Demo.Bold.ttf" becomes "Demo.Bold": the directory and only the last extension are
        // cut.
        if (size_t slash = name.find_last_of("/\\"); slash != std::string_view::npos)
            name.remove_prefix(slash + 1);
        if (size_t dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(0, dot);
        face->family_ = std::string(name);
    }
    face->style_ =
        (f->style_flags & FT_STYLE_FLAG_ITALIC) ? style::FontStyle::Italic : style::FontStyle::Normal;
    // The caller's weight wins, then the OS/2 table's if it lies within 1 to 1000, then 700 or 400
    // by the bold flag. FreeType marks an absent OS/2 table with version 0xFFFF.
    if (weight > 0) {
        face->weight_ = weight;
    } else {
        auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
        if (os2 && os2->version != 0xFFFF && os2->usWeightClass >= 1 && os2->usWeightClass <= 1000)
            face->weight_ = os2->usWeightClass;
        else
            face->weight_ = (f->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400;
    }
    face->fallback_ = fallback_face;
    face->fixed_width_ = FT_IS_FIXED_WIDTH(f);
    faces_.push_back(std::move(face));
    // Only the request cache is dropped. The fonts stay in fonts_, so Font pointers handed out
    // earlier remain valid.
    lookup_.clear();  // a new face may suit earlier requests better
    return true;
}

FontFace* FontEngine::ChooseFace(std::string_view families, style::FontStyle style, int weight) const {
    if (faces_.empty()) return nullptr;
    std::vector<FontFace*> candidates;
    // The first name that matches any face decides, and later names are not looked at. After the
    // last name `start` is one past the size, which ends the loop even when the list is empty or
    // ends in a comma.
    for (size_t start = 0; start <= families.size() && candidates.empty();) {
        size_t comma = families.find(',', start);
        std::string_view name =
            Trim(families.substr(start, comma == std::string_view::npos ? families.npos : comma - start));
        start = comma == std::string_view::npos ? families.size() + 1 : comma + 1;
        if (name.empty()) continue;
        for (const auto& face : faces_) {
            bool match = isGenericMonospace(name)      ? face->fixed_width_
                         : isGenericProportional(name) ? !face->fixed_width_ && !face->fallback_
                                                       : EqualsIgnoreCase(face->family_, name);
            if (match) candidates.push_back(face.get());
        }
    }
    if (candidates.empty()) {
        // The family of the first face that is not a fallback is the default.
        FontFace* first = faces_.front().get();
        // If every face is a fallback, the very first one loaded stands in.
        for (const auto& face : faces_) {
            if (!face->fallback_) {
                first = face.get();
                break;
            }
        }
        for (const auto& face : faces_)
            if (face->family_ == first->family_) candidates.push_back(face.get());
    }
    // The right style first, then the nearest weight.
    FontFace* best = nullptr;
    int best_score = 0;
    for (FontFace* face : candidates) {
        // A wrong style costs more than any weight gap within 1 to 1000. For normal 700, a normal
        // 400 face scores 300 and beats an italic 700 face at 10000; equal scores go to the face
        // loaded first.
        int score = (face->style_ == style ? 0 : 10000) + std::abs(face->weight_ - weight);
        if (!best || score < best_score) {
            best = face;
            best_score = score;
        }
    }
    return best;
}

// Tries fallback faces in load order, so loading order sets their priority. `except` is the face
// already searched by the caller.
FontFace* FontEngine::FindFallback(char32_t code_point, const FontFace* except, unsigned& index) const {
    for (const auto& face : faces_) {
        if (!face->fallback_ || face.get() == except) continue;
        if (unsigned i = FT_Get_Char_Index(face->face_, code_point); i != 0) {
            index = i;
            return face.get();
        }
    }
    return nullptr;
}

Font* FontEngine::GetFont(std::string_view families, style::FontStyle style, int weight, float size) {
    // 15.6 becomes 16 and 0 becomes 1; infinities and NaN, which cannot be rounded to an int,
    // become 16.
    int pixels = std::isfinite(size) ? static_cast<int>(std::lround(std::clamp(size, 1.0f, 2048.0f))) : 16;
    std::string key(families);
    key += '|';
    key += std::to_string(static_cast<int>(style));
    key += '|';
    key += std::to_string(weight);
    key += '|';
    key += std::to_string(pixels);
    if (auto it = lookup_.find(key); it != lookup_.end()) return it->second;
    FontFace* chosen = ChooseFace(families, style, weight);
    if (!chosen) return nullptr;
    // Different requests can end at the same face and size, and they then share one Font with its
    // glyph cache instead of rasterising twice.
    auto& slot = fonts_[{chosen, pixels}];
    if (!slot) slot.reset(new Font(*this, *chosen, pixels));
    lookup_[key] = slot.get();
    return slot.get();
}

}  // namespace docui::font
