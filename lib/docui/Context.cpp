/*
 * Keeps a stack of documents and turns input into events: pointer input goes to the element under
 * the pointer, keys and text to the element that holds the focus. documents_ runs from back to
 * front, and StackingOrder adds the modal and overlay layers that both drawing and hit testing
 * follow. hover_, active_, focus_ and open_select_ are plain pointers into the documents, so an
 * element that leaves must go through OnElementDetach before it is destroyed. A handler may move
 * the focus, remove elements or unload documents during a dispatch, so methods look at these
 * members again afterwards. An unloaded document is first set aside in unloaded_documents_ and
 * destroyed later by ReleaseUnloadedDocuments.
 */
#include "docui/Context.h"

#include "docui/Core.h"
#include "docui/ElementFormControl.h"
#include "docui/Factory.h"
#include "docui/FileInterface.h"
#include "docui/Internal.h"
#include "docui/Log.h"
#include "docui/LookInterface.h"
#include "docui/RmlBuilder.h"
#include "docui/SystemInterface.h"
#include "docui/font/Utf8.h"

#include <algorithm>

namespace docui {

namespace {

// The gap must be strictly shorter than this: two clicks exactly 0.5 s apart stay two single
// clicks.
constexpr double kDoubleClickSeconds = 0.5;

// Each flag is written as 1 or 0, so a handler finds all the keys present whatever is held down.
void AddModifiers(Dictionary& parameters, int modifiers) {
    parameters["ctrl_key"] = (modifiers & Input::KM_CTRL) ? 1 : 0;
    parameters["shift_key"] = (modifiers & Input::KM_SHIFT) ? 1 : 0;
    parameters["alt_key"] = (modifiers & Input::KM_ALT) ? 1 : 0;
    parameters["meta_key"] = (modifiers & Input::KM_META) ? 1 : 0;
    parameters["caps_lock_key"] = (modifiers & Input::KM_CAPSLOCK) ? 1 : 0;
    parameters["num_lock_key"] = (modifiers & Input::KM_NUMLOCK) ? 1 : 0;
    parameters["scroll_lock_key"] = (modifiers & Input::KM_SCROLLLOCK) ? 1 : 0;
}

// The dot is looked for after the folder is cut off, so dots in folder names do not count, and
// only the last extension goes: "ui.d/menu.old.rml" gives "menu.old".
String FileStem(const String& path) {
    size_t slash = path.find_last_of("/\\");
    String name = slash == String::npos ? path : path.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    return dot == String::npos ? name : name.substr(0, dot);
}

}  // namespace

Context::Context(const String& name, Vector2i dimensions) : name_(name), dimensions_(dimensions) {}

Context::~Context() {
    // Cleared before the documents go, so that unloading finds no focus to hand on, no hover to
    // drop and no select box to hide. The "unload" events are still sent.
    focus_ = hover_ = active_ = nullptr;
    hover_chain_.clear();
    active_chain_.clear();
    open_select_ = nullptr;
    last_click_element_ = nullptr;
    {
        // Under this scope UnloadAllDocuments leaves the documents in unloaded_documents_ instead
        // of destroying them, so they outlive the clearing of the pointers below.
        detail::DeferralScope scope;
        UnloadAllDocuments();
    }
    // An "unload" handler may have set the focus again. The pointers are cleared once more before
    // the elements they could name are destroyed.
    focus_ = hover_ = active_ = nullptr;
    ReleaseUnloadedDocuments();
}

void Context::SetDimensions(Vector2i dimensions) {
    if (dimensions == dimensions_) return;
    dimensions_ = dimensions;
    MarkAllDocumentsDirty();
    // A pointer that stays still may be over another element after the new layout, so the next
    // Update looks again.
    hover_dirty_ = true;
}

void Context::SetDensityIndependentPixelRatio(float ratio) {
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // ratios.
    if (!(ratio > 0.0f) || ratio == density_ratio_) return;
    density_ratio_ = ratio;
    MarkAllDocumentsDirty();
}

void Context::MarkAllDocumentsDirty() {
    for (auto& document : documents_) document->MarkDirty(Element::kDirtyLayout);
}

bool Context::Update() {
    // Documents unloaded since the last update are destroyed here, unless this call comes from
    // inside a handler or other deferred work, where callers up the stack may still hold pointers
    // to them.
    if (!detail::IsDeferring()) ReleaseUnloadedDocuments();
    detail::DeferralScope scope;

    // Iterates over a copy, because a document's Update may load, unload or reorder documents. The
    // raw pointers stay valid even then: unloading only moves the owner to unloaded_documents_.
    std::vector<ElementDocument*> documents;
    for (auto& document : documents_) documents.push_back(static_cast<ElementDocument*>(document.get()));
    for (ElementDocument* document : documents) document->Update();

    LookInterface* look = GetLookInterface();
    bool changed = false;
    // Goes by index and reads the size again each turn, so a documents_ that grows during the
    // look's update leaves no stale iterator.
    for (size_t i = 0; i < documents_.size(); ++i) {
        auto* document = static_cast<ElementDocument*>(documents_[i].get());
        if (!document->IsSubtreeDirty()) continue;
        {
            detail::LookUpdateScope updating;
            if (look) look->UpdateDocument(*document);
            // Cleared before the resize events below are sent, so what their handlers mark dirty
            // is kept for the next update.
            document->ClearDirty();
        }
        changed = true;
    }
    // Elements the look resized hear of it now, outside the look's update, so
    // they may change their content (and lay it out at once) in the handler.
    for (Element* element : detail::TakeQueuedResizes()) {
        if (element->GetContext() == this)
            element->SendQueuedResize();
        else if (element->GetContext() == nullptr)
            element->resize_queued_ = false;  // taken out of its document since
        else
            detail::QueueResize(element);  // another context's, sent by its update
    }
    // The layout may have moved elements under a resting pointer, so hover is worked out again
    // without a mouse move, with the modifiers of the last input. Before the first move, or after
    // the pointer left, there is no position to test.
    if ((changed || hover_dirty_) && mouse_seen_) UpdateHoverChain(last_modifiers_);
    hover_dirty_ = false;
    return true;
}

bool Context::Render() {
    detail::DeferralScope scope;
    LookInterface* look = GetLookInterface();
    for (ElementDocument* document : StackingOrder()) {
        if (!document->IsVisible()) continue;
        if (look)
            look->RenderDocument(*document);
        else
            document->Render();
    }
    return true;
}

// Returns the documents from back to front, in one pass per layer, each keeping the order of
// documents_. With documents_ holding A (modal), B, C (overlay) and D, the passes add B and D,
// then A, then C. A document that is both overlay and modal counts as an overlay.
std::vector<ElementDocument*> Context::StackingOrder() const {
    // Modal documents stay above the others whatever their order, and
    // overlays (the debugger) above everything.
    std::vector<ElementDocument*> order;
    for (int layer = 0; layer < 3; ++layer) {
        for (const auto& document : documents_) {
            auto* d = static_cast<ElementDocument*>(document.get());
            int own = d->IsOverlay() ? 2 : d->IsModal() ? 1 : 0;
            if (own == layer) order.push_back(d);
        }
    }
    return order;
}

// ---------------------------------------------------------------------------
// Documents

ElementDocument* Context::LoadDocument(const String& document_path) {
    String text;
    if (!GetFileInterface()->LoadFile(document_path, text)) {
        Log::Message(Log::LT_ERROR, "Failed to load document %s: the file cannot be read",
                     document_path.c_str());
        return nullptr;
    }
    return LoadDocumentFromMemory(text, document_path);
}

ElementDocument* Context::LoadDocumentFromMemory(const String& rml, const String& source_url) {
    detail::DeferralScope scope;
    // The root is made first and must be an ElementDocument for the content to be built into it.
    // Until InsertDocument it is owned here, so each early return destroys it and leaves
    // documents_ as it was.
    ElementPtr element = Factory::InstanceElement(nullptr, "body", "body", XMLAttributes());
    auto* document = dynamic_cast<ElementDocument*>(element.get());
    if (!document) {
        Log::Message(Log::LT_ERROR, "Failed to load document %s: no document element", source_url.c_str());
        return nullptr;
    }
    // Set before the content is built, so that code running during the build can already reach the
    // context through the document.
    document->context_ = this;
    if (!RmlBuilder::BuildDocument(*document, rml, source_url)) return nullptr;
    InsertDocument(std::move(element));
    // The look hears of the document before the "load" handlers run, so they work on a document
    // the look already knows.
    if (LookInterface* look = GetLookInterface()) look->OnDocumentLoad(*document);
    document->DispatchEvent("load", Dictionary());
    return document;
}

// Makes an empty document. Unlike loading, this neither calls the look's OnDocumentLoad nor sends
// a "load" event.
ElementDocument* Context::CreateDocument(const String& tag) {
    ElementPtr element = Factory::InstanceElement(nullptr, tag, tag, XMLAttributes());
    auto* document = dynamic_cast<ElementDocument*>(element.get());
    if (!document) {
        Log::Message(Log::LT_ERROR, "Cannot create a document from the tag <%s>", tag.c_str());
        return nullptr;
    }
    document->context_ = this;
    InsertDocument(std::move(element));
    return document;
}

ElementDocument* Context::InsertDocument(ElementPtr document) {
    auto* raw = static_cast<ElementDocument*>(document.get());
    documents_.push_back(std::move(document));
    return raw;
}

// Compares addresses without reading through the pointer given, and returns end() for a document
// this context does not hold.
std::vector<ElementPtr>::iterator Context::FindDocument(const ElementDocument* document) {
    return std::find_if(documents_.begin(), documents_.end(),
                        [&](const ElementPtr& d) { return d.get() == document; });
}

void Context::UnloadDocument(ElementDocument* document) {
    if (!document || FindDocument(document) == documents_.end()) return;
    detail::DeferralScope scope;
    // Sent while the document is still in the list and whole, so handlers can use it. They may
    // also change documents_, hence the second search below.
    document->DispatchEvent("unload", Dictionary());
    auto it = FindDocument(document);
    if (it == documents_.end()) return;  // a handler unloaded it already
    // Ownership is taken out before the entry is erased, so the document lives on through the
    // focus change, the detaching and the look's notice that follow.
    ElementPtr owned = std::move(*it);
    documents_.erase(it);
    document->visible_ = false;
    // The focus moves to another document first. OnElementDetach then has to clear only what could
    // not be moved.
    UnfocusDocument(document);
    OnElementDetach(document);
    if (LookInterface* look = GetLookInterface()) look->OnDocumentUnload(*document);
    // Kept rather than destroyed, because this may run from a handler of an element inside this
    // very document.
    unloaded_documents_.push_back(std::move(owned));
    hover_dirty_ = true;
}

// Unloads from the front of the stack backwards until the list is empty, so a document that an
// "unload" handler adds is unloaded as well.
void Context::UnloadAllDocuments() {
    while (!documents_.empty()) UnloadDocument(static_cast<ElementDocument*>(documents_.back().get()));
    if (!detail::IsDeferring()) ReleaseUnloadedDocuments();
}

// The list is moved out before its elements are destroyed, so a destructor that unloads another
// document adds to an empty list and not to one being cleared. The loop then takes up what was
// added.
void Context::ReleaseUnloadedDocuments() {
    while (!unloaded_documents_.empty()) {
        std::vector<ElementPtr> released = std::move(unloaded_documents_);
        unloaded_documents_.clear();
        released.clear();
    }
}

ElementDocument* Context::GetDocument(int index) const {
    if (index < 0 || index >= static_cast<int>(documents_.size())) return nullptr;
    return static_cast<ElementDocument*>(documents_[static_cast<size_t>(index)].get());
}

// An id match in any document wins over a file name match, even one further back. After that the
// name without folder and extension counts: "menu" finds a document loaded from "ui/menu.rml".
// Among equals the one furthest back is returned.
ElementDocument* Context::GetDocument(const String& id) const {
    for (const auto& document : documents_)
        if (document->GetId() == id) return static_cast<ElementDocument*>(document.get());
    for (const auto& document : documents_) {
        auto* d = static_cast<ElementDocument*>(document.get());
        if (!d->GetSourceURL().empty() && FileStem(d->GetSourceURL()) == id) return d;
    }
    return nullptr;
}

void Context::PullToFront(ElementDocument* document, bool front) {
    // The last entry is the one in front. The move changes only the order within a layer: an
    // ordinary document pulled to the front still lies below a modal one.
    auto it = FindDocument(document);
    if (it == documents_.end()) return;
    ElementPtr owned = std::move(*it);
    documents_.erase(it);
    if (front)
        documents_.push_back(std::move(owned));
    else
        documents_.insert(documents_.begin(), std::move(owned));
}

// ---------------------------------------------------------------------------
// Focus

bool Context::OnFocusChange(Element* new_focus) {
    // new_focus must not be null. False means a modal document refused the change, and nothing was
    // altered. True means it was accepted, even if a "blur" handler has since moved the focus
    // elsewhere.
    detail::DeferralScope scope;
    ElementDocument* new_document = new_focus->GetOwnerDocument();
    ElementDocument* old_document = focus_ ? focus_->GetOwnerDocument() : nullptr;
    // While a modal document holds the focus, only modal documents may take it.
    if (old_document && old_document != new_document && old_document->IsModal() &&
        !(new_document && new_document->IsModal()))
        return false;

    // Records in each ancestor which child leads to the focus. This happens even when the focus
    // itself stays the same.
    for (Element* e = new_focus; e->GetParentNode(); e = e->GetParentNode())
        e->GetParentNode()->focus_child_ = e;
    if (new_document) {
        // Removed and added again, so each document appears once and the one focused last is at
        // the end, where UnfocusDocument begins.
        focus_history_.erase(std::remove(focus_history_.begin(), focus_history_.end(), new_document),
                             focus_history_.end());
        focus_history_.push_back(new_document);
    }
    Element* old_focus = focus_;
    if (old_focus == new_focus) return true;
    // Set before "blur" is sent, so its handlers already see the new focus. If one of them moves
    // it again, the test below fails and this element gets no late "focus" event.
    focus_ = new_focus;
    if (old_focus) {
        old_focus->SetPseudoClass("focus", false);
        old_focus->DispatchEvent("blur", Dictionary());
    }
    if (focus_ == new_focus) {
        new_focus->SetPseudoClass("focus", true);
        new_focus->DispatchEvent("focus", Dictionary());
    }
    return true;
}

void Context::UnfocusDocument(ElementDocument* document) {
    // Dropped from the history first, so the loop below cannot hand the focus back to the document
    // being left.
    focus_history_.erase(std::remove(focus_history_.begin(), focus_history_.end(), document),
                         focus_history_.end());
    if (!focus_ || focus_->GetOwnerDocument() != document) return;
    Element* old_focus = focus_;
    // Back to the element focused last in the document focused before.
    while (!focus_history_.empty() && focus_ == old_focus) {
        ElementDocument* previous = focus_history_.back();
        // Tries the element last focused in that document, then the document itself.
        bool focused = previous->GetFocusLeafNode()->Focus() || previous->Focus();
        // A document that did not take the focus is dropped, so each turn either moves the focus
        // and ends the loop or shortens the history.
        if (!focused || focus_ == old_focus)
            focus_history_.erase(std::remove(focus_history_.begin(), focus_history_.end(), previous),
                                 focus_history_.end());
    }
    // No other document took the focus, so it is given up altogether. focus_ is null before "blur"
    // goes out, and handlers see that nothing is focused.
    if (focus_ == old_focus) {
        focus_ = nullptr;
        old_focus->SetPseudoClass("focus", false);
        old_focus->DispatchEvent("blur", Dictionary());
    }
}

void Context::OnElementDetach(Element* root) {
    // Called with the root of the part that is leaving. The parent is offered the focus; if that
    // does not move it, the focus is cleared, here without a "blur" event.
    if (focus_ && root->Contains(focus_)) {
        Element* old_focus = focus_;
        if (Element* parent = root->GetParentNode()) parent->Focus();
        if (focus_ == old_focus) {
            focus_ = nullptr;
            old_focus->SetPseudoClass("focus", false);
        }
    }
    ForgetPointerState(root);
}

// Drops each pointer the context keeps to an element at or below root, apart from the focus. No
// events are sent; the pseudo-classes are taken off so that an element put back later does not
// look hovered or pressed.
void Context::ForgetPointerState(Element* root) {
    auto drop = [&](std::vector<Element*>& chain, const char* pseudo_class) {
        for (auto it = chain.begin(); it != chain.end();) {
            if (root->Contains(*it)) {
                (*it)->SetPseudoClass(pseudo_class, false);
                it = chain.erase(it);
            } else {
                ++it;
            }
        }
    };
    drop(hover_chain_, "hover");
    drop(active_chain_, "active");
    if (hover_ && root->Contains(hover_)) {
        hover_ = nullptr;
        // Lets FindLostHover or the next Update find what lies under the pointer now.
        hover_dirty_ = true;
    }
    if (active_ && root->Contains(active_)) active_ = nullptr;
    if (open_select_ && root->Contains(open_select_)) {
        ElementFormControlSelect* select = open_select_;
        // Cleared before the box is hidden, so code that HideSelectBox runs no longer finds this
        // select as the open one.
        open_select_ = nullptr;
        select->HideSelectBox();
    }
    if (last_click_element_ && root->Contains(last_click_element_)) last_click_element_ = nullptr;
}

// Keeps at most one select box open. The new select is stored before the old one is hidden, so a
// call back here with the same select returns at once. Null means that none is open.
void Context::SetOpenSelect(ElementFormControlSelect* select) {
    if (open_select_ == select) return;
    ElementFormControlSelect* previous = open_select_;
    open_select_ = select;
    if (previous) previous->HideSelectBox();
}

// ---------------------------------------------------------------------------
// Pointer

Element* Context::GetElementAtPoint(Vector2f point) const {
    std::vector<ElementDocument*> order = StackingOrder();
    ElementDocument* modal = nullptr;
    // The order runs from back to front, so the last one found is the topmost modal document.
    // Other modal documents are passed over below as well, and a point that misses the topmost one
    // gives null.
    for (ElementDocument* document : order)
        if (document->IsModal()) modal = document;
    LookInterface* look = GetLookInterface();
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        ElementDocument* document = *it;
        // Overlays only show things; they never take the pointer.
        if (!document->IsVisible() || document->IsOverlay()) continue;
        // A modal document keeps the pointer from the documents below it.
        if (modal && document != modal) continue;
        Element* hit = look ? look->GetElementAtPoint(*document, point)
                            : LookInterface::DefaultElementAtPoint(*document, point);
        if (hit) return hit;
    }
    return nullptr;
}

