#include "engine/AnalysisController.h"

#include "engine/GameController.h"
#include "engine/GtpEngine.h"
#include "game/KivraModel.h"

#include <pthread.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace kivra {

namespace {

using Clock = std::chrono::steady_clock;

// A string member of a configuration entry; `fallback` when missing or not text.
std::string textMember(const nlohmann::json& entry, const char* key, const std::string& fallback = {}) {
    if (!entry.is_object()) return fallback;
    auto found = entry.find(key);
    return found != entry.end() && found->is_string() ? found->get<std::string>() : fallback;
}

bool sameMove(const Move& a, const Move& b) {
    if (a.type != b.type || a.color != b.color) return false;
    return a.type != MoveType::NORMAL || (a.vertex.x == b.vertex.x && a.vertex.y == b.vertex.y);
}

// A line of the answer to "list_commands" (the client has already cut the
// blanks at its end): one leading "=" and the blanks after it removed.
std::string commandName(const std::string& line) {
    const std::size_t from = !line.empty() && line.front() == '=' ? 1 : 0;
    const auto start = line.find_first_not_of(" \t", from);
    return start == std::string::npos ? std::string() : line.substr(start);
}

// The engine named no analysis command: the overlay cannot be shown.
void sayNoAnalysisCommand(spdlog::level::level_enum level, const std::string& engine) {
    spdlog::log(level,
                "analysis: [{}] supports neither kata-analyze nor lz-analyze; the evaluation overlay is "
                "unavailable",
                engine);
}

}  // namespace

const char* analysisStateName(AnalysisState state) {
    switch (state) {
        case AnalysisState::starting:
            return "starting";
        case AnalysisState::unavailable:
            return "unavailable";
        case AnalysisState::yielded:
            return "yielded";
        case AnalysisState::running:
            return "running";
        case AnalysisState::disabled:
            break;
    }
    return "disabled";
}

AnalysisPosition AnalysisPosition::of(const GameSnapshot& snapshot) {
    AnalysisPosition position;
    position.id = snapshot.id;
    position.moves = snapshot.moves;
    position.boardSize = snapshot.boardSize;
    position.komi = snapshot.komi;
    position.blackSetup = snapshot.blackSetup;
    position.whiteSetup = snapshot.whiteSetup;
    position.toMove = snapshot.colorToMove;
    return position;
}

// ---------------------------------------------------------------------------
// Main thread
// ---------------------------------------------------------------------------

AnalysisController::AnalysisController(AnalysisSource source, AnalysisTiming timing)
    : source_(std::move(source)),
      timing_(timing),
      publisher_(
          [this] {
              if (onReportChanged) onReportChanged();
          },
          timing.notifyInterval) {}

AnalysisController::AnalysisController(KivraModel& model, std::function<bool()> gameIdle,
                                       std::function<std::optional<nlohmann::json>()> engineConfig,
                                       AnalysisTiming timing)
    : AnalysisController(
          AnalysisSource{[&model] { return model.snapshot(); }, [&model] { return model.isProblem(); },
                         std::move(gameIdle), std::move(engineConfig), {}, {}},
          timing) {}

AnalysisController::AnalysisController(KivraModel& model, GameController& controller, AnalysisTiming timing)
    : AnalysisController(
          model, [&controller] { return controller.isIdleForAnalysis(); },
          [&controller] { return controller.players().analysisEngineConfig(); }, timing) {
    source_.knownCommands = [&controller] { return controller.players().analysisEngineCommands(); };
    source_.engineStanding = [&controller] { return controller.players().analysisEngineStanding(); };
}

AnalysisController::~AnalysisController() {
    stop();
}

