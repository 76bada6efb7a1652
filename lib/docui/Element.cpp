/*
 * Holds the node tree behind a document: each element owns its children, and changes to
 * attributes, classes, text or children run through a few central methods that keep the derived
 * state in step. A change drops the cached markup it affects and marks the path up to the root
 * dirty, and the size getters use that mark to have the look lay the document out before they
 * answer. Events travel along a path of ancestors fixed at the start, while released elements wait
 * in a queue so the raw pointers in use stay valid. Calls out to listeners and slots can change
 * the tree, so code around them works on copies or looks things up again.
 */
#include "docui/Element.h"

#include "docui/Context.h"
#include "docui/Core.h"
#include "docui/ElementDocument.h"
#include "docui/Event.h"
#include "docui/EventListener.h"
#include "docui/Factory.h"
#include "docui/Internal.h"
#include "docui/Log.h"
#include "docui/RmlBuilder.h"
#include "docui/StringUtilities.h"

#include <algorithm>
#include <deque>

namespace docui {

namespace {

// Strips one colon only, so ":hover" and "hover" name the same state.
String StripColon(const String& name) {
    return (!name.empty() && name[0] == ':') ? name.substr(1) : name;
}

}  // namespace

void ElementDeleter::operator()(Element* element) const {
    if (!element) return;
    // The owning pointer has already let go here, so the queue becomes the only holder of the
    // element until the deferral ends.
    if (detail::IsDeferring()) {
        detail::QueueRelease(element);
        return;
    }
    detail::DestroyElement(element);
}

void detail::DestroyElement(Element* element) {
    ElementDeleter::Destroy(element);
}

void ElementDeleter::Destroy(Element* element) {
    // An element made by an instancer has to go back to that instancer; plain delete is only for
    // those without one.
    if (element->instancer_)
        element->instancer_->ReleaseElement(element);
    else
        delete element;
}

Element::Element(const String& tag) : tag_(tag) {}

Element::~Element() {
    // The resize queue was given a raw pointer to this element, which must not outlive it.
    if (resize_queued_) detail::ForgetResize(this);
    DetachAllListeners();
    attribute_listeners_.clear();
    // Children go first in document order; they no longer see a parent or a
    // document, which are half gone by now.
    std::vector<ElementPtr> children = std::move(children_);
    children_.clear();
    focus_child_ = nullptr;
    // All children are cut loose before the first one is released, so no child's destructor can
    // climb into this element or reach a sibling through it.
    for (auto& child : children) {
        child->parent_ = nullptr;
        child->SetOwnerDocumentRecursive(nullptr);
    }
    // Released one by one because the order in which a vector destroys its elements is not
    // promised. During a deferral this only queues them, so they may outlive this element, already
    // without a parent.
    for (auto& child : children) child.reset();
}

// ---------------------------------------------------------------------------
// Identity, classes, pseudo-classes

void Element::SetId(const String& id) {
    // Goes through the attribute so that id_, the markup and the styles agree; AttributeChanged
    // writes id_.
    SetAttribute("id", id);
}

bool Element::IsClassSet(const String& class_name) const {
    return std::find(classes_.begin(), classes_.end(), class_name) != classes_.end();
}

void Element::SetClass(const String& class_name, bool activate) {
    // Returns when the class is already in the wanted state, which also guarantees that the find
    // in the erase branch below succeeds.
    if (class_name.empty() || IsClassSet(class_name) == activate) return;
    // Edits a copy: classes_ is rebuilt from the joined text by AttributeChanged. With classes "a
    // b", activating "c" sets the attribute to "a b c".
    StringList classes = classes_;
    if (activate)
        classes.push_back(class_name);
    else
        classes.erase(std::find(classes.begin(), classes.end(), class_name));
    String joined;
    StringUtilities::JoinString(joined, classes, ' ');
    // Removing the last class removes the attribute too, so the markup does not keep an empty
    // class="".
    if (joined.empty())
        RemoveAttribute("class");
    else
        SetAttribute("class", joined);
}

void Element::SetClassNames(const String& class_names) {
    if (StringUtilities::StripWhitespace(class_names).empty())
        RemoveAttribute("class");
    else
        SetAttribute("class", class_names);
}

String Element::GetClassNames() const {
    String joined;
    StringUtilities::JoinString(joined, classes_, ' ');
    return joined;
}

void Element::SetPseudoClass(const String& pseudo_class, bool activate) {
    String name = StripColon(pseudo_class);
    auto it = std::find(pseudo_classes_.begin(), pseudo_classes_.end(), name);
    // One test covers both no-ops: activating a state that is set and clearing one that is not.
    if ((it != pseudo_classes_.end()) == activate) return;
    if (activate)
        pseudo_classes_.push_back(name);
    else
        pseudo_classes_.erase(it);
    // Only the style is marked. Pseudo-classes do not appear in the markup, so the cached inner
    // RML stays valid.
    MarkDirty(kDirtyStyle);
}

bool Element::IsPseudoClassSet(const String& pseudo_class) const {
    String name = StripColon(pseudo_class);
    return std::find(pseudo_classes_.begin(), pseudo_classes_.end(), name) != pseudo_classes_.end();
}

// ---------------------------------------------------------------------------
// Attributes

void Element::SetAttribute(const String& name, const String& value) {
    if (name.empty()) return;
    Variant variant(value);
    for (auto& [key, current] : attributes_) {
        if (key != name) continue;
        // Setting an equal value is not a change: no slot runs, nothing gets dirty and an "on..."
        // listener is not made anew.
        if (current == variant) return;
        current = variant;
        AttributeChanged(name, &current);
        // Must return here, since AttributeChanged runs code that may alter attributes_ and so
        // invalidate the loop.
        return;
    }
    attributes_.emplace_back(name, variant);
    AttributeChanged(name, &attributes_.back().second);
}

// The returned pointer refers into attributes_ and holds only until that list next changes.
const Variant* Element::GetAttribute(const String& name) const {
    for (const auto& [key, value] : attributes_)
        if (key == name) return &value;
    return nullptr;
}

bool Element::HasAttribute(const String& name) const {
    return GetAttribute(name) != nullptr;
}

void Element::RemoveAttribute(const String& name) {
    auto it = std::find_if(attributes_.begin(), attributes_.end(),
                           [&](const auto& attribute) { return attribute.first == name; });
    if (it == attributes_.end()) return;
    attributes_.erase(it);
    AttributeChanged(name, nullptr);
}

// Merges into the present attributes: names missing from the list keep their values. Each entry
// passes through SetAttribute as text, with all its side effects.
void Element::SetAttributes(const ElementAttributes& attributes) {
    for (const auto& [name, value] : attributes) SetAttribute(name, value.Get<String>());
}

bool Element::GetAttributeForStyle(const std::string& name, std::string& value) const {
    const Variant* attribute = GetAttribute(name);
    if (!attribute) return false;
    value = attribute->Get<String>();
    return true;
}

// The single place where a set, changed or removed attribute takes effect. A null `value` means
// removed, and the empty text that results clears id_ or classes_.
void Element::AttributeChanged(const String& name, const Variant* value) {
    // `value` may point into attributes_; copy what is needed before anything
    // can change the list.
    String text = value ? value->Get<String>() : String();
    if (name == "id") {
        id_ = text;
    } else if (name == "class") {
        classes_.clear();
        StringList parts;
        size_t start = 0;
        // Splits at whitespace and drops duplicates, keeping the first: " a  b a" gives "a" and
        // "b". Trailing blanks leave `end` equal to `start` at the end of the text, so no empty
        // class is added.
        while (start < text.size()) {
            while (start < text.size() && StringUtilities::IsWhitespace(text[start])) ++start;
            size_t end = start;
            while (end < text.size() && !StringUtilities::IsWhitespace(text[end])) ++end;
            if (end > start) {
                String item = text.substr(start, end - start);
                if (!IsClassSet(item)) classes_.push_back(item);
            }
            start = end;
        }
    }
    // Needs at least one character after "on": "onclick" becomes the type "click", while an
    // attribute named just "on" is an ordinary one.
    if (name.size() > 2 && name[0] == 'o' && name[1] == 'n')
        UpdateEventAttribute(name, value ? &text : nullptr);
    // Starts at the parent because an element's attributes are part of its parent's inner markup,
    // not of its own.
    if (parent_) parent_->InvalidateInnerRML();
    MarkDirty(kDirtyStyle);
    // Comes last, so an override already sees the new id, classes and listeners.
    OnAttributeChange({name});
}

void Element::UpdateEventAttribute(const String& name, const String* value) {
    String type = name.substr(2);
    for (auto it = attribute_listeners_.begin(); it != attribute_listeners_.end(); ++it) {
        if (it->first != name) continue;
        EventListener* previous = it->second;
        // The entry goes before the listener is detached, because OnDetach runs foreign code that
        // should not find the old pair still listed.
        attribute_listeners_.erase(it);
        RemoveEventListener(type, previous, false);
        break;
    }
    // A null value means the attribute was removed, so dropping the old listener was all there was
    // to do.
    if (!value) return;
    EventListener* listener = Factory::InstanceEventListener(*value, this);
    if (!listener) return;
    attribute_listeners_.emplace_back(name, listener);
    AddEventListener(type, listener, false);
}

// ---------------------------------------------------------------------------
// Tree

Context* Element::GetContext() const {
    return owner_document_ ? owner_document_->context_ : nullptr;
}

Element* Element::GetChild(int index) const {
    if (index < 0 || index >= static_cast<int>(children_.size())) return nullptr;
    return children_[static_cast<size_t>(index)].get();
}

int Element::GetChildIndex() const {
    if (!parent_) return -1;
    for (size_t i = 0; i < parent_->children_.size(); ++i)
        if (parent_->children_[i].get() == this) return static_cast<int>(i);
    return -1;
}

Element* Element::GetNextSibling() const {
    int index = GetChildIndex();
    // For the last child the index is one past the end, which GetChild answers with null.
    return index < 0 ? nullptr : parent_->GetChild(index + 1);
}

Element* Element::GetPreviousSibling() const {
    int index = GetChildIndex();
    // Covers both an element without a parent (-1) and the first child (0).
    return index <= 0 ? nullptr : parent_->GetChild(index - 1);
}

bool Element::Contains(const Element* element) const {
    // Climbs from the candidate instead of searching the subtree, so the cost is the depth of the
    // tree; null gives false.
    for (const Element* e = element; e; e = e->parent_)
        if (e == this) return true;
    return false;
}

void Element::SetParent(Element* parent) {
    parent_ = parent;
    SetOwnerDocumentRecursive(parent ? parent->owner_document_ : nullptr);
}

// Each element stores its document itself, so moving a subtree has to rewrite the pointer in all
// of its descendants.
void Element::SetOwnerDocumentRecursive(ElementDocument* document) {
    owner_document_ = document;
    for (auto& child : children_) child->SetOwnerDocumentRecursive(document);
}

std::vector<ElementPtr>::iterator Element::FindChild(const Element* child) {
    return std::find_if(children_.begin(), children_.end(),
                        [&](const ElementPtr& c) { return c.get() == child; });
}

Element* Element::AppendChild(ElementPtr child) {
    // Null is never among the children, so FindChild yields end() and the child goes last.
    return InsertBefore(std::move(child), nullptr);
}

Element* Element::InsertBefore(ElementPtr child, Element* adjacent) {
    if (!child) return nullptr;
    Element* raw = child.get();
    children_.insert(FindChild(adjacent), std::move(child));
    raw->SetParent(this);
    // Must follow SetParent: MarkDirty climbs parent_, and only then does the mark reach the new
    // ancestors.
    raw->MarkDirty(kDirtyAll);
    InvalidateInnerRML();
    MarkDirty(kDirtyLayout);
    // Begins with the new child itself and goes up to the root, so an ancestor hears of additions
    // at any depth. Only the top of an attached subtree is reported, not its descendants.
    for (Element* ancestor = raw; ancestor; ancestor = ancestor->parent_) ancestor->OnChildAdd(raw);
    return raw;
}

ElementPtr Element::ReplaceChild(ElementPtr inserted, Element* replaced) {
    // When `replaced` is not a child, the new element is still attached, at the end, and null is
    // returned.
    if (FindChild(replaced) == children_.end()) {
        AppendChild(std::move(inserted));
        return ElementPtr();
    }
    // Inserting first keeps the position: with `replaced` at index 2, the new element takes 2, the
    // old one moves to 3 and is then removed. A null `inserted` simply removes the old one.
    InsertBefore(std::move(inserted), replaced);
    return RemoveChild(replaced);
}

ElementPtr Element::RemoveChild(Element* child) {
    if (FindChild(child) == children_.end()) return ElementPtr();
    // Runs while the child is still linked, so the slots can still read its parent and document.
    for (Element* ancestor = child; ancestor; ancestor = ancestor->parent_) ancestor->OnChildRemove(child);
    if (Context* context = GetContext()) context->OnElementDetach(child);
    // FocusLeaf follows this pointer, so it must not keep leading to a child that has left.
    if (focus_child_ == child) focus_child_ = nullptr;
    // The notifications above may have changed the children; look again.
    auto it = FindChild(child);
    if (it == children_.end()) return ElementPtr();
    // Ownership passes to the caller; dropping the result releases the element.
    ElementPtr removed = std::move(*it);
    children_.erase(it);
    removed->SetParent(nullptr);
    InvalidateInnerRML();
    MarkDirty(kDirtyLayout);
    return removed;
}

Element* Element::GetElementById(const String& id) {
    // Elements without an id hold an empty id_, so an empty search would match the first of them.
    if (id.empty()) return nullptr;
    // Breadth first: the shallowest of duplicate ids wins.
    std::deque<Element*> queue;
    for (auto& child : children_) queue.push_back(child.get());
    while (!queue.empty()) {
        Element* element = queue.front();
        queue.pop_front();
        if (element->id_ == id) return element;
        for (auto& child : element->children_) queue.push_back(child.get());
    }
    return nullptr;
}

// Depth first, in document order. Matches are added to what the list already holds, and this
// element itself is not tested.
void Element::GetElementsByTagName(ElementList& elements, const String& tag) {
    for (auto& child : children_) {
        if (child->tag_ == tag) elements.push_back(child.get());
        child->GetElementsByTagName(elements, tag);
    }
}

void Element::GetElementsByClassName(ElementList& elements, const String& class_name) {
    for (auto& child : children_) {
        if (child->IsClassSet(class_name)) elements.push_back(child.get());
        child->GetElementsByClassName(elements, class_name);
    }
}

// ---------------------------------------------------------------------------
// Inner RML

void Element::InvalidateInnerRML() {
    // Climbs all the way without stopping at an element that has no cached text, because one
    // further up may still have it.
    for (Element* e = this; e; e = e->parent_) e->inner_rml_.reset();
}

String Element::GetInnerRML() const {
    String content;
    GetInnerRML(content);
    return content;
}

void Element::GetInnerRML(String& content) const {
    if (inner_rml_) {
        content = *inner_rml_;
        return;
    }
    content.clear();
    // The rebuilt text is not stored, so each call walks the subtree until markup is set again.
    for (const auto& child : children_) child->GetRML(content);
}

void Element::GetRML(String& content) const {
    content += '<';
    content += tag_;
    for (const auto& [name, value] : attributes_) {
        content += ' ';
        content += name;
        content += "=\"";
        content += StringUtilities::EncodeRml(value.Get<String>());
        content += '"';
    }
    content += '>';
    // A separate string is needed: GetInnerRML replaces its argument, while GetRML appends to it.
    String inner;
    GetInnerRML(inner);
    content += inner;
    content += "</";
    content += tag_;
    content += '>';
}

void Element::SetInnerRML(const String& rml) {
    if (GetInnerRML() == rml) return;
    while (!children_.empty()) RemoveChild(children_.back().get());
    if (!rml.empty() && !RmlBuilder::BuildFragment(*this, rml)) {
        // Keep the text visible rather than losing it.
        AppendChild(Factory::InstanceText(rml));
    }
    // Has to come after the children are in place, since each removal and insertion above resets
    // the cache.
    inner_rml_ = rml;
    MarkDirty(kDirtyLayout);
}

String Element::GetTextContent() const {
    String text;
    if (auto* self = dynamic_cast<const ElementText*>(this)) text += self->GetText();
    for (const auto& child : children_) text += child->GetTextContent();
    return text;
}

// ---------------------------------------------------------------------------
// Events

void Element::AddEventListener(const String& type, EventListener* listener, bool in_capture_phase) {
    if (!listener) return;
    // A registration is the triple of listener, type and phase. The same listener may be added
    // again for another type or phase.
    for (const auto& entry : listeners_)
        if (entry.listener == listener && entry.type == type && entry.capture == in_capture_phase) return;
    listeners_.push_back({type, listener, in_capture_phase, detail::NextListenerSerial()});
    // One entry is added per registration, so an element stands here twice when it uses the
    // listener for two types.
    listener->attachments_.push_back(this);
    listener->OnAttach(this);
}

void Element::RemoveEventListener(const String& type, EventListener* listener, bool in_capture_phase) {
    auto it = std::find_if(listeners_.begin(), listeners_.end(), [&](const ListenerEntry& entry) {
        return entry.listener == listener && entry.type == type && entry.capture == in_capture_phase;
    });
    if (it == listeners_.end()) return;
    listeners_.erase(it);
    auto& attachments = listener->attachments_;
    // Erases a single entry, matching the one registration removed; others of this element stay.
    attachments.erase(std::find(attachments.begin(), attachments.end(), this));
    // Called last, after both lists are consistent; the listener is not touched again afterwards.
    listener->OnDetach(this);
}

// Drops every registration of the listener at once and, unlike RemoveEventListener, does not call
// OnDetach.
void Element::ForgetListener(EventListener* listener) {
    listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                    [&](const ListenerEntry& entry) { return entry.listener == listener; }),
                     listeners_.end());
    auto& attachments = listener->attachments_;
    attachments.erase(std::remove(attachments.begin(), attachments.end(), this), attachments.end());
}

