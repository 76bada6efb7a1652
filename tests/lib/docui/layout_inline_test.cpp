// Inline layout with the shipped DejaVu fonts: text measured, lines wrapped
// and aligned, white-space modes, forced breaks, inline boxes with edges,
// inline blocks on the baseline and wrapping as a whole.
#include "look_test_support.h"

#include "docui/font/FontEngine.h"

namespace docui::test {
namespace {

using Box = std::vector<float>;

class InlineLayoutTest : public LookTest {
protected:
    font::Font& Sans(float size = 16) {
        return *look.GetFontEngine().GetFont("", style::FontStyle::Normal, 400, size);
    }
    Element* FirstText(const std::string& id) {
        Element* e = ById(id);
        return e ? e->GetFirstChild() : nullptr;
    }
};

TEST_F(InlineLayoutTest, TextIsMeasuredWithTheShippedFont) {
    Show("body { margin: 0; } #t { font-size: 16px; } #b { font-size: 24px; font-weight: bold; }",
         R"(><div id="t">Hello, world</div><div id="b">Kivra AV</div>)");
    const float width = TextWidth("Hello, world");
    EXPECT_GT(width, 80.0f);
    EXPECT_LT(width, 110.0f);
    Element* text = FirstText("t");
    ASSERT_NE(text, nullptr);
    EXPECT_FLOAT_EQ(text->GetBox().size.x, width);
    EXPECT_FLOAT_EQ(text->GetBox().size.y, LineHeight(16));
    EXPECT_FLOAT_EQ(BoxOf("t")[3], LineHeight(16));
    // The bold face at 24px, with its kerning ("AV").
    font::Font& bold = *look.GetFontEngine().GetFont("", style::FontStyle::Normal, 700, 24);
    EXPECT_EQ(bold.GetFace().GetWeight(), 700);
    EXPECT_FLOAT_EQ(FirstText("b")->GetBox().size.x, bold.GetStringWidth("Kivra AV"));
    EXPECT_LT(bold.GetKerning('A', 'V'), 0.0f);
    EXPECT_FLOAT_EQ(BoxOf("b")[1], LineHeight(16));
}

TEST_F(InlineLayoutTest, LinesWrapAtBlanksAndAlign) {
    const float room = TextWidth("alpha beta") + 1;
    const std::string style = "body { margin: 0; } div { width: " + std::to_string(room) + "px; }" +
                              " #c { text-align: center; } #r { text-align: right; }";
    Show(style,
         R"(><div id="l">alpha beta gamma</div><div id="c">alpha beta gamma</div><div id="r">gamma</div>)");
    const float line = LineHeight();
    EXPECT_FLOAT_EQ(BoxOf("l")[3], 2 * line);
    Element* text = FirstText("l");
    EXPECT_FLOAT_EQ(text->GetBox().size.x, TextWidth("alpha beta"));
    // Centred: the second line ("gamma") starts half its free room in.
    Element* centred = FirstText("c");
    const float gamma = TextWidth("gamma");
    EXPECT_FLOAT_EQ(centred->GetBox().position.x, (room - TextWidth("alpha beta")) / 2);
    EXPECT_FLOAT_EQ(centred->GetBox().size.x, TextWidth("alpha beta"));
    EXPECT_FLOAT_EQ(FirstText("r")->GetBox().position.x, room - gamma);
}

TEST_F(InlineLayoutTest, WhiteSpaceModesDecideBreaksAndBlanks) {
    struct Case {
        const char* mode;
        const char* text;
        int lines;
        const char* widest;  // the widest line as drawn
    };
    const Case cases[] = {
        {"normal", "one   two\nthree", 2, "one two"},
        {"nowrap", "one   two three", 1, "one two three"},
        {"pre", "one   two\nthree", 2, "one   two"},
        {"pre-wrap", "one two three", 2, "one two"},
    };
    const float room = TextWidth("one two thr");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ElementDocument* document = Show(
            "body { margin: 0; } #t { width: " + std::to_string(room) + "px; white-space: " + c.mode + "; }",
            std::string(R"(><div id="t">)") + c.text + "</div>");
        EXPECT_FLOAT_EQ(BoxOf("t")[3], static_cast<float>(c.lines) * LineHeight());
        EXPECT_FLOAT_EQ(FirstText("t")->GetBox().size.x, TextWidth(c.widest));
        context->UnloadDocument(document);
        context->Update();
    }
}

TEST_F(InlineLayoutTest, InlineBoxesCarryTheirEdgesAndBreaksForceLines) {
    Show("body { margin: 0; } #s { padding: 0 4px; border: 1px solid black; margin: 0 2px; }",
         R"(><p id="p">ab<span id="s">cd</span>ef<br/>gh</p>)");
    const float ab = TextWidth("ab");
    Box span = BoxOf("s");
    EXPECT_FLOAT_EQ(span[0], ab + 2);                // after its left margin
    EXPECT_FLOAT_EQ(span[2], TextWidth("cd") + 10);  // padding and border both sides
    Element* ef = ById("p")->GetChild(2);
    EXPECT_FLOAT_EQ(ef->GetBox().position.x, ab + 4 + TextWidth("cd") + 10);
    EXPECT_FLOAT_EQ(BoxOf("p")[3], 2 * LineHeight());  // the <br> starts a second line
    Element* gh = ById("p")->GetChild(4);
    EXPECT_FLOAT_EQ(gh->GetBox().position.x, 0.0f);
    EXPECT_FLOAT_EQ(gh->GetBox().position.y, LineHeight());
}

TEST_F(InlineLayoutTest, InlineBlocksSitOnTheBaselineAndWrapWhole) {
    Show(
        "body { margin: 0; } #p { width: 250px; } .ib { display: inline-block; width: 100px; height: 50px; }",
        R"(><div id="p"><span class="ib" id="a"/><span class="ib" id="b"/><span class="ib" id="c"/></div>)");
    font::Font& font = Sans();
    const float ascent = font.GetAscent(), descent = font.GetDescent(), line = font.GetLineHeight();
    const float strut_above = ascent + (line - ascent - descent) / 2;
    const float strut_below = line - strut_above;
    // An empty inline block has its baseline at its bottom edge; the strut
    // of the line adds the space below the baseline.
    const float line_height = std::max(50.0f, strut_above) + strut_below;
    EXPECT_EQ(BoxOf("a"), (Box{0, std::max(50.0f, strut_above) - 50, 100, 50}));
    EXPECT_FLOAT_EQ(BoxOf("b")[0], 100.0f);  // blanks between tags are not text
    EXPECT_FLOAT_EQ(BoxOf("c")[0], 0.0f);    // does not fit: next line
    EXPECT_FLOAT_EQ(BoxOf("c")[1], line_height + BoxOf("a")[1]);
    EXPECT_FLOAT_EQ(BoxOf("p")[3], 2 * line_height);
}

TEST_F(InlineLayoutTest, ShrinkToFitInlineBlocksAndChangedTextGrowTheirBox) {
    Show("body { margin: 0; } #ib { display: inline-block; padding: 3px; }",
         R"(><span id="ib">short</span>)");
    EXPECT_FLOAT_EQ(BoxOf("ib")[2], TextWidth("short") + 6);
    ById("ib")->SetInnerRML("a longer label");
    context->Update();
    EXPECT_FLOAT_EQ(BoxOf("ib")[2], TextWidth("a longer label") + 6);
}

}  // namespace
}  // namespace docui::test
