// The game record's daily session collection and the start of new games: the
// session path, which games join the collection and when, their numbers, the
// root properties, crossing midnight, and session files that cannot be read.
#include <gtest/gtest.h>

#include <filesystem>

#include "RecordTestSupport.h"

namespace kivra::test {
namespace {

namespace fs = std::filesystem;
using sgf::PropertyType;

// Three complete games one after another, as a session file holds them. They are already numbered
// #1 to #3, so a game that joins them has to come out as #4.
std::string threeGames() {
    return gameText("GN[Game #1]SZ[19]", {"dd", "pp"}) + gameText("GN[Game #2]SZ[19]", {"dd"}) +
           gameText("GN[Game #3]SZ[9]", {"cc"});
}

class SessionTest : public RecordTest {};

// ---------------------------------------------------------------------------
// Session path
// ---------------------------------------------------------------------------

TEST_F(SessionTest, SessionPathIsGamesFolderAndLocalDate) {
    // Each call builds a new record, because the path is worked out from the configuration and the
    // clock when a record is made. The clock of these tests stands at 2024-05-01 10:30:00 until a
    // test sets it.
    EXPECT_EQ(makeRecord()->sessionPath(), games + "/2024-05-01.sgf");

    // With no configuration at all the folder falls back to ./games, relative to the working
    // directory.
    globalConfig = nullptr;
    EXPECT_EQ(makeRecord()->sessionPath(), "./games/2024-05-01.sgf");

    // Five ways for the folder setting to be unusable: no sgf_dialog section, an empty section, a
    // number where a string belongs, a section that is itself a string, and a root that is an
    // array. All must end in the default folder without an exception, which would fail the test.
    for (const char* json : {R"({"other": 1})", R"({"sgf_dialog": {}})",
                             R"({"sgf_dialog": {"games_path": 3}})", R"({"sgf_dialog": "x"})", "[1, 2]"}) {
        auto config = std::make_shared<Configuration>();
        config->root = nlohmann::json::parse(json);
        globalConfig = config;
        EXPECT_EQ(makeRecord()->sessionPath(), "./games/2024-05-01.sgf") << json;
    }
}

// The inner scope destroys the record before the folder is looked for, so the check covers the
// destructor as well as the explicit save.
TEST_F(SessionTest, RecordWithoutGameLeavesGamesFolderUntouched) {
    {
        auto record = makeRecord();
        EXPECT_TRUE(record->save());
        EXPECT_EQ(record->gameCounter(), 0u);
    }
    EXPECT_FALSE(fs::exists(games));
}

// ---------------------------------------------------------------------------
// Joining the session collection
// ---------------------------------------------------------------------------

TEST_F(SessionTest, GameReplacedBeforeAnyMoveLeavesNoTraceAndGivesItsNumberOn) {
    // A game joins the collection with its first move, not when it starts. The first game here
    // never gets a move, so the counter does not advance and the second game is given #1 again.
    auto record = makeRecord();
    record->startNewGame(19, 6.5f, 0, "a", "b");
    EXPECT_EQ(rawOf(*record->game()->root(), PropertyType::GN), "Game #1");
    record->startNewGame(9, 6.5f, 0, "c", "d");
    EXPECT_EQ(rawOf(*record->game()->root(), PropertyType::GN), "Game #1");
    EXPECT_EQ(record->sessionDocument(), nullptr);
    // With no collection there is nothing to write, and save() reports that as success rather than
    // as a failure.
    EXPECT_TRUE(record->save());
    EXPECT_FALSE(fs::exists(dayFile()));
}

TEST_F(SessionTest, FirstMoveWithoutSessionFileStartsCollectionInMemory) {
    LogCapture log;
    auto record = makeRecord();
    record->startNewGame(19, 6.5f, 0, "a", "b");
    // Starting a game is not a change worth saving; the flag goes up only with the move below,
    // which puts the game into the collection.
    EXPECT_FALSE(record->unsaved());
    record->move(kBlackD4, true);
    ASSERT_NE(record->sessionDocument(), nullptr);
    EXPECT_EQ(record->sessionDocument()->games().size(), 1u);
    // The collection holds the very game being played, not a copy, so later moves reach the next
    // save without being added again.
    EXPECT_EQ(record->sessionDocument()->games()[0], record->game());
    EXPECT_EQ(record->gameCounter(), 1u);
    EXPECT_TRUE(record->modified());
    EXPECT_TRUE(record->trackedInDocument());
    EXPECT_TRUE(record->unsaved());
    EXPECT_TRUE(
        log.contains(spdlog::level::info, "appendGameToDocument: no existing session file, created new doc"));
    // Joining the collection happens in memory only. The day file appears with the first save.
    EXPECT_FALSE(fs::exists(dayFile()));

    EXPECT_TRUE(record->save());
    EXPECT_FALSE(record->unsaved());
    EXPECT_EQ(gamesOnDisk(dayFile()), 1u);
}

TEST_F(SessionTest, FirstMoveAppendsToTodaysFileAndNumbersAfterItsGames) {
    dir.write("games/2024-05-01.sgf", threeGames());
    LogCapture log;
    auto record = makeRecord();
    record->startNewGame(19, 6.5f, 0, "a", "b");
    // Numbered after the three games already in the file, before it is loaded.
    EXPECT_EQ(rawOf(*record->game()->root(), PropertyType::GN), "Game #4");
    // The number #4 is known although no collection has been loaded into the record yet; loading
    // waits for the first move.
    EXPECT_EQ(record->sessionDocument(), nullptr);

    // This move loads the day's file and appends the current game to it: 3 games read plus 1 gives
    // a counter of 4, which agrees with the number already written on the root.
    record->move(kBlackD4, true);
    EXPECT_EQ(record->gameCounter(), 4u);
    EXPECT_TRUE(
        log.contains(spdlog::level::info, "appendGameToDocument: loaded existing session file with 3 games"));
    EXPECT_TRUE(
        log.contains(spdlog::level::info, "appendGameToDocument: appended game #4 to doc (total: 4)"));

    // Emptied so that the last check sees only what the second move logs. A game joins once; a
    // second append would list it twice and raise the counter to 5.
    log.clear();
    record->move(kWhiteQ16, true);
    EXPECT_EQ(record->gameCounter(), 4u);
    EXPECT_FALSE(log.contains("appendGameToDocument"));

    ASSERT_TRUE(record->save());
    auto onDisk = readCollection(dayFile());
    ASSERT_NE(onDisk, nullptr);
    // The save rewrites the whole file, so the three earlier games must come through it in their
    // old order, with the new one last.
    ASSERT_EQ(onDisk->games().size(), 4u);
    EXPECT_EQ(rawOf(*onDisk->games()[0]->root(), PropertyType::GN), "Game #1");
    EXPECT_EQ(rawOf(*onDisk->games()[3]->root(), PropertyType::GN), "Game #4");

    // The next game follows on.
    record->startNewGame(19, 6.5f, 0, "a", "b");
    // The number follows from the counter, 4 + 1, even though this game has not joined the
    // collection yet.
    EXPECT_EQ(rawOf(*record->game()->root(), PropertyType::GN), "Game #5");
}

TEST_F(SessionTest, ProblemModeNeverAddsAGame) {
    auto record = makeRecord();
    // The mode is set before the game starts, so it is already in force when the first move would
    // add the game to the collection.
    record->setTsumegoMode(true);
    record->startNewGame(19, 6.5f, 0, "a", "b");
    LogCapture log;
    record->move(kBlackD4, true);
    record->move(kWhiteQ16, true);
    // The two flags part here: the game counts as modified, yet it is not tracked in a collection.
    // save() therefore has nothing to write and still returns true.
    EXPECT_TRUE(record->modified());
    EXPECT_FALSE(record->trackedInDocument());
    EXPECT_EQ(record->sessionDocument(), nullptr);
    EXPECT_TRUE(log.contains(spdlog::level::debug, "appendGameToDocument: suppressed (tsumego mode)"));
    EXPECT_TRUE(record->save());
    EXPECT_FALSE(fs::exists(dayFile()));
}

TEST_F(SessionTest, ClearSessionDocumentStartsAfreshWithThePlayedGame) {
    auto record = makeRecord();
    record->startNewGame(19, 6.5f, 0, "a", "b");
    record->move(kBlackD4, true);
    ASSERT_TRUE(record->save());
    // Only the file moves away. The record still holds the collection in memory and would write
    // the archived game back with the next save if it were not cleared.
    fs::rename(dayFile(), games + "/archived.sgf");  // what the archive command does

    // The current game has moves, so it is put into a new collection at once instead of waiting
    // for another move. That collection holds this game alone, hence a counter of 1.
    record->clearSessionDocument();
    ASSERT_NE(record->sessionDocument(), nullptr);
    EXPECT_EQ(record->gameCounter(), 1u);
    EXPECT_EQ(record->sessionDocument()->games()[0], record->game());

    // Without moves the collection stays absent until the next play.
    record->startNewGame(19, 6.5f, 0, "a", "b");
    record->clearSessionDocument();
    EXPECT_EQ(record->sessionDocument(), nullptr);
    EXPECT_EQ(record->gameCounter(), 0u);
    // The day file was renamed away and nothing has been saved since, so the move finds no games
    // to load and the count starts at 1 again.
    record->move(kBlackD4, true);
    EXPECT_EQ(record->gameCounter(), 1u);
}

// ---------------------------------------------------------------------------
// Session files that cannot be read
// ---------------------------------------------------------------------------

struct UnreadableCase {
    const char* name;
    // A std::string rather than a C string, because one case holds a zero byte that must reach the
    // file.
    std::string content;
};

// Combines the record fixture with a parameter, so each kind of content runs with its own fixture
// object.
class UnreadableSessionTest : public RecordTest, public ::testing::WithParamInterface<UnreadableCase> {};

// The user's file is replaced in memory by a new collection; it must survive
// every later save under a name no save touches.
TEST_P(UnreadableSessionTest, KeptAsideBeforeTheFirstSaveOverIt) {
    const std::string original = GetParam().content;
    dir.write("games/2024-05-01.sgf", original);
    LogCapture log;
    auto record = makeRecord();
    record->startNewGame(19, 6.5f, 0, "a", "b");
    record->move(kBlackD4, true);
    // The unreadable content does not stop play. The game joins a new collection as its only
    // member, so the counter is 1.
    EXPECT_TRUE(log.contains(spdlog::level::warn, "existing session file invalid, creating new doc"));
    EXPECT_EQ(record->gameCounter(), 1u);

    // Backups reach only two saves back. Without a separate copy the original would be in .bak
    // after the first save, in .bak.old after the second and gone after the third, so four saves
    // prove that it is kept outside the rotation.
    for (int i = 0; i < 4; ++i) {
        record->move(i % 2 ? kBlackD4 : kWhiteQ16, false);
        ASSERT_TRUE(record->save()) << log.dump();
    }
    // The name is the session file's name plus the time of the clock, with dashes in place of the
    // colons: 10:30:00 becomes 10-30-00. The clock stands still, so the test can predict it.
    const std::string aside = dayFile() + ".unreadable-2024-05-01T10-30-00";
    EXPECT_EQ(readWholeFile(aside), original);
    EXPECT_TRUE(log.contains(spdlog::level::warn, aside));
    EXPECT_EQ(gamesOnDisk(dayFile()), 1u);
    // Kept once, not at every save.
    size_t asideFiles = 0;
    // The comparison yields 0 or 1, so the sum is the number of files whose path holds the marker.
    for (const auto& entry : fs::directory_iterator(games))
        asideFiles += entry.path().string().find(".unreadable-") != std::string::npos;
    EXPECT_EQ(asideFiles, 1u);
}

// The binary case passes its length, 4, because its first byte is zero and a string built without
// a length would end there and be empty. The generator at the end uses the case name as the test
// name, so names must be unique and hold only characters that are valid in one.
INSTANTIATE_TEST_SUITE_P(Files, UnreadableSessionTest,
                         ::testing::Values(UnreadableCase{"text", "these are my notes, not a game"},
                                           UnreadableCase{"binary", std::string("\x00\x01\x02\xff", 4)},
                                           UnreadableCase{"unclosed", "no tree here ) ]"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Parts the reader had to leave out would be lost after a few saves as well.
TEST_F(SessionTest, PartlyReadableSessionFileKeptAside) {
    // The first game is sound; the second has stray characters between two nodes. The reader
    // reports one problem but still delivers both games, so the new game is the third. What was
    // skipped exists only in the original bytes, which is why the file is kept aside even though
    // it could be loaded.
    const std::string original = gameText("SZ[19]", {"dd"}) + "(;SZ[19];B[pp] !! ;W[dd])";
    dir.write("games/2024-05-01.sgf", original);
    LogCapture log;
    auto record = makeRecord();
    record->startNewGame(19, 6.5f, 0, "a", "b");
    record->move(kBlackD4, true);
    EXPECT_EQ(record->gameCounter(), 3u);
    EXPECT_TRUE(log.contains(spdlog::level::warn, "session file read with 1 problems"));
    ASSERT_TRUE(record->save());
    EXPECT_EQ(readWholeFile(dayFile() + ".unreadable-2024-05-01T10-30-00"), original);
    EXPECT_EQ(gamesOnDisk(dayFile()), 3u);
}

// Our own files read back without a problem: nothing is kept aside.
TEST_F(SessionTest, OwnSessionFileNeedsNoKeepingAside) {
    // The second run has to load what the first one wrote, including names and a comment full of
    // characters with a meaning in SGF: brackets, backslashes and a colon. Wrong escaping would
    // show up as a reading problem and leave a file with the marker in its name.
    for (int run = 0; run < 2; ++run) {
        auto record = makeRecord();
        record->startNewGame(19, 6.5f, 0, "Ann \\ ]", "Bob:");
        record->move(kBlackD4, true);
        record->appendComment("a comment ] with [brackets] and \\ backslash\nand a line");
        ASSERT_TRUE(record->save());
    }
    // One game from each run: the second record appended to the first one's file instead of
    // replacing it.
    EXPECT_EQ(gamesOnDisk(dayFile()), 2u);
    for (const auto& entry : fs::directory_iterator(games))
        EXPECT_EQ(entry.path().string().find(".unreadable-"), std::string::npos) << entry.path();
}

TEST_F(SessionTest, UnreadableNameTakenGetsANumber) {
    dir.write("games/2024-05-01.sgf", "junk");
    // Takes the exact name the record will want, since the clock gives the same time. The older
    // file must keep its content, and the new one gets the suffix -1.
    dir.write("games/2024-05-01.sgf.unreadable-2024-05-01T10-30-00", "older junk");
    auto record = makeRecord();
    record->startNewGame(19, 6.5f, 0, "a", "b");
    record->move(kBlackD4, true);
    ASSERT_TRUE(record->save());
    EXPECT_EQ(readWholeFile(dayFile() + ".unreadable-2024-05-01T10-30-00"), "older junk");
    EXPECT_EQ(readWholeFile(dayFile() + ".unreadable-2024-05-01T10-30-00-1"), "junk");
}

TEST_F(SessionTest, EmptySessionFileHoldsNothingToKeep) {
    // The file exists but has no bytes, so no content can be lost by writing over it. It must not
    // be set aside like a file with unreadable content.
    dir.write("games/2024-05-01.sgf", "");
    auto record = makeRecord();
    record->startNewGame(19, 6.5f, 0, "a", "b");
    record->move(kBlackD4, true);
    ASSERT_TRUE(record->save());
    for (const auto& entry : fs::directory_iterator(games))
        EXPECT_EQ(entry.path().string().find(".unreadable-"), std::string::npos) << entry.path();
    EXPECT_EQ(gamesOnDisk(dayFile()), 1u);
}

TEST_F(SessionTest, FolderAtSessionPathFailsTheSaveAndStaysUntouched) {
    fs::create_directories(dayFile());
    // The file inside shows whether the folder was removed, emptied or replaced on the way to the
    // failure.
    dir.write("games/2024-05-01.sgf/inside.txt", "keep me");
    LogCapture log;
    auto record = makeRecord();
    record->startNewGame(19, 6.5f, 0, "a", "b");
    // The move itself goes through; the obstacle matters only when the collection is written. The
    // game stays in memory with the unsaved flag up, so a later save can try again.
    record->move(kBlackD4, true);
    EXPECT_FALSE(record->save());
    EXPECT_TRUE(record->unsaved());
    EXPECT_TRUE(log.contains(spdlog::level::err, "Writing sgf file [" + dayFile() + "] failed"));
    EXPECT_EQ(readWholeFile(dayFile() + "/inside.txt"), "keep me");
    // The failed attempt must not leave its temporary file behind either.
    EXPECT_FALSE(fs::exists(dayFile() + ".tmp"));
}

// ---------------------------------------------------------------------------
// New games: root properties
// ---------------------------------------------------------------------------

TEST_F(SessionTest, NewGameRootPropertiesInOrder) {
    auto record = makeRecord();
    ASSERT_TRUE(record->startNewGame(19, 6.5f, 0, "Ann", "Bob"));
    const sgf::Node& root = *record->game()->root();
    // The order is part of the check, because properties are written in the order they were added.
    // Setters called later change it, as the test of handicap, komi and players shows.
    EXPECT_EQ(propertyNames(root), "US GN DT HA PB PW SZ KM");
    EXPECT_EQ(rawOf(root, PropertyType::US), "Marvesta Kivra");
    EXPECT_EQ(rawOf(root, PropertyType::GN), "Game #1");
    EXPECT_EQ(rawOf(root, PropertyType::DT), "2024-05-01 10:30:00");
    EXPECT_EQ(rawOf(root, PropertyType::HA), "0");
    EXPECT_EQ(rawOf(root, PropertyType::PB), "Ann");
    EXPECT_EQ(rawOf(root, PropertyType::PW), "Bob");
    EXPECT_EQ(rawOf(root, PropertyType::SZ), "19");
    EXPECT_EQ(rawOf(root, PropertyType::KM), "6.5");
    EXPECT_EQ(record->currentNode(), record->game()->root());
    EXPECT_EQ(record->boardSize(), (sgf::BoardSize{19, 19}));
    // The properties set by the start do not count as modifications; those begin with play.
    EXPECT_FALSE(record->modified());

    // Empty names are written too; a komi such as 0.1 keeps its digits.
    record->startNewGame(9, 0.1f, 2, "", "");
    const sgf::Node& second = *record->game()->root();
    EXPECT_EQ(rawOf(second, PropertyType::PB), "");
    EXPECT_EQ(rawOf(second, PropertyType::PW), "");
    EXPECT_EQ(rawOf(second, PropertyType::KM), "0.1");
    EXPECT_EQ(rawOf(second, PropertyType::HA), "2");
    EXPECT_EQ(rawOf(second, PropertyType::SZ), "9");
}

TEST_F(SessionTest, BoardSizeOutsideTwoToNineteenRefused) {
    auto record = makeRecord();
    record->startNewGame(13, 6.5f, 0, "a", "b");
    // Held on to so that the loop can tell that a refused start leaves the same game in place, not
    // merely one of equal size.
    auto game = record->game();
    // 1 and 20 are the nearest values outside the range; the others check zero, a larger board and
    // a negative number. The start at the end accepts 2, the lower limit.
    for (int size : {0, 1, 20, 25, -3}) {
        EXPECT_FALSE(record->startNewGame(size, 6.5f, 0, "a", "b")) << size;
        EXPECT_EQ(record->game(), game);
        EXPECT_EQ(record->boardSize().columns, 13);
    }
    EXPECT_TRUE(record->startNewGame(2, 6.5f, 0, "a", "b"));
}

TEST_F(SessionTest, HandicapKomiAndPlayersOnTheRoot) {
    auto record = makeRecord();
    // Without a game the three setters do nothing: they neither fail nor create a game to hold the
    // values.
    record->setHandicapStones(std::vector<Vertex>{{3, 3}});  // no game: nothing
    record->setKomi(5.5f);
    record->updatePlayers("x", "y");
    EXPECT_EQ(record->game(), nullptr);

    record->startNewGame(19, 6.5f, 9, "a", "b");
    // Points turn into two letters counted from a = 0, the second one running down from 18. {3, 3}
    // gives d (3) and p (18 - 3 = 15), so "dp"; {15, 15} gives p and d, so "pd".
    std::vector<Vertex> nine{{3, 3}, {15, 15}, {15, 3}, {3, 15}, {9, 9}, {3, 9}, {15, 9}, {9, 3}, {9, 15}};
    record->setHandicapStones(nine);
    const sgf::Node& root = *record->game()->root();
    EXPECT_EQ(propertyNames(root), "US GN DT HA PB PW SZ KM AB");
    ASSERT_EQ(root.property(PropertyType::AB)->values().size(), 9u);
    EXPECT_EQ(root.property(PropertyType::AB)->values()[0].raw(), "dp");
    EXPECT_EQ(root.property(PropertyType::AB)->values()[1].raw(), "pd");

    LogCapture log;
    // Handicap stones can be set once per game. A second call is skipped as a whole, so the new
    // point is not merged in and the count stays at nine.
    record->setHandicapStones(std::vector<Vertex>{{0, 0}});
    EXPECT_TRUE(log.contains(spdlog::level::debug, "AB property already exists on root, skipping"));
    EXPECT_EQ(root.property(PropertyType::AB)->values().size(), 9u);

    // Setting the komi removes the old property and adds a new one at the end, so KM moves from
    // before AB to behind it. Two calls in a row still leave a single KM.
    record->setKomi(0.5f);
    record->setKomi(7.5f);
    EXPECT_EQ(propertyNames(root), "US GN DT HA PB PW SZ AB KM");
    EXPECT_EQ(rawOf(root, PropertyType::KM), "7.5");

    // The names are replaced in the same way: PB and PW leave their place before SZ and end up
    // last, once each.
    record->updatePlayers("Cho", "Lee");
    record->updatePlayers("Cho", "Shin");
    EXPECT_EQ(propertyNames(root), "US GN DT HA SZ AB KM PB PW");
    EXPECT_EQ(rawOf(root, PropertyType::PW), "Shin");
    // The game has no moves and so belongs to no collection; changes to its root leave nothing to
    // save.
    EXPECT_FALSE(record->unsaved());
}

// ---------------------------------------------------------------------------
// Crossing midnight
// ---------------------------------------------------------------------------

TEST_F(SessionTest, NewGameAfterMidnightClosesYesterdaysSession) {
    // Given a value beforehand, so that the empty path further down proves that the day change
    // clears it.
    UserSettings::instance().setLastSgfPath("somewhere.sgf");
    auto record = makeRecord();
    record->startNewGame(19, 6.5f, 0, "a", "b");
    record->move(kBlackD4, true);
    clock.set(2024, 5, 1, 23, 59, 59);
    record->move(kWhiteQ16, true);  // still yesterday's collection

    clock.set(2024, 5, 2, 0, 0, 5);
    LogCapture log;
    // Starting a game is where the new date is noticed. The old collection is saved to its own
    // file first, and only then do the path, the numbering and the collection start over.
    record->startNewGame(19, 6.5f, 0, "a", "b");
    EXPECT_TRUE(log.contains(spdlog::level::info, "Day changed - saving previous session to: " + dayFile()));
    EXPECT_TRUE(log.contains(spdlog::level::info, "Day changed, new session file: " + dayFile("2024-05-02")));
    EXPECT_EQ(record->sessionPath(), dayFile("2024-05-02"));
    EXPECT_EQ(UserSettings::instance().lastSgfPath(), "");
    EXPECT_EQ(rawOf(*record->game()->root(), PropertyType::GN), "Game #1");
    EXPECT_EQ(rawOf(*record->game()->root(), PropertyType::DT), "2024-05-02 00:00:05");
    EXPECT_EQ(record->sessionDocument(), nullptr);

    // The test never called save() up to here, so this file can only come from the day change.
    // Root, first move, second move: the node two steps down exists only if both moves were
    // written.
    auto yesterday = readCollection(dayFile());
    ASSERT_NE(yesterday, nullptr);
    ASSERT_EQ(yesterday->games().size(), 1u);
    EXPECT_NE(yesterday->games()[0]->root()->firstChild()->firstChild(), nullptr);  // both moves

    record->move(kBlackD4, true);
    ASSERT_TRUE(record->save());
    EXPECT_EQ(gamesOnDisk(dayFile("2024-05-02")), 1u);
    // Saving the new day's game must not touch the old file, which still holds one game.
    EXPECT_EQ(gamesOnDisk(dayFile()), 1u);
}

TEST_F(SessionTest, DayChangeWithoutPlayedGamesSavesNothing) {
    auto record = makeRecord();
    // A game without moves is in no collection, so the day change has nothing to write. The path
    // still switches, and not even the games folder is created.
    record->startNewGame(19, 6.5f, 0, "a", "b");  // never played
    clock.set(2024, 5, 2, 8, 0, 0);
    LogCapture log;
    record->startNewGame(19, 6.5f, 0, "a", "b");
    EXPECT_FALSE(log.contains("Day changed - saving"));
    EXPECT_TRUE(log.contains("Day changed, new session file"));
    EXPECT_FALSE(fs::exists(games));
}

// A folder whose own name holds today's date does not hide the change.
TEST_F(SessionTest, DayChangeSeenWhenFolderNameHoldsTheDate) {
    // The full path now holds 2024-05-02 in its folder and 2024-05-01 in its file name. A search
    // for today's date in the whole path would find it and miss the change, so the file name has
    // to decide.
    useGamesFolder(dir.file("2024-05-02-games"));
    auto record = makeRecord();
    record->startNewGame(19, 6.5f, 0, "a", "b");
    record->move(kBlackD4, true);
    clock.set(2024, 5, 2, 9, 0, 0);
    record->startNewGame(19, 6.5f, 0, "a", "b");
    EXPECT_EQ(record->sessionPath(), games + "/2024-05-02.sgf");
    EXPECT_EQ(gamesOnDisk(games + "/2024-05-01.sgf"), 1u);
}

// The previous day's games are not dropped while they are not on disk.
TEST_F(SessionTest, FailedDayChangeSaveKeepsThePreviousDay) {
    auto record = makeRecord();
    record->startNewGame(19, 6.5f, 0, "a", "b");
    record->move(kBlackD4, true);
    fs::create_directories(dayFile());  // in the way of yesterday's file

    clock.set(2024, 5, 2, 0, 1, 0);
    LogCapture log;
    // The new game starts all the same, but the session stays with yesterday's file and
    // collection. One game is in it, so the new one is numbered #2 instead of starting over at #1.
    record->startNewGame(19, 6.5f, 0, "a", "b");
    EXPECT_TRUE(log.contains(spdlog::level::err, "could not be saved; still using " + dayFile()));
    EXPECT_EQ(record->sessionPath(), dayFile());
    EXPECT_EQ(record->gameCounter(), 1u);
    EXPECT_EQ(rawOf(*record->game()->root(), PropertyType::GN), "Game #2");

    // With the obstacle gone, the next start tries the change again and succeeds. Yesterday's file
    // then holds one game, because the game numbered #2 was never played.
    fs::remove(dayFile());
    record->startNewGame(19, 6.5f, 0, "a", "b");
    EXPECT_EQ(record->sessionPath(), dayFile("2024-05-02"));
    EXPECT_EQ(gamesOnDisk(dayFile()), 1u);
}

TEST_F(SessionTest, SetSessionPathSavesAChangedCollectionFirst) {
    auto record = makeRecord();
    record->startNewGame(19, 6.5f, 0, "a", "b");
    record->move(kBlackD4, true);
    // Another folder but the same file name, so the date still matches the clock and starting a
    // game below does not switch the path by itself.
    const std::string other = dir.file("elsewhere/2024-05-01.sgf");
    ASSERT_TRUE(record->setSessionPath(other));
    EXPECT_EQ(record->sessionPath(), other);
    // The collection belongs to the old path. Once it is written there it is dropped, and the next
    // move will load or create the one for the new path.
    EXPECT_EQ(record->sessionDocument(), nullptr);
    EXPECT_EQ(gamesOnDisk(dayFile()), 1u);

    // When that save fails, the session stays where it is.
    record->startNewGame(19, 6.5f, 0, "a", "b");
    // Gives the session at the new path an unsaved change, so that leaving it requires a save. The
    // folder created next stands where that file would go and makes the save fail.
    record->move(kBlackD4, true);
    fs::create_directories(other);
    EXPECT_FALSE(record->setSessionPath(dayFile()));
    EXPECT_EQ(record->sessionPath(), other);
    // The collection must still be in memory, as the move just made has not reached the disk.
    ASSERT_NE(record->sessionDocument(), nullptr);
}

}  // namespace
}  // namespace kivra::test
