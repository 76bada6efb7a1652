// The game and file commands: play ("start", "pass", "resign", "play once",
// "clear", "toggle_analysis_mode"), the board's pointer and click commands,
// game set-up ("komi", "switch_player"; the sizes and handicap are in the
// catalogue's own table), and the files: "save", "archive", "load_sgf",
// "load_tsumego", "prev_game" and "next_game".
//
// The play commands ask the available actions first and refuse with a debug
// line; what the user is meant to read goes to the message line through the
// main document's templates. Commands that replace the game hand their work
// to the controller's runOrDefer, so an engine that is thinking finishes its
// move first; their actions capture plain values only.
#include "app/recorder/SessionRecorder.h"
#include "config/UserSettings.h"
#include "engine/GameController.h"
#include "engine/Player.h"
#include "game/KivraModel.h"
#include "ui/ElementGame.h"
#include "ui/EventHandlerFileChooser.h"
#include "ui/EventRouting.h"
#include "ui/KivraControl.h"
#include "ui/TextHelpers.h"
#include "view/KivraView.h"
#include "view/ViewEnums.h"

#include <fcntl.h>
#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace kivra {

namespace {


namespace fs = std::filesystem;

// Moves `from` to `to` unless `to` exists. An existing target is never
// replaced: where the file system cannot promise that in one step, the test
// and the rename follow each other closely instead.
std::error_code renameNoReplace(const std::string& from, const std::string& to) {
    // With RENAME_NOREPLACE the kernel does the test and the rename as one step and fails with
    // EEXIST when the target is there, so no other program can slip a file in between.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    const int error = errno;
    // EINVAL is the answer of a file system without the flag, ENOSYS that of a kernel without the
    // call; only these two lead to the fallback below. Any other error, EEXIST included, goes
    // straight back to the caller.
    if (error != EINVAL && error != ENOSYS) return {error, std::generic_category()};
    std::error_code ec;
    // A missing target leaves ec clear and gives false. A set ec means the lookup itself failed,
    // and then nothing is renamed.
    if (fs::exists(to, ec)) return std::make_error_code(std::errc::file_exists);
    if (ec) return ec;
    fs::rename(from, to, ec);
    return ec;
}

// The stamp becomes a file name, so the time has hyphens instead of colons. The fields run from
// year to second at fixed width, so names sort by local time; with a four-digit year it is 19
// characters long.
std::string localTimeStamp() {
    const std::tm now = systemLocalTime();
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%dT%H-%M-%S", &now);
    return text;
}

}  // namespace

