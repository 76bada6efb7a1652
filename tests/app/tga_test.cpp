// The TGA reader behind docui's image loading.
#include "app/Tga.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivra {
namespace {

using Bytes = std::vector<unsigned char>;

// An 18-byte header followed by `pixels`.
Bytes tga(int type, int width, int height, int bits, int descriptor, const Bytes& pixels, int idLength = 0,
          int colourMapType = 0, int colourMapLength = 0, int colourMapBits = 0) {
    // Starts from zeros, so the header fields not set below stay 0. Two-byte fields are stored low
    // byte first: a width of 32767 becomes 0xff, 0x7f.
    Bytes file(18, 0);
    file[0] = static_cast<unsigned char>(idLength);
    file[1] = static_cast<unsigned char>(colourMapType);
    file[2] = static_cast<unsigned char>(type);
    file[5] = static_cast<unsigned char>(colourMapLength & 0xff);
    file[6] = static_cast<unsigned char>(colourMapLength >> 8);
    file[7] = static_cast<unsigned char>(colourMapBits);
    file[12] = static_cast<unsigned char>(width & 0xff);
    file[13] = static_cast<unsigned char>(width >> 8);
    file[14] = static_cast<unsigned char>(height & 0xff);
    file[15] = static_cast<unsigned char>(height >> 8);
    file[16] = static_cast<unsigned char>(bits);
    file[17] = static_cast<unsigned char>(descriptor);
    for (unsigned char byte : pixels) file.push_back(byte);
    return file;
}

TEST(Tga, BottomUpTwentyFourBitImageComesOutTopRowFirstInRgb) {
    // Stored bottom row first, each pixel blue, green, red.
    const Bytes pixels = {1, 2, 3, 4,  5,  6,    // bottom row: (r3 g2 b1) (r6 g5 b4)
                          7, 8, 9, 10, 11, 12};  // top row
    TgaImage image;
    std::string error;
    ASSERT_TRUE(decodeTga(tga(2, 2, 2, 24, 0, pixels), image, error)) << error;
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 2);
    // The first stored pixel, 1 2 3, opens the bottom row, so it comes out as 3 2 1 255 at byte 8.
    // Files without alpha get 255.
    EXPECT_EQ(image.rgba, (Bytes{9, 8, 7, 255, 12, 11, 10, 255, 3, 2, 1, 255, 6, 5, 4, 255}));

    // With the top-first bit the rows stay in file order.
    ASSERT_TRUE(decodeTga(tga(2, 2, 2, 24, 0x20, pixels), image, error)) << error;
    // The same image object is decoded into twice, so the second result must replace the first and
    // not be appended to it.
    EXPECT_EQ(image.rgba, (Bytes{3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255, 12, 11, 10, 255}));
}

TEST(Tga, ThirtyTwoBitPixelsArePremultiplied) {
    TgaImage image;
    std::string error;
    ASSERT_TRUE(decodeTga(tga(2, 1, 1, 32, 0, {200, 100, 50, 128}), image, error)) << error;
    // Red is 50 * 128 / 255 = 25.1, green 50.2 and blue 100.4. Rounding down or to nearest gives
    // the same bytes, and alpha itself is unchanged.
    EXPECT_EQ(image.rgba, (Bytes{25, 50, 100, 128}));
}

TEST(Tga, IdentificationFieldAndColourMapAreSkipped) {
    // Three bytes of identification and a two-entry 24-bit colour map before the pixel.
    Bytes extra = {'a', 'b', 'c', 0, 0, 0, 0, 0, 0, 10, 20, 30};
    TgaImage image;
    std::string error;
    // The pixel starts after 3 bytes of identification and 2 * 3 bytes of map, at byte 9 of
    // `extra`. The image type is still 2, so the map is passed over and not used to look up
    // colours.
    ASSERT_TRUE(decodeTga(tga(2, 1, 1, 24, 0, extra, 3, 1, 2, 24), image, error)) << error;
    EXPECT_EQ(image.rgba, (Bytes{30, 20, 10, 255}));
}

TEST(Tga, RefusesWhatItCannotReadSafely) {
    struct Case {
        const char* name;
        Bytes file;
        const char* message;
    };
    // The oversized files also hold far too few pixels, yet "too large" is expected: the size
    // limit has to be checked before the data length. The 4 x 4 case needs 48 bytes and has 6.
    const std::vector<Case> cases = {
        {"empty file", {}, "smaller than TGAHeader"},
        {"header only", tga(2, 1, 1, 24, 0, {}), "smaller than TGAHeader"},
        {"compressed", tga(10, 1, 1, 24, 0, {1, 2, 3}), "Only 24/32bit uncompressed TGAs are supported."},
        {"sixteen bits", tga(2, 1, 1, 16, 0, {1, 2}), "Only 24 and 32bit textures are supported."},
        {"short pixel data", tga(2, 4, 4, 24, 0, {1, 2, 3, 4, 5, 6}), "shorter than its header says"},
        {"identification field past the end", tga(2, 1, 1, 24, 0, {1, 2, 3}, 200),
         "shorter than its header says"},
        {"too wide", tga(2, 32768, 1, 24, 0, {1, 2, 3}), "too large"},
        {"too high", tga(2, 1, 65535, 32, 0, {1, 2, 3, 4}), "too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TgaImage image;
        std::string error;
        EXPECT_FALSE(decodeTga(c.file, image, error));
        // Looks for a part of the message, so the reader may add details around it.
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST(Tga, LargestAllowedSideIsRead) {
    // 32767 is one less than the width refused above. The row takes 98301 bytes in the file and
    // 131068 once alpha is added.
    Bytes pixels(32767 * 3, 7);
    TgaImage image;
    std::string error;
    ASSERT_TRUE(decodeTga(tga(2, 32767, 1, 24, 0, pixels), image, error)) << error;
    EXPECT_EQ(image.rgba.size(), 32767u * 4);
}

}  // namespace
}  // namespace kivra
