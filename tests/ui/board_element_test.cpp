// The board element headless: the main document with its board element, the
// load event, keys and the pointer reaching KivraControl, the frame counter
// and the main loop's wait.
#include "../app/SoundFixtures.h"
#include "../engine/GameControllerTestAccess.h"
#include "KivraViewProbe.h"
#include "UiTestSupport.h"
#include "view/KivraView.h"
#include "view/ViewParts.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace kivra {
namespace {

using test::BoardElementTest;

TEST_F(BoardElementTest, TheMainDocumentHasEveryIdTheProgramLooksUp) {
    // The checks below dereference the document, so a failed load has to end the test here, with
    // the toolkit's log as the reason.
    ASSERT_NE(loadMain(), nullptr) << system.Dump();
    // The list is kept by hand: an id that the program starts to look up is covered only once it
    // is added here.
    const char* ids[] = {"game",
                         "lblFPS",
                         "templateFPS",
                         "lblVersion",
                         "selectShader",
                         "selectLanguage",
                         "selectBlack",
                         "selectWhite",
                         "cmdEvaluation",
                         "cmdEvaluationMoves",
                         "cmdEvaluationReadout",
                         "cmdWaitClock",
                         "cmdCoordinates",
                         "cmdAnalysisMode",
                         "cmdStart",
                         "cmdPass",
                         "cmdResign",
                         "cmdUndo",
                         "cmdKibitz",
                         "cmdNavStart",
                         "cmdNavBack",
                         "cmdNavForward",
                         "cmdNavEnd",
                         "cmdTerritory",
                         "cmdClear",
                         "cmdSave",
                         "cmdEvaluationBoard",
                         "tplTsumegoMode",
                         "tplAnalysisMode",
                         "lblStatus",
                         "lblHandicap",
                         "lblKomi",
                         "templateHandicap",
                         "templateKomi",
                         "cntWhite",
                         "lblPrisonersWhite",
                         "cntBlack",
                         "lblPrisonersBlack",
                         "templatePrisonersWhite",
                         "templatePrisonersBlack",
                         "selectHandicap",
                         "selectKomi",
                         "selBoard",
                         "lblMessage",
                         "tplStatusMessages",
                         "tplStatusLoading",
                         "tplStatusError",
                         "tplStatusWarning",
                         "templateWhitePasses",
                         "templateBlackPasses",
                         "templateWhiteResigns",
                         "templateBlackResigns",
                         "templateResignWhiteWon",
                         "templateResignBlackWon",
                         "templateWhiteWon",
                         "templateBlackWon",
                         "templateCalculatingScore",
                         "tplScoringFailed",
                         "tplUnplayableMove",
                         "tplTsumegoSolved",
                         "tplTsumegoWrong",
                         "tplDraw",
                         "tplMessage",
                         "tplPromptYesNo",
                         "pnlLog",
                         "lstLog",
                         "templateQuitWithoutFinishing",
                         "templateStartNewGame",
                         "templateClearBoard",
                         "tplKomiBeforePlayOnly",
                         "tplResignAtEndOnly",
                         "tplWaitingFor",
                         "tplNothingToSave",
                         "tplSaveFailed",
                         "tplQuitSaveFailed",
                         "tplNothingToArchive",
                         "tplNothingRecorded",
                         "tplReportFailed",
                         "tplAnalysisAnswersEveryMove",
                         "tplEvaluationStarting",
                         "tplEvaluationRefused"};
    for (const char* id : ids) EXPECT_NE(byId(id), nullptr) << id;
    // Toggles are found by class, not by id, because several elements may show the same setting;
    // at least one must carry each class.
    for (const char* toggle :
         {"toggle_territory", "toggle_evaluation", "toggle_evaluation_moves", "toggle_evaluation_readout",
          "toggle_wait_clock", "toggle_coordinates", "toggle_analysis_mode", "toggle_last_move_overlay",
          "toggle_next_move_overlay", "toggle_black_player", "toggle_white_player", "toggle_fullscreen",
          "toggle_sound", "toggle_fps"}) {
        docui::ElementList elements;
        document->GetElementsByClassName(elements, toggle);
        EXPECT_FALSE(elements.empty()) << toggle;
    }
    // The board has a room of its own between the bars, so no bar covers it.
    EXPECT_EQ(document->GetFirstChild(), byId("controlBar"));
    // Together with the check above this pins the order: the control bar first, and the status bar
    // directly after the board area that holds the game element.
    EXPECT_EQ(byId("game")->GetParentNode(), byId("boardArea"));
    EXPECT_EQ(byId("boardArea")->GetNextSibling(), byId("statusBar"));
    // Both templates must keep their %MSG% placeholder, the place where the message text goes in.
    EXPECT_NE(byId("tplMessage")->GetInnerRML().find("%MSG%"), std::string::npos);
    EXPECT_NE(byId("tplPromptYesNo")->GetInnerRML().find("%MSG%"), std::string::npos);
    EXPECT_TRUE(byId("pnlLog")->IsClassSet("hide"));
    // Nothing in the document or its style sheet was refused.
    EXPECT_FALSE(system.Logged(docui::Log::LT_WARNING, "")) << system.Dump();
    EXPECT_FALSE(system.Logged(docui::Log::LT_ERROR, "")) << system.Dump();
}

TEST_F(BoardElementTest, TheStyleSheetUsesOnlyWhatTheToolkitKnows) {
    const std::vector<std::string> complaints = test::styleSheetComplaints("kivra.rcss");
    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on an empty vector.
    EXPECT_TRUE(complaints.empty()) << complaints.front();
}

TEST_F(BoardElementTest, TheLoadEventFillsTheControls) {
    // Both files must exist before loadMain, since the load event reads the language files. One is
    // malformed JSON, the other parses but carries no language name.
    dir.write("config/broken.json", "{ not json");
    dir.write("config/plain.json", R"({"gui": "elsewhere"})");
    ElementGame* game = loadMain();
    ASSERT_NE(game, nullptr);
    EXPECT_TRUE(game->loadEventSeen);

    auto* shaders = select("selectShader");
    // ASSERT, because the lines below dereference options 0 and 1.
    ASSERT_EQ(shaders->GetNumOptions(), 2);
    EXPECT_EQ(shaders->GetOption(0)->GetInnerRML(), "Wood");
    EXPECT_EQ(shaders->GetOption(1)->GetInnerRML(), "1");  // an entry without a name shows its index
    EXPECT_EQ(shaders->GetSelection(), 0);

    auto* languages = select("selectLanguage");
    ASSERT_EQ(languages->GetNumOptions(), 2);  // the malformed file and the one without a name add nothing
    EXPECT_EQ(languages->GetValue(), "de");
    // A file that cannot be parsed costs a warning and its own entry, and the other languages are
    // still listed.
    EXPECT_TRUE(log->contains(spdlog::level::warn, "Failed to parse")) << log->dump();

    // No engine has been loaded at this point, so the human is the sole choice for both colours,
    // under the value "0".
    for (const char* id : {"selectBlack", "selectWhite"}) {
        ASSERT_EQ(select(id)->GetNumOptions(), 1) << id;
        EXPECT_EQ(select(id)->GetValue(), "0");
        EXPECT_EQ(select(id)->GetOption(0)->GetInnerRML(), "Human");
    }
    EXPECT_EQ(byId("lblVersion")->GetInnerRML(), "Kivra 0.2.0");
    EXPECT_TRUE(byId("cmdFullscreen")->IsClassSet("unselected"));
    EXPECT_TRUE(byId("cmdSound")->IsClassSet("selected"));
    EXPECT_TRUE(byId("cmdFps")->IsClassSet("unselected"));
    // Not ready until the engines are in and the deferred set-up ran.
    EXPECT_FALSE(game->control.acceptsUiEvents());
}

TEST_F(BoardElementTest, AVersionLabelWithTheWrongConversionGetsThePlainVersion) {
    ASSERT_NE(loadMain(), nullptr);
    // The label's content serves as the format for the version text. The load has already replaced
    // it with the finished text, so a new format is put in before the set-up runs again. Neither
    // conversion takes a string: %d wants an int and %n a pointer to write through.
    byId("lblVersion")->SetInnerRML("Kivra %d%n");
    findElementGame(context)->initializeUiElements();
    // The fallback drops the label's whole text, including the "Kivra " in front, and shows the
    // bare version.
    EXPECT_EQ(byId("lblVersion")->GetInnerRML(), "0.2.0");
}

TEST_F(BoardElementTest, KeysAndThePointerReachTheControl) {
    // A changed copy replaces the global pointer instead of editing the shared object, so whoever
    // holds the previous configuration sees no change.
    auto config = std::make_shared<Configuration>(*globalConfig);
    config->bindings[KeyChord{static_cast<std::uint8_t>(docui::Input::KI_F), 0}] = "probe";
    globalConfig = config;
    ElementGame* game = loadMain();
    ASSERT_NE(game, nullptr);
    std::vector<std::string> ran;
    // The built-in commands go in first, so that the probe is added to a complete table.
    game->control.registerCommands();
    game->control.registerCommand("probe", 0, 0, "", [&](auto&) { ran.push_back("probe"); });

    // Keys go to the focused board element; a bound command runs on release.
    context->ProcessKeyDown(docui::Input::KI_F, 0);
    EXPECT_TRUE(ran.empty());
    context->ProcessKeyUp(docui::Input::KI_F, 0);
    EXPECT_EQ(ran.size(), 1u);

    // A pointer move anywhere in the document reaches the control.
    byId("lblStatus")
        ->DispatchEvent("mousemove", {{"mouse_x", docui::Variant(12)}, {"mouse_y", docui::Variant(34)}});
    EXPECT_EQ(game->control.lastPointerX, 12.0f);
    EXPECT_EQ(game->control.lastPointerY, 34.0f);
    // This event goes straight to the element's ProcessEvent, without the dispatch used above. The
    // temporary event lives until the end of the statement, long enough for the call.
    game->ProcessEvent(*std::make_unique<docui::Event>(
        game, "mousescroll",
        docui::Dictionary{{"mouse_x", docui::Variant(5)}, {"mouse_y", docui::Variant(6)}}, true));
    EXPECT_EQ(game->control.lastPointerX, 5.0f);

    // A press on the board answers a pending question with yes.
    std::vector<bool> answers;
    // The callback appends to answers, so the vector shows not just which answer came but also
    // that it came once.
    game->showPrompt("Really?", [&](bool yes) { answers.push_back(yes); });
    EXPECT_NE(byId("lblMessage")->GetInnerRML().find("Really?"), std::string::npos);
    game->DispatchEvent(
        "mousedown",
        {{"button", docui::Variant(0)}, {"mouse_x", docui::Variant(50)}, {"mouse_y", docui::Variant(60)}});
    // One press does three things: it answers yes, moves the stored pointer to its own position
    // and empties the message line.
    EXPECT_EQ(answers, std::vector<bool>{true});
    EXPECT_EQ(game->control.lastPointerX, 50.0f);
    EXPECT_EQ(byId("lblMessage")->GetInnerRML(), "");

    // Escape released answers no.
    game->showPrompt("Again?", [&](bool yes) { answers.push_back(yes); });
    // No press comes before it: the release alone gives the answer.
    context->ProcessKeyUp(docui::Input::KI_ESCAPE, 0);
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));
}

