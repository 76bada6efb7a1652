// Value parsing of style declarations: colours, units, shorthands, and the
// values a property refuses.
#include "docui/style/ComputedStyle.h"
#include "docui/style/Properties.h"
#include "style_test_support.h"

#include <gtest/gtest.h>

using namespace docui::style;
using docui::test::DiagnosticRecorder;

namespace {

// The computed style of an element whose only declarations are `text`.
ComputedStyle styleOf(const std::string& text, const ResolveContext& context = {},
                      const ComputedStyle* parent = nullptr) {
    // The declarations are parsed without a selector, and neither a rule nor the default sheet
    // takes part. What the text does not set is therefore inherited from `parent` or stays at its
    // initial value.
    DeclarationBlock block = ParseDeclarationList(text, "test.rcss");
    return CascadeBlocks({{&block, 1}}, parent, context);
}

// Colours are compared as text so that a failure prints the four channels as readable numbers.
std::string describe(const Colour& c) {
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
           std::to_string(c.a);
}

}  // namespace

TEST(StyleValues, ColoursInEveryNotation) {
    struct Case {
        const char* text;
        Colour expected;
    };
    // Short hex forms double each digit, so `#f80` is ff, 88, 00, and a fourth digit is the alpha.
    // Fractions round to the nearest step of 255: an alpha of 0.5 gives 127.5 and so 128, 25%
    // gives 63.75 and so 64. Names and functions ignore case, and surrounding spaces are skipped.
    const Case cases[] = {
        {"red", {255, 0, 0, 255}},
        {"RebeccaPurple", {0x66, 0x33, 0x99, 255}},
        {"grey", {128, 128, 128, 255}},
        {"transparent", {0, 0, 0, 0}},
        {"#f80", {0xff, 0x88, 0x00, 255}},
        {"#f808", {0xff, 0x88, 0x00, 0x88}},
        {"#1A2b3C", {0x1a, 0x2b, 0x3c, 255}},
        {"#1a2b3c80", {0x1a, 0x2b, 0x3c, 0x80}},
        {"rgb(255, 128, 0)", {255, 128, 0, 255}},
        {"RGBA(0,0,255,0.5)", {0, 0, 255, 128}},
        {"rgba(10, 20, 30, 25%)", {10, 20, 30, 64}},
        {"rgb(100%, 0%, 50%)", {255, 0, 128, 255}},
        {"rgb(300, -5, 0)", {255, 0, 0, 255}},  // clamped
        {"  white  ", {255, 255, 255, 255}},
    };
    for (const auto& c : cases) {
        auto parsed = ParseColour(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(describe(*parsed), describe(c.expected)) << c.text;
    }
    // Hex colours need 3, 4, 6 or 8 digits, so 2, 5 and 7 are refused. Unlike out-of-range
    // numbers, which are clamped, a wrong count of arguments, a unit or a missing parenthesis
    // refuses the whole colour.
    for (const char* bad : {"", "#", "#12", "#12345", "#ggg", "#1234567", "redd", "rgb(1,2)",
                            "rgb(1,2,3,4,5)", "rgb(1,2,3", "rgb(a,b,c)", "hsl(0,0%,0%)", "rgb(1px,2,3)"}) {
        EXPECT_FALSE(ParseColour(bad).has_value()) << bad;
    }
}

TEST(StyleValues, PremultipliedColourScalesByAlphaAndOpacity) {
    // Full alpha must leave the channels exactly as they were, with no rounding loss.
    EXPECT_EQ(describe(Colour(255, 128, 0, 255).Premultiplied()), "255,128,0,255");
    // Each channel is multiplied by alpha / 255: 200 x 128 / 255 = 100.4, which becomes 100. Alpha
    // itself stays at 128.
    EXPECT_EQ(describe(Colour(200, 100, 50, 128).Premultiplied()), "100,50,25,128");
    // Opacity scales the alpha as well as the colour: 255 x 0.5 = 127.5, rounded to 128 in all
    // four.
    EXPECT_EQ(describe(Colour(255, 255, 255, 255).Premultiplied(0.5f)), "128,128,128,128");
    EXPECT_EQ(describe(Colour(255, 0, 0, 0).Premultiplied()), "0,0,0,0");
}

TEST(StyleValues, LengthUnitsResolve) {
    // Every unit has a different base here, so a length resolved against the wrong one gives a
    // wrong number instead of passing by chance.
    ResolveContext context;
    context.root_font_size = 10.0f;
    context.viewport_width = 800.0f;
    context.viewport_height = 600.0f;
    context.density_ratio = 1.5f;
    ComputedStyle parent;
    parent.font_size = 20.0f;

    struct Case {
        const char* declarations;
        Length expected;
    };
    // `10vw` is a tenth of 800, `5vh` a twentieth of 600, `4dp` is 4 x 1.5, and `1.5rem` is 1.5 x
    // 10. An em counts from the element's own font size: 2 x 20 when that is inherited, 2 x 12
    // when it is set alongside. A percentage stays a percentage in the computed style.
    const Case cases[] = {
        {"width: 10px", Length::Px(10)},
        {"width: 7", Length::Px(7)},     // unitless numbers are pixels
        {"width: 2em", Length::Px(40)},  // own font size, inherited from the parent
        {"font-size: 12px; width: 2em", Length::Px(24)},
        {"width: 1.5rem", Length::Px(15)},
        {"width: 50%", Length::Percent(50)},
        {"width: 10vw", Length::Px(80)},
        {"width: 5vh", Length::Px(30)},
        {"width: 4dp", Length::Px(6)},
        {"width: 4DP", Length::Px(6)},
        {"width: .5px", Length::Px(0.5f)},
        {"width: auto", Length::Auto()},
        {"width: 0", Length::Px(0)},
    };
    for (const auto& c : cases) {
        DiagnosticRecorder diagnostics;
        ComputedStyle s = styleOf(c.declarations, context, &parent);
        // Needed besides the value checks: a refused declaration leaves the initial value, and for
        // "width: auto" that would look the same as success.
        EXPECT_EQ(diagnostics.count(), 0u) << c.declarations << "\n" << diagnostics.dump();
        EXPECT_EQ(s.width.type, c.expected.type) << c.declarations;
        EXPECT_FLOAT_EQ(s.width.value, c.expected.value) << c.declarations;
    }
}

TEST(StyleValues, FontSizeAndLineHeightResolveAgainstTheRightSize) {
    ResolveContext context;
    context.root_font_size = 10.0f;
    ComputedStyle parent;
    parent.font_size = 20.0f;

    struct Case {
        const char* declarations;
        float font_size;
        LineHeight line_height;
    };
    // A font size in em or percent counts from the parent's 20 pixels, so 150% is 30. A line
    // height counts from the element's own size, so 150% beside "font-size: 10px" is 15. Percent
    // and em line heights become pixels at once, while a bare number is kept as a factor. `{}`
    // stands for the default line height, which is also what `normal` gives.
    const Case cases[] = {
        {"font-size: 150%", 30, {}},
        {"font-size: 2em", 40, {}},
        {"font-size: 2rem", 20, {}},
        {"font-size: large", 18, {}},
        {"line-height: 1.5", 20, {LineHeight::Type::Factor, 1.5f}},
        {"line-height: 24px", 20, {LineHeight::Type::Px, 24}},
        {"font-size: 10px; line-height: 150%", 10, {LineHeight::Type::Px, 15}},
        {"font-size: 10px; line-height: 2em", 10, {LineHeight::Type::Px, 20}},
        {"line-height: normal", 20, {}},
    };
    for (const auto& c : cases) {
        ComputedStyle s = styleOf(c.declarations, context, &parent);
        EXPECT_FLOAT_EQ(s.font_size, c.font_size) << c.declarations;
        EXPECT_EQ(s.line_height.type, c.line_height.type) << c.declarations;
        EXPECT_FLOAT_EQ(s.line_height.value, c.line_height.value) << c.declarations;
    }
    // A factor is inherited as the factor, so a child with another font size
    // gets its own line height.
    ComputedStyle with_factor = styleOf("font-size: 10px; line-height: 2");
    ComputedStyle child = styleOf("font-size: 30px", context, &with_factor);
    // The factor 2 is applied to the child's own 30 pixels. Had the parent's result been inherited
    // in pixels, this would be 20.
    EXPECT_FLOAT_EQ(child.line_height.Resolve(child.font_size, 0), 60.0f);
    // The root's own rem counts from the initial font size.
    EXPECT_FLOAT_EQ(styleOf("font-size: 2rem", context, nullptr).font_size, 32.0f);
}

TEST(StyleValues, BoxShorthandsExpandLikeCss) {
    struct Case {
        const char* declarations;
        float top, right, bottom, left;
    };
    // One value goes to all sides; two mean vertical and horizontal; with three, the left side
    // copies the right; four run clockwise from the top. The two `margin-left` cases show that a
    // shorthand takes its place in source order like its longhands: it is overridden by a later
    // one and overwrites an earlier one.
    const Case cases[] = {
        {"margin: 1px", 1, 1, 1, 1},
        {"margin: 1px 2px", 1, 2, 1, 2},
        {"margin: 1px 2px 3px", 1, 2, 3, 2},
        {"margin: 1px 2px 3px 4px", 1, 2, 3, 4},
        {"margin: 1px; margin-left: 9px", 1, 1, 1, 9},
        {"margin-left: 9px; margin: 1px", 1, 1, 1, 1},
        {"margin: -1px 0 0 -2px", -1, 0, 0, -2},
    };
    for (const auto& c : cases) {
        ComputedStyle s = styleOf(c.declarations);
        EXPECT_FLOAT_EQ(s.margin[kTop].value, c.top) << c.declarations;
        EXPECT_FLOAT_EQ(s.margin[kRight].value, c.right) << c.declarations;
        EXPECT_FLOAT_EQ(s.margin[kBottom].value, c.bottom) << c.declarations;
        EXPECT_FLOAT_EQ(s.margin[kLeft].value, c.left) << c.declarations;
    }
    // Radii go round from the top left corner: 1 top left, 2 top right, 3 bottom right, 4 bottom
    // left. So the third value lands on the bottom right, not on the bottom left.
    ComputedStyle s = styleOf("padding: 1px 5%; border-radius: 1px 2px 3px 4px; margin: 0 auto");
    EXPECT_EQ(s.padding[kRight], Length::Percent(5));
    EXPECT_EQ(s.padding[kBottom], Length::Px(1));
    EXPECT_EQ(s.border_radius[kTopLeft], Length::Px(1));
    EXPECT_EQ(s.border_radius[kBottomRight], Length::Px(3));
    EXPECT_EQ(s.border_radius[kBottomLeft], Length::Px(4));
    EXPECT_TRUE(s.margin[kLeft].IsAuto());
    // "0 auto" gives the second value to both horizontal sides, so left and right must both be
    // auto.
    EXPECT_TRUE(s.margin[kRight].IsAuto());
}

TEST(StyleValues, BorderShorthands) {
    const Colour red(255, 0, 0), blue(0, 0, 255);
    {
        ComputedStyle s = styleOf("border: 2px solid red");
        // The sides are indexed from 0 to 3 here, so this relies on `kTop`, `kRight`, `kBottom`
        // and `kLeft` covering just those numbers.
        for (int side = 0; side < 4; ++side) {
            EXPECT_FLOAT_EQ(s.border_width[side], 2.0f);
            EXPECT_EQ(s.border_color[side], red);
        }
    }
    {
        // Any order; a style word without a width gives a medium width.
        ComputedStyle s = styleOf("border: red solid");
        EXPECT_FLOAT_EQ(s.border_width[kLeft], 3.0f);
        EXPECT_EQ(s.border_color[kLeft], red);
    }
    {
        // A width and a colour are enough for a border, without a style word. The two later
        // declarations change one side each: `none` sets the left width to 0, and the top gets a
        // new colour while the right side keeps what the shorthand gave it.
        ComputedStyle s = styleOf("border: 2px red; border-left: none; border-top-color: blue");
        EXPECT_FLOAT_EQ(s.border_width[kLeft], 0.0f);
        EXPECT_FLOAT_EQ(s.border_width[kRight], 2.0f);
        EXPECT_EQ(s.border_color[kTop], blue);
    }
    {
        // Without a colour the border takes the element's colour.
        ComputedStyle s = styleOf("color: blue; border-bottom: 1px; border-width: thin medium thick");
        // Both of these sides fall back to the element's colour: the bottom through a shorthand
        // that named none, the top without any colour declaration at all.
        EXPECT_EQ(s.border_color[kBottom], blue);
        EXPECT_EQ(s.border_color[kTop], blue);
        EXPECT_FLOAT_EQ(s.border_width[kTop], 1.0f);
        EXPECT_FLOAT_EQ(s.border_width[kRight], 3.0f);
        // The later `border-width` replaces the 1px from `border-bottom`; `thick` is the third
        // value and so goes to the bottom. The left side has no value of its own and copies
        // `medium` from the right.
        EXPECT_FLOAT_EQ(s.border_width[kBottom], 5.0f);
        EXPECT_FLOAT_EQ(s.border_width[kLeft], 3.0f);
    }
    {
        // Colours are spread over the sides by the same rule as box lengths: the first for top and
        // bottom, the second for right and left.
        ComputedStyle s = styleOf("border-color: red blue");
        EXPECT_EQ(s.border_color[kTop], red);
        EXPECT_EQ(s.border_color[kRight], blue);
        EXPECT_EQ(s.border_color[kBottom], red);
        EXPECT_EQ(s.border_color[kLeft], blue);
    }
}

TEST(StyleValues, FlexOverflowAndGapShorthands) {
    struct Case {
        const char* declarations;
        float grow, shrink;
        Length basis;
    };
    // Parts left out of `flex` do not take the initial values of their longhands: a missing grow
    // or shrink is 1 and a missing basis is 0%. The basis may stand before or after the numbers,
    // so "10px 2" has a grow of 2. In "1 1 0" both numbers are already taken, so the unitless zero
    // is read as a basis of 0 pixels.
    const Case cases[] = {
        {"flex: 1", 1, 1, Length::Percent(0)},    {"flex: 2 3", 2, 3, Length::Percent(0)},
        {"flex: 2 3 10px", 2, 3, Length::Px(10)}, {"flex: 1 30%", 1, 1, Length::Percent(30)},
        {"flex: 10px", 1, 1, Length::Px(10)},     {"flex: 10px 2", 2, 1, Length::Px(10)},
        {"flex: 1 1 0", 1, 1, Length::Px(0)},     {"flex: none", 0, 0, Length::Auto()},
        {"flex: auto", 1, 1, Length::Auto()},     {"flex: initial", 0, 1, Length::Auto()},
    };
    for (const auto& c : cases) {
        DiagnosticRecorder diagnostics;
        ComputedStyle s = styleOf(c.declarations);
        EXPECT_EQ(diagnostics.count(), 0u) << c.declarations << "\n" << diagnostics.dump();
        EXPECT_FLOAT_EQ(s.flex_grow, c.grow) << c.declarations;
        EXPECT_FLOAT_EQ(s.flex_shrink, c.shrink) << c.declarations;
        EXPECT_EQ(s.flex_basis, c.basis) << c.declarations;
    }
    // The order of the pairs differs between the two: `overflow` names the horizontal axis first,
    // `gap` names the row gap first.
    ComputedStyle s = styleOf("overflow: hidden auto; gap: 4px 8px; flex-flow: column wrap");
    EXPECT_EQ(s.overflow_x, Overflow::Hidden);
    EXPECT_EQ(s.overflow_y, Overflow::Auto);
    EXPECT_EQ(s.row_gap, Length::Px(4));
    EXPECT_EQ(s.column_gap, Length::Px(8));
    EXPECT_EQ(s.flex_direction, FlexDirection::Column);
    EXPECT_EQ(s.flex_wrap, FlexWrap::Wrap);
    // A single value goes to both axes.
    s = styleOf("overflow: scroll; gap: 5%");
    EXPECT_EQ(s.overflow_x, Overflow::Scroll);
    EXPECT_EQ(s.overflow_y, Overflow::Scroll);
    EXPECT_EQ(s.row_gap, Length::Percent(5));
    EXPECT_EQ(s.column_gap, Length::Percent(5));
}

TEST(StyleValues, KeywordAndOtherProperties) {
    ComputedStyle s = styleOf(
        "display: inline-block; position: absolute; top: -3px; visibility: hidden; z-index: -2;"
        "font-family: 'DejaVu Sans',  Noto   Sans CJK, monospace; font-weight: bold; font-style: italic;"
        "text-align: center; white-space: pre-wrap; cursor: pointer; justify-content: space-between;"
        "align-items: center; align-self: flex-end; opacity: 40%; max-width: none; min-height: 2px;"
        "box-sizing: border-box; pointer-events: none; background-color: #00ff0080");
    EXPECT_EQ(s.display, Display::InlineBlock);
    EXPECT_EQ(s.position, Position::Absolute);
    EXPECT_EQ(s.inset[kTop], Length::Px(-3));
    // Only `top` was given; the other offsets stay auto.
    EXPECT_TRUE(s.inset[kLeft].IsAuto());
    EXPECT_EQ(s.visibility, Visibility::Hidden);
    // The number alone cannot tell "z-index: 0" from `auto`, so a separate flag records whether a
    // value was set.
    EXPECT_FALSE(s.z_index_auto);
    EXPECT_EQ(s.z_index, -2);
    // Runs of spaces inside an unquoted name shrink to one, and quotes are removed, so both
    // spellings of a family end up in the same form.
    EXPECT_EQ(s.font_family, "DejaVu Sans,Noto Sans CJK,monospace");
    EXPECT_EQ(s.font_weight, 700);
    EXPECT_EQ(s.font_style, FontStyle::Italic);
    EXPECT_EQ(s.text_align, TextAlign::Center);
    EXPECT_EQ(s.white_space, WhiteSpace::PreWrap);
    EXPECT_EQ(s.cursor, "pointer");
    EXPECT_EQ(s.justify_content, JustifyContent::SpaceBetween);
    EXPECT_EQ(s.align_items, AlignItems::Center);
    EXPECT_EQ(s.align_self, AlignSelf::FlexEnd);
    EXPECT_FLOAT_EQ(s.opacity, 0.4f);
    // `none` is a state of its own for a maximum size, meaning no limit, and is distinct from a
    // length of zero.
    EXPECT_TRUE(s.max_width.IsNone());
    EXPECT_EQ(s.min_height, Length::Px(2));
    EXPECT_EQ(s.box_sizing, BoxSizing::BorderBox);
    EXPECT_EQ(s.pointer_events, PointerEvents::None);
    // The alpha comes from the last hex pair: 80 in hex is 128.
    EXPECT_EQ(s.background_color, Colour(0, 255, 0, 128));
    // In CSS, either an opacity below 1 or a positioned box with a numeric z-index is enough for
    // this. Both hold here, so this check does not tell which of them was used.
    EXPECT_TRUE(s.MakesStackingContext());
}

TEST(StyleValues, RefusedValuesWarnWithFileAndLineAndChangeNothing) {
    // Several of these are legal elsewhere: a negative length is fine for `margin` and `top` but
    // not for `width`, and `auto` is fine for `margin` but not for `padding`. Others have valid
    // parts in a bad arrangement, such as a flex basis between its two numbers, two widths in one
    // border, or a space between a number and its unit.
    const char* cases[] = {
        "width: -5px",
        "width: 10pt",
        "width: 1px 2px",
        "color: bluish",
        "display: grid",
        "margin: 1px 2px 3px 4px 5px",
        "padding: auto",
        "opacity: half",
        "flex: 1 2 3 4",
        "flex: 1 10px 2",
        "z-index: 1.5",
        "font-weight: heavy",
        "font-size: -1em",
        "border: 1px 2px",
        "border: solid none",
        "overflow: hidden auto scroll",
        "white-space: pre-line",
        "cursor: a(b)",
        "margin: 1px, 2px",
        "width: 5px !importan",
        "line-height: -1",
        "font-family: ,",
        "gap: 1px 2px 3px",
        "flex-grow: -1",
        "border-radius: 1px / 2px",
        "width:",
        "top: 10 px",
    };
    for (const char* declaration : cases) {
        DiagnosticRecorder diagnostics;
        DeclarationBlock block = ParseDeclarationList(std::string("\n\n") + declaration, "sheet.rcss", 5);
        // A bad declaration is dropped whole. For a shorthand with one value too many, this means
        // that none of its sides may be set from the good values before it.
        EXPECT_TRUE(block.empty()) << declaration;
        // One fault gives one warning, with no follow-up messages. It must be an ASSERT because
        // the next line reads the first message.
        ASSERT_EQ(diagnostics.count(), 1u) << declaration << "\n" << diagnostics.dump();
        EXPECT_EQ(diagnostics.messages()[0].level, DiagnosticLevel::Warning);
        EXPECT_TRUE(diagnostics.contains("sheet.rcss:7: ")) << diagnostics.dump();
    }
    DiagnosticRecorder diagnostics;
    DeclarationBlock block = ParseDeclarationList("colr: red; width: 3px", "a.rcss", 1);
    // The unknown name costs only its own declaration; the parser goes on after the semicolon. The
    // ASSERT guards the index on the next line.
    ASSERT_EQ(block.declarations.size(), 1u);
    EXPECT_EQ(block.declarations[0].id, PropertyId::Width);
    EXPECT_TRUE(diagnostics.contains("a.rcss:1: unknown property 'colr'")) << diagnostics.dump();
}

TEST(StyleValues, GlobalKeywordsApplyToEveryPartOfAShorthand) {
    ComputedStyle parent = styleOf("margin: 7px; color: red; background-color: blue");
    // `margin` and `background-color` do not inherit by themselves, so their values can reach the
    // child only through the keyword. `initial` works the other way round: it stops a colour that
    // would otherwise be inherited.
    ComputedStyle s = styleOf("margin: inherit; color: initial; background-color: inherit", {}, &parent);
    // The keyword stands once in the shorthand and has to reach all four longhands.
    for (int side = 0; side < 4; ++side) EXPECT_EQ(s.margin[side], Length::Px(7));
    EXPECT_EQ(s.color, Colour(0, 0, 0));
    EXPECT_EQ(s.background_color, Colour(0, 0, 255));
    // `unset` gives a different result for each kind of property, so one of each is checked
    // against the same parent.
    ComputedStyle unset = styleOf("color: unset; margin: unset", {}, &parent);
    EXPECT_EQ(unset.color, Colour(255, 0, 0));     // inherited property: inherit
    EXPECT_EQ(unset.margin[kTop], Length::Px(0));  // other: initial
}
