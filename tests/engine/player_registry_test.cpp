// Player registry: engines built from "bots" entries (disabled, broken and
// missing ones included), first-come role claims, engines loading in parallel,
// the humans and the seats, players made for SGF names and their removal, and
// the status text of the engines still starting.
#include "FakeEngine.h"
#include "LogCapture.h"
#include "config/Configuration.h"
#include "config/UserSettings.h"
#include "engine/EngineLoader.h"
#include "engine/LocalHumanPlayer.h"
#include "engine/PlayerRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace kivra {
namespace {

using nlohmann::json;
using test::FakeEngine;
using test::LogCapture;
using namespace std::chrono_literals;
// Runs PlayerRegistry and EngineLoader against scripted engine processes and configurations built
// in code. An entry goes through createEngine, called directly or by the loader in parallel, and
// the engine that results joins the player list and may take roles. applySeatDefaults then adds
// the humans, fills roles nobody claimed and seats both colours, so the tests call it after the
// engines are made. Later seat changes, by activatePlayer or removeSgfPlayers, reach a listener
// that SeatLog records. The user settings are one instance for the whole process, so the fixture
// that uses them resets them before and after each test.
constexpr auto kError = spdlog::level::err;
constexpr auto kWarn = spdlog::level::warn;
constexpr auto kInfo = spdlog::level::info;

// A "bots" entry for the scripted engine, named `name`, with `extra` keys.
json fakeEntry(const FakeEngine& fake, const std::string& name, json extra = json::object()) {
    return fake.entry(name, extra);
}

json gnuGoEntry(const json& extra = json::object()) {
    return test::gnuGoEntry("GNU Go", extra);
}

// Sets `loaded` by hand because the JSON comes from the test and no file is read.
Configuration configWith(json root) {
    Configuration config;
    config.root = std::move(root);
    config.loaded = true;
    return config;
}

std::vector<std::string> namesOf(const std::vector<std::shared_ptr<Player>>& players) {
    std::vector<std::string> names;
    for (const auto& player : players) names.push_back(player->name());
    return names;
}

// Counts lines at any level, and a line that holds the text twice counts once. The tests use it
// where a message has to appear exactly once, which a plain contains cannot show.
int countLines(const LogCapture& log, const std::string& needle) {
    int count = 0;
    for (const auto& line : log.lines()) count += line.text.find(needle) != std::string::npos;
    return count;
}

// Changes among the players as the listener hears them.
struct SeatLog {
    // Held while the listener records a change. The tests read the fields without it, after the
    // registry calls that cause the changes have returned.
    std::mutex mutex;
    std::vector<std::pair<int, std::string>> seats;  // the seat changes
    int told = 0;                                    // every change

    void attach(PlayerRegistry& registry) {
        // The listener keeps a plain pointer to this log, so the log has to live for as long as
        // the registry may report a change.
        registry.setListener([this](const PlayerRegistry::Change& change) {
            std::lock_guard lock(mutex);
            ++told;
            if (change.kind == PlayerRegistry::Change::Kind::seat)
                seats.emplace_back(change.seat, change.name);
        });
    }
};

// ---------------------------------------------------------------------------
// Building engines from entries
// ---------------------------------------------------------------------------

TEST(PlayerRegistry, DisabledOrCommandlessEntriesMakeNoEngineSilently) {
    FakeEngine fake;
    // A number works like a boolean for "enabled", so 0 switches an entry off just as false does.
    // A missing command and an empty one are treated alike.
    const json cases[] = {
        fakeEntry(fake, "Off", {{"enabled", false}}),
        fakeEntry(fake, "Zero", {{"enabled", 0}}),
        {{"name", "No command"}},
        {{"name", "Empty command"}, {"command", ""}},
    };
    PlayerRegistry registry;
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.dump());
        LogCapture log;
        EXPECT_EQ(registry.createEngine(entry), nullptr);
        // Captured at every level: an entry that is switched off is a normal state and leaves no
        // line, not even an informational one.
        EXPECT_TRUE(log.lines().empty()) << log.dump();
    }
    EXPECT_TRUE(registry.getPlayers().empty());
    EXPECT_EQ(fake.starts(), 0);
}

