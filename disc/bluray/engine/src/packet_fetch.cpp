// The bottom of the engine: source packets from the bound clips, filtered to
// the delivered streams and stamped with their playlist time; trick play from
// I picture to I picture; the reads of preloaded graphics.
#include <cstring>

#include "bddata/epmap.h"
#include "bddata/ts_packet.h"
#include "engine_context.h"

namespace {

// A rate of 1.0 after scaling by 10000, the one value that selects normal play in
// BDVM_GetNextPacket.
constexpr uint32_t kNormalRate = 10000;
constexpr uint32_t kReadFailed = 0x80000012u;
// Packets one fetch may pass over before it gives up on a damaged clip.
constexpr uint32_t kMaxSkippedPackets = 1u << 22;
// Trick steps that may land on the same EP entry before the path is over.
constexpr uint32_t kMaxTrickSteps = 1u << 16;
constexpr uint32_t kIPictureBytes[8] = {0,      131072, 262144,  393216,
                                        589824, 917504, 1310720, 2621440};
enum : uint16_t { kVideoPid = 0x1011, kViewPid1 = 0x1012, kViewPid2 = 0x1013 };
enum : uint8_t { kPresentationSegment = 0x16, kInteractiveSegment = 0x18 };

bool PathOpen(const BdnavReaderPath& p) { return p.state != kPathClosed; }

// The time is cleared together with the flag because BDVM_GetNextPacket picks its path by
// comparing these times.
void MakeInactive(BdnavReader* r, uint32_t path) {
    r->paths[path].active = false;
    r->pathTime[path] = kPathTimeNone;
}

// Ends one clip record, or rewinds its path when the record repeats. A path goes inactive here
// only when no other started record still uses it. Callers must check for kRecordRestarted,
// because the path then stays alive.
uint32_t RecordOver(BdnavReader* r, uint32_t type) {
    BDNAV_Log("[BDNAV] Path %d Over", type);
    BdnavClipRecord& c = r->records[type];
    BdnavReaderPath& p = r->paths[c.path];
    // A repeat needs at least one delivered block since the last restart; otherwise a clip without
    // deliverable packets would rewind forever.
    if (c.repeat && c.deliveredSinceRestart && PathOpen(p)) {
        if (p.epMap) {
            // Clip times are in 45 kHz units and the EP map works in 90 kHz, hence the doubling.
            EPMAP_FindByPts(p.clipInfo, p.epStream, p.stcId, uint64_t{p.inTime} * 2, &p.coarse,
                            &p.fine);
            EPMAP_GetEntryPts(p.clipInfo, p.epStream, p.coarse, p.fine, &p.entryPts);
            EPMAP_GetEntrySpnRange(p.clipInfo, p.epStream, p.coarse, p.fine, &p.entryFirst,
                                   &p.entryLast);
        }
        p.currentSpn = p.startSpn;
        BDNAV_StartPathReader(r, c.path);
        p.pictureEnd = p.pictures = 0;
        p.inPicture = false;
        p.active = true;
        // The offset is in 90 kHz units and grows by one clip length per round, so playlist time
        // keeps rising while the PTS starts over. With inTime 45000 and outTime 495000 it grows by
        // 900000, which is 10 seconds.
        c.offset += 2 * (int64_t{c.outTime} - int64_t{c.inTime});
        // PacketToBlock moves the path time only for a PTS above lastPts, so the old maximum would
        // freeze it after the rewind.
        c.lastPts = 0;
        c.deliveredSinceRestart = false;
        BDNAV_RaiseReaderEvent(r, kEvRestarted, type);
        return kRecordRestarted;
    }
    if (c.started) BDNAV_RaiseReaderEvent(r, kEvOver, type);
    c.started = false;
    bool others = false;
    for (uint32_t t = 0; t < kClipRecords; ++t)
        if (t != type && r->records[t].type != kRecordFree && r->records[t].path == c.path &&
            r->records[t].started)
            others = true;
    if (!others && c.path < kReaderPaths) MakeInactive(r, c.path);
    return kBdnavOk;
}

// Ends each started record on the path. If one of them restarts, the path has been rewound and
// must not be made inactive, so the function returns at once.
void PathIsOver(BdnavReader* r, uint32_t path) {
    BDNAV_Log("[BDNAV] TS %d Over", path);
    for (uint32_t t = 0; t < kClipRecords; ++t) {
        const BdnavClipRecord& c = r->records[t];
        if (c.type == kRecordFree || c.path != path || !c.started) continue;
        if (RecordOver(r, t) == kRecordRestarted) return;
    }
    MakeInactive(r, path);
}

// The interleaved file: the next base-view packet may lie past an extent
// of the other view; the reader jumps over it.
bool SkipOtherView(BdnavReader* r, uint32_t path) {
    BdnavReaderPath& p = r->paths[path];
    uint32_t at = 0;
    if (BDIO_FileToSsifSpn(p.clipInfo, p.depClipInfo, p.currentSpn, 1, &at) != 0) return false;
    // ssifNext is where sequential reading would continue in the interleaved file. If it is 500
    // and the next base-view packet maps to 500, reading simply goes on; if the packet maps to
    // 800, the reader is started again.
    if (at != p.ssifNext) BDNAV_StartPathReader(r, path);
    ++p.ssifNext;
    return true;
}

// A missing reader, a failed mapping and a failed read are treated alike: the path is ended and
// kReadFailed returned.
uint32_t ReadPacket(BdnavReader* r, uint32_t path, const uint8_t** packet) {
    BdnavReaderPath& p = r->paths[path];
    if (!p.packets || (BDNAV_ReadsInterleaved(r, path) && !SkipOtherView(r, path)) ||
        BDIO_NextPacket(p.packets, packet) != 0) {
        PathIsOver(r, path);
        return kReadFailed;
    }
    // From here on currentSpn names the packet after the one returned, and the range checks in
    // PacketToBlock see this advanced value.
    ++p.currentSpn;
    return kBdnavDelivered;
}

// Supplies packets in file order. startSpn and endSpn are both inside the range. kPathOver may
// also mean that a repeating record has just rewound the path, so the caller should look at the
// path again rather than stop.
uint32_t NormalSource(BdnavReader* r, uint32_t path, const uint8_t** packet) {
    BdnavReaderPath& p = r->paths[path];
    if (p.currentSpn < p.startSpn || p.currentSpn > p.endSpn) {
        PathIsOver(r, path);
        return kPathOver;
    }
    // The map is searched only when reading leaves the packet range of the cached entry. If the
    // search fails, the old entry stays and reading continues.
    if (p.epMap && (p.currentSpn < p.entryFirst || p.currentSpn > p.entryLast)) {
        uint32_t c = 0, f = 0;
        if (EPMAP_FindBySpn(p.clipInfo, p.epStream, p.stcId, p.currentSpn, &c, &f) == kEpOk &&
            (c != p.coarse || f != p.fine)) {
            uint64_t pts = 0;
            EPMAP_GetEntryPts(p.clipInfo, p.epStream, c, f, &pts);
            // An entry starting at or after the out time ends the path before its packets are
            // read. With outTime 4500000, an entry PTS of 9000000 halves to 4500000 and stops
            // here.
            if (pts / 2 >= p.outTime) {
                PathIsOver(r, path);
                return kPathOver;
            }
            p.coarse = c;
            p.fine = f;
            p.entryPts = pts;
            EPMAP_GetEntrySpnRange(p.clipInfo, p.epStream, c, f, &p.entryFirst, &p.entryLast);
        }
    }
    return ReadPacket(r, path, packet);
}

// Moves the main path to the next I picture R x 0.5 s on; kPathOver when
// that leaves the path.
uint32_t TrickStep(BdnavReader* r, double rate) {
    BdnavReaderPath& p = r->paths[kReaderMain];
    double t = static_cast<double>(p.entryPts) / 90000.0;
    BDNAV_Log("[BDNAV] TrickPlay, next_time_45KHZ = %lld, prevSpn=%d, Coarse=%d, Fine=%d",
              static_cast<long long>(p.entryPts / 2), p.currentSpn, p.coarse, p.fine);
    uint32_t c = p.coarse, f = p.fine;
    int64_t next = 0;
    for (uint32_t step = 0;; ++step) {
        // Each step moves half a second times the rate: rate 4 goes 2 seconds forward, rate -4
        // goes 2 seconds back.
        t += rate * 0.5;
        const double at = t * 45000.0;
        // Converting a double outside the int64_t range is undefined, so such values, and NaN,
        // become -1, which fails the inTime test below.
        next = at > -9.2e18 && at < 9.2e18 ? static_cast<int64_t>(at) : -1;
        if (step >= kMaxTrickSteps || next < int64_t{p.inTime} || next >= int64_t{p.outTime} ||
            next > 0xFFFFFFFFll ||
            EPMAP_FindByPts(p.clipInfo, p.epStream, p.stcId, static_cast<uint64_t>(next) * 2, &c,
                            &f) != kEpOk) {
            PathIsOver(r, kReaderMain);
            return kPathOver;
        }
        // Slow rates can land on the same entry again, so steps add up until the entry changes. At
        // rate 0.5, going from an entry at 10 s to one at 11 s takes four steps of 0.25 s.
        // Comparing the fine index is enough because it counts through the whole table, as its use
        // in TrickSource shows.
        if (f != p.fine) break;
    }
    p.coarse = c;
    p.fine = f;
    EPMAP_GetEntryPts(p.clipInfo, p.epStream, c, f, &p.entryPts);
    EPMAP_GetEntrySpn(p.clipInfo, p.epStream, c, f, &p.currentSpn);
    EPMAP_GetEntrySpnRange(p.clipInfo, p.epStream, c, f, &p.entryFirst, &p.entryLast);
    BDNAV_Log("[BDNAV] TrickPlay, next_time_45KHZ = %lld, currSpn=%d, Coarse=%d, Fine=%d",
              static_cast<long long>(next), p.currentSpn, c, f);
    // Makes TrickSource work out the end of the new picture before it reads on.
    p.inPicture = false;
    p.pictureEnd = 0;
    BDNAV_StartPathReader(r, kReaderMain);
    return kBdnavOk;
}

uint32_t TrickSource(BdnavReader* r, double rate, const uint8_t** packet) {
    BdnavReaderPath& p = r->paths[kReaderMain];
    if (!p.epMap) return NormalSource(r, kReaderMain, packet);
    for (uint32_t guard = 0; guard < kMaxSkippedPackets; ++guard) {
        if (!p.inPicture) {
            p.pictures = 0;
            p.pictureEnd = 0;
            const CPI* map = CLPI_EpMap(p.clipInfo);
            auto* table = map ? reinterpret_cast<const EpTable*>(A_GetAt(map->epTables, p.epStream))
                              : nullptr;
            auto* fine =
                table ? reinterpret_cast<const EpFine*>(A_GetAt(table->fine, p.fine)) : nullptr;
            const uint32_t size = fine ? kIPictureBytes[fine->I_end_position_offset & 7] : 0;
            if (size) {
                // Rounds the byte length up to whole 192-byte packets and makes the end inclusive.
                // For 131072 bytes that is 683 packets, so a picture starting at packet 1000 ends
                // at 1682, or at the last packet of the clip if that comes first.
                const uint64_t end = uint64_t{p.currentSpn} + (size + 191) / 192 - 1;
                const uint32_t last = p.clipInfo->number_of_source_packets
                                          ? p.clipInfo->number_of_source_packets - 1
                                          : 0;
                p.pictureEnd = static_cast<uint32_t>(end < last ? end : last);
            }
            p.inPicture = true;
        }
        // The table gives only an upper bound, so a second PES start also ends the picture.
        // TrickStep has already ended the path when it fails.
        if (p.currentSpn > p.pictureEnd || p.pictures > 1) {
            if (TrickStep(r, rate) != kBdnavOk) return kPathOver;
            continue;
        }
        const uint32_t got = ReadPacket(r, kReaderMain, packet);
        if (got != kBdnavDelivered) return got;
        const int ssif = r->stereoFile ? 1 : 0;
        const bool start = TS_IsVideoPesStart(*packet, ssif) == 0;
        if (start) ++p.pictures;
        const uint16_t pid = TS_GetPid(*packet);
        // The packet that opens the second picture has been read by now but is held back, and the
        // next round steps on.
        if ((pid == kVideoPid || pid == kViewPid1 || pid == kViewPid2) &&
            !(start && p.pictures > 1))
            return kBdnavDelivered;
    }
    PathIsOver(r, kReaderMain);
    return kPathOver;
}

void CopyAttributes(const BdnavReader* r, const BdnavSlot& s, uint32_t path,
                    BDNAV_BlockInfo* info) {
    const ClipInfoFile* clip = r->paths[path].clipInfo;
    const uint8_t* ci = BDNAV_ProgramStreamInfo(clip, s.pid);
    uint8_t coding = s.codingType;
    // Without lossless output the stream is announced as AC-3, in line with the TrueHD filtering
    // in PacketToBlock. The switch below still goes by the slot's own coding type.
    if (coding == kCodingTrueHd && !r->lossless) coding = kCodingAc3;
    info->codingType = coding;
    // The attributes then stay zero, as FillBlock has cleared the whole block.
    if (!ci) return;
    const uint8_t* a = ci + 2;
    switch (s.codingType) {
        case kCodingMpeg2Video:
        case kCodingAvc:
        case kCodingMvc:
        case kCodingVc1:
            // Swaps the two halves of the byte, so 0x62 becomes 0x26.
            info->attributes[0] = static_cast<uint8_t>((a[0] & 0x0F) << 4 | a[0] >> 4);
            // Moves the high half down and bit 1 up to bit 6, so 0x32 becomes 0x43.
            info->attributes[1] = static_cast<uint8_t>(a[1] >> 4 | (a[1] >> 1 & 1) << 6);
            break;
        case kCodingPg:
        case kCodingIg:
            std::memcpy(info->attributes, a, 3);
            break;
        default:
            std::memcpy(info->attributes, a, 4);
            // Audio has the halves of its first byte swapped after the copy; other codings that
            // land here keep their bytes as they are.
            if (BD_IsAudioCoding(s.codingType))
                info->attributes[0] = static_cast<uint8_t>((a[0] & 0x0F) << 4 | a[0] >> 4);
            break;
    }
    if (s.codingType != kCodingLpcm) return;
    // The LPCM extension entry names its stream by index in the first program.
    auto* prog = reinterpret_cast<const ClipProgram*>(A_GetAt(clip->programInfo.programs, 0));
    const uint32_t n = A_GetSize(clip->lpcmEntries);
    for (uint32_t i = 0; prog && i < n; ++i) {
        auto* x = reinterpret_cast<const LpcmExtensionEntry*>(A_GetAt(clip->lpcmEntries, i));
        auto* ps = x ? reinterpret_cast<const ProgramStream*>(A_GetAt(prog->streams, x->stored[0]))
                     : nullptr;
        if (ps && ps->stream_PID == s.pid) {
            std::memcpy(info->lpcm, x->stored, sizeof info->lpcm);
            return;
        }
    }
}

// Describes one delivered payload. pts and offset are in 90 kHz units, and a payload without a
// time stamp gets -1 as pts and kBdnavNoTime as playlist time.
void FillBlock(BdnavReader* r, BdnavSlot& s, uint32_t kind, uint32_t path, uint64_t pts,
               const uint8_t* packet, int64_t offset, BDNAV_BlockInfo* info, bool preload) {
    std::memset(info, 0, sizeof *info);
    info->kind = kind;
    info->pts = pts == kTsNoPts ? -1 : static_cast<int64_t>(pts);
    info->clip = preload ? 0 : r->paths[path].clip;
    if (pts != kTsNoPts) {
        uint8_t first = 0;
        if (TS_FirstPayloadByte(packet, &first) == 0 &&
            (first == kPresentationSegment || first == kInteractiveSegment) &&
            (kind == kKindGraphics || kind == kKindInteractive))
            info->segmentType = first;
        info->playlistTime = static_cast<int64_t>(pts) + offset;
    } else {
        info->playlistTime = kBdnavNoTime;
    }
    if (!s.discontinuity) return;
    if (preload)
        BDNAV_Log("[BDNAV] Preload stream = %d discontinuity", kind);
    else
        BDNAV_Log("[BDNAV] Stream #%d discontinuity", kind);
    // The flag is used up by the first block after a break, so coding type and attributes travel
    // with that block only.
    s.discontinuity = false;
    info->discontinuity = 1;
    CopyAttributes(r, s, path, info);
}

// Graphics time stamps count only on composition segments.
uint64_t PacketPts(const uint8_t* packet, uint32_t kind) {
    uint64_t pts = TS_GetPts(packet);
    if (pts == kTsNoPts || (kind != kKindGraphics && kind != kKindInteractive)) return pts;
    uint8_t first = 0;
    // Other graphics segments count as unstamped, so in PacketToBlock they neither move the path
    // time nor take part in the range checks.
    if (TS_FirstPayloadByte(packet, &first) != 0 ||
        (first != kPresentationSegment && first != kInteractiveSegment))
        return kTsNoPts;
    return pts;
}

// Decides whether a packet belongs to a delivered stream and lies within its clip, and copies the
// payload if so. kSkipPacket and kPathOver both send BDVM_GetNextPacket round its loop again.
// Buffer and info are complete only on kBdnavDelivered.
uint32_t PacketToBlock(BdnavReader* r, uint32_t path, const uint8_t* packet, uint8_t* buffer,
                       uint32_t* size, BDNAV_BlockInfo* info) {
    if (TS_ClassifyPid(packet) == kPidOther) return kSkipPacket;
    const uint16_t pid = TS_GetPid(packet);
    BdnavSlot* slot = nullptr;
    uint32_t kind = 0;
    for (uint32_t k = 0; k < kStreamSlots && !slot; ++k)
        if (r->slots[k].state != kSlotEmpty && r->slots[k].pid == pid) {
            slot = &r->slots[k];
            kind = k;
        }
    if (!slot || (kind != kKindPrimaryVideo && kind != kKindPrimaryAudio && kind != kKindGraphics))
        return kSkipPacket;
    BdnavClipRecord& rec = r->records[slot->record];
    // A slot's record has to lie on the path being read; a record on the second-view path is
    // accepted from other paths as well.
    if (rec.type == kRecordFree || (rec.path != path && rec.path != kReaderSecondView) ||
        !PathOpen(r->paths[rec.path]))
        return kSkipPacket;
    if (slot->codingType == kCodingTrueHd &&
        TS_FilterTrueHd(packet, slot->codingType, r->lossless ? 1 : 0) != 0)
        return kSkipPacket;
    const uint64_t pts = PacketPts(packet, kind);
    BdnavReaderPath& p = r->paths[path];
    if (pts == kTsNoPts) {
        // After a break, packets are dropped until one carries a time stamp, so the first block
        // delivered can be placed in time.
        if (slot->discontinuity) return kSkipPacket;
    } else {
        // Stamps may run backwards, as with reordered video pictures, so only a new maximum moves
        // the path time.
        if (pts > rec.lastPts) {
            rec.lastPts = pts;
            r->pathTime[path] = static_cast<int64_t>(pts) + rec.offset;
        }
        if (p.currentSpn < p.startSpn || pts / 2 > p.outTime) {
            PathIsOver(r, path);
            return kPathOver;
        }
        // A packet before the record's in point is dropped without ending a record that has not
        // started. Once started, the same test ends or restarts it, and the packet is dropped
        // either way.
        if (p.currentSpn < rec.inSpn || pts / 2 > rec.outTime) {
            if (rec.started) {
                const uint32_t over = RecordOver(r, slot->record);
                if (over == kRecordRestarted) return kSkipPacket;
            }
            return kSkipPacket;
        }
        // A record starts with its first stamped packet inside the range. The main record of a
        // stereoscopic file raises no event here.
        if (!rec.started) {
            rec.started = true;
            if (!(r->stereoFile && slot->record == kPathMain))
                BDNAV_RaiseReaderEvent(r, kEvStarted, slot->record);
        }
        // The in-mux picture-in-picture record is ended by the time stamp of whichever accepted
        // packet passes its out time, without waiting for a packet of its own.
        BdnavClipRecord& pip = r->records[kPathInMuxPip];
        if (pip.type != kRecordFree && pip.started && pts / 2 > pip.outTime)
            RecordOver(r, kPathInMuxPip);
    }
    uint32_t length = 0;
    if (TS_CopyPayload(packet, slot->codingType, buffer, &length) != 0 || length == 0)
        return kSkipPacket;
    // Set only once a payload has really been copied; RecordOver relies on it to allow a repeat.
    rec.deliveredSinceRestart = true;
    FillBlock(r, *slot, kind, path, pts, packet, rec.offset, info, false);
    *size = length;
    return kBdnavDelivered;
}

bool PreloadPath(const BdnavReader* r, uint32_t path) {
    return PathOpen(r->paths[path]) && r->paths[path].active;
}

}  // namespace