void Element::DetachAllListeners() {
    while (!listeners_.empty()) {
        // Takes a copy and erases the entry before calling out, and restarts from the front each
        // time, so OnDetach may itself change listeners_.
        ListenerEntry entry = listeners_.front();
        listeners_.erase(listeners_.begin());
        auto& attachments = entry.listener->attachments_;
        attachments.erase(std::find(attachments.begin(), attachments.end(), this));
        entry.listener->OnDetach(this);
    }
}

// Looks for the registration, not the listener: one removed and added again during a dispatch has
// a new serial and waits for the next event.
bool Element::HasListenerSerial(std::uint64_t serial) const {
    return std::any_of(listeners_.begin(), listeners_.end(),
                       [&](const ListenerEntry& entry) { return entry.serial == serial; });
}

void Element::CallListeners(Event& event, EventPhase phase) {
    struct Pending {
        EventListener* listener;
        std::uint64_t serial;
    };
    // A snapshot, because handlers may add or remove listeners while it is walked. Those added now
    // are not called for this event on this element.
    std::vector<Pending> pending;
    auto collect = [&](bool capture) {
        for (const auto& entry : listeners_)
            if (entry.capture == capture && entry.type == event.type_)
                pending.push_back({entry.listener, entry.serial});
    };
    // At the target both kinds run, capture listeners first; on an ancestor only those of the
    // current phase do.
    if (phase == EventPhase::Capture || phase == EventPhase::Target) collect(true);
    if (phase == EventPhase::Bubble || phase == EventPhase::Target) collect(false);
    for (const Pending& p : pending) {
        // A listener removed (or destroyed) by an earlier one is skipped.
        if (!HasListenerSerial(p.serial)) continue;
        event.current_ = this;
        event.phase_ = phase;
        p.listener->ProcessEvent(event);
        // A plain StopPropagation does not end this loop: the remaining listeners of the same
        // element still run.
        if (!event.IsImmediatePropagating()) break;
    }
}

