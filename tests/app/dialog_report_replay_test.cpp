// A record opened in the file dialog, as a person opens it (a click on its
// row, then Open), stepped back with the keys, then a bug report: replayed in
// a fresh folder that holds the same record, the report ends on the same
// record, game and move, with the dialog closed. A dialog closed without
// opening anything is closed in the replay too.
#include "ReportReplaySupport.h"

#include "../engine/FakeEngine.h"
#include "app/recorder/SessionRecorder.h"
#include "ui/EventHandlerFileChooser.h"

#include <filesystem>
#include <functional>
#include <optional>

namespace kivra {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Twenty-five moves on a lattice two lines apart: nothing is ever captured.
std::string longRecord() {
    std::string sgf = "(;GM[1]FF[4]SZ[19]KM[6.5]PB[Kuro]PW[Shiro]";
    for (int i = 0; i < 25; ++i) {
        const char col = static_cast<char>('c' + (i % 5) * 3);
        const char row = static_cast<char>('c' + (i / 5) * 3);
        sgf += std::string(";") + (i % 2 == 0 ? "B" : "W") + "[" + col + row + "]";
    }
    return sgf + ")(;GM[1]FF[4]SZ[9];B[ee];W[cc])";
}

class DialogReportReplay : public test::BoardElementTest {
protected:
    void SetUp() override {
        before = fs::current_path();
        // The dialog lists "games" under the folder the program runs in, as
        // a person's session does: the report names the record from there.
        fs::current_path(dir.path());
        dir.write("games/long.sgf", longRecord());
        start();
        recorder.clear();
        recorder.enabled = true;
    }
    // A program with a scripted engine that takes no seat: both are the person's.
    void start() {
        BoardElementTest::SetUp();
        ElementGame::setup().startEngines = true;
        UserSettings::instance().setGameDefaults(19, 6.5f, 0, "Human", "Human");
    }
    void TearDown() override {
        BoardElementTest::TearDown();
        recorder.clear();
        fs::current_path(before);
    }

    json configRoot() override {
        json root = BoardElementTest::configRoot();
        root["sgf_dialog"]["games_path"] = "games";
        root["bots"] = json::array({{{"name", "Referee"},
                                     {"command", test::FakeEngine::command()},
                                     {"parameters", ""},
                                     {"main", 1},
                                     {"kibitz", 1}}});
        return root;
    }

    json state() { return game->control.stateJson(); }
    docui::Element* dialogElement(const std::string& id) {
        auto* chooser = dynamic_cast<EventHandlerFileChooser*>(EventManager::GetEventHandler("open"));
        return chooser != nullptr && chooser->dialog() != nullptr ? chooser->dialog()->GetElementById(id)
                                                                  : nullptr;
    }
    docui::Element* fileRow(const std::string& name) {
        docui::Element* list = dialogElement("files_list");
        for (int i = 0; list != nullptr && i < list->GetNumChildren(); ++i) {
            docui::Element* row = list->GetChild(i);
            if (row->GetNumChildren() > 0 && row->GetChild(0)->GetTextContent() == name) return row;
        }
        return nullptr;
    }
    void pressKey(docui::Input::KeyIdentifier key) {
        context->ProcessKeyDown(key, 0);
        context->ProcessKeyUp(key, 0);
    }
    bool settled() {
        return loopUntil(*game, [&] { return game->control.acceptsUiEvents() && game->control.isIdle(); });
    }

    // Runs `report` as the program runs a script, to its end.
    bool replay(const std::string& report) {
        const test::ReplayResult result = test::replayReport(
            *game, report, [this](ElementGame& g, auto done) { return loopUntil(g, done); });
        return result.ended && result.exitCode == 0 && settled();
    }

    // A fresh program in a fresh folder, which `prepare` may fill first; the
    // session's settings are gone. The loaded board element, or null.
    ElementGame* freshProgram(const std::function<void(test::TempDir&)>& prepare = {}) {
        BoardElementTest::TearDown();
        fresh.emplace();
        if (prepare) prepare(*fresh);
        fs::remove(dir.path() / "user.json");
        fs::current_path(fresh->path());
        recorder.enabled = false;  // the replay's own "report_bug" writes nothing
        start();
        return loadMain();
    }
    // Back in the session's folder as SetUp left it, with nothing recorded.
    void backToTheSession() {
        BoardElementTest::TearDown();
        fs::remove_all(dir.path() / "reports");
        fs::remove_all(dir.path() / "games");
        fs::remove(dir.path() / "user.json");
        fs::current_path(dir.path());
        fresh.reset();
        dir.write("games/long.sgf", longRecord());
        recorder.clear();
        recorder.enabled = true;
        start();
    }

