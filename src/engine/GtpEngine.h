// GtpEngine: an engine player that speaks the Go Text Protocol to a child
// process through its GtpClient. It keeps no position of its own beyond the
// board size it was last told: the controller brings it to a position with
// boardsize, clear_board, komi and play, and every point the engine names is
// checked against that size.
//
// A GTP failure never throws here: operations return false, an INVALID move or
// an invalid score, and the caller decides.
#pragma once

#include "engine/GtpClient.h"
#include "engine/Player.h"

#include <atomic>
#include <string>
#include <vector>

namespace kivra {

class GtpEngine : public Engine, public GtpClient {
public:
    // Starts the engine (see GtpClient); throws what GtpClient throws.
    GtpEngine(std::string name, const std::string& command, const std::string& parameters,
              const std::string& folder, const nlohmann::json& messages);

    Move genmove(Color colorToMove) override;
    bool play(const Move& move) override;
    bool boardsize(int size) override;
    bool fixedHandicap(int count, std::vector<Vertex>& stones) override;
    bool komi(float komi) override;
    bool clearBoard() override;
    bool undo() override;

    FinalScore finalScore() override;
    bool applyTerritory(Board& board) override;

    // The board size the engine last accepted (19 until then): the points it
    // names must lie on a board of this size.
    int boardSize() const { return boardSize_.load(); }

    // The text of a "komi" command for `komi`: the shortest form of up to six
    // significant digits (7.5, 0.5, 6), whatever the process locale.
    static std::string komiCommand(float komi);
    // Reads a successful "final_score" answer line ("= B+7.5", "= W+0.5", "= 0").
    static FinalScore parseFinalScore(const std::vector<std::string>& reply);

private:
    bool simple(const std::string& command);

    std::atomic<int> boardSize_{kMaxBoardSize};
};

// Reads GTP vertices from `text` until it holds no further vertex, appending
// each to `out`. False (with `out` possibly partly filled) when the text names
// something that is not a point of a board of `boardSize` lines: an engine that
// does so is out of step with us, and its answer is not used.
bool readBoardVertices(const std::string& text, int boardSize, std::vector<Vertex>& out);

}  // namespace kivra