bool Element::DispatchEvent(const String& type, const Dictionary& parameters) {
    detail::EventRules rules = detail::RulesForEvent(type);
    return DispatchEvent(type, parameters, rules.interruptible, rules.bubbles);
}

bool Element::DispatchEvent(const String& type, const Dictionary& parameters, bool interruptible,
                            bool bubbles) {
    // While this scope lives, releases are queued, which keeps the raw pointers in `ancestors`
    // valid even if a handler removes those elements.
    detail::DeferralScope keep_alive;
    Event event(this, type, parameters, interruptible);
    // The path is fixed before the first listener runs, so moving the target in a handler does not
    // change who gets the event.
    std::vector<Element*> ancestors;
    for (Element* e = parent_; e; e = e->parent_) ancestors.push_back(e);

    // Walks from the root down. For an item in a list in a body the order is body, list, item,
    // then list and body again if the event bubbles.
    for (auto it = ancestors.rbegin(); it != ancestors.rend() && event.IsPropagating(); ++it)
        (*it)->CallListeners(event, EventPhase::Capture);
    if (event.IsPropagating()) CallListeners(event, EventPhase::Target);
    if (bubbles) {
        for (Element* ancestor : ancestors) {
            if (!event.IsPropagating()) break;
            ancestor->CallListeners(event, EventPhase::Bubble);
        }
    }

    // Default actions still run after a plain StopPropagation (a handler that
    // stops a click must not keep a check box from toggling); stopping the
    // event immediately skips them.
    if (event.IsImmediatePropagating()) {
        // Default actions have no capture pass: the target comes first, then the ancestors from
        // the nearest outwards.
        event.current_ = this;
        event.phase_ = EventPhase::Target;
        ProcessDefaultAction(event);
        if (bubbles) {
            for (Element* ancestor : ancestors) {
                if (!event.IsImmediatePropagating()) break;
                event.current_ = ancestor;
                event.phase_ = EventPhase::Bubble;
                ancestor->ProcessDefaultAction(event);
            }
        }
    }
    return event.IsPropagating();
}

