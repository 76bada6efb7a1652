/*
 * Turns a tag name into an element and an event attribute's text into a listener. Both start from
 * process-wide registrations held here as raw pointers: a map of element instancers by name and a
 * single listener instancer. An element request tries the map first, falls back to the built-in
 * classes, and then sets the attributes whichever way the element was made.
 */
#include "docui/Factory.h"

#include "docui/ElementDocument.h"
#include "docui/ElementFormControl.h"

#include <unordered_map>

namespace docui {

namespace {

// Built on the first call, so registering from another file's static initialiser works whatever
// the initialisation order.
std::unordered_map<String, ElementInstancer*>& Instancers() {
    static std::unordered_map<String, ElementInstancer*> instancers;
    return instancers;
}

EventListenerInstancer*& ListenerInstancer() {
    static EventListenerInstancer* instancer = nullptr;
    return instancer;
}

// The name picks the class and the tag is passed on: name "input" with tag "amount" gives an
// ElementFormControlInput built with "amount". Unknown names become a plain Element.
ElementPtr InstanceBuiltIn(const String& name, const String& tag) {
    if (name == "body") return ElementPtr(new ElementDocument(tag));
    if (name == "select") return ElementPtr(new ElementFormControlSelect(tag));
    if (name == "input") return ElementPtr(new ElementFormControlInput(tag));
    if (name == "#text") return ElementPtr(new ElementText(tag));
    return ElementPtr(new Element(tag));
}

}  // namespace

ElementInstancer::~ElementInstancer() = default;

void Factory::RegisterElementInstancer(const String& tag, ElementInstancer* instancer) {
    // A null instancer unregisters the tag, so the map holds no null entries and a null lookup
    // means "not registered".
    if (instancer)
        Instancers()[tag] = instancer;
    else
        Instancers().erase(tag);
}

ElementInstancer* Factory::GetElementInstancer(const String& tag) {
    auto it = Instancers().find(tag);
    return it == Instancers().end() ? nullptr : it->second;
}

ElementPtr Factory::InstanceElement(Element* parent, const String& instancer_name, const String& tag,
                                    const XMLAttributes& attributes) {
    ElementPtr element;
    if (ElementInstancer* instancer = GetElementInstancer(instancer_name)) {
        element = instancer->InstanceElement(parent, tag, attributes);
        // Recorded before the attributes are set; built-in elements do not get an instancer here.
        if (element) element->instancer_ = instancer;
    } else {
        element = InstanceBuiltIn(instancer_name, tag);
    }
    if (element) element->SetAttributes(attributes);
    return element;
}

ElementPtr Factory::InstanceText(const String& text) {
    auto* element = new ElementText();
    element->SetText(text);
    return ElementPtr(element);
}

void Factory::RegisterEventListenerInstancer(EventListenerInstancer* instancer) {
    ListenerInstancer() = instancer;
}

EventListener* Factory::InstanceEventListener(const String& value, Element* element) {
    EventListenerInstancer* instancer = ListenerInstancer();
    return instancer ? instancer->InstanceEventListener(value, element) : nullptr;
}

// Drops the pointers without deleting the instancers, which belong to the host.
void Factory::ClearInstancers() {
    Instancers().clear();
    ListenerInstancer() = nullptr;
}

}  // namespace docui
