// The command line: both passes, arguments that match nothing, malformed
// lines that must not end the program, and the restart's argument vector.
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivra {
namespace {

using Args = std::vector<std::string>;

// One row of the first-pass table: the arguments without the program's own path, and the options
// they must produce.
struct FirstPassCase {
    const char* name;
    Args args;
    CommandLineOptions expected;
};

// Builds an expected value by letting `change` edit a default-constructed CommandLineOptions, so a
// row spells out just the fields its arguments affect. The rest stay at the struct's defaults,
// which means a changed default moves the expected value along with it.
CommandLineOptions with(auto change) {
    CommandLineOptions options;
    change(options);
    return options;
}

// Arguments that match nothing are skipped without ending the scan: in `--frobnicate stray -c
// c.json -x` the configuration is still read, and `--record` still counts after `--help -h`.
TEST(CommandLine, FirstPassReadsEveryOptionAndIgnoresTheRest) {
    const std::vector<FirstPassCase> cases = {
        {"nothing", {}, {}},
        {"version", {"--version"}, with([](auto& o) { o.version = true; })},
        {"record", {"--record"}, with([](auto& o) { o.record = true; })},
        {"long forms",
         {"--platform", "x11", "--user-settings", "u.json", "--script", "a.scn", "--config", "c.json",
          "--verbosity", "debug"},
         with([](auto& o) {
             o.platform = "x11";
             o.userSettings = "u.json";
             o.script = "a.scn";
             o.config = "c.json";
             o.verbosity = "debug";
         })},
        {"short forms", {"-s", "a.scn", "-c", "c.json", "-v", "info"}, with([](auto& o) {
             o.script = "a.scn";
             o.config = "c.json";
             o.verbosity = "info";
         })},
        {"equals form", {"--config=c.json"}, with([](auto& o) { o.config = "c.json"; })},
        {"unknown arguments pass", {"--frobnicate", "stray", "-c", "c.json", "-x"}, with([](auto& o) {
             o.config = "c.json";
         })},
        {"no help flag", {"--help", "-h", "--record"}, with([](auto& o) { o.record = true; })},
    };
    // The comparison goes field by field, so a new option needs its own line here or a wrong value
    // passes unnoticed. EXPECT rather than ASSERT lets one run show each field that differs, under
    // the row's name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandLineOptions got = parseCommandLine(c.args);
        EXPECT_EQ(got.version, c.expected.version);
        EXPECT_EQ(got.record, c.expected.record);
        EXPECT_EQ(got.platform, c.expected.platform);
        EXPECT_EQ(got.userSettings, c.expected.userSettings);
        EXPECT_EQ(got.script, c.expected.script);
        EXPECT_EQ(got.config, c.expected.config);
        EXPECT_EQ(got.verbosity, c.expected.verbosity);
    }
}

TEST(CommandLine, MalformedLinesNeverEndTheProgram) {
    // An option without its value is the typical slip; the parse must come
    // back (no exit, no exception) and the run goes on with defaults.
    for (const Args& args :
         {Args{"--config"}, Args{"-v"}, Args{"--version", "--version"}, Args{"--", "-c"}}) {
        // Declared outside the macro because EXPECT_NO_THROW runs its statement in a nested block,
        // and the verbosity check below still needs the result.
        CommandLineOptions options;
        EXPECT_NO_THROW(options = parseCommandLine(args));
        // Holds even for a lone `-v`: the missing value must not leave the verbosity blank.
        EXPECT_EQ(options.verbosity.empty(), false);
    }
}

// The path handed to the second pass is a fallback: it becomes the configuration when the line
// names none, while an explicit `--config mine.json` wins over it.
TEST(CommandLine, SecondPassTakesTheConfigurationDefaultFromTheSettings) {
    CommandLineOptions options = parseCommandLine({"--record", "-v", "info"});
    // The second pass gets the same arguments again and updates the first pass's result in place.
    parseCommandLineAgain({"--record", "-v", "info"}, "./config/de.json", options);
    EXPECT_EQ(options.config, "./config/de.json");
    EXPECT_EQ(options.verbosity, "info");
    EXPECT_TRUE(options.record);  // the second pass leaves the first pass's flags alone

    Args given{"--config", "mine.json", "--script", "s.scn"};
    // Assigning a fresh parse drops what the first half left in `options`, such as `record` and
    // the fallback configuration.
    options = parseCommandLine(given);
    parseCommandLineAgain(given, "./config/de.json", options);
    EXPECT_EQ(options.config, "mine.json");
    EXPECT_TRUE(options.scripted());
}

// The new vector starts with the program path and the configuration passed to restartArguments, so
// `-c old.json` gives way to `./config/de.json`. A verbosity of `warning` is left out, just as
// when none was given.
TEST(CommandLine, RestartKeepsTheOptionsThatShapeTheRun) {
    struct Case {
        const char* name;
        Args args;
        // Compared as a whole vector, so the order of the options counts too.
        Args expected;
    };
    const std::vector<Case> cases = {
        {"default verbosity", {}, {"/bin/kivra", "--config", "./config/de.json"}},
        {"info verbosity",
         {"-v", "info"},
         {"/bin/kivra", "--config", "./config/de.json", "--verbosity", "info"}},
        {"warning spelled out", {"--verbosity", "warning"}, {"/bin/kivra", "--config", "./config/de.json"}},
        {"settings file and platform",
         {"--user-settings", "/home/me/k.json", "--platform", "x11", "-c", "old.json"},
         {"/bin/kivra", "--config", "./config/de.json", "--user-settings", "/home/me/k.json", "--platform",
          "x11"}},
        // Values travel as separate arguments, never through a shell.
        {"blanks and quotes",
         {"--user-settings", "my \"odd\" file;rm -rf x"},
         {"/bin/kivra", "--config", "./config/de.json", "--user-settings", "my \"odd\" file;rm -rf x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CommandLineOptions options = parseCommandLine(c.args);
        // The fallback has a value no row expects: if restartArguments took the configuration from
        // `options` instead of its own parameter, "unused" would show up in the result.
        parseCommandLineAgain(c.args, "unused", options);
        EXPECT_EQ(restartArguments("/bin/kivra", "./config/de.json", options), c.expected);
    }
}

}  // namespace
}  // namespace kivra
