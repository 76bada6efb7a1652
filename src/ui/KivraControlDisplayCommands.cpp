// The display and view commands: how the board looks and sounds rather than
// the game. Overlay toggles, named choices (alignment, anaglyph, glasses,
// pointer), numbers and colours, the camera and the scene shader's tones,
// the shader dropdown, continuous redrawing, sound, full screen and the
// message-log panel.
//
// Each works on the board view through its setters and, for what should
// survive a restart, writes the view's value (after the view clamped it,
// never the raw argument) to the user settings at once. The valued settings
// confirm themselves on the status line. An invalid argument logs a warning
// that begins with the command's name and changes nothing.
//
//   1. Helpers
//   2. Toggles
//   3. Named choices
//   4. Numbers and colours
//   5. Camera and scene shader
#include "app/log/MessageLog.h"
#include "config/Color.h"
#include "config/UserSettings.h"
#include "docui/Context.h"
#include "docui/ElementDocument.h"
#include "docui/ElementFormControl.h"
#include "engine/AnalysisController.h"
#include "ui/ElementGame.h"
#include "ui/KivraControl.h"
#include "ui/TextHelpers.h"
#include "view/KivraView.h"

#include <spdlog/spdlog.h>

#include <array>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace kivra {

namespace {

// ---------------------------------------------------------------------------
// 1. Helpers
// ---------------------------------------------------------------------------

// Values as the status line shows them: printf's "%f", one blank between.
std::string formatNumbers(std::initializer_list<float> values) {
    std::string out;
    for (const float value : values) {
        // The longest float in "%f" has a sign, 39 digits, a point and six decimals, 47 characters
        // in all, so 64 bytes hold any value and the text is not cut.
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(value));
        // The blank goes in front of a number rather than behind it, so the text neither starts
        // nor ends with one: 0.5 and 1 become "0.500000 1.000000".
        if (!out.empty()) out += ' ';
        out += buffer;
    }
    return out;
}

// Every word of `words` as a display number, or nothing when any is invalid.
std::optional<std::vector<float>> readNumbers(const std::vector<std::string>& words) {
    // One bad word discards the numbers read before it, so a caller cannot apply half a command.
    // An empty list is not an error here and gives an empty vector; callers that index the result
    // or take its last element must deal with empty arguments first, as both do.
    std::vector<float> values;
    for (const std::string& word : words) {
        const auto value = parseDisplayNumber(word);
        if (!value) return std::nullopt;
        values.push_back(*value);
    }
    return values;
}

// The cycle is gray, half-color, dubois, color and back to gray, so four steps from any mode
// return to it. A new mode needs a place in this chain, or the "anaglyph" command without a word
// will never reach it.
AnaglyphMode nextAnaglyphMode(AnaglyphMode mode) {
    // The order people step through them, not the order of the values.
    switch (mode) {
        case AnaglyphMode::gray:
            return AnaglyphMode::halfColor;
        case AnaglyphMode::halfColor:
            return AnaglyphMode::dubois;
        case AnaglyphMode::dubois:
            return AnaglyphMode::color;
        case AnaglyphMode::color:
            return AnaglyphMode::gray;
    }
    // Reached only by a value that none of the cases names; restarting at gray brings such a value
    // back into the cycle.
    return AnaglyphMode::gray;
}

// Cycles center, left, right and back to center. "evaluation_align" without a word takes one step
// of it, so three calls end where they began.
EvaluationAlign nextEvaluationAlign(EvaluationAlign align) {
    switch (align) {
        case EvaluationAlign::center:
            return EvaluationAlign::left;
        case EvaluationAlign::left:
            return EvaluationAlign::right;
        case EvaluationAlign::right:
            return EvaluationAlign::center;
    }
    return EvaluationAlign::center;
}

// Added by the "increase" commands and, negated, by the "decrease" ones: four steps move a tone by
// 0.1.
constexpr float kToneStep = 0.025f;     // gamma and contrast
// A tenth of the tone step, so four steps move these values by 0.01.
constexpr float kStereoStep = 0.0025f;  // eye offset factor and depth of field
// Past this many spacings the coordinate labels leave the wood.
constexpr float kOffsetOnWood = 0.7f;

}  // namespace

