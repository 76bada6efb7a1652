// EngineProcess: one running engine program, a child process whose standard
// input, output and error are pipes to us. It knows nothing of GTP: it reads
// lines (standard output with a time-out, standard error without), writes
// text, and ends the process on request.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace kivra {

enum class ReadLineResult {
    Line = 0,         // a line was delivered
    EndOfStream = 1,  // the pipe is closed (or reading was cancelled) and nothing is left
    TimedOut = 2,     // no complete line before the deadline
};

// Bytes read from a pipe and not yet handed out as lines. A line longer than
// the cap keeps its first `maxLine` bytes; the rest up to its line feed is
// dropped, so an engine that never ends a line cannot make us grow without end.
class EngineLineBuffer {
public:
    explicit EngineLineBuffer(std::size_t maxLine) : maxLine_(maxLine) {}

    void append(const char* data, std::size_t size);
    // The first complete line without its line feed and one trailing carriage
    // return; false when no line feed has arrived yet.
    bool takeLine(std::string& line);
    // Everything left (an unterminated last line), unchanged; false when empty.
    bool takeRest(std::string& line);

private:
    std::string data_;           // complete lines, then the unfinished one
    std::size_t tailStart_ = 0;  // where the unfinished line begins
    bool dropping_ = false;      // the unfinished line passed the cap
    std::size_t maxLine_;
};

class EngineProcess {
public:
    // Longest line kept from standard output (analysis lines with ownership
    // maps run to tens of kilobytes) and from standard error.
    static constexpr std::size_t kMaxLineBytes = 1 << 20;
    static constexpr std::size_t kMaxErrorLineBytes = 64 * 1024;
    // A write that cannot finish within this time (an engine that stopped
    // reading its input) fails instead of blocking its caller.
    static constexpr int kWriteTimeoutMs = 10000;

    // Starts `executable` with `arguments` (each reaches the program as one
    // argument, blanks and all; nothing goes through a shell). With a folder,
    // the program runs in it and finds it first on its PATH. An executable
    // without a slash is looked up on that PATH; one with a slash is taken
    // relative to our working directory. Throws std::runtime_error with
    // "Failed to create pipes" or "Failed to create process: " and the errno.
    EngineProcess(const std::string& executable, const std::vector<std::string>& arguments,
                  const std::string& folder);
    // Closes the pipes. A process the owner did not end is killed here, so no
    // child or zombie outlives its object.
    ~EngineProcess();
    EngineProcess(const EngineProcess&) = delete;
    EngineProcess& operator=(const EngineProcess&) = delete;

    // One line of standard output. A negative time-out waits without limit.
    // The deadline is checked on every pass, also while bytes keep coming.
    ReadLineResult readLine(std::string& line, int timeoutMs);
    // One line of standard error, waiting without limit; false at end of stream.
    bool readErrorLine(std::string& line);
    // Writes every byte of `text` to standard input; false when it is closed,
    // broken, or does not take the bytes within `timeoutMs`.
    bool write(const std::string& text, int timeoutMs = kWriteTimeoutMs);
    // Closes standard input: the engine sees end of file.
    void closeInput();

    // Waits up to `timeoutMs` for the process to end and reaps it; true once it
    // has ended. Leftover members of its process group are killed on the way.
    bool waitForExit(int timeoutMs);
    // Kills the process group, cancels every pending read and waits up to
    // `waitMs` for the process; true when it was reaped.
    bool terminate(int waitMs);
    // From now on every read returns end of stream at once, also one blocked
    // in another thread. Safe on any thread.
    void cancelReads();

    pid_t pid() const { return pid_; }
    bool hasExited() const;
    // The wait status of the ended process (as from waitpid); -1 until reaped
    // or when someone else reaped it.
    int exitStatus() const;

private:
    enum class Wait { Ready, TimedOut, Cancelled };
    Wait waitFor(int fd, short events, int timeoutMs) const;
    bool reapLocked(bool block);  // exitMutex_ held

    pid_t pid_ = -1;
    int stdinWrite_ = -1;
    int stdoutRead_ = -1;
    int stderrRead_ = -1;
    int cancelFd_ = -1;  // an eventfd: readable once reads are cancelled
    EngineLineBuffer stdoutBuffer_{kMaxLineBytes};
    EngineLineBuffer stderrBuffer_{kMaxErrorLineBytes};
    bool stdoutEnded_ = false;
    bool stderrEnded_ = false;
    std::atomic<bool> cancelled_{false};
    std::mutex inputMutex_;         // guards stdinWrite_
    mutable std::mutex exitMutex_;  // guards reaped_ and exitStatus_
    bool reaped_ = false;
    int exitStatus_ = -1;
};

}  // namespace kivra
