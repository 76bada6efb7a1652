// Saving the session collection: backups, results that no longer fit the main
// line, and every failure path leaving what was on disk in place.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "RecordTestSupport.h"

namespace kivra::test {
namespace {

namespace fs = std::filesystem;
using sgf::PropertyType;

class SaveTest : public RecordTest {
protected:
    std::unique_ptr<GameRecord> playedRecord() {
        auto record = makeRecord();
        record->startNewGame(19, 6.5f, 0, "a", "b");
        record->move(kBlackD4, true);
        return record;
    }
};

TEST_F(SaveTest, NothingToSave) {
    auto record = makeRecord();
    EXPECT_TRUE(record->save());
    record->startNewGame(19, 6.5f, 0, "a", "b");
    EXPECT_TRUE(record->save());
    EXPECT_FALSE(fs::exists(games));
}

TEST_F(SaveTest, BackupsRotateOverThreeSaves) {
    useGamesFolder(dir.file("deep/er/games"));
    auto record = playedRecord();
    ASSERT_TRUE(record->save());  // creates the missing folders
    const std::string first = *readWholeFile(dayFile());
    EXPECT_FALSE(fs::exists(dayFile() + ".bak"));

    record->move(kWhiteQ16, true);
    ASSERT_TRUE(record->save());
    const std::string second = *readWholeFile(dayFile());
    EXPECT_EQ(readWholeFile(dayFile() + ".bak"), first);
    EXPECT_FALSE(fs::exists(dayFile() + ".bak.old"));

    record->move(kBlackQ4, true);
    ASSERT_TRUE(record->save());
    EXPECT_EQ(readWholeFile(dayFile() + ".bak"), second);
    EXPECT_EQ(readWholeFile(dayFile() + ".bak.old"), first);
    EXPECT_NE(*readWholeFile(dayFile()), second);
    EXPECT_FALSE(fs::exists(dayFile() + ".tmp"));
}

TEST_F(SaveTest, ExplicitPathAndSuccessLine) {
    auto record = playedRecord();
    LogCapture log;
    const std::string other = dir.file("copy.sgf");
    ASSERT_TRUE(record->save(other));
    EXPECT_TRUE(log.contains(spdlog::level::info, "Writing sgf file [" + other + "] success!"));
    EXPECT_FALSE(record->unsaved());
    EXPECT_EQ(gamesOnDisk(other), 1u);
    EXPECT_FALSE(fs::exists(dayFile()));
}

// ---------------------------------------------------------------------------
// Results that no longer fit the main line
// ---------------------------------------------------------------------------

TEST_F(SaveTest, OwnScoreRemovedWhenPlayWentOn) {
    auto record = playedRecord();
    record->move(Move::pass(Color::White), true);
    record->move(Move::pass(Color::Black), true);
    record->finalizeGame(7.5f);
    ASSERT_TRUE(record->save());
    EXPECT_EQ(rawOf(*record->game()->root(), PropertyType::RE), "B+7.5");  // two passes: finished

    record->move(kWhiteQ16, true);  // played on after the end
    LogCapture log;
    ASSERT_TRUE(record->save());
    EXPECT_TRUE(log.contains(spdlog::level::info,
                             "Removing game result - main line is unfinished after modifications"));
    EXPECT_EQ(rawOf(*record->game()->root(), PropertyType::RE), "<none>");
    EXPECT_EQ(rawOf(*readCollection(dayFile())->games()[0]->root(), PropertyType::RE), "<none>");
}

TEST_F(SaveTest, ResignationKeptHoweverChanged) {
    auto record = playedRecord();
    record->move(Move::resign(Color::White), true);
    record->move(kWhiteQ16, true);  // played on past the resignation
    ASSERT_TRUE(record->save());
    EXPECT_EQ(rawOf(*record->game()->root(), PropertyType::RE), "B+R");
}

struct ForeignResultCase {
    const char* name;
    std::string file;  // the loaded game, cursor at the end of its main line
    int backSteps;     // undo this often before playing
    bool asMainLine;
    const char* expectedRE;  // after the play and a save
};

class ForeignResultTest : public SaveTest, public ::testing::WithParamInterface<ForeignResultCase> {};

// A result the program did not record stays unless play went on past the
// recorded end of the game.
TEST_P(ForeignResultTest, KeptUnlessContinuedPastTheEnd) {
    const ForeignResultCase& c = GetParam();
    dir.write("games/2024-05-01.sgf", c.file);
    auto record = makeRecord();
    LoadedGameInfo info;
    ASSERT_TRUE(record->loadFromSGF(dayFile(), info, 0, false));
    for (int i = 0; i < c.backSteps; ++i) record->undo();
    const Color toMove = record->getColorToMove();
    record->move(Move::normal(0, 0, toMove), c.asMainLine);
    ASSERT_TRUE(record->modified());
    ASSERT_TRUE(record->save());
    EXPECT_EQ(rawOf(*readCollection(dayFile())->games()[0]->root(), PropertyType::RE),
              std::string(c.expectedRE));
}

const std::string kImported = gameText("SZ[19]RE[B+3.5]PB[Cho]", {"dd", "pp", "dp", "pd"});
const std::string kOurs = gameText("US[Marvesta Kivra]SZ[19]RE[B+3.5]", {"dd", "pp", "dp", "pd"});

INSTANTIATE_TEST_SUITE_P(
    Cases, ForeignResultTest,
    ::testing::Values(ForeignResultCase{"SideVariation", kImported, 2, false, "B+3.5"},
                      ForeignResultCase{"NewMainLineInside", kImported, 2, true, "B+3.5"},
                      ForeignResultCase{"ContinuedPastEnd", kImported, 0, false, "<none>"},
                      ForeignResultCase{"OursSideVariation", kOurs, 2, false, "<none>"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Failure paths
// ---------------------------------------------------------------------------

TEST_F(SaveTest, FolderThatCannotBeCreated) {
    dir.write("blocker", "a file where a folder should be");
    useGamesFolder(dir.file("blocker/games"));
    auto record = playedRecord();
    LogCapture log;
    EXPECT_FALSE(record->save());
    EXPECT_TRUE(record->unsaved());
    EXPECT_EQ(log.countAtLeast(spdlog::level::err), 2u) << log.dump();
    EXPECT_TRUE(log.contains(spdlog::level::err, "Could not create folder [" + games + "]"));
    const std::string reason = record->lastSaveError();
    EXPECT_EQ(reason, std::make_error_code(std::errc::not_a_directory).message());
    EXPECT_TRUE(log.contains(spdlog::level::err, "Writing sgf file [" + dayFile() + "] failed: " + reason));
}

// A save asked for after every move, while the disk keeps refusing it for the
// same reason, tells it once: when the failure starts and when its reason
// changes, not once per move. A save that works again ends the run.
TEST_F(SaveTest, ASaveThatKeepsFailingForOneReasonTellsItOnce) {
    auto record = playedRecord();
    std::vector<FileReplacement> outcomes;
    record->setFileAccess(
        {.read = {}, .replace = [&outcomes](const std::string& path, std::string_view text) {
             const FileReplacement next = outcomes.back();
             return next.failed == FileReplacement::Step::None ? replaceFileDurably(path, text) : next;
         }});
    const FileReplacement denied{FileReplacement::Step::Open, "Permission denied"};
    const FileReplacement full{FileReplacement::Step::Write, "No space left on device"};
    const FileReplacement works{};
    struct Case {
        FileReplacement outcome;
        std::size_t told;  // warnings and errors of this save
    };
    const Case cases[] = {{denied, 2}, {denied, 0}, {denied, 0}, {full, 2},
                          {full, 0},   {works, 0},  {denied, 2}, {denied, 0}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "save " << ++n << ": " << c.outcome.error);
        outcomes.push_back(c.outcome);
        ASSERT_TRUE(record->move(Move::normal(n, 1, n % 2 ? Color::White : Color::Black), true));
        LogCapture log;
        const bool failing = c.outcome.failed != FileReplacement::Step::None;
        EXPECT_EQ(record->save(), !failing);
        EXPECT_EQ(log.countAtLeast(spdlog::level::warn), c.told) << log.dump();
        EXPECT_EQ(record->lastSaveError(), c.outcome.error);
        EXPECT_EQ(record->unsaved(), failing);
        if (c.told > 0) {
            EXPECT_TRUE(log.contains(spdlog::level::err,
                                     "Writing sgf file [" + dayFile() + "] failed: " + c.outcome.error));
        }
    }
}

TEST_F(SaveTest, FolderInTheWayOfTheBackupStillWritesTheFile) {
    auto record = playedRecord();
    ASSERT_TRUE(record->save());
    fs::create_directories(dayFile() + ".bak");
    record->move(kWhiteQ16, true);
    LogCapture log;
    EXPECT_TRUE(record->save());
    EXPECT_TRUE(log.contains(spdlog::level::warn, "Could not create backup " + dayFile() + ".bak"));
    EXPECT_FALSE(record->unsaved());
    EXPECT_TRUE(fs::is_directory(dayFile() + ".bak"));
    EXPECT_EQ(readCollection(dayFile())->games()[0]->root()->firstChild()->hasChildren(), true);
}

TEST_F(SaveTest, FolderInTheWayOfTheTemporaryFileKeepsTheOldFile) {
    auto record = playedRecord();
    ASSERT_TRUE(record->save());
    const std::string before = *readWholeFile(dayFile());
    fs::create_directories(dayFile() + ".tmp");
    record->move(kWhiteQ16, true);
    LogCapture log;
    EXPECT_FALSE(record->save());
    EXPECT_TRUE(record->unsaved());
    EXPECT_TRUE(
        log.contains(spdlog::level::err, "Writing sgf file [" + dayFile() + "] failed: Is a directory"))
        << log.dump();
    EXPECT_EQ(readWholeFile(dayFile()), before);
    EXPECT_EQ(readWholeFile(dayFile() + ".bak"), before);
    EXPECT_TRUE(fs::is_directory(dayFile() + ".tmp"));

    fs::remove(dayFile() + ".tmp");
    EXPECT_TRUE(record->save());
    EXPECT_NE(readWholeFile(dayFile()), before);
}

// A disk that takes no more bytes, as far as this process can tell: every
// write to a file fails (EFBIG) while it lives.
class FullDisk {
public:
    FullDisk() {
        getrlimit(RLIMIT_FSIZE, &previous_);
        signal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit none = previous_;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_FSIZE, &none);
    }
    ~FullDisk() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, signal_);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

private:
    rlimit previous_{};
    void (*signal_)(int) = nullptr;
};

TEST_F(SaveTest, ASaveOnAFullDiskLeavesEveryFileAsItWas) {
    auto record = playedRecord();
    for (const Move& move : {kWhiteQ16, kBlackQ4}) {
        ASSERT_TRUE(record->save());
        record->move(move, true);
    }
    ASSERT_TRUE(record->save());
    record->move(Move::normal(16, 16, Color::White), true);
    std::map<std::string, std::string> before;
    for (const auto& entry : fs::directory_iterator(games))
        before[entry.path().filename().string()] = *readWholeFile(entry.path().string());
    ASSERT_EQ(before.size(), 3u);  // the file, its backup and the backup before it

    LogCapture log;
    {
        FullDisk full;
        EXPECT_FALSE(record->save());
    }
    EXPECT_TRUE(record->unsaved());
    EXPECT_TRUE(
        log.contains(spdlog::level::err, "Writing sgf file [" + dayFile() + "] failed: File too large"))
        << log.dump();
    std::map<std::string, std::string> after;
    for (const auto& entry : fs::directory_iterator(games))
        after[entry.path().filename().string()] = *readWholeFile(entry.path().string());
    EXPECT_EQ(after, before);

    // With room again the save goes through and the backups rotate.
    EXPECT_TRUE(record->save());
    EXPECT_EQ(readWholeFile(dayFile() + ".bak"), before[fs::path(dayFile()).filename().string()]);
}

// Once the new file has taken the old one's place the save is done, even when
// the folder cannot be flushed after it.
TEST_F(SaveTest, AFolderNotFlushedAfterTheRenameStillCountsAsSaved) {
    auto record = playedRecord();
    record->setFileAccess({.read = {}, .replace = [](const std::string& path, std::string_view text) {
                               FileReplacement done = replaceFileDurably(path, text);
                               if (done.failed == FileReplacement::Step::None)
                                   done = {FileReplacement::Step::SyncFolder, "Input/output error"};
                               return done;
                           }});
    LogCapture log;
    EXPECT_TRUE(record->save());
    EXPECT_FALSE(record->unsaved());
    EXPECT_EQ(gamesOnDisk(dayFile()), 1u);
    EXPECT_TRUE(log.contains(spdlog::level::warn,
                             "Could not flush the folder of " + dayFile() + " to disk: Input/output error"));
    EXPECT_EQ(log.countAtLeast(spdlog::level::err), 0u) << log.dump();
    EXPECT_TRUE(log.contains(spdlog::level::info, "Writing sgf file [" + dayFile() + "] success!"));
}

// A save prepared under a lock is written later: a newer save may be written
// first, and a move may come in between. The file never goes back to an
// older text, and the unsaved flag stays up for a move the text lacks.
TEST_F(SaveTest, APreparedSaveKeepsTheOrderOfSavesAndTheUnsavedFlag) {
    auto movesOnDisk = [&] {
        auto document = readCollection(dayFile());
        int moves = 0;
        for (auto node = document->games()[0]->root()->firstChild(); node; node = node->firstChild()) ++moves;
        return moves;
    };
    {
        SCOPED_TRACE("a newer save written first");
        auto record = playedRecord();
        const GameRecord::PreparedSave older = record->prepareSave();
        record->move(kWhiteQ16, true);
        ASSERT_TRUE(record->save());
        EXPECT_TRUE(record->writeSave(older));  // dropped: the file holds the newer text
        EXPECT_EQ(movesOnDisk(), 2);
        EXPECT_FALSE(record->unsaved());
        EXPECT_FALSE(std::filesystem::exists(dayFile() + ".bak"));  // written once
    }
    std::filesystem::remove_all(games);
    {
        SCOPED_TRACE("a move while the text is written");
        auto record = playedRecord();
        const GameRecord::PreparedSave save = record->prepareSave();
        record->move(kWhiteQ16, true);
        ASSERT_TRUE(record->writeSave(save));
        EXPECT_EQ(movesOnDisk(), 1);
        EXPECT_TRUE(record->unsaved());
        ASSERT_TRUE(record->save());
        EXPECT_EQ(movesOnDisk(), 2);
        EXPECT_FALSE(record->unsaved());
    }
}

TEST(WriteFileTest, ReplacesWholeFileAndLeavesNoTemporary) {
    TempDir dir;
    const std::string path = dir.write("a.txt", "old content that is longer");
    ASSERT_TRUE(writeFile(path, "new"));
    EXPECT_EQ(readWholeFile(path), "new");
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    ASSERT_TRUE(writeFile(dir.file("sub/dir/b.txt"), ""));
    EXPECT_EQ(readWholeFile(dir.file("sub/dir/b.txt")), "");
}

TEST(ReadWholeFileTest, BytesAsTheyAre) {
    TempDir dir;
    const std::string bytes("\xef\xbb\xbf(;C[\r\n\x00\xff])", 14);
    EXPECT_EQ(readWholeFile(dir.write("raw.sgf", bytes)), bytes);
    EXPECT_EQ(readWholeFile(dir.write("empty.sgf", "")), std::string());
    EXPECT_EQ(readWholeFile(dir.file("missing.sgf")), std::nullopt);
    EXPECT_EQ(readWholeFile(dir.path().string()), std::nullopt);
}

// ---------------------------------------------------------------------------
// The record mutex under several threads
// ---------------------------------------------------------------------------

// Moves, komi, saves and new games from three threads while a fourth reads
// the flags and paths that other threads may read at any time.
TEST_F(SaveTest, LockedOperationsFromSeveralThreads) {
    auto record = playedRecord();
    std::atomic<bool> stop{false};
    std::thread player([&] {
        for (int i = 0; i < 200; ++i)
            record->move(Move::normal(i % 19, (i / 19) % 19, i % 2 ? Color::White : Color::Black), true);
    });
    std::thread saver([&] {
        for (int i = 0; i < 20; ++i) EXPECT_TRUE(record->save());
    });
    std::thread setter([&] {
        for (int i = 0; i < 100; ++i) {
            record->setKomi(static_cast<float>(i) + 0.5f);
            record->updatePlayers("a", "b");
            record->finalizeGame(static_cast<float>(i));
        }
    });
    std::thread reader([&] {
        size_t seen = 0;
        while (!stop.load()) {
            seen += record->sessionPath().size() + record->externalPath().size() + record->unsaved() +
                    record->tsumegoMode();
            std::this_thread::yield();
        }
        EXPECT_GT(seen, 0u);
    });
    player.join();
    saver.join();
    setter.join();
    stop.store(true);
    reader.join();
    ASSERT_TRUE(record->save());
    std::unique_lock lock = record->lock();
    EXPECT_EQ(record->getMoveCount(), 201u);
    EXPECT_EQ(gamesOnDisk(dayFile()), 1u);
}

}  // namespace
}  // namespace kivra::test
