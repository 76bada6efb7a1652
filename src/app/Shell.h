// The program's start-up, main loop and orderly shutdown (runKivra), and the
// process-wide objects they share: the docui context, the renderer, the
// system interface, and the seams through which the interface library and
// the scenario runner plug in.
#pragma once

#include "app/CommandLine.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

struct GLFWwindow;

namespace docui {
class Context;
}

namespace kivra {

class MainLoopClient;
class RenderInterface_GL2;

// The context "main"; null before it is made and once shutdown starts. The
// input callbacks do nothing while it is null.
extern docui::Context* rmlContext;

// The docui renderer; one object for the whole process.
RenderInterface_GL2& guiRenderer();

// What the interface library does at start-up and shutdown. The defaults
// (defaultInterfaceHooks) stand in until the event manager exists: they
// register nothing and load "<gui>/kivra.rml" straight into the context.
struct InterfaceHooks {
    // Registers element instancers ("game"), the event-listener instancer,
    // the event handlers and the file dialog. `guiDir` is the configuration's
    // "gui" folder.
    std::function<void(docui::Context& context, const std::string& guiDir)> registerInterface;
    // Loads and shows the main document "kivra"; false ends start-up (exit 13).
    std::function<bool(docui::Context& context, const std::string& guiDir)> loadMainDocument;
    // Unloads the dialogs that registerInterface loaded (the file dialog).
    std::function<void(docui::Context& context)> unloadDialogs;
    // Deletes the event handlers (after the game is shut down, before the
    // toolkit is).
    std::function<void()> shutdownInterface;
};
InterfaceHooks defaultInterfaceHooks();

// The scenario runner's part. Without hooks a scripted run cannot load its
// script and ends with exit code 2.
struct ScenarioHooks {
    // Loads the script; false ends start-up with exit code 2 (the runner logs
    // why).
    std::function<bool(const std::string& scriptPath)> load;
    // One step of the script per pass; true when the script is done.
    std::function<bool(MainLoopClient& boardElement)> tick;
    // The run was ended from outside (a termination signal): the steps not
    // run yet are not counted as failures.
    std::function<void()> stopped;
    // The exit code of the finished run (0 passed, 1 failed).
    std::function<int(const std::string& scriptPath)> finish;
};

// The whole program: start-up, main loop, orderly shutdown and restart.
// Returns the exit code.
int runKivra(const std::vector<std::string>& args, const InterfaceHooks& interface,
             const ScenarioHooks& scenario);

// Loads the "fonts"."gui" value of the configuration into docui: a list of
// font files (a single string counts as a one-entry list), the last of two
// or more as a fallback face. Values of the wrong type are warned about and
// skipped. Returns the number of faces loaded.
int loadGuiFonts(const nlohmann::json& fonts);

// The own executable's path (from /proc/self/exe); empty when unknown.
std::string findExecutablePath();

}  // namespace kivra
