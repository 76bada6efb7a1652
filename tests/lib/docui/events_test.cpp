// Events: the capture, target and bubble phases, stopping, listeners made for
// event attributes (parsed and set as inner RML), exactly one OnDetach per
// attachment, and handlers that remove their own elements.
#include "docui_test_support.h"

namespace docui::test {
namespace {

using EventsTest = DocuiTest;

// A chain of doc, outer, inner and leaf, deep enough for a listener to be placed above, on and
// below another element.
const char* kTree = R"( id="doc"><div id="outer"><div id="inner"><span id="leaf"/></div></div>)";

TEST_F(EventsTest, PhasesRunFromTheDocumentDownAndBackUp) {
    ElementDocument* document = Load(kTree);
    std::vector<std::string> log;
    RecordingListener listener(&log);
    Element* outer = document->GetElementById("outer");
    Element* leaf = document->GetElementById("leaf");
    document->AddEventListener("click", &listener, true);
    // The same listener and type with a different capture flag count as a separate attachment, so
    // both calls on the document take effect.
    document->AddEventListener("click", &listener, false);
    outer->AddEventListener("click", &listener, true);
    outer->AddEventListener("click", &listener, false);
    leaf->AddEventListener("click", &listener, false);
    leaf->AddEventListener("click", &listener, true);
    leaf->AddEventListener("mousedown", &listener, false);

    Dictionary parameters{{"button", Variant(0)}};
    // Dispatch returns true because no listener stopped the event.
    EXPECT_TRUE(leaf->DispatchEvent("click", parameters));
    // Entries read id, type and phase, with c, t and b for capture, target and bubble. The leaf
    // appears twice because at the target both of its attachments run, whatever their capture
    // flag. Its mousedown listener and the inner element, which has no listener, add nothing.
    const std::vector<std::string> expected = {"doc:click:c",  "outer:click:c", "leaf:click:t",
                                               "leaf:click:t", "outer:click:b", "doc:click:b"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(listener.last_target, leaf);
    EXPECT_EQ(listener.last_parameters.at("button").Get<int>(-1), 0);

    // Types that do not bubble reach the ancestors only in the capture phase.
    log.clear();
    // This attachment is for the bubble phase, so the focus event must not reach it; just the
    // leaf's entry is expected.
    document->AddEventListener("focus", &listener, false);
    leaf->AddEventListener("focus", &listener, false);
    leaf->DispatchEvent("focus", Dictionary());
    EXPECT_EQ(log, std::vector<std::string>{"leaf:focus:t"});
}

// The immediate flag picks which of the two stop calls the first listener makes.
struct StopCase {
    const char* name;
    bool immediate;
    std::vector<std::string> expected;
};

TEST_F(EventsTest, StoppingEndsPropagationAtTheRightPoint) {
    const StopCase cases[] = {
        {"propagation", false, {"first@inner:click:t", "second@inner:click:t"}},
        {"immediate", true, {"first@inner:click:t"}},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        ElementDocument* document = Load(kTree);
        std::vector<std::string> log;
        RecordingListener first(&log, "first");
        RecordingListener second(&log, "second");
        RecordingListener above(&log, "above");
        Element* inner = document->GetElementById("inner");
        // The lambda holds the case and the event by reference; it runs during the dispatch below,
        // while both are alive.
        first.on_event = [&](Event& e) { c.immediate ? e.StopImmediatePropagation() : e.StopPropagation(); };
        inner->AddEventListener("click", &first);
        inner->AddEventListener("click", &second);
        document->AddEventListener("click", &above);
        // A stopped event makes dispatch return false. Plain stopping still lets the second
        // listener on the same element run, immediate stopping does not, and in both cases the
        // listener on the document stays silent.
        EXPECT_FALSE(inner->DispatchEvent("click", Dictionary()));
        EXPECT_EQ(log, c.expected);
        context->UnloadDocument(document);
    }
}

TEST_F(EventsTest, ChangeCannotBeStoppedAndReachesTheDocument) {
    ElementDocument* document = Load(kTree);
    std::vector<std::string> log;
    RecordingListener stopper(&log, "stop");
    RecordingListener above(&log, "doc");
    stopper.on_event = [](Event& e) { e.StopPropagation(); };
    document->GetElementById("leaf")->AddEventListener("change", &stopper);
    document->AddEventListener("change", &above);
    // The stop request is ignored for this type, so dispatch returns true and the event goes on to
    // bubble up to the document.
    EXPECT_TRUE(document->GetElementById("leaf")->DispatchEvent("change", {{"value", Variant("3")}}));
    EXPECT_EQ(log, (std::vector<std::string>{"stop@leaf:change:t", "doc@doc:change:b"}));
}

TEST_F(EventsTest, EventAttributesAreInstancedForParsedAndInnerRmlContent) {
    ElementDocument* document = Load(R"( id="game_window" onload="ignored">
        <game id="game" onmousedown="mdown" onmouseup="mup"/>
        <select id="selBoard" onchange="boardsize"><option value="9">9</option></select>
        <div id="lblMessage"/>
        <div id="tplPromptYesNo"><p>%MSG%</p><button id="yes" onclick="prompt_yes">Yes</button><button onclick="prompt_no">No</button></div>)");
    ASSERT_NE(document, nullptr) << system.Dump();
    std::vector<std::string> values;
    for (const auto& [value, tag] : instancer.instanced) values.push_back(value + "/" + tag);
    // Listeners are made in document order, beginning with the body's own attribute, and the two
    // attributes on the game element give one listener each.
    EXPECT_EQ(values, (std::vector<std::string>{"ignored/body", "mdown/game", "mup/game", "boardsize/select",
                                                "prompt_yes/button", "prompt_no/button"}));

    // The prompt template copied into the message line gets listeners of its own.
    Element* message = document->GetElementById("lblMessage");
    // The copy adds two listeners to the six from loading, making 8, while those of the template
    // stay alive.
    message->SetInnerRML(document->GetElementById("tplPromptYesNo")->GetInnerRML());
    EXPECT_EQ(instancer.instanced.size(), 8u);
    EXPECT_EQ(instancer.live, 8);
    // The copied markup repeats the id yes, so the button is reached by position, after the
    // paragraph, instead of by a lookup that could find the template's button.
    Element* yes = message->GetChild(1);
    ASSERT_NE(yes, nullptr);
    instancer.log.clear();
    yes->DispatchEvent("click", Dictionary());
    EXPECT_EQ(instancer.log, std::vector<std::string>{"prompt_yes@yes:click:t"});

    // Each listener fires for its own element and the ones inside it only.
    instancer.log.clear();
    document->GetElementById("game")->DispatchEvent("mousedown", {{"button", Variant(0)}});
    EXPECT_EQ(instancer.log, std::vector<std::string>{"mdown@game:mousedown:t"});

    // Replacing the content detaches (and so deletes) its listeners once each.
    message->SetInnerRML("");
    // Emptying the message line ends its two listeners, 8 - 2 = 6; the template and the rest of
    // the page keep theirs.
    EXPECT_EQ(instancer.live, 6);
    Shutdown();
    EXPECT_EQ(instancer.live, 0);
}

TEST_F(EventsTest, ChangingAnEventAttributeReplacesItsListener) {
    ElementDocument* document = Load(R"( id="doc"><button id="b" onclick="first"/>)");
    Element* button = document->GetElementById("b");
    // The listener for the old value has to go when the new one is made. If both stayed, live
    // would be 2 and one click would log twice.
    button->SetAttribute("onclick", "second");
    EXPECT_EQ(instancer.live, 1);
    button->Click();
    EXPECT_EQ(instancer.log, std::vector<std::string>{"second@b:click:t"});
    button->RemoveAttribute("onclick");
    EXPECT_EQ(instancer.live, 0);
    button->Click();
    EXPECT_EQ(instancer.log.size(), 1u);
}

TEST_F(EventsTest, EveryAttachmentEndsWithExactlyOneDetach) {
    ElementDocument* document = Load(kTree);
    RecordingListener shared;
    Element* outer = document->GetElementById("outer");
    Element* leaf = document->GetElementById("leaf");
    for (const char* type : {"mouseover", "mouseout", "click", "change"})
        document->AddEventListener(type, &shared);
    outer->AddEventListener("click", &shared);
    leaf->AddEventListener("click", &shared);
    leaf->AddEventListener("click", &shared);  // the same attachment again is ignored
    // Four on the document, one on outer and one on leaf make 6; the repeated call on leaf must
    // not raise the count, or the detach totals below would not match.
    EXPECT_EQ(shared.attached, 6);

    leaf->RemoveEventListener("click", &shared);
    // The second removal finds no attachment and must not report another detach.
    leaf->RemoveEventListener("click", &shared);
    EXPECT_EQ(shared.detached, 1);

    ElementPtr removed = document->RemoveChild(outer);
    EXPECT_EQ(shared.detached, 1);  // detached from the tree, not yet destroyed
    // Destroying outer ends its click attachment and brings the count to 2. The leaf goes with it
    // but has none left, as its own was removed above.
    removed.reset();
    EXPECT_EQ(shared.detached, 2);

    context->UnloadDocument(document);
    // The count is read after the update that follows unloading. The document's four attachments
    // then bring it to 2 + 4 = 6, equal to the number attached.
    context->Update();
    EXPECT_EQ(shared.detached, 6);
    EXPECT_EQ(shared.attached, shared.detached);
}

TEST_F(EventsTest, ADestroyedListenerIsNeverCalled) {
    ElementDocument* document = Load(kTree);
    Element* leaf = document->GetElementById("leaf");
    auto listener = std::make_unique<RecordingListener>();
    leaf->AddEventListener("click", listener.get());
    document->AddEventListener("click", listener.get());
    // The listener is destroyed while still attached in two places. The elements were given a
    // plain pointer, so its end has to be noticed before the next dispatch.
    listener.reset();
    EXPECT_TRUE(leaf->DispatchEvent("click", Dictionary()));

    // A listener removing a later one of the same event keeps it from running.
    std::vector<std::string> log;
    RecordingListener first(&log, "first");
    RecordingListener second(&log, "second");
    // The removal happens while listeners of this very event are being run, so dispatch has to
    // notice the change before it reaches the second one.
    first.on_event = [&](Event&) { leaf->RemoveEventListener("click", &second); };
    leaf->AddEventListener("click", &first);
    leaf->AddEventListener("click", &second);
    leaf->DispatchEvent("click", Dictionary());
    EXPECT_EQ(log, std::vector<std::string>{"first@leaf:click:t"});
}

TEST_F(EventsTest, AHandlerMayRemoveTheElementItsEventRunsOn) {
    // Like the file dialog rebuilding its rows from a row's own mousedown.
    ElementDocument* document = Load(R"( id="doc"><div id="files_list"/>)");
    Element* list = document->GetElementById("files_list");
    list->SetInnerRML(R"(<div class="file_row" onmousedown="select_file:0"><span>a</span></div>)"
                      R"(<div class="file_row" onmousedown="select_file:1"><span>b</span></div>)");
    int rebuilds = 0;
    instancer.hook = [&](Event&, const std::string& value) {
        // Searching backwards from position 0 can match just at the start, so this lets through
        // values that begin with select_file.
        if (value.rfind("select_file", 0) != 0) return;
        ++rebuilds;
        while (list->GetNumChildren() > 0) list->RemoveChild(list->GetChild(0));
        // The new row carries a listener for the same event type, yet it must not run for the
        // event in progress; the rebuild count of 1 checks that.
        list->SetInnerRML(R"(<div class="file_row selected" onmousedown="select_file:0">c</div>)");
    };
    std::vector<std::string> log;
    RecordingListener above(&log);
    document->AddEventListener("mousedown", &above);
    // The target is the span in the second row, so the row's listener runs in the bubble phase.
    // Its handler removes both row and span, after which this pointer must not be used.
    Element* span = list->GetChild(1)->GetChild(0);
    span->DispatchEvent("mousedown", {{"button", Variant(0)}});
    EXPECT_EQ(rebuilds, 1);
    // The row has no id, so the log shows its tag name instead.
    EXPECT_EQ(instancer.log, std::vector<std::string>{"select_file:1@div:mousedown:b"});
    // The event still reaches the document although the elements below it on its path were
    // removed.
    EXPECT_EQ(log, std::vector<std::string>{"doc:mousedown:b"});
    EXPECT_EQ(list->GetNumChildren(), 1);
    EXPECT_EQ(instancer.live, 1);
}

}  // namespace
}  // namespace docui::test
