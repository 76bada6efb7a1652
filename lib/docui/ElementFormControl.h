// Form controls: the drop-down select (<select> with <option> children) and
// the input element (<input type="checkbox|radio|text|password|button">).
#pragma once

#include "docui/Element.h"

namespace docui {

class ElementFormControl : public Element {
public:
    explicit ElementFormControl(const String& tag);

    String GetName() const { return GetAttribute<String>("name", String()); }
    void SetName(const String& name) { SetAttribute("name", name); }
    virtual String GetValue() const;
    virtual void SetValue(const String& value);
    // The attribute "disabled": a disabled control ignores the pointer and
    // keys (the class "disabled" is only a class).
    bool IsDisabled() const { return HasAttribute("disabled"); }
    void SetDisabled(bool disable);

protected:
    void OnAttributeChange(const StringList& changed) override;
};

// A drop-down list. The options are the <option> children; each carries its
// value in the attribute "value" and its content as inner RML. A click opens
// the list, a click on an option chooses it. Every change of the selection,
// by the user or by code, sends "change" with the parameter "value" (the
// chosen option's value, "" when none) at once.
class ElementFormControlSelect : public ElementFormControl {
public:
    explicit ElementFormControlSelect(const String& tag);
    ~ElementFormControlSelect() override;

    // Adds an option with the given content and value before index `before`
    // (-1: at the end); returns its index. Adding never selects.
    int Add(const String& rml, const String& value, int before = -1, bool selectable = true);
    int Add(ElementPtr option, int before = -1);
    void Remove(int index);
    void RemoveAll();

    int GetNumOptions() const;
    Element* GetOption(int index) const;
    // -1 when nothing is selected.
    int GetSelection() const;
    // Out of range deselects; an option that is not selectable is refused.
    void SetSelection(int selection);

    // The selected option's value.
    String GetValue() const override;
    // Selects the first option with that value.
    void SetValue(const String& value) override;

    void ShowSelectBox();
    void HideSelectBox();
    bool IsSelectBoxVisible() const { return box_open_; }

protected:
    void OnChildAdd(Element* child) override;
    void OnChildRemove(Element* child) override;
    void ProcessDefaultAction(Event& event) override;

private:
    void Select(Element* option, bool notify);
    bool IsSelectable(const Element* option) const;
    Element* OptionContaining(Element* element) const;
    int SelectableNeighbour(int from, int step) const;
    // The number of options before `child`; -1 when it is not a child.
    int OptionIndex(const Element* child) const;

    Element* selected_ = nullptr;
    bool box_open_ = false;
    bool adding_ = false;
};

class ElementFormControlInput : public ElementFormControl {
public:
    explicit ElementFormControlInput(const String& tag);

    // "text" when the attribute "type" is missing.
    String GetType() const;
    // A check box's or radio button's value is "on" unless set.
    String GetValue() const override;
    bool IsChecked() const { return HasAttribute("checked"); }

protected:
    void OnAttributeChange(const StringList& changed) override;
    void ProcessDefaultAction(Event& event) override;
};

}  // namespace docui
