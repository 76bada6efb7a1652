#include "app/SessionRecorder.h"

#include <spdlog/spdlog.h>

namespace kivra {

SessionRecorder& SessionRecorder::instance() {
    static SessionRecorder recorder;
    return recorder;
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
