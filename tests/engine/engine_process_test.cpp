// EngineProcess: line splitting, time-outs, the child's folder and
// environment, start failures, process groups and the bounded waits.
#include "FakeEngine.h"
#include "ProcessWatch.h"
#include "engine/EngineProcess.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace kivra {
namespace {

using test::Clock;
using test::EnvOverride;
using test::FakeEngine;
using test::msSince;
using test::processGone;
using test::waitGone;

// /bin/sh running `script`; the script's own text never passes through our code
// as a command line, it is one argument.
EngineProcess shell(const std::string& script, const std::vector<std::string>& extra = {}) {
    // After "-c" and the script, the shell takes the next word as $0. "sh" fills that place, so
    // the first extra argument is $1.
    std::vector<std::string> arguments = {"-c", script, "sh"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return EngineProcess("/bin/sh", arguments, "");
}

// One GTP exchange without a client: the first reply line.
std::string ask(EngineProcess& process, const std::string& command) {
    EXPECT_TRUE(process.write(command + "\n"));
    std::string line, blank;
    EXPECT_EQ(process.readLine(line, 5000), ReadLineResult::Line);
    // A GTP reply ends with an empty line. It is read here as well, or the next ask would take it
    // for its own reply. Only one-line replies fit this helper.
    EXPECT_EQ(process.readLine(blank, 5000), ReadLineResult::Line);
    return line;
}

TEST(EngineLineBuffer, SplitsAndCapsLines) {
    EngineLineBuffer buffer(8);
    auto append = [&](const std::string& bytes) { buffer.append(bytes.data(), bytes.size()); };
    // One append brings three finished lines and the start of a fourth, as a single read from a
    // pipe may do.
    append("ab\ncd\r\n0123456789abc\nlast");
    std::string line;
    ASSERT_TRUE(buffer.takeLine(line));
    EXPECT_EQ(line, "ab");
    ASSERT_TRUE(buffer.takeLine(line));  // the second line of the same read
    EXPECT_EQ(line, "cd");
    ASSERT_TRUE(buffer.takeLine(line));  // too long: the first 8 bytes are kept
    EXPECT_EQ(line, "01234567");
    // "last" has no line feed yet, so takeLine holds it back; only takeRest hands out an
    // unfinished line.
    EXPECT_FALSE(buffer.takeLine(line));
    append("-more-and-more");  // the unfinished line is capped too
    ASSERT_TRUE(buffer.takeRest(line));
    // Four bytes were waiting and the cap is 8, so just "-mor" of the second append still fits.
    EXPECT_EQ(line, "last-mor");
    EXPECT_FALSE(buffer.takeRest(line));
}

struct LineCase {
    const char* name;
    std::string output;
    std::vector<std::string> lines;
};

TEST(EngineProcess, SplitsStandardOutputIntoLines) {
    const LineCase cases[] = {
        {"carriage return and line feed", "a\r\n", {"a"}},
        {"two carriage returns keep one", "a\r\r\n", {"a\r"}},
        {"two lines", "a\nb\n", {"a", "b"}},
        {"last line without line feed", "a\nlast", {"a", "last"}},
        {"unterminated line keeps its carriage return", "x\r", {"x\r"}},
        {"empty lines", "\n\n", {"", ""}},
        {"nothing", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // printf %s copies its argument without interpreting it, so the carriage returns and line
        // feeds of the case reach the pipe unchanged.
        EngineProcess process = shell("printf %s \"$1\"", {c.output});
        std::vector<std::string> lines;
        std::string line;
        while (process.readLine(line, 5000) == ReadLineResult::Line) lines.push_back(line);
        EXPECT_EQ(lines, c.lines);
        // The loop above stops on anything that is not a line. This tells a real end of output
        // from a time-out, and shows that the end is reported again on a further read.
        EXPECT_EQ(process.readLine(line, 5000), ReadLineResult::EndOfStream);
        EXPECT_TRUE(process.waitForExit(2000));
    }
}

TEST(EngineProcess, ZeroTimeOutTakesBufferedLinesOnly) {
    // exec puts sleep in the shell's place, and sleep keeps standard output open. A read that
    // finds no line therefore has to time out; it cannot see the end of the stream.
    EngineProcess process = shell("printf 'a\\nb\\n'; exec sleep 30");
    std::string line;
    ASSERT_EQ(process.readLine(line, 5000), ReadLineResult::Line);
    EXPECT_EQ(line, "a");
    auto start = Clock::now();
    ASSERT_EQ(process.readLine(line, 0), ReadLineResult::Line);
    EXPECT_EQ(line, "b");
    EXPECT_EQ(process.readLine(line, 0), ReadLineResult::TimedOut);
    EXPECT_LT(msSince(start), 1000);  // not waiting for the sleeping shell
    EXPECT_TRUE(process.terminate(2000));
}

TEST(EngineProcess, NegativeTimeOutWaitsForTheLine) {
    EngineProcess process = shell("sleep 0.3; echo late");
    auto start = Clock::now();
    std::string line;
    ASSERT_EQ(process.readLine(line, -1), ReadLineResult::Line);
    EXPECT_EQ(line, "late");
    // The shell may have begun its 300 ms sleep before the clock was started, so the bound is a
    // little lower.
    EXPECT_GE(msSince(start), 250);
}

TEST(EngineProcess, TimedOutKeepsTheReceivedBytes) {
    EngineProcess process = shell("printf 'ready\\npart'; exec sleep 30");
    std::string line;
    ASSERT_EQ(process.readLine(line, 5000), ReadLineResult::Line);
    auto start = Clock::now();
    EXPECT_EQ(process.readLine(line, 150), ReadLineResult::TimedOut);
    EXPECT_GE(msSince(start), 140);
    EXPECT_LT(msSince(start), 1500);
    EXPECT_TRUE(process.terminate(2000));
    // The time-out did not discard "part". With the writer gone the stream ends, and the
    // unfinished text is handed out as a last line, so even a wait without limit returns.
    ASSERT_EQ(process.readLine(line, -1), ReadLineResult::Line);
    EXPECT_EQ(line, "part");
    EXPECT_EQ(process.readLine(line, -1), ReadLineResult::EndOfStream);
}

// An engine that keeps sending without ever ending a line is still timed
// out, and what it sends is capped.
TEST(EngineProcess, EndlessLineIsTimedOut) {
    // The first script sends one byte every 5 ms, so a time limit that began anew with each byte
    // would never run out. The second floods the pipe with up to 1 GB and no line feed, which must
    // be neither stored whole nor allowed to hold the reader past its deadline.
    for (const char* script : {"on start trickle 5\n", "on start repeat 100000000 xxxxxxxxxx\n"}) {
        SCOPED_TRACE(script);
        FakeEngine fake(script);
        EngineProcess process(fake.command(), fake.arguments(), "");
        auto start = Clock::now();
        std::string line;
        EXPECT_EQ(process.readLine(line, 200), ReadLineResult::TimedOut);
        EXPECT_LT(msSince(start), 2000);
        EXPECT_TRUE(process.terminate(2000));
    }
}

TEST(EngineProcess, OverlongLineIsCut) {
    // The two start rules run in order: 3,000,000 letters without a line feed, then the feed that
    // ends them and a short line. The doubled backslashes leave \n for the engine to unescape.
    FakeEngine fake("on start repeat 3000000 x\non start raw \\nnext\\n\n");
    EngineProcess process(fake.command(), fake.arguments(), "");
    std::string line;
    ASSERT_EQ(process.readLine(line, 10000), ReadLineResult::Line);
    EXPECT_EQ(line.size(), EngineProcess::kMaxLineBytes);
    ASSERT_EQ(process.readLine(line, 10000), ReadLineResult::Line);
    // The cut-off tail of the long line must be dropped up to its line feed; otherwise the
    // remaining letters would turn up here.
    EXPECT_EQ(line, "next");
    EXPECT_TRUE(process.terminate(2000));
}

TEST(EngineProcess, ReadsStandardErrorLines) {
    // Covers a plain line, one with a carriage return, and a last one without a line feed.
    // readErrorLine takes no time limit, so the loop below ends only because the shell exits and
    // closes the stream.
    EngineProcess process = shell("echo one >&2; printf 'two\\r\\n' >&2; printf three >&2");
    std::string line;
    std::vector<std::string> lines;
    while (process.readErrorLine(line)) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_TRUE(process.waitForExit(2000));
}

TEST(EngineProcess, ArgumentsKeepTheirBlanks) {
    FakeEngine fake;
    // The arguments reach the child as separate strings with no shell in between, so blanks and
    // quotes survive and $HOME is not expanded.
    EngineProcess process(fake.command(), {"--name", "two words", "a b", "'quoted'", "$HOME"}, "");
    EXPECT_EQ(ask(process, "name"), "= two words");
    EXPECT_EQ(ask(process, "fake-argv"), "= --name|two words|a b|'quoted'|$HOME");
}

TEST(EngineProcess, RunsInTheFolderWithTheFolderFirstOnPath) {
    test::TempDir dir;
    // The folder name has a blank in it, so it must reach the child unsplit.
    std::string folder = dir.write("engine folder/.keep", "");
    folder = std::filesystem::path(folder).parent_path().string();
    const std::string parentPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    {
        EngineProcess process(FakeEngine::command(), {}, folder);
        EXPECT_EQ(ask(process, "fake-cwd"), "= " + folder);
        EXPECT_EQ(ask(process, "fake-env PATH"),
                  "= " + folder + (parentPath.empty() ? "" : ":" + parentPath));
    }
    {
        // With no PATH to append, the child's PATH is the folder alone. A trailing colon would add
        // an empty entry, which lookups take as the current directory.
        EnvOverride noPath("PATH", nullptr);
        EngineProcess process(FakeEngine::command(), {}, folder);
        EXPECT_EQ(ask(process, "fake-env PATH"), "= " + folder);
    }
}

TEST(EngineProcess, WithoutFolderInheritsDirectoryAndEnvironment) {
    EnvOverride mark("KIVRA_TEST_MARK", "inherited value");
    EngineProcess process(FakeEngine::command(), {}, "");
    EXPECT_EQ(ask(process, "fake-cwd"), "= " + std::filesystem::current_path().string());
    EXPECT_EQ(ask(process, "fake-env KIVRA_TEST_MARK"), "= inherited value");
    EXPECT_EQ(ask(process, "fake-env PATH"), std::string("= ") + std::getenv("PATH"));
}

TEST(EngineProcess, BareNameIsLookedUpOnTheChildsPath) {
    test::TempDir dir;
    // The link exists only in this folder, so "my-engine" can be found only if the search uses the
    // PATH given to the child, not the test's own.
    std::filesystem::create_symlink(FakeEngine::command(), dir.path() / "my-engine");
    EngineProcess process("my-engine", {"--name", "found"}, dir.path().string());
    EXPECT_EQ(ask(process, "name"), "= found");
}

TEST(EngineProcess, StartFailuresCarryTheSystemCode) {
    test::TempDir dir;
    std::string plainFile = dir.write("not-executable", "just text");
    struct Case {
        const char* name;
        std::string executable;
        std::string folder;
        std::string message;
    };
    // The numbers are errno values: 2 for a missing file or folder, 13 for denied permission. In
    // the last case the program exists and the folder does not, so a failed change of directory
    // must reach the caller in the same way.
    const Case cases[] = {
        {"missing file", dir.file("missing-engine"), "", "Failed to create process: 2"},
        {"bare name on no path", "kivra-no-such-engine", "", "Failed to create process: 2"},
        {"not executable", plainFile, "", "Failed to create process: 13"},
        {"missing folder", FakeEngine::command(), dir.file("no-such-folder"), "Failed to create process: 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            EngineProcess process(c.executable, {}, c.folder);
            ADD_FAILURE() << "started";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// Runs in a child of the death test: with no descriptors left, the start fails
// with the pipe message.
[[noreturn]] void startWithoutDescriptors() {
    rlimit old{};
    ::getrlimit(RLIMIT_NOFILE, &old);
    std::vector<int> spare;
    spare.reserve(16);
    // A soft limit of 6 allows descriptor numbers 0 to 5. The loop below duplicates standard input
    // until none of them is free, so the next pipe call has to fail.
    rlimit limit{6, old.rlim_max};
    ::setrlimit(RLIMIT_NOFILE, &limit);
    for (int fd; (fd = ::dup(0)) >= 0;) spare.push_back(fd);
    std::string message = "started";
    try {
        EngineProcess process("/bin/true", {}, "");
    } catch (const std::runtime_error& e) {
        // Descriptors back first: the sanitizers' runtime needs some to look at types.
        ::setrlimit(RLIMIT_NOFILE, &old);
        for (int fd : spare) ::close(fd);
        message = e.what();
    }
    // The exit code carries the verdict to the parent. If the start succeeds, or fails with
    // another message, the code is 1.
    std::exit(message == "Failed to create pipes" ? 0 : 1);
}

TEST(EngineProcessDeathTest, NoDescriptorsLeftForPipes) {
    // The threadsafe style runs the test binary anew for the child, so the lowered limit never
    // touches the process that runs the other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(startWithoutDescriptors(), ::testing::ExitedWithCode(0), "");
}

TEST(EngineProcess, ChildLeadsItsOwnProcessGroupAndItEndsWhole) {
    FakeEngine fake;
    EngineProcess process(fake.command(), fake.arguments(), "");
    // The reply reads "= PID GROUP"; substr(2) drops the equals sign and the blank.
    std::string ids = ask(process, "fake-pid").substr(2);
    EXPECT_EQ(ids, std::to_string(process.pid()) + " " + std::to_string(process.pid()));
    // Were the child in our group, a signal to its whole group would hit the test program too.
    EXPECT_NE(process.pid(), ::getpgrp());
    pid_t sleeper = std::stoi(ask(process, "fake-spawn-sleeper").substr(2));
    ASSERT_FALSE(processGone(sleeper));
    auto start = Clock::now();
    EXPECT_TRUE(process.terminate(2000));
    // The sleeper is the engine's child, not ours, so we cannot wait for it directly and have to
    // poll. It would sleep for 30 seconds, so vanishing within two means that terminate reached
    // the whole group.
    EXPECT_TRUE(waitGone(sleeper, 2000));
    EXPECT_LT(msSince(start), 2000);
}

TEST(EngineProcess, WriteToEndedEngineFailsWithoutKillingUs) {
    FakeEngine fake("on start exit 0\n");
    EngineProcess process(fake.command(), fake.arguments(), "");
    // The engine must have ended before the writes, so that nobody holds the reading end. Such a
    // write raises SIGPIPE, which by default would kill the test program.
    ASSERT_TRUE(process.waitForExit(5000));
    EXPECT_FALSE(process.write("name\n"));
    EXPECT_FALSE(process.write("name\n"));
}

TEST(EngineProcess, WriteToEngineThatStopsReadingIsBounded) {
    FakeEngine fake("on start hang\n");
    EngineProcess process(fake.command(), fake.arguments(), "");
    // 4 MiB is far more than a pipe holds by default, so the write fills it and then gets stuck,
    // as the hanging engine reads nothing.
    const std::string big(4 << 20, 'x');
    auto start = Clock::now();
    EXPECT_FALSE(process.write(big, 200));
    EXPECT_LT(msSince(start), 5000);
    EXPECT_TRUE(process.terminate(2000));
}

TEST(EngineProcess, CancelEndsBlockedReadsOnOtherThreads) {
    FakeEngine fake("on start hang\n");
    EngineProcess process(fake.command(), fake.arguments(), "");
    // Both results start out as the opposite of what is expected, so a reader that never stored
    // its result fails the checks. They are read after the joins, so they need no lock.
    ReadLineResult outResult = ReadLineResult::Line;
    bool errResult = true;
    std::thread outReader([&] {
        std::string line;
        outResult = process.readLine(line, -1);
    });
    std::thread errReader([&] {
        std::string line;
        errResult = process.readErrorLine(line);
    });
    // Gives both threads time to block in their reads. The hanging engine sends nothing and keeps
    // its pipes open, so only cancelReads can wake them.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    process.cancelReads();
    outReader.join();
    errReader.join();
    EXPECT_EQ(outResult, ReadLineResult::EndOfStream);
    EXPECT_FALSE(errResult);
    EXPECT_TRUE(process.terminate(2000));
}

TEST(EngineProcess, WaitsForExitWithinBounds) {
    FakeEngine fake;
    EngineProcess quitting(fake.command(), fake.arguments(), "");
    quitting.closeInput();  // end of input: the engine leaves
    EXPECT_TRUE(quitting.waitForExit(5000));
    EXPECT_TRUE(WIFEXITED(quitting.exitStatus()));

    // This engine never reads its input, so closing it goes unnoticed and only a signal ends the
    // process.
    FakeEngine hanging("on start hang\n");
    EngineProcess stuck(hanging.command(), hanging.arguments(), "");
    stuck.closeInput();
    auto start = Clock::now();
    EXPECT_FALSE(stuck.waitForExit(100));
    EXPECT_LT(msSince(start), 1000);
    EXPECT_TRUE(stuck.terminate(2000));
    EXPECT_TRUE(WIFSIGNALED(stuck.exitStatus()));
}

TEST(EngineProcess, DestructorEndsAProcessLeftRunning) {
    pid_t pid;
    {
        FakeEngine fake("on start hang\n");
        EngineProcess process(fake.command(), fake.arguments(), "");
        pid = process.pid();
    }
    // Checked once, without polling: the destructor itself must not return before the process has
    // ended.
    EXPECT_TRUE(processGone(pid));
}

}  // namespace
}  // namespace kivra
