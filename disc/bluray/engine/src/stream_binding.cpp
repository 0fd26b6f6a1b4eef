// Stream descriptors: which clip, PID and part of the clip a selected stream
// plays, and the build of every stream of a play item.
#include <algorithm>

#include "engine_context.h"

namespace {

// The stream_type of a stream entry. It decides which PID field is read and whether the times come
// from the play item or from a sub play item.
enum EntryType : uint8_t { kEntryMain = 1, kEntrySubClip = 2, kEntryInMux = 3 };
// Flags in the kRegSecondary register, above the two stream numbers. A secondary stream is built
// only while its flag is set.
enum : uint32_t { kSecondaryAudioShown = 1u << 30, kSecondaryVideoShown = 1u << 31 };
// The number itself says that no stream is selected. Absent does not accept this code, so
// BDNAV_BuildAllStreams tests the numbers before it builds.
constexpr uint32_t kNoneResult = 0x80000105u;
// No sub play item covers the asked time. For optional streams this is no failure.
constexpr uint32_t kNoSubItem = 0x80000109u;
constexpr uint32_t kNoSecondView = 0x80000110u;

// Stream numbers count from 1 and the lists from 0, so number 1 reads index 0. Number 0 gives null
// instead of wrapping around.
const StnStream* StreamAt(SeqArray* list, uint32_t number) {
    return number ? reinterpret_cast<const StnStream*>(A_GetAt(list, number - 1)) : nullptr;
}

// The entry points into the playlist and is not owned, so it must not outlive it. A null entry
// means that no stream was found.
struct Picked {
    const StreamEntry* entry;
    uint8_t coding;
};

Picked Of(const StnStream* s) {
    return s ? Picked{&s->stream_entry, s->stream_attributes.stream_coding_type}
             : Picked{nullptr, 0};
}

const StnSsIg* StereoIg(const STN_table_SS* ss, uint32_t number) {
    return ss && number ? reinterpret_cast<const StnSsIg*>(A_GetAt(ss->igs, number - 1)) : nullptr;
}

// The second-view graphics variants: kind 7 the right view, 8 the top and 9
// the bottom plane, each present only when its flag says so.
Picked StereoGraphics(const BdnavEngine* e, uint16_t position, const STN_table& stn, uint32_t kind,
                      uint32_t number) {
    const StnSsPg* pg = BDNAV_StereoGraphicsAt(e, position, number);
    // The flat stream of the same number must exist as well, because the coding type is taken from
    // it.
    const Picked flat = Of(StreamAt(stn.pgTextSTs, number));
    if (!pg || !flat.entry) return {nullptr, 0};
    if (kind == kKindDependentGraphics && (pg->flags & kSsPg)) return {&pg->right, flat.coding};
    if (kind == kKindGraphicsMode2 && (pg->flags & kSsTop)) return {&pg->top, flat.coding};
    if (kind == kKindGraphicsMode3 && (pg->flags & kSsBottom)) return {&pg->bottom, flat.coding};
    return {nullptr, 0};
}

// The stream entry of a kind and number; *result says why there is none.
Picked PickEntry(const BdnavEngine* e, uint16_t position, const PlayItem* item, uint32_t kind,
                 uint32_t number, uint32_t* result) {
    const STN_table& stn = item->stn;
    const STN_table_SS* ss = BDNAV_StereoTableAt(e, position);
    const uint32_t caps = e->regs.psr[kRegStereoCapability];
    *result = kBdnavMissingRecord;
    switch (kind) {
        // The first primary video is used whatever the number; BDNAV_BuildAllStreams passes the
        // angle here.
        case kKindPrimaryVideo:
            return Of(StreamAt(stn.primaryVideos, 1));
        case kKindSecondaryVideo: {
            // Leaving the switch gives kNoneResult, while a number that finds no entry returns
            // null with kBdnavMissingRecord. The cases below keep the same distinction.
            if (number == kNoAudio || number == kAsyncVideo) break;
            auto* v = number ? reinterpret_cast<const StnSecondaryVideo*>(
                                   A_GetAt(stn.secondaryVideos, number - 1))
                             : nullptr;
            return Of(v ? &v->stream : nullptr);
        }
        case kKindPrimaryAudio:
            if (number == kNoAudio) break;
            return Of(StreamAt(stn.primaryAudios, number));
        case kKindSecondaryAudio: {
            if (number == kNoAudio || number == kAsyncVideo) break;
            auto* a = number ? reinterpret_cast<const StnSecondaryAudio*>(
                                   A_GetAt(stn.secondaryAudios, number - 1))
                             : nullptr;
            return Of(a ? &a->stream : nullptr);
        }
        case kKindGraphics: {
            if (number == kNoGraphics) break;
            Picked flat = Of(StreamAt(stn.pgTextSTs, number));
            // The left-view entry replaces the flat one only if the playlist offers it and the
            // player's capability register allows it. The coding type stays that of the flat
            // stream.
            const StnSsPg* pg = BDNAV_StereoGraphicsAt(e, position, number);
            if (flat.entry && pg && (pg->flags & kSsPg) && (caps & kCapDependentPg))
                flat.entry = &pg->left;
            return flat;
        }
        case kKindInteractive: {
            Picked flat = Of(StreamAt(stn.igs, number));
            const StnSsIg* ig = StereoIg(ss, number);
            if (flat.entry && ig && (ig->head[3] & kSsIg) && (caps & kCapDependentIg))
                flat.entry = &ig->left;
            return flat;
        }
        case kKindDependentVideo: {
            // There is one dependent video per play item, so the first entry is taken and the
            // number is not used.
            auto* v = ss ? reinterpret_cast<const StnSsVideo*>(A_GetAt(ss->videos, 0)) : nullptr;
            return v ? Picked{&v->stream_entry, v->stream_attributes.stream_coding_type}
                     : Picked{nullptr, 0};
        }
        case kKindDependentGraphics:
        case kKindGraphicsMode2:
        case kKindGraphicsMode3:
            if (number == kNoGraphics) break;
            return StereoGraphics(e, position, stn, kind, number);
        case kKindDependentInteractive: {
            // The right view is offered under the same conditions that make kKindInteractive use
            // the left one, so the two are bound as a pair. Otherwise kNoSecondView lets the
            // caller carry on with the flat menu alone.
            const Picked flat = Of(StreamAt(stn.igs, number));
            const StnSsIg* ig = StereoIg(ss, number);
            *result = kNoSecondView;
            if (flat.entry && ig && (ig->head[3] & kSsIg) && (caps & kCapDependentIg))
                return {&ig->right, flat.coding};
            return {nullptr, 0};
        }
        default:
            *result = kBdnavBadArgument;
            return {nullptr, 0};
    }
    *result = kNoneResult;
    return {nullptr, 0};
}

// The second view of a stereoscopic playlist is interleaved with the main
// clip when the first extension sub path is a second-view path; its clip
// for the clip time t of the play item at a position.
bool InterleavedView(const BdnavEngine* e, uint16_t position, uint32_t t, uint32_t* clip) {
    const PlayListFile* pl = e->manager.playlist;
    if (!e->manager.stereoscopic) return false;
    auto* sub = reinterpret_cast<const SubPath*>(A_GetAt(pl->SubPath_extension.subPaths, 0));
    uint16_t index = 0;
    if (!sub || sub->SubPath_type != kPathSecondView ||
        BDNAV_SubItemFor(e, sub, position, t, &index) != kBdnavOk)
        return false;
    auto* s = reinterpret_cast<const SubPlayItem*>(A_GetAt(sub->subPlayItems, index));
    if (!s) return false;
    *clip = BDNAV_ClipNumber(s->Clip_Information_file_name);
    // BDNAV_ClipNumber's 0xFFFFFFFF is treated as no usable clip name, and the view then counts as
    // not interleaved.
    return *clip != 0xFFFFFFFFu;
}

// True when the next play item goes on in the same clip at the exact time this one ends: OUT_time
// 90000, then IN_time 90000 with the same five-character name. The result is passed to the EP map
// search for the end packet.
bool ContinuesClip(const BdnavEngine* e, uint16_t position, const PlayItem* item) {
    const PlayItem* next = BDNAV_PlayItemAt(e, static_cast<uint16_t>(position + 1));
    return next && next->IN_time == item->OUT_time &&
           std::equal(next->Clip_Information_file_name, next->Clip_Information_file_name + 5,
                      item->Clip_Information_file_name);
}

// The sub path part of a descriptor; T may move forward to where the sub
// play item begins.
uint32_t SubPathPart(BdnavEngine* e, const StreamEntry& entry, uint16_t position,
                     const PlayItem* item, uint64_t offset, bool seek, uint64_t* time,
                     BdnavStreamDescriptor* d) {
    const SubPath* sub = BDNAV_SubPathAt(e, entry.ref_to_SubPath_id);
    if (!sub) return kBdnavMissingRecord;
    d->pathType = sub->SubPath_type;
    d->repeat = (sub->flags[1] & 1) != 0;
    uint16_t index = 0;
    uint64_t into = 0;
    const uint32_t type = sub->SubPath_type;
    // These types are tied to the play item's clock, so the sub play item is looked up by clip
    // time. The other types use their first sub play item.
    if (type == kPathOutOfMux || type == kPathInMuxPip || type == kPathSecondView) {
        const uint64_t clipTime = item->IN_time + offset;
        // The sum is kept in 64 bits and checked before narrowing, so an overflow cannot select a
        // wrong item.
        if (clipTime > 0xFFFFFFFFu ||
            BDNAV_SubItemFor(e, sub, position, static_cast<uint32_t>(clipTime), &index))
            return kNoSubItem;
    }
    auto* s = reinterpret_cast<const SubPlayItem*>(A_GetAt(sub->subPlayItems, index));
    if (!s) return kNoSubItem;
    if (type == kPathOutOfMux || type == kPathInMuxPip || type == kPathSecondView) {
        // How far into the play item the sub play item begins. With IN_time 90000 and a sync start
        // of 135000 the lead is 45000: offset 0 moves the time on by 45000, while offset 60000
        // starts 15000 into the sub clip. A negative lead works too, as the unsigned subtraction
        // then adds its size.
        const int64_t lead = int64_t{s->sync_start_PTS_of_PlayItem} - int64_t{item->IN_time};
        if (static_cast<int64_t>(offset) < lead)
            *time += static_cast<uint64_t>(lead - static_cast<int64_t>(offset));
        else
            into = offset - static_cast<uint64_t>(lead);
    } else if (type == kPathAsyncPip && seek && static_cast<int64_t>(*time) > d->asyncStart) {
        // An asynchronous stream has its own start time, so only a seek beyond that start enters
        // the clip part way. Without a seek it begins at IN_time.
        into = *time - static_cast<uint64_t>(d->asyncStart);
    }
    d->subItem = index;
    d->inTime = s->IN_time;
    d->outTime = s->OUT_time;
    // The connection is in bits 1-4 and the multi-clip flag in bit 0, so 0x0B gives connection 5
    // with the flag set.
    d->connection = static_cast<uint8_t>(s->flags[3] >> 1 & 0x0F);
    const uint64_t start = uint64_t{s->IN_time} + into;
    // Clamped, so a time past the end yields OUT_time and never a start outside the item.
    d->start = static_cast<uint32_t>(start < s->OUT_time ? start : s->OUT_time);
    d->stcId = s->ref_to_STC_id;
    const char* name = s->Clip_Information_file_name;
    // With several clips the entry id picks one, counting from 1. Id 0 keeps the clip named in the
    // sub play item itself. The STC id must change along with the name, since it refers to that
    // clip.
    if ((s->flags[3] & 1) && entry.stream_type == kEntrySubClip && entry.ref_to_subClip_entry_id) {
        auto* ref =
            reinterpret_cast<const ClipRef*>(A_GetAt(s->clips, entry.ref_to_subClip_entry_id - 1u));
        if (!ref) return kBdnavMissingRecord;
        name = ref->Clip_Information_file_name;
        d->stcId = ref->ref_to_STC_id;
    }
    d->clip = BDNAV_ClipNumber(name);
    return kBdnavOk;
}

// Results that mean an optional stream has nothing to play here. BDNAV_BuildAllStreams turns them
// into success, but not for primary or dependent video, which must be present.
bool Absent(uint32_t result) { return result == kNoSubItem || result == kNoSecondView; }

// Open failures of video and audio starve a sequential playlist.
uint32_t BuildFailure(const BdnavEngine* e, uint32_t kind, uint32_t result) {
    // Only a failed open is translated; other codes pass through. For playback types 0 and 1 a
    // video or audio kind gives kBdnavStarved, while graphics and menus keep kBdnavCannotOpen.
    if (result != kBdnavCannotOpen) return result;
    const bool av = kind == kKindPrimaryVideo || kind == kKindDependentVideo ||
                    kind == kKindPrimaryAudio || kind == kKindSecondaryVideo ||
                    kind == kKindSecondaryAudio;
    const uint8_t type = e->manager.playlist->PlayList_playback_type;
    return av && (type == 1 || type == 0) ? kBdnavStarved : kBdnavCannotOpen;
}

// Describes and binds in one step. If no descriptor can be built, the reader is not touched and
// the old stream of that kind stays bound.
uint32_t BuildKind(BdnavEngine* e, uint32_t kind, uint32_t number, int64_t asyncStart,
                   uint64_t time, bool seek, int64_t audioPosition) {
    BdnavStreamDescriptor d;
    uint32_t r = BDNAV_BuildDescriptor(e, kind, number, asyncStart, time, seek, audioPosition, &d);
    if (r == kBdnavOk) r = BDNAV_BindDescriptor(&e->reader, d);
    return r;
}

}  // namespace

