// Helpers of the sound tests: a scripted audio device, a clock the test moves
// by hand, and sound files written with libsndfile on the spot.
#pragma once

#include "app/sound/AudioOutput.h"

#include <sndfile.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kivra::test {

// What the scripted device was asked, and how it answers. Shared between the
// test and the device (which the output owns).
struct FakeDeviceState {
    bool failOpen = false;
    std::string failStart;  // non-empty: start() fails with this text
    int opens = 0;
    int openAttempts = 0;
    int starts = 0;
    int closes = 0;
    bool isOpen = false;
    bool running = false;
    AudioOutput* output = nullptr;

    // Plays one buffer as the device's callback thread would.
    std::vector<std::int32_t> pull(unsigned long frames = AudioOutput::framesPerBuffer) {
        std::vector<std::int32_t> out(frames * AudioOutput::channels, 0x5a5a5a5a);
        output->mix(out.data(), frames);
        return out;
    }
};

class FakeAudioDevice final : public AudioDevice {
public:
    explicit FakeAudioDevice(std::shared_ptr<FakeDeviceState> state) : state_(std::move(state)) {}

    std::string open(AudioOutput& output) override {
        ++state_->openAttempts;
        if (state_->failOpen) {
            return "Unable to open stream for output. Portaudio error code: -9996 (Invalid device)";
        }
        ++state_->opens;
        state_->isOpen = true;
        state_->output = &output;
        return {};
    }
    bool active() const override { return state_->running; }
    std::string start() override {
        if (!state_->failStart.empty()) {
            return state_->failStart;
        }
        ++state_->starts;
        state_->running = true;
        return {};
    }
    void close() override {
        if (state_->isOpen) {
            ++state_->closes;
        }
        state_->isOpen = false;
        state_->running = false;
    }

private:
    std::shared_ptr<FakeDeviceState> state_;
};

// A steady clock that moves only when the test says so.
struct ManualClock {
    std::shared_ptr<AudioOutput::TimePoint> now = std::make_shared<AudioOutput::TimePoint>();

    AudioOutput::Clock function() const {
        return [now = now] { return *now; };
    }
    void advance(std::chrono::milliseconds by) const { *now += by; }
};

// Writes interleaved int samples to `path` in `format` (SF_FORMAT_*); returns
// false when libsndfile refuses.
inline bool writeSoundFile(const std::string& path, int format, int channels, int rate,
                           const std::vector<int>& samples) {
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        return false;
    }
    const sf_count_t frames = static_cast<sf_count_t>(samples.size()) / channels;
    const bool written = sf_writef_int(file, samples.data(), frames) == frames;
    return sf_close(file) == 0 && written;
}

// A mono sound made by hand: `frames` samples from `sampleAt(i)`.
template <typename F>
Sound monoSound(std::int64_t frames, F sampleAt) {
    Sound sound;
    sound.frames = frames;
    sound.channels = 1;
    for (std::int64_t i = 0; i < frames; ++i) {
        sound.samples.push_back(sampleAt(i));
    }
    return sound;
}

}  // namespace kivra::test
