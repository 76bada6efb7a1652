// The context: custom elements and their slots, the "load" event, keys and
// pointer input with their parameters, hover, focus and modal documents,
// unloading from inside a handler, the update and render walks, and the
// promise that an unchanged document costs the look nothing.
#include "docui_test_support.h"

#include <algorithm>
#include <array>

namespace docui::test {
namespace {

// A custom element shaped like the program's board element: it listens to
// its own document from OnChildAdd.
class BoardElement : public Element, public EventListener {
public:
    explicit BoardElement(const String& tag) : Element(tag) { ++constructed; }
    ~BoardElement() override { ++destroyed; }

    void ProcessEvent(Event& event) override {
        events.push_back(event.GetType());
        if (event.GetType() == "keydown" || event.GetType() == "keyup") {
            // Each entry holds the key, then ctrl, shift and alt as 0 or 1. A parameter missing
            // from the event reads as 0.
            keys.push_back({event.GetParameter<int>("key_identifier", 0),
                            event.GetParameter<int>("ctrl_key", 0), event.GetParameter<int>("shift_key", 0),
                            event.GetParameter<int>("alt_key", 0)});
        }
        if (event.GetType() == "mousescroll") {
            wheel = event.GetParameter<float>("wheel_delta_y", 0.0f);
            // The default of -1 lets a missing pointer position be told from a real position 0.
            wheel_x = event.GetParameter<int>("mouse_x", -1);
        }
        // The hook runs last, so an event it stops has already been recorded above.
        if (on_event) on_event(event);
    }

    std::vector<std::string> events;
    std::vector<std::array<int, 4>> keys;
    float wheel = 0.0f;
    int wheel_x = -1;
    std::vector<std::string> child_adds;
    std::function<void(Event&)> on_event;
    int updates = 0;
    // The counters are static because the tests read them after the elements are gone. They run
    // across tests, so SetUp has to reset them.
    static inline int constructed = 0;
    static inline int destroyed = 0;
    // All board elements write to one list, which gives the drawing order across elements and
    // documents. The list belongs to the test that sets it, and SetUp clears the pointer so that a
    // later test cannot write to a list that no longer exists.
    static inline std::vector<std::string>* render_log = nullptr;

protected:
    void OnChildAdd(Element* child) override {
        child_adds.push_back(child->GetId());
        // The call with the element itself as the child tells it that it has been attached. Only
        // then is there a document to listen to, which is why this cannot be done in the
        // constructor.
        if (child != this) return;
        EXPECT_NE(GetOwnerDocument(), nullptr);
        EXPECT_EQ(GetContext(), GetOwnerDocument() ? GetOwnerDocument()->GetContext() : nullptr);
        // Listening on the document rather than on itself brings the element events that bubble up
        // from other elements too, such as keys while a select has the focus.
        for (const char* type : {"load", "mousemove", "mousescroll", "keydown", "keyup"})
            GetOwnerDocument()->AddEventListener(type, this);
    }
    void OnUpdate() override { ++updates; }
    void OnRender() override {
        if (render_log) render_log->push_back(GetId());
    }
};

// A look that counts what the context asks of it.
class CountingLook : public LookInterface {
public:
    void OnDocumentLoad(ElementDocument&) override { ++loads; }
    void UpdateDocument(ElementDocument& document) override {
        ++updates;
        // Only the flags of the latest update are kept, so a test has to read them before another
        // update replaces them.
        dirty_seen = document.GetDirtyFlags();
    }
    void RenderElement(Element&) override { ++rendered; }
    // The answer depends on the tag alone, which lets a test recognise the hovered button by its
    // cursor.
    String GetCursor(Element& element) override { return element.GetTagName() == "button" ? "pointer" : ""; }
    int loads = 0;
    int updates = 0;
    int rendered = 0;
    unsigned dirty_seen = 0;
};

class ContextTest : public DocuiTest {
protected:
    void SetUp() override {
        DocuiTest::SetUp();
        BoardElement::constructed = 0;
        BoardElement::destroyed = 0;
        BoardElement::render_log = nullptr;
        // The tag has to be registered before a document that uses it is loaded. The factory is
        // given an address, so the instancer is a member of the fixture, which outlives TearDown.
        Factory::RegisterElementInstancer("game", &game_instancer);
    }

