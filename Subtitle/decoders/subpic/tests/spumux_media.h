// What the sub-picture tests share about the spumux media: its packs, and
// the palette both decoders are given.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sputest {

struct Pack {
    std::vector<uint8_t> bytes;  // 2048
    int64_t pts = -1;            // 90 kHz, -1 without
};

// The program-stream packs of one sub-picture sub-stream (0x20-0x3F).
std::vector<Pack> SubPictureStreamPacks(const std::string& path, uint8_t id);

// 16 x {0, Y, Cr, Cb} as the DVD source sets it.
const std::array<uint8_t, 64>& PaletteYCrCb();
// The same palette in RGB, as FFmpeg's dvdsub "palette" option.
std::string PaletteOption();

// Alpha of FFmpeg's dvdsub for contrast k is k x 17; ours is 0 for 0,
// (k + 1) x 16 for 1-14 and 255 for 15: the pairs that may differ.
bool AlphaAgrees(uint8_t ours, uint8_t theirs);

}  // namespace sputest
