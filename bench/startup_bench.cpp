// bench_startup: from starting the program to its first frame with the board,
// no engines configured, as a person waits for it. Each run is a fresh
// process in a fresh folder; the program itself reports when its first board
// frame was on screen. The scene shader's compile and link time is measured
// apart, in this process, with the driver's shader cache off, because it is
// the largest single part of the wait and depends only on the GL driver.
//
//   scripts/with-xvfb.sh build/bench/bench_startup [runs]
//
// Goal: the first frame under 2 s on the CI machine's class (2 cores, Mesa
// llvmpipe under Xvfb).
#include "../tests/view/gl/SceneRig.h"
#include "ProgramRun.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace kivra::bench;

// Milliseconds from the program's start to its first board frame; -1 when
// it never drew one.
double firstFrameMs() {
    Scratch scratch;
    writeText(scratch.dir / "quit.scn", "settle 100\nquit_when_done\n");
    Program program(scratch.dir, {"--script", "quit.scn"});
    const auto line = program.waitForLog("First frame drawn ", 60.0);
    program.wait(30.0);
    if (!line) return -1.0;
    return std::atof(line->c_str());
}

double sceneCompileMs() {
    using namespace kivra::test;
    GlWindow window{64, 64};
    if (!window.ok()) return -1.0;
    const auto start = std::chrono::steady_clock::now();
    kivra::SceneShader shader(sceneConfig());
    glFinish();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    // A stage that fails to compile can still leave a linked program: ask for
    // a uniform the scene uses too.
    return shader.program() != 0 && shader.uniformLocation("iResolution") >= 0 ? took.count() : -1.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (!haveDisplay()) return 1;
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // Cold compiles, as on a machine that never ran the program.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    const double compileMs = sceneCompileMs();
    if (compileMs < 0) {
        std::printf("scene shader compile and link: failed (shaders from %s/config/shaders); no figure\n",
                    kivra::test::sourceDir().string().c_str());
        return 1;
    }
    std::printf("scene shader compile and link: %.0f ms (driver cache off)\n", compileMs);

    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double ms = firstFrameMs();
        if (ms < 0) {
            std::printf("run %d: no first frame\n", i + 1);
            return 1;
        }
        std::printf("run %d: first frame %.0f ms after start\n", i + 1, ms);
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    std::printf("first frame: median %.0f ms, best %.0f ms, worst %.0f ms over %d runs (goal: under 2000 ms)\n",
                times[times.size() / 2], times.front(), times.back(), runs);
    return 0;
}
