// LocalHumanPlayer: the person at this computer. Its genmove blocks the game
// thread until the interface hands a move over with deliverMove (a stone
// placed, or an INTERRUPT when the wait must end, or KIBITZED when the user
// asked the kibitz engine to move instead).
#pragma once

#include "engine/Player.h"

#include <condition_variable>
#include <mutex>

namespace kivra {

class LocalHumanPlayer : public Player {
public:
    // Kind Any | Human, plus FromSgf for a player made for a name read from an
    // SGF record.
    explicit LocalHumanPlayer(std::string name, bool fromSgf = false);

    // Waits for a delivered move and takes it; the colour is not looked at.
    Move genmove(Color colorToMove) override;
    // Stores `move` for genmove (replacing one not yet taken) and wakes it. An
    // INVALID move is ignored. Safe on any thread.
    void deliverMove(const Move& move) override;

private:
    Move deliveredMove_{};  // INVALID: nothing waiting to be taken
    std::condition_variable moveCondition_;
    std::mutex moveMutex_;  // guards deliveredMove_
};

}  // namespace kivra
