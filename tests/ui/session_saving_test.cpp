// The session on disk while a game goes on: every move, undo and variation
// reaches the session file and the settings' note of the place in it without
// a save or a quit; and a quit whose save fails asks first (with the reason
// and the place the game will be kept), or in a script says so and quits, and
// the shutdown then writes the game to that place.
#include "../engine/FakeEngine.h"
#include "UiTestSupport.h"
#include "game/GameRecord.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

namespace kivra {
namespace {

namespace fs = std::filesystem;

// Two people at one board, GNU Go only as the coach; 9 x 9.
class SessionSavingTest : public test::BoardElementTest {
protected:
    void SetUp() override {
        BoardElementTest::SetUp();
        ElementGame::setup().startEngines = true;
        UserSettings::instance().setGameDefaults(9, 6.5f, 0, "Human", "Human");
    }
    nlohmann::json configRoot() override {
        nlohmann::json root =
            configWithBots(nlohmann::json::array({test::gnuGoEntry("Coach", {{"main", 1}, {"timeout_ms", 30000}})}));
        root["sgf_dialog"]["games_path"] = gamesPath();
        return root;
    }
    virtual std::string gamesPath() { return dir.file("games"); }

    bool loopUntil(const std::function<bool()>& done) { return BoardElementTest::loopUntil(*game, done); }
    bool settled() { return game->control.acceptsUiEvents() && game->control.isIdle(); }
    void startPlaying() {
        game = loadMain();
        ASSERT_NE(game, nullptr);
        ASSERT_TRUE(loopUntil([&] { return settled() && game->controller.isHumanToMove(); })) << log->dump();
    }
    SnapshotPtr snap() const { return game->model.snapshot(); }
    void run(const std::string& line) { game->control.executeCommandLine(line); }
    std::string message() { return byId("lblMessage")->GetInnerRML(); }
    void play(int x, int y) {
        const uint64_t before = snap()->moveCount;
        const std::string click = "click " + std::to_string(x) + " " + std::to_string(y);
        run(click);
        run(click);
        ASSERT_TRUE(loopUntil([&] { return settled() && snap()->moveCount == before + 1; })) << log->dump();
    }
    static std::string readAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The session file and the settings file once the writes asked for so
    // far are done: the change reaches the autosave just after the snapshot
    // that shows it, so the test looks until both say what it expects.
    bool onDiskEventually(const std::vector<std::string>& inFile, int pathLength, std::string& text,
                          nlohmann::json& settings) {
        return loopUntil([&] {
            game->autosave.waitIdle();
            text = readAll(game->model.gameRecord().sessionPath());
            settings = nlohmann::json::parse(readAll(UserSettings::instance().filePath()), nullptr, false);
            for (const std::string& part : inFile)
                if (text.find(part) == std::string::npos) return false;
            return settings.is_object() && settings.contains("session") &&
                   settings["session"].value("tree_path_length", -1) == pathLength;
        });
    }