// A process that runs but does not talk GTP is no engine: it is given up
// after the start-up time-out (the entry's own when shorter) and ended. One
// that ends, closes its output or writes no reply first is given up at once,
// and the message says what it did: nothing about time.
TEST(PlayerRegistry, AnEngineThatDoesNotAnswerItsFirstCommandIsGivenUp) {
    struct Case {
        const char* name;
        const char* script;
        int timeoutMs;
        const char* message;
    };
    // The first two cases use up their time-out, and the message gives it as "400 ms" or, for
    // whole seconds, "1 s". The others allow 20 s, far more than the script needs to fail, so
    // their message has to come from what the process did. For a signal it gives number and name,
    // for other endings the exit status.
    const Case cases[] = {
        {"reads and never answers", "on * hang\n", 400,
         "Failed to load engine 'Silent': no answer within 400 ms (raise \"timeout_ms\" in its entry to wait "
         "longer)"},
        {"never reads", "on start hang\n", 1000, "Failed to load engine 'Silent': no answer within 1 s"},
        {"exits 1 at once", "on start exit 1\n", 20000,
         "Failed to load engine 'Silent': it ended before answering, with exit status 1"},
        {"ends after reading", "on * exit 0\n", 20000,
         "Failed to load engine 'Silent': it ended before answering, with exit status 0"},
        {"dies of a signal", "on start crash\n", 20000,
         "Failed to load engine 'Silent': it ended before answering, killed by signal 9 (Killed)"},
        {"closes its output", "on start close-output\n", 20000,
         "Failed to load engine 'Silent': it closed its output before answering"},
        {"writes no reply", "on protocol_version raw Loading network...\\n\n", 20000,
         "Failed to load engine 'Silent': its first output was no answer: \"Loading network...\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEngine fake(c.script);
        PlayerRegistry registry;
        LogCapture log;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(
            registry.createEngine(fakeEntry(
                fake, "Silent", {{"timeout_ms", c.timeoutMs}, {"main", 1}, {"kibitz", 1}, {"analysis", 1}})),
            nullptr);
        // The limit is the entry's own time-out plus 1.5 s for starting and ending the process, so
        // the silent engine with 400 ms has to be given up within 1.9 s.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(c.timeoutMs + 1500));
        EXPECT_TRUE(log.contains(kError, c.message)) << log.dump();
        EXPECT_EQ(log.countAtLeast(kError), 1u) << "one failure, one error:\n" << log.dump();
        EXPECT_TRUE(registry.getPlayers().empty());
        // The entry claimed all three roles, so these checks show that an engine which fails
        // during start-up holds none of them afterwards.
        EXPECT_EQ(registry.coach(), nullptr);
        EXPECT_FALSE(registry.analysisEngineConfig().has_value());
        // One start means that a failed engine is not tried again.
        EXPECT_EQ(fake.starts(), 1);
    }
}

TEST(PlayerRegistry, BrokenEntriesAreReportedAndClaimNothing) {
    FakeEngine fake;
    struct Case {
        const char* name;
        json entry;
        std::string message;  // the start of the error line
        bool startFailed;     // the process could not be started
    };
    // Entries with a value of the wrong type mostly use the scripted engine's command, which could
    // be started; this is what gives the count of starts below its meaning. The name in the
    // message falls back step by step: a missing or non-string name gives way to the command, and
    // an entry that is no object at all leaves it empty.
    const Case cases[] = {
        {"missing executable",
         {{"name", "Ghost"}, {"command", "/nonexistent/ghost-engine"}, {"main", 1}},
         "Failed to load engine 'Ghost': Failed to create process: ",
         true},
        {"no name: the command names it",
         {{"command", "/nonexistent/ghost-engine"}, {"kibitz", 1}},
         "Failed to load engine '/nonexistent/ghost-engine': ",
         true},
        {"main of the wrong type", fakeEntry(fake, "Bad main", {{"main", "yes"}}),
         "Failed to load engine 'Bad main': ", false},
        {"time-out of the wrong type", fakeEntry(fake, "Bad timeout", {{"timeout_ms", "fast"}, {"main", 1}}),
         "Failed to load engine 'Bad timeout': ", false},
        {"enabled of the wrong type", fakeEntry(fake, "Bad enabled", {{"enabled", "yes"}}),
         "Failed to load engine 'Bad enabled': ", false},
        {"messages not a list", fakeEntry(fake, "Bad messages", {{"messages", 5}, {"main", 1}}),
         "Failed to load engine 'Bad messages': ", false},
        {"name of the wrong type",
         {{"name", 7}, {"command", "/nonexistent/x"}, {"main", 1}},
         "Failed to load engine '/nonexistent/x': ",
         false},
        {"entry not an object", "gnugo", "Failed to load engine '': ", false},
    };
    // Shared by all the cases, so a role wrongly kept by any of the broken entries would still be
    // there when the sound engine is added at the end.
    PlayerRegistry registry;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_EQ(registry.createEngine(c.entry), nullptr);
        EXPECT_TRUE(log.contains(kError, c.message)) << log.dump();
        // The line about starting the process belongs to the two cases with a missing executable.
        // For a wrong type it must be absent, since nothing was launched.
        EXPECT_EQ(log.contains(kError, "Failed to start GTP engine: "), c.startFailed) << log.dump();
    }
    EXPECT_TRUE(registry.getPlayers().empty());
    EXPECT_EQ(fake.starts(), 0);  // a bad value stops the entry before its process starts

    // None of them claimed a role: a sound engine without claims is coach by default.
    auto engine = registry.createEngine(fakeEntry(fake, "Sound"));
    ASSERT_NE(engine, nullptr);
    LogCapture log;
    registry.applySeatDefaults(configWith(json::object()));
    EXPECT_TRUE(log.contains(kWarn,
                             "No engine claimed \"main\" (the configured one may have failed to load); "
                             "using [Sound] as coach and referee."));
    EXPECT_EQ(registry.coach(), engine);
    EXPECT_EQ(registry.kibitz(), engine);
    // Becoming coach and kibitz by default does not make an engine the analysis engine: that entry
    // comes from a claim to "analysis" or "kibitz", and this engine made neither.
    EXPECT_EQ(registry.analysisEngineConfig(), std::nullopt);
}

