#include "game/KivraModel.h"

#include <spdlog/spdlog.h>

#include <utility>

#include "game/Bowls.h"

namespace kivra {

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------

KivraModel::KivraModel(int boardSize, int handicap, float komi, LocalClock clock)
    : board_(boardSize),
      record_(std::move(clock)),
      metrics_(board_.size()),
      current_(std::make_shared<const GameSnapshot>()) {
    state_.komi = komi;
    state_.handicap = handicap;
}

KivraModel::~KivraModel() = default;

int KivraModel::copyBoardInto(Board& target) {
    std::lock_guard guard(modelMutex_);
    return target.updateStones(board_);
}

// ---------------------------------------------------------------------------
// Phase
// ---------------------------------------------------------------------------

GamePhase KivraModel::setPhase(GamePhase next, std::string_view reason) {
    const GamePhase old = phase_.exchange(next);
    if (old != next) spdlog::debug("phase: {} -> {} ({})", phaseToString(old), phaseToString(next), reason);
    return old;
}

std::unique_ptr<Board> KivraModel::positionBoard() {
    auto position = std::make_unique<Board>(record_.boardSize().columns);
    Vertex ko;
    record_.buildBoardFromMoves(*position, ko);
    std::lock_guard guard(modelMutex_);
    position->showTerritory = board_.showTerritory;
    position->autoTerritory = board_.autoTerritory;
    return position;
}

void KivraModel::enterReview() {
    const bool reviewing = record_.getMoveCount() > 0 || record_.hasChildren();
    setPhase(reviewing ? GamePhase::paused : GamePhase::setup, "enterReview");
}

// ---------------------------------------------------------------------------
// Bowls, piles and results
// ---------------------------------------------------------------------------

void KivraModel::recountBowls() {
    const int32_t full = fullBowl(board_.size());
    auto left = [&](Color c) {
        const int32_t inHand = state_.holdsStone && state_.turn == c ? 1 : 0;
        return full - inHand - board_.countStones(c) - board_.capturedCount(c);
    };
    state_.blackBowl = left(Color::Black);
    state_.whiteBowl = left(Color::White);
}

void KivraModel::setTurn(Color turn) {
    if (turn == state_.turn) return;
    state_.turn = turn;
    if (!state_.holdsStone) return;
    state_.holdsStone = false;
    recountBowls();
}

void KivraModel::placeCapturedStones() {
    pileCounts_ = layStonePiles(metrics_, board_.rng, board_.angleDistribution);
    for (int pile = 0; pile < 2; ++pile) {
        for (int i = 0; i < kPileStones; ++i) pileStones_[pile][i] = metrics_.bowlTable[pile * kPileStones + i];
    }
}

float KivraModel::applyResult(const Move& lastMove) {
    state_.score = board_.score;
    if (state_.endReason == EndReason::scored) {
        if (state_.score < 0.0f) {
            state_.winner = Color::White;
            state_.msg = GameMessage::white_won;
        } else if (state_.score > 0.0f) {
            state_.winner = Color::Black;
            state_.msg = GameMessage::black_won;
        } else {
            // A jigo: nobody won, and the record writes RE[0] for it.
            state_.winner = Color::Empty;
            state_.msg = GameMessage::draw;
        }
    } else if (state_.endReason == EndReason::resignation) {
        if (state_.winner == Color::Empty) state_.winner = opponent(lastMove.color);
        const bool whiteWon = state_.winner == Color::White;
        state_.msg = whiteWon ? GameMessage::black_resigned : GameMessage::white_resigned;
        state_.score = whiteWon ? -1.0f : 1.0f;
    }
    return state_.score;
}

bool KivraModel::showRecordedResult() {
    const GameMessage message = record_.getResultMessage();
    if (message == GameMessage::none) return false;
    const sgf::GameResult result = record_.recordedResult();
    state_.msg = message;
    state_.winner = result.type == sgf::ResultType::BlackWin   ? Color::Black
                    : result.type == sgf::ResultType::WhiteWin ? Color::White
                                                               : Color::Empty;
    float figure = result.winType == sgf::WinType::WithScore ? static_cast<float>(result.score) : 0.0f;
    if (result.winType == sgf::WinType::Resignation) figure = 1.0f;
    state_.score = state_.winner == Color::White ? -figure : state_.winner == Color::Black ? figure : 0.0f;
    return true;
}

void KivraModel::inspect(
    const std::function<void(const Board&, const GameState&, const BoardMetrics&)>& look) {
    std::lock_guard guard(modelMutex_);
    look(board_, state_, metrics_);
}

// ---------------------------------------------------------------------------
// The problem flag
// ---------------------------------------------------------------------------

void KivraModel::setProblem(bool on) {
    problem_ = on;
    // The record keeps a problem out of the day's session file.
    record_.setTsumegoMode(on);
}

// ---------------------------------------------------------------------------
// Snapshots
// ---------------------------------------------------------------------------

void KivraModel::publishSnapshot() {
    // Building and swapping in happen under one lock: with two publishers the
    // one that built last is the one left current, and the ids rise in the
    // order the snapshots become current.
    std::lock_guard publishing(publishMutex_);
    std::shared_ptr<GameSnapshot> next = buildSnapshot(record_, board_, state_, blackSetup_, whiteSetup_);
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
    state_.holdsStone = false;
}

void KivraModel::onGameMove(const Move& move, const std::string& comment) {
    // The first move of a game adds it to the day's session file, which may
    // have to be read first: that happens here, before the lock the view
    // takes every frame.
    record_.readSessionAhead();
    spdlog::debug("LOCK model");
    std::lock_guard guard(modelMutex_);

    const bool pass = move.type == MoveType::PASS;
    const bool secondPass =
        pass && record_.getMoveCount() > 0 && record_.getCurrentMove().type == MoveType::PASS;

    if (record_.getMoveCount() == 0) {
        if (!state_.black.empty() && !state_.white.empty())
            record_.updatePlayers(state_.black, state_.white);
        else
            spdlog::warn(
                "onGameMove: state.black or state.white empty at first move — skipping updatePlayers");
    }

    const bool recorded = record_.move(move, true);
    if (move.type == MoveType::RESIGN && !recorded) {
        // The record keeps the game going (it continues past this node), so
        // the model must too: no winner, no end, and the same side to move.
        spdlog::warn("onGameMove: the record did not take {}; the game goes on", moveToString(move));
        return;
    }

    if (move.type == MoveType::RESIGN || (secondPass && recorded)) {
        if (move.type == MoveType::RESIGN) {
            state_.winner = opponent(move.color);
            state_.endReason = EndReason::resignation;
        } else {
            board_.setShowTerritory(true);
            state_.endReason = EndReason::scored;
        }
        setPhase(GamePhase::finished, "endGame");
        spdlog::debug("Main Over! Reason {}", static_cast<int>(state_.endReason));
    } else if (pass) {
        state_.msg = state_.turn == Color::Black ? GameMessage::black_pass : GameMessage::white_pass;
        state_.messageArg = std::to_string(record_.getMoveCount());
    } else {
        state_.msg = GameMessage::none;
    }

    if (!comment.empty()) record_.appendComment(comment);
    state_.comment = record_.getComment();
    state_.holdsStone = false;
    state_.turn = opponent(state_.turn);
    spdlog::debug("changeTurn = {}", colorToString(state_.turn));
}

void KivraModel::onKomi(float komi) {
    const GamePhase now = phase_.load();
    if (now != GamePhase::setup && now != GamePhase::paused) return;
    spdlog::debug("setting komi {}", komi);
    state_.komi = komi;
    publishSnapshot();
}

void KivraModel::onHandicap(const std::vector<Vertex>& stones) {
    blackSetup_ = stones;
}

void KivraModel::onNewGame(int size) {
    spdlog::info("{} {} {} {}", size, state_.komi, state_.black, state_.white);
    // The view copies this board on the main thread: the reset happens under
    // the same mutex as every other change of it.
    std::lock_guard guard(modelMutex_);
    board_.reset(size);  // a size outside 2..19 is refused; the board_ keeps its own
    board_.clearTerritory();
    board_.setShowTerritory(false);
    board_.raiseGeneration();
    enterReview();

    GameState fresh;
    fresh.black = std::move(state_.black);
    fresh.white = std::move(state_.white);
    fresh.komi = state_.komi;
    fresh.handicap = state_.handicap;
    state_ = std::move(fresh);
    const int n = board_.size();
    state_.blackBowl = state_.whiteBowl = fullBowl(n);

    metrics_.compute(n);
    pileCounts_ = {0, 0};
    placeCapturedStones();
    publishSnapshot();
}

void KivraModel::onBoardChange(const Board& source) {
    // A finished game is saved: its text is taken under the lock, and written
    // after it is released, so that a slow disk never holds up a frame.
    GameRecord::PreparedSave save;
    {
        spdlog::debug("LOCK board");
        std::lock_guard guard(modelMutex_);
        updateFromBoard(source, save);
    }
    record_.writeSave(save);
}

void KivraModel::updateFromBoard(const Board& source, GameRecord::PreparedSave& save) {
    // Placing handicap stones, the controller hands over this very board.
    if (&source != &board_) board_.updateStones(source);
    board_.raiseGeneration();
    recountBowls();

    const GamePhase now = phase_.load();
    spdlog::debug("phase {} ready {} score {} showTerritory={}", phaseToString(now), source.territoryReady,
                  source.score, board_.showTerritory);
    const bool showTerritory = record_.shouldShowTerritory();
    spdlog::debug("onBoardChange: territoryReady={}, shouldShowTerritory={}", source.territoryReady,
                  showTerritory);

    if (now == GamePhase::finished && source.territoryReady && showTerritory) {
        spdlog::debug("onBoardChange: ENTERING result block, score={}", source.score);
        board_.score = source.score;
        state_.endReason = EndReason::scored;
        // A record that holds its result keeps it: the count only marks the
        // dead stones and the territory.
        if (!showRecordedResult()) applyResult(Move{});
        spdlog::debug("onBoardChange: after result(), msg={}", static_cast<int>(state_.msg));
        board_.raiseGeneration();
        // "?" in the record gives way to the count of a game that ended.
        if (!record_.hasKnownResult()) {
            record_.finalizeGame(state_.score);
            save = record_.prepareSave();
        }
    } else if (now == GamePhase::finished && !record_.hasChildren() && record_.resultIsUncounted()) {
        showRecordedResult();
        if (record_.unsaved()) save = record_.prepareSave();
    }
    publishSnapshot();
}

void KivraModel::onPlayerChanged(int seat, const std::string& name) {
    (seat != 0 ? state_.white : state_.black) = name;
    if (phase_.load() == GamePhase::playing && record_.getMoveCount() > 0 && !record_.hasResult())
        record_.appendComment("switched_player:" + std::string(seat != 0 ? "white=" : "black=") + name);
}

}  // namespace kivra
