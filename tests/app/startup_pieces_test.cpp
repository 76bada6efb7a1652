// Start-up pieces that need no window: the interface fonts from the
// configuration, and the language restart in interactive and scripted runs.
#include "app/Shell.h"
#include "app/window/Window.h"
#include "config/UserSettings.h"

#include "LogCapture.h"
#include "TempDir.h"

#include "docui/Core.h"
#include "docui/look/Look.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kivra {
namespace {

std::string shippedFont(const std::string& name) {
    return (test::sourceDir() / "config/fonts" / name).string();
}

// Starts docui for each test without a window. The look interface is set before Initialise and
// cleared only after Shutdown, so docui has it for its whole run, and `look_` outlives that run as
// a member.
class GuiFonts : public ::testing::Test {
protected:
    void SetUp() override {
        docui::SetLookInterface(&look_);
        ASSERT_TRUE(docui::Initialise());
    }
    void TearDown() override {
        docui::Shutdown();
        docui::SetLookInterface(nullptr);
    }
    docui::Look look_;
    test::LogCapture log_;
};

TEST_F(GuiFonts, TheLastOfSeveralIsTheFallback) {
    // In a JSON brace list, a pair that starts with a string becomes an object entry, while the
    // three plain strings inside become an array.
    const nlohmann::json fonts = {{"gui",
                                   {shippedFont("DejaVuSans.ttf"), shippedFont("DejaVuSans-Bold.ttf"),
                                    shippedFont("default-font.ttf")}}};
    // The fallback face is included in the count.
    EXPECT_EQ(loadGuiFonts(fonts), 3);
    EXPECT_TRUE(log_.contains(spdlog::level::info, "Loaded font: " + shippedFont("DejaVuSans.ttf")));
    EXPECT_TRUE(log_.contains(spdlog::level::info, "Loaded font: " + shippedFont("DejaVuSans-Bold.ttf")));
    EXPECT_TRUE(
        log_.contains(spdlog::level::info, "Loaded font (fallback): " + shippedFont("default-font.ttf")));
}

TEST_F(GuiFonts, OneEntryOrAStringIsANormalFace) {
    EXPECT_EQ(loadGuiFonts({{"gui", {shippedFont("DejaVuSans.ttf")}}}), 1);
    EXPECT_EQ(loadGuiFonts({{"gui", shippedFont("DejaVuSansMono.ttf")}}), 1);
    // The log covers both loads above, so neither the one-entry list nor the plain string may be
    // treated as a fallback.
    EXPECT_FALSE(log_.contains("(fallback)"));
}

TEST_F(GuiFonts, WrongValuesAreWarnedAboutAndNeverEndStartUp) {
    struct Case {
        const char* name;
        nlohmann::json fonts;
        int loaded;
        const char* warning;  // empty: no warning
    };
    // The list with a bad first entry expects 1: that entry is warned about by its index and the
    // loop goes on to the good one.
    const std::vector<Case> cases = {
        {"no fonts", nullptr, 0, ""},
        {"no gui list", {{"overlay", "x.ttf"}}, 0, ""},
        {"fonts not an object", "fonts.ttf", 0, "\"fonts\" must be an object"},
        {"gui a number", {{"gui", 12}}, 0, "fonts.gui must be a list of font files"},
        {"an entry not a string",
         {{"gui", {12, shippedFont("DejaVuSans.ttf")}}},
         1,
         "fonts.gui[0] is not a file name"},
        {"a missing file", {{"gui", {"/no/such/font.ttf"}}}, 0, "Failed to load font: /no/such/font.ttf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's log is shared by all cases, so an earlier warning would otherwise satisfy
        // or spoil a later check.
        log_.clear();
        // No case expects -1, so a call that throws cannot pass as a load count of 0.
        int loaded = -1;
        EXPECT_NO_THROW(loaded = loadGuiFonts(c.fonts));
        EXPECT_EQ(loaded, c.loaded);
        if (*c.warning)
            EXPECT_TRUE(log_.contains(spdlog::level::warn, c.warning)) << log_.dump();
        else
            EXPECT_EQ(log_.countAtLeast(spdlog::level::warn), 0u) << log_.dump();
    }
}

TEST(LanguageRestart, OnlyAnInteractiveRunRestarts) {
    test::TempDir dir;
    test::LogCapture log;
    UserSettings::instance().resetForTests();
    // The settings are one shared instance that requestRestart saves, so it is pointed at a
    // temporary file before any request.
    UserSettings::instance().setFilePath(dir.file("user.json"));

    // A scripted run keeps the choice but neither quits nor restarts: a
    // restart would end the script with success and open a window.
    setScriptedRun(true);
    // The scripted half comes first because the interactive request below sets the quit flag and
    // the restart path that are checked here as still unset.
    EXPECT_FALSE(requestRestart("./config/de.json"));
    EXPECT_EQ(restartConfigPath(), "");
    EXPECT_FALSE(isQuitRequested());
    EXPECT_TRUE(log.contains(spdlog::level::warn, "does not restart"));
    // The refusal concerns only the restart; the chosen configuration is still remembered.
    EXPECT_EQ(UserSettings::instance().lastConfig(), "./config/de.json");

    setScriptedRun(false);
    EXPECT_TRUE(requestRestart("./config/fr.json"));
    EXPECT_EQ(restartConfigPath(), "./config/fr.json");
    EXPECT_TRUE(isQuitRequested());
    EXPECT_NE(dir.read("user.json").find("./config/fr.json"), std::string::npos);  // saved at once
    // Resets the shared instance again, so that the choices made here do not reach later tests in
    // the same process.
    UserSettings::instance().resetForTests();
}

}  // namespace
}  // namespace kivra