TEST_F(BoardElementTest, AnIdleBoardSettlesAtZeroAndStopsDrawing) {
    ElementGame* game = loadMain();
    ASSERT_NE(game, nullptr);
    int drawn = 0;
    // Ten passes 0.01 s apart cover 0.1 s, well within one label period, so at most the load and
    // one label refresh can draw.
    for (int i = 0; i < 10; ++i) {
        drawn += pass(*game);
        clock += 0.01;
    }
    // The load and the first label refresh draw; after that nothing does.
    EXPECT_LE(drawn, 2);
    EXPECT_EQ(byId("lblFPS")->GetInnerRML(), "0 fps");
    EXPECT_EQ(game->frameCount, 0) << "the label's own frame is not counted";
    EXPECT_FALSE(game->needsFrame());
    // A timeout of -1 means waiting for an event without limit, which is right only when no frame,
    // label or other work is due.
    EXPECT_EQ(game->waitTimeout(), -1.0);

    // A second later the count is still 0: the label is not rewritten and
    // nothing is drawn.
    clock += 1.0;
    EXPECT_FALSE(pass(*game));
    EXPECT_EQ(game->waitTimeout(), -1.0);
}

TEST_F(BoardElementTest, DrawnFramesAreCountedAndTheWaitEndsAtTheNextLabelRefresh) {
    ElementGame* game = loadMain();
    ASSERT_NE(game, nullptr);
    for (int i = 0; i < 3; ++i) pass(*game);  // settle: label "0 fps"
    // Times below are counted from the last label refresh, because the frame count covers the
    // period that starts there.
    const double start = game->lastFpsTime;
    clock = start + 0.05;
    for (int i = 0; i < 20; ++i) {
        // Each pass needs a repaint request of its own; without one an idle board would not draw
        // and the frame would not count.
        game->requestRepaint(0x10);
        EXPECT_TRUE(pass(*game));
        // The last of the 20 frames falls at start + 0.05 + 19 * 0.04 = start + 0.81, before the
        // one-second refresh that would reset the count.
        clock += 0.04;  // 20 frames in 0.8 s
    }
    EXPECT_EQ(game->frameCount, 20);
    clock = start + 1.0;
    pass(*game);
    EXPECT_EQ(byId("lblFPS")->GetInnerRML(), "20 fps");
    EXPECT_EQ(game->shownFrameCount, 20);
    clock = start + 1.25;
    // The label was refreshed at start + 1.0, so the next refresh is due at start + 2.0 and 0.75 s
    // remain at start + 1.25. Unlike the idle label at 0, one showing 20 still has to be brought
    // down.
    EXPECT_NEAR(game->waitTimeout(), 0.75, 1e-3);
    clock = start + 2.5;
    // The refresh is now half a second overdue. The wait is held at a small positive value, since
    // a negative one would read as no limit.
    EXPECT_DOUBLE_EQ(game->waitTimeout(), 0.001);
}

