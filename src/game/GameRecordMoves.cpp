// Growing the game tree and moving its cursor: plays, passes and resignations,
// undo, following children and saved paths, promotions, the copy of a finished
// game for a new branch, board rebuilding, bad-move marks; then the results and
// comments written about a game.
#include <spdlog/spdlog.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "game/Board.h"
#include "game/GameRecord.h"
#include "game/GameRecordDetail.h"

namespace kivra {

using namespace record_detail;
using sgf::Property;
using sgf::PropertyType;
using sgf::Value;

namespace {

// A new node holding `m`: the play at `point` (its SGF letters) for a NORMAL
// move, the pass of its colour otherwise. Black is B, every other colour W.
sgf::NodePtr moveNodeFor(const Move& m, const std::string& point, sgf::BoardSize size) {
    const bool black = m.color == Color::Black;
    const sgf::Color color = black ? sgf::Color::Black : sgf::Color::White;
    Value value = m.type == MoveType::NORMAL ? Value::move(point, size, color) : Value::pass(color);
    auto node = sgf::makeNode();
    node->setProperties({Property(black ? PropertyType::B : PropertyType::W, std::move(value))});
    return node;
}

// The position among `node`'s children of the first one holding `m`, or none.
// Passes carry no point: any recorded pass of the colour is the same move. A
// play must name a point; "no point" never matches a stray child. A child
// without a move (setup, comments) holds no move to match.
std::optional<std::size_t> childHolding(const sgf::Node& node, const Move& m, int columns) {
    const bool pass = m.type == MoveType::PASS;
    if (!pass && !m.vertex.isPoint()) return std::nullopt;
    std::size_t i = 0;
    for (const auto& child : node.children()) {
        const std::optional<Move> held = moveOfNode(*child, columns);
        if (held && held->color == m.color && (held->type == MoveType::PASS) == pass &&
            (pass || held->vertex == m.vertex))
            return i;
        ++i;
    }
    return std::nullopt;
}

// Drops what readSessionAhead read once the operation it was read for is
// over, used or not: it must not stand in for the file at a later one.
template <typename T>
struct ResetOnExit {
    std::optional<T>& slot;
    ~ResetOnExit() { slot.reset(); }
};

}  // namespace

// ---------------------------------------------------------------------------
// move and undo
// ---------------------------------------------------------------------------

bool GameRecord::move(const Move& m, bool asMainLine) {
    std::lock_guard lock(recordMutex_);
    ResetOnExit<SessionRead> dropAhead{sessionAhead_};
    const bool play = m.type == MoveType::NORMAL;
    if (!play && m.type != MoveType::PASS && m.type != MoveType::RESIGN) return false;

    if (!game_) {
        const int n = columns() >= 9 && columns() <= 19 ? columns() : 19;
        spdlog::warn("GameRecord::move() called with no game - creating a {}x{} game", n, n);
        boardSize_ = sgf::BoardSize{n, n};
        game_ = std::make_shared<sgf::Game>();
        currentNode_ = game_->root();
        game_->root()->setProperties({Property::boardSize(boardSize_)});
        resultOurs_ = false;
        loadedMainLineEnd_.reset();
    }

    if (m.type == MoveType::RESIGN) {
        if (currentNode_->hasChildren()) {
            spdlog::error(
                "GameRecord::move: refusing to resign mid-tree — the recorded game continues past this "
                "position");
            return false;
        }
        const bool blackResigns = m.color == Color::Black;
        const std::string result = blackResigns ? "W+R" : "B+R";
        recordResult(result);
        unsaved_.raise();
        if (!modified_) {
            modified_ = true;
            appendGameToDocument();
        }
        noteSessionChange();
        spdlog::info("Resignation recorded: {} ({})", result,
                     blackResigns ? "black resigned" : "white resigned");
        return true;
    }

    // An empty point text would be read back as a pass: a play must name a point.
    std::string point;
    if (play) {
        point = vertexToSgfPoint(m.vertex, columns());
        if (point.empty()) {
            spdlog::warn("GameRecord::move: {} is not on the {}x{} board; nothing recorded", moveToString(m),
                         columns(), columns());
            return false;
        }
    }

    if (currentNode_->hasChildren() && hasResult() && resultRecordedHere()) {
        spdlog::debug("Removing game result - creating new main line branch");
        removeResult();
    }
    // A move the cursor already leads to is that child again, not a twin of
    // it: it is followed, and moved to the front as a new main-line move would be.
    sgf::NodePtr node;
    if (const std::optional<std::size_t> held = childHolding(*currentNode_, m, columns())) {
        node = currentNode_->children()[*held];
        if (asMainLine && *held > 0) currentNode_->insertChild(node, currentNode_->firstChild());
    } else {
        node = moveNodeFor(m, point, boardSize_);
        if (asMainLine)
            currentNode_->insertChild(node, currentNode_->firstChild());
        else
            currentNode_->appendChild(node);
    }
    currentNode_ = std::move(node);
    unsaved_.raise();
    if (!modified_) {
        modified_ = true;
        appendGameToDocument();
    }
    noteSessionChange();
    return true;
}

void GameRecord::undo() {
    std::lock_guard lock(recordMutex_);
    sgf::NodePtr parent = currentNode_ ? currentNode_->parent() : nullptr;
    spdlog::debug("GameRecord::undo() called, treeDepth={}, currentNode={}, HasParent={}", getMoveCount(),
                  currentNode_ ? "set" : "null", parent ? "yes" : "no");
    if (parent && game_ && currentNode_ != game_->root()) {
        currentNode_ = std::move(parent);
        spdlog::debug("GameRecord::undo() moved to parent, new depth={}", getMoveCount());
    }
}

// ---------------------------------------------------------------------------
// Following children and paths
// ---------------------------------------------------------------------------

bool GameRecord::navigateToChild(const Move& m, bool promote) {
    if (!currentNode_) return false;
    const std::optional<std::size_t> held = childHolding(*currentNode_, m, columns());
    if (!held) {
        spdlog::debug("navigateToChild: no matching child found for move {}", moveToString(m));
        return false;
    }
    sgf::NodePtr child = currentNode_->children()[*held];
    if (promote && modified_ && *held > 0 && game_) {
        currentNode_->insertChild(child, currentNode_->firstChild());
        noteSessionChange();
        spdlog::debug("navigateToChild: promoted variation to main line");
    }
    currentNode_ = std::move(child);
    spdlog::debug("navigateToChild: moved to child node for move {}", moveToString(m));
    return true;
}

GameRecord::TreePathWalk GameRecord::walkTreePath(int32_t pathLength,
                                                  std::span<const int32_t> branchChoices) const {
    TreePathWalk walk;
    if (!game_) return walk;
    // A negative length counts from the root (see TreePath).
    const bool fromRoot = pathLength < 0;
    const int64_t steps = fromRoot ? -static_cast<int64_t>(pathLength) - 1 : pathLength;
    walk.reached = fromRoot ? game_->root() : setupNode(game_->root());
    for (; walk.steps < steps; ++walk.steps) {
        const int64_t step = walk.steps;
        auto children = walk.reached->children();
        if (children.empty()) {
            spdlog::warn("navigateToTreePath: no children at step {} of {}", step, pathLength);
            return walk;
        }
        int64_t index = 0;
        if (children.size() > 1) {
            if (walk.choices >= branchChoices.size()) {
                spdlog::warn("navigateToTreePath: ran out of branch choices at step {}", step);
                return walk;
            }
            index = branchChoices[walk.choices];
        }
        if (index < 0 || index >= static_cast<int64_t>(children.size())) {
            spdlog::warn("navigateToTreePath: invalid child index {} at step {} (children={})", index, step,
                         children.size());
            return walk;
        }
        if (children.size() > 1) ++walk.choices;
        walk.reached = children[static_cast<std::size_t>(index)];
    }
    walk.whole = true;
    return walk;
}

bool GameRecord::navigateToTreePath(int32_t pathLength, std::span<const int32_t> branchChoices) {
    if (!game_) return false;
    TreePathWalk walk = walkTreePath(pathLength, branchChoices);
    currentNode_ = walk.whole ? std::move(walk.reached) : setupNode(game_->root());
    return walk.whole;
}

TreePath GameRecord::heldPartOfTreePath(const TreePath& path) const {
    const TreePathWalk walk = walkTreePath(path.pathLength, path.branchChoices);
    if (walk.whole) return path;
    TreePath held;
    if (!game_) return held;
    const auto steps = static_cast<int32_t>(walk.steps);
    held.pathLength = path.pathLength < 0 ? -steps - 1 : steps;
    held.branchChoices.assign(path.branchChoices.begin(),
                              path.branchChoices.begin() + static_cast<std::ptrdiff_t>(walk.choices));
    return held;
}

void GameRecord::promoteCurrentPathToMainLine() {
    if (!game_ || !currentNode_) return;
    std::vector<sgf::NodePtr> path;
    for (auto node = currentNode_; node && node != game_->root(); node = node->parent()) path.push_back(node);
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        sgf::NodePtr parent = (*it)->parent();
        if (!parent) continue;
        sgf::NodePtr first = parent->firstChild();
        if (first != *it) {
            parent->insertChild(*it, first);
            noteSessionChange();
            spdlog::debug("promoteCurrentPathToMainLine: promoted node to first child");
        }
    }
}

