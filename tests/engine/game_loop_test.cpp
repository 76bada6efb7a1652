// Game loop: GNU Go against itself to a scored end, a human's moves through
// playLocalMove under the coach's refereeing, resignation, passes and scoring
// (with the fall-back to other engines and the deferral while engines are out
// of step), engines that stop mid-game, engines whose moves keep being refused,
// the synchronisation of a record, and Analysis mode with the kibitz engine.
#include "ControllerTestSupport.h"
#include "GameControllerTestAccess.h"
#include "ThreadWakes.h"
#include "game/Board.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace kivra {
namespace {

using nlohmann::json;
using test::ControllerTest;
using test::countLines;
using test::eventually;
using test::FakeEngine;
using test::LogCapture;
using namespace std::chrono_literals;
constexpr auto kDebug = spdlog::level::debug;
constexpr auto kInfo = spdlog::level::info;
constexpr auto kWarn = spdlog::level::warn;
constexpr auto kError = spdlog::level::err;

constexpr Move B(int x, int y) {
    return Move::normal(x, y, Color::Black);
}
constexpr Move W(int x, int y) {
    return Move::normal(x, y, Color::White);
}

std::string movesText(const std::vector<Move>& moves) {
    std::string text;
    for (const Move& m : moves) text += (text.empty() ? "" : ", ") + moveToString(m);
    return text;
}

// Replays `moves` on an empty board of `size` lines, each checked for
// legality first; the first illegal one, or nothing.
std::optional<Move> firstIllegal(const std::vector<Move>& moves, int size) {
    Board board(size);
    for (const Move& m : moves) {
        if (m.type == MoveType::NORMAL && !board.isLegal(m.vertex, m.color)) return m;
        board.play(m);
    }
    return std::nullopt;
}

// The stones of one colour as a GNU Go engine holds them.
std::vector<Vertex> engineStones(GtpEngine& engine, Color color, int size) {
    auto reply = engine.send(color == Color::Black ? "list_stones black" : "list_stones white");
    std::vector<Vertex> stones;
    if (!GtpClient::isSuccess(reply)) return stones;
    EXPECT_TRUE(readBoardVertices(reply.front().substr(1), size, stones));
    return stones;
}

std::vector<Vertex> modelStones(KivraModel& model, Color color) {
    std::vector<Vertex> stones;
    auto lock = model.lock();
    for (int y = 0; y < model.board().size(); ++y)
        for (int x = 0; x < model.board().size(); ++x)
            if (model.board().colorAt(x, y) == color) stones.push_back(Vertex{x, y});
    return stones;
}

// Every engine holds the model's position (the loop must be stopped).
void expectEnginesInStep(KivraModel& model, const std::vector<std::shared_ptr<GtpEngine>>& engines) {
    const int size = model.boardSize();
    auto sorted = [](std::vector<Vertex> v) {
        std::sort(v.begin(), v.end(),
                  [](const Vertex& a, const Vertex& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
        return v;
    };
    for (const auto& engine : engines) {
        SCOPED_TRACE(engine->name());
        for (Color color : {Color::Black, Color::White})
            EXPECT_EQ(sorted(engineStones(*engine, color, size)), sorted(modelStones(model, color)));
    }
}

class GameLoopTest : public ControllerTest {
protected:
    // The move of whoever is asked: Ann when she is seated, else the local
    // human (Analysis mode), once asked.
    void humanPlays(const Move& move) {
        if (ann) {
            annPlays(move);
            return;
        }
        ASSERT_TRUE(waitForHumanAsked()) << "the human was not asked for " << moveToString(move);
        controller->playLocalMove(move);
    }
    GamePhase phase() const { return model->getPhase(); }

    // GNU Go as coach (White) against another GNU Go (Black), on 9x9.
    std::vector<std::shared_ptr<GtpEngine>> startGnuGoGame() {
        auto coach = addGnuGo("Coach", {{"main", 1}});
        auto other = addGnuGo("Other");
        seatDefaults();
        seat(0, "Other");
        startGame(9, 6.5f);
        return {coach, other};
    }
    // Waits for the game's scored end and stops the loop; every move was
    // legal and every engine holds the final position. The moves.
    std::vector<Move> finishGnuGoGame(const std::vector<std::shared_ptr<GtpEngine>>& engines,
                                      const LogCapture& log) {
        EXPECT_TRUE(eventually([&] { return gameScored(); }, 60s))
            << "phase " << phaseToString(phase()) << ", moves " << moveCount() << "\n"
            << log.dump();
        controller->interrupt();
        std::vector<Move> moves = movesPlayed();
        EXPECT_FALSE(firstIllegal(moves, 9)) << movesText(moves);
        expectEnginesInStep(*model, engines);
        return moves;
    }
    // Over, and its result announced.
    bool gameScored() {
        const GameMessage m = message();
        return phase() == GamePhase::finished &&
               (m == GameMessage::black_won || m == GameMessage::white_won || m == GameMessage::draw ||
                m == GameMessage::black_resigned || m == GameMessage::white_resigned);
    }
    // The comments the observers were handed with each move.
    std::vector<std::string> moveComments() const {
        std::vector<std::string> out;
        for (const auto& call : view.calls())
            if (call.slot == test::ObserverSlot::GameMove) out.push_back(call.text);
        return out;
    }
};

// ---------------------------------------------------------------------------
// Whole games
// ---------------------------------------------------------------------------

TEST_F(GameLoopTest, GnuGoPlaysItselfOnNineByNineToAScoredEnd) {
    if (!test::haveGnuGo()) GTEST_SKIP() << "GNU Go is not installed";
    auto& log = freshLog();
    const std::vector<Move> moves = finishGnuGoGame(startGnuGoGame(), log);
    EXPECT_GT(moves.size(), 20u) << movesText(moves);
    // Two passes ended it, and the coach counted it.
    ASSERT_GE(moves.size(), 2u);
    EXPECT_EQ(moves.back().type, MoveType::PASS);
    EXPECT_EQ(moves[moves.size() - 2].type, MoveType::PASS);
    EXPECT_TRUE(log.contains(kInfo, "<< final_status_list dead"));
    EXPECT_TRUE(model->snapshot()->hasResult);
    {
        auto lock = model->lock();
        EXPECT_TRUE(model->board().territoryReady);
        const GameMessage expected = model->state().score > 0   ? GameMessage::black_won
                                     : model->state().score < 0 ? GameMessage::white_won
                                                              : GameMessage::draw;
        EXPECT_EQ(model->state().msg, expected);
    }
    // Nobody was ever out of step.
    EXPECT_EQ(log.countAtLeast(spdlog::level::err), 0u) << log.dump();
}

TEST_F(GameLoopTest, AGnuGoKilledMidGameIsStartedAgainAndTheGameGoesOnWithEveryMove) {
    if (!test::haveGnuGo()) GTEST_SKIP() << "GNU Go is not installed";
    auto& log = freshLog();
    // The interface hears of the restart: a status badge may change with it.
    static std::atomic<int> enginesChanged{0};
    controller->setOnEnginesChanged([] { ++enginesChanged; });
    const auto engines = startGnuGoGame();
    auto other = engines[1];
    ASSERT_TRUE(waitForMoves(8));
    const int changesBefore = enginesChanged;
    ::kill(other->processId(), SIGKILL);
    // Played on to the end (a stop in the middle would abandon a thinking
    // engine, which then knows nothing of the game until the next loop).
    const std::vector<Move> moves = finishGnuGoGame(engines, log);
    EXPECT_EQ(other->restartCount(), 1);
    EXPECT_TRUE(
        log.contains(kInfo, "An engine was restarted; resynchronising every engine to the current position"));
    EXPECT_GT(enginesChanged, changesBefore);
    // Both colours kept alternating: no move was lost or doubled.
    for (std::size_t i = 0; i < moves.size(); ++i)
        EXPECT_EQ(moves[i].color, i % 2 == 0 ? Color::Black : Color::White) << i;
}

// ---------------------------------------------------------------------------
// A human against the coach
// ---------------------------------------------------------------------------

TEST_F(GameLoopTest, HumanMovesAreRefereedByTheCoachAndItsOwnMovesAreNotSentBack) {
    FakeEngine fake;
    playAgainstCoach(fake, true);

    humanPlays(B(0, 0));  // A1
    ASSERT_TRUE(waitForMoves(2));
    EXPECT_EQ(movesPlayed(), (std::vector<Move>{B(0, 0), W(0, 8)}));

    auto& log = freshLog();
    // Occupied: the coach refuses, nothing is recorded, the human is asked again.
    humanPlays(B(0, 8));
    // Of the wrong colour: refused without asking the coach.
    humanPlays(W(1, 0));
    humanPlays(B(1, 0));
    ASSERT_TRUE(waitForMoves(4));
    EXPECT_EQ(movesPlayed(), (std::vector<Move>{B(0, 0), W(0, 8), B(1, 0), W(1, 8)}));

    const auto plays = test::commandsStartingWith(fake.transcript(), "play");
    EXPECT_EQ(plays, (std::vector<std::string>{"play B A1", "play B A9", "play B B1"}));
    EXPECT_TRUE(log.contains(kDebug, "the coach refused B A9"));
    // A human's illegal move is the human's business: no engine is blamed.
    EXPECT_FALSE(log.contains("Engine [Coach]")) << log.dump();
    EXPECT_FALSE(log.contains("bringing it back to the current position"));
}

TEST_F(GameLoopTest, AResignationIsAppliedWithoutAskingTheCoachAndNothingIsScored) {
    FakeEngine fake;
    playAgainstCoach(fake, true);
    humanPlays(controller->makeSpecialMove(MoveType::RESIGN));
    ASSERT_TRUE(eventually([&] { return phase() == GamePhase::finished; }));
    // The phase changes as the model takes the move; what it shows is
    // published only after the record is saved, once the board follows.
    ASSERT_TRUE(view.waitUntil(
        [](const std::vector<test::ObserverCall>& calls) {
            auto moved = std::find_if(calls.begin(), calls.end(),
                                      [](const auto& c) { return c.slot == test::ObserverSlot::GameMove; });
            return std::any_of(moved, calls.end(),
                               [](const auto& c) { return c.slot == test::ObserverSlot::BoardChange; });
        },
        15s));
    std::this_thread::sleep_for(100ms);  // a few idle turns
    EXPECT_TRUE(model->snapshot()->hasResult);
    EXPECT_EQ(message(), GameMessage::black_resigned);
    EXPECT_TRUE(test::commandsStartingWith(fake.transcript(), "play").empty());
    EXPECT_TRUE(test::commandsStartingWith(fake.transcript(), "final_").empty());
}

// ---------------------------------------------------------------------------
// Scoring
// ---------------------------------------------------------------------------

struct ScoringCase {
    const char* name;
    const char* coachScript;
    const char* otherScript;
    GameMessage message;
    float score;
    const char* logged;
};

void PrintTo(const ScoringCase& c, std::ostream* out) {
    *out << c.name;
}

class ScoringTest : public GameLoopTest, public ::testing::WithParamInterface<ScoringCase> {};

TEST_P(ScoringTest, TwoPassesEndTheGameAndTheCoachOrAnotherEngineScoresIt) {
    const ScoringCase& c = GetParam();
    FakeEngine coachEngine(std::string("answer genmove pass\n") + c.coachScript);
    FakeEngine otherEngine(c.otherScript);
    addFake(coachEngine, "Coach", {{"main", 1}});
    addFake(otherEngine, "Other");
    seatDefaults();
    seatAnn();
    startGame();
    auto& log = freshLog();
    humanPlays(Move::pass(Color::Black));
    ASSERT_TRUE(eventually([&] {
        auto lock = model->lock();
        return model->board().territoryReady || model->board().scoringFailed;
    }));
    std::this_thread::sleep_for(100ms);  // idle turns: no second attempt
    EXPECT_EQ(phase(), GamePhase::finished);
    EXPECT_EQ(message(), c.message);
    // Scored or given up, nothing is owed any more (a script waiting for
    // the program to go quiet would otherwise wait for ever).
    EXPECT_FALSE(controller->isScoringDue());
    if (c.message != GameMessage::scoring_failed) {
        auto lock = model->lock();
        EXPECT_FLOAT_EQ(model->state().score, c.score);
    }
    EXPECT_EQ(test::commandsStartingWith(coachEngine.transcript(), "final_status_list dead").size(), 1u);
    EXPECT_TRUE(log.contains(c.logged)) << log.dump();
    EXPECT_EQ(countLines(log, "Scoring failed with all engines synced"),
              c.message == GameMessage::scoring_failed ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScoringTest,
    ::testing::Values(ScoringCase{"BlackWins", "answer final_score B+3.5\n", "", GameMessage::black_won, 3.5f,
                                  "<< final_score"},
                      ScoringCase{"WhiteWins", "answer final_score W+0.5\n", "", GameMessage::white_won,
                                  -0.5f, "<< final_score"},
                      ScoringCase{"ZeroIsADraw", "answer final_score 0\n", "", GameMessage::draw, 0.0f,
                                  "<< final_score"},
                      ScoringCase{"OtherEngineScores", "on final_status_list refuse unknown command\n",
                                  "answer final_score B+2\n", GameMessage::black_won, 2.0f,
                                  "Coach [Coach] could not score; asking [Other] for final_score"},
                      ScoringCase{"NobodyCanScore", "on final_status_list refuse unknown command\n",
                                  "on final_score refuse cannot score\n", GameMessage::scoring_failed, 0.0f,
                                  "Scoring failed with all engines synced; not retrying for this position"}),
    [](const ::testing::TestParamInfo<ScoringCase>& info) { return std::string(info.param.name); });

TEST_F(GameLoopTest, AFinishedGameIsOwedItsScoreUntilTheCoachHasCountedIt) {
    // The coach takes its time over the dead stones: from the second pass on
    // the score is due, and a script's wait for a quiet program waits for it.
    FakeEngine coachEngine("answer genmove pass\non final_status_list#1 delay 400\nanswer final_score B+1.5\n");
    addFake(coachEngine, "Coach", {{"main", 1}});
    seatDefaults();
    seatAnn();
    startGame();
    EXPECT_FALSE(controller->isScoringDue());
    humanPlays(Move::pass(Color::Black));
    ASSERT_TRUE(eventually([&] { return phase() == GamePhase::finished; }));
    EXPECT_TRUE(controller->isScoringDue());
    ASSERT_TRUE(eventually([&] { return !controller->isScoringDue(); }));
    // Off only once the score is there.
    EXPECT_EQ(message(), GameMessage::black_won);
    auto lock = model->lock();
    EXPECT_TRUE(model->board().territoryReady);
}

TEST_F(GameLoopTest, TheCountWaitsUntilEveryEngineIsInStep) {
    // A count may take minutes: it is no part of bringing the engines into
    // step (which holds the moves back while it lasts), and the others may not
    // be asked before they are in step: the idle turn after the sync counts.
    FakeEngine coachEngine("answer final_score B+1.5\n");
    FakeEngine otherEngine("on boardsize delay 200\nanswer final_score W+9\n");
    auto coach = addFake(coachEngine, "Coach", {{"main", 1}});
    addFake(otherEngine, "Other");
    seatDefaults();
    // A game that ended in two passes, with the engines out of step.
    for (GameObserver* observer : controller->observerList()) observer->onNewGame(9);
    ASSERT_TRUE(model->recordForUpdate().startNewGame(9, 6.5f, 0, "Human", "Coach"));
    model->setPhase(GamePhase::playing, "start");
    GameControllerTestAccess::notifyMove(*controller, B(2, 2), nullptr, false, "");
    GameControllerTestAccess::notifyMove(*controller, Move::pass(Color::White), nullptr, false, "");
    GameControllerTestAccess::notifyMove(*controller, Move::pass(Color::Black), nullptr, false, "");
    ASSERT_EQ(phase(), GamePhase::finished);
    GameControllerTestAccess::setSyncState(*controller, SyncState::NotSynced);

    auto& log = freshLog();
    controller->run();
    ASSERT_TRUE(eventually([&] { return message() == GameMessage::black_won; })) << log.dump();
    const auto lines = log.lines();
    const auto lineOf = [&](const std::string& needle) {
        return std::find_if(lines.begin(), lines.end(),
                            [&](const auto& line) { return line.text.find(needle) != std::string::npos; });
    };
    const auto othersSync = lineOf("Initial sync: syncing engine Other to position");
    const auto count = lineOf("<< final_status_list dead");
    ASSERT_NE(othersSync, lines.end());
    ASSERT_NE(count, lines.end());
    EXPECT_LT(othersSync - lines.begin(), count - lines.begin()) << "the coach counted during the sync";
    EXPECT_FALSE(log.contains("asking [Other] for final_score"));
    EXPECT_EQ(test::commandsStartingWith(coachEngine.transcript(), "final_status_list dead").size(), 1u);
}

// ---------------------------------------------------------------------------
// Engines that stop
// ---------------------------------------------------------------------------

struct StopCase {
    const char* name;
    const char* script;  // the second genmove of the first start goes wrong
    int timeoutMs;
};

void PrintTo(const StopCase& c, std::ostream* out) {
    *out << c.name;
}

class EngineStopTest : public GameLoopTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(EngineStopTest, TheEngineIsStartedAgainEveryEngineIsResynchronisedAndNoMoveIsLost) {
    FakeEngine coachEngine;
    FakeEngine botEngine(GetParam().script);
    addFake(coachEngine, "Coach", {{"main", 1}});
    auto bot = addFake(botEngine, "Bot", {{"timeout_ms", GetParam().timeoutMs}});
    seatDefaults();
    seat(1, "Bot");
    seatAnn();
    startGame();
    auto& log = freshLog();
    humanPlays(B(0, 0));
    ASSERT_TRUE(waitForMoves(2));
    const auto coachBefore = coachEngine.transcript().size();
    humanPlays(B(1, 0));
    ASSERT_TRUE(waitForMoves(4)) << log.dump();
    controller->interrupt();

    EXPECT_EQ(movesPlayed(), (std::vector<Move>{B(0, 0), W(0, 8), B(1, 0), W(1, 8)}));
    EXPECT_EQ(botEngine.starts(), 2);
    EXPECT_EQ(bot->restartCount(), 1);
    // The engine's failure is reported once.
    EXPECT_EQ(countLines(log, "Invalid GTP response."), 1);
    // The new process is given the whole game; so is the coach.
    auto bot2 = botEngine.transcript();
    auto restarted = std::find(bot2.begin(), bot2.end(), "boardsize 9");
    restarted = std::find(restarted + 1, bot2.end(), "boardsize 9");  // the second start's
    ASSERT_NE(restarted, bot2.end());
    std::vector<std::string> replay(restarted, std::min(restarted + 6, bot2.end()));
    EXPECT_EQ(replay, (std::vector<std::string>{"boardsize 9", "clear_board", "komi 6.5", "play B A1",
                                                "play W A9", "play B B1"}));
    auto coachAfter = coachEngine.transcript();
    std::vector<std::string> coachTail(coachAfter.begin() + static_cast<std::ptrdiff_t>(coachBefore),
                                       coachAfter.end());
    EXPECT_NE(std::find(coachTail.begin(), coachTail.end(), "clear_board"), coachTail.end());
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineStopTest,
                         ::testing::Values(StopCase{"Crash", "on genmove#2@1 crash\n", 10000},
                                           StopCase{"TimeOut", "on genmove#2@1 hang\n", 400}),
                         [](const ::testing::TestParamInfo<StopCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(GameLoopTest, AnEngineThatCannotBeStartedAgainPausesTheGameOnce) {
    FakeEngine coachEngine;
    FakeEngine botEngine("on genmove crash\n");
    addFake(coachEngine, "Coach", {{"main", 1}});
    addFake(botEngine, "Bot");
    seatDefaults();
    seat(1, "Bot");
    seatAnn();
    startGame();
    auto& log = freshLog();
    humanPlays(B(0, 0));
    ASSERT_TRUE(eventually([&] { return phase() == GamePhase::paused; })) << log.dump();
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(phase(), GamePhase::paused);
    EXPECT_EQ(message(), GameMessage::paused);
    // Three restarts, then down for good: one report per failure, no flood.
    EXPECT_EQ(botEngine.starts(), 1 + GtpClient::kMaxRestarts);
    EXPECT_EQ(countLines(log, "Invalid GTP response."), 1 + GtpClient::kMaxRestarts);
    EXPECT_EQ(countLines(log, "Engine [Bot] has stopped and cannot be started again; the game is paused"), 1);
    EXPECT_EQ(movesPlayed().size(), 1u);
}

// ---------------------------------------------------------------------------
// Moves that keep being refused
// ---------------------------------------------------------------------------

struct RefusalCase {
    const char* name;
    bool coachSeated;    // the coach plays White itself
    const char* script;  // of the engine playing White
    const char* blamed;
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class RefusalTest : public GameLoopTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, AnEngineWhoseMovesAreRefusedIsResynchronisedThenTheGameIsPaused) {
    const RefusalCase& c = GetParam();
    FakeEngine coachEngine(c.coachSeated ? c.script : "");
    FakeEngine botEngine(c.coachSeated ? "" : c.script);
    addFake(coachEngine, "Coach", {{"main", 1}});
    addFake(botEngine, "Bot");
    seatDefaults();
    if (!c.coachSeated) seat(1, "Bot");
    seatAnn();
    startGame();
    auto& log = freshLog();
    humanPlays(B(0, 0));
    ASSERT_TRUE(eventually([&] { return phase() == GamePhase::paused; })) << log.dump();
    std::this_thread::sleep_for(150ms);  // no asking on and on

    FakeEngine& white = c.coachSeated ? coachEngine : botEngine;
    EXPECT_EQ(test::commandsStartingWith(white.transcript(), "genmove").size(),
              static_cast<std::size_t>(GameController::kMaxEngineFailures));
    EXPECT_EQ(movesPlayed(), (std::vector<Move>{B(0, 0)}));
    EXPECT_EQ(message(), GameMessage::paused);
    const std::string who = std::string("Engine [") + c.blamed + "]";
    EXPECT_EQ(countLines(log, "bringing it back to the current position"),
              GameController::kMaxEngineFailures - 1);
    EXPECT_EQ(countLines(log, "failed 3 times in a row, so the game is paused"), 1) << log.dump();
    EXPECT_TRUE(log.contains(kError, who));
    // Each resynchronisation gave the engine the game again.
    EXPECT_EQ(test::commandsStartingWith(white.transcript(), "clear_board").size(),
              static_cast<std::size_t>(GameController::kMaxEngineFailures));
    // The coach never heard its own rejected choices.
    if (c.coachSeated) {
        EXPECT_TRUE(test::commandsStartingWith(coachEngine.transcript(), "play W").empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusalTest,
    ::testing::Values(RefusalCase{"SeatedEnginePlaysAnOccupiedPoint", false, "answer genmove A1 A1 A1 A1\n",
                                  "Bot"},
                      RefusalCase{"CoachPlaysAnOccupiedPoint", true, "answer genmove A1 A1 A1 A1\n", "Coach"},
                      RefusalCase{"CoachPlaysOffTheBoard", true, "answer genmove K9 K9 K9 K9\n", "Coach"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(GameLoopTest, ACoachThatRefusesLegalMovesIsTheOneBlamed) {
    FakeEngine coachEngine("on play refuse illegal move\n");
    playAgainstCoach(coachEngine, true);
    auto& log = freshLog();
    for (int i = 0; i < GameController::kMaxEngineFailures; ++i) humanPlays(B(0, 0));
    ASSERT_TRUE(eventually([&] { return phase() == GamePhase::paused; })) << log.dump();
    EXPECT_TRUE(log.contains(kError, "Engine [Coach] refused B A1, which is legal on this board"));
    EXPECT_EQ(moveCount(), 0u);
}

// ---------------------------------------------------------------------------
// Synchronising one engine
// ---------------------------------------------------------------------------

TEST_F(GameLoopTest, ASyncStopsAtTheFirstMoveTheEngineRefusesAndCountsTheOnesBefore) {
    FakeEngine fake("on play#3 refuse illegal move\n");
    auto engine = addFake(fake, "Bot");
    for (GameObserver* observer : controller->observerList()) observer->onNewGame(9);
    ASSERT_TRUE(model->recordForUpdate().startNewGame(9, 7.5f, 0, "Black", "White"));
    {
        auto lock = model->lock();
        model->stateForUpdate().komi = 7.5f;
    }
    for (const Move& m : {B(2, 2), W(6, 6), B(2, 6), W(6, 2)})
        GameControllerTestAccess::notifyMove(*controller, m, nullptr, false, "");

    auto& log = freshLog();
    int replayed = -1;
    EXPECT_FALSE(GameControllerTestAccess::syncEngineToPosition(*controller, engine.get(), &replayed));
    EXPECT_EQ(replayed, 2);
    EXPECT_TRUE(log.contains(kError, "syncEngineToPosition: Bot rejected move #3 B C7 — aborting replay"));
    EXPECT_EQ(fake.transcript(),
              (std::vector<std::string>{"protocol_version", "boardsize 9", "clear_board", "komi 7.5",
                                        "play B C3", "play W G7", "play B C7"}));
    EXPECT_FALSE(GameControllerTestAccess::syncEngineToPosition(*controller, nullptr));
}

// ---------------------------------------------------------------------------
// Analysis mode
// ---------------------------------------------------------------------------

// In Match mode the seated human may ask the kibitz engine to move for them:
// its choice is refereed by the coach and marked in the comment.
TEST_F(GameLoopTest, TheKibitzMovesForTheSeatedHumanOnRequest) {
    FakeEngine coachEngine;
    FakeEngine kibitzEngine("answer genmove E5\n");
    addFake(coachEngine, "Coach", {{"main", 1}});
    addFake(kibitzEngine, "Kib", {{"kibitz", 1}});
    seatDefaults();
    seatAnn();
    startGame();
    ASSERT_TRUE(eventually([&] { return ann->asks.load() == 1 && humanWaiting(); }));
    auto& log = freshLog();
    controller->requestKibitzMove();
    ASSERT_TRUE(waitForMoves(2)) << log.dump();
    EXPECT_EQ(movesPlayed(), (std::vector<Move>{B(4, 4), W(0, 8)}));
    EXPECT_EQ(moveComments().front(), "kibitz_move:Kib");
    // The coach referees the kibitz's choice; the kibitz is not told its own move.
    EXPECT_EQ(test::commandsStartingWith(coachEngine.transcript(), "play"),
              (std::vector<std::string>{"play B E5"}));
    ASSERT_TRUE(
        eventually([&] { return !test::commandsStartingWith(kibitzEngine.transcript(), "play").empty(); }));
    EXPECT_EQ(test::commandsStartingWith(kibitzEngine.transcript(), "play"),
              (std::vector<std::string>{"play W A9"}));
}

TEST_F(GameLoopTest, InAnalysisModeTheKibitzAnswersTheHumanButNotItsOwnSuggestion) {
    FakeEngine fake("answer genmove A9 B9 resign\n");
    playAgainstCoach(fake, false, GameMode::Analysis);

    // The human's move is answered in the same turn.
    humanPlays(B(0, 0));
    ASSERT_TRUE(waitForMoves(2));
    // A suggestion asked for is played and not answered.
    ASSERT_TRUE(waitForHumanAsked());
    controller->requestKibitzMove();
    ASSERT_TRUE(waitForMoves(3));
    // The human then plays White; the kibitz's resignation is dropped.
    humanPlays(W(2, 0));
    ASSERT_TRUE(waitForMoves(4));
    ASSERT_TRUE(waitForHumanAsked());
    EXPECT_EQ(movesPlayed(), (std::vector<Move>{B(0, 0), W(0, 8), B(1, 8), W(2, 0)}));
    EXPECT_EQ(phase(), GamePhase::playing);
    const auto comments = moveComments();
    ASSERT_EQ(comments.size(), 4u);
    EXPECT_EQ(comments[2], "kibitz_move:Coach");
    EXPECT_EQ(comments[1], "");
    // The kibitz (also the coach) was never told its own moves.
    EXPECT_EQ(test::commandsStartingWith(fake.transcript(), "play"),
              (std::vector<std::string>{"play B A1", "play W C1"}));
}

// Moves taken back and played again, by the engine, the person or the
// kibitz: the record follows the moves it holds, and the file holds each once.
enum class Replayer { Engine, Person, Kibitz };

struct PlayedAgainCase {
    const char* name;
    Replayer who;
    int takeBacks;  // from B E5, W A9
};

void PrintTo(const PlayedAgainCase& c, std::ostream* out) { *out << c.name; }

class PlayedAgainTest : public GameLoopTest, public ::testing::WithParamInterface<PlayedAgainCase> {};

TEST_P(PlayedAgainTest, AMoveTakenBackAndPlayedAgainIsSavedOnce) {
    const PlayedAgainCase& c = GetParam();
    FakeEngine coachEngine;  // answers the first free point: A9 for White's first move
    FakeEngine kibitzEngine("answer genmove E5 E5 E5\n");
    addFake(coachEngine, "Coach", {{"main", 1}});
    addFake(kibitzEngine, "Kib", {{"kibitz", 1}});
    seatDefaults();
    startGame();
    const auto blackPlays = [&] {
        if (c.who == Replayer::Kibitz) {
            ASSERT_TRUE(waitForHumanAsked());
            controller->requestKibitzMove();
        } else {
            humanPlays(B(4, 4));
        }
    };
    const std::vector<Move> game = {B(4, 4), W(0, 8)};
    blackPlays();
    ASSERT_TRUE(waitForMoves(2));
    ASSERT_EQ(movesPlayed(), game);

    auto& log = freshLog();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        for (int i = 0; i < c.takeBacks; ++i) controller->requestNavigateBack();
        ASSERT_TRUE(eventually([&] { return moveCount() == game.size() - c.takeBacks; })) << log.dump();
        controller->startPlaying();
        if (c.takeBacks == 2) blackPlays();
        ASSERT_TRUE(eventually([&] {
            return moveCount() == 2 && controller->isHumanToMove() && humanWaiting();
        })) << log.dump();
        EXPECT_EQ(movesPlayed(), game);
    }
    controller->interrupt();

    const std::string path = dir.file("kept.sgf");
    ASSERT_TRUE(model->recordForUpdate().save(path));
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto occurrences = [&](const std::string& node) {
        std::size_t n = 0;
        for (auto at = text.find(node); at != std::string::npos; at = text.find(node, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(occurrences(";B[ee]"), 1u) << text;
    EXPECT_EQ(occurrences(";W[aa]"), 1u) << text;
    EXPECT_EQ(text.find('('), text.rfind('(')) << "no variation: " << text;
}

INSTANTIATE_TEST_SUITE_P(Cases, PlayedAgainTest,
                         ::testing::Values(PlayedAgainCase{"TheEnginesAnswer", Replayer::Engine, 1},
                                           PlayedAgainCase{"ThePersonsMove", Replayer::Person, 2},
                                           PlayedAgainCase{"TheKibitzsMove", Replayer::Kibitz, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GameLoopTest, ALoopWithNothingToDoSleepsUntilItIsGivenWork) {
    // Only being woken can end its wait in time.
    LoopTiming timing = test::fastTiming();
    timing.idleWaitMs = 60000;
    makeController(timing);
    FakeEngine fake;
    playAgainstCoach(fake);
    ASSERT_TRUE(waitForHumanAsked());

    struct Case {
        const char* name;
        std::function<void()> startPlay;
    };
    const std::vector<Case> cases = {
        // What starting play from the board does.
        {"run asked of the running loop",
         [&] {
             model->setPhase(GamePhase::playing, "start");
             controller->run();
         }},
        {"an action that starts play",
         [&] { controller->runOrDefer([&] { model->setPhase(GamePhase::playing, "start"); }); }},
        // A change of mode makes the loop look again on its own.
        {"a change of mode",
         [&] {
             model->setPhase(GamePhase::playing, "start");
             EXPECT_TRUE(controller->setGameMode(GameMode::Analysis));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Between games: nothing to play, nothing to score.
        controller->interrupt();
        model->setPhase(GamePhase::setup, "test");
        controller->run();
        ASSERT_TRUE(eventually([&] { return !humanWaiting(); }));
        std::this_thread::sleep_for(50ms);
        const auto before = test::threadWakes("kivra-game");
        ASSERT_TRUE(before) << "no thread named kivra-game";
        std::this_thread::sleep_for(300ms);
        EXPECT_LE(test::threadWakes("kivra-game").value_or(0) - *before, 2u);
        EXPECT_FALSE(humanWaiting());

        c.startPlay();
        EXPECT_TRUE(waitForHumanAsked(5s));
    }
}

}  // namespace
}  // namespace kivra
