#include "app/FolderLock.h"

#include "app/TerminationSignals.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace kivra {

namespace {

// Names the descriptor a language restart hands to the program that follows.
constexpr const char* kHandedOverVariable = "KIVRA_FOLDER_LOCK_FD";
constexpr int kComeForwardSignal = SIGUSR1;

static_assert(std::atomic<bool>::is_always_lock_free, "the handler needs a lock-free flag");
std::atomic<bool> comeForward{false};

void onComeForward(int) {
    comeForward.store(true);
    wakeMainLoopFromSignal();
}

// Installed before the lock is taken: from the moment another start can
// find this process as the holder, its request must not end it (SIGUSR1's
// default action would).
void answerComeForwardRequests() {
    struct sigaction action {};
    action.sa_handler = onComeForward;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(kComeForwardSignal, &action, nullptr);
}

// The lock descriptor an earlier image of this process handed over, when it
// is this folder's lock file; -1 otherwise. The variable is removed either
// way, so that the engines started later do not see it.
int handedOverLock() {
    const char* text = std::getenv(kHandedOverVariable);
    if (!text) return -1;
    char* end = nullptr;
    const long fd = std::strtol(text, &end, 10);
    const bool number = end != text && *end == '\0' && fd > 2 && fd < 1 << 20;
    unsetenv(kHandedOverVariable);
    if (!number) return -1;
    struct stat held {};
    struct stat here {};
    if (fstat(static_cast<int>(fd), &held) != 0 || stat(kFolderLockFile, &here) != 0 ||
        held.st_dev != here.st_dev || held.st_ino != here.st_ino)
        return -1;
    fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
}

struct flock wholeFileForWriting() {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return lock;
}

}  // namespace

FolderLock::FolderLock() {
    std::error_code ec;
    folder_ = std::filesystem::current_path(ec).string();
    if (ec) folder_ = ".";
    answerComeForwardRequests();

    int fd = handedOverLock();
    if (fd < 0) fd = ::open(kFolderLockFile, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        problem_ = std::strerror(errno);
        return;
    }
    // A holder that ends between the refused lock and the question who holds
    // it leaves the folder free: try once more then.
    for (int attempt = 0; attempt < 2; ++attempt) {
        struct flock lock = wholeFileForWriting();
        if (fcntl(fd, F_SETLK, &lock) == 0) {
            fd_ = fd;
            state_ = State::Held;
            return;
        }
        if (errno != EACCES && errno != EAGAIN) break;
        struct flock probe = wholeFileForWriting();
        if (fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type == F_UNLCK) continue;
        holder_ = probe.l_type != F_UNLCK && probe.l_pid > 0 ? probe.l_pid : 0;
        state_ = State::HeldByAnother;
        ::close(fd);
        return;
    }
    problem_ = std::strerror(errno);
    ::close(fd);
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
}

std::string FolderLock::refusal() const {
    const std::string who = holder_ > 0 ? fmt::format("process {}", holder_) : std::string("another process");
    return fmt::format(
        "Kivra is already running in {} ({}): one program at a time keeps its games and settings there. "
        "Use that window, or start Kivra from another folder.",
        folder_, who);
}

void FolderLock::keepThroughExec() {
    if (fd_ < 0) return;
    const int flags = fcntl(fd_, F_GETFD);
    if (flags < 0 || fcntl(fd_, F_SETFD, flags & ~FD_CLOEXEC) != 0) return;
    setenv(kHandedOverVariable, std::to_string(fd_).c_str(), 1);
    // A handler does not survive exec, an ignored signal does.
    std::signal(kComeForwardSignal, SIG_IGN);
}

void askFolderHolderToComeForward(pid_t holder) {
    if (holder > 0) ::kill(holder, kComeForwardSignal);
}

bool takeComeForwardRequest() {
    return comeForward.exchange(false);
}

}  // namespace kivra
