// Board text without a window: the atlas's column allocator, glyph metrics
// and caching, the layout and alignment of labels, the per-eye transform and
// the placement of point and margin labels on the layers.
#include "config/Configuration.h"
#include "docui/font/Utf8.h"
#include "game/Board.h"
#include "game/KivraModel.h"
#include "sgf/Reader.h"
#include "view/GlyphAtlas.h"
#include "view/GlyphBuffer.h"
#include "view/GlyphFont.h"
#include "view/TextOverlay.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kivra {
namespace {

// The font path hangs off KIVRA_SOURCE_DIR. Without that variable it is taken two directories
// above the working directory, so the tests must then be started from a directory two levels below
// the source tree.
std::string shippedFont() {
    const char* root = std::getenv("KIVRA_SOURCE_DIR");
    return std::string(root ? root : "../..") + "/config/fonts/default-font.ttf";
}

// A FreeType face of the shipped overlay font and a font on an atlas without
// texture.
class FontFixture : public ::testing::Test {
protected:
    // A failed ASSERT here makes GoogleTest skip the test body but still run TearDown, which is
    // why both handles start as null and are checked before they are released.
    void SetUp() override {
        ASSERT_EQ(FT_Init_FreeType(&library_), 0);
        ASSERT_EQ(FT_New_Face(library_, shippedFont().c_str(), 0, &face_), 0) << shippedFont();
    }
    // The order matters: the font was built on the face, so it goes first, and the face must be
    // released before the library, because FT_Done_FreeType destroys the faces that still belong
    // to it.
    void TearDown() override {
        font_.reset();
        if (face_) FT_Done_Face(face_);
        if (library_) FT_Done_FreeType(library_);
    }
    // Must run before glyph() or advance(), which dereference font_ unchecked. A second call
    // replaces the font and so ends the life of GlyphInfo references taken from the first. The
    // default size of 2048 x 1024 is what the tests divide by when they check atlas coordinates.
    GlyphFont& makeFont(int width = 2048, int height = 1024) {
        atlas_ = std::make_shared<GlyphAtlas>(width, height, 64, 32, false);
        font_ = std::make_unique<GlyphFont>(face_, atlas_);
        return *font_;
    }
    // Goes from character to glyph index to stored info. The reference points into the font's own
    // storage, so a test may hold it while it looks up further glyphs.
    const GlyphInfo& glyph(char32_t c) { return font_->glyphInfo(font_->glyphIndex(c)); }
    // Width of a text in ems, a plain sum of advances without kerning. Multiply by the font size
    // to get the width on the text plane; the layout tests rely on the buffer spacing its glyphs
    // the same way.
    double advance(std::u32string_view text) {
        double sum = 0.0;
        for (char32_t c : text) sum += glyph(c).advance;
        return sum;
    }

    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
    std::shared_ptr<GlyphAtlas> atlas_;
    std::unique_ptr<GlyphFont> font_;
};

// ---------------------------------------------------------------------------
// Atlas allocation
// ---------------------------------------------------------------------------

TEST(AtlasAllocator, ColumnsFillTopDownThenMoveRightAndRefuseWhenFull) {
    // Two columns of 64 x 96: heights round up to 32-texel items.
    struct Step {
        // One row of the scenario: the size asked for, the slot expected (nullopt for a refusal)
        // and the cursor expected after the call. The rows share one allocator, so each depends on
        // those before it and they can't be reordered.
        int width, height;
        std::optional<AtlasSlot> slot;
        int cursorX, cursorY;
    };
    // A height of 46 rounds up to two items, so the cursor drops from 0 to 64, and one more item
    // brings it to 96, the column's end. The cursor then stays at (0, 96): the next column is
    // opened by the placement that needs it, not by the one that filled the last.
    const std::vector<Step> steps{
        {40, 46, AtlasSlot{0, 0}, 0, 64},     // two items
        {64, 1, AtlasSlot{0, 64}, 0, 96},     // one item, column now full
        {30, 20, AtlasSlot{64, 0}, 64, 32},   // next column at row 0
        {65, 10, std::nullopt, 64, 32},       // wider than an item
        {10, 0, std::nullopt, 64, 32},        // no texels
        {20, 97, std::nullopt, 64, 32},       // taller than the atlas
        {20, 64, AtlasSlot{64, 32}, 64, 96},  // exactly the rest of the column
        {8, 8, std::nullopt, 64, 96},         // no third column: refused, cursor kept
        {1, 1, std::nullopt, 64, 96},
    };
    AtlasAllocator allocator(128, 96, 64, 32);
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        // The slot and both cursor coordinates are checked after refusals too, since a refused
        // size must not use up space that a smaller glyph could still take.
        EXPECT_EQ(allocator.place(step.width, step.height), step.slot) << "step " << i;
        EXPECT_EQ(allocator.cursorX(), step.cursorX) << "step " << i;
        EXPECT_EQ(allocator.cursorY(), step.cursorY) << "step " << i;
    }
}

