// Window input for docui: the window library's key codes and modifier bits
// translated into docui's, pointer positions into framebuffer pixels, and
// the callbacks that feed the context "main".
#pragma once

#include <optional>

struct GLFWwindow;

namespace docui {
class Context;
}

namespace kivra {

// docui's key identifier for a GLFW key code; 0 (unknown) for keys docui has
// no identifier for here (punctuation, Alt, World keys).
int toGuiKey(int glfwKey);
// GLFW modifier bits as docui's: Shift, Control, Alt, Caps Lock, Num Lock;
// Super is dropped.
int toGuiModifiers(int glfwMods);

struct PixelPoint {
    int x = 0;
    int y = 0;
};
// A pointer position in screen coordinates as framebuffer pixels; nothing
// while the window has no size (minimised).
std::optional<PixelPoint> cursorToPixels(double x, double y, int windowWidth, int windowHeight,
                                         int framebufferWidth, int framebufferHeight);

// Each returns docui's answer (true: not consumed) and true without a context.
// Press and repeat send a key-down (Enter also a line feed as text), release
// a key-up.
bool forwardKey(docui::Context* context, int key, int action, int mods);
bool forwardMouseButton(docui::Context* context, int button, int action, int mods);
// `guiMods` are docui modifier bits.
bool forwardCursorPos(docui::Context* context, GLFWwindow* window, double x, double y, int guiMods);
bool forwardScroll(docui::Context* context, double yOffset, int guiMods);

// The callbacks, installed on the window in this order by the entry point:
// window size, refresh, key, character, cursor position, mouse button, scroll.
void onWindowSize(GLFWwindow* window, int width, int height);
// The window system lost what the window showed (it was uncovered, or
// brought to the front): the next pass draws it again.
void onWindowRefresh(GLFWwindow* window);
void onKey(GLFWwindow* window, int key, int scancode, int action, int mods);
void onChar(GLFWwindow* window, unsigned int codepoint);
void onCursorPos(GLFWwindow* window, double x, double y);
void onMouseButton(GLFWwindow* window, int button, int action, int mods);
void onScroll(GLFWwindow* window, double xOffset, double yOffset);
void installInputCallbacks(GLFWwindow* window);
void removeInputCallbacks(GLFWwindow* window);

}  // namespace kivra