// A pass of the main loop whose frame begins as the view's render does,
// without GL: the repaint word is taken and a camera move goes on to the
// frame's time. True when it drew.
bool passWithCamera(ElementGame& game, double now) {
    // The update runs before needsFrame is asked, so whatever it wants redrawn is seen in the same
    // pass.
    game.updateFrame();
    if (!game.needsFrame()) return false;
    // Taken before the camera advances, so a repaint asked for during the advance stays set for
    // the next pass. Left in place, the old request would make each pass draw and hide a move that
    // fails to ask for its frames.
    game.view.takeRepaint();
    game.view.advanceCameraAnimation(static_cast<float>(now));
    return true;
}

TEST_F(BoardElementTest, ACameraMoveIsDrawnFrameByFrameUntilItArrives) {
    // Set before loadMain, so the view is made with the test's clock and the camera move and the
    // passes measure the same time.
    ElementGame::setup().viewParts.now = [this] { return clock; };
    ElementGame* game = loadMain();
    ASSERT_NE(game, nullptr);
    KivraView& view = game->view;
    // The stored preset sits at distance 5; the built-in pose elsewhere.
    KivraViewProbe::distance(view) = 5.0f;
    KivraViewProbe::pan(view) = {0.1f, 0.1f};
    // Stores the pose just set as the preset, which gives "reset camera" a goal at distance 5.
    game->control.executeCommandLine("save camera");

    // The order matters: the reset needs the saved preset, and the delete then removes it and
    // sends the camera to the built-in pose.
    for (const char* command : {"reset camera", "delete camera"}) {
        SCOPED_TRACE(command);
        // Five passes 0.5 s apart outlast a 0.6 s move, so nothing left from the load or the
        // previous command is still running or waiting to be drawn.
        for (int i = 0; i < 5; ++i) {
            passWithCamera(*game, clock);
            clock += 0.5;
        }
        KivraViewProbe::distance(view) = 9.0f;
        KivraViewProbe::pan(view) = {0.4f, -0.3f};
        game->control.executeCommandLine(command);
        ASSERT_TRUE(view.cameraMove().running);
        const float goal = view.cameraMove().toDistance;
        // The goal must lie clearly away from 9, or the check for steady approach would prove
        // little. For the preset the gap is 9 - 5 = 4.
        ASSERT_GT(std::abs(goal - 9.0f), 1.0f);

        // Nothing else happens: no pointer, no game, no other repaint.
        const double start = clock;
        int frames = 0;
        float previous = 9.0f;
        bool steadilyCloser = true;
        // The three-second limit turns a move that never ends into a failed expectation instead of
        // an endless loop.
        while (view.cameraMove().running && clock < start + 3.0) {
            clock += 0.04;
            if (passWithCamera(*game, clock)) ++frames;
            // Compares what is left of the way. With a goal of 5, a step from 9 to 9.1 raises the
            // rest from 4 to 4.1 and fails; standing still for one pass is allowed.
            if (std::abs(view.currentPose().distance - goal) > std::abs(previous - goal))
                steadilyCloser = false;
            previous = view.currentPose().distance;
        }
        EXPECT_FALSE(view.cameraMove().running);
        // Fifteen steps of 0.04 s make 0.6 s. The margin admits one step more, 0.64 s, in case
        // rounding leaves the fifteenth just short.
        EXPECT_LT(clock - start, 0.6 + 0.041) << "the move ends on its own time";
        EXPECT_GE(frames, 14) << "one frame per pass over its 0.6 s";
        EXPECT_TRUE(steadilyCloser);
        EXPECT_FLOAT_EQ(view.currentPose().distance, goal);
        EXPECT_FLOAT_EQ(view.currentPose().pan[0], view.cameraMove().toPan[0]);
        EXPECT_FLOAT_EQ(view.currentPose().pan[1], view.cameraMove().toPan[1]);
        EXPECT_FLOAT_EQ(view.cameraDrag().startDistance, goal) << "a drag starts from where the move ended";
    }
}

