// Line breaking under the white-space rules, measured with the shipped mono
// face so that widths are exact multiples of one cell.
#include "docui/font/FontEngine.h"
#include "docui/font/LineBreaker.h"
#include "docui/font/Utf8.h"
#include "style_test_support.h"

#include <gtest/gtest.h>

using namespace docui::font;
using docui::style::FontStyle;
using docui::style::WhiteSpace;

namespace {

// Checks where text is cut into lines, which characters each line keeps and how wide it is
// measured. SetUp loads the mono face, takes a font from it and measures one cell; limits and
// expected widths are then mostly multiples of that cell. The earlier tests cut a whole string
// with BreakLines, while the last steps a LineBreaker by hand, as a caller does that places a run
// beside other content.
class LineBreakerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT here makes GoogleTest skip the test body, so no test dereferences a null
        // font or measures against a zero cell.
        ASSERT_TRUE(engine.LoadFontFace(docui::test::ShippedFont("DejaVuSansMono.ttf"), false));
        font = engine.GetFont("monospace", FontStyle::Normal, 400, 16);
        ASSERT_NE(font, nullptr);
        cell = font->GetStringWidth("x");
        ASSERT_GT(cell, 0.0f);
    }

    std::vector<std::string> texts(const std::vector<TextLine>& lines) {
        std::vector<std::string> out;
        for (const auto& line : lines) out.push_back(line.text);
        return out;
    }

    FontEngine engine;
    Font* font = nullptr;
    float cell = 0;
};

using Lines = std::vector<std::string>;

}  // namespace

TEST_F(LineBreakerTest, WhiteSpaceModes) {
    struct Case {
        const char* text;
        WhiteSpace mode;
        float width_cells;  // negative: no limit
        Lines expected;
    };
    // A limit is inclusive: "aaa bbb" is exactly 7 cells and fits in 7, but not in 6.9. Pre
    // ignores the limit and pads a tab to the next multiple of 8 columns, so "a\tb" gets 7 blanks.
    // CR LF and a lone CR each make one break. Normal drops leading blanks but keeps one trailing
    // blank, and text of blanks alone yields no line. A final line feed opens no empty line.
    const Case cases[] = {
        {"aaa bbb ccc", WhiteSpace::Normal, 7, {"aaa bbb", "ccc"}},
        {"aaa bbb ccc", WhiteSpace::Normal, 6.9f, {"aaa", "bbb", "ccc"}},
        {"aaa bbb ccc", WhiteSpace::Normal, 11, {"aaa bbb ccc"}},
        {"  aaa \n\t bbb  ", WhiteSpace::Normal, -1, {"aaa bbb "}},
        {"a bbbbbbbbbb c", WhiteSpace::Normal, 4, {"a", "bbbbbbbbbb", "c"}},  // the long word overflows alone
        {"aaa bbb ccc", WhiteSpace::Nowrap, 3, {"aaa bbb ccc"}},
        {"aaa\nbbb", WhiteSpace::Nowrap, -1, {"aaa bbb"}},
        {"a  b\n\n  c", WhiteSpace::Pre, 1, {"a  b", "", "  c"}},
        {"a\tb\n\tc", WhiteSpace::Pre, -1, {"a       b", "        c"}},
        {"a\r\nb\rc", WhiteSpace::Pre, -1, {"a", "b", "c"}},
        {"aaa   bbb", WhiteSpace::PreWrap, 5, {"aaa", "bbb"}},
        {"a  b", WhiteSpace::PreWrap, -1, {"a  b"}},
        {"ab \ncd", WhiteSpace::PreWrap, 10, {"ab ", "cd"}},
        {"", WhiteSpace::Normal, 10, {}},
        {"   \n  ", WhiteSpace::Normal, 10, {}},
        {"trailing\n", WhiteSpace::Pre, -1, {"trailing"}},
    };
    for (const auto& c : cases) {
        float width = c.width_cells < 0 ? -1.0f : c.width_cells * cell;
        auto lines = BreakLines(*font, c.text, width, c.mode);
        EXPECT_EQ(texts(lines), c.expected) << "'" << c.text << "' mode " << static_cast<int>(c.mode);
    }
}

TEST_F(LineBreakerTest, WidthsLeaveOutTrailingBlanks) {
    auto lines = BreakLines(*font, "aaa bbb ccc", 7 * cell, WhiteSpace::Normal);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_FLOAT_EQ(lines[0].width, 7 * cell);
    EXPECT_FLOAT_EQ(lines[1].width, 3 * cell);
    // The two blanks before the line feed stay out of width and go into trailing_space.
    // forced_break marks a line ended by a line feed, not one closed by the end of the text.
    auto pre = BreakLines(*font, "ab  \ncd", -1, WhiteSpace::Pre);
    ASSERT_EQ(pre.size(), 2u);
    EXPECT_FLOAT_EQ(pre[0].width, 2 * cell);
    EXPECT_FLOAT_EQ(pre[0].trailing_space, 2 * cell);
    EXPECT_TRUE(pre[0].forced_break);
    EXPECT_FALSE(pre[1].forced_break);
    // A tab between letters does count: 1 cell for a, 7 to reach column 8 and 1 for b make 9.
    auto tab = BreakLines(*font, "a\tb", -1, WhiteSpace::Pre);
    ASSERT_EQ(tab.size(), 1u);
    EXPECT_FLOAT_EQ(tab[0].width, 9 * cell);
}

