// Board: rules on the padded cell grid, territory, labels and the stone
// placement of the 3D view. See Board.h for the contracts.
//
//   1. Small helpers (bit sets for const flood fills, the stone angle)
//   2. Construction, reset and queries
//   3. Rules: play, isLegal, replayMoves
//   4. Territory
//   5. Labels
//   6. Stone placement (updateStone, placeFuzzy, fixStone, updateStones)
//   7. Invariant checker
#include "game/Board.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>

namespace kivra {

// ---------------------------------------------------------------------------
// 1. Small helpers
// ---------------------------------------------------------------------------

namespace {

// A visited set over the padded cells for the const flood fills: 56 bytes to
// clear instead of 441, and no shared scratch state, so const queries stay
// safe for concurrent readers.
template <int N>
class CellSet {
public:
    // The high bits of the cell number choose the word and the low six the bit: cell 70 is bit 6
    // of word 1. The number must lie inside the padded grid, since nothing here checks it.
    bool contains(int cell) const { return (words_[cell >> 6] >> (cell & 63)) & 1u; }
    // Inserts `cell`; false when it was already there.
    bool insert(int cell) {
        uint64_t bit = uint64_t{1} << (cell & 63);
        uint64_t& w = words_[cell >> 6];
        if (w & bit) return false;
        w |= bit;
        return true;
    }

private:
    // Rounded up to whole words: 441 padded cells need 7 words, whose 448 bits leave 7 unused.
    std::array<uint64_t, (N + 63) / 64> words_{};
};

// Offsets that count as "no offset": a vertex read from text or built from
// x and y alone.
bool hasNoOffset(const Vertex& v) {
    return v.offsetX == 0.0f && v.offsetY == 0.0f;
}

constexpr double kPi = 3.1415;  // the rotation range of a stone, as the shaders expect it

// Pushing apart: stones touch at 1.01 stone widths; a chain of pushes stops
// after 100 steps, and one placement never moves stones more than this often
// in total, whatever the parameters.
constexpr double kTouchFactor = 1.01;
constexpr int kMaxPushDepth = 100;
constexpr int kPushBudget = 4 * kMaxPoints;

}  // namespace

double drawStoneAngle(std::mt19937& rng, const std::uniform_real_distribution<float>& angles) {
    const double u = static_cast<double>(rng() >> 8) * (1.0 / 16777216.0);
    const double a = angles.a();
    const double b = angles.b();
    return (a + (b - a) * u) * kPi;
}

// ---------------------------------------------------------------------------
// 2. Construction, reset and queries
// ---------------------------------------------------------------------------

Board::Board(int size) : rng(std::random_device{}()) {
    if (!isValidBoardSize(size)) {
        spdlog::warn("Board: size {} refused (a board has 2 to 19 lines); using {}", size, kMaxBoardSize);
        size = kMaxBoardSize;
    }
    // Must hold a valid size before reset runs, because reset falls back on size_ when it refuses
    // its argument.
    size_ = size;
    reset(size);
    // Replaces the count that reset has just raised with a random starting value, so this has to
    // stay after the reset.
    generation_.exchange(static_cast<uint32_t>(rng()));
}

// A refused size still empties the board, at the size it had before; the result only tells whether
// the requested size was taken. The flags for showing territory are not touched here.
bool Board::reset(int size) {
    const bool accepted = isValidBoardSize(size);
    if (!accepted) {
        spdlog::warn("Board::reset: size {} refused (a board has 2 to 19 lines); keeping {}", size, size_);
        size = size_;
    }
    size_ = size;
    // Clears all records and not only those in use, since a change of size changes how many of
    // them belong to the board; checkConsistency expects the rest to be zero.
    render_.fill(StoneRender{});
    for (BoardPoint& p : points_) {
        // Field by field, so that label strings keep their buffers for the next position.
        p.territory = Color::Empty;
        p.label.clear();
        p.labelKind = kNoLabel;
        p.labelColor.reset();
        p.stoneX = 0.0f;
        p.stoneY = 0.0f;
    }
    // The whole grid is marked off the board first and the playing area opened afterwards, which
    // leaves a border around it. The flood fills rely on that border: they look at cell + d
    // without any range check, and kOffBoard matches neither a colour nor Empty.
    cells_.fill(kOffBoard);
    for (int x = 0; x < size_; ++x) {
        // One fill per x works because cells that differ only in y lie next to each other in the
        // grid.
        std::fill_n(cells_.begin() + cellOf(x, 0), size_, static_cast<uint8_t>(Color::Empty));
    }
    capturedBlack_ = 0;
    capturedWhite_ = 0;
    koPoint_ = Vertex::none();
    raiseGeneration();
    return accepted;
}

Color Board::colorAt(int x, int y) const {
    // A point off the board reads as Empty, so a caller that must tell the two apart has to ask
    // isOnBoard first.
    return isOnBoard(x, y) ? static_cast<Color>(cells_[cellOf(x, y)]) : Color::Empty;
}

const BoardPoint& Board::pointAt(int x, int y) const {
    // A shared blank stands in for points off the board, so the returned reference stays valid for
    // any coordinates.
    static const BoardPoint kNoPoint;
    return isOnBoard(x, y) ? points_[pointIndex(x, y)] : kNoPoint;
}

const StoneRender& Board::renderAt(int x, int y) const {
    static const StoneRender kNoRecord;
    return isOnBoard(x, y) ? render_[renderIndex(x, y)] : kNoRecord;
}

int Board::countStones(Color c) const {
    int n = 0;
    for (int x = 0; x < kMaxBoardSize; ++x) {
        for (int y = 0; y < kMaxBoardSize; ++y) {
            uint8_t v = cells_[cellOf(x, y)];
            // Cells beyond a smaller board count as Empty. On a 9x9 board with 10 stones the
            // answer for Empty is therefore 351, not 71.
            Color at = v == kOffBoard ? Color::Empty : static_cast<Color>(v);
            if (at == c) ++n;
        }
    }
    return n;
}

std::vector<Vertex> Board::groupAt(const Vertex& v) const {
    std::vector<Vertex> group;
    if (!isOnBoard(v)) return group;
    const int start = cellOf(v.x, v.y);
    const uint8_t color = cells_[start];
    if (color == static_cast<uint8_t>(Color::Empty)) return group;

    // Depth-first with an explicit stack, neighbours in the fixed order: the
    // start comes first and keeps its offsets.
    CellSet<kCells> visited;
    // A cell can be pushed once from each of its neighbours before it is visited, hence four
    // entries per point and one for the start.
    std::array<int16_t, 4 * kMaxPoints + 1> stack;
    int top = 0;
    stack[top++] = static_cast<int16_t>(start);
    while (top > 0) {
        const int cell = stack[--top];
        // Drops the repeated pushes of a cell that several neighbours reached, so no stone is
        // listed twice.
        if (!visited.insert(cell)) continue;
        if (cells_[cell] != color) continue;
        group.push_back(cell == start ? v : Vertex{xOf(cell), yOf(cell)});
        for (int d : kNeighbour) {
            const int n = cell + d;
            if (cells_[n] == color && !visited.contains(n)) stack[top++] = static_cast<int16_t>(n);
        }
    }
    return group;
}

// The stones need not form one chain, and their colour is not looked at. An empty point next to
// several of them counts once, because only its first insertion raises the count.
int Board::countLiberties(std::span<const Vertex> stones) const {
    CellSet<kCells> counted;
    int liberties = 0;
    for (const Vertex& s : stones) {
        if (!isOnBoard(s)) continue;
        const int cell = cellOf(s.x, s.y);
        for (int d : kNeighbour) {
            const int n = cell + d;
            if (cells_[n] == static_cast<uint8_t>(Color::Empty) && counted.insert(n)) ++liberties;
        }
    }
    return liberties;
}

// ---------------------------------------------------------------------------
// 3. Rules
// ---------------------------------------------------------------------------

int Board::libertiesUpTo(int start, int limit) const {
    // `start` must hold a stone, as the fill follows whatever value it finds there. The count
    // stops at `limit`, so callers can ask "one or more than one" with a limit of 2 without
    // walking a long chain to its end.
    const uint8_t color = cells_[start];
    CellSet<kCells> seen;
    // One entry per point is enough here, unlike in groupAt, because a cell is marked as seen
    // before it is pushed and so goes in at most once.
    std::array<int16_t, kMaxPoints> stack;
    int top = 0;
    int liberties = 0;
    seen.insert(start);
    stack[top++] = static_cast<int16_t>(start);
    while (top > 0) {
        const int cell = stack[--top];
        for (int d : kNeighbour) {
            const int n = cell + d;
            const uint8_t at = cells_[n];
            if (at == static_cast<uint8_t>(Color::Empty)) {
                // The insertion comes first in the condition: an empty point already seen from
                // another stone of the chain must not raise the count again.
                if (seen.insert(n) && ++liberties >= limit) return liberties;
            } else if (at == color && seen.insert(n)) {
                stack[top++] = static_cast<int16_t>(n);
            }
        }
    }
    return liberties;
}

int Board::captureIfDead(int start, int* single) {
    // A fresh stamp marks this fill's cells; on wrap-around the marks start over.
    if (++markStamp_ == 0) {
        // Old marks could equal a stamp that is handed out again after the wrap. Zero means
        // unmarked from here on, which is why the stamps restart at 1.
        marks_.fill(0);
        markStamp_ = 1;
    }
    // The marks are members of the board, so this fill, unlike those of the const queries, must
    // not run at the same time as another one on the same board.
    const uint32_t stamp = markStamp_;
    const uint8_t color = cells_[start];
    // The chain list doubles as the breadth-first queue; the first empty
    // neighbour ends the search (the chain lives).
    std::array<int16_t, kMaxPoints> chain;
    int count = 0;
    marks_[start] = stamp;
    chain[count++] = static_cast<int16_t>(start);
    for (int i = 0; i < count; ++i) {
        const int cell = chain[i];
        for (int d : kNeighbour) {
            const int n = cell + d;
            const uint8_t at = cells_[n];
            // Nothing has been removed yet at this point, so a living chain is left exactly as it
            // was.
            if (at == static_cast<uint8_t>(Color::Empty)) return 0;
            if (at == color && marks_[n] != stamp) {
                marks_[n] = stamp;
                chain[count++] = static_cast<int16_t>(n);
            }
        }
    }
    // Runs only when the whole chain was walked without meeting an empty point. `single` is
    // written only then too, and names the taken stone when the count is 1.
    for (int i = 0; i < count; ++i) cells_[chain[i]] = static_cast<uint8_t>(Color::Empty);
    *single = start;
    return count;
}

int Board::play(const Move& m) {
    // Everything that is not a placement on the board ends here, and it lifts the ko ban as well:
    // after a pass the point may be retaken.
    if (m.type == MoveType::PASS || m.type == MoveType::RESIGN || m.type == MoveType::INVALID ||
        !isOnBoard(m.vertex)) {
        koPoint_ = Vertex::none();
        return 0;
    }
    const Color color = normalizeColor(m.color);
    const uint8_t opp = static_cast<uint8_t>(opponent(color));
    const int cell = cellOf(m.vertex.x, m.vertex.y);
    // The stone goes down before the captures are looked for, so that this point no longer counts
    // as a liberty of the chains around it. Nothing checks that it was empty or that the move is
    // legal; that is for isLegal or the checks in replayMoves to settle beforehand.
    cells_[cell] = static_cast<uint8_t>(color);

    int captured = 0;
    int single = -1;
    if (isStone(color)) {
        for (int d : kNeighbour) {
            // A chain reached through an earlier neighbour is gone by now and is not counted twice.
            if (cells_[cell + d] == opp) captured += captureIfDead(cell + d, &single);
        }
    }

    // A ban lasts for one move, so the old one goes before a new one may be set.
    koPoint_ = Vertex::none();
    if (captured == 1) {
        // A lone stone that took one stone and has that point as its only
        // liberty: retaking at once would repeat the position.
        bool alone = true;
        int liberties = 0;
        for (int d : kNeighbour) {
            const uint8_t at = cells_[cell + d];
            if (at == static_cast<uint8_t>(color)) alone = false;
            if (at == static_cast<uint8_t>(Color::Empty)) ++liberties;
        }
        // Example: Black fills the last liberty of a lone White stone while the other three
        // neighbours of the Black stone are White. One stone is taken, Black's only liberty is the
        // point just emptied, and that point becomes the ko point. Had two stones been taken, or
        // had a Black stone stood beside it, there would be no ban.
        if (alone && liberties == 1) koPoint_ = Vertex{xOf(single), yOf(single)};
    }
    if (captured > 0) {
        // The counters are named after the colour that lost the stones, not the one that took
        // them.
        if (opp == static_cast<uint8_t>(Color::Black)) {
            capturedBlack_ += captured;
        } else {
            capturedWhite_ += captured;
        }
    }
    return captured;
}

bool Board::isLegal(const Vertex& v, Color c) const {
    // Without a ko the ko point is Vertex::none(), and the board test before it has already turned
    // such a vertex away.
    if (!isOnBoard(v) || v == koPoint_) return false;
    const int cell = cellOf(v.x, v.y);
    if (cells_[cell] != static_cast<uint8_t>(Color::Empty) || !isStone(c)) return false;
    const uint8_t own = static_cast<uint8_t>(c);
    const uint8_t opp = static_cast<uint8_t>(opponent(c));
    // A stone that captures is always legal.
    for (int d : kNeighbour) {
        // The empty point itself is a liberty of every chain beside it. A count of 1 therefore
        // means that it is the chain's last one and the stone would take it.
        if (cells_[cell + d] == opp && libertiesUpTo(cell + d, 2) == 1) return true;
    }
    // Otherwise it needs a liberty of its own or a friendly chain that keeps one.
    for (int d : kNeighbour) {
        const uint8_t at = cells_[cell + d];
        if (at == static_cast<uint8_t>(Color::Empty)) return true;
        // One of the friendly chain's liberties is the point about to be filled, so it needs a
        // second one to survive the move.
        if (at == own && libertiesUpTo(cell + d, 2) >= 2) return true;
    }
    return false;
}

int Board::replayMoves(std::span<const Move> moves) {
    // The moves are played onto the board as it stands, without emptying it, but a ko left from
    // earlier play does not bind the first of them.
    koPoint_ = Vertex::none();
    for (size_t i = 0; i < moves.size(); ++i) {
        const Move& m = moves[i];
        const size_t number = i + 1;
        if (m.type == MoveType::NORMAL) {
            const int x = m.vertex.x;
            const int y = m.vertex.y;
            if (!isOnBoard(m.vertex)) {
                spdlog::warn("replayMoves: stopping at move #{} {} — position ({},{}) is off the board",
                             number, moveToString(m), x, y);
                // The result is the number of moves gone through before the stop, and those stay
                // on the board. If the third move is refused, the answer is 2.
                return static_cast<int>(i);
            }
            const uint8_t at = cells_[cellOf(x, y)];
            if (at != static_cast<uint8_t>(Color::Empty)) {
                spdlog::warn("replayMoves: stopping at move #{} {} — position ({},{}) occupied by {}", number,
                             moveToString(m), x, y, at == static_cast<uint8_t>(Color::Black) ? "B" : "W");
                return static_cast<int>(i);
            }
            if (m.vertex == koPoint_) {
                spdlog::warn("replayMoves: stopping at move #{} {} — ko violation at ({},{})", number,
                             moveToString(m), x, y);
                return static_cast<int>(i);
            }
            play(m);
        } else if (m.type == MoveType::PASS) {
            // Passes go through play so that they lift the ko. Moves of other types are stepped
            // over without any effect, yet they count in the result.
            play(m);
        }
    }
    return static_cast<int>(moves.size());
}

void Board::setStone(const Vertex& v, Color c) {
    // Writes the cell and nothing else: no captures, no ko, no change to the render record. Use
    // updateStone when the stone must be seen.
    if (isOnBoard(v)) cells_[cellOf(v.x, v.y)] = static_cast<uint8_t>(normalizeColor(c));
}

// ---------------------------------------------------------------------------
// 4. Territory
// ---------------------------------------------------------------------------

void Board::clearTerritory() {
    for (BoardPoint& p : points_) p.territory = Color::Empty;
}

void Board::calculateTerritory(std::span<const Vertex> dead, std::span<const Vertex> seki) {
    constexpr uint8_t kEmpty = static_cast<uint8_t>(Color::Empty);
    constexpr uint8_t kBlack = static_cast<uint8_t>(Color::Black);
    clearTerritory();

    CellSet<kCells> inSeki;
    for (const Vertex& s : seki) {
        if (isOnBoard(s)) inSeki.insert(cellOf(s.x, s.y));
    }
    // Dead stones count as empty points of the region around them.
    std::array<uint8_t, kCells> grid = cells_;
    for (const Vertex& d : dead) {
        // Only the copy of the grid is changed, so the dead stones stay on the board while their
        // points can become the other side's territory.
        if (isOnBoard(d)) grid[cellOf(d.x, d.y)] = kEmpty;
    }

    CellSet<kCells> visited;
    std::array<int16_t, kMaxPoints> region;
    for (int x = 0; x < size_; ++x) {
        for (int y = 0; y < size_; ++y) {
            const int start = cellOf(x, y);
            // Each empty region is walked once, from the first of its points the scan meets; its
            // later points are already visited and are skipped.
            if (grid[start] != kEmpty || !visited.insert(start)) continue;
            bool touchesBlack = false;
            bool touchesWhite = false;
            bool touchesSeki = false;
            int count = 0;
            region[count++] = static_cast<int16_t>(start);
            for (int i = 0; i < count; ++i) {
                for (int d : kNeighbour) {
                    const int n = region[i] + d;
                    const uint8_t at = grid[n];
                    if (at == kOffBoard) continue;
                    if (at == kEmpty) {
                        if (visited.insert(n)) region[count++] = static_cast<int16_t>(n);
                        continue;
                    }
                    (at == kBlack ? touchesBlack : touchesWhite) = true;
                    // Seki is noticed through the stones that border a region, so one listed stone
                    // on the edge is enough to make the entire region neutral.
                    if (inSeki.contains(n)) touchesSeki = true;
                }
            }
            Color owner = Color::Empty;
            // A region has an owner only when exactly one colour borders it. Touching both makes
            // it neutral, and so does touching none, as on an empty board.
            if (!touchesSeki && touchesBlack != touchesWhite)
                owner = touchesBlack ? Color::Black : Color::White;
            for (int i = 0; i < count; ++i) {
                points_[pointIndex(xOf(region[i]), yOf(region[i]))].territory = owner;
            }
        }
    }
    spdlog::debug("Territory calculated from {} dead stones, {} in seki", dead.size(), seki.size());
}

bool Board::toggleTerritory() {
    showTerritory = !showTerritory;
    // Marks the choice as made by hand, so that setShowTerritory(false) will not undo it.
    autoTerritory = false;
    raiseGeneration();
    return showTerritory;
}

bool Board::setShowTerritory(bool on) {
    if (on && !showTerritory) {
        showTerritory = true;
        autoTerritory = true;
        raiseGeneration();
    } else if (!on && showTerritory && autoTerritory) {
        showTerritory = false;
        autoTerritory = false;
        raiseGeneration();
    }
    return showTerritory;
}

// ---------------------------------------------------------------------------
// 5. Labels
// ---------------------------------------------------------------------------

void Board::setLabel(const Vertex& v, std::string text, std::optional<Rgba> color) {
    if (!isOnBoard(v)) return;
    BoardPoint& p = points_[pointIndex(v.x, v.y)];
    p.label = std::move(text);
    p.labelKind = kTextLabel;
    p.labelColor = color;
    // On a stone only the text is stored and the stone keeps its render record. An empty point has
    // nothing to carry the label, so its record becomes a marker placed exactly on the grid.
    if (colorAt(v) == Color::Empty) {
        StoneRender& r = render_[renderIndex(v.x, v.y)];
        const float g = gridOffset();
        if (r.kind != render_kind::kMarker) labelsDirty = true;
        r.x = static_cast<float>(v.x) - g;
        r.y = static_cast<float>(v.y) - g;
        r.kind = render_kind::kMarker;
    }
}

void Board::setStoneLabel(const Vertex& v, std::string text, Color stone) {
    if (!isOnBoard(v)) return;
    BoardPoint& p = points_[pointIndex(v.x, v.y)];
    p.label = std::move(text);
    p.labelColor.reset();
    // Any colour other than Black gives the white kind. The kind also sets the label's lifetime:
    // updateStone removes such a label together with its stone, while a text label outlives it.
    p.labelKind = stone == Color::Black ? kBlackStoneLabel : kWhiteStoneLabel;
}

void Board::setLabelColor(const Vertex& v, std::optional<Rgba> color) {
    if (!isOnBoard(v)) return;
    BoardPoint& p = points_[pointIndex(v.x, v.y)];
    // A colour without a text is dropped, because checkConsistency treats a colour on an
    // unlabelled point as an error.
    if (!p.label.empty()) p.labelColor = color;
}

void Board::clearLabel(const Vertex& v) {
    if (!isOnBoard(v)) return;
    BoardPoint& p = points_[pointIndex(v.x, v.y)];
    // Leaves the render record alone, so a marker would still be drawn; clearAnnotation and
    // updateStone deal with that themselves.
    p.label.clear();
    p.labelKind = kNoLabel;
    p.labelColor.reset();
}

void Board::clearAnnotation(const Vertex& v) {
    if (!isOnBoard(v)) return;
    // Labels that belong to a stone are not annotations and stay.
    if (points_[pointIndex(v.x, v.y)].labelKind != kTextLabel) return;
    clearLabel(v);
    StoneRender& r = render_[renderIndex(v.x, v.y)];
    if (r.kind == render_kind::kMarker) {
        r.kind = render_kind::kNothing;
        labelsDirty = true;
    }
}

// ---------------------------------------------------------------------------
// 6. Stone placement
// ---------------------------------------------------------------------------

int Board::updateStone(const Vertex& v, Color c) {
    if (!isOnBoard(v)) return 0;
    BoardPoint& p = points_[pointIndex(v.x, v.y)];
    StoneRender& r = render_[renderIndex(v.x, v.y)];
    if (isStone(c)) {
        spdlog::trace("updateStone: PLACE {} at ({},{})", colorToString(c), v.x, v.y);
        Vertex at = v;
        // Zero in both remembered coordinates reads as a point where no stone has lain yet, and
        // placeFuzzy then picks a random place.
        if (hasNoOffset(at) && (p.stoneX != 0.0f || p.stoneY != 0.0f)) {
            // The stone returns to where it lay on this point before.
            const float g = gridOffset();
            // Offsets are counted from the board's corner and stored places from its centre.
            // Adding g here is undone by the subtraction in placeFuzzy, so the stone gets its old
            // place back.
            at.offsetX = p.stoneX + g;
            at.offsetY = p.stoneY + g;
        }
        maxDisplacement = std::max(maxDisplacement, placeFuzzy(at, false));
        // Set only after the pushes have run. Until then a point that held no stone still looks
        // empty to fixStone, so a chain of pushes that comes back round does not move the new
        // stone.
        r.kind = c == Color::Black ? render_kind::kBlackStone : render_kind::kWhiteStone;
        cells_[cellOf(v.x, v.y)] = static_cast<uint8_t>(c);
        return kStonePlaced;
    }
    spdlog::trace("updateStone: REMOVE at ({},{})", v.x, v.y);
    // The remembered stoneX and stoneY are kept in every case, which lets a later stone on this
    // point return to the same place.
    if (p.labelKind != kTextLabel) {
        // A label drawn on the stone leaves with it.
        clearLabel(v);
        r.kind = render_kind::kNothing;
    } else if (!p.label.empty()) {
        const float g = gridOffset();
        r.x = static_cast<float>(v.x) - g;
        r.y = static_cast<float>(v.y) - g;
        r.kind = render_kind::kMarker;
    } else {
        r.kind = render_kind::kNothing;
    }
    cells_[cellOf(v.x, v.y)] = static_cast<uint8_t>(Color::Empty);
    return kStoneRemoved;
}

double Board::placeFuzzy(const Vertex& v, bool noPush) {
    if (!isOnBoard(v)) return 0.0;
    const float g = gridOffset();
    // Decides between a new random place with a new angle and a given place, which draws nothing
    // from the generator.
    const bool fresh = hasNoOffset(v);
    float px = 0.0f;
    float py = 0.0f;
    if (fresh) {
        // Keeps a rare far draw from throwing a stone onto its neighbour: with a fuzzScale of 0.02
        // it lies at most 0.06 from its point in each direction. A scale of zero or less puts it
        // exactly on the grid.
        const float bound = fuzzScale > 0.0f ? 3.0f * fuzzScale : 0.0f;
        const float fx = std::clamp(fuzzDistribution(rng), -bound, bound);
        const float fy = std::clamp(fuzzDistribution(rng), -bound, bound);
        px = static_cast<float>(v.x) - g + fx;
        py = static_cast<float>(v.y) - g + fy;
        spdlog::trace("placeFuzzy NEW random at ({},{}) -> ({},{})", v.x, v.y, px, py);
    } else {
        px = v.offsetX - g;
        py = v.offsetY - g;
        spdlog::trace("placeFuzzy PRESERVE at ({},{}) x={} y={}", v.x, v.y, px, py);
    }
    StoneRender& r = render_[renderIndex(v.x, v.y)];
    BoardPoint& p = points_[pointIndex(v.x, v.y)];
    // Written to the record that is drawn and to the point's memory alike, so that both agree and
    // the place survives the stone's removal.
    r.x = p.stoneX = px;
    r.y = p.stoneY = py;
    if (fresh) lastAngle = drawStoneAngle(rng, angleDistribution);
    r.angle = static_cast<float>(lastAngle);
    // Used for territory marks, which are scattered like stones but must not shift any.
    if (noPush) return 0.0;

    double largest = 0.0;
    // Shared by reference through the whole recursion. The depth limit bounds a single chain, but
    // each pushed stone can push several others, and only this total keeps the branching in check.
    int budget = kPushBudget;
    fixStone(v.x, v.y, 0, largest, budget);
    return largest;
}

void Board::fixStone(int x, int y, int depth, double& largest, int& budget) {
    const double touch = kTouchFactor * static_cast<double>(stoneWidth);
    // Written as a negated comparison so that a width that is not a number also ends here, as well
    // as zero and negative ones.
    if (!(touch > 0.0) || depth >= kMaxPushDepth) return;
    const double vs = verticalScale > 0.0 ? verticalScale : 1.0;
    // A reference, not a copy: if a chain of pushes moves this stone as well, the remaining
    // neighbours are measured from its new place.
    const StoneRender& a = render_[renderIndex(x, y)];
    const int next[4][2] = {{x, y + 1}, {x, y - 1}, {x + 1, y}, {x - 1, y}};
    for (const auto& [bx, by] : next) {
        if (!isOnBoard(bx, by) || budget <= 0) continue;
        StoneRender& b = render_[renderIndex(bx, by)];
        // Only stones are pushed; empty points, territory marks and label markers stay on the grid.
        if (b.kind < render_kind::kBlackStone) continue;
        spdlog::trace("fixStone ({},{})/({},{})", x, y, bx, by);
        // Distances in column spacings: rows lie verticalScale apart.
        double dx = static_cast<double>(b.x) - a.x;
        double dy = (static_cast<double>(b.y) - a.y) * vs;
        double dist = std::hypot(dx, dy);
        // Strictly closer than touching: a stone just pushed to the touch
        // distance does not push back, so chains end.
        if (dist >= touch * (1.0 - 1e-6)) continue;
        if (dist < 1e-9) {
            // On top of each other: push along the grid direction between the points.
            dx = bx - x;
            dy = (by - y) * vs;
            dist = std::hypot(dx, dy);
        }
        // The neighbour moves along the line between the two stones until it lies at the touch
        // distance. With a width of 1, a stone at 0 and its neighbour at 0.9 in the same row, the
        // neighbour goes to 1.01 and `moved` is 0.11.
        const double nx = a.x + dx / dist * touch;
        // The distance was measured with rows stretched by vs, so the y part is divided by it
        // again to get back to board coordinates.
        const double ny = a.y + dy / dist * touch / vs;
        const double moved = std::hypot(nx - b.x, (ny - b.y) * vs);
        spdlog::debug("2nd IF [{},{}]->[{},{}]", b.x, b.y, nx, ny);
        BoardPoint& p = points_[pointIndex(bx, by)];
        b.x = p.stoneX = static_cast<float>(nx);
        b.y = p.stoneY = static_cast<float>(ny);
        // The value reported is the root of the shift divided by the board size, not the shift
        // itself: 0.11 on a 19-line board gives about 0.076.
        largest = std::max(largest, std::sqrt(moved / size_));
        --budget;
        fixStone(bx, by, depth + 1, largest, budget);
    }
}

int Board::updateStones(const Board& source) {
    int result = 0;
    auto takeOverPosition = [&] {
        capturedBlack_ = source.capturedBlack_;
        capturedWhite_ = source.capturedWhite_;
        koPoint_ = source.koPoint_;
    };
    // Runs before the size check and again after the reset, which sets the capture counts and the
    // ko point back to nothing.
    takeOverPosition();
    territoryReady = source.territoryReady;
    scoringFailed = source.scoringFailed;
    score = source.score;
    // Has to be taken over before the loop, which decides by this board's own flag whether areas
    // are shown.
    showTerritory = source.showTerritory;
    autoTerritory = source.autoTerritory;

    if (size_ != source.size_) {
        spdlog::debug("updateStones: size mismatch this={} source={}, resizing", size_, source.size_);
        clearTerritory();
        reset(source.size_);
        takeOverPosition();
        result |= kStonesAppeared;
    }

    int stones = 0;
    int areas = 0;
    for (int y = 0; y < size_; ++y) {
        for (int x = 0; x < size_; ++x) {
            BoardPoint& p = points_[pointIndex(x, y)];
            const Color want = source.colorAt(x, y);
            if (want != colorAt(x, y)) {
                spdlog::trace("stone changed [{},{}]", p.stoneX, p.stoneY);
                // Only points that differ are touched, so unchanged stones keep their place and
                // angle. The vertex carries no offset, so the stone goes where this board
                // remembers one or to a random place. Labels of the source are not copied.
                result |= updateStone(Vertex{x, y}, want);
                if (want != Color::Empty) ++stones;
            }
            // With the display off each area counts as Empty, so the marks left from before are
            // found as differences and removed by the same code.
            const Color shown = showTerritory ? source.points_[pointIndex(x, y)].territory : Color::Empty;
            if (shown == p.territory) continue;
            spdlog::trace("area changed [{},{}]", p.stoneX, p.stoneY);
            // Read after updateStone, so the kind chosen below fits the stone that stands here
            // now.
            const Color stone = colorAt(x, y);
            float kind = render_kind::kNothing;
            if (isStone(stone)) {
                kind = stone == Color::Black ? render_kind::kBlackStone : render_kind::kWhiteStone;
                // The half step marks a stone lying in the other colour's territory, as a dead one
                // does. The kind remains above that of a plain stone of its colour, so fixStone
                // still treats it as a stone.
                if (showTerritory && shown != Color::Empty && shown != stone) kind += 0.5f;
            } else if (showTerritory && shown != Color::Empty) {
                placeFuzzy(Vertex{x, y}, true);
                kind = shown == Color::Black ? render_kind::kBlackTerritory : render_kind::kWhiteTerritory;
            }
            render_[renderIndex(x, y)].kind = kind;
            p.territory = shown;
            result |= kTerritoryChanged;
            if (shown != Color::Empty) ++areas;
        }
    }
    if (areas > 0) {
        spdlog::debug("updateStones: copied {} territory areas, showTerritory={}", areas, showTerritory);
    }
    if (stones > 0 || result != 0)
        spdlog::debug("updateStones: copied {} stones, changed={}", stones, result);
    return result;
}

int Board::placeStoneAt(int x, int y, float px, float py, Color c) {
    if (!isOnBoard(x, y)) return 0;
    const StoneOffset o = toStoneOffset(x, y, px, py);
    // updateStone expects the place counted from the board's corner, so the small shift is added
    // to the point's own coordinates.
    return updateStone(Vertex{x, y, static_cast<float>(x) + o.dx, static_cast<float>(y) + o.dy}, c);
}

StoneOffset Board::toStoneOffset(int x, int y, float px, float py) const {
    // A position inside a cell runs from 0 to 1 with the point at 0.5, so the factor 6 maps it to
    // three fuzzScale either way, the same bound placeFuzzy puts on random places. With a
    // fuzzScale of 0.05, a position of 0.75 gives a shift of 0.075.
    const float k = 6.0f * fuzzScale;
    return {(px - static_cast<float>(x) - 0.5f) * k, (py - static_cast<float>(y) - 0.5f) * k};
}

// ---------------------------------------------------------------------------
// 7. Invariant checker
// ---------------------------------------------------------------------------

std::string Board::checkConsistency() const {
    // Comes first because the checks below use size_ for their ranges. The first broken rule is
    // returned as text, and an empty string means that none was found.
    if (!isValidBoardSize(size_)) return "size " + std::to_string(size_) + " outside 2..19";
    for (int cell = 0; cell < kCells; ++cell) {
        const int x = xOf(cell);
        const int y = yOf(cell);
        const uint8_t at = cells_[cell];
        if (isOnBoard(x, y)) {
            if (at > static_cast<uint8_t>(Color::Black)) return "bad colour at " + vertexToGtp(Vertex{x, y});
        } else if (at != kOffBoard) {
            return "cell beyond the board not marked (" + std::to_string(x) + "," + std::to_string(y) + ")";
        }
    }
    for (int x = 0; x < kMaxBoardSize; ++x) {
        for (int y = 0; y < kMaxBoardSize; ++y) {
            const BoardPoint& p = points_[pointIndex(x, y)];
            const std::string where = vertexToGtp(Vertex{x, y});
            if (p.labelKind < kNoLabel || p.labelKind > kWhiteStoneLabel) return "bad label kind at " + where;
            if (p.labelKind == kNoLabel && (!p.label.empty() || p.labelColor))
                return "stray label at " + where;
            if (isOnBoard(x, y)) continue;
            // Points past the edge of a smaller board must look as reset left them; a value here
            // means that something wrote without asking isOnBoard.
            if (p.territory != Color::Empty || p.labelKind != kNoLabel || p.stoneX != 0.0f ||
                p.stoneY != 0.0f) {
                return "point beyond the board written at " + where;
            }
        }
    }
    // The records in use are packed at the front: a 9x9 board uses the first 81, and the remaining
    // 280 must still be zero.
    for (int i = size_ * size_; i < kMaxPoints; ++i) {
        const StoneRender& r = render_[i];
        if (r.x != 0.0f || r.y != 0.0f || r.kind != 0.0f || r.angle != 0.0f) {
            return "render record beyond the board written at " + std::to_string(i);
        }
    }
    if (koPoint_ != Vertex::none() && !isOnBoard(koPoint_)) return "ko point off the board";
    if (capturedBlack_ < 0 || capturedWhite_ < 0) return "negative capture count";
    return {};
}

}  // namespace kivra