void Element::ProcessDefaultAction(Event& event) {
    // A bubbling event brings this call to each ancestor too; acting only at the target keeps one
    // wheel turn from scrolling several times.
    if (event.GetType() != "mousescroll" || event.GetTargetElement() != this) return;
    float delta = event.GetParameter<float>("wheel_delta_y", 0.0f) * detail::kWheelStepPixels;
    if (delta == 0.0f) return;
    // The nearest element that can still scroll that way takes the wheel.
    for (Element* e = this; e; e = e->parent_) {
        if (!e->CanScrollVertically()) continue;
        float before = e->GetScrollTop();
        e->SetScrollTop(before + delta);
        // An unchanged offset means this element is already at its end, so the wheel passes
        // outwards. At offset 300 of 300, scrolling down moves an ancestor instead.
        if (e->GetScrollTop() != before) return;
    }
}

// ---------------------------------------------------------------------------
// Focus, clicks, visibility

bool Element::IsFocusable() const {
    // A text run never takes focus, whatever its box says.
    return box_.focusable && dynamic_cast<const ElementText*>(this) == nullptr;
}

bool Element::IsVisible() const {
    return box_.displayed;
}

bool Element::Focus() {
    Context* context = GetContext();
    if (!context || !IsFocusable()) return false;
    return context->OnFocusChange(this);
}

