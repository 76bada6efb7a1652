// Read-only questions about the game tree at the cursor. None takes a lock or
// copies the tree; each walks from the cursor or the root and stops as soon as
// it knows its answer.
#include <spdlog/spdlog.h>

#include <algorithm>

#include "game/GameRecord.h"
#include "game/GameRecordDetail.h"

namespace kivra {

using namespace record_detail;
using sgf::Property;
using sgf::PropertyType;

// The first B or W property whose value reads as a move decides, and later ones are ignored. Empty
// means the node holds no move, as with a setup or comment node. The result is a play or a pass,
// since a resignation goes into the root's RE instead. The board size is used just to turn the
// point's letters into a vertex.
std::optional<Move> moveOfNode(const sgf::Node& node, int boardSize) {
    for (const Property& p : node.properties()) {
        if (p.type() != PropertyType::B && p.type() != PropertyType::W) continue;
        const sgf::Value* value = p.value();
        if (value == nullptr) continue;
        std::optional<sgf::GoMove> move = value->move();
        if (!move) continue;
        const Color color = p.type() == PropertyType::B ? Color::Black : Color::White;
        // The vertex of a pass is filler. Test the type before using the point, as childHolding
        // does when it matches passes by colour alone.
        if (move->pass) return Move{MoveType::PASS, Vertex{0, 0}, color};
        return Move{MoveType::NORMAL, sgfPointToVertex(move->point, boardSize), color};
    }
    return std::nullopt;
}

namespace {

bool bearsMove(const sgf::Node& node) {
    // Whether a node holds a move does not depend on the board size.
    return moveOfNode(node, kMaxBoardSize).has_value();
}

bool isPassNode(const sgf::Node& node) {
    std::optional<Move> m = moveOfNode(node, kMaxBoardSize);
    return m && m->type == MoveType::PASS;
}

// A node from `from` back to the root (not the root itself) bears `type`.
bool markedOnPath(const sgf::NodePtr& from, const sgf::NodePtr& root, PropertyType type) {
    for (sgf::NodePtr node = from; node && node != root; node = node->parent())
        if (node->property(type)) return true;
    return false;
}

// Stands for "no move" in the getters below. Callers tell it from a real move by its INVALID type.
Move zeroMove() {
    return Move{MoveType::INVALID, Vertex{0, 0}, Color::Empty};
}

}  // namespace

// ---------------------------------------------------------------------------
// Moves at and around the cursor
// ---------------------------------------------------------------------------

Move GameRecord::getCurrentMove() const {
    // A cursor on a node without a move gives the same answer as no cursor at all.
    if (!currentNode_) return zeroMove();
    return moveOfNode(*currentNode_, columns()).value_or(zeroMove());
}

Move GameRecord::getPreviousMove() const {
    // The fallback here has the colour Black, where zeroMove has Empty, so the colour of an
    // INVALID move must not be read as information.
    const Move none{MoveType::INVALID, Vertex{0, 0}, Color::Black};
    sgf::NodePtr parent = currentNode_ ? currentNode_->parent() : nullptr;
    if (!parent) return none;
    return moveOfNode(*parent, columns()).value_or(none);
}

Move GameRecord::getNextMove() const {
    // Looks at the first child alone, the one the main line follows. If that child holds no move
    // the answer is INVALID, even when a sibling holds one; getVariations lists them all.
    sgf::NodePtr child = currentNode_ ? currentNode_->firstChild() : nullptr;
    if (!child) return zeroMove();
    return moveOfNode(*child, columns()).value_or(zeroMove());
}

// Counts moves rather than nodes: passes count, setup and comment nodes do not, and the root is
// not looked at. A root followed by a setup node, a black play and a white pass gives 2.
uint64_t GameRecord::getMoveCount() const {
    if (!game_ || !currentNode_) return 0;
    uint64_t count = 0;
    for (auto node = currentNode_; node && node != game_->root(); node = node->parent()) {
        if (bearsMove(*node)) ++count;
    }
    return count;
}

std::vector<Move> GameRecord::getMovesToCurrent() const {
    std::vector<Move> moves;
    if (!game_ || !currentNode_) return moves;
    for (auto node = currentNode_; node && node != game_->root(); node = node->parent()) {
        if (auto m = moveOfNode(*node, columns())) moves.push_back(*m);
    }
    // The walk goes from the cursor up, so the list is built newest first. buildBoardFromMoves
    // replays it in order and needs the oldest move in front.
    std::reverse(moves.begin(), moves.end());
    return moves;
}

uint64_t GameRecord::getMainLineMoveCount() const {
    if (!game_) return 0;
    uint64_t count = 0;
    // Independent of the cursor: follows first children from the root to the end of the line.
    // Unlike getMoveCount, it tests the root node too.
    for (const sgf::Node* node = game_->root().get(); node; node = node->firstChild().get()) {
        if (bearsMove(*node)) ++count;
    }
    return count;
}

// Finds the last play at or before the cursor, stepping back over passes, and gives its move
// number. After two plays and two passes the count starts at 4, each pass takes one off, and the
// second play is returned with number 2.
NumberedMove GameRecord::getLastMove() const {
    uint64_t number = getMoveCount();
    if (!game_ || !currentNode_) return {zeroMove(), 0};
    for (auto node = currentNode_; node && node != game_->root(); node = node->parent()) {
        std::optional<Move> m = moveOfNode(*node, columns());
        // Skipped without lowering the number, because getMoveCount did not count this node
        // either.
        if (!m) continue;
        if (m->type == MoveType::NORMAL) return {*m, number};
        --number;
    }
    // Reached when the path holds passes only, or no moves at all.
    return {zeroMove(), 0};
}

std::vector<Move> GameRecord::getVariations() const {
    std::vector<Move> moves;
    if (!currentNode_) return moves;
    for (const auto& child : currentNode_->children()) {
        // Children without a move are left out, so a position in this list can differ from the
        // child's index and must not be used as a branch choice in a TreePath.
        if (auto m = moveOfNode(*child, columns())) moves.push_back(*m);
    }
    spdlog::debug("getVariations: found {} variations from current node", moves.size());
    return moves;
}

bool GameRecord::hasChildren() const {
    return currentNode_ && currentNode_->hasChildren();
}

bool GameRecord::isAtEnd() const {
    // The exact opposite of hasChildren: a missing cursor counts as being at the end.
    return !currentNode_ || !currentNode_->hasChildren();
}

// Still true on setup or comment nodes that come before the first move. It agrees with
// getMoveCount() being 0, but stops at the first move found.
bool GameRecord::isAtStart() const {
    if (!game_ || !currentNode_) return true;
    for (auto node = currentNode_; node && node != game_->root(); node = node->parent()) {
        if (bearsMove(*node)) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Comment and markup of the cursor
// ---------------------------------------------------------------------------

std::string GameRecord::getComment() const {
    if (!currentNode_) return {};
    return firstRaw(currentNode_->property(PropertyType::C));
}

std::vector<Markup> GameRecord::getMarkup() const {
    std::vector<Markup> marks;
    if (!currentNode_) return marks;
    const int n = columns();
    for (const Property& p : currentNode_->properties()) {
        MarkupKind kind;
        switch (p.type()) {
            case PropertyType::TR:
                kind = MarkupKind::triangle;
                break;
            case PropertyType::SQ:
                kind = MarkupKind::square;
                break;
            case PropertyType::CR:
                kind = MarkupKind::circle;
                break;
            case PropertyType::MA:
                kind = MarkupKind::cross;
                break;
            case PropertyType::LB:
                kind = MarkupKind::label;
                break;
            default:
                // Continues the loop over the properties, not just the switch. That way kind is
                // set whenever the code below reads it.
                continue;
        }
        for (const sgf::Value& value : p.values()) {
            if (kind == MarkupKind::label) {
                // A label pairs a point with its text, first and second. A value that is not
                // composed lacks one of them, so it is skipped.
                if (!value.isComposed()) continue;
                Vertex v = sgfPointToVertex(value.first()->raw(), n);
                if (v.isOnBoard(n)) marks.push_back(Markup{v, kind, value.second()->raw()});
            } else {
                // A compressed list ("aa:cc") is not one point and is left out.
                Vertex v = sgfPointToVertex(value.raw(), n);
                if (v.isOnBoard(n)) marks.push_back(Markup{v, kind, {}});
            }
        }
    }
    return marks;
}

// A mark covers every position below it on the branch, not just the node that bears it. With no
// cursor the walk ends at once and the answer is false.
bool GameRecord::hasBadMoveOnPath() const {
    return game_ && markedOnPath(currentNode_, game_->root(), PropertyType::BM);
}

bool GameRecord::hasGoodMoveOnPath() const {
    return game_ && markedOnPath(currentNode_, game_->root(), PropertyType::TE);
}

// ---------------------------------------------------------------------------
// Results and the end of the game
// ---------------------------------------------------------------------------

bool GameRecord::hasResult() const {
    // Asks only whether RE is present, so "?" or unreadable text counts here. Use hasKnownResult
    // to learn whether the game was decided.
    return rootProperty(game_.get(), PropertyType::RE) != nullptr;
}

// finalizeGame relies on this to keep a recorded resignation from being overwritten by a score.
bool GameRecord::isResignation() const {
    const sgf::GameResult result = recordedResult();
    return result.valid && result.winType == sgf::WinType::Resignation;
}

bool GameRecord::isDraw() const {
    return recordedResult().type == sgf::ResultType::Draw;
}

// Reads the root's RE anew on each call and keeps nothing, so a change by recordResult shows in
// the next query.
sgf::GameResult GameRecord::recordedResult() const {
    const Property* re = rootProperty(game_.get(), PropertyType::RE);
    return re ? sgf::GameResult::fromText(firstRaw(re)) : sgf::GameResult{};
}

bool GameRecord::isKnownResult(const sgf::GameResult& result) {
    return result.valid && result.type != sgf::ResultType::Unknown;
}

bool GameRecord::isUncountedResult(const sgf::GameResult& result) {
    // False here does not mean the result can be counted: unreadable text lands here as well.
    // shouldShowTerritory therefore asks hasKnownResult too.
    if (!result.valid) return false;
    // A void game has no score to mark either.
    return result.type == sgf::ResultType::NoResult || result.winType == sgf::WinType::Resignation ||
           result.winType == sgf::WinType::Time || result.winType == sgf::WinType::Forfeit;
}

bool GameRecord::hasKnownResult() const {
    return isKnownResult(recordedResult());
}

bool GameRecord::resultIsUncounted() const {
    return isUncountedResult(recordedResult());
}

GameMessage GameRecord::getResultMessage() const {
    const sgf::GameResult result = recordedResult();
    // "?" and a text we cannot read say nothing about who won.
    if (!isKnownResult(result)) return GameMessage::none;
    // Draws and void games must be dealt with before the colour is worked out, or they would be
    // reported as wins for White.
    if (result.type == sgf::ResultType::Draw) return GameMessage::draw;
    if (result.type == sgf::ResultType::NoResult) return GameMessage::void_game;
    const bool black = result.type == sgf::ResultType::BlackWin;
    switch (result.winType) {
        case sgf::WinType::Resignation:
            // A resignation message names the loser: "W+R" is a win for White, so it gives
            // black_resigned. The time and forfeit messages name the winner.
            return black ? GameMessage::white_resigned : GameMessage::black_resigned;
        case sgf::WinType::Time:
            return black ? GameMessage::black_won_on_time : GameMessage::white_won_on_time;
        case sgf::WinType::Forfeit:
            return black ? GameMessage::black_won_by_forfeit : GameMessage::white_won_by_forfeit;
        case sgf::WinType::WithScore:
        case sgf::WinType::WithoutScore:
            break;
    }
    return black ? GameMessage::black_won : GameMessage::white_won;
}

bool GameRecord::cursorEndsGame() const {
    if (!currentNode_) return false;
    std::optional<Move> m = moveOfNode(*currentNode_, columns());
    if (m && m->type == MoveType::RESIGN) return true;
    if (m && m->type == MoveType::PASS) {
        // Two passes in a row end the game. Their colours are not compared.
        sgf::NodePtr parent = currentNode_->parent();
        if (parent && isPassNode(*parent)) return true;
    }
    // A resignation is written to the root only; it happened where the main
    // line ends.
    return isResignation() && !currentNode_->hasChildren() && onMainLine(currentNode_, game_->root());
}

// A result in the root does not make earlier positions finished: it counts only once the cursor
// has no children. Two passes in a row count even if the tree goes on after them.
bool GameRecord::isFinished() const {
    return cursorEndsGame() || (isAtEnd() && hasKnownResult());
}

// A counted result such as "B+3.5" is enough at a node without children, even when the last move
// was a play. Without such a result, the cursor must stand on a pass that ends the game.
bool GameRecord::shouldShowTerritory() const {
    const bool atEnd = isAtEnd();
    const bool ends = cursorEndsGame();
    const MoveType type = getCurrentMove().type;
    const bool result = hasKnownResult();
    const bool resign = isResignation();
    spdlog::debug("shouldShowTerritory: atEnd={}, finished={}, lastMove={}, hasResult={}, isResign={}", atEnd,
                  ends, type == MoveType::PASS ? "PASS" : (type == MoveType::RESIGN ? "RESIGN" : "other"),
                  result, resign);
    // A game resigned, won on time or by forfeit, or void ended with the board
    // as it stands: there is nothing to count.
    return atEnd && ((ends && type == MoveType::PASS) || (result && !resultIsUncounted()));
}

// Judges the main line wherever the cursor stands. A recorded score alone does not make it
// finished; it takes a resignation or two closing passes.
bool GameRecord::mainLineFinished() const {
    if (!game_) return false;
    if (isResignation()) return true;
    bool last = false;
    bool beforeLast = false;
    for (const sgf::Node* node = game_->root().get(); node; node = node->firstChild().get()) {
        std::optional<Move> m = moveOfNode(*node, columns());
        if (!m) continue;
        // Shift the old value before overwriting it. A play, a pass and a pass leave both flags
        // true; a further play clears last, so passes in mid-game do not count.
        beforeLast = last;
        last = m->type == MoveType::PASS;
    }
    return last && beforeLast;
}

// ---------------------------------------------------------------------------
// Games of the collection and the players
// ---------------------------------------------------------------------------

uint64_t GameRecord::getGameCount() const {
    // An external document takes precedence over the session's. getGameIndex makes the same
    // choice, so that index and count speak of the same collection.
    std::shared_ptr<const sgf::Document> document = externalDocument_ ? externalDocument_ : sessionDocument_;
    return document ? document->games().size() : 0;
}

int32_t GameRecord::getGameIndex() const {
    std::shared_ptr<const sgf::Document> document = externalDocument_ ? externalDocument_ : sessionDocument_;
    if (!document || !game_) return -1;
    const auto& games = document->games();
    // Matches the game object itself, not its contents. A game that is not in the chosen document
    // gives -1.
    auto it = std::find(games.begin(), games.end(), game_);
    return it == games.end() ? -1 : static_cast<int32_t>(it - games.begin());
}

std::pair<std::string, std::string> GameRecord::getPlayerNames() const {
    auto name = [&](PropertyType type, const char* fallback) {
        const Property* p = rootProperty(game_.get(), type);
        std::optional<std::string> text = p && p->value() ? p->value()->simpleText() : std::nullopt;
        return text ? *text : std::string(fallback);
    };
    return {name(PropertyType::PB, "Black"), name(PropertyType::PW, "White")};
}

// ---------------------------------------------------------------------------
// The setup node and tree paths
// ---------------------------------------------------------------------------

sgf::NodePtr GameRecord::setupNode(sgf::NodePtr start) {
    if (!start) return start;
    // Moves along first children while they hold no move, so the result is the last node before
    // the first move of that line. It is the root itself when play starts at once, and the end of
    // the line when there is no move.
    for (sgf::NodePtr next = start->firstChild(); next && !bearsMove(*next); next = next->firstChild()) {
        start = next;
    }
    return start;
}

void record_detail::forEachSetupValue(const sgf::NodePtr& root,
                                      const std::function<void(Color, const sgf::Value&)>& visit) {
    const sgf::Node* setup = GameRecord::setupNode(root).get();
    for (const sgf::Node* node = root.get(); node; node = node->firstChild().get()) {
        for (const Property& p : node->properties()) {
            if (p.type() != PropertyType::AB && p.type() != PropertyType::AW) continue;
            const Color c = p.type() == PropertyType::AB ? Color::Black : Color::White;
            for (const sgf::Value& value : p.values()) visit(c, value);
        }
        // Tested after the visit, so that stones on the setup node itself are included.
        if (node == setup) break;
    }
}

// Walks up from the cursor, noting each node's place among its siblings, and writes a path that
// walkTreePath can follow down again. If the setup node has one child, and that child has three
// with the cursor on the third, the path has length 2 and the single choice 2.
TreePath GameRecord::getTreePath() const {
    TreePath path;
    if (!game_ || !currentNode_) return path;
    const sgf::NodePtr setup = setupNode(game_->root());
    struct Step {
        int32_t index;
        std::size_t siblings;
    };
    std::vector<Step> steps;
    // Stays false when the cursor is above the setup node or on a branch that left before it. The
    // length is then negative: one step from the root is stored as -2, and the root itself as -1,
    // which keeps it apart from 0, the setup node.
    bool reachedSetup = false;
    for (auto node = currentNode_; node;) {
        if (node == setup) {
            reachedSetup = true;
            break;
        }
        sgf::NodePtr parent = node->parent();
        if (!parent) break;
        auto children = parent->children();
        auto it = std::find(children.begin(), children.end(), node);
        steps.push_back(Step{static_cast<int32_t>(it - children.begin()), children.size()});
        node = std::move(parent);
    }
    std::reverse(steps.begin(), steps.end());
    const auto count = static_cast<int32_t>(steps.size());
    // A node off the setup line is found again from the root (see TreePath).
    path.pathLength = reachedSetup ? count : -count - 1;
    for (const Step& step : steps) {
        // Only real forks are stored, because walkTreePath takes a choice only where there is more
        // than one child. Both sides must keep to this rule. Adding or reordering siblings can
        // make a saved path lead elsewhere.
        if (step.siblings > 1) path.branchChoices.push_back(step.index);
    }
    return path;
}

}  // namespace kivra
