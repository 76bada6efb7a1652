// The part of the session recorder that engine players use: engine moves are
// kept, in order, while recording is on.
#include "LogCapture.h"
#include "app/recorder/SessionRecorder.h"

#include <gtest/gtest.h>

#include <thread>

namespace kivra {
namespace {

TEST(SessionRecorder, KeepsEngineMovesWhileRecording) {
    SessionRecorder& recorder = SessionRecorder::instance();
    EXPECT_EQ(&recorder, &SessionRecorder::instance());
    const std::size_t before = recorder.engineReplies().size();
    test::LogCapture log;

    EXPECT_TRUE(recorder.enabled);  // on from the first use
    recorder.recordEngineMove("GNU Go", "D4");
    recorder.enabled = false;
    recorder.recordEngineMove("GNU Go", "Q16");
    recorder.enabled = true;
    std::thread gameThread([&] { recorder.recordEngineMove("Leela", "pass"); });
    gameThread.join();

    std::vector<std::string> replies = recorder.engineReplies();
    ASSERT_EQ(replies.size(), before + 2);
    EXPECT_EQ(replies[before], "D4");
    EXPECT_EQ(replies[before + 1], "pass");
    EXPECT_TRUE(log.contains(spdlog::level::debug, "recorder: GNU Go played D4"));
    EXPECT_TRUE(log.contains(spdlog::level::debug, "recorder: Leela played pass"));
    EXPECT_FALSE(log.contains("Q16"));
}

}  // namespace
}  // namespace kivra
