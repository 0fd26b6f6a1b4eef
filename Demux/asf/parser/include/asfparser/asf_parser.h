// The ASF parser: a table of plain entry points over an opaque parser object.
// Bytes come in through the caller's read callback and payloads leave through
// its deliver callback; the parser itself never touches a file.
#pragma once

#include <cstdarg>
#include <cstdint>

extern "C" {

struct AsfParser;

enum AsfResult : int {
    ASF_OK = 0,
    ASF_NO_STREAM = 1,
    ASF_NEED_DATA = 2,
    ASF_STOPPED = 3,
    ASF_E_MEMORY = -3,
    ASF_E_ARG = -4,
    ASF_E_DATA = -10,
    ASF_E_BITRATE_RECORDS = -11,
    ASF_E_EXTENSION = -12,
    ASF_E_PROTECTION_SYSTEM = -16,
};

// allocate = 1: the callee frees *owned, fetches len bytes at pos into a buffer
// of its own and stores it in *buf and *owned (all zero/null: release only).
// allocate = 0: *buf is the parser's place (the current packet's start inside
// the Process buffer); a pull caller reads len bytes at pos there, a push
// caller moves *buf forward by advance. Either way *buf points at the bytes.
// Answers 0, 3 (stop requested) or anything else for a failure.
typedef int (*AsfReadFn)(void* ctx, uint8_t** buf, int allocate, uint64_t pos, uint64_t advance,
                         uint32_t len, uint32_t* got, void** owned);

// One payload fragment of the selected video (type 1) or audio (type 2) stream.
typedef int (*AsfDeliverFn)(void* ctx, const uint8_t* data, uint32_t len, int64_t time, int hasTime,
                            int streamType, uint64_t filePos, uint8_t sendPrevious,
                            const uint8_t* sampleId, uint32_t sampleIdLen, int keyFrame);

struct AsfVideoInfo {
    uint32_t encodedWidth;
    uint32_t encodedHeight;
    uint8_t reservedFlags;
    uint16_t formatDataSize;
    uint32_t aspectRatioX;
    uint32_t aspectRatioY;
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    uint32_t biXPelsPerMeter;
    uint32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
    uint32_t protectionFourCC;
    uint32_t dataBitrate;
    uint64_t avgTimePerFrame;
    uint32_t maxObjectSize;
    uint32_t duration;
    uint32_t streamNumber;
    uint16_t codecDataLength;
    uint8_t* codecData;
};

struct AsfAudioInfo {
    uint16_t wrapperFormatTag;
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint32_t channelMask;
    uint16_t encodeOptions;
    uint16_t advancedEncodeOptions;
    uint32_t codecValue;
    uint32_t duration;
    uint32_t maxObjectSize;
    uint32_t streamNumber;
    uint16_t codecDataLength;
    uint8_t* codecData;
};

struct AsfParserOps {
    AsfParser* parser;
    int (*Open)(AsfParserOps*, void* ctx, uint32_t sizeLow, uint32_t sizeHigh, AsfReadFn,
                AsfDeliverFn);
    int (*ParseHeader)(AsfParserOps*, const uint8_t* buf, uint32_t len);
    int (*GetVideoInfo)(AsfParserOps*, AsfVideoInfo** out);
    int (*GetAudioInfo)(AsfParserOps*, AsfAudioInfo** out);
    int (*GetPlayReadyHeader)(AsfParserOps*, const uint8_t** data, uint32_t* size);
    int (*IsNotSeekable)(AsfParserOps*);
    int (*IsNotAudioOnly)(AsfParserOps*);
    int (*SetFileSize)(AsfParserOps*, const uint64_t* size);
    int (*SetStopTime)(AsfParserOps*, uint32_t stopLow, int32_t stopHigh);
    int (*SetExactSeek)(AsfParserOps*, int flag);
    int (*FreeVideoInfo)(AsfParserOps*, AsfVideoInfo** info);
    int (*FreeAudioInfo)(AsfParserOps*, AsfAudioInfo** info);
    int (*Process)(AsfParserOps*, uint8_t* buf, uint32_t avail, uint32_t* consumed);
    int (*Seek)(AsfParserOps*, int64_t* time, int64_t* unused, int* atEnd);
    int (*GetPacketSize)(AsfParserOps*, uint32_t* size);
    int (*Reset)(AsfParserOps*, int fromZero);
    int (*SetHold)(AsfParserOps*, int flag);
    int (*Destroy)(AsfParserOps** table);
    int (*SetRate)(AsfParserOps*, double rate, int mode, int unused);
    int (*GetProtection)(AsfParserOps*, int* kind);
    int (*GetDrmInfo)(AsfParserOps*, const uint8_t** url, uint32_t* urlLen, const uint8_t** keyId,
                      uint32_t* keyIdLen, const uint8_t** extData, uint32_t* extLen);
    int (*SetLiveSource)(AsfParserOps*, int flag);
};

static_assert(sizeof(AsfParserOps) == 23 * sizeof(void*), "23 pointer-sized slots");

// A new parser table, or null when memory runs out.
AsfParserOps* AsfParserCreate();

// Where the parser's trace lines go (level 1 errors .. 5 details); null drops them.
typedef void (*AsfTraceFn)(int level, const char* format, va_list args);
void AsfParserSetTrace(AsfTraceFn fn);

}  // extern "C"
