// SoundBank: names from the configuration, the device's life (opened by the
// first sound, released after three idle minutes, missing altogether), the
// mute switch, and the sound files the program ships.
#include "LogCapture.h"
#include "SoundFixtures.h"
#include "TempDir.h"
#include "app/sound/SoundBank.h"
#include "config/Configuration.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kivra {
namespace {

using namespace std::chrono_literals;
using test::FakeAudioDevice;
using test::FakeDeviceState;
using test::LogCapture;
using test::ManualClock;
using test::TempDir;
using test::writeSoundFile;

// Plays sounds through a SoundBank on a fake audio device whose state the tests can read and set,
// with a clock they move by hand. A configuration names the sound files, play() opens the device
// when needed and adds a voice, and pulling blocks from the device plays the voices to their end.
// releaseIfIdle() closes the device again after a quiet time. The last tests leave the fakes
// aside: one uses the real audio library, the others measure the sound files named in the shipped
// configuration.
struct Bank {
    // Shared with the fake device, which the bank takes ownership of, so the test can still see
    // and change the state. It is declared before `bank` because the bank's initializer uses it.
    std::shared_ptr<FakeDeviceState> device = std::make_shared<FakeDeviceState>();
    ManualClock clock;
    SoundBank bank{std::make_unique<FakeAudioDevice>(device), clock.function()};

    // Lets the device play until every voice has ended.
    void drain() {
        // Bounded, so that a voice that does not end makes the test fail on its counts instead of
        // hanging it.
        for (int i = 0; i < 100 && bank.activeVoiceCount() > 0; ++i) {
            device->pull();
        }
    }
};

Configuration configWith(const nlohmann::json& sounds) {
    Configuration config;
    config.root = nlohmann::json::object();
    // A null argument leaves the key out altogether, which is how the tests get a configuration
    // without `sounds`.
    if (!sounds.is_null()) {
        config.root["sounds"] = sounds;
    }
    // Set by hand because no file is read here.
    config.loaded = true;
    return config;
}

std::string writeClick(const TempDir& dir, const std::string& name, int frames = 3000) {
    const std::string path = dir.file(name);
    std::vector<int> samples;
    for (int i = 0; i < frames; ++i) {
        // A sine that fades to nothing, at most 1e9 on the 32-bit scale and so a little under half
        // of full level. At 44100 frames a second the default 3000 frames last about 68 ms.
        samples.push_back(static_cast<int>(std::sin(i * 0.3) * (frames - i) / frames * 1e9));
    }
    // An EXPECT rather than an ASSERT, since gtest's ASSERT macros return without a value and
    // cannot be used in a function that returns one.
    EXPECT_TRUE(writeSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, samples));
    return path;
}

TEST(SoundBankConfig, LoadsEveryNamedFileAndWarnsOnceAboutEachBadEntry) {
    TempDir dir;
    Bank b;
    LogCapture log;
    b.bank.loadFromConfig(configWith({{"move", writeClick(dir, "click.wav")},
                                      {"clash", dir.file("gone.wav")},
                                      {"correct", 5},
                                      {"error", writeClick(dir, "error.wav", 500)}}));
    EXPECT_TRUE(log.contains(spdlog::level::warn, "sound: failed to load '" + dir.file("gone.wav") + "'"));
    EXPECT_TRUE(log.contains(spdlog::level::warn, "\"correct\""));
    EXPECT_EQ(log.countAtLeast(spdlog::level::warn), 2u) << log.dump();
    EXPECT_FALSE(b.device->isOpen) << "loading touches no device";

    log.clear();
    // Of these names `move` and `error` have sounds, hence the count of 2 below. `clash` was
    // already reported while loading and stays quiet now, so the single warning left is the one
    // for `correct`.
    for (const char* name : {"move", "clash", "clash", "error"}) {
        b.bank.play(name);
    }
    b.bank.play("correct");  // not a path in the configuration: an unknown name, warned about once
    b.bank.play("correct");
    b.drain();
    EXPECT_EQ(b.bank.soundsPlayed(), 2u) << "the silent names play nothing and count nothing";
    EXPECT_EQ(log.countAtLeast(spdlog::level::warn), 1u) << log.dump();
    EXPECT_TRUE(log.contains(spdlog::level::warn, "sound: failed to load '' (missing or invalid)"));
}

