// Engine message templates: standard-error lines turned into status texts and
// variables, and the reader thread that feeds them.
#include "FakeEngine.h"
#include "LogCapture.h"
#include "ProcessWatch.h"
#include "engine/GtpClient.h"

#include <gtest/gtest.h>

#include <regex>

namespace kivra {
namespace {

using nlohmann::json;
using test::Clock;
using test::FakeEngine;
using test::LogCapture;

// The scan moves on past whatever it has just inserted, so "aa" with "a" turned into "aa" ends as
// four letters instead of growing for ever. Matches are taken from the left: "aaa" loses its first
// two letters to "b" and keeps the last, giving "ba".
TEST(ReplaceAll, ReplacesLeftToRightWithoutRescanning) {
    struct Case {
        std::string text, from, to, expected;
    };
    const Case cases[] = {
        {"a.b.c", ".", "-", "a-b-c"},
        {"aa", "a", "aa", "aaaa"},  // inserted text is not searched again
        {"aaa", "aa", "b", "ba"},
        {"abc", "abcd", "x", "abc"},
        {"abc", "", "x", "abc"},  // nothing to find
        {"PLAYER vs PLAYER", "PLAYER", "", " vs "},
    };
    for (const auto& c : cases) {
        // replaceAll edits its argument in place, so it works on a copy and c.text stays intact
        // for the failure message.
        std::string text = c.text;
        replaceAll(text, c.from, c.to);
        EXPECT_EQ(text, c.expected) << c.text << " / " << c.from;
    }
}

TEST(EscapeRegex, EscapedTextMatchesOnlyItself) {
    for (std::string text : {"1.5", "(", "a+b", "[x]", "{2}", "\\d", "$^|?*", "a-b/c", "plain"}) {
        std::regex pattern(escapeRegex(text));
        EXPECT_TRUE(std::regex_match(text, pattern)) << text;
    }
    // As a raw pattern "1.5" would match "105", since a dot stands for any character; the escaped
    // one must not.
    EXPECT_FALSE(std::regex_match(std::string("105"), std::regex(escapeRegex("1.5"))));
}

// A client whose engine writes nothing on standard error, so the test may feed
// lines to the handler itself.
std::unique_ptr<GtpClient> quietClient(const FakeEngine& fake, const json& messages) {
    // The constructor receives the messages value, so a value of the wrong shape has to show up
    // here as an exception.
    return std::make_unique<GtpClient>(fake.command(), fake.parameters(), "", messages);
}

// One engine-message scenario: the templates as JSON text, the lines fed in order to a single
// client, and the status expected after each.
struct TemplateCase {
    const char* name;
    std::string messages;
    std::vector<std::string> lines;
    std::vector<std::string> statusAfter;  // the status after each line
};

TEST(EngineMessages, TurnStandardErrorLinesIntoStatusTexts) {
    // Templates run in order on each line. One with "var" stores its output under that name and
    // leaves the status alone: "player Bob; Bob wins" sets PLAYER to Bob, the second pattern
    // becomes "Bob wins", and the status is "winner Bob". Values last across lines until captured
    // again. JSON objects are walked in key order, so "a" runs before "b" and "b" has the last
    // word.
    const TemplateCase cases[] = {
        {"group of digits, blanks trimmed",
         R"j([{"regex": "Visits (\\d+)", "output": "  $1 visits  "}])j",
         {"Visits 1234 at move 5"},
         {"1234 visits"}},
        {"group that did not take part", R"j([{"regex": "a(b)?c", "output": "[$1]"}])j", {"ac"}, {"[]"}},
        {"variable used by a later pattern on the same line",
         R"j([{"regex": "player (\\w+)", "var": "PLAYER", "output": "$1"},
             {"regex": "PLAYER wins", "output": "winner PLAYER"}])j",
         {"player Bob; Bob wins"},
         {"winner Bob"}},
        {"variable used by a later pattern on later lines",
         R"j([{"regex": "player (\\w+)", "var": "PLAYER", "output": "$1"},
             {"regex": "PLAYER wins", "output": "winner PLAYER"}])j",
         {"player Ann", "Bob wins", "Ann wins"},
         {"", "", "winner Ann"}},
        {"variable in an output",
         R"j([{"regex": "net (\\S+)", "var": "NET", "output": "$1"}, {"regex": "ready", "output": "ready with NET"}])j",
         {"net b40", "ready"},
         {"", "ready with b40"}},
        {"captured values match literally in patterns",
         R"j([{"regex": "lead (\\S+)", "var": "LEAD", "output": "$1"},
             {"regex": "confirm LEAD$", "output": "confirmed $0"}])j",
         {"lead 1.5", "confirm 105", "confirm 1.5", "lead (", "confirm ("},
         {"", "", "confirmed confirm 1.5", "confirmed confirm 1.5", "confirmed confirm ("}},
        {"no pattern matches every line", R"j([{"output": "seen"}])j", {"anything", ""}, {"seen", "seen"}},
        {"unmatched line leaves the status",
         R"j([{"regex": "^x", "output": "X"}])j",
         {"x1", "y"},
         {"X", "X"}},
        {"last status of a line wins",
         R"j([{"regex": "a", "output": "first"}, {"regex": "a", "output": "second"}])j",
         {"a"},
         {"second"}},
        {"$10 reads as group 1 and a zero",
         R"j([{"regex": "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)", "output": "$10 $2"}])j",
         {"abcdefghij"},
         {"a0 b"}},
        {"object form in order of names",
         R"j({"b": {"regex": "x", "output": "from b"}, "a": {"regex": "x", "output": "from a"}})j",
         {"x"},
         {"from b"}},
        {"pattern spoilt by a value keeps its previous expression",
         R"j([{"regex": "max (\\S+)", "var": "NUM", "output": "$1"},
             {"regex": "digit [0-NUM]$", "output": "got $0"}])j",
         {"max 5", "digit 7", "digit 3", "max /", "digit 4", "digit 7"},
         {"", "", "got digit 3", "got digit 3", "got digit 4", "got digit 4"}},
        {"malformed pattern matches nothing",
         R"j([{"regex": "(", "output": "never"}, {"regex": "x", "output": "x seen"}])j",
         {"(x"},
         {"x seen"}},
    };
    FakeEngine fake;
    // Each case gets its own client and log, so no variable, status or log entry carries over from
    // the case before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        auto client = quietClient(fake, json::parse(c.messages));
        // Must stop the test on a mismatch, because the loop indexes statusAfter by the position
        // in lines.
        ASSERT_EQ(c.lines.size(), c.statusAfter.size());
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            // The handler runs on this thread, so the status can be checked at once, without the
            // polling that waitForStatus does.
            client->onStderrLine(c.lines[i]);
            EXPECT_EQ(client->statusMessage(), c.statusAfter[i]) << "after line " << c.lines[i];
            EXPECT_TRUE(log.contains(spdlog::level::debug, "gtp err = " + c.lines[i]));
        }
    }
}