    ElementGame* game = nullptr;
};

TEST_F(SessionSavingTest, EveryChangeReachesTheSessionFileAsItHappens) {
    startPlaying();
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> inFile;  // SGF the session file holds afterwards
        int pathLength;                   // the place the next start returns to
    };
    const std::vector<Step> steps = {
        {"Black plays", [&] { play(2, 2); }, {";B[cg]"}, 1},
        {"White plays", [&] { play(6, 6); }, {";B[cg];W[gc]"}, 2},
        {"a move taken back",
         [&] {
             run("undo move");
             ASSERT_TRUE(loopUntil([&] { return settled() && snap()->moveCount == 1; })) << log->dump();
         },
         {";B[cg];W[gc]"},
         1},
        {"a variation", [&] { play(5, 5); }, {";B[cg]", "W[fd]", "W[gc]"}, 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        std::string text;
        nlohmann::json settings;
        EXPECT_TRUE(onDiskEventually(step.inFile, step.pathLength, text, settings))
            << text << "\n" << settings.dump() << "\n" << log->dump();
        EXPECT_EQ(settings["session"]["file"], game->model.gameRecord().sessionPath());
        EXPECT_FALSE(game->model.gameRecord().unsaved());
    }
}

// An observer after the autosave that keeps the controller until the write it
// woke has finished, as a slow observer may: whatever the controller changes
// only after telling the observers is then missing from that write.
class WaitsForTheAutosave : public GameObserver {
public:
    explicit WaitsForTheAutosave(SessionAutosave& autosave) : autosave_(autosave) {}
    void onStonePlaced(const Move&) override {}
    void onGameMove(const Move&, const std::string&) override {}
    void onKomi(float) override { autosave_.waitIdle(); }
    void onHandicap(const std::vector<Vertex>&) override {}
    void onNewGame(int) override {}
    void onBoardChange(const Board&) override {}
    void onPlayerChanged(int, const std::string&) override {}

private:
    SessionAutosave& autosave_;
};

TEST_F(SessionSavingTest, AKomiChangedInReviewReachesTheSessionFileOnItsOwn) {
    startPlaying();
    play(2, 2);
    play(6, 6);
    std::string text;
    nlohmann::json settings;
    ASSERT_TRUE(onDiskEventually({";B[cg];W[gc]", "KM[6.5]"}, 2, text, settings)) << text << log->dump();

    run("navigate_back");
    ASSERT_TRUE(loopUntil([&] { return settled() && snap()->moveCount == 1; })) << log->dump();
    ASSERT_EQ(game->model.getPhase(), GamePhase::paused);
    ASSERT_TRUE(onDiskEventually({";B[cg];W[gc]", "KM[6.5]"}, 1, text, settings)) << text << log->dump();

    WaitsForTheAutosave slow(game->autosave);
    game->controller.addObserver(&slow);
    run("komi 7.5");
    game->controller.removeObserver(&slow);
    EXPECT_EQ(snap()->komi, 7.5f);
    EXPECT_TRUE(onDiskEventually({";B[cg];W[gc]", "KM[7.5]"}, 1, text, settings)) << text << log->dump();
    EXPECT_EQ(text.find("KM[6.5]"), std::string::npos) << text;
    EXPECT_FALSE(game->model.gameRecord().sessionUnsaved());
}

// A new game clears the settings' note of the place to resume as its last
// step, while the autosave it woke may still be reading the game it
// replaces: that older note must not come back after the clearing. Many
// rounds, since the autosave's thread decides when it reads.
TEST_F(SessionSavingTest, ANewGameLeavesNoNoteOfTheProblemItReplaced) {
    startPlaying();
    UserSettings& settings = UserSettings::instance();
    const std::string file = dir.write("lib/two.sgf", "(;GM[1]SZ[9];B[aa];W[bb])(;GM[1]SZ[9]AB[ee])");
    int rounds = 0;
    for (int round = 1; round <= 60 && !HasFailure(); ++round) {
        rounds = round;
        run("load_tsumego " + file + " 1");
        ASSERT_TRUE(loopUntil([&] { return settled() && snap()->tsumego && snap()->gameIndex == 1; }))
            << log->dump();
        game->autosave.waitIdle();
        ASSERT_TRUE(settings.hasSessionRestore()) << "round " << round;
        run("new_game 9");
        ASSERT_FALSE(snap()->tsumego);
        // Every write the new game asked for is done.
        game->autosave.waitIdle();
        EXPECT_FALSE(settings.hasSessionRestore()) << "round " << round << ": " << settings.sessionFile();
    }
    EXPECT_EQ(rounds, 60);
}

// The autosave held up between reading the game and writing the note (here
// by the settings' lock, on a busy machine by the scheduler) while the game
// changes: the note written is that of the game as it is now.
TEST_F(SessionSavingTest, TheNoteWrittenIsOfTheGameAsItIsOnceTheWriteCanGoOn) {
    startPlaying();
    UserSettings& settings = UserSettings::instance();
    const std::string file = dir.write("lib/two.sgf", "(;GM[1]SZ[9];B[aa];W[bb])(;GM[1]SZ[9]AB[ee])");
    run("load_tsumego " + file + " 1");
    ASSERT_TRUE(loopUntil([&] { return settled() && snap()->tsumego && snap()->gameIndex == 1; })) << log->dump();
    // No write asked for or on its way from here on but the test's own.
    game->controller.interrupt();
    game->autosave.waitIdle();
    game->control.saveSessionState();
    ASSERT_TRUE(settings.sessionRestore().tsumegoMode);
    {
        const auto held = settings.lock();
        game->autosave.request();
        // The autosave's thread reaches the lock (nothing to wait on: it
        // blocks there); then the problem mode ends, as nothing but the model.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        game->model.setProblem(false);
        game->model.publishSnapshot();
    }
    game->autosave.waitIdle();
    EXPECT_EQ(settings.sessionFile(), file);
    EXPECT_FALSE(settings.sessionRestore().tsumegoMode) << "the note of the game before the change";
}

// One quit over a save that fails, as a person or a script meets it.
struct QuitCase {
    bool scripted;
    std::string settingsFile;  // the game goes beside it when it can
    std::string refugeFolder;  // where the game is found afterwards
};

// The games folder lies below a file: no session file can be written there.
class FailedSaveTest : public SessionSavingTest {
protected:
    void SetUp() override {
        dir.write("blocked", "a file where a folder should be");
        SessionSavingTest::SetUp();
    }
    std::string gamesPath() override { return dir.file("blocked/games"); }
    void quitAndShutDown(const QuitCase& c);
};

void FailedSaveTest::quitAndShutDown(const QuitCase& c) {
    ElementGame::setup().hooks.isScripted = [scripted = c.scripted] { return scripted; };
    UserSettings::instance().setFilePath(c.settingsFile);
    startPlaying();
    play(2, 2);
    const std::string session = game->model.gameRecord().sessionPath();

    run("quit");
    run("prompt_yes");  // the game is not finished: quit anyway
    if (!c.scripted) {
        // Nothing is lost yet: the person is told why and where the game will go.
        EXPECT_EQ(quits, 0);
        EXPECT_NE(message().find("could not be saved to " + session), std::string::npos) << message();
        EXPECT_NE(message().find("Not a directory"), std::string::npos) << message();
        EXPECT_NE(message().find(game->control.rescuePath()), std::string::npos) << message();
        run("prompt_no");
        EXPECT_EQ(quits, 0);
        EXPECT_EQ(snap()->moveCount, 1u) << "the game stays in memory";
        run("quit");
        run("prompt_yes");
        run("prompt_yes");
    }
    EXPECT_EQ(quits, 1);

    game->shutdownGame();
    const std::string refuge = game->control.rescuedTo;
    EXPECT_EQ(fs::path(refuge).parent_path(), fs::path(c.refugeFolder)) << refuge;
    const std::string text = readAll(refuge);
    EXPECT_NE(text.find(";B[cg]"), std::string::npos) << log->dump();
    EXPECT_TRUE(log->contains(spdlog::level::err, refuge)) << log->dump();
    EXPECT_FALSE(fs::exists(session));
}

TEST_F(FailedSaveTest, APersonIsAskedWithTheReasonAndTheGameIsKeptBesideTheSettings) {
    quitAndShutDown({false, dir.file("user.json"), dir.path().string()});
    // The settings tell the next start where the game went.
    const nlohmann::json settings = nlohmann::json::parse(readAll(dir.file("user.json")), nullptr, false);
    ASSERT_TRUE(settings.is_object());
    EXPECT_EQ(settings.value("kept_game", ""), game->control.rescuedTo);
}

TEST_F(FailedSaveTest, AScriptQuitsAndTheGameGoesToTheTemporaryFolderWhenTheSettingsFolderFails) {
    fs::create_directories(dir.file("tmp"));
    const char* previous = std::getenv("TMPDIR");
    const std::string saved = previous ? previous : "";
    setenv("TMPDIR", dir.file("tmp").c_str(), 1);
    quitAndShutDown({true, dir.file("blocked/user.json"), dir.file("tmp")});
    if (previous)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
}


// A start after a run whose session file could not be written: it names the
// file the game was kept in, until the person opens it or starts another game.
class KeptGameTest : public SessionSavingTest {
protected:
    void SetUp() override {
        SessionSavingTest::SetUp();
        kept = dir.write("2026-12-16-unsaved-101500.sgf", "(;GM[1]FF[4]SZ[9];B[cc];W[gg])");
        other = dir.write("other.sgf", "(;GM[1]FF[4]SZ[9];B[ee])");
        dir.write("user.json", nlohmann::json{{"kept_game", kept}}.dump());
        UserSettings::instance().load();
    }
    std::string noteOnDisk() {
        const nlohmann::json settings =
            nlohmann::json::parse(readAll(UserSettings::instance().filePath()), nullptr, false);
        return settings.is_object() ? settings.value("kept_game", "") : "";
    }
    std::string kept;
    std::string other;
};

TEST_F(KeptGameTest, TheStartNamesTheKeptFileUntilItIsOpened) {
    startPlaying();
    EXPECT_NE(message().find("it was kept in " + kept), std::string::npos) << message();
    EXPECT_TRUE(log->contains(spdlog::level::warn, "it was kept in " + kept)) << log->dump();
    EXPECT_EQ(UserSettings::instance().keptGame(), kept) << "shown, not yet forgotten";

    // Another file opened: the kept one is still to be found.
    run("load_sgf " + other);
    ASSERT_TRUE(loopUntil([&] { return settled() && snap()->mainLineMoves == 1; })) << log->dump();
    EXPECT_EQ(UserSettings::instance().keptGame(), kept);

    run("load_sgf " + kept);
    ASSERT_TRUE(loopUntil([&] { return settled() && snap()->mainLineMoves == 2; })) << log->dump();
    EXPECT_EQ(UserSettings::instance().keptGame(), "");
    EXPECT_EQ(noteOnDisk(), "");
}

TEST_F(KeptGameTest, ANewGameEndsTheNote) {
    startPlaying();
    ASSERT_EQ(noteOnDisk(), kept);
    run("new_game 9");
    ASSERT_TRUE(loopUntil([&] { return settled() && UserSettings::instance().keptGame().empty(); })) << log->dump();
    EXPECT_EQ(noteOnDisk(), "");
}

// What a kill -9 in the middle of a save leaves: the temporary files of
// session files and their backups, which the next start removes, and nothing
// else of what lies in the games folder.
TEST_F(SessionSavingTest, TheStartRemovesWhatAnUnfinishedSaveLeftAndNothingElse) {
    const std::vector<std::string> leftovers = {"games/2026-12-16.sgf.tmp", "games/2026-12-16.sgf.bak.tmp",
                                                "old/2025-01-31.sgf.tmp"};
    const std::vector<std::string> others = {"games/2026-12-16.sgf",     "games/notes.sgf.tmp",
                                             "games/2026-12-16.sgf.tmp.keep", "games/2026-12-16-unsaved-101500.sgf",
                                             "games/2026-12-16.sgf.bak", "games/2026-1-16.sgf.tmp",
                                             "games/x2026-12-16.sgf.tmp", "old/notes.tmp"};
    for (const std::string& name : leftovers) dir.write(name, "(;GM[1]FF[4]SZ[9];B[cc]");
    for (const std::string& name : others) dir.write(name, "(;GM[1]FF[4]SZ[9])");
    // The note of the last session names a session file in another folder.
    dir.write("old/2025-01-31.sgf", "(;GM[1]FF[4]SZ[9];B[cc])");
    dir.write("user.json", nlohmann::json{{"session", {{"file", dir.file("old/2025-01-31.sgf")}}}}.dump());
    UserSettings::instance().load();
    startPlaying();
    for (const std::string& name : leftovers) EXPECT_FALSE(fs::exists(dir.file(name))) << name;
    for (const std::string& name : others) EXPECT_TRUE(fs::exists(dir.file(name))) << name;
}


// A kill -9 after any move: the board element is run in a child process of
// this test program (the same test, told so by its environment) that
// restores the session from a shared folder as a start of the program does,
// notes the moves it found, plays one more and waits to be killed.
class KilledSessionTest : public SessionSavingTest {
protected:
    static const char* childFolder() { return std::getenv("KIVRA_KILLED_SESSION_FOLDER"); }
    std::string gamesPath() override {
        return childFolder() ? std::string(childFolder()) + "/games" : SessionSavingTest::gamesPath();
    }
    static std::string point(int move) {
        // Rows 0, 2, 4, 6 and 8, one stone beside the other: nothing is ever
        // captured, and the 45 points hold the two moves of every start even
        // when no kill loses one.
        return std::to_string((move - 1) % 9) + " " + std::to_string(2 * ((move - 1) / 9));
    }

