// The display and view commands on the headless board element: what each
// shows on the status line, what it does to the view, what it writes to a
// scratch settings file and what a restart reads back; the refusals of
// invalid arguments; the toggle buttons; the catalogue as "help" lists it and
// the argument ranges the dispatcher enforces for every command.
#include "../engine/ControllerTestSupport.h"
#include "UiTestSupport.h"
#include "app/log/MessageLog.h"
#include "view/KivraView.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace kivra {
namespace {

using nlohmann::json;

// Runs display commands on a loaded board element and compares the places where their effect
// shows: the view's settings, the status line, the button classes, the captured log and a scratch
// user.json. The fixture removes that file after start-up, so an empty read later means that no
// command stored anything. UserSettings is process-wide, and a restart is imitated by resetting
// it, pointing it at the same file and loading again. A second fixture adds a fake engine, without
// which the evaluation toggles are refused. The kEntries table holds the expected names and ranges
// for the checks on "help" and on the dispatcher.
class DisplayCommandsTest : public test::BoardElementTest {
protected:
    void SetUp() override {
        // Has to come first: loadMain, log and dir, used below, belong to the base fixture.
        BoardElementTest::SetUp();
        game = loadMain();
        // A fatal failure in SetUp keeps the test body from running, so the tests use game without
        // checking it again.
        ASSERT_NE(game, nullptr);
        view = &game->view;
        log->clear();
        // Start-up itself stores a little (the start-fresh flag is cleared):
        // the file starts empty so each test sees only what its commands write.
        std::filesystem::remove(dir.file("user.json"));
    }

    // The tests look at the effects as soon as this returns, without running a frame in between.
    void run(const std::string& line) { game->control.executeCommandLine(line); }
    // This is the label's inner markup, not plain text, which is why the tests search it for a
    // substring.
    std::string status() { return byId("lblMessage")->GetInnerRML(); }
    bool statusShows(const std::string& text) { return status().find(text) != std::string::npos; }
    // The settings file as it is on disk now; null when there is none.
    json settingsFile() {
        // Read afresh on each call, so a check sees the latest write. Malformed text makes parse
        // throw and fails the test. On the null value contains() is false, and indexing by key
        // yields null, so a comparison fails without crashing.
        const std::string text = dir.read("user.json");
        return text.empty() ? json() : json::parse(text);
    }
    std::vector<std::string> warnings() const {
        std::vector<std::string> out;
        for (const auto& line : log->lines())
            if (line.level >= spdlog::level::warn) out.push_back(line.text);
        return out;
    }
    // The two classes are asked for separately, so that a test can tell a button that is off from
    // one that bears neither class.
    bool selected(const char* id) { return byId(id)->IsClassSet("selected"); }
    bool unselected(const char* id) { return byId(id)->IsClassSet("unselected"); }

