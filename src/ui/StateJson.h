// Pieces of the state snapshot (KivraControl::stateJson) that are worth
// naming on their own: the board fingerprint, the scored board's counts and
// the file chooser's part.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace kivra {

class Board;

// A 32-bit fingerprint of the stones of a size x size board: FNV-style over
// the points row by row from the bottom, Black 2, White 1, empty 0.
uint32_t boardFingerprint(const Board& board, int size);

// What a scored board shows: the points marked as each side's territory
// (those under dead stones included) and the stones marked dead, a stone
// on a point marked as the other side's. All zero while no territory is
// shown.
struct TerritoryCounts {
    int black = 0;
    int white = 0;
    int deadStones = 0;
};
TerritoryCounts countTerritory(const Board& board, int size);

// What the snapshot shows of the file chooser.
struct ChooserState {
    bool registered = false;  // a file chooser is the handler named "open"
    bool active = false;      // its dialog exists and is visible
    std::string path;         // its current folder
    int fileCount = 0;        // entries of the folder listing
    int gameCount = 0;        // rows of the current games page
    std::string file;         // the selected entry's name
    int game = -1;            // the selected game's index in its file
    bool tsumego = false;     // the tsumego box is checked
};

// Writes the seven "chooser_*" keys; null gives the values of no chooser.
void addChooserState(nlohmann::json& state, const ChooserState* chooser);

}  // namespace kivra
