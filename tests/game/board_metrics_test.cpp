/*
 * Checks the geometry derived from a board's line count and the stone piles laid out from it. The
 * first tests compare the metrics with fixed numbers, with formulas worked out again in double,
 * and with the memory layout and uniform ranges the shader relies on. The later ones lay piles
 * through a seeded generator and read them back from bowlTable, where one pile fills the first
 * kPileStones entries and the other the next kPileStones.
 */
#include "LogCapture.h"
#include "game/Board.h"
#include "game/BoardMetrics.h"
#include "game/Bowls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace kivra {
namespace {

using test::LogCapture;

constexpr double kTol = 1e-6;

TEST(BoardMetrics, NineteenLinesMatchTheKnownValues) {
    const BoardMetrics m(19);
    EXPECT_NEAR(m.boardLines, 19.0, kTol);
    EXPECT_NEAR(m.spacing, 0.101523, kTol);
    EXPECT_NEAR(m.stoneDiameter, 0.106599, kTol);
    EXPECT_NEAR(m.stoneHeight, 0.042640, kTol);
    EXPECT_NEAR(m.faceRadius, 0.077284, kTol);
    EXPECT_NEAR(m.bowlRadius, 0.238416, kTol);
    EXPECT_NEAR(m.bowlOuterRadius, 0.279304, kTol);
}

TEST(BoardMetrics, NineLinesSpacing) {
    const BoardMetrics m(9);
    EXPECT_NEAR(m.spacing, 2.0 / 9.7, kTol);
    EXPECT_NEAR(m.rowSpacing, 2.0 / 9.7 * 13.0 / 12.0, kTol);
}

// Every value from its formula, worked out independently in double precision.
TEST(BoardMetrics, EverySizeFollowsTheFormulas) {
    for (int n = 2; n <= 19; ++n) {
        SCOPED_TRACE(n);
        const BoardMetrics m(n);
        // The board spans 2 units, shared by n - 1 gaps plus a margin of 1.7 gaps: 2 / 19.7 =
        // 0.101523 for 19 lines.
        const double c = 2.0 / (n - 1 + 1.7);
        const double w = 1.05 * c;
        const double t = 0.4 * w;
        const double f = 0.75 * t;
        // Radius of the sphere whose two caps form a lens of width w and thickness t, from R =
        // ((w/2)^2 + (t/2)^2) / t.
        const double R = (w * w / t + t) / 4.0;
        const double L = std::sqrt(1.08 / n);
        const double A = std::sqrt(0.15) + L - std::sqrt(0.12);
        // The sphere's centre lies R - t/2 off the stone's middle plane, so this is its distance
        // to the plane f/2 on the other side; e6 is the radius of the circle the sphere cuts
        // there.
        const double e4 = R - t / 2 + f / 2;
        const double e6 = std::sqrt(R * R - e4 * e4);
        // Zero at 9 lines, where L is sqrt(0.12); positive on smaller boards and negative on
        // larger ones, which moves the bowl centres out or in.
        const double inset = A - std::sqrt(0.15);
        // The order is that of values(): an entry's place here is its index there. Entries 12 to
        // 23 are four x, y, z triples.
        const double expected[26] = {double(n),
                                     w,
                                     t,
                                     R - t / 2,
                                     e4,
                                     f,
                                     e6,
                                     A,
                                     inset,
                                     R,
                                     std::sqrt((2 * f - t + 2 * R) * f + 4 * e6 * e6) / 2,
                                     L,
                                     -1.5 - inset,
                                     -0.35,
                                     1 - 2.7 * A,
                                     1.5 + inset,
                                     -0.35,
                                     2.7 * A - 1,
                                     -1.5 - inset,
                                     0.35,
                                     1 - 0.5 * A,
                                     1.5 + inset,
                                     0.35,
                                     0.5 * A - 1,
                                     c,
                                     c * 13 / 12};
        const auto values = m.values();
        for (int i = 0; i < BoardMetrics::kSceneValues; ++i) {
            EXPECT_NEAR(values[i], expected[i], kTol) << "value " << i;
            EXPECT_EQ(values[i], m.value(i));
        }
    }
}

TEST(BoardMetrics, TheSceneValuesLieInShaderOrder) {
    const BoardMetrics m(13);
    float raw[BoardMetrics::kSceneValues];
    // Works only while the scene values are the object's first members, adjacent and in index
    // order; a member put before or between them fails here.
    std::memcpy(raw, &m, sizeof raw);
    const auto values = m.values();
    for (int i = 0; i < BoardMetrics::kSceneValues; ++i) EXPECT_EQ(raw[i], values[i]) << i;
    EXPECT_EQ(m.value(-1), 0.0f);
    EXPECT_EQ(m.value(26), 0.0f);
}

TEST(BoardMetrics, UniformNamesAreTheShaderContract) {
    std::string names;
    for (const auto& u : BoardMetrics::kUniforms) {
        names += std::string(u.name) + ":" + std::to_string(u.first) + "+" + std::to_string(u.count) + " ";
    }
    // Each entry reads name:first+count. Index 8 belongs to no uniform, and cc takes the twelve
    // floats 12 to 23.
    EXPECT_EQ(names,
              "fNDIM:0+1 w:1+1 h:2+1 d:3+1 y:4+1 b:5+1 px:6+1 bowlRadius2:7+1 stoneRadius:9+1 r1:10+1 "
              "bowlRadius:11+1 cc:12+12 wwx:24+1 wwy:25+1 ");
    EXPECT_STREQ(BoardMetrics::kBowlTableUniform, "ddc");
}

TEST(BoardMetrics, SizesOutsideTwoToNineteenAreRefused) {
    BoardMetrics m(9);
    const auto before = m.values();
    for (int bad : {-1, 0, 1, 20, 100}) {
        // A fresh capture for each size, so that every refusal has to log its own warning.
        LogCapture log;
        EXPECT_FALSE(m.compute(bad));
        EXPECT_TRUE(log.contains(spdlog::level::warn, "refused"));
        EXPECT_EQ(m.values(), before);
    }
    // The constructor cannot report a refusal, so a bad size leaves a 19-line board.
    EXPECT_EQ(BoardMetrics(40).boardLines, 19.0f);
}

// ---------------------------------------------------------------------------
// Stone piles
// ---------------------------------------------------------------------------

struct Piles {
    BoardMetrics metrics;
    std::array<int, 2> counts{};
    explicit Piles(int n, unsigned seed = 5) : metrics(n) {
        std::mt19937 rng(seed);
        // Fills metrics.bowlTable and returns how many stones each pile got; the fixed seed makes
        // every run alike.
        counts = layStonePiles(metrics, rng, std::uniform_real_distribution<float>(0.0f, 1.0f));
    }
};

TEST(StonePiles, FirstStoneLiesFlatAtTheCentre) {
    for (int n : {9, 19}) {
        const Piles p(n);
        for (int first : {0, kPileStones}) {
            const PileStone& s = p.metrics.bowlTable[first];
            EXPECT_EQ(s.x, 0.0f);
            EXPECT_EQ(s.z, 0.0f);
            // Height is measured to the stone's centre, so a stone lying on the floor has half its
            // thickness.
            EXPECT_NEAR(s.height, p.metrics.stoneHeight / 2, kTol);
        }
    }
}

TEST(StonePiles, StonesStayInsideTheHollowWithValidRotations) {
    for (int n = 2; n <= 19; ++n) {
        SCOPED_TRACE(n);
        const Piles p(n);
        EXPECT_EQ(p.counts, (std::array<int, 2>{kPileStones, kPileStones}));
        const float reach = p.metrics.bowlRadius - p.metrics.restRadius;
        for (const PileStone& s : p.metrics.bowlTable) {
            ASSERT_TRUE(std::isfinite(s.x) && std::isfinite(s.height) && std::isfinite(s.z));
            EXPECT_LE(std::hypot(s.x, s.z), reach + 1e-6f);
            EXPECT_GE(s.angle, 0.0f);
            EXPECT_LT(s.angle, 3.1415f);
        }
    }
}

TEST(StonePiles, BothPilesLieAlikeAndTurnDifferently) {
    const Piles p(19);
    int sameAngle = 0;
    for (int i = 0; i < kPileStones; ++i) {
        const PileStone& a = p.metrics.bowlTable[i];
        const PileStone& b = p.metrics.bowlTable[i + kPileStones];
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.height, b.height);
        EXPECT_EQ(a.z, b.z);
        if (a.angle == b.angle) ++sameAngle;
    }
    // Angles are drawn separately for each pile, so a chance match or two is tolerated.
    EXPECT_LT(sameAngle, 3);
}

