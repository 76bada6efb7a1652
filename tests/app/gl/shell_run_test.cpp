// The whole shell under a virtual X server: start-up, the main loop with a
// stand-in board element behind the loop's seam, the hover listener, a
// screenshot, the orderly shutdown and the exit codes of failed start-ups.
#include "app/FolderLock.h"
#include "app/Input.h"
#include "app/MainLoop.h"
#include "app/Shell.h"
#include "app/recorder/SessionRecorder.h"
#include "app/window/MainLoopClient.h"
#include "app/window/Window.h"
#include "config/UserSettings.h"

#include "TempDir.h"
#include "gl_test_support.h"

#include "docui/Docui.h"

#include <glad/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <utility>

namespace kivra {
namespace {

// What happened to the stand-in board elements, in order.
std::vector<std::string> boardEvents;

// A board element as the main loop sees it: counts passes, wants a frame
// when asked for one, draws a red square of its own in OnRender, and runs a
// script of per-pass actions.
class StubBoard : public docui::Element, public MainLoopClient {
public:
    // docui creates the element from the document's tag, so a test never holds it; the constructor
    // leaves its address in current for the callbacks, and the destructor clears it.
    explicit StubBoard(const std::string& tag) : docui::Element(tag) { current = this; }
    ~StubBoard() override {
        boardEvents.push_back("destroyed");
        current = nullptr;
    }

    // One pass of the loop. The count goes up first, so onPass sees 1 on the first pass. It runs
    // after the context's update, so what a callback changes in the documents is taken up by the
    // update of the next pass.
    void updateFrame() override {
        ++passes;
        if (docui::Context* context = GetContext()) context->Update();
        if (onPass) onPass(passes);
    }
    bool needsFrame() const override { return frameWanted; }
    double waitTimeout() const override { return timeout; }
    // Keeps each request, so that tests can count them, and makes the board want a frame as a real
    // change would.
    void requestRepaint(unsigned bits) override {
        repaintRequests.push_back(bits);
        frameWanted = true;
    }
    // Hands the path over once and leaves it empty, so one request gives one picture. It also
    // withdraws the wish for a frame, and nothing else in this class does: after a drawn frame the
    // board is idle until requestRepaint or a test sets frameWanted again.
    std::string takeScreenshotPath() override {
        frameWanted = false;
        return std::exchange(screenshot, {});
    }
    void shutdownGame() override { boardEvents.push_back("shutdownGame"); }

    static inline StubBoard* current = nullptr;
    // Static because a test sets it before the run, when no board exists yet. The callbacks hold
    // references to locals of their test, so ShellRun::SetUp drops the one left by the test
    // before.
    static inline std::function<void(int)> onPass;
    int passes = 0;
    int frames = 0;
    bool frameWanted = true;
    // In seconds. The short wait keeps passes coming while nothing is drawn, which the tests that
    // count passes rely on; 0 means waiting without limit.
    double timeout = 0.01;
    std::string screenshot;
    std::vector<unsigned> repaintRequests;

protected:
    void OnRender() override {
        ++frames;
        // Raw GL in docui's drawing order, as the board view draws.
        glEnable(GL_SCISSOR_TEST);
        // The scissor box confines glClear, which would otherwise paint the whole window red. It
        // covers x 40 to 159 and y 100 to 219, counted from the bottom left corner.
        glScissor(40, 100, 120, 120);
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // Left on, the scissor test would cut off whatever is drawn after the board.
        glDisable(GL_SCISSOR_TEST);
    }
};

// Registered by its address, so it lives at namespace scope and outlasts each run of the shell.
docui::ElementInstancerGeneric<StubBoard> stubInstancer;

// The default hooks with one replaced: a "game" tag in a fixture document now creates a StubBoard,
// while the other hooks stay as the program has them.
InterfaceHooks stubInterface() {
    InterfaceHooks hooks = defaultInterfaceHooks();
    hooks.registerInterface = [](docui::Context&, const std::string&) {
        docui::Factory::RegisterElementInstancer("game", &stubInstancer);
    };
    return hooks;
}

// Runs the shell inside the test process, in a scratch folder made the current one. A test writes
// a configuration with config(), puts its steps into StubBoard::onPass keyed by the pass number,
// and calls run(), which comes back once a step has called requestQuit().
class ShellRun : public ::testing::Test {
protected:
    void SetUp() override {
        boardEvents.clear();
        StubBoard::onPass = nullptr;
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());  // last_run.log and the settings land here
    }
    // The old folder becomes current again before dir_ is destroyed as a member. The settings are
    // one instance for the whole process, so they are reset for the next test.
    void TearDown() override {
        std::filesystem::current_path(previous_);
        UserSettings::instance().resetForTests();
    }
    // Writes config.json with the fixture folder `gui` and one font. `extra` is pasted in behind
    // the "fonts" object and so has to begin with a comma: `, "camera": {"distance": 5}` gives
    // {"gui": ..., "fonts": {...}, "camera": {"distance": 5}}.
    std::string config(const std::string& gui, const std::string& extra = "") {
        const std::string fixtures = (test::sourceDir() / "tests/app/fixtures").string();
        const std::string font = (test::sourceDir() / "config/fonts/DejaVuSans.ttf").string();
        return dir_.write("config.json", R"({"gui": ")" + fixtures + "/" + gui + R"(", "fonts": {"gui": [")" +
                                             font + R"("]})" + extra + "}");
    }
    // Names the settings file in the scratch folder and gives no script, so this is an interactive
    // run; `extra` goes behind these arguments. Returns the shell's exit code.
    int run(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {"--config", dir_.file("config.json"), "--user-settings",
                                         dir_.file("settings.json")};
        args.insert(args.end(), extra.begin(), extra.end());
        return runKivra(args, stubInterface(), ScenarioHooks{});
    }

    test::TempDir dir_;
    std::filesystem::path previous_;
};

