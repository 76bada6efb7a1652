/*
 * Hands moves from one thread to another through a single slot: deliverMove fills it, and genmove
 * sleeps on the condition until it is filled.
 */
#include "engine/LocalHumanPlayer.h"

namespace kivra {

LocalHumanPlayer::LocalHumanPlayer(std::string name, bool fromSgf)
    : Player(std::move(name), PlayerKind::Any | PlayerKind::Human | (fromSgf ? PlayerKind::FromSgf : 0)) {}

Move LocalHumanPlayer::genmove(Color) {
    std::unique_lock lock(moveMutex_);
    moveCondition_.wait(lock, [this] { return deliveredMove_.type != MoveType::INVALID; });
    Move move = deliveredMove_;
    // Emptying the slot makes the next genmove wait instead of replaying this move.
    deliveredMove_ = Move{};
    return move;
}

void LocalHumanPlayer::deliverMove(const Move& move) {
    if (move.type == MoveType::INVALID) return;
    {
        std::lock_guard lock(moveMutex_);
        deliveredMove_ = move;
    }
    moveCondition_.notify_one();
}

}  // namespace kivra
