/*
 * Turns a line count into the lengths and positions the scene is drawn with, and gives them back
 * by index. One pass derives everything from the grid spacing; the readers only map an index to a
 * field, so their numbering has to match the declared field order.
 */
#include "game/BoardMetrics.h"

#include "game/Types.h"

#include <spdlog/spdlog.h>

#include <cmath>

namespace kivra {

bool BoardMetrics::compute(int n) {
    if (!isValidBoardSize(n)) {
        spdlog::warn("BoardMetrics: board size {} refused (a board has 2 to 19 lines); keeping {}", n,
                     boardLines);
        return false;
    }
    // Single precision throughout: the shaders were tuned against these exact floats.
    const float lines = static_cast<float>(n);
    // The grid plus a margin of 1.7 spacings spans 2 units: for 19 lines c = 2 / 19.7, about
    // 0.1015.
    const float c = 2.0f / (lines - 1.0f + 1.7f);
    const float w = 1.05f * c;
    const float t = 0.4f * w;
    const float f = 0.75f * t;
    // Radius of the sphere whose two caps, set base to base, form a lens of width w and height t.
    const float R = (w * w / t + t) / 4.0f;
    const float L = std::sqrt(1.08f / lines);
    const float A = std::sqrt(0.15f) + L - std::sqrt(0.12f);

    boardLines = lines;
    stoneDiameter = w;
    stoneHeight = t;
    faceOffset = R - t / 2.0f;
    edgeHeight = R - t / 2.0f + f / 2.0f;
    edgeThickness = f;
    // Reads the edgeHeight just stored, as restRadius below reads edgeRadius; reordering would mix
    // in the previous size's values.
    edgeRadius = std::sqrt(R * R - edgeHeight * edgeHeight);
    bowlOuterRadius = A;
    // Zero at 9 lines, where L equals sqrt(0.12), and negative on larger boards, which draws the
    // containers inwards.
    bowlInset = A - std::sqrt(0.15f);
    faceRadius = R;
    restRadius = std::sqrt((2.0f * f - t + 2.0f * R) * f + 4.0f * edgeRadius * edgeRadius) / 2.0f;
    bowlRadius = L;
    containers[0] = {-1.5f - bowlInset, -0.35f, 1.0f - 2.7f * A};
    containers[1] = {1.5f + bowlInset, -0.35f, 2.7f * A - 1.0f};
    containers[2] = {-1.5f - bowlInset, 0.35f, 1.0f - 0.5f * A};
    containers[3] = {1.5f + bowlInset, 0.35f, 0.5f * A - 1.0f};
    spacing = c;
    rowSpacing = c * 13.0f / 12.0f;
    return true;
}

float BoardMetrics::value(int i) const {
    // Three floats per container: 16 gives container 1, axis 1, its y.
    if (i >= 12 && i < 24) {
        const Vec3& v = containers[(i - 12) / 3];
        const int axis = (i - 12) % 3;
        return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
    }
    switch (i) {
        case 0:
            return boardLines;
        case 1:
            return stoneDiameter;
        case 2:
            return stoneHeight;
        case 3:
            return faceOffset;
        case 4:
            return edgeHeight;
        case 5:
            return edgeThickness;
        case 6:
            return edgeRadius;
        case 7:
            return bowlOuterRadius;
        case 8:
            return bowlInset;
        case 9:
            return faceRadius;
        case 10:
            return restRadius;
        case 11:
            return bowlRadius;
        case 24:
            return spacing;
        case 25:
            return rowSpacing;
        default:
            return 0.0f;
    }
}

std::array<float, BoardMetrics::kSceneValues> BoardMetrics::values() const {
    std::array<float, kSceneValues> out{};
    for (int i = 0; i < kSceneValues; ++i) out[i] = value(i);
    return out;
}

}  // namespace kivra
