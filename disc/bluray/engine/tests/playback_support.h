// Playing a playlist through the engine and recording what every fetch
// returned, for the playback tests.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "byte_builder.h"
#include "engine_test_support.h"

namespace bdtest {

// Bits of the event mask.
enum EventMask : uint32_t {
    kMaskStill = 0x1,
    kMaskPlayItem = 0x2,
    kMaskSecondaryVideo = 0x200,
    kMaskSecondaryAudio = 0x400,
    kMaskRateStop = 0x1000,
    kMaskPipStarted = 0x4000,
    kMaskPipEnded = 0x8000,
    kMaskReset = 0x10000,
    kMaskItemOverDone = 0x40000,
};

struct Fetched {
    int result;
    uint32_t size;
    BDNAV_BlockInfo info;
    BDNAV_Event event;
};

struct Played {
    std::vector<Fetched> fetches;
    std::map<uint32_t, Bytes> payload;  // by stream kind; preloads at kind + 100
    int end = -1;                       // the result that ended the run
};

// Fetches until a result other than 0 and 6 (preloads drained on 4 and 5),
// at most `limit` fetches.
// The description of a playlist of the written BDMV disc.
const json& BdmvPlayList(int number);

// An engine on a disc with a playlist open and searched to its start.
EnginePtr Started(int playlist, const std::string& root = MediaDir() + "/bdmv",
                  BdUnitHookFn hook = nullptr, void* context = nullptr);

Played Play(BdnavEngine* e, size_t limit = 100000);
Fetched FetchOnce(BdnavEngine* e);

// Payload bytes per PID of `bd_splice -p N [-c CHAPTER]` output, joined with
// the packets' payload copy; pid -> coding type says how to copy.
std::map<uint16_t, Bytes> SplicePayloads(const std::string& root, int playlist, int chapter,
                                         const std::map<uint16_t, uint8_t>& codings);

}  // namespace bdtest
