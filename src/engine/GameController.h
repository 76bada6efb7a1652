// GameController: the one object through which the rest of the program
// changes the game while it is played or reviewed. It owns the players (the
// PlayerRegistry), the game thread that asks them for moves and keeps the
// engines in step with the record, the queue of navigation requests with the
// navigator that carries them out, and at most one deferred action: a change
// of game asked for while an engine is thinking, kept until the engine has
// answered and then run on the game thread.
//
// Threads:
//   - The main thread starts and stops the loop (run, interrupt, shutdown),
//     hands over the user's moves (playLocalMove), hands over actions that
//     replace the game (runOrDefer) and asks the questions every frame.
//   - The game thread runs the loop (GameControllerLoop.cpp): turns, engine
//     synchronisation, the coach's refereeing, scoring. It alone talks to the
//     engines while it runs; anyone else who must (game setup) stops it with
//     interrupt first, or runs as a deferred action on it.
//   - The analysis thread asks isIdleForAnalysis.
//
// Locks: stateMutex (the hand-over of the waiting player and the pending
// move, and the referee's verdict), queueMutex (the navigation queue and the
// loop's wake-up) and deferredMutex (the deferred action) are never held
// together, except that queueMutex is a leaf: nothing is taken under it, so
// waking the loop (wakeLoop) may take it under the others. No controller
// mutex is held while a player thinks, an observer runs or a deferred action
// runs. A LocalHumanPlayer's own lock may be taken under stateMutex or
// queueMutex (handing over a move), never the other way round.
//
//   1. Enumerations, tags and timing
//   2. GameController: lifecycle, deferred actions, questions, hand-over
//   3. The game loop's steps (game thread; private)
//   4. Navigation: requests (main thread), the queue's work (game thread; private)
//   5. Fields
#pragma once

#include "engine/GameNavigator.h"
#include "engine/NavigationCommand.h"
#include "engine/Player.h"
#include "engine/PlayerRegistry.h"
#include "game/GamePhase.h"
#include "game/Types.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kivra {

class Board;
class Configuration;
class EngineLoader;
class GameObserver;
class KivraModel;
class Navigation;
struct LoadedGameInfo;

// ---------------------------------------------------------------------------
// 1. Enumerations, tags and timing
// ---------------------------------------------------------------------------

// Whether the game thread runs.
enum class LoopState : int32_t {
    Idle = 0,           // no game loop runs
    Running = 1,        // set by the game thread when its loop starts
    StopRequested = 2,  // the loop ends at its next check
};

// Whether the engines stand at the record's current position.
enum class SyncState : int32_t {
    NotSynced = 0,  // they must be brought there before anything else happens
    Syncing = 1,    // the loop is doing so
    Synced = 2,
};

enum class GameMode : int32_t {
    Match = 0,     // the seated players move in turn
    Analysis = 1,  // the local human moves for both sides and the kibitz engine answers
};

// "Match" or "Analysis".
const char* gameModeName(GameMode mode);

// Tags that start texts the game writes into move comments.
struct MoveCommentTags {
    static constexpr const char* switchedPlayer = "switched_player:";  // a seat changed during play
    static constexpr const char* kibitzMove = "kibitz_move:";          // the kibitz engine chose the move
};

// The loop's pauses and waits, in milliseconds. The program uses the
// defaults; tests shorten them.
struct LoopTiming {
    // After an applied move that does not end the game, before the next
    // player is asked: the user sees the stone land before the reply comes.
    // A stop cuts it short; nothing else does.
    int movePauseMs = 500;
    // An idle turn (no game being played, or nobody to ask) sleeps until it
    // is given work: navigation queued, a move handed over, a game started, a
    // seat, the mode or the engines changed, an action ended, a stop. This
    // is only the safety time-out after which it looks again regardless.
    int idleWaitMs = 5000;
    // The short wait of a turn that could not go on (navigation running, an
    // action pending, nobody to ask, a move refused).
    int busyWaitMs = 50;
    // How long a stop waits for an engine's reply to an ordinary command
    // before abandoning it. A genmove is abandoned at once.
    int stopGraceMs = 300;
};

