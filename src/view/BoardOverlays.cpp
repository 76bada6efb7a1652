// The board overlays as data: point labels in the view's board copy and the
// margin labels of the text overlay. See BoardOverlays.h for the order and
// the marker lists.
#include "view/BoardOverlays.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <utility>

namespace kivra {

namespace {

const char* colorLetter(Color c) {
    return c == Color::White ? "W" : "B";
}

// Collects the points that carry markup: buildNavigationOverlay skips continuations there, and
// buildEvaluationOverlay hands the set to buildOverlayCandidates. A label with empty text still
// reserves its point, although nothing is drawn for it.
OverlayPointSet markupPoints(const GameSnapshot& snapshot, int size) {
    OverlayPointSet marked;
    for (const Markup& m : snapshot.markup) {
        if (m.vertex.isOnBoard(size)) marked.insert({m.vertex.x, m.vertex.y});
    }
    return marked;
}

BoardLabel edgeLabel(float x, float y, std::string text, float size, const Rgba& color, int align) {
    BoardLabel label;
    label.x = x;
    label.y = y;
    label.text = std::move(text);
    label.size = size;
    label.color = color;
    label.layer = 0;
    label.align = align;
    return label;
}

}  // namespace

bool reportIsCurrent(const AnalysisReport& report, const GameSnapshot& snapshot) {
    return report.positionId == snapshot.id;
}

// The index counts from 0. With number 12 and three continuations the texts are 12a, 12b and 12c;
// a single continuation is plain 12.
std::string continuationText(uint64_t number, std::size_t index, std::size_t count) {
    std::string text = std::to_string(number);
    // Beyond 26 continuations the letters would leave the alphabet: those
    // keep the plain number.
    if (count > 1 && index < 26) text += static_cast<char>('a' + index);
    return text;
}

// A label with empty text and a kind outside the list both give an empty string, which
// buildNavigationOverlay skips.
std::string markupText(const Markup& markup) {
    switch (markup.kind) {
        case MarkupKind::label:
            return markup.text;
        case MarkupKind::triangle:
            return "^";
        case MarkupKind::square:
            return "#";
        case MarkupKind::circle:
            return "O";
        case MarkupKind::cross:
            return "X";
    }
    return {};
}

std::string readoutTextOf(const AnalysisReport& report) {
    const AnalysisReportPublisher::Readout r = AnalysisReportPublisher::readoutOf(report);
    std::string text = fmt::format("B {}%", r.winratePct);
    if (r.hasScore) {
        // The side comes from the report's lead, not from the tenths, so a lead of -0.04 with zero
        // tenths reads W+0.0. A lead of exactly zero reads B+0.0.
        const bool black = !(report.scoreLead < 0.0);
        const int32_t tenths = std::abs(r.scoreTenths);
        // A negative lead with scoreTenths -35 reads W+3.5; without abs both parts would carry a
        // minus sign.
        text += fmt::format(" {}+{}.{}", black ? "B" : "W", tenths / 10, tenths % 10);
    }
    return text;
}

// Skips the letter I: 7 gives H, 8 gives J and 18 gives T. The result is a letter for i from 0 to
// 24, which is Z.
std::string columnLetter(int i) {
    return std::string(1, static_cast<char>('A' + i + (i >= 8 ? 1 : 0)));
}

// ---------------------------------------------------------------------------
// Last move
// ---------------------------------------------------------------------------

void clearLastMoveOverlay(Board& board, Vertex& marker) {
    if (!marker.isPoint()) return;
    spdlog::debug("updateLastMoveOverlay: clearing old at ({},{})", marker.x, marker.y);
    board.clearLabel(marker);
    marker = Vertex::none();
}

// The marker is both input and output: on entry it names the point of the previous build, which is
// cleared first; on return it names the last move's stone, or none when the last move placed no
// stone.
void buildLastMoveOverlay(Board& board, Vertex& marker, const GameSnapshot& snapshot, bool shown) {
    clearLastMoveOverlay(board, marker);
    const Move& move = snapshot.lastMove;
    if (move.type != MoveType::NORMAL) {
        spdlog::debug("updateLastMoveOverlay: no stone move behind the cursor");
        return;
    }
    // Recorded before the shown test, so the caller knows the last move's point even when its
    // number is not drawn.
    marker = move.vertex;
    if (!shown) return;
    const std::string text = std::to_string(snapshot.lastMoveNumber);
    spdlog::debug("updateLastMoveOverlay: setting '{}' at ({},{}) color={}", text, move.vertex.x,
                  move.vertex.y, colorLetter(move.color));
    board.setStoneLabel(move.vertex, text, move.color);
}

// ---------------------------------------------------------------------------
// Continuations and markup
// ---------------------------------------------------------------------------

void clearNavigationOverlay(Board& board, std::vector<Vertex>& nextMoveMarkers,
                            std::vector<Vertex>& markupMarkers) {
    for (const Vertex& v : nextMoveMarkers) board.clearAnnotation(v);
    nextMoveMarkers.clear();
    for (const Vertex& v : markupMarkers) {
        // Markup on a stone was written with setStoneLabel and on an empty point with setLabel.
        // The list does not remember which, so both kinds are removed.
        board.clearAnnotation(v);
        board.clearLabel(v);
    }
    markupMarkers.clear();
}

// Places continuation numbers first and markup after them, and fills both lists for the next
// clear. Points are listed even when drawing is switched off. buildEvaluationOverlay reads
// nextMoveMarkers, so it needs this to have run for the same snapshot.
void buildNavigationOverlay(Board& board, std::vector<Vertex>& nextMoveMarkers,
                            std::vector<Vertex>& markupMarkers, const GameSnapshot& snapshot,
                            bool lastMoveOverlay, bool nextMoveOverlay) {
    clearNavigationOverlay(board, nextMoveMarkers, markupMarkers);
    const int size = board.size();
    const OverlayPointSet marked = markupPoints(snapshot, size);

    if (snapshot.navigating) {
        const uint64_t number = snapshot.viewPosition + 1;
        const std::size_t count = snapshot.variations.size();
        spdlog::debug("updateNavigationOverlay: viewPos={}, found {} variations", snapshot.viewPosition,
                      count);
        for (std::size_t i = 0; i < count; ++i) {
            const Move& move = snapshot.variations[i];
            // The letter follows the index in the full list, so passes and skipped points use up
            // theirs: with viewPosition 7 and a pass as the second of three, the others stay 8a
            // and 8c.
            const std::string text = continuationText(number, i, count);
            if (move.type == MoveType::NORMAL) {
                // Markup takes precedence on a shared point; the continuation is then neither
                // drawn nor listed as a marker.
                if (!move.vertex.isOnBoard(size) || marked.count({move.vertex.x, move.vertex.y})) continue;
                if (nextMoveOverlay) board.setLabel(move.vertex, text, std::nullopt);
                nextMoveMarkers.push_back(move.vertex);
                spdlog::debug("Navigation overlay: {} at ({},{})", text, move.vertex.x, move.vertex.y);
            } else if (move.type == MoveType::PASS) {
                spdlog::debug("Navigation overlay: pass variation {}", text);
            }
        }
    }

    // Markup has no switch of its own here: it is drawn when either overlay is on.
    const bool drawn = lastMoveOverlay || nextMoveOverlay;
    for (const Markup& m : snapshot.markup) {
        if (!m.vertex.isOnBoard(size)) continue;
        const std::string text = markupText(m);
        if (text.empty()) continue;
        if (drawn) {
            const Color stone = board.colorAt(m.vertex);
            if (stone == Color::Black || stone == Color::White) {
                board.setStoneLabel(m.vertex, text, stone);
            } else {
                board.setLabel(m.vertex, text, std::nullopt);
            }
        }
        markupMarkers.push_back(m.vertex);
    }
}

// ---------------------------------------------------------------------------
// Evaluation
// ---------------------------------------------------------------------------

void clearEvaluationOverlay(Board& board, std::vector<Vertex>& evaluationLabels,
                            std::vector<Vertex>& evaluationTints) {
    for (const Vertex& v : evaluationLabels) board.clearAnnotation(v);
    // These points got a colour but no text from this overlay, so just the colour is reset;
    // clearAnnotation would take a continuation's number with it.
    for (const Vertex& v : evaluationTints) board.setLabelColor(v, std::nullopt);
    evaluationLabels.clear();
    evaluationTints.clear();
}

// Splits the candidates three ways: a pass goes back in the result, a labelled one writes its text
// on the point, and one without text recolours it. The two lists keep the last cases apart because
// clearEvaluationOverlay undoes them differently.
EvaluationOverlay buildEvaluationOverlay(Board& board, std::vector<Vertex>& evaluationLabels,
                                         std::vector<Vertex>& evaluationTints,
                                         const std::vector<Vertex>& nextMoveMarkers,
                                         const GameSnapshot& snapshot, const AnalysisReport* report,
                                         const MoveQualitySettings& quality) {
    clearEvaluationOverlay(board, evaluationLabels, evaluationTints);
    EvaluationOverlay out;
    // The old labels are gone by now, so a missing report, one for another position or shown
    // territory leaves the board without evaluation.
    if (report == nullptr || !reportIsCurrent(*report, snapshot) || snapshot.showTerritory) return out;

    const int size = board.size();
    const OverlayPointSet marked = markupPoints(snapshot, size);
    OverlayPointSet next;
    for (const Vertex& v : nextMoveMarkers) {
        if (v.isOnBoard(size)) next.insert({v.x, v.y});
    }
    for (const OverlayCandidate& entry :
         buildOverlayCandidates(*report, next, marked, kEvaluationEntries, quality)) {
        // A pass has no point on the board; buildEdgeLabels can print it in the margin through its
        // passText and passColor inputs.
        if (entry.isPass) {
            out.passText = entry.label;
            out.passColor = entry.color;
            continue;
        }
        // A candidate from an engine that thinks the board is larger, or a
        // point taken since: nothing to show there.
        if (!entry.vertex.isOnBoard(size) || board.colorAt(entry.vertex) != Color::Empty) continue;
        if (!entry.label.empty()) {
            board.setLabel(entry.vertex, entry.label, entry.color);
            evaluationLabels.push_back(entry.vertex);
        } else {
            board.setLabelColor(entry.vertex, entry.color);
            evaluationTints.push_back(entry.vertex);
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Edge labels
// ---------------------------------------------------------------------------

EdgeLabels buildEdgeLabels(const EdgeLabelInputs& in) {
    EdgeLabels out;
    const int n = in.boardSize;
    // Positions count board lines from 0, so on a 19 board last is 18 and the middle 9. The text
    // size shrinks as the board grows, to about 0.042 there, and boardSize has to be above 0 for
    // the division.
    const float last = static_cast<float>(n - 1);
    const float size = 0.8f / static_cast<float>(n);
    const int align = static_cast<int>(in.align);

    bool readoutLeft = false;
    bool readoutRight = false;
    // A report for another position is still shown here, in staleColor, whereas
    // buildEvaluationOverlay drops it.
    if (in.readoutShown && in.report != nullptr && in.snapshot != nullptr && !in.snapshot->showTerritory) {
        float x = last / 2.0f;
        if (in.align == EvaluationAlign::left) x = 0.0f;
        if (in.align == EvaluationAlign::right) x = last;
        out.readoutText = readoutTextOf(*in.report);
        const bool current = reportIsCurrent(*in.report, *in.snapshot);
        out.labels.push_back(edgeLabel(x, kEdgeLabelRow, out.readoutText, size,
                                       current ? in.readoutColor : in.staleColor, align));
        readoutLeft = in.align == EvaluationAlign::left;
        readoutRight = in.align == EvaluationAlign::right;
    }

    // The pass candidate and the wait clock share the readout's row at the
    // left and right corners; when the readout holds that corner they move
    // one row further out instead of printing over it.
    if (!in.passText.empty()) {
        out.labels.push_back(edgeLabel(0.0f, readoutLeft ? kSecondEdgeLabelRow : kEdgeLabelRow, in.passText,
                                       size, in.passColor, kAlignLeft));
    }

    // A negative waitGrace counts as 0, and the clock appears as soon as the wait reaches the
    // grace time.
    if (in.waitClockShown && in.waitActivity != 0 && in.waitElapsed >= std::max(in.waitGrace, 0.0f)) {
        // Rounded down, so 3.9 seconds read 3s.
        out.waitClockText = fmt::format("{}s", static_cast<int64_t>(std::floor(in.waitElapsed)));
        out.labels.push_back(edgeLabel(last, readoutRight ? kSecondEdgeLabelRow : kEdgeLabelRow,
                                       out.waitClockText, size, in.waitColor, kAlignRight));
    }

    if (in.coordinatesShown) {
        const float d = in.coordinateOffset;
        for (int i = 0; i < n; ++i) {
            // Letters stand d beyond the last row; the numbers in the next loop stand d outside
            // the first column, where row 0 reads 1.
            out.labels.push_back(edgeLabel(static_cast<float>(i), last + d, columnLetter(i), size,
                                           in.coordinateColor, kAlignCenter));
        }
        for (int i = 0; i < n; ++i) {
            out.labels.push_back(edgeLabel(-d, static_cast<float>(i), std::to_string(i + 1), size,
                                           in.coordinateColor, kAlignCenter));
        }
    }
    return out;
}

}  // namespace kivra
