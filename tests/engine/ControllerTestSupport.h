// Shared set-up of the game controller tests: a model over a scratch games
// folder, a controller with short pauses, the model and a stand-in for the
// board view as its observers, engines made from "bots" entries (the scripted
// engine or GNU Go), the humans and seats, and a new game started the way the
// new-game command does it.
#pragma once

#include "../game/RecordingObserver.h"
#include "FakeEngine.h"
#include "LogCapture.h"
#include "TempDir.h"
#include "config/Configuration.h"
#include "config/UserSettings.h"
#include "engine/GameController.h"
#include "GameControllerTestAccess.h"
#include "engine/GtpEngine.h"
#include "engine/LocalHumanPlayer.h"
#include "game/KivraModel.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kivra::test {

using namespace std::chrono_literals;

// Pauses short enough for tests; the grace is long enough for an engine to
// answer an ordinary command on a loaded machine.
inline LoopTiming fastTiming() {
    LoopTiming timing;
    timing.movePauseMs = 0;
    timing.idleWaitMs = 10;
    timing.busyWaitMs = 5;
    timing.stopGraceMs = 300;
    return timing;
}

// Polls `done` until it holds or `timeout` passes; its last answer.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = 15s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return done();
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

inline int countLines(const LogCapture& log, const std::string& needle) {
    int count = 0;
    for (const auto& line : log.lines()) count += line.text.find(needle) != std::string::npos;
    return count;
}

// The command lines of a transcript that start with `prefix`.
inline std::vector<std::string> commandsStartingWith(const std::vector<std::string>& transcript,
                                                     const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& line : transcript)
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}

