// SessionAutosave: writes the session after every change to the game (a move,
// an undo, a variation, a set-up) so that a program that is killed loses at
// most the change it was writing. It is an observer of the game controller:
// each of its slots only asks for a write and returns.
//
// The writing happens on a thread of its own, never on the frame path: at
// most one write is in flight, and the changes made meanwhile are gathered
// into the next one. Between requests the thread sleeps on a condition
// variable; it costs nothing while nothing changes. The write itself is the
// caller's function (the board element's: the session file and the
// settings' note of the place in it), which must be safe on that thread.
#pragma once

#include "game/GameObserver.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace kivra {

class SessionAutosave : public GameObserver {
public:
    explicit SessionAutosave(std::function<void()> write);
    // Stops the thread (see stop).
    ~SessionAutosave() override;
    SessionAutosave(const SessionAutosave&) = delete;
    SessionAutosave& operator=(const SessionAutosave&) = delete;

    // Requests are written from now on (starts the thread). Before, they are
    // dropped: a session being restored at start-up is no change of the
    // player's.
    void enable();
    // Asks for a write, gathered with one already asked for. Any thread.
    void request();
    // Waits until no write is asked for or in flight.
    void waitIdle();
    // Lets a write in flight finish, drops one only asked for and ends the
    // thread; requests after it are dropped. The orderly shutdown then saves
    // the session itself.
    void stop();
    // Writes finished so far.
    uint64_t writes() const;

    // Every change to the game asks for a write.
    void onStonePlaced(const Move&) override {}
    void onGameMove(const Move&, const std::string&) override { request(); }
    void onKomi(float) override { request(); }
    void onHandicap(const std::vector<Vertex>&) override { request(); }
    void onNewGame(int) override { request(); }
    void onBoardChange(const Board&) override { request(); }
    void onPlayerChanged(int, const std::string&) override { request(); }

private:
    void run();

    std::function<void()> write_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;  // a request, or stop
    std::condition_variable idle_;  // a write finished with nothing asked for
    bool enabled_ = false;
    bool stopping_ = false;
    bool pending_ = false;
    bool writing_ = false;
    uint64_t writes_ = 0;
    std::thread thread_;
};

}  // namespace kivra