// Nothing is carried out here: each handler captures this and tests the pointers it needs when its
// command is issued, not when the table is built. A handler reports a refusal by clearing ctx.ok.
void KivraControl::addGameCommands(BuiltCommands& built) {
    // The trailing return type keeps this a reference into the context. Without it each call would
    // copy the vector, and the word references taken in the handlers would dangle.
    const auto args = [](CommandContext& ctx) -> const std::vector<std::string>& { return *ctx.args; };

    // ---- the board's pointer and clicks

    built["click"] = [this, args](CommandContext& ctx) {
        const std::string& colWord = args(ctx)[0];
        const std::string& rowWord = args(ctx)[1];
        int col = 0, row = 0;
        if (!parseIntExact(colWord, col) || !parseIntExact(rowWord, row)) {
            spdlog::warn("click: '{} {}' is not a board coordinate pair", colWord, rowWord);
            ctx.ok = false;
            return;
        }
        const int size = model ? model->boardSize() : 0;
        // Tested before readiness, so a wrong coordinate is reported as one even while the board
        // is not ready. The 0 that size falls back to is only for the log line.
        if (!model || !model->isOnBoard(Vertex{col, row})) {
            spdlog::warn("click: ({},{}) is off a {}x{} board", col, row, size, size);
            ctx.ok = false;
            return;
        }
        if (!acceptsUiEvents()) {
            spdlog::warn("click: ignored, initialization is not complete");
            SessionRecorder::instance().refuseCommand("the board was not ready");
            ctx.ok = false;
            return;
        }
        boardClick(Vertex{col, row});
    };
    // Builds the handlers of both pointer commands; click picks which of the two calls is made.
    // The handler keeps name as a bare pointer, which holds because the callers pass string
    // literals.
    const auto pointer = [this, args](const char* name, bool click) {
        return [this, args, name, click](CommandContext& ctx) {
            const std::string& xWord = args(ctx)[0];
            const std::string& yWord = args(ctx)[1];
            try {
                // stoi throws on a word that does not begin with a number and on one too large for
                // an int, such as "abc" or "99999999999". Either ends in the catch below before an
                // event has been sent.
                const int x = std::stoi(xWord);
                const int y = std::stoi(yWord);
                if (click)
                    mouseEvent(0, true, x, y);
                else
                    pointerMoved(x, y);
            } catch (const std::exception&) {
                spdlog::warn("{}: expected two integers, got '{}' '{}'", name, xWord, yWord);
                ctx.ok = false;
            }
        };
    };
    built["mouse_click"] = pointer("mouse_click", true);
    built["mouse_move"] = pointer("mouse_move", false);

    // ---- play

    built["start"] = [this](CommandContext& ctx) {
        if (!model || !controller) {
            ctx.ok = false;
            return;
        }
        spdlog::debug("start command: acceptsUiEvents={}, phase={}, isRunning={}", acceptsUiEvents(),
                      gamePhaseName(model->getPhase()), controller->isRunning());
        // The inputs are gathered once for both the decision and the refusal, so the reason given
        // fits the state that was judged.
        const ActionInputs inputs = actionInputs();
        if (!computeAvailableActions(inputs).start) {
            spdlog::debug("start refused by availableActions()");
            refuseForNow(inputs, model->getPhase() == GamePhase::playing ? "the game was being played"
                                                                         : "no engine was to move");
            ctx.ok = false;
            return;
        }
        startPlay();
        // A running loop waits for work between games: this is its work. (The
        // other ways into play hand it a move or a request, which wake it
        // after that is in place.)
        controller->wakeLoop();
        spdlog::info("Game started from menu");
    };
    built["pass"] = [this](CommandContext& ctx) {
        if (!model || !controller) {
            ctx.ok = false;
            return;
        }
        const ActionInputs inputs = actionInputs();
        if (!computeAvailableActions(inputs).pass) {
            spdlog::debug("pass refused by availableActions()");
            refuseForNow(inputs, "no one at the board was to move");
            ctx.ok = false;
            return;
        }
        const SnapshotPtr snapshot = model->snapshot();
        // A pass given on an earlier move branches off there as a variation, made for the colour
        // to move in the snapshot. At the end of the game it goes on to the ordinary path below.
        if (snapshot->navigating && !snapshot->atEnd) {
            playAsVariation(Move::pass(snapshot->colorToMove));
            return;
        }
        if (refuseWhileStepping()) {
            ctx.ok = false;
            return;
        }
        if (controller->isHumanToMove() || controller->mode() == GameMode::Analysis) {
            startPlay();
            controller->playLocalMove(controller->makeSpecialMove(MoveType::PASS));
        }
    };
    built["resign"] = [this](CommandContext& ctx) {
        if (!model || !controller) {
            ctx.ok = false;
            return;
        }
        const ActionInputs inputs = actionInputs();
        if (!computeAvailableActions(inputs).resign) {
            // Two refusals share this branch. Before the end of the game the user is told to go
            // there; at the end the obstacle is whose turn it is, and no message is shown from
            // here.
            ctx.ok = false;
            refuseForNow(inputs, inputs.atEnd ? "no one at the board was to move"
                                              : "the board showed a move before the end of the game");
            if (!inputs.atEnd)
                showTemplate("tplResignAtEndOnly", "Navigate to the end of the game to resign");
            return;
        }
        if (refuseWhileStepping()) {
            ctx.ok = false;
            return;
        }
        startPlay();
        controller->playLocalMove(controller->makeSpecialMove(MoveType::RESIGN));
    };
    built["play once"] = [this](CommandContext& ctx) {
        if (!model || !controller) {
            ctx.ok = false;
            return;
        }
        const ActionInputs inputs = actionInputs();
        if (!computeAvailableActions(inputs).kibitz) {
            spdlog::debug("play once refused by availableActions()");
            refuseForNow(inputs, "the kibitz would have given the problem's answer away");
            ctx.ok = false;
            return;
        }
        const SnapshotPtr shown = model->snapshot();
        // Before the last move, or anywhere in a problem, the request goes through
        // requestKibitzAtCursor() and play is not started. At the end of an ordinary game the
        // kibitz asks for a move in play, but a finished game is not started again for it.
        if (!shown->atEnd || shown->tsumego) {
            controller->requestKibitzAtCursor();
        } else {
            if (model->getPhase() != GamePhase::finished) startPlay();
            controller->requestKibitzMove();
        }
        if (view) view->markRepaint(RepaintFlags::Redraw);
    };
    built["toggle_analysis_mode"] = [this](CommandContext& ctx) {
        if (!controller || (model && model->snapshot()->tsumego)) {
            ctx.ok = false;
            return;
        }
        // ctx.value tells whether analysis mode is on afterwards. A controller that declines the
        // switch does not make the command fail: ctx.ok stays as it is and the value is false.
        if (controller->mode() == GameMode::Analysis) {
            controller->setGameMode(GameMode::Match);
            ctx.value = false;
        } else if (controller->setGameMode(GameMode::Analysis)) {
            ctx.value = true;
        } else {
            showTemplate("tplAnalysisAnswersEveryMove",
                         "Analysis mode answers every move — use Kibitz in match mode instead");
            ctx.value = false;
        }
        if (view) view->markRepaint(RepaintFlags::Redraw);
    };
    built["clear"] = [this](CommandContext& ctx) {
        if (!model || !controller || !game || !availableActions().clear) {
            spdlog::debug("clear refused by availableActions()");
            ctx.ok = false;
            return;
        }
        // Only picks the question: a stopped loop, a finished game or a problem asks about
        // clearing the board, anything else about starting a new game. A yes does the same in both
        // cases.
        const bool startOver = !controller->isRunning() || model->getPhase() == GamePhase::finished ||
                               model->snapshot()->tsumego;
        game->promptYesNo(startOver ? "templateClearBoard" : "templateStartNewGame", [this](bool yes) {
            if (!yes) return;
            // Saved before newGame() replaces the game, so that what is written belongs to the
            // game being left. The settings are read after the answer too, so the new game gets
            // the values in force at that moment.
            saveSessionState();
            UserSettings& settings = UserSettings::instance();
            int size = settings.boardSize();
            // A default of 0 or less takes the present board's size without a warning, while a
            // positive but unsupported size is logged first. With 0 in the settings and a 19x19
            // board on screen, newGame() gets 19.
            if (size <= 0) size = model->boardSize();
            if (!isValidBoardSize(size)) {
                spdlog::warn("clear: the default board size {} is not supported ({}..{}); keeping {}", size,
                             kMinBoardSize, kMaxBoardSize, model->boardSize());
                size = model->boardSize();
            }
            newGame(size, settings.komi(), settings.handicap());
        });
    };

    // ---- game set-up

    built["komi"] = [this, args](CommandContext& ctx) {
        const std::string& word = args(ctx)[0];
        float komi = 0.0f;
        if (!parseFloatExact(word, komi)) {
            spdlog::warn("komi: '{}' is not a number", word);
            ctx.ok = false;
            return;
        }
        if (!model || !controller) {
            ctx.ok = false;
            return;
        }
        // A refusal says why on the message line.
        if (!setKomi(komi)) ctx.ok = false;
    };
    built["switch_player"] = [this, args](CommandContext& ctx) {
        const std::string& colourWord = args(ctx)[0];
        const std::string& who = args(ctx)[1];
        const std::string colour = toLowerCopy(colourWord);
        // -1 stands for no colour recognised; otherwise black is seat 0 and white seat 1. Case
        // does not matter: "B", "Black" and "0" all give seat 0.
        int seat = -1;
        if (colour == "black" || colour == "b" || colour == "0") seat = 0;
        if (colour == "white" || colour == "w" || colour == "1") seat = 1;
        if (seat < 0) {
            spdlog::warn("switch_player: '{}' is not a colour (expected black or white)", colourWord);
            ctx.ok = false;
            return;
        }
        if (!controller) {
            ctx.ok = false;
            return;
        }
        const auto players = controller->getPlayers();
        const auto nameOf = [&](std::size_t i) { return players[i] ? players[i]->name() : std::string(); };
        std::size_t chosen = players.size();
        int index = 0;
        // A whole number is taken as an index and not tried as a name. With three players "2"
        // picks the last one, while "3" is refused with the range 0..2.
        if (parseIntExact(who, index)) {
            if (index < 0 || static_cast<std::size_t>(index) >= players.size()) {
                spdlog::warn("switch_player: player index {} out of range (0..{})", index,
                             players.empty() ? 0 : players.size() - 1);
                ctx.ok = false;
                return;
            }
            chosen = static_cast<std::size_t>(index);
        } else {
            const std::string wanted = toLowerCopy(who);
            std::size_t partial = players.size();
            int partials = 0;
            // An exact name ends the search and wins over partial matches; players.size() in
            // chosen means none found yet. Given "Human" and "Human 2", "human" finds index 0,
            // "man 2" is a single partial match and finds index 1, and "hum" fits both and is
            // refused.
            for (std::size_t i = 0; i < players.size() && chosen == players.size(); ++i) {
                const std::string name = toLowerCopy(nameOf(i));
                if (name == wanted) {
                    chosen = i;
                } else if (name.find(wanted) != std::string::npos) {
                    if (partials++ == 0) partial = i;
                }
            }
            if (chosen == players.size() && partials == 1) chosen = partial;
            if (chosen == players.size()) {
                std::string known;
                for (std::size_t i = 0; i < players.size(); ++i) {
                    if (i > 0) known += ", ";
                    known += std::to_string(i) + ":" + nameOf(i);
                }
                spdlog::warn("switch_player: no unique player matching '{}' (known: {})", who, known);
                ctx.ok = false;
                return;
            }
        }
        switchPlayer(seat, chosen);
        if (game) game->refreshPlayerDropdowns();
        if (view) view->markRepaint(RepaintFlags::Redraw);
    };

    // ---- files

    built["save"] = [this](CommandContext& ctx) {
        if (!model || !availableActions().save) {
            showTemplate("tplNothingToSave", "Nothing to save");
            ctx.ok = false;
            return;
        }
        const std::string path = model->gameRecord().sessionPath();
        if (controller && controller->saveGame(path)) {
            if (game) game->showMessage(path);
        } else {
            showSaveFailed(path);
            ctx.ok = false;
        }
    };
    built["archive"] = [this](CommandContext& ctx) { archiveSession(ctx); };
    built["load_sgf"] = [this](CommandContext& ctx) { loadSgfCommand(ctx, false); };
    built["load_tsumego"] = [this](CommandContext& ctx) { loadSgfCommand(ctx, true); };
    built["prev_game"] = [this](CommandContext& ctx) { stepGame(ctx, -1); };
    built["next_game"] = [this](CommandContext& ctx) { stepGame(ctx, +1); };
}

