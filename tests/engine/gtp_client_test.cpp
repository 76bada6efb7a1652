// GtpClient: replies, time-outs, dead engines and their restarts, command and
// argument resolution, analysis streams, kill from another thread, the
// bounded destructor, and engines started in parallel.
#include "FakeEngine.h"
#include "LogCapture.h"
#include "ProcessWatch.h"
#include "engine/GtpClient.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace kivra {
namespace {

using test::Clock;
using test::FakeEngine;
using test::LogCapture;
using test::msSince;
using Lines = std::vector<std::string>;
// The tests ask LogCapture for a message at a given level, so a message logged at another level
// does not count as found.
constexpr auto kError = spdlog::level::err;
constexpr auto kWarn = spdlog::level::warn;

// A client of the fake engine with short time-outs.
std::unique_ptr<GtpClient> startFake(const FakeEngine& fake, int timeoutMs = 5000,
                                     const std::string& extra = "") {
    // The last argument is null here because these tests need no status messages;
    // RestartEmptiesTheStatusMessage passes real rules instead. The time-out is a public field set
    // after construction, so a test can change it between two sends on the same engine.
    auto client = std::make_unique<GtpClient>(fake.command(), fake.parameters(extra), "", nullptr);
    client->commandTimeoutMs = timeoutMs;
    return client;
}

// Matches whole lines, not parts of them: a "protocol_version" that carried an id in front would
// not be counted.
int count(const Lines& lines, const std::string& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// One scripted answer and what send() must make of it. The command has a default, so only the case
// with an id, "12 name", has to give one.
struct ReplyCase {
    const char* name;
    std::string script;
    Lines reply;
    bool success;
    std::string command = "name";
};

// A reply ends at the first line that is empty or holds only blanks, but blank lines before its
// first line are skipped. Trailing blanks, tabs and carriage returns are cut from each line. None
// of this may mark the engine dead, not even an error reply.
TEST(GtpClient, ReadsRepliesUpToTheFirstBlankLine) {
    // A doubled backslash puts the two characters \n into the script, and the fake engine writes a
    // line end for them, while a real newline separates script rules. In "= a\\nb\\n \\t
    // \\nc\\n\\n" the reply is "= a" and "b"; the line of blanks ends it, and "c" stays unread in
    // the pipe.
    const ReplyCase cases[] = {
        {"one line", "on name raw = x\\n\\n", {"= x"}, true},
        {"trailing blanks and tab", "on name raw = x \\t\\s\\n\\n", {"= x"}, true},
        {"bare equals sign", "on name raw = \\n\\n", {"="}, true},
        {"line of blanks ends the reply", "on name raw = a\\nb\\n \\t \\nc\\n\\n", {"= a", "b"}, true},
        {"carriage returns", "option crlf", {"= FakeEngine"}, true},
        {"error reply", "on name raw ? bad\\nmore\\n\\n", {"? bad", "more"}, false},
        {"blank lines before the reply", "on name raw \\n \\n\\n= x\\n\\n", {"= x"}, true},
        {"id of the command", "on name raw =12 x\\n\\n", {"=12 x"}, true, "12 name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        FakeEngine fake(c.script);
        auto client = startFake(fake);
        const std::string& command = c.command;
        Lines reply = client->send(command);
        EXPECT_EQ(reply, c.reply);
        EXPECT_EQ(GtpClient::isSuccess(reply), c.success);
        EXPECT_FALSE(client->dead);
        // The comparison works both ways: each line of a failed reply must be logged as an error
        // together with its command, and no line of a good reply may be. For "? bad" and "more"
        // that means two error messages.
        for (const auto& line : reply)
            EXPECT_EQ(log.contains(kError, " >> " + line + " (command: " + command + ")"), !c.success)
                << line;
        EXPECT_TRUE(log.contains(spdlog::level::info, "<< " + command));
    }
}

// Runs the same client against a real engine, where the reply texts are GNU Go's own. Without GNU
// Go the test is skipped, not failed.
TEST(GtpClient, TalksToGnuGo) {
    if (!test::haveGnuGo()) GTEST_SKIP() << "GNU Go is not installed";
    struct Case {
        std::string command;
        std::string firstLine;  // empty: only success is checked
        bool success;
    };
    // One process answers all of these in turn, so the order matters: "play W E5" is an illegal
    // move only because "play B E5" has just put a stone there.
    const Case cases[] = {
        {"name", "= GNU Go", true},
        {"boardsize 9", "=", true},
        {"komi 6.5", "=", true},
        {"play B E5", "=", true},
        {"play W E5", "? illegal move", false},
        {"play B Z99", "? invalid color or coordinate", false},
        {"no_such_command", "? unknown command", false},
        {"genmove W", "", true},
        {"final_status_list dead", "", true},
        {"final_score", "", true},
    };
    LogCapture log;
    GtpClient client(test::kGnuGo, test::kGnuGoParameters, "", nullptr);
    // The move generation and scoring commands make GNU Go really compute, so they get far more
    // time than a scripted answer needs.
    client.commandTimeoutMs = 20000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        Lines reply = client.send(c.command);
        // An empty reply, as after a time-out, has to stop the test here, because reply[0] is read
        // next.
        ASSERT_FALSE(reply.empty());
        if (!c.firstLine.empty()) {
            EXPECT_EQ(reply[0], c.firstLine);
        }
        EXPECT_EQ(GtpClient::isSuccess(reply), c.success);
    }
    Lines commands = client.send("list_commands");
    // The reply has one command to a line, so a long list checks that many lines are collected
    // into one reply, and a whole-line match finds the command exactly once.
    EXPECT_GT(commands.size(), 50u);
    EXPECT_EQ(count(commands, "final_status_list"), 1);
}

// A late answer could be taken for the answer to the next command, so a missed time-out costs the
// engine its life. Until restart() brings up a new process, send() returns no lines.
TEST(GtpClient, MissedTimeOutKillsTheEngineUntilRestarted) {
    LogCapture log;
    // The rule holds for the first process only. The restarted one answers the same "genmove B"
    // with A19, which shows that a new process is talking.
    FakeEngine fake("on genmove@1 hang\n");
    auto client = startFake(fake);
    ASSERT_EQ(client->send("name"), Lines{"= FakeEngine"});  // running before the short time-out applies
    client->commandTimeoutMs = 200;
    // Kept because processId() refers to another process after the restart.
    pid_t first = client->processId();

    auto start = Clock::now();
    EXPECT_EQ(client->send("genmove B"), Lines{});
    // 200 ms of this are the time-out itself; the rest is room for ending the process, which must
    // be gone by the time send() returns.
    EXPECT_LT(msSince(start), 2500);
    EXPECT_TRUE(client->dead);
    EXPECT_TRUE(log.contains(kError, ">> TIMEOUT after 200 ms (command: genmove B)"));
    EXPECT_TRUE(
        log.contains(kError, ": terminating unresponsive engine to avoid a desynchronised GTP stream"));
    EXPECT_TRUE(test::processGone(first));

    start = Clock::now();
    EXPECT_EQ(client->send("protocol_version"), Lines{});  // dead: at once, nothing written
    EXPECT_LT(msSince(start), 200);
    // The fake engine's transcript lists the commands it received, so a count of zero shows that
    // the client wrote nothing to the dead engine.
    EXPECT_EQ(count(fake.transcript(), "protocol_version"), 0);

    ASSERT_TRUE(client->restart());
    EXPECT_FALSE(client->dead);
    EXPECT_EQ(client->restartCount(), 1);
    EXPECT_TRUE(log.contains(kWarn, "restarted after it stopped responding (attempt 1 of 3)"));
    // The new process still has to start up, which 200 ms might not cover.
    client->commandTimeoutMs = 5000;
    EXPECT_EQ(client->send("genmove B"), Lines{"= A19"});
    EXPECT_EQ(fake.starts(), 2);
    EXPECT_FALSE(client->restart());  // running: nothing to restart
}

// Every way an engine can fail mid-conversation leaves it dead, and the same
// budget of three restarts applies.
TEST(GtpClient, EveryFailedEngineSharesTheRestartBudget) {
    struct Case {
        const char* name;
        std::string script;
    };
    // Two rules for one command run one after the other: "= D4" is written without the closing
    // blank line, and then the engine exits or hangs. The last two cases do answer, but with a
    // line that cannot be the reply to this command, and that counts as a failure too.
    const Case cases[] = {
        {"hangs", "on genmove hang\n"},
        {"crashes", "on genmove crash\n"},
        {"exits in the middle of a reply", "on genmove raw = D4\\n\non genmove exit 0\n"},
        {"exits before the reply", "on genmove exit 3\n"},
        {"sends half a line, then hangs", "on genmove raw = D\non genmove hang\n"},
        {"answers with a line that opens no reply", "on genmove raw thinking...\\n= D4\\n\\n\n"},
        {"answers with another command's id", "on genmove raw =5 D4\\n\\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        FakeEngine fake(c.script);
        auto client = startFake(fake);
        // The engine answers "name" (so it surely runs), then fails on "genmove".
        auto failOnce = [&] {
            // The long time-out covers the start of a fresh process. The short one that follows
            // keeps the hanging cases quick: each case fails four times, so each wait counts four
            // times.
            client->commandTimeoutMs = 5000;
            EXPECT_EQ(client->send("name"), Lines{"= FakeEngine"});
            client->commandTimeoutMs = 200;
            // The lines are ignored because they differ by case: an engine that exits in the
            // middle of a reply still hands over "= D4", while one that hangs gives nothing. What
            // the cases share is the dead flag.
            client->send("genmove B");
            return client->dead.load();
        };
        // Working again between failures does not refill the budget: "name" is answered after each
        // restart, yet the count still goes 1, 2, 3.
        for (int attempt = 1; attempt <= 3; ++attempt) {
            ASSERT_TRUE(failOnce());
            ASSERT_TRUE(client->restart());
            EXPECT_EQ(client->restartCount(), attempt);
        }
        ASSERT_TRUE(failOnce());
        const std::string given =
            "has stopped responding 3 times; leaving it down for the rest of the session";
        // The first refusal is logged. After log.clear() the next two must add nothing, so that a
        // caller who keeps trying does not fill the log.
        EXPECT_FALSE(client->restart());
        EXPECT_TRUE(log.contains(kError, given));
        log.clear();
        EXPECT_FALSE(client->restart());
        EXPECT_FALSE(client->restart());
        EXPECT_EQ(log.lines().size(), 0u) << log.dump();
        // The first start and three restarts; the refused calls started no process.
        EXPECT_EQ(fake.starts(), 4);
    }
}

// What an engine leaves in the pipe after a reply must not become the reply
// to the next command: a blank line is skipped; anything else means the engine
// is out of step, so it is ended, and a restart brings it back in step.
TEST(GtpClient, LeftOversAfterAReplyNeverAnswerTheNextCommand) {
    struct Case {
        const char* name;
        const char* genmoveReply;  // raw, after which "play W C4" is sent
        bool inStep;
    };
    const Case cases[] = {
        {"one blank line too many", "= D4\\n\\n\\n", true},
        {"several blank lines and blanks", "= D4\\n\\n\\n \\t\\n\\r\\n", true},
        {"a stray text line", "= D4\\n\\ndebug output\\n", false},
        {"a second reply with an id", "= D4\\n\\n=7 D4\\n\\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // The odd reply is given to the first genmove of the first process only, so that after a
        // restart the same command gets the ordinary A19.
        FakeEngine fake(std::string("on genmove#1@1 raw ") + c.genmoveReply + "\n");
        auto client = startFake(fake);
        // In all four cases this reply looks perfect. What is left in the pipe can only show when
        // the next command is sent.
        ASSERT_EQ(client->send("genmove B"), Lines{"= D4"});
        const Lines reply = client->send("play W C4");
        if (c.inStep) {
            EXPECT_EQ(reply, Lines{"="});
            EXPECT_FALSE(client->dead);
            EXPECT_EQ(client->send("play W C4"), Lines{"? illegal move"});  // the stone is there
            EXPECT_EQ(log.countAtLeast(kWarn), 1u) << log.dump();           // the refusal just above
            continue;
        }
        EXPECT_EQ(reply, Lines{});
        EXPECT_TRUE(client->dead);
        EXPECT_TRUE(log.contains(kError, "(command: play W C4): not a reply to this command")) << log.dump();
        ASSERT_TRUE(client->restart());
        // The new process begins with an empty board, so the same move is accepted now, and the
        // genmove after it shows that answers and commands match again.
        EXPECT_EQ(client->send("play W C4"), Lines{"="});
        EXPECT_EQ(client->send("genmove B"), Lines{"= A19"});
        EXPECT_EQ(fake.starts(), 2);
    }
}

// The lines that did arrive are returned, not thrown away. A caller who looks at them alone sees a
// good "= D4"; only the dead flag tells that the reply was cut short.
TEST(GtpClient, EngineEndingMidReplyGivesTheLinesSoFar) {
    LogCapture log;
    FakeEngine fake("on genmove raw = D4\\n\non genmove exit 0\n");
    auto client = startFake(fake);
    EXPECT_EQ(client->send("genmove B"), Lines{"= D4"});
    EXPECT_TRUE(client->dead);
    EXPECT_TRUE(log.contains(kError, "the engine ended before its reply was complete (command: genmove B)"));
    EXPECT_EQ(client->send("name"), Lines{});
}

// A write to a pipe that nobody reads raises SIGPIPE, which by default ends the whole program. The
// client has to turn this into a dead engine and an empty reply.
TEST(GtpClient, FailedWriteMarksTheEngineDead) {
    LogCapture log;
    FakeEngine fake("on start exit 0\n");
    auto client = startFake(fake);
    // Waiting for the process to end makes sure that the command meets an engine that is gone, not
    // one still about to exit.
    ASSERT_TRUE(test::waitGone(client->processId(), 5000));
    EXPECT_EQ(client->send("name"), Lines{});
    EXPECT_TRUE(client->dead);
    // The loss can be noticed while writing or only while reading the answer, so either message
    // will do.
    EXPECT_TRUE(log.contains(kError, "Failed to write command") ||
                log.contains(kError, "the engine ended before its reply was complete"));
    // The script makes the new process exit at once as well. True therefore means that a process
    // was started, not that it is still running.
    EXPECT_TRUE(client->restart());
}

// A failed attempt uses up one of the restarts but does not close the way to the next one.
TEST(GtpClient, FailedRestartIsRetriedWithinTheBudget) {
    test::TempDir dir;
    // The engine is started through a link, so that removing the link makes the next start fail
    // and putting it back repairs it, without touching the real executable.
    const std::filesystem::path link = dir.path() / "engine";
    std::filesystem::create_symlink(FakeEngine::command(), link);
    LogCapture log;
    GtpClient client(link.string(), "", "", nullptr);
    // restart() does nothing for a running engine, so it has to be ended first.
    client.kill();
    std::filesystem::remove(link);
    EXPECT_FALSE(client.restart());
    EXPECT_TRUE(log.contains(kError, ": could not be restarted: Failed to create process: 2"));
    EXPECT_TRUE(client.dead);
    // With no process there is no id to give. The client stays usable in this state: send()
    // returns no lines, and nothing crashes.
    EXPECT_EQ(client.processId(), -1);
    EXPECT_EQ(client.send("name"), Lines{});
    std::filesystem::create_symlink(FakeEngine::command(), link);
    ASSERT_TRUE(client.restart());
    // One for the failed attempt and one for the successful one.
    EXPECT_EQ(client.restartCount(), 2);
    EXPECT_EQ(client.send("name"), Lines{"= FakeEngine"});
    // Left without a process object: the destructor has nothing to end.
    client.kill();
    std::filesystem::remove(link);
    EXPECT_FALSE(client.restart());
}

// The status message describes what the old process was doing, so it must not outlive that
// process.
TEST(GtpClient, RestartEmptiesTheStatusMessage) {
    FakeEngine fake("on genmove stderr thinking hard\n");
    // In the raw string, \\w is the JSON spelling of the regex \w. The rule finds "thinking hard"
    // on the engine's standard error, and $1 keeps the word "hard".
    nlohmann::json messages =
        nlohmann::json::parse(R"json([{"regex": "thinking (\\w+)", "output": "$1"}])json");
    GtpClient client(fake.command(), fake.parameters(), "", messages);
    client.send("genmove B");
    // Standard error is a different pipe from the one the reply comes through, so the text may
    // arrive after send() has returned. Hence the polling, for at most five seconds.
    for (auto start = Clock::now(); client.statusMessage().empty() && msSince(start) < 5000;)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(client.statusMessage(), "hard");
    client.kill();
    ASSERT_TRUE(client.restart());
    EXPECT_EQ(client.statusMessage(), "");
}

// A command is looked for in the engine's folder first and is otherwise used as written. A folder
// that does not exist is dropped with a warning, and the engine still starts.
TEST(GtpClient, ResolvesTheCommandInTheEngineFolder) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "engine");
    std::filesystem::create_symlink(FakeEngine::command(), dir.path() / "engine" / "my-engine");
    const std::string folder = (dir.path() / "engine").string();
    struct Case {
        const char* name;
        std::string command;
        std::string folder;
        std::string executable;  // resolved
        std::string usedFolder;
    };
    const Case cases[] = {
        {"file in the folder", "my-engine", folder, folder + "/my-engine", folder},
        {"not in the folder: as written", FakeEngine::command(), folder, FakeEngine::command(), folder},
        {"no folder: as written", FakeEngine::command(), "", FakeEngine::command(), ""},
        {"missing folder is dropped", FakeEngine::command(), dir.file("missing"), FakeEngine::command(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // The name given as a parameter comes back in the reply, which shows that the resolved
        // executable really runs and got its parameters.
        GtpClient client(c.command, "--name resolved", c.folder, nullptr);
        EXPECT_EQ(client.executable(), c.executable);
        EXPECT_EQ(client.folder(), c.usedFolder);
        EXPECT_EQ(client.send("name"), Lines{"= resolved"});
        EXPECT_TRUE(log.contains(spdlog::level::info, "About to run GTP engine [" + c.executable + "]"));
        // The warning must appear exactly when the folder in use is not the one asked for, which
        // among these cases is the missing folder only.
        EXPECT_EQ(log.contains(kWarn, "folder '" + c.folder + "' does not exist"), c.usedFolder != c.folder);
    }
}

// The constructor both logs and throws, so a caller never gets a client for an engine that did not
// start. The exception is caught by hand because its text is checked as well.
TEST(GtpClient, StartFailureIsLoggedAndThrown) {
    test::TempDir dir;
    LogCapture log;
    try {
        GtpClient client("kivra-no-such-engine", "", dir.path().string(), nullptr);
        ADD_FAILURE() << "started";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Failed to create process: 2");
    }
    EXPECT_TRUE(log.contains(kError, "Failed to start GTP engine: Failed to create process: 2"));
}

// The engine runs in its own folder, so a path written relative to the application folder would
// not be found there. Such an argument is made absolute if the file exists in the application
// folder but not in the engine's.
TEST(GtpClient, ResolvesArgumentsAgainstTheFolders) {
    test::TempDir app;
    app.write("data/net.bin", "n");
    app.write("engine/weights/w.bin", "w");
    // The application folder is the working directory here, and the relative folder "engine" is
    // resolved against it too.
    test::CwdOverride cwd(app.path());
    LogCapture log;
    GtpClient client(
        FakeEngine::command(),
        "-config data/net.bin weights/w.bin data/net.bin /abs/x plain missing/file -x=data/net.bin", "engine",
        nullptr);
    const std::string absolute = (app.path() / "data/net.bin").string();
    // "data/net.bin" exists only in the application folder and becomes absolute, both times.
    // "weights/w.bin" exists in the engine folder and stays as it is. The others name no file in
    // either folder, and "-x=data/net.bin" is judged as one word, not by the part after the equals
    // sign.
    EXPECT_EQ(client.arguments(), (Lines{"-config", absolute, "weights/w.bin", absolute, "/abs/x", "plain",
                                         "missing/file", "-x=data/net.bin"}));
    EXPECT_TRUE(log.contains(spdlog::level::info,
                             "Engine argument 'data/net.bin' does not exist in 'engine' but "
                             "does relative to the application folder; using '" +
                                 absolute + "'"));
    // Arguments left relative work only if the process really runs in the engine folder, so the
    // engine is asked where it is.
    EXPECT_EQ(client.send("fake-cwd"), Lines{"= " + (app.path() / "engine").string()});
}

TEST(GtpClient, ParametersSplitAtBlanks) {
    FakeEngine fake;
    // Tabs, line ends and runs of blanks all separate, and none of them yields an empty argument.
    // The engine shows its arguments joined by "|", so the split is also checked at the receiving
    // end.
    GtpClient client(fake.command(), "--name two\twords  \n x", "", nullptr);
    EXPECT_EQ(client.arguments(), (Lines{"--name", "two", "words", "x"}));
    EXPECT_EQ(client.send("fake-argv"), Lines{"= --name|two|words|x"});
}

TEST(GtpClient, QuietLogsTrafficAtDebug) {
    FakeEngine fake;
    auto client = startFake(fake);
    for (bool quiet : {false, true}) {
        // A new capture for each round keeps the first round's messages out of the second, where
        // they would break the check that nothing was logged at the other level.
        LogCapture log;
        client->quiet = quiet;
        client->send("name");
        auto level = quiet ? spdlog::level::debug : spdlog::level::info;
        EXPECT_TRUE(log.contains(level, " << name"));
        EXPECT_TRUE(log.contains(level, "= FakeEngine"));
        EXPECT_FALSE(log.contains(quiet ? spdlog::level::info : spdlog::level::debug, " << name"));
    }
}

// ---------------------------------------------------------------------------
// Analysis streams

TEST(GtpClientStream, HandsInfoLinesToTheHandlerUntilItStops) {
    for (const char* command : {"kata-analyze B 25", "lz-analyze B 25"}) {
        SCOPED_TRACE(command);
        FakeEngine fake("option interval-ms 5\n");
        auto client = startFake(fake);
        Lines lines;
        EXPECT_TRUE(client->stream(
            command,
            [&](const std::string& line) {
                lines.push_back(line);
                // True after the first and second line, false after the third, so exactly three
                // lines arrive here.
                return lines.size() < 3;
            },
            2000));
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0].rfind("info move A19 visits 20 winrate ", 0), 0u) << lines[0];
        bool lz = std::string(command).rfind("lz", 0) == 0;
        // Only the lz-analyze lines write the win rate as the whole number 5500; the handler gets
        // each line in the form the engine wrote it.
        EXPECT_EQ(lines[0].find("winrate 5500 ") != std::string::npos, lz) << lines[0];
        EXPECT_TRUE(client->stopStream(2000));
        EXPECT_EQ(client->send("name"), Lines{"= FakeEngine"});  // in step again
    }
}

// Lines sent between the handler's last call and the stop are still in the pipe. stopStream() has
// to read past them, or the next command would take one for its reply.
TEST(GtpClientStream, StopSkipsLeftOverLines) {
    FakeEngine fake("option interval-ms 1\n");
    auto client = startFake(fake);
    EXPECT_TRUE(client->stream(
        "kata-analyze B 1", [](const std::string&) { return false; }, 2000));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let more lines pile up
    EXPECT_TRUE(client->stopStream(2000));
    EXPECT_EQ(client->send("protocol_version"), Lines{"= 2"});
}

TEST(GtpClientStream, FailuresAndTheirReports) {
    // The result, the number of handler calls and the dead flag are checked separately, because a
    // stream can fail after it has handed over lines, and a failed stream need not mean a dead
    // engine.
    struct Case {
        const char* name;
        std::string script;
        bool result;
        std::string logged;  // at warn or error
        int handlerCalls;
        bool dead;
    };
    // A refusal, a missing acknowledgement and a silent stream leave the engine alive. Only the
    // one that exits is marked dead, and its single info line still reaches the handler first. A
    // stream that the engine ends itself counts as success.
    const Case cases[] = {
        {"refused", "option analyze none\n", false, "(stream command refused: kata-analyze B 25)", 0, false},
        {"no acknowledgement", "on kata-analyze hang\n", false,
         ": no acknowledgement for 'kata-analyze B 25'", 0, false},
        {"silent", "option interval-ms 5\noption stream-lines 1\n", false,
         ": analysis stream silent for 500 ms", 1, false},
        {"ends by itself", "option interval-ms 5\noption stream-lines 2\noption stream-end\n", true, "", 2,
         false},
        {"engine dies", "on kata-analyze raw =\\ninfo move D4 visits 1\\n\non kata-analyze exit 0\n", false,
         "", 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        FakeEngine fake(c.script);
        auto client = startFake(fake);
        ASSERT_EQ(client->send("name"), Lines{"= FakeEngine"});  // running before the short time-outs apply
        int calls = 0;
        // No case sends anywhere near 100 lines, so the handler never ends the stream and each
        // case ends for its own reason. The 500 ms are the limit that the "silent" message names.
        bool result = client->stream(
            "kata-analyze B 25", [&](const std::string&) { return ++calls < 100; }, 500);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(calls, c.handlerCalls);
        EXPECT_EQ(client->dead.load(), c.dead);
        if (!c.logged.empty()) {
            EXPECT_TRUE(log.contains(c.logged)) << log.dump();
        }
        if (c.dead) {
            // For a dead engine, stopping succeeds because no stream is left, while starting a new
            // stream fails.
            EXPECT_TRUE(client->stopStream(200));  // nothing left to stop
            EXPECT_FALSE(client->stream(
                "kata-analyze B 25", [](const std::string&) { return true; }, 200));
        }
        client->kill();  // a hung engine would take the destructor's full grace period
    }
}

// Hanging on "name" leaves the stop without the answer that would show the stream to be over.
// stopStream() then reports failure once its time is up, and does not wait for ever.
TEST(GtpClientStream, StopWithoutAnAnswerFails) {
    LogCapture log;
    FakeEngine fake("option interval-ms 5\non name hang\n");
    auto client = startFake(fake);
    EXPECT_TRUE(client->stream(
        "kata-analyze B 25", [](const std::string&) { return false; }, 2000));
    EXPECT_FALSE(client->stopStream(200));
    EXPECT_TRUE(log.contains(kError, ": did not answer within 200 ms after stopping the analysis stream"));
    client->kill();
}

// ---------------------------------------------------------------------------
// Killing, destroying, starting many

TEST(GtpClient, KillFromAnotherThreadEndsAWaitingSend) {
    FakeEngine fake("on genmove hang\n");
    // With a time-out of -1 the send waits without limit, so only the kill can end it.
    auto client = startFake(fake, -1);
    pid_t pid = client->processId();
    std::thread killer([&] {
        // Gives the main thread time to be waiting inside send() when the kill comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        client->kill();
    });
    auto start = Clock::now();
    EXPECT_EQ(client->send("genmove B"), Lines{});
    EXPECT_LT(msSince(start), 2500);
    // send() can return while kill() is still finishing on the other thread, so the state is read
    // only after the join.
    killer.join();
    EXPECT_TRUE(client->dead);
    EXPECT_TRUE(test::processGone(pid));
    EXPECT_TRUE(client->restart());  // a killed engine may come back
    EXPECT_EQ(client->send("name"), Lines{"= FakeEngine"});
}

// A kill racing a restart on the talking thread never leaves a running engine
// marked dead, nor a killed one marked alive.
TEST(GtpClient, KillAndRestartAreSafeAgainstEachOther) {
    FakeEngine fake;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        auto client = startFake(fake);
        // Without this, restart() would find a running engine and do nothing, and there would be
        // no race.
        client->kill();
        std::thread restarter([&] { client->restart(); });
        std::thread killer([&] {
            // The delay grows from 0 to 3300 microseconds over the twelve rounds, so that the kill
            // falls before, during or after the restart.
            std::this_thread::sleep_for(std::chrono::microseconds(round * 300));
            client->kill();
        });
        restarter.join();
        killer.join();
        pid_t pid = client->processId();
        // Either order may win, so both outcomes are allowed, but the flag and the process must
        // agree: dead with no live process, or alive and answering.
        if (client->dead) {
            EXPECT_TRUE(pid < 0 || test::processGone(pid));
        } else {
            EXPECT_EQ(client->send("name"), Lines{"= FakeEngine"});
        }
    }
}

TEST(GtpClient, DestructorSaysQuitToALiveEngineOnly) {
    FakeEngine fake;
    // The temporary client is destroyed at the end of this statement, so "quit" has been sent
    // before the transcript is read.
    startFake(fake)->send("name");
    EXPECT_EQ(fake.transcript(), (Lines{"name", "quit"}));

    FakeEngine killed;
    auto client = startFake(killed);
    client->send("name");
    client->kill();
    client.reset();
    EXPECT_EQ(killed.transcript(), Lines{"name"});
}

// An engine that does not react to "quit" gets a grace period and is then ended by force, so the
// destructor has an upper bound and leaves no process behind.
TEST(GtpClient, DestructorEndsAnEngineThatIgnoresQuit) {
    LogCapture log;
    FakeEngine fake("on quit hang\n");
    auto client = startFake(fake);
    pid_t pid = client->processId();
    auto start = Clock::now();
    client.reset();
    EXPECT_LT(msSince(start), 4000);
    EXPECT_TRUE(test::processGone(pid));
    EXPECT_TRUE(log.contains(kWarn, "did not exit gracefully, force-terminating"));
}

// A child of the engine that keeps its standard error open must not keep us
// waiting: one in the engine's process group ends with it, and one that left
// the group is simply no longer waited for.
TEST(GtpClient, DestructorDoesNotWaitForTheEnginesChildren) {
    for (const char* spawn : {"fake-spawn-sleeper", "fake-spawn-sleeper detached"}) {
        SCOPED_TRACE(spawn);
        FakeEngine fake;
        auto client = startFake(fake);
        Lines reply = client->send(spawn);
        ASSERT_EQ(reply.size(), 1u);
        // The reply is "= " and the child's process id; substr(2) drops the first two characters.
        pid_t sleeper = std::stoi(reply[0].substr(2));
        auto start = Clock::now();
        client.reset();
        EXPECT_LT(msSince(start), 3000);
        bool grouped = std::string(spawn) == "fake-spawn-sleeper";
        // The grouped child must be gone within two seconds. The detached one must still be there
        // after 100 ms, so waitGone() has to return false for it; it is then ended by hand, or it
        // would outlive the test.
        EXPECT_EQ(test::waitGone(sleeper, grouped ? 2000 : 100), grouped);
        ::kill(sleeper, SIGKILL);
    }
}

// What a process's descriptor refers to ("pipe:[1234]"); empty when unknown.
std::string descriptorTarget(pid_t pid, int fd) {
    std::error_code ec;
    auto target =
        std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), ec);
    return ec ? std::string() : target.string();
}

