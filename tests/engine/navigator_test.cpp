// The game navigator on its own: a model with a loaded record, the model and
// a stand-in view as observers, and recording engine doubles as the coach and
// a second engine, so every GTP step the navigator takes can be checked
// against the record.
#include "../game/RecordTestSupport.h"
#include "../game/RecordingObserver.h"
#include "NavigatorTestSupport.h"
#include "engine/GameNavigator.h"
#include "game/Board.h"
#include "game/KivraModel.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace kivra::test {
namespace {

// Runs a check at the start of every onBoardChange; put first among the
// observers it sees the model before the model's own slot has run.
class ProbeObserver : public GameObserver {
public:
    void onStonePlaced(const Move&) override {}
    void onGameMove(const Move&, const std::string&) override {}
    void onKomi(float) override {}
    void onHandicap(const std::vector<Vertex>&) override {}
    void onNewGame(int) override {}
    void onBoardChange(const Board&) override {
        if (check) check();
    }
    void onPlayerChanged(int, const std::string&) override {}
    // An empty std::function tests false, so the probe does nothing until a test sets this.
    // Lambdas put here capture locals of the test by reference, so no navigation may run after
    // those locals are gone.
    std::function<void()> check;
};

// Two lines from the second move: the main line W G3, B C3, W G7 ... and a
// variation W C3; a pass at the end of the main line.
const char* const kTree =
    "(;GM[1]FF[4]SZ[9]KM[6.5];B[cc]"
    "(;W[gg];B[cg];W[gc];B[ee];W[])"
    "(;W[cg];B[gg]))";

// Holds a real model and a real navigator; only the engines and the view are doubles. Each engine
// double has a calls list with what it was told and a position with the moves it stands at, and
// the tests compare both with the record.
class NavigatorTest : public RecordTest {
protected:
    void SetUp() override {
        RecordTest::SetUp();
        model = std::make_unique<KivraModel>(9, 0, 6.5f, clock.clock());
        coach = std::make_shared<RecordingEngine>("Coach");
        other = std::make_shared<RecordingEngine>("Other");
        makeNavigator();
    }
    void TearDown() override {
        // The navigator was built on *model and its observer hook hands out model.get(), so it
        // goes before the model. The base class comes last, mirroring SetUp, because the model was
        // created with the base's clock.
        navigator.reset();
        model.reset();
        RecordTest::TearDown();
    }

    void makeNavigator() {
        GameNavigator::Hooks hooks;
        // The order matters: the probe runs before the model takes the new board, the view after
        // it. The list is built anew on each call from raw pointers into the fixture, which keeps
        // ownership.
        hooks.observers = [this] { return std::vector<GameObserver*>{&probe, model.get(), &view}; };
        // Only counts. A test that expects engines to be left behind checks how often the
        // navigator reported it, while the marks have no effect on later steps.
        hooks.markOutOfStep = [this] { ++outOfStepMarks; };
        navigator = std::make_unique<GameNavigator>(
            *model, [this] { return withCoach ? std::shared_ptr<Engine>(coach) : nullptr; },
            [this] {
                return std::vector<std::shared_ptr<Player>>{coach, other};
            },
            std::move(hooks),
            [this](Engine* engine) {
                // Stands in for a full resynchronisation: the double is given the record's current
                // moves in one go. It does not consult the double's refuse function, so an engine
                // that refuses every play and undo can still be brought back unless its name is in
                // failingSync.
                auto* recording = dynamic_cast<RecordingEngine*>(engine);
                if (!recording) return false;
                // Both lists are written before the failure check, so a failed attempt is counted
                // too. On failure the position is left as it was, and the double then really
                // stands elsewhere than the record.
                recording->calls.push_back("sync");
                syncs.push_back(recording->name());
                if (failingSync.count(recording->name())) return false;
                recording->position = model->gameRecord().getMovesToCurrent();
                return true;
            });
    }

