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
//   - modelMutex_ (taken through lock(), inspect() and copyBoardInto()) guards
//     the board (every change of it, and every read beyond its generation
//     number from a thread other than the game thread), the state during the
//     slots that change it, and the record's cursor during those slots.
//     onGameMove, onBoardChange and onNewGame hold it for their whole work;
//     the view copies the board under it every frame (copyBoardInto); the game
//     loop, navigation and the commands hold it for each assignment they make
//     through stateForUpdate() or boardForUpdate(). Nobody waits on the disk
//     under it: the session file is read before onGameMove takes it, and
//     onBoardChange writes a save only after letting it go. The other slots,
//     setPhase, enterReview, recountBowls and applyResult take no lock: their
//     callers hold it where needed.
//   - The ...ForUpdate() accessors are for the game controller's side alone
//     (the controller, its loop, navigation and setup), the model's one
//     writer, and for tests setting up a position. stateForUpdate(),
//     boardForUpdate() and setupForUpdate() require modelMutex_ held by the
//     caller whenever another thread may be reading (the view draws from the
//     board every frame); recordForUpdate() needs no model lock, the record
//     takes its own mutex inside. The const accessors read the live values:
//     off the game thread, read the board or the state inside inspect()
//     instead, or read the snapshot.
//   - The pointer vertex is written by the view on the main thread and read
//     there; the piles and the metrics change only in onNewGame.
//   - Snapshots: publishSnapshot may be called with or without modelMutex_
//     held; it builds and numbers the snapshot and makes it current in one
//     step, so the current snapshot is always the newest one built. snapshot()
//     only copies the shared pointer.
//   - Order: modelMutex_, then the publishing lock, then the snapshot lock;
//     never the other way round. The record takes its own mutex inside.
//
//   1. Construction
//   2. Phase and small queries
//   3. Bowls, piles and results
//   4. Snapshots
//   5. GameObserver slots
//   6. Live state for the game controller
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

    // Holds modelMutex_ for a caller outside the model (the stone in hand,
    // the commands, the game loop's assignments).
    [[nodiscard]] std::unique_lock<std::mutex> lock() { return std::unique_lock(modelMutex_); }
    // Takes modelMutex_ only when it is free at once; the lock returned does
    // not own the mutex when it was busy. For checks that the model's slots
    // have let go of it.
    [[nodiscard]] std::unique_lock<std::mutex> tryLock() { return std::unique_lock(modelMutex_, std::try_to_lock); }

    // Runs `look` on the board, the state and the metrics under modelMutex:
    // how a reader outside the engine takes several live values in one
    // consistent step without holding the lock itself. `look` only reads and
    // must not call back into the model.
    void inspect(const std::function<void(const Board&, const GameState&, const BoardMetrics&)>& look);
    // The record, to read (paths, flags, the last failure). Only the game
    // controller and the game thread change it.
    const GameRecord& gameRecord() const { return record_; }

    // Makes `target` show the model's board (Board::updateStones) under
    // modelMutex: how the view takes its copy for drawing. Returns
    // updateStones' bits.
    int copyBoardInto(Board& target);

    // ---- 2. Phase and small queries

    GamePhase getPhase() const { return phase_.load(); }
    // Exchanges the phase atomically; a change is logged at debug as
    // "phase: <old> -> <new> (<reason>)". Returns the previous phase.
    GamePhase setPhase(GamePhase next, std::string_view reason);
    // Paused when the record has moves to the cursor or the cursor has
    // children, else setup (reason "enterReview").
    void enterReview();

    int boardSize() const { return board_.size(); }
    uint32_t boardGeneration() const { return board_.generation(); }
    // The point under the pointer, as the view last wrote it.
    Vertex pointerVertex() const { return cursor_; }
    // The view tells the model which point the pointer is over.
    void setPointerVertex(Vertex v) { cursor_ = v; }
    // The game is a problem to solve. The flag lives here alone: the
    // snapshots carry it to the interface and the view, the record is told
    // (it keeps problems out of the session file), and only the game
    // controller changes it (setProblem, then a snapshot).
    bool isProblem() const { return problem_.load(); }
    void setProblem(bool on);
    bool isOnBoard(const Vertex& v) const { return board_.isOnBoard(v); }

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
    // The record's own result (RE) as the game's result: its message, its
    // winner and its figure (+/-1 for a resignation, 0 for a draw or a win
    // without one). A count of the position never replaces it. False, with
    // nothing changed, when the record holds none that names an outcome.
    bool showRecordedResult();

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

    // ---- 6. Live state for the game controller (lock rules above)

    // The position at the record's cursor.
    const Board& board() const { return board_; }
    Board& boardForUpdate() { return board_; }
    // The displayed game state: turn, bowls, message, komi, players, result.
    const GameState& state() const { return state_; }
    GameState& stateForUpdate() { return state_; }
    // The colour to move becomes `turn`. A stone in hand was taken for the
    // colour that was to move: when that changes it goes back to its bowl.
    // Under modelMutex_ as stateForUpdate().
    void setTurn(Color turn);
    GameRecord& recordForUpdate() { return record_; }
    // Scene dimensions with the bowl table.
    const BoardMetrics& metrics() const { return metrics_; }
    // Stones laid in the first and second pile beside the board, and where.
    const std::array<int32_t, 2>& pileCounts() const { return pileCounts_; }
    const std::array<std::array<PileStone, kPileStones>, 2>& pileStones() const { return pileStones_; }
    // Black's setup (handicap) stones and White's setup stones.
    const std::vector<Vertex>& blackSetup() const { return blackSetup_; }
    const std::vector<Vertex>& whiteSetup() const { return whiteSetup_; }
    std::vector<Vertex>& setupForUpdate(Color color) { return color == Color::White ? whiteSetup_ : blackSetup_; }
    // Forgets both colours' setup stones (a new or loaded game); modelMutex_ held.
    void clearSetupStones() {
        blackSetup_.clear();
        whiteSetup_.clear();
    }

private:
    Board board_;
    GameState state_;
    GameRecord record_;
    std::array<int32_t, 2> pileCounts_{};
    std::array<std::array<PileStone, kPileStones>, 2> pileStones_{};
    BoardMetrics metrics_;
    std::mutex modelMutex_;
    Vertex cursor_{0, 0};  // the point under the pointer, written by the view
    std::vector<Vertex> blackSetup_;
    std::vector<Vertex> whiteSetup_;
    std::atomic<GamePhase> phase_{GamePhase::setup};
    std::atomic<bool> problem_{false};  // see isProblem

    // onBoardChange's work under modelMutex_; a save it asks for is prepared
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
