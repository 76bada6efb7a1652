// The debugger's inspector: attached hidden, shown and hidden on request; it
// outlines the hovered element and shows its tag, id, classes, box, computed
// style and the last log messages; it is drawn above every document, modal
// ones included, and never takes the pointer itself.
#include "look_test_support.h"

#include "docui/Debugger.h"

namespace docui::test {
namespace {

class DebuggerTest : public LookTest {
protected:
    void SetUp() override {
        LookTest::SetUp();
        main = Show("body { margin: 0; } #target { margin: 20px; width: 120px; height: 30px; }",
                    R"(><div id="target" class="stone black">x</div>)");
        ASSERT_TRUE(Debugger::Initialise(context));
        inspector = context->GetDocument("docui-debugger");
        ASSERT_NE(inspector, nullptr);
    }
    std::string Text(const std::string& id) {
        Element* e = inspector->GetElementById(id);
        return e ? e->GetTextContent() : std::string();
    }

    ElementDocument* main = nullptr;
    ElementDocument* inspector = nullptr;
};

TEST_F(DebuggerTest, StartsHiddenAndShowsOnRequest) {
    EXPECT_FALSE(Debugger::IsVisible());
    EXPECT_FALSE(inspector->IsVisible());
    Debugger::SetVisible(true);
    EXPECT_TRUE(Debugger::IsVisible());
    EXPECT_TRUE(inspector->IsVisible());
    Debugger::SetVisible(false);
    EXPECT_FALSE(Debugger::IsVisible());
    EXPECT_FALSE(inspector->IsVisible());
    // The focus stays where it was.
    EXPECT_NE(context->GetFocusElement() ? context->GetFocusElement()->GetOwnerDocument() : nullptr,
              inspector);
}

TEST_F(DebuggerTest, OutlinesAndDescribesTheHoveredElement) {
    Debugger::SetVisible(true);
    Log::Message(Log::LT_WARNING, "a warning for the inspector");
    context->ProcessMouseMove(50, 30, 0);
    context->Update();  // the inspector reads the hover
    context->Update();  // and is laid out
    EXPECT_EQ(context->GetHoverElement(), ById("target"));
    const std::string element = Text("docui-debug-element");
    EXPECT_NE(element.find("<div id=\"target\" class=\"stone black\""), std::string::npos) << element;
    EXPECT_NE(element.find(":hover"), std::string::npos) << element;
    EXPECT_NE(Text("docui-debug-box").find("size 120 x 30"), std::string::npos) << Text("docui-debug-box");
    const std::string style = Text("docui-debug-style");
    EXPECT_NE(style.find("width: 120px"), std::string::npos) << style;
    EXPECT_NE(style.find("margin: 20 20 20 20"), std::string::npos) << style;
    EXPECT_NE(Text("docui-debug-log").find("a warning for the inspector"), std::string::npos);
    EXPECT_TRUE(system.Logged(Log::LT_WARNING, "a warning for the inspector"));
    // The outline covers the element's box.
    const ElementBox& outline = inspector->GetElementById("docui-debug-outline")->GetBox();
    EXPECT_EQ(outline.position, Vector2f(20, 20));
    EXPECT_EQ(outline.size, Vector2f(120, 30));
    EXPECT_TRUE(outline.displayed);

    // Over nothing: the outline goes.
    context->ProcessMouseMove(900, 700, 0);
    context->Update();
    context->Update();
    EXPECT_FALSE(inspector->GetElementById("docui-debug-outline")->GetBox().displayed);
}

TEST_F(DebuggerTest, NeverTakesThePointerAndDrawsAboveModalDocuments) {
    Debugger::SetVisible(true);
    ElementDocument* dialog = Load(
        R"( id="dialog"><div id="modal-box" style="width: 50px; height: 50px; background-color: blue"/>)",
        "<style>body { margin: 0; position: absolute; left: 700px; top: 0; }</style>");
    ASSERT_NE(dialog, nullptr);
    dialog->Show(ModalFlag::Modal, FocusFlag::Auto);
    context->Update();
    // The panel sits at the top right, over the dialog: the pointer still
    // finds the dialog's box.
    const ElementBox& panel = inspector->GetElementById("docui-debug-panel")->GetBox();
    ASSERT_TRUE(panel.displayed);
    ASSERT_LT(panel.position.x, 720.0f);
    context->ProcessMouseMove(720, 20, 0);
    EXPECT_EQ(context->GetHoverElement(), ById("modal-box"));
    context->Update();
    context->Update();
    masks.draws.clear();
    context->Render();
    // The inspector's panel is drawn after the modal dialog's box.
    int dialog_draw = -1, panel_draw = -1;
    for (size_t i = 0; i < masks.draws.size(); ++i) {
        if (masks.draws[i].translation == ById("modal-box")->GetBox().position)
            dialog_draw = static_cast<int>(i);
        if (masks.draws[i].translation == panel.position) panel_draw = static_cast<int>(i);
    }
    ASSERT_GE(dialog_draw, 0);
    EXPECT_GT(panel_draw, dialog_draw);
}

}  // namespace
}  // namespace docui::test
