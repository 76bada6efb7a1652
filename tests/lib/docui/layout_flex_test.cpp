// Flex layout: growing and shrinking with limits, justify-content and
// align-items, columns, wrapping with gaps, reversed directions, and text
// as a flex item.
#include "look_test_support.h"

namespace docui::test {
namespace {

using Box = std::vector<float>;

// Places items in a flex container and compares their positions and sizes with numbers worked out
// by hand. ShowThree puts its first argument inside the rule for f and appends the second as whole
// rules, in which "div div" reaches a, b and c but not f. Main flattens the three boxes into
// position and size pairs along one axis. Tests that show several documents unload each before the
// next, since the ids repeat.
class FlexLayoutTest : public LookTest {
protected:
    // x (rows) or y (columns) and the size on that axis of #a, #b, #c.
    std::vector<float> Main(bool row = true) {
        std::vector<float> out;
        for (const char* id : {"a", "b", "c"}) {
            Box box = BoxOf(id);
            out.push_back(row ? box[0] : box[1]);
            out.push_back(row ? box[2] : box[3]);
        }
        return out;
    }
    ElementDocument* ShowThree(const std::string& container, const std::string& items) {
        return Show("body { margin: 0; } #f { display: flex; " + container + " } " + items,
                    R"(><div id="f"><div id="a"/><div id="b"/><div id="c"/></div>)");
    }
};

TEST_F(FlexLayoutTest, ItemsGrowAndShrinkByTheirFactorsWithinTheirLimits) {
    struct Case {
        const char* container;
        const char* items;
        std::vector<float> main;  // x and width of a, b, c
    };
    // Free room is shared by factor: 600 - 300 leaves 300, so a grows by 100 and b by 200. An item
    // that hits a limit is fixed and the others share again: a stops at 180 instead of 150, so b
    // falls to 120. Factors adding up to 0.75 hand out only that part of the room, 0.25 x 300 = 75
    // each. Gaps come off first: (600 - 20) / 3 = 193.333.
    const Case cases[] = {
        {"width: 600px;",
         "#a { flex: 1 1 100px; } #b { flex: 2 1 100px; } #c { width: 100px; }",
         {0, 200, 200, 300, 500, 100}},
        {"width: 300px;",
         "div div { width: 200px; } #c { width: 0; flex-shrink: 0; }",
         {0, 150, 150, 150, 300, 0}},
        {"width: 300px;",
         "div div { width: 200px; } #a { flex-shrink: 0; } #c { width: 0; }",
         {0, 200, 200, 100, 300, 0}},
        {"width: 300px;",
         "div div { flex: 0 1 200px; } #a { min-width: 180px; } #c { flex: none; width: 0; }",
         {0, 180, 180, 120, 300, 0}},
        {"width: 600px;", "div div { flex: 1; } #b { max-width: 50px; }", {0, 275, 275, 50, 325, 275}},
        {"width: 600px;", "div div { flex: 0.25 0 100px; }", {0, 175, 175, 175, 350, 175}},
        {"width: 600px; gap: 10px;",
         "div div { flex-grow: 1; }",
         {0, 193.333f, 203.333f, 193.333f, 406.667f, 193.333f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.container) + " " + c.items);
        ElementDocument* document = ShowThree(c.container, c.items);
        std::vector<float> main = Main();
        ASSERT_EQ(main.size(), c.main.size());
        for (size_t i = 0; i < main.size(); ++i) EXPECT_NEAR(main[i], c.main[i], 0.01) << "value " << i;
        context->UnloadDocument(document);
        context->Update();
    }
}

TEST_F(FlexLayoutTest, JustifyContentDistributesTheFreeRoom) {
    struct Case {
        const char* justify;
        std::vector<float> x;
    };
    // 300 is free. space-between makes two gaps of 150, space-around gives each item 100, half on
    // either side, and space-evenly makes four gaps of 75.
    const Case cases[] = {
        {"flex-start", {0, 100, 200}},    {"flex-end", {300, 400, 500}},    {"center", {150, 250, 350}},
        {"space-between", {0, 250, 500}}, {"space-around", {50, 250, 450}}, {"space-evenly", {75, 250, 425}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.justify);
        ElementDocument* document = ShowThree(
            std::string("width: 600px; justify-content: ") + c.justify + ";", "div div { width: 100px; }");
        EXPECT_EQ((std::vector<float>{BoxOf("a")[0], BoxOf("b")[0], BoxOf("c")[0]}), c.x);
        context->UnloadDocument(document);
        context->Update();
    }
    // Auto margins take the free room first.
    ShowThree("width: 600px; justify-content: center;",
              "div div { width: 100px; } #b { margin-left: auto; }");
    // b's margin takes all 300, so nothing is left to centre and b starts at 100 + 300.
    EXPECT_EQ((std::vector<float>{BoxOf("a")[0], BoxOf("b")[0], BoxOf("c")[0]}),
              (std::vector<float>{0, 400, 500}));
}

TEST_F(FlexLayoutTest, ItemsAlignOnTheCrossAxis) {
    ShowThree("width: 600px; height: 100px; align-items: center;",
              "div div { width: 100px; height: 20px; } #a { align-self: stretch; height: auto; } "
              "#c { align-self: flex-end; margin-bottom: 5px; }");
    // a can stretch because its height: auto overrides the 20px; an id outranks the type selectors
    // in "div div".
    EXPECT_EQ(BoxOf("a"), (Box{0, 0, 100, 100}));
    // Centred: (100 - 20) / 2 = 40. For c below, the bottom margin counts too: 100 - 20 - 5 = 75.
    EXPECT_EQ(BoxOf("b"), (Box{100, 40, 100, 20}));
    EXPECT_EQ(BoxOf("c"), (Box{200, 75, 100, 20}));
}

TEST_F(FlexLayoutTest, RowsWithoutAHeightTakeTheTallestItemAndStretchTheOthers) {
    ShowThree("width: 600px;",
              "#a { height: 30px; width: 10px; } #b { height: 70px; width: 10px; } #c { width: 10px; }");
    EXPECT_EQ(BoxOf("f")[3], 70.0f);
    EXPECT_EQ(BoxOf("a")[3], 30.0f);
    // c has no height and stretches to the row, while a keeps its set 30.
    EXPECT_EQ(BoxOf("c")[3], 70.0f);
}

TEST_F(FlexLayoutTest, ColumnsStackGrowAndStretchAcross) {
    ElementDocument* stacked =
        ShowThree("flex-direction: column; width: 200px; row-gap: 10px;",
                  "#a { height: 30px; } #b { height: 40px; width: 50px; } #c { height: 5px; }");
    EXPECT_EQ(BoxOf("a"), (Box{0, 0, 200, 30}));
    EXPECT_EQ(BoxOf("b"), (Box{0, 40, 50, 40}));
    // 30 + 10 + 40 + 10 = 90. The gap lies only between items, so f ends at 95.
    EXPECT_EQ(BoxOf("c"), (Box{0, 90, 200, 5}));
    EXPECT_EQ(BoxOf("f")[3], 95.0f);
    context->UnloadDocument(stacked);

    ElementDocument* tall = ShowThree("flex-direction: column; height: 300px;",
                                      "#a { height: 50px; } #b { flex-grow: 1; } #c { flex: 2 1 0; }");
    EXPECT_EQ(BoxOf("b")[1], 50.0f);
    // The 250 left under a split 1 to 2. The empty b starts from 0, as c does through its basis.
    EXPECT_NEAR(BoxOf("b")[3], 250.0f / 3, 0.01);
    EXPECT_NEAR(BoxOf("c")[3], 500.0f / 3, 0.01);
    context->UnloadDocument(tall);
}

TEST_F(FlexLayoutTest, WrappedLinesAndReversedDirections) {
    ElementDocument* wrapped =
        ShowThree("width: 250px; flex-wrap: wrap; gap: 10px 5px;", "div div { width: 100px; height: 20px; }");
    EXPECT_EQ(BoxOf("a"), (Box{0, 0, 100, 20}));
    EXPECT_EQ(BoxOf("b"), (Box{105, 0, 100, 20}));
    // Three items on one line would need 310 of the 250. The first gap value separates lines, so c
    // sits at 20 + 10.
    EXPECT_EQ(BoxOf("c"), (Box{0, 30, 100, 20}));
    EXPECT_EQ(BoxOf("f")[3], 50.0f);
    context->UnloadDocument(wrapped);

    ShowThree("width: 600px; flex-direction: row-reverse;", "div div { width: 100px; height: 20px; }");
    // Packing starts at the right edge: a ends at 600, and the free 300 stays on the left.
    EXPECT_EQ(Main(), (std::vector<float>{500, 100, 400, 100, 300, 100}));
}

TEST_F(FlexLayoutTest, TextIsAnItemOfItsOwnWidth) {
    Show("body { margin: 0; } #f { display: flex; width: 400px; justify-content: space-between; }",
         R"(><div id="f">Black<div id="x" style="width: 50px; height: 10px"/></div>)");
    Element* text = ById("f")->GetChild(0);
    EXPECT_FLOAT_EQ(text->GetBox().size.x, TextWidth("Black"));
    EXPECT_FLOAT_EQ(text->GetBox().position.x, 0.0f);
    // 400 - 50: space-between pushes the last item to the end, whatever the width of the text.
    EXPECT_EQ(BoxOf("x")[0], 350.0f);
    EXPECT_FLOAT_EQ(BoxOf("f")[3], LineHeight());
}

}  // namespace
}  // namespace docui::test
