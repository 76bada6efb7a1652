// Reading SGF files into the record: loading a game of a file, switching to
// another game of the collection being viewed, the game information handed to
// the caller, the board size of a file at a glance, and the colour to move.
#include <spdlog/spdlog.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>

#include "game/Board.h"
#include "game/GameRecord.h"
#include "game/GameRecordDetail.h"

namespace fs = std::filesystem;

namespace kivra {

using namespace record_detail;
using sgf::Property;
using sgf::PropertyType;

std::optional<std::string> readWholeFile(const std::string& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string content;
    const auto size = fs::file_size(path, ec);
    if (!ec) content.reserve(static_cast<std::size_t>(size));
    // Block reads: a character iterator costs a tenth of a second per 10 MB.
    std::vector<char> block(1 << 16);
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0)
        content.append(block.data(), static_cast<std::size_t>(in.gcount()));
    if (in.bad()) return std::nullopt;
    return content;
}

namespace {

// Larger than any collection a person keeps; reading more would only fill memory.
constexpr std::uintmax_t kMaxSgfFileSize = 256u << 20;

// The bytes of a regular file of a sane size, else none with the reason in
// words for the user. The type is looked at before a byte is read: a FIFO
// would block the reader and a device may never end.
std::optional<std::string> readSgfFile(const std::string& path, std::string& reason) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found) {
        reason = "the file does not exist";
        return std::nullopt;
    }
    if (ec) {
        reason = ec.message();
        return std::nullopt;
    }
    if (status.type() == fs::file_type::directory) {
        reason = "it is a folder";
        return std::nullopt;
    }
    if (status.type() != fs::file_type::regular) {
        reason = "it is not a regular file";
        return std::nullopt;
    }
    const std::uintmax_t size = fs::file_size(path, ec);
    if (!ec && size == 0) {
        reason = "the file is empty";
        return std::nullopt;
    }
    if (!ec && size > kMaxSgfFileSize) {
        reason = fmt::format("the file is larger than {} MB", kMaxSgfFileSize >> 20);
        return std::nullopt;
    }
    std::optional<std::string> content = readWholeFile(path);
    if (!content) reason = "it cannot be read";
    return content;
}

// Whether any node of any game carries a property: a collection of empty
// nodes is what the lenient reader makes of a file that holds no game.
bool holdsAnyProperty(const sgf::Document& document) {
    for (const auto& game : document.games()) {
        std::vector<const sgf::Node*> stack{game->root().get()};
        while (!stack.empty()) {
            const sgf::Node* node = stack.back();
            stack.pop_back();
            if (!node->properties().empty()) return true;
            for (const auto& child : node->children()) stack.push_back(child.get());
        }
    }
    return false;
}

// The point rule of setup stones: two letters within the board, else (-1, -1).
Vertex setupPoint(const sgf::Value& value, int size) {
    return sgfPointToVertex(value.raw(), size);
}

uint64_t movesAbove(const sgf::NodePtr& from, const sgf::NodePtr& root, int size) {
    uint64_t count = 0;
    for (auto node = from; node && node != root; node = node->parent()) {
        if (moveOfNode(*node, size)) ++count;
    }
    return count;
}

sgf::NodePtr mainLineEnd(sgf::NodePtr node) {
    while (node && node->hasChildren()) node = node->firstChild();
    return node;
}

