// Board: one Go position of at most 19 x 19 points.
//
// The position (stones, prisoners, the simple-ko point) lives in flat fixed
// arrays inside the object, so that the hot paths -- reset, play and
// replayMoves, run for every position the program shows -- never allocate.
// Beside the position the Board carries what the 3D view draws on each point:
// the territory owner, a label, and a render record with the stone's position
// and rotation.
//
// Every query answers any input without undefined behaviour: a point off the
// board is "not legal", "empty" or ignored, never an index outside the arrays,
// and a size outside 2..19 is refused with a warning. The rules themselves do
// no I/O; the only log lines are the replay stop warnings, the territory
// summary and the trace of the view's stone placement.
//
// Threads: a Board has no lock. generation() is the only atomic; every other
// read or write of a shared Board (the game model's) happens under the model
// mutex of its owner.
//
//   1. Per-point records: BoardPoint, StoneRender
//   2. Board: construction and reset
//   3. Position queries
//   4. Rules: play, legality, replay
//   5. Territory and the territory switches
//   6. Labels
//   7. Stone placement for the 3D view
//   8. Display state and placement parameters (public fields)
#pragma once

#include "config/Color.h"
#include "game/Types.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace kivra {

// ---------------------------------------------------------------------------
// 1. Per-point records
// ---------------------------------------------------------------------------

// Label kinds of a BoardPoint.
inline constexpr int32_t kNoLabel = -1;
inline constexpr int32_t kTextLabel = 0;        // text on the grid of the point
inline constexpr int32_t kBlackStoneLabel = 1;  // drawn on a black stone
inline constexpr int32_t kWhiteStoneLabel = 2;  // drawn on a white stone

// Everything a point carries besides its stone (the stone is colorAt()).
struct BoardPoint {
    Color territory = Color::Empty;  // owner when territory is counted
    std::string label;               // text drawn on the point
    int32_t labelKind = kNoLabel;
    std::optional<Rgba> labelColor;  // absent: the view's default colour
    float stoneX = 0.0f;             // position last given to a stone here, centred board units;
    float stoneY = 0.0f;             // 0, 0 means none
};

// Render kinds of a StoneRender.
namespace render_kind {
inline constexpr float kNothing = 0.0f;
inline constexpr float kMarker = 1.0f;  // an empty point that carries a text label
inline constexpr float kBlackTerritory = 2.0f;
inline constexpr float kWhiteTerritory = 3.0f;
inline constexpr float kBlackStone = 5.0f;
inline constexpr float kDeadBlackStone = 5.5f;  // black stone on a point that counts for White
inline constexpr float kWhiteStone = 6.0f;
inline constexpr float kDeadWhiteStone = 6.5f;
}  // namespace render_kind

// What the view draws on one point, laid out so that the 361 records go to the
// scene shader as one block of 361 four-float vectors (index y * size + x).
struct StoneRender {
    float x = 0.0f;      // column position in board units, 0 at the centre
    float y = 0.0f;      // row position in board units, 0 at the centre
    float kind = 0.0f;   // render_kind
    float angle = 0.0f;  // rotation about the vertical axis, radians, 0 .. 3.1415
};
static_assert(sizeof(StoneRender) == 4 * sizeof(float));

// The pointer's displacement from a cell centre in placement units.
struct StoneOffset {
    float dx = 0.0f;
    float dy = 0.0f;
};

// Bits returned by Board::updateStones.
inline constexpr int kStonesAppeared = 1;  // a stone appeared, or the board was resized
inline constexpr int kStonesRemoved = 2;
inline constexpr int kTerritoryChanged = 4;

// Results of Board::updateStone.
inline constexpr int kStonePlaced = 1;
inline constexpr int kStoneRemoved = 2;

// Draws a stone rotation in [0, 3.1415) from the next output of `rng`, scaled
// into the bounds of `angles`. Shared by the board's stones and the stone piles
// of the bowls so that both consume the same random stream the same way.
double drawStoneAngle(std::mt19937& rng, const std::uniform_real_distribution<float>& angles);

class Board {
public:
    // -----------------------------------------------------------------------
    // 2. Construction and reset
    // -----------------------------------------------------------------------

    // An empty board. A size outside 2..19 is refused with a warning and the
    // board gets 19 lines. The generation number starts at a random value so
    // that two Board objects do not share numbers by chance.
    explicit Board(int size = kMaxBoardSize);

    // Boards are not copied whole: owners refresh their own Board from another
    // one with updateStones.
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // Empties the board at `size`: stones, territory, labels, render records and
    // stored stone positions go, captures 0, no ko point, generation + 1. The
    // territory flags, score, labelsDirty and maxDisplacement are kept. A size
    // outside 2..19 is refused with a warning: the board is still emptied, at
    // its current size, and the result is false.
    bool reset(int size);

    // -----------------------------------------------------------------------
    // 3. Position queries
    // -----------------------------------------------------------------------

