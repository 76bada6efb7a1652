// Putting a game in place before the game thread plays or navigates it:
// starting the engines at start-up with the first game, loading and switching
// SGF games, new games with komi and handicap, the game mode, and the setup
// move of a tsumego.
//
// These run on the main thread once interrupt has stopped the loop, as a
// deferred action on the game thread itself, or on the engine-loading task
// before the loop exists. Each assignment to the model's state, board or setup
// lists holds the model's mutex for that assignment only: the observers take
// it themselves, and the main thread reads the model meanwhile.
#include "engine/GameController.h"

#include "config/Configuration.h"
#include "config/UserSettings.h"
#include "engine/EngineLoader.h"
#include "engine/LocalHumanPlayer.h"
#include "engine/Player.h"
#include "game/Board.h"
#include "game/GameObserver.h"
#include "game/KivraModel.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

namespace kivra {

namespace {

// Komi of a handicap game: White gets the half point that decides a tie.
constexpr float kHandicapKomi = 0.5f;

}  // namespace

// ---------------------------------------------------------------------------
// Telling the observers
// ---------------------------------------------------------------------------

// The model's komi and handicap slots take no lock of their own.
void GameController::notifyKomi(float komi) {
    notifyObservers([&](GameObserver& observer) { observer.onKomi(komi); });
}

void GameController::notifyHandicap(const std::vector<Vertex>& stones) {
    notifyObservers([&](GameObserver& observer) { observer.onHandicap(stones); });
}

void GameController::notifyNewGame(int boardSize) {
    for (GameObserver* observer : observers_) observer->onNewGame(boardSize);
}

// ---------------------------------------------------------------------------
// Start-up: the engines and the first game
// ---------------------------------------------------------------------------

void GameController::loadEngines(std::shared_ptr<const Configuration> config, const std::string& sgfPath,
                                 std::function<void()> onLoaded, int32_t gameIndex, bool startAtRoot) {
    if (!config) {
        spdlog::error("loadEngines: no configuration; no engine is started");
        return;
    }
    // The humans are seated even when no engine runs. A "humans" value of the
    // wrong type must not end the loading task with an exception nobody sees.
    auto seatDefaults = [&](const std::string& startingMain = {}) {
        try {
            registry_.applySeatDefaults(*config, startingMain);
        } catch (const std::exception& e) {
            spdlog::error("Could not seat the configured players: {}", e.what());
        }
    };

    // A record needs no engine to be read: it is in place before any has
    // answered, and its player names say which engines will hold a seat.
    const auto loadFirstRecord = [&] {
        if (sgfPath.empty()) return false;
        spdlog::info("Loading SGF with first engine: {} (gameIndex={}, startAtRoot={})", sgfPath, gameIndex,
                     startAtRoot);
        if (loadSgfRecord(sgfPath, gameIndex, startAtRoot)) return true;
        // A file gone or broken since the last run: the user still gets a
        // game to play rather than a board with no record behind it.
        spdlog::warn("Could not load [{}] at start-up; starting a new game from the game defaults", sgfPath);
        return false;
    };
    const auto stopped = [&] {
        if (!loadingStopped_.load()) return false;
        spdlog::info("Engine loading stopped");
        return true;
    };
    // The first game goes in place with or without an engine: without one it
    // can still be looked at, stepped through and set up. `startingMain` is
    // the referee still starting that keeps White's seat.
    const auto openFirstGame = [&](bool fromFile, const std::string& startingMain) {
        if (stopped()) return false;
        if (fromFile) {
            syncState_ = SyncState::NotSynced;
            run();
        } else {
            buildStartupGame();
        }
        if (stopped()) return false;
        seatDefaults(startingMain);
        if (!fromFile) {
            // The seats were filled without telling anyone: the observers learn
            // the players' names now (the record takes them at the first move).
            for (int seat = 0; seat < 2; ++seat) registry_.activatePlayer(seat, registry_.activeIndex(seat));
        }
        finalizeGameLoad(fromFile);
        if (stopped()) return false;
        if (onLoaded) onLoaded();
        return true;
    };

    const nlohmann::json& root = config->root;
    auto bots = root.is_object() ? root.find("bots") : root.end();
    if (!root.is_object() || bots == root.end()) {
        spdlog::warn("No bots configured");
        openFirstGame(loadFirstRecord(), {});
        return;
    }
    std::vector<nlohmann::json> entries = EngineLoader::enabledEntries(*bots);
    if (entries.empty()) {
        spdlog::warn("No enabled bots configured");
        openFirstGame(loadFirstRecord(), {});
        return;
    }
    const std::size_t count = entries.size();

    // Declared before anything that may return early: its destructor joins
    // every loader thread still running.
    EngineLoader loader(registry_, engineStarter);
    // stopLoading reaches the loader while it is ours; the guard lets go of it
    // before it is destroyed.
    {
        std::lock_guard lock(loadingMutex_);
        if (loadingStopped_.load()) return;
        loader_ = &loader;
    }
    struct Unregister {
        GameController& controller;
        ~Unregister() {
            std::lock_guard lock(controller.loadingMutex_);
            controller.loader_ = nullptr;
        }
    } unregister{*this};
    const auto abandoned = [&] {
        if (!loadingStopped_.load()) return false;
        spdlog::info("Engine loading stopped");
        loader.waitAll();
        return true;
    };
    // Names of the entries the start-up waits for: the one that claims the
    // referee's role, and those the seats are named after. Every other
    // engine joins whenever it is ready.
    std::string mainName;
    std::vector<std::string> names;
    for (const auto& entry : entries) {
        names.push_back(EngineLoader::displayName(entry));
        if (mainName.empty() && EngineLoader::claims(entry, "main")) mainName = names.back();
    }
    // A late engine must be brought to the position the game has reached.
    loader.setOnJoined([this] {
        syncState_ = SyncState::NotSynced;
        wakeLoop();
    });
    try {
        loader.start(std::move(entries));
    } catch (const std::exception& e) {
        // The threads that did start are still waited for below.
        spdlog::error("Could not start every engine loader: {}", e.what());
    }

    const bool fromFile = loadFirstRecord();
    if (abandoned()) return;
    std::vector<std::string> seatNames;
    if (fromFile) {
        auto lock = model.lock();
        const auto recorded = model.gameRecord().getPlayerNames();
        seatNames = {recorded.first, recorded.second};
    } else if (UserSettings::instance().hasGameDefaults()) {
        seatNames = {UserSettings::instance().blackPlayer(), UserSettings::instance().whitePlayer()};
    }
    std::vector<std::size_t> needed;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == mainName ||
            std::find(seatNames.begin(), seatNames.end(), names[i]) != seatNames.end())
            needed.push_back(i);
    // Without a claim the referee is whichever engine answers first.
    const bool anyReferee = mainName.empty();
    const bool ready = loader.waitUntil(
        [&] {
            if (anyReferee && !registry_.coach()) return false;
            return std::all_of(needed.begin(), needed.end(), [&](std::size_t i) { return loader.isFinished(i); });
        },
        readyWaitLimit);
    if (abandoned()) return;
    const auto anyMade = [&] {
        const auto made = loader.results();
        return std::any_of(made.begin(), made.end(), [](const auto& engine) { return engine != nullptr; });
    };
    if (loader.finishedCount() >= count && !anyMade()) {
        spdlog::error("All engines failed to load!");
        loader.waitAll();
        spdlog::error(
            "No engine could be started: games can be viewed, but nothing can be played until an "
            "engine runs (check the \"bots\" entries of the configuration)");
        openFirstGame(fromFile, {});
        return;
    }
    if (!ready && loader.finishedCount() < count) {
        spdlog::info("Not waiting any longer for {}: the game is opened and it joins when it answers",
                     registry_.describeLoadingEngines());
    } else if (!registry_.coach() && anyMade() &&
               !loader.waitUntil([this] { return registry_.coach() != nullptr; }, coachWaitLimit)) {
        // An engine runs, yet none is in the players to coach.
        spdlog::error("No coach engine after {} ms; the first game is set up without one",
                      coachWaitLimit.count());
    }
    if (abandoned()) return;

