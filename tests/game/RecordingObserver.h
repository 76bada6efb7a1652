// RecordingObserver: a stand-in for the board view among the game observers.
// It does with each slot what the view does -- ORs the view's repaint bits into
// an atomic word, counts a wake-up of the main loop when that word was 0, keeps
// the pending board size of a new game (a size no board can have is ignored)
// -- takes no lock of the game core, and
// records every call so that a test can check which slots ran, in which order
// and with what. Header-only: include it from any test folder.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "game/Board.h"
#include "game/GameObserver.h"

namespace kivra::test {

// The view's repaint bits (view/ViewEnums.h, RepaintFlags; the view's tests
// check that the two agree).
inline constexpr uint32_t kRepaintBoardSize = 0x01;
inline constexpr uint32_t kRepaintStones = 0x02;
inline constexpr uint32_t kRepaintOverlays = 0x08;    // labels and text
inline constexpr uint32_t kRepaintRedraw = 0x10;      // camera, pointer or interface: nothing to rebuild
inline constexpr uint32_t kRepaintStoneSound = 0x40;  // the sound of a stone put down, and a new stone angle
// What each slot asks for.
inline constexpr uint32_t kRepaintStonePlaced =
    kRepaintStones | kRepaintOverlays | kRepaintStoneSound;                        // 0x4a
inline constexpr uint32_t kRepaintNewGame = kRepaintBoardSize | kRepaintOverlays;  // 0x09
inline constexpr uint32_t kRepaintBoardChange =
    kRepaintBoardSize | kRepaintStones | kRepaintOverlays;  // 0x0b

enum class ObserverSlot {
    StonePlaced = 1,
    GameMove = 2,
    Komi = 3,
    Handicap = 4,
    NewGame = 5,
    BoardChange = 6,
    PlayerChanged = 7,
};

inline const char* slotName(ObserverSlot slot) {
    switch (slot) {
        case ObserverSlot::StonePlaced:
            return "onStonePlaced";
        case ObserverSlot::GameMove:
            return "onGameMove";
        case ObserverSlot::Komi:
            return "onKomi";
        case ObserverSlot::Handicap:
            return "onHandicap";
        case ObserverSlot::NewGame:
            return "onNewGame";
        case ObserverSlot::BoardChange:
            return "onBoardChange";
        case ObserverSlot::PlayerChanged:
            return "onPlayerChanged";
    }
    return "?";
}

// One slot call with what it was given. Only the fields of that slot are set.
struct ObserverCall {
    ObserverSlot slot = ObserverSlot::StonePlaced;
    Move move;                   // onStonePlaced, onGameMove
    std::string text;            // onGameMove's comment, onPlayerChanged's name
    float komi = 0.0f;           // onKomi
    std::vector<Vertex> stones;  // onHandicap
    int number = 0;              // onNewGame's size, onPlayerChanged's seat
    // onBoardChange: what the handed board showed.
    int boardSize = 0;
    int blackStones = 0;
    int whiteStones = 0;
    bool territoryReady = false;
    float score = 0.0f;
};

class RecordingObserver : public GameObserver {
public:
    // ---- the view's behaviour

    // ORs `bits` into the repaint word; a wake-up is counted when it was 0.
    void requestRepaint(uint32_t bits) {
        if (repaint_.fetch_or(bits) == 0) wakeups_.fetch_add(1);
    }
    uint32_t repaintBits() const { return repaint_.load(); }
    // The repaint word, cleared: what the main loop does when it draws.
    uint32_t takeRepaint() { return repaint_.exchange(0); }
    int wakeups() const { return wakeups_.load(); }
    // The size of the last onNewGame, 0 before any.
    int pendingBoardSize() const { return pendingBoardSize_.load(); }

    // ---- the record of calls

