// Form controls: the select (options from markup and from code, "change" at
// once on every selection change, the drop-down list) and the input element
// (check box toggling and its "change", text fields).
#include "docui_test_support.h"

namespace docui::test {
namespace {

class ControlsTest : public DocuiTest {
protected:
    void SetUp() override {
        DocuiTest::SetUp();
        document = Load(R"( id="game_window">
            <select id="selBoard" onchange="boardsize">
              <option value="9">9x9</option><option value="13" selected="">13x13</option><option value="19">19x19</option>
            </select>
            <select id="selectKomi"><option value="0.5">0.5</option><option value="6.5">6.5</option></select>
            <select id="selectBlack" onchange="engine"/>
            <input type="checkbox" id="cmdTsumego" onclick="nop"/>
            <input type="text" id="name" value="ab"/>)");
        ASSERT_NE(document, nullptr) << system.Dump();
        document->Show();
        document->AddEventListener("change", &changes);
    }

    ElementFormControlSelect* Select(const char* id) {
        return dynamic_cast<ElementFormControlSelect*>(document->GetElementById(id));
    }
    // Values of the "change" events the document has seen, in order.
    std::vector<std::string> ChangeValues() const { return values; }

    ElementDocument* document = nullptr;
    std::vector<std::string> values;
    RecordingListener changes{nullptr};

public:
    ControlsTest() {
        changes.on_event = [this](Event& e) {
            values.push_back(e.GetTargetElement()->GetId() + "=" + e.GetParameter<String>("value", "?"));
        };
    }
};

TEST_F(ControlsTest, OptionsFromMarkupAreSelectedSilently) {
    EXPECT_EQ(Select("selBoard")->GetNumOptions(), 3);
    EXPECT_EQ(Select("selBoard")->GetSelection(), 1);
    EXPECT_EQ(Select("selBoard")->GetValue(), "13");
    EXPECT_TRUE(Select("selBoard")->GetOption(1)->IsPseudoClassSet("checked"));
    EXPECT_EQ(Select("selectKomi")->GetSelection(), 0);
    EXPECT_EQ(Select("selectBlack")->GetSelection(), -1);
    EXPECT_TRUE(instancer.log.empty());
}

TEST_F(ControlsTest, SelectionFromCodeSendsChangeAtOnce) {
    ElementFormControlSelect* select = Select("selectBlack");
    EXPECT_EQ(select->Add("Human", "0"), 0);
    EXPECT_EQ(select->Add("GNU Go", "1"), 1);
    EXPECT_EQ(select->Add("<b>First</b>", "2", 0), 0);
    EXPECT_EQ(select->Add("Heading", "x", -1, false), 3);
    EXPECT_EQ(select->GetNumOptions(), 4);
    EXPECT_EQ(select->GetSelection(), -1);  // adding never selects
    EXPECT_EQ(select->GetOption(0)->GetAttribute<String>("value", ""), "2");
    EXPECT_EQ(select->GetOption(0)->GetInnerRML(), "<b>First</b>");
    EXPECT_EQ(select->GetOption(4), nullptr);
    EXPECT_TRUE(ChangeValues().empty());

    select->SetSelection(2);
    // The handler ran before SetSelection returned.
    EXPECT_EQ(instancer.log, std::vector<std::string>{"engine@selectBlack:change:t"});
    EXPECT_EQ(ChangeValues(), std::vector<std::string>{"selectBlack=1"});
    select->SetSelection(2);  // no change, no event
    select->SetSelection(3);  // not selectable: refused
    EXPECT_EQ(select->GetSelection(), 2);
    EXPECT_EQ(ChangeValues().size(), 1u);

    select->SetValue("0");
    EXPECT_EQ(select->GetSelection(), 1);
    select->SetSelection(7);
    EXPECT_EQ(select->GetSelection(), -1);
    select->SetSelection(0);

    // Removing the selected option, or all of them, reports the empty value.
    select->Remove(1);
    EXPECT_EQ(select->GetSelection(), 0);
    select->Remove(0);
    EXPECT_EQ(select->GetSelection(), -1);
    select->SetSelection(0);
    select->RemoveAll();
    EXPECT_EQ(select->GetNumOptions(), 0);
    select->RemoveAll();
    EXPECT_EQ(ChangeValues(),
              (std::vector<std::string>{"selectBlack=1", "selectBlack=0", "selectBlack=", "selectBlack=2",
                                        "selectBlack=", "selectBlack=1", "selectBlack="}));
}

TEST_F(ControlsTest, ClickOpensTheListAndChoosingAnOptionSelectsIt) {
    ElementFormControlSelect* select = Select("selBoard");
    Place(select, 10, 10, 100, 20);
    context->ProcessMouseMove(20, 20, 0);
    context->ProcessMouseButtonDown(0, 0);
    context->ProcessMouseButtonUp(0, 0);
    EXPECT_TRUE(select->IsSelectBoxVisible());

    // The opened list lays its options out below the select.
    Place(select->GetOption(2), 10, 70, 100, 20);
    context->ProcessMouseMove(20, 75, 0);
    EXPECT_EQ(context->GetHoverElement(), select->GetOption(2));
    context->ProcessMouseButtonDown(0, 0);
    context->ProcessMouseButtonUp(0, 0);
    EXPECT_FALSE(select->IsSelectBoxVisible());
    EXPECT_EQ(select->GetSelection(), 2);
    EXPECT_EQ(ChangeValues(), std::vector<std::string>{"selBoard=19"});

    // A press anywhere else closes an open list without choosing.
    context->ProcessMouseMove(20, 20, 0);
    context->ProcessMouseButtonDown(0, 0);
    context->ProcessMouseButtonUp(0, 0);
    ASSERT_TRUE(select->IsSelectBoxVisible());
    context->ProcessMouseMove(500, 500, 0);
    context->ProcessMouseButtonDown(0, 0);
    EXPECT_FALSE(select->IsSelectBoxVisible());
    EXPECT_EQ(ChangeValues().size(), 1u);

    // Keys move the selection while the list is open.
    select->ShowSelectBox();
    select->Focus();
    context->ProcessKeyDown(Input::KI_UP, 0);
    EXPECT_EQ(select->GetSelection(), 1);
    context->ProcessKeyDown(Input::KI_RETURN, 0);
    EXPECT_FALSE(select->IsSelectBoxVisible());

    // A disabled select does not open.
    select->SetDisabled(true);
    EXPECT_TRUE(select->IsPseudoClassSet("disabled"));
    select->Click();
    EXPECT_FALSE(select->IsSelectBoxVisible());
}

TEST_F(ControlsTest, CheckBoxTogglesItsCheckedAttribute) {
    auto* box = dynamic_cast<ElementFormControlInput*>(document->GetElementById("cmdTsumego"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetType(), "checkbox");
    EXPECT_FALSE(box->HasAttribute("checked"));
    // The document's own click handler stops the click; the box toggles anyway.
    instancer.hook = [](Event& e, const std::string&) { e.StopPropagation(); };

    Place(box, 0, 0, 20, 20);
    context->ProcessMouseMove(5, 5, 0);
    context->ProcessMouseButtonDown(0, 0);
    context->ProcessMouseButtonUp(0, 0);
    EXPECT_TRUE(box->HasAttribute("checked"));
    EXPECT_TRUE(box->IsChecked());
    EXPECT_TRUE(box->IsPseudoClassSet("checked"));
    box->Click();
    EXPECT_FALSE(box->HasAttribute("checked"));

    // Code sets it the way the dialog does; that is a change too.
    box->SetAttribute("checked", "");
    EXPECT_TRUE(box->IsChecked());
    EXPECT_EQ(ChangeValues(), (std::vector<std::string>{"cmdTsumego=on", "cmdTsumego=", "cmdTsumego=on"}));

    box->SetDisabled(true);
    box->Click();
    EXPECT_TRUE(box->IsChecked());
}

TEST_F(ControlsTest, TextFieldTakesTextAndIgnoresLineFeeds) {
    Element* field = document->GetElementById("name");
    ASSERT_TRUE(field->Focus());
    EXPECT_TRUE(context->ProcessTextInput(U'c'));
    context->ProcessTextInput(U'\n');
    context->ProcessTextInput(U'\u00e9');
    EXPECT_EQ(field->GetAttribute<String>("value", ""), "abc\xC3\xA9");
    context->ProcessKeyDown(Input::KI_BACK, 0);
    EXPECT_EQ(field->GetAttribute<String>("value", ""), "abc");
    EXPECT_EQ(ChangeValues().back(), "name=abc");

    // A code point no character has (a lone surrogate, one past U+10FFFF)
    // types the replacement character, never bytes that are not UTF-8.
    context->ProcessTextInput(char32_t{0xD800});
    context->ProcessTextInput(char32_t{0x110000});
    EXPECT_EQ(field->GetAttribute<String>("value", ""), "abc\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace docui::test