TEST(PlayerRegistry, EngineTakesItsNameKindAndTimeOuts) {
    FakeEngine fake;
    PlayerRegistry registry;
    LogCapture log;
    auto engine =
        registry.createEngine(fakeEntry(fake, "Timed", {{"timeout_ms", 1234}, {"scoring_timeout_ms", 567}}));
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->name(), "Timed");
    EXPECT_EQ(engine->kind(), PlayerKind::Any | PlayerKind::Engine);
    EXPECT_EQ(engine->commandTimeoutMs.load(), 1234);
    EXPECT_EQ(engine->scoringTimeoutMs.load(), 567);
    EXPECT_TRUE(log.contains(kInfo, "Engine [Timed] command timeout set to 1234 ms"));
    EXPECT_TRUE(log.contains(kInfo, "Engine [Timed] scoring timeout set to 567 ms"));

    // 20000000000 does not fit into 32 bits, whose signed maximum is 2147483647. The value is
    // rejected with a warning instead of being cut down to some other number.
    auto plain = registry.createEngine(fakeEntry(fake, "", {{"timeout_ms", 20000000000LL}}));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->name(), "");                       // no name: an empty display name
    EXPECT_EQ(plain->commandTimeoutMs.load(), 300000);  // out of range: the built-in value stays
    EXPECT_EQ(plain->scoringTimeoutMs.load(), 30000);
    EXPECT_TRUE(log.contains(kWarn, "\"timeout_ms\" out of range: 20000000000"));
    // The list keeps the order in which the engines were created, and an engine with an empty name
    // takes its place like any other.
    EXPECT_EQ(namesOf(registry.getPlayers()), (std::vector<std::string>{"Timed", ""}));
    ASSERT_EQ(registry.getEngines().size(), 2u);
    EXPECT_EQ(registry.getEngines()[1], plain);
}

// ---------------------------------------------------------------------------
// Roles
// ---------------------------------------------------------------------------

TEST(PlayerRegistry, FirstEngineToStartTakesEachRole) {
    FakeEngine fake;
    PlayerRegistry registry;
    LogCapture log;
    // Comes first in the list but claims nothing, so being first gives it no role as long as
    // another engine asks for one.
    auto helper = registry.createEngine(fakeEntry(fake, "Helper"));
    auto first = registry.createEngine(fakeEntry(fake, "First", {{"main", 1}, {"analysis", true}}));
    auto second = registry.createEngine(fakeEntry(fake, "Second", {{"main", true}, {"kibitz", 1}}));
    // Both of its claims come too late: "kibitz" is held by Second and "analysis" by First. Its
    // analysis command must not show up in the configuration either.
    auto third = registry.createEngine(
        fakeEntry(fake, "Third", {{"kibitz", 1}, {"analysis", 1}, {"analysis_command", "other"}}));
    ASSERT_TRUE(helper && first && second && third);
    EXPECT_EQ(registry.coach(), first);
    EXPECT_EQ(registry.kibitz(), second);
    EXPECT_EQ(countLines(log, "engine as coach and referee."), 1);  // the later claim is ignored silently
    EXPECT_TRUE(log.contains(kInfo, "Setting [First] engine as coach and referee."));
    EXPECT_TRUE(log.contains(kInfo, "Setting [Second] engine as trusted kibitz."));
    EXPECT_FALSE(log.contains("Setting [Third]"));
    auto analysis = registry.analysisEngineConfig();
    ASSERT_TRUE(analysis);
    EXPECT_EQ((*analysis)["name"], "First");  // the analysis entry wins over the kibitz one

    // The defaults fill gaps only. Both roles are taken, so neither fallback message may appear
    // and the coach stays as it was.
    registry.applySeatDefaults(configWith(json::object()));
    EXPECT_FALSE(log.contains("No engine claimed"));
    EXPECT_FALSE(log.contains("No kibitz set"));
    EXPECT_EQ(registry.coach(), first);
    EXPECT_EQ(registry.playerForColor(Color::White), first);  // the coach sits white
}