void AnalysisController::start() {
    if (running_.load()) return;
    // A thread told to end from its own callback is still winding down.
    if (thread_.joinable()) thread_.join();
    running_ = true;

    std::optional<nlohmann::json> config;
    if (source_.engineConfig) config = source_.engineConfig();
    if (config) {
        engineConfig_ = std::move(*config);
        const std::string command = textMember(engineConfig_, "command");
        hasEngine_ = !command.empty();
        engineName_ = textMember(engineConfig_, "name", command);
    }
    if (hasEngine_) {
        // An engine still starting (or refused) is no evaluation yet: the
        // thread makes it available when that engine has answered.
        waitingForEngine_ = source_.engineStanding &&
                            source_.engineStanding().state != PlayerRegistry::Standing::State::joined;
        if (!lacksAnalysis_ && !waitingForEngine_) available_ = true;
        thread_ = std::thread([this] { threadMain(); });
        return;
    }
    spdlog::info(
        "analysis: no engine carries \"analysis\" or \"kibitz\"; the evaluation overlay is unavailable");
    running_ = false;
}

void AnalysisController::stop() {
    if (running_.exchange(false)) {
        {
            // Taken so that the notification cannot fall between the
            // thread's look at `running_` and its wait.
            std::lock_guard lock(mutex_);
        }
        wakeup_.notify_all();
        // An engine in the middle of an exchange may never answer: killing
        // it ends the pending read at once. An idle one is told "quit" by
        // the thread on its way out.
        std::lock_guard lock(clientMutex_);
        if (client_ && exchanging_) client_->kill();
    }
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) {
        spdlog::error("analysis: stop called on the analysis thread; it ends after this step");
        return;
    }
    thread_.join();
}

void AnalysisController::setEnabled(bool on) {
    if (enabled_.exchange(on) == on) return;
    // Switching on again is how the user retries a failed analysis; an
    // engine without an analysis command is not worth another try.
    if (on && available_.load() && state_.load() == AnalysisState::unavailable)
        setState(AnalysisState::disabled);
    {
        // The thread may be asleep for want of anything to do: this is its work.
        std::lock_guard lock(mutex_);
        wakeRequested_ = true;
    }
    wakeup_.notify_all();
}

std::string AnalysisController::startingEngineName() const {
    if (state_.load() != AnalysisState::starting) return {};
    // A refusal of the engine waited for is known here before the thread's
    // next look: it must not go on being named as starting meanwhile.
    if (waitingForEngine_.load() && source_.engineStanding &&
        source_.engineStanding().state == PlayerRegistry::Standing::State::refused)
        return {};
    return engineName_;
}

std::string AnalysisController::refusal() const {
    if (!source_.engineStanding) return {};
    const PlayerRegistry::Standing standing = source_.engineStanding();
    return standing.state == PlayerRegistry::Standing::State::refused ? standing.reason : std::string();
}

// ---------------------------------------------------------------------------
// Analysis thread
// ---------------------------------------------------------------------------

void AnalysisController::setState(AnalysisState next) {
    const AnalysisState previous = state_.exchange(next);
    if (previous == next) return;
    spdlog::debug("analysis: {} -> {}", analysisStateName(previous), analysisStateName(next));
    if (onStateChanged) onStateChanged();
}

bool AnalysisController::beginExchange() {
    std::lock_guard lock(clientMutex_);
    if (!running_.load()) return false;
    exchanging_ = true;
    return true;
}

void AnalysisController::endExchange() {
    std::lock_guard lock(clientMutex_);
    exchanging_ = false;
}

