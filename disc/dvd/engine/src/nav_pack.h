// Fields of program-stream packs and navigation packs, all big-endian at
// fixed offsets inside one 2048-byte sector.
#pragma once

#include <cstdint>

#include "dvdengine/ifo.h"

constexpr uint32_t kDvdSector = 2048;

enum DvdPackKind : uint32_t {
    DVD_PACK_NONE = 0,
    DVD_PACK_VIDEO = 1,
    DVD_PACK_AUDIO = 2,
    DVD_PACK_SUBPICTURE = 4,
    DVD_PACK_NAV = 8,  // classified but never handed out
};

// Navigation-pack offsets.
enum DvdNavField : uint32_t {
    NAV_START_PTM = 0x039,
    NAV_END_PTM = 0x03D,
    NAV_ANGLE_ADDRESS = 0x069,
    NAV_OWN_SECTOR = 0x40B,
    NAV_CELL_ELAPSED = 0x423,
    NAV_ILVU_END = 0x429,
    NAV_NEXT_ILVU = 0x42D,
    NAV_NEXT_VOBU = 0x541,
    NAV_PREV_VOBU = 0x545,
};

constexpr uint32_t kDvdNoVobu = 0x3FFFFFFF;

inline uint32_t PackU32(const uint8_t* p, uint32_t offset) {
    p += offset;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

inline bool IsPackStart(const uint8_t* p) {
    return p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0xBA && p[14] == 0 && p[15] == 0 &&
           p[16] == 1;
}

inline bool IsNavPack(const uint8_t* p) { return IsPackStart(p) && p[17] == 0xBB; }

inline uint32_t NavElapsedMs(const uint8_t* p) {
    DvdBcdTime t{p[NAV_CELL_ELAPSED], p[NAV_CELL_ELAPSED + 1], p[NAV_CELL_ELAPSED + 2],
                 p[NAV_CELL_ELAPSED + 3]};
    return DvdBcdMilliseconds(t);
}

// The stream kind of an accepted pack for the selected streams, DVD_PACK_NAV
// for a navigation pack, DVD_PACK_NONE for anything skipped.
DvdPackKind ClassifyPack(const uint8_t* pack, uint8_t audioStream, uint8_t subpictureStream);

// Whether the pack's PES header carries a PTS, and the 33-bit value.
bool PackPts(const uint8_t* pack, int64_t* pts);
