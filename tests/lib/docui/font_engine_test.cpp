// Fonts with the shipped DejaVu faces: loading, face choice, metrics and
// measurement, kerning, fallback glyphs, UTF-8, and the atlas bytes.
#include "TempDir.h"
#include "docui/font/FontAtlas.h"
#include "docui/font/FontEngine.h"
#include "docui/font/Utf8.h"
#include "style_test_support.h"

#include <gtest/gtest.h>

#include <random>

using namespace docui::font;
using docui::style::FontStyle;
using docui::test::DiagnosticRecorder;
using docui::test::ShippedFont;

namespace {

// Gives each test a fresh engine holding three faces. Load order fixes their indices, 0 for
// regular, 1 for bold and 2 for mono, and the tests rely on them. A failed assertion in SetUp
// keeps the test body from running.
class FontEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(engine.LoadFontFace(ShippedFont("DejaVuSans.ttf"), false));
        ASSERT_TRUE(engine.LoadFontFace(ShippedFont("DejaVuSans-Bold.ttf"), false));
        ASSERT_TRUE(engine.LoadFontFace(ShippedFont("DejaVuSansMono.ttf"), false));
    }
    // Dereferences the result directly, so it needs the regular face to be loaded, which SetUp
    // ensures. The engine keeps the font; callers get a reference.
    Font& sans(float size = 16) { return *engine.GetFont("DejaVu Sans", FontStyle::Normal, 400, size); }

    FontEngine engine;
};

}  // namespace

TEST_F(FontEngineTest, ShippedFacesCarryFamilyStyleAndWeight) {
    ASSERT_EQ(engine.GetFaceCount(), 3u);
    // The regular and bold faces share a family name, so the weight is what tells them apart.
    EXPECT_EQ(engine.GetFace(0).GetFamily(), "DejaVu Sans");
    EXPECT_EQ(engine.GetFace(0).GetWeight(), 400);
    EXPECT_EQ(engine.GetFace(1).GetFamily(), "DejaVu Sans");
    EXPECT_EQ(engine.GetFace(1).GetWeight(), 700);
    EXPECT_EQ(engine.GetFace(2).GetFamily(), "DejaVu Sans Mono");
    EXPECT_TRUE(engine.GetFace(2).IsFixedWidth());
    EXPECT_FALSE(engine.GetFace(0).IsFixedWidth());
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(engine.GetFace(i).GetStyle(), FontStyle::Normal);
        EXPECT_FALSE(engine.GetFace(i).IsFallback());
    }
}

TEST_F(FontEngineTest, UnreadableFilesAreReportedAndLeaveTheEngineWorking) {
    kivra::test::TempDir dir;
    std::string not_a_font = dir.write("notes.ttf", "this is not a font");
    DiagnosticRecorder diagnostics;
    EXPECT_FALSE(engine.LoadFontFace(dir.file("missing.ttf"), false));
    EXPECT_FALSE(engine.LoadFontFace(not_a_font, true));
    EXPECT_FALSE(engine.LoadFontFace(std::vector<unsigned char>{}, "empty", false));
    // One report for each failed load: a missing file, a file that is no font, and an empty
    // buffer.
    EXPECT_EQ(diagnostics.count(), 3u) << diagnostics.dump();
    EXPECT_TRUE(diagnostics.contains("missing.ttf")) << diagnostics.dump();
    EXPECT_TRUE(diagnostics.contains("notes.ttf")) << diagnostics.dump();
    // A failed load adds no face, so the indices of those already loaded stay valid.
    EXPECT_EQ(engine.GetFaceCount(), 3u);
    EXPECT_GT(sans().GetStringWidth("still fine"), 0.0f);
}

