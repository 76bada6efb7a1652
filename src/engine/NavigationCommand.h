// NavigationCommand: one request of the interface to move through the game
// record (or to have the kibitz engine play at the cursor). The interface
// queues them on the game controller; the game thread carries them out one
// after another, because every step also moves the engines.
#pragma once

#include "game/Types.h"

#include <cstdint>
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

struct NavigationCommand {
    NavigationKind kind = NavigationKind::Back;
    Move move{};                         // ToVariation
    bool asMainLine = true;              // ToVariation: the move's node becomes the main line
    int32_t pathLength = 0;              // ToTreePath
    std::vector<int32_t> branchChoices;  // ToTreePath: the child taken at each fork
};

}  // namespace kivra
