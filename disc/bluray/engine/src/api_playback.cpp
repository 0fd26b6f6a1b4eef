// The filter's playback calls: searches, mark play, stream changes, the
// packet fetch and the preload reads.
#include <cstring>

#include "engine_context.h"

namespace {

// Turns the block's time into the current playlist time (45 kHz).
void AdvanceTime(BdnavEngine* e, const BDNAV_BlockInfo* info) {
    // A negative time must not reach the unsigned cast below, where it would become a huge value
    // and pin currentTime there.
    if (info->playlistTime == kBdnavNoTime || info->playlistTime < 0) return;
    const uint64_t t = static_cast<uint64_t>(info->playlistTime) / 2;
    // Moves forwards only, because packets of different streams do not arrive in strict time
    // order. With currentTime at 90000, a packet at 178000 converts to 89000 and is ignored.
    if (t > e->currentTime) e->currentTime = t;
}

// Covers kinds 1 to 5. Primary video is 0, and the kinds from 6 upwards also fall outside the
// range.
bool NonVideoKind(uint32_t kind) { return kind >= kKindSecondaryVideo && kind <= kKindInteractive; }

// Every fetch round reads one packet or ends a path; the rounds a damaged
// disc can force are bounded.
constexpr int kMaxFetchRounds = 4096;

// Reads packets until one round produces something to report. A round reads a packet, merges the
// reader's events, runs the triggers, and then either skips the packet or combines the two status
// codes into one result.
uint32_t Fetch(BdnavEngine* h, uint8_t* buffer, uint32_t* size, BDNAV_BlockInfo* info,
               BDNAV_Event* event) {
    // After starvation, playback must be placed again before reading: the retry time is turned
    // into a play item and an offset, and that item is restarted there.
    if (h->state == kStateStarved) {
        uint16_t position = 0;
        uint64_t offset = 0;
        uint32_t r = BDNAV_PositionOfTime(h, h->retryTime, &position, &offset);
        if (r == kBdnavOk) r = BDNAV_StartPlayItem(h, position, offset);
        if (r != kBdnavOk) {
            BDNAV_Log(
                "[BDNAV] [ERROR] BDNAV_GetNextBlock play playitem error under DataStarvedStatus "
                "error = %d",
                r);
            return r;
        }
    }
    for (int round = 0; round < kMaxFetchRounds; ++round) {
        // Tested in every round, because a skipped round has run the triggers since the last test.
        if (h->state != kStatePlaying && h->state != kStateStill) {
            BDNAV_Log("[BDNAV] [ERROR] BDNAV_GetNextBlock playback state error = %d", h->state);
            return kBdnavNoPlayList;
        }
        // Declared inside the loop so that the events of a skipped packet are not merged a second
        // time in the next round.
        BdnavReaderEvents events{};
        const uint32_t r = BDVM_GetNextPacket(h, h->rate, buffer, size, info, &events);
        // The time has to be current before the triggers run further down.
        if (r == kBdnavDelivered) AdvanceTime(h, info);
        // Just primary video packets with a valid time announce a new position; audio and graphics
        // packets do not.
        if (r == kBdnavDelivered && info->kind == kKindPrimaryVideo &&
            info->playlistTime != kBdnavNoTime)
            h->events |= kEvPosition;
        BDNAV_TakeReaderEvents(h, &events);
        // Starting from the reader's code lets a read failure, which bypasses the triggers, come
        // out of the combination below unchanged.
        uint32_t t = r;
        if (r == kBdnavDelivered || r == kBdnavDataOver) {
            // One call may leave more work to do, which it signals with kTriggerAgain, so it is
            // repeated until it settles on another code.
            do {
                t = BDNAV_RunTriggers(h);
            } while (t == kTriggerAgain);
            // The packet is dropped and the outer loop reads the next one. At the end of data in
            // stereoscopic mode control goes back to the caller instead of reading on.
            if (t == kSkipPacket) {
                if (r == kBdnavDataOver && h->manager.stereoscopic) return kBdnavStereoCycle;
                continue;
            }
            if (t == kBdnavDataOver || t == kBdnavStarved)
                BDNAV_Log("[BDNAV] BDNAV_GetNextBlock DataOver or DataStarved retval = 0x%08x", t);
            if (t == kBdnavOk || t == kBdnavDataOver || t == kBdnavStarved)
                BDNAV_FillEvents(h, event);
            else
                BDNAV_Log("[BDNAV] [ERROR] BDNAV_GetNextBlock retval = 0x%08x", t);
        } else {
            BDNAV_Log("[BDNAV] [ERROR] BDNAV_GetNextBlock retBlock = 0x%08x", r);
        }
        uint32_t result;
        // A trigger result other than kBdnavOk wins over the reader's code. For example, a
        // delivered packet (1) with starved triggers (5) returns 5, and with quiet triggers (0)
        // returns 1. End of data with quiet triggers depends on the state, which tells a boundary
        // stop from a true end.
        if (r == kBdnavDataOver && t == kBdnavOk)
            result = h->state == kStateBoundaryStop ? kBdnavBoundaryStop : kBdnavDataOver;
        else
            result = t != kBdnavOk ? t : r;
        // Comes last on purpose: the time, triggers and events have already been handled, so
        // playback state keeps advancing through packets that are reported as skipped.
        if (result == kBdnavDelivered && h->videoOnly && NonVideoKind(info->kind))
            result = kBdnavVideoOnlySkip;
        return result;
    }
    // Reached only when all 4096 rounds ended in a skip.
    return kBdnavFail;
}

// Shared by both preload calls. `name` just completes the log text, and kBdnavDelivered is not
// logged because it is a normal result here.
uint32_t Preload(BDNAV_Handle h, uint32_t kind, uint8_t* buffer, uint32_t* size,
                 BDNAV_BlockInfo* info, const char* name) {
    uint32_t r = BDNAV_PreloadRead(h, kind, buffer, size, info);
    if (r != kBdnavOk && r != kBdnavDelivered)
        BDNAV_Log("[BDNAV] BDNAV_%s retval = 0x%08x", name, r);
    return r;
}

}  // namespace

