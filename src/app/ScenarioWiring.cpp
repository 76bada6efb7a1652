#include "app/ScenarioWiring.h"

#include "engine/GameController.h"
#include "ui/ElementGame.h"
#include "view/KivraView.h"
#include "view/ViewEnums.h"
#include "window/MainLoopClient.h"
#include "window/Window.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace kivra {

nlohmann::json BoardElementHost::stateJson() {
    return game_.control.stateJson();
}

void BoardElementHost::executeCommandLine(const std::string& line) {
    game_.control.executeCommandLine(line);
}

void BoardElementHost::keyPress(int key, int modifiers, bool down) {
    game_.control.keyPress(key, modifiers, down);
}

bool BoardElementHost::isIdle() {
    // A screenshot taken during the intro or a camera move shows a frame on
    // its way; the game itself is idle when the board element says so.
    const KivraView& view = game_.view;
    if (view.animating()) return false;
    return game_.control.isIdle();
}

void BoardElementHost::requestScreenshot(const std::string& path) {
    // Everything the frame shows is brought up to the state the script sees:
    // the board copy, the stones, the labels and the geometry, not just a
    // redraw of what the last frame had.
    game_.view.requestScreenshot(path);
    game_.requestRepaint(RepaintFlags::AllDrawing);
}

bool BoardElementHost::isScreenshotPending() {
    return game_.view.screenshotRequested();
}

void BoardElementHost::setWindowSize(int width, int height) {
    if (GLFWwindow* window = currentWindow()) glfwSetWindowSize(window, width, height);
}

std::pair<int, int> BoardElementHost::drawnSize() {
    return {game_.contextWidth, game_.contextHeight};
}

std::string BoardElementHost::recordMove(uint64_t number) {
    const SnapshotPtr snapshot = game_.model.snapshot();
    if (!snapshot || number == 0) return {};
    const std::vector<Move>& moves = snapshot->moves;
    if (number <= moves.size()) {
        const Move& move = moves[number - 1];
        return colorToString(move.color) + " " + gtpMoveWord(move);
    }
    if (number == moves.size() + 1 && snapshot->atEnd) {
        if (snapshot->result == GameMessage::black_resigned) return "B resign";
        if (snapshot->result == GameMessage::white_resigned) return "W resign";
    }
    return {};
}

ScenarioHooks makeScenarioHooks(ScenarioRunner& runner) {
    ScenarioHooks hooks;
    hooks.load = [&runner](const std::string& path) { return runner.load(path); };
    hooks.tick = [&runner](MainLoopClient& boardElement) {
        auto* game = dynamic_cast<ElementGame*>(&boardElement);
        if (game == nullptr) {
            runner.tick(nullptr, false);
        } else {
            BoardElementHost host(*game);
            runner.tick(&host, game->enginesReady.load());
        }
        return runner.finished();
    };
    hooks.stopped = [&runner] { runner.stoppedFromOutside(); };
    hooks.finish = [&runner](const std::string& path) { return runner.finish(path); };
    return hooks;
}

}  // namespace kivra