TEST_F(ShellRun, StartsDrawsTakesAScreenshotAndShutsDownInOrder) {
    config("gui_board", R"(, "camera": {"distance": 5})");
    const std::string shot = test::screenshotPath("shell_board_seam.ppm");
    // The output folder outlives the run, so an old picture is removed first; otherwise it could
    // pass for the new one.
    std::filesystem::remove(shot);
    int framesBeforeIdle = -1;
    StubBoard::onPass = [&](int pass) {
        StubBoard& board = *StubBoard::current;
        // Read before pass 3 has drawn, so the number covers passes 1 and 2: one frame means that
        // the second pass drew nothing.
        if (pass == 3) framesBeforeIdle = board.frames;
        if (pass == 5) {
            board.screenshot = shot;
            board.frameWanted = true;
        }
        // Three passes after the request, which leaves time for the frame that writes the picture.
        if (pass == 8) requestQuit();
    };
    // An option the program does not know and a stray word must not keep it from starting.
    EXPECT_EQ(run({"--unknown-option", "stray"}), 0);

    // The first pass drew (a frame was wanted); then the loop waited instead
    // of drawing, until the screenshot asked for a frame.
    EXPECT_EQ(framesBeforeIdle, 1);
    // The game is shut down while its element still exists; the other way round the call would
    // reach a destroyed board.
    EXPECT_EQ(boardEvents, (std::vector<std::string>{"shutdownGame", "destroyed"}));
    EXPECT_TRUE(std::filesystem::exists("last_run.log"));
    // The camera distance of the configuration has reached the settings.
    EXPECT_TRUE(UserSettings::instance().hasConfigCamera());
    EXPECT_FLOAT_EQ(UserSettings::instance().configCamera().distance, 5.0f);
    // Both globals are cleared at the end, so nothing after the run finds a context or window that
    // is gone.
    EXPECT_EQ(rmlContext, nullptr);
    EXPECT_EQ(currentWindow(), nullptr);

    const test::Ppm picture = test::readPpm(shot);
    ASSERT_EQ(picture.width, 1024);
    ASSERT_EQ(picture.height, 768);
    // The board's own square (GL rows from the bottom: y 100..219 is
    // 548..667 from the top), the page and the control bar.
    EXPECT_TRUE(test::near(picture.at(100, 600), 255, 0, 0));
    EXPECT_TRUE(test::near(picture.at(600, 300), 0x20, 0x28, 0x30));
    EXPECT_TRUE(test::near(picture.at(600, 760), 0x30, 0x40, 0x50));
}

