// The Blu-ray navigation engine: a polled machine on one context record that
// loads a playlist, lays out its timeline and marks, and answers the filter's
// questions about it. No thread, no callback into the caller.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bddata/mpls.h"
#include "win32/types.h"

// Internal status codes of every engine operation.
enum BdnavStatus : uint32_t {
    // Plain outcomes are small numbers, while the codes from kBdnavFail upwards have bit 31 set.
    kBdnavOk = 0,
    // Means that a packet was handed over. It differs from kBdnavOk, which the trigger step in
    // Fetch uses for "nothing to report", so testing for zero alone would miss a delivered packet.
    kBdnavDelivered = 1,
    kBdnavIgPending = 2,
    kBdnavPgPending = 3,
    kBdnavDataOver = 4,
    kBdnavStarved = 5,
    kBdnavStereoCycle = 6,
    kBdnavBoundaryStop = 7,
    kBdnavContinue18 = 18,
    kBdnavFail = 0x80000000u,
    kBdnavNotNow = 0x80000001u,
    kBdnavBadArgument = 0x80000002u,
    kBdnavNoPlayList = 0x80000003u,
    kBdnavNotFound = 0x80000004u,
    kBdnavBeyondPlayList = 0x80000006u,
    kBdnavMissingRecord = 0x80000007u,
    kBdnavCannotOpen = 0x80000011u,
    kBdnavTrickEnd = 0x80000012u,
    kBdnavNoMark = 0x80000102u,
    kBdnavNoMarks = 0x80000103u,
    // Replaces kBdnavDelivered in Fetch when a packet of a non-video kind arrives in video-only
    // mode. The packet has been read by then, although the code has bit 31 set.
    kBdnavVideoOnlySkip = 0x80000111u,
};

// What the block calls return to the filter.
enum BdnavBlockResult : int {
    // These numbers are independent of BdnavStatus and the two must not be mixed: 4 is
    // kBdnavDataOver there but kBlockReadPreloadIg here.
    kBlockOk = 0,
    kBlockError = 1,
    kBlockStarved = 2,
    kBlockDataOver = 3,
    kBlockReadPreloadIg = 4,
    kBlockReadPreloadPg = 5,
    kBlockSkipped = 6,
    kBlockStereoCycle = 7,
    kBlockBoundaryStop = 8,
    kBlockTrickEnd = 9,
};

// The block calls pass their internal status through this function before returning. A raw status
// handed to the filter would be read as a different result.
int BDNAV_MapBlockResult(uint32_t status);

// Stream kinds: the reader's slots and the selection numbers.
enum BdnavStreamKind : uint32_t {
    // The values index the reader's slot array, and NonVideoKind tests 1 to 5 as one range, so a
    // new kind must not be inserted in the middle.
    kKindPrimaryVideo = 0,
    kKindSecondaryVideo = 1,
    kKindPrimaryAudio = 2,
    kKindSecondaryAudio = 3,
    kKindGraphics = 4,
    kKindInteractive = 5,
    kKindDependentVideo = 6,
    kKindDependentGraphics = 7,
    kKindGraphicsMode2 = 8,
    kKindGraphicsMode3 = 9,
    kKindDependentInteractive = 10,
};

enum BdnavApplicationType : uint32_t {
    kAppUnknown = 0,
    kAppMovie = 1,
    kAppTimeSlideshow = 2,
    kAppBrowsableSlideshow = 3,
    kAppBrowsableWithAudio = 4,
};

// The 16-bit base type matches the `kind` argument of BDNAV_PlayMK and BDNAV_GetMarkInfo.
enum BdnavMarkKind : uint16_t { kMarkAny = 0, kMarkEntry = 1, kMarkLink = 2 };

// One above the lowest 64-bit value, and so negative: it cannot collide with a real playlist time.
// Compare against it before any scaling, since halving it would destroy the marker.
constexpr int64_t kBdnavNoTime = static_cast<int64_t>(0x8000000000000001ull);

