#include "engine/EngineProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace kivra {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Bytes taken from a pipe by one read.
constexpr std::size_t kReadChunk = 4096;
// Once a read's deadline has passed, at most this much more is taken from
// bytes already waiting, so a flooding engine still times out.
constexpr std::size_t kDrainAfterDeadline = 64 * 1024;

// Engines start in parallel from several threads; one at a time is created.
std::mutex& processCreationMutex() {
    static std::mutex mutex;
    return mutex;
}

// A write to an engine that died must fail with EPIPE, not kill us.
void ignoreSigpipe() {
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Moves a descriptor to 3 or above (keeping close-on-exec), so that the
// child's dup2 onto 0, 1 and 2 can never overwrite one of its own pipe ends
// when our standard descriptors happen to be closed.
bool liftAboveStandard(int& fd) {
    if (fd > 2) return true;
    int lifted = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    fd = lifted;
    return fd >= 0;
}

struct Pipe {
    int read = -1;
    int write = -1;
};

// Both ends are close-on-exec from the start: an engine started at the same
// moment on another thread inherits none of them.
bool makePipe(Pipe& pipe) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    pipe.read = fds[0];
    pipe.write = fds[1];
    return liftAboveStandard(pipe.read) && liftAboveStandard(pipe.write);
}

void closePipe(Pipe& pipe) {
    closeFd(pipe.read);
    closeFd(pipe.write);
}

void setNonBlocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

int millisSince(Clock::time_point start) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

std::string absoluteText(const std::string& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    return ec ? path : absolute.lexically_normal().string();
}

// The child's environment: ours, with the folder put in front of PATH (or a
// PATH of the folder alone when we have none).
std::vector<std::string> childEnvironment(const std::string& folder) {
    std::vector<std::string> entries;
    bool pathSeen = false;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string text(*entry);
        if (!pathSeen && text.rfind("PATH=", 0) == 0) {
            pathSeen = true;
            std::string old = text.substr(5);
            text = "PATH=" + folder + (old.empty() ? "" : ":" + old);
        }
        entries.push_back(std::move(text));
    }
    if (!pathSeen) entries.push_back("PATH=" + folder);
    return entries;
}

std::string pathValue(const std::vector<std::string>* environment) {
    if (environment) {
        for (const auto& entry : *environment)
            if (entry.rfind("PATH=", 0) == 0) return entry.substr(5);
        return "";
    }
    const char* path = ::getenv("PATH");
    return path ? path : "";
}

// The file to execute: a name with a slash is taken relative to our working
// directory (the child changes into its folder before it executes, so a
// relative name must be made absolute first); a bare name is looked up on the
// child's PATH. Returns an errno on failure.
int resolveProgram(const std::string& executable, const std::string& searchPath, std::string& program) {
    if (executable.empty()) return ENOENT;
    if (executable.find('/') != std::string::npos) {
        program = absoluteText(executable);
        return 0;
    }
    std::string dirs = searchPath.empty() ? "/usr/local/bin:/usr/bin:/bin" : searchPath;
    int failure = ENOENT;
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t colon = dirs.find(':', start);
        if (colon == std::string::npos) colon = dirs.size();
        std::string dir = dirs.substr(start, colon - start);
        start = colon + 1;
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + executable;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (::access(candidate.c_str(), X_OK) != 0) {
            failure = EACCES;
            continue;
        }
        program = absoluteText(candidate);
        return 0;
    }
    return failure;
}

// Owns the posix_spawn attribute objects for one start.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

[[noreturn]] void failProcess(int error) {
    throw std::runtime_error("Failed to create process: " + std::to_string(static_cast<unsigned>(error)));
}

}  // namespace

// ---------------------------------------------------------------------------
// EngineLineBuffer

void EngineLineBuffer::append(const char* data, std::size_t size) {
    const char* end = data + size;
    while (data < end) {
        const char* feed = static_cast<const char*>(std::memchr(data, '\n', end - data));
        const char* segmentEnd = feed ? feed : end;
        std::size_t segment = segmentEnd - data;
        if (!dropping_) {
            std::size_t room = maxLine_ - (data_.size() - tailStart_);
            std::size_t keep = segment < room ? segment : room;
            data_.append(data, keep);
            if (keep < segment) dropping_ = true;
        }
        if (!feed) break;
        data_.push_back('\n');
        tailStart_ = data_.size();
        dropping_ = false;
        data = feed + 1;
    }
}

