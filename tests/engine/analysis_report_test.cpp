// Analysis reports: parsing "kata-analyze" and "lz-analyze" lines, the
// publisher's rate-limited notifications with the flush at the end of a
// stream, and the stream handler against the scripted engine in both formats.
#include "FakeEngine.h"
#include "engine/AnalysisReport.h"
#include "engine/GtpClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace kivra {
namespace {

using namespace std::chrono_literals;
// The formats differ in the scale of the win rate: a kata line carries a fraction of 1, an lz line
// hundredths of a percent, so 0.55 in one equals 5500 in the other.
constexpr auto kKata = AnalysisFormat::KataAnalyze;
constexpr auto kLz = AnalysisFormat::LzAnalyze;

// ---------------------------------------------------------------------------
// Parsing
// ---------------------------------------------------------------------------

const std::string kTwoRecords =
    "info move D4 visits 10 winrate 0.6 scoreLead 2.5 order 0 pv D4 Q16 "
    "info move Q16 visits 5 winrate 0.55 order 1 pv Q16";

// One candidate as the parser should leave it, after the switch to Black's view. Fields that the
// line doesn't give, or gives unreadably, hold the defaults: 0 visits, win rate 0.5, order -1 and
// no lead.
struct Expected {
    std::string move;  // moveToString
    int32_t visits;
    // Black's view: with White to move, 0.6 on the line becomes 1 - 0.6 = 0.4, and a lead of 2.5
    // becomes -2.5.
    double winrate;
    int32_t order;
    // Compared even when hasScoreLead is false, so a candidate without a lead has to carry 0 here.
    double scoreLead;
    bool hasScoreLead;
};

// A line with the report it should give. The report's own win rate and lead come from one chosen
// candidate, while the visits are summed over the candidates that were kept.
struct ParseCase {
    const char* name;
    std::string line;
    Color toMove;
    AnalysisFormat format;
    std::vector<Expected> candidates;
    // Taken from the candidate of order 0, or without one from the candidate with the most visits,
    // the earlier winning a tie. With visits 3, 7 and 7 the second is chosen, hence 0.2 and not
    // 0.3.
    double winrate;  // of the report
    double scoreLead;
    bool hasScoreLead;
    // Dropped records don't count: the record with 50 visits but no move adds nothing, so 2 + 1
    // gives 3.
    int32_t totalVisits;
};

// Runs the parser over a table of lines, both well formed and damaged. One bad token or record
// must not cost the rest of the line: the parser falls back to a default or drops that record and
// reads on.
TEST(AnalysisParse, LinesOfRecords) {
    // One value for each point of a 19 by 19 board, alternating between 0.5 and -0.25. The parser
    // has to step over the whole list, negative numbers included, and still find the record that
    // follows it.
    const std::string ownership = [] {
        std::string s = " ownership";
        for (int i = 0; i < 361; ++i) s += i % 2 ? " -0.25" : " 0.5";
        return s;
    }();
    // Win rates are scaled, clamped to 0..1 and then turned to Black's view. For White, 1.25 is
    // cut to 1 and becomes 0, while -0.5 is cut to 0 and becomes 1. In lz, 12000 is 1.2, cut to 1,
    // which is 0 for Black. The "-.5e0" split over two literals is a valid -0.5 and ends as 0.0.
    const ParseCase cases[] = {
        {"two records, Black to move",
         kTwoRecords,
         Color::Black,
         kKata,
         {{"B D4", 10, 0.6, 0, 2.5, true}, {"B Q16", 5, 0.55, 1, 0.0, false}},
         0.6,
         2.5,
         true,
         15},
        {"two records, White to move: Black's view",
         kTwoRecords,
         Color::White,
         kKata,
         {{"W D4", 10, 0.4, 0, -2.5, true}, {"W Q16", 5, 0.45, 1, 0.0, false}},
         0.4,
         -2.5,
         true,
         15},
        {"no rank 0: most visits, first of a tie",
         "info move A1 visits 3 winrate 0.1 info move B2 visits 7 winrate 0.2 order 2 "
         "info move C3 visits 7 winrate 0.3",
         Color::Black,
         kKata,
         {{"B A1", 3, 0.1, -1, 0, false}, {"B B2", 7, 0.2, 2, 0, false}, {"B C3", 7, 0.3, -1, 0, false}},
         0.2,
         0,
         false,
         17},
        {"rank 0 wins over more visits",
         "info move A1 visits 90 winrate 0.1 order 1 info move B2 visits 7 winrate 0.2 order 0",
         Color::Black,
         kKata,
         {{"B A1", 90, 0.1, 1, 0, false}, {"B B2", 7, 0.2, 0, 0, false}},
         0.2,
         0,
         false,
         97},
        {"record without a move is dropped; pass and resign in any case",
         "info visits 50 winrate 0.9 order 0 info move PaSs visits 2 info move resign visits 1",
         Color::Black,
         kKata,
         {{"B PASS", 2, 0.5, -1, 0, false}, {"B [RESIGN]", 1, 0.5, -1, 0, false}},
         0.5,
         0,
         false,
         3},
        {"unusable vertices are dropped (I, off the letters, row 0, words)",
         "info move I5 visits 1 info move Z3 visits 1 info move D0 visits 1 info move foo visits 1 "
         "info move d4 visits 1",
         Color::Black,
         kKata,
         {{"B D4", 1, 0.5, -1, 0, false}},
         0.5,
         0,
         false,
         1},
        {"unreadable numbers keep the defaults, the rest is read",
         "info move D4 visits many winrate nan order x1 scoreLead inf prior 0.3 info move E5 visits 2 "
         "winrate "
         "-.5e0 scoreLead +1.5",
         Color::Black,
         kKata,
         {{"B D4", 0, 0.5, -1, 0, false}, {"B E5", 2, 0.0, -1, 1.5, true}},
         0.0,
         1.5,
         true,
         2},
        {"integer reading stops at the first non-digit; out of range ignored",
         "info move D4 visits 12abc order +3 info move E5 visits 99999999999 order -1",
         Color::Black,
         kKata,
         {{"B D4", 12, 0.5, 3, 0, false}, {"B E5", 0, 0.5, -1, 0, false}},
         0.5,
         0,
         false,
         12},
        {"ownership list of 361 values, then the next record",
         "info move D4 visits 4 winrate 0.7 order 0" + ownership + " info move E5 visits 3 winrate 0.6",
         Color::Black,
         kKata,
         {{"B D4", 4, 0.7, 0, 0, false}, {"B E5", 3, 0.6, -1, 0, false}},
         0.7,
         0,
         false,
         7},
        {"pv list ends at the next key",
         "info move D4 pv D4 E5 F6 visits 8 winrate 0.52 order 0",
         Color::Black,
         kKata,
         {{"B D4", 8, 0.52, 0, 0, false}},
         0.52,
         0,
         false,
         8},
        {"tokens before the first record and unknown keys are skipped",
         "infoX move A1 visits 9 info move D4 weird 7 visits 3 lcb 0.4 utility -0.1",
         Color::Black,
         kKata,
         {{"B D4", 3, 0.5, -1, 0, false}},
         0.5,
         0,
         false,
         3},
        {"tabs and carriage return",
         "info\tmove D4\tvisits 6\twinrate 0.25\r",
         Color::Black,
         kKata,
         {{"B D4", 6, 0.25, -1, 0, false}},
         0.25,
         0,
         false,
         6},
        {"a key without a value ends the walk; the record is kept",
         "info move D4 visits 6 winrate",
         Color::Black,
         kKata,
         {{"B D4", 6, 0.5, -1, 0, false}},
         0.5,
         0,
         false,
         6},
        {"kata win rates outside 0..1 are clamped",
         "info move D4 visits 2 winrate 1.25 order 0 info move E5 visits 1 winrate -0.5",
         Color::White,
         kKata,
         {{"W D4", 2, 0.0, 0, 0, false}, {"W E5", 1, 1.0, -1, 0, false}},
         0.0,
         0,
         false,
         3},
        {"lz win rates are hundredths of a percent",
         "info move D4 visits 20 winrate 5500 prior 1234 lcb 5400 order 0 pv D4 Q16 "
         "info move Q16 visits 10 winrate 4500 order 1 pv Q16",
         Color::Black,
         kLz,
         {{"B D4", 20, 0.55, 0, 0, false}, {"B Q16", 10, 0.45, 1, 0, false}},
         0.55,
         0,
         false,
         30},
        {"lz, White to move, clamped beyond 10000",
         "info move D4 visits 20 winrate 7000 order 0 info move E5 visits 1 winrate 12000",
         Color::White,
         kLz,
         {{"W D4", 20, 0.3, 0, 0, false}, {"W E5", 1, 0.0, -1, 0, false}},
         0.3,
         0,
         false,
         21},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnalysisReport report;
        // Set before the call because the parser doesn't know the position: it has to fill the
        // report and leave this id as the caller wrote it.
        report.positionId = 77;
        ASSERT_TRUE(parseAnalysisInfo(c.line, c.toMove, report, c.format));
        EXPECT_EQ(report.positionId, 77u);
        // An assertion that stops the test, since the loop below indexes both lists by the
        // expected size.
        ASSERT_EQ(report.candidates.size(), c.candidates.size());
        for (std::size_t i = 0; i < c.candidates.size(); ++i) {
            SCOPED_TRACE(i);
            const auto& got = report.candidates[i];
            const auto& want = c.candidates[i];
            EXPECT_EQ(moveToString(got.move), want.move);
            EXPECT_EQ(got.move.color, c.toMove);
            EXPECT_EQ(got.visits, want.visits);
            // A tolerance is needed because scaling and 1 - x aren't exact in binary: 1 - 0.6
            // needn't be the same double as 0.4.
            EXPECT_NEAR(got.winrate, want.winrate, 1e-12);
            EXPECT_EQ(got.order, want.order);
            EXPECT_NEAR(got.scoreLead, want.scoreLead, 1e-12);
            EXPECT_EQ(got.hasScoreLead, want.hasScoreLead);
        }
        EXPECT_NEAR(report.winrate, c.winrate, 1e-12);
        EXPECT_NEAR(report.scoreLead, c.scoreLead, 1e-12);
        EXPECT_EQ(report.hasScoreLead, c.hasScoreLead);
        EXPECT_EQ(report.totalVisits, c.totalVisits);
    }
}

// A line counts only if it starts with the whole word "info" and yields at least one usable move.
// Leading blanks, a "= " reply prefix or a longer word such as "information" rule it out. The
// parser then returns false and must not have written to the report, so a caller can keep using
// the previous values.
TEST(AnalysisParse, LinesWithoutUsableCandidatesLeaveTheReportAlone) {
    const char* lines[] = {
        "",
        "inf",
        "info",
        "  info move D4 visits 3",
        "= info move D4",
        "information",
        "info move",
        "info visits 10 winrate 0.5",
        "info move Z9 visits 3 pv D4 E5",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        AnalysisReport report;
        // Values that a freshly reset report would hardly hold, so that a reset on the failure
        // path shows up as well as a partial write.
        report.winrate = 0.25;
        report.totalVisits = 42;
        EXPECT_FALSE(parseAnalysisInfo(line, Color::Black, report, kKata));
        EXPECT_EQ(report.winrate, 0.25);
        EXPECT_EQ(report.totalVisits, 42);
        EXPECT_TRUE(report.candidates.empty());
    }
}

// The total saturates instead of wrapping. Two candidates with 2147483647 visits would overflow
// int32_t, so the sum stays at the maximum, and the same holds at the negative end.
TEST(AnalysisParse, VisitsSumStopsAtTheIntegerRange) {
    AnalysisReport report;
    ASSERT_TRUE(parseAnalysisInfo("info move D4 visits 2147483647 info move E5 visits 2147483647",
                                  Color::Black, report, kKata));
    EXPECT_EQ(report.totalVisits, 2147483647);
    // The same report is used again on purpose of the check below: the total must start afresh.
    // Carried over from 2147483647, adding -2147483648 and -5 would end at -6 and not at the
    // minimum.
    ASSERT_TRUE(parseAnalysisInfo("info move D4 visits -2147483648 info move E5 visits -5", Color::Black,
                                  report, kKata));
    // Written as a subtraction because 2147483648 doesn't fit an int, and the minus sign is
    // applied only after the literal has its type.
    EXPECT_EQ(report.totalVisits, -2147483647 - 1);
}

// Coordinates count from zero and the column letters skip I, so "j10" is x 8, y 9 and "T19" is 18,
// 18. Words must match as a whole, in any case: "passes" isn't a pass.
TEST(AnalysisParse, CandidateMoves) {
    struct Case {
        const char* text;
        MoveType type;
        // Both are -1 for moves that have no point on the board: pass, resign and invalid.
        int x, y;
    };
    const Case cases[] = {
        {"D4", MoveType::NORMAL, 3, 3},        {"j10", MoveType::NORMAL, 8, 9},
        {"T19", MoveType::NORMAL, 18, 18},     {"pass", MoveType::PASS, -1, -1},
        {"PASS", MoveType::PASS, -1, -1},      {"Resign", MoveType::RESIGN, -1, -1},
        {"", MoveType::INVALID, -1, -1},       {"I3", MoveType::INVALID, -1, -1},
        {"U1", MoveType::INVALID, -1, -1},     {"D", MoveType::INVALID, -1, -1},
        {"passes", MoveType::INVALID, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Move m = parseCandidateMove(c.text, Color::White);
        EXPECT_EQ(m.type, c.type);
        EXPECT_EQ(m.vertex.x, c.x);
        EXPECT_EQ(m.vertex.y, c.y);
        EXPECT_EQ(m.vertex.offsetX, 0.0f);
        // The colour is set even on an invalid move, so it can't serve to tell whether the text
        // was readable; the type does that.
        EXPECT_EQ(m.color, Color::White);
    }
}

// An empty command falls back to the kata format.
TEST(AnalysisParse, FormatOfTheCommand) {
    EXPECT_EQ(analysisFormatOf("lz-analyze"), kLz);
    EXPECT_EQ(analysisFormatOf("kata-analyze"), kKata);
    EXPECT_EQ(analysisFormatOf(""), kKata);
}

// ---------------------------------------------------------------------------
// Publisher
// ---------------------------------------------------------------------------

// A publisher on a clock the test moves by hand.
struct PublisherFixture : ::testing::Test {
    AnalysisReportPublisher::Clock::time_point clock = AnalysisReportPublisher::Clock::time_point{} + 100s;
    int notified = 0;
    // Declared after clock and notified because members are built in this order and the lambdas
    // use both. The publisher asks for the time through the second lambda, so adding to clock in a
    // test takes effect at its next call.
    AnalysisReportPublisher publisher{[this] { ++notified; }, 500ms, [this] { return clock; }};

    // Fills just the fields that the readout and the identity checks need; the candidates stay
    // empty.
    static AnalysisReport report(double winrate, double lead = 0.0, bool hasLead = true, uint64_t id = 1) {
        AnalysisReport r;
        r.positionId = id;
        r.winrate = winrate;
        r.scoreLead = lead;
        r.hasScoreLead = hasLead;
        return r;
    }
};

// The publisher copies what it is given and swaps in a new object for the next report, so a
// pointer obtained earlier keeps its values. The swap doesn't wait for the interval: the second
// report is visible at once although the clock hasn't moved.
TEST_F(PublisherFixture, LatestReportIsAnImmutableCopy) {
    EXPECT_EQ(publisher.latest(), nullptr);
    AnalysisReport r = report(0.6, 2.5);
    publisher.publish(r);
    AnalysisReportPtr first = publisher.latest();
    ASSERT_NE(first, nullptr);
    r.winrate = 0.1;
    EXPECT_EQ(first->winrate, 0.6);
    publisher.publish(report(0.7, 1.0, true, 2));
    EXPECT_EQ(first->winrate, 0.6);  // a reader's copy outlives the next report
    EXPECT_EQ(publisher.latest()->positionId, 2u);
}

TEST_F(PublisherFixture, NotifiesChangesOfTheReadoutAtMostEveryInterval) {
    publisher.beginStream();
    publisher.publish(report(0.6, 2.5));
    EXPECT_EQ(notified, 1);  // the first report of a stream always counts
    clock += 100ms;
    publisher.publish(report(0.61, 2.5));
    EXPECT_EQ(notified, 1);  // changed, but too soon
    clock += 100ms;
    // 60.49 rounds to 60 and 25.4 to 25, the pair already announced, so this also withdraws the 61
    // that was waiting.
    publisher.publish(report(0.6049, 2.54));  // rounds to what was announced
    EXPECT_EQ(notified, 1);
    clock += 300ms;  // 500 ms after the last notification
    publisher.publish(report(0.6, 2.5));
    EXPECT_EQ(notified, 1);  // no difference, nothing to say
    // 100 + 100 + 300 ms make exactly 500, so the interval counts as over when it is reached, not
    // first when it is passed.
    publisher.publish(report(0.6, 2.6));
    EXPECT_EQ(notified, 2);  // tenths of a point count
    clock += 600ms;
    publisher.publish(report(0.6, 2.6, false));
    EXPECT_EQ(notified, 3);  // a lead that disappears counts
    clock += 600ms;
    publisher.publish(report(0.6, 5.0, false));
    EXPECT_EQ(notified, 3);  // without a lead its value does not matter
}

// Percent and tenths are rounded to integers: 12.5 gives 13 and -2.5 gives -3. Both inputs are
// exact in binary, so they are real halves. Without a lead the second field is 0, whatever
// scoreLead holds, which keeps two such readouts equal.
TEST_F(PublisherFixture, ReadoutRoundsHalvesAwayFromZero) {
    using R = AnalysisReportPublisher::Readout;
    EXPECT_EQ(AnalysisReportPublisher::readoutOf(report(0.125, -0.25)), (R{13, -3, true}));
    EXPECT_EQ(AnalysisReportPublisher::readoutOf(report(0.0, 0.0)), (R{0, 0, true}));
    EXPECT_EQ(AnalysisReportPublisher::readoutOf(report(1.0, 7.0, false)), (R{100, 0, false}));
    // Out-of-range and NaN values from a hand-made report stay defined.
    EXPECT_EQ(AnalysisReportPublisher::readoutOf(report(1e300, -1e300)),
              (R{2147483647, -2147483647 - 1, true}));
    EXPECT_EQ(AnalysisReportPublisher::readoutOf(report(std::nan(""), std::nan(""))), (R{0, 0, true}));
}

// The end of a stream flushes a waiting change without regard to the interval: 70 % arrives 100 ms
// after 60 % was announced and is held, then endStream tells it at once. The flush uses the change
// up, so a second endStream stays silent.
TEST_F(PublisherFixture, EndOfStreamAnnouncesAHeldBackChange) {
    publisher.beginStream();
    publisher.publish(report(0.6));
    clock += 100ms;
    publisher.publish(report(0.7));
    EXPECT_EQ(notified, 1);
    publisher.endStream();
    EXPECT_EQ(notified, 2);  // the view would otherwise keep 60 %
    publisher.endStream();
    EXPECT_EQ(notified, 2);
    // The announced values now are the 70 %: the next stream's first report counts anyway.
    clock += 100ms;
    publisher.beginStream();
    publisher.publish(report(0.7));
    EXPECT_EQ(notified, 2);  // held back by the interval that spans streams
    clock += 500ms;
    publisher.endStream();
    EXPECT_EQ(notified, 3);
}

// What endStream does depends on whether a change is waiting, not on whether reports arrived since
// the last notification. It may also be called with no stream begun.
TEST_F(PublisherFixture, EndOfStreamIsQuietWhenNothingWasHeldBack) {
    publisher.endStream();  // no report at all
    EXPECT_EQ(notified, 0);
    publisher.beginStream();
    publisher.publish(report(0.6));
    publisher.endStream();
    EXPECT_EQ(notified, 1);
    clock += 100ms;
    publisher.beginStream();
    publisher.publish(report(0.7));  // held back
    clock += 100ms;
    publisher.publish(report(0.6));  // the new stream forgot the 60 %: still a change, still held
    publisher.endStream();
    EXPECT_EQ(notified, 2);
    // Within one stream, a change that returns to the announced values leaves nothing to flush.
    clock += 600ms;
    publisher.beginStream();
    publisher.publish(report(0.5));
    EXPECT_EQ(notified, 3);
    clock += 100ms;
    publisher.publish(report(0.55));
    // 55 % was waiting, but 50 % is what this stream announced last, so the waiting change is
    // dropped and endStream has nothing to tell.
    publisher.publish(report(0.5));
    publisher.endStream();
    EXPECT_EQ(notified, 3);
}

// The result of clear says whether there was a report to remove. Its argument decides about the
// notification when there was none: false stays quiet, true tells the callback anyway.
TEST_F(PublisherFixture, ClearEmptiesTheReportAndResetsTheReadout) {
    EXPECT_FALSE(publisher.clear(false));
    EXPECT_EQ(notified, 0);  // nothing to remove, nobody told
    EXPECT_FALSE(publisher.clear(true));
    EXPECT_EQ(notified, 1);  // the engine went away: told in any case

    clock += 1s;
    publisher.publish(report(0.6));
    EXPECT_EQ(notified, 2);
    // The clock hasn't moved since the last notification, so this shows that removing a report is
    // announced without waiting for the interval.
    EXPECT_TRUE(publisher.clear(false));
    EXPECT_EQ(notified, 3);
    EXPECT_EQ(publisher.latest(), nullptr);
    // Moves past the interval, so that the readout alone decides whether the next report is
    // announced.
    clock += 1s;
    publisher.publish(report(0.6));  // same readout as before the clear: counts as new
    EXPECT_EQ(notified, 4);
}

// The callback may be null on each path that could notify: the first report, the end of the stream
// and clear. The result is true because even a default report counts as one.
TEST(AnalysisPublisher, RunsWithoutCallback) {
    AnalysisReportPublisher publisher(nullptr);
    AnalysisReport r;
    publisher.beginStream();
    publisher.publish(r);
    publisher.endStream();
    EXPECT_TRUE(publisher.clear(true));
}

// Each report is written with as many candidates as totalVisits says, from 0 to 6. A reader that
// saw a mix of two reports would find the two numbers different.
TEST(AnalysisPublisher, ReadersOnOtherThreadsSeeWholeReports) {
    AnalysisReportPublisher publisher(nullptr, 0ms);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            if (auto r = publisher.latest()) {
                // A failed assertion here returns from the lambda and so ends just the reader; the
                // loop below still finishes and the join still succeeds.
                ASSERT_EQ(r->candidates.size(), static_cast<std::size_t>(r->totalVisits));
            }
        }
    });
    for (int i = 0; i < 2000; ++i) {
        AnalysisReport r;
        r.totalVisits = i % 7;
        r.candidates.resize(static_cast<std::size_t>(i % 7));
        publisher.publish(r);
    }
    // Must come before the join, since the reader leaves its loop on this flag.
    done = true;
    reader.join();
}