TEST_F(FontEngineTest, FacesChosenByFamilyStyleAndWeight) {
    struct Case {
        const char* families;
        FontStyle style;
        int weight;
        size_t face;
    };
    // The last column is a face index in load order. A family list is tried from left to right,
    // names ignore case, and a generic name such as monospace picks a matching face. The family
    // decides before the weight: monospace at 700 stays with the 400 mono face. Weight 600 goes to
    // bold because 700 is 100 away and 400 is 200 away.
    const Case cases[] = {
        {"DejaVu Sans", FontStyle::Normal, 400, 0},
        {"dejavu sans", FontStyle::Normal, 700, 1},
        {"DejaVu Sans", FontStyle::Normal, 600, 1},  // nearest weight
        {"DejaVu Sans", FontStyle::Italic, 400, 0},  // no italic face: the regular one
        {"Nowhere, DejaVu Sans Mono", FontStyle::Normal, 400, 2},
        {"monospace", FontStyle::Normal, 700, 2},
        {"sans-serif", FontStyle::Normal, 700, 1},
        {"Nowhere", FontStyle::Normal, 400, 0},  // unknown: the default family
        {"", FontStyle::Normal, 800, 1},
    };
    for (const auto& c : cases) {
        Font* font = engine.GetFont(c.families, c.style, c.weight, 16);
        ASSERT_NE(font, nullptr) << c.families;
        // Addresses are compared, so the font has to use the very face held by the engine and not
        // an equal one.
        EXPECT_EQ(&font->GetFace(), &engine.GetFace(c.face)) << c.families << " " << c.weight;
    }
    // Sizes are made on demand, once each, in whole pixels.
    EXPECT_EQ(&sans(16), &sans(16));
    EXPECT_NE(&sans(16), &sans(20));
    // A size of 13.6 rounds to 14, so both requests share one font, and its reported size is the
    // rounded one.
    EXPECT_EQ(&sans(13.6f), &sans(14));
    EXPECT_FLOAT_EQ(sans(13.6f).GetSize(), 14.0f);
    FontEngine empty;
    // With no face loaded there is no default family to fall back on, so the result is null.
    EXPECT_EQ(empty.GetFont("DejaVu Sans", FontStyle::Normal, 400, 16), nullptr);
}

TEST_F(FontEngineTest, MetricsAndMeasurementMatchTheFontDesign) {
    // DejaVu Sans: ascender 1901, descender 483, line gap 0 on a 2048 em.
    Font& font = sans(16);
    // Design units scale by size over em: 1901 / 2048 * 16 is about 14.85. The tolerance of 0.6
    // leaves room for rounding to whole pixels.
    EXPECT_NEAR(font.GetAscent(), 1901.0 / 2048 * 16, 0.6);
    EXPECT_NEAR(font.GetDescent(), 483.0 / 2048 * 16, 0.6);
    EXPECT_NEAR(font.GetLineHeight(), 2384.0 / 2048 * 16, 0.6);
    EXPECT_GE(font.GetLineHeight(), font.GetAscent() + font.GetDescent());
    EXPECT_NEAR(sans(32).GetLineHeight(), 2 * font.GetLineHeight(), 1.5);

    // Advances of H e l l o: 1532 + 1260 + 569 + 569 + 1253 design units.
    const float hello = font.GetStringWidth("Hello");
    // The five advances add up to 5183 units, about 40.5 pixels at size 16. The wider tolerance
    // allows for rounding in each of the five glyphs.
    EXPECT_NEAR(hello, 5183.0 / 2048 * 16, 1.5);
    EXPECT_FLOAT_EQ(font.GetStringWidth(""), 0.0f);
    // Doubling the text adds one new pair where the halves meet, o followed by H, so its kerning
    // belongs in the sum.
    EXPECT_FLOAT_EQ(font.GetStringWidth("HelloHello"), 2 * hello + font.GetKerning('o', 'H'));
    // The factor is 1.8 rather than 2 because advances may round differently at the two sizes.
    EXPECT_GT(sans(32).GetStringWidth("Hello"), 1.8f * hello);
    // The bold face is wider.
    EXPECT_GT(engine.GetFont("DejaVu Sans", FontStyle::Normal, 700, 16)->GetStringWidth("Hello"), hello);

    // Every glyph of the mono face has the same advance.
    Font& mono = *engine.GetFont("monospace", FontStyle::Normal, 400, 16);
    const float cell = mono.GetStringWidth("x");
    EXPECT_FLOAT_EQ(mono.GetStringWidth("iiWW"), 4 * cell);

    std::vector<float> carets;
    // There is one caret position after each character and none for the start of the text: five
    // letters give five values, and the last equals the full width.
    font.GetCaretPositions(U"Hello", carets);
    ASSERT_EQ(carets.size(), 5u);
    EXPECT_FLOAT_EQ(carets.back(), hello);
    for (size_t i = 1; i < carets.size(); ++i) EXPECT_GT(carets[i], carets[i - 1]);
}

