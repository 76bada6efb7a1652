// Game set-up and file flows against a live game: new games with size,
// handicap and komi, the question before abandoning a game in progress, a
// new game asked for while an engine thinks, save and archive into a scratch
// games folder (with a folder in the way and archives within one second), and
// loads that fail or succeed as problems.
#include "../engine/ControllerTestSupport.h"
#include "UiTestSupport.h"
#include "app/log/MessageLog.h"
#include "app/recorder/SessionRecorder.h"
#include "docui/Input.h"
#include "engine/LocalHumanPlayer.h"
#include "game/GameRecord.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <random>
#include <sstream>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>

namespace kivra {
namespace {

namespace fs = std::filesystem;

// The board element with one engine as coach and white, the local human
// black; 9 x 9 from the game defaults.
class FlowTest : public test::BoardElementTest {
protected:
    void SetUp() override {
        BoardElementTest::SetUp();
        ElementGame::setup().startEngines = true;
        UserSettings::instance().setGameDefaults(9, 6.5f, 0, "Human", "Coach");
    }
    nlohmann::json configRoot() override { return configWithBots(nlohmann::json::array({engineEntry()})); }
    virtual nlohmann::json engineEntry() {
        return test::gnuGoEntry("Coach", {{"main", 1}, {"timeout_ms", 30000}});
    }

    bool loopUntil(const std::function<bool()>& done) { return BoardElementTest::loopUntil(*game, done); }
    void startPlaying() {
        game = loadMain();
        ASSERT_NE(game, nullptr);
        ASSERT_TRUE(loopUntil([&] { return settled(); })) << log->dump();
    }
    // Ready, nothing running, and whoever is to move may be asked.
    bool settled() { return game->control.acceptsUiEvents() && game->control.isIdle(); }
    bool humanMayPlay() {
        return settled() && game->controller.isHumanToMove() && game->control.availableActions().play;
    }
    SnapshotPtr snap() const { return game->model.snapshot(); }
    void run(const std::string& line) { game->control.executeCommandLine(line); }
    std::string message() { return byId("lblMessage")->GetInnerRML(); }
    void playAndAwaitReply(int x, int y) {
        ASSERT_TRUE(loopUntil([&] { return humanMayPlay(); })) << log->dump();
        const uint64_t before = snap()->moveCount;
        run("click " + std::to_string(x) + " " + std::to_string(y));
        run("click " + std::to_string(x) + " " + std::to_string(y));
        ASSERT_TRUE(loopUntil([&] { return snap()->moveCount >= before + 2 && humanMayPlay(); })) << log->dump();
    }
    float stateKomi() {
        auto lock = game->model.lock();
        return game->model.state().komi;
    }
    int stateHandicap() {
        auto lock = game->model.lock();
        return game->model.state().handicap;
    }

    ElementGame* game = nullptr;
};

TEST_F(FlowTest, NewGamesTakeTheirSizeHandicapAndKomi) {
    if (!test::haveGnuGo()) GTEST_SKIP() << "GNU Go is not installed";
    startPlaying();
    ASSERT_EQ(game->model.boardSize(), 9);

    // Komi before play: the model, the record and the defaults.
    run("komi 3.5");
    EXPECT_EQ(stateKomi(), 3.5f);
    EXPECT_EQ(snap()->komi, 3.5f);
    EXPECT_EQ(UserSettings::instance().komi(), 3.5f);

    // An empty board needs no question: a 13 x 13 game at once.
    run("board_size 13");
    EXPECT_FALSE(game->promptPending());
    ASSERT_TRUE(loopUntil([&] { return settled(); }));
    EXPECT_EQ(game->model.boardSize(), 13);
    EXPECT_EQ(snap()->boardSize, 13);
    EXPECT_EQ(stateKomi(), 3.5f);
    EXPECT_EQ(UserSettings::instance().boardSize(), 13);

    // Three handicap stones: placed by the coach, komi 0.5, white to move.
    run("handicap 3");
    ASSERT_TRUE(loopUntil([&] { return settled(); }));
    EXPECT_EQ(game->model.boardSize(), 13);
    EXPECT_EQ(snap()->blackSetup.size(), 3u);
    EXPECT_EQ(stateHandicap(), 3);
    EXPECT_EQ(stateKomi(), 0.5f);
    EXPECT_EQ(snap()->colorToMove, Color::White);
    EXPECT_EQ(UserSettings::instance().handicap(), 3);
    EXPECT_TRUE(game->control.availableActions().start) << "the coach is to move";

    // "new_game" keeps the handicap and takes the new size.
    run("new_game 9");
    ASSERT_TRUE(loopUntil([&] { return settled(); }));
    EXPECT_EQ(game->model.boardSize(), 9);
    EXPECT_EQ(snap()->blackSetup.size(), 3u);
    EXPECT_EQ(snap()->moveCount, 0u);

    // The record of the new game carries the stones and the count (AB, HA).
    run("start");
    ASSERT_TRUE(loopUntil([&] { return snap()->moveCount >= 1 && humanMayPlay(); })) << log->dump();
    run("save");
    std::ifstream in(game->model.gameRecord().sessionPath());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("HA[3]"), std::string::npos) << text;
    EXPECT_NE(text.find("AB["), std::string::npos) << text;
    EXPECT_NE(text.find("SZ[9]"), std::string::npos) << text;
}

// A komi chosen before play, with or without a handicap.
struct KomiCase {
    const char* komi;  // as typed
    int handicap;
};

// GNU Go as the coach playing both colours, and the scripted engine beside
// it, which notes every command it is sent.
class KomiGameTest : public FlowTest, public ::testing::WithParamInterface<KomiCase> {
protected:
    nlohmann::json configRoot() override {
        nlohmann::json root = configWithBots(nlohmann::json::array(
            {FlowTest::engineEntry(), listener.entry("Listener", {{"timeout_ms", 10000}})}));
        root["sgf_dialog"]["games_path"] = dir.file("games");
        return root;
    }
    // GNU Go's own count of a saved game: "B+3.5", "W+10.5", "0".
    std::string gnuGoCount(const std::string& sgf) {
        const std::string commands = dir.write("count.gtp", "loadsgf " + sgf + "\nfinal_score\nquit\n");
        const std::string shell =
            std::string(test::kGnuGo) + " " + test::kGnuGoParameters + " < " + commands + " 2>/dev/null";
        FILE* out = popen(shell.c_str(), "r");
        if (!out) return "popen failed";
        std::string answers;
        char buffer[256];
        while (fgets(buffer, sizeof buffer, out)) answers += buffer;
        pclose(out);
        // The second answer is the count: "= W+10.5".
        std::istringstream lines(answers);
        std::string line;
        int answer = 0;
        while (std::getline(lines, line))
            if (line.rfind("= ", 0) == 0 && ++answer == 2) return line.substr(2);
        return "no count in: " + answers;
    }
    static std::string property(const std::string& sgf, const std::string& name) {
        const std::size_t at = sgf.find(name + "[");
        if (at == std::string::npos) return "";
        const std::size_t from = at + name.size() + 1;
        return sgf.substr(from, sgf.find(']', from) - from);
    }