TEST(SoundBankConfig, AMissingOrMistypedSoundsObjectLoadsNothingAndEndsNothing) {
    struct Case {
        nlohmann::json sounds;
        size_t warnings;
    };
    // A missing object is a normal configuration and gives no warning; one of the wrong type gives
    // exactly one.
    const Case cases[] = {{nullptr, 0}, {nlohmann::json::array({"a.wav"}), 1}, {"sounds.wav", 1}, {42, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sounds.dump());
        LogCapture log;
        Bank b;
        b.bank.loadFromConfig(configWith(c.sounds));
        EXPECT_EQ(log.countAtLeast(spdlog::level::warn), c.warnings) << log.dump();
    }
    Bank b;
    b.bank.loadFromConfig(Configuration());  // never loaded: null root
}

TEST(SoundBankDevice, TheFirstSoundOpensAndStartsTheDeviceLaterOnesReuseIt) {
    TempDir dir;
    Bank b;
    b.bank.loadFromConfig(configWith({{"move", writeClick(dir, "click.wav")}}));
    EXPECT_FALSE(b.bank.deviceOpen());
    EXPECT_EQ(b.device->openAttempts, 0) << "construction and loading leave the audio library alone";

    b.bank.play("move");
    EXPECT_TRUE(b.bank.deviceOpen());
    EXPECT_EQ(b.device->starts, 1);
    b.bank.play("move");
    b.bank.play("move");
    // Sounds overlap: three plays before the device pulls anything make three voices on one
    // stream.
    EXPECT_EQ(b.bank.activeVoiceCount(), 3u);
    EXPECT_EQ(b.device->opens, 1);
    EXPECT_EQ(b.device->starts, 1) << "a running stream is not started again";
    b.drain();
    EXPECT_EQ(b.bank.soundsPlayed(), 3u);
}

TEST(SoundBankDevice, IsReleasedAfterThreeIdleMinutesAndOpenedAgainByTheNextSound) {
    TempDir dir;
    Bank b;
    b.bank.loadFromConfig(configWith({{"move", writeClick(dir, "click.wav")}}));
    b.bank.play("move");
    // Far beyond three minutes, but the voice has not been pulled yet, and closing the device now
    // would lose it.
    b.clock.advance(10min);
    b.bank.releaseIfIdle();
    EXPECT_TRUE(b.bank.deviceOpen()) << "a voice still waits to be played";

    b.drain();
    b.bank.play("move");  // the idle time counts from the latest sound
    b.drain();
    b.clock.advance(179s);
    b.bank.releaseIfIdle();
    EXPECT_TRUE(b.bank.deviceOpen());
    EXPECT_EQ(b.device->closes, 0);

    b.clock.advance(999ms);  // 179.999 s: whole seconds count
    b.bank.releaseIfIdle();
    EXPECT_TRUE(b.bank.deviceOpen());

    // This makes 180 whole seconds. At 179.999 the fraction was dropped and left 179, which was
    // not enough.
    b.clock.advance(1ms);
    b.bank.releaseIfIdle();
    EXPECT_FALSE(b.bank.deviceOpen());
    EXPECT_EQ(b.device->closes, 1);
    b.bank.releaseIfIdle();
    EXPECT_EQ(b.device->closes, 1);

    b.bank.play("move");
    EXPECT_TRUE(b.bank.deviceOpen());
    EXPECT_EQ(b.device->opens, 2);
    EXPECT_TRUE(b.device->running);
    b.drain();
    EXPECT_EQ(b.bank.soundsPlayed(), 3u);
}

TEST(SoundBankDevice, NoDeviceGivesOneWarningAndIsNotTriedOnEveryStone) {
    TempDir dir;
    Bank b;
    b.device->failOpen = true;
    b.bank.loadFromConfig(configWith({{"move", writeClick(dir, "click.wav")}}));
    LogCapture log;
    // Fifty plays, one second apart. The first one fails to open the device, and the others fall
    // within the retry interval and give up without trying.
    for (int stone = 0; stone < 50; ++stone) {
        b.bank.play("move");
        b.clock.advance(1s);
    }
    EXPECT_EQ(b.device->openAttempts, 1);
    EXPECT_EQ(log.countAtLeast(spdlog::level::warn), 1u) << log.dump();
    EXPECT_EQ(log.countAtLeast(spdlog::level::err), 0u) << "a machine without sound is not an error";
    EXPECT_TRUE(log.contains(spdlog::level::warn, "Audio: init failed, skipping sound"));
    EXPECT_EQ(b.bank.activeVoiceCount(), 0u);
    EXPECT_FALSE(b.bank.deviceOpen());

    // A while later it is tried again, quietly.
    b.clock.advance(AudioOutput::retryAfterFailure);
    b.bank.play("move");
    EXPECT_EQ(b.device->openAttempts, 2);
    EXPECT_EQ(log.countAtLeast(spdlog::level::warn), 1u) << log.dump();

    // A device that turns up is used.
    b.device->failOpen = false;
    // Exactly the retry interval after the last failed attempt, which is enough for a new one.
    b.clock.advance(AudioOutput::retryAfterFailure);
    b.bank.play("move");
    EXPECT_TRUE(b.bank.deviceOpen());
    b.drain();
    // Sounds played without a device are dropped, not saved up: of 52 plays only the last one is
    // heard.
    EXPECT_EQ(b.bank.soundsPlayed(), 1u);
}

