// Entry point of Kivra: the shell does everything (app/Shell.h); the
// interface plugs into it here.
#include "app/Shell.h"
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
    return kivra::runKivra(args, interface, kivra::ScenarioHooks{});
}
