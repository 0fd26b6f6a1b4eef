// Avcore: decoding, encoding and still-image conversion over FFmpeg, offered
// as plain interfaces (no reference counting) created by C exports.
// Records that hold pointers keep their field order; pointer slots are
// pointer-sized on this platform, so their sizes come from sizeof.
#pragma once

#include <cstdint>

#include "dshow/guids.h"
#include "win32/types.h"

// ---- Decoder ---------------------------------------------------------------

struct VQDecodedFrame;
typedef void (*VQFrameSink)(VQDecodedFrame* frame);
typedef void (*VQLogSink)(INT32 level, const char* text);

struct VQDecoderFormat {
    GUID subtype;
    INT32 width;
    INT32 height;
    INT32 sampleRate;
    INT32 bitRate;
    INT32 channels;
    INT32 blockAlign;
    const void* extraData;  // codec private data, may be null
    INT32 extraSize;
    VQFrameSink sink;  // may be null
    INT32 bitsPerCodedSample;
};

struct VQDecoderInput {
    const void* data;
    INT32 size;
    INT32 timeHigh;  // 100-ns units, high word first
    UINT32 timeLow;
};

struct VQDecodedFrame {
    INT32 reserved0;
    INT32 deliver;  // set by the caller: non-zero wants decoded frames
    INT32 width;    // 0 for audio
    INT32 height;
    INT32 timeHigh;  // -1 (both words) means no time
    UINT32 timeLow;
    uint8_t* planes[3];  // video: Y, Cr (V), Cb (U)
    INT32 lineSizes[3];  // video: Y, Cb, Cr
    INT32 aspectX;       // display aspect ratio
    INT32 aspectY;
    INT32 reserved1[4];
    INT32 flags;     // VQ_FRAME_*
    INT32 consumed;  // bytes of the last input used, set by Decode
    INT32 channels;
    INT32 sampleRate;
    INT32 sampleFormat;  // FFmpeg's sample format number
    uint8_t* data[8];    // audio only: the frame's data pointers
    INT32 lineSize[8];   // audio only
};

enum : INT32 {
    VQ_FRAME_PROGRESSIVE = 3,
    VQ_FRAME_TOP_FIELD_FIRST = 4,
    VQ_FRAME_INTRA = 8,
};

enum : INT32 {
    VQ_PARAM_CODEC_ID = 0xFF00,        // value: INT32* codec number for MP42Video
    VQ_PARAM_FRAME_DURATION = 0xFF01,  // value: LONGLONG* in 100-ns units
    VQ_PARAM_LOG_SINK = 0xFF02,        // value: the VQLogSink itself
    VQ_PARAM_USE_PARSER = 0xFF03,      // value not read; parser on for good
};

class IVQDecoder {
public:
    virtual INT32 Reset(INT32 unused) = 0;
    virtual INT32 Decode(const VQDecoderInput* input, VQDecodedFrame* output) = 0;
    virtual INT32 Flush(VQDecodedFrame* output) = 0;
    virtual INT32 Release() = 0;
    virtual INT32 SetFormat(const VQDecoderFormat* format) = 0;
    virtual INT32 SetParameter(INT32 id, void* value, INT32 unused) = 0;
    virtual ~IVQDecoder() = default;
};

// ---- Encoder ---------------------------------------------------------------

struct VQEncodedPacket;
typedef void (*VQPacketSink)(VQEncodedPacket* packet);

struct VQEncoderFormat {
    INT32 codecId;  // FFmpeg's codec number of the encoder
    INT32 width;
    INT32 height;
    INT32 aspectX;  // display aspect ratio
    INT32 aspectY;
    INT32 interlaced;
    INT32 gopSize;
    INT32 bitRate;
    INT32 frameRate;  // time base is 1 / frame rate
    INT32 reserved;
    INT32 profile;
    INT32 level;
    VQPacketSink sink;
    INT32 fieldOrder;  // FFmpeg's field order number
};

struct VQEncoderPicture {
    uint8_t* planes[3];  // Y, Cr (V), Cb (U)
    INT32 lineSizes[3];  // Y, Cb, Cr
    INT32 timeHigh;      // 100-ns units
    UINT32 timeLow;
};

struct VQEncodedPacket {
    INT32 reserved;
    const uint8_t* data;  // valid only during the sink call
    INT32 size;
    INT32 pictureType;  // written by Flush only
    INT32 timeHigh;     // codec time-base units (frames)
    UINT32 timeLow;
};

class IVQEncoder {
public:
    virtual INT32 Reset() = 0;
    virtual INT32 Encode(const VQEncoderPicture* picture, VQEncodedPacket* packet) = 0;
    virtual INT32 Flush(VQEncodedPacket* packet) = 0;
    virtual INT32 Release() = 0;
    virtual INT32 SetFormat(const VQEncoderFormat* format) = 0;
    virtual INT32 SetParameter(INT32 a, INT32 b, INT32 c) = 0;
    virtual ~IVQEncoder() = default;
};

// ---- Image converter -------------------------------------------------------

// Pixel format numbers of the FFmpeg that Avcore loads (checked at build time).
enum : INT32 {
    VQ_PIXFMT_YUV420P = 0,
    VQ_PIXFMT_BGR24 = 3,
    VQ_PIXFMT_ARGB = 25,
    VQ_PIXFMT_BGRA = 28,
};

struct VQImageInfo {
    INT32 width;
    INT32 height;
    uint8_t* planes[4];  // Y, Cb (U), Cr (V), null
    INT32 lineSizes[4];
};

class IVQImage {
public:
    virtual INT32 LoadImageFile(const char* path, INT32 width, INT32 height, VQImageInfo* info) = 0;
    virtual INT32 ConvertImage(const uint8_t* src, INT32 srcLineSize, INT32 srcWidth,
                               INT32 srcHeight, INT32 srcFormat, uint8_t** dst, INT32* dstLineSize,
                               INT32 dstWidth, INT32 dstHeight, INT32 dstFormat) = 0;
    virtual INT32 FreeBuffer(uint8_t* buffer) = 0;
    virtual INT32 Release() = 0;
    virtual ~IVQImage() = default;
};

// MEDIASUBTYPE_MP42Video (dshow/guids.h) is the subtype whose codec the caller
// names through VQ_PARAM_CODEC_ID.

extern "C" {
typedef INT32 (*PFN_CheckMediaType)(GUID subtype);
typedef void (*PFN_SetMapFile)(const char* path);
typedef INT32 (*PFN_CreateAVDecoder)(IVQDecoder** decoder);
typedef INT32 (*PFN_CreateAVEncoder)(IVQEncoder** encoder);
typedef INT32 (*PFN_CreateVQImage)(IVQImage** image);
}

RAVO_EXPORT INT32 CheckMediaType(GUID subtype);
RAVO_EXPORT void SetMapFile(const char* path);
RAVO_EXPORT INT32 CreateAVDecoder(IVQDecoder** decoder);
RAVO_EXPORT INT32 CreateAVEncoder(IVQEncoder** encoder);
RAVO_EXPORT INT32 CreateVQImage(IVQImage** image);
