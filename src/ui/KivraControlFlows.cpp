// The game set-up flows of KivraControl: a new game (at once, or after the
// user confirms abandoning one in progress), board size, handicap and komi
// before play, seating a player, the shader choice, and the session state
// that lets the next start resume where the user left off.
//
// Every change of the game here is one call of the game controller, which
// owns the sequence (model, record, observers, settings); this file asks and
// confirms. A new game replaces the game as a whole, so it goes through the
// controller's runOrDefer: while an engine thinks it waits for that move and
// then runs on the game thread, with the komi and handicap captured here.
#include "app/recorder/SessionRecorder.h"
#include "config/Configuration.h"
#include "config/UserSettings.h"
#include "engine/GameController.h"
#include "engine/Player.h"
#include "game/KivraModel.h"
#include "ui/ElementGame.h"
#include "ui/KivraControl.h"
#include "ui/TextHelpers.h"
#include "view/KivraView.h"
#include "view/ViewEnums.h"

#include <spdlog/spdlog.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kivra {

// ---------------------------------------------------------------------------
// Shared steps
// ---------------------------------------------------------------------------

void KivraControl::showTemplate(const char* id, const char* fallback) {
    if (game) game->showMessage(game->getTemplateText(id, fallback));
}

void KivraControl::showTemplate(const char* id, const char* fallback, const std::string& argument) {
    if (!game) return;
    // The format comes from the document: only one that takes a string may reach printf.
    game->showMessage(formatChecked(game->getTemplateText(id, fallback), fallback, "s", argument.c_str()));
}

void KivraControl::runReplacement(std::function<void()> action) {
    if (!controller) return;
    std::string thinking;
    if (controller->runOrDefer(std::move(action), &thinking))
        refreshAfterGameChange();
    else
        showTemplate("tplWaitingFor", "Waiting for %s...", thinking);
}

// ---------------------------------------------------------------------------
// New games
// ---------------------------------------------------------------------------

bool KivraControl::newGame(int boardSize) {
    if (!model) return false;
    // The terms the interface shows: the snapshot's.
    const SnapshotPtr shown = model->snapshot();
    return newGame(boardSize, shown->komi, shown->handicap);
}

bool KivraControl::newGame(int boardSize, float komi, int handicap) {
    if (!model || !controller) return false;
    if (!isValidBoardSize(boardSize)) {
        spdlog::warn("new_game: {} is not a valid board size ({}..{})", boardSize, kMinBoardSize,
                     kMaxBoardSize);
        return false;
    }
    // Set by the action when it runs at once; a deferred one reports through
    // the board element's refresh.
    auto made = std::make_shared<std::atomic<bool>>(false);
    std::string thinking;
    GameController* const games = controller;
    const bool ranNow =
        controller->runOrDefer(
            [this, games, boardSize, komi, handicap, made] {
                made->store(games->startNewGame(boardSize, komi, handicap));
                if (made->load()) forgetKeptGame();
            },
            &thinking);
    if (!ranNow) {
        showTemplate("tplWaitingFor", "Waiting for %s...", thinking);
        return true;
    }
    refreshAfterGameChange();
    return made->load();
}

void KivraControl::confirmIfGameInProgress(std::function<void()> onYes, std::function<void()> onNo) {
    bool inProgress = false;
    if (model) {
        const SnapshotPtr snapshot = model->snapshot();
        inProgress = !snapshot->tsumego && model->getPhase() != GamePhase::finished &&
                     (snapshot->moveCount > 0 || snapshot->mainLineMoves > 0);
    }
    if (inProgress && game) {
        game->promptYesNo("templateStartNewGame",
                          [onYes = std::move(onYes), onNo = std::move(onNo)](bool yes) {
                              if (yes) {
                                  if (onYes) onYes();
                              } else if (onNo) {
                                  onNo();
                              }
                          });
        return;
    }
    if (onYes) onYes();
}

void KivraControl::recordAsCommand(const std::string& name, const std::vector<std::string>& arguments,
                                   const std::function<void()>& change) {
    SessionRecorder& recorder = SessionRecorder::instance();
    // Inside a command the command is what the report replays, and a
    // refusal below is that command's own.
    if (recorder.inCommand()) {
        change();
        return;
    }
    recorder.beginCommand(name, arguments, stateJson(), isIdle());
    {
        SessionRecorder::CommandScope scope(recorder);
        change();
    }
    recorder.endCommand(stateJson());
}

