// GtpClient: the conversation with one engine that speaks the Go Text
// Protocol over the pipes of an EngineProcess. One command at a time, every
// reply line bounded by a time-out; an engine that misses it, whose output
// ends mid-reply, that no longer takes our input, or whose output no longer
// lines up with our commands (a reply that does not open with "=" or "?", or
// carries another command's id) is ended and marked dead, and may be restarted
// a few times. Blank lines before a reply are skipped. Standard-error lines become the status
// text through the engine's message templates.
#pragma once

#include "engine/EngineMessages.h"
#include "engine/EngineProcess.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kivra {

class GtpClient {
public:
    static constexpr int kMaxRestarts = 3;
    // How long ending a process may take at each step (handing over "quit",
    // the engine's own exit after it, then its kill).
    static constexpr int kExitWaitMs = 2000;

    // Resolves the command, parameters and folder, reads the message templates
    // from `messages` and starts the engine. Throws what the process layer
    // throws (after logging "Failed to start GTP engine: {}") and the JSON
    // library's type errors for a bad "messages" value.
    GtpClient(const std::string& command, const std::string& parameters, const std::string& folder,
              const nlohmann::json& messages);
    // Says "quit" to a live engine, waits for it within bounds, ends it when it
    // lingers, and stops the standard-error reader.
    virtual ~GtpClient();
    GtpClient(const GtpClient&) = delete;
    GtpClient& operator=(const GtpClient&) = delete;

    // Sends one command line (without line feed) and returns the reply lines,
    // without the closing empty line. Empty when the engine is dead or nothing
    // usable came back.
    std::vector<std::string> send(const std::string& commandLine);
    // True when the reply has a first line and it begins with "=".
    static bool isSuccess(const std::vector<std::string>& reply);
    // What became of the first command a new engine was asked.
    struct FirstAnswer {
        enum class Outcome {
            answered,      // any reply, "?" included
            timedOut,      // nothing within the time given
            ended,         // the process ended on its own first
            closedOutput,  // it closed its output (or stopped taking input) and went on running
            outOfStep,     // it wrote a line that is no reply
        };
        Outcome outcome = Outcome::answered;
        // For `ended`: the process's wait status (as from waitpid); -1 when
        // it could not be had.
        int waitStatus = -1;
        std::string strayLine;  // for `outOfStep`: what it wrote
        bool answered() const { return outcome == Outcome::answered; }
    };
    // Asks for the protocol version with `timeoutMs` for the answer, whatever
    // the command time-out: a process that runs but never talks GTP must not
    // pass for a started engine. Any answer, "?" included, will do; without
    // one the engine is ended (dead), and the outcome says why: an engine
    // that dies at start is not one that is slow to start.
    FirstAnswer firstAnswer(int32_t timeoutMs);

    // Sends an open-ended command (analysis) and hands every line after its
    // acknowledgement to `handler` until the handler returns false (true is
    // returned), the reply ends with an empty line (true), or something fails
    // (false). Each line must come within `silenceTimeoutMs`.
    bool stream(const std::string& commandLine, const std::function<bool(const std::string&)>& handler,
                int silenceTimeoutMs);
    // Ends a running stream by sending "name" and skipping what is left of the
    // stream up to that answer; false when no answer came within `timeoutMs`.
    bool stopStream(int timeoutMs);

    // Starts a dead engine again (at most kMaxRestarts times); true when a new
    // process runs. Called by the thread that talks to the engine.
    bool restart();
    // Marks the engine dead and ends its process: from another thread, or on
    // the talking thread when the engine is gone or out of step. Safe from any
    // thread, also while the talking thread waits for a reply (that wait then
    // ends) or restarts the engine.
    void kill();
    // Like kill, for an engine whose pending answer is no longer wanted (the
    // game it is thinking about is being left): it did nothing wrong, so the
    // next restart does not count against kMaxRestarts.
    void cancel();

    // The last status text made from standard error.
    std::string statusMessage() const;

