// The scripted test engine itself: later tests rely on its board, its
// scripted answers and its triggers behaving as documented.
#include "FakeEngine.h"
#include "engine/GtpClient.h"

#include <gtest/gtest.h>

namespace kivra {
namespace {

using test::FakeEngine;
using Lines = std::vector<std::string>;

// Checks FakeEngine from the outside, by talking to it through a GtpClient and comparing the
// replies. Fixed dialogues go through converse, which takes the engine's script and a list of
// Exchange pairs, and then compares the engine's transcript with what was sent. Analysis streams
// go through streamLines, which collects a set number of lines. Tests that need a restart or an
// early exit build the engine and client themselves, with the engine first because the client
// needs its command and parameters.
struct Exchange {
    std::string command;
    Lines reply;
};

void converse(const std::string& script, const std::vector<Exchange>& exchanges) {
    FakeEngine fake(script);
    GtpClient client(fake.command(), fake.parameters(), "", nullptr);
    client.commandTimeoutMs = 5000;
    for (const auto& exchange : exchanges)
        EXPECT_EQ(client.send(exchange.command), exchange.reply) << exchange.command;
    Lines sent;
    for (const auto& exchange : exchanges) sent.push_back(exchange.command);
    // The transcript must match in text and order, refused commands and the id in "7 name"
    // included, so a command the client added by itself would fail here too.
    EXPECT_EQ(fake.transcript(), sent);
}

TEST(FakeEngine, PlaysOnAnOccupancyBoard) {
    // The order matters, as the position carries over. The refused size 26 leaves 9 lines in
    // force, so J10 fails on its row. Unscripted genmoves take the first free point from the top
    // left: A9, then B9, and B9 again once undo has freed it. Handicap is refused until
    // clear_board removes the stones.
    converse("", {
                     {"boardsize 9", {"="}},
                     {"boardsize 26", {"? unacceptable size"}},
                     {"komi 6.5", {"="}},
                     {"komi x", {"? syntax error"}},
                     {"play B E5", {"="}},
                     {"play W E5", {"? illegal move"}},
                     {"play W J10", {"? invalid color or coordinate"}},
                     {"play W pass", {"="}},
                     {"genmove b", {"= A9"}},
                     {"genmove W", {"= B9"}},
                     {"undo", {"="}},
                     {"genmove W", {"= B9"}},
                     {"7 name", {"=7 FakeEngine"}},
                     {"known_command kata-analyze", {"= true"}},
                     {"known_command showboard", {"= false"}},
                     {"fixed_handicap 2", {"? board not empty"}},
                     {"clear_board", {"="}},
                     {"fixed_handicap 9", {"= C3 G7 C7 G3 C5 G5 E3 E7 E5"}},
                     {"final_score", {"= 0"}},
                     {"final_status_list dead", {"="}},
                     {"frobnicate", {"? unknown command"}},
                 });
}

TEST(FakeEngine, GivesScriptedAnswers) {
    // Each genmove uses up one word of its answer line, and the words are not checked against the
    // board: D4 is given though occupied, Z99 though it doesn't exist. The escaped \\n reaches the
    // script as backslash and n, and splits that reply into two lines.
    converse(
        "answer genmove D4 resign Z99\n"
        "answer final_score B+3.5\n"
        "answer final_status_list dead D4 E5\\nQ16\n"
        "answer fixed_handicap D4 Q16 Z99\n",
        {
            {"fixed_handicap 3", {"= D4 Q16 Z99"}},
            {"play W D4", {"? illegal move"}},  // the handicap stone stands there
            {"genmove B", {"= D4"}},
            {"genmove W", {"= resign"}},
            {"genmove B", {"= Z99"}},
            {"genmove W", {"= A19"}},  // answers used up: the first free point
            {"final_score", {"= B+3.5"}},
            {"final_status_list dead", {"= D4 E5", "Q16"}},
            {"final_status_list seki", {"="}},
        });
}

TEST(FakeEngine, TriggersPickTheirCommand) {
    // "#2" counts plays, while "*#4" counts commands of every name: three plays, the refused one
    // included, then protocol_version. Both rules on name apply to the same command.
    converse(
        "on play#2 refuse not now\n"
        "on *#4 reply fourth\n"
        "on name delay 10\n"
        "on name reply late\n"
        "on version raw = 1\\r\\n\\r\\n\n",
        {
            {"play B D4", {"="}},
            {"play B D5", {"? not now"}},
            {"play B D6", {"="}},
            {"protocol_version", {"= fourth"}},
            {"name", {"= late"}},
            {"version", {"= 1"}},
        });
}

TEST(FakeEngine, CountsItsStartsAcrossRestarts) {
    // "@2" ties the rule to the second start, so the first process still gives its default name.
    FakeEngine fake("on name@2 reply second life\n");
    GtpClient client(fake.command(), fake.parameters(), "", nullptr);
    EXPECT_EQ(client.send("name"), Lines{"= FakeEngine"});
    client.kill();
    ASSERT_TRUE(client.restart());
    EXPECT_EQ(client.send("fake-starts"), Lines{"= 2"});
    EXPECT_EQ(client.send("name"), Lines{"= second life"});
    EXPECT_EQ(fake.starts(), 2);
}

Lines streamLines(const std::string& script, const std::string& command, std::size_t count) {
    FakeEngine fake("option interval-ms 5\n" + script);
    GtpClient client(fake.command(), fake.parameters(), "", nullptr);
    Lines lines;
    client.stream(
        command,
        [&](const std::string& line) {
            lines.push_back(line);
            // Returning false at the count ends the collecting, so callers can compare the whole
            // list exactly.
            return lines.size() < count;
        },
        5000);
    EXPECT_TRUE(client.stopStream(5000));
    return lines;
}

TEST(FakeEngine, StreamsScriptedAnalysis) {
    // Visits grow with each line and shrink with the order: of two moves, the first has 20 then
    // 40, the second 10 then 20.
    EXPECT_EQ(streamLines("analysis D4 0.6 3.5 Q16 0.25 -1\n", "kata-analyze W 25", 2),
              (Lines{"info move D4 visits 20 winrate 0.600000 scoreLead 3.500000 order 0 pv D4 "
                     "info move Q16 visits 10 winrate 0.250000 scoreLead -1.000000 order 1 pv Q16",
                     "info move D4 visits 40 winrate 0.600000 scoreLead 3.500000 order 0 pv D4 "
                     "info move Q16 visits 20 winrate 0.250000 scoreLead -1.000000 order 1 pv Q16"}));
    // The lz form writes the same 0.6 as 6000 and has no scoreLead.
    EXPECT_EQ(streamLines("analysis D4 0.6 3.5\n", "lz-analyze B 25", 1),
              Lines{"info move D4 visits 10 winrate 6000 order 0 pv D4"});
    // Raw lines are sent unchecked and start over when used up, so the third repeats the first.
    EXPECT_EQ(
        streamLines("analysis-line info move C3 visits 1\nanalysis-line info bogus\n", "kata-analyze 10", 3),
        (Lines{"info move C3 visits 1", "info bogus", "info move C3 visits 1"}));
}

TEST(FakeEngine, ReportsAScriptMistake) {
    FakeEngine fake("on genmove dance\n");
    GtpClient client(fake.command(), fake.parameters(), "", nullptr);
    EXPECT_EQ(client.send("name"), Lines{});  // it left at once, exit code 3
}

}  // namespace
}  // namespace kivra