bool EngineLineBuffer::takeLine(std::string& line) {
    std::size_t feed = data_.find('\n');
    if (feed == std::string::npos) return false;
    line.assign(data_, 0, feed);
    data_.erase(0, feed + 1);
    tailStart_ -= feed + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

bool EngineLineBuffer::takeRest(std::string& line) {
    if (data_.empty()) return false;
    line = std::move(data_);
    data_.clear();
    tailStart_ = 0;
    dropping_ = false;
    return true;
}

// ---------------------------------------------------------------------------
// EngineProcess

EngineProcess::EngineProcess(const std::string& executable, const std::vector<std::string>& arguments,
                             const std::string& folder) {
    ignoreSigpipe();
    std::lock_guard creation(processCreationMutex());

    Pipe input, output, error;
    auto closeAll = [&] {
        closePipe(input);
        closePipe(output);
        closePipe(error);
        closeFd(cancelFd_);
    };
    cancelFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (cancelFd_ < 0 || !liftAboveStandard(cancelFd_) || !makePipe(input) || !makePipe(output) ||
        !makePipe(error)) {
        closeAll();
        throw std::runtime_error("Failed to create pipes");
    }

    std::string workFolder = folder.empty() ? std::string() : absoluteText(folder);
    std::vector<std::string> environment;
    if (!workFolder.empty()) environment = childEnvironment(workFolder);

    std::string program;
    if (int failure =
            resolveProgram(executable, pathValue(workFolder.empty() ? nullptr : &environment), program)) {
        closeAll();
        failProcess(failure);
    }

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    SpawnSetup setup;
    posix_spawn_file_actions_adddup2(&setup.actions, input.read, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, output.write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, error.write, STDERR_FILENO);
    if (!workFolder.empty()) posix_spawn_file_actions_addchdir_np(&setup.actions, workFolder.c_str());
    // Its own process group, so a wrapper script and what it started end
    // together; SIGPIPE back at its default (we ignore it); no blocked signals.
    sigset_t defaults, mask;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&mask);
    posix_spawnattr_setflags(&setup.attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setsigmask(&setup.attributes, &mask);

    pid_t child = -1;
    int failure = ::posix_spawn(&child, program.c_str(), &setup.actions, &setup.attributes, argv.data(),
                                workFolder.empty() ? environ : envp.data());
    // The child's ends belong to the child now; closing ours lets us see end
    // of stream when it exits.
    closeFd(input.read);
    closeFd(output.write);
    closeFd(error.write);
    if (failure != 0) {
        closeAll();
        failProcess(failure);
    }
    pid_ = child;
    stdinWrite_ = input.write;
    stdoutRead_ = output.read;
    stderrRead_ = error.read;
    setNonBlocking(stdinWrite_);
    setNonBlocking(stdoutRead_);
    setNonBlocking(stderrRead_);
}

EngineProcess::~EngineProcess() {
    terminate(2000);
    closeFd(stdinWrite_);
    closeFd(stdoutRead_);
    closeFd(stderrRead_);
    closeFd(cancelFd_);
}

EngineProcess::Wait EngineProcess::waitFor(int fd, short events, int timeoutMs) const {
    pollfd fds[2] = {{fd, events, 0}, {cancelFd_, POLLIN, 0}};
    int ready = ::poll(fds, 2, timeoutMs);
    if (cancelled_.load() || (ready > 0 && (fds[1].revents & POLLIN))) return Wait::Cancelled;
    if (ready > 0 && fds[0].revents) return Wait::Ready;
    if (ready < 0 && errno != EINTR) return Wait::Cancelled;
    return Wait::TimedOut;  // also an interrupted poll: the caller recomputes its wait
}

ReadLineResult EngineProcess::readLine(std::string& line, int timeoutMs) {
    line.clear();
    const auto start = Clock::now();
    std::size_t drained = 0;
    char chunk[kReadChunk];
    while (true) {
        if (stdoutBuffer_.takeLine(line)) return ReadLineResult::Line;
        if (stdoutEnded_) break;
        int waitMs = -1;
        if (timeoutMs >= 0) {
            int elapsed = millisSince(start);
            waitMs = elapsed >= timeoutMs ? 0 : timeoutMs - elapsed;
            if (waitMs == 0 && drained >= kDrainAfterDeadline) return ReadLineResult::TimedOut;
        }
        Wait wait = waitFor(stdoutRead_, POLLIN, waitMs);
        if (wait == Wait::Cancelled) {
            stdoutEnded_ = true;
            break;
        }
        if (wait == Wait::TimedOut) {
            if (waitMs == 0) return ReadLineResult::TimedOut;
            continue;
        }
        ssize_t got = ::read(stdoutRead_, chunk, sizeof chunk);
        if (got > 0) {
            stdoutBuffer_.append(chunk, static_cast<std::size_t>(got));
            if (waitMs == 0) drained += static_cast<std::size_t>(got);
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
            stdoutEnded_ = true;
        }
    }
    return stdoutBuffer_.takeRest(line) ? ReadLineResult::Line : ReadLineResult::EndOfStream;
}

bool EngineProcess::readErrorLine(std::string& line) {
    line.clear();
    char chunk[kReadChunk];
    while (true) {
        if (stderrBuffer_.takeLine(line)) return true;
        if (stderrEnded_) break;
        Wait wait = waitFor(stderrRead_, POLLIN, -1);
        if (wait == Wait::Cancelled) {
            stderrEnded_ = true;
            break;
        }
        if (wait == Wait::TimedOut) continue;
        ssize_t got = ::read(stderrRead_, chunk, sizeof chunk);
        if (got > 0)
            stderrBuffer_.append(chunk, static_cast<std::size_t>(got));
        else if (got == 0 || (errno != EINTR && errno != EAGAIN))
            stderrEnded_ = true;
    }
    return stderrBuffer_.takeRest(line);
}

bool EngineProcess::write(const std::string& text, int timeoutMs) {
    std::lock_guard lock(inputMutex_);
    if (stdinWrite_ < 0) return false;
    const auto start = Clock::now();
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t wrote = ::write(stdinWrite_, text.data() + done, text.size() - done);
        if (wrote > 0) {
            done += static_cast<std::size_t>(wrote);
            continue;
        }
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0 && errno == EAGAIN) {
            int left = timeoutMs - millisSince(start);
            if (left <= 0 || waitFor(stdinWrite_, POLLOUT, left) == Wait::Cancelled) return false;
            continue;
        }
        return false;  // EPIPE: the engine is gone
    }
    return true;
}

