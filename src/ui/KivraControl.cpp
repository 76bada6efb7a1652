/*
 * Runs named commands given as text and gathers the inputs that decide which actions are open. A
 * line is resolved to a name and argument words; dispatch then finds the entry, checks the
 * argument count, brackets the handler with the session recorder and sets the toggle of the same
 * name. Handlers report back through the context: ok says whether they went through, value carries
 * a toggle's new state. The command map is filled on first use.
 */
#include "ui/KivraControl.h"

#include "app/recorder/SessionRecorder.h"
#include "config/Configuration.h"
#include "engine/GameController.h"
#include "game/KivraModel.h"
#include "ui/ElementGame.h"
#include "ui/TextHelpers.h"

#include <spdlog/spdlog.h>

#include <exception>
#include <utility>

namespace kivra {

KivraControl::KivraControl(ElementGame* game, KivraModel* model, KivraView* view, GameController* controller,
                           UiHooks hooks)
    : game(game), model(model), view(view), controller(controller), hooks(std::move(hooks)) {}

KivraControl::~KivraControl() {
    shutdown();
}

void KivraControl::shutdown() {
    // The destructor comes here too, so after an explicit shutdown the flag keeps the controller
    // from being interrupted a second time.
    if (shutDown_) return;
    shutDown_ = true;
    spdlog::debug("GAME DESTRUCT");
    if (controller) controller->interrupt();
}

// ---------------------------------------------------------------------------
// Registry and dispatcher
// ---------------------------------------------------------------------------

void KivraControl::registerCommand(const std::string& name, int minArgs, int maxArgs, const char* help,
                                   CommandHandler handler) {
    commands[name] = Command{std::move(handler), minArgs, maxArgs, help};
}

void KivraControl::executeCommandLine(const std::string& line) {
    if (commands.empty()) registerCommands();
    // Tested before splitting: otherwise "reset camera" would be looked up as "reset" with the
    // argument "camera".
    if (commands.count(line)) {
        dispatch(line, {});
        return;
    }
    std::vector<std::string> words = splitCommandLine(line);
    if (words.empty()) return;
    const std::string name = std::move(words.front());
    words.erase(words.begin());
    dispatch(name, words);
}

void KivraControl::dispatch(const std::string& name, const std::vector<std::string>& args) {
    // Repeated here because dispatch is public and may be the first call, without a command line
    // before it.
    if (commands.empty()) registerCommands();
    auto found = commands.find(name);
    if (found == commands.end()) {
        spdlog::warn("Unknown command '{}' — run 'help' to list the known commands", name);
        return;
    }
    // Copied: a handler may register commands and so replace this entry.
    const Command command = found->second;
    const int count = static_cast<int>(args.size());
    // Both bounds are inclusive: with 0..1, no word or one word passes and two are refused. The
    // refusal comes before beginCommand, so the recorder is not told of the call.
    if (count < command.minArgs || count > command.maxArgs) {
        spdlog::warn("Command '{}' takes {}..{} argument(s), got {} — usage: {} {}", name, command.minArgs,
                     command.maxArgs, count, name, command.help);
        return;
    }

    SessionRecorder& recorder = SessionRecorder::instance();
    // State and idleness are read before the handler runs, so they show what the command started
    // from.
    recorder.beginCommand(name, args, stateJson(), isIdle());
    CommandContext ctx;
    ctx.args = &args;
    try {
        // Lives only inside the try block, so it ends before a catch body runs, also when the
        // handler throws.
        SessionRecorder::CommandScope scope(recorder);
        command.handler(ctx);
    } catch (const std::exception& error) {
        // A failing command must not take the program down with it.
        spdlog::error("Command '{}' failed: {}", name, error.what());
        // Leaving here skips endCommand and the toggle update, since the context's value may not
        // have been set yet.
        return;
    } catch (...) {
        spdlog::error("Command '{}' failed", name);
        return;
    }
    // A handler that refuses by clearing ok still gets its closing state recorded; only the toggle
    // update is skipped.
    recorder.endCommand(stateJson());
    if (ctx.ok && game) game->setToggleState(name, ctx.value);
}

void KivraControl::logHelp() const {
    spdlog::info("{} commands registered:", commands.size());
    for (const auto& [name, command] : commands) spdlog::info("  {:<26} {}", name, command.help);
}

KivraControl::CommandHandler KivraControl::unbuilt(const std::string& name) {
    // The name is captured by value because the handler is kept in the map long after the caller's
    // string may be gone.
    return [name](CommandContext& ctx) {
        spdlog::warn("{}: not available in this build yet", name);
        ctx.ok = false;
    };
}

// Writes `next` only when it returns true. With `clearOk` false an invalid word leaves ok as it
// was, so dispatch may still set the toggle, to whatever the context's value holds.
bool KivraControl::readToggle(const char* name, CommandContext& ctx, bool current, bool clearOk, bool& next) {
    if (ctx.args->empty()) {
        next = !current;
        return true;
    }
    const std::string& word = ctx.args->front();
    const auto parsed = parseToggleWord(word);
    if (!parsed) {
        spdlog::warn("{}: expected on or off, got '{}'", name, word);
        if (clearOk) ctx.ok = false;
        return false;
    }
    next = *parsed;
    return true;
}

// ---------------------------------------------------------------------------
// Available actions
// ---------------------------------------------------------------------------

ActionInputs KivraControl::actionInputs() const {
    ActionInputs in;
    in.ready = acceptsUiEvents();
    if (!in.ready || !model || !controller) {
        // The remaining inputs keep their defaults, and the model and controller are not touched
        // below unless both exist.
        in.ready = false;
        return in;
    }
    in.phase = model->getPhase();
    in.engineThinking = controller->isEngineThinking();
    in.engineTurnAhead = controller->isEngineTurnAhead();
    in.localMovePending = controller->hasPendingLocalMove();
    in.handicapWaits = controller->handicapAwaitsReferee();
    in.humanToMove = controller->isHumanToMove();
    in.engineToMove = controller->isEngineToMove();
    // Two engines seated in analysis mode do not count as a game between engines.
    in.engineVsEngine = (controller->aiVsAi() || controller->areBothPlayersEngines()) &&
                        controller->mode() != GameMode::Analysis;
    in.tsumego = model->snapshot()->tsumego;
    const SnapshotPtr snapshot = model->snapshot();
    in.badMoveOnPath = snapshot->badMoveOnPath;
    in.atEnd = snapshot->atEnd;
    in.showTerritory = snapshot->showTerritory;
    // The snapshot's setup lists, not the model's: those change on the game
    // thread without a lock we could take here.
    in.hasContent = snapshot->moveCount > 0 || !snapshot->blackSetup.empty() ||
                    !snapshot->whiteSetup.empty() || snapshot->mainLineMoves > 0;
    // What a save would write: a problem's moves, which never reach the
    // session file, leave Save dark.
    in.unsaved = model->gameRecord().sessionUnsaved();
    // Only the analysis controller knows whether its engine can evaluate (an
    // engine that speaks no analysis command would light switches that do
    // nothing); whether it is on is the toggle's own state.
    in.evaluationAvailable = game != nullptr && game->analysis.available();
    in.noReferee = !controller->refereeJoinedOrComing();
    return in;
}

}  // namespace kivra