    // Message templates, run on the standard-error thread.
    void parseTemplates(const nlohmann::json& messages);
    void compileTemplates();
    // Puts the current variables into `text` (in ascending order of names) and
    // trims white space from both ends. For a pattern, the values are escaped
    // so that they match themselves literally.
    enum class Insert { Text, Pattern };
    void substituteVariables(std::string& text, Insert insert = Insert::Text) const;
    void onStderrLine(const std::string& line);

    const std::string& command() const { return command_; }
    const std::string& executable() const { return executable_; }
    const std::vector<std::string>& arguments() const { return arguments_; }
    const std::string& folder() const { return folder_; }
    int restartCount() const { return restartCount_; }
    // The engine's process id, -1 when there is no process.
    pid_t processId() const;

    // Set when the engine missed a time-out, ended, stopped taking input or was
    // killed; nothing is sent while it is set.
    std::atomic<bool> dead{false};
    // Time-out for each reply line in milliseconds (negative: no limit); read
    // afresh for every line.
    std::atomic<int32_t> commandTimeoutMs{300000};
    // Time-out the scoring commands use.
    std::atomic<int32_t> scoringTimeoutMs{30000};
    // While set, a reply that misses its time-out is no fault of the engine:
    // the limit was ours, shorter than the question may take (a count). The
    // engine is ended as cancel ends it (its next start is free), noted at
    // info, and the caller says what came of it.
    std::atomic<bool> timeoutIsOurs{false};
    // The last command sent ran out of its time-out (and ended the engine).
    std::atomic<bool> timedOut{false};
    // Traffic logged at debug instead of info.
    std::atomic<bool> quiet{false};

private:
    // How long an engine whose output ended is given to end itself before
    // it is killed, when its first answer is awaited: the pipe closes a
    // moment before the process can be reaped, and only a reaped process
    // tells how it ended.
    static constexpr int kEndGraceMs = 200;

    // send, with `endGraceMs` for the process to end on its own when its
    // output ends or it stops taking input (0: killed at once); a process
    // that did is noted in endStatus_.
    std::vector<std::string> exchange(const std::string& commandLine, int endGraceMs);
    // The engine can take no further command: wait up to `graceMs` for it to
    // end on its own, note how it ended, then end it.
    void lost(int graceMs);
    // Creates the process and its standard-error reader; processMutex_ held.
    void start();
    // Ends the process and waits for it within bounds; processMutex_ held.
    void terminateLocked();
    // The first line of the reply to `commandLine` (trimmed), within
    // `timeoutMs`: blank lines before it are skipped; a line that opens no
    // reply to this command (neither "=" nor "?", or another command's id)
    // means the engine is out of step: it is killed and EndOfStream returned
    // (said at `level`).
    ReadLineResult readReplyStart(std::string& line, const std::string& commandLine, int timeoutMs,
                                  spdlog::level::level_enum level = spdlog::level::err);

    template <typename... Args>
    void info(spdlog::format_string_t<Args...> format, Args&&... args) const {
        spdlog::log(quiet.load() ? spdlog::level::debug : spdlog::level::info, format,
                    std::forward<Args>(args)...);
    }

    std::unique_ptr<EngineProcess> process_;
    std::string command_;
    std::string executable_;
    std::vector<std::string> arguments_;
    std::string folder_;
    std::string statusMessage_;
    mutable std::mutex statusMutex_;  // guards statusMessage_
    std::vector<OutputTemplate> templates_;
    std::unique_ptr<StderrReader> stderrReader_;
    int restartCount_ = 0;
    // Talking thread: the process ended on its own before lost() ended it,
    // with this wait status (-1 when unknown); none when it was still running.
    std::optional<int> endStatus_;
    // Talking thread: the line that put the engine out of step, when that
    // is what ended it.
    std::optional<std::string> strayLine_;
    bool cancelled_ = false;  // ended by cancel(); guarded by processMutex_
    nlohmann::json variables_ = nlohmann::json::object();
    // Guards replacing, killing and destroying process_ and stderrReader_:
    // kill() may come from another thread at any moment.
    mutable std::mutex processMutex_;
};

}  // namespace kivra
