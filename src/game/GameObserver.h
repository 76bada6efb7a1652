// The notifications the game controller sends about the game, to every
// observer in order: the game model first, the board view second. Slots run
// on the game thread (during game setup, on the thread running the setup) and
// must return quickly; an observer other than the model takes no lock of the
// game core.
#pragma once

#include <string>
#include <vector>

#include "game/Types.h"

namespace kivra {

class Board;

class GameObserver {
public:
    virtual ~GameObserver() = default;

    // Navigation put a move's stone on the board (forward, to a variation).
    virtual void onStonePlaced(const Move& move) = 0;
    // The game loop accepted a move; `comment` is text to attach to it (may be empty).
    virtual void onGameMove(const Move& move, const std::string& comment) = 0;
    // Komi changed (new game, komi setting).
    virtual void onKomi(float komi) = 0;
    // Handicap stones were placed.
    virtual void onHandicap(const std::vector<Vertex>& stones) = 0;
    // A new game or board of `boardSize` lines begins.
    virtual void onNewGame(int boardSize) = 0;
    // A whole new position: after a move, a load, navigation, handicap or scoring.
    virtual void onBoardChange(const Board& board) = 0;
    // A seat got another player; seat 0 is Black, any other value White.
    virtual void onPlayerChanged(int seat, const std::string& name) = 0;
};

}  // namespace kivra
