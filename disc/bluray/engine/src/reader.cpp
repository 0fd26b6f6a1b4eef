// Binding streams in the packet reader, and closing slots, records and paths.
#include "reader.h"

#include "bddata/epmap.h"
#include "engine_context.h"

namespace {

// A map counts only when it has a length and the low four bits of type[1] are 1, so 0x11 passes
// and 0x12 does not. OpenPath treats a clip that fails this as having no map.
bool HasEpMap(const ClipInfoFile* clip) {
    const CPI* map = CLPI_EpMap(clip);
    return map && map->length != 0 && (map->type[1] & 0x0F) == 1;
}

// Releases what a path owns and puts it back to its defaults, where state is kPathClosed. OpenPath
// also calls it on a half-opened path, so some pointers may still be null. Records, slots and
// pathTime are left to the caller.
void FreePathFiles(BdnavReaderPath& p) {
    CLPI_Unload(p.clipInfo);
    CLPI_Unload(p.depClipInfo);
    BDIO_FreePacketReader(p.packets);
    BDIO_Close(p.file);
    p = BdnavReaderPath{};
}

// Runs last in OpenPath, because starting the packet reader needs currentSpn and clipInfo already
// set. On failure it leaves partial results in the path for OpenPath to free.
uint32_t OpenStreamFile(BdnavReader* r, uint32_t index, const BdnavStreamDescriptor& d) {
    BdnavReaderPath& p = r->paths[index];
    // The second view shares the interleaved file the main path reads.
    if (index == kReaderSecondView && r->stereoFile) return kBdnavOk;
    int kind = r->files->isAvchd ? kAvchdStream : kBdStream;
    if (index == kReaderMain && r->stereoFile) {
        p.depClipInfo = CLPI_Load(r->files, static_cast<int>(d.depClip));
        if (!p.depClipInfo) return kBdnavCannotOpen;
        kind = kBdSsif;
    }
    p.file = BDIO_OpenKind(r->files, static_cast<int>(d.clip), kind);
    // No packet reader is made when the file did not open, so the one null test below covers both
    // failures.
    p.packets = p.file ? BDIO_CreatePacketReader() : nullptr;
    if (!p.packets) return kBdnavCannotOpen;
    if (kind == kBdSsif) {
        // Units of the interleaved file are reported under the clip they hold.
        p.file->depClipId = static_cast<uint16_t>(d.depClip);
        p.file->baseClipInfo = p.clipInfo;
        p.file->depClipInfo = p.depClipInfo;
    }
    BDNAV_StartPathReader(r, index);
    return kBdnavOk;
}

// Opens a closed path for the descriptor's clip: clip info first, then the packet bounds, then the
// stream file. A path is marked open only once all of that succeeded; otherwise it ends closed
// with nothing held.
uint32_t OpenPath(BdnavReader* r, uint32_t index, const BdnavStreamDescriptor& d) {
    BdnavReaderPath& p = r->paths[index];
    BDNAV_Log("[BDNAV] Clip file id = %d", d.clip);
    p.clip = d.clip;
    p.stcId = d.stcId;
    p.clipInfo = CLPI_Load(r->files, static_cast<int>(d.clip));
    if (!p.clipInfo) {
        p = BdnavReaderPath{};
        return kBdnavCannotOpen;
    }
    p.epMap = HasEpMap(p.clipInfo);
    uint32_t t = 0;
    // A sub path clip whose map serves none of its streams is read as a
    // whole STC sequence, as a clip without a map is.
    if (p.epMap && EPMAP_FindStream(p.clipInfo, d.pid, &t) != kEpOk) p.epMap = false;
    const bool needsMap = index == kReaderMain || index == kReaderSecondView;
    uint32_t result = kBdnavOk;
    // The main and second-view paths cannot fall back to a whole STC sequence, so a missing or
    // unusable map fails them.
    if (!p.epMap && needsMap) result = kBdnavFail;
    if (result == kBdnavOk && p.epMap) {
        p.epPid = d.pid;
        p.epStream = t;
        uint64_t inPts = 0, outPts = 0;
        // Descriptor times are 45 kHz and the map is asked in 90 kHz, hence the doubling. The
        // order matters: the first call finds the coarse and fine entry that the next two read.
        // Any nonzero status ends the chain and fails the open.
        if (EPMAP_FindByPts(p.clipInfo, t, p.stcId, uint64_t{d.start} * 2, &p.coarse, &p.fine) ||
            EPMAP_GetEntryPts(p.clipInfo, t, p.coarse, p.fine, &p.entryPts) ||
            EPMAP_GetEntrySpnRange(p.clipInfo, t, p.coarse, p.fine, &p.entryFirst, &p.entryLast) ||
            EPMAP_SearchEntry(p.clipInfo, t, p.stcId, 1, uint64_t{d.inTime} * 2, &inPts,
                              &p.startSpn, 0) ||
            EPMAP_SearchEntry(p.clipInfo, t, p.stcId, 0, uint64_t{d.outTime} * 2, &outPts,
                              &p.endSpn, d.continues))
            result = kBdnavFail;
        p.inTime = static_cast<uint32_t>(inPts / 2);
        p.outTime = static_cast<uint32_t>(outPts / 2);
        // Reading begins at the first packet of the entry found for d.start, which on a seek can
        // lie well after startSpn.
        p.currentSpn = p.entryFirst;
    } else if (result == kBdnavOk) {
        p.epStream = kNoEpStream;
        // Without a map the STC sequence itself gives the bounds, and reading begins at its first
        // packet whatever d.start says.
        if (EPMAP_GetStcRange(p.clipInfo, p.stcId, &p.startSpn, &p.endSpn, &p.inTime, &p.outTime))
            result = kBdnavFail;
        p.currentSpn = p.startSpn;
    }
    if (result == kBdnavOk) result = OpenStreamFile(r, index, d);
    if (result != kBdnavOk) {
        FreePathFiles(p);
        return result;
    }
    // Path indexes run from 0 to 5 and kPathClosed is 6, so storing the index is enough to mark
    // the path open.
    p.state = index;
    p.active = true;
    // Playlist time in 90 kHz: an inTime of 45000 with an offset of 900000 gives 990000.
    r->pathTime[index] = int64_t{p.inTime} * 2 + d.offset;
    return kBdnavOk;
}

// Needs an open path. Several records can share one, as the main path and in-mux
// picture-in-picture do, so the bounds are searched again with this descriptor's times instead of
// being copied from the path.
uint32_t FillRecord(BdnavReader* r, uint32_t path, const BdnavStreamDescriptor& d) {
    BdnavClipRecord& c = r->records[d.pathType];
    const BdnavReaderPath& p = r->paths[path];
    c = BdnavClipRecord{};
    c.path = path;
    c.inTime = d.inTime;
    c.outTime = d.outTime;
    if (p.epMap) {
        uint64_t inPts = 0, outPts = 0;
        if (EPMAP_SearchEntry(p.clipInfo, p.epStream, p.stcId, 1, uint64_t{d.inTime} * 2, &inPts,
                              &c.inSpn, 0) ||
            EPMAP_SearchEntry(p.clipInfo, p.epStream, p.stcId, 0, uint64_t{d.outTime} * 2, &outPts,
                              &c.outSpn, d.continues))
            return kBdnavFail;
        c.inPts = static_cast<uint32_t>(inPts / 2);
        c.outPts = static_cast<uint32_t>(outPts / 2);
    } else {
        c.inSpn = p.startSpn;
        c.outSpn = p.endSpn;
        c.inPts = p.inTime;
        c.outPts = p.outTime;
    }
    // Equal times pass; only a reversed range is refused.
    if (c.outTime < c.inTime) return kBdnavFail;
    c.offset = d.offset;
    c.subItem = d.subItem;
    c.repeat = d.repeat;
    // Written last, so a record given up on an earlier return still counts as free.
    c.type = d.pathType;
    return kBdnavOk;
}

bool SlotUsesRecord(const BdnavReader* r, uint32_t record) {
    for (const BdnavSlot& s : r->slots)
        if (s.state != kSlotEmpty && s.record == record) return true;
    return false;
}

bool RecordUsesPath(const BdnavReader* r, uint32_t path) {
    for (const BdnavClipRecord& c : r->records)
        if (c.type != kRecordFree && c.path == path) return true;
    return false;
}

}  // namespace

