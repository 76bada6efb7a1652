// Snapshots of the game model: their contents, their numbering, and reading
// them from other threads while the game thread plays (run this file's
// threaded tests under ThreadSanitizer as well: -DKIVRA_TSAN=ON).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "ModelTestSupport.h"

namespace kivra::test {
namespace {

using SnapshotTest = ModelTest;

// The contents of a snapshot without its id.
GameSnapshot contents(const GameSnapshot& s) {
    // The copy is taken because the argument is const; zeroing its id lets two publications be
    // compared on everything else, fields added later included.
    GameSnapshot copy = s;
    copy.id = 0;
    return copy;
}

TEST_F(SnapshotTest, TheModelStartsWithTheDefaultSnapshot) {
    // A model that has published nothing still hands out a snapshot, so a reader can dereference
    // the pointer from the start. Its id 0 is not reused: the next test shows the first
    // publication getting 1.
    const SnapshotPtr s = model->snapshot();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(*s, GameSnapshot{});
    EXPECT_EQ(s->id, 0u);
    // With no moves recorded the start of the game is also its end.
    EXPECT_TRUE(s->atEnd);
    EXPECT_EQ(s->colorToMove, Color::Black);
    EXPECT_EQ(s->moveCount, 0u);
    EXPECT_EQ(s->lastMove.type, MoveType::INVALID);
}

TEST_F(SnapshotTest, PublicationsWithoutAChangeHaveConsecutiveIdsAndEqualContents) {
    model->publishSnapshot();
    const SnapshotPtr first = model->snapshot();
    model->publishSnapshot();
    const SnapshotPtr second = model->snapshot();
    EXPECT_EQ(first->id, 1u);
    EXPECT_EQ(second->id, 2u);
    // This compares the pointers, not what they point to: a publication makes a new object even
    // when nothing changed. Both are held here, so their addresses cannot coincide by reuse.
    EXPECT_NE(first, second);
    EXPECT_EQ(contents(*first), contents(*second));
}

TEST_F(SnapshotTest, FieldsComeFromTheRecordTheBoardAndTheState) {
    startGame(9, 5.5f);
    // White's stone in the corner is captured by Black's fifth move.
    controller->play({B(4, 4), W(0, 0), B(1, 0), W(8, 8), B(0, 1)});
    {
        // The markup is written with the lock held, and the inner scope releases it before the
        // calls that follow, publishSnapshot among them.
        auto lock = model->lock();
        model->stateForUpdate().markup = {Markup{Vertex{2, 2}, MarkupKind::triangle, {}}};
    }
    model->setupForUpdate(Color::White) = {Vertex{5, 5}};
    model->publishSnapshot();

    const SnapshotPtr s = model->snapshot();
    EXPECT_EQ(s->moveCount, 5u);
    EXPECT_EQ(s->viewPosition, 5u);
    EXPECT_EQ(s->mainLineMoves, 5u);
    // Nothing is recorded after the fifth move, so no continuation is counted. Standing before the
    // first move, as the next test does, the recorded first move counts as one.
    EXPECT_EQ(s->variationCount, 0u);
    EXPECT_TRUE(s->navigating);
    EXPECT_TRUE(s->atEnd);
    EXPECT_FALSE(s->hasResult);
    EXPECT_FALSE(s->finished);
    EXPECT_EQ(s->result, GameMessage::none);
    EXPECT_EQ(s->capturedBlack, 0);
    // The corner stone has only two neighbours, (1, 0) and (0, 1), which Black fills with moves 3
    // and 5. The count is of White stones lost, not of stones taken by White.
    EXPECT_EQ(s->capturedWhite, 1);
    EXPECT_EQ(s->colorToMove, Color::White);
    EXPECT_EQ(s->lastMove, B(0, 1));
    EXPECT_EQ(s->lastMoveNumber, 5u);
    EXPECT_EQ(s->moves, (std::vector<Move>{B(4, 4), W(0, 0), B(1, 0), W(8, 8), B(0, 1)}));
    EXPECT_EQ(s->boardSize, 9);
    EXPECT_EQ(s->komi, 5.5f);
    EXPECT_EQ(s->gameCount, 1u);
    // The index counts from zero, so the only game of the record has index 0 beside a gameCount of
    // 1.
    EXPECT_EQ(s->gameIndex, 0);
    EXPECT_TRUE(s->sgfFile.empty());
    EXPECT_EQ(s->markup, model->state().markup);
    EXPECT_EQ(s->whiteSetup, model->whiteSetup());
}

TEST_F(SnapshotTest, WithNoMoveOnThePathThereIsNoLastMove) {
    startGame(9);
    controller->play({B(2, 2), W(6, 6), B(2, 6)});
    while (model->gameRecord().getMoveCount() > 0) model->recordForUpdate().undo();
    model->publishSnapshot();

    const SnapshotPtr s = model->snapshot();
    EXPECT_EQ(s->moveCount, 0u);
    EXPECT_EQ(s->lastMove.type, MoveType::INVALID);
    EXPECT_EQ(s->lastMove.color, Color::Empty);
    EXPECT_EQ(s->lastMoveNumber, 0u);
    // Undo steps back along the path without deleting anything: the main line keeps its three
    // moves, and the position is therefore no longer the end.
    EXPECT_EQ(s->mainLineMoves, 3u);
    EXPECT_FALSE(s->atEnd);
    // The variations are the recorded moves that follow the current position, with the main line's
    // own continuation among them, so one recorded line gives one entry.
    EXPECT_EQ(s->variations, (std::vector<Move>{B(2, 2)}));
    EXPECT_EQ(s->variationCount, 1u);
}

TEST_F(SnapshotTest, AnOldSnapshotKeepsItsValues) {
    startGame(9);
    controller->play(B(2, 2));
    const SnapshotPtr old = model->snapshot();
    // A copy by value is needed here: a second pointer would share the object and could not show
    // that it had been written to.
    const GameSnapshot copy = *old;

    controller->play({W(6, 6), B(2, 6), Move::pass(Color::White)});
    controller->newGame(13, 7.5f);
    // Without a newer snapshot the comparison below would prove nothing, so the test first makes
    // sure that the later moves and the new game were published.
    EXPECT_GT(model->snapshot()->id, old->id);
    EXPECT_EQ(*old, copy);
    EXPECT_EQ(old->moves, (std::vector<Move>{B(2, 2)}));
}

TEST_F(SnapshotTest, ViewPositionIsAlwaysTheMoveCount) {
    startGame(9);
    // Each call fetches the current snapshot again and compares it with the live record, so a step
    // that changes the record directly has to publish before it calls check.
    auto check = [&](const char* where) {
        const SnapshotPtr s = model->snapshot();
        EXPECT_EQ(s->viewPosition, s->moveCount) << where;
        EXPECT_EQ(s->moves.size(), s->moveCount) << where;
        EXPECT_EQ(s->moveCount, model->gameRecord().getMoveCount()) << where;
    };
    check("new game");
    controller->play({B(2, 2), W(6, 6), B(2, 6)});
    check("after moves");
    model->recordForUpdate().undo();
    model->publishSnapshot();
    check("one back");
    model->recordForUpdate().move(W(3, 3), false);  // a variation beside the main line
    model->publishSnapshot();
    check("variation");
    // One move back and one move beside the line make the path three moves long again, and the
    // main line still counts its own three.
    EXPECT_EQ(model->snapshot()->mainLineMoves, 3u);
}

TEST_F(SnapshotTest, AnExternalDocumentNamesItsFile) {
    LoadedGameInfo info;
    const std::string path =
        dir.write("problems.sgf", gameText("SZ[9]", {"cc", "gg"}) + gameText("SZ[9]", {"ee"}));
    // The file holds two games of two moves and one move. Index 0 picks the first, and a moveCount
    // of 2 shows both which game was read and that loading stops at its last move.
    ASSERT_TRUE(model->recordForUpdate().loadFromSGF(path, info, 0));
    model->publishSnapshot();
    const SnapshotPtr s = model->snapshot();
    EXPECT_EQ(s->sgfFile, path);
    EXPECT_EQ(s->gameIndex, 0);
    EXPECT_EQ(s->moveCount, 2u);
    EXPECT_EQ(s->boardSize, 9);
}

// ---------------------------------------------------------------------------
// Threads
// ---------------------------------------------------------------------------

TEST_F(SnapshotTest, PublishersOnSeveralThreadsNeverPutAnOlderSnapshotBack) {
    startGame(9);
    // Starting a game may already have used some ids, so the final count is measured from here
    // rather than from zero.
    const uint64_t start = model->snapshot()->id;
    constexpr int kPublishers = 4;
    constexpr int kEach = 200;
    std::atomic<bool> done{false};
    std::atomic<int> backwards{0};

    auto reader = [&] {
        uint64_t last = 0;
        while (!done.load()) {
            const uint64_t id = model->snapshot()->id;
            // Each reader keeps its own last id. An equal id is fine, since a reader can fetch the
            // same snapshot twice between publications; only a smaller one means that an older
            // snapshot came back.
            if (id < last) backwards.fetch_add(1);
            last = id;
        }
    };
    std::thread r1(reader), r2(reader);
    std::vector<std::thread> publishers;
    for (int p = 0; p < kPublishers; ++p) {
        publishers.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) model->publishSnapshot();
        });
    }
    // The publishers are joined before done is set, so the readers keep looking until the last
    // publication has been made.
    for (auto& t : publishers) t.join();
    done.store(true);
    r1.join();
    r2.join();

    EXPECT_EQ(backwards.load(), 0);
    // Four threads of 200 publications move the id on by exactly 800. A lost or doubled id, or an
    // older snapshot left current, would give another number.
    EXPECT_EQ(model->snapshot()->id, start + kPublishers * kEach)
        << "every publication counted once, the last current";
}

