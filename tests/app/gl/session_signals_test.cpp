// The program as a child process with a game in progress, ended from
// outside: a termination signal (kill, Ctrl+C, a logout) ends it as "quit"
// does, with the game saved and exit code 0. (A kill -9 after any move is
// tested on the board element, which starts much faster: ui_tests.) While it
// runs, a second start in its folder is refused and changes nothing there;
// once it has gone, however it went, a start there finds its game.
#include "game/GameRecord.h"

#include "TempDir.h"
#include "gl_test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace kivra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Two people at a 9 x 9 board, GNU Go only as the coach.
class SessionOnSignals : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory_symlink(test::sourceDir() / "config", dir_.path() / "config");
        dir_.write("scenario-user.json", R"({"sound_enabled": false})");
    }

    // Starts the program on `script` (written to the folder); its process id.
    pid_t start(const std::string& script) {
        dir_.write("run.scn", script);
        fs::remove(dir_.file("marker.ppm"));
        std::vector<std::string> args = {test::kivraBinary(), "--script",       "run.scn", "--config", config(),
                                         "--user-settings",   "scenario-user.json", "-v",    "info"};
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        const std::string folder = dir_.path().string();
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(folder.c_str()) != 0) _exit(120);
            const int out = open("output.txt", O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (out >= 0) {
                dup2(out, 1);
                dup2(out, 2);
            }
            execv(argv[0], argv.data());
            _exit(121);
        }
        return pid;
    }

    // Waits for the script's marker picture; false when the program ended
    // first or it never came.
    bool awaitMarker(pid_t pid) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (fs::exists(dir_.file("marker.ppm"))) return true;
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                ADD_FAILURE() << "the program ended before the marker:\n" << dir_.read("output.txt");
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
        ADD_FAILURE() << "no marker:\n" << dir_.read("output.txt");
        return false;
    }

    // The exit code, or 128 + the signal that ended it; -1 when it did not
    // end within the time (it is then killed).
    int awaitExit(pid_t pid) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (waitpid(pid, &status, WNOHANG) == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            std::this_thread::sleep_for(20ms);
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }

    // The session file's text; empty when there is none.
    std::string sessionFile() {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(dir_.file("games"), ec))
            if (entry.path().extension() == ".sgf") return dir_.read("games/" + entry.path().filename().string());
        return {};
    }

    // The moves of the main line of the last game of the session file.
    int movesInSessionFile() {
        for (const auto& entry : fs::directory_iterator(dir_.file("games"))) {
            if (entry.path().extension() != ".sgf") continue;
            GameRecord record;
            LoadedGameInfo info;
            if (!record.loadFromSGF(entry.path().string(), info)) return -1;
            return static_cast<int>(record.getMainLineMoveCount());
        }
        return 0;
    }

    static std::string click(int move) {
        // Rows 1, 3, 5, one stone beside the other: nothing is ever captured.
        const std::string point = std::to_string((move - 1) % 9) + " " + std::to_string(1 + 2 * ((move - 1) / 9));
        return "click " + point + "\nclick " + point + "\nwait_idle\n";
    }

    static constexpr const char* kNewGameForTwo =
        "fail_fast\n"
        "wait_until syncing_ui == false\n"
        "switch_player white Human\n"
        "new_game 9\n"
        "wait_until board_size == 9\n"
        "wait_idle\n";

    static std::string config() {
        return (test::sourceDir() / "tests/scenarios/scenario-config.json").string();
    }

    test::TempDir dir_;
};

