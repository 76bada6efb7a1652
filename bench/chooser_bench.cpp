// bench_chooser: opening a 10 MB SGF collection in the file chooser, from the
// click on the file until its first games page is built, styled, laid out
// and drawn. Goal: under one second for the first open in a fresh process.
//
// The collection (about 6 000 games of 150 to 300 moves, written by this
// program at start, nothing committed) sits in a temporary folder beside a
// small file. The real dialog "open.rml" is loaded with the shipped style
// and fonts; drawing goes to a render interface that only counts.
// `bench_chooser --write-collection FILE` writes that collection and exits.
//
// BM_OpenCollectionFirst runs once: the case a user meets, cold toolkit
// caches included. BM_OpenCollectionAgain repeats it after a small file was
// shown in between. Counters: games on the page, the file's megabytes,
// click_ms (reading, parsing, building the rows) and layout_ms (the
// toolkit's update and first render of the new page).
#include "BenchMain.h"
#include "CountingRenderInterface.h"
#include "config/Configuration.h"
#include "docui/Docui.h"
#include "docui/Factory.h"
#include "docui/look/Look.h"
#include "ui/EventHandlerFileChooser.h"
#include "ui/EventRouting.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using kivra::bench::CountingRenderInterface;

// A collection of plausible games: real headers, 150 to 300 moves each, some
// with variations, until the file reaches `bytes`.
size_t writeCollection(const fs::path& path, size_t bytes) {
    std::string text;
    text.reserve(bytes + 4096);
    uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    const char* results[] = {"B+R", "W+R", "B+3.5", "W+0.5", "B+12.5", "W+T"};
    size_t games = 0;
    while (text.size() < bytes) {
        text += "(;GM[1]FF[4]CA[UTF-8]SZ[19]KM[6.5]RU[Japanese]DT[2024-03-";
        text += std::to_string(1 + games % 28) + "]PB[Black player " + std::to_string(next() % 900) +
                "]PW[White player " + std::to_string(next() % 900) + "]BR[" + std::to_string(1 + next() % 9) +
                "d]WR[" + std::to_string(1 + next() % 9) + "d]RE[" + results[next() % 6] + "]EV[Club league]";
        const int moves = 150 + static_cast<int>(next() % 151);
        for (int m = 0; m < moves; ++m) {
            text += m % 2 == 0 ? ";B[" : ";W[";
            text += static_cast<char>('a' + next() % 19);
            text += static_cast<char>('a' + next() % 19);
            text += ']';
            if (m == 40 && games % 5 == 0) text += "C[A question of direction here.]";
        }
        text += ")\n";
        ++games;
    }
    std::ofstream(path, std::ios::binary) << text;
    return games;
}

struct Fixture {
    Fixture() {
        folder = fs::temp_directory_path() / ("kivra-bench-chooser-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        games = writeCollection(folder / "collection.sgf", 10u * 1024u * 1024u);
        std::ofstream(folder / "small.sgf") << "(;GM[1]SZ[9]PB[A]PW[B];B[ee];W[cc])";
        megabytes = static_cast<double>(fs::file_size(folder / "collection.sgf")) / (1024.0 * 1024.0);

        auto config = std::make_shared<kivra::Configuration>();
        config->root = {{"sgf_dialog",
                         {{"games_path", folder.string()},
                          {"game_columns", {"index", "black", "white", "result", "board", "moves"}}}}};
        config->loaded = true;
        kivra::globalConfig = config;

        docui::SetSystemInterface(&system);
        docui::SetRenderInterface(&render);
        docui::SetLookInterface(&look);
        docui::Initialise();
        const fs::path source = KIVRA_SOURCE_DIR;
        for (const char* font : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"})
            docui::LoadFontFace((source / "config" / "fonts" / font).string());
        docui::Factory::RegisterEventListenerInstancer(&instancer);
        context = docui::CreateContext("main", {1280, 800});
        kivra::EventManager::SetDirectory((source / "config" / "gui" / "en").string());
        chooser = std::make_unique<kivra::EventHandlerFileChooser>();
        chooser->loadDialog(context);
        chooser->show("", -1);
        context->Update();
        context->Render();
    }
    ~Fixture() {
        chooser->unloadDialog(context);
        docui::Shutdown();
        chooser.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // Click on the collection; times the click and the next update + render.
    void open(benchmark::State& state) {
        const auto t0 = Clock::now();
        chooser->selectFileByName("collection.sgf");
        const auto t1 = Clock::now();
        context->Update();
        context->Render();
        const auto t2 = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
        clickMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
        layoutMs += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    void report(benchmark::State& state) {
        const double n = static_cast<double>(state.iterations());
        state.counters["games"] = chooser->gameCount();
        state.counters["MB"] = megabytes;
        state.counters["click_ms"] = clickMs / n;
        state.counters["layout_ms"] = layoutMs / n;
        clickMs = layoutMs = 0.0;
    }

    fs::path folder;
    size_t games = 0;
    double megabytes = 0.0;
    docui::SystemInterface system;
    CountingRenderInterface render;
    docui::Look look;
    kivra::EventInstancer instancer;
    docui::Context* context = nullptr;
    std::unique_ptr<kivra::EventHandlerFileChooser> chooser;
    double clickMs = 0.0;
    double layoutMs = 0.0;
};

Fixture& fixture() {
    static Fixture* f = new Fixture;
    return *f;
}

void BM_OpenCollectionFirst(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) f.open(state);
    f.report(state);
}
BENCHMARK(BM_OpenCollectionFirst)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OpenCollectionAgain(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        f.chooser->selectFileByName("small.sgf");
        f.context->Update();
        f.context->Render();
        state.ResumeTiming();
        f.open(state);
    }
    f.report(state);
}
BENCHMARK(BM_OpenCollectionAgain)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // `bench_chooser --write-collection FILE` writes the collection alone, to measure
    // reading it elsewhere (sgf_roundtrip, bench_sgf --cold-child).
    if (argc == 3 && std::string_view(argv[1]) == "--write-collection") {
        writeCollection(argv[2], 10u * 1024u * 1024u);
        return fs::file_size(argv[2]) > 0 ? 0 : 2;
    }
    const int status = kivra::bench::runBenchmarks(argc, argv);
    delete &fixture();
    return status;
}
