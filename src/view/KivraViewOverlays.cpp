// The overlay builders of the frame: last-move number, continuations and
// markup, the evaluation's candidates, the edge labels. They write labels
// into the view's board copy and the text overlay's margin labels; the
// builders themselves are in BoardOverlays.cpp.
#include "engine/AnalysisController.h"
#include "game/KivraModel.h"
#include "view/BoardOverlays.h"
#include "view/KivraView.h"

namespace kivra {

// A set reportSource has the last word: if it returns null, the analysis controller is not asked.
AnalysisReportPtr KivraView::latestReport() const {
    if (reportSource) return reportSource();
    return analysis != nullptr ? analysis->latestReport() : nullptr;
}

// Tells only that there is somewhere to ask; latestReport may still return null.
bool KivraView::hasReportSource() const {
    return reportSource || analysis != nullptr;
}

void KivraView::rebuildOverlays() {
    // Every overlay's old labels go before any overlay writes, so that an old
    // marker of one never wipes what another has just put on the same point.
    clearEvaluationOverlay(board, evaluationLabels, evaluationTints);
    clearNavigationOverlay(board, nextMoveMarkers, markupMarkers);
    clearLastMoveOverlay(board, lastMoveMarker);
    // The order matters: the evaluation reads nextMoveMarkers, which the navigation step receives
    // to fill, and the edge labels read the passText that the evaluation leaves.
    updateLastMoveOverlay();
    updateNavigationOverlay();
    updateEvaluationOverlay();
    buildEdgeLabels();
}

void KivraView::updateLastMoveOverlay() {
    buildLastMoveOverlay(board, lastMoveMarker, *model->snapshot(), lastMoveOverlay);
}

void KivraView::updateNavigationOverlay() {
    buildNavigationOverlay(board, nextMoveMarkers, markupMarkers, *model->snapshot(), lastMoveOverlay,
                           nextMoveOverlay);
}

void KivraView::updateEvaluationOverlay() {
    AnalysisReportPtr report;
    SnapshotPtr snap;
    // The snapshot is fetched only when the evaluation is shown and a report exists, so the single
    // test of snap below covers every reason to draw nothing.
    if (evaluationMovesShown && hasReportSource()) {
        report = latestReport();
        if (report) snap = model->snapshot();
    }
    if (!snap) {
        // rebuildOverlays has cleared these already, but a call to this method alone must remove
        // the old labels too.
        clearEvaluationOverlay(board, evaluationLabels, evaluationTints);
        passText.clear();
        return;
    }
    const EvaluationOverlay evaluation =
        buildEvaluationOverlay(board, evaluationLabels, evaluationTints, nextMoveMarkers, *snap, report.get(),
                               shader->moveQuality());
    passText = evaluation.passText;
    if (!passText.empty()) passColor = evaluation.passColor;
}

void KivraView::buildEdgeLabels() {
    // The inputs below hold raw pointers into these two, so both locals have to live until the
    // builder has returned.
    const SnapshotPtr snap = model->snapshot();
    const AnalysisReportPtr report = hasReportSource() ? latestReport() : nullptr;
    EdgeLabelInputs in;
    in.boardSize = board.size();
    in.snapshot = snap.get();
    in.report = report.get();
    in.readoutShown = evaluationReadoutShown;
    in.align = evaluationAlign;
    in.readoutColor = readoutColor;
    in.staleColor = staleColor;
    in.passText = passText;
    in.passColor = passColor;
    in.waitClockShown = waitClockShown;
    in.waitActivity = waitActivity;
    in.waitElapsed = now() - busyStart;
    in.waitGrace = waitGrace;
    in.waitColor = waitColor;
    in.coordinatesShown = coordinatesShown;
    in.coordinateColor = coordinateColor;
    in.coordinateOffset = coordinateOffset;
    // The namespace is needed: inside the class the plain name finds this method, which takes no
    // arguments, and not the free function.
    EdgeLabels edges = kivra::buildEdgeLabels(in);
    readoutText = std::move(edges.readoutText);
    waitClockText = std::move(edges.waitClockText);
    overlay->marginLabels() = std::move(edges.labels);
}

void KivraView::setTsumegoMode(bool on) {
    // The last move is shown in both modes, so leaving the mode does not bring back an earlier
    // choice to hide it.
    lastMoveOverlay = true;
    if (on) {
        // A problem's continuations would give its answer away.
        nextMoveOverlay = false;
        for (const Vertex& v : nextMoveMarkers) board.clearAnnotation(v);
    } else {
        nextMoveOverlay = true;
        // Only after the flag is set, because the builder is handed nextMoveOverlay.
        updateNavigationOverlay();
    }
    updateLastMoveOverlay();
    requestRepaint(RepaintFlags::StonesAndOverlays);
}

bool KivraView::toggleLastMoveOverlay() {
    const bool wasOn = lastMoveOverlay;
    lastMoveOverlay = !lastMoveOverlay;
    // Switching off wipes the label at once, provided there is a marked point. Switching on writes
    // nothing here and leaves the label to the requested repaint.
    if (wasOn && lastMoveMarker.isPoint()) board.clearLabel(lastMoveMarker);
    requestRepaint(RepaintFlags::StonesAndOverlays);
    return lastMoveOverlay;
}

bool KivraView::toggleNextMoveOverlay() {
    const bool wasOn = nextMoveOverlay;
    nextMoveOverlay = !nextMoveOverlay;
    // Only the annotations go; the marker list itself is left for the next rebuild, which passes
    // it to clearNavigationOverlay.
    if (wasOn) {
        for (const Vertex& v : nextMoveMarkers) board.clearAnnotation(v);
    }
    requestRepaint(RepaintFlags::StonesAndOverlays);
    return nextMoveOverlay;
}

}  // namespace kivra
