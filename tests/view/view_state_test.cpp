// The view's state: what the observer slots ask for and when they wake the
// main loop, the per-update refresh, the configuration and the user settings
// it starts from, and the setters.
#include <gtest/gtest.h>

#include <thread>

#include "KivraViewProbe.h"
#include "LogCapture.h"
#include "ViewTestSupport.h"

namespace kivra::test {
namespace {

using nlohmann::json;

// Builds a black stone's move. The type is what matters to the slot tests: a NORMAL move asks for
// a repaint, while a pass or a resignation asks for nothing.
Move normalMove(int x, int y) {
    return Move{MoveType::NORMAL, Vertex{x, y}, Color::Black};
}

// ---------------------------------------------------------------------------
// Slots and the repaint word
// ---------------------------------------------------------------------------

TEST_F(ViewTest, EachSlotAsksForItsBitsAndTheEmptySlotsForNothing) {
    KivraView& v = makeView();
    // `takeRepaint` returns the collected bits and empties the word. This first call therefore
    // also clears what construction asked for, which would otherwise show up in the first row
    // below.
    EXPECT_EQ(v.takeRepaint(), RepaintFlags::AllDrawing) << "construction asks for everything";
    struct Case {
        const char* slot;
        std::function<void()> call;
        uint32_t bits;
    };
    // The lambdas capture this board and the view by reference, so both must live until the loop
    // has run.
    Board other(9);
    const std::vector<Case> cases = {
        {"onStonePlaced normal", [&] { v.onStonePlaced(normalMove(3, 3)); }, 0x4a},
        {"onStonePlaced pass",
         [&] {
             v.onStonePlaced(Move{MoveType::PASS, Vertex{}, Color::White});
         },
         0},
        {"onStonePlaced resign",
         [&] {
             v.onStonePlaced(Move{MoveType::RESIGN, Vertex{}, Color::White});
         },
         0},
        {"onGameMove", [&] { v.onGameMove(normalMove(4, 4), "a comment"); }, 0x4a},
        {"onNewGame", [&] { v.onNewGame(13); }, 0x09},
        {"onBoardChange", [&] { v.onBoardChange(other); }, 0x0b},
        {"onKomi", [&] { v.onKomi(6.5f); }, 0},
        {"onHandicap",
         [&] {
             v.onHandicap({Vertex{3, 3}});
         },
         0},
        {"onPlayerChanged", [&] { v.onPlayerChanged(1, "GNU Go"); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        c.call();
        // Taking the bits also resets the word, so each row sees only what its own slot asked for.
        EXPECT_EQ(v.takeRepaint(), c.bits);
    }
}

TEST_F(ViewTest, ABurstOfRequestsWakesTheLoopOnceAndTheIntroNotAtAll) {
    KivraView& v = makeView();
    // The word must be empty before the count starts: only a request that finds it empty wakes the
    // loop, and the bits left by construction would keep the whole burst silent.
    v.takeRepaint();
    wakes = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&v] {
            // `k % 19` keeps the column between 0 and 18.
            for (int k = 0; k < 100; ++k) v.onStonePlaced(normalMove(k % 19, 0));
        });
    }
    for (auto& t : threads) t.join();
    // 800 requests arrive from eight threads, but only the first one finds the word empty. The
    // others add bits that are already set, so the word is still 0x4a afterwards.
    EXPECT_EQ(wakes.load(), 1);
    EXPECT_EQ(v.takeRepaint(), 0x4au);

    v.requestRepaint(RepaintFlags::Redraw);
    EXPECT_EQ(wakes.load(), 2) << "an empty word wakes again";

    v.takeRepaint();
    v.startIntroAnimation();
    // Taking the intro's own bits leaves the word empty, where a slot would normally wake the
    // loop. The count staying at 2 is then due to the running intro alone.
    EXPECT_EQ(v.takeRepaint(), 0x0bu);
    v.onBoardChange(v.boardCopy());
    EXPECT_EQ(wakes.load(), 2) << "the intro redraws every pass anyway";