// The dialog is loaded in pass 2, tried in pass 4, unloaded in pass 5 and looked for in pass 7, so
// that each step has the updates it needs behind it.
TEST_F(ShellRun, EveryDocumentGetsTheHoverListenerOnceAndLosesItWithTheDocument) {
    config("gui_board");
    docui::ElementDocument* dialog = nullptr;
    std::vector<std::size_t> repaintsAfterClick;
    bool dialogForgotten = false;
    StubBoard::onPass = [&](int pass) {
        StubBoard& board = *StubBoard::current;
        docui::Context* context = board.GetContext();
        if (pass == 2)
            dialog = context->LoadDocumentFromMemory("<rml><body id='dialog'>a dialog</body></rml>");
        if (pass == 4) {
            // Once per document: each click asks for exactly one repaint.
            dialog->DispatchEvent("click", {});
            repaintsAfterClick.push_back(board.repaintRequests.size());
            // The first count may hold requests of earlier passes, so the test compares the two:
            // one event on the board's own document has to add exactly one, for example 3 and then
            // 4. A listener attached twice would add two.
            board.GetOwnerDocument()->DispatchEvent("mouseover", {});
            repaintsAfterClick.push_back(board.repaintRequests.size());
        }
        if (pass == 5) context->UnloadDocument(dialog);  // destroyed at the next update
        if (pass == 7) {
            // The update of pass 6 has destroyed the dialog. The pointer is no longer valid here
            // and serves only as a key to look up, never to reach the document.
            dialogForgotten = !hoverListenedDocuments().contains(dialog);
            requestQuit();
        }
    };
    EXPECT_EQ(run(), 0);
    ASSERT_EQ(repaintsAfterClick.size(), 2u);
    EXPECT_EQ(repaintsAfterClick[1], repaintsAfterClick[0] + 1);
    EXPECT_TRUE(dialogForgotten);
    // After the run the board's own document has gone from the list as well.
    EXPECT_TRUE(hoverListenedDocuments().empty());
}

TEST_F(ShellRun, WindowResizeReachesTheContextAndTheBoard) {
    config("gui_board");
    docui::Vector2i seen;
    std::size_t repaints = 0;
    StubBoard::onPass = [&](int pass) {
        if (pass == 2) {
            // Requests from the start-up would otherwise satisfy the check at the end.
            StubBoard::current->repaintRequests.clear();
            // Only a request to the window system: the new size arrives as an event, often some
            // passes later.
            glfwSetWindowSize(currentWindow(), 800, 600);
        }
        // Looks in every pass whether the context has the new width and gives up in pass 52, so a
        // size that never arrives fails the checks below instead of hanging the test.
        if (pass == 2 + 50 || (pass > 2 && StubBoard::current->GetContext()->GetDimensions().x == 800)) {
            seen = StubBoard::current->GetContext()->GetDimensions();
            repaints = StubBoard::current->repaintRequests.size();
            requestQuit();
        }
    };
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(seen, (docui::Vector2i{800, 600}));
    EXPECT_GE(repaints, 1u);
}

// An idle board draws nothing of its own accord: a window uncovered (here
// shown again) must still be drawn again, or it keeps what covered it.
TEST_F(ShellRun, AWindowShownAgainIsDrawnAgain) {
    config("gui_board");
    bool shownAgain = false;
    std::size_t repaints = 0;
    StubBoard::onPass = [&](int pass) {
        if (pass == 2) {
            glfwHideWindow(currentWindow());
            glfwShowWindow(currentWindow());
            // Cleared after both calls, so that only a request caused by the events that follow is
            // counted.
            StubBoard::current->repaintRequests.clear();
            shownAgain = true;
        }
        // Ends at the first request, or in pass 202 when none comes. With an idle wait of 0.01
        // seconds that is about two seconds at the most.
        if (shownAgain && (pass == 2 + 200 || !StubBoard::current->repaintRequests.empty())) {
            repaints = StubBoard::current->repaintRequests.size();
            requestQuit();
        }
    };
    EXPECT_EQ(run(), 0);
    EXPECT_GE(repaints, 1u);
}