// Returns the coding bytes of the first stream with this PID, or null when the clip or PID is
// absent. They belong to the clip info and last only as long as it stays loaded.
const uint8_t* BDNAV_ProgramStreamInfo(const ClipInfoFile* clip, uint16_t pid) {
    if (!clip) return nullptr;
    const uint32_t programs = A_GetSize(clip->programInfo.programs);
    for (uint32_t i = 0; i < programs; ++i) {
        auto* prog = reinterpret_cast<const ClipProgram*>(A_GetAt(clip->programInfo.programs, i));
        const uint32_t n = prog ? A_GetSize(prog->streams) : 0;
        for (uint32_t k = 0; k < n; ++k) {
            auto* s = reinterpret_cast<const ProgramStream*>(A_GetAt(prog->streams, k));
            if (s && s->stream_PID == pid) return s->StreamCodingInfo;
        }
    }
    return nullptr;
}

// Overwrites the reader without freeing anything, so an open reader must go through
// BDNAV_CloseReader first or its files are lost.
void BDNAV_ResetReader(BdnavReader* r, BdFileContext* files) {
    *r = BdnavReader{};
    r->files = files;
    // Zero would be a real playlist time, so unused paths need the explicit marker.
    for (int64_t& t : r->pathTime) t = kPathTimeNone;
}

