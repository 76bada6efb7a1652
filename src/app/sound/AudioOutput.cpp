/*
 * Mixes the playing voices into PortAudio's callback buffers and opens, starts and releases the
 * output device as needed. A play call on the main thread opens the device if it is closed,
 * appends a voice and starts the stream; from then on the callback thread pulls buffers through
 * mix, which advances the voices and drops finished ones. The stream keeps running on silence when
 * the voice list is empty, until close stops it. The two threads meet in the voice list under
 * mutex_, which is not held while the stream is started or stopped, since stopping waits for a
 * callback that needs the same mutex.
 */
#include "app/sound/AudioOutput.h"

#include <dlfcn.h>
#include <fmt/format.h>
#include <portaudio.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kivra {

// ---------------------------------------------------------------------------
// PortAudio device
// ---------------------------------------------------------------------------

namespace {

extern "C" void ignoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}
extern "C" void ignoreJackMessage(const char*) {}

// PortAudio probes every ALSA device and tries to reach a JACK server when it
// starts; both libraries print each failure on stderr, dozens of lines on a
// machine without a sound card. Their handlers are set through the symbols
// PortAudio already brought into the process, so no extra library is linked
// and nothing else writing to stderr is hidden.
void silenceAudioLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        using AlsaHandler = void (*)(const char*, int, const char*, int, const char*, ...);
        using JackHandler = void (*)(const char*);
        // A null symbol means the library is not in this process, so there is nothing to silence.
        if (void* symbol = dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler")) {
            reinterpret_cast<int (*)(AlsaHandler)>(symbol)(&ignoreAlsaMessage);
        }
        for (const char* name : {"jack_set_error_function", "jack_set_info_function"}) {
            if (void* symbol = dlsym(RTLD_DEFAULT, name)) {
                reinterpret_cast<void (*)(JackHandler)>(symbol)(&ignoreJackMessage);
            }
        }
    });
}

int portAudioCallback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                      PaStreamCallbackFlags, void* user) {
    // The casts hold because open passes its AudioOutput as the user pointer and asks for
    // interleaved paInt32 samples.
    static_cast<AudioOutput*>(user)->mix(static_cast<std::int32_t*>(output), frames);
    // paContinue keeps the stream alive through silence, so a later sound needs no restart.
    return paContinue;
}

class PortAudioDevice final : public AudioDevice {
public:
    ~PortAudioDevice() override { close(); }

    std::string open(AudioOutput& output) override {
        if (stream_) {
            return {};
        }
        silenceAudioLibraries();
        // A successful Pa_Initialize must be paired with one Pa_Terminate, which the failure path
        // below or close() supplies; a failed one must not be terminated.
        PaError error = Pa_Initialize();
        if (error != paNoError) {
            return fmt::format("Pa_Initialize failed: {}", Pa_GetErrorText(error));
        }
        const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
        if (device == paNoDevice) {
            // A missing device is turned into an error code so that it shares the cleanup below.
            error = paInvalidDevice;
        } else {
            PaStreamParameters parameters{};
            parameters.device = device;
            parameters.channelCount = AudioOutput::channels;
            parameters.sampleFormat = paInt32;
            parameters.suggestedLatency = 0.05;
            parameters.hostApiSpecificStreamInfo = nullptr;
            error = Pa_OpenStream(&stream_, nullptr, &parameters, AudioOutput::sampleRate,
                                  AudioOutput::framesPerBuffer, paNoFlag, &portAudioCallback, &output);
        }
        if (error != paNoError) {
            // A null stream_ is what marks the device as closed for the other methods.
            stream_ = nullptr;
            Pa_Terminate();
            return fmt::format("Unable to open stream for output. Portaudio error code: {} ({})", error,
                               Pa_GetErrorText(error));
        }
        return {};
    }

    bool active() const override { return stream_ && Pa_IsStreamActive(stream_) == 1; }

    std::string start() override {
        if (!stream_) {
            return "no stream";
        }
        // PortAudio refuses to start a stream that ended by itself until it has been stopped
        // explicitly.
        if (Pa_IsStreamStopped(stream_) == 0) {
            Pa_StopStream(stream_);
        }
        const PaError error = Pa_StartStream(stream_);
        return error == paNoError ? std::string() : std::string(Pa_GetErrorText(error));
    }

    void close() override {
        if (!stream_) {
            return;
        }
        if (Pa_IsStreamStopped(stream_) == 0) {
            Pa_StopStream(stream_);
        }
        Pa_CloseStream(stream_);
        stream_ = nullptr;
        Pa_Terminate();
    }

private:
    PaStream* stream_ = nullptr;
};

}  // namespace

std::unique_ptr<AudioDevice> makePortAudioDevice() {
    return std::make_unique<PortAudioDevice>();
}

// ---------------------------------------------------------------------------
// AudioOutput
// ---------------------------------------------------------------------------

AudioOutput::AudioOutput(std::unique_ptr<AudioDevice> device, Clock clock)
    : device_(device ? std::move(device) : makePortAudioDevice()),
      clock_(clock ? std::move(clock) : Clock(&std::chrono::steady_clock::now)),
      sums_(static_cast<size_t>(framesPerBuffer) * channels) {
    // Up to 16 voices at once need no reallocation in play, which would happen under mutex_ while
    // the callback may be waiting for it.
    voices_.reserve(16);
}

AudioOutput::~AudioOutput() {
    // The stream stops first, because its callback uses this object and the voice list.
    close();
    clearVoices();
}

