// Records that end before the game did, and the coach's count of their last
// position: the record's own result is what the game shows, a count never
// holds the board and is given up when the position is left, a count that
// runs out of time fails for that position only (the coach stays up), and
// stepping through a record never waits for an engine to be alive.
#include "ControllerTestSupport.h"
#include "engine/GtpClient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivra {
namespace {

using test::commandsStartingWith;
using test::ControllerTest;
using test::eventually;
using test::FakeEngine;
using namespace std::chrono_literals;

// 25 moves of a 19x19 game that Black lost on time.
const char* const kTimeLoss =
    "(;GM[1]FF[4]SZ[19]KM[6.5]PB[Ann]PW[Bob]RE[W+T]"
    ";B[pd];W[dp];B[pq];W[dd];B[fq];W[cn];B[jp];W[qo];B[qn];W[pn];B[on];W[po];B[nn]"
    ";W[qq];B[pp];W[qp];B[rq];W[rr];B[oq];W[rp];B[sr];W[qr];B[nc];W[fc];B[cf])";

// Seven moves of a study file that records Black's win by 3.5.
const char* const kStudy = "(;GM[1]FF[4]SZ[19]KM[6.5]RE[B+3.5];B[pd];W[dp];B[pq];W[dd];B[fq];W[cn];B[jp])";

class RecordCountTest : public ControllerTest {
protected:
    std::shared_ptr<GtpEngine> addCoach(const FakeEngine& fake,
                                        nlohmann::json extra = nlohmann::json::object()) {
        extra["main"] = 1;
        auto coach = addFake(fake, "Coach", extra);
        seatDefaults();
        return coach;
    }
    bool load(const std::string& sgf) { return controller->loadGame(dir.write("record.sgf", sgf), 0, false); }
    bool loadAtRoot(const std::string& sgf) {
        return controller->loadSGF(dir.write("record.sgf", sgf), 0, true);
    }
    bool synced() const { return controller->syncStateNow() == SyncState::Synced; }
    bool territoryCounted() {
        auto lock = model->lock();
        return model->board().territoryReady;
    }
    bool countFailed() {
        auto lock = model->lock();
        return model->board().scoringFailed;
    }
    GameState state() {
        auto lock = model->lock();
        return model->state();
    }
    static std::size_t countsAsked(const FakeEngine& fake) {
        return commandsStartingWith(fake.transcript(), "final_status_list dead").size();
    }
};

// ---------------------------------------------------------------------------
// The record's own result
// ---------------------------------------------------------------------------

TEST_F(RecordCountTest, ARecordShowsItsOwnResultAndACountOnlyMarksTheBoard) {
    struct Case {
        const char* what;
        const char* sgf;
        GameMessage message;
        Color winner;
        float score;
        bool counted;  // the territory is shown and the coach counts it
    };
    const Case cases[] = {
        {"a loss on time at move 25", kTimeLoss, GameMessage::white_won_on_time, Color::White, 0.0f, false},
        {"a win by forfeit", "(;SZ[9]RE[B+F];B[ee];W[cc])", GameMessage::black_won_by_forfeit, Color::Black,
         0.0f, false},
        {"a resignation", "(;SZ[9]RE[W+R];B[ee];W[cc];B[gg])", GameMessage::black_resigned, Color::White,
         -1.0f, false},
        {"a counted win with its figure", kStudy, GameMessage::black_won, Color::Black, 3.5f, true},
        {"a draw", "(;SZ[9]KM[6.5]RE[0];B[ee];W[cc];B[gg])", GameMessage::draw, Color::Empty, 0.0f, true},
        {"a win without a figure", "(;SZ[9]RE[B+];B[ee];W[cc])", GameMessage::black_won, Color::Black, 0.0f,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshGame();
        // The coach's own count says otherwise: it must not replace the record's.
        FakeEngine fake("answer final_score W+8.5\n");
        auto coach = addCoach(fake);
        ASSERT_TRUE(load(c.sgf));
        // At once, before any engine has counted anything.
        GameState shown = state();
        EXPECT_EQ(model->getPhase(), GamePhase::finished);
        EXPECT_EQ(shown.msg, c.message);
        EXPECT_EQ(shown.winner, c.winner);
        EXPECT_FLOAT_EQ(shown.score, c.score);
        {
            auto lock = model->lock();
            EXPECT_EQ(model->board().showTerritory, c.counted);
        }
        if (c.counted) {
            // The count marks the territory; the result stays the record's.
            ASSERT_TRUE(eventually([&] { return territoryCounted(); }));
            shown = state();
            EXPECT_EQ(shown.msg, c.message);
            EXPECT_EQ(shown.winner, c.winner);
            EXPECT_FLOAT_EQ(shown.score, c.score);
            EXPECT_EQ(countsAsked(fake), 1u);
        } else {
            // Nothing to count: the board is as the game ended.
            ASSERT_TRUE(eventually([&] { return synced() && !fake.transcript().empty(); }));
            EXPECT_FALSE(controller->isScoringDue());
            auto lock = model->lock();
            EXPECT_FALSE(model->board().showTerritory);
        }
        EXPECT_EQ(countsAsked(fake), c.counted ? 1u : 0u);
        EXPECT_EQ(coach->restartCount(), 0);
    }
}

TEST_F(RecordCountTest, OnlyAResultTheRecordCanReadEndsTheGameAndOnlyAScoredOneIsCounted) {
    struct Case {
        const char* re;
        GameMessage message;
        bool finished;
        bool counted;  // the territory is shown and the coach counts it
    };
    const Case cases[] = {
        // Unknown, unreadable or empty: no result, the game stays open.
        {"?", GameMessage::none, false, false},
        {"Black won", GameMessage::none, false, false},
        {"", GameMessage::none, false, false},
        // A void game ended with no result and nothing to count.
        {"Void", GameMessage::void_game, true, false},
        // A draw or a win: the count only marks the board.
        {"0", GameMessage::draw, true, true},
        {"Draw", GameMessage::draw, true, true},
        {"B+3.5", GameMessage::black_won, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("RE[") + c.re + "]");
        freshGame();
        // The coach's count of this unfinished middle game.
        FakeEngine fake("answer final_score W+13.5\n");
        addCoach(fake);
        ASSERT_TRUE(load(std::string("(;GM[1]FF[4]SZ[19]KM[6.5]RE[") + c.re +
                         "];B[pd];W[dp];B[pq];W[dd];B[fq];W[cn];B[jp])"));
        // Opened at its end, and again after a step back and forth.
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass == 0 ? "opened" : "stepped back to the end");
            if (pass == 1) {
                controller->requestNavigateBack();
                ASSERT_TRUE(eventually([&] { return moveCount() == 6 && !controller->isNavigationBusy(); }));
                EXPECT_EQ(state().msg, GameMessage::none);
                controller->requestNavigateToEnd();
                ASSERT_TRUE(eventually([&] { return moveCount() == 7 && !controller->isNavigationBusy(); }));
            }
            EXPECT_EQ(state().msg, c.message);
            EXPECT_EQ(model->getPhase() == GamePhase::finished, c.finished);
            EXPECT_EQ(model->snapshot()->finished, c.finished);
            // A count is asked afresh each time the end is reached (a count
            // given up by a step that lands on it is asked once more).
            const std::size_t counts = static_cast<std::size_t>(pass + 1);
            if (c.counted) {
                ASSERT_TRUE(eventually([&] { return countsAsked(fake) >= counts && territoryCounted(); }));
            } else {
                ASSERT_TRUE(eventually([&] { return synced() && !fake.transcript().empty(); }));
                EXPECT_FALSE(controller->isScoringDue());
                auto lock = model->lock();
                EXPECT_FALSE(model->board().showTerritory);
            }
            // The count only marks the board: the message stays the record's.
            const GameState shown = state();
            EXPECT_EQ(shown.msg, c.message);
            if (c.message == GameMessage::none) {
                EXPECT_EQ(shown.winner, Color::Empty);
            }
            if (!c.counted) {
                EXPECT_EQ(countsAsked(fake), 0u);
            }
        }
    }
}

