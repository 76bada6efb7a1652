// The command registry and dispatcher: how a line becomes a command, the
// argument-count and unknown-name refusals, "help", the recorder's
// bookkeeping, a failing handler, and the argument checks of the catalogue.
#include "LogCapture.h"
#include "app/recorder/SessionRecorder.h"
#include "ui/KivraControl.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace kivra {
namespace {

using test::LogCapture;

// Feeds text lines to a KivraControl built from null pointers and checks what comes out: the
// argument lists captured by probe handlers, the warnings in the captured log and the actions kept
// by the recorder. SetUp registers the catalogue, adds the probes on top and then empties the log,
// so a test sees only the lines it caused itself. The recorder is a process-wide singleton that
// SetUp does not empty, so checks on it look at the newest entries or count from an earlier
// reading.
class DispatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        SessionRecorder::instance().enabled = true;
        // Registered explicitly because some tests read control.commands without running a line
        // first, CatalogueRangesAndHelpTexts for one.
        control.registerCommands();
        // Lines reaching this stand-in show what the dispatcher handed over.
        control.registerCommand("probe", 0, 2, "<a> [b] — records its arguments",
                                [this](auto& ctx) { calls.push_back(*ctx.args); });
        // This name also begins with the word "probe", so the same words can reach either command;
        // the "<blanks>" marker tells which handler ran.
        control.registerCommand("probe with blanks", 0, 0, "a name with blanks", [this](auto& ctx) {
            calls.push_back({"<blanks>"});
            (void)ctx;
        });
        log.clear();
    }

    // Warnings and errors only: what a user sees in the message log.
    std::vector<std::string> userLines() const {
        std::vector<std::string> out;
        // spdlog levels rise from trace to critical, so the comparison keeps errors as well as
        // warnings.
        for (const auto& line : log.lines())
            if (line.level >= spdlog::level::warn) out.push_back(line.text);
        return out;
    }

    // Members are built in declaration order: the capture exists before control is constructed and
    // is still there while control is destroyed.
    LogCapture log;
    KivraControl control{nullptr, nullptr, nullptr, nullptr};
    // One inner list per handler run. A run without arguments adds an empty list, which differs
    // from no run at all.
    std::vector<std::vector<std::string>> calls;
};