// Resolves a stream for a playlist time in 45 kHz without touching the reader, though it does
// update the remembered coding type. The time selects the play item, the kind and number select
// the entry, and the entry type says where PID, clip and bounds come from. On failure *d may be
// partly filled and must not be bound.
uint32_t BDNAV_BuildDescriptor(BdnavEngine* e, uint32_t kind, uint32_t number, int64_t asyncStart,
                               uint64_t time, bool seek, int64_t audioPosition,
                               BdnavStreamDescriptor* d) {
    *d = BdnavStreamDescriptor{};
    uint16_t position = 0;
    uint64_t offset = 0;
    if (BDNAV_PositionOfTime(e, time, &position, &offset) != kBdnavOk) return kBdnavMissingRecord;
    const PlayItem* item = BDNAV_PlayItemAt(e, position);
    if (!item) return kBdnavMissingRecord;
    uint32_t result = kBdnavOk;
    const Picked picked = PickEntry(e, position, item, kind, number, &result);
    if (!picked.entry) return result;
    d->kind = kind;
    d->number = number;
    d->asyncStart = asyncStart;
    const uint8_t coding = picked.coding;
    uint8_t& remembered = e->manager.lastCoding[kind];
    // Compared before the remembered value is overwritten on the next statement. TrueHD is left
    // out, so it is not joined to the previous stream by the connection change below.
    const bool sameCoding = (kind == kKindPrimaryVideo || kind == kKindDependentVideo ||
                             kind == kKindPrimaryAudio || kind == kKindSecondaryAudio) &&
                            coding == remembered && coding != kCodingTrueHd;
    remembered = coding;
    const StreamEntry& entry = *picked.entry;
    if (entry.stream_type == kEntryMain) {
        d->pid = entry.ref_to_stream_PID_of_mainClip;
        d->pathType = kPathMain;
        d->connection = MPLS_ConnectionCondition(item);
        d->inTime = item->IN_time;
        d->outTime = item->OUT_time;
        const uint64_t start = uint64_t{item->IN_time} + offset;
        d->start = static_cast<uint32_t>(start < item->OUT_time ? start : item->OUT_time);
        d->clip = BDNAV_ClipNumber(item->Clip_Information_file_name);
        d->stcId = item->ref_to_STC_id;
        d->continues = ContinuesClip(e, position, item);
        // Only the primary video decides this, and BDNAV_BindDescriptor takes the reader's
        // stereoFile from it. It must therefore be bound before the dependent video.
        if (kind == kKindPrimaryVideo)
            d->interleaved = InterleavedView(e, position, d->start, &d->depClip);
    } else if (entry.stream_type == kEntrySubClip || entry.stream_type == kEntryInMux) {
        // An in-mux stream is carried by the main clip, so its PID comes from the main clip field
        // although its times come from the sub path.
        d->pid = entry.stream_type == kEntrySubClip ? entry.ref_to_stream_PID_of_subClip
                                                    : entry.ref_to_stream_PID_of_mainClip;
        // The time goes in by pointer because a sub play item that begins later moves it forward,
        // and the offset below must use the moved value.
        result = SubPathPart(e, entry, position, item, offset, seek, &time, d);
        if (result != kBdnavOk) return result;
    } else {
        return kBdnavMissingRecord;
    }
    if (d->clip == 0xFFFFFFFFu) return kBdnavMissingRecord;
    // During a continuation, an unchanged coding type lets connection 1 be treated as 5, so the
    // slot is not marked as a discontinuity.
    if (d->connection == 1 && e->continuation && sameCoding) d->connection = 5;
    // Comes after the step above so that a seek always counts as a break.
    if (seek) d->connection = 1;
    // The offset turns a 90 kHz PTS into playlist time. For time 450000 and start 90000 it is
    // 720000, so the PTS 180000 at the start becomes 900000, twice the time. A non-negative
    // audioPosition instead places the clip's inTime at that position.
    d->offset = audioPosition < 0
                    ? 2 * (static_cast<int64_t>(time) - static_cast<int64_t>(d->start))
                    : audioPosition - 2 * int64_t{d->inTime};
    return kBdnavOk;
}

