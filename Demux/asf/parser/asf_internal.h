// The parser's own records: file context, stream records, packet and payload
// state, processing and seek state. Shared by the parser's source files only.
#pragma once

#include "asfparser/asf_parser.h"

#include <cstddef>
#include <cstdint>

namespace asf {

constexpr int kMaxAudio = 127;
constexpr int kMaxVideo = 127;
constexpr int kMaxOther = 128;
constexpr int kMaxExtProps = 127;
constexpr int kMaxBitrateRecords = 127;
constexpr uint32_t kMaxReplicated = 127;
// A header larger than this is refused even when the file would hold it.
constexpr uint32_t kMaxHeaderSize = 64u << 20;
// Packets larger than this are refused (the size bound ffmpeg's reader keeps).
constexpr uint32_t kMaxPacketSize = (1u << 29) - 1;
// Seek and probe scratch: the packet size, at least this.
constexpr uint32_t kMinScratch = 1u << 20;
// The caller's input window holds this many packets of the header packet size
// (plus a little per buffer); a packet length that cannot fit is refused.
constexpr uint32_t kInputWindowPackets = 100;
constexpr uint32_t kInputWindowSlack = 256;

// An own copy of some bytes (run-time heap).
struct Blob {
    uint8_t* data;
    uint32_t len;
};
bool BlobCopy(Blob& b, const uint8_t* src, uint32_t len);  // false: out of memory
void BlobFree(Blob& b);

struct ExtSystem {
    uint8_t guid[16];
    uint16_t dataSize;
    Blob info;
};

struct StreamName {
    uint16_t language;
    Blob name;
};

struct ExtStreamProps {
    uint64_t startTime, endTime;
    uint32_t dataBitrate, bufferSize, initialFullness;
    uint32_t altDataBitrate, altBufferSize, altInitialFullness;
    uint32_t maxObjectSize, flags;
    uint16_t streamNumber, languageIndex;
    uint64_t avgTimePerFrame;
    uint16_t nameCount, extCount;
    StreamName* names;
    ExtSystem* exts;
};

// What every stream kind carries about its Extended Stream Properties.
struct StreamLink {
    ExtStreamProps* esp;
    uint16_t extDataSize;
    int32_t sampleIdIndex;
    uint32_t sampleIdSize;
};

struct AudioStream {
    uint16_t wrapperTag, formatTag;
    uint32_t samplesPerSec, avgBytesPerSec;
    uint16_t blockAlign, channels;
    uint16_t encodeOptions, advEncodeOptions;
    uint32_t codecValue;
    uint32_t bitsPerSample, channelMask;
    uint16_t streamNumber;
    Blob codecData;
    StreamLink link;
};

struct VideoStream {
    uint32_t width, height;
    uint8_t reservedFlags;
    uint16_t formatDataSize;
    uint32_t biSize;
    int32_t biWidth, biHeight;
    uint16_t biPlanes, biBitCount;
    uint32_t biCompression, biSizeImage, biXPels, biYPels, biClrUsed, biClrImportant;
    uint32_t protectionFourCC;
    uint16_t streamNumber;
    Blob codecData;
    StreamLink link;
};

struct OtherStream {
    uint16_t streamNumber;
    StreamLink link;
};

enum StreamKind : uint32_t { kAudio = 0, kVideo = 1, kOther = 2 };

struct StreamEntry {
    uint16_t number;
    uint32_t kind;
    StreamLink* link;
};

struct Marker {
    uint64_t offset, presTime;
    uint16_t entryLength;
    uint32_t sendTime, flags, descLength;
    Blob desc;
};

struct ExtDescriptor {
    uint16_t valueType;
    Blob name, value;
};

struct CodecEntry {
    uint32_t type;
    Blob name, desc, info;
};

struct MetadataRecord {
    uint16_t languageIndex, streamNumber, dataType;
    Blob name, data;
};

struct SimpleIndex {
    uint16_t streamNumber;
    uint32_t intervalMs, maxPacketCount, entryCount;
    uint32_t* packetNumber;  // entryCount entries
    uint16_t* packetCount;
};

struct IndexObject {
    int present;
    uint32_t intervalMs;
    uint16_t specifierCount;
    uint32_t blockCount;
    Blob raw;  // specifiers and blocks as stored, after the 10-byte preamble
};

// Packet parsing information of the current packet.
struct PacketState {
    uint8_t skip, ecPresent, ecLength;
    uint8_t packetLengthType, paddingLengthType, sequenceType, multiple;
    uint8_t offsetFieldSize, offsetLengthType;
    uint32_t packetLength, sequence, padding, sendTime;
    uint16_t duration;
    uint8_t payloadLengthType;
    uint32_t payloadCount;
    uint32_t runningOffset;
    uint32_t payloadIndex;
};

// The payload whose header was read last.
// Offsets and lengths are 32-bit: a single payload of a large packet can
// exceed 16 bits.
struct Payload {
    uint32_t offset, totalSize;
    uint8_t stream, key, objectNumber;
    uint32_t offsetIntoObject, objectSize, presTime;
    uint8_t replicatedLength;
    uint8_t replicated[kMaxReplicated];
    uint32_t dataLength;
    uint8_t compressed, delta;
    uint32_t dataOffset;
    uint64_t dataPos;
};

constexpr uint32_t kNoPresTime = 0xFFFFFFFFu;

struct AsfFileContext {
    uint64_t endBound, curPacket, firstPacket, nextPacket;
    uint32_t headerSize, packetSize, headerPacketSize, packetCount;
    uint32_t durationMs, prerollMs, sendDurationMs, maxBitrate;
    int broadcast;

