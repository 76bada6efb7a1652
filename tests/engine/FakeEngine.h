// FakeEngine: the scripted test engine (fake_engine/fake_gtp_engine.cpp) with
// its script, transcript and start-counter files in a temporary folder, ready
// to hand to a GtpClient:
//
//   kivra::test::FakeEngine fake("on genmove#1 hang\nanswer genmove D4\n");
//   kivra::GtpClient client(fake.command(), fake.parameters(), "", nullptr);
//   ... fake.transcript() -> the command lines the engine received
//
// The test target needs kivra_use_fake_gtp_engine(<target>) in its CMakeLists.
#pragma once

#include "TempDir.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#ifndef KIVRA_FAKE_GTP_ENGINE
#error "the test target needs kivra_use_fake_gtp_engine(<target>) in its CMakeLists.txt"
#endif

namespace kivra::test {

// GNU Go, the real engine the tests use where one fits (fast and repeatable
// with these parameters).
inline const char* const kGnuGo = "/usr/games/gnugo";
inline const char* const kGnuGoParameters = "--mode gtp --level 1 --seed 1";
inline bool haveGnuGo() {
    return std::filesystem::exists(kGnuGo);
}
// A "bots" entry that starts GNU Go so, with `extra` keys added or replaced.
inline nlohmann::json gnuGoEntry(const std::string& name,
                                 const nlohmann::json& extra = nlohmann::json::object()) {
    nlohmann::json entry = {{"name", name}, {"command", kGnuGo}, {"parameters", kGnuGoParameters}};
    entry.update(extra);
    return entry;
}

class FakeEngine {
public:
    explicit FakeEngine(const std::string& script = "") { setScript(script); }

    // The executable, an absolute path.
    static std::string command() { return KIVRA_FAKE_GTP_ENGINE; }
    // "--script ... --transcript ... --counter ..." plus `extra`.
    std::string parameters(const std::string& extra = "") const {
        std::string text = "--script " + scriptPath() + " --transcript " + dir_.file("transcript.txt") +
                           " --counter " + dir_.file("starts.txt");
        return extra.empty() ? text : text + " " + extra;
    }
    // A "bots" entry that starts this engine, with `extra` keys added or replaced.
    nlohmann::json entry(const std::string& name, const nlohmann::json& extra = nlohmann::json::object()) const {
        nlohmann::json entry = {{"name", name}, {"command", command()}, {"parameters", parameters()}};
        entry.update(extra);
        return entry;
    }
    // The same as an argument vector, for EngineProcess.
    std::vector<std::string> arguments() const {
        return {"--script",  scriptPath(),           "--transcript", dir_.file("transcript.txt"),
                "--counter", dir_.file("starts.txt")};
    }

    // Replaces the script; an engine reads it when it starts (so a restart
    // picks up a new one).
    void setScript(const std::string& script) { dir_.write("script.txt", script); }
    std::string scriptPath() const { return dir_.file("script.txt"); }

    // Every command line received so far, by every start of the engine.
    std::vector<std::string> transcript() const {
        std::vector<std::string> lines;
        std::string text = dir_.read("transcript.txt"), line;
        for (char c : text) {
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line.push_back(c);
            }
        }
        return lines;
    }
    // How many times the engine has started.
    int starts() const {
        std::string text = dir_.read("starts.txt");
        return text.empty() ? 0 : std::stoi(text);
    }

    const TempDir& dir() const { return dir_; }

private:
    TempDir dir_;
};

}  // namespace kivra::test