// Words of the create call; the three after the root are pointer-sized slots.
struct BDNAV_CreateParams {
    const WCHAR* root;
    uintptr_t user;
    uintptr_t fileUser;
    uintptr_t notify;
};

// Describes the packet returned by a block call. The padding is spelled out so that each field has
// a fixed offset, and the checks below stop the build if an edit moves the ones they name.
struct BDNAV_BlockInfo {
    uint32_t kind;
    uint32_t clip;
    uint8_t segmentType;
    uint8_t pad0[7];
    // Holds kBdnavNoTime when the packet has no time. Other playlist times in this interface count
    // at 45 kHz, so this one is halved before it is compared with them: 180000 here is 90000
    // there, both two seconds.
    int64_t playlistTime;  // 90 kHz
    int64_t pts;
    uint8_t discontinuity;
    uint8_t codingType;
    uint8_t attributes[4];
    uint8_t lpcm[19];
    uint8_t pad1[7];
};
static_assert(sizeof(BDNAV_BlockInfo) == 64);
static_assert(offsetof(BDNAV_BlockInfo, playlistTime) == 16);
static_assert(offsetof(BDNAV_BlockInfo, lpcm) == 38);

// Fetch fills this only when the trigger step ends with kBdnavOk, kBdnavDataOver or kBdnavStarved.
// After another outcome the caller still has its old contents, so it must not be taken as news.
struct BDNAV_Event {
    uint32_t mask;
    uint8_t stillMode;
    uint8_t pad0;
    uint16_t stillTime;
    uint8_t audioRunning;
    uint8_t pad1;
    uint16_t nextPlayItem;
    uint8_t pad2[4];
    uint16_t playItem;
    uint8_t seamless;
    uint8_t pad3;
    uint32_t inTime;
    uint32_t outTime;
    uint8_t pad4[4];
    // The four bytes of pad4 bring this 64-bit field from offset 28 to 32, where it is naturally
    // aligned.
    uint64_t playItemStart;
    uint8_t pad5[8];
    uint8_t markType;
    uint8_t pad6;
    uint16_t markIndex;
    uint8_t offMark;
    uint8_t pad7;
    uint16_t chapter;
    uint16_t linkPoint;
    uint8_t angle;
    uint8_t pad8;
    uint8_t primaryAudio;
    uint8_t pad9;
    uint16_t graphics;
    uint8_t pad10;
    uint8_t graphicsFromText;
    uint8_t graphicsChanged;
    uint8_t graphicsDisplayMode;
    uint8_t graphicsAlways1;
    uint8_t pad11;
    uint8_t interactive;
    uint8_t pad12;
    uint8_t interactivePreloaded;
    uint8_t secondaryVideo;
    uint8_t secondaryAudio;
    uint8_t secondaryAudioDisplay;
    uint16_t pipGraphics;
    uint8_t pad13;
    uint8_t pipGraphicsFromText;
    uint8_t rateStopAlways1;
    uint8_t pad14;
    uint16_t rateStopPlayItem;
    uint8_t reset[5];
    uint8_t pipAsync;
    uint8_t pipEndSecondaryVideo;
    uint8_t pad15[21];
};
// One field is pinned in each region of the record, so a misplaced insertion is caught near where
// it was made. New data has to take over padding bytes and leave the total at 112.
static_assert(offsetof(BDNAV_Event, playItemStart) == 32);
static_assert(offsetof(BDNAV_Event, markType) == 48);
static_assert(offsetof(BDNAV_Event, graphics) == 62);
static_assert(offsetof(BDNAV_Event, interactive) == 70);
static_assert(offsetof(BDNAV_Event, pipGraphics) == 76);
static_assert(offsetof(BDNAV_Event, rateStopPlayItem) == 82);
static_assert(offsetof(BDNAV_Event, reset) == 84);
static_assert(offsetof(BDNAV_Event, pipEndSecondaryVideo) == 90);
static_assert(sizeof(BDNAV_Event) == 112);

struct BDNAV_PlayListInfo {
    uint64_t duration;  // 45 kHz
    uint16_t playItems;
    uint16_t marks;
    uint16_t entryMarks;
    uint16_t linkPoints;
    uint32_t stereoscopic;
    uint32_t timeSearchAllowed;
};

