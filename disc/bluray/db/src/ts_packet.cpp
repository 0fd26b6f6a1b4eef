// Every read stays inside the 192-byte packet: a PES header or time stamp cut
// by the packet end counts as absent.
#include "bddata/ts_packet.h"

#include <cstring>

#include "bddata/ext_data.h"

namespace {

// A source packet has 4 extra bytes in front of the transport packet, so p[5] is byte 1 of the
// transport header.
constexpr uint32_t kSourcePacket = 192;
constexpr uint32_t kTransportPacket = 188;

bool Pusi(const uint8_t* p) { return (p[5] & 0x40) != 0; }

// These ids, among them padding (BE) and private stream 2 (BF), have only the 6-byte start of a
// PES header, with no flags or time stamps.
bool NoOptionalHeader(uint8_t streamId) {
    return streamId == 0xBC || streamId == 0xBE || streamId == 0xBF || streamId == 0xF0 ||
           streamId == 0xF1 || streamId == 0xFF;
}

// Stream ids below 0xBC are not PES streams: their bytes carry no PES header.
bool HasOptionalHeader(uint8_t streamId) { return streamId >= 0xBC && !NoOptionalHeader(streamId); }

// The PES start of a PUSI packet and the bytes left after it; null when absent.
const uint8_t* PesStart(const uint8_t* p, uint32_t* available) {
    if (!Pusi(p)) return nullptr;
    uint32_t o = TS_PayloadOffset(p + 4);
    if (o >= kTransportPacket) return nullptr;
    *available = kTransportPacket - o;
    const uint8_t* pes = p + 4 + o;
    // Four bytes cover the start code and the stream id, so callers may read pes[3] without a
    // further check.
    if (*available < 4 || pes[0] != 0 || pes[1] != 0 || pes[2] != 1) return nullptr;
    return pes;
}

}  // namespace

// Takes the transport packet, so callers holding a source packet pass p + 4. A result of 188 means
// there is no payload.
uint32_t TS_PayloadOffset(const uint8_t* tp) {
    switch ((tp[3] >> 4) & 3) {
        case 1:
            return 4;
        case 3:
            // The adaptation field is its length byte plus that many bytes: a length of 7 puts the
            // payload at 12. Larger values are capped at the packet end.
            return 5u + tp[4] < kTransportPacket ? 5u + tp[4] : kTransportPacket;
        default:
            return kTransportPacket;
    }
}

// Returns 0 when there is no header or the packet end cuts it. With pes[8] = 5 the header is 9 + 5
// = 14 bytes.
uint32_t TS_PesHeaderLength(const uint8_t* pes, uint32_t available) {
    if (available < 4 || pes[0] != 0 || pes[1] != 0 || pes[2] != 1 || pes[3] < 0xBC) return 0;
    if (NoOptionalHeader(pes[3])) return 6;
    if (available < 9) return 0;
    uint32_t n = 9u + pes[8];
    return n <= available ? n : 0;
}

// The PID is 13 bits wide, so the three flag bits above it are masked off: 50 11 gives 0x1011.
uint16_t TS_GetPid(const uint8_t* p) { return static_cast<uint16_t>((p[5] & 0x1F) << 8 | p[6]); }

TsPidClass TS_ClassifyPid(const uint8_t* p) {
    uint16_t pid = TS_GetPid(p);
    if (pid == 0x0000) return kPidPat;
    if (pid == 0x0001) return kPidOne;
    if (pid == 0x001F) return kPidSit;
    if (pid == 0x0100) return kPidPmt;
    if (pid == 0x1001) return kPidPcr;
    if (pid == 0x1011) return kPidPrimaryVideo;
    if (pid == 0x1012 || pid == 0x1013) return kPidDependentVideo;
    if (pid >= 0x1100 && pid <= 0x111F) return kPidPrimaryAudio;
    if (pid >= 0x1200 && pid <= 0x129F) return kPidPg;
    if (pid >= 0x1400 && pid <= 0x145F) return kPidIg;
    if (pid == 0x1800) return kPidTextSubtitle;
    if (pid >= 0x1A00 && pid <= 0x1A1F) return kPidSecondaryAudio;
    if (pid >= 0x1B00 && pid <= 0x1B1F) return kPidSecondaryVideo;
    if (pid == 0x1FFF) return kPidNull;
    return kPidOther;
}