    SessionRecorder& recorder = SessionRecorder::instance();
    ElementGame* game = nullptr;
    fs::path before;
    std::optional<test::TempDir> fresh;
};

TEST_F(DialogReportReplay, TheRecordOpenedInTheDialogReplaysAtTheSameMove) {
    struct Case {
        const char* how;
        bool problem;           // "Open as a problem" ticked
        bool confirmByCommand;  // "chooser_confirm" instead of the Open button
        const char* line;       // the report's line for the confirm
        int back;               // steps back with Left afterwards (a problem opens at its start)
    };
    const Case cases[] = {
        {"the Open button", false, false, "\nload_sgf games/long.sgf 0\n", 5},
        {"the Open button, as a problem", true, false, "\nload_tsumego games/long.sgf 0\n", 0},
        {"the confirm command", false, true, "\nload_sgf games/long.sgf 0\n", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        game = loadMain();
        ASSERT_NE(game, nullptr);
        ASSERT_TRUE(settled());
        recorder.clear();

        game->control.executeCommandLine("load");  // what Ctrl+O runs
        docui::Element* row = fileRow("long.sgf");
        ASSERT_NE(row, nullptr) << "the record is listed";
        row->DispatchEvent("mousedown", {});
        if (c.problem) {
            auto* chooser = dynamic_cast<EventHandlerFileChooser*>(EventManager::GetEventHandler("open"));
            chooser->setTsumego(true);
        }
        if (c.confirmByCommand)
            game->control.executeCommandLine("chooser_confirm");
        else
            dialogElement("cmdOpen")->DispatchEvent("click", {});
        ASSERT_TRUE(loopUntil(*game, [&] {
            return state()["sgf_file"] == "games/long.sgf" && game->control.isIdle();
        })) << log->dump();
        const int opened = state()["view_position"].get<int>();
        for (int i = 0; i < c.back; ++i) pressKey(docui::Input::KI_LEFT);
        ASSERT_TRUE(loopUntil(*game, [&] { return state()["view_position"] == opened - c.back; }))
            << log->dump();
        ASSERT_TRUE(settled());
        const json session = state();
        ASSERT_EQ(session["chooser_active"], false);

        game->control.executeCommandLine("report_bug");
        std::vector<fs::path> reports;
        for (const auto& entry : fs::directory_iterator(dir.path() / "reports"))
            reports.push_back(entry.path());
        ASSERT_EQ(reports.size(), 1u);
        const fs::path report = reports.front();
        const std::string text = test::readFile(report);
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
        EXPECT_EQ(text.find("\nchooser_confirm\n"), std::string::npos) << text;

        // A fresh program in a fresh folder that holds the same record under
        // the same name; the record where the session found it is gone.
        game = freshProgram([&](test::TempDir& folder) {
            folder.write("games/long.sgf", longRecord());
            fs::remove(dir.path() / "games" / "long.sgf");
        });
        ASSERT_NE(game, nullptr);
        ASSERT_TRUE(settled());
        ASSERT_TRUE(replay(report.string())) << text << log->dump();
        const json replayed = state();
        for (const char* key : {"sgf_file", "game_index", "move_count", "view_position", "tsumego",
                                "board_hash", "chooser_active", "black_stones", "white_stones"})
            EXPECT_EQ(replayed[key], session[key]) << key;
        EXPECT_EQ(replayed["sgf_file"], "games/long.sgf");
        EXPECT_EQ(replayed["tsumego"], c.problem);

        // The next case starts again where this one did.
        backToTheSession();
    }
}

// The dialog closed without opening anything, each way a person closes it,
// then moves and a report: the report closes the dialog once, and its replay
// plays the moves with the dialog closed, as the person saw them.
TEST_F(DialogReportReplay, TheDialogClosedWithoutLoadingReplaysClosed) {
    struct Case {
        const char* how;
        std::function<void()> close;
    };
    const auto click = [this](const char* id) {
        return [this, id] {
            docui::Element* button = dialogElement(id);
            ASSERT_NE(button, nullptr) << id;
            button->DispatchEvent("click", {});
        };
    };
    const Case cases[] = {
        {"the Cancel button", click("cmdCancel")},
        {"the Close button", click("cmdClose")},
        {"Escape", [this] { pressKey(docui::Input::KI_ESCAPE); }},
        {"the cancel command", [this] { game->control.executeCommandLine("chooser_cancel"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        game = loadMain();
        ASSERT_NE(game, nullptr);
        ASSERT_TRUE(settled());
        recorder.clear();

        game->control.executeCommandLine("load");  // what Ctrl+O runs
        ASSERT_EQ(state()["chooser_active"], true);
        c.close();
        ASSERT_EQ(state()["chooser_active"], false);
        int moves = 0;
        for (const char* point : {"3 3", "15 15"}) {
            // The stone is taken from the bowl, then put down.
            game->control.executeCommandLine(std::string("click ") + point);
            game->control.executeCommandLine(std::string("click ") + point);
            ++moves;
            ASSERT_TRUE(loopUntil(*game, [&] {
                return state()["move_count"] == moves && game->control.isIdle();
            })) << log->dump();
        }
        ASSERT_TRUE(settled());
        const json session = state();

        game->control.executeCommandLine("report_bug");
        std::vector<fs::path> reports;
        for (const auto& entry : fs::directory_iterator(dir.path() / "reports"))
            reports.push_back(entry.path());
        ASSERT_EQ(reports.size(), 1u);
        const fs::path report = reports.front();
        const std::string text = test::readFile(report);
        const std::size_t closed = text.find("\nchooser_cancel\n");
        EXPECT_NE(closed, std::string::npos) << text;
        if (closed != std::string::npos) {
            EXPECT_EQ(text.find("\nchooser_cancel\n", closed + 1), std::string::npos) << "closed once\n"
                                                                                      << text;
            EXPECT_LT(text.find("\nload\n"), closed) << text;
        }

        game = freshProgram();
        ASSERT_NE(game, nullptr);
        ASSERT_TRUE(settled());
        ASSERT_TRUE(replay(report.string())) << text << log->dump();
        const json replayed = state();
        for (const char* key : {"chooser_active", "move_count", "view_position", "board_hash", "black_stones",
                                "white_stones", "color_to_move"})
            EXPECT_EQ(replayed[key], session[key]) << key;

        // The next case starts again where this one did.
        backToTheSession();
    }
}

}  // namespace
}  // namespace kivra
