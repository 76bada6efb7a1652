// Player: everyone who takes part in a game, human or engine, as the game
// thread sees them. The game thread asks the player to move with genmove and
// keeps it in step with play, boardsize, komi, clear_board and undo; a player
// that has no position of its own (a human) just accepts those.
//
// Engine is a player that can also score a finished position. Players are
// shared: the registry owns them and hands out shared pointers, so a player the
// registry drops stays alive for whoever still holds it (the game thread in the
// middle of a genmove, a caller iterating a copy of the player list).
#pragma once

#include "game/Types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kivra {

class Board;

// Bits of Player::kind().
struct PlayerKind {
    static constexpr int32_t Any = 1;      // every player
    static constexpr int32_t Human = 2;    // a person at this computer
    static constexpr int32_t Engine = 4;   // a program speaking GTP
    static constexpr int32_t FromSgf = 8;  // made for a player name read from an SGF record
};

class Player {
public:
    Player(std::string name, int32_t kind) : name_(std::move(name)), kind_(kind) {}
    virtual ~Player() = default;
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // The move of the side `colorToMove`. Every failure is a move of type
    // INVALID (or INTERRUPT when the wait was broken off), never an exception.
    virtual Move genmove(Color colorToMove) = 0;
    // Keeping the player in step with the game; a player without a position of
    // its own accepts everything.
    virtual bool play(const Move& move);
    virtual bool boardsize(int size);
    // Places `count` handicap stones the player's way and fills `stones` with
    // them. Only engines know how: the base refuses.
    virtual bool fixedHandicap(int count, std::vector<Vertex>& stones);
    virtual bool komi(float komi);
    virtual bool clearBoard();
    virtual bool undo();

    // The display name; fixed at construction.
    std::string name() const { return name_; }

    // Hands over a move the user made (or an interruption); only players that
    // wait for one care.
    virtual void deliverMove(const Move& move);

    int32_t kind() const { return kind_; }
    bool isEngine() const { return (kind_ & PlayerKind::Engine) != 0; }
    bool isHuman() const { return (kind_ & PlayerKind::Human) != 0; }
    bool isFromSgf() const { return (kind_ & PlayerKind::FromSgf) != 0; }

private:
    const std::string name_;
    const int32_t kind_;
};

// A final score: points, positive when Black leads. `score` means nothing
// unless `valid`.
struct FinalScore {
    float score = 0.0f;
    bool valid = false;
};

class Engine : public Player {
public:
    using Player::Player;

    // The engine's count of the current position.
    virtual FinalScore finalScore() = 0;
    // Asks which stones are dead and which in seki, marks the territory on
    // `board` and stores the score there; true when the board now holds a
    // valid score (its territoryReady says the same).
    virtual bool applyTerritory(Board& board) = 0;
};

}  // namespace kivra
