/*
 * Answers for players without overrides, reading and storing nothing, so an override need not call
 * the base.
 */
#include "engine/Player.h"

namespace kivra {

bool Player::play(const Move&) {
    return true;
}

bool Player::boardsize(int) {
    return true;
}

// Leaves `stones` exactly as the caller passed it.
bool Player::fixedHandicap(int, std::vector<Vertex>&) {
    return false;
}

bool Player::komi(float) {
    return true;
}

bool Player::clearBoard() {
    return true;
}

bool Player::undo() {
    return true;
}

void Player::deliverMove(const Move&) {}

}  // namespace kivra