// A line that equals a registered name to the letter runs that command. Otherwise the first word
// is the name and the rest are arguments: "reset  camera" with two blanks is no registered name,
// so the warning speaks of 'reset' alone.
TEST_F(DispatcherTest, LinesAreMatchedWholeFirstThenSplitAtWhiteSpace) {
    struct Case {
        const char* line;
        std::vector<std::vector<std::string>> calls;
        const char* warning;  // empty: none
    };
    // In the calls column {{}} is one run without arguments, while {} means that no probe ran. A
    // warning is matched as a substring, so a row may give just its beginning.
    const Case cases[] = {
        {"", {}, ""},
        {" \t\r\n\v\f ", {}, ""},
        {"probe", {{}}, ""},
        {"  probe\ta \n b  ", {{"a", "b"}}, ""},
        {"probe with blanks", {{"<blanks>"}}, ""},
        // The same words any other way are split, and "probe" gets them as arguments.
        {"probe  with blanks", {{"with", "blanks"}}, ""},
        {" probe with blanks", {{"with", "blanks"}}, ""},
        {"Probe", {}, "Unknown command 'Probe' — run 'help' to list the known commands"},
        {"reset  camera", {}, "Unknown command 'reset' — run 'help' to list the known commands"},
        {" reset camera", {}, "Unknown command 'reset'"},
        {"reset camera now", {}, "Unknown command 'reset'"},
        {"probe a b c",
         {},
         "Command 'probe' takes 0..2 argument(s), got 3 — usage: probe <a> [b] — records its arguments"},
        {"help now",
         {},
         "Command 'help' takes 0..0 argument(s), got 1 — usage: help list every registered command"},
        {"anaglyph_leak 1 2 3 4",
         {},
         "Command 'anaglyph_leak' takes 0..3 argument(s), got 4 — usage: anaglyph_leak [r g b]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("line '") + c.line + "'");
        calls.clear();
        log.clear();
        control.executeCommandLine(c.line);
        EXPECT_EQ(calls, c.calls);
        const auto lines = userLines();
        if (*c.warning) {
            ASSERT_EQ(lines.size(), 1u) << log.dump();
            EXPECT_NE(lines[0].find(c.warning), std::string::npos) << lines[0];
        } else {
            EXPECT_TRUE(lines.empty()) << log.dump();
        }
        // For an empty or all-blank line find_first_not_of returns npos. Such a line must not log
        // at any level, which is stricter than the warning check above.
        if (std::string(c.line).find_first_not_of(" \t\r\n\v\f") == std::string::npos) {
            EXPECT_TRUE(log.lines().empty()) << "a blank line logs nothing";
        }
    }
}

// A control starts with an empty registry and fills it before looking up its first line; otherwise
// "nop" would be reported as unknown. The count is exact, so adding a command means changing it
// here, in the help test and in kEntries of the display command tests.
TEST_F(DispatcherTest, TheCatalogueIsRegisteredByTheFirstLine) {
    KivraControl fresh{nullptr, nullptr, nullptr, nullptr};
    EXPECT_TRUE(fresh.commands.empty());
    fresh.executeCommandLine("nop");
    EXPECT_EQ(fresh.commands.size(), 90u);
    EXPECT_TRUE(userLines().empty()) << log.dump();
}

TEST_F(DispatcherTest, HelpListsEveryCommandInByteOrder) {
    // The fixture's own control also holds the two probes and would list 92 commands, hence a
    // fresh one.
    KivraControl fresh{nullptr, nullptr, nullptr, nullptr};
    log.clear();
    fresh.executeCommandLine("help");
    std::vector<std::string> info;
    for (const auto& line : log.lines())
        if (line.level == spdlog::level::info) info.push_back(line.text);
    // One heading and 90 commands make 91 lines; the assertion also guards the fixed indices
    // below.
    ASSERT_EQ(info.size(), 91u) << log.dump();
    EXPECT_EQ(info[0], "90 commands registered:");
    // rfind with position 0 tests for a prefix. The blank after the name keeps "anaglyph_balance"
    // from matching.
    EXPECT_EQ(info[1].rfind("  anaglyph ", 0), 0u) << info[1];
    EXPECT_EQ(info[90], "  zoom stones                frame the stones on the board");
    // Padded to 26 columns; longer names are not cut.
    bool sawHelp = false;
    for (const auto& line : info) {
        if (line == "  help                       list every registered command") sawHelp = true;
        EXPECT_NE(line.find("reset contrast and gamma   restore"), 0u);
    }
    EXPECT_TRUE(sawHelp);
    // Starts at 2 because info[0] is the heading. Strict order also rules out duplicates, and a
    // blank sorts before an underscore, so "toggle ai vs ai" precedes "toggle_analysis_mode".
    for (std::size_t i = 2; i < info.size(); ++i) EXPECT_LT(info[i - 1], info[i]);
}

TEST_F(DispatcherTest, CatalogueRangesAndHelpTexts) {
    struct Case {
        const char* name;
        int minArgs, maxArgs;
        const char* help;
    };
    const Case cases[] = {
        {"anaglyph_balance", 0, 2,
         "[left right] — per-eye gain, for glasses whose filters pass different amounts of light; a blue "
         "lens "
         "is much darker than a red one"},
        {"switch_player", 2, 2, "<black|white> <name-or-index> — assign a player to one colour"},
        {"load_sgf", 1, 2, "<path> [gameIndex] — load an SGF without the file chooser"},
        {"genmove", 0, 0, "reserved for a future \"resume match from here\" feature (no-op)"},
        {"undo move", 0, 0, "take back the last move"},
        {"toggle ai vs ai", 0, 0, "toggle engine-versus-engine play"},
        {"reset contrast and gamma", 0, 0, "restore default contrast and gamma"},
        {"toggle_log", 0, 1, "[on|off] — show or hide the message log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto found = control.commands.find(c.name);
        ASSERT_NE(found, control.commands.end());
        EXPECT_EQ(found->second.minArgs, c.minArgs);
        EXPECT_EQ(found->second.maxArgs, c.maxArgs);
        EXPECT_STREQ(found->second.help, c.help);
    }
    // Both "help" and the wrong-count warning print this text, so no entry may leave it empty.
    for (const auto& [name, command] : control.commands) EXPECT_NE(std::string(command.help), "") << name;
}

// Range, help text and handler must change together. The old range 0..2 would have let a bare
// "probe" run; under 1..1 it is refused, and the refusal quotes the new text.
TEST_F(DispatcherTest, ALaterRegistrationReplacesTheWholeEntry) {
    control.registerCommand("probe", 1, 1, "replaced", [this](auto&) { calls.push_back({"second"}); });
    control.executeCommandLine("probe");
    EXPECT_TRUE(calls.empty());
    EXPECT_NE(userLines().at(0).find("takes 1..1 argument(s), got 0 — usage: probe replaced"),
              std::string::npos);
    control.executeCommandLine("probe x");
    // The new handler records "second" rather than its argument, so an entry of "x" would reveal
    // the old handler.
    EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{{"second"}}));
}

TEST_F(DispatcherTest, EveryCatalogueCommandHasItsHandler) {
    control.executeCommandLine("nop");  // registers the catalogue
    ASSERT_FALSE(control.commands.empty());
    // Comparing with an empty vector instead of calling empty() makes a failure print the names
    // left over.
    EXPECT_EQ(control.catalogueWithoutHandler, std::vector<std::string>{});
}

