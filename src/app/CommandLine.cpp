/*
 * Two passes bind command-line options straight to struct fields and run through one quiet parser,
 * so a field's value before parsing is its default and an option that is absent leaves it alone.
 * The second pass parses into a fresh struct and copies back only the options it knows. The
 * restart helper goes the other way, turning options back into arguments that the first pass can
 * read.
 */
#include "app/CommandLine.h"

#include <CLI/CLI.hpp>

#include <algorithm>

namespace kivra {

namespace {

// CLI11 throws on a malformed command line and would print help or an error
// if asked to; neither may end the program, so errors are swallowed and the
// options keep what was read before the fault.
void parseQuietly(CLI::App& app, const std::vector<std::string>& args) {
    // Unmatched arguments are collected instead of raising an error. The second pass relies on
    // this too: it registers neither "--version" nor "--record", so both are extras there.
    app.allow_extras();
    // Called without a name, this removes CLI11's built-in help flag; "--help" then counts as one
    // more unmatched argument.
    app.set_help_flag();
    std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 consumes from the back
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError&) {
    }
}

}  // namespace

CommandLineOptions parseCommandLine(const std::vector<std::string>& args) {
    CommandLineOptions options;
    CLI::App app{"kivra"};
    app.add_flag("--version", options.version);
    app.add_flag("--record", options.record);
    app.add_option("--platform", options.platform);
    app.add_option("--user-settings", options.userSettings);
    app.add_option("-s,--script", options.script);
    app.add_option("-c,--config", options.config);
    app.add_option("-v,--verbosity", options.verbosity);
    parseQuietly(app, args);
    return options;
}

void parseCommandLineAgain(const std::vector<std::string>& args, const std::string& configDefault,
                           CommandLineOptions& options) {
    // Starting from defaults means an option missing from `args` resets its field in `options`,
    // and a missing "--config" yields `configDefault`.
    CommandLineOptions second;
    second.config = configDefault;
    CLI::App app{"kivra"};
    app.add_option("--platform", second.platform);
    app.add_option("--user-settings", second.userSettings);
    app.add_option("-s,--script", second.script);
    app.add_option("-c,--config", second.config);
    app.add_option("-v,--verbosity", second.verbosity);
    parseQuietly(app, args);
    // Copied one by one so that `version` and `record` keep their first-pass values.
    options.platform = second.platform;
    options.userSettings = second.userSettings;
    options.script = second.script;
    options.config = second.config;
    options.verbosity = second.verbosity;
}

std::vector<std::string> restartArguments(const std::string& executable, const std::string& configPath,
                                          const CommandLineOptions& options) {
    // The executable is entry 0, which parseCommandLine does not expect in its `args`. The path
    // comes from `configPath`, not from `options.config`, and the script is not carried over.
    std::vector<std::string> argv{executable, "--config", configPath};
    // With "warning" nothing is added; with "debug" two entries are, the name and the value.
    if (!options.verbosity.empty() && options.verbosity != kDefaultVerbosity) {
        argv.push_back("--verbosity");
        argv.push_back(options.verbosity);
    }
    if (!options.userSettings.empty()) {
        argv.push_back("--user-settings");
        argv.push_back(options.userSettings);
    }
    if (!options.platform.empty()) {
        argv.push_back("--platform");
        argv.push_back(options.platform);
    }
    return argv;
}

}  // namespace kivra
