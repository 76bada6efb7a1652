/*
 * Converts colours between hexadecimal text and floats, one digit or one pair of digits per
 * channel.
 */
#include "config/Color.h"

#include <cmath>

namespace kivra {
namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<Rgba> parseColor(std::string_view text) {
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    const size_t len = text.size();
    if (len != 3 && len != 6 && len != 8) return std::nullopt;
    // Checked up front, so the -1 of hexDigit never enters the arithmetic below.
    for (char c : text)
        if (hexDigit(c) < 0) return std::nullopt;

    // A single digit stands for itself doubled: in "#f80" the 8 gives 8 * 16 + 8 = 136, the same
    // as "88".
    const size_t width = len == 3 ? 1 : 2;
    auto channel = [&](size_t i) {
        const int hi = hexDigit(text[i * width]);
        const int lo = width == 1 ? hi : hexDigit(text[i * width + 1]);
        return static_cast<float>(hi * 16 + lo) / 255.0f;
    };
    Rgba color{channel(0), channel(1), channel(2), 1.0f};
    if (len == 8) color.a = channel(3);
    return color;
}

std::string formatColor(const Rgba& color) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out = "#";
    for (float v : {color.r, color.g, color.b, color.a}) {
        // NaN fails both comparisons of the clamp and would reach lround, whose result is then
        // unspecified.
        if (std::isnan(v)) v = 0.0f;
        v = v > 1.0f ? 1.0f : (v < 0.0f ? 0.0f : v);
        // 0.5 gives 127.5, which rounds to 128 and is written as "80".
        const int n = static_cast<int>(std::lround(v * 255.0f));
        out.push_back(kDigits[(n >> 4) & 0xf]);
        out.push_back(kDigits[n & 0xf]);
    }
    return out;
}

}  // namespace kivra
