// Bug reports: the cap of kept actions, the prologue cases, the engines'
// moves and the Replay lines, values that must not inject steps, unique
// names, and a report that loads back as a scenario with the same steps.
#include "app/ScenarioRunner.h"
#include "app/recorder/SessionRecorder.h"
#include "ui/TextHelpers.h"

#include "LogCapture.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kivra {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Binary mode keeps the bytes as written. A path that cannot be opened gives an empty text, on
// which a search for something that must be absent would succeed, so tests making such searches
// first assert that the report has a path.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The recorder is one instance for the whole process, so the fixture empties it before and after
// each test and switches it on again, because one test here turns it off. Reports go into a
// temporary folder and log lines are captured for checking.
class BugReport : public ::testing::Test {
protected:
    void SetUp() override {
        recorder.clear();
        recorder.enabled = true;
    }
    void TearDown() override { recorder.clear(); }

    // Records one finished top-level action. `before` is the state the action met, which the
    // report also uses as the outcome of the action ahead of it, and `idle` says whether the
    // program was quiet at that moment. No CommandScope is opened, so the action counts as neither
    // refused nor replaced by another line.
    void command(const std::string& name, std::vector<std::string> args, json before, json after = {{"k", 1}},
                 bool idle = true) {
        recorder.beginCommand(name, args, std::move(before), idle);
        recorder.endCommand(after);
    }

    // The report's lines from its first step on (the header and prologue left out).
    std::string steps() {
        // Needs at least one recorded action, since it takes the front one. The search includes
        // the newline on both sides so that only a whole line matches, and `at + 1` drops the
        // leading one. If the line is missing, the full report is returned and the failed
        // comparison shows all of it.
        const std::string report = readFile(recorder.writeReport(dir.file("reports")));
        const std::string first = recorder.actions().front().line + "\n";
        const auto at = report.find("\n" + first);
        return at == std::string::npos ? report : report.substr(at + 1);
    }

    SessionRecorder& recorder = SessionRecorder::instance();
    test::TempDir dir;
    test::LogCapture log;
};

TEST_F(BugReport, NothingRecordedWritesNothing) {
    // SetUp has just emptied the recorder, so there is no action to write; the empty path is the
    // failure value and the warning gives the reason.
    EXPECT_EQ(recorder.writeReport(dir.file("reports")), "");
    EXPECT_TRUE(log.contains(spdlog::level::warn, "recorder: nothing recorded yet"));
}

TEST_F(BugReport, TheNewestFiveHundredActionsAreKept) {
    // The states count 0 to 500, which is 501 actions. One more than the cap pushes out the action
    // that met 0, so the oldest one kept met move count 1.
    for (int i = 0; i < 501; ++i) command("pass", {}, json{{"move_count", i}});
    EXPECT_TRUE(recorder.dropped());
    const auto actions = recorder.actions();
    ASSERT_EQ(actions.size(), 500u);
    EXPECT_EQ(actions.front().stateBefore["move_count"], 1);
    const std::string report = readFile(recorder.writeReport(dir.file("reports")));
    EXPECT_NE(report.find("# NOTE: only the last 500 actions were kept; earlier\n"), std::string::npos);
    // The oldest kept action started one move into a game not from a file.
    EXPECT_NE(report.find("# WARNING: the recording starts 1 move(s) into a game\n"), std::string::npos);
}