    std::vector<ObserverCall> calls() const {
        std::lock_guard guard(mutex_);
        return calls_;
    }
    std::vector<ObserverSlot> slots() const {
        std::lock_guard guard(mutex_);
        std::vector<ObserverSlot> out;
        for (const auto& c : calls_) out.push_back(c.slot);
        return out;
    }
    // Slot names separated by blanks, e.g. "onGameMove onBoardChange": for assertions.
    std::string trace() const {
        std::string out;
        for (ObserverSlot s : slots()) out += (out.empty() ? "" : " ") + std::string(slotName(s));
        return out;
    }
    int count(ObserverSlot slot) const {
        std::lock_guard guard(mutex_);
        int n = 0;
        for (const auto& c : calls_) n += c.slot == slot ? 1 : 0;
        return n;
    }
    void clear() {
        std::lock_guard guard(mutex_);
        calls_.clear();
    }
    // Waits until `done` holds for the calls so far (checked at every call);
    // false when `timeout` passed first.
    bool waitUntil(const std::function<bool(const std::vector<ObserverCall>&)>& done,
                   std::chrono::milliseconds timeout) {
        std::unique_lock guard(mutex_);
        return changed_.wait_for(guard, timeout, [&] { return done(calls_); });
    }
    bool waitForCount(ObserverSlot slot, int n, std::chrono::milliseconds timeout) {
        return waitUntil(
            [&](const std::vector<ObserverCall>& calls) {
                int seen = 0;
                for (const auto& c : calls) seen += c.slot == slot ? 1 : 0;
                return seen >= n;
            },
            timeout);
    }
    // Runs on the slot's thread after each call is recorded (outside the
    // observer's own lock), e.g. to look at the model between slots.
    std::function<void(const ObserverCall&)> onCall;

    // ---- GameObserver

    void onStonePlaced(const Move& move) override {
        ObserverCall c;
        c.slot = ObserverSlot::StonePlaced;
        c.move = move;
        stonePlaced(move);
        add(std::move(c));
    }
    void onGameMove(const Move& move, const std::string& comment) override {
        ObserverCall c;
        c.slot = ObserverSlot::GameMove;
        c.move = move;
        c.text = comment;
        stonePlaced(move);
        add(std::move(c));
    }
    void onKomi(float komi) override {
        ObserverCall c;
        c.slot = ObserverSlot::Komi;
        c.komi = komi;
        add(std::move(c));
    }
    void onHandicap(const std::vector<Vertex>& stones) override {
        ObserverCall c;
        c.slot = ObserverSlot::Handicap;
        c.stones = stones;
        add(std::move(c));
    }
    void onNewGame(int boardSize) override {
        ObserverCall c;
        c.slot = ObserverSlot::NewGame;
        c.number = boardSize;
        if (isValidBoardSize(boardSize)) {
            pendingBoardSize_.exchange(boardSize);
            requestRepaint(kRepaintNewGame);
        }
        add(std::move(c));
    }
    void onBoardChange(const Board& board) override {
        // The view itself does not read the board handed over; the copy here
        // only lets tests see what the controller sent.
        ObserverCall c;
        c.slot = ObserverSlot::BoardChange;
        c.boardSize = board.size();
        c.blackStones = board.countStones(Color::Black);
        c.whiteStones = board.countStones(Color::White);
        c.territoryReady = board.territoryReady;
        c.score = board.score;
        requestRepaint(kRepaintBoardChange);
        add(std::move(c));
    }
    void onPlayerChanged(int seat, const std::string& name) override {
        ObserverCall c;
        c.slot = ObserverSlot::PlayerChanged;
        c.number = seat;
        c.text = name;
        add(std::move(c));
    }

private:
    void stonePlaced(const Move& move) {
        if (move.type == MoveType::NORMAL) requestRepaint(kRepaintStonePlaced);
    }
    void add(ObserverCall call) {
        {
            std::lock_guard guard(mutex_);
            calls_.push_back(call);
        }
        changed_.notify_all();
        if (onCall) onCall(call);
    }

    std::atomic<uint32_t> repaint_{0};
    std::atomic<int> wakeups_{0};
    std::atomic<int> pendingBoardSize_{0};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ObserverCall> calls_;
};

}  // namespace kivra::test
