/*
 * Checks how configuration files are loaded: includes are resolved and merged, bad files refused
 * with a reason, controls turned into key bindings. Most tests write a few small files into a
 * CaseFolder, which becomes the working directory, then construct a Configuration from a relative
 * path and compare its loaded, root, error and bindings members. Construction does the loading, so
 * the folder and the LogCapture have to exist before it. The ShippedConfiguration tests read the
 * real files under test::sourceDir() instead and check the keys and paths other code relies on.
 */
#include "config/Configuration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "LogCapture.h"
#include "TempDir.h"

namespace kivra {
namespace {

using nlohmann::json;
using spdlog::level::level_enum;
namespace fs = std::filesystem;

using FileList = std::vector<std::pair<std::string, std::string>>;

// A fresh folder holding `files` that is the working directory while it
// lives, so the relative paths the configuration resolves stay inside it.
class CaseFolder {
public:
    // The working directory changes only in the body, after the members are built, so previous_
    // records the folder the test was running in before.
    explicit CaseFolder(const FileList& files) : previous_(fs::current_path()) {
        fs::current_path(dir_.path());
        // Names may contain folders, such as "a/b/mid.json", so the cases rely on write() making
        // those as well.
        for (const auto& [name, content] : files) dir_.write(name, content);
    }
    // A destructor's body runs before the members are destroyed, so the process has left the
    // temporary folder by the time dir_ goes away.
    ~CaseFolder() { fs::current_path(previous_); }
    // The working directory belongs to the whole process; a copy would set it back a second time,
    // at whatever moment that copy died.
    CaseFolder(const CaseFolder&) = delete;
    CaseFolder& operator=(const CaseFolder&) = delete;

private:
    test::TempDir dir_;
    // fs::current_path() returns an absolute path, so going back works from inside the temporary
    // folder.
    fs::path previous_;
};

// One load that is compared by its result: the files to write, the path handed to the constructor,
// and the merged value that must come out.
struct LoadCase {
    const char* name;
    FileList files;
    const char* path;
    bool loaded;
    const char* root;  // the merged root expected
};

// The expected root is parsed before the comparison, so spacing and the order of members do not
// count. The included file is the starting value and the including file is applied over it: {"b":
// 2} patched with {"a": 1} gives both members, and "$include" itself is not among them.
TEST(Configuration, ResolvesIncludesAndMergesThemAsPatches) {
    // In the three-file row low.json sets m and t to 0, mid.json turns m into 1 and top.json turns
    // t into 1, so the file nearest the top wins. In the override row the object b is merged
    // member by member: c stays 1 while d goes from 2 to 3. The absolute include becomes "a/" plus
    // "/abs.json", and the doubled slash still leads to a/abs.json.
    const LoadCase cases[] = {
        {"bare include beside the including file",
         {{"config/en.json", R"({"$include": "base.json", "a": 1})"}, {"config/base.json", R"({"b": 2})"}},
         "./config/en.json",
         true,
         R"({"a": 1, "b": 2})"},
        {"path without a folder resolves against the working directory",
         {{"top.json", R"({"$include": "inc/base.json", "a": 1})"}, {"inc/base.json", R"({"b": 2})"}},
         "top.json",
         true,
         R"({"a": 1, "b": 2})"},
        {"a base with its own include resolves against its own folder",
         {{"a/top.json", R"({"$include": "b/mid.json", "t": 1})"},
          {"a/b/mid.json", R"({"$include": "low.json", "m": 1})"},
          {"a/b/low.json", R"({"l": 1, "m": 0, "t": 0})"}},
         "a/top.json",
         true,
         R"({"l": 1, "m": 1, "t": 1})"},
        {"an absolute include text is still appended to the folder",
         {{"a/top.json", R"({"$include": "/abs.json"})"}, {"a/abs.json", R"({"in_a": true})"}},
         "a/top.json",
         true,
         R"({"in_a": true})"},
        {"members override, null removes, arrays replace whole",
         {{"top.json", R"({"$include": "base.json", "a": null, "b": {"d": 3}, "arr": [3]})"},
          {"base.json", R"({"a": 1, "b": {"c": 1, "d": 2}, "arr": [1, 2]})"}},
         "top.json",
         true,
         R"({"b": {"c": 1, "d": 3}, "arr": [3]})"},
        {"text after the first value is not examined",
         {{"top.json", R"({"a": 1} this is not JSON {)"}},
         "top.json",
         true,
         R"({"a": 1})"},
        {"a non-ASCII file name is opened by its UTF-8 bytes",
         {{"käyttäjä/設定.json", R"({"$include": "b.json"})"}, {"käyttäjä/b.json", R"({"ok": 1})"}},
         "käyttäjä/設定.json",
         true,
         R"({"ok": 1})"},
    };
    for (const auto& c : cases) {
        // The rows share the same assertions, so the trace is what tells which row failed.
        SCOPED_TRACE(c.name);
        CaseFolder folder(c.files);
        test::LogCapture log;
        Configuration config(c.path);
        EXPECT_EQ(config.loaded, c.loaded) << log.dump();
        EXPECT_EQ(config.root, json::parse(c.root));
        // A successful load must also be quiet; a row that gives the right root but logs a warning
        // fails here.
        EXPECT_EQ(log.countAtLeast(spdlog::level::warn), 0u) << log.dump();
    }
}

// The logged path is the folder part of the including path with the include text appended.
// "./config/en.json" and "base.json" therefore give "./config/base.json", with the leading "./"
// kept.
TEST(Configuration, LogsTheIncludeItLoads) {
    CaseFolder folder(
        FileList{{"config/en.json", R"({"$include": "base.json"})"}, {"config/base.json", "{}"}});
    test::LogCapture log;
    EXPECT_TRUE(Configuration("./config/en.json").loaded);
    EXPECT_TRUE(log.contains(spdlog::level::debug, "Loading included config: ./config/base.json"))
        << log.dump();
}

// A load that must fail. The first message has a second use: its text must also be found in the
// error member, so the reason itself goes first and follow-up lines, such as the byte position, go
// after it.
struct FailCase {
    const char* name;
    FileList files;
    const char* path;
    // Needs at least one entry, because the loop calls front() on it.
    std::vector<std::pair<level_enum, std::string>> messages;  // each must be logged
};

// A value nested `depth` arrays deep, on one line after `linesBefore` newlines.
std::string nested(int depth, int linesBefore = 0) {
    // The surrounding object counts as a level too, so nested(255) is 256 deep and loads, while
    // nested(256) is 257 deep and is refused. nested(2, 1) gives a newline and then {"x": [[]]}.
    // Neither argument may be negative, as the cast would turn it into an enormous length.
    return std::string(static_cast<std::size_t>(linesBefore), '\n') + "{\"x\": " +
           std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']') +
           "}";
}

// The cycle rows show that a file is recognised as the same file, not by its path text: "d/a.json"
// including "../d/a.json" is reached again as "d/../d/a.json", a text not seen before, and would
// grow without end. The message names the path by which the file was reached the second time.
TEST(Configuration, FailedLoadsSayWhyAndNeverThrow) {
    const FailCase cases[] = {
        {"nesting that would overflow the stack of the merge",
         {{"c.json", "{\"$include\": \"b.json\",\n\n" + nested(200000).substr(1)}, {"b.json", "{}"}},
         "c.json",
         {{spdlog::level::err, "Error reading config file 'c.json': line 3: values nested more than 256 deep"}}},
        {"nesting just past the limit in a base file",
         {{"c.json", R"({"$include": "b.json", "x": 1})"}, {"b.json", nested(256, 1)}},
         "c.json",
         {{spdlog::level::err, "Error reading config file 'b.json': line 2: values nested more than 256 deep"}}},
        {"missing file",
         {},
         "missing.json",
         {{spdlog::level::err, "Failed to open config file: missing.json"}}},
        {"empty include names the folder, which is not a file",
         {{"config/en.json", R"({"$include": ""})"}},
         "config/en.json",
         {{spdlog::level::err, "Failed to open config file: config/"}}},
        {"line comment",
         {{"c.json", "{\"a\": 1, // note\n \"b\": 2}"}},
         "c.json",
         {{spdlog::level::err, "JSON parse error in config file 'c.json': "},
          {spdlog::level::err, "  at byte position: "}}},
        {"block comment",
         {{"c.json", "{/* note */ \"a\": 1}"}},
         "c.json",
         {{spdlog::level::err, "JSON parse error in config file 'c.json': "},
          {spdlog::level::err, "  at byte position: 2"}}},
        {"empty file",
         {{"c.json", ""}},
         "c.json",
         {{spdlog::level::err, "JSON parse error in config file 'c.json': "}}},
        {"top-level array is refused",
         {{"c.json", R"([{"key": 65, "command": "pass"}])"}},
         "c.json",
         {{spdlog::level::err,
           "Error reading config file 'c.json': the top-level value is array, not an object"}}},
        {"top-level value of an included file is refused too",
         {{"c.json", R"({"$include": "b.json"})"}, {"b.json", "42"}},
         "c.json",
         {{spdlog::level::err, "Error reading config file 'b.json': the top-level value is number"}}},
        {"include that is not a string",
         {{"c.json", R"({"$include": 5})"}},
         "c.json",
         {{spdlog::level::err, "Error reading config file 'c.json': \"$include\" must be a string, not 5"}}},
        {"include of itself",
         {{"d/c.json", R"({"$include": "c.json"})"}},
         "d/c.json",
         {{spdlog::level::err,
           "Error reading config file 'd/c.json': \"$include\" leads back to this file"}}},
        {"two files including each other",
         {{"a.json", R"({"$include": "b.json"})"}, {"b.json", R"({"$include": "a.json"})"}},
         "a.json",
         {{spdlog::level::err, "Error reading config file 'a.json': \"$include\" leads back"}}},
        {"a cycle whose path text grows at every step",
         {{"d/a.json", R"({"$include": "../d/a.json"})"}},
         "d/a.json",
         {{spdlog::level::err, "Error reading config file 'd/../d/a.json': \"$include\" leads back"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaseFolder folder(c.files);
        test::LogCapture log;
        Configuration config;
        // The macro wraps its statement in a block of its own, so config is declared outside and
        // assigned inside to stay visible to the checks below.
        EXPECT_NO_THROW(config = Configuration(c.path));
        // A default Configuration has loaded false as well; it is the messages and the error text
        // that show the load was really tried.
        EXPECT_FALSE(config.loaded);
        // The rows give only parts of messages, some of them ending right after the file name, so
        // contains() has to match a piece of a logged line.
        for (const auto& [level, text] : c.messages) EXPECT_TRUE(log.contains(level, text)) << log.dump();
        // The reason is kept for a caller that must tell the user.
        EXPECT_NE(config.error.find(c.messages.front().second), std::string::npos) << config.error;
    }
}

TEST(Configuration, NestingWithinTheLimitLoadsAndBracketsInStringsDoNotCount) {
    // Inside the JSON string this is 1000 brackets, an escaped quote and a brace. A depth count
    // that took the escaped quote for the end of the string would go on to count the brace.
    // Parsing drops the backslash, which is why the expected value lacks it.
    const std::string deepText = std::string(1000, '[') + "\\\"{";
    CaseFolder folder(FileList{{"c.json", R"({"$include": "b.json", "s": ")" + deepText + "\"}"},
                               {"b.json", nested(255)}});
    Configuration config("c.json");
    ASSERT_TRUE(config.loaded) << config.error;
    EXPECT_TRUE(config.error.empty());
    EXPECT_EQ(config.root["s"], std::string(1000, '[') + "\"{");
    // Takes one step for each array that holds another: 255 arrays were written and 254 of them
    // have a child. Walking by pointer avoids copying the remaining nest at each level.
    int depth = 0;
    for (const json* value = &config.root["x"]; value->is_array() && !value->empty(); value = &(*value)[0])
        ++depth;
    EXPECT_EQ(depth, 254);  // the innermost array is empty
}

// The broken file is at the bottom of a chain of three. mid.json and top.json fail because of it
// but add no error lines of their own, so the count stays at two instead of growing with the
// length of the chain.
TEST(Configuration, FailingIncludeFailsItsIncluderWithOnlyTheInnermostMessage) {
    CaseFolder folder(FileList{{"top.json", R"({"$include": "mid.json", "a": 1})"},
                               {"mid.json", R"({"$include": "low.json", "b": 1})"},
                               {"low.json", "{ broken"}});
    test::LogCapture log;
    Configuration config("top.json");
    EXPECT_FALSE(config.loaded);
    EXPECT_TRUE(log.contains(spdlog::level::err, "JSON parse error in config file 'low.json'")) << log.dump();
    EXPECT_EQ(log.countAtLeast(spdlog::level::err), 2u) << log.dump();  // the message and its byte position
}

// One lookup and its answer. modifiers is a sum of bits: the cases here use 1 for Ctrl, 2 for
// Shift and 4 for Alt, so 7 is all three together.
struct BindCase {
    int key;
    int modifiers;
    const char* command;  // "" when the chord must stay unbound
};

// Key numbers lose their fraction toward zero and then keep their low eight bits: 65.9 gives 65,
// 322 is 256 + 66 and gives 66, -1 gives 255 and -0.5 gives 0. When two entries name the same
// chord, the later one replaces the earlier.
TEST(Configuration, ControlsEntriesBecomeBindings) {
    CaseFolder folder(FileList{{"c.json", R"({"controls": [
        {"key": 65.9, "command": "fraction"},
        {"key": 322, "command": "low bits"},
        {"key": -1, "command": "negative"},
        {"key": -0.5, "command": "negative fraction"},
        {"key": 12, "shift": true, "ctrl": false, "command": "shift only"},
        {"key": 12, "ctrl": true, "shift": true, "alt": true, "command": "all three"},
        {"key": 13, "command": "first"},
        {"key": 13, "command": "later wins"},
        {"key": 14},
        {"command": "no key"},
        42, "text", null, [1, 2]
    ]})"}});
    test::LogCapture log;
    Configuration config("c.json");
    ASSERT_TRUE(config.loaded) << log.dump();
    // Key 12 is bound with modifiers 2 and 7 only. Looking it up with 0 or 3 must find nothing, so
    // a chord matches on its exact set of modifiers and not on a part of it.
    const BindCase cases[] = {
        {65, 0, "fraction"},   {66, 0, "low bits"},  {255, 0, "negative"}, {0, 0, "negative fraction"},
        {12, 2, "shift only"}, {12, 7, "all three"}, {12, 0, ""},          {12, 3, ""},
        {13, 0, "later wins"}, {14, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(config.commandForKey(static_cast<std::uint8_t>(c.key), c.modifiers), c.command);
    }
    // Eight entries have both a usable key and a command; key 13 appears twice and takes one
    // place, which leaves seven.
    EXPECT_EQ(config.bindings.size(), 7u);
    // Entries without a key or command, and elements that are not objects, pass silently.
    EXPECT_EQ(log.countAtLeast(spdlog::level::warn), 0u) << log.dump();
}

// nlohmann::json keeps object members sorted by name, so "a" is bound first and "b" then rebinds
// key 1, although "b" comes first in the text. The names serve only for this order.
TEST(Configuration, ControlsObjectBindsInKeyOrder) {
    CaseFolder folder(FileList{{"c.json", R"({"controls": {
        "b": {"key": 1, "command": "from b"},
        "a": {"key": 1, "command": "from a"},
        "c": {"key": 2, "alt": true, "command": "from c"}
    }})"}});
    Configuration config("c.json");
    EXPECT_EQ(config.commandForKey(1, 0), "from b");
    EXPECT_EQ(config.commandForKey(2, KeyModifier::Alt), "from c");
}

// Controls of an unusable type are passed over: the load succeeds, nothing is bound and no warning
// is logged.
TEST(Configuration, ControlsThatAreNeitherArrayNorObjectBindNothing) {
    CaseFolder folder(FileList{{"c.json", R"({"controls": "pass"})"}});
    test::LogCapture log;
    Configuration config("c.json");
    EXPECT_TRUE(config.loaded);
    EXPECT_TRUE(config.bindings.empty());
    EXPECT_EQ(log.countAtLeast(spdlog::level::warn), 0u);
}

// A bad entry costs only itself. A flag that is null counts as a wrong type, not as absent, so
// that entry is dropped as well.
TEST(Configuration, WrongTypedEntriesAreSkippedWithAWarningAndTheRestBinds) {
    CaseFolder folder(FileList{{"c.json", R"({"controls": [
        {"key": 1, "command": 5},
        {"key": true, "command": "boolean key"},
        {"key": "65", "command": "string key"},
        {"key": 1e10, "command": "huge fraction"},
        {"key": -3e9, "command": "huge negative"},
        {"key": 4, "ctrl": "yes", "command": "string flag"},
        {"key": 5, "alt": null, "command": "null flag"},
        {"key": 6, "command": "good"}
    ]})"}});
    test::LogCapture log;
    Configuration config("c.json");
    EXPECT_TRUE(config.loaded);
    // Nothing half-read may bind: the entry with the bad "ctrl" must not end up as plain key 4.
    EXPECT_EQ(config.bindings.size(), 1u);
    EXPECT_EQ(config.commandForKey(6, 0), "good");
    // The offending value is shown as JSON text, so a string keeps its quotes and 1e10 appears as
    // 10000000000.0. Both refused numbers lie beyond a 32-bit int, whereas 322 in the test above
    // is small enough to be cut to its low bits.
    const char* expected[] = {
        "Config file 'c.json': ignoring controls[0] ", "\"command\" must be a string, not 5",
        "\"key\" must be a number, not true",          "\"key\" must be a number, not \"65\"",
        "\"key\" 10000000000.0 is out of range",       "\"key\" -3000000000.0 is out of range",
        "\"ctrl\" must be true or false, not \"yes\"", "\"alt\" must be true or false, not null",
    };
    for (const char* text : expected)
        EXPECT_TRUE(log.contains(spdlog::level::warn, text)) << text << "\n" << log.dump();
    EXPECT_EQ(log.countAtLeast(spdlog::level::warn), 7u) << log.dump();
}

// The merged root of top.json carries the base's "controls" along, so reading them again from
// there would give a second warning.
TEST(Configuration, ABadEntryInABaseIsReportedOnceForTheWholeChain) {
    CaseFolder folder(FileList{{"top.json", R"({"$include": "base.json", "x": 1})"},
                               {"base.json", R"({"controls": [{"key": "A", "command": "c"}]})"}});
    test::LogCapture log;
    EXPECT_TRUE(Configuration("top.json").loaded);
    EXPECT_EQ(log.countAtLeast(spdlog::level::warn), 1u) << log.dump();
}

// The table is filled once per file of the chain and never cleared, so an
// including file cannot unbind what its base bound: it can only rebind it.
TEST(Configuration, BindingsOfAnIncludedFileStayBound) {
    // Three things an including file can do with "controls": replace the array, remove the member
    // with null, or patch it with an empty object. None of them mentions key 1, which must stay
    // bound each time.
    const char* overrides[] = {
        R"("controls": [{"key": 2, "command": "top two"}, {"key": 3, "command": "top three"}])",
        R"("controls": null)",
        R"("controls": {})",
    };
    for (const char* override : overrides) {
        SCOPED_TRACE(override);
        CaseFolder folder(FileList{
            {"top.json", std::string(R"({"$include": "base.json", )") + override + "}"},
            {"base.json",
             R"({"controls": [{"key": 1, "command": "base one"}, {"key": 2, "command": "base two"}]})"}});
        Configuration config("top.json");
        ASSERT_TRUE(config.loaded);
        EXPECT_EQ(config.commandForKey(1, 0), "base one");
        // Only the first text contains "top two". With the other two, key 2 keeps the base's
        // command and key 3 was never bound.
        const bool replaced = std::string(override).find("top two") != std::string::npos;
        EXPECT_EQ(config.commandForKey(2, 0), replaced ? "top two" : "base two");
        EXPECT_EQ(config.commandForKey(3, 0), replaced ? "top three" : "");
        // Here root and the table differ: the merge replaces arrays whole, so root lists keys 2
        // and 3, while the table still has key 1 from the base.
        if (replaced) {
            EXPECT_EQ(config.root["controls"].size(), 2u);  // the root holds only the top array
        }
    }
}

// Before any load the root is null, not an empty object, and a lookup answers with an empty text
// instead of failing.
TEST(ConfigurationDefaults, EmptyConfigurationIsNotLoadedAndBindsNothing) {
    Configuration config;
    EXPECT_FALSE(config.loaded);
    EXPECT_TRUE(config.root.is_null());
    EXPECT_EQ(config.commandForKey(90, 0), "");
}

// The shipped configuration: the English file, its base, and the keys other
// parts of the program read from it.
TEST(ShippedConfiguration, EnglishLoadsWithItsBaseAndNavigationKeys) {
    const auto path = (test::sourceDir() / "config" / "en.json").string();
    test::LogCapture log;
    Configuration config(path);
    ASSERT_TRUE(config.loaded) << log.dump();
    EXPECT_EQ(log.countAtLeast(spdlog::level::warn), 0u) << log.dump();
    // value() throws when it is called on something other than an object, so the ASSERT on loaded
    // has to come first.
    EXPECT_EQ(config.root.value("language_name", ""), "English");
    EXPECT_EQ(config.root.value("gui", ""), "./config/gui/en");
    EXPECT_EQ(config.root["sgf_dialog"].value("games_path", ""), "./games");
    ASSERT_TRUE(config.root["camera"].is_object());
    EXPECT_FALSE(config.root.contains("$include"));
    const std::pair<int, const char*> keys[] = {
        {90, "navigate_back"}, {92, "navigate_forward"}, {89, "navigate_start"}, {88, "navigate_end"}};
    for (const auto& [key, command] : keys) EXPECT_EQ(config.commandForKey(key, 0), command);
}

// The keys the README lists for asking the kibitz and for getting a lost view
// back, as the shipped controls bind them.
TEST(ShippedConfiguration, SpaceAsksTheKibitzAndTheCameraCommandsHaveKeys) {
    Configuration config((test::sourceDir() / "config" / "en.json").string());
    ASSERT_TRUE(config.loaded);
    const std::pair<int, const char*> keys[] = {{1, "play once"}, {14, "reset camera"}, {37, "zoom stones"}};
    for (const auto& [key, command] : keys) EXPECT_EQ(config.commandForKey(key, 0), command) << key;
    // Key 37 is bound twice, plain and with Ctrl; the modifiers are part of the lookup, so the two
    // commands do not displace each other.
    EXPECT_EQ(config.commandForKey(37, 1), "undo move") << "Ctrl+Z stays the take-back";
}

// The README's "Adding an engine" example, as printed, saved as my.json in the
// top folder the program starts from: it loads, and it keeps the interface,
// its fonts and both engines.
TEST(ShippedConfiguration, TheReadmesEngineExampleLoadsFromTheTopFolder) {
    // Cuts the example out of the README: the heading first, then the first JSON fence after it,
    // then the text up to the closing fence. Each search starts where the one before left off, so
    // an example in an earlier section is not picked up.
    std::ifstream in(test::sourceDir() / "README.md");
    const std::string readme{std::istreambuf_iterator<char>(in), {}};
    const std::size_t section = readme.find("### Adding an engine");
    ASSERT_NE(section, std::string::npos);
    const std::size_t open = readme.find("```json\n", section);
    ASSERT_NE(open, std::string::npos);
    // 8 is the length of the opening fence: three backticks, "json" and the newline.
    const std::size_t start = open + 8;
    const std::string example = readme.substr(start, readme.find("```", start) - start);
    EXPECT_NE(readme.find("--config my.json", section), std::string::npos) << "the file the text names";

    CaseFolder folder({{"my.json", example}});
    // The link name is relative, so this must come after CaseFolder has changed the working
    // directory. The example's relative paths then lead to the shipped files.
    fs::create_directory_symlink(test::sourceDir() / "config", "config");
    test::LogCapture log;
    Configuration config("my.json");
    ASSERT_TRUE(config.loaded) << log.dump() << example;
    EXPECT_EQ(log.countAtLeast(spdlog::level::warn), 0u) << log.dump();
    const std::string gui = config.root.value("gui", "");
    EXPECT_TRUE(fs::exists(fs::path(gui) / "kivra.rml")) << gui;
    for (const json& font : config.root["fonts"]["gui"]) EXPECT_TRUE(fs::exists(font.get<std::string>())) << font;
    ASSERT_TRUE(config.root["bots"].is_array());
    // Arrays replace whole in the merge, so an example that listed only the new engine would leave
    // a size of 1.
    ASSERT_EQ(config.root["bots"].size(), 2u);
    // A bot without "command" yields an empty path, which does not exist, so it fails here too.
    for (const json& bot : config.root["bots"])
        EXPECT_TRUE(fs::exists(bot.value("command", ""))) << bot.dump() << ": the example runs as printed";
}

// Every file in config/ with "language_name" is offered as a language, so the
// shared base must not carry one.
TEST(ShippedConfiguration, TheSharedBaseIsNoLanguage) {
    // Parsed directly instead of through Configuration, so the check sees the file's own members
    // with no merge in between.
    std::ifstream in(test::sourceDir() / "config" / "base.json");
    json value;
    in >> value;
    // contains() answers false for a value that is not an object, so without this line a base of
    // the wrong type would pass the next check.
    ASSERT_TRUE(value.is_object());
    EXPECT_FALSE(value.contains("language_name"));
}

}  // namespace
}  // namespace kivra
