// Triggers and events: the reader's events become pending work, one loop
// works it off in a fixed order, and the pending events are copied into the
// caller's record.
#include <cstring>

#include "engine_context.h"

namespace {

// Top bit of a play item's random_access byte. PlayItemOverBody stops at the boundary instead of
// entering an item that has it set, at rates other than 1.0 and at 1.0 when videoOnly is on.
enum : uint8_t { kRandomAccessFlag = 0x80 };
// Each handler round either clears a trigger or closes a sub path; a damaged
// disc cannot make more rounds than this.
constexpr int kMaxTriggerRounds = 256;

// Connection conditions 5 and 6 carry on from the previous item without a break. Any other value,
// such as 1, counts as a break and leads to PiP start and end events or resets.
bool Seamless(uint8_t cc) { return cc == 5 || cc == 6; }
bool PipPath(uint32_t type) {
    return type == kPathOutOfMux || type == kPathAsyncPip || type == kPathInMuxPip;
}

// A pipStart of -1 stands for no running PiP, because 0 is a valid start time.
void ResetPip(BdnavEngine* e) {
    e->pipActive = e->pipAsync = false;
    e->pipStart = -1;
}

// The sub path that a clip record plays, found by its path type.
const SubPath* SubPathOfType(const BdnavEngine* e, uint32_t type) {
    // Ids are tried from 0 until BDNAV_SubPathAt has no more to give. When two sub paths share a
    // type, the one with the lower id is found.
    for (uint32_t id = 0; id < 0x100; ++id) {
        const SubPath* s = BDNAV_SubPathAt(e, id);
        if (!s) return nullptr;
        if (s->SubPath_type == type) return s;
    }
    return nullptr;
}

// The pending type is cleared before any early return, so a type that needs no event cannot keep
// RunTriggers busy.
uint32_t SubItemChanged(BdnavEngine* e) {
    BDNAV_Log("[BDNAV] Trigger subplayitem changed");
    const uint32_t type = e->triggers.subItemChanged;
    e->triggers.subItemChanged = 0;
    if (type != kPathOutOfMux && type != kPathInMuxPip) return kBdnavOk;
    // Clip records are indexed by path type, so the type from the trigger leads straight to the
    // record that plays it.
    const BdnavClipRecord& c = e->reader.records[type];
    if (c.type == kRecordFree) return kBdnavOk;
    const SubPath* sub = SubPathOfType(e, type);
    auto* s =
        sub ? reinterpret_cast<const SubPlayItem*>(A_GetAt(sub->subPlayItems, c.subItem)) : nullptr;
    // A PiP start is reported for the first sub play item, or for a later one that does not join
    // seamlessly. The condition is in the four bits above the lowest bit of flags[3]: 0x0A gives
    // 5, which is seamless, so a later item with that value raises no event.
    if (c.subItem == 0 || (s && !Seamless(s->flags[3] >> 1 & 0x0F))) e->events |= kEvPipStarted;
    return kBdnavOk;
}

// Closes the record of a finished sub path and, if the next sub play item belongs to the current
// play item, binds the same streams again at the time where that item starts. PlayItemOverBody and
// PlaylistOver also raise this trigger themselves to get running records closed.
uint32_t SubItemOver(BdnavEngine* e) {
    BDNAV_Log("[BDNAV] Trigger subplayitem over");
    const uint32_t type = e->triggers.subItemOver;
    e->triggers.subItemOver = 0;
    BdnavReader& rd = e->reader;
    // With no next sub play item the value stays 1, so the end of a sub path counts as a break and
    // a PiP on it is reported as ended.
    uint8_t cc = 1;
    // Read before the record is closed further down, since the PiP end depends on what the slot
    // was playing until now.
    const bool videoOnRecord = rd.slots[kKindSecondaryVideo].state != kSlotEmpty &&
                               rd.slots[kKindSecondaryVideo].record == type;
    bool rebound = false;
    if (type < kClipRecords && rd.records[type].type != kRecordFree) {
        const BdnavClipRecord rec = rd.records[type];
        const SubPath* sub = SubPathOfType(e, type);
        const uint32_t count = sub ? A_GetSize(sub->subPlayItems) : 0;
        // A next item exists only if subItem + 1 is below the count: with 3 items, subItem 1 leads
        // to item 2 and subItem 2 leads to null.
        auto* next =
            sub && rec.subItem + 1u < count
                ? reinterpret_cast<const SubPlayItem*>(A_GetAt(sub->subPlayItems, rec.subItem + 1u))
                : nullptr;
        if (next) {
            cc = static_cast<uint8_t>(next->flags[3] >> 1 & 0x0F);
            const uint32_t position = e->regs.psr[kRegPlayItem];
            const PlayItem* item = BDNAV_PlayItemAt(e, static_cast<uint16_t>(position));
            // An item synchronised to another play item is not bound here; its record is just
            // closed. Its connection condition has already been stored in cc, so a seamless
            // successor still holds back the PiP end and the reset.
            if (item && next->sync_PlayItem_id == position) {
                // Moves the sync time from the play item's clock to the playlist's. With a
                // position start of 90000, a sync time of 54000 and an IN_time of 9000 the result
                // is 135000. The sum is signed because the sync time may lie before IN_time; a
                // negative result is passed on as 0.
                const int64_t start =
                    static_cast<int64_t>(BDNAV_PositionStart(e, static_cast<uint16_t>(position))) +
                    int64_t{next->sync_start_PTS_of_PlayItem} - int64_t{item->IN_time};
                // The stream numbers and the slots using this record are noted before
                // BDNAV_CloseRecord, because the loop after it needs to know what to bind again.
                // Index 0 is left unset and is not read.
                uint32_t numbers[kStreamSlots];
                bool bound[kStreamSlots] = {};
                for (uint32_t k = 1; k <= 10; ++k) {
                    bound[k] = rd.slots[k].state != kSlotEmpty && rd.slots[k].record == type;
                    numbers[k] = rd.slots[k].number;
                }
                BDNAV_CloseRecord(&rd, type);
                rebound = true;
                for (uint32_t k = 1; k <= 10; ++k) {
                    if (!bound[k]) continue;
                    const uint32_t r = BDNAV_BuildOneStream(
                        e, k, numbers[k], 0, static_cast<uint64_t>(start < 0 ? 0 : start), -1);
                    // A stream file that cannot be opened starves playback for playback types 0
                    // and 1: the record is closed again and the PiP and reset steps are skipped.
                    // For other types, and for other errors, the loop goes on with the remaining
                    // slots.
                    if (r == kBdnavCannotOpen && e->manager.playlist->PlayList_playback_type <= 1) {
                        BDNAV_CloseRecord(&rd, type);
                        return kBdnavStarved;
                    }
                }
            }
        }
    }
    if (!rebound) BDNAV_CloseRecord(&rd, type);
    // The PiP ends only if the secondary video was on this record and nothing seamless follows.
    // Otherwise its state and start time are kept for the next item.
    if (videoOnRecord && !Seamless(cc)) {
        ResetPip(e);
        e->events |= kEvPipEnded;
    }
    // 0x3B sets bits 0, 1, 3, 4 and 5, the five that BDNAV_FillEvents unpacks. No reset is asked
    // for while a still picture is held and the play item's own end is pending.
    if (PipPath(type) && !Seamless(cc) && !(e->triggers.playItemOver && e->state == kStateStill))
        e->resetMask = 0x3B;
    return kBdnavOk;
}

// Leaves the play item as it is and only changes the state; BDNAV_FillEvents works out from the
// rate's sign which play item to report.
void RateStop(BdnavEngine* e) {
    e->events |= kEvRateStop;
    e->state = kStateBoundaryStop;
}

// Clears the old play item before starting the one at the given position. Success is returned as
// kSkipPacket, so the caller can tell a newly started play item from a trigger that needed no such
// step.
uint32_t StartNext(BdnavEngine* e, uint16_t position, uint64_t offset) {
    BDNAV_ClearPlayItem(e);
    e->playItemStarted = 1;
    e->continuation = true;
    const uint32_t r = BDNAV_StartPlayItem(e, position, offset);
    return r == kBdnavOk ? static_cast<uint32_t>(kSkipPacket) : r;
}

// The reset flags of a non-seamless connection.
uint8_t ResetMask(const BdnavEngine* e) {
    // Bits 1 and 5 are set in every case. Bit 0 is left out while graphics come from the text
    // subtitle path, and bits 3 and 4 while interactive graphics come from a preloaded path. With
    // neither the mask is 0x3B, with both it is 0x22.
    const BdnavReader& rd = e->reader;
    const uint32_t g = e->manager.graphicsSlotKind;
    const bool textGraphics =
        rd.slots[g].state != kSlotEmpty && rd.slots[g].record == kPathTextSubtitle;
    const uint32_t ig = rd.slots[kKindInteractive].record;
    const bool preloadedIg = rd.slots[kKindInteractive].state != kSlotEmpty &&
                             (ig == kPathIgMenu || ig == kPathIgSecond);
    uint8_t mask = 0x02 | 0x20;
    if (!textGraphics) mask |= 0x01;
    if (!preloadedIg) mask |= 0x08 | 0x10;
    return mask;
}

// Decides what follows the end of a play item: a still, a stop at the boundary, the neighbouring
// item or the end of the playlist. It sets *early when a sub path has to be closed first, which
// tells PlayItemOver to leave the trigger pending.
uint32_t PlayItemOverBody(BdnavEngine* e, bool* early) {
    const uint32_t reg = e->regs.psr[kRegPlayItem];
    if (reg == 0xFFFF) return kBdnavNoPlayList;
    const uint16_t position = static_cast<uint16_t>(reg);
    const PlayItem* item = BDNAV_PlayItemAt(e, position);
    if (!item) return kBdnavFail;
    const uint16_t count = e->manager.orderCount;
    const bool last = position + 1u >= count;
    const PlayItem* next =
        last ? nullptr : BDNAV_PlayItemAt(e, static_cast<uint16_t>(position + 1));
    if (e->rate == 1.0) {
        // The still is entered only from the playing state. If the trigger comes again while the
        // state is another one, the same item no longer holds playback and the steps below run.
        if (e->state == kStatePlaying && (item->still_mode == 1 || item->still_mode == 2)) {
            e->state = kStateStill;
            e->events |= kEvStill;
            return kBdnavOk;
        }
        // Sub paths still running are closed before the play item is left. subItemOver holds one
        // type, so each round closes one path; RunTriggers serves it ahead of playItemOver and
        // then comes back here.
        for (uint32_t type : {uint32_t{kPathOutOfMux}, uint32_t{kPathInMuxPip}}) {
            if (BDNAV_RecordRunning(&e->reader, type)) {
                e->triggers.subItemOver = static_cast<uint8_t>(type);
                *early = true;
                return kTriggerAgain;
            }
        }
        if (last) {
            e->triggers.playlistOver = true;
            return kBdnavOk;
        }
        if (!next) return kBdnavFail;
        if (e->videoOnly && (next->random_access & kRandomAccessFlag)) {
            RateStop(e);
            return kBdnavOk;
        }
        // Condition 1 is a break, so the reset flags are collected now, while the slots still show
        // which graphics come from sub paths. StartNext clears the play item.
        if (MPLS_ConnectionCondition(next) == 1) e->resetMask = ResetMask(e);
        return StartNext(e, static_cast<uint16_t>(position + 1), 0);
    }
    // In reverse the neighbour is the previous item, and position 0 ends the playlist.
    if (e->rate < 0) {
        if (position == 0) {
            e->triggers.playlistOver = true;
            return kBdnavOk;
        }
        const PlayItem* prev = BDNAV_PlayItemAt(e, static_cast<uint16_t>(position - 1));
        if (!prev) return kBdnavFail;
        if (prev->random_access & kRandomAccessFlag) {
            RateStop(e);
            return kBdnavOk;
        }
        // Reverse playback enters the previous item at its last tick: a length of 90000 gives
        // offset 89999. A length of 0 keeps offset 0, as the unsigned subtraction would otherwise
        // wrap.
        const uint32_t d = prev->OUT_time - prev->IN_time;
        return StartNext(e, static_cast<uint16_t>(position - 1), d ? d - 1 : 0);
    }
    // Reached for rates of zero or more other than 1.0. Stills and running sub paths are not
    // looked at here, and the random access flag stops playback whatever videoOnly says.
    if (last) {
        e->triggers.playlistOver = true;
        return kBdnavOk;
    }
    if (!next) return kBdnavFail;
    if (next->random_access & kRandomAccessFlag) {
        RateStop(e);
        return kBdnavOk;
    }
    return StartNext(e, static_cast<uint16_t>(position + 1), 0);
}

uint32_t PlayItemOver(BdnavEngine* e) {
    BDNAV_Log("[BDNAV] Trigger playitem over");
    BDNAV_Log("[BDNAV] Interrupt of PlayItem Over");
    bool early = false;
    const uint32_t r = PlayItemOverBody(e, &early);
    // The trigger is cleared for every outcome except a sub path that must close first, so
    // failures and starts clear it too. The done event is thus raised once, after the last sub
    // path round.
    if (!early) {
        e->triggers.playItemOver = false;
        e->events |= kEvPlayItemOverDone;
    }
    return r;
}

uint32_t PlaylistOver(BdnavEngine* e) {
    BDNAV_Log("[BDNAV] Trigger playlist over");
    // Closes the running records in this range one per round. playlistOver stays set meanwhile, so
    // the loop returns here until none runs and kBdnavDataOver can be reported.
    for (uint32_t type = kPathSlideshowAudio; type <= kPathIgSecond; ++type) {
        if (BDNAV_RecordRunning(&e->reader, type)) {
            e->triggers.subItemOver = static_cast<uint8_t>(type);
            return kTriggerAgain;
        }
    }
    e->triggers.playlistOver = false;
    return kBdnavDataOver;
}

// The stream-change interrupt: rebinds a stream after a request.
uint32_t StreamInterrupt(BdnavEngine* e, uint32_t kind, bool rebuild) {
    BDNAV_Log("[BDNAV] Change stream intrrupt triggerd, streamType = %d", kind);
    uint32_t r = kBdnavOk;
    uint16_t position = 0;
    uint64_t offset = 0;
    const PlayItem* item = nullptr;
    const uint32_t* p = e->regs.psr;
    // The stream is bound in the play item that contains the current time, which is looked up
    // afresh instead of being taken from the register.
    if (BDNAV_PositionOfTime(e, e->currentTime, &position, &offset) != kBdnavOk)
        r = kBdnavFail;
    else if (!(item = BDNAV_PlayItemAt(e, position)))
        r = kBdnavMissingRecord;
    if (r == kBdnavOk && kind == kKindPrimaryAudio) {
        // Stream numbers count from 1, so with 3 audio entries 1 to 3 can be bound, and 0 or 4
        // gives 0x80000104. The event is raised only when binding succeeded.
        const uint32_t n = p[kRegPrimaryAudio];
        if (!e->regs.hasPrimaryAudio)
            r = 0x80000106u;
        else if (rebuild || n == kNoAudio)
            r = 0x80000105u;
        else if (n < 1 || n > item->stn.number_of_primary_audio_stream_entries)
            r = 0x80000104u;
        else
            r = BDNAV_BuildOneStream(
                e, kind, n, 0, e->currentTime,
                e->manager.applicationType == kAppBrowsableWithAudio ? e->audioPosition : -1);
        if (r == kBdnavOk) e->events |= kEvPrimaryAudio;
    } else if (r == kBdnavOk) {
        // The graphics number is the low 12 bits of the register; the bits from 16 up hold the PiP
        // graphics number.
        const uint32_t n = p[kRegGraphics] & 0xFFF;
        if (!(e->regs.graphicsPresence & kHasGraphics))
            r = 0x80000106u;
        else if (n == kNoGraphics)
            r = 0x80000105u;
        else if (n < 1 || n > item->stn.number_of_PG_textST_stream_entries)
            r = 0x80000104u;
        else
            r = BDNAV_BuildOneStream(e, kKindGraphics, n, 0, e->currentTime, -1);
        if (r == kBdnavOk) e->events |= kEvGraphics;
    }
    BDNAV_Log("[BDNAV] Change stream intrrupt end, retVal = 0x%08x", r);
    return r;
}

// Mark, chapter and link point in force at the current time.
void PositionUpdate(BdnavEngine* e) {
    const uint64_t t = e->currentTime;
    const uint16_t mark = BDNAV_MarkInForce(e, t, 0);
    if (mark != e->markIndex) {
        e->markIndex = mark;
        e->markType = mark != 0xFFFF ? e->manager.marks[mark].type : 0;
        e->offMark = 0;
        e->events |= kEvMark;
    }
    const uint16_t chapter = BDNAV_MarkInForce(e, t, kMarkEntry);
    if (chapter != e->chapter) {
        e->chapter = chapter;
        e->regs.psr[kRegChapter] = chapter;
        e->events |= kEvChapter;
    }
    const uint16_t link = BDNAV_MarkInForce(e, t, kMarkLink);
    if (link != e->linkPoint) {
        e->linkPoint = link;
        e->events |= kEvLinkPoint;
    }
}

// Tests and clears in one step, so an event is handed to the caller once, even if the data behind
// it turns out to be missing.
bool Take(BdnavEngine* e, uint32_t bit) {
    const bool set = (e->events & bit) != 0;
    e->events &= ~bit;
    return set;
}

}  // namespace