    ElementDocument* LoadMain() {
        // The text begins with the attributes of the enclosing tag and its closing bracket, so
        // Load has to supply what comes before. The document carries two inline handlers, pass and
        // boardsize, which the count of live listeners below relies on.
        ElementDocument* document = Load(R"( id="game_window">
            <game id="game"/>
            <div id="panel"><button id="cmdPass" onclick="pass">Pass</button>
              <select id="selBoard" onchange="boardsize"><option value="9">9</option><option value="19">19</option></select>
            </div>)",
                                         "", "gui/kivra.rml");
        EXPECT_NE(document, nullptr) << system.Dump();
        return document;
    }
    ElementDocument* LoadDialog() {
        // The dialog adds a third inline handler, cancel, and has an id that differs from its file
        // name; both matter to later tests.
        ElementDocument* document =
            Load(R"( id="open_dialog"><div id="files_list"/><button id="cancel" onclick="cancel"/>)", "",
                 "gui/open.rml");
        EXPECT_NE(document, nullptr) << system.Dump();
        return document;
    }
    BoardElement* Board(ElementDocument* document) {
        // The cast gives null both for an unknown id and for an element of another class, so one
        // null check covers a missing element and a wrongly built one.
        return dynamic_cast<BoardElement*>(document->GetElementById("game"));
    }

