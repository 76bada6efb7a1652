/*
 * Keeps the state of form controls in attributes and child elements, and turns clicks, keys and
 * attribute changes into that state plus "change" events. The select holds a bare pointer to its
 * chosen option; user and code choices go through Select, while the child hooks keep the pointer
 * in step with the tree. The input keeps its state in "value" and "checked": a click only edits
 * "checked", and OnAttributeChange does the rest. An open list is also known to the Context
 * through open_select_, which has to be cleared when the select closes or dies.
 */
#include "docui/ElementFormControl.h"

#include "docui/Context.h"
#include "docui/ElementDocument.h"
#include "docui/Event.h"
#include "docui/Factory.h"
#include "docui/Input.h"
#include "docui/StringUtilities.h"

#include <algorithm>

namespace docui {

namespace {

bool Changed(const StringList& changed, const char* name) {
    return std::find(changed.begin(), changed.end(), name) != changed.end();
}

bool IsOption(const Element* element) {
    return element && element->GetTagName() == "option";
}

// Removes the last UTF-8 code point.
void PopCodePoint(String& text) {
    // Continuation bytes look like 10xxxxxx, so bytes are dropped until one of another form has
    // gone. With "a" followed by C3 A9, A9 goes, then C3 ends the loop and "a" is left.
    while (!text.empty()) {
        unsigned char c = static_cast<unsigned char>(text.back());
        text.pop_back();
        if ((c & 0xC0) != 0x80) break;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// ElementFormControl

ElementFormControl::ElementFormControl(const String& tag) : Element(tag) {}

String ElementFormControl::GetValue() const {
    return GetAttribute<String>("value", String());
}

void ElementFormControl::SetValue(const String& value) {
    SetAttribute("value", value);
}

// Only the presence of the attribute counts, so an empty value is enough; the pseudo class follows
// in OnAttributeChange.
void ElementFormControl::SetDisabled(bool disable) {
    if (disable)
        SetAttribute("disabled", String());
    else
        RemoveAttribute("disabled");
}

void ElementFormControl::OnAttributeChange(const StringList& changed) {
    if (Changed(changed, "disabled")) SetPseudoClass("disabled", IsDisabled());
}

// ---------------------------------------------------------------------------
// ElementFormControlSelect

ElementFormControlSelect::ElementFormControlSelect(const String& tag) : ElementFormControl(tag) {}

ElementFormControlSelect::~ElementFormControlSelect() {
    // Another select may be the open one, so the context's pointer is cleared only when it names
    // this one.
    if (Context* context = GetContext(); context && context->open_select_ == this)
        context->open_select_ = nullptr;
}

int ElementFormControlSelect::GetNumOptions() const {
    int count = 0;
    for (int i = 0; i < GetNumChildren(); ++i)
        if (IsOption(GetChild(i))) ++count;
    return count;
}

Element* ElementFormControlSelect::GetOption(int index) const {
    if (index < 0) return nullptr;
    for (int i = 0; i < GetNumChildren(); ++i) {
        Element* child = GetChild(i);
        if (!IsOption(child)) continue;
        // Only options lower the index. For index 1 and the children option, text, option, the
        // first option brings it to 0, the text is skipped and the second option is returned.
        if (index-- == 0) return child;
    }
    return nullptr;
}

int ElementFormControlSelect::GetSelection() const {
    return selected_ ? OptionIndex(selected_) : -1;
}

int ElementFormControlSelect::OptionIndex(const Element* child) const {
    int index = 0;
    for (int i = 0; i < GetNumChildren(); ++i) {
        Element* other = GetChild(i);
        if (other == child) return index;
        if (IsOption(other)) ++index;
    }
    return -1;
}

int ElementFormControlSelect::Add(const String& rml, const String& value, int before, bool selectable) {
    XMLAttributes attributes{{"value", Variant(value)}};
    if (!selectable) attributes.emplace_back("disabled", Variant(String()));
    ElementPtr option = Factory::InstanceElement(this, "option", "option", attributes);
    if (!option) return -1;
    // The attributes and content are complete before the option joins the select, so OnChildAdd
    // already sees "disabled".
    option->SetInnerRML(rml);
    return Add(std::move(option), before);
}

int ElementFormControlSelect::Add(ElementPtr option, int before) {
    if (!option) return -1;
    Element* adjacent = GetOption(before);
    // While this is set, OnChildAdd does not choose the new option merely because nothing is
    // selected yet.
    adding_ = true;
    Element* added = InsertBefore(std::move(option), adjacent);
    adding_ = false;
    // Counted afresh from the tree, because before may be -1 or past the end.
    return OptionIndex(added);
}

void ElementFormControlSelect::Remove(int index) {
    Element* option = GetOption(index);
    if (!option) return;
    // Must be read before RemoveChild, since OnChildRemove resets selected_.
    bool was_selected = option == selected_;
    RemoveChild(option);
    if (was_selected) DispatchEvent("change", {{"value", Variant(String())}});
}

void ElementFormControlSelect::RemoveAll() {
    bool had_selection = selected_ != nullptr;
    // Runs backwards so that a removal does not shift the children still to be visited. At most
    // one "change" follows for the whole batch.
    for (int i = GetNumChildren() - 1; i >= 0; --i)
        if (IsOption(GetChild(i))) RemoveChild(GetChild(i));
    if (had_selection) DispatchEvent("change", {{"value", Variant(String())}});
}

void ElementFormControlSelect::SetSelection(int selection) {
    // An index out of range gives null, which passes the next test and makes Select clear the
    // selection. A disabled option returns early and the old selection stays.
    Element* option = GetOption(selection);
    if (option && !IsSelectable(option)) return;
    Select(option, true);
}

String ElementFormControlSelect::GetValue() const {
    return selected_ ? selected_->GetAttribute<String>("value", String()) : String();
}

void ElementFormControlSelect::SetValue(const String& value) {
    // A value that no option has leaves the selection alone. The first match ends the search, even
    // when SetSelection refuses it as disabled.
    for (int i = 0, n = GetNumOptions(); i < n; ++i) {
        if (GetOption(i)->GetAttribute<String>("value", String()) == value) {
            SetSelection(i);
            return;
        }
    }
}

void ElementFormControlSelect::Select(Element* option, bool notify) {
    // Choosing the current option again is no change and sends no event.
    if (option == selected_) return;
    if (selected_) selected_->SetPseudoClass("checked", false);
    selected_ = option;
    if (option) option->SetPseudoClass("checked", true);
    MarkDirty(kDirtyLayout);
    // Sent last, so listeners that ask for the value or the selection get the new one.
    if (notify) DispatchEvent("change", {{"value", Variant(GetValue())}});
}

bool ElementFormControlSelect::IsSelectable(const Element* option) const {
    return option && !option->HasAttribute("disabled");
}

Element* ElementFormControlSelect::OptionContaining(Element* element) const {
    // A click may land on an element inside an option's content, so this climbs to the option that
    // is a direct child of this select.
    for (Element* e = element; e && e != this; e = e->GetParentNode())
        if (IsOption(e) && e->GetParentNode() == this) return e;
    return nullptr;
}

int ElementFormControlSelect::SelectableNeighbour(int from, int step) const {
    // Skips disabled options and does not wrap. With option 1 of three disabled, going down from 0
    // gives 2. With nothing selected, from is -1, so down starts at option 0 and up finds nothing.
    for (int i = from + step, n = GetNumOptions(); i >= 0 && i < n; i += step)
        if (IsSelectable(GetOption(i))) return i;
    return -1;
}

void ElementFormControlSelect::ShowSelectBox() {
    if (box_open_ || IsDisabled()) return;
    box_open_ = true;
    MarkDirty(kDirtyLayout);
    if (Context* context = GetContext()) context->SetOpenSelect(this);
}

void ElementFormControlSelect::HideSelectBox() {
    if (!box_open_) return;
    box_open_ = false;
    MarkDirty(kDirtyLayout);
    // The context may already name another select, and that entry must survive.
    if (Context* context = GetContext(); context && context->open_select_ == this)
        context->open_select_ = nullptr;
}

void ElementFormControlSelect::OnChildAdd(Element* child) {
    // Options deeper in the tree are not part of the list. If several carry "selected", the one
    // added last wins, as each replaces the one before.
    if (child->GetParentNode() != this || !IsOption(child)) return;
    // Options written in the document: the one marked "selected", else the
    // first, is chosen without a "change". Options added by code are not.
    if (child->HasAttribute("selected"))
        Select(child, false);
    else if (!selected_ && !adding_ && IsSelectable(child))
        Select(child, false);
}

void ElementFormControlSelect::OnChildRemove(Element* child) {
    // Resets the pointer so it cannot outlive its option. No event is sent here; Remove and
    // RemoveAll send their own.
    if (selected_ && child->Contains(selected_)) {
        selected_->SetPseudoClass("checked", false);
        selected_ = nullptr;
    }
}

void ElementFormControlSelect::ProcessDefaultAction(Event& event) {
    if (IsDisabled() || !Contains(event.GetTargetElement())) return;
    const String& type = event.GetType();
    if (type == "click") {
        if (!box_open_) {
            ShowSelectBox();
            return;
        }
        Element* option = OptionContaining(event.GetTargetElement());
        // The list closes before Select, so a "change" listener finds it closed. A click on a
        // disabled option or beside the options closes it without a choice.
        HideSelectBox();
        if (option && IsSelectable(option)) Select(option, true);
    } else if (type == "keydown" && box_open_) {
        int key = event.GetParameter<int>("key_identifier", 0);
        if (key == Input::KI_UP || key == Input::KI_DOWN) {
            // Arrow keys change the selection at once and leave the list open; at either end they
            // do nothing.
            int next = SelectableNeighbour(GetSelection(), key == Input::KI_UP ? -1 : 1);
            if (next >= 0) SetSelection(next);
        } else if (key == Input::KI_RETURN || key == Input::KI_NUMPADENTER || key == Input::KI_ESCAPE) {
            HideSelectBox();
        }
    } else if (type == "blur" && event.GetTargetElement() == this) {
        // Focus moving onto one of its own options keeps the list open.
        Context* context = GetContext();
        if (!context || !Contains(context->GetFocusElement())) HideSelectBox();
    }
}

// ---------------------------------------------------------------------------
// ElementFormControlInput

ElementFormControlInput::ElementFormControlInput(const String& tag) : ElementFormControl(tag) {}

// Lower-cased because the comparisons elsewhere use lower-case names.
String ElementFormControlInput::GetType() const {
    return StringUtilities::ToLower(GetAttribute<String>("type", String("text")));
}

String ElementFormControlInput::GetValue() const {
    String type = GetType();
    if (type == "checkbox" || type == "radio") return GetAttribute<String>("value", String("on"));
    return GetAttribute<String>("value", String());
}

void ElementFormControlInput::OnAttributeChange(const StringList& changed) {
    ElementFormControl::OnAttributeChange(changed);
    if (!Changed(changed, "checked")) return;
    bool checked = IsChecked();
    // Done before the checks below, so a control marked "checked" in the markup gets its pseudo
    // class while still being parsed.
    SetPseudoClass("checked", checked);
    String type = GetType();
    if (type != "checkbox" && type != "radio") return;
    // Only a control that is part of a finished document reports changes.
    if (!GetOwnerDocument() || IsBeingParsed()) return;
    if (type == "radio" && checked) {
        // One radio button of a name is checked at a time.
        ElementList inputs;
        // The group is the whole document: same tag, type "radio" and same name. A button that
        // loses "checked" here has checked false in its own OnAttributeChange, so it does not run
        // this loop again and reports an empty value.
        GetOwnerDocument()->GetElementsByTagName(inputs, GetTagName());
        for (Element* other : inputs) {
            auto* radio = dynamic_cast<ElementFormControlInput*>(other);
            if (radio && radio != this && radio->GetType() == "radio" && radio->GetName() == GetName())
                radio->RemoveAttribute("checked");
        }
    }
    DispatchEvent("change", {{"value", Variant(checked ? GetValue() : String())}});
}

void ElementFormControlInput::ProcessDefaultAction(Event& event) {
    if (IsDisabled() || event.GetTargetElement() != this) return;
    const String& type = event.GetType();
    String input_type = GetType();
    if (type == "click") {
        if (input_type == "checkbox") {
            if (IsChecked())
                RemoveAttribute("checked");
            else
                SetAttribute("checked", String());
        } else if (input_type == "radio" && !IsChecked()) {
            // A checked radio button ignores the click; it is unchecked through another of its
            // name or by code.
            SetAttribute("checked", String());
        }
        // OnAttributeChange reports the change of "checked", so falling through to the dispatch at
        // the end is not wanted.
        return;
    }
    if (input_type != "text" && input_type != "password") return;
    String value = GetAttribute<String>("value", String());
    if (type == "textinput") {
        // A single line: control characters (the line feed that Enter also
        // sends) are dropped.
        String text;
        // Works byte by byte. The bytes of multi-byte UTF-8 characters are 0x80 or above and pass;
        // without the cast a signed char would make them negative and drop them. "a" plus a line
        // feed becomes "a".
        for (char c : event.GetParameter<String>("text", String()))
            if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) text += c;
        if (text.empty()) return;
        SetAttribute("value", value + text);
    } else if (type == "keydown" && event.GetParameter<int>("key_identifier", 0) == Input::KI_BACK) {
        if (value.empty()) return;
        PopCodePoint(value);
        SetAttribute("value", value);
    } else {
        return;
    }
    // Reached only after an edit by the user. OnAttributeChange ignores "value", so this is where
    // typing is reported, once for each edit.
    DispatchEvent("change", {{"value", Variant(GetAttribute<String>("value", String()))}});
}

}  // namespace docui