    // Loads `text` as the game shown, in phase paused, the engines standing
    // at the cursor (at the setup node with `startAtRoot`, else at the end
    // of the main line).
    void load(const std::string& text, bool startAtRoot = true) {
        model->onNewGame(9);
        // A fatal assertion in a helper leaves only the helper, not the test that called it. The
        // setup below is then skipped and the test body carries on.
        ASSERT_TRUE(loadText(model->recordForUpdate(), text, startAtRoot));
        // The phase is set after the record is filled, so each test starts from paused whatever
        // the loading did to it. Tests that need another phase set it after this helper and after
        // forwardTo.
        model->setPhase(GamePhase::paused, "test");
        show();
    }
    // A game of this program's own making: recorded play, so following an
    // existing child with asMainLine promotes it.
    void play(const std::vector<Move>& moves) {
        model->onNewGame(9);
        ASSERT_TRUE(model->recordForUpdate().startNewGame(9, 6.5f, 0, "B", "W"));
        for (const Move& m : moves) ASSERT_TRUE(model->recordForUpdate().move(m, true));
        model->setPhase(GamePhase::paused, "test");
        show();
    }
    // Brings the model and the doubles to the record's cursor without using a navigation step. It
    // must be called again whenever a test changes the record directly, since nothing else tells
    // the model or the engines about it.
    void show() {
        Board board(9);
        navigator->buildBoardFromSGF(board);
        {
            auto lock = model->lock();
            // The turn is taken from the record and written under the model's lock, which the
            // block releases before onBoardChange is called.
            model->stateForUpdate().turn = model->gameRecord().getColorToMove();
        }
        model->onBoardChange(board);
        // The positions are assigned, not played, and the lists are cleared afterwards, so what a
        // test finds in them comes from its own navigation. The syncs list is not cleared here,
        // only in forwardTo.
        coach->position = other->position = model->gameRecord().getMovesToCurrent();
        coach->calls.clear();
        other->calls.clear();
        view.clear();
    }
    // Walks with the navigator itself, so the engines follow by real play calls and must not be
    // set to refuse yet. It only goes forward: with the cursor at or past the wanted count it just
    // clears the recordings. outOfStepMarks is left alone.
    void forwardTo(uint64_t moves) {
        while (model->gameRecord().getMoveCount() < moves) ASSERT_TRUE(navigator->navigateForward());
        coach->calls.clear();
        other->calls.clear();
        view.clear();
        syncs.clear();
    }

    // The record, the model's board, the snapshot and both engines all stand
    // at the same position.
    void expectInStep(const std::string& where) {
        SCOPED_TRACE(where);
        const std::vector<Move> moves = model->gameRecord().getMovesToCurrent();
        EXPECT_EQ(coach->position, moves) << "the coach is elsewhere";
        EXPECT_EQ(other->position, moves) << "the other engine is elsewhere";
        auto snapshot = model->snapshot();
        EXPECT_EQ(snapshot->moves, moves) << "the snapshot shows another position";
        // The comparison board is replayed from the record, so a stone or capture missed by the
        // model's step-by-step updates shows up as a difference.
        Board rebuilt(9);
        navigator->buildBoardFromSGF(rebuilt);
        // Held to the end of the method, since both the board and the state are read below. The
        // snapshot and the rebuilt board are fetched before it is taken.
        auto lock = model->lock();
        for (int x = 0; x < 9; ++x)
            for (int y = 0; y < 9; ++y)
                ASSERT_EQ(model->board().colorAt(x, y), rebuilt.colorAt(x, y))
                    << "the model's board at " << x << "," << y;
        EXPECT_EQ(model->state().turn, model->gameRecord().getColorToMove());
    }

    GameMessage message() {
        auto lock = model->lock();
        return model->state().msg;
    }
    // Stones on the board the view was last handed.
    std::pair<int, int> lastViewStones() const {
        // Kept in a local so that both reverse iterators belong to the same list. Searching from
        // the back finds the latest board even when other slots were called after it.
        const std::vector<ObserverCall> calls = view.calls();
        for (auto call = calls.rbegin(); call != calls.rend(); ++call)
            if (call->slot == ObserverSlot::BoardChange) return {call->blackStones, call->whiteStones};
        // No board was shown. The negative pair cannot be mistaken for an empty board, which gives
        // 0 and 0.
        return {-1, -1};
    }

