// GameSnapshot: an immutable picture of everything the interface, the
// commands, the view, the analysis and the controller read about the current
// game. The game model builds one whenever a change must become visible and
// hands it out as a shared pointer to const; a reader on any thread keeps the
// pointer as long as it likes and reads it without a lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/GameMessage.h"
#include "game/Markup.h"
#include "game/Types.h"

namespace kivra {

class Board;
class GameRecord;
struct GameState;

struct GameSnapshot {
    uint64_t moveCount = 0;       // moves on the path from the root to the cursor
    uint64_t viewPosition = 0;    // always moveCount: the position shown is the cursor's
    uint64_t mainLineMoves = 0;   // moves on the main line
    uint64_t variationCount = 0;  // entries of `variations`
    bool navigating = false;      // the record holds a game
    bool atEnd = true;            // the cursor has no continuation
    bool hasResult = false;
    bool showTerritory = false;  // the record says the territory belongs on screen here
    GameMessage result = GameMessage::none;
    int32_t capturedBlack = 0;  // Black's stones taken off the model's board
    int32_t capturedWhite = 0;
    Color colorToMove = Color::Black;
    std::vector<Move> variations;  // the moves of the cursor's children
    bool badMoveOnPath = false;
    bool finished = false;
    uint64_t gameCount = 0;
    std::string comment;
    std::vector<Markup> markup;
    std::string messageArg;
    int32_t boardSize = 0;  // the record's board size (columns)
    std::string sgfFile;    // the external document's path when one is open, else empty
    int32_t gameIndex = 0;  // -1 when the game is not in the document being viewed
    Move lastMove;          // the last move to the cursor; INVALID with no move on the path
    uint64_t lastMoveNumber = 0;
    uint64_t id = 0;          // 1 for the first snapshot a model publishes, +1 for each later one
    std::vector<Move> moves;  // the moves from the root to the cursor in play order
    float komi = 0.0f;
    int32_t handicap = 0;
    bool tsumego = false;  // the game is a problem to solve (the model's one flag)
    std::vector<Vertex> blackSetup;
    std::vector<Vertex> whiteSetup;

    friend bool operator==(const GameSnapshot&, const GameSnapshot&) = default;
};

using SnapshotPtr = std::shared_ptr<const GameSnapshot>;

// A snapshot of the record, the board and the state as they stand, with id 0
// (the publisher numbers it). Runs the record's queries without the record
// mutex: the caller is the thread that changes the tree, or holds it.
std::shared_ptr<GameSnapshot> buildSnapshot(const GameRecord& record, const Board& board,
                                            const GameState& state, const std::vector<Vertex>& blackSetup,
                                            const std::vector<Vertex>& whiteSetup);

}  // namespace kivra
