/*
 * Shows a live inspector for one context at a time, built as an ordinary document inside that
 * context. Initialise loads the document and appends a probe element, whose OnUpdate calls Refresh
 * to rewrite the outline and panel from the hovered element. A log observer collects recent
 * messages in the same static record that the other functions share. The probe's destructor clears
 * that record, so the inspector ends with its document, whoever destroys it.
 */
#include "docui/Debugger.h"

#include "docui/Context.h"
#include "docui/Core.h"
#include "docui/Internal.h"
#include "docui/Log.h"
#include "docui/LookInterface.h"
#include "docui/StringUtilities.h"

#include <algorithm>
#include <deque>

namespace docui::Debugger {

namespace {

// Counts messages, not rows on screen; when a ninth arrives the oldest is dropped.
constexpr size_t kLogLines = 8;

// The inspector is a document of the context, drawn above all others and
// never under the pointer: an outline over the hovered element and a panel
// with the element, its box, its computed style and the last log messages.
constexpr const char* kInspector = R"(<rml>
<head>
<title>docui debugger</title>
<style>
body { position: absolute; left: 0; top: 0; right: 0; bottom: 0; pointer-events: none;
       font-size: 12px; color: #e6e6e6; }
#docui-debug-outline { position: fixed; box-sizing: border-box; border: 1px #ff40ff;
                       background-color: rgba(255, 64, 255, 0.12); }
#docui-debug-panel { position: absolute; right: 8px; top: 8px; width: 360px; max-height: 95%;
                     overflow: hidden; padding: 6px 8px; border: 1px #8080a0; border-radius: 4px;
                     background-color: rgba(16, 16, 24, 0.9); }
.docui-debug-title { color: #ffd070; }
.docui-debug-heading { margin-top: 6px; color: #90c0ff; }
.docui-debug-line { white-space: pre-wrap; }
.docui-debug-left { left: 8px; right: auto; }
.log-error { color: #ff8080; }
.log-warning { color: #ffd070; }
</style>
</head>
<body id="docui-debugger">
<div id="docui-debug-outline"></div>
<div id="docui-debug-panel">
<div id="docui-debug-element" class="docui-debug-title"></div>
<div id="docui-debug-box" class="docui-debug-line"></div>
<div class="docui-debug-heading">Computed style</div>
<div id="docui-debug-style"></div>
<div class="docui-debug-heading">Log</div>
<div id="docui-debug-log"></div>
</div>
</body>
</rml>)";

// None of these pointers own anything. When the document dies, only context, document and visible
// are reset, so the element pointers may be used only after document has been tested.
struct Inspector {
    Context* context = nullptr;
    ElementDocument* document = nullptr;
    Element* outline = nullptr;
    Element* panel = nullptr;
    Element* element = nullptr;
    Element* box = nullptr;
    Element* style = nullptr;
    Element* log = nullptr;
    bool visible = false;
    std::deque<std::pair<int, String>> messages;
};

Inspector& Get() {
    static Inspector inspector;
    return inspector;
}

// Collects messages while the inspector is hidden too, so the panel has a history when it opens.
// The text on screen changes only at the next Refresh.
void Observe(int type, const String& text) {
    auto& messages = Get().messages;
    messages.emplace_back(type, text);
    while (messages.size() > kLogLines) messages.pop_front();
}

// Builds a one-line summary in the form of an opening tag, leaving out an empty id or class. A
// button with id ok that is hovered reads: button id="ok" :hover, between angle brackets. The
// result is plain text, so the caller must encode it before using it as RML.
String Describe(const Element& element) {
    String text = "<" + element.GetTagName();
    if (!element.GetId().empty()) text += " id=\"" + element.GetId() + "\"";
    String classes = element.GetClassNames();
    if (!classes.empty()) text += " class=\"" + classes + "\"";
    for (const String& pseudo : element.GetActivePseudoClasses()) text += " :" + pseudo;
    return text + ">";
}

// Each line is encoded, but row_class goes in as it is and must be a plain class name. An empty
// list gives an empty string, which clears the element it is assigned to.
String Lines(const StringList& lines, const char* row_class = "docui-debug-line") {
    String rml;
    for (const String& line : lines)
        rml += String("<div class=\"") + row_class + "\">" + StringUtilities::EncodeRml(line) + "</div>";
    return rml;
}

void Refresh() {
    Inspector& in = Get();
    if (!in.visible || !in.document || !in.context) return;
    Element* hover = in.context->GetHoverElement();
    if (hover) {
        const ElementBox& b = hover->GetBox();
        String style;
        FormatString(style, "left: %gpx; top: %gpx; width: %gpx; height: %gpx;", b.position.x, b.position.y,
                     b.size.x, b.size.y);
        // Replaces the whole attribute, which also removes the "display: none;" set when nothing
        // was hovered.
        in.outline->SetAttribute("style", style);
        // The panel keeps off the half of the window the element is in.
        const float middle = static_cast<float>(in.context->GetDimensions().x) / 2;
        // The element's centre decides. In a window 1000 wide, an element at 600 with width 200
        // has its centre at 700, past 500, so the panel goes left; a centre of exactly 500 leaves
        // it on the right.
        in.panel->SetClass("docui-debug-left", b.position.x + b.size.x / 2 > middle);
        in.element->SetInnerRML(StringUtilities::EncodeRml(Describe(*hover)));
        String box;
        // The scroll size is shown as at least the client size: scroll 80 with client 100 prints
        // 100.
        FormatString(box, "at %g, %g  size %g x %g\nclient %g x %g  scroll %g x %g  top %g", b.position.x,
                     b.position.y, b.size.x, b.size.y, b.client_size.x, b.client_size.y,
                     std::max(b.scroll_size.x, b.client_size.x), std::max(b.scroll_size.y, b.client_size.y),
                     hover->GetScrollTop());
        in.box->SetInnerRML(StringUtilities::EncodeRml(box));
        StringList lines;
        // Without a look the list stays empty and the style section is blanked.
        if (LookInterface* look = GetLookInterface()) look->GetStyleDescription(*hover, lines);
        in.style->SetInnerRML(Lines(lines));
    } else {
        in.outline->SetAttribute("style", "display: none;");
        in.element->SetInnerRML("(nothing under the pointer)");
        in.box->SetInnerRML("");
        in.style->SetInnerRML("");
    }
    // The rows are gathered before SetInnerRML is called, so a message logged during that call
    // cannot alter the deque while it is being iterated.
    String log;
    for (const auto& [type, text] : in.messages) {
        const char* row = type == Log::LT_ERROR || type == Log::LT_ASSERT ? "log-error"
                          : type == Log::LT_WARNING                       ? "log-warning"
                                                                          : "docui-debug-line";
        log += Lines({text}, row);
    }
    in.log->SetInnerRML(log);
}

// Refreshes the inspector at every update of its context; it lives in the
// inspector's document, so the document's end is the inspector's end.
class Probe : public Element {
public:
    explicit Probe(ElementDocument* document) : Element("docui-debugger-probe"), document_(document) {
        SetAttribute("style", "display: none;");
    }
    ~Probe() override {
        Inspector& in = Get();
        // A closed document is destroyed only at its context's next update, when the record may
        // already describe a new inspector or be empty. The test keeps a late probe from wiping
        // the newer state.
        if (in.document != document_) return;
        in.context = nullptr;
        in.document = nullptr;
        in.visible = false;
    }

protected:
    void OnUpdate() override { Refresh(); }

private:
    // Only compared, never dereferenced, so it does no harm while the document is being destroyed.
    ElementDocument* document_;
};

}  // namespace

bool Initialise(Context* context) {
    if (!context) return false;
    Inspector& in = Get();
    // A repeated call for the same context keeps the loaded document and just hides it.
    if (in.document && in.context == context) {
        SetVisible(false);
        return true;
    }
    if (in.document) in.document->Close();
    ElementDocument* document = context->LoadDocumentFromMemory(kInspector, "[docui debugger]");
    if (!document) return false;
    document->SetOverlay(true);
    document->AppendChild(ElementPtr(new Probe(document)));
    in.context = context;
    in.document = document;
    // Each id looked up here must exist in kInspector, because Refresh uses the pointers without a
    // null test.
    in.outline = document->GetElementById("docui-debug-outline");
    in.panel = document->GetElementById("docui-debug-panel");
    in.element = document->GetElementById("docui-debug-element");
    in.box = document->GetElementById("docui-debug-box");
    in.style = document->GetElementById("docui-debug-style");
    in.log = document->GetElementById("docui-debug-log");
    // Matches the document, which is loaded hidden; SetVisible relies on the flag to skip calls
    // that change nothing.
    in.visible = false;
    detail::SetLogObserver(&Observe);
    return true;
}

void Shutdown() {
    Inspector& in = Get();
    // Removes the observer only if it is still this one, leaving any other in place.
    if (detail::GetLogObserver() == &Observe) detail::SetLogObserver(nullptr);
    // Still alive only when the host shuts the debugger down before the
    // toolkit.
    if (in.document) in.document->Close();
    in = Inspector();
}

void SetVisible(bool visibility) {
    Inspector& in = Get();
    if (!in.document) {
        in.visible = false;
        return;
    }
    if (visibility == in.visible) return;
    // Set before Refresh runs, since Refresh returns at once while the flag is false.
    in.visible = visibility;
    if (visibility) {
        // Without focus or modality, the inspected documents keep their focus and input.
        in.document->Show(ModalFlag::None, FocusFlag::None);
        // Fills the panel now, so that a Render before the next Update does not draw old contents.
        Refresh();
    } else {
        in.document->Hide();
    }
}

bool IsVisible() {
    return Get().visible;
}

}  // namespace docui::Debugger
