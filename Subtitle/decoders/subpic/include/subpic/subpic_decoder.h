// The sub-picture decoder: DVD and HD DVD sub-picture units with their
// display-control sequences and DVD highlights, drawn as ARGB32 by time.
// Times are 100-ns units of the caller's stream time.
#pragma once

#include <cstdint>

struct SubPicContext;

enum SubPicResult : int {
    SUBPIC_OK = 0,
    SUBPIC_ERROR_ARGUMENT = 1,        // missing argument, wrong pack size, small output
    SUBPIC_ERROR_PACK_REJECTED = 2,   // not a pack, other sub-stream, assembly overflow
    SUBPIC_ERROR_NOT_SUBPICTURE = 3,  // not a sub-picture PES packet, unit incomplete
    SUBPIC_ERROR_OUT_OF_MEMORY = 5,
    SUBPIC_ERROR_NOTHING_DUE = 6,
    SUBPIC_ERROR_NO_TIME = 7,  // a unit start without a sample time
    SUBPIC_ERROR_INVALID_DATA = 8,
    SUBPIC_ERROR_PIXEL_DEPTH = 9,
    SUBPIC_ERROR_NOTHING_DISPLAYED = 10,
};

// A sample without a time.
constexpr int64_t kSubPicNoTime = INT64_MIN;

// The highlight block of the property set, as stored.
struct SubPicHLI {
    uint16_t HLISS = 0;    // 0: no highlight
    int32_t StartPTM = 0;  // 90 kHz; -1 now
    int32_t EndPTM = 0;
    uint16_t startX = 0, startY = 0, endX = 0, endY = 0;  // inclusive
    uint8_t colour[256][3] = {};                          // Y, Cr, Cb of 8-bit entry i
    uint8_t contrast[256] = {};
    uint8_t index[4] = {};  // palette indices for 2-bit values 0-3
    uint8_t indexContrast[4] = {};
};
constexpr int kSubPicHLIBytes = 1308;
// Reads the little-endian 1308-byte block.
void SubPicReadHLI(const uint8_t* block, SubPicHLI* out);

struct SubPicInfo {
    int64_t SPU_timestamp = 0;
    int32_t sp_dcsq_stm = 0;
    int64_t HLI_number = 0;
    int32_t width = 0, height = 0;
};

struct SubPicOutput {
    uint32_t stride = 0;  // canvas row bytes
    uint32_t height = 0;
    uint8_t* canvas = nullptr;  // ARGB32
    uint32_t size = 0;
    int64_t time = 0;
    uint16_t left = 0, top = 0, right = 0, bottom = 0;  // out
    int32_t highlight = 0;                              // out
};

using SubPicLogCallback = void (*)(const char* text);

SubPicContext* SubPicCreateDecoder();
void SubPicDestroyDecoder(SubPicContext* ctx);
void SubPicSetLogCallback(SubPicContext* ctx, SubPicLogCallback log);
void ResetDecode(SubPicContext* ctx);
void SubPicSetDiscontinuity(SubPicContext* ctx);
void SubPicFlushHLI(SubPicContext* ctx);
int SubPicPutPack(const uint8_t* pack, SubPicContext* ctx, int bytes, int64_t time, int* kind);
int SubPicPutUnit(SubPicContext* ctx, int bytes, const uint8_t* data, int64_t time, int* kind);
// 16 x {0, Y, Cr, Cb} / 16 x {0, R, G, B}.
void SubPicSetPalette(SubPicContext* ctx, const uint8_t* palette);
void SubPicSetPaletteRGB(SubPicContext* ctx, const uint8_t* palette);
void SubPicSetPixelDepth(SubPicContext* ctx, int bits);
void SubPicSetSourcePicRes(SubPicContext* ctx, int width, int height);
void SubPicSetShowSPFlag(SubPicContext* ctx, int flag, int* changed);
void SubPicSetDecodeMode(SubPicContext* ctx, int mode);
void SubPicSetHLI(SubPicContext* ctx, const SubPicHLI* hli);
int SubPicGetCurrentInfo(SubPicContext* ctx, int64_t now, SubPicInfo* info, int64_t* nextEvent);
int SubPicGetDataWithBuffer(SubPicContext* ctx, SubPicOutput* out);
