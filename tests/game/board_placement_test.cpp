/*
 * Places stones on a Board and reads back its render records to check where and how each one is
 * drawn. Positions are in centred units: grid coordinate g on a board of size n is drawn at g - (n
 * - 1) / 2, before displacement and pushing. The tests move from one stone's position and rotation
 * to overlapping neighbours pushing each other apart, and end with updateStones, which carries one
 * board's stones over to another and reports the changes as bits. fuzzScale governs displacement
 * and stoneWidth governs pushing, so tests that need them set them before placing stones.
 */
#include "BoardDiagram.h"
#include "LogCapture.h"
#include "game/Board.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace kivra {
namespace {

using test::LogCapture;
using test::setUp;

// Exclusive upper bound: a drawn rotation must satisfy 0 <= angle < kMaxAngle.
constexpr float kMaxAngle = 3.1415f;

// On a 19 board the centre is 9, so (3, 15) gives 3 - 9 = -6 and 15 - 9 = 6. The values compare
// exactly because no displacement or push is in play here.
TEST(StonePlacement, FirstStoneLiesOnItsGridPointInCentredUnits) {
    Board board(19);
    EXPECT_EQ(board.updateStone({3, 15}, Color::Black), kStonePlaced);
    const StoneRender& r = board.renderAt(3, 15);
    EXPECT_EQ(r.x, -6.0f);
    EXPECT_EQ(r.y, 6.0f);
    EXPECT_EQ(r.kind, render_kind::kBlackStone);
    EXPECT_GE(r.angle, 0.0f);
    EXPECT_LT(r.angle, kMaxAngle);
    EXPECT_EQ(board.pointAt(3, 15).stoneX, -6.0f);
    EXPECT_EQ(board.pointAt(3, 15).stoneY, 6.0f);
    EXPECT_EQ(board.colorAt(3, 15), Color::Black);
    EXPECT_EQ(board.render()[15 * 19 + 3].kind, render_kind::kBlackStone) << "index y * size + x";

    board.updateStone({0, 0}, Color::White);
    EXPECT_EQ(board.renderAt(0, 0).kind, render_kind::kWhiteStone);
    EXPECT_EQ(board.renderAt(0, 0).x, -9.0f);
}

// On a 9 board (4, 4) is 4 - 4 = 0 on both axes, the same value that marks a point without a
// stored position. A stone returning there is therefore treated as new and gets a fresh rotation,
// unlike the returning stone in the next test.
TEST(StonePlacement, CentreOfAnOddBoardDrawsANewRotationEveryTime) {
    Board board(9);
    // A fixed seed makes both draws repeatable, so the inequality below cannot fail now and then
    // by chance.
    board.rng.seed(7);
    board.updateStone({4, 4}, Color::Black);
    EXPECT_EQ(board.renderAt(4, 4).x, 0.0f);
    EXPECT_EQ(board.renderAt(4, 4).y, 0.0f);
    const float first = board.renderAt(4, 4).angle;
    board.updateStone({4, 4}, Color::Empty);
    board.updateStone({4, 4}, Color::White);
    EXPECT_NE(board.renderAt(4, 4).angle, first) << "the stored position 0, 0 reads as none";
}

// The stored position outlives the removal of the stone, so the second placement reuses it. The
// rotation is not stored per point: the returning stone takes board.lastAngle, here the one drawn
// for the stone at (10, 10).
TEST(StonePlacement, AReturningStoneKeepsItsPlaceAndTakesTheLastRotation) {
    Board board(19);
    board.rng.seed(3);
    board.fuzzScale = 0.1f;
    board.updateStone({3, 3}, Color::Black);
    const StoneRender before = board.renderAt(3, 3);
    EXPECT_NE(before.x, -6.0f) << "a random displacement";
    // The displacement is at most three times fuzzScale, 0.3 here, so x stays between -6.3 and
    // -5.7. The extra 1e-6 allows for float rounding.
    EXPECT_LE(std::abs(before.x + 6.0f), 3 * board.fuzzScale + 1e-6f);

    board.updateStone({10, 10}, Color::White);  // draws a new rotation
    const double last = board.lastAngle;
    EXPECT_EQ(board.updateStone({3, 3}, Color::Empty), kStoneRemoved);
    EXPECT_EQ(board.renderAt(3, 3).kind, render_kind::kNothing);
    board.updateStone({3, 3}, Color::Black);
    const StoneRender after = board.renderAt(3, 3);
    EXPECT_FLOAT_EQ(after.x, before.x);
    EXPECT_FLOAT_EQ(after.y, before.y);
    EXPECT_EQ(after.angle, static_cast<float>(last));
    // An unchanged lastAngle shows that bringing the stone back drew no new rotation.
    EXPECT_EQ(board.lastAngle, last);
}

// A label set with setStoneLabel belongs to the stone and goes with it. One set with setLabel on
// an empty point belongs to the point: the stone hides its marker, and removal shows it again at 2
// - 4 = -2.
TEST(StonePlacement, RemovingAStoneTakesItsLabelOrBringsBackTheMarker) {
    Board board(9);
    board.updateStone({1, 1}, Color::Black);
    board.setStoneLabel({1, 1}, "5", Color::Black);
    board.updateStone({1, 1}, Color::Empty);
    EXPECT_EQ(board.pointAt(1, 1).labelKind, kNoLabel);
    EXPECT_EQ(board.pointAt(1, 1).label, "");
    EXPECT_EQ(board.renderAt(1, 1).kind, render_kind::kNothing);

    board.setLabel({2, 2}, "A");
    board.updateStone({2, 2}, Color::White);
    EXPECT_EQ(board.renderAt(2, 2).kind, render_kind::kWhiteStone);
    board.updateStone({2, 2}, static_cast<Color>(0));
    EXPECT_EQ(board.renderAt(2, 2).kind, render_kind::kMarker);
    EXPECT_EQ(board.renderAt(2, 2).x, -2.0f);
    EXPECT_EQ(board.pointAt(2, 2).label, "A");
    EXPECT_EQ(board.colorAt(2, 2), Color::Empty);
}

// Two boards given the same seed, settings and calls must end up with identical records, so
// placement may depend on nothing but the board's own state.
TEST(StonePlacement, SameSeedSameRecords) {
    auto play = [](Board& b) {
        b.rng.seed(12345);
        b.fuzzScale = 0.05f;
        b.stoneWidth = 1.0f;
        // The points repeat after 19 steps while the colour alternates, so i = 19 comes back to
        // (0, 0) with White where i = 0 put Black. The run thus covers colour changes on occupied
        // points as well as first placements.
        for (int i = 0; i < 40; ++i)
            b.updateStone({(i * 7) % 19, (i * 11) % 19}, i % 2 ? Color::White : Color::Black);
    };
    Board a(19);
    Board b(19);
    play(a);
    play(b);
    // The comparison is byte by byte over kMaxPoints records, so even a difference in the last bit
    // of a float fails.
    EXPECT_EQ(std::memcmp(a.render().data(), b.render().data(), sizeof(StoneRender) * kMaxPoints), 0);
    EXPECT_EQ(a.lastAngle, b.lastAngle);
    EXPECT_EQ(a.maxDisplacement, b.maxDisplacement);
}

// The offset comes from where the pointer is inside the cell, measured from its middle at 0.5 and
// scaled by 6 * fuzzScale. For x = 5.75 in cell 5 that is (0.75 - 0.5) * 6 * 0.02 = 0.03, so the
// stone is drawn at 5 + 0.03 - 9 = -3.97.
TEST(StonePlacement, TheStoneInHandFollowsThePointer) {
    Board board(19);
    EXPECT_EQ(board.toStoneOffset(3, 4, 3.9f, 4.1f).dx, 0.0f) << "no displacement while fuzzScale is 0";
    EXPECT_EQ(board.placeStoneAt(3, 4, 3.9f, 4.1f, Color::Black), kStonePlaced);
    EXPECT_EQ(board.renderAt(3, 4).x, -6.0f);
    EXPECT_EQ(board.renderAt(3, 4).y, -5.0f);

    board.fuzzScale = 0.02f;
    const StoneOffset o = board.toStoneOffset(5, 5, 5.75f, 5.25f);
    EXPECT_FLOAT_EQ(o.dx, 0.25f * 6 * 0.02f);
    EXPECT_FLOAT_EQ(o.dy, -0.25f * 6 * 0.02f);
    board.placeStoneAt(5, 5, 5.75f, 5.25f, Color::White);
    EXPECT_FLOAT_EQ(board.renderAt(5, 5).x, 5 + o.dx - 9.0f);
    EXPECT_FLOAT_EQ(board.renderAt(5, 5).y, 5 + o.dy - 9.0f);
}

// ---------------------------------------------------------------------------
// Pushing apart
// ---------------------------------------------------------------------------

TEST(StonePush, ANewStonePushesATouchingNeighbourToTheTouchDistance) {
    Board board(19);
    board.stoneWidth = 1.0f;  // grid neighbours overlap by 1 %
    board.updateStone({3, 3}, Color::Black);
    EXPECT_EQ(board.maxDisplacement, 0.0);
    board.updateStone({4, 3}, Color::White);
    // The new stone stays at -5 and the older one gives way, from -6 to about -6.01, because the
    // touch distance for width 1.0 is 1.01.
    EXPECT_NEAR(board.renderAt(3, 3).x, board.renderAt(4, 3).x - 1.01f, 1e-5);
    EXPECT_EQ(board.renderAt(3, 3).y, board.renderAt(4, 3).y);
    EXPECT_EQ(board.pointAt(3, 3).stoneX, board.renderAt(3, 3).x) << "the stored position follows";
    EXPECT_NEAR(board.maxDisplacement, std::sqrt(0.01 / 19), 1e-6);
}

TEST(StonePush, RowDistancesAreScaledByTheVerticalScale) {
    // At scale 1.0 adjacent rows are 1.0 apart, less than the stone width of 1.03, so the stones
    // overlap and the older one moves. At 1.1 the rows are 1.1 apart and nothing touches.
    for (double scale : {1.0, 1.1}) {
        Board board(19);
        board.stoneWidth = 1.03f;
        board.verticalScale = scale;
        board.updateStone({3, 3}, Color::Black);
        board.updateStone({3, 4}, Color::White);
        const bool pushed = board.renderAt(3, 3).y != -6.0f;
        EXPECT_EQ(pushed, scale == 1.0) << scale;
    }
}

// The marker lies one unit from the stone, closer than the 1.01 at which a stone would be pushed,
// yet it stays at 3 - 4 = -1.
TEST(StonePush, TerritoryMarksAndMarkersAreNeverPushed) {
    Board board(9);
    board.stoneWidth = 1.0f;
    board.setLabel({2, 3}, "A");
    board.updateStone({2, 2}, Color::Black);
    EXPECT_EQ(board.renderAt(2, 3).y, -1.0f);
    EXPECT_EQ(board.maxDisplacement, 0.0);
}

// Stones three units wide on a grid of pitch one cannot all be separated, so pushing has to give
// up at some point. Returning from the loop at all is part of the test.
TEST(StonePush, EndsOnAFullBoardWithHugeStones) {
    Board board(19);
    board.rng.seed(1);
    board.fuzzScale = 0.2f;
    board.stoneWidth = 3.0f;
    for (int x = 0; x < 19; ++x) {
        for (int y = 0; y < 19; ++y) board.updateStone({x, y}, (x + y) % 2 ? Color::White : Color::Black);
    }
    EXPECT_GT(board.maxDisplacement, 0.0);
    // An infinite value would pass the check for being greater than zero, so finiteness is tested
    // separately.
    EXPECT_TRUE(std::isfinite(board.maxDisplacement));
    for (const StoneRender& r : board.render()) {
        ASSERT_TRUE(std::isfinite(r.x) && std::isfinite(r.y));
    }
    EXPECT_EQ(board.checkConsistency(), "");
}

// ---------------------------------------------------------------------------
// updateStones
// ---------------------------------------------------------------------------

TEST(UpdateStones, CopiesStonesAndReportsWhatChanged) {
    Board model(9);
    Board view(9);
    model.play(Move::normal(2, 2, Color::Black));
    model.play(Move::normal(3, 3, Color::White));
    EXPECT_EQ(view.updateStones(model), kStonesAppeared);
    EXPECT_EQ(view.colorAt(2, 2), Color::Black);
    EXPECT_EQ(view.renderAt(3, 3).kind, render_kind::kWhiteStone);
    const StoneRender kept = view.renderAt(2, 2);

    // One removal and one new stone before a single update, so both bits must come back together
    // in the result.
    model.setStone({3, 3}, Color::Empty);
    model.play(Move::normal(5, 5, Color::Black));
    EXPECT_EQ(view.updateStones(model), kStonesAppeared | kStonesRemoved);
    EXPECT_EQ(view.renderAt(3, 3).kind, render_kind::kNothing);
    EXPECT_EQ(view.renderAt(2, 2).angle, kept.angle) << "an unchanged stone keeps its rotation";
}

TEST(UpdateStones, AnIdenticalSourceChangesNothingAndLogsNothing) {
    Board model(9);
    Board view(9);
    model.play(Move::normal(2, 2, Color::Black));
    view.updateStones(model);
    // The capture starts after the first update, which may log, so the count covers the second
    // call alone.
    LogCapture log;
    EXPECT_EQ(view.updateStones(model), 0);
    EXPECT_EQ(log.countAtLeast(spdlog::level::trace), 0u) << log.dump();
}

TEST(UpdateStones, TerritoryMarksAndDeadStonesFollowTheSourcesDisplay) {
    Board model;
    setUp(model, R"(
        . x o .
        x o x o
        . x o .
        . x o .
    )");
    // Marks the white stone at (1, 2) as dead. The top row of a diagram is the highest y, so this
    // is the second stone in the second row.
    model.calculateTerritory(std::vector<Vertex>{{1, 2}}, {});
    model.setShowTerritory(true);
    Board view(4);
    int changed = view.updateStones(model);
    EXPECT_EQ(changed & kTerritoryChanged, kTerritoryChanged);
    EXPECT_EQ(changed, kStonesAppeared | kTerritoryChanged);
    EXPECT_EQ(view.renderAt(1, 2).kind, render_kind::kDeadWhiteStone);
    EXPECT_EQ(view.renderAt(0, 0).kind, render_kind::kBlackTerritory);
    EXPECT_EQ(view.renderAt(3, 3).kind, render_kind::kWhiteTerritory);
    EXPECT_EQ(view.renderAt(2, 3).kind, render_kind::kWhiteStone);
    EXPECT_TRUE(view.showTerritory && view.autoTerritory);

    // Hiding territory turns the dead stone back into an ordinary one and clears the marks. The
    // stones themselves are unchanged, so neither the appeared nor the removed bit is set.
    model.setShowTerritory(false);
    changed = view.updateStones(model);
    EXPECT_EQ(changed, kTerritoryChanged);
    EXPECT_EQ(view.renderAt(1, 2).kind, render_kind::kWhiteStone);
    EXPECT_EQ(view.renderAt(0, 0).kind, render_kind::kNothing);
    EXPECT_EQ(view.renderAt(3, 3).kind, render_kind::kNothing);
    EXPECT_FALSE(view.showTerritory);
    for (int x = 0; x < 4; ++x) {
        for (int y = 0; y < 4; ++y) EXPECT_EQ(view.pointAt(x, y).territory, Color::Empty);
    }
}

TEST(UpdateStones, AnotherSizeResizesAndKeepsCapturesKoAndFlags) {
    Board model;
    setUp(model, R"(
        . . . . .
        . x o . .
        x o . o .
        . x o . .
        . . . . .
    )");
    // Takes the stone at (1, 2), which gives the model a capture count and a ko point that the
    // view could not work out from the stones alone.
    model.play(Move::normal(2, 2, Color::Black));
    model.territoryReady = true;
    model.scoringFailed = true;
    model.score = -3.5f;
    Board view(19);
    LogCapture log;
    const uint32_t g = view.generation();
    EXPECT_EQ(view.updateStones(model) & kStonesAppeared, kStonesAppeared);
    EXPECT_TRUE(log.contains(spdlog::level::debug, "updateStones: size mismatch this=19 source=5, resizing"));
    EXPECT_EQ(view.size(), 5);
    EXPECT_EQ(view.generation(), g + 1) << "through the reset only";
    EXPECT_EQ(view.capturedCount(Color::White), 1);
    EXPECT_EQ(view.koPoint(), (Vertex{1, 2}));
    EXPECT_TRUE(view.territoryReady && view.scoringFailed);
    EXPECT_EQ(view.score, -3.5f);
    EXPECT_EQ(test::diagram(view), test::diagram(model));
    EXPECT_EQ(view.checkConsistency(), "");
}

}  // namespace
}  // namespace kivra