// ---------------------------------------------------------------------------
// A new game from a finished one
// ---------------------------------------------------------------------------

bool GameRecord::branchFromFinishedGame(const Move& m) {
    std::lock_guard lock(recordMutex_);
    ResetOnExit<SessionRead> dropAhead{sessionAhead_};
    if (!game_ || !currentNode_) return false;
    // Only a play or a pass is a move to record; a play needs a point.
    std::string point;
    if (m.type == MoveType::NORMAL) {
        point = vertexToSgfPoint(m.vertex, columns());
        if (point.empty()) {
            spdlog::warn("branchFromFinishedGame: {} is not on the board; nothing recorded", moveToString(m));
            return false;
        }
    } else if (m.type != MoveType::PASS) {
        spdlog::debug("branchFromFinishedGame: {} is not a move to record", moveToString(m));
        return false;
    }
    spdlog::info("branchFromFinishedGame: creating fresh game copy from finished game");

    std::vector<sgf::NodePtr> path;
    for (auto node = currentNode_; node && node != game_->root(); node = node->parent()) path.push_back(node);
    std::reverse(path.begin(), path.end());

    auto copy = std::make_shared<sgf::Game>();
    std::vector<Property> rootProperties;
    for (const Property& p : game_->root()->properties()) {
        if (p.type() == PropertyType::RE || p.type() == PropertyType::GN) continue;
        if (p.type() == PropertyType::DT)
            rootProperties.emplace_back(PropertyType::DT, Value::simpleText(timeText(kDateTimeFormat)));
        else
            rootProperties.push_back(p);
    }
    rootProperties.emplace_back(PropertyType::GN, Value::simpleText(gameName(nextGameNumber())));
    copy->root()->setProperties(std::move(rootProperties));

    sgf::NodePtr last = copy->root();
    for (const auto& original : path) {
        auto node = sgf::makeNode();
        node->setProperties(original->propertyList());
        last->appendChild(node);
        last = std::move(node);
    }
    auto moveNode = moveNodeFor(m, point, boardSize_);
    last->appendChild(moveNode);

    takeNewGame(std::move(copy), std::move(moveNode), true);
    appendGameToDocument();
    spdlog::info("branchFromFinishedGame: created new game with {} moves + new branch", path.size());
    return true;
}

