// The one window of the program and the few things the rest of the program
// asks of it: quit, time, full screen, waking the main loop, and the language
// restart. Main thread only, except wakeMainLoop, which any thread may call.
#pragma once

#include <string>

struct GLFWwindow;
struct GLFWmonitor;

namespace kivra {

// The main window; null before it is created and after it is destroyed.
void setCurrentWindow(GLFWwindow* window);
GLFWwindow* currentWindow();

// Ends the run at the main loop's next check: sets the quit flag (never
// cleared) and, when a window exists, its close flag.
void requestQuit();
// The quit flag, or the window's close flag (its close button).
bool isQuitRequested();

// Seconds since the window library started.
float appTime();

bool isFullscreen();
// Puts the window on the monitor under its centre in that monitor's video
// mode, or back at the place and size it had before. Without a window only
// the flag changes.
void setFullscreen(bool on);
// Flips full screen and returns the new state; without a window it changes
// nothing and returns the current flag.
bool toggleFullscreen();
// Brings the window to the front and gives it the keyboard: restored when
// it was minimised, then raised and focused, as far as the window manager
// allows. Without a window it does nothing.
void bringWindowToFront();
// The monitor whose work area holds the window's centre; the primary monitor
// when none does or without a window.
GLFWmonitor* monitorForWindow(GLFWwindow* window);

// Whether the window library runs, so that other threads may wake the loop.
// Set by the entry point right after it started the library and cleared just
// before it ends it.
void setWindowSystemRunning(bool running);
// Wakes a main loop that waits for window events (posts an empty event).
// Safe on any thread; does nothing while the window library is not running.
void wakeMainLoop();

// The language switch. Stores `configPath` as the last configuration (saving
// the settings file) and, in an interactive run, asks for a restart with it
// and quits. A scripted run is never restarted: it would end the script with
// success and open a window; the call then only logs a warning and returns
// false, and the caller decides how the script ends.
bool requestRestart(const std::string& configPath);
// The configuration to restart with after the orderly shutdown; empty: none.
std::string restartConfigPath();
// Marks the run as scripted (set by the entry point before the main document
// loads).
void setScriptedRun(bool scripted);
bool isScriptedRun();

}  // namespace kivra