    test::FakeEngine listener;
};

TEST_P(KomiGameTest, TheEnginesPlayAndCountWithTheKomiChosenBeforePlay) {
    if (!test::haveGnuGo()) GTEST_SKIP() << "GNU Go is not installed";
    const KomiCase& c = GetParam();
    startPlaying();
    if (c.handicap > 0) {
        run("handicap " + std::to_string(c.handicap));
        ASSERT_TRUE(loopUntil([&] { return settled() && stateHandicap() == c.handicap; })) << log->dump();
    }
    run("komi " + std::string(c.komi));
    EXPECT_EQ(stateKomi(), std::stof(c.komi));

    // Every engine is told, not only the record and the screen.
    const auto lastKomiTold = [&] {
        const std::vector<std::string> told = test::commandsStartingWith(listener.transcript(), "komi ");
        return told.empty() ? std::string() : told.back();
    };
    EXPECT_TRUE(loopUntil([&] { return lastKomiTold() == "komi " + std::string(c.komi); })) << lastKomiTold();
    ASSERT_TRUE(loopUntil([&] { return settled(); })) << log->dump();

    // GNU Go plays it out against itself, and the coach counts it.
    run("switch_player black Coach");
    run("start");
    ASSERT_TRUE(loopUntil([&] {
        return game->model.getPhase() == GamePhase::finished && snap()->hasResult && settled();
    })) << log->dump();
    // The session file takes the result as the game ends.
    const std::string sgf = game->model.gameRecord().sessionPath();
    std::string text;
    EXPECT_TRUE(loopUntil([&] {
        game->autosave.waitIdle();
        std::ifstream in(sgf);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return !property(text, "RE").empty();
    })) << text;
    EXPECT_EQ(property(text, "KM"), c.komi) << text;
    EXPECT_EQ(property(text, "RE"), gnuGoCount(sgf)) << text;
}

INSTANTIATE_TEST_SUITE_P(KomiBeforePlay, KomiGameTest,
                         ::testing::Values(KomiCase{"7.5", 0}, KomiCase{"0.5", 0}, KomiCase{"-3.5", 0},
                                           KomiCase{"7.5", 2}, KomiCase{"-3.5", 2}),
                         [](const ::testing::TestParamInfo<KomiCase>& info) {
                             std::string name = std::string(info.param.komi) + "_handicap" +
                                                std::to_string(info.param.handicap);
                             for (char& ch : name)
                                 if (ch == '.') ch = '_';
                                 else if (ch == '-') ch = 'm';
                             return name;
                         });

TEST_F(FlowTest, SizesTheBoardCannotHoldNeverReachIt) {
    if (!test::haveGnuGo()) GTEST_SKIP() << "GNU Go is not installed";
    startPlaying();
    EXPECT_FALSE(game->control.newGame(20));
    EXPECT_FALSE(game->control.newGame(1));
    std::vector<bool> results;
    game->control.setBoardSize(25, [&](bool done) { results.push_back(done); });
    game->control.setBoardSize(0, [&](bool done) { results.push_back(done); });
    EXPECT_EQ(results, (std::vector<bool>{false, false}));
    EXPECT_FALSE(game->promptPending());
    EXPECT_EQ(game->model.boardSize(), 9);
    EXPECT_TRUE(game->control.newGame(5));
    ASSERT_TRUE(loopUntil([&] { return settled(); }));
    EXPECT_EQ(game->model.boardSize(), 5);
}

TEST_F(FlowTest, AGameInProgressIsAbandonedOnlyAfterTheUserSaysYes) {
    if (!test::haveGnuGo()) GTEST_SKIP() << "GNU Go is not installed";
    startPlaying();
    playAndAwaitReply(2, 2);

    std::vector<bool> results;
    game->control.setBoardSize(13, [&](bool done) { results.push_back(done); });
    ASSERT_TRUE(game->promptPending());
    EXPECT_NE(message().find("Abandon the game in progress"), std::string::npos) << message();
    run("prompt_no");
    EXPECT_EQ(results, std::vector<bool>{false});
    EXPECT_EQ(game->model.boardSize(), 9);
    EXPECT_EQ(snap()->moveCount, 2u);

    run("board_size 13");
    ASSERT_TRUE(game->promptPending());
    run("prompt_yes");
    ASSERT_TRUE(loopUntil([&] { return settled(); }));
    EXPECT_EQ(game->model.boardSize(), 13);
    EXPECT_EQ(snap()->moveCount, 0u);
    // The game left behind was saved first.
    EXPECT_TRUE(fs::exists(game->model.gameRecord().sessionPath()));
}

// A size or a handicap chosen in its select while a game is in progress,
// answered "No": the game stays, and the select shows the game's value again,
// through later refreshes and the next new game.
TEST_F(FlowTest, ASelectAnsweredNoShowsTheGamesValueAgain) {
    if (!test::haveGnuGo()) GTEST_SKIP() << "GNU Go is not installed";
    startPlaying();
    // The size came from the command, not from a choice in the select.
    run("board_size 13");
    ASSERT_TRUE(loopUntil([&] { return settled() && snap()->boardSize == 13; })) << log->dump();
    playAndAwaitReply(2, 2);

    struct Case {
        const char* id;
        const char* chosen;
        const char* shown;  // the game's value
    };
    const Case cases[] = {{"selBoard", "19", "13"}, {"selectHandicap", "3", "0"}};
    const auto optionOf = [&](docui::ElementFormControlSelect* chosen, const std::string& value) {
        for (int i = 0; i < chosen->GetNumOptions(); ++i)
            if (chosen->GetOption(i)->GetAttribute("value", "") == value) return i;
        return -1;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto* chosen = select(c.id);
        ASSERT_NE(chosen, nullptr);
        ASSERT_EQ(chosen->GetValue(), c.shown);
        chosen->SetSelection(optionOf(chosen, c.chosen));
        pass(*game);
        ASSERT_TRUE(game->promptPending());
        run("prompt_no");
        pass(*game);
        EXPECT_EQ(chosen->GetValue(), c.shown);
        EXPECT_EQ(snap()->moveCount, 2u);
        EXPECT_EQ(snap()->boardSize, 13);
        EXPECT_EQ(snap()->handicap, 0);
    }

    run("new_game 13");
    if (game->promptPending()) run("prompt_yes");
    ASSERT_TRUE(loopUntil([&] { return settled() && snap()->moveCount == 0; })) << log->dump();
    pass(*game);
    for (const Case& c : cases) EXPECT_EQ(select(c.id)->GetValue(), c.shown) << c.id;
    EXPECT_EQ(byId("lblHandicap")->GetInnerRML(), "Handicap: 0");
}

// A stone picked up for Black is Black's: a take-back that makes it White's
// turn puts it back in Black's bowl, and the board is drawn again without it.
TEST_F(FlowTest, AStoneInHandGoesBackToItsBowlWhenItsColourIsNoLongerToMove) {
    if (!test::haveGnuGo()) GTEST_SKIP() << "GNU Go is not installed";
    startPlaying();
    playAndAwaitReply(2, 2);
    const auto bowls = [&] {
        auto lock = game->model.lock();
        return std::pair{game->model.state().blackBowl, game->model.state().whiteBowl};
    };
    const auto before = bowls();

    run("click 4 4");
    ASSERT_TRUE(game->controller.holdsStone());
    EXPECT_EQ(bowls(), std::pair(before.first - 1, before.second));
    pass(*game);

    // From here on, what the view is asked to draw again.
    run("undo move");
    uint32_t redrawn = 0;
    const auto frame = [&] {
        game->updateFrame();
        redrawn |= game->view.takeRepaint();
    };
    ASSERT_TRUE(test::eventually([&] {
        frame();
        return settled() && snap()->moveCount == 1;
    })) << log->dump();
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(snap()->colorToMove, Color::White);
    EXPECT_FALSE(game->controller.holdsStone());
    EXPECT_EQ(game->control.stateJson()["holds_stone"], false);
    EXPECT_EQ(bowls(), std::pair(before.first, before.second + 1)) << "White's stone is back in its bowl too";
    EXPECT_NE(redrawn & RepaintFlags::Stones, 0u) << "the stone in hand is left drawn";

    // Play: White answers; no stone is held until Black picks one up.
    run("start");
    ASSERT_TRUE(loopUntil([&] { return snap()->moveCount == 2 && humanMayPlay(); })) << log->dump();
    EXPECT_FALSE(game->controller.holdsStone());
    EXPECT_EQ(bowls(), before);
}

// The scripted engine, slow to answer its first genmove.
class SlowCoachTest : public FlowTest {
protected:
    nlohmann::json engineEntry() override {
        return fake.entry("Coach", {{"main", 1}, {"timeout_ms", 10000}});
    }
    test::FakeEngine fake{"on genmove#1 delay 1500\n"};
};

TEST_F(SlowCoachTest, ANewGameWaitsForTheThinkingEngine) {
    startPlaying();
    ASSERT_TRUE(loopUntil([&] { return humanMayPlay(); })) << log->dump();
    run("click 2 2");
    run("click 2 2");
    ASSERT_TRUE(loopUntil([&] { return game->controller.isEngineThinking(); })) << log->dump();
    EXPECT_TRUE(game->control.newGame(13));
    EXPECT_NE(message().find("Waiting for Coach..."), std::string::npos) << message();
    EXPECT_EQ(game->model.boardSize(), 9) << "nothing changes while the engine thinks";
    ASSERT_TRUE(loopUntil([&] { return settled() && game->model.boardSize() == 13; })) << log->dump();
    EXPECT_EQ(snap()->moveCount, 0u);
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

class FileTest : public SlowCoachTest {
protected:
    nlohmann::json engineEntry() override { return fake.entry("Coach", {{"main", 1}, {"timeout_ms", 10000}}); }
    void SetUp() override {
        SlowCoachTest::SetUp();
        fake.setScript("");
    }
    std::set<std::string> archives() const {
        std::set<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(dir.file("games"), ec)) {
            const std::string name = entry.path().filename().string();
            if (name.size() > 4 && name.find('T') != std::string::npos && name.ends_with(".sgf"))
                names.insert(name);
        }
        return names;
    }
    static std::string stampAt(std::time_t when) {
        std::tm local{};
        localtime_r(&when, &local);
        char text[32] = {};
        std::strftime(text, sizeof text, "%Y-%m-%dT%H-%M-%S", &local);
        return text;
    }
};

TEST_F(FileTest, SaveAndArchiveMoveTheSessionWithoutLosingAGame) {
    startPlaying();
    run("save");
    EXPECT_NE(message().find("Nothing to save"), std::string::npos) << message();
    run("archive");
    EXPECT_NE(message().find("Nothing to archive"), std::string::npos) << message();
    EXPECT_TRUE(archives().empty());

    // The save after every move would otherwise race the command below and
    // leave it nothing to save.
    game->autosave.stop();
    playAndAwaitReply(2, 2);
    const std::string session = game->model.gameRecord().sessionPath();
    run("save");
    EXPECT_TRUE(fs::exists(session));
    EXPECT_NE(message().find(session), std::string::npos) << message();

    // Archives already taken for this second and the next ones: the new one
    // gets a suffix and leaves them as they were.
    const std::time_t now = std::time(nullptr);
    for (int i = 0; i < 3; ++i) dir.write("games/" + stampAt(now + i) + ".sgf", "precious");
    const auto taken = archives();
    run("archive");
    EXPECT_FALSE(fs::exists(session)) << "the session file moved";
    auto made = archives();
    ASSERT_EQ(made.size(), taken.size() + 1) << log->dump();
    for (const auto& name : taken) EXPECT_EQ(dir.read("games/" + name), "precious") << name;
    std::string first;
    for (const auto& name : made)
        if (!taken.count(name)) first = name;
    EXPECT_NE(first.find("-2.sgf"), std::string::npos) << first;
    EXPECT_NE(dir.read("games/" + first).find(";B[cg];W["), std::string::npos) << dir.read("games/" + first);
    EXPECT_NE(message().find(first), std::string::npos) << message();

    // Play on and archive again at once: a second archive, the first intact.
    const std::string firstText = dir.read("games/" + first);
    playAndAwaitReply(6, 6);
    run("archive");
    made = archives();
    EXPECT_EQ(made.size(), taken.size() + 2) << log->dump();
    EXPECT_EQ(dir.read("games/" + first), firstText);
}

// A games folder that cannot be written (a file where it should be): the
// failure reaches the message log once, with the system's reason, however
// many moves ask for a save, and "save" says why on the message line.
TEST_F(FileTest, ASaveThatKeepsFailingSaysWhyOnce) {
    MessageLog& messages = MessageLog::instance();
    installMessageLogSink();
    startPlaying();
    const std::string session = game->model.gameRecord().sessionPath();
    ASSERT_EQ(fs::path(session).parent_path(), fs::path(dir.file("games")));
    dir.write("games", "a file where the games folder belongs");
    const std::string reason = std::make_error_code(std::errc::not_a_directory).message();
    const auto told = [&] {
        std::string all;
        for (const auto& entry : messages.entries()) all += entry.text + "\n";
        return all;
    };
    messages.clear();

    playAndAwaitReply(2, 2);
    game->autosave.waitIdle();
    const uint64_t first = messages.unseenCount.load();
    EXPECT_GE(first, 1u);
    EXPECT_NE(told().find("Writing sgf file [" + session + "] failed: " + reason), std::string::npos)
        << told();
    playAndAwaitReply(6, 6);
    playAndAwaitReply(2, 6);
    game->autosave.waitIdle();
    EXPECT_EQ(messages.unseenCount.load(), first) << told();
    pass(*game);
    EXPECT_EQ(byId("lblStatus")->GetInnerRML(),
              std::to_string(first) + " new error" + (first == 1 ? "" : "s"));

    run("save");
    EXPECT_NE(message().find("Save failed: " + session + " (" + reason + ")"), std::string::npos)
        << message();
    EXPECT_EQ(messages.unseenCount.load(), first) << told();

    // With the folder back, the next move is saved.
    fs::remove(dir.file("games"));
    playAndAwaitReply(6, 2);
    game->autosave.waitIdle();
    EXPECT_FALSE(game->model.gameRecord().unsaved());
    EXPECT_TRUE(fs::exists(session));
    messages.clear();
}

TEST_F(FileTest, AnArchiveThatCannotSaveStopsAndKeepsTheGame) {
    startPlaying();
    // Only the archive's own save: the one after every move would put the
    // file in place before the folder below could take it.
    game->autosave.stop();
    playAndAwaitReply(2, 2);
    const std::string session = game->model.gameRecord().sessionPath();
    // A folder where the session file belongs: the save cannot succeed.
    fs::create_directories(session);
    run("archive");
    EXPECT_NE(message().find("Save failed: " + session), std::string::npos) << message();
    EXPECT_TRUE(fs::is_directory(session)) << "nothing was renamed";
    EXPECT_TRUE(archives().empty());
    EXPECT_TRUE(game->model.gameRecord().unsaved()) << "the game is still only in memory, and still there";
    EXPECT_EQ(snap()->moveCount, 2u);

    // With the folder gone, the same command archives the game.
    fs::remove(session);
    run("archive");
    EXPECT_EQ(archives().size(), 1u) << log->dump();
}

TEST_F(FileTest, AFailedLoadSaysWhichFileAndWhyAndKeepsTheGame) {
    startPlaying();
    std::mt19937 random(40);
    std::string noise(100000, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    const std::string one = "(;GM[1]FF[4]SZ[9];B[cc])";
    dir.write("bad/one.sgf", one);
    fs::create_directories(dir.file("bad/folder.sgf"));
    ASSERT_EQ(mkfifo(dir.file("bad/fifo.sgf").c_str(), 0600), 0);
    fs::create_symlink("loop.sgf", dir.file("bad/loop.sgf"));
    struct Case {
        std::string command;
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {"load_sgf", dir.write("bad/empty.sgf", ""), "the file is empty"},
        {"load_sgf", dir.file("bad/fifo.sgf"), "it is not a regular file"},
        {"load_sgf", "/dev/zero", "it is not a regular file"},
        {"load_sgf", dir.file("bad/loop.sgf"), "Too many levels of symbolic links"},
        {"load_sgf", dir.file("bad/folder.sgf"), "it is a folder"},
        {"load_tsumego", dir.file("bad/missing.sgf"), "the file does not exist"},
        {"load_sgf", dir.write("bad/size0.sgf", "(;GM[1]FF[4]SZ[0])"), "its board size '0' is not supported"},
        {"load_sgf", dir.write("bad/size52.sgf", "(;GM[1]FF[4]SZ[52])"), "its board size '52' is not supported"},
        {"load_sgf", dir.write("bad/noise.sgf", noise), "it is not an SGF file"},
        {"load_sgf", dir.write("bad/words.sgf", "Dear diary (today) nothing; happened"), "it holds no game"},
        {"load_sgf", dir.file("bad/one.sgf") + " 3", "it has no game 4 (it holds 1)"},
    };
    const std::string shown = game->model.gameRecord().loadedPath();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        game->clearMessage();
        const std::string file = c.path.substr(0, c.path.find(' '));
        run(c.command + " " + c.path);
        ASSERT_TRUE(loopUntil([&] { return settled() && message().find("Cannot open") != std::string::npos; }))
            << log->dump();
        EXPECT_NE(message().find("Cannot open " + file + ": " + c.reason), std::string::npos) << message();
        EXPECT_EQ(game->model.boardSize(), 9);
        EXPECT_EQ(snap()->moveCount, 0u);
        EXPECT_EQ(game->model.gameRecord().loadedPath(), shown);
    }
    // A file that loads clears nothing it should not: the game it holds is shown.
    run("load_sgf " + dir.file("bad/one.sgf"));
    ASSERT_TRUE(loopUntil([&] { return settled() && snap()->moveCount == 1; })) << log->dump();
    EXPECT_EQ(game->model.gameRecord().loadFailure(), "");
}

TEST_F(FileTest, ProblemModeFollowsOnlyASuccessfulLoad) {
    startPlaying();
    const std::string problem = dir.write(
        "problems/two.sgf",
        "(;GM[1]FF[4]SZ[9]AB[cc][dc]AW[cd]PL[B];B[dd];W[ce])(;GM[1]FF[4]SZ[9]AB[ee]PL[B];B[ef])");
    log->clear();
    run("load_tsumego " + dir.file("problems/missing.sgf"));
    ASSERT_TRUE(loopUntil([&] { return settled(); }));
    EXPECT_TRUE(log->contains(spdlog::level::warn, "load_sgf: failed to load '" + dir.file("problems/missing.sgf")));
    EXPECT_FALSE(game->model.isProblem()) << "a failed load leaves the mode alone";
    EXPECT_FALSE(game->model.snapshot()->tsumego);

    log->clear();
    run("load_tsumego " + problem + " first");
    EXPECT_TRUE(log->contains(spdlog::level::warn, "load_sgf: 'first' is not a game index"));

    run("load_tsumego " + problem + " 0");
    ASSERT_TRUE(loopUntil([&] { return settled() && snap()->gameCount == 2; })) << log->dump();
    EXPECT_TRUE(game->model.isProblem());
    EXPECT_TRUE(game->model.gameRecord().tsumegoMode());
    EXPECT_TRUE(game->model.snapshot()->tsumego);
    EXPECT_EQ(snap()->gameIndex, 0);

    // Stepping through the collection: no step before the first or past the last.
    run("prev_game");
    pass(*game);
    EXPECT_EQ(snap()->gameIndex, 0);
    run("next_game");
    ASSERT_TRUE(loopUntil([&] { return settled() && snap()->gameIndex == 1; })) << log->dump();
    EXPECT_TRUE(game->model.isProblem());
    run("next_game");
    pass(*game);
    EXPECT_EQ(snap()->gameIndex, 1);

    // A plain load ends the problem mode.
    run("load_sgf " + problem);
    ASSERT_TRUE(loopUntil([&] { return settled() && snap()->gameIndex == 0; })) << log->dump();
    EXPECT_FALSE(game->model.isProblem());
    EXPECT_FALSE(game->model.snapshot()->tsumego);
}


// Black to live in the corner; each answer of the file is one line. Problem
// files often give a wrong answer only a comment, and answer it from the file.
const char* const kCornerProblem =
    "(;GM[1]FF[4]CA[UTF-8]SZ[9]PL[B]C[Black to play and live]"
    "AB[ac][bc][cc][dc][db][da]AW[ad][bd][cd][dd][ed][ec][eb][ea]"
    "(;B[bb]C[Correct];W[ba];B[ab]C[Two eyes])"
    "(;B[ab]C[Wrong];W[bb]C[One eye])"
    "(;B[ba]BM[1];W[bb])"
    "(;B[ca]TE[1];W[bb]C[Black lives in seki]))";

TEST_F(FileTest, AProblemIsSolvedOnlyByALineThatEndsWellForTheSolver) {
    startPlaying();
    const std::string problem = dir.write("problems/corner.sgf", kCornerProblem);
    struct Step {
        const char* point;  // SGF point of the solver's move
        uint64_t moves;     // moves on the board afterwards
        const char* shown;  // the verdict the message line shows afterwards, if any
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        const char* lastMove;  // SGF point of the last move on the board
    };
    const std::vector<Case> cases = {
        {"the right answer, to the end of its line", {{"bb", 2, ""}, {"ab", 3, "Solved!"}}, "ab"},
        {"a wrong answer that only its comment calls wrong", {{"ab", 2, "Wrong answer"}}, "bb"},
        {"a wrong answer marked BM", {{"ba", 2, "Wrong answer"}}, "bb"},
        {"an answer marked good whose line ends with the reply", {{"ca", 2, "Solved!"}}, "bb"},
        {"a move the problem does not hold", {{"cb", 1, "Wrong answer"}}, "cb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run("load_tsumego " + problem + " 0");
        ASSERT_TRUE(loopUntil([&] { return settled() && snap()->tsumego && snap()->moveCount == 0; }))
            << log->dump();
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.point);
            const Vertex v = sgfPointToVertex(step.point, 9);
            const std::string click = "click " + std::to_string(v.x) + " " + std::to_string(v.y);
            // The engines are brought to the problem first; the board takes no move meanwhile.
            ASSERT_TRUE(loopUntil([&] { return settled() && game->control.availableActions().play; }))
                << log->dump();
            run(click);
            run(click);
            ASSERT_TRUE(loopUntil([&] { return settled() && snap()->moveCount == step.moves; })) << log->dump();
            pass(*game);
            const std::string shown = message();
            if (*step.shown == '\0') {
                EXPECT_EQ(shown.find("Solved!"), std::string::npos) << shown;
                EXPECT_EQ(shown.find("Wrong answer"), std::string::npos) << shown;
            } else {
                EXPECT_NE(shown.find(step.shown), std::string::npos) << shown;
            }
        }
        EXPECT_EQ(vertexToSgfPoint(snap()->lastMove.vertex, 9), c.lastMove);
    }
}

