// Navigation requests: the interface queues them (main thread), the game
// thread carries them out one after another while the engines are in step
// with the record, through the navigator. Also here: the problem-mode
// verdicts after a step, the kibitz engine's answer to the user's move in
// Analysis mode (after a variation move and in the loop's turn alike), and
// asking the kibitz engine for a move at the cursor.
#include "engine/GameController.h"

#include "config/UserSettings.h"
#include "game/Board.h"
#include "game/KivraModel.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <utility>

namespace kivra {

namespace {

// A suggestion that can go into the game: a play or a pass of the side to move.
bool isUsable(const Move& move, Color turn) {
    return (move.type == MoveType::NORMAL || move.type == MoveType::PASS) && move.color == turn;
}

// An engine that answered genmove with a play or a pass has played it on
// its own board.
bool enginePlayedIt(const Move& move) {
    return move.type == MoveType::NORMAL || move.type == MoveType::PASS;
}

NavigationCommand commandOf(NavigationKind kind) {
    NavigationCommand command;
    command.kind = kind;
    return command;
}

}  // namespace

// One navigation step's work on the game thread, with the controller's
// private steps (a friend of it).
class Navigation {
public:
    explicit Navigation(GameController& controller) : c_(controller), model_(controller.model) {}

    bool back() {
        if (!c_.navigator->navigateBack()) return false;
        tsumegoCheck(false);
        return true;
    }

    bool forward() {
        if (!c_.navigator->navigateForward()) return false;
        bool changed = false;
        {
            auto lock = model_.lock();
            if (!model_.gameRecord().hasChildren() && model_.gameRecord().shouldShowTerritory()) {
                changed = !model_.board().showTerritory;
                model_.boardForUpdate().setShowTerritory(true);
            }
        }
        tsumegoCheck(changed);
        return true;
    }

    void toTreePath(const NavigationCommand& command) {
        // A saved place can lie deeper than its file holds (the last moves
        // were never written): the deepest position on the way is the
        // nearest the file has to it.
        const TreePath wanted{command.pathLength, command.branchChoices};
        TreePath held;
        {
            auto lock = model_.lock();
            held = model_.gameRecord().heldPartOfTreePath(wanted);
        }
        const bool whole = held == wanted;
        const bool followed = c_.navigator->navigateToTreePath(held.pathLength, held.branchChoices);
        if (followed && whole) return;
        if (followed)
            spdlog::info(
                "navigateToTreePath: the file holds only part of the saved path; showing the deepest "
                "position on it - clearing session state");
        else
            spdlog::warn("navigateToTreePath failed on game thread - clearing session state");
        // The next start must not try the same path again.
        UserSettings::instance().clearSession();
    }

    void toVariation(const NavigationCommand& command) {
        if (!c_.refereeJoinedOrComing()) {
            // Nobody can referee a move put down inside the record.
            c_.showMoveNotPlayed(command.move);
            return;
        }
        const GameNavigator::VariationOutcome outcome =
            c_.navigator->navigateToVariation(command.move, command.asMainLine);
        if (!outcome.succeeded) return;
        if (model_.isProblem()) tsumegoVerdict(outcome.newBranch);
        if (c_.gameMode_.load() == GameMode::Analysis) analysisReply();
    }