    spdlog::info("Syncing {} engines to game state", count);
    // The engine claiming the referee's role, when it is still starting,
    // keeps White's seat and takes the roles when it joins.
    if (!openFirstGame(fromFile,
                       mainName.empty() || !registry_.isStarting(mainName) ? std::string() : mainName)) {
        loader.waitAll();
        return;
    }

    // Every engine that finishes starting from here on, whether it joined or
    // was refused, may decide what a held move or a waiting handicap waits
    // for: the loop looks again at once, not at its next safety time-out.
    for (std::size_t seen = loader.finishedCount(); seen < count;) {
        const bool moved =
            loader.waitUntil([&] { return loader.finishedCount() != seen; }, std::chrono::hours(1));
        if (!moved) break;
        seen = loader.finishedCount();
        wakeLoop();
    }
    loader.waitAll();
    if (abandoned()) return;
    if (!anyMade()) {
        spdlog::error("All engines failed to load!");
        spdlog::error(
            "No engine could be started: games can be viewed, but nothing can be played until an "
            "engine runs (check the \"bots\" entries of the configuration)");
        return;
    }
    spdlog::info("All engines loaded and synced");
}

void GameController::showRememberedSetup() {
    UserSettings& settings = UserSettings::instance();
    int size = settings.boardSize();
    if (!isValidBoardSize(size)) size = kMaxBoardSize;
    {
        auto lock = model.lock();
        model.stateForUpdate().komi = settings.komi();
        model.stateForUpdate().handicap = std::max(settings.handicap(), 0);
    }
    notifyNewGame(size);
}

