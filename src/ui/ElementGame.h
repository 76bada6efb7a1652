// ElementGame: the <game> element of the main document. It owns every object
// of the running game (model, board view, game controller, analysis
// controller, command registry) and ties them into the toolkit:
//
//   - it listens to its document's "load", "mousemove", "mousescroll",
//     "keydown" and "keyup" and hands them to KivraControl;
//   - when the toolkit renders it, the board is drawn at the size of the
//     whole context (so it sits first in the document, in no clipping box);
//   - on "load" it fills the selects and toggles that come from the
//     configuration and starts the engines in the background;
//   - it gives the main loop its per-pass update (updateFrame) and the
//     time-out of its event wait (waitTimeout), and keeps the frame counter.
//
// It also drives the document for the rest of the interface: the toggle
// buttons (setToggleState), template texts, the message line and its yes/no
// prompt, and the message-log panel.
//
// The toolkit makes it through ElementInstancerGeneric<ElementGame> with the
// tag only, so what it needs from outside (the shell's calls, and shorter
// timings in tests) is set beforehand with ElementGame::setup().
//
// Main thread only, except the analysis controller's report callback (it only
// requests a repaint).
//
//   1. Set-up and lifecycle
//   2. Toolkit slots
//   3. Main loop
//   4. Document helpers
//   5. Members
#pragma once

#include "config/UserSettings.h"
#include "docui/Element.h"
#include "docui/EventListener.h"
#include "engine/AnalysisController.h"
#include "engine/GameController.h"
#include "game/KivraModel.h"
#include "ui/KivraControl.h"
#include "ui/SessionAutosave.h"
#include "ui/UiHooks.h"
#include "view/KivraView.h"
#include "view/ViewParts.h"
#include "window/MainLoopClient.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kivra {

// What a board element takes from outside when the toolkit makes it.
struct ElementGameSetup {
    LoopTiming loopTiming{};
    AnalysisTiming analysisTiming{};
    UiHooks hooks;
    // The board view's window services and drawing parts; what is left empty
    // is filled with the window's wake-up and clock, and stand-ins that draw
    // nothing.
    ViewParts viewParts;
    // The engines start on the document's "load"; tests that script the
    // players themselves switch this off.
    bool startEngines = true;
};

class ElementGame : public docui::Element, public docui::EventListener, public MainLoopClient {
public:
    // ---- 1. Set-up and lifecycle

    // Read by every board element made afterwards.
    static ElementGameSetup& setup();

    explicit ElementGame(const std::string& tag);
    // Stops the analysis thread, then the engine-loading task: one still
    // running is stopped (the controller shuts down and the engines still
    // starting are ended) and waited for. Then the members go in reverse
    // order (the command registry stops the game thread).
    ~ElementGame() override;

    // The board size the model starts with: the settings' size when starting
    // fresh, else the last SGF file's, else today's session file's, else the
    // settings' size.
    static int peekInitialBoardSize();

    // ---- 2. Toolkit slots

    void ProcessEvent(docui::Event& event) override;

    // The part of the context the board is drawn in, in context pixels (y
    // downwards): this element's own border box, which the main document
    // lays out between its bars, so that no bar covers the board however
    // many rows it wraps into. The whole context when the box is empty or
    // lies outside it (a document that gives the element no room of its own).
    struct Area {
        int left = 0;
        int top = 0;
        int width = 0;
        int height = 0;
        bool operator==(const Area&) const = default;
    };
    Area boardArea() const;

    // ---- 3. Main loop

    // Once per pass of the main loop, before it decides whether to draw.
    void updateFrame() override;
    // A frame is due: someone asked for a repaint since the last frame, or
    // the intro or a camera move runs.
    bool needsFrame() const override;
    // Seconds the main loop may wait for window events; -1 without limit.
    double waitTimeout() const override;
    // Sets bits of the view's repaint word without waking the loop (0x10
    // redraw only): for the main thread, whose loop looks at the word next.
    void requestRepaint(unsigned bits) override;
    std::string takeScreenshotPath() override;
    // Saves the session and shuts the game controller down: its last word.
    void shutdownGame() override;

    // ---- 4. Document helpers (everything in the document "game_window")

    // Names beginning "toggle_": every element of that class is marked
    // "selected" or "unselected". Other names are ignored.
    void setToggleState(const std::string& command, bool on);
    // The inner RML of the template, or `fallback` when it is missing or empty.
    std::string getTemplateText(const std::string& id, const std::string& fallback) const;
    static std::string readTemplateRml(docui::Context* context, const std::string& id);

    // The message line: a message, or a yes/no prompt that ordinary messages
    // can neither replace nor clear until it is answered.
    void showMessage(const std::string& text);
    void showPrompt(const std::string& question, std::function<void(bool)> callback);
    void promptYesNo(const std::string& templateIdOrText, std::function<void(bool)> callback);
    void answerPrompt(bool yes);
    void clearMessage();
    bool promptPending() const { return static_cast<bool>(promptCallback); }
    // From any thread (a load may run late on the game thread): the next
    // pass shows "tplLoadFailed" (fallback "Cannot open %s: %s") with the
    // file and the reason on the message line.
    void reportLoadFailure(const std::string& path, const std::string& reason);