    ElementInstancerGeneric<BoardElement> game_instancer;
    CountingLook look;  // installed by the tests that want it; outlives TearDown
};

TEST_F(ContextTest, CustomElementIsBuiltThroughItsInstancerAndGetsLoadAfterTheBuild) {
    ElementDocument* document = LoadMain();
    BoardElement* board = Board(document);
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(BoardElement::constructed, 1);
    // OnChildAdd saw itself once, with its document set, and nothing else.
    EXPECT_EQ(board->child_adds, std::vector<std::string>{"game"});
    // A single event shows that the load event came after the listener was added in OnChildAdd,
    // and that it was sent once.
    EXPECT_EQ(board->events, std::vector<std::string>{"load"});
    EXPECT_EQ(dynamic_cast<ElementFormControlSelect*>(document->GetElementById("selBoard"))->GetNumOptions(),
              2);
    // A button in the same document is not a BoardElement: the instancer serves its own tag only.
    EXPECT_EQ(dynamic_cast<BoardElement*>(document->GetElementById("cmdPass")), nullptr);

    // Shutdown destroys it (the host's game objects go with it).
    Shutdown();
    // From here the board pointer is dangling; only the static counter may be read.
    EXPECT_EQ(BoardElement::destroyed, 1);
}

TEST_F(ContextTest, KeysGoToTheFocusedElementWithTheirParameters) {
    ElementDocument* document = LoadMain();
    BoardElement* board = Board(document);
    document->Show();
    EXPECT_TRUE(board->Focus());
    EXPECT_EQ(context->GetFocusElement(), board);
    EXPECT_TRUE(board->IsPseudoClassSet("focus"));

    // True means that no listener stopped the key. The return value turns false further down, once
    // the hook stops it.
    EXPECT_TRUE(context->ProcessKeyDown(Input::KI_A, Input::KM_CTRL | Input::KM_SHIFT));
    EXPECT_TRUE(context->ProcessKeyUp(Input::KI_ESCAPE, Input::KM_ALT));
    ASSERT_EQ(board->keys.size(), 2u);
    // The first number is the value of the key constant itself, 12 for KI_A, followed by ctrl,
    // shift and alt. Shift and ctrl were both passed in one mask and must arrive as separate
    // parameters.
    EXPECT_EQ(board->keys[0], (std::array<int, 4>{12, 1, 1, 0}));
    EXPECT_EQ(board->keys[1], (std::array<int, 4>{81, 0, 0, 1}));

    // A key on another element still bubbles to the board's document listener.
    document->GetElementById("selBoard")->Focus();
    context->ProcessKeyDown(Input::KI_SPACE, 0);
    EXPECT_EQ(board->keys.back()[0], 1);

    // A listener that stops the key consumes it.
    board->on_event = [](Event& e) { e.StopPropagation(); };
    EXPECT_FALSE(context->ProcessKeyDown(Input::KI_RETURN, 0));
    // The hook runs only for the event types that the board listens to. Text input is not among
    // them, so it is not consumed.
    EXPECT_TRUE(context->ProcessTextInput(U'\n'));
}

TEST_F(ContextTest, PointerInputFindsTheHoverElementAndSendsMouseEvents) {
    ElementDocument* document = LoadMain();
    document->Show();
    BoardElement* board = Board(document);
    Element* panel = document->GetElementById("panel");
    Element* pass = document->GetElementById("cmdPass");
    // The boxes are set by hand. The panel covers the right 224 units of the board's area, from
    // 800 to 1024, and the button lies inside it, so (820, 20) is over all four and the innermost
    // has to win.
    Place(document, 0, 0, 1024, 768);
    Place(board, 0, 0, 1024, 768);
    Place(panel, 800, 0, 224, 768);
    Place(pass, 810, 10, 100, 30);

    std::vector<std::string> log;
    RecordingListener listener(&log);
    for (const char* type : {"mouseover", "mouseout", "mousedown", "mouseup", "click", "dblclick"})
        document->AddEventListener(type, &listener);

    // Pointer calls return false while an element is under the pointer and true when there is
    // none, as the move to (500, 500) at the end shows.
    EXPECT_FALSE(context->ProcessMouseMove(100, 200, Input::KM_SHIFT));
    EXPECT_EQ(context->GetHoverElement(), board);
    EXPECT_EQ(board->events.back(), "mousemove");
    EXPECT_TRUE(board->IsPseudoClassSet("hover"));
    // Hover is set on the ancestors too, which is why the panel has it below while the pointer is
    // on its button.
    EXPECT_TRUE(document->IsPseudoClassSet("hover"));

    context->ProcessMouseMove(820, 20, 0);
    EXPECT_EQ(context->GetHoverElement(), pass);
    EXPECT_FALSE(board->IsPseudoClassSet("hover"));
    EXPECT_TRUE(panel->IsPseudoClassSet("hover"));
    // The log still holds the mouseover of the first move. The second move then adds the mouseout
    // of the old element before the mouseover of the new one.
    EXPECT_EQ(log, (std::vector<std::string>{"game_window:mouseover:b", "game_window:mouseout:b",
                                             "game_window:mouseover:b"}));
    EXPECT_EQ(listener.last_target, pass);
    EXPECT_EQ(listener.last_parameters.at("mouse_x").Get<int>(-1), 820);

    log.clear();
    // Both logs are emptied so that the exact comparisons below see nothing but this press and
    // release.
    instancer.log.clear();
    context->ProcessMouseButtonDown(0, 0);
    EXPECT_TRUE(pass->IsPseudoClassSet("active"));
    // The press, not the click, moves the focus, and the element stays active until the release.
    EXPECT_EQ(context->GetFocusElement(), pass);
    context->ProcessMouseButtonUp(0, 0);
    EXPECT_FALSE(pass->IsPseudoClassSet("active"));
    EXPECT_EQ(log, (std::vector<std::string>{"game_window:mousedown:b", "game_window:mouseup:b",
                                             "game_window:click:b"}));
    EXPECT_EQ(listener.last_parameters.at("button").Get<int>(-1), 0);
    // The inline onclick attribute runs for the same click, and its value is what the instancer
    // records.
    EXPECT_EQ(instancer.log, std::vector<std::string>{"pass@cmdPass:click:t"});

    // A second click soon after is a double click; a press on one element
    // released over another is no click at all.
    system.time = 0.2;
    log.clear();
    context->ProcessMouseButtonDown(0, 0);
    context->ProcessMouseButtonUp(0, 0);
    EXPECT_EQ(log.back(), "game_window:dblclick:b");
    log.clear();
    // The button goes down over cmdPass at (820, 20) and comes up over the board at (10, 10). No
    // click is logged, while the last button parameter of 2 shows that the release was still
    // delivered.
    context->ProcessMouseButtonDown(2, 0);
    context->ProcessMouseMove(10, 10, 0);
    context->ProcessMouseButtonUp(2, 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "game_window:click:b"), 0);
    EXPECT_EQ(listener.last_parameters.at("button").Get<int>(-1), 2);

    // The wheel reaches the board with its delta and the pointer position.
    EXPECT_FALSE(context->ProcessMouseWheel(Vector2f(0.0f, -1.0f), 0));
    // The wheel call carries no position of its own, so the 10 comes from the last pointer move.
    // The delta arrives with its sign unchanged.
    EXPECT_EQ(board->wheel, -1.0f);
    EXPECT_EQ(board->wheel_x, 10);