void GameController::stopLoading() {
    std::lock_guard lock(loadingMutex_);
    loadingStopped_ = true;
    if (loader_) loader_->stop();
}

void GameController::buildStartupGame() {
    int size = UserSettings::instance().boardSize();
    const float komi = UserSettings::instance().komi();
    const int handicap = UserSettings::instance().handicap();
    if (!isValidBoardSize(size)) {
        spdlog::warn("The default board size {} is not supported (2 to 19 lines); using {}", size,
                     kMaxBoardSize);
        size = kMaxBoardSize;
    }
    if (auto coach = registry_.coach()) {
        coach->boardsize(size);
        coach->komi(komi);
        coach->clearBoard();
    }
    spdlog::debug("Setting model.state.komi = {} from settings", komi);
    {
        auto lock = model.lock();
        model.stateForUpdate().komi = komi;
        model.stateForUpdate().handicap = handicap;
        model.clearSetupStones();
    }
    notifyNewGame(size);
    // The record gets its new game only after this, with whatever komi the
    // handicap left: nothing to write into it here.
    placeHandicap(handicap, false);

    const RecordStart start = startRecordFromModel();
    if (!start.ok) {
        spdlog::error("Could not start the first game (board size {})", start.size);
        model.setPhase(GamePhase::setup, "createNewRecord");
        model.publishSnapshot();
    }
}

GameController::RecordStart GameController::startRecordFromModel() {
    RecordStart start;
    std::vector<Vertex> stones;
    std::string black, white;
    {
        auto lock = model.lock();
        start.size = model.board().size();
        start.komi = model.state().komi;
        start.handicap = model.state().handicap;
        stones = model.blackSetup();
        black = model.state().black;
        white = model.state().white;
    }
    start.ok =
        model.recordForUpdate().startNewGame(start.size, start.komi, static_cast<int>(stones.size()), black, white);
    if (!start.ok) return start;
    model.recordForUpdate().setHandicapStones(stones);
    model.setPhase(GamePhase::setup, "createNewRecord");
    model.publishSnapshot();
    return start;
}

// ---------------------------------------------------------------------------
// Loading and switching SGF games
// ---------------------------------------------------------------------------

GamePhase GameController::pauseForLoad() {
    const GamePhase before = model.getPhase();
    if (before == GamePhase::finished) return before;
    bool reviewing = false;
    {
        auto lock = model.lock();
        reviewing = model.gameRecord().getMoveCount() > 0 || model.gameRecord().hasChildren();
    }
    model.setPhase(reviewing ? GamePhase::paused : GamePhase::setup, "pause");
    return before;
}

void GameController::resumeAfterFailedLoad(GamePhase before) {
    // The record refused the other game before changing anything: the game
    // that was there goes on as it was.
    model.setPhase(before, "load failed");
    model.publishSnapshot();
    run();
}

bool GameController::loadSGF(const std::string& path, int32_t gameIndex, bool startAtRoot) {
    const GamePhase before = model.getPhase();
    if (!loadSgfRecord(path, gameIndex, startAtRoot)) {
        resumeAfterFailedLoad(before);
        return false;
    }
    finalizeGameLoad(true);
    return true;
}

bool GameController::loadSgfRecord(const std::string& path, int32_t gameIndex, bool startAtRoot) {
    interrupt();
    const GamePhase before = pauseForLoad();

    uint64_t moves = 0;
    bool unsaved = false;
    {
        auto lock = model.lock();
        moves = model.gameRecord().getMoveCount();
        unsaved = model.gameRecord().unsaved();
    }
    // Only the session file is written: a game viewed from another file that
    // was played on has joined the session, and the other file stays as it is.
    // Nothing unsaved, nothing to write (a save would only rotate the backups).
    if (moves > 0 && unsaved) {
        try {
            if (model.recordForUpdate().save(model.gameRecord().sessionPath()))
                spdlog::info("Auto-saved current game with {} moves before loading SGF", moves);
            else
                spdlog::warn("Failed to auto-save current game: the session file could not be written");
        } catch (const std::exception& e) {
            spdlog::warn("Failed to auto-save current game: {}", e.what());
        }
    }

    LoadedGameInfo info;
    if (!model.recordForUpdate().loadFromSGF(path, info, gameIndex, startAtRoot)) {
        model.setPhase(before, "load failed");
        return false;
    }
    // Only now that the other game is in: a failed load keeps the players the
    // current game was shown with.
    registry_.removeSgfPlayers();
    if (!installLoadedGame(info)) {
        // The record holds the other game already: the engines must follow it.
        syncState_ = SyncState::NotSynced;
        return false;
    }
    return true;
}

