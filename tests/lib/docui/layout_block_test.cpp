// Block layout: widths that fill or are set, margins (auto centring, adjacent
// margins collapsing), padding, borders and box-sizing, every length unit,
// min/max limits, percentage heights, display: none, and style sheets with
// faults that are reported and survived.
#include "look_test_support.h"

namespace docui::test {
namespace {

using Box = std::vector<float>;

// Lays out small documents in a 1024 x 768 context and compares the boxes with numbers worked out
// by hand. Show takes a style sheet and markup, and BoxOf then gives x, y, width and height of a
// border box by id. After a later change to a class, to content or to the context size, Update
// runs before the boxes are read again. Two tests look beyond geometry: one counts the boxes laid
// out, the other reads the log.
class BlockLayoutTest : public LookTest {};

TEST_F(BlockLayoutTest, BlocksStackWithCollapsedMarginsPaddingBordersAndCentring) {
    Show(R"(
        body { margin: 0; }
        #a { margin: 10px 20px; padding: 5px; border: 2px solid red; height: 30px; }
        #b { margin-top: 25px; width: 100px; margin-left: auto; margin-right: auto; height: 10px; }
        #c { width: 50%; box-sizing: border-box; padding: 0 10px; height: 10px; }
        #d { margin-left: auto; width: 200px; height: 5px; margin-bottom: -3px; }
    )",
         R"(><div id="a"/><div id="b"/><div id="c"/><div id="d"/>)");
    // 1024 less 2 x 20 of margin is 984 wide; 30 + 2 x 5 + 2 x 2 is 44 high.
    EXPECT_EQ(BoxOf("a"), (Box{20, 10, 984, 44}));
    // a ends at 54 and the larger margin, 25, leads to 79. The auto margins halve the remaining
    // 924 into 462.
    EXPECT_EQ(BoxOf("b"), (Box{462, 79, 100, 10}));  // 25 collapses with a's 10
    EXPECT_EQ(BoxOf("c"), (Box{0, 89, 512, 10}));
    EXPECT_EQ(BoxOf("d"), (Box{824, 99, 200, 5}));
    // d ends at 104, and 104 - 3 = 101.
    EXPECT_EQ(context->GetDocument(0)->GetBox().size.y, 101.0f);  // the last margin (-3) counts inside
    Element* a = ById("a");
    EXPECT_EQ(a->GetClientHeight(), 40.0f);  // padding box
    EXPECT_EQ(a->GetClientWidth(), 980.0f);
}

TEST_F(BlockLayoutTest, EveryLengthUnitResolves) {
    // Scales dp alone: 30dp gives 60, while 150px stays 150.
    context->SetDensityIndependentPixelRatio(2.0f);
    struct Case {
        const char* style;
        float width;
        float height;
    };
    // Limits apply after percentages: 90% of 400 is 360, cut to 300, and 90% of 200 is 180, cut to
    // 25%, which is 50. Percentage padding comes from the parent's width, 40 a side; border-box
    // keeps it inside the 100, the default adds it to make 180. An em uses the element's own font
    // size, so 3em at 12px is 36.
    const Case cases[] = {
        {"width: 150px; height: 10px", 150, 10},
        {"width: 25%; height: 50%", 100, 100},  // of the 400 x 200 parent
        {"font-size: 12px; width: 3em; height: 0.5em", 36, 6},
        {"width: 2rem; height: 1rem", 40, 20},  // the root's font is 20px
        {"width: 10vw; height: 10vh", 102.4f, 76.8f},
        {"width: 30dp; height: 4dp", 60, 8},
        {"width: 90%; max-width: 300px; height: 1px; min-height: 7px", 300, 7},
        {"width: 10px; min-width: 50px; height: 90%; max-height: 25%", 50, 50},
        {"width: 100px; padding: 0 10%; box-sizing: border-box; height: 2em", 100, 40},
        {"width: 100px; padding: 0 10%; height: 3px", 180, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        ElementDocument* document =
            Show("body { margin: 0; font-size: 20px; } #p { width: 400px; height: 200px; }",
                 std::string(R"(><div id="p"><div id="t" style=")") + c.style + R"("/></div>)");
        ASSERT_NE(document, nullptr);
        Box box = BoxOf("t");
        ASSERT_EQ(box.size(), 4u);
        EXPECT_NEAR(box[2], c.width, 0.01);
        EXPECT_NEAR(box[3], c.height, 0.01);
        context->UnloadDocument(document);
        context->Update();
    }
}

TEST_F(BlockLayoutTest, PercentageHeightsNeedADefiniteContainer) {
    Show(
        "body { margin: 0; height: 100%; } #auto > div { height: 50%; } #fixed { height: 80px; } #fixed > "
        "div { height: 50%; }",
        R"(><div id="fixed"><div id="half"/></div><div id="auto"><div id="ignored">x</div></div>)");
    EXPECT_EQ(BoxOf("half")[3], 40.0f);
    // The body's definite 768 does not help, because #auto itself has no height.
    EXPECT_EQ(BoxOf("ignored")[3], LineHeight());  // auto container: the content decides
    EXPECT_EQ(context->GetDocument(0)->GetBox().size.y, 768.0f);
}

TEST_F(BlockLayoutTest, HiddenBoxesLeaveTheFlowAndComeBack) {
    Show(".hidden { display: none; } body { margin: 0; } div { height: 20px; }",
         R"(><div id="x"><div id="inner"/></div><div id="y"/>)");
    EXPECT_EQ(BoxOf("y")[1], 20.0f);
    ById("x")->SetClass("hidden", true);
    context->Update();
    EXPECT_EQ(BoxOf("y")[1], 0.0f);
    EXPECT_FALSE(ById("x")->GetBox().displayed);
    // inner does not carry the class; it is out because its parent is.
    EXPECT_FALSE(ById("inner")->GetBox().displayed);
    ById("x")->SetClass("hidden", false);
    context->Update();
    EXPECT_EQ(BoxOf("y")[1], 20.0f);
    EXPECT_TRUE(ById("inner")->GetBox().displayed);
}

TEST_F(BlockLayoutTest, ResizingTheContextLaysOutAgainAndResolvesViewportUnits) {
    Show("body { margin: 0; } #w { width: 50vw; height: 10px; } #f { height: 10px; }",
         R"(><div id="w"/><div id="f"/>)");
    EXPECT_EQ(BoxOf("w")[2], 512.0f);
    EXPECT_EQ(BoxOf("f")[2], 1024.0f);
    // No style changes here, yet both boxes must be laid out again: w through its viewport unit, f
    // because it fills the body.
    context->SetDimensions({800, 600});
    context->Update();
    EXPECT_EQ(BoxOf("w")[2], 400.0f);
    EXPECT_EQ(BoxOf("f")[2], 800.0f);
}

TEST_F(BlockLayoutTest, AChangeLaysOutOnlyTheBoxesOnItsWay) {
    std::string panels;
    for (int i = 0; i < 40; ++i)
        panels += "<div class=\"panel\" id=\"p" + std::to_string(i) + "\"><div>Label " + std::to_string(i) +
                  "</div><div id=\"v" + std::to_string(i) + "\">0</div></div>";
    Show("body { margin: 0; } .panel { padding: 2px; border: 1px solid gray; }", ">" + panels);
    const float line = LineHeight();
    // Two lines of text, plus 2 x 2 of padding and 2 x 1 of border.
    const float panel_height = 2 * line + 6;
    EXPECT_FLOAT_EQ(BoxOf("p8")[1], 8 * panel_height);

    // Same height: the body, the panel and the value run again, nothing else.
    int before = look.GetStatistics().boxes_laid_out;
    ById("v7")->SetInnerRML("12345");
    context->Update();
    // The counter keeps running from the first layout, so differences are compared. Laying out all
    // 40 panels again would go far beyond 3.
    EXPECT_LE(look.GetStatistics().boxes_laid_out - before, 3);
    EXPECT_FLOAT_EQ(BoxOf("p8")[1], 8 * panel_height);

    // Taller: the panels below move without being laid out again.
    before = look.GetStatistics().boxes_laid_out;
    ById("v7")->SetInnerRML("two<br/>lines");
    context->Update();
    EXPECT_LE(look.GetStatistics().boxes_laid_out - before, 3);
    EXPECT_FLOAT_EQ(BoxOf("v7")[3], 2 * line);
    EXPECT_FLOAT_EQ(BoxOf("p8")[1], 8 * panel_height + line);
    // 39 panels above, the line that v7 gained, 3 for the top border and padding, then the label's
    // own line.
    EXPECT_FLOAT_EQ(BoxOf("v39")[1], 39 * panel_height + line + 3 + line);  // below its label

    // Nothing changed: no layout at all.
    before = look.GetStatistics().boxes_laid_out;
    const int documents = look.GetStatistics().document_layouts;
    context->Update();
    EXPECT_EQ(look.GetStatistics().boxes_laid_out, before);
    EXPECT_EQ(look.GetStatistics().document_layouts, documents);
}

TEST_F(BlockLayoutTest, FaultySheetsAreReportedWithTheirPlaceAndTheRestStillApplies) {
    ElementDocument* document = context->LoadDocumentFromMemory(R"(<rml><head>
<link type="text/rcss" href="missing.rcss"/>
<style>
div { colour: red; width: 12parsecs; }
#a { height: 20px; background-color: notacolour; }
#a { width: 30px
</style>
</head><body><div id="a" style="height: 25px; margin: oops"/></body></rml>)",
                                                                "faulty.rml");
    ASSERT_NE(document, nullptr);
    document->Show();
    context->Update();
    EXPECT_TRUE(system.Logged(Log::LT_ERROR, "missing.rcss")) << system.Dump();
    EXPECT_TRUE(system.Logged(Log::LT_WARNING, "faulty.rml:4")) << system.Dump();
    EXPECT_TRUE(system.Logged(Log::LT_WARNING, "colour")) << system.Dump();
    EXPECT_TRUE(system.Logged(Log::LT_WARNING, "faulty.rml:5")) << system.Dump();
    EXPECT_TRUE(system.Logged(Log::LT_WARNING, "oops")) << system.Dump();
    EXPECT_TRUE(system.Logged(Log::LT_WARNING, "faulty.rml:6: unclosed '{'")) << system.Dump();
    // The good declarations still apply (the inline height wins).
    EXPECT_EQ(BoxOf("a")[3], 25.0f);
    // Has no expectation of its own; it takes the document through drawing after the bad
    // declarations were dropped.
    context->Render();
}

}  // namespace
}  // namespace docui::test