    std::unique_ptr<KivraModel> model;
    ProbeObserver probe;
    RecordingObserver view;
    std::shared_ptr<RecordingEngine> coach, other;
    // Declared after the model, the observers and the engines, so it would also be destroyed
    // before them without the explicit reset in TearDown.
    std::unique_ptr<GameNavigator> navigator;
    bool withCoach = true;
    int outOfStepMarks = 0;
    std::vector<std::string> syncs;
    std::set<std::string> failingSync;
};

// ---------------------------------------------------------------------------
// Single steps
// ---------------------------------------------------------------------------

TEST_F(NavigatorTest, ForwardAtAForkPlaysTheMainLineChildOnTheCoachBeforeTheRecordMoves) {
    load(kTree);
    forwardTo(1);
    const std::vector<Move> children = model->gameRecord().getVariations();
    ASSERT_EQ(children.size(), 2u);
    // Starts at a value the check below cannot accept, as busyWhenPlayed does with false. If the
    // coach were never called, both expectations would fail instead of passing unnoticed.
    uint64_t countWhenPlayed = 99;
    bool busyWhenPlayed = false;
    // Runs while the coach is handling the call, which is the one moment when the order of engine
    // and record can be seen. After the step both have moved and the order no longer shows.
    coach->onCall = [&](const std::string&) {
        countWhenPlayed = model->gameRecord().getMoveCount();
        busyWhenPlayed = navigator->isNavigating.load();
    };

    ASSERT_TRUE(navigator->navigateForward());
    EXPECT_EQ(coach->calls, std::vector<std::string>{"play " + moveToString(children[0])});
    EXPECT_EQ(countWhenPlayed, 1u) << "the record moved before the coach took the move";
    EXPECT_TRUE(busyWhenPlayed);
    EXPECT_FALSE(navigator->isNavigating.load());
    EXPECT_EQ(model->gameRecord().getCurrentMove(), children[0]);
    EXPECT_EQ(other->calls, coach->calls) << "the other engine hears the same step";
    // One step gives the view the whole board first and then the single stone. The trace would
    // also show any extra notification.
    EXPECT_EQ(view.trace(), "onBoardChange onStonePlaced");
    EXPECT_EQ(lastViewStones(), std::make_pair(1, 1));
    EXPECT_EQ(message(), GameMessage::none);
    expectInStep("after forward");
}

TEST_F(NavigatorTest, BackRefusedByTheCoachMovesNeitherTheRecordNorAnyOtherEngine) {
    load(kTree);
    forwardTo(3);
    const uint64_t snapshotId = model->snapshot()->id;
    // Only undo is refused. The coach is asked first, so its refusal must end the step before the
    // record, the other engine or the view is touched.
    coach->refuse = [](const std::string& call) { return call == "undo"; };
    LogCapture log;

    EXPECT_FALSE(navigator->navigateBack());
    EXPECT_TRUE(log.contains(spdlog::level::warn, "navigateBack: coach->undo() failed"));
    EXPECT_EQ(model->gameRecord().getMoveCount(), 3u);
    EXPECT_TRUE(other->calls.empty());
    EXPECT_TRUE(view.calls().empty());
    // An unchanged id shows that no new snapshot was published, which is stricter than comparing
    // contents: a republished equal position would fail here.
    EXPECT_EQ(model->snapshot()->id, snapshotId);
    EXPECT_FALSE(navigator->isNavigating.load());
}

TEST_F(NavigatorTest, BackOntoAPassShowsThatColoursPassWithTheMoveCount) {
    load(kTree, false);  // at the end of the main line: five moves, then White passes
    // One move past the pass, in a line of our own.
    ASSERT_TRUE(navigator->navigateToVariation(Move::normal(4, 0, Color::Black), false).succeeded);

    ASSERT_TRUE(navigator->navigateBack());
    EXPECT_EQ(model->gameRecord().getCurrentMove().type, MoveType::PASS);
    EXPECT_EQ(message(), GameMessage::white_pass);
    {
        auto lock = model->lock();
        // The pass counts as a move: five stones and the pass make 6. The seventh move, Black's
        // own, has just been taken back.
        EXPECT_EQ(model->state().messageArg, "6");
    }
    EXPECT_EQ(coach->calls.back(), "undo");
    expectInStep("back onto the pass");

    ASSERT_TRUE(navigator->navigateBack());
    // The cursor is now on Black's fifth move, a stone, so the pass message must not linger.
    EXPECT_EQ(message(), GameMessage::none);
}

TEST_F(NavigatorTest, ToEndStopsAtTheMoveTheCoachRefusesAndShowsThePositionBeforeIt) {
    load(kTree);
    int plays = 0;
    // The prefix test comes first, so only play calls advance the counter. The coach takes plays 1
    // and 2 and refuses the third, which leaves the record at two moves with one stone of each
    // colour.
    coach->refuse = [&](const std::string& call) { return call.rfind("play", 0) == 0 && ++plays == 3; };
    LogCapture log;

    // The walk counts as a success although it stopped early, because it did move. A caller that
    // needs to know whether the end was reached has to look at the record.
    EXPECT_TRUE(navigator->navigateToEnd());
    EXPECT_TRUE(log.contains(spdlog::level::warn, "navigateToEnd: coach->play failed for"));
    EXPECT_EQ(model->gameRecord().getMoveCount(), 2u);
    EXPECT_EQ(model->snapshot()->moveCount, 2u);
    EXPECT_EQ(lastViewStones(), std::make_pair(1, 1));
    // A walk shows its final board only and does not announce single stones, unlike a single step.
    EXPECT_EQ(view.count(ObserverSlot::StonePlaced), 0);
    EXPECT_EQ(other->calls.size(), 2u);
    expectInStep("after the walk stopped");
}

TEST_F(NavigatorTest, ToEndReachesTheEndOfTheMainLineAndShowsTheTerritoryOfTwoPassesAndAResult) {
    load("(;GM[1]SZ[9]KM[6.5]RE[W+2.5];B[cc];W[gg];B[];W[])");
    EXPECT_TRUE(navigator->navigateToEnd());
    EXPECT_EQ(model->gameRecord().getMoveCount(), 4u);
    EXPECT_EQ(model->getPhase(), GamePhase::finished);
    {
        auto lock = model->lock();
        EXPECT_TRUE(model->board().showTerritory);
        EXPECT_EQ(model->state().endReason, EndReason::scored);
    }
    EXPECT_TRUE(model->snapshot()->showTerritory);
    expectInStep("at the end");
}

// ---------------------------------------------------------------------------
// Variations
// ---------------------------------------------------------------------------

TEST_F(NavigatorTest, ToVariationFollowsBranchesOrMakesThemAsTheCaseAsks) {
    const Move b1 = Move::normal(2, 6, Color::Black), w1 = Move::normal(6, 6, Color::White),
               w1b = Move::normal(6, 2, Color::White), fresh = Move::normal(0, 0, Color::Black);
    struct Case {
        const char* name;
        bool finishedGame;  // loaded with a result, else played here with a second child W G3
        Move move;
        bool asMainLine;
        bool newBranch;
        GamePhase phase;
        // Tells promotion apart from mere following: with asMainLine the chosen move must become
        // the first child, without it the order of the children stays.
        bool firstChild;  // the cursor ends on its parent's first child
    };
    const Case cases[] = {
        {"new move in a finished game as main line", true, fresh, true, true, GamePhase::playing, true},
        {"new move without main line (problem mode)", true, fresh, false, true, GamePhase::finished, false},
        {"existing second child as main line is promoted", false, w1b, true, false, GamePhase::paused, true},
        {"existing second child without main line", false, w1b, false, false, GamePhase::paused, false},
        {"existing first child", false, w1, false, false, GamePhase::paused, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.finishedGame) {
            // Two moves lead to a fork that already has two Black answers, so the new move at the
            // corner is a third child unless it is made the main line.
            load("(;GM[1]SZ[9]KM[6.5]RE[B+R];B[cc];W[gg](;B[cg])(;B[ee]))", true);
            forwardTo(2);
            model->setPhase(GamePhase::finished, "test");
        } else {
            // Builds the fork by hand: play both moves, step back, add the second White move
            // without promoting it, step back again. The cursor ends after Black's first move with
            // w1 as first child and w1b as second.
            play({b1, w1});
            model->recordForUpdate().undo();
            ASSERT_TRUE(model->recordForUpdate().move(w1b, false));  // a second child
            model->recordForUpdate().undo();
            // The record was changed directly above, so the model and the engines still stand at
            // two moves. This puts them at the cursor and clears the view for the trace check.
            show();
        }
        const uint64_t before = model->gameRecord().getMoveCount();
        const auto outcome = navigator->navigateToVariation(c.move, c.asMainLine);
        EXPECT_TRUE(outcome.succeeded);
        EXPECT_EQ(outcome.newBranch, c.newBranch);
        EXPECT_EQ(model->gameRecord().getCurrentMove(), c.move);
        EXPECT_EQ(model->gameRecord().getMoveCount(), before + 1);
        EXPECT_EQ(model->getPhase(), c.phase);
        auto node = model->gameRecord().currentNode();
        // Compares the nodes themselves, not their moves, so it checks the cursor's own place
        // among its siblings.
        EXPECT_EQ(node->parent()->firstChild() == node, c.firstChild);
        if (c.finishedGame && c.asMainLine) {
            EXPECT_FALSE(model->gameRecord().hasResult()) << "the game goes on in a copy without the result";
            auto lock = model->lock();
            EXPECT_EQ(model->state().endReason, EndReason::none);
        }
        EXPECT_EQ(view.trace(), "onBoardChange onStonePlaced");
        expectInStep("after the variation");
    }
}

TEST_F(NavigatorTest, ToVariationThatTheCoachRefusesChangesNothing) {
    load(kTree);
    coach->refuse = [](const std::string&) { return true; };
    const auto outcome = navigator->navigateToVariation(Move::normal(4, 4, Color::Black), true);
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(model->gameRecord().getMoveCount(), 0u);
    EXPECT_TRUE(other->calls.empty());
    EXPECT_TRUE(view.calls().empty());
    // Not a move of the tree at all: refused before any engine hears of it.
    EXPECT_FALSE(navigator->navigateToVariation(Move::resign(Color::Black), true).succeeded);
    // The one call is the refused play from the first attempt. Refused calls are recorded too, so
    // the resignation would have made it two if it had reached the coach.
    EXPECT_EQ(coach->calls.size(), 1u);
}

// ---------------------------------------------------------------------------
// The recorded end of a game
// ---------------------------------------------------------------------------

TEST_F(NavigatorTest, ForwardOntoTheLastNodeOfAGameWithAResultEndsItOutsidePlay) {
    struct Case {
        const char* result;
        GamePhase phase;
        GamePhase after;
        EndReason reason;
    };
    const Case cases[] = {
        {"W+3.5", GamePhase::paused, GamePhase::finished, EndReason::scored},
        {"B+R", GamePhase::paused, GamePhase::finished, EndReason::resignation},
        {"B+R", GamePhase::playing, GamePhase::playing, EndReason::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.result) + " from " + phaseToString(c.phase));
        load(std::string("(;GM[1]SZ[9]RE[") + c.result + "];B[cc];W[gg])");
        // The game has two moves, so the next forward step lands exactly on the last node.
        forwardTo(1);
        model->setPhase(c.phase, "test");
        {
            auto lock = model->lock();
            // Cleared so that the check after the step cannot pass on a reason left from setup or
            // from the case before.
            model->stateForUpdate().endReason = EndReason::none;
        }
        ASSERT_TRUE(navigator->navigateForward());
        EXPECT_EQ(model->getPhase(), c.after);
        auto lock = model->lock();
        EXPECT_EQ(model->state().endReason, c.reason);
    }
}