TEST(EngineMessages, MalformedPatternsAreReported) {
    FakeEngine fake;
    // Created before the client, because the "(" pattern is already reported while the client is
    // being constructed.
    LogCapture log;
    auto client = quietClient(fake, json::parse(R"j([{"regex": "max (\\S+)", "var": "NUM", "output": "$1"},
                                                    {"regex": "digit [0-NUM]$", "output": "$0"},
                                                    {"regex": "(", "output": "never"}])j"));
    EXPECT_TRUE(log.contains(spdlog::level::err, "malformed regular expression [(]: "));
    // "/" comes right before "0" in ASCII, so the filled-in class [0-/] is a reversed range and
    // fails to compile. A pattern that holds a variable can therefore become malformed long after
    // the start, and is reported at that moment.
    client->onStderrLine("max /");
    EXPECT_TRUE(log.contains(spdlog::level::err, "malformed regular expression [digit [0-/]$]: "));
}

TEST(EngineMessages, WithoutTemplatesLinesAreOnlyLogged) {
    FakeEngine fake;
    LogCapture log;
    // The null pointer becomes a JSON null, which counts as having no templates and is accepted,
    // unlike the text and the number in the next test.
    auto client = quietClient(fake, nullptr);
    client->onStderrLine("hello there");
    EXPECT_EQ(client->statusMessage(), "");
    EXPECT_TRUE(log.contains(spdlog::level::debug, "gtp err = hello there"));
}

TEST(EngineMessages, BadMessagesValueStopsTheStart) {
    for (const char* messages : {R"j("text")j", "5", R"j(["not an object"])j", R"j([{"regex": 5}])j",
                                 R"j([{"output": null}])j", R"j({"a": [1]})j"}) {
        SCOPED_TRACE(messages);
        FakeEngine fake;
        EXPECT_THROW(quietClient(fake, json::parse(messages)), json::type_error);
        // The messages value is checked before the engine is launched, so a bad one leaves no
        // process behind.
        EXPECT_EQ(fake.starts(), 0);
    }
}

// Lines come from the engine's standard error through the reader thread.
std::string waitForStatus(const GtpClient& client, std::size_t minimumSize = 1) {
    // The reader thread sets the status at a time of its own, and a reply on standard output says
    // nothing about how far standard error has been read. Hence the polling, every 5 ms for at
    // most 5 seconds.
    for (auto start = Clock::now(); test::msSince(start) < 5000;
         std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
        std::string status = client.statusMessage();
        if (status.size() >= minimumSize) return status;
    }
    // After a time-out the caller still gets the current status, so its failed comparison shows
    // what was there.
    return client.statusMessage();
}

TEST(EngineMessages, StatusComesFromTheEnginesStandardError) {
    FakeEngine fake("on genmove stderr Visits 1234 Winrate 56.7%\n");
    // The order matters: WR must be captured before the Visits template uses it. The winrate group
    // leaves out the percent sign, so WR is 56.7 and the sign after WR in the output is plain
    // text.
    GtpClient client(fake.command(), fake.parameters(), "", json::parse(R"j([
        {"regex": "Winrate ([0-9.]+)%", "var": "WR", "output": "$1"},
        {"regex": "Visits (\\d+)", "output": "$1 visits, WR%"}])j"));
    EXPECT_TRUE(GtpClient::isSuccess(client.send("genmove B")));
    EXPECT_EQ(waitForStatus(client), "1234 visits, 56.7%");
}

// Huge standard-error lines are cut before matching, so the matcher cannot
// exhaust the reader thread's stack.
TEST(EngineMessages, HugeLinesAreCutBeforeMatching) {
    for (int size : {10 * 1024, 1000 * 1000}) {
        SCOPED_TRACE(size);
        FakeEngine fake("on genmove stderr-big " + std::to_string(size) + "\n");
        // The pattern is anchored at both ends and repeats a group for every character, which
        // costs a recursive matcher stack in proportion to the line. $0 is the whole match, so the
        // status length tells how many bytes reached the matcher.
        GtpClient client(fake.command(), fake.parameters(), "",
                         json::parse(R"j([{"regex": "^(x|y)*$", "output": "$0"}])j"));
        EXPECT_TRUE(GtpClient::isSuccess(client.send("genmove B")));
        EXPECT_EQ(waitForStatus(client).size(), kMaxMatchedErrorLineBytes);
    }
}

}  // namespace
}  // namespace kivra