    // Plays the next move (numbered after the moves on the board).
    void playNext() {
        const uint64_t before = snap()->moveCount;
        const std::string click = "click " + point(static_cast<int>(before) + 1);
        run(click);
        run(click);
        ASSERT_TRUE(loopUntil([&] { return snap()->moveCount == before + 1; })) << log->dump();
    }

    // Restores, notes the moves found, plays two moves as a quick player
    // does (the second once the first is written), says so and waits.
    void childRun(const std::string& folder) {
        UserSettings& settings = UserSettings::instance();
        settings.setFilePath(folder + "/user.json");
        if (fs::exists(folder + "/user.json")) settings.load();
        startPlaying();
        std::ofstream(folder + "/restored") << snap()->mainLineMoves << " " << snap()->moveCount;
        playNext();
        // The move reaches the autosave just after the snapshot that shows
        // it: waiting for the autosave alone may come before its request.
        ASSERT_TRUE(loopUntil([&] {
            game->autosave.waitIdle();
            return mainLineMovesIn(game->model.gameRecord().sessionPath()) ==
                   static_cast<int>(snap()->mainLineMoves);
        })) << log->dump();
        playNext();
        // Whole before the parent can see it.
        std::ofstream(folder + "/played.tmp") << snap()->moveCount;
        fs::rename(folder + "/played.tmp", folder + "/played");
        for (int i = 0; i < 6000; ++i) {
            pass(*game);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Starts the child; its process id.
    pid_t startChild() {
        fs::remove(dir.file("played"));
        fs::remove(dir.file("restored"));
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        const std::string filter = "--gtest_filter=KilledSessionTest.*";
        const std::string folder = "KIVRA_KILLED_SESSION_FOLDER=" + dir.path().string();
        const std::string logPath = dir.file("child.log");
        // The child is killed before its destructors run: its own scratch
        // folders go inside this test's, which goes with everything in it.
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e)
            if (std::string_view(*e).substr(0, 7) != "TMPDIR=") environment.emplace_back(*e);
        environment.push_back(folder);
        environment.push_back("TMPDIR=" + dir.path().string());
        std::vector<char*> envp;
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> args = {self, filter};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            const int out = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out >= 0) {
                dup2(out, 1);
                dup2(out, 2);
            }
            execve(argv[0], argv.data(), envp.data());
            _exit(121);
        }
        return pid;
    }