TEST(AtlasAllocator, TheOverlayAtlasHoldsThirtyTwoColumnsOfThirtyTwoItems) {
    // 2048 / 64 gives 32 columns and 1024 / 32 gives 32 items in each. A 50 x 30 glyph takes
    // exactly one item, so the loop below stops at the first refusal after 1024 placements.
    AtlasAllocator allocator(2048, 1024, 64, 32);
    int placed = 0;
    while (allocator.place(50, 30)) ++placed;
    EXPECT_EQ(placed, 32 * 32);
}

TEST(GlyphAtlas, AFullAtlasRefusesGlyphsAndSaysSoOnce) {
    test::LogCapture log;
    // One column of 64 / 32 = 2 items. The two glyphs of height 30 fill it, and after that even a
    // height of 5 is refused, because the smallest piece handed out is a whole item.
    GlyphAtlas atlas(64, 64, 64, 32, false);
    EXPECT_TRUE(atlas.alloc(nullptr, 10, 30, 10));
    EXPECT_TRUE(atlas.alloc(nullptr, 10, 30, 10));
    EXPECT_FALSE(atlas.alloc(nullptr, 10, 30, 10));
    EXPECT_FALSE(atlas.alloc(nullptr, 10, 5, 10));
    EXPECT_EQ(atlas.refusals(), 2);
    // The messages are counted rather than searched for, because the rule is that the second
    // refusal raises refusals() to 2 without logging again.
    int messages = 0;
    for (const auto& line : log.lines()) {
        if (line.text.find("Ran out of atlas memory") != std::string::npos) ++messages;
    }
    EXPECT_EQ(messages, 1) << log.dump();
}

// ---------------------------------------------------------------------------
// Glyphs
// ---------------------------------------------------------------------------

TEST_F(FontFixture, MetricsAreInEmsFromTheUnscaledOutlineAndTheBitmapBoxContainsTheInk) {
    GlyphFont& font = makeFont();
    // The expected advance comes straight from FreeType in unscaled font units. It has to be
    // copied out before glyph() is called, because a face has one glyph slot and the next load on
    // it overwrites the values.
    FT_Load_Glyph(face_, font.glyphIndex(U'H'), FT_LOAD_NO_SCALE);
    const double upem = face_->units_per_EM;
    const double expectedAdvance = face_->glyph->advance.x / upem;

    const GlyphInfo& h = glyph(U'H');
    EXPECT_FALSE(h.empty);
    EXPECT_DOUBLE_EQ(h.advance, expectedAdvance);
    // An H stands on the baseline, so its ink starts at 0, and its top gives the capital height,
    // which is expected between 0.6 and 0.8 em.
    EXPECT_DOUBLE_EQ(h.minY, 0.0);
    EXPECT_GT(h.maxY, 0.6);
    EXPECT_LT(h.maxY, 0.8);
    // The distance field reaches the spread beyond the ink on every side.
    const double spread = static_cast<double>(GlyphFont::kSpread) / GlyphFont::kPixelSize;
    // The box may be larger than ink plus spread but not smaller, as its edges lie on whole
    // texels. The 1e-9 only absorbs floating-point error.
    EXPECT_LE(h.boxMinX, h.minX - spread + 1e-9);
    EXPECT_GE(h.boxMaxX, h.maxX + spread - 1e-9);
    EXPECT_LE(h.boxMinY, h.minY - spread + 1e-9);
    EXPECT_GE(h.boxMaxY, h.maxY + spread - 1e-9);
    // Box size in ems times kPixelSize must equal the atlas rectangle in texels. If the two
    // drifted apart, the quad would show the glyph stretched or cropped.
    EXPECT_NEAR((h.boxMaxX - h.boxMinX) * GlyphFont::kPixelSize, h.atlasWidth, 1e-9);
    EXPECT_NEAR((h.boxMaxY - h.boxMinY) * GlyphFont::kPixelSize, h.atlasHeight, 1e-9);
    // 64 is the width of an atlas item; the allocator refuses anything wider.
    EXPECT_LE(h.atlasWidth, 64);

    // A space has no ink and so no quad, but it keeps its advance, otherwise words would run
    // together.
    const GlyphInfo& blank = glyph(U' ');
    EXPECT_TRUE(blank.empty);
    EXPECT_GT(blank.advance, 0.2);
}

