// bench_idle: the CPU the running program uses while nothing happens: no
// engines, no script, the window open on an empty board after its intro.
// The main loop should sleep in the window system's wait without a time-out,
// so the figure is what the kernel charged to the whole process (every
// thread) over the measured time.
//
//   scripts/with-xvfb.sh build/bench/bench_idle [seconds]
//
// Goal: under 1 % of one core over 30 s.
#include "ProgramRun.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
    using namespace kivra::bench;
    if (!haveDisplay()) return 1;
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 30.0;

    Scratch scratch;
    Program program(scratch.dir, {});
    if (!program.waitForLog("First frame drawn ", 60.0)) {
        std::printf("the program drew no frame:\n%s\n", program.log().c_str());
        return 1;
    }
    // The intro animation and the first status refreshes run for a moment.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double before = program.cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double used = program.cpuSeconds() - before;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (program.ended()) {
        std::printf("the program ended while idle:\n%s\n", program.log().c_str());
        return 1;
    }
    std::printf("idle: %.3f CPU seconds over %.1f s = %.2f %% of one core (goal: under 1 %%)\n", used, elapsed,
                100.0 * used / elapsed);
    std::printf("resident memory: %.1f MiB\n", program.memoryMiB("VmRSS"));
    return 0;
}
