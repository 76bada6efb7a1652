// Factory: makes elements for tags and listeners for event attributes. The
// host registers its own element classes by tag (a custom <game> element,
// for instance) and one event-listener instancer for every "on..." attribute
// of every document, including markup set with SetInnerRML.
#pragma once

#include "docui/Element.h"
#include "docui/EventListener.h"

namespace docui {

class ElementInstancer {
public:
    virtual ~ElementInstancer();
    virtual ElementPtr InstanceElement(Element* parent, const String& tag,
                                       const XMLAttributes& attributes) = 0;
    virtual void ReleaseElement(Element* element) = 0;
};

// Makes a T(tag) for its tag. Registered instancers must outlive the
// elements they made.
template <typename T>
class ElementInstancerGeneric : public ElementInstancer {
public:
    ElementPtr InstanceElement(Element*, const String& tag, const XMLAttributes&) override {
        return ElementPtr(new T(tag));
    }
    void ReleaseElement(Element* element) override { delete element; }
};

class Factory {
public:
    // Not owned. A registered tag takes precedence over the built-in classes.
    static void RegisterElementInstancer(const String& tag, ElementInstancer* instancer);
    static ElementInstancer* GetElementInstancer(const String& tag);
    // A new element for `tag` with the attributes set (event attributes
    // instanced). `instancer_name` chooses the class; usually the tag itself.
    static ElementPtr InstanceElement(Element* parent, const String& instancer_name, const String& tag,
                                      const XMLAttributes& attributes);
    static ElementPtr InstanceText(const String& text);

    // Not owned.
    static void RegisterEventListenerInstancer(EventListenerInstancer* instancer);
    static EventListener* InstanceEventListener(const String& value, Element* element);

    // Forgets every registration (Shutdown).
    static void ClearInstancers();
};

}  // namespace docui