TEST(PlayerRegistry, AnalysisFallsBackToTheKibitzEntryWithItsAnalysisCommand) {
    FakeEngine fake;
    struct Case {
        const char* name;
        json extra;
        std::string command;
        std::string parameters;
    };
    // The configuration handed out is the kibitz entry, with its command and parameters each
    // replaced when the matching analysis key is present. With "analysis_command" alone, the
    // command becomes "kata" and the entry's own parameters stay. Other keys, such as the name,
    // are carried along.
    const Case cases[] = {
        {"both replaced",
         {{"analysis_command", "kata"}, {"analysis_parameters", "analysis -x"}},
         "kata",
         "analysis -x"},
        {"command only", {{"analysis_command", "kata"}}, "kata", fake.parameters()},
        {"neither", json::object(), FakeEngine::command(), fake.parameters()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh registry, because the first engine to claim "kibitz" would keep
        // the role for the cases after it.
        PlayerRegistry registry;
        json extra = c.extra;
        extra["kibitz"] = 1;
        ASSERT_TRUE(registry.createEngine(fakeEntry(fake, "Kibitz", extra)));
        auto config = registry.analysisEngineConfig();
        ASSERT_TRUE(config);
        EXPECT_EQ((*config)["name"], "Kibitz");
        EXPECT_EQ((*config)["command"], c.command);
        EXPECT_EQ((*config)["parameters"], c.parameters);
        EXPECT_EQ((*config)["kibitz"], 1);
    }
}

TEST(PlayerRegistry, WithoutClaimsTheFirstEngineCoachesAndKibitzes) {
    FakeEngine fake;
    PlayerRegistry registry;
    auto first = registry.createEngine(fakeEntry(fake, "A"));
    auto second = registry.createEngine(fakeEntry(fake, "B"));
    ASSERT_TRUE(first && second);
    LogCapture log;
    registry.applySeatDefaults(configWith(json::object()));
    EXPECT_EQ(countLines(log, "No engine claimed \"main\""), 1);
    EXPECT_TRUE(log.contains(kInfo, "No kibitz set. Defaulting to [A] coach engine."));
    EXPECT_EQ(registry.coach(), first);
    EXPECT_EQ(registry.kibitz(), first);
    // The human is appended after the engines, which makes the indices A 0, B 1 and Human 2. Black
    // therefore sits at 2 and white, the coach, at 0.
    EXPECT_EQ(namesOf(registry.getPlayers()), (std::vector<std::string>{"A", "B", "Human"}));
    EXPECT_EQ(registry.activeIndex(0), 2u);
    EXPECT_EQ(registry.activeIndex(1), 0u);
    EXPECT_TRUE(registry.isEngineSeat(1));
    EXPECT_FALSE(registry.isEngineSeat(0));
    // With one engine and one human seated both questions are answered no, so one is not the
    // negation of the other.
    EXPECT_FALSE(registry.areBothPlayersEngines());
    EXPECT_FALSE(registry.areBothPlayersHuman());
}

// ---------------------------------------------------------------------------
// Humans and seats
// ---------------------------------------------------------------------------

TEST(PlayerRegistry, HumansFromTheConfiguration) {
    struct Case {
        const char* name;
        json root;
        std::vector<std::string> humans;  // after the engine
        std::size_t black;                // seat indices
        std::size_t white;
    };
    // Bot has index 0 and the humans follow, so with Ann at 1 and Bob at 2 black gets the last
    // human, 2, and white the coach, 0. With nobody listed black falls back to index 0 as well,
    // and the engine sits on both sides. A missing key differs from null: the first gives one
    // Human, the second none. The object comes out sorted because nlohmann::json orders keys by
    // default.
    const Case cases[] = {
        {"no key: one Human", json::object(), {"Human"}, 1, 0},
        {"two names: the second sits black", {{"humans", {"Ann", "Bob"}}}, {"Ann", "Bob"}, 2, 0},
        {"a single name", {{"humans", "Solo"}}, {"Solo"}, 1, 0},
        {"an object: values in key order",
         {{"humans", {{"b", "Second"}, {"a", "First"}}}},
         {"First", "Second"},
         2,
         0},
        {"empty list: nobody", {{"humans", json::array()}}, {}, 0, 0},
        {"null: nobody", {{"humans", nullptr}}, {}, 0, 0},
    };
    FakeEngine fake;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerRegistry registry;
        auto engine = registry.createEngine(fakeEntry(fake, "Bot", {{"main", 1}}));
        ASSERT_NE(engine, nullptr);
        registry.applySeatDefaults(configWith(c.root));
        auto players = registry.getPlayers();
        std::vector<std::string> expected{"Bot"};
        expected.insert(expected.end(), c.humans.begin(), c.humans.end());
        EXPECT_EQ(namesOf(players), expected);
        // Starts at 1 to skip the engine. The humans are expected to have the numeric kind 3.
        for (std::size_t i = 1; i < players.size(); ++i) EXPECT_EQ(players[i]->kind(), 3);
        EXPECT_EQ(registry.activeIndex(0), c.black);
        EXPECT_EQ(registry.activeIndex(1), c.white);
        if (!c.humans.empty()) {
            // The local human is the last one configured, the same player that sits black by
            // default.
            EXPECT_EQ(registry.localHuman()->name(), c.humans.back());
        }
    }
}

TEST(PlayerRegistry, HumanThatIsNotANameThrowsBeforeChangingAnything) {
    PlayerRegistry registry;
    // The first name is valid and the second is not. Ann must not be in the list afterwards, so
    // the names have to be checked before any player is added.
    EXPECT_THROW(registry.applySeatDefaults(configWith({{"humans", {"Ann", 5}}})), json::type_error);
    EXPECT_THROW(registry.applySeatDefaults(configWith({{"humans", 5}})), json::type_error);
    EXPECT_TRUE(registry.getPlayers().empty());
}

TEST(PlayerRegistry, WithoutEnginesBothSeatsHoldTheHuman) {
    PlayerRegistry registry;
    LogCapture log;
    registry.applySeatDefaults(configWith({{"humans", {"Ann"}}}));
    // With a single player in the list both colours share index 0, so the same person plays both
    // sides.
    EXPECT_EQ(registry.playerForColor(Color::Black)->name(), "Ann");
    EXPECT_EQ(registry.playerForColor(Color::White)->name(), "Ann");
    EXPECT_TRUE(registry.areBothPlayersHuman());
    EXPECT_EQ(registry.coach(), nullptr);
    EXPECT_EQ(registry.kibitz(), nullptr);
    EXPECT_EQ(registry.analysisEngineConfig(), std::nullopt);
    EXPECT_FALSE(log.contains("No engine claimed"));

    PlayerRegistry empty;
    empty.applySeatDefaults(configWith({{"humans", json::array()}}));
    EXPECT_EQ(empty.playerForColor(Color::Black), nullptr);  // seat index 0 names nobody
    EXPECT_EQ(empty.localHuman(), nullptr);
    // Two empty seats count as neither human nor engine, so code that asks these questions gets no
    // for a registry without players.
    EXPECT_FALSE(empty.areBothPlayersHuman());
    EXPECT_FALSE(empty.isEngineSeat(0));
}