// Calls the prologue writer directly with a state, so nothing has to be recorded. A row lists
// texts that must appear, texts that must not, and the return value, which is false only for the
// row with an empty state; starting in the middle of a game is warned about but still returns
// true.
TEST_F(BugReport, PrologueTable) {
    struct Case {
        const char* what;
        json state;
        std::vector<std::string> present;
        std::vector<std::string> absent;
        bool complete;
    };
    // Several rows leave keys out on purpose. Without `black_player` the prologue still seats
    // Human, without `game_index` it loads game 0, and an empty name is written as it is, leaving
    // a blank at the end of the line. A file name with a blank is quoted and stays a live step. A
    // name with a newline gets '?' in its place and the line becomes a comment, so "quit" cannot
    // start a line and run as a step.
    const Case cases[] = {
        {"a fresh game",
         json{{"board_size", 9}, {"black_player", "Human"}, {"white_player", "GNU Go"}, {"move_count", 0}},
         {"# --- prologue", "new_game 9\nsettle\n", "switch_player black Human\n",
          "switch_player white \"GNU Go\"\n"},
         {"load_sgf", "WARNING"},
         true},
        {"an external file at game 2",
         json{{"sgf_file", "/tmp/games/set.sgf"}, {"game_index", 2}, {"move_count", 7}, {"mode", "analysis"}},
         {"load_sgf /tmp/games/set.sgf 2\nsettle\n", "# NOTE: this refers to an external SGF.",
          "toggle_analysis_mode\n", "switch_player black Human\n"},
         {"new_game", "WARNING"},
         true},
        {"three moves into a game",
         json{{"board_size", 19}, {"move_count", 3}},
         {"# WARNING: the recording starts 3 move(s) into a game\n"},
         {},
         true},
        {"a seat outside the player list",
         json{{"black_player", ""}, {"white_player", "x"}},
         {"switch_player black \n"},
         {},
         true},
        {"a file name with a blank",
         json{{"sgf_file", "/tmp/my games/a.sgf"}, {"game_index", 1}},
         {"load_sgf \"/tmp/my games/a.sgf\" 1\nsettle\n"},
         {"# load_sgf"},
         true},
        {"names that would inject steps",
         json{{"sgf_file", "/tmp/a\nquit #.sgf"}, {"black_player", "Evil\nquit"}, {"white_player", "#x"}},
         {"# load_sgf /tmp/a?quit #.sgf 0\n", "# switch_player black Evil?quit", "# switch_player white #x"},
         {"\nquit", "\nload_sgf"},
         true},
        {"no state",
         json::object(),
         {"# WARNING: the starting state was not captured, so this report is\n"},
         {"prologue"},
         false},
    };
    // Each failure names its row through the trace and prints the prologue that was written.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out;
        EXPECT_EQ(SessionRecorder::writePrologue(out, c.state), c.complete);
        for (const std::string& text : c.present) EXPECT_NE(out.find(text), std::string::npos) << out;
        for (const std::string& text : c.absent) EXPECT_EQ(out.find(text), std::string::npos) << out;
    }
}

TEST_F(BugReport, AReportStartingWithANewGameNeedsNoPrologueAndReplaysItsSteps) {
    // Starting with new_game makes the earlier state irrelevant, so no prologue is due. The byte
    // 0xff in the comment is not valid UTF-8, and nlohmann's dump throws on such text by default,
    // so recording this state also checks that bad bytes do not stop the session.
    command("new_game", {"9"}, json{{"board_size", 19}}, json{{"board_size", 9}, {"comment", "bad \xff"}});
    command("click", {"2", "3"}, json{{"board_size", 9}});
    command("reset camera", {}, json{{"board_size", 9}});
    // There is no endCommand for this action, which is still open when the report is written. It
    // must be listed all the same, as the last step and without a state line below it.
    recorder.beginCommand("report_bug", {}, json{{"board_size", 9}}, true);  // runs while it writes
    recorder.recordEngineMove("GNU Go", "D4");
    // This name carries a newline and the last one has quotes and an invalid byte: each could
    // break a line or the JSON if it were copied in raw.
    recorder.recordEngineMove("Coach\nquit", "pass");
    recorder.recordEngineMove("GNU Go", "Q16");
    recorder.recordEngineMove("Zen \"7\"\xff", "D5");

    const std::string path = recorder.writeReport(dir.file("reports"));
    ASSERT_FALSE(path.empty());
    const std::string report = readFile(path);
    // rfind with position 0 is a prefix test: the title has to be the very first text of the file.
    EXPECT_EQ(report.rfind("# Recorded session \xe2\x80\x94 ", 0), 0u);
    EXPECT_NE(report.find("# Replay:  ./tests/run_scenarios.sh " + path + "\n"), std::string::npos);
    EXPECT_NE(report.find("# The recording begins with new_game 9, so no prologue is needed.\n\n"),
              std::string::npos);
    EXPECT_EQ(report.find("prologue:"), std::string::npos);
    // The moves per engine, on one line the scenario runner reads back as
    // JSON: no name can end the line or the comment.
    const std::string marker =
        "\n# The engines' moves in this session, by engine name, each in the order it came:\n#     ";
    // The marker ends just after the comment sign and its indent, so the text from there to the
    // next newline must be one complete JSON object. Moves are grouped by engine and keep their
    // order within it: GNU Go has D4 and then Q16, though Coach's pass came between them. The
    // invalid byte comes back as the replacement character.
    const auto listed = report.find(marker);
    ASSERT_NE(listed, std::string::npos) << report;
    const auto from = listed + marker.size();
    const json byEngine = json::parse(report.substr(from, report.find('\n', from) - from));
    EXPECT_EQ(byEngine, (json{{"GNU Go", json::array({"D4", "Q16"})},
                              {"Coach\nquit", json::array({"pass"})},
                              {"Zen \"7\"\xef\xbf\xbd", json::array({"D5"})}}));
    EXPECT_EQ(report.find("\nquit"), std::string::npos) << report;
    // Without the session's configuration there are no entries to seat the
    // scripted engine in, and the header says so.
    EXPECT_EQ(report.find("# Replay with the recorded engine moves:"), std::string::npos) << report;
    EXPECT_NE(report.find("This report names no configuration"), std::string::npos) << report;
    // The state under a step is the one the next action met.
    EXPECT_NE(report.find("click 2 3\nsettle\n  # state: {\"board_size\":9}\n"), std::string::npos) << report;
    // The expected ending is 18 characters long: eleven for "report_bug" and its newline, seven
    // for "settle" and its newline.
    EXPECT_TRUE(report.size() > 0 && report.substr(report.size() - 18) == "report_bug\nsettle\n");
    // The count in the log is of actions: four, although the file holds eight step lines once each
    // action has its settle.
    EXPECT_TRUE(log.contains(spdlog::level::info, "recorder: wrote " + path + " (4 steps)"));

    // The report is a scenario: its steps are the actions, each with a settle.
    ScenarioRunner runner([] { return 0.0; });
    // The runner only loads the file here and is not ticked, so a clock that stands still is
    // enough. Comment lines do not become steps.
    ASSERT_TRUE(runner.load(path));
    std::vector<std::string> lines;
    for (const auto& step : runner.steps()) lines.push_back(step.text);
    EXPECT_EQ(lines, (std::vector<std::string>{"new_game 9", "settle", "click 2 3", "settle", "reset camera",
                                               "settle", "report_bug", "settle"}));
}

