// Colour values as people write them ("#rgb", "#rrggbb", "#rrggbbaa", the '#'
// optional) and as the program holds them (four floats).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kivra {

// A colour with channels nominally in 0..1. Values outside that range are
// kept as they are; only formatColor clamps.
struct Rgba {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;

    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// The colour of `text`, or nothing when it is not one of the three forms.
// Logs nothing: callers name the key and the text in their own warning.
std::optional<Rgba> parseColor(std::string_view text);

// Always "#rrggbbaa" with lower-case digits: channels clamped to 0..1 and
// rounded half away from zero; a NaN channel is written as 00.
std::string formatColor(const Rgba& color);

}  // namespace kivra
