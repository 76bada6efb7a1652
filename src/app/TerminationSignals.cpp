/*
 * Turns termination signals into a wake-up of the main loop by way of a pipe. The handler records
 * the signal in an atomic and writes a byte; the watcher thread, blocked in read, then calls
 * wakeMainLoop, which a handler could not safely do itself. The loop learns the signal from
 * terminationSignal. Installing and removing share plain, unlocked state, so both belong on one
 * thread.
 */
#include "app/TerminationSignals.h"

#include "app/window/Window.h"

#include <fcntl.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <thread>

namespace kivra {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr char kStopWatcher = 's';

// A lock inside the atomic could deadlock if the signal interrupted the thread holding it.
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free flag");

std::atomic<int> caught{0};
// The pipe the handler writes to and the watcher reads; -1 while closed.
std::atomic<int> wakeWrite{-1};
int wakeRead = -1;
// Has to be joined before the process exits normally: destroying a joinable std::thread calls
// std::terminate.
std::thread watcher;
struct sigaction previous[sizeof kSignals / sizeof kSignals[0]];
bool installed = false;

void onTerminationSignal(int signal) {
    int expected = 0;
    // Succeeds just for the first signal, as caught is never set back to 0. A second one exits
    // with the shell's convention, SIGINT (2) giving 130, and _exit skips static destructors,
    // which are not safe to run in a handler.
    if (!caught.compare_exchange_strong(expected, signal)) {
        // Already ending, and asked again: the person means it.
        _exit(128 + signal);
    }
    // The write may change errno, and the interrupted code may be about to read its own value.
    const int saved = errno;
    const int fd = wakeWrite.load();
    if (fd >= 0) {
        const char byte = static_cast<char>(signal);
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = saved;
}

void watch(int fd) {
    for (;;) {
        char byte = 0;
        const ssize_t n = ::read(fd, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || byte == kStopWatcher) return;
        // The loop may sleep in the event wait without a time limit: an empty
        // event ends the wait, and the loop then sees the signal.
        wakeMainLoop();
    }
}

}  // namespace

bool installTerminationHandlers() {
    if (installed) return true;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        spdlog::warn("Termination signals end the program at once: no pipe ({})", std::strerror(errno));
        return false;
    }
    wakeRead = fds[0];
    try {
        watcher = std::thread(watch, wakeRead);
    } catch (const std::exception& e) {
        spdlog::warn("Termination signals end the program at once: no watcher thread ({})", e.what());
        ::close(fds[0]);
        ::close(fds[1]);
        wakeRead = -1;
        return false;
    }
    // Published before the handlers go in, so the first signal they catch already finds an open
    // pipe.
    wakeWrite.store(fds[1]);
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &previous[i]);
    installed = true;
    return true;
}

void removeTerminationHandlers() {
    if (!installed) return;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &previous[i], nullptr);
    installed = false;
    // With the old handlers back, taking the descriptor out makes later wake requests do nothing.
    // The stop byte queues behind bytes already written, and the join comes before the closes so
    // that the watcher never reads a closed descriptor.
    const int fd = wakeWrite.exchange(-1);
    const char stop = kStopWatcher;
    [[maybe_unused]] const ssize_t n = ::write(fd, &stop, 1);
    if (watcher.joinable()) watcher.join();
    ::close(fd);
    ::close(wakeRead);
    wakeRead = -1;
}

int terminationSignal() {
    return caught.load();
}

void wakeMainLoopFromSignal() {
    const int saved = errno;
    const int fd = wakeWrite.load();
    if (fd >= 0) {
        // Any byte but kStopWatcher wakes the loop. Since caught stays untouched, this does not
        // ask the program to end.
        const char byte = 'w';
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = saved;
}

}  // namespace kivra
