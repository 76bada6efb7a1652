#include "docui/Event.h"

#include "docui/Element.h"
#include "docui/EventListener.h"

#include <algorithm>

namespace docui {

Event::Event(Element* target, String type, Dictionary parameters, bool interruptible)
    : type_(std::move(type)),
      parameters_(std::move(parameters)),
      target_(target),
      interruptible_(interruptible) {}

void Event::StopPropagation() {
    if (interruptible_) propagating_ = false;
}

void Event::StopImmediatePropagation() {
    if (!interruptible_) return;
    propagating_ = false;
    immediate_propagating_ = false;
}

EventListener::~EventListener() {
    // Still attached somewhere: take the entries out so no element calls a
    // destroyed listener. No OnDetach here; the object is going away.
    while (!attachments_.empty()) {
        Element* element = attachments_.back();
        element->ForgetListener(this);
    }
}

void EventListener::OnAttach(Element*) {}
void EventListener::OnDetach(Element*) {}

EventListenerInstancer::~EventListenerInstancer() = default;

}  // namespace docui
