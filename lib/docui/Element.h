// Element: one node of a document tree. Elements hold a tag, an id, classes,
// attributes and children; they dispatch events to their listeners, carry the
// pseudo-class state (hover, active, focus, checked, disabled) and the box the
// layout gives them. Custom elements derive from it and override the On*
// slots (OnUpdate every context update, OnRender at the element's place in
// the drawing order, OnChildAdd when an element is attached below them).
#pragma once

#include "docui/LookInterface.h"
#include "docui/Types.h"
#include "docui/Variant.h"
#include "docui/style/StyleNode.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace docui {

class Event;
class EventListener;
class ElementInstancer;

// Releases an element. While an event is being dispatched (or the context
// updates or renders), the release waits until that has finished, so a
// handler may remove the very element its event runs on.
struct ElementDeleter {
    void operator()(Element* element) const;
    // Destroys at once, through the instancer that made the element.
    static void Destroy(Element* element);
};
using ElementPtr = std::unique_ptr<Element, ElementDeleter>;

// Attributes in the order they were first set.
using ElementAttributes = std::vector<std::pair<String, Variant>>;
using XMLAttributes = ElementAttributes;

class Element : public StyleNode {
public:
    enum DirtyFlags : unsigned {
        kDirtyNone = 0,
        kDirtyStyle = 1,   // classes, attributes or pseudo-classes changed
        kDirtyLayout = 2,  // children, inner RML, text or visibility changed
        kDirtyScroll = 4,  // the scroll position changed
        kDirtyAll = 7,
    };

    explicit Element(const String& tag);
    ~Element() override;
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    // Identity.
    const String& GetTagName() const override { return tag_; }
    const String& GetId() const override { return id_; }
    void SetId(const String& id);

    // Classes.
    void SetClass(const String& class_name, bool activate);
    bool IsClassSet(const String& class_name) const override;
    // Replaces every class by the blank-separated list.
    void SetClassNames(const String& class_names);
    String GetClassNames() const;

    // Pseudo-classes ("hover", "active", "focus", "checked", "disabled"); a
    // leading colon is accepted.
    void SetPseudoClass(const String& pseudo_class, bool activate);
    bool IsPseudoClassSet(const String& pseudo_class) const override;
    const StringList& GetActivePseudoClasses() const { return pseudo_classes_; }

    // Attributes. "id" and "class" are attributes too; "on..." attributes
    // instance event listeners through the factory.
    void SetAttribute(const String& name, const String& value);
    void SetAttribute(const String& name, const char* value) { SetAttribute(name, String(value)); }
    template <typename T>
    void SetAttribute(const String& name, const T& value) {
        SetAttribute(name, Variant(value).Get<String>());
    }
    const Variant* GetAttribute(const String& name) const;
    template <typename T>
    T GetAttribute(const String& name, const T& default_value) const {
        const Variant* value = GetAttribute(name);
        return value ? value->Get<T>(default_value) : default_value;
    }
    String GetAttribute(const String& name, const char* default_value) const {
        return GetAttribute<String>(name, String(default_value));
    }
    bool HasAttribute(const String& name) const;
    void RemoveAttribute(const String& name);
    void SetAttributes(const ElementAttributes& attributes);
    const ElementAttributes& GetAttributes() const { return attributes_; }
    int GetNumAttributes() const { return static_cast<int>(attributes_.size()); }
    bool GetAttributeForStyle(const std::string& name, std::string& value) const override;

    // Tree.
    Element* GetParentNode() const override { return parent_; }
    ElementDocument* GetOwnerDocument() const { return owner_document_; }
    Context* GetContext() const;
    int GetNumChildren() const { return static_cast<int>(children_.size()); }
    Element* GetChild(int index) const;
    Element* GetFirstChild() const { return children_.empty() ? nullptr : children_.front().get(); }
    Element* GetLastChild() const { return children_.empty() ? nullptr : children_.back().get(); }
    Element* GetNextSibling() const;
    Element* GetPreviousSibling() const;
    bool HasChildNodes() const { return !children_.empty(); }
    // Index among the parent's children, -1 without a parent.
    int GetChildIndex() const;
    // True for this element and its descendants.
    bool Contains(const Element* element) const;

    // Attaches `child` at the end; returns it (null when `child` is null).
    Element* AppendChild(ElementPtr child);
    // Attaches `child` before `adjacent` (at the end when `adjacent` is not a
    // child of this element).
    Element* InsertBefore(ElementPtr child, Element* adjacent);
    // Puts `inserted` in the place of `replaced`; returns the replaced one.
    ElementPtr ReplaceChild(ElementPtr inserted, Element* replaced);
    // Detaches `child`; returns it, or null when it is not a child.
    ElementPtr RemoveChild(Element* child);

    // Lookups among the descendants.
    Element* GetElementById(const String& id);
    void GetElementsByTagName(ElementList& elements, const String& tag);
    void GetElementsByClassName(ElementList& elements, const String& class_name);

    // Inner markup. GetInnerRML returns exactly the text last set or parsed
    // while the subtree is unchanged since; after changes it is rebuilt from
    // the tree. Setting the same text again changes nothing.
    String GetInnerRML() const;
    void GetInnerRML(String& content) const;
    void SetInnerRML(const String& rml);

    // Events.
    void AddEventListener(const String& type, EventListener* listener, bool in_capture_phase = false);
    void RemoveEventListener(const String& type, EventListener* listener, bool in_capture_phase = false);
    // Sends an event to this element; returns false when a listener stopped
    // it. Known types use their own bubbling and interruption rules.
    bool DispatchEvent(const String& type, const Dictionary& parameters);
    bool DispatchEvent(const String& type, const Dictionary& parameters, bool interruptible, bool bubbles);

