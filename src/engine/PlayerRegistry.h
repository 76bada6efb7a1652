// PlayerRegistry: every player of the game (local humans, GTP engines, the
// humans made for names found in SGF records), the two seats (0 black,
// 1 white), the coach and referee, the kibitz, and the configuration entry the
// analysis engine is started from.
//
// Engines come from the "bots" entries of the configuration, each started on a
// loader thread of its own (see EngineLoader); an engine joins the players as
// soon as it has started, so the player list is in order of finishing, and
// each role goes to the first engine whose entry claims it.
//
// Players are shared: the registry hands out shared pointers, so removing a
// player only drops the registry's hold on it and it lives on for whoever still
// uses it.
//
// Two locks: one for players, seats and roles; one for the names of the
// engines still starting, which the status line reads every frame without
// ever waiting for an engine.
#pragma once

#include "engine/GtpEngine.h"
#include "engine/Player.h"

#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kivra {

class Configuration;

class PlayerRegistry {
public:
    // Index that names no player (what activatePlayer answers for a seat that
    // does not exist).
    static constexpr std::size_t kNoPlayer = static_cast<std::size_t>(-1);

    // What changed among the players, as the listener is told it.
    struct Change {
        enum class Kind {
            // The players, or what the interface shows of them, changed: a
            // player came or went, a seat was kept for a starting engine or
            // given back.
            players,
            // `seat` (0 black, 1 white) changed hands: it holds `name` now,
            // or is kept for `name` while that engine starts. Whoever waited
            // for a move in that game may no longer be the one to make it.
            seat,
            // The engine `name` began starting, or ended starting: it joined
            // (a players change told of it first) or was refused.
            starting,
        };
        Kind kind = Kind::players;
        int seat = -1;     // Kind::seat
        std::string name;  // Kind::seat and Kind::starting
    };
    using Listener = std::function<void(const Change& change)>;

    PlayerRegistry() = default;
    // Drops every player (an engine whose last holder was the registry ends
    // its process here).
    ~PlayerRegistry();
    PlayerRegistry(const PlayerRegistry&) = delete;
    PlayerRegistry& operator=(const PlayerRegistry&) = delete;

    // Told on any thread of every change above, often under the registry's
    // locks: it must not call back into the registry, and it returns at
    // once. Set before engines load.
    void setListener(Listener listener);

    // How long a new engine has to answer its first command before it counts
    // as failed to start, when its entry has no "timeout_ms" (which then
    // takes its place): long enough for an engine that loads a large network
    // before it reads a command. Tests shorten it through startupTimeoutMs.
    static constexpr int32_t kStartupTimeoutMs = 120000;
    std::atomic<int32_t> startupTimeoutMs{kStartupTimeoutMs};

    // Builds and starts the engine of one "bots" entry, waits for it to answer
    // a first command, adds it to the players and lets it claim the roles its
    // entry asks for. None for a disabled entry or one without "command"
    // (silently), and for an entry that cannot be started, does not answer in
    // time or holds a value of the wrong type (logged). Runs on a loader
    // thread: the lock is held only to add the engine and claim roles.
    std::shared_ptr<GtpEngine> createEngine(const nlohmann::json& entry);
    // Any thread: the start-up is given up. Engines still waiting for their
    // first answer are ended now, and later ones are not waited for (they
    // join already ended).
    void abandonStarting();

    // Appends a player made elsewhere (the humans for SGF names); its index.
    std::size_t addPlayer(std::shared_ptr<Player> player);

    // After the engines have loaded: makes the configured humans ("humans", a
    // list of names; one "Human" without the key), seats the last of them
    // black and the coach white, and settles the coach and kibitz roles of
    // engines nobody claimed them for. `startingMain` names the engine that
    // claims "main" when it is still starting: White's seat is kept for it
    // and it takes the roles when it joins. Throws the JSON library's type
    // error for a "humans" value that is not a name, before changing anything.
    void applySeatDefaults(const Configuration& configuration, const std::string& startingMain = {});

    // Seats player `index` in `seat` (0 black, 1 white) and tells the listener;
    // the index now in that seat. An index outside the list changes nothing;
    // a seat other than 0 and 1 changes nothing and gives kNoPlayer.
    std::size_t activatePlayer(int seat, std::size_t index);

    // Keeps `seat` for the engine named `name` while it is still starting:
    // the seat holds nobody (so the game asks no one for its moves) until
    // that engine has answered and joins, which seats it there. Any other
    // seating of that seat ends the wait. False (nothing changed) when no
    // engine of that name is starting.
    bool reserveSeat(int seat, const std::string& name);
    // The name of the starting engine a seat is kept for, "" for none.
    std::string reservedSeat(int seat) const;
    // Rises with every change of the players, the seats and the reserved
    // seats: the interface rebuilds its player lists when it has moved.
    uint64_t seatingVersion() const { return seatingVersion_.load(); }

    // A copy of the player list, to iterate without the lock.
    std::vector<std::shared_ptr<Player>> getPlayers() const;
    std::vector<std::shared_ptr<Engine>> getEngines() const;

