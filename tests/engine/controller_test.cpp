// Game controller: starting and stopping the game thread, deferred actions,
// interrupting and shutting down while an engine thinks, the hand-over of the
// user's moves and the questions the interface asks.
#include "ControllerTestSupport.h"
#include "ProcessWatch.h"
#include "engine/AnalysisController.h"
#include "engine/LocalHumanPlayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace kivra {
namespace {

using test::eventually;
using test::FakeEngine;
using test::LogCapture;
using namespace std::chrono_literals;
constexpr auto kInfo = spdlog::level::info;

class ControllerTest : public test::ControllerTest {
protected:
    // The human plays A1; the coach starts thinking about its answer.
    void humanPlaysAndCoachThinks() {
        ASSERT_TRUE(waitForHumanAsked());
        controller->playLocalMove(controller->makeMove(Vertex{0, 0}));
        ASSERT_TRUE(eventually([&] { return controller->isEngineThinking(); }));
    }
};

template <typename F>
std::chrono::milliseconds timed(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

// ---------------------------------------------------------------------------
// Starting and stopping
// ---------------------------------------------------------------------------

TEST_F(ControllerTest, RunStartsOneLoopAndInterruptStopsIt) {
    // Without a thread there is nothing to stop.
    EXPECT_TRUE(controller->interrupt());
    EXPECT_FALSE(controller->isRunning());
    EXPECT_EQ(controller->loopStateNow(), LoopState::Idle);

    controller->run();
    // run returns only once the loop runs.
    EXPECT_EQ(controller->loopStateNow(), LoopState::Running);
    // A second run while it runs starts no second loop: one interrupt ends
    // the only one there is, and nothing runs after it.
    controller->run();
    EXPECT_EQ(controller->loopStateNow(), LoopState::Running);

    EXPECT_TRUE(controller->interrupt());
    EXPECT_EQ(controller->loopStateNow(), LoopState::Idle);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(controller->loopStateNow(), LoopState::Idle);
    EXPECT_FALSE(controller->isRunning());
    // Called twice in a row, the second finds no thread.
    EXPECT_TRUE(controller->interrupt());
    EXPECT_EQ(controller->loopStateNow(), LoopState::Idle);

    // A fresh thread after a stop.
    controller->run();
    EXPECT_TRUE(controller->isRunning());
    controller->shutdown();
    EXPECT_FALSE(controller->isRunning());
    // Nothing starts after the last word.
    controller->run();
    EXPECT_FALSE(controller->isRunning());
}

TEST_F(ControllerTest, RunAndInterruptFromTwoThreadsLeaveOneConsistentLoop) {
    // The engine-loading task starts the loop while the main thread may stop
    // it: neither may see a half-started or half-stopped thread.
    std::atomic<bool> go{false};
    std::thread other([&] {
        while (!go) std::this_thread::yield();
        for (int i = 0; i < 30; ++i) controller->run();
    });
    go = true;
    for (int i = 0; i < 30; ++i) controller->interrupt();
    other.join();
    controller->interrupt();
    EXPECT_EQ(controller->loopStateNow(), LoopState::Idle);
    controller->run();
    EXPECT_EQ(controller->loopStateNow(), LoopState::Running);
}

// ---------------------------------------------------------------------------
// Deferred actions
// ---------------------------------------------------------------------------

TEST_F(ControllerTest, ActionRunsAtOnceWhileAHumanIsAskedAndItsInterruptEndsTheWait) {
    FakeEngine fake;
    playAgainstCoach(fake);
    ASSERT_TRUE(waitForHumanAsked());
    EXPECT_FALSE(controller->isEngineThinking());

    auto& log = freshLog();
    bool pendingWhileRunning = false;
    std::thread::id ranOn;
    std::chrono::milliseconds interruptTook{};
    std::string thinking = "stale";
    const bool ran = controller->runOrDefer(
        [&] {
            pendingWhileRunning = controller->actionPending();
            ranOn = std::this_thread::get_id();
            interruptTook = timed([&] { controller->interrupt(); });
        },
        &thinking);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(thinking.empty());
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(pendingWhileRunning);
    EXPECT_FALSE(controller->actionPending());
    EXPECT_FALSE(controller->isRunning());
    EXPECT_LT(interruptTook, 1000ms);
    // The human's wait ended with the interrupt.
    EXPECT_FALSE(humanWaiting());
    EXPECT_EQ(controller->waitingPlayerRef(), nullptr);
    EXPECT_EQ(log.countAtLeast(spdlog::level::warn), 0u) << log.dump();
    EXPECT_FALSE(controller->takeDeferredActionDone());
}

TEST_F(ControllerTest, ActionThrowingOnTheCallersThreadLeavesNothingPending) {
    EXPECT_THROW(controller->runOrDefer([] { throw std::runtime_error("no"); }), std::runtime_error);
    EXPECT_FALSE(controller->actionPending());
}

TEST_F(ControllerTest, ActionsWhileAnEngineThinksAreDeferredAndOnlyTheLastRunsOnTheGameThread) {
    // White is the coach, thinking 800 ms over its first move.
    FakeEngine fake("on genmove#1 delay 800\n");
    playAgainstCoach(fake);
    ASSERT_NO_FATAL_FAILURE(humanPlaysAndCoachThinks());
    EXPECT_FALSE(controller->isIdleForAnalysis());
    EXPECT_FALSE(controller->isHumanToMove());

    auto& log = freshLog();
    std::atomic<int> firstRuns{0}, secondRuns{0};
    std::thread::id ranOn;
    bool innerRanAtOnce = false;
    bool thinkingWhenRun = true;
    uint64_t movesWhenRun = 0;
    bool runningAfterStopAndStart = false;
    std::string thinking;
    EXPECT_FALSE(controller->runOrDefer([&] { ++firstRuns; }, &thinking));
    EXPECT_EQ(thinking, "Coach");
    EXPECT_FALSE(controller->runOrDefer(
        [&] {
            ++secondRuns;
            ranOn = std::this_thread::get_id();
            // The engine's answer has come back and was not recorded.
            thinkingWhenRun = controller->isEngineThinking();
            movesWhenRun = moveCount();
            // From inside a deferred action, another runs at once.
            innerRanAtOnce = controller->runOrDefer([] {});
            // And stopping or starting the loop from here does nothing.
            controller->interrupt();
            controller->run();
            runningAfterStopAndStart = controller->loopStateNow() == LoopState::Running;
        },
        &thinking));
    EXPECT_EQ(thinking, "Coach");
    EXPECT_TRUE(log.contains(kInfo, "Replacing a pending deferred action with a newer one"));
    EXPECT_TRUE(log.contains(kInfo, "Deferred action until Coach finishes thinking"));
    EXPECT_TRUE(controller->actionPending());

    ASSERT_TRUE(eventually([&] { return secondRuns.load() > 0; }));
    EXPECT_TRUE(eventually([&] { return !controller->actionPending(); }));
    EXPECT_EQ(firstRuns.load(), 0);
    EXPECT_EQ(secondRuns.load(), 1);
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(innerRanAtOnce);
    // The engine's answer came back and was dropped before the action ran.
    EXPECT_FALSE(thinkingWhenRun);
    EXPECT_EQ(movesWhenRun, 1u);
    EXPECT_TRUE(log.contains(kInfo, "Discarding W A9 from Coach")) << log.dump();
    EXPECT_TRUE(runningAfterStopAndStart);
    EXPECT_TRUE(controller->takeDeferredActionDone());
    EXPECT_FALSE(controller->takeDeferredActionDone());
    EXPECT_TRUE(controller->isRunning());
    // The move was not recorded: the engine is asked again and now answers.
    EXPECT_EQ(movesPlayed().front(), Move::normal(0, 0, Color::Black));
    ASSERT_TRUE(waitForMoves(2));
    EXPECT_EQ(movesPlayed().size(), 2u);
}

TEST_F(ControllerTest, ShutdownAbandonsAThinkingEngineEndsTheLoopFirstAndStartsNothingAgain) {
    FakeEngine fake("on genmove hang\n");
    auto coach = playAgainstCoach(fake);
    ASSERT_NO_FATAL_FAILURE(humanPlaysAndCoachThinks());
    const pid_t coachPid = coach->processId();

    auto& log = freshLog();
    // The engine's time-out is 10 s: the shutdown must not wait for it.
    EXPECT_LT(timed([&] { controller->shutdown(); }), 1000ms);
    EXPECT_FALSE(controller->isRunning());
    EXPECT_EQ(controller->loopStateNow(), LoopState::Idle);
    EXPECT_TRUE(coach->dead.load());
    EXPECT_TRUE(test::processGone(coachPid));
    // The loop ended before the engines did: a loop still running would have
    // taken the ended engine for a failed one and started it again.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(fake.starts(), 1);
    EXPECT_EQ(coach->restartCount(), 0);
    EXPECT_TRUE(coach->dead.load());
    EXPECT_EQ(movesPlayed().size(), 1u) << log.dump();
}

TEST_F(ControllerTest, InterruptAbandonsAThinkingEngineAndTheNextLoopBringsItBack) {
    // Only the first start hangs on its first genmove.
    FakeEngine fake("on genmove#1@1 hang\n");
    auto coach = playAgainstCoach(fake);
    ASSERT_NO_FATAL_FAILURE(humanPlaysAndCoachThinks());

    auto& log = freshLog();
    EXPECT_LT(timed([&] { controller->interrupt(); }), 1000ms);
    EXPECT_TRUE(log.contains(kInfo, "interrupt: abandoning the request to [Coach]"));
    // Started afresh at once, without spending its restart budget, and marked
    // out of step.
    EXPECT_TRUE(eventually([&] { return fake.starts() == 2; }));
    EXPECT_FALSE(coach->dead.load());
    EXPECT_EQ(coach->restartCount(), 0);
    EXPECT_EQ(controller->syncStateNow(), SyncState::NotSynced);

    const auto before = fake.transcript().size();
    controller->run();
    ASSERT_TRUE(waitForMoves(2));
    auto transcript = fake.transcript();
    std::vector<std::string> after(transcript.begin() + static_cast<std::ptrdiff_t>(before),
                                   transcript.end());
    ASSERT_GE(after.size(), 5u);
    EXPECT_EQ(after[0], "boardsize 9");
    EXPECT_EQ(after[1], "clear_board");
    EXPECT_EQ(after[2], "komi 6.5");
    EXPECT_EQ(after[3], "play B A1");
    EXPECT_EQ(after[4], "genmove W");
}

TEST_F(ControllerTest, InterruptWhileTheKibitzAnswersInAnalysisModeIsBounded) {
    // In Analysis mode nobody waits while the kibitz engine answers, so the
    // action is not deferred: its interrupt must not wait for the engine.
    FakeEngine fake("on genmove hang\n");
    playAgainstCoach(fake, false, GameMode::Analysis);
    ASSERT_TRUE(waitForHumanAsked());
    controller->playLocalMove(controller->makeMove(Vertex{0, 0}));
    ASSERT_TRUE(
        eventually([&] { return !test::commandsStartingWith(fake.transcript(), "genmove").empty(); }));
    EXPECT_FALSE(controller->isEngineThinking());

    bool ran = false;
    std::chrono::milliseconds took{};
    EXPECT_TRUE(controller->runOrDefer([&] {
        took = timed([&] { controller->interrupt(); });
        ran = true;
    }));
    EXPECT_TRUE(ran);
    EXPECT_LT(took, 1000ms);
    EXPECT_EQ(movesPlayed().size(), 1u);
}

// The loop holds the state lock while the coach referees a move. A coach that
// hangs there must not freeze the main thread's hand-overs and questions: it
// is abandoned after the grace period, started again, and the game goes on.
class HangingRefereeTest : public ControllerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(HangingRefereeTest, TheMainThreadWaitsNoLongerThanTheGraceAndTheGameGoesOn) {
    const bool throughAction = GetParam();
    // Only the first start hangs on its first "play" (its time-out is 10 s).
    FakeEngine fake("on play#1@1 hang\n");
    auto coach = playAgainstCoach(fake);
    ASSERT_TRUE(waitForHumanAsked());
    controller->playLocalMove(controller->makeMove(Vertex{0, 0}));
    ASSERT_TRUE(eventually([&] { return !test::commandsStartingWith(fake.transcript(), "play").empty(); }));

    auto& log = freshLog();
    EXPECT_LT(timed([&] { controller->hasPendingLocalMove(); }), 100ms);
    bool ran = false;
    EXPECT_LT(timed([&] {
                  if (throughAction)
                      ran = controller->runOrDefer([&] { ran = true; });
                  else
                      controller->playLocalMove(controller->makeMove(Vertex{1, 0}));
              }),
              1000ms);
    EXPECT_TRUE(log.contains(kInfo, "abandoning the request to [Coach]")) << log.dump();
    EXPECT_EQ(ran, throughAction);
    // Started afresh without spending its restart budget, brought back to the
    // position, and the game goes on: A1 was not recorded.
    if (!throughAction) {
        ASSERT_TRUE(waitForMoves(2)) << log.dump();
        EXPECT_EQ(movesPlayed().front(), Move::normal(1, 0, Color::Black));
    } else {
        ASSERT_TRUE(waitForHumanAsked());
        EXPECT_EQ(moveCount(), 0u);
    }
    EXPECT_EQ(fake.starts(), 2);
    EXPECT_EQ(coach->restartCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Callers, HangingRefereeTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "RunOrDefer" : "PlayLocalMove");
                         });

// ---------------------------------------------------------------------------
// Hand-over and questions
// ---------------------------------------------------------------------------

TEST_F(ControllerTest, ASeatChangeEndsTheWaitOfTheHumanWhoLostTheSeat) {
    FakeEngine fake;
    addFake(fake, "Coach", {{"main", 1}});
    seatDefaults(nlohmann::json::array({"Ann", "Bob"}));
    startGame();
    ASSERT_TRUE(eventually([&] {
        auto waiting = controller->waitingPlayerRef();
        return waiting && waiting->name() == "Bob";
    }));
    auto& log = freshLog();
    seat(0, "Ann");
    EXPECT_TRUE(eventually([&] {
        auto waiting = controller->waitingPlayerRef();
        return waiting && waiting->name() == "Ann";
    }));
    EXPECT_EQ(model->snapshot()->moveCount, 0u);
    // Losing the seat is an ordinary interrupt, nothing to warn about.
    EXPECT_EQ(log.countAtLeast(spdlog::level::warn), 0u) << log.dump();
}

// Stands in for the board view behind the model: calls `onBoard` with every
// position handed to the observers, at the moment the view could first show it.
class BoardWatcher : public GameObserver {
public:
    std::function<void()> onBoard;
    void onStonePlaced(const Move&) override {}
    void onGameMove(const Move&, const std::string&) override {}
    void onKomi(float) override {}
    void onHandicap(const std::vector<Vertex>&) override {}
    void onNewGame(int) override {}
    void onBoardChange(const Board&) override {
        if (onBoard) onBoard();
    }
    void onPlayerChanged(int, const std::string&) override {}
};

// The questions of whose turn it is read the published snapshot, which the
// model renews under the same lock as the board the view draws: by the time
// the engine's stone can be seen, the user's click is taken for the user's
// colour, also while the game thread is still busy with that move.
TEST_F(ControllerTest, AClickTheMomentTheEnginesStoneShowsIsTheHumansMove) {
    FakeEngine fake;
    addFake(fake, "Coach", {{"main", 1}});
    seatDefaults();  // the human Black, the coach White
    BoardWatcher watcher;
    std::promise<void> stoneShown, clicked;
    std::future<void> clickDone = clicked.get_future();
    bool fired = false;
    watcher.onBoard = [&] {
        if (fired || moveCount() != 2) return;
        fired = true;
        stoneShown.set_value();
        clickDone.wait();  // the game thread stays right here until the click is in
    };
    controller->addObserver(&watcher);
    // The loop stops before the watcher goes, whatever fails below.
    std::shared_ptr<void> detach(nullptr, [&](void*) {
        clicked = std::promise<void>();  // never leaves the game thread waiting
        controller->interrupt();
        controller->removeObserver(&watcher);
    });
    startGame();

    ASSERT_TRUE(waitForHumanAsked());
    controller->playLocalMove(controller->makeMove(Vertex{0, 0}));
    ASSERT_EQ(stoneShown.get_future().wait_for(15s), std::future_status::ready);
    EXPECT_TRUE(controller->isHumanToMove());
    EXPECT_FALSE(controller->isEngineToMove());
    EXPECT_EQ(controller->makeSpecialMove(MoveType::PASS).color, Color::Black);
    const Move click = controller->makeMove(Vertex{1, 0});
    EXPECT_EQ(click, Move::normal(1, 0, Color::Black));
    controller->playLocalMove(click);
    clicked.set_value();

    ASSERT_TRUE(waitForMoves(3));
    EXPECT_EQ(movesPlayed()[2], Move::normal(1, 0, Color::Black));
}

TEST_F(ControllerTest, TheUsersMoveIsOnItsWayUntilItIsPlayed) {
    // The coach takes its time to referee the human's move: all that time the
    // move is on its way, and the position a script would act on is the old
    // one. (Taken off as soon as the loop took it, a pass made "now" was made
    // for the side that had just passed, and dropped.)
    FakeEngine fake("on play#1 delay 400\n");
    playAgainstCoach(fake);
    ASSERT_TRUE(waitForHumanAsked());
    EXPECT_FALSE(controller->hasPendingLocalMove());
    controller->playLocalMove(controller->makeMove(Vertex{0, 0}));
    bool sawItOnItsWay = false, leftEarly = false;
    const bool played = eventually([&] {
        // Read in this order, a move off its way is already in the record.
        const bool onItsWay = controller->hasPendingLocalMove();
        const bool recorded = moveCount() >= 1;
        sawItOnItsWay = sawItOnItsWay || onItsWay;
        leftEarly = leftEarly || (!onItsWay && !recorded);
        return recorded;
    });
    ASSERT_TRUE(played);
    EXPECT_TRUE(sawItOnItsWay);
    EXPECT_FALSE(leftEarly) << "the move left its way before it was played";
    // Played, it is off its way (the coach now thinks about its answer).
    EXPECT_TRUE(eventually([&] { return !controller->hasPendingLocalMove(); }));
    ASSERT_TRUE(waitForMoves(2));
}

// With two or more handicap stones White moves first: a human seated White
// is asked, and the first click is White's, before and while the loop runs.
TEST_F(ControllerTest, AHandicapGamesFirstMoveIsWhites) {
    FakeEngine fake;
    addFake(fake, "Coach", {{"main", 1}});
    seatDefaults();
    seat(0, "Coach");
    seat(1, "Human");
    controller->interrupt();
    // What the new-game command does: the controller's new game with its
    // handicap, then the record's new game and a snapshot.
    ASSERT_TRUE(controller->newGame(9, 6.5f, 2));
    std::vector<Vertex> stones;
    {
        auto lock = model->lock();
        stones = model->blackSetup();
    }
    ASSERT_EQ(stones.size(), 2u);
    ASSERT_TRUE(model->recordForUpdate().startNewGame(9, 0.5f, 2, blackName(), whiteName()));
    model->recordForUpdate().setHandicapStones(stones);
    model->setPhase(GamePhase::playing, "start");
    model->publishSnapshot();

    EXPECT_TRUE(controller->isHumanToMove());
    EXPECT_FALSE(controller->isEngineToMove());
    EXPECT_EQ(controller->makeMove(Vertex{4, 4}).color, Color::White);

    controller->run();
    ASSERT_TRUE(waitForHumanAsked());
    EXPECT_FALSE(controller->isEngineToMove());
    controller->playLocalMove(controller->makeMove(Vertex{4, 4}));
    ASSERT_TRUE(waitForMoves(2));  // White's, then the coach's answer as Black
    EXPECT_EQ(movesPlayed()[0], Move::normal(4, 4, Color::White));
    EXPECT_EQ(movesPlayed()[1].color, Color::Black);
}

// The evaluation beside a game against the coach: it runs wherever the loop
// asks no engine for a move, whoever sits at the colour to move, and yields
// only while the loop is about to ask an engine or is asking one.
class EvaluationBesideTheGameTest : public ControllerTest {
protected:
    // The coach plays White and carries the evaluation, which runs in a
    // process of its own (the scripted engine, streaming kata-analyze).
    void playAgainstCoachWithEvaluation(GameMode mode, bool coachBlack = false) {
        log = &freshLog();
        addFake(fake, "Coach",
                {{"main", 1}, {"analysis", true}, {"analysis_parameters", analysisEngine.parameters()}});
        seatDefaults();
        if (coachBlack) {
            const std::size_t human = controller->activePlayerIndex(0);
            seat(0, "Coach");
            controller->activatePlayer(1, human);
        }
        GameControllerTestAccess::setMode(*controller, mode);
        AnalysisTiming timing;
        timing.settle = 40ms;
        timing.poll = 10ms;
        // The stop and stream limits stay the program's: a loaded machine
        // must not turn a slow hand-back into an unavailable evaluation.
        timing.notifyInterval = 0ms;
        timing.reportIntervalCs = 2;
        analysis = std::make_unique<AnalysisController>(*model, *controller, timing);
        analysis->start();
        analysis->setEnabled(true);
        startGame();
    }
    void TearDown() override {
        analysis.reset();
        ControllerTest::TearDown();
    }
    // An evaluation of the position on the board has come in.
    bool evaluationShownHere() {
        return eventually([&] {
            auto report = analysis->latestReport();
            return report && report->positionId == model->snapshot()->id && !report->candidates.empty();
        }, 5s);
    }