    // Focus and clicks.
    bool Focus();
    void Blur();
    void Click();
    bool IsFocusable() const;
    virtual bool IsVisible() const;

    // Scrolling, limited by the box the layout gives.
    float GetScrollTop() const { return scroll_offset_.y; }
    void SetScrollTop(float scroll_top);
    float GetScrollLeft() const { return scroll_offset_.x; }
    void SetScrollLeft(float scroll_left);
    // These read the laid-out box; when the document changed since its
    // last update, the look lays it out first (so code that appends a line
    // can scroll to the new end at once).
    float GetScrollHeight() const;
    float GetScrollWidth() const;
    float GetClientHeight() const;
    float GetClientWidth() const;
    // Whether the content overflows the client area vertically.
    bool CanScrollVertically() const { return GetScrollHeight() > GetClientHeight(); }
    // An element whose client size the look changes gets "resize" (it does
    // not bubble) after the context's update, once however often it changed:
    // a list that makes only the rows it shows learns that it shows more.

    // Box and look.
    const ElementBox& GetBox() const { return box_; }
    void SetBox(const ElementBox& box);
    Vector2f GetAbsoluteOffset() const;
    float GetOffsetWidth() const;
    float GetOffsetHeight() const;
    bool IsPointWithinElement(Vector2f point) const;
    ElementLook* GetLook() const { return look_.get(); }
    void SetLook(std::unique_ptr<ElementLook> look) { look_ = std::move(look); }

    // Dirty state for the look.
    unsigned GetDirtyFlags() const { return dirty_; }
    bool IsSubtreeDirty() const { return subtree_dirty_; }
    void MarkDirty(unsigned flags);
    // Clears this element's flags and, through its dirty branches, those of
    // every descendant.
    void ClearDirty();

    // The update and render walks of the context, in document order.
    void Update();
    void Render();

    // Text of this element and its descendants, without markup.
    String GetTextContent() const;

protected:
    virtual void OnUpdate();
    virtual void OnRender();
    // Called on an element and each of its ancestors when the element has
    // been attached below them, with the owner document already set.
    virtual void OnChildAdd(Element* child);
    // Called on an element and each ancestor before `child` is detached.
    virtual void OnChildRemove(Element* child);
    // Names of the attributes that changed (set, changed or removed).
    virtual void OnAttributeChange(const StringList& changed);
    // Runs after the listeners of an event whose target is this element or,
    // for bubbling events, one of its descendants, unless a listener stopped
    // the event immediately.
    virtual void ProcessDefaultAction(Event& event);
    // This element as markup (used when the parent's inner RML is rebuilt).
    virtual void GetRML(String& content) const;
    // True while the element belongs to a document that is being built.
    bool IsBeingParsed() const;

private:
    friend class ElementDocument;
    friend class Context;
    friend class EventListener;
    friend class Factory;
    friend struct ElementDeleter;
    friend class RmlBuilder;
    friend class ElementText;
    friend class LookInterface;

    struct ListenerEntry {
        String type;
        EventListener* listener;
        bool capture;
        std::uint64_t serial;
    };

    // The entry of `child` among the children; end() when it is not one.
    std::vector<ElementPtr>::iterator FindChild(const Element* child);
    void SetParent(Element* parent);
    void SetOwnerDocumentRecursive(ElementDocument* document);
    void InvalidateInnerRML();
    void SetInnerRMLCache(String rml) { inner_rml_ = std::move(rml); }
    void AttributeChanged(const String& name, const Variant* value);
    void UpdateEventAttribute(const String& name, const String* value);
    void CallListeners(Event& event, EventPhase phase);
    bool HasListenerSerial(std::uint64_t serial) const;
    void ForgetListener(EventListener* listener);
    void DetachAllListeners();
    // How far the content can scroll on each axis (0 when it fits).
    Vector2f ScrollLimit() const;
    // Moves one axis of the scroll offset to `target` within [0, limit];
    // a real move sends "scroll".
    void ScrollAxisTo(float& offset, float target, float limit);
    void ClampScroll();
    // Sends the "resize" queued by SetBox.
    void SendQueuedResize();
    // Lets the look bring this element's document up to date now.
    void UpdateLayoutNow() const;
    Element* FocusLeaf();

    String tag_;
    String id_;
    StringList classes_;
    StringList pseudo_classes_;
    ElementAttributes attributes_;

    Element* parent_ = nullptr;
    ElementDocument* owner_document_ = nullptr;
    std::vector<ElementPtr> children_;
    Element* focus_child_ = nullptr;  // the child on the path to the remembered focus

    std::vector<ListenerEntry> listeners_;
    std::vector<std::pair<String, EventListener*>> attribute_listeners_;  // "onclick" -> listener

    std::optional<String> inner_rml_;  // exact text last set or parsed
    ElementBox box_;
    Vector2f scroll_offset_;
    std::unique_ptr<ElementLook> look_;
    unsigned dirty_ = kDirtyAll;
    bool subtree_dirty_ = true;
    ElementInstancer* instancer_ = nullptr;
    bool resize_queued_ = false;
};

// A run of text inside an element.
class ElementText : public Element {
public:
    ElementText();
    explicit ElementText(const String& tag);

    const String& GetText() const { return text_; }
    void SetText(const String& text);

protected:
    void GetRML(String& content) const override;

private:
    String text_;
};

}  // namespace docui