void Element::Blur() {
    if (!parent_) return;
    Context* context = GetContext();
    // If this element holds the focus, the parent is asked to take it. Otherwise only the
    // remembered path is cut, so that FocusLeaf no longer leads here.
    if (context && context->GetFocusElement() == this)
        parent_->Focus();
    else if (parent_->focus_child_ == this)
        parent_->focus_child_ = nullptr;
}

void Element::Click() {
    Context* context = GetContext();
    // Runs the full dispatch, default actions included; without a context the event carries no
    // mouse parameters.
    DispatchEvent("click", context ? context->MouseParameters(0) : Dictionary());
}

Element* Element::FocusLeaf() {
    Element* leaf = this;
    while (leaf->focus_child_) leaf = leaf->focus_child_;
    return leaf;
}

// ---------------------------------------------------------------------------
// Scrolling and boxes

void Element::UpdateLayoutNow() const {
    ElementDocument* document = owner_document_;
    // The last test stops recursion: the look may read sizes while it lays out, and those reads
    // must then return the stored box.
    if (!document || !document->subtree_dirty_ || detail::IsLookUpdating()) return;
    LookInterface* look = GetLookInterface();
    Context* context = document->context_;
    if (!look || !context) return;
    {
        detail::LookUpdateScope updating;
        look->UpdateDocument(*document);
        // With the marks cleared, further size reads do no layout until something changes again.
        document->ClearDirty();
    }
    // The layout may have moved boxes under a resting mouse, so the hover state has to be worked
    // out again.
    context->hover_dirty_ = true;
}