// A click turned down in the session (an engine was to move) would be taken
// in a replay, whose timing differs, and play another game: the report keeps
// it as a comment that says why, and only the recorded command's own refusal
// counts.
TEST_F(BugReport, ARefusedCommandIsReportedAsACommentAndNotReplayed) {
    command("new_game", {"9"}, json{{"board_size", 19}});
    // Refuses the click the way a running command would: the scope opens after beginCommand, the
    // refusal is given inside it, and endCommand follows once the scope has closed. The state
    // after differs from the one before so that the report shows which of them it prints.
    const auto refusedClick = [&](const std::string& col, const std::string& row, const std::string& why) {
        recorder.beginCommand("click", {col, row}, json{{"board_size", 9}}, true);
        {
            SessionRecorder::CommandScope scope(recorder);
            recorder.refuseCommand(why);
        }
        recorder.endCommand(json{{"move_count", 1}});
    };
    command("click", {"2", "2"}, json{{"board_size", 9}});
    refusedClick("6", "6", "Thinker (White) was to move");
    // A command that a refused command runs in turn does not make its caller refused.
    recorder.beginCommand("outer", {}, json{{"board_size", 9}}, true);
    {
        SessionRecorder::CommandScope outer(recorder);
        // Begun while the outer scope is open, so it adds no action. The refusal that follows
        // belongs to this inner command, and the outer one must stay replayable.
        recorder.beginCommand("click", {"4", "4"}, json{{"board_size", 9}});
        SessionRecorder::CommandScope inner(recorder);
        recorder.refuseCommand("nested");
    }
    recorder.endCommand(json{{"move_count", 1}});
    // No scope is open at this point, so the newest action, "outer", must not pick up this
    // refusal.
    recorder.refuseCommand("outside any command");
    refusedClick("5", "5", "line\nbreak");

    const auto actions = recorder.actions();
    // new_game, click 2 2, click 6 6, outer and click 5 5; the nested click is not among them.
    // Index 2 is therefore the refused click and index 3 the outer command.
    ASSERT_EQ(actions.size(), 5u);
    EXPECT_EQ(actions[1].refusal, "");
    EXPECT_EQ(actions[2].refusal, "Thinker (White) was to move");
    EXPECT_EQ(actions[3].refusal, "");

    const std::string path = recorder.writeReport(dir.file("reports"));
    ASSERT_FALSE(path.empty());
    const std::string report = readFile(path);
    // The state printed is the one "outer" met, board_size 9, and not the move_count 1 that the
    // refused click itself ended with.
    EXPECT_NE(report.find("\n# not replayed: click 6 6 was refused (Thinker (White) was to move)\n"
                          "  # state: {\"board_size\":9}\n"),
              std::string::npos)
        << report;
    // A newline in the reason becomes '?'; otherwise "break)" would start a line of its own and be
    // read as a step.
    EXPECT_NE(report.find("\n# not replayed: click 5 5 was refused (line?break)\n"), std::string::npos)
        << report;

    ScenarioRunner runner([] { return 0.0; });
    ASSERT_TRUE(runner.load(path));
    std::vector<std::string> lines;
    for (const auto& step : runner.steps()) lines.push_back(step.text);
    // Both refused clicks are gone from the replay, while "outer" is still there.
    EXPECT_EQ(lines,
              (std::vector<std::string>{"new_game 9", "settle", "click 2 2", "settle", "outer", "settle"}));
}

