/*
 * Checks the conversion between colour text and float channels in both directions. parseColor is
 * tried on accepted and malformed text, formatColor on values outside 0..1 and NaN, and a last
 * test chains the two over every byte value to show that nothing drifts.
 */
#include "config/Color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kivra {
namespace {

// `expected` is compared only when `valid` is true.
struct ParseCase {
    const char* text;
    bool valid;
    Rgba expected;
};

TEST(ParseColor, AcceptsTheThreeFormsAndRejectsEverythingElse) {
    const ParseCase cases[] = {
        {"#FFF", true, {1, 1, 1, 1}},
        {"fff", true, {1, 1, 1, 1}},
        {"#ffffff", true, {1, 1, 1, 1}},
        {"#000000ff", true, {0, 0, 0, 1}},
        {"#aabbcc80", true, {0xaa / 255.0f, 0xbb / 255.0f, 0xcc / 255.0f, 0x80 / 255.0f}},
        {"#ffff", false, {}},
        {"#fffff", false, {}},
        {"#fffffff", false, {}},
        {"", false, {}},
        {"#", false, {}},
        {"##fff", false, {}},
        {"#ggg", false, {}},
        {" #fff", false, {}},
        {"#fff ", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = parseColor(c.text);
        // Fatal on a mismatch, so the dereference below never meets an empty result.
        ASSERT_EQ(parsed.has_value(), c.valid);
        if (c.valid) {
            EXPECT_EQ(*parsed, c.expected);
        }
    }
}

TEST(ParseColor, ShortFormDoublesEachDigit) { EXPECT_EQ(parseColor("#abc"), parseColor("#aabbcc")); }

TEST(FormatColor, ClampsAndRoundsHalvesAwayFromZero) {
    // 0.5 * 255 = 127.5 rounds up to 128, written 80.
    EXPECT_EQ(formatColor({1.0f, 0.5f, 0.0f, 1.0f}), "#ff8000ff");
    // 0.25 * 255 = 63.75 rounds to 64, written 40.
    EXPECT_EQ(formatColor({2.0f, -1.0f, 0.25f, 1.0f}), "#ff0040ff");
}

TEST(FormatColor, NanChannelIsWrittenAsZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(formatColor({nan, 1.0f, nan, nan}), "#00ff0000");
}

TEST(FormatColor, RoundTripsEveryByteValue) {
    for (int n = 0; n < 256; ++n) {
        const float v = static_cast<float>(n) / 255.0f;
        const std::string text = formatColor({v, v, v, v});
        auto back = parseColor(text);
        ASSERT_TRUE(back.has_value());
        // n / 255 is rarely exact in a float, so formatting must round to get n back; truncating
        // could give n - 1.
        EXPECT_EQ(formatColor(*back), text);
        EXPECT_FLOAT_EQ(back->r, v);
    }
}

}  // namespace
}  // namespace kivra
