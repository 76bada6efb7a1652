// The board element with the scripted engine: engines start on the document's
// "load", the loop wakes often while they load, the interface becomes ready
// once they are in, and the available actions follow the live game.
#include "../engine/ControllerTestSupport.h"
#include "UiTestSupport.h"

namespace kivra {
namespace {

class EngineLoadingTest : public test::BoardElementTest {
protected:
    nlohmann::json configRoot() override {
        nlohmann::json root = BoardElementTest::configRoot();
        root["bots"] =
            nlohmann::json::array({fake.entry("Coach", {{"main", 1}, {"kibitz", 1}, {"timeout_ms", 10000}})});
        return root;
    }
    // Passes of the main loop until `done` or the time-out.
    bool loopUntil(ElementGame& game, const std::function<bool()>& done) {
        return test::eventually([&] {
            pass(game);
            return done();
        });
    }

    test::FakeEngine fake{"answer genmove D4\n"};
};

TEST_F(EngineLoadingTest, EnginesStartOnLoadAndTheInterfaceBecomesReady) {
    ElementGame::setup().startEngines = true;
    ElementGame* game = loadMain();
    ASSERT_NE(game, nullptr);
    EXPECT_TRUE(game->loadingStarted);
    if (!game->enginesReady) {
        EXPECT_EQ(game->waitTimeout(), 0.1);
    }
    // Nothing may be done before the engines are in.
    EXPECT_EQ(game->control.availableActions(), AvailableActions{});

    ASSERT_TRUE(loopUntil(*game, [&] { return game->control.acceptsUiEvents(); })) << log->dump();
    EXPECT_TRUE(game->enginesReady);
    EXPECT_TRUE(game->deferredInitDone);
    auto* black = select("selectBlack");
    ASSERT_GE(black->GetNumOptions(), 2);
    bool coachListed = false;
    for (int i = 0; i < black->GetNumOptions(); ++i)
        coachListed |= black->GetOption(i)->GetInnerRML() == "Coach";
    EXPECT_TRUE(coachListed);

    // A fresh board: nothing to clear or save; the coach can evaluate.
    ASSERT_TRUE(loopUntil(*game, [&] { return game->controller.syncState.load() == SyncState::Synced; }));
    const ActionInputs in = game->control.actionInputs();
    EXPECT_TRUE(in.ready);
    EXPECT_FALSE(in.hasContent);
    EXPECT_TRUE(in.evaluationAvailable);
    const AvailableActions actions = game->control.availableActions();
    EXPECT_FALSE(actions.clear);
    EXPECT_TRUE(actions.evaluation);

    // Two engines against each other: no stepping through the record,
    // unless the game is in analysis mode.
    game->controller.aiVsAi = true;
    EXPECT_TRUE(game->control.actionInputs().engineVsEngine);
    EXPECT_FALSE(game->control.availableActions().navigate);
    game->controller.gameMode = GameMode::Analysis;
    EXPECT_FALSE(game->control.actionInputs().engineVsEngine);
    game->controller.gameMode = GameMode::Match;
    game->controller.aiVsAi = false;

    // The navigation commands ask the available actions first.
    game->control.suppressUiEvents = true;
    log->clear();
    game->control.executeCommandLine("navigate_back");
    EXPECT_TRUE(log->contains(spdlog::level::debug,
                              "Navigation command 'navigate_back' refused by availableActions()"));
    game->control.suppressUiEvents = false;
}

}  // namespace
}  // namespace kivra
