// The real program in a small window: the interface, the board element and
// its view, driven by a script that sizes the window and takes a
// screenshot. The board must be drawn in the room the bars leave, as the
// toolkit laid them out for that size, in each shipped language.
#include "app/ScenarioRunner.h"
#include "app/ScenarioWiring.h"
#include "app/Shell.h"
#include "app/window/Window.h"
#include "config/UserSettings.h"
#include "ui/ElementGame.h"
#include "ui/Interface.h"
#include "view/ViewParts.h"

#include "TempDir.h"
#include "gl_test_support.h"

#include "docui/Docui.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace kivra {
namespace {

// The window as the board element last drew it.
struct Drawn {
    bool seen = false;
    int contextWidth = 0, contextHeight = 0;
    int areaLeft = 0, areaTop = 0, areaWidth = 0, areaHeight = 0;
    float topBarBottom = 0, statusBarTop = 0;
};

// One scripted run of the program in `dir` with the shipped documents of
// `language`; what the board element drew when the script ended.
Drawn runAtSize(test::TempDir& dir, const std::string& language, int width, int height,
                const std::string& shot) {
    // The shipped configuration's paths are relative to the working folder.
    std::filesystem::create_directory_symlink(test::sourceDir() / "config", dir.path() / "config");
    dir.write("config.json", R"({"$include": "config/)" + language + R"(.json", "bots": []})");
    dir.write("u.json", R"({"sound_enabled": false, "start_fresh": true})");
    dir.write("s.scn", "window_size " + std::to_string(width) + " " + std::to_string(height) +
                           "\nsettle 10000\nscreenshot " + shot + "\nquit_when_done\n");

    InterfaceHooks interface = defaultInterfaceHooks();
    interface.registerInterface = [](docui::Context& context, const std::string& guiDir) {
        ElementGame::setup().viewParts = makeProgramParts();
        registerInterface(context, guiDir);
    };
    interface.loadMainDocument = [](docui::Context& context, const std::string&) {
        return loadMainDocument(context);
    };
    interface.unloadDialogs = unloadDialogs;
    interface.shutdownInterface = shutdownInterface;

    ScenarioRunner runner([] { return static_cast<double>(appTime()); });
    ScenarioHooks scenario = makeScenarioHooks(runner);
    Drawn drawn;
    const auto tick = scenario.tick;
    scenario.tick = [&](MainLoopClient& client) {
        const bool done = tick(client);
        auto* game = dynamic_cast<ElementGame*>(&client);
        if (done && game) {
            docui::ElementDocument* document = game->GetOwnerDocument();
            const docui::ElementBox& top = document->GetElementById("controlBar")->GetBox();
            const docui::ElementBox& bottom = document->GetElementById("statusBar")->GetBox();
            drawn = {true,
                     game->contextWidth,
                     game->contextHeight,
                     game->view.drawnArea().left,
                     game->view.drawnArea().top,
                     game->view.drawnArea().width,
                     game->view.drawnArea().height,
                     top.position.y + top.size.y,
                     bottom.position.y};
        }
        return done;
    };
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const int code =
        runKivra({"-c", dir.file("config.json"), "--script", "s.scn", "--user-settings", "u.json"}, interface,
                 scenario);
    std::filesystem::current_path(previous);
    UserSettings::instance().resetForTests();
    EXPECT_EQ(code, 0) << dir.read("last_run.log");
    return drawn;
}

double meanLuma(const test::Ppm& picture, int x0, int y0, int x1, int y1) {
    double sum = 0.0;
    int count = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const test::Ppm::Pixel p = picture.at(x, y);
            sum += 0.299 * p.r + 0.587 * p.g + 0.114 * p.b;
            ++count;
        }
    }
    return count > 0 ? sum / count : 0.0;
}

// The board's viewport spans the full width from the top bar's bottom to
// the status line's top, and the picture shows it lit there.
void expectBoardBetweenTheBars(const std::string& language, int width, int height) {
    test::TempDir dir;
    const std::string shot = test::screenshotPath("small-window-" + language + ".ppm");
    std::filesystem::remove(shot);
    const Drawn drawn = runAtSize(dir, language, width, height, shot);
    ASSERT_TRUE(drawn.seen);
    EXPECT_EQ(drawn.contextWidth, width);
    EXPECT_EQ(drawn.contextHeight, height);
    EXPECT_EQ(drawn.areaLeft, 0);
    EXPECT_EQ(drawn.areaWidth, width);
    EXPECT_GT(drawn.topBarBottom, 20.0f);
    EXPECT_GE(drawn.areaTop + 0.5f, drawn.topBarBottom);
    EXPECT_LE(drawn.areaTop + drawn.areaHeight - 0.5f, drawn.statusBarTop);
    EXPECT_GE(drawn.areaHeight, height / 2);

    const test::Ppm picture = test::readPpm(shot);
    ASSERT_EQ(picture.width, width);
    ASSERT_EQ(picture.height, height);
    const int midX = drawn.areaLeft + drawn.areaWidth / 2;
    const int midY = drawn.areaTop + drawn.areaHeight / 2;
    EXPECT_GT(meanLuma(picture, midX - 20, midY - 20, midX + 20, midY + 20), 60.0);
}

// One program run per test: the window module's quit flag stays set for the
// rest of the process.
TEST(SmallWindow, InEnglishAt700By500TheBoardIsDrawnBetweenTheBars) {
    expectBoardBetweenTheBars("en", 700, 500);
}

TEST(SmallWindow, InGermanAt640By480TheBoardIsDrawnBetweenTheBars) {
    expectBoardBetweenTheBars("de", 640, 480);
}

}  // namespace
}  // namespace kivra
