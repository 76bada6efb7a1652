// bench_frame: frames of the board scene at 1024 x 768 under the software
// renderer (run under Xvfb: scripts/with-xvfb.sh build/bench/bench_frame).
//
// The scene is one full-screen pass whose every pixel casts a ray through the
// board, its stones, the bowls and lids; a trivial full-screen shader drawn
// the same way in the same run shows what the renderer costs without the
// scene. Goal: the plain scene at no less than half the trivial rate.
// Besides frames per second, cpu_ms_per_frame gives the CPU time all the
// renderer's threads spent on a frame, which a busy machine disturbs less. The
// position is a fixed mid-game with captures and both bowls filled, seen
// from straight above and from a player's seat; the stereo shader draws two
// passes per frame.
//
// A one-eye frame whose scene did not change (the interface or the text
// asked for it) copies the kept picture of the scene: BM_PlainSeatedUnchanged
// measures those frames, BM_PlainSeatedPointerMoving frames that draw the
// scene again because the pointer moved to another point (the copy included),
// and the Plain and Stereo cases the scene pass itself, every frame.
// BM_PlainSeatedCameraMoving turns the camera a little every frame, as a drag
// does: those frames draw the scene at a reduced size and stretch it
// (reduced_passes counts them); the first still frame draws it in full.
// --pictures=DIR writes each case's last frame there as a PPM, and for a
// moving camera also the still frame that follows it.
#include "../tests/view/gl/SceneRig.h"
#include "BenchMain.h"
#include "TempDir.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <string>
#include <string_view>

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

// CPU time of every thread of the process, the renderer's included.
double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Where each case leaves a picture of its last frame (--pictures=DIR); empty: none.
std::string& picturesDir() {
    static std::string dir;
    return dir;
}

Fixture& fixture() {
    static Fixture f;
    return f;
}

enum class Keep { Never, Unchanged, PointerMoving, CameraMoving };

// `picture`: the file name of the case's picture (see --pictures).
void frames(benchmark::State& state, const std::string& picture, int entry, const Pose& pose,
            Keep keep = Keep::Never, int motionScale = 5) {
    Fixture& f = fixture();
    f.shader->motionScale = motionScale;
    // A stage that fails to compile can still leave a linked program: ask for
    // a uniform every entry uses.
    if (!f.window.ok() || f.shader->loadShader(entry) != entry ||
        f.shader->uniformLocation("iResolution") < 0) {
        state.SkipWithError("no GL window or the shader did not build");
        return;
    }
    f.shader->ready = true;
    f.shader->keepPicture = keep != Keep::Never;
    PassSettings settings;
    settings.anaglyph = 2;
    settings.eyeOffset = 0.04f;
    SceneFrame pointer;
    const uint64_t passesBefore = f.shader->scenePasses();
    const uint64_t reducedBefore = f.shader->reducedPasses();
    Pose turning = pose;
    int step = 0;
    const double before = processCpuSeconds();
    for (auto _ : state) {
        if (keep == Keep::PointerMoving) pointer.cursorColumn = (pointer.cursorColumn + 1) % 19;
        if (keep == Keep::CameraMoving) {
            // Back and forth about the seat, a degree or so a frame.
            step = (step + 1) % 40;
            turning.y = 0.01 * (step < 20 ? step - 10 : 30 - step);
            pointer.moving = true;
        }
        drawFrame(*f.shader, f.scene, keep == Keep::CameraMoving ? turning : pose, kWidth, kHeight, settings,
                  pointer);
        glFinish();
    }
    const double cpu = processCpuSeconds() - before;
    const auto frames = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    if (!picturesDir().empty()) {
        // The last frame as the case draws it and, for a moving camera, the
        // still frame that follows it, to be looked at side by side.
        const std::string file = picturesDir() + "/" + picture;
        f.window.writePpm(f.window.readPixels(), file + ".ppm");
        if (keep == Keep::CameraMoving) {
            drawFrame(*f.shader, f.scene, turning, kWidth, kHeight, settings, SceneFrame{});
            glFinish();
            f.window.writePpm(f.window.readPixels(), file + "-still.ppm");
        }
    }
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    // The renderer's threads together: steadier than the wall clock on a busy machine.
    state.counters["cpu_ms_per_frame"] = 1000.0 * cpu / frames;
    state.counters["scene_passes"] = static_cast<double>(f.shader->scenePasses() - passesBefore) / frames;
    state.counters["reduced_passes"] =
        static_cast<double>(f.shader->reducedPasses() - reducedBefore) / frames;
}

void BM_Trivial(benchmark::State& state) {
    frames(state, "trivial", 2, kTopDown);
}
void BM_PlainTop(benchmark::State& state) {
    frames(state, "plain-top", 0, kTopDown);
}
void BM_PlainSeated(benchmark::State& state) {
    frames(state, "plain-seated", 0, kSeated);
}
void BM_PlainSeatedUnchanged(benchmark::State& state) {
    frames(state, "plain-seated-unchanged", 0, kSeated, Keep::Unchanged);
}
void BM_PlainSeatedPointerMoving(benchmark::State& state) {
    frames(state, "plain-seated-pointer-moving", 0, kSeated, Keep::PointerMoving);
}
// The argument: how many times smaller each way the moving picture is drawn
// (the program draws it a fifth of the size).
void BM_PlainSeatedCameraMoving(benchmark::State& state) {
    frames(state, "plain-seated-camera-moving-" + std::to_string(state.range(0)), 0, kSeated, Keep::CameraMoving, static_cast<int>(state.range(0)));
}
void BM_StereoSeated(benchmark::State& state) {
    frames(state, "stereo-seated", 1, kSeated);
}

BENCHMARK(BM_Trivial)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlainTop)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlainSeated)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlainSeatedUnchanged)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlainSeatedPointerMoving)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlainSeatedCameraMoving)
    ->Arg(5)
    ->Arg(4)
    ->Arg(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(BM_StereoSeated)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    // Our own option, taken out before the library reads the rest.
    constexpr std::string_view kPictures = "--pictures=";
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with(kPictures)) {
            picturesDir() = std::string(arg.substr(kPictures.size()));
        } else {
            argv[kept++] = argv[i];
        }
    }
    argv[kept] = nullptr;
    return kivra::bench::runBenchmarks(kept, argv);
}
