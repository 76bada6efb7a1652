// The main of the Google Benchmark programs: runs the cases as
// BENCHMARK_MAIN does, and exits with 1 when a case failed (called
// SkipWithError), so that a benchmark that could not find its files or whose
// case broke never passes for a measured one. The library itself reports the
// error and exits with 0.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace kivra::bench {

class FailureCountingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) ++failures;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    int failures = 0;
};

// Runs the registered cases; 1 when an argument was not understood or a case
// failed, else 0.
inline int runBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    FailureCountingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (reporter.failures > 0) {
        std::fprintf(stderr, "%d benchmark case(s) failed; their figures are missing\n", reporter.failures);
        return 1;
    }
    return 0;
}

}  // namespace kivra::bench