// Unlike the block and event records, this one has no explicit padding, so the gaps before
// markIndex and markTime are left to the compiler's alignment.
struct BDNAV_TimeInfo {
    uint16_t playItem;
    uint8_t markType;
    uint16_t markIndex;
    uint16_t chapter;
    uint16_t linkPoint;
    uint64_t markTime;  // 45 kHz
};

// Sets the size of the record below: 13 bytes before the name, 24 for it and 1 after, 38 in all.
// Another value moves the last byte and trips the assertion.
constexpr size_t kBdnavMetaNameBytes = 24;

// Laid out byte by byte as the filter reads it: 38 bytes.
struct BDNAV_PlayListMeta {
    uint8_t bytes[13 + kBdnavMetaNameBytes + 1];
};
static_assert(sizeof(BDNAV_PlayListMeta) == 38);

// Callers see an incomplete type, so they can hold a handle but not reach into the engine.
struct BdnavEngine;
using BDNAV_Handle = BdnavEngine*;

BDNAV_Handle BDNAV_Create(const BDNAV_CreateParams* params);
void BDNAV_Close(BDNAV_Handle h);
int BDNAV_LoadPL(uint16_t number, PlayListFile* record, BDNAV_Handle h);
int32_t BDNAV_OpenPlayList(BDNAV_Handle h, uint16_t number);
uint32_t BDNAV_InitPlayList(BDNAV_Handle h, PlayListFile* record, uint32_t* applicationType);
// Needs a playlist that is ready, as do the searches and preload reads, which report failure
// without one. BDNAV_ChangePA and BDNAV_ChangePG instead return kBdnavOk and change nothing.
int BDNAV_GetNextBlock(BDNAV_Handle h, uint8_t* buffer, uint32_t* size, BDNAV_BlockInfo* info,
                       BDNAV_Event* event);
uint32_t BDNAV_GetPlayListInfo(BDNAV_Handle h, BDNAV_PlayListInfo* info);
uint32_t BDNAV_GetTimeInfo(BDNAV_Handle h, uint32_t low, uint32_t high, BDNAV_TimeInfo* info);
uint32_t BDNAV_GetMarkInfo(BDNAV_Handle h, uint16_t kind, uint16_t number, BDNAV_TimeInfo* info);
uint32_t BDNAV_GetPlayItem(BDNAV_Handle h, uint16_t index, PlayItem** item);
uint32_t BDNAV_GetPlayListMeta(BDNAV_Handle h, uint16_t entry, BDNAV_PlayListMeta* meta);
int BDNAV_IsAVCHD(BDNAV_Handle h);
uint32_t BDNAV_SetRate(BDNAV_Handle h, double rate, uint32_t videoOnly);
uint32_t BDNAV_TimeSearch(BDNAV_Handle h, int64_t* time);
uint32_t BDNAV_PlayMK(BDNAV_Handle h, uint16_t kind, uint16_t number, int64_t* time);
// `low` and `high` are the halves of one 64-bit position. `number` is read as the request and, on
// success, overwritten with the stream number then in the register.
uint32_t BDNAV_ChangePA(BDNAV_Handle h, uint8_t* number, uint32_t low, uint32_t high);
uint32_t BDNAV_ChangePG(BDNAV_Handle h, uint16_t* number, uint32_t* displayMode);
void BDNAV_SetLosslessAudio(BDNAV_Handle h, uint32_t on);
int BDNAV_GetPreloadIG(BDNAV_Handle h, uint8_t* buffer, uint32_t* size, BDNAV_BlockInfo* info);
int BDNAV_GetPreloadPG(BDNAV_Handle h, uint8_t* buffer, uint32_t* size, BDNAV_BlockInfo* info);
// Either output pointer may be null when the caller wants just the other value.
uint32_t BDNAV_GetVideoAttr(BDNAV_Handle h, uint8_t* aspect, uint8_t* closedCaption);
