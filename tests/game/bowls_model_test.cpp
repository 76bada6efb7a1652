// The stones beside the board as the model lays them for a new game, and the
// bowl counts as stones are played and captured.
#include <gtest/gtest.h>

#include <cmath>

#include "ModelTestSupport.h"
#include "game/Bowls.h"

namespace kivra::test {
namespace {

using BowlsModelTest = ModelTest;

TEST_F(BowlsModelTest, NoPilesUntilTheFirstNewGame) {
    EXPECT_EQ(model->pileCounts(), (std::array<int32_t, 2>{0, 0}));
    for (const PileStone& s : model->metrics().bowlTable) {
        EXPECT_EQ(s.x, 0.0f);
        EXPECT_EQ(s.height, 0.0f);
        EXPECT_EQ(s.angle, 0.0f);
    }
}

TEST_F(BowlsModelTest, ANewGameLaysBothPiles) {
    for (int size : {9, 13, 19}) {
        SCOPED_TRACE(size);
        model->onNewGame(size);
        const BoardMetrics& m = model->metrics();
        ASSERT_EQ(m.boardLines, static_cast<float>(size));
        EXPECT_EQ(model->pileCounts(), (std::array<int32_t, 2>{kPileStones, kPileStones}));

        // The first stone lies in the middle of the hollow, flat on its bottom.
        EXPECT_EQ(m.bowlTable[0].x, 0.0f);
        EXPECT_EQ(m.bowlTable[0].z, 0.0f);
        EXPECT_FLOAT_EQ(m.bowlTable[0].height, m.stoneHeight / 2.0f);

        bool turnedAlike = true;
        for (int i = 0; i < kBowlTableEntries; ++i) {
            const PileStone& s = m.bowlTable[i];
            EXPECT_LE(std::hypot(s.x, s.z), m.bowlRadius - m.restRadius + 1e-5f) << i;
            EXPECT_GE(s.angle, 0.0f) << i;
            EXPECT_LT(s.angle, 3.1415f) << i;
            EXPECT_GE(s.height, m.stoneHeight / 2.0f - 1e-6f) << i;
            // The model keeps the piles it handed to the view.
            const PileStone& kept = model->pileStones()[i / kPileStones][i % kPileStones];
            EXPECT_EQ(kept.x, s.x);
            EXPECT_EQ(kept.height, s.height);
            EXPECT_EQ(kept.angle, s.angle);
            if (i < kPileStones) {
                const PileStone& other = m.bowlTable[i + kPileStones];
                EXPECT_EQ(s.x, other.x) << i;
                EXPECT_EQ(s.height, other.height) << i;
                EXPECT_EQ(s.z, other.z) << i;
                turnedAlike = turnedAlike && s.angle == other.angle;
            }
        }
        EXPECT_FALSE(turnedAlike) << "the two piles lie alike but turn differently";
    }
}

TEST_F(BowlsModelTest, RotationsComeFromTheBoardsGenerator) {
    model->boardForUpdate().rng.seed(42);
    model->onNewGame(9);

    BoardMetrics expected(9);
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> angles(0.0f, 1.0f);
    layStonePiles(expected, rng, angles);
    for (int i = 0; i < kBowlTableEntries; ++i) {
        EXPECT_EQ(model->metrics().bowlTable[i].angle, expected.bowlTable[i].angle) << i;
        EXPECT_EQ(model->metrics().bowlTable[i].height, expected.bowlTable[i].height) << i;
    }
    EXPECT_EQ(model->boardForUpdate().rng(), rng()) << "the board's generator moved on by the same draws";
}

TEST_F(BowlsModelTest, EveryNewGameLaysThePilesAnew) {
    model->onNewGame(19);
    const BoardMetrics nineteen = model->metrics();
    model->onNewGame(9);
    const BoardMetrics nine = model->metrics();
    model->onNewGame(9);

    EXPECT_NE(nineteen.bowlRadius, nine.bowlRadius);
    EXPECT_NE(nineteen.bowlTable[5].x, nine.bowlTable[5].x) << "positions follow the size";
    EXPECT_EQ(model->metrics().bowlTable[5].x, nine.bowlTable[5].x) << "and only the size";
    EXPECT_NE(model->metrics().bowlTable[5].angle, nine.bowlTable[5].angle) << "fresh rotations";
    EXPECT_EQ(model->pileCounts(), (std::array<int32_t, 2>{kPileStones, kPileStones}));
}

TEST_F(BowlsModelTest, BowlsEmptyAsStonesArePlayedAndCaptured) {
    // 9 x 9: 41 stones per bowl. A stone leaves its bowl when played and does
    // not come back when captured; the captures show in the snapshot.
    struct Step {
        Move move;
        int blackBowl;
        int whiteBowl;
        int capturedBlack;
        int capturedWhite;
    };
    const Step steps[] = {
        {B(4, 4), 40, 41, 0, 0},
        {W(0, 0), 40, 40, 0, 0},
        {B(1, 0), 39, 40, 0, 0},
        {W(8, 8), 39, 39, 0, 0},
        {B(0, 1), 38, 39, 0, 1},  // takes White's corner stone
        {W(7, 0), 38, 38, 0, 1},
        {B(8, 0), 37, 38, 0, 1},
        {W(8, 1), 37, 37, 1, 1},  // takes Black's corner stone
        {Move::pass(Color::Black), 37, 37, 1, 1},
    };
    startGame(9);
    EXPECT_EQ(model->state().blackBowl, 41);
    EXPECT_EQ(model->state().whiteBowl, 41);
    for (const Step& step : steps) {
        SCOPED_TRACE(moveToString(step.move));
        controller->play(step.move);
        EXPECT_EQ(model->state().blackBowl, step.blackBowl);
        EXPECT_EQ(model->state().whiteBowl, step.whiteBowl);
        const SnapshotPtr s = model->snapshot();
        EXPECT_EQ(s->capturedBlack, step.capturedBlack);
        EXPECT_EQ(s->capturedWhite, step.capturedWhite);
        EXPECT_EQ(model->board().capturedCount(Color::Black), step.capturedBlack);
    }

    // Picking up a stone (the commands' recount) takes it out of the bowl of the side to move.
    model->stateForUpdate().holdsStone = true;
    model->recountBowls();
    EXPECT_EQ(model->state().whiteBowl, 36);
    EXPECT_EQ(model->state().blackBowl, 37);
}

}  // namespace
}  // namespace kivra::test
