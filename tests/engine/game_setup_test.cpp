// Game setup: engines started in parallel with the first game at start-up,
// SGF games loaded and switched, new games with handicap and komi, the game
// mode, and the setup move of a problem.
#include "ControllerTestSupport.h"
#include "engine/EngineLoader.h"
#include "sgf/Sgf.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <thread>

namespace kivra {
namespace {

using test::commandsStartingWith;
using test::ControllerTest;
using test::eventually;
using test::FakeEngine;
using test::LogCapture;
using test::ObserverSlot;
using namespace std::chrono_literals;
constexpr auto kInfo = spdlog::level::info;
constexpr auto kWarn = spdlog::level::warn;
constexpr auto kError = spdlog::level::err;

bool hasLine(const std::vector<std::string>& transcript, const std::string& line) {
    return std::find(transcript.begin(), transcript.end(), line) != transcript.end();
}

class GameSetupTest : public ControllerTest {
protected:
    // A configuration with these "bots" (none: no key) and "humans".
    static std::shared_ptr<const Configuration> configWith(nlohmann::json bots,
                                                           nlohmann::json humans = nullptr) {
        auto config = std::make_shared<Configuration>();
        config->root = nlohmann::json::object();
        if (!bots.is_null()) config->root["bots"] = std::move(bots);
        if (!humans.is_null()) config->root["humans"] = std::move(humans);
        config->loaded = true;
        return config;
    }
    static nlohmann::json fakeBot(const FakeEngine& fake, const std::string& name,
                                  nlohmann::json extra = nlohmann::json::object()) {
        nlohmann::json entry = fakeEntry(fake, name, std::move(extra));
        entry["timeout_ms"] = 10000;
        return entry;
    }
    static nlohmann::json gnuGoBot(const std::string& name) {
        return test::gnuGoEntry(name, {{"timeout_ms", 30000}});
    }

    // What the board element does once its document has loaded.
    void loadEngines(const std::shared_ptr<const Configuration>& config, const std::string& path = "",
                     int32_t index = -1, bool atRoot = false) {
        controller->loadEngines(
            config, path, [this] { onLoaded(); }, index, atRoot);
    }
    virtual void onLoaded() { ++loaded; }

    std::string sgfFile(const std::string& name, const std::string& text) { return dir.write(name, text); }

    std::shared_ptr<Player> seated(int seat) const {
        return controller->getPlayers().at(controller->activePlayerIndex(seat));
    }
    float komi() {
        auto lock = model->lock();
        return model->state().komi;
    }
    int handicap() {
        auto lock = model->lock();
        return model->state().handicap;
    }
    Color turn() {
        auto lock = model->lock();
        return model->state().turn;
    }
    std::vector<Vertex> blackSetup() {
        auto lock = model->lock();
        return model->blackSetup();
    }
    uint64_t recordMoves() {
        auto lock = model->lock();
        return model->gameRecord().getMoveCount();
    }
    // KM of the record's current game; NaN without one.
    double recordKomi() {
        auto lock = model->lock();
        auto game = model->gameRecord().game();
        const sgf::Property* km = game ? game->root()->property(sgf::PropertyType::KM) : nullptr;
        auto value = km && km->value() ? km->value()->real() : std::nullopt;
        return value ? *value : std::nan("");
    }
    int viewCalls(ObserverSlot slot) const {
        int n = 0;
        for (const auto& call : view.calls()) n += call.slot == slot;
        return n;
    }
    bool synced() const { return controller->syncStateNow() == SyncState::Synced; }

