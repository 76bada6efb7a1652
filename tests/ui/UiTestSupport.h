// The board element headless: the toolkit with a recording renderer and no
// look, the interface registered as the program registers it, the real main
// document, a clock the test moves, and a scratch folder for the settings,
// the games and the language files.
#pragma once

#include "../engine/ControllerTestSupport.h"
#include "../lib/docui/docui_test_support.h"
#include "LogCapture.h"
#include "TempDir.h"
#include "config/Configuration.h"
#include "config/UserSettings.h"
#include "docui/Docui.h"
#include "docui/style/Diagnostics.h"
#include "docui/style/StyleSheet.h"
#include "ui/ElementGame.h"
#include "ui/EventRouting.h"
#include "ui/Interface.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include <cstdlib>
#include <memory>
#include <string>

namespace kivra::test {

// What the toolkit's style parser says of the shipped English style sheet
// `name` (config/gui/en): empty when it knows every selector and property.
inline std::vector<std::string> styleSheetComplaints(const std::string& name) {
    std::ifstream in(sourceDir() / "config" / "gui" / "en" / name);
    std::stringstream text;
    text << in.rdbuf();
    if (text.str().empty()) return {"cannot read " + name};
    std::vector<std::string> complaints;
    auto previous = docui::style::SetDiagnosticHandler(
        [&](docui::style::DiagnosticLevel, const std::string& message) { complaints.push_back(message); });
    docui::style::StyleSheet::Parse(text.str(), name);
    docui::style::SetDiagnosticHandler(previous);
    return complaints;
}

class BoardElementTest : public ::testing::Test {
protected:
    void SetUp() override {
        log = std::make_unique<LogCapture>();
        previousConfig_ = globalConfig;
        auto config = std::make_shared<Configuration>();
        config->root = configRoot();
        config->loaded = true;
        globalConfig = config;
        UserSettings::instance().resetForTests();
        UserSettings::instance().setFilePath(dir.file("user.json"));
        dir.write("config/en.json", R"({"language_name": "English"})");
        dir.write("config/de.json", R"({"language_name": "Deutsch"})");
        EventManager::SetConfigDirectory(dir.file("config"));

        ElementGameSetup& setup = ElementGame::setup();
        setup = ElementGameSetup{};
        setup.loopTiming.movePauseMs = 0;
        setup.loopTiming.idleWaitMs = 10;
        setup.loopTiming.busyWaitMs = 5;
        setup.startEngines = false;
        setup.hooks.now = [this] { return clock; };
        setup.hooks.requestQuit = [this] { ++quits; };
        setup.hooks.requestRestart = [this](const std::string& path) { restarts.push_back(path); };
        setup.hooks.isFullscreen = [] { return false; };
        setup.hooks.toggleFullscreen = [] { return false; };

        docui::SetSystemInterface(&system);
        docui::SetRenderInterface(&render);
        ASSERT_TRUE(docui::Initialise());
        context = docui::CreateContext("main", {1024, 768});
        ASSERT_NE(context, nullptr);
        registerInterface(*context, (sourceDir() / "config" / "gui" / guiLanguage()).string());
    }
    void TearDown() override {
        docui::Shutdown();
        EventManager::Shutdown();
        ElementGame::setup() = ElementGameSetup{};
        EventManager::SetConfigDirectory("./config");
        globalConfig = previousConfig_;
        UserSettings::instance().resetForTests();
        log.reset();
    }

    // The folder under config/gui whose documents the test loads.
    virtual std::string guiLanguage() const { return "en"; }

    virtual nlohmann::json configRoot() {
        return nlohmann::json{
            {"sgf_dialog", {{"games_path", dir.file("games")}}},
            {"gui", "./config/gui/de"},
            {"shaders", nlohmann::json::array({{{"name", "Wood"}}, nlohmann::json::object()})}};
    }
    // The base configuration with these engines as its "bots".
    nlohmann::json configWithBots(nlohmann::json bots) {
        nlohmann::json root = BoardElementTest::configRoot();
        root["bots"] = std::move(bots);
        return root;
    }

    // Passes of the main loop until `done` or the time-out.
    bool loopUntil(ElementGame& game, const std::function<bool()>& done) {
        return eventually([&] {
            pass(game);
            return done();
        });
    }

    // Loads the main document; its board element.
    ElementGame* loadMain() {
        if (!loadMainDocument(*context)) {
            ADD_FAILURE() << "the main document did not load:\n" << system.Dump() << log->dump();
            return nullptr;
        }
        document = context->GetDocument("game_window");
        return findElementGame(context);
    }
    docui::Element* byId(const std::string& id) { return document ? document->GetElementById(id) : nullptr; }
    docui::ElementFormControlSelect* select(const std::string& id) {
        return dynamic_cast<docui::ElementFormControlSelect*>(byId(id));
    }

    // One pass of the main loop: the update, then a frame when one is due.
    // True when it drew. Without a window the frame is what the view's
    // render does to the repaint word: it takes every bit.
    bool pass(ElementGame& game) {
        game.updateFrame();
        if (!game.needsFrame()) return false;
        game.view.takeRepaint();
        return true;
    }

    TempDir dir;
    std::unique_ptr<LogCapture> log;
    docui::test::FakeSystemInterface system;
    docui::test::RecordingRenderInterface render;
    docui::Context* context = nullptr;
    docui::ElementDocument* document = nullptr;
    double clock = 100.0;
    int quits = 0;
    std::vector<std::string> restarts;

private:
    std::shared_ptr<const Configuration> previousConfig_;
};

}  // namespace kivra::test