    int mainLineMovesOnDisk() {
        std::error_code none;  // no folder yet: nothing was written
        for (const auto& entry : fs::directory_iterator(dir.file("games"), none)) {
            if (entry.path().extension() != ".sgf") continue;
            return mainLineMovesIn(entry.path().string());
        }
        return 0;
    }
    // The main line of the game file at `path`; 0 before it exists, -1 when
    // it cannot be read.
    static int mainLineMovesIn(const std::string& path) {
        if (!fs::exists(path)) return 0;
        GameRecord record;
        LoadedGameInfo info;
        if (!record.loadFromSGF(path, info)) return -1;
        return static_cast<int>(record.getMainLineMoveCount());
    }
};

TEST_F(KilledSessionTest, AKillAfterAnyMoveLosesAtMostThatMoveAndTheNextStartShowsTheRest) {
    if (const char* folder = childFolder()) {
        childRun(folder);
        return;
    }
    constexpr int kKills = 20;
    int onDiskBefore = 0;
    for (int kill = 1; kill <= kKills; ++kill) {
        SCOPED_TRACE("start and kill " + std::to_string(kill));
        const auto before = test::tempDirContents();
        const pid_t pid = startChild();
        ASSERT_GT(pid, 0);
        const bool played = test::eventually([&] { return fs::exists(dir.file("played")); }, std::chrono::seconds(60));
        ::kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(played) << dir.read("child.log");
        EXPECT_TRUE(test::tempDirsMadeBy(pid, before).empty()) << "the killed child left its scratch folders behind";
        // The start showed every move on disk, at the end of the game or,
        // when the kill came between the game and the note of the place in
        // it, one move before.
        int restoredMainLine = -1, restoredToCursor = -1;
        std::istringstream(dir.read("restored")) >> restoredMainLine >> restoredToCursor;
        EXPECT_EQ(restoredMainLine, onDiskBefore);
        EXPECT_GE(restoredToCursor, onDiskBefore - 1);
        EXPECT_LE(restoredToCursor, onDiskBefore);
        // ...and the kill, right after a move, lost at most that move.
        const int onBoard = std::atoi(dir.read("played").c_str());
        const int onDisk = mainLineMovesOnDisk();
        EXPECT_EQ(onBoard, restoredToCursor + 2);
        EXPECT_GE(onDisk, onBoard - 1) << dir.read("child.log");
        EXPECT_LE(onDisk, onBoard);
        onDiskBefore = onDisk;
    }
    EXPECT_GE(onDiskBefore, kKills);
}
}  // namespace
}  // namespace kivra
