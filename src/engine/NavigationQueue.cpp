// The game thread's side of the navigation queue: the requests, in order,
// while the engines are in step with the record.
//
// Carrying a command out through the navigator is still to be written; until
// then executeNavigation only reports the request, so that queued requests
// neither pile up nor keep the loop's waits awake.
#include "engine/GameController.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace kivra {

void GameController::processNavigationQueue() {
    while (true) {
        NavigationCommand command;
        {
            std::lock_guard lock(queueMutex);
            if (navigationQueue.empty()) return;
            // Out of step, only a saved tree path may run (it brings the coach
            // along itself); everything behind the front waits with it.
            if (syncState.load() != SyncState::Synced &&
                navigationQueue.front().kind != NavigationKind::ToTreePath)
                return;
            command = std::move(navigationQueue.front());
            navigationQueue.pop_front();
            ++navigationInFlight;
        }
        executeNavigation(command);
        --navigationInFlight;
    }
}

void GameController::executeNavigation(const NavigationCommand& command) {
    spdlog::warn("navigation: request {} cannot be carried out yet", static_cast<int>(command.kind));
}

}  // namespace kivra