bool GameController::switchGame(int32_t gameIndex, bool startAtRoot) {
    interrupt();
    const GamePhase before = pauseForLoad();
    LoadedGameInfo info;
    if (!model.recordForUpdate().switchToGame(gameIndex, info, startAtRoot)) {
        resumeAfterFailedLoad(before);
        return false;
    }
    if (!installLoadedGame(info)) {
        // The record holds the other game now; the engines must follow it.
        syncState_ = SyncState::NotSynced;
        run();
        return false;
    }
    matchSwitchedGameNames();
    finalizeGameLoad(false);
    uint64_t moves = 0;
    {
        auto lock = model.lock();
        moves = model.gameRecord().getMoveCount();
    }
    spdlog::info("Switched to game {} (board: {}, moves: {})", gameIndex + 1, info.boardSize, moves);
    return true;
}

bool GameController::installLoadedGame(const LoadedGameInfo& info) {
    if (!isValidBoardSize(info.boardSize)) {
        spdlog::error("installLoadedGame: board size {} is not supported", info.boardSize);
        return false;
    }
    const int size = info.boardSize;
    storeGameMode(GameMode::Match);
    // The game that waited for its handicap is gone: the file has its own.
    awaitedHandicap_ = 0;
    {
        auto lock = model.lock();
        model.stateForUpdate().komi = info.komi;
        model.stateForUpdate().handicap = info.handicap;
        model.clearSetupStones();
        // Points the file named off the board were read as (-1, -1). A point
        // named twice keeps its first stone, black before white, as the
        // record's board does: an engine refuses a second stone on a point,
        // and the whole position with it.
        std::vector<char> taken(static_cast<std::size_t>(size * size), 0);
        const auto place = [&](const std::vector<Vertex>& stones, Color colour, std::vector<Vertex>& into) {
            for (const Vertex& v : stones) {
                if (!v.isOnBoard(size)) continue;
                char& used = taken[static_cast<std::size_t>(v.y * size + v.x)];
                if (used) {
                    spdlog::warn("The setup puts a second stone on {}: the {} one is left out",
                                 vertexToGtp(v), colour == Color::Black ? "black" : "white");
                    continue;
                }
                used = 1;
                into.push_back(v);
            }
        };
        place(info.blackStones, Color::Black, model.setupForUpdate(Color::Black));
        place(info.whiteStones, Color::White, model.setupForUpdate(Color::White));
        if (!model.blackSetup().empty() || !model.whiteSetup().empty()) {
            model.boardForUpdate().reset(size);
            for (const Vertex& v : model.blackSetup()) model.boardForUpdate().updateStone(v, Color::Black);
            for (const Vertex& v : model.whiteSetup()) model.boardForUpdate().updateStone(v, Color::White);
        }
    }
    notifyNewGame(size);

    auto position = std::make_unique<Board>(size);
    bool atEnd = false;
    {
        auto lock = model.lock();
        GameRecord& record = model.recordForUpdate();
        model.stateForUpdate().msg = GameMessage::none;
        model.setTurn(record.getColorToMove());
        const uint64_t moves = record.getMoveCount();
        if (moves > 0) {
            const Move last = record.getCurrentMove();
            if (last.type == MoveType::PASS) {
                model.stateForUpdate().msg =
                    last.color == Color::Black ? GameMessage::black_pass : GameMessage::white_pass;
                model.stateForUpdate().messageArg = std::to_string(moves);
            }
        }
        if (const std::optional<BlockedMove> blocked = record.blockedMove()) {
            model.stateForUpdate().msg = GameMessage::unplayable_move;
            model.stateForUpdate().messageArg = std::to_string(blocked->number) + " (" + blocked->text + ")";
        }
        model.stateForUpdate().comment = record.getComment();
        model.stateForUpdate().markup = record.getMarkup();
        Vertex ko;
        record.buildBoardFromMoves(*position, ko);
        atEnd = !record.hasChildren();
    }
    for (GameObserver* observer : observers_) observer->onBoardChange(*position);

    if (atEnd) applyLoadedGameEnd(info);
    return true;
}

