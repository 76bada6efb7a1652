/*
 * Carries window events from GLFW to the docui context in two layers. The callbacks at the end
 * work on the shared `rmlContext`, while the forwarding functions take their context as a
 * parameter, translate codes and positions, and hand back docui's answer, which the callbacks
 * drop. Key and button events bring GLFW modifier bits that still need translating; cursor and
 * scroll events bring none, so their callbacks poll the keyboard and build docui bits directly.
 * Resize and refresh events also ask the board element for a repaint.
 */
#include "app/Input.h"

#include "app/MainLoop.h"
#include "app/RenderInterface_GL2.h"
#include "app/Shell.h"
#include "app/window/MainLoopClient.h"

#include "docui/Context.h"
#include "docui/Debugger.h"
#include "docui/Input.h"

#include <GLFW/glfw3.h>

#include <cmath>

namespace kivra {

using namespace docui::Input;

// The four ranges are mapped by offset, which needs both libraries to number those keys
// consecutively: GLFW_KEY_C is two past GLFW_KEY_A and becomes KI_A + 2. The remaining keys have
// no common order and go through the switch.
int toGuiKey(int key) {
    if (key >= GLFW_KEY_0 && key <= GLFW_KEY_9) return KI_0 + (key - GLFW_KEY_0);
    if (key >= GLFW_KEY_A && key <= GLFW_KEY_Z) return KI_A + (key - GLFW_KEY_A);
    if (key >= GLFW_KEY_F1 && key <= GLFW_KEY_F24) return KI_F1 + (key - GLFW_KEY_F1);
    // Keypad digits keep identifiers of their own, so docui can tell them from the digits of the
    // main row.
    if (key >= GLFW_KEY_KP_0 && key <= GLFW_KEY_KP_9) return KI_NUMPAD0 + (key - GLFW_KEY_KP_0);
    switch (key) {
        case GLFW_KEY_SPACE:
            return KI_SPACE;
        case GLFW_KEY_ESCAPE:
            return KI_ESCAPE;
        case GLFW_KEY_ENTER:
            return KI_RETURN;
        case GLFW_KEY_TAB:
            return KI_TAB;
        case GLFW_KEY_BACKSPACE:
            return KI_BACK;
        case GLFW_KEY_INSERT:
            return KI_INSERT;
        case GLFW_KEY_DELETE:
            return KI_DELETE;
        case GLFW_KEY_RIGHT:
            return KI_RIGHT;
        case GLFW_KEY_LEFT:
            return KI_LEFT;
        case GLFW_KEY_DOWN:
            return KI_DOWN;
        case GLFW_KEY_UP:
            return KI_UP;
        case GLFW_KEY_PAGE_UP:
            return KI_PRIOR;
        case GLFW_KEY_PAGE_DOWN:
            return KI_NEXT;
        case GLFW_KEY_HOME:
            return KI_HOME;
        case GLFW_KEY_END:
            return KI_END;
        case GLFW_KEY_CAPS_LOCK:
            return KI_CAPITAL;
        case GLFW_KEY_SCROLL_LOCK:
            return KI_SCROLL;
        case GLFW_KEY_NUM_LOCK:
            return KI_NUMLOCK;
        case GLFW_KEY_PRINT_SCREEN:
            return KI_SNAPSHOT;
        case GLFW_KEY_PAUSE:
            return KI_PAUSE;
        case GLFW_KEY_KP_DECIMAL:
            return KI_DECIMAL;
        case GLFW_KEY_KP_DIVIDE:
            return KI_DIVIDE;
        case GLFW_KEY_KP_MULTIPLY:
            return KI_MULTIPLY;
        case GLFW_KEY_KP_SUBTRACT:
            return KI_SUBTRACT;
        case GLFW_KEY_KP_ADD:
            return KI_ADD;
        // Differs from the main Enter key's KI_RETURN, which is why forwardKey tests for both GLFW
        // keys when it adds the line feed.
        case GLFW_KEY_KP_ENTER:
            return KI_NUMPADENTER;
        case GLFW_KEY_KP_EQUAL:
            return KI_OEM_NEC_EQUAL;
        case GLFW_KEY_LEFT_SHIFT:
            return KI_LSHIFT;
        case GLFW_KEY_RIGHT_SHIFT:
            return KI_RSHIFT;
        case GLFW_KEY_LEFT_CONTROL:
            return KI_LCONTROL;
        case GLFW_KEY_RIGHT_CONTROL:
            return KI_RCONTROL;
        case GLFW_KEY_LEFT_SUPER:
            return KI_LWIN;
        case GLFW_KEY_RIGHT_SUPER:
            return KI_RWIN;
        case GLFW_KEY_MENU:
            return KI_LMENU;
        default:
            return KI_UNKNOWN;
    }
}

int toGuiModifiers(int mods) {
    int gui = 0;
    if (mods & GLFW_MOD_SHIFT) gui |= KM_SHIFT;
    if (mods & GLFW_MOD_CONTROL) gui |= KM_CTRL;
    if (mods & GLFW_MOD_ALT) gui |= KM_ALT;
    // GLFW sets the two lock bits only on a window whose GLFW_LOCK_KEY_MODS input mode is on;
    // otherwise they stay clear here.
    if (mods & GLFW_MOD_CAPS_LOCK) gui |= KM_CAPSLOCK;
    if (mods & GLFW_MOD_NUM_LOCK) gui |= KM_NUMLOCK;
    return gui;
}

// Scales each axis by framebuffer size over window size. With a window 800 wide and a framebuffer
// 1600 wide the factor is 2, so x = 10.3 becomes 20.6 and then pixel 20.
std::optional<PixelPoint> cursorToPixels(double x, double y, int windowWidth, int windowHeight,
                                         int framebufferWidth, int framebufferHeight) {
    // Also guards the divisions below against a zero window size.
    if (windowWidth <= 0 || windowHeight <= 0) return std::nullopt;
    // The cast comes before the division to keep fractional scales: 1500 over 1000 must give 1.5,
    // not 1. Floor rather than plain truncation keeps a pointer just outside the left edge
    // outside: -0.5 becomes -1, where truncation would give 0, the first column.
    const double px = std::floor(static_cast<double>(framebufferWidth) / windowWidth * x);
    const double py = std::floor(static_cast<double>(framebufferHeight) / windowHeight * y);
    return PixelPoint{static_cast<int>(px), static_cast<int>(py)};
}

// Keys without a docui identifier are still sent, as KI_UNKNOWN.
bool forwardKey(docui::Context* context, int key, int action, int mods) {
    if (!context) return true;
    const auto guiKey = static_cast<KeyIdentifier>(toGuiKey(key));
    const int guiMods = toGuiModifiers(mods);
    if (action == GLFW_PRESS || action == GLFW_REPEAT) {
        bool result = context->ProcessKeyDown(guiKey, guiMods);
        // GLFW's character callback does not report Enter, so the line feed has to come from here,
        // after the key-down. The text call stands left of && so that it runs even when the
        // key-down was consumed; the result is true only if neither was.
        if (key == GLFW_KEY_ENTER || key == GLFW_KEY_KP_ENTER)
            result = context->ProcessTextInput(char32_t{'\n'}) && result;
        return result;
    }
    if (action == GLFW_RELEASE) return context->ProcessKeyUp(guiKey, guiMods);
    return true;
}

// The button number goes through untranslated, so docui receives GLFW's numbering: 0 left, 1
// right, 2 middle.
bool forwardMouseButton(docui::Context* context, int button, int action, int mods) {
    if (!context) return true;
    if (action == GLFW_PRESS) return context->ProcessMouseButtonDown(button, toGuiModifiers(mods));
    if (action == GLFW_RELEASE) return context->ProcessMouseButtonUp(button, toGuiModifiers(mods));
    return true;
}

// Both sizes are asked for at each move, so the scale follows a resize or a change of monitor. A
// move over a window without a size is dropped and reported as not consumed.
bool forwardCursorPos(docui::Context* context, GLFWwindow* window, double x, double y, int guiMods) {
    if (!context) return true;
    int windowWidth = 0, windowHeight = 0, framebufferWidth = 0, framebufferHeight = 0;
    glfwGetWindowSize(window, &windowWidth, &windowHeight);
    glfwGetFramebufferSize(window, &framebufferWidth, &framebufferHeight);
    auto pixel = cursorToPixels(x, y, windowWidth, windowHeight, framebufferWidth, framebufferHeight);
    if (!pixel) return true;
    return context->ProcessMouseMove(pixel->x, pixel->y, guiMods);
}

// GLFW counts scrolling up as positive and the sign is turned for docui: one notch up, 1.0,
// arrives as -1.0. The horizontal part is always sent as zero.
bool forwardScroll(docui::Context* context, double yOffset, int guiMods) {
    if (!context) return true;
    return context->ProcessMouseWheel(docui::Vector2f{0.0f, static_cast<float>(-yOffset)}, guiMods);
}

namespace {

// glfwGetKey gives the last state GLFW saw for this window, pressed or released; a key held long
// enough to repeat still reads as GLFW_PRESS.
bool keyDown(GLFWwindow* window, int key) {
    return glfwGetKey(window, key) == GLFW_PRESS;
}

}  // namespace

void onWindowSize(GLFWwindow*, int width, int height) {
    if (rmlContext) {
        rmlContext->SetDimensions({width, height});
        if (MainLoopClient* board = findBoardElement(rmlContext)) board->requestRepaint(kPointerRepaint);
    }
    // Outside the context check: the renderer must learn the new size even while there is no
    // context.
    guiRenderer().setViewport(width, height);
}

void onWindowRefresh(GLFWwindow*) {
    // Without a compositor an uncovered window shows what covered it until
    // it draws again, and an idle board would not.
    if (MainLoopClient* board = findBoardElement(rmlContext)) board->requestRepaint(kPointerRepaint);
}

void onKey(GLFWwindow*, int key, int, int action, int mods) {
    if (!rmlContext) return;
    // Only the press toggles, so holding F8 does not make the debugger flicker; the press itself
    // is not passed on to docui.
    if (key == GLFW_KEY_F8 && action == GLFW_PRESS) {
        docui::Debugger::SetVisible(!docui::Debugger::IsVisible());
        return;
    }
    forwardKey(rmlContext, key, action, mods);
}

// The codepoint already has keyboard layout and modifiers applied by GLFW. A key that types a
// character therefore reaches docui twice, as a key through onKey and as text here.
void onChar(GLFWwindow*, unsigned int codepoint) {
    if (!rmlContext) return;
    rmlContext->ProcessTextInput(static_cast<char32_t>(codepoint));
}

void onCursorPos(GLFWwindow* window, double x, double y) {
    if (!rmlContext) return;
    // These are docui's KM_ bits from the start and must not go through toGuiModifiers. Either key
    // of a pair sets the bit, and the lock keys are not reported with moves.
    int mods = 0;
    if (keyDown(window, GLFW_KEY_LEFT_SHIFT) || keyDown(window, GLFW_KEY_RIGHT_SHIFT)) mods |= KM_SHIFT;
    if (keyDown(window, GLFW_KEY_LEFT_CONTROL) || keyDown(window, GLFW_KEY_RIGHT_CONTROL)) mods |= KM_CTRL;
    if (keyDown(window, GLFW_KEY_LEFT_ALT) || keyDown(window, GLFW_KEY_RIGHT_ALT)) mods |= KM_ALT;
    forwardCursorPos(rmlContext, window, x, y, mods);
}

void onMouseButton(GLFWwindow*, int button, int action, int mods) {
    if (!rmlContext) return;
    // `mods` stays in GLFW's bits because forwardMouseButton translates it; translating here as
    // well would do it twice.
    forwardMouseButton(rmlContext, button, action, mods);
}

void onScroll(GLFWwindow* window, double, double yOffset) {
    if (!rmlContext) return;
    // Shift is the only modifier docui hears of with the wheel.
    int mods = 0;
    if (keyDown(window, GLFW_KEY_LEFT_SHIFT) || keyDown(window, GLFW_KEY_RIGHT_SHIFT)) mods |= KM_SHIFT;
    forwardScroll(rmlContext, yOffset, mods);
}

// GLFW keeps one callback of each kind per window, so these replace whatever was set before, and
// the earlier callbacks are not kept for removeInputCallbacks to restore.
void installInputCallbacks(GLFWwindow* window) {
    glfwSetWindowSizeCallback(window, onWindowSize);
    glfwSetWindowRefreshCallback(window, onWindowRefresh);
    glfwSetKeyCallback(window, onKey);
    glfwSetCharCallback(window, onChar);
    glfwSetCursorPosCallback(window, onCursorPos);
    glfwSetMouseButtonCallback(window, onMouseButton);
    glfwSetScrollCallback(window, onScroll);
}

// Must name the same callbacks as installInputCallbacks; one added there and forgotten here would
// go on being called. The window must still exist.
void removeInputCallbacks(GLFWwindow* window) {
    glfwSetWindowSizeCallback(window, nullptr);
    glfwSetWindowRefreshCallback(window, nullptr);
    glfwSetKeyCallback(window, nullptr);
    glfwSetCharCallback(window, nullptr);
    glfwSetCursorPosCallback(window, nullptr);
    glfwSetMouseButtonCallback(window, nullptr);
    glfwSetScrollCallback(window, nullptr);
}

}  // namespace kivra