    // Off every element (outside the document) nothing is hovered.
    Place(document, 0, 0, 100, 100);
    // The document and the board shrink to 100 by 100. The panel and the button keep their old
    // boxes, but (500, 500) lies outside those too.
    Place(board, 0, 0, 100, 100);
    EXPECT_TRUE(context->ProcessMouseMove(500, 500, 0));
    EXPECT_EQ(context->GetHoverElement(), nullptr);
    EXPECT_TRUE(context->ProcessMouseWheel(Vector2f(0.0f, 1.0f), 0));
}

TEST_F(ContextTest, WheelScrollsTheNearestScrollableElement) {
    ElementDocument* document = Load(R"( id="doc"><div id="lblMessage"><p id="text">long</p></div>)");
    document->Show();
    Element* message = document->GetElementById("lblMessage");
    Element* text = document->GetElementById("text");
    Place(message, 0, 0, 200, 100);
    Place(text, 0, 0, 200, 400);
    // The box is fetched, changed and set back as a whole, so the placement made above survives
    // when the content height is added.
    ElementBox box = message->GetBox();
    box.scroll_size = {200, 400};
    message->SetBox(box);
    EXPECT_EQ(message->GetScrollHeight(), 400.0f);
    EXPECT_EQ(message->GetClientHeight(), 100.0f);

    context->ProcessMouseMove(50, 50, 0);
    // The pointer is on the text inside, not on the scrollable element, so the wheel has to find
    // its way up to the parent.
    EXPECT_EQ(context->GetHoverElement(), text);
    context->ProcessMouseWheel(Vector2f(0.0f, 2.0f), 0);
    // Only the direction is checked, so the distance scrolled per wheel unit can change without
    // breaking the test.
    EXPECT_GT(message->GetScrollTop(), 0.0f);
    context->ProcessMouseWheel(Vector2f(0.0f, 100.0f), 0);
    // The end is the content height less the visible height, 400 - 100 = 300, however large the
    // delta. The other way it stops at 0.
    EXPECT_EQ(message->GetScrollTop(), 300.0f);
    context->ProcessMouseWheel(Vector2f(0.0f, -100.0f), 0);
    EXPECT_EQ(message->GetScrollTop(), 0.0f);
    // Scrolling to the end from code, as the message line does after a comment.
    message->SetScrollTop(message->GetScrollHeight() - message->GetClientHeight());
    EXPECT_EQ(message->GetScrollTop(), 300.0f);
    // The limit holds for positions set from code as well as for the wheel.
    message->SetScrollTop(1e6f);
    EXPECT_EQ(message->GetScrollTop(), 300.0f);
}

