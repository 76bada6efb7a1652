// The game loop: the body of GameController's game thread. Turn after turn it
// restarts engines that stopped, runs the deferred action, carries out queued
// navigation, brings the engines to the record's position when they are out
// of step, asks the seated player (or, in Analysis mode, the local human) for
// a move, has the coach referee it, tells the other engines and the
// observers, and has a finished position scored.
//
// Everything here runs on the game thread. The loop reaches the interface
// only through the observers and the controller's atomics; its assignments to
// the model's state hold the model's mutex for the assignment only, since
// the observers take it themselves.
#include "engine/GameController.h"

#include "app/recorder/SessionRecorder.h"
#include "engine/GtpEngine.h"
#include "game/Board.h"
#include "game/GameObserver.h"
#include "game/KivraModel.h"

#include <fmt/format.h>
#include <pthread.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <exception>
#include <utility>

namespace kivra {

namespace {

// Turns that found no coach or nobody seated in Match mode; only every
// hundredth is logged.
std::atomic<uint32_t> fallThroughCount{0};

Move noMove(Color turn) {
    return Move{MoveType::INVALID, Vertex::none(), turn};
}

}  // namespace

// ---------------------------------------------------------------------------
// The thread and its turns
// ---------------------------------------------------------------------------

void GameController::gameLoop() {
    // Named, so that a look at the process's threads tells which one wakes.
    pthread_setname_np(pthread_self(), "kivra-game");
    markGameThread(true);
    {
        std::lock_guard lock(stateMutex);
        LoopState idle = LoopState::Idle;
        loopState_.compare_exchange_strong(idle, LoopState::Running);
        ++loopStarts_;
    }
    stateCondition.notify_all();

    while (loopState_.load() == LoopState::Running) {
        try {
            runTurn();
        } catch (const std::exception& e) {
            // One bad turn must not end the game thread (which nobody would
            // notice until the next stop); the same failure next turn is
            // slowed down by the wait.
            spdlog::error("Game loop: the turn failed: {}", e.what());
            setWaitingPlayer(nullptr);
            waitForWork(timing_.busyWaitMs);
        }
    }

    spdlog::debug("gameLoop: exiting");
    setWaitingPlayer(nullptr);
    {
        std::lock_guard lock(stateMutex);
        loopState_ = LoopState::Idle;
        loopExited_ = true;
    }
    stateCondition.notify_all();
    markGameThread(false);
}

void GameController::runTurn() {
    // Whatever asks a waiting player to stop from here on must not be missed
    // by a player asked later in this turn.
    const uint64_t wakeMark = interruptGeneration_.load();

    restartDeadEngines();
    runDeferredAction();
    processNavigationQueue();
    if (stopRequested()) return;
    // Before the set-up waits idle: a game that waits for its referee learns
    // as soon as none can come.
    if (!registry_.coach()) dropUnplaceableHandicap();

    if (model.getPhase() != GamePhase::playing && syncState_.load() == SyncState::Synced) {
        scorePosition();
        waitForWork(timing_.idleWaitMs);
        return;
    }

    std::shared_ptr<Engine> coach = registry_.coach();
    if (syncState_.load() != SyncState::Synced) {
        syncTurn(coach);
        return;
    }

    if (hasQueuedNavigation()) {
        // Queued as play started (a move played from inside a line): it goes
        // first, since it changes whose turn it is.
        processNavigationQueue();
        if (hasQueuedNavigation()) waitForWork(timing_.busyWaitMs);
        return;
    }

    std::shared_ptr<Engine> kibitz = registry_.kibitz();
    // An engine that is down for good answers nothing: as if there were none.
    if (kibitz && isEngineDown(kibitz.get())) kibitz = nullptr;
    std::shared_ptr<Player> seated = registry_.playerForColor(modelColorToMove());
    if (navigator && navigator->isNavigating.load()) {
        spdlog::debug("Game loop: waiting for navigation to complete");
        waitForWork(timing_.busyWaitMs);
        return;
    }
    std::shared_ptr<Player> human = registry_.localHuman();
    if (!coach) dropUnplayableLocalMove();

    if (coach) {
        // Without its referee, or with a seated engine that cannot be started
        // again, the game cannot go on: it is paused (once) instead of asking
        // a dead engine over and over.
        if (pauseIfDown(coach)) return;
        const GameMode mode = gameMode_.load();
        if (mode == GameMode::Analysis && human && !stopRequested()) {
            if (moveTurn(mode, human, coach, kibitz, wakeMark) == TurnEnd::Done) return;
        } else if (seated && !stopRequested()) {
            if (pauseIfDown(seated)) return;
            if (moveTurn(GameMode::Match, seated, coach, kibitz, wakeMark) == TurnEnd::Done) return;
        }
    }
    tail(coach, seated);
}

void GameController::tail(const std::shared_ptr<Engine>& coach, const std::shared_ptr<Player>& seated) {
    setWaitingPlayer(nullptr);
    const GameMode mode = gameMode_.load();
    if (mode != GameMode::Analysis && (!coach || !seated)) {
        const uint32_t count = fallThroughCount.fetch_add(1) + 1;
        if (count % 100 == 1)
            spdlog::debug("Game loop: fell through (gameMode={}, coach={}, player={})", gameModeName(mode),
                          coach ? coach->name() : "null", seated ? seated->name() : "null");
    }
    // Without a coach or a seated player nothing changes until someone seats
    // one (which wakes the loop); a refused move is asked for again shortly.
    waitForWork(!coach || !seated ? timing_.idleWaitMs : timing_.busyWaitMs);
}

// ---------------------------------------------------------------------------
// Sync turn
// ---------------------------------------------------------------------------

void GameController::syncTurn(const std::shared_ptr<Engine>& coach) {
    syncState_ = SyncState::Syncing;
    // A fresh position gives every engine a fresh count of failures.
    failures_.clear();
    // A referee that has just joined places the stones its game waits for
    // before anyone is brought to the position.
    placeAwaitedHandicap(coach);
    if (coach) {
        spdlog::info("Initial sync: syncing coach {} to position", coach->name());
        syncEngineToPosition(coach.get());
    }
    for (const auto& player : registry_.getPlayers()) {
        if (stopRequested()) break;
        if (!player->isEngine() || player.get() == coach.get()) continue;
        if (isEngineDown(player.get())) {
            spdlog::debug("Initial sync: skipping {}, which is down", player->name());
            continue;
        }
        spdlog::info("Initial sync: syncing engine {} to position", player->name());
        syncEngineToPosition(player.get());
    }
    // Cut short by a stop, the engines are not in step: the next loop starts
    // the synchronisation over. So too when someone marked them out of step
    // meanwhile (an engine that joined after the list above was taken, a new
    // position): that mark must outlive this pass.
    if (stopRequested()) {
        syncState_ = SyncState::NotSynced;
    } else {
        SyncState expected = SyncState::Syncing;
        syncState_.compare_exchange_strong(expected, SyncState::Synced);
    }
}

bool GameController::syncEngineToPosition(Player* engine, int* replayed) {
    if (!engine || stopRequested()) return false;
    int size = 0;
    float komi = 0.0f;
    std::vector<Vertex> blackSetup, whiteSetup;
    std::vector<Move> moves;
    uint64_t moveCount = 0;
    {
        auto lock = model.lock();
        size = model.boardSize();
        komi = model.state().komi;
        blackSetup = model.blackSetup();
        whiteSetup = model.whiteSetup();
        moves = model.gameRecord().getMovesToCurrent();
        moveCount = model.gameRecord().getMoveCount();
    }
    const std::string name = engine->name();
    spdlog::debug("syncEngineToPosition: {} boardSize={} komi={} setupB={} setupW={} moves={}", name, size,
                  komi, blackSetup.size(), whiteSetup.size(), moveCount);

    EngineTalk talk(*this, engine, false);
    if (!engine->boardsize(size)) {
        spdlog::error("syncEngineToPosition: {} failed boardsize({})", name, size);
        return false;
    }
    if (!engine->clearBoard()) {
        spdlog::error("syncEngineToPosition: {} failed clear_board", name);
        return false;
    }
    engine->komi(komi);
    for (const Vertex& stone : blackSetup) {
        if (!engine->play(Move::normal(stone, Color::Black))) {
            spdlog::error("syncEngineToPosition: {} rejected setup black stone {} — aborting", name,
                          vertexToSgfPoint(stone, size));
            return false;
        }
    }
    for (const Vertex& stone : whiteSetup) {
        if (!engine->play(Move::normal(stone, Color::White))) {
            spdlog::error("syncEngineToPosition: {} rejected setup white stone {} — aborting", name,
                          vertexToSgfPoint(stone, size));
            return false;
        }
    }
    int accepted = 0;
    bool complete = true;
    for (const Move& move : moves) {
        // A long replay need not hold a stop up.
        if (stopRequested()) {
            complete = false;
            break;
        }
        if (!engine->play(move)) {
            spdlog::error("syncEngineToPosition: {} rejected move #{} {} — aborting replay", name,
                          accepted + 1, moveToString(move));
            complete = false;
            break;
        }
        ++accepted;
    }
    if (replayed) *replayed = accepted;
    return complete;
}

// ---------------------------------------------------------------------------
// Asking for a move
// ---------------------------------------------------------------------------

bool GameController::beginAsking(const std::shared_ptr<Player>& player, Color turn, uint64_t wakeMark,
                                 Move& taken) {
    std::unique_lock lock(stateMutex);
    if (actionPending_.load()) {
        // No move is asked for while an action that replaces the game waits or runs.
        lock.unlock();
        waitForWork(timing_.busyWaitMs);
        return false;
    }
    if (stopRequested()) return false;
    setWaitingPlayer(player);
    if (interruptGeneration_.load() != wakeMark) {
        // Someone wanted the waiting player to stop (a request, a change of
        // seats) before this one started waiting: look at everything again.
        setWaitingPlayer(nullptr);
        return false;
    }
    taken = pendingMove_;
    // A move of the user's taken here stays on its way (pendingLocal_) until
    // the turn has played or refused it.
    pendingMove_ = noMove(turn);
    return true;
}

Move GameController::askForMove(const std::shared_ptr<Player>& player, Color turn) {
    EngineTalk talk(*this, player.get(), true);
    // Checked after the talk is registered: a stop asked from now on finds the
    // engine and abandons its request.
    if (player->isEngine() && stopRequested()) return noMove(turn);
    return player->genmove(turn);
}

bool GameController::isPlayable(const Move& move, Color turn) {
    const bool kind =
        move.type == MoveType::NORMAL || move.type == MoveType::PASS || move.type == MoveType::RESIGN;
    // A move of the other colour (one the user made on the opponent's turn and
    // that was kept) would put a stone of the wrong colour into the game.
    return kind && move.color == turn;
}

bool GameController::isLegalHere(const Move& move) {
    if (move.type == MoveType::PASS || move.type == MoveType::RESIGN) return true;
    if (move.type != MoveType::NORMAL) return false;
    auto lock = model.lock();
    return model.board().isOnBoard(move.vertex) && model.board().isLegal(move.vertex, move.color);
}

GameController::TurnEnd GameController::moveTurn(GameMode mode, const std::shared_ptr<Player>& asked,
                                                 const std::shared_ptr<Engine>& coach,
                                                 const std::shared_ptr<Engine>& kibitz, uint64_t wakeMark) {
    const bool analysis = mode == GameMode::Analysis;
    const Color turn = modelColorToMove();
    if (analysis)
        spdlog::debug("Game loop: Analysis mode, waiting for human move (color={})", colorToString(turn));
    else
        spdlog::debug("Game loop: Match mode, calling genmove for {} (player={})", colorToString(turn),
                      asked->name());
    Move taken;
    if (!beginAsking(asked, turn, wakeMark, taken)) return TurnEnd::Done;
    // However the turn ends, the user's move it took is no longer on its way.
    struct Settle {
        GameController& controller;
        ~Settle() { controller.settleLocalMove(); }
    } settled{*this};
    // A human takes a move that arrived while nobody waited; engines ignore it.
    asked->deliverMove(taken);
    Move move = askForMove(asked, turn);

    bool kibitzed = false;
    std::shared_ptr<Player> answerer = asked;
    if (move.type == MoveType::KIBITZED) {
        if (kibitz) {
            move = askForMove(kibitz, turn);
            kibitzed = true;
            answerer = kibitz;
        } else {
            spdlog::warn("Kibitz requested but no kibitz engine available");
            move = noMove(turn);
        }
    }
    const bool playable = isPlayable(move, turn);
    spdlog::debug("MOVE to {}, valid = {}", moveToString(move), playable);
    // The coach does not referee its own choice (as the seated player, or as
    // the kibitz asked): it is checked on our board.
    const bool selfRefereed = answerer.get() == coach.get();
    const bool legalHere = isLegalHere(move);

    Refusal refusal = Refusal::None;
    {
        std::lock_guard lock(stateMutex);
        if (move.type == MoveType::INTERRUPT) {
            if (!analysis) spdlog::debug("INTERRUPT received, re-evaluating game state");
            setWaitingPlayer(nullptr);
            return TurnEnd::Done;
        }
        // A move into a game that is being replaced is not played.
        if (stopRequested() || actionPending_.load()) {
            spdlog::info("Discarding {} from {}: the current game is being replaced or the loop is stopping",
                         moveToString(move), asked->name());
            setWaitingPlayer(nullptr);
            discarded(move, answerer);
            return TurnEnd::Done;
        }
        if (!playable) {
            refusal = Refusal::NotPlayable;
        } else if (move.type == MoveType::RESIGN) {
            // A resignation is never sent to an engine.
        } else if (selfRefereed) {
            if (!legalHere) refusal = Refusal::IllegalHere;
        } else {
            EngineTalk talk(*this, coach.get(), false);
            if (!coach->play(move)) refusal = Refusal::RefusedByCoach;
        }
        setWaitingPlayer(nullptr);
    }

    if (refusal != Refusal::None) {
        handleRefusal(refusal, move, answerer, coach, legalHere);
        return TurnEnd::Tail;
    }
    failures_.erase(answerer.get());
    failures_.erase(coach.get());
    applyMove(move, asked.get(), coach.get(), kibitz.get(), kibitzed);
    if (analysis && !kibitzed && model.getPhase() != GamePhase::finished && kibitz && !stopRequested())
        kibitzAnswer(coach, kibitz);
    // Played, and the observers have it: the pause is no part of the move.
    settleLocalMove();
    if (model.getPhase() == GamePhase::finished) return TurnEnd::Done;
    pauseAfterMove();
    return TurnEnd::Tail;
}

void GameController::pauseAfterMove() {
    if (timing_.movePauseMs <= 0) return;
    std::unique_lock lock(queueMutex);
    queueCondition.wait_for(lock, std::chrono::milliseconds(timing_.movePauseMs),
                            [&] { return stopRequested(); });
}

// ---------------------------------------------------------------------------
// Refusals and failing engines
// ---------------------------------------------------------------------------

void GameController::discarded(const Move& move, const std::shared_ptr<Player>& answerer) {
    // An engine plays its own answer to genmove on its board: with the answer
    // dropped, it no longer stands where the record does.
    if (answerer->isEngine() && (move.type == MoveType::NORMAL || move.type == MoveType::PASS))
        syncState_ = SyncState::NotSynced;
}

void GameController::handleRefusal(Refusal why, const Move& move, const std::shared_ptr<Player>& answerer,
                                   const std::shared_ptr<Engine>& coach, bool legalHere) {
    const std::string text = moveToString(move);
    // An engine whose answer is not played has played it on its own board.
    const bool answererMoved = answerer->isEngine() && !isEngineDown(answerer.get()) &&
                               (move.type == MoveType::NORMAL || move.type == MoveType::PASS);
    switch (why) {
        case Refusal::None:
            return;
        case Refusal::NotPlayable:
            // An engine that died while thinking is started again next turn
            // (its death is reported where it happened); a live one that gave
            // nothing usable has failed.
            if (answerer->isEngine() && move.type == MoveType::INVALID && !isEngineDown(answerer.get()))
                engineFailed(answerer.get(), "gave no usable move");
            else
                spdlog::debug("Game loop: {} from {} cannot be played now; asking again", text,
                              answerer->name());
            return;
        case Refusal::IllegalHere:
            engineFailed(answerer.get(),
                         fmt::format("chose {}, which is not a legal move on this board", text));
            return;
        case Refusal::RefusedByCoach:
            if (isEngineDown(coach.get())) return;  // started again next turn
            // Our board says who is out of step: the coach when the move is
            // legal here, else whoever chose it.
            if (legalHere) {
                engineFailed(coach.get(), fmt::format("refused {}, which is legal on this board", text));
                if (answererMoved && answerer.get() != coach.get()) syncEngineToPosition(answerer.get());
            } else if (answerer->isEngine())
                engineFailed(answerer.get(),
                             fmt::format("chose {}, which the coach [{}] refused", text, coach->name()));
            else
                spdlog::debug("Game loop: the coach refused {}; asking {} again", text, answerer->name());
            return;
    }
}

void GameController::engineFailed(Player* engine, const std::string& what) {
    const int count = ++failures_[engine];
    if (count >= kMaxEngineFailures) {
        failures_.erase(engine);
        spdlog::error("Engine [{}] {}; it has failed {} times in a row, so the game is paused",
                      engine->name(), what, count);
        pauseGame();
        return;
    }
    spdlog::warn("Engine [{}] {}; bringing it back to the current position", engine->name(), what);
    syncEngineToPosition(engine);
}

bool GameController::pauseIfDown(const std::shared_ptr<Player>& player) {
    if (!isEngineDown(player.get())) return false;
    spdlog::error("Engine [{}] has stopped and cannot be started again; the game is paused", player->name());
    pauseGame();
    return true;
}

void GameController::dropUnplayableLocalMove() {
    // An engine still starting may yet referee it: the move waits for it.
    if (refereeJoinedOrComing()) return;
    Move dropped;
    {
        std::lock_guard lock(stateMutex);
        if (!isLocalMove(pendingMove_)) return;
        dropped = pendingMove_;
        setPendingMove(noMove(dropped.color));
    }
    showMoveNotPlayed(dropped);
}

void GameController::dropUnplaceableHandicap() {
    // The referee still starting places them when it joins.
    if (awaitedHandicap_.load() < 2 || refereeJoinedOrComing()) return;
    const int stones = awaitedHandicap_.exchange(0);
    if (stones < 2) return;
    spdlog::info("The {} handicap stones were not placed: no engine has started to place them", stones);
    {
        auto lock = model.lock();
        model.stateForUpdate().handicap = 0;
        model.stateForUpdate().msg = GameMessage::handicap_not_placed;
        model.stateForUpdate().messageArg = std::to_string(stones);
    }
    model.publishSnapshot();
}

void GameController::showMoveNotPlayed(const Move& move) {
    // Every engine has been given up by now: the one the configuration has
    // referee is named, so that nobody waits for it.
    const std::string referee = registry_.refereeName();
    if (referee.empty())
        spdlog::info("Move {} was not played: no engine is set up to referee it", moveToString(move));
    else
        spdlog::info("Move {} was not played: {}, which referees, did not start", moveToString(move), referee);
    {
        auto lock = model.lock();
        model.stateForUpdate().msg = GameMessage::held_move_not_played;
        model.stateForUpdate().messageArg =
            move.type == MoveType::NORMAL ? vertexToGtp(move.vertex) : moveToString(move);
        model.stateForUpdate().messageName = referee;
        // Play never began: the game is back where it was before the click.
        model.enterReview();
    }
    // The stone put down for it goes back to the bowl: the board shows the
    // game's own position again.
    auto board = model.positionBoard();
    for (GameObserver* observer : observers_) observer->onBoardChange(*board);
}

void GameController::pauseGame() {
    {
        auto lock = model.lock();
        model.stateForUpdate().msg = GameMessage::paused;
    }
    model.setPhase(GamePhase::paused, "engineFailed");
    // The observers redraw (and the model publishes what the interface shows).
    auto board = model.positionBoard();
    for (GameObserver* observer : observers_) observer->onBoardChange(*board);
}

void GameController::restartDeadEngines() {
    bool restarted = false;
    for (const auto& engine : registry_.getEngines()) {
        auto* client = dynamic_cast<GtpClient*>(engine.get());
        if (!client || !client->dead.load()) continue;
        // Once a stop is asked the engines may be on their way out: starting
        // them again would race with whoever ends them.
        if (stopRequested()) return;
        if (client->restart()) restarted = true;
    }
    if (restarted) {
        spdlog::info("An engine was restarted; resynchronising every engine to the current position");
        syncState_ = SyncState::NotSynced;
        if (enginesChanged_) enginesChanged_();
    }
}

// ---------------------------------------------------------------------------
// Applying a move
// ---------------------------------------------------------------------------

void GameController::applyMove(const Move& move, Player* mover, Engine* coach, Engine* kibitz,
                               bool kibitzed) {
    // Taken before any engine hears of the move.
    const std::string comment = collectEngineMessages();
    const std::vector<Player*> refused = syncOtherEngines(move, mover, coach, kibitz, kibitzed);
    uint64_t number = 0;
    {
        auto lock = model.lock();
        number = model.gameRecord().getMoveCount() + 1;
    }
    // A bug report's replay checks that its engines answer as these did. The
    // move is noted before it is shown: a report the person asks for on
    // seeing it must hold it.
    SessionRecorder& recorder = SessionRecorder::instance();
    const Player* chooser = kibitzed ? kibitz : mover;
    const bool engineMove = chooser && chooser->isEngine();
    if (engineMove) recorder.recordEngineMovePlayed(number, colorToString(move.color), gtpMoveWord(move));
    notifyMove(move, kibitz, kibitzed, comment);
    if (engineMove && !playedInto(move, number)) recorder.withdrawEngineMove(number);
    // Now that the record holds the move, those that refused it can be given
    // the whole position again instead of drifting further.
    for (Player* engine : refused) syncEngineToPosition(engine);
}

std::vector<Player*> GameController::syncOtherEngines(const Move& move, Player* mover, Engine* coach,
                                                      Engine* kibitz, bool kibitzed) {
    std::vector<Player*> refused;
    for (const auto& player : registry_.getPlayers()) {
        Player* p = player.get();
        if (!p->isEngine() || p == coach || p == mover || (kibitzed && p == kibitz)) continue;
        // A dead engine is given the whole position when it is started again.
        if (isEngineDown(p)) continue;
        spdlog::debug("syncOtherEngines: syncing engine {}", p->name());
        EngineTalk talk(*this, p, false);
        if (!p->play(move)) {
            spdlog::error("syncOtherEngines: {} rejected move {} — engine out of sync!", p->name(),
                          moveToString(move));
            if (!isEngineDown(p)) refused.push_back(p);
        }
    }
    return refused;
}

bool GameController::playedInto(const Move& move, uint64_t number) {
    auto lock = model.lock();
    // A resignation the record turned down (the game goes on past it) is no move of the game.
    if (move.type == MoveType::RESIGN) return model.getPhase() == GamePhase::finished;
    return model.gameRecord().getMoveCount() == number;
}

void GameController::notifyMove(const Move& move, Engine* kibitz, bool kibitzed, const std::string& comment) {
    std::string text = comment;
    if (kibitzed && kibitz) text += std::string(MoveCommentTags::kibitzMove) + kibitz->name();
    for (GameObserver* observer : observers_) observer->onGameMove(move, text);
    auto board = model.positionBoard();
    for (GameObserver* observer : observers_) observer->onBoardChange(*board);
}

std::string GameController::collectEngineMessages() const {
    std::string text;
    for (const auto& player : registry_.getPlayers()) {
        const auto* engine = dynamic_cast<const GtpEngine*>(player.get());
        if (!engine) continue;
        std::string message = engine->statusMessage();
        if (message.empty()) continue;
        if (!text.empty()) text += '\n';
        text += message;
    }
    return text;
}

// ---------------------------------------------------------------------------
// Scoring
// ---------------------------------------------------------------------------

void GameController::scorePosition() {
    bool recorded = false;
    {
        auto lock = model.lock();
        const Board& shown = model.board();
        if (!shown.showTerritory || shown.territoryReady || shown.scoringFailed) return;
        recorded = model.gameRecord().hasKnownResult();
    }
    std::shared_ptr<Engine> coach = registry_.coach();
    if (!coach) return;
    if (!recorded) {
        // A record with its own result keeps it on the message line: the
        // count only marks the board.
        auto lock = model.lock();
        model.stateForUpdate().msg = GameMessage::calculating_score;
    }
    // Keeps the territory display as shown, also when nobody can score.
    std::unique_ptr<Board> board = model.positionBoard();
    bool scored = false;
    bool abandoned = false;
    {
        // A count may take minutes: a stop gives it up at once, as it gives
        // up a genmove, and so does a step away from the position
        // (abandonCount). The coach is then started again, free of charge.
        // The position counted follows from every request queued so far; one
        // still waiting is for the next turn, and one queued after this gives
        // the count up.
        uint64_t follows = 0;
        {
            std::lock_guard lock(queueMutex);
            if (!navigationQueue.empty()) return;
            follows = navigationQueued_.load();
        }
        EngineTalk talk(*this, coach.get(), true);
        bool leftAlready = false;
        {
            std::lock_guard lock(talkingMutex_);
            counting_ = coach.get();
            countFollows_ = follows;
            // A request queued in between found no count to give up.
            countAbandoned_ = leftAlready = navigationQueued_.load() != follows;
        }
        if (!leftAlready) scored = coach->applyTerritory(*board);
        std::lock_guard lock(talkingMutex_);
        counting_ = nullptr;
        abandoned = countAbandoned_;
    }
    // Its answer belongs to a position that is no longer shown.
    if (stopRequested() || abandoned) return;

    // Why the coach gave no count, for the person: never empty.
    std::string failure;
    if (!scored) {
        const auto* client = dynamic_cast<const GtpClient*>(coach.get());
        if (client && client->timedOut.load())
            failure = fmt::format("{} gave no count within {:g} s", coach->name(),
                                  client->scoringTimeoutMs.load() / 1000.0);
        else if (isEngineDown(coach.get()))
            failure = fmt::format("{} is not running", coach->name());
        else
            failure = fmt::format("{} could not count this position", coach->name());
    }

    if (!scored && syncState_.load() == SyncState::Synced) {
        for (const auto& player : registry_.getPlayers()) {
            if (stopRequested()) return;
            auto* engine = dynamic_cast<GtpEngine*>(player.get());
            if (!engine || player.get() == coach.get() || isEngineDown(engine)) continue;
            spdlog::info("Coach [{}] could not score; asking [{}] for final_score", coach->name(),
                         engine->name());
            FinalScore score;
            {
                EngineTalk talk(*this, engine, false);
                score = engine->finalScore();
            }
            if (!score.valid) continue;
            spdlog::info("Using [{}] score: {:.1f}", engine->name(), score.score);
            board->score = score.score;
            board->territoryReady = true;
            break;
        }
    }

    if (board->territoryReady) {
        // The model keeps a record's own result when it takes the board.
        if (!recorded) {
            auto lock = model.lock();
            model.stateForUpdate().score = board->score;
            // A score of exactly 0 is a draw (jigo), not a win for either side.
            model.stateForUpdate().msg = board->score > 0.0f   ? GameMessage::black_won
                                         : board->score < 0.0f ? GameMessage::white_won
                                                               : GameMessage::draw;
        }
    } else if (syncState_.load() != SyncState::Synced) {
        // The next idle turn tries again, once every engine is in step.
        spdlog::debug("Scoring deferred: engines not synced yet");
        return;
    } else {
        board->scoringFailed = true;
        if (!recorded) {
            auto lock = model.lock();
            model.stateForUpdate().msg = GameMessage::scoring_failed;
            model.stateForUpdate().messageArg = failure;
        }
        // Said once for this position: the flag ends the retries.
        spdlog::warn("Scoring failed with all engines synced; not retrying for this position: {}", failure);
    }
    // The model takes the territory, flags and score (a record's own result
    // stays); a scored board has territoryReady and a failed one
    // scoringFailed, which ends the retries.
    for (GameObserver* observer : observers_) observer->onBoardChange(*board);
}

void GameController::abandonCount(uint64_t request) {
    std::lock_guard lock(talkingMutex_);
    if (!counting_ || countAbandoned_ || countFollows_ >= request) return;
    countAbandoned_ = true;
    spdlog::info("The count of the position is given up: the position is being left");
    // Its answer could only be about the position being left; without this
    // the coach would hold every step until it has counted.
    if (auto* client = dynamic_cast<GtpClient*>(counting_)) client->cancel();
}

}  // namespace kivra