// ---------------------------------------------------------------------------
// 2..5 GameController
// ---------------------------------------------------------------------------

class GameController {
public:
    // Failures in a row (moves refused, unusable answers) after which an
    // engine counts as failed and the game is paused.
    static constexpr int kMaxEngineFailures = 3;

    explicit GameController(KivraModel& model, LoopTiming timing = {});
    // Stops the loop (abandoning a thinking engine), then drops the deferred
    // action, the queue, the navigator and the players (which ends the
    // engine processes).
    ~GameController();
    GameController(const GameController&) = delete;
    GameController& operator=(const GameController&) = delete;

    // ---- 2. Lifecycle (main thread; from a deferred action on the game
    // thread run and interrupt do nothing)

    // Starts the game thread unless it runs (a running loop is woken to look
    // at the game again); returns once the loop runs. Nothing after shutdown.
    void run();
    // Stops the game thread and waits for it; always true. A genmove in
    // progress is abandoned at once, any other engine reply after the grace
    // period: that engine is ended and started again afresh, and the engines
    // are marked out of step so the next loop brings them back.
    bool interrupt();
    // The application's last word: drops the deferred action, stops and joins
    // the loop (no engine is restarted once the stop is asked), then ends
    // every engine process. run does nothing afterwards.
    void shutdown();

    // ---- 2. Deferred actions

    // Runs `action` now (on the game thread, or on the caller's thread when
    // no engine is thinking; `actionPending()` is true while it runs) and returns
    // true; or, while an engine is thinking, keeps it as the one deferred
    // action (replacing an older one), writes the engine's name into
    // `thinkingEngine` and returns false. The engine is not interrupted: its
    // move is discarded and the action runs at the start of the next turn.
    bool runOrDefer(std::function<void()> action, std::string* thinkingEngine = nullptr);
    // True once after each deferred action ran on the game thread.
    bool takeDeferredActionDone();
    // Any thread: the loop's wait ends and it looks at the game again. For
    // every change that the loop would otherwise notice only at its next
    // safety time-out (the hand-over and the requests below call it).
    void wakeLoop();

    // ---- 2. Questions (any thread; none talks to an engine)

    bool isRunning() const { return loopState_.load() != LoopState::Idle; }
    // An action that replaces the game runs now or waits for a thinking engine.
    bool actionPending() const { return actionPending_.load(); }
    // Engines play both sides on their own (setAiVsAi); Match mode clears it.
    bool aiVsAi() const { return aiVsAi_.load(); }
    // The player the loop waits for is an engine (a genmove is in progress).
    bool isEngineThinking() const;
    // The waiting player, else the one seated for the colour to move, is human.
    bool isHumanToMove() const;
    bool isEngineToMove() const;
    std::size_t activePlayerIndex(int seat) const { return registry_.activeIndex(seat); }
    // Seats a player (telling the observers, and ending a waiting human's
    // request); the index now in that seat.
    // request); the index now in that seat. The seat counts as the user's
    // choice from then on: switching games in a collection keeps an engine there.
    std::size_t activatePlayer(int seat, std::size_t index);
    bool areBothPlayersEngines() const { return registry_.areBothPlayersEngines(); }
    std::vector<std::shared_ptr<Player>> getPlayers() const { return registry_.getPlayers(); }
    bool isNavigationBusy() const;
    bool hasQueuedNavigation() const;
    // A user's move is on its way: waiting to be handed to the next player
    // asked, or handed over and not yet played or refused; a waiting script
    // that acts on the position sees it only after that (false while the loop
    // is idle).
    bool hasPendingLocalMove() const;
    // A finished position waits for its score: shown for scoring, neither
    // scored nor given up, and a coach up to score it (false while the loop
    // is idle).
    bool isScoringDue() const;
    // The loop is about to ask an engine for a move, or is asking one: a game
    // being played in Match mode with a coach, an engine seated for the colour
    // to move and the loop running. Nothing else asks an engine for a move.
    bool isEngineTurnAhead() const;
    // A NORMAL move at `vertex` / a move of `type` for the colour to move.
    Move makeMove(const Vertex& vertex) const;
    Move makeSpecialMove(MoveType type) const;
    // Asked by the analysis thread before each analysis step: nothing else
    // wants the engines or the position now.
    bool isIdleForAnalysis() const;
    // The player the loop waits for now (set while a player is asked, also
    // by navigation while the kibitz engine works); null for none.
    std::shared_ptr<Player> waitingPlayerRef() const;

