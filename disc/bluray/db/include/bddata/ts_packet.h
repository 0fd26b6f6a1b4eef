// Pure functions of one 192-byte source packet: PID routing, PES starts and
// time stamps, TrueHD splitting and payload extraction.
#pragma once

#include <cstdint>

constexpr uint32_t kTsFail = 0x80000000u;
constexpr uint32_t kTsNotVideoStart = 0x80000004u;
constexpr uint64_t kTsNoPts = ~0ull;

enum TsPidClass {
    kPidPat = 0,
    kPidOne = 1,
    kPidSit = 2,
    kPidPmt = 3,
    kPidPcr = 4,
    kPidPrimaryVideo = 5,
    kPidPrimaryAudio = 6,
    kPidPg = 7,
    kPidIg = 8,
    kPidTextSubtitle = 9,
    kPidSecondaryAudio = 10,
    kPidSecondaryVideo = 11,
    kPidDependentVideo = 12,
    kPidNull = 20,
    kPidOther = 21,
};

// Offset of the payload in the 188-byte transport packet; 188 when there is none.
uint32_t TS_PayloadOffset(const uint8_t* transportPacket);
// PES header length at a payload start, within the bytes available (0 when absent or cut).
uint32_t TS_PesHeaderLength(const uint8_t* payload, uint32_t available);
uint16_t TS_GetPid(const uint8_t* sourcePacket);
TsPidClass TS_ClassifyPid(const uint8_t* sourcePacket);
uint32_t TS_IsVideoPesStart(const uint8_t* sourcePacket, int dependent);
uint64_t TS_GetPts(const uint8_t* sourcePacket);
uint32_t TS_FirstPayloadByte(const uint8_t* sourcePacket, uint8_t* byte);
uint32_t TS_FilterTrueHd(const uint8_t* sourcePacket, uint8_t codingType, int mode);
// destination holds at least 192 bytes.
uint32_t TS_CopyPayload(const uint8_t* sourcePacket, uint8_t codingType, uint8_t* destination,
                        uint32_t* length);
