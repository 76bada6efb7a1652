// The interface refresh headless: labels, selects, toggle and action buttons,
// the status line and the game messages follow the model once per pass and
// leave unchanged text alone; the message line with its prompts; the
// message-log panel.
#include "../engine/GameControllerTestAccess.h"
#include "UiTestSupport.h"
#include "app/log/MessageLog.h"
#include "engine/LocalHumanPlayer.h"

#include "LogCapture.h"

#include <functional>
#include <memory>

#include <string>
#include <vector>

namespace kivra {
namespace {

class InterfaceRefreshTest : public test::BoardElementTest {
protected:
    void SetUp() override {
        BoardElementTest::SetUp();
        MessageLog::instance().clear();
        MessageLog::instance().markSeen();
        game = loadMain();
        ASSERT_NE(game, nullptr);
        game->view.sceneProgram().setReady(true);
        settle();
    }
    void TearDown() override {
        MessageLog::instance().clear();
        BoardElementTest::TearDown();
    }
    // Passes until nothing more is drawn; false when it never settles.
    bool settle() {
        for (int i = 0; i < 20; ++i)
            if (!pass(*game)) return true;
        return false;
    }
    template <typename F>
    void changeState(F&& change) {
        auto lock = game->model.lock();
        change(game->model.stateForUpdate());
    }
    std::string rml(const char* id) { return byId(id)->GetInnerRML(); }
    bool hasClass(const char* id, const char* name) { return byId(id)->IsClassSet(name); }