    // ---- 2. Handing over moves

    // The user's move: to the waiting player, else kept for the next player
    // asked while the game is being played (an INTERRUPT is always kept).
    void playLocalMove(const Move& move);
    // The user asks the kibitz engine to move for them.
    void requestKibitzMove();
    // Ends the wait of a player asked for a move (an INTERRUPT; engines ignore
    // it), so that the loop looks at the queue, the seats or the mode again.
    // For every change that a waiting human must not sleep through; the
    // registry's seat changes come here.
    void interruptWaitingPlayer();

    // ---- 2. Changes of game the interface asks for (GameControllerSetup.cpp)
    //
    // Each owns its whole sequence: the model's state, the record, the
    // observers (the view among them) and the user's settings. The interface
    // calls these and reads the snapshot; it writes none of those itself.
    // Main thread; those that replace the game also as a deferred action.

    // A new game of `boardSize` lines with this komi and handicap: the loop
    // stops, the SGF names leave their seats, the game is no problem any
    // more, the coach and the observers are readied (the coach may refuse the
    // handicap; an accepted one makes the komi 0.5), the record starts the
    // game, the loop starts bringing the engines along, and the settings keep
    // the game's terms and seats as the defaults and forget the last session.
    // False for a size outside 2..19 or a record that cannot start a game.
    bool startNewGame(int boardSize, float komi, int handicap);
    // The komi of a game not yet played (setup or paused): the model, the
    // record, the observers and the settings. False, nothing changed, in any
    // other phase.
    bool changeKomi(float komi);
    // Loads game `gameIndex` of an SGF file, as a problem (from its setup
    // node, in problem mode, its first move auto-played where it belongs to
    // the other side) or not. False when it cannot be loaded: the previous
    // game, problem mode included, goes on as it was.
    bool loadGame(const std::string& path, int32_t gameIndex, bool asProblem);
    // Another game of the collection open, as a problem or not; a failed
    // switch leaves the problem mode as it was.
    bool showGame(int32_t gameIndex, bool asProblem);
    // The problem flag (the model's), published at once.
    void setProblemMode(bool on);
    // Seats a player (activatePlayer), puts a stone in hand back into its
    // bowl and remembers both seats' names in the settings.
    void seatPlayer(int seat, std::size_t index);

    // The stone in hand (main thread). Taking one from the bowl, and putting
    // it back, recounts the bowls; a stone put down must be legal on the
    // model's board (a pass always is), else it stays in hand and this
    // answers false.
    bool holdsStone() const;
    void takeStoneFromBowl();
    void returnStoneToBowl();
    bool putStoneDown(const Move& move);
    // The user starts or resumes play: no end reason, phase playing, and the
    // loop runs.
    void startPlaying();
    // Shows or hides the territory on the model's board; the new state.
    bool toggleTerritory();

    // The record's files (main thread, or the autosave's thread).
    // Saves the record to `path` (empty: where it belongs); false when it
    // could not be written (the record knows why).
    bool saveGame(const std::string& path);
    // The same from a thread other than the game thread while the game goes
    // on: the text is taken under the model's lock, the disk is written after.
    bool saveGameBeside(const std::string& path);
    // A copy of the record in another file, the record unchanged.
    bool copyGameTo(const std::string& path, std::string* reason);
    // The day's session file the record writes to.
    void useSessionFile(const std::string& path);
    // Drops the session document after its file was archived.
    void forgetSessionDocument();
    // Where the record's cursor stands: the game in the collection and the
    // path from the root, taken together under the model's and the record's
    // locks.
    struct RecordPlace {
        int32_t gameIndex = 0;
        int32_t pathLength = 0;  // as the record's TreePath (negative: from the root)
        std::vector<int32_t> branchChoices;
    };
    RecordPlace recordPlace();

