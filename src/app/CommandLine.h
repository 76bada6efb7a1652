// The command line: "--version", "--record", "--platform", "--user-settings",
// "-s/--script", "-c/--config", "-v/--verbosity". Arguments that match no
// option are ignored, an option without its value keeps its default, and
// nothing here ever ends the process: there is no help flag and a parse
// error is not reported.
#pragma once

#include <string>
#include <vector>

namespace kivra {

inline constexpr const char* kDefaultVerbosity = "warning";

struct CommandLineOptions {
    bool version = false;
    bool record = false;
    std::string platform;      // "auto", "wayland", "x11" or empty
    std::string userSettings;  // the settings file, empty: the built-in choice
    std::string script;        // the scenario script; makes the run scripted
    std::string config;        // the configuration file, empty: the settings' last one
    std::string verbosity = kDefaultVerbosity;

    bool scripted() const { return !script.empty(); }
};

// The first pass, before the user settings are loaded: every option.
// `args` are the arguments after the program name.
CommandLineOptions parseCommandLine(const std::vector<std::string>& args);

// The second pass, after the settings are loaded: "--platform",
// "--user-settings", "--script", "--config" (whose default is now
// `configDefault`, the settings' last configuration) and "--verbosity" are
// read again into `options`.
void parseCommandLineAgain(const std::vector<std::string>& args, const std::string& configDefault,
                           CommandLineOptions& options);

// The argument vector that starts the program again with another
// configuration: the executable, "--config" and the path, then the options
// of this run that must survive the restart: "--verbosity" unless it is the
// default, "--user-settings" and "--platform" when they were given.
std::vector<std::string> restartArguments(const std::string& executable, const std::string& configPath,
                                          const CommandLineOptions& options);

}  // namespace kivra