TEST_F(RecordCountTest, GnuGoFollowsATimeLossRecordItIsNeverAskedToCount) {
    if (!test::haveGnuGo()) GTEST_SKIP() << "GNU Go is not installed";
    addGnuGo("GNU-Go", {{"main", 1}});
    seatDefaults();
    auto& log = freshLog();
    ASSERT_TRUE(load(kTimeLoss));
    EXPECT_EQ(state().msg, GameMessage::white_won_on_time);
    ASSERT_TRUE(eventually([&] { return synced() && log.contains("<< play B C14"); }));
    controller->requestNavigateBack();
    controller->requestNavigateBack();
    ASSERT_TRUE(eventually([&] { return moveCount() == 23 && !controller->isNavigationBusy(); }));
    EXPECT_EQ(state().msg, GameMessage::none);
    controller->requestNavigateToEnd();
    ASSERT_TRUE(eventually([&] { return moveCount() == 25 && !controller->isNavigationBusy() && synced(); }));
    EXPECT_EQ(state().msg, GameMessage::white_won_on_time);
    EXPECT_FALSE(controller->isScoringDue());
    EXPECT_FALSE(log.contains("final_status_list"));
    EXPECT_EQ(log.countAtLeast(spdlog::level::warn), 0u) << log.dump();
}