    // The coach and referee and the kibitz; none when there is no such engine.
    std::shared_ptr<Engine> coach() const;
    std::shared_ptr<Engine> kibitz() const;
    // The player seated black for Black, white for any other colour.
    std::shared_ptr<Player> playerForColor(Color color) const;
    // The index stored for a seat (kNoPlayer for a seat other than 0 and 1).
    std::size_t activeIndex(int seat) const;
    // The local human made last by applySeatDefaults.
    std::shared_ptr<Player> localHuman() const;
    bool isEngineSeat(int seat) const;
    bool areBothPlayersEngines() const;
    bool areBothPlayersHuman() const;

    // The entries the engines are about to be started from (the loader gives
    // them before it starts any): the analysis engine's entry is chosen from
    // these, so that it is known while its engine is still starting. Without
    // them it is chosen among the entries whose engines have started.
    void setConfiguredEntries(const std::vector<nlohmann::json>& entries);
    // The engine that referees as the configuration has it: the first given
    // entry that claims "main", else the first given entry; "" before the
    // entries are given, or with none.
    std::string refereeName() const;
    // The entry the analysis engine starts from: the first configured entry
    // with "analysis", else the first with "kibitz", with "analysis_command"
    // and "analysis_parameters" in place of "command" and "parameters".
    std::optional<nlohmann::json> analysisEngineConfig() const;
    // The "list_commands" answer of the game engine started from that entry,
    // when the analysis engine would run the same command; none otherwise.
    std::optional<std::vector<std::string>> analysisEngineCommands() const;
    // What became of the game engine started from the analysis engine's
    // entry: the analysis waits while it starts, and cannot run when it was
    // refused (the same program would not start for the analysis either).
    struct Standing {
        enum class State { joined, starting, refused };
        State state = State::joined;
        std::string reason;  // refused: why, as the log gives it
    };
    Standing analysisEngineStanding() const;
    // A loader's entry ended without an engine for `reason` (the registry
    // notes its own refusals; this is for a start given up elsewhere).
    void noteNotStarted(const nlohmann::json& entry, const std::string& reason);

    // Drops the players made for SGF names. A seat that held one goes back to
    // the player named like the user's default for that colour, else to the
    // local human (black) or the coach (white); the listener hears of it
    // after the lock is released. A dropped player still waiting for a move
    // gets an INTERRUPT.
    void removeSgfPlayers();

    // The names of the engines still starting, for the status line.
    void addLoadingName(const std::string& name);
    void removeLoadingName(const std::string& name);
    // "" with none, else the first name, and " (+N more)" with more than one.
    std::string describeLoadingEngines() const;
    // An engine of that name is still starting.
    bool isStarting(const std::string& name) const;

private:
    // Seats `index` and tells the listener, as activatePlayer; mutex_ held.
    std::size_t seatLocked(int seat, std::size_t index);
    void tellLocked(const Change& change);  // mutex_ held
    // Raises seatingVersion_ and tells the listener of a players change; mutex_ held.
    void seatingChangedLocked();
    std::size_t addEngineLocked(const std::shared_ptr<GtpEngine>& engine);  // mutex_ held
    std::shared_ptr<Player> playerAtLocked(std::size_t index) const;        // mutex_ held
    std::shared_ptr<Engine> engineAtLocked(std::size_t index) const;        // mutex_ held

    mutable std::mutex mutex_;                      // guards everything down to activeIndex_
    std::vector<std::shared_ptr<Engine>> engines_;  // the engines among players_, in order of finishing
    std::vector<std::shared_ptr<Player>> players_;
    std::size_t localHumanIndex_ = 0;
    std::size_t coachIndex_ = 0;
    std::size_t kibitzIndex_ = 0;
    bool mainClaimed_ = false;
    bool kibitzClaimed_ = false;
    bool kibitzFollowsCoach_ = false;   // the kibitz was defaulted to a coach still to come
    bool firstJoinTakesWhite_ = false;  // White's seat is kept for whichever engine joins first
    // An entry the analysis engine may start from, and what became of the
    // game engine started from it.
    struct KeptEntry {
        nlohmann::json entry;
        bool joined = false;
        std::optional<std::string> refusal;
        std::optional<std::vector<std::string>> commands;  // what it said it can do
    };
    // Notes that the engine of `entry` joined (with its commands) or, with a
    // refusal, will not; mutex_ held.
    void noteOutcomeLocked(const nlohmann::json& entry, const std::string* refusal,
                           const std::optional<std::vector<std::string>>& commands);
    const KeptEntry* analysisEntryLocked() const;  // mutex_ held
    std::optional<KeptEntry> analysisEntry_;  // the first entry with "analysis"
    std::optional<KeptEntry> kibitzEntry_;    // the first entry with "kibitz"
    bool entriesConfigured_ = false;          // the two come from setConfiguredEntries
    std::string refereeName_;                 // see refereeName
    std::array<std::size_t, 2> activeIndex_{0, 0};
    std::array<std::string, 2> reservedSeat_;  // the starting engine each seat is kept for
    std::atomic<uint64_t> seatingVersion_{0};
    Listener listener_;

    mutable std::mutex namesMutex_;  // guards loadingNames_ alone
    std::vector<std::string> loadingNames_;

    std::mutex startingMutex_;                          // guards the two below
    std::vector<std::shared_ptr<GtpEngine>> starting_;  // waiting for their first answer
    bool startingAbandoned_ = false;
};

}  // namespace kivra