    std::atomic<int> loaded{0};
};

// ---------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------

// Without an engine the game is still set up from the defaults, for viewing.
TEST_F(GameSetupTest, WithoutAUsableBotTheHumansAreSeatedAndTheGameIsSetUpAllTheSame) {
    FakeEngine fake;
    const std::string command = FakeEngine::command();
    struct Case {
        const char* what;
        nlohmann::json bots;
        const char* warning;
    };
    const Case cases[] = {
        {"no bots key", nullptr, "No bots configured"},
        {"only disabled entries",
         nlohmann::json::array({{{"name", "Off"}, {"command", command}, {"enabled", false}},
                                {{"name", "Zero"}, {"command", command}, {"enabled", 0}}}),
         "No enabled bots configured"},
        {"empty or missing commands",
         nlohmann::json::array({{{"name", "Blank"}, {"command", ""}}, {{"name", "None"}}}),
         "No enabled bots configured"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makeController(test::fastTiming());
        loaded = 0;
        LogCapture& log = freshLog();
        loadEngines(configWith(c.bots, {"Ann"}));
        EXPECT_TRUE(log.contains(kWarn, c.warning));
        EXPECT_EQ(loaded.load(), 1);
        EXPECT_TRUE(controller->isRunning());
        EXPECT_NE(model->gameRecord().game(), nullptr);
        EXPECT_EQ(model->boardSize(), 19);
        EXPECT_FLOAT_EQ(komi(), 6.5f);
        EXPECT_EQ(seated(0)->name(), "Ann");
        EXPECT_EQ(seated(1)->name(), "Ann");
        EXPECT_EQ(controller->players().coach(), nullptr);
    }
    EXPECT_TRUE(fake.transcript().empty());
}

TEST_F(GameSetupTest, AMissingEngineExecutableIsReportedAndTheProgramGoesOn) {
    const nlohmann::json missing = {{"name", "Ghost"}, {"command", dir.file("no-such-engine")}};
    {
        // Alone: a message saying why nothing can be played, and the game
        // set up all the same, to be viewed.
        LogCapture& log = freshLog();
        loadEngines(configWith(nlohmann::json::array({missing}), {"Ann"}));
        EXPECT_TRUE(log.contains(kError, "Failed to load engine 'Ghost'")) << log.dump();
        EXPECT_TRUE(log.contains(kError, "All engines failed to load!"));
        EXPECT_TRUE(log.contains(kError, "No engine could be started"));
        EXPECT_EQ(loaded.load(), 1);
        EXPECT_NE(model->gameRecord().game(), nullptr);
        EXPECT_TRUE(controller->isRunning());
        EXPECT_EQ(seated(0)->name(), "Ann");
        EXPECT_EQ(controller->players().describeLoadingEngines(), "");
    }
    // Beside a working engine: the game is built with the one that runs.
    makeController(test::fastTiming());
    loaded = 0;
    FakeEngine fake;
    loadEngines(configWith(nlohmann::json::array({missing, fakeBot(fake, "Fake")})));
    EXPECT_EQ(loaded.load(), 1);
    ASSERT_TRUE(controller->players().coach());
    EXPECT_EQ(controller->players().coach()->name(), "Fake");
    EXPECT_EQ(controller->players().getEngines().size(), 1u);
    EXPECT_NE(model->gameRecord().game(), nullptr);
    EXPECT_TRUE(controller->isRunning());

    // A start that fails by throwing counts as failed too, nothing more.
    makeController(test::fastTiming());
    loaded = 0;
    controller->engineStarter = [this](const nlohmann::json& entry) -> std::shared_ptr<GtpEngine> {
        if (entry.value("name", "") == "Broken") throw std::runtime_error("out of handles");
        return controller->players().createEngine(entry);
    };
    LogCapture& log = freshLog();
    loadEngines(configWith(nlohmann::json::array(
        {{{"name", "Broken"}, {"command", FakeEngine::command()}}, fakeBot(fake, "Fake")})));
    EXPECT_TRUE(log.contains(kError, "Failed to load engine 'Broken': out of handles"));
    EXPECT_EQ(loaded.load(), 1);
    EXPECT_EQ(controller->players().getEngines().size(), 1u);
    EXPECT_EQ(controller->players().describeLoadingEngines(), "");
}

// An engine that starts but never answers is given up after its start-up
// time-out: alone, the humans get both seats; beside a working engine, the
// working one is the coach whichever finished first and whoever claimed
// "main".
TEST_F(GameSetupTest, AnEngineThatNeverAnswersIsGivenUpAndNeverCoaches) {
    const auto silentBot = [](const FakeEngine& fake, nlohmann::json extra = nlohmann::json::object()) {
        nlohmann::json entry = fakeBot(fake, "Silent", std::move(extra));
        entry["timeout_ms"] = 150;
        return entry;
    };
    {
        FakeEngine silent("on * hang\n");
        LogCapture& log = freshLog();
        const auto start = std::chrono::steady_clock::now();
        loadEngines(configWith(nlohmann::json::array({silentBot(silent, {{"main", 1}})}), {"Ann", "Bob"}));
        EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
        EXPECT_TRUE(log.contains(kError, "Failed to load engine 'Silent': no answer within 150 ms"))
            << log.dump();
        EXPECT_TRUE(log.contains(kError, "All engines failed to load!"));
        EXPECT_EQ(loaded.load(), 1);
        EXPECT_EQ(seated(0)->name(), "Bob");
        EXPECT_EQ(seated(1)->name(), "Bob");
        EXPECT_TRUE(controller->players().getEngines().empty());
        EXPECT_EQ(controller->players().describeLoadingEngines(), "");
    }
    // Which of the two finishes first is a race: run it many times.
    const nlohmann::json claims[][2] = {
        {{{"main", 1}, {"kibitz", 1}}, nlohmann::json::object()},
        {nlohmann::json::object(), {{"main", 1}}},
        {nlohmann::json::object(), nlohmann::json::object()},
    };
    FakeEngine working;
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const auto& claim = claims[run % 3];
        makeController(test::fastTiming());
        loaded = 0;
        FakeEngine silent("on * hang\n");
        loadEngines(configWith(
            nlohmann::json::array({silentBot(silent, claim[0]), fakeBot(working, "Working", claim[1])})));
        EXPECT_EQ(loaded.load(), 1);
        ASSERT_TRUE(controller->players().coach());
        EXPECT_EQ(controller->players().coach()->name(), "Working");
        ASSERT_TRUE(controller->players().kibitz());
        EXPECT_EQ(controller->players().kibitz()->name(), "Working");
        EXPECT_EQ(controller->players().getEngines().size(), 1u);
        EXPECT_EQ(seated(1)->name(), "Working");
        EXPECT_TRUE(commandsStartingWith(silent.transcript(), "boardsize").empty());
    }
}

// Engines that take their time to start; the first listed is the slowest.
class SlowStartTest : public GameSetupTest {
protected:
    void slowDown(std::map<std::string, std::chrono::milliseconds> delays) {
        controller->engineStarter = [this, delays](const nlohmann::json& entry) {
            auto delay = delays.find(entry.value("name", ""));
            if (delay != delays.end()) std::this_thread::sleep_for(delay->second);
            return controller->players().createEngine(entry);
        };
    }
    void onLoaded() override {
        // What was still starting when the first game was in place.
        loadingAtCallback = controller->players().describeLoadingEngines();
        enginesAtCallback = controller->players().getEngines().size();
        GameSetupTest::onLoaded();
    }
    std::string loadingAtCallback;
    std::size_t enginesAtCallback = 0;
};

TEST_F(SlowStartTest, TheFirstGameIsBuiltWithTheFirstEngineAndLateEnginesAreBroughtToIt) {
    UserSettings::instance().setGameDefaults(9, 7.5f, 0, "Human", "Human");
    FakeEngine alpha, beta, gamma;
    // The referee is quick; the others hold no seat and take their time.
    slowDown({{"Beta", 1200ms}, {"Gamma", 400ms}});
    LogCapture& log = freshLog();
    loadEngines(
        configWith(nlohmann::json::array({fakeBot(beta, "Beta"), fakeBot(alpha, "Alpha", {{"main", 1}}),
                                          fakeBot(gamma, "Gamma", {{"kibitz", 1}})})));

    EXPECT_TRUE(log.contains(kInfo, "Loading 3 engines in parallel"));
    EXPECT_TRUE(log.contains(kInfo, "First engine ready: Alpha"));
    // The game was there while the slow ones were still starting.
    EXPECT_EQ(loaded.load(), 1);
    EXPECT_EQ(enginesAtCallback, 1u);
    EXPECT_NE(loadingAtCallback.find("Beta"), std::string::npos) << loadingAtCallback;
    // Built with the engine that was there: the referee set it up.
    EXPECT_TRUE(hasLine(alpha.transcript(), "boardsize 9"));
    EXPECT_TRUE(hasLine(alpha.transcript(), "komi 7.5"));

    // Every loader has ended; the roles went to the entries that claimed them,
    // whatever the order they finished in.
    EXPECT_EQ(controller->players().describeLoadingEngines(), "");
    ASSERT_EQ(controller->players().getEngines().size(), 3u);
    EXPECT_EQ(controller->players().coach()->name(), "Alpha");
    EXPECT_EQ(controller->players().kibitz()->name(), "Gamma");
    EXPECT_EQ(seated(0)->name(), "Human");
    EXPECT_EQ(seated(1)->name(), "Alpha");
    {
        // The observers heard who sits where.
        auto lock = model->lock();
        EXPECT_EQ(model->state().black, "Human");
        EXPECT_EQ(model->state().white, "Alpha");
    }

    EXPECT_EQ(model->boardSize(), 9);
    EXPECT_FLOAT_EQ(komi(), 7.5f);
    EXPECT_EQ(model->getPhase(), GamePhase::setup);
    EXPECT_TRUE(model->gameRecord().game());
    // The loop brings the late ones to the position.
    EXPECT_TRUE(eventually([&] {
        return synced() && hasLine(beta.transcript(), "boardsize 9") &&
               hasLine(gamma.transcript(), "komi 7.5");
    })) << log.dump();
}

// The referee takes longer than the start-up waits: the game opens without
// it, White's seat is kept for it, and it takes its roles and its seat when
// it answers; no engine is asked anything before it has answered. Beside it,
// a player that never answers only holds its own entry.
TEST_F(SlowStartTest, ARefereeStillStartingKeepsWhitesSeatAndTakesItWhenItAnswers) {
    UserSettings::instance().setGameDefaults(9, 7.5f, 0, "Human", "Slow");
    controller->readyWaitLimit = 300ms;
    controller->players().startupTimeoutMs = 20000;
    FakeEngine slow("on start delay 1500\n"), silent("on * hang\n"), quick;
    LogCapture& log = freshLog();
    std::thread task([&] {
        loadEngines(configWith(nlohmann::json::array({fakeBot(slow, "Slow", {{"main", 1}, {"kibitz", 1}}),
                                                      fakeBot(silent, "Silent"), fakeBot(quick, "Quick")})));
    });
    ASSERT_TRUE(eventually([&] { return loaded.load() == 1; })) << log.dump();
    // Open, with the slow one named and its seat kept.
    EXPECT_NE(loadingAtCallback.find("Slow"), std::string::npos) << loadingAtCallback;
    EXPECT_EQ(controller->players().reservedSeat(1), "Slow");
    EXPECT_EQ(controller->activePlayerIndex(1), PlayerRegistry::kNoPlayer);
    EXPECT_EQ(seated(0)->name(), "Human");
    EXPECT_TRUE(model->gameRecord().game());
    EXPECT_TRUE(commandsStartingWith(silent.transcript(), "boardsize").empty());

    // It answers and joins with its roles, in its seat, brought to the game.
    ASSERT_TRUE(eventually([&] { return controller->players().reservedSeat(1).empty(); }, 10s)) << log.dump();
    ASSERT_TRUE(seated(1));
    EXPECT_EQ(seated(1)->name(), "Slow");
    EXPECT_EQ(controller->players().coach()->name(), "Slow");
    EXPECT_EQ(controller->players().kibitz()->name(), "Slow");
    EXPECT_FALSE(log.contains(kWarn, "No engine claimed")) << log.dump();
    EXPECT_TRUE(eventually([&] { return synced() && hasLine(slow.transcript(), "komi 7.5"); })) << log.dump();
    // Nothing but its first command ever reached the silent one.
    EXPECT_TRUE(commandsStartingWith(silent.transcript(), "boardsize").empty());
    controller->stopLoading();
    task.join();
}

TEST_F(SlowStartTest, AnEngineThatJoinsWhileTheLoopSyncsTheLoadedGameIsSyncedToo) {
    // With a file the loop starts before every engine has: one that joins
    // after the loop took its list of engines must still be brought in.
    FakeEngine coach("on boardsize#1 delay 100\n"), busy("on boardsize#1 delay 800\n"), late;
    slowDown({{"Busy", 30ms}, {"Late", 300ms}});
    const std::string path = sgfFile("game.sgf", "(;SZ[9];B[ee];W[cc])");
    loadEngines(configWith(nlohmann::json::array(
                    {fakeBot(coach, "Coach"), fakeBot(busy, "Busy"), fakeBot(late, "Late")})),
                path);
    EXPECT_TRUE(eventually([&] { return synced() && hasLine(late.transcript(), "play W C7"); }, 5s));
    EXPECT_TRUE(hasLine(busy.transcript(), "play W C7"));
}

TEST_F(GameSetupTest, AStoppedStartUpEndsAnEngineThatHangsInItsFirstCommands) {
    // Its time-out is minutes: only the stop ends the wait.
    FakeEngine fake("on boardsize hang\n");
    nlohmann::json bot = fakeBot(fake, "Hang", {{"main", 1}});
    bot["timeout_ms"] = 300000;
    std::thread task([&] { loadEngines(configWith(nlohmann::json::array({bot}))); });
    const bool hanging =
        eventually([&] { return !commandsStartingWith(fake.transcript(), "boardsize").empty(); });
    const auto stopped = std::chrono::steady_clock::now();
    controller->stopLoading();
    task.join();
    ASSERT_TRUE(hanging);
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 1s);
    // Nothing was built on it: no ready call, no game thread.
    EXPECT_EQ(loaded.load(), 0);
    EXPECT_FALSE(controller->isRunning());
    ASSERT_EQ(controller->players().getEngines().size(), 1u);
    EXPECT_TRUE(std::dynamic_pointer_cast<GtpEngine>(controller->players().getEngines().front())->dead.load());