// ---------------------------------------------------------------------------
// The other engines
// ---------------------------------------------------------------------------

TEST_F(NavigatorTest, AnEngineThatRefusesARelayedStepIsWarnedAboutAndBroughtBackWhileTheStepSucceeds) {
    load(kTree);
    forwardTo(2);
    LogCapture log;
    other->refuse = [](const std::string& call) { return call.rfind("play", 0) == 0; };
    ASSERT_TRUE(navigator->navigateForward());
    EXPECT_TRUE(log.contains(spdlog::level::warn, "navigation: [Other] refused B "));
    // Only the engine that refused is synchronised. The coach took the move and is not disturbed.
    EXPECT_EQ(syncs, std::vector<std::string>{"Other"});
    expectInStep("after a refused relayed move");

    other->refuse = [](const std::string& call) { return call == "undo"; };
    syncs.clear();
    ASSERT_TRUE(navigator->navigateBack());
    EXPECT_TRUE(log.contains(spdlog::level::warn, "navigation: [Other] refused undo"));
    EXPECT_EQ(syncs, std::vector<std::string>{"Other"});
    expectInStep("after a refused relayed undo");
    EXPECT_EQ(outOfStepMarks, 0);

    // A walk tells a refusing engine nothing more and brings it back once.
    other->refuse = [](const std::string& call) { return call.rfind("play", 0) == 0; };
    other->calls.clear();
    syncs.clear();
    ASSERT_TRUE(navigator->navigateToEnd());
    // Four moves remain from here to the end. The engine hears the first, refuses it and gets no
    // more plays, then one sync at the end covers all four.
    EXPECT_EQ(other->calls, (std::vector<std::string>{other->calls.front(), "sync"}));
    expectInStep("after a walk");

    // One that cannot be brought back is left to the owner.
    failingSync.insert("Other");
    // Refusing everything is not enough to leave the engine behind, since the sync ignores refuse.
    // The entry in failingSync is what makes the recovery fail and leads to the single mark.
    other->refuse = [](const std::string&) { return true; };
    ASSERT_TRUE(navigator->navigateBack());
    EXPECT_EQ(outOfStepMarks, 1);
}

