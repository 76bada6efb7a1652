#include "docui/Debugger.h"

#include "docui/Context.h"

namespace docui::Debugger {

namespace {
Context* g_context = nullptr;
bool g_visible = false;
}  // namespace

bool Initialise(Context* context) {
    if (!context) return false;
    g_context = context;
    g_visible = false;
    return true;
}

void Shutdown() {
    g_context = nullptr;
    g_visible = false;
}

void SetVisible(bool visibility) {
    g_visible = g_context != nullptr && visibility;
}

bool IsVisible() {
    return g_visible;
}

}  // namespace docui::Debugger
