// The evaluation overlay's entries: the engine's best candidate moves of an
// AnalysisReport as tinted, lettered points (a pass as the word "pass"), and
// the move-quality palette that tints each one by how much worse it is than
// the engine's first choice.
#pragma once

#include "config/Color.h"
#include "engine/AnalysisReport.h"
#include "game/Types.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kivra {

// Three tints and two loss thresholds (in win probability): a candidate as
// good as the first choice is `best`, one `concession` worse is `middle`, one
// `blunder` worse or more is `worst`, blended in between.
// Invariant kept by the loader: 0 < concession < blunder.
struct MoveQualitySettings {
    Rgba best{0.06f, 0.32f, 0.12f, 1.0f};
    Rgba middle{0.48f, 0.3f, 0.05f, 1.0f};
    Rgba worst{0.66f, 0.24f, 0.22f, 1.0f};
    double concession = 0.015;
    double blunder = 0.1;
};

struct OverlayCandidate {
    Vertex vertex;      // the point with its offsets; no point (-1, -1) for a pass
    std::string label;  // one capital letter, "pass", or empty
    Rgba color;         // the quality tint
    bool isPass = false;
};

// Board points as (column, row).
using OverlayPointSet = std::set<std::pair<int, int>>;

// The tint of a candidate `loss` worse than the first choice (NaN counts as 0).
Rgba moveQualityTint(double loss, const MoveQualitySettings& settings);

// At most `maxEntries` entries in display order: candidates with visits that
// are moves or passes, ranked ones first by rank, then by descending visits.
// Points in `leaveOut` are skipped (the next candidate takes their place and
// letter); points in `unlabelled` are shown without a letter. Letters run
// from A to Z; entries beyond Z stay unlabelled.
std::vector<OverlayCandidate> buildOverlayCandidates(const AnalysisReport& report,
                                                     const OverlayPointSet& unlabelled,
                                                     const OverlayPointSet& leaveOut, std::size_t maxEntries,
                                                     const MoveQualitySettings& settings);

// The palette and thresholds from the configuration's "annotations" object
// and the scene shader's: "move_quality" (three colours, the shader's entries
// overriding the configuration's one by one) and "move_quality_loss" (two
// numbers, read from the configuration only). Either value may be null or not
// an object. Bad entries are logged at warn and keep the previous value.
MoveQualitySettings loadMoveQualitySettings(const nlohmann::json& configAnnotations,
                                            const nlohmann::json& shaderAnnotations);

}  // namespace kivra