TEST(SoundBankDevice, AStreamThatDoesNotStartKeepsItsVoiceForTheNextStart) {
    TempDir dir;
    Bank b;
    b.bank.loadFromConfig(configWith({{"move", writeClick(dir, "click.wav")}}));
    // Here the device opens and its stream refuses to start. Unlike the sounds of a device that
    // cannot be opened, the voices are kept: five wait, and once the stream starts all six are
    // played.
    b.device->failStart = "Device unavailable";
    LogCapture log;
    for (int stone = 0; stone < 5; ++stone) {
        b.bank.play("move");
    }
    EXPECT_TRUE(log.contains(spdlog::level::warn, "Audio: Pa_StartStream failed: Device unavailable"));
    EXPECT_EQ(log.countAtLeast(spdlog::level::warn), 1u) << log.dump();
    EXPECT_EQ(b.bank.activeVoiceCount(), 5u);

    b.device->failStart.clear();
    b.bank.play("move");
    EXPECT_TRUE(b.device->running);
    b.drain();
    EXPECT_EQ(b.bank.soundsPlayed(), 6u);
}

TEST(SoundBankMute, AMutedBankOpensNoDeviceAndLoadsNothing) {
    TempDir dir;
    Bank b;
    b.bank.loadFromConfig(configWith({{"move", writeClick(dir, "click.wav")}}));
    b.bank.setMuted(true);
    EXPECT_TRUE(b.bank.muted());
    LogCapture log;
    // Muting is checked before the name is looked up. That is why the unknown name gives its one
    // warning only after the bank is unmuted, and the muted `move` is not made up for later.
    b.bank.play("move");
    b.bank.play("undefined");
    EXPECT_EQ(b.device->openAttempts, 0);
    EXPECT_EQ(b.bank.activeVoiceCount(), 0u);
    EXPECT_EQ(log.countAtLeast(spdlog::level::warn), 0u) << "the unknown name was not even looked up";

    b.bank.setMuted(false);
    b.bank.play("undefined");
    EXPECT_EQ(log.countAtLeast(spdlog::level::warn), 1u) << log.dump();
    b.bank.play("move");
    b.drain();
    EXPECT_EQ(b.bank.soundsPlayed(), 1u);
}

TEST(SoundBankDevice, ShutdownClosesTheDeviceWithVoicesStillPlaying) {
    TempDir dir;
    auto device = std::make_shared<FakeDeviceState>();
    {
        SoundBank bank(std::make_unique<FakeAudioDevice>(device));
        bank.loadFromConfig(configWith({{"move", writeClick(dir, "click.wav")}}));
        bank.play("move");
        bank.play("move");
        EXPECT_EQ(bank.activeVoiceCount(), 2u);
    }
    // The bank's destructor has closed the device; `device` keeps the state alive so that it can
    // be read after the block.
    EXPECT_EQ(device->closes, 1);
    EXPECT_FALSE(device->isOpen);
}

// The real audio library on whatever this machine has. With no sound card
// (the usual test machine) that is one warning; either way no error, and
// none of ALSA's or JACK's own diagnostics reach stderr.
TEST(SoundBankDevice, TheRealDeviceOpensOrFailsQuietly) {
    TempDir dir;
    const std::string path = dir.file("silence.wav");
    ASSERT_TRUE(writeSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, std::vector<int>(441, 0)));
    LogCapture log;
    testing::internal::CaptureStderr();
    {
        // The bank is built and destroyed while stderr is captured, so messages from opening and
        // from closing the audio library are both caught. The file holds 441 zero samples, 10 ms
        // of silence.
        SoundBank bank;
        bank.loadFromConfig(configWith({{"move", path}}));
        bank.play("move");
        bank.play("move");
    }
    const std::string stderrText = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.countAtLeast(spdlog::level::err), 0u) << log.dump();
    EXPECT_LE(log.countAtLeast(spdlog::level::warn), 1u) << log.dump();
    EXPECT_EQ(stderrText.find("ALSA lib"), std::string::npos) << stderrText;
    EXPECT_EQ(stderrText.find("jack"), std::string::npos) << stderrText;
}

