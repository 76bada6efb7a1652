// Overflow: client and scroll sizes, scrolling by code, by the wheel and by
// dragging the scroll bar; what is scrolled away is clipped for drawing and
// for the pointer; rounded boxes clip through the clip mask; nested clips
// intersect.
#include "look_test_support.h"

namespace docui::test {
namespace {

class ScrollLayoutTest : public LookTest {
protected:
    void SetUp() override {
        LookTest::SetUp();
        std::string rows;
        for (int i = 0; i < 10; ++i) rows += "<div class=\"row\" id=\"r" + std::to_string(i) + "\"/>";
        Show(R"(body { margin: 0; }
                #box { margin: 10px; width: 200px; height: 100px; padding: 5px; border: 2px solid black;
                       overflow: auto; }
                .row { height: 40px; background-color: blue; })",
             R"(><div id="box">)" + rows + "</div>");
        box = ById("box");
    }
    float RowY(int i) { return BoxOf("r" + std::to_string(i))[1]; }

    Element* box = nullptr;
};

TEST_F(ScrollLayoutTest, ScrollSizesAndScrollingByCodeAndWheel) {
    EXPECT_EQ(box->GetClientHeight(), 110.0f);  // the padding box
    EXPECT_EQ(box->GetScrollHeight(), 410.0f);  // rows and padding
    EXPECT_EQ(box->GetClientWidth(), 210.0f);
    EXPECT_EQ(RowY(0), 17.0f);
    EXPECT_EQ(RowY(3), 137.0f);

    context->ProcessMouseMove(50, 50, 0);
    context->ProcessMouseWheel(Vector2f(0, 1), 0);  // one step down
    context->Update();
    EXPECT_EQ(box->GetScrollTop(), 48.0f);
    EXPECT_EQ(RowY(0), 17.0f - 48.0f);

    box->SetScrollTop(1000);
    context->Update();
    EXPECT_EQ(box->GetScrollTop(), 300.0f);
    EXPECT_EQ(RowY(9) + 40 + 5, 12.0f + 110.0f);  // the last row and the padding end the view
}

TEST_F(ScrollLayoutTest, NewContentCanBeScrolledToAtOnce) {
    // As the message panel does: add a line, then scroll to the new end
    // before the next update.
    ElementPtr row = context->GetDocument(0)->CreateElement("div");
    row->SetClass("row", true);
    row->SetId("added");
    box->AppendChild(std::move(row));
    box->SetScrollTop(box->GetScrollHeight() - box->GetClientHeight());
    EXPECT_EQ(box->GetScrollTop(), 340.0f);
    context->Update();
    EXPECT_EQ(box->GetScrollTop(), 340.0f);
    EXPECT_EQ(BoxOf("added")[1] + 40 + 5, 12.0f + 110.0f);
}

// A list that makes its rows again whenever it scrolls, as a long list
// that keeps only the rows near its view does: the row under the pointer is
// gone after each step, yet the next wheel steps before the next update
// still reach the list.
TEST_F(ScrollLayoutTest, WheelStepsGoOnWhenScrollingRemovesTheRowUnderThePointer) {
    struct Remake : EventListener {
        void ProcessEvent(Event& event) override {
            Element* list = event.GetCurrentElement();
            list->SetInnerRML(list->GetInnerRML() + " ");
            (void)list->GetScrollHeight();  // laid out at once, as such a list measures its rows
            ++remade;
        }
        int remade = 0;
    } remake;
    box->AddEventListener("scroll", &remake);
    context->ProcessMouseMove(50, 50, 0);
    ASSERT_NE(context->GetHoverElement(), nullptr);
    EXPECT_TRUE(context->GetHoverElement()->IsClassSet("row"));
    for (int step = 0; step < 3; ++step) context->ProcessMouseWheel(Vector2f(0, 1), 0);
    EXPECT_EQ(remake.remade, 3);
    EXPECT_EQ(box->GetScrollTop(), 3 * 48.0f);
    context->Update();
    EXPECT_TRUE(context->GetHoverElement()->IsClassSet("row"));
    box->RemoveEventListener("scroll", &remake);
}

