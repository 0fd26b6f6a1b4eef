// The engine's context record and the play-item manager inside it.
#pragma once

#include <cstdint>
#include <string>

#include "bddata/bdio.h"
#include "bddata/mpls.h"
#include "bdengine/bdnav.h"
#include "reader.h"
#include "registers.h"

struct BdnavMark {
    uint8_t type;
    uint16_t position;
    uint32_t timeStamp;  // 45 kHz, on the clip's timeline
    uint64_t playlistTime;
    uint16_t ordinal;
};

struct BdnavPlayItemManager {
    PlayListFile* playlist = nullptr;
    uint16_t orderCount = 0;
    uint16_t* order = nullptr;
    uint64_t* starts = nullptr;  // start of each position, and the end after the last
    uint16_t markCount = 0;
    uint16_t entryMarkCount = 0;
    uint16_t linkPointCount = 0;
    BdnavMark* marks = nullptr;
    uint32_t applicationType = kAppUnknown;
    uint32_t stereoscopic = 0;
    uint32_t graphicsSlotKind = kKindGraphics;
    // Coding type last bound per stream kind, for seamless connections.
    uint8_t lastCoding[kStreamSlots] = {};
};

// Flags byte of a stereoscopic graphics entry.
enum BdnavSsGraphicsFlag : uint8_t { kSsBottom = 1, kSsTop = 2, kSsPg = 4 };
// Fourth head byte of a stereoscopic interactive graphics entry.
constexpr uint8_t kSsIg = 1;
// Register 24: the player shows dependent-view graphics / interactive graphics.
enum : uint32_t { kCapDependentPg = 1u << 2, kCapDependentIg = 1u << 3 };
constexpr uint32_t kStereoProfile = 1u << 20;

// Pending work of the trigger loop; the sub-path triggers hold a path type.
struct BdnavTriggers {
    bool playlistChanged, playItemChanged;
    uint8_t subItemChanged, subItemOver;
    bool playItemOver, audioChanged, graphicsChanged, audioRebuild, playlistOver;
};

// Pending events: the event-mask bits, plus the ones that carry no bit.
enum BdnavPendingEvent : uint32_t {
    kEvStill = 0x1,
    kEvPlayItem = 0x2,
    kEvMark = 0x4,
    kEvChapter = 0x8,
    kEvLinkPoint = 0x10,
    kEvAngle = 0x20,
    kEvPrimaryAudio = 0x40,
    kEvGraphics = 0x80,
    kEvInteractive = 0x100,
    kEvSecondaryVideo = 0x200,
    kEvSecondaryAudio = 0x400,
    kEvPipGraphics = 0x800,
    kEvRateStop = 0x1000,
    kEvPipStarted = 0x4000,
    kEvPipEnded = 0x8000,
    kEvReset = 0x10000,
    kEvPlayItemOverDone = 0x40000,
    kEvDisplayMode = 0x20000000,
    kEvPosition = 0x40000000,
};

enum BdnavPlaybackState : uint32_t {
    kStateStopped = 0,
    kStatePlaying = 1,
    kStateStill = 2,
    kStateStarved = 3,
    kStateBoundaryStop = 4,
};

struct BdnavEngine {
    std::u16string root;  // the file table points at this copy
    uintptr_t user = 0;
    uintptr_t notify = 0;
    BdFileContext* files = nullptr;
    // The engine's own playlist record, so two engines play two discs.
    PlayListFile playlist{};
    bool playlistReady = false;
    BdnavPlayItemManager manager;
    BdnavRegisters regs;
    BdnavSelectionChanges streamChanges{};
    double rate = 1.0;
    bool videoOnly = false;
    BdnavPlaybackState state = kStateStopped;
    uint64_t currentTime = 0;  // 45 kHz
    uint64_t retryTime = 0;    // where a starved play item starts again
    int64_t markSearchTime = -1;
    int64_t audioPosition = 0;
    bool pipActive = false, pipAsync = false;
    int64_t pipStart = -1;
    uint8_t markType = 0, offMark = 0;
    uint16_t markIndex = 0xFFFF, chapter = 0xFFFF, linkPoint = 0xFFFF;
    uint8_t resetMask = 0;
    uint32_t playItemStarted = 0;
    bool coreOnly = false;
    // The play item was reached by running over the previous one.
    bool continuation = false;
    BdnavTriggers triggers{};
    uint32_t events = 0;
    BdnavReader reader;
    bool seedSet = false;
    uint32_t seed = 0;
};

