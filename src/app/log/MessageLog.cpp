/*
 * Turns spdlog messages into entries of a bounded in-memory list. The sink formats a message and
 * hands it to append, which stores it under the mutex and updates the atomics after unlocking. A
 * reader polling those may therefore briefly see old counts beside a new entry.
 */
#include "app/log/MessageLog.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <ctime>
#include <memory>

namespace kivra {

MessageLog& MessageLog::instance() {
    static MessageLog log;
    return log;
}

void MessageLog::append(int level, const std::string& time, const std::string& text) {
    {
        std::lock_guard guard(mutex_);
        entries_.push_back({level, time, text});
        while (entries_.size() > capacity) entries_.pop_front();
    }
    changeCount.fetch_add(1);
    unseenCount.fetch_add(1);
    int highest = highestLevel.load();
    // A failed exchange reloads `highest`, so a racing thread's 2 ends the loop for level 1
    // instead of being lowered.
    while (highest < level && !highestLevel.compare_exchange_weak(highest, level)) {
    }
}

std::vector<MessageLog::Entry> MessageLog::entries() const {
    std::lock_guard guard(mutex_);
    return {entries_.begin(), entries_.end()};
}

void MessageLog::clear() {
    {
        std::lock_guard guard(mutex_);
        entries_.clear();
    }
    // Counts up rather than resetting, so a reader comparing with its last value notices the
    // clear.
    changeCount.fetch_add(1);
    highestLevel.store(0);
    unseenCount.store(0);
}

std::size_t MessageLog::size() const {
    std::lock_guard guard(mutex_);
    return entries_.size();
}

void MessageLog::markSeen() {
    unseenCount.store(0);
    highestLevel.store(0);
}

void MessageLogSink::sink_it_(const spdlog::details::log_msg& msg) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(msg.time));
    std::tm local{};
    localtime_r(&seconds, &local);
    char time[16] = {};
    std::strftime(time, sizeof time, "%H:%M:%S", &local);

    int level = 0;
    if (msg.level == spdlog::level::err || msg.level == spdlog::level::critical)
        level = 2;
    else if (msg.level == spdlog::level::warn)
        level = 1;
    // The payload is a view without a guaranteed terminator, so its length is passed along.
    log_.append(level, time, std::string(msg.payload.data(), msg.payload.size()));
}

void installMessageLogSink() {
    auto logger = spdlog::default_logger();
    if (!logger) return;
    auto sink = std::make_shared<MessageLogSink>();
    // Keeps info and debug out, which sink_it_ would otherwise append as level 0.
    sink->set_level(spdlog::level::warn);
    logger->sinks().push_back(sink);
}

}  // namespace kivra
