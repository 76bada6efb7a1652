// The stones lying in the two containers beside the board. Each pile is laid
// once per new game, stone by stone: every stone drops to the lowest place
// where it rests in the container's spherical hollow, on the stones already
// there. The result goes into BoardMetrics::bowlTable for the scene shader.
#pragma once

#include "game/BoardMetrics.h"

#include <array>
#include <random>
#include <span>

namespace kivra {

// Where the next stone comes to rest on top of `pile` (the stones already in
// this container), for the hollow and stone shape of `m` (bowlRadius,
// restRadius, stoneHeight, faceRadius). The angle is left 0. Deterministic.
PileStone restingPlace(std::span<const PileStone> pile, const BoardMetrics& m);

// Lays kPileStones stones into each of the two containers, each container
// starting empty, and fills m.bowlTable (first container's stones in laying
// order, then the second's). Rotations come from `rng` scaled into the bounds
// of `angles` -- the game model passes its Board's generator, so the two
// piles lie alike and turn differently. Returns the stones laid per container.
std::array<int, 2> layStonePiles(BoardMetrics& m, std::mt19937& rng,
                                 const std::uniform_real_distribution<float>& angles);

}  // namespace kivra
