// The real program in its window, left alone: an engine that answers long
// after the board opened must show up on the screen by itself. Nobody moves
// the pointer or presses a key, and the main loop is asleep in its event wait
// when the engine answers; the status line and White's seat must still say
// so within a moment.
#include "app/Shell.h"
#include "app/window/Window.h"
#include "config/UserSettings.h"
#include "ui/ElementGame.h"
#include "ui/Interface.h"
#include "view/ViewParts.h"

#include "../../engine/FakeEngine.h"
#include "TempDir.h"

#include "docui/Docui.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kivra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What the person sees, as the last pass of the main loop left it.
struct Screen {
    std::string status;
    std::string white;  // the option White's select shows
};

// The program's board element, watched from the main loop: after every pass
// it copies the status line and White's seat for the test's thread, and it
// notes when the loop goes to sleep with no time-out. It opens the board
// without waiting long for the engine, as the start-up tests do.
class WatchedGame : public ElementGame {
public:
    explicit WatchedGame(const std::string& tag) : ElementGame(tag) { controller.readyWaitLimit = 200ms; }

    void updateFrame() override {
        asleep = false;
        ElementGame::updateFrame();
        ++passes;
        Screen now;
        if (docui::ElementDocument* document = GetOwnerDocument()) {
            if (docui::Element* status = document->GetElementById("lblStatus"))
                now.status = status->GetInnerRML();
            auto* white =
                dynamic_cast<docui::ElementFormControlSelect*>(document->GetElementById("selectWhite"));
            if (white && white->GetSelection() >= 0 && white->GetOption(white->GetSelection()))
                now.white = white->GetOption(white->GetSelection())->GetInnerRML();
        }
        {
            std::lock_guard lock(mutex);
            screen = now;
        }
        if (quitWanted) requestQuit();
    }
    double waitTimeout() const override {
        const double timeout = ElementGame::waitTimeout();
        asleep = timeout <= 0;
        return timeout;
    }

    static Screen shown() {
        std::lock_guard lock(mutex);
        return screen;
    }

    static inline std::atomic<bool> asleep{false};  // the loop waits for events with no time-out
    static inline std::atomic<int> passes{0};
    static inline std::atomic<bool> quitWanted{false};

private:
    static inline std::mutex mutex;
    static inline Screen screen;
};

docui::ElementInstancerGeneric<WatchedGame> watchedInstancer;

// The interface as the program plugs it in, with the watched board element.
InterfaceHooks watchedInterface() {
    InterfaceHooks hooks = defaultInterfaceHooks();
    hooks.registerInterface = [](docui::Context& context, const std::string& guiDir) {
        ElementGame::setup().viewParts = makeProgramParts();
        registerInterface(context, guiDir);
        docui::Factory::RegisterElementInstancer("game", &watchedInstancer);
    };
    hooks.loadMainDocument = [](docui::Context& context, const std::string&) {
        return loadMainDocument(context);
    };
    hooks.unloadDialogs = unloadDialogs;
    hooks.shutdownInterface = shutdownInterface;
    return hooks;
}

// Waits up to `limit` for `done`, looking every 20 ms.
bool within(std::chrono::milliseconds limit, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

class EngineArrival : public ::testing::Test {
protected:
    void SetUp() override {
        WatchedGame::asleep = false;
        WatchedGame::passes = 0;
        WatchedGame::quitWanted = false;
        previous_ = fs::current_path();
        fs::create_directory_symlink(test::sourceDir() / "config", dir_.path() / "config");
        fs::current_path(dir_.path());
    }
    void TearDown() override {
        fs::current_path(previous_);
        ElementGame::setup() = ElementGameSetup{};
        UserSettings::instance().resetForTests();
    }

    // The only engine, named "Slow": it starts only once the gate file is
    // there, so the test says when it answers.
    void configureSlowEngine() {
        const std::string gate = dir_.write("slow.sh", "#!/bin/sh\nwhile [ ! -e '" + dir_.file("gate") +
                                                           "' ]; do sleep 0.02; done\nexec '" +
                                                           test::FakeEngine::command() + "' \"$@\"\n");
        fs::permissions(gate, fs::perms::owner_all);
        nlohmann::json entry = engine_.entry("Slow", {{"main", 1}, {"kibitz", 1}});
        entry["command"] = gate;
        const nlohmann::json config = {{"$include", "config/en.json"},
                                       {"bots", nlohmann::json::array({entry})}};
        dir_.write("config.json", config.dump());
        dir_.write("settings.json", R"({"sound_enabled": false})");
    }
    int run() {
        return runKivra({"--config", dir_.file("config.json"), "--user-settings", dir_.file("settings.json")},
                        watchedInterface(), ScenarioHooks{});
    }

    test::TempDir dir_;
    test::FakeEngine engine_;
    fs::path previous_;
};

TEST_F(EngineArrival, TheStatusLineAndTheSeatFollowAnEngineThatAnswersWhileNobodyTouchesAnything) {
    configureSlowEngine();
    Screen waiting, arrived;
    bool slept = false, shown = false;
    std::atomic<bool> over{false};  // the program has ended
    std::thread person([&] {
        // The board is open while the engine starts, and the loop has nothing
        // left to do: it sleeps until an event comes.
        slept = within(30s, [&] {
            if (over) return true;
            const Screen now = WatchedGame::shown();
            return now.status.find("Slow") != std::string::npos &&
                   now.white.find("Slow") != std::string::npos && now.white != "Slow" && WatchedGame::asleep;
        });
        waiting = WatchedGame::shown();
        if (over) slept = false;
        if (slept) {
            const int passes = WatchedGame::passes;
            std::this_thread::sleep_for(300ms);
            slept = WatchedGame::asleep && WatchedGame::passes == passes;
        }
        if (slept) {
            dir_.write("gate", "");
            shown = within(10s, [&] {
                const Screen now = WatchedGame::shown();
                return now.status.find("Slow") == std::string::npos && now.white == "Slow";
            });
            arrived = WatchedGame::shown();
        }
        WatchedGame::quitWanted = true;
        wakeMainLoop();
    });
    const int code = run();
    over = true;
    person.join();
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(slept) << "the loop never went to sleep with the engine starting: status '" << waiting.status
                       << "', White '" << waiting.white << "'\n"
                       << dir_.read("last_run.log");
    EXPECT_TRUE(shown) << "status '" << arrived.status << "', White '" << arrived.white << "'\n"
                       << dir_.read("last_run.log");
    EXPECT_EQ(engine_.starts(), 1);
}

}  // namespace
}  // namespace kivra