// Calls the key callback directly, as GLFW would, with a press, a release, a second press and a
// repeat. The debugger goes from hidden to shown to hidden by the two presses, and the listeners
// on the document must not hear either of them.
TEST_F(ShellRun, F8TogglesTheDebuggerAndItsPressNeverReachesTheDocuments) {
    config("gui_board");
    struct KeyRecorder : docui::EventListener {
        void ProcessEvent(docui::Event& event) override {
            // The -1 stands for an event without a key, so a missing parameter shows up in the
            // comparison.
            lines.push_back(event.GetType() + ":" +
                            std::to_string(event.GetParameter<int>("key_identifier", -1)));
        }
        std::vector<std::string> lines;
    } keys;
    std::vector<bool> visible;
    StubBoard::onPass = [&](int pass) {
        StubBoard& board = *StubBoard::current;
        if (pass == 2) {
            // Key events go to the focused element and from there up to its document, where the
            // listeners wait.
            board.Focus();
            board.GetOwnerDocument()->AddEventListener("keydown", &keys);
            board.GetOwnerDocument()->AddEventListener("keyup", &keys);
            GLFWwindow* window = currentWindow();
            visible.push_back(docui::Debugger::IsVisible());
            onKey(window, GLFW_KEY_F8, 0, GLFW_PRESS, 0);
            visible.push_back(docui::Debugger::IsVisible());
            onKey(window, GLFW_KEY_F8, 0, GLFW_RELEASE, 0);
            onKey(window, GLFW_KEY_F8, 0, GLFW_PRESS, 0);
            visible.push_back(docui::Debugger::IsVisible());
            // Sent after the last look at the debugger; its effect is seen only in the events
            // recorded.
            onKey(window, GLFW_KEY_F8, 0, GLFW_REPEAT, 0);
            // Removed within the same pass, so that no later key event can add a line.
            board.GetOwnerDocument()->RemoveEventListener("keydown", &keys);
            board.GetOwnerDocument()->RemoveEventListener("keyup", &keys);
            requestQuit();
        }
    };
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(visible, (std::vector<bool>{false, true, false}));
    // The keyup comes from the release and the keydown from the repeat. If a press got through,
    // there would be a keydown in front of the keyup or a second one behind it.
    EXPECT_EQ(keys.lines, (std::vector<std::string>{"keyup:114", "keydown:114"}));
}

TEST_F(ShellRun, FullScreenTwiceReturnsTheWindowWhereItWas) {
    config("gui_board");
    int before[4] = {}, during[4] = {}, after[4] = {};
    // Fills in x, y, width and height, in that order.
    auto rect = [](int* r) {
        glfwGetWindowPos(currentWindow(), &r[0], &r[1]);
        glfwGetWindowSize(currentWindow(), &r[2], &r[3]);
    };
    // The steps lie eight or ten passes apart because moving, resizing and switching are requests
    // that the window system carries out in its own time.
    StubBoard::onPass = [&](int pass) {
        if (pass == 2) {
            // A place and size unlike those at the start, so that a return to some default would
            // be noticed.
            glfwSetWindowPos(currentWindow(), 30, 40);
            glfwSetWindowSize(currentWindow(), 640, 480);
        }
        if (pass == 10) {
            rect(before);
            // The result is the new state: true for full screen here, false after the second call.
            EXPECT_TRUE(toggleFullscreen());
        }
        if (pass == 20) {
            rect(during);
            EXPECT_FALSE(toggleFullscreen());
        }
        if (pass == 30) {
            rect(after);
            requestQuit();
        }
    };
    EXPECT_EQ(run(), 0);
    // The virtual screen is 1280 by 1024.
    EXPECT_EQ(during[2], 1280);
    EXPECT_EQ(during[3], 1024);
    // Compared with what was measured in pass 10 rather than with the numbers asked for, since the
    // window system may place the window a little differently.
    EXPECT_EQ(std::vector<int>(after, after + 4), std::vector<int>(before, before + 4));
    EXPECT_FALSE(isFullscreen());
}