    // Asks the kibitz engine for a move at the cursor and plays it when the
    // coach accepts it; one retry after bringing both to the position.
    void kibitz() {
        std::shared_ptr<Engine> kibitz = c_.registry_.kibitz();
        std::shared_ptr<Engine> coach = c_.registry_.coach();
        if (!kibitz || !coach) {
            spdlog::warn("kibitz: no {} engine is loaded, so there is nothing to ask",
                         !kibitz ? "kibitz" : "coach");
            return;
        }
        const Color turn = colorToMove();
        spdlog::info("kibitz: asking [{}] for a {} move at the cursor", kibitz->name(), colorToString(turn));
        {
            // As the loop does when it asks a player: no engine is asked while
            // an action that replaces the game waits or runs.
            std::lock_guard lock(c_.stateMutex);
            if (c_.actionPending_.load()) return;
            // While it thinks, the controller counts an engine as thinking.
            c_.setWaitingPlayer(kibitz);
        }
        struct NobodyWaits {
            GameController& c;
            ~NobodyWaits() {
                std::lock_guard lock(c.stateMutex);
                c.setWaitingPlayer(nullptr);
            }
        } nobodyWaits{c_};

        Move move;
        switch (askAndPlay(kibitz, coach, turn, move)) {
            case Answer::Played:
            case Answer::Abandoned:
                return;
            case Answer::Unusable:
                spdlog::warn("kibitz: [{}] offered no move for {} — it answered {}", kibitz->name(),
                             colorToString(turn), moveToString(move));
                if (enginePlayedIt(move)) bringBack(kibitz);
                return;
            case Answer::Refused:
                break;
        }
        spdlog::warn(
            "kibitz: [{}] suggested {} but the coach [{}] refused it — resyncing both to the current "
            "position and retrying",
            kibitz->name(), moveToString(move), coach->name());
        const bool coachSynced = c_.syncEngineToPosition(coach.get());
        const bool kibitzSynced = kibitz == coach || c_.syncEngineToPosition(kibitz.get());
        if (!coachSynced || !kibitzSynced) {
            spdlog::error("kibitz: could not resync the engines; the suggestion is lost");
            // Left where they are, they would disagree with the record.
            c_.syncState_ = SyncState::NotSynced;
            return;
        }

        const Answer retry = askAndPlay(kibitz, coach, turn, move);
        if (retry == Answer::Played || retry == Answer::Abandoned || leftBehind(move)) return;
        spdlog::error("kibitz: [{}] still cannot place a {} move the coach accepts", kibitz->name(),
                      colorToString(turn));
        if (enginePlayedIt(move)) bringBack(kibitz);
    }

    // Analysis mode, in the game loop: the kibitz engine answers the user's
    // move. An answer the coach refuses is dropped, and the kibitz engine is
    // brought back to the position so that its next answer is about this board.
    void loopReply(const std::shared_ptr<Engine>& coach, const std::shared_ptr<Engine>& kibitz) {
        const Color turn = colorToMove();
        spdlog::debug("Analysis: triggering kibitz response for {}", colorToString(turn));
        Move answer;
        if (askAndPlay(kibitz, coach, turn, answer) != Answer::Refused || isEngineDown(kibitz.get())) return;
        spdlog::warn("Analysis: [{}] answered {}, which is not legal here; bringing it back to the position",
                     kibitz->name(), moveToString(answer));
        bringBack(kibitz);
    }

private:
    Color colorToMove() {
        auto lock = model_.lock();
        return model_.state().turn;
    }

    // Problem mode after a step back or forward: a marked wrong move on the
    // way here keeps the verdict, anything else clears it.
    void tsumegoCheck(bool changed) {
        if (model_.isProblem()) {
            auto lock = model_.lock();
            const GameMessage verdict =
                model_.gameRecord().hasBadMoveOnPath() ? GameMessage::tsumego_wrong : GameMessage::none;
            changed = changed || model_.state().msg != verdict;
            model_.stateForUpdate().msg = verdict;
        }
        // The observers have had the position already: what is shown must not lag.
        if (changed) model_.publishSnapshot();
    }

    // Problem mode after the user's move. A move the problem does not hold is
    // wrong. Any other is answered by the problem's next move, also one the
    // file marks wrong (BM): its refutation is shown before the verdict. A
    // line is solved when it ends with the solver's own move, or when a move
    // on it is marked good (TE); one that runs out after the opponent's
    // answer is a refutation, whatever its comment says.
    void tsumegoVerdict(bool newBranch) {
        bool answer = false;
        {
            auto lock = model_.lock();
            GameRecord& record = model_.recordForUpdate();
            if (newBranch && !record.hasBadMoveOnPath()) record.markBadMove();
            answer = record.hasChildren();
            if (!answer)
                model_.stateForUpdate().msg =
                    record.hasBadMoveOnPath() ? GameMessage::tsumego_wrong : GameMessage::tsumego_solved;
        }
        if (answer) {
            const bool answered = c_.navigator->navigateForward();
            auto lock = model_.lock();
            const GameRecord& record = model_.gameRecord();
            if (record.hasBadMoveOnPath())
                model_.stateForUpdate().msg = GameMessage::tsumego_wrong;
            else if (answered && !record.hasChildren())
                model_.stateForUpdate().msg =
                    record.hasGoodMoveOnPath() ? GameMessage::tsumego_solved : GameMessage::tsumego_wrong;
        }
        model_.publishSnapshot();
    }