    // A start-up after the stop gives up before starting anything.
    FakeEngine other;
    loadEngines(configWith(nlohmann::json::array({fakeBot(other, "Other")})));
    EXPECT_EQ(other.starts(), 0);
    EXPECT_EQ(loaded.load(), 0);
}

TEST_F(GameSetupTest, AnEngineThatFinishesStartingAfterTheStopIsEnded) {
    FakeEngine fake;
    std::atomic<bool> release{false};
    std::shared_ptr<GtpEngine> late;
    controller->engineStarter = [&](const nlohmann::json& entry) {
        while (!release.load()) std::this_thread::sleep_for(1ms);
        late = controller->players().createEngine(entry);
        return late;
    };
    std::thread task([&] { loadEngines(configWith(nlohmann::json::array({fakeBot(fake, "Late")}))); });
    ASSERT_TRUE(eventually([&] { return controller->players().describeLoadingEngines() == "Late"; }));
    controller->stopLoading();
    release = true;
    task.join();
    ASSERT_NE(late, nullptr);
    EXPECT_TRUE(late->dead.load());
    EXPECT_EQ(loaded.load(), 0);
}

TEST_F(GameSetupTest, TheWaitForACoachAtStartUpIsBounded) {
    // An engine that starts but never joins the players: nobody can coach.
    FakeEngine fake;
    std::shared_ptr<GtpEngine> stray;
    controller->engineStarter = [&](const nlohmann::json&) {
        stray = std::make_shared<GtpEngine>("Stray", FakeEngine::command(), fake.parameters(), "",
                                            nlohmann::json::object());
        return stray;
    };
    controller->coachWaitLimit = 200ms;
    LogCapture& log = freshLog();
    const auto started = std::chrono::steady_clock::now();
    loadEngines(configWith(nlohmann::json::array({fakeBot(fake, "Stray")}), {"Ann"}));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_TRUE(log.contains(kError, "No coach engine after 200 ms")) << log.dump();
    // The game is there all the same, with the humans seated.
    EXPECT_EQ(loaded.load(), 1);
    EXPECT_NE(model->gameRecord().game(), nullptr);
    EXPECT_EQ(seated(0)->name(), "Ann");
}

TEST_F(GameSetupTest, StartingWithTheLastSgfSeatsItsPlayersAndSyncsTheEngine) {
    FakeEngine fake;
    const std::string path = sgfFile("last.sgf", "(;GM[1]FF[4]SZ[9]KM[5.5]PB[Ann]PW[Zed];B[ee];W[cc];B[gg])");
    LogCapture& log = freshLog();
    loadEngines(configWith(nlohmann::json::array({fakeBot(fake, "Fake")}), {"Ann"}), path, 0, false);

    EXPECT_TRUE(
        log.contains(kInfo, "Loading SGF with first engine: " + path + " (gameIndex=0, startAtRoot=false)"));
    EXPECT_EQ(loaded.load(), 1);
    EXPECT_EQ(recordMoves(), 3u);
    EXPECT_FLOAT_EQ(komi(), 5.5f);
    EXPECT_EQ(turn(), Color::White);
    EXPECT_EQ(model->getPhase(), GamePhase::paused);
    EXPECT_EQ(controller->mode(), GameMode::Match);
    // Ann is the configured human; nobody is called Zed, so Zed is made.
    EXPECT_EQ(seated(0)->name(), "Ann");
    EXPECT_FALSE(seated(0)->isFromSgf());
    EXPECT_EQ(seated(1)->name(), "Zed");
    EXPECT_TRUE(seated(1)->isFromSgf());
    EXPECT_TRUE(eventually([&] { return synced() && hasLine(fake.transcript(), "play B G3"); }));
    auto transcript = fake.transcript();
    EXPECT_TRUE(hasLine(transcript, "boardsize 9"));
    EXPECT_TRUE(hasLine(transcript, "komi 5.5"));
    EXPECT_TRUE(hasLine(transcript, "play W C7"));
}

TEST_F(GameSetupTest, ALastSgfThatCannotBeLoadedStartsANewGameFromTheDefaults) {
    UserSettings::instance().setGameDefaults(13, 6.5f, 0, "Human", "Human");
    FakeEngine fake;
    LogCapture& log = freshLog();
    loadEngines(configWith(nlohmann::json::array({fakeBot(fake, "Fake")})), dir.file("gone.sgf"));
    EXPECT_TRUE(log.contains(kWarn, "starting a new game from the game defaults"));
    EXPECT_EQ(loaded.load(), 1);
    ASSERT_TRUE(model->gameRecord().game());
    EXPECT_EQ(model->gameRecord().boardSize().columns, 13);
    EXPECT_EQ(model->boardSize(), 13);
    EXPECT_TRUE(controller->isRunning());
}

TEST_F(GameSetupTest, ADefaultBoardSizeOutsideTheRangeNeverReachesTheBoardOrAnEngine) {
    // The settings setter stores what it is given.
    UserSettings::instance().setGameDefaults(25, 6.5f, 0, "Human", "Human");
    FakeEngine fake;
    LogCapture& log = freshLog();
    loadEngines(configWith(nlohmann::json::array({fakeBot(fake, "Fake")})));
    EXPECT_TRUE(log.contains(kWarn, "The default board size 25 is not supported"));
    EXPECT_EQ(model->boardSize(), 19);
    EXPECT_EQ(model->gameRecord().boardSize().columns, 19);
    EXPECT_TRUE(eventually([&] { return synced(); }));
    EXPECT_TRUE(hasLine(fake.transcript(), "boardsize 19"));
    EXPECT_TRUE(commandsStartingWith(fake.transcript(), "boardsize 25").empty());

    // A new game of that size changes nothing and tells nobody.
    const int newGames = viewCalls(ObserverSlot::NewGame);
    controller->interrupt();
    EXPECT_FALSE(controller->newGame(25, 6.5f, 0));
    EXPECT_FALSE(controller->newGame(1, 6.5f, 0));
    EXPECT_EQ(viewCalls(ObserverSlot::NewGame), newGames);
    EXPECT_TRUE(commandsStartingWith(fake.transcript(), "boardsize 25").empty());
    EXPECT_EQ(model->boardSize(), 19);
}

// ---------------------------------------------------------------------------
// Loading and switching
// ---------------------------------------------------------------------------

TEST_F(GameSetupTest, AGameLoadedAtItsEndIsFinishedTheWayItsMovesAndResultSay) {
    struct Case {
        const char* what;
        const char* sgf;
        bool atRoot;
        GamePhase phase;
        bool territory;
        EndReason reason;
        Color winner;
        GameMode mode;
    };
    const Case cases[] = {
        {"two passes, no result", "(;SZ[9];B[ee];W[cc];B[];W[])", false, GamePhase::finished, true,
         EndReason::scored, Color::Empty, GameMode::Match},
        {"white won by resignation", "(;SZ[9]RE[W+R];B[ee];W[cc];B[gg])", false, GamePhase::finished, false,
         EndReason::resignation, Color::White, GameMode::Analysis},
        {"a score without two passes", "(;SZ[9]RE[B+3.5];B[ee];W[cc])", false, GamePhase::finished, true,
         EndReason::scored, Color::Empty, GameMode::Analysis},
        {"the same at its root", "(;SZ[9]RE[B+3.5];B[ee];W[cc])", true, GamePhase::paused, false,
         EndReason::none, Color::Empty, GameMode::Analysis},
        {"still open", "(;SZ[9];B[ee];W[cc])", false, GamePhase::paused, false, EndReason::none, Color::Empty,
         GameMode::Match},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshGame();
        ASSERT_TRUE(controller->loadSGF(sgfFile("end.sgf", c.sgf), 0, c.atRoot));
        EXPECT_EQ(model->getPhase(), c.phase);
        EXPECT_EQ(controller->mode(), c.mode);
        auto lock = model->lock();
        EXPECT_EQ(model->board().showTerritory, c.territory);
        EXPECT_EQ(model->state().endReason, c.reason);
        if (c.reason == EndReason::resignation) {
            EXPECT_EQ(model->state().winner, c.winner);
            EXPECT_EQ(model->state().msg, GameMessage::black_resigned);
        }
    }
}

// A game whose main line holds a move that cannot be played is shown up to
// the move before it, with the move named on the message line; the engine is
// brought to that same position and never sees a word that is no vertex.
TEST_F(GameSetupTest, AGameIsPlayedUpToItsFirstMoveThatCannotBePlayed) {
    struct Case {
        const char* what;
        const char* sgf;
        uint64_t moves;       // to the cursor
        std::size_t plays;    // setup stones and moves the engine gets
        const char* message;  // the message's argument; "" for none
        int stones;
    };
    const Case cases[] = {
        {"off the board", "(;SZ[19];B[dd];W[pp];B[zz];W[dp])", 2, 2, "3 (B[zz])", 2},
        {"on a stone", "(;SZ[9];B[cc];W[gg];B[cc];W[cg])", 2, 2, "3 (B C7)", 2},
        {"both colours on one point in the setup", "(;SZ[9]AB[cc]AW[cc][gg];B[ee];W[dd])", 2, 4, "", 4},
        {"one point twice in the setup", "(;SZ[9]AB[cc][cc];W[ee])", 1, 2, "", 2},
    };
    const std::regex vertex("play [BW] ([A-HJ-T]([1-9]|1[0-9])|PASS)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshGame();
        loaded = 0;
        FakeEngine fake;
        loadEngines(configWith(nlohmann::json::array({fakeBot(fake, "Fake")})), sgfFile("game.sgf", c.sgf), 0,
                    false);
        ASSERT_EQ(loaded.load(), 1);
        EXPECT_EQ(recordMoves(), c.moves);
        EXPECT_TRUE(eventually([&] { return synced(); }));
        const std::vector<std::string> transcript = fake.transcript();
        for (const std::string& play : commandsStartingWith(transcript, "play"))
            EXPECT_TRUE(std::regex_match(play, vertex)) << play;
        // The last synchronisation, from its clear_board on, gives the position.
        const auto last = std::find(transcript.rbegin(), transcript.rend(), "clear_board").base();
        EXPECT_EQ(commandsStartingWith(std::vector<std::string>(last, transcript.end()), "play").size(), c.plays);
        auto lock = model->lock();
        EXPECT_EQ(model->board().countStones(Color::Black) + model->board().countStones(Color::White), c.stones);
        if (*c.message) {
            EXPECT_EQ(model->state().msg, GameMessage::unplayable_move);
            EXPECT_EQ(model->state().messageArg, c.message);
        } else {
            EXPECT_NE(model->state().msg, GameMessage::unplayable_move);
        }
    }
}

TEST_F(GameSetupTest, TwoPlayersOfTheSameUnknownNameBecomeTwoPlayersAndGoAtTheNextLoad) {
    seatDefaults();
    ASSERT_TRUE(controller->loadSGF(sgfFile("same.sgf", "(;SZ[9]PB[Black]PW[Black];B[ee])")));
    auto black = seated(0), white = seated(1);
    EXPECT_EQ(black->name(), "Black");
    EXPECT_EQ(white->name(), "Black");
    EXPECT_NE(black, white);
    EXPECT_TRUE(black->isFromSgf());
    EXPECT_TRUE(white->isFromSgf());
    EXPECT_EQ(controller->getPlayers().size(), 3u);

    ASSERT_TRUE(controller->loadSGF(sgfFile("human.sgf", "(;SZ[9]PB[Human]PW[Human];B[ee])")));
    EXPECT_EQ(controller->getPlayers().size(), 1u);
    EXPECT_EQ(seated(0)->name(), "Human");
    EXPECT_FALSE(seated(1)->isFromSgf());
}

TEST_F(GameSetupTest, ACollectionIsLoadedAndItsGamesSwitchedWithTheirOwnPlayers) {
    FakeEngine fake;
    addFake(fake, "Fake");
    seatDefaults();
    const std::string path = test::testData("game/fixtures/three-games.sgf");
    LogCapture& log = freshLog();
    ASSERT_TRUE(controller->loadSGF(path, 0, false)) << log.dump();
    EXPECT_EQ(model->boardSize(), 19);
    EXPECT_EQ(recordMoves(), 4u);
    EXPECT_EQ(seated(0)->name(), "Black One");

    log.clear();
    ASSERT_TRUE(controller->switchGame(1, false));
    EXPECT_TRUE(log.contains(kInfo, "Switched to game 2 (board: 13, moves: 2)"));
    EXPECT_EQ(model->boardSize(), 13);
    EXPECT_EQ(handicap(), 2);
    EXPECT_FLOAT_EQ(komi(), 0.5f);
    EXPECT_EQ(blackSetup().size(), 2u);
    // The seats show the game on the board; the players made for the game
    // left are gone.
    EXPECT_EQ(seated(0)->name(), "Two B");
    EXPECT_EQ(seated(1)->name(), "Two W");
    EXPECT_TRUE(seated(0)->isFromSgf());
    EXPECT_EQ(controller->getPlayers().size(), 4u) << "Fake, the local human and the two of this game";
    // Its end: White won by resignation.
    EXPECT_EQ(model->getPhase(), GamePhase::finished);
    EXPECT_TRUE(controller->isRunning());
    EXPECT_TRUE(eventually([&] { return synced() && hasLine(fake.transcript(), "boardsize 13"); }));
    EXPECT_TRUE(hasLine(fake.transcript(), "play W K4"));

    // An engine the user seats keeps its seat from game to game.
    seat(1, "Fake");
    ASSERT_TRUE(controller->switchGame(2, true));
    EXPECT_EQ(model->boardSize(), 9);
    EXPECT_EQ(recordMoves(), 0u);
    EXPECT_EQ(seated(0)->name(), "Three B");
    EXPECT_EQ(seated(1)->name(), "Fake");
    ASSERT_TRUE(controller->switchGame(0, false));
    EXPECT_EQ(seated(0)->name(), "Black One");
    EXPECT_EQ(seated(1)->name(), "Fake");
    ASSERT_TRUE(controller->switchGame(2, true));
    const GamePhase phase = model->getPhase();

    // No such game: the one shown stays, and so does the loop.
    EXPECT_FALSE(controller->switchGame(7, false));
    EXPECT_TRUE(controller->isRunning());
    EXPECT_EQ(model->boardSize(), 9);
    EXPECT_EQ(recordMoves(), 0u);
    EXPECT_EQ(model->getPhase(), phase);
}

TEST_F(GameSetupTest, AFailedLoadLeavesThePlayedGameGoingWithItsPlayers) {
    FakeEngine fake;
    addFake(fake, "Fake");
    seatDefaults();
    ASSERT_TRUE(controller->loadSGF(sgfFile("zed.sgf", "(;SZ[9]PB[Zed]PW[Fake])")));
    EXPECT_EQ(seated(0)->name(), "Zed");
    // Play starts on the loaded game: Zed (a human) is asked for Black's move.
    model->setPhase(GamePhase::playing, "start");
    ASSERT_TRUE(waitForHumanAsked());

    for (const std::string& path :
         {dir.file("missing.sgf"), sgfFile("big.sgf", "(;SZ[25];B[aa])"), sgfFile("junk.sgf", "not sgf")}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(controller->loadSGF(path));
        EXPECT_TRUE(controller->isRunning());
        EXPECT_EQ(model->getPhase(), GamePhase::playing);
        EXPECT_EQ(model->boardSize(), 9);
        EXPECT_EQ(seated(0)->name(), "Zed");
        EXPECT_TRUE(waitForHumanAsked());
    }
    // And the game goes on.
    controller->playLocalMove(Move::normal(4, 4, Color::Black));
    EXPECT_TRUE(eventually([&] { return recordMoves() >= 1; }));
}

TEST_F(GameSetupTest, TheSaveBeforeALoadWritesOnlyTheSessionFile) {
    const std::string viewed = sgfFile("viewed.sgf", "(;GM[1]FF[4]SZ[9]PB[A]PW[B];B[ee];W[cc])");
    const std::string before = dir.read("viewed.sgf");
    ASSERT_TRUE(controller->loadSGF(viewed));
    controller->interrupt();
    {
        // The user plays on in the game shown.
        auto lock = model->lock();
        ASSERT_TRUE(model->recordForUpdate().move(Move::normal(6, 6, Color::Black), true));
    }
    ASSERT_TRUE(model->gameRecord().unsaved());
    LogCapture& log = freshLog();
    ASSERT_TRUE(controller->loadSGF(sgfFile("next.sgf", "(;SZ[9];B[aa])")));
    EXPECT_TRUE(log.contains(kInfo, "Auto-saved current game with 3 moves before loading SGF")) << log.dump();
    EXPECT_EQ(dir.read("viewed.sgf"), before);
    EXPECT_FALSE(std::filesystem::exists(viewed + ".bak"));
    const std::string session = model->gameRecord().sessionPath();
    ASSERT_TRUE(std::filesystem::exists(session));
    EXPECT_NE(dir.read(std::filesystem::relative(session, dir.path()).string()).find("B[gc]"),
              std::string::npos);

    // Nothing changed since: nothing is written (the backups stay as they are).
    log.clear();
    ASSERT_TRUE(controller->loadSGF(viewed));
    EXPECT_FALSE(log.contains("Auto-saved"));
}

// ---------------------------------------------------------------------------
// New games, handicap and komi
// ---------------------------------------------------------------------------

TEST_F(GameSetupTest, GnuGoPlacesAHandicapItCanAndRefusingOneChangesNoKomiAnywhere) {
    if (!test::haveGnuGo()) GTEST_SKIP() << "GNU Go is not installed";
    addGnuGo("GNU Go");
    seatDefaults();
    struct Case {
        int handicap;
        std::size_t stones;
        int recorded;
        float komi;
        Color toMove;
    };
    const Case cases[] = {
        {4, 4, 4, 0.5f, Color::White},
        {10, 0, 0, 6.5f, Color::Black},  // GNU Go places at most nine
        {1, 0, 1, 6.5f, Color::Black},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handicap);
        UserSettings::instance().setKomi(7.5f);
        // The game being left, with its own komi.
        ASSERT_TRUE(model->recordForUpdate().startNewGame(19, 6.5f, 0, "Human", "GNU Go"));
        view.clear();
        ASSERT_TRUE(controller->newGame(19, 6.5f, c.handicap));
        EXPECT_EQ(blackSetup().size(), c.stones);
        EXPECT_EQ(handicap(), c.recorded);
        EXPECT_FLOAT_EQ(komi(), c.komi);
        EXPECT_EQ(turn(), c.toMove);
        EXPECT_FLOAT_EQ(UserSettings::instance().komi(), c.stones ? 0.5f : 7.5f);
        // The game being left keeps its komi whatever the handicap.
        EXPECT_DOUBLE_EQ(recordKomi(), 6.5);
        {
            auto lock = model->lock();
            EXPECT_EQ(model->board().countStones(Color::Black), static_cast<int>(c.stones));
        }
        ASSERT_EQ(viewCalls(ObserverSlot::Handicap), 1);
        EXPECT_EQ(view.calls().back().slot, ObserverSlot::BoardChange);
        EXPECT_EQ(view.calls().back().blackStones, static_cast<int>(c.stones));
    }
}