// Here the scenario hooks drive the run and StubBoard::onPass stays empty. load gets the script's
// path, tick runs once in a pass until it returns true, and the result of finish becomes the exit
// code.
TEST_F(ShellRun, ScriptedRunIsHiddenUsesItsOwnSettingsAndEndsWithTheRunnersCode) {
    config("gui_board");
    std::string loaded;
    int ticks = 0;
    bool hidden = false;
    // Starts as true, so the check for a refused restart also fails if the second tick never
    // comes.
    bool restarted = true;
    ScenarioHooks scenario;
    scenario.load = [&](const std::string& path) {
        loaded = path;
        return true;
    };
    scenario.tick = [&](MainLoopClient&) {
        ++ticks;
        hidden = glfwGetWindowAttrib(currentWindow(), GLFW_VISIBLE) == GLFW_FALSE;
        // A scripted run refuses a restart and remembers no path for one.
        if (ticks == 2) restarted = requestRestart(dir_.file("other.json"));
        return ticks == 4;
    };
    // The 1 can only come from here and only with the path that load was given, so the exit code
    // proves both.
    scenario.finish = [&](const std::string& path) { return path == loaded ? 1 : 99; };
    // Names no settings file, unlike run(), so the program's own choice for a scripted run shows.
    const int code = runKivra({"-c", dir_.file("config.json"), "--script", "steps.scn", "--record"},
                              stubInterface(), scenario);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(loaded, "steps.scn");
    EXPECT_EQ(ticks, 4);  // the pass that finished also ended the loop
    EXPECT_TRUE(hidden);
    EXPECT_FALSE(restarted);
    EXPECT_EQ(restartConfigPath(), "");
    EXPECT_TRUE(SessionRecorder::instance().enabled);
    EXPECT_EQ(UserSettings::instance().filePath(), "scenario-user.json");
    EXPECT_TRUE(std::filesystem::exists("scenario-user.json"));  // the language choice was saved there
    EXPECT_FALSE(std::filesystem::exists("user.json"));
}

// The recorder is one instance for the process and the test above leaves it on, so a run without
// the option has to switch it off, not merely leave it alone.
TEST_F(ShellRun, ScriptedRunWithoutRecordTurnsTheRecorderOff) {
    config("gui_board");
    ScenarioHooks scenario;
    scenario.load = [](const std::string&) { return true; };
    scenario.tick = [](MainLoopClient&) { return true; };
    scenario.finish = [](const std::string&) { return 0; };
    EXPECT_EQ(runKivra({"-c", dir_.file("config.json"), "-s", "steps.scn"}, stubInterface(), scenario), 0);
    EXPECT_FALSE(SessionRecorder::instance().enabled);
}

TEST_F(ShellRun, AnIdleLoopSleepsUntilAnotherThreadWakesIt) {
    config("gui_board");
    // Written by the waking thread and read by the loop's thread, hence atomic.
    std::atomic<bool> posted{false};
    std::thread waker;
    int passesWhileIdle = 0;
    StubBoard::onPass = [&](int pass) {
        StubBoard& board = *StubBoard::current;
        if (pass == 2) {
            // Both are needed for a real sleep: a wanted frame would make the loop draw, and a
            // time limit would wake it without any event.
            board.frameWanted = false;
            board.timeout = 0;  // wait without limit
            waker = std::thread([&posted] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                // Set before the wake-up. The other way round, the pass it causes could still see
                // false, and the loop would go back to a sleep that nothing ends.
                posted = true;
                wakeMainLoop();
            });
        } else if (pass > 2) {
            if (posted)
                requestQuit();
            else
                ++passesWhileIdle;
        }
    };
    EXPECT_EQ(run(), 0);
    // The thread refers to `posted`, and destroying a thread that was not joined ends the whole
    // program.
    waker.join();
    // A few window-system events may come by; a loop that spun would count thousands.
    EXPECT_LT(passesWhileIdle, 20);
}

// The program itself, as a child process.
class ProgramExit : public ::testing::Test {
protected:
    // Names only the "gui" folder; the start-ups tried with it end before a main document is
    // shown.
    std::string writeConfig(const std::string& gui) {
        const std::string fixtures = (test::sourceDir() / "tests/app/fixtures").string();
        return dir_.write("config.json", R"({"gui": ")" + fixtures + "/" + gui + R"("})");
    }
    test::TempDir dir_;
};

TEST_F(ProgramExit, VersionNeedsNoWindowAndWritesNoLog) {
    // Without a display a window could not even be tried.
    EXPECT_EQ(test::runKivraProcess(dir_, "--version", "env -u DISPLAY"), 0);
    EXPECT_EQ(dir_.read("output.txt"), "kivra 0.2.0\n");
    EXPECT_FALSE(std::filesystem::exists(dir_.file("last_run.log")));
    EXPECT_FALSE(std::filesystem::exists(dir_.file("user.json")));
}