// Tells the user why an evaluation command was turned down; the gated toggles call it after they
// have marked the command as failed.
void KivraControl::showEvaluationRefusal() {
    if (!game) return;
    // An engine that is still starting is reported before a refusal, because then waiting is the
    // answer. When both texts are empty, nothing is shown.
    if (const std::string starting = game->analysis.startingEngineName(); !starting.empty())
        showTemplate("tplEvaluationStarting", "The evaluation waits for %s, which is still starting",
                     escapeRml(starting));
    else if (const std::string refusal = game->analysis.refusal(); !refusal.empty())
        showTemplate("tplEvaluationRefused", "No evaluation: its engine did not start (%s)",
                     escapeRml(refusal));
}

// Fills the table with lambdas that run long after this method has returned. They hold `this`, so
// the control must outlive the table, and they copy the local helpers (show, redraw, toggle)
// instead of referring to them, because those end with this call. The view and the game are tested
// when a command runs, not here, so commands can be registered before either exists.
void KivraControl::addDisplayCommands(BuiltCommands& built) {
    // Null in tests that run the registry alone: such a command does nothing.
    const auto show = [this](const std::string& text) {
        if (game) game->showMessage(text);
    };
    const auto redraw = [this] {
        if (view) view->markRepaint(RepaintFlags::Redraw);
    };

    // -----------------------------------------------------------------------
    // 2. Toggles
    // -----------------------------------------------------------------------

    // A toggle with an optional on/off word: `current` reads the state,
    // `apply` sets and stores the new one.
    const auto toggle = [this](const char* name, bool gated, std::function<std::optional<bool>()> current,
                               std::function<void(bool)> apply) {
        // Everything is captured by copy because the parameters are gone when the command runs.
        // For `name` that copies just the pointer, so it has to be a string literal or something
        // that lives as long.
        return [this, name, gated, current, apply](CommandContext& ctx) {
            // Checked at each call, before the state is read, since whether evaluation is
            // available can change between two calls. The user is told the reason as well as the
            // caller getting ok = false.
            if (gated && !availableActions().evaluation) {
                spdlog::debug("{} refused by availableActions()", name);
                ctx.ok = false;
                showEvaluationRefusal();
                return;
            }
            // An empty state means that the object holding it does not exist. Leaving here is what
            // lets the `apply` functions use that object without testing it again.
            const std::optional<bool> state = current();
            if (!state) {
                ctx.ok = false;
                return;
            }
            bool next = false;
            // `next` counts only when readToggle returns true; otherwise the command ends before
            // anything is set or stored.
            if (!readToggle(name, ctx, *state, true, next)) return;
            apply(next);
            // The caller gets the new state, not the old one.
            ctx.value = next;
        };
    };

    // Built with `toggle` directly because this switch lives in the game's analysis and not in the
    // view's overlay settings, so it has to ask for the repaint itself.
    built["toggle_evaluation"] = toggle(
        "toggle_evaluation", true,
        [this]() -> std::optional<bool> {
            if (!game) return std::nullopt;
            return game->analysis.enabled();
        },
        [this](bool on) {
            // `game` needs no test: without it the reader above returns nothing and the toggle
            // ends before this runs.
            game->analysis.setEnabled(on);
            UserSettings::instance().setEvaluationEnabled(on);
            if (view) view->markRepaint(RepaintFlags::Redraw);
        });
    // The view's own toggles; its setters ask for their repaints.
    const auto viewToggle = [this, toggle](const char* name, bool gated,
                                           bool KivraView::OverlaySettings::*field,
                                           void (KivraView::*set)(bool), void (UserSettings::*store)(bool)) {
        // Three member pointers describe a whole toggle: the field to read, the view's setter and
        // the settings' setter. They must belong to the same overlay, since the compiler accepts
        // any bool field with any such setter, and a mismatch would show one overlay while
        // remembering another.
        return toggle(
            name, gated,
            [this, field]() -> std::optional<bool> {
                if (!view) return std::nullopt;
                return view->overlaySettings().*field;
            },
            [this, set, store](bool on) {
                (view->*set)(on);
                (UserSettings::instance().*store)(on);
            });
    };
    // Gated like "toggle_evaluation": while evaluation is unavailable the command is refused and
    // the stored choice stays as it was.
    built["toggle_evaluation_moves"] =
        viewToggle("toggle_evaluation_moves", true, &KivraView::OverlaySettings::evaluationMoves,
                   &KivraView::setEvaluationMovesShown, &UserSettings::setEvaluationMoves);
    built["toggle_evaluation_readout"] =
        viewToggle("toggle_evaluation_readout", true, &KivraView::OverlaySettings::evaluationReadout,
                   &KivraView::setEvaluationReadoutShown, &UserSettings::setEvaluationReadout);
    // Not gated, and neither are the coordinates: both can be switched while evaluation is
    // unavailable.
    built["toggle_wait_clock"] =
        viewToggle("toggle_wait_clock", false, &KivraView::OverlaySettings::waitClock,
                   &KivraView::setWaitClockShown, &UserSettings::setWaitClock);
    built["toggle_coordinates"] =
        viewToggle("toggle_coordinates", false, &KivraView::OverlaySettings::coordinates,
                   &KivraView::setCoordinatesShown, &UserSettings::setCoordinates);

    // Not built with `toggle`, because the value handed back is read from the panel after the
    // call, whether or not readToggle accepted the word.
    built["toggle_log"] = [this](CommandContext& ctx) {
        if (!game) {
            ctx.ok = false;
            return;
        }
        bool next = false;
        if (readToggle("toggle_log", ctx, game->logPanelOpen, false, next)) game->setLogPanelOpen(next);
        // The buttons follow the panel, also after a word that changed nothing.
        ctx.value = game->logPanelOpen;
    };
    built["log_clear"] = [this](CommandContext&) {
        // Comes before the test for the game, so the log is emptied even when there is no board
        // element to show it.
        MessageLog::instance().clear();
        if (!game) return;
        // The panel compares the log's change count with what it last showed.
        game->logShownCount = 0;
        game->requestRepaint(RepaintFlags::Redraw);
    };

    built["toggle_fullscreen"] = [this, redraw](CommandContext& ctx) {
        // The hook is optional. Without it the command fails and the remembered state stays
        // untouched.
        if (!hooks.toggleFullscreen) {
            ctx.ok = false;
            return;
        }
        // The hook's return value is taken as the state the window is now in, rather than negating
        // the old member, so the member, the caller's value and the stored setting agree.
        fullscreen = hooks.toggleFullscreen();
        ctx.value = fullscreen;
        UserSettings::instance().setFullscreen(fullscreen);
        redraw();
    };
    built["toggle_sound"] = [this](CommandContext& ctx) {
        // The bank was muted from this setting when the document loaded, and
        // only this command changes either since.
        UserSettings& settings = UserSettings::instance();
        // The setting is the state that gets flipped, so the command also works without a view.
        // The view takes the opposite sense: sound on means muted false.
        const bool on = !settings.soundEnabled();
        if (view) view->setSoundMuted(!on);
        settings.setSoundEnabled(on);
        ctx.value = on;
    };
    built["toggle_fps"] = [this](CommandContext& ctx) {
        if (!view) {
            ctx.ok = false;
            return;
        }
        // The view flips the state itself and returns the new one. Nothing is written to the user
        // settings here, nor by the two move overlays below.
        ctx.value = view->toggleContinuousRedraw();
    };
    built["toggle_last_move_overlay"] = [this, redraw](CommandContext& ctx) {
        if (!view) {
            ctx.ok = false;
            return;
        }
        // The repaint is requested after the toggle, so the next frame is drawn with the new
        // state.
        ctx.value = view->toggleLastMoveOverlay();
        redraw();
    };
    built["toggle_next_move_overlay"] = [this, redraw](CommandContext& ctx) {
        if (!view) {
            ctx.ok = false;
            return;
        }
        ctx.value = view->toggleNextMoveOverlay();
        redraw();
    };

    // -----------------------------------------------------------------------
    // 3. Named choices
    // -----------------------------------------------------------------------

    built["evaluation_align"] = [this](CommandContext& ctx) {
        if (!view) return;
        // The next alignment in the cycle is the default, and a valid word replaces it: with
        // center held, no word gives left, while "right" gives right.
        EvaluationAlign align = nextEvaluationAlign(view->overlaySettings().evaluationAlign);
        if (!ctx.args->empty()) {
            const std::string& word = ctx.args->front();
            // Lower-cased for the parser, so "LEFT" works too; the warning quotes the word as it
            // was typed.
            const auto parsed = parseEvaluationAlign(toLowerCopy(word));
            if (!parsed) {
                spdlog::warn("evaluation_align: expected left, center or right, got '{}'", word);
                return;
            }
            align = *parsed;
        }
        view->setEvaluationAlign(align);
        UserSettings::instance().setEvaluationAlign(
            evaluationAlignName(view->overlaySettings().evaluationAlign));
    };
    built["anaglyph"] = [this, show](CommandContext& ctx) {
        if (!view) return;
        // Steps from the mode the view holds, so a mode chosen by word is also where the next bare
        // call continues: after "dubois" comes color.
        AnaglyphMode mode = nextAnaglyphMode(view->anaglyph().mode);
        if (!ctx.args->empty()) {
            const std::string& word = ctx.args->front();
            const auto parsed = parseAnaglyphMode(word);
            if (!parsed) {
                spdlog::warn("anaglyph: expected gray, half-color, color or dubois, got '{}'", word);
                return;
            }
            mode = *parsed;
        }
        view->setAnaglyphMode(mode);
        UserSettings::instance().setAnaglyph(anaglyphModeName(view->anaglyph().mode));
        show(anaglyphModeName(view->anaglyph().mode));
    };
    built["glasses"] = [this, show](CommandContext& ctx) {
        if (!view) return;
        // Without a word this reports and changes nothing, unlike "anaglyph", which steps to the
        // next mode.
        if (ctx.args->empty()) {
            show(view->anaglyph().glasses == Glasses::redBlue ? "red-blue" : "red-cyan");
            return;
        }
        const std::string& word = ctx.args->front();
        const auto parsed = parseGlasses(word);
        if (!parsed) {
            spdlog::warn("glasses: expected red-cyan or red-blue, got '{}'", word);
            return;
        }
        view->setGlasses(*parsed);
        // Copied after the setter has run, so the stored name and the message below describe the
        // same state.
        const KivraView::AnaglyphSettings held = view->anaglyph();
        UserSettings::instance().setGlasses(glassesName(held.glasses));
        // Dubois's matrices are made for cyan; the shader falls back.
        if (held.glasses == Glasses::redBlue && held.mode == AnaglyphMode::dubois) {
            // Only the message differs here: the glasses are stored as red-blue and the chosen
            // mode stays dubois, so going back to red-cyan brings Dubois back without choosing it
            // again.
            show("red-blue: Dubois needs cyan, using half-color");
        } else {
            show(glassesName(held.glasses));
        }
    };
    built["pointer"] = [this, show](CommandContext& ctx) {
        if (!view) return;
        // The word is optional. With or without it the command ends by showing the mode the view
        // now holds, so a bare "pointer" is a query.
        if (!ctx.args->empty()) {
            const std::string& word = ctx.args->front();
            const auto parsed = parsePointerMode(word);
            if (!parsed) {
                spdlog::warn("pointer: expected auto, always or never, got '{}'", word);
                return;
            }
            view->setPointerMode(*parsed);
            UserSettings::instance().setPointerMode(pointerModeName(view->pointerSetting()));
        }
        show(pointerModeName(view->pointerSetting()));
    };

    // -----------------------------------------------------------------------
    // 4. Numbers and colours
    // -----------------------------------------------------------------------

    built["anaglyph_strength"] = [this, show](CommandContext& ctx) {
        if (!view) return;
        if (ctx.args->empty()) {
            show(formatNumbers({view->anaglyph().strength}));
            return;
        }
        const auto value = parseDisplayNumber(ctx.args->front());
        if (!value) {
            spdlog::warn("anaglyph_strength: '{}' is not a number", ctx.args->front());
            return;
        }
        view->setAnaglyphStrength(*value);
        UserSettings::instance().setAnaglyphStrength(view->anaglyph().strength);
    };
    built["anaglyph_green"] = [this, show](CommandContext& ctx) {
        if (!view) return;
        if (ctx.args->empty()) {
            show(formatNumbers({view->anaglyph().green}));
            return;
        }
        const auto value = parseDisplayNumber(ctx.args->front());
        if (!value) {
            spdlog::warn("anaglyph_green: '{}' is not a number", ctx.args->front());
            return;
        }
        view->setAnaglyphGreen(*value);
        UserSettings::instance().setAnaglyphGreen(view->anaglyph().green);
        // The value has been set and stored by now; the hint explains why the picture does not
        // change until another mode is chosen.
        if (view->anaglyph().mode == AnaglyphMode::gray) show("gray uses no green — try half-color");
    };
    built["anaglyph_leak"] = [this, show](CommandContext& ctx) {
        if (!view) return;
        const std::vector<std::string>& words = *ctx.args;
        // Starts as a copy of the held values so that a single number can replace one of them and
        // keep the others.
        std::array<float, 3> leak = view->anaglyph().leak;
        if (words.empty()) {
            show(formatNumbers({leak[0], leak[1], leak[2]}));
            return;
        }
        const auto values = readNumbers(words);
        if (!values) {
            spdlog::warn("anaglyph_leak: expected numbers, got '{}'", words.front());
            return;
        }
        if (values->size() == 1) {
            leak[1] = (*values)[0];  // green leaks worst; one number is for it
        } else {
            // Two numbers set the first two values and the third to 0. With 0.1, 0.2 and 0.3 held,
            // "0.5" asks for 0.1 0.5 0.3, but "0.5 0.4" asks for 0.5 0.4 0.
            leak = {(*values)[0], (*values)[1], values->size() == 3 ? (*values)[2] : 0.0f};
        }
        view->setAnaglyphLeak(leak[0], leak[1], leak[2]);
        const std::array<float, 3> held = view->anaglyph().leak;
        UserSettings::instance().setAnaglyphLeak(held[0], held[1], held[2]);
    };
    built["anaglyph_balance"] = [this, show](CommandContext& ctx) {
        if (!view) return;
        const std::vector<std::string>& words = *ctx.args;
        if (words.empty()) {
            const std::array<float, 2> balance = view->anaglyph().balance;
            show(formatNumbers({balance[0], balance[1]}));
            return;
        }
        const auto values = readNumbers(words);
        if (!values) {
            spdlog::warn("anaglyph_balance: expected numbers, got '{}'", words.front());
            return;
        }
        // A single number is for the right eye and puts the left back to 1, whatever it was: "0.8"
        // means 1 and 0.8, while "0.9 0.8" sets both.
        const float left = values->size() == 2 ? (*values)[0] : 1.0f;
        const float right = values->back();
        view->setAnaglyphBalance(left, right);
        const std::array<float, 2> held = view->anaglyph().balance;
        UserSettings::instance().setAnaglyphBalance(held[0], held[1]);
    };
    built["coordinate_offset"] = [this, show](CommandContext& ctx) {
        if (!view) return;
        if (ctx.args->empty()) {
            show(formatNumbers({view->overlaySettings().coordinateOffset}));
            return;
        }
        const auto value = parseDisplayNumber(ctx.args->front());
        if (!value) {
            spdlog::warn("coordinate_offset: '{}' is not a number", ctx.args->front());
            return;
        }
        // Judged on the typed number, before the view takes it: 0.75 brings the hint and 0.6 does
        // not.
        if (*value > kOffsetOnWood) show("Past the edge of the wood — the margin is 0.85 spacings");
        // Kept for this run only: a hint, not a refusal.
        view->setCoordinateOffset(*value);
    };

    // "coordinate_color" and "evaluation_color".
    const auto colour = [this, show](const char* name, Rgba KivraView::OverlaySettings::*field,
                                     void (KivraView::*set)(const Rgba&),
                                     void (UserSettings::*store)(const std::string&),
                                     const char* resetNotice) {
        return [this, show, name, field, set, store, resetNotice](CommandContext& ctx) {
            if (!view) return;
            if (ctx.args->empty()) {
                show(formatColor(view->overlaySettings().*field));
                return;
            }
            const std::string& word = ctx.args->front();
            // Lets "RESET" and "#FFAA00" work in any case, while the warning still quotes what was
            // typed.
            const std::string lower = toLowerCopy(word);
            if (lower == "reset" || lower == "default") {
                // The configured colour is read at start; until then the
                // labels keep the ink they have.
                (UserSettings::instance().*store)("");
                // The view's colour is not touched on this path, so the notice has to say that a
                // restart is needed.
                show(resetNotice);
                return;
            }
            const auto parsed = parseColor(lower);
            if (!parsed) {
                spdlog::warn("{}: '{}' is not #rgb, #rrggbb or #rrggbbaa", name, word);
                return;
            }
            (view->*set)(*parsed);
            (UserSettings::instance().*store)(formatColor(*parsed));
        };
    };
    built["coordinate_color"] = colour("coordinate_color", &KivraView::OverlaySettings::coordinateColor,
                                       &KivraView::setCoordinateColor, &UserSettings::setCoordinateColor,
                                       "Coordinate colour reset — restart to reload the configured default");
    built["evaluation_color"] = colour("evaluation_color", &KivraView::OverlaySettings::evaluationColor,
                                       &KivraView::setEvaluationColor, &UserSettings::setEvaluationColor,
                                       "Evaluation colour reset — restart to reload the configured default");

    // -----------------------------------------------------------------------
    // 5. Camera and scene shader
    // -----------------------------------------------------------------------

    const auto onView = [this](void (KivraView::*call)()) {
        // Wraps a view method that takes and returns nothing. The view is tested at each call, and
        // without one the command does nothing.
        return [this, call](CommandContext&) {
            if (view) (view->*call)();
        };
    };
    // Written out instead of using onView because it also asks for a repaint after the camera has
    // been reset.
    built["reset camera"] = [this, redraw](CommandContext&) {
        if (!view) return;
        view->resetCamera();
        redraw();
    };
    built["save camera"] = onView(&KivraView::saveCamera);
    built["delete camera"] = onView(&KivraView::deleteCamera);
    built["zoom stones"] = onView(&KivraView::zoomToStones);
    built["pan camera"] = onView(&KivraView::endPan);
    built["rotate camera"] = onView(&KivraView::endRotate);
    built["zoom camera"] = onView(&KivraView::endZoom);
    built["animate"] = onView(&KivraView::replayIntro);
    built["free camera toggle"] = [this](CommandContext&) {
        if (view) view->toggleCameraConstrained();
    };

    built["cycle shaders"] = [this](CommandContext&) {
        // Any link may be missing: the game, its context, the document or the element. Each step
        // passes null on, and the cast also gives null when the element is not a select, so the
        // one test below covers them all.
        docui::Context* context = game ? game->GetContext() : nullptr;
        docui::ElementDocument* document = context ? context->GetDocument("game_window") : nullptr;
        auto* select =
            document
                ? dynamic_cast<docui::ElementFormControlSelect*>(document->GetElementById("selectShader"))
                : nullptr;
        // The test for zero options also protects the remainder below from dividing by zero. With
        // three options, the last index 2 goes on to (2 + 1) % 3 = 0.
        if (!select || select->GetNumOptions() == 0) return;
        // The select's own change event switches the shader and remembers it.
        select->SetSelection((select->GetSelection() + 1) % select->GetNumOptions());
    };

    // The tones last for the run; "save camera" stores them. Inside the main
    // loop's pass, so the Metrics bit is set without waking it.
    const auto tone = [this](const char* name, float step, float (SceneProgram::*get)() const,
                             void (SceneProgram::*set)(float), bool logBefore) {
        return [this, name, step, get, set, logBefore](CommandContext&) {
            if (!view) return;
            SceneProgram& shader = view->sceneProgram();
            // The step carries its own sign, and no limit is applied here: from 1.0, a step of
            // 0.025 asks for 1.025.
            const float next = (shader.*get)() + step;
            if (logBefore) spdlog::debug("new {} = {}", name, next);
            (shader.*set)(next);
            // Read back after the setter, so this logs what the shader holds; the branch before
            // the setter logs what was asked for.
            if (!logBefore) spdlog::debug("new {} = {}", name, (shader.*get)());
            view->markRepaint(RepaintFlags::Metrics);
        };
    };
    // Gamma and contrast differ from their "decrease" twins only in the sign of the step. Getter
    // and setter must name the same tone, or one value would be overwritten with another's.
    built["increase gamma"] = tone("gamma", kToneStep, &SceneProgram::gamma, &SceneProgram::setGamma, true);
    built["decrease gamma"] = tone("gamma", -kToneStep, &SceneProgram::gamma, &SceneProgram::setGamma, true);
    built["increase contrast"] =
        tone("contrast", kToneStep, &SceneProgram::contrast, &SceneProgram::setContrast, true);
    built["decrease contrast"] =
        tone("contrast", -kToneStep, &SceneProgram::contrast, &SceneProgram::setContrast, true);
    // The last argument is false for these four, so the log shows the value after the setter has
    // run.
    built["increase eof"] = tone("eof", kStereoStep, &SceneProgram::eof, &SceneProgram::setEof, false);
    built["decrease eof"] = tone("eof", -kStereoStep, &SceneProgram::eof, &SceneProgram::setEof, false);
    built["increase dof"] = tone("dof", kStereoStep, &SceneProgram::dof, &SceneProgram::setDof, false);
    built["decrease dof"] = tone("dof", -kStereoStep, &SceneProgram::dof, &SceneProgram::setDof, false);
    // Sets fixed values instead of stepping, so it does not use `tone`. Gamma returns to 1 and
    // contrast to 0; eof and dof keep their values.
    built["reset contrast and gamma"] = [this](CommandContext&) {
        if (!view) return;
        view->sceneProgram().setGamma(1.0f);
        view->sceneProgram().setContrast(0.0f);
        view->markRepaint(RepaintFlags::Metrics);
    };
}

}  // namespace kivra
