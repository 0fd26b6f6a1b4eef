// The player status registers, the per-play-item presence flags and the
// stream selection procedures that run on them.
#pragma once

#include <cstdint>

#include "bddata/mpls.h"

enum BdnavRegister : uint32_t {
    kRegInteractive = 0,
    kRegPrimaryAudio = 1,
    kRegGraphics = 2,
    kRegAngle = 3,
    kRegTitle = 4,
    kRegChapter = 5,
    kRegPlayList = 6,
    kRegPlayItem = 7,
    kRegSecondary = 14,
    kRegAudioCapability = 15,
    kRegAudioLanguage = 16,
    kRegGraphicsLanguage = 17,
    kRegStereoOutput = 22,
    kRegStereoDisplay = 23,
    kRegStereoCapability = 24,
    kRegVideoCapability = 29,
    kRegTextCapability = 30,
    kRegProfile = 31,
    kRegTextLanguages = 48,
};

constexpr uint32_t kPlayerRegisters = 128;
constexpr uint32_t kGeneralRegisters = 4096;
constexpr uint32_t kNoAudio = 0xFF;
constexpr uint32_t kAsyncVideo = 0xFE;
constexpr uint32_t kNoGraphics = 0xFFF;

enum BdnavPresence : uint32_t {
    kHasGraphics = 1,
    kHasPipGraphics = 2,
    kHasSecondaryVideo = 1,
    kHasSecondaryAudio = 2,
};

struct BdnavRegisters {
    uint32_t psr[kPlayerRegisters];
    uint32_t gpr[kGeneralRegisters];
    bool hasInteractive;
    bool hasPrimaryAudio;
    uint32_t graphicsPresence;
    bool multiAngle;
    uint32_t secondaryPresence;
};

// What a selection changed, for the stream events.
struct BdnavSelectionChanges {
    bool primaryAudio, secondaryVideo, secondaryAudio, graphics, pipGraphics, displayMode,
        interactive;
};

void BDNAV_InitRegisters(BdnavRegisters* r);
void BDNAV_ClearPresence(BdnavRegisters* r);
// Index of a three-letter code in the text language list, or -1.
int BDNAV_TextLanguageIndex(const uint8_t* code);

// Runs the selection for one play item of the playlist.
void BDNAV_SelectStreams(BdnavRegisters* r, const PlayListFile* pl, const PlayItem* item,
                         uint16_t position, BdnavSelectionChanges* changes);
// The caller's request for a primary audio (kind 2) or graphics (kind 4)
// stream; 0 or a code, *number gets the number now selected.
uint32_t BDNAV_ChangeStream(BdnavRegisters* r, const PlayListFile* pl, const PlayItem* item,
                            uint16_t position, uint32_t kind, uint32_t* number, bool* modeChanged);
