// The engine's context record and the play-item manager inside it.
#pragma once

#include <cstdint>
#include <string>

#include "bddata/bdio.h"
#include "bddata/mpls.h"
#include "bdengine/bdnav.h"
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
    uint64_t currentTime = 0;
    bool seedSet = false;
    uint32_t seed = 0;
};

// Play-item manager (play_order.cpp).
void BDNAV_ResetManager(BdnavEngine* e);
uint32_t BDNAV_LayOut(BdnavEngine* e, PlayListFile* playlist);
const PlayItem* BDNAV_PlayItemAt(const BdnavEngine* e, uint16_t position);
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
uint32_t BDNAV_RequestStream(BdnavEngine* e, uint32_t kind, uint32_t* number);

// One debug print for every log text of the engine.
void BDNAV_Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