uint32_t BDVM_GetNextPacket(BdnavEngine* e, double rate, uint8_t* buffer, uint32_t* size,
                            BDNAV_BlockInfo* info, BdnavReaderEvents* events) {
    BdnavReader* r = &e->reader;
    // Preloaded graphics must be drained through BDNAV_PreloadRead first. On these two returns
    // size and events are left untouched, and pending reader events wait for a later fetch.
    if (PreloadPath(r, kReaderIg)) return kBdnavIgPending;
    if (PreloadPath(r, kReaderText)) return kBdnavPgPending;
    const double scaled = rate * 10000.0;
    // Truncation makes a rate such as 1.00005 count as normal play and one below 0.0001 in size
    // count as zero. NaN and huge rates also become zero, which pauses.
    const int64_t rate10k = scaled > -9.2e18 && scaled < 9.2e18 ? static_cast<int64_t>(scaled) : 0;
    uint32_t result = kBdnavOk;
    *size = 0;
    if (rate10k == 0) {
        // A zero rate never reaches another entry point: the fetch pauses.
    } else {
        // This result stands if the guard runs out before a block is found.
        result = kBdnavFail;
        for (uint32_t guard = 0; guard < kMaxSkippedPackets; ++guard) {
            const uint8_t* packet = nullptr;
            uint32_t path = kReaderMain;
            uint32_t got;
            if (rate10k == kNormalRate) {
                // The path that lags behind in playlist time is read first, which keeps the two
                // interleaved by time. On a tie the main path is read.
                if (r->pathTime[kReaderOutOfMux] < r->pathTime[kReaderMain]) path = kReaderOutOfMux;
                if (!PathOpen(r->paths[path]) || !r->paths[path].active) {
                    result = kBdnavDataOver;
                    break;
                }
                got = NormalSource(r, path, &packet);
            } else {
                if (!PathOpen(r->paths[kReaderMain]) || !r->paths[kReaderMain].active) {
                    result = kBdnavDataOver;
                    break;
                }
                got = TrickSource(r, rate, &packet);
                // Trick play reads the main path alone, so its end is the end of the data. In
                // normal play the loop goes round again, since the other path may have packets
                // left or the path may have been rewound.
                if (got == kPathOver) {
                    result = kBdnavDataOver;
                    break;
                }
            }
            if (got == kSkipPacket || got == kPathOver) continue;
            if (got != kBdnavDelivered) {
                result = got;
                break;
            }
            got = PacketToBlock(r, path, packet, buffer, size, info);
            if (got == kSkipPacket || got == kPathOver) continue;
            result = got;
            // Clears a length that must not be taken as valid when no block is delivered.
            if (got != kBdnavDelivered) *size = 0;
            break;
        }
    }
    if (result != kBdnavDelivered)
        BDNAV_Log("[BDNAV] [ERROR] BDVM_GetNextPacket. retVal = 0x%08x", result);
    // Events are handed over whatever the result and then cleared; a null pointer discards them.
    if (events) *events = r->pending;
    r->pending = BdnavReaderEvents{};
    return result;
}

