// Toolkit-internal helpers shared by its source files; not part of the
// public surface.
#pragma once

#include "docui/Types.h"

#include <cstdint>
#include <vector>

namespace docui::detail {

// While a scope is open (event dispatch, context update or render), released
// elements are kept and destroyed when the outermost scope closes.
class DeferralScope {
public:
    DeferralScope();
    ~DeferralScope();
    DeferralScope(const DeferralScope&) = delete;
    DeferralScope& operator=(const DeferralScope&) = delete;
};
bool IsDeferring();
void QueueRelease(Element* element);
void DestroyElement(Element* element);

std::uint64_t NextListenerSerial();

// Propagation rules of the event types the toolkit knows; other types can be
// interrupted and bubble.
struct EventRules {
    bool interruptible;
    bool bubbles;
};
EventRules RulesForEvent(const String& type);

// While open, the look is bringing a document up to date: reading a box
// does not start another layout.
class LookUpdateScope {
public:
    LookUpdateScope();
    ~LookUpdateScope();
    LookUpdateScope(const LookUpdateScope&) = delete;
    LookUpdateScope& operator=(const LookUpdateScope&) = delete;
};
bool IsLookUpdating();

// Sees every log message before the system interface does (the debugger
// keeps the last few); null for none.
using LogObserver = void (*)(int type, const String& text);
void SetLogObserver(LogObserver observer);
LogObserver GetLogObserver();

// Elements with a "resize" listener whose client size the look changed;
// the context sends them "resize" after its update. An element leaves the
// queue when it is destroyed.
void QueueResize(Element* element);
void ForgetResize(Element* element);
std::vector<Element*> TakeQueuedResizes();

// Pixels scrolled per wheel step.
constexpr float kWheelStepPixels = 48.0f;

}  // namespace docui::detail