    ElementGame* game = nullptr;
    // Points into *game, so it must not be used once the game is gone.
    KivraView* view = nullptr;
};

// ---------------------------------------------------------------------------
// Values shown, set, clamped and stored
// ---------------------------------------------------------------------------

TEST_F(DisplayCommandsTest, WithoutAnArgumentTheBuiltInValuesAreShownAndNothingChanges) {
    // The complete settings as text, so that a change to any stored value shows in the comparison
    // at the end, not just to the ones queried.
    const std::string before = UserSettings::instance().toJson();
    // Numbers appear with six decimals and colours as #rrggbbaa, so #000000ff is opaque black.
    const struct {
        const char* line;
        const char* shown;
    } cases[] = {
        {"anaglyph_strength", "1.000000"},
        {"anaglyph_green", "1.000000"},
        {"anaglyph_leak", "0.000000 0.000000 0.000000"},
        {"anaglyph_balance", "1.000000 1.000000"},
        {"coordinate_offset", "0.425000"},
        {"evaluation_color", "#000000ff"},
        {"coordinate_color", "#000000ff"},
        {"glasses", "red-cyan"},
        {"pointer", "auto"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        run(c.line);
        EXPECT_TRUE(statusShows(c.shown)) << status();
    }
    // Memory and disk are checked separately, since a value could change in the settings object
    // without being written, or the file be written with unchanged values.
    EXPECT_EQ(UserSettings::instance().toJson(), before);
    EXPECT_TRUE(dir.read("user.json").empty()) << "nothing was written";
    EXPECT_TRUE(warnings().empty()) << log->dump();
}

TEST_F(DisplayCommandsTest, NamedChoicesCycleInTheirOwnOrderAndAreStoredByName) {
    // Four modes and five steps: the view starts at gray, and the fifth step shows the cycle
    // wrapping round to half-color.
    const char* anaglyphs[] = {"half-color", "dubois", "color", "gray", "half-color"};
    for (const char* expected : anaglyphs) {
        run("anaglyph");
        EXPECT_TRUE(statusShows(expected)) << status();
        EXPECT_STREQ(anaglyphModeName(view->anaglyph().mode), expected);
        EXPECT_EQ(settingsFile()["anaglyph"], expected);
    }

    const EvaluationAlign aligns[] = {EvaluationAlign::left, EvaluationAlign::right, EvaluationAlign::center};
    for (const EvaluationAlign expected : aligns) {
        run("evaluation_align");
        EXPECT_EQ(view->overlaySettings().evaluationAlign, expected);
        // The file holds the name of the alignment, not the number of the enumerator.
        EXPECT_EQ(settingsFile()["evaluation_align"], evaluationAlignName(expected));
    }
    // The word is matched without regard to case, but the canonical lower-case name is what gets
    // stored.
    run("evaluation_align Right");
    EXPECT_EQ(view->overlaySettings().evaluationAlign, EvaluationAlign::right);
    EXPECT_EQ(settingsFile()["evaluation_align"], "right");

    run("pointer ALWAYS");
    EXPECT_EQ(view->pointerSetting(), PointerMode::always);
    EXPECT_EQ(settingsFile()["pointer_mode"], "always");
    EXPECT_TRUE(statusShows("always"));

    // Red-blue glasses under Dubois: a hint, and the mode stays.
    run("anaglyph dubois");
    run("glasses red-blue");
    EXPECT_EQ(view->anaglyph().glasses, Glasses::redBlue);
    EXPECT_EQ(view->anaglyph().mode, AnaglyphMode::dubois);
    EXPECT_TRUE(statusShows("red-blue: Dubois needs cyan, using half-color")) << status();
    EXPECT_EQ(settingsFile()["glasses"], "red-blue");
    run("glasses red-cyan");
    EXPECT_TRUE(statusShows("red-cyan"));
    // The Dubois hint goes to the status line; a combination that needs a fallback is not logged
    // as a warning.
    EXPECT_TRUE(warnings().empty()) << log->dump();
}

// The rows share one view and are not reset in between, so their order matters: the leak values
// set by the last anaglyph_leak row are the ones shown at the end.
TEST_F(DisplayCommandsTest, NumbersReadTheLeadingNumberAndStoreWhatTheViewHolds) {
    struct Case {
        const char* line;
        // Each row checks different fields, so it carries its own closure, run right after the
        // command.
        std::function<void()> check;
    };
    const Case cases[] = {
        {"anaglyph_strength 0.5abc", [&] { EXPECT_EQ(view->anaglyph().strength, 0.5f); }},
        {"anaglyph_strength 7",  // clamped by the view, and stored clamped
         [&] {
             // 7 is above the upper limit of 1. The file must hold the limited value too, or a
             // restart would read back a number the view never used.
             EXPECT_EQ(view->anaglyph().strength, 1.0f);
             EXPECT_EQ(settingsFile()["anaglyph_strength"], 1.0);
         }},
        {"anaglyph_leak 0.3",
         [&] {
             // A single number goes to the middle one of the three channels, green, and not to the
             // first.
             EXPECT_EQ(view->anaglyph().leak, (std::array<float, 3>{0.0f, 0.3f, 0.0f}));
         }},
        {"anaglyph_leak 0.1 0.2",
         [&] {
             // Two numbers fill the channels from the front, so 0.1 is now red and 0.2 green.
             EXPECT_EQ(view->anaglyph().leak, (std::array<float, 3>{0.1f, 0.2f, 0.0f}));
         }},
        {"anaglyph_leak 0.6 0.1 0.1",
         [&] {
             // Each channel is limited to 0.5 by itself: 0.6 becomes 0.5 while the two values of
             // 0.1 pass unchanged.
             EXPECT_EQ(view->anaglyph().leak, (std::array<float, 3>{0.5f, 0.1f, 0.1f}));
             const json leak = settingsFile()["anaglyph_leak"];
             // 0.5 is exact in binary and can be compared directly. 0.1 is not: as a float it is
             // about 1.5e-9 off the double 0.1, hence the tolerance below.
             EXPECT_EQ(leak[0], 0.5);
             EXPECT_NEAR(leak[1].get<double>(), 0.1, 1e-6);
         }},
        {"anaglyph_balance 2",
         [&] {
             // A single number is the gain of the second eye, the right one; the left gain is 1.
             EXPECT_EQ(view->anaglyph().balance, (std::array<float, 2>{1.0f, 2.0f}));
             EXPECT_EQ(settingsFile()["anaglyph_balance"], json::array({1.0, 2.0}));
         }},
        {"anaglyph_balance 0.5 3",
         [&] {
             EXPECT_EQ(view->anaglyph().balance, (std::array<float, 2>{0.5f, 3.0f}));
         }},
        {"anaglyph_green 0.25",
         [&] {
             // The value is applied and stored although the current mode, gray, makes no use of
             // it; the status line merely adds a hint.
             EXPECT_EQ(view->anaglyph().green, 0.25f);
             EXPECT_EQ(settingsFile()["anaglyph_green"], 0.25);
             EXPECT_TRUE(statusShows("gray uses no green — try half-color")) << status();
         }},
        {"coordinate_offset 0.7",
         [&] {
             EXPECT_EQ(view->overlaySettings().coordinateOffset, 0.7f);
             // The hint starts somewhere between 0.7 and 0.75, so it comes before the offset
             // reaches the margin of 0.85 itself.
             EXPECT_FALSE(statusShows("Past the edge"));
         }},
        {"coordinate_offset 0.75",
         [&] {
             EXPECT_EQ(view->overlaySettings().coordinateOffset, 0.75f);
             EXPECT_TRUE(statusShows("Past the edge of the wood — the margin is 0.85 spacings"));
         }},
        {"coordinate_offset -1",
         [&] {
             // Unlike strength and leak, a negative offset is taken as given and not raised to
             // zero.
             EXPECT_EQ(view->overlaySettings().coordinateOffset, -1.0f);
             EXPECT_FALSE(settingsFile().contains("coordinate_offset")) << "kept for the run only";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Without this a text left by the row before could satisfy a statusShows check, or break
        // one that expects no hint.
        game->clearMessage();
        run(c.line);
        c.check();
        // The log is not cleared between rows, so a warning from one row also fails those after
        // it.
        EXPECT_TRUE(warnings().empty()) << log->dump();
    }
    // Shown with six decimals, several values one blank apart.
    run("anaglyph_leak");
    EXPECT_TRUE(statusShows("0.500000 0.100000 0.100000")) << status();
}

// A number must start the word: "x0.5" is refused, although the test above accepts "0.5abc". Words
// that parse to something not finite are refused as well, and 1e40 counts among them because a
// float ends near 3.4e38.
TEST_F(DisplayCommandsTest, InvalidNumbersNaNAndInfinityAreRefusedAndChangeNothing) {
    const struct {
        const char* line;
        const char* warning;
    } cases[] = {
        {"anaglyph_strength abc", "anaglyph_strength: 'abc' is not a number"},
        {"anaglyph_strength nan", "anaglyph_strength: 'nan' is not a number"},
        {"anaglyph_strength inf", "anaglyph_strength: 'inf' is not a number"},
        {"anaglyph_strength 1e40", "anaglyph_strength: '1e40' is not a number"},
        {"anaglyph_green -infinity", "anaglyph_green: '-infinity' is not a number"},
        {"coordinate_offset NaN", "coordinate_offset: 'NaN' is not a number"},
        {"coordinate_offset x0.5", "coordinate_offset: 'x0.5' is not a number"},
        // The first argument is quoted, whichever was invalid.
        {"anaglyph_leak 0.1 word", "anaglyph_leak: expected numbers, got '0.1'"},
        {"anaglyph_leak 0.1 0.2 inf", "anaglyph_leak: expected numbers, got '0.1'"},
        {"anaglyph_balance nan 1", "anaglyph_balance: expected numbers, got 'nan'"},
        {"anaglyph_balance 1 -inf", "anaglyph_balance: expected numbers, got '1'"},
        {"anaglyph maybe", "anaglyph: expected gray, half-color, color or dubois, got 'maybe'"},
        {"glasses green", "glasses: expected red-cyan or red-blue, got 'green'"},
        {"pointer sometimes", "pointer: expected auto, always or never, got 'sometimes'"},
        {"evaluation_align Middle", "evaluation_align: expected left, center or right, got 'Middle'"},
        {"coordinate_color #12", "coordinate_color: '#12' is not #rgb, #rrggbb or #rrggbbaa"},
        {"evaluation_color Red", "evaluation_color: 'Red' is not #rgb, #rrggbb or #rrggbbaa"},
    };
    // Gathers the settings these commands can change into one JSON value, so that a single
    // comparison covers them all and a failure prints both sides. A new display setting has to be
    // added here to be covered.
    const auto state = [&] {
        return json{{"strength", view->anaglyph().strength},
                    {"green", view->anaglyph().green},
                    {"leak", view->anaglyph().leak},
                    {"balance", view->anaglyph().balance},
                    {"offset", view->overlaySettings().coordinateOffset},
                    {"mode", anaglyphModeName(view->anaglyph().mode)},
                    {"glasses", glassesName(view->anaglyph().glasses)},
                    {"pointer", pointerModeName(view->pointerSetting())},
                    {"align", evaluationAlignName(view->overlaySettings().evaluationAlign)},
                    {"coordinates", formatColor(view->overlaySettings().coordinateColor)},
                    {"readout", formatColor(view->overlaySettings().evaluationColor)}};
    };
    // Taken once before the loop and not per row, so small changes cannot add up unnoticed.
    const json before = state();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        log->clear();
        run(c.line);
        // Exactly one warning per line; the assertion also guards the index below.
        ASSERT_EQ(warnings().size(), 1u) << log->dump();
        EXPECT_EQ(warnings()[0], c.warning);
        EXPECT_EQ(state(), before);
    }
    EXPECT_TRUE(dir.read("user.json").empty()) << "nothing was stored";
}

TEST_F(DisplayCommandsTest, ColoursAreStoredLowerCaseAndResetForgetsTheStoredOne) {
    run("coordinate_color #F00");
    // In the short form each digit is doubled and the alpha is full: #F00 becomes #ff0000ff, which
    // is red 1, green 0, blue 0, alpha 1.
    EXPECT_EQ(view->overlaySettings().coordinateColor, (Rgba{1, 0, 0, 1}));
    EXPECT_EQ(settingsFile()["coordinate_color"], "#ff0000ff");
    // The leading # may be left out, and eight digits carry their own alpha, here 80.
    run("evaluation_color 0000FF80");
    EXPECT_EQ(settingsFile()["evaluation_color"], "#0000ff80");
    run("evaluation_color");
    EXPECT_TRUE(statusShows("#0000ff80")) << status();

    run("coordinate_color RESET");
    // The key is removed, not overwritten with a default, so that the next start falls back to the
    // configured colour.
    EXPECT_FALSE(settingsFile().contains("coordinate_color"));
    EXPECT_EQ(view->overlaySettings().coordinateColor, (Rgba{1, 0, 0, 1}))
        << "the labels keep their ink until the next start";
    EXPECT_TRUE(statusShows("Coordinate colour reset — restart to reload the configured default"));
    // "default" is a second word for the same reset.
    run("evaluation_color default");
    EXPECT_FALSE(settingsFile().contains("evaluation_color"));
    EXPECT_TRUE(statusShows("Evaluation colour reset — restart to reload the configured default"));
}

// The prompt keeps the status line until it is answered. A command run meanwhile must neither
// replace its text nor dismiss it, and must not put off applying and storing its value.
TEST_F(DisplayCommandsTest, AStatusMessageWaitsForAPendingPromptButTheValueIsStillApplied) {
    game->showPrompt("Really?", [](bool) {});
    run("anaglyph color");
    EXPECT_EQ(view->anaglyph().mode, AnaglyphMode::color);
    EXPECT_EQ(settingsFile()["anaglyph"], "color");
    EXPECT_TRUE(statusShows("Really?"));
    EXPECT_TRUE(game->promptPending());
}

// ---------------------------------------------------------------------------
// Toggles and their buttons
// ---------------------------------------------------------------------------

TEST_F(DisplayCommandsTest, ViewTogglesFlipOrTakeAWordAndMarkTheirButtons) {
    struct Case {
        const char* command;
        const char* button;
        // A pointer to member lets one loop read a different flag of the overlay settings for each
        // row.
        bool KivraView::OverlaySettings::*field;
        const char* key;
    };
    const Case cases[] = {
        {"toggle_coordinates", "cmdCoordinates", &KivraView::OverlaySettings::coordinates, "coordinates"},
        {"toggle_wait_clock", "cmdWaitClock", &KivraView::OverlaySettings::waitClock, "wait_clock"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // Read instead of assumed, so the test does not depend on the default of either flag.
        const bool start = view->overlaySettings().*c.field;
        const std::string name = c.command;
        run(name);
        EXPECT_EQ(view->overlaySettings().*c.field, !start);
        EXPECT_EQ(settingsFile()[c.key], !start);
        EXPECT_EQ(selected(c.button), !start);
        // A word sets the state and does not flip it. If the flag started off, the bare command
        // has already turned it on, and "ON" must leave it on.
        run(name + " ON");
        EXPECT_TRUE(view->overlaySettings().*c.field);
        EXPECT_TRUE(selected(c.button));
        EXPECT_EQ(settingsFile()[c.key], true);
        run(name + " 0");
        EXPECT_FALSE(view->overlaySettings().*c.field);
        EXPECT_TRUE(unselected(c.button));
        // Turned on before the invalid word, so that a word wrongly read as "off" would show up in
        // the checks below.
        run(name + " true");

        // An invalid word: a warning, no change, buttons as they were.
        log->clear();
        run(name + " maybe");
        EXPECT_EQ(warnings(), std::vector<std::string>{name + ": expected on or off, got 'maybe'"});
        EXPECT_TRUE(view->overlaySettings().*c.field);
        EXPECT_TRUE(selected(c.button));
        EXPECT_EQ(settingsFile()[c.key], true);
    }
    // Command names are case-sensitive, unlike the on/off words they take.
    run("Toggle_coordinates");
    EXPECT_TRUE(log->contains(spdlog::level::warn, "Unknown command 'Toggle_coordinates'"));
}

// No engine in this fixture can evaluate, so the toggles stop at availableActions() even with a
// valid "on". The refusal is logged at debug level, below what warnings() collects, and touches
// neither the flags nor the file.
TEST_F(DisplayCommandsTest, EvaluationTogglesAreRefusedWhileNoEvaluationIsAvailable) {
    for (const char* command :
         {"toggle_evaluation", "toggle_evaluation_moves", "toggle_evaluation_readout"}) {
        SCOPED_TRACE(command);
        // The readout flag is compared with its earlier value because it is on by default, while
        // the other two are expected to be off.
        const bool readout = view->overlaySettings().evaluationReadout;
        log->clear();
        run(std::string(command) + " on");
        EXPECT_TRUE(
            log->contains(spdlog::level::debug, std::string(command) + " refused by availableActions()"));
        EXPECT_TRUE(warnings().empty());
        EXPECT_FALSE(game->analysis.enabled());
        EXPECT_FALSE(view->overlaySettings().evaluationMoves);
        EXPECT_EQ(view->overlaySettings().evaluationReadout, readout);
    }
    EXPECT_TRUE(unselected("cmdEvaluation"));
    EXPECT_TRUE(dir.read("user.json").empty());
}

TEST_F(DisplayCommandsTest, ThePlainSwitchesFlipAndReportTheirNewState) {
    bool screen = false;
    // Stands in for the window: it flips screen and returns the new state, which the control, the
    // button and the file must then match. It captures screen by reference, so screen has to
    // outlive the commands below.
    game->control.hooks.toggleFullscreen = [&] { return screen = !screen; };
    run("toggle_fullscreen");
    EXPECT_TRUE(game->control.fullscreen);
    EXPECT_TRUE(selected("cmdFullscreen"));
    EXPECT_EQ(settingsFile()["fullscreen"], true);
    run("toggle_fullscreen");
    EXPECT_FALSE(game->control.fullscreen);
    EXPECT_EQ(settingsFile()["fullscreen"], false);

    // Sound is on at the start, so the first toggle turns it off.
    EXPECT_TRUE(selected("cmdSound"));
    run("toggle_sound");
    EXPECT_EQ(settingsFile()["sound_enabled"], false);
    EXPECT_TRUE(unselected("cmdSound"));
    run("toggle_sound");
    EXPECT_EQ(settingsFile()["sound_enabled"], true);
    EXPECT_TRUE(selected("cmdSound"));

    run("toggle_fps");
    // The frame rate display is observed through its side effect: while it is on, the view keeps
    // redrawing.
    EXPECT_TRUE(view->redrawsContinuously());
    EXPECT_TRUE(selected("cmdFps"));
    EXPECT_FALSE(settingsFile().contains("fps")) << "never stored";

    // These two commands take no on/off word, so they are checked against the values from before
    // the flip.
    const bool last = view->overlaySettings().lastMove, next = view->overlaySettings().nextMove;
    run("toggle_last_move_overlay");
    run("toggle_next_move_overlay");
    EXPECT_EQ(view->overlaySettings().lastMove, !last);
    EXPECT_EQ(view->overlaySettings().nextMove, !next);

    const bool constrained = view->arcball().constrained;
    // The name has blanks in it and is found only because the whole line is tried as a name first.
    run("free camera toggle");
    EXPECT_EQ(view->arcball().constrained, !constrained);
    EXPECT_TRUE(warnings().empty()) << log->dump();
}

TEST_F(DisplayCommandsTest, TheLogButtonsFollowThePanelAndLogClearEmptiesTheLog) {
    run("toggle_log");
    EXPECT_TRUE(game->logPanelOpen);
    EXPECT_TRUE(selected("cmdLog"));
    // An invalid word changes nothing, and the buttons still show the open
    // panel rather than falling back to "unselected".
    run("toggle_log maybe");
    EXPECT_TRUE(log->contains(spdlog::level::warn, "toggle_log: expected on or off, got 'maybe'"));
    EXPECT_TRUE(game->logPanelOpen);
    EXPECT_TRUE(selected("cmdLog"));
    EXPECT_FALSE(unselected("cmdLog"));
    run("toggle_log off");
    EXPECT_FALSE(game->logPanelOpen);
    EXPECT_TRUE(unselected("cmdLog"));
    // The same invalid word with the panel closed: the buttons must follow the real state in both
    // positions, not one fixed fallback.
    run("toggle_log maybe");
    EXPECT_TRUE(unselected("cmdLog"));

    // This goes straight into the log behind the panel, which is not the capture the tests read
    // through log.
    MessageLog::instance().append(1, "12:00:00", "something to clear");
    run("log_clear");
    EXPECT_EQ(MessageLog::instance().size(), 0u);
    // The panel's count has to drop together with the log; a count left over would exceed the size
    // of an emptied log.
    EXPECT_EQ(game->logShownCount, 0u);
}

// ---------------------------------------------------------------------------
// Camera, tones and the shader dropdown
// ---------------------------------------------------------------------------

TEST_F(DisplayCommandsTest, ToneStepsMoveByTheirStepAndSetTheMetricsBit) {
    SceneProgram& shader = view->sceneProgram();
    struct Case {
        const char* line;
        // A pointer to the getter, so that one loop can read a different tone for each row.
        float (SceneProgram::*get)() const;
        float expected;
        const char* logged;
    };
    // Taken from the shader, so the eof and dof rows hold whatever the defaults are. The gamma and
    // contrast rows rely on starting at 1 and 0.
    const float eof = shader.eof(), dof = shader.dof();
    // The rows build on each other: gamma goes from 1 to 0.975 and back to 1, and contrast stays
    // at -0.025 until the last row returns it to 0.
    const Case cases[] = {
        {"decrease gamma", &SceneProgram::gamma, 0.975f, "new gamma = 0.975"},
        {"increase gamma", &SceneProgram::gamma, 1.0f, "new gamma = 1"},
        {"decrease contrast", &SceneProgram::contrast, -0.025f, "new contrast = -0.025"},
        {"increase eof", &SceneProgram::eof, eof + 0.0025f, "new eof = "},
        {"decrease eof", &SceneProgram::eof, eof, "new eof = "},
        {"decrease dof", &SceneProgram::dof, dof - 0.0025f, "new dof = "},
        {"increase dof", &SceneProgram::dof, dof, "new dof = "},
        {"increase contrast", &SceneProgram::contrast, 0.0f, "new contrast = 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        log->clear();
        // Takes the repaint flags already pending, so that a Metrics bit found after the command
        // was set by this row.
        view->takeRepaint();
        run(c.line);
        // Repeated steps of 0.025 or 0.0025 gather rounding errors, so the comparison allows a few
        // units in the last place.
        EXPECT_FLOAT_EQ((shader.*c.get)(), c.expected);
        EXPECT_TRUE(log->contains(spdlog::level::debug, c.logged)) << log->dump();
        // Tests the one bit, since other repaint flags may be set along with it.
        EXPECT_NE(view->pendingRepaint() & RepaintFlags::Metrics, 0u);
    }
    // Moves both tones off their defaults, to 1.025 and -0.025, so that the reset has something to
    // undo.
    run("increase gamma");
    run("decrease contrast");
    run("reset contrast and gamma");
    // Compared exactly, unlike the steps above: the reset must land on 1 and 0 themselves.
    EXPECT_EQ(shader.gamma(), 1.0f);
    EXPECT_EQ(shader.contrast(), 0.0f);
    EXPECT_TRUE(dir.read("user.json").empty()) << "tones are stored only by save camera";
}

TEST_F(DisplayCommandsTest, SaveCameraStoresTheTonesAndDeleteCameraForgetsThePreset) {
    run("increase gamma");
    run("save camera");
    json file = settingsFile();
    ASSERT_TRUE(file.contains("camera"));
    // One step of 0.025 above the default of 1.
    EXPECT_NEAR(file["shader"]["gamma"].get<double>(), 1.025, 1e-6);
    // At the next start the stored tones are what "reset camera" goes back to.
    UserSettings& settings = UserSettings::instance();
    settings.resetForTests();
    // The path is set after the reset and before load, which has to read the file that "save
    // camera" just wrote.
    settings.setFilePath(dir.file("user.json"));
    settings.load();
    // Two steps down lead from 1.025 to 0.975. "reset camera" must then give 1.025; a result of 1
    // would mean the built-in default was used instead of the stored tone.
    run("decrease gamma");
    run("decrease gamma");
    run("reset camera");
    EXPECT_FLOAT_EQ(view->sceneProgram().gamma(), 1.025f) << "reset reloads the stored tones";

    run("delete camera");
    EXPECT_FALSE(settingsFile().contains("camera"));
    EXPECT_FALSE(UserSettings::instance().hasCamera());
    // Deleting the preset also returns the running shader to its default at once, without a
    // restart.
    EXPECT_EQ(view->sceneProgram().gamma(), 1.0f);
    // The camera moves are only required to run without a warning. "animate" comes last, so that
    // the intro is playing when it is checked.
    for (const char* line : {"zoom stones", "pan camera", "rotate camera", "zoom camera", "animate"})
        run(line);
    EXPECT_TRUE(view->introPlaying());
    EXPECT_TRUE(warnings().empty()) << log->dump();
}

TEST_F(DisplayCommandsTest, CycleShadersStepsTheDropdownAndWrapsToTheFirst) {
    auto* shaders = select("selectShader");
    // The indices below assume exactly two options: 0, 1 and back to 0.
    ASSERT_EQ(shaders->GetNumOptions(), 2);
    game->control.initialised = true;  // the dropdown's change reaches the view only once ready
    run("cycle shaders");
    EXPECT_EQ(shaders->GetSelection(), 1);
    run("cycle shaders");
    EXPECT_EQ(shaders->GetSelection(), 0);
    // With -1 nothing is selected, and the next step must choose the first option.
    shaders->SetSelection(-1);
    run("cycle shaders");
    EXPECT_EQ(shaders->GetSelection(), 0);
    shaders->RemoveAll();
    run("cycle shaders");  // nothing to select: nothing happens
    EXPECT_TRUE(warnings().empty()) << log->dump();
}

// With an engine that can evaluate, the evaluation toggles act.
class EvaluationCommandsTest : public test::BoardElementTest {
protected:
    // Uses the member fake, so the base fixture may call it from SetUp onwards but not from its
    // constructor, when fake does not exist yet. The entry gives the bot both the main and the
    // kibitz role and a timeout of ten seconds.
    nlohmann::json configRoot() override {
        return configWithBots(
            nlohmann::json::array({fake.entry("Coach", {{"main", 1}, {"kibitz", 1}, {"timeout_ms", 10000}})}));
    }
    test::FakeEngine fake{"answer genmove D4\n"};
};

TEST_F(EvaluationCommandsTest, TheEvaluationTogglesActOnceAnEngineCanEvaluate) {
    // Set before loadMain, so that the game it creates comes up with its engines started.
    ElementGame::setup().startEngines = true;
    ElementGame* game = loadMain();
    ASSERT_NE(game, nullptr);
    // The engine needs time to become ready, so the condition is polled, with a pass of the game
    // before each look. It is asserted because the toggles below would otherwise be refused.
    ASSERT_TRUE(test::eventually([&] {
        pass(*game);
        return game->control.availableActions().evaluation;
    })) << log->dump();
    // Parses the file on each call and throws when it is empty, so it is used only after a command
    // that stores something.
    const auto stored = [&] { return json::parse(dir.read("user.json")); };
    const auto button = [&](const char* id) { return byId(id)->IsClassSet("selected"); };

    game->control.executeCommandLine("toggle_evaluation");
    EXPECT_TRUE(game->analysis.enabled());
    EXPECT_EQ(stored()["evaluation_enabled"], true);
    EXPECT_TRUE(button("cmdEvaluation"));
    game->control.executeCommandLine("toggle_evaluation off");
    EXPECT_FALSE(game->analysis.enabled());
    EXPECT_FALSE(button("cmdEvaluation"));

    // Evaluation was just switched off, yet this is accepted: what counts is whether an engine can
    // evaluate, not whether evaluation is on.
    game->control.executeCommandLine("toggle_evaluation_moves on");
    EXPECT_TRUE(game->view.overlaySettings().evaluationMoves);
    EXPECT_EQ(stored()["evaluation_moves"], true);
    game->control.executeCommandLine("toggle_evaluation_readout");
    // The readout is on by default, so the bare toggle turns it off.
    EXPECT_FALSE(game->view.overlaySettings().evaluationReadout);
    EXPECT_EQ(stored()["evaluation_readout"], false);

    log->clear();
    // With the action available, the word itself is examined and refused with a warning, while the
    // flag keeps its value.
    game->control.executeCommandLine("toggle_evaluation_moves perhaps");
    EXPECT_TRUE(
        log->contains(spdlog::level::warn, "toggle_evaluation_moves: expected on or off, got 'perhaps'"));
    EXPECT_TRUE(game->view.overlaySettings().evaluationMoves);
}

// ---------------------------------------------------------------------------
// A restart
// ---------------------------------------------------------------------------

TEST_F(DisplayCommandsTest, StoredSettingsAreReadBackAtTheNextStart) {
    bool screen = false;
    game->control.hooks.toggleFullscreen = [&] { return screen = !screen; };
    // "save camera" must stay last: it is what stores the tones, so the contrast step has to come
    // before it.
    for (const char* line :
         {"toggle_coordinates on", "toggle_wait_clock off", "evaluation_align left", "anaglyph color",
          "anaglyph_strength 0.4", "anaglyph_green 0.6", "anaglyph_leak 0.1 0.2 0.3",
          "anaglyph_balance 0.8 1.5", "glasses red-blue", "pointer never", "coordinate_color #abc",
          "evaluation_color #11223344", "toggle_fullscreen", "toggle_sound", "coordinate_offset 0.5",
          "increase contrast", "save camera"})
        run(line);
    // A refused line would store nothing and make the later comparisons fail for a misleading
    // reason, so the test stops here.
    ASSERT_TRUE(warnings().empty()) << log->dump();

    // The next start: a fresh settings object reads the file, and a new view
    // takes its values from it.
    UserSettings& settings = UserSettings::instance();
    settings.resetForTests();
    settings.setFilePath(dir.file("user.json"));
    settings.load();
    EXPECT_TRUE(settings.coordinates());
    EXPECT_FALSE(settings.waitClock());
    EXPECT_EQ(settings.evaluationAlign(), "left");
    // The short form #abc was stored in full, each digit doubled and the alpha added.
    EXPECT_EQ(settings.coordinateColor(), "#aabbccff");
    EXPECT_EQ(settings.evaluationColor(), "#11223344");
    EXPECT_TRUE(settings.fullscreen());
    EXPECT_FALSE(settings.soundEnabled());

    KivraModel model{19, 0, 6.5f};
    // Built after settings.load(), because the view takes its starting values from UserSettings at
    // construction.
    KivraView next(model);
    EXPECT_EQ(next.anaglyph().mode, AnaglyphMode::color);
    EXPECT_FLOAT_EQ(next.anaglyph().strength, 0.4f);
    EXPECT_FLOAT_EQ(next.anaglyph().green, 0.6f);
    EXPECT_EQ(next.anaglyph().leak, (std::array<float, 3>{0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(next.anaglyph().balance, (std::array<float, 2>{0.8f, 1.5f}));
    EXPECT_EQ(next.anaglyph().glasses, Glasses::redBlue);
    EXPECT_EQ(next.pointerSetting(), PointerMode::never);
    // One step of 0.025 above the default contrast of 0, kept by "save camera".
    EXPECT_FLOAT_EQ(next.sceneProgram().contrast(), 0.025f);
    // The run above set 0.5, so reading the built-in 0.425 here proves that the offset was not
    // stored.
    EXPECT_EQ(next.overlaySettings().coordinateOffset, 0.425f) << "the offset lasts for the run only";
}

// ---------------------------------------------------------------------------
// The catalogue
// ---------------------------------------------------------------------------

struct Entry {
    const char* name;
    // Both limits are inclusive, and equal values demand an exact count. A minimum of 0 with a
    // higher maximum marks commands that also work bare, to show, cycle or toggle a value.
    int minArgs, maxArgs;
};
// Every command with its argument range, in the byte order "help" lists them.
const Entry kEntries[] = {
    {"anaglyph", 0, 1},
    {"anaglyph_balance", 0, 2},
    {"anaglyph_green", 0, 1},
    {"anaglyph_leak", 0, 3},
    {"anaglyph_strength", 0, 1},
    {"animate", 0, 0},
    {"archive", 0, 0},
    {"board_size", 1, 1},
    {"chooser_cancel", 0, 0},
    {"chooser_confirm", 0, 0},
    {"chooser_files_page", 1, 1},
    {"chooser_games_page", 1, 1},
    {"chooser_open", 0, 0},
    {"chooser_path", 1, 1},
    {"chooser_select_file", 1, 1},
    {"chooser_select_game", 1, 1},
    {"chooser_tsumego", 1, 1},
    {"chooser_up", 0, 0},
    {"clear", 0, 0},
    {"click", 2, 2},
    {"coordinate_color", 0, 1},
    {"coordinate_offset", 0, 1},
    {"cycle shaders", 0, 0},
    {"decrease contrast", 0, 0},
    {"decrease dof", 0, 0},
    {"decrease eof", 0, 0},
    {"decrease gamma", 0, 0},
    {"delete camera", 0, 0},
    {"evaluation_align", 0, 1},
    {"evaluation_color", 0, 1},
    {"free camera toggle", 0, 0},
    {"genmove", 0, 0},
    {"glasses", 0, 1},
    {"handicap", 1, 1},
    {"help", 0, 0},
    {"increase contrast", 0, 0},
    {"increase dof", 0, 0},
    {"increase eof", 0, 0},
    {"increase gamma", 0, 0},
    {"komi", 1, 1},
    {"load", 0, 0},
    {"load_sgf", 1, 2},
    {"load_tsumego", 1, 2},
    {"log_clear", 0, 0},
    {"mouse_click", 2, 2},
    {"mouse_move", 2, 2},
    {"msg", 0, 0},
    {"navigate_back", 0, 0},
    {"navigate_end", 0, 0},
    {"navigate_forward", 0, 0},
    {"navigate_start", 0, 0},
    {"new_game", 1, 1},
    {"next_game", 0, 0},
    {"nop", 0, 0},
    {"pan camera", 0, 0},
    {"pass", 0, 0},
    {"play once", 0, 0},
    {"pointer", 0, 1},
    {"prev_game", 0, 0},
    {"prompt_cancel", 0, 0},
    {"prompt_no", 0, 0},
    {"prompt_ok", 0, 0},
    {"prompt_yes", 0, 0},
    {"quit", 0, 0},
    {"report_bug", 0, 0},
    {"reset camera", 0, 0},
    {"reset contrast and gamma", 0, 0},
    {"resign", 0, 0},
    {"rotate camera", 0, 0},
    {"save", 0, 0},
    {"save camera", 0, 0},
    {"start", 0, 0},
    {"switch_player", 2, 2},
    {"toggle ai vs ai", 0, 0},
    {"toggle_analysis_mode", 0, 0},
    {"toggle_coordinates", 0, 1},
    {"toggle_evaluation", 0, 1},
    {"toggle_evaluation_moves", 0, 1},
    {"toggle_evaluation_readout", 0, 1},
    {"toggle_fps", 0, 0},
    {"toggle_fullscreen", 0, 0},
    {"toggle_last_move_overlay", 0, 0},
    {"toggle_log", 0, 1},
    {"toggle_next_move_overlay", 0, 0},
    {"toggle_sound", 0, 0},
    {"toggle_territory", 0, 0},
    {"toggle_wait_clock", 0, 1},
    {"undo move", 0, 0},
    {"zoom camera", 0, 0},
    {"zoom stones", 0, 0},
};

TEST_F(DisplayCommandsTest, HelpListsEveryCommandOnce) {
    log->clear();
    run("help");
    std::vector<std::string> listed;
    for (const auto& line : log->lines()) {
        // Skips the heading, which has no indent, and lines of other levels.
        if (line.level != spdlog::level::info || line.text.rfind("  ", 0) != 0) continue;
        // "  ", the name padded to 26 columns, a blank, the help text. No
        // name is that long, and some hold blanks of their own.
        std::string name = line.text.substr(2, 26);
        // Cuts just the padding at the end; blanks inside a name such as "zoom stones" stay.
        name.erase(name.find_last_not_of(' ') + 1);
        EXPECT_EQ(line.text.substr(29), game->control.commands.at(name).help);
        listed.push_back(name);
    }
    // Equal sizes are asserted first, since the loop below indexes both lists. Comparing position
    // by position then checks the order as well as the names.
    ASSERT_EQ(listed.size(), std::size(kEntries)) << log->dump();
    EXPECT_TRUE(log->contains(spdlog::level::info, "90 commands registered:"));
    for (std::size_t i = 0; i < listed.size(); ++i) EXPECT_EQ(listed[i], kEntries[i].name);
    EXPECT_EQ(listed.front(), "anaglyph");
    EXPECT_EQ(listed.back(), "zoom stones");
}

TEST_F(DisplayCommandsTest, TheDispatcherEnforcesEveryArgumentRange) {
    KivraControl& control = game->control;
    // No line has been run yet in this test, so the catalogue is registered by hand before the map
    // is read.
    control.registerCommands();
    // Equal sizes, together with every table name being found below, mean that the registry holds
    // no command the table lacks.
    ASSERT_EQ(control.commands.size(), std::size(kEntries));
    for (const Entry& e : kEntries) {
        SCOPED_TRACE(e.name);
        const auto found = control.commands.find(e.name);
        ASSERT_NE(found, control.commands.end());
        EXPECT_EQ(found->second.minArgs, e.minArgs);
        EXPECT_EQ(found->second.maxArgs, e.maxArgs);
        // One word too many, and one too few where any are needed: refused
        // with the range and the help text, and nothing runs.
        std::vector<int> counts{e.maxArgs + 1};
        // For load_sgf with its range 1..2 the counts are 3 and 0; for toggle_log with 0..1 only 2
        // is tried.
        if (e.minArgs > 0) counts.push_back(e.minArgs - 1);
        for (const int count : counts) {
            log->clear();
            const std::string statusBefore = status();
            // Goes past the line splitting on purpose: typed as text, "zoom stones 1" would be
            // split and looked up as "zoom". The value "1" does not matter, because the count is
            // refused before any handler sees it.
            control.dispatch(e.name, std::vector<std::string>(static_cast<std::size_t>(count), "1"));
            ASSERT_EQ(warnings().size(), 1u) << log->dump();
            EXPECT_EQ(warnings()[0],
                      fmt::format("Command '{}' takes {}..{} argument(s), got {} — usage: {} {}", e.name,
                                  e.minArgs, e.maxArgs, count, e.name, found->second.help));
            // The refusal belongs in the log; the status line keeps its text.
            EXPECT_EQ(status(), statusBefore);
        }
    }
    EXPECT_TRUE(dir.read("user.json").empty()) << "no refused command stored anything";
}

// Runs each command in its bare form, which shows, cycles, flips or steps a value. The evaluation
// toggles are refused here at debug level, which does not count as a warning.
TEST_F(DisplayCommandsTest, EveryDisplayCommandHasItsBody) {
    const char* lines[] = {"toggle_fullscreen",
                           "toggle_sound",
                           "toggle_fps",
                           "toggle_log",
                           "log_clear",
                           "toggle_evaluation",
                           "toggle_evaluation_moves",
                           "toggle_evaluation_readout",
                           "toggle_wait_clock",
                           "evaluation_align",
                           "evaluation_color",
                           "toggle_coordinates",
                           "coordinate_offset",
                           "coordinate_color",
                           "toggle_last_move_overlay",
                           "toggle_next_move_overlay",
                           "anaglyph",
                           "anaglyph_strength",
                           "anaglyph_leak",
                           "anaglyph_green",
                           "anaglyph_balance",
                           "glasses",
                           "pointer",
                           "animate",
                           "reset camera",
                           "save camera",
                           "delete camera",
                           "zoom stones",
                           "pan camera",
                           "rotate camera",
                           "zoom camera",
                           "free camera toggle",
                           "cycle shaders",
                           "increase gamma",
                           "decrease gamma",
                           "increase contrast",
                           "decrease contrast",
                           "reset contrast and gamma",
                           "increase eof",
                           "decrease eof",
                           "increase dof",
                           "decrease dof"};
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        // Cleared for each line, so that a failure belongs to the command named in the trace.
        log->clear();
        run(line);
        EXPECT_FALSE(log->contains("not available in this build")) << log->dump();
        EXPECT_TRUE(warnings().empty()) << log->dump();
    }
}

}  // namespace
}  // namespace kivra
