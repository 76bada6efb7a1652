// Helpers of the windowed shell tests: reading PPM screenshots back, and
// running the program as a child process.
#pragma once

#include "TempDir.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kivra::test {

struct Ppm {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;  // rows from the top
    struct Pixel {
        int r, g, b;
    };
    Pixel at(int x, int y) const {
        const std::size_t i = (std::size_t(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

// Reads a binary PPM as the screenshots write it; width 0 when unreadable.
inline Ppm readPpm(const std::string& path) {
    Ppm ppm;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    if (!(in >> magic >> ppm.width >> ppm.height >> maxValue) || magic != "P6" || maxValue != 255) return {};
    in.get();
    ppm.rgb.resize(std::size_t(ppm.width) * ppm.height * 3);
    in.read(reinterpret_cast<char*>(ppm.rgb.data()), static_cast<std::streamsize>(ppm.rgb.size()));
    if (!in) return {};
    return ppm;
}

inline bool near(Ppm::Pixel p, int r, int g, int b, int tolerance = 6) {
    return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance;
}

inline std::string kivraBinary() {
    return KIVRA_PROGRAM;
}

// Where a test keeps the pictures it drew (the build tree), so that a person
// can look at them after the run.
inline std::string screenshotPath(const std::string& name) {
    return std::string(KIVRA_TEST_OUTPUT_DIR) + "/" + name;
}

// Runs the program in `dir` with `arguments` (already quoted for the
// shell), `environment` (or a command such as timeout) before it, output
// into dir/`output`; returns its exit code.
inline int runKivraProcess(const TempDir& dir, const std::string& arguments,
                           const std::string& environment = "", const std::string& output = "output.txt") {
    const std::string command = "cd '" + dir.path().string() + "' && " + environment + " '" + kivraBinary() +
                                "' " + arguments + " > " + output + " 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kivra::test
