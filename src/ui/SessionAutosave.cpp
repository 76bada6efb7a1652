/*
 * Gathers bursts of requests into few calls of one stored function on a worker thread. A request
 * sets a flag under the mutex and wakes the loop, which clears the flag, releases the lock, writes
 * and counts. Since the flag is cleared before the write, a request made meanwhile causes one more
 * round.
 */
#include "ui/SessionAutosave.h"

#include <spdlog/spdlog.h>

#include <exception>
#include <utility>

namespace kivra {

SessionAutosave::SessionAutosave(std::function<void()> write) : write_(std::move(write)) {}

SessionAutosave::~SessionAutosave() {
    stop();
}

void SessionAutosave::enable() {
    std::lock_guard guard(mutex_);
    if (enabled_ || stopping_) return;
    enabled_ = true;
    thread_ = std::thread([this] { run(); });
}

void SessionAutosave::request() {
    {
        std::lock_guard guard(mutex_);
        if (!enabled_ || stopping_) return;
        pending_ = true;
    }
    wake_.notify_one();
}

void SessionAutosave::waitIdle() {
    std::unique_lock guard(mutex_);
    idle_.wait(guard, [this] { return (!pending_ && !writing_) || !enabled_ || stopping_; });
}

void SessionAutosave::stop() {
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
        pending_ = false;
    }
    wake_.notify_one();
    // A thread cannot join itself, so a stop() reached from inside write_ skips the join.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    idle_.notify_all();
}

uint64_t SessionAutosave::writes() const {
    std::lock_guard guard(mutex_);
    return writes_;
}

void SessionAutosave::run() {
    std::unique_lock guard(mutex_);
    for (;;) {
        wake_.wait(guard, [this] { return pending_ || stopping_; });
        if (stopping_) return;
        pending_ = false;
        writing_ = true;
        guard.unlock();
        try {
            // Runs unlocked, so request() need not wait for the disk.
            write_();
        } catch (const std::exception& e) {
            spdlog::error("Saving the session after a change failed: {}", e.what());
        }
        guard.lock();
        writing_ = false;
        ++writes_;
        if (!pending_) idle_.notify_all();
    }
}

}  // namespace kivra
