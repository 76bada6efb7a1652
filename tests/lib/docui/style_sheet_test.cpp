// Parsing whole sheets: faults are reported with file and line and the rest of
// the sheet still applies; no input crashes the parser.
#include "docui/style/ComputedStyle.h"
#include "docui/style/StyleSheet.h"
#include "style_test_support.h"

#include <gtest/gtest.h>

#include <random>

using namespace docui::style;
using docui::test::DiagnosticRecorder;
using docui::test::TestNode;

TEST(StyleSheetParse, BadSheetIsReportedWithLinesAndSurvived) {
    // The adjacent literals join into one string, and the numbers on the right are the lines the
    // expected messages name. Adding or removing a "\n" shifts every later number, so the messages
    // below must change with it.
    const char* text =
        "/* a sheet with faults */\n"             // 1
        "div {\n"                                 // 2
        "    colr: red;\n"                        // 3  unknown property
        "    width: 10px;\n"                      // 4
        "    height: tall;\n"                     // 5  bad value
        "}\n"                                     // 6
        "div ~ p { color: red }\n"                // 7  unsupported selector: rule dropped
        "@media screen { div { width: 1px } }\n"  // 8  at-rule skipped
        "}\n"                                     // 9  stray brace
        "#x { margin 4px; padding: 2px }\n"       // 10 missing colon
        "div.ok {\n"                              // 11
        "    /* comment\n"                        // 12
        "       over lines */ color: blue;\n"     // 13
        "    border: 1px solid green\n"           // 14 last declaration without ';'
        "}\n"                                     // 15
        "span { color: red\n";                    // 16 unclosed block: still used
    // Must exist before the parse, because faults are reported while parsing runs and are not read
    // from the sheet afterwards.
    DiagnosticRecorder diagnostics;
    StyleSheet sheet = StyleSheet::Parse(text, "bad.rcss");
    const char* expected[] = {
        "bad.rcss:3: unknown property 'colr'",
        "bad.rcss:5: invalid value 'tall' for property 'height'",
        "bad.rcss:7: invalid selector 'div ~ p'",
        "bad.rcss:8: unsupported at-rule '@media' ignored",
        "bad.rcss:9: unexpected '}'",
        "bad.rcss:10: expected ':' in declaration 'margin 4px'",
        "bad.rcss:16: unclosed '{'",
    };
    for (const char* message : expected)
        EXPECT_TRUE(diagnostics.contains(message)) << message << "\n" << diagnostics.dump();
    // The loop above proves that each expected message is there; the equal count proves that
    // nothing else was reported, such as a second complaint caused by poor recovery from the
    // first.
    EXPECT_EQ(diagnostics.count(), std::size(expected)) << diagnostics.dump();
    for (const auto& m : diagnostics.messages()) EXPECT_EQ(m.level, DiagnosticLevel::Warning);

    // Matches both `div` and `div.ok`, so one computed style shows what survived of two rules: the
    // width from the first, the colour and border from the second.
    TestNode div("div");
    div.classes = {"ok"};
    ComputedStyle s = ComputeStyle(div, sheet, nullptr, nullptr, {});
    EXPECT_EQ(s.width, Length::Px(10));  // the good declarations of the faulty rule
    // The refused "tall" leaves the property unset, so it keeps its initial value.
    EXPECT_TRUE(s.height.IsAuto());
    EXPECT_EQ(s.color, Colour(0, 0, 255));
    EXPECT_EQ(s.border_color[kTop], Colour(0, 128, 0));
    TestNode x("p");
    x.id = "x";
    // Recovery from the missing colon stops at the next semicolon, so the padding in the same
    // block still counts.
    EXPECT_EQ(ComputeStyle(x, sheet, nullptr, nullptr, {}).padding[kTop], Length::Px(2));
    // This node is a `p`, so it would turn red if the refused "div ~ p" selector had been cut down
    // to its last part instead of being dropped with its rule.
    EXPECT_EQ(ComputeStyle(x, sheet, nullptr, nullptr, {}).color, Colour(0, 0, 0));
    TestNode span("span");
    EXPECT_EQ(ComputeStyle(span, sheet, nullptr, nullptr, {}).color, Colour(255, 0, 0));
}