void KivraControl::showSaveFailed(const std::string& path) {
    if (!game) return;
    std::string reason = model ? model->gameRecord().lastSaveError() : std::string();
    if (reason.empty()) reason = "could not write to disk";
    // The format comes from the document: only one that takes two strings may reach printf.
    const char* fallback = "Save failed: %s (%s)";
    // Both strings are escaped so that a "<" or "&" in them is not read as RML. The escaped copies
    // are temporaries that live to the end of this statement, so their c_str() pointers hold while
    // the text is formatted.
    game->showMessage(formatChecked(game->getTemplateText("tplSaveFailed", fallback), fallback, "ss",
                                    escapeRml(path).c_str(), escapeRml(reason).c_str()));
}

// Saves the session, renames its file to a time stamp and then lets the controller forget the
// document. The order matters: each failure returns before forgetSessionDocument(), so the game is
// not dropped without an archive.
void KivraControl::archiveSession(CommandContext& ctx) {
    if (!model || !controller) {
        ctx.ok = false;
        return;
    }
    const GameRecord& record = model->gameRecord();
    const std::string sessionPath = record.sessionPath();
    // The archive must hold the game as it is now; an archive of a stale
    // file would leave the newest moves only in memory, and the session
    // document is dropped below.
    if (!controller->saveGame(sessionPath)) {
        spdlog::error("archive: the session could not be saved to {}; nothing archived", sessionPath);
        showSaveFailed(sessionPath);
        ctx.ok = false;
        return;
    }
    std::error_code ec;
    const bool present = fs::exists(fs::path(sessionPath), ec);
    if (ec) {
        spdlog::error("Failed to rename session file: {}", ec.message());
        if (game) game->showMessage("Archive failed");
        ctx.ok = false;
        return;
    }
    if (!present) {
        showTemplate("tplNothingToArchive", "Nothing to archive");
        ctx.ok = false;
        return;
    }

    // The archive goes beside the session file, which keeps the rename within one folder. A bare
    // file name has an empty parent path; without the "." the archive's name would begin with "/"
    // and land in the root directory.
    std::string folder = fs::path(sessionPath).parent_path().string();
    if (folder.empty()) folder = ".";
    const std::string stem = folder + "/" + localTimeStamp();
    std::string archivePath;
    for (int attempt = 1; attempt < 1000; ++attempt) {
        // Two archives within one second get "-2", "-3", ... rather than
        // replacing the first.
        archivePath = attempt == 1 ? stem + ".sgf" : stem + "-" + std::to_string(attempt) + ".sgf";
        ec = renameNoReplace(sessionPath, archivePath);
        // Only a taken name is worth another try. After 999 taken names ec still says file_exists,
        // and the failure is reported below.
        if (ec != std::errc::file_exists) break;
    }
    if (ec) {
        spdlog::error("Failed to rename session file: {}", ec.message());
        if (game) game->showMessage("Archive failed");
        ctx.ok = false;
        return;
    }
    spdlog::info("Renamed {} to {}", sessionPath, archivePath);
    controller->forgetSessionDocument();
    if (game) game->showMessage(archivePath);
    spdlog::info("Archived to {}, daily session continues as {}", archivePath, sessionPath);
}

