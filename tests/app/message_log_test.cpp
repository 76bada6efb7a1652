// The logger set-up, the message log and its sink, the window library's
// error bridge and docui's log hook.
#include "app/SystemInterface_GLFW.h"
#include "app/log/Logging.h"
#include "app/log/MessageLog.h"

#include "LogCapture.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <regex>

namespace kivra {
namespace {

// Restores spdlog's default logger and empties the one message log.
class LoggingTest : public ::testing::Test {
protected:
    // The tests replace the default logger through setupLogging, so the current one is saved
    // first. The message log is shared by the whole process, and entries left by an earlier test
    // would upset the counts checked here.
    void SetUp() override {
        previous_ = spdlog::default_logger();
        MessageLog::instance().clear();
    }
    void TearDown() override {
        spdlog::set_default_logger(previous_);
        MessageLog::instance().clear();
    }
    // Shared ownership keeps the earlier logger alive while another one is the default.
    std::shared_ptr<spdlog::logger> previous_;
    test::TempDir dir_;
};

TEST_F(LoggingTest, KeepsTheNewestTwoHundredAndCountsEveryAppend) {
    // A log of its own, separate from the shared instance, so its counters start fresh. The
    // appends are numbered 0 to 200; with room for 200 entries the oldest, "warning 0", is dropped
    // and "warning 1" becomes the front.
    MessageLog log;
    for (int i = 0; i < 201; ++i) log.append(1, "12:00:00", "warning " + std::to_string(i));
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), 200u);
    EXPECT_EQ(entries.front().text, "warning 1");
    EXPECT_EQ(entries.back().text, "warning 200");
    EXPECT_EQ(log.size(), 200u);
    // The counters go on past the capacity. Once the log is full its size stays at 200, so a
    // reader has to compare this count to notice a new entry.
    EXPECT_EQ(log.changeCount.load(), 201u);
    EXPECT_EQ(log.unseenCount.load(), 201u);
    EXPECT_EQ(log.highestLevel.load(), 1);
}

// Level 1 is a warning and 2 an error. After 1, 2, 1 the highest stays 2, so a later warning
// cannot hide an error nobody has seen yet.
TEST_F(LoggingTest, HighestLevelOnlyRisesUntilClearedOrSeen) {
    MessageLog log;
    log.append(1, "t", "w");
    log.append(2, "t", "e");
    log.append(1, "t", "w again");
    EXPECT_EQ(log.highestLevel.load(), 2);
    log.markSeen();
    EXPECT_EQ(log.highestLevel.load(), 0);
    EXPECT_EQ(log.unseenCount.load(), 0u);
    EXPECT_EQ(log.size(), 3u);  // seen, not gone
    log.append(2, "t", "e");
    // Taken after the last append, so the difference checked below comes from clear() alone.
    const auto before = log.changeCount.load();
    log.clear();
    EXPECT_EQ(log.size(), 0u);
    EXPECT_EQ(log.highestLevel.load(), 0);
    EXPECT_EQ(log.unseenCount.load(), 0u);
    // Clearing counts as one more change instead of resetting the count, so a reader that compares
    // counts also notices that the log was emptied.
    EXPECT_EQ(log.changeCount.load(), before + 1);
}

TEST_F(LoggingTest, VerbosityDecidesWhatReachesTheFileAndTheMessageLog) {
    // The file and the message log are judged separately, because an info line can reach the file
    // but not the message log, as the "info" case shows.
    struct Case {
        const char* word;
        bool infoInFile;
        bool warningInFile;
        std::vector<int> messageLevels;  // after one info, one warning, one error
    };
    const std::vector<Case> cases = {
        {"warning", false, true, {1, 2}}, {"warn", false, true, {1, 2}}, {"info", true, true, {1, 2}},
        {"error", false, false, {2}},     {"err", false, false, {2}},    {"off", false, false, {}},
        {"loud", false, false, {}},  // an unknown word switches logging off
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        MessageLog::instance().clear();
        // Each word gets its own file, so text from an earlier case cannot satisfy a search in
        // this one.
        const std::string file = dir_.file(std::string("log-") + c.word + ".log");
        setupLogging(c.word, file);
        spdlog::info("an info line");
        spdlog::warn("a warning line");
        spdlog::error("an error line");
        // The file sink buffers its output, so without a flush the read below could miss lines
        // already logged.
        spdlog::default_logger()->flush();
        const std::string text = dir_.read(std::string("log-") + c.word + ".log");
        EXPECT_EQ(text.find("an info line") != std::string::npos, c.infoInFile);
        EXPECT_EQ(text.find("a warning line") != std::string::npos, c.warningInFile);
        std::vector<int> levels;
        for (const auto& entry : MessageLog::instance().entries()) {
            levels.push_back(entry.level);
            EXPECT_TRUE(std::regex_match(entry.time, std::regex(R"(\d\d:\d\d:\d\d)"))) << entry.time;
            EXPECT_EQ(entry.text.find("[multi_sink]"), std::string::npos);  // the bare message
        }
        // Comparing whole vectors fixes the number and order of the entries as well as their
        // levels.
        EXPECT_EQ(levels, c.messageLevels);
        EXPECT_EQ(spdlog::default_logger()->name(), "multi_sink");
        // The saved logger goes back after each case, once the name of the new one has been
        // checked, so the next case starts from the same state.
        spdlog::set_default_logger(previous_);
    }
}

