// The game model as the controller drives it: construction, phases, moves,
// passes, resignations, scoring, komi, players, handicap, bowl counts, and
// the order and locking of the observer slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "LogCapture.h"
#include "ModelTestSupport.h"

namespace kivra::test {
namespace {

// Reads the result from the root of the recorded game, so a test can tell a result that reached
// the record from one that is only in the model's state.
std::string resultOnRecord(const KivraModel& m) {
    return m.gameRecord().game() ? rawOf(*m.gameRecord().game()->root(), sgf::PropertyType::RE) : "<no game>";
}

// ---------------------------------------------------------------------------
// Construction and phases
// ---------------------------------------------------------------------------

TEST_F(ModelTest, ConstructionGivesDefaultsWithKomiAndHandicap) {
    // Sizes 25 and 0 are refused and fall back to 19, while 2 is still accepted.
    struct Case {
        int size;
        int expectedSize;
    };
    for (const Case c : {Case{19, 19}, Case{9, 9}, Case{2, 2}, Case{25, 19}, Case{0, 19}}) {
        SCOPED_TRACE(c.size);
        KivraModel m(c.size, 3, 0.5f, clock.clock());
        EXPECT_EQ(m.boardSize(), c.expectedSize);
        EXPECT_EQ(m.metrics().boardLines, static_cast<float>(c.expectedSize));
        EXPECT_EQ(m.getPhase(), GamePhase::setup);
        EXPECT_FALSE(m.isProblem());
        EXPECT_EQ(m.state().komi, 0.5f);
        EXPECT_EQ(m.state().handicap, 3);
        // Before the first new game the bowls hold 32 at every size tried here; the count that
        // follows the board size comes with onNewGame. The handicap of 3 is likewise just a number
        // so far, with no setup stones behind it.
        EXPECT_EQ(m.state().blackBowl, 32);
        EXPECT_EQ(m.state().whiteBowl, 32);
        EXPECT_EQ(m.state().msg, GameMessage::paused);
        EXPECT_EQ(m.state().turn, Color::Black);
        EXPECT_EQ(m.pileCounts(), (std::array<int32_t, 2>{0, 0}));
        EXPECT_TRUE(m.blackSetup().empty());
        EXPECT_EQ(m.gameRecord().game(), nullptr);
        EXPECT_EQ(m.snapshot()->id, 0u);
    }
}

// setPhase returns the phase that was in force before the call, which is why the second and third
// calls both give playing. Setting the same phase again writes no log line.
TEST_F(ModelTest, SetPhaseExchangesAndLogsOnlyChanges) {
    LogCapture log;
    EXPECT_EQ(model->setPhase(GamePhase::playing, "start"), GamePhase::setup);
    EXPECT_EQ(model->setPhase(GamePhase::playing, "again"), GamePhase::playing);
    // A value outside the enumeration is stored like any other, and the log names it "unknown".
    EXPECT_EQ(model->setPhase(static_cast<GamePhase>(7), "odd"), GamePhase::playing);
    EXPECT_TRUE(log.contains(spdlog::level::debug, "phase: setup -> playing (start)"));
    EXPECT_FALSE(log.contains("(again)"));
    EXPECT_TRUE(log.contains(spdlog::level::debug, "phase: playing -> unknown (odd)"));
}

TEST_F(ModelTest, EnterReviewPausesOnlyWithMovesOrAContinuation) {
    startGame(9);
    model->enterReview();
    EXPECT_EQ(model->getPhase(), GamePhase::setup) << "a new game with no move";

    controller->play({B(2, 2), W(6, 6)});
    model->enterReview();
    EXPECT_EQ(model->getPhase(), GamePhase::paused) << "moves on the path";

    // Two undos bring the record back to its root while both moves stay behind it as a
    // continuation. The phase must be set to playing again, because the earlier review left it
    // paused and the last check would then pass without enterReview doing anything.
    model->recordForUpdate().undo();
    model->recordForUpdate().undo();
    model->setPhase(GamePhase::playing, "test");
    model->enterReview();
    EXPECT_EQ(model->getPhase(), GamePhase::paused) << "at the root, but the game continues";
}

// ---------------------------------------------------------------------------
// New games and the order of the observers
// ---------------------------------------------------------------------------

TEST_F(ModelTest, NewGameResetsStateButKeepsPlayersKomiAndHandicap) {
    startGame(19);
    controller->play({B(3, 3), W(15, 15), Move::pass(Color::Black)});
    {
        // The hand and the markup are filled on purpose, under the mutex that guards the state, so
        // that the checks below can see the new game empty them.
        auto lock = model->lock();
        model->stateForUpdate().holdsStone = true;
        model->stateForUpdate().markup.push_back(Markup{Vertex{1, 1}, MarkupKind::circle, {}});
    }
    const uint32_t generation = model->board().generation();

    // The komi of 7.5 comes with this call, while the names are the ones seated for the first
    // game.
    controller->newGame(9, 7.5f);

    EXPECT_EQ(model->boardSize(), 9);
    EXPECT_EQ(model->board().countStones(Color::Black), 0);
    EXPECT_FALSE(model->board().showTerritory);
    EXPECT_NE(model->board().generation(), generation);
    EXPECT_EQ(model->state().black, "Alice");
    EXPECT_EQ(model->state().white, "Bob");
    EXPECT_EQ(model->state().komi, 7.5f);
    EXPECT_EQ(model->state().turn, Color::Black);
    EXPECT_EQ(model->state().msg, GameMessage::paused);
    EXPECT_TRUE(model->state().messageArg.empty());
    EXPECT_TRUE(model->state().markup.empty());
    EXPECT_FALSE(model->state().holdsStone);
    // Half of the 81 points, rounded up, goes into each bowl.
    EXPECT_EQ(model->state().blackBowl, 41);
    EXPECT_EQ(model->state().whiteBowl, 41);
    EXPECT_EQ(model->metrics().boardLines, 9.0f);
    EXPECT_EQ(model->getPhase(), GamePhase::setup);
    const SnapshotPtr s = model->snapshot();
    EXPECT_EQ(s->boardSize, 9);
    EXPECT_EQ(s->komi, 7.5f);
    EXPECT_EQ(s->moveCount, 0u);
}

TEST_F(ModelTest, NewGameOfARefusedSizeKeepsBoardAndMetricsTogether) {
    startGame(9);
    LogCapture log;
    // The model is called directly with a size the board refuses. Board, metrics and bowls must
    // all follow the size the board really has; metrics laid out for 40 lines over a board of 9
    // would no longer fit it.
    model->onNewGame(40);
    EXPECT_EQ(model->boardSize(), 9);
    EXPECT_EQ(model->metrics().boardLines, 9.0f);
    EXPECT_EQ(model->state().blackBowl, 41);
    EXPECT_GE(log.countAtLeast(spdlog::level::warn), 1u);
}

TEST_F(ModelTest, EveryObserverSeesTheModelAlreadyUpdated) {
    // The view is called after the model: when it hears of a move, the model
    // has recorded it, and when it hears of a position, the snapshot shows it.
    std::vector<std::string> seen;
    // The hook runs inside the view's slots, so each entry shows what the model held at the moment
    // the view was told. "move 1 turn W" means the move was already counted and the turn already
    // passed on.
    view.onCall = [&](const ObserverCall& call) {
        if (call.slot == ObserverSlot::GameMove)
            seen.push_back("move " + std::to_string(model->gameRecord().getMoveCount()) + " turn " +
                           colorToString(model->state().turn));
        if (call.slot == ObserverSlot::BoardChange)
            seen.push_back("position " + std::to_string(model->snapshot()->moveCount));
        if (call.slot == ObserverSlot::NewGame) seen.push_back("new " + std::to_string(model->boardSize()));
    };
    startGame(13);
    controller->play({B(3, 3), W(9, 9)});
    EXPECT_EQ(seen, (std::vector<std::string>{"new 13", "position 0", "move 1 turn W", "position 1",
                                              "move 2 turn B", "position 2"}));
    // The full trace also holds the seating and handicap calls that the hook leaves out. Every
    // move brings onGameMove first and onBoardChange after it.
    EXPECT_EQ(view.trace(),
              "onPlayerChanged onPlayerChanged onNewGame onHandicap onBoardChange onGameMove onBoardChange "
              "onGameMove onBoardChange");
}

TEST_F(ModelTest, TheViewStandInAsksForTheViewsRepaints) {
    startGame(9);
    EXPECT_EQ(view.pendingBoardSize(), 9);
    // takeRepaint hands over the collected bits and clears them, so the next check sees only what
    // the pass asked for. The new game and its position change were both requested before this
    // take, yet they made a single wakeup; the pass and the stone add one each, giving 3.
    EXPECT_EQ(view.takeRepaint(), kRepaintNewGame | kRepaintBoardChange);
    EXPECT_EQ(view.wakeups(), 1);
    controller->play(Move::pass(Color::Black));
    EXPECT_EQ(view.takeRepaint(), kRepaintBoardChange) << "a pass puts no stone down";
    controller->play(W(4, 4));
    EXPECT_EQ(view.takeRepaint(), kRepaintStonePlaced | kRepaintBoardChange);
    EXPECT_EQ(view.wakeups(), 3);
}

TEST_F(ModelTest, NewGameChangesTheBoardOnlyUnderTheModelMutex) {
    // The view copies the model's board under the model mutex while the game
    // thread starts a new game: the reset must wait for that copy.
    startGame(19);
    controller->play(B(3, 3));
    std::thread gameThread;
    {
        auto lock = model->lock();
        gameThread = std::thread([&] { model->onNewGame(9); });
        // The pause gives the other thread time to reach the mutex. A reset that did not wait for
        // it would show up here as size 9; a thread that starts late cannot make the test fail
        // wrongly.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(model->boardSize(), 19);
        EXPECT_EQ(model->board().colorAt(3, 3), Color::Black);
    }
    // The join has to come after the block that holds the lock: onNewGame waits for that mutex, so
    // joining inside the block would never return.
    gameThread.join();
    EXPECT_EQ(model->boardSize(), 9);
}

TEST_F(ModelTest, CopyBoardIntoGivesTheViewTheModelsPosition) {
    startGame(9);
    controller->play({B(2, 2), W(6, 6)});
    Board viewBoard(19);
    // The target starts at 19 lines and takes over the model's size along with its stones. The
    // returned bits tell the caller what changed, here that stones appeared.
    EXPECT_NE(model->copyBoardInto(viewBoard) & kStonesAppeared, 0);
    EXPECT_EQ(viewBoard.size(), 9);
    EXPECT_EQ(viewBoard.colorAt(2, 2), Color::Black);
    EXPECT_EQ(viewBoard.colorAt(6, 6), Color::White);
}

// ---------------------------------------------------------------------------
// Moves, passes, resignations and results
// ---------------------------------------------------------------------------

TEST_F(ModelTest, AMoveTurnsTheTurnAndTakesTheComment) {
    startGame(9);
    // Set by hand so that the move has a stone to take out of the hand.
    model->stateForUpdate().holdsStone = true;
    controller->play(B(4, 4), "engine says hi");
    EXPECT_EQ(model->state().turn, Color::White);
    EXPECT_FALSE(model->state().holdsStone);
    EXPECT_EQ(model->state().msg, GameMessage::none);
    // The record ends each piece of comment with a space, so that several can follow one another
    // on one move. State and snapshot carry the record's text, space included.
    EXPECT_EQ(model->state().comment, "engine says hi ");
    EXPECT_EQ(model->gameRecord().getComment(), "engine says hi ");
    EXPECT_EQ(model->snapshot()->comment, "engine says hi ");

    controller->play(W(5, 5));
    EXPECT_EQ(model->state().turn, Color::Black);
    // The comment belongs to the current move, so a move without one leaves the state's comment
    // empty instead of keeping the previous text.
    EXPECT_TRUE(model->state().comment.empty());
    EXPECT_EQ(model->snapshot()->lastMove, W(5, 5));
}

// The names in the state are copied to the root of the record when the first move arrives, so
// Carol replaces the Alice of the new game. A name changed after that stays out of the root.
TEST_F(ModelTest, FirstMoveWritesThePlayersToTheRecord) {
    startGame(9);
    model->stateForUpdate().black = "Carol";  // seated after the record's game began
    controller->play(B(2, 2));
    EXPECT_EQ(model->gameRecord().getPlayerNames(), (std::pair<std::string, std::string>{"Carol", "Bob"}));

    model->stateForUpdate().white = "Dave";  // later moves leave the root alone
    controller->play(W(3, 3));
    EXPECT_EQ(model->gameRecord().getPlayerNames().second, "Bob");
}

TEST_F(ModelTest, FirstMoveWithoutBothNamesWarnsAndKeepsTheRecordsNames) {
    // Only Black is seated, so White's name is still empty when the first move comes. The record
    // then keeps the names it has instead of taking an incomplete pair.
    controller->seat(0, "Alice");
    controller->newGame(9, 6.5f);
    LogCapture log;
    controller->play(B(2, 2));
    EXPECT_TRUE(
        log.contains(spdlog::level::warn, "onGameMove: state.black or state.white empty at first move"));
    EXPECT_EQ(model->gameRecord().getPlayerNames().first, "Alice");
}

// messageArg is the number of the passing move: White's first pass is move 2 and the second one is
// move 4. Black's stone in between breaks the run, so it takes the pass at move 5 to end the game.
TEST_F(ModelTest, OnlyTwoPassesInARowEndTheGame) {
    startGame(9);
    controller->play(B(2, 2));
    controller->play(Move::pass(Color::White));
    EXPECT_EQ(model->state().msg, GameMessage::white_pass);
    EXPECT_EQ(model->state().messageArg, "2");
    controller->play(B(3, 3));
    EXPECT_EQ(model->state().msg, GameMessage::none);
    EXPECT_EQ(model->getPhase(), GamePhase::playing);

    controller->play(Move::pass(Color::White));
    EXPECT_EQ(model->getPhase(), GamePhase::playing);
    controller->play(Move::pass(Color::Black));
    EXPECT_EQ(model->getPhase(), GamePhase::finished);
    EXPECT_EQ(model->state().msg, GameMessage::white_pass) << "the second pass leaves the message";
    EXPECT_EQ(model->state().messageArg, "4");
}

TEST_F(ModelTest, TwoPassesFinishTheGameAndShowTheTerritory) {
    startGame(9);
    LogCapture log;
    controller->play(Move::pass(Color::Black));
    EXPECT_EQ(model->state().msg, GameMessage::black_pass);
    EXPECT_EQ(model->state().messageArg, "1");
    EXPECT_EQ(model->getPhase(), GamePhase::playing);

    controller->play(Move::pass(Color::White));
    EXPECT_EQ(model->getPhase(), GamePhase::finished);
    EXPECT_EQ(model->state().endReason, EndReason::scored);
    EXPECT_TRUE(model->board().showTerritory);
    // The end of the game switches the territory on automatically, so an automatic off can remove
    // it again.
    EXPECT_TRUE(model->board().autoTerritory);
    EXPECT_EQ(model->state().msg, GameMessage::black_pass);
    EXPECT_EQ(model->state().messageArg, "1");
    EXPECT_EQ(model->state().winner, Color::Empty) << "the score decides, once there is one";
    EXPECT_TRUE(log.contains(spdlog::level::debug, "phase: playing -> finished (endGame)"));
    EXPECT_TRUE(log.contains(spdlog::level::debug, "Main Over! Reason 1"));
    // Two passes finish the game without a result; the record gets one when a score arrives.
    EXPECT_FALSE(model->gameRecord().hasResult());
}

TEST_F(ModelTest, ScoringAFinishedGameRecordsAndSavesTheResult) {
    struct Case {
        float score;
        Color winner;
        GameMessage msg;
        const char* re;
    };
    // A score of 0 is a draw: no winner, and the record writes RE[0].
    for (const Case c : {Case{7.5f, Color::Black, GameMessage::black_won, "B+7.5"},
                         Case{-2.5f, Color::White, GameMessage::white_won, "W+2.5"},
                         Case{0.0f, Color::Empty, GameMessage::draw, "0"}}) {
        SCOPED_TRACE(c.re);
        startGame(9);
        // The two passes are needed because a score is recorded as a result only once the game is
        // finished.
        controller->play({B(2, 2), W(6, 6), Move::pass(Color::Black), Move::pass(Color::White)});
        ASSERT_EQ(model->getPhase(), GamePhase::finished);

        controller->score(c.score);
        EXPECT_EQ(model->state().score, c.score);
        EXPECT_EQ(model->state().winner, c.winner);
        EXPECT_EQ(model->state().msg, c.msg);
        EXPECT_EQ(model->board().score, c.score);
        EXPECT_EQ(resultOnRecord(*model), c.re);
        EXPECT_FALSE(model->gameRecord().unsaved()) << "the session file was written";
        ASSERT_TRUE(std::filesystem::exists(dayFile()));
        const SnapshotPtr s = model->snapshot();
        EXPECT_TRUE(s->hasResult);
        EXPECT_EQ(s->result, c.msg);
        EXPECT_TRUE(s->finished);
        EXPECT_TRUE(s->showTerritory);

        // A second scoring of the same position keeps the first result on record.
        controller->score(c.score + 1.0f);
        // For the first case the second score is 8.5, and the record must still read B+7.5.
        EXPECT_EQ(resultOnRecord(*model), c.re);
    }
}

// The view takes the model mutex every frame to copy the board: the session
// file is read at a game's first move and written at its end outside that
// mutex, however slow the disk.
TEST_F(ModelTest, TheDiskIsNeverUsedUnderTheModelMutex) {
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    constexpr auto kSlowDisk = 400ms;
    dir.write("games/2024-05-01.sgf", gameText("SZ[9]", {"cc", "gg"}));  // the day's earlier game

    // Asked on the thread using the disk: can another thread take the mutex
    // now? The watcher below only ever holds it for a moment.
    auto modelMutexFree = [&] {
        // A plain bool is enough: the probe thread writes it, and this thread reads it only after
        // the join.
        bool taken = false;
        // The question has to be asked from a second thread, because the one using the disk may
        // itself be the holder. Retrying for 100 ms keeps a brief hold by the watcher from being
        // counted as a lock held across the disk call.
        std::thread probe([&] {
            const auto deadline = Clock::now() + 100ms;
            while (!taken && Clock::now() < deadline) {
                // The lock is a temporary and is released as soon as the condition has been
                // evaluated, so the probe does not keep the mutex.
                if (model->tryLock().owns_lock()) taken = true;
                std::this_thread::yield();
            }
        });
        probe.join();
        return taken;
    };
    std::atomic<int> reads{0}, writes{0}, underLock{0};
    // Installed before the game starts, so that the read at the first move is already seen. Both
    // functions check the mutex, then wait, then do the real file work, which lets the checks at
    // the end look at a real file.
    model->recordForUpdate().setFileAccess({.read =
                                     [&](const std::string& path) {
                                         ++reads;
                                         if (!modelMutexFree()) ++underLock;
                                         std::this_thread::sleep_for(kSlowDisk);
                                         return readWholeFile(path);
                                     },
                                 .replace =
                                     [&](const std::string& path, std::string_view text) {
                                         ++writes;
                                         if (!modelMutexFree()) ++underLock;
                                         std::this_thread::sleep_for(kSlowDisk);
                                         return replaceFileDurably(path, text);
                                     }});

    // The view's side: the longest wait for the mutex while the game is played.
    std::atomic<bool> stop{false};
    // Written by the watcher thread alone and read after its join, so it needs no lock of its own.
    Clock::duration longestWait{};
    // This local thread hides the fixture's view for the rest of the test.
    std::thread view([&] {
        while (!stop.load()) {
            const auto asked = Clock::now();
            { auto held = model->lock(); }
            // The measured time ends after the lock has been released again, so it covers the wait
            // plus a very short hold.
            longestWait = std::max(longestWait, Clock::now() - asked);
            std::this_thread::sleep_for(1ms);
        }
    });
    startGame(9);
    controller->play({B(2, 6), W(6, 2), Move::pass(Color::Black), Move::pass(Color::White)});
    controller->score(3.5f);
    stop.store(true);
    view.join();

    EXPECT_EQ(reads.load(), 1);   // the day's file, at the first move
    EXPECT_EQ(writes.load(), 1);  // the finished game
    EXPECT_EQ(underLock.load(), 0);
    // A mutex held across one disk call would make the watcher wait for about 400 ms. The limit of
    // 200 ms catches that and still leaves room for ordinary scheduling delays.
    EXPECT_LT(longestWait, kSlowDisk / 2)
        << std::chrono::duration_cast<std::chrono::milliseconds>(longestWait).count() << " ms";
    EXPECT_EQ(resultOnRecord(*model), "B+3.5");
    EXPECT_FALSE(model->gameRecord().unsaved());
    // The earlier game written above is kept, and the finished one is added to it.
    EXPECT_EQ(gamesOnDisk(dayFile()), 2u);
}

TEST_F(ModelTest, AScoreBeforeTheGameEndsIsNotAResult) {
    startGame(9);
    // One pass leaves the game in play, so the score changes neither the message nor the record.
    controller->play({B(2, 2), Move::pass(Color::White)});
    controller->score(3.5f);
    EXPECT_EQ(model->state().msg, GameMessage::white_pass);
    EXPECT_FALSE(model->gameRecord().hasResult());
}

TEST_F(ModelTest, WhiteResignsAndBlackWins) {
    startGame(9);
    controller->play({B(2, 2), W(6, 6), B(2, 6)});
    controller->play(Move::resign(Color::White));

    EXPECT_EQ(model->state().winner, Color::Black);
    EXPECT_EQ(model->state().endReason, EndReason::resignation);
    EXPECT_EQ(model->getPhase(), GamePhase::finished);
    EXPECT_EQ(resultOnRecord(*model), "B+R");
    // onBoardChange takes the message from the record and saves the session.
    EXPECT_EQ(model->state().msg, GameMessage::white_resigned);
    EXPECT_FALSE(model->gameRecord().unsaved());
    EXPECT_TRUE(std::filesystem::exists(dayFile()));
    EXPECT_EQ(model->snapshot()->result, GameMessage::white_resigned);

    // Applying the same resignation again changes nothing. A resignation has no margin, so the
    // score is just the winner's sign: 1 for Black, -1 for White.
    EXPECT_EQ(model->applyResult(Move::resign(Color::White)), 1.0f);
    EXPECT_EQ(model->state().msg, GameMessage::white_resigned);
    EXPECT_EQ(model->state().score, 1.0f);
}

TEST_F(ModelTest, AResignationTheRecordRefusesLeavesTheGameOpen) {
    // Back in the middle of a recorded game the record will not write a
    // resignation (the game continues past the cursor): the model must not
    // end the game either.
    startGame(9);
    controller->play({B(2, 2), W(6, 6), B(2, 6), W(6, 2)});
    // After two undos the cursor stands behind move 2 with Black's third move still following it,
    // which is the situation the record refuses.
    model->recordForUpdate().undo();
    model->recordForUpdate().undo();
    ASSERT_TRUE(model->gameRecord().hasChildren());
    // Taken after the undos, so the check below compares with the turn the resignation actually
    // met.
    const Color turn = model->state().turn;

    LogCapture log;
    controller->play(Move::resign(Color::Black));

    EXPECT_EQ(model->getPhase(), GamePhase::playing);
    EXPECT_EQ(model->state().winner, Color::Empty);
    EXPECT_EQ(model->state().endReason, EndReason::none);
    EXPECT_EQ(model->state().turn, turn) << "the resigning side is still to move";
    EXPECT_FALSE(model->gameRecord().hasResult());
    EXPECT_TRUE(log.contains(spdlog::level::warn, "onGameMove: the record did not take B [RESIGN]"));
    EXPECT_FALSE(model->snapshot()->hasResult);
}

// For a scored game the sign of the board's score decides, and it also replaces a winner set
// before, as the jigo case shows. For a resignation the board's score is ignored, which is why 12
// turns into -1. With no end reason the score is copied, but winner and message stay as they were.
TEST_F(ModelTest, ApplyResultFillsTheResultFields) {
    struct Case {
        const char* name;
        EndReason reason;
        float boardScore;
        Color winnerBefore;
        // The last move tells who resigned, but only while no winner is known. In the "winner
        // already known" case White stays the winner although the move says White resigned, and
        // the message follows the winner.
        Move last;
        float score;
        Color winner;
        GameMessage msg;
    };
    const Case cases[] = {
        {"Black ahead", EndReason::scored, 4.5f, Color::Empty, Move{}, 4.5f, Color::Black,
         GameMessage::black_won},
        {"White ahead", EndReason::scored, -0.5f, Color::Empty, Move{}, -0.5f, Color::White,
         GameMessage::white_won},
        {"jigo", EndReason::scored, 0.0f, Color::Black, Move{}, 0.0f, Color::Empty, GameMessage::draw},
        {"Black resigns", EndReason::resignation, 12.0f, Color::Empty, Move::resign(Color::Black), -1.0f,
         Color::White, GameMessage::black_resigned},
        {"White resigns", EndReason::resignation, 0.0f, Color::Empty, Move::resign(Color::White), 1.0f,
         Color::Black, GameMessage::white_resigned},
        {"winner already known", EndReason::resignation, 0.0f, Color::White, Move::resign(Color::White),
         -1.0f, Color::White, GameMessage::black_resigned},
        {"no end", EndReason::none, 3.0f, Color::Empty, Move{}, 3.0f, Color::Empty, GameMessage::paused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each case starts with the paused message, which the "no end" case
        // expects to find untouched.
        KivraModel m(9, 0, 6.5f, clock.clock());
        m.stateForUpdate().endReason = c.reason;
        m.stateForUpdate().winner = c.winnerBefore;
        m.boardForUpdate().score = c.boardScore;
        EXPECT_EQ(m.applyResult(c.last), c.score);
        EXPECT_EQ(m.state().score, c.score);
        EXPECT_EQ(m.state().winner, c.winner);
        EXPECT_EQ(m.state().msg, c.msg);
    }
}

// ---------------------------------------------------------------------------
// Komi, handicap, players, the stone in hand
// ---------------------------------------------------------------------------

TEST_F(ModelTest, KomiChangesOnlyInSetupOrPaused) {
    struct Case {
        GamePhase phase;
        bool taken;
    };
    for (const Case c : {Case{GamePhase::setup, true}, Case{GamePhase::paused, true},
                         Case{GamePhase::playing, false}, Case{GamePhase::finished, false}}) {
        SCOPED_TRACE(phaseToString(c.phase));
        model->setPhase(c.phase, "test");
        // An accepted change leaves 0.5 behind, so the komi is put back before each case;
        // otherwise a refused change could not be told from an accepted one.
        model->stateForUpdate().komi = 6.5f;
        const uint64_t before = model->snapshot()->id;
        model->onKomi(0.5f);
        EXPECT_EQ(model->state().komi, c.taken ? 0.5f : 6.5f);
        // An accepted komi publishes exactly one new snapshot, and a refused one publishes none.
        EXPECT_EQ(model->snapshot()->id, c.taken ? before + 1 : before);
        if (c.taken) {
            EXPECT_EQ(model->snapshot()->komi, 0.5f);
        }
    }
}

TEST_F(ModelTest, PlayerChangesNameTheSeatAndNoteTheSwitchDuringPlay) {
    struct Case {
        int seat;
        const char* black;
        const char* white;
    };
    // Seat 0 is Black, and every other number tried, 5 and -1 included, names White.
    for (const Case c : {Case{0, "Eve", "Bob"}, Case{1, "Alice", "Eve"}, Case{5, "Alice", "Eve"},
                         Case{-1, "Alice", "Eve"}}) {
        SCOPED_TRACE(c.seat);
        model->stateForUpdate().black = "Alice";
        model->stateForUpdate().white = "Bob";
        model->onPlayerChanged(c.seat, "Eve");
        EXPECT_EQ(model->state().black, c.black);
        EXPECT_EQ(model->state().white, c.white);
    }

    startGame(9);
    model->onPlayerChanged(1, "Zed");  // playing, but no move yet
    EXPECT_TRUE(model->gameRecord().getComment().empty());
    controller->play(B(2, 2));
    const uint64_t id = model->snapshot()->id;
    // Zed already sits there, yet the call is noted on the current move, so the note follows the
    // call and not a difference in names. Further notes are appended to the same comment.
    model->onPlayerChanged(1, "Zed");
    model->onPlayerChanged(0, "Yan");
    EXPECT_EQ(model->gameRecord().getComment(), "switched_player:white=Zed switched_player:black=Yan ");
    EXPECT_EQ(model->snapshot()->id, id) << "no snapshot for a change of player";

    // Outside the playing phase a change of player leaves no note, so the comment stays as it was.
    model->setPhase(GamePhase::paused, "test");
    model->onPlayerChanged(0, "Xia");
    EXPECT_EQ(model->gameRecord().getComment(), "switched_player:white=Zed switched_player:black=Yan ");
}

TEST_F(ModelTest, HandicapStonesBecomeBlacksSetupAndLeaveTheBowl) {
    // Handicap stones are setup, not moves: they come out of Black's bowl and leave White to move
    // first.
    const std::vector<Vertex> stones{{3, 3}, {15, 15}, {3, 15}};
    startGame(19, 6.5f, stones);
    EXPECT_EQ(model->blackSetup(), stones);
    EXPECT_EQ(model->state().blackBowl, 181 - 3);
    EXPECT_EQ(model->state().whiteBowl, 181);
    EXPECT_EQ(model->state().turn, Color::White);
    const SnapshotPtr s = model->snapshot();
    EXPECT_EQ(s->blackSetup, stones);
    EXPECT_EQ(s->colorToMove, Color::White);

    // The move makes the model build its position again, and the setup stones have to be part of
    // that.
    controller->play(W(9, 9));
    EXPECT_EQ(model->board().colorAt(3, 3), Color::Black) << "the rebuilt position keeps the setup stones";
    EXPECT_EQ(model->state().turn, Color::Black);
}

TEST_F(ModelTest, StonePlacedOnlyEmptiesTheHand) {
    startGame(9);
    model->stateForUpdate().holdsStone = true;
    const uint64_t id = model->snapshot()->id;
    // This slot only reports that the stone left the hand. Board, turn and snapshot stay as they
    // are, because the move itself is taken in through onGameMove.
    model->onStonePlaced(B(2, 2));
    EXPECT_FALSE(model->state().holdsStone);
    EXPECT_EQ(model->board().colorAt(2, 2), Color::Empty);
    EXPECT_EQ(model->state().turn, Color::Black);
    EXPECT_EQ(model->snapshot()->id, id);
}

// Each bowl starts with half the points, rounded up: 361 gives 181, 81 gives 41 and 4 gives 2. A
// held stone is taken from the bowl of the side to move, and with no side to move it is taken from
// neither.
TEST_F(ModelTest, BowlCountsFollowTheStoneInHand) {
    struct Case {
        int size;
        bool holds;
        Color turn;
        int black;
        int white;
    };
    for (const Case c : {Case{19, false, Color::Black, 181, 181}, Case{19, true, Color::Black, 180, 181},
                         Case{19, true, Color::White, 181, 180}, Case{9, false, Color::White, 41, 41},
                         Case{2, true, Color::Black, 1, 2}, Case{19, true, Color::Empty, 181, 181}}) {
        SCOPED_TRACE(testing::Message() << c.size << " " << c.holds << " " << colorToString(c.turn));
        model->onNewGame(c.size);
        // Hand and turn are set after onNewGame, which resets both, and the recount then works
        // from these values.
        model->stateForUpdate().holdsStone = c.holds;
        model->stateForUpdate().turn = c.turn;
        model->recountBowls();
        EXPECT_EQ(model->state().blackBowl, c.black);
        EXPECT_EQ(model->state().whiteBowl, c.white);
    }
}

}  // namespace
}  // namespace kivra::test
