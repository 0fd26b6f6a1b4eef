// What tests see of an engine: the play order and the mark table, and the
// seed of the play-order generator.
#pragma once

#include <cstdint>
#include <vector>

#include "bdengine/bdnav.h"

struct BdnavMarkView {
    uint8_t type;
    uint16_t position;
    uint32_t timeStamp;
    uint64_t playlistTime;
    uint16_t ordinal;
};

// Seed used by the next layout instead of the current time.
void BDNAV_TestSetSeed(BDNAV_Handle h, uint32_t seed);
std::vector<uint16_t> BDNAV_TestPlayOrder(BDNAV_Handle h);
std::vector<BdnavMarkView> BDNAV_TestMarks(BDNAV_Handle h);
uint32_t BDNAV_TestApplicationType(BDNAV_Handle h);

// The player status registers, writable so tests can set capabilities.
uint32_t* BDNAV_TestRegisters(BDNAV_Handle h);
// Selects the streams of the play item at a position, as a play-item start does.
uint32_t BDNAV_TestSelectStreams(BDNAV_Handle h, uint16_t position);
// A caller's request for a primary audio (kind 2) or graphics (kind 4) stream.
uint32_t BDNAV_TestRequestStream(BDNAV_Handle h, uint32_t kind, uint32_t* number);
