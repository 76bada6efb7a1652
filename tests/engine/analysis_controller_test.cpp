// AnalysisController against the scripted engine, in both stream formats:
// the settle rule, bringing the engine to a position by the difference only,
// yielding to the game, the problem flag, failures that make the overlay
// unavailable, the flush of a held-back change, and stopping fast whatever
// the engine does.
#include "FakeEngine.h"
#include "LogCapture.h"
#include "ProcessWatch.h"
#include "ThreadWakes.h"
#include "engine/AnalysisController.h"
#include "engine/GameController.h"
#include "game/KivraModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace kivra {
namespace {

using namespace std::chrono_literals;
using test::Clock;
using test::FakeEngine;
using test::LogCapture;
using test::msSince;
using Lines = std::vector<std::string>;

Move B(int x, int y) {
    return Move::normal(x, y, Color::Black);
}
Move W(int x, int y) {
    return Move::normal(x, y, Color::White);
}

bool waitUntil(const std::function<bool()>& done, int ms = 5000) {
    for (auto start = Clock::now(); msSince(start) < ms; std::this_thread::sleep_for(5ms))
        if (done()) return true;
    return done();
}

// Waits that make a test of several steps take well under a second.
AnalysisTiming fastTiming() {
    AnalysisTiming t;
    t.settle = 60ms;
    t.poll = 10ms;
    t.silence = 400ms;
    t.stopWait = 300ms;
    t.notifyInterval = 0ms;
    t.reportIntervalCs = 2;
    return t;
}

// The game as the analysis sees it, changed by the test from its own thread.
class TestGame {
public:
    TestGame() { snapshot_ = std::make_shared<GameSnapshot>(); }

    // Shows a new position (a new snapshot id); its id.
    uint64_t show(std::vector<Move> moves, float komi = 6.5f, std::vector<Vertex> blackSetup = {},
                  int boardSize = 9) {
        auto s = std::make_shared<GameSnapshot>();
        s->boardSize = boardSize;
        s->komi = komi;
        s->blackSetup = std::move(blackSetup);
        s->colorToMove = moves.empty() ? Color::Black : opponent(moves.back().color);
        s->moves = std::move(moves);
        std::lock_guard lock(mutex_);
        s->id = ++lastId_;
        snapshot_ = std::move(s);
        return lastId_;
    }
    uint64_t currentId() const {
        std::lock_guard lock(mutex_);
        return snapshot_->id;
    }

    AnalysisSource source(std::optional<nlohmann::json> config) {
        return AnalysisSource{[this] {
                                  std::lock_guard lock(mutex_);
                                  return SnapshotPtr(snapshot_);
                              },
                              [this] { return tsumego.load(); }, [this] { return idle.load(); },
                              [config] { return config; }, {}, {}};
    }

    std::atomic<bool> idle{true};
    std::atomic<bool> tsumego{false};

private:
    mutable std::mutex mutex_;
    SnapshotPtr snapshot_;
    uint64_t lastId_ = 0;
};

nlohmann::json engineEntry(const FakeEngine& fake) {
    return fake.entry("Fake", {{"timeout_ms", 3000}});
}

// One stream format: the engine lists only its command.
struct Format {
    const char* name;
    const char* option;   // script line
    const char* command;  // the analysis command the controller must choose
    bool hasScoreLead;    // lz-analyze gives no score lead
    // An info line with one candidate at this win rate, as the format writes it.
    std::string line(const char* move, double winrate) const {
        const bool kata = std::string(command) == "kata-analyze";
        const std::string rate =
            kata ? std::to_string(winrate) : std::to_string(static_cast<int>(winrate * 10000 + 0.5));
        return std::string("analysis-line info move ") + move + " visits 10 winrate " + rate +
               " order 0 pv " + move + "\n";
    }
};

void PrintTo(const Format& format, std::ostream* out) {
    *out << format.name;
}

const Format kKata{"kata", "option analyze kata\n", "kata-analyze", true};
const Format kLz{"lz", "option analyze lz\n", "lz-analyze", false};

class AnalysisControllerTest : public testing::TestWithParam<Format> {
protected:
    // The engine with `script` after the format's line, and a controller of it.
    void begin(const std::string& script = "", AnalysisTiming timing = fastTiming()) {
        fake = std::make_unique<FakeEngine>(GetParam().option + script);
        analysis = std::make_unique<AnalysisController>(game.source(engineEntry(*fake)), timing);
        analysis->onReportChanged = [this] { ++callbacks; };
        // Switched on before its thread starts: a thread that looked first
        // would find it off and probe the engine once on its own (a "quit"
        // and a second start in the transcript).
        analysis->setEnabled(true);
        analysis->start();
    }
    void TearDown() override { analysis.reset(); }