// Engines started at the same moment from several threads must not inherit
// each other's pipes: a pipe kept open by another engine would hide the end of
// its output. Only the engines' own pipes are judged: a sanitizer's run-time
// may hold a short-lived pipe of its own, which is none of our business.
TEST(GtpClient, EnginesStartInParallelWithoutLeakingDescriptors) {
    // Logging is set up before any engine starts, as in the program.
    LogCapture log;
    // Compared again after the inner block, when all clients have been destroyed. The test's own
    // process must then hold the same descriptors as before.
    const std::set<int> before = test::openDescriptors();
    {
        FakeEngine fake;
        std::mutex mutex;
        std::vector<std::unique_ptr<GtpClient>> clients;
        std::vector<std::thread> starters;
        for (int i = 0; i < 8; ++i)
            starters.emplace_back([&, i] {
                // The engine is started before the lock is taken, so that the starts really
                // overlap; the lock protects only the shared vector.
                auto client = startFake(fake, 5000, "--name engine" + std::to_string(i));
                std::lock_guard lock(mutex);
                clients.push_back(std::move(client));
            });
        for (auto& starter : starters) starter.join();
        ASSERT_EQ(clients.size(), 8u);
        // The pipes we opened: every engine's standard input, output and error.
        std::map<std::string, pid_t> enginePipes;
        for (auto& client : clients) {
            // An answer shows that the engine program itself is running, so its standard
            // descriptors are in place when /proc is read.
            ASSERT_EQ(client->send("name").size(), 1u);
            for (int fd = 0; fd <= 2; ++fd) {
                const std::string pipe = descriptorTarget(client->processId(), fd);
                ASSERT_EQ(pipe.rfind("pipe:", 0), 0u) << pipe;
                enginePipes[pipe] = client->processId();
            }
        }
        // Eight engines with three pipes each. The map is keyed by the pipe, so a pipe shared by
        // two engines would make the number smaller.
        ASSERT_EQ(enginePipes.size(), 24u);
        for (auto& client : clients) {
            const pid_t pid = client->processId();
            Lines pipes = client->send("fake-pipes");
            ASSERT_EQ(pipes.size(), 1u);
            // Skips the "=" and reads the descriptor numbers that follow. They mean something only
            // inside the process that reported them, so each is looked up through that process's
            // /proc entry and then compared by the pipe behind it.
            std::istringstream held(pipes[0].substr(1));
            for (int fd; held >> fd;) {
                auto owner = enginePipes.find(descriptorTarget(pid, fd));
                EXPECT_TRUE(owner == enginePipes.end())
                    << "engine " << pid << " holds pipe " << fd << " of engine " << owner->second;
            }
        }
    }
    EXPECT_EQ(test::openDescriptors(), before);
}

}  // namespace
}  // namespace kivra
