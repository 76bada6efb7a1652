#include "engine/PlayerRegistry.h"

#include "config/Configuration.h"
#include "config/UserSettings.h"
#include "engine/EngineLoader.h"
#include "engine/LocalHumanPlayer.h"

#include <spdlog/spdlog.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace kivra {

namespace {

// What one "bots" entry asks for, read whole before anything starts so that a
// value of the wrong type stops the entry before its process exists.
struct EngineEntry {
    std::string name;
    std::string path;
    std::string command;
    std::string parameters;
    nlohmann::json messages;
    std::optional<int32_t> timeoutMs;
    std::optional<int32_t> scoringTimeoutMs;
    bool main = false;
    bool kibitz = false;
    bool analysis = false;
};

// How a failing entry is named: its name, or its command when it has none.
std::string entryLabel(const nlohmann::json& entry) {
    if (!entry.is_object()) return {};
    auto name = entry.find("name");
    if (name != entry.end() && name->is_string() && !name->get_ref<const std::string&>().empty())
        return name->get<std::string>();
    auto command = entry.find("command");
    if (command != entry.end() && command->is_string()) return command->get<std::string>();
    return {};
}

// A time-out in milliseconds; a value outside the 32-bit range keeps the
// built-in one instead of wrapping round to something else (a negative number
// would mean no limit at all).
std::optional<int32_t> readTimeout(const nlohmann::json& entry, const char* key, const std::string& label) {
    auto value = entry.find(key);
    if (value == entry.end()) return std::nullopt;
    auto ms = value->get<int64_t>();
    if (ms < std::numeric_limits<int32_t>::min() || ms > std::numeric_limits<int32_t>::max()) {
        spdlog::warn("Engine [{}] \"{}\" out of range: {}; keeping the built-in time-out", label, key,
                     value->dump());
        return std::nullopt;
    }
    return static_cast<int32_t>(ms);
}

// A role the entry claims, read as the loader reads it; a flag that is neither
// a number nor true or false stops the entry.
bool roleFlag(const nlohmann::json& entry, const char* role) {
    auto value = entry.find(role);
    if (value != entry.end() && !value->is_boolean() && !value->is_number())
        throw std::invalid_argument(
            fmt::format("\"{}\" must be a number or true or false, not {}", role, value->dump()));
    return EngineLoader::claims(entry, role);
}

// Null when the entry is disabled or has no command.
std::optional<EngineEntry> readEntry(const nlohmann::json& entry) {
    if (entry.value("enabled", 1) == 0) return std::nullopt;
    EngineEntry e;
    e.path = entry.value("path", std::string());
    e.name = entry.value("name", std::string());
    e.command = entry.value("command", std::string());
    e.parameters = entry.value("parameters", std::string());
    e.messages = entry.value("messages", nlohmann::json());
    if (e.command.empty()) return std::nullopt;
    e.main = roleFlag(entry, "main");
    e.kibitz = roleFlag(entry, "kibitz");
    e.analysis = roleFlag(entry, "analysis");
    e.timeoutMs = readTimeout(entry, "timeout_ms", e.name);
    e.scoringTimeoutMs = readTimeout(entry, "scoring_timeout_ms", e.name);
    return e;
}

// A time-out as the failure message gives it: "10 s", "250 ms".
std::string durationText(int32_t ms) {
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// Why an engine that did not answer its first command is given up, as the
// log and the interface say it: only a real time-out is about time.
std::string firstAnswerFailure(const GtpClient::FirstAnswer& answer, int32_t limitMs, bool ownLimit) {
    using Outcome = GtpClient::FirstAnswer::Outcome;
    switch (answer.outcome) {
        case Outcome::answered:
            break;
        case Outcome::timedOut:
            return fmt::format("no answer within {} ({} \"timeout_ms\" in its entry to wait longer)",
                               durationText(limitMs), ownLimit ? "raise" : "set");
        case Outcome::ended: {
            const int status = answer.waitStatus;
            if (status != -1 && WIFEXITED(status))
                return fmt::format("it ended before answering, with exit status {}", WEXITSTATUS(status));
            if (status != -1 && WIFSIGNALED(status)) {
                const char* what = sigdescr_np(WTERMSIG(status));
                return fmt::format("it ended before answering, killed by signal {} ({})", WTERMSIG(status),
                                   what ? what : "unknown");
            }
            return "it ended before answering";
        }
        case Outcome::closedOutput:
            return "it closed its output before answering";
        case Outcome::outOfStep: {
            // An engine may say a lot on its output; the start of it shows which.
            constexpr std::size_t kShown = 80;
            std::string line = answer.strayLine.substr(0, kShown);
            if (answer.strayLine.size() > kShown) line += "...";
            return fmt::format("its first output was no answer: \"{}\"", line);
        }
    }
    return {};
}

std::string nameOf(const std::shared_ptr<Player>& player) {
    return player ? player->name() : std::string();
}

}  // namespace

PlayerRegistry::~PlayerRegistry() {
    std::lock_guard lock(mutex_);
    engines_.clear();
    players_.clear();
}

void PlayerRegistry::setListener(Listener listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

void PlayerRegistry::tellLocked(const Change& change) {
    if (listener_) listener_(change);
}

void PlayerRegistry::seatingChangedLocked() {
    ++seatingVersion_;
    tellLocked({});
}

std::shared_ptr<GtpEngine> PlayerRegistry::createEngine(const nlohmann::json& entry) {
    std::shared_ptr<GtpEngine> engine;
    EngineEntry e;
    try {
        auto read = readEntry(entry);
        if (!read) return nullptr;
        e = std::move(*read);
        engine = std::make_shared<GtpEngine>(e.name, e.command, e.parameters, e.path, e.messages);
    } catch (const std::exception& error) {
        spdlog::error("Failed to load engine '{}': {}", entryLabel(entry), error.what());
        const std::string reason = error.what();
        std::lock_guard lock(mutex_);
        noteOutcomeLocked(entry, &reason, std::nullopt);
        return nullptr;
    }

    // A process that runs is not yet an engine: one that never answers would
    // hold every later command for the whole command time-out. It must answer
    // once before it joins, within its entry's own time-out when it has one:
    // an engine that loads a large network first may well need it.
    const bool ownLimit = e.timeoutMs && *e.timeoutMs > 0;
    const int32_t startupMs = ownLimit ? *e.timeoutMs : startupTimeoutMs.load();
    bool abandoned = false;
    {
        std::lock_guard lock(startingMutex_);
        abandoned = startingAbandoned_;
        if (!abandoned) starting_.push_back(engine);
    }
    GtpClient::FirstAnswer first;
    if (!abandoned) {
        first = engine->firstAnswer(startupMs);
        std::lock_guard lock(startingMutex_);
        starting_.erase(std::find(starting_.begin(), starting_.end(), engine));
        abandoned = startingAbandoned_;
    }
    if (abandoned) {
        // The start-up was given up: the engine joins ended, like one that
        // finishes starting after the stop.
        engine->kill();
    } else if (!first.answered()) {
        const std::string reason = firstAnswerFailure(first, startupMs, ownLimit);
        spdlog::error("Failed to load engine '{}': {}", entryLabel(entry), reason);
        std::lock_guard lock(mutex_);
        noteOutcomeLocked(entry, &reason, std::nullopt);
        return nullptr;
    }
    if (e.timeoutMs) {
        engine->commandTimeoutMs = *e.timeoutMs;
        spdlog::info("Engine [{}] command timeout set to {} ms", e.name, *e.timeoutMs);
    }
    if (e.scoringTimeoutMs) {
        engine->scoringTimeoutMs = *e.scoringTimeoutMs;
        spdlog::info("Engine [{}] scoring timeout set to {} ms", e.name, *e.scoringTimeoutMs);
    }

    // What it can do, asked now for the analysis engine started from the
    // same entry: with the same command it would only say the same.
    std::optional<std::vector<std::string>> commands;
    if ((e.analysis || e.kibitz) && !entry.contains("analysis_command") && !entry.contains("analysis_parameters")) {
        std::vector<std::string> reply = engine->send("list_commands");
        if (GtpClient::isSuccess(reply)) commands = std::move(reply);
    }

    std::lock_guard lock(mutex_);
    const std::size_t index = addEngineLocked(engine);
    if (e.main && !mainClaimed_) {
        coachIndex_ = index;
        mainClaimed_ = true;
        spdlog::info("Setting [{}] engine as coach and referee.", e.name);
        if (kibitzFollowsCoach_) kibitzIndex_ = index;
    } else if (!mainClaimed_ && !engineAtLocked(coachIndex_)) {
        // Nobody claimed the role and no engine holds it yet (the players
        // seated while every engine was starting): the first to join coaches.
        coachIndex_ = index;
        if (!kibitzClaimed_) kibitzIndex_ = index;
    }
    if (e.kibitz && !kibitzClaimed_) {
        kibitzIndex_ = index;
        kibitzClaimed_ = true;
        spdlog::info("Setting [{}] engine as trusted kibitz.", e.name);
    }
    if (!entriesConfigured_) {
        if (e.analysis && !analysisEntry_)
            analysisEntry_ = KeptEntry{entry, false, std::nullopt, std::nullopt};
        if (e.kibitz && !kibitzEntry_) kibitzEntry_ = KeptEntry{entry, false, std::nullopt, std::nullopt};
    }
    noteOutcomeLocked(entry, nullptr, commands);
    // A seat kept for this engine while it started is its own now.
    for (int seat = 0; seat < 2; ++seat)
        if (!reservedSeat_[seat].empty() &&
            (reservedSeat_[seat] == e.name || (seat == 1 && firstJoinTakesWhite_)))
            seatLocked(seat, index);
    firstJoinTakesWhite_ = false;
    return engine;
}

void PlayerRegistry::abandonStarting() {
    std::vector<std::shared_ptr<GtpEngine>> starting;
    {
        std::lock_guard lock(startingMutex_);
        startingAbandoned_ = true;
        starting = starting_;
    }
    // Outside the lock: killing ends the wait of the thread that started it,
    // which then takes the lock to take its engine off the list.
    for (const auto& engine : starting) engine->kill();
}

std::size_t PlayerRegistry::addEngineLocked(const std::shared_ptr<GtpEngine>& engine) {
    seatingChangedLocked();
    engines_.push_back(engine);
    players_.push_back(engine);
    return players_.size() - 1;
}

std::size_t PlayerRegistry::addPlayer(std::shared_ptr<Player> player) {
    std::lock_guard lock(mutex_);
    seatingChangedLocked();
    players_.push_back(std::move(player));
    return players_.size() - 1;
}

void PlayerRegistry::applySeatDefaults(const Configuration& configuration, const std::string& startingMain) {
    // The names first: a bad value throws before anything has changed.
    const nlohmann::json& root = configuration.root;
    std::vector<std::string> names;
    auto humans = root.is_object() ? root.find("humans") : root.end();
    if (!root.is_object() || humans == root.end()) {
        names.push_back("Human");
    } else if (humans->is_string()) {
        names.push_back(humans->get<std::string>());
    } else if (!humans->is_null()) {
        for (const auto& value : *humans) names.push_back(value.get<std::string>());
    }

    std::lock_guard lock(mutex_);
    seatingChangedLocked();
    for (auto& name : names) {
        players_.push_back(std::make_shared<LocalHumanPlayer>(std::move(name)));
        localHumanIndex_ = players_.size() - 1;
    }
    // The engine that claims "main" may still be starting: it takes the
    // roles and White's seat when it joins, and nobody is warned about it.
    const bool mainStarting = !mainClaimed_ && !startingMain.empty();
    if (!engines_.empty() && !mainClaimed_ && !mainStarting) {
        // The engine that finished starting first: the first player, unless
        // someone added players before the engines came.
        auto first = std::find(players_.begin(), players_.end(), engines_.front());
        coachIndex_ = static_cast<std::size_t>(first - players_.begin());
        spdlog::warn(
            "No engine claimed \"main\" (the configured one may have failed to load); using [{}] as coach "
            "and referee. It decides legality and scoring, so set \"main\": 1 on an engine you trust for "
            "that.",
            nameOf(playerAtLocked(coachIndex_)));
    }
    activeIndex_[0] = localHumanIndex_;
    activeIndex_[1] = engines_.empty() ? localHumanIndex_ : coachIndex_;
    reservedSeat_ = {};
    firstJoinTakesWhite_ = false;
    if (mainStarting) {
        activeIndex_[1] = kNoPlayer;
        reservedSeat_[1] = startingMain;
    } else if (engines_.empty() && !mainClaimed_) {
        // Nobody claims the referee's role and every engine is still
        // starting: White's seat goes to whichever answers first, as the
        // coach does.
        std::lock_guard names(namesMutex_);
        if (!loadingNames_.empty()) {
            activeIndex_[1] = kNoPlayer;
            reservedSeat_[1] = loadingNames_.front();
            firstJoinTakesWhite_ = true;
        }
    }
    if (!kibitzClaimed_ && (!engines_.empty() || mainStarting)) {
        kibitzIndex_ = coachIndex_;
        kibitzFollowsCoach_ = true;
        spdlog::info("No kibitz set. Defaulting to [{}] coach engine.",
                     mainStarting ? startingMain : nameOf(playerAtLocked(coachIndex_)));
    }
}

std::size_t PlayerRegistry::activatePlayer(int seat, std::size_t index) {
    if (seat != 0 && seat != 1) {
        spdlog::warn("activatePlayer: no seat {}", seat);
        return kNoPlayer;
    }
    std::lock_guard lock(mutex_);
    if (index >= players_.size()) return activeIndex_[seat];
    return seatLocked(seat, index);
}

std::size_t PlayerRegistry::seatLocked(int seat, std::size_t index) {
    const std::size_t old = activeIndex_[seat];
    activeIndex_[seat] = index;
    reservedSeat_[seat].clear();
    if (seat == 1) firstJoinTakesWhite_ = false;
    ++seatingVersion_;
    const std::string name = players_[index]->name();
    tellLocked({Change::Kind::seat, seat, name});
    spdlog::debug("activatePlayer: which={}, old={}, new={}, name='{}'", seat, old, index, name);
    return index;
}

bool PlayerRegistry::reserveSeat(int seat, const std::string& name) {
    if ((seat != 0 && seat != 1) || name.empty()) return false;
    std::lock_guard lock(mutex_);
    // Joined meanwhile: seated at once.
    for (std::size_t i = 0; i < players_.size(); ++i) {
        if (players_[i]->isEngine() && players_[i]->name() == name) {
            seatLocked(seat, i);
            return true;
        }
    }
    if (!isStarting(name)) return false;
    activeIndex_[seat] = kNoPlayer;
    reservedSeat_[seat] = name;
    ++seatingVersion_;
    tellLocked({Change::Kind::seat, seat, name});
    spdlog::info("Seat {} is kept for [{}], which is still starting", seat, name);
    return true;
}

std::string PlayerRegistry::reservedSeat(int seat) const {
    if (seat != 0 && seat != 1) return {};
    std::lock_guard lock(mutex_);
    return reservedSeat_[seat];
}

std::shared_ptr<Player> PlayerRegistry::playerAtLocked(std::size_t index) const {
    return index < players_.size() ? players_[index] : nullptr;
}

std::shared_ptr<Engine> PlayerRegistry::engineAtLocked(std::size_t index) const {
    auto player = playerAtLocked(index);
    if (!player || !player->isEngine()) return nullptr;
    return std::dynamic_pointer_cast<Engine>(player);
}

std::vector<std::shared_ptr<Player>> PlayerRegistry::getPlayers() const {
    std::lock_guard lock(mutex_);
    return players_;
}

std::vector<std::shared_ptr<Engine>> PlayerRegistry::getEngines() const {
    std::lock_guard lock(mutex_);
    return engines_;
}

std::shared_ptr<Engine> PlayerRegistry::coach() const {
    std::lock_guard lock(mutex_);
    return engineAtLocked(coachIndex_);
}

std::shared_ptr<Engine> PlayerRegistry::kibitz() const {
    std::lock_guard lock(mutex_);
    return engineAtLocked(kibitzIndex_);
}

std::shared_ptr<Player> PlayerRegistry::playerForColor(Color color) const {
    std::lock_guard lock(mutex_);
    return playerAtLocked(activeIndex_[color == Color::Black ? 0 : 1]);
}

std::size_t PlayerRegistry::activeIndex(int seat) const {
    if (seat != 0 && seat != 1) return kNoPlayer;
    std::lock_guard lock(mutex_);
    return activeIndex_[seat];
}

std::shared_ptr<Player> PlayerRegistry::localHuman() const {
    std::lock_guard lock(mutex_);
    return playerAtLocked(localHumanIndex_);
}

bool PlayerRegistry::isEngineSeat(int seat) const {
    if (seat != 0 && seat != 1) return false;
    std::lock_guard lock(mutex_);
    auto player = playerAtLocked(activeIndex_[seat]);
    return player && player->isEngine();
}

bool PlayerRegistry::areBothPlayersEngines() const {
    std::lock_guard lock(mutex_);
    auto black = playerAtLocked(activeIndex_[0]);
    auto white = playerAtLocked(activeIndex_[1]);
    return black && white && black->isEngine() && white->isEngine();
}

bool PlayerRegistry::areBothPlayersHuman() const {
    std::lock_guard lock(mutex_);
    auto black = playerAtLocked(activeIndex_[0]);
    auto white = playerAtLocked(activeIndex_[1]);
    return black && white && black->isHuman() && white->isHuman();
}

void PlayerRegistry::setConfiguredEntries(const std::vector<nlohmann::json>& entries) {
    std::lock_guard lock(mutex_);
    entriesConfigured_ = true;
    analysisEntry_.reset();
    kibitzEntry_.reset();
    refereeName_ = EngineLoader::refereeName(entries);
    for (const auto& entry : entries) {
        if (!analysisEntry_ && EngineLoader::claims(entry, "analysis"))
            analysisEntry_ = KeptEntry{entry, false, std::nullopt, std::nullopt};
        if (!kibitzEntry_ && EngineLoader::claims(entry, "kibitz"))
            kibitzEntry_ = KeptEntry{entry, false, std::nullopt, std::nullopt};
    }
}

std::string PlayerRegistry::refereeName() const {
    std::lock_guard lock(mutex_);
    return refereeName_;
}

void PlayerRegistry::noteOutcomeLocked(const nlohmann::json& entry, const std::string* refusal,
                                       const std::optional<std::vector<std::string>>& commands) {
    for (auto* kept : {&analysisEntry_, &kibitzEntry_}) {
        if (!*kept || (*kept)->joined || (*kept)->refusal || (*kept)->entry != entry) continue;
        if (refusal) {
            (*kept)->refusal = *refusal;
        } else {
            (*kept)->joined = true;
            (*kept)->commands = commands;
        }
    }
}

void PlayerRegistry::noteNotStarted(const nlohmann::json& entry, const std::string& reason) {
    std::lock_guard lock(mutex_);
    noteOutcomeLocked(entry, &reason, std::nullopt);
}

const PlayerRegistry::KeptEntry* PlayerRegistry::analysisEntryLocked() const {
    if (analysisEntry_) return &*analysisEntry_;
    return kibitzEntry_ ? &*kibitzEntry_ : nullptr;
}

PlayerRegistry::Standing PlayerRegistry::analysisEngineStanding() const {
    std::lock_guard lock(mutex_);
    const KeptEntry* kept = analysisEntryLocked();
    Standing standing;
    if (!kept || kept->joined) return standing;
    if (kept->refusal) {
        standing.state = Standing::State::refused;
        standing.reason = *kept->refusal;
    } else {
        standing.state = Standing::State::starting;
    }
    return standing;
}

std::optional<nlohmann::json> PlayerRegistry::analysisEngineConfig() const {
    std::optional<nlohmann::json> found;
    {
        std::lock_guard lock(mutex_);
        if (const KeptEntry* kept = analysisEntryLocked()) found = kept->entry;
    }
    if (!found) return std::nullopt;
    nlohmann::json& config = *found;
    if (config.is_object()) {
        if (config.contains("analysis_command")) config["command"] = config["analysis_command"];
        if (config.contains("analysis_parameters")) config["parameters"] = config["analysis_parameters"];
    }
    return found;
}

std::optional<std::vector<std::string>> PlayerRegistry::analysisEngineCommands() const {
    std::lock_guard lock(mutex_);
    const KeptEntry* kept = analysisEntryLocked();
    return kept ? kept->commands : std::nullopt;
}

void PlayerRegistry::removeSgfPlayers() {
    std::vector<std::shared_ptr<Player>> removed;
    std::vector<std::pair<int, std::string>> reseated;
    Listener listener;
    std::size_t remaining = 0;
    std::array<std::size_t, 2> seats{};
    {
        std::lock_guard lock(mutex_);
        seatingChangedLocked();
        bool sgfSeat[2];
        for (int seat = 0; seat < 2; ++seat) {
            auto player = playerAtLocked(activeIndex_[seat]);
            sgfSeat[seat] = player && player->isFromSgf();
        }
        for (std::size_t i = players_.size(); i-- > 0;) {
            if (!players_[i]->isFromSgf()) continue;
            spdlog::info("Removing SGF player '{}' at index {}", players_[i]->name(), i);
            // Every stored index above this one moves down with the list, the
            // role indices too: they must keep naming the same players.
            for (std::size_t* index :
                 {&activeIndex_[0], &activeIndex_[1], &localHumanIndex_, &coachIndex_, &kibitzIndex_})
                if (*index > i && *index != kNoPlayer) --*index;
            removed.push_back(std::move(players_[i]));
            players_.erase(players_.begin() + static_cast<std::ptrdiff_t>(i));
        }
        auto seatByName = [this](const std::string& name, std::size_t fallback) {
            for (std::size_t i = 0; i < players_.size(); ++i)
                if (players_[i]->name() == name) return i;
            return fallback;
        };
        if (sgfSeat[0]) {
            activeIndex_[0] = seatByName(UserSettings::instance().blackPlayer(), localHumanIndex_);
            reseated.emplace_back(0, nameOf(playerAtLocked(activeIndex_[0])));
        }
        if (sgfSeat[1]) {
            activeIndex_[1] = seatByName(UserSettings::instance().whitePlayer(), coachIndex_);
            reseated.emplace_back(1, nameOf(playerAtLocked(activeIndex_[1])));
        }
        listener = listener_;
        remaining = players_.size();
        seats = activeIndex_;
    }
    // A game thread may still be waiting for a move from one of them; nobody
    // can reach it through the registry any more, so it is woken here.
    for (const auto& player : removed)
        player->deliverMove(Move{MoveType::INTERRUPT, Vertex::none(), Color::Empty});
    if (listener)
        for (const auto& [seat, name] : reseated) listener({Change::Kind::seat, seat, name});
    spdlog::debug("removeSgfPlayers: {} players remaining, activePlayer=[{}, {}]", remaining, seats[0],
                  seats[1]);
}

void PlayerRegistry::addLoadingName(const std::string& name) {
    {
        std::lock_guard names(namesMutex_);
        loadingNames_.push_back(name);
    }
    std::lock_guard lock(mutex_);
    tellLocked({Change::Kind::starting, -1, name});
}

void PlayerRegistry::removeLoadingName(const std::string& name) {
    {
        std::lock_guard lock(namesMutex_);
        auto found = std::find(loadingNames_.begin(), loadingNames_.end(), name);
        if (found != loadingNames_.end()) loadingNames_.erase(found);
    }
    // An engine that joined has taken its seat already; one that failed
    // leaves the seat to the player it would have had without it.
    std::lock_guard lock(mutex_);
    tellLocked({Change::Kind::starting, -1, name});
    if (firstJoinTakesWhite_ && reservedSeat_[1] == name) {
        // Still kept for the first engine to answer, while one is starting.
        std::lock_guard names(namesMutex_);
        if (!loadingNames_.empty()) {
            reservedSeat_[1] = loadingNames_.front();
            seatingChangedLocked();
            return;
        }
        firstJoinTakesWhite_ = false;
    }
    for (int seat = 0; seat < 2; ++seat) {
        if (reservedSeat_[seat].empty() || reservedSeat_[seat] != name) continue;
        std::size_t fallback = localHumanIndex_;
        if (seat == 1 && engineAtLocked(coachIndex_)) fallback = coachIndex_;
        spdlog::info("[{}] did not start; seat {} goes back to [{}]", name, seat,
                     nameOf(playerAtLocked(fallback)));
        if (fallback < players_.size()) {
            seatLocked(seat, fallback);
        } else {
            reservedSeat_[seat].clear();
            seatingChangedLocked();
        }
    }
}

bool PlayerRegistry::isStarting(const std::string& name) const {
    std::lock_guard lock(namesMutex_);
    return std::find(loadingNames_.begin(), loadingNames_.end(), name) != loadingNames_.end();
}

std::string PlayerRegistry::describeLoadingEngines() const {
    std::lock_guard lock(namesMutex_);
    if (loadingNames_.empty()) return {};
    std::string text = loadingNames_.front();
    if (loadingNames_.size() > 1) text += " (+" + std::to_string(loadingNames_.size() - 1) + " more)";
    return text;
}

}  // namespace kivra