// ---------------------------------------------------------------------------
// Jumps
// ---------------------------------------------------------------------------

TEST_F(NavigatorTest, ToStartShowsTheStartAndSynchronisesEveryEngine) {
    load(kTree);
    forwardTo(4);
    ASSERT_TRUE(navigator->navigateToStart());
    EXPECT_EQ(model->gameRecord().getMoveCount(), 0u);
    // The order is checked as well: the coach is synchronised before the other engine.
    EXPECT_EQ(syncs, (std::vector<std::string>{"Coach", "Other"}));
    EXPECT_EQ(model->getPhase(), GamePhase::paused) << "a game with moves below the cursor is reviewed";
    EXPECT_EQ(outOfStepMarks, 0);
    expectInStep("at the start");
    EXPECT_FALSE(navigator->navigateToStart()) << "already at the start";
}

TEST_F(NavigatorTest, AFailedCoachSyncStillLeavesRecordModelAndDisplayTogetherAndMarksTheEnginesOutOfStep) {
    load(kTree);
    forwardTo(4);
    failingSync.insert("Coach");
    LogCapture log;

    // The return value tells that the record moved, not that the engines followed. The lost coach
    // is reported by the mark instead.
    EXPECT_TRUE(navigator->navigateToStart());
    EXPECT_TRUE(log.contains(spdlog::level::warn, "navigateToStart: coach sync failed"));
    EXPECT_EQ(model->gameRecord().getMoveCount(), 0u);
    EXPECT_EQ(model->snapshot()->moveCount, 0u);
    // Zero stones of each colour means an empty board was really shown; without any board the pair
    // would be negative.
    EXPECT_EQ(lastViewStones(), std::make_pair(0, 0));
    EXPECT_EQ(outOfStepMarks, 1);

    // The same for a saved path: the position is shown and stays.
    const std::vector<int32_t> second{1};
    EXPECT_TRUE(navigator->navigateToTreePath(3, second));
    EXPECT_TRUE(log.contains(spdlog::level::warn, "navigateToTreePath: coach sync failed"));
    EXPECT_EQ(model->gameRecord().getMoveCount(), 3u);
    EXPECT_EQ(model->snapshot()->moveCount, 3u);
    // Checked against the snapshot instead of with expectInStep, since the coach double has kept
    // its old position.
    EXPECT_EQ(model->snapshot()->moves, model->gameRecord().getMovesToCurrent());
    EXPECT_EQ(outOfStepMarks, 2);
}

