// Fonts through FreeType: faces loaded from font files, chosen by family,
// weight and style, instanced at pixel sizes on demand, with kerning, glyphs
// rasterised into a shared atlas, and text measurement for layout. Faces
// loaded as fallback faces supply the glyphs missing from the face in use
// (text of another script in a translated document, for example).
#pragma once

#include "docui/font/FontAtlas.h"
#include "docui/style/StyleTypes.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct FT_LibraryRec_;
struct FT_FaceRec_;
struct FT_SizeRec_;

namespace docui::font {

class FontEngine;

// One face of a loaded font file.
class FontFace {
public:
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    const std::string& GetFamily() const { return family_; }
    style::FontStyle GetStyle() const { return style_; }
    int GetWeight() const { return weight_; }
    bool IsFallback() const { return fallback_; }
    bool IsFixedWidth() const { return fixed_width_; }
    const std::string& GetSource() const { return source_; }
    bool HasCharacter(char32_t code_point) const;

private:
    friend class FontEngine;
    friend class Font;
    FontFace() = default;
    // Makes the face's size object for `pixel_size` current (creating it on
    // first use); false when FreeType refuses the size.
    bool ActivateSize(int pixel_size) const;

    FT_FaceRec_* face_ = nullptr;
    std::vector<unsigned char> data_;  // the file; FreeType reads from it while the face lives
    std::string family_;
    std::string source_;
    style::FontStyle style_ = style::FontStyle::Normal;
    int weight_ = 400;
    bool fallback_ = false;
    bool fixed_width_ = false;
    mutable std::map<int, FT_SizeRec_*> sizes_;  // a cache: sizes are made on first use
};

// A glyph rasterised at one size.
struct Glyph {
    float advance = 0.0f;  // pixels the pen moves
    int left = 0;          // bitmap offset from the pen, right
    int top = 0;           // bitmap offset from the baseline, up
    int width = 0;         // bitmap size in pixels (0 for blank glyphs)
    int height = 0;
    int page = -1;                         // atlas page, -1 when nothing is drawn
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;  // texture coordinates in the page
    bool coloured = false;           // carries its own colours (emoji): drawn white, not in the text colour
    bool missing = false;            // no face has the character: the face's missing-glyph shape
    const FontFace* face = nullptr;  // the face it came from (a fallback face or the font's own)
    unsigned index = 0;              // glyph index in that face
};

// One textured quad of drawn text, in pixels (y down).
struct GlyphQuad {
    float x0, y0, x1, y1;
    float u0, v0, u1, v1;
    int page;
    bool coloured;
};

struct FontMetrics {
    float size = 0;         // pixel size (the em)
    float ascent = 0;       // baseline to the top of the line, pixels
    float descent = 0;      // baseline to the bottom of the line, pixels (positive)
    float line_height = 0;  // the face's line spacing ("normal" line height)
    float x_height = 0;
    float underline_position = 0;  // below the baseline, pixels (positive)
    float underline_thickness = 1;
};

// A face at one pixel size. Made and owned by the engine.
class Font {
public:
    const FontFace& GetFace() const { return *face_; }
    const FontMetrics& GetMetrics() const { return metrics_; }
    float GetSize() const { return metrics_.size; }
    float GetLineHeight() const { return metrics_.line_height; }
    float GetAscent() const { return metrics_.ascent; }
    float GetDescent() const { return metrics_.descent; }

    // The glyph of a character, rasterised into the atlas on first use.
    const Glyph& GetGlyph(char32_t code_point);
    // The kerning adjustment between two characters (pixels, usually
    // negative); 0 when they come from different faces.
    float GetKerning(char32_t left, char32_t right);
    // The advance of a string with kerning. `previous` is the character just
    // before it on the same line (0 for none), for the kerning across runs.
    float GetStringWidth(std::string_view utf8, char32_t previous = 0);
    // The pen position after each character of `text` (its width so far),
    // for finding break points and caret positions.
    void GetCaretPositions(std::u32string_view text, std::vector<float>& positions, char32_t previous = 0);
    // Appends the quads of `utf8` drawn with the pen at x on `baseline`;
    // returns the pen position after it. Pens snap to whole pixels so glyphs
    // stay sharp.
    float GenerateQuads(std::string_view utf8, float x, float baseline, std::vector<GlyphQuad>& out,
                        char32_t previous = 0);

private:
    friend class FontEngine;
    Font(FontEngine& engine, FontFace& face, int pixel_size);
    Glyph Rasterise(const FontFace& face, unsigned index, bool missing);

    FontEngine& engine_;
    FontFace* face_;
    int pixel_size_;
    FontMetrics metrics_;
    std::unordered_map<char32_t, Glyph> glyphs_;
    std::unordered_map<std::uint64_t, float> kerning_;
};

class FontEngine {
public:
    explicit FontEngine(int atlas_page_size = 512);
    ~FontEngine();
    FontEngine(const FontEngine&) = delete;
    FontEngine& operator=(const FontEngine&) = delete;

    // Loads face `face_index` of a font file. Family and style come from the
    // font; `weight` 0 takes the weight from the font too. A fallback face
    // supplies glyphs missing from the others. Failures are reported and give
    // false.
    bool LoadFontFace(const std::string& path, bool fallback_face, int weight = 0, int face_index = 0);
    // The same from the file's bytes (read by the caller, e.g. through its own
    // file interface); `source` names it in messages.
    bool LoadFontFace(std::vector<unsigned char> data, const std::string& source, bool fallback_face,
                      int weight = 0, int face_index = 0);

    // The font for a comma-separated family list (generic names "monospace",
    // "sans-serif" and "serif" pick a fixed-width or proportional face), a
    // style, a weight (100-900) and a pixel size (rounded to whole pixels).
    // An unknown family gives the first face loaded that is not a fallback.
    // Null only when no face is loaded.
    Font* GetFont(std::string_view families, style::FontStyle style, int weight, float size);

    size_t GetFaceCount() const { return faces_.size(); }
    const FontFace& GetFace(size_t index) const { return *faces_[index]; }
    FontAtlas& GetAtlas() { return atlas_; }

private:
    friend class Font;
    FontFace* ChooseFace(std::string_view families, style::FontStyle style, int weight) const;
    // The glyph index of `code_point` in a fallback face, or none.
    FontFace* FindFallback(char32_t code_point, const FontFace* except, unsigned& index) const;

    FT_LibraryRec_* library_ = nullptr;
    std::vector<std::unique_ptr<FontFace>> faces_;
    std::map<std::pair<const FontFace*, int>, std::unique_ptr<Font>> fonts_;
    std::unordered_map<std::string, Font*> lookup_;  // request -> font, so layout's repeated asks are cheap
    FontAtlas atlas_;
};

}  // namespace docui::font