// Each case starts the program anew in the same folder and checks the exit code and a message in
// the log. Several causes share the code 13, so only the message tells them apart.
TEST_F(ProgramExit, FailedStartUpsEndWithTheirCodes) {
    struct Case {
        const char* name;
        std::string arguments;
        int exitCode;
        const char* message;
    };
    writeConfig("gui_empty");
    // The default configuration, here one whose interface has no main document.
    dir_.write("config/en.json", dir_.read("config.json"));
    dir_.write("no_gui.json", "{}");
    dir_.write("gui_number.json", R"({"gui": 5})");
    dir_.write("gui_nowhere.json", R"({"gui": "nowhere"})");
    // A configuration that includes itself; following it without a check would never end.
    dir_.write("loop.json", R"({"$include": "loop.json"})");
    dir_.write("text.json", "Kivra");
    // Settings files that remember a configuration that loops, is missing or is not JSON. Such a
    // start falls back to config/en.json and fails later, with 13 for its missing main document,
    // while a bad configuration named on the command line ends the start with 255.
    dir_.write("last_loop.json", R"({"last_config": "loop.json"})");
    dir_.write("last_gone.json", R"({"last_config": "gone.json"})");
    dir_.write("last_text.json", R"({"last_config": "text.json"})");
    const std::vector<Case> cases = {
        {"no main document", "-c config.json --user-settings s.json --ignored-option", 13,
         "Cannot create window, exiting immediately"},
        {"a configuration without \"gui\"", "-c no_gui.json --user-settings s.json", 13,
         "Cannot create window: the configuration 'no_gui.json' has no usable \"gui\" folder (it names none, "
         "and the default './config/gui' is not there)"},
        {"a \"gui\" that is not a folder name", "-c gui_number.json --user-settings s.json", 13,
         "has no usable \"gui\" folder (5 is not a folder name, and the default './config/gui' is not there)"},
        {"a \"gui\" folder that is not there", "-c gui_nowhere.json --user-settings s.json", 13,
         "has no usable \"gui\" folder ('nowhere' is not a folder)"},
        {"a remembered configuration whose include loops", "--user-settings last_loop.json", 13,
         "The configuration used last time, 'loop.json', does not load (Error reading config file 'loop.json': "
         "\"$include\" leads back to this file); using the default './config/en.json'"},
        {"a remembered configuration that is gone", "--user-settings last_gone.json", 13,
         "'gone.json', does not load (Failed to open config file: gone.json); using the default"},
        {"a remembered configuration that is not JSON", "--user-settings last_text.json", 13,
         "'text.json', does not load (JSON parse error in config file 'text.json'"},
        {"a configuration given on the command line must load", "-c loop.json --user-settings last_gone.json",
         255, "Failed to load configuration from 'loop.json'. Cannot continue."},
        {"no configuration", "-c missing.json --user-settings s.json", 255,
         "Failed to load configuration from 'missing.json'. Cannot continue."},
        {"a script that cannot be opened", "-c config.json -s some.scn", 2, "scenario: cannot open 'some.scn'"},
        {"a script path that is a folder", "-c config.json --script scripts", 2,
         "scenario: cannot open 'scripts'"},
    };
    // A folder can exist under the name given and still not be read as a script, so it has to be
    // refused like a missing file.
    std::filesystem::create_directory(dir_.file("scripts"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(test::runKivraProcess(dir_, c.arguments), c.exitCode) << dir_.read("output.txt");
        EXPECT_NE(dir_.read("last_run.log").find(c.message), std::string::npos) << dir_.read("last_run.log");
    }
    // The scripted run used its own settings file, never the interactive one.
    EXPECT_FALSE(std::filesystem::exists(dir_.file("user.json")));
}

// Neither value stops the start: both runs get as far as the interface without a main document,
// which ends them with 13, and the log holds the warning.
TEST_F(ProgramExit, WaylandIsWarnedAboutAndX11Used) {
    writeConfig("gui_empty");
    EXPECT_EQ(test::runKivraProcess(dir_, "-c config.json --user-settings s.json --platform wayland"), 13);
    EXPECT_NE(dir_.read("last_run.log").find("'--platform wayland' uses X11"), std::string::npos);
    EXPECT_EQ(test::runKivraProcess(dir_, "-c config.json --user-settings s.json --platform mars"), 13);
    EXPECT_NE(dir_.read("last_run.log").find("Unknown --platform 'mars'; expected auto, wayland or x11"),
              std::string::npos);
}


// A language change: the program, in a child process of this test program
// (this test, told so by its environment), asks for a restart; the orderly
// shutdown runs and the program that follows takes the same process. That
// program is this test program again (the executable of the process), which
// sees "--config" among its arguments, notes its process id, the arguments
// and the descriptors it was handed, and ends with 42 for the parent to see.
class LanguageRestart : public ShellRun {
protected:
    // Asks every 10 milliseconds until done() is true. It asks before it looks at the clock, so
    // done() is called at least once; false means that the limit has passed.
    static bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    // Null in the test as started by hand or by the build, set in its child processes. Its value
    // is the scratch folder in which they leave their notes for the parent.
    static const char* folder() { return std::getenv("KIVRA_RESTART_FOLDER"); }
    // The kernel gives the arguments with a zero byte after each, so that byte is the separator
    // and spaces within an argument survive.
    static std::vector<std::string> ownArguments() {
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::vector<std::string> words;
        for (std::string word; std::getline(in, word, '\0');) words.push_back(word);
        return words;
    }
    // Descriptors above the standard streams, but the one that lists them.
    static std::string openDescriptors() {
        // Each entry becomes number=target and a space, for example "5=/tmp/x/kivra.lock ". The
        // listing itself opens a descriptor on a folder under /proc, which the search for "/proc/"
        // leaves out; the last condition drops one that has been closed since.
        std::string found;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            const std::string name = entry.path().filename().string();
            std::error_code ec;
            const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
            if (std::atoi(name.c_str()) > 2 && target.find("/proc/") == std::string::npos &&
                std::filesystem::exists("/proc/self/fd/" + name))
                found += name + "=" + target + " ";
        }
        return found;
    }
};