    // ---- Game setup (see GameControllerSetup.cpp). On the main thread once the loop is
    // stopped (each stops it itself where it must), as a deferred action on
    // the game thread, or on the engine-loading task before the loop starts.

    // Start-up, on a background task: starts every enabled "bots" entry in
    // parallel and builds the first game (game `gameIndex` of `sgfPath`, -1
    // the last; from the game defaults when the path is empty or the file
    // cannot be loaded) as soon as the engines that referee or hold a seat
    // have answered, or readyWaitLimit has passed; seats the players (a seat
    // whose engine is still starting is kept for it), runs the loop and calls
    // `onLoaded`. Engines that answer later join then, take their roles and
    // are brought to the position. Returns once every loader thread has
    // ended. Without any engine (none configured, every one refused) the
    // game is set up all the same, for viewing, and `onLoaded` called.
    void loadEngines(std::shared_ptr<const Configuration> config, const std::string& sgfPath,
                     std::function<void()> onLoaded, int32_t gameIndex = -1, bool startAtRoot = false);
    // Start-up, before loadEngines and before the loop runs: the model and the
    // observers show the board size, komi and handicap the settings remember
    // while the engines start. No engine is told and no record is started:
    // loadEngines sets the game up.
    void showRememberedSetup();
    // Replaces the game by game `gameIndex` of an SGF file (the cursor at its
    // setup node with `startAtRoot`, else at the end of the main line). False
    // when it cannot be loaded: the previous game goes on as it was.
    bool loadSGF(const std::string& path, int32_t gameIndex = -1, bool startAtRoot = false);
    // Shows another game of the collection already open; false as loadSGF.
    bool switchGame(int32_t gameIndex, bool startAtRoot);
    // Readies the coach, the model and the observers for a new game; the
    // caller then starts the record's game (with the model's komi, which an
    // accepted handicap has made 0.5) and calls startSyncingNewGame. False
    // (nothing changed) for a size outside 2..19.
    bool newGame(int boardSize, float komi, int handicap);
    // Starts the loop for the fresh record (not while the old one is in place).
    void startSyncingNewGame();
    // The coach places `stones` fixed handicap stones (2 or more); komi
    // becomes 0.5 only once it has. A refusal leaves no handicap and the komi
    // as it was. Without a coach while an engine is still starting, the
    // stones wait for the referee (handicapAwaitsReferee): it places them
    // when it joins, before any move. False while playing, or without a
    // coach and with no engine starting.
    bool setFixedHandicap(int stones);
    // Any thread: the game was set up with a handicap that its referee, still
    // starting or just joined, has yet to place. No move may be played
    // before; false once they are placed or with no referee to come.
    bool handicapAwaitsReferee() const;
    // A referee has joined, or an engine that may become one still starts.
    bool refereeJoinedOrComing() const;
    // Tells every observer; the engines get it at their next synchronisation.
    void setKomi(float komi);
    // True when the mode changed. Analysis is refused with two human seats;
    // Match clears aiVsAi.
    bool setGameMode(GameMode mode);
    // The mode a saved session was left in, put back as it was: Analysis
    // also with two human seats, as a finished record opens in it. True when
    // the mode changed.
    bool restoreGameMode(GameMode mode);
    void setAiVsAi(bool on);
    // For a problem whose first move is not the side to move's: queues that
    // move forward as setup, so the problem's player moves first. True when
    // queued.
    bool autoPlayTsumegoSetup();

    // Any thread: a loadEngines running now or later gives up. The engines
    // it has started are killed (one may hang in its first commands), so are
    // those still starting once they are there, and it returns without
    // building more of the game or running the loop. shutdown calls it.
    void stopLoading();

    // How loadEngines starts one entry's engine; empty: the registry's
    // createEngine. Tests slow it down.
    std::function<std::shared_ptr<GtpEngine>(const nlohmann::json& entry)> engineStarter;
    // How long start-up waits for a coach once an engine runs.
    std::chrono::milliseconds coachWaitLimit{10000};
    // The longest start-up waits for the engines that hold a seat or referee
    // before the game is opened without them; they join when they answer.
    std::chrono::milliseconds readyWaitLimit{10000};