    // Analysis mode, after a variation move: the kibitz engine answers the user's move.
    void analysisReply() {
        std::shared_ptr<Engine> kibitz = c_.registry_.kibitz();
        std::shared_ptr<Engine> coach = c_.registry_.coach();
        if (!kibitz || !coach || isEngineDown(kibitz.get()) || model_.getPhase() == GamePhase::finished)
            return;
        const Color turn = colorToMove();
        spdlog::debug("Analysis nav: triggering kibitz response for {}", colorToString(turn));
        Move answer;
        switch (askAndPlay(kibitz, coach, turn, answer)) {
            case Answer::Played:
            case Answer::Abandoned:
                return;
            case Answer::Unusable:
                if (enginePlayedIt(answer)) bringBack(kibitz);
                return;
            case Answer::Refused:
                spdlog::debug(
                    "Analysis nav: [{}] answered {}, which the coach refused; the answer is dropped",
                    kibitz->name(), moveToString(answer));
                bringBack(kibitz);
                return;
        }
    }

    // What became of one question to the kibitz engine.
    enum class Answer {
        Played,     // the coach took it and it went into the game
        Refused,    // the coach refused it (the kibitz engine has played it)
        Unusable,   // no play or pass of the side to move
        Abandoned,  // the loop stops or the game is being replaced
    };

    // Asks the kibitz engine for a move of `turn` (left in `move`) and plays
    // it when the coach takes it.
    Answer askAndPlay(const std::shared_ptr<Engine>& kibitz, const std::shared_ptr<Engine>& coach, Color turn,
                      Move& move) {
        move = c_.askForMove(kibitz, turn);
        // A stop abandons the question: no answer is no fault of the engine.
        if (!isUsable(move, turn)) return leftBehind(move) ? Answer::Abandoned : Answer::Unusable;
        if (discardIfLeaving(move, *kibitz)) return Answer::Abandoned;
        if (!place(move, coach, kibitz)) return Answer::Refused;
        c_.applyMove(move, kibitz.get(), coach.get(), kibitz.get(), false);
        return Answer::Played;
    }

    // Whether the coach takes the suggestion. A kibitz engine that is the
    // coach has it on its board already; it is checked against ours.
    bool place(const Move& move, const std::shared_ptr<Engine>& coach,
               const std::shared_ptr<Engine>& kibitz) {
        if (kibitz == coach) {
            if (move.type == MoveType::PASS) return true;
            auto lock = model_.lock();
            return model_.board().isLegal(move.vertex, move.color);
        }
        GameController::EngineTalk talk(c_, coach.get(), false);
        return coach->play(move);
    }

    bool leaving() const {
        return c_.loopState_.load() == LoopState::StopRequested || c_.actionPending_.load();
    }

    // Leaving, an answer that did not go into the game is only noted: the
    // engine that played it is out of step until the loop brings it back.
    bool leftBehind(const Move& move) {
        if (!leaving()) return false;
        if (enginePlayedIt(move)) c_.syncState_ = SyncState::NotSynced;
        return true;
    }

    // A suggestion that arrives while the game is being replaced or the loop
    // stops is not played; the engine that made it has, so it is out of step.
    bool discardIfLeaving(const Move& move, const Engine& kibitz) {
        if (!leaving()) return false;
        spdlog::info("Discarding {} from {}: the current game is being replaced or the loop is stopping",
                     moveToString(move), kibitz.name());
        c_.syncState_ = SyncState::NotSynced;
        return true;
    }

    // The engine played an answer that did not go into the game.
    void bringBack(const std::shared_ptr<Engine>& engine) {
        if (isEngineDown(engine.get())) return;  // started again, and synchronised, by the loop
        if (!c_.syncEngineToPosition(engine.get())) c_.syncState_ = SyncState::NotSynced;
    }