void AnalysisController::threadMain() {
    pthread_setname_np(pthread_self(), "kivra-analysis");
    std::optional<AnalysisPosition> pending;
    Clock::time_point pendingSince;
    bool spawnedEarly = false;
    while (running_.load()) {
        {
            // Switched off (once the engine has been asked what it can do),
            // or without a usable engine, only the switch or a stop can give
            // the thread work: it sleeps until one comes. Otherwise it
            // watches the position and the game at the poll.
            const bool nothingToDo = (!enabled_.load() && probed_) ||
                                     state_.load() == AnalysisState::unavailable;
            std::unique_lock lock(mutex_);
            wakeup_.wait_for(lock, nothingToDo ? timing_.idleCheck : timing_.poll,
                             [this] { return !running_.load() || wakeRequested_; });
            wakeRequested_ = false;
        }
        if (!running_.load()) break;

        if (!engineHasAnswered()) {
            // Wanted, its own process starts beside the game engine of the
            // entry (once), so that both are ready together.
            if (enabled_.load() && !client_ && !spawnedEarly && state_.load() == AnalysisState::starting) {
                spawnedEarly = true;
                if (!beginExchange()) break;
                spawnEngine();
                endExchange();
            } else if (!enabled_.load() && client_) {
                discardClient();
            }
            pending.reset();
            continue;
        }
        if (!enabled_.load()) {
            if (client_) releaseEngine();
            probeKnownCommands();
            if (!probed_) {
                // Asked once while the evaluation is off, so that the
                // switches can be greyed out before anyone presses them.
                if (!beginExchange()) break;
                const bool started = startEngine();
                endExchange();
                probed_ = true;
                if (started) releaseEngine();
                if (stopping()) break;
            }
            setState(lacksAnalysis_ ? AnalysisState::unavailable : AnalysisState::disabled);
            pending.reset();
            continue;
        }
        if (source_.tsumego && source_.tsumego()) {
            // The engine stays: the problem will be left again soon.
            setState(AnalysisState::disabled);
            publisher_.clear(false);
            // The report of a finished analysis is gone with it: ask again.
            finishedId_.reset();
            pending.reset();
            continue;
        }
        if (lacksAnalysis_ && !lackWarned_) {
            // Switched on, and it cannot run: now it concerns the person.
            lackWarned_ = true;
            sayNoAnalysisCommand(spdlog::level::warn, engineName_);
        }
        if (state_.load() == AnalysisState::unavailable) continue;
        if (analyzeCommand_.empty()) {
            if (!beginExchange()) break;
            const bool started = startEngine();
            endExchange();
            if (!started) {
                if (stopping()) break;
                setState(AnalysisState::unavailable);
                continue;
            }
        }

        SnapshotPtr snapshot = source_.snapshot ? source_.snapshot() : nullptr;
        if (!snapshot) continue;
        if (!pending || pending->id != snapshot->id) {
            pending = AnalysisPosition::of(*snapshot);
            pendingSince = Clock::now();
            continue;
        }
        if (Clock::now() - pendingSince < timing_.settle) continue;
        if (finishedId_ == pending->id) continue;
        if (source_.gameIdle && !source_.gameIdle()) {
            setState(AnalysisState::yielded);
            continue;
        }
        if (pending->boardSize <= 0) continue;

        if (!beginExchange()) break;
        if (syncEngine(*pending)) {
            setState(AnalysisState::running);
            streamAnalysis(*pending);
        } else if (!stopping()) {
            spdlog::error(
                "analysis: [{}] could not be brought to the current position; the evaluation overlay "
                "is off",
                engineName_);
            releaseEngine();
            setState(AnalysisState::unavailable);
        }
        endExchange();
    }
    releaseEngine();
}

bool AnalysisController::engineHasAnswered() {
    if (!waitingForEngine_ || !source_.engineStanding) return true;
    using State = PlayerRegistry::Standing::State;
    const PlayerRegistry::Standing standing = source_.engineStanding();
    if (standing.state == State::starting) {
        setState(AnalysisState::starting);
        return false;
    }
    waitingForEngine_ = false;
    if (standing.state == State::joined) {
        // What it said it can do decides at once, so that the switches do
        // not light for an engine that cannot evaluate.
        if (!lacksAnalysis_) probeKnownCommands();
        const bool usable = !lacksAnalysis_;
        if (usable) {
            spdlog::info("analysis: [{}] has answered; the evaluation is available", engineName_);
            available_ = true;
        } else if (client_) {
            discardClient();
        }
        setState(usable ? AnalysisState::disabled : AnalysisState::unavailable);
    } else {
        // The same program would not start for the analysis either.
        spdlog::info("analysis: [{}] did not start ({}); the evaluation overlay is unavailable", engineName_,
                     standing.reason);
        // Never started again, and not said again as a lack of commands.
        lacksAnalysis_ = true;
        lackWarned_ = true;
        probed_ = true;
        available_ = false;
        if (client_) discardClient();
        setState(AnalysisState::unavailable);
    }
    // The switches change with it.
    if (onReportChanged) onReportChanged();
    return standing.state == State::joined;
}