// Replaces one stream while the others run on.
uint32_t BDNAV_BuildOneStream(BdnavEngine* e, uint32_t kind, uint32_t number, int64_t asyncStart,
                              uint64_t time, int64_t audioPosition) {
    BdnavStreamDescriptor d;
    uint32_t r = BDNAV_BuildDescriptor(e, kind, number, asyncStart, time, false, audioPosition, &d);
    if (r != kBdnavOk) return r;
    // Set after the descriptor is built, since building resets it. It makes the slot a
    // discontinuity whatever the connection says.
    d.single = true;
    return BDNAV_BindDescriptor(&e->reader, d);
}

// Rebuilds the streams of the play item at a time. Streams on independent sub paths are kept where
// possible; the rest are closed with the main record and built in order, video first. The first
// real failure skips all later steps, and streams already bound stay bound.
uint32_t BDNAV_BuildAllStreams(BdnavEngine* e, uint64_t time, bool seek, int64_t audioPosition) {
    BDNAV_Log("[BDNAV] Build all streams...");
    BdnavReader& rd = e->reader;
    uint32_t* p = e->regs.psr;
    const uint32_t graphicsKind = e->manager.graphicsSlotKind;
    // These checks come before anything is closed or rebuilt, as they describe the streams of the
    // previous play item.
    const bool pipKept = BDNAV_RecordRunning(&rd, kPathAsyncPip) &&
                         rd.slots[kKindSecondaryVideo].record == kPathAsyncPip;
    const int64_t pipTime = pipKept ? BDNAV_RecordTime(&rd, kPathAsyncPip) : 0;
    const bool audioKept = BDNAV_RecordRunning(&rd, kPathSlideshowAudio) &&
                           rd.slots[kKindPrimaryAudio].record == kPathSlideshowAudio;
    const bool graphicsKept = rd.slots[graphicsKind].state != kSlotEmpty &&
                              rd.slots[graphicsKind].record == kPathTextSubtitle;
    const bool igKept = rd.slots[kKindInteractive].state != kSlotEmpty &&
                        (rd.slots[kKindInteractive].record == kPathIgMenu ||
                         rd.slots[kKindInteractive].record == kPathIgSecond);
    rd.pending = BdnavReaderEvents{};
    // Also closes the in-mux, out-of-mux and second-view records. Asynchronous, slideshow audio,
    // text and menu records survive, which is why they can be kept.
    BDNAV_CloseRecord(&rd, kPathMain);

    // Follows the kind being built, so that BuildFailure at the end knows which one failed. Set it
    // before each new build.
    uint32_t kind = kKindPrimaryVideo;
    BDNAV_Log("[BDNAV] Build primary video...");
    uint32_t r = BuildKind(e, kKindPrimaryVideo, p[kRegAngle], 0, time, seek, audioPosition);
    if (r == kBdnavOk) BDNAV_Log("[BDNAV] Build primary video successfully");
    // A stereoscopic playlist cannot go on without its second view, so a failure here fails the
    // whole build.
    if (r == kBdnavOk && e->manager.stereoscopic) {
        BDNAV_Log("[BDNAV] Build dependent video...");
        kind = kKindDependentVideo;
        r = BuildKind(e, kind, 1, 0, time, seek, audioPosition);
        if (r == kBdnavOk) BDNAV_Log("[BDNAV] Build dependent video successfully");
    }

    if (r == kBdnavOk) {
        BDNAV_Log("[BDNAV] Build primary audio...");
        kind = kKindPrimaryAudio;
        const PlayItem* item = BDNAV_PlayItemAt(e, static_cast<uint16_t>(p[kRegPlayItem]));
        const StnStream* a =
            item ? StreamAt(item->stn.primaryAudios, p[kRegPrimaryAudio]) : nullptr;
        const bool sameSubItem = audioKept && a &&
                                 a->stream_entry.ref_to_SubPath_id ==
                                     rd.records[rd.slots[kKindPrimaryAudio].record].subItem;
        // Audio is left running only in a browsable slideshow with its own audio, and only when it
        // was kept and passes the comparison above. In other cases it is built again.
        if (e->regs.hasPrimaryAudio && p[kRegPrimaryAudio] != kNoAudio &&
            (e->manager.applicationType != kAppBrowsableWithAudio || !audioKept || !sameSubItem)) {
            r = BuildKind(e, kKindPrimaryAudio, p[kRegPrimaryAudio], 0, time, seek, audioPosition);
            if (Absent(r)) r = kBdnavOk;
            if (r == kBdnavOk) BDNAV_Log("[BDNAV] Build primary audio successfully");
        }
    }

    bool videoBuilt = false;
    if (r == kBdnavOk) {
        BDNAV_Log("[BDNAV] Build secondary video and secondary audio...");
        // Video is in bits 8-15 and audio in bits 0-7. 0xC0000102 means video 1 and audio 2, both
        // shown.
        const uint32_t video = p[kRegSecondary] >> 8 & 0xFF;
        const uint32_t audio = p[kRegSecondary] & 0xFF;
        const bool videoWanted = (e->regs.secondaryPresence & kHasSecondaryVideo) &&
                                 (p[kRegSecondary] & kSecondaryVideoShown) && video != kNoAudio &&
                                 video != kAsyncVideo;
        const bool audioWanted = (e->regs.secondaryPresence & kHasSecondaryAudio) &&
                                 (p[kRegSecondary] & kSecondaryAudioShown) && audio != kNoAudio &&
                                 audio != kAsyncVideo;
        if (pipKept && !seek) {
            // An asynchronous picture-in-picture runs on untouched.
        } else {
            BDNAV_CloseRecord(&rd, kPathAsyncPip);
            // pipTime is in 90 kHz and time in 45 kHz, hence the factor 2. After a seek to a point
            // before the one the picture-in-picture had reached, it is not rebuilt.
            const bool rebuild = !pipKept || pipTime <= static_cast<int64_t>(time) * 2;
            if (rebuild && videoWanted) {
                kind = kKindSecondaryVideo;
                BdnavStreamDescriptor d;
                r = BDNAV_BuildDescriptor(e, kind, video, pipKept ? pipTime / 2 : 0, time, seek,
                                          audioPosition, &d);
                // A stream of an asynchronous sub path is not started on its own.
                if (r == kBdnavOk && (d.pathType != kPathAsyncPip || pipKept))
                    r = BDNAV_BindDescriptor(&rd, d);
                else if (r == kBdnavOk)
                    r = kNoSubItem;
                // Read before an absent stream is turned into success, so it is true only for a
                // video that was really bound. The audio flag and the choice of graphics depend on
                // it.
                videoBuilt = r == kBdnavOk;
                if (videoBuilt) BDNAV_Log("[BDNAV] Build secondary video successfully");
                if (Absent(r)) r = kBdnavOk;
            }
            if (r == kBdnavOk && rebuild && audioWanted) {
                kind = kKindSecondaryAudio;
                r = BuildKind(e, kind, audio, 0, time, seek, audioPosition);
                if (r == kBdnavOk) {
                    const PlayItem* item =
                        BDNAV_PlayItemAt(e, static_cast<uint16_t>(p[kRegPlayItem]));
                    // Where the play item offers secondary video, the audio counts as shown only
                    // together with it, so the flag is cleared and set again only if the video was
                    // built. Without such video the flag is left alone.
                    if (item && item->stn.number_of_secondary_video_stream_entries) {
                        p[kRegSecondary] &= ~kSecondaryAudioShown;
                        if (videoBuilt) p[kRegSecondary] |= kSecondaryAudioShown;
                    }
                    e->events |= kEvSecondaryAudio;
                    BDNAV_Log("[BDNAV] Build secondary audio successfully");
                }
                if (Absent(r)) r = kBdnavOk;
            }
        }
    }

    if (r == kBdnavOk) {
        BDNAV_Log("[BDNAV] Build PG...");
        const bool pip = (p[kRegGraphics] & (1u << 30)) && videoBuilt;
        // 0x40030001 selects graphics 3 when the secondary video was built and graphics 1 when it
        // was not.
        const uint32_t number = pip ? p[kRegGraphics] >> 16 & 0xFFF : p[kRegGraphics] & 0xFFF;
        if (!graphicsKept && (e->regs.graphicsPresence & kHasGraphics) && number != kNoGraphics) {
            // Picture-in-picture graphics go to the plain graphics slot; otherwise the slot kind
            // chosen by the manager applies.
            kind = pip ? kKindGraphics : graphicsKind;
            r = BuildKind(e, kind, number, 0, time, seek, audioPosition);
            if (r == kBdnavOk)
                BDNAV_Log(pip ? "[BDNAV] Build pip pg successfully"
                              : "[BDNAV] Build pg successfully");
            if (Absent(r)) r = kBdnavOk;
            const StnSsPg* ss =
                BDNAV_StereoGraphicsAt(e, static_cast<uint16_t>(p[kRegPlayItem]), number);
            // The right view is added only beside plain graphics, under the same flag and
            // capability that make PickEntry choose the left view. The top and bottom kinds have
            // no second stream here.
            if (r == kBdnavOk && !pip && kind == kKindGraphics && ss && (ss->flags & kSsPg) &&
                (p[kRegStereoCapability] & kCapDependentPg)) {
                kind = kKindDependentGraphics;
                r = BuildKind(e, kind, number, 0, time, seek, audioPosition);
                if (r == kBdnavOk) BDNAV_Log("[BDNAV] Build dependent pg successfully");
                if (Absent(r)) r = kBdnavOk;
            }
        }
    }

    if (r == kBdnavOk) {
        BDNAV_Log("[BDNAV] Build IG...");
        if (!igKept && e->regs.hasInteractive) {
            kind = kKindInteractive;
            r = BuildKind(e, kind, p[kRegInteractive], 0, time, seek, audioPosition);
            if (r == kBdnavOk) BDNAV_Log("[BDNAV] Build ig successfully");
            if (Absent(r)) r = kBdnavOk;
            if (r == kBdnavOk && e->manager.stereoscopic) {
                // A menu without a second view returns kNoSecondView, which counts as success, so
                // the flat menu remains.
                kind = kKindDependentInteractive;
                r = BuildKind(e, kind, p[kRegInteractive], 0, time, seek, audioPosition);
                if (r == kBdnavOk) BDNAV_Log("[BDNAV] Build dependent ig successfully");
                if (Absent(r)) r = kBdnavOk;
            }
        }
    }
    if (r == kBdnavOk) return kBdnavOk;
    r = BuildFailure(e, kind, r);
    BDNAV_Log("[BDNAV] [ERROR]Build all streams failed, err = 0x%08x", r);
    return r;
}

