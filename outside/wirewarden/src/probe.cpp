/*
 * Recognises a media format from a resource's first bytes, by fixed signatures and by evenly
 * spaced sync bytes. ProbeMediaKind tries RIFF, ASF and stream layouts itself, then has
 * ProbeContentType find a type number that MediaKindOfContentType translates, and turns to AMR,
 * HEVC and still images last. The first match wins, so the order of tests is part of the result.
 * Input too short for a test fails it.
 */
#include "wirewarden/probe.h"

#include <cstring>
#include <initializer_list>

#include "wirewarden/wirewarden.h"

namespace wirewarden {
namespace {

const BYTE kAsfHeader[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                             0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

// Sync bytes at offset, offset + packet, ... for every whole packet, at least three.
bool TransportSync(const BYTE* data, size_t size, size_t packet, size_t offset) {
    size_t packets = 0;
    // The test p < size comes first so that size - p cannot wrap. With 188-byte packets, 600 bytes
    // hold three whole packets and can pass; 500 bytes hold two and fail.
    for (size_t p = offset; p < size && size - p >= packet; p += packet, ++packets)
        if (data[p] != 0x47) return false;
    return packets >= 3;
}

// The length is passed in because some signatures contain zero bytes.
bool Starts(const BYTE* data, size_t size, size_t at, const char* text, size_t n) {
    return size >= at + n && std::memcmp(data + at, text, n) == 0;
}

// Two 0x47 bytes a packet apart within the first 204 and a third one packet on.
bool TransportPacing(const BYTE* data, size_t size) {
    constexpr size_t kWindow = 817;
    if (size < kWindow) return false;
    const BYTE* first = static_cast<const BYTE*>(std::memchr(data, 0x47, 204));
    if (!first) return false;
    size_t a = static_cast<size_t>(first - data);
    // Finds the very next 0x47, so a stray one inside the packet spoils the distance. Hits at 10
    // and 198 give 188, and byte 386 must match too; a hit at 50 gives 40 and fails.
    const BYTE* second = static_cast<const BYTE*>(std::memchr(first + 1, 0x47, kWindow - a - 1));
    if (!second) return false;
    size_t d = static_cast<size_t>(second - first);
    if (d != 188 && d != 192 && d != 204) return false;
    size_t b = static_cast<size_t>(second - data);
    return b + d < kWindow && data[b + d] == 0x47;
}

bool IsImage(const BYTE* data, size_t size) {
    if (size < 4) return false;
    if (Starts(data, size, 0, "\x89PNG", 4) || Starts(data, size, 0, "BM", 2) ||
        Starts(data, size, 0, "GIF", 3) || Starts(data, size, 0, "II*", 3))
        return true;
    // In a JPEG file the tag follows two markers and a two-byte length, which puts it at byte 6;
    // byte 4 is tried as well.
    for (size_t at : {6u, 4u})
        for (const char* tag : {"Exif", "JFIF", "JFXX"})
            if (Starts(data, size, at, tag, 4)) return true;
    return false;
}

// An Annex-B start code followed by a video parameter set.
bool IsHevcStart(const BYTE* data, size_t size) {
    // Holds the start code's length, which is also the index of the byte after it; 0 means no
    // start code.
    size_t at = Starts(data, size, 0, "\0\0\0\1", 4) ? 4
                : Starts(data, size, 0, "\0\0\1", 3) ? 3
                                                     : 0;
    // The unit type is the six bits below the top bit: 0x40 shifted right once gives 32.
    return at && size > at + 1 && ((data[at] >> 1) & 0x3F) == 32;
}

// These are media kinds, not content types: 11 here is unrelated to the content type 11 that
// ProbeContentType returns.
enum : int {
    kMediaAmr = 11,
    kMediaStillImage = 261,
    kMediaH265 = 277,
};

}  // namespace

// Returns a content type number, or 0 when nothing matches.
int ProbeContentType(const BYTE* data, size_t size) {
    static const BYTE kMxfKey[] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01};
    static const BYTE kMxfKeyTail[] = {0x0D, 0x01, 0x02, 0x01, 0x01, 0x02};
    static const BYTE kDvrMs[16] = {0xB7, 0xD8, 0x00, 0x20, 0x37, 0x49, 0xDA, 0x11,
                                    0xA6, 0x4E, 0x00, 0x07, 0xE9, 0x5E, 0xAD, 0x8D};
    struct Lead {
        const char* bytes;
        size_t at, n;
        int type;
    };
    static const Lead kLeads[] = {
        {"FLV", 0, 3, 10},
        {"FWS", 0, 3, 11},
        {"CWS", 0, 3, 11},
        {"ID3", 0, 3, 21},
        {"ID2", 0, 3, 21},
        {"ID1", 0, 3, 21},
        {"\x30\x26\xB2\x75", 0, 4, 8},
        {"\x1A\x45\xDF\xA3", 0, 4, 16},
        {".RMF", 0, 4, 7},
        {"OggS", 0, 4, 13},
        {"fLaC", 0, 4, 14},
        {"ftyp", 4, 4, 5},
        {"moov", 4, 4, 6},
    };
    // The form name sits at byte 8, hence the 12 bytes. A RIFF file of another form ends the
    // search with 0.
    if (Starts(data, size, 0, "RIFF", 4) && size >= 12) {
        if (Starts(data, size, 8, "AVI ", 4)) return 2;
        if (Starts(data, size, 8, "WAVE", 4)) return 12;
        return 0;
    }
    for (const Lead& l : kLeads)
        if (Starts(data, size, l.at, l.bytes, l.n)) return l.type;
    // Skips blanks before a playlist mark, so a line break ahead of "#EXTM3U" gives lead 2. The
    // test for a non-zero byte is needed because strchr also finds the terminator; the bound
    // leaves seven bytes to compare.
    size_t lead = 0;
    while (size >= lead + 8 && std::strchr("\r\n \t", data[lead]) && data[lead]) ++lead;
    if (Starts(data, size, lead, "#EXT", 4) && Starts(data, size, lead + 4, "M3U", 3)) return 20;
    // Byte 7 lies between the two compared runs and may hold anything.
    if (size >= 16 && std::memcmp(data, kMxfKey, sizeof kMxfKey) == 0 &&
        std::memcmp(data + 8, kMxfKeyTail, sizeof kMxfKeyTail) == 0)
        return 17;
    if (size >= 16 && std::memcmp(data, kDvrMs, 16) == 0) return 19;
    // Tried after the signatures, since it accepts a stream that starts in the middle of a packet.
    return TransportPacing(data, size) ? 4 : 0;
}

// Type 4 gives kind 257 and sub-kind 106; a type without a row gives 0 for both. The sub-kind
// pointer may be null.
int MediaKindOfContentType(int type, int* subKind) {
    struct Row {
        int type, kind, sub;
    };
    static const Row kRows[] = {
        {2, 256, 0},  {4, 257, 106}, {15, 257, 107}, {5, 264, 0},   {6, 259, 0},   {7, 265, 0},
        {8, 258, 0},  {9, 1280, 6},  {20, 1280, 6},  {10, 1025, 0}, {11, 1024, 0}, {12, 1, 0},
        {13, 269, 0}, {14, 271, 0},  {16, 270, 0},   {17, 276, 0},  {18, 262, 0},  {19, 274, 0},
        {21, 2, 0},   {22, 278, 0},  {23, 2304, 0},
    };
    int kind = 0, sub = 0;
    for (const Row& r : kRows) {
        if (r.type == type) {
            kind = r.kind;
            sub = r.sub;
            break;
        }
    }
    if (subKind) *subKind = sub;
    return kind;
}

void ProbeMediaKind(const BYTE* data, size_t size, int* kind, int* subKind) {
    *kind = SMI_KIND_UNKNOWN;
    *subKind = 0;
    // Other RIFF forms stay unknown and skip the later tests.
    if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0) {
        if (std::memcmp(data + 8, "WAVE", 4) == 0) *kind = SMI_KIND_WAVE;
        if (std::memcmp(data + 8, "AVI ", 4) == 0) *kind = SMI_KIND_AVI;
        return;
    }
    if (size >= 16 && std::memcmp(data, kAsfHeader, 16) == 0) {
        *kind = SMI_KIND_ASF;
        return;
    }
    // Needs sync bytes from the first packet on. The 192-byte layout starts at 4 because four
    // bytes precede each sync byte.
    if (TransportSync(data, size, 188, 0)) {
        *kind = SMI_KIND_MPEG2;
        *subKind = SMI_SUBKIND_TS_188;
    } else if (TransportSync(data, size, 192, 4)) {
        *kind = SMI_KIND_MPEG2;
        *subKind = SMI_SUBKIND_TS_192;
    } else if (TransportSync(data, size, 204, 0)) {
        *kind = SMI_KIND_MPEG2;
        *subKind = SMI_SUBKIND_TS_204;
    } else if (size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 1 && data[3] == 0xBA) {
        *kind = SMI_KIND_MPEG2;
        *subKind = SMI_SUBKIND_PROGRAM_STREAM;
    }
    if (*kind != SMI_KIND_UNKNOWN) return;
    // A leading "FLV" gives type 10 and so kind 1025. Any type found here keeps the AMR, HEVC and
    // image tests from running.
    if (int type = ProbeContentType(data, size)) {
        *kind = MediaKindOfContentType(type, subKind);
    } else if (Starts(data, size, 0, "#!AMR\n", 6)) {
        *kind = kMediaAmr;
    } else if (IsHevcStart(data, size)) {
        *kind = kMediaH265;
    } else if (IsImage(data, size)) {
        *kind = kMediaStillImage;
    }
}

}  // namespace wirewarden
