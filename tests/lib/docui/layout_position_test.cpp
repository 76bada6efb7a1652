// Positioned boxes: relative shifts, absolute boxes in their containing
// block (insets, stretching, static position), fixed boxes on the viewport,
// z-index stacking for drawing and for the pointer, and the select's list
// shown as a box of its own.
#include "look_test_support.h"

#include "docui/ElementFormControl.h"

namespace docui::test {
namespace {

using Box = std::vector<float>;

// Lays out small documents and compares border boxes, read with BoxOf as x, y, width, height, with
// numbers worked out from the style sheet. Show updates but does not render, so a test of drawing
// order renders first and then asks DrawIndex, which finds an element among the recorded draws by
// its position alone. The select tests add Click, which sends a move, a press and a release
// through the context and then updates, so that boxes read afterwards include a list just opened
// or closed.
class PositionLayoutTest : public LookTest {
protected:
    // The first draw whose translation is the element's position.
    int DrawIndex(const std::string& id) {
        // Position is the only key, so elements compared this way need positions that no other
        // drawn box shares.
        Vector2f at = ById(id)->GetBox().position;
        for (size_t i = 0; i < masks.draws.size(); ++i)
            if (masks.draws[i].translation == at) return static_cast<int>(i);
        // -1 is lower than any real index and would pass a "drawn before" check, so callers must
        // rule it out first.
        return -1;
    }
};

TEST_F(PositionLayoutTest, RelativeBoxesMoveWithoutMovingTheirNeighbours) {
    Show("body { margin: 0; } div { height: 20px; } #r { position: relative; left: 5px; top: 10px; }",
         R"(><div id="r"><div id="inner" style="width: 10px"/></div><div id="n"/>)");
    // The box keeps its full width of 1024 although it is shifted by 5. Its child moves with it,
    // while #n stays at y 20, right below the place #r had before the shift.
    EXPECT_EQ(BoxOf("r"), (Box{5, 10, 1024, 20}));
    EXPECT_EQ(BoxOf("inner"), (Box{5, 10, 10, 20}));
    EXPECT_EQ(BoxOf("n"), (Box{0, 20, 1024, 20}));
}

TEST_F(PositionLayoutTest, AbsoluteBoxesUseTheirContainingBlock) {
    Show(R"(body { margin: 0; }
            #cb { position: relative; margin: 50px; width: 400px; height: 300px; border: 5px solid black; }
            #tl { position: absolute; left: 10px; top: 20px; width: 30px; height: 40px; }
            #br { position: absolute; right: 10%; bottom: 0; width: 50px; height: 10px; }
            #stretch { position: absolute; left: 10px; right: 20px; top: 0; bottom: 50%; }
            #shrink { position: absolute; left: 0; top: 100px; padding: 2px; }
            #static { position: absolute; }
            #viewport { position: absolute; right: 0; bottom: 0; width: 10px; height: 10px; })",
         R"(><div id="cb"><div style="height: 15px"/><div id="tl"/><div id="br"/><div id="stretch"/>
             <div id="shrink">label</div><div id="static">s</div></div><div id="viewport"/>)");
    // The containing block's padding box starts at 55, 55.
    EXPECT_EQ(BoxOf("tl"), (Box{65, 75, 30, 40}));
    // The percentage is taken of the containing block's width: 10% of 400 is 40, so x is 365 and y
    // is 345.
    EXPECT_EQ(BoxOf("br"), (Box{55 + 400 - 40 - 50, 55 + 300 - 10, 50, 10}));
    // With both insets given and no size, the box fills what is left: 400 - 10 - 20 = 370 wide,
    // and 300 - 150 = 150 high.
    EXPECT_EQ(BoxOf("stretch"), (Box{65, 55, 370, 150}));
    // Only `left` is given, so the width shrinks to the text plus 2 pixels of padding on either
    // side.
    EXPECT_FLOAT_EQ(BoxOf("shrink")[2], TextWidth("label") + 4);
    EXPECT_EQ(BoxOf("static")[0], 55.0f);  // where it would have been in the flow
    // 55 plus the 15 pixels of the one child in the flow; the absolute boxes before it take up no
    // room.
    EXPECT_EQ(BoxOf("static")[1], 70.0f);
    // It stands outside #cb, so its insets count from the 1024 by 768 viewport.
    EXPECT_EQ(BoxOf("viewport"), (Box{1014, 758, 10, 10}));
}

TEST_F(PositionLayoutTest, FixedBoxesStayOnTheViewportWhenTheirParentScrolls) {
    Show(R"(body { margin: 0; }
            #scroller { overflow: auto; height: 100px; margin-top: 30px; }
            #fixed { position: fixed; left: 7px; top: 8px; width: 10px; height: 10px; }
            #tall { height: 500px; })",
         R"(><div id="scroller"><div id="tall"/><div id="fixed"/></div>)");
    EXPECT_EQ(BoxOf("fixed"), (Box{7, 8, 10, 10}));
    // 500 pixels of content in a height of 100 leave 400 to scroll, so 120 is not clamped.
    ById("scroller")->SetScrollTop(120);
    context->Update();
    EXPECT_EQ(BoxOf("tall")[1], 30.0f - 120.0f);
    EXPECT_EQ(BoxOf("fixed"), (Box{7, 8, 10, 10}));
}

TEST_F(PositionLayoutTest, ZIndexOrdersDrawingAndThePointer) {
    Show(R"(body { margin: 0; }
            div { position: absolute; top: 10px; width: 100px; height: 100px; background-color: red; }
            #high { z-index: 5; left: 0; }
            #low { z-index: 2; left: 50px; }
            #auto { left: 100px; }
            #under { z-index: -1; left: 150px; }
            #flow { position: static; width: 50px; height: 50px; background-color: blue; })",
         R"(><div id="high"/><div id="low"/><div id="auto"/><div id="under"/><div id="flow"/>)");
    // The draws that DrawIndex searches are recorded only while rendering.
    context->Render();
    const int under = DrawIndex("under"), flow = DrawIndex("flow"), automatic = DrawIndex("auto"),
              low = DrawIndex("low"), high = DrawIndex("high");
    // One check is enough: the strict comparisons below start from `under`, so a missing draw (-1)
    // further along would fail them.
    ASSERT_GE(under, 0);
    EXPECT_LT(under, flow);
    EXPECT_LT(flow, automatic);
    EXPECT_LT(automatic, low);
    EXPECT_LT(low, high);

    // The boxes are 100 wide and start at 0, 50, 100 and 150, so each of the first three points
    // lies in two of them and the higher one must win: 75 is in both #high and #low. Only #under
    // reaches 225. The markup puts #high first, so source order alone would give other answers.
    const std::pair<int, const char*> hits[] = {{75, "high"}, {125, "low"}, {175, "auto"}, {225, "under"}};
    for (auto [x, id] : hits) {
        context->ProcessMouseMove(x, 50, 0);
        EXPECT_EQ(context->GetHoverElement(), ById(id)) << x;
    }
}

class SelectLayoutTest : public PositionLayoutTest {
protected:
    ElementFormControlSelect* Select() { return dynamic_cast<ElementFormControlSelect*>(ById("sel")); }
    void Click(float x, float y) {
        // The move comes first because the buttons carry no position of their own.
        context->ProcessMouseMove(static_cast<int>(x), static_cast<int>(y), 0);
        context->ProcessMouseButtonDown(0, 0);
        context->ProcessMouseButtonUp(0, 0);
        context->Update();
    }
};

TEST_F(SelectLayoutTest, TheOpenListIsABoxBelowTheSelectAboveEverythingElse) {
    Show(R"(body { margin: 0; } #top { height: 40px; }
            select { padding: 2px 4px; border: 1px solid gray; }
            option { padding: 1px 4px; }
            #cover { position: relative; z-index: 10; height: 200px; background-color: green; })",
         R"(><div id="top"><select id="sel" onchange="picked"><option value="9">9 x 9</option>
            <option value="13">13 x 13</option><option value="19">19 x 19</option></select></div>
            <div id="cover"/>)");
    ElementFormControlSelect* select = Select();
    ASSERT_NE(select, nullptr);
    const float line = LineHeight();
    const float arrow = 12.0f;  // three quarters of the font size
    Box box = BoxOf("sel");
    EXPECT_EQ(box[0], 0.0f);
    // The widest label sets the width, rounded up. The 10 is 4 pixels of padding and 1 of border
    // on both sides; in the height, 2 and 1 on both sides make 6.
    EXPECT_FLOAT_EQ(box[2], std::ceil(TextWidth("13 x 13")) + arrow + 10);
    EXPECT_FLOAT_EQ(box[3], line + 6);
    EXPECT_FALSE(select->GetOption(0)->GetBox().displayed);

    Click(5, 5);  // opens the list
    ASSERT_TRUE(select->IsSelectBoxVisible());
    for (int i = 0; i < 3; ++i) {
        const ElementBox& option = select->GetOption(i)->GetBox();
        EXPECT_TRUE(option.displayed);
        EXPECT_EQ(option.position.x, 1.0f);  // inside the list's border
        // Rows start under the select's bottom edge and the list's 1 pixel border. Each is a line
        // plus 1 pixel of padding above and below.
        EXPECT_FLOAT_EQ(option.position.y, box[3] + 1 + static_cast<float>(i) * (line + 2));
        EXPECT_FLOAT_EQ(option.size.x, box[2] - 2);
    }
    // The third option lies over #cover (z-index 10) and still takes the
    // pointer; choosing it fires "change".
    const ElementBox& third = select->GetOption(2)->GetBox();
    // #cover starts at y 40, so this makes sure that the click below really lands where the two
    // overlap.
    ASSERT_GT(third.position.y, 40.0f);
    // Emptied so that the entry found below comes from this click and not from opening the list.
    instancer.log.clear();
    Click(third.position.x + 5, third.position.y + 3);
    EXPECT_FALSE(select->IsSelectBoxVisible());
    EXPECT_EQ(select->GetSelection(), 2);
    EXPECT_NE(std::find(instancer.log.begin(), instancer.log.end(), "picked@sel:change:t"),
              instancer.log.end());
    EXPECT_FALSE(select->GetOption(2)->GetBox().displayed);
}

TEST_F(SelectLayoutTest, AListThatDoesNotFitBelowOpensUpwards) {
    // The spacer ends at 250 of 300, which leaves 50 pixels for the select and three rows
    // together.
    context->SetDimensions({400, 300});
    Show("body { margin: 0; } #spacer { height: 250px; }",
         R"(><div id="spacer"/><select id="sel"><option value="a">a</option><option value="b">b</option>
            <option value="c">c</option></select>)");
    Select()->ShowSelectBox();
    context->Update();
    const float top = BoxOf("sel")[1];
    const ElementBox& last = Select()->GetOption(2)->GetBox();
    // The two bounds belong together: the last row ends at or above the select, and the first does
    // not leave the viewport at the top.
    EXPECT_LE(last.position.y + last.size.y, top);
    EXPECT_GE(Select()->GetOption(0)->GetBox().position.y, 0.0f);
}

}  // namespace
}  // namespace docui::test