// The engine a move waits for as referee: the entry that claims "main",
// else the first one, named as the status line names it while it starts.
TEST(PlayerRegistry, TheRefereeIsTheEntryThatClaimsMainElseTheFirst) {
    // In the third case A's "main" of 0 is no claim, while B and C both make one, and the earlier
    // of the two wins. This matches the rule for running engines, except that here the order of
    // the entries decides.
    const struct {
        const char* name;
        json entries;
        std::string referee;
    } cases[] = {
        {"no entries", json::array(), ""},
        {"no claim: the first",
         json::array({{{"name", "A"}, {"command", "a"}}, {{"name", "B"}, {"command", "b"}}}), "A"},
        {"the claim, not the first",
         json::array({{{"name", "A"}, {"command", "a"}, {"main", 0}},
                      {{"name", "B"}, {"command", "b"}, {"main", true}},
                      {{"name", "C"}, {"command", "c"}, {"main", 1}}}),
         "B"},
        {"unnamed: its command", json::array({{{"command", "/usr/games/gnugo"}, {"main", 1}}}),
         "/usr/games/gnugo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerRegistry registry;
        EXPECT_EQ(registry.refereeName(), "");  // not known before the entries are given
        // Only the entries are handed over and no engine is created, so the name is available
        // before any engine has started.
        registry.setConfiguredEntries(c.entries.get<std::vector<json>>());
        EXPECT_EQ(registry.refereeName(), c.referee);
    }
}

TEST(PlayerRegistry, ActivatePlayerSeatsAndTellsTheListener) {
    FakeEngine fake;
    PlayerRegistry registry;
    SeatLog seats;
    seats.attach(registry);
    ASSERT_TRUE(registry.createEngine(fakeEntry(fake, "Bot", {{"main", 1}})));
    registry.applySeatDefaults(configWith({{"humans", {"Ann"}}}));
    EXPECT_TRUE(seats.seats.empty());  // the owner announces the default seats itself

    LogCapture log;
    // The first argument is the seat, 0 for black and 1 for white, and the second an index into
    // the player list. The defaults had put Ann (1) on black and Bot (0) on white, so this call
    // leaves the engine on both seats.
    EXPECT_EQ(registry.activatePlayer(0, 0), 0u);
    EXPECT_TRUE(registry.areBothPlayersEngines());
    EXPECT_EQ(registry.activatePlayer(1, 1), 1u);
    EXPECT_TRUE(log.contains(spdlog::level::debug, "activatePlayer: which=1, old=0, new=1, name='Ann'"));
    EXPECT_EQ(registry.playerForColor(Color::White)->name(), "Ann");
    EXPECT_EQ(registry.playerForColor(Color::Empty)->name(), "Ann");  // any colour but black: white's seat
    EXPECT_EQ(seats.seats, (std::vector<std::pair<int, std::string>>{{0, "Bot"}, {1, "Ann"}}));
    // Remembers the number of changes of every kind, so the check after the refused calls would
    // notice any notification, not just one about a seat.
    const int told = seats.told;

    // Outside the list or no such seat: nothing changes, nobody is told.
    EXPECT_EQ(registry.activatePlayer(0, 7), 0u);
    // The two refusals answer differently: a bad player index returns the index still seated, here
    // 0, while a seat that does not exist returns kNoPlayer.
    EXPECT_EQ(registry.activatePlayer(2, 1), PlayerRegistry::kNoPlayer);
    EXPECT_EQ(registry.activatePlayer(-1, 1), PlayerRegistry::kNoPlayer);
    EXPECT_EQ(registry.activeIndex(0), 0u);
    EXPECT_EQ(registry.activeIndex(5), PlayerRegistry::kNoPlayer);
    EXPECT_EQ(seats.told, told);
}

// ---------------------------------------------------------------------------
// Players made for SGF names
// ---------------------------------------------------------------------------

class SgfPlayers : public ::testing::Test {
protected:
    // The settings are reset first so that names left by another test cannot steer the seating.
    // The listener is attached last, after the default seats are filled, so the log starts empty.
    void SetUp() override {
        UserSettings::instance().resetForTests();
        engine_ = registry_.createEngine(fakeEntry(fake_, "Bot", {{"main", 1}}));
        ASSERT_NE(engine_, nullptr);
        registry_.applySeatDefaults(configWith({{"humans", {"Ann", "Me"}}}));  // Bot, Ann, Me
        seats_.attach(registry_);
    }
    void TearDown() override { UserSettings::instance().resetForTests(); }

    std::size_t addSgfPlayer(const std::string& name) {
        // The flag marks the player as made for an SGF name, which is what removeSgfPlayers goes
        // by. A human built without it survives the removal. The index returned is the player's
        // place at the end of the list.
        return registry_.addPlayer(std::make_shared<LocalHumanPlayer>(name, true));
    }

    // Declared first and therefore destroyed last, so the scripted engine's helper outlives the
    // registry and the engine that came from it.
    FakeEngine fake_;
    PlayerRegistry registry_;
    std::shared_ptr<GtpEngine> engine_;
    SeatLog seats_;
};

TEST_F(SgfPlayers, RemovalReseatsOnTheUsersDefaultNamesOrTheDefaults) {
    struct Case {
        const char* name;
        std::string blackSetting;
        std::string whiteSetting;
        std::string black;  // seated afterwards
        std::string white;
    };
    // A seat that loses its player goes to the one with the name in the user's settings. If nobody
    // has that name, black goes to the local human, Me, and white to the coach, Bot. In the third
    // case the name belongs to the very players being removed, so it must not find them.
    const Case cases[] = {
        {"named players", "Ann", "Bot", "Ann", "Bot"},
        {"unknown names: local human and coach", "Nobody", "Nobody", "Me", "Bot"},
        {"an SGF name matches nothing once removed", "Honinbo", "Honinbo", "Me", "Bot"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The block ends the lock on the settings before the registry is called, since
            // removeSgfPlayers goes by these names to choose the new players.
            auto settings = UserSettings::instance().lock();
            settings->blackPlayer = c.blackSetting;
            settings->whitePlayer = c.whiteSetting;
        }
        const std::size_t black = addSgfPlayer("Honinbo");
        const std::size_t white = addSgfPlayer("Honinbo");  // same name, a separate player
        registry_.activatePlayer(0, black);
        registry_.activatePlayer(1, white);
        // Drops the two changes made by seating the SGF players, so that just those caused by the
        // removal are compared.
        seats_.seats.clear();
        LogCapture log;
        registry_.removeSgfPlayers();
        EXPECT_EQ(namesOf(registry_.getPlayers()), (std::vector<std::string>{"Bot", "Ann", "Me"}));
        EXPECT_EQ(registry_.playerForColor(Color::Black)->name(), c.black);
        EXPECT_EQ(registry_.playerForColor(Color::White)->name(), c.white);
        EXPECT_EQ(seats_.seats, (std::vector<std::pair<int, std::string>>{{0, c.black}, {1, c.white}}));
        // Both original indices are reported, which means removal runs from the end of the list.
        // Had index 3 gone first, the other player would have moved down and been reported at 3
        // too.
        EXPECT_TRUE(log.contains(kInfo, "Removing SGF player 'Honinbo' at index 4"));
        EXPECT_TRUE(log.contains(kInfo, "Removing SGF player 'Honinbo' at index 3"));
        EXPECT_TRUE(log.contains(spdlog::level::debug, "removeSgfPlayers: 3 players remaining"));
    }
}

TEST_F(SgfPlayers, SeatsAboveARemovedPlayerFollowTheirPlayers) {
    const std::size_t sgf = addSgfPlayer("Honinbo");         // 3
    auto late = std::make_shared<LocalHumanPlayer>("Late");  // 4, not from SGF
    const std::size_t lateIndex = registry_.addPlayer(late);
    registry_.activatePlayer(0, lateIndex);
    registry_.activatePlayer(1, sgf);
    seats_.seats.clear();
    registry_.removeSgfPlayers();
    // Late was at 4 and moves down to 3 when the SGF player before it goes. The seat's index has
    // to move with it, or it would point past the end of the list.
    EXPECT_EQ(registry_.activeIndex(0), 3u);
    EXPECT_EQ(registry_.playerForColor(Color::Black), late);
    EXPECT_EQ(registry_.playerForColor(Color::White), engine_);  // the default "Human" matches nobody: coach
    // Only the seat that held an SGF player is announced.
    EXPECT_EQ(seats_.seats, (std::vector<std::pair<int, std::string>>{{1, "Bot"}}));
    EXPECT_EQ(registry_.coach(), engine_);
    // Late is a human too and joined the list after Me, yet the local human remains the one chosen
    // with the default seats.
    EXPECT_EQ(registry_.localHuman()->name(), "Me");
}

TEST_F(SgfPlayers, RemovedPlayerStaysValidForItsHoldersAndAWaitingMoveIsInterrupted) {
    const std::size_t index = addSgfPlayer("Honinbo");
    registry_.activatePlayer(0, index);
    std::shared_ptr<Player> seated = registry_.playerForColor(Color::Black);  // the game thread's hold
    // A human's genmove blocks until there is a move or an interruption, so it runs on a thread of
    // its own. The lambda holds a copy of the pointer, which keeps the player alive during the
    // call.
    auto waiting = std::async(std::launch::async, [seated] { return seated->genmove(Color::Black); });
    // Running into this short time-out is the expected result: it shows that the call is still
    // waiting before the player is removed.
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);

    // The listener may ask the registry while it is told of the seats: the lock is released by then.
    registry_.setListener([this](const PlayerRegistry::Change& change) {
        if (change.kind == PlayerRegistry::Change::Kind::seat) (void)registry_.getPlayers();
    });
    registry_.removeSgfPlayers();
    // Limits the wait for the interruption. The removal itself has to wake the waiting call, as
    // nothing else in this test supplies a move.
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(waiting.get().type, MoveType::INTERRUPT);
    EXPECT_EQ(seated->name(), "Honinbo");  // still a whole object
    // The list, the seat and the finished task have all let go of their copies by now. A higher
    // count would mean that something still held the removed player.
    EXPECT_EQ(seated.use_count(), 1);      // held by us alone now
}