    // The engine has a report for the position shown now.
    bool reportForCurrent(int ms = 5000) {
        return waitUntil(
            [&] {
                auto r = analysis->latestReport();
                return r && r->positionId == game.currentId();
            },
            ms);
    }
    bool stateBecomes(AnalysisState state, int ms = 5000) {
        return waitUntil([&] { return analysis->state() == state; }, ms);
    }
    bool heard(const std::string& line, int ms = 5000) {
        return waitUntil(
            [&] {
                Lines t = fake->transcript();
                return std::find(t.begin(), t.end(), line) != t.end();
            },
            ms);
    }
    std::string analyze(Color toMove) const {
        return std::string(GetParam().command) + (toMove == Color::Black ? " B 2" : " W 2");
    }
    // The lines the engine received from index `from` on.
    Lines since(std::size_t from) const {
        Lines t = fake->transcript();
        return from >= t.size() ? Lines{} : Lines(t.begin() + static_cast<std::ptrdiff_t>(from), t.end());
    }

    TestGame game;
    std::unique_ptr<FakeEngine> fake;
    std::unique_ptr<AnalysisController> analysis;
    std::atomic<int> callbacks{0};
};

INSTANTIATE_TEST_SUITE_P(Formats, AnalysisControllerTest, testing::Values(kKata, kLz),
                         [](const testing::TestParamInfo<Format>& info) {
                             return std::string(info.param.name);
                         });

TEST_P(AnalysisControllerTest, AnalysesTheSettledPositionWithItsFormat) {
    LogCapture log;
    const uint64_t id = game.show({B(2, 2), W(6, 6)});
    begin();
    ASSERT_TRUE(reportForCurrent());
    EXPECT_EQ(analysis->state(), AnalysisState::running);
    EXPECT_TRUE(log.contains(spdlog::level::info,
                             std::string("analysis: [Fake] started, using ") + GetParam().command));

    const Lines expected = {"list_commands", "boardsize 9", "clear_board",        "komi 6.5",
                            "play B C3",     "play W G7",   analyze(Color::Black)};
    EXPECT_EQ(since(0), expected);

    auto report = analysis->latestReport();
    EXPECT_EQ(report->positionId, id);
    ASSERT_EQ(report->candidates.size(), 2u);
    // The scripted engine's first two free points, 0.55 for Black in both
    // formats (lz-analyze writes 5500).
    EXPECT_DOUBLE_EQ(report->winrate, 0.55);
    EXPECT_EQ(report->hasScoreLead, GetParam().hasScoreLead);
    EXPECT_EQ(report->candidates[0].move.color, Color::Black);
    EXPECT_GE(callbacks.load(), 1);
    // The engine's traffic stays out of the info log.
    EXPECT_FALSE(log.contains(spdlog::level::info, "<< boardsize"));
}

TEST_P(AnalysisControllerTest, AnalysesOnlyAPositionThatStaysForTheSettleTime) {
    AnalysisTiming timing = fastTiming();
    timing.settle = 200ms;
    game.show({B(0, 0)});
    begin("", timing);
    ASSERT_TRUE(heard("list_commands"));

    // Every 60 ms a new position: none stays long enough.
    for (int i = 1; i <= 10; ++i) {
        game.show({B(0, 0), W(i % 9, 4)});
        std::this_thread::sleep_for(60ms);
    }
    EXPECT_EQ(since(0), Lines{"list_commands"});

    const auto settledAt = Clock::now();
    game.show({B(0, 0), W(1, 4)});
    ASSERT_TRUE(reportForCurrent());
    EXPECT_GE(msSince(settledAt), 200);
    EXPECT_EQ(since(1).front(), "boardsize 9");
}

TEST_P(AnalysisControllerTest, BringsTheEngineToEachPositionByTheDifferenceOnly) {
    const Lines full = {"boardsize 9", "clear_board", "komi 6.5", "play B C3", "play W G7"};
    struct Step {
        const char* name;
        std::vector<Move> moves;
        float komi;
        std::vector<Vertex> blackSetup;
        Lines commands;  // between the stop of the previous stream and the next analysis
    };
    const std::vector<Step> steps = {
        {"back one move", {B(2, 2)}, 6.5f, {}, {"undo"}},
        {"forward again", {B(2, 2), W(6, 6)}, 6.5f, {}, {"play W G7"}},
        {"forward", {B(2, 2), W(6, 6), B(2, 6)}, 6.5f, {}, {"play B C7"}},
        {"sibling variation", {B(2, 2), W(6, 6), B(6, 2)}, 6.5f, {}, {"undo", "play B G3"}},
        {"back to the fork and along another line",
         {B(2, 2), W(4, 4), B(1, 1)},
         6.5f,
         {},
         {"undo", "undo", "play W E5", "play B B2"}},
        {"komi",
         {B(2, 2), W(4, 4), B(1, 1)},
         7.0f,
         {},
         {"boardsize 9", "clear_board", "komi 7", "play B C3", "play W E5", "play B B2"}},
        {"setup stones",
         {W(2, 2)},
         7.0f,
         {Vertex{4, 4}, Vertex{6, 6}},
         {"boardsize 9", "clear_board", "komi 7", "play B E5", "play B G7", "play W C3"}},
        {"the same moves on the same reset", {W(2, 2)}, 7.0f, {Vertex{4, 4}, Vertex{6, 6}}, {}},
    };

    game.show({B(2, 2), W(6, 6)});
    begin();
    ASSERT_TRUE(reportForCurrent());
    Lines first = since(1);
    first.pop_back();  // the analysis command
    ASSERT_EQ(first, full);

    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const std::size_t mark = fake->transcript().size();
        game.show(step.moves, step.komi, step.blackSetup);
        ASSERT_TRUE(reportForCurrent());
        Lines expected = {"name"};  // the previous stream stopped
        expected.insert(expected.end(), step.commands.begin(), step.commands.end());
        expected.push_back(analyze(opponent(step.moves.back().color)));
        EXPECT_EQ(since(mark), expected);
    }
}

