// Sound::load: files of the formats the program may be given, written here
// with libsndfile, and the damaged ones a user may have.
#include "LogCapture.h"
#include "SoundFixtures.h"
#include "TempDir.h"
#include "app/sound/Sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace kivra {
namespace {

using test::LogCapture;
using test::TempDir;
using test::writeSoundFile;

// A short rising and falling ramp, `channels` wide, each channel its own sign
// and scale so that a swapped or dropped channel shows.
std::vector<int> testSignal(int frames, int channels) {
    // Samples are interleaved: channel 0 peaks at half of full scale, and channel 1 is the same
    // wave times -0.8. That stays well inside 32 bits, so the cast only drops the fraction.
    std::vector<int> samples;
    for (int f = 0; f < frames; ++f) {
        const double wave = std::sin(2 * M_PI * 440.0 * f / 44100.0) * 0.5;
        for (int c = 0; c < channels; ++c) {
            samples.push_back(static_cast<int>(wave * (c % 2 ? -1 : 1) * (1.0 - 0.2 * c) * 2147483647.0));
        }
    }
    return samples;
}

TEST(SoundLoad, EachFormatDecodesToItsFramesAndChannels) {
    struct Case {
        const char* name;
        int format;
        int channels;
        int rate;
        bool lossless;
        int bits;  // precision the format keeps
    };
    const Case cases[] = {
        {"mono16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, true, 16},
        {"stereo24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 44100, true, 24},
        {"mono.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 44100, true, 16},
        {"stereo.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, 48000, true, 24},
        {"mono.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 44100, false, 0},
        {"stereo.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 22050, false, 0},
    };
    TempDir dir;
    for (const Case& c : cases) {
        // Names the case in any failure below, since the same assertions run for six files.
        SCOPED_TRACE(c.name);
        const int frames = 4410;
        const auto written = testSignal(frames, c.channels);
        ASSERT_TRUE(writeSoundFile(dir.file(c.name), c.format, c.channels, c.rate, written));

        // A new capture for each file, opened after the file is written, so the count of warnings
        // below belongs to this load alone.
        LogCapture log;
        Sound sound;
        ASSERT_TRUE(sound.load(dir.file(c.name))) << log.dump();
        EXPECT_EQ(log.countAtLeast(spdlog::level::warn), 0u) << log.dump();
        EXPECT_EQ(sound.frames, frames) << "the file's own rate changes nothing: no resampling";
        EXPECT_EQ(sound.channels, c.channels);
        // One value per channel and frame, so 4410 frames give 4410 values in mono and 8820 in
        // stereo. This is fatal on a mismatch because the loops below index `samples` by the size
        // of `written`.
        ASSERT_EQ(sound.samples.size(), static_cast<size_t>(frames * c.channels));
        // Lossless formats keep every sample to their precision; Vorbis only
        // the waveform, so there the match is by correlation with the input.
        if (c.lossless) {
            // One step of the file's precision on the 32-bit scale: 2^16 = 65536 for 16 bits, 2^8
            // = 256 for 24. Writing drops the lower bits, so a sample may come back off by up to
            // that much.
            const double step = std::ldexp(1.0, 32 - c.bits);
            for (size_t i = 0; i < written.size(); ++i) {
                ASSERT_NEAR(sound.samples[i], written[i], step) << "sample " << i;
            }
        } else {
            // Normalised correlation: 1 for the same shape at any loudness. Swapped stereo
            // channels would give about -1.6 / 1.64 = -0.98. The sums are doubles because each
            // product can near 2^60 and thousands of them would overflow 64-bit integers.
            double dot = 0, norm = 0, normWritten = 0;
            for (size_t i = 0; i < written.size(); ++i) {
                dot += double(sound.samples[i]) * written[i];
                norm += double(sound.samples[i]) * sound.samples[i];
                normWritten += double(written[i]) * written[i];
            }
            // A silent result makes this 0 / 0, which is NaN, and NaN is not greater than 0.95, so
            // silence fails too.
            EXPECT_GT(dot / std::sqrt(norm * normWritten), 0.95);
        }
    }
}

TEST(SoundLoad, AFileWithMoreThanTwoChannelsIsMixedDownToMono) {
    TempDir dir;
    for (const int channels : {3, 4, 6}) {
        SCOPED_TRACE(channels);
        std::vector<int> samples;
        for (int f = 0; f < 100; ++f) {
            for (int c = 0; c < channels; ++c) {
                // Each channel is a different multiple of the frame's base value, so leaving one
                // out or weighting it wrongly changes the mean. The largest value, 100 * 60000 * 6
                // = 36000000, fits an int.
                samples.push_back((f + 1) * 60000 * (c + 1));  // 24-bit steps, exact in the file
            }
        }
        const std::string path = dir.file("wide" + std::to_string(channels) + ".wav");
        ASSERT_TRUE(writeSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_32, channels, 44100, samples));
        Sound sound;
        ASSERT_TRUE(sound.load(path));
        EXPECT_EQ(sound.channels, 1);
        EXPECT_EQ(sound.frames, 100);
        ASSERT_EQ(sound.samples.size(), 100u);
        for (int f = 0; f < 100; ++f) {
            // The mean of 1 to n is (n + 1) / 2. Frame 0 of three channels holds 60000, 120000 and
            // 180000, and 60000 * 4 / 2 = 120000. The factor 60000 is even, so the division by 2
            // is exact for four channels as well.
            EXPECT_EQ(sound.samples[f], (f + 1) * 60000 * (channels + 1) / 2) << "frame " << f;
        }
    }
}

TEST(SoundLoad, ATruncatedFileKeepsOnlyTheFramesItHas) {
    TempDir dir;
    const auto written = testSignal(10000, 2);
    const std::string path = dir.file("cut.wav");
    ASSERT_TRUE(writeSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, written));
    const auto fullSize = std::filesystem::file_size(path);
    // A stereo 16-bit frame takes 4 bytes, so this removes 7500 frames and leaves about 2500.
    std::filesystem::resize_file(path, fullSize - 30000);  // the header still announces 10000 frames

    Sound sound;
    ASSERT_TRUE(sound.load(path));
    EXPECT_GT(sound.frames, 0);
    EXPECT_LT(sound.frames, 10000);
    ASSERT_EQ(sound.samples.size(), static_cast<size_t>(sound.frames * 2));
    for (size_t i = 0; i < sound.samples.size(); ++i) {
        // 65536 is one 16-bit step, the precision lost when the file was written.
        ASSERT_NEAR(sound.samples[i], written[i], 65536.0) << "sample " << i << " is what the file holds";
    }
}

TEST(SoundLoad, AHeaderAnnouncingAHugeLengthAllocatesOnlyWhatIsThere) {
    TempDir dir;
    const std::string path = dir.file("liar.wav");
    ASSERT_TRUE(writeSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, testSignal(500, 1)));
    // Rewrite the RIFF and data chunk sizes to the largest the format holds.
    {
        // The block closes the stream at its end, which flushes the changed sizes to disk before
        // load opens the file.
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        // Reading through stream buffer iterators leaves the stream's end-of-file flag unset, so
        // the seeks and writes that follow still work.
        std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const auto data = bytes.find("data");
        ASSERT_NE(data, std::string::npos);
        const char huge[4] = {'\xf0', '\xff', '\xff', '\x7f'};
        // The RIFF size comes right after the four-byte tag that starts the file.
        file.seekp(4);
        file.write(huge, 4);
        // The data chunk's size likewise follows its own four-byte tag.
        file.seekp(static_cast<std::streamoff>(data + 4));
        file.write(huge, 4);
    }
    Sound sound;
    ASSERT_TRUE(sound.load(path));
    EXPECT_EQ(sound.frames, 500);
    EXPECT_EQ(sound.samples.size(), 500u);
    // Checks the reserved room as well as the size: a vector grown by doubling from one would end
    // with a capacity of 512 and fail here.
    EXPECT_LE(sound.samples.capacity(), 500u) << "no room kept for frames that never came";
}

TEST(SoundLoad, ASoundLongerThanTheLimitKeepsItsStartWithAWarning) {
    TempDir dir;
    const std::string path = dir.file("long.wav");
    // 44100 frames past the limit, which is one more second at the rate written below.
    const int frames = static_cast<int>(Sound::kMaxFrames) + 44100;
    std::vector<int> samples(static_cast<size_t>(frames), 1 << 20);
    ASSERT_TRUE(writeSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, samples));

    LogCapture log;
    Sound sound;
    ASSERT_TRUE(sound.load(path));
    EXPECT_EQ(sound.frames, Sound::kMaxFrames);
    EXPECT_EQ(sound.samples.size(), static_cast<size_t>(Sound::kMaxFrames));
    EXPECT_TRUE(log.contains(spdlog::level::warn, "longer than 30 s")) << log.dump();
}

TEST(SoundLoad, AMissingOrUnreadableFileLeavesTheSoundEmptyWithAWarning) {
    TempDir dir;
    const std::string notSound = dir.write("notes.wav", "these are not samples");
    const std::string noFrames = dir.file("empty.wav");
    // A well-formed header with no frames behind it: load must report this as a failure, not as a
    // loaded sound of length zero.
    ASSERT_TRUE(writeSoundFile(noFrames, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, {}));
    for (const std::string& path : {dir.file("missing.wav"), notSound, noFrames, std::string()}) {
        SCOPED_TRACE(path);
        LogCapture log;
        // A new object for each path, so the empty state checked below cannot be left over from an
        // earlier case.
        Sound sound;
        EXPECT_FALSE(sound.load(path));
        EXPECT_FALSE(sound.loaded());
        EXPECT_EQ(sound.frames, 0);
        EXPECT_TRUE(
            log.contains(spdlog::level::warn, "sound: failed to load '" + path + "' (missing or invalid)"))
            << log.dump();
    }
}

}  // namespace
}  // namespace kivra
