// Reading uncompressed 24- and 32-bit TGA images into premultiplied RGBA,
// first row at the top, as docui's textures want them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kivra {

struct TgaImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;  // width × height × 4, premultiplied, top row first
};

// Decodes a whole TGA file. On failure returns false and `error` holds the
// reason as the user reads it. Files shorter than their header says, images
// of 32768 pixels or more on a side, compressed and colour-mapped image types
// and fewer than 24 bits per pixel are refused. The image identification
// field and a colour map, when present, are skipped.
bool decodeTga(const std::vector<unsigned char>& file, TgaImage& image, std::string& error);

}  // namespace kivra
