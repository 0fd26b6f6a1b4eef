// Test access to the play order, marks and the play-order seed.
#include "bdengine/bdnav_test_view.h"
#include "engine_context.h"

// Gives tests a direct way into an engine handle: they can fix the play-order seed, copy out the
// play order and marks, reach the registers, and forward stream calls to the engine.
void BDNAV_TestSetSeed(BDNAV_Handle h, uint32_t seed) {
    h->seedSet = true;
    h->seed = seed;
}

// Returns a copy, or an empty vector while no order has been built.
std::vector<uint16_t> BDNAV_TestPlayOrder(BDNAV_Handle h) {
    const BdnavPlayItemManager& m = h->manager;
    return m.order ? std::vector<uint16_t>(m.order, m.order + m.orderCount)
                   : std::vector<uint16_t>{};
}

std::vector<BdnavMarkView> BDNAV_TestMarks(BDNAV_Handle h) {
    std::vector<BdnavMarkView> out;
    for (uint16_t i = 0; i < h->manager.markCount; ++i) {
        const BdnavMark& k = h->manager.marks[i];
        out.push_back({k.type, k.position, k.timeStamp, k.playlistTime, k.ordinal});
    }
    return out;
}

uint32_t BDNAV_TestApplicationType(BDNAV_Handle h) { return h->manager.applicationType; }

// This is the live register array, not a copy, so writing through it changes what later stream
// selection sees.
uint32_t* BDNAV_TestRegisters(BDNAV_Handle h) { return h->regs.psr; }

uint32_t BDNAV_TestSelectStreams(BDNAV_Handle h, uint16_t position) {
    return BDNAV_SelectPlayItemStreams(h, position);
}

uint32_t BDNAV_TestRequestStream(BDNAV_Handle h, uint32_t kind, uint32_t* number) {
    return BDNAV_RequestStream(h, kind, number);
}