TEST_F(LoggingTest, LogFileIsTruncatedAtStart) {
    // The old text is written before the set-up opens the file. Finding the new line as well shows
    // that the file was emptied and then used, not merely left blank.
    const std::string file = dir_.write("last_run.log", "an older run\n");
    setupLogging("warning", file);
    spdlog::warn("this run");
    spdlog::default_logger()->flush();
    const std::string text = dir_.read("last_run.log");
    EXPECT_EQ(text.find("an older run"), std::string::npos);
    EXPECT_NE(text.find("this run"), std::string::npos);
}

TEST_F(LoggingTest, UncreatableLogFileLeavesTheFileSinkOutWithAWarning) {
    // spdlog makes missing folders itself; a plain file in the way it cannot.
    const std::string blocker = dir_.write("not-a-folder", "x");
    // The path treats a plain file as a folder, so opening the log file fails. The set-up has to
    // absorb that failure and keep its other sinks working.
    EXPECT_NO_THROW(setupLogging("warning", blocker + "/last_run.log"));
    spdlog::warn("still logging");
    const auto entries = MessageLog::instance().entries();
    // The set-up's own warning comes first, which means it is logged once the message log is
    // already receiving, and the test's line follows.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_NE(entries[0].text.find("Cannot write the log file"), std::string::npos);
    EXPECT_EQ(entries[1].text, "still logging");
}

TEST_F(LoggingTest, GlfwErrorsOfMissingFeaturesStayOutOfTheMessageLog) {
    // The lowest threshold is chosen so that the verbosity setting cannot be what keeps the three
    // messages out.
    setupLogging("trace", dir_.file("glfw.log"));
    onGlfwError(65548, "feature unavailable");
    onGlfwError(65547, "cursor unavailable");
    onGlfwError(65545, "clipboard holds no text");
    // Checked before the fourth error, so the single entry found afterwards can only come from
    // that one.
    EXPECT_EQ(MessageLog::instance().size(), 0u);
    onGlfwError(65543, "version unavailable");
    const auto entries = MessageLog::instance().entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, "GLFW Error 65543: version unavailable");
    EXPECT_EQ(entries[0].level, 1);
}

TEST_F(LoggingTest, DocuiMessagesArriveWithTheirLevelAndPrefix) {
    const std::vector<std::pair<docui::Log::Type, spdlog::level::level_enum>> table = {
        {docui::Log::LT_ERROR, spdlog::level::err},    {docui::Log::LT_ASSERT, spdlog::level::critical},
        {docui::Log::LT_WARNING, spdlog::level::warn}, {docui::Log::LT_INFO, spdlog::level::info},
        {docui::Log::LT_DEBUG, spdlog::level::debug},  {docui::Log::LT_ALWAYS, spdlog::level::trace},
        {docui::Log::LT_MAX, spdlog::level::trace},
    };
    // The level mapping needs no logger, so it is checked before the set-up. LT_MAX, which is no
    // real message type, falls to the trace level like LT_ALWAYS.
    for (const auto& [type, level] : table) EXPECT_EQ(levelForDocuiMessage(type), level) << int(type);

    setupLogging("warning", dir_.file("docui.log"));
    KivraSystemInterface system(nullptr);  // no window: nothing but the log hook is used
    EXPECT_TRUE(system.LogMessage(docui::Log::LT_ERROR, "bad selector"));
    const auto entries = MessageLog::instance().entries();
    ASSERT_EQ(entries.size(), 1u);
    // The prefix is part of the stored text, so a reader can tell docui's messages from the
    // program's own.
    EXPECT_EQ(entries[0].text, "[docui] bad selector");
    EXPECT_EQ(entries[0].level, 2);
}

}  // namespace
}  // namespace kivra