// Uses the position of the last mouse move, since button and wheel input bring no position of
// their own.
Dictionary Context::MouseParameters(int modifiers) const {
    Dictionary parameters;
    parameters["mouse_x"] = mouse_position_.x;
    parameters["mouse_y"] = mouse_position_.y;
    AddModifiers(parameters, modifiers);
    return parameters;
}

// Makes chain the path from leaf up to the root. Going from button, div, body to label, div, body
// takes the class from the button alone, so the shared ancestors do not flicker. A null leaf
// empties the chain.
void Context::SetChainPseudoClass(std::vector<Element*>& chain, Element* leaf, const char* pseudo_class) {
    std::vector<Element*> new_chain;
    for (Element* e = leaf; e; e = e->GetParentNode()) new_chain.push_back(e);
    for (Element* e : chain)
        if (std::find(new_chain.begin(), new_chain.end(), e) == new_chain.end())
            e->SetPseudoClass(pseudo_class, false);
    for (Element* e : new_chain) e->SetPseudoClass(pseudo_class, true);
    chain = std::move(new_chain);
}

void Context::UpdateHoverChain(int modifiers) {
    detail::DeferralScope scope;
    Element* new_hover = mouse_seen_ ? GetElementAtPoint({static_cast<float>(mouse_position_.x),
                                                          static_cast<float>(mouse_position_.y)})
                                     : nullptr;
    // Done even when the leaf is the same, because its ancestors may have changed.
    SetChainPseudoClass(hover_chain_, new_hover, "hover");
    Element* old_hover = hover_;
    hover_ = new_hover;
    if (old_hover == new_hover) return;

    LookInterface* look = GetLookInterface();
    String cursor = (look && new_hover) ? look->GetCursor(*new_hover) : String();
    // The system is told only when the cursor's name changes. With nothing hovered the name is
    // empty. The look is asked only when another element becomes hovered.
    if (cursor != cursor_) {
        cursor_ = cursor;
        GetSystemInterface()->SetMouseCursor(cursor);
    }
    Dictionary parameters = MouseParameters(modifiers);
    // An element no longer in a document gets no "mouseout". Its handlers may change the hover, so
    // "mouseover" is sent only if new_hover is still the hovered element.
    if (old_hover && old_hover->GetOwnerDocument()) old_hover->DispatchEvent("mouseout", parameters);
    if (new_hover && hover_ == new_hover) new_hover->DispatchEvent("mouseover", parameters);
}