TEST_F(ContextTest, ModalDialogHoldsPointerAndKeysAndFocusReturnsWhenItHides) {
    ElementDocument* main = LoadMain();
    ElementDocument* dialog = LoadDialog();
    main->Show();
    BoardElement* board = Board(main);
    Place(main, 0, 0, 1024, 768);
    Place(board, 0, 0, 1024, 768);
    // The board needs the focus before the dialog opens, or there would be nothing to give back
    // when it hides.
    ASSERT_TRUE(board->Focus());
    dialog->Hide();

    std::vector<std::string> log;
    RecordingListener dialog_keys(&log, "dialog");
    dialog->AddEventListener("keydown", &dialog_keys);
    dialog->AddEventListener("keyup", &dialog_keys);

    Place(dialog, 200, 200, 300, 200);
    dialog->Show(ModalFlag::Modal, FocusFlag::Auto);
    dialog->PullToFront();
    EXPECT_TRUE(dialog->IsModal());
    EXPECT_TRUE(dialog->IsVisible());
    // The focus goes to the dialog's document itself, not to the button inside it.
    EXPECT_EQ(context->GetFocusElement(), dialog);
    // The highest index is the front of the stack.
    EXPECT_EQ(context->GetDocument(context->GetNumDocuments() - 1), dialog);

    // Keys go to the dialog; the board sees none.
    size_t board_keys = board->keys.size();
    context->ProcessKeyDown(Input::KI_ESCAPE, 0);
    EXPECT_EQ(log, std::vector<std::string>{"dialog@open_dialog:keydown:t"});
    EXPECT_EQ(board->keys.size(), board_keys);

    // The pointer cannot reach the main document, and focus cannot leave.
    context->ProcessMouseMove(10, 10, 0);
    // The point (10, 10) is inside the board's box but outside the dialog, which spans 200 to 500
    // across and 200 to 400 down. The modal dialog hides the board from the search, and the result
    // is nothing rather than the dialog.
    EXPECT_EQ(context->GetHoverElement(), nullptr);
    context->ProcessMouseButtonDown(0, 0);
    context->ProcessMouseButtonUp(0, 0);
    EXPECT_TRUE(instancer.log.empty());
    // A refused focus is reported by the return value, so code that calls Focus under a modal
    // dialog can notice it.
    EXPECT_FALSE(board->Focus());
    context->ProcessMouseMove(300, 300, 0);
    EXPECT_EQ(context->GetHoverElement(), dialog);
    // Even pulled to the front, the main document stays below the modal one.
    main->PullToFront();
    // The pointer moves by one unit so that the hover element is worked out again with the new
    // stacking.
    context->ProcessMouseMove(301, 300, 0);
    EXPECT_EQ(context->GetHoverElement(), dialog);

    // Hiding the dialog gives the focus back to the board.
    dialog->Hide();
    EXPECT_FALSE(dialog->IsModal());
    EXPECT_EQ(context->GetFocusElement(), board);
    context->ProcessKeyDown(Input::KI_D, 0);
    EXPECT_EQ(board->keys.back()[0], 15);
    // The dialog's log has not grown since Escape: once hidden it no longer receives keys, and
    // this one went to the board alone.
    EXPECT_EQ(log.size(), 1u);
    context->ProcessMouseMove(10, 10, 0);
    EXPECT_EQ(context->GetHoverElement(), board);
}

TEST_F(ContextTest, UnloadFromItsOwnHandlerIsDeferredToTheNextUpdate) {
    ElementDocument* main = LoadMain();
    ElementDocument* dialog = LoadDialog();
    std::vector<std::string> log;
    RecordingListener unloads(&log);
    dialog->AddEventListener("unload", &unloads);
    // The hook runs inside the dispatch of the click, while the button and its document are still
    // in use. Destroying them at that point would pull them away from the event being sent.
    instancer.hook = [&](Event& event, const std::string& value) {
        if (value == "cancel") context->UnloadDocument(event.GetTargetElement()->GetOwnerDocument());
    };
    RecordingListener after(&log);
    dialog->AddEventListener("click", &after);

    dialog->GetElementById("cancel")->Click();
    // Unload is sent at once, from within the button's handler, and is logged first. The click
    // still goes on bubbling to the document, which must therefore still exist.
    EXPECT_EQ(log, (std::vector<std::string>{"open_dialog:unload:t", "open_dialog:click:b"}));
    // The context forgets the document straight away, by id and by index, although the object
    // itself lives on.
    EXPECT_EQ(context->GetDocument("open_dialog"), nullptr);
    EXPECT_EQ(context->GetNumDocuments(), 1);
    EXPECT_EQ(context->GetDocument(0), main);
    // Still alive until the next update: its listeners have not been detached.
    EXPECT_EQ(after.detached, 0);
    // The three live listeners are the inline ones: pass and boardsize in the main document and
    // cancel in the dialog. The update destroys the dialog and leaves two.
    EXPECT_EQ(instancer.live, 3);
    context->UnloadDocument(dialog);  // twice is harmless
    context->Update();
    EXPECT_EQ(after.detached, 1);
    EXPECT_EQ(instancer.live, 2);

    // Closing the main document takes the board element with it.
    main->Close();
    // Close is deferred in the same way as UnloadDocument, so the board is destroyed only by the
    // update that follows.
    EXPECT_EQ(BoardElement::destroyed, 0);
    context->Update();
    EXPECT_EQ(BoardElement::destroyed, 1);
}

