#include "app/MainLoop.h"

#include "app/FolderLock.h"
#include "app/RenderInterface_GL2.h"
#include "app/Shell.h"
#include "app/TerminationSignals.h"
#include "app/window/MainLoopClient.h"
#include "app/window/Window.h"

#include "docui/Context.h"
#include "docui/ElementDocument.h"

#include <glad/gl.h>
// glad's header comes first; GLFW must not pull in the system GL header.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <fstream>

namespace kivra {

namespace {

HoverRepaintListener& hoverListener() {
    static HoverRepaintListener listener;
    return listener;
}

std::set<docui::ElementDocument*>& listenedDocuments() {
    static std::set<docui::ElementDocument*> documents;
    return documents;
}

constexpr const char* kHoverEvents[] = {"mouseover", "mouseout", "click", "change"};

}  // namespace

MainLoopClient* findBoardElement(docui::Context* context) {
    if (!context) return nullptr;
    docui::ElementDocument* document = context->GetDocument("game_window");
    if (!document || document->GetId() != "game_window") return nullptr;
    return dynamic_cast<MainLoopClient*>(document->GetElementById("game"));
}

void HoverRepaintListener::ProcessEvent(docui::Event&) {
    if (!rmlContext) return;
    if (MainLoopClient* board = findBoardElement(rmlContext)) board->requestRepaint(kPointerRepaint);
}

void HoverRepaintListener::OnDetach(docui::Element* element) {
    // Compared as elements: by now the document may be half destroyed.
    std::erase_if(listenedDocuments(),
                  [element](docui::ElementDocument* document) { return document == element; });
}

void attachHoverListeners() {
    if (!rmlContext) return;
    auto& documents = listenedDocuments();
    for (int i = 0; i < rmlContext->GetNumDocuments(); ++i) {
        docui::ElementDocument* document = rmlContext->GetDocument(i);
        if (!document || documents.contains(document)) continue;
        for (const char* type : kHoverEvents) document->AddEventListener(type, &hoverListener(), false);
        documents.insert(document);
        spdlog::debug("Added hover listeners to document: {}", document->GetSourceURL());
    }
}

const std::set<docui::ElementDocument*>& hoverListenedDocuments() {
    return listenedDocuments();
}

void clearHoverListenedDocuments() {
    listenedDocuments().clear();
}

std::string encodePpm(int width, int height, const std::vector<unsigned char>& rgbBottomUp) {
    std::string out = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    const std::size_t rowBytes = std::size_t(width) * 3;
    out.reserve(out.size() + rowBytes * std::size_t(height));
    for (int row = height - 1; row >= 0; --row) {
        const auto* begin = rgbBottomUp.data() + std::size_t(row) * rowBytes;
        out.append(reinterpret_cast<const char*>(begin), rowBytes);
    }
    return out;
}

bool writeScreenshot(GLFWwindow* window, const std::string& path) {
    int width = 0, height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    if (width <= 0 || height <= 0) {
        spdlog::error("screenshot: framebuffer has no size");
        return false;
    }
    std::vector<unsigned char> pixels(std::size_t(width) * std::size_t(height) * 3);
    // The board view may leave its own framebuffer bound; the frame the user
    // sees is in the window's.
    if (glad_glBindFramebuffer) glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());

    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        spdlog::error("screenshot: cannot write '{}'", path);
        return false;
    }
    const std::string ppm = encodePpm(width, height, pixels);
    file.write(ppm.data(), static_cast<std::streamsize>(ppm.size()));
    file.close();
    if (!file) {
        spdlog::error("screenshot: cannot write '{}'", path);
        return false;
    }
    spdlog::info("screenshot: wrote {}x{} to {}", width, height, path);
    return true;
}

namespace {

// Taken while the program is loaded, before main: the start of the time a
// person waits for the first picture.
const auto kProcessStart = std::chrono::steady_clock::now();

}  // namespace

void runMainLoop(GLFWwindow* window, MainLoopOptions& options) {
    int swapInterval = options.vsyncWanted ? 1 : 0;
    bool firstBoardFrame = true;
    for (;;) {
        // A termination signal ends the run as "quit" does, without its
        // question: the shutdown after the loop saves the game.
        if (isQuitRequested() || terminationSignal() != 0) break;
        glfwPollEvents();
        // Another start in this folder was refused and asks for this
        // window instead; a scripted run's window stays hidden.
        if (takeComeForwardRequest() && !isScriptedRun()) bringWindowToFront();
        attachHoverListeners();
        // Looked up after the events: one of them may have unloaded the main
        // document, whose element must then not run its update (the context's
        // update destroys it).
        MainLoopClient* board = findBoardElement(rmlContext);
        if (board)
            board->updateFrame();
        else if (rmlContext)
            rmlContext->Update();

        if (options.scripted && board && options.scenarioTick && options.scenarioTick(*board)) {
            options.scripted = false;
            requestQuit();
        }

        if (options.vsyncWanted) {
            const int wanted = glfwGetWindowAttrib(window, GLFW_FOCUSED) ? 1 : 0;
            if (wanted != swapInterval) {
                glfwSwapInterval(wanted);
                swapInterval = wanted;
            }
        }

        if (board && !board->needsFrame()) {
            if (options.scripted) {
                glfwWaitEventsTimeout(0.005);
            } else if (!isQuitRequested() && terminationSignal() == 0 && !glfwWindowShouldClose(window)) {
                const double timeout = board->waitTimeout();
                if (timeout > 0)
                    glfwWaitEventsTimeout(timeout);
                else
                    glfwWaitEvents();
            }
        } else {
            guiRenderer().beginFrame();
            if (rmlContext) rmlContext->Render();
            if (board) {
                const std::string path = board->takeScreenshotPath();
                if (!path.empty()) writeScreenshot(window, path);
            }
            glfwSwapBuffers(window);
            if (board && firstBoardFrame) {
                firstBoardFrame = false;
                const std::chrono::duration<double, std::milli> waited =
                    std::chrono::steady_clock::now() - kProcessStart;
                spdlog::info("First frame drawn {:.0f} ms after start", waited.count());
            }
        }

        if (glfwWindowShouldClose(window)) break;
    }
}

}  // namespace kivra
