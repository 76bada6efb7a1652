// EngineLoader: starts the engines of the "bots" entries in parallel, one
// loader thread per entry, each building its engine through the registry
// (which adds it to the players and lets it claim its roles the moment it has
// started). The caller can go on as soon as the first engine is ready and
// collect the rest later.
//
//   EngineLoader loader(registry);
//   loader.start(EngineLoader::enabledEntries(bots));
//   auto first = loader.waitForFirst();  // none: every engine failed
//   ...
//   loader.waitAll();                    // every loader thread joined
//   registry.applySeatDefaults(config);
#pragma once

#include "engine/GtpEngine.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kivra {

class PlayerRegistry;

class EngineLoader {
public:
    // The entries worth a loader thread: objects whose "enabled" is not false
    // or 0 and whose "command" is a non-empty string.
    static std::vector<nlohmann::json> enabledEntries(const nlohmann::json& bots);
    // How the status line names an entry while it starts: "name", else "command".
    static std::string displayName(const nlohmann::json& entry);
    // Whether an entry claims a role ("main", "kibitz", "analysis"): true, or
    // a number other than 0. Anything else claims nothing (the registry
    // refuses an entry whose role flag is of another type).
    static bool claims(const nlohmann::json& entry, const char* role);
    // How the status line names the entry that referees: the first that
    // claims "main", else the first entry; empty without entries.
    static std::string refereeName(const std::vector<nlohmann::json>& entries);

    // How one entry's engine is made. By default the registry's createEngine,
    // which starts it, adds it to the players and lets it claim its roles; a
    // replacement must end up doing the same (tests wrap it to slow it down).
    using Starter = std::function<std::shared_ptr<GtpEngine>(const nlohmann::json& entry)>;

    explicit EngineLoader(PlayerRegistry& registry, Starter starter = {})
        : registry_(registry), starter_(std::move(starter)) {}
    // Waits for every loader thread still running.
    ~EngineLoader();
    EngineLoader(const EngineLoader&) = delete;
    EngineLoader& operator=(const EngineLoader&) = delete;

    // Names every entry as loading and starts one thread per entry. Call once.
    // Throws std::system_error when a thread cannot be made; the threads
    // already running are waited for by waitAll or the destructor.
    void start(std::vector<nlohmann::json> entries);

    // Blocks until an engine has started or every loader has finished; the
    // first engine ready, or none when all of them failed.
    std::shared_ptr<GtpEngine> waitForFirst();
    // Blocks until `ready` holds (asked at once and whenever a loader
    // finishes), every loader has finished, or `limit` has passed; returns
    // `ready`'s last answer. `ready` may take the registry's locks.
    bool waitUntil(const std::function<bool()>& ready, std::chrono::milliseconds limit);
    // Blocks until every loader has finished, and joins them.
    void waitAll();
    // Any thread: the start-up is abandoned. Every engine this loader has
    // made is killed, and so is each one a loader thread still makes; the
    // waits above return at once (waitForFirst with none). A starter that
    // blocks is still waited for by waitAll and the destructor.
    void stop();
    bool stopped() const { return stopped_.load(); }

    // Run on a loader thread, without any lock of ours, after its engine has
    // joined the players (not for one that failed). Set before start.
    void setOnJoined(std::function<void()> onJoined) { onJoined_ = std::move(onJoined); }
    // True once entry `index` has finished, with or without an engine.
    bool isFinished(std::size_t index) const;

    // One slot per entry, in the order of the entries: its engine, or none.
    // Complete after waitAll.
    std::vector<std::shared_ptr<GtpEngine>> results() const;
    std::size_t finishedCount() const { return finished_.load(); }

private:
    void load(std::size_t index);

    PlayerRegistry& registry_;
    Starter starter_;
    std::vector<nlohmann::json> entries_;
    std::vector<std::string> names_;
    std::vector<std::thread> threads_;

    mutable std::mutex mutex_;  // guards first_, results_ and expected_
    std::condition_variable changed_;
    std::shared_ptr<GtpEngine> first_;
    std::size_t expected_ = 0;  // loader threads that were started
    std::atomic<std::size_t> finished_{0};
    std::vector<std::shared_ptr<GtpEngine>> results_;
    // Per entry: its loader has finished. Read without our lock, so that
    // waitUntil's condition may ask.
    std::unique_ptr<std::atomic<bool>[]> done_;
    std::size_t doneCount_ = 0;
    std::function<void()> onJoined_;
    std::atomic<bool> stopped_{false};  // written under mutex_, read anywhere
};

}  // namespace kivra