TEST_F(ContextTest, UpdateVisitsEveryElementAndRenderDrawsInDocumentOrderModalLast) {
    // The dialog is loaded first, so load order alone would draw it first. Its place at the end of
    // the list comes from being modal.
    ElementDocument* dialog = Load(R"( id="open_dialog"><game id="dialog_game"/>)", "", "open.rml");
    ElementDocument* main =
        Load(R"( id="game_window"><game id="first"/><div><game id="nested"/></div><game id="hidden"/>)");
    std::vector<std::string> order;
    BoardElement::render_log = &order;
    // Neither document has been shown yet, but the update still reaches each board element exactly
    // once, nested or not.
    context->Update();
    for (const char* id : {"first", "nested", "hidden"})
        EXPECT_EQ(static_cast<BoardElement*>(main->GetElementById(id))->updates, 1) << id;
    EXPECT_EQ(static_cast<BoardElement*>(dialog->GetElementById("dialog_game"))->updates, 1);

    context->Render();
    EXPECT_TRUE(order.empty());  // documents load hidden

    main->Show();
    dialog->Show(ModalFlag::Modal);
    ElementBox none = main->GetElementById("hidden")->GetBox();
    // An element that is not displayed is left out of drawing, although the update above did visit
    // it.
    none.displayed = false;
    main->GetElementById("hidden")->SetBox(none);
    context->Render();
    EXPECT_EQ(order, (std::vector<std::string>{"first", "nested", "dialog_game"}));
}

TEST_F(ContextTest, AnUnchangedDocumentCostsTheLookNothing) {
    // The look has to be installed before the document is loaded, or its load would not be
    // counted.
    SetLookInterface(&look);
    ElementDocument* document = LoadMain();
    document->Show();
    EXPECT_EQ(look.loads, 1);
    context->Update();
    EXPECT_EQ(look.updates, 1);
    context->Update();
    context->Update();
    // The first update after loading does the work and leaves the document clean, so the next two
    // never reach the look.
    EXPECT_EQ(look.updates, 1);
    Element* pass = document->GetElementById("cmdPass");
    // Setting the same content again and removing a class that is not there change nothing, and
    // must not mark the document dirty.
    pass->SetInnerRML(pass->GetInnerRML());
    pass->SetClass("selected", false);
    context->Update();
    EXPECT_EQ(look.updates, 1);

    pass->SetClass("disabled", true);
    context->Update();
    EXPECT_EQ(look.updates, 2);
    // A new context size marks the layout dirty although no element was touched. The flags read
    // below are those of this latest update.
    context->SetDimensions({800, 600});
    EXPECT_EQ(context->GetDimensions(), Vector2i(800, 600));
    context->Update();
    EXPECT_EQ(look.updates, 3);
    EXPECT_TRUE(look.dirty_seen & Element::kDirtyLayout);

    // Rendering draws what is there; the toolkit itself builds no geometry.
    context->Render();
    EXPECT_GT(look.rendered, 0);
    EXPECT_EQ(render.compiled, 0);

    // The cursor follows the hovered element.
    Place(pass, 10, 10, 50, 20);
    // The pointer lands on the button, for which the look answers "pointer", and the context
    // passes that on to the system interface.
    context->ProcessMouseMove(20, 20, 0);
    ASSERT_FALSE(system.cursors.empty());
    EXPECT_EQ(system.cursors.back(), "pointer");
}

TEST_F(ContextTest, DocumentsStackAndAreFoundByIndexAndId) {
    ElementDocument* main = LoadMain();
    ElementDocument* dialog = LoadDialog();
    // Documents are numbered from back to front, and loading puts a new one in front. An index
    // past the last gives null.
    EXPECT_EQ(context->GetDocument(0), main);
    EXPECT_EQ(context->GetDocument(1), dialog);
    EXPECT_EQ(context->GetDocument(2), nullptr);
    main->PullToFront();
    EXPECT_EQ(context->GetDocument(1), main);
    main->PushToBack();
    EXPECT_EQ(context->GetDocument(0), main);
    // The dialog answers to two names: its id, and "open", which is its file name without folder
    // and extension.
    EXPECT_EQ(context->GetDocument("open"), dialog);
    EXPECT_EQ(context->GetDocument("open_dialog"), dialog);

    EXPECT_EQ(GetContext("main"), context);
    // A taken name creates nothing, logs the error and leaves the existing context alone, so the
    // count stays at one.
    EXPECT_EQ(CreateContext("main", {1, 1}), nullptr);
    EXPECT_TRUE(system.Logged(Log::LT_ERROR, "Cannot create context 'main': the name is taken"));
    EXPECT_EQ(GetNumContexts(), 1);
}

}  // namespace
}  // namespace docui::test