bool AnalysisController::startEngine() {
    if (lacksAnalysis_) return false;
    setState(AnalysisState::starting);
    if (!client_ && !spawnEngine()) return false;

    // Asked, whatever the answer: switched off and on quickly, the thread
    // must not take the pause for a reason to probe this engine once more.
    probed_ = true;
    const std::vector<std::string> reply = client_->send("list_commands");
    if (!GtpClient::isSuccess(reply)) {
        if (!stopping()) spdlog::warn("analysis: [{}] did not answer list_commands", engineName_);
        dropClient();
        return false;
    }
    bool kata = false;
    if (!offersAnalysis(reply, kata)) {
        dropClient();
        return false;
    }
    analyzeCommand_ = kata ? "kata-analyze" : "lz-analyze";
    positioned_ = false;
    spdlog::info("analysis: [{}] started, using {}", engineName_, analyzeCommand_);
    return true;
}

bool AnalysisController::spawnEngine() {
    std::unique_ptr<GtpClient> client;
    try {
        client = std::make_unique<GtpClient>(textMember(engineConfig_, "command"),
                                             textMember(engineConfig_, "parameters"),
                                             textMember(engineConfig_, "path"), nlohmann::json::array());
    } catch (const std::exception& e) {
        spdlog::error("analysis: failed to start [{}]: {}", engineName_, e.what());
        return false;
    }
    client->quiet = true;
    if (engineConfig_.is_object() && engineConfig_.contains("timeout_ms")) {
        const nlohmann::json& value = engineConfig_["timeout_ms"];
        if (value.is_number()) {
            // Clamped: a value beyond the 32-bit range has no integer form
            // (and a negative one already means "no limit").
            const double ms = std::clamp(value.get<double>(), double(std::numeric_limits<int32_t>::min()),
                                         double(std::numeric_limits<int32_t>::max()));
            client->commandTimeoutMs = static_cast<int32_t>(ms);
        } else {
            spdlog::warn("analysis: [{}] \"timeout_ms\" is not a number: {}; keeping {} ms", engineName_,
                         value.dump(), client->commandTimeoutMs.load());
        }
    }
    {
        std::lock_guard lock(clientMutex_);
        client_ = std::move(client);
        // stop came while the process was being made: it found nothing to kill.
        if (!running_.load()) client_->kill();
    }
    return true;
}

bool AnalysisController::offersAnalysis(const std::vector<std::string>& commands, bool& kata) {
    bool lz = false;
    kata = false;
    for (const auto& line : commands) {
        const std::string name = commandName(line);
        kata = kata || name == "kata-analyze";
        lz = lz || name == "lz-analyze";
    }
    if (kata || lz) return true;
    lacksAnalysis_ = true;
    available_ = false;
    // Nobody asked for the evaluation yet: the greyed switches say it.
    const bool wanted = enabled_.load();
    lackWarned_ = wanted;
    sayNoAnalysisCommand(wanted ? spdlog::level::warn : spdlog::level::info, engineName_);
    return false;
}

void AnalysisController::probeKnownCommands() {
    // The game engine of the same entry has already said what it can do: no
    // process is started only to ask again.
    if (probed_ || !source_.knownCommands) return;
    if (auto commands = source_.knownCommands()) {
        probed_ = true;
        bool kata = false;
        offersAnalysis(*commands, kata);
    }
}

