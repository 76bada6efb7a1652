// Sound: one sound effect decoded whole into memory.
//
// Samples are signed 32-bit, channels interleaved, at most two channels (a
// file with more is mixed down to mono when it is read). The file's own
// sample rate is not kept: every sound plays at the output's 44100 Hz.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kivra {

struct Sound {
    // The longest sound kept; a longer file plays only its start. Effects are
    // short, and this bounds what a damaged or hostile header can make us
    // allocate.
    static constexpr int kMaxSeconds = 30;
    static constexpr std::int64_t kMaxFrames = std::int64_t{kMaxSeconds} * 44100;

    // Frames actually decoded (a truncated file keeps only what could be read).
    std::int64_t frames = 0;
    // 1 or 2 once loaded.
    int channels = 0;
    // frames × channels samples; empty when loading failed.
    std::vector<std::int32_t> samples;

    bool loaded() const { return !samples.empty(); }

    // Decodes the file at `path` (any format libsndfile reads) into this
    // sound. On failure logs the warning "sound: failed to load '<path>'
    // (missing or invalid)", leaves the sound empty and returns false.
    bool load(const std::string& path);
};

}  // namespace kivra
