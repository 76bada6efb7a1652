// What the interface asks of the application shell: closing or restarting the
// program, the window's full-screen state and the clock the frame counter
// uses. The shell fills these before the main document loads; the interface
// never reaches the window library itself, so tests run it headless.
#pragma once

#include <functional>
#include <string>

namespace kivra {

struct UiHooks {
    // Asks the main loop to end after this pass.
    std::function<void()> requestQuit;
    // Ends the main loop and starts the program again with this configuration file.
    std::function<void(const std::string& configPath)> requestRestart;
    // Switches full screen; returns the new state.
    std::function<bool()> toggleFullscreen;
    std::function<bool()> isFullscreen;
    // A scenario script drives the run: nobody answers a question.
    std::function<bool()> isScripted;
    // Seconds on the window library's clock.
    std::function<double()> now;
};

}  // namespace kivra
