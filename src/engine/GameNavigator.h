// GameNavigator: moves the record's cursor through the game tree while
// keeping the engines at the same position. Stepping through a record never
// waits for an engine to be alive: the record decides where the cursor goes.
// While the engines are in step, each single step is told to the coach first
// ("play" or "undo") and then to every other engine; one that refuses it is
// given the whole position again as soon as the record has moved; a coach
// that refuses a step stops it. With no coach, a coach that is down, or the
// engines out of step, the record steps alone, the engines are counted out of
// step, and the owner brings them to wherever the record stands once they can
// follow. Jumps that are not single steps (to the start,
// to a saved path) bring the engines to the new position from scratch. A new
// variation is the one step the coach must accept (it decides legality).
//
// After every change the model's game state is refreshed from the record's
// new current node and every game observer gets a board rebuilt from the
// record, so the record, the model and what is shown always agree. Whatever
// leaves an engine behind (a failed synchronisation) is reported to the owner,
// whose game loop then brings every engine back in step.
//
// It runs only on the game thread, one operation at a time, for the game
// controller, which owns it. It takes no lock of its own: the record's
// cursor and the model's state and board are changed under the model's
// mutex, which is released before any engine or observer is called.
#pragma once

#include "engine/Player.h"
#include "game/Types.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kivra {

class Board;
class GameController;
class GameObserver;
class KivraModel;

// An engine whose process was ended as unresponsive answers nothing until
// the game loop starts it again (and then brings every engine back in step).
bool isEngineDown(const Player* player);

class GameNavigator {
public:
    using CoachGetter = std::function<std::shared_ptr<Engine>()>;
    using PlayersGetter = std::function<std::vector<std::shared_ptr<Player>>()>;
    // Brings one engine to the record's cursor from scratch; true on success.
    using SyncEngine = std::function<bool(Engine*)>;

    // What the navigator needs of its owner besides the engines. Every member
    // may be left empty.
    struct Hooks {
        // Those told about every new position, in order (the model first).
        std::function<std::vector<GameObserver*>()> observers;
        // Some engine no longer stands at the record's cursor: the owner
        // brings them all back before it asks anyone for a move.
        std::function<void()> markOutOfStep;
        // The owner is stopping: a long walk ends where it stands.
        std::function<bool()> stopRequested;
        // The engines stand where the record does; when not, a step is the
        // record's alone (empty: always).
        std::function<bool()> inStep;
        // Held while the game thread waits for `engine`'s reply (`thinking`
        // for a genmove), so that a stop can abandon a request that hangs.
        std::function<std::shared_ptr<void>(Player* engine, bool thinking)> talk;
    };

    // What navigateToVariation did.
    struct VariationOutcome {
        bool succeeded = false;
        bool newBranch = false;  // the move was not in the tree yet
    };

    // For the game controller: its observers, its engine synchronisation
    // state and its stop.
    GameNavigator(KivraModel& model, CoachGetter coach, PlayersGetter players, GameController& controller,
                  SyncEngine syncEngine);
    // For any other owner (tests).
    GameNavigator(KivraModel& model, CoachGetter coach, PlayersGetter players, Hooks hooks,
                  SyncEngine syncEngine);
    GameNavigator(const GameNavigator&) = delete;
    GameNavigator& operator=(const GameNavigator&) = delete;

    // One move back. False (nothing changed) without a game, at the start or
    // when a coach that follows refuses "undo".
    bool navigateBack();
    // One move forward along the first child. False without a game, at the
    // end of the line, when a coach that follows refuses the move, or when
    // the record cannot take it.
    bool navigateForward();
    // Back to the first position, then every engine from scratch. False
    // without a game, or already at the start.
    bool navigateToStart();
    // Forward along first children to the end of the line, or as far as a
    // coach that follows takes the moves; true once the walk has started.
    bool navigateToEnd();
    // Follows a saved tree path (see TreePath), then brings the engines there.
    // False, with nothing changed, without a game or when the path does not
    // fit the tree.
    bool navigateToTreePath(int32_t pathLength, const std::vector<int32_t>& branchChoices);
    // Plays `move` (a play or a pass) at the cursor: follows the child that
    // holds it (made the main line with `asMainLine`) or makes a new branch
    // (with `asMainLine` the main line and play starts -- in a fresh copy of a
    // finished game -- else the last child).
    VariationOutcome navigateToVariation(const Move& move, bool asMainLine);
    // Fills `board` with the position at the record's cursor.
    void buildBoardFromSGF(Board& board) const;

    // Set while an operation runs; read by other threads.
    std::atomic<bool> isNavigating{false};

private:
    class Busy;

    // Every engine but the coach hears the step; one that refuses is
    // remembered and brought back once the record has moved (bringBack).
    void relayToOtherEngines(const Move& move, Engine* coach, bool undo);
    void bringBackOutOfStep();
    // Every engine but the coach from scratch; false when one failed.
    bool syncOtherEngines(Engine* coach);
    // The coach, then every other engine, from scratch; one that fails
    // leaves the engines counted out of step (`operation` names the caller).
    void syncEveryEngine(Engine* coach, const char* operation);
    bool sync(Engine* engine);
    // One step told to `engine` while the game thread waits for it: "undo"
    // with `undo`, else `move` played. Whether it took it.
    bool step(Player* engine, const Move& move, bool undo);
    // What became of a step the coach follows.
    enum class CoachStep {
        taken,      // the coach took it and the other engines heard it
        coachDown,  // it died over the step: the record goes on, the engines out of step
        refused,    // it refused: the step stops
    };
    CoachStep stepWithCoach(Engine* coach, const Move& move, bool undo);

    // Model state from the record (each under the model's mutex).
    // The pass message after a pass, none after anything else.
    void setMoveMessage(const Move& move);
    void clearMessage();
    void refreshNodeState();
    void finishAtRecordedEnd();
    // After the observers have the position: territory shown at the end of a
    // scored game, the recorded result in phase finished. Publishes when it
    // changed something.
    void refreshEndState();
    // Territory off on the model's board, counted as a change of its position.
    void hideTerritory();
    bool stepBackPossible() const;

    // The rebuilt position to every observer (each also told of `placed`).
    void sendPosition(const Move* placed = nullptr);

    void markOutOfStep() const;
    bool stopRequested() const;
    // The coach when the engines can follow the record step by step: there is
    // one, it is up and they are in step. Otherwise none, and the engines are
    // marked out of step, so the owner brings them to wherever the record
    // ends up once they can follow.
    std::shared_ptr<Engine> coachInStep();

    KivraModel* model_;
    CoachGetter coach_;
    PlayersGetter players_;
    SyncEngine syncEngine_;
    Hooks hooks_;
    // Engines that refused a relayed step of the operation running now.
    std::vector<std::shared_ptr<Player>> outOfStep_;
};

}  // namespace kivra