void GameController::applyLoadedGameEnd(const LoadedGameInfo& info) {
    const bool resigned = info.result.winType == sgf::WinType::Resignation;
    // Resigned, won on time or by forfeit, or void, the game ended with the
    // board as it stands: nothing is counted.
    const bool uncounted = GameRecord::isUncountedResult(info.result);
    {
        auto lock = model.lock();
        GameRecord& record = model.recordForUpdate();
        const bool twoPasses = record.getMoveCount() >= 2 && record.getCurrentMove().type == MoveType::PASS &&
                               record.getPreviousMove().type == MoveType::PASS;
        if (twoPasses) {
            model.boardForUpdate().setShowTerritory(true);
        } else if (!uncounted) {
            // Without two passes only a result the record can read ends the
            // game: "?" or a text we cannot read leaves it open.
            if (!GameRecord::isKnownResult(info.result)) return;
            model.boardForUpdate().setShowTerritory(true);
        }
        model.stateForUpdate().endReason = resigned ? EndReason::resignation : EndReason::scored;
        model.setPhase(GamePhase::finished, "endGame");
        // The record's own result is the game's; a count, where the territory
        // is shown, only marks the dead stones.
        if (model.showRecordedResult()) {
            spdlog::info("Loaded SGF: the game ended {}", resigned    ? "by resignation"
                                                          : uncounted ? "without a count"
                                                                      : "with the result it records");
        } else {
            model.applyResult(record.getCurrentMove());
            spdlog::info("Loaded SGF: game ended with scoring");
        }
    }
    // The interface sees the end at once, not only after the next scoring.
    model.publishSnapshot();
}

void GameController::finalizeGameLoad(bool matchNames) {
    uint64_t moves = 0;
    bool hasResult = false;
    std::pair<std::string, std::string> names;
    {
        auto lock = model.lock();
        moves = model.gameRecord().getMoveCount();
        hasResult = model.gameRecord().hasResult();
        names = model.gameRecord().getPlayerNames();
    }
    spdlog::info("Finalizing game load (board: {}, moves: {})", model.boardSize(), moves);
    syncState_ = SyncState::NotSynced;
    if (matchNames) {
        spdlog::info("Matching SGF players - Black='{}', White='{}'", names.first, names.second);
        matchPlayerName(names.first, 0);
        matchPlayerName(names.second, 1);
    }
    storeGameMode(hasResult ? GameMode::Analysis : GameMode::Match);
    run();
    spdlog::info("SGF viewing ready (engines will sync on game thread)");
}

void GameController::matchPlayerName(const std::string& sgfName, int seat) {
    const std::vector<std::shared_ptr<Player>> players = registry_.getPlayers();
    spdlog::debug("matchPlayerName: sgfName='{}', which={}", sgfName, seat);
    if (seat == 0 || seat == 1) seatNamedByRecord_[static_cast<std::size_t>(seat)] = true;
    for (std::size_t i = 0; i < players.size(); ++i) {
        if (players[i]->isFromSgf() || players[i]->name() != sgfName) continue;
        registry_.activatePlayer(seat, i);
        spdlog::info("Matched SGF player '{}' to existing player at index {}", sgfName, i);
        return;
    }
    // An engine of that name still starting gets the seat when it joins.
    if (registry_.reserveSeat(seat, sgfName)) return;
    const std::size_t index = registry_.addPlayer(std::make_shared<LocalHumanPlayer>(sgfName, true));
    registry_.activatePlayer(seat, index);
    spdlog::info("Created SGF player '{}' at index {}", sgfName, index);
}

void GameController::matchSwitchedGameNames() {
    std::pair<std::string, std::string> names;
    {
        auto lock = model.lock();
        names = model.gameRecord().getPlayerNames();
    }
    // An engine the user seated goes on playing whichever game is shown;
    // every other seat takes the name the game on the board gives it.
    bool keep[2] = {false, false};
    const std::vector<std::shared_ptr<Player>> players = registry_.getPlayers();
    for (int seat = 0; seat < 2; ++seat) {
        const std::size_t index = registry_.activeIndex(seat);
        keep[seat] = index < players.size() && players[index] && players[index]->isEngine() &&
                     !seatNamedByRecord_[static_cast<std::size_t>(seat)].load();
    }
    registry_.removeSgfPlayers();
    spdlog::info("Matching SGF players - Black='{}', White='{}'", names.first, names.second);
    if (!keep[0]) matchPlayerName(names.first, 0);
    if (!keep[1]) matchPlayerName(names.second, 1);
}

// ---------------------------------------------------------------------------
// New games, handicap and komi
// ---------------------------------------------------------------------------