// Null events add nothing, and BDNAV_Process still works off what was pending before.
void BDNAV_TakeReaderEvents(BdnavEngine* e, const BdnavReaderEvents* ev) {
    if (!ev) return;
    BdnavTriggers& t = e->triggers;
    // Ends are taken before starts. If one call reports the end of one PiP and the start of
    // another, ResetPip runs first; the other way round it would wipe the state of the new PiP.
    for (uint32_t type = 1; type <= 9; ++type) {
        // The end of the second view raises no trigger, although its start counts as a play item
        // change below.
        if (type == kPathSecondView || !ev->words[kEvOver + type]) continue;
        if (type == kPathMain)
            t.playItemOver = true;
        else
            t.subItemOver = static_cast<uint8_t>(type);
        if (PipPath(type)) ResetPip(e);
    }
    for (uint32_t type = 1; type <= 9; ++type) {
        if (!ev->words[kEvStarted + type]) continue;
        if (type == kPathMain || type == kPathSecondView)
            t.playItemChanged = true;
        else
            t.subItemChanged = static_cast<uint8_t>(type);
        if (PipPath(type)) {
            e->pipActive = true;
            e->pipAsync = type == kPathAsyncPip;
            e->pipStart = static_cast<int64_t>(e->currentTime);
        }
    }
}

