#include "game/Bowls.h"

#include "game/Board.h"

#include <algorithm>
#include <cmath>

namespace kivra {

namespace {

// The candidates form a spiral of 22 turns (the integer square root of the
// candidate count) from the centre out to where a stone still fits.
constexpr int kCandidates = 500;
constexpr float kSpiralAngle = 138.23007f;  // 2 pi * 22

}  // namespace

PileStone restingPlace(std::span<const PileStone> pile, const BoardMetrics& m) {
    const float L = m.bowlRadius;
    const float r = m.restRadius;
    const float t = m.stoneHeight;
    const float R = m.faceRadius;
    const float touch2 = 4.0f * R * R;

    PileStone best;
    best.height = 1000000.0f;
    for (int i = 0; i < kCandidates; ++i) {
        const float share = static_cast<float>(i) / static_cast<float>(kCandidates);
        const float theta = kSpiralAngle * share;
        const float rho = (L - r) * share;
        float x = rho * std::cos(theta);
        float z = rho * std::sin(theta);
        const float v = L * L - x * x - z * z;
        if (v < 0.0f) continue;
        // Resting on the hollow...
        float h = L - std::sqrt(v) + t / 2.0f;
        // ...unless the curved lower face touches the wall first: then the
        // stone slides towards the axis.
        const float G = L - h - R + t / 2.0f;
        const float a = std::sqrt(G * G + x * x + z * z);
        const float H = L / (a + R);
        if (H < 1.0f) {
            x *= H;
            z *= H;
            h = L - R + t / 2.0f - G * H;
        }
        // ...and on top of every stone it overlaps.
        for (const PileStone& s : pile) {
            const float d2 = (x - s.x) * (x - s.x) + (z - s.z) * (z - s.z);
            if (d2 < touch2) h = std::max(h, s.height + std::sqrt(touch2 - d2) - 2.0f * R + t);
        }
        if (h < best.height) best = PileStone{x, h, z, 0.0f};
    }
    return best;
}

std::array<int, 2> layStonePiles(BoardMetrics& m, std::mt19937& rng,
                                 const std::uniform_real_distribution<float>& angles) {
    // Both containers start empty and see the same candidates, so their
    // positions agree: lay the positions once, then turn each stone of the
    // first pile and then of the second, in laying order.
    std::array<PileStone, kPileStones> pile{};
    for (int i = 0; i < kPileStones; ++i) {
        pile[i] = restingPlace(std::span<const PileStone>(pile.data(), static_cast<size_t>(i)), m);
    }
    for (int i = 0; i < kBowlTableEntries; ++i) {
        m.bowlTable[i] = pile[i % kPileStones];
        m.bowlTable[i].angle = static_cast<float>(drawStoneAngle(rng, angles));
    }
    return {kPileStones, kPileStones};
}

}  // namespace kivra