TEST_F(GameSetupTest, KomiChangesOnlyAfterTheCoachPlacedTheStones) {
    FakeEngine fake("on fixed_handicap#1 refuse invalid handicap\n");
    addFake(fake, "Fake");
    seatDefaults();
    ASSERT_TRUE(controller->newGame(9, 6.5f, 0));
    ASSERT_TRUE(model->recordForUpdate().startNewGame(9, 6.5f, 0, "Human", "Fake"));
    model->publishSnapshot();

    // Refused: komi stays 6.5 for the coach, the model, the record and the settings.
    UserSettings::instance().setKomi(6.5f);
    LogCapture& log = freshLog();
    EXPECT_TRUE(controller->setFixedHandicap(3));
    EXPECT_TRUE(log.contains(kWarn, "The coach did not place 3 handicap stones"));
    EXPECT_EQ(handicap(), 0);
    EXPECT_FLOAT_EQ(komi(), 6.5f);
    EXPECT_DOUBLE_EQ(recordKomi(), 6.5);
    EXPECT_FLOAT_EQ(UserSettings::instance().komi(), 6.5f);
    EXPECT_FALSE(hasLine(fake.transcript(), "komi 0.5"));

    // Accepted: komi 0.5 everywhere, sent after the stones were placed.
    EXPECT_TRUE(controller->setFixedHandicap(2));
    auto transcript = fake.transcript();
    ASSERT_EQ(commandsStartingWith(transcript, "fixed_handicap").size(), 2u);
    EXPECT_EQ(transcript.back(), "komi 0.5");
    EXPECT_EQ(blackSetup().size(), 2u);
    EXPECT_FLOAT_EQ(komi(), 0.5f);
    EXPECT_DOUBLE_EQ(recordKomi(), 0.5);
    EXPECT_FLOAT_EQ(UserSettings::instance().komi(), 0.5f);
    EXPECT_EQ(turn(), Color::White);

    // Not while a game is played, and not without a coach.
    model->setPhase(GamePhase::playing, "test");
    EXPECT_FALSE(controller->setFixedHandicap(4));
    model->setPhase(GamePhase::setup, "test");
    makeController(test::fastTiming());
    log.clear();
    EXPECT_FALSE(controller->setFixedHandicap(4));
    EXPECT_TRUE(log.contains(kError, "setFixedHandicap: no coach engine!"));
}