// ---------------------------------------------------------------------------
// The shipped effects
// ---------------------------------------------------------------------------

struct Shipped {
    const char* name;
    double minMs;
    double maxMs;
};

TEST(ShippedSounds, AreShortCleanMonoEffectsAtTheOutputRate) {
    const Shipped effects[] = {
        {"move", 60, 120}, {"clash", 60, 200}, {"correct", 200, 600}, {"error", 200, 600}};
    Configuration config((test::sourceDir() / "config" / "en.json").string());
    ASSERT_TRUE(config.loaded);
    const auto& sounds = config.root.at("sounds");
    for (const Shipped& effect : effects) {
        SCOPED_TRACE(effect.name);
        const std::string path = (test::sourceDir() / sounds.at(effect.name).get<std::string>()).string();
        // Zeroed because libsndfile expects the format field to be 0 when it opens a file for
        // reading.
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << path;
        sf_close(file);
        EXPECT_EQ(info.samplerate, AudioOutput::sampleRate) << "played without resampling";

        LogCapture log;
        Sound sound;
        ASSERT_TRUE(sound.load(path));
        EXPECT_EQ(sound.channels, 1);
        const double ms = sound.frames * 1000.0 / AudioOutput::sampleRate;
        EXPECT_GE(ms, effect.minMs);
        EXPECT_LE(ms, effect.maxMs);

        // Loud enough, never clipped, no click at either end, no offset.
        double peak = 0, sum = 0;
        for (const std::int32_t s : sound.samples) {
            // Converted to double before abs, since the lowest 32-bit value has no positive
            // counterpart in its own type.
            peak = std::max(peak, std::abs(double(s)));
            sum += s;
        }
        // 2 to the power of 31, the full level of a 32-bit sample, so the limits below are
        // fractions of full level.
        const double full = 2147483648.0;
        EXPECT_GT(peak / full, 0.5);
        EXPECT_LT(peak / full, 0.95);
        EXPECT_LT(std::abs(sum / sound.frames) / full, 0.01);
        EXPECT_LT(std::abs(double(sound.samples.front())) / full, 0.01);
        EXPECT_LT(std::abs(double(sound.samples.back())) / full, 0.001);
    }
}

TEST(ShippedSounds, TheStoneClickIsASharpAttackThatDiesAwayQuickly) {
    Configuration config((test::sourceDir() / "config" / "en.json").string());
    Sound click;
    ASSERT_TRUE(click.load((test::sourceDir() / config.root["sounds"]["move"].get<std::string>()).string()));
    auto rms = [&](double fromMs, double toMs) {
        // 44.1 samples make a millisecond, so 50 to 80 ms are samples 2205 to 3528, with the end
        // cut to the sound's length. The sound has to last beyond 50 ms for that window to hold
        // anything; the test above asks for at least 60.
        const auto from = static_cast<size_t>(fromMs * 44.1);
        const auto to = std::min(click.samples.size(), static_cast<size_t>(toMs * 44.1));
        double sum = 0;
        for (size_t i = from; i < to; ++i) {
            sum += double(click.samples[i]) * click.samples[i];
        }
        return std::sqrt(sum / double(to - from));
    };
    // 30 dB means that the opening is more than about 31 times as strong as the later window.
    EXPECT_GT(20 * std::log10(rms(0, 10) / rms(50, 80)), 30.0) << "decays by 30 dB within 50 ms";
    // Mostly above the low thump: count zero crossings in the first 20 ms.
    int crossings = 0;
    for (size_t i = 1; i < static_cast<size_t>(20 * 44.1); ++i) {
        crossings += (click.samples[i - 1] < 0) != (click.samples[i] < 0);
    }
    // A wave crosses zero twice per cycle, so crossings per second divided by 2 give a frequency.
    // More than 1000 Hz needs over 40 crossings within these 20 ms.
    EXPECT_GT(crossings / 0.020 / 2, 1000.0) << "a bright tick, not a thud";
}

}  // namespace
}  // namespace kivra