    int size() const { return size_; }
    bool isOnBoard(const Vertex& v) const { return v.isOnBoard(size_); }
    bool isOnBoard(int x, int y) const { return x >= 0 && y >= 0 && x < size_ && y < size_; }

    // The stone on a point; Empty off the board.
    Color colorAt(int x, int y) const;
    Color colorAt(const Vertex& v) const { return colorAt(v.x, v.y); }

    // Territory, label and stored stone position of a point; a default point off the board.
    const BoardPoint& pointAt(int x, int y) const;
    const BoardPoint& pointAt(const Vertex& v) const { return pointAt(v.x, v.y); }

    // Where the simple ko forbids the next stone; none when there is no ko.
    Vertex koPoint() const { return koPoint_; }

    // Stones of `c` taken off the board by captures since the last reset:
    // White's for White, Black's for every other value.
    int capturedCount(Color c) const { return c == Color::White ? capturedWhite_ : capturedBlack_; }

    // Points of the 19 x 19 grid whose colour equals `c`. For Black and White
    // this is the number of such stones; for Empty it counts every empty entry
    // of all 361, including those beyond a smaller board.
    int countStones(Color c) const;

    // The chain connected to `v` through same-coloured neighbours, `v` first;
    // empty when the point is empty or off the board.
    std::vector<Vertex> groupAt(const Vertex& v) const;

    // Distinct empty points next to the stones of `stones` (off-board entries ignored).
    int countLiberties(std::span<const Vertex> stones) const;

    // The change counter: raised by reset, the territory switches and the game
    // model when it takes over a position. Safe to read from any thread.
    uint32_t generation() const { return generation_.load(std::memory_order_acquire); }
    void raiseGeneration() { generation_.fetch_add(1, std::memory_order_acq_rel); }

    // Structural invariants (sentinels, nothing beyond the board, ko point on the
    // board, label fields consistent). Empty when they hold, else a description
    // of the first one broken. For tests; cost O(361).
    std::string checkConsistency() const;

    // -----------------------------------------------------------------------
    // 4. Rules
    // -----------------------------------------------------------------------

    // Applies one move and returns the number of stones it captured. PASS,
    // RESIGN and INVALID only clear the ko point; every other type (NORMAL,
    // INTERRUPT, KIBITZED) puts a stone of the move's colour on its vertex and
    // takes off opponent groups left without liberties. No legality test: an
    // occupied point is overwritten and a suicide stone stays. A vertex off the
    // board only clears the ko point. Does not change generation().
    int play(const Move& m);

    // Whether a stone of `c` (Black or White) may be placed on `v` now: false
    // off the board, on the ko point (for either colour), on an occupied point
    // and for a suicide that captures nothing.
    bool isLegal(const Vertex& v, Color c) const;

    // Plays `moves` onto the current position and returns how many it got
    // through. Stops (with a warning) before a NORMAL move on an occupied
    // point, on the ko point or off the board; other types than NORMAL and PASS
    // are skipped but counted. Captures are counted as in play; no suicide test.
    int replayMoves(std::span<const Move> moves);

    // Puts a stone (or Empty) directly on a point: no capture, no ko, no render
    // record. For setup stones. Ignored off the board.
    void setStone(const Vertex& v, Color c);

    // -----------------------------------------------------------------------
    // 5. Territory
    // -----------------------------------------------------------------------

    // Recomputes every point's territory owner from the engine's dead and seki
    // stones: dead stones count as empty points; an empty region belongs to
    // the one colour that borders it, and to nobody when it borders both,
    // nothing, or a seki stone. Changes nothing else.
    void calculateTerritory(std::span<const Vertex> dead, std::span<const Vertex> seki);

    // Every point's territory owner back to Empty.
    void clearTerritory();

    // The user's switch: flips showTerritory, clears autoTerritory, raises the
    // generation; returns the new showTerritory.
    bool toggleTerritory();

    // The automatic switch. On: shows territory (marked automatic) unless it is
    // already shown. Off: hides it only when it was switched on automatically,
    // so the user's choice stays. Raises the generation when anything changes;
    // returns showTerritory.
    bool setShowTerritory(bool on);

    // -----------------------------------------------------------------------
    // 6. Labels (all ignore points off the board)
    // -----------------------------------------------------------------------

    // A text label on the grid of the point; on an empty point the render
    // record becomes a marker (labelsDirty is raised when the marker is new).
    void setLabel(const Vertex& v, std::string text, std::optional<Rgba> color = std::nullopt);
    // A label drawn on the stone of colour `stone` (black or white kind).
    void setStoneLabel(const Vertex& v, std::string text, Color stone);
    // Recolours the label at the point; a point without label text is left alone.
    void setLabelColor(const Vertex& v, std::optional<Rgba> color);
    // Removes any label; the render record is not touched.
    void clearLabel(const Vertex& v);
    // Removes a text label (not one on a stone) and its marker.
    void clearAnnotation(const Vertex& v);

    // -----------------------------------------------------------------------
    // 7. Stone placement for the 3D view
    // -----------------------------------------------------------------------

