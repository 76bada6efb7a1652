// The mixer, driven the way the audio device drives it: voices added by play,
// buffers pulled through the callback on the test's own thread.
#include "SoundFixtures.h"
#include "app/sound/AudioOutput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace kivra {
namespace {

using test::FakeAudioDevice;
using test::FakeDeviceState;
using test::monoSound;

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
// Frames, not samples: a buffer holds two values per frame. The test that pulls beyond one buffer
// relies on this being 2048.
constexpr unsigned long kBuffer = AudioOutput::framesPerBuffer;

// The test and the fake device share one state object, so pull reaches the callback of the output
// that owns the device. `device` must stay declared before `output`, whose initialiser uses it.
struct Mixer {
    std::shared_ptr<FakeDeviceState> device = std::make_shared<FakeDeviceState>();
    AudioOutput output{std::make_unique<FakeAudioDevice>(device)};

    std::vector<std::int32_t> pull(unsigned long frames = kBuffer) { return device->pull(frames); }
};

// Left values are even and not negative, right ones odd and negative: frame 3 holds 6 and -7. A
// swapped or repeated channel therefore shows.
Sound stereoSound(std::int64_t frames) {
    Sound sound;
    sound.frames = frames;
    sound.channels = 2;
    for (std::int64_t i = 0; i < frames; ++i) {
        sound.samples.push_back(static_cast<std::int32_t>(i * 2));       // left
        sound.samples.push_back(static_cast<std::int32_t>(-i * 2 - 1));  // right
    }
    return sound;
}

TEST(SoundMix, AMonoSoundPlaysOnBothChannelsAtHalfItsGainAndIsCountedWhenItEnds) {
    Mixer mixer;
    const Sound sound =
        monoSound(1000, [](std::int64_t i) { return static_cast<std::int32_t>(1000 + i * 7); });
    mixer.output.play(sound, 1.0);
    EXPECT_EQ(mixer.output.activeVoiceCount(), 1u);

    const auto out = mixer.pull();
    for (size_t i = 0; i < 1000; ++i) {
        // Integer division truncates as the mixer does: frame 1 holds 1007 and plays as 503.
        ASSERT_EQ(out[2 * i], (1000 + static_cast<std::int32_t>(i) * 7) / 2) << "frame " << i;
        ASSERT_EQ(out[2 * i + 1], out[2 * i]) << "frame " << i;
    }
    // Index 2000 is the first value after 1000 stereo frames.
    for (size_t i = 2000; i < out.size(); ++i) {
        ASSERT_EQ(out[i], 0) << "sample " << i << " after the sound's end is silence";
    }
    // The voice ends inside this buffer, so it is counted and removed by the same pull, without
    // waiting for the next one.
    EXPECT_EQ(mixer.output.soundsPlayed(), 1u);
    EXPECT_EQ(mixer.output.activeVoiceCount(), 0u);

    const auto next = mixer.pull();
    EXPECT_EQ(next, std::vector<std::int32_t>(next.size(), 0)) << "nothing plays once the voice is gone";
    EXPECT_EQ(mixer.output.soundsPlayed(), 1u);
}

TEST(SoundMix, AStereoSoundSpansBuffersKeepsItsChannelsAndIsCountedOnce) {
    Mixer mixer;
    const Sound sound = stereoSound(5000);
    mixer.output.play(sound, 1.0);

    std::vector<std::int32_t> played;
    // Three buffers hold 6144 frames, so the sound ends 904 frames into the third and the count
    // must stay 0 until that one is pulled.
    for (int buffer = 0; buffer < 3; ++buffer) {
        EXPECT_EQ(mixer.output.soundsPlayed(), 0u) << "still playing before buffer " << buffer;
        const auto out = mixer.pull();
        played.insert(played.end(), out.begin(), out.end());
    }
    EXPECT_EQ(mixer.output.soundsPlayed(), 1u);
    for (size_t frame = 0; frame < 5000; ++frame) {
        // Both sides truncate toward zero: the right value of frame 1 is -3 and plays as -1.
        ASSERT_EQ(played[2 * frame], sound.samples[2 * frame] / 2) << "left of frame " << frame;
        ASSERT_EQ(played[2 * frame + 1], sound.samples[2 * frame + 1] / 2) << "right of frame " << frame;
    }
    for (size_t i = 10000; i < played.size(); ++i) {
        ASSERT_EQ(played[i], 0) << "sample " << i;
    }
    mixer.pull();
    EXPECT_EQ(mixer.output.soundsPlayed(), 1u);
}

TEST(SoundMix, AShorterSecondVoiceAddsSilenceAfterItsEnd) {
    Mixer mixer;
    // Exactly one buffer long, so this voice ends on the buffer's last frame and must still be
    // counted in that pull.
    const Sound longer = monoSound(2048, [](std::int64_t) { return 1000; });
    const Sound shorter = monoSound(100, [](std::int64_t) { return 600; });
    mixer.output.play(longer, 1.0);
    mixer.output.play(shorter, 1.0);

    const auto out = mixer.pull();
    // 1000 / 2 + 600 / 2 = 800 while both voices sound. Index 2 * 99 + 1 is the right value of the
    // shorter one's last frame.
    EXPECT_EQ(out[0], 800);
    EXPECT_EQ(out[2 * 99 + 1], 800);
    EXPECT_EQ(out[2 * 100], 500) << "the second voice's end adds nothing, not the first voice again";
    EXPECT_EQ(out[2 * 2047 + 1], 500);
    EXPECT_EQ(mixer.output.soundsPlayed(), 2u);
}

TEST(SoundMix, GainIsHalvedTruncatedTowardZeroAndClampedToOne) {
    struct Case {
        std::int32_t sample;
        double volume;
        std::int32_t expected;
    };
    const Case cases[] = {
        {kMax, 1.0, 1073741823},    // full scale at full volume
        {kMin, 1.0, -1073741824},   //
        {1001, 1.0, 500},           // 500.5 truncates down
        {-1001, 1.0, -500},         // and toward zero below it
        {1000, 0.25, 125},          //
        {1000, 2.5, 500},           // a push longer than one unit plays at full volume
        {1000, -1.0, 0},            //
        {1000, std::nan(""), 0},    //
        {kMax, 1e300, 1073741823},  //
    };
    // The volume is limited to 0..1 before it is halved: 2.5 acts as 1 and gives 500, -1 gives 0,
    // and 1000 at 0.25 gives 125. NaN needs its own care because comparisons with it are false, so
    // a plain clamp can let it through.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sample << " at " << c.volume);
        Mixer mixer;
        const Sound sound = monoSound(1, [&](std::int64_t) { return c.sample; });
        mixer.output.play(sound, c.volume);
        const auto out = mixer.pull();
        EXPECT_EQ(out[0], c.expected);
        EXPECT_EQ(out[1], c.expected);
    }
}

