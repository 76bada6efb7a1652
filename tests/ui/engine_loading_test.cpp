// The board element with the scripted engine: engines start on the document's
// "load", the loop wakes often while they load, the interface becomes ready
// once they are in, and the available actions follow the live game.
#include "../engine/ControllerTestSupport.h"
#include "UiTestSupport.h"
#include "app/log/MessageLog.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>
#include <thread>

namespace kivra {
namespace {

class EngineLoadingTest : public test::BoardElementTest {
protected:
    nlohmann::json configRoot() override {
        return configWithBots(
            nlohmann::json::array({fake.entry("Coach", {{"main", 1}, {"kibitz", 1}, {"timeout_ms", 10000}})}));
    }

    // Starts the program's way with this session record; the board element
    // once the deferred initialisation has run.
    ElementGame* startWithSession(const SessionRestore& saved) {
        UserSettings::instance().lock()->session = saved;
        ElementGame::setup().startEngines = true;
        ElementGame* game = loadMain();
        if (!game) return nullptr;
        game->view.sceneProgram().setReady(true);
        if (!loopUntil(*game, [&] { return game->deferredInitDone; })) {
            ADD_FAILURE() << "the engines never came in:\n" << log->dump();
            return nullptr;
        }
        return game;
    }
    uint64_t moveCount(ElementGame& game) { return game.model.snapshot()->moveCount; }

