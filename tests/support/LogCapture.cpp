/*
 * Swaps spdlog's default logger for one that feeds a sink in memory, and puts the former logger
 * back at the end. Messages are appended under readMutex, and lines() hands out a copy taken under
 * the same lock. The searches, the count and the dump work on such copies, so other threads may go
 * on logging meanwhile.
 */
#include "LogCapture.h"

#include <spdlog/sinks/base_sink.h>

namespace kivra::test {

struct LogCapture::Sink : spdlog::sinks::base_sink<std::mutex> {
    std::vector<LogLine> captured;
    // base_sink holds its own mutex around sink_it_, but lines() and clear() come in from outside
    // it, so the list needs a lock of its own.
    mutable std::mutex readMutex;

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        std::lock_guard lock(readMutex);
        // The payload is only a view into the logging call's buffer, so the text is copied.
        captured.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
    }
    void flush_() override {}
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()), previous_(spdlog::default_logger()) {
    auto logger = std::make_shared<spdlog::logger>("capture", sink_);
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(logger);
}

LogCapture::~LogCapture() { spdlog::set_default_logger(previous_); }

std::vector<LogLine> LogCapture::lines() const {
    std::lock_guard lock(sink_->readMutex);
    return sink_->captured;
}

bool LogCapture::contains(spdlog::level::level_enum level, const std::string& needle) const {
    for (const auto& line : lines())
        if (line.level == level && line.text.find(needle) != std::string::npos) return true;
    return false;
}

bool LogCapture::contains(const std::string& needle) const {
    for (const auto& line : lines())
        if (line.text.find(needle) != std::string::npos) return true;
    return false;
}

size_t LogCapture::countAtLeast(spdlog::level::level_enum level) const {
    size_t n = 0;
    for (const auto& line : lines())
        if (line.level >= level) ++n;
    return n;
}

void LogCapture::clear() {
    std::lock_guard lock(sink_->readMutex);
    sink_->captured.clear();
}

std::string LogCapture::dump() const {
    std::string out;
    for (const auto& line : lines()) {
        auto name = spdlog::level::to_string_view(line.level);
        out.append(name.data(), name.size()).append(": ").append(line.text).append("\n");
    }
    return out;
}

}  // namespace kivra::test