    FakeEngine fake;
    FakeEngine analysisEngine{"option analyze kata\n"};
    std::unique_ptr<AnalysisController> analysis;
    LogCapture* log = nullptr;
};

TEST_F(EvaluationBesideTheGameTest, AMatchSteppedBackToTheEnginesTurnIsEvaluated) {
    // The pause between a move and the next request, long enough to look at.
    makeController([] {
        LoopTiming timing = test::fastTiming();
        timing.movePauseMs = 400;
        return timing;
    }());
    playAgainstCoachWithEvaluation(GameMode::Match);
    ASSERT_TRUE(waitForHumanAsked());
    ASSERT_TRUE(evaluationShownHere()) << "the person's turn at the end of the game";

    // From the person's move until the coach's answer is on the board the
    // loop is about to ask the coach, or asks it: the evaluation yields.
    controller->playLocalMove(controller->makeMove(Vertex{2, 2}));
    ASSERT_TRUE(eventually([&] { return moveCount() == 1 && !controller->hasPendingLocalMove(); }));
    const bool thinking = controller->isEngineThinking();
    const bool idle = controller->isIdleForAnalysis();
    // Read before the answer, mostly inside the pause before the request.
    ASSERT_EQ(moveCount(), 1u);
    EXPECT_FALSE(idle) << (thinking ? "while the coach thinks" : "before the coach is asked");
    ASSERT_TRUE(waitForMoves(2));
    ASSERT_TRUE(waitForHumanAsked());

    // One step back: White, the coach's colour, is to move, and nobody will
    // be asked until the person goes on.
    controller->queueNavigation(NavigationCommand{NavigationKind::Back});
    ASSERT_TRUE(eventually([&] { return moveCount() == 1 && !controller->isNavigationBusy(); }));
    ASSERT_EQ(model->snapshot()->colorToMove, Color::White);
    EXPECT_TRUE(controller->isIdleForAnalysis());
    EXPECT_TRUE(evaluationShownHere()) << "state " << analysisStateName(analysis->state()) << log->dump();
    EXPECT_EQ(analysis->state(), AnalysisState::running);
    EXPECT_EQ(moveCount(), 1u) << "nobody was asked for a move";
}

TEST_F(EvaluationBesideTheGameTest, InAnalysisModeTheEnginesColourToMoveIsEvaluated) {
    // The coach sits Black; in analysis mode the person plays every move and
    // the coach, as the kibitz, answers each of them.
    playAgainstCoachWithEvaluation(GameMode::Analysis, /*coachBlack=*/true);
    for (const Vertex& point : {Vertex{2, 2}, Vertex{6, 6}}) {
        ASSERT_TRUE(waitForHumanAsked());
        ASSERT_EQ(model->snapshot()->colorToMove, Color::Black);
        EXPECT_TRUE(controller->isIdleForAnalysis());
        EXPECT_TRUE(evaluationShownHere()) << "state " << analysisStateName(analysis->state()) << log->dump();
        const uint64_t before = moveCount();
        controller->playLocalMove(controller->makeMove(point));
        ASSERT_TRUE(waitForMoves(before + 2));
    }
}

TEST_F(ControllerTest, QuestionsWithoutPlayersOrLoop) {
    EXPECT_FALSE(controller->isHumanToMove());
    EXPECT_FALSE(controller->isEngineToMove());
    EXPECT_FALSE(controller->isEngineThinking());
    EXPECT_TRUE(controller->isIdleForAnalysis());
    EXPECT_FALSE(controller->isNavigationBusy());
    EXPECT_FALSE(controller->hasQueuedNavigation());
    EXPECT_EQ(controller->makeMove(Vertex{3, 3}), Move::normal(3, 3, Color::Black));
    EXPECT_EQ(controller->makeSpecialMove(MoveType::PASS), Move::pass(Color::Black));

    // A move kept while the loop is stopped is not reported as waiting. (A
    // referee is still starting: without one to come the loop would drop
    // the move as one nobody can play.)
    controller->players().addLoadingName("Referee");
    model->setPhase(GamePhase::playing, "start");
    controller->playLocalMove(controller->makeMove(Vertex{3, 3}));
    EXPECT_FALSE(controller->hasPendingLocalMove());
    controller->run();
    EXPECT_TRUE(controller->hasPendingLocalMove());
    controller->interrupt();
    // Outside play a move is dropped (the interrupt's INTERRUPT stays).
    model->setPhase(GamePhase::paused, "pause");
    controller->playLocalMove(controller->makeMove(Vertex{4, 4}));
    controller->run();
    EXPECT_FALSE(controller->hasPendingLocalMove());
}

}  // namespace
}  // namespace kivra
