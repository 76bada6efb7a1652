// The session on disk while a game goes on: every move, undo and variation
// reaches the session file and the settings' note of the place in it without
// a save or a quit; and a quit whose save fails asks first (with the reason
// and the place the game will be kept), or in a script says so and quits, and
// the shutdown then writes the game to that place.
#include "../engine/FakeEngine.h"
#include "UiTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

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
            text = readAll(game->model.record.sessionPath());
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
        EXPECT_EQ(settings["session"]["file"], game->model.record.sessionPath());
        EXPECT_FALSE(game->model.record.unsaved());
    }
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
    const std::string session = game->model.record.sessionPath();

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

}  // namespace
}  // namespace kivra
