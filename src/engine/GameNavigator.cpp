#include "engine/GameNavigator.h"

#include "engine/GameController.h"
#include "engine/GtpClient.h"
#include "game/Board.h"
#include "game/GameObserver.h"
#include "game/KivraModel.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <string>
#include <utility>

namespace kivra {

namespace {

bool isStep(const Move& move) {
    return move.type == MoveType::NORMAL || move.type == MoveType::PASS;
}

}  // namespace

bool isEngineDown(const Player* player) {
    const auto* client = dynamic_cast<const GtpClient*>(player);
    return client && client->dead.load();
}

// Sets isNavigating for the rest of an operation, on every way out.
class GameNavigator::Busy {
public:
    explicit Busy(GameNavigator& navigator) : navigator_(navigator) {
        navigator_.outOfStep_.clear();
        navigator_.isNavigating = true;
    }
    ~Busy() {
        navigator_.outOfStep_.clear();
        navigator_.isNavigating = false;
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    GameNavigator& navigator_;
};

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------

GameNavigator::GameNavigator(KivraModel& model, CoachGetter coach, PlayersGetter players,
                             GameController& controller, SyncEngine syncEngine)
    : GameNavigator(model, std::move(coach), std::move(players), Hooks{}, std::move(syncEngine)) {
    GameController* owner = &controller;
    hooks_.observers = [owner] { return owner->observers_; };
    hooks_.markOutOfStep = [owner] { owner->syncState_ = SyncState::NotSynced; };
    hooks_.stopRequested = [owner] { return owner->loopState_.load() == LoopState::StopRequested; };
    hooks_.inStep = [owner] { return owner->syncState_.load() == SyncState::Synced; };
    hooks_.talk = [owner](Player* engine, bool thinking) -> std::shared_ptr<void> {
        return std::make_shared<GameController::EngineTalk>(*owner, engine, thinking);
    };
}

GameNavigator::GameNavigator(KivraModel& model, CoachGetter coach, PlayersGetter players, Hooks hooks,
                             SyncEngine syncEngine)
    : model_(&model),
      coach_(std::move(coach)),
      players_(std::move(players)),
      syncEngine_(std::move(syncEngine)),
      hooks_(std::move(hooks)) {}

void GameNavigator::markOutOfStep() const {
    if (hooks_.markOutOfStep) hooks_.markOutOfStep();
}

bool GameNavigator::stopRequested() const {
    return hooks_.stopRequested && hooks_.stopRequested();
}

std::shared_ptr<Engine> GameNavigator::coachInStep() {
    std::shared_ptr<Engine> coach = coach_ ? coach_() : nullptr;
    const bool inStep = !hooks_.inStep || hooks_.inStep();
    if (coach && inStep && !isEngineDown(coach.get())) return coach;
    // The record moves on its own; the owner brings the engines to wherever
    // it stands once they can follow.
    markOutOfStep();
    return nullptr;
}

// ---------------------------------------------------------------------------
// The other engines
// ---------------------------------------------------------------------------

void GameNavigator::relayToOtherEngines(const Move& move, Engine* coach, bool undo) {
    if (!players_) return;
    for (const auto& player : players_()) {
        Player* p = player.get();
        if (!p->isEngine() || p == coach || isEngineDown(p)) continue;
        // Already behind in this operation: it gets the whole position at the end.
        if (std::any_of(outOfStep_.begin(), outOfStep_.end(), [&](const auto& q) { return q.get() == p; }))
            continue;
        if (step(p, move, undo)) continue;
        spdlog::warn(
            "navigation: [{}] refused {} — it is no longer at the same position as the coach, and what it "
            "says next will be about a different board",
            p->name(), undo ? std::string("undo") : moveToString(move));
        outOfStep_.push_back(player);
    }
}

void GameNavigator::bringBackOutOfStep() {
    // The record has moved by now, so the whole position is the right one.
    std::vector<std::shared_ptr<Player>> behind = std::move(outOfStep_);
    outOfStep_.clear();
    for (const auto& player : behind) {
        auto* engine = dynamic_cast<Engine*>(player.get());
        if (engine && !isEngineDown(engine)) {
            spdlog::info("navigation: bringing [{}] back to the current position", engine->name());
            if (sync(engine)) continue;
        }
        markOutOfStep();
    }
}

bool GameNavigator::step(Player* engine, const Move& move, bool undo) {
    const std::shared_ptr<void> talking = hooks_.talk ? hooks_.talk(engine, false) : nullptr;
    return undo ? engine->undo() : engine->play(move);
}

GameNavigator::CoachStep GameNavigator::stepWithCoach(Engine* coach, const Move& move, bool undo) {
    if (step(coach, move, undo)) {
        relayToOtherEngines(move, coach, undo);
        return CoachStep::taken;
    }
    if (!isEngineDown(coach)) return CoachStep::refused;
    markOutOfStep();
    return CoachStep::coachDown;
}

bool GameNavigator::sync(Engine* engine) {
    return syncEngine_ && syncEngine_(engine);
}

bool GameNavigator::syncOtherEngines(Engine* coach) {
    if (!players_) return true;
    bool all = true;
    for (const auto& player : players_()) {
        if (!player->isEngine() || player.get() == coach || isEngineDown(player.get())) continue;
        auto* engine = dynamic_cast<Engine*>(player.get());
        if (!engine || !sync(engine)) all = false;
    }
    return all;
}

void GameNavigator::syncEveryEngine(Engine* coach, const char* operation) {
    if (!sync(coach)) {
        // A stop cuts every synchronisation short; that is no failure of the coach.
        if (!stopRequested()) spdlog::warn("{}: coach sync failed", operation);
        markOutOfStep();
    }
    if (!syncOtherEngines(coach)) markOutOfStep();
}

// ---------------------------------------------------------------------------
// The model's state from the record
// ---------------------------------------------------------------------------

void GameNavigator::setMoveMessage(const Move& move) {
    if (move.type != MoveType::PASS) {
        clearMessage();
        return;
    }
    auto lock = model_->lock();
    model_->stateForUpdate().msg = move.color == Color::Black ? GameMessage::black_pass : GameMessage::white_pass;
    model_->stateForUpdate().messageArg = std::to_string(model_->gameRecord().getMoveCount());
}

void GameNavigator::clearMessage() {
    auto lock = model_->lock();
    model_->stateForUpdate().msg = GameMessage::none;
}

void GameNavigator::refreshNodeState() {
    auto lock = model_->lock();
    const GameRecord& record = model_->gameRecord();
    model_->setTurn(record.getColorToMove());
    model_->stateForUpdate().comment = record.getComment();
    model_->stateForUpdate().markup = record.getMarkup();
}

void GameNavigator::finishAtRecordedEnd() {
    auto lock = model_->lock();
    const GameRecord& record = model_->gameRecord();
    // "?" or a result we cannot read ends nothing.
    if (model_->getPhase() == GamePhase::playing || record.hasChildren() || !record.hasKnownResult()) return;
    model_->stateForUpdate().endReason = record.isResignation() ? EndReason::resignation : EndReason::scored;
    // setPhase logs the change.
    model_->setPhase(GamePhase::finished, "endGame");
}

void GameNavigator::refreshEndState() {
    bool changed = false;
    {
        auto lock = model_->lock();
        const GameRecord& record = model_->gameRecord();
        if (record.shouldShowTerritory()) {
            changed = !model_->board().showTerritory;
            model_->boardForUpdate().setShowTerritory(true);
        }
        // The record's own result is shown at once; a count, where the
        // territory is shown, comes later and only marks the board.
        if (model_->getPhase() == GamePhase::finished && !record.hasChildren()) {
            const GameState& state = model_->state();
            const GameMessage message = state.msg;
            const float score = state.score;
            const Color winner = state.winner;
            if (model_->showRecordedResult())
                changed = changed || message != state.msg || score != state.score || winner != state.winner;
        }
    }
    // The observers have had the position already: what is shown must not lag.
    if (changed) model_->publishSnapshot();
}

void GameNavigator::hideTerritory() {
    auto lock = model_->lock();
    Board& board = model_->boardForUpdate();
    board.showTerritory = false;
    board.autoTerritory = false;
    // A copy drawn from this board (the view's) keeps its territory until it
    // sees a new generation.
    board.raiseGeneration();
}

bool GameNavigator::stepBackPossible() const {
    const GameRecord& record = model_->gameRecord();
    const auto node = record.currentNode();
    return node && node->parent() && !record.isAtStart();
}

// ---------------------------------------------------------------------------
// Telling the observers
// ---------------------------------------------------------------------------

void GameNavigator::buildBoardFromSGF(Board& board) const {
    Vertex ko;
    model_->gameRecord().buildBoardFromMoves(board, ko);
    spdlog::debug("buildBoardFromSGF: built board from SGF, koPosition=({},{})", ko.x, ko.y);
}

void GameNavigator::sendPosition(const Move* placed) {
    auto board = std::make_unique<Board>(model_->gameRecord().boardSize().columns);
    buildBoardFromSGF(*board);
    if (!hooks_.observers) return;
    for (GameObserver* observer : hooks_.observers()) {
        observer->onBoardChange(*board);
        if (!placed) continue;
        if (observer == static_cast<GameObserver*>(model_)) {
            // The model's slot changes its state like every other writer: under its mutex.
            auto lock = model_->lock();
            observer->onStonePlaced(*placed);
        } else {
            observer->onStonePlaced(*placed);
        }
    }
}

// ---------------------------------------------------------------------------
// Back
// ---------------------------------------------------------------------------

bool GameNavigator::navigateBack() {
    GameRecord& record = model_->recordForUpdate();
    const bool hasGame = record.game() != nullptr;
    const bool hasPrev = hasGame && stepBackPossible();
    spdlog::debug("navigateBack: isNavigating={}, hasPrev={}, phase={}, moveCount={}", hasGame, hasPrev,
                  phaseToString(model_->getPhase()), record.getMoveCount());
    if (!hasGame || !hasPrev) {
        spdlog::debug("navigateBack: cannot navigate (isNavigating={}, hasPrev={})", hasGame, hasPrev);
        return false;
    }

    Busy busy(*this);
    const Move undone = record.getCurrentMove();
    // Engines that cannot follow (none, down, out of step) leave the step to
    // the record; a coach that follows and refuses it stops it.
    if (std::shared_ptr<Engine> coach = coachInStep()) {
        if (stepWithCoach(coach.get(), undone, true) == CoachStep::refused) {
            spdlog::warn("navigateBack: coach->undo() failed");
            return false;
        }
    }
    {
        auto lock = model_->lock();
        record.undo();
    }
    hideTerritory();
    {
        auto lock = model_->lock();
        model_->enterReview();
    }
    setMoveMessage(record.getCurrentMove());
    refreshNodeState();
    sendPosition();
    bringBackOutOfStep();
    spdlog::debug("navigateBack: success, undid {}, now at move {}/{}, colorToMove={}", moveToString(undone),
                  record.getMoveCount(), record.getMainLineMoveCount(),
                  colorToString(record.getColorToMove()));
    return true;
}

// ---------------------------------------------------------------------------
// Forward
// ---------------------------------------------------------------------------

bool GameNavigator::navigateForward() {
    GameRecord& record = model_->recordForUpdate();
    if (!record.game()) {
        spdlog::debug("navigateForward: not in navigation mode");
        return false;
    }
    const std::vector<Move> variations = record.getVariations();
    spdlog::debug("navigateForward: found {} variations", variations.size());
    Busy busy(*this);
    if (variations.empty()) return false;

    const Move move = variations.front();
    spdlog::info("navigateForward: playing move {} (color={})", moveToString(move),
                 colorToString(move.color));
    // Engines that cannot follow (none, down, out of step) leave the step to
    // the record and are brought to the position when they can; a coach that
    // follows and refuses the move stops it.
    bool engineTookIt = false;
    if (std::shared_ptr<Engine> coach = coachInStep()) {
        const CoachStep outcome = stepWithCoach(coach.get(), move, false);
        if (outcome == CoachStep::refused) {
            spdlog::warn("navigateForward: coach->play() failed for move {} - engine out of sync?",
                         moveToString(move));
            return false;
        }
        engineTookIt = outcome == CoachStep::taken;
    }
    bool moved = false;
    {
        auto lock = model_->lock();
        moved = record.navigateToChild(move, false) || record.move(move, true);
    }
    if (!moved) {
        spdlog::warn("navigateForward: the record could not follow {}", moveToString(move));
        // The engines took a move the record did not: they are ahead of it.
        if (engineTookIt) markOutOfStep();
        return false;
    }
    setMoveMessage(move);
    refreshNodeState();
    finishAtRecordedEnd();
    sendPosition(&move);
    refreshEndState();
    bringBackOutOfStep();
    return true;
}

// ---------------------------------------------------------------------------
// To the start
// ---------------------------------------------------------------------------

bool GameNavigator::navigateToStart() {
    GameRecord& record = model_->recordForUpdate();
    const bool hasGame = record.game() != nullptr;
    const bool hasPrev = hasGame && stepBackPossible();
    spdlog::debug("navigateToStart: isNavigating={}, hasPrev={}, phase={}, moveCount={}", hasGame, hasPrev,
                  phaseToString(model_->getPhase()), record.getMoveCount());
    if (!hasGame) {
        spdlog::debug("navigateToStart: not in navigation mode");
        return false;
    }
    if (!hasPrev) {
        spdlog::debug("navigateToStart: already at start");
        return false;
    }

    Busy busy(*this);
    {
        auto lock = model_->lock();
        while (stepBackPossible()) record.undo();
    }
    // The position is shown first, whatever the engines make of it: the
    // record, the model and the display always show the same node.
    hideTerritory();
    {
        auto lock = model_->lock();
        model_->enterReview();
        model_->stateForUpdate().msg = GameMessage::none;
    }
    refreshNodeState();
    sendPosition();

    if (std::shared_ptr<Engine> coach = coachInStep()) syncEveryEngine(coach.get(), "navigateToStart");
    spdlog::debug("navigateToStart: success, now at move 0");
    return true;
}

// ---------------------------------------------------------------------------
// To the end
// ---------------------------------------------------------------------------

bool GameNavigator::navigateToEnd() {
    GameRecord& record = model_->recordForUpdate();
    if (!record.game()) {
        spdlog::debug("navigateToEnd: not in navigation mode");
        return false;
    }
    Busy busy(*this);
    // Engines that cannot follow (none, down, out of step) leave the walk to
    // the record; a coach that follows ends it at the first move it refuses.
    std::shared_ptr<Engine> coach = coachInStep();
    for (std::vector<Move> variations = record.getVariations(); !variations.empty();
         variations = record.getVariations()) {
        if (stopRequested()) break;
        const Move move = variations.front();
        spdlog::info("navigateToEnd: playing {} (color={})", moveToString(move), colorToString(move.color));
        if (coach) {
            const CoachStep outcome = stepWithCoach(coach.get(), move, false);
            if (outcome == CoachStep::refused) {
                spdlog::warn("navigateToEnd: coach->play failed for {} - engine out of sync?",
                             moveToString(move));
                break;
            }
            // Dead over the step: the record goes on alone.
            if (outcome == CoachStep::coachDown) coach = nullptr;
        }
        bool followed = false;
        {
            auto lock = model_->lock();
            followed = record.navigateToChild(move, false);
        }
        if (!followed) {
            spdlog::warn("navigateToEnd: navigateToChild failed, this shouldn't happen");
            // The engines have the move, the record does not.
            if (coach) markOutOfStep();
            break;
        }
    }
    clearMessage();
    refreshNodeState();
    finishAtRecordedEnd();
    sendPosition();
    refreshEndState();
    bringBackOutOfStep();
    return true;
}

// ---------------------------------------------------------------------------
// To a saved tree path
// ---------------------------------------------------------------------------

bool GameNavigator::navigateToTreePath(int32_t pathLength, const std::vector<int32_t>& branchChoices) {
    GameRecord& record = model_->recordForUpdate();
    if (!record.game()) {
        spdlog::debug("navigateToTreePath: not in navigation mode");
        return false;
    }

    Busy busy(*this);
    bool followed = false;
    {
        auto lock = model_->lock();
        // A path that does not fit leaves the cursor elsewhere: it goes back
        // where it stood, so a failure changes nothing.
        const TreePath before = record.getTreePath();
        followed = record.navigateToTreePath(pathLength, branchChoices);
        if (!followed && !record.navigateToTreePath(before))
            spdlog::error("navigateToTreePath: could not return to the previous position");
    }
    if (!followed) {
        spdlog::warn("navigateToTreePath: failed to navigate (path invalid or SGF changed)");
        return false;
    }
    clearMessage();
    refreshNodeState();
    finishAtRecordedEnd();
    sendPosition();
    refreshEndState();
    spdlog::info("navigateToTreePath: navigated {} steps ({} branch choices), now at move {}", pathLength,
                 branchChoices.size(), record.getMoveCount());

    // The position is shown and stays: an engine that cannot follow it is
    // brought there again by the loop.
    if (std::shared_ptr<Engine> coach = coachInStep()) syncEveryEngine(coach.get(), "navigateToTreePath");
    return true;
}

// ---------------------------------------------------------------------------
// To a variation
// ---------------------------------------------------------------------------

GameNavigator::VariationOutcome GameNavigator::navigateToVariation(const Move& move, bool asMainLine) {
    GameRecord& record = model_->recordForUpdate();
    spdlog::debug("navigateToVariation: entry, move={}", moveToString(move));
    if (!record.game()) {
        spdlog::debug("navigateToVariation: not in navigation mode");
        return {};
    }
    if (!isStep(move)) {
        // Only a stone or a pass makes a node of the tree.
        spdlog::warn("navigateToVariation: {} is not a move of the game tree", moveToString(move));
        return {};
    }
    std::shared_ptr<Engine> coach = coach_ ? coach_() : nullptr;
    if (!coach) {
        spdlog::error("navigateToVariation: no coach engine!");
        return {};
    }

    Busy busy(*this);
    if (!step(coach.get(), move, false)) {
        spdlog::warn("navigateToVariation: coach->play() failed for move {}", moveToString(move));
        return {};
    }
    relayToOtherEngines(move, coach.get(), false);

    // A new node may add the game to the day's session file, which is read
    // here rather than under the model's lock.
    const std::vector<Move> children = record.getVariations();
    const bool known = std::any_of(children.begin(), children.end(), [&](const Move& child) {
        return child.color == move.color && child.type == move.type &&
               (move.type == MoveType::PASS || child.vertex == move.vertex);
    });
    if (!known) record.readSessionAhead();

    bool followed = false;
    bool recorded = true;
    {
        auto lock = model_->lock();
        followed = record.navigateToChild(move, asMainLine);
        if (followed) {
            spdlog::debug("navigateToVariation: following existing branch");
        } else {
            spdlog::debug("navigateToVariation: creating new branch");
            if (asMainLine && record.hasResult()) {
                recorded = record.branchFromFinishedGame(move);
            } else {
                recorded = record.move(move, asMainLine);
                if (recorded && asMainLine) record.promoteCurrentPathToMainLine();
            }
            if (recorded && asMainLine) {
                model_->stateForUpdate().endReason = EndReason::none;
                model_->setPhase(GamePhase::playing, "start");
            }
        }
    }
    if (!recorded) {
        spdlog::warn("navigateToVariation: the record could not take {}; the engines will be brought back",
                     moveToString(move));
        markOutOfStep();
        return {};
    }
    const bool newBranch = !followed;

    setMoveMessage(move);
    refreshNodeState();
    sendPosition(&move);
    bringBackOutOfStep();
    spdlog::debug("navigateToVariation: done, now at move {}/{}, colorToMove={}, newBranch={}",
                  record.getMoveCount(), record.getMainLineMoveCount(),
                  colorToString(record.getColorToMove()), newBranch);
    return {true, newBranch};
}

}  // namespace kivra
