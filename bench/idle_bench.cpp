// bench_idle: the CPU the running program uses while nothing happens, the
// window open on an empty board after its intro, in two configurations:
//   shipped     the configuration as it ships (GNU Go as coach and kibitz),
//               what a person starts; the engines are loaded before measuring
//   no engines  the program alone
// The figure is what the kernel charged to the whole process (every thread)
// over the measured time; the engines' own processes are not counted. Beside
// it, the wake-ups per second of each thread (from the times each went to
// sleep of its own accord): a thread with nothing to do sleeps until it is
// given work, so when nothing happens none wakes more than twice a second.
//
//   scripts/with-xvfb.sh build/bench/bench_idle [seconds]
//
// The headline figure is what `top` shows (ticks); beside it the same span by
// the scheduler's clock, and each thread's time on CPU.
//
// Goal: under 0.2 % of one core over 30 s with the shipped configuration,
// and no thread of ours above 2 wakes per second. A run that could not be
// measured (no frame, an engine that did not load, the program ended) says so
// and exits with 1.
#include "ProgramRun.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

namespace {

using namespace kivra::bench;

constexpr double kCpuGoalPercent = 0.2;
constexpr double kWakeGoalPerSecond = 2.0;

// Measures one configuration; false when it could not be measured.
bool measure(const char* label, const std::string& config, bool engines, double seconds) {
    Scratch scratch;
    Program program(scratch.dir, {}, config);
    if (!program.waitForLog("First frame drawn ", 60.0)) {
        std::printf("%s: the program drew no frame:\n%s\n", label, program.log().c_str());
        return false;
    }
    if (engines && !program.waitForLog("All engines loaded and synced", 60.0)) {
        std::printf("%s: the engines did not load:\n%s\n", label, program.log().c_str());
        return false;
    }
    // The intro animation and the first status refreshes run for a moment.
    std::this_thread::sleep_for(std::chrono::seconds(3));

    std::map<std::string, Program::ThreadWakes> before;
    for (auto& thread : program.threadWakes()) before[thread.id] = thread;
    const double cpuBefore = program.cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double used = program.cpuSeconds() - cpuBefore;
    const auto after = program.threadWakes();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (program.ended()) {
        std::printf("%s: the program ended while idle:\n%s\n", label, program.log().c_str());
        return false;
    }

    const double percent = 100.0 * used / elapsed;
    std::printf("%s: %.3f CPU seconds over %.1f s = %.3f %% of one core", label, used, elapsed, percent);
    if (engines)
        std::printf(" (goal: under %.1f %%%s)\n", kCpuGoalPercent, percent < kCpuGoalPercent ? "" : ", missed");
    else
        std::printf("\n");
    // The same span by the scheduler's clock, over the threads alive at its end.
    double exactSeconds = 0.0;
    for (const auto& thread : after) {
        const auto found = before.find(thread.id);
        exactSeconds +=
            static_cast<double>(thread.runNs - (found == before.end() ? 0 : found->second.runNs)) / 1e9;
    }
    std::printf("%s: by the scheduler's clock %.4f CPU seconds = %.3f %% of one core\n", label, exactSeconds,
                100.0 * exactSeconds / elapsed);
    std::printf("%s: resident memory %.1f MiB\n", label, program.memoryMiB("VmRSS"));

    struct Row {
        std::string name;
        std::string id;
        double perSecond;
        double cpuMs;
    };
    std::vector<Row> rows;
    for (const auto& thread : after) {
        const auto found = before.find(thread.id);
        // A thread born during the span counts from zero.
        const unsigned long long from = found == before.end() ? 0 : found->second.wakes;
        const unsigned long long ranFrom = found == before.end() ? 0 : found->second.runNs;
        rows.push_back({thread.name, thread.id, static_cast<double>(thread.wakes - from) / elapsed,
                        static_cast<double>(thread.runNs - ranFrom) / 1e6});
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.perSecond > b.perSecond; });
    int over = 0;
    for (const auto& row : rows) {
        const bool busy = row.perSecond > kWakeGoalPerSecond;
        over += busy ? 1 : 0;
        std::printf("%s:   thread %-16s (%s) %6.2f wakes/s %8.2f ms on CPU%s\n", label, row.name.c_str(),
                    row.id.c_str(), row.perSecond, row.cpuMs, busy ? "  over the goal" : "");
    }
    std::printf("%s: %d of %zu threads above %.0f wakes/s\n", label, over, rows.size(), kWakeGoalPerSecond);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (!haveDisplay()) return 1;
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 30.0;
    bool ok = measure("shipped", "shipped.json", true, seconds);
    ok = measure("no engines", "bench.json", false, seconds) && ok;
    return ok ? 0 : 1;
}