TEST_F(FontFixture, AGlyphIsPreparedOnceAndEveryBaseGlyphFitsAnItem) {
    GlyphFont& font = makeFont();
    // The count is compared as a difference, so glyphs already prepared when the font was
    // constructed don't disturb the check.
    const unsigned before = font.stats().glyphs;
    const GlyphInfo& first = glyph(U'W');
    const GlyphInfo& second = glyph(U'W');
    // Equal addresses show that the second lookup returned the stored entry instead of preparing
    // the glyph again.
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(font.stats().glyphs, before + 1);
    // A null face and an empty extra string yield the base set alone. Each of its characters must
    // have ink and fit the width of one item, or labels would lack it.
    for (char32_t c : TextOverlay::buildGlyphSet(nullptr, "")) {
        const GlyphInfo& info = glyph(c);
        EXPECT_FALSE(info.empty) << static_cast<unsigned>(c);
        EXPECT_LE(info.atlasWidth, 64) << static_cast<unsigned>(c);
    }
    EXPECT_EQ(font.stats().failed, 0u);
}

TEST_F(FontFixture, AGlyphTheFullAtlasRefusesIsDrawnAsTheMissingGlyph) {
    test::LogCapture log;
    // Room for glyph 0 and three more glyphs of the shipped font (two items each).
    GlyphFont& font = makeFont(64, 256);
    // Copied by value, so the comparison below uses glyph 0 as it was before the atlas ran full.
    const GlyphInfo zero = font.glyphInfo(0);
    for (char32_t c : std::u32string(U"ABC")) EXPECT_FALSE(glyph(c).missing);
    const GlyphInfo& refused = glyph(U'D');
    const GlyphInfo& refusedToo = glyph(U'E');
    EXPECT_TRUE(refused.missing);
    EXPECT_TRUE(refusedToo.missing);
    // A refused character borrows the atlas rectangle of glyph 0, so the text still shows a mark
    // in its place instead of a gap.
    EXPECT_EQ(refused.atlasX, zero.atlasX);
    EXPECT_EQ(refused.atlasY, zero.atlasY);
    EXPECT_EQ(refused.empty, zero.empty);
    // What was stored before stays where it was.
    EXPECT_EQ(glyph(U'A').atlasY, 64);
    // Both refusals are counted by the font, while the log holds a single error, because the atlas
    // reports running out once.
    EXPECT_EQ(font.stats().refused, 2u);
    EXPECT_EQ(log.countAtLeast(spdlog::level::err), 1u) << log.dump();
}

TEST_F(FontFixture, AGlyphThatCannotBeLoadedIsEmpty) {
    test::LogCapture log;
    GlyphFont& font = makeFont();
    // An index far beyond what a TrueType face can hold, as its glyph numbers have 16 bits, so the
    // load fails. The result is an empty glyph without advance, counted under failed and not under
    // refused.
    const GlyphInfo& bad = font.glyphInfo(1000000);
    EXPECT_TRUE(bad.empty);
    EXPECT_DOUBLE_EQ(bad.advance, 0.0);
    EXPECT_EQ(font.stats().failed, 1u);
    EXPECT_TRUE(log.contains(spdlog::level::err, "Failed loading FreeType glyph"));
}

// ---------------------------------------------------------------------------
// Layout
// ---------------------------------------------------------------------------

// Start of the text's first glyph: its quad's left edge less the glyph's box.
double firstPen(const GlyphBuffer& buffer, const GlyphInfo& first, double size) {
    // A quad's left edge lies at pen + size * boxMinX, so subtracting that offset gives the pen
    // back. The buffer must hold at least one glyph, since front() on an empty vector is
    // undefined.
    return buffer.vertices().front().x - size * first.boxMinX;
}

TEST_F(FontFixture, AlignmentPutsTheTextsCentreStartOrEndOnTheAnchor) {
    makeFont();
    const double size = 0.5;
    const double width = advance(U"12") * size;
    // Pairs an alignment with the pen position expected for the first glyph when the anchor is at
    // x = 3.
    struct Case {
        int align;
        double start;
    };
    // Centring moves the start left by half the width, left alignment keeps it at the anchor, and
    // right alignment moves it left by the full width. For a width of 0.6 the starts would be 2.7,
    // 3.0 and 2.4.
    for (const Case& c :
         {Case{kAlignCenter, 3.0 - width / 2}, Case{kAlignLeft, 3.0}, Case{kAlignRight, 3.0 - width}}) {
        GlyphBuffer buffer(false);
        buffer.moveTo(3.0, -1.0);
        EXPECT_EQ(buffer.addText("12", *font_, size, {1, 0, 0, 1}, c.align), 2);
        // Each glyph is drawn as two triangles, six vertices, so two glyphs give 12 and index 6 is
        // the first corner of the second glyph. This must be an ASSERT because the lines below
        // index into the vector.
        ASSERT_EQ(buffer.vertices().size(), 12u);
        EXPECT_NEAR(firstPen(buffer, glyph(U'1'), size), c.start, 1e-6) << "align " << c.align;
        // The second glyph follows at the first one's advance.
        EXPECT_NEAR(buffer.vertices()[6].x - size * glyph(U'2').boxMinX, c.start + glyph(U'1').advance * size,
                    1e-6);
        // The pen ends where the text ends.
        EXPECT_NEAR(buffer.penX(), c.start + width, 1e-6);
    }
}

