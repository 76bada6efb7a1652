// The scenario language against a fake program: loading and comments, the
// step table, timed steps on an injected clock, expectations, keys, and the
// exit codes.
#include "app/ScenarioRunner.h"

#include "LogCapture.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace kivra {
namespace {

using nlohmann::json;

// Runs scenario scripts through a ScenarioRunner against a host that records what it is asked to
// do, so that tests can compare the recorded calls with what the script should cause. A script is
// loaded as text, tick() runs steps until one has to wait or the run ends, and finish() turns the
// outcome into an exit code. Time is a number of seconds that the tests move by hand, so deadlines
// pass without sleeping. Between ticks the tests change the host's fields to act as a program that
// becomes idle, draws a frame or plays a move.
struct FakeHost : ScenarioHost {
    json state = json::object();
    // Command lines in the order the runner handed them over. Most waiting tests put `pass` after
    // the step under test, so an empty vector shows that the script is still held up.
    std::vector<std::string> commands;
    // Key code, modifier bits and whether the key goes down; one chord leaves two entries, the
    // press and then the release.
    std::vector<std::tuple<int, int, bool>> keys;
    bool idle = true;
    std::vector<std::string> screenshots;
    int pendingPasses = 0;  // how many more asks report the screenshot pending

    json stateJson() override { return state; }
    void executeCommandLine(const std::string& line) override { commands.push_back(line); }
    void keyPress(int key, int modifiers, bool down) override { keys.emplace_back(key, modifiers, down); }
    bool isIdle() override { return idle; }
    void requestScreenshot(const std::string& path) override {
        screenshots.push_back(path);
        pendingPasses = 1;
    }
    // The count drops with each ask. After a request sets it to 1, the first ask returns true (1 >
    // 0) and the second false (0 > 0); later asks take it below zero and stay false.
    bool isScreenshotPending() override { return pendingPasses-- > 0; }
    // Notes the request but leaves `drawn` alone, because being asked for a size and having drawn
    // a frame at that size are two events. A test sets `drawn` itself when the new frame should
    // appear.
    void setWindowSize(int width, int height) override { sizesAsked.emplace_back(width, height); }
    std::pair<int, int> drawnSize() override { return drawn; }
    std::vector<std::pair<int, int>> sizesAsked;
    std::pair<int, int> drawn{1024, 768};
    std::string recordMove(uint64_t number) override {
        // Move numbers start at 1. The lower bound is tested before indexing because 0 - 1 would
        // wrap round in an unsigned type. With four moves, number 4 reads moves[3], while 0 and 5
        // give an empty string, which stands for no such move.
        return number >= 1 && number <= moves.size() ? moves[number - 1] : std::string();
    }
    std::vector<std::string> moves;  // the game's moves, as "W C4"
};

// The runner's clock reads `now` through `this`, so assigning the field changes the time the
// runner sees. For the same reason the object has to stay where it was built: the runner in a copy
// would go on reading the first object's clock.
struct ScriptRun {
    double now = 0.0;
    FakeHost host;
    ScenarioRunner runner{[this] { return now; }};

    explicit ScriptRun(const std::string& script) { runner.loadText(script); }
    void tick() { runner.tick(&host, true); }
    // Ticks until the run finishes, advancing the clock `step` seconds a pass.
    int passes(double step = 0.1, int limit = 1000) {
        int n = 0;
        // The tick comes before the clock moves, so the first pass sees the current time. The
        // limit ends the loop for a script that does not finish: with the defaults that is 1000
        // passes, or 100 seconds of fake time.
        while (!runner.finished() && n < limit) {
            tick();
            now += step;
            ++n;
        }
        return n;
    }
};

TEST(ScenarioLoad, CommentsBlankLinesAndLineNumbers) {
    ScenarioRunner runner([] { return 0.0; });
    runner.loadText(
        "# heading\n"
        "\n"
        "   # indented comment\r\n"
        "pass  # trailing comment\n"
        "label C#4 here\n"
        "reset camera\r\n"
        "  \t \n"
        "expect move_count == 3");
    const auto& steps = runner.steps();
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[0].line, 4u);
    EXPECT_EQ(steps[0].text, "pass  ");  // the blanks before the comment stay
    EXPECT_EQ(steps[0].word, "pass");
    EXPECT_EQ(steps[1].text, "label C#4 here");  // '#' inside a word is no comment
    EXPECT_EQ(steps[1].arguments, (std::vector<std::string>{"C#4", "here"}));
    EXPECT_EQ(steps[2].line, 6u);
    EXPECT_EQ(steps[2].text, "reset camera");
    EXPECT_EQ(steps[3].line, 8u);
    // The arguments are `move_count`, `==` and `3`; the step word is kept apart from them.
    EXPECT_EQ(steps[3].arguments.size(), 3u);
}

