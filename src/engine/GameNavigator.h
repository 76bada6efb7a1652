// GameNavigator: moves the record's cursor through the game tree while
// keeping the coach (and, as far as they follow, the other engines) at the
// same position. It runs only on the game thread, for the game controller.
//
// So far only its shape is here -- what it is built from and the busy flag
// the controller reads; the navigation steps themselves are still to be
// written (see NavigationQueue.cpp for where the controller calls them).
#pragma once

#include "engine/Player.h"

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kivra {

class GameController;
class KivraModel;

class GameNavigator {
public:
    using CoachGetter = std::function<std::shared_ptr<Engine>()>;
    using PlayersGetter = std::function<std::vector<std::shared_ptr<Player>>()>;
    // Brings one engine to the record's cursor from scratch; true on success.
    using SyncEngine = std::function<bool(Engine*)>;

    GameNavigator(KivraModel& model, CoachGetter coach, PlayersGetter players, GameController& controller,
                  SyncEngine syncEngine)
        : model_(&model),
          coach_(std::move(coach)),
          players_(std::move(players)),
          controller_(&controller),
          syncEngine_(std::move(syncEngine)) {}
    GameNavigator(const GameNavigator&) = delete;
    GameNavigator& operator=(const GameNavigator&) = delete;

    // Set while a navigation step runs; read by other threads.
    std::atomic<bool> isNavigating{false};

private:
    KivraModel* model_;
    CoachGetter coach_;
    PlayersGetter players_;
    GameController* controller_;
    SyncEngine syncEngine_;
};

}  // namespace kivra
