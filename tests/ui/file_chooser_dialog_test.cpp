// The file chooser's dialog, headless: the real "open.rml" loaded by the
// interface's registration, driven by its commands and by the event values
// of its rows, on temporary folders of SGF fixtures; then confirming, as a
// game and as a problem, and a load that fails.
#include "UiTestSupport.h"

#include "docui/look/Look.h"
#include "game/KivraModel.h"
#include "ui/EventHandlerFileChooser.h"

#include <filesystem>

namespace kivra {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kCollection =
    "(;GM[1]FF[4]SZ[19]KM[6.5]PB[Kuro]PW[Shiro]RE[B+R];B[pd];W[dp];B[pp])"
    "(;GM[1]FF[4]SZ[13]PB[A&<B]PW[\"Q\"]RE[W+3.5];B[dd];W[jj])"
    "(;GM[1]FF[4]SZ[9]PB[Third]PW[Game];B[ee])";

// Every game without a result, white stones set up, a few moves: problems.
constexpr const char* kProblems =
    "(;GM[1]FF[4]SZ[9]AB[cc][dc]AW[cd][dd]PL[B];B[ec];W[ed])"
    "(;GM[1]FF[4]SZ[9]AB[gg]AW[hh];B[hg])";

std::string gamesOf(int count) {
    std::string text;
    text.reserve(static_cast<size_t>(count) * 16);
    for (int i = 0; i < count; ++i) text += "(;GM[1]SZ[9];B[aa])";
    return text;
}

class FileChooserDialogTest : public test::BoardElementTest {
protected:
    void SetUp() override {
        fs::create_directories(dir.path() / "games" / "deep" / "er");
        dir.write("games/collection.sgf", kCollection);
        dir.write("games/problems.sgf", kProblems);
        dir.write("games/broken.sgf", "this is no SGF at all");
        dir.write("games/notes.txt", "not listed");
        dir.write("games/name with blanks \xc3\xa9t\xc3\xa9.sgf", "(;GM[1]SZ[19]PB[\xe7\x99\xbd];B[aa])");
        dir.write("games/deep/er/bottom.sgf", "(;GM[1]SZ[9];B[aa];W[bb])");
        BoardElementTest::SetUp();
        game = loadMain();
        ASSERT_NE(game, nullptr);
        chooser = dynamic_cast<EventHandlerFileChooser*>(EventManager::GetEventHandler("open"));
        ASSERT_NE(chooser, nullptr);
        dialog = chooser->dialog();
        ASSERT_NE(dialog, nullptr);
        log->clear();
    }

    json configRoot() override {
        json root = BoardElementTest::configRoot();
        root["sgf_dialog"]["game_columns"] = columns;
        return root;
    }

    void run(const std::string& line) { game->control.executeCommandLine(line); }
    json state() { return game->control.stateJson(); }
    docui::Element* el(const std::string& id) { return dialog->GetElementById(id); }

    // The text of every row of a list, cells joined by " | ".
    std::vector<std::string> rows(const char* list) {
        std::vector<std::string> out;
        docui::Element* parent = el(list);
        for (int i = 0; i < parent->GetNumChildren(); ++i) {
            docui::Element* row = parent->GetChild(i);
            std::string text;
            for (int c = 0; c < row->GetNumChildren(); ++c) {
                if (c > 0) text += " | ";
                text += row->GetChild(c)->GetTextContent();
            }
            out.push_back(text);
        }
        return out;
    }
    // Positions of the children of a list that carry "selected".
    std::vector<int> selectedRows(const char* list) {
        std::vector<int> out;
        docui::Element* parent = el(list);
        for (int i = 0; i < parent->GetNumChildren(); ++i)
            if (parent->GetChild(i)->IsClassSet("selected")) out.push_back(i);
        return out;
    }
    std::vector<std::string> warnings() const {
        std::vector<std::string> out;
        for (const auto& line : log->lines())
            if (line.level >= spdlog::level::warn) out.push_back(line.text);
        return out;
    }
    // What a click on a row sends: its own listener, through the routing.
    void press(docui::Element* row) { row->DispatchEvent("mousedown", {}); }
    void sendValue(const std::string& value) {
        docui::Event event(el("files_list"), "mousedown", {}, true);
        chooser->ProcessEvent(event, value);
    }

