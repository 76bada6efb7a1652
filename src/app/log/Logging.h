// The program's logger: one default logger "multi_sink" that writes to
// "last_run.log" (truncated at start), to the colour console and, from level
// warning upwards, to the in-app message log. Also the bridge that brings
// the window library's errors into it.
#pragma once

#include <spdlog/common.h>

#include <string>

namespace kivra {

inline constexpr const char* kLogFileName = "last_run.log";

// The level of a verbosity word: "trace", "debug", "info", "warning" (or
// "warn"), "error" (or "err"), "critical", "off"; any other word is off.
spdlog::level::level_enum levelFromWord(const std::string& word);

// Makes "multi_sink" the default logger with the file sink at `logFile`, the
// console sink and the message log sink; level and flush level from the word.
// A log file that cannot be created leaves the file sink out with a warning:
// the program runs on, logging to the console and the message log.
void setupLogging(const std::string& verbosityWord, const std::string& logFile = kLogFileName);

// The window library's error callback. Cursor shapes, features and clipboard
// formats that the platform lacks come up in normal runs and are logged at
// debug only; every other error is a warning "GLFW Error {code}: {text}".
void onGlfwError(int code, const char* description);

}  // namespace kivra
