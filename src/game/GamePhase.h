// The phase of the game as the model, the game loop and the commands see it:
// nothing set up yet, being played, being reviewed, or over.
#pragma once

#include <cstdint>

namespace kivra {

enum class GamePhase : int32_t {
    setup = 0,     // no game in progress; a new game can be set up
    playing = 1,   // the game loop is running the game
    paused = 2,    // a game exists but is being reviewed or is interrupted
    finished = 3,  // the game ended by two passes or a resignation
};

// The phase's name in log lines; "unknown" for a value outside the enumeration.
constexpr const char* phaseToString(GamePhase phase) {
    switch (phase) {
        case GamePhase::setup:
            return "setup";
        case GamePhase::playing:
            return "playing";
        case GamePhase::paused:
            return "paused";
        case GamePhase::finished:
            return "finished";
    }
    return "unknown";
}

}  // namespace kivra