// ---------------------------------------------------------------------------
// Boards and marks
// ---------------------------------------------------------------------------

void GameRecord::buildBoardFromMoves(Board& board, Vertex& koPoint) const {
    const int n = columns();
    board.reset(n);
    koPoint = Vertex::none();
    placeSetupStones(board);
    const std::vector<Move> moves = getMovesToCurrent();
    const int applied = board.replayMoves(moves);
    koPoint = board.koPoint();
    if (static_cast<std::size_t>(applied) < moves.size()) {
        spdlog::error(
            "buildBoardFromMoves: replayed only {} of {} moves — the displayed position is incomplete (see "
            "the preceding replayMoves warning)",
            applied, moves.size());
    }
    spdlog::debug("buildBoardFromMoves: replayed {} moves, {} black stones, {} white stones on board",
                  moves.size(), board.countStones(Color::Black), board.countStones(Color::White));
}

void GameRecord::placeSetupStones(Board& board) const {
    if (!game_) return;
    // One stone a point: the black ones first, then the white ones on the
    // points still free, as the game setup gives them to the engines.
    const int n = board.size();
    for (const Color colour : {Color::Black, Color::White}) {
        forEachSetupValue(game_->root(), [&](Color c, const Value& v) {
            if (c != colour) return;
            const Vertex point = sgfPointToVertex(v.raw(), n);
            if (point.isOnBoard(n) && board.colorAt(point.x, point.y) == Color::Empty)
                board.setStone(point, c);
        });
    }
}

void GameRecord::markBadMove() {
    if (!currentNode_ || !game_) return;
    // One BM per node: a second mark replaces the first.
    currentNode_->putProperty(Property(PropertyType::BM, Value::number(1)));
    noteSessionChange();
}

// ---------------------------------------------------------------------------
// Results and comments
// ---------------------------------------------------------------------------

void GameRecord::recordResult(const std::string& text) {
    game_->root()->putProperty(Property(PropertyType::RE, Value::simpleText(text)));
    resultOurs_ = true;
    noteSessionChange();
}

void GameRecord::finalizeGame(float score) {
    std::lock_guard lock(recordMutex_);
    if (!game_ || !game_->root()) return;
    if (isResignation()) {
        spdlog::debug("finalizeGame: resignation result already set ({}), skipping",
                      firstRaw(game_->root()->property(PropertyType::RE)));
        return;
    }
    if (!std::isfinite(score)) {
        spdlog::warn("finalizeGame: score {} is not a number; no result recorded", score);
        return;
    }
    std::string text = "0";  // a jigo: nobody won
    if (score != 0.0f) {
        // Plain digits, never an exponent: RE must read back as the score.
        char digits[64] = {};
        const auto written =
            std::to_chars(digits, digits + sizeof digits - 1, std::fabs(score), std::chars_format::fixed);
        text = std::string(score < 0 ? "W+" : "B+") + std::string(digits, written.ptr);
    }
    recordResult(text);
}

void GameRecord::appendComment(const std::string& text) {
    if (!currentNode_) return;
    std::string comment = firstRaw(currentNode_->property(PropertyType::C));
    comment += text;
    comment += ' ';
    currentNode_->putProperty(Property(PropertyType::C, Value::simpleText(std::move(comment))));
    noteSessionChange();
}

}  // namespace kivra
