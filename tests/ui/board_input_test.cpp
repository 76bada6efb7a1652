// Board input against a live game: the stone in hand (take, place, refused by
// the rules), clicks while reviewing (follow a variation, start one), and the
// key table (bound and unbound keys, press and release, navigating or not, a
// question pending).
#include "../engine/ControllerTestSupport.h"
#include "UiTestSupport.h"
#include "app/recorder/SessionRecorder.h"
#include "docui/Input.h"

#include <filesystem>

namespace kivra {
namespace {

// The keys as the shipped configuration binds them, over the test's own.
void useShippedBindings() {
    auto shipped = std::make_shared<Configuration>((test::sourceDir() / "config" / "en.json").string());
    ASSERT_TRUE(shipped->loaded);
    auto config = std::make_shared<Configuration>(*globalConfig);
    config->bindings = shipped->bindings;
    globalConfig = config;
}

// The board element with GNU Go as coach and white, the local human black, on
// a 9 x 9 board.
class PlayTest : public test::BoardElementTest {
protected:
    void SetUp() override {
        BoardElementTest::SetUp();
        ElementGame::setup().startEngines = true;
        UserSettings::instance().setGameDefaults(9, 6.5f, 0, "Human", "GNU Go");
    }
    nlohmann::json configRoot() override {
        return configWithBots(nlohmann::json::array(
            {test::gnuGoEntry("GNU Go", {{"main", 1}, {"kibitz", 1}, {"timeout_ms", 30000}})}));
    }

    // Passes of the main loop until `done` or the time-out.
    bool loopUntil(const std::function<bool()>& done) { return BoardElementTest::loopUntil(*game, done); }
    // Loaded, ready, the engines in step and the human to move.
    void startPlaying() {
        game = loadMain();
        ASSERT_NE(game, nullptr);
        ASSERT_TRUE(loopUntil([&] { return humanMayPlay(); })) << log->dump();
    }
    bool humanMayPlay() {
        return game->control.acceptsUiEvents() && game->control.isIdle() && game->controller.isHumanToMove() &&
               game->control.availableActions().play;
    }
    SnapshotPtr snap() const { return game->model.snapshot(); }
    bool holdsStone() {
        auto lock = game->model.lock();
        return game->model.state().holdsStone;
    }
    int blackBowl() {
        auto lock = game->model.lock();
        return game->model.state().blackBowl;
    }
    void run(const std::string& line) { game->control.executeCommandLine(line); }
    // Two clicks on (x, y) and the engine's answer.
    void playAndAwaitReply(int x, int y) {
        const uint64_t before = snap()->moveCount;
        run("click " + std::to_string(x) + " " + std::to_string(y));
        ASSERT_TRUE(holdsStone());
        run("click " + std::to_string(x) + " " + std::to_string(y));
        ASSERT_TRUE(loopUntil([&] { return snap()->moveCount >= before + 2 && humanMayPlay(); })) << log->dump();
    }