bool AnalysisController::syncEngine(const AnalysisPosition& position) {
    auto ok = [this](const std::string& command) { return GtpClient::isSuccess(client_->send(command)); };

    // A NaN komi never equals anything, so it always resets.
    const bool reset = !positioned_ || position.boardSize != syncedBoardSize_ ||
                       !(position.komi == syncedKomi_) || position.blackSetup != syncedBlackSetup_ ||
                       position.whiteSetup != syncedWhiteSetup_;
    if (reset) {
        if (!ok("boardsize " + std::to_string(position.boardSize))) return false;
        if (!ok("clear_board")) return false;
        client_->send(GtpEngine::komiCommand(position.komi));
        for (const auto& stone : position.blackSetup)
            if (!ok("play " + moveToString(Move::normal(stone, Color::Black)))) return false;
        for (const auto& stone : position.whiteSetup)
            if (!ok("play " + moveToString(Move::normal(stone, Color::White)))) return false;
        syncedMoves_.clear();
        syncedBoardSize_ = position.boardSize;
        syncedKomi_ = position.komi;
        syncedBlackSetup_ = position.blackSetup;
        syncedWhiteSetup_ = position.whiteSetup;
        positioned_ = true;
    }

    // Only the difference: back to the common prefix, then forward.
    const auto syncedEnd = std::mismatch(syncedMoves_.begin(), syncedMoves_.end(), position.moves.begin(),
                                         position.moves.end(), sameMove)
                               .first;
    const std::size_t common = static_cast<std::size_t>(syncedEnd - syncedMoves_.begin());
    while (syncedMoves_.size() > common) {
        if (!ok("undo")) {
            positioned_ = false;
            return false;
        }
        syncedMoves_.pop_back();
    }
    for (auto it = position.moves.begin() + static_cast<std::ptrdiff_t>(common); it != position.moves.end();
         ++it) {
        if (!ok("play " + moveToString(*it))) {
            positioned_ = false;
            return false;
        }
        syncedMoves_.push_back(*it);
    }
    return true;
}

bool AnalysisController::keepStreaming(uint64_t positionId) {
    if (!running_.load() || !enabled_.load()) return false;
    if (source_.gameIdle && !source_.gameIdle()) return false;
    if (source_.tsumego && source_.tsumego()) return false;
    SnapshotPtr snapshot = source_.snapshot ? source_.snapshot() : nullptr;
    return snapshot && snapshot->id == positionId;
}

void AnalysisController::streamAnalysis(const AnalysisPosition& position) {
    publisher_.beginStream();
    const std::string command = analyzeCommand_ + (position.toMove == Color::Black ? " B " : " W ") +
                                std::to_string(timing_.reportIntervalCs);
    bool handlerEnded = false;
    auto handler =
        makeAnalysisStreamHandler(publisher_, position.id, position.toMove, analysisFormatOf(analyzeCommand_),
                                  [this, &handlerEnded, id = position.id] {
                                      const bool go = keepStreaming(id);
                                      handlerEnded = !go;
                                      return go;
                                  });
    const bool streamed = client_->stream(command, handler, static_cast<int>(timing_.silence.count()));
    // A change the rate limit held back is shown now rather than never.
    publisher_.endStream();

    if (!client_->stopStream(static_cast<int>(timing_.stopWait.count()))) {
        if (stopping()) return;
        spdlog::error("analysis: [{}] did not answer after the stream was stopped; terminating it",
                      engineName_);
        client_->kill();
        releaseEngine();
        setState(AnalysisState::unavailable);
        return;
    }
    if (!streamed) {
        if (stopping()) return;
        spdlog::warn("analysis: [{}] stream failed", engineName_);
        releaseEngine();
        setState(AnalysisState::unavailable);
        return;
    }
    if (!handlerEnded) finishedId_ = position.id;
}

void AnalysisController::dropClient() {
    std::unique_ptr<GtpClient> client;
    {
        std::lock_guard lock(clientMutex_);
        client = std::move(client_);
    }
    // Outside the lock: a live engine is told "quit" and waited for, within
    // the client's own bounds.
    client.reset();
}

void AnalysisController::discardClient() {
    {
        std::lock_guard lock(clientMutex_);
        if (client_) client_->kill();
    }
    dropClient();
}

void AnalysisController::releaseEngine() {
    dropClient();
    positioned_ = false;
    syncedMoves_.clear();
    analyzeCommand_.clear();
    finishedId_.reset();
    publisher_.clear(true);
}

}  // namespace kivra
