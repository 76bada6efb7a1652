// The state snapshot: its key set and order, the fallbacks without an
// analysis report or a file chooser, the board fingerprint, the scored
// board's counts, and text that is not UTF-8.
#include "KivraViewProbe.h"
#include "UiTestSupport.h"

#include "game/Board.h"
#include "game/KivraModel.h"
#include "ui/StateJson.h"
#include "app/recorder/SessionRecorder.h"
#include "docui/Context.h"
#include "docui/ElementDocument.h"

#include <filesystem>

namespace kivra {
namespace {

using nlohmann::json;
using test::BoardElementTest;

TEST(BoardFingerprint, KnownBoards) {
    Board empty19(19);
    EXPECT_EQ(boardFingerprint(empty19, 19), 334339641u);
    Board empty9(9);
    EXPECT_EQ(boardFingerprint(empty9, 9), 1823657689u);
    Board one(19);
    one.setStone(Vertex{3, 3}, Color::Black);
    EXPECT_EQ(boardFingerprint(one, 19), 2098633139u);
    EXPECT_EQ(boardFingerprint(one, 0), 0x739D0383u);
}

TEST(TerritoryCounts, WhatAScoredBoardMarks) {
    // Black walls off the four left columns, White the three right ones, and a
    // black stone sits dead in White's side.
    Board board(9);
    for (int y = 0; y < 9; ++y) {
        board.setStone(Vertex{4, y}, Color::Black);
        board.setStone(Vertex{5, y}, Color::White);
    }
    board.setStone(Vertex{7, 4}, Color::Black);
    const Vertex dead[] = {Vertex{7, 4}};
    board.calculateTerritory(dead, {});

    // Counted only while the territory is on the board.
    board.showTerritory = false;
    TerritoryCounts hidden = countTerritory(board, 9);
    EXPECT_EQ(hidden.black + hidden.white + hidden.deadStones, 0);

    board.showTerritory = true;
    const TerritoryCounts shown = countTerritory(board, 9);
    EXPECT_EQ(shown.black, 36);
    EXPECT_EQ(shown.white, 27);  // the dead stone's point included
    EXPECT_EQ(shown.deadStones, 1);

    // The same stone called alive leaves it a stone, and the region it
    // touches nobody's.
    board.calculateTerritory({}, {});
    const TerritoryCounts alive = countTerritory(board, 9);
    EXPECT_EQ(alive.black, 36);
    EXPECT_EQ(alive.white, 0);
    EXPECT_EQ(alive.deadStones, 0);
}

TEST(ChooserState, FallbacksWithoutAChooser) {
    json state = json::object();
    addChooserState(state, nullptr);
    EXPECT_EQ(state, (json{{"chooser_active", false},
                           {"chooser_path", ""},
                           {"chooser_file_count", 0},
                           {"chooser_game_count", 0},
                           {"chooser_file", ""},
                           {"chooser_game", -1},
                           {"chooser_tsumego", false}}));
}

TEST_F(BoardElementTest, TheSnapshotHasEveryKeyInNameOrder) {
    ElementGame* game = loadMain();
    ASSERT_NE(game, nullptr);
    const json state = game->control.stateJson();
    ASSERT_TRUE(state.is_object());
    EXPECT_EQ(state.size(), 112u) << state.dump(2);  // no analysis report yet
    EXPECT_FALSE(state.contains("eval_score"));
    EXPECT_EQ(state.begin().key(), "ai_vs_ai");
    EXPECT_EQ((--state.end()).key(), "white_stones");
    for (const auto& [key, value] : state.items()) {
        EXPECT_FALSE(value.is_object() || value.is_array()) << key;
    }
    const std::pair<const char*, json> fallbacks[] = {
        {"eval_winrate", -1},       {"eval_has_score", false}, {"eval_moves", 0},
        {"eval_stale", true},       {"chooser_active", false}, {"chooser_game", -1},
        {"board_hash", 334339641u}, {"board_size", 19},        {"color_to_move", "B"},
        {"move_count", 0u},         {"mode", "match"},         {"dead_stones", 0},
        {"territory_black", 0},     {"territory_white", 0},
    };
    for (const auto& [key, value] : fallbacks) EXPECT_EQ(state[key], value) << key;
    EXPECT_TRUE(state["sounds_played"].is_number_float());
    EXPECT_TRUE(state["board_hash"].is_number_unsigned());
}

TEST_F(BoardElementTest, TheSnapshotDumpsTextThatIsNotUtf8) {
    ElementGame* game = loadMain();
    ASSERT_NE(game, nullptr);
    {
        auto lock = game->model.lock();
        game->model.stateForUpdate().holdsStone = true;
    }
    json state = game->control.stateJson();
    EXPECT_EQ(state["holds_stone"], true);
    state["comment"] = std::string("caf\xe9");  // Latin-1 text from an old file
    EXPECT_NO_THROW((void)state.dump(-1, ' ', false, json::error_handler_t::replace));
    // The dispatcher stores the state after every command through the recorder.
    EXPECT_NO_THROW(game->control.executeCommandLine("nop"));
}

TEST_F(BoardElementTest, ThePointerMarkKeyIsTheMarkTheSceneDraws) {
    ElementGame* game = loadMain();
    ASSERT_NE(game, nullptr);
    game->view.setPointerMode(PointerMode::always);
    KivraViewProbe::pointerMark(game->view) = 0.75f;
    game->view.showTurn(Color::Black);
    game->model.setPointerVertex(Vertex{3, 3});
    game->view.updatePointer();
    EXPECT_DOUBLE_EQ(game->control.stateJson()["pointer_mark"].get<double>(), 0.75) << "empty hand";
    {
        auto lock = game->model.lock();
        game->model.stateForUpdate().holdsStone = true;
    }
    EXPECT_DOUBLE_EQ(game->control.stateJson()["pointer_mark"].get<double>(), 0.0)
        << "the stone in hand is drawn at the pointer";
    {
        auto lock = game->model.lock();
        game->model.boardForUpdate().play(Move{MoveType::NORMAL, Vertex{3, 3}, Color::White});
    }
    EXPECT_DOUBLE_EQ(game->control.stateJson()["pointer_mark"].get<double>(), 0.75)
        << "an occupied point: the stone cannot stand there, the mark shows the point";
}

}  // namespace
}  // namespace kivra

