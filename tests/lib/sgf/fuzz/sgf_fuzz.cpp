// libFuzzer target for the SGF reader and writer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "SgfFuzzCheck.h"

// Runs the shared checks on one libFuzzer input and aborts after printing a problem, since
// libFuzzer records an input as failing when it crashes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string problem = sgffuzz::check(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!problem.empty()) {
        std::fprintf(stderr, "sgf_fuzz: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
