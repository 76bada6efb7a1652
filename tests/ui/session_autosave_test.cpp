// The autosave's thread: requests made while a write is in flight are
// gathered into one more write, nothing is written before it is enabled or
// after it is stopped, and a write in flight finishes before stop returns.
#include "ui/SessionAutosave.h"

#include "game/Board.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kivra {
namespace {

// A write the test holds in flight until it lets it go.
struct HeldWrite {
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    int released = 0;
    std::atomic<int> inFlight{0};
    std::atomic<int> mostInFlight{0};

    void operator()() {
        const int now = ++inFlight;
        if (now > mostInFlight) mostInFlight = now;
        std::unique_lock guard(mutex);
        ++started;
        changed.notify_all();
        changed.wait(guard, [&] { return released >= started; });
        --inFlight;
    }
    void awaitStarted(int n) {
        std::unique_lock guard(mutex);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return started >= n; }));
    }
    void release() {
        std::lock_guard guard(mutex);
        ++released;
        changed.notify_all();
    }
};

TEST(SessionAutosave, ChangesDuringAWriteAreGatheredIntoTheNextOne) {
    HeldWrite held;
    SessionAutosave autosave([&] { held(); });
    autosave.enable();
    autosave.request();
    held.awaitStarted(1);
    // Five changes while the first write is on its way: one more write.
    const Board board(9);
    for (int i = 0; i < 5; ++i) autosave.onBoardChange(board);
    held.release();
    held.awaitStarted(2);
    held.release();
    autosave.waitIdle();
    EXPECT_EQ(autosave.writes(), 2u);
    EXPECT_EQ(held.mostInFlight.load(), 1);
}

TEST(SessionAutosave, WritesOnlyWhileEnabledAndNotStopped) {
    std::atomic<int> written{0};
    SessionAutosave autosave([&] { ++written; });
    autosave.request();  // a restore at start-up: not the player's change
    autosave.enable();
    autosave.waitIdle();
    EXPECT_EQ(written.load(), 0);

    autosave.onGameMove(Move{}, "");
    autosave.waitIdle();
    EXPECT_EQ(written.load(), 1);

    autosave.stop();
    autosave.onGameMove(Move{}, "");
    autosave.onNewGame(9);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(written.load(), 1);
}

TEST(SessionAutosave, StopLetsTheWriteInFlightFinishAndDropsTheOneAskedFor) {
    HeldWrite held;
    SessionAutosave autosave([&] { held(); });
    autosave.enable();
    autosave.request();
    held.awaitStarted(1);
    autosave.request();
    std::thread stopper([&] { autosave.stop(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    held.release();
    stopper.join();
    EXPECT_EQ(held.started, 1);
    EXPECT_EQ(held.inFlight.load(), 0);
}

}  // namespace
}  // namespace kivra
