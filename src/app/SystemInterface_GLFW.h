// docui's platform side on GLFW: time, pointer shapes, the clipboard, and
// (KivraSystemInterface) the toolkit's messages into the program's log.
#pragma once

#include "docui/SystemInterface.h"

#include <spdlog/common.h>

#include <array>

struct GLFWwindow;
struct GLFWcursor;

namespace kivra {

// The pointer shapes docui's cursor names map to.
enum class CursorShape { Default, ResizeAll, PointingHand, DiagonalResize, Crosshair, IBeam, NotAllowed };

// "move" and every name beginning with "rmlui-scroll" resize-all, "pointer"
// the pointing hand, "resize" the diagonal resize, "cross" the crosshair,
// "text" the I-beam, "unavailable" not-allowed; "", "arrow" and any other
// name (case matters) the window's default cursor.
CursorShape cursorForName(const std::string& name);

// The log level of a docui message type.
spdlog::level::level_enum levelForDocuiMessage(docui::Log::Type type);

class SystemInterface_GLFW : public docui::SystemInterface {
public:
    // Creates the standard cursors; a shape the window library lacks stays
    // null and shows the default cursor.
    explicit SystemInterface_GLFW(GLFWwindow* window);
    ~SystemInterface_GLFW() override;
    SystemInterface_GLFW(const SystemInterface_GLFW&) = delete;
    SystemInterface_GLFW& operator=(const SystemInterface_GLFW&) = delete;

    double GetElapsedTime() override;
    void SetMouseCursor(const docui::String& cursorName) override;
    void SetClipboardText(const docui::String& text) override;
    // Empty when the clipboard holds no text.
    void GetClipboardText(docui::String& text) override;
    void ActivateKeyboard(docui::Vector2f, float) override {}
    void DeactivateKeyboard() override {}

private:
    GLFWwindow* window_;
    // Indexed by CursorShape; Default stays null.
    std::array<GLFWcursor*, 7> cursors_{};
};

class KivraSystemInterface : public SystemInterface_GLFW {
public:
    using SystemInterface_GLFW::SystemInterface_GLFW;
    // Logs "[docui] {}" at the level of the message type; always carries on.
    bool LogMessage(docui::Log::Type type, const docui::String& message) override;
};

}  // namespace kivra
