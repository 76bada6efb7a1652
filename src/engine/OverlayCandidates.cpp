/*
 * Turns an analysis report into a list of coloured, partly lettered moves for an overlay.
 * loadMoveQualitySettings lays configured colours and loss limits over the defaults. With such
 * settings, buildOverlayCandidates filters and sorts the candidates and measures each winrate
 * against the first one's, and moveQualityTint maps that difference to a colour. A malformed
 * setting is logged or skipped, leaving the earlier value in place.
 */
#include "engine/OverlayCandidates.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>

namespace kivra {

namespace {

Rgba blend(const Rgba& from, const Rgba& to, double fraction) {
    const float t = static_cast<float>(fraction);
    return Rgba{from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t, from.b + (to.b - from.b) * t,
                from.a + (to.a - from.a) * t};
}

// Ranked candidates first, by rank; then (equal or no ranks) more visits first.
bool displayedBefore(const AnalysisCandidate& a, const AnalysisCandidate& b) {
    // A negative order means the candidate has no rank.
    const bool rankedA = a.order >= 0;
    const bool rankedB = b.order >= 0;
    if (rankedA != rankedB) return rankedA;
    if (rankedA && a.order != b.order) return a.order < b.order;
    return a.visits > b.visits;
}

void applyQualityPalette(MoveQualitySettings& settings, const nlohmann::json& annotations) {
    if (!annotations.is_object()) return;
    auto found = annotations.find("move_quality");
    if (found == annotations.end()) return;
    if (!found->is_array() || found->size() != 3) {
        spdlog::warn(
            "annotations.move_quality must be three colours [best, middle, worst]; keeping the built-in "
            "palette");
        return;
    }
    // Same order as the array, so index i picks the matching colour.
    Rgba* slots[] = {&settings.best, &settings.middle, &settings.worst};
    for (std::size_t i = 0; i < 3; ++i) {
        const nlohmann::json& entry = (*found)[i];
        // A skipped entry leaves its slot alone, so a palette can replace just one colour: two
        // empty strings and a valid third change only the worst.
        if (!entry.is_string()) continue;
        const std::string& text = entry.get_ref<const std::string&>();
        if (text.empty()) continue;
        if (auto color = parseColor(text)) {
            *slots[i] = *color;
        } else {
            spdlog::warn("annotations.move_quality[{}]: '{}' is not #rgb, #rrggbb or #rrggbbaa", i, text);
        }
    }
}

void applyLossThresholds(MoveQualitySettings& settings, const nlohmann::json& annotations) {
    if (!annotations.is_object()) return;
    auto found = annotations.find("move_quality_loss");
    if (found == annotations.end()) return;
    if (!found->is_array() || found->size() != 2 || !(*found)[0].is_number() || !(*found)[1].is_number()) {
        spdlog::warn(
            "annotations.move_quality_loss must be two numbers [concession, blunder]; keeping {} and {}",
            settings.concession, settings.blunder);
        return;
    }
    const double c = (*found)[0].get<double>();
    const double b = (*found)[1].get<double>();
    // A positive concession keeps moveQualityTint from dividing by zero, and a larger blunder
    // leaves room for the second blend. The pair is taken or rejected as a whole.
    if (c > 0 && b > c) {
        settings.concession = c;
        settings.blunder = b;
    } else {
        spdlog::warn(
            "annotations.move_quality_loss: needs 0 < concession ({}) < blunder ({}); keeping {} and {}", c,
            b, settings.concession, settings.blunder);
    }
}

}  // namespace

Rgba moveQualityTint(double loss, const MoveQualitySettings& settings) {
    // NaN fails both comparisons below and would come out as the worst colour; as zero it gets the
    // best.
    if (std::isnan(loss)) loss = 0.0;
    if (loss <= settings.concession) return blend(settings.best, settings.middle, loss / settings.concession);
    if (loss < settings.blunder) {
        // With concession 2 and blunder 6, a loss of 4 gives (4 - 2) / (6 - 2) = 0.5, halfway from
        // middle to worst.
        return blend(settings.middle, settings.worst,
                     (loss - settings.concession) / (settings.blunder - settings.concession));
    }
    return settings.worst;
}

std::vector<OverlayCandidate> buildOverlayCandidates(const AnalysisReport& report,
                                                     const OverlayPointSet& unlabelled,
                                                     const OverlayPointSet& leaveOut, std::size_t maxEntries,
                                                     const MoveQualitySettings& settings) {
    std::vector<OverlayCandidate> entries;
    if (report.candidates.empty() || maxEntries == 0) return entries;

    std::vector<AnalysisCandidate> shown;
    for (const auto& c : report.candidates) {
        if (c.visits > 0 && (c.move.type == MoveType::NORMAL || c.move.type == MoveType::PASS))
            shown.push_back(c);
    }
    if (shown.empty()) return entries;
    // Stable, so candidates equal in rank and visits keep the report's order.
    std::stable_sort(shown.begin(), shown.end(), displayedBefore);

    // Taken before any point is left out: when the top move is in leaveOut, the others are still
    // measured against it.
    const double reference = shown.front().winrate;
    char nextLetter = 'A';
    for (const auto& c : shown) {
        // Counts finished entries, so points skipped through leaveOut use up no place.
        if (entries.size() >= maxEntries) break;
        OverlayCandidate entry;
        if (c.move.type == MoveType::PASS) {
            entry.vertex = Vertex::none();
            entry.label = "pass";
            entry.isPass = true;
        } else {
            const std::pair<int, int> point{c.move.vertex.x, c.move.vertex.y};
            if (leaveOut.contains(point)) continue;
            entry.vertex = c.move.vertex;
            // A letter is spent only when given, so passes and unlabelled points leave no gap in
            // the sequence. After Z, further entries are still added, but without a letter.
            if (!unlabelled.contains(point) && nextLetter <= 'Z') entry.label = std::string(1, nextLetter++);
        }
        // The distance counts in either direction: against a reference of 0.60, winrates of 0.55
        // and 0.65 both give a loss of 0.05.
        entry.color = moveQualityTint(std::abs(reference - c.winrate), settings);
        entries.push_back(std::move(entry));
    }
    return entries;
}

MoveQualitySettings loadMoveQualitySettings(const nlohmann::json& configAnnotations,
                                            const nlohmann::json& shaderAnnotations) {
    MoveQualitySettings settings;
    applyQualityPalette(settings, configAnnotations);
    // Applied second, so a valid shader colour replaces the configured one slot by slot.
    applyQualityPalette(settings, shaderAnnotations);
    // Thresholds are a matter of taste in judging moves, not of a scene's
    // look: a shader does not get to change them.
    applyLossThresholds(settings, configAnnotations);
    return settings;
}

}  // namespace kivra