    ElementGame* game = nullptr;
};

TEST_F(PlayTest, TheFirstClickTakesAStoneTheSecondPlaysItAndTheRulesMayKeepItInHand) {
    if (!test::haveGnuGo()) GTEST_SKIP() << "GNU Go is not installed";
    startPlaying();
    const int full = KivraModel::fullBowl(9);
    EXPECT_EQ(blackBowl(), full);

    run("click 2 2");
    EXPECT_TRUE(holdsStone());
    EXPECT_EQ(blackBowl(), full - 1) << "the stone in hand has left the bowl";
    EXPECT_EQ(snap()->moveCount, 0u);

    run("click 2 2");
    EXPECT_FALSE(holdsStone());
    ASSERT_TRUE(loopUntil([&] { return snap()->moveCount >= 2 && humanMayPlay(); })) << log->dump();
    const auto moves = snap()->moves;
    EXPECT_EQ(moves[0], Move::normal(2, 2, Color::Black));
    EXPECT_EQ(moves[1].color, Color::White) << "GNU Go answered";
    EXPECT_EQ(game->model.getPhase(), GamePhase::playing);

    // On an occupied point the stone stays in hand and nothing is played.
    run("click 2 2");
    ASSERT_TRUE(holdsStone());
    log->clear();
    run("click 2 2");
    EXPECT_TRUE(holdsStone());
    EXPECT_TRUE(log->contains("refused by the rules — the stone stays in hand"));
    pass(*game);
    EXPECT_EQ(snap()->moveCount, 2u);
    // The next click on a free point plays the stone still in hand.
    const Vertex free = moves[1].vertex == Vertex{6, 6} ? Vertex{6, 2} : Vertex{6, 6};
    run("click " + std::to_string(free.x) + " " + std::to_string(free.y));
    EXPECT_FALSE(holdsStone());
    ASSERT_TRUE(loopUntil([&] { return snap()->moveCount >= 4; }));
    EXPECT_EQ(snap()->moves[2], Move::normal(free, Color::Black));
}

// Idle means nothing happens without the person: against an engine, the
// game is not idle from the person's move until the engine's answer is on
// the board, also while the loop pauses before asking the engine. A script
// (or a bug report) that waits for idle after its move clicks next on its
// own turn.
TEST_F(PlayTest, AfterTheMoveTheGameIsIdleOnlyOnceTheEnginesAnswerIsOnTheBoard) {
    if (!test::haveGnuGo()) GTEST_SKIP() << "GNU Go is not installed";
    // The program's pause between a move and the next request, shortened.
    ElementGame::setup().loopTiming.movePauseMs = 300;
    startPlaying();
    for (const auto& [x, y] : {std::pair{2, 2}, std::pair{6, 6}}) {
        const uint64_t before = snap()->moveCount;
        run("click " + std::to_string(x) + " " + std::to_string(y));
        run("click " + std::to_string(x) + " " + std::to_string(y));
        bool idleBeforeTheAnswer = false;
        ASSERT_TRUE(loopUntil([&] {
            const bool idle = game->control.isIdle();
            if (idle && snap()->moveCount < before + 2) idleBeforeTheAnswer = true;
            return idle;
        })) << log->dump();
        EXPECT_FALSE(idleBeforeTheAnswer) << "idle with " << snap()->moveCount << " moves";
        EXPECT_EQ(snap()->moveCount, before + 2);
        EXPECT_TRUE(game->controller.isHumanToMove());
    }
}

TEST_F(PlayTest, TheClickCommandRefusesWhatIsNotAPointOnTheBoard) {
    if (!test::haveGnuGo()) GTEST_SKIP() << "GNU Go is not installed";
    startPlaying();
    struct Case {
        const char* line;
        const char* warning;
    };
    const Case cases[] = {
        {"click 2 x", "click: '2 x' is not a board coordinate pair"},
        {"click 2.0 3", "click: '2.0 3' is not a board coordinate pair"},
        {"click 9 0", "click: (9,0) is off a 9x9 board"},
        {"click -1 4", "click: (-1,4) is off a 9x9 board"},
        {"mouse_click a 3", "mouse_click: expected two integers, got 'a' '3'"},
        {"mouse_move 3 99999999999", "mouse_move: expected two integers, got '3' '99999999999'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        log->clear();
        run(c.line);
        EXPECT_TRUE(log->contains(spdlog::level::warn, c.warning)) << log->dump();
        EXPECT_FALSE(holdsStone());
    }
    game->control.suppressUiEvents = true;
    log->clear();
    run("click 4 4");
    EXPECT_TRUE(log->contains(spdlog::level::warn, "click: ignored, initialization is not complete"));
    game->control.suppressUiEvents = false;
    EXPECT_FALSE(holdsStone());
}

TEST_F(PlayTest, ReviewingAClickFollowsAVariationOrStartsOneThatBecomesTheMainLine) {
    if (!test::haveGnuGo()) GTEST_SKIP() << "GNU Go is not installed";
    startPlaying();
    playAndAwaitReply(2, 2);
    playAndAwaitReply(6, 6);
    const std::vector<Move> line = snap()->moves;
    ASSERT_EQ(line.size(), 4u);

    run("navigate_back");
    run("navigate_back");
    ASSERT_TRUE(loopUntil([&] { return snap()->moveCount == 2 && game->control.isIdle(); }));
    ASSERT_FALSE(snap()->atEnd);

    // A stone in hand on the point of the move that follows: the line is
    // followed, nothing new is recorded.
    run("click " + std::to_string(line[2].vertex.x) + " " + std::to_string(line[2].vertex.y));
    EXPECT_TRUE(holdsStone());
    run("click " + std::to_string(line[2].vertex.x) + " " + std::to_string(line[2].vertex.y));
    EXPECT_FALSE(holdsStone());
    ASSERT_TRUE(loopUntil([&] { return snap()->moveCount == 3 && game->control.isIdle(); }));
    EXPECT_EQ(snap()->mainLineMoves, 4u);
    EXPECT_EQ(snap()->moves, std::vector<Move>(line.begin(), line.begin() + 3));

    // Back again: a stone on another point starts a new line at the cursor.
    run("navigate_back");
    ASSERT_TRUE(loopUntil([&] { return snap()->moveCount == 2 && game->control.isIdle(); }));
    const Vertex other{4, 4};
    ASSERT_FALSE(other == line[2].vertex);
    run("click 4 4");
    run("click 4 4");
    ASSERT_TRUE(loopUntil([&] { return snap()->moveCount >= 3 && snap()->moves[2].vertex == other; }))
        << log->dump();
    // It is the main line now: from the start, the end of the line goes through it.
    ASSERT_TRUE(loopUntil([&] { return game->control.isIdle(); }));
    run("navigate_start");
    run("navigate_end");
    ASSERT_TRUE(loopUntil([&] { return snap()->moveCount >= 3 && game->control.isIdle(); }));
    EXPECT_EQ(snap()->moves[2], Move::normal(other, Color::Black));

    // "pass" inside a line plays a pass as a variation at the cursor.
    run("navigate_back");
    ASSERT_TRUE(loopUntil([&] { return !snap()->atEnd && game->control.isIdle(); }));
    const uint64_t at = snap()->moveCount;
    const Color toMove = snap()->colorToMove;
    run("pass");
    ASSERT_TRUE(loopUntil([&] { return snap()->moveCount > at && snap()->moves[at].type == MoveType::PASS; }))
        << log->dump();
    EXPECT_EQ(snap()->moves[at].color, toMove);
}

TEST_F(PlayTest, AClickOnABoardPixelIsRecordedAsTheBoardPoint) {
    if (!test::haveGnuGo()) GTEST_SKIP() << "GNU Go is not installed";
    startPlaying();
    SessionRecorder::instance().enabled = true;
    const auto pixel = game->view.boardPointToWindow(4.0f, 3.0f);
    ASSERT_TRUE(pixel);
    const int x = static_cast<int>(pixel->x), y = static_cast<int>(pixel->y);
    const Vertex picked = game->view.windowToBoardPoint(static_cast<float>(x), static_cast<float>(y));
    ASSERT_EQ(picked, (Vertex{4, 3})) << "the view picks the point it draws there";

    // The middle and right buttons on the board move the camera, not the game.
    game->control.mouseEvent(1, true, x, y);
    EXPECT_TRUE(game->view.cameraDrag().rotating);
    game->control.mouseEvent(1, false, x, y);
    EXPECT_FALSE(game->view.cameraDrag().rotating);
    EXPECT_FALSE(holdsStone());

    game->control.mouseEvent(0, true, x, y);
    game->control.mouseEvent(0, false, x, y);
    EXPECT_TRUE(holdsStone());
    game->control.mouseEvent(0, true, x, y);
    ASSERT_TRUE(loopUntil([&] { return snap()->moveCount >= 2; })) << log->dump();
    EXPECT_EQ(snap()->moves[0], Move::normal(4, 3, Color::Black));
    const auto actions = SessionRecorder::instance().actions();
    ASSERT_GE(actions.size(), 2u);
    EXPECT_EQ(actions[actions.size() - 2].line, "click 4 3");
    EXPECT_EQ(actions.back().line, "click 4 3");
    EXPECT_FALSE(actions.back().stateAfter.empty());
}

// A key means what it meant when it went down: people let go of Ctrl a
// moment before the letter, and a tool that types Ctrl+Z releases in that
// order too. Through the toolkit, as the window hands keys on.
TEST_F(PlayTest, CtrlLetGoBeforeTheLetterStillRunsTheCtrlBinding) {
    if (!test::haveGnuGo()) GTEST_SKIP() << "GNU Go is not installed";
    using namespace docui::Input;
    ASSERT_NO_FATAL_FAILURE(useShippedBindings());
    startPlaying();
    playAndAwaitReply(2, 2);
    const auto ctrlLetGoFirst = [&](KeyIdentifier letter) {
        context->ProcessKeyDown(KI_LCONTROL, KM_CTRL);
        context->ProcessKeyDown(letter, KM_CTRL);
        context->ProcessKeyUp(KI_LCONTROL, 0);
        context->ProcessKeyUp(letter, 0);
    };

    const CameraPoseValue pose = game->view.currentPose();
    ctrlLetGoFirst(KI_Z);
    ASSERT_TRUE(loopUntil([&] { return snap()->viewPosition == 1; })) << "the move is taken back\n"
                                                                      << log->dump();
    EXPECT_EQ(snap()->moves.back(), Move::normal(2, 2, Color::Black));
    EXPECT_FALSE(game->view.cameraMove().running) << "Z alone frames the stones";
    const CameraPoseValue after = game->view.currentPose();
    EXPECT_EQ(after.distance, pose.distance);
    EXPECT_EQ(after.pan, pose.pan);

    EXPECT_EQ(game->control.stateJson()["chooser_active"], false);
    ctrlLetGoFirst(KI_O);
    EXPECT_EQ(game->control.stateJson()["chooser_active"], true) << "Ctrl+O opens the file dialog";
}

// Quick clicks against a referee that takes its time over the person's move:
// a move is played and, before the game has taken it, two more clicks come.
// They are refused, never replacing or following the move in flight, and a
// bug report learns they were refused (so its replay, where they would come
// on the person's turn, leaves them out).
class SlowRefereeTest : public PlayTest {
protected:
    void SetUp() override {
        PlayTest::SetUp();
        UserSettings::instance().setGameDefaults(9, 6.5f, 0, "Human", "Referee");
    }
    nlohmann::json configRoot() override {
        return configWithBots(nlohmann::json::array(
            {fake.entry("Referee", {{"main", 1}, {"kibitz", 1}, {"timeout_ms", 30000}})}));
    }
    test::FakeEngine fake{"on play delay 300\n"};
};

TEST_F(SlowRefereeTest, ClicksWhileTheMoveIsOnItsWayAreRefusedAndRecordedAsRefused) {
    startPlaying();
    SessionRecorder& recorder = SessionRecorder::instance();
    recorder.enabled = true;
    recorder.clear();
    const auto click = [&](int x, int y) {
        const auto pixel = game->view.boardPointToWindow(static_cast<float>(x), static_cast<float>(y));
        ASSERT_TRUE(pixel);
        game->control.mouseEvent(0, true, static_cast<int>(pixel->x), static_cast<int>(pixel->y));
        game->control.mouseEvent(0, false, static_cast<int>(pixel->x), static_cast<int>(pixel->y));
    };
    click(2, 2);
    click(2, 2);
    pass(*game);
    click(6, 6);
    click(6, 6);
    ASSERT_TRUE(loopUntil([&] { return snap()->moveCount >= 2 && humanMayPlay(); })) << log->dump();
    EXPECT_EQ(snap()->moveCount, 2u);
    EXPECT_EQ(snap()->moves[0], Move::normal(2, 2, Color::Black));
    EXPECT_EQ(snap()->moves[1].color, Color::White);
    EXPECT_FALSE(holdsStone());

    const auto actions = recorder.actions();
    recorder.clear();
    ASSERT_EQ(actions.size(), 4u);
    EXPECT_EQ(actions[0].refusal, "");
    EXPECT_EQ(actions[1].refusal, "");
    for (std::size_t i = 2; i < 4; ++i) {
        EXPECT_EQ(actions[i].line, "click 6 6");
        EXPECT_FALSE(actions[i].refusal.empty()) << "click " << i << " is reported as refused";
    }
}

// ---------------------------------------------------------------------------
// Keys, without engines: a record built by hand, the commands they reach
// replaced by probes.
// ---------------------------------------------------------------------------

class KeyTest : public test::BoardElementTest {
protected:
    void SetUp() override {
        BoardElementTest::SetUp();
        auto config = std::make_shared<Configuration>(*globalConfig);
        config->bindings[KeyChord{docui::Input::KI_F, 0}] = "probe f";
        config->bindings[KeyChord{docui::Input::KI_G, 0}] = "increase probe";
        config->bindings[KeyChord{docui::Input::KI_SPACE, 0}] = "probe space";
        config->bindings[KeyChord{docui::Input::KI_RETURN, docui::Input::KM_CTRL}] = "probe ctrl-return";
        globalConfig = config;
        game = loadMain();
        ASSERT_NE(game, nullptr);
        game->control.initialised = true;
        game->control.registerCommands();
        for (const char* name : {"navigate_forward", "navigate_back", "play once"})
            game->control.registerCommand(name, 0, 0, "", [this, name](auto&) { ran.push_back(name); });
        game->control.registerCommand("probe", 1, 1, "", [this](auto& ctx) { ran.push_back((*ctx.args)[0]); });
        game->control.registerCommand("increase probe", 0, 0, "", [this](auto&) { ran.push_back("increase"); });

        // Two moves, the cursor after the first.
        KivraModel& model = game->model;
        ASSERT_TRUE(model.recordForUpdate().startNewGame(9, 6.5f, 0, "Black", "White"));
        model.recordForUpdate().move(Move::normal(2, 2, Color::Black), true);
        model.recordForUpdate().move(Move::normal(6, 6, Color::White), true);
        model.recordForUpdate().undo();
        model.publishSnapshot();
    }
    void atEnd() {
        game->model.recordForUpdate().move(Move::normal(6, 6, Color::White), true);
        game->model.publishSnapshot();
    }

    ElementGame* game = nullptr;
    std::vector<std::string> ran;
};

TEST_F(KeyTest, KeysRunTheirBindingsOrStepThroughTheRecord) {
    using namespace docui::Input;
    struct Case {
        int key;
        int modifiers;
        bool down;
        bool atEnd;
        std::vector<std::string> ran;
    };
    const Case cases[] = {
        // Bound keys run on release; steps on every press.
        {KI_F, 0, true, false, {}},
        {KI_F, 0, false, false, {"f"}},
        {KI_G, 0, true, false, {"increase"}},
        {KI_G, 0, false, false, {}},
        {KI_H, 0, true, false, {}},
        {KI_H, 0, false, false, {}},
        // Inside the line Space and Right step forward, Left and Backspace back.
        {KI_SPACE, 0, false, false, {"navigate_forward"}},
        {KI_RIGHT, 0, false, false, {"navigate_forward"}},
        {KI_LEFT, 0, false, false, {"navigate_back"}},
        {KI_BACK, 0, false, false, {"navigate_back"}},
        {KI_SPACE, 0, true, false, {}},
        // With a modifier they are ordinary keys.
        {KI_RIGHT, KM_SHIFT, false, false, {}},
        // At the end Right does nothing; Space falls through to its binding.
        {KI_RIGHT, 0, false, true, {}},
        {KI_SPACE, 0, false, true, {"space"}},
        {KI_LEFT, 0, false, true, {"navigate_back"}},
        // Return without a question pending runs only its own binding.
        {KI_RETURN, 0, false, true, {}},
        {KI_RETURN, KM_CTRL, false, true, {"ctrl-return"}},
    };
    bool ended = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " mods " << c.modifiers << " down " << c.down
                                        << " at end " << c.atEnd);
        if (c.atEnd && !ended) {
            atEnd();
            ended = true;
        }
        ASSERT_EQ(game->model.snapshot()->atEnd, c.atEnd);
        ran.clear();
        game->control.keyPress(c.key, c.modifiers, c.down);
        EXPECT_EQ(ran, c.ran);
    }