// Several path types share one reader path, so closing that path can end more than one record. An
// unknown type gives kPathClosed, which is not a valid index; callers must test for it.
uint32_t BDNAV_ReaderPathOf(uint32_t pathType) {
    switch (pathType) {
        case kPathMain:
        case kPathInMuxPip:
            return kReaderMain;
        case kPathSlideshowAudio:
        case kPathOutOfMux:
        case kPathAsyncPip:
            return kReaderOutOfMux;
        case kPathIgMenu:
            return kReaderIg;
        case kPathTextSubtitle:
            return kReaderText;
        case kPathSecondView:
            return kReaderSecondView;
        case kPathIgSecond:
            return kReaderIgSecond;
        default:
            return kPathClosed;
    }
}

// Frees what the new stream replaces, then opens the path and fills the record only if they are
// not already in use, and fills the slot last. On failure the slot stays empty, but streams
// unbound on the way are not restored.
uint32_t BDNAV_BindDescriptor(BdnavReader* r, const BdnavStreamDescriptor& d) {
    const uint32_t path = BDNAV_ReaderPathOf(d.pathType);
    if (path == kPathClosed || d.kind >= kStreamSlots) return kBdnavBadArgument;
    // Must be set before OpenPath, which picks the interleaved or the plain file by it.
    if (d.kind == kKindPrimaryVideo) r->stereoFile = d.interleaved;
    BDNAV_UnbindSlot(r, d.kind);
    // These three graphics kinds exclude each other. The dependent graphics kind is not among them
    // and can stay bound beside kKindGraphics.
    if (d.kind == kKindGraphics || d.kind == kKindGraphicsMode2 || d.kind == kKindGraphicsMode3) {
        BDNAV_UnbindSlot(r, kKindGraphics);
        BDNAV_UnbindSlot(r, kKindGraphicsMode2);
        BDNAV_UnbindSlot(r, kKindGraphicsMode3);
    }
    if (d.kind == kKindInteractive) BDNAV_UnbindSlot(r, kKindDependentInteractive);
    // The out-of-mux path holds one clip at a time. A secondary video from another clip closes it,
    // with every record and slot on it, so that it is opened anew below.
    if (d.kind == kKindSecondaryVideo && r->paths[kReaderOutOfMux].state != kPathClosed &&
        r->paths[kReaderOutOfMux].clip != d.clip)
        BDNAV_ClosePath(r, kReaderOutOfMux);
    uint32_t result = kBdnavOk;
    if (r->paths[path].state == kPathClosed) result = OpenPath(r, path, d);
    if (result == kBdnavOk && r->records[d.pathType].type == kRecordFree) {
        result = FillRecord(r, path, d);
        if (result != kBdnavOk) {
            r->records[d.pathType] = BdnavClipRecord{};
            // The path may have been open already for another record; it is closed only when
            // nothing else reads it.
            if (!RecordUsesPath(r, path)) BDNAV_ClosePath(r, path);
        }
    }
    if (result != kBdnavOk) {
        BDNAV_Log("[BDNAV] [ERROR]Build Stream #%d failed, err = 0x%x", d.kind, result);
        return result;
    }
    BdnavSlot& s = r->slots[d.kind];
    s.number = d.number;
    s.record = d.pathType;
    s.pid = d.pid;
    const uint8_t* info = BDNAV_ProgramStreamInfo(r->paths[path].clipInfo, d.pid);
    s.codingType = info ? info[1] : 0;
    // Connections 5 and 6 continue the stream without a break, unless the stream was built on its
    // own. So connection 1 sets the flag, and 5 clears it only when single is false.
    s.discontinuity = d.single || (d.connection != 5 && d.connection != 6);
    s.state = d.kind;
    BDNAV_Log("[BDNAV] Build Stream #%d streamNum = %d..., streamPID = %d", d.kind, d.number,
              d.pid);
    return kBdnavOk;
}