    // ---- 4. Navigation (see GameControllerNavigation.cpp)

    // Requests (main thread): each queues one command for the game thread,
    // wakes the loop's wait and ends a waiting human's request so that the
    // loop reaches the queue. Nothing reports the outcome but the snapshots.
    void requestNavigateBack();
    void requestNavigateForward();
    void requestNavigateToStart();
    void requestNavigateToEnd();
    void requestNavigateToVariation(const Move& move, bool asMainLine);
    void requestNavigateToTreePath(int32_t pathLength, std::vector<int32_t> branchChoices);
    void requestKibitzAtCursor();
    // Any command (runs of the same step are merged; a full queue drops it).
    void queueNavigation(NavigationCommand command);
    // Drops the players made for SGF names (before a new game).
    void removeSgfPlayers() { registry_.removeSgfPlayers(); }

    // ---- 5. Queries of the loop, the engines and the mode (any thread)

    LoopState loopStateNow() const { return loopState_.load(); }
    SyncState syncStateNow() const { return syncState_.load(); }
    GameMode mode() const { return gameMode_.load(); }
    // The players and engines; seats change through the controller's
    // operations, which tell the observers.
    PlayerRegistry& players() { return registry_; }
    const PlayerRegistry& players() const { return registry_; }
    // Told on any thread whenever what a person sees of the engines changes
    // without anything done on the board: one begins or ends starting (it
    // joined or was given up), a seat changes hands, an engine is started
    // again. It must return at once and call nothing of ours. Set before
    // engines load.
    void setOnEnginesChanged(std::function<void()> callback);

    // Observers hear of every change of game in the order they were added:
    // the model first, the view second. Not owned. Main thread, before the
    // loop runs (a test may add and remove one between steps).
    void addObserver(GameObserver* observer) { observers_.push_back(observer); }
    void removeObserver(GameObserver* observer) { std::erase(observers_, observer); }
    const std::vector<GameObserver*>& observerList() const { return observers_; }

    KivraModel& model;

private:
    std::vector<GameObserver*> observers_;  // see addObserver
    std::function<void()> enginesChanged_;  // see setOnEnginesChanged
    // Hands the registry what a change among the players means here: the
    // interface's hook, and for a seat that changed hands the end of a wait
    // for a move and the observers.
    void listenToPlayers();

    // The thread and its loop.
    std::thread gameThread_;
    // Written by the game thread and by game setup; read anywhere.
    std::atomic<LoopState> loopState_{LoopState::Idle};
    std::atomic<SyncState> syncState_{SyncState::Synced};

private:
    std::atomic<Player*> waitingPlayer_{nullptr};  // lock-free reads; see waitingHold_
    Move pendingMove_{};                           // guarded by stateMutex
    // pendingMove_ holds a move of the user (NORMAL, PASS, RESIGN, KIBITZED);
    // written with it, read without waiting for the referee.
    std::atomic<bool> pendingLocal_{false};
    // Per seat: its player was chosen by matching a name of the game record,
    // not by the user. Set by the name matching, cleared by a user's choice
    // and by a new game.
    std::array<std::atomic<bool>, 2> seatNamedByRecord_{};

    PlayerRegistry registry_;

    mutable std::mutex stateMutex;
    std::condition_variable stateCondition;

    std::atomic<GameMode> gameMode_{GameMode::Match};  // setGameMode and storeGameMode write it
    std::atomic<bool> aiVsAi_{false};

private:
    std::unique_ptr<GameNavigator> navigator;
    std::deque<NavigationCommand> navigationQueue;  // guarded by queueMutex
    mutable std::mutex queueMutex;
    std::condition_variable queueCondition;
    std::atomic<int32_t> navigationInFlight{0};
    // Serial of the last navigation request queued; written under queueMutex.
    std::atomic<uint64_t> navigationQueued_{0};
    std::function<void()> deferredAction;  // guarded by deferredMutex
    std::mutex deferredMutex;

