// bench_frame: frames of the board scene at 1024 x 768 under the software
// renderer (run under Xvfb: scripts/with-xvfb.sh build/bench/bench_frame).
//
// The scene is one full-screen pass whose every pixel casts a ray through the
// board, its stones, the bowls and lids; a trivial full-screen shader drawn
// the same way in the same run shows what the renderer costs without the
// scene. Goal: the plain scene at no less than half the trivial rate. The
// position is a fixed mid-game with captures and both bowls filled, seen
// from straight above and from a player's seat; the stereo shader draws two
// passes per frame.
#include "../tests/view/gl/SceneRig.h"
#include "TempDir.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

using namespace kivra;
using namespace kivra::test;

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

struct Fixture {
    GlWindow window{kWidth, kHeight};
    SceneModel scene{140};
    TempDir dir;
    std::unique_ptr<SceneShader> shader;

    Fixture() {
        const std::string trivial =
            dir.write("trivial.frag",
                      "#version 140\nout vec4 c;\nuniform vec2 iResolution;\n"
                      "void main() { c = vec4(gl_FragCoord.xy / iResolution, 0.5, 1.0); }\n");
        nlohmann::json config = sceneConfig();
        config["shaders"].push_back(
            {{"name", "trivial"}, {"vertex", shaderFile("scene.vert")}, {"fragment", trivial}});
        shader = std::make_unique<SceneShader>(config);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void frames(benchmark::State& state, int entry, const Pose& pose) {
    Fixture& f = fixture();
    if (!f.window.ok() || f.shader->loadShader(entry) != entry || f.shader->program() == 0) {
        state.SkipWithError("no GL window or the shader did not build");
        return;
    }
    f.shader->ready = true;
    PassSettings settings;
    settings.anaglyph = 2;
    settings.eyeOffset = 0.04f;
    for (auto _ : state) {
        drawFrame(*f.shader, f.scene, pose, kWidth, kHeight, settings);
        glFinish();
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Trivial(benchmark::State& state) {
    frames(state, 2, kTopDown);
}
void BM_PlainTop(benchmark::State& state) {
    frames(state, 0, kTopDown);
}
void BM_PlainSeated(benchmark::State& state) {
    frames(state, 0, kSeated);
}
void BM_StereoSeated(benchmark::State& state) {
    frames(state, 1, kSeated);
}

BENCHMARK(BM_Trivial)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlainTop)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlainSeated)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StereoSeated)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
