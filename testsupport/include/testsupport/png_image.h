// 32-bit pixels 0xAARRGGBB (straight alpha) to and from PNG files, for
// golden-image tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct ArgbImage {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // rows top to bottom
};

bool WritePng(const std::string& path, const ArgbImage& image);
// False (and an empty image) when the file is missing or not a PNG.
bool ReadPng(const std::string& path, ArgbImage* image);
// The largest difference of any channel of any pixel; -1 when the sizes differ.
int MaxChannelDifference(const ArgbImage& a, const ArgbImage& b);

}  // namespace testsupport
