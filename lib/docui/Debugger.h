// The element inspector overlay of a context: attached hidden, toggled by
// the host (F8).
#pragma once

namespace docui {
class Context;
}

namespace docui::Debugger {

bool Initialise(Context* context);
void Shutdown();
void SetVisible(bool visibility);
bool IsVisible();

}  // namespace docui::Debugger