TEST_F(FontEngineTest, KerningPullsPairsTogether) {
    Font& font = sans(16);
    // "AV" and "To" are kerned pairs of DejaVu Sans.
    EXPECT_LT(font.GetKerning('A', 'V'), 0.0f);
    EXPECT_LT(font.GetKerning('T', 'o'), 0.0f);
    // A pair without kerning gives exactly zero, so callers can add the value without a test.
    EXPECT_FLOAT_EQ(font.GetKerning('H', 'H'), 0.0f);
    // The width of a pair is both advances plus the kerning, which is negative here and so makes
    // it narrower than the two glyphs apart.
    EXPECT_FLOAT_EQ(font.GetStringWidth("AV"),
                    font.GetGlyph('A').advance + font.GetGlyph('V').advance + font.GetKerning('A', 'V'));
    // Kerning also applies across runs when the previous character is given.
    EXPECT_FLOAT_EQ(font.GetStringWidth("V", 'A'), font.GetGlyph('V').advance + font.GetKerning('A', 'V'));
}

TEST(FontFallback, FallbackFaceSuppliesMissingGlyphs) {
    // The mono face lacks U+01C4 (DŽ); the proportional face has it.
    const char32_t kOnlyInSans = 0x01C4, kCjk = 0x4E2D;
    FontEngine engine;
    ASSERT_TRUE(engine.LoadFontFace(ShippedFont("DejaVuSansMono.ttf"), false));
    Font& alone = *engine.GetFont("monospace", FontStyle::Normal, 400, 16);
    // Without a second face the glyph is flagged as missing, which shows that the fallback below
    // is what supplies it.
    EXPECT_TRUE(alone.GetGlyph(kOnlyInSans).missing);

    FontEngine with_fallback;
    ASSERT_TRUE(with_fallback.LoadFontFace(ShippedFont("DejaVuSansMono.ttf"), false));
    ASSERT_TRUE(with_fallback.LoadFontFace(ShippedFont("DejaVuSans.ttf"), true));
    EXPECT_TRUE(with_fallback.GetFace(1).IsFallback());
    // Asks for the mono family by name; the fallback comes into play for single characters, not in
    // the choice of the face.
    Font& mono = *with_fallback.GetFont("DejaVu Sans Mono", FontStyle::Normal, 400, 16);
    EXPECT_EQ(&mono.GetFace(), &with_fallback.GetFace(0));  // a fallback face is never the default
    const Glyph& g = mono.GetGlyph(kOnlyInSans);
    EXPECT_FALSE(g.missing);
    // The glyph records the face that supplied it, which can differ from the face of the font it
    // was asked from.
    EXPECT_EQ(g.face, &with_fallback.GetFace(1));
    EXPECT_GT(g.advance, 0.0f);
    EXPECT_GE(g.page, 0);
    EXPECT_EQ(mono.GetGlyph('x').face, &with_fallback.GetFace(0));
    // No kerning between glyphs of different faces.
    EXPECT_FLOAT_EQ(mono.GetKerning('x', kOnlyInSans), 0.0f);

    // Text no loaded face covers (CJK without a CJK face) still measures and
    // draws the missing-glyph shape.
    const Glyph& cjk = mono.GetGlyph(kCjk);
    EXPECT_TRUE(cjk.missing);
    EXPECT_GT(cjk.advance, 0.0f);
    std::string text = "a";
    AppendUtf8(text, kCjk);
    // A character without a glyph still takes up the advance of the replacement shape, so the
    // width of mixed text stays the plain sum.
    EXPECT_FLOAT_EQ(mono.GetStringWidth(text), mono.GetGlyph('a').advance + cjk.advance);
}

