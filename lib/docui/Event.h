// Event: what listeners receive. Events travel from the document down to the
// target (capture phase), run the target's listeners (target phase) and, for
// bubbling types, go back up to the document (bubble phase).
#pragma once

#include "docui/Types.h"
#include "docui/Variant.h"

namespace docui {

class Event {
public:
    Event(Element* target, String type, Dictionary parameters, bool interruptible);

    const String& GetType() const { return type_; }
    EventPhase GetPhase() const { return phase_; }
    Element* GetTargetElement() const { return target_; }
    // The element whose listener is running.
    Element* GetCurrentElement() const { return current_; }

    template <typename T>
    T GetParameter(const String& name, const T& default_value) const {
        auto it = parameters_.find(name);
        if (it == parameters_.end()) return default_value;
        return it->second.Get<T>(default_value);
    }
    const Dictionary& GetParameters() const { return parameters_; }

    // No further element receives the event; the current element's other
    // listeners still do. No effect on events that cannot be interrupted.
    void StopPropagation();
    // No further listener at all receives it, and the default action is
    // skipped.
    void StopImmediatePropagation();
    bool IsPropagating() const { return propagating_; }
    bool IsImmediatePropagating() const { return immediate_propagating_; }
    bool IsInterruptible() const { return interruptible_; }

private:
    friend class Element;

    String type_;
    Dictionary parameters_;
    Element* target_;
    Element* current_ = nullptr;
    EventPhase phase_ = EventPhase::None;
    bool interruptible_;
    bool propagating_ = true;
    bool immediate_propagating_ = true;
};

}  // namespace docui