    // In a problem, Space at the end of an unfinished line asks for one move.
    game->controller.setProblemMode(true);
    ran.clear();
    game->control.keyPress(KI_SPACE, 0, false);
    EXPECT_EQ(ran, std::vector<std::string>{"play once"});
}

// The shipped controls: Space at the end of a line asks the kibitz, inside a
// line it steps; C and Z reach the camera commands.
TEST_F(KeyTest, TheShippedKeysAskTheKibitzAtTheEndOfALineAndBringTheCameraBack) {
    using namespace docui::Input;
    ASSERT_NO_FATAL_FAILURE(useShippedBindings());
    for (const char* name : {"reset camera", "zoom stones"})
        game->control.registerCommand(name, 0, 0, "", [this, name](auto&) { ran.push_back(name); });
    const auto release = [&](int key) {
        ran.clear();
        game->control.keyPress(key, 0, true);
        game->control.keyPress(key, 0, false);
        return ran;
    };
    EXPECT_EQ(release(KI_SPACE), std::vector<std::string>{"navigate_forward"});
    atEnd();
    EXPECT_EQ(release(KI_SPACE), std::vector<std::string>{"play once"});
    EXPECT_EQ(release(KI_C), std::vector<std::string>{"reset camera"});
    EXPECT_EQ(release(KI_Z), std::vector<std::string>{"zoom stones"});
    EXPECT_FALSE(game->view.cameraDrag().panning || game->view.cameraDrag().rotating || game->view.cameraDrag().zooming);
}

// Every run records, and the shipped configuration gives a person a key to
// write the report: F9, through the document to the control, writes it into
// reports/ and the message line shows its path.
TEST_F(KeyTest, TheShippedF9WritesABugReport) {
    using namespace docui::Input;
    namespace fs = std::filesystem;
    ASSERT_NO_FATAL_FAILURE(useShippedBindings());
    std::vector<KeyChord> reportKeys;
    for (const auto& [chord, command] : globalConfig->bindings)
        if (command == "report_bug") reportKeys.push_back(chord);
    ASSERT_EQ(reportKeys.size(), 1u);
    EXPECT_EQ(reportKeys[0].key, KI_F9);
    EXPECT_EQ(reportKeys[0].modifiers, 0);

    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    SessionRecorder& recorder = SessionRecorder::instance();
    recorder.clear();
    recorder.enabled = true;
    game->control.executeCommandLine("navigate_back");
    context->ProcessKeyDown(KI_F9, 0);
    context->ProcessKeyUp(KI_F9, 0);
    std::vector<fs::path> reports;
    if (fs::is_directory("reports"))
        for (const auto& entry : fs::directory_iterator("reports")) reports.push_back(entry.path());
    recorder.clear();
    fs::current_path(before);

    ASSERT_EQ(reports.size(), 1u);
    const std::string name = reports[0].filename().string();
    EXPECT_EQ(name.rfind("bugreport-", 0), 0u) << name;
    EXPECT_EQ(reports[0].extension(), ".scn");
    EXPECT_NE(byId("lblMessage")->GetInnerRML().find("reports/" + name), std::string::npos)
        << byId("lblMessage")->GetInnerRML();
}

TEST_F(KeyTest, AQuestionTakesReturnAndEscapeBeforeAnyBinding) {
    using namespace docui::Input;
    std::vector<bool> answers;
    const auto ask = [&] { game->showPrompt("Sure?", [&](bool yes) { answers.push_back(yes); }); };
    ask();
    game->control.keyPress(KI_RETURN, 0, true);
    EXPECT_TRUE(answers.empty()) << "a press answers nothing";
    game->control.keyPress(KI_SPACE, 0, false);
    EXPECT_EQ(ran, std::vector<std::string>{"navigate_forward"}) << "other keys act as ever";
    game->control.keyPress(KI_RETURN, KM_CTRL, true);
    game->control.keyPress(KI_RETURN, KM_CTRL, false);
    EXPECT_TRUE(answers.empty()) << "with a modifier Return is an ordinary key";
    game->control.keyPress(KI_NUMPADENTER, 0, false);
    EXPECT_EQ(answers, std::vector<bool>{true});
    ask();
    game->control.keyPress(KI_RETURN, 0, false);
    ask();
    ran.clear();
    game->control.keyPress(KI_ESCAPE, 0, false);
    EXPECT_EQ(answers, (std::vector<bool>{true, true, false}));
    EXPECT_TRUE(ran.empty());
    EXPECT_FALSE(game->promptPending());
}

TEST_F(KeyTest, UnboundCameraKeysDragFromThePointerWhileHeld) {
    using namespace docui::Input;
    game->control.pointerMoved(100, 120);
    const struct {
        int key;
        bool KivraView::DragState::*flag;
    } keys[] = {{KI_D, &KivraView::DragState::panning},
                {KI_A, &KivraView::DragState::rotating},
                {KI_S, &KivraView::DragState::zooming}};
    for (const auto& k : keys) {
        game->control.keyPress(k.key, 0, true);
        EXPECT_TRUE(game->view.cameraDrag().*k.flag);
        EXPECT_EQ(game->view.cameraDrag().startX, 100.0f);
        game->control.keyPress(k.key, 0, false);
        EXPECT_FALSE(game->view.cameraDrag().*k.flag);
    }
    // A key bound to a command does not drag.
    auto config = std::make_shared<Configuration>(*globalConfig);
    config->bindings[KeyChord{KI_D, 0}] = "probe d";
    globalConfig = config;
    game->control.keyPress(KI_D, 0, true);
    EXPECT_FALSE(game->view.cameraDrag().panning);
    game->control.keyPress(KI_D, 0, false);
    EXPECT_EQ(ran, std::vector<std::string>{"d"});
}

}  // namespace
}  // namespace kivra