// A problem's moves never join the day's session: after a wrong answer and
// the kibitz's reply, Save is not lit and names no file, and the day's file
// (none yet, then one holding a game of the day) is left exactly as it was.
TEST_F(FileTest, SaveInAProblemWritesNothingAndSaysSo) {
    startPlaying();
    const std::string problem = dir.write("problems/corner.sgf", kCornerProblem);
    const std::string session = game->model.gameRecord().sessionPath();
    const std::string backup = session + ".bak";
    const auto tryProblem = [&] {
        const bool existed = fs::exists(session);
        const std::string text = dir.read(session);
        const std::string backupText = dir.read(backup);
        const auto written = existed ? fs::last_write_time(session) : fs::file_time_type{};

        run("load_tsumego " + problem + " 0");
        ASSERT_TRUE(loopUntil([&] { return settled() && snap()->tsumego && snap()->moveCount == 0; }))
            << log->dump();
        ASSERT_TRUE(loopUntil([&] { return settled() && game->control.availableActions().play; }))
            << log->dump();
        const Vertex wrong = sgfPointToVertex("cb", 9);
        run("click " + std::to_string(wrong.x) + " " + std::to_string(wrong.y));
        run("click " + std::to_string(wrong.x) + " " + std::to_string(wrong.y));
        ASSERT_TRUE(loopUntil([&] { return settled() && snap()->moveCount == 1; })) << log->dump();
        ASSERT_TRUE(game->control.availableActions().kibitz);
        run("play once");
        ASSERT_TRUE(loopUntil([&] { return settled() && snap()->moveCount == 2; })) << log->dump();
        game->autosave.waitIdle();

        for (int press = 1; press <= 2; ++press) {
            SCOPED_TRACE("Save pressed " + std::to_string(press) + " times");
            EXPECT_FALSE(game->control.availableActions().save);
            game->clearMessage();
            run("save");
            game->autosave.waitIdle();
            EXPECT_NE(message().find("Nothing to save"), std::string::npos) << message();
            EXPECT_EQ(message().find(session), std::string::npos) << message();
            EXPECT_FALSE(game->control.availableActions().save);
            ASSERT_EQ(fs::exists(session), existed) << log->dump();
            if (existed) {
                EXPECT_EQ(dir.read(session), text);
                EXPECT_EQ(fs::last_write_time(session), written) << "the day's file was written again";
                EXPECT_EQ(dir.read(backup), backupText) << "its backups were rotated";
            }
        }
    };
    {
        SCOPED_TRACE("a fresh folder");
        tryProblem();
    }
    {
        SCOPED_TRACE("after a game of the day");
        run("new_game 9");
        playAndAwaitReply(2, 2);
        ASSERT_TRUE(loopUntil([&] {
            game->autosave.waitIdle();
            return !game->model.gameRecord().sessionUnsaved() && fs::exists(session);
        })) << log->dump();
        tryProblem();
    }
}

