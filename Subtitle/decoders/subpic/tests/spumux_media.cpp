/*
 * Cuts a program stream file into 2048-byte packs, keeping those of one sub-picture sub-stream,
 * and supplies one fixed palette in two forms: YCrCb bytes for our decoder and a hex RGB list for
 * FFmpeg's. Both forms come from the same table, so the colours the two decoders draw can be
 * compared. A last helper settles which differing alpha values still count as equal.
 */
#include "spumux_media.h"

#include <cstdio>

#include "subtitle_api/ycc_convert.h"
#include "testsupport/bytes.h"

namespace sputest {

std::vector<Pack> SubPictureStreamPacks(const std::string& path, uint8_t id) {
    std::vector<Pack> out;
    const std::vector<uint8_t> d = testsupport::ReadBytes(path);
    // A last piece shorter than a pack is ignored.
    for (size_t at = 0; at + 2048 <= d.size(); at += 2048) {
        const uint8_t* p = &d[at];
        const uint8_t* pes = p + 14;
        if (pes[0] || pes[1] || pes[2] != 1 || pes[3] != 0xBD || pes[9 + pes[8]] != id) continue;
        Pack pack;
        pack.bytes.assign(p, p + 2048);
        // Packs without the PTS flag keep pts at -1, which is how callers know a continuation.
        if (pes[7] & 0x80) {
            const uint8_t* t = pes + 9;
            pack.pts = int64_t(t[0] & 0x0E) << 29 | int64_t(t[1]) << 22 |
                       int64_t(t[2] & 0xFE) << 14 | int64_t(t[3]) << 7 | t[4] >> 1;
        }
        out.push_back(std::move(pack));
    }
    return out;
}

const std::array<uint8_t, 64>& PaletteYCrCb() {
    static const std::array<uint8_t, 64> palette = [] {
        const uint8_t ycrcb[16][3] = {
            {16, 128, 128}, {235, 128, 128}, {81, 240, 90},   {145, 34, 54},
            {41, 110, 240}, {210, 146, 16},  {106, 222, 202}, {170, 16, 166},
            {60, 150, 100}, {128, 128, 128}, {200, 100, 150}, {90, 180, 60},
            {30, 120, 200}, {220, 130, 110}, {150, 60, 70},   {110, 200, 180}};
        std::array<uint8_t, 64> p{};
        for (int i = 0; i < 16; ++i) {
            p[size_t(4 * i) + 1] = ycrcb[i][0];
            p[size_t(4 * i) + 2] = ycrcb[i][1];
            p[size_t(4 * i) + 3] = ycrcb[i][2];
        }
        return p;
    }();
    return palette;
}

std::string PaletteOption() {
    std::string s;
    const auto& p = PaletteYCrCb();
    for (int i = 0; i < 16; ++i) {
        const uint32_t rgb = subtitle_ycc::YCrCbToRgb(p[size_t(4 * i) + 1], p[size_t(4 * i) + 2],
                                                      p[size_t(4 * i) + 3], false);
        char hex[8];
        snprintf(hex, sizeof hex, "%06x", rgb);
        s += (i ? "," : "") + std::string(hex);
    }
    return s;
}

// FFmpeg's 17 is contrast 1, where ours must be 17 or 32; against 0 and 255 ours has to match
// exactly.
bool AlphaAgrees(uint8_t ours, uint8_t theirs) {
    if (ours == theirs) return true;
    const int k = theirs / 17;
    return theirs % 17 == 0 && k >= 1 && k <= 14 && ours == (k + 1) * 16;
}

}  // namespace sputest