TEST(FontUtf8, DecodesAndRecoversFromMalformedInput) {
    struct Case {
        const char* bytes;
        std::u32string expected;
    };
    // A byte that cannot start a sequence gives one replacement character by itself, so C0 AF
    // gives two. A valid start with a wrong or missing rest gives one for the bytes taken
    // together, so E0 80 AF gives one, and a following A is kept. Literals are split before that A
    // because it is a hex digit and would extend the escape.
    const Case cases[] = {
        {"A", U"A"},
        {"\xC3\xA9", U"\u00E9"},
        {"\xE2\x82\xAC", U"\u20AC"},
        {"\xF0\x9F\x98\x80", U"\U0001F600"},
        {"\xE4\xB8\xAD\xE6\x96\x87", U"\u4E2D\u6587"},
        {"\x80"
         "A",
         U"\uFFFDA"},                     // stray continuation byte
        {"\xC0\xAF", U"\uFFFD\uFFFD"},    // overlong lead byte
        {"\xE0\x80\xAF", U"\uFFFD"},      // overlong three-byte form
        {"\xED\xA0\x80", U"\uFFFD"},      // surrogate
        {"\xF4\x90\x80\x80", U"\uFFFD"},  // above U+10FFFF
        {"\xE2\x82"
         "A",
         U"\uFFFDA"},                 // truncated, then text
        {"\xF0\x9F\x98", U"\uFFFD"},  // truncated at the end
        {"\xFF\xFE", U"\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeUtf8(c.bytes), c.expected) << c.bytes;
    // The first four code points encode to one, two, three and four bytes; the last is the highest
    // valid one.
    for (char32_t cp : {U'A', U'\u00E9', U'\u20AC', U'\U0001F600', U'\U0010FFFF'}) {
        std::string encoded;
        AppendUtf8(encoded, cp);
        EXPECT_EQ(DecodeUtf8(encoded), std::u32string(1, cp));
    }
    std::string bad;
    // A surrogate is not a valid character. Whatever bytes are appended, they have to decode to a
    // single replacement character.
    AppendUtf8(bad, 0xD800);
    EXPECT_EQ(DecodeUtf8(bad), U"\uFFFD");
}

TEST_F(FontEngineTest, GlyphsAreRasterisedAsPremultipliedWhite) {
    Font& font = sans(32);
    const Glyph& h = font.GetGlyph('H');
    // The page is checked first because glyphs without pixels have page -1, which would become a
    // huge index in the cast below.
    ASSERT_GE(h.page, 0);
    ASSERT_GT(h.width, 0);
    ASSERT_GT(h.height, 0);
    const AtlasPage& page = engine.GetAtlas().GetPage(static_cast<size_t>(h.page));
    ASSERT_EQ(page.pixels.size(), static_cast<size_t>(page.width) * page.height * 4);
    // Texture coordinates are fractions of the page, so multiplying by its size gives pixels
    // again; rounding removes the floating-point error.
    const int x0 = static_cast<int>(std::lround(h.u0 * page.width));
    const int y0 = static_cast<int>(std::lround(h.v0 * page.height));
    EXPECT_EQ(static_cast<int>(std::lround(h.u1 * page.width)) - x0, h.width);
    int opaque = 0, partial = 0;
    // The loops run one pixel past the glyph on all four sides to check that the surrounding
    // border is blank. This stays inside the page because regions keep at least one pixel from its
    // edge.
    for (int y = y0 - 1; y <= y0 + h.height; ++y) {
        for (int x = x0 - 1; x <= x0 + h.width; ++x) {
            const std::uint8_t* p = &page.pixels[(static_cast<size_t>(y) * page.width + x) * 4];
            // Premultiplied white: every channel equals the coverage.
            ASSERT_EQ(p[0], p[3]);
            ASSERT_EQ(p[1], p[3]);
            ASSERT_EQ(p[2], p[3]);
            bool border = y < y0 || x < x0 || y >= y0 + h.height || x >= x0 + h.width;
            if (border) {
                ASSERT_EQ(p[3], 0) << "glyph bytes outside its region at " << x << "," << y;
            } else if (p[3] == 255) {
                ++opaque;
            } else if (p[3] > 0) {
                ++partial;
            }
        }
    }
    // The H has two upright stems, so on average more than two fully covered pixels are expected
    // per row.
    EXPECT_GT(opaque, 2 * h.height);  // the two stems
    EXPECT_GT(partial, 0);            // antialiased edges
    // A blank takes room but no atlas space.
    EXPECT_EQ(font.GetGlyph(' ').page, -1);
    EXPECT_GT(font.GetGlyph(' ').advance, 0.0f);
}

TEST_F(FontEngineTest, AtlasTexturesAreMadeOnlyWhenPagesChange) {
    Font& font = sans(16);
    font.GetStringWidth("abc");
    FontAtlas& atlas = engine.GetAtlas();
    ASSERT_EQ(atlas.GetPageCount(), 1u);
    std::vector<TextureHandle> released;
    // Handles start at 7 and go up by one per upload, so the checks can tell which upload a page's
    // texture came from.
    TextureHandle next = 7;
    auto generate = [&](const AtlasPage& page) {
        EXPECT_EQ(page.pixels.size(), static_cast<size_t>(page.width * page.height * 4));
        return next++;
    };
    auto release = [&](TextureHandle h) { released.push_back(h); };
    // The return value is the number of pages uploaded: 1 for the new page, then 0 as nothing has
    // changed since.
    EXPECT_EQ(atlas.UpdateTextures(generate, release), 1);
    EXPECT_EQ(atlas.GetPage(0).texture, 7u);
    EXPECT_EQ(atlas.UpdateTextures(generate, release), 0);
    font.GetStringWidth("abc");  // cached glyphs: the page stays clean
    EXPECT_FALSE(atlas.GetPage(0).dirty);
    // Q is not among the letters measured so far, so it has to be drawn into the page, which marks
    // it dirty.
    font.GetGlyph('Q');
    EXPECT_TRUE(atlas.GetPage(0).dirty);
    EXPECT_EQ(atlas.UpdateTextures(generate, release), 1);
    // A changed page gets a new texture, 8, and the old handle 7 is released, so uploads do not
    // pile up.
    EXPECT_EQ(released, std::vector<TextureHandle>{7});
    EXPECT_EQ(atlas.GetPage(0).texture, 8u);
    atlas.ForgetTextures();  // the render interface dropped them all
    // After forgetting, the page is uploaded again although its pixels are unchanged. The old
    // handle is not released a second time, since it no longer names a texture, so the list keeps
    // its single entry.
    EXPECT_EQ(atlas.UpdateTextures(generate, release), 1);
    EXPECT_EQ(released.size(), 1u);
}

TEST(FontAtlasPacking, RegionsNeverOverlapAndNewPagesOpenWhenFull) {
    FontAtlas atlas(64);
    // The seed is fixed and the generator's sequence is set by the standard, so each run packs the
    // same sizes.
    std::mt19937 random(7);
    // For each page, the number of the region that took each pixel, or -1 while it is free.
    std::vector<std::vector<int>> owner;
    int placed = 0;
    for (int n = 0; n < 300; ++n) {
        // The remainder is 0 to 13, so sides run from 1 to 14 pixels.
        int w = 1 + static_cast<int>(random() % 14), h = 1 + static_cast<int>(random() % 14);
        auto region = atlas.Allocate(w, h);
        ASSERT_TRUE(region.has_value());
        ASSERT_GE(region->x, 1);
        ASSERT_GE(region->y, 1);
        // Pages are 64 wide, with columns 0 to 63. A start of at least 1 and an end of at most 63
        // leave the outermost pixel on both sides blank.
        ASSERT_LE(region->x + w, 63);
        ASSERT_LE(region->y + h, 63);
        if (owner.size() <= static_cast<size_t>(region->page))
            owner.resize(region->page + 1, std::vector<int>(64 * 64, -1));
        // Regions with their blank border do not overlap other regions.
        for (int y = region->y; y < region->y + h; ++y)
            for (int x = region->x; x < region->x + w; ++x) {
                ASSERT_EQ(owner[region->page][y * 64 + x], -1) << "overlap on page " << region->page;
                owner[region->page][y * 64 + x] = n;
            }
        ++placed;
    }
    EXPECT_EQ(placed, 300);
    // Regions average about 56 pixels, so 300 of them need about 16,900, roughly four times the
    // 4096 of one page.
    EXPECT_GT(atlas.GetPageCount(), 1u);
    EXPECT_FALSE(atlas.Allocate(64, 10).has_value());  // no room for the border
    // A size of zero gives an empty result, as does one that is too large, so callers have to test
    // the result before using it.
    EXPECT_FALSE(atlas.Allocate(0, 5).has_value());
}

TEST_F(FontEngineTest, QuadsFollowThePenAndTheBaseline) {
    Font& font = sans(16);
    std::vector<GlyphQuad> quads;
    // The pen starts at x 10 on a baseline at y 20, and the return value is where it ends, ready
    // for the next run of text.
    float end = font.GenerateQuads("A V", 10.0f, 20.0f, quads);
    EXPECT_FLOAT_EQ(end, 10.0f + font.GetStringWidth("A V"));
    ASSERT_EQ(quads.size(), 2u);  // the blank draws nothing
    const Glyph& a = font.GetGlyph('A');
    EXPECT_FLOAT_EQ(quads[0].x0, 10.0f + a.left);
    // y grows downwards, so the glyph's height above the baseline is subtracted: a top of 12 would
    // put the upper edge at 8.
    EXPECT_FLOAT_EQ(quads[0].y0, 20.0f - a.top);
    EXPECT_FLOAT_EQ(quads[0].x1 - quads[0].x0, a.width);
    EXPECT_FLOAT_EQ(quads[0].y1 - quads[0].y0, a.height);
    EXPECT_LT(quads[0].x1, quads[1].x1);
    EXPECT_FALSE(quads[0].coloured);
    EXPECT_FLOAT_EQ(quads[0].u0, a.u0);
    EXPECT_FLOAT_EQ(quads[0].v1, a.v1);
}