    ElementGame* game = nullptr;
};

TEST_F(InterfaceRefreshTest, LabelsAndSelectsFollowTheModelAndAnIdleBoardDrawsNothing) {
    changeState([](GameState& s) {
        s.komi = 7.5f;
        s.handicap = 3;
        s.turn = Color::White;
    });
    EXPECT_TRUE(pass(*game));
    EXPECT_EQ(rml("lblKomi"), "Komi: 7.5");
    EXPECT_EQ(select("selectKomi")->GetValue(), "7.5");
    EXPECT_EQ(rml("lblHandicap"), "Handicap: 3");
    EXPECT_EQ(select("selectHandicap")->GetValue(), "3");
    EXPECT_TRUE(hasClass("lblWhite", "selected"));
    EXPECT_TRUE(hasClass("lblBlack", "unselected"));
    EXPECT_EQ(game->view.drawn().turn, Color::White);
    EXPECT_EQ(select("selBoard")->GetValue(), "19");

    // Nothing changed: nothing is written and nothing drawn.
    EXPECT_TRUE(settle());
    byId("lblKomi")->SetInnerRML("untouched");
    EXPECT_FALSE(pass(*game));
    EXPECT_EQ(rml("lblKomi"), "untouched");

    // Komi values are matched as the stream writes them: 7 is "7", not "7.0".
    auto* komi = select("selectKomi");
    komi->Add("seven point zero", "7.0");
    const int seven = komi->Add("seven", "7");
    changeState([](GameState& s) { s.komi = 7.0f; });
    pass(*game);
    EXPECT_EQ(komi->GetSelection(), seven);
    EXPECT_EQ(rml("lblKomi"), "Komi: 7.0");
    // A value no option has selects nothing rather than leave 7 showing; the
    // label still follows. So does a komi below zero.
    changeState([](GameState& s) { s.komi = 3.25f; });
    pass(*game);
    EXPECT_EQ(komi->GetSelection(), -1);
    EXPECT_EQ(komi->GetValue(), "");
    EXPECT_EQ(rml("lblKomi"), "Komi: 3.2");
    changeState([](GameState& s) { s.komi = 7.0f; });
    pass(*game);
    EXPECT_EQ(komi->GetSelection(), seven);
    changeState([](GameState& s) { s.komi = -3.5f; });
    pass(*game);
    EXPECT_EQ(komi->GetSelection(), -1);
    EXPECT_EQ(rml("lblKomi"), "Komi: -3.5");

    // Without its template the handicap label uses the built-in text; a
    // template whose conversion does not fit is not handed to printf.
    byId("templateHandicap")->SetInnerRML("");
    changeState([](GameState& s) { s.handicap = 5; });
    pass(*game);
    EXPECT_EQ(rml("lblHandicap"), "Handicap: 5");
    byId("templateKomi")->SetInnerRML("Komi %s%n");
    changeState([](GameState& s) { s.komi = 0.5f; });
    pass(*game);
    EXPECT_EQ(rml("lblKomi"), "Komi: 0.5");
}

TEST_F(InterfaceRefreshTest, AHugeWidthInATemplateShowsTheBuiltInTextWithOneWarning) {
    test::LogCapture log;
    byId("templateKomi")->SetInnerRML("Komi: %900000000.1f");
    for (float komi : {0.5f, 1.5f, 2.5f}) {
        changeState([komi](GameState& s) { s.komi = komi; });
        pass(*game);
    }
    EXPECT_EQ(rml("lblKomi"), "Komi: 2.5");
    size_t warnings = 0;
    for (const test::LogLine& line : log.lines())
        if (line.level == spdlog::level::warn && line.text.find("%900000000.1f") != std::string::npos) ++warnings;
    EXPECT_EQ(warnings, 1u) << log.dump();
}

TEST_F(InterfaceRefreshTest, PrisonersComeFromTheSnapshot) {
    {
        // White's corner stone taken by Black.
        auto lock = game->model.lock();
        game->model.boardForUpdate().play(Move{MoveType::NORMAL, Vertex{0, 0}, Color::White});
        game->model.boardForUpdate().play(Move{MoveType::NORMAL, Vertex{1, 0}, Color::Black});
        game->model.boardForUpdate().play(Move{MoveType::NORMAL, Vertex{0, 1}, Color::Black});
    }
    game->model.publishSnapshot();
    pass(*game);
    EXPECT_EQ(rml("lblPrisonersBlack"), "Black: 1");
    EXPECT_EQ(rml("lblPrisonersWhite"), "White: 0");
    EXPECT_EQ(game->view.drawn().capturedWhite, 1);
    EXPECT_TRUE(settle());
}

TEST_F(InterfaceRefreshTest, TogglesFollowTheirStateThroughTheirProbes) {
    struct Case {
        const char* button;
        std::function<void(ElementGame&, bool)> set;
    };
    const Case cases[] = {
        {"cmdCoordinates", [](ElementGame& g, bool on) { g.view.setCoordinatesShown(on); }},
        {"cmdWaitClock", [](ElementGame& g, bool on) { g.view.setWaitClockShown(on); }},
        {"cmdEvaluationMoves", [](ElementGame& g, bool on) { g.view.setEvaluationMovesShown(on); }},
        {"cmdEvaluationReadout", [](ElementGame& g, bool on) { g.view.setEvaluationReadoutShown(on); }},
        {"cmdLastMove",
         [](ElementGame& g, bool on) {
             if (g.view.overlaySettings().lastMove != (on)) g.view.toggleLastMoveOverlay();
         }},
        {"cmdNextMove",
         [](ElementGame& g, bool on) {
             if (g.view.overlaySettings().nextMove != (on)) g.view.toggleNextMoveOverlay();
         }},
        {"cmdAnalysisMode",
         [](ElementGame& g, bool on) { GameControllerTestAccess::setMode(g.controller, on ? GameMode::Analysis : GameMode::Match); }},
        {"cmdTerritory",
         [](ElementGame& g, bool on) {
             auto lock = g.model.lock();
             g.model.boardForUpdate().showTerritory = on;
         }},
    };
    for (const Case& c : cases) {
        for (bool on : {true, false, true}) {
            c.set(*game, on);
            pass(*game);
            EXPECT_EQ(hasClass(c.button, "selected"), on) << c.button;
            EXPECT_EQ(hasClass(c.button, "unselected"), !on) << c.button;
        }
    }
    EXPECT_TRUE(settle());

    // The analysis button names the problem mode while it is on.
    EXPECT_EQ(rml("cmdAnalysisMode"), "Analysis");
    GameControllerTestAccess::setMode(game->controller, GameMode::Match);
    game->controller.setProblemMode(true);
    pass(*game);
    EXPECT_EQ(rml("cmdAnalysisMode"), "Problem");
    EXPECT_TRUE(hasClass("cmdAnalysisMode", "selected"));

    // Without its probe an item is skipped: the class stays as last set.
    docui::Element* probe = byId("cmdCoordinates");
    probe->GetParentNode()->RemoveChild(probe);
    ASSERT_EQ(byId("cmdCoordinates"), nullptr);
    docui::Element* other = byId("cmdWaitClock");
    other->SetClass("toggle_coordinates", true);
    other->SetClass("selected", true);
    game->view.setCoordinatesShown(false);
    pass(*game);
    EXPECT_TRUE(other->IsClassSet("selected"));
}

TEST_F(InterfaceRefreshTest, ActionButtonsAreDisabledUntilTheGameAllowsThem) {
    // No engines, not initialised: nothing can be done.
    for (const char* id : {"cmdStart", "cmdPass", "cmdResign", "cmdUndo", "cmdKibitz", "cmdNavStart",
                           "cmdNavBack", "cmdNavForward", "cmdNavEnd", "cmdTerritory", "cmdClear", "cmdSave",
                           "cmdEvaluation", "cmdEvaluationMoves", "cmdEvaluationReadout", "cmdEvaluationBoard"})
        EXPECT_TRUE(hasClass(id, "disabled")) << id;
    EXPECT_FALSE(hasClass("cmdLoad", "disabled"));
}

TEST_F(InterfaceRefreshTest, TheStatusLineNamesLoadingEnginesThenUnseenWarningsAndErrors) {
    EXPECT_EQ(rml("lblStatus"), "");
    game->controller.players().addLoadingName("Slow<Bot>");
    pass(*game);
    EXPECT_EQ(rml("lblStatus"), "Starting Slow&lt;Bot&gt;...");
    EXPECT_TRUE(hasClass("lblStatus", "loading"));
    EXPECT_EQ(game->statusText, rml("lblStatus"));

    // Warnings count while nothing loads; an error takes over.
    MessageLog& log = MessageLog::instance();
    log.append(1, "10:00:00", "first");
    pass(*game);
    EXPECT_TRUE(hasClass("lblStatus", "loading")) << "loading comes first";
    game->controller.players().removeLoadingName("Slow<Bot>");
    pass(*game);
    EXPECT_EQ(rml("lblStatus"), "1 new warning");
    EXPECT_TRUE(hasClass("lblStatus", "warning"));
    EXPECT_FALSE(hasClass("lblStatus", "loading"));
    log.append(2, "10:00:01", "second");
    pass(*game);
    EXPECT_EQ(rml("lblStatus"), "2 new errors");
    EXPECT_TRUE(hasClass("lblStatus", "error"));
    EXPECT_FALSE(hasClass("lblStatus", "warning"));

    // Opened, the panel shows everything: nothing unseen any more.
    game->setLogPanelOpen(true);
    pass(*game);
    EXPECT_EQ(rml("lblStatus"), "Messages");
    EXPECT_TRUE(hasClass("lblStatus", "open"));
    EXPECT_FALSE(hasClass("lblStatus", "error"));
    EXPECT_EQ(log.unseenCount.load(), 0u);
    game->setLogPanelOpen(false);
    pass(*game);
    EXPECT_EQ(rml("lblStatus"), "");
    for (const char* name : {"loading", "warning", "error", "open"})
        EXPECT_FALSE(hasClass("lblStatus", name));
    EXPECT_TRUE(settle());
}

TEST_F(InterfaceRefreshTest, GameMessagesWithTheirTemplates) {
    struct Case {
        GameMessage message;
        Color winner;
        float score;
        const char* shown;  // a piece of the message line; empty: the line is empty
    };
    const Case cases[] = {
        {GameMessage::white_won, Color::White, -12.5f, "White wins by 12.5 points"},
        {GameMessage::black_won, Color::Black, 3.5f, "Black wins by 3.5 points"},
        {GameMessage::draw, Color::Empty, 0.0f, "Draw"},
        {GameMessage::void_game, Color::Empty, 0.0f, "No result: the game is void"},
        {GameMessage::black_resigned, Color::White, -1.0f, "Black resigned: White wins"},
        {GameMessage::white_resigns, Color::Empty, 0.0f, "White resigns"},
        {GameMessage::calculating_score, Color::Empty, 0.0f, "Counting the score..."},
        {GameMessage::scoring_failed, Color::Empty, 0.0f, "Scoring failed: "},
        {GameMessage::tsumego_solved, Color::Empty, 0.0f, "Solved!"},
        {GameMessage::paused, Color::Empty, 0.0f, ""},
        {GameMessage::none, Color::Empty, 0.0f, ""},
    };
    for (const Case& c : cases) {
        changeState([&](GameState& s) {
            s.msg = c.message;
            s.winner = c.winner;
            s.score = c.score;
        });
        pass(*game);
        const std::string line = rml("lblMessage");
        if (*c.shown)
            EXPECT_NE(line.find(c.shown), std::string::npos) << line;
        else
            EXPECT_EQ(line, "");
        EXPECT_EQ(game->shownGame.msg, c.message);
    }
    // A draw without its template reads "Draw" all the same.
    byId("tplDraw")->SetInnerRML("");
    changeState([](GameState& s) { s.msg = GameMessage::draw; });
    pass(*game);
    EXPECT_NE(rml("lblMessage").find("Draw"), std::string::npos);
    // A pass names the move.
    changeState([](GameState& s) { s.msg = GameMessage::black_pass; });
    {
        auto lock = game->model.lock();
        game->model.stateForUpdate().messageArg = "42";
    }
    game->model.publishSnapshot();
    pass(*game);
    EXPECT_NE(rml("lblMessage").find("Black passes (move 42)"), std::string::npos) << rml("lblMessage");
}

TEST_F(InterfaceRefreshTest, ANewShaderShowsTheGameMessageAgain) {
    changeState([](GameState& s) { s.msg = GameMessage::draw; });
    pass(*game);
    ASSERT_NE(rml("lblMessage").find("Draw"), std::string::npos);
    byId("lblMessage")->SetInnerRML("");
    pass(*game);
    ASSERT_EQ(rml("lblMessage"), "") << "an unchanged message is not written again";
    game->control.selectShader(0);
    pass(*game);
    EXPECT_NE(rml("lblMessage").find("Draw"), std::string::npos) << rml("lblMessage");
    EXPECT_EQ(game->shownGame.msg, GameMessage::draw);
}

// Records what the view plays.
class RecordingSounds : public SoundPlayer {
public:
    void play(const std::string& name, double volume) override { played.emplace_back(name, volume); }
    int playingCount() override { return 0; }
    void setMuted(bool) override {}
    void releaseIfIdle() override {}
    uint64_t soundsPlayed() const override { return 0; }
    std::vector<std::pair<std::string, double>> played;
};

TEST_F(InterfaceRefreshTest, NodeCommentsAndResultsShareTheMessageLine) {
    auto sounds = std::make_unique<RecordingSounds>();
    RecordingSounds& played = *sounds;
    game->view.useSounds(std::move(sounds));
    // A new position: its comment and message as the model publishes them.
    const auto moveTo = [&](const std::string& comment, GameMessage message) {
        {
            auto lock = game->model.lock();
            game->model.stateForUpdate().comment = comment;
            game->model.stateForUpdate().msg = message;
            game->model.boardForUpdate().raiseGeneration();
        }
        game->model.publishSnapshot();
        pass(*game);
        return rml("lblMessage");
    };
    // While paused the comment is the message; a node without one clears it.
    EXPECT_NE(moveTo("Nice <shape>", GameMessage::paused).find("Nice &lt;shape&gt;"), std::string::npos);
    EXPECT_EQ(moveTo("", GameMessage::paused), "");
    // A result comes with the comment under it, and a node without a
    // comment leaves the result.
    {
        auto lock = game->model.lock();
        game->model.stateForUpdate().winner = Color::White;
        game->model.stateForUpdate().score = -12.5f;
    }
    const std::string result = moveTo("well played", GameMessage::white_won);
    EXPECT_NE(result.find("White wins by 12.5 points\n\nwell played"), std::string::npos) << result;
    EXPECT_NE(moveTo("", GameMessage::white_won).find("White wins by 12.5 points"), std::string::npos);

    // A solved problem sounds once; moving within the solved line shows the
    // text again without the sound.
    EXPECT_NE(moveTo("", GameMessage::tsumego_solved).find("Solved!"), std::string::npos);
    EXPECT_NE(moveTo("", GameMessage::tsumego_solved).find("Solved!"), std::string::npos);
    moveTo("", GameMessage::tsumego_wrong);
    const std::vector<std::pair<std::string, double>> expected = {{"correct", 1.0}, {"error", 0.5}};
    EXPECT_EQ(played.played, expected);
    EXPECT_TRUE(settle());
}

// The message's argument is read with the message: the game thread sets both
// under the model's lock and publishes the next snapshot only later, so a
// frame between the two still names the move.
TEST_F(InterfaceRefreshTest, AMoveThatCannotBePlayedIsNamedOnTheMessageLine) {
    const struct {
        GameMessage message;
        const char* argument;
        const char* name;  // the engine the message names
        const char* expected;
    } cases[] = {
        {GameMessage::unplayable_move, "3 (B[zz])", "",
         "Move 3 (B[zz]) cannot be played: the board shows the position before it."},
        // The referee that was waited for is named: it will not come.
        {GameMessage::held_move_not_played, "C3", "GNU Go",
         "Move C3 was not played: GNU Go, which referees, did not start"},
        {GameMessage::held_move_not_played, "D4", "<Bot & Co>",
         "Move D4 was not played: &lt;Bot &amp; Co&gt;, which referees, did not start"},
        {GameMessage::held_move_not_played, "C3", "",
         "Move C3 was not played: no engine is set up to referee it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        {
            auto lock = game->model.lock();
            game->model.stateForUpdate().comment = "";
            game->model.stateForUpdate().msg = c.message;
            game->model.stateForUpdate().messageArg = c.argument;
            game->model.stateForUpdate().messageName = c.name;
            game->model.boardForUpdate().raiseGeneration();
        }
        pass(*game);
        const std::string text = rml("lblMessage");
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    }
}

TEST_F(InterfaceRefreshTest, PromptsAnsweredYesAndNo) {
    game->control.registerCommands();
    std::vector<bool> answers;
    const auto record = [&](bool yes) { answers.push_back(yes); };

    game->promptYesNo("templateClearBoard", record);
    EXPECT_NE(rml("lblMessage").find("Clear the board?"), std::string::npos);
    EXPECT_TRUE(game->promptPending());
    // Ordinary messages neither replace nor clear a question.
    game->showMessage("later");
    game->control.executeCommandLine("msg");
    EXPECT_NE(rml("lblMessage").find("Clear the board?"), std::string::npos);
    game->control.executeCommandLine("prompt_no");
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_EQ(rml("lblMessage"), "");

    // A question given as text; a second one replaces the first, and only
    // the second is answered.
    std::vector<bool> first;
    game->promptYesNo("Sure?", [&](bool yes) { first.push_back(yes); });
    game->promptYesNo("Really sure?", record);
    EXPECT_NE(rml("lblMessage").find("Really sure?"), std::string::npos);
    game->control.executeCommandLine("prompt_yes");
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(answers, (std::vector<bool>{false, true}));

    // A yes that asks again keeps the new question on the line; a yes
    // that shows a message has it cleared at once.
    game->showPrompt("Step one?", [&](bool) { game->showPrompt("Step two?", record); });
    game->answerPrompt(true);
    EXPECT_NE(rml("lblMessage").find("Step two?"), std::string::npos);
    game->answerPrompt(false);
    EXPECT_EQ(answers, (std::vector<bool>{false, true, false}));
    game->showPrompt("Note?", [&](bool) { game->showMessage("noted"); });
    game->answerPrompt(true);
    EXPECT_EQ(rml("lblMessage"), "");

    // Without the document's prompt frame the question still shows with
    // buttons of its own, and the answer still runs what it guards.
    byId("tplPromptYesNo")->GetParentNode()->RemoveChild(byId("tplPromptYesNo"));
    game->showPrompt("Quit anyway?", record);
    EXPECT_TRUE(log->contains(spdlog::level::warn, "Prompt template tplPromptYesNo not found"));
    EXPECT_NE(rml("lblMessage").find("Quit anyway?"), std::string::npos);
    EXPECT_NE(rml("lblMessage").find("prompt_yes"), std::string::npos);
    game->control.executeCommandLine("prompt_yes");
    EXPECT_EQ(answers, (std::vector<bool>{false, true, false, true}));
}

TEST_F(InterfaceRefreshTest, MessagesAreTextNeverMarkup) {
    game->showMessage("a < b & <button onclick=\"quit\">x</button>");
    const std::string line = rml("lblMessage");
    EXPECT_NE(line.find("a &lt; b &amp; &lt;button onclick=&quot;quit&quot;&gt;"), std::string::npos) << line;
    EXPECT_EQ(line.find("<button"), std::string::npos);
    // Only the first marker takes the text.
    byId("tplMessage")->SetInnerRML("%MSG% / %MSG%");
    game->showMessage("hello");
    EXPECT_EQ(rml("lblMessage"), "hello / %MSG%");
}

TEST_F(InterfaceRefreshTest, TheLogPanelListsTheNewest200NewestFirst) {
    MessageLog& log = MessageLog::instance();
    for (int i = 0; i < 250; ++i)
        log.append(i % 2 ? 2 : 1, "12:00:00", "message " + std::to_string(i) + (i == 249 ? " <&>" : ""));
    game->setLogPanelOpen(true);
    EXPECT_TRUE(hasClass("pnlLog", "show"));
    EXPECT_FALSE(hasClass("pnlLog", "hide"));
    docui::Element* list = byId("lstLog");
    ASSERT_EQ(list->GetNumChildren(), 200);
    EXPECT_EQ(list->GetChild(0)->GetInnerRML(), "12:00:00  message 249 &lt;&amp;&gt;");
    EXPECT_TRUE(list->GetChild(0)->IsClassSet("log-error"));
    EXPECT_TRUE(list->GetChild(1)->IsClassSet("log-warning"));
    EXPECT_EQ(list->GetChild(199)->GetInnerRML(), "12:00:00  message 50");
    EXPECT_EQ(log.unseenCount.load(), 0u);

    // New entries while it is open: the next pass rebuilds the list.
    log.append(1, "12:00:01", "late");
    pass(*game);
    EXPECT_EQ(list->GetChild(0)->GetInnerRML(), "12:00:01  late");
    EXPECT_EQ(list->GetNumChildren(), 200);

    game->clearLog();
    EXPECT_EQ(list->GetNumChildren(), 0);
    EXPECT_EQ(log.size(), 0u);

    game->setLogPanelOpen(false);
    EXPECT_TRUE(hasClass("pnlLog", "hide"));
    log.append(1, "12:00:02", "while closed");
    pass(*game);
    EXPECT_EQ(list->GetNumChildren(), 0) << "a closed panel does no work";
}

TEST_F(InterfaceRefreshTest, PlayerNamesFromFilesAreShownAsText) {
    game->controller.players().addPlayer(
        std::make_shared<LocalHumanPlayer>("<b onclick=\"quit\">Eve</b>", true));
    game->controller.players().addPlayer(std::make_shared<LocalHumanPlayer>("Ann", false));
    game->refreshPlayerDropdowns();
    auto* black = select("selectBlack");
    const int count = static_cast<int>(game->controller.getPlayers().size());
    ASSERT_EQ(black->GetNumOptions(), count);
    ASSERT_GE(count, 2);
    docui::Element* eve = black->GetOption(count - 2);
    EXPECT_EQ(eve->GetInnerRML(), "&lt;b onclick=&quot;quit&quot;&gt;Eve&lt;/b&gt;");
    ASSERT_EQ(eve->GetNumChildren(), 1);
    EXPECT_EQ(eve->GetChild(0)->GetTagName(), "#text") << "no element was made from the name";
    EXPECT_EQ(eve->GetAttribute("value", ""), std::to_string(count - 2));
    EXPECT_FALSE(game->control.suppressUiEvents);
    // The seats' selects follow the controller.
    game->controller.activatePlayer(1, count - 1);
    pass(*game);
    EXPECT_EQ(select("selectWhite")->GetValue(), std::to_string(count - 1));
}

}  // namespace
}  // namespace kivra