TEST(StonePiles, NoLaterStoneSinksIntoAnEarlierOne) {
    const Piles p(19);
    const float R = p.metrics.faceRadius;
    const float t = p.metrics.stoneHeight;
    const auto& table = p.metrics.bowlTable;
    for (int j = 1; j < kPileStones; ++j) {
        for (int i = 0; i < j; ++i) {
            const float d2 = (table[j].x - table[i].x) * (table[j].x - table[i].x) +
                             (table[j].z - table[i].z) * (table[j].z - table[i].z);
            // Spheres of radius R whose centres are 2R or more apart sideways cannot overlap;
            // skipping them also keeps the root below real.
            if (d2 >= 4 * R * R) continue;
            // Touching spheres have centres sqrt(4R^2 - d2) apart in height, and each stone's
            // centre is R - t/2 from its sphere's centre, which gives the - 2R + t. With d2 = 0
            // the gap is t, one stone flat on another; with d2 = 0.01 it is about 0.0059.
            EXPECT_GE(table[j].height + 1e-5f, table[i].height + std::sqrt(4 * R * R - d2) - 2 * R + t)
                << "stone " << j << " over stone " << i;
        }
    }
    // The pile grows: the last stones lie above the first.
    EXPECT_GT(table[kPileStones - 1].height, table[0].height);
}

