/*
 * Reads and writes 32-bit ARGB images through libpng's simplified interface, and measures how far
 * two images differ. Pixels lie in rows without padding, one 32-bit value each.
 */
#include "testsupport/png_image.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>

namespace testsupport {

bool WritePng(const std::string& path, const ArgbImage& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(image.width);
    png.height = png_uint_32(image.height);
    png.format = PNG_FORMAT_BGRA;  // 0xAARRGGBB in little-endian memory
    // The zero stride means tightly packed rows.
    return png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(), 0, nullptr) != 0;
}

bool ReadPng(const std::string& path, ArgbImage* image) {
    *image = ArgbImage();
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
    // Set after the header is read, this makes libpng convert whatever the file holds to the same
    // four channels.
    png.format = PNG_FORMAT_BGRA;
    std::vector<uint32_t> pixels(size_t(png.width) * png.height);
    if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) return false;
    image->width = int(png.width);
    image->height = int(png.height);
    // Reached only after a full decode, so a failed read leaves the image empty.
    image->pixels.swap(pixels);
    return true;
}

// Gives -1 for images of different size, otherwise 0 to 255, with alpha counted like the colours.
int MaxChannelDifference(const ArgbImage& a, const ArgbImage& b) {
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return -1;
    int worst = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        for (int shift = 0; shift < 32; shift += 8) {
            // 0xFF102030 against 0xFF102830 differs by 8, in green.
            const int d =
                std::abs(int((a.pixels[i] >> shift) & 0xFF) - int((b.pixels[i] >> shift) & 0xFF));
            if (d > worst) worst = d;
        }
    return worst;
}

}  // namespace testsupport