TEST_F(FileTest, TheSessionStateRemembersWhatTheNextStartShouldResume) {
    startPlaying();
    UserSettings& settings = UserSettings::instance();
    // An empty board of the session: start fresh next time, nothing to resume.
    game->control.saveSessionState();
    EXPECT_TRUE(settings.startFresh());
    EXPECT_FALSE(settings.hasSessionRestore());

    // A game of an opened collection, even without moves, is resumed there.
    const std::string file = dir.write("lib/two.sgf", "(;GM[1]SZ[9];B[aa];W[bb])(;GM[1]SZ[9]AB[ee])");
    run("load_tsumego " + file + " 1");
    ASSERT_TRUE(loopUntil([&] { return settled() && snap()->gameIndex == 1; })) << log->dump();
    game->control.saveSessionState();
    const SessionRestore restore = settings.sessionRestore();
    EXPECT_EQ(restore.file, file);
    EXPECT_EQ(restore.gameIndex, 1);
    EXPECT_TRUE(restore.isExternal);
    EXPECT_TRUE(restore.tsumegoMode);
    EXPECT_FALSE(restore.analysisMode);
    EXPECT_TRUE(fs::exists(settings.filePath())) << "written to disk";

    // A new game forgets it again.
    run("new_game 9");
    ASSERT_TRUE(loopUntil([&] { return settled(); }));
    EXPECT_FALSE(settings.hasSessionRestore());
}

