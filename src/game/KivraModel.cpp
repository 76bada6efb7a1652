#include "game/KivraModel.h"

#include <spdlog/spdlog.h>

#include <utility>

#include "game/Bowls.h"

namespace kivra {

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------

KivraModel::KivraModel(int boardSize, int handicap, float komi, LocalClock clock)
    : board(boardSize),
      record(std::move(clock)),
      metrics(board.size()),
      current_(std::make_shared<const GameSnapshot>()) {
    state.komi = komi;
    state.handicap = handicap;
}

KivraModel::~KivraModel() = default;

int KivraModel::copyBoardInto(Board& target) {
    std::lock_guard guard(modelMutex);
    return target.updateStones(board);
}

// ---------------------------------------------------------------------------
// Phase
// ---------------------------------------------------------------------------

GamePhase KivraModel::setPhase(GamePhase next, std::string_view reason) {
    const GamePhase old = phase.exchange(next);
    if (old != next) spdlog::debug("phase: {} -> {} ({})", phaseToString(old), phaseToString(next), reason);
    return old;
}

std::unique_ptr<Board> KivraModel::positionBoard() {
    auto position = std::make_unique<Board>(record.boardSize().columns);
    Vertex ko;
    record.buildBoardFromMoves(*position, ko);
    std::lock_guard guard(modelMutex);
    position->showTerritory = board.showTerritory;
    position->autoTerritory = board.autoTerritory;
    return position;
}

void KivraModel::enterReview() {
    const bool reviewing = record.getMoveCount() > 0 || record.hasChildren();
    setPhase(reviewing ? GamePhase::paused : GamePhase::setup, "enterReview");
}

// ---------------------------------------------------------------------------
// Bowls, piles and results
// ---------------------------------------------------------------------------

void KivraModel::recountBowls() {
    const int32_t full = fullBowl(board.size());
    auto left = [&](Color c) {
        const int32_t inHand = state.holdsStone && state.turn == c ? 1 : 0;
        return full - inHand - board.countStones(c) - board.capturedCount(c);
    };
    state.blackBowl = left(Color::Black);
    state.whiteBowl = left(Color::White);
}

void KivraModel::placeCapturedStones() {
    pileCounts = layStonePiles(metrics, board.rng, board.angleDistribution);
    for (int pile = 0; pile < 2; ++pile) {
        for (int i = 0; i < kPileStones; ++i) pileStones[pile][i] = metrics.bowlTable[pile * kPileStones + i];
    }
}

float KivraModel::applyResult(const Move& lastMove) {
    state.score = board.score;
    if (state.endReason == EndReason::scored) {
        if (state.score < 0.0f) {
            state.winner = Color::White;
            state.msg = GameMessage::white_won;
        } else if (state.score > 0.0f) {
            state.winner = Color::Black;
            state.msg = GameMessage::black_won;
        } else {
            // A jigo: nobody won, and the record writes RE[0] for it.
            state.winner = Color::Empty;
            state.msg = GameMessage::draw;
        }
    } else if (state.endReason == EndReason::resignation) {
        if (state.winner == Color::Empty) state.winner = opponent(lastMove.color);
        const bool whiteWon = state.winner == Color::White;
        state.msg = whiteWon ? GameMessage::black_resigned : GameMessage::white_resigned;
        state.score = whiteWon ? -1.0f : 1.0f;
    }
    return state.score;
}

void KivraModel::inspect(
    const std::function<void(const Board&, const GameState&, const BoardMetrics&)>& look) {
    std::lock_guard guard(modelMutex);
    look(board, state, metrics);
}

// ---------------------------------------------------------------------------
// The problem flag
// ---------------------------------------------------------------------------

void KivraModel::setProblem(bool on) {
    problem_ = on;
    // The record keeps a problem out of the day's session file.
    record.setTsumegoMode(on);
}

// ---------------------------------------------------------------------------
// Snapshots
// ---------------------------------------------------------------------------

void KivraModel::publishSnapshot() {
    // Building and swapping in happen under one lock: with two publishers the
    // one that built last is the one left current, and the ids rise in the
    // order the snapshots become current.
    std::lock_guard publishing(publishMutex_);
    std::shared_ptr<GameSnapshot> next = buildSnapshot(record, board, state, blackSetup, whiteSetup);
    next->tsumego = problem_.load();
    SnapshotPtr previous;
    {
        std::lock_guard guard(snapshotMutex_);
        next->id = ++snapshotCounter_;
        previous = std::exchange(current_, std::move(next));
    }
    // `previous` is released here, outside the lock, when this was its last holder.
}

SnapshotPtr KivraModel::snapshot() const {
    std::lock_guard guard(snapshotMutex_);
    return current_;
}

// ---------------------------------------------------------------------------
// Slots
// ---------------------------------------------------------------------------

void KivraModel::onStonePlaced(const Move&) {
    state.holdsStone = false;
}

void KivraModel::onGameMove(const Move& move, const std::string& comment) {
    // The first move of a game adds it to the day's session file, which may
    // have to be read first: that happens here, before the lock the view
    // takes every frame.
    record.readSessionAhead();
    spdlog::debug("LOCK model");
    std::lock_guard guard(modelMutex);

    const bool pass = move.type == MoveType::PASS;
    const bool secondPass =
        pass && record.getMoveCount() > 0 && record.getCurrentMove().type == MoveType::PASS;

    if (record.getMoveCount() == 0) {
        if (!state.black.empty() && !state.white.empty())
            record.updatePlayers(state.black, state.white);
        else
            spdlog::warn(
                "onGameMove: state.black or state.white empty at first move — skipping updatePlayers");
    }

    const bool recorded = record.move(move, true);
    if (move.type == MoveType::RESIGN && !recorded) {
        // The record keeps the game going (it continues past this node), so
        // the model must too: no winner, no end, and the same side to move.
        spdlog::warn("onGameMove: the record did not take {}; the game goes on", moveToString(move));
        return;
    }

    if (move.type == MoveType::RESIGN || (secondPass && recorded)) {
        if (move.type == MoveType::RESIGN) {
            state.winner = opponent(move.color);
            state.endReason = EndReason::resignation;
        } else {
            board.setShowTerritory(true);
            state.endReason = EndReason::scored;
        }
        setPhase(GamePhase::finished, "endGame");
        spdlog::debug("Main Over! Reason {}", static_cast<int>(state.endReason));
    } else if (pass) {
        state.msg = state.turn == Color::Black ? GameMessage::black_pass : GameMessage::white_pass;
        state.messageArg = std::to_string(record.getMoveCount());
    } else {
        state.msg = GameMessage::none;
    }

    if (!comment.empty()) record.appendComment(comment);
    state.comment = record.getComment();
    state.holdsStone = false;
    state.turn = opponent(state.turn);
    spdlog::debug("changeTurn = {}", colorToString(state.turn));
}

void KivraModel::onKomi(float komi) {
    const GamePhase now = phase.load();
    if (now != GamePhase::setup && now != GamePhase::paused) return;
    spdlog::debug("setting komi {}", komi);
    state.komi = komi;
    publishSnapshot();
}

void KivraModel::onHandicap(const std::vector<Vertex>& stones) {
    blackSetup = stones;
}

void KivraModel::onNewGame(int size) {
    spdlog::info("{} {} {} {}", size, state.komi, state.black, state.white);
    // The view copies this board on the main thread: the reset happens under
    // the same mutex as every other change of it.
    std::lock_guard guard(modelMutex);
    board.reset(size);  // a size outside 2..19 is refused; the board keeps its own
    board.clearTerritory();
    board.setShowTerritory(false);
    board.raiseGeneration();
    enterReview();

    GameState fresh;
    fresh.black = std::move(state.black);
    fresh.white = std::move(state.white);
    fresh.komi = state.komi;
    fresh.handicap = state.handicap;
    state = std::move(fresh);
    const int n = board.size();
    state.blackBowl = state.whiteBowl = fullBowl(n);

    metrics.compute(n);
    pileCounts = {0, 0};
    placeCapturedStones();
    publishSnapshot();
}

void KivraModel::onBoardChange(const Board& source) {
    // A finished game is saved: its text is taken under the lock, and written
    // after it is released, so that a slow disk never holds up a frame.
    GameRecord::PreparedSave save;
    {
        spdlog::debug("LOCK board");
        std::lock_guard guard(modelMutex);
        updateFromBoard(source, save);
    }
    record.writeSave(save);
}

void KivraModel::updateFromBoard(const Board& source, GameRecord::PreparedSave& save) {
    // Placing handicap stones, the controller hands over this very board.
    if (&source != &board) board.updateStones(source);
    board.raiseGeneration();
    recountBowls();

    const GamePhase now = phase.load();
    spdlog::debug("phase {} ready {} score {} showTerritory={}", phaseToString(now), source.territoryReady,
                  source.score, board.showTerritory);
    const bool showTerritory = record.shouldShowTerritory();
    spdlog::debug("onBoardChange: territoryReady={}, shouldShowTerritory={}", source.territoryReady,
                  showTerritory);

    if (now == GamePhase::finished && source.territoryReady && showTerritory) {
        spdlog::debug("onBoardChange: ENTERING result block, score={}", source.score);
        board.score = source.score;
        state.endReason = EndReason::scored;
        applyResult(Move{});
        spdlog::debug("onBoardChange: after result(), msg={}", static_cast<int>(state.msg));
        board.raiseGeneration();
        if (!record.hasResult()) {
            record.finalizeGame(state.score);
            save = record.prepareSave();
        }
    } else if (now == GamePhase::finished && !record.hasChildren() && record.isResignation()) {
        state.msg = record.getResultMessage();
        if (record.unsaved()) save = record.prepareSave();
    }
    publishSnapshot();
}

void KivraModel::onPlayerChanged(int seat, const std::string& name) {
    (seat != 0 ? state.white : state.black) = name;
    if (phase.load() == GamePhase::playing && record.getMoveCount() > 0 && !record.hasResult())
        record.appendComment("switched_player:" + std::string(seat != 0 ? "white=" : "black=") + name);
}

}  // namespace kivra
