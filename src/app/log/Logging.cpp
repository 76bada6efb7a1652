#include "app/log/Logging.h"

#include "app/log/MessageLog.h"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <vector>

namespace kivra {

namespace {

// GLFW's codes for what a platform simply does not offer. The names are
// GLFW's; 3.3 lacks the last two, which 3.4 reports for missing cursors.
constexpr int kGlfwFormatUnavailable = 0x00010009;   // an empty or non-text clipboard
constexpr int kGlfwCursorUnavailable = 0x0001000B;   // 65547
constexpr int kGlfwFeatureUnavailable = 0x0001000C;  // 65548

}  // namespace

spdlog::level::level_enum levelFromWord(const std::string& word) {
    // from_str knows the long names and "warn" and "err", and answers off
    // for anything else, which is what an unknown word should mean.
    return spdlog::level::from_str(word);
}

void setupLogging(const std::string& verbosityWord, const std::string& logFile) {
    std::vector<spdlog::sink_ptr> sinks;
    std::string fileError;
    try {
        sinks.push_back(std::make_shared<spdlog::sinks::basic_file_sink_mt>(logFile, true));
    } catch (const spdlog::spdlog_ex& e) {
        fileError = e.what();
    }
    sinks.push_back(std::make_shared<spdlog::sinks::stdout_color_sink_mt>());
    auto logger = std::make_shared<spdlog::logger>("multi_sink", sinks.begin(), sinks.end());
    spdlog::level::level_enum level = levelFromWord(verbosityWord);
    logger->set_level(level);
    logger->flush_on(level);
    spdlog::set_default_logger(logger);
    installMessageLogSink();
    if (!fileError.empty())
        spdlog::warn("Cannot write the log file '{}' ({}); logging goes on without it", logFile, fileError);
}

void onGlfwError(int code, const char* description) {
    const char* text = description ? description : "";
    if (code == kGlfwFormatUnavailable || code == kGlfwCursorUnavailable || code == kGlfwFeatureUnavailable)
        spdlog::debug("GLFW: {}", text);
    else
        spdlog::warn("GLFW Error {}: {}", code, text);
}

}  // namespace kivra