    std::atomic<bool> actionPending_{false};

    std::atomic<bool> deferredActionDone{false};

private:
    // The game navigator runs the loop's steps for navigation (EngineTalk);
    // tests drive single steps through their access struct.
    friend class GameNavigator;
    friend class Navigation;  // GameControllerNavigation.cpp: one navigation step's work
    friend struct GameControllerTestAccess;

    // ---- 2. Deferred actions and waiting (game thread)

    // Game thread: runs the deferred action, if any, after discarding queued
    // navigation (the action replaces the game).
    void runDeferredAction();
    // Game thread: waits up to `ms` until navigation is queued, a stop is
    // requested or someone woke the loop since its last wait.
    void waitForWork(int ms);

    // ---- 3. The game loop's steps (game thread; see GameControllerLoop.cpp)

    // While alive, the game thread is waiting for `player`'s reply (an engine;
    // for anyone else it does nothing), so a stop can abandon that request:
    // at once when `thinking` (a genmove), after the grace period otherwise.
    class EngineTalk {
    public:
        EngineTalk(GameController& controller, Player* player, bool thinking);
        ~EngineTalk();
        EngineTalk(const EngineTalk&) = delete;
        EngineTalk& operator=(const EngineTalk&) = delete;

    private:
        GameController& controller_;
        bool active_ = false;
        Player* previous_ = nullptr;
        bool previousThinking_ = false;
    };

    void restartDeadEngines();
    // `player`'s move for `turn`, as a talk a stop can abandon; an engine is
    // not asked (an INVALID move) once a stop is requested.
    Move askForMove(const std::shared_ptr<Player>& player, Color turn);
    // The accepted move goes to every other engine and to the observers; an
    // engine that refuses it is brought back to the position afterwards.
    void applyMove(const Move& move, Player* mover, Engine* coach, Engine* kibitz, bool kibitzed);
    // The record took `move` as its move `number` (a resignation: it ended the game).
    bool playedInto(const Move& move, uint64_t number);
    // Tells every engine but the coach, the mover and (for a kibitzed move)
    // the kibitz engine; returns those that refused.
    std::vector<Player*> syncOtherEngines(const Move& move, Player* mover, Engine* coach, Engine* kibitz,
                                          bool kibitzed);
    void notifyMove(const Move& move, Engine* kibitz, bool kibitzed, const std::string& comment);
    // The engines' status texts, one a line.
    std::string collectEngineMessages() const;
    // Counts a finished position whose territory is shown and not yet
    // counted. A count that fails (a time-out included) fails for this
    // position only; one given up by abandonCount or a stop changes nothing.
    void scorePosition();
    // Any thread: a count running now is given up (its coach is ended, to be
    // started again free of charge), since the position is being left: only
    // a count that began before `request`, the serial of a navigation
    // request, was queued. The game thread may already have taken the
    // request and begun counting the position it leads to.
    void abandonCount(uint64_t request);
    // Brings `engine` to the record's cursor from scratch: boardsize,
    // clear_board, komi, setup stones, the moves to the cursor. `replayed`
    // receives the number of moves it accepted. False when anything failed or
    // a stop is requested.
    bool syncEngineToPosition(Player* engine, int* replayed = nullptr);
    // The loop's waiting player (game thread: set while a player is asked,
    // also by navigation while the kibitz engine works).
    void setWaitingPlayer(std::shared_ptr<Player> player);

    // ---- 4. Navigation (game thread; see GameControllerNavigation.cpp)

    // Game thread: runs the queued commands, in order, while the engines are
    // in step (a saved tree path also before).
    void processNavigationQueue();
    void executeNavigation(const NavigationCommand& command);

    enum class TurnEnd { Done, Tail };
    enum class Refusal { None, NotPlayable, IllegalHere, RefusedByCoach };