// ---------------------------------------------------------------------------
// A count never holds the board
// ---------------------------------------------------------------------------

TEST_F(RecordCountTest, StepsAwayFromACountThatTakesAMinuteAreTakenAtOnceAndItsAnswerIsNeverUsed) {
    // The first start of the coach takes a minute over the dead stones; the
    // second counts at once.
    FakeEngine fake("on final_status_list@1 delay 60000\nanswer final_score W+99\n");
    auto coach = addCoach(fake, {{"scoring_timeout_ms", 120000}});
    ASSERT_TRUE(load(kStudy));
    ASSERT_TRUE(eventually([&] { return countsAsked(fake) == 1; }));
    // The count is no synchronisation: nothing is greyed for it.
    EXPECT_EQ(controller->syncStateNow(), SyncState::Synced);
    EXPECT_TRUE(controller->isScoringDue());
    EXPECT_EQ(state().msg, GameMessage::black_won);

    controller->requestNavigateBack();
    ASSERT_TRUE(eventually([&] { return moveCount() == 6; }, 10s)) << "a step back waited for the count";
    controller->requestNavigateToStart();
    controller->requestNavigateForward();
    controller->requestNavigateForward();
    ASSERT_TRUE(eventually([&] { return moveCount() == 2 && !controller->isNavigationBusy(); }, 10s));
    // The coach was started again free of charge and brought to where the record stands.
    ASSERT_TRUE(eventually([&] { return synced() && fake.starts() == 2 && !coach->dead.load(); }));
    EXPECT_EQ(coach->restartCount(), 0);
    EXPECT_EQ(commandsStartingWith(fake.transcript(), "play").back(), "play W D4");
    {
        auto lock = model->lock();
        EXPECT_FALSE(model->board().showTerritory);
        EXPECT_FALSE(model->board().territoryReady);
        EXPECT_EQ(model->getPhase(), GamePhase::paused);
    }

    // Back at the end, the position is counted afresh; the result stays the record's.
    controller->requestNavigateToEnd();
    ASSERT_TRUE(eventually([&] { return moveCount() == 7 && territoryCounted(); }));
    EXPECT_EQ(countsAsked(fake), 2u);
    EXPECT_EQ(state().msg, GameMessage::black_won);
    EXPECT_FLOAT_EQ(state().score, 3.5f);
}

// ---------------------------------------------------------------------------
// A count that runs out of time
// ---------------------------------------------------------------------------