TEST_F(FileTest, TheShaderChoiceIsRememberedByName) {
    startPlaying();
    game->control.selectShader(0);
    EXPECT_EQ(UserSettings::instance().shaderName(), "Wood");
    // Past the end the view wraps around, but no name is stored.
    game->control.selectShader(7);
    EXPECT_EQ(UserSettings::instance().shaderName(), "Wood");
    game->control.selectShader(1);
    EXPECT_EQ(UserSettings::instance().shaderName(), "") << "an entry without a name";
}

// Stepping through a collection: the seats and their selects name the
// players of the game on the board; an engine seated by hand stays.
TEST_F(FileTest, SteppingThroughACollectionShowsEachGamesPlayers) {
    startPlaying();
    const std::string path = dir.write("games/set.sgf",
                                       "(;GM[1]FF[4]SZ[9]PB[Magist]PW[Ding Shixiong];B[ee];W[cc])"
                                       "(;GM[1]FF[4]SZ[9]PB[Xie Erhao]PW[Magist];B[ee])"
                                       "(;GM[1]FF[4]SZ[9]PB[Rin]PW[Kato];B[cc];W[gg];B[ee])");
    const auto shown = [&](const char* id) {
        auto* list = select(id);
        const int at = list ? list->GetSelection() : -1;
        return at >= 0 ? list->GetOption(at)->GetInnerRML() : std::string("(none)");
    };
    const auto seats = [&] {
        const nlohmann::json s = game->control.stateJson();
        return std::make_pair(s["black_player"].get<std::string>(), s["white_player"].get<std::string>());
    };
    run("load_sgf " + path + " 0");
    ASSERT_TRUE(loopUntil([&] { return settled() && snap()->gameIndex == 0 && snap()->gameCount == 3; }))
        << log->dump();
    EXPECT_EQ(seats(), std::make_pair(std::string("Magist"), std::string("Ding Shixiong")));

    struct Step {
        const char* command;
        int index;
        const char* black;
        const char* white;
    };
    for (const Step step : {Step{"next_game", 1, "Xie Erhao", "Magist"}, Step{"next_game", 2, "Rin", "Kato"},
                            Step{"prev_game", 1, "Xie Erhao", "Magist"}}) {
        SCOPED_TRACE(step.command + std::string(" to ") + std::to_string(step.index));
        run(step.command);
        ASSERT_TRUE(loopUntil([&] { return settled() && snap()->gameIndex == step.index; })) << log->dump();
        pass(*game);
        EXPECT_EQ(seats(), std::make_pair(std::string(step.black), std::string(step.white)));
        EXPECT_EQ(shown("selectBlack"), step.black);
        EXPECT_EQ(shown("selectWhite"), step.white);
    }

    // The coach seated by hand plays on in the next game.
    run("switch_player white Coach");
    run("next_game");
    ASSERT_TRUE(loopUntil([&] { return settled() && snap()->gameIndex == 2; })) << log->dump();
    pass(*game);
    EXPECT_EQ(seats(), std::make_pair(std::string("Rin"), std::string("Coach")));
    EXPECT_EQ(shown("selectWhite"), "Coach");
}

