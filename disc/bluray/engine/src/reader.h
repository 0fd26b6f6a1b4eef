// The packet reader's records: reader paths (one clip's stream file each),
// clip records (the bounds of a play item or sub play item on a path) and
// stream slots (PID to stream kind), with the rules of binding and closing.
#pragma once

#include <cstdint>

#include "bddata/bdio.h"
#include "bddata/clpi.h"

// Path types: 1 the main path, else the SubPath_type of the playlist.
enum BdnavPathType : uint32_t {
    kPathMain = 1,
    kPathSlideshowAudio = 2,
    kPathIgMenu = 3,
    kPathTextSubtitle = 4,
    kPathOutOfMux = 5,
    kPathAsyncPip = 6,
    kPathInMuxPip = 7,
    kPathSecondView = 8,
    kPathIgSecond = 9,
};

enum BdnavReaderPathIndex : uint32_t {
    kReaderMain = 0,
    kReaderOutOfMux = 1,
    kReaderIg = 2,
    kReaderText = 3,
    kReaderSecondView = 4,
    kReaderIgSecond = 5,
    kReaderPaths = 6,
};

// Internal continuation codes of the reader and of trigger processing.
enum BdnavContinuation : uint32_t {
    kPathOver = 0x11,
    kRecordRestarted = 0x13,
    kSkipPacket = 0x14,
    kTriggerAgain = 0x15,
};

constexpr uint32_t kPathClosed = 6;
constexpr uint32_t kRecordFree = 10;
constexpr uint32_t kClipRecords = 10;
constexpr uint32_t kStreamSlots = 11;
constexpr uint32_t kSlotEmpty = 0xB;
constexpr uint32_t kNoEpStream = 0xFF;
constexpr int64_t kPathTimeNone = 0x0FFFFFFFFFFFFFFF;

struct BdnavReaderPath {
    uint32_t state = kPathClosed;
    bool active = false;
    bool epMap = false;
    uint32_t clip = 0;
    uint8_t stcId = 0;
    ClipInfoFile* clipInfo = nullptr;
    // Dependent-view clip of the interleaved file the main path reads.
    ClipInfoFile* depClipInfo = nullptr;
    BdFile* file = nullptr;
    BdPacketReader* packets = nullptr;
    uint32_t startSpn = 0, endSpn = 0;
    uint32_t inTime = 0, outTime = 0;  // 45 kHz, as the EP map gives them
    uint16_t epPid = 0;
    uint32_t epStream = kNoEpStream;
    uint32_t coarse = 0, fine = 0;
    uint64_t entryPts = 0;  // 90 kHz
    uint32_t entryFirst = 0, entryLast = 0;
    uint32_t currentSpn = 0;
    // Trick play: last packet of the I picture being read (0 none) and the
    // video PES starts seen in it.
    uint32_t pictureEnd = 0;
    uint32_t pictures = 0;
    bool inPicture = false;
    // Interleaved file: the packet its reader stands at, so a jump over the
    // other view's extent restarts it.
    uint32_t ssifNext = 0;
};

struct BdnavClipRecord {
    uint32_t path = kPathClosed;
    uint32_t type = kRecordFree;
    bool started = false;
    bool repeat = false;
    uint16_t subItem = 0xFFFF;
    uint32_t inTime = 0, outTime = 0;  // 45 kHz
    uint32_t inPts = 0, outPts = 0;    // 45 kHz, from the EP map
    uint32_t inSpn = 0, outSpn = 0;
    uint64_t lastPts = 0;  // 90 kHz
    int64_t offset = 0;    // 90 kHz: playlist time = PTS + offset
    // A repeated sub path restarts only after it delivered something, so a
    // repeat without packets cannot spin.
    bool deliveredSinceRestart = false;
};

struct BdnavSlot {
    uint32_t record = kRecordFree;
    uint32_t number = 0;
    uint16_t pid = 0;
    uint8_t codingType = 0;
    uint32_t state = kSlotEmpty;
    bool discontinuity = false;
};

// Word 0 is 0; words 1-10 started, 11-20 over, 21-30 restarted, per path type.
struct BdnavReaderEvents {
    uint32_t words[31];
};
enum : uint32_t { kEvStarted = 1, kEvOver = 11, kEvRestarted = 21 };

struct BdnavReader {
    BdnavReaderPath paths[kReaderPaths];
    int64_t pathTime[kReaderPaths];
    BdnavClipRecord records[kClipRecords];
    BdnavSlot slots[kStreamSlots];
    bool lossless = true;
    // The main clip is read from the interleaved stereoscopic file.
    bool stereoFile = false;
    BdnavReaderEvents pending{};
    BdFileContext* files = nullptr;
};

// What a stream is bound to: which clip, which PID, which part of the clip.
struct BdnavStreamDescriptor {
    uint32_t kind = 0;
    uint32_t number = 0;
    int64_t asyncStart = 0;
    uint16_t pid = 0;
    uint32_t pathType = kPathMain;
    bool repeat = false;
    uint16_t subItem = 0xFFFF;
    uint8_t connection = 1;
    uint32_t inTime = 0, outTime = 0, start = 0;  // 45 kHz, clip timeline
    int64_t offset = 0;                           // 90 kHz
    uint32_t clip = 0;
    uint8_t stcId = 0;
    bool continues = false;
    bool single = false;
    // Primary video of a stereoscopic playlist whose second view is
    // interleaved with it; depClip is the second view's clip.
    bool interleaved = false;
    uint32_t depClip = 0;
};

void BDNAV_ResetReader(BdnavReader* r, BdFileContext* files);
uint32_t BDNAV_ReaderPathOf(uint32_t pathType);
uint32_t BDNAV_BindDescriptor(BdnavReader* r, const BdnavStreamDescriptor& d);
void BDNAV_UnbindSlot(BdnavReader* r, uint32_t kind);
void BDNAV_CloseRecord(BdnavReader* r, uint32_t pathType);
void BDNAV_ClosePath(BdnavReader* r, uint32_t path);
// Closes every record and path.
void BDNAV_CloseReader(BdnavReader* r);
// Started and not over.
bool BDNAV_RecordRunning(const BdnavReader* r, uint32_t pathType);
// Playlist time (90 kHz) a record has reached.
int64_t BDNAV_RecordTime(const BdnavReader* r, uint32_t pathType);
// Moves a path's packet reader to its current SPN (mapped into the
// interleaved file for the stereoscopic main path).
void BDNAV_StartPathReader(BdnavReader* r, uint32_t path);
// The interleaved main path, whose SPNs count base-view packets only.
bool BDNAV_ReadsInterleaved(const BdnavReader* r, uint32_t path);
void BDNAV_RaiseReaderEvent(BdnavReader* r, uint32_t base, uint32_t pathType);
// Coding type of a PID in a clip's program info, 0 when absent.
const uint8_t* BDNAV_ProgramStreamInfo(const ClipInfoFile* clip, uint16_t pid);
