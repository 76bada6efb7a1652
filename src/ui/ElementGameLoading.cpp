// Engine loading and the deferred initialisation of the board element.
//
// Starting the configured engines takes seconds, so the element starts them
// on a task of its own when its document has loaded (the first game is built
// there too, from the file chosen here); the interface stays live meanwhile
// and its status line names the engine being started. The main loop looks at
// the task once per pass without waiting; once the game is in place (the
// engines that referee or hold a seat have answered, or have been waited for
// long enough) or the task has ended, the element does once what needs the
// engines: it restores the last session (only when
// the file loaded is the one that session showed), seats the saved players,
// opens the interface to events, starts the analysis thread and applies the
// display settings.
//
// Main thread, except engineLoadingTask and onEnginesLoaded (the task's
// thread), which touch only the controller and the view's repaint word.
#include "config/Color.h"
#include "config/Configuration.h"
#include "config/UserSettings.h"
#include "docui/ElementDocument.h"
#include "docui/ElementFormControl.h"
#include "engine/EngineLoader.h"
#include "engine/Player.h"
#include "game/GameRecord.h"
#include "ui/ElementGame.h"
#include "ui/TextHelpers.h"
#include "view/ViewEnums.h"

#include <pthread.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <system_error>

namespace kivra {

namespace {


// A path that cannot be examined counts as absent.
bool fileExists(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::exists(std::filesystem::u8path(path), error);
}

}  // namespace

// ---------------------------------------------------------------------------
// Start and completion of the task
// ---------------------------------------------------------------------------

void ElementGame::startParallelEngineLoading() {
    if (loadingStarted.exchange(true)) return;
    spdlog::info("Starting parallel engine loading");
    session = SessionRestore{};
    session.gameIndex = -1;
    restorePending = false;

    UserSettings& settings = UserSettings::instance();
    // Nothing has been saved yet in this run: a session file's temporary
    // file is what a crash left of an unfinished save.
    const std::string folder = GameRecord::sessionFolder();
    GameRecord::removeLeftoverTemporaryFiles(folder);
    if (const SessionRestore saved = settings.sessionRestore(); !saved.file.empty() && !saved.isExternal) {
        const std::string noted = std::filesystem::u8path(saved.file).parent_path().string();
        std::error_code ec;
        if (!std::filesystem::equivalent(noted.empty() ? "." : noted, folder, ec))
            GameRecord::removeLeftoverTemporaryFiles(noted);
    }
    if (!settings.startFresh()) {
        const SessionRestore saved = settings.sessionRestore();
        if (!saved.file.empty()) {
            if (fileExists(saved.file)) {
                session = saved;
                restorePending = true;
                spdlog::info(
                    "Session restoration: file={}, gameIndex={}, pathLen={}, branchChoices={}, tsumego={}, "
                    "analysis={}",
                    session.file, session.gameIndex, session.treePathLength, session.treePath.size(),
                    session.tsumegoMode, session.analysisMode);
            } else {
                spdlog::warn("Session file not found: {}, falling back to default loading", saved.file);
                settings.clearSession();
            }
        }
        if (session.file.empty()) {
            const std::string lastSgf = settings.lastSgfPath();
            if (fileExists(lastSgf)) {
                session.file = lastSgf;
            } else {
                const std::string daily = GameRecord().sessionPath();
                if (fileExists(daily)) session.file = daily;
            }
        }
    }
    spdlog::info("Initial board size: {}, SGF to load: {} (gameIndex={})", model.boardSize(),
                 session.file.empty() ? std::string("(none)") : session.file, session.gameIndex);
    view.startIntroAnimation();
    if (!session.file.empty() && !session.isExternal) controller.useSessionFile(session.file);

    // A saved place in the tree is reached from the root; the navigation
    // itself waits until the file is known to be the one loaded.
    const bool startAtRoot = restorePending && (session.tsumegoMode || session.treePathLength > 0);
    std::shared_ptr<const Configuration> config = globalConfig;
    if (!config) config = std::make_shared<Configuration>();
    // From the first frame the selects and seats show the set-up the game
    // will have, not the document's defaults; a record loaded replaces it.
    try {
        controller.showRememberedSetup();
    } catch (const std::exception& error) {
        // An observer that fails here fails again when the task sets the
        // game up, and that failure is shown.
        spdlog::debug("The remembered set-up could not be shown: {}", error.what());
    }
    showExpectedSeats(*config);
    const int32_t gameIndex = session.gameIndex;
    try {
        engineLoading = std::async(std::launch::async, [this, config, gameIndex, startAtRoot] {
            pthread_setname_np(pthread_self(), "kivra-startup");
            engineLoadingTask(config, gameIndex, startAtRoot);
        });
    } catch (const std::exception& error) {
        // No thread for the task: the board still works for viewing.
        engineLoadingFailed(error.what());
    }
}

void ElementGame::engineLoadingTask(std::shared_ptr<const Configuration> config, int32_t gameIndex,
                                    bool startAtRoot) {
    controller.loadEngines(
        std::move(config), session.file, [this] { onEnginesLoaded(); }, gameIndex, startAtRoot);
}

void ElementGame::onEnginesLoaded() {
    // The task's thread: the game is in place and its seats are filled (or
    // kept for engines still starting); the task itself goes on until the
    // last engine has answered or failed. The view's request wakes the loop.
    gameInPlace.store(true);
    view.requestRepaint(RepaintFlags::Redraw);
}

void ElementGame::pollEngineLoading() {
    if (!enginesReady.load() && gameInPlace.load()) markEnginesReady();
    if (!engineLoading.valid()) return;
    if (engineLoading.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    // A failed start-up must not end the program: the board stays usable for
    // viewing games, and the log (hence the status line) says what happened.
    try {
        engineLoading.get();
    } catch (const std::exception& error) {
        engineLoadingFailed(error.what());
        return;
    } catch (...) {
        engineLoadingFailed("unknown failure");
        return;
    }
    spdlog::info("All engines loaded");
    if (!enginesReady.load()) markEnginesReady();
}

void ElementGame::markEnginesReady() {
    enginesReady.exchange(true);
    spdlog::info("Engines ready, updating UI");
    if (loadEventSeen && !deferredInitDone) performDeferredInitialization();
    requestRepaint(RepaintFlags::Redraw);
}

void ElementGame::engineLoadingFailed(const std::string& what) {
    const std::string text = "Engine loading failed: " + what;
    spdlog::error("{}", text);
    enginesReady.exchange(true);
    if (loadEventSeen && !deferredInitDone) performDeferredInitialization();
    // After the set-up, which may clear the message line.
    showMessage(text);
    requestRepaint(RepaintFlags::Redraw);
}

void ElementGame::showExpectedSeats(const Configuration& config) {
    docui::ElementDocument* document = mainDocument();
    const auto selectIn = [&](const char* id) {
        return document ? dynamic_cast<docui::ElementFormControlSelect*>(document->GetElementById(id))
                        : nullptr;
    };
    docui::ElementFormControlSelect* const selects[2] = {selectIn("selectBlack"), selectIn("selectWhite")};
    if (!selects[0] || !selects[1]) return;
    // The configured names, read as the registry seats them: a value of the
    // wrong type leaves the default.
    const nlohmann::json& root = config.root;
    std::string human = "Human";
    std::vector<std::string> engines;
    std::string referee;
    if (root.is_object()) {
        if (auto humans = root.find("humans"); humans != root.end()) {
            if (humans->is_string())
                human = humans->get<std::string>();
            else if (humans->is_array() && !humans->empty() && humans->back().is_string())
                human = humans->back().get<std::string>();
        }
        if (auto bots = root.find("bots"); bots != root.end()) {
            try {
                const std::vector<nlohmann::json> enabled = EngineLoader::enabledEntries(*bots);
                for (const auto& entry : enabled) engines.push_back(EngineLoader::displayName(entry));
                referee = EngineLoader::refereeName(enabled);
            } catch (const std::exception& error) {
                spdlog::debug("showExpectedSeats: the bots cannot be read: {}", error.what());
            }
        }
    }
    UserSettings& settings = UserSettings::instance();
    const bool remembered = settings.hasGameDefaults();
    const std::string wanted[2] = {remembered ? settings.blackPlayer() : human,
                                   remembered ? settings.whitePlayer() : (referee.empty() ? human : referee)};
    const bool suppressed = control.suppressUiEvents;
    control.suppressUiEvents = true;
    for (int seat = 0; seat < 2; ++seat) {
        const bool engine = std::find(engines.begin(), engines.end(), wanted[seat]) != engines.end();
        std::string label = escapeRml(wanted[seat]);
        if (engine) label += " " + getTemplateText("templateStarting", "(starting…)");
        selects[seat]->RemoveAll();
        selects[seat]->Add(label, kStartingSeatValue);
        selects[seat]->SetSelection(0);
    }
    control.suppressUiEvents = suppressed;
    // The refresh keeps them until the players are in.
    cachedPlayerIndex[0] = cachedPlayerIndex[1] = ~uint64_t{0};
}

// ---------------------------------------------------------------------------
// Deferred initialisation
// ---------------------------------------------------------------------------

int ElementGame::findPlayerByName(const std::vector<std::shared_ptr<Player>>& players,
                                  const std::string& name) {
    for (std::size_t i = 0; i < players.size(); ++i)
        if (players[i] && players[i]->name() == name) return static_cast<int>(i);
    return -1;
}

void ElementGame::showKeptGame() {
    UserSettings& settings = UserSettings::instance();
    const std::string kept = settings.keptGame();
    if (kept.empty()) return;
    if (!fileExists(kept)) {
        spdlog::info("The game kept in {} is no longer there", kept);
        settings.setKeptGame("");
        return;
    }
    spdlog::warn("The last game could not be saved to its session file; it was kept in {}", kept);
    const char* fallback = "The last game could not be saved to its session file; it was kept in %s";
    startNotice = formatChecked(getTemplateText("tplKeptGame", fallback), fallback, "s", escapeRml(kept).c_str());
    requestRepaint(RepaintFlags::Redraw);
}

void ElementGame::performDeferredInitialization() {
    if (deferredInitDone) return;
    deferredInitDone = true;
    spdlog::info("Performing deferred initialization");
    UserSettings& settings = UserSettings::instance();
    if (settings.startFresh()) {
        spdlog::info("Starting fresh (board was cleared last session)");
        settings.setStartFresh(false);
    }

    const auto players = controller.getPlayers();
    const auto seatedName = [&](int seat, const std::string& otherwise) {
        const std::size_t index = controller.activePlayerIndex(seat);
        if (index < players.size() && players[index]) return players[index]->name();
        const std::string kept = controller.players().reservedSeat(seat);
        return kept.empty() ? otherwise : kept;
    };

    // A saved player that is not there (its engine did not start, or is
    // still starting) gets a stand-in for this run; the settings keep the
    // saved name for the next run unless the person chooses another.
    const bool defaults = settings.hasGameDefaults();
    if (defaults) {
        const std::string saved[2] = {settings.blackPlayer(), settings.whitePlayer()};
        for (int seat = 0; seat < 2; ++seat) {
            const bool there = std::any_of(players.begin(), players.end(), [&](const auto& player) {
                return player && !player->isFromSgf() && player->name() == saved[seat];
            });
            settings.setSeatStandsIn(seat, !there);
        }
    }

    if (!session.file.empty()) {
        if (restorePending) {
            const std::string loaded = model.gameRecord().loadedPath();
            if (session.file != loaded) {
                spdlog::warn("Session restore: skipping - file changed from {} to {}", session.file, loaded);
                restorePending = false;
            } else {
                if (session.treePathLength > 0 && !session.tsumegoMode) {
                    controller.requestNavigateToTreePath(
                        session.treePathLength,
                        std::vector<int32_t>(session.treePath.begin(), session.treePath.end()));
                    spdlog::info("Session restore: queued tree path navigation ({} steps, {} branch choices)",
                                 session.treePathLength, session.treePath.size());
                }
                if (session.tsumegoMode) {
                    controller.setProblemMode(true);
                    view.setTsumegoMode(true);
                    spdlog::info("Session restore: tsumego mode enabled");
                }
            }
        }
        if (restorePending && session.analysisMode) {
            // The mode the person left, even where they could not switch it
            // on themselves (two people seated on a variation of a finished
            // record, which opened in it).
            controller.restoreGameMode(GameMode::Analysis);
            spdlog::info("Session restore: analysis mode enabled");
        }
        if (restorePending && !session.isExternal && !settings.hasGameDefaults()) {
            const std::string black = seatedName(0, "Human");
            const std::string white = seatedName(1, "Human");
            const SnapshotPtr shown = model.snapshot();
            const int size = model.boardSize();
            const int handicap = shown->handicap;
            const float komi = shown->komi;
            settings.setGameDefaults(size, komi, handicap, black, white);
            spdlog::info(
                "Bootstrapped UserSettings from daily session: {}x{}, komi={}, handicap={}, players={}/{}",
                size, size, komi, handicap, black, white);
        }
        refreshPlayerDropdowns();
        restorePending = false;
    } else {
        const std::string wanted[2] = {defaults ? settings.blackPlayer() : seatedName(0, ""),
                                       defaults ? settings.whitePlayer() : seatedName(1, "")};
        const char* const kColour[2] = {"black", "white"};
        int chosen[2] = {-1, -1};
        bool kept[2] = {false, false};
        bool standsIn[2] = {false, false};
        for (int seat = 0; seat < 2; ++seat) {
            chosen[seat] = findPlayerByName(players, wanted[seat]);
            if (chosen[seat] >= 0) continue;
            standsIn[seat] = defaults;
            // An engine still starting keeps its seat and takes it when it answers.
            if (controller.players().reserveSeat(seat, wanted[seat])) {
                kept[seat] = true;
                continue;
            }
            std::string used = "none";
            for (std::size_t i = 0; i < players.size(); ++i) {
                if (players[i] && players[i]->isHuman()) {
                    chosen[seat] = static_cast<int>(i);
                    used = players[i]->name();
                    break;
                }
            }
            spdlog::info("Saved {} player '{}' not found, using '{}'", kColour[seat], wanted[seat], used);
        }
        for (int seat = 0; seat < 2; ++seat)
            if (chosen[seat] >= 0 && !kept[seat])
                control.switchPlayer(
                    seat, static_cast<std::size_t>(chosen[seat]),
                    standsIn[seat] ? KivraControl::Seating::StandIn : KivraControl::Seating::Chosen);
        refreshPlayerDropdowns();
    }

    control.initialised = true;
    // From here on a change is the player's: each one is saved as it happens.
    autosave.enable();
    showKeptGame();
    analysis.start();

    analysis.setEnabled(settings.evaluationEnabled());
    view.setEvaluationMovesShown(settings.evaluationMoves());
    view.setEvaluationReadoutShown(settings.evaluationReadout());
    view.setWaitClockShown(settings.waitClock());
    view.setCoordinatesShown(settings.coordinates());
    if (const auto align = parseEvaluationAlign(settings.evaluationAlign())) view.setEvaluationAlign(*align);
    if (const std::string colour = settings.evaluationColor(); !colour.empty())
        if (const auto parsed = parseColor(colour)) view.setEvaluationColor(*parsed);
    if (const std::string colour = settings.coordinateColor(); !colour.empty())
        if (const auto parsed = parseColor(colour)) view.setCoordinateColor(*parsed);

    // The next refresh rewrites the selects from the game now in place.
    forgetShownSetup();
    requestRepaint(RepaintFlags::Redraw);
}

}  // namespace kivra
