// The compose-title records the disc sources take, one per title.
#include <cstring>

#include "bdsource/bdmv_source_ctrl.h"
#include "dvdsource/dvd_video_ctrl.h"
#include "plovexengine/media_program.h"

namespace {
// Builds the byte buffers that describe a list of titles to a disc source, one fixed-size record
// per title in the order given. Each builder turns negative choices into a default value of the
// record, and Append copies the raw bytes to the end, so the records lie back to back. No titles
// give an empty buffer.
template <class Record>
void Append(std::vector<BYTE>* out, const Record& record) {
    const size_t at = out->size();
    out->resize(at + sizeof record);
    std::memcpy(out->data() + at, &record, sizeof record);
}
uint8_t ByteOrZero(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v); }
}  // namespace

std::vector<BYTE> BuildDvdComposeRecords(const std::vector<ComposeTitle>& titles) {
    std::vector<BYTE> out;
    for (const ComposeTitle& t : titles) {
        DvdTitleSelection r{};
        r.title = t.title < 0 ? 0 : t.title;
        r.angle = ByteOrZero(t.video);
        r.audio = ByteOrZero(t.audio);
        // 0 is a real subtitle choice, so a negative one becomes 255 here and not 0 as for angle
        // and audio.
        r.subpicture = t.subtitle < 0 ? 255 : static_cast<uint8_t>(t.subtitle);
        Append(&out, r);
    }
    return out;
}

std::vector<BYTE> BuildBlurayComposeRecords(const std::vector<ComposeTitle>& titles, bool avchd) {
    std::vector<BYTE> out;
    for (const ComposeTitle& t : titles) {
        BDMVPlaylistSel r;
        // Fields not set below keep all bits set, as mark does when avchd is false.
        std::memset(&r, 0xFF, sizeof r);
        const uint32_t title = t.title < 0 ? 0u : static_cast<uint32_t>(t.title);
        if (avchd) {
            // Here the title carries two numbers: 0x00020005 gives number 2 and mark 5.
            r.number = static_cast<uint16_t>(title >> 16);
            r.mark = static_cast<uint16_t>(title);
        } else {
            r.number = static_cast<uint16_t>(title);
        }
        // Stream numbers in the record start at 1: audio 2 becomes 3, and a negative choice
        // becomes the first stream. Negative graphics become 0xFFFF.
        r.audio = static_cast<uint16_t>(t.audio < 0 ? 1 : t.audio + 1);
        r.graphics = static_cast<uint16_t>(t.subtitle < 0 ? 0xFFFF : t.subtitle + 1);
        Append(&out, r);
    }
    return out;
}
