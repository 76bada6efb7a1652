// AudioOutput: the software mixer behind the sound effects, and the audio
// device it feeds.
//
// Voices (sounds being played) are mixed into one stereo stream of signed
// 32-bit samples at 44100 Hz, in buffers of 2048 frames, on the audio
// device's own callback thread. The device is opened by the first `play` and
// released by `releaseIfIdle` after three minutes without one, so an idle
// program holds no audio device.
//
// Machines without a sound card are ordinary (CI, Xvfb): a device that does
// not open is reported by one warning, and is tried again only after a
// while, not on every stone.
//
// Threads: everything but `mix` belongs to the main thread; `mix` runs on the
// device's callback thread. `mutex_` guards the voice list and the voices'
// positions; `soundsPlayed` may be read on any thread.
#pragma once

#include "app/sound/Sound.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kivra {

class AudioOutput;

// The output device the mixer feeds: PortAudio's default output in the
// program (makePortAudioDevice), a scripted one in tests.
class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    // Opens a stream of AudioOutput::channels interleaved int32 channels at
    // AudioOutput::sampleRate, AudioOutput::framesPerBuffer frames a buffer,
    // whose callback calls `output.mix`. The stream is not started. Returns
    // "" on success, else the reason it failed (the device is then closed).
    virtual std::string open(AudioOutput& output) = 0;
    // True while the opened stream runs.
    virtual bool active() const = 0;
    // Starts the opened stream (stopping it first when it ran and ended).
    // Returns "" or the reason it failed.
    virtual std::string start() = 0;
    // Stops and closes the stream and releases the device; the callback no
    // longer runs once this returns. Nothing when not open.
    virtual void close() = 0;
};

// PortAudio's default output device. The first one made also silences the
// diagnostics ALSA and JACK print on the standard error stream while
// PortAudio probes them.
std::unique_ptr<AudioDevice> makePortAudioDevice();

class AudioOutput {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Clock = std::function<TimePoint()>;

    static constexpr int channels = 2;
    static constexpr int sampleRate = 44100;
    static constexpr int framesPerBuffer = 2048;
    // Silence after which the device is released.
    static constexpr std::chrono::seconds idleRelease{180};
    // How long a device that failed to open is left alone before the next try.
    static constexpr std::chrono::seconds retryAfterFailure{180};

    // `device` null: PortAudio's default output. `clock` empty: the steady clock.
    explicit AudioOutput(std::unique_ptr<AudioDevice> device = nullptr, Clock clock = {});
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Opens the device unless it is open. True when it is open afterwards.
    // A failure is warned about once ("Audio: init failed, skipping sound"),
    // and no new attempt is made for `retryAfterFailure`.
    bool open();
    // Adds a voice playing `sound` from its start at `volume` (clamped to
    // 0..1) and starts the stream; nothing when the device cannot be opened.
    // `sound` must outlive the voice (the bank keeps its sounds for good).
    void play(const Sound& sound, double volume);
    // The device callback: writes `frames` stereo frames into `out`, the sum
    // of every voice at half its gain, clipped to the int32 range. Voices
    // that reach their end are removed and counted in `soundsPlayed`; voices
    // of sounds without samples are removed uncounted. Allocates nothing.
    void mix(std::int32_t* out, unsigned long frames);
    // Releases the device when it is open, no voice is left and the last
    // `play` is `idleRelease` or more ago. True when it released it.
    bool releaseIfIdle();
    // Stops the stream and releases the device; the next `play` opens it again.
    void close();
    // Drops every voice (after `close`, when nothing mixes any more).
    void clearVoices();

    bool isOpen() const { return open_; }
    size_t activeVoiceCount() const;
    std::uint64_t soundsPlayed() const { return soundsPlayed_.load(std::memory_order_relaxed); }

private:
    struct Voice {
        const Sound* sound = nullptr;
        std::int64_t position = 0;  // frames already played
        double gain = 1.0;
    };

    void mixChunk(std::int32_t* out, size_t frames);

    std::unique_ptr<AudioDevice> device_;
    Clock clock_;
    bool open_ = false;
    TimePoint lastActivity_{};
    std::optional<TimePoint> failedAt_;
    bool openFailureWarned_ = false;
    bool startFailureWarned_ = false;

    mutable std::mutex mutex_;
    std::vector<Voice> voices_;  // in start order; guarded by mutex_
    // One buffer of 64-bit sums, so that loud voices together clip instead
    // of wrapping around. Used by `mix` only.
    std::vector<std::int64_t> sums_;
    std::atomic<std::uint64_t> soundsPlayed_{0};
};

}  // namespace kivra
