/*
 * Keeps a document's visibility, modality and focus, and leaves to its Context what concerns
 * several documents. Show sets the flags first, then sends "show", then moves the focus; Hide
 * clears the flag, sends "hide", then has the context drop focus and pointer state. Close and the
 * two reordering calls only forward, and do nothing while there is no context.
 */
#include "docui/ElementDocument.h"

#include "docui/Context.h"
#include "docui/Factory.h"

namespace docui {

namespace {

// Depth-first in document order, leaving out root itself. A child is tested before its
// descendants, so the outer of two nested matches wins.
Element* FirstWithAttribute(Element* root, const String& name) {
    for (int i = 0; i < root->GetNumChildren(); ++i) {
        Element* child = root->GetChild(i);
        if (child->HasAttribute(name)) return child;
        if (Element* found = FirstWithAttribute(child, name)) return found;
    }
    return nullptr;
}

}  // namespace

ElementDocument::ElementDocument(const String& tag) : Element(tag) {
    owner_document_ = this;
}

ElementDocument::~ElementDocument() = default;

void ElementDocument::SetTitle(const String& title) {
    title_ = title;
}

void ElementDocument::Show(ModalFlag modal_flag, FocusFlag focus_flag, ScrollFlag) {
    // ModalFlag::Keep matches neither test, so modal_ stays as it was.
    if (modal_flag == ModalFlag::Modal) modal_ = true;
    if (modal_flag == ModalFlag::None) modal_ = false;
    // Showing a visible document again skips the layout work but still sends "show" and applies
    // the focus flag.
    if (!visible_) {
        visible_ = true;
        MarkDirty(kDirtyLayout);
        if (context_) context_->hover_dirty_ = true;
    }
    DispatchEvent("show", Dictionary());

    switch (focus_flag) {
        case FocusFlag::None:
            break;
        case FocusFlag::Document:
            Focus();
            break;
        case FocusFlag::Keep:
            GetFocusLeafNode()->Focus();
            break;
        case FocusFlag::Auto: {
            Element* target = FirstWithAttribute(this, "autofocus");
            // An autofocus element that refuses the focus is treated like a missing one.
            if (!target || !target->Focus()) GetFocusLeafNode()->Focus();
            break;
        }
    }
}

void ElementDocument::Hide() {
    if (!visible_) return;
    visible_ = false;
    MarkDirty(kDirtyLayout);
    DispatchEvent("hide", Dictionary());
    if (context_) {
        context_->UnfocusDocument(this);
        context_->ForgetPointerState(this);
    }
}

void ElementDocument::Close() {
    if (context_) context_->UnloadDocument(this);
}

void ElementDocument::PullToFront() {
    if (context_) context_->PullToFront(this, true);
}

void ElementDocument::PushToBack() {
    if (context_) context_->PullToFront(this, false);
}

ElementPtr ElementDocument::CreateElement(const String& name) {
    return Factory::InstanceElement(nullptr, name, name, XMLAttributes());
}

ElementPtr ElementDocument::CreateTextNode(const String& text) {
    return Factory::InstanceText(text);
}

Element* ElementDocument::GetFocusLeafNode() {
    return FocusLeaf();
}

}  // namespace docui
