/*
 * Converts straight-alpha colours to premultiplied ones, rounding each channel to the nearest
 * integer.
 */
#include "docui/style/StyleTypes.h"

#include <algorithm>
#include <cmath>

namespace docui::style {

Colour Colour::Premultiplied(float opacity) const {
    // Clamping keeps alpha within 0..1, so results fit a byte: a = 128 at opacity 0.5 gives about
    // 0.251, taking 200 to 50.
    float alpha = static_cast<float>(a) * std::clamp(opacity, 0.0f, 1.0f) / 255.0f;
    auto scale = [alpha](std::uint8_t c) {
        return static_cast<std::uint8_t>(std::lround(static_cast<float>(c) * alpha));
    };
    return Colour(scale(r), scale(g), scale(b), static_cast<std::uint8_t>(std::lround(alpha * 255.0f)));
}

}  // namespace docui::style