    bool onGameThread() const;
    // Marks the calling thread as this controller's game thread, or no longer.
    void markGameThread(bool on);
    bool stopRequested() const { return loopState_.load() == LoopState::StopRequested; }
    // The colour to move as the interface sees it (the current snapshot).
    // The questions (isHumanToMove, isEngineToMove, isIdleForAnalysis) and
    // the moves made for the user (makeMove, makeSpecialMove,
    // requestKibitzMove) use it rather than the model's state: the model
    // publishes it under the same lock as the board the view draws, so it
    // turns exactly when the new stone can be seen, and asking it never takes
    // the model mutex, which the interface may hold around these calls.
    Color snapshotColorToMove() const;
    // The colour to move as the loop follows it (the model's state).
    Color modelColorToMove();

    // Lifecycle internals; lifecycleMutex_ held.
    void stopLoop(bool restartAbandoned);
    void requestStop();
    void joinWithinGrace();
    void restartAbandonedEngines();
    // stateMutex for a caller that must not wait long (not the game thread):
    // an engine the loop waits for under it is abandoned after the grace period.
    std::unique_lock<std::mutex> lockStateWithinGrace();
    void abandonTalkingEngine(bool onlyThinking);
    // talkingMutex_ held.
    void abandonEngine(Player* engine);
    // stateMutex held: the move to the waiting player, or kept.
    void handOverLocked(const Move& move, bool keepOnlyWhilePlaying);
    // stateMutex held.
    void setPendingMove(const Move& move);
    // A move of the user's (NORMAL, PASS, RESIGN, KIBITZED).
    static bool isLocalMove(const Move& move);
    // The user's move a turn took is played or refused: it is no longer on
    // its way, unless a newer one waits to be taken. Takes stateMutex.
    void settleLocalMove();

    // The loop (GameControllerLoop.cpp).
    void gameLoop();
    void runTurn();
    void syncTurn(const std::shared_ptr<Engine>& coach);
    // A match turn (the seated player is asked) or an analysis turn (the
    // local human is asked, and the kibitz engine answers).
    TurnEnd moveTurn(GameMode mode, const std::shared_ptr<Player>& asked,
                     const std::shared_ptr<Engine>& coach, const std::shared_ptr<Engine>& kibitz,
                     uint64_t wakeMark);
    // Analysis mode: the kibitz engine answers the user's move (GameControllerNavigation.cpp,
    // beside the same answer after a variation move).
    void kibitzAnswer(const std::shared_ptr<Engine>& coach, const std::shared_ptr<Engine>& kibitz);
    void tail(const std::shared_ptr<Engine>& coach, const std::shared_ptr<Player>& seated);
    // Sets the waiting player and takes the pending move for it; false (and
    // nobody waiting) when a stop, an action or an interruption came first.
    bool beginAsking(const std::shared_ptr<Player>& player, Color turn, uint64_t wakeMark, Move& taken);
    // A play, pass or resignation of the colour to move.
    static bool isPlayable(const Move& move, Color turn);
    // A pass, or a stone on a point of the model's board where the rules allow it.
    bool isLegalHere(const Move& move);
    void pauseAfterMove();
    void handleRefusal(Refusal why, const Move& move, const std::shared_ptr<Player>& answerer,
                       const std::shared_ptr<Engine>& coach, bool legalHere);
    void engineFailed(Player* engine, const std::string& what);
    // A move the loop got but does not play (the game is being replaced or
    // the loop stops).
    void discarded(const Move& move, const std::shared_ptr<Player>& answerer);
    bool pauseIfDown(const std::shared_ptr<Player>& player);
    void pauseGame();

    // Tells every observer through `tell`. The model's slots change its state
    // and take no lock of their own: theirs run under its mutex, as every
    // other writer of its state does.
    void notifyObservers(const std::function<void(GameObserver&)>& tell);