bool GameController::newGame(int boardSize, float komi, int handicap) {
    if (!isValidBoardSize(boardSize)) {
        spdlog::error("newGame: board size {} is not supported (2 to 19 lines); nothing changed", boardSize);
        return false;
    }
    storeGameMode(GameMode::Match);
    // Whoever sits now plays the new game: the seats are the user's from here.
    for (auto& named : seatNamedByRecord_) named = false;
    if (auto coach = registry_.coach()) {
        coach->boardsize(boardSize);
        coach->clearBoard();
        coach->komi(komi);
    }
    {
        auto lock = model.lock();
        model.clearSetupStones();
    }
    syncState_ = SyncState::NotSynced;
    notifyNewGame(boardSize);
    notifyKomi(komi);
    // The record still holds the game being left: its komi is not touched.
    placeHandicap(handicap, false);
    return true;
}

void GameController::startSyncingNewGame() {
    const uint64_t moves = model.snapshot()->moveCount;
    if (moves != 0) {
        spdlog::error(
            "startSyncingNewGame: the previous record is still installed ({} moves) — the engines would be "
            "replayed the game being discarded; not starting the sync",
            moves);
        return;
    }
    // Starts the loop, or wakes a running one to bring the engines along.
    run();
}

bool GameController::setFixedHandicap(int stones) {
    return placeHandicap(stones, true);
}

bool GameController::placeHandicap(int stones, bool recordKomi) {
    if (model.getPhase() == GamePhase::playing) return false;
    std::shared_ptr<Engine> coach = registry_.coach();
    stones = std::max(stones, 0);
    // Whatever an earlier set-up waited for, this one decides.
    awaitedHandicap_ = 0;
    // An even game needs no engine to place it: the board opens so before a
    // referee that is still starting has answered. A handicap game opens
    // too, and its referee places the stones when it joins, before any move
    // (the sync turn that brings it to the position).
    if (!coach && stones >= 2) {
        // An engine joins as a player before it stops counting as starting:
        // asked in this order, one that joins meanwhile is seen.
        const std::string starting = registry_.describeLoadingEngines();
        coach = registry_.coach();
        if (!coach && starting.empty()) {
            // Nobody will place them: the game is even, and the message line
            // says why rather than leaving a handicap on show with no stones.
            spdlog::error("setFixedHandicap: no coach engine!");
            auto lock = model.lock();
            model.stateForUpdate().handicap = 0;
            model.stateForUpdate().msg = GameMessage::handicap_not_placed;
            model.stateForUpdate().messageArg = std::to_string(stones);
            return false;
        }
        if (!coach) {
            {
                auto lock = model.lock();
                model.stateForUpdate().handicap = stones;
            }
            awaitedHandicap_ = stones;
            spdlog::info("The {} handicap stones are placed when the referee has started ({} is starting)",
                         stones, starting);
            return true;
        }
    }
    std::vector<Vertex> placed;
    if (stones >= 2) {
        // Komi changes only once the coach has placed the stones: a refused
        // handicap leaves an even game with its komi, here and in the settings.
        const bool accepted = coach->fixedHandicap(stones, placed);
        if (accepted) {
            // Points the engine wrote off the board are no stones; an answer
            // made only of those is no handicap either.
            auto lock = model.lock();
            std::erase_if(placed, [&](const Vertex& v) { return !model.board().isOnBoard(v); });
        }
        if (!accepted || placed.empty()) {
            spdlog::warn("The coach did not place {} handicap stones; the game has no handicap", stones);
            // A refusal may come after the engine placed them (an answer we
            // could not use): whatever it holds goes at the next sync.
            syncState_ = SyncState::NotSynced;
            return placeHandicap(0, recordKomi);
        }
        {
            auto lock = model.lock();
            model.stateForUpdate().komi = kHandicapKomi;
        }
        coach->komi(kHandicapKomi);
        if (recordKomi) model.recordForUpdate().setKomi(kHandicapKomi);
        UserSettings::instance().setKomi(kHandicapKomi);
    }

    {
        auto lock = model.lock();
        if (stones >= 2) model.setTurn(Color::White);
        model.stateForUpdate().handicap = stones;
        for (const Vertex& v : placed) model.boardForUpdate().updateStone(v, Color::Black);
        model.boardForUpdate().raiseGeneration();
    }
    notifyHandicap(placed);
    for (GameObserver* observer : observers_) observer->onBoardChange(model.board());
    return true;
}

bool GameController::handicapAwaitsReferee() const {
    // Without a referee joined or to come, nobody will ever place them.
    return awaitedHandicap_.load() >= 2 && refereeJoinedOrComing();
}

bool GameController::refereeJoinedOrComing() const {
    // An engine joins as a player before it stops counting as starting:
    // asked in this order, one that joins meanwhile is seen.
    if (!registry_.describeLoadingEngines().empty()) return true;
    return registry_.coach() != nullptr;
}

