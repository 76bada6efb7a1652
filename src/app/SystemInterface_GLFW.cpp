/*
 * Connects docui's platform calls to GLFW. The constructor fills a table of cursors indexed by
 * CursorShape; SetMouseCursor turns a name into a shape and the shape into a table entry, and the
 * destructor frees the entries. Log messages take a separate path, through a level mapping into
 * spdlog. GLFW has to be running from construction to destruction.
 */
#include "app/SystemInterface_GLFW.h"

#include <GLFW/glfw3.h>
#include <spdlog/spdlog.h>

namespace kivra {

// GLFW 3.4 added the resize-all, diagonal and not-allowed shapes; with 3.3
// they stay null (the default cursor) without asking the library.
#if defined(GLFW_RESIZE_ALL_CURSOR)
#define KIVRA_GLFW_HAS_EXTRA_CURSORS 1
#else
#define KIVRA_GLFW_HAS_EXTRA_CURSORS 0
#endif

CursorShape cursorForName(const std::string& name) {
    if (name == "move") return CursorShape::ResizeAll;
    if (name == "pointer") return CursorShape::PointingHand;
    if (name == "resize") return CursorShape::DiagonalResize;
    if (name == "cross") return CursorShape::Crosshair;
    if (name == "text") return CursorShape::IBeam;
    if (name == "unavailable") return CursorShape::NotAllowed;
    if (name.starts_with("rmlui-scroll")) return CursorShape::ResizeAll;
    return CursorShape::Default;
}

spdlog::level::level_enum levelForDocuiMessage(docui::Log::Type type) {
    switch (type) {
        case docui::Log::LT_ERROR:
            return spdlog::level::err;
        case docui::Log::LT_ASSERT:
            return spdlog::level::critical;
        case docui::Log::LT_WARNING:
            return spdlog::level::warn;
        case docui::Log::LT_INFO:
            return spdlog::level::info;
        case docui::Log::LT_DEBUG:
            return spdlog::level::debug;
        default:
            return spdlog::level::trace;
    }
}

SystemInterface_GLFW::SystemInterface_GLFW(GLFWwindow* window) : window_(window) {
    // Returns a reference to the slot, so the assignments below write into cursors_. The
    // enumerator's value is the index: PointingHand is 2 and lands in cursors_[2]. A further shape
    // needs a larger array than the present 7.
    auto at = [this](CursorShape shape) -> GLFWcursor*& { return cursors_[static_cast<std::size_t>(shape)]; };
    at(CursorShape::PointingHand) = glfwCreateStandardCursor(GLFW_HAND_CURSOR);
    at(CursorShape::Crosshair) = glfwCreateStandardCursor(GLFW_CROSSHAIR_CURSOR);
    at(CursorShape::IBeam) = glfwCreateStandardCursor(GLFW_IBEAM_CURSOR);
#if KIVRA_GLFW_HAS_EXTRA_CURSORS
    at(CursorShape::ResizeAll) = glfwCreateStandardCursor(GLFW_RESIZE_ALL_CURSOR);
    at(CursorShape::DiagonalResize) = glfwCreateStandardCursor(GLFW_RESIZE_NWSE_CURSOR);
    at(CursorShape::NotAllowed) = glfwCreateStandardCursor(GLFW_NOT_ALLOWED_CURSOR);
#endif
}

SystemInterface_GLFW::~SystemInterface_GLFW() {
    for (GLFWcursor* cursor : cursors_)
        if (cursor) glfwDestroyCursor(cursor);
}

double SystemInterface_GLFW::GetElapsedTime() {
    return glfwGetTime();
}

void SystemInterface_GLFW::SetMouseCursor(const docui::String& cursorName) {
    if (!window_) return;
    // GLFW takes a null cursor as the default one, so "arrow" and shapes that could not be created
    // need no branch here.
    glfwSetCursor(window_, cursors_[static_cast<std::size_t>(cursorForName(cursorName))]);
}

void SystemInterface_GLFW::SetClipboardText(const docui::String& text) {
    glfwSetClipboardString(window_, text.c_str());
}

void SystemInterface_GLFW::GetClipboardText(docui::String& text) {
    const char* clipboard = glfwGetClipboardString(window_);
    // GLFW returns null when there is no text to give, and a string must not be assigned from
    // null. The buffer belongs to GLFW and is not freed here.
    text = clipboard ? clipboard : "";
}

bool KivraSystemInterface::LogMessage(docui::Log::Type type, const docui::String& message) {
    // The message goes in as an argument, not as the format string, so braces in it are printed as
    // they are.
    spdlog::log(levelForDocuiMessage(type), "[docui] {}", message);
    return true;
}

}  // namespace kivra
