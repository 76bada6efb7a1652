/*
 * Holds the toolkit's shared bookkeeping in plain globals without locking: elements waiting for
 * destruction, elements waiting for a resize event, the nesting depth of the two scopes, the log
 * observer and the listener counter. Released elements queue up while a DeferralScope is open and
 * are destroyed when the outermost one closes.
 */
#include "docui/Internal.h"

#include "docui/Element.h"
#include "docui/Factory.h"

#include <unordered_map>
#include <vector>

namespace docui::detail {

namespace {
int g_deferral_depth = 0;
std::vector<Element*> g_pending_release;
std::uint64_t g_listener_serial = 0;
LogObserver g_log_observer = nullptr;
int g_look_updating = 0;
std::vector<Element*> g_pending_resize;
}  // namespace

void QueueResize(Element* element) {
    g_pending_resize.push_back(element);
}

// Removes every entry for the element, since QueueResize does not check for duplicates.
void ForgetResize(Element* element) {
    std::erase(g_pending_resize, element);
}

std::vector<Element*> TakeQueuedResizes() {
    std::vector<Element*> taken;
    // The swap leaves the queue empty, so elements queued while the caller works through the list
    // wait for the next call.
    taken.swap(g_pending_resize);
    return taken;
}

LookUpdateScope::LookUpdateScope() {
    // A count rather than a flag, so closing an inner scope leaves the outer one in force.
    ++g_look_updating;
}

LookUpdateScope::~LookUpdateScope() {
    --g_look_updating;
}

bool IsLookUpdating() {
    return g_look_updating > 0;
}

void SetLogObserver(LogObserver observer) {
    g_log_observer = observer;
}

LogObserver GetLogObserver() {
    return g_log_observer;
}

DeferralScope::DeferralScope() {
    ++g_deferral_depth;
}

DeferralScope::~DeferralScope() {
    if (--g_deferral_depth > 0) return;
    // Destroy what was released meanwhile; a destructor may release more.
    while (!g_pending_release.empty()) {
        // Destroying an element may append to the queue, which would invalidate iterators into it,
        // so each round works on a list of its own.
        std::vector<Element*> batch;
        batch.swap(g_pending_release);
        for (Element* element : batch) DestroyElement(element);
    }
}

bool IsDeferring() {
    return g_deferral_depth > 0;
}

void QueueRelease(Element* element) {
    g_pending_release.push_back(element);
}

std::uint64_t NextListenerSerial() {
    // Incremented first, so serials start at 1.
    return ++g_listener_serial;
}

EventRules RulesForEvent(const String& type) {
    // Each pair is {interruptible, bubbles}: "change" bubbles but cannot be interrupted, "scroll"
    // the reverse.
    static const std::unordered_map<String, EventRules> kRules = {
        {"mousedown", {true, true}}, {"mouseup", {true, true}},     {"click", {true, true}},
        {"dblclick", {true, true}},  {"mousemove", {true, true}},   {"mouseover", {true, true}},
        {"mouseout", {true, true}},  {"mousescroll", {true, true}}, {"keydown", {true, true}},
        {"keyup", {true, true}},     {"textinput", {true, true}},   {"change", {false, true}},
        {"submit", {true, true}},    {"focus", {false, false}},     {"blur", {false, false}},
        {"load", {false, false}},    {"unload", {false, false}},    {"show", {false, false}},
        {"hide", {false, false}},    {"scroll", {true, false}},     {"resize", {false, false}},
    };
    auto it = kRules.find(type);
    return it == kRules.end() ? EventRules{true, true} : it->second;
}

}  // namespace docui::detail
