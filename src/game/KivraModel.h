// KivraModel: the authoritative state of the game being played or viewed --
// the position, the game record, the displayed game state, the phase, the
// setup stones, the scene metrics and the piles of stones beside the board.
//
// It is the first GameObserver of the game controller: every move, position,
// new game, komi, handicap and player change reaches it before the view. After
// the changes the interface must see it publishes an immutable GameSnapshot,
// which every other thread reads instead of the mutable fields.
//
// Locking:
//   - modelMutex guards `board` (every change of it, and every read beyond its
//     generation number from a thread other than the game thread), `state`
//     during the slots that change it, and the record's cursor during those
//     slots. onGameMove, onBoardChange and onNewGame hold it for their whole
//     work; the view copies the board under it every frame (copyBoardInto);
//     the game loop, navigation and the commands hold it for each assignment
//     they make to `state` or `board`. Nobody waits on the disk under it: the
//     session file is read before onGameMove takes it, and onBoardChange
//     writes a save only after letting it go. The other slots, setPhase, enterReview, recountBowls
//     and applyResult take no lock: their callers hold it where needed.
//   - Snapshots: publishSnapshot may be called with or without modelMutex
//     held; it builds and numbers the snapshot and makes it current in one
//     step, so the current snapshot is always the newest one built. snapshot()
//     only copies the shared pointer.
//   - Order: modelMutex, then the publishing lock, then the snapshot lock;
//     never the other way round. The record takes its own mutex inside.
//
//   1. Construction
//   2. Phase and small queries
//   3. Bowls, piles and results
//   4. Snapshots
//   5. GameObserver slots
//   6. Fields
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "game/Board.h"
#include "game/BoardMetrics.h"
#include "game/GameObserver.h"
#include "game/GamePhase.h"
#include "game/GameRecord.h"
#include "game/GameSnapshot.h"
#include "game/GameState.h"

namespace kivra {

class KivraModel : public GameObserver {
public:
    // ---- 1. Construction

    // A board of `boardSize` lines (19 when refused), `state` at its defaults
    // with this komi and handicap, an empty record (its clock as given, the
    // system's by default), metrics for the size, no piles laid yet, the
    // default snapshot (id 0) and phase setup.
    KivraModel(int boardSize, int handicap, float komi, LocalClock clock = {});
    ~KivraModel() override;
    KivraModel(const KivraModel&) = delete;
    KivraModel& operator=(const KivraModel&) = delete;

    // Holds modelMutex for a caller outside the model (the view's copy, the
    // stone in hand, the commands, the game loop's assignments).
    [[nodiscard]] std::unique_lock<std::mutex> lock() { return std::unique_lock(modelMutex); }

    // Runs `look` on the board, the state and the metrics under modelMutex:
    // how a reader outside the engine takes several live values in one
    // consistent step without holding the lock itself. `look` only reads and
    // must not call back into the model.
    void inspect(const std::function<void(const Board&, const GameState&, const BoardMetrics&)>& look);
    // The record, to read (paths, flags, the last failure). Only the game
    // controller and the game thread change it.
    const GameRecord& gameRecord() const { return record; }

    // Makes `target` show the model's board (Board::updateStones) under
    // modelMutex: how the view takes its copy for drawing. Returns
    // updateStones' bits.
    int copyBoardInto(Board& target);

    // ---- 2. Phase and small queries

    GamePhase getPhase() const { return phase.load(); }
    // Exchanges the phase atomically; a change is logged at debug as
    // "phase: <old> -> <new> (<reason>)". Returns the previous phase.
    GamePhase setPhase(GamePhase next, std::string_view reason);
    // Paused when the record has moves to the cursor or the cursor has
    // children, else setup (reason "enterReview").
    void enterReview();

    int boardSize() const { return board.size(); }
    uint32_t boardGeneration() const { return board.generation(); }
    // The point under the pointer, as the view last wrote it.
    Vertex pointerVertex() const { return cursor; }
    // The game is a problem to solve. The flag lives here alone: the
    // snapshots carry it to the interface and the view, the record is told
    // (it keeps problems out of the session file), and only the game
    // controller changes it (setProblem, then a snapshot).
    bool isProblem() const { return problem_.load(); }
    void setProblem(bool on);
    bool isOnBoard(const Vertex& v) const { return board.isOnBoard(v); }

    // The position at the record's cursor on a new Board (setup stones, moves,
    // ko point), carrying `board`'s territory switches: what the controller
    // hands to the observers after a move. Takes modelMutex for the switches,
    // so the caller must not hold it.
    std::unique_ptr<Board> positionBoard();

    // ---- 3. Bowls, piles and results

    // Stones in a colour's bowl at the start of a game on `size` lines: half
    // the points, rounded up.
    static int32_t fullBowl(int size) { return (size * size - 1) / 2 + 1; }
    // state.blackBowl and state.whiteBowl from the board: a full bowl less the
    // stone in hand (when it is that colour's turn), the colour's stones on
    // the board and its captured stones.
    void recountBowls();
    // Lays both piles of stones beside the board into metrics.bowlTable with
    // the board's random generator for the rotations; pileCounts become 91, 91.
    void placeCapturedStones();
    // Fills the result fields from board.score and state.endReason: for a
    // scored game the winner and black_won / white_won, or no winner and
    // `draw` for a score of 0; for a resignation the winner (the opponent of
    // `lastMove`'s colour unless already set), black_resigned / white_resigned
    // and a score of -1 / +1. Returns state.score.
    float applyResult(const Move& lastMove);

    // ---- 4. Snapshots

    // Builds a snapshot from the record, the board, the state and the setup
    // lists as they stand, numbers it and makes it current.
    void publishSnapshot();
    // The current snapshot; never null.
    SnapshotPtr snapshot() const;

    // ---- 5. GameObserver slots (see KivraModel.cpp for each one's steps)

    void onStonePlaced(const Move& move) override;
    void onGameMove(const Move& move, const std::string& comment) override;
    void onKomi(float komi) override;
    void onHandicap(const std::vector<Vertex>& stones) override;
    void onNewGame(int boardSize) override;
    void onBoardChange(const Board& source) override;
    void onPlayerChanged(int seat, const std::string& name) override;

    // ---- 6. Fields

    Board board;  // the position at the record's cursor
    GameState state;
    GameRecord record;
    std::array<int32_t, 2> pileCounts{};  // stones laid in the first and second container
    std::array<std::array<PileStone, kPileStones>, 2> pileStones{};
    BoardMetrics metrics;  // scene dimensions with the bowl table
    std::mutex modelMutex;
    Vertex cursor{0, 0};             // the point under the pointer, written by the view
    std::vector<Vertex> blackSetup;  // Black's setup (handicap) stones
    std::vector<Vertex> whiteSetup;  // White's setup stones
    std::atomic<GamePhase> phase{GamePhase::setup};

private:
    std::atomic<bool> problem_{false};  // see isProblem

    // onBoardChange's work under modelMutex; a save it asks for is prepared
    // into `save`, to be written once the mutex is released.
    void updateFromBoard(const Board& source, GameRecord::PreparedSave& save);

    // Held from the start of building a snapshot until it is current, so that
    // two publishers on different threads cannot put an older picture over a
    // newer one.
    std::mutex publishMutex_;
    mutable std::mutex snapshotMutex_;
    SnapshotPtr current_;
    uint64_t snapshotCounter_ = 0;  // snapshots published so far; guarded by snapshotMutex_
};

}  // namespace kivra