// 0 means yes. The dependent view PIDs count only when dependent is set.
uint32_t TS_IsVideoPesStart(const uint8_t* p, int dependent) {
    uint16_t pid = TS_GetPid(p);
    bool video = pid == 0x1011 || (dependent && (pid == 0x1012 || pid == 0x1013));
    uint32_t available = 0;
    return video && PesStart(p, &available) ? 0 : kTsNotVideoStart;
}

uint64_t TS_GetPts(const uint8_t* p) {
    uint32_t available = 0;
    const uint8_t* pes = PesStart(p, &available);
    // 14 bytes are the 9 fixed header bytes plus the 5 bytes of the time stamp.
    if (!pes || !HasOptionalHeader(pes[3]) || available < 14) return kTsNoPts;
    uint8_t flags = pes[7] >> 6;
    // 2 means a PTS alone and 3 a PTS with a DTS; the PTS comes first in both.
    if (flags != 2 && flags != 3) return kTsNoPts;
    // Joins 3 + 8 + 7 + 8 + 7 bits into 33 and drops the marker bits. Bytes 21 00 05 BF 21 give
    // 65536 + 24448 + 16 = 90000, one second of the 90 kHz clock.
    return uint64_t{(pes[9] >> 1) & 7u} << 30 | uint64_t{pes[10]} << 22 |
           uint64_t{pes[11] & 0xFEu} << 14 | uint64_t{pes[12]} << 7 | uint64_t{pes[13]} >> 1;
}

uint32_t TS_FirstPayloadByte(const uint8_t* p, uint8_t* byte) {
    uint32_t available = 0;
    const uint8_t* pes = PesStart(p, &available);
    if (!pes || !HasOptionalHeader(pes[3]) || available < 9) return kTsFail;
    uint32_t at = 9u + pes[8];
    // A header that fills the rest of the packet leaves no payload byte to return.
    if (at >= available) return kTsFail;
    if (byte) *byte = pes[at];
    return 0;
}

uint32_t TS_FilterTrueHd(const uint8_t* p, uint8_t codingType, int mode) {
    if (codingType != kCodingTrueHd) return 0;
    bool priority = (p[5] & 0x20) != 0;
    // 0 means keep the packet. Mode 0 keeps those with the transport priority bit set, and any
    // other mode keeps those without it.
    return (mode == 0) == priority ? 0 : kTsFail;
}

// dst must have room for up to 192 bytes, since some coding types get the whole source packet.
uint32_t TS_CopyPayload(const uint8_t* p, uint8_t codingType, uint8_t* dst, uint32_t* length) {
    if (!p || !dst || !length) return kTsFail;
    uint32_t o = TS_PayloadOffset(p + 4);
    if (o >= kTransportPacket) return kTsFail;
    uint32_t remaining = kTransportPacket - o, h = 0;
    if (Pusi(p)) {
        h = TS_PesHeaderLength(p + 4 + o, remaining);
        // A header that takes up all the remaining bytes leaves nothing to copy.
        if (h >= remaining) return kTsFail;
    }
    uint32_t from;
    switch (codingType) {
        case kCodingMpeg2Video:
        case kCodingAvc:
        case kCodingMvc:
        case kCodingAc3:
        case kCodingDts:
        case kCodingTrueHd:
        case kCodingEac3:
        case kCodingDtsHd:
        case kCodingDtsHdMaster:
        case kCodingSecondaryEac3:
        case kCodingSecondaryDtsHd:
        case kCodingVc1:
            // Copies only the elementary stream: with o = 4 and h = 14, from is 22 and 170 bytes
            // are copied.
            from = 4 + o + h;
            break;
        case kCodingLpcm:
            // LPCM keeps its PES header, so h is left out.
            from = 4 + o;
            break;
        case kCodingPg:
        case kCodingIg:
        case kCodingTextSubtitle:
            from = 0;
            break;
        default:
            return kTsFail;
    }
    *length = kSourcePacket - from;
    std::memcpy(dst, p + from, *length);
    return 0;
}