// "resize": after the update that changed an element's client size, once,
// and never for an element that is gone by then.
TEST_F(ScrollLayoutTest, AResizedElementHearsOfItAfterTheUpdate) {
    struct Sizes : EventListener {
        void ProcessEvent(Event& event) override {
            heights.push_back(event.GetCurrentElement()->GetClientHeight());
        }
        std::vector<float> heights;
    } sizes;
    box->AddEventListener("resize", &sizes);
    context->Update();
    box->SetScrollTop(40);
    context->Update();
    EXPECT_TRUE(sizes.heights.empty());  // neither an update nor a scroll resizes

    box->SetAttribute("style", "height: 150px;");
    EXPECT_EQ(box->GetClientHeight(), 160.0f);  // laid out at once: heard at the update
    EXPECT_TRUE(sizes.heights.empty());
    box->SetAttribute("style", "height: 200px;");
    context->Update();
    EXPECT_EQ(sizes.heights, (std::vector<float>{210.0f}));
    context->SetDimensions({800, 600});
    context->Update();
    EXPECT_EQ(sizes.heights.size(), 1u);  // its size did not change

    // Removed after the layout that resized it, before the update that
    // would tell it.
    box->SetAttribute("style", "height: 50px;");
    EXPECT_EQ(box->GetClientHeight(), 60.0f);
    ElementPtr removed = box->GetParentNode()->RemoveChild(box);
    context->Update();
    EXPECT_EQ(sizes.heights.size(), 1u);
    // Put back, resized, and destroyed before the update.
    Element* back = context->GetDocument(0)->AppendChild(std::move(removed));
    back->SetAttribute("style", "height: 70px;");
    EXPECT_EQ(back->GetClientHeight(), 80.0f);
    back->GetParentNode()->RemoveChild(back).reset();
    context->Update();
    EXPECT_EQ(sizes.heights.size(), 1u);
}

TEST_F(ScrollLayoutTest, ScrolledAwayContentIsClippedForDrawingAndThePointer) {
    box->SetScrollTop(300);
    context->Update();
    masks.Forget();
    context->Render();
    const Rectanglei padding_box = Rectanglei::FromCorners({12, 12}, {222, 122});
    int row_draws = 0;
    for (size_t i = 0; i < masks.draws.size(); ++i) {
        const Vector2f at = masks.draws[i].translation;
        if (at.x != 17.0f) continue;  // the rows
        ++row_draws;
        EXPECT_EQ(masks.draw_scissors[i], padding_box) << "draw at y " << at.y;
    }
    EXPECT_EQ(row_draws, 10);
    EXPECT_FALSE(masks.scissor_enabled);  // switched off after the document

    // Row 7 lies under y 5, above the box: clipped, so the pointer finds
    // the body instead.
    EXPECT_LT(RowY(7), 5.0f);
    context->ProcessMouseMove(50, 5, 0);
    EXPECT_EQ(context->GetHoverElement(), context->GetDocument(0));
    context->ProcessMouseMove(50, 100, 0);
    EXPECT_EQ(context->GetHoverElement()->GetClassNames(), "row");
}

TEST_F(ScrollLayoutTest, TheScrollBarCanBeDraggedAndPaged) {
    const float track = 110.0f;
    const float thumb = std::max(16.0f, track * 110.0f / 410.0f);
    const float range = 300.0f;
    // Grab the thumb at the top of the bar and pull it down 40 pixels.
    context->ProcessMouseMove(219, 20, 0);
    EXPECT_TRUE(context->ProcessMouseButtonDown(0, 0) == false);
    context->ProcessMouseMove(219, 60, 0);
    context->ProcessMouseButtonUp(0, 0);
    EXPECT_NEAR(box->GetScrollTop(), 40.0f / (track - thumb) * range, 0.01);
    context->Update();
    // Moving after the release does nothing.
    const float after_drag = box->GetScrollTop();
    context->ProcessMouseMove(219, 90, 0);
    EXPECT_EQ(box->GetScrollTop(), after_drag);
    // A press on the track below the thumb pages down by the client height.
    context->ProcessMouseMove(219, 120, 0);
    context->ProcessMouseButtonDown(0, 0);
    context->ProcessMouseButtonUp(0, 0);
    EXPECT_NEAR(box->GetScrollTop(), std::min(range, after_drag + 110.0f), 0.01);
}

TEST_F(LookTest, RoundedOverflowClipsThroughTheClipMaskAndNestedClipsIntersect) {
    Show(R"(body { margin: 0; }
            #round { width: 100px; height: 50px; overflow: hidden; border-radius: 10px; }
            #outer { width: 300px; height: 200px; overflow: hidden; }
            #inner { margin-left: 250px; width: 100px; height: 100px; overflow: hidden; }
            .fill { width: 500px; height: 500px; background-color: red; })",
         R"(><div id="round"><div class="fill" id="in-round"/></div>
            <div id="outer"><div id="inner"><div class="fill" id="in-inner"/></div></div>)");
    masks.Forget();
    context->Render();
    ASSERT_EQ(masks.masks.size(), 1u);
    EXPECT_EQ(masks.masks[0].operation, ClipMaskOperation::Set);
    EXPECT_EQ(masks.masks[0].translation, Vector2f(0, 0));
    EXPECT_TRUE(masks.geometries.count(masks.masks[0].geometry));
    EXPECT_FALSE(masks.clip_mask_enabled);  // switched off after the document
    EXPECT_GE(masks.clip_mask_switches, 2);
    // The box inside #inner: #inner (250..350) cut by #outer (0..300).
    const Vector2f inner_fill = ById("in-inner")->GetBox().position;
    bool found = false;
    for (size_t i = 0; i < masks.draws.size(); ++i) {
        if (masks.draws[i].translation != inner_fill) continue;
        found = true;
        EXPECT_EQ(masks.draw_scissors[i], Rectanglei::FromCorners({250, 50}, {300, 150}));
    }
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace docui::test