// A node that says nothing of the turn: no move, no setup stones and no
// player to move (a comment, marks, or the empty node some programs leave at
// the end of a line). The turn passes through it unchanged.
bool leavesTheTurn(const sgf::Node& node, int columns) {
    if (moveOfNode(node, columns)) return false;
    for (const Property& p : node.properties()) {
        const PropertyType type = p.type();
        if (type == PropertyType::AB || type == PropertyType::AW || type == PropertyType::AE ||
            type == PropertyType::PL)
            return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Game information
// ---------------------------------------------------------------------------

void GameRecord::extractGameInfo(const sgf::NodePtr& root, LoadedGameInfo& info) {
    info = LoadedGameInfo{};
    for (const Property& p : root->properties()) {
        const sgf::Value* value = p.value();
        if (value == nullptr) continue;
        switch (p.type()) {
            case PropertyType::KM:
                // A komi a float cannot hold is no komi at all.
                if (auto km = value->real(); km && std::fabs(*km) <= std::numeric_limits<float>::max())
                    info.komi = static_cast<float>(*km);
                break;
            case PropertyType::HA:
                if (auto n = value->number()) info.handicap = static_cast<int32_t>(*n);
                break;
            case PropertyType::PB:
                if (auto text = value->simpleText()) info.blackName = *text;
                break;
            case PropertyType::PW:
                if (auto text = value->simpleText()) info.whiteName = *text;
                break;
            case PropertyType::RE:
                if (auto text = value->simpleText()) info.result = sgf::GameResult::fromText(*text);
                break;
            default:
                break;
        }
    }
    // The size first, so that points are read on the right board. Loading has
    // refused every size but 2..19 already; "19:19" counts as 19.
    SizeReading size = readBoardSize(*root);
    if (size.ok) info.boardSize = size.size;

    forEachSetupValue(root, [&info](Color c, const sgf::Value& value) {
        if (!value.stone()) return;
        (c == Color::Black ? info.blackStones : info.whiteStones)
            .push_back(setupPoint(value, info.boardSize));
    });
}

// ---------------------------------------------------------------------------
// Loading and switching
// ---------------------------------------------------------------------------

void GameRecord::placeCursorAfterLoad(bool startAtRoot) {
    sgf::NodePtr setup = setupNode(game_->root());
    currentNode_ = startAtRoot ? setup : mainLineEnd(setup);
    loadedMainLineEnd_ = mainLineEnd(game_->root());
    resultOurs_ = false;
    blockedMove_.reset();
    if (!startAtRoot) stopBeforeBlockedMove(setup);
}

// A position past a move that cannot be played exists nowhere: neither the
// board nor an engine can reach it. The cursor stays before such a move, so
// that what is shown, what the engines are told and the move count agree.
void GameRecord::stopBeforeBlockedMove(const sgf::NodePtr& setup) {
    const int size = columns();
    Board board(size);
    placeSetupStones(board);
    uint64_t number = 0;
    for (sgf::NodePtr node = setup; node != currentNode_;) {
        node = node->firstChild();
        if (!node) break;
        const std::optional<Move> m = moveOfNode(*node, size);
        if (!m) continue;
        ++number;
        if (m->type == MoveType::NORMAL && !board.isLegal(m->vertex, m->color)) {
            std::string text = moveToString(*m);
            if (!m->vertex.isOnBoard(size)) {
                const sgf::Property* p =
                    node->property(m->color == Color::Black ? PropertyType::B : PropertyType::W);
                text = std::string(m->color == Color::Black ? "B[" : "W[") +
                       (p && p->value() ? p->value()->raw() : std::string()) + "]";
            }
            spdlog::warn("Move {} ({}) cannot be played; the game is shown up to the move before it", number,
                         text);
            blockedMove_ = BlockedMove{number, std::move(text)};
            currentNode_ = node->parent();
            return;
        }
        board.play(*m);
    }
}

bool GameRecord::loadFromSGF(const std::string& path, LoadedGameInfo& info, int32_t gameIndex,
                             bool startAtRoot) {
    std::lock_guard lock(recordMutex_);
    auto refuse = [this](std::string reason) {
        std::lock_guard guard(pathMutex_);
        loadFailure_ = std::move(reason);
        return false;
    };
    try {
        // Only the file at the session path is the session file, whatever
        // other files are called.
        const bool sessionFile = samePath(path, sessionPath_);
        if (sessionFile && sessionDocument_ && sessionChanged_.isSet()) {
            // The collection in memory is about to be replaced by the file:
            // what it holds beyond the file goes to disk first.
            spdlog::info("Saving the session before opening it again: {}", sessionPath_);
            if (!saveUnlocked(sessionPath_)) {
                spdlog::error("Not opening [{}]: the session's unsaved games could not be saved first", path);
                return refuse("the session's unsaved games could not be saved first");
            }
        }

        std::string unreadable;
        std::optional<std::string> content = readSgfFile(path, unreadable);
        if (!content) {
            spdlog::error("Failed to read SGF file [{}]: {}", path, unreadable);
            return refuse(unreadable);
        }
        // Text never holds a NUL byte: this is some other kind of file, and
        // the lenient reader would make a game of its stray characters.
        if (content->find('\0') != std::string::npos) {
            spdlog::error("Not an SGF file [{}]: it holds binary data", path);
            return refuse("it is not an SGF file");
        }
        sgf::ReadResult read = sgf::readDocument(*content);
        if (!read.valid || !read.document || !holdsAnyProperty(*read.document)) {
            spdlog::error("Failed to parse SGF file [{}] or no games found", path);
            return refuse("it holds no game");
        }
        const auto& games = read.document->games();
        const auto count = static_cast<int64_t>(games.size());
        int64_t index = gameIndex < 0 ? count - 1 : gameIndex;
        if (index >= count) {
            spdlog::error("Invalid game index {} for SGF file [{}] (contains {} games)", index, path, count);
            return refuse(fmt::format("it has no game {} (it holds {})", index + 1, count));
        }
        std::shared_ptr<sgf::Game> chosen = games[static_cast<std::size_t>(index)];
        SizeReading size = readBoardSize(*chosen->root());
        if (!size.ok) {
            spdlog::error(
                "Cannot load game {} of SGF file [{}]: board size '{}' is not supported (square boards of 2 "
                "to 19 "
                "lines only)",
                index + 1, path, size.text);
            return refuse(
                fmt::format("its board size '{}' is not supported (2 to 19 lines only)", size.text));
        }
        spdlog::info("Loading game {} of {} from SGF file [{}]", index + 1, count, path);
        extractGameInfo(chosen->root(), info);

        game_ = chosen;
        modified_ = false;
        unsaved_.clear();
        trackedInDocument_ = false;
        if (sessionFile) {
            setSessionPathLocked(path);
            spdlog::debug("loadFromSGF: detected today's daily session '{}'", fs::path(path).stem().string());
            sessionDocument_ = read.document;
            gameCounter_ = games.size();
            trackedInDocument_ = true;
            sessionChanged_.clear();
            std::lock_guard aside(asideMutex_);
            if (!read.messages.empty()) {
                spdlog::warn(
                    "Session file [{}] read with {} problems; it is kept aside before the first save over it",
                    path, read.messages.size());
                sessionToKeepAside_ = path;
            } else if (samePath(sessionToKeepAside_, path)) {
                sessionToKeepAside_.clear();
            }
            setExternal(nullptr, {});
            spdlog::debug("loadFromSGF: daily session - adopting doc with {} games", gameCounter_);
        } else {
            setExternal(read.document, path);
            spdlog::debug("loadFromSGF: external SGF with {} games, viewing game {}", count, index);
        }
        boardSize_ = sgf::BoardSize{info.boardSize, info.boardSize};
        placeCursorAfterLoad(startAtRoot);
        {
            std::lock_guard guard(pathMutex_);
            loadedPath_ = path;
            loadFailure_.clear();
        }
        spdlog::info("Successfully loaded SGF file [{}] with {} moves (navigation enabled, startAtRoot={})",
                     path, movesAbove(currentNode_, game_->root(), columns()), startAtRoot);
        return true;
    } catch (const std::exception& e) {
        spdlog::error("Error loading SGF file [{}]: {}", path, e.what());
        return refuse(e.what());
    }
}

std::string GameRecord::loadFailure() const {
    std::lock_guard guard(pathMutex_);
    return loadFailure_;
}

bool GameRecord::switchToGame(int32_t gameIndex, LoadedGameInfo& info, bool startAtRoot) {
    std::lock_guard lock(recordMutex_);
    const bool external = externalDocument_ != nullptr;
    std::shared_ptr<sgf::Document> document = external ? externalDocument_ : sessionDocument_;
    if (!document || gameIndex < 0 || static_cast<std::size_t>(gameIndex) >= document->games().size())
        return false;
    std::shared_ptr<sgf::Game> chosen = document->games()[static_cast<std::size_t>(gameIndex)];
    SizeReading size = readBoardSize(*chosen->root());
    if (!size.ok) {
        spdlog::error(
            "Cannot switch to game {}: board size '{}' is not supported (square boards of 2 to 19 lines "
            "only)",
            gameIndex + 1, size.text);
        return false;
    }
    spdlog::info("Switching to game {} of {}", gameIndex + 1, document->games().size());
    extractGameInfo(chosen->root(), info);
    game_ = std::move(chosen);
    modified_ = false;
    unsaved_.clear();
    trackedInDocument_ = !external;
    boardSize_ = sgf::BoardSize{info.boardSize, info.boardSize};
    placeCursorAfterLoad(startAtRoot);
    spdlog::info("Switched to game {} with {} moves", gameIndex + 1,
                 movesAbove(currentNode_, game_->root(), columns()));
    return true;
}

int32_t GameRecord::peekBoardSize(const std::string& path) {
    try {
        if (!fs::exists(path)) return -1;
        std::optional<std::string> content = readWholeFile(path);
        if (!content) return -1;
        sgf::ReadResult read = sgf::readDocument(*content);
        if (!read.valid || !read.document || read.document->games().empty()) return -1;
        SizeReading size = readBoardSize(*read.document->games().back()->root());
        return size.ok ? size.size : -1;
    } catch (const std::exception& e) {
        spdlog::warn("peekBoardSize failed for {}: {}", path, e.what());
        return -1;
    }
}

// ---------------------------------------------------------------------------
// Colour to move
// ---------------------------------------------------------------------------

Color GameRecord::getColorToMove() const {
    if (currentNode_) {
        if (auto m = moveOfNode(*currentNode_, columns()))
            return m->color == Color::Black ? Color::White : Color::Black;
        // Below nodes that leave the turn alone, the last move above them
        // decides: otherwise an empty node after White's move would give the
        // turn to White again.
        for (sgf::NodePtr node = currentNode_; leavesTheTurn(*node, columns());) {
            node = node->parent();
            if (!node) break;
            if (auto m = moveOfNode(*node, columns()))
                return m->color == Color::Black ? Color::White : Color::Black;
        }
    }
    if (!game_ || !game_->root()) return Color::Black;

    bool handicap = false;
    bool whiteSetup = false;
    const sgf::Node* nodes[] = {game_->root().get(), game_->root()->firstChild().get()};
    for (const sgf::Node* node : nodes) {
        if (node == nullptr) continue;
        for (const Property& p : node->properties()) {
            if (p.type() == PropertyType::PL) {
                const sgf::Value* value = p.value();
                if (value == nullptr) continue;
                if (auto color = value->color()) {
                    spdlog::debug("getColorToMove: PL typed value = {}",
                                  *color == sgf::Color::Black ? "B" : "W");
                    return *color == sgf::Color::Black ? Color::Black : Color::White;
                }
                if (value->isComposed()) continue;
                const std::string& raw = value->raw();
                spdlog::debug("getColorToMove: PL raw value = '{}'", raw);
                if (raw == "B" || raw == "b" || raw == "1") return Color::Black;
                if (raw == "W" || raw == "w" || raw == "2") return Color::White;
            } else if (p.type() == PropertyType::HA) {
                if (auto n = p.value() ? p.value()->number() : std::nullopt; n && *n > 0) handicap = true;
            } else if (p.type() == PropertyType::AW) {
                whiteSetup = true;
            }
        }
    }
    if (whiteSetup && currentNode_ && currentNode_->hasChildren()) {
        if (auto m = moveOfNode(*currentNode_->firstChild(), columns())) {
            spdlog::debug("getColorToMove: inferred from first move color = {}",
                          m->color == Color::Black ? "B" : "W");
            return m->color;
        }
    }
    return handicap && !whiteSetup ? Color::White : Color::Black;
}

}  // namespace kivra
