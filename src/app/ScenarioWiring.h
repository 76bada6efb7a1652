// Plugs the scenario runner into the shell: the board element is the
// runner's host, the window module's clock its clock.
#pragma once

#include "app/ScenarioRunner.h"
#include "app/Shell.h"

namespace kivra {

class ElementGame;

// The runner as the host sees it through one board element.
class BoardElementHost : public ScenarioHost {
public:
    explicit BoardElementHost(ElementGame& game) : game_(game) {}
    nlohmann::json stateJson() override;
    void executeCommandLine(const std::string& line) override;
    void keyPress(int key, int modifiers, bool down) override;
    // Nothing runs or waits: no engine thinks, no navigation or deferred
    // action is pending, the engines are not syncing, no local move waits,
    // the interface accepts events, and the picture is still (neither the
    // intro nor a camera move runs), so that a screenshot after a settle
    // shows the finished frame and not one faded in part way.
    bool isIdle() override;
    void requestScreenshot(const std::string& path) override;
    bool isScreenshotPending() override;
    void setWindowSize(int width, int height) override;
    // The context size the board element last rendered at.
    std::pair<int, int> drawnSize() override;
    std::string recordMove(uint64_t number) override;

private:
    ElementGame& game_;
};

// Hooks that load `runner`'s script, tick it once per pass with the board
// element as host, and give its exit code.
ScenarioHooks makeScenarioHooks(ScenarioRunner& runner);

}  // namespace kivra
