// KivraControl: the registry of the program's named commands and the
// dispatcher that runs them, the available-actions test, and the board's
// input entry points. Every action a menu, a key binding, a document's event
// value, a board click or a scenario line can trigger is a command line:
//
//   executeCommandLine("reset camera")   // a whole line that is a name
//   executeCommandLine("new_game 9")     // a name and its argument words
//
// A line is matched to a registered Command, tested for its number of
// arguments, wrapped in the session recorder's bookkeeping, run, and followed
// by the update of the toggle buttons named like the command.
//
// It is a by-value member of the board element (ElementGame), which hands it
// the element, the model, the view and the game controller; it owns no game
// state, only the command map. The catalogue (KivraControlCatalogue.cpp) is
// registered lazily by the first command line the program runs.
//
// Main thread only: every caller (document events, keys, board clicks, the
// scenario runner) runs there.
//
//   1. Commands and their context
//   2. Registry and dispatcher
//   3. Available actions
//   4. Input from the board element
//   5. Game set-up flows
//   6. Fields
#pragma once

#include "game/Types.h"
#include "ui/AvailableActions.h"
#include "ui/StateJson.h"
#include "ui/UiHooks.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace kivra {

class ElementGame;
class GameController;
class KivraModel;
class KivraView;

class KivraControl {
public:
    // ---- 1. Commands and their context

    // What a command handler receives.
    struct CommandContext {
        const std::vector<std::string>* args = nullptr;  // the words after the name; not owned
        bool value = false;                              // a toggle stores its new state here
        bool ok = true;  // cleared by a command that refuses or finds its argument invalid
    };
    using CommandHandler = std::function<void(CommandContext&)>;

    // One registry entry.
    struct Command {
        CommandHandler handler;
        int minArgs = 0;
        int maxArgs = 0;
        const char* help = "";  // one line, shown by "help" and quoted in arity errors
    };

    KivraControl(ElementGame* game, KivraModel* model, KivraView* view, GameController* controller,
                 UiHooks hooks = {});
    // Runs shutdown first.
    ~KivraControl();
    KivraControl(const KivraControl&) = delete;
    KivraControl& operator=(const KivraControl&) = delete;

    // ---- 2. Registry and dispatcher

    // Stores the entry; a later registration of the same name replaces all of it.
    void registerCommand(const std::string& name, int minArgs, int maxArgs, const char* help,
                         CommandHandler handler);
    // Registers the whole catalogue. Called by the first command line.
    void registerCommands();
    // Runs one command line: the whole line when it is a registered name
    // (names with blanks are reached only this way, and take no arguments),
    // else its first word with the others as arguments. A blank line does
    // nothing.
    void executeCommandLine(const std::string& line);
    // Runs one command with its argument words. Unknown names and wrong
    // argument counts are logged at warn and run nothing. A handler that
    // throws is logged at error; the program goes on.
    void dispatch(const std::string& name, const std::vector<std::string>& args);
    // Initialised and not rebuilding the player selects.
    bool acceptsUiEvents() const { return initialised && !suppressUiEvents; }
    // "GAME DESTRUCT", then the game thread is stopped. Idempotent.
    void shutdown();
    // The state snapshot the recorder keeps around each command; an empty
    // object until the snapshot vocabulary is built.
    nlohmann::json stateJson() const;
    // What the state snapshot shows of the file chooser (the event handler
    // registered as "open"); `registered` false without one.
    ChooserState chooserState() const;

    // ---- 3. Available actions

    ActionInputs actionInputs() const;
    AvailableActions availableActions() const { return computeAvailableActions(actionInputs()); }

    // ---- 4. Input from the board element (window pixels; buttons 0 left,
    // 1 right, 2 middle, 3 and 4 the wheel)