TEST_F(NavigatorTest, ToTreePathFollowsTheChoicesAndSynchronisesEveryEngine) {
    load(kTree);
    const std::vector<int32_t> second{1};
    ASSERT_TRUE(navigator->navigateToTreePath(3, second));
    const TreePath path = model->gameRecord().getTreePath();
    EXPECT_EQ(path.pathLength, 3);
    EXPECT_EQ(path.branchChoices, second);
    EXPECT_EQ(syncs, (std::vector<std::string>{"Coach", "Other"}));
    expectInStep("on the saved path");
}

TEST_F(NavigatorTest, AToTreePathThatDoesNotFitChangesNothing) {
    load(kTree);
    forwardTo(3);
    const TreePath before = model->gameRecord().getTreePath();
    LogCapture log;
    // The fork has two children, so index 5 does not exist. The second attempt fails on length
    // instead: the longest line has six moves, not 40.
    const std::vector<int32_t> tooFar{5};
    EXPECT_FALSE(navigator->navigateToTreePath(3, tooFar));
    EXPECT_FALSE(navigator->navigateToTreePath(40, {}));
    EXPECT_TRUE(log.contains(spdlog::level::warn, "navigateToTreePath: failed to navigate"));
    EXPECT_EQ(model->gameRecord().getTreePath(), before) << "the cursor must stay where the engines are";
    EXPECT_TRUE(syncs.empty());
    EXPECT_TRUE(view.calls().empty());
    expectInStep("after the failed path");
}