// Closes the record too when this was its last slot, and through it possibly the path. The slot is
// cleared before that test, or it would find itself as a user.
void BDNAV_UnbindSlot(BdnavReader* r, uint32_t kind) {
    if (kind >= kStreamSlots) return;
    BdnavSlot& s = r->slots[kind];
    const uint32_t record = s.record;
    const bool bound = s.state != kSlotEmpty;
    s = BdnavSlot{};
    if (bound && record < kClipRecords && !SlotUsesRecord(r, record)) BDNAV_CloseRecord(r, record);
}

void BDNAV_CloseRecord(BdnavReader* r, uint32_t pathType) {
    if (pathType >= kClipRecords) return;
    // Records that follow the main path end with it. The others, such as menus and text subtitles,
    // stay open, which BDNAV_BuildAllStreams relies on.
    if (pathType == kPathMain) {
        BDNAV_CloseRecord(r, kPathInMuxPip);
        BDNAV_CloseRecord(r, kPathOutOfMux);
        BDNAV_CloseRecord(r, kPathSecondView);
    }
    BdnavClipRecord& c = r->records[pathType];
    if (c.type == kRecordFree) return;
    const uint32_t path = c.path;
    // Slots are cleared directly, since BDNAV_UnbindSlot would call back into this function.
    for (BdnavSlot& s : r->slots)
        if (s.state != kSlotEmpty && s.record == pathType) s = BdnavSlot{};
    c = BdnavClipRecord{};
    if (path < kReaderPaths && !RecordUsesPath(r, path)) BDNAV_ClosePath(r, path);
}

// Drops every record on the path and their slots before freeing the files. It does this itself
// because BDNAV_CloseRecord would close the path again in turn.
void BDNAV_ClosePath(BdnavReader* r, uint32_t path) {
    if (path >= kReaderPaths || r->paths[path].state == kPathClosed) return;
    for (uint32_t t = 0; t < kClipRecords; ++t) {
        BdnavClipRecord& c = r->records[t];
        if (c.type == kRecordFree || c.path != path) continue;
        for (BdnavSlot& s : r->slots)
            if (s.state != kSlotEmpty && s.record == t) s = BdnavSlot{};
        c = BdnavClipRecord{};
    }
    FreePathFiles(r->paths[path]);
    r->pathTime[path] = kPathTimeNone;
}

void BDNAV_CloseReader(BdnavReader* r) {
    for (uint32_t p = 0; p < kReaderPaths; ++p) BDNAV_ClosePath(r, p);
    for (BdnavSlot& s : r->slots) s = BdnavSlot{};
    for (BdnavClipRecord& c : r->records) c = BdnavClipRecord{};
}

bool BDNAV_RecordRunning(const BdnavReader* r, uint32_t pathType) {
    return pathType < kClipRecords && r->records[pathType].type != kRecordFree &&
           r->records[pathType].started;
}

// pathType must be below kClipRecords; it is not checked here. While lastPts is 0, the entry point
// where the path began stands in for it.
int64_t BDNAV_RecordTime(const BdnavReader* r, uint32_t pathType) {
    const BdnavClipRecord& c = r->records[pathType];
    if (c.lastPts) return static_cast<int64_t>(c.lastPts) + c.offset;
    const BdnavReaderPath& p = r->paths[c.path < kReaderPaths ? c.path : 0];
    return static_cast<int64_t>(p.entryPts) + c.offset;
}

bool BDNAV_ReadsInterleaved(const BdnavReader* r, uint32_t path) {
    return path == kReaderMain && r->stereoFile && r->paths[path].depClipInfo;
}

void BDNAV_StartPathReader(BdnavReader* r, uint32_t path) {
    BdnavReaderPath& p = r->paths[path];
    if (!p.packets) return;
    // currentSpn counts base-view packets, so it is mapped for the interleaved file. If the
    // mapping fails, the unmapped number is used.
    uint32_t at = p.currentSpn;
    if (BDNAV_ReadsInterleaved(r, path) &&
        BDIO_FileToSsifSpn(p.clipInfo, p.depClipInfo, p.currentSpn, 1, &at) != 0)
        at = p.currentSpn;
    p.ssifNext = at;
    BDIO_StartPacketReader(p.packets, p.file, uint64_t{at} * kBdPacketSize, kBdPacketSize);
}

// base is one of the kEv values: kEvOver with path type 5 sets word 16. The highest word reached
// is 21 + 9 = 30, the last one.
void BDNAV_RaiseReaderEvent(BdnavReader* r, uint32_t base, uint32_t pathType) {
    if (pathType < kClipRecords) r->pending.words[base + pathType] = 1;
}
