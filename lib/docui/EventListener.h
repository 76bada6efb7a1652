// Listeners of events and the instancer that makes listeners for the event
// attributes of documents (onclick="...", onchange="...").
#pragma once

#include "docui/Types.h"

#include <vector>

namespace docui {

class Event;

// One listener object may be attached to several elements and for several
// event types. Each attachment gets exactly one OnAttach and, when it ends
// (RemoveEventListener, or the element's destruction), exactly one OnDetach;
// a listener may delete itself there. A listener destroyed while still
// attached removes itself from its elements without further calls.
class EventListener {
public:
    EventListener() = default;
    EventListener(const EventListener&) {}
    EventListener& operator=(const EventListener&) { return *this; }
    virtual ~EventListener();

    virtual void ProcessEvent(Event& event) = 0;
    virtual void OnAttach(Element* element);
    virtual void OnDetach(Element* element);

private:
    friend class Element;
    std::vector<Element*> attachments_;  // one entry per attachment
};

class EventListenerInstancer {
public:
    virtual ~EventListenerInstancer();
    // A listener for the attribute text `value` on `element`, or null. The
    // toolkit owns the result only in the sense that it detaches it.
    virtual EventListener* InstanceEventListener(const String& value, Element* element) = 0;
};

}  // namespace docui