TEST_F(SnapshotTest, ReadersOnOtherThreadsWhileTheGameIsPlayed) {
    // The game thread plays whole games through the observers while readers
    // take snapshots and a view copies the model's board under the model
    // mutex, as the main thread does when it draws.
    const std::vector<Move> game{B(4, 4),
                                 W(0, 0),
                                 B(1, 0),
                                 W(8, 8),
                                 B(0, 1),
                                 W(7, 0),
                                 B(8, 0),
                                 W(8, 1),
                                 B(2, 2),
                                 W(6, 6),
                                 Move::pass(Color::Black),
                                 Move::pass(Color::White)};
    std::atomic<bool> done{false};
    std::atomic<int> faults{0};
    std::atomic<int> reads{0};

    auto reader = [&] {
        // This snapshot is held through all the games and compared with its copy once the loop
        // ends, to show that playing on never writes into a published object.
        SnapshotPtr held = model->snapshot();
        const GameSnapshot heldCopy = *held;
        uint64_t last = 0;
        while (!done.load()) {
            const SnapshotPtr s = model->snapshot();
            // Values published together have to agree with each other, whichever moment the reader
            // hits: counts match their vectors, and a path without moves has no last move.
            bool ok = s != nullptr && s->id >= last && s->viewPosition == s->moveCount &&
                      s->moves.size() == s->moveCount && s->variations.size() == s->variationCount &&
                      (s->moveCount > 0 || s->lastMove.type == MoveType::INVALID);
            // The last move is the nearest stone played, with its number in the game.
            if (s->lastMove.type == MoveType::NORMAL)
                ok = ok && s->lastMoveNumber >= 1 && s->lastMoveNumber <= s->moves.size() &&
                     s->moves[s->lastMoveNumber - 1] == s->lastMove;
            // The threads only count faults in an atomic, and the test checks the total once after
            // the joins, so the loops need no gtest assertions of their own.
            if (!ok) faults.fetch_add(1);
            last = s->id;
            reads.fetch_add(1);
        }
        if (!(*held == heldCopy)) faults.fetch_add(1);
    };
    auto viewer = [&] {
        Board viewBoard(19);
        while (!done.load()) {
            model->copyBoardInto(viewBoard);
            // The stones, the metrics and the state are read under one lock, so that the
            // comparison sees them as of a single moment.
            auto lock = model->lock();
            viewBoard.updateStones(model->board());
            // The size of the board and the scene metrics change together.
            const bool consistent = static_cast<float>(model->board().size()) == model->metrics().boardLines &&
                                    viewBoard.size() == model->board().size() &&
                                    model->state().blackBowl <= KivraModel::fullBowl(model->board().size());
            if (!consistent) faults.fetch_add(1);
        }
    };

    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) threads.emplace_back(reader);
    threads.emplace_back(viewer);

    controller->seat(0, "Alice");
    controller->seat(1, "Bob");
    for (int round = 0; round < 4; ++round) {
        controller->newGame(round % 2 == 0 ? 9 : 13, 6.5f);
        controller->start();
        // The moves capture a stone of each colour, White's at (0, 0) and Black's at (8, 0), and
        // end with two passes before the score arrives.
        controller->play(game);
        // Rounds 0 and 2 score 2.5 and rounds 1 and 3 score 0.0. Round 3 is the last, which is why
        // a draw is expected at the end.
        controller->score(round % 2 == 0 ? 2.5f : 0.0f);
        model->onKomi(7.5f);  // finished: ignored
    }
    done.store(true);
    for (auto& t : threads) t.join();

    EXPECT_EQ(faults.load(), 0);
    // Faults of zero would mean little if no reader had run its loop even once.
    EXPECT_GT(reads.load(), 0);
    // The state can be read here without the lock, because the other threads have been joined.
    EXPECT_EQ(model->state().msg, GameMessage::draw);
    EXPECT_EQ(model->snapshot()->result, GameMessage::draw);
}

}  // namespace
}  // namespace kivra::test