// ---------------------------------------------------------------------------
// Play and seat commands
// ---------------------------------------------------------------------------

using CommandTest = FileTest;

TEST_F(CommandTest, SwitchPlayerFindsOnePlayerByIndexOrName) {
    startPlaying();
    auto& registry = game->controller.players();
    registry.addPlayer(std::make_shared<LocalHumanPlayer>("Ann"));
    registry.addPlayer(std::make_shared<LocalHumanPlayer>("Anna"));
    const auto players = game->controller.getPlayers();
    std::string known;
    std::size_t ann = 0, anna = 0, coach = 0;
    for (std::size_t i = 0; i < players.size(); ++i) {
        known += (i ? ", " : "") + std::to_string(i) + ":" + players[i]->name();
        if (players[i]->name() == "Ann") ann = i;
        if (players[i]->name() == "Anna") anna = i;
        if (players[i]->name() == "Coach") coach = i;
    }
    struct Case {
        std::string line;
        std::string warning;  // empty: accepted
        int seat;
        std::size_t seated;
    };
    const Case cases[] = {
        {"switch_player 2 0", "switch_player: '2' is not a colour (expected black or white)", 0, 0},
        {"switch_player red Ann", "switch_player: 'red' is not a colour (expected black or white)", 0, 0},
        {"switch_player white 99",
         "switch_player: player index 99 out of range (0.." + std::to_string(players.size() - 1) + ")", 0, 0},
        {"switch_player Black an", "switch_player: no unique player matching 'an' (known: " + known + ")", 0, 0},
        {"switch_player B ann", "", 0, ann},
        {"switch_player black NNA", "", 0, anna},
        {"switch_player w coa", "", 1, coach},
        {"switch_player 0 " + std::to_string(ann), "", 0, ann},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        log->clear();
        run(c.line);
        if (c.warning.empty()) {
            EXPECT_FALSE(log->contains(spdlog::level::warn, "switch_player")) << log->dump();
            EXPECT_EQ(game->controller.activePlayerIndex(c.seat), c.seated);
        } else {
            EXPECT_TRUE(log->contains(spdlog::level::warn, c.warning)) << log->dump();
        }
    }
    // A seat chosen in a select is recorded as the command line that does the same.
    game->control.switchPlayer(0, anna);
    EXPECT_EQ(SessionRecorder::instance().actions().back().line, "switch_player black Anna");
    EXPECT_EQ(UserSettings::instance().blackPlayer(), "Anna");
}