TEST_F(GameSetupTest, AHandicapAnsweredWithPointsOffTheBoardIsNoHandicapAndTheCoachIsBroughtBack) {
    // Q16 and R17 lie beyond a 9x9 board; the coach said "=" all the same.
    FakeEngine fake("on fixed_handicap#1 reply Q16 R17\non fixed_handicap#2 reply C3 Q16\n");
    addFake(fake, "Fake");
    seatDefaults();
    ASSERT_TRUE(controller->newGame(9, 6.5f, 0));
    ASSERT_TRUE(model->recordForUpdate().startNewGame(9, 6.5f, 0, "Human", "Fake"));
    UserSettings::instance().setKomi(6.5f);
    for (const char* answer : {"only points off the board", "one point on it, one off"}) {
        SCOPED_TRACE(answer);
        GameControllerTestAccess::setSyncState(*controller, SyncState::Synced);
        EXPECT_TRUE(controller->setFixedHandicap(2));
        EXPECT_TRUE(blackSetup().empty());
        EXPECT_EQ(handicap(), 0);
        EXPECT_FLOAT_EQ(komi(), 6.5f);
        EXPECT_DOUBLE_EQ(recordKomi(), 6.5);
        EXPECT_FLOAT_EQ(UserSettings::instance().komi(), 6.5f);
        {
            auto lock = model->lock();
            EXPECT_EQ(model->board().countStones(Color::Black), 0);
        }
        // Whatever the coach put on its own board, it is brought back to the game.
        EXPECT_EQ(controller->syncStateNow(), SyncState::NotSynced);
    }
    EXPECT_FALSE(hasLine(fake.transcript(), "komi 0.5"));
}

