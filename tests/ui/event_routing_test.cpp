// Event routing: which handler an event value reaches, the window commands of
// the fallback, the handler registry, and the main document's handler.
#include "UiTestSupport.h"

#include <vector>

namespace kivra {
namespace {

using test::BoardElementTest;

// Records the values it is handed.
class RecordingHandler : public EventHandler {
public:
    // Both pointers are borrowed. The destructor touches only alive_, so a handler registered
    // without a counter may outlive the test's vector as long as no further event reaches it.
    RecordingHandler(std::vector<std::string>* values, int* alive = nullptr)
        : values_(values), alive_(alive) {
        if (alive_) ++*alive_;
    }
    ~RecordingHandler() override {
        if (alive_) --*alive_;
    }
    void ProcessEvent(docui::Event&, const std::string& value) override { values_->push_back(value); }

private:
    std::vector<std::string>* values_;
    int* alive_;
};

class EventRoutingTest : public BoardElementTest {
protected:
    // The body is spliced in as it stands, so quotes and tags in it must already be valid markup.
    // The id becomes the document's id, which both GetDocument and the choice of handler go by.
    docui::ElementDocument* loadFromMemory(const std::string& id, const std::string& body) {
        auto* doc = context->LoadDocumentFromMemory("<rml><head></head><body id=\"" + id + "\">" + body +
                                                    "</body></rml>");
        if (doc) doc->Show();
        return doc;
    }
    static void click(docui::Element* element) { element->DispatchEvent("click", {}); }
    static EventHandlerNewGame* findEventHandlerNewGame() {
        return dynamic_cast<EventHandlerNewGame*>(EventManager::GetEventHandler("kivra"));
    }
};

TEST_F(EventRoutingTest, EventsGoToTheHandlerOfTheirDocument) {
    std::vector<std::string> kivraValues, openValues;
    // The manager takes over the handlers made with new. It deletes them when their name is
    // registered again or on Shutdown, so the test must not.
    EventManager::RegisterEventHandler("kivra", new RecordingHandler(&kivraValues));
    EventManager::RegisterEventHandler("open", new RecordingHandler(&openValues));
    auto* dialog = loadFromMemory("open_dialog", "<button id=\"b\" onclick=\"chooser_up\">Up</button>");
    auto* other = loadFromMemory("later", "<button id=\"b\" onclick=\"load kivra\">x</button>");
    ASSERT_TRUE(dialog && other);
    click(dialog->GetElementById("b"));
    click(other->GetElementById("b"));
    // Both buttons have the id "b", but each is looked up in its own document. "open_dialog"
    // belongs to "open", while "later" has no handler of its own name and ends up at "kivra".
    EXPECT_EQ(openValues, std::vector<std::string>{"chooser_up"});
    // A document opened later still goes to "kivra", window command or not.
    EXPECT_EQ(kivraValues, std::vector<std::string>{"load kivra"});
}

TEST_F(EventRoutingTest, WithoutAHandlerTheValueIsReadAsWindowCommands) {
    EventManager::Shutdown();
    // One value holds two commands, split at the semicolon with the space after it ignored. The
    // first closes a document by id, the bare "close" the one the button is in.
    auto* first = loadFromMemory("first", "<button id=\"b\" onclick=\"close second; close\">x</button>");
    auto* second = loadFromMemory("second", "<div>2</div>");
    ASSERT_TRUE(first && second);
    click(first->GetElementById("b"));
    // Looked at only after an update, so the checks hold whether a close takes effect at once or
    // with the next update.
    context->Update();
    EXPECT_EQ(context->GetDocument("first"), nullptr);
    EXPECT_EQ(context->GetDocument("second"), nullptr);

    // "load <name>" loads "<gui>/<name>.rml"; anything else goes to the
    // current handler, which there is none of here.
    auto* third = loadFromMemory("third", "<button id=\"b\" onclick=\"load kivra;pass\">x</button>");
    click(third->GetElementById("b"));
    // The command names the file, the lookup names the document: kivra.rml carries the id
    // "game_window".
    EXPECT_NE(context->GetDocument("game_window"), nullptr);
    EXPECT_TRUE(log->contains("No event handler available"));
}

TEST_F(EventRoutingTest, RegisteringANameAgainDeletesTheFirstHandler) {
    std::vector<std::string> values;
    int alive = 0;
    EventManager::RegisterEventHandler("x", new RecordingHandler(&values, &alive));
    EventManager::RegisterEventHandler("x", new RecordingHandler(&values, &alive));
    // The count runs 1, then 2 while the second handler is built, then 1 again once the first is
    // deleted.
    EXPECT_EQ(alive, 1);
    EventManager::Shutdown();
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(EventManager::GetEventHandler("x"), nullptr);
}

TEST_F(EventRoutingTest, TheMainDocumentsValuesAreCommandLines) {
    ElementGame* game = loadMain();
    ASSERT_NE(game, nullptr);
    std::vector<std::string> ran;
    game->control.registerCommands();
    // Registered after registerCommands, so that this recorder is the one that answers "pass". The
    // two zeros are the least and greatest number of arguments.
    game->control.registerCommand("pass", 0, 0, "", [&](auto&) { ran.push_back("pass"); });
    click(byId("cmdPass"));
    EXPECT_EQ(ran, std::vector<std::string>{"pass"});

    // A window command written in the main document reaches the dispatcher,
    // which knows "load" without arguments only.
    byId("lblMessage")->SetInnerRML("<button id=\"w\" onclick=\"load open\">x</button>");
    // Drops what loading and the first click logged, so the match below can only come from this
    // click.
    log->clear();
    click(byId("w"));
    EXPECT_TRUE(log->contains(spdlog::level::warn, "Command 'load' takes 0..0 argument(s), got 1"))
        << log->dump();
}

TEST_F(EventRoutingTest, MouseButtonsCountOnlyOnTheBoard) {
    ElementGame* game = loadMain();
    ASSERT_NE(game, nullptr);
    std::vector<bool> answers;
    // An open prompt gives a stray mouse press something to answer: were the press on "other"
    // taken for one on the board, it could show up in answers.
    game->showPrompt("Sure?", [&](bool yes) { answers.push_back(yes); });
    byId("lblStatus")->SetInnerRML("<div id=\"other\" onmousedown=\"mdown\">x</div>");
    int reachedBody = 0;
    docui::test::RecordingListener bodyListener;
    bodyListener.on_event = [&](docui::Event&) { ++reachedBody; };
    document->AddEventListener("mousedown", &bodyListener);
    byId("other")->DispatchEvent("mousedown", {{"button", docui::Variant(0)}});
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(reachedBody, 0) << "the value stops the event all the same";
    // The listener lives on the stack and the document does not, so it has to be detached before
    // the test returns.
    document->RemoveEventListener("mousedown", &bodyListener);
}

TEST_F(EventRoutingTest, SelectChangesWaitUntilTheInterfaceIsReady) {
    ElementGame* game = loadMain();
    ASSERT_NE(game, nullptr);
    auto* sizes = select("selBoard");
    // Not ready: the choice is not acted on.
    sizes->SetSelection(0);
    EXPECT_FALSE(log->contains("board_size"));

    // Two conditions hold changes back. This opens the first and keeps the second shut, to show
    // that initialised alone is not enough.
    game->control.initialised = true;
    game->control.suppressUiEvents = true;
    sizes->SetSelection(1);
    EXPECT_FALSE(log->contains("board_size"));

    // Ready: a size outside 2..19 is refused and the select shows the game's size.
    game->control.suppressUiEvents = false;
    sizes->Add("25x25", "25");
    // The added option lands at index 3, behind the three sizes already there.
    sizes->SetSelection(3);
    EXPECT_TRUE(log->contains(spdlog::level::warn, "board_size: 25 is not a valid board size (2..19)"));
    EXPECT_EQ(sizes->GetValue(), std::to_string(game->model.boardSize()));
}

TEST_F(EventRoutingTest, ShaderChangesAreTakenBeforeTheInterfaceIsReady) {
    ElementGame* game = loadMain();
    ASSERT_NE(game, nullptr);
    // Makes sure the gate that holds back the board size is still shut, otherwise the line below
    // would prove nothing about shaders.
    ASSERT_FALSE(game->control.acceptsUiEvents());
    select("selectShader")->SetSelection(1);
    EXPECT_TRUE(log->contains(spdlog::level::info, "switching shader to #1")) << log->dump();
}

TEST_F(EventRoutingTest, LanguagesRestartOnlyWithALanguageFileThatExists) {
    ElementGame* game = loadMain();
    ASSERT_NE(game, nullptr);
    // Sends the change event directly, so a code need not be among the options of the select.
    auto send = [&](const std::string& code) {
        byId("selectLanguage")->DispatchEvent("change", {{"value", docui::Variant(code)}});
    };
    send("de");  // the configured one
    EXPECT_TRUE(restarts.empty());
    EXPECT_TRUE(log->contains(spdlog::level::debug, "Language de already active, skipping restart"));
    // The code becomes part of a file name, <config>/<code>.json, so one with path parts must not
    // cause a restart either.
    send("../../../tmp/evil");
    send("fr");
    EXPECT_TRUE(restarts.empty());
    EXPECT_TRUE(log->contains(spdlog::level::warn, "language: 'fr' is not a language of this installation"));
    send("en");
    // Comparing the whole list also shows that none of the earlier codes added a restart.
    EXPECT_EQ(restarts, std::vector<std::string>{dir.file("config") + "/en.json"});
}

}  // namespace
}  // namespace kivra
