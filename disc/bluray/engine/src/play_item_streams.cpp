// Stream selection and stream requests on the engine's current play item.
#include "engine_context.h"

uint32_t BDNAV_SelectPlayItemStreams(BdnavEngine* e, uint16_t position) {
    const PlayItem* item = BDNAV_PlayItemAt(e, position);
    if (!item) return kBdnavFail;
    e->regs.psr[kRegPlayItem] = position;
    BDNAV_SelectStreams(&e->regs, e->manager.playlist, item, e->manager.order[position],
                        &e->streamChanges);
    return kBdnavOk;
}

uint32_t BDNAV_RequestStream(BdnavEngine* e, uint32_t kind, uint32_t* number, bool* modeChanged) {
    // Streams change only at normal speed with every stream playing.
    if (e->rate != 1.0 || e->videoOnly) return kBdnavNotNow;
    const uint32_t current = e->regs.psr[kRegPlayItem];
    if (current > 0xFFFF) return kBdnavFail;
    const uint16_t position = static_cast<uint16_t>(current);
    const PlayItem* item = BDNAV_PlayItemAt(e, position);
    if (!item) return kBdnavFail;
    bool changed = false;
    return BDNAV_ChangeStream(&e->regs, e->manager.playlist, item, e->manager.order[position], kind,
                              number, modeChanged ? modeChanged : &changed);
}
