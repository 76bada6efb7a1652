// GameController: construction, starting and stopping the game thread,
// deferred actions, the questions the interface asks every frame, and the
// hand-over of the user's moves. The loop itself is in GameControllerLoop.cpp.
#include "engine/GameController.h"

#include "engine/GameNavigator.h"
#include "engine/GtpEngine.h"
#include "game/GameObserver.h"
#include "game/KivraModel.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <exception>
#include <utility>

namespace kivra {

namespace {

// The controller whose loop runs on this thread; none elsewhere.
thread_local const GameController* tlsLoopOwner = nullptr;

void flushLog() {
    if (auto logger = spdlog::default_logger()) logger->flush();
}

}  // namespace

const char* gameModeName(GameMode mode) {
    return mode == GameMode::Analysis ? "Analysis" : "Match";
}

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------

GameController::GameController(KivraModel& gameModel, LoopTiming timing) : model(gameModel), timing_(timing) {
    listenToPlayers();
    navigator = std::make_unique<GameNavigator>(
        model, [this] { return registry_.coach(); }, [this] { return registry_.getPlayers(); }, *this,
        [this](Engine* engine) { return syncEngineToPosition(engine); });
}

void GameController::setOnEnginesChanged(std::function<void()> callback) {
    enginesChanged_ = std::move(callback);
    listenToPlayers();
}

void GameController::listenToPlayers() {
    // The registry tells of changes on loader threads, often under its own
    // lock: it is handed its own copy of the interface's hook.
    registry_.setListener([this, changed = enginesChanged_](const PlayerRegistry::Change& change) {
        if (changed) changed();
        if (change.kind != PlayerRegistry::Change::Kind::seat) return;
        // A change of seats must end a human's wait for a move that is no
        // longer theirs to make: this takes no lock of ours but the waiting
        // player's leaf lock.
        interruptWaitingPlayer();
        // The observers hear of every seat change.
        notifyObservers([&](GameObserver& observer) { observer.onPlayerChanged(change.seat, change.name); });
    });
}

void GameController::notifyObservers(const std::function<void(GameObserver&)>& tell) {
    for (GameObserver* observer : observers_) {
        if (observer == static_cast<GameObserver*>(&model)) {
            auto lock = model.lock();
            tell(*observer);
        } else {
            tell(*observer);
        }
    }
}

GameController::~GameController() {
    std::lock_guard life(lifecycleMutex_);
    // Nothing is restarted: the players go right after this.
    stopLoop(false);
}

bool GameController::onGameThread() const {
    return tlsLoopOwner == this;
}

void GameController::markGameThread(bool on) {
    tlsLoopOwner = on ? this : nullptr;
}

Color GameController::snapshotColorToMove() const {
    return model.snapshot()->colorToMove;
}

Color GameController::modelColorToMove() {
    auto lock = model.lock();
    return model.state().turn;
}

// ---------------------------------------------------------------------------
// Starting and stopping
// ---------------------------------------------------------------------------

void GameController::run() {
    if (onGameThread()) {
        spdlog::debug("run: already on the game thread, nothing to start");
        return;
    }
    std::lock_guard life(lifecycleMutex_);
    if (shutDown_) {
        spdlog::debug("run: the controller has shut down; not starting the game thread");
        return;
    }
    std::unique_lock lock(stateMutex);
    if (gameThread_.joinable() && loopState_.load() == LoopState::Idle) {
        spdlog::debug("run: joining finished thread before starting new one");
        lock.unlock();
        gameThread_.join();
        lock.lock();
    }
    if (loopState_.load() != LoopState::Idle) {
        spdlog::debug("run: thread already running, skipping");
        lock.unlock();
        // Whatever made the caller ask (a game started, engines put in
        // step) is for the loop to see now, not at its next time-out.
        wakeLoop();
        return;
    }
    // Waiting for a start rather than for a state: a loop that starts and
    // ends at once must not leave us waiting.
    const uint64_t starts = loopStarts_;
    loopExited_ = false;
    gameThread_ = std::thread([this] { gameLoop(); });
    stateCondition.wait(lock, [&] { return loopStarts_ != starts; });
}

bool GameController::interrupt() {
    if (onGameThread()) {
        // A deferred action that replaces the game runs here and must not
        // wait for itself.
        spdlog::debug("interrupt: already on the game thread, nothing to stop");
        return true;
    }
    std::lock_guard life(lifecycleMutex_);
    stopLoop(true);
    return true;
}

void GameController::shutdown() {
    {
        std::lock_guard lock(deferredMutex);
        deferredAction = nullptr;
        actionPending_ = false;
    }
    spdlog::debug("shutdown: signaling interrupt");
    flushLog();
    if (onGameThread()) {
        requestStop();
    } else {
        // The loop ends before any engine does: a loop still running would
        // start the ended engines again.
        std::lock_guard life(lifecycleMutex_);
        shutDown_ = true;
        spdlog::debug("shutdown: joining game thread");
        flushLog();
        stopLoop(false);
    }
    // A start-up still running gives up, and an engine that finishes
    // starting after the loop below is ended by its loader.
    stopLoading();
    spdlog::debug("shutdown: terminating engine processes");
    flushLog();
    for (const auto& player : registry_.getPlayers()) {
        auto* engine = dynamic_cast<GtpEngine*>(player.get());
        if (!engine) continue;
        spdlog::debug("shutdown: terminating {}", player->name());
        flushLog();
        engine->kill();
        spdlog::debug("shutdown: terminated {}", player->name());
        flushLog();
    }
    spdlog::debug("shutdown: complete");
    flushLog();
}

void GameController::requestStop() {
    LoopState running = LoopState::Running;
    loopState_.compare_exchange_strong(running, LoopState::StopRequested);
    {
        std::lock_guard lock(queueMutex);
        navigationQueue.clear();
    }
    // Wakes the loop's short waits and its pause after a move.
    queueCondition.notify_all();
}

void GameController::stopLoop(bool restartAbandoned) {
    spdlog::debug("interrupt: thread={}", gameThread_.joinable() ? "exists" : "null");
    flushLog();
    if (!gameThread_.joinable()) return;
    requestStop();
    // A genmove would hold the join for as long as the engine thinks (minutes
    // at most settings): its answer is no longer wanted, so it ends now.
    abandonTalkingEngine(true);
    {
        std::unique_lock lock = lockStateWithinGrace();
        Move interruptMove{MoveType::INTERRUPT, Vertex{0, 0}, snapshotColorToMove()};
        Player* waiting = waitingPlayer_.load();
        if (waiting && waiting->isEngine()) {
            std::lock_guard talk(talkingMutex_);
            abandonEngine(waiting);
        }
        spdlog::debug("playLocalMove: move={}, playerToMove={}", moveToString(interruptMove),
                      waiting ? "set" : "null");
        handOverLocked(interruptMove, false);
    }
    spdlog::debug("interrupt: joining thread...");
    flushLog();
    joinWithinGrace();
    spdlog::debug("interrupt: thread joined");
    gameThread_ = std::thread();
    loopState_ = LoopState::Idle;
    if (restartAbandoned) {
        restartAbandonedEngines();
    } else {
        std::lock_guard talk(talkingMutex_);
        abandoned_.clear();
    }
}

std::unique_lock<std::mutex> GameController::lockStateWithinGrace() {
    // The loop holds stateMutex while the coach referees a move; a coach that
    // does not answer is abandoned after the grace period (the loop starts it
    // again and brings it back) rather than freezing the caller for as long
    // as its time-out.
    std::unique_lock lock(stateMutex, std::defer_lock);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timing_.stopGraceMs);
    bool abandoned = false;
    while (!lock.try_lock()) {
        if (!abandoned && std::chrono::steady_clock::now() >= deadline) {
            abandonTalkingEngine(false);
            abandoned = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return lock;
}

void GameController::joinWithinGrace() {
    {
        std::unique_lock lock(stateMutex);
        while (!loopExited_) {
            if (stateCondition.wait_for(lock, std::chrono::milliseconds(timing_.stopGraceMs),
                                        [&] { return loopExited_; }))
                break;
            // Still busy with an engine after the grace period: whatever it
            // waits for now is abandoned, and the wait goes on.
            lock.unlock();
            abandonTalkingEngine(false);
            lock.lock();
        }
    }
    gameThread_.join();
}

void GameController::abandonTalkingEngine(bool onlyThinking) {
    std::lock_guard lock(talkingMutex_);
    if (!talking_ || (onlyThinking && !talkingThinks_)) return;
    // The game thread holds the engine while the talk lasts.
    abandonEngine(talking_);
}

void GameController::abandonEngine(Player* engine) {
    auto* client = dynamic_cast<GtpClient*>(engine);
    if (!client || abandoned_.count(engine) != 0) return;
    spdlog::info("interrupt: abandoning the request to [{}]; it will be started again", engine->name());
    client->cancel();
    abandoned_.insert(engine);
}

void GameController::restartAbandonedEngines() {
    std::unordered_set<Player*> abandoned;
    {
        std::lock_guard talk(talkingMutex_);
        abandoned.swap(abandoned_);
    }
    if (abandoned.empty()) return;
    bool restarted = false;
    // Through the registry: it keeps every engine alive for as long as we do.
    // One the loop has started again already (abandoned by a hand-over) is
    // left as it is.
    for (const auto& engine : registry_.getEngines()) {
        if (abandoned.count(engine.get()) == 0) continue;
        auto* client = dynamic_cast<GtpClient*>(engine.get());
        if (client && client->restart()) {
            spdlog::debug("interrupt: [{}] started again", engine->name());
            restarted = true;
        }
    }
    // The new processes know nothing of the game yet.
    if (restarted) {
        syncState_ = SyncState::NotSynced;
        if (enginesChanged_) enginesChanged_();
    }
}

// ---------------------------------------------------------------------------
// Deferred actions
// ---------------------------------------------------------------------------

bool GameController::runOrDefer(std::function<void()> action, std::string* thinkingEngine) {
    if (thinkingEngine) thinkingEngine->clear();
    if (onGameThread()) {
        action();
        return true;
    }
    bool engineThinks = false;
    std::string engineName;
    {
        std::unique_lock lock = lockStateWithinGrace();
        Player* waiting = waitingPlayer_.load();
        if (waiting && waiting->isEngine()) {
            engineThinks = true;
            engineName = waiting->name();
        }
        // Set before the lock goes: the loop asks nobody and discards the
        // move it gets back while this is set.
        actionPending_ = true;
    }
    if (!engineThinks) {
        {
            // An action still kept from earlier is superseded: both replace the game.
            std::lock_guard lock(deferredMutex);
            if (deferredAction) {
                spdlog::info("Replacing a pending deferred action with a newer one");
                deferredAction = nullptr;
            }
        }
        // Whatever the action changed, the loop looks once it is done (woken
        // after the flag below is down: the two end in reverse order).
        struct WakeAfter {
            GameController& controller;
            ~WakeAfter() { controller.wakeLoop(); }
        } wake{*this};
        struct ClearPending {
            std::atomic<bool>& flag;
            ~ClearPending() { flag = false; }
        } clear{actionPending_};
        action();
        return true;
    }
    if (thinkingEngine) *thinkingEngine = engineName;
    {
        std::lock_guard lock(deferredMutex);
        if (deferredAction) spdlog::info("Replacing a pending deferred action with a newer one");
        deferredAction = std::move(action);
        actionPending_ = true;
    }
    spdlog::info("Deferred action until {} finishes thinking", engineName);
    return false;
}

void GameController::runDeferredAction() {
    if (!actionPending_.load()) return;
    std::function<void()> action;
    {
        std::lock_guard lock(deferredMutex);
        action = std::exchange(deferredAction, nullptr);
    }
    // Nothing taken: the flag belongs to an action running on another thread.
    if (!action) return;
    {
        std::lock_guard lock(queueMutex);
        if (!navigationQueue.empty()) {
            spdlog::info("Discarding {} queued navigation command(s): the game is being replaced",
                         navigationQueue.size());
            navigationQueue.clear();
        }
    }
    spdlog::info("Running deferred action on the game thread");
    try {
        action();
    } catch (const std::exception& e) {
        spdlog::error("The deferred action failed: {}", e.what());
    } catch (...) {
        spdlog::error("The deferred action failed");
    }
    {
        // A newer action kept meanwhile keeps the flag up.
        std::lock_guard lock(deferredMutex);
        actionPending_ = static_cast<bool>(deferredAction);
    }
    deferredActionDone = true;
}

bool GameController::takeDeferredActionDone() {
    return deferredActionDone.exchange(false);
}

void GameController::waitForWork(int ms) {
    std::unique_lock lock(queueMutex);
    queueCondition.wait_for(lock, std::chrono::milliseconds(ms),
                            [&] { return !navigationQueue.empty() || stopRequested() || wakeRequested_; });
    wakeRequested_ = false;
}

void GameController::wakeLoop() {
    {
        std::lock_guard lock(queueMutex);
        wakeRequested_ = true;
    }
    queueCondition.notify_all();
}

// ---------------------------------------------------------------------------
// Questions
// ---------------------------------------------------------------------------

bool GameController::isEngineThinking() const {
    auto waiting = waitingPlayerRef();
    return waiting && waiting->isEngine();
}

std::size_t GameController::activatePlayer(int seat, std::size_t index) {
    if (seat == 0 || seat == 1) seatNamedByRecord_[static_cast<std::size_t>(seat)] = false;
    return registry_.activatePlayer(seat, index);
}

bool GameController::isHumanToMove() const {
    if (auto waiting = waitingPlayerRef()) return waiting->isHuman();
    auto seated = registry_.playerForColor(snapshotColorToMove());
    return seated && seated->isHuman();
}

bool GameController::isEngineToMove() const {
    return registry_.isEngineSeat(snapshotColorToMove() == Color::Black ? 0 : 1);
}

bool GameController::isNavigationBusy() const {
    {
        std::lock_guard lock(queueMutex);
        if (!navigationQueue.empty() || navigationInFlight.load() > 0) return true;
    }
    return navigator && navigator->isNavigating.load();
}

bool GameController::hasQueuedNavigation() const {
    std::lock_guard lock(queueMutex);
    return !navigationQueue.empty();
}

bool GameController::hasPendingLocalMove() const {
    if (loopState_.load() == LoopState::Idle) return false;
    // Asked every frame: it must not wait while the coach referees a move.
    return pendingLocal_.load();
}

bool GameController::isScoringDue() const {
    if (loopState_.load() == LoopState::Idle) return false;
    {
        auto lock = model.lock();
        const Board& shown = model.board();
        if (!shown.showTerritory || shown.territoryReady || shown.scoringFailed) return false;
    }
    const std::shared_ptr<Engine> coach = registry_.coach();
    return coach && !isEngineDown(coach.get());
}

Move GameController::makeMove(const Vertex& vertex) const {
    return Move{MoveType::NORMAL, vertex, snapshotColorToMove()};
}

Move GameController::makeSpecialMove(MoveType type) const {
    // No point, like the project's own passes and resignations.
    return Move{type, Vertex::none(), snapshotColorToMove()};
}

bool GameController::isEngineTurnAhead() const {
    // In review, at a finished game and in Analysis mode the loop asks no
    // engine for a move, whoever sits at the colour to move.
    if (loopState_.load() != LoopState::Running || gameMode_.load() != GameMode::Match) return false;
    if (model.getPhase() != GamePhase::playing || !registry_.coach()) return false;
    auto seated = registry_.playerForColor(snapshotColorToMove());
    return seated && seated->isEngine();
}

bool GameController::isIdleForAnalysis() const {
    if (isEngineThinking() || syncState_.load() == SyncState::Syncing || isNavigationBusy()) return false;
    return !isEngineTurnAhead();
}

// ---------------------------------------------------------------------------
// Handing over moves
// ---------------------------------------------------------------------------

void GameController::setWaitingPlayer(std::shared_ptr<Player> player) {
    std::lock_guard lock(waitingMutex_);
    waitingPlayer_ = player.get();
    waitingHold_ = std::move(player);
}

std::shared_ptr<Player> GameController::waitingPlayerRef() const {
    std::lock_guard lock(waitingMutex_);
    return waitingHold_;
}

void GameController::handOverLocked(const Move& move, bool keepOnlyWhilePlaying) {
    auto waiting = waitingPlayerRef();
    if (waiting) {
        // On its way until the turn that takes it has played or refused it.
        if (isLocalMove(move)) pendingLocal_ = true;
        waiting->deliverMove(move);
        return;
    }
    const bool playing = model.getPhase() == GamePhase::playing;
    if (playing || (!keepOnlyWhilePlaying && move.type == MoveType::INTERRUPT)) {
        setPendingMove(move);
        // Kept for the next player asked: a loop waiting between turns asks now.
        wakeLoop();
    }
}

bool GameController::isLocalMove(const Move& move) {
    return static_cast<int32_t>(move.type) > static_cast<int32_t>(MoveType::INTERRUPT);
}

void GameController::setPendingMove(const Move& move) {
    pendingMove_ = move;
    pendingLocal_ = isLocalMove(move);
}

void GameController::settleLocalMove() {
    std::lock_guard lock(stateMutex);
    pendingLocal_ = isLocalMove(pendingMove_);
}

void GameController::playLocalMove(const Move& move) {
    // A board click must not wait for a coach that hangs over its verdict.
    std::unique_lock lock = lockStateWithinGrace();
    spdlog::debug("playLocalMove: move={}, playerToMove={}", moveToString(move),
                  waitingPlayer_.load() ? "set" : "null");
    handOverLocked(move, false);
}

void GameController::requestKibitzMove() {
    const Move kibitz{MoveType::KIBITZED, Vertex::none(), snapshotColorToMove()};
    std::unique_lock lock = lockStateWithinGrace();
    handOverLocked(kibitz, true);
}

void GameController::interruptWaitingPlayer() {
    // The loop sets its waiting player before it looks at this number: either
    // it sees the raise, or we see the player.
    interruptGeneration_.fetch_add(1);
    if (auto waiting = waitingPlayerRef())
        waiting->deliverMove(Move{MoveType::INTERRUPT, Vertex{0, 0}, snapshotColorToMove()});
    // A loop between turns looks again too.
    wakeLoop();
}

// ---------------------------------------------------------------------------
// EngineTalk
// ---------------------------------------------------------------------------

GameController::EngineTalk::EngineTalk(GameController& controller, Player* player, bool thinking)
    : controller_(controller) {
    if (!player || !dynamic_cast<GtpClient*>(player)) return;
    std::lock_guard lock(controller_.talkingMutex_);
    previous_ = controller_.talking_;
    previousThinking_ = controller_.talkingThinks_;
    controller_.talking_ = player;
    controller_.talkingThinks_ = thinking;
    active_ = true;
}

GameController::EngineTalk::~EngineTalk() {
    if (!active_) return;
    std::lock_guard lock(controller_.talkingMutex_);
    controller_.talking_ = previous_;
    controller_.talkingThinks_ = previousThinking_;
}

}  // namespace kivra
