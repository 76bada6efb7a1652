// Loading SGF files into the game record: which game, the game information
// handed back, where the cursor lands, session file or outside collection,
// board sizes the program cannot show, the colour to move, and very long or
// deeply nested files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <optional>

#include "game/Board.h"

#include "RecordTestSupport.h"

namespace kivra::test {
namespace {

namespace fs = std::filesystem;
using sgf::PropertyType;

std::string fixture(const char* name) {
    return testData(std::string("game/fixtures/") + name);
}

// Adds nothing to RecordTest; the type of its own only groups these tests under one name.
class LoadTest : public RecordTest {};

// ---------------------------------------------------------------------------
// Choosing a game
// ---------------------------------------------------------------------------

TEST_F(LoadTest, CollectionOfThreeGames) {
    auto record = makeRecord();
    LoadedGameInfo info;
    LogCapture log;
    // Index -1 asks for the last game of the file, so with three games the zero-based index
    // becomes 2 and the log says 3 of 3. The false leaves the cursor at the end of the main line
    // instead of at the start.
    ASSERT_TRUE(record->loadFromSGF(fixture("three-games.sgf"), info, -1, false));
    EXPECT_TRUE(log.contains(spdlog::level::info, "Loading game 3 of 3 from SGF file"));
    EXPECT_EQ(record->getGameIndex(), 2);
    EXPECT_EQ(record->getGameCount(), 3u);
    EXPECT_EQ(info.boardSize, 9);
    EXPECT_EQ(info.blackName, "Three B");
    EXPECT_EQ(info.result.type, sgf::ResultType::Draw);
    EXPECT_EQ(record->boardSize(), (sgf::BoardSize{9, 9}));
    EXPECT_FALSE(record->modified());
    EXPECT_FALSE(record->unsaved());
    EXPECT_EQ(record->externalPath(), fixture("three-games.sgf"));
    EXPECT_EQ(record->loadedPath(), fixture("three-games.sgf"));
    EXPECT_EQ(record->getMoveCount(), 3u);  // B[ee] W[cc] B[gg]: the main line's end

    // Game and cursor are held here so that the refused load below can be compared by identity:
    // the record must keep the very same objects, not rebuild equal ones.
    const auto game = record->game();
    const auto cursor = record->currentNode();
    log.clear();
    LoadedGameInfo untouched;
    // 1.0 differs from the default komi of 6.5, so the check at the end shows that a refused load
    // neither fills in the caller's object nor resets it.
    untouched.komi = 1.0f;
    // The indices run from 0 to 2, so 3 is the first one past the end. The file itself is
    // readable, which makes the index the one reason to refuse.
    EXPECT_FALSE(record->loadFromSGF(fixture("three-games.sgf"), untouched, 3, false));
    EXPECT_TRUE(log.contains(spdlog::level::err, "Invalid game index 3 for SGF file [" +
                                                     fixture("three-games.sgf") + "] (contains 3 games)"));
    EXPECT_EQ(record->game(), game);
    EXPECT_EQ(record->currentNode(), cursor);
    EXPECT_EQ(untouched.komi, 1.0f);
}

TEST_F(LoadTest, GameInformationOfEachGame) {
    auto record = makeRecord();
    LoadedGameInfo info;
    ASSERT_TRUE(record->loadFromSGF(fixture("three-games.sgf"), info, 0, false));
    EXPECT_EQ(info.boardSize, 19);
    EXPECT_EQ(info.komi, 6.5f);
    EXPECT_EQ(info.handicap, 0);
    EXPECT_EQ(info.whiteName, "White One");
    EXPECT_EQ(info.result.type, sgf::ResultType::BlackWin);
    EXPECT_EQ(info.result.score, 2.5);

    // Takes another game from the collection already loaded, so no path is given. The same info
    // object is passed again and has to be filled anew: the handicap goes from 0 to 2 and the
    // board from 19 to 13.
    ASSERT_TRUE(record->switchToGame(1, info, true));
    EXPECT_EQ(info.boardSize, 13);
    EXPECT_EQ(info.komi, 0.5f);
    EXPECT_EQ(info.handicap, 2);
    EXPECT_EQ(info.blackStones, (std::vector<Vertex>{{9, 9}, {3, 3}}));
    EXPECT_EQ(info.result.winType, sgf::WinType::Resignation);
    EXPECT_EQ(record->boardSize(), (sgf::BoardSize{13, 13}));
    EXPECT_EQ(record->getGameIndex(), 1);
    EXPECT_EQ(record->currentNode(), record->game()->root());
    // A game of an outside collection does not belong to the session's document merely because it
    // is the current one.
    EXPECT_FALSE(record->trackedInDocument());
    // At the root of a game with two handicap stones Black has had his turn, so White moves first.
    EXPECT_EQ(record->getColorToMove(), Color::White);

    // Refused silently: the record stays on game 2.
    LogCapture log;
    // 3 is one past the last game. -1, which loadFromSGF takes as the last game, has no such
    // meaning here and is refused like any other index out of range.
    EXPECT_FALSE(record->switchToGame(3, info, true));
    EXPECT_FALSE(record->switchToGame(-1, info, true));
    EXPECT_EQ(log.lines().size(), 0u);
    EXPECT_EQ(record->getGameIndex(), 1);
}

TEST_F(LoadTest, MissingPropertiesGiveDefaults) {
    auto record = makeRecord();
    // Every field starts from its default, whatever the caller's object held.
    LoadedGameInfo read;
    // Komi 0 and a stray stone are values the file does not give, so finding either of them after
    // the load would mean that the object was not reset first.
    read.komi = 0.0f;
    read.blackStones.push_back({1, 1});
    // The text has two moves and no root properties at all, so each value checked below comes from
    // the defaults.
    ASSERT_TRUE(record->loadFromSGF(dir.write("plain.sgf", "(;B[dd];W[pp])"), read, 0, false));
    EXPECT_EQ(read.boardSize, 19);
    EXPECT_EQ(read.komi, 6.5f);
    EXPECT_EQ(read.handicap, 0);
    EXPECT_EQ(read.blackName, "Black");
    EXPECT_EQ(read.whiteName, "White");
    EXPECT_TRUE(read.blackStones.empty());
    // Without a result in the file the result is marked not valid, which keeps it apart from a
    // result that was read and came out as unknown.
    EXPECT_FALSE(read.result.valid);
}

TEST_F(LoadTest, SetupStonesOfTheSetupNodes) {
    auto record = makeRecord();
    LoadedGameInfo info;
    LogCapture log;
    ASSERT_TRUE(record->loadFromSGF(fixture("problem.sgf"), info, 0, true));
    // ai is (0, 0) on nine lines, aj no point, the rectangle ef:fg nothing;
    // cg comes from the node after the root, ee (after the first move) not.
    EXPECT_EQ(info.blackStones, (std::vector<Vertex>{{0, 0}, {-1, -1}, {1, 1}, {2, 2}}));
    // These count like the black stones: the column from the left and the row from the bottom,
    // both from 0. On nine lines ci is therefore (2, 0) and dh is (3, 1).
    EXPECT_EQ(info.whiteStones, (std::vector<Vertex>{{2, 0}, {3, 1}}));
    // Although the load starts at the root, the cursor rests on the node that holds AB[cg], which
    // is the one after the root. Leading setup nodes are thus stepped over, so that the position
    // shown is complete before the first move.
    EXPECT_EQ(rawOf(*record->currentNode(), PropertyType::AB), "cg");
    EXPECT_TRUE(log.contains(spdlog::level::info, "with 0 moves (navigation enabled, startAtRoot=true)"));
    EXPECT_EQ(record->getColorToMove(), Color::White);  // AW present, the first move is White's

    // The same game once more, now with the cursor at the end: two moves are counted there, where
    // the start had none.
    ASSERT_TRUE(record->loadFromSGF(fixture("problem.sgf"), info, 0, false));
    EXPECT_EQ(rawOf(*record->currentNode(), PropertyType::B), "bi");
    EXPECT_EQ(record->getMoveCount(), 2u);
}

TEST_F(LoadTest, CursorAtRootOrAtTheEnd) {
    auto record = makeRecord();
    LoadedGameInfo info;
    ASSERT_TRUE(loadText(*record, "(;SZ[19]AB[dd][pp];W[dp];B[pd])", true));
    // With no setup node between the root and the first move, the cursor stays on the root itself.
    // The two AB stones are setup and do not count as moves.
    EXPECT_EQ(record->currentNode(), record->game()->root());
    EXPECT_EQ(record->getMoveCount(), 0u);
    ASSERT_TRUE(loadText(*record, "(;SZ[19]AB[dd][pp];W[dp];B[pd])", false));
    EXPECT_EQ(record->getMoveCount(), 2u);
    EXPECT_TRUE(record->isAtEnd());
}

TEST_F(LoadTest, ResultsOfEveryForm) {
    struct Case {
        // The type tells only who won, while the message also tells how: BlackWin appears below
        // with a resignation, a plain win and a forfeit. Both are therefore checked for each game.
        sgf::ResultType type;
        GameMessage message;
    };
    // Row i describes game i of results.sgf, so rows and games must keep the same order.
    const Case cases[] = {
        {sgf::ResultType::BlackWin, GameMessage::white_resigned},
        {sgf::ResultType::WhiteWin, GameMessage::black_resigned},
        {sgf::ResultType::BlackWin, GameMessage::black_won},
        {sgf::ResultType::WhiteWin, GameMessage::white_won_on_time},
        {sgf::ResultType::Draw, GameMessage::draw},
        {sgf::ResultType::Draw, GameMessage::draw},
        {sgf::ResultType::NoResult, GameMessage::void_game},
        {sgf::ResultType::Unknown, GameMessage::none},
        {sgf::ResultType::BlackWin, GameMessage::black_won_by_forfeit},
        {sgf::ResultType::Unknown, GameMessage::none},
        {sgf::ResultType::WhiteWin, GameMessage::white_won},
    };
    auto record = makeRecord();
    LoadedGameInfo info;
    ASSERT_TRUE(record->loadFromSGF(fixture("results.sgf"), info, 0, false));
    // Stops the test when fixture and table differ in length, since the loop takes its indices
    // from the table. A game added to the fixture needs a row here.
    ASSERT_EQ(record->getGameCount(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        ASSERT_TRUE(record->switchToGame(static_cast<int32_t>(i), info, false));
        EXPECT_EQ(info.result.type, cases[i].type) << i;
        EXPECT_EQ(record->getResultMessage(), cases[i].message) << i;
    }
}

TEST_F(LoadTest, DirtyFileLoads) {
    auto record = makeRecord();
    LoadedGameInfo info;
    ASSERT_TRUE(record->loadFromSGF(fixture("dirty.sgf"), info, 0, false));
    EXPECT_EQ(info.blackName, "Shusaku");
    // An empty value counts like a missing one, so the default stands and komi does not become 0.
    EXPECT_EQ(info.komi, 6.5f);  // KM[] says nothing
    EXPECT_EQ(info.handicap, 0);
    EXPECT_EQ(record->getMoveCount(), 6u);
    EXPECT_EQ(record->getLastMove().move, (Move{MoveType::NORMAL, Vertex{16, 4}, Color::White}));
}

// A main line that goes on past a move that cannot be played stops before
// it: the cursor, the move count and the board agree, the move is named, and
// the tree keeps every move of the file.
TEST_F(LoadTest, AGameStopsBeforeAMoveThatCannotBePlayed) {
    struct Case {
        const char* what;
        const char* text;
        uint64_t moves;      // up to the cursor
        uint64_t blockedAt;  // 0: nothing in the way
        // The colour and the board coordinate, with rows counted from the bottom: cc on nine lines
        // is C7 and aa is A9. A value that is no point is shown as the file has it, as in B[zz].
        const char* blocked;
        int black, white;  // stones on the board
    };
    // In the ko case W[bb] fills the point between four black stones and takes cb, whose other
    // neighbours ca, db and cc are white. B[cb] would take straight back and is refused, which
    // leaves ba, ab and bc for Black and bb, ca, db and cc for White: 3 and 4. In the case before
    // it, aa has only ba and ab as neighbours, both black, so the white stone would have no
    // liberty.
    const Case cases[] = {
        {"off the board", "(;SZ[19];B[dd];W[pp];B[zz];W[dp])", 2, 3, "B[zz]", 1, 1},
        {"on a stone", "(;SZ[9];B[cc];W[gg];B[cc];W[cg])", 2, 3, "B C7", 1, 1},
        {"without a liberty", "(;SZ[9]AB[ba][ab];W[aa];B[ee])", 0, 1, "W A9", 2, 0},
        {"retaking a ko", "(;SZ[9]AB[ba][ab][bc][cb]AW[ca][db][cc];W[bb];B[cb];W[ee])", 1, 2, "B C8", 3, 4},
        {"both colours in the setup: the black stone stays", "(;SZ[9]AB[cc]AW[cc][gg];B[ee];W[dd])", 2, 0, "",
         2, 2},
        {"passes are no points", "(;SZ[19];B[cc];W[tt];B[];W[gg])", 4, 0, "", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new record for each case, so that a blocked move of the case before cannot show up in
        // this one.
        auto record = makeRecord();
        LogCapture log;
        ASSERT_TRUE(loadText(*record, c.text));
        EXPECT_EQ(record->getMoveCount(), c.moves);
        const std::optional<BlockedMove> blocked = record->blockedMove();
        if (c.blockedAt == 0) {
            EXPECT_FALSE(blocked.has_value());
        } else {
            ASSERT_TRUE(blocked.has_value());
            EXPECT_EQ(blocked->number, c.blockedAt);
            EXPECT_EQ(blocked->text, c.blocked);
            EXPECT_TRUE(log.contains(spdlog::level::warn, "cannot be played")) << log.dump();
        }
        Board board;
        Vertex ko;
        // Replays the setup and the moves up to the cursor on a separate board. The stone counts
        // then show that the refused move and those behind it were not played, and that captures
        // were.
        record->buildBoardFromMoves(board, ko);
        EXPECT_EQ(board.countStones(Color::Black), c.black);
        EXPECT_EQ(board.countStones(Color::White), c.white);
        // Nothing of the file is dropped.
        uint64_t inFile = 0;
        // Counts the nodes that begin with a move, so a root such as ;SZ is passed over. The ++at
        // steps off the semicolon just found; without it strstr would return the same one for
        // ever. In the first case this gives 4, although only 2 moves are played.
        for (const char* at = c.text; (at = std::strstr(at, ";")) != nullptr; ++at)
            inFile += at[1] == 'B' || at[1] == 'W';
        EXPECT_EQ(record->getMainLineMoveCount(), inFile);
        // From the start nothing stands in the way yet.
        ASSERT_TRUE(loadText(*record, c.text, true));
        // This holds even where the very first move cannot be played, as with W[aa] in the third
        // case: a blocked move is reported once the cursor has gone up to it, not while it waits
        // at the start.
        EXPECT_FALSE(record->blockedMove().has_value());
    }
}

TEST_F(LoadTest, ReadAndParseFailuresLeaveTheRecord) {
    auto record = makeRecord();
    // A board of 13 lines matches neither the default of 19 nor the 9 used in the files below, so
    // a partly applied load would show in the size.
    record->startNewGame(13, 6.5f, 0, "a", "b");
    const auto game = record->game();
    // Opening a named pipe for reading normally waits until somebody writes to it, so the loader
    // has to find out what kind of file it is before it reads.
    ASSERT_EQ(mkfifo(dir.file("fifo.sgf").c_str(), 0600), 0);
    // The link names itself, relative to its own folder, so resolving it never ends and the system
    // gives up with an error. The reason expected below is the system's own wording.
    std::filesystem::create_symlink("loop.sgf", dir.file("loop.sgf"));
    struct Case {
        std::string path;
        // Only the beginning of the log line; the path and the closing bracket are added at the
        // check.
        const char* error;
        const char* reason;  // the words the user is shown
    };
    // The files are written while this table is built, so all of them exist before the loop
    // starts. The binary text needs its length of 17 (7 characters, 3 control bytes, 7
    // characters), because the zero byte would otherwise end the string after SZ[9].
    const Case cases[] = {
        {dir.file("missing.sgf"), "Failed to read SGF file [", "the file does not exist"},
        {dir.path().string(), "Failed to read SGF file [", "it is a folder"},
        {dir.write("text.sgf", "no game here"), "Failed to parse SGF file [", "it holds no game"},
        {dir.write("empty.sgf", ""), "Failed to read SGF file [", "the file is empty"},
        // Neither may block the reader nor fill memory.
        {dir.file("fifo.sgf"), "Failed to read SGF file [", "it is not a regular file"},
        {"/dev/zero", "Failed to read SGF file [", "it is not a regular file"},
        {dir.file("loop.sgf"), "Failed to read SGF file [", "Too many levels of symbolic links"},
        {dir.write("empty_nodes.sgf", "(;;)(;)"), "Failed to parse SGF file [", "it holds no game"},
        {dir.write("binary.sgf", std::string("(;SZ[9]\0\x01\x02;B[aa])", 17)), "Not an SGF file [",
         "it is not an SGF file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        LogCapture log;
        LoadedGameInfo info;
        EXPECT_FALSE(record->loadFromSGF(c.path, info, 0, false));
        EXPECT_TRUE(log.contains(spdlog::level::err, c.error + c.path + "]")) << log.dump();
        EXPECT_EQ(record->loadFailure(), c.reason);
        // Compares pointers: after each failure the record still holds the game started above, not
        // a copy or an empty one.
        EXPECT_EQ(record->game(), game);
        EXPECT_EQ(record->boardSize().columns, 13);
    }
    // A load that succeeds forgets the last failure.
    LoadedGameInfo info;
    EXPECT_TRUE(record->loadFromSGF(dir.write("fine.sgf", "(;SZ[9];B[aa])"), info, 0, false));
    EXPECT_EQ(record->loadFailure(), "");
}

// ---------------------------------------------------------------------------
// Board sizes the program cannot show
// ---------------------------------------------------------------------------

TEST_F(LoadTest, BoardSizeOutsideTwoToNineteenRefused) {
    auto record = makeRecord();
    record->startNewGame(13, 6.5f, 0, "a", "b");
    // One move on the board makes the count of 1 below meaningful: a refused file must leave the
    // moves in place as well as the size.
    record->move(Move::normal(3, 3, Color::Black), true);
    const auto game = record->game();
    // 1 and 20 lie just outside the range on either side, 9:13 is not square, and 99999999999 does
    // not fit into 32 bits, so it must not wrap round to some size that would pass.
    for (const char* size : {"25", "0", "1", "20", "9:13", "abc", "-5", "99999999999"}) {
        LogCapture log;
        EXPECT_FALSE(loadText(*record, std::string("(;SZ[") + size + "];B[aa])")) << size;
        EXPECT_TRUE(
            log.contains(spdlog::level::err, std::string("board size '") + size + "' is not supported"))
            << log.dump();
        EXPECT_EQ(record->game(), game);
        EXPECT_EQ(record->boardSize(), (sgf::BoardSize{13, 13}));
        EXPECT_EQ(record->getMoveCount(), 1u);
        // The path of a refused file must not stick, or the record would claim to come from a
        // collection it never took over.
        EXPECT_EQ(record->externalPath(), "");
    }
    // These are accepted: two equal numbers mean a square board, 2 is the smallest size, and
    // spaces around the number are ignored.
    for (const auto& [size, lines] : {std::pair{"19:19", 19}, std::pair{"2", 2}, std::pair{" 9 ", 9}}) {
        LoadedGameInfo info;
        EXPECT_TRUE(
            record->loadFromSGF(dir.write("ok.sgf", std::string("(;SZ[") + size + "])"), info, 0, false));
        EXPECT_EQ(info.boardSize, lines) << size;
        EXPECT_EQ(record->boardSize().columns, lines) << size;
    }
}

TEST_F(LoadTest, SwitchingToAGameOfAnUnsupportedSize) {
    auto record = makeRecord();
    LoadedGameInfo info;
    // The size is checked for the game that is opened, not for the whole file, so a collection
    // with unsupported games still loads through game 0.
    ASSERT_TRUE(record->loadFromSGF(fixture("bad-sizes.sgf"), info, 0, false));
    for (int index : {1, 2}) {
        LogCapture log;
        EXPECT_FALSE(record->switchToGame(index, info, false));
        EXPECT_TRUE(log.contains(spdlog::level::err, "is not supported")) << index;
        // The refused switch leaves index and board as they were, still on the first game.
        EXPECT_EQ(record->getGameIndex(), 0);
        EXPECT_EQ(record->boardSize().columns, 9);
    }
    // The games in between do not bar the way to a later one whose size is supported.
    EXPECT_TRUE(record->switchToGame(3, info, false));
    EXPECT_EQ(info.boardSize, 19);
}

TEST_F(LoadTest, PeekBoardSize) {
    struct Case {
        std::string path;
        // -1 stands both for a file that cannot be read as a game and for a size that is not
        // supported; the caller cannot tell the two apart from the number.
        int32_t size;
    };
    // The size is that of the last game: three-games.sgf begins with a board of 19 and ends with
    // one of 9. In nosz.sgf the last game gives no size, so the default of 19 applies and not the
    // 9 of the game before it.
    const Case cases[] = {
        {fixture("three-games.sgf"), 9},
        {dir.file("missing.sgf"), -1},
        {dir.write("nosz.sgf", "(;SZ[9])(;B[dd])"), 19},
        {dir.write("big.sgf", "(;SZ[25])"), -1},
        {dir.write("rect.sgf", "(;SZ[9:13])"), -1},
        {dir.write("square.sgf", "(;SZ[13:13])"), 13},
        {dir.write("junk.sgf", "junk"), -1},
        {dir.write("empty.sgf", ""), -1},
        {dir.path().string(), -1},
    };
    for (const Case& c : cases) EXPECT_EQ(GameRecord::peekBoardSize(c.path), c.size) << c.path;
}

// ---------------------------------------------------------------------------
// Session file or outside collection
// ---------------------------------------------------------------------------

TEST_F(LoadTest, FileAtTheSessionPathBecomesTheSession) {
    // Two games written one after the other form a collection of two. The path is the one
    // dayFile() names, which is what makes this load different from that of an outside file.
    dir.write("games/2024-05-01.sgf", gameText("SZ[19]", {"dd"}) + gameText("SZ[19]", {"pp", "dd"}));
    auto record = makeRecord();
    LoadedGameInfo info;
    ASSERT_TRUE(record->loadFromSGF(dayFile(), info, 0, false));
    EXPECT_EQ(record->sessionDocument()->games().size(), 2u);
    EXPECT_EQ(record->gameCounter(), 2u);
    EXPECT_TRUE(record->trackedInDocument());
    EXPECT_FALSE(record->hasExternalDocument());
    EXPECT_EQ(record->getGameIndex(), 0);

    // Played on, the game stays where it is; the save writes the same two games.
    record->move(Move::normal(9, 9, Color::White), true);
    // The game is already part of the session, so playing on must not add it a second time; the
    // counter stays at 2.
    EXPECT_EQ(record->gameCounter(), 2u);
    ASSERT_TRUE(record->save());
    auto onDisk = readCollection(dayFile());
    ASSERT_EQ(onDisk->games().size(), 2u);
    // The first game had the single move dd. That node now having a child shows that the new move
    // was written behind it and not into another game.
    EXPECT_TRUE(onDisk->games()[0]->root()->firstChild()->hasChildren());

    ASSERT_TRUE(record->switchToGame(1, info, false));
    // Both games belong to the session's document, so the switch keeps the record tracked, unlike
    // a switch within an outside collection.
    EXPECT_TRUE(record->trackedInDocument());
    EXPECT_EQ(record->getMoveCount(), 2u);
}

// A session file cut short in the middle of a move (a crash while another
// program wrote it, a full disk): the moves before the cut load, the broken
// one is reported and left out, and the next save writes a file that reads
// back cleanly.
TEST_F(LoadTest, SessionFileCutInsideAMoveLoadsTheMovesBeforeIt) {
    // The last value ends after one letter, with neither its bracket nor the closing parenthesis
    // of the game.
    dir.write("games/2024-05-01.sgf", "(;GM[1]FF[4]SZ[19];B[dd];W[pd];B[d");
    auto record = makeRecord();
    LogCapture log;
    LoadedGameInfo info;
    ASSERT_TRUE(record->loadFromSGF(dayFile(), info, 0, false));
    EXPECT_TRUE(log.contains(spdlog::level::warn, "read with 2 problems")) << log.dump();
    // Rows count from the bottom of 19 lines: dd is column 3 and row 18 - 3 = 15, pd is column 15
    // in the same row.
    const std::vector<Move> before = {Move::normal(3, 15, Color::Black), Move::normal(15, 15, Color::White)};
    EXPECT_EQ(record->getMovesToCurrent(), before);

    const Move next = Move::normal(3, 3, Color::Black);
    // Black is to move again because the broken third move was left out; the new one takes its
    // place after White's.
    ASSERT_TRUE(record->move(next, true));
    ASSERT_TRUE(record->save());
    const auto text = readWholeFile(dayFile());
    ASSERT_TRUE(text);
    // Reads the saved text with the bare reader, whose messages would list any damage that was
    // carried over into the new file.
    const sgf::ReadResult again = sgf::readDocument(*text);
    EXPECT_TRUE(again.messages.empty()) << *text;
    ASSERT_EQ(again.document->games().size(), 1u);
    // A second record has nothing in memory, so the moves it shows can only come from the file.
    auto reread = makeRecord();
    ASSERT_TRUE(reread->loadFromSGF(dayFile(), info, 0, false));
    std::vector<Move> all = before;
    all.push_back(next);
    EXPECT_EQ(reread->getMovesToCurrent(), all) << *text;
    // Every move value written is a point: no "B[d]" that no board can take.
    std::size_t written = 0;
    for (std::size_t at = text->find(';'); at != std::string::npos; at = text->find(';', at + 1))
        written += text->compare(at, 3, ";B[") == 0 || text->compare(at, 3, ";W[") == 0;
    // Three moves: the two before the cut and the one played afterwards. A leftover of the broken
    // move would make it four.
    EXPECT_EQ(written, all.size()) << *text;
}

// A file that merely carries today's date as its name is an outside
// collection: it is never rewritten, and a game of it played on joins the
// session instead.
TEST_F(LoadTest, TodaysNameElsewhereIsAnOutsideCollection) {
    const std::string text = gameText("SZ[19]PB[Visitor]", {"dd", "pp"});
    const std::string elsewhere = dir.write("downloads/2024-05-01.sgf", text);
    auto record = makeRecord();
    LoadedGameInfo info;
    ASSERT_TRUE(record->loadFromSGF(elsewhere, info, 0, false));
    EXPECT_EQ(record->sessionPath(), dayFile());
    // Nothing has been played yet, so the session has no document, even though the file opened has
    // the name of today's session.
    EXPECT_EQ(record->sessionDocument(), nullptr);
    EXPECT_EQ(record->externalPath(), elsewhere);
    EXPECT_EQ(record->getGameCount(), 1u);

    LogCapture log;
    record->move(Move::normal(9, 9, Color::Black), true);
    EXPECT_TRUE(log.contains(spdlog::level::info,
                             "Game now lives in the daily session; clearing external doc reference"));
    EXPECT_FALSE(record->hasExternalDocument());
    EXPECT_EQ(record->externalPath(), "");
    ASSERT_TRUE(record->save());
    // Compared as a whole text, so even a rewrite that kept the same game but laid it out
    // differently would fail.
    EXPECT_EQ(readWholeFile(elsewhere), text);
    EXPECT_EQ(gamesOnDisk(dayFile()), 1u);
}

TEST_F(LoadTest, YesterdaysSessionFileOpensAsOutsideCollection) {
    auto yesterday = makeRecord();
    yesterday->startNewGame(19, 6.5f, 0, "a", "b");
    yesterday->move(Move::normal(3, 3, Color::Black), true);
    ASSERT_TRUE(yesterday->save());

    // The clock moves on before the second record is made, so its session belongs to 2024-05-02,
    // while dayFile() without an argument still names the file of the day before.
    clock.set(2024, 5, 2, 9, 0, 0);
    auto today = makeRecord();
    LoadedGameInfo info;
    ASSERT_TRUE(today->loadFromSGF(dayFile(), info, 0, false));
    EXPECT_EQ(today->externalPath(), dayFile());
    EXPECT_EQ(today->sessionDocument(), nullptr);
    EXPECT_EQ(today->sessionPath(), dayFile("2024-05-02"));
}

// Opening the session file again replaces the collection in memory: what it
// holds beyond the file is saved first.
TEST_F(LoadTest, OpeningTheSessionFileKeepsUnsavedMoves) {
    dir.write("games/2024-05-01.sgf", gameText("SZ[19]", {"dd"}) + gameText("SZ[19]", {"pp"}));
    auto record = makeRecord();
    record->startNewGame(19, 6.5f, 0, "a", "b");
    record->move(Move::normal(3, 3, Color::Black), true);
    record->move(Move::normal(15, 15, Color::White), true);
    record->startNewGame(19, 6.5f, 0, "a", "b");  // clears `unsaved`, not the collection's changes
    EXPECT_FALSE(record->unsaved());

    LoadedGameInfo info;
    // The session in memory is written out before the file is read again. The file's two games
    // come first and the game played here third, so -1 lands on that one, with its two moves.
    ASSERT_TRUE(record->loadFromSGF(dayFile(), info, -1, false));
    EXPECT_EQ(record->gameCounter(), 3u);
    EXPECT_EQ(record->getMoveCount(), 2u);
    EXPECT_EQ(rawOf(*record->game()->root(), PropertyType::GN), "Game #3");
    // Three and not four: the second new game had no moves yet and is not stored.
    EXPECT_EQ(gamesOnDisk(dayFile()), 3u);
}

TEST_F(LoadTest, OpeningTheSessionFileRefusedWhenItsChangesCannotBeSaved) {
    dir.write("games/2024-05-01.sgf", gameText("SZ[19]", {"dd"}));
    auto record = makeRecord();
    record->startNewGame(19, 6.5f, 0, "a", "b");
    record->move(Move::normal(3, 3, Color::Black), true);
    const auto game = record->game();
    // A folder under the temporary name makes the save fail while the session file itself stays
    // readable, so the refusal comes from the save and not from the load.
    fs::create_directories(dayFile() + ".tmp");

    LogCapture log;
    LoadedGameInfo info;
    EXPECT_FALSE(record->loadFromSGF(dayFile(), info, 0, false));
    EXPECT_TRUE(log.contains(spdlog::level::err, "the session's unsaved games could not be saved first"));
    EXPECT_EQ(record->game(), game);
    // The game that was already on disk and the one played here: the document in memory keeps
    // both, and the game stays marked as unsaved so that a later save can still write it.
    EXPECT_EQ(record->sessionDocument()->games().size(), 2u);
    EXPECT_TRUE(record->unsaved());

    // With the obstacle gone the same request succeeds, which shows that the refusal left nothing
    // behind that blocks a second try.
    fs::remove(dayFile() + ".tmp");
    ASSERT_TRUE(record->loadFromSGF(dayFile(), info, -1, false));
    EXPECT_EQ(record->getMoveCount(), 1u);
    EXPECT_EQ(gamesOnDisk(dayFile()), 2u);
}

// ---------------------------------------------------------------------------
// Colour to move
// ---------------------------------------------------------------------------

TEST_F(LoadTest, ColourToMove) {
    struct Case {
        const char* text;
        bool startAtRoot;
        Color expected;
    };
    // After a move the other colour is next, and a pass such as W[] counts as a move. At the start
    // a readable PL decides, even against a handicap: PL[b] with HA[3] gives Black. PL[x] says
    // nothing, so HA[2] gives White. With stones of both colours the first move in the file
    // decides, and a lone AW without any move leaves Black to play.
    const Case cases[] = {
        {"(;SZ[19];B[dd])", false, Color::White},
        {"(;SZ[19];B[dd];W[])", false, Color::Black},
        {"(;SZ[19]HA[2]AB[dd][pp];W[dp])", true, Color::White},
        {"(;SZ[19]AB[dd]AW[pp];W[dp])", true, Color::White},
        {"(;SZ[19]AB[dd]AW[pp];B[dp])", true, Color::Black},
        {"(;SZ[19]PL[W])", true, Color::White},
        {"(;SZ[19]PL[2])", true, Color::White},
        {"(;SZ[19]PL[b]HA[3])", true, Color::Black},
        {"(;SZ[19];PL[W])", true, Color::White},
        {"(;SZ[19]PL[x]HA[2])", true, Color::White},
        {"(;SZ[19])", true, Color::Black},
        {"(;SZ[19]AW[pp])", true, Color::Black},
        // Nodes without a move, setup or player leave the turn as it was.
        {"(;SZ[19];B[dd];)", false, Color::White},
        {"(;SZ[19];B[dd];W[pp];C[a note];)", false, Color::Black},
        {"(;SZ[19]B[dd];)", false, Color::White},
    };
    // One record serves all the cases, so a turn left over from the game loaded before would also
    // be noticed.
    auto record = makeRecord();
    // Before any game is loaded Black is to move.
    EXPECT_EQ(record->getColorToMove(), Color::Black);
    for (const Case& c : cases) {
        ASSERT_TRUE(loadText(*record, c.text, c.startAtRoot)) << c.text;
        EXPECT_EQ(record->getColorToMove(), c.expected) << c.text;
    }
    LoadedGameInfo info;
    ASSERT_TRUE(record->loadFromSGF(fixture("handicap.sgf"), info, 0, true));
    EXPECT_EQ(info.handicap, 2);
    EXPECT_EQ(info.blackStones.size(), 2u);
    EXPECT_EQ(record->getColorToMove(), Color::White);
}

// ---------------------------------------------------------------------------
// Very long and deeply nested files
// ---------------------------------------------------------------------------

std::string pointAt(int i) {
    // Runs through the 361 points of a 19-line board column by column and then starts over. For
    // example, 49999 gives kj: 49999 % 19 is 10, and 2631 % 19 is 9.
    return {static_cast<char>('a' + i % 19), static_cast<char>('a' + (i / 19) % 19)};
}

// The long games below are passes, so that every move can be played (a
// game stops before one that cannot); one stone marks the middle.
std::string passOrStone(int i, int stoneAt) {
    // An empty string makes the value B[] or W[], which is a pass.
    return i == stoneAt ? pointAt(i) : std::string();
}

TEST_F(LoadTest, HundredThousandMoves) {
    constexpr int kMoves = 100000;
    std::string text = "(;GM[1]SZ[19]";
    // A move takes at most 6 characters, as in ;W[kj], so 7 for each is enough to build the text
    // without growing it again.
    text.reserve(kMoves * 7);
    // Even numbers are Black's. The stone sits at i = 49999, which is move number 50000 because
    // moves count from 1, so it is the move reached by going to kMoves / 2.
    for (int i = 0; i < kMoves; ++i) text += (i % 2 ? ";W[" : ";B[") + passOrStone(i, kMoves / 2 - 1) + "]";
    text += ")";
    auto record = makeRecord();
    ASSERT_TRUE(loadText(*record, text));
    EXPECT_EQ(record->getMoveCount(), static_cast<uint64_t>(kMoves));
    EXPECT_EQ(record->getMainLineMoveCount(), static_cast<uint64_t>(kMoves));
    // A depth of 100000 and an empty list of branches, as the file has a single line.
    EXPECT_EQ(record->getTreePath(), (TreePath{kMoves, {}}));
    ASSERT_TRUE(record->navigateToTreePath(kMoves / 2, {}));
    EXPECT_EQ(record->getMoveCount(), static_cast<uint64_t>(kMoves / 2));
    EXPECT_EQ(record->getLastMove().number, static_cast<uint64_t>(kMoves / 2));
    // No result is checked; the call only has to get through a path of this length.
    record->promoteCurrentPathToMainLine();
}

TEST_F(LoadTest, EveryMoveInItsOwnVariation) {
    constexpr int kMoves = 100000;
    std::string text = "(;GM[1]SZ[19]";
    text.reserve(kMoves * 9);
    // Each move opens a parenthesis that stays open, so the variations lie 100000 deep. A reader
    // that called itself for each of them could run out of stack.
    for (int i = 0; i < kMoves; ++i) text += (i % 2 ? "(;W[" : "(;B[") + passOrStone(i, kMoves / 2) + "]";
    // One closing parenthesis for each move and one more for the game itself.
    text += std::string(kMoves, ')') + ")";
    auto record = makeRecord();
    ASSERT_TRUE(loadText(*record, text));
    EXPECT_EQ(record->getMoveCount(), static_cast<uint64_t>(kMoves));
    EXPECT_EQ(record->getMovesToCurrent().size(), static_cast<size_t>(kMoves));
    // Played on, it becomes part of the session and is written out whole.
    record->move(Move::pass(Color::Black), true);
    ASSERT_TRUE(record->save());
    // Read back from disk, so both the writer and the reader have to cope with the depth.
    auto onDisk = readCollection(dayFile());
    ASSERT_NE(onDisk, nullptr);
    size_t depth = 0;
    // Goes down in a loop, so the check itself needs no deep stack. The root holds no move and is
    // not counted, which makes the depth the 100000 moves of the file plus the pass played above.
    for (auto node = onDisk->games()[0]->root(); node->hasChildren(); node = node->firstChild()) ++depth;
    EXPECT_EQ(depth, static_cast<size_t>(kMoves + 1));
}

}  // namespace
}  // namespace kivra::test
