// The engine's answers about the loaded playlist: its summary, the marks in
// force at a time, play item records and the recording metadata.
#include <cstring>

#include "engine_context.h"

namespace {

// Answers questions about the loaded playlist without changing playback. Each query checks its
// arguments and that a playlist is ready, then reads the manager's order and marks or the
// playlist's own records. Mark queries go through the time query, so both fill the same record in
// the same way. The metadata query instead walks the playlist's extension data, checking each
// offset and length against the bytes held before reading.
enum : uint8_t { kTimeSearchMask = 0x10 };
constexpr uint16_t kMetadataExtension = 0x1000;
constexpr uint32_t kMetaBlockSize = 66;

// Two decimal digits packed in one byte: 0x59 gives 59.
uint8_t Bcd(uint8_t b) { return static_cast<uint8_t>((b >> 4) * 10 + (b & 0x0F)); }

// Big-endian whatever the host order: bytes 00 00 01 02 give 258.
uint32_t Be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

void FillTimeInfo(const BdnavEngine* e, uint16_t position, uint64_t time, BDNAV_TimeInfo* info) {
    *info = BDNAV_TimeInfo{};
    info->playItem = position;
    // This is an index into the mark table, while chapter and linkPoint below are ordinals within
    // their own kind. 0xFFFF means none, and the mark's type and time then keep their defaults.
    info->markIndex = BDNAV_MarkInForce(e, time, 0);
    if (info->markIndex != 0xFFFF) {
        info->markType = e->manager.marks[info->markIndex].type;
        info->markTime = e->manager.marks[info->markIndex].playlistTime;
    }
    info->chapter = BDNAV_MarkInForce(e, time, kMarkEntry);
    info->linkPoint = BDNAV_MarkInForce(e, time, kMarkLink);
}

// The metadata block of one entry inside an extension entry's bytes, or null.
const uint8_t* MetaBlock(const uint8_t* data, uint32_t length, uint16_t entry) {
    // Twelve bytes cover the tag and the offset word at byte 8, so both can be read.
    if (length < 12 || std::memcmp(data, "PLEX", 4) != 0) return nullptr;
    const uint64_t offset = Be32(data + 8);
    // The offset is held in 64 bits, so adding to it cannot wrap past the length test.
    if (offset + 6 > length) return nullptr;
    const uint16_t count = static_cast<uint16_t>(data[offset + 4] << 8 | data[offset + 5]);
    const uint64_t at = offset + 6 + uint64_t{kMetaBlockSize} * entry;
    // With offset 12, entry 1 begins at 12 + 6 + 66 = 84 and needs a length of at least 150.
    if (entry >= count || at + kMetaBlockSize > length) return nullptr;
    return data + at;
}

// Does not write every byte of the record, so the caller clears it first.
void FillMeta(const uint8_t* block, BDNAV_PlayListMeta* meta) {
    uint8_t* out = meta->bytes;
    out[0] = block[10];
    // Century and year are separate packed bytes: 0x20 and 0x24 give 2024.
    const uint16_t year = static_cast<uint16_t>(100 * Bcd(block[11]) + Bcd(block[12]));
    // Copied bytewise because the field sits at an odd offset; it is stored in the host's byte
    // order.
    std::memcpy(out + 1, &year, 2);
    for (int i = 0; i < 5; ++i) out[3 + i] = Bcd(block[13 + i]);
    const uint32_t word = Be32(block + 60);
    std::memcpy(out + 8, &word, 4);
    // The caller's record holds 24 name bytes and the zero.
    size_t n = block[19];
    if (n > kBdnavMetaNameBytes) n = kBdnavMetaNameBytes;
    std::memcpy(out + 13, block + 20, n);
    out[13 + n] = 0;
}

}  // namespace

uint32_t BDNAV_GetPlayListInfo(BDNAV_Handle h, BDNAV_PlayListInfo* info) {
    if (!h || !info) return kBdnavBadArgument;
    if (!h->playlistReady) return kBdnavNoPlayList;
    const BdnavPlayItemManager& m = h->manager;
    *info = BDNAV_PlayListInfo{};
    info->duration = BDNAV_PlayListDuration(h);
    info->playItems = m.orderCount;
    info->marks = m.markCount;
    info->entryMarks = m.entryMarkCount;
    info->linkPoints = m.linkPointCount;
    info->stereoscopic = m.stereoscopic;
    // Time search starts out allowed and is withdrawn by a set mask bit in the playlist or in even
    // one play item of the order.
    info->timeSearchAllowed = 1;
    for (uint16_t p = 0; p < m.orderCount; ++p) {
        const PlayItem* item = BDNAV_PlayItemAt(h, p);
        const uint8_t first = m.playlist->UO_mask_table[0] | (item ? item->UO_mask_table[0] : 0);
        if (first & kTimeSearchMask) info->timeSearchAllowed = 0;
    }
    return kBdnavOk;
}

