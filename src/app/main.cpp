// Entry point of Kivra: the shell does everything (app/Shell.h); the
// interface, the board view and the scenario runner plug into it here.
#include "app/ScenarioRunner.h"
#include "app/ScenarioWiring.h"
#include "app/Shell.h"
#include "ui/ElementGame.h"
#include "ui/Interface.h"
#include "view/ViewParts.h"
#include "window/Window.h"

#include <GLFW/glfw3.h>

#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    kivra::InterfaceHooks interface = kivra::defaultInterfaceHooks();
    interface.registerInterface = [](docui::Context& context, const std::string& guiDir) {
        // The board view draws with the scene shader, the text overlay and
        // the sound bank; the board element builds it while the window's GL
        // context is current.
        kivra::ViewParts parts = kivra::makeProgramParts();
        parts.setCursorHidden = [](bool hidden) {
            if (GLFWwindow* window = kivra::currentWindow())
                glfwSetInputMode(window, GLFW_CURSOR, hidden ? GLFW_CURSOR_HIDDEN : GLFW_CURSOR_NORMAL);
        };
        kivra::ElementGame::setup().viewParts = std::move(parts);
        kivra::registerInterface(context, guiDir);
    };
    interface.loadMainDocument = [](docui::Context& context, const std::string&) {
        return kivra::loadMainDocument(context);
    };
    interface.unloadDialogs = kivra::unloadDialogs;
    interface.shutdownInterface = kivra::shutdownInterface;
    // Built before the script is known; used only in a scripted run.
    kivra::ScenarioRunner runner([] { return static_cast<double>(kivra::appTime()); });
    return kivra::runKivra(args, interface, kivra::makeScenarioHooks(runner));
}