TEST_F(GameSetupTest, ANewGameStartsItsLoopOnlyOnceTheFreshRecordIsInPlaceAndTheEnginesGetItsKomi) {
    FakeEngine fake;
    addFake(fake, "Fake");
    seatDefaults();
    startGame(9, 6.5f);
    {
        // The loop is running: the record is the model's to guard.
        auto lock = model->lock();
        ASSERT_TRUE(model->recordForUpdate().move(Move::normal(2, 2, Color::Black), true));
    }
    model->publishSnapshot();

    // What the new-game command does.
    controller->interrupt();
    ASSERT_TRUE(controller->newGame(9, 5.5f, 0));
    EXPECT_FLOAT_EQ(komi(), 5.5f);
    EXPECT_EQ(view.calls().back().slot, ObserverSlot::BoardChange);
    LogCapture& log = freshLog();
    controller->startSyncingNewGame();
    EXPECT_TRUE(
        log.contains(kError, "startSyncingNewGame: the previous record is still installed (1 moves)"));
    EXPECT_FALSE(controller->isRunning());

    ASSERT_TRUE(model->recordForUpdate().startNewGame(9, komi(), 0, "Human", "Fake"));
    model->setPhase(GamePhase::setup, "createNewRecord");
    model->publishSnapshot();
    controller->setKomi(4.5f);
    EXPECT_FLOAT_EQ(komi(), 4.5f);
    controller->startSyncingNewGame();
    EXPECT_TRUE(controller->isRunning());
    EXPECT_TRUE(eventually([&] { return synced() && hasLine(fake.transcript(), "komi 4.5"); }));
}

