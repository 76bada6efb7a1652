// LogCapture: records every spdlog message sent to the default logger while it
// lives, so a test can assert the lines and levels the code under test wrote.
#pragma once

#include <spdlog/spdlog.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kivra::test {

struct LogLine {
    spdlog::level::level_enum level;
    std::string text;
};

class LogCapture {
public:
    // Replaces the default logger with one that records at trace level; the
    // previous default logger is restored on destruction.
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogLine> lines() const;
    // True when a line at `level` contains `needle`.
    bool contains(spdlog::level::level_enum level, const std::string& needle) const;
    // True when any line (any level) contains `needle`.
    bool contains(const std::string& needle) const;
    // Number of lines at `level` or above.
    size_t countAtLeast(spdlog::level::level_enum level) const;
    void clear();
    // All lines joined, one per line with the level name in front: for failure messages.
    std::string dump() const;

private:
    struct Sink;
    std::shared_ptr<Sink> sink_;
    std::shared_ptr<spdlog::logger> previous_;
};

}  // namespace kivra::test