bool AudioOutput::open() {
    if (open_) {
        return true;
    }
    const TimePoint now = clock_();
    // After a failure at second 100, calls return false without touching the device until second
    // 280, when the next attempt is made.
    if (failedAt_ && now - *failedAt_ < retryAfterFailure) {
        return false;
    }
    const std::string failure = device_->open(*this);
    if (!failure.empty()) {
        failedAt_ = now;
        if (!openFailureWarned_) {
            openFailureWarned_ = true;
            spdlog::warn("Audio: init failed, skipping sound ({})", failure);
        } else {
            spdlog::debug("Audio: the device still does not open ({})", failure);
        }
        return false;
    }
    failedAt_.reset();
    // A successful opening rearms both warnings, so a later failure is logged as a warning again
    // rather than at debug level.
    openFailureWarned_ = false;
    startFailureWarned_ = false;
    open_ = true;
    return true;
}

// NaN becomes gain 0 because std::clamp would let it through, and converting a NaN product to an
// integer in mixChunk is undefined.
void AudioOutput::play(const Sound& sound, double volume) {
    if (!open()) {
        return;
    }
    // A push can be more than one unit long, and a volume above 1 would only
    // make the sum clip.
    const double gain = std::isnan(volume) ? 0.0 : std::clamp(volume, 0.0, 1.0);
    {
        // The voice is added before the stream starts, so the first buffer can already contain it.
        // The lock ends before start(), which may stop the stream and wait for the callback.
        std::lock_guard lock(mutex_);
        voices_.push_back(Voice{&sound, 0, gain});
    }
    lastActivity_ = clock_();
    if (device_->active()) {
        return;
    }
    // The voice stays in the list: it plays when a later sound starts the stream.
    const std::string failure = device_->start();
    if (failure.empty()) {
        return;
    }
    if (!startFailureWarned_) {
        startFailureWarned_ = true;
        spdlog::warn("Audio: Pa_StartStream failed: {}", failure);
    } else {
        spdlog::debug("Audio: Pa_StartStream failed: {}", failure);
    }
}

void AudioOutput::mix(std::int32_t* out, unsigned long frames) {
    std::lock_guard lock(mutex_);
    // The device asks for framesPerBuffer frames; should it ask for more,
    // every frame is still written.
    while (frames > 0) {
        // sums_ holds one buffer, so a larger request is split: 5000 frames become chunks of 2048,
        // 2048 and 904.
        const size_t n = std::min<size_t>(frames, static_cast<size_t>(framesPerBuffer));
        mixChunk(out, n);
        out += n * channels;
        frames -= n;
    }
}

// Needs mutex_ held by the caller, as it erases voices and moves their positions, and n no larger
// than framesPerBuffer, which sizes sums_.
void AudioOutput::mixChunk(std::int32_t* out, size_t n) {
    const size_t samples = n * channels;
    std::fill_n(sums_.begin(), samples, 0);

    for (auto voice = voices_.begin(); voice != voices_.end();) {
        const Sound& sound = *voice->sound;
        const int c = sound.channels;
        if (!sound.loaded() || (c != 1 && c != 2)) {
            voice = voices_.erase(voice);
            continue;
        }
        // Halving leaves headroom for two voices at full scale: 2147483647 becomes 1073741823 for
        // each, and two add up to 2147483646, which still fits. A third brings the sum to
        // 3221225469, clipped below to 2147483647.
        const double factor = voice->gain * 0.5;
        const std::int64_t available = std::max<std::int64_t>(0, sound.frames - voice->position);
        // A voice near its end adds only what is left: at position 4096 of 5000 frames it gives
        // 904, and the rest of the chunk keeps the other voices' sums.
        const size_t take =
            static_cast<size_t>(std::min<std::int64_t>(available, static_cast<std::int64_t>(n)));
        const std::int32_t* from = sound.samples.data() + voice->position * c;
        if (c == 1) {
            for (size_t i = 0; i < take; ++i) {
                const auto value = static_cast<std::int64_t>(from[i] * factor);
                sums_[2 * i] += value;
                sums_[2 * i + 1] += value;
            }
        } else {
            for (size_t i = 0; i < take * 2; ++i) {
                sums_[i] += static_cast<std::int64_t>(from[i] * factor);
            }
        }
        voice->position += static_cast<std::int64_t>(take);
        if (voice->position >= sound.frames) {
            soundsPlayed_.fetch_add(1, std::memory_order_relaxed);
            voice = voices_.erase(voice);
        } else {
            ++voice;
        }
    }

    constexpr std::int64_t low = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t high = std::numeric_limits<std::int32_t>::max();
    // Every sample is written even without voices, so an empty list yields silence instead of
    // stale buffer contents.
    for (size_t i = 0; i < samples; ++i) {
        out[i] = static_cast<std::int32_t>(std::clamp(sums_[i], low, high));
    }
}

bool AudioOutput::releaseIfIdle() {
    if (!open_) {
        return false;
    }
    {
        // Only the main thread adds voices, so a list found empty here is still empty when close()
        // runs.
        std::lock_guard lock(mutex_);
        if (!voices_.empty()) {
            return false;
        }
    }
    // The cast drops fractions: 179.9 s counts as 179, and the device stays open.
    const auto idle = std::chrono::duration_cast<std::chrono::seconds>(clock_() - lastActivity_);
    if (idle < idleRelease) {
        return false;
    }
    spdlog::debug("Audio: idle for {}s, releasing the device", idle.count());
    close();
    return true;
}

// Voices keep their positions, so they would resume after a reopening unless clearVoices follows.
void AudioOutput::close() {
    if (!open_) {
        return;
    }
    device_->close();
    open_ = false;
}

void AudioOutput::clearVoices() {
    std::lock_guard lock(mutex_);
    voices_.clear();
}

size_t AudioOutput::activeVoiceCount() const {
    std::lock_guard lock(mutex_);
    return voices_.size();
}

}  // namespace kivra
