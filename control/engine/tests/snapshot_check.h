// Reading snapshots back for the tests: BMP and JPEG to top-down BGRA
// pictures, compared with a reference picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace enginetest {

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> bgra;  // top-down rows
    bool Empty() const { return width <= 0 || height <= 0; }
};

// A 24- or 32-bit BMP file's picture; empty when it is none.
Picture BmpPicture(const std::vector<uint8_t>& file);
// A JPEG's picture (libjpeg); empty when it does not decode.
Picture JpegPicture(const std::vector<uint8_t>& file);
// Raw BGRA of the size given (ffmpeg -pix_fmt bgra -f rawvideo).
Picture RawPicture(const std::vector<uint8_t>& bytes, int width, int height);
// The picture at another size, each pixel taken from the nearest source
// pixel centre (as a renderer stretches without filtering).
Picture Scaled(const Picture& from, int width, int height);
// Largest difference of one colour level (alpha ignored); -1 when the sizes differ.
int LargestDifference(const Picture& a, const Picture& b);
// Mean absolute difference of the colour levels as a share of 255; 1 when the sizes differ.
double MeanError(const Picture& a, const Picture& b);

}  // namespace enginetest