// Binds menus and text subtitles that have a sub path of their own, before the main clip is built.
// Building for time 0 as a seek gives connection 1, and the -1 means no audio position. Streams
// inside the main clip are described but not bound.
void BDNAV_Preload(BdnavEngine* e) {
    BdnavStreamDescriptor d;
    const uint32_t* p = e->regs.psr;
    if (BDNAV_BuildDescriptor(e, kKindInteractive, p[kRegInteractive], 0, 0, true, -1, &d) ==
            kBdnavOk &&
        (d.pathType == kPathIgMenu || d.pathType == kPathIgSecond)) {
        // A failed interactive graphics bind ends the preload.
        if (BDNAV_BindDescriptor(&e->reader, d) != kBdnavOk) return;
        // Having no second view is no obstacle to the subtitles below; only a failed bind ends the
        // preload.
        if (BDNAV_BuildDescriptor(e, kKindDependentInteractive, p[kRegInteractive], 0, 0, true, -1,
                                  &d) == kBdnavOk &&
            (d.pathType == kPathIgMenu || d.pathType == kPathIgSecond) &&
            BDNAV_BindDescriptor(&e->reader, d) != kBdnavOk)
            return;
    }
    // Bits 0-11 only: the number used with picture-in-picture is not preloaded.
    const uint32_t graphics = p[kRegGraphics] & 0xFFF;
    if (graphics == kNoGraphics) return;
    if (BDNAV_BuildDescriptor(e, e->manager.graphicsSlotKind, graphics, 0, 0, true, -1, &d) ==
            kBdnavOk &&
        d.pathType == kPathTextSubtitle)
        BDNAV_BindDescriptor(&e->reader, d);
}