TEST(StyleSheetParse, StyleBlocksAndAttributesReportTheirDocumentsLines) {
    DiagnosticRecorder diagnostics;
    StyleSheet sheet;
    // A <style> block whose text starts on line 20 of its document.
    sheet.Append("\n  p { color: red }\n  p { wdth: 1px }\n", "kivra.rml", 20);
    EXPECT_TRUE(diagnostics.contains("kivra.rml:22: unknown property 'wdth'")) << diagnostics.dump();
    diagnostics.clear();
    // The attribute is a single line, so the fault is reported on the line passed in. The comment
    // between the declarations is skipped, and only the colour is kept.
    DeclarationBlock attribute = ParseInlineStyle("color: red; /* note */ width: 1qq", "kivra.rml", 41);
    EXPECT_EQ(attribute.declarations.size(), 1u);
    EXPECT_TRUE(diagnostics.contains("kivra.rml:41: invalid value '1qq' for property 'width'"))
        << diagnostics.dump();
    diagnostics.clear();
    StyleSheet::Parse("p { color: red }\n/* never closed", "end.rcss");
    EXPECT_TRUE(diagnostics.contains("end.rcss:2: unclosed comment")) << diagnostics.dump();
}

TEST(StyleSheetParse, StringsMayHoldBracesSemicolonsAndCommentMarks) {
    DiagnosticRecorder diagnostics;
    // Every mark that has a meaning outside quotes appears inside them here. If one were read as
    // syntax, the rule would break apart and the count of diagnostics below would no longer be
    // zero.
    StyleSheet sheet = StyleSheet::Parse(
        "[title=\"a{b};/*c*/\"] { font-family: \"We;ird {Font}\", sans-serif; cursor: 'text' }", "q.rcss");
    EXPECT_EQ(diagnostics.count(), 0u) << diagnostics.dump();
    TestNode node("div");
    node.attributes = {{"title", "a{b};/*c*/"}};
    ComputedStyle s = ComputeStyle(node, sheet, nullptr, nullptr, {});
    // The stored list is normalised: the quotes are gone and the names are joined by a comma
    // without a space, while the semicolon and braces inside the name are kept.
    EXPECT_EQ(s.font_family, "We;ird {Font},sans-serif");
    EXPECT_EQ(s.cursor, "text");
}

TEST(StyleSheetParse, HostileInputNeverCrashes) {
    // Mostly text that breaks off or goes wrong at a different point of the grammar. Others strain
    // the values: bytes that are not valid UTF-8, an exponent beyond the range of a float, and an
    // integer too large for 32 bits.
    const char* nasty[] = {"{",
                           "}",
                           "a{",
                           "a{b",
                           "a{b:",
                           "a{:}",
                           "@",
                           "@media{",
                           "@import 'x'",
                           "/*",
                           "\"",
                           "a[",
                           "a[x=",
                           ":",
                           "a{color:rgb(",
                           "a{color:#}",
                           "a{{{}}}",
                           "}}}}a{}",
                           "a{b:c!}",
                           "a{;;;;}",
                           ",{}",
                           "a,{x:1}",
                           "a{flex:}",
                           "\xff\xfe{}",
                           "a{width:1e9999px}",
                           "a{z-index:99999999999}",
                           "a{width:-}",
                           "a{width:.px}"};
    for (const char* text : nasty) {
        // Keeps the flood of warnings away from the handler that was installed before. What they
        // say is not checked; the test passes if nothing crashes.
        DiagnosticRecorder diagnostics;
        StyleSheet sheet = StyleSheet::Parse(text, "nasty.rcss");
        TestNode node("a");
        // Parsing alone would not touch values that were stored but are unusable. The node is an
        // `a`, the tag most of these inputs select, so whatever got through is applied as well.
        ComputeStyle(node, sheet, nullptr, nullptr, {});
    }
    // Random bytes drawn from the sheet's own alphabet.
    const std::string alphabet = "ab#.:>*[]=\"'(){};,!/ \n-0123456789pxem%@";
    // The seed is fixed and the generator's sequence is set by the C++ standard, so each run tries
    // the same texts and a failure can be repeated. Taking remainders avoids the library
    // distributions, whose results may differ between implementations.
    std::mt19937 random(12345);
    for (int round = 0; round < 300; ++round) {
        std::string text;
        // Lengths run from 0 to 79, so empty text can occur too.
        int length = static_cast<int>(random() % 80);
        for (int i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
        DiagnosticRecorder diagnostics;
        StyleSheet sheet = StyleSheet::Parse(text, "random.rcss");
        // The same text also goes in as a bare declaration list, which enters the parser without a
        // selector or braces around it.
        ParseInlineStyle(text, "random.rml", 1);
        TestNode node("a");
        ComputeStyle(node, sheet, nullptr, nullptr, {});
    }
}
