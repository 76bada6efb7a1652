// Entry point of Kivra: the shell does everything (app/Shell.h); the
// interface plugs into it here.
#include "app/ScenarioRunner.h"
#include "app/ScenarioWiring.h"
#include "app/Shell.h"
#include "window/Window.h"
#include "ui/Interface.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    kivra::InterfaceHooks interface = kivra::defaultInterfaceHooks();
    interface.registerInterface = kivra::registerInterface;
    interface.loadMainDocument = [](docui::Context& context, const std::string&) {
        return kivra::loadMainDocument(context);
    };
    interface.shutdownInterface = kivra::shutdownInterface;
    // Built before the script is known; used only in a scripted run.
    kivra::ScenarioRunner runner([] { return static_cast<double>(kivra::appTime()); });
    return kivra::runKivra(args, interface, kivra::makeScenarioHooks(runner));
}
