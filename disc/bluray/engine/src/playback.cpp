// Putting the engine somewhere on the timeline: play-item start, time
// search, mark play, and the playback-state helpers they share.
#include "engine_context.h"

namespace {

// Puts the engine at a place on the timeline. Starting a play item, searching a time and playing a
// mark each work out a position and an offset, then share Enter, which sets the play item, selects
// its streams, updates the marks, builds the streams and sets the state. Enter reports a starved
// reader as its own result and keeps the time for a retry. The rest are small helpers that reset
// playback state or turn registers into pending events.
enum : uint8_t { kRandomAccessFlag = 0x80 };

// Types 0 and 1 both count as sequential. A playlist must be loaded, as the pointer is not tested.
bool Sequential(const BdnavEngine* e) {
    const uint8_t type = e->manager.playlist->PlayList_playback_type;
    return type == 1 || type == 0;
}

// The play item must not be null; Enter calls this only after stream selection has found the item.
uint32_t Duration(const PlayItem* p) { return p->OUT_time - p->IN_time; }

// The selection's register changes become stream events.
uint32_t SelectStreams(BdnavEngine* e, uint16_t position) {
    const uint32_t r = BDNAV_SelectPlayItemStreams(e, position);
    if (r != kBdnavOk) return r;
    // Events are added to those already pending, and a failed selection has returned before
    // raising new ones.
    const BdnavSelectionChanges& c = e->streamChanges;
    if (c.primaryAudio) e->events |= kEvPrimaryAudio;
    if (c.secondaryVideo) e->events |= kEvSecondaryVideo;
    if (c.secondaryAudio) e->events |= kEvSecondaryAudio;
    if (c.graphics) e->events |= kEvGraphics;
    if (c.displayMode) e->events |= kEvDisplayMode;
    if (c.pipGraphics) e->events |= kEvPipGraphics;
    if (c.interactive) e->events |= kEvInteractive;
    return kBdnavOk;
}

// The mark in force at a play item's start, for browsable slideshows with
// an audio sub path; other playlists only forget the mark search time.
void MarksAtStart(BdnavEngine* e, uint16_t position, int64_t searchTime) {
    if (e->manager.applicationType != kAppBrowsableWithAudio) {
        e->markSearchTime = -1;
        return;
    }
    e->markSearchTime = searchTime;
    const uint64_t start = BDNAV_PositionStart(e, position);
    const uint16_t mark = BDNAV_MarkInForce(e, start, 0);
    // Fields and events change only when the mark differs, so entering a play item under the same
    // mark or chapter raises no second event.
    if (mark != e->markIndex) {
        e->markIndex = mark;
        e->markType = mark != 0xFFFF ? e->manager.marks[mark].type : 0;
        // Set when the mark in force began before this play item: a start of 5000 with the mark at
        // 4000 is off the mark, with the mark at 5000 it is on it.
        e->offMark = mark != 0xFFFF && e->manager.marks[mark].playlistTime != start;
    }
    const uint16_t chapter = BDNAV_MarkInForce(e, start, kMarkEntry);
    if (chapter != e->chapter) {
        e->chapter = chapter;
        e->regs.psr[kRegChapter] = chapter;
        e->events |= kEvChapter;
    }
    const uint16_t link = BDNAV_MarkInForce(e, start, kMarkLink);
    if (link != e->linkPoint) {
        e->linkPoint = link;
        e->events |= kEvLinkPoint;
    }
}

// Only the AC-3 core is wanted: the flag goes again on the new slots.
void ApplyCoreOnly(BdnavEngine* e) {
    if (!e->coreOnly) return;
    e->reader.lossless = false;
    e->reader.slots[kKindPrimaryAudio].discontinuity = true;
}

// Selects and binds the streams of a play item at an offset; shared by the
// three ways of starting one.
uint32_t Enter(BdnavEngine* e, uint16_t position, uint64_t offset, bool seek, int64_t markTime,
               int64_t audioPosition, uint64_t* time) {
    // Setting the play item clears stream presence and stops the engine before the new streams are
    // selected. A failure in either step therefore returns with the engine stopped.
    uint32_t r = BDNAV_SetPlayItem(e, position);
    if (r == kBdnavOk) r = SelectStreams(e, position);
    if (r != kBdnavOk) return r;
    MarksAtStart(e, position, markTime);
    const PlayItem* item = BDNAV_PlayItemAt(e, position);
    // An offset past the end falls back to the beginning instead of being clamped. This also
    // guarantees that the next call succeeds and writes the time.
    if (offset > Duration(item)) offset = 0;
    BDNAV_PlayListTimeOf(e, position, offset, time);
    r = BDNAV_BuildAllStreams(e, *time, seek, audioPosition);
    // Must follow the build, which sets up the new slots, and comes before the result is examined
    // so that a starved start gets the flag too.
    ApplyCoreOnly(e);
    // Starved is not a plain failure: the state and the time are kept for another try, while the
    // caller still receives the code.
    if (r == kBdnavStarved) {
        e->state = kStateStarved;
        e->retryTime = *time;
    } else if (r == kBdnavOk) {
        e->state = kStatePlaying;
        e->triggers.playItemChanged = true;
    }
    return r;
}

}  // namespace