void Context::FindLostHover() {
    // The hovered element was removed since the last update (a list that
    // remakes its rows as it scrolls removes the row under the pointer):
    // the element under the pointer now takes the input, not nothing.
    if (!hover_ && hover_dirty_ && mouse_seen_) UpdateHoverChain(last_modifiers_);
}

bool Context::ProcessMouseMove(int x, int y, int key_modifier_state) {
    detail::DeferralScope scope;
    mouse_position_ = {x, y};
    mouse_seen_ = true;
    last_modifiers_ = key_modifier_state;
    if (LookInterface* look = GetLookInterface())
        look->ProcessMouseMove({static_cast<float>(x), static_cast<float>(y)});
    UpdateHoverChain(key_modifier_state);
    if (hover_) hover_->DispatchEvent("mousemove", MouseParameters(key_modifier_state));
    // True means that nothing was under the pointer, so the caller may use the input itself; the
    // button and wheel methods answer the same way.
    return hover_ == nullptr;
}

bool Context::ProcessMouseButtonDown(int button_index, int key_modifier_state) {
    detail::DeferralScope scope;
    last_modifiers_ = key_modifier_state;
    FindLostHover();
    // A press anywhere outside the open select closes its box, also when there is nothing under
    // the pointer. The press then goes on as usual.
    if (open_select_ && !(hover_ && open_select_->Contains(hover_))) open_select_->HideSelectBox();
    Element* target = hover_;
    if (!target) return true;
    LookInterface* look = GetLookInterface();
    // The look has the first say. A press it takes, such as one on something it draws itself, ends
    // here: no focus change, no active element, no "mousedown".
    if (look && look->ProcessMouseButtonDown(
                    *target, {static_cast<float>(mouse_position_.x), static_cast<float>(mouse_position_.y)},
                    button_index))
        return false;

    if (button_index == 0) {
        // The nearest focusable element at or above the target is asked for the focus. The search
        // stops there even if a modal document refuses it.
        for (Element* e = target; e; e = e->GetParentNode()) {
            if (!e->IsFocusable()) continue;
            e->Focus();
            break;
        }
        if (ElementDocument* document = target->GetOwnerDocument()) PullToFront(document, true);
        // Focus handlers may have removed the target or changed the hover. Then it is not made
        // active and gets no "mousedown" below.
        if (hover_ == target) {
            active_ = target;
            SetChainPseudoClass(active_chain_, target, "active");
        }
    }
    if (hover_ == target) {
        Dictionary parameters = MouseParameters(key_modifier_state);
        parameters["button"] = button_index;
        target->DispatchEvent("mousedown", parameters);
    }
    return false;
}