TEST(PlayerRegistry, PlayersOutliveTheRegistryForTheirHolders) {
    // C3 is the third column and third row, which is 2,2 in the zero-based coordinates expected at
    // the end.
    FakeEngine fake("answer genmove C3");
    std::shared_ptr<Engine> coach;
    {
        PlayerRegistry registry;
        ASSERT_TRUE(registry.createEngine(fakeEntry(fake, "Bot", {{"main", 1}})));
        coach = registry.coach();
    }
    // The registry is gone at this point, but the pointer taken from it keeps the engine and its
    // process alive, so it still answers.
    EXPECT_EQ(coach->genmove(Color::Black), Move::normal(2, 2, Color::Black));
}

// ---------------------------------------------------------------------------
// Engines still starting
// ---------------------------------------------------------------------------

TEST(PlayerRegistry, DescribesTheEnginesStillStarting) {
    PlayerRegistry registry;
    EXPECT_EQ(registry.describeLoadingEngines(), "");
    registry.addLoadingName("KataGo");
    EXPECT_EQ(registry.describeLoadingEngines(), "KataGo");
    registry.addLoadingName("GNU Go");
    // The same name twice stands for two engines, so it is counted twice: the first name is shown
    // and the other two become "+2 more".
    registry.addLoadingName("KataGo");
    EXPECT_EQ(registry.describeLoadingEngines(), "KataGo (+2 more)");
    registry.removeLoadingName("KataGo");  // the first of that name only
    EXPECT_EQ(registry.describeLoadingEngines(), "GNU Go (+1 more)");
    registry.removeLoadingName("Leela");  // not there: nothing happens
    registry.removeLoadingName("GNU Go");
    EXPECT_EQ(registry.describeLoadingEngines(), "KataGo");
    registry.removeLoadingName("KataGo");
    EXPECT_EQ(registry.describeLoadingEngines(), "");
}