TEST_F(FontFixture, ASingleLineIsCentredVerticallyOnTheAnchor) {
    makeFont();
    GlyphBuffer buffer(false);
    buffer.moveTo(0.0, 0.0);
    // Size 2 makes the sum easy to follow: the ink of an H is 2 * maxY high, and half of that is
    // maxY.
    buffer.addText("H", *font_, 2.0, {0, 0, 0, 1}, kAlignCenter);
    const GlyphInfo& h = glyph(U'H');
    // Corner (0, 0) is the box's bottom, (0, 1) its top; text-plane y grows down.
    const double baseline = buffer.vertices()[0].y + 2.0 * h.boxMinY;
    const double top = baseline - 2.0 * h.maxY;
    // The baseline lies maxY below the anchor and the top of the ink maxY above it, so the two sum
    // to 0. It is the ink that is centred, not the larger distance field box.
    EXPECT_NEAR(baseline, h.maxY, 1e-6);
    EXPECT_NEAR(baseline + top, 0.0, 1e-6);  // ink from -maxY to +maxY
    // Colour and atlas coordinates ride on every corner.
    EXPECT_FLOAT_EQ(buffer.vertices()[0].a, 1.0f);
    EXPECT_FLOAT_EQ(buffer.vertices()[0].u, static_cast<float>(h.atlasX / 2048.0));
    // Vertex 0 is the bottom corner, and rows in the atlas grow downwards, so its v is the
    // rectangle's lower edge, atlasY + atlasHeight. Vertex 5 is a top corner and takes atlasY
    // itself.
    EXPECT_FLOAT_EQ(buffer.vertices()[0].v, static_cast<float>((h.atlasY + h.atlasHeight) / 1024.0));
    EXPECT_FLOAT_EQ(buffer.vertices()[5].v, static_cast<float>(h.atlasY / 1024.0));
}

TEST_F(FontFixture, ALineFeedStartsTheNextLineOneSizeLowerAndLiftsTheText) {
    makeFont();
    GlyphBuffer buffer(false);
    buffer.moveTo(0.0, 0.0);
    const double size = 1.0;
    // The line feed moves the pen but is not counted, so three characters give two glyphs.
    EXPECT_EQ(buffer.addText("A\nB", *font_, size, {0, 0, 0, 1}, kAlignCenter), 2);
    // The height of the text block uses the tallest ink in it, as FontFixture's glyph metrics
    // report it, and not the font's line height.
    const double tallest = std::max(glyph(U'A').maxY - glyph(U'A').minY, glyph(U'B').maxY - glyph(U'B').minY);
    const double firstBaseline = buffer.vertices()[0].y + size * glyph(U'A').boxMinY;
    const double secondBaseline = buffer.vertices()[6].y + size * glyph(U'B').boxMinY;
    // With letters 0.7 high, for example, the first baseline is (-1 + 0.7) / 2 = -0.15 and the
    // second 0.85. The ink then reaches from -0.85 to 0.85, so the block of two lines is centred
    // on the anchor.
    EXPECT_NEAR(firstBaseline, (-size + tallest * size) / 2.0, 1e-6);
    EXPECT_NEAR(secondBaseline - firstBaseline, size, 1e-6);
    // The second line starts at the anchor's x, the first was centred on its own width.
    EXPECT_NEAR(firstPen(buffer, glyph(U'A'), size), -glyph(U'B').advance * size / 2.0, 1e-6);
    EXPECT_NEAR(buffer.vertices()[6].x - size * glyph(U'B').boxMinX, 0.0, 1e-6);
}

