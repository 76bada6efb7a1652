#include "engine/GtpEngine.h"

#include "app/recorder/SessionRecorder.h"
#include "game/Board.h"

#include <spdlog/spdlog.h>

#include <locale>
#include <sstream>

namespace kivra {

namespace {

// Scoring gets a shorter time-out than ordinary commands (an engine that
// cannot count should not hold the game for minutes). Swapped in for the life
// of the guard and put back on every way out, exceptions included. A count
// that runs out of it has failed, but the engine has not: the limit is ours,
// so the engine is ended without counting against its restarts.
class ScoringTimeout {
public:
    explicit ScoringTimeout(GtpClient& client) : client_(client), saved_(client.commandTimeoutMs.load()) {
        const int32_t scoring = client.scoringTimeoutMs.load();
        // A negative scoring time-out means no limit: it never shortens anything.
        if (scoring >= 0 && (saved_ < 0 || saved_ > scoring)) client.commandTimeoutMs = scoring;
        client.timeoutIsOurs = true;
    }
    ~ScoringTimeout() {
        client_.timeoutIsOurs = false;
        client_.commandTimeoutMs = saved_;
    }
    ScoringTimeout(const ScoringTimeout&) = delete;
    ScoringTimeout& operator=(const ScoringTimeout&) = delete;

private:
    GtpClient& client_;
    const int32_t saved_;
};

std::string trimMoveText(const std::string& text) {
    std::size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    std::size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

// The points of every line of a "final_status_list" answer (a leading "=" is
// skipped on each line).
bool readStatusList(const std::vector<std::string>& reply, int boardSize, std::vector<Vertex>& out) {
    for (const auto& line : reply) {
        std::size_t start = (!line.empty() && line[0] == '=') ? 1 : 0;
        if (!readBoardVertices(line.substr(start), boardSize, out)) return false;
    }
    return true;
}

}  // namespace

bool readBoardVertices(const std::string& text, int boardSize, std::vector<Vertex>& out) {
    std::istringstream in(text);
    while (true) {
        // readVertex leaves the vertex alone for a negative row: the marker
        // tells that apart from a real point.
        Vertex vertex{-2, -2};
        if (!readVertex(in, vertex, kMaxBoardSize)) return true;
        if (vertex.x == -2 || !vertex.isOnBoard(boardSize)) return false;
        out.push_back(vertex);
    }
}

GtpEngine::GtpEngine(std::string name, const std::string& command, const std::string& parameters,
                     const std::string& folder, const nlohmann::json& messages)
    : Engine(std::move(name), PlayerKind::Any | PlayerKind::Engine),
      GtpClient(command, parameters, folder, messages) {}

bool GtpEngine::simple(const std::string& command) {
    return isSuccess(send(command));
}

Move GtpEngine::genmove(Color colorToMove) {
    Move move{MoveType::INVALID, Vertex::none(), colorToMove};
    auto reply = send(colorToMove == Color::Black ? "genmove B" : "genmove W");
    if (reply.empty()) {
        spdlog::warn("Invalid GTP response.");
        return move;
    }
    const std::string& line = reply.front();
    spdlog::debug("Parsing move string [{}]", line);
    if (line.size() >= 3 && line[0] == '=') {
        std::string text = trimMoveText(line.substr(1));
        if (!text.empty()) SessionRecorder::instance().recordEngineMove(name(), text);
    }
    std::istringstream in(line);
    readGtpMove(in, move, kMaxBoardSize);
    const int size = boardSize_.load();
    if (move.type == MoveType::NORMAL && !move.vertex.isOnBoard(size)) {
        spdlog::warn("Engine [{}] answered genmove with a point off the {}x{} board: [{}]", name(), size,
                     size, line);
        move.type = MoveType::INVALID;
        move.vertex = Vertex::none();
    }
    return move;
}

bool GtpEngine::play(const Move& move) {
    if (move.type != MoveType::NORMAL && move.type != MoveType::PASS) {
        spdlog::debug("GtpEngine::play: skipping non-playable move type {}", moveToString(move));
        return true;
    }
    // A point off the board has no GTP name: the engine would read whatever
    // the text makes of it. Refused here like an illegal move.
    const int size = boardSize_.load();
    if (move.type == MoveType::NORMAL && !move.vertex.isOnBoard(size > 0 ? size : kMaxBoardSize)) {
        spdlog::warn("Engine [{}]: not sending {}, which is no point of the board", name(),
                     moveToString(move));
        return false;
    }
    return simple("play " + moveToString(move));
}

bool GtpEngine::boardsize(int size) {
    if (!simple("boardsize " + std::to_string(size))) return false;
    boardSize_ = size;
    return true;
}

bool GtpEngine::fixedHandicap(int count, std::vector<Vertex>& stones) {
    auto reply = send("fixed_handicap " + std::to_string(count));
    if (!isSuccess(reply)) return false;
    stones.clear();
    const std::string& line = reply.front();
    if (line.size() <= 2) return true;
    const int size = boardSize_.load();
    if (!readBoardVertices(line.substr(2), size, stones)) {
        spdlog::warn("Engine [{}] placed handicap stones off the {}x{} board: [{}]; not using them", name(),
                     size, size, line);
        stones.clear();
        return false;
    }
    return true;
}

std::string GtpEngine::komiCommand(float komi) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << "komi " << komi;
    return out.str();
}

bool GtpEngine::komi(float komi) {
    return simple(komiCommand(komi));
}

bool GtpEngine::clearBoard() {
    return simple("clear_board");
}

bool GtpEngine::undo() {
    return simple("undo");
}

FinalScore GtpEngine::parseFinalScore(const std::vector<std::string>& reply) {
    FinalScore result;
    if (!isSuccess(reply) || reply.front().size() <= 1) return result;
    std::istringstream in(reply.front().substr(std::min<std::size_t>(2, reply.front().size())));
    in.imbue(std::locale::classic());
    char leader = 0;
    if (!(in >> leader)) return result;
    if (leader == '0') return FinalScore{0.0f, true};
    if (leader != 'B' && leader != 'W') return result;
    float points = 0.0f;
    if (!(in >> points)) return result;
    return FinalScore{leader == 'B' ? points : -points, true};
}

FinalScore GtpEngine::finalScore() {
    ScoringTimeout scoring(*this);
    return parseFinalScore(send("final_score"));
}

bool GtpEngine::applyTerritory(Board& board) {
    ScoringTimeout scoring(*this);
    const int size = board.size();

    auto deadReply = send("final_status_list dead");
    if (deadReply.empty()) {
        // No answer at all (a time-out, an engine that ended or was stopped):
        // the caller knows which and says so.
        board.territoryReady = false;
        return false;
    }
    if (!isSuccess(deadReply)) {
        spdlog::warn("Engine [{}] refused final_status_list ({}); territory not shown", name(),
                     deadReply.front());
        board.territoryReady = false;
        return false;
    }
    std::vector<Vertex> dead;
    if (!readStatusList(deadReply, size, dead)) {
        spdlog::warn("Engine [{}] named dead stones off the {}x{} board; territory not shown", name(), size,
                     size);
        board.territoryReady = false;
        return false;
    }

    std::vector<Vertex> seki;
    auto sekiReply = send("final_status_list seki");
    if (!isSuccess(sekiReply)) {
        spdlog::debug("Engine [{}] did not answer final_status_list seki; assuming no seki", name());
    } else if (!readStatusList(sekiReply, size, seki)) {
        spdlog::warn("Engine [{}] named seki stones off the {}x{} board; territory not shown", name(), size,
                     size);
        board.territoryReady = false;
        return false;
    }
    spdlog::debug("applyTerritory: {} dead stones, {} seki stones from engine", dead.size(), seki.size());

    board.calculateTerritory(dead, seki);
    board.showTerritory = true;
    board.autoTerritory = true;

    FinalScore score = finalScore();
    if (score.valid)
        board.score = score.score;
    else
        spdlog::warn("Engine [{}] gave dead stones but no final_score", name());
    board.territoryReady = score.valid;
    return score.valid;
}

}  // namespace kivra
