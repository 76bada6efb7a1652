// A bug report of moves against an engine, replayed in a fresh folder: with
// an engine that answers as the session's did, it passes; with one that
// answers a move otherwise, it fails at that move, naming both.
#include "ReportReplaySupport.h"

#include "../engine/FakeEngine.h"
#include "app/recorder/SessionRecorder.h"

#include <filesystem>
#include <optional>

namespace kivra {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class EngineAnswersReplay : public test::BoardElementTest {
protected:
    void SetUp() override {
        before = fs::current_path();
        fs::current_path(dir.path());
        start("C7,G7,G3");
        recorder.clear();
        recorder.enabled = true;
    }
    // A program whose White is our scripted engine answering with `moves`.
    void start(const std::string& moves) {
        answers = moves;
        BoardElementTest::SetUp();
        ElementGame::setup().startEngines = true;
        UserSettings::instance().setGameDefaults(9, 6.5f, 0, "Human", "Replay Bot");
    }
    void TearDown() override {
        BoardElementTest::TearDown();
        recorder.clear();
        fs::current_path(before);
    }

    json configRoot() override {
        return configWithBots(json::array({{{"name", "Replay Bot"},
                                            {"command", test::FakeEngine::command()},
                                            {"parameters", "--moves " + answers},
                                            {"main", 1},
                                            {"kibitz", 1}}}));
    }

    json state() { return game->control.stateJson(); }
    bool settled() {
        return loopUntil(*game, [&] { return game->control.acceptsUiEvents() && game->control.isIdle(); });
    }

    // Runs `report` as the program runs a script, to its end; its failures.
    std::vector<ScenarioRunner::Failure> replay(const std::string& report) {
        const test::ReplayResult result = test::replayReport(
            *game, report, [this](ElementGame& g, auto done) { return loopUntil(g, done); });
        EXPECT_TRUE(result.ended);
        return result.failures;
    }

    // The one report the session wrote.
    fs::path theReport() {
        std::vector<fs::path> reports;
        for (const auto& entry : fs::directory_iterator(dir.path() / "reports"))
            reports.push_back(entry.path());
        EXPECT_EQ(reports.size(), 1u);
        return reports.empty() ? fs::path() : reports.front();
    }
    // A fresh program in a fresh folder, its engine answering with `moves`;
    // the loaded board element, or null.
    ElementGame* freshProgram(const std::string& moves) {
        BoardElementTest::TearDown();
        fresh.emplace();
        fs::current_path(fresh->path());
        recorder.enabled = false;  // the replay's own "report_bug" writes nothing
        start(moves);
        return loadMain();
    }
    // Back in the session's folder with the session's engine, as SetUp left it.
    void backToTheSession() {
        BoardElementTest::TearDown();
        fs::current_path(dir.path());
        fresh.reset();
        start("C7,G7,G3");
    }

    SessionRecorder& recorder = SessionRecorder::instance();
    ElementGame* game = nullptr;
    std::string answers;
    fs::path before;
    std::optional<test::TempDir> fresh;
};

TEST_F(EngineAnswersReplay, AReplayWhoseEngineAnswersOtherwiseFailsNamingBothMoves) {
    game = loadMain();
    ASSERT_NE(game, nullptr);
    ASSERT_TRUE(settled());
    game->control.executeCommandLine("new_game 9");
    ASSERT_TRUE(settled());
    // Two moves of the person's, each answered by the engine before the next.
    for (const char* click : {"click 2 2", "click 6 2"}) {
        const int count = state()["move_count"].get<int>();
        game->control.executeCommandLine(click);
        game->control.executeCommandLine(click);
        ASSERT_TRUE(loopUntil(*game, [&] { return state()["move_count"] == count + 2; })) << log->dump();
        ASSERT_TRUE(settled());
    }
    const json session = state();
    ASSERT_EQ(session["white_player"], "Replay Bot");
    game->control.executeCommandLine("report_bug");
    const fs::path report = theReport();
    const std::string text = test::readFile(report);
    EXPECT_NE(text.find("\nexpect_engine_move 2 W C7\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nexpect_engine_move 4 W G7\n"), std::string::npos) << text;

    struct Case {
        const char* engine;
        const char* moves;
        std::vector<std::string> failure;  // what the one failure says; none when empty
    };
    const Case cases[] = {
        {"answering as in the session", "C7,G7,G3", {}},
        {"answering White's move 4 otherwise",
         "C7,D7,G3",
         {"expect_engine_move 4 W G7", "the session's engine played G7 as White's move 4",
          "this replay's engine played D7", "To replay with the recorded moves"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.engine);
        game = freshProgram(c.moves);
        ASSERT_NE(game, nullptr);
        ASSERT_TRUE(settled());
        const auto failures = replay(report.string());
        if (c.failure.empty()) {
            EXPECT_TRUE(failures.empty()) << (failures.empty() ? "" : failures[0].message) << text;
            ASSERT_TRUE(settled());
            for (const char* key : {"move_count", "board_hash", "white_player"})
                EXPECT_EQ(state()[key], session[key]) << key;
        } else {
            ASSERT_EQ(failures.size(), 1u) << text;
            const std::string said = failures[0].text + " | " + failures[0].message;
            for (const std::string& part : c.failure) EXPECT_NE(said.find(part), std::string::npos) << said;
        }
        // The next case starts again where this one did.
        backToTheSession();
    }
}

// The session's engine resigned where the replay's plays on: the games part
// there, and the check names both answers instead of the next wait for the
// move count timing out.
TEST_F(EngineAnswersReplay, AMoveWhereTheSessionsEngineResignedIsNamed) {
    BoardElementTest::TearDown();
    start("C7,resign");
    game = loadMain();
    ASSERT_NE(game, nullptr);
    ASSERT_TRUE(settled());
    game->control.executeCommandLine("new_game 9");
    ASSERT_TRUE(settled());
    for (const char* click : {"click 2 2", "click 6 2"}) {
        game->control.executeCommandLine(click);
        game->control.executeCommandLine(click);
        ASSERT_TRUE(settled());
    }
    ASSERT_TRUE(loopUntil(*game, [&] { return state()["phase"] == "finished"; })) << log->dump();
    ASSERT_TRUE(settled());
    game->control.executeCommandLine("report_bug");
    const fs::path report = theReport();
    const std::string text = test::readFile(report);
    const auto check = text.find("\nexpect_engine_move 4 W resign\n");
    ASSERT_NE(check, std::string::npos) << text;
    EXPECT_LT(check, text.find("\nwait_until move_count == 3\n", check)) << text;

    game = freshProgram("C7,G7,G3");
    ASSERT_NE(game, nullptr);
    ASSERT_TRUE(settled());
    const auto failures = replay(report.string());
    ASSERT_EQ(failures.size(), 1u) << text;
    const std::string said = failures[0].text + " | " + failures[0].message;
    for (const char* part :
         {"expect_engine_move 4 W resign", "the session's engine resigned as White's move 4",
          "this replay's engine played G7"})
        EXPECT_NE(said.find(part), std::string::npos) << said;
    backToTheSession();
}

}  // namespace
}  // namespace kivra