uint32_t BDNAV_GetTimeInfo(BDNAV_Handle h, uint32_t low, uint32_t high, BDNAV_TimeInfo* info) {
    if (!h || !info) return kBdnavBadArgument;
    if (!h->playlistReady) return kBdnavNoPlayList;
    const uint64_t time = uint64_t{high} << 32 | low;
    uint16_t position = 0;
    uint64_t offset = 0;
    // A time at or past the end gets its own code, and the caller's record is left untouched.
    if (BDNAV_PositionOfTime(h, time, &position, &offset) != kBdnavOk) return kBdnavBeyondPlayList;
    FillTimeInfo(h, position, time, info);
    return kBdnavOk;
}

uint32_t BDNAV_GetMarkInfo(BDNAV_Handle h, uint16_t kind, uint16_t number, BDNAV_TimeInfo* info) {
    if (!h || !info) return kBdnavBadArgument;
    if (!h->playlistReady) return kBdnavNoPlayList;
    const BdnavMark* mark = nullptr;
    const uint32_t found = BDNAV_FindMark(h, kind, number, &mark);
    if (found != kBdnavOk) return found;
    // A mark's position can come straight from the file, and BDNAV_PositionStart would quietly
    // turn one past the order into the total duration.
    if (mark->position >= h->manager.orderCount) return kBdnavNoMark;
    const uint64_t start = BDNAV_PositionStart(h, mark->position);
    // The time looked up is the start of the mark's play item, split into halves that
    // BDNAV_GetTimeInfo joins again.
    return BDNAV_GetTimeInfo(h, static_cast<uint32_t>(start), static_cast<uint32_t>(start >> 32),
                             info);
}

uint32_t BDNAV_GetPlayItem(BDNAV_Handle h, uint16_t index, PlayItem** item) {
    if (!h || !item) return kBdnavBadArgument;
    if (!h->playlistReady) return kBdnavNoPlayList;
    if (index >= h->manager.orderCount) return kBdnavBadArgument;
    // The index is a position in the play order, so in a shuffled list it differs from the
    // playlist's own numbering. The caller gets the playlist's record itself, not a copy.
    const PlayItem* p = BDNAV_PlayItemAt(h, index);
    if (!p) return kBdnavFail;
    *item = const_cast<PlayItem*>(p);
    return kBdnavOk;
}

uint32_t BDNAV_GetPlayListMeta(BDNAV_Handle h, uint16_t entry, BDNAV_PlayListMeta* meta) {
    if (!h || !meta) return kBdnavBadArgument;
    if (!h->playlistReady) return kBdnavNoPlayList;
    // The defaults are written first because a playlist without usable metadata still returns
    // success.
    std::memset(meta, 0, sizeof *meta);
    meta->bytes[0] = 0x1E;
    const ExtensionData& x = h->manager.playlist->extensionData;
    const uint32_t entries = A_GetSize(x.entries);
    for (uint32_t i = 0; i < entries; ++i) {
        const auto* d = reinterpret_cast<const ExtDataEntry*>(A_GetAt(x.entries, i));
        if (!d || d->ID1 != kMetadataExtension || !x.dataBlock) continue;
        // Entry offsets count from the start of the extension data; the copy
        // begins at its data block.
        if (d->ext_data_start_address < x.data_block_start_address) continue;
        // An entry at 300 with the data block at 100 begins at byte 200 of the copy. The 64-bit
        // sum in the next test cannot wrap.
        const uint64_t from = d->ext_data_start_address - x.data_block_start_address;
        if (from + d->ext_data_length > x.dataBlockSize) continue;
        const uint8_t* block = MetaBlock(x.dataBlock + from, d->ext_data_length, entry);
        // The first metadata entry within bounds ends the search, even if it has no block for the
        // requested number.
        if (block) FillMeta(block, meta);
        return kBdnavOk;
    }
    return kBdnavOk;
}
