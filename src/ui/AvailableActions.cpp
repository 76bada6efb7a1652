#include "ui/AvailableActions.h"

namespace kivra {

AvailableActions computeAvailableActions(const ActionInputs& in) {
    AvailableActions out;
    if (!in.ready) return out;
    // An engine's turn holds the user back from the moment the person's move
    // leaves until the engine has answered: whether it has been asked yet is
    // a matter of timing, and what an action does must not depend on that. A
    // sync does not: a step through the record needs no engine, and a move or
    // a request for the kibitz waits in the game controller until the engines
    // are in step.
    const bool busy = in.engineThinking || in.engineTurnAhead || in.localMovePending;
    const bool finished = in.phase == GamePhase::finished;
    // Nothing is played before the handicap stones are on the board.
    const bool mayPlay = !in.handicapWaits;

    out.start = in.phase != GamePhase::playing && !finished && in.engineToMove && mayPlay;
    out.pass = !busy && (in.humanToMove || !in.atEnd) && !finished && !in.engineVsEngine && mayPlay;
    out.play = out.pass;
    out.resign =
        in.humanToMove && !busy && !finished && !in.tsumego && in.atEnd && !in.engineVsEngine && mayPlay;
    out.undo = !busy && !in.engineVsEngine;
    out.navigate = out.undo;
    // In a problem at the end of its line the kibitz engine would give the
    // answer away, unless a wrong move was played on the way there.
    out.kibitz =
        !busy && !finished && !in.engineVsEngine && !(in.tsumego && in.atEnd && !in.badMoveOnPath) && mayPlay;
    out.territory = finished && in.showTerritory;
    out.clear = in.hasContent;
    out.save = in.unsaved;
    out.evaluation = in.evaluationAvailable && !in.tsumego;
    if (in.noReferee) {
        // Nothing can play what these start. A click on the board is still
        // taken (play), so that the message line can say why no move came;
        // stepping through the record and taking back in review need no engine.
        out.start = out.pass = out.resign = out.kibitz = false;
    }
    return out;
}

}  // namespace kivra
