#include "ui/AvailableActions.h"

namespace kivra {

AvailableActions computeAvailableActions(const ActionInputs& in) {
    AvailableActions out;
    if (!in.ready) return out;
    const bool busy = in.engineThinking || in.syncing;
    const bool finished = in.phase == GamePhase::finished;

    out.start = in.phase != GamePhase::playing && !finished && in.engineToMove;
    out.pass = !busy && (in.humanToMove || !in.atEnd) && !finished && !in.engineVsEngine;
    out.play = out.pass;
    out.resign = in.humanToMove && !busy && !finished && !in.tsumego && in.atEnd && !in.engineVsEngine;
    out.undo = !busy && !in.engineVsEngine;
    out.navigate = out.undo;
    // In a problem at the end of its line the kibitz engine would give the
    // answer away, unless a wrong move was played on the way there.
    out.kibitz = !busy && !finished && !in.engineVsEngine && !(in.tsumego && in.atEnd && !in.badMoveOnPath);
    out.territory = finished && in.showTerritory;
    out.clear = in.hasContent;
    out.save = in.unsaved;
    out.evaluation = in.evaluationAvailable && !in.tsumego;
    return out;
}

}  // namespace kivra
