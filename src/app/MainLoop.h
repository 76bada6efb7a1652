// The main loop: one pass polls the window events, attaches the hover
// listener to new documents, lets the board element update, advances a
// running scenario and then draws a frame, or sleeps in the event wait while
// nothing asks for one. Also the hover repaint listener and the PPM
// screenshots written right after a frame is drawn.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "docui/EventListener.h"
#include "view/ViewEnums.h"

struct GLFWwindow;

namespace docui {
class Context;
class ElementDocument;
}  // namespace docui

namespace kivra {

class MainLoopClient;

// The board view's repaint bit for the camera and the pointer.
inline constexpr unsigned kPointerRepaint = RepaintFlags::Redraw;

// The board element: in the document "game_window", the element "game", when
// it implements MainLoopClient; null otherwise.
MainLoopClient* findBoardElement(docui::Context* context);

struct MainLoopOptions {
    bool scripted = false;     // a scenario runs; cleared when it is done
    bool vsyncWanted = false;  // interactive: the swap interval follows the focus
    // One scenario step per pass while `scripted`; true when the script is done.
    std::function<bool(MainLoopClient& boardElement)> scenarioTick;
};

// Runs until a quit is requested, the window is asked to close or a
// termination signal arrives.
void runMainLoop(GLFWwindow* window, MainLoopOptions& options);

// Draws the documents: asks the board view for a repaint (camera and pointer)
// whenever the pointer enters or leaves something, clicks or changes a
// control, since the loop draws only on request.
class HoverRepaintListener : public docui::EventListener {
public:
    void ProcessEvent(docui::Event& event) override;
    // A document that goes away leaves the set of documents already
    // listened to, so a new document at the same address gets the listener.
    void OnDetach(docui::Element* element) override;
};

// Attaches the one HoverRepaintListener to every document of the context
// that does not carry it yet ("mouseover", "mouseout", "click", "change").
void attachHoverListeners();
// The documents that carry the listener (for shutdown and tests).
const std::set<docui::ElementDocument*>& hoverListenedDocuments();
void clearHoverListenedDocuments();

// A binary PPM ("P6") of `width` × `height` RGB pixels whose rows in `rgb`
// run bottom-up, as OpenGL reads them; the file's rows run top-down.
std::string encodePpm(int width, int height, const std::vector<unsigned char>& rgbBottomUp);
// Writes the frame in the back buffer of the default framebuffer to `path`.
// Failures are logged and the run goes on; true when the file was written.
bool writeScreenshot(GLFWwindow* window, const std::string& path);

}  // namespace kivra