// Leaves the manager, the registers and the mark search time as they are. 0xFFFF stands for no
// mark, chapter or link point, so the next mark found counts as a change.
void BDNAV_ResetPlayback(BdnavEngine* e) {
    e->rate = 1.0;
    e->state = kStateStopped;
    e->currentTime = 0;
    e->pipActive = e->pipAsync = false;
    e->pipStart = -1;
    e->markIndex = e->chapter = e->linkPoint = 0xFFFF;
    e->markType = e->offMark = 0;
    e->triggers = BdnavTriggers{};
    e->events = 0;
    e->resetMask = 0;
    e->continuation = false;
}

uint32_t BDNAV_SetPlayItem(BdnavEngine* e, uint16_t position) {
    BDNAV_ClearPresence(&e->regs);
    e->state = kStateStopped;
    // In a random or shuffled order the time starts again at zero with each play item; sequential
    // playback keeps it.
    if (!Sequential(e)) e->currentTime = 0;
    e->regs.psr[kRegPlayItem] = position;
    // Stereoscopic playback needs a table for the play item. The register already holds the new
    // position when this fails.
    if (e->manager.stereoscopic && !BDNAV_StereoTableAt(e, position)) return kBdnavMissingRecord;
    return kBdnavOk;
}

void BDNAV_ClearPlayItem(BdnavEngine* e) {
    // 0xFFFF means no play item is set, so a second call changes nothing.
    if (e->regs.psr[kRegPlayItem] == 0xFFFF) return;
    BDNAV_ClearPresence(&e->regs);
    e->state = kStateStopped;
    e->regs.psr[kRegPlayItem] = 0xFFFF;
}

// Works from the registers, not from the selection's changes, so streams that stayed the same are
// announced as well. Two registers are packed: a graphics value of 0x00020005 holds stream 5 in
// the low 12 bits and picture-in-picture stream 2 from bit 16.
void BDNAV_RaiseStreamEvents(BdnavEngine* e) {
    const uint32_t* p = e->regs.psr;
    if (e->regs.multiAngle) e->events |= kEvAngle;
    if (p[kRegPrimaryAudio] != kNoAudio) e->events |= kEvPrimaryAudio;
    if ((p[kRegSecondary] >> 8 & 0xFF) != kNoAudio) e->events |= kEvSecondaryVideo;
    if ((p[kRegSecondary] & 0xFF) != kNoAudio) e->events |= kEvSecondaryAudio;
    if ((p[kRegGraphics] & 0xFFF) != kNoGraphics) e->events |= kEvGraphics;
    if ((p[kRegGraphics] >> 16 & 0xFFF) != kNoGraphics) e->events |= kEvPipGraphics;
    e->events |= kEvInteractive;
}