TEST_F(FontFixture, CharactersOutsideTheBasicPlaneAndMalformedBytesAreHandledSafely) {
    makeFont();
    // glyphs is the count addText() must return; drawn holds the characters whose advances must
    // add up to the distance the pen moved.
    struct Case {
        std::string text;
        int glyphs;
        std::u32string drawn;
    };
    // Some literals are split because a \x escape swallows all hex digits that follow, so a digit
    // straight after it would join the escape. The case with the NUL passes its length of 3, as
    // the string would otherwise end before the 9.
    const std::vector<Case> cases{
        {"1\xF0\x9F\x98\x80"
         "2",
         2, U"12"},                    // U+1F600 skipped, no advance
        {"7\xE2\x82", 2, U"7\uFFFD"},  // truncated at the end: a replacement character
        {"\xC3"
         "5",
         2, U"\uFFFD5"},  // truncated before a character
        {std::string("8\0"
                     "9",
                     3),
         1, U"8"},  // a NUL ends the text
    };
    for (const Case& c : cases) {
        GlyphBuffer buffer(false);
        // Left alignment at size 1 from the untouched pen makes penX() equal to the sum of the
        // advances. That shows a skipped character adds no width and a replacement character adds
        // its own.
        EXPECT_EQ(buffer.addText(c.text, *font_, 1.0, {0, 0, 0, 1}, kAlignLeft), c.glyphs) << c.text;
        EXPECT_NEAR(buffer.penX(), advance(c.drawn), 1e-9) << c.text;
    }
}

TEST_F(FontFixture, ATruncatedLabelFromAnSgfFileLaysOutItsCharacters) {
    makeFont();
    // A label whose last character lost its final byte when the file was cut.
    const std::string file = "(;CA[UTF-8]SZ[19]LB[dd:12\xE2\x82])";
    sgf::ReadResult read = sgf::readDocument(file);
    ASSERT_TRUE(read.valid);
    const sgf::Property* label = nullptr;
    // Finds the label property of the root node; if there were several, the last would win.
    for (const sgf::Property& p : read.document->games().at(0)->root()->properties()) {
        if (p.name() == "LB") label = &p;
    }
    ASSERT_NE(label, nullptr);
    // A label's value is a pair of point and text joined by a colon, and second() is the text
    // after it. Without a colon there would be nothing to lay out, hence the ASSERT.
    ASSERT_NE(label->value()->second(), nullptr);
    const std::string text = label->value()->second()->raw();

    GlyphBuffer buffer(false);
    const int glyphs = buffer.addText(text, *font_, 1.0, {0, 0, 0, 1}, kAlignCenter);
    // Whatever the reader made of the cut bytes, "12" is drawn and each
    // further character is drawn once, never read past the end.
    EXPECT_EQ(glyphs, static_cast<int>(docui::font::DecodeUtf8(text).size())) << text;
    ASSERT_GE(glyphs, 2);
    // The left u coordinate tells which glyph a quad shows, so vertices 0 and 6 prove that "1" and
    // "2" came out in that order.
    EXPECT_FLOAT_EQ(buffer.vertices()[0].u, static_cast<float>(glyph(U'1').atlasX / 2048.0));
    EXPECT_FLOAT_EQ(buffer.vertices()[6].u, static_cast<float>(glyph(U'2').atlasX / 2048.0));
    // Each corner must be finite and stay inside the atlas, whatever the cut bytes turned into.
    for (const GlyphVertex& v : buffer.vertices()) {
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && v.u >= 0 && v.u <= 1 && v.v >= 0 && v.v <= 1);
    }
}

// ---------------------------------------------------------------------------
// Glyph set
// ---------------------------------------------------------------------------

TEST_F(FontFixture, ExtraAtlasCharactersAreAddedOnceAndMissingOnesWarned) {
    test::LogCapture log;
    // 69 is the size of the base set; the sizes in the cases below count up from it.
    EXPECT_EQ(TextOverlay::buildGlyphSet(face_, "").size(), 69u);
    struct Case {
        std::string extra;
        size_t size;
    };
    // The doubled e-acute counts once and gives 70. The characters of "AO%" are all in the base
    // set and leave 69. In the last case the A is known while e-acute and the euro sign are new,
    // which gives 71.
    for (const Case& c : {Case{"\xC3\xA9\xC3\xA9", 70}, Case{"AO%", 69},
                          Case{"\xC3\xA9"
                               "A\xE2\x82\xAC",
                               71}}) {
        EXPECT_EQ(TextOverlay::buildGlyphSet(face_, c.extra).size(), c.size) << c.extra;
    }
    EXPECT_EQ(log.countAtLeast(spdlog::level::warn), 0u) << log.dump();
    // The returned set is ignored here; what matters is that the three bytes decode to U+4E00 and
    // that the warning names this code point.
    TextOverlay::buildGlyphSet(face_, "\xE4\xB8\x80");  // a CJK character DejaVu Sans lacks
    EXPECT_TRUE(log.contains(spdlog::level::warn, "Overlay font has no glyph for U+4E00"));
}

