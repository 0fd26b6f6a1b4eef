// Descriptive header objects: content description, markers, descriptors,
// bitrates, codec list, metadata (with the aspect ratio).
#include "asf_header_walk.h"

#include <cstring>

namespace asf::header {
namespace {

// Stores the descriptive records of the header in the file context, and the aspect ratio in the
// parser. Each parser first claims its object through Once, then reads from its own bounded
// Reader. Where an array is allocated, the stored count is first checked against the bytes left,
// so a small object cannot demand a huge allocation. The array's count is set before its entries
// are filled, which lets FreeFileContext release a record list that failed halfway.
bool NameIs(const Blob& name, const char* ascii) {
    // Each character takes two bytes: "AspectRatioX" needs 24, and 26 with a terminating zero also
    // matches.
    size_t n = std::strlen(ascii);
    // UTF-16 compared over the record's own length; a terminating zero may follow.
    if (name.len < n * 2) return false;
    for (size_t i = 0; i < n; ++i)
        if (name.data[2 * i] != static_cast<uint8_t>(ascii[i]) || name.data[2 * i + 1] != 0)
            return false;
    // Non-zero bytes after the match mean a longer name, which must not be accepted.
    for (size_t i = n * 2; i < name.len; ++i)
        if (name.data[i] != 0) return false;
    return true;
}

// Values shorter than four bytes are zero-extended, so bytes 10 00 give 16. Empty or zero data
// gives 1, so an aspect term is never set to 0.
uint32_t First32(const Blob& b) {
    uint8_t v[4] = {};
    if (b.len) std::memcpy(v, b.data, b.len < 4 ? b.len : 4);
    uint32_t x = Le32(v);
    return x ? x : 1;
}

}  // namespace

int ParseContentDescription(Walk& w, Reader r) {
    if (!Once(w, kContentDesc)) return ASF_E_DATA;
    uint16_t lens[5];
    // All five lengths precede the texts. A missing length reads as 0 and clears ok, which the
    // first TakeBlob below reports.
    for (auto& l : lens) l = r.u16();
    for (int i = 0; i < 5; ++i)
        if (int res = TakeBlob(r, w.fc->description[i], lens[i])) return res;
    return ASF_OK;
}

int ParseMarkers(Walk& w, Reader r) {
    AsfFileContext* fc = w.fc;
    if (!Once(w, kMarker)) return ASF_E_DATA;
    r.take(16);
    uint32_t count = r.u32();
    r.u16();
    uint16_t nameLen = r.u16();
    r.take(nameLen);
    // Each marker takes at least 30 bytes: the count cannot exceed what is stored.
    if (!r.ok || count == 0 || count > r.left() / 30) return ASF_E_DATA;
    fc->markers = AllocArray<Marker>(count);
    // Count 0 was refused above, so null here can only mean a failed allocation.
    if (!fc->markers) return ASF_E_MEMORY;
    fc->markerCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        Marker& m = fc->markers[i];
        m.offset = r.u64();
        m.presTime = r.u64();
        m.entryLength = r.u16();
        m.sendTime = r.u32();
        m.flags = r.u32();
        m.descLength = r.u32();
        // The length counts 16-bit characters. Checking against half of what is left keeps the
        // doubling from wrapping: 0x80000001 * 2 would become 2.
        if (m.descLength > r.left() / 2) return ASF_E_DATA;
        if (int res = TakeBlob(r, m.desc, m.descLength * 2)) return res;
    }
    return ASF_OK;
}

int ParseExtContentDescription(Walk& w, Reader r) {
    AsfFileContext* fc = w.fc;
    if (!Once(w, kExtContentDesc)) return ASF_E_DATA;
    uint16_t count = r.u16();
    // 6 is the least a descriptor takes: name length, value type and value length, two bytes each.
    if (!r.ok || count > r.left() / 6) return ASF_E_DATA;
    fc->descriptors = AllocArray<ExtDescriptor>(count);
    // AllocArray returns null for 0 entries, so an empty list must not count as out of memory.
    if (count && !fc->descriptors) return ASF_E_MEMORY;
    fc->descriptorCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        ExtDescriptor& d = fc->descriptors[i];
        if (int res = TakeBlob(r, d.name, r.u16())) return res;
        d.valueType = r.u16();
        if (int res = TakeBlob(r, d.value, r.u16())) return res;
    }
    return ASF_OK;
}

int ParseBitrates(Walk& w, Reader r) {
    AsfFileContext* fc = w.fc;
    if (!Once(w, kBitrate)) return ASF_E_DATA;
    uint16_t count = r.u16();
    // The destination is a fixed array, so the limit must hold before the loop writes to it.
    if (count > kMaxBitrateRecords) return ASF_E_BITRATE_RECORDS;
    for (uint32_t i = 0; i < count; ++i) {
        fc->bitrates[i].flags = r.u16();
        fc->bitrates[i].avg = r.u32();
    }
    if (!r.ok) return ASF_E_DATA;
    // Set only once every record was read, so a cut list leaves the count untouched.
    fc->bitrateCount = count;
    fc->bitratePresent = 1;
    return ASF_OK;
}

int ParseCodecList(Walk& w, Reader r) {
    AsfFileContext* fc = w.fc;
    if (!Once(w, kCodecList)) return ASF_E_DATA;
    r.take(16);
    uint32_t count = r.u32();
    // 8 is the 2-byte type plus three 2-byte lengths.
    if (!r.ok || count > r.left() / 8) return ASF_E_DATA;
    fc->codecs = AllocArray<CodecEntry>(count);
    if (count && !fc->codecs) return ASF_E_MEMORY;
    fc->codecCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        CodecEntry& c = fc->codecs[i];
        c.type = r.u16();
        // Name and description lengths count 16-bit characters and are doubled; the info length is
        // already in bytes.
        if (int res = TakeBlob(r, c.name, r.u16() * 2u)) return res;
        if (int res = TakeBlob(r, c.desc, r.u16() * 2u)) return res;
        if (int res = TakeBlob(r, c.info, r.u16())) return res;
    }
    return ASF_OK;
}

int ParseMetadata(Walk& w, Reader r) {
    AsfFileContext* fc = w.fc;
    if (!Once(w, kMetadata)) return ASF_E_DATA;
    uint16_t count = r.u16();
    // 12 is the fixed part of a record: four 2-byte fields and the 4-byte data length.
    if (!r.ok || count > r.left() / 12) return ASF_E_DATA;
    fc->metadata = AllocArray<MetadataRecord>(count);
    if (count && !fc->metadata) return ASF_E_MEMORY;
    fc->metadataCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        MetadataRecord& m = fc->metadata[i];
        m.languageIndex = r.u16();
        m.streamNumber = r.u16();
        uint16_t nameLen = r.u16();
        m.dataType = r.u16();
        uint32_t dataLen = r.u32();
        if (int res = TakeBlob(r, m.name, nameLen)) return res;
        if (int res = TakeBlob(r, m.data, dataLen)) return res;
        // The record's stream number is not considered, so the last matching record sets the
        // value.
        if (NameIs(m.name, "AspectRatioX")) w.p->aspectX = First32(m.data);
        if (NameIs(m.name, "AspectRatioY")) w.p->aspectY = First32(m.data);
    }
    return ASF_OK;
}

int WalkObjects(Walk& w, uint32_t begin, uint32_t end, bool inner);

}  // namespace asf::header