    // Keys by the toolkit's identifiers, modifier bits Ctrl 1, Shift 2, Alt 4.
    // A release acts with the modifiers its key went down with.
    void keyPress(int key, int modifiers, bool down);
    void pointerMoved(int x, int y);
    void mouseEvent(int button, bool pressed, int x, int y);
    // A click on a board point: takes a stone from the bowl, puts the one in
    // hand down, or follows or starts a variation while reviewing.
    void boardClick(const Vertex& vertex);
    // Plays `move` at the cursor as a variation (the main line outside
    // tsumego), starting play unless in tsumego.
    void playAsVariation(const Move& move);

    // ---- 5. Game set-up flows (asked for by the selects of the main
    // document and by the game commands)

    // A new game on a size x size board (2..19) with the komi and handicap
    // of the game shown (or those given), now or after the thinking engine's
    // move, through the controller's startNewGame. False when refused (a
    // size the board cannot hold, or the game could not be made).
    bool newGame(int boardSize);
    bool newGame(int boardSize, float komi, int handicap);
    // Runs onYes at once, or after the user's yes when a game with moves is
    // in progress (no answer runs onNo). Either may be empty.
    void confirmIfGameInProgress(std::function<void()> onYes, std::function<void()> onNo);
    // Another board size, confirmed first when a game is in progress; `done`
    // (may be empty) reports whether it took effect.
    void setBoardSize(int size, std::function<void(bool)> done);
    void setHandicap(int stones, std::function<void(bool)> done);
    // The komi of a game being set up or paused; in play it is refused and
    // the message line says so.
    bool setKomi(double komi);
    // Chosen: the person's choice (a select, "switch_player"), which the
    // settings remember. StandIn: the start fills the seat because its saved
    // player is not there; the settings keep the saved one for the next run.
    enum class Seating { Chosen, StandIn };
    void switchPlayer(int seat, std::size_t playerIndex, Seating how = Seating::Chosen);
    void selectShader(int index);
    // How saveSessionState runs. Now: on the main thread, as the program
    // ends or replaces the game. AfterChange: on the autosave's thread after
    // a change to the game; the record's text is then taken under the model's
    // lock, the camera is left alone (it is the main thread's) and the
    // settings file is written only when the note in it changed.
    enum class SessionSave { Now, AfterChange };
    // Writes the session file when the game or the collection has changes,
    // and notes in the settings where the player is (file, game, place in
    // the tree) for the next start. False when the session file could not be
    // written (the record knows why); the game is then only in memory.
    bool saveSessionState(SessionSave how = SessionSave::Now);
    // Where the game goes when the session file cannot be written: a file
    // beside the settings file, named after the session file and the time,
    // chosen once per run.
    std::string rescuePath();
    // Writes the session collection to rescuePath(), or, when that fails, to
    // a file of the same name in the system's temporary folder. The path
    // written; empty when neither could be written (logged).
    std::string rescueSession();
    // The note of a game kept outside its session file (rescueSession at the
    // end of an earlier run) goes once the person has opened that file
    // (`opened`, a path just loaded) or started another game (no path).
    void forgetKeptGame(const std::string& opened = {});
    // Loads game `index` of the file at `path` (a problem with `problem`)
    // where a load may run (the loop stopped, or as the deferred action):
    // the way every opened file goes. Once loaded, the note of a game kept in
    // that file goes; a file that cannot be loaded is reported. Whether it
    // loaded.
    bool openRecordFile(const std::string& path, int index, bool problem);
    // Runs `load` (the file dialog confirming game `index` of `path`, as a
    // problem with `problem`) recorded for a bug report as the command that
    // does the same, "load_sgf <path> <index>" or "load_tsumego ...", with
    // the path as one argument word; inside a recorded command, that command
    // replays as this line instead.
    void recordAsLoad(const std::string& path, int index, bool problem, const std::function<void()>& load);
    // Nothing will happen without the person: no engine thinks or is about
    // to be asked for a move, no navigation, no deferred action, no sync, no
    // local move waiting (scenario waits). A game between two engines is
    // idle only once it has ended or paused.
    bool isIdle() const;
    // The view and the player selects catch up with a game that was replaced.
    void refreshAfterGameChange();

