// Pack classification by stream and the PES time stamp.
#include "nav_pack.h"

namespace {

bool SameStream(uint8_t id, uint8_t mask, uint8_t selected) {
    return selected != 0xFF && (id & mask) == selected;
}

}  // namespace

DvdPackKind ClassifyPack(const uint8_t* pack, uint8_t audioStream, uint8_t subpictureStream) {
    if (!IsPackStart(pack)) return DVD_PACK_NONE;
    uint8_t stream = pack[17];
    if (stream == 0xBB) return DVD_PACK_NAV;
    if (stream == 0xE0) return DVD_PACK_VIDEO;
    if ((stream >= 0xC0 && stream <= 0xC7) || (stream >= 0xD0 && stream <= 0xD7))
        return SameStream(stream, 0x07, audioStream) ? DVD_PACK_AUDIO : DVD_PACK_NONE;
    if (stream != 0xBD) return DVD_PACK_NONE;
    // The header data length is one byte, so the sub-stream byte stays in the sector.
    uint8_t sub = pack[23 + pack[22]];
    if (sub >= 0x20 && sub <= 0x3F)
        return SameStream(sub, 0x1F, subpictureStream) ? DVD_PACK_SUBPICTURE : DVD_PACK_NONE;
    bool audio = (sub >= 0x80 && sub <= 0x97) || (sub >= 0xA0 && sub <= 0xA7);
    return audio && SameStream(sub, 0x07, audioStream) ? DVD_PACK_AUDIO : DVD_PACK_NONE;
}

bool PackPts(const uint8_t* pack, int64_t* pts) {
    if (!(pack[21] & 0x80)) return false;
    const uint8_t* p = pack + 23;
    *pts = int64_t((p[0] >> 1) & 7) << 30 | int64_t(p[1]) << 22 | int64_t(p[2] >> 1) << 15 |
           int64_t(p[3]) << 7 | (p[4] >> 1);
    return true;
}