// ---------------------------------------------------------------------------
// Loading engines in parallel
// ---------------------------------------------------------------------------

TEST(EngineLoader, ChoosesTheEntriesWorthStarting) {
    // Entries that are switched off or have no usable command are dropped here, before any thread
    // is spent on them. An "enabled" of the wrong type is kept on purpose, because createEngine is
    // the place that logs an error for it.
    const json bots = {
        {{"name", "A"}, {"command", "a"}},
        {{"name", "Off"}, {"command", "b"}, {"enabled", false}},
        {{"name", "Zero"}, {"command", "c"}, {"enabled", 0}},
        {{"name", "On"}, {"command", "d"}, {"enabled", 1}},
        {{"name", "No command"}},
        {{"name", "Empty"}, {"command", ""}},
        {{"name", "Odd command"}, {"command", 5}},
        {{"name", "Odd enabled"}, {"command", "e"}, {"enabled", "yes"}},  // left for the loader to report
        "not an entry",
    };
    LogCapture log;
    std::vector<std::string> names;
    for (const auto& entry : EngineLoader::enabledEntries(bots))
        names.push_back(EngineLoader::displayName(entry));
    EXPECT_EQ(names, (std::vector<std::string>{"A", "On", "Odd enabled"}));
    EXPECT_TRUE(log.contains(kWarn, "Ignoring a \"bots\" entry that is not an object: \"not an entry\""));
    // An object in place of the list gives no entries instead of an error.
    EXPECT_TRUE(EngineLoader::enabledEntries(json::object()).empty());
    EXPECT_EQ(EngineLoader::displayName({{"command", "gnugo"}}), "gnugo");
}

TEST(EngineLoader, StartsGnuGoAsCoachBesideASecondEngineAndSeatsThem) {
    if (!test::haveGnuGo()) GTEST_SKIP() << "GNU Go is not installed";
    FakeEngine fake("answer genmove D4");
    // Ghost claims "main" as well but cannot start, so its claim must not get in the way of GNU
    // Go's, whichever of them the loader handles first.
    const json root = {
        {"bots",
         {gnuGoEntry({{"main", 1}}),
          fakeEntry(fake, "Scripted", {{"kibitz", 1}}),
          {{"name", "Ghost"}, {"command", "/nonexistent/ghost"}, {"main", 1}}}},
        {"humans", {"Ann"}},
    };
    PlayerRegistry registry;
    LogCapture log;
    EngineLoader loader(registry);
    loader.start(EngineLoader::enabledEntries(root["bots"]));
    std::atomic<bool> polling{true};
    // Reads the status over and over while the loader adds and removes names from other threads,
    // so that reads and changes really overlap.
    std::thread statusLine([&] {  // the main thread reads the status while engines start
        while (polling) {
            (void)registry.describeLoadingEngines();
            std::this_thread::sleep_for(1ms);
        }
    });
    // Which engine is ready first depends on timing, so the test takes whichever it gets and uses
    // its name in the log check below.
    auto first = loader.waitForFirst();
    ASSERT_NE(first, nullptr);
    loader.waitAll();
    // Has to come before the join, because the loop in the thread ends only when the flag is
    // cleared.
    polling = false;
    statusLine.join();

    EXPECT_EQ(loader.finishedCount(), 3u);
    // Results are in the order of the entries, not of finishing, and a failed entry keeps its slot
    // as a null pointer. That is why index 2 is Ghost, and why the finished count is 3 with two
    // engines running.
    auto results = loader.results();
    ASSERT_EQ(results.size(), 3u);
    ASSERT_TRUE(results[0] && results[1]);
    EXPECT_EQ(results[2], nullptr);
    EXPECT_EQ(registry.describeLoadingEngines(), "");
    EXPECT_TRUE(log.contains(kInfo, "Loading 3 engines in parallel"));
    EXPECT_TRUE(log.contains(kInfo, "First engine ready: " + first->name()));
    EXPECT_TRUE(log.contains(kError, "Failed to load engine 'Ghost': "));

    registry.applySeatDefaults(configWith(root));
    EXPECT_EQ(registry.coach(), results[0]);
    EXPECT_EQ(registry.kibitz(), results[1]);
    EXPECT_EQ(registry.playerForColor(Color::Black)->name(), "Ann");
    EXPECT_EQ(registry.playerForColor(Color::White)->name(), "GNU Go");
    EXPECT_TRUE(registry.isEngineSeat(1));
    EXPECT_EQ(registry.getPlayers().size(), 3u);

    // Both are live engines.
    auto coach = registry.coach();
    ASSERT_TRUE(coach->boardsize(9));
    // GNU Go chooses its own move, so only the type can be checked. The scripted engine always
    // answers D4, which is 3,3 counted from zero.
    EXPECT_EQ(coach->genmove(Color::Black).type, MoveType::NORMAL);
    EXPECT_EQ(registry.kibitz()->genmove(Color::White), Move::normal(3, 3, Color::White));
}

