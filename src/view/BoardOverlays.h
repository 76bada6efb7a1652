// BoardOverlays: what the board view prints on and around the board, built
// as data. Four builders run in this order on every overlay rebuild:
//
//   1. the last move's number on its stone;
//   2. the navigation overlay: the numbers of the current node's
//      continuations and the node's SGF markup;
//   3. the evaluation overlay: the background analysis's best candidates,
//      lettered and tinted by move quality;
//   4. the edge labels: evaluation readout, pass candidate, wait clock and
//      coordinates, as margin labels for the text overlay.
//
// The first three write point labels into the view's board copy and record
// the points they wrote in marker lists, so that the next rebuild removes
// exactly those before writing new ones. Stone colours are read from that
// same copy: the model's board belongs to the game thread and is only read
// under its lock. Nothing here touches OpenGL; KivraView runs the builders in
// its frame and hands the results to the text overlay.
#pragma once

#include "config/Color.h"
#include "engine/AnalysisReport.h"
#include "engine/OverlayCandidates.h"
#include "game/Board.h"
#include "game/GameSnapshot.h"
#include "view/TextOverlay.h"
#include "view/ViewEnums.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kivra {

// The near-edge row of the readout, the pass candidate and the wait clock,
// in grid rows below row 0 (the middle of the board's margin).
inline constexpr float kEdgeLabelRow = -0.425f;
// Where the second of two labels that would share a near-edge corner goes:
// one line of label text further out (a label is under half a row high), so
// that it stays on the margin's outer edge and in view.
inline constexpr float kSecondEdgeLabelRow = kEdgeLabelRow - 0.45f;

// The candidates the evaluation overlay shows at most.
inline constexpr std::size_t kEvaluationEntries = 5;

// True when `report` was made for the position `snapshot` shows.
bool reportIsCurrent(const AnalysisReport& report, const GameSnapshot& snapshot);

// "12" for the only continuation after move 11, "12a", "12b", ... for several.
std::string continuationText(uint64_t number, std::size_t index, std::size_t count);

// The text a markup entry shows: LB its own text, TR "^", SQ "#", CR "O",
// MA "X"; empty for anything else.
std::string markupText(const Markup& markup);

// "B 55%" or "B 55% B+3.5" / "W+0.8": Black's win rate in whole percent and
// the score lead in tenths, rounded as the readout publisher rounds them.
std::string readoutTextOf(const AnalysisReport& report);

// The column letter of column `i`: "A".."H", then "J" on ("I" is skipped).
std::string columnLetter(int i);

// ---- Point-label builders (they write into `board`)
//
// Each builder first removes what it wrote last time. A whole rebuild removes
// the three overlays' old labels before any builder writes (the clear*
// functions, evaluation first), so that one overlay's old marker never wipes a
// label another has just written on the same point.

void clearLastMoveOverlay(Board& board, Vertex& marker);
void clearNavigationOverlay(Board& board, std::vector<Vertex>& nextMoveMarkers,
                            std::vector<Vertex>& markupMarkers);
void clearEvaluationOverlay(Board& board, std::vector<Vertex>& evaluationLabels,
                            std::vector<Vertex>& evaluationTints);

// Clears the previous number and records the snapshot's last stone move in
// `marker` (also with the overlay off, so that turning it off can clear it);
// with `shown` the move number goes on that stone.
void buildLastMoveOverlay(Board& board, Vertex& marker, const GameSnapshot& snapshot, bool shown);

// Clears the previous continuation numbers and markup, then numbers the
// continuations (points carrying markup excepted) when `nextMoveOverlay` is
// on, and draws the markup when either overlay is on.
void buildNavigationOverlay(Board& board, std::vector<Vertex>& nextMoveMarkers,
                            std::vector<Vertex>& markupMarkers, const GameSnapshot& snapshot,
                            bool lastMoveOverlay, bool nextMoveOverlay);

struct EvaluationOverlay {
    std::string passText;  // "pass" when the engine counts a pass among its best
    Rgba passColor;
};

// Clears the previous candidates and tints, then, when `report` is current
// for `snapshot` and territory is not shown, letters the best candidates on
// empty points and tints the continuation numbers of those that are
// continuations. A null report (none, or no analysis) draws nothing.
EvaluationOverlay buildEvaluationOverlay(Board& board, std::vector<Vertex>& evaluationLabels,
                                         std::vector<Vertex>& evaluationTints,
                                         const std::vector<Vertex>& nextMoveMarkers,
                                         const GameSnapshot& snapshot, const AnalysisReport* report,
                                         const MoveQualitySettings& quality);

// ---- Edge labels

struct EdgeLabelInputs {
    int boardSize = 19;
    const GameSnapshot* snapshot = nullptr;  // never null when built by the view
    const AnalysisReport* report = nullptr;  // the latest report, or null
    bool readoutShown = true;
    EvaluationAlign align = EvaluationAlign::center;
    Rgba readoutColor{0, 0, 0, 1};
    Rgba staleColor{0, 0, 0, 1};
    std::string passText;
    Rgba passColor{0, 0, 0, 1};
    bool waitClockShown = true;
    Rgba waitColor{0, 0, 0, 1};
    int32_t waitActivity = 0;  // 0 idle
    float waitElapsed = 0.0f;  // seconds since the activity began
    float waitGrace = 0.5f;
    bool coordinatesShown = false;
    Rgba coordinateColor{0, 0, 0, 1};
    float coordinateOffset = 0.425f;
};

struct EdgeLabels {
    std::vector<BoardLabel> labels;  // replaces the text overlay's margin labels
    std::string readoutText;
    std::string waitClockText;
};

EdgeLabels buildEdgeLabels(const EdgeLabelInputs& in);

}  // namespace kivra
