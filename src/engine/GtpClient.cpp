#include "engine/GtpClient.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string_view>

namespace kivra {

namespace {

namespace fs = std::filesystem;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Trailing blanks, tabs, carriage returns and line feeds removed.
std::string trimReplyLine(std::string line) {
    while (!line.empty() &&
           (line.back() == ' ' || line.back() == '\t' || line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    return line;
}

// The id a command line starts with ("12 genmove b" -> "12"); empty without one.
std::string_view commandId(std::string_view commandLine) {
    std::size_t end = 0;
    while (end < commandLine.size() && commandLine[end] >= '0' && commandLine[end] <= '9') ++end;
    if (end == 0 || end == commandLine.size() || !isBlank(commandLine[end])) return {};
    return commandLine.substr(0, end);
}

// A line that can open the reply to `commandLine`: "=" or "?", then the
// command's id when it had one and none when it had none. Anything else is
// left over from an earlier reply or stray output: the engine is out of step.
bool opensReplyTo(std::string_view line, std::string_view commandLine) {
    if (line.empty() || (line[0] != '=' && line[0] != '?')) return false;
    std::size_t end = 1;
    while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
    return line.substr(1, end - 1) == commandId(commandLine);
}

std::vector<std::string> splitParameters(const std::string& parameters) {
    std::vector<std::string> words;
    std::string word;
    for (char c : parameters) {
        if (isBlank(c)) {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

bool pathExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// The program to start: the file of that name in the engine folder when there
// is one, else the command as written (looked up on the child's PATH, which
// starts with the folder, or taken relative to our working directory).
std::string resolveExecutable(const std::string& command, const std::string& folder) {
    if (folder.empty()) return command;
    std::string candidate = folder + "/" + command;
    return pathExists(candidate) ? candidate : command;
}

// An argument that names a relative path is left alone when it exists under
// the engine folder (the engine runs there); when it exists only relative to
// our working directory it is made absolute, so the engine still finds it.
std::vector<std::string> resolveArguments(std::vector<std::string> arguments, const std::string& folder) {
    if (folder.empty()) return arguments;
    for (auto& argument : arguments) {
        if (argument.empty() || argument[0] == '-') continue;
        if (argument.find_first_of("/\\") == std::string::npos) continue;
        if (fs::path(argument).is_absolute()) continue;
        if (pathExists(fs::path(folder) / argument)) continue;
        if (!pathExists(argument)) continue;
        std::error_code ec;
        fs::path absolute = fs::absolute(argument, ec);
        if (ec) continue;
        spdlog::info(
            "Engine argument '{}' does not exist in '{}' but does relative to the application folder; using "
            "'{}'",
            argument, folder, absolute.string());
        argument = absolute.string();
    }
    return arguments;
}

}  // namespace

GtpClient::GtpClient(const std::string& command, const std::string& parameters, const std::string& folder,
                     const nlohmann::json& messages)
    : command_(command) {
    info("Starting GTP client [{}/{}]", folder, command);
    std::string workFolder = folder;
    if (!workFolder.empty()) {
        std::error_code ec;
        if (!fs::is_directory(workFolder, ec)) {
            spdlog::warn(
                "Engine [{}] folder '{}' does not exist; running from the application folder and letting the "
                "system resolve '{}' (paths are relative to the application folder)",
                command, workFolder, command);
            workFolder.clear();
        }
    }
    std::string executable = resolveExecutable(command, workFolder);
    info("About to run GTP engine [{}]", executable);
    std::vector<std::string> arguments = resolveArguments(splitParameters(parameters), workFolder);
    std::string shown;
    for (const auto& argument : arguments) shown += " " + argument;
    info("running child [{}{}] in [{}]", executable, shown, workFolder.empty() ? "." : workFolder);
    parseTemplates(messages);
    executable_ = std::move(executable);
    arguments_ = std::move(arguments);
    folder_ = std::move(workFolder);
    try {
        std::lock_guard lock(processMutex_);
        start();
    } catch (const std::exception& e) {
        spdlog::error("Failed to start GTP engine: {}", e.what());
        throw;
    }
}

GtpClient::~GtpClient() {
    std::lock_guard lock(processMutex_);
    if (process_) {
        if (!dead.load()) {
            spdlog::debug("~GtpClient: sending quit to {}", command_);
            process_->write("quit\n", kExitWaitMs);
        }
        process_->closeInput();
        if (!process_->waitForExit(kExitWaitMs)) {
            spdlog::warn("~GtpClient: {} did not exit gracefully, force-terminating", command_);
            if (!process_->terminate(kExitWaitMs))
                spdlog::error("~GtpClient: {} could not be ended; giving up on it", command_);
        }
    }
    spdlog::debug("~GtpClient: {} process dead, stopping stderr reader", command_);
    stderrReader_.reset();
    spdlog::debug("~GtpClient: {} cleanup complete", command_);
}

void GtpClient::start() {
    auto process = std::make_unique<EngineProcess>(executable_, arguments_, folder_);
    stderrReader_.reset();
    process_ = std::move(process);
    stderrReader_ = std::make_unique<StderrReader>(process_.get(),
                                                   [this](const std::string& line) { onStderrLine(line); });
}

void GtpClient::terminateLocked() {
    if (process_ && !process_->terminate(kExitWaitMs))
        spdlog::error("{}: the engine process could not be ended within {} ms", command_, kExitWaitMs);
}

void GtpClient::kill() {
    // Under the lock, so that a restart on the talking thread either comes
    // wholly before (and this ends the new process) or wholly after.
    std::lock_guard lock(processMutex_);
    dead = true;
    terminateLocked();
}

void GtpClient::cancel() {
    std::lock_guard lock(processMutex_);
    if (!dead.load()) cancelled_ = true;
    dead = true;
    terminateLocked();
}

pid_t GtpClient::processId() const {
    std::lock_guard lock(processMutex_);
    return process_ ? process_->pid() : -1;
}

GtpClient::FirstAnswer GtpClient::firstAnswer(int32_t timeoutMs) {
    // Nobody else talks to the engine yet: the time-out can be lent for one command.
    const int32_t saved = commandTimeoutMs.exchange(timeoutMs);
    endStatus_.reset();
    strayLine_.reset();
    const bool answered = !exchange("protocol_version", kEndGraceMs).empty();
    commandTimeoutMs = saved;
    FirstAnswer result;
    if (answered) return result;
    kill();
    if (timedOut.load()) {
        result.outcome = FirstAnswer::Outcome::timedOut;
    } else if (strayLine_) {
        result.outcome = FirstAnswer::Outcome::outOfStep;
        result.strayLine = *strayLine_;
    } else if (endStatus_) {
        result.outcome = FirstAnswer::Outcome::ended;
        result.waitStatus = *endStatus_;
    } else {
        result.outcome = FirstAnswer::Outcome::closedOutput;
    }
    return result;
}

void GtpClient::lost(int graceMs) {
    if (graceMs > 0 && process_ && !dead.load() && process_->waitForExit(graceMs))
        endStatus_ = process_->exitStatus();
    kill();
}

bool GtpClient::isSuccess(const std::vector<std::string>& reply) {
    return !reply.empty() && !reply.front().empty() && reply.front()[0] == '=';
}

std::string GtpClient::statusMessage() const {
    std::lock_guard lock(statusMutex_);
    return statusMessage_;
}

ReadLineResult GtpClient::readReplyStart(std::string& line, const std::string& commandLine, int timeoutMs,
                                         spdlog::level::level_enum level) {
    // Blank lines before a reply are left over from the end of an earlier one
    // (an engine that wrote one line feed too many); they share the time-out
    // of the reply's first line, so a stream of them cannot hold us forever.
    const auto start = std::chrono::steady_clock::now();
    while (true) {
        int left = timeoutMs;
        if (timeoutMs >= 0) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
            left = std::max(0, timeoutMs - static_cast<int>(elapsed.count()));
        }
        const ReadLineResult result = process_->readLine(line, left);
        if (result != ReadLineResult::Line) return result;
        line = trimReplyLine(std::move(line));
        if (line.empty()) {
            spdlog::debug("{}: skipped a blank line before the reply to '{}'", command_, commandLine);
            continue;
        }
        if (opensReplyTo(line, commandLine)) return ReadLineResult::Line;
        // Every reply from now on would belong to the command before it: the
        // engine is ended and, like one that missed a time-out, started again
        // by whoever talks to it.
        spdlog::log(level, "{} >> {} (command: {}): not a reply to this command; the engine is out of step",
                    command_, line, commandLine);
        spdlog::log(level, "{}: terminating the engine to bring the GTP stream back in step", command_);
        strayLine_ = line;
        kill();
        return ReadLineResult::EndOfStream;
    }
}

std::vector<std::string> GtpClient::send(const std::string& commandLine) {
    return exchange(commandLine, 0);
}

std::vector<std::string> GtpClient::exchange(const std::string& commandLine, int endGraceMs) {
    std::vector<std::string> reply;
    timedOut = false;
    if (dead.load() || !process_) return reply;
    info("{1} << {0}", commandLine, command_);
    if (!process_->write(commandLine + "\n")) {
        spdlog::log(endGraceMs > 0 ? spdlog::level::info : spdlog::level::err, "Failed to write command");
        lost(endGraceMs);
        return reply;
    }
    info("getting response...");
    bool errorReply = false;
    std::string line;
    // Before its first answer the caller says what became of the engine,
    // once: the lines here are only the detail.
    const auto failureLevel = endGraceMs > 0 ? spdlog::level::info : spdlog::level::err;
    while (true) {
        const int timeoutMs = commandTimeoutMs.load();
        const ReadLineResult result = reply.empty() ? readReplyStart(line, commandLine, timeoutMs, failureLevel)
                                                    : process_->readLine(line, timeoutMs);
        switch (result) {
            case ReadLineResult::TimedOut:
                timedOut = true;
                if (timeoutIsOurs.load()) {
                    info("{} >> no answer within {} ms (command: {}); ending it to keep GTP in step",
                         command_, timeoutMs, commandLine);
                    cancel();
                    return {};
                }
                spdlog::log(failureLevel, "{} >> TIMEOUT after {} ms (command: {})", command_, timeoutMs,
                            commandLine);
                spdlog::log(failureLevel, "{}: terminating unresponsive engine to avoid a desynchronised GTP stream",
                            command_);
                kill();
                return {};
            case ReadLineResult::EndOfStream:
                // The engine ended (or was killed) before it finished: it can
                // take no further command, so it goes the way of a hung one.
                // Before its first answer the caller says what became of it.
                if (!dead.load())
                    spdlog::log(failureLevel, "{}: the engine ended before its reply was complete (command: {})", command_,
                                commandLine);
                lost(endGraceMs);
                return reply;
            case ReadLineResult::Line:
                break;
        }
        line = trimReplyLine(std::move(line));
        if (reply.empty()) errorReply = line[0] != '=';
        if (line.empty()) return reply;
        if (errorReply)
            spdlog::error("{} >> {} (command: {})", command_, line, commandLine);
        else
            info("{1} >> {0}", line, command_);
        reply.push_back(line);
    }
}

bool GtpClient::stream(const std::string& commandLine, const std::function<bool(const std::string&)>& handler,
                       int silenceTimeoutMs) {
    if (dead.load() || !process_) return false;
    info("{1} << {0} (stream)", commandLine, command_);
    if (!process_->write(commandLine + "\n")) {
        spdlog::error("{}: failed to write stream command", command_);
        kill();
        return false;
    }
    std::string line;
    ReadLineResult result = readReplyStart(line, commandLine, silenceTimeoutMs);
    if (result != ReadLineResult::Line) {
        if (!dead.load()) spdlog::warn("{}: no acknowledgement for '{}'", command_, commandLine);
        if (result == ReadLineResult::EndOfStream) kill();
        return false;
    }
    if (line[0] != '=') {
        spdlog::warn("{} >> {} (stream command refused: {})", command_, line, commandLine);
        return false;
    }
    while (true) {
        switch (process_->readLine(line, silenceTimeoutMs)) {
            case ReadLineResult::TimedOut:
                spdlog::error("{}: analysis stream silent for {} ms", command_, silenceTimeoutMs);
                return false;
            case ReadLineResult::EndOfStream:
                kill();
                return false;
            case ReadLineResult::Line:
                break;
        }
        line = trimReplyLine(std::move(line));
        if (line.empty()) return true;
        spdlog::trace("{1} >> {0}", line, command_);
        if (!handler(line)) return true;
    }
}

bool GtpClient::stopStream(int timeoutMs) {
    if (dead.load() || !process_) return true;
    if (!process_->write("name\n")) {
        spdlog::error("{}: failed to write stream stop", command_);
        kill();
        return false;
    }
    bool answered = false;
    std::string line;
    while (true) {
        ReadLineResult result = process_->readLine(line, timeoutMs);
        if (result != ReadLineResult::Line) {
            spdlog::error("{}: did not answer within {} ms after stopping the analysis stream", command_,
                          timeoutMs);
            if (result == ReadLineResult::EndOfStream) kill();
            return false;
        }
        line = trimReplyLine(std::move(line));
        if (line.empty()) {
            if (answered) return true;
        } else if (!answered && (line[0] == '=' || line[0] == '?')) {
            answered = true;
        }
    }
}

bool GtpClient::restart() {
    std::lock_guard lock(processMutex_);
    if (!dead.load()) return false;
    const bool counted = !cancelled_;
    if (counted && restartCount_ >= kMaxRestarts) {
        if (restartCount_ == kMaxRestarts) {
            restartCount_ = kMaxRestarts + 1;
            spdlog::error("{}: has stopped responding {} times; leaving it down for the rest of the session",
                          command_, kMaxRestarts);
        }
        return false;
    }
    if (counted) ++restartCount_;
    // Only one free start per cancel: if this one fails, the next counts.
    cancelled_ = false;
    stderrReader_.reset();
    process_.reset();
    {
        std::lock_guard status(statusMutex_);
        statusMessage_.clear();
    }
    try {
        start();
    } catch (const std::exception& e) {
        spdlog::error("{}: could not be restarted: {}", command_, e.what());
        return false;
    }
    dead = false;
    if (!counted) {
        info("{}: started again after its request was abandoned; it must be resynchronised", command_);
        return true;
    }
    spdlog::warn(
        "{}: restarted after it stopped responding (attempt {} of {}). It knows nothing of the game yet and "
        "must "
        "be resynchronised.",
        command_, restartCount_, kMaxRestarts);
    return true;
}

}  // namespace kivra
