// The in-app message log: the warnings and errors of this run, newest last,
// at most 200 of them, for the message panel and the state snapshot. Every
// thread logs through spdlog; the MessageLogSink on the default logger turns
// each warning, error and critical message into one entry here.
#pragma once

#include <spdlog/sinks/base_sink.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace kivra {

class MessageLog {
public:
    struct Entry {
        int level = 0;     // 1 warning, 2 error (error and critical)
        std::string time;  // local time of the message, "%H:%M:%S"
        std::string text;  // the message alone, without the log line's decorations
    };

    static constexpr std::size_t capacity = 200;

    // The one message log of the process, made on first use.
    static MessageLog& instance();

    // Appends an entry, dropping the oldest beyond `capacity`; counts it as
    // a change and as unseen and raises `highestLevel` to `level`.
    void append(int level, const std::string& time, const std::string& text);
    // A copy of every entry, oldest first.
    std::vector<Entry> entries() const;
    // Removes every entry; a change, after which nothing is unseen.
    void clear();
    std::size_t size() const;
    // The panel showed everything: nothing unseen, no level to flag.
    void markSeen();

    // Read without the lock by the panel and the state snapshot.
    std::atomic<std::uint64_t> changeCount{0};  // every append and every clear
    std::atomic<std::uint64_t> unseenCount{0};  // appends since the last clear or markSeen
    std::atomic<int> highestLevel{0};           // 0 none, 1 warning, 2 error, since then

    MessageLog() = default;
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;

private:
    mutable std::mutex mutex_;  // guards entries_ only; nothing is locked inside it
    std::deque<Entry> entries_;
};

// Feeds one MessageLog (the process's own unless another is given) from a
// logger. Its level is set by installMessageLogSink; lower messages never
// reach it.
class MessageLogSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit MessageLogSink(MessageLog& log = MessageLog::instance()) : log_(log) {}

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override {}

private:
    MessageLog& log_;
};

// Appends a MessageLogSink at level warning to the default logger's sinks.
// Call once, after the logger is made and before other threads log.
void installMessageLogSink();

}  // namespace kivra