// Without a second word the index stays 0. The word is checked before anything else, so a bad
// index closes no dialog and starts no load.
void KivraControl::loadSgfCommand(CommandContext& ctx, bool tsumego) {
    const std::vector<std::string>& words = *ctx.args;
    int index = 0;
    if (words.size() > 1 && !parseIntExact(words[1], index)) {
        spdlog::warn("load_sgf: '{}' is not a game index", words[1]);
        ctx.ok = false;
        return;
    }
    if (!model || !controller) {
        ctx.ok = false;
        return;
    }
    // Copied, because the load may run after ctx and its words are gone. For the same reason
    // ctx.ok says only that the request was accepted, not that the file could be read.
    const std::string path = words[0];
    // The record replaces whatever the file dialog was choosing, as its Open
    // button does (a bug report replays that button as this command).
    auto* chooser = dynamic_cast<EventHandlerFileChooser*>(EventManager::GetEventHandler("open"));
    if (chooser != nullptr && chooser->isOpen()) chooser->cancel();
    // The problem mode follows the load only when it succeeded: a file that
    // cannot be read leaves the old game as it was, mode included.
    runReplacement([this, path, index, tsumego] { openRecordFile(path, index, tsumego); });
}

void KivraControl::stepGame(CommandContext& ctx, int step) {
    if (!model || !controller) {
        ctx.ok = false;
        return;
    }
    const SnapshotPtr snapshot = model->snapshot();
    if (snapshot->gameCount < 2) {
        ctx.ok = false;
        return;
    }
    // Signed, so a step back from game 0 gives -1 and is refused below instead of wrapping. The
    // last game does not lead to the first either: with three games, index 2 plus 1 gives 3 and is
    // refused.
    const int64_t index = static_cast<int64_t>(snapshot->gameIndex) + step;
    if (index < 0 || index >= static_cast<int64_t>(snapshot->gameCount)) {
        ctx.ok = false;
        return;
    }
    // Taken now and passed along, so the neighbouring game is shown in the mode of the one on
    // screen even when the switch runs later.
    const bool tsumego = snapshot->tsumego;
    const char* name = step < 0 ? "prev_game" : "next_game";
    runReplacement([this, index, tsumego, name] {
        if (!controller->showGame(static_cast<int32_t>(index), tsumego))
            spdlog::warn("{}: could not switch to game {}", name, index + 1);
    });
}

}  // namespace kivra