TEST_F(BoardElementTest, AnIdleBoardGivesTheAudioDeviceBackAfterThreeMinutesOfSilence) {
    const std::string click = dir.file("click.wav");
    // A hundred samples at 44100 per second last about 2 ms, so a single pull is enough to play
    // the sound out.
    ASSERT_TRUE(test::writeSoundFile(click, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100,
                                     std::vector<int>(100, 1 << 24)));
    auto config = std::make_shared<Configuration>(*globalConfig);
    config->root["sounds"] = {{"move", click}};
    globalConfig = config;
    // The state is shared: the player owns the fake device, while the test reads its counters and
    // drives it through this pointer.
    auto device = std::make_shared<test::FakeDeviceState>();
    ElementGame::setup().viewParts.makeSounds = [this, device] {
        // The player measures silence on the test's clock, converted from seconds to a
        // steady_clock time, so three minutes pass without real waiting.
        return makeSoundBankPlayer(std::make_unique<test::FakeAudioDevice>(device), [this] {
            return std::chrono::steady_clock::time_point{} +
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                       std::chrono::duration<double>(clock));
        });
    };
    ElementGame* game = loadMain();
    ASSERT_NE(game, nullptr);
    // Lets the load and the first label refresh finish, so that the open device is what keeps the
    // loop waking below.
    for (int i = 0; i < 3; ++i) pass(*game);

    game->view.playSound("move", 1.0);
    ASSERT_EQ(device->opens, 1);
    device->pull();  // the click plays to its end
    ASSERT_EQ(game->view.status().soundsPlayed, 1u);

    // The main loop as it runs: it sleeps for the wait the board element
    // gives, then makes a pass. An idle board draws nothing, yet it has to
    // wake to see the silence last.
    const double played = clock;
    int passes = 0;
    // The limit of 200 s lies beyond the expected 180 s, so a device that is never given back ends
    // the loop and fails below.
    while (device->isOpen && clock < played + 200.0) {
        const double wait = game->waitTimeout();
        // A wait of -1 would also turn the clock back in the step below, so the test stops here
        // instead of looping on it.
        ASSERT_GT(wait, 0.0) << "a loop that sleeps without limit keeps the device for good";
        ASSERT_LE(wait, 1.0);
        clock += wait;
        pass(*game);
        ++passes;
    }
    EXPECT_FALSE(device->isOpen);
    EXPECT_EQ(device->closes, 1);
    EXPECT_GE(clock - played, 180.0);
    // Silence is noticed only on a pass, and waits are at most 1 s, so the closing comes up to
    // about a second after the 180 s are over; 182 leaves room for that.
    EXPECT_LT(clock - played, 182.0);
    // Waking once a second gives some 180 passes; the bound lets shorter waits through but catches
    // a loop that spins.
    EXPECT_LT(passes, 400) << "about one pass a second";
    // Given back, the device no longer keeps the loop awake.
    EXPECT_FALSE(game->needsFrame());
    EXPECT_EQ(game->waitTimeout(), -1.0);

    // The next sound opens it again.
    game->view.playSound("move", 1.0);
    EXPECT_EQ(device->opens, 2);
}

