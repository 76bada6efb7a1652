/*
 * Decodes a TGA held in memory in two stages. The header fields are read and checked first, and
 * each refusal sets the error text and leaves the image untouched. Then the pixel rows are
 * converted one by one from blue-green-red order to premultiplied RGBA, flipped where the file
 * stores the bottom row first.
 */
#include "app/Tga.h"

namespace kivra {

namespace {

constexpr std::size_t kHeaderSize = 18;
constexpr int kMaxSide = 32768;

// Low byte first, whatever the machine's byte order: 0x80 0x02 gives 128 + 2 * 256 = 640. The
// caller makes sure that offset + 1 is inside the file.
unsigned readWord(const std::vector<unsigned char>& file, std::size_t offset) {
    return static_cast<unsigned>(file[offset]) | static_cast<unsigned>(file[offset + 1]) << 8;
}

}  // namespace

bool decodeTga(const std::vector<unsigned char>& file, TgaImage& image, std::string& error) {
    // From here on at least 19 bytes exist, so the fixed header reads below, up to file[17], stay
    // in bounds.
    if (file.size() <= kHeaderSize) {
        error = "Texture file size is smaller than TGAHeader, file is not a valid TGA image.";
        return false;
    }
    const std::uint64_t idLength = file[0];
    const unsigned colourMapType = file[1];
    const unsigned imageType = file[2];
    const std::uint64_t colourMapLength = readWord(file, 5);
    const std::uint64_t colourMapEntryBits = file[7];
    const int width = static_cast<int>(readWord(file, 12));
    const int height = static_cast<int>(readWord(file, 14));
    const unsigned bitsPerPixel = file[16];
    const bool topFirst = (file[17] & 0x20) != 0;

    if (imageType != 2) {
        error = "Only 24/32bit uncompressed TGAs are supported.";
        return false;
    }
    // Whole bytes only: 24 bits give 3 and 32 give 4, while 16 give 2 and are refused.
    const std::uint64_t bytesPerPixel = bitsPerPixel / 8;
    if (bytesPerPixel < 3) {
        error = "Only 24 and 32bit textures are supported.";
        return false;
    }
    if (width >= kMaxSide || height >= kMaxSide) {
        error = "TGA image is too large (" + std::to_string(width) + "x" + std::to_string(height) +
                "); the largest side is 32767 pixels.";
        return false;
    }
    // A true-colour image may still carry a colour map; its entries sit
    // between the identification field and the pixels.
    const std::uint64_t colourMapBytes =
        colourMapType == 1 ? colourMapLength * ((colourMapEntryBits + 7) / 8) : 0;
    // Entry sizes round up to whole bytes: 256 entries of 15 bits take 256 * 2 = 512 bytes, so
    // with no identification field the pixels start at 18 + 512 = 530.
    const std::uint64_t pixelOffset = kHeaderSize + idLength + colourMapBytes;
    // Computed in 64 bits because 32767 * 32767 * 4 does not fit an int. Bytes after the pixels
    // are allowed and ignored.
    const std::uint64_t pixelBytes = std::uint64_t(width) * std::uint64_t(height) * bytesPerPixel;
    if (file.size() < pixelOffset + pixelBytes) {
        error = "TGA file is shorter than its header says; the image is not loaded.";
        return false;
    }

    image.width = width;
    image.height = height;
    image.rgba.assign(std::size_t(width) * std::size_t(height) * 4, 0);
    for (int y = 0; y < height; ++y) {
        // For a bottom-first image of height 4, file row 0 goes to output row 3 and file row 3 to
        // output row 0.
        const int row = topFirst ? y : height - 1 - y;
        const unsigned char* source = file.data() + pixelOffset + std::uint64_t(y) * width * bytesPerPixel;
        unsigned char* target = image.rgba.data() + std::size_t(row) * width * 4;
        for (int x = 0; x < width; ++x, source += bytesPerPixel, target += 4) {
            unsigned red = source[2], green = source[1], blue = source[0], alpha = 255;
            if (bytesPerPixel == 4) {
                alpha = source[3];
                // Integer division rounds down: red 200 at alpha 128 becomes 25600 / 255 = 100.
                // Alpha 255 leaves colours unchanged and alpha 0 turns them black.
                red = red * alpha / 255;
                green = green * alpha / 255;
                blue = blue * alpha / 255;
            }
            target[0] = static_cast<unsigned char>(red);
            target[1] = static_cast<unsigned char>(green);
            target[2] = static_cast<unsigned char>(blue);
            target[3] = static_cast<unsigned char>(alpha);
        }
    }
    return true;
}

}  // namespace kivra