TEST_F(RecordCountTest, ACountThatRunsOutOfTimeFailsForThatPositionOnceAndTheCoachStaysUp) {
    struct Case {
        const char* what;
        const char* sgf;
        GameMessage message;  // on the message line once the count failed
        std::string argument;
    };
    const Case cases[] = {
        {"two passes, no result", "(;SZ[9];B[ee];W[cc];B[];W[])", GameMessage::scoring_failed,
         "Coach gave no count within 0.3 s"},
        {"a recorded result", "(;SZ[9]RE[B+3.5];B[ee];W[cc])", GameMessage::black_won, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshGame();
        FakeEngine fake("on final_status_list@1 delay 60000\nanswer final_score B+1\n");
        auto coach = addCoach(fake, {{"scoring_timeout_ms", 300}});
        auto& log = freshLog();
        ASSERT_TRUE(load(c.sgf));
        ASSERT_TRUE(eventually([&] { return countFailed(); }));
        // The coach is started again (free of charge) and brought back to the position.
        ASSERT_TRUE(eventually([&] { return fake.starts() == 2 && synced() && !coach->dead.load(); }));
        ASSERT_TRUE(eventually([&] { return !controller->isScoringDue(); }));
        EXPECT_EQ(coach->restartCount(), 0);
        EXPECT_FALSE(isEngineDown(coach.get()));
        const GameState shown = state();
        EXPECT_EQ(shown.msg, c.message);
        if (c.message == GameMessage::scoring_failed) {
            EXPECT_EQ(shown.messageArg, c.argument);
        }
        // Said once, with the engine's name and the time-out, and never counted again here.
        EXPECT_EQ(test::countLines(log, "Coach gave no count within 0.3 s"), 1) << log.dump();
        EXPECT_EQ(log.countAtLeast(spdlog::level::err), 0u) << log.dump();
        EXPECT_FALSE(log.contains("doesn't support final_status_list"));
        EXPECT_EQ(countsAsked(fake), 1u);
        // Navigation still follows the engines.
        controller->requestNavigateBack();
        ASSERT_TRUE(eventually([&] { return !controller->isNavigationBusy() && synced(); }));
        EXPECT_EQ(commandsStartingWith(fake.transcript(), "undo").size(), 1u);
    }
}

// ---------------------------------------------------------------------------
// Stepping through a record while the coach is down
// ---------------------------------------------------------------------------

TEST_F(RecordCountTest, SteppingThroughARecordNeverWaitsForTheCoachAndBringsItBackWhenItReturns) {
    struct Case {
        const char* what;
        const char* script;
        bool returns;  // the coach's later starts live
    };
    const Case cases[] = {
        {"it dies once", "on play#1@1 crash\n", true},
        {"it stays down", "on play#1@1 crash\non start@2 exit 1\non start@3 exit 1\non start@4 exit 1\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshGame();
        FakeEngine fake(c.script);
        auto coach = addCoach(fake);
        ASSERT_TRUE(loadAtRoot("(;SZ[9];B[ee];W[cc];B[gg];W[cg];B[gc])"));
        ASSERT_TRUE(eventually([&] { return synced() && !fake.transcript().empty(); }));
        for (int i = 0; i < 5; ++i) controller->requestNavigateForward();
        ASSERT_TRUE(eventually([&] { return moveCount() == 5 && !controller->isNavigationBusy(); }, 10s));
        EXPECT_EQ(model->snapshot()->moves, model->gameRecord().getMovesToCurrent());
        if (c.returns) {
            // Back in step with the record once it runs again.
            ASSERT_TRUE(eventually([&] {
                const auto plays = commandsStartingWith(fake.transcript(), "play");
                return synced() && !coach->dead.load() && !plays.empty() && plays.back() == "play B G7";
            }));
        }
        controller->requestNavigateToStart();
        ASSERT_TRUE(eventually([&] { return moveCount() == 0 && !controller->isNavigationBusy(); }, 10s));
    }
}

}  // namespace
}  // namespace kivra
