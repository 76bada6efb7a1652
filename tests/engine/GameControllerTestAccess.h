// The single steps of the game thread that engine tests drive one at a time,
// without a running loop, and the flags they set up scenes with: the
// controller keeps them private.
#pragma once

#include "engine/GameController.h"

#include <cstddef>
#include <mutex>
#include <string>

namespace kivra {

struct GameControllerTestAccess {
    static void processNavigationQueue(GameController& c) { c.processNavigationQueue(); }
    static bool syncEngineToPosition(GameController& c, Player* engine, int* replayed = nullptr) {
        return c.syncEngineToPosition(engine, replayed);
    }
    static void notifyMove(GameController& c, const Move& move, Engine* kibitz, bool kibitzed,
                           const std::string& comment) {
        c.notifyMove(move, kibitz, kibitzed, comment);
    }
    static void setActionPending(GameController& c, bool on) { c.actionPending_ = on; }
    // The engines' state as a test's scene needs it, without a sync running.
    static void setSyncState(GameController& c, SyncState state) { c.syncState_ = state; }
    // The mode as it stands, without setGameMode's refusal for two humans.
    static void setMode(GameController& c, GameMode mode) { c.gameMode_ = mode; }
    static std::size_t queuedNavigation(const GameController& c) {
        std::lock_guard lock(c.queueMutex);
        return c.navigationQueue.size();
    }
};

}  // namespace kivra