    // The 361 render records, index y * size + x.
    const std::array<StoneRender, kMaxPoints>& render() const { return render_; }
    const StoneRender& renderAt(int x, int y) const;

    // PLACE for Black or White (returns kStonePlaced): the stone gets a position
    // and rotation -- its stored position when `v` has no offsets and one is
    // stored, else `v`'s offsets as absolute cells, else a fresh random one.
    // REMOVE for any other colour (returns kStoneRemoved): the stone goes, a
    // label drawn on it goes too, a text label gets its marker back.
    // 0 for a point off the board.
    int updateStone(const Vertex& v, Color c);

    // Gives the point's render record its position and rotation (new random
    // ones when `v` has no offsets) and, unless noPush, pushes touching
    // neighbours apart; returns the largest displacement of that push.
    double placeFuzzy(const Vertex& v, bool noPush);

    // Makes this Board show `source`'s position: captures, ko point, territory
    // flags and score taken over; resized on a size mismatch; stones that
    // appear or go through updateStone; territory marks redrawn. Returns
    // kStonesAppeared | kStonesRemoved | kTerritoryChanged bits.
    int updateStones(const Board& source);

    // The stone in the user's hand at point (x, y) under a pointer at (px, py)
    // in board cells; returns updateStone's result.
    int placeStoneAt(int x, int y, float px, float py, Color c);

    // (px - x - 0.5, py - y - 0.5) * 6 * fuzzScale.
    StoneOffset toStoneOffset(int x, int y, float px, float py) const;

    // -----------------------------------------------------------------------
    // 8. Display state and placement parameters
    // -----------------------------------------------------------------------
    // Plain fields: the game model, the engine player and the view set them
    // directly, under the owner's lock.

    bool showTerritory = false;    // territory colouring is shown
    bool autoTerritory = false;    // showTerritory was switched on automatically
    bool territoryReady = false;   // `score` holds a valid final score
    bool scoringFailed = false;    // no engine could score this position
    bool labelsDirty = false;      // a label marker appeared or went since the view last looked
    double maxDisplacement = 0.0;  // largest push-apart distance since the view last read it
    float score = 0.0f;            // final score, positive when Black leads

    // Placement parameters in grid spacings. Both 0 (the default) put every
    // stone exactly on its grid point and disable pushing.
    float fuzzScale = 0.0f;      // bound of the random offset of a new stone
    float stoneWidth = 0.0f;     // stone diameter: closer centres touch
    double verticalScale = 1.0;  // row spacing / column spacing, for touch distances

    std::mt19937 rng;  // seeded from std::random_device; tests may reseed it
    std::normal_distribution<float> fuzzDistribution{0.0f, 0.05f};
    std::uniform_real_distribution<float> angleDistribution{0.0f, 1.0f};
    double lastAngle = 0.0;  // rotation drawn last

private:
    // Cells of a padded grid: one sentinel line on each side of the 19 x 19
    // area so that neighbours never need a bounds check. Column-major like the
    // points (index (x + 1) * kStride + y + 1); neighbours of a cell are
    // -kStride, +kStride, -1, +1, i.e. (x-1,y), (x+1,y), (x,y-1), (x,y+1).
    static constexpr int kStride = kMaxBoardSize + 2;
    static constexpr int kCells = kStride * kStride;
    static constexpr uint8_t kOffBoard = 3;  // beside Empty 0, White 1, Black 2
    static constexpr int kNeighbour[4] = {-kStride, kStride, -1, 1};

    static constexpr int cellOf(int x, int y) { return (x + 1) * kStride + y + 1; }
    static constexpr int xOf(int cell) { return cell / kStride - 1; }
    static constexpr int yOf(int cell) { return cell % kStride - 1; }
    static constexpr int pointIndex(int x, int y) { return x * kMaxBoardSize + y; }
    int renderIndex(int x, int y) const { return y * size_ + x; }
    float gridOffset() const { return static_cast<float>(size_) / 2.0f - 0.5f; }

    // Flood-fills the chain at `cell` and removes it when it has no liberty;
    // returns the number of stones removed (0 when a liberty was found).
    int captureIfDead(int cell, int* lastRemoved);
    // Distinct liberties of the chain at `cell`, counting no further than `limit`.
    int libertiesUpTo(int cell, int limit) const;
    void fixStone(int x, int y, int depth, double& largest, int& budget);

    std::array<StoneRender, kMaxPoints> render_{};
    std::array<BoardPoint, kMaxPoints> points_{};
    std::array<uint8_t, kCells> cells_{};
    // Flood-fill marks of play(): a cell is visited when its mark equals markStamp_.
    std::array<uint32_t, kCells> marks_{};
    uint32_t markStamp_ = 0;
    int capturedBlack_ = 0;
    int capturedWhite_ = 0;
    int size_ = kMaxBoardSize;
    Vertex koPoint_;
    std::atomic<uint32_t> generation_{0};
};

}  // namespace kivra
