/*
 * Keeps the toolkit's global state in one object: the host's interface pointers, an initialised
 * flag and the owned list of contexts. Setters store a pointer without taking ownership and
 * getters read it afresh at each call, so a change takes effect at once. Contexts can be created
 * only while the flag is set. Shutdown destroys them while the interfaces are still in place and
 * clears the pointers last.
 */
#include "docui/Core.h"

#include "docui/Debugger.h"
#include "docui/Factory.h"
#include "docui/FileInterface.h"
#include "docui/Log.h"
#include "docui/LookInterface.h"
#include "docui/RenderInterface.h"
#include "docui/SystemInterface.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace docui {

namespace {

struct State {
    SystemInterface* system = nullptr;
    RenderInterface* render = nullptr;
    FileInterface* file = nullptr;
    LookInterface* look = nullptr;
    bool initialised = false;
    std::vector<std::unique_ptr<Context>> contexts;
};

// A function-local static is built at the first call, so the setters work before Initialise.
State& Global() {
    static State state;
    return state;
}

SystemInterface& DefaultSystemInterface() {
    static SystemInterface system;
    return system;
}

FileInterface& DefaultFileInterface() {
    static FileInterfaceDefault file;
    return file;
}

}  // namespace

void SetSystemInterface(SystemInterface* system_interface) {
    Global().system = system_interface;
}
SystemInterface* GetSystemInterface() {
    // The fallback is chosen at each call and not stored, so once Shutdown has cleared the pointer
    // the built-in object answers again.
    return Global().system ? Global().system : &DefaultSystemInterface();
}

void SetRenderInterface(RenderInterface* render_interface) {
    Global().render = render_interface;
}
RenderInterface* GetRenderInterface() {
    return Global().render;
}

void SetFileInterface(FileInterface* file_interface) {
    Global().file = file_interface;
}
FileInterface* GetFileInterface() {
    return Global().file ? Global().file : &DefaultFileInterface();
}

void SetLookInterface(LookInterface* look_interface) {
    Global().look = look_interface;
}
LookInterface* GetLookInterface() {
    return Global().look;
}

bool Initialise() {
    Global().initialised = true;
    return true;
}

bool IsInitialised() {
    return Global().initialised;
}

void Shutdown() {
    State& state = Global();
    // Newest context first; their documents (and custom elements) die here.
    while (!state.contexts.empty()) {
        // The context leaves the list before its destructor runs, so element code called from
        // there cannot find it through GetContext.
        std::unique_ptr<Context> context = std::move(state.contexts.back());
        state.contexts.pop_back();
        context.reset();
    }
    // The inspector's document has died with its context by now and cleared the debugger's pointer
    // to it, so nothing is closed twice.
    Debugger::Shutdown();
    if (state.look) state.look->Shutdown();
    Factory::ClearInstancers();
    state.initialised = false;
    state.system = nullptr;
    state.render = nullptr;
    state.file = nullptr;
    state.look = nullptr;
}

Context* CreateContext(const String& name, Vector2i dimensions) {
    State& state = Global();
    if (!state.initialised) {
        Log::Message(Log::LT_ERROR, "Cannot create context '%s': the toolkit is not initialised",
                     name.c_str());
        return nullptr;
    }
    if (GetContext(name)) {
        Log::Message(Log::LT_ERROR, "Cannot create context '%s': the name is taken", name.c_str());
        return nullptr;
    }
    // The vector holds pointers, so the returned address stays valid when the list grows, until
    // RemoveContext or Shutdown.
    state.contexts.push_back(std::make_unique<Context>(name, dimensions));
    return state.contexts.back().get();
}

bool RemoveContext(const String& name) {
    auto& contexts = Global().contexts;
    auto it =
        std::find_if(contexts.begin(), contexts.end(), [&](const auto& c) { return c->GetName() == name; });
    if (it == contexts.end()) return false;
    // Moved out before the erase, the context is destroyed at the return, when the list is whole
    // again. Later contexts move down one index: with A, B and C, removing A makes B index 0.
    std::unique_ptr<Context> context = std::move(*it);
    contexts.erase(it);
    return true;
}

Context* GetContext(const String& name) {
    for (const auto& context : Global().contexts)
        if (context->GetName() == name) return context.get();
    return nullptr;
}

Context* GetContext(int index) {
    auto& contexts = Global().contexts;
    if (index < 0 || index >= static_cast<int>(contexts.size())) return nullptr;
    return contexts[static_cast<size_t>(index)].get();
}

int GetNumContexts() {
    return static_cast<int>(Global().contexts.size());
}

bool LoadFontFace(const String& file_path, bool fallback_face, int weight, int face_index) {
    if (LookInterface* look = GetLookInterface())
        return look->LoadFontFace(file_path, fallback_face, weight, face_index);
    // Without a look, a temporary base-class object gives the answer.
    LookInterface none;
    return none.LoadFontFace(file_path, fallback_face, weight, face_index);
}

void ReleaseTextures() {
    if (LookInterface* look = GetLookInterface()) look->ReleaseTextures();
}

}  // namespace docui