// ---------------------------------------------------------------------------
// Modes
// ---------------------------------------------------------------------------

TEST_F(GameSetupTest, TheGameModeChangesOnlyWhereItMeansSomething) {
    FakeEngine fake;
    addFake(fake, "Fake");
    seatDefaults();
    seatAnn();
    startGame();
    ASSERT_TRUE(waitForHumanAsked());
    const int asks = ann->asks.load();

    // The current mode again: nothing, nobody interrupted.
    EXPECT_FALSE(controller->setGameMode(GameMode::Match));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(ann->asks.load(), asks);

    controller->setAiVsAi(true);
    EXPECT_TRUE(controller->setGameMode(GameMode::Analysis));
    EXPECT_EQ(controller->mode(), GameMode::Analysis);
    EXPECT_TRUE(controller->aiVsAi());
    // Ann was waiting under the old mode: her wait ends, and the local human
    // is asked for both sides now.
    EXPECT_TRUE(eventually([&] {
        auto waiting = controller->waitingPlayerRef();
        return waiting && waiting->name() == "Human";
    }));
    EXPECT_TRUE(controller->setGameMode(GameMode::Match));
    EXPECT_FALSE(controller->aiVsAi());

    // Two humans: no analysis.
    seat(1, "Human");
    LogCapture& log = freshLog();
    EXPECT_FALSE(controller->setGameMode(GameMode::Analysis));
    EXPECT_TRUE(log.contains(kInfo, "Analysis mode not available for human-human matches"));
    EXPECT_EQ(controller->mode(), GameMode::Match);
}