// The exception must stop at the dispatcher, which logs its what() text at error level. The action
// was recorded before the handler ran, so it stays in the list.
TEST_F(DispatcherTest, AFailingHandlerIsLoggedAndTheProgramGoesOn) {
    SessionRecorder& recorder = SessionRecorder::instance();
    control.registerCommand("fails", 0, 0, "throws", [](auto&) { throw std::runtime_error("disk on fire"); });
    EXPECT_NO_THROW(control.executeCommandLine("fails"));
    EXPECT_TRUE(log.contains(spdlog::level::err, "Command 'fails' failed: disk on fire")) << log.dump();
    // No end-of-command state: the action stays without one.
    const auto actions = recorder.actions();
    // back() on an empty vector is undefined, so the test ends here if nothing was recorded.
    ASSERT_FALSE(actions.empty());
    EXPECT_EQ(actions.back().line, "fails");
    EXPECT_TRUE(actions.back().stateAfter.empty());
    // The next command runs as usual, and is recorded as a command of its
    // own: the failed one left no nesting behind.
    control.executeCommandLine("probe again");
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(recorder.actions().back().line, "probe again");
}

TEST_F(DispatcherTest, TopLevelCommandsAreRecordedNestedAndRefusedOnesAreNot) {
    SessionRecorder& recorder = SessionRecorder::instance();
    control.registerCommand("outer", 0, 1, "runs probe inside",
                            [this](auto&) { control.executeCommandLine("probe inner"); });
    const auto before = recorder.actions().size();
    control.executeCommandLine("outer  x");
    control.executeCommandLine("probe a b c");      // wrong count
    control.executeCommandLine("no_such_command");  // unknown
    control.executeCommandLine("genmove");          // does nothing, still recorded
    const auto actions = recorder.actions();
    // Two lines count, "outer x" and "genmove". The list may already be full from earlier tests,
    // and then its size stays at the maximum, hence the min.
    ASSERT_EQ(actions.size(), std::min<std::size_t>(before + 2, SessionRecorder::kMaxActions));
    // The recorded line is name and arguments joined by single blanks, so the double blank that
    // was typed is gone.
    EXPECT_EQ(actions[actions.size() - 2].line, "outer x");
    // A finished command has a state, here an empty JSON object, whereas a failed one leaves the
    // string empty.
    EXPECT_EQ(actions[actions.size() - 2].stateAfter, "{}");
    EXPECT_EQ(actions.back().line, "genmove");
    EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{{"inner"}}));
}

// The list drops its oldest entries: of steps 0 to 519 the first 20 go, leaving 20 to 519. Running
// more steps than the limit also pushes out whatever earlier tests recorded.
TEST_F(DispatcherTest, TheRecorderKeepsTheNewest500) {
    SessionRecorder& recorder = SessionRecorder::instance();
    for (int i = 0; i < 520; ++i)
        recorder.beginCommand("step", {std::to_string(i)}, nlohmann::json::object());
    const auto actions = recorder.actions();
    ASSERT_EQ(actions.size(), 500u);
    EXPECT_EQ(actions.front().line, "step 20");
    EXPECT_EQ(actions.back().line, "step 519");
    recorder.enabled = false;
    recorder.beginCommand("ignored", {}, nlohmann::json::object());
    // While recording is off this must not attach a state to "step 519", which is still the newest
    // action.
    recorder.endCommand(nlohmann::json{{"x", 1}});
    recorder.enabled = true;
    EXPECT_EQ(recorder.actions().back().line, "step 519");
    EXPECT_EQ(recorder.actions().back().stateAfter, "");
}

// new_game quotes the word in one message for both kinds of error, while board_size separates
// words that are no number from numbers out of range. "9x" shows that trailing letters are
// refused, and 99999999999 does not fit in 32 bits yet must not wrap into a valid size.
TEST_F(DispatcherTest, BoardSizeArgumentsMustBeWholeNumbersFrom2To19) {
    struct Case {
        const char* line;
        const char* warning;
    };
    const Case cases[] = {
        {"new_game 1", "new_game: '1' is not a valid board size (2..19)"},
        {"new_game 20", "new_game: '20' is not a valid board size (2..19)"},
        {"new_game 26", "new_game: '26' is not a valid board size (2..19)"},
        {"new_game nine", "new_game: 'nine' is not a valid board size (2..19)"},
        {"new_game 9x", "new_game: '9x' is not a valid board size (2..19)"},
        {"new_game 99999999999", "new_game: '99999999999' is not a valid board size (2..19)"},
        {"board_size nine", "board_size: 'nine' is not a number"},
        {"board_size 25", "board_size: 25 is not a valid board size (2..19)"},
        {"board_size 0", "board_size: 0 is not a valid board size (2..19)"},
        {"handicap two", "handicap: 'two' is not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        log.clear();
        control.executeCommandLine(c.line);
        ASSERT_EQ(userLines().size(), 1u) << log.dump();
        EXPECT_EQ(userLines()[0], c.warning);
    }
}

TEST_F(DispatcherTest, ChooserCommandsNeedTheFileDialog) {
    control.executeCommandLine("chooser_up");
    control.executeCommandLine("load");
    // Compares the whole list, so each command gives exactly one warning, in the order they were
    // run.
    EXPECT_EQ(userLines(), (std::vector<std::string>{"chooser: file chooser handler not found",
                                                     "File chooser handler not found"}));
}

}  // namespace
}  // namespace kivra