int BDNAV_GetNextBlock(BDNAV_Handle h, uint8_t* buffer, uint32_t* size, BDNAV_BlockInfo* info,
                       BDNAV_Event* event) {
    if (!h || !buffer || !size || !info || !event) return kBlockError;
    // On this return and the one above, *size keeps the caller's value; it is cleared only once
    // fetching is about to start.
    if (!h->playlistReady) return BDNAV_MapBlockResult(kBdnavNoPlayList);
    *size = 0;
    const uint32_t r = Fetch(h, buffer, size, info, event);
    // An empty packet is logged but does not change the result, since end of data can also leave
    // the size at zero.
    if (*size == 0) BDNAV_Log("[BDNAV] BDNAV_GetNextBlock packet size = 0");
    return BDNAV_MapBlockResult(r);
}

int BDNAV_GetPreloadIG(BDNAV_Handle h, uint8_t* buffer, uint32_t* size, BDNAV_BlockInfo* info) {
    if (!h || !buffer || !size || !info) return kBlockError;
    if (!h->playlistReady) return kBlockError;
    *size = 0;
    return BDNAV_MapBlockResult(Preload(h, kKindInteractive, buffer, size, info, "GetPreloadIG"));
}

int BDNAV_GetPreloadPG(BDNAV_Handle h, uint8_t* buffer, uint32_t* size, BDNAV_BlockInfo* info) {
    if (!h || !buffer || !size || !info) return kBlockError;
    if (!h->playlistReady) return kBlockError;
    *size = 0;
    // The slot for graphics is not fixed: it follows the kind held by the manager, which
    // BDNAV_ChangePG has updated after a stream change.
    return BDNAV_MapBlockResult(
        Preload(h, h->manager.graphicsSlotKind, buffer, size, info, "GetPreloadPG"));
}

uint32_t BDNAV_TimeSearch(BDNAV_Handle h, int64_t* time) {
    if (!h || !time) return kBdnavBadArgument;
    BDNAV_Log(
        "[BDNAV] ########## BDNAV_TimeSearch begin, time = %lld "
        "++++++++++++++++++++++++++++++++++++++++",
        static_cast<long long>(*time));
    uint32_t r = kBdnavNoPlayList;
    if (h->playlistReady) {
        // Cleared before the move, so it stays cleared even if relocation fails. BDNAV_Process
        // runs only after a successful relocation.
        h->playItemStarted = 0;
        r = BDNAV_Relocate(h, time);
        if (r == kBdnavOk) r = BDNAV_Process(h, nullptr);
    }
    BDNAV_Log(
        "[BDNAV] ########## BDNAV_TimeSearch end retVal = 0x%08x "
        "------------------------------------",
        r);
    return r;
}

uint32_t BDNAV_PlayMK(BDNAV_Handle h, uint16_t kind, uint16_t number, int64_t* time) {
    if (!h || !time) return kBdnavBadArgument;
    BDNAV_Log(
        "[BDNAV] ########## BDNAV_PlayMK begin markType = %02d, markId = %02d "
        "+++++++++++++++++++++++++++++++",
        kind, number);
    uint32_t r = kBdnavNoPlayList;
    if (h->playlistReady) {
        h->playItemStarted = 0;
        // Logs the time as the caller passed it, before BDNAV_PlayMark receives the pointer.
        BDNAV_Log("[BDNAV] seek to time = %lld", static_cast<long long>(*time));
        r = BDNAV_PlayMark(h, kind, number, time);
        if (r == kBdnavOk) r = BDNAV_Process(h, nullptr);
    }
    BDNAV_Log(
        "[BDNAV] ########## BDNAV_PlayMK end retVal = 0x%08x "
        "----------------------------------------",
        r);
    return r;
}