TEST_P(AnalysisControllerTest, YieldsWhileTheGameNeedsTheMachine) {
    game.idle = false;
    game.show({B(2, 2)});
    begin();
    ASSERT_TRUE(stateBecomes(AnalysisState::yielded));
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(since(0), Lines{"list_commands"});
    EXPECT_EQ(analysis->latestReport(), nullptr);

    game.idle = true;
    ASSERT_TRUE(reportForCurrent());
    EXPECT_EQ(analysis->state(), AnalysisState::running);

    // An engine of the game starts thinking: the stream ends, the engine
    // keeps its position, and nothing more is said to it.
    game.idle = false;
    ASSERT_TRUE(stateBecomes(AnalysisState::yielded));
    ASSERT_TRUE(heard("name"));
    const std::size_t mark = fake->transcript().size();
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(since(mark), Lines{});
    EXPECT_NE(analysis->latestReport(), nullptr);

    // Idle again at the same position: straight back to the analysis.
    game.idle = true;
    ASSERT_TRUE(stateBecomes(AnalysisState::running));
    ASSERT_TRUE(waitUntil([&] { return !since(mark).empty(); }));
    EXPECT_EQ(since(mark).front(), analyze(Color::White));
}

TEST_P(AnalysisControllerTest, AProblemHidesTheEvaluationAndKeepsTheEngine) {
    game.show({B(2, 2)});
    begin();
    ASSERT_TRUE(reportForCurrent());
    ASSERT_TRUE(waitUntil([&] { return callbacks.load() >= 1; }));

    const int before = callbacks.load();
    game.tsumego = true;
    ASSERT_TRUE(waitUntil([&] { return analysis->latestReport() == nullptr; }));
    EXPECT_TRUE(stateBecomes(AnalysisState::disabled));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(callbacks.load() - before, 1);  // one call for the report that went away
    EXPECT_FALSE(heard("quit", 0));
    EXPECT_EQ(fake->starts(), 1);

    // The problem is left: the engine still holds the position.
    const std::size_t mark = fake->transcript().size();
    game.tsumego = false;
    ASSERT_TRUE(reportForCurrent());
    EXPECT_EQ(since(mark), Lines{analyze(Color::White)});

    // The evaluation switched off: the engine goes, the view is told.
    const int beforeOff = callbacks.load();
    analysis->setEnabled(false);
    ASSERT_TRUE(heard("quit"));
    EXPECT_TRUE(stateBecomes(AnalysisState::disabled));
    EXPECT_EQ(analysis->latestReport(), nullptr);
    EXPECT_GE(callbacks.load() - beforeOff, 1);
}