    // ---- 6. Fields

    ElementGame* game;
    KivraModel* model;
    KivraView* view;
    GameController* controller;
    UiHooks hooks;
    bool quitRequested = false;
    std::string rescuedTo;  // the file rescueSession chose; empty before
    float lastPointerX = -1.0f;
    float lastPointerY = -1.0f;
    // The modifiers each key held down went down with, by key identifier.
    std::unordered_map<int, int> keyDownModifiers;
    bool fullscreen = false;
    bool initialised = false;
    bool suppressUiEvents = false;
    std::map<std::string, Command> commands;  // byte-wise order of the names
    // Catalogue names registered without a body of their own (they say so
    // and refuse); empty in a complete build.
    std::vector<std::string> catalogueWithoutHandler;

private:
    // The catalogue's handlers, one group per file; each adds the bodies it
    // serves to `built` (a later group may replace an earlier one's entry).
    using BuiltCommands = std::unordered_map<std::string, CommandHandler>;
    void addGameCommands(BuiltCommands& built);     // KivraControlGameCommands.cpp: play, set-up, files
    void addDisplayCommands(BuiltCommands& built);  // KivraControlDisplayCommands.cpp: display and view
    void addChooserCommands(BuiltCommands& built);  // KivraControlChooserCommands.cpp: "load", "chooser_*"

    // A command whose body is not part of this build: says so and refuses.
    CommandHandler unbuilt(const std::string& name);
    // The toggle word of a command's optional argument; logs and clears ok
    // (when `clearOk`) on an invalid word. None means "flip".
    bool readToggle(const char* name, CommandContext& ctx, bool current, bool clearOk, bool& next);
    void logHelp() const;

    // Shared steps of the game commands and flows (KivraControlGameCommands.cpp,
    // KivraControlBoardInput.cpp, KivraControlFlows.cpp).
    // The stone in hand is taken from the bowl.
    void pickUpStone();
    // Play (re)starts: no end reason, phase playing, the game thread runs.
    void startPlay();
    // Turns down the command being run because the available actions (`in`,
    // as read for it) hold it back now: the bug report keeps it out of its
    // replay with the reason in plain words, and while the handicap stones
    // wait for their referee the message line says who is starting.
    // `otherwise` is the reason when nothing of the moment holds it back.
    void refuseForNow(const ActionInputs& in, const std::string& otherwise);
    // Turns down a move at the end of the line while steps through the
    // record are still queued or being taken (true then): the snapshot it was
    // chosen from is about to be left, and the move would be played wherever
    // the steps end. The bug report keeps it as refused.
    bool refuseWhileStepping();
    // A template's text (or the fallback) on the message line.
    void showTemplate(const char* id, const char* fallback);
    // Runs `change` as the command line `name arguments` would be recorded
    // for a bug report: a choice made in a select replays as its command.
    // Inside a command being recorded, it records nothing more.
    void recordAsCommand(const std::string& name, const std::vector<std::string>& arguments,
                         const std::function<void()>& change);
    // The same, formatted printf-style with one string.
    void showTemplate(const char* id, const char* fallback, const std::string& argument);
    // Why an evaluation switch is greyed, when its engine is the reason: it
    // is still starting, or it was refused.
    void showEvaluationRefusal();
    // "Save failed" for `path`, with the system's reason of the record's last save.
    void showSaveFailed(const std::string& path);
    // Hands an action that replaces the game to the controller: refreshes at
    // once when it ran, else shows whom it waits for.
    void runReplacement(std::function<void()> action);
    // "archive": the session file moves to a dated name beside it.
    void archiveSession(CommandContext& ctx);
    void loadSgfCommand(CommandContext& ctx, bool tsumego);
    void stepGame(CommandContext& ctx, int step);

    bool shutDown_ = false;
};

}  // namespace kivra