// ---------------------------------------------------------------------------
// Stream handler against the scripted engine
// ---------------------------------------------------------------------------

struct StreamCase {
    // The command picks both the request sent to the engine and, through analysisFormatOf, the
    // format in which its lines are read.
    const char* command;
    Color toMove;
    double bestWinrate;  // Black's view
    bool hasLead;
    double lead;
};

// Runs the whole path: the engine's lines go through the client to the handler, which parses and
// publishes them. The same script serves both commands and both colours, so 0.62 for the side to
// move must arrive as 0.62 or 0.38, and the lz reports must come without a lead.
TEST(AnalysisStream, BothFormatsBecomeReportsOfThePosition) {
    const StreamCase cases[] = {
        {"kata-analyze", Color::Black, 0.62, true, 3.5},
        {"kata-analyze", Color::White, 0.38, true, -3.5},
        {"lz-analyze", Color::Black, 0.62, false, 0.0},
        {"lz-analyze", Color::White, 0.38, false, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + (c.toMove == Color::Black ? " B" : " W"));
        test::FakeEngine fake(
            "option interval-ms 5\noption stream-lines 3\noption stream-end\n"
            "analysis D4 0.62 3.5 Q16 0.5 -1.0\n");
        GtpClient client(fake.command(), fake.parameters(), "", nullptr);
        client.commandTimeoutMs = 5000;
        int notified = 0;
        // This publisher runs on the real clock with an interval far longer than the short stream.
        // A changed readout would be held and then flushed by endStream as a second notification,
        // so a count of 1 shows that nothing changed.
        AnalysisReportPublisher publisher([&] { ++notified; }, 10s);
        publisher.beginStream();
        int lines = 0;
        // The last argument is asked after a line and returns whether to go on. The limit of 100
        // is a backstop; here the engine ends the stream itself after 3 lines.
        auto handler = makeAnalysisStreamHandler(publisher, 9, c.toMove, analysisFormatOf(c.command),
                                                 [&] { return ++lines < 100; });
        std::string command = std::string(c.command) + (c.toMove == Color::Black ? " B 25" : " W 25");
        ASSERT_TRUE(client.stream(command, handler, 5000));
        publisher.endStream();
        EXPECT_EQ(lines, 3);
        EXPECT_EQ(notified, 1);  // readout never changed after the first report

        AnalysisReportPtr report = publisher.latest();
        ASSERT_NE(report, nullptr);
        EXPECT_EQ(report->positionId, 9u);
        // Two candidates after three lines: each report replaces the one before it and doesn't add
        // to it.
        ASSERT_EQ(report->candidates.size(), 2u);
        EXPECT_EQ(moveToString(report->candidates[0].move), (c.toMove == Color::Black ? "B D4" : "W D4"));
        EXPECT_NEAR(report->winrate, c.bestWinrate, 1e-6);
        // 0.5 is the same from either side, so this value needs no case for the colour.
        EXPECT_NEAR(report->candidates[1].winrate, 0.5, 1e-6);
        EXPECT_EQ(report->hasScoreLead, c.hasLead);
        EXPECT_NEAR(report->scoreLead, c.lead, 1e-6);
        EXPECT_EQ(report->totalVisits, 3 * (20 + 10));  // visits grow with each line
    }
}