TEST_F(BoardElementTest, TheWaitIsShortWhileEnginesLoadOrTheGameIsBusy) {
    ElementGame* game = loadMain();
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->waitTimeout(), -1.0);
    // Loading counts as under way while loadingStarted is set and enginesReady is not, and the
    // loop then polls every 0.1 s.
    game->loadingStarted = true;
    EXPECT_EQ(game->waitTimeout(), 0.1);
    // Ends the loading state first, so the 0.05 s below can be put down to the pending action.
    game->enginesReady = true;
    GameControllerTestAccess::setActionPending(game->controller, true);
    EXPECT_EQ(game->waitTimeout(), 0.05);
    // Cleared before the sync state changes, so that Syncing alone must account for the short
    // wait.
    GameControllerTestAccess::setActionPending(game->controller, false);
    GameControllerTestAccess::setSyncState(game->controller, SyncState::Syncing);
    EXPECT_EQ(game->waitTimeout(), 0.05);
    GameControllerTestAccess::setSyncState(game->controller, SyncState::Synced);
    EXPECT_EQ(game->waitTimeout(), -1.0);
}

TEST_F(BoardElementTest, QuitAsksFirstOnlyWhenAGameIsInProgress) {
    ElementGame* game = loadMain();
    ASSERT_NE(game, nullptr);
    // No game has begun, so quit goes through without a question: nothing here gives an answer,
    // yet the quit is counted.
    game->control.executeCommandLine("quit");
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(game->control.quitRequested);
}