float Element::GetScrollHeight() const {
    UpdateLayoutNow();
    // Never less than the client height, so content that fits leaves nothing to scroll.
    return std::max(box_.scroll_size.y, box_.client_size.y);
}
float Element::GetScrollWidth() const {
    UpdateLayoutNow();
    return std::max(box_.scroll_size.x, box_.client_size.x);
}
float Element::GetClientHeight() const {
    UpdateLayoutNow();
    return box_.client_size.y;
}
float Element::GetClientWidth() const {
    UpdateLayoutNow();
    return box_.client_size.x;
}
Vector2f Element::GetAbsoluteOffset() const {
    UpdateLayoutNow();
    return box_.position;
}
float Element::GetOffsetWidth() const {
    UpdateLayoutNow();
    return box_.size.x;
}
float Element::GetOffsetHeight() const {
    UpdateLayoutNow();
    return box_.size.y;
}

// With content 500 high in a client area of 200 the limit is 300; with content 120 high the scroll
// height counts as 200 and the limit is 0.
Vector2f Element::ScrollLimit() const {
    return {std::max(0.0f, GetScrollWidth() - GetClientWidth()),
            std::max(0.0f, GetScrollHeight() - GetClientHeight())};
}

void Element::SetScrollTop(float scroll_top) {
    // The offset goes in by reference: computing the limit may trigger a layout that clamps it,
    // and ScrollAxisTo must compare with the value after that.
    ScrollAxisTo(scroll_offset_.y, scroll_top, ScrollLimit().y);
}