// The handler publishes a line before it asks whether to go on, so the callback can already read
// that line's report. It asks after an unreadable line too, which is why seen has an entry for it.
TEST(AnalysisStream, HandlerStopsWhenAskedButPublishesTheLineFirst) {
    test::FakeEngine fake(
        "option interval-ms 5\n"
        "analysis-line info move D4 visits 1 winrate 0.5 order 0\n"
        "analysis-line not an analysis line\n"
        "analysis-line info move E5 visits 2 winrate 0.9 order 0\n");
    GtpClient client(fake.command(), fake.parameters(), "", nullptr);
    client.commandTimeoutMs = 5000;
    AnalysisReportPublisher publisher(nullptr);
    int lines = 0;
    std::vector<std::string> seen;
    auto handler = makeAnalysisStreamHandler(publisher, 4, Color::Black, kKata, [&] {
        auto r = publisher.latest();
        // Indexing the first candidate relies on the parser refusing lines without a usable move,
        // so a published report has at least one. A "-" would mean that the callback ran before
        // anything was published.
        seen.push_back(r ? moveToString(r->candidates[0].move) : "-");
        return ++lines < 3;
    });
    // Returns true although the handler broke the stream off. Unlike in the test above, where the
    // engine ended it, stopStream is then called to finish the analysis on the engine's side.
    ASSERT_TRUE(client.stream("kata-analyze B 25", handler, 5000));
    ASSERT_TRUE(client.stopStream(5000));
    // The line that is not a record leaves the previous report; the last
    // line is still published although the stream ends after it.
    EXPECT_EQ(seen, (std::vector<std::string>{"B D4", "B D4", "B E5"}));
    EXPECT_EQ(publisher.latest()->positionId, 4u);
}

}  // namespace
}  // namespace kivra
