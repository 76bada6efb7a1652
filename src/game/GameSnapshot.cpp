/*
 * Gathers the record's cursor position and results, the board's capture counts and the state's
 * texts and settings into one newly allocated snapshot.
 */
#include "game/GameSnapshot.h"

#include "game/Board.h"
#include "game/GameRecord.h"
#include "game/GameState.h"

namespace kivra {

// The result is still non-const because KivraModel::publishSnapshot fills in `tsumego` and `id`,
// left at their defaults here, before swapping it in as a pointer to const.
std::shared_ptr<GameSnapshot> buildSnapshot(const GameRecord& record, const Board& board,
                                            const GameState& state, const std::vector<Vertex>& blackSetup,
                                            const std::vector<Vertex>& whiteSetup) {
    auto s = std::make_shared<GameSnapshot>();
    s->moveCount = record.getMoveCount();
    s->viewPosition = s->moveCount;
    s->mainLineMoves = record.getMainLineMoveCount();
    s->variations = record.getVariations();
    // Counted from the list just stored, so it must come after it; three children give 3.
    s->variationCount = s->variations.size();
    s->navigating = record.game() != nullptr;
    s->atEnd = !record.hasChildren();
    s->hasResult = record.hasResult();
    s->showTerritory = record.shouldShowTerritory();
    s->result = record.getResultMessage();
    s->capturedBlack = board.capturedCount(Color::Black);
    s->capturedWhite = board.capturedCount(Color::White);
    s->colorToMove = record.getColorToMove();
    s->badMoveOnPath = record.hasBadMoveOnPath();
    s->finished = record.isFinished();
    s->gameCount = record.getGameCount();
    // Comes from the state, not the record: a comment appended to the record shows only after the
    // state is refreshed, as onGameMove does.
    s->comment = state.comment;
    s->markup = state.markup;
    s->messageArg = state.messageArg;
    s->boardSize = record.boardSize().columns;
    if (record.hasExternalDocument()) s->sgfFile = record.externalPath();
    s->gameIndex = record.getGameIndex();
    // At the root there is no last move to ask for; the number stays 0.
    if (s->moveCount > 0) {
        const NumberedMove last = record.getLastMove();
        s->lastMove = last.move;
        s->lastMoveNumber = last.number;
    }
    s->moves = record.getMovesToCurrent();
    s->komi = state.komi;
    s->handicap = state.handicap;
    s->blackSetup = blackSetup;
    s->whiteSetup = whiteSetup;
    return s;
}

}  // namespace kivra
