/*
 * Holds the handle and the flags of the main window in one static struct and turns requests from
 * the rest of the program into GLFW calls. A quit request sets a flag that isQuitRequested reads
 * back, and a restart request stores its configuration path before it takes the same way out.
 * Going full screen saves the windowed rectangle, and coming back restores it. The struct has no
 * lock and belongs to the main thread; the mutex covers just the running flag and the wake-up.
 */
#include "app/window/Window.h"

#include "config/UserSettings.h"

#include <GLFW/glfw3.h>
#include <spdlog/spdlog.h>

#include <mutex>

namespace kivra {

namespace {

// Main-thread state of the window module.
struct WindowState {
    GLFWwindow* window = nullptr;
    bool quitFlag = false;
    bool fullscreen = false;
    // Filled by enterFullscreen and read by leaveFullscreen, so these four mean nothing before the
    // first switch.
    int windowedX = 0;
    int windowedY = 0;
    int windowedWidth = 0;
    int windowedHeight = 0;
    std::string restartConfigPath;
    bool scripted = false;
};

WindowState& state() {
    static WindowState s;
    return s;
}

// Other threads post their wake-ups under this lock, so that none posts
// while the main thread ends the window library.
std::mutex wakeMutex;
bool windowSystemRunning = false;

void enterFullscreen(GLFWwindow* window) {
    WindowState& s = state();
    // Must be read before the switch: afterwards GLFW would report the full-screen rectangle, and
    // the way back would be lost.
    glfwGetWindowPos(window, &s.windowedX, &s.windowedY);
    glfwGetWindowSize(window, &s.windowedWidth, &s.windowedHeight);
    GLFWmonitor* monitor = monitorForWindow(window);
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    if (!mode) return;
    glfwSetWindowMonitor(window, monitor, 0, 0, mode->width, mode->height, mode->refreshRate);
}

void leaveFullscreen(GLFWwindow* window) {
    const WindowState& s = state();
    // A null monitor asks GLFW for windowed mode, where the refresh rate is ignored.
    glfwSetWindowMonitor(window, nullptr, s.windowedX, s.windowedY, s.windowedWidth, s.windowedHeight,
                         GLFW_DONT_CARE);
}

}  // namespace

void setCurrentWindow(GLFWwindow* window) {
    state().window = window;
}

GLFWwindow* currentWindow() {
    return state().window;
}

void requestQuit() {
    state().quitFlag = true;
    if (state().window) glfwSetWindowShouldClose(state().window, GLFW_TRUE);
}

bool isQuitRequested() {
    return state().quitFlag || (state().window && glfwWindowShouldClose(state().window));
}

float appTime() {
    return static_cast<float>(glfwGetTime());
}

bool isFullscreen() {
    return state().fullscreen;
}

void setFullscreen(bool on) {
    WindowState& s = state();
    // Without this return a second "on" would save the full-screen rectangle over the windowed
    // one.
    if (on == s.fullscreen) return;
    s.fullscreen = on;
    if (!s.window) return;
    if (on)
        enterFullscreen(s.window);
    else
        leaveFullscreen(s.window);
}

bool toggleFullscreen() {
    WindowState& s = state();
    if (!s.window) return s.fullscreen;
    setFullscreen(!s.fullscreen);
    return s.fullscreen;
}

void bringWindowToFront() {
    GLFWwindow* window = state().window;
    if (!window) return;
    // GLFW expects a window that is not iconified when it is given the focus, so restoring comes
    // first.
    if (glfwGetWindowAttrib(window, GLFW_ICONIFIED)) glfwRestoreWindow(window);
    glfwFocusWindow(window);
}

GLFWmonitor* monitorForWindow(GLFWwindow* window) {
    if (!window) return glfwGetPrimaryMonitor();
    int x = 0, y = 0, width = 0, height = 0;
    glfwGetWindowPos(window, &x, &y);
    glfwGetWindowSize(window, &width, &height);
    // A window at x 1800 that is 400 wide has its centre at 2000, so it belongs to a monitor whose
    // area starts at 1920, although its left edge lies on the neighbour.
    const int centreX = x + width / 2;
    const int centreY = y + height / 2;
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    for (int i = 0; i < count; ++i) {
        int areaX = 0, areaY = 0, areaWidth = 0, areaHeight = 0;
        glfwGetMonitorWorkarea(monitors[i], &areaX, &areaY, &areaWidth, &areaHeight);
        if (areaX <= centreX && centreX < areaX + areaWidth && areaY <= centreY &&
            centreY < areaY + areaHeight)
            return monitors[i];
    }
    return glfwGetPrimaryMonitor();
}

void setWindowSystemRunning(bool running) {
    // Waits for a wake-up in progress; once this returns after `false`, no thread can post another
    // event.
    std::lock_guard guard(wakeMutex);
    windowSystemRunning = running;
}

void wakeMainLoop() {
    std::lock_guard guard(wakeMutex);
    if (windowSystemRunning) glfwPostEmptyEvent();
}

bool requestRestart(const std::string& configPath) {
    UserSettings::instance().setLastConfig(configPath);
    if (state().scripted) {
        spdlog::warn("A scripted run does not restart for another configuration ('{}')", configPath);
        return false;
    }
    state().restartConfigPath = configPath;
    requestQuit();
    return true;
}

std::string restartConfigPath() {
    return state().restartConfigPath;
}

void setScriptedRun(bool scripted) {
    state().scripted = scripted;
}

bool isScriptedRun() {
    return state().scripted;
}

}  // namespace kivra