TEST(ScenarioLoad, MissingFileIsReportedAndFalse) {
    test::LogCapture log;
    ScenarioRunner runner([] { return 0.0; });
    EXPECT_FALSE(runner.load("/nonexistent/dir/script.scn"));
    EXPECT_TRUE(log.contains(spdlog::level::err, "scenario: cannot open '/nonexistent/dir/script.scn'"));

    test::TempDir dir;
    const std::string path = (dir.path() / "ok.scn").string();
    std::ofstream(path) << "pass\nquit_when_done\n";
    // The runner that has just refused a file must still accept a good one. `quit_when_done` is a
    // step like the others, hence two.
    EXPECT_TRUE(runner.load(path));
    EXPECT_EQ(runner.steps().size(), 2u);
}

TEST(ScenarioLoad, AScriptThatCannotBeReadIsRefusedWithoutEndingTheProgram) {
    struct Case {
        const char* name;
        std::function<std::string(const test::TempDir&)> make;  // the path to load
        std::function<void(const std::string&)> afterCheck;     // runs between check and read
    };
    // The first case fails however load() looks at the path. The other two pass its check and go
    // bad before the read, so a check alone is not enough to refuse them.
    const std::vector<Case> cases = {
        {"a folder", [](const test::TempDir& dir) { return dir.file("scripts"); }, nullptr},
        {"a file that vanishes after the check",
         [](const test::TempDir& dir) { return dir.write("gone.scn", "pass\n"); },
         [](const std::string& path) { std::filesystem::remove(path); }},
        {"a folder that takes the file's place after the check",
         [](const test::TempDir& dir) { return dir.write("swapped.scn", "pass\n"); },
         [](const std::string& path) {
             // On Linux a folder can be opened for reading and gives its error at the first read,
             // so testing the open alone would not catch this swap.
             std::filesystem::remove(path);
             std::filesystem::create_directory(path);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        // Has to exist before make() runs, since the first case returns this folder as the
        // script's path.
        std::filesystem::create_directory(dir.file("scripts"));
        const std::string path = c.make(dir);
        test::LogCapture log;
        ScenarioRunner runner([] { return 0.0; });
        // An empty std::function converts to false, so the folder case leaves the hook unset. The
        // lambda holds references to `c` and `path`, which both outlive the load() call below.
        if (c.afterCheck) runner.setAfterCheck([&] { c.afterCheck(path); });
        EXPECT_FALSE(runner.load(path));
        EXPECT_TRUE(log.contains(spdlog::level::err, "scenario: cannot open '" + path + "'")) << log.dump();
        EXPECT_TRUE(runner.steps().empty());
    }
}

TEST(ScenarioLoad, AScriptWithoutReadPermissionIsRefused) {
    // Permission bits do not stop root from reading, so under root load() would succeed and the
    // expectations below would fail.
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    for (const bool afterCheck : {false, true}) {
        SCOPED_TRACE(afterCheck ? "locked after the check" : "locked before");
        test::TempDir dir;
        const std::string path = dir.write("locked.scn", "pass\n");
        const auto lock = [&] { std::filesystem::permissions(path, std::filesystem::perms::none); };
        test::LogCapture log;
        ScenarioRunner runner([] { return 0.0; });
        // The file is locked either before load() starts or from the hook inside it, after its
        // check has passed. Both ways must end in the same message.
        if (afterCheck)
            runner.setAfterCheck(lock);
        else
            lock();
        EXPECT_FALSE(runner.load(path));
        EXPECT_TRUE(log.contains(spdlog::level::err, "scenario: cannot open '" + path + "'")) << log.dump();
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
}

TEST(ScenarioRun, CommandsRunInOnePassAndTheLastOneEndsTheRun) {
    ScriptRun run("pass\nReset camera\nreset camera\n");
    // None of the three steps has to wait, so a single tick runs them all and finishes the run
    // without needing a further pass to notice the end.
    run.tick();
    EXPECT_TRUE(run.runner.finished());
    // A capitalised step word is a command line like any other.
    EXPECT_EQ(run.host.commands, (std::vector<std::string>{"pass", "Reset camera", "reset camera"}));
    EXPECT_EQ(run.runner.finish("s.scn"), 0);
}

TEST(ScenarioRun, NothingRunsUntilTheProgramIsReadyAndTheWaitIsBounded) {
    double now = 0.0;
    // The last argument is the longest wait for a ready program, in seconds on the injected clock.
    ScenarioRunner runner([&] { return now; }, 30.0);
    runner.loadText("pass\n");
    FakeHost host;
    // Two ways of not being ready: a host that is there but not ready, then no host at all.
    // Neither may run a step, and neither is a failure while the 30 seconds last.
    runner.tick(&host, false);
    runner.tick(nullptr, true);
    EXPECT_TRUE(host.commands.empty());
    EXPECT_FALSE(runner.finished());
    now = 31.0;
    runner.tick(nullptr, true);
    EXPECT_TRUE(runner.finished());
    ASSERT_EQ(runner.failures().size(), 1u);
    EXPECT_NE(runner.failures()[0].message.find("no board element"), std::string::npos);
    EXPECT_EQ(runner.finish("s.scn"), 1);
}

TEST(ScenarioRun, WaitOfZeroLetsOnePassGoBy) {
    ScriptRun run("wait 0\npass\n");
    // Zero milliseconds are over at once, yet the step still ends the pass. Scripts can use `wait
    // 0` to give the program one pass of its own before the next step.
    run.tick();
    EXPECT_TRUE(run.host.commands.empty());
    EXPECT_TRUE(run.runner.waiting());
    run.tick();
    EXPECT_EQ(run.host.commands.size(), 1u);
    EXPECT_FALSE(run.runner.waiting());
}

TEST(ScenarioRun, WaitEndsAtItsDeadline) {
    ScriptRun run("wait 250\npass\n");
    run.tick();
    run.now = 0.2;
    run.tick();
    EXPECT_TRUE(run.host.commands.empty());
    // 250 milliseconds are 0.25 on the clock, which counts seconds. The deadline itself already
    // ends the wait: 0.2 is too early, exactly 0.25 is enough.
    run.now = 0.25;
    run.tick();
    EXPECT_EQ(run.host.commands.size(), 1u);
}

TEST(ScenarioRun, SettleAndWaitIdle) {
    struct Case {
        const char* script;
        bool idle;
        bool fails;
    };
    // The two steps differ when the program stays busy: `settle` gives up without a failure once
    // its time is over, while `wait_idle` records one, with or without a time limit of its own.
    const Case cases[] = {
        {"settle\n", true, false},    {"settle\n", false, false},       {"wait_idle\n", true, false},
        {"wait_idle\n", false, true}, {"wait_idle 500\n", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        test::LogCapture log;
        ScriptRun run(c.script);
        run.host.idle = c.idle;
        run.tick();
        EXPECT_EQ(run.runner.finished(), c.idle);  // an idle program finishes on the first pass
        // Half a second a pass takes the clock up to 500 seconds ahead, enough for the default
        // limits as well as the explicit 500 milliseconds.
        run.passes(0.5);
        EXPECT_TRUE(run.runner.finished());
        EXPECT_FALSE(run.runner.waiting());
        EXPECT_EQ(run.runner.failures().size(), c.fails ? 1u : 0u);
        if (c.fails) {
            EXPECT_EQ(run.runner.failures()[0].message, "timed out waiting for idle");
        }
    }
}

TEST(ScenarioRun, WaitUntilClearsItsWaitSoTheNextTimedStepStartsItsOwnClock) {
    ScriptRun run("wait_until move_count >= 2\nwait 1000\npass\n");
    run.host.state["move_count"] = 0;
    run.tick();
    // The condition starts to hold 5 seconds in, and the `wait 1000` that follows must count from
    // here, to 6.0. If it took over the start time of the `wait_until`, its second would long be
    // over and `pass` would run in this very tick.
    run.now = 5.0;
    run.host.state["move_count"] = 2;
    run.tick();  // the wait_until holds; the wait starts its own second
    EXPECT_TRUE(run.host.commands.empty());
    run.now = 5.5;
    run.tick();
    EXPECT_TRUE(run.host.commands.empty());
    run.now = 6.0;
    run.tick();
    EXPECT_EQ(run.host.commands.size(), 1u);
}

TEST(ScenarioRun, WaitUntilFailures) {
    struct Case {
        const char* script;
        const char* message;
    };
    // With move_count at 1, the third script is well formed but its condition stays false, so it
    // runs into the time limit. The others fail for what they say: a missing value, an unknown
    // key, a value that is no number.
    const Case cases[] = {
        {"wait_until move_count\n", "wait_until needs <key> [op] <value>"},
        {"wait_until nope == 1\n", "unknown state key 'nope'"},
        {"wait_until move_count > 5\n", "timed out waiting for move_count > 5"},
        {"wait_until move_count == abc\n", "move_count: 'abc' is not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        test::LogCapture log;
        ScriptRun run(c.script);
        run.host.state["move_count"] = 1;
        run.passes(1.0);
        ASSERT_EQ(run.runner.failures().size(), 1u);
        EXPECT_EQ(run.runner.failures()[0].message, c.message);
        EXPECT_FALSE(run.runner.waiting());
    }
}

TEST(ScenarioRun, ATimeThatIsNotANumberFailsTheStep) {
    // Negative times and `nan` are refused along with plain words. Both are text that strtod
    // accepts, so a successful conversion does not yet make a usable time.
    for (const char* script : {"wait soon\n", "settle -5\n", "wait_idle nan\n"}) {
        SCOPED_TRACE(script);
        test::LogCapture log;
        ScriptRun run(script);
        run.passes();
        ASSERT_EQ(run.runner.failures().size(), 1u);
        EXPECT_NE(run.runner.failures()[0].message.find("is not a number of milliseconds"),
                  std::string::npos);
    }
}

TEST(Expectations, ParseTable) {
    struct Case {
        std::vector<std::string> words;
        bool valid;
        const char* key;
        const char* op;
        const char* value;
    };
    // Without an operator the comparison is `==`, and the words after the key are joined by blanks
    // into one value. A pair of quotes stands for the empty string. An operator with nothing after
    // it is invalid, not a comparison with the text `==`.
    const Case cases[] = {
        {{"phase", "playing"}, true, "phase", "==", "playing"},
        {{"phase", "!=", "paused"}, true, "phase", "!=", "paused"},
        {{"comment", "two", "words"}, true, "comment", "==", "two words"},
        {{"comment", "\"\""}, true, "comment", "==", ""},
        {{"phase"}, false, "", "==", ""},
        {{"phase", "=="}, false, "phase", "==", ""},
    };
    for (const Case& c : cases) {
        const Expectation e = Expectation::parse(c.words);
        EXPECT_EQ(e.valid, c.valid) << joinWords(c.words, 0);
        // For an invalid expectation only the flag is checked; the other columns of those rows are
        // fillers.
        if (!c.valid) continue;
        EXPECT_EQ(e.key, c.key);
        EXPECT_EQ(e.op, c.op);
        EXPECT_EQ(e.value, c.value);
    }
}

TEST(Expectations, MatchTable) {
    // A braced list whose elements are all pairs starting with a string becomes a JSON object, so
    // this is a state with one key per pair. It holds a value of each kind that matches() treats
    // differently.
    const json state = {{"engine_ready", true}, {"move_count", 5},      {"komi", 6.5},
                        {"phase", "playing"},   {"comment", ""},        {"other_count", 5},
                        {"truth_text", "yes"},  {"last_move", nullptr}, {"list", json::array({1, 2})}};
    using P = Expectation::Problem;
    struct Case {
        const char* line;
        bool match;
        P problem;
    };
    // The type of the state value picks the comparison. Booleans take `true`, `1` or `yes` as
    // true, and other words such as `True` or `on` simply do not match. Numbers read the leading
    // digits (`5abc` is 5) and allow a small tolerance, so 5 equals 5.0000001 and `!=` is false
    // for it. `$name` takes the expected value from another key. Null and lists are compared by
    // their JSON text, and ordering operators apply to numbers.
    const Case cases[] = {
        {"engine_ready true", true, P::None},
        {"engine_ready 1", true, P::None},
        {"engine_ready yes", true, P::None},
        {"engine_ready True", false, P::None},
        {"engine_ready on", false, P::None},
        {"engine_ready != false", true, P::None},
        {"engine_ready $truth_text", true, P::None},
        {"engine_ready > false", false, P::OperatorNotApplicable},
        {"move_count 5", true, P::None},
        {"move_count 5abc", true, P::None},
        {"move_count 5.0000001", true, P::None},
        {"move_count != 5.0000001", false, P::None},
        {"move_count >= 5", true, P::None},
        {"move_count > 5", false, P::None},
        {"move_count < 6", true, P::None},
        {"move_count <= 4", false, P::None},
        {"move_count abc", false, P::NotANumber},
        {"move_count $other_count", true, P::None},
        {"move_count $komi", false, P::None},
        {"move_count $missing", false, P::UnknownKey},
        {"komi 6.5", true, P::None},
        {"komi >   6", true, P::None},
        {"phase playing", true, P::None},
        {"phase != paused", true, P::None},
        {"phase > a", false, P::OperatorNotApplicable},
        {"comment \"\"", true, P::None},
        {"last_move null", true, P::None},
        {"list [1,2]", true, P::None},
        {"nothing 1", false, P::UnknownKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const Expectation e = Expectation::parse(splitWords(c.line));
        ASSERT_TRUE(e.valid);
        // Reset for every row, so that a problem reported for one line cannot be taken for the
        // next one's.
        P problem = P::None;
        EXPECT_EQ(e.matches(state, problem), c.match);
        EXPECT_EQ(problem, c.problem);
    }
}

TEST(ScenarioRun, ExpectMessagesAndFailFast) {
    struct Case {
        const char* line;
        const char* message;  // nullptr: passes
    };
    // `expect_not` turns round the result of a comparison, not a problem with it. Comparing with
    // `abc` gives no match, but it must fail as not a number instead of passing because nothing
    // matched.
    const Case cases[] = {
        {"expect move_count 3", nullptr},
        {"expect move_count == 4", "move_count is 3, expected == 4"},
        {"expect_not move_count 4", nullptr},
        {"expect_not move_count 3", "move_count is 3, expected not == 3"},
        {"expect_not move_count abc", "move_count: 'abc' is not a number"},
        {"expect_not phase > a", "phase: operator > not applicable to playing"},
        {"expect phase", "expect needs <key> [op] <value>"},
        {"expect_not phase", "expect needs <key> [op] <value>"},
        {"expect nothing 1", "unknown state key 'nothing'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        test::LogCapture log;
        ScriptRun run(std::string(c.line) + "\npass\n");
        run.host.state = {{"move_count", 3}, {"phase", "playing"}};
        run.tick();
        EXPECT_TRUE(run.runner.finished());
        if (c.message == nullptr) {
            EXPECT_TRUE(run.runner.failures().empty());
            EXPECT_EQ(run.host.commands.size(), 1u);
            EXPECT_EQ(run.runner.finish("s.scn"), 0);
        } else {
            ASSERT_EQ(run.runner.failures().size(), 1u);
            EXPECT_EQ(run.runner.failures()[0].message, c.message);
            EXPECT_TRUE(run.host.commands.empty());  // fail-fast: the later line never runs
            // The failing step counts as run, which gives the `1 of 2 steps run` in the summary
            // below.
            EXPECT_EQ(run.runner.stepsRun(), 1u);
            EXPECT_EQ(run.runner.finish("s.scn"), 1);
            EXPECT_TRUE(log.contains(spdlog::level::err, "scenario: FAILED at line 1: "));
            EXPECT_TRUE(
                log.contains(spdlog::level::err, "s.scn \u2014 FAILED (1 of 2 steps run, 1 failure(s))"));
        }
    }
}

// A bug report checks the moves the session's engines played; a replay whose
// engine answered otherwise fails there, naming both moves.
TEST(ScenarioRun, ExpectEngineMove) {
    struct Case {
        const char* line;
        const char* message;  // nullptr: passes
    };
    const char* const advice =
        ": the engines answered otherwise. To replay with the recorded moves, run this report's line "
        "\"Replay with the recorded engine moves\"";
    // Moves compare without regard to case (`PASS` equals `pass`), while the colour has to be
    // exactly B or W. Colour counts as well as the move: `3 W pass` fails against Black's pass,
    // and the message then names whose move it was.
    const Case cases[] = {
        {"expect_engine_move 2 W C4", nullptr},
        {"expect_engine_move 3 B PASS", nullptr},
        {"expect_engine_move 4 W resign", nullptr},
        {"expect_engine_move 2 W D4",
         "the session's engine played D4 as White's move 2, this replay's engine played C4"},
        {"expect_engine_move 3 B D4",
         "the session's engine played D4 as Black's move 3, this replay's engine passed"},
        {"expect_engine_move 3 W pass",
         "the session's engine passed as White's move 3, this replay's move 3 is Black's pass"},
        {"expect_engine_move 5 B resign",
         "the session's engine resigned as Black's move 5, this replay's game has no move 5"},
        {"expect_engine_move 0 W C4", "expect_engine_move needs <move number> <B|W> <move>"},
        {"expect_engine_move 2 white C4", "expect_engine_move needs <move number> <B|W> <move>"},
        {"expect_engine_move 2 W", "expect_engine_move needs <move number> <B|W> <move>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ScriptRun run(std::string(c.line) + "\npass\n");
        run.host.moves = {"B D16", "W C4", "B pass", "W resign"};
        run.passes();
        if (c.message == nullptr) {
            EXPECT_TRUE(run.runner.failures().empty());
            EXPECT_EQ(run.host.commands.size(), 1u);
            continue;
        }
        ASSERT_EQ(run.runner.failures().size(), 1u);
        const std::string message = run.runner.failures()[0].message;
        // rfind with position 0 is a starts-with test. Syntax messages begin with the step word
        // and stand alone; messages about a different move are followed by the advice on replaying
        // the recorded moves.
        const bool syntax = std::string(c.message).rfind("expect_engine_move", 0) == 0;
        EXPECT_EQ(message, syntax ? std::string(c.message) : c.message + std::string(advice));
        EXPECT_TRUE(run.host.commands.empty());  // fail-fast: the replay stops at the other move
    }
}

// The check waits for the replay's engine to play the move, as wait_until
// waits: an engine still thinking is no other answer.
TEST(ScenarioRun, ExpectEngineMoveWaitsForTheMove) {
    ScriptRun run("expect_engine_move 3 B D5\npass\n");
    run.host.moves = {"B D16", "W C4"};
    // 50 passes of 0.1 seconds make 5 seconds during which move 3 does not exist. That is neither
    // a failure nor a reason to go on to `pass`.
    for (int i = 0; i < 50; ++i) {
        run.tick();
        run.now += 0.1;
    }
    EXPECT_TRUE(run.runner.failures().empty());
    EXPECT_TRUE(run.host.commands.empty());
    run.host.moves.push_back("B Q4");
    run.passes();
    ASSERT_EQ(run.runner.failures().size(), 1u);
    EXPECT_NE(run.runner.failures()[0].message.find("the session's engine played D5 as Black's move 3, this "
                                                    "replay's engine played Q4"),
              std::string::npos)
        << run.runner.failures()[0].message;
}

TEST(ScenarioRun, FailFastOffRunsEveryStepAndListsEveryFailure) {
    test::LogCapture log;
    // Switching fail-fast off is itself a step and works for the lines after it. Both expectations
    // fail, `pass` still runs, and the exit code is 1 all the same.
    ScriptRun run("fail_fast off\nexpect a 1\nexpect b 2\npass\n");
    run.host.state = {{"a", 0}, {"b", 0}};
    run.tick();
    EXPECT_FALSE(run.runner.failFast());
    EXPECT_EQ(run.runner.failures().size(), 2u);
    EXPECT_EQ(run.host.commands.size(), 1u);
    EXPECT_EQ(run.runner.finish("s.scn"), 1);
    EXPECT_TRUE(
        log.contains(spdlog::level::err, "scenario:   line 3: expect b 2 \u2014 b is 0, expected == 2"));
}

TEST(ScenarioRun, KeyChords) {
    struct Case {
        const char* chord;
        int key;
        int modifiers;
        const char* message;
    };
    // Names of keys and modifiers ignore case. The modifiers are bits that add up: ctrl with shift
    // gives 3, alt gives 4. Plain digits are taken as the key code itself, so `117` is code 117. A
    // chord with an empty part is refused, and no key event may be sent for it.
    const Case cases[] = {
        {"ctrl+shift+z", 37, 3, nullptr},
        {"Alt+LEFT", 90, 4, nullptr},
        {"space", 1, 0, nullptr},
        {"a", 12, 0, nullptr},
        {"5", 5, 0, nullptr},
        {"117", 117, 0, nullptr},
        {"ctrl+", 0, 0, "unknown key 'ctrl+'"},
        {"+a", 0, 0, "unknown modifier in '+a'"},
        {"meta+a", 0, 0, "unknown modifier in 'meta+a'"},
        {"f13", 0, 0, "unknown key 'f13'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chord);
        test::LogCapture log;
        ScriptRun run(std::string("key ") + c.chord + "\n");
        run.tick();
        if (c.message == nullptr) {
            // A press followed by a release, both with the same modifiers, within one tick.
            ASSERT_EQ(run.host.keys.size(), 2u);
            EXPECT_EQ(run.host.keys[0], std::make_tuple(c.key, c.modifiers, true));
            EXPECT_EQ(run.host.keys[1], std::make_tuple(c.key, c.modifiers, false));
        } else {
            EXPECT_TRUE(run.host.keys.empty());
            ASSERT_EQ(run.runner.failures().size(), 1u);
            EXPECT_EQ(run.runner.failures()[0].message, c.message);
        }
    }
    test::LogCapture log;
    ScriptRun none("key\n");
    none.tick();
    ASSERT_EQ(none.runner.failures().size(), 1u);
    EXPECT_EQ(none.runner.failures()[0].message, "key needs a key name");
}

TEST(ScenarioRun, ScreenshotWaitsForTheFileAndNeedsAPath) {
    ScriptRun run("screenshot shot.ppm\npass\n");
    // The first tick requests the picture and stops there. The second asks and hears that it is
    // pending, the third hears that it is done and goes on to `pass`.
    run.tick();
    EXPECT_EQ(run.host.screenshots, (std::vector<std::string>{"shot.ppm"}));
    EXPECT_TRUE(run.host.commands.empty());
    run.tick();  // still pending
    EXPECT_TRUE(run.host.commands.empty());
    run.tick();
    EXPECT_EQ(run.host.commands.size(), 1u);
    // The passes spent waiting must not request the picture again.
    EXPECT_EQ(run.host.screenshots.size(), 1u);

    test::LogCapture log;
    ScriptRun bare("screenshot\n");
    bare.tick();
    ASSERT_EQ(bare.runner.failures().size(), 1u);
    EXPECT_EQ(bare.runner.failures()[0].message, "screenshot needs a file path");
}

TEST(ScenarioRun, WindowSizeWaitsForAFrameAtTheNewSize) {
    ScriptRun run("window_size 640 480\npass\n");
    run.tick();
    EXPECT_EQ(run.host.sizesAsked, (std::vector<std::pair<int, int>>{{640, 480}}));
    run.now += 0.5;
    run.tick();  // the window has not answered yet
    EXPECT_TRUE(run.host.commands.empty());
    run.host.drawn = {640, 480};
    run.tick();
    EXPECT_EQ(run.host.commands, (std::vector<std::string>{"pass"}));
    EXPECT_EQ(run.host.sizesAsked.size(), 1u);
    EXPECT_TRUE(run.runner.failures().empty());

    test::LogCapture log;
    struct Case {
        const char* script;
        const char* message;
    };
    // The first three are refused for their arguments: one number missing, a zero, and trailing
    // text after a number. The last is well formed, but the fake host keeps drawing 1024x768, so
    // the step has to time out.
    for (const Case& c :
         {Case{"window_size 640\n", "window_size needs a width and a height in pixels"},
          Case{"window_size 640 0\n", "window_size needs a width and a height in pixels"},
          Case{"window_size 640x 480\n", "window_size needs a width and a height in pixels"},
          Case{"window_size 700 500\n", "the window was not drawn at 700x500 (last frame 1024x768)"}}) {
        SCOPED_TRACE(c.script);
        ScriptRun bad(c.script);
        // Twenty passes of one second: the step must give up within 20 seconds of fake time.
        bad.passes(1.0, 20);
        ASSERT_EQ(bad.runner.failures().size(), 1u);
        EXPECT_EQ(bad.runner.failures()[0].message, c.message);
    }
}

TEST(ScenarioRun, QuitWhenDoneEndsTheRunAndPasses) {
    ScriptRun run("pass\nquit_when_done\npass\n");
    run.tick();
    EXPECT_TRUE(run.runner.finished());
    EXPECT_EQ(run.host.commands.size(), 1u);
    // The last `pass` was left out on purpose by the script, so unlike a run that is cut short
    // this one exits with 0.
    EXPECT_EQ(run.runner.finish("s.scn"), 0);
}

TEST(ScenarioRun, ARunCutShortWithStepsLeftFails) {
    test::LogCapture log;
    ScriptRun run("wait 1000\npass\n");
    run.tick();  // the window closes while the wait runs
    EXPECT_EQ(run.runner.finish("s.scn"), 1);
    ASSERT_EQ(run.runner.failures().size(), 1u);
    // finish() adds this failure itself. The `wait` that had begun but not ended counts as not
    // run, so together with `pass` there are two.
    EXPECT_EQ(run.runner.failures()[0].message, "the run ended with 2 step(s) not run");
}

TEST(ScenarioRun, DumpStateSurvivesInvalidUtf8) {
    test::LogCapture log;
    ScriptRun run("dump_state before\nexpect_not name x\n");
    // The bytes ff and fe cannot occur in UTF-8, and by default nlohmann's dump() throws on such
    // text. The state must still be logged, and the next step must still be able to compare the
    // value.
    run.host.state = {{"name", std::string("bad \xff\xfe text")}};
    run.tick();
    EXPECT_TRUE(run.runner.failures().empty());
    EXPECT_TRUE(log.contains(spdlog::level::info, "scenario: state before = {"));
}

}  // namespace
}  // namespace kivra