TEST(StonePiles, SameGeneratorSameTable) {
    const Piles a(13, 99);
    const Piles b(13, 99);
    // Compared byte for byte, without tolerance.
    EXPECT_EQ(std::memcmp(a.metrics.bowlTable.data(), b.metrics.bowlTable.data(), sizeof a.metrics.bowlTable),
              0);
}

TEST(StonePiles, RestingPlaceOfAnEmptyContainerIsTheCentre) {
    const BoardMetrics m(19);
    const PileStone s = restingPlace({}, m);
    EXPECT_EQ(s.x, 0.0f);
    EXPECT_EQ(s.z, 0.0f);
    EXPECT_NEAR(s.height, m.stoneHeight / 2, kTol);
    // A second stone cannot sit in the same place: it comes to rest beside or above the first.
    const PileStone first[] = {s};
    const PileStone next = restingPlace(first, m);
    EXPECT_TRUE(std::hypot(next.x, next.z) > 0.0f || next.height > s.height);
}

TEST(StonePiles, UseTheBoardsGenerator) {
    Board board(19);
    board.rng.seed(21);
    BoardMetrics m(19);
    layStonePiles(m, board.rng, board.angleDistribution);
    std::mt19937 same(21);
    // The generator's first draw must become the first stone's angle, so an extra draw before it
    // fails here. The top 24 of its 32 bits give a fraction below 1: a draw of 0x80000000 gives
    // 0.5 and an angle of 1.57075.
    EXPECT_FLOAT_EQ(m.bowlTable[0].angle, static_cast<float>((same() >> 8) * (1.0 / 16777216.0) * 3.1415));
}

}  // namespace
}  // namespace kivra