// Each round serves one trigger and then tests again from the top, so a handler can raise a
// trigger of higher rank and have it served next. Sub path ends come before play item ends, and
// the playlist end comes last.
uint32_t BDNAV_RunTriggers(BdnavEngine* e) {
    BdnavTriggers& t = e->triggers;
    uint32_t last = kBdnavOk;
    for (int round = 0; round < kMaxTriggerRounds; ++round) {
        uint32_t r;
        if (t.playlistChanged) {
            BDNAV_Log("[BDNAV] Trigger playlist changed");
            t.playlistChanged = false;
            r = kBdnavOk;
        } else if (t.playItemChanged) {
            BDNAV_Log("[BDNAV] Trigger playitem changed");
            t.playItemChanged = false;
            e->events |= kEvPlayItem;
            r = kBdnavOk;
        } else if (t.subItemChanged) {
            r = SubItemChanged(e);
        } else if (t.subItemOver) {
            r = SubItemOver(e);
            if (r == kBdnavStarved) {
                // Records the time at which playback starved together with the state, so that a
                // retry can begin from there.
                e->state = kStateStarved;
                e->retryTime = e->currentTime;
            }
        } else if (t.playItemOver) {
            r = PlayItemOver(e);
        } else if (t.audioChanged || t.graphicsChanged || t.audioRebuild) {
            // The interrupts' results do not stop the loop.
            if (t.audioChanged) {
                // Cleared before the interrupt runs, because its result is dropped and a failing
                // request would otherwise be served again in every round.
                t.audioChanged = false;
                StreamInterrupt(e, kKindPrimaryAudio, false);
            } else if (t.graphicsChanged) {
                t.graphicsChanged = false;
                StreamInterrupt(e, kKindGraphics, false);
            } else {
                t.audioRebuild = false;
                StreamInterrupt(e, kKindPrimaryAudio, true);
            }
            continue;
        } else if (t.playlistOver) {
            r = PlaylistOver(e);
        } else {
            return last;
        }
        last = r;
        // Any other result leaves the loop at once. Triggers not yet served stay set and are taken
        // up by the next call.
        if (r != kBdnavOk && r != kTriggerAgain) return r;
    }
    return kBdnavFail;
}