// ---------------------------------------------------------------------------
// Territory
// ---------------------------------------------------------------------------

TEST_F(NavigatorTest, HidingTheTerritoryCountsAsAChangeOfTheBoard) {
    load("(;GM[1]SZ[9]KM[6.5];B[cc];W[gg];B[];W[])", false);
    uint32_t before = 0;
    {
        auto lock = model->lock();
        model->boardForUpdate().setShowTerritory(true);
        // Read after the territory is switched on, so that a change of generation caused by the
        // setup itself is not taken for the one the navigator has to make.
        before = model->board().generation();
    }
    // Proves that the probe ran. Without it the test would pass if no board change were sent at
    // all.
    bool checked = false;
    probe.check = [&] {
        // Before the model has taken the new board: hidden, and a new generation.
        EXPECT_FALSE(model->board().showTerritory);
        EXPECT_NE(model->board().generation(), before);
        checked = true;
    };
    ASSERT_TRUE(navigator->navigateBack());
    EXPECT_TRUE(checked);
}

// ---------------------------------------------------------------------------
// Nothing to do
// ---------------------------------------------------------------------------

TEST_F(NavigatorTest, WithoutAGameNothingMovesAndWithoutACoachOnlyTheRecordSteps) {
    LogCapture log;
    EXPECT_FALSE(navigator->navigateBack());
    EXPECT_FALSE(navigator->navigateForward());
    EXPECT_FALSE(navigator->navigateToStart());
    EXPECT_FALSE(navigator->navigateToEnd());
    EXPECT_FALSE(navigator->navigateToTreePath(1, {}));
    EXPECT_FALSE(navigator->navigateToVariation(Move::normal(1, 1, Color::Black), true).succeeded);
    for (const char* op :
         {"navigateForward", "navigateToStart", "navigateToEnd", "navigateToTreePath", "navigateToVariation"})
        EXPECT_TRUE(log.contains(spdlog::level::debug, std::string(op) + ": not in navigation mode")) << op;
    EXPECT_TRUE(log.contains(spdlog::level::debug, "navigateBack: cannot navigate (isNavigating=false"));

    // Without a coach the record is still stepped through (the engines are
    // counted out of step, for the owner to bring them along); only a new
    // variation, which needs the coach's word, is refused.
    load(kTree);
    forwardTo(2);
    // Cleared only now, because forwardTo needs the coach. The engine list still holds both
    // doubles, so their empty call lists below show that no step was relayed.
    withCoach = false;
    log.clear();
    outOfStepMarks = 0;
    EXPECT_TRUE(navigator->navigateBack());
    EXPECT_EQ(model->gameRecord().getMoveCount(), 1u);
    EXPECT_TRUE(navigator->navigateForward());
    EXPECT_EQ(model->gameRecord().getMoveCount(), 2u);
    EXPECT_TRUE(navigator->navigateToEnd());
    EXPECT_EQ(model->gameRecord().getMoveCount(), 6u);
    EXPECT_TRUE(navigator->navigateToStart());
    EXPECT_EQ(model->gameRecord().getMoveCount(), 0u);
    EXPECT_TRUE(navigator->navigateToTreePath(1, {}));
    EXPECT_EQ(model->gameRecord().getMoveCount(), 1u);
    EXPECT_EQ(model->snapshot()->moveCount, 1u);
    // Five calls above moved the record without a coach, and each must report it at least once.
    // More marks than that are allowed.
    EXPECT_GE(outOfStepMarks, 5);
    EXPECT_TRUE(coach->calls.empty());
    EXPECT_TRUE(other->calls.empty());
    EXPECT_FALSE(navigator->navigateToVariation(Move::normal(1, 1, Color::White), true).succeeded);
    EXPECT_TRUE(log.contains(spdlog::level::err, "navigateToVariation: no coach engine!"));
    EXPECT_EQ(model->gameRecord().getMoveCount(), 1u);
    EXPECT_FALSE(navigator->isNavigating.load());
}

