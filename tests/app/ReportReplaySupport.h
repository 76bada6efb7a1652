// What the bug-report replay tests share: a file's text, and a report run to
// its end in the program the test has loaded, as the program runs a script.
#pragma once

#include "../ui/UiTestSupport.h"

#include "app/ScenarioRunner.h"
#include "app/ScenarioWiring.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kivra::test {

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The program's own host, but without frames: no picture ever finishes its
// intro here, so the game alone says when it is idle.
class HeadlessHost : public BoardElementHost {
public:
    explicit HeadlessHost(ElementGame& game) : BoardElementHost(game), game_(game) {}
    bool isIdle() override { return game_.control.isIdle(); }

private:
    ElementGame& game_;
};

struct ReplayResult {
    bool ended = false;  // read and run to its end in time
    int exitCode = 1;    // as the program would exit
    std::vector<ScenarioRunner::Failure> failures;
};

// Runs the script `report` in `game` to its end, a main-loop pass at a time
// through the fixture's `loopUntil`.
template <class LoopUntil>
ReplayResult replayReport(ElementGame& game, const std::string& report, LoopUntil&& loopUntil) {
    ScenarioRunner runner([start = std::chrono::steady_clock::now()] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
    ReplayResult result;
    if (!runner.load(report)) return result;
    HeadlessHost host(game);
    result.ended = loopUntil(game, [&] {
        runner.tick(&host, true);
        return runner.finished();
    });
    result.exitCode = runner.finish(report);
    result.failures = runner.failures();
    return result;
}

}  // namespace kivra::test
