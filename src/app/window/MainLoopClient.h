// The seam between the main loop and the board element.
//
// The main loop knows the board element only through this interface. On
// every pass it looks in the context for the document with id "game_window"
// and, in it, the element with id "game", and takes it when that element
// also derives from MainLoopClient (a cross-cast: the board element is a
// docui::Element and a MainLoopClient). Without one, the pass skips every
// call below and always draws a frame.
//
// The board element implements it like this:
//
//     class ElementGame : public docui::Element, public docui::EventListener,
//                         public kivra::MainLoopClient { ... };
//
// One pass of the loop, with a board element (all on the main thread):
//   1. window events are polled (input reaches the documents);
//   2. updateFrame(): the per-pass work (engine-loading poll, deferred
//      initialisation, interface refresh) and docui::Context::Update;
//   3. in a scripted run, the scenario's tick;
//   4. needsFrame() false: the loop waits for events for waitTimeout()
//      seconds (scripted runs wait at most 5 ms instead);
//      needsFrame() true: the loop renders the context (the element draws
//      the board in its OnRender), then, when takeScreenshotPath() gives a
//      path, writes that frame to it, then swaps the buffers.
// Without a board element the loop updates the context itself.
#pragma once

#include <string>

namespace kivra {

class MainLoopClient {
public:
    virtual ~MainLoopClient() = default;

    // Once per pass after the events were polled; must update the context.
    virtual void updateFrame() = 0;
    // Whether the board view wants a frame: a repaint bit is set, or the intro
    // or a camera animation runs.
    virtual bool needsFrame() const = 0;
    // How long an idle loop may sleep, in seconds; 0 or less: until an event
    // arrives (other threads wake it through wakeMainLoop).
    virtual double waitTimeout() const = 0;
    // Sets repaint bits of the board view without waking the loop (the loop
    // itself asks: window resizes and pointer hover on the documents use
    // 0x10).
    virtual void requestRepaint(unsigned bits) = 0;
    // The pending screenshot path, cleared by taking it; empty when none.
    virtual std::string takeScreenshotPath() = 0;
    // Orderly shutdown, before the documents are destroyed: save the session
    // and stop the game controller (its threads and engines).
    virtual void shutdownGame() = 0;
};

}  // namespace kivra
