// The screenshot file format.
#include "app/MainLoop.h"

#include <gtest/gtest.h>

namespace kivra {
namespace {

TEST(Screenshot, PpmHeaderThenRowsFromTheTop) {
    // Two rows as OpenGL reads them: bottom row first.
    const std::vector<unsigned char> bottomUp = {1, 2, 3, 4,  5,  6,    // bottom
                                                 7, 8, 9, 10, 11, 12};  // top
    const std::string ppm = encodePpm(2, 2, bottomUp);
    EXPECT_EQ(ppm, std::string("P6\n2 2\n255\n") +
                       std::string("\x07\x08\x09\x0a\x0b\x0c\x01\x02\x03\x04\x05\x06", 12));
}

TEST(Screenshot, FullWindowSize) {
    const std::vector<unsigned char> pixels(1024 * 768 * 3, 0x55);
    const std::string ppm = encodePpm(1024, 768, pixels);
    EXPECT_EQ(ppm.size(), 16u + 2359296u);
    EXPECT_EQ(ppm.substr(0, 16), "P6\n1024 768\n255\n");
}

}  // namespace
}  // namespace kivra