void Element::SetScrollLeft(float scroll_left) {
    ScrollAxisTo(scroll_offset_.x, scroll_left, ScrollLimit().x);
}

void Element::ScrollAxisTo(float& offset, float target, float limit) {
    float value = std::clamp(target, 0.0f, limit);
    // A target past the end sends nothing when already there: with limit 300 and offset 300, a
    // target of 350 clamps to 300.
    if (value == offset) return;
    offset = value;
    MarkDirty(kDirtyScroll);
    DispatchEvent("scroll", Dictionary());
}

// Pulls the offset back when the content shrinks or the area grows, without sending "scroll" or
// marking anything dirty.
void Element::ClampScroll() {
    Vector2f limit = ScrollLimit();
    scroll_offset_.x = std::clamp(scroll_offset_.x, 0.0f, limit.x);
    scroll_offset_.y = std::clamp(scroll_offset_.y, 0.0f, limit.y);
}

void Element::SetBox(const ElementBox& box) {
    // Compared before box_ is overwritten. Only the client size counts; a box that merely moves
    // causes no "resize".
    const bool resized = box.client_size != box_.client_size;
    box_ = box;
    ClampScroll();
    if (!resized || resize_queued_) return;
    // Only a "resize" listener on this very element gets the event queued; one on an ancestor does
    // not count.
    for (const ListenerEntry& entry : listeners_) {
        if (entry.type != "resize") continue;
        resize_queued_ = true;
        detail::QueueResize(this);
        break;
    }
}