uint32_t BDNAV_Process(BdnavEngine* e, const BdnavReaderEvents* events) {
    BDNAV_TakeReaderEvents(e, events);
    return BDNAV_RunTriggers(e);
}

// Only the mask is reset. The other fields keep what the caller's record held, so each is valid
// only when its mask bit is set.
void BDNAV_FillEvents(BdnavEngine* e, BDNAV_Event* out) {
    out->mask = 0;
    const uint32_t* p = e->regs.psr;
    const uint16_t position = static_cast<uint16_t>(p[kRegPlayItem]);
    // Must come first: it may raise the mark, chapter and link point events, which are taken
    // further down in the same call.
    if (Take(e, kEvPosition)) PositionUpdate(e);
    if (Take(e, kEvPlayItemOverDone)) out->mask |= kEvPlayItemOverDone;
    if (Take(e, kEvPlayItem)) {
        const PlayItem* item = BDNAV_PlayItemAt(e, position);
        // The event has already been taken at this point, so a position without a play item drops
        // it silently.
        if (item) {
            out->mask |= kEvPlayItem;
            out->playItem = position;
            out->seamless = Seamless(MPLS_ConnectionCondition(item));
            out->inTime = item->IN_time;
            out->outTime = item->OUT_time;
            out->playItemStart = BDNAV_PositionStart(e, position);
            BDNAV_Log("[BDNAV] Event PlayItem Changed (%d) oriOutTime = %d", position,
                      item->OUT_time);
        }
    }
    if (Take(e, kEvMark)) {
        out->mask |= kEvMark;
        out->markType = e->markType;
        out->markIndex = e->markIndex;
        out->offMark = e->offMark;
        BDNAV_Log("[BDNAV] Event Mark Changed (%d)", e->markIndex);
    }
    if (Take(e, kEvChapter)) {
        out->mask |= kEvChapter;
        out->chapter = e->chapter;
        BDNAV_Log("[BDNAV] Event Chapter Changed (%d)", e->chapter);
    }
    if (Take(e, kEvLinkPoint)) {
        out->mask |= kEvLinkPoint;
        out->linkPoint = e->linkPoint;
        BDNAV_Log("[BDNAV] Event Link Point Changed (%d)", e->linkPoint);
    }
    if (Take(e, kEvStill)) {
        const PlayItem* item = BDNAV_PlayItemAt(e, position);
        out->mask |= kEvStill;
        out->stillMode = item ? item->still_mode : 0;
        out->stillTime = item ? item->still_time : 0;
        const BdnavSlot& audio = e->reader.slots[kKindPrimaryAudio];
        out->audioRunning =
            audio.state != kSlotEmpty && BDNAV_RecordRunning(&e->reader, audio.record);
        // With an orderCount of 3, position 1 reports 2 as next and position 2 reports 0xFFFF,
        // meaning none.
        out->nextPlayItem = position + 1u < e->manager.orderCount
                                ? static_cast<uint16_t>(position + 1)
                                : static_cast<uint16_t>(0xFFFF);
        BDNAV_Log("[BDNAV] Event Still On, still type = %d, still time = %d, audio playing = %d",
                  out->stillMode, out->stillTime, out->audioRunning);
    }
    if (Take(e, kEvAngle)) {
        out->mask |= kEvAngle;
        out->angle = static_cast<uint8_t>(p[kRegAngle]);
        BDNAV_Log("[BDNAV] Event Angle Changed (stream num = %d)", out->angle);
    }
    if (Take(e, kEvPrimaryAudio)) {
        out->mask |= kEvPrimaryAudio;
        out->primaryAudio = static_cast<uint8_t>(p[kRegPrimaryAudio]);
        BDNAV_Log("[BDNAV] Event PA Changed (stream num = %d)", out->primaryAudio);
    }
    if (Take(e, kEvSecondaryVideo)) {
        out->mask |= kEvSecondaryVideo;
        // One register holds both secondary numbers: 0x40000302 gives video 3 from bits 8 to 15,
        // audio 2 from bits 0 to 7, and the display flag from bit 30.
        out->secondaryVideo = static_cast<uint8_t>(p[kRegSecondary] >> 8);
        BDNAV_Log("[BDNAV] Event SV Changed (stream num = %d)", out->secondaryVideo);
    }
    if (Take(e, kEvSecondaryAudio)) {
        out->mask |= kEvSecondaryAudio;
        out->secondaryAudio = static_cast<uint8_t>(p[kRegSecondary]);
        out->secondaryAudioDisplay = p[kRegSecondary] >> 30 & 1;
        BDNAV_Log("[BDNAV] Event SA Changed (stream num = %d)", out->secondaryAudio);
    }
    if (Take(e, kEvInteractive)) {
        out->mask |= kEvInteractive;
        out->interactive = static_cast<uint8_t>(p[kRegInteractive]);
        const uint32_t r = e->reader.slots[kKindInteractive].record;
        out->interactivePreloaded = e->reader.slots[kKindInteractive].state != kSlotEmpty &&
                                    (r == kPathIgMenu || r == kPathIgSecond);
        BDNAV_Log("[BDNAV] Event IG Changed (stream num = %d)", out->interactive);
    }
    // Both bits are taken before the test. Calling Take inside the || would leave the display mode
    // bit set whenever graphics had changed, and report it again next time.
    const bool graphics = Take(e, kEvGraphics);
    const bool mode = Take(e, kEvDisplayMode);
    if (graphics || mode) {
        const uint32_t g = e->manager.graphicsSlotKind;
        out->mask |= kEvGraphics;
        // A register value of 0x00051012 gives graphics number 18 here and PiP graphics number 5
        // below.
        out->graphics = static_cast<uint16_t>(p[kRegGraphics] & 0xFFF);
        out->graphicsFromText = e->reader.slots[g].state != kSlotEmpty &&
                                e->reader.slots[g].record == kPathTextSubtitle;
        // Tells a change of stream from a change of display mode alone, since both are reported
        // under the same mask bit.
        out->graphicsChanged = graphics;
        out->graphicsDisplayMode = static_cast<uint8_t>(p[kRegStereoOutput] >> 1 & 3);
        out->graphicsAlways1 = 1;
        BDNAV_Log("[BDNAV] Event PG Changed (stream num = %d)", out->graphics);
    }
    if (Take(e, kEvPipGraphics)) {
        out->mask |= kEvPipGraphics;
        out->pipGraphics = static_cast<uint16_t>(p[kRegGraphics] >> 16 & 0xFFF);
        out->pipGraphicsFromText = 0;
        BDNAV_Log("[BDNAV] Event PiP PG Changed (stream num = %d)", out->pipGraphics);
    }
    if (Take(e, kEvRateStop)) {
        out->mask |= kEvRateStop;
        out->rateStopAlways1 = 1;
        // Names the play item after the boundary that was reached: going forward that is the next
        // one, in reverse the current position is given.
        out->rateStopPlayItem = e->rate >= 0 ? static_cast<uint16_t>(position + 1) : position;
        BDNAV_Log("[BDNAV] Event Rate Changed");
    }
    if (Take(e, kEvPipStarted)) {
        out->mask |= kEvPipStarted;
        out->pipAsync = e->pipAsync;
        BDNAV_Log("[BDNAV] Event PiP Started");
    }
    if (Take(e, kEvPipEnded)) {
        out->mask |= kEvPipEnded;
        out->pipEndSecondaryVideo = static_cast<uint8_t>(p[kRegSecondary] >> 8);
        BDNAV_Log("[BDNAV] Event PiP Ended");
    }
    // Resets are kept in their own mask rather than as an event bit, so they are cleared here by
    // hand once reported.
    if (e->resetMask) {
        out->mask |= kEvReset;
        // Bit 2 has no place in the record, so index 2 stands for bit 3. A mask of 0x22 fills
        // reset with 0, 1, 0, 0, 1.
        const uint8_t bits[5] = {0, 1, 3, 4, 5};
        for (int i = 0; i < 5; ++i) out->reset[i] = e->resetMask >> bits[i] & 1;
        BDNAV_Log("[BDNAV] Event Reset Processing (%d)", e->resetMask);
        e->resetMask = 0;
    }
}
