// Players: the local human's hand-over slot, and the GTP engine player's
// commands and its reading of every kind of answer (moves, handicap points,
// scores, dead and seki stones), against the scripted engine and GNU Go.
#include "../game/BoardDiagram.h"
#include "FakeEngine.h"
#include "LogCapture.h"
#include "ProcessWatch.h"
#include "app/recorder/SessionRecorder.h"
#include "engine/GtpEngine.h"
#include "engine/LocalHumanPlayer.h"
#include "game/Board.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <locale>
#include <memory>
#include <thread>

namespace kivra {

// Readable failure messages for points and moves.
void PrintTo(const Vertex& v, std::ostream* out) {
    *out << vertexToGtp(v);
}
// googletest finds PrintTo by argument-dependent lookup, so both overloads have to stay in the
// namespace of Vertex and Move. Moved into the unnamed namespace below, they would no longer be
// found that way.
void PrintTo(const Move& m, std::ostream* out) {
    *out << moveToString(m);
}

namespace {

using test::FakeEngine;
using test::LogCapture;
using Lines = std::vector<std::string>;
using Vertices = std::vector<Vertex>;
using namespace std::chrono_literals;
constexpr auto kWarn = spdlog::level::warn;
constexpr auto kDebug = spdlog::level::debug;

// Building the engine sends no command (a test below sees nothing but quit in such a transcript),
// so a time-out set after construction still covers the first command a test sends.
std::unique_ptr<GtpEngine> startFake(const FakeEngine& fake, int timeoutMs = 5000) {
    auto engine = std::make_unique<GtpEngine>("Fake", fake.command(), fake.parameters(), "", nullptr);
    engine->commandTimeoutMs = timeoutMs;
    return engine;
}

// The same, told the board size first unless it is 19.
std::unique_ptr<GtpEngine> startFakeSized(const FakeEngine& fake, int boardSize) {
    auto engine = startFake(fake);
    // An engine that was told nothing reports 19 lines, so no boardsize is sent for 19 and the
    // transcript stays short. ADD_FAILURE records the failure without returning, because the
    // ASSERT macros need a void function; the caller still gets the engine.
    if (boardSize != 19 && !engine->boardsize(boardSize))
        ADD_FAILURE() << "boardsize " << boardSize << " refused";
    return engine;
}

std::unique_ptr<GtpEngine> startGnuGo() {
    auto engine = std::make_unique<GtpEngine>("GNU Go", test::kGnuGo, test::kGnuGoParameters, "", nullptr);
    engine->commandTimeoutMs = 20000;
    return engine;
}

// While the engine runs, the last line is the command just sent. Tests that compare the full list
// reset the engine first, which adds the closing quit.
Lines commandsOf(const FakeEngine& fake) {
    return fake.transcript();
}

// Lines at exactly `level` (refusals are logged at error by the client).
int countAt(const LogCapture& log, spdlog::level::level_enum level) {
    // The comparison adds 0 or 1, so a line at a higher level is not counted as a warning.
    int count = 0;
    for (const auto& line : log.lines()) count += line.level == level;
    return count;
}

// ---------------------------------------------------------------------------
// LocalHumanPlayer
// ---------------------------------------------------------------------------

TEST(LocalHumanPlayer, KindsAndTheBaseAnswers) {
    LocalHumanPlayer human("Ann");
    // The second argument marks a player read from a game record; it changes kind() from 3 to 11
    // and turns isFromSgf() on.
    LocalHumanPlayer fromSgf("Lee Sedol", true);
    EXPECT_EQ(human.kind(), 3);
    EXPECT_EQ(fromSgf.kind(), 11);
    EXPECT_TRUE(human.isHuman() && !human.isEngine() && !human.isFromSgf());
    EXPECT_TRUE(fromSgf.isFromSgf());
    EXPECT_EQ(fromSgf.name(), "Lee Sedol");
    // A human keeps no position: everything is accepted except placing handicap stones.
    Vertices stones{Vertex{3, 3}};
    EXPECT_TRUE(human.play(Move::normal(3, 3, Color::Black)));
    EXPECT_TRUE(human.boardsize(9));
    EXPECT_TRUE(human.komi(6.5f));
    EXPECT_TRUE(human.clearBoard());
    EXPECT_TRUE(human.undo());
    EXPECT_FALSE(human.fixedHandicap(4, stones));
    // The refusal must leave the caller's list alone: the one stone put in is still there.
    EXPECT_EQ(stones.size(), 1u);
}

TEST(LocalHumanPlayer, GenmoveTakesTheLastMoveDeliveredAndEmptiesTheSlot) {
    LocalHumanPlayer human("Ann");
    human.deliverMove(Move::normal(3, 3, Color::Black));
    // The slot holds one move, so this delivery replaces D4 before anyone has taken it.
    human.deliverMove(Move::normal(15, 15, Color::Black));
    EXPECT_EQ(human.genmove(Color::Black), Move::normal(15, 15, Color::Black));
    // The slot is empty again: the next genmove waits for a new delivery.
    auto next = std::async(std::launch::async, [&] { return human.genmove(Color::White); });
    // Still waiting after 100 ms means that genmove blocks. Had Q16 been left in the slot, the
    // call would have returned at once.
    EXPECT_EQ(next.wait_for(100ms), std::future_status::timeout);
    human.deliverMove(Move::pass(Color::White));
    ASSERT_EQ(next.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(next.get(), Move::pass(Color::White));
}

// The waiting side must wake for an interrupt, a kibitzed move and a resignation as well as for a
// stone, otherwise the thread that asked for a move would stay blocked. Only the default-built
// INVALID move is dropped.
TEST(LocalHumanPlayer, EveryTypeButInvalidWakesTheWaitingGenmove) {
    const Move moves[] = {
        {MoveType::INTERRUPT, Vertex::none(), Color::Empty},
        {MoveType::KIBITZED, Vertex::none(), Color::White},
        Move::resign(Color::Black),
        Move::normal(0, 18, Color::White),
    };
    for (const auto& move : moves) {
        SCOPED_TRACE(moveToString(move));
        // The player is declared before the future on purpose. The lambda uses it by reference,
        // and the destructor of a std::async future waits for its thread, so the player outlives
        // the call.
        LocalHumanPlayer human("Ann");
        auto waiting = std::async(std::launch::async, [&] { return human.genmove(Color::Black); });
        human.deliverMove(Move{});  // INVALID: ignored, the wait goes on
        EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
        human.deliverMove(move);
        ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(waiting.get(), move);  // as delivered: the colour asked for is not looked at
    }
}

// ---------------------------------------------------------------------------
// GtpEngine: commands
// ---------------------------------------------------------------------------

TEST(GtpEngine, SendsItsCommandsAndReportsSuccess) {
    // A number after # picks one occurrence of a command: the first clear_board succeeds and the
    // second is refused, while the undo rule without a number applies to whichever undo comes.
    FakeEngine fake("on undo refuse cannot undo\non clear_board#2 refuse busy\n");
    auto engine = startFake(fake);
    EXPECT_EQ(engine->kind(), 5);
    EXPECT_TRUE(engine->isEngine() && !engine->isHuman());
    EXPECT_EQ(engine->name(), "Fake");
    EXPECT_EQ(engine->boardSize(), 19);

    EXPECT_TRUE(engine->boardsize(9));
    EXPECT_EQ(engine->boardSize(), 9);
    // The client does not check the size itself: "boardsize 30" appears in the transcript, and the
    // stored size changes only once the engine has accepted the command.
    EXPECT_FALSE(engine->boardsize(30));  // refused: the size it knows stays
    EXPECT_EQ(engine->boardSize(), 9);
    EXPECT_TRUE(engine->clearBoard());
    EXPECT_FALSE(engine->clearBoard());
    EXPECT_TRUE(engine->komi(7.5f));
    EXPECT_TRUE(engine->komi(0.5f));
    EXPECT_TRUE(engine->komi(6.0f));
    EXPECT_TRUE(engine->play(Move::normal(3, 3, Color::Black)));
    EXPECT_TRUE(engine->play(Move::pass(Color::White)));
    // The client leaves legality to the engine too. W D4 is sent although Black already stands
    // there, and the engine's refusal becomes the false returned here.
    EXPECT_FALSE(engine->play(Move::normal(3, 3, Color::White)));  // occupied: refused
    EXPECT_FALSE(engine->undo());
    // Destroying the engine sends quit, so it must happen before the transcript is compared with a
    // list that ends in it.
    engine.reset();
    EXPECT_EQ(commandsOf(fake),
              (Lines{"boardsize 9", "boardsize 30", "clear_board", "clear_board", "komi 7.5", "komi 0.5",
                     "komi 6", "play B D4", "play W PASS", "play W D4", "undo", "quit"}));
}

TEST(GtpEngine, KomiInTheShortestFormWhateverTheLocale) {
    // Whole numbers lose their decimals (6.0 gives 6), and a value with no exact binary form keeps
    // its short text: 0.1f must give 0.1, not a long tail of digits.
    const std::pair<float, const char*> cases[] = {
        {7.5f, "komi 7.5"}, {0.5f, "komi 0.5"},   {6.0f, "komi 6"},   {6.5f, "komi 6.5"},
        {0.0f, "komi 0"},   {-3.5f, "komi -3.5"}, {0.1f, "komi 0.1"}, {375.25f, "komi 375.25"},
    };
    for (const auto& [komi, text] : cases) EXPECT_EQ(GtpEngine::komiCommand(komi), text);
    // A decimal comma in the global locale must not reach the engine.
    struct DecimalComma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    // The locale object takes ownership of the facet, so there is no delete. The global locale
    // belongs to the whole process and has to be put back below, or later tests would format
    // numbers with a comma.
    std::locale previous = std::locale::global(std::locale(std::locale::classic(), new DecimalComma));
    EXPECT_EQ(GtpEngine::komiCommand(7.5f), "komi 7.5");
    std::locale::global(previous);
}

// Moves that GTP play cannot express are reported as success without being sent. The caller can
// pass on any move of a game, and the debug line is the only trace of the ones left out.
TEST(GtpEngine, PlaySendsOnlyStonesAndPasses) {
    FakeEngine fake;
    auto engine = startFake(fake);
    LogCapture log;
    const Move skipped[] = {
        Move::resign(Color::Black),
        Move{},
        {MoveType::INTERRUPT, Vertex::none(), Color::White},
        {MoveType::KIBITZED, Vertex{3, 3}, Color::White},
    };
    for (const auto& move : skipped) {
        EXPECT_TRUE(engine->play(move)) << moveToString(move);
        EXPECT_TRUE(
            log.contains(kDebug, "GtpEngine::play: skipping non-playable move type " + moveToString(move)));
    }
    engine.reset();
    // Only quit reached the engine, which proves that none of the four moves was sent in some
    // other form.
    EXPECT_EQ(commandsOf(fake), (Lines{"quit"}));
}

// ---------------------------------------------------------------------------
// GtpEngine: genmove answers
// ---------------------------------------------------------------------------

struct GenmoveCase {
    // Shown by SCOPED_TRACE, so a failure inside the loop names its case.
    const char* name;
    std::string script;
    int boardSize;  // sent first when not 19
    Color color;
    // A failed answer is still a full move: type INVALID, no vertex, and the colour that was asked
    // for.
    Move expected;
    std::string recorded;  // the text the session recorder gets; empty: nothing
    std::string warning;   // a warning expected; empty: none at all
};

TEST(GtpEngine, ReadsEveryFormOfGenmoveAnswer) {
    const Vertex none = Vertex::none();
    // Column letters skip I, so on 9x9 J9 is x = 8, y = 8, the far corner, while K1 is x = 9 and
    // A10 is y = 9, each one step outside. Those two are readable points and get a warning. Text
    // such as xyz, I5 or Z99 is not a vertex at all and gives INVALID without one. The recorder
    // gets the text as the engine wrote it, less the blanks around it, even when it is no usable
    // move.
    const GenmoveCase cases[] = {
        {"a point", "answer genmove D4", 19, Color::Black, Move::normal(3, 3, Color::Black), "D4", ""},
        {"lower case and blanks", "on genmove raw = q16 \\t\\n\\n", 19, Color::White,
         Move::normal(15, 15, Color::White), "q16", ""},
        {"pass", "answer genmove pass", 19, Color::White, Move::pass(Color::White), "pass", ""},
        {"PASS", "answer genmove PASS", 19, Color::Black, Move::pass(Color::Black), "PASS", ""},
        {"resign", "answer genmove resign", 19, Color::Black, Move::resign(Color::Black), "resign", ""},
        {"refusal",
         "on genmove refuse illegal move",
         19,
         Color::Black,
         {MoveType::INVALID, none, Color::Black},
         "",
         ""},
        {"no answer",
         "on genmove raw \\n",
         19,
         Color::White,
         {MoveType::INVALID, none, Color::White},
         "",
         "Invalid GTP response."},
        {"bare equals sign",
         "on genmove raw =\\n\\n",
         19,
         Color::Black,
         {MoveType::INVALID, none, Color::Black},
         "",
         ""},
        {"not a vertex",
         "answer genmove xyz",
         19,
         Color::Black,
         {MoveType::INVALID, none, Color::Black},
         "xyz",
         ""},
        {"the letter I",
         "answer genmove I5",
         19,
         Color::Black,
         {MoveType::INVALID, none, Color::Black},
         "I5",
         ""},
        {"beyond 19 lines",
         "answer genmove Z99",
         19,
         Color::Black,
         {MoveType::INVALID, none, Color::Black},
         "Z99",
         ""},
        {"on the 9x9 board", "answer genmove J9", 9, Color::White, Move::normal(8, 8, Color::White), "J9",
         ""},
        {"column off the 9x9 board",
         "answer genmove K1",
         9,
         Color::White,
         {MoveType::INVALID, none, Color::White},
         "K1",
         "answered genmove with a point off the 9x9 board: [= K1]"},
        {"row off the 9x9 board",
         "answer genmove A10",
         9,
         Color::Black,
         {MoveType::INVALID, none, Color::Black},
         "A10",
         "answered genmove with a point off the 9x9 board: [= A10]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEngine fake(c.script);
        auto engine = startFakeSized(fake, c.boardSize);
        // The recorder is one instance for the whole process and keeps the replies of earlier
        // cases, so the check is on growth by one or by none, not on an absolute size.
        const std::size_t recordedBefore = SessionRecorder::instance().engineReplies().size();
        // Capture starts after the engine is up and sized, so the count of warnings covers genmove
        // alone.
        LogCapture log;
        const Move move = engine->genmove(c.color);
        EXPECT_EQ(move, c.expected) << moveToString(move);
        auto replies = SessionRecorder::instance().engineReplies();
        if (c.recorded.empty()) {
            EXPECT_EQ(replies.size(), recordedBefore);
        } else {
            ASSERT_EQ(replies.size(), recordedBefore + 1);
            EXPECT_EQ(replies.back(), c.recorded);
            EXPECT_TRUE(log.contains(kDebug, "recorder: Fake played " + c.recorded));
        }
        if (c.warning.empty())
            EXPECT_EQ(countAt(log, kWarn), 0) << log.dump();
        else
            EXPECT_TRUE(log.contains(kWarn, c.warning)) << log.dump();
        const Lines sent = commandsOf(fake);
        ASSERT_FALSE(sent.empty());
        // The first nine characters, the command and the colour letter, are what matters here. The
        // engine is still running, so the last line is genmove and not quit.
        EXPECT_EQ(sent.back().substr(0, 9), c.color == Color::Black ? "genmove B" : "genmove W");
    }
}

TEST(GtpEngine, DeadEngineGivesInvalidMoveAtOnce) {
    // The first genmove gets no answer, so the 300 ms limit runs out and the client marks the
    // engine dead.
    FakeEngine fake("on genmove#1 hang\n");
    auto engine = startFake(fake, 300);
    LogCapture log;
    EXPECT_EQ(engine->genmove(Color::Black).type, MoveType::INVALID);  // timed out: the engine is ended
    EXPECT_TRUE(engine->dead);
    auto start = test::Clock::now();
    EXPECT_EQ(engine->genmove(Color::White), (Move{MoveType::INVALID, Vertex::none(), Color::White}));
    // The bound lies below the 300 ms time-out: a second call that waited for the engine again
    // would fail here.
    EXPECT_LT(test::msSince(start), 200);
    EXPECT_TRUE(log.contains(kWarn, "Invalid GTP response."));
}

// ---------------------------------------------------------------------------
// GtpEngine: handicap, score, territory
// ---------------------------------------------------------------------------

struct HandicapCase {
    const char* name;
    std::string script;
    int boardSize;
    // What fixedHandicap returns. It is true even for an empty list, so a caller has to look at
    // the stones to learn how many were placed.
    bool result;
    Vertices stones;  // the list after the call, which starts as {A1}
};

// The list has three outcomes. An accepted answer replaces it, a refusal leaves it as it was, and
// a bad point empties it and returns false. One bad point spoils the whole answer: on 9x9, C3 K10
// drops C3 too, since K is x = 9. A word such as pass only ends the reading, so D4 pass Q16 gives
// D4 and success.
TEST(GtpEngine, ReadsHandicapPointsOnTheBoardOnly) {
    const Vertices start{Vertex{0, 0}};
    const HandicapCase cases[] = {
        {"two points", "answer fixed_handicap D4 Q16", 19, true, {{3, 3}, {15, 15}}},
        {"standard points of the engine", "", 9, true, {{2, 2}, {6, 6}}},
        {"no points", "on fixed_handicap raw =\\n\\n", 19, true, {}},
        {"reading stops at a word", "answer fixed_handicap D4 pass Q16", 19, true, {{3, 3}}},
        {"refusal keeps the list", "on fixed_handicap refuse board not empty", 19, false, start},
        {"a point off the board", "answer fixed_handicap C3 K10", 9, false, {}},
        {"a point beyond 19 lines", "answer fixed_handicap D4 Z99", 19, false, {}},
        {"the letter I", "answer fixed_handicap D4 I4", 19, false, {}},
        {"a negative row", "answer fixed_handicap D4 E-1", 19, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEngine fake(c.script);
        auto engine = startFakeSized(fake, c.boardSize);
        // Starting with A1 in the list tells "kept" apart from "emptied"; an empty start would
        // make the two look the same.
        Vertices stones = start;
        LogCapture log;
        EXPECT_EQ(engine->fixedHandicap(2, stones), c.result);
        EXPECT_EQ(stones, c.stones);
        EXPECT_EQ(commandsOf(fake).back(), "fixed_handicap 2");
        // A refusal also returns false but keeps A1, so false together with an empty list singles
        // out the bad-point cases. The warning must appear in those and in no others.
        const bool offBoard = !c.result && c.stones.empty();
        EXPECT_EQ(log.contains(kWarn, "placed handicap stones off the"), offBoard) << log.dump();
    }
}

TEST(GtpEngine, ReadsFinalScoreForms) {
    struct Case {
        std::string script;
        FinalScore expected;
    };
    // The score is signed from Black's side: B+7.5 is 7.5, W+0.5 is -0.5, and a plain 0 is a valid
    // drawn game. A win by resignation has no margin and is not valid, and neither is an unknown
    // letter, an empty answer or a refusal.
    const Case cases[] = {
        {"answer final_score B+7.5", {7.5f, true}},    {"answer final_score W+0.5", {-0.5f, true}},
        {"answer final_score 0", {0.0f, true}},        {"answer final_score W+12", {-12.0f, true}},
        {"answer final_score B+R", {0.0f, false}},     {"answer final_score W+Resign", {0.0f, false}},
        {"answer final_score ?", {0.0f, false}},       {"answer final_score X+3", {0.0f, false}},
        {"on final_score raw =\\n\\n", {0.0f, false}}, {"on final_score refuse cannot score", {0.0f, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        FakeEngine fake(c.script);
        auto engine = startFake(fake);
        FinalScore score = engine->finalScore();
        EXPECT_EQ(score.valid, c.expected.valid);
        // The number is compared only for a valid result; without one it carries no meaning.
        if (c.expected.valid) {
            EXPECT_FLOAT_EQ(score.score, c.expected.score);
        }
    }
}

// A 5x5 position with a dead white stone at A3 in Black's area, the C column
// neutral between the walls: GNU Go counts it B+0.5 with komi 0.5.
constexpr const char* kScoredPosition = R"(
    .x.o.
    .x.o.
    ox.o.
    .x.o.
    .x.o.
)";

struct TerritoryCase {
    const char* name;
    std::string script;
    // Also the expected value of board.territoryReady after the call.
    bool result;
    bool scored;      // territory was marked (showTerritory set)
    float score;      // when the result is true
    std::string log;  // a line expected (any level)
};

// applyTerritory asks for the dead stones, then the seki stones, then the score, and each step
// fails differently. Without a dead list nothing is marked. A refused seki list counts as no seki.
// A missing score leaves the territory marked but returns false. The number comes from final_score
// and is not counted from the marks: in the second case it is -4.5 because the engine said W+4.5.
TEST(GtpEngine, AppliesDeadAndSekiListsToTheBoard) {
    const TerritoryCase cases[] = {
        {"dead stone", "answer final_status_list dead A3\nanswer final_score B+0.5", true, true, 0.5f,
         "applyTerritory: 1 dead stones, 0 seki stones from engine"},
        {"bare equals sign: no dead stones", "on final_status_list#1 raw =\\n\\n\nanswer final_score W+4.5",
         true, true, -4.5f, "applyTerritory: 0 dead stones, 0 seki stones from engine"},
        {"several lines", "answer final_status_list dead A3\\nA3\nanswer final_score B+0.5", true, true, 0.5f,
         "applyTerritory: 2 dead stones, 0 seki stones"},
        {"seki refused",
         "answer final_status_list dead A3\non final_status_list#2 refuse unknown\n"
         "answer final_score B+0.5",
         true, true, 0.5f, "did not answer final_status_list seki; assuming no seki"},
        {"dead list refused", "on final_status_list#1 refuse unknown command", false, false, 0.0f,
         "Engine [Fake] refused final_status_list (? unknown command); territory not shown"},
        {"no final score", "answer final_status_list dead A3\nanswer final_score B+R", false, true, 0.0f,
         "Engine [Fake] gave dead stones but no final_score"},
        {"dead stone off the board", "answer final_status_list dead A3 F1\nanswer final_score B+0.5", false,
         false, 0.0f, "named dead stones off the 5x5 board"},
        {"seki stone off the board",
         "answer final_status_list dead A3\nanswer final_status_list seki Z9\nanswer final_score B+0.5",
         false, false, 0.0f, "named seki stones off the 5x5 board"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEngine fake(c.script);
        // No boardsize is sent, so the engine object still believes in 19 lines. F1 (x = 5) is
        // nevertheless turned down, which shows that points are checked against the board passed
        // in.
        auto engine = startFake(fake);
        Board board(5);
        test::setUp(board, kScoredPosition);
        // Marker values. After a failure the score must still be 99, while territoryReady must
        // have been cleared from true to false.
        board.score = 99.0f;
        board.territoryReady = true;
        const uint32_t generation = board.generation();
        LogCapture log;
        EXPECT_EQ(engine->applyTerritory(board), c.result);
        EXPECT_EQ(board.territoryReady, c.result);
        EXPECT_EQ(board.showTerritory, c.scored);
        EXPECT_EQ(board.autoTerritory, c.scored);
        EXPECT_FLOAT_EQ(board.score, c.result ? c.score : 99.0f);
        // Marking territory must not count as a change of position, so the generation stays the
        // same in the failing cases too.
        EXPECT_EQ(board.generation(), generation);
        EXPECT_TRUE(log.contains(c.log)) << log.dump();
        if (c.scored) {
            // E1 lies behind White's wall and is empty in the diagram, so its mark shows that the
            // areas were filled. C3 lies between the two walls and must stay neutral.
            EXPECT_EQ(board.pointAt(4, 0).territory, Color::White);
            EXPECT_EQ(board.pointAt(2, 2).territory, Color::Empty);
        } else {
            EXPECT_EQ(board.pointAt(4, 0).territory, Color::Empty);  // nothing marked
        }
    }
}

TEST(GtpEngine, DeadStoneCountsAsTerritory) {
    FakeEngine fake("answer final_status_list dead A3\nanswer final_score B+0.5");
    auto engine = startFake(fake);
    Board board(5);
    test::setUp(board, kScoredPosition);
    ASSERT_TRUE(engine->applyTerritory(board));
    // The whole A column goes to Black, including y = 2 where the dead white stone stands. If that
    // stone were taken as alive, the area would touch both colours.
    for (int y = 0; y < 5; ++y) EXPECT_EQ(board.pointAt(0, y).territory, Color::Black) << y;
    engine.reset();
    EXPECT_EQ(commandsOf(fake),
              (Lines{"final_status_list dead", "final_status_list seki", "final_score", "quit"}));
}

// ---------------------------------------------------------------------------
// GtpEngine: the scoring time-out
// ---------------------------------------------------------------------------

TEST(GtpEngine, ScoringUsesTheShorterTimeOutAndPutsTheOldOneBack) {
    struct Case {
        const char* name;
        int commandTimeoutMs;
        int scoringTimeoutMs;
        bool scoringShortens;  // the 700 ms answer misses the time-out in force
    };
    // The shorter of the two limits applies, and -1 means no limit. 300000 with 200 gives 200, -1
    // with 200 gives 200, and 200 with 30000 gives 200, each too short for an answer after 700 ms.
    // 300000 with 30000 gives 30000, and 300000 with -1 gives 300000, both long enough.
    const Case cases[] = {
        {"scoring shorter", 300000, 200, true},  {"no command limit", -1, 200, true},
        {"command shorter", 200, 30000, true},   {"both long", 300000, 30000, false},
        {"no scoring limit", 300000, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEngine fake("on final_status_list delay 700\nanswer final_score B+1.5\n");
        auto engine = startFake(fake, c.commandTimeoutMs);
        engine->scoringTimeoutMs = c.scoringTimeoutMs;
        Board board(5);
        auto start = test::Clock::now();
        const bool scored = engine->applyTerritory(board);
        const int elapsed = test::msSince(start);
        // The caller's own limit must be back after a time-out as well as after success, or the
        // commands that follow would run under the scoring limit. The value is atomic, hence the
        // load().
        EXPECT_EQ(engine->commandTimeoutMs.load(), c.commandTimeoutMs);
        EXPECT_EQ(scored, !c.scoringShortens);
        // A missed scoring limit ends the engine just as a missed command limit does; there is no
        // second try on the same process.
        EXPECT_EQ(engine->dead.load(), c.scoringShortens);
        if (c.scoringShortens) {
            // Far above the 200 ms limit, to allow for a slow machine, yet far below the 300000 ms
            // that would apply if the shorter limit were ignored.
            EXPECT_LT(elapsed, 3000);
        }
    }
}

TEST(GtpEngine, FinalScoreAloneAlsoUsesTheScoringTimeOut) {
    FakeEngine fake("on final_score delay 700\n");
    auto engine = startFake(fake, 300000);
    // Set below the 700 ms delay while the command limit is far above it, so only the scoring
    // limit can make this call fail.
    engine->scoringTimeoutMs = 200;
    EXPECT_FALSE(engine->finalScore().valid);
    EXPECT_TRUE(engine->dead);
    EXPECT_EQ(engine->commandTimeoutMs.load(), 300000);
}

// ---------------------------------------------------------------------------
// GNU Go
// ---------------------------------------------------------------------------

TEST(GtpEngine, PlaysAndScoresWithGnuGo) {
    // A missing program skips the test instead of failing it, so the suite also runs on machines
    // without GNU Go.
    if (!test::haveGnuGo()) GTEST_SKIP() << "GNU Go is not installed";
    auto engine = startGnuGo();
    ASSERT_TRUE(engine->boardsize(9));
    ASSERT_TRUE(engine->clearBoard());
    ASSERT_TRUE(engine->komi(6.5f));

    Vertices stones;
    ASSERT_TRUE(engine->fixedHandicap(4, stones));
    // The points are compared in the engine's own order, C7, G7, C3, G3; the client does not sort
    // them.
    EXPECT_EQ(stones, (Vertices{{2, 6}, {6, 6}, {2, 2}, {6, 2}}));
    Vertices again;
    EXPECT_FALSE(engine->fixedHandicap(4, again));  // the board is no longer empty

    // Takes the four handicap stones off, so that E5 below is the first move on an empty board and
    // the undo count at the end comes out right.
    ASSERT_TRUE(engine->clearBoard());
    EXPECT_TRUE(engine->play(Move::normal(4, 4, Color::Black)));
    EXPECT_FALSE(engine->play(Move::normal(4, 4, Color::White)));  // occupied
    Move reply = engine->genmove(Color::White);
    // An ASSERT, because a pass or a resignation has no point for the next check to look at.
    ASSERT_EQ(reply.type, MoveType::NORMAL);
    EXPECT_TRUE(reply.vertex.isOnBoard(9));
    EXPECT_EQ(reply.color, Color::White);
    // genmove also plays its move on the engine's board. The first undo takes back White's reply,
    // the second Black's E5, and the third has nothing left; the refused W E5 added no move.
    EXPECT_TRUE(engine->undo());
    EXPECT_TRUE(engine->undo());
    EXPECT_FALSE(engine->undo());  // nothing left to take back
}

TEST(GtpEngine, ScoresAFinishedPositionWithGnuGo) {
    if (!test::haveGnuGo()) GTEST_SKIP() << "GNU Go is not installed";
    auto engine = startGnuGo();
    Board board(5);
    test::setUp(board, kScoredPosition);
    // GNU Go keeps its own position, so size, komi and stones have to be sent to it. Setting up
    // the Board object alone tells it nothing.
    ASSERT_TRUE(engine->boardsize(5));
    ASSERT_TRUE(engine->komi(0.5f));
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 5; ++x) {
            const Color stone = board.colorAt(x, y);
            if (stone != Color::Empty) {
                // Stones go in row by row from the bottom, not in turns, so the same colour can
                // follow itself; the engine has to accept each one or the score means nothing.
                ASSERT_TRUE(engine->play(Move::normal(x, y, stone)));
            }
        }
    }

    FinalScore score = engine->finalScore();
    ASSERT_TRUE(score.valid);
    // Black has the five points of column A plus one for the dead stone, 6 in all. White has the
    // five points of column E plus 0.5 komi, 5.5 in all. That leaves Black ahead by 0.5.
    EXPECT_FLOAT_EQ(score.score, 0.5f);
    // Asks the running engine for the score a second time, now along with the status lists; the
    // result must agree with finalScore above.
    ASSERT_TRUE(engine->applyTerritory(board));
    EXPECT_TRUE(board.territoryReady);
    EXPECT_FLOAT_EQ(board.score, 0.5f);
    EXPECT_EQ(board.pointAt(0, 2).territory, Color::Black);  // the dead white stone
    EXPECT_EQ(board.pointAt(4, 2).territory, Color::White);
    EXPECT_EQ(board.pointAt(2, 2).territory, Color::Empty);
}

}  // namespace
}  // namespace kivra