TEST_F(LanguageRestart, TheProgramReplacesItselfAfterTheShutdownKeepingItsProcess) {
    // This body runs in three roles. Without the variable it is the parent, further down; with it
    // and no "--config" it is the program that asks for the restart; with both it is the program
    // that follows.
    if (const char* shared = folder()) {
        const std::vector<std::string> words = ownArguments();
        if (std::find(words.begin(), words.end(), "--config") != words.end()) {
            // The program that followed the restart.
            const std::string descriptors = openDescriptors();
            // Asked from another process (a process never stands in its own
            // lock's way) in the folder of the lock handed over: who holds
            // that folder now.
            const char* handed = std::getenv("KIVRA_FOLDER_LOCK_FD");
            std::error_code ec;
            const std::filesystem::path lockFolder =
                std::filesystem::read_symlink(std::string("/proc/self/fd/") + (handed ? handed : "-1"), ec)
                    .parent_path();
            // Dropped before the fork so that the asker does not inherit it and asks like any
            // unrelated process.
            unsetenv("KIVRA_FOLDER_LOCK_FD");
            const pid_t asker = fork();
            if (asker == 0) {
                // Without a handed-over descriptor the link cannot be read and the folder stays
                // empty; that counts as not held. The probe is given no folder, so the asker first
                // moves into the right one.
                if (lockFolder.empty() || chdir(lockFolder.c_str()) != 0) _exit(2);
                const FolderLock probe;
                // Being locked is not enough: the holder has to be the parent of the asker, which
                // is the program that followed the restart.
                _exit(probe.state() == FolderLock::State::HeldByAnother && probe.holder() == getppid() ? 0 : 1);
            }
            int asked = 0;
            waitpid(asker, &asked, 0);
            const bool held = WIFEXITED(asked) && WEXITSTATUS(asked) == 0;
            // Four lines for the parent: process id, configuration path, "held" or "free", and the
            // descriptors. The third word is the path because the arguments are the program,
            // "--config" and the path. The stream is a temporary, closed at the end of the
            // statement; _Exit would not write out what it still held.
            std::ofstream(std::string(shared) + "/after") << getpid() << "\n"
                                                          << (words.size() > 2 ? words[2] : "") << "\n"
                                                          << (held ? "held" : "free") << "\n"
                                                          << descriptors << "\n";
            std::_Exit(42);
        }
        config("gui_board");
        std::ofstream(std::string(shared) + "/before") << getpid() << "\n";
        StubBoard::onPass = [&](int pass) {
            // The path is only passed on: the test writes no such file, and the program that
            // follows notes its name without opening it.
            if (pass == 2) requestRestart(std::string(shared) + "/other.json");
        };
        // On success the process is replaced inside this call, which then never returns.
        const int code = run();
        // Reached only when the restart failed.
        std::ofstream(std::string(shared) + "/not-replaced") << code << "\n";
        return;
    }

    // Set before the fork so that the child and, after the restart, its successor inherit them.
    // The filter keeps both to this test; without it each would run the whole test program.
    setenv("KIVRA_RESTART_FOLDER", dir_.path().c_str(), 1);
    setenv("GTEST_FILTER", "LanguageRestart.*", 1);
    // Neither the program that is replaced nor the one that ends with
    // _Exit runs its destructors: their scratch folders go inside this
    // test's, which goes with everything in it.
    const char* temporary = std::getenv("TMPDIR");
    const std::optional<std::string> ownTemporary =
        temporary ? std::optional<std::string>(temporary) : std::nullopt;
    setenv("TMPDIR", dir_.path().c_str(), 1);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string log = dir_.file("child.log");
    // Listed before the child exists, so that its folders can be told from older ones.
    const auto tempBefore = test::tempDirContents();
    const pid_t pid = fork();
    if (pid == 0) {
        // Close-on-exec applies to this descriptor but not to the copies that dup2 makes, so the
        // output still reaches the log after execl. Left open, the original would turn up in the
        // list of descriptors and spoil the comparison at the end.
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        // Started without arguments, so it finds no "--config" and takes the role of the first
        // program.
        execl(self.c_str(), self.c_str(), static_cast<char*>(nullptr));
        _exit(121);
    }
    // The parent puts its own environment back at once, for the tests that run after this one.
    unsetenv("KIVRA_RESTART_FOLDER");
    unsetenv("GTEST_FILTER");
    if (ownTemporary)
        setenv("TMPDIR", ownTemporary->c_str(), 1);
    else
        unsetenv("TMPDIR");
    ASSERT_GT(pid, 0);
    int status = 0;
    // Polls instead of blocking, so that a child that hangs is killed after a minute and its log
    // can be shown.
    const bool ended = waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; },
                                        std::chrono::seconds(60));
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(ended) << dir_.read("child.log");
    // A process keeps its id through the restart, so this one id covers the folders of both
    // programs.
    EXPECT_TRUE(test::tempDirsMadeBy(pid, tempBefore).empty())
        << "the programs before and after the restart left folders";
    // The parent waiting for the program sees the new one end, not the old one.
    ASSERT_TRUE(WIFEXITED(status)) << dir_.read("child.log");
    // Only the program after the restart ends with 42; 121 would mean that the test program could
    // not be started at all.
    EXPECT_EQ(WEXITSTATUS(status), 42) << dir_.read("child.log");
    EXPECT_FALSE(std::filesystem::exists(dir_.file("not-replaced")));
    std::istringstream before(dir_.read("before"));
    pid_t first = 0;
    before >> first;
    EXPECT_EQ(first, pid);
    const bool after = waitFor([&] { return std::filesystem::exists(dir_.file("after")); },
                                        std::chrono::seconds(10));
    ASSERT_TRUE(after) << dir_.read("child.log");
    std::istringstream notes(dir_.read("after"));
    pid_t second = 0;
    std::string config;
    std::string folder;
    std::string descriptors;
    notes >> second >> config >> folder;
    // The words before were read with >>, which leaves the line end behind; std::ws skips it, or
    // getline would return an empty line.
    std::getline(notes >> std::ws, descriptors);
    EXPECT_EQ(second, pid) << "the same process goes on with the new configuration";
    // The path given to requestRestart, as the new program found it behind "--config".
    EXPECT_EQ(config, dir_.file("other.json"));
    EXPECT_EQ(folder, "held") << "the folder stays the program's through the switch";
    // The old run's files stay with it, but for the folder's lock, which
    // the new one takes over.
    EXPECT_TRUE(std::regex_match(descriptors, std::regex("[0-9]+=/[^ ]*/kivra\\.lock ")))
        << descriptors;
}

}  // namespace
}  // namespace kivra