bool Context::ProcessMouseButtonUp(int button_index, int key_modifier_state) {
    detail::DeferralScope scope;
    last_modifiers_ = key_modifier_state;
    if (LookInterface* look = GetLookInterface()) look->ProcessMouseButtonUp(button_index);
    Dictionary parameters = MouseParameters(key_modifier_state);
    parameters["button"] = button_index;
    if (hover_) hover_->DispatchEvent("mouseup", parameters);

    if (button_index == 0) {
        // Read after "mouseup" was sent: a handler that removed the pressed element has cleared
        // active_ by then, and no click follows.
        Element* pressed = active_;
        active_ = nullptr;
        SetChainPseudoClass(active_chain_, nullptr, "active");
        // A click needs the press and the release on the same element (or
        // the release on one of its descendants).
        if (pressed && hover_ && pressed->Contains(hover_) && pressed->GetOwnerDocument()) {
            pressed->DispatchEvent("click", parameters);
            double now = GetSystemInterface()->GetElapsedTime();
            // Clicks on one element at 0.0, 0.3 and 0.6 s give click, click with dblclick, then
            // click: the second clears last_click_element_, so the third begins a new pair.
            if (last_click_element_ == pressed && now - last_click_time_ < kDoubleClickSeconds) {
                last_click_element_ = nullptr;
                if (pressed->GetOwnerDocument()) pressed->DispatchEvent("dblclick", parameters);
            } else {
                last_click_element_ = pressed;
                last_click_time_ = now;
            }
        }
    }
    return hover_ == nullptr;
}

