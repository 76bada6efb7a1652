// The message the interface shows about the game (a pass, a resignation, the
// winner, a pause, scoring, a problem's outcome), as the game model, the game
// record's result query and the snapshot carry it.
#pragma once

#include <cstdint>

namespace kivra {

// The numbers 0 to 13 are stored in scenario expectations and state dumps by
// name; they never change. `draw` came later and takes the next number.
enum class GameMessage : int32_t {
    none = 0,
    white_pass = 1,
    black_pass = 2,
    white_resigns = 3,
    black_resigns = 4,
    black_resigned = 5,
    white_resigned = 6,
    white_won = 7,
    black_won = 8,
    paused = 9,
    calculating_score = 10,
    scoring_failed = 11,
    tsumego_solved = 12,
    tsumego_wrong = 13,
    draw = 14,  // a scored game with no winner (jigo), recorded as RE[0]
    // A loaded game stops before a move that cannot be played; the argument
    // names it ("12 (B D4)").
    unplayable_move = 15,
    // A game the record says was won on time or by forfeit: nothing is counted.
    black_won_on_time = 16,
    white_won_on_time = 17,
    black_won_by_forfeit = 18,
    white_won_by_forfeit = 19,
    // A move of the user's held for a referee that never started was not
    // played; the argument names the move ("D4").
    held_move_not_played = 20,
    // A game the record calls void ("Void"): it ended with no result.
    void_game = 21,
    // A handicap set up with no engine running to place its stones: the
    // game is even. The argument is the number of stones ("4").
    handicap_not_placed = 22,
};

}  // namespace kivra
