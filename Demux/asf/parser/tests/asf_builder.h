// Builds small ASF files byte by byte for the edge cases real encoders never write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace asftest {

using Bytes = std::vector<uint8_t>;

// "XXXXXXXX-XXXX-..." in the stored byte order.
Bytes GuidBytes(const char* text);

struct Writer {
    Bytes b;
    Writer& u8(uint32_t v);
    Writer& u16(uint32_t v);
    Writer& u32(uint32_t v);
    Writer& u64(uint64_t v);
    Writer& raw(const Bytes& v);
    Writer& guid(const char* text) { return raw(GuidBytes(text)); }
};

// An object: GUID, 64-bit size, body.
Bytes MakeObject(const char* guid, const Bytes& body);

Bytes FileProperties(uint32_t packets, uint32_t packetSize, uint64_t playMs = 10000,
                     uint32_t prerollMs = 0, uint32_t flags = 2);
Bytes VideoStream(uint8_t number, const char* fourcc = "WMV2", uint32_t width = 64,
                  uint32_t height = 48);
// WMAv2 by default; a span above 1 makes the error correction Audio Spread with that span.
Bytes AudioStream(uint8_t number, uint16_t tag = 0x0161, uint8_t spreadSpan = 1);
Bytes ContentDescription();
Bytes HeaderExtension(const Bytes& inner);
Bytes ExtStreamProps(uint8_t number, uint16_t languageIndex);

// Content Encryption Object (older DRM) with a protection type, key ID and
// license URL; Protection System Identifier Object (PlayReady) whose data
// size field says dataSize and which stores `stored` bytes.
Bytes ContentEncryption(const char* type);
Bytes ProtectionSystem(uint32_t version, uint32_t dataSize, uint32_t stored);
// A header holding one of every object kind the parser reads, with protected
// streams whose payloads carry sample IDs and pixel aspect ratios; and packets
// for it of every payload form.
std::vector<Bytes> RichHeaderObjects(uint32_t packets, uint32_t packetSize);
std::vector<Bytes> RichPackets(uint32_t packetSize, int count);

// Header Object around the objects, then the Data Object's 50-byte header.
Bytes HeaderAndData(const std::vector<Bytes>& objects, uint32_t packets = 0);
// The header and data, then the packets.
Bytes File(const std::vector<Bytes>& objects, const std::vector<Bytes>& packets);

struct PayloadSpec {
    uint8_t stream = 1;
    bool key = true;
    uint8_t object = 0;
    uint32_t offset = 0;      // offset into the media object
    uint32_t objectSize = 0;  // 0: the data length
    uint32_t presTime = 0;    // ms
    Bytes data;
    bool compressed = false;  // data is then the sub-payload run
    uint8_t delta = 0;
    Bytes extensions;  // replicated data after the 8 standard bytes
};

// A packet with error-correction bytes, 0x5D property flags and a padding
// word; several payloads use the multiple-payload form.
// A nonzero packetLength adds a packet length field (a word) with that value.
Bytes Packet(uint32_t packetSize, const std::vector<PayloadSpec>& payloads, uint32_t sendTime = 0,
             uint32_t packetLength = 0);

}  // namespace asftest
