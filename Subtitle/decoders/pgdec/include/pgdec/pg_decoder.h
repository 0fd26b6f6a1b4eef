// The presentation-graphics decoder: HDMV PG segments, fed as transport
// packets or whole segments, kept per epoch and drawn as ARGB32 by time.
// Times are in whatever unit the caller feeds and asks with.
#pragma once

#include <cstdint>

struct PGContext;

enum PGResult : int {
    PG_OK = 0,
    PG_ERROR_ARGUMENT = 1,
    PG_ERROR_OTHER_PID = 2,
    PG_ERROR_NO_PAYLOAD = 3,
    ERROR_INVALID_PACKET_DATA = 4,
    PG_ERROR_OUT_OF_MEMORY = 5,
    PG_ERROR_NOTHING_DUE = 6,
    PG_ERROR_BUFFER_TOO_SMALL = 7,
    PG_ERROR_NO_ACQUISITION = 28,
};

// The kind of the last segment a feeding call completed.
enum PGSegmentKind : int {
    PG_KIND_NONE = 0,
    PG_KIND_PCS = 1,
    PG_KIND_PDS = 2,
    PG_KIND_WDS = 3,
    PG_KIND_ODS = 4,
    PG_KIND_EPOCH_START = 5,
    PG_KIND_END = 6,
};

constexpr int kPGMaxRects = 256;

struct PGRect {
    uint16_t left, top, right, bottom;
};

struct PGOutput {
    uint32_t stride;  // canvas row bytes
    uint8_t* canvas;  // ARGB32
    uint32_t size;    // canvas bytes
    uint64_t time;
    int32_t rectCount;  // out
    PGRect rects[kPGMaxRects];
};

using PGLogCallback = void (*)(const char* text);

PGContext* PGCreateDecoder();
void PGDestroyDecoder(PGContext* ctx);
void PGSetLogCallback(PGContext* ctx, PGLogCallback log);
void PGResetDecoder(PGContext* ctx);
void PGSetShowPGFlag(PGContext* ctx, int flag);
// One 188- or 192-byte transport packet.
int PGPutData(const uint8_t* packet, PGContext* ctx, uint64_t now, int packetSize, int* kind);
// A buffer of whole segments, each stamped with time.
int PGPutDataForPGS(PGContext* ctx, uint64_t time, int bytes, const uint8_t* data, int* kind);
int PGGetCompositionInfo(PGContext* ctx, uint64_t now, int* number, int* width, int* height);
int PGGetDataWithBuffer(PGContext* ctx, PGOutput* out);