void KivraControl::setBoardSize(int size, std::function<void(bool)> done) {
    // A size chosen in the select replays as the command (which, run as a
    // command, records nothing more here).
    recordAsCommand("board_size", {std::to_string(size)}, [&] {
        // The board holds 2..19 lines: anything else is refused here, before
        // a question is asked about a game it could never start.
        if (!isValidBoardSize(size)) {
            spdlog::warn("board_size: {} is not a valid board size ({}..{})", size, kMinBoardSize,
                         kMaxBoardSize);
            if (done) done(false);
            return;
        }
        confirmIfGameInProgress(
            [this, size, done] {
                saveSessionState();
                const bool made = newGame(size);
                if (done) done(made);
            },
            [done] {
                if (done) done(false);
            });
    });
}

void KivraControl::setHandicap(int stones, std::function<void(bool)> done) {
    recordAsCommand("handicap", {std::to_string(stones)}, [&] {
        confirmIfGameInProgress(
            [this, stones, done] {
                saveSessionState();
                if (!model) {
                    if (done) done(false);
                    return;
                }
                spdlog::debug("setHandicap: handicap={} phase={}", stones, gamePhaseName(model->getPhase()));
                const bool made = newGame(model->boardSize(), model->snapshot()->komi, stones);
                if (view) view->markRepaint(RepaintFlags::StonesAndOverlays);
                if (done) done(made);
            },
            [done] {
                if (done) done(false);
            });
    });
}

bool KivraControl::setKomi(double komi) {
    if (!controller) return false;
    bool changed = false;
    recordAsCommand("komi", {fmt::format("{:g}", komi)}, [&] {
        changed = controller->changeKomi(static_cast<float>(komi));
        if (changed) return;
        // The controller owns the rule: play has begun.
        SessionRecorder::instance().refuseCommand("play had begun");
        showTemplate("tplKomiBeforePlayOnly", "Komi can only be changed before play starts");
    });
    return changed;
}

// ---------------------------------------------------------------------------
// Seats, shader, session
// ---------------------------------------------------------------------------

void KivraControl::switchPlayer(int seat, std::size_t playerIndex, Seating how) {
    if (!controller || (seat != 0 && seat != 1)) return;
    auto players = controller->getPlayers();
    // Before the seat changes: seating saves the players' names.
    if (playerIndex < players.size()) UserSettings::instance().setSeatStandsIn(seat, how == Seating::StandIn);
    // A seat chosen in a select replays as the equivalent command line: by
    // name, or by index when no word carries the name.
    std::string who;
    if (playerIndex < players.size() && players[playerIndex] &&
        !SessionRecorder::argumentWord(players[playerIndex]->name()).empty())
        who = players[playerIndex]->name();
    if (who.empty()) who = std::to_string(playerIndex);
    recordAsCommand("switch_player", {seat == 0 ? "black" : "white", who},
                    [&] { controller->seatPlayer(seat, playerIndex); });
}

void KivraControl::selectShader(int index) {
    if (view) {
        view->selectShader(index);
        // The board element shows the game's message again over the new shader.
        if (game) game->shownGame.msg = GameMessage::none;
    }
    if (!globalConfig || !globalConfig->root.is_object()) return;
    const auto found = globalConfig->root.find("shaders");
    if (found == globalConfig->root.end() || !found->is_array()) return;
    if (index < 0 || static_cast<std::size_t>(index) >= found->size()) return;
    const nlohmann::json& entry = (*found)[static_cast<std::size_t>(index)];
    std::string name;
    if (entry.is_object() && entry.contains("name") && entry["name"].is_string())
        name = entry["name"].get<std::string>();
    // The document selects the remembered shader while it loads: that is no
    // change, and must not rewrite the settings file on every start.
    UserSettings& settings = UserSettings::instance();
    if (settings.shaderName() != name) settings.setShaderName(name);
}