// Play-item manager (play_order.cpp).
void BDNAV_ResetManager(BdnavEngine* e);
uint32_t BDNAV_LayOut(BdnavEngine* e, PlayListFile* playlist);
const PlayItem* BDNAV_PlayItemAt(const BdnavEngine* e, uint16_t position);
// Stereoscopic stream table of the play item at a position; null unless the
// playlist plays stereoscopically.
const STN_table_SS* BDNAV_StereoTableAt(const BdnavEngine* e, uint16_t position);
// Its graphics entry for a graphics number (1-based).
const StnSsPg* BDNAV_StereoGraphicsAt(const BdnavEngine* e, uint16_t position, uint32_t number);
// Graphics slot kind: 4, or 8 / 9 in the stereoscopic display modes.
void BDNAV_UpdateGraphicsSlotKind(BdnavEngine* e);
uint64_t BDNAV_PositionStart(const BdnavEngine* e, uint16_t position);
uint32_t BDNAV_PositionOfTime(const BdnavEngine* e, uint64_t time, uint16_t* position,
                              uint64_t* offset);
uint64_t BDNAV_PlayListDuration(const BdnavEngine* e);
uint32_t BDNAV_FindMark(const BdnavEngine* e, uint16_t kind, uint16_t number,
                        const BdnavMark** mark);
// Index of the last mark (of the given type, or any when 0) not later than T;
// for a type, the count of such marks minus 1. 0xFFFF when none.
uint16_t BDNAV_MarkInForce(const BdnavEngine* e, uint64_t time, uint8_t type);

// Stream selection for the play item at a position (play_item_streams.cpp):
// register 7 takes the position; 0, or 0x80000000 without a play item.
uint32_t BDNAV_SelectPlayItemStreams(BdnavEngine* e, uint16_t position);
// A caller's stream request of kind 2 or 4 on the current play item.
uint32_t BDNAV_RequestStream(BdnavEngine* e, uint32_t kind, uint32_t* number,
                             bool* modeChanged = nullptr);

// Playlist time of (position, offset); false when the offset lies beyond it.
bool BDNAV_PlayListTimeOf(const BdnavEngine* e, uint16_t position, uint64_t offset, uint64_t* time);
// Sub play item of a sub path for a clip time t of the play item at a position.
uint32_t BDNAV_SubItemFor(const BdnavEngine* e, const SubPath* sub, uint16_t position, uint32_t t,
                          uint16_t* index);
const SubPath* BDNAV_SubPathAt(const BdnavEngine* e, uint32_t id);
uint32_t BDNAV_ClipNumber(const char* name);

// Stream binding (stream_binding.cpp).
uint32_t BDNAV_BuildDescriptor(BdnavEngine* e, uint32_t kind, uint32_t number, int64_t asyncStart,
                               uint64_t time, bool seek, int64_t audioPosition,
                               BdnavStreamDescriptor* d);
uint32_t BDNAV_BuildOneStream(BdnavEngine* e, uint32_t kind, uint32_t number, int64_t asyncStart,
                              uint64_t time, int64_t audioPosition);
uint32_t BDNAV_BuildAllStreams(BdnavEngine* e, uint64_t time, bool seek, int64_t audioPosition);
void BDNAV_Preload(BdnavEngine* e);

// Playback (playback.cpp).
void BDNAV_ResetPlayback(BdnavEngine* e);
uint32_t BDNAV_SetPlayItem(BdnavEngine* e, uint16_t position);
void BDNAV_ClearPlayItem(BdnavEngine* e);
uint32_t BDNAV_StartPlayItem(BdnavEngine* e, uint16_t position, uint64_t offset);
uint32_t BDNAV_Relocate(BdnavEngine* e, int64_t* time);
uint32_t BDNAV_PlayMark(BdnavEngine* e, uint16_t kind, uint16_t number, int64_t* time);
void BDNAV_SetLossless(BdnavEngine* e, bool on);

// Triggers and events (triggers.cpp).
uint32_t BDNAV_Process(BdnavEngine* e, const BdnavReaderEvents* events);
void BDNAV_FillEvents(BdnavEngine* e, BDNAV_Event* out);
void BDNAV_TakeReaderEvents(BdnavEngine* e, const BdnavReaderEvents* events);
uint32_t BDNAV_RunTriggers(BdnavEngine* e);
void BDNAV_RaiseStreamEvents(BdnavEngine* e);

// Packet fetch (packet_fetch.cpp).
uint32_t BDVM_GetNextPacket(BdnavEngine* e, double rate, uint8_t* buffer, uint32_t* size,
                            BDNAV_BlockInfo* info, BdnavReaderEvents* events);
uint32_t BDNAV_PreloadRead(BdnavEngine* e, uint32_t kind, uint8_t* buffer, uint32_t* size,
                           BDNAV_BlockInfo* info);

// One debug print for every log text of the engine.
void BDNAV_Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