// ---------------------------------------------------------------------------
// A long random walk
// ---------------------------------------------------------------------------

// Every operation, in random order over a tree that grows as it goes, with
// both engines refusing now and then: after each operation the record, the
// model, the snapshot and both engines stand at one position.
TEST_F(NavigatorTest, ARandomWalkThroughTheTreeKeepsRecordModelDisplayAndEnginesTogether) {
    load(kTree);
    // The fixed seed repeats the same walk on each run with one standard library. The standard
    // does not fix how uniform_int_distribution maps the numbers, so another library may take a
    // different walk.
    std::mt19937 rng(12345);
    int coachCalls = 0, otherCalls = 0;
    // Counts calls, not steps: the coach refuses its 11th, 22nd and so on, the other engine its
    // 7th, 14th and so on. A long walk to the end can therefore be cut short in the middle.
    coach->refuse = [&](const std::string&) { return ++coachCalls % 11 == 0; };
    other->refuse = [&](const std::string&) { return ++otherCalls % 7 == 0; };
    std::vector<TreePath> visited;
    // Gives 0 to n - 1 and needs n of at least 1, as the distribution is undefined for an empty
    // range. The callers that pick from a list check that it is not empty first.
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };

    for (int step = 0; step < 300; ++step) {
        const int op = pick(7);
        switch (op) {
            case 0:
                // The results of the operations are ignored throughout, because a refusal is a
                // valid outcome here. What must hold either way is checked once after the switch.
                navigator->navigateBack();
                break;
            case 1:
                navigator->navigateForward();
                break;
            case 2:
                // The jump is taken in one of four draws, and the walk to the end in one of three,
                // so that most of the run is spent inside the tree and not at its ends.
                if (pick(4) == 0) navigator->navigateToStart();
                break;
            case 3:
                if (pick(3) == 0) navigator->navigateToEnd();
                break;
            case 4: {
                const std::vector<Move> children = model->gameRecord().getVariations();
                if (!children.empty()) navigator->navigateToVariation(children[pick(children.size())], false);
                break;
            }
            case 5: {
                // A new legal move of the side to move, as a further child.
                std::vector<Vertex> free;
                const Color turn = model->gameRecord().getColorToMove();
                {
                    // The lock covers only the search for legal points and is released with the
                    // block, before the navigator is called.
                    auto lock = model->lock();
                    for (int x = 0; x < 9; ++x)
                        for (int y = 0; y < 9; ++y)
                            if (model->board().isLegal(Vertex{x, y}, turn)) free.push_back(Vertex{x, y});
                }
                if (!free.empty())
                    navigator->navigateToVariation(Move::normal(free[pick(free.size())], turn), false);
                break;
            }
            case 6:
                if (!visited.empty()) {
                    // A reference into the list, valid because the next path is added only after
                    // the switch. The path may come from a time when the tree had fewer branches.
                    const TreePath& path = visited[pick(visited.size())];
                    navigator->navigateToTreePath(path.pathLength, path.branchChoices);
                }
                break;
        }
        visited.push_back(model->gameRecord().getTreePath());
        expectInStep("step " + std::to_string(step) + ", operation " + std::to_string(op));
        // Failures inside expectInStep do not end this body by themselves. Leaving at the first
        // bad step keeps its trace readable, since later steps would fail as a consequence.
        if (HasFatalFailure() || HasFailure()) return;
    }
    // Refusals alone must not lead to a mark: no sync is set to fail in this test, so each engine
    // that refused could be brought back.
    EXPECT_EQ(outOfStepMarks, 0);
}

}  // namespace
}  // namespace kivra::test