uint32_t BDNAV_StartPlayItem(BdnavEngine* e, uint16_t position, uint64_t offset) {
    BDNAV_Log("[BDNAV] Play playitem internal = %d", position);
    if (!e->playlistReady) return kBdnavNoPlayList;
    if (!BDNAV_PlayItemAt(e, position)) return kBdnavBadArgument;
    int64_t markTime = e->markSearchTime;
    // A search time of -1 means none and stays so. Otherwise it moves on by the length of the play
    // item before: 3000 with a previous item of 45000 becomes 48000.
    if (position != 0 && markTime >= 0)
        markTime += Duration(BDNAV_PlayItemAt(e, static_cast<uint16_t>(position - 1)));
    uint64_t time = 0;
    const uint32_t r =
        Enter(e, position, offset, false, markTime, position != 0 ? markTime : -1, &time);
    if (r == kBdnavOk) {
        BDNAV_RaiseStreamEvents(e);
        return kBdnavOk;
    }
    if (r == kBdnavStarved)
        BDNAV_Log("[BDNAV] [ERROR]Play playitem internal failed= 0x%08x", r);
    else
        BDNAV_Log("[BDNAV] [ERROR]Play playitem failed= 0x%08x", r);
    return r;
}

uint32_t BDNAV_Relocate(BdnavEngine* e, int64_t* time) {
    if (!e->playlistReady) return kBdnavNoPlayList;
    uint16_t position = 0;
    uint64_t offset = 0;
    // The sign is tested before the cast, which would turn a negative time into a huge one. A time
    // at or past the playlist's end is refused too.
    if (*time < 0 ||
        BDNAV_PositionOfTime(e, static_cast<uint64_t>(*time), &position, &offset) != kBdnavOk)
        return kBdnavBadArgument;
    e->continuation = false;
    uint64_t at = 0;
    const uint32_t r = Enter(e, position, offset, true, -1, -1, &at);
    if (r != kBdnavOk) return r;
    e->currentTime = at;
    if (e->manager.applicationType == kAppTimeSlideshow) {
        // Time-based slideshows report the time actually reached, halving the record time to
        // playlist units: 180000 becomes 90000. Other types leave the caller's time unchanged.
        const int64_t reached = BDNAV_RecordTime(&e->reader, kPathMain) / 2;
        *time = reached < 0 ? 0 : reached;
        BDNAV_Log("[BDNAV] relocate to %lld", static_cast<long long>(*time));
    }
    BDNAV_RaiseStreamEvents(e);
    return kBdnavOk;
}

uint32_t BDNAV_PlayMark(BdnavEngine* e, uint16_t kind, uint16_t number, int64_t* time) {
    if (!e->playlistReady) return kBdnavNoPlayList;
    const BdnavMark* mark = nullptr;
    if (BDNAV_FindMark(e, kind, number, &mark) != kBdnavOk) return kBdnavBadArgument;
    const PlayItem* item = BDNAV_PlayItemAt(e, mark->position);
    if (!item) return kBdnavBadArgument;
    // A mark before the IN time would wrap the unsigned difference, so it enters at the beginning.
    uint64_t offset = mark->timeStamp > item->IN_time ? mark->timeStamp - item->IN_time : 0;
    // A play item that forbids random access is entered at its beginning.
    if ((item->random_access & kRandomAccessFlag) && mark->position != e->regs.psr[kRegPlayItem])
        offset = 0;
    e->continuation = false;
    // For browsable slideshows with audio, the time argument is an input, giving the audio
    // position to continue from, and is left as it was. For other types it is only an output.
    const bool audioSync = e->manager.applicationType == kAppBrowsableWithAudio;
    uint64_t at = 0;
    const uint32_t r =
        Enter(e, mark->position, offset, true, audioSync ? *time : -1, audioSync ? *time : -1, &at);
    if (r != kBdnavOk) return r;
    e->currentTime = BDNAV_PositionStart(e, mark->position);
    if (!audioSync) {
        *time = static_cast<int64_t>(at) * 2;
        BDNAV_Log("[BDNAV] mark position: %lld", static_cast<long long>(*time));
    }
    return kBdnavOk;
}

// Switching lossless off is remembered in coreOnly, so Enter applies it again to later play items.
// The rebuild is triggered even if the setting did not change.
void BDNAV_SetLossless(BdnavEngine* e, bool on) {
    e->triggers.audioRebuild = true;
    e->coreOnly = !on;
    e->reader.lossless = on;
    e->reader.slots[kKindPrimaryAudio].discontinuity = true;
}