    GameController& c_;
    KivraModel& model_;
};

// ---------------------------------------------------------------------------
// Requests (main thread)
// ---------------------------------------------------------------------------

void GameController::queueNavigation(NavigationCommand command) {
    const NavigationKind kind = command.kind;
    QueueOutcome outcome = QueueOutcome::Queued;
    uint64_t serial = 0;
    {
        std::lock_guard lock(queueMutex);
        outcome = appendNavigationCommand(navigationQueue, std::move(command));
        if (outcome != QueueOutcome::Dropped) serial = ++navigationQueued_;
    }
    if (outcome == QueueOutcome::Dropped) {
        spdlog::warn("navigation: {} requests are waiting already; {} is dropped", kMaxQueuedNavigation,
                     navigationKindName(kind));
        return;
    }
    // The loop's short waits end, a count of the position being left is
    // given up, and a human asked for a move stops waiting, so that the loop
    // reaches the queue.
    queueCondition.notify_all();
    abandonCount(serial);
    interruptWaitingPlayer();
}

void GameController::requestNavigateBack() {
    queueNavigation(commandOf(NavigationKind::Back));
}

void GameController::requestNavigateForward() {
    queueNavigation(commandOf(NavigationKind::Forward));
}

void GameController::requestNavigateToStart() {
    queueNavigation(commandOf(NavigationKind::ToStart));
}

void GameController::requestNavigateToEnd() {
    queueNavigation(commandOf(NavigationKind::ToEnd));
}

void GameController::requestNavigateToVariation(const Move& move, bool asMainLine) {
    NavigationCommand command = commandOf(NavigationKind::ToVariation);
    command.move = move;
    command.asMainLine = asMainLine;
    queueNavigation(std::move(command));
}

void GameController::requestNavigateToTreePath(int32_t pathLength, std::vector<int32_t> branchChoices) {
    NavigationCommand command = commandOf(NavigationKind::ToTreePath);
    command.pathLength = pathLength;
    command.branchChoices = std::move(branchChoices);
    queueNavigation(std::move(command));
}

void GameController::requestKibitzAtCursor() {
    queueNavigation(commandOf(NavigationKind::Kibitz));
}

// ---------------------------------------------------------------------------
// The game thread's side
// ---------------------------------------------------------------------------

void GameController::kibitzAnswer(const std::shared_ptr<Engine>& coach,
                                  const std::shared_ptr<Engine>& kibitz) {
    Navigation(*this).loopReply(coach, kibitz);
}

void GameController::processNavigationQueue() {
    while (true) {
        NavigationCommand command;
        {
            std::lock_guard lock(queueMutex);
            if (navigationQueue.empty()) return;
            // A stop, or an action that replaces the game, makes the rest moot
            // (the queue is emptied before either goes ahead).
            if (loopState_.load() == LoopState::StopRequested || actionPending_.load()) return;
            // Out of step, the steps through the record run (the engines are
            // brought to wherever it ends up); a new variation and the kibitz
            // wait for the coach, and everything behind them with them.
            const NavigationKind front = navigationQueue.front().kind;
            if (syncState_.load() != SyncState::Synced && front != NavigationKind::ToTreePath &&
                front != NavigationKind::Back && front != NavigationKind::Forward &&
                front != NavigationKind::ToStart && front != NavigationKind::ToEnd)
                return;
            command = takeNavigationCommand(navigationQueue);
            ++navigationInFlight;
        }
        struct InFlight {
            std::atomic<int32_t>& count;
            ~InFlight() { --count; }
        } inFlight{navigationInFlight};
        executeNavigation(command);
    }
}

void GameController::executeNavigation(const NavigationCommand& command) {
    if (!navigator) return;
    Navigation navigation(*this);
    // The queue hands out single steps; a command made elsewhere may still
    // stand for several.
    const int32_t steps = std::max<int32_t>(1, command.repeat);
    switch (command.kind) {
        case NavigationKind::Back:
            for (int32_t i = 0; i < steps && navigation.back(); ++i) {
            }
            return;
        case NavigationKind::Forward:
            for (int32_t i = 0; i < steps && navigation.forward(); ++i) {
            }
            return;
        case NavigationKind::ToStart:
            navigator->navigateToStart();
            return;
        case NavigationKind::ToEnd:
            navigator->navigateToEnd();
            return;
        case NavigationKind::ToVariation:
            navigation.toVariation(command);
            return;
        case NavigationKind::Kibitz:
            navigation.kibitz();
            return;
        case NavigationKind::ToTreePath:
            navigation.toTreePath(command);
            return;
    }
    spdlog::warn("navigation: unknown request {}", static_cast<int>(command.kind));
}

}  // namespace kivra
