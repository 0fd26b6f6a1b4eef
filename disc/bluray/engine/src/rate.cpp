// Playback rate and the video-only mode.
#include <cmath>

#include "engine_context.h"

uint32_t BDNAV_SetRate(BDNAV_Handle h, double rate, uint32_t videoOnly) {
    if (!h) return kBdnavBadArgument;
    BDNAV_Log(
        "[BDNAV] ########## BDNAV_SetRate begin rate =  "
        "+++++++++++++++++++++++++++++++++++++++++++++");
    uint32_t result = kBdnavOk;
    // A rate that is not a number or infinite cannot be stepped through.
    if (!std::isfinite(rate)) {
        result = kBdnavBadArgument;
    } else if (videoOnly) {
        h->videoOnly = true;
        h->rate = 1.0;
    } else {
        h->videoOnly = false;
        h->rate = rate;
    }
    BDNAV_Log(
        "[BDNAV] ########## BDNAV_SetRate end retval = 0x%08x "
        "---------------------------------------",
        result);
    return result;
}