TEST(TextOverlaySplit, OneStringPerCharacter) {
    // Sequences of one, two, three and four bytes each come back whole.
    EXPECT_EQ(TextOverlay::splitUtf8("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"),
              (std::vector<std::string>{"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}));
    // A sequence cut short at the end stays together as one piece with its original bytes; unlike
    // in addText(), no replacement character takes its place.
    EXPECT_EQ(TextOverlay::splitUtf8("x\xE2\x82"), (std::vector<std::string>{"x", "\xE2\x82"}));
}

// ---------------------------------------------------------------------------
// Transform and colour masks
// ---------------------------------------------------------------------------

TEST(OverlayTransform, TheTargetLiesAtTheCentreAtTheCameraDistance) {
    TextCamera camera;
    camera.distance = 3.5f;
    const glm::mat4 m = overlayTransform(camera, 0.0f, 1000, 800, 0);
    const glm::vec4 clip = m * glm::vec4(0, 0, 0, 1);
    // k = 400 pixels per unit; near 8, far 8800.
    EXPECT_NEAR(clip.w, 400.0f * 3.5f, 1e-2);
    EXPECT_NEAR(clip.x / clip.w, 0.0f, 1e-6);
    EXPECT_NEAR(clip.y / clip.w, 0.0f, 1e-6);
    const float n = 8.0f;
    const float f = 8800.0f;
    // The usual perspective depth, which maps near to -1 and far to 1. With w = 1400 it comes to
    // about 0.990, just in front of the far end.
    EXPECT_NEAR(clip.z / clip.w, ((f + n) / (f - n) * clip.w - 2 * f * n / (f - n)) / clip.w, 1e-5);
}

TEST(OverlayTransform, TopDownTextReadsUprightAndStereoEyesMirror) {
    // Looking straight down onto the board, which faces +y: right = +x,
    // up = +z (towards the far edge), forward = -y.
    TextCamera camera;
    // Read in groups of four, the values are the right, up and forward vectors named above, each
    // padded with a 0, followed by the row 0, 0, 0, 1.
    camera.rotation = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};
    camera.distance = 3.0f;
    const glm::mat4 m = overlayTransform(camera, 0.0f, 800, 800, 0);
    // Sends a point of the text plane through the matrix and divides by w, which gives positions
    // from -1 to 1 across the viewport.
    auto ndc = [&m](float x, float y) {
        glm::vec4 c = m * glm::vec4(x, y, 0, 1);
        return glm::vec2(c.x / c.w, c.y / c.w);
    };
    // Text x goes right, text y (down the page) goes down the screen; one
    // unit at distance 3 with a half-angle tangent of 1/3 is the full half-height.
    EXPECT_NEAR(ndc(1, 0).x, 1.0f, 1e-5);
    EXPECT_NEAR(ndc(0, 1).y, -1.0f, 1e-5);

    camera.stereo = true;
    camera.eyeOffset = 0.05f;
    camera.frustumShift = 0.1f;
    const glm::mat4 left = overlayTransform(camera, 0.0f, 800, 800, 0);
    const glm::mat4 right = overlayTransform(camera, 0.0f, 800, 800, 1);
    // The eyes sit symmetrically about the middle, so mirrored points, 0.2 for the left eye and
    // -0.2 for the right, must land at mirrored x and equal y. An offset or shift applied with the
    // same sign to both eyes would break this.
    const glm::vec4 a = left * glm::vec4(0.2f, 0.1f, 0, 1);
    const glm::vec4 b = right * glm::vec4(-0.2f, 0.1f, 0, 1);
    EXPECT_NEAR(a.x / a.w, -b.x / b.w, 1e-5);
    EXPECT_NEAR(a.y / a.w, b.y / b.w, 1e-5);
}

TEST(EyeColorMask, EachEyeWritesOnlyItsChannelsAndNeverAlpha) {
    struct Case {
        int mode, glasses, eye;
        std::array<bool, 4> mask;
    };
    // The mask is in the order red, green, blue, alpha. In the last two rows the eyes of one mode
    // share out the colours, red against green and blue, so the second eye's pass can't overwrite
    // the first one's image.
    const std::vector<Case> cases{
        {0, 0, 0, {true, false, false, false}}, {0, 1, 1, {false, false, true, false}},
        {1, 1, 0, {true, true, false, false}},  {2, 1, 1, {false, false, true, false}},
        {3, 0, 0, {true, false, false, false}}, {3, 0, 1, {false, true, true, false}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(eyeColorMask(c.mode, c.glasses, c.eye), c.mask)
            << c.mode << " " << c.glasses << " " << c.eye;
    }
}

// ---------------------------------------------------------------------------
// Labels on the layers
// ---------------------------------------------------------------------------

class OverlayLayout : public ::testing::Test {
protected:
    // The overlay takes its font path from the global configuration, so that must be in place
    // before initialise(). The ASSERT keeps the tests from laying out text without a font.
    void SetUp() override {
        auto config = std::make_shared<Configuration>();
        config->root = {{"fonts", {{"overlay", shippedFont()}}}};
        globalConfig = config;
        ASSERT_TRUE(overlay.initialise());
    }
    // globalConfig outlives the fixture, so it is cleared to keep this font setting out of later
    // tests.
    void TearDown() override { globalConfig.reset(); }

    TextOverlay overlay{false};
    KivraModel model{19, 0, 6.5f};
    Board board{19};
};

TEST_F(OverlayLayout, NothingToDrawLeavesEveryLayerEmpty) {
    overlay.layoutLabels(board, model, false);
    for (int i = 0; i < kTextLayers; ++i) {
        EXPECT_TRUE(overlay.layer(i).empty);
        EXPECT_EQ(overlay.layerBuffer(i).glyphCount(), 0);
    }
}

TEST_F(OverlayLayout, GridLabelsSitOnTheirPointAndStoneLabelsFollowTheStone) {
    // Column x lies at (x - 9) * c and row y at (y - 9) * cz from the middle, 9 being the centre
    // of a 19-line board.
    const float c = model.metrics().spacing;
    const float cz = model.metrics().rowSpacing;
    board.setLabel(Vertex{3, 15}, "A");
    Vertex stone{9, 9, 0.3f, -0.2f};  // displaced by a third of a cell
    board.play(Move{MoveType::NORMAL, stone, Color::Black});
    board.updateStone(stone, Color::Black);
    board.setStoneLabel(stone, "1", Color::Black);
    board.play(Move{MoveType::NORMAL, Vertex{2, 2}, Color::White});
    board.updateStone(Vertex{2, 2}, Color::White);
    board.setStoneLabel(Vertex{2, 2}, "2", Color::White);
    overlay.layoutLabels(board, model, false);

    // One label per layer: the one on an empty point in layer 0, the one on the black stone in
    // layer 1 and the one on the white stone in layer 2.
    ASSERT_EQ(overlay.layerBuffer(0).glyphCount(), 1);
    ASSERT_EQ(overlay.layerBuffer(1).glyphCount(), 1);
    ASSERT_EQ(overlay.layerBuffer(2).glyphCount(), 1);
    EXPECT_EQ(overlay.layer(1).labelCount, 1);

    // Returns the left edge of the layer's first quad. The checks below turn it into the text's
    // centre by taking off size * boxMinX, which gives the pen, and adding half the advance.
    auto centreX = [this](int layer) {
        const auto& v = overlay.layerBuffer(layer).vertices();
        return v[0].x;  // left edge of the quad
    };
    GlyphFont& font = *overlay.font();
    const double size = overlay.pointLabelSize();
    const GlyphInfo& a = font.glyphInfo(font.glyphIndex(U'A'));
    const GlyphInfo& one = font.glyphInfo(font.glyphIndex(U'1'));
    // Grid label: centred on (x - 9) c exactly.
    EXPECT_NEAR(centreX(0) - size * a.boxMinX + size * a.advance / 2, (3 - 9) * c, 1e-5);
    // The baseline less half the ink height is the vertical centre. Rows count towards the far
    // edge while y on the text plane grows downwards, hence the minus sign on (15 - 9) * cz.
    EXPECT_NEAR(overlay.layerBuffer(0).vertices()[0].y + size * a.boxMinY - size * a.maxY / 2, -(15 - 9) * cz,
                1e-5);
    // Stone label: centred on the stone's drawn position.
    const StoneRender& drawn = board.renderAt(9, 9);
    // Makes sure the stone really is off its point; at 0 the next check would also pass for a
    // label that ignored the displacement.
    EXPECT_NE(drawn.x, 0.0f);
    EXPECT_NEAR(centreX(1) - size * one.boxMinX + size * one.advance / 2, drawn.x * c, 1e-5);
    // Default colours: light grey on black, dark grey on white.
    EXPECT_FLOAT_EQ(overlay.layerBuffer(1).vertices()[0].r, 0.9f);
    EXPECT_FLOAT_EQ(overlay.layerBuffer(2).vertices()[0].r, 0.1f);
}

TEST_F(OverlayLayout, MarginLabelsGoToTheirLayerAndStereoMakesColoursGrey) {
    board.setLabel(Vertex{4, 4}, "B", Rgba{1.0f, 0.0f, 0.0f, 0.5f});
    // Margin labels use board coordinates that may lie off the grid: column -1 is one cell left of
    // the first column, and row -0.425 just short of the first row.
    overlay.marginLabels.push_back(
        BoardLabel{-1.0f, 3.0f, "4", 0.1f, Rgba{0.0f, 0.3f, 0.9f, 1.0f}, 0, kAlignCenter});
    overlay.marginLabels.push_back(BoardLabel{18.0f, -0.425f, "12s", 0.1f, Rgba{}, 0, kAlignRight});
    overlay.layoutLabels(board, model, false);
    EXPECT_EQ(overlay.layer(0).labelCount, 3);
    // One glyph for "B", one for "4" and three for "12s". The board's label comes first, so vertex
    // 0 is its corner and vertex 6 that of the "4".
    EXPECT_EQ(overlay.layerBuffer(0).glyphCount(), 1 + 1 + 3);
    EXPECT_FLOAT_EQ(overlay.layerBuffer(0).vertices()[0].r, 1.0f);
    // The right-aligned clock ends at its anchor: (18 - 9) c.
    EXPECT_NEAR(overlay.layerBuffer(0).penX(), 9 * model.metrics().spacing, 1e-5);

    // With stereo on, each colour becomes the mean of its channels, since the colour masks would
    // otherwise hide a coloured label from one eye. Red gives 1/3, and (0 + 0.3 + 0.9) / 3 gives
    // 0.4 for the "4"; alpha is kept.
    overlay.layoutLabels(board, model, true);
    const auto& v = overlay.layerBuffer(0).vertices();
    EXPECT_FLOAT_EQ(v[0].r, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(v[0].g, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(v[0].b, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(v[0].a, 0.5f);
    EXPECT_FLOAT_EQ(v[6].g, 0.4f);

    // Every call to layoutLabels() builds the layers anew, so once the sources are gone the layer
    // is empty again and keeps no old quads.
    overlay.marginLabels.clear();
    board.clearLabel(Vertex{4, 4});
    overlay.layoutLabels(board, model, false);
    EXPECT_TRUE(overlay.layer(0).empty);
}

}  // namespace
}  // namespace kivra

namespace kivra {
namespace {

// ---------------------------------------------------------------------------
// Configuration
// ---------------------------------------------------------------------------

TEST(OverlayShaderPaths, EachMissingOrUnusableEntryTakesItsDefault) {
    const OverlayShaderPaths defaults;
    struct Case {
        const char* json;
        OverlayShaderPaths expected;
        bool warned;
    };
    // A missing key falls back silently, while a value of the wrong type also warns. The fallback
    // works entry by entry: with a number for "fragment", the "atlas" beside it is still used. If
    // the section itself is no object, all three entries take their defaults.
    const std::vector<Case> cases{
        {R"({})", defaults, false},
        {R"(null)", defaults, false},
        {R"({"overlay_shaders": {"vertex": "v.glsl"}})",
         {"v.glsl", defaults.fragment, defaults.atlas},
         false},
        {R"({"overlay_shaders": {"vertex": "v", "fragment": "f", "atlas": "a"}})", {"v", "f", "a"}, false},
        {R"({"overlay_shaders": {"fragment": 3, "atlas": "a"}})",
         {defaults.vertex, defaults.fragment, "a"},
         true},
        {R"({"overlay_shaders": "shaders/overlay"})", defaults, true},
        {R"({"overlay_shaders": ["v", "f", "a"]})", defaults, true},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case, so a warning from one row can't satisfy or spoil the
        // next.
        test::LogCapture log;
        EXPECT_EQ(overlayShaderPaths(nlohmann::json::parse(c.json)), c.expected) << c.json;
        EXPECT_EQ(log.countAtLeast(spdlog::level::warn) > 0, c.warned) << c.json << "\n" << log.dump();
    }
}

TEST(TextOverlayStart, AFontThatCannotBeOpenedLeavesTheOverlayInactive) {
    test::LogCapture log;
    auto config = std::make_shared<Configuration>();
    config->root = {{"fonts", {{"overlay", "/nonexistent/font.ttf"}}}};
    globalConfig = config;
    TextOverlay overlay(false);
    EXPECT_FALSE(overlay.initialise());
    // Cleared before the remaining checks, because the overlay lives on without its configuration
    // and later tests must not inherit the bad path.
    globalConfig.reset();
    EXPECT_FALSE(overlay.active());
    EXPECT_TRUE(log.contains(spdlog::level::err, "Failed to open font file"));

    // Layout and drawing then do nothing.
    KivraModel model(19, 0, 6.5f);
    Board board(19);
    board.setLabel(Vertex{3, 3}, "A");
    overlay.marginLabels.push_back(BoardLabel{0, 0, "1", 0.1f, Rgba{}, 0, kAlignCenter});
    // Marking the overlay ready shows that the missing font alone is enough to keep layout and
    // drawing from doing anything.
    overlay.markReady();
    overlay.layoutLabels(board, model, false);
    EXPECT_TRUE(overlay.layer(0).empty);
    EXPECT_EQ(overlay.draw(model, TextCamera{}, 0, 0), 0);
}

}  // namespace
}  // namespace kivra
