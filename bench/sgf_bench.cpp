// bench_sgf: SGF reading and writing over a synthetic 10 MB collection, thousands
// of games with variations, comments and markup.
//
// Two kinds of figure:
//   Cold*  what a person opening a collection meets: a fresh child process reads
//          the file from disk, writes it back and destroys the tree, with nothing
//          warmed before. Beside the speeds it reports the child's peak resident
//          memory per megabyte of input (the file text, the tree and the written
//          text all count, as in a program that opens and saves).
//   the rest  warm figures, one read before timing, as in a program that has been
//          running for a while and has the pages it needs.
//
// `bench_sgf --cold-child FILE` is the child's entry; it prints one line of
// figures for the parent. `bench_sgf --write-collection FILE` writes the
// collection, to profile the child on its own.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "BenchMain.h"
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

constexpr double kMegabyte = 1024.0 * 1024.0;

// ---- cold figures: a fresh child process per run

struct ColdFigures {
    double readSeconds = 0;
    double writeSeconds = 0;
    double destroySeconds = 0;
    double treePeakKilobytes = 0;
    double peakKilobytes = 0;
    double bytes = 0;
    bool ok = false;
};

std::string readWholeFile(const char* path) {
    std::string content;
    std::FILE* in = std::fopen(path, "rb");
    if (in == nullptr) return content;
    std::fseek(in, 0, SEEK_END);
    long size = std::ftell(in);
    std::fseek(in, 0, SEEK_SET);
    if (size > 0) {
        content.resize(static_cast<std::size_t>(size));
        content.resize(std::fread(content.data(), 1, content.size(), in));
    }
    std::fclose(in);
    return content;
}

// The CPU time of this process (the faults of fresh memory included), which a
// busy machine disturbs less than the time on the clock.
double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The child: read, write, destroy, each timed once, then the peak resident size
// while the tree is held (with the file text) and over the whole run (with the
// written text too).
int coldChild(const char* path) {
    std::string content = readWholeFile(path);
    if (content.empty()) return 2;
    double t0 = cpuSeconds();
    sgf::ReadResult result = sgf::readDocument(content);
    double t1 = cpuSeconds();
    long treePeak = peakKilobytes();
    std::string written = sgf::writeDocument(*result.document);
    double t2 = cpuSeconds();
    result.document.reset();
    double t3 = cpuSeconds();
    std::printf("%.6f %.6f %.6f %ld %ld %zu %zu\n", t1 - t0, t2 - t1, t3 - t2, treePeak, peakKilobytes(),
                content.size(), written.size());
    return result.valid ? 0 : 1;
}

const std::string& collectionFile() {
    static const std::string path = [] {
        auto file = std::filesystem::temp_directory_path() /
                    ("bench_sgf_" + std::to_string(static_cast<long>(getpid())) + ".sgf");
        std::FILE* out = std::fopen(file.c_str(), "wb");
        if (out != nullptr) {
            std::fwrite(collection().data(), 1, collection().size(), out);
            std::fclose(out);
        }
        return file.string();
    }();
    return path;
}

void removeCollectionFile() {
    std::error_code ignored;
    std::filesystem::remove(collectionFile(), ignored);
}

ColdFigures runColdChild() {
    ColdFigures figures;
    int fds[2];
    if (pipe(fds) != 0) return figures;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        const char* self = "/proc/self/exe";
        execl(self, self, "--cold-child", collectionFile().c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string line;
    char buffer[256];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) line.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return figures;
    long treePeak = 0, peak = 0;
    std::size_t in = 0, out = 0;
    if (std::sscanf(line.c_str(), "%lf %lf %lf %ld %ld %zu %zu", &figures.readSeconds, &figures.writeSeconds,
                    &figures.destroySeconds, &treePeak, &peak, &in, &out) == 7) {
        figures.treePeakKilobytes = static_cast<double>(treePeak);
        figures.peakKilobytes = static_cast<double>(peak);
        figures.bytes = static_cast<double>(in);
        figures.ok = true;
    }
    return figures;
}

// Read + write in a fresh process; the time is the CPU time of the read and the
// write, the counters give each step and the memory (peak resident size per MB
// of input: while the tree is held, and with the written text).
void BM_ColdReadWrite(benchmark::State& state) {
    double read = 0, write = 0, destroy = 0, treePeak = 0, peak = 0, bytes = 0;
    for (auto _ : state) {
        ColdFigures f = runColdChild();
        if (!f.ok) {
            state.SkipWithError("the child process failed");
            break;
        }
        state.SetIterationTime(f.readSeconds + f.writeSeconds);
        read += f.readSeconds;
        write += f.writeSeconds;
        destroy += f.destroySeconds;
        treePeak = std::max(treePeak, f.treePeakKilobytes);
        peak = std::max(peak, f.peakKilobytes);
        bytes = f.bytes;
    }
    auto runs = static_cast<double>(state.iterations());
    if (runs == 0 || bytes == 0) return;
    double megabytes = bytes / kMegabyte;
    state.SetBytesProcessed(static_cast<std::int64_t>(runs * bytes));
    state.counters["read_MB/s"] = megabytes * runs / read;
    state.counters["write_MB/s"] = megabytes * runs / write;
    state.counters["destroy_ms"] = 1000.0 * destroy / runs;
    state.counters["tree_RSS_per_MB"] = treePeak / 1024.0 / megabytes;
    state.counters["peak_RSS_per_MB"] = peak / 1024.0 / megabytes;
}

// ---- warm figures

// One read before timing leaves out the first touch of the memory the tree
// takes: these are the figures of a program that has been running a while.
void warmUp(const std::string& text) {
    benchmark::DoNotOptimize(sgf::readDocument(text).valid);
}

void BM_WarmReadCollection(benchmark::State& state) {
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

void BM_WarmDestroyCollection(benchmark::State& state) {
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

void BM_WarmWriteCollection(benchmark::State& state) {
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

void BM_WarmReadLatin1Collection(benchmark::State& state) {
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

BENCHMARK(BM_ColdReadWrite)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarmReadCollection)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarmDestroyCollection)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarmWriteCollection)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarmReadLatin1Collection)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--cold-child") == 0) return coldChild(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--write-collection") == 0) {
        std::FILE* out = std::fopen(argv[2], "wb");
        if (out == nullptr) return 2;
        bool ok = std::fwrite(collection().data(), 1, collection().size(), out) == collection().size();
        return std::fclose(out) == 0 && ok ? 0 : 2;
    }
    const int status = kivra::bench::runBenchmarks(argc, argv);
    removeCollectionFile();
    return status;
}