    json columns = json::array({"index", "board", "black", "white", "result"});
    ElementGame* game = nullptr;
    EventHandlerFileChooser* chooser = nullptr;
    docui::ElementDocument* dialog = nullptr;
};

TEST_F(FileChooserDialogTest, TheDialogLoadsHiddenWithItsIdsAndAStyleTheToolkitKnows) {
    EXPECT_FALSE(chooser->isOpen());
    EXPECT_EQ(context->GetDocument("open"), dialog);
    for (const char* id :
         {"files_list",  "games_list",   "current_path",  "files_page_info", "games_page_info",
          "files_prev",  "files_next",   "games_prev",    "games_next",      "cmdTsumego",
          "tplPageInfo", "tplDirectory", "tplSgfFile",    "tplUp",           "tplGameInfo",
          "tplColIndex", "tplColBoard",  "tplColBlack",   "tplColWhite",     "tplColResult",
          "tplColMoves", "tplColKomi",   "tplColPlayers", "files_message",   "games_message"}) {
        EXPECT_NE(el(id), nullptr) << id;
    }
    EXPECT_FALSE(system.Logged(docui::Log::LT_WARNING, "")) << system.Dump();
    EXPECT_FALSE(system.Logged(docui::Log::LT_ERROR, "")) << system.Dump();

    const std::vector<std::string> complaints = test::styleSheetComplaints("open.rcss");
    EXPECT_TRUE(complaints.empty()) << complaints.front();
}

TEST_F(FileChooserDialogTest, BrowsingFoldersAndPreviewingCollectionsByCommand) {
    run("load");
    EXPECT_TRUE(chooser->isOpen());
    json s = state();
    EXPECT_EQ(s["chooser_active"], true);
    EXPECT_EQ(s["chooser_path"], dir.file("games"));
    EXPECT_EQ(s["chooser_file_count"], 5);
    EXPECT_EQ(s["chooser_file"], "");
    EXPECT_EQ(rows("files_list"),
              (std::vector<std::string>{
                  ".. | Up one folder", "deep | Folder", "broken.sgf | SGF", "collection.sgf | SGF",
                  "name with blanks \xc3\xa9t\xc3\xa9.sgf | SGF", "problems.sgf | SGF"}));
    EXPECT_TRUE(rows("games_list").empty());
    EXPECT_FALSE(el("games_message")->IsClassSet("hidden"));  // asks for a file

    run("chooser_select_file collection.sgf");
    s = state();
    EXPECT_EQ(s["chooser_file"], "collection.sgf");
    EXPECT_EQ(s["chooser_game_count"], 3);
    EXPECT_EQ(s["chooser_game"], 0);
    EXPECT_EQ(s["chooser_tsumego"], false);
    EXPECT_EQ(selectedRows("files_list"), (std::vector<int>{3}));
    // The header, then one row per game; SGF text shows literally.
    EXPECT_EQ(rows("games_list"), (std::vector<std::string>{
                                      "# | Board | Black | White | Result",
                                      "1 | 19\xc3\x97"
                                      "19 | Kuro | Shiro | B+R",
                                      "2 | 13\xc3\x97"
                                      "13 | A&<B | \"Q\" | W+3.5",
                                      "3 | 9\xc3\x97"
                                      "9 | Third | Game | ",
                                  }));
    EXPECT_EQ(selectedRows("games_list"), (std::vector<int>{1}));
    EXPECT_EQ(el("games_list")->GetNumChildren(), 4);  // no element was made of "<B"
    EXPECT_TRUE(el("games_message")->IsClassSet("hidden"));

    run("chooser_select_game 2");
    EXPECT_EQ(state()["chooser_game"], 2);
    EXPECT_EQ(selectedRows("games_list"), (std::vector<int>{3}));

    // A folder deep down and back; names with blanks and accents.
    run("chooser_select_file deep");
    EXPECT_EQ(state()["chooser_path"], dir.file("games") + "/deep");
    EXPECT_EQ(state()["chooser_game_count"], 0);
    run("chooser_select_file er");
    run("chooser_select_file bottom.sgf");
    EXPECT_EQ(rows("games_list")[1],
              "1 | 9\xc3\x97"
              "9 | Unknown | Unknown | ");
    run("chooser_up");
    run("chooser_up");
    EXPECT_EQ(state()["chooser_path"], dir.file("games"));
    run("chooser_path " + dir.file("games/deep/er"));
    EXPECT_EQ(state()["chooser_path"], dir.file("games/deep/er"));
    EXPECT_EQ(state()["chooser_file_count"], 1);
    run("chooser_path " + dir.file("games/nowhere"));  // not a folder: stays
    EXPECT_EQ(state()["chooser_path"], dir.file("games/deep/er"));
    run("chooser_path " + dir.file("games"));
    // A name with blanks is several words on a command line; the operation takes it whole.
    EXPECT_TRUE(chooser->selectFileByName("name with blanks \xc3\xa9t\xc3\xa9.sgf"));
    EXPECT_EQ(rows("games_list")[1],
              "1 | 19\xc3\x97"
              "19 | \xe7\x99\xbd | Unknown | ");

    // The argument checks, then the operations' own refusals.
    run("chooser_select_game x");
    run("chooser_select_game 1");
    run("chooser_select_game -1");
    run("chooser_select_file ..");
    run("chooser_tsumego maybe");
    run("chooser_files_page sideways");
    run("chooser_games_page NEXT");
    EXPECT_EQ(warnings(), (std::vector<std::string>{
                              "chooser_select_game: 'x' is not an index",
                              "chooser: game index 1 out of range (0..0)",
                              "chooser: game index -1 out of range (0..0)",
                              "chooser: no file named '..' in " + dir.file("games"),
                              "chooser_tsumego: expected on or off, got 'maybe'",
                              "chooser_files_page: expected next or prev, got 'sideways'",
                          }));
    EXPECT_EQ(state()["chooser_game"], 0);

    run("chooser_cancel");
    EXPECT_FALSE(chooser->isOpen());
    EXPECT_EQ(state()["chooser_active"], false);
}

TEST_F(FileChooserDialogTest, BrokenFilesAndUnlistableFoldersSaySoAndKeepTheDialogOpen) {
    run("load");
    run("chooser_select_file broken.sgf");
    EXPECT_EQ(state()["chooser_game_count"], 0);
    EXPECT_EQ(state()["chooser_game"], -1);
    EXPECT_TRUE(rows("games_list").empty());
    EXPECT_FALSE(el("games_message")->IsClassSet("hidden"));
    EXPECT_EQ(el("games_message")->GetInnerRML(), "This file is not SGF that Kivra can read");

    run("chooser_confirm");
    sendValue("open_file");
    EXPECT_TRUE(chooser->isOpen());
    EXPECT_EQ(warnings(),
              (std::vector<std::string>{"Failed to parse SGF file: " + dir.file("games/broken.sgf"),
                                        "No game selected", "No game selected"}));

    // A folder whose listing fails (a link that loops) says why.
    fs::create_symlink(dir.path() / "games" / "loop", dir.path() / "games" / "loop");
    sendValue("refresh");
    EXPECT_EQ(state()["chooser_file_count"], 5);  // the looping link is left out
    chooser->dataSource = std::make_unique<FileChooserDataSource>((dir.path() / "games" / "loop").string());
    sendValue("refresh");
    EXPECT_TRUE(chooser->isOpen());
    EXPECT_FALSE(el("files_message")->IsClassSet("hidden"));
    EXPECT_EQ(el("files_message")->GetInnerRML().rfind("This folder cannot be listed: ", 0), 0u)
        << el("files_message")->GetInnerRML();
    EXPECT_TRUE(log->contains(spdlog::level::err, "Error reading directory: ")) << log->dump();
}

TEST_F(FileChooserDialogTest, RowValuesAreCheckedAgainstThePage) {
    run("load");
    const int before = state()["chooser_file_count"];
    for (const char* value : {"select_file:99999999999", "select_file:-1", "select_file:6", "select_file:abc",
                              "select_file:", "select_game:2147483647", "select_game:-2147483648",
                              "select_game:1e3", "select_file:3x"}) {
        SCOPED_TRACE(value);
        sendValue(value);
        EXPECT_EQ(state()["chooser_file"], "");
        EXPECT_EQ(state()["chooser_file_count"], before);
        EXPECT_TRUE(chooser->isOpen());
    }
    // The rows' own listeners: a press on row 3 is a press on collection.sgf.
    press(el("files_list")->GetChild(3));
    EXPECT_EQ(state()["chooser_file"], "collection.sgf");
    press(el("games_list")->GetChild(2));
    EXPECT_EQ(state()["chooser_game"], 1);
    EXPECT_EQ(selectedRows("games_list"), (std::vector<int>{2}));
    // The ".." row goes up, the games table empties.
    press(el("files_list")->GetChild(0));
    EXPECT_EQ(state()["chooser_path"], dir.path().string());
    EXPECT_TRUE(rows("games_list").empty());
}

TEST_F(FileChooserDialogTest, EscapeIsSwallowedOnPressAndClosesOnRelease) {
    run("load");
    EXPECT_FALSE(context->ProcessKeyDown(docui::Input::KI_ESCAPE, 0));
    EXPECT_TRUE(chooser->isOpen());
    EXPECT_FALSE(context->ProcessKeyUp(docui::Input::KI_ESCAPE, 0));
    EXPECT_FALSE(chooser->isOpen());
    EXPECT_TRUE(log->contains(spdlog::level::info, "ESC released, closing dialog"));
}

TEST_F(FileChooserDialogTest, TheDialogRemembersItsSelectionAcrossShows) {
    run("load");
    run("chooser_select_file collection.sgf");
    run("chooser_select_game 2");
    run("chooser_cancel");
    chooser->show(dir.file("games/problems.sgf"), 1);  // the dialog's own choice wins
    EXPECT_EQ(state()["chooser_file"], "collection.sgf");
    EXPECT_EQ(state()["chooser_game"], 2);
    EXPECT_EQ(selectedRows("games_list"), (std::vector<int>{3}));
    EXPECT_EQ(selectedRows("files_list"), (std::vector<int>{3}));

    run("chooser_select_file deep");  // entering a folder drops the file selection
    run("chooser_up");
    chooser->show(dir.file("games/problems.sgf"), 1);
    EXPECT_EQ(state()["chooser_file"], "problems.sgf");
    EXPECT_EQ(state()["chooser_game"], 1);
    chooser->show("/elsewhere/x.sgf", 0);  // problems.sgf still selected in the dialog
    EXPECT_EQ(state()["chooser_file"], "problems.sgf");
}

// A game played here lives in today's session file: the dialog opens on it.
TEST_F(FileChooserDialogTest, AGamePlayedHereOpensTheDialogOnTodaysSessionFile) {
    KivraModel& model = game->model;
    ASSERT_TRUE(model.recordForUpdate().startNewGame(9, 6.5f, 0, "Black", "White"));
    model.recordForUpdate().move(Move::normal(2, 2, Color::Black), true);
    model.recordForUpdate().move(Move::normal(6, 6, Color::White), true);
    ASSERT_TRUE(model.recordForUpdate().save());
    const fs::path session = model.gameRecord().sessionPath();
    ASSERT_EQ(session.parent_path(), dir.path() / "games");
    ASSERT_TRUE(fs::exists(session));
    ASSERT_TRUE(model.gameRecord().loadedPath().empty()) << "nothing was opened from a file";

    for (const char* command : {"load", "chooser_open"}) {
        SCOPED_TRACE(command);
        run(command);
        EXPECT_TRUE(chooser->isOpen());
        EXPECT_EQ(state()["chooser_file"], session.filename().string());
        EXPECT_EQ(state()["chooser_game"], model.gameRecord().getGameIndex());
        EXPECT_EQ(state()["chooser_game_count"], 1);
        run("chooser_cancel");
    }
}

TEST_F(FileChooserDialogTest, OpeningAGameAndAProblem) {
    run("load");
    run("chooser_select_file collection.sgf");
    run("chooser_select_game 1");
    run("chooser_confirm");
    EXPECT_FALSE(chooser->isOpen());
    EXPECT_EQ(game->model.gameRecord().getGameIndex(), 1);
    EXPECT_EQ(fs::path(game->model.gameRecord().loadedPath()), dir.path() / "games" / "collection.sgf");
    EXPECT_EQ(game->model.boardSize(), 13);
    EXPECT_FALSE(game->model.isProblem());

    // A collection of problems checks the box by itself.
    run("load");
    EXPECT_EQ(state()["chooser_file"], "collection.sgf");
    EXPECT_EQ(state()["chooser_game"], 1);
    run("chooser_select_file problems.sgf");
    EXPECT_EQ(state()["chooser_tsumego"], true);
    run("chooser_confirm");
    EXPECT_FALSE(chooser->isOpen());
    EXPECT_TRUE(game->model.isProblem());
    EXPECT_TRUE(game->model.gameRecord().tsumegoMode());
    EXPECT_TRUE(game->model.snapshot()->tsumego);
    EXPECT_EQ(game->model.boardSize(), 9);
    EXPECT_EQ(fs::path(game->model.gameRecord().loadedPath()), dir.path() / "games" / "problems.sgf");

    // Unchecked, the same file opens as a game again.
    run("load");
    run("chooser_tsumego off");
    run("chooser_confirm");
    EXPECT_FALSE(game->model.isProblem());
    EXPECT_FALSE(game->model.gameRecord().tsumegoMode());
}

TEST_F(FileChooserDialogTest, ALoadThatFailsLeavesTheGameAndItsModeAsTheyWere) {
    run("load");
    run("chooser_select_file collection.sgf");
    run("chooser_confirm");
    ASSERT_EQ(game->model.boardSize(), 19);
    run("load");
    run("chooser_select_file problems.sgf");
    run("chooser_tsumego on");
    fs::remove(dir.path() / "games" / "problems.sgf");  // gone between the preview and the load
    log->clear();
    run("chooser_confirm");
    EXPECT_FALSE(chooser->isOpen());
    EXPECT_FALSE(game->model.isProblem());
    EXPECT_FALSE(game->model.gameRecord().tsumegoMode());
    EXPECT_FALSE(game->model.snapshot()->tsumego);
    EXPECT_EQ(game->model.boardSize(), 19);
    EXPECT_EQ(fs::path(game->model.gameRecord().loadedPath()), dir.path() / "games" / "collection.sgf");
    EXPECT_TRUE(log->contains(spdlog::level::warn, "load_sgf: failed to load")) << log->dump();
}

TEST_F(FileChooserDialogTest, ExactlyOneFullGamesPageHasNoEmptySecondPage) {
    dir.write("games/full.sgf", gamesOf(10000));
    dir.write("games/over.sgf", gamesOf(10001));
    run("load");
    run("chooser_select_file full.sgf");
    EXPECT_EQ(state()["chooser_game_count"], 10000);
    // Every row of the page is there for scrolling, but only those near the
    // view are elements: the header, the first rows, a spacer for the rest
    // (FileChooserLaidOutTest scrolls to the last of them).
    const auto [first, end] = chooser->builtGameRows();
    EXPECT_EQ(first, 0);
    EXPECT_GT(end, 0);
    EXPECT_LT(end, 10000);
    EXPECT_EQ(el("games_list")->GetNumChildren(), 1 + end + 1);
    EXPECT_TRUE(el("games_list")->GetLastChild()->IsClassSet("games_spacer"));
    EXPECT_EQ(el("games_page_info")->GetInnerRML(), "Page 1 of 1");
    EXPECT_TRUE(el("games_next")->IsClassSet("disabled"));
    EXPECT_TRUE(el("games_prev")->IsClassSet("disabled"));
    EXPECT_FALSE(chooser->pageGames(1));

    run("chooser_select_file over.sgf");
    EXPECT_EQ(el("games_page_info")->GetInnerRML(), "Page 1 of 2");
    EXPECT_FALSE(el("games_next")->IsClassSet("disabled"));
    run("chooser_games_page next");
    EXPECT_EQ(state()["chooser_game_count"], 1);
    EXPECT_EQ(el("games_page_info")->GetInnerRML(), "Page 2 of 2");
    EXPECT_EQ(rows("games_list")[1].substr(0, 4), "1 | ");  // the index column counts per page
    EXPECT_TRUE(selectedRows("games_list").empty());        // game 0 lives on page 1
    run("chooser_select_game 0");
    EXPECT_EQ(state()["chooser_game"], 10000);
    sendValue("games_prev_page");
    EXPECT_EQ(el("games_page_info")->GetInnerRML(), "Page 1 of 2");
    EXPECT_EQ(el("files_page_info")->GetInnerRML(), "Page 1 of 1");
}

class FileChooserColumnsTest : public FileChooserDialogTest {
protected:
    FileChooserColumnsTest() { columns = json::array({"black", 7, "custom", "white", "moves", "komi"}); }
};

TEST_F(FileChooserColumnsTest, ConfiguredColumnsInTheirOrderAndUnknownOnesEmpty) {
    EXPECT_EQ(chooser->columns(), (std::vector<std::string>{"black", "custom", "white", "moves", "komi"}));
    run("load");
    run("chooser_select_file collection.sgf");
    EXPECT_EQ(rows("games_list")[0], "Black | custom | White | Moves | Komi");
    EXPECT_EQ(rows("games_list")[1], "Kuro |  | Shiro | 3 | 6.5");
    EXPECT_TRUE(el("games_list")->GetChild(1)->GetChild(1)->IsClassSet("col-custom"));
}

// The dialog laid out by the real look and fonts, as the program shows it:
// a games page far longer than its list, scrolled by the wheel and by
// setting the offset, must show the rows of the place it reached.
class FileChooserLaidOutTest : public FileChooserDialogTest {
protected:
    void SetUp() override {
        docui::SetLookInterface(&look);
        // Games told apart by their players: game i has "B<i>" and "W<i>".
        std::string text;
        for (int i = 0; i < kGames; ++i)
            text += "(;GM[1]SZ[19]PB[B" + std::to_string(i) + "]PW[W" + std::to_string(i) + "];B[aa])";
        dir.write("games/many.sgf", text);
        FileChooserDialogTest::SetUp();
        for (const char* font : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"})
            ASSERT_TRUE(docui::LoadFontFace((test::sourceDir() / "config" / "fonts" / font).string()));
        run("load");
        run("chooser_select_file many.sgf");
        context->Update();
        list = el("games_list");
    }
    void TearDown() override {
        FileChooserDialogTest::TearDown();
        docui::SetLookInterface(nullptr);
    }

    // The game row drawn at a height in the list's view (0: its top, 1: its
    // bottom), as the pointer finds it; null when no row is there.
    docui::Element* rowInView(float at) {
        const docui::Vector2f corner = list->GetAbsoluteOffset();
        const docui::Vector2f point{corner.x + 40.0f,
                                    corner.y + 2.0f + at * (list->GetClientHeight() - 4.0f)};
        for (docui::Element* e = context->GetElementAtPoint(point); e != nullptr; e = e->GetParentNode())
            if (e->IsClassSet("game_row")) return e;
        return nullptr;
    }
    // The game index a row stands for, read from its cells as shown.
    int shownGame(docui::Element* row) {
        if (row == nullptr || row->GetNumChildren() < 3) return -1;
        const int number = std::stoi(row->GetChild(0)->GetTextContent());
        EXPECT_EQ(row->GetChild(2)->GetTextContent(), "B" + std::to_string(number - 1));
        return number - 1;
    }

    static constexpr int kGames = 10000;  // one full page
    docui::Look look;
    docui::Element* list = nullptr;
};

TEST_F(FileChooserLaidOutTest, ScrollingFarDownShowsThatPlacesRowsAndSelectsTheirGames) {
    ASSERT_EQ(state()["chooser_game_count"], kGames);
    const auto [first, end] = chooser->builtGameRows();
    EXPECT_EQ(first, 0);
    EXPECT_LT(end, 300);
    const float pitch = list->GetChild(2)->GetAbsoluteOffset().y - list->GetChild(1)->GetAbsoluteOffset().y;
    ASSERT_GT(pitch, 10.0f);
    const float header = list->GetChild(0)->GetOffsetHeight();
    EXPECT_NEAR(shownGame(rowInView(0.5f)), (0.5f * list->GetClientHeight() - header) / pitch, 1.0f);
    // The scroll bar spans every row of the page.
    const float height = list->GetScrollHeight();
    EXPECT_NEAR(height, header + pitch * kGames, 1.0f);

    // Far down by the offset, as the scroll bar's thumb sets it.
    list->SetScrollTop(6000.0f * pitch);
    context->Update();
    docui::Element* top = rowInView(0.0f);
    docui::Element* bottom = rowInView(1.0f);
    ASSERT_NE(top, nullptr);
    ASSERT_NE(bottom, nullptr);
    const int topGame = shownGame(top);
    EXPECT_NEAR(topGame, 6000, 2);
    EXPECT_GT(shownGame(bottom), topGame + 5);
    EXPECT_LT(list->GetNumChildren(), 400);
    EXPECT_NEAR(list->GetScrollHeight(), height, 1.0f);
    ASSERT_GE(topGame, 0);

    // A press on a row there selects its game, marked on that row only.
    press(bottom);
    const int chosen = shownGame(bottom);
    EXPECT_EQ(state()["chooser_game"], chosen);
    EXPECT_TRUE(bottom->IsClassSet("selected"));
    EXPECT_EQ(selectedRows("games_list").size(), 1u);

    // Up by the wheel, over the pointer, a screen at a time: the rows
    // follow, and the selected one is marked again when scrolled back to.
    const docui::Vector2f corner = list->GetAbsoluteOffset();
    context->ProcessMouseMove(static_cast<int>(corner.x) + 40, static_cast<int>(corner.y) + 40, 0);
    for (int step = 0; step < 100; ++step) context->ProcessMouseWheel(-10.0f, 0);
    context->Update();
    const int afterWheel = shownGame(rowInView(0.0f));
    EXPECT_NEAR(afterWheel, topGame - 100.0f * 10.0f * 48.0f / pitch, 2.0f);
    EXPECT_TRUE(selectedRows("games_list").empty());
    for (int step = 0; step < 100; ++step) context->ProcessMouseWheel(10.0f, 0);
    context->Update();
    EXPECT_EQ(shownGame(rowInView(0.0f)), topGame);
    ASSERT_EQ(selectedRows("games_list").size(), 1u);
    EXPECT_EQ(shownGame(list->GetChild(selectedRows("games_list")[0])), chosen);

    // A selection by command brings its row into view: the last of the page.
    run("chooser_select_game 9999");
    context->Update();
    EXPECT_EQ(state()["chooser_game"], 9999);
    ASSERT_NE(rowInView(1.0f), nullptr);
    EXPECT_EQ(shownGame(rowInView(1.0f)), 9999);
    EXPECT_TRUE(rowInView(1.0f)->IsClassSet("selected"));
    run("chooser_select_game 3");
    context->Update();
    EXPECT_EQ(shownGame(rowInView(0.0f)), 3);
    EXPECT_EQ(chooser->builtGameRows().first, 0);

    // A window made much taller shows rows down to the list's new end.
    context->SetDimensions({1024, 3000});
    context->Update();
    ASSERT_GT(list->GetClientHeight(), 2000.0f);
    EXPECT_NEAR(shownGame(rowInView(1.0f)), shownGame(rowInView(0.0f)) + list->GetClientHeight() / pitch,
                1.0f);

    // Another file starts its own rows; a short one shows them all.
    list->SetScrollTop(5000.0f * pitch);
    run("chooser_select_file collection.sgf");
    context->Update();
    EXPECT_EQ(rows("games_list").size(), 4u);
    EXPECT_EQ(rowInView(0.0f), nullptr);  // the header is back at the top
    EXPECT_EQ(chooser->builtGameRows(), std::make_pair(0, 3));
}

}  // namespace
}  // namespace kivra
