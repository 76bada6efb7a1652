/*
 * Decodes a sound file through libsndfile into the interleaved 32-bit samples the mixer reads.
 * load empties the sound, reads the file chunk by chunk into a local buffer, folds wide layouts to
 * mono on the way, and hands the buffer over only once something was decoded. A reported failure
 * therefore leaves an unloaded sound, which the mixer discards.
 */
#include "app/sound/Sound.h"

#include <sndfile.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>

namespace kivra {

namespace {

// Lets unique_ptr close the file on every return path; it is not called for a null handle.
struct SndFileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

// Frames decoded per read; the whole file is never asked for at once, so the
// header's frame count only bounds the loop, it sizes nothing by itself.
constexpr sf_count_t kChunkFrames = 4096;

}  // namespace

bool Sound::load(const std::string& path) {
    frames = 0;
    channels = 0;
    samples.clear();

    SF_INFO info{};
    std::unique_ptr<SNDFILE, SndFileCloser> file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file || info.frames <= 0 || info.channels <= 0) {
        spdlog::warn("sound: failed to load '{}' (missing or invalid)", path);
        return false;
    }

    // The mixer plays one or two channels; anything wider is averaged to mono
    // rather than guessing at a speaker layout.
    const int fileChannels = info.channels;
    const int keptChannels = fileChannels > 2 ? 1 : fileChannels;
    const std::int64_t wanted = std::min<std::int64_t>(info.frames, kMaxFrames);

    std::vector<std::int32_t> decoded;
    // Both factors are capped, so at most 1323000 × 2 samples are reserved, whatever length the
    // header claims.
    decoded.reserve(static_cast<size_t>(wanted) * static_cast<size_t>(keptChannels));
    std::vector<std::int32_t> chunk(static_cast<size_t>(kChunkFrames) * static_cast<size_t>(fileChannels));
    std::int64_t read = 0;
    while (read < kMaxFrames) {
        // The cap is not a multiple of the chunk size: after 322 full reads, 1318912 frames, the
        // last request is for 4088.
        const sf_count_t ask = std::min<sf_count_t>(kChunkFrames, kMaxFrames - read);
        const sf_count_t got = sf_readf_int(file.get(), chunk.data(), ask);
        if (got <= 0) {
            break;
        }
        if (keptChannels == fileChannels) {
            decoded.insert(decoded.end(), chunk.begin(), chunk.begin() + got * fileChannels);
        } else {
            for (sf_count_t f = 0; f < got; ++f) {
                // The sum is 64-bit because a few loud channels would overflow 32 bits. Channels
                // of 600, 0 and 300 average to 300.
                std::int64_t sum = 0;
                for (int c = 0; c < fileChannels; ++c) {
                    sum += chunk[static_cast<size_t>(f * fileChannels + c)];
                }
                decoded.push_back(static_cast<std::int32_t>(sum / fileChannels));
            }
        }
        read += got;
    }

    if (read == 0) {
        spdlog::warn("sound: failed to load '{}' (missing or invalid)", path);
        return false;
    }
    if (read == kMaxFrames && info.frames > kMaxFrames) {
        spdlog::warn("sound: '{}' is longer than {} s; only its first {} s are played", path, kMaxSeconds,
                     kMaxSeconds);
    } else if (read < info.frames) {
        spdlog::debug("sound {}: the file ends after {} of its {} frames", path, read, info.frames);
    }
    if (fileChannels != keptChannels) {
        spdlog::debug("sound {}: {} channels mixed down to mono", path, fileChannels);
    }
    // The reservation followed the header's length, so a truncated file could otherwise hold
    // unused memory as long as the sound lives.
    decoded.shrink_to_fit();

    frames = read;
    channels = keptChannels;
    samples = std::move(decoded);
    spdlog::debug("sound {} frames={} channels={} samples={}", path, frames, channels, samples.size());
    return true;
}

}  // namespace kivra