void GameController::placeAwaitedHandicap(const std::shared_ptr<Engine>& coach) {
    if (!coach || awaitedHandicap_.load() < 2) return;
    int size = 0;
    float komi = 0.0f;
    uint64_t moves = 0;
    {
        auto lock = model.lock();
        size = model.board().size();
        komi = model.state().komi;
        moves = model.gameRecord().getMoveCount();
    }
    const int stones = awaitedHandicap_.exchange(0);
    if (stones < 2) return;
    if (moves > 0 || model.getPhase() == GamePhase::playing) {
        // Nothing is played while the stones wait; should play have begun
        // anyway, stones put under it would make another game.
        spdlog::warn("The {} handicap stones were not placed: play began before the referee had started",
                     stones);
        return;
    }
    spdlog::info("Referee [{}] has started: placing the {} handicap stones", coach->name(), stones);
    {
        // The coach is readied as at a start with it already there; a stop
        // may abandon these replies as any other.
        EngineTalk talk(*this, coach.get(), false);
        coach->boardsize(size);
        coach->komi(komi);
        coach->clearBoard();
        if (!placeHandicap(stones, true)) return;
    }
    // The record was started before the stones were there: it gets their
    // number and points now, as a game started with them has from the start.
    std::vector<Vertex> placed;
    {
        auto lock = model.lock();
        placed = model.blackSetup();
    }
    model.recordForUpdate().setHandicap(static_cast<int>(placed.size()));
    model.recordForUpdate().setHandicapStones(placed);
    model.publishSnapshot();
}

void GameController::setKomi(float komi) {
    notifyKomi(komi);
}

// ---------------------------------------------------------------------------
// Changes of game the interface asks for
// ---------------------------------------------------------------------------

bool GameController::startNewGame(int boardSize, float komi, int handicap) {
    interrupt();
    removeSgfPlayers();
    model.setProblem(false);
    {
        auto lock = model.lock();
        model.stateForUpdate().komi = komi;
        model.stateForUpdate().handicap = handicap;
    }
    if (!newGame(boardSize, komi, handicap)) return false;

    const RecordStart start = startRecordFromModel();
    if (!start.ok) {
        spdlog::error("Could not start a new game (board size {})", start.size);
        return false;
    }
    startSyncingNewGame();

    // The name a seat leaves as the default: its player's, or "Human".
    const auto players = getPlayers();
    const auto seatedName = [&](int seat) {
        const std::size_t index = activePlayerIndex(seat);
        return index < players.size() && players[index] ? players[index]->name() : std::string("Human");
    };
    UserSettings& settings = UserSettings::instance();
    settings.setGameDefaults(boardSize, start.komi, start.handicap, seatedName(0), seatedName(1));
    settings.clearSession();
    return true;
}

bool GameController::changeKomi(float komi) {
    const GamePhase phase = model.getPhase();
    if (phase != GamePhase::setup && phase != GamePhase::paused) return false;
    // The record and the model hold the new komi before anyone hears of it:
    // the autosave the observers wake writes the record as it finds it.
    model.recordForUpdate().setKomi(komi);
    {
        auto lock = model.lock();
        model.stateForUpdate().komi = komi;
    }
    UserSettings::instance().setKomi(komi);
    // Each engine plays and counts with the komi it was last told: the loop
    // brings every one of them to the position again, this komi included.
    syncState_ = SyncState::NotSynced;
    setKomi(komi);
    wakeLoop();
    return true;
}

bool GameController::loadGame(const std::string& path, int32_t gameIndex, bool asProblem) {
    if (!loadSGF(path, gameIndex, asProblem)) return false;
    setProblemMode(asProblem);
    if (asProblem) autoPlayTsumegoSetup();
    return true;
}

bool GameController::showGame(int32_t gameIndex, bool asProblem) {
    if (!switchGame(gameIndex, asProblem)) return false;
    if (!asProblem) return true;
    setProblemMode(true);
    autoPlayTsumegoSetup();
    return true;
}

void GameController::setProblemMode(bool on) {
    model.setProblem(on);
    model.publishSnapshot();
}

void GameController::seatPlayer(int seat, std::size_t index) {
    activatePlayer(seat, index);
    {
        auto lock = model.lock();
        model.stateForUpdate().holdsStone = false;
        model.recountBowls();
    }
    const auto players = getPlayers();
    const std::size_t black = activePlayerIndex(0);
    const std::size_t white = activePlayerIndex(1);
    if (black < players.size() && white < players.size() && players[black] && players[white])
        UserSettings::instance().setPlayers(players[black]->name(), players[white]->name());
}

bool GameController::holdsStone() const {
    auto lock = model.lock();
    return model.state().holdsStone;
}

void GameController::takeStoneFromBowl() {
    auto lock = model.lock();
    model.stateForUpdate().holdsStone = true;
    model.recountBowls();
}

