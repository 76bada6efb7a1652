// The evaluation overlay's entries (selection, order, letters, tints) and the
// move-quality palette and thresholds read from the annotations objects.
#include "LogCapture.h"
#include "engine/OverlayCandidates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kivra {
namespace {

using test::LogCapture;
// Feeds hand-made analysis reports to buildOverlayCandidates and hand-made JSON to
// loadMoveQualitySettings, then compares the results with tables of expected values. The selection
// tests flatten the entries into one string through describe, so order, letters and passes are
// checked in a single comparison. The tint tests work with default settings and compare colours
// channel by channel with a small tolerance. The loading tests open a new log capture for each
// case, because they check the number of warnings as well as their text. Nothing is shared between
// tests.
constexpr auto kWarn = spdlog::level::warn;

// An order of -1 stands for a candidate without a rank. The selection places such candidates after
// the ranked ones, so a test that leaves the argument out is testing the fallback on visits.
AnalysisCandidate candidate(Move move, int32_t visits, double winrate, int32_t order = -1) {
    AnalysisCandidate c;
    c.move = move;
    c.visits = visits;
    c.winrate = winrate;
    c.order = order;
    return c;
}
AnalysisCandidate at(int x, int y, int32_t visits, double winrate, int32_t order = -1) {
    return candidate(Move::normal(x, y, Color::Black), visits, winrate, order);
}
AnalysisCandidate pass(int32_t visits, double winrate, int32_t order = -1) {
    return candidate(Move::pass(Color::Black), visits, winrate, order);
}

// "x,y:label" per entry, "pass" for a pass, to compare selections at a glance.
std::string describe(const std::vector<OverlayCandidate>& entries) {
    std::string text;
    for (const auto& e : entries) {
        if (!text.empty()) text += " ";
        text += e.isPass ? "pass" : std::to_string(e.vertex.x) + "," + std::to_string(e.vertex.y);
        text += ":" + e.label;
    }
    return text;
}

// ---------------------------------------------------------------------------
// Selection
// ---------------------------------------------------------------------------

TEST(OverlayCandidates, SelectionOrderAndLetters) {
    // The two point sets differ in what they cost an entry: a point in `unlabelled` keeps its
    // place and loses its letter, while one in `leaveOut` loses both. `max` counts entries, not
    // letters, so five entries with one unlabelled point run from A to D.
    struct Case {
        const char* name;
        std::vector<AnalysisCandidate> candidates;
        OverlayPointSet unlabelled;
        OverlayPointSet leaveOut;
        std::size_t max;
        std::string expected;
    };
    // Listed out of rank order, with equal visits and win rates, so nothing but the rank can
    // produce the expected order. With a maximum of five, ranks 5 and 6 drop out unless a point
    // before them is left out.
    const std::vector<AnalysisCandidate> seven = {
        at(6, 6, 1, 0.5, 6), at(2, 2, 1, 0.5, 2), at(0, 0, 1, 0.5, 0), at(4, 4, 1, 0.5, 4),
        at(1, 1, 1, 0.5, 1), at(5, 5, 1, 0.5, 5), at(3, 3, 1, 0.5, 3),
    };
    // In the mixed case the ranked 4,4 (rank 0, 2 visits) and 2,2 (rank 1, 1 visit) precede 1,1
    // and 3,3 with 50 visits each: a rank beats any number of visits. Between the two with 50
    // visits the order of the report decides, and 0,0 with 5 visits comes last.
    const Case cases[] = {
        {"no candidates", {}, {}, {}, 5, ""},
        {"no entries wanted", seven, {}, {}, 0, ""},
        {"only unvisited moves and resignations",
         {at(0, 0, 0, 0.5, 0), candidate(Move::resign(Color::Black), 9, 0.5, 1),
          candidate(Move{MoveType::INVALID, Vertex{}, Color::Black}, 9, 0.5)},
         {},
         {},
         5,
         ""},
        {"seven ranked: five by rank, lettered A to E", seven, {}, {}, 5, "0,0:A 1,1:B 2,2:C 3,3:D 4,4:E"},
        {"a markup point is left out; the next takes its place and letter",
         seven,
         {},
         {{1, 1}},
         5,
         "0,0:A 2,2:B 3,3:C 4,4:D 5,5:E"},
        {"a next-move marker is unlabelled; the next gets its letter",
         seven,
         {{1, 1}},
         {},
         5,
         "0,0:A 1,1: 2,2:B 3,3:C 4,4:D"},
        {"a pass uses no letter",
         {at(0, 0, 5, 0.5, 0), pass(4, 0.5, 1), at(2, 2, 3, 0.5, 2), at(3, 3, 2, 0.5, 3)},
         {},
         {},
         5,
         "0,0:A pass:pass 2,2:B 3,3:C"},
        {"unranked after ranked, by descending visits; ties keep the line's order",
         {at(0, 0, 5, 0.5), at(1, 1, 50, 0.5), at(2, 2, 1, 0.5, 1), at(3, 3, 50, 0.5), at(4, 4, 2, 0.5, 0)},
         {},
         {},
         5,
         "4,4:A 2,2:B 1,1:C 3,3:D 0,0:E"},
        {"equal ranks: more visits first",
         {at(0, 0, 5, 0.5, 0), at(1, 1, 9, 0.5, 0), at(2, 2, 7, 0.5, 0)},
         {},
         {},
         5,
         "1,1:A 2,2:B 0,0:C"},
        {"zero-visit candidates do not take a place",
         {at(0, 0, 0, 0.5, 0), at(1, 1, 3, 0.5, 1)},
         {},
         {},
         5,
         "1,1:A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnalysisReport report;
        report.candidates = c.candidates;
        // The default settings passed last affect the tints alone, which describe does not print.
        EXPECT_EQ(describe(buildOverlayCandidates(report, c.unlabelled, c.leaveOut, c.max, {})), c.expected);
    }
}

TEST(OverlayCandidates, EntriesCarryThePointAndThePassShape) {
    AnalysisReport report;
    AnalysisCandidate shifted = at(3, 15, 9, 0.5, 0);
    // Both offsets are exact in binary floating point, so the checks below can ask for equality
    // instead of a tolerance.
    shifted.move.vertex.offsetX = 0.25f;
    shifted.move.vertex.offsetY = -0.125f;
    report.candidates = {shifted, pass(5, 0.5, 1)};
    auto entries = buildOverlayCandidates(report, {}, {}, 5, {});
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_FALSE(entries[0].isPass);
    EXPECT_EQ(entries[0].vertex.x, 3);
    EXPECT_EQ(entries[0].vertex.offsetX, 0.25f);
    EXPECT_EQ(entries[0].vertex.offsetY, -0.125f);
    EXPECT_TRUE(entries[1].isPass);
    // A pass has no point: its vertex is -1,-1 with no offset. Code that draws entries has to look
    // at isPass before using the vertex as a board position.
    EXPECT_EQ(entries[1].vertex.x, -1);
    EXPECT_EQ(entries[1].vertex.y, -1);
    EXPECT_EQ(entries[1].vertex.offsetX, 0.0f);
}

TEST(OverlayCandidates, LettersStopAtZ) {
    AnalysisReport report;
    // The remainder and quotient by 19 give 30 different points, for example i = 25 lands on 6,1.
    // The rank equals i, so an entry's index tells which letter it is due.
    for (int i = 0; i < 30; ++i) report.candidates.push_back(at(i % 19, i / 19, 1, 0.5, i));
    auto entries = buildOverlayCandidates(report, {}, {}, 30, {});
    ASSERT_EQ(entries.size(), 30u);
    EXPECT_EQ(entries[0].label, "A");
    EXPECT_EQ(entries[25].label, "Z");
    // Running out of letters does not shorten the list: entries 26 to 29 are still there, with
    // empty labels.
    for (std::size_t i = 26; i < 30; ++i) EXPECT_EQ(entries[i].label, "") << i;
}

// ---------------------------------------------------------------------------
// Tints
// ---------------------------------------------------------------------------

void expectColor(const Rgba& got, const Rgba& want) {
    // Blended colours are computed in floating point and need not match the decimal literals to
    // the last bit, hence a tolerance on every channel.
    EXPECT_NEAR(got.r, want.r, 1e-6);
    EXPECT_NEAR(got.g, want.g, 1e-6);
    EXPECT_NEAR(got.b, want.b, 1e-6);
    EXPECT_NEAR(got.a, want.a, 1e-6);
}

TEST(OverlayCandidates, QualityTintOfTheLoss) {
    const MoveQualitySettings s;
    struct Case {
        double loss;
        Rgba want;
    };
    // The tint runs in two straight stretches, best to middle over losses 0 to 0.015 and middle to
    // worst from 0.015 to 0.1. A loss of 0.0075 is half of the first stretch, so red is (0.06 +
    // 0.48) / 2 = 0.27. From 0.1 upwards the colour stays at worst, infinity included, and a loss
    // that is not a number counts as none.
    const Case cases[] = {
        {0.0, s.best},
        {std::nan(""), s.best},
        {0.0075, {0.27f, 0.31f, 0.085f, 1.0f}},
        {0.015, s.middle},
        {0.0575, {0.57f, 0.27f, 0.135f, 1.0f}},  // half way from middle to worst
        {0.1, s.worst},
        {0.7, s.worst},
        {INFINITY, s.worst},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loss);
        expectColor(moveQualityTint(c.loss, s), c.want);
    }
}

TEST(OverlayCandidates, TintIsTheLossAgainstTheFirstShownCandidate) {
    // White to move: win rates are Black's, so White's better moves have the
    // lower numbers; the loss is the distance either way.
    AnalysisReport report;
    report.winrate = 0.9;  // the report's own summary plays no part
    // Sorted by rank the win rates are 0.4, 0.4075, 0.5 and 0.3925, so the losses against the
    // first are 0, 0.0075, 0.1 and 0.0075. The last one gets the same tint as the second although
    // it lies on the other side of the reference. Measured from the report's 0.9, all four would
    // be tinted worst.
    report.candidates = {at(0, 0, 1, 0.4075, 2), at(1, 1, 1, 0.4, 1), at(2, 2, 1, 0.5, 3),
                         at(3, 3, 1, 0.3925, 4)};
    MoveQualitySettings s;
    auto entries = buildOverlayCandidates(report, {}, {}, 5, s);
    ASSERT_EQ(entries.size(), 4u);
    expectColor(entries[0].color, s.best);  // rank 1 comes first: the reference
    expectColor(entries[1].color, {0.27f, 0.31f, 0.085f, 1.0f});
    expectColor(entries[2].color, s.worst);
    expectColor(entries[3].color, {0.27f, 0.31f, 0.085f, 1.0f});
}

// ---------------------------------------------------------------------------
// Loading the palette and thresholds
// ---------------------------------------------------------------------------

using nlohmann::json;

TEST(MoveQualitySettingsLoad, Thresholds) {
    struct Case {
        const char* name;
        json config;
        json shader;
        // Expected values after loading. When a pair is rejected, both numbers go back to the
        // built-in ones, even if just one of them was at fault.
        double concession, blunder;
        std::string warning;  // empty: none
    };
    const std::string keeping = "keeping 0.015 and 0.1";
    // The pair must satisfy 0 < concession < blunder and has no upper limit, which is why 1 and 2
    // are accepted. A boolean does not pass for a number here. The warnings are matched as
    // substrings, so the later cases give only the part that matters.
    const Case cases[] = {
        {"taken", {{"move_quality_loss", {0.02, 0.2}}}, nullptr, 0.02, 0.2, ""},
        {"integers are numbers too", {{"move_quality_loss", {1, 2}}}, nullptr, 1, 2, ""},
        {"order reversed",
         {{"move_quality_loss", {0.02, 0.01}}},
         nullptr,
         0.015,
         0.1,
         "annotations.move_quality_loss: needs 0 < concession (0.02) < blunder (0.01); " + keeping},
        {"zero concession",
         {{"move_quality_loss", {0, 0.1}}},
         nullptr,
         0.015,
         0.1,
         "annotations.move_quality_loss: needs 0 < concession (0) < blunder (0.1); " + keeping},
        {"a lone number",
         {{"move_quality_loss", 0.02}},
         nullptr,
         0.015,
         0.1,
         "annotations.move_quality_loss must be two numbers [concession, blunder]; " + keeping},
        {"three numbers",
         {{"move_quality_loss", {0.01, 0.02, 0.03}}},
         nullptr,
         0.015,
         0.1,
         "must be two numbers"},
        {"a string among them",
         {{"move_quality_loss", {"0.01", 0.2}}},
         nullptr,
         0.015,
         0.1,
         "must be two numbers"},
        {"a boolean among them",
         {{"move_quality_loss", {0.01, true}}},
         nullptr,
         0.015,
         0.1,
         "must be two numbers"},
        {"the shader's thresholds are ignored",
         nullptr,
         {{"move_quality_loss", {0.02, 0.2}}},
         0.015,
         0.1,
         ""},
        {"neither is an object", json::array({1, 2}), "text", 0.015, 0.1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Created anew for each case and before the load, so the count below covers this load's
        // warnings and no earlier ones.
        LogCapture log;
        MoveQualitySettings s = loadMoveQualitySettings(c.config, c.shader);
        EXPECT_DOUBLE_EQ(s.concession, c.concession);
        EXPECT_DOUBLE_EQ(s.blunder, c.blunder);
        if (c.warning.empty()) {
            EXPECT_EQ(log.countAtLeast(kWarn), 0u) << log.dump();
        } else {
            EXPECT_TRUE(log.contains(kWarn, c.warning)) << log.dump();
            EXPECT_EQ(log.countAtLeast(kWarn), 1u) << log.dump();
        }
    }
}

TEST(MoveQualitySettingsLoad, Palette) {
    const MoveQualitySettings d;
    const Rgba red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1};
    struct Case {
        const char* name;
        json config;
        json shader;
        Rgba best, middle, worst;
        std::vector<std::string> warnings;
    };
    // A list of the wrong length is dropped whole with one warning, whereas in a list of three
    // each entry stands or falls alone, reported by its zero-based index. An empty string means
    // "leave this colour", which lets the shader's list change some entries: over three reds, "",
    // "#0f0" and "#00f" give red, green and blue.
    const Case cases[] = {
        {"three colours", {{"move_quality", {"#f00", "00ff00", "#0000ffff"}}}, nullptr, red, green, blue, {}},
        {"only the first valid",
         {{"move_quality", {"#f00", "nope", "#12345"}}},
         nullptr,
         red,
         d.middle,
         d.worst,
         {"annotations.move_quality[1]: 'nope' is not #rgb, #rrggbb or #rrggbbaa",
          "annotations.move_quality[2]: '#12345' is not #rgb, #rrggbb or #rrggbbaa"}},
        {"empty and non-string entries keep their colours silently",
         {{"move_quality", {"", 3, nullptr}}},
         nullptr,
         d.best,
         d.middle,
         d.worst,
         {}},
        {"two colours change nothing",
         {{"move_quality", {"#f00", "#0f0"}}},
         nullptr,
         d.best,
         d.middle,
         d.worst,
         {"annotations.move_quality must be three colours [best, middle, worst]; keeping the built-in "
          "palette"}},
        {"not an array",
         {{"move_quality", "#f00"}},
         nullptr,
         d.best,
         d.middle,
         d.worst,
         {"must be three colours"}},
        {"the shader overrides entry by entry",
         {{"move_quality", {"#f00", "#f00", "#f00"}}},
         {{"move_quality", {"", "#0f0", "#00f"}}},
         red,
         green,
         blue,
         {}},
        {"the shader alone", nullptr, {{"move_quality", {"#0f0", "", ""}}}, green, d.middle, d.worst, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        MoveQualitySettings s = loadMoveQualitySettings(c.config, c.shader);
        EXPECT_EQ(s.best, c.best);
        EXPECT_EQ(s.middle, c.middle);
        EXPECT_EQ(s.worst, c.worst);
        EXPECT_DOUBLE_EQ(s.concession, 0.015);
        // The count together with the search for each text rules out extra warnings as well as
        // missing ones.
        EXPECT_EQ(log.countAtLeast(kWarn), c.warnings.size()) << log.dump();
        for (const auto& w : c.warnings) EXPECT_TRUE(log.contains(kWarn, w)) << w << "\n" << log.dump();
    }
}

TEST(MoveQualitySettingsLoad, DefaultsWithoutAnnotations) {
    LogCapture log;
    // A null value and an empty object both count as having no annotations, and neither is worth a
    // warning.
    MoveQualitySettings s = loadMoveQualitySettings(json(), json::object());
    // Written out as numbers instead of taken from a default-constructed object, so a change to
    // the built-in palette has to be made here too.
    const Rgba best{0.06f, 0.32f, 0.12f, 1.0f}, middle{0.48f, 0.3f, 0.05f, 1.0f},
        worst{0.66f, 0.24f, 0.22f, 1.0f};
    EXPECT_EQ(s.best, best);
    EXPECT_EQ(s.middle, middle);
    EXPECT_EQ(s.worst, worst);
    EXPECT_EQ(s.concession, 0.015);
    EXPECT_EQ(s.blunder, 0.1);
    EXPECT_EQ(log.countAtLeast(kWarn), 0u);
}

}  // namespace
}  // namespace kivra