void Element::SendQueuedResize() {
    // Cleared before the dispatch, so a size change caused by a handler can queue another event.
    resize_queued_ = false;
    DispatchEvent("resize", Dictionary());
}

bool Element::IsPointWithinElement(Vector2f point) const {
    // Tests the stored box and, unlike the size getters, does not bring the layout up to date
    // first.
    return Rectanglef::FromPositionSize(box_.position, box_.size).Contains(point);
}

void Element::MarkDirty(unsigned flags) {
    dirty_ |= flags;
    // Ancestors get only the subtree mark, not the flags. Every dirty element therefore has an
    // unbroken marked path from the root, which ClearDirty relies on.
    for (Element* e = this; e; e = e->parent_) e->subtree_dirty_ = true;
}

void Element::ClearDirty() {
    dirty_ = kDirtyNone;
    // An unmarked branch holds nothing dirty, so it can be skipped whole.
    if (!subtree_dirty_) return;
    subtree_dirty_ = false;
    for (auto& child : children_)
        if (child->subtree_dirty_) child->ClearDirty();
}

// ---------------------------------------------------------------------------
// Walks and slots

void Element::Update() {
    // Runs before the children, so elements it adds below this one are updated in the same walk.
    OnUpdate();
    // By index: an OnUpdate may add or remove elements (removed ones stay
    // alive until the walk ends).
    for (size_t i = 0; i < children_.size(); ++i) children_[i]->Update();
}

void Element::Render() {
    // An element that is not displayed hides its whole subtree, whatever the boxes of its
    // descendants say.
    if (!box_.displayed) return;
    LookInterface* look = GetLookInterface();
    // Drawing order from back to front: the look's part, the element's own OnRender, then the
    // children between BeginChildren and EndChildren, which stay paired even without children.
    if (look) look->RenderElement(*this);
    OnRender();
    if (look) look->BeginChildren(*this);
    for (size_t i = 0; i < children_.size(); ++i) children_[i]->Render();
    if (look) look->EndChildren(*this);
}

bool Element::IsBeingParsed() const {
    return owner_document_ && owner_document_->being_built_;
}

// The slots are empty here, so an override loses nothing by not calling them; ProcessDefaultAction
// is different, as it holds the wheel scrolling.
void Element::OnUpdate() {}
void Element::OnRender() {}
void Element::OnChildAdd(Element*) {}
void Element::OnChildRemove(Element*) {}
void Element::OnAttributeChange(const StringList&) {}

// ---------------------------------------------------------------------------
// Text

ElementText::ElementText() : ElementText("#text") {}

ElementText::ElementText(const String& tag) : Element(tag) {}

void ElementText::SetText(const String& text) {
    if (text == text_) return;
    text_ = text;
    // The text is part of the parent's inner markup, so the cached copies from there upwards are
    // out of date.
    if (GetParentNode()) GetParentNode()->InvalidateInnerRML();
    MarkDirty(kDirtyLayout);
}

// A text run writes no tag or attributes of its own, only its encoded text; GetText returns it
// unencoded.
void ElementText::GetRML(String& content) const {
    content += StringUtilities::EncodeRml(text_);
}

}  // namespace docui