uint32_t BDNAV_ChangePA(BDNAV_Handle h, uint8_t* number, uint32_t low, uint32_t high) {
    if (!h || !number) return kBdnavBadArgument;
    if (!h->playlistReady) return kBdnavOk;
    BDNAV_Log(
        "[BDNAV] ########## BDNAV_ChangePA begin paNum = %02d "
        "+++++++++++++++++++++++++++++++++++++++++++++",
        *number);
    // The request works on a widened copy, so the caller's byte stays as it was if the request or
    // the processing fails.
    uint32_t n = *number;
    uint32_t r = BDNAV_RequestStream(h, kKindPrimaryAudio, &n);
    if (r == kBdnavOk) {
        // The high half is widened before the shift, because shifting a 32-bit value by 32 is
        // undefined. With high 1 and low 0 the position is 4294967296.
        h->audioPosition = static_cast<int64_t>(uint64_t{high} << 32 | low);
        // The trigger has to be set before BDNAV_Process, and is raised only if there is a primary
        // audio stream to change.
        if (h->regs.hasPrimaryAudio) h->triggers.audioChanged = true;
        r = BDNAV_Process(h, nullptr);
        // Reports what the register holds after processing, which need not be the number asked
        // for.
        if (r == kBdnavOk) *number = static_cast<uint8_t>(h->regs.psr[kRegPrimaryAudio]);
    }
    BDNAV_Log(
        "[BDNAV] ########## BDNAV_ChangePA end paNum = %02d, return = 0x%08x "
        "--------------------------",
        *number, r);
    return r;
}

uint32_t BDNAV_ChangePG(BDNAV_Handle h, uint16_t* number, uint32_t* displayMode) {
    if (!h || !number || !displayMode) return kBdnavBadArgument;
    if (!h->playlistReady) {
        BDNAV_Log("[BDNAV] bad state");
        return kBdnavOk;
    }
    BDNAV_Log(
        "[BDNAV] ########## BDNAV_ChangePG begin pgNum = %02d "
        "+++++++++++++++++++++++++++++++++++++++++++++",
        *number);
    uint32_t n = *number;
    bool modeChanged = false;
    uint32_t r = BDNAV_RequestStream(h, kKindGraphics, &n, &modeChanged);
    // Unlike BDNAV_ChangePA, both outputs are written as soon as the request is accepted, so they
    // hold the new values even if processing then fails. The display mode is bits 1 and 2 of the
    // register: a value of 6 gives 3.
    if (r == kBdnavOk) {
        *number = static_cast<uint16_t>(n);
        *displayMode = h->regs.psr[kRegStereoOutput] >> 1 & 3;
        // Brings the slot kind into line with the new selection before BDNAV_Process runs and
        // before a later BDNAV_GetPreloadPG uses it.
        BDNAV_UpdateGraphicsSlotKind(h);
        if (modeChanged) h->events |= kEvDisplayMode;
        if (h->regs.graphicsPresence & kHasGraphics) h->triggers.graphicsChanged = true;
        r = BDNAV_Process(h, nullptr);
    }
    BDNAV_Log(
        "[BDNAV] ########## BDNAV_ChangePG end pgNum = %02d, return = 0x%08x "
        "--------------------------",
        *number, r);
    return r;
}

void BDNAV_SetLosslessAudio(BDNAV_Handle h, uint32_t on) {
    if (!h) return;
    // Any nonzero value counts as on.
    BDNAV_SetLossless(h, on != 0);
    BDNAV_Process(h, nullptr);
}

uint32_t BDNAV_GetVideoAttr(BDNAV_Handle h, uint8_t* aspect, uint8_t* cc) {
    if (!h) return kBdnavBadArgument;
    const BdnavReaderPath& p = h->reader.paths[kReaderMain];
    const BdnavSlot& video = h->reader.slots[kKindPrimaryVideo];
    // The clip record and PID are used only while the main path is open and the video slot is
    // filled; otherwise the call ends with kBdnavMissingRecord and writes neither output.
    const uint8_t* info = p.state != kPathClosed && video.state != kSlotEmpty
                              ? BDNAV_ProgramStreamInfo(p.clipInfo, video.pid)
                              : nullptr;
    if (!info) return kBdnavMissingRecord;
    // One byte carries both values: the aspect code in the upper four bits and the caption flag in
    // bit 1. A byte of 0x32 gives aspect 3 and caption flag 1.
    if (aspect) *aspect = info[3] >> 4;
    if (cc) *cc = info[3] >> 1 & 1;
    return kBdnavOk;
}
