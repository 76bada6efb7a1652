// What the interface shows about the game being played or viewed: whose turn
// it is, the players, the stones left in the bowls, komi and handicap, the
// current node's comment and marks, the message and the result. The game
// model owns one; the game loop, navigation and the commands write parts of it
// (see KivraModel.h for who locks what).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/GameMessage.h"
#include "game/Markup.h"
#include "game/Types.h"

namespace kivra {

// How the game ended.
enum class EndReason : int32_t {
    none = 0,
    scored = 1,       // two passes; the score decides
    resignation = 2,  // one side resigned
};

struct GameState {
    Color turn = Color::Black;  // the colour to move as the model follows it
    std::string black;          // Black's player name
    std::string white;          // White's player name
    int32_t blackBowl = 32;     // stones left in Black's bowl (32 until the first new game)
    int32_t whiteBowl = 32;
    float komi = 0.5f;
    int32_t handicap = 0;
    std::string comment;         // the comment of the record's current node
    std::vector<Markup> markup;  // the marks of the record's current node
    GameMessage msg = GameMessage::paused;
    std::string messageArg;  // the message's argument: the move number of a pass
    std::string messageName;  // the engine a message names: the referee that did not start
    EndReason endReason = EndReason::none;
    float score = 0.0f;           // final score (positive when Black leads), or -1 / +1 for a resignation
    Color winner = Color::Empty;  // the winner once the game has ended; empty for a draw
    bool holdsStone = false;      // the user holds a stone taken from the bowl over the board
};

}  // namespace kivra