TEST_F(BoardElementTest, ToggleCommandsMarkTheirButtonsUnlessTheyRefuse) {
    ElementGame* game = loadMain();
    ASSERT_NE(game, nullptr);
    game->control.registerCommands();
    // Registered after the built-in commands so that it takes the place of the real toggle. "on"
    // yields true, "bad" yields false and a refusal through ok, and no argument yields false
    // without a refusal.
    game->control.registerCommand("toggle_coordinates", 0, 1, "", [](auto& ctx) {
        ctx.value = !ctx.args->empty() && (*ctx.args)[0] == "on";
        ctx.ok = ctx.args->empty() || (*ctx.args)[0] != "bad";
    });
    game->control.executeCommandLine("toggle_coordinates on");
    EXPECT_TRUE(byId("cmdCoordinates")->IsClassSet("selected"));
    EXPECT_FALSE(byId("cmdCoordinates")->IsClassSet("unselected"));
    // The handler also sets value to false for "bad", so a caller that ignored ok would switch the
    // button to unselected.
    game->control.executeCommandLine("toggle_coordinates bad");
    EXPECT_TRUE(byId("cmdCoordinates")->IsClassSet("selected")) << "a refusal leaves the buttons alone";
    // "toggle_log" opens the panel and marks its button.
    game->control.executeCommandLine("toggle_log on");
    EXPECT_TRUE(game->logPanelOpen);
    EXPECT_TRUE(byId("pnlLog")->IsClassSet("show"));
    EXPECT_TRUE(byId("cmdLog")->IsClassSet("selected"));
    // Here the built-in command does the refusing: it warns with the word it was given and leaves
    // the open panel as it is.
    game->control.executeCommandLine("toggle_log maybe");
    EXPECT_TRUE(log->contains(spdlog::level::warn, "toggle_log: expected on or off, got 'maybe'"));
    EXPECT_TRUE(game->logPanelOpen);
}

}  // namespace
}  // namespace kivra