TEST_F(SessionOnSignals, ATerminationSignalSavesTheGameAndEndsLikeQuit) {
    struct Case {
        const char* name;
        int signal;
    };
    for (const Case& c : {Case{"kill", SIGTERM}, Case{"Ctrl+C", SIGINT}, Case{"logout", SIGHUP}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_.file("games"));
        std::string script = kNewGameForTwo;
        for (int move = 1; move <= 6; ++move) script += click(move);
        script += "expect move_count == 6\nscreenshot marker.ppm\nwait 60000\n";
        const pid_t pid = start(script);
        ASSERT_TRUE(awaitMarker(pid));
        kill(pid, c.signal);
        EXPECT_EQ(awaitExit(pid), 0) << dir_.read("output.txt");
        EXPECT_EQ(movesInSessionFile(), 6) << dir_.read("last_run.log");
    }
    // The picture the marker took shows the board with its six stones.
    const test::Ppm picture = test::readPpm(dir_.file("marker.ppm"));
    EXPECT_EQ(picture.width, 1024);
    fs::copy_file(dir_.file("marker.ppm"), test::screenshotPath("signal_six_moves.ppm"),
                  fs::copy_options::overwrite_existing);
}

TEST_F(SessionOnSignals, ASecondStartInTheFolderIsRefusedUntilTheFirstHasGone) {
    struct Case {
        const char* name;
        int signal;
    };
    for (const Case& c : {Case{"kill -9", SIGKILL}, Case{"kill", SIGTERM}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_.file("games"));
        std::string script = kNewGameForTwo;
        for (int move = 1; move <= 3; ++move) script += click(move);
        script += "expect move_count == 3\nscreenshot marker.ppm\nwait 60000\n";
        const pid_t first = start(script);
        ASSERT_TRUE(awaitMarker(first));
        // The third move is on its way to the disk beside the interface.
        for (int i = 0; i < 500 && movesInSessionFile() != 3; ++i) std::this_thread::sleep_for(20ms);
        ASSERT_EQ(movesInSessionFile(), 3);
        const std::string log = dir_.read("last_run.log");
        const std::string settings = dir_.read("scenario-user.json");
        const std::string game = sessionFile();

        // A script of its own, or a person at the launcher: both are refused
        // at once (an outer limit ends a start that is not).
        dir_.write("second.scn", std::string(kNewGameForTwo) + click(1) + "quit_when_done\n");
        for (const std::string second : {"--script second.scn ", ""}) {
            SCOPED_TRACE(second.empty() ? "from a launcher" : "scripted");
            EXPECT_EQ(test::runKivraProcess(dir_, second + "--config " + config() + " --user-settings scenario-user.json",
                                            "timeout -s KILL 60", "second.txt"),
                      3);
            EXPECT_NE(dir_.read("second.txt")
                          .find("Kivra is already running in " + dir_.path().string() + " (process " +
                                std::to_string(first) + ")"),
                      std::string::npos)
                << dir_.read("second.txt");
        }
        // The first's files are as it left them; its log goes on, not anew.
        EXPECT_EQ(dir_.read("last_run.log").rfind(log, 0), 0u) << dir_.read("last_run.log");
        EXPECT_EQ(dir_.read("last_run.log").find("second.scn"), std::string::npos);
        EXPECT_EQ(dir_.read("scenario-user.json"), settings);
        EXPECT_EQ(sessionFile(), game);
        EXPECT_FALSE(fs::exists(dir_.file("reports")));
        int status = 0;
        EXPECT_EQ(waitpid(first, &status, WNOHANG), 0) << "asked to come forward, the first went";

        kill(first, c.signal);
        awaitExit(first);
        dir_.write("third.scn", "fail_fast\nwait_until syncing_ui == false\nwait_until move_count == 3\nwait_idle\n" +
                                    click(4) + "expect move_count == 4\nquit_when_done\n");
        EXPECT_EQ(test::runKivraProcess(dir_, "--script third.scn --config " + config() +
                                                  " --user-settings scenario-user.json",
                                        "timeout -s KILL 60", "third.txt"),
                  0)
            << dir_.read("third.txt");
        EXPECT_EQ(movesInSessionFile(), 4) << dir_.read("last_run.log");
    }
}

}  // namespace
}  // namespace kivra