bool Context::ProcessMouseWheel(Vector2f wheel_delta, int key_modifier_state) {
    detail::DeferralScope scope;
    last_modifiers_ = key_modifier_state;
    FindLostHover();
    if (!hover_) return true;
    Dictionary parameters = MouseParameters(key_modifier_state);
    parameters["wheel_delta_x"] = wheel_delta.x;
    parameters["wheel_delta_y"] = wheel_delta.y;
    hover_->DispatchEvent("mousescroll", parameters);
    return false;
}

bool Context::ProcessMouseWheel(float wheel_delta, int key_modifier_state) {
    return ProcessMouseWheel(Vector2f(0.0f, wheel_delta), key_modifier_state);
}

bool Context::ProcessMouseLeave() {
    detail::DeferralScope scope;
    // With no pointer seen, UpdateHoverChain takes the hovered element as null, which clears the
    // hover classes and sends "mouseout". Update leaves the hover alone until the next move.
    mouse_seen_ = false;
    UpdateHoverChain(last_modifiers_);
    return true;
}

// ---------------------------------------------------------------------------
// Keys and text

bool Context::ProcessKeyDown(Input::KeyIdentifier key_identifier, int key_modifier_state) {
    return ProcessKey("keydown", key_identifier, key_modifier_state);
}

