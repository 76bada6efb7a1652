// Selectors, specificity, the cascade and inheritance.
#include "docui/style/ComputedStyle.h"
#include "docui/style/Selector.h"
#include "docui/style/StyleSheet.h"
#include "style_test_support.h"

#include <gtest/gtest.h>

using namespace docui::style;
using docui::test::DiagnosticRecorder;
using docui::test::TestNode;

namespace {

// body#root > div.panel#main[lang=en-GB] > p > span.label.big:hover[data-x=1]
struct Tree {
    // Each node takes the address of one declared before it, and members are built in declaration
    // order, so a parent must stay above its children here. The addresses point into this object:
    // a copied Tree would have nodes whose parents are still in the original.
    TestNode body{"body"};
    TestNode panel{"div", &body};
    TestNode para{"p", &panel};
    TestNode span{"span", &para};
    // Hangs off the panel, not the paragraph, so it shares its tag and the "label" class with
    // `span` but has no `p` ancestor. Selectors that depend on ancestry can therefore tell the two
    // spans apart.
    TestNode sibling{"span", &panel};

    Tree() {
        body.id = "root";
        panel.id = "main";
        panel.classes = {"panel"};
        // The title is three words separated by spaces, which lets whole-word, prefix, suffix and
        // substring attribute tests give different answers on one value.
        panel.attributes = {{"lang", "en-GB"}, {"title", "one two three"}};
        span.classes = {"label", "big"};
        span.pseudo = {"hover"};
        span.attributes = {{"data-x", "1"}};
        sibling.classes = {"label"};
    }
};

// `green` in CSS is (0, 128, 0); full-strength green has another name. The cascade cases rely on
// these matching the keywords used in their sheets.
const Colour kRed(255, 0, 0), kGreen(0, 128, 0), kBlue(0, 0, 255);

}  // namespace

// Specificity is a triple: ids, then classes together with attributes and pseudo-classes, then tag
// names. For "#x .a > span[t]" that is one id, two for `.a` and `[t]`, and one for `span`, so (1,
// 2, 1). `*` and the combinators add nothing.
TEST(StyleSelectors, Specificity) {
    struct Case {
        const char* selector;
        std::uint32_t specificity;
    };
    const Case cases[] = {
        {"*", MakeSpecificity(0, 0, 0)},
        {"div", MakeSpecificity(0, 0, 1)},
        {".a", MakeSpecificity(0, 1, 0)},
        {"#x", MakeSpecificity(1, 0, 0)},
        {"div.a:hover", MakeSpecificity(0, 2, 1)},
        {"#x .a > span[t]", MakeSpecificity(1, 2, 1)},
        {"body div p span", MakeSpecificity(0, 0, 4)},
        {"*.a.b.c", MakeSpecificity(0, 3, 0)},
    };
    for (const auto& c : cases) {
        std::string error;
        auto s = ParseSelector(c.selector, error);
        // Must be an ASSERT: the next line dereferences the optional. A failure here ends the
        // whole test, so later cases are not run.
        ASSERT_TRUE(s.has_value()) << c.selector << ": " << error;
        EXPECT_EQ(s->specificity, c.specificity) << c.selector;
    }
    // One id outweighs any number of classes.
    std::string error;
    // Eleven classes are more than a decimal digit can hold, so a packing that let the class count
    // carry into the id count at ten would fail here.
    EXPECT_GT(ParseSelector("#x", error)->specificity,
              ParseSelector(".a.b.c.d.e.f.g.h.i.j.k", error)->specificity);
}

// The last compound of a selector has to match the span itself, and what stands before it has to
// match its ancestors through the combinators.
TEST(StyleSelectors, MatchingAgainstATree) {
    Tree t;
    struct Case {
        const char* selector;
        bool matches_span;
    };
    // Some of the false cases are near misses. "body > p span" fails because the parent of `p` is
    // the div; "#main .panel span" fails because both names belong to the same element and no
    // second `.panel` lies below it; "div:hover span" fails because only the span has the hover
    // state. `[lang|=en]` accepts "en-GB" because the value may go on with a hyphen, while `e`
    // stops in the middle of a subtag.
    const Case cases[] = {
        {"span", true},
        {"SPAN", true},
        {"*", true},
        {".label", true},
        {".label.big", true},
        {".label.small", false},
        {"div span", true},
        {"div > span", false},
        {"p > span", true},
        {"body > div > p > span", true},
        {"body > p span", false},
        {"#root span", true},
        {"#main > p .label", true},
        {"#main .panel span", false},
        {"span:hover", true},
        {"div:hover span", false},
        {":focus", false},
        {"[data-x]", true},
        {"[data-x=1]", true},
        {"[data-x='2']", false},
        {"[lang|=en] span", true},
        {"[lang|=e] span", false},
        {"[title~=two] span", true},
        {"[title~=tw] span", false},
        {"[title^=one] span", true},
        {"[title$=three] span", true},
        {"[title*=\"e t\"] span", true},
        {"[missing] span", false},
        {"div div span", false},
        {"body * span", true},
    };
    for (const auto& c : cases) {
        std::string error;
        auto s = ParseSelector(c.selector, error);
        ASSERT_TRUE(s.has_value()) << c.selector << ": " << error;
        EXPECT_EQ(s->Matches(t.span), c.matches_span) << c.selector;
    }
    std::string error;
    // The same tag and class seen from another place in the tree: a direct child of the div
    // matches, but there is no `p` above it.
    EXPECT_TRUE(ParseSelector("div > span.label", error)->Matches(t.sibling));
    EXPECT_FALSE(ParseSelector("p span.label", error)->Matches(t.sibling));
}

