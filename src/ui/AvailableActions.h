// Which game actions the user may take right now. The rule is split in two so
// that it can be tested without a running game: KivraControl::actionInputs
// gathers a flat ActionInputs from the live objects, and
// computeAvailableActions turns it into AvailableActions without touching
// anything else.
#pragma once

#include "game/GamePhase.h"

namespace kivra {

struct ActionInputs {
    GamePhase phase = GamePhase::setup;
    bool ready = false;           // the interface accepts events (initialised, not rebuilding selects)
    bool engineThinking = false;  // an engine computes a move
    // The game being played goes to an engine next: it is about to be asked
    // for a move, or is being asked.
    bool engineTurnAhead = false;
    bool localMovePending = false;  // the person's move is on its way to the game
    // The game's handicap stones wait for an engine that is still starting
    // to place them: no move may be played before.
    bool handicapWaits = false;
    bool humanToMove = false;
    bool engineToMove = false;
    bool engineVsEngine = false;  // two engines play each other outside analysis mode
    bool tsumego = false;
    bool badMoveOnPath = false;  // a node from the root to the cursor carries BM
    bool atEnd = true;           // the cursor is at the end of its line
    bool showTerritory = false;
    bool hasContent = false;  // moves or setup stones to clear
    bool unsaved = false;     // a save to the session file would write changes
    bool evaluationAvailable = false;  // an analysis engine can be run
    bool noReferee = false;            // no engine runs or is starting: no move can be played
};

struct AvailableActions {
    bool start = false;
    bool pass = false;
    bool resign = false;
    bool undo = false;
    bool play = false;
    bool kibitz = false;
    bool navigate = false;
    bool territory = false;
    bool clear = false;
    bool save = false;
    bool evaluation = false;

    friend bool operator==(const AvailableActions&, const AvailableActions&) = default;
};

// Pure: nothing is available before the interface is ready.
AvailableActions computeAvailableActions(const ActionInputs& in);

}  // namespace kivra