    // Bits of the frame update itself never wake.
    KivraViewProbe::introRunning(v) = false;
    // With the intro stopped and the word empty, neither can explain an unchanged count; it shows
    // that `markRepaint` sets bits without waking, unlike `requestRepaint`.
    v.takeRepaint();
    v.markRepaint(RepaintFlags::Redraw);
    EXPECT_EQ(wakes.load(), 2);
}

TEST_F(ViewTest, ThePendingBoardSizeIsTheLastValidOneAndResizesTheCopyOnUpdate) {
    KivraView& v = makeView();
    // The marks belong to points of the old board, so the resize must drop them. They are planted
    // here to make that visible.
    KivraViewProbe::lastMoveMarker(v) = Vertex{3, 3};
    KivraViewProbe::nextMoveMarkers(v) = {Vertex{1, 1}};
    KivraViewProbe::evaluationLabels(v) = {Vertex{2, 2}};
    LogCapture log;
    v.onNewGame(13);
    v.onNewGame(9);
    v.onNewGame(25);  // no board has 25 lines
    v.onNewGame(0);
    // 9 replaces 13 because the last valid request wins; 25 and 0 are refused as they arrive and
    // leave the 9 in place.
    EXPECT_EQ(KivraViewProbe::pendingBoardSize(v).load(), 9);
    EXPECT_TRUE(log.contains(spdlog::level::warn, "board size 25 ignored"));
    EXPECT_TRUE(log.contains(spdlog::level::warn, "board size 0 ignored"));
    v.update();
    EXPECT_EQ(v.boardCopy().size(), 9);
    // -1 stands for no pending size; the update has consumed the 9.
    EXPECT_EQ(KivraViewProbe::pendingBoardSize(v).load(), -1);
    EXPECT_EQ(KivraViewProbe::lastMoveMarker(v), Vertex::none());
    EXPECT_TRUE(KivraViewProbe::nextMoveMarkers(v).empty());
    EXPECT_TRUE(KivraViewProbe::evaluationLabels(v).empty());

    // A bad size written straight into the word is refused too.
    KivraViewProbe::pendingBoardSize(v) = 40;
    // The size is checked again when it is applied, not only in `onNewGame`. The refused 40 is
    // still consumed, so it is not tried again on the next update.
    v.applyPendingBoardSize();
    EXPECT_EQ(v.boardCopy().size(), 9);
    EXPECT_EQ(KivraViewProbe::pendingBoardSize(v).load(), -1);
}

TEST_F(ViewTest, UpdateAsksForWhatTheShaderBoardSizeAndPositionChanged) {
    KivraView& v = makeView();
    // The first update records the shader, size and generation that later ones compare against.
    // Without it the checks below would mix first-time requests with real changes.
    v.update();  // first look: shader index, size, generation
    v.takeRepaint();
    v.update();
    EXPECT_EQ(v.takeRepaint(), 0u) << "nothing changed";

    scene->selected = 1;
    v.update();
    EXPECT_EQ(v.takeRepaint(), 0x28u);

    model.boardForUpdate().raiseGeneration();
    v.update();
    // A new generation at the same size asks for 0x0a. The reset to 9 lines further down changes
    // the size as well, which adds 0x01 and gives 0x0b from a single update.
    EXPECT_EQ(v.takeRepaint(), 0x0au);
    v.update();
    EXPECT_EQ(v.takeRepaint(), 0u) << "each generation is taken once";

    model.boardForUpdate().reset(9);  // also a new generation
    v.update();
    EXPECT_EQ(v.takeRepaint(), 0x0bu);
}

TEST_F(ViewTest, DisplayStateTakesTurnBowlsAndPrisonersFromTheModel) {
    model.stateForUpdate().blackBowl = 170;
    model.stateForUpdate().whiteBowl = 171;
    model.stateForUpdate().turn = Color::White;
    // Construction takes the bowls from the model but leaves the turn Empty; White appears only
    // after `refreshDisplayState`.
    KivraView& v = makeView();
    EXPECT_EQ(v.drawn().blackBowl, 170);
    EXPECT_EQ(v.drawn().whiteBowl, 171);
    EXPECT_EQ(v.drawn().turn, Color::Empty) << "no stone in hand at the start";
    v.refreshDisplayState();
    EXPECT_EQ(v.drawn().turn, Color::White);
    // No refresh comes between the change and the check, so `modelState` must read the comment
    // from the model itself.
    model.stateForUpdate().comment = "a long comment";
    EXPECT_EQ(v.modelState().comment, "a long comment");
}

// ---------------------------------------------------------------------------
// Configuration and user settings
// ---------------------------------------------------------------------------

TEST_F(ViewTest, ConfigurationValuesAreReadClampedAndWarnedAbout) {
    // Most numbers here lie outside their range on purpose, and the words use odd case and
    // separators, so that parsing and clamping are both exercised on the way in from the file.
    useConfig(json::parse(R"({
        "annotations": {"readout_color": "#ff0000", "coordinate_color": "0f0", "coordinate_offset": 0.9,
                        "wait_grace": -1},
        "anaglyph": "Half_Colour", "anaglyph_strength": 3, "anaglyph_leak": [0.7, -1, 0.2],
        "glasses": "Red/Blue", "pointer_mode": "OFF", "pointer_mark": -2, "anaglyph_green": 0.25,
        "anaglyph_balance": [0, 9]
    })"));
    // The capture has to exist before the view does, because the warnings are written during
    // construction.
    LogCapture log;
    KivraView& v = makeView();
    EXPECT_EQ(v.overlaySettings().evaluationColor, (Rgba{1, 0, 0, 1}));
    // Neither the stale colour nor the wait colour is configured, so both take the red of the
    // readout. The flag stays false, which lets the stale colour keep following later changes.
    EXPECT_EQ(KivraViewProbe::staleColor(v), (Rgba{1, 0, 0, 1}));
    EXPECT_EQ(KivraViewProbe::waitColor(v), (Rgba{1, 0, 0, 1}))
        << "the wait clock follows the readout colour";
    EXPECT_FALSE(KivraViewProbe::staleColorConfigured(v));
    // "0f0" has no leading # and one digit per channel, and is still read as full green with alpha
    // 1.
    EXPECT_EQ(v.overlaySettings().coordinateColor, (Rgba{0, 1, 0, 1}));
    // The offset is kept although it exceeds the 0.85 margin; the warning is the only consequence.
    EXPECT_FLOAT_EQ(v.overlaySettings().coordinateOffset, 0.9f);
    EXPECT_TRUE(
        log.contains(spdlog::level::warn,
                     "annotations.coordinate_offset 0.9 puts the labels off the wood; the margin is 0.85 "
                     "spacings wide"));
    // A negative grace is not clamped to 0; the built-in 0.5 stays.
    EXPECT_FLOAT_EQ(KivraViewProbe::waitGrace(v), 0.5f);
    EXPECT_TRUE(log.contains(spdlog::level::warn, "annotations.wait_grace -1 is negative; keeping 0.5"));
    EXPECT_EQ(v.anaglyph().mode, AnaglyphMode::halfColor);
    EXPECT_FLOAT_EQ(v.anaglyph().strength, 1.0f);
    // Each leak channel is limited to 0 to 0.5 by itself: 0.7 becomes 0.5, -1 becomes 0, and 0.2
    // passes. The balance further down is held between 0.1 and 4, so [0, 9] becomes [0.1, 4].
    EXPECT_EQ(v.anaglyph().leak, (std::array<float, 3>{0.5f, 0.0f, 0.2f}));
    EXPECT_EQ(v.anaglyph().glasses, Glasses::redBlue);
    EXPECT_EQ(v.pointerSetting(), PointerMode::never);
    EXPECT_FLOAT_EQ(KivraViewProbe::pointerMark(v), 0.0f);
    EXPECT_FLOAT_EQ(v.anaglyph().green, 0.25f);
    EXPECT_EQ(v.anaglyph().balance, (std::array<float, 2>{0.1f, 4.0f}));
}

TEST_F(ViewTest, BadConfigurationTextsAndTypesKeepTheBuiltInValuesWithAWarningNamingTheKey) {
    useConfig(json::parse(R"({
        "annotations": {"readout_color": "#12", "coordinate_color": 7, "coordinate_offset": "far",
                        "wait_color": "", "readout_stale_color": "#00f"},
        "anaglyph": "sepia", "anaglyph_strength": "strong", "anaglyph_leak": [0.1, "x", 0.2],
        "glasses": ["red"], "pointer_mode": "sometimes", "pointer_mark": true,
        "anaglyph_balance": [1, 2, 3], "shaders": {"name": "plain"}
    })"));
    LogCapture log;
    KivraView& v = makeView();
    struct Case {
        const char* warning;
    };
    // Each warning starts with the full key, including the section or the array index, so that a
    // user can find the bad entry in the file.
    for (const Case c :
         {Case{"annotations.readout_color: '#12' is not #rgb, #rrggbb or #rrggbbaa"},
          Case{"annotations.coordinate_color: expected a text"},
          Case{"annotations.coordinate_offset: expected a number"},
          Case{"anaglyph: 'sepia' is not gray, half-color, color or dubois"},
          Case{"anaglyph_strength: expected a number"}, Case{"anaglyph_leak[1]: expected a number"},
          Case{"glasses: expected a text"}, Case{"pointer_mode: 'sometimes' is not auto, always or never"},
          Case{"pointer_mark: expected a number"}}) {
        EXPECT_TRUE(log.contains(spdlog::level::warn, c.warning)) << c.warning << "\n" << log.dump();
    }
    EXPECT_FALSE(log.contains("wait_color")) << "an empty colour text is skipped";
    EXPECT_FALSE(log.contains("anaglyph_balance")) << "a wrong-sized array is ignored quietly";
    EXPECT_EQ(v.overlaySettings().evaluationColor, (Rgba{0, 0, 0, 1}));
    EXPECT_EQ(v.overlaySettings().coordinateColor, (Rgba{0, 0, 0, 1}));
    EXPECT_FLOAT_EQ(v.overlaySettings().coordinateOffset, 0.425f);
    // A good value is used even when its neighbours are refused: `#00f` gives blue beside a
    // readout colour that stayed black.
    EXPECT_EQ(KivraViewProbe::staleColor(v), (Rgba{0, 0, 1, 1}));
    EXPECT_TRUE(KivraViewProbe::staleColorConfigured(v));
    EXPECT_EQ(v.anaglyph().mode, AnaglyphMode::gray);
    EXPECT_FLOAT_EQ(v.anaglyph().strength, 1.0f);
    // One bad element drops the whole array. The 0.1 and 0.2 around "x" are not used, and all
    // three channels keep 0.
    EXPECT_EQ(v.anaglyph().leak, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(v.anaglyph().glasses, Glasses::redCyan);
    EXPECT_EQ(v.pointerSetting(), PointerMode::autoMode);
    EXPECT_FLOAT_EQ(KivraViewProbe::pointerMark(v), 1.0f);
    EXPECT_EQ(v.anaglyph().balance, (std::array<float, 2>{1, 1}));
    // `shaders` is an object here instead of a list, and the view still loads entry 0.
    EXPECT_EQ(scene->loads, std::vector<int>{0});

    useConfig(json::parse(R"({"annotations": ["not", "an", "object"]})"));
    // Cleared so that the next check can only be met by the view built after it.
    log.clear();
    makeView();
    EXPECT_TRUE(log.contains(spdlog::level::warn, "annotations: expected an object"));
}

TEST_F(ViewTest, UserSettingsOverrideTheConfigurationQuietly) {
    // Every key here differs from its built-in value, so the checks can tell whether a result came
    // from the user settings, from this configuration or from neither.
    useConfig(json::parse(R"({
        "anaglyph": "color", "anaglyph_strength": 0.5, "glasses": "red-blue", "pointer_mode": "always",
        "anaglyph_green": 0.5, "anaglyph_balance": [2, 2], "anaglyph_leak": [0.1, 0.1, 0.1],
        "shaders": [{"name": "plain"}, {"name": "stereo"}, {"name": "wood"}]
    })"));
    UserSettings& s = UserSettings::instance();
    s.setAnaglyph("dubois");
    s.setAnaglyphStrength(-1.0f);  // unset: the configured value stays
    s.setGlasses("nonsense");      // unparsable: ignored without a word
    s.setPointerMode("never");
    // User values pass through the same limits as configured ones: green 2 becomes 1, balance 0
    // becomes 0.1 while 3 stays, and a leak of 0.9 becomes 0.5.
    s.setAnaglyphGreen(2.0f);
    s.setAnaglyphBalance(0.0f, 3.0f);
    s.setAnaglyphLeak(0.9f, 0.0f, 0.3f);
    s.setShaderName("wood");
    s.setEof(0.05f);
    s.setGamma(1.4f);
    s.save();
    s.load();  // the shader block counts once it comes from the file
    ASSERT_TRUE(s.hasShaderSettings());
    LogCapture log;
    KivraView& v = makeView();
    // The unusable glasses word and the clamped numbers must not produce a single warning, unlike
    // bad values in the configuration.
    EXPECT_EQ(log.countAtLeast(spdlog::level::warn), 0u) << log.dump();
    EXPECT_EQ(v.anaglyph().mode, AnaglyphMode::dubois);
    EXPECT_FLOAT_EQ(v.anaglyph().strength, 0.5f);
    EXPECT_EQ(v.anaglyph().glasses, Glasses::redBlue);
    EXPECT_EQ(v.pointerSetting(), PointerMode::never);
    EXPECT_FLOAT_EQ(v.anaglyph().green, 1.0f);
    EXPECT_EQ(v.anaglyph().balance, (std::array<float, 2>{0.1f, 3.0f}));
    EXPECT_EQ(v.anaglyph().leak, (std::array<float, 3>{0.5f, 0.0f, 0.3f}));
    EXPECT_FLOAT_EQ(scene->eofValue, 0.05f);
    EXPECT_FLOAT_EQ(scene->gammaValue, 1.4f);
    // "wood" is the third entry of the configured list, so its index is 2.
    EXPECT_EQ(scene->loads, std::vector<int>{2}) << "the saved shader name picks its entry";
    EXPECT_TRUE(scene->isReady);

    s.setShaderName("gone");
    s.load();
    makeView();
    EXPECT_EQ(scene->loads, std::vector<int>{0}) << "a name that no longer exists selects entry 0";
}

// ---------------------------------------------------------------------------
// Setters
// ---------------------------------------------------------------------------

TEST_F(ViewTest, SettersClampStoreAndAskForTheirBitsOnlyWhenSomethingChanged) {
    KivraView& v = makeView();
    struct Case {
        const char* name;
        std::function<void()> call;
        uint32_t bits;
    };
    // The rows run in order on one view, so each starts from what the earlier ones stored. "same
    // mode" is silent only because the row before it set dubois, and strength 7 is silent because
    // it clamps to 1, the value already held. Moving a row can change its expected bits.
    const std::vector<Case> cases = {
        {"mode", [&] { v.setAnaglyphMode(AnaglyphMode::dubois); }, 0x3f},
        {"same mode", [&] { v.setAnaglyphMode(AnaglyphMode::dubois); }, 0},
        {"strength", [&] { v.setAnaglyphStrength(7.0f); }, 0},  // clamped to 1: unchanged
        {"strength", [&] { v.setAnaglyphStrength(0.3f); }, 0x3f},
        {"leak", [&] { v.setAnaglyphLeak(1, -1, 0.25f); }, 0x3f},
        {"balance", [&] { v.setAnaglyphBalance(0, 10); }, 0x3f},
        {"glasses", [&] { v.setGlasses(Glasses::redBlue); }, 0x3f},
        {"green", [&] { v.setAnaglyphGreen(-3); }, 0x3f},
        {"evaluation moves", [&] { v.setEvaluationMovesShown(true); }, 0x0a},
        {"readout", [&] { v.setEvaluationReadoutShown(false); }, 0x08},
        {"align", [&] { v.setEvaluationAlign(EvaluationAlign::left); }, 0x08},
        {"coordinates", [&] { v.setCoordinatesShown(true); }, 0x08},
        {"coordinates again", [&] { v.setCoordinatesShown(true); }, 0},
        {"coordinate colour",
         [&] {
             v.setCoordinateColor(Rgba{1, 1, 1, 1});
         },
         0x08},
        {"offset", [&] { v.setCoordinateOffset(2.0f); }, 0x08},
        {"wait clock", [&] { v.setWaitClockShown(false); }, 0x08},
        {"pointer", [&] { v.setPointerMode(PointerMode::always); }, 0x10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // `pendingRepaint` only looks at the word and leaves the bits in place, so it is emptied
        // here before each setter runs.
        v.takeRepaint();
        c.call();
        EXPECT_EQ(v.pendingRepaint(), c.bits);
    }
    EXPECT_EQ(v.anaglyph().leak, (std::array<float, 3>{0.5f, 0.0f, 0.25f}));
    EXPECT_EQ(v.anaglyph().balance, (std::array<float, 2>{0.1f, 4.0f}));
    EXPECT_FLOAT_EQ(v.anaglyph().green, 0.0f);
    EXPECT_FLOAT_EQ(v.overlaySettings().coordinateOffset, 2.0f) << "the offset has no bound";
}

TEST_F(ViewTest, AConfiguredStaleColourSurvivesANewReadoutColour) {
    KivraView& v = makeView();
    // No stale colour is configured for this view, so the blue goes to both.
    v.setEvaluationColor(Rgba{0, 0, 1, 1});
    EXPECT_EQ(KivraViewProbe::staleColor(v), (Rgba{0, 0, 1, 1}))
        << "without its own colour the stale readout follows";

    useConfig(json::parse(R"({"annotations": {"readout_stale_color": "#808080"}})"));
    KivraView& w = makeView();
    // Read before the setter runs: the test needs the configured value itself, and must see it
    // unchanged after the readout turns red.
    const Rgba stale = KivraViewProbe::staleColor(w);
    w.setEvaluationColor(Rgba{1, 0, 0, 1});
    EXPECT_EQ(w.overlaySettings().evaluationColor, (Rgba{1, 0, 0, 1}));
    EXPECT_EQ(KivraViewProbe::staleColor(w), stale);
}

// The board element shows the game's message again over a new shader: see
// the interface refresh tests.
TEST_F(ViewTest, SelectShaderReloadsTheSceneAndAsksForEverything) {
    KivraView& v = makeView();
    v.takeRepaint();
    // Set to false by hand, so that a true afterwards can only come from the reload.
    scene->isReady = false;
    EXPECT_EQ(v.selectShader(4), 4);
    EXPECT_EQ(scene->loads.back(), 4);
    EXPECT_TRUE(scene->isReady);
    EXPECT_EQ(v.pendingRepaint(), RepaintFlags::AllDrawing);
}

TEST_F(ViewTest, TheWaitClockCountsWholeSecondsAfterTheGraceAndRestartsOnAnotherActivity) {
    KivraView& v = makeView();
    struct Step {
        double at;
        int activity;
        uint32_t bits;
        int second;
    };
    // With a grace of 0.5, activity 1 starts at 100.0: nothing at 100.2, second 0 at 100.6, second
    // 1 at 101.1. A repaint is asked for when the activity or the shown second changes, so 100.9
    // asks for nothing. Activity 2 starts at 102.0 and goes straight to second 1 at 103.5, since
    // 1.5 seconds have passed. -1 means that no second is shown.
    for (const Step s :
         {Step{100.0, 0, 0, -1}, Step{100.0, 1, 0x08, -1}, Step{100.2, 1, 0, -1}, Step{100.6, 1, 0x08, 0},
          Step{100.9, 1, 0, 0}, Step{101.1, 1, 0x08, 1}, Step{102.0, 2, 0x08, -1}, Step{102.3, 2, 0, -1},
          Step{103.5, 2, 0x08, 1}, Step{104.0, 0, 0x08, -1}}) {
        SCOPED_TRACE(s.at);
        // The clock is moved before the update, which measures the elapsed time against it.
        clock = s.at;
        v.takeRepaint();
        v.updateWaitClock(s.activity);
        EXPECT_EQ(v.pendingRepaint(), s.bits);
        EXPECT_EQ(KivraViewProbe::shownWaitSecond(v), s.second);
    }
}

TEST_F(ViewTest, ThePointerMarkIsDrawnByTheBoardOnlyWhereTheModeAsks) {
    model.setPointerVertex(Vertex{3, 3});
    struct Case {
        PointerMode mode;
        bool stereo;
        bool overUi;
        bool drawn;
    };
    // autoMode draws the mark only in a stereo scene, always draws it in either, and never in
    // neither. A pointer over the interface outranks the mode, as the fourth row shows.
    for (const Case c :
         {Case{PointerMode::autoMode, false, false, false}, Case{PointerMode::autoMode, true, false, true},
          Case{PointerMode::always, false, false, true}, Case{PointerMode::always, false, true, false},
          Case{PointerMode::never, true, false, false}}) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        stereoScene = c.stereo;
        cursorHidden.clear();
        KivraView& v = makeView();
        // The pointer leaves for the interface before the mode is set, so that
        // the cursor is hidden at most once.
        v.setPointerOverUi(c.overUi);
        v.setPointerMode(c.mode);
        v.updatePointer();
        // The model still has its vertex at (3,3) in every row, so being over the interface is
        // enough to count as off the board.
        EXPECT_EQ(KivraViewProbe::pointerOverBoard(v), !c.overUi);
        EXPECT_EQ(KivraViewProbe::ownPointerShown(v), c.drawn);
        // The window cursor is hidden once when the view draws its own mark. When it draws none,
        // the cursor is not touched at all, not even with a call to show it.
        EXPECT_EQ(cursorHidden, c.drawn ? std::vector<bool>{true} : std::vector<bool>{});
    }
    // Leaving the board gives the window cursor back.
    stereoScene = true;
    cursorHidden.clear();
    KivraView& v = makeView();
    // In a stereo scene the default autoMode draws the mark, so this first update hides the
    // cursor. That gives the departure below something to undo.
    v.updatePointer();
    model.setPointerVertex(Vertex::none());
    // Drops the bits asked for so far, so that the Redraw checked below belongs to the pointer
    // leaving the board.
    v.takeRepaint();
    v.updatePointer();
    EXPECT_FALSE(KivraViewProbe::pointerOverBoard(v));
    EXPECT_EQ(v.pendingRepaint(), RepaintFlags::Redraw);
    EXPECT_EQ(cursorHidden, (std::vector<bool>{true, false}));
}

TEST_F(ViewTest, ThePointerMarkGivesWayToTheStoneInHandAtALegalPoint) {
    // (4,4) empty, (5,5) taken: a stone in hand is drawn at the first and not
    // at the second, where the mark shows the point instead.
    model.boardForUpdate().play(Move{MoveType::NORMAL, Vertex{5, 5}, Color::White});
    struct Case {
        const char* what;
        PointerMode mode;
        bool stereo;
        float strength;
        bool holds;
        Vertex at;
        float radius;
    };
    // A drawn mark has the configured strength as its radius, 0.6 or 1, and 0 means no mark. A
    // held stone removes the mark at the free point (4,4) but not at (5,5), where the stone cannot
    // be played. The last rows show that mode, strength and position can each suppress the mark
    // without a stone in hand.
    for (const Case c : {
             Case{"always, empty hand", PointerMode::always, false, 0.6f, false, Vertex{4, 4}, 0.6f},
             Case{"always, stone in hand at a legal point", PointerMode::always, false, 0.6f, true,
                  Vertex{4, 4}, 0.0f},
             Case{"always, stone in hand on an occupied point", PointerMode::always, false, 0.6f, true,
                  Vertex{5, 5}, 0.6f},
             Case{"auto and stereo, stone in hand at a legal point", PointerMode::autoMode, true, 1.0f, true,
                  Vertex{4, 4}, 0.0f},
             Case{"auto and stereo, empty hand", PointerMode::autoMode, true, 1.0f, false, Vertex{4, 4},
                  1.0f},
             Case{"auto without stereo", PointerMode::autoMode, false, 1.0f, false, Vertex{4, 4}, 0.0f},
             Case{"never", PointerMode::never, true, 1.0f, false, Vertex{4, 4}, 0.0f},
             Case{"strength 0", PointerMode::always, false, 0.0f, false, Vertex{4, 4}, 0.0f},
             Case{"off the board", PointerMode::always, false, 1.0f, false, Vertex::none(), 0.0f},
         }) {
        SCOPED_TRACE(c.what);
        stereoScene = c.stereo;
        model.setPointerVertex(c.at);
        // The model is set before the view is built and updated, so that the view finds the row's
        // pointer and hand from the start.
        model.stateForUpdate().holdsStone = c.holds;
        KivraView& v = makeView();
        // A new view has no turn colour yet, and `updatePointer` alone is not relied on to bring
        // one; Black is given here so that the rows with a stone in hand have a stone to show.
        v.showTurn(Color::Black);
        v.setPointerMode(c.mode);
        // Written after construction, which sets the strength itself, 1 when nothing is
        // configured.
        KivraViewProbe::pointerMark(v) = c.strength;
        v.updatePointer();
        EXPECT_FLOAT_EQ(v.pointerMarkRadius(), c.radius);
    }
}

}  // namespace
}  // namespace kivra::test