// Reads one payload of a preloaded graphics stream. When the data runs out, ReadPacket has already
// ended the path, and once that path is inactive BDVM_GetNextPacket no longer reports it as
// pending.
uint32_t BDNAV_PreloadRead(BdnavEngine* e, uint32_t kind, uint8_t* buffer, uint32_t* size,
                           BDNAV_BlockInfo* info) {
    BdnavReader* r = &e->reader;
    BdnavSlot& s = r->slots[kind];
    const uint32_t type = s.state != kSlotEmpty ? s.record : kRecordFree;
    // The slot must be bound to a record that suits the kind: one of the two menu records for
    // interactive graphics, the text subtitle record for other kinds.
    const bool fits = kind == kKindInteractive ? type == kPathIgMenu || type == kPathIgSecond
                                               : type == kPathTextSubtitle;
    if (!fits) return kBdnavBadArgument;
    BdnavClipRecord& rec = r->records[type];
    if (rec.type == kRecordFree || rec.path >= kReaderPaths || !PreloadPath(r, rec.path))
        return kBdnavDataOver;
    const uint32_t path = rec.path;
    // Packets of a dependent-view menu are accepted along with the base ones. Without such a slot
    // both PIDs are equal and the test below accepts just one.
    const uint16_t second = r->slots[kKindDependentInteractive].state != kSlotEmpty
                                ? r->slots[kKindDependentInteractive].pid
                                : s.pid;
    for (uint32_t guard = 0; guard < kMaxSkippedPackets; ++guard) {
        const uint8_t* packet = nullptr;
        if (ReadPacket(r, path, &packet) != kBdnavDelivered) return kBdnavDataOver;
        const uint16_t pid = TS_GetPid(packet);
        if (TS_ClassifyPid(packet) == kPidOther || (pid != s.pid && pid != second)) continue;
        uint32_t length = 0;
        // An empty payload ends this call with kSkipPacket instead of reading on; the path stays
        // open for another call.
        if (TS_CopyPayload(packet, s.codingType, buffer, &length) != 0 || length == 0)
            return kSkipPacket;
        const uint64_t pts = PacketPts(packet, kind);
        if (pts != kTsNoPts && pts > rec.lastPts) rec.lastPts = pts;
        FillBlock(r, s, kind, path, pts, packet, rec.offset, info, true);
        BDNAV_Log("[BDNAV] Read preload stream = %d, len = %d", kind, length);
        *size = kBdPacketSize;
        return kBdnavDelivered;
    }
    // Reached when the guard runs out: the path is ended so that a stream without matching packets
    // does not hold up the normal fetch.
    PathIsOver(r, path);
    return kBdnavDataOver;
}