void EngineProcess::closeInput() {
    std::lock_guard lock(inputMutex_);
    closeFd(stdinWrite_);
}

void EngineProcess::cancelReads() {
    if (cancelled_.exchange(true)) return;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = ::write(cancelFd_, &one, sizeof one);
}

bool EngineProcess::reapLocked(bool block) {
    if (reaped_ || pid_ <= 0) return true;
    siginfo_t info{};
    // Look without reaping first: while the ended leader is unreaped its id
    // cannot be reused, so killing what is left of its group is safe.
    int options = WEXITED | WNOWAIT | (block ? 0 : WNOHANG);
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, options) != 0) {
        if (errno == EINTR) return false;
        reaped_ = true;  // ECHILD: reaped elsewhere (SIGCHLD ignored); nothing left to wait for
        return true;
    }
    if (info.si_pid != pid_) return false;
    ::kill(-pid_, SIGKILL);
    int status = 0;
    if (::waitpid(pid_, &status, 0) == pid_) exitStatus_ = status;
    reaped_ = true;
    return true;
}

bool EngineProcess::waitForExit(int timeoutMs) {
    const auto start = Clock::now();
    auto pause = std::chrono::milliseconds(1);
    while (true) {
        {
            std::lock_guard lock(exitMutex_);
            if (reapLocked(false)) return true;
        }
        if (timeoutMs >= 0 && millisSince(start) >= timeoutMs) return false;
        std::this_thread::sleep_for(pause);
        if (pause < std::chrono::milliseconds(5)) pause *= 2;
    }
}

bool EngineProcess::terminate(int waitMs) {
    {
        std::lock_guard lock(exitMutex_);
        if (!reaped_ && pid_ > 0) {
            ::kill(-pid_, SIGKILL);
            ::kill(pid_, SIGKILL);
        }
    }
    cancelReads();
    return waitForExit(waitMs);
}

bool EngineProcess::hasExited() const {
    std::lock_guard lock(exitMutex_);
    return reaped_;
}

int EngineProcess::exitStatus() const {
    std::lock_guard lock(exitMutex_);
    return exitStatus_;
}

}  // namespace kivra
