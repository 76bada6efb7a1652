// The catalogue: every command of the program with its argument range and
// help text (what "help" lists and the arity error quotes), and the handlers
// of those whose bodies live here. A command whose body is not part of this
// build is still registered, so names, ranges and help stay complete; it
// logs that it is not available and refuses.
#include "engine/GameController.h"
#include "app/recorder/SessionRecorder.h"
#include "game/KivraModel.h"
#include "ui/ElementGame.h"
#include "ui/EventRouting.h"
#include "ui/KivraControl.h"
#include "ui/TextHelpers.h"
#include "view/ViewEnums.h"

#include <spdlog/spdlog.h>

#include <filesystem>
#include <unordered_map>

namespace kivra {

namespace {

// Commands are bound to behaviour in two steps: registerCommands() first collects handlers in a
// temporary map keyed by name, then walks a fixed table and registers each row with the handler of
// the same name, or with a substitute when the map has none. The table therefore decides which
// names exist, and the map only supplies bodies. The handlers work on the members model,
// controller and game, any of which may be null, so they test them before use. Undo, navigation
// and territory also ask the available-actions check before they request anything from the
// controller.
struct CatalogueEntry {
    // Used as the lookup key into the handler map, so it must match the key character for
    // character. Spaces are part of the name: "undo move" is one command, not a command with an
    // argument.
    const char* name;
    int minArgs;
    // Inclusive, like minArgs: load_sgf has 1 and 2, so it takes a path alone or a path and a game
    // index. Equal values mean a fixed count.
    int maxArgs;
    const char* help;
};

// Rows are registered in this order. Each name should appear once, because registration moves the
// handler out of the map and a second row of the same name would find only the moved-from remains.
// When a command is renamed, the row and the key its handler is stored under must change together;
// otherwise the row gets the substitute and the handler is dropped with the map.
constexpr CatalogueEntry kCatalogue[] = {
    {"help", 0, 0, "list every registered command"},
    {"nop", 0, 0, "does nothing; used by UI elements that only swallow the event"},
    {"quit", 0, 0, "save and exit (prompts when a game is in progress)"},
    {"toggle_fullscreen", 0, 0, "toggle fullscreen"},
    {"toggle_sound", 0, 0, "toggle sound effects"},
    {"toggle_fps", 0, 0, "toggle the frame rate limiter"},
    {"toggle_log", 0, 1, "[on|off] — show or hide the message log"},
    {"log_clear", 0, 0, "empty the message log"},
    {"report_bug", 0, 0, "write the recent interactions to a replayable bug report"},
    {"msg", 0, 0, "dismiss the status message"},
    {"prompt_yes", 0, 0, "confirm the active prompt"},
    {"prompt_ok", 0, 0, "confirm the active prompt"},
    {"prompt_no", 0, 0, "dismiss the active prompt"},
    {"prompt_cancel", 0, 0, "dismiss the active prompt"},
    {"new_game", 1, 1, "<size> — start a new game on a size x size board"},
    {"board_size", 1, 1, "<size> — as the board-size dropdown, confirmation included"},
    {"handicap", 1, 1, "<stones> — as the handicap dropdown, confirmation included"},
    {"komi", 1, 1, "<points> — as the komi dropdown, refused once play has begun"},
    {"switch_player", 2, 2, "<black|white> <name-or-index> — assign a player to one colour"},
    {"start", 0, 0, "start/resume engine play"},
    {"pass", 0, 0, "pass"},
    {"resign", 0, 0, "resign the game"},
    {"clear", 0, 0, "clear the board and start over (prompts first)"},
    {"undo move", 0, 0, "take back the last move"},
    {"play once", 0, 0, "ask the kibitz engine for one move"},
    {"toggle ai vs ai", 0, 0, "toggle engine-versus-engine play"},
    {"toggle_analysis_mode", 0, 0, "switch between match and analysis mode"},
    {"toggle_territory", 0, 0, "toggle territory display"},
    {"click", 2, 2, "<col> <row> — place a stone as if the board was clicked there"},
    {"mouse_click", 2, 2,
     "<x> <y> — click at a window pixel, as the mouse would. The point is whatever the ray finds, which is "
     "what makes it usable where a scenario must act on the point it is hovering without knowing which one "
     "that is"},
    {"mouse_move", 2, 2,
     "<x> <y> — move the pointer to a window pixel, as the mouse would; for scenarios and the recorder, "
     "which otherwise cannot hover anything"},
    {"navigate_start", 0, 0, "jump to the start of the game"},
    {"navigate_end", 0, 0, "jump to the end of the current branch"},
    {"navigate_back", 0, 0, "step one move back"},
    {"navigate_forward", 0, 0, "step one move forward"},
    {"prev_game", 0, 0, "previous game in the loaded SGF collection"},
    {"next_game", 0, 0, "next game in the loaded SGF collection"},
    {"save", 0, 0, "save the game record now"},
    {"archive", 0, 0, "move the daily record to a timestamped file"},
    {"load_sgf", 1, 2, "<path> [gameIndex] — load an SGF without the file chooser"},
    {"load_tsumego", 1, 2, "<path> [gameIndex] — load an SGF as a tsumego problem"},
    {"load", 0, 0, "open the SGF file chooser"},
    {"chooser_open", 0, 0, "open the SGF file chooser"},
    {"chooser_cancel", 0, 0, "close the file chooser without loading"},
    {"chooser_confirm", 0, 0, "load the selected file and game"},
    {"chooser_path", 1, 1, "<dir> — browse to a directory"},
    {"chooser_up", 0, 0, "browse to the parent directory"},
    {"chooser_select_file", 1, 1, "<name> — select a file by name"},
    {"chooser_select_game", 1, 1, "<index> — select a game within the file"},
    {"chooser_tsumego", 1, 1, "<on|off> — set the tsumego toggle"},
    {"chooser_files_page", 1, 1, "<next|prev> — page the file list"},
    {"chooser_games_page", 1, 1, "<next|prev> — page the game list"},
    {"toggle_evaluation", 0, 1, "[on|off] — show or hide the live evaluation overlay"},
    {"toggle_evaluation_moves", 0, 1, "[on|off] — show or hide the engine's suggested moves on the board"},
    {"toggle_evaluation_readout", 0, 1,
     "[on|off] — show or hide the win rate and score estimate on the board's edge"},
    {"toggle_wait_clock", 0, 1,
     "[on|off] — show or hide the elapsed-seconds clock while the program is busy"},
    {"evaluation_align", 0, 1,
     "[left|center|right] — where the board readout sits along the edge; with no argument, cycles through "
     "them"},
    {"evaluation_color", 0, 1,
     "[#rrggbb|#rrggbbaa|reset] — the ink of the board readout; alpha is what makes it read as part of the "
     "wood"},
    {"toggle_coordinates", 0, 1, "[on|off] — column letters and row numbers on the board's margins"},
    {"coordinate_offset", 0, 1,
     "[spacings] — how far the coordinate labels sit into the margin; 0.425 centres them, past ~0.7 they "
     "hang off the wood"},
    {"coordinate_color", 0, 1, "[#rrggbb|#rrggbbaa|reset] — the ink of the board's coordinate labels"},
    {"toggle_last_move_overlay", 0, 0, "toggle the last move marker"},
    {"toggle_next_move_overlay", 0, 0, "toggle the next move marker"},
    {"anaglyph", 0, 1,
     "[gray|half-color|color|dubois] — how a stereo shader combines the two eyes; with no argument, cycles "
     "through them"},
    {"anaglyph_strength", 0, 1,
     "[0..1] — how much of each eye's colour survives against its brightness; 1 is the mode as published, 0 "
     "collapses it to gray"},
    {"anaglyph_leak", 0, 3,
     "[r g b] — crosstalk cancelled per channel, for the glasses you actually have; try raising g first, "
     "since red filters leak green worst"},
    {"anaglyph_green", 0, 1,
     "[0..1] — how much green the colour modes use; the dial for lenses that pass green through both "
     "filters, where no clean split exists"},
    {"anaglyph_balance", 0, 2,
     "[left right] — per-eye gain, for glasses whose filters pass different amounts of light; a blue lens is "
     "much darker than a red one"},
    {"glasses", 0, 1,
     "[red-cyan|red-blue] — which channels reach which eye; red/blue lenses block green, so it belongs to "
     "the left eye there instead of the right"},
    {"pointer", 0, 1,
     "[auto|always|never] — when the board draws its own pointer instead of the window system's; auto means "
     "under a stereo shader, where the native one cannot be at the right depth"},
    {"animate", 0, 0, "run the camera intro animation"},
    {"reset camera", 0, 0, "restore the default camera"},
    {"save camera", 0, 0, "store the current camera as the preset"},
    {"delete camera", 0, 0, "forget the stored camera preset"},
    {"zoom stones", 0, 0, "frame the stones on the board"},
    {"pan camera", 0, 0, "end an interactive camera pan"},
    {"rotate camera", 0, 0, "end an interactive camera rotation"},
    {"zoom camera", 0, 0, "end an interactive camera zoom"},
    {"free camera toggle", 0, 0, "toggle the horizontal camera lock"},
    {"cycle shaders", 0, 0, "select the next shader"},
    {"increase gamma", 0, 0, "raise gamma"},
    {"decrease gamma", 0, 0, "lower gamma"},
    {"increase contrast", 0, 0, "raise contrast"},
    {"decrease contrast", 0, 0, "lower contrast"},
    {"reset contrast and gamma", 0, 0, "restore default contrast and gamma"},
    {"increase eof", 0, 0, "raise the stereo eye offset factor"},
    {"decrease eof", 0, 0, "lower the stereo eye offset factor"},
    {"increase dof", 0, 0, "raise the depth of field"},
    {"decrease dof", 0, 0, "lower the depth of field"},
    {"genmove", 0, 0, "reserved for a future \"resume match from here\" feature (no-op)"},
};

}  // namespace

// Builds all handlers before registering any, so the order in which they are assigned below does
// not affect the order of the catalogue. The handlers capture this, so the object must outlive
// every registered command.
void KivraControl::registerCommands() {
    BuiltCommands built;
    // Returns a reference to the context's own argument list, without a copy. Handlers index it
    // with [0] unchecked and rely on the catalogue row's minimum of 1, so lowering that minimum
    // means adding a size check in the handler.
    const auto args = [](CommandContext& ctx) -> const std::vector<std::string>& { return *ctx.args; };

    // ---- program, messages and log

    built["help"] = [this](CommandContext&) { logHelp(); };
    built["nop"] = [](CommandContext&) {};
    // Kept so that recorded sessions that name it still replay.
    built["genmove"] = [](CommandContext&) {};
    // Control runs through up to two questions: first whether to abandon an unfinished game, then,
    // only if saving fails, whether to quit anyway. Answering no to either leaves the program
    // running.
    built["quit"] = [this](CommandContext&) {
        // The flag is set before the hook is called, so code run by the hook already sees the quit
        // as requested. Without a hook the flag alone carries the request.
        const auto quitNow = [this] {
            quitRequested = true;
            if (hooks.requestQuit) hooks.requestQuit();
        };
        // The game is saved before the program goes. When that fails the
        // player decides, knowing why and where the game will be kept instead
        // (the shutdown writes it there); a script, with nobody to ask, quits
        // and says so.
        const auto leave = [this, quitNow] {
            if (saveSessionState()) {
                quitNow();
                return;
            }
            // Without a model both strings stay empty; the reason is then replaced by the general
            // text below, so the player and the log never get a blank explanation.
            const std::string target = model ? model->gameRecord().sessionPath() : std::string();
            std::string reason = model ? model->gameRecord().lastSaveError() : std::string();
            if (reason.empty()) reason = "could not write to disk";
            const std::string refuge = rescuePath();
            const char* fallback = "The game could not be saved to %s (%s). Quit anyway? It will be kept in %s";
            // The letters "sss" stand for the three %s in the template: target, reason and refuge,
            // in that order. A change to the fallback text must keep the count and order of its
            // placeholders in step with the arguments. Without a game object there is no template
            // source and nobody to ask, so the question stays empty and is not used.
            const std::string question =
                game ? formatChecked(game->getTemplateText("tplQuitSaveFailed", fallback), fallback, "sss",
                                     target.c_str(), reason.c_str(), refuge.c_str())
                     : std::string();
            // Tested before the prompt because a script could not answer it and the quit would
            // never complete.
            if (!game || (hooks.isScripted && hooks.isScripted())) {
                spdlog::warn("quit: the game could not be saved to {} ({}); it goes to {}", target, reason, refuge);
                quitNow();
                return;
            }
            game->promptYesNo(question, [quitNow](bool yes) {
                if (yes) quitNow();
            });
        };
        // A null snapshot counts as no game in progress. The && chain also means that model is
        // dereferenced only when a snapshot came from it.
        const SnapshotPtr snapshot = model ? model->snapshot() : nullptr;
        // An empty board (moveCount 0) or a finished game skips the first question and goes
        // straight to saving. A game with one move that is not finished is asked about.
        const bool inProgress =
            snapshot && snapshot->moveCount > 0 && model->getPhase() != GamePhase::finished;
        if (inProgress && game) {
            game->promptYesNo("templateQuitWithoutFinishing", [leave](bool yes) {
                if (yes) leave();
            });
            return;
        }
        // Also reached with a game in progress when there is no game object to show the prompt;
        // the save is still attempted first.
        leave();
    };
    // An empty path from writeReport is the sign of failure, and the failure record then says
    // which step went wrong. On success the message shown is the path itself.
    built["report_bug"] = [this](CommandContext& ctx) {
        const std::string folder = "reports";
        SessionRecorder::ReportFailure failure;
        const std::string path = SessionRecorder::instance().writeReport(folder, &failure);
        // Set before the test for a game object, so that the caller learns of the failure even
        // when no message can be shown.
        if (path.empty()) ctx.ok = false;
        if (!game) return;
        if (!path.empty()) {
            // Kept apart from a write failure because having nothing recorded is no fault of the
            // folder, so no path or system error is shown.
            game->showMessage(path);
        } else if (failure.failed == SessionRecorder::ReportFailure::Step::NothingRecorded) {
            game->showMessage(game->getTemplateText("tplNothingRecorded", "Nothing recorded yet"));
        } else {
            // The fault is in the folder, not in the recording: say which and why.
            std::error_code ec;
            // The error_code overload does not throw. If the absolute path cannot be worked out,
            // the message below names the relative folder instead.
            const std::filesystem::path where = std::filesystem::absolute(folder, ec);
            const char* fallback = "The bug report could not be written in %s: %s";
            // Path and error text are escaped because they go into RML, where characters such as <
            // or & would be read as markup. The temporary strings behind c_str() live until the
            // end of this full expression, so the pointers may be passed on directly but not kept.
            game->showMessage(formatChecked(game->getTemplateText("tplReportFailed", fallback), fallback,
                                            "ss", escapeRml(ec ? folder : where.string()).c_str(),
                                            escapeRml(failure.error).c_str()));
        }
    };
    built["msg"] = [this](CommandContext&) {
        if (game) game->clearMessage();
    };
    // Makes a handler with the answer fixed in it, so the four prompt names below share two
    // behaviours: yes and ok confirm, no and cancel dismiss.
    const auto answer = [this](bool yes) {
        return [this, yes](CommandContext&) {
            if (game) game->answerPrompt(yes);
        };
    };
    built["prompt_yes"] = answer(true);
    built["prompt_ok"] = answer(true);
    built["prompt_no"] = answer(false);
    built["prompt_cancel"] = answer(false);

    // ---- game

    built["new_game"] = [this, args](CommandContext& ctx) {
        const std::string& word = args(ctx)[0];
        int size = 0;
        // The board holds at most 19 lines; a larger size must not reach it.
        if (!parseIntExact(word, size) || size < kMinBoardSize || size > kMaxBoardSize) {
            spdlog::warn("new_game: '{}' is not a valid board size ({}..{})", word, kMinBoardSize,
                         kMaxBoardSize);
            ctx.ok = false;
            return;
        }
        newGame(size);
    };
    built["board_size"] = [this, args](CommandContext& ctx) {
        const std::string& word = args(ctx)[0];
        int size = 0;
        // Unlike new_game, a word that is not a number and a number out of range are reported
        // separately. Both set ok to false and leave the board untouched.
        if (!parseIntExact(word, size)) {
            spdlog::warn("board_size: '{}' is not a number", word);
            ctx.ok = false;
            return;
        }
        if (size < kMinBoardSize || size > kMaxBoardSize) {
            spdlog::warn("board_size: {} is not a valid board size ({}..{})", size, kMinBoardSize,
                         kMaxBoardSize);
            ctx.ok = false;
            return;
        }
        setBoardSize(size, {});
    };
    built["handicap"] = [this, args](CommandContext& ctx) {
        const std::string& word = args(ctx)[0];
        int stones = 0;
        // Only whether the word is a number is checked here; the count itself is passed to
        // setHandicap() as given.
        if (!parseIntExact(word, stones)) {
            spdlog::warn("handicap: '{}' is not a number", word);
            ctx.ok = false;
            return;
        }
        setHandicap(stones, {});
    };
    built["toggle ai vs ai"] = [this](CommandContext&) {
        // Reads the current state and sets its opposite, so running the command twice restores the
        // first setting.
        if (controller) controller->setAiVsAi(!controller->aiVsAi());
        if (game) game->requestRepaint(RepaintFlags::Redraw);
    };
    built["undo move"] = [this](CommandContext&) {
        if (!controller) return;
        // Taken once and used for both the decision and the refusal, so the reason given belongs
        // to the same state that caused it.
        const ActionInputs inputs = actionInputs();
        if (!computeAvailableActions(inputs).undo) {
            spdlog::debug("undo move refused by availableActions()");
            refuseForNow(inputs, "no move could be taken back");
            return;
        }
        // Makes the same request as navigate_back, but under a different condition: this command
        // needs the undo action to be available, that one needs navigate.
        controller->requestNavigateBack();
    };
    // The new state goes back to the caller in ctx.value. When the action is unavailable the
    // handler returns early, leaving the value as it was and asking for no repaint.
    built["toggle_territory"] = [this](CommandContext& ctx) {
        if (!model || !availableActions().territory) return;
        if (controller) ctx.value = controller->toggleTerritory();
        if (game) game->requestRepaint(RepaintFlags::StonesAndOverlays);
    };

    // ---- navigation

    const auto navigation = [this](const char* name, void (GameController::*request)()) {
        return [this, name, request](CommandContext&) {
            // The model is needed only for the phase in the log line, but without it the request
            // is not made either.
            if (!controller || !model) return;
            spdlog::debug("Navigation command '{}': isThinking={}, isRunning={}, phase={}", name,
                          controller->isEngineThinking(), controller->isRunning(),
                          gamePhaseName(model->getPhase()));
            const ActionInputs inputs = actionInputs();
            if (!computeAvailableActions(inputs).navigate) {
                spdlog::debug("Navigation command '{}' refused by availableActions()", name);
                refuseForNow(inputs, "the record could not be stepped through");
                return;
            }
            (controller->*request)();
        };
    };
    built["navigate_start"] = navigation("navigate_start", &GameController::requestNavigateToStart);
    built["navigate_end"] = navigation("navigate_end", &GameController::requestNavigateToEnd);
    built["navigate_back"] = navigation("navigate_back", &GameController::requestNavigateBack);
    built["navigate_forward"] = navigation("navigate_forward", &GameController::requestNavigateForward);

    addGameCommands(built);
    addDisplayCommands(built);
    addChooserCommands(built);

    // Walks the table, not the map, so a handler with no row is never registered and disappears
    // with the map.
    for (const auto& entry : kCatalogue) {
        auto handler = built.find(entry.name);
        // Records the names that get the substitute, so they can be told apart from commands with
        // a real handler.
        if (handler == built.end()) catalogueWithoutHandler.push_back(entry.name);
        // The range and help come from the row in either case, so a command without a body is
        // listed and described like the others. Moving the handler is possible because the map is
        // discarded when this function returns.
        registerCommand(entry.name, entry.minArgs, entry.maxArgs, entry.help,
                        handler != built.end() ? std::move(handler->second) : unbuilt(entry.name));
    }
}

}  // namespace kivra
