// SGF reading and writing over a synthetic 10 MB collection: thousands of games
// with variations, comments and markup.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "sgf/Sgf.h"

namespace {

std::string point(std::mt19937& rng) {
    std::string p(2, 'a');
    p[0] = static_cast<char>('a' + rng() % 19);
    p[1] = static_cast<char>('a' + rng() % 19);
    return p;
}

std::string syntheticCollection(std::size_t bytes) {
    std::mt19937 rng(12345);
    std::string out;
    out.reserve(bytes + 4096);
    int game = 0;
    while (out.size() < bytes) {
        ++game;
        out += "(;GM[1]FF[4]CA[UTF-8]SZ[19]KM[6.5]HA[0]PB[Black player ";
        out += std::to_string(game);
        out += "]PW[White player]DT[2024-05-01]RE[B+3.5]GN[Game #" + std::to_string(game) + "]\n";
        int moves = 150 + static_cast<int>(rng() % 150);
        int open = 0;
        for (int i = 0; i < moves; ++i) {
            out += i % 2 ? ";W[" : ";B[";
            out += point(rng);
            out += ']';
            if (rng() % 10 == 0)
                out += "C[A comment with an escaped \\] bracket, some words\nand a second line.]";
            if (rng() % 25 == 0)
                out += "LB[" + point(rng) + ":A][" + point(rng) + ":B]TR[" + point(rng) + "]";
            if (rng() % 40 == 0 && i + 5 < moves) {
                // A short variation, then the main line continues in a second one.
                out += "\n(;W[" + point(rng) + "];B[" + point(rng) + "]C[Variation.])\n(";
                ++open;
            }
            if (i % 12 == 11) out += '\n';
        }
        out += std::string(static_cast<std::size_t>(open), ')');
        out += ")\n";
    }
    return out;
}

const std::string& collection() {
    static const std::string text = syntheticCollection(10 * 1024 * 1024);
    return text;
}

// The first read of a fresh process also pays for the memory pages the tree
// takes; one read before timing leaves that out, as in a program that has been
// running for a while.
void warmUp(const std::string& text) {
    benchmark::DoNotOptimize(sgf::readDocument(text).valid);
}

void BM_ReadCollection(benchmark::State& state) {
    const std::string& text = collection();
    warmUp(text);
    std::size_t games = 0;
    for (auto _ : state) {
        sgf::ReadResult result = sgf::readDocument(text);
        games = result.document->games().size();
        state.PauseTiming();
        result.document.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["games"] = static_cast<double>(games);
}

void BM_DestroyCollection(benchmark::State& state) {
    const std::string& text = collection();
    warmUp(text);
    for (auto _ : state) {
        state.PauseTiming();
        auto document = sgf::readDocument(text).document;
        state.ResumeTiming();
        document.reset();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_WriteCollection(benchmark::State& state) {
    const std::string& text = collection();
    auto document = sgf::readDocument(text).document;
    std::size_t written = 0;
    for (auto _ : state) {
        std::string out = sgf::writeDocument(*document);
        written = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * written));
}

void BM_ReadLatin1Collection(benchmark::State& state) {
    // The first CA names ISO-8859-1: the whole text is converted before reading.
    std::string text = "(;CA[ISO-8859-1]C[\xE9])" + collection();
    warmUp(text);
    for (auto _ : state) {
        sgf::ReadResult result = sgf::readDocument(text);
        state.PauseTiming();
        result.document.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace

BENCHMARK(BM_ReadCollection)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DestroyCollection)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteCollection)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLatin1Collection)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
