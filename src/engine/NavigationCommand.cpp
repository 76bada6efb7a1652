/*
 * Packs navigation requests into a bounded deque and unpacks them one step at a time. Appending
 * compares a request with the last entry only, so merging keeps the order of requests; taking
 * splits a merged run back into single steps.
 */
#include "engine/NavigationCommand.h"

#include <algorithm>
#include <utility>

namespace kivra {

const char* navigationKindName(NavigationKind kind) {
    switch (kind) {
        case NavigationKind::Back:
            return "Back";
        case NavigationKind::Forward:
            return "Forward";
        case NavigationKind::ToStart:
            return "ToStart";
        case NavigationKind::ToEnd:
            return "ToEnd";
        case NavigationKind::ToVariation:
            return "ToVariation";
        case NavigationKind::Kibitz:
            return "Kibitz";
        case NavigationKind::ToTreePath:
            return "ToTreePath";
    }
    return "unknown";
}

QueueOutcome appendNavigationCommand(std::deque<NavigationCommand>& queue, NavigationCommand command) {
    command.repeat = std::clamp(command.repeat, 1, kMaxNavigationRepeat);
    if (!queue.empty() && queue.back().kind == command.kind) {
        NavigationCommand& last = queue.back();
        switch (command.kind) {
            case NavigationKind::Back:
            case NavigationKind::Forward:
                // Both counts are at most 10000 for entries added here, so the sum cannot
                // overflow; Back 3 followed by Back 2 becomes one entry of 5.
                last.repeat = std::min(kMaxNavigationRepeat, last.repeat + command.repeat);
                return QueueOutcome::Merged;
            case NavigationKind::ToStart:
            case NavigationKind::ToEnd:
                // A second jump to the same end finds nothing left to do.
                return QueueOutcome::Merged;
            default:
                break;
        }
    }
    // Checked only after merging, so a full queue still accepts another Back behind a Back.
    if (queue.size() >= kMaxQueuedNavigation) return QueueOutcome::Dropped;
    queue.push_back(std::move(command));
    return QueueOutcome::Queued;
}

NavigationCommand takeNavigationCommand(std::deque<NavigationCommand>& queue) {
    NavigationCommand& front = queue.front();
    // An entry with repeat 3 stays at the front for two calls, counting down to 1, and the third
    // call removes it.
    if (front.repeat > 1) {
        NavigationCommand step = front;
        step.repeat = 1;
        --front.repeat;
        return step;
    }
    NavigationCommand command = std::move(front);
    queue.pop_front();
    command.repeat = 1;
    return command;
}

}  // namespace kivra