// ---------------------------------------------------------------------------
// Problems
// ---------------------------------------------------------------------------

TEST_F(GameSetupTest, AProblemWhoseFirstMoveIsTheOpponentsHasItPlayedAsSetup) {
    FakeEngine fake;
    addFake(fake, "Fake");
    seatDefaults();

    // The side to move plays first: nothing to do.
    ASSERT_TRUE(controller->loadSGF(sgfFile("agrees.sgf", "(;SZ[9]PL[B]AB[aa];B[bb];W[cc])"), 0, true));
    EXPECT_FALSE(controller->autoPlayTsumegoSetup());
    EXPECT_FALSE(controller->hasQueuedNavigation());
    // At the end of the line: nothing either.
    ASSERT_TRUE(controller->loadSGF(sgfFile("agrees.sgf", "(;SZ[9]PL[W]AB[aa];B[bb];W[cc])"), 0, false));
    EXPECT_FALSE(controller->autoPlayTsumegoSetup());

    // White to solve, Black's move first: it is played as setup.
    LogCapture& log = freshLog();
    ASSERT_TRUE(controller->loadSGF(sgfFile("problem.sgf", "(;SZ[9]PL[W]AB[aa];B[bb];W[cc])"), 0, true));
    EXPECT_TRUE(controller->autoPlayTsumegoSetup());
    EXPECT_TRUE(log.contains(kInfo, "Tsumego setup: auto-playing B move (PL=W) as setup"));
    EXPECT_TRUE(eventually([&] { return recordMoves() == 1 && synced(); })) << log.dump();
    EXPECT_EQ(model->snapshot()->colorToMove, Color::White);
    EXPECT_TRUE(hasLine(fake.transcript(), "play B B8"));
}

}  // namespace
}  // namespace kivra
