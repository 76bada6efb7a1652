#include "engine/EngineLoader.h"

#include "engine/PlayerRegistry.h"

#include <pthread.h>
#include <spdlog/spdlog.h>

#include <exception>

namespace kivra {

std::vector<nlohmann::json> EngineLoader::enabledEntries(const nlohmann::json& bots) {
    std::vector<nlohmann::json> entries;
    if (!bots.is_array()) return entries;
    for (const auto& entry : bots) {
        if (!entry.is_object()) {
            spdlog::warn("Ignoring a \"bots\" entry that is not an object: {}", entry.dump());
            continue;
        }
        auto enabled = entry.find("enabled");
        if (enabled != entry.end() &&
            ((enabled->is_boolean() && !enabled->get<bool>()) || (enabled->is_number() && *enabled == 0)))
            continue;
        auto command = entry.find("command");
        if (command == entry.end() || !command->is_string() || command->get_ref<const std::string&>().empty())
            continue;
        entries.push_back(entry);
    }
    return entries;
}

bool EngineLoader::claims(const nlohmann::json& entry, const char* role) {
    if (!entry.is_object()) return false;
    auto value = entry.find(role);
    if (value == entry.end()) return false;
    return (value->is_boolean() && value->get<bool>()) || (value->is_number() && *value != 0);
}

std::string EngineLoader::refereeName(const std::vector<nlohmann::json>& entries) {
    const nlohmann::json* referee = nullptr;
    for (const auto& entry : entries) {
        if (!entry.is_object()) continue;
        if (claims(entry, "main")) return displayName(entry);
        if (!referee) referee = &entry;
    }
    return referee ? displayName(*referee) : std::string();
}

std::string EngineLoader::displayName(const nlohmann::json& entry) {
    auto name = entry.find("name");
    if (name != entry.end() && name->is_string()) return name->get<std::string>();
    auto command = entry.find("command");
    return command != entry.end() && command->is_string() ? command->get<std::string>() : std::string();
}

EngineLoader::~EngineLoader() {
    for (auto& thread : threads_)
        if (thread.joinable()) thread.join();
}

void EngineLoader::start(std::vector<nlohmann::json> entries) {
    entries_ = std::move(entries);
    {
        std::lock_guard lock(mutex_);
        results_.assign(entries_.size(), nullptr);
        done_.reset(new std::atomic<bool>[entries_.size()]());
        doneCount_ = entries_.size();
        expected_ = entries_.size();
    }
    // Known before any engine answers: the analysis engine's entry is one of them.
    registry_.setConfiguredEntries(entries_);
    spdlog::info("Loading {} engines in parallel", entries_.size());
    names_.clear();
    for (const auto& entry : entries_) names_.push_back(displayName(entry));
    threads_.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        registry_.addLoadingName(names_[i]);
        try {
            threads_.emplace_back(&EngineLoader::load, this, i);
        } catch (...) {
            // Only the threads that exist will ever finish: the waits count
            // those, and the rest are no longer "loading".
            registry_.removeLoadingName(names_[i]);
            {
                std::lock_guard lock(mutex_);
                expected_ = i;
            }
            changed_.notify_all();
            throw;
        }
    }
}

void EngineLoader::load(std::size_t index) {
    pthread_setname_np(pthread_self(), "kivra-loader");
    std::shared_ptr<GtpEngine> engine;
    std::string failure = "it did not start";
    try {
        engine = starter_ ? starter_(entries_[index]) : registry_.createEngine(entries_[index]);
    } catch (const std::exception& e) {
        // Escaping this thread would end the program; the entry simply has no engine.
        spdlog::error("Failed to load engine '{}': {}", names_[index], e.what());
        failure = e.what();
    }
    // The registry has said why when it refused the engine itself.
    if (!engine) registry_.noteNotStarted(entries_[index], failure);
    registry_.removeLoadingName(names_[index]);
    {
        std::lock_guard lock(mutex_);
        // Started after the start-up was abandoned: nobody will talk to it.
        if (engine && stopped_.load()) engine->kill();
        results_[index] = engine;
        done_[index] = true;
        if (engine && !first_) {
            first_ = engine;
            spdlog::info("First engine ready: {}", engine->name());
        }
        ++finished_;
    }
    changed_.notify_all();
    if (engine && !stopped_.load() && onJoined_) onJoined_();
}

bool EngineLoader::isFinished(std::size_t index) const {
    return index < doneCount_ && done_[index].load();
}

std::shared_ptr<GtpEngine> EngineLoader::waitForFirst() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return first_ || stopped_.load() || finished_.load() >= expected_; });
    return stopped_.load() ? nullptr : first_;
}

bool EngineLoader::waitUntil(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
    // A loader takes the registry's lock only before it takes ours, never
    // while holding it: asking `ready` under our lock cannot deadlock.
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit,
                      [&] { return ready() || stopped_.load() || finished_.load() >= expected_; });
    return ready();
}

void EngineLoader::waitAll() {
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return finished_.load() >= expected_; });
    }
    for (auto& thread : threads_)
        if (thread.joinable()) thread.join();
}

void EngineLoader::stop() {
    std::vector<std::shared_ptr<GtpEngine>> made;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        made = results_;
    }
    changed_.notify_all();
    // Outside our lock: kill ends a reply the loading thread may be waiting
    // for, and that thread may be about to take our lock.
    for (const auto& engine : made)
        if (engine) engine->kill();
    // The ones still waiting for their first answer are no loader's yet.
    registry_.abandonStarting();
}

std::vector<std::shared_ptr<GtpEngine>> EngineLoader::results() const {
    std::lock_guard lock(mutex_);
    return results_;
}

}  // namespace kivra
