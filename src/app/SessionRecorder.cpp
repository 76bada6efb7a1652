/*
 * Keeps a bounded list of commands with the state around each, and a separate list of engine
 * moves, for one process-wide recorder. beginCommand appends an entry and endCommand later
 * completes the newest one, so the end call belongs after its begin. One mutex guards both lists,
 * and readers get copies. Nothing is stored while `enabled` is false.
 */
#include "app/SessionRecorder.h"

#include <spdlog/spdlog.h>

namespace kivra {

SessionRecorder& SessionRecorder::instance() {
    static SessionRecorder recorder;
    return recorder;
}

void SessionRecorder::beginCommand(const std::string& name, const std::vector<std::string>& arguments,
                                   nlohmann::json stateBefore) {
    if (!enabled.load() || depth >= 1) return;
    Action action;
    action.line = name;
    for (const auto& argument : arguments) action.line += " " + argument;
    action.stateBefore = std::move(stateBefore);
    std::lock_guard lock(mutex_);
    actions_.push_back(std::move(action));
    while (actions_.size() > kMaxActions) {
        actions_.pop_front();
        dropped_ = true;
    }
}

void SessionRecorder::endCommand(const nlohmann::json& stateAfter) {
    if (!enabled.load()) return;
    // Turned into text before the lock is taken, so a large snapshot does not hold up other
    // threads that record or read.
    std::string text = stateAfter.dump();
    std::lock_guard lock(mutex_);
    if (actions_.empty()) return;
    actions_.back().stateAfter = std::move(text);
}

std::deque<SessionRecorder::Action> SessionRecorder::actions() const {
    std::lock_guard lock(mutex_);
    return actions_;
}

void SessionRecorder::recordEngineMove(const std::string& engineName, const std::string& moveText) {
    if (!enabled.load()) return;
    {
        std::lock_guard lock(mutex_);
        engineReplies_.push_back(moveText);
    }
    spdlog::debug("recorder: {} played {}", engineName, moveText);
}

std::vector<std::string> SessionRecorder::engineReplies() const {
    std::lock_guard lock(mutex_);
    return engineReplies_;
}

}  // namespace kivra