// Both Replay lines run as printed from the top folder, whatever folder the
// session ran in; the one with the recorded engine moves takes the engines'
// entries from the session's configuration, so without one it is left out.
TEST_F(BugReport, TheReplayLinesNameTheSessionsConfigurationAsShellWords) {
    struct Case {
        const char* what;
        std::string configuration;  // as the program was handed it
        std::string reports;        // the folder the report goes to
        std::string config;         // the line's configuration words
        std::string report;         // the line's last word; <R> is the report's name
    };
    const std::string top = dir.path().string();
    // Plain paths stay bare and paths with blanks are put in single quotes. Inside those the shell
    // leaves $HOME alone, and a single quote is written as '\'' : close, an escaped quote, open
    // again. So Bob's becomes Bob'\''s within the quoted word. The last row has no configuration,
    // so its line carries no --config words at all.
    const Case cases[] = {
        {"plain paths", top + "/config.json", top + "/reports", "--config " + top + "/config.json ",
         top + "/reports/<R>"},
        {"blanks", top + "/my engines.json", top + "/my reports", "--config '" + top + "/my engines.json' ",
         "'" + top + "/my reports/<R>'"},
        {"a quote and a '$'", top + "/Bob's $HOME.json", top + "/reports",
         "--config '" + top + "/Bob'\\''s $HOME.json' ", top + "/reports/<R>"},
        {"relative paths, made absolute from the program's folder", "config/x.json", "reports",
         "--config " + top + "/config/x.json ", top + "/reports/<R>"},
        {"no configuration known", "", top + "/reports", "", top + "/reports/<R>"},
    };
    const fs::path before = fs::current_path();
    // The row with relative paths depends on this: "config/x.json" can only come out under `top`
    // if that is the program's current folder while the report is written.
    fs::current_path(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool enginesPlayed : {false, true}) {
            SCOPED_TRACE(enginesPlayed ? "an engine played" : "no engine played");
            // One recorder serves all ten rounds, so the actions and engine moves of the round
            // before must go, or the rounds without an engine would still list one.
            recorder.clear();
            recorder.setConfigurationPath(c.configuration);
            command("pass", {}, json{{"board_size", 9}});
            if (enginesPlayed) recorder.recordEngineMove("GNU Go", "D4");
            const std::string path = recorder.writeReport(c.reports);
            ASSERT_FALSE(path.empty());
            std::string report = c.report;
            // The recorder picks the file name, so the placeholder can be filled in only after the
            // report is written; 3 is the length of "<R>".
            report.replace(report.find("<R>"), 3, fs::path(path).filename().string());
            const std::string text = readFile(path);
            EXPECT_NE(text.find("\n# Replay:  ./tests/run_scenarios.sh " + c.config + report + "\n"),
                      std::string::npos)
                << text;
            const std::string recorded =
                "\n# Replay with the recorded engine moves:  ./tests/run_scenarios.sh " + c.config +
                "--recorded-moves " + report + "\n";
            // The second line must appear exactly when an engine played and a configuration is
            // known. That is four of the ten rounds: the four rows with a path, each in its second
            // round.
            EXPECT_EQ(text.find(recorded) != std::string::npos, enginesPlayed && !c.config.empty()) << text;
        }
    }
    // The path is held by the shared recorder, and other tests expect reports that name no
    // configuration.
    recorder.setConfigurationPath("");
    fs::current_path(before);
}

