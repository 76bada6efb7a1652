// NavigationCommand: one request of the interface to move through the game
// record (or to have the kibitz engine play at the cursor). The interface
// queues them on the game controller; the game thread carries them out one
// after another, because every step also moves the engines.
//
// The queue is kept short: a held-down key can ask for steps far faster than
// engines follow them, so a run of the same single step is kept as one entry
// with a repeat count, a repeated jump to the start or the end as one jump,
// and past a fixed number of waiting entries further requests are dropped.
#pragma once

#include "game/Types.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace kivra {

enum class NavigationKind : int32_t {
    Back = 0,         // one move back
    Forward = 1,      // one move forward along the first child
    ToStart = 2,      // back to the first position
    ToEnd = 3,        // forward along first children to the end of the line
    ToVariation = 4,  // play `move` at the cursor: follow the child holding it, or branch
    Kibitz = 5,       // ask the kibitz engine for a move at the cursor and play it
    ToTreePath = 6,   // follow saved branch choices down from the setup node
};

// "Back", "Forward", ... for log lines; "unknown" for a value outside the enumeration.
const char* navigationKindName(NavigationKind kind);

struct NavigationCommand {
    NavigationKind kind = NavigationKind::Back;
    Move move{};                           // ToVariation
    bool asMainLine = true;                // ToVariation: the move's node becomes the main line
    int32_t pathLength = 0;                // ToTreePath
    std::vector<int32_t> branchChoices{};  // ToTreePath: the child taken at each fork
    // Back and Forward: how many single steps this entry stands for. The game
    // thread takes them one at a time, so a merged run behaves exactly like
    // the separate requests it replaced.
    int32_t repeat = 1;
};

// Entries the queue holds at most; requests beyond them are dropped.
inline constexpr std::size_t kMaxQueuedNavigation = 64;
// Steps one Back or Forward entry stands for at most (far beyond any game).
inline constexpr int32_t kMaxNavigationRepeat = 10000;

enum class QueueOutcome {
    Queued,   // appended as a new entry
    Merged,   // folded into the last entry
    Dropped,  // the queue is full
};

// Appends `command` to `queue`, or folds it into the last entry when that is
// the same single step (Back, Forward) or the same jump (ToStart, ToEnd).
// The caller holds the queue's lock.
QueueOutcome appendNavigationCommand(std::deque<NavigationCommand>& queue, NavigationCommand command);

// Takes the next single command from the front of a non-empty `queue`: the
// whole front entry, or one step of a repeated one (which stays, one shorter).
// The caller holds the queue's lock.
NavigationCommand takeNavigationCommand(std::deque<NavigationCommand>& queue);

}  // namespace kivra