TEST(EngineLoader, ParallelClaimsGoToExactlyOneEngineEach) {
    FakeEngine fake;
    std::vector<json> entries;
    // Every entry claims everything, so the engines compete for the same roles from several
    // threads at once, and each role may still be granted just once.
    for (int i = 0; i < 6; ++i)
        entries.push_back(
            fakeEntry(fake, "E" + std::to_string(i), {{"main", 1}, {"kibitz", 1}, {"analysis", 1}}));
    PlayerRegistry registry;
    LogCapture log;
    EngineLoader loader(registry);
    loader.start(entries);
    loader.waitAll();
    auto players = registry.getPlayers();
    ASSERT_EQ(players.size(), 6u);
    // The first to finish starting is first in the list and holds every
    // role; the analysis engine is the first configured, known before any
    // engine had answered.
    EXPECT_EQ(registry.coach(), players[0]);
    EXPECT_EQ(registry.kibitz(), players[0]);
    // E0 need not be players[0]: the player list follows the order of finishing, while the
    // analysis entry follows the configuration.
    EXPECT_EQ((*registry.analysisEngineConfig())["name"], "E0");
    EXPECT_EQ(countLines(log, "engine as coach and referee."), 1);
    EXPECT_EQ(countLines(log, "engine as trusted kibitz."), 1);
    EXPECT_EQ(countLines(log, "First engine ready: "), 1);
    EXPECT_TRUE(log.contains(kInfo, "Setting [" + players[0]->name() + "] engine as coach and referee."));
}

TEST(EngineLoader, AllFailingEndsTheWaitWithNoEngine) {
    PlayerRegistry registry;
    LogCapture log;
    EngineLoader loader(registry);
    loader.start(
        {{{"name", "A"}, {"command", "/nonexistent/a"}}, {{"name", "B"}, {"command", "/nonexistent/b"}}});
    // The wait has to end with a null pointer once the last engine has failed. Waiting for a
    // success alone would block forever here.
    EXPECT_EQ(loader.waitForFirst(), nullptr);
    loader.waitAll();
    EXPECT_EQ(loader.results(), (std::vector<std::shared_ptr<GtpEngine>>{nullptr, nullptr}));
    EXPECT_EQ(countLines(log, "Failed to load engine"), 2);
    EXPECT_EQ(registry.describeLoadingEngines(), "");
    registry.applySeatDefaults(configWith(json::object()));
    EXPECT_EQ(registry.coach(), nullptr);
    // Without the "humans" key one Human is added, and with no engine to coach, that player takes
    // both seats.
    EXPECT_TRUE(registry.areBothPlayersHuman());
}

// The analysis engine's entry is the configured one from the moment the
// engines are started, not whichever started first: it is known while its
// engine still starts, and what became of that engine is told.
TEST(EngineLoader, TheAnalysisEntryIsKnownWhileItsEngineStarts) {
    using State = PlayerRegistry::Standing::State;
    struct Case {
        const char* name;
        const char* script;  // of the analysis engine
        json roles;          // of the analysis engine's entry
        bool withCoach;      // a quick coach that claims "kibitz" beside it
        State standing;      // once every engine has finished
        const char* reason;
    };
    // The delay of 600 ms keeps the engine in its starting state long enough for the checks before
    // waitAll. The second case makes no "analysis" claim, so its "kibitz" claim is what selects
    // the entry. In the refused case the reason is the text of the load error without the part
    // that names the engine.
    const Case cases[] = {
        {"late, beside a kibitz",
         "on start delay 600\noption analyze lz\n",
         {{"analysis", 1}},
         true,
         State::joined,
         ""},
        {"late, the only engine",
         "on start delay 600\noption analyze lz\n",
         {{"main", 1}, {"kibitz", 1}},
         false,
         State::joined,
         ""},
        {"refused",
         "on start exit 1\n",
         {{"analysis", 1}},
         true,
         State::refused,
         "it ended before answering, with exit status 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEngine coach("option analyze none\n"), late(c.script);
        std::vector<json> entries;
        // Put in front of the analysis engine and started without a delay, so both the order of
        // the entries and the order of starting would favour the coach if either decided.
        if (c.withCoach) entries.push_back(fakeEntry(coach, "Coach", {{"main", 1}, {"kibitz", 1}}));
        entries.push_back(fakeEntry(late, "Late", c.roles));
        PlayerRegistry registry;
        LogCapture log;
        EngineLoader loader(registry);
        loader.start(entries);
        // Chosen before anything has answered, and waited for.
        auto config = registry.analysisEngineConfig();
        ASSERT_TRUE(config);
        EXPECT_EQ((*config)["name"], "Late");
        if (c.withCoach) {
            // Waits until the coach has its role, with a limit of 10 s, and then asks again: an
            // engine that is already running must not replace the entry chosen earlier.
            ASSERT_TRUE(loader.waitUntil([&] { return registry.coach() != nullptr; }, 10s));
            EXPECT_EQ((*registry.analysisEngineConfig())["name"], "Late") << "the coach started first";
        }
        // The starting state is checked only for engines with a delay. The refused one exits
        // immediately and may already have been given up by now.
        if (c.standing == State::joined) {
            EXPECT_EQ(registry.analysisEngineStanding().state, State::starting);
            EXPECT_FALSE(registry.analysisEngineCommands());
        }
        loader.waitAll();
        const PlayerRegistry::Standing standing = registry.analysisEngineStanding();
        EXPECT_EQ(standing.state, c.standing) << log.dump();
        EXPECT_EQ(standing.reason, c.reason);
        const auto commands = registry.analysisEngineCommands();
        // The list of commands exists only for an engine that has joined, so callers have to
        // handle its absence both during the start and after a refusal.
        EXPECT_EQ(commands.has_value(), c.standing == State::joined);
        if (commands) {
            EXPECT_NE(std::find(commands->begin(), commands->end(), "lz-analyze"), commands->end());
        }
    }
}

TEST(EngineLoader, NothingToLoadReturnsAtOnce) {
    PlayerRegistry registry;
    EngineLoader loader(registry);
    loader.start({});
    // With no entries there is no engine whose end could wake the wait, so it has to return a null
    // pointer by itself.
    EXPECT_EQ(loader.waitForFirst(), nullptr);
    loader.waitAll();
    EXPECT_TRUE(loader.results().empty());
}

}  // namespace
}  // namespace kivra