bool Context::ProcessKeyUp(Input::KeyIdentifier key_identifier, int key_modifier_state) {
    return ProcessKey("keyup", key_identifier, key_modifier_state);
}

bool Context::ProcessKey(const char* type, Input::KeyIdentifier key_identifier, int key_modifier_state) {
    detail::DeferralScope scope;
    // Kept so that hover events sent later by Update carry the current modifiers. With nothing
    // focused the key is not sent, and true is returned.
    last_modifiers_ = key_modifier_state;
    if (!focus_) return true;
    Dictionary parameters;
    parameters["key_identifier"] = static_cast<int>(key_identifier);
    AddModifiers(parameters, key_modifier_state);
    return focus_->DispatchEvent(type, parameters);
}

bool Context::ProcessTextInput(char32_t character) {
    String text;
    // The character becomes UTF-8, so one code point may reach the handlers as several bytes of
    // text.
    font::AppendUtf8(text, character);
    return ProcessTextInput(text);
}

bool Context::ProcessTextInput(const String& text) {
    detail::DeferralScope scope;
    // Empty text sends no event, and true is returned as when nothing has the focus.
    if (!focus_ || text.empty()) return true;
    Dictionary parameters;
    parameters["text"] = text;
    return focus_->DispatchEvent("textinput", parameters);
}

}  // namespace docui