TEST_F(LineBreakerTest, SourceRangesCoverTheText) {
    // The blank is at offset 2, the line feed at 5 and the size is 8, so the half-open ranges 0-3,
    // 3-6 and 6-8 join without a hole.
    const std::string text = "aa bb\ncc";
    auto lines = BreakLines(*font, text, 2 * cell, WhiteSpace::PreWrap);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].source_begin, 0u);
    EXPECT_EQ(lines[0].source_end, 3u);  // the blank at the wrap belongs to the first line
    EXPECT_EQ(lines[1].source_begin, 3u);
    EXPECT_EQ(lines[1].source_end, 6u);  // and the line feed to the second
    EXPECT_EQ(lines[2].source_begin, 6u);
    EXPECT_EQ(lines[2].source_end, text.size());
}

TEST_F(LineBreakerTest, IdeographsBreakWithoutBlanks) {
    std::string text;
    for (char32_t c : {U'\u4E2D', U'\u6587', U'\u5B57'}) AppendUtf8(text, c);
    // Read from the font, since an ideograph need not be one cell wide. A limit of two advances
    // leaves the third character for a second line.
    const float ideograph = font->GetGlyph(U'\u4E2D').advance;
    auto lines = BreakLines(*font, text, 2 * ideograph, WhiteSpace::Normal);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_FLOAT_EQ(lines[0].width, 2 * ideograph);
    EXPECT_EQ(DecodeUtf8(lines[1].text), U"\u5B57");
    EXPECT_EQ(BreakLines(*font, "ab" + text, -1, WhiteSpace::Normal).size(), 1u);
}

TEST_F(LineBreakerTest, RunsShareALineWithOtherContent) {
    {
        // The first word does not fit after content already on the line: the
        // caller starts a new line and asks again.
        LineBreaker run(*font, "hello world", WhiteSpace::Normal);
        TextLine piece;
        // The second argument says whether the line is still empty, the third whether a blank
        // comes before the run. "hello" needs 5 cells and only 3 are left, so Next returns false
        // and consumes nothing.
        EXPECT_FALSE(run.Next(3 * cell, false, false, piece));
        EXPECT_FALSE(run.Done());
        ASSERT_TRUE(run.Next(8 * cell, true, false, piece));
        EXPECT_EQ(piece.text, "hello");  // the blank at the wrap vanishes
        EXPECT_FLOAT_EQ(piece.width, 5 * cell);
        EXPECT_FLOAT_EQ(piece.trailing_space, 0.0f);
        ASSERT_TRUE(run.Next(8 * cell, true, false, piece));
        EXPECT_EQ(piece.text, "world");
        EXPECT_TRUE(run.Done());
        // Next also returns false once the text is used up; Done tells this apart from a word that
        // did not fit.
        EXPECT_FALSE(run.Next(8 * cell, true, false, piece));
    }
    {
        // A run that ends in a blank keeps it (measured apart) for what follows.
        LineBreaker run(*font, "hello ", WhiteSpace::Normal);
        TextLine piece;
        ASSERT_TRUE(run.Next(100 * cell, true, false, piece));
        EXPECT_EQ(piece.text, "hello ");
        EXPECT_FLOAT_EQ(piece.width, 5 * cell);
        EXPECT_FLOAT_EQ(piece.trailing_space, cell);
    }
    {
        // After a blank, a leading blank collapses away; otherwise it stays.
        TextLine piece;
        LineBreaker after(*font, "  world", WhiteSpace::Normal);
        ASSERT_TRUE(after.Next(100 * cell, false, true, piece));
        EXPECT_EQ(piece.text, "world");
        LineBreaker joined(*font, "  world", WhiteSpace::Normal);
        ASSERT_TRUE(joined.Next(100 * cell, false, false, piece));
        EXPECT_EQ(piece.text, " world");
        // With a word after it the blank counts in the width, 1 + 5 cells; alone, as below, it
        // goes to trailing_space.
        EXPECT_FLOAT_EQ(piece.width, 6 * cell);
        LineBreaker blank(*font, " ", WhiteSpace::Normal);
        ASSERT_TRUE(blank.Next(100 * cell, false, false, piece));
        EXPECT_EQ(piece.text, " ");
        EXPECT_FLOAT_EQ(piece.width, 0.0f);
        EXPECT_FLOAT_EQ(piece.trailing_space, cell);
    }
}