TEST(StyleSelectors, RefusedSelectors) {
    // A refusal covers broken text and also valid CSS that this parser does not take, such as `+`,
    // `~`, `::before` and `:first-child`. "div, p" is refused because this function takes one
    // selector; comma lists work when a whole sheet is parsed.
    for (const char* bad : {"", "div >", "> div", "div + p", "div ~ p", "a::before", ":first-child", ".", "#",
                            "[", "[x", "[x=", "[x=1", "[x!=1]", "#a#b", "div, p", "a > > b", "div (p)"}) {
        // A new string for each input, so a message left by an earlier refusal cannot satisfy the
        // check that this one explained itself.
        std::string error;
        EXPECT_FALSE(ParseSelector(bad, error).has_value()) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

TEST(StyleCascade, SpecificityOrderImportanceAndInlineStyle) {
    Tree t;
    struct Case {
        const char* sheet;
        const char* inline_style;
        Colour expected;
    };
    // Importance is weighed first, then inline against sheet, then specificity, then order. In the
    // third case (1, 0, 1) beats (0, 3, 0) although the loser comes later. Between two important
    // rules specificity still counts, so `.big` at (0, 1, 0) keeps its red against a later `span`
    // at (0, 0, 1).
    const Case cases[] = {
        // Later rule wins at equal specificity.
        {"span { color: red } span { color: blue }", "", kBlue},
        // The more specific rule wins whatever the order.
        {".label { color: red } span { color: blue }", "", kRed},
        {"#root span { color: red } .panel .label.big { color: blue }", "", kRed},
        {"span:hover { color: red } .label { color: blue }", "", kRed},  // (0,1,1) over (0,1,0)
        // Inline beats every rule; important beats inline; inline important beats all.
        {"#main span { color: red }", "color: blue", kBlue},
        {"span { color: red !important } #main span { color: green }", "color: blue", kRed},
        {"span { color: red !important }", "color: blue !important", kBlue},
        {"span { color: red !important } span { color: blue !important }", "", kBlue},
        {".big { color: red !important } span { color: blue !important }", "", kRed},
        // Within one rule the last declaration wins.
        {"span { color: red; color: blue }", "", kBlue},
        // A comma list shares its declarations.
        {"p, .nothing, span.big { color: green }", "", kGreen},
    };
    for (const auto& c : cases) {
        StyleSheet sheet = StyleSheet::Parse(c.sheet, "case.rcss");
        DeclarationBlock inline_style = ParseInlineStyle(c.inline_style, "doc.rml", 1);
        // There is no parent style, so the colour can come only from the sheet, the inline block
        // or the initial value. The inline block is passed by address even when its text is empty,
        // so an empty block has to leave the sheet's result alone.
        ComputedStyle s = ComputeStyle(t.span, sheet, &inline_style, nullptr, {});
        EXPECT_EQ(s.color, c.expected) << c.sheet << " / " << c.inline_style;
    }
}

TEST(StyleCascade, SheetsAppendedInDocumentOrder) {
    Tree t;
    StyleSheet sheet;
    // Append order is cascade order. Both `span` rules have equal specificity, so the one appended
    // last decides the colour; swapping the two calls below would make it red.
    sheet.Append(DefaultStyleSheet());
    sheet.Append(StyleSheet::Parse("span { color: red; display: block }", "base.rcss"));
    sheet.Append("span { color: blue }", "doc.rml", 10);
    ComputedStyle s = ComputeStyle(t.span, sheet, nullptr, nullptr, {});
    EXPECT_EQ(s.color, kBlue);
    // The later rule says nothing about `display`, so the earlier sheet's value stands: rules are
    // merged property by property, not replaced whole.
    EXPECT_EQ(s.display, Display::Block);
    // The base sheet makes divs blocks and leaves spans inline.
    ComputedStyle panel = ComputeStyle(t.panel, DefaultStyleSheet(), nullptr, nullptr, {});
    EXPECT_EQ(panel.display, Display::Block);
    EXPECT_EQ(ComputeStyle(t.sibling, DefaultStyleSheet(), nullptr, nullptr, {}).display, Display::Inline);
}

// Each style is computed from the finished style of its parent, so the calls must run from the
// root downwards: body, panel, paragraph, span.
TEST(StyleCascade, InheritanceDownATree) {
    Tree t;
    StyleSheet sheet = StyleSheet::Parse(R"(
        body { color: red; font-size: 20px; background-color: blue; margin: 5px; cursor: pointer;
               white-space: nowrap; font-family: Mono; visibility: hidden }
        .panel { font-size: 1.5em; padding: 1em }
        p { border-top: 1px solid; color: green }
        span { background-color: inherit; visibility: visible }
    )",
                                         "tree.rcss");
    ResolveContext context;
    ComputedStyle body = ComputeStyle(t.body, sheet, nullptr, nullptr, context);
    // The size that `rem` refers to is known only once the root has been computed, so it goes into
    // the context after the body and before its descendants.
    context.root_font_size = body.font_size;
    ComputedStyle panel = ComputeStyle(t.panel, sheet, nullptr, &body, context);
    ComputedStyle para = ComputeStyle(t.para, sheet, nullptr, &panel, context);
    ComputedStyle span = ComputeStyle(t.span, sheet, nullptr, &para, context);

    // Inherited: colour, font, cursor, white-space, visibility.
    EXPECT_EQ(panel.color, kRed);
    // The em of a font size is the parent's size: 1.5 x 20 = 30.
    EXPECT_FLOAT_EQ(panel.font_size, 30.0f);
    EXPECT_EQ(panel.padding[kTop], Length::Px(30));  // em of its own (computed) size
    // Set on the body only, so it has to pass through the panel and the paragraph to get here.
    EXPECT_EQ(span.cursor, "pointer");
    EXPECT_EQ(span.white_space, WhiteSpace::Nowrap);
    EXPECT_EQ(span.font_family, "Mono");
    // What is inherited is the computed 30 pixels, not the "1.5em" that produced it. Applying the
    // factor again at each level would give 45 at the paragraph.
    EXPECT_FLOAT_EQ(span.font_size, 30.0f);
    EXPECT_EQ(para.visibility, Visibility::Hidden);
    // An element's own declaration beats an inherited value, so a visible child can sit inside a
    // hidden parent.
    EXPECT_EQ(span.visibility, Visibility::Visible);
    // Not inherited: background and margins...
    EXPECT_EQ(panel.background_color.a, 0);
    EXPECT_EQ(panel.margin[kTop], Length::Px(0));
    // ...unless asked for: the span inherits the paragraph's (transparent) background.
    EXPECT_EQ(span.background_color, para.background_color);
    // The border takes the element's own colour.
    EXPECT_EQ(para.border_color[kTop], kGreen);
    EXPECT_FLOAT_EQ(para.border_width[kTop], 1.0f);
    // The nearest ancestor with a value wins: green from the paragraph, not red from the body.
    EXPECT_EQ(span.color, kGreen);
}

// The result tells what kind of work a change calls for. `b` is reset to `a` before each step,
// since leftover differences would add their own flags to the next result.
TEST(StyleCascade, StyleChangesAreClassified) {
    ComputedStyle a;
    ComputedStyle b = a;
    EXPECT_EQ(CompareStyles(a, b), kStyleUnchanged);
    b.color = kRed;
    EXPECT_EQ(CompareStyles(a, b), kStylePaint);
    b = a;
    b.width = Length::Px(3);
    EXPECT_EQ(CompareStyles(a, b), kStyleLayout);
    b = a;
    b.font_size = 30;
    // One changed property can raise two flags at once, so a caller has to test for the bit it
    // wants instead of comparing the whole result with one constant.
    EXPECT_EQ(CompareStyles(a, b), unsigned(kStyleLayout | kStyleFont));
    b = a;
    b.cursor = "pointer";
    EXPECT_EQ(CompareStyles(a, b), kStyleOther);
}

TEST(StyleCascade, PseudoClassUseIsKnownPerSheet) {
    // The second block has two selectors, and `:checked` stands in the latter, so the pseudo-class
    // search has to cover every selector of a comma list.
    StyleSheet sheet =
        StyleSheet::Parse("button:hover { color: red } .x, input:checked { color: blue }", "p.rcss");
    EXPECT_TRUE(sheet.UsesPseudoClass("hover"));
    EXPECT_TRUE(sheet.UsesPseudoClass("checked"));
    EXPECT_FALSE(sheet.UsesPseudoClass("focus"));
    // A comma list yields one rule per selector: one for the button and two for the list. Each can
    // then carry its own specificity.
    EXPECT_EQ(sheet.GetRules().size(), 3u);
    // Rules 1 and 2 come from the same block, so their declarations must compare equal.
    EXPECT_EQ(sheet.GetRules()[1].declarations, sheet.GetRules()[2].declarations);
}