TEST_P(AnalysisControllerTest, AFailedStreamMakesTheOverlayUnavailableUntilSwitchedOnAgain) {
    struct Case {
        const char* name;
        std::string script;
        std::vector<const char*> logged;  // at warn or above
    };
    const std::string command = GetParam().command;
    const std::vector<Case> cases = {
        {"silent stream",
         "option stream-lines 2\n",
         {"analysis stream silent for 400 ms", "analysis: [Fake] stream failed"}},
        {"silent stream whose stop is not answered",
         "option stream-lines 2\non name hang\n",
         {"analysis stream silent for 400 ms",
          "analysis: [Fake] did not answer after the stream was stopped; terminating it"}},
        {"refused",
         "on " + command + " refuse busy\n",
         {"stream command refused", "analysis: [Fake] stream failed"}},
        {"engine gone after acknowledging",
         "on " + command + " raw =\\n\non " + command + " exit 0\n",
         {"analysis: [Fake] stream failed"}},
        {"move refused",
         "on play#1 refuse illegal move\n",
         {"analysis: [Fake] could not be brought to the current position; the evaluation overlay is off"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        game.show({B(2, 2)});
        begin(c.script);
        ASSERT_TRUE(stateBecomes(AnalysisState::unavailable)) << log.dump();
        for (const char* line : c.logged) EXPECT_TRUE(log.contains(line)) << line << "\n" << log.dump();
        EXPECT_EQ(analysis->latestReport(), nullptr);
        EXPECT_GE(callbacks.load(), 1);

        // It stays so: no new engine.
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(fake->starts(), 1);
        EXPECT_EQ(analysis->state(), AnalysisState::unavailable);

        // Off and on again: one more try.
        analysis->setEnabled(false);
        analysis->setEnabled(true);
        EXPECT_TRUE(waitUntil([&] { return fake->starts() == 2; }));
        analysis.reset();
    }
}

// An engine may end its stream itself (a search limit reached): that is no
// failure, and asking again for the same position would only repeat it.
TEST_P(AnalysisControllerTest, AStreamTheEngineEndsItselfIsNotRepeatedForTheSamePosition) {
    game.show({B(2, 2)});
    begin("option stream-lines 2\noption stream-end\n");
    ASSERT_TRUE(reportForCurrent());
    ASSERT_TRUE(heard("name"));
    std::this_thread::sleep_for(200ms);
    Lines t = fake->transcript();
    EXPECT_EQ(std::count(t.begin(), t.end(), analyze(Color::White)), 1);
    EXPECT_NE(analysis->latestReport(), nullptr);
    EXPECT_NE(analysis->state(), AnalysisState::unavailable);

    game.show({B(2, 2), W(3, 3)});
    ASSERT_TRUE(reportForCurrent());
}

// The report of such a finished stream is all the view has of the position:
// once a problem has hidden it, leaving the problem must bring it back.
TEST_P(AnalysisControllerTest, AFinishedAnalysisHiddenByAProblemIsAskedForAgain) {
    game.show({B(2, 2)});
    begin("option stream-lines 2\noption stream-end\n");
    ASSERT_TRUE(reportForCurrent());
    ASSERT_TRUE(heard("name"));

    game.tsumego = true;
    ASSERT_TRUE(waitUntil([&] { return analysis->latestReport() == nullptr; }));
    const std::size_t mark = fake->transcript().size();
    game.tsumego = false;
    ASSERT_TRUE(reportForCurrent());
    // The engine kept its position: only the analysis command is needed.
    EXPECT_EQ(since(mark).front(), analyze(Color::White));
}

TEST_P(AnalysisControllerTest, AChangeHeldBackByTheRateLimitIsAnnouncedWhenTheStreamEnds) {
    AnalysisTiming timing = fastTiming();
    timing.notifyInterval = 60s;
    // 40 %, then 60 % from the second line on.
    std::string script = GetParam().line("C3", 0.40);
    for (int i = 0; i < 50; ++i) script += GetParam().line("C3", 0.60);
    game.show({B(0, 0)});
    begin(script, timing);
    ASSERT_TRUE(waitUntil([&] {
        auto r = analysis->latestReport();
        return r && r->winrate > 0.5;
    }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(callbacks.load(), 1);  // the first report; the change to 60 % is held back

    game.show({B(0, 0), W(1, 1)});
    EXPECT_TRUE(waitUntil([&] { return callbacks.load() == 2; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(callbacks.load(), 2);
}

TEST_P(AnalysisControllerTest, StopIsFastWhereverTheEngineHangs) {
    struct Case {
        const char* name;
        std::string script;
        std::string waitFor;  // the command the engine hangs on (empty: a report)
    };
    const std::string command = GetParam().command;
    const std::vector<Case> cases = {
        {"list_commands", "on list_commands hang\n", "list_commands"},
        {"boardsize", "on boardsize hang\n", "boardsize 9"},
        {"analysis not acknowledged", "on " + command + " hang\n", analyze(Color::White)},
        {"silent stream", "option stream-lines 1\n", ""},
        {"silent stream, stop not answered", "option stream-lines 1\non name hang\n", ""},
        {"a healthy stream", "", ""},
    };
    // The program's own waits: a hung engine would hold each for seconds.
    AnalysisTiming timing;
    timing.settle = 20ms;
    timing.poll = 10ms;
    timing.reportIntervalCs = 2;
    for (const Case& c : cases) {
        for (bool byDestructor : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (byDestructor ? " (destructor)" : " (stop)"));
            game.show({B(2, 2)});
            fake = std::make_unique<FakeEngine>(GetParam().option + c.script);
            nlohmann::json entry = engineEntry(*fake);
            entry.erase("timeout_ms");  // 300 s per reply line
            analysis = std::make_unique<AnalysisController>(game.source(entry), timing);
            analysis->start();
            analysis->setEnabled(true);
            if (c.waitFor.empty())
                ASSERT_TRUE(reportForCurrent());
            else
                ASSERT_TRUE(heard(c.waitFor));
            if (c.waitFor == "list_commands") {
                EXPECT_EQ(analysis->state(), AnalysisState::starting);
                EXPECT_EQ(analysis->startingEngineName(), "Fake");
            } else if (c.waitFor.empty()) {
                EXPECT_EQ(analysis->startingEngineName(), "");
            }
            std::this_thread::sleep_for(50ms);  // into the wait
            const auto start = Clock::now();
            if (byDestructor)
                analysis.reset();
            else
                analysis->stop();
            EXPECT_LT(msSince(start), 1000);
            analysis.reset();
        }
    }
}

TEST_P(AnalysisControllerTest, AnEngineThatRefusesListCommandsIsTriedOncePerSwitch) {
    struct Case {
        const char* name;
        std::string script;
        const char* warning;
    };
    const std::vector<Case> cases = {
        {"list_commands refused", "on list_commands refuse unknown command\n",
         "analysis: [Fake] did not answer list_commands"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        callbacks = 0;
        begin(c.script);
        ASSERT_TRUE(stateBecomes(AnalysisState::unavailable));
        std::this_thread::sleep_for(100ms);
        auto warnings = [&] {
            int n = 0;
            for (const auto& line : log.lines()) n += line.text.find(c.warning) != std::string::npos;
            return n;
        };
        EXPECT_EQ(warnings(), 1);
        EXPECT_EQ(fake->starts(), 1);
        EXPECT_EQ(callbacks.load(), 0);  // there never was a report to take away
        EXPECT_TRUE(heard("quit"));      // a live engine is let go properly

        analysis->setEnabled(false);
        analysis->setEnabled(true);
        EXPECT_TRUE(waitUntil([&] { return warnings() == 2; }));
        EXPECT_TRUE(stateBecomes(AnalysisState::unavailable));
        EXPECT_EQ(fake->starts(), 2);
        analysis.reset();
    }
}

// The evaluation switched off after a refused start: the engine was asked
// already, so the pause is no reason to start it for a probe; the next switch
// on starts it once.
TEST_P(AnalysisControllerTest, AnEngineThatRefusedIsNotProbedAgainWhileSwitchedOff) {
    LogCapture log;
    begin("on list_commands refuse unknown command\n");
    ASSERT_TRUE(stateBecomes(AnalysisState::unavailable));
    EXPECT_EQ(fake->starts(), 1);
    analysis->setEnabled(false);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(fake->starts(), 1) << log.dump();
    analysis->setEnabled(true);
    EXPECT_TRUE(waitUntil([&] { return fake->starts() == 2; }));
    EXPECT_TRUE(stateBecomes(AnalysisState::unavailable));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(fake->starts(), 2);
    analysis.reset();  // its thread logs into the capture, which ends first
}

// An engine that lists neither analysis command will never evaluate: it is
// asked once per run, even while the evaluation is off, and from then on the
// evaluation is not available and no switch starts it again.
TEST(AnalysisController, AnEngineWithoutAnAnalysisCommandIsAskedOncePerRun) {
    const char* const reason =
        "analysis: [Fake] supports neither kata-analyze nor lz-analyze; the evaluation overlay is "
        "unavailable";
    for (const bool switchedOn : {false, true}) {
        SCOPED_TRACE(switchedOn ? "evaluation on" : "evaluation off");
        LogCapture log;
        TestGame game;
        game.show({B(2, 2)});
        FakeEngine fake("option analyze none\n");
        AnalysisController analysis(game.source(engineEntry(fake)), fastTiming());
        EXPECT_FALSE(analysis.available()) << "before start";
        analysis.start();
        EXPECT_TRUE(analysis.available()) << "an engine is configured and not asked yet";
        analysis.setEnabled(switchedOn);
        ASSERT_TRUE(waitUntil([&] { return !analysis.available(); })) << log.dump();
        EXPECT_TRUE(waitUntil([&] { return analysis.state() == AnalysisState::unavailable; }));
        EXPECT_TRUE(waitUntil([&] {
            const Lines t = fake.transcript();
            return !t.empty() && t.back() == "quit";
        })) << "the engine is let go properly";

        analysis.setEnabled(false);
        analysis.setEnabled(true);
        analysis.stop();
        analysis.start();
        analysis.setEnabled(false);
        analysis.setEnabled(true);
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(fake.starts(), 1);
        EXPECT_FALSE(analysis.available());
        EXPECT_EQ(analysis.state(), AnalysisState::unavailable);
        int reasons = 0;
        for (const auto& line : log.lines())
            reasons += line.level == spdlog::level::warn && line.text == reason;
        EXPECT_EQ(reasons, 1);
    }
}

// What the game engine of the same entry said at its start is enough: no
// process is started only to ask. An engine without an analysis command is
// no warning while the evaluation is off (the switches show it), and is one
// when the person switches the evaluation on.
TEST(AnalysisController, TheGameEnginesAnswerIsUsedAndALackIsAWarningOnlyOnceSwitchedOn) {
    const std::string reason =
        "analysis: [Fake] supports neither kata-analyze nor lz-analyze; the evaluation overlay is "
        "unavailable";
    const auto count = [&](const LogCapture& log, spdlog::level::level_enum level) {
        int found = 0;
        for (const auto& line : log.lines()) found += line.level == level && line.text == reason;
        return found;
    };
    {
        LogCapture log;
        TestGame game;
        game.show({B(2, 2)});
        FakeEngine fake("option analyze none\n");
        AnalysisSource source = game.source(engineEntry(fake));
        source.knownCommands = [] { return std::optional<std::vector<std::string>>({"= protocol_version", "genmove"}); };
        AnalysisController analysis(source, fastTiming());
        analysis.start();
        ASSERT_TRUE(waitUntil([&] { return !analysis.available(); })) << log.dump();
        // The line follows the greying on the analysis thread.
        EXPECT_TRUE(waitUntil([&] { return count(log, spdlog::level::info) == 1; })) << log.dump();
        EXPECT_EQ(count(log, spdlog::level::warn), 0) << log.dump();
        analysis.setEnabled(true);
        EXPECT_TRUE(waitUntil([&] { return count(log, spdlog::level::warn) == 1; })) << log.dump();
        EXPECT_EQ(analysis.state(), AnalysisState::unavailable);
        analysis.stop();
        EXPECT_EQ(fake.starts(), 0);
    }
    {
        // One that can evaluate is started only when the evaluation is wanted.
        TestGame game;
        game.show({B(2, 2)});
        FakeEngine fake("option analyze kata\n");
        AnalysisSource source = game.source(engineEntry(fake));
        source.knownCommands = [] { return std::optional<std::vector<std::string>>({"= kata-analyze"}); };
        AnalysisController analysis(source, fastTiming());
        analysis.start();
        std::this_thread::sleep_for(200ms);
        EXPECT_TRUE(analysis.available());
        EXPECT_EQ(fake.starts(), 0);
        analysis.setEnabled(true);
        EXPECT_TRUE(waitUntil([&] { return analysis.state() == AnalysisState::running; }));
        analysis.stop();
    }
}

// With the evaluation off, an engine that can evaluate is asked once and let
// go; the evaluation stays available.
TEST(AnalysisController, AnEngineThatCanEvaluateIsAskedOnceWhileTheEvaluationIsOff) {
    TestGame game;
    game.show({B(2, 2)});
    FakeEngine fake("option analyze kata\n");
    AnalysisController analysis(game.source(engineEntry(fake)), fastTiming());
    analysis.start();
    ASSERT_TRUE(waitUntil([&] { return fake.transcript() == Lines{"list_commands", "quit"}; }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(fake.starts(), 1);
    EXPECT_TRUE(analysis.available());
    EXPECT_EQ(analysis.state(), AnalysisState::disabled);
    analysis.setEnabled(true);
    EXPECT_TRUE(waitUntil([&] { return analysis.latestReport() != nullptr; }));
    EXPECT_EQ(fake.starts(), 2);
}

// The game engine of the entry is still starting when the analysis starts:
// no evaluation until it has answered, then the evaluation as it was
// switched; when it is refused, none, with the reason, and nothing started.
TEST(AnalysisController, AnEngineStillStartingIsWaitedFor) {
    using State = PlayerRegistry::Standing::State;
    struct Case {
        const char* name;
        bool switchedOn;
        State outcome;
    };
    const Case cases[] = {
        {"answers, evaluation on", true, State::joined},
        {"answers, evaluation off", false, State::joined},
        {"refused, evaluation on", true, State::refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        TestGame game;
        game.show({B(2, 2)});
        FakeEngine fake("option analyze lz\n");
        std::mutex mutex;
        PlayerRegistry::Standing standing{State::starting, ""};
        AnalysisSource source = game.source(engineEntry(fake));
        source.engineStanding = [&] {
            std::lock_guard lock(mutex);
            return standing;
        };
        std::atomic<int> changes{0};
        AnalysisController analysis(source, fastTiming());
        analysis.onReportChanged = [&] { ++changes; };
        analysis.start();
        analysis.setEnabled(c.switchedOn);
        EXPECT_FALSE(analysis.available());
        EXPECT_TRUE(waitUntil([&] { return analysis.state() == AnalysisState::starting; }));
        EXPECT_EQ(analysis.startingEngineName(), "Fake");
        std::this_thread::sleep_for(100ms);
        EXPECT_FALSE(analysis.available());
        EXPECT_EQ(analysis.latestReport(), nullptr);

        {
            std::lock_guard lock(mutex);
            standing = {c.outcome, c.outcome == State::refused ? "it ended before answering" : ""};
        }
        if (c.outcome == State::joined) {
            EXPECT_TRUE(waitUntil([&] { return analysis.available(); })) << log.dump();
            // The switches are told once the change is made.
            EXPECT_TRUE(waitUntil([&] { return changes.load() >= 1; })) << "the switches are told";
            EXPECT_EQ(waitUntil([&] { return analysis.latestReport() != nullptr; }, 1500), c.switchedOn)
                << log.dump();
            EXPECT_EQ(analysis.refusal(), "");
        } else {
            EXPECT_TRUE(waitUntil([&] { return analysis.state() == AnalysisState::unavailable; }))
                << log.dump();
            EXPECT_FALSE(analysis.available());
            EXPECT_EQ(analysis.refusal(), "it ended before answering");
            EXPECT_TRUE(waitUntil([&] { return changes.load() >= 1; }));
            analysis.setEnabled(false);
            analysis.setEnabled(true);
            std::this_thread::sleep_for(100ms);
            EXPECT_EQ(analysis.state(), AnalysisState::unavailable);
            EXPECT_FALSE(log.contains("supports neither")) << log.dump();
            analysis.stop();
            // One made beside the starting engine is let go; none afterwards.
            EXPECT_LE(fake.starts(), 1);
        }
    }
}

TEST_P(AnalysisControllerTest, WithNothingToDoTheThreadSleepsUntilSwitched) {
    // Only being woken can end its wait in time.
    AnalysisTiming timing = fastTiming();
    timing.idleCheck = 60s;
    struct Case {
        const char* name;
        std::string script;
        bool switchOff;            // the user switches the evaluation off
        AnalysisState sleepingIn;  // the state it sleeps in
    };
    const std::vector<Case> cases = {
        {"no usable engine", "option analyze none\n", false, AnalysisState::unavailable},
        {"switched off", "", true, AnalysisState::disabled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        game.show({B(2, 2)});
        begin(c.script, timing);
        if (c.switchOff) {
            ASSERT_TRUE(reportForCurrent());
            analysis->setEnabled(false);
        }
        ASSERT_TRUE(stateBecomes(c.sleepingIn));
        std::this_thread::sleep_for(50ms);
        const auto before = test::threadWakes("kivra-analysis");
        ASSERT_TRUE(before) << "no thread named kivra-analysis";
        std::this_thread::sleep_for(300ms);
        EXPECT_LE(test::threadWakes("kivra-analysis").value_or(0) - *before, 2u);

        // The switch is its work: taken up at once. An engine that cannot
        // evaluate is not started again for it in this run.
        const int starts = fake->starts();
        if (!c.switchOff) analysis->setEnabled(false);
        analysis->setEnabled(true);
        if (c.switchOff) {
            EXPECT_TRUE(waitUntil([&] { return fake->starts() == starts + 1; }));
            EXPECT_TRUE(reportForCurrent());
        } else {
            std::this_thread::sleep_for(200ms);
            EXPECT_EQ(fake->starts(), starts);
            EXPECT_EQ(analysis->state(), AnalysisState::unavailable);
        }
        analysis.reset();
    }
}

TEST(AnalysisController, PrefersKataAnalyzeWhenBothAreListed) {
    LogCapture log;
    TestGame game;
    game.show({});
    FakeEngine fake("option analyze both\n");
    AnalysisController analysis(game.source(engineEntry(fake)), fastTiming());
    analysis.start();
    analysis.setEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return analysis.latestReport() != nullptr; }));
    EXPECT_TRUE(log.contains(spdlog::level::info, "analysis: [Fake] started, using kata-analyze"));
    Lines t = fake.transcript();
    EXPECT_EQ(t.back(), "kata-analyze B 2");
}

TEST(AnalysisController, StartsNoThreadWithoutAnEngineEntry) {
    struct Case {
        const char* name;
        std::optional<nlohmann::json> entry;
    };
    const Case cases[] = {
        {"no entry", std::nullopt},
        {"entry without command", nlohmann::json{{"name", "Nameless"}}},
        {"empty command", nlohmann::json{{"command", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        TestGame game;
        game.show({});
        AnalysisController analysis(game.source(c.entry), fastTiming());
        analysis.start();
        analysis.start();
        analysis.setEnabled(true);
        std::this_thread::sleep_for(50ms);
        int lines = 0;
        for (const auto& line : log.lines())
            lines += line.level == spdlog::level::info &&
                     line.text ==
                         "analysis: no engine carries \"analysis\" or \"kibitz\"; the evaluation overlay is "
                         "unavailable";
        EXPECT_EQ(lines, 2);
        EXPECT_EQ(analysis.state(), AnalysisState::disabled);
        EXPECT_EQ(analysis.startingEngineName(), "");
    }
}

TEST(AnalysisController, ReplyTimeOutsBeyondTheIntegerRangeAreClamped) {
    for (double timeoutMs : {-1e12, 1e12}) {
        SCOPED_TRACE(timeoutMs);
        TestGame game;
        game.show({B(2, 2)});
        FakeEngine fake;
        nlohmann::json entry = engineEntry(fake);
        entry["timeout_ms"] = timeoutMs;
        AnalysisController analysis(game.source(entry), fastTiming());
        analysis.start();
        analysis.setEnabled(true);
        EXPECT_TRUE(waitUntil([&] { return analysis.latestReport() != nullptr; }));
    }
}

TEST(AnalysisController, AnEngineThatCannotStartIsUnavailable) {
    LogCapture log;
    TestGame game;
    game.show({});
    AnalysisController analysis(
        game.source(nlohmann::json{{"name", "Ghost"}, {"command", "/nonexistent/folder/engine"}}),
        fastTiming());
    analysis.start();
    analysis.setEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return analysis.state() == AnalysisState::unavailable; }));
    EXPECT_TRUE(log.contains(spdlog::level::err, "analysis: failed to start [Ghost]: ")) << log.dump();
}

// The status line names the engine while it starts and the switches light
// or grey when it answers or fails: each change of state is told, with the
// new state already in place, so that the interface can wake to show it.
TEST(AnalysisController, EveryChangeOfStateIsToldAsItHappens) {
    FakeEngine evaluates, lacks("option analyze none\n");
    const struct {
        const char* name;
        nlohmann::json entry;
        AnalysisState last;
    } cases[] = {
        {"evaluates", engineEntry(evaluates), AnalysisState::running},
        {"names no analysis command", engineEntry(lacks), AnalysisState::unavailable},
        {"cannot start",
         {{"name", "Ghost"}, {"command", "/nonexistent/folder/engine"}},
         AnalysisState::unavailable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        TestGame game;
        game.show({B(2, 2)});
        AnalysisController analysis(game.source(c.entry), fastTiming());
        std::mutex mutex;
        std::vector<AnalysisState> told;
        analysis.onStateChanged = [&] {
            std::lock_guard lock(mutex);
            told.push_back(analysis.state());
        };
        const auto heard = [&] {
            std::lock_guard lock(mutex);
            return told;
        };
        analysis.start();
        analysis.setEnabled(true);
        ASSERT_TRUE(waitUntil([&] { return !heard().empty() && heard().back() == c.last; })) << log.dump();
        const std::vector<AnalysisState> all = heard();
        EXPECT_NE(std::find(all.begin(), all.end(), AnalysisState::starting), all.end());
        EXPECT_EQ(analysis.state(), c.last);
        analysis.stop();
    }
}

TEST(AnalysisController, StartTwiceRunsOneEngineAndAnIdleOneIsToldToQuit) {
    TestGame game;
    game.show({B(2, 2)});
    FakeEngine fake;
    AnalysisController analysis(game.source(engineEntry(fake)), fastTiming());
    analysis.start();
    analysis.start();
    analysis.setEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return analysis.latestReport() != nullptr; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(fake.starts(), 1);

    // Not in the middle of an exchange: the engine is let go properly.
    game.idle = false;
    ASSERT_TRUE(waitUntil([&] { return analysis.state() == AnalysisState::yielded; }));
    analysis.stop();
    analysis.stop();
    Lines t = fake.transcript();
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.back(), "quit");
}

// An engine caught between exchanges is let go with "quit"; one that then
// hangs holds the exit only for the client's short wait before it is killed.
TEST(AnalysisController, AnIdleEngineThatHangsOnQuitDelaysStopOnlyBriefly) {
    TestGame game;
    game.show({B(2, 2)});
    FakeEngine fake("on quit hang\n");
    AnalysisController analysis(game.source(engineEntry(fake)), fastTiming());
    analysis.start();
    analysis.setEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return analysis.latestReport() != nullptr; }));
    game.idle = false;
    ASSERT_TRUE(waitUntil([&] { return analysis.state() == AnalysisState::yielded; }));
    const auto start = Clock::now();
    analysis.stop();
    EXPECT_LT(msSince(start), GtpClient::kExitWaitMs + 1000);
    EXPECT_EQ(fake.transcript().back(), "quit");
}

TEST(AnalysisController, NothingIsAnalysedBeforeTheModelsFirstSnapshot) {
    KivraModel model(9, 0, 6.5f);
    FakeEngine fake;
    const nlohmann::json entry = engineEntry(fake);
    AnalysisController analysis(
        model, [] { return true; }, [entry] { return std::optional<nlohmann::json>(entry); }, fastTiming());
    analysis.start();
    analysis.setEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return !fake.transcript().empty(); }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(fake.transcript(), Lines{"list_commands"});
    EXPECT_EQ(analysis.latestReport(), nullptr);

    // The problem flag is read from the model.
    model.setProblem(true);
    EXPECT_TRUE(waitUntil([&] { return analysis.state() == AnalysisState::disabled; }));
}

TEST(AnalysisController, TheGameControllerNamesTheEngineAndSaysWhenTheGameIsIdle) {
    KivraModel model(9, 0, 6.5f);
    GameController controller(model);
    FakeEngine gameEngine;
    FakeEngine analysisEngine;
    // The analysis runs its own process of the entry, with its own parameters.
    ASSERT_TRUE(controller.players().createEngine({{"name", "Both"},
                                                  {"command", FakeEngine::command()},
                                                  {"parameters", gameEngine.parameters()},
                                                  {"analysis", true},
                                                  {"analysis_parameters", analysisEngine.parameters()}}));
    AnalysisController analysis(model, controller, fastTiming());
    analysis.start();
    analysis.setEnabled(true);
    model.onNewGame(9);
    ASSERT_TRUE(model.recordForUpdate().startNewGame(9, 6.5f, 0, "Black", "White"));
    model.publishSnapshot();
    ASSERT_TRUE(waitUntil([&] {
        auto r = analysis.latestReport();
        return r && r->positionId == model.snapshot()->id;
    }));
    Lines t = analysisEngine.transcript();
    EXPECT_EQ(t.front(), "list_commands");
    EXPECT_EQ(t.back(), "kata-analyze B 2");
}

TEST(AnalysisController, StateNames) {
    const std::pair<AnalysisState, const char*> cases[] = {
        {AnalysisState::disabled, "disabled"},       {AnalysisState::starting, "starting"},
        {AnalysisState::unavailable, "unavailable"}, {AnalysisState::yielded, "yielded"},
        {AnalysisState::running, "running"},         {static_cast<AnalysisState>(9), "disabled"},
    };
    for (const auto& [state, name] : cases) EXPECT_STREQ(analysisStateName(state), name);
}

}  // namespace
}  // namespace kivra