TEST(SoundMix, LoudVoicesTogetherClipInsteadOfWrappingAround) {
    for (const std::int32_t peak : {kMax, kMin}) {
        SCOPED_TRACE(peak);
        Mixer mixer;
        const Sound sound = monoSound(10, [&](std::int64_t) { return peak; });
        // Five voices at half of full scale sum to 5 * 1073741823 = 5368709115, far outside 32
        // bits, so the sum has to be limited and not just stored.
        for (int voice = 0; voice < 5; ++voice) {
            mixer.output.play(sound, 1.0);
        }
        const auto out = mixer.pull();
        EXPECT_EQ(out[0], peak > 0 ? kMax : kMin);
        // Ten frames fill indexes 0 to 19, so 19 is the last clipped value and 20 the first silent
        // one.
        EXPECT_EQ(out[19], peak > 0 ? kMax : kMin);
        EXPECT_EQ(out[20], 0);
        EXPECT_EQ(mixer.output.soundsPlayed(), 5u);
    }
}

TEST(SoundMix, AVoiceOfASoundWithoutSamplesIsDroppedUncounted) {
    Mixer mixer;
    const Sound empty;
    Sound wide = monoSound(10, [](std::int64_t) { return 1; });
    // Ten samples at four channels do not match the ten frames claimed, which would need forty.
    wide.channels = 4;  // not something Sound::load makes; the mixer must not read past it anyway
    const Sound real = monoSound(10, [](std::int64_t) { return 300; });
    mixer.output.play(empty, 1.0);
    mixer.output.play(wide, 1.0);
    mixer.output.play(real, 1.0);
    // play accepts all three; the two unusable voices go only when the next buffer is mixed.
    EXPECT_EQ(mixer.output.activeVoiceCount(), 3u);

    const auto out = mixer.pull();
    EXPECT_EQ(out[0], 150);
    EXPECT_EQ(mixer.output.activeVoiceCount(), 0u);
    EXPECT_EQ(mixer.output.soundsPlayed(), 1u);
}

TEST(SoundMix, EveryRequestedFrameIsWrittenEvenBeyondOneBuffer) {
    Mixer mixer;
    const Sound sound = monoSound(4000, [](std::int64_t) { return 2000; });
    mixer.output.play(sound, 1.0);
    // 3048 frames in one request, more than the usual 2048, so a mixer that stops after one
    // buffer's worth would leave the tail unwritten.
    const auto out = mixer.pull(kBuffer + 1000);
    for (size_t frame = 0; frame < kBuffer + 1000; ++frame) {
        ASSERT_EQ(out[2 * frame], 1000) << "frame " << frame;
        ASSERT_EQ(out[2 * frame + 1], 1000) << "frame " << frame;
    }
    EXPECT_EQ(mixer.output.soundsPlayed(), 0u) << "952 frames are still to come";
    mixer.pull();
    EXPECT_EQ(mixer.output.soundsPlayed(), 1u);
}

TEST(SoundMix, PlayingWhileTheCallbackThreadMixesLosesNoVoice) {
    Mixer mixer;
    // Longer than the 256 frames mixed per call below, so every voice lives across at least two
    // calls while new ones are being added.
    const Sound sound = monoSound(300, [](std::int64_t i) { return static_cast<std::int32_t>(i); });
    mixer.output.play(sound, 1.0);  // opens the device, so the callback has its output
    std::atomic<bool> done{false};
    // Calls mix directly instead of pulling from the device. `mixer` and `sound` are declared
    // earlier and outlive the thread, which is joined below.
    std::thread callback([&] {
        std::vector<std::int32_t> out(kBuffer * 2);
        while (!done.load()) {
            mixer.output.mix(out.data(), 256);
        }
    });
    // Starts at 1 because the voice played above is the first of the 500.
    for (int i = 1; i < 500; ++i) {
        mixer.output.play(sound, 0.5);
        if (i % 50 == 0) {
            std::this_thread::yield();
        }
    }
    // Wait for the voices to run out before stopping the thread: it is the only one mixing, so
    // stopping it sooner would leave voices unfinished and the count short.
    while (mixer.output.activeVoiceCount() > 0) {
        std::this_thread::yield();
    }
    done = true;
    // Joining first means no mix call is still running when the total is read.
    callback.join();
    EXPECT_EQ(mixer.output.soundsPlayed(), 500u);
}

}  // namespace
}  // namespace kivra