bool KivraControl::saveSessionState(SessionSave how) {
    if (!model || !controller) return true;
    const bool afterChange = how == SessionSave::AfterChange;
    UserSettings& settings = UserSettings::instance();
    const GameRecord& record = model->gameRecord();
    bool saved = true;
    bool saveTried = false;
    SessionRestore note;
    bool noteChanged = false;
    // The note is read from the game and then written under the settings'
    // lock. A game replaced in between (a new game clears the note as its
    // last step) must not get the note of the game it replaced back: when the
    // note changed meanwhile, the game is read again.
    for (int reading = 1;; ++reading) {
        const uint64_t changesBefore = settings.lock()->sessionChanges;
        const SnapshotPtr snapshot = model->snapshot();
        const bool hasMoves = snapshot->moveCount > 0 || snapshot->mainLineMoves > 0;
        const std::string sessionPath = record.sessionPath();
        // A file without changes is not written again: that would only rotate
        // its backups.
        if (!saveTried && hasMoves && record.sessionUnsaved()) {
            saveTried = true;
            saved = afterChange ? controller->saveGameBeside(sessionPath) : controller->saveGame(sessionPath);
            // The record has said why, once for as long as the reason stays.
            if (!saved) spdlog::debug("Could not save the session to {}", sessionPath);
        }

        // The note for the next start: the file and the place in it, or a
        // fresh board when there is nothing to come back to.
        const bool external = record.hasExternalDocument();
        const std::string file = external ? record.externalPath() : sessionPath;
        note = SessionRestore{};
        if (!file.empty() && (hasMoves || external)) {
            GameController::RecordPlace place = controller->recordPlace();
            note.gameIndex = place.gameIndex;
            note.file = file;
            note.treePathLength = place.pathLength;
            note.treePath.assign(place.branchChoices.begin(), place.branchChoices.end());
            note.isExternal = external;
            note.tsumegoMode = snapshot->tsumego;
            note.analysisMode = controller && controller->mode() == GameMode::Analysis;
        }
        const auto fields = settings.lock();
        // Three readings in a row overtaken: the game changes faster than it
        // can be read, and the change after the last one asks again anyway.
        if (fields->sessionChanges != changesBefore && reading < 3) continue;
        if (hasMoves && fields->lastSgfPath != sessionPath) {
            fields->lastSgfPath = sessionPath;
            noteChanged = true;
        }
        if (fields->startFresh != !hasMoves) {
            fields->startFresh = !hasMoves;
            noteChanged = true;
        }
        if (!(fields->session == note)) {
            fields->session = note;
            ++fields->sessionChanges;
            noteChanged = true;
        }
        break;
    }
    if (!note.file.empty() && !afterChange)
        spdlog::info("Saved session state: file={}, gameIndex={}, pathLen={}, branchChoices={}, tsumego={}, "
                     "analysis={}",
                     note.file, note.gameIndex, note.treePathLength, note.treePath.size(), note.tsumegoMode,
                     note.analysisMode);
    if (afterChange) {
        if (noteChanged) settings.save();
        return saved;
    }
    if (view) view->storeCurrentCamera();
    settings.save();
    return saved;
}

std::string KivraControl::rescuePath() {
    if (!rescuedTo.empty()) return rescuedTo;
    namespace fs = std::filesystem;
    const std::string sessionPath = model ? model->gameRecord().sessionPath() : std::string("session.sgf");
    std::string stem = fs::path(sessionPath).stem().string();
    if (stem.empty()) stem = "session";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char clock[16] = {};
    std::strftime(clock, sizeof clock, "%H%M%S", &local);
    // Not named after the day alone: it must not be taken for a session
    // file when it is opened.
    const std::string name = stem + "-unsaved-" + clock + ".sgf";
    const fs::path settingsFolder = fs::path(UserSettings::instance().filePath()).parent_path();
    rescuedTo = (settingsFolder.empty() ? fs::path(name) : settingsFolder / name).string();
    return rescuedTo;
}

void KivraControl::forgetKeptGame(const std::string& opened) {
    UserSettings& settings = UserSettings::instance();
    const std::string kept = settings.keptGame();
    if (kept.empty()) return;
    if (!opened.empty()) {
        namespace fs = std::filesystem;
        std::error_code ec;
        const bool same = fs::equivalent(opened, kept, ec) ||
                          fs::absolute(opened, ec).lexically_normal() == fs::absolute(kept, ec).lexically_normal();
        if (!same) return;
    }
    spdlog::info("No longer pointing to {}: {}", kept, opened.empty() ? "another game was started" : "it was opened");
    settings.setKeptGame("");
}

void KivraControl::recordAsLoad(const std::string& path, int index, bool problem,
                                const std::function<void()>& load) {
    // A path no word carries is still named, as a comment to act on by hand.
    const std::vector<std::string> arguments{path, std::to_string(index)};
    const char* name = problem ? "load_tsumego" : "load_sgf";
    recordAsCommand(name, arguments, [&] {
        SessionRecorder::instance().replayAs(name, arguments);
        load();
    });
}

bool KivraControl::openRecordFile(const std::string& path, int index, bool problem) {
    if (!model || !controller) return false;
    if (controller->loadGame(path, index, problem)) {
        forgetKeptGame(path);
        return true;
    }
    spdlog::warn("load_sgf: failed to load '{}'", path);
    if (game) game->reportLoadFailure(path, loadFailureReason(*model));
    return false;
}

std::string KivraControl::rescueSession() {
    if (!model || !controller) return {};
    namespace fs = std::filesystem;
    const std::string first = rescuePath();
    std::string reason;
    if (controller->copyGameTo(first, &reason)) return first;
    spdlog::error("Could not write the game to {}: {}", first, reason);
    std::error_code ec;
    const fs::path temporary = fs::temp_directory_path(ec);
    if (ec) return {};
    const std::string second = (temporary / fs::path(first).filename()).string();
    if (controller->copyGameTo(second, &reason)) {
        rescuedTo = second;
        return second;
    }
    spdlog::error("Could not write the game to {}: {}; it is lost", second, reason);
    return {};
}

}  // namespace kivra