    // Game setup (GameControllerSetup.cpp).
    void buildStartupGame();
    // The pause before a load or switch; the phase before it.
    GamePhase pauseForLoad();
    void resumeAfterFailedLoad(GamePhase before);
    bool loadSgfRecord(const std::string& path, int32_t gameIndex, bool startAtRoot);
    bool installLoadedGame(const LoadedGameInfo& info);
    void applyLoadedGameEnd(const LoadedGameInfo& info);
    void finalizeGameLoad(bool matchNames);
    void matchPlayerName(const std::string& sgfName, int seat);
    // Seats the players named by the game just switched to, except where an
    // engine sits that the user (or the defaults) put there.
    void matchSwitchedGameNames();
    // Game thread, on a sync turn: places the handicap the game waits for
    // now that `coach` is there, before any engine is brought to the
    // position (the record gets HA, AB and the komi, and White moves first).
    void placeAwaitedHandicap(const std::shared_ptr<Engine>& coach);
    // Game thread, on a turn without a coach: a move of the user's held for
    // a referee that can no longer come (no engine is starting) is dropped,
    // and the message line says why; the board shows the game as it is.
    void dropUnplayableLocalMove();
    // Game thread, on a turn without a coach: a handicap that waited for a
    // referee that can no longer come is given up (the game is even), and
    // the message line says why.
    void dropUnplaceableHandicap();
    // The message line says that `move` was not played for want of a
    // referee; the game is back in review and the board shows its position.
    void showMoveNotPlayed(const Move& move);
    // gameMode under stateMutex, for a setup step the loop may run beside.
    void storeGameMode(GameMode mode);
    // setGameMode and restoreGameMode once allowed; the caller holds stateMutex.
    bool changeGameMode(GameMode mode);
    // setFixedHandicap; `recordKomi` false while the record still holds the
    // game being left (a new game in preparation).
    bool placeHandicap(int stones, bool recordKomi);
    void notifyNewGame(int boardSize);
    // The record's new game from what the model holds once the handicap is
    // placed (the coach may have refused it; an accepted one makes the komi
    // 0.5). When the record starts it: its handicap stones, phase setup and
    // a snapshot. `ok` false: the record could not start it, nothing changed.
    struct RecordStart {
        bool ok = false;
        int size = 0;
        float komi = 0.0f;
        int handicap = 0;
    };
    RecordStart startRecordFromModel();
    void notifyKomi(float komi);
    void notifyHandicap(const std::vector<Vertex>& stones);

    LoopTiming timing_;
    // The start-up's loader while loadEngines runs, for stopLoading.
    std::mutex loadingMutex_;  // a leaf lock apart from the loader's own
    EngineLoader* loader_ = nullptr;
    std::atomic<bool> loadingStopped_{false};
    // Serialises run, interrupt and shutdown (the loading task may call run
    // while the main thread stops the loop). Never taken on the game thread.
    std::mutex lifecycleMutex_;
    bool shutDown_ = false;    // lifecycleMutex_
    uint64_t loopStarts_ = 0;  // stateMutex: loops that have started
    bool loopExited_ = true;   // stateMutex: the current thread's loop has ended
    // The waiting player kept alive for those who hand it a move.
    mutable std::mutex waitingMutex_;  // a leaf lock
    std::shared_ptr<Player> waitingHold_;
    // Raised by interruptWaitingPlayer: a player asked after the turn began
    // must not start waiting.
    std::atomic<uint64_t> interruptGeneration_{0};
    // Set by wakeLoop, cleared by the wait it ends (queueMutex): a wake that
    // comes while the loop is busy ends its next wait at once.
    bool wakeRequested_ = false;
    // The engine the game thread waits for (EngineTalk).
    mutable std::mutex talkingMutex_;  // a leaf lock
    Player* talking_ = nullptr;
    bool talkingThinks_ = false;
    // Engines a stop has ended; started again after the join (main thread).
    // Guarded by talkingMutex_.
    std::unordered_set<Player*> abandoned_;
    // The coach while it counts, and whether that count was given up.
    // Guarded by talkingMutex_.
    Player* counting_ = nullptr;
    bool countAbandoned_ = false;
    // The last navigation request the counted position follows from: a
    // request up to it was taken before the count began.
    uint64_t countFollows_ = 0;
    // The handicap stones (2 or more) of a game set up while its referee
    // was still starting; 0 when none waits. Written by game setup and the
    // sync turn that places them.
    std::atomic<int> awaitedHandicap_{0};
    // Game thread: failures in a row per engine.
    std::unordered_map<const Player*, int> failures_;
};

}  // namespace kivra