void GameController::returnStoneToBowl() {
    auto lock = model.lock();
    model.stateForUpdate().holdsStone = false;
    model.recountBowls();
}

bool GameController::putStoneDown(const Move& move) {
    auto lock = model.lock();
    if (move.type == MoveType::NORMAL && !model.board().isLegal(move.vertex, move.color)) {
        spdlog::debug("board click at {} refused by the rules — the stone stays in hand", moveToString(move));
        return false;
    }
    model.stateForUpdate().holdsStone = false;
    model.recountBowls();
    return true;
}

void GameController::startPlaying() {
    {
        auto lock = model.lock();
        model.stateForUpdate().endReason = EndReason::none;
    }
    model.setPhase(GamePhase::playing, "start");
    if (!isRunning())
        run();
    else
        wakeLoop();  // an idle loop sleeps until given work: this is work
}

bool GameController::toggleTerritory() {
    bool shown = false;
    {
        auto lock = model.lock();
        shown = model.boardForUpdate().toggleTerritory();
    }
    // The coach scores the territory on the game thread: it need not wait
    // for the idle loop's next look.
    wakeLoop();
    return shown;
}

// ---------------------------------------------------------------------------
// The record's files
// ---------------------------------------------------------------------------

bool GameController::saveGame(const std::string& path) {
    return model.recordForUpdate().save(path);
}

bool GameController::saveGameBeside(const std::string& path) {
    // The tree changes on the game thread under the model's lock only; the
    // disk is not waited for under it.
    GameRecord::PreparedSave prepared;
    {
        auto lock = model.lock();
        prepared = model.recordForUpdate().prepareSave(path);
    }
    return model.recordForUpdate().writeSave(prepared);
}

bool GameController::copyGameTo(const std::string& path, std::string* reason) {
    return model.recordForUpdate().writeCopy(path, reason);
}

void GameController::useSessionFile(const std::string& path) {
    model.recordForUpdate().setSessionPath(path);
}

void GameController::forgetSessionDocument() {
    model.recordForUpdate().clearSessionDocument();
}

GameController::RecordPlace GameController::recordPlace() {
    RecordPlace place;
    TreePath path;
    {
        // The cursor moves on the game thread under the model's lock; new
        // games, loads and archiving change the tree under the record's.
        auto lock = model.lock();
        auto recordLock = model.recordForUpdate().lock();
        place.gameIndex = model.gameRecord().getGameIndex();
        path = model.gameRecord().getTreePath();
    }
    place.pathLength = path.pathLength;
    place.branchChoices.assign(path.branchChoices.begin(), path.branchChoices.end());
    return place;
}

// ---------------------------------------------------------------------------
// Modes
// ---------------------------------------------------------------------------

void GameController::storeGameMode(GameMode mode) {
    // The loop may be running (start-up seats and finalizes beside it).
    std::lock_guard lock(stateMutex);
    gameMode_ = mode;
}

bool GameController::setGameMode(GameMode mode) {
    std::lock_guard lock(stateMutex);
    if (mode == GameMode::Analysis && registry_.areBothPlayersHuman()) {
        spdlog::info("Analysis mode not available for human-human matches");
        return false;
    }
    return changeGameMode(mode);
}

bool GameController::restoreGameMode(GameMode mode) {
    std::lock_guard lock(stateMutex);
    return changeGameMode(mode);
}

bool GameController::changeGameMode(GameMode mode) {
    if (gameMode_.load() == mode) return false;
    gameMode_ = mode;
    spdlog::info("Game mode changed to: {}", gameModeName(mode));
    if (mode == GameMode::Match) aiVsAi_ = false;
    // A human asked for a move under the old mode looks again.
    interruptWaitingPlayer();
    return true;
}

void GameController::setAiVsAi(bool on) {
    std::lock_guard lock(stateMutex);
    aiVsAi_ = on;
    spdlog::info("AI vs AI mode: {}", on ? "enabled" : "disabled");
}

// ---------------------------------------------------------------------------
// Tsumego
// ---------------------------------------------------------------------------

bool GameController::autoPlayTsumegoSetup() {
    Color toMove = Color::Black;
    Move next;
    {
        auto lock = model.lock();
        if (!model.gameRecord().hasChildren()) return false;
        toMove = model.gameRecord().getColorToMove();
        next = model.gameRecord().getNextMove();
    }
    if (next.color == toMove) return false;
    spdlog::info("Tsumego setup: auto-playing {} move (PL={}) as setup", colorToString(next.color),
                 colorToString(toMove));
    // Played by the loop once the engines are in step with the problem.
    queueNavigation(NavigationCommand{NavigationKind::Forward});
    return true;
}

}  // namespace kivra