    void setLogPanelOpen(bool open);
    void toggleLogPanel() { setLogPanelOpen(!logPanelOpen); }
    // Rebuilds the panel's list from the message log, newest first.
    void refreshLogPanel();
    // Empties the message log (and the open panel's list).
    void clearLog();
    // Rebuilds both player selects from the controller's players.
    void refreshPlayerDropdowns();
    // The komi select on `komi` (as selectOptionByValue), e.g. after a
    // change it offered was refused.
    void selectKomiOption(float komi);

    // The refresh's helpers (ElementGameRefresh.cpp). The status line: loading
    // engines, unseen warnings or errors, or the open panel.
    void refreshStatusLine();
    // The prisoner labels from the current snapshot.
    void refreshPrisoners();
    // Selects the option whose value is `value` exactly; when none holds it,
    // nothing is selected rather than another value left showing.
    void selectOptionByValue(docui::ElementDocument* document, const char* id, const std::string& value);
    // Nothing of the game's set-up counts as shown: the next refresh writes
    // the size, komi, handicap and player selects from the game, whatever
    // the document or an earlier game left in them.
    void forgetShownSetup();

    void initializeUiElements();
    // Chooses the file to show (the saved session, the last SGF file, today's
    // session file, else a new game) and starts the engines on a task of
    // its own. Once.
    void startParallelEngineLoading();
    // While the engines start: the player selects show who is expected in
    // each seat (the remembered players, else the configured ones), an
    // engine marked as starting. Rebuilt from the players once they are in.
    void showExpectedSeats(const Configuration& config);
    // Takes the task's result once it is there, without waiting; a failure
    // is shown and the program goes on without engines.
    void pollEngineLoading();
    // After the engines: the saved session (only when its file is the one
    // loaded), the players, the display settings. Once.
    void performDeferredInitialization();
    // Names, on the message line and in the log, the file an earlier run
    // kept its game in when the session file could not be written.
    void showKeptGame();
    // The index of the first player named exactly `name`; -1 when none.
    static int findPlayerByName(const std::vector<std::shared_ptr<Player>>& players, const std::string& name);

    // ---- 5. Members

    int32_t contextWidth = 0;
    int32_t contextHeight = 0;
    // Before the game objects: its thread is stopped first, but the game
    // thread may still tell it of a change until the controller is gone.
    SessionAutosave autosave;
    KivraModel model;
    KivraView view;
    GameController controller;
    AnalysisController analysis;
    KivraControl control;
    uint64_t cachedPlayerIndex[2] = {~uint64_t{0}, ~uint64_t{0}};
    std::future<void> engineLoading;
    // The interface is open to the person: the first game is in place (or
    // the loading task has ended). Engines may still be starting.
    std::atomic<bool> enginesReady{false};
    // Raised by the loading task once the game is in place and seated.
    std::atomic<bool> gameInPlace{false};
    // The value of a player select's entry for an engine still starting:
    // choosing it seats nobody.
    static constexpr const char* kStartingSeatValue = "-1";
    // Seen by the last refresh of the player selects.
    uint64_t shownSeatingVersion = ~uint64_t{0};
    std::atomic<bool> loadingStarted{false};
    bool loadEventSeen = false;
    bool deferredInitDone = false;
    bool logPanelOpen = false;
    uint64_t logShownCount = 0;
    std::string statusText;
    std::function<void(bool)> promptCallback;
    // A failed load waiting for the main thread to show it (file, reason).
    std::mutex loadFailureMutex;
    std::optional<std::pair<std::string, std::string>> pendingLoadFailure;
    // The session to restore, copied from the user settings at start.
    SessionRestore session;
    bool restorePending = false;
    // Last shown by the refresh: the game's komi, handicap, message, comment
    // and end (the view keeps the colour to move, the bowls and the prisoners
    // it draws); the activity code (1 game thread runs, 2 finished, 4
    // otherwise; 0 before the first refresh), the model board's generation
    // and its size.
    GameState shownGame;
    int32_t shownActivity = 0;
    uint32_t shownGeneration = 0;
    std::string startNotice;  // shown on the message line by the next refresh
    int32_t shownBoardSize = -1;

    // The frame counter (one board element per main loop).
    int32_t frameCount = 0;
    int32_t shownFrameCount = -1;
    float lastFpsTime = -1.0f;
    bool skipNextCount = false;
    // The pending screenshot has seen this pass's interface update: the
    // frame drawn next may be written.
    bool screenshotReady = false;

protected:
    void OnChildAdd(docui::Element* child) override;
    void OnRender() override;
    void OnUpdate() override;

private:
    double now() const;
    docui::ElementDocument* mainDocument() const;
    // The message or prompt frame with `text` in place of its first "%MSG%".
    bool fillMessageLine(const char* templateId, const std::string& text);
    void refreshActionButtons();
    void setElementDisabled(const char* id, bool disabled);
    // The message of the table of game messages, from one copy of the
    // model's state: the message and its argument are taken together, as a
    // snapshot published later may not hold the argument yet.
    void showGameMessage(const GameState& state, const std::string& comment, bool messageChanged);
    void engineLoadingTask(std::shared_ptr<const Configuration> config, int32_t gameIndex, bool startAtRoot);
    void onEnginesLoaded();
    // The start-up ended with `what` instead of engines: said in the log and
    // on the message line; the interface opens without them.
    void engineLoadingFailed(const std::string& what);
    void markEnginesReady();
};

// Why the model's last load failed, in words for the user.
std::string loadFailureReason(const KivraModel& model);

}  // namespace kivra