// A command can name another line to stand for it in the replay. The report must show that line
// instead of the recorded one, quote its arguments where needed, and turn it into a comment with a
// note when an argument cannot be carried by a step.
TEST_F(BugReport, ACommandReplayedAsAnotherLineAndOneThatNoLineCarries) {
    command("new_game", {"9"}, json{{"board_size", 19}});
    // Confirming a dialog inside a recorded command replays as the load.
    const auto confirm = [&](const std::string& path) {
        recorder.beginCommand("chooser_confirm", {}, json{{"board_size", 9}}, true);
        {
            SessionRecorder::CommandScope scope(recorder);
            // Replaces the line of the running command: the report gets load_sgf with this path
            // and game 2 in place of chooser_confirm.
            recorder.replayAs("load_sgf", {path, "2"});
            // A command it runs in turn changes nothing of the line.
            recorder.beginCommand("inner", {}, json{});
            // With a second scope open, replayAs refers to the inner command, which is not
            // recorded, so load_tsumego must not reach the report.
            SessionRecorder::CommandScope inner(recorder);
            recorder.replayAs("load_tsumego", {"other.sgf", "0"});
        }
        recorder.endCommand(json{{"move_count", 3}});
    };
    confirm("my games/set.sgf");
    // The newline is what no step can carry. In the comment it is shown as '?', while the '#'
    // inside the word is kept.
    confirm("bad#name\n.sgf");
    // Were this taken, it would rewrite the newest action, the second confirm.
    recorder.replayAs("load_sgf", {"outside.sgf", "0"});  // no command runs: nothing

    const std::string path = recorder.writeReport(dir.file("reports"));
    ASSERT_FALSE(path.empty());
    const std::string report = readFile(path);
    EXPECT_NE(report.find("\nload_sgf \"my games/set.sgf\" 2\nsettle\n"), std::string::npos) << report;
    EXPECT_NE(report.find("\n# load_sgf bad#name?.sgf 2\n"
                          "# NOTE: no step can carry an argument of the line above (a quote, '#' or\n"
                          "# control characters); take that step by hand at this point of the replay.\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("outside.sgf"), std::string::npos) << report;

    ScenarioRunner runner([] { return 0.0; });
    ASSERT_TRUE(runner.load(path));
    std::vector<std::string> lines;
    for (const auto& step : runner.steps()) lines.push_back(step.text);
    // Only the first load is read back, with its quotes still in the step's text; the second one
    // is just a comment to the runner.
    EXPECT_EQ(lines, (std::vector<std::string>{"new_game 9", "settle", "load_sgf \"my games/set.sgf\" 2",
                                               "settle"}));
}

// Scripts, key bindings, prompts and selects all hand the dispatcher words
// already split: each recorded line reads back as the same words, or, where
// no word carries an argument, stays a comment asking for the step by hand.
TEST_F(BugReport, EveryRecordedLineReadsBackAsTheWordsItWasGiven) {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        bool carried;
    };
    // A blank is carried by quoting the word, which also keeps two blanks in a row apart from one.
    // A quote or '#' is harmless within a word that needs no quoting, as in Bob"s or Go#2, but not
    // at its start and not together with a blank. Tabs and empty words have no written form that
    // reads back the same.
    const Case cases[] = {
        {"plain words", {"white", "Human"}, true},
        {"a name with a blank", {"white", "GNU Go"}, true},
        {"blanks in a row", {"white", "Leela  Zero"}, true},
        {"a quote inside a word", {"white", "Bob\"s"}, true},
        {"a '#' inside a word", {"white", "Go#2"}, true},
        {"words opening and closing with a quote", {"\"Zen", "7\""}, false},
        {"a word opening with '#'", {"white", "#2"}, false},
        {"a blank and a '#'", {"white", "Go #2"}, false},
        {"a blank and a quote", {"white", "Say \"hi\""}, false},
        {"a tab", {"white", "a\tb"}, false},
        {"an empty word", {"white", ""}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recorder.clear();
        // Opening with new_game keeps the prologue out of the report. Its own steps would
        // otherwise be read back among the recorded ones and spoil the comparison.
        command("new_game", {"9"}, json{{"board_size", 19}});
        command("switch_player", c.arguments, json{{"board_size", 9}});
        const std::string path = recorder.writeReport(dir.file("reports"));
        ASSERT_FALSE(path.empty());
        ScenarioRunner runner([] { return 0.0; });
        ASSERT_TRUE(runner.load(path));
        std::vector<std::vector<std::string>> read;
        // The settle lines are the report's own and are left out; the rest is split into words
        // again, so the comparison is about arguments and not about how they were quoted.
        for (const auto& step : runner.steps())
            if (step.word != "settle") read.push_back(splitCommandLine(step.text));
        std::vector<std::vector<std::string>> expected{{"new_game", "9"}};
        // An argument that cannot be carried leaves new_game as the only step read back.
        if (c.carried) {
            expected.push_back({"switch_player"});
            expected.back().insert(expected.back().end(), c.arguments.begin(), c.arguments.end());
        }
        EXPECT_EQ(read, expected) << readFile(path);
        // The note asking for a step by hand has to appear exactly in the rows that are not
        // carried.
        EXPECT_EQ(readFile(path).find("take that step by hand") == std::string::npos, c.carried);
    }
}

// After each replayed step the replay waits for the state the next replayed
// action met, so an action taken before an engine answered replays before it
// answers; it settles only where the program was idle. Under each step is
// the state it led to.
TEST_F(BugReport, EachStepWaitsForTheStateTheNextActionMet) {
    // One recorded action: the state it met, whether the program was idle then, and the reason it
    // was refused, empty when it was taken.
    struct Step {
        const char* line;
        json before;
        bool idle;
        const char* refusal;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::string expected;
    };
    const json at0 = {{"move_count", 0}, {"color_to_move", "B"}};
    const json at1 = {{"move_count", 1}, {"color_to_move", "W"}};
    const json at2 = {{"move_count", 2}, {"color_to_move", "B"}};
    const json at25 = {{"move_count", 25}, {"color_to_move", "W"}};
    const json at24 = {{"move_count", 24}, {"color_to_move", "B"}};
    const json at22 = {{"move_count", 22}, {"color_to_move", "B"}};
    // Waits and states have different sources. The waits under a step come from the next replayed
    // action, and only if that one met an idle program; the state line comes from the very next
    // action, refused or not. In the second row click 2 2 waits for move count 2, which click 3 3
    // met, yet shows move count 1, which the refused pass met. In the first row "undo move" met a
    // busy program, so click 2 2 gets neither wait nor settle. State keys are printed in sorted
    // order.
    const Case cases[] = {
        {"an action taken while its step was still on its way follows it at once",
         {{"click 2 2", at0, true, ""}, {"undo move", at1, false, ""}, {"click 3 3", at2, true, ""}},
         "click 2 2\n"
         "  # state: {\"color_to_move\":\"W\",\"move_count\":1}\n"
         "undo move\nwait_until move_count == 2\nwait_until color_to_move == B\nsettle\n"
         "  # state: {\"color_to_move\":\"B\",\"move_count\":2}\n"
         "click 3 3\nsettle\n  # state: {\"after\":true}\n"},
        {"a refused action in between is skipped: the next replayed one sets the wait",
         {{"click 2 2", at0, true, ""},
          {"pass", at1, false, "Thinker (White) was thinking"},
          {"click 3 3", at2, true, ""}},
         "click 2 2\nwait_until move_count == 2\nwait_until color_to_move == B\nsettle\n"
         "  # state: {\"color_to_move\":\"W\",\"move_count\":1}\n"
         "# not replayed: pass was refused (Thinker (White) was thinking)\n"
         "  # state: {\"color_to_move\":\"B\",\"move_count\":2}\n"
         "click 3 3\nsettle\n  # state: {\"after\":true}\n"},
        {"the newest replayed action settles, refused ones after it or not",
         {{"click 2 2", at0, true, ""}, {"pass", at1, false, "Thinker (White) was thinking"}},
         "click 2 2\nsettle\n  # state: {\"color_to_move\":\"W\",\"move_count\":1}\n"
         "# not replayed: pass was refused (Thinker (White) was thinking)\n  # state: {\"after\":true}\n"},
        {"steps pressed faster than they are taken replay as quickly; the quiet state after them is waited for",
         {{"navigate_back", at25, true, ""},
          {"navigate_back", at25, false, ""},
          {"navigate_back", at24, false, ""},
          {"click 3 3", at22, true, ""}},
         "navigate_back\n  # state: {\"color_to_move\":\"W\",\"move_count\":25}\n"
         "navigate_back\n  # state: {\"color_to_move\":\"B\",\"move_count\":24}\n"
         "navigate_back\nwait_until move_count == 22\nwait_until color_to_move == B\nsettle\n"
         "  # state: {\"color_to_move\":\"B\",\"move_count\":22}\n"
         "click 3 3\nsettle\n  # state: {\"after\":true}\n"},
        {"a state without a move count or colour waits only to settle",
         {{"reset camera", json{{"board_size", 9}}, true, ""},
          {"click 3 3", json{{"board_size", 9}}, true, ""}},
         "reset camera\nsettle\n  # state: {\"board_size\":9}\nclick 3 3\nsettle\n  # state: "
         "{\"after\":true}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recorder.clear();
        for (const Step& step : c.steps) {
            recorder.beginCommand(step.line, {}, step.before, step.idle);
            {
                SessionRecorder::CommandScope scope(recorder);
                // Tests the first character, so an empty text means the command was taken.
                if (*step.refusal) recorder.refuseCommand(step.refusal);
            }
            // Taken when the command returns, before the game thread took the step.
            recorder.endCommand(step.before);
        }
        // No action follows the newest one to say what it led to, so its own state after is
        // printed. This second endCommand overwrites the one from the loop, which is why each
        // expected text ends in {"after":true}.
        recorder.endCommand(json{{"after", true}});
        EXPECT_EQ(steps(), c.expected);
    }
}

// Each engine move that went into the game is checked after the step it
// followed, once the replay has waited for the state the next replayed step
// met, and only where the game still held it then.
TEST_F(BugReport, EngineMovesAreCheckedWhereTheNextStepMetThem) {
    // One entry of a session's timeline. Actions use the state, idle flag and refusal; engine
    // moves use the number, colour and move.
    struct Event {
        const char* line;  // a recorded action; null: an engine's move
        json before;
        bool idle;
        const char* refusal;
        int number;
        const char* colour;
        const char* move;
    };
    const auto action = [](const char* line, int count, bool idle, const char* refusal = "") {
        // An even count puts Black to move, as in a game without handicap: 0 gives B, 1 gives W.
        const json met = {{"move_count", count}, {"color_to_move", count % 2 == 0 ? "B" : "W"}};
        return Event{line, met, idle, refusal, 0, "", ""};
    };
    const auto engine = [](int number, const char* colour, const char* move) {
        return Event{nullptr, json(), false, "", number, colour, move};
    };
    struct Case {
        const char* what;
        std::vector<Event> events;
        std::string expected;  // the report's steps and checks, waits and states left out
    };
    // A check is written only if the next replayed step met an idle program and a game that still
    // held the move. In the second row C7 was move 2, but the next click met move count 0, so it
    // is dropped, whereas D5 is checked because report_bug met 2. A resignation adds no move:
    // number 4 is still checked when the next step met count 3. In the refused row the check
    // belongs to click 2 2, the last step that is really replayed.
    const Case cases[] = {
        {"each answer after the step it followed",
         {action("click 2 2", 0, true), engine(2, "W", "C7"), action("click 6 2", 2, true),
          engine(4, "W", "G7"), action("report_bug", 4, true)},
         "click 2 2\nexpect_engine_move 2 W C7\nclick 6 2\nexpect_engine_move 4 W G7\nreport_bug\n"},
        {"a move taken back before the next step is not checked, the one played again is",
         {action("click 2 2", 0, true), action("undo move", 1, false), engine(2, "W", "C7"),
          action("click 2 2", 0, true), engine(2, "W", "D5"), action("report_bug", 2, true)},
         "click 2 2\nundo move\nclick 2 2\nexpect_engine_move 2 W D5\nreport_bug\n"},
        {"an answer after a refused step is checked after the replayed step before it",
         {action("click 2 2", 0, true), action("pass", 1, false, "Replay Bot (White) was thinking"),
          engine(2, "W", "C7"), action("click 6 2", 2, true)},
         "click 2 2\nexpect_engine_move 2 W C7\nclick 6 2\n"},
        {"a pass and a resignation, which is no move of the record",
         {action("click 2 2", 0, true), engine(2, "W", "pass"), action("pass", 2, true),
          engine(4, "W", "resign"), action("report_bug", 3, true)},
         "click 2 2\nexpect_engine_move 2 W pass\npass\nexpect_engine_move 4 W resign\nreport_bug\n"},
        {"two engines playing each other: every move of both",
         {action("start", 0, true), engine(1, "B", "D4"), engine(2, "W", "Q16"), engine(3, "B", "pass"),
          engine(4, "W", "pass"), action("report_bug", 4, true)},
         "start\nexpect_engine_move 1 B D4\nexpect_engine_move 2 W Q16\nexpect_engine_move 3 B pass\n"
         "expect_engine_move 4 W pass\nreport_bug\n"},
        {"a step taken while the engines were busy waits for nothing and checks nothing",
         {action("start", 0, true), engine(1, "B", "D4"), action("report_bug", 1, false)},
         "start\nreport_bug\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recorder.clear();
        for (const Event& event : c.events) {
            // Engine moves are reported between commands, outside any scope, with the move number
            // they took in the game.
            if (event.line == nullptr) {
                recorder.recordEngineMovePlayed(static_cast<uint64_t>(event.number), event.colour,
                                                event.move);
                continue;
            }
            recorder.beginCommand(event.line, {}, event.before, event.idle);
            {
                SessionRecorder::CommandScope scope(recorder);
                if (*event.refusal) recorder.refuseCommand(event.refusal);
            }
            recorder.endCommand(event.before);
        }
        std::istringstream report(steps());
        // Keeps only the replayed steps and the engine checks, so a row can show their order
        // without repeating the wait, settle and state lines that other tests cover.
        std::string shown;
        for (std::string line; std::getline(report, line);)
            if (line.rfind("  # state", 0) != 0 && line.rfind("wait_until", 0) != 0 && line != "settle" &&
                line.rfind("# not replayed", 0) != 0)
                shown += line + "\n";
        EXPECT_EQ(shown, c.expected);
    }
}

// Steps back through a record are taken by the game thread after the
// command returns: the state under each is the one the next action met.
TEST_F(BugReport, ThreeStepsBackReadTheViewPositionsTheyLedTo) {
    const auto position = [](int at) { return json{{"view_position", at}, {"navigating", true}}; };
    // Each command ends with the same position it began with, as it does when the step is taken
    // later. Reading those end states would give 25, 24, 23 instead of the positions reached.
    for (int at : {25, 24, 23}) command("navigate_back", {}, position(at), position(at));
    // Supplies position 22, the only evidence of where the third step led.
    recorder.beginCommand("report_bug", {}, position(22), true);
    const std::string report = steps();
    std::vector<int> shown;
    std::istringstream lines(report);
    std::string line;
    bool underStep = false;
    while (std::getline(lines, line)) {
        if (line == "navigate_back") underStep = true;
        // Only the first state line after each navigate_back counts; the flag is cleared once it
        // has been read.
        if (!underStep || line.rfind("  # state: ", 0) != 0) continue;
        // The prefix "  # state: " is 11 characters long, and the rest of the line is the JSON.
        shown.push_back(json::parse(line.substr(11))["view_position"].get<int>());
        underStep = false;
    }
    EXPECT_EQ(shown, (std::vector<int>{24, 23, 22})) << report;
}

// Two reports written back to back must get different names, and the second must leave the first
// readable. After that come the two ways writing can fail, each with an empty path and its own
// error line.
TEST_F(BugReport, TwoReportsInOneSecondKeepBothAndWriteErrorsFail) {
    command("pass", {}, json{{"board_size", 9}});
    const std::string first = recorder.writeReport(dir.file("reports"));
    const std::string second = recorder.writeReport(dir.file("reports"));
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_NE(first, second);
    EXPECT_FALSE(readFile(first).empty());

    // A plain file stands where a parent folder is needed, so creating the folder fails for any
    // user, root included.
    dir.write("blocked", "a file where the folder should be");
    EXPECT_EQ(recorder.writeReport(dir.file("blocked") + "/reports"), "");
    EXPECT_TRUE(log.contains(spdlog::level::err, "recorder: cannot create "));

    // Root is not held back by permission bits, so this part would not fail for it. With mode 0555
    // the folder exists and can be entered but takes no new file, which moves the failure from
    // creating the folder to writing the report.
    if (geteuid() != 0) {
        ::mkdir(dir.file("readonly").c_str(), 0555);
        EXPECT_EQ(recorder.writeReport(dir.file("readonly")), "");
        EXPECT_TRUE(log.contains(spdlog::level::err, "recorder: cannot write "));
    }
}

// The caller tells a person what went wrong: nothing to report is not the
// same fault as a folder the report cannot go into.
TEST_F(BugReport, AReportNotWrittenSaysWhichStepFailedAndWhy) {
    using Step = SessionRecorder::ReportFailure::Step;
    dir.write("blocked", "a file where the folder should be");
    struct Case {
        const char* what;
        bool recorded;
        std::string folder;
        Step failed;
        const char* error;
    };
    // Two rows fail at the folder, either because its own path is a file or because its parent is;
    // both carry the system's text for that error. The last row shows that success is reported
    // through the same structure.
    const Case cases[] = {
        {"nothing recorded", false, dir.file("reports"), Step::NothingRecorded, ""},
        {"the folder is a file", true, dir.file("blocked"), Step::Folder, "Not a directory"},
        {"the folder lies under a file", true, dir.file("blocked") + "/reports", Step::Folder,
         "Not a directory"},
        {"written", true, dir.file("reports"), Step::None, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recorder.clear();
        if (c.recorded) command("pass", {}, json{{"board_size", 9}});
        // Filled with a step no row expects and a text none returns, so a field that writeReport
        // left untouched would fail the check, in the successful row too.
        SessionRecorder::ReportFailure failure{Step::File, "stale"};
        const std::string path = recorder.writeReport(c.folder, &failure);
        EXPECT_EQ(path.empty(), c.failed != Step::None);
        EXPECT_EQ(failure.failed, c.failed);
        EXPECT_EQ(failure.error, c.error);
    }
}

// Only the outermost command becomes an action. The inner pair runs inside the open scope and adds
// none, and since outer's endCommand comes last, its state is the one that remains.
TEST_F(BugReport, OnlyTopLevelCommandsAreRecordedAndNestedEndsAreOverwritten) {
    recorder.beginCommand("outer", {}, json{{"a", 1}});
    {
        SessionRecorder::CommandScope scope(recorder);
        recorder.beginCommand("inner", {}, json{{"a", 2}});
        recorder.endCommand(json{{"inner", true}});
    }
    recorder.endCommand(json{{"outer", true}});
    const auto actions = recorder.actions();
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].line, "outer");
    // The state is kept as dumped JSON text, so it is compared as a string.
    EXPECT_EQ(actions[0].stateAfter, "{\"outer\":true}");

    // While the recorder is off, neither commands nor engine moves are taken in. What was recorded
    // before stays, so the count is still one after it is switched on again.
    recorder.enabled = false;
    recorder.beginCommand("ignored", {}, json{{"a", 3}});
    recorder.recordEngineMove("GNU Go", "D4");
    recorder.enabled = true;
    EXPECT_EQ(recorder.actions().size(), 1u);
    EXPECT_TRUE(recorder.engineReplies().empty());
}

}  // namespace
}  // namespace kivra