    static constexpr const char* kFiveMoves =
        "(;GM[1]FF[4]SZ[9]KM[5.5]PB[Ann]PW[Coach];B[ee];W[cc];B[gg];W[cg];B[gc])";
    test::FakeEngine fake{"answer genmove D4\n"};
};

// The same with GNU Go as the only engine.
class GnuGoLoadingTest : public EngineLoadingTest {
protected:
    nlohmann::json configRoot() override {
        return configWithBots(nlohmann::json::array(
            {test::gnuGoEntry("Coach", {{"main", 1}, {"kibitz", 1}, {"timeout_ms", 30000}})}));
    }
};

TEST_F(EngineLoadingTest, EnginesStartOnLoadAndTheInterfaceBecomesReady) {
    ElementGame::setup().startEngines = true;
    ElementGame* game = loadMain();
    ASSERT_NE(game, nullptr);
    EXPECT_TRUE(game->loadingStarted);
    if (!game->enginesReady) {
        EXPECT_EQ(game->waitTimeout(), 0.1);
    }
    // Nothing may be done before the engines are in.
    EXPECT_EQ(game->control.availableActions(), AvailableActions{});

    ASSERT_TRUE(loopUntil(*game, [&] { return game->control.acceptsUiEvents(); })) << log->dump();
    EXPECT_TRUE(game->enginesReady);
    EXPECT_TRUE(game->deferredInitDone);
    auto* black = select("selectBlack");
    ASSERT_GE(black->GetNumOptions(), 2);
    bool coachListed = false;
    for (int i = 0; i < black->GetNumOptions(); ++i)
        coachListed |= black->GetOption(i)->GetInnerRML() == "Coach";
    EXPECT_TRUE(coachListed);

    // A fresh board: nothing to clear or save; the coach can evaluate.
    ASSERT_TRUE(loopUntil(*game, [&] { return game->controller.syncStateNow() == SyncState::Synced; }));
    const ActionInputs in = game->control.actionInputs();
    EXPECT_TRUE(in.ready);
    EXPECT_FALSE(in.hasContent);
    EXPECT_TRUE(in.evaluationAvailable);
    const AvailableActions actions = game->control.availableActions();
    EXPECT_FALSE(actions.clear);
    EXPECT_TRUE(actions.evaluation);

    // Two engines against each other: no stepping through the record,
    // unless the game is in analysis mode.
    game->controller.setAiVsAi(true);
    EXPECT_TRUE(game->control.actionInputs().engineVsEngine);
    EXPECT_FALSE(game->control.availableActions().navigate);
    GameControllerTestAccess::setMode(game->controller, GameMode::Analysis);
    EXPECT_FALSE(game->control.actionInputs().engineVsEngine);
    GameControllerTestAccess::setMode(game->controller, GameMode::Match);
    game->controller.setAiVsAi(false);

    // The navigation commands ask the available actions first.
    game->control.suppressUiEvents = true;
    log->clear();
    game->control.executeCommandLine("navigate_back");
    EXPECT_TRUE(log->contains(spdlog::level::debug,
                              "Navigation command 'navigate_back' refused by availableActions()"));
    game->control.suppressUiEvents = false;
}

TEST_F(EngineLoadingTest, ASavedSessionComesBackAtItsPlaceInTheTree) {
    const std::string path = dir.write("games/last.sgf", kFiveMoves);
    ElementGame* game = startWithSession({path, 0, 3, {0, 0, 0}, false, false, true});
    ASSERT_NE(game, nullptr);
    EXPECT_TRUE(log->contains(spdlog::level::info, "Session restore: queued tree path navigation (3 steps"));
    ASSERT_TRUE(loopUntil(*game, [&] { return moveCount(*game) == 3; })) << moveCount(*game) << log->dump();
    EXPECT_EQ(game->controller.mode(), GameMode::Analysis);
    EXPECT_FALSE(game->restorePending);
    EXPECT_EQ(game->model.gameRecord().loadedPath(), path);
    // The settings had no game defaults: they come from the restored game.
    UserSettings& settings = UserSettings::instance();
    EXPECT_TRUE(settings.hasGameDefaults());
    EXPECT_EQ(settings.boardSize(), 9);
    EXPECT_FLOAT_EQ(settings.komi(), 5.5f);
    EXPECT_EQ(settings.whitePlayer(), "Coach");
    // The refresh shows the restored game.
    pass(*game);
    EXPECT_EQ(select("selBoard")->GetValue(), "9");
    EXPECT_EQ(byId("lblKomi")->GetInnerRML(), "Komi: 5.5");
    EXPECT_EQ(select("selectWhite")->GetOption(select("selectWhite")->GetSelection())->GetInnerRML(),
              "Coach");
}

// The place was saved, but the last moves never reached the file: the board
// shows the last position the file holds on the way, not an empty board.
TEST_F(EngineLoadingTest, ASavedPlaceDeeperThanItsFileShowsTheDeepestPositionTheFileHolds) {
    const std::string path = dir.write("games/last.sgf", kFiveMoves);
    ElementGame* game = startWithSession({path, 0, 8, {}, false, false, false});
    ASSERT_NE(game, nullptr);
    ASSERT_TRUE(
        loopUntil(*game, [&] { return !game->controller.isNavigationBusy() && moveCount(*game) == 5; }))
        << moveCount(*game) << log->dump();
    EXPECT_EQ(game->model.gameRecord().loadedPath(), path);
    EXPECT_EQ(game->model.snapshot()->moves.size(), 5u);
    EXPECT_EQ(game->model.snapshot()->colorToMove, Color::White);
}

// A session left in analysis mode comes back in it, also on a game whose
// seats the file gives to two people (a variation played from a finished
// record, whose copy has no result): the mode, the button and the log agree.
TEST_F(EngineLoadingTest, ASessionLeftInAnalysisModeComesBackInIt) {
    const std::string path =
        dir.write("games/last.sgf", "(;GM[1]FF[4]SZ[9]KM[5.5]PB[Ann]PW[Bob];B[ee];W[cc];B[gg];W[cg])");
    ElementGame* game = startWithSession({path, 0, 4, {}, false, false, true});
    ASSERT_NE(game, nullptr);
    ASSERT_TRUE(loopUntil(*game, [&] { return moveCount(*game) == 4; })) << log->dump();
    EXPECT_EQ(game->controller.mode(), GameMode::Analysis) << log->dump();
    pass(*game);
    EXPECT_TRUE(byId("cmdAnalysisMode")->IsClassSet("selected"));
}

TEST_F(EngineLoadingTest, ARestoreWhoseFileNoLongerLoadsIsSkipped) {
    const std::string path = dir.write("games/last.sgf", "this is no game record");
    ElementGame* game = startWithSession({path, 0, 3, {0, 0, 0}, false, true, true});
    ASSERT_NE(game, nullptr);
    EXPECT_TRUE(
        log->contains(spdlog::level::warn, "Session restore: skipping - file changed from " + path + " to "))
        << log->dump();
    // A new game instead: neither the place in the tree nor the modes of the
    // old file, and no game defaults taken from it.
    EXPECT_FALSE(log->contains("queued tree path navigation"));
    for (int i = 0; i < 20; ++i) pass(*game);
    EXPECT_EQ(moveCount(*game), 0u);
    EXPECT_FALSE(game->model.isProblem());
    EXPECT_FALSE(game->model.snapshot()->tsumego);
    EXPECT_EQ(game->controller.mode(), GameMode::Match);
    EXPECT_FALSE(UserSettings::instance().hasGameDefaults());
    EXPECT_TRUE(game->control.acceptsUiEvents());
}

TEST_F(EngineLoadingTest, AMissingSessionFileFallsBackAndTheRecordIsForgotten) {
    const std::string last = dir.write("games/other.sgf", kFiveMoves);
    UserSettings::instance().setLastSgfPath(last);
    ElementGame* game = startWithSession({dir.file("games/gone.sgf"), 0, 2, {0, 0}, false, false, false});
    ASSERT_NE(game, nullptr);
    EXPECT_TRUE(log->contains(spdlog::level::warn, "Session file not found: " + dir.file("games/gone.sgf")));
    EXPECT_FALSE(UserSettings::instance().hasSessionRestore());
    // The last file instead, at its end.
    EXPECT_EQ(game->model.gameRecord().loadedPath(), last);
    EXPECT_EQ(moveCount(*game), 5u);
}

// An observer whose new game fails: the start-up task ends with an exception.
class FailingObserver : public GameObserver {
public:
    void onStonePlaced(const Move&) override {}
    void onGameMove(const Move&, const std::string&) override {}
    void onKomi(float) override {}
    void onHandicap(const std::vector<Vertex>&) override {}
    void onNewGame(int) override { throw std::runtime_error("no room for a board"); }
    void onBoardChange(const Board&) override {}
    void onPlayerChanged(int, const std::string&) override {}
};

TEST_F(EngineLoadingTest, AFailingStartUpIsShownAndTheProgramGoesOnWithoutIt) {
    ElementGame* game = loadMain();
    ASSERT_NE(game, nullptr);
    FailingObserver failing;
    game->controller.addObserver(&failing);
    game->startParallelEngineLoading();
    ASSERT_TRUE(test::eventually([&] {
        game->pollEngineLoading();
        return game->enginesReady.load();
    }));
    EXPECT_TRUE(log->contains(spdlog::level::err, "Engine loading failed: no room for a board"))
        << log->dump();
    EXPECT_NE(byId("lblMessage")->GetInnerRML().find("Engine loading failed: no room for a board"),
              std::string::npos);
    EXPECT_TRUE(game->deferredInitDone);
    EXPECT_TRUE(game->control.acceptsUiEvents());
    game->controller.removeObserver(&failing);
}

TEST_F(EngineLoadingTest, QuittingWhileAnEngineHangsInItsStartReturnsAtOnce) {
    fake.setScript("on boardsize hang\n");
    ElementGame::setup().startEngines = true;
    ElementGame* game = loadMain();
    ASSERT_NE(game, nullptr);
    ASSERT_TRUE(test::eventually(
        [&] { return !test::commandsStartingWith(fake.transcript(), "boardsize").empty(); }));
    pass(*game);
    EXPECT_FALSE(game->enginesReady);
    const auto start = std::chrono::steady_clock::now();
    docui::RemoveContext("main");  // the element goes with its document
    context = nullptr;
    document = nullptr;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(GnuGoLoadingTest, ASavedTsumegoSessionComesBackWithGnuGo) {
    if (!test::haveGnuGo()) GTEST_SKIP() << "no GNU Go";
    const std::string path = dir.write("games/problem.sgf", kFiveMoves);
    ElementGame* game = startWithSession({path, 0, 2, {0, 0}, false, true, false});
    ASSERT_NE(game, nullptr);
    // A problem opens at its root, in problem mode, without the saved steps.
    EXPECT_TRUE(game->model.isProblem());
    EXPECT_TRUE(game->model.snapshot()->tsumego);
    EXPECT_TRUE(game->model.gameRecord().tsumegoMode());
    EXPECT_FALSE(log->contains("queued tree path navigation"));
    EXPECT_EQ(moveCount(*game), 0u);
    pass(*game);
    EXPECT_EQ(byId("cmdAnalysisMode")->GetInnerRML(), "Problem");
    ASSERT_TRUE(loopUntil(*game, [&] { return game->controller.syncStateNow() == SyncState::Synced; }));
}

TEST_F(GnuGoLoadingTest, ASavedSessionComesBackWithGnuGo) {
    if (!test::haveGnuGo()) GTEST_SKIP() << "no GNU Go";
    const std::string path = dir.write("games/last.sgf", kFiveMoves);
    ElementGame* game = startWithSession({path, 0, 4, {0, 0, 0, 0}, false, false, false});
    ASSERT_NE(game, nullptr);
    ASSERT_TRUE(loopUntil(*game, [&] { return moveCount(*game) == 4; })) << log->dump();
    ASSERT_TRUE(loopUntil(*game, [&] { return game->controller.syncStateNow() == SyncState::Synced; }));
    EXPECT_TRUE(game->control.availableActions().navigate);
}

TEST_F(GnuGoLoadingTest, ARestoreWhoseFileChangedIsSkippedWithGnuGo) {
    if (!test::haveGnuGo()) GTEST_SKIP() << "no GNU Go";
    const std::string path = dir.write("games/last.sgf", "this is no game record");
    ElementGame* game = startWithSession({path, 0, 1, {0}, false, false, true});
    ASSERT_NE(game, nullptr);
    EXPECT_TRUE(log->contains(spdlog::level::warn, "Session restore: skipping - file changed from " + path));
    EXPECT_EQ(game->controller.mode(), GameMode::Match);
    EXPECT_EQ(moveCount(*game), 0u);
}

// GNU Go speaks neither analysis command: the evaluation switches stay
// greyed out, and opening games does not bring the reason back. With the
// evaluation off nobody asked for it: the reason is no warning.
TEST_F(GnuGoLoadingTest, AnEngineThatCannotEvaluateGreysOutTheEvaluationSwitches) {
    if (!test::haveGnuGo()) GTEST_SKIP() << "no GNU Go";
    const std::string path = dir.write("games/last.sgf", kFiveMoves);
    ElementGame* game = startWithSession({});
    ASSERT_NE(game, nullptr);
    ASSERT_TRUE(loopUntil(*game, [&] { return game->controller.syncStateNow() == SyncState::Synced; }));
    const auto reasons = [&](spdlog::level::level_enum level = spdlog::level::info) {
        int n = 0;
        for (const auto& line : log->lines())
            n += line.level == level &&
                 line.text.find("supports neither kata-analyze nor lz-analyze") != std::string::npos;
        return n;
    };
    ASSERT_TRUE(loopUntil(*game, [&] { return reasons() == 1; })) << log->dump();
    EXPECT_EQ(reasons(spdlog::level::warn), 0) << log->dump();
    EXPECT_EQ(game->control.stateJson()["log_badge"], "none") << log->dump();
    pass(*game);
    EXPECT_FALSE(game->control.availableActions().evaluation);
    EXPECT_EQ(game->control.stateJson()["can_evaluation"], false);
    for (const char* id : {"cmdEvaluation", "cmdEvaluationMoves", "cmdEvaluationReadout", "cmdEvaluationBoard"})
        EXPECT_TRUE(byId(id)->IsClassSet("disabled")) << id;
    game->control.executeCommandLine("toggle_evaluation");
    EXPECT_FALSE(game->analysis.enabled());
    // The readout's switch is greyed like the others, and as still.
    const bool readout = game->view.overlaySettings().evaluationReadout;
    game->control.executeCommandLine("toggle_evaluation_readout");
    EXPECT_EQ(game->view.overlaySettings().evaluationReadout, readout);

    for (int i = 0; i < 2; ++i) {
        game->control.executeCommandLine("load_sgf " + path);
        ASSERT_TRUE(loopUntil(*game, [&] { return moveCount(*game) == 5; })) << log->dump();
        ASSERT_TRUE(loopUntil(*game, [&] { return game->controller.syncStateNow() == SyncState::Synced; }));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(reasons(), 1) << "the reason is given once per run";
    EXPECT_EQ(reasons(spdlog::level::warn), 0);
    EXPECT_FALSE(game->control.availableActions().evaluation);
}


// Engines that answer late or never beside the open board: the start-up
// limits are shortened and the loading started by hand, so that the board
// element's controller carries them before the first engine starts.
class LateEngineTest : public test::BoardElementTest {
protected:
    void SetUp() override {
        BoardElementTest::SetUp();
        UserSettings::instance().setGameDefaults(9, 6.5f, 0, blackPlayer, whitePlayer);
        // Warnings and errors reach the log panel and the badge, as in the program.
        MessageLog::instance().clear();
        installMessageLogSink();
    }
    void TearDown() override {
        BoardElementTest::TearDown();
        MessageLog::instance().clear();
    }
    bool inMessageLog(const std::string& text) {
        for (const auto& entry : MessageLog::instance().entries())
            if (entry.text.find(text) != std::string::npos) return true;
        return false;
    }
    nlohmann::json configRoot() override { return configWithBots(bots); }

    // Loads the main document and starts the engines with these limits; the
    // board element once the interface is open to the person.
    ElementGame* start(std::chrono::milliseconds readyWait, int32_t startupLimitMs) {
        ElementGame* game = loadMain();
        if (!game) return nullptr;
        game->view.sceneProgram().setReady(true);
        game->controller.readyWaitLimit = readyWait;
        game->controller.players().startupTimeoutMs = startupLimitMs;
        game->startParallelEngineLoading();
        if (!loopUntil(*game, [&] { return game->control.acceptsUiEvents(); })) {
            ADD_FAILURE() << "the interface never opened:\n" << log->dump();
            return nullptr;
        }
        return game;
    }
    bool starting(ElementGame& game, const std::string& name) { return game.controller.players().isStarting(name); }
    std::string statusLine() { return byId("lblStatus")->GetInnerRML(); }
    std::string messageLine() { return byId("lblMessage")->GetInnerRML(); }
    std::string shownPlayer(const std::string& selectId) {
        auto* shown = select(selectId);
        return shown->GetOption(shown->GetSelection())->GetInnerRML();
    }
    std::vector<Move> moves(ElementGame& game) { return game.model.snapshot()->moves; }
    // The person's stone: taken from the bowl, then put down.
    void playLocal(ElementGame& game, int x, int y) {
        const std::string click = "click " + std::to_string(x) + " " + std::to_string(y);
        game.control.executeCommandLine(click);
        game.control.executeCommandLine(click);
    }

    std::string blackPlayer = "Human";
    std::string whitePlayer = "Human";
    nlohmann::json bots = nlohmann::json::array();
};

// White's engine needs a while before it reads its first command and its
// entry sets no limit: the board opens without it, the person plays, and
// the engine plays White's reply in its seat once it has answered.
class SlowWhiteTest : public LateEngineTest {
protected:
    SlowWhiteTest() {
        whitePlayer = "Slow";
        bots = nlohmann::json::array({slow.entry("Slow", {{"main", 1}, {"kibitz", 1}})});
    }
    test::FakeEngine slow{"on start delay 4000\nanswer genmove E5\n"};
};

TEST_F(SlowWhiteTest, AnEngineThatAnswersLateTakesItsSeatAndPlaysInIt) {
    ElementGame* game = start(std::chrono::milliseconds(200), 20000);
    ASSERT_NE(game, nullptr);
    ASSERT_TRUE(starting(*game, "Slow")) << "the board waited for the slow engine:\n" << log->dump();
    pass(*game);
    EXPECT_NE(statusLine().find("Slow"), std::string::npos) << statusLine();
    EXPECT_NE(shownPlayer("selectWhite").find("Slow"), std::string::npos) << shownPlayer("selectWhite");
    ASSERT_TRUE(loopUntil(*game, [&] { return game->control.availableActions().play; })) << log->dump();
    playLocal(*game, 2, 2);
    EXPECT_TRUE(starting(*game, "Slow"));
    ASSERT_TRUE(loopUntil(*game, [&] { return moves(*game).size() >= 2; })) << log->dump();
    EXPECT_EQ(moves(*game)[0], Move::normal(2, 2, Color::Black));
    EXPECT_EQ(moves(*game)[1], Move::normal(4, 4, Color::White)) << "the slow engine's own answer";
    // An engine that takes its time is nothing to warn the person about:
    // no line that would light the log's badge.
    EXPECT_EQ(game->control.stateJson()["log_badge"], "none") << log->dump();
    pass(*game);
    EXPECT_EQ(shownPlayer("selectWhite"), "Slow");
}

// The only engine answers late, or is given up, while nobody touches the
// board: the news asks for a frame by itself (which wakes the sleeping main
// loop), and that frame's refresh shows it on the status line and the seat.
struct EngineNewsCase {
    const char* name;
    const char* script;
    int32_t startupLimitMs;
    const char* whiteAfter;  // what White's seat shows afterwards
};

class EngineNewsWithoutInputTest : public LateEngineTest,
                                   public ::testing::WithParamInterface<EngineNewsCase> {
protected:
    EngineNewsWithoutInputTest() {
        whitePlayer = "Slow";
        slow.setScript(GetParam().script);
        bots = nlohmann::json::array({slow.entry("Slow", {{"main", 1}, {"kibitz", 1}})});
    }
    test::FakeEngine slow;
};

TEST_P(EngineNewsWithoutInputTest, TheNewsAsksForAFrameThatShowsIt) {
    const EngineNewsCase& c = GetParam();
    ElementGame* game = start(std::chrono::milliseconds(200), c.startupLimitMs);
    ASSERT_NE(game, nullptr);
    ASSERT_TRUE(starting(*game, "Slow"));
    pass(*game);
    ASSERT_NE(statusLine().find("Slow"), std::string::npos) << statusLine();
    ASSERT_NE(shownPlayer("selectWhite"), "Slow");
    // No more passes: the loop sleeps until someone asks for a frame.
    game->view.takeRepaint();
    ASSERT_TRUE(test::eventually([&] { return !starting(*game, "Slow"); }, std::chrono::seconds(20)))
        << log->dump();
    // A frame is drawn only when one is asked for, as the sleeping loop
    // would: the evaluation, which waited for the same engine, may ask for
    // the last one a moment later.
    const auto framesShowIt = [&] {
        if (game->view.takeRepaint() != 0) pass(*game);
        return statusLine().find("Slow") == std::string::npos && shownPlayer("selectWhite") == c.whiteAfter;
    };
    EXPECT_TRUE(test::eventually(framesShowIt)) << "no frame showed it: '" << statusLine() << "', White '"
                                                << shownPlayer("selectWhite") << "'\n"
                                                << log->dump();
}

INSTANTIATE_TEST_SUITE_P(Engines, EngineNewsWithoutInputTest,
                         ::testing::Values(EngineNewsCase{"AnswersLate", "on start delay 1500\n", 20000,
                                                          "Slow"},
                                           EngineNewsCase{"IsGivenUp", "on * hang\n", 1500, "Human"}),
                         [](const auto& info) { return std::string(info.param.name); });

// An engine that never answers holds no seat beside GNU Go: GNU Go plays its
// first move while the silent one is still starting, whether it opens the
// game (Black, on the person's go, as at any start) or answers the person's
// move (White).
class SilentBesideGnuGoTest : public LateEngineTest, public ::testing::WithParamInterface<Color> {
protected:
    SilentBesideGnuGoTest() {
        (GetParam() == Color::Black ? blackPlayer : whitePlayer) = "GNU Go";
        bots = nlohmann::json::array(
            {silent.entry("Silent"), test::gnuGoEntry("GNU Go", {{"main", 1}, {"kibitz", 1}, {"timeout_ms", 30000}})});
    }
    test::FakeEngine silent{"on * hang\n"};
};

TEST_P(SilentBesideGnuGoTest, TheWorkingEnginePlaysWhileTheSilentOneIsStillStarting) {
    if (!test::haveGnuGo()) GTEST_SKIP() << "GNU Go is not installed";
    const Color gnuGo = GetParam();
    // The silent one keeps its full start-up limit: nothing may wait for it.
    ElementGame* game = start(std::chrono::milliseconds(10000), PlayerRegistry::kStartupTimeoutMs);
    ASSERT_NE(game, nullptr);
    EXPECT_TRUE(starting(*game, "Silent"));
    if (gnuGo == Color::Black) {
        ASSERT_TRUE(loopUntil(*game, [&] { return game->control.availableActions().start; })) << log->dump();
        game->control.executeCommandLine("start");
    } else {
        ASSERT_TRUE(loopUntil(*game, [&] { return game->control.availableActions().play; })) << log->dump();
        playLocal(*game, 2, 2);
    }
    ASSERT_TRUE(loopUntil(*game, [&] {
        const auto played = moves(*game);
        return std::any_of(played.begin(), played.end(), [&](const Move& m) { return m.color == gnuGo; });
    })) << log->dump();
    EXPECT_TRUE(starting(*game, "Silent"));
    pass(*game);
    EXPECT_NE(statusLine().find("Silent"), std::string::npos) << statusLine();
    EXPECT_EQ(shownPlayer(gnuGo == Color::Black ? "selectBlack" : "selectWhite"), "GNU Go");
    EXPECT_TRUE(test::commandsStartingWith(silent.transcript(), "boardsize").empty());
}

INSTANTIATE_TEST_SUITE_P(GnuGosSeat, SilentBesideGnuGoTest, ::testing::Values(Color::Black, Color::White),
                         [](const auto& info) { return info.param == Color::Black ? "Black" : "White"; });

// The only engine never answers: the board opens for the person while it
// starts, it is refused at its limit with the key that changes the limit,
// and quitting meanwhile returns at once.
class OnlySilentTest : public LateEngineTest {
protected:
    OnlySilentTest() {
        whitePlayer = "Silent";
        bots = nlohmann::json::array({silent.entry("Silent", {{"main", 1}, {"kibitz", 1}})});
    }
    test::FakeEngine silent{"on * hang\n"};
};

TEST_F(OnlySilentTest, TheBoardIsUsableWhileItStartsAndItIsRefusedAtItsLimit) {
    ElementGame* game = start(std::chrono::milliseconds(200), 4000);
    ASSERT_NE(game, nullptr);
    ASSERT_TRUE(starting(*game, "Silent"));
    // Without a referee nothing is played, but a record opens and shows.
    const std::string path = dir.write("games/three.sgf", "(;GM[1]FF[4]SZ[9]KM[6.5];B[ee];W[cc];B[gg])");
    game->control.executeCommandLine("load_sgf " + path);
    ASSERT_TRUE(loopUntil(*game, [&] { return moves(*game).size() == 3; })) << log->dump();
    EXPECT_EQ(moves(*game)[0], Move::normal(4, 4, Color::Black));
    EXPECT_EQ(game->model.gameRecord().loadedPath(), path);
    EXPECT_TRUE(starting(*game, "Silent"));

    ASSERT_TRUE(loopUntil(*game, [&] { return !starting(*game, "Silent"); })) << log->dump();
    for (int i = 0; i < 5; ++i) pass(*game);
    const std::string refused = "Failed to load engine 'Silent': no answer within 4 s";
    EXPECT_TRUE(log->contains(spdlog::level::err, refused)) << log->dump();
    EXPECT_TRUE(inMessageLog(refused + " (set \"timeout_ms\" in its entry to wait longer)")) << log->dump();
    EXPECT_EQ(game->control.stateJson()["log_badge"], "error");
    EXPECT_EQ(statusLine().find("Silent"), std::string::npos) << statusLine();
    EXPECT_EQ(game->controller.players().reservedSeat(1), "");
    EXPECT_TRUE(game->control.acceptsUiEvents());
}

// A stone the person put down while the only engine starts is held for it;
// when that engine is refused the move cannot be played: the stone goes
// back to the bowl, the board shows the game's own position again, and the
// message line says why.
TEST_F(OnlySilentTest, AMoveHeldForItGoesBackToTheBowlWhenItIsRefused) {
    ElementGame* game = start(std::chrono::milliseconds(200), 1500);
    ASSERT_NE(game, nullptr);
    ASSERT_TRUE(starting(*game, "Silent"));
    playLocal(*game, 2, 2);
    pass(*game);
    ASSERT_TRUE(game->controller.hasPendingLocalMove()) << "the move is held for the referee:\n"
                                                        << log->dump();
    ASSERT_TRUE(starting(*game, "Silent")) << "refused before the move was held";
    EXPECT_EQ(game->model.getPhase(), GamePhase::playing);

    // From here on, what the view is asked to draw again: the stone put down
    // stays on the board it draws until it copies the game's board anew. The
    // game thread lets go of the move before it tells the view, so the frames
    // go on until the view has been told (or the wait gives up).
    uint32_t redrawn = 0;
    test::eventually([&] {
        game->updateFrame();
        redrawn |= game->view.takeRepaint();
        return !starting(*game, "Silent") && !game->controller.hasPendingLocalMove() &&
               (redrawn & RepaintFlags::Stones) != 0;
    });
    ASSERT_FALSE(starting(*game, "Silent")) << log->dump();
    ASSERT_FALSE(game->controller.hasPendingLocalMove()) << log->dump();
    EXPECT_NE(redrawn & RepaintFlags::Stones, 0u) << "the put-down stone is left drawn";
    for (int i = 0; i < 5; ++i) pass(*game);
    const SnapshotPtr shown = game->model.snapshot();
    EXPECT_TRUE(shown->moves.empty());
    EXPECT_EQ(shown->colorToMove, Color::Black);
    EXPECT_EQ(game->model.board().countStones(Color::Black), 0);
    EXPECT_FALSE(game->controller.holdsStone());
    EXPECT_EQ(game->model.getPhase(), GamePhase::setup) << "play never began";
    EXPECT_EQ(game->control.stateJson()["msg"], "held_move_not_played");
    EXPECT_NE(messageLine().find("Move C3 was not played: Silent, which referees, did not start"),
              std::string::npos)
        << messageLine();

    // The next stone is the person's to place anew: taken from the bowl, not
    // the old one moved.
    game->control.executeCommandLine("click 4 4");
    EXPECT_TRUE(game->controller.holdsStone());
    EXPECT_FALSE(game->controller.hasPendingLocalMove());
}

// The remembered handicap waited for it: once it is refused, the message
// line says that nobody will place the stones, and the game is even.
TEST_F(OnlySilentTest, AHandicapThatWaitedForItIsGivenUpWhenItIsRefused) {
    UserSettings::instance().setGameDefaults(9, 0.5f, 4, "Human", "Silent");
    ElementGame* game = start(std::chrono::milliseconds(200), 1500);
    ASSERT_NE(game, nullptr);
    ASSERT_TRUE(starting(*game, "Silent"));
    EXPECT_TRUE(game->controller.handicapAwaitsReferee());
    ASSERT_TRUE(loopUntil(*game, [&] {
        return !starting(*game, "Silent") && game->control.stateJson()["msg"] == "handicap_not_placed";
    })) << log->dump();
    pass(*game);
    EXPECT_NE(messageLine().find("the 4 handicap stones"), std::string::npos) << messageLine();
    EXPECT_EQ(byId("lblHandicap")->GetInnerRML(), "Handicap: 0");
    EXPECT_EQ(select("selectHandicap")->GetValue(), "0");
    EXPECT_EQ(game->model.board().countStones(Color::Black), 0);
    EXPECT_FALSE(game->controller.handicapAwaitsReferee());
}

TEST_F(OnlySilentTest, QuittingWhileItStartsReturnsAtOnce) {
    ElementGame* game = start(std::chrono::milliseconds(200), PlayerRegistry::kStartupTimeoutMs);
    ASSERT_NE(game, nullptr);
    ASSERT_TRUE(starting(*game, "Silent"));
    pass(*game);
    const auto begun = std::chrono::steady_clock::now();
    docui::RemoveContext("main");  // the element goes with its document
    context = nullptr;
    document = nullptr;
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(1));
}

// The analysis engine answers late, beside a quick coach that cannot
// evaluate or as the only engine: the evaluation waits for it, says so, and
// starts when it answers, as the settings had it.
struct LateAnalysisCase {
    const char* name;
    bool beside;  // a quick coach beside it; else it is the only engine
};

class LateAnalysisTest : public LateEngineTest, public ::testing::WithParamInterface<LateAnalysisCase> {
protected:
    void SetUp() override {
        LateEngineTest::SetUp();
        UserSettings::instance().setEvaluationEnabled(true);
    }
    LateAnalysisTest() {
        if (GetParam().beside) {
            bots = nlohmann::json::array(
                {coach.entry("Coach", {{"main", 1}, {"kibitz", 1}}), late.entry("Late", {{"analysis", 1}})});
        } else {
            whitePlayer = "Late";
            bots = nlohmann::json::array({late.entry("Late", {{"main", 1}, {"kibitz", 1}})});
        }
    }
    test::FakeEngine coach{"option analyze none\n"};
    test::FakeEngine late{"on start delay 2500\noption analyze lz\n"};
};

TEST_P(LateAnalysisTest, TheEvaluationStartsWhenItsEngineAnswers) {
    ElementGame* game = start(std::chrono::milliseconds(200), 20000);
    ASSERT_NE(game, nullptr);
    ASSERT_TRUE(starting(*game, "Late")) << "the board waited for it:\n" << log->dump();
    // The switch's label follows the state at the next refresh: the state
    // may change on the engines' thread just after one.
    ASSERT_TRUE(loopUntil(*game, [&] {
        return game->analysis.state() == AnalysisState::starting &&
               byId("cmdEvaluation")->GetInnerRML() == "Eval (starting…)";
    })) << log->dump();
    // Greyed, saying that it starts, and asked for: the settings had it on.
    EXPECT_TRUE(game->analysis.enabled());
    EXPECT_FALSE(game->control.availableActions().evaluation);
    for (const char* id : {"cmdEvaluation", "cmdEvaluationMoves"})
        EXPECT_TRUE(byId(id)->IsClassSet("disabled")) << id;
    EXPECT_EQ(byId("cmdEvaluation")->GetInnerRML(), "Eval (starting…)");
    game->control.executeCommandLine("toggle_evaluation_moves");
    EXPECT_NE(
        byId("lblMessage")->GetInnerRML().find("The evaluation waits for Late, which is still starting"),
        std::string::npos)
        << byId("lblMessage")->GetInnerRML();

    // It answers: the switches light, and its evaluation comes.
    ASSERT_TRUE(loopUntil(*game, [&] { return game->analysis.latestReport() != nullptr; })) << log->dump();
    EXPECT_FALSE(starting(*game, "Late"));
    EXPECT_TRUE(game->control.availableActions().evaluation);
    pass(*game);
    for (const char* id : {"cmdEvaluation", "cmdEvaluationMoves"})
        EXPECT_FALSE(byId(id)->IsClassSet("disabled")) << id;
    EXPECT_EQ(byId("cmdEvaluation")->GetInnerRML(), "Eval");
    EXPECT_TRUE(test::commandsStartingWith(late.transcript(), "lz-analyze").size() >= 1);
    EXPECT_FALSE(log->contains("supports neither")) << log->dump();
    EXPECT_FALSE(log->contains("no engine carries")) << log->dump();
    EXPECT_EQ(game->control.stateJson()["log_badge"], "none") << log->dump();
    // Every role it was configured for is its own.
    const auto kibitz = game->controller.players().kibitz();
    ASSERT_TRUE(kibitz);
    EXPECT_EQ(kibitz->name(), GetParam().beside ? "Coach" : "Late");
    if (!GetParam().beside) {
        EXPECT_EQ(game->controller.players().coach()->name(), "Late");
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, LateAnalysisTest,
                         ::testing::Values(LateAnalysisCase{"BesideACoach", true},
                                           LateAnalysisCase{"OnlyEngine", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The analysis engine is refused at its start: the switches grey, and a
// switch pressed says why.
class RefusedAnalysisTest : public LateEngineTest {
protected:
    RefusedAnalysisTest() {
        bots = nlohmann::json::array(
            {coach.entry("Coach", {{"main", 1}, {"kibitz", 1}}), broken.entry("Broken", {{"analysis", 1}})});
    }
    test::FakeEngine coach{"option analyze kata\n"};
    test::FakeEngine broken{"on start exit 1\n"};
};

TEST_F(RefusedAnalysisTest, TheSwitchesGreyWithTheReason) {
    ElementGame* game = start(std::chrono::milliseconds(200), 20000);
    ASSERT_NE(game, nullptr);
    ASSERT_TRUE(loopUntil(*game, [&] { return !game->analysis.refusal().empty(); })) << log->dump();
    EXPECT_EQ(game->analysis.refusal(), "it ended before answering, with exit status 1");
    pass(*game);
    EXPECT_FALSE(game->control.availableActions().evaluation) << "not the coach's instead";
    EXPECT_TRUE(byId("cmdEvaluation")->IsClassSet("disabled"));
    EXPECT_EQ(byId("cmdEvaluation")->GetInnerRML(), "Eval");
    game->control.executeCommandLine("toggle_evaluation");
    EXPECT_FALSE(game->analysis.enabled());
    EXPECT_NE(
        byId("lblMessage")
            ->GetInnerRML()
            .find("No evaluation: its engine did not start (it ended before answering, with exit status 1)"),
        std::string::npos)
        << byId("lblMessage")->GetInnerRML();
    EXPECT_EQ(broken.starts(), 1) << "nothing else is started from the refused entry";
}

// The settings keep a handicap from the last run and the referee needs a
// while before it answers: the board opens without it and takes no move, and
// the referee places the stones when it joins, before any move, as one that
// answers at once does (the stones, White first, komi 0.5, HA and AB in the
// record).
class LateRefereeHandicapTest : public LateEngineTest, public ::testing::WithParamInterface<int> {
protected:
    LateRefereeHandicapTest() {
        whitePlayer = "Slow";
        bots = nlohmann::json::array({slow.entry("Slow", {{"main", 1}, {"kibitz", 1}})});
    }
    void SetUp() override {
        LateEngineTest::SetUp();
        UserSettings::instance().setGameDefaults(9, 0.5f, GetParam(), blackPlayer, whitePlayer);
    }
    test::FakeEngine slow{"on start delay 3000\nanswer genmove E5\n"};
};

TEST_P(LateRefereeHandicapTest, TheRefereePlacesTheStonesWhenItJoinsBeforeAnyMove) {
    const std::size_t stones = static_cast<std::size_t>(GetParam());
    ElementGame* game = start(std::chrono::milliseconds(200), 20000);
    ASSERT_NE(game, nullptr);
    ASSERT_TRUE(starting(*game, "Slow")) << "the board waited for the referee:\n" << log->dump();
    EXPECT_EQ(game->model.snapshot()->handicap, GetParam());

    // Until it has answered the game takes no move, and says why.
    playLocal(*game, 2, 2);
    game->control.executeCommandLine("pass");
    pass(*game);
    EXPECT_FALSE(game->controller.holdsStone());
    EXPECT_FALSE(game->controller.hasPendingLocalMove());
    EXPECT_EQ(game->model.getPhase(), GamePhase::setup);
    EXPECT_NE(messageLine().find("Slow is starting: it places the handicap stones before the first move"),
              std::string::npos)
        << messageLine();

    ASSERT_TRUE(loopUntil(*game, [&] {
        return !starting(*game, "Slow") && game->controller.syncStateNow() == SyncState::Synced &&
               game->model.snapshot()->blackSetup.size() == stones;
    })) << log->dump();
    const SnapshotPtr shown = game->model.snapshot();
    EXPECT_EQ(game->model.board().countStones(Color::Black), static_cast<int>(stones));
    EXPECT_EQ(shown->colorToMove, Color::White);
    EXPECT_EQ(shown->komi, 0.5f);
    EXPECT_EQ(shown->handicap, GetParam());
    EXPECT_TRUE(shown->moves.empty());
    EXPECT_FALSE(log->contains(spdlog::level::err, "no coach engine")) << log->dump();
    EXPECT_EQ(
        test::commandsStartingWith(slow.transcript(), "fixed_handicap " + std::to_string(stones)).size(), 1u);

    // White, the referee, moves first; the record says so.
    ASSERT_TRUE(loopUntil(*game, [&] { return game->control.availableActions().start; })) << log->dump();
    game->control.executeCommandLine("start");
    ASSERT_TRUE(loopUntil(*game, [&] { return !moves(*game).empty(); })) << log->dump();
    EXPECT_EQ(moves(*game)[0], Move::normal(4, 4, Color::White));
    game->control.executeCommandLine("save");
    std::ifstream in(game->model.gameRecord().sessionPath());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("HA[" + std::to_string(stones) + "]"), std::string::npos) << text;
    EXPECT_NE(text.find("KM[0.5]"), std::string::npos) << text;
    std::smatch setup;
    ASSERT_TRUE(std::regex_search(text, setup, std::regex(R"(AB((\[[a-s]{2}\])+))"))) << text;
    EXPECT_EQ(setup[1].length(), static_cast<long>(4 * stones)) << text;
    EXPECT_NE(text.find(";W[ee]"), std::string::npos) << text;
    EXPECT_EQ(text.find(";B["), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Stones, LateRefereeHandicapTest, ::testing::Values(2, 4));

// ---------------------------------------------------------------------------
// No engine at all
// ---------------------------------------------------------------------------

// How the only engine fails: every one leaves the program without an engine.
enum class Broken { EndsAtOnce, WrongPath, NoneEnabled };

struct NoEngineCase {
    const char* name;
    Broken how;
};

void PrintTo(const NoEngineCase& c, std::ostream* out) { *out << c.name; }

// The configuration's only engine is refused at once: the game is set up
// without it, for viewing.
class NoEngineTest : public EngineLoadingTest {
protected:
    nlohmann::json configRoot() override {
        nlohmann::json entry = broken.entry("Broken", {{"main", 1}, {"kibitz", 1}});
        if (how == Broken::WrongPath) entry["command"] = dir.file("no-such-engine");
        if (how == Broken::NoneEnabled) entry["enabled"] = false;
        return configWithBots(nlohmann::json::array({entry}));
    }
    ElementGame* startFresh() {
        ElementGame::setup().startEngines = true;
        ElementGame* game = loadMain();
        if (!game) return nullptr;
        game->view.sceneProgram().setReady(true);
        if (!loopUntil(*game, [&] { return game->control.acceptsUiEvents(); })) {
            ADD_FAILURE() << "the interface never opened:\n" << log->dump();
            return nullptr;
        }
        return game;
    }
    std::string text(const char* id) { return byId(id)->GetInnerRML(); }
    bool disabled(const char* id) { return byId(id)->IsClassSet("disabled"); }

    Broken how = Broken::EndsAtOnce;
    test::FakeEngine broken{"on start exit 0\n"};
};

class EachNoEngineTest : public NoEngineTest, public ::testing::WithParamInterface<NoEngineCase> {
protected:
    EachNoEngineTest() { how = GetParam().how; }
};

// Today's game was left at its fourth move: it comes back there, and the
// keys step through it. Only what an engine would play is greyed.
TEST_P(EachNoEngineTest, TheDaysGameComesBackAtItsPlaceAndSteps) {
    const std::string path =
        dir.write("games/day.sgf", "(;GM[1]FF[4]SZ[9]KM[6.5]PB[Human]PW[Broken];B[ee];W[cc];B[gg];W[cg])");
    ElementGame* game = startWithSession({path, 0, 4, {}, false, false, false});
    ASSERT_NE(game, nullptr);
    const auto settled = [&](uint64_t moves) {
        return loopUntil(*game,
                         [&] { return !game->controller.isNavigationBusy() && moveCount(*game) == moves; });
    };
    ASSERT_TRUE(settled(4)) << "move " << moveCount(*game) << "\n" << log->dump();
    EXPECT_EQ(game->model.snapshot()->colorToMove, Color::Black);
    if (GetParam().how != Broken::NoneEnabled) {
        EXPECT_TRUE(log->contains(spdlog::level::err, "No engine could be started: games can be viewed"));
    }

    pass(*game);
    for (const char* id : {"cmdStart", "cmdPass", "cmdResign", "cmdKibitz"}) EXPECT_TRUE(disabled(id)) << id;
    for (const char* id : {"cmdUndo", "cmdNavStart", "cmdNavBack", "cmdNavForward", "cmdNavEnd"})
        EXPECT_FALSE(disabled(id)) << id;

    const struct {
        const char* command;
        uint64_t moves;
    } steps[] = {{"navigate_back", 3}, {"navigate_back", 2},    {"navigate_end", 4},
                 {"undo move", 3},     {"navigate_forward", 4}, {"navigate_start", 0}};
    for (const auto& step : steps) {
        game->control.executeCommandLine(step.command);
        ASSERT_TRUE(settled(step.moves)) << step.command << ": move " << moveCount(*game) << "\n"
                                         << log->dump();
    }
    // A stone put down inside the record cannot be refereed either: the
    // message line says so and the record is as it was.
    log->clear();
    game->control.executeCommandLine("click 2 2");
    game->control.executeCommandLine("click 2 2");
    // The message line follows the model on a later frame.
    ASSERT_TRUE(loopUntil(*game, [&] {
        return !game->controller.isNavigationBusy() &&
               game->control.stateJson()["msg"] == "held_move_not_played" &&
               text("lblMessage").find("C3") != std::string::npos;
    })) << text("lblMessage") << "\n"
        << log->dump();
    EXPECT_EQ(moveCount(*game), 0u);
    EXPECT_EQ(game->model.snapshot()->variations.size(), 1u);
    EXPECT_EQ(log->countAtLeast(spdlog::level::err), 0u) << log->dump();
    EXPECT_NE(game->model.getPhase(), GamePhase::playing);
}

// A first start: the game of the settings' defaults, and a click on the
// board says why no move came instead of complaining about the board.
TEST_P(EachNoEngineTest, AFreshFolderGetsTheGameOfTheSettings) {
    ElementGame* game = startFresh();
    ASSERT_NE(game, nullptr);
    ASSERT_TRUE(loopUntil(*game, [&] {
        return game->model.snapshot()->moveCount == 0 && game->model.boardSize() == 19;
    })) << log->dump();
    pass(*game);
    EXPECT_EQ(select("selBoard")->GetValue(), "19");
    EXPECT_EQ(select("selectKomi")->GetValue(), "6.5");
    EXPECT_EQ(text("lblKomi"), "Komi: 6.5");
    EXPECT_EQ(select("selectHandicap")->GetValue(), "0");
    EXPECT_EQ(game->model.snapshot()->komi, 6.5f);
    EXPECT_EQ(game->model.board().countStones(Color::Black), 0);

    log->clear();
    game->control.executeCommandLine("click 3 3");
    game->control.executeCommandLine("click 3 3");
    ASSERT_TRUE(loopUntil(*game, [&] {
        return game->control.stateJson()["msg"] == "held_move_not_played" &&
               text("lblMessage").find("D4") != std::string::npos;
    })) << text("lblMessage") << "\n"
        << log->dump();
    EXPECT_FALSE(log->contains("size 1")) << log->dump();
    EXPECT_FALSE(log->contains(spdlog::level::warn, "Board")) << log->dump();
    EXPECT_TRUE(game->model.snapshot()->moves.empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, EachNoEngineTest,
                         ::testing::Values(NoEngineCase{"EndsAtOnce", Broken::EndsAtOnce},
                                           NoEngineCase{"WrongPath", Broken::WrongPath},
                                           NoEngineCase{"NoneEnabled", Broken::NoneEnabled}),
                         [](const auto& info) { return std::string(info.param.name); });

// A handicap remembered from earlier games needs an engine to place it: the
// message line says so, and the game shown is even.
TEST_F(NoEngineTest, ARememberedHandicapSaysItCannotBePlaced) {
    UserSettings::instance().setGameDefaults(13, 0.5f, 4, "Human", "Broken");
    ElementGame* game = startFresh();
    ASSERT_NE(game, nullptr);
    ASSERT_TRUE(loopUntil(*game, [&] {
        return game->control.stateJson()["msg"] == "handicap_not_placed" && game->model.boardSize() == 13;
    })) << log->dump();
    pass(*game);
    EXPECT_NE(
        text("lblMessage").find("No engine has started to place the 4 handicap stones: the game is even"),
        std::string::npos)
        << text("lblMessage");
    EXPECT_EQ(select("selectHandicap")->GetValue(), "0");
    EXPECT_EQ(text("lblHandicap"), "Handicap: 0");
    EXPECT_EQ(select("selBoard")->GetValue(), "13");
    EXPECT_EQ(game->model.board().countStones(Color::Black), 0);
    // The settings keep it for a start with an engine.
    EXPECT_EQ(UserSettings::instance().handicap(), 4);
}

// Starts of the program one after another in one folder, each with its own
// configuration: White's engine "Coach" works, or is broken in one way.
class SavedOpponentTest : public NoEngineTest, public ::testing::WithParamInterface<NoEngineCase> {
protected:
    // The configuration's only entry, "Coach", working or broken.
    nlohmann::json bots(bool working) {
        nlohmann::json entry = (working ? fake : broken).entry("Coach", {{"main", 1}, {"kibitz", 1}});
        if (!working && GetParam().how == Broken::WrongPath) entry["command"] = dir.file("no-such-engine");
        if (!working && GetParam().how == Broken::NoneEnabled) entry["enabled"] = false;
        return nlohmann::json::array({entry});
    }
    // The program quits (when it runs) and starts with this configuration:
    // the settings are read back from the folder's file.
    ElementGame* start(bool working) {
        if (ElementGame* running = findElementGame(context)) running->shutdownGame();
        docui::Shutdown();
        EventManager::Shutdown();
        auto config = std::make_shared<Configuration>();
        config->root = configWithBots(bots(working));
        config->loaded = true;
        globalConfig = config;
        UserSettings& settings = UserSettings::instance();
        settings.resetForTests();
        settings.setFilePath(dir.file("user.json"));
        settings.load();
        docui::SetSystemInterface(&system);
        docui::SetRenderInterface(&render);
        if (!docui::Initialise()) return nullptr;
        context = docui::CreateContext("main", {1024, 768});
        if (!context) return nullptr;
        registerInterface(*context, (test::sourceDir() / "config" / "gui" / guiLanguage()).string());
        ElementGame* game = startFresh();
        if (game && !loopUntil(*game, [&] { return game->deferredInitDone; })) return nullptr;
        return game;
    }
    std::string seated(ElementGame& game, int seat) {
        const auto players = game.controller.getPlayers();
        const std::size_t index = game.controller.activePlayerIndex(seat);
        return index < players.size() ? players[index]->name() : "";
    }
    std::string savedWhite() {
        const nlohmann::json saved = nlohmann::json::parse(dir.read("user.json"), nullptr, false);
        return saved.is_object() && saved.contains("game") ? saved["game"].value("white_player", "") : "";
    }
};

// The engine broken for one start gives White's seat to the person for that
// run only: the settings keep the engine, through a choice of Black's player
// and a new game, and the next start with it working seats it again.
TEST_P(SavedOpponentTest, ABrokenStartKeepsTheSavedOpponentForTheNext) {
    ElementGame* game = start(true);
    ASSERT_NE(game, nullptr);
    ASSERT_EQ(seated(*game, 1), "Coach") << log->dump();
    game->control.executeCommandLine("komi 0.5");
    ASSERT_EQ(savedWhite(), "Coach") << dir.read("user.json");

    game = start(false);
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(seated(*game, 1), "Human");
    EXPECT_EQ(savedWhite(), "Coach") << dir.read("user.json");
    game->control.executeCommandLine("switch_player black Human");
    game->control.executeCommandLine("new_game 13");
    ASSERT_TRUE(loopUntil(*game, [&] { return game->model.boardSize() == 13 && game->control.isIdle(); }))
        << log->dump();
    EXPECT_EQ(UserSettings::instance().boardSize(), 13);
    EXPECT_EQ(savedWhite(), "Coach") << dir.read("user.json");

    game = start(true);
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(seated(*game, 1), "Coach");
    EXPECT_EQ(savedWhite(), "Coach") << dir.read("user.json");
    // The person's first stone is answered.
    game->control.executeCommandLine("click 2 2");
    game->control.executeCommandLine("click 2 2");
    ASSERT_TRUE(loopUntil(*game, [&] { return game->model.snapshot()->moves.size() == 2; })) << log->dump();
    EXPECT_EQ(game->model.snapshot()->moves[1].color, Color::White);
}

// The day's game comes back in the start without the engine, its White a
// name from the record: a new game then leaves the saved engine in place.
TEST_P(SavedOpponentTest, ANewGameAfterTheDaysGameCameBackKeepsIt) {
    ElementGame* game = start(true);
    ASSERT_NE(game, nullptr);
    game->control.executeCommandLine("komi 0.5");
    game->control.executeCommandLine("click 2 2");
    game->control.executeCommandLine("click 2 2");
    ASSERT_TRUE(loopUntil(*game, [&] { return game->model.snapshot()->moves.size() == 2; })) << log->dump();

    game = start(false);
    ASSERT_NE(game, nullptr);
    ASSERT_TRUE(loopUntil(*game, [&] { return game->model.snapshot()->mainLineMoves == 2; })) << log->dump();
    game->control.executeCommandLine("new_game 13");
    ASSERT_TRUE(loopUntil(*game, [&] { return game->model.boardSize() == 13 && game->control.isIdle(); }))
        << log->dump();
    EXPECT_EQ(UserSettings::instance().boardSize(), 13);
    EXPECT_EQ(savedWhite(), "Coach") << dir.read("user.json");
}

// The person's own choice in the run without the engine is remembered.
TEST_P(SavedOpponentTest, APersonsChoiceInTheBrokenStartIsSaved) {
    ElementGame* game = start(true);
    ASSERT_NE(game, nullptr);
    game->control.executeCommandLine("komi 0.5");
    game = start(false);
    ASSERT_NE(game, nullptr);
    game->control.executeCommandLine("switch_player white Human");
    EXPECT_EQ(savedWhite(), "Human") << dir.read("user.json");
}

INSTANTIATE_TEST_SUITE_P(Ways, SavedOpponentTest,
                         ::testing::Values(NoEngineCase{"EndsAtOnce", Broken::EndsAtOnce},
                                           NoEngineCase{"WrongPath", Broken::WrongPath},
                                           NoEngineCase{"NoneEnabled", Broken::NoneEnabled}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Before the board opens
// ---------------------------------------------------------------------------

// The referee holds the board back while it starts: from the first frame
// the selects and the seats show the set-up the game will have.
struct HeldBackCase {
    const char* name;
    bool remembered;  // the settings hold an earlier game's set-up
    const char* size;
    const char* komi;
    const char* handicap;
    const char* black;
    const char* white;
};

void PrintTo(const HeldBackCase& c, std::ostream* out) { *out << c.name; }

class HeldBackTest : public EngineLoadingTest, public ::testing::WithParamInterface<HeldBackCase> {
protected:
    nlohmann::json configRoot() override {
        return configWithBots(
            nlohmann::json::array({held.entry("Held", {{"main", 1}, {"kibitz", 1}}), other.entry("Other")}));
    }
    std::string shown(const char* id) {
        auto* chosen = select(id);
        const int at = chosen->GetSelection();
        return at < 0 ? std::string() : chosen->GetOption(at)->GetInnerRML();
    }
    test::FakeEngine held{"on start delay 30000\n"};
    test::FakeEngine other{"on start delay 30000\n"};
};

TEST_P(HeldBackTest, TheSelectsShowTheRememberedSetUpAndTheStartingPlayers) {
    const HeldBackCase& c = GetParam();
    if (c.remembered)
        UserSettings::instance().setGameDefaults(std::stoi(c.size), std::stof(c.komi), std::stoi(c.handicap),
                                                 "Other", "Held");
    ElementGame* game = loadMain();
    ASSERT_NE(game, nullptr);
    game->view.sceneProgram().setReady(true);
    game->startParallelEngineLoading();
    for (int i = 0; i < 3; ++i) {
        pass(*game);
        ASSERT_FALSE(game->enginesReady.load()) << "the board opened before the engines answered";
        EXPECT_EQ(select("selBoard")->GetValue(), c.size);
        EXPECT_EQ(select("selectKomi")->GetValue(), c.komi);
        EXPECT_EQ(byId("lblKomi")->GetInnerRML(), std::string("Komi: ") + c.komi);
        EXPECT_EQ(select("selectHandicap")->GetValue(), c.handicap);
        EXPECT_EQ(byId("lblHandicap")->GetInnerRML(), std::string("Handicap: ") + c.handicap);
        EXPECT_EQ(shown("selectBlack"), c.black);
        EXPECT_EQ(shown("selectWhite"), c.white);
    }
}

INSTANTIATE_TEST_SUITE_P(SetUps, HeldBackTest,
                         ::testing::Values(HeldBackCase{"Remembered", true, "13", "5.5", "3",
                                                        "Other (starting…)", "Held (starting…)"},
                                           // The komi a handicap game leaves is the one an empty
                                           // game state starts with, not the document's.
                                           HeldBackCase{"RememberedHandicapGame", true, "9", "0.5", "3",
                                                        "Other (starting…)", "Held (starting…)"},
                                           HeldBackCase{"Configured", false, "19", "6.5", "0", "Human",
                                                        "Held (starting…)"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kivra