// A seat chosen in a select, or by a command line (a script's step, a
// binding), is recorded so that the line seats the same player again when a
// report is replayed, whatever the name holds.
TEST_F(CommandTest, ASeatChangeIsRecordedAsALineThatSeatsTheSamePlayer) {
    startPlaying();
    auto& registry = game->controller.players();
    struct Case {
        const char* name;
        const char* recorded;  // "#": by index
    };
    const Case cases[] = {
        {"GNU Go", "switch_player white \"GNU Go\""},
        {"Leela  Zero", "switch_player white \"Leela  Zero\""},
        {"Plain", "switch_player white Plain"},
        {"Say \"hi\"", "#"},
        {"Go #2", "#"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t index = registry.addPlayer(std::make_shared<LocalHumanPlayer>(c.name));
        game->control.switchPlayer(1, index);
        const std::string line = SessionRecorder::instance().actions().back().line;
        EXPECT_EQ(line, std::string(c.recorded) == "#" ? "switch_player white " + std::to_string(index)
                                                       : std::string(c.recorded));
        run("switch_player white 0");
        ASSERT_NE(game->controller.activePlayerIndex(1), index);
        log->clear();
        run(line);
        EXPECT_FALSE(log->contains(spdlog::level::warn, "switch_player")) << log->dump();
        EXPECT_EQ(game->controller.activePlayerIndex(1), index) << line;
        // The line as a script would give it records the same line.
        if (std::string(c.recorded) == "#") continue;
        run("switch_player white 0");
        run(std::string("switch_player white \"") + c.name + "\"");
        EXPECT_EQ(game->controller.activePlayerIndex(1), index);
        EXPECT_EQ(SessionRecorder::instance().actions().back().line, c.recorded);
    }
}

// A game set up in the selects is recorded as the commands that set it up,
// so that a bug report replays it on the same board with the same stones.
TEST_F(CommandTest, TheSetUpChosenInTheSelectsIsRecordedAsTheCommandsThatMakeIt) {
    startPlaying();
    const auto choose = [&](const char* id, const std::string& value) {
        auto* chosen = select(id);
        for (int i = 0; i < chosen->GetNumOptions(); ++i) {
            if (chosen->GetOption(i)->GetAttribute("value", "") != value) continue;
            const std::size_t before = SessionRecorder::instance().actions().size();
            chosen->SetSelection(i);
            pass(*game);
            // The first line the choice recorded (the seats the refresh then
            // shows again may follow it).
            const auto actions = SessionRecorder::instance().actions();
            return actions.size() > before ? actions[before].line : std::string("nothing recorded");
        }
        return std::string("no option ") + value;
    };
    EXPECT_EQ(choose("selBoard", "13"), "board_size 13");
    ASSERT_TRUE(loopUntil([&] { return settled() && snap()->boardSize == 13; })) << log->dump();
    EXPECT_EQ(choose("selectKomi", "7.5"), "komi 7.5");
    EXPECT_EQ(choose("selectHandicap", "2"), "handicap 2");
    ASSERT_TRUE(loopUntil([&] { return settled() && snap()->handicap == 2; })) << log->dump();
    const SnapshotPtr chosen = snap();

    run("board_size 19");
    ASSERT_TRUE(loopUntil([&] { return settled() && snap()->boardSize == 19; })) << log->dump();
    for (const char* line : {"board_size 13", "komi 7.5", "handicap 2"}) {
        run(line);
        ASSERT_TRUE(loopUntil([&] { return settled(); })) << line << "\n" << log->dump();
    }
    EXPECT_EQ(snap()->boardSize, chosen->boardSize);
    EXPECT_EQ(snap()->handicap, chosen->handicap);
    EXPECT_EQ(snap()->komi, chosen->komi);
}

TEST_F(CommandTest, ResignAtTheEndOnlyAndAClickOnAFinishedGameOffersANewOne) {
    startPlaying();
    playAndAwaitReply(2, 2);
    run("navigate_back");
    ASSERT_TRUE(loopUntil([&] { return !snap()->atEnd && settled(); }));
    run("resign");
    EXPECT_NE(message().find("Navigate to the end of the game to resign"), std::string::npos) << message();
    EXPECT_NE(game->model.getPhase(), GamePhase::finished);

    run("navigate_end");
    ASSERT_TRUE(loopUntil([&] { return snap()->atEnd && humanMayPlay(); }));
    run("resign");
    ASSERT_TRUE(loopUntil([&] { return game->model.getPhase() == GamePhase::finished && settled(); }))
        << log->dump();

    // A click on the finished game asks before clearing the board.
    UserSettings::instance().setGameDefaults(7, 4.5f, 0, "Human", "Coach");
    run("click 4 4");
    ASSERT_TRUE(game->promptPending());
    EXPECT_NE(message().find("Clear the board?"), std::string::npos) << message();
    run("prompt_yes");
    ASSERT_TRUE(loopUntil([&] { return settled() && game->model.boardSize() == 7; })) << log->dump();
    EXPECT_EQ(snap()->moveCount, 0u);
    EXPECT_EQ(stateKomi(), 4.5f);
    EXPECT_NE(game->model.getPhase(), GamePhase::finished);
}

TEST_F(CommandTest, AnalysisModeIsRefusedWithTwoHumansSeated) {
    startPlaying();
    const auto human = game->controller.activePlayerIndex(0);
    run("toggle_analysis_mode");
    EXPECT_EQ(game->controller.mode(), GameMode::Analysis);
    EXPECT_TRUE(byId("cmdAnalysisMode")->IsClassSet("selected"));
    run("toggle_analysis_mode");
    EXPECT_EQ(game->controller.mode(), GameMode::Match);
    run("switch_player white " + std::to_string(human));
    run("toggle_analysis_mode");
    EXPECT_EQ(game->controller.mode(), GameMode::Match);
    EXPECT_NE(message().find("Analysis mode answers every move"), std::string::npos) << message();
}

// A komi the game has begun with: the select that offered another says why
// it is refused and shows the game's komi again; one no option holds (from
// the command or a file) leaves no other value showing.
TEST_F(CommandTest, TheKomiSelectShowsTheGamesKomiWhateverItIsAndSaysWhyAChangeIsRefused) {
    startPlaying();
    auto* komi = select("selectKomi");
    const auto optionOf = [&](const std::string& value) {
        for (int i = 0; i < komi->GetNumOptions(); ++i)
            if (komi->GetOption(i)->GetAttribute("value", "") == value) return i;
        return -1;
    };
    ASSERT_GE(optionOf("7.5"), 0);
    pass(*game);
    ASSERT_EQ(komi->GetValue(), "6.5");

    // Before play a komi below zero is taken; the select shows none of its values.
    run("komi -3.5");
    pass(*game);
    EXPECT_EQ(stateKomi(), -3.5f);
    EXPECT_EQ(byId("lblKomi")->GetInnerRML(), "Komi: -3.5");
    EXPECT_EQ(komi->GetSelection(), -1) << komi->GetValue();
    run("komi 6.5");
    pass(*game);
    EXPECT_EQ(komi->GetValue(), "6.5");

    // Once play has begun, a choice in the select is refused with the reason.
    playAndAwaitReply(2, 2);
    log->clear();
    komi->SetSelection(optionOf("7.5"));
    EXPECT_EQ(stateKomi(), 6.5f);
    EXPECT_NE(message().find("Komi can only be changed before play starts"), std::string::npos) << message();
    EXPECT_EQ(komi->GetValue(), "6.5");
    pass(*game);
    EXPECT_EQ(komi->GetValue(), "6.5");
    EXPECT_EQ(log->countAtLeast(spdlog::level::err), 0u) << log->dump();

    // A record with a komi no option holds: nothing selected, not the last choice.
    const std::string path = dir.write("minus.sgf", "(;GM[1]FF[4]SZ[9]KM[-3.5];B[ee];W[cc])");
    run("load_sgf " + path + " 0");
    ASSERT_TRUE(loopUntil([&] { return settled() && snap()->komi == -3.5f; })) << log->dump();
    pass(*game);
    EXPECT_EQ(komi->GetSelection(), -1) << komi->GetValue();
    EXPECT_EQ(byId("lblKomi")->GetInnerRML(), "Komi: -3.5");
}

// ---------------------------------------------------------------------------
// Clicks and keys while the engines are brought into step
// ---------------------------------------------------------------------------

// The scripted engine as the coach, slow over every komi it is told: each
// time the engines are brought into step takes a while.
class SlowSyncTest : public FlowTest {
protected:
    nlohmann::json engineEntry() override {
        return fake.entry("Coach", {{"main", 1}, {"timeout_ms", 10000}});
    }
    bool syncing() const { return game->controller.syncStateNow() == SyncState::Syncing; }
    test::FakeEngine fake{"on komi delay 300\n"};
};

TEST_F(SlowSyncTest, AClickRightAfterAKomiChangeIsPlayedOnceTheEnginesAreInStep) {
    startPlaying();
    ASSERT_TRUE(loopUntil([&] { return humanMayPlay(); })) << log->dump();
    run("click 2 2");
    ASSERT_TRUE(game->controller.holdsStone());
    run("komi 7.5");
    ASSERT_TRUE(loopUntil([&] { return syncing(); })) << log->dump();
    run("click 2 2");
    EXPECT_FALSE(game->controller.holdsStone()) << "the stone is put down";
    ASSERT_TRUE(loopUntil([&] { return snap()->moveCount >= 2 && humanMayPlay(); })) << log->dump();
    const std::vector<Move> moves = snap()->moves;
    EXPECT_EQ(moves[0], Move::normal(2, 2, Color::Black));
    EXPECT_EQ(moves[1].color, Color::White) << "the coach answered";
    // The coach had the new komi before the move.
    const std::vector<std::string> told = fake.transcript();
    const auto komi = std::find(told.rbegin(), told.rend(), "komi 7.5");
    const auto played = std::find(told.begin(), told.end(), "play B C3");
    ASSERT_NE(komi, told.rend());
    ASSERT_NE(played, told.end());
    EXPECT_LT(komi.base() - 1 - told.begin(), played - told.begin());
}

// Left and Right at the end of a counted record, while the count given up
// by the first step has the coach started again and brought into step.
struct StepKeysCase {
    const char* keys;   // L and R released in turn; '|' waits for the engines' sync
    uint64_t expected;  // the move the board ends at
};

void PrintTo(const StepKeysCase& c, std::ostream* out) {
    *out << "keys \"" << c.keys << "\" end at move " << c.expected;
}

// A study record that Black won by 3.5, so its last position is counted;
// the coach's first count takes a minute, and once it is given up, starting
// it again and bringing it into step are slow.
class StepDuringResyncTest : public FlowTest, public ::testing::WithParamInterface<StepKeysCase> {
protected:
    nlohmann::json engineEntry() override {
        return fake.entry("Coach", {{"main", 1}, {"timeout_ms", 10000}, {"scoring_timeout_ms", 120000}});
    }
    std::size_t countsAsked() const {
        return test::commandsStartingWith(fake.transcript(), "final_status_list dead").size();
    }
    test::FakeEngine fake{"on final_status_list@1 delay 60000\non start@2 delay 300\non komi@2 delay 300\n"};
};

TEST_P(StepDuringResyncTest, TheBoardEndsWhereTheKeysSay) {
    const StepKeysCase& c = GetParam();
    startPlaying();
    const std::string path = dir.write(
        "study.sgf", "(;GM[1]FF[4]SZ[19]KM[6.5]RE[B+3.5];B[pd];W[dp];B[pq];W[dd];B[fq];W[cn];B[jp])");
    run("load_sgf " + path + " 0");
    ASSERT_TRUE(loopUntil([&] { return snap()->moveCount == 7 && countsAsked() == 1; })) << log->dump();
    ASSERT_TRUE(game->control.availableActions().navigate);

    for (const char* key = c.keys; *key; ++key) {
        if (*key == '|') {
            ASSERT_TRUE(loopUntil([&] {
                return game->controller.syncStateNow() == SyncState::Syncing &&
                       !game->controller.isNavigationBusy();
            })) << log->dump();
        } else if (*key == 'L' || *key == 'R') {
            const int id = *key == 'L' ? docui::Input::KI_LEFT : docui::Input::KI_RIGHT;
            game->control.keyPress(id, 0, true);
            game->control.keyPress(id, 0, false);
        }
    }
    ASSERT_TRUE(loopUntil([&] {
        return settled() && game->controller.syncStateNow() == SyncState::Synced && fake.starts() == 2;
    })) << log->dump();
    EXPECT_EQ(snap()->moveCount, c.expected);
    // The coach, started again, stands where the board does.
    const std::vector<std::string> played = test::commandsStartingWith(fake.transcript(), "play ");
    ASSERT_FALSE(played.empty());
    const std::vector<Move> moves = snap()->moves;
    ASSERT_EQ(moves.size(), c.expected);
    EXPECT_EQ(played.back(), "play " + moveToString(moves.back()));
}

INSTANTIATE_TEST_SUITE_P(CountGivenUp, StepDuringResyncTest,
                         ::testing::Values(StepKeysCase{"L R", 7}, StepKeysCase{"L | R", 7},
                                           StepKeysCase{"L | L L R", 5}),
                         [](const ::testing::TestParamInfo<StepKeysCase>& info) {
                             std::string name;
                             for (const char* key = info.param.keys; *key; ++key)
                                 if (*key == 'L')
                                     name += "Left";
                                 else if (*key == 'R')
                                     name += "Right";
                                 else if (*key == '|')
                                     name += "_Sync_";
                             return name;
                         });

// ---------------------------------------------------------------------------
// A move at the end of the line while a step back is on its way
// ---------------------------------------------------------------------------

struct MoveDuringStepCase {
    const char* name;
    const char* line;  // run once the step back is queued
};

void PrintTo(const MoveDuringStepCase& c, std::ostream* out) {
    *out << c.line;
}

// A record the person (Black) is to move at the end of; bringing the coach
// into step with it is slow, and the steps through the record wait for that.
class MoveDuringStepTest : public FlowTest, public ::testing::WithParamInterface<MoveDuringStepCase> {
protected:
    nlohmann::json engineEntry() override {
        return fake.entry("Coach", {{"main", 1}, {"timeout_ms", 10000}});
    }
    // Every move anywhere in the record's tree.
    std::vector<Move> movesInTree() {
        auto lock = game->model.lock();
        const GameRecord& record = game->model.gameRecord();
        sgf::NodePtr root = record.currentNode();
        while (root && root->parent()) root = root->parent();
        std::vector<Move> found;
        std::vector<sgf::NodePtr> open{root};
        while (!open.empty()) {
            const sgf::NodePtr node = open.back();
            open.pop_back();
            if (!node) continue;
            if (auto move = moveOfNode(*node, record.boardSize().columns)) found.push_back(*move);
            for (const sgf::NodePtr& child : node->children()) open.push_back(child);
        }
        return found;
    }
    test::FakeEngine fake{"on play#2 delay 2000\n"};
};

TEST_P(MoveDuringStepTest, IsRefusedAndNothingIsPlayedWhereTheStepsEnd) {
    const MoveDuringStepCase& c = GetParam();
    startPlaying();
    const std::string path = dir.write("two.sgf", "(;GM[1]FF[4]SZ[9]KM[6.5];B[ee];W[cc])");
    run("load_sgf " + path + " 0");
    // The coach has the record's first move and waits over the second.
    ASSERT_TRUE(loopUntil([&] {
        return snap()->moveCount == 2 && !test::commandsStartingWith(fake.transcript(), "play ").empty();
    })) << log->dump();
    ASSERT_TRUE(game->controller.isHumanToMove());
    run("click 2 2");
    ASSERT_TRUE(game->controller.holdsStone());

    SessionRecorder& recorder = SessionRecorder::instance();
    recorder.enabled = true;
    recorder.clear();
    run("undo move");
    ASSERT_TRUE(game->controller.isNavigationBusy()) << "the step back waits for the coach";
    run(c.line);
    const auto actions = recorder.actions();
    ASSERT_FALSE(actions.empty());
    EXPECT_EQ(actions.back().line, c.line);
    EXPECT_EQ(actions.back().refusal, "a step through the record was still on its way");
    if (std::string(c.line).rfind("click", 0) == 0) {
        EXPECT_TRUE(game->controller.holdsStone()) << "the stone stays in hand";
    }

    ASSERT_TRUE(loopUntil([&] {
        return settled() && game->controller.syncStateNow() == SyncState::Synced &&
               !game->controller.isNavigationBusy();
    })) << log->dump();
    EXPECT_EQ(snap()->moveCount, 1u) << "the step back was taken";
    EXPECT_NE(game->model.getPhase(), GamePhase::finished);
    for (const Move& move : movesInTree()) {
        EXPECT_EQ(move.type, MoveType::NORMAL) << moveToString(move);
        EXPECT_FALSE(move == Move::normal(2, 2, Color::Black)) << "the click's stone was played";
    }
    EXPECT_EQ(movesInTree().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(AtTheEndOfTheLine, MoveDuringStepTest,
                         ::testing::Values(MoveDuringStepCase{"Pass", "pass"},
                                           MoveDuringStepCase{"Resign", "resign"},
                                           MoveDuringStepCase{"Click", "click 2 2"}),
                         [](const ::testing::TestParamInfo<MoveDuringStepCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace kivra
