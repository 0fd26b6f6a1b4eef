// Data packet headers and payload headers.
#include "asf_bytes.h"
#include "asf_internal.h"

#include <cstring>

namespace asf {
namespace {

// The longest header ReadPacketHeader parses: 3 bytes of error correction, 2 flag bytes, three
// sized fields of up to 4 bytes, 4 for the send time, 2 for the duration and 1 for the payload
// flags, together 24.
constexpr uint32_t kMaxPacketHeader = 24;
constexpr uint32_t kMinPacketLength = 16;

// Accepts 0x55, 0x59 and 0x5D. Stream number, object number and replicated length must be one byte
// wide, which ReadPayloadHeader relies on; just the offset field may vary, and it may not be
// absent.
bool PropertyFlagsValid(uint8_t f) {
    if (f == 0x5D) return true;
    return (f & 3) == 1 && ((f >> 2) & 3) != 0 && ((f >> 4) & 3) == 1 && ((f >> 6) & 3) == 1;
}

// 0 accept, 2 need more bytes, 3 stop, anything else: keep the packet size.
int ProbePacketLength(AsfParser* p, uint32_t newLength) {
    // Judges a changed length by what follows it: at curPacket + newLength another plausible
    // packet header must begin. Nothing is changed in fc here; ReadPacketHeader stores the size
    // once it is accepted.
    AsfFileContext* fc = p->fc;
    // A length the caller's input window can never hold would leave Process
    // asking for more data for ever; such a change is refused outright.
    uint64_t window =
        static_cast<uint64_t>(kInputWindowPackets) * (fc->headerPacketSize + kInputWindowSlack);
    if (newLength < kMinPacketLength || newLength > kMaxPacketSize ||
        static_cast<uint64_t>(newLength) + fc->packetSize > window)
        return ASF_E_DATA;
    // The last packet may change the size, but must still end within the file.
    if (fc->curPacket + newLength >= fc->endBound)
        return fc->curPacket + newLength <= p->fileSize ? ASF_OK : ASF_E_DATA;
    // Both this packet and the next must lie in the window: a new length of 4000 with a current
    // size of 3200 needs 7200 bytes. The window check above guarantees that the caller can reach
    // that amount.
    if (p->avail < static_cast<uint64_t>(newLength) + fc->packetSize) return ASF_NEED_DATA;
    const uint8_t* q = nullptr;
    uint64_t at = fc->curPacket + newLength;
    int r = ReadAt(p, at, 1, &q);
    // A short read counts as a refusal here, since 1 means nothing to ReadPacketHeader.
    if (r) return r == 1 ? ASF_E_DATA : r;
    uint8_t b = q[0];
    if (b & 0x80) {
        if ((b & 0x10) || (b & 0x60) || (b & 0x0F) != 2) return ASF_E_DATA;
        // Steps over the error correction flag byte and its two data bytes.
        at += 3;
    }
    r = ReadAt(p, at, 2, &q);
    if (r) return r == 1 ? ASF_E_DATA : r;
    uint8_t lengthFlags = q[0];
    if (!PropertyFlagsValid(q[1])) return ASF_E_DATA;
    uint32_t lf = FieldSize(lengthFlags >> 5);
    if (lf) {
        r = ReadAt(p, at + 2, lf, &q);
        if (r) return r == 1 ? ASF_E_DATA : r;
        p->positionEstimate = 0;
    }
    return ASF_OK;
}

}  // namespace

// Reads the header at curPacket into fc->pkt and may change fc->packetSize, so the caller must
// work out nextPacket afterwards. ASF_OK can also mean a packet with nothing to hand out: skip is
// set, or payloadCount stayed 0.
int ReadPacketHeader(AsfParser* p) {
    AsfFileContext* fc = p->fc;
    PacketState& k = fc->pkt;
    k = PacketState{};
    uint32_t want = fc->packetSize < kMaxPacketHeader ? fc->packetSize : kMaxPacketHeader;
    const uint8_t* q = nullptr;
    int r = ReadAt(p, fc->curPacket, want, &q);
    if (r == 1) {
        ReadDone(p);
        return ASF_OK;  // short: a packet without payloads
    }
    if (r) return r;
    uint8_t hb[kMaxPacketHeader];
    std::memcpy(hb, q, want);  // later reads may reuse the window
    ReadDone(p);

    Reader in(hb, want);
    uint8_t b = in.u8();
    if (b & 0x80) {
        if (b & 0x10) {
            k.skip = 1;
            return ASF_OK;
        }
        if ((b & 0x60) || (b & 0x0F) != 2) return ASF_E_DATA;
        k.ecPresent = 1;
        k.ecLength = 2;
        in.take(2);
        b = in.u8();
    }
    uint8_t prop = in.u8();
    if (!in.ok || !PropertyFlagsValid(prop)) return ASF_E_DATA;
    k.multiple = b & 1;
    k.sequenceType = (b >> 1) & 3;
    k.paddingLengthType = (b >> 3) & 3;
    k.packetLengthType = (b >> 5) & 3;
    k.offsetLengthType = (prop >> 2) & 3;
    k.offsetFieldSize = static_cast<uint8_t>(FieldSize(k.offsetLengthType));
    k.packetLength = in.sized(k.packetLengthType);
    if (!in.ok) return ASF_E_DATA;
    // A declared length of 0 means the field is absent and the current size holds.
    if (k.packetLength && k.packetLength != fc->packetSize) {
        int pr = ProbePacketLength(p, k.packetLength);
        if (pr == ASF_OK) {
            // The new size stays in force for later packets until another is accepted or the
            // header's size is restored. If the probe refuses, packetSize stays, but
            // k.packetLength keeps the declared value, which ReadPayloadHeader uses for a single
            // payload.
            fc->packetSize = k.packetLength;
        } else if (pr == ASF_NEED_DATA || pr == ASF_STOPPED) {
            ReadDone(p);
            return pr;
        }
        ReadDone(p);
    }
    k.sequence = in.sized(k.sequenceType);
    k.padding = in.sized(k.paddingLengthType);
    k.sendTime = in.u32();
    k.duration = in.u16();
    k.payloadCount = 1;
    if (k.multiple) {
        uint8_t pf = in.u8();
        // The low six bits count the payloads and the top two give the width of their length
        // fields: 0x83 means 3 payloads with 16-bit lengths.
        k.payloadCount = pf & 0x3F;
        k.payloadLengthType = pf >> 6;
        if (k.payloadCount == 0 || (k.payloadLengthType != 1 && k.payloadLengthType != 2))
            return ASF_E_DATA;
    }
    // The position is checked against packetSize again because the probe may have just shrunk it
    // to as little as 16, less than the bytes already parsed.
    if (!in.ok || in.pos > fc->packetSize) return ASF_E_DATA;
    k.runningOffset = in.pos;
    return ASF_OK;
}

namespace {

// A changed object number marks the start of an object and, except for the first, tells the
// receiver that the previous one is complete. The test is for inequality, so the step from 255 to
// 0 works. The hand-out code clears the marks.
void TrackObject(StreamState& s, uint8_t number) {
    if (s.first || number != s.lastObject) {
        s.newObject = 1;
        if (!s.first) s.sendPrevious = 1;
        s.first = 0;
        s.lastObject = number;
    }
}

// The payload's Encryption Sample ID, found in its replicated data.
int LookupSampleId(AsfParser* p, Payload& pay) {
    AsfFileContext* fc = p->fc;
    const StreamEntry* e = FindStream(fc, pay.stream);
    if (!e) return ASF_E_EXTENSION;
    const StreamLink* l = e->link;
    if (!l || l->sampleIdIndex < 0 || !l->esp) return ASF_OK;
    const uint32_t repLen = pay.replicatedLength;
    // The extension fields start after the object size and presentation time, 4 bytes each. A
    // declared size of 0xFFFF means a 2-byte length precedes the field. With declared sizes 2 and
    // 0xFFFF and the ID at index 1, the length is read at 10 and the ID starts at 12.
    uint32_t at = 8;
    auto sizeAt = [&](uint16_t declared, uint32_t& size) {
        if (declared != 0xFFFF) {
            size = declared;
            return true;
        }
        if (at + 2 > repLen) return false;
        size = Le16(pay.replicated + at);
        at += 2;
        return true;
    };
    for (int32_t i = 0; i < l->sampleIdIndex; ++i) {
        uint32_t size = 0;
        if (!sizeAt(l->esp->exts[i].dataSize, size)) return ASF_OK;
        at += size;
    }
    uint32_t size = 0;
    if (!sizeAt(l->esp->exts[l->sampleIdIndex].dataSize, size) || size == 0) return ASF_OK;
    // Only bytes that the replicated data really holds.
    if (at > repLen || size > repLen - at) return ASF_OK;
    return BlobCopy(fc->sampleId, pay.replicated + at, size) ? ASF_OK : ASF_E_MEMORY;
}

}  // namespace

// Reads the payload header at k.runningOffset and moves that offset past the payload, so payloads
// must be read in order. ProcessLoop passes scanSkip 0; the values 1 and 2 relax the size check
// for scans.
int ReadPayloadHeader(AsfParser* p, int scanSkip) {
    AsfFileContext* fc = p->fc;
    PacketState& k = fc->pkt;
    Payload& pay = fc->pay;
    pay = Payload{};
    const uint32_t size = fc->packetSize;
    const uint32_t off = k.runningOffset;
    // Stream number and object number, the offset field, then the replicated data length: 7 bytes
    // with a 4-byte offset.
    const uint32_t fixed = 2 + k.offsetFieldSize + 1;
    if (off > size || fixed > size - off) return ASF_E_DATA;
    const uint8_t* q = nullptr;
    int r = ReadAt(p, fc->curPacket + off, fixed, &q);
    if (r) {
        ReadDone(p);
        return r == 1 ? ASF_OK : r;
    }
    pay.offset = off;
    pay.key = q[0] >> 7;
    pay.stream = q[0] & 0x7F;
    pay.objectNumber = q[1];
    Reader in(q + 2, fixed - 2);
    uint32_t offsetField = in.sized(k.offsetLengthType);
    uint8_t repLen = in.u8();
    ReadDone(p);

    // Done before the checks below, so an object change is noted even when the payload is then
    // refused.
    if (p->videoSel && pay.stream == p->videoSel) TrackObject(p->video, pay.objectNumber);
    if (p->audioSel && pay.stream == p->audioSel) TrackObject(p->audio, pay.objectNumber);

    // Longer replicated data than is kept: the payload and the rest of its packet are skipped.
    if (repLen > kMaxReplicated) return ASF_E_DATA;
    const uint32_t lf = k.multiple ? FieldSize(k.payloadLengthType) : 0;
    if (repLen + lf > size - off - fixed) return ASF_E_DATA;
    uint32_t explicitLength = 0;
    if (repLen + lf) {
        r = ReadAt(p, fc->curPacket + off + fixed, repLen + lf, &q);
        if (r) {
            ReadDone(p);
            return r == 1 ? ASF_OK : r;
        }
        std::memcpy(pay.replicated, q, repLen);
        Reader lr(q + repLen, lf);
        explicitLength = lr.sized(k.payloadLengthType);
        ReadDone(p);
    }
    pay.replicatedLength = repLen;
    pay.presTime = kNoPresTime;
    // Replicated data of one byte marks a compressed payload: the offset field then holds the
    // presentation time, and the byte is the time step between its sub-payloads.
    if (repLen == 1) {
        pay.compressed = 1;
        pay.presTime = offsetField;
        pay.delta = pay.replicated[0];
    } else {
        pay.offsetIntoObject = offsetField;
        if (repLen >= 8) {
            pay.objectSize = Le32(pay.replicated);
            pay.presTime = Le32(pay.replicated + 4);
            if (fc->protectedContent && repLen > 8) {
                int s = LookupSampleId(p, pay);
                if (s) return s;
            }
        }
    }
    if (pay.presTime != kNoPresTime) {
        // The times are unsigned, so one before the preroll would wrap to a huge value. With a
        // preroll of 3000, 5000 becomes 2000.
        if (pay.presTime < fc->prerollMs) return ASF_E_DATA;
        pay.presTime -= fc->prerollMs;
    }

    const uint32_t header = repLen + k.offsetFieldSize + 3u;
    uint64_t dataLength;
    if (k.multiple) {
        dataLength = explicitLength;
    } else {
        // A single payload has no length field and takes what is left. With length 3200, padding
        // 100, offset 15, a 4-byte offset field and 8 replicated bytes, the header is 15, used is
        // 130 and the data 3070.
        uint64_t packetLength = k.packetLength ? k.packetLength : size;
        uint64_t used = static_cast<uint64_t>(k.padding) + header + off;
        if (used > packetLength) return ASF_E_DATA;
        dataLength = packetLength - used;
    }
    uint64_t end = off + dataLength + lf + header;
    bool waived =
        (scanSkip == 1 && pay.key && pay.offsetIntoObject == 0 && pay.stream == p->videoSel) ||
        (scanSkip == 2 && pay.stream == p->audioSel);
    bool last = k.payloadIndex + 1 >= k.payloadCount;
    // A payload may end exactly at the packet's end just when it is the last one; otherwise no
    // room is left for the next header.
    if (!waived && (end > size || (end == size && !last))) return ASF_E_DATA;
    if (end > size) dataLength = 0;  // a scan looks at the header only
    pay.dataLength = static_cast<uint32_t>(dataLength);
    pay.totalSize = static_cast<uint32_t>(end - off);
    pay.dataOffset = off + header + lf;
    pay.dataPos = fc->curPacket + pay.dataOffset;
    // Clamped for a waived payload that runs past the packet: the next call then finds no room for
    // a header and fails cleanly.
    k.runningOffset = static_cast<uint32_t>(end > size ? size : end);
    return ASF_OK;
}

}  // namespace asf