namespace kivra::test {
namespace {

// The text of the message panel of the main document.
std::string messagePanelText(docui::Context* context) {
    docui::ElementDocument* document = context->GetDocument("game_window");
    docui::Element* panel = document ? document->GetElementById("messagePanel") : nullptr;
    return panel ? panel->GetInnerRML() : std::string();
}

TEST_F(BoardElementTest, ReportBugWritesTheRecordingOrSaysThereIsNone) {
    ElementGame* game = loadMain();
    ASSERT_NE(game, nullptr);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    SessionRecorder& recorder = SessionRecorder::instance();
    recorder.clear();

    // A scripted run without --record keeps nothing.
    recorder.enabled = false;
    game->control.executeCommandLine("report_bug");
    EXPECT_NE(messagePanelText(context).find("Nothing recorded yet"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "reports"));

    recorder.enabled = true;
    game->control.executeCommandLine("nop");
    game->control.executeCommandLine("report_bug");
    std::vector<std::filesystem::path> reports;
    if (std::filesystem::exists(dir.path() / "reports"))
        for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "reports"))
            reports.push_back(entry.path());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].filename().string().rfind("bugreport-", 0), 0u);
    EXPECT_NE(messagePanelText(context).find("reports/bugreport-"), std::string::npos);
    const std::string report = dir.read("reports/" + reports[0].filename().string());
    EXPECT_NE(report.find("\nnop\n"), std::string::npos) << report;

    // A report that cannot go where it belongs names the folder and the
    // reason; nothing was wrong with the recording.
    std::filesystem::remove_all(dir.path() / "reports");
    dir.write("reports", "a file where the folder should be");
    game->control.executeCommandLine("report_bug");
    const std::string shown = messagePanelText(context);
    EXPECT_EQ(shown.find("Nothing recorded yet"), std::string::npos) << shown;
    EXPECT_NE(shown.find("could not be written in " + (std::filesystem::current_path() / "reports").string() +
                         ": Not a directory"),
              std::string::npos)
        << shown;

    recorder.clear();
    std::filesystem::current_path(before);
}

}  // namespace
}  // namespace kivra::test
