// Navigation requests: the queue's merging and bound, the game thread's drain
// (run here from the test thread while no loop runs, so each drain is one
// call), problem-mode verdicts, the kibitz engine at the cursor, requests
// reaching a running loop, and a long walk through a game with variations
// that GNU Go follows step by step.
#include "ControllerTestSupport.h"
#include "GameControllerTestAccess.h"
#include "engine/GtpEngine.h"
#include "engine/NavigationCommand.h"
#include "game/Board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kivra::test {
namespace {

// Sets only the kind; the repeat count and the target stay at their defaults, which is enough for
// tests of the queue itself.
NavigationCommand command(NavigationKind kind) {
    NavigationCommand c;
    c.kind = kind;
    return c;
}

// ---------------------------------------------------------------------------
// The queue on its own
// ---------------------------------------------------------------------------

TEST(NavigationQueue, RunsOfOneStepAndRepeatedJumpsAreMergedOtherRequestsKeptInOrder) {
    using K = NavigationKind;
    // The expected entries are pairs of kind and repeat count, so a case shows both what was
    // merged and what was kept apart.
    struct Case {
        const char* name;
        std::vector<K> requests;
        std::vector<std::pair<K, int>> entries;  // kind and repeat
    };
    // A request is compared with the newest entry only. Back, Forward, Back therefore stays three
    // entries, though the first and last are alike. Equal steps add up in the repeat count, equal
    // jumps collapse into one because a second jump changes nothing, and the kinds that carry a
    // target or ask an engine are never merged.
    const Case cases[] = {
        {"a run of backs", {K::Back, K::Back, K::Back, K::Back, K::Back}, {{K::Back, 5}}},
        {"back and forward do not cancel",
         {K::Back, K::Forward, K::Back},
         {{K::Back, 1}, {K::Forward, 1}, {K::Back, 1}}},
        {"repeated jumps", {K::ToStart, K::ToStart, K::ToEnd, K::ToEnd}, {{K::ToStart, 1}, {K::ToEnd, 1}}},
        {"variations and kibitz stay apart",
         {K::ToVariation, K::ToVariation, K::Kibitz, K::Kibitz, K::ToTreePath, K::ToTreePath},
         {{K::ToVariation, 1},
          {K::ToVariation, 1},
          {K::Kibitz, 1},
          {K::Kibitz, 1},
          {K::ToTreePath, 1},
          {K::ToTreePath, 1}}},
        {"a run after something else", {K::ToEnd, K::Forward, K::Forward}, {{K::ToEnd, 1}, {K::Forward, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::deque<NavigationCommand> queue;
        for (K kind : c.requests) appendNavigationCommand(queue, command(kind));
        ASSERT_EQ(queue.size(), c.entries.size());
        for (std::size_t i = 0; i < queue.size(); ++i) {
            EXPECT_EQ(queue[i].kind, c.entries[i].first) << i;
            EXPECT_EQ(queue[i].repeat, c.entries[i].second) << i;
        }
    }
}

// Merging saves room but must not change what runs: an entry for three steps is handed out as
// three commands of one step each. The bound has two parts, one on the number of entries and one
// on the repeat count of an entry.
TEST(NavigationQueue, AMergedRunIsTakenOneStepAtATimeAndTheQueueIsBounded) {
    std::deque<NavigationCommand> queue;
    for (int i = 0; i < 3; ++i) appendNavigationCommand(queue, command(NavigationKind::Forward));
    appendNavigationCommand(queue, command(NavigationKind::ToStart));
    std::vector<NavigationKind> taken;
    while (!queue.empty()) {
        // Three forwards and a jump are two entries but take four calls, and the merged entry
        // stays at the front until its last step has been taken.
        NavigationCommand next = takeNavigationCommand(queue);
        EXPECT_EQ(next.repeat, 1);
        taken.push_back(next.kind);
    }
    EXPECT_EQ(taken, (std::vector<NavigationKind>{NavigationKind::Forward, NavigationKind::Forward,
                                                  NavigationKind::Forward, NavigationKind::ToStart}));

    // Key repeat can never grow the queue without limit.
    for (std::size_t i = 0; i < kMaxQueuedNavigation; ++i)
        EXPECT_EQ(appendNavigationCommand(queue, command(NavigationKind::ToVariation)), QueueOutcome::Queued);
    // A full queue refuses the new request and keeps the ones already waiting.
    EXPECT_EQ(appendNavigationCommand(queue, command(NavigationKind::Kibitz)), QueueOutcome::Dropped);
    EXPECT_EQ(queue.size(), kMaxQueuedNavigation);
    // Turns the last entry into a step by hand, so that the next requests can merge with it
    // although the queue is full. Merging needs no new entry, so it still works.
    queue.back().kind = NavigationKind::Back;
    for (int i = 0; i < 2 * kMaxNavigationRepeat; ++i)
        EXPECT_EQ(appendNavigationCommand(queue, command(NavigationKind::Back)), QueueOutcome::Merged);
    // Requests beyond the limit are still reported as merged, but they no longer raise the count.
    EXPECT_EQ(queue.back().repeat, kMaxNavigationRepeat);
}

// ---------------------------------------------------------------------------
// The controller's queue, drained from the test thread
// ---------------------------------------------------------------------------

class NavigationQueueTest : public ControllerTest {
protected:
    // `text` as the game shown (the cursor at its setup node, or at the end
    // of the main line), in phase paused, every engine brought to it and the
    // engines counted in step. No loop runs.
    void show(const std::string& text, bool startAtRoot = true) {
        // The observers hear of the new game before the record is loaded, so that they start from
        // an empty 9x9 board.
        for (GameObserver* observer : controller->observerList()) observer->onNewGame(9);
        LoadedGameInfo info;
        // A failed ASSERT leaves show() only, not the test that called it, so after a bad record
        // the test would run on with a half-prepared game.
        ASSERT_TRUE(model->recordForUpdate().loadFromSGF(dir.write("game.sgf", text), info, -1, startAtRoot));
        {
            auto lock = model->lock();
            // Handicap or problem stones and the side to move do not follow from the moves, so
            // they are copied from the loaded record, under the model's lock.
            model->setupForUpdate(Color::Black) = info.blackStones;
            model->setupForUpdate(Color::White) = info.whiteStones;
            model->stateForUpdate().turn = model->gameRecord().getColorToMove();
        }
        model->setPhase(GamePhase::paused, "test");
        Board board(9);
        Vertex ko;
        // Builds the position at the cursor from the record, so the observers see the same board
        // that the engines are brought to next.
        model->gameRecord().buildBoardFromMoves(board, ko);
        for (GameObserver* observer : controller->observerList()) observer->onBoardChange(board);
        for (const auto& engine : controller->players().getEngines())
            ASSERT_TRUE(GameControllerTestAccess::syncEngineToPosition(*controller, engine.get()));
        // No loop is running that could set this itself. It comes last, since it is true only once
        // each engine has been brought to the position.
        GameControllerTestAccess::setSyncState(*controller, SyncState::Synced);
    }
    // Counts entries, not steps: five forward requests give 1.
    std::size_t queued() { return GameControllerTestAccess::queuedNavigation(*controller); }
    uint64_t recordMoves() {
        // In the tests with a running loop the game thread changes the record, so even a plain
        // count is read under the lock.
        auto lock = model->lock();
        return model->gameRecord().getMoveCount();
    }
    // The plays that bring an engine to a position are included as well, so a test that wants only
    // the steps has to leave out what was sent before.
    static std::vector<std::string> plays(const FakeEngine& fake) {
        return commandsStartingWith(fake.transcript(), "play");
    }
};

// Seven moves without variations, Black first. SGF counts rows from the top and GTP from the
// bottom, so on this board B[cc] is sent as C7 and W[gg] as G3.
const char* const kLine = "(;GM[1]SZ[9]KM[6.5];B[cc];W[gg];B[cg];W[gc];B[ee];W[ff];B[dd])";

// Merging five requests into one entry must not turn them into a jump: the coach has to hear five
// single plays in the order of the record.
TEST_F(NavigationQueueTest, FiveForwardRequestsRunAsFiveStepsInOrderInOneDrain) {
    FakeEngine coachFake;
    addFake(coachFake, "Coach", {{"main", 1}});
    show(kLine);
    // Marks the end of what the initial synchronisation sent; only plays after it come from the
    // steps.
    const std::size_t before = plays(coachFake).size();
    for (int i = 0; i < 5; ++i) controller->requestNavigateForward();
    EXPECT_EQ(queued(), 1u) << "a run of forward steps is one entry";
    EXPECT_TRUE(controller->isNavigationBusy());

    // A single call works off the whole entry, all five repeats, and returns when the queue is
    // empty.
    GameControllerTestAccess::processNavigationQueue(*controller);
    EXPECT_EQ(recordMoves(), 5u);
    EXPECT_EQ(queued(), 0u);
    EXPECT_FALSE(controller->isNavigationBusy());
    const std::vector<std::string> sent = plays(coachFake);
    EXPECT_EQ(std::vector<std::string>(sent.begin() + before, sent.end()),
              (std::vector<std::string>{"play B C7", "play W G3", "play B C3", "play W G7", "play B E5"}));
    EXPECT_EQ(movesPlayed().size(), 5u) << "the snapshot shows the fifth move";
}

// The two kinds of request differ in whom they need. A step through the record follows moves that
// are already accepted, while a new variation must be judged by the coach, which an engine that is
// out of step cannot do.
TEST_F(NavigationQueueTest, OutOfStepTheStepsThroughTheRecordRunAndANewVariationWaitsForTheCoach) {
    FakeEngine coachFake;
    addFake(coachFake, "Coach", {{"main", 1}});
    show(kLine);
    GameControllerTestAccess::setSyncState(*controller, SyncState::NotSynced);
    const std::size_t before = plays(coachFake).size();

    // Steps through the record never wait for the engines: the record moves
    // alone, and the loop brings the engines there afterwards.
    controller->requestNavigateForward();
    // The three requests give 1, then 3, then 2 moves, so the record ends after the second move.
    controller->requestNavigateToTreePath(3, {});
    controller->requestNavigateBack();
    GameControllerTestAccess::processNavigationQueue(*controller);
    EXPECT_EQ(recordMoves(), 2u);
    EXPECT_EQ(queued(), 0u);
    EXPECT_EQ(plays(coachFake).size(), before) << "an engine out of step was told a step";
    EXPECT_EQ(controller->syncStateNow(), SyncState::NotSynced);

    // A new variation needs the coach's word: it waits, and everything behind it with it.
    controller->requestNavigateToVariation(Move::normal(0, 0, Color::Black), false);
    controller->requestNavigateForward();
    GameControllerTestAccess::processNavigationQueue(*controller);
    EXPECT_EQ(recordMoves(), 2u);
    // The forward step could run on the record alone, but overtaking the variation would make it
    // start from another position.
    EXPECT_EQ(queued(), 2u);

    // Once they are in step, both run in order.
    GameControllerTestAccess::setSyncState(*controller, SyncState::Synced);
    GameControllerTestAccess::processNavigationQueue(*controller);
    // The variation adds the third move. The forward step then finds nothing after it in the new
    // line and leaves the count at 3.
    EXPECT_EQ(recordMoves(), 3u);
    EXPECT_EQ(queued(), 0u);
}

// A saved place deeper than its file (the last moves were never written)
// shows the last position the file holds, and the record of the place goes.
TEST_F(NavigationQueueTest, ATreePathDeeperThanTheRecordShowsItsEndAndClearsTheSessionRestoreRecord) {
    FakeEngine coachFake;
    addFake(coachFake, "Coach", {{"main", 1}});
    show(kLine);
    // Sets up the state after a session that ended 40 moves deep, while the file holds only seven.
    UserSettings::instance().setSessionFile(dir.file("game.sgf"));
    UserSettings::instance().setSessionTreePathLength(40);
    ASSERT_TRUE(UserSettings::instance().hasSessionRestore());

    controller->requestNavigateToTreePath(40, {});
    // The walk stops at move 7, the last there is. The restore record is removed although the path
    // was not reached in full.
    GameControllerTestAccess::processNavigationQueue(*controller);
    EXPECT_FALSE(UserSettings::instance().hasSessionRestore());
    EXPECT_EQ(recordMoves(), 7u);
    EXPECT_EQ(movesPlayed().size(), 7u) << "the snapshot shows the last move the record holds";
}

// A jump whose coach synchronisation fails still shows where the record
// stands; the engines are counted out of step, the step queued behind it
// runs on the record alone, and the loop brings the coach there.
TEST_F(NavigationQueueTest, AJumpWhoseCoachSyncFailsShowsThePositionAndTheLoopBringsTheCoachThere) {
    // The script decides which synchronisation fails and the jumps lead up to it; the expected
    // count is that of the failed jump's own target.
    struct Case {
        const char* name;
        const char* coachScript;  // the first clear_board is the initial sync's
        std::vector<NavigationKind> jumps;
        const char* warning;
        uint64_t shown;  // moves shown after the failed jump
    };
    // Each synchronisation sends one clear_board: the first comes from show(), the next from the
    // first jump. Refusing the second therefore hits the jump to the saved path, and refusing the
    // third hits the jump to the start that follows it.
    const Case cases[] = {
        {"to a saved path",
         "on clear_board#2 refuse busy\n",
         {NavigationKind::ToTreePath},
         "navigateToTreePath: coach sync failed",
         4},
        {"to the start",
         "on clear_board#3 refuse busy\n",
         {NavigationKind::ToTreePath, NavigationKind::ToStart},
         "navigateToStart: coach sync failed",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new controller for each case, so that the engines and the failure of one case do not
        // reach the next.
        makeController(fastTiming());
        FakeEngine coachFake(c.coachScript);
        addFake(coachFake, "Coach", {{"main", 1}});
        show(kLine);
        LogCapture log;
        for (NavigationKind kind : c.jumps) {
            NavigationCommand jump = command(kind);
            // Set for both kinds of jump. The jump to the start takes no notice of it, as the
            // expected count of 0 shows.
            jump.pathLength = 4;
            controller->queueNavigation(jump);
        }
        controller->requestNavigateForward();
        GameControllerTestAccess::processNavigationQueue(*controller);

        EXPECT_TRUE(log.contains(spdlog::level::warn, c.warning));
        // The forward step behind the failed jump must have run as well: 4 + 1 moves in the first
        // case, 0 + 1 in the second.
        EXPECT_EQ(recordMoves(), c.shown + 1) << "the forward step waited for the coach";
        EXPECT_EQ(model->snapshot()->moveCount, c.shown + 1) << "the record and the display disagree";
        EXPECT_EQ(controller->syncStateNow(), SyncState::NotSynced);
        EXPECT_EQ(queued(), 0u);

        controller->run();
        // All three conditions are needed: the count already holds before the loop starts, so only
        // the sync state tells that the coach has caught up.
        ASSERT_TRUE(eventually([&] {
            return recordMoves() == c.shown + 1 && !controller->isNavigationBusy() &&
                   controller->syncStateNow() == SyncState::Synced;
        }));
        controller->interrupt();
        // Since its last fresh start the coach has heard exactly the moves to the cursor.
        const std::vector<std::string> sent = coachFake.transcript();
        // Searching from the end finds the last clear_board, and base() turns the reverse iterator
        // into a forward one that points just behind it.
        const auto lastClear = std::find(sent.rbegin(), sent.rend(), "clear_board").base();
        std::vector<std::string> played;
        // Replays what the coach heard, with an undo taking back the latest play. The check is
        // thus about the position the coach ends in, not about the way the loop took there.
        for (auto line = lastClear; line != sent.end(); ++line) {
            if (line->rfind("undo", 0) == 0) played.pop_back();
            if (line->rfind("play", 0) == 0) played.push_back(*line);
        }
        const std::vector<std::string> line{"play B C7", "play W G3", "play B C3", "play W G7", "play B E5"};
        EXPECT_EQ(played, std::vector<std::string>(line.begin(), line.begin() + c.shown + 1));
    }
}

// ---------------------------------------------------------------------------
// Problem mode
// ---------------------------------------------------------------------------

TEST_F(NavigationQueueTest, ProblemModeVerdicts) {
    FakeEngine coachFake;
    addFake(coachFake, "Coach", {{"main", 1}});
    struct Case {
        const char* name;
        const char* problem;
        Move move;
        GameMessage verdict;
        uint64_t movesAfter;
        bool badMove;
    };
    // Rows count from 0 at the bottom of the board here, so the SGF point aa, the top left corner,
    // is column 0 and row 8.
    const Move right = Move::normal(0, 8, Color::Black);  // A9, the problem's first move
    const Move wrong = Move::normal(4, 0, Color::Black);  // E1, on no line of the problem
    // The expected count includes the opponent's answer: 1 means that nothing answered, 2 that the
    // file's reply was played too. The second and third cases differ only in the TE mark on
    // Black's move: with it, the line ending in W[ba] is solved, without it, wrong.
    const Case cases[] = {
        {"a move outside the problem is marked and wrong", "(;GM[1]SZ[9]AB[ee]AW[ff];B[aa];W[ba])", wrong,
         GameMessage::tsumego_wrong, 1, true},
        {"the right move, marked good, is answered, and the answer ends the problem",
         "(;GM[1]SZ[9]AB[ee]AW[ff];B[aa]TE[1];W[ba])", right, GameMessage::tsumego_solved, 2, false},
        {"a line that ends with the opponent's answer is no solution",
         "(;GM[1]SZ[9]AB[ee]AW[ff];B[aa];W[ba])", right, GameMessage::tsumego_wrong, 2, false},
        {"the right move is answered and the problem goes on",
         "(;GM[1]SZ[9]AB[ee]AW[ff];B[aa];W[ba];B[ca];W[da])", right, GameMessage::none, 2, false},
        {"the last right move solves it", "(;GM[1]SZ[9]AB[ee]AW[ff];W[ba];B[aa])", right,
         GameMessage::tsumego_solved, 2, false},
        {"a move the problem marks wrong is answered from the file", "(;GM[1]SZ[9]AB[ee]AW[ff](;B[aa]BM[1];W[ba])(;B[ca]))", right,
         GameMessage::tsumego_wrong, 2, true},
        {"a move marked wrong with no answer in the file", "(;GM[1]SZ[9]AB[ee]AW[ff](;B[aa]BM[1])(;B[ca]))", right,
         GameMessage::tsumego_wrong, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show(c.problem);
        model->setProblem(true);
        // This line begins with White's move, so it has to be stepped over before Black's right
        // move can be tried. That is why two moves are expected although nothing answers the last
        // one.
        if (std::string(c.name) == "the last right move solves it") {
            controller->requestNavigateForward();
            GameControllerTestAccess::processNavigationQueue(*controller);
        }
        controller->requestNavigateToVariation(c.move, false);
        GameControllerTestAccess::processNavigationQueue(*controller);
        EXPECT_EQ(message(), c.verdict);
        EXPECT_EQ(recordMoves(), c.movesAfter);
        // The bad mark is separate from the verdict: a line that merely ends with the opponent's
        // answer is wrong too, but has no bad move on its path.
        EXPECT_EQ(model->snapshot()->badMoveOnPath, c.badMove) << "the snapshot shows the verdict's reason";
        EXPECT_EQ(model->snapshot()->moveCount, c.movesAfter);
    }

    // A step back out of a wrong line clears the verdict.
    show("(;GM[1]SZ[9]AB[ee]AW[ff];B[aa];W[ba])");
    model->setProblem(true);
    controller->requestNavigateToVariation(wrong, false);
    GameControllerTestAccess::processNavigationQueue(*controller);
    ASSERT_EQ(message(), GameMessage::tsumego_wrong);
    // Going back leaves the wrong move in the record as a line of its own, but the cursor stands
    // before it, so neither the verdict nor the move count may include it.
    controller->requestNavigateBack();
    GameControllerTestAccess::processNavigationQueue(*controller);
    EXPECT_EQ(message(), GameMessage::none);
    EXPECT_EQ(recordMoves(), 0u);
    model->setProblem(false);
}

// ---------------------------------------------------------------------------
// The kibitz engine at the cursor
// ---------------------------------------------------------------------------

TEST_F(NavigationQueueTest, KibitzWithoutEnginesSaysWhichIsMissing) {
    LogCapture log;
    controller->requestKibitzAtCursor();
    GameControllerTestAccess::processNavigationQueue(*controller);
    EXPECT_TRUE(
        log.contains(spdlog::level::warn, "kibitz: no kibitz engine is loaded, so there is nothing to ask"));
}

// The suggestion is not trusted as it comes: the coach hears it as an ordinary play, and the move
// enters the record once the coach has taken it.
TEST_F(NavigationQueueTest, AKibitzSuggestionTheCoachTakesIsPlayedForTheSideToMove) {
    FakeEngine coachFake, kibitzFake("answer genmove D4\n");
    addFake(coachFake, "Coach", {{"main", 1}});
    addFake(kibitzFake, "Kibitz", {{"kibitz", 1}});
    show(kLine);
    // After two moves it is Black's turn, so the kibitz engine must be asked for a Black move and
    // the answer D4 becomes the third move.
    controller->requestNavigateToTreePath(2, {});
    controller->requestKibitzAtCursor();
    LogCapture log;
    GameControllerTestAccess::processNavigationQueue(*controller);
    EXPECT_TRUE(log.contains(spdlog::level::info, "kibitz: asking [Kibitz] for a B move at the cursor"));
    EXPECT_EQ(recordMoves(), 3u);
    EXPECT_EQ(model->snapshot()->lastMove, Move::normal(3, 3, Color::Black));
    EXPECT_EQ(plays(coachFake).back(), "play B D4");
    // While an engine thinks, it is noted as the player being waited for; after the drain no such
    // reference may be left.
    EXPECT_EQ(controller->waitingPlayerRef(), nullptr);
}

// A refusal suggests that the engines disagree about the position, so both are set up afresh and
// the question is put once more. A second refusal ends the attempt with an error, which keeps two
// quarrelling engines from looping.
TEST_F(NavigationQueueTest, ARefusedKibitzSuggestionResyncsBothEnginesAndAsksOnceMore) {
    struct Case {
        const char* name;
        const char* coachScript;
        uint64_t movesAfter;
        const char* log;
    };
    // "play#1" refuses the first play only, so C3 fails and D4 is taken. Plain "play" refuses
    // both, and the record stays empty. A null log text marks the case that succeeds.
    const Case cases[] = {
        {"the second suggestion is taken", "on play#1 refuse illegal move\n", 1, nullptr},
        {"the second is refused too", "on play refuse illegal move\n", 0,
         "kibitz: [Kibitz] still cannot place a B move the coach accepts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeController(fastTiming());
        // The two answers are given in turn, so the move that is finally played shows which
        // question it came from.
        FakeEngine coachFake(c.coachScript), kibitzFake("answer genmove C3 D4\n");
        addFake(coachFake, "Coach", {{"main", 1}});
        addFake(kibitzFake, "Kibitz", {{"kibitz", 1}});
        show("(;GM[1]SZ[9]KM[6.5])");
        LogCapture log;
        controller->requestKibitzAtCursor();
        GameControllerTestAccess::processNavigationQueue(*controller);
        EXPECT_TRUE(
            log.contains(spdlog::level::warn,
                         "kibitz: [Kibitz] suggested B C3 but the coach [Coach] refused it — resyncing both "
                         "to the current position and retrying"));
        EXPECT_EQ(recordMoves(), c.movesAfter);
        if (c.log) {
            EXPECT_TRUE(log.contains(spdlog::level::err, c.log));
        } else {
            EXPECT_EQ(model->snapshot()->lastMove, Move::normal(3, 3, Color::Black));
        }
        // Asked, brought back with the coach, asked again.
        std::vector<std::string> asked;
        for (const auto& line : kibitzFake.transcript())
            if (line.rfind("genmove", 0) == 0 || line.rfind("clear_board", 0) == 0) asked.push_back(line);
        // The first entry is the clear_board from show() and is skipped. The next three show the
        // order: asked, set up afresh, asked again.
        EXPECT_EQ(std::vector<std::string>(asked.begin() + 1, asked.begin() + 4),
                  (std::vector<std::string>{"genmove B", "clear_board", "genmove B"}));
        // One from show() and one from the single resynchronisation between the two questions.
        EXPECT_EQ(commandsStartingWith(coachFake.transcript(), "clear_board").size(), 2u);
        // Whatever happened, the kibitz engine ends at the record's position.
        const auto tail = kibitzFake.transcript();
        // An engine that answers genmove also places the stone on its own board. After a refused
        // second answer it holds a stone that the record lacks, so it is set up once more, and on
        // an empty board that set-up ends with the komi.
        if (!c.log)
            EXPECT_EQ(plays(coachFake).back(), "play B D4");
        else
            EXPECT_EQ(tail.back(), "komi 6.5") << "the kibitz engine is brought back after its last answer";
    }
}

// In analysis mode one request leads to two moves: the variation move itself and the kibitz
// engine's answer for the other side. Both pass through the coach, in that order.
TEST_F(NavigationQueueTest, InAnalysisModeTheKibitzEngineAnswersAVariationMove) {
    FakeEngine coachFake, kibitzFake("answer genmove G7\n");
    addFake(coachFake, "Coach", {{"main", 1}});
    addFake(kibitzFake, "Kibitz", {{"kibitz", 1}});
    show("(;GM[1]SZ[9]KM[6.5])");
    // Set after show(), so the initial position is prepared in the same way as in the other tests.
    GameControllerTestAccess::setMode(*controller, GameMode::Analysis);
    controller->requestNavigateToVariation(Move::normal(2, 2, Color::Black), true);
    GameControllerTestAccess::processNavigationQueue(*controller);
    EXPECT_EQ(recordMoves(), 2u);
    EXPECT_EQ(model->snapshot()->lastMove, Move::normal(6, 6, Color::White));
    EXPECT_EQ(plays(coachFake), (std::vector<std::string>{"play B C3", "play W G7"}));
}

// ---------------------------------------------------------------------------
// Requests and a running loop
// ---------------------------------------------------------------------------

TEST_F(NavigationQueueTest, ARequestEndsAWaitingHumansRequestAndTheLoopRunsIt) {
    FakeEngine coachFake;
    addFake(coachFake, "Coach", {{"main", 1}});
    seatDefaults();
    seatAnn();
    startGame();
    annPlays(Move::normal(4, 4, Color::Black));
    ASSERT_TRUE(waitForMoves(2));
    // The loop must really be waiting for the human before the request is made, since ending that
    // wait is what the test is about.
    ASSERT_TRUE(waitForHumanAsked());
    LogCapture log;

    controller->requestNavigateBack();
    // Two moves were on the board, Ann's and the reply, and one step back leaves one.
    EXPECT_TRUE(eventually([&] { return moveCount() == 1 && !controller->isNavigationBusy(); }));
    EXPECT_TRUE(eventually([&] { return log.contains(spdlog::level::debug, "INTERRUPT received"); }));
    EXPECT_EQ(model->getPhase(), GamePhase::paused) << "stepping back reviews the game";
    // Exactly one undo: the coach follows the step itself and is not set up from the beginning
    // again.
    EXPECT_EQ(commandsStartingWith(coachFake.transcript(), "undo").size(), 1u);
}

TEST_F(NavigationQueueTest, AForwardRequestAfterALoadRunsAtOnceAndTheSyncBringsTheEnginesThere) {
    FakeEngine coachFake;
    addFake(coachFake, "Coach", {{"main", 1}});
    show(kLine);
    coachFake.setScript("");
    // The engines are out of step, as after a load, and their sync is slow.
    GameControllerTestAccess::setSyncState(*controller, SyncState::NotSynced);
    // Added after show(), so this engine has not been given the position yet. Its 300 ms delay
    // keeps the synchronisation going for a while after the loop starts.
    FakeEngine slow("on boardsize delay 300\n");
    addFake(slow, "Slow");
    // Queued before the loop runs, so the loop finds the request waiting while the engines are
    // still out of step.
    controller->requestNavigateForward();
    controller->run();
    EXPECT_TRUE(eventually([&] {
        return moveCount() == 1 && !controller->isNavigationBusy() &&
               controller->syncStateNow() == SyncState::Synced;
    }));
    controller->interrupt();
    const std::vector<std::string> sent = coachFake.transcript();
    // Both searches run from the end, so a smaller distance from rbegin() means later in the
    // transcript. The play must come after the last komi, which belongs to the latest set-up.
    const auto lastKomi = std::find(sent.rbegin(), sent.rend(), "komi 6.5");
    const auto play = std::find(sent.rbegin(), sent.rend(), "play B C7");
    ASSERT_NE(play, sent.rend());
    EXPECT_LT(play - sent.rbegin(), lastKomi - sent.rbegin())
        << "the sync did not bring the coach to the step";
    const std::vector<std::string> slowSent = slow.transcript();
    // Its last command is the play, so it was brought to the position after the step and not to
    // the one that was shown when it was added.
    EXPECT_EQ(slowSent.back(), "play B C7") << "the slow engine was not brought to the step";
}

// ---------------------------------------------------------------------------
// GNU Go follows a long walk
// ---------------------------------------------------------------------------

// The stones GNU Go has on its board, as our board would hold them.
std::pair<std::set<std::pair<int, int>>, std::set<std::pair<int, int>>> engineStones(GtpEngine& engine) {
    // The first set holds the black stones, the second the white ones. As sets they can be
    // compared with the model's board whatever order the engine lists its stones in.
    std::pair<std::set<std::pair<int, int>>, std::set<std::pair<int, int>>> stones;
    for (int colour = 0; colour < 2; ++colour) {
        auto reply = engine.send(colour == 0 ? "list_stones black" : "list_stones white");
        EXPECT_TRUE(GtpClient::isSuccess(reply));
        std::vector<Vertex> vertices;
        if (!reply.empty()) {
            // substr(1) drops the "=" in front of the vertices. For a colour without stones
            // nothing but blanks may follow, and the set stays empty.
            EXPECT_TRUE(readBoardVertices(reply.front().substr(1), 9, vertices));
        }
        for (const Vertex& v : vertices) (colour == 0 ? stones.first : stones.second).insert({v.x, v.y});
    }
    return stones;
}

// Uses two real engines in place of scripted ones, because only an engine that keeps a board of
// its own can show that captures, undos and jumps leave it in the right position.
class GnuGoNavigationTest : public NavigationQueueTest {
protected:
    void SetUp() override {
        // The base set-up runs before the possible skip, because TearDown runs even for a skipped
        // test and would otherwise meet a fixture that was never set up.
        NavigationQueueTest::SetUp();
        if (!haveGnuGo()) GTEST_SKIP() << "GNU Go is not installed";
    }

    // A 50-move game of random legal moves with side lines at three points,
    // as a record of our own making.
    std::string makeGame() {
        // A fixed seed, so that a failing walk can be repeated with the same game.
        std::mt19937 rng(7);
        // Picks evenly among the legal points and passes when there are none. The generator is
        // shared by the main line and the side lines, so changing one changes all the moves after
        // it.
        auto randomMove = [&](const Board& b, Color turn) {
            std::vector<Vertex> legal;
            for (int x = 0; x < 9; ++x)
                for (int y = 0; y < 9; ++y)
                    if (b.isLegal(Vertex{x, y}, turn)) legal.push_back(Vertex{x, y});
            if (legal.empty()) return Move::pass(turn);
            return Move::normal(legal[std::uniform_int_distribution<std::size_t>(0, legal.size() - 1)(rng)],
                                turn);
        };
        auto node = [](const Move& m) {
            // In SGF a pass is a move with an empty value, as in ";B[]".
            return std::string(m.color == Color::Black ? ";B[" : ";W[") +
                   (m.type == MoveType::PASS ? "" : vertexToSgfPoint(m.vertex, 9)) + "]";
        };
        // "(;root;m1...;m10(;m11...;m25(;m26...;m40(;m41...;m50)(side 40))(side 25))(side 10))"
        Board board(9);
        std::string text = "(;GM[1]SZ[9]KM[6.5]";
        for (int i = 0; i < 50; ++i) {
            const Color turn = i % 2 == 0 ? Color::Black : Color::White;
            const Move m = randomMove(board, turn);
            // The side line is built before the main move is played, so both start from the same
            // position and become two children of one node.
            if (i == 10 || i == 25 || i == 40) {
                // Four moves of a side line that starts with another move.
                Board side(9);
                side.updateStones(board);
                // The draw is repeated until it differs from the main move; otherwise the fork
                // would not have two different moves.
                Move first = randomMove(side, turn);
                while (first == m) first = randomMove(side, turn);
                std::string sideLine = "(" + node(first);
                side.play(first);
                for (int j = 1; j < 4; ++j) {
                    // The colours alternate from the first move on: the side to move at the fork
                    // plays moves 0 and 2 of the side line, its opponent moves 1 and 3.
                    const Move next = randomMove(side, j % 2 == 0 ? turn : opponent(turn));
                    side.play(next);
                    sideLine += node(next);
                }
                sideLines.push_back(sideLine + ")");
                // Opens the bracket for the rest of the main line. It stays open until the whole
                // game is written, so the forks nest inside one another.
                text += "(";
            }
            board.play(m);
            text += node(m);
        }
        // The last fork was opened last and has to be closed first: the line from move 41 ends,
        // then side 40 follows it, then side 25, then side 10. The main line comes first at each
        // fork and so is variation 0, with the side line as variation 1.
        for (auto side = sideLines.rbegin(); side != sideLines.rend(); ++side) text += ")" + *side;
        return text + ")";
    }

    // Both engines hold exactly the stones of the model's board.
    void expectEnginesFollow(const std::string& where) {
        SCOPED_TRACE(where);
        // Waits until the queue is empty and the engines are counted in step; before that, a
        // difference between the boards would be normal.
        ASSERT_TRUE(eventually([&] {
            return !controller->isNavigationBusy() && controller->syncStateNow() == SyncState::Synced;
        }));
        // The engines are questioned directly from the test thread below. The loop must not talk
        // to them at the same time, or the replies would get mixed up.
        controller->interrupt();
        std::set<std::pair<int, int>> black, white;
        {
            auto lock = model->lock();
            for (int x = 0; x < 9; ++x)
                for (int y = 0; y < 9; ++y) {
                    if (model->board().colorAt(x, y) == Color::Black) black.insert({x, y});
                    if (model->board().colorAt(x, y) == Color::White) white.insert({x, y});
                }
        }
        // The display is checked as well as the engines: the snapshot must list the same moves as
        // the record up to the cursor.
        EXPECT_EQ(model->snapshot()->moves, model->gameRecord().getMovesToCurrent());
        for (const auto& engine : controller->players().getEngines()) {
            auto* gtp = dynamic_cast<GtpEngine*>(engine.get());
            ASSERT_TRUE(gtp);
            const auto stones = engineStones(*gtp);
            EXPECT_EQ(stones.first, black) << engine->name() << " has other black stones";
            EXPECT_EQ(stones.second, white) << engine->name() << " has other white stones";
        }
        // Leaves the loop running, as the caller expects for its next requests. When an ASSERT
        // above fails, this line is not reached.
        controller->run();
    }

    // makeGame() adds to this list without emptying it and then writes out all of it, so it is
    // meant to be called once in a test.
    std::vector<std::string> sideLines;
};

// A random walk of twelve rounds, each a burst of requests sent without waiting, after which both
// engines must hold the same stones as the model.
TEST_F(GnuGoNavigationTest, GnuGoFollowsEveryStepThroughAFiftyMoveGameWithVariations) {
    addGnuGo("Coach", {{"main", 1}});
    addGnuGo("Kibitz", {{"kibitz", 1}});
    const std::string game = makeGame();
    show(game);
    ASSERT_EQ(model->gameRecord().getMainLineMoveCount(), 50u);
    controller->run();

    // A second generator for the walk, so that changing the way the game is made does not change
    // the order of the requests.
    std::mt19937 rng(99);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    controller->requestNavigateToEnd();
    expectEnginesFollow("at the end");
    EXPECT_EQ(moveCount(), 50u);

    for (int round = 0; round < 12; ++round) {
        const int op = pick(6);
        switch (op) {
            case 0:
                // Between one and eight steps. They are requested faster than the engines can
                // follow, so runs of them may be merged in the queue.
                for (int i = pick(8) + 1; i > 0; --i) controller->requestNavigateBack();
                break;
            case 1:
                for (int i = pick(8) + 1; i > 0; --i) controller->requestNavigateForward();
                break;
            case 2: {
                // Into a side line: to its fork, then its first move.
                const int32_t fork = std::vector<int32_t>{10, 25, 40}[pick(3)];
                // The zeros choose the first child at each fork, which is the main line, so the
                // cursor stops on it just before the fork.
                controller->requestNavigateToTreePath(fork, {0, 0, 0});
                // The variations are read from the snapshot, which shows the fork only once the
                // jump has run.
                ASSERT_TRUE(eventually([&] { return !controller->isNavigationBusy(); }));
                const auto variations = model->snapshot()->variations;
                ASSERT_EQ(variations.size(), 2u);
                // Number 0 is the main line's next move, so number 1 leads into the side line. At
                // most two more steps follow, which keeps within its four moves.
                controller->requestNavigateToVariation(variations[1], false);
                for (int i = pick(3); i > 0; --i) controller->requestNavigateForward();
                break;
            }
            case 3:
                controller->requestNavigateToStart();
                for (int i = pick(20); i > 0; --i) controller->requestNavigateForward();
                break;
            case 4:
                controller->requestNavigateToEnd();
                for (int i = pick(5); i > 0; --i) controller->requestNavigateBack();
                break;
            case 5:
                // 0 to 50, so both the start of the game and its last move can be the target.
                controller->requestNavigateToTreePath(pick(51), {0, 0, 0});
                break;
        }
        expectEnginesFollow("round " + std::to_string(round) + ", request " + std::to_string(op));
        // A failed ASSERT in the helper returns from the helper alone. Stopping here keeps one
        // lost step from being reported again in each later round.
        if (HasFailure()) return;
    }

    // The kibitz engine's move at the cursor goes into a new line of the game.
    const uint64_t before = moveCount();
    controller->requestKibitzAtCursor();
    // GNU Go really has to think about this move, hence the longer limit.
    ASSERT_TRUE(eventually([&] { return moveCount() == before + 1; }, 30s));
    expectEnginesFollow("after the kibitz move");

    // Last, GNU Go's own choice is a legal move on our board.
    controller->interrupt();
    auto coach = controller->players().coach();
    const Color turn = model->snapshot()->colorToMove;
    // Asked directly and not through the controller, so the move reaches neither the record nor
    // our board. The board still shows the position before the move, which is what the legality
    // check needs.
    const Move move = coach->genmove(turn);
    // Any other kind of answer fails here, because only a normal move has a point to check and
    // only a pass may go without one.
    ASSERT_TRUE(move.type == MoveType::NORMAL || move.type == MoveType::PASS) << moveToString(move);
    if (move.type == MoveType::NORMAL) {
        auto lock = model->lock();
        EXPECT_TRUE(model->board().isLegal(move.vertex, turn)) << moveToString(move);
    }
}

}  // namespace
}  // namespace kivra::test