// A local human that counts the requests for its move, so a test hands it a
// move only once it is asked anew (after a refused move the same human is
// asked again, and a move handed over too early would replace the last one).
class CountingHuman : public LocalHumanPlayer {
public:
    using LocalHumanPlayer::LocalHumanPlayer;
    Move genmove(Color colorToMove) override {
        ++asks;
        return LocalHumanPlayer::genmove(colorToMove);
    }
    std::atomic<int> asks{0};
};

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The default logger is replaced before any thread that logs exists,
        // and put back only after every one of them has ended.
        logCapture_ = std::make_unique<LogCapture>();
        previousConfig_ = globalConfig;
        auto config = std::make_shared<Configuration>();
        config->root = nlohmann::json{{"sgf_dialog", {{"games_path", dir.file("games")}}}};
        config->loaded = true;
        globalConfig = config;
        UserSettings::instance().resetForTests();
        UserSettings::instance().setFilePath(dir.file("user.json"));
        model = std::make_unique<KivraModel>(9, 0, 6.5f);
        makeController(fastTiming());
    }
    void TearDown() override {
        controller.reset();
        model.reset();
        globalConfig = previousConfig_;
        UserSettings::instance().resetForTests();
        logCapture_.reset();
    }

    // The log from now on.
    LogCapture& freshLog() {
        logCapture_->clear();
        return *logCapture_;
    }

    void makeController(LoopTiming timing) {
        controller.reset();
        controller = std::make_unique<GameController>(*model, timing);
        controller->addObserver(model.get());
        controller->addObserver(&view);
    }
    // A new model and controller, for the next case of a table: the
    // controller that used the old model goes first.
    void freshGame() {
        controller.reset();
        model = std::make_unique<KivraModel>(9, 0, 6.5f);
        makeController(fastTiming());
    }

    // ---- players

    static nlohmann::json fakeEntry(const FakeEngine& fake, const std::string& name,
                                    nlohmann::json extra = nlohmann::json::object()) {
        return fake.entry(name, extra);
    }
    std::shared_ptr<GtpEngine> addFake(const FakeEngine& fake, const std::string& name,
                                       nlohmann::json extra = nlohmann::json::object()) {
        if (!extra.contains("timeout_ms")) extra["timeout_ms"] = 10000;
        auto engine = controller->players().createEngine(fakeEntry(fake, name, extra));
        EXPECT_TRUE(engine) << name << " did not start";
        return engine;
    }
    std::shared_ptr<GtpEngine> addGnuGo(const std::string& name,
                                        nlohmann::json extra = nlohmann::json::object()) {
        nlohmann::json entry = {{"name", name}, {"command", kGnuGo}, {"parameters", kGnuGoParameters}};
        entry["timeout_ms"] = 30000;
        entry.update(extra);
        auto engine = controller->players().createEngine(entry);
        EXPECT_TRUE(engine) << name << " did not start";
        return engine;
    }
    // The configured humans ("Human" by default) join; the last of them sits
    // black, the coach white.
    void seatDefaults(nlohmann::json humans = nullptr) {
        Configuration config;
        config.root = nlohmann::json::object();
        if (!humans.is_null()) config.root["humans"] = humans;
        config.loaded = true;
        controller->players().applySeatDefaults(config);
    }
    std::size_t indexOf(const std::string& name) const {
        auto players = controller->getPlayers();
        for (std::size_t i = 0; i < players.size(); ++i)
            if (players[i]->name() == name) return i;
        ADD_FAILURE() << "no player " << name;
        return PlayerRegistry::kNoPlayer;
    }
    void seat(int seat, const std::string& name) { controller->activatePlayer(seat, indexOf(name)); }
    // Ann joins and sits black.
    void seatAnn() {
        ann = std::make_shared<CountingHuman>("Ann");
        controller->activatePlayer(0, controller->players().addPlayer(ann));
    }
    // Ann's move, handed over once the loop asks her anew.
    void annPlays(const Move& move) {
        ASSERT_TRUE(ann);
        ASSERT_TRUE(eventually([&] {
            return ann->asks.load() > annAsksSeen_ && controller->waitingPlayerRef().get() == ann.get();
        })) << "Ann was not asked for "
            << moveToString(move);
        annAsksSeen_ = ann->asks.load();
        controller->playLocalMove(move);
    }

    // The scripted engine as coach (and White), the local human as Black, or
    // Ann `withAnn`; `mode` set and the game started.
    std::shared_ptr<GtpEngine> playAgainstCoach(const FakeEngine& fake, bool withAnn = false,
                                                GameMode mode = GameMode::Match) {
        nlohmann::json roles = {{"main", 1}};
        if (mode == GameMode::Analysis) roles["kibitz"] = 1;
        auto coach = addFake(fake, "Coach", roles);
        seatDefaults();
        if (withAnn) seatAnn();
        GameControllerTestAccess::setMode(*controller, mode);
        startGame();
        return coach;
    }

    // ---- the game

    // A new game being played, the loop brought up: what the new-game command
    // and starting play do (stop the loop, new board for the observers, the
    // record's new game, phase playing, engines out of step, run).
    void startGame(int size = 9, float komi = 6.5f) {
        controller->interrupt();
        // The seated players' names, as the record of a new game takes them
        // (read before the model's lock: the registry's comes first).
        auto black = controller->players().playerForColor(Color::Black);
        auto white = controller->players().playerForColor(Color::White);
        {
            auto lock = model->lock();
            model->stateForUpdate().komi = komi;
            model->stateForUpdate().handicap = 0;
            if (black) model->stateForUpdate().black = black->name();
            if (white) model->stateForUpdate().white = white->name();
        }
        for (GameObserver* observer : controller->observerList()) observer->onNewGame(size);
        ASSERT_TRUE(model->recordForUpdate().startNewGame(size, komi, 0, blackName(), whiteName()));
        model->setPhase(GamePhase::playing, "start");
        model->publishSnapshot();
        GameControllerTestAccess::setSyncState(*controller, SyncState::NotSynced);
        controller->run();
    }
    std::string blackName() {
        auto lock = model->lock();
        return model->state().black.empty() ? "Black" : model->state().black;
    }
    std::string whiteName() {
        auto lock = model->lock();
        return model->state().white.empty() ? "White" : model->state().white;
    }

    // ---- reading the game from the test thread

    std::vector<Move> movesPlayed() const { return model->snapshot()->moves; }
    uint64_t moveCount() const { return model->snapshot()->moveCount; }
    GameMessage message() {
        auto lock = model->lock();
        return model->state().msg;
    }
    bool waitForMoves(uint64_t count, std::chrono::milliseconds timeout = 15s) {
        return eventually([&] { return moveCount() >= count; }, timeout);
    }
    // The loop is asking the seated human (or the local human in Analysis mode).
    bool waitForHumanAsked(std::chrono::milliseconds timeout = 15s) {
        return eventually([&] { return controller->isHumanToMove() && humanWaiting(); }, timeout);
    }
    bool humanWaiting() const {
        auto waiting = controller->waitingPlayerRef();
        return waiting && waiting->isHuman();
    }

    TempDir dir;
    std::shared_ptr<CountingHuman> ann;
    std::unique_ptr<KivraModel> model;
    RecordingObserver view;
    std::unique_ptr<GameController> controller;

private:
    std::unique_ptr<LogCapture> logCapture_;
    std::shared_ptr<const Configuration> previousConfig_;
    int annAsksSeen_ = 0;
};

}  // namespace kivra::test