    uint16_t streamCount, audioCount, videoCount, otherCount;
    AudioStream* audio[kMaxAudio];
    VideoStream* video[kMaxVideo];
    OtherStream* other[kMaxOther];
    ExtStreamProps* ext[kMaxExtProps];
    uint16_t extCount;
    StreamEntry table[kMaxAudio + kMaxVideo + kMaxOther];
    uint32_t tableCount;
    int tableValid;

    uint16_t bitrateCount;
    struct {
        uint16_t flags;
        uint32_t avg;
    } bitrates[kMaxBitrateRecords];
    int bitratePresent;

    Blob description[5];
    uint32_t markerCount;
    Marker* markers;
    uint16_t descriptorCount;
    ExtDescriptor* descriptors;
    uint32_t codecCount;
    CodecEntry* codecs;
    uint16_t metadataCount;
    MetadataRecord* metadata;

    int oldDrm, playReady, protectedContent;
    Blob secretData, protectionType, keyId, licenseUrl, extEncryption;
    uint32_t protectionMarkerType;
    Blob protectionMarker, playReadyHeader;

    SimpleIndex simpleIndex[kMaxVideo];
    uint32_t simpleIndexCount;
    IndexObject index;

    PacketState pkt;
    Payload pay;
    Blob sampleId;
};

struct StreamState {
    uint8_t lastObject;
    int first, newObject, sendPrevious, ended;
    int64_t lastTime;
};

// Packet and payload state a seek can return to.
struct SavedPosition {
    uint64_t curPacket, nextPacket;
    uint32_t packetSize;
    PacketState pkt;
    Payload pay;
};

// One fragment of the key frame collected for reverse play.
struct CachedFragment {
    CachedFragment* next;
    uint64_t packet;
    Payload pay;
    int hasTime, sendPrevious;
};

}  // namespace asf

struct AsfParser {
    AsfReadFn read;
    AsfDeliverFn deliver;
    void* ctx;
    asf::AsfFileContext* fc;
    int headerParsed;
    int pushMode;  // opened without a size bound: Process buffers hold the stream itself
    uint64_t fileSize;

    uint16_t videoSel, audioSel;  // 0: none
    asf::StreamState video, audio;
    int waitKey;
    uint32_t expectedOffset;
    int64_t segmentStart, stopTime, broadcastBase;
    int broadcastBaseNotTaken;
    uint64_t videoStartPos, audioStartPos;
    int hold, live;
    uint64_t deliveries;  // deliver callbacks made
    int idleAnswers;      // successes in a row without consuming or delivering
    double rate;
    int mode, rateDiffers;
    int state;
    uint32_t aspectX, aspectY;
    int seekable, audioOnly;

    int exactSeek, keySeen, savedValid, resumeMarker, positionEstimate;
    uint32_t resumeIndex;
    asf::SavedPosition saved;

    // Reverse key-frame play (mode 3, negative rate).
    uint64_t reversePos;
    int reverseMarked;
    uint8_t reverseObject;
    uint32_t reverseTime, reverseBytes;
    int reverseDelivered;
    asf::CachedFragment *cacheHead, *cacheTail;

    void* owned;     // buffer handed out by an allocate = 1 read
    uint8_t* place;  // where the current packet's bytes go or begin
    uint32_t avail;  // bytes usable from place
};

namespace asf {

void Trace(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
unsigned TraceId(const void* p);

// Reads len bytes at file position pos (at or after the current packet) through
// the read callback into the current window. 0 with *out set; 1 for no data or
// a short read; 3 stop; -10 any other failure or a read outside the window.
int ReadAt(AsfParser* p, uint64_t pos, uint32_t len, const uint8_t** out);
// Tells the callback that the window's bytes are no longer used.
void ReadDone(AsfParser* p);
// Reads len bytes at pos into a buffer of the callback's own (allocate = 1).
int ReadOwned(AsfParser* p, uint64_t pos, uint32_t len, const uint8_t** out);
void ReleaseOwned(AsfParser* p);

const StreamEntry* FindStream(const AsfFileContext* fc, uint16_t number);

// Header objects (AsfHeader.cpp).
int ParseHeaderObjects(AsfParser* p, const uint8_t* buf, uint32_t len);
void FreeFileContext(AsfFileContext* fc);

// Packets and payloads (AsfPacket.cpp). scanSkip: 1 video key-frame scan,
// 2 audio scan (the bound check is waived for the payloads they look at).
int ReadPacketHeader(AsfParser* p);
int ReadPayloadHeader(AsfParser* p, int scanSkip);

// Processing (AsfProcess.cpp).
int ProcessLoop(AsfParser* p, uint8_t* buf, uint32_t avail, uint32_t* consumed);
void ResetState(AsfParser* p, int fromZero);
void RearmStreams(AsfParser* p);

// Reverse key-frame play (AsfReverse.cpp).
int ReverseLoop(AsfParser* p, uint8_t* buf, uint32_t avail, uint32_t* consumed);
void ClearReverse(AsfParser* p);
int DeliverVideoFragment(AsfParser* p, uint64_t filePos, uint32_t length, uint32_t presTime,
                         int sendPrevious, int hasTime);

// Index and seeking (AsfSeek.cpp).
int ReadIndexObjects(AsfParser* p);
int SeekTo(AsfParser* p, int64_t* time, int* atEnd);
void FreeIndexes(AsfFileContext* fc);

// Aspect ratio from the first payload's replicated data (AsfHeader.cpp).
void ProbeAspectRatio(AsfParser* p);

}  // namespace asf
