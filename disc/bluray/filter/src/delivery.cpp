// The data loop: packets fetched from the engine straight into the region's
// pending bytes, stamped, batched and handed to the pins; the flush and the
// hooks every sample passes on its way out.
#include <cstring>

#include "bdsplitter/debug_print.h"
#include "bdsplitter/puller.h"
#include "discnav.h"
#include "outside_decoders/decoder_interfaces.h"

namespace {

// The parse loop stops fetching when fewer bytes than this are left. 1920 bytes still hold eight
// 232-byte elements, while the smallest batch needs more than 6960 free, so near the end of a
// region packets go out one by one.
constexpr LONG kMinFree = 1920;
// One packet sent on its own: 192 payload bytes followed by the 40-byte trailer. Every batch
// capacity in kRules is a multiple of it, for example 69600 = 300 * 232.
constexpr LONG kElement = 232;
constexpr LONG kPacket = 192;
// Ten 32-bit words, the size WriteTrailer stores. The trailer sits directly behind the payload, so
// PreDeliver finds it by counting back from the sample's end.
constexpr LONG kTrailer = 40;
constexpr REFERENCE_TIME kAhead = 15000000;  // 1.5 s
// 1 s in 100 ns units: how far the clock may have passed m_runTime for the first timed packet to
// still pull m_runTime up to it.
constexpr REFERENCE_TIME kAnchorWindow = 10000000;
constexpr int kPreloadLimit = 1 << 16;

// Word 0 of a trailer. Video and audio each have one value for samples that carry a time stamp and
// one for those that don't; graphics uses a single value.
enum TrailerKind : uint32_t {
    TRAILER_VIDEO_TIMED = 11,
    TRAILER_VIDEO = 12,
    TRAILER_AUDIO_TIMED = 15,
    TRAILER_AUDIO = 16,
    TRAILER_GRAPHICS = 20,
};

enum EventBit : uint32_t {
    EVENT_STILL = 0x1,
    EVENT_PLAY_ITEM = 0x2,
    EVENT_MARK = 0x4,
    EVENT_AUDIO = 0x40
};

// How each batched pin sizes its batches: above `large` free bytes a large
// capacity, above `small` a small one; the room a timed packet needs.
struct BatchRule {
    // Each threshold exceeds its capacity by at least 3480 bytes. That surplus matters because the
    // engine writes each further packet behind the reserved room before it is copied into the
    // batch, and the parse loop needs 1920 free bytes to go on.
    LONG large, largeCapacity, small, smallCapacity, timedRoom;
    uint32_t timedKind, untimedKind;
    int slot;
    const char* logText;
};

// Indexed like m_batch and m_lastTime: 0 is video, 1 is audio.
const BatchRule kRules[2] = {
    {76560, 69600, 10440, 6960, 1600, TRAILER_VIDEO_TIMED, TRAILER_VIDEO, 0,
     "[BDMV Filter] 0 Pin video: TimeStamp = %lld, StreamTime = %lld, offset = %lld, CurPTS = "
     "%lld (90KHz), OriPTS = %lld (90KHz), BasePts = %lld (90KHz)"},
    {30160, 23200, 6960, 3480, 960, TRAILER_AUDIO_TIMED, TRAILER_AUDIO, 2,
     "[BDMV Filter] 2 Pin audio: TimeStamp = %lld, StreamTime = %lld, offset = %lld, CurPTS = "
     "%lld (90KHz), OriPTS = %lld (90KHz), BasePts = %lld (90KHz)"},
};

// Word 1 of a trailer: the element was made after the playlist list moved
// on, so its discontinuity is a title change. Read by the pre-delivery hook on
// the queue thread, which may run long after the pull thread cleared the
// playlist-just-set flag of a later entry.
constexpr uint32_t kTitleChanged = 1;

// Word 3 holds the payload length that PreDeliver returns, words 4 and 5 the low and high halves
// of pts, word 6 the clip, and words 8 and 9 the block's own PTS. Readers depend on these
// positions, so the order must not change.
void WriteTrailer(BYTE* at, uint32_t kind, uint32_t length, int64_t pts, uint32_t clip,
                  int64_t ownPts, uint32_t titleChanged = 0) {
    uint32_t words[10] = {kind,
                          titleChanged,
                          0,
                          length,
                          static_cast<uint32_t>(pts),
                          static_cast<uint32_t>(static_cast<uint64_t>(pts) >> 32),
                          clip,
                          0,
                          static_cast<uint32_t>(ownPts),
                          static_cast<uint32_t>(static_cast<uint64_t>(ownPts) >> 32)};
    // A batch's trailer starts wherever its payload ends, which need not be aligned for 32-bit
    // writes, hence the byte copy. TrailerWord reads the same way.
    std::memcpy(at, words, sizeof words);
}

uint32_t TrailerWord(const BYTE* trailer, int i) {
    uint32_t w = 0;
    std::memcpy(&w, trailer + 4 * i, 4);
    return w;
}

bool Timed(const BDNAV_BlockInfo& info) { return info.playlistTime != kBdnavNoTime; }

// Asks the filter that owns the connected pin, not the pin itself. QueryPinInfo hands back a
// referenced filter, which is released here; a non-null result carries its own reference, which
// the caller must release.
void* DownstreamInterface(CSplitterOutputPin* pin, REFIID iid) {
    IPin* peer = pin ? pin->GetConnected() : nullptr;
    if (!peer) return nullptr;
    PIN_INFO info{};
    if (FAILED(peer->QueryPinInfo(&info)) || !info.pFilter) return nullptr;
    void* out = nullptr;
    info.pFilter->QueryInterface(iid, &out);
    info.pFilter->Release();
    return out;
}

}  // namespace

REFERENCE_TIME CDiscnav::StreamTimeOr(REFERENCE_TIME fallback) {
    REFERENCE_TIME t = 0;
    return SUCCEEDED(StreamTime(&t)) ? t : fallback;
}

// Fills the region with packets fetched from the engine and hands them to the pins in place. Each
// pass first honours a flush request, then waits out a pause or halt, then fetches and handles one
// block under the engine lock. The result stays PARSE_OK unless a flush (S_FLUSH_STATUS), the end
// of the stream (S_FALSE) or the end of the playlist (S_END_OF_STREAM) changes it. *consumed
// reports the bytes used up in the region, including room reserved for batches but not filled.
HRESULT CDiscnav::ParseData(BYTE* data, LONG count, LONG* consumed) {
    if (m_bMediaStreamEnd) return S_FALSE;
    // EndFlush compares against this id to decide whether its caller may discard the pending
    // bytes.
    m_parseThread = GetCurrentThreadId();
    BYTE* at = data;
    LONG remaining = count;
    HRESULT result = PARSE_OK;
    bool leave = false;
    while (remaining >= kMinFree && !leave) {
        if (m_flushRequest) {
            DebugPrintLine("[BDMV Filter]: Process S_FLUSH_STATUS 1");
            result = S_FLUSH_STATUS;
            break;
        }
        bool stop = false;
        // m_wait throttles delivery that runs ahead of the clock, and m_halt holds it after an
        // error, starvation or the end. The engine lock is not held while sleeping, so a flush or
        // a command on another thread can get in.
        while ((m_wait || m_halt) && !stop) {
            Sleep(20);
            if (m_wait) {
                REFERENCE_TIME t = 0;
                if (FAILED(StreamTime(&t))) {
                    m_wait = 0;  // no clock: nothing to wait for
                } else {
                    // Mirrors the test in SendStreamSample that sets m_wait. With a last stamp of
                    // 40000000 (4 s), the pause ends once the stream time passes 25000000 (2.5 s).
                    const REFERENCE_TIME ahead = m_llLastSampleTime - t - kAhead;
                    DebugPrintLine(
                        "[BDMV Filter]: m_llLastSampleTime = %lld, tm.m_time = %lld, llOffset = "
                        "%lld.",
                        static_cast<long long>(m_llLastSampleTime), static_cast<long long>(t),
                        static_cast<long long>(ahead));
                    if (ahead < 0) m_wait = 0;
                }
            }
            // Tested inside the wait as well, since a halted loop would otherwise not react to a
            // seek until something else cleared m_halt.
            if (m_flushRequest) {
                DebugPrintLine("[BDMV Filter]: Process S_FLUSH_STATUS 2");
                result = S_FLUSH_STATUS;
                stop = true;
            } else if (m_bMediaStreamEnd) {
                result = S_FALSE;
                stop = true;
            }
        }
        if (stop) break;
        // Taken anew for each block and released at the end of the pass, which gives BeginFlush a
        // chance to step in between two blocks.
        CAutoLock lock(&m_engineLock);
        // Both flags may have been set between the wait loop and getting the lock. Going round
        // again handles them before another block is fetched.
        if (m_halt || m_flushRequest) continue;
        uint32_t size = 0;
        BDNAV_BlockInfo info{};
        BDNAV_Event event{};
        // A script callback, when set, takes the engine's place as the source of blocks. With
        // neither present, the block counts as an error. The packet is written straight to the
        // current position, which advances only if the packet is taken.
        int b = m_script   ? m_script(m_scriptContext, at, &size, &info, &event)
                : m_engine ? BDNAV_GetNextBlock(m_engine, at, &size, &info, &event)
                           : kBlockError;
        if (b == kBlockOk && size && info.discontinuity == 1) {
            // A batch still held belongs to the old stream: it leaves before
            // the pin's type changes, or it would carry the new type.
            if (info.kind == kKindPrimaryVideo) SendBatch(0);
            if (info.kind == kKindPrimaryAudio) SendBatch(1);
            if (info.kind == kKindPrimaryVideo) {
                BdVideoAttr attr = VideoAttrFromBlock(info);
                ApplyVideoAttributes(attr);
                REFERENCE_TIME t = 0;
                if (m_State == State_Running && SUCCEEDED(StreamTime(&t))) m_runTime = t;
                m_video = attr;
            } else if (info.kind == kKindPrimaryAudio) {
                // The first attribute byte packs two 4-bit fields, and the three-letter language
                // code follows it.
                BdAudioAttr attr{info.codingType, static_cast<uint32_t>(info.attributes[0] >> 4),
                                 static_cast<uint32_t>(info.attributes[0] & 0x0F), 0};
                std::memcpy(&attr.language, info.attributes + 1, 3);
                ApplyAudioAttributes(attr);
                m_audio = attr;
            } else if (info.kind == kKindGraphics) {
                m_graphicsChange = 1;
                m_graphicsSync = 1;
            }
        }
        // A new play item obliges the next graphics sample to carry a time; see SendPGSample.
        if (event.mask & EVENT_PLAY_ITEM) m_graphicsSync = 1;
        // Packets gathered before these events leave now, so a batch does not straddle a play
        // item, a still or an audio change.
        if (event.mask & (EVENT_PLAY_ITEM | EVENT_STILL | EVENT_AUDIO)) SendBatches();
        if (Timed(info)) {
            // Shifts the entry's own time onto the timeline of the whole list. It is changed in
            // place, so the stop limit below and the stamps made later all use the shifted value.
            info.playlistTime += m_timelineOffset;
            // A limit of -1 means none. A packet past the limit turns into the end of the playlist
            // and is not delivered.
            if (m_stopLimit != -1 && info.playlistTime > m_stopLimit) b = kBlockDataOver;
        }
        // An AVCHD table record covers one chapter, so reaching the following mark ends it: the
        // record for mark 3 finishes when the engine reports mark 4.
        if (m_avchd && (event.mask & EVENT_MARK) && m_current >= 0 &&
            static_cast<size_t>(m_current) < m_table.size() &&
            event.markIndex == m_table[m_current].mark + 1)
            b = kBlockDataOver;
        switch (b) {
            case kBlockOk:
                // The segment must be announced on every connected pin before the first sample of
                // the new segment reaches any of them.
                if (m_newSegment) {
                    for (PinSlot s :
                         {SLOT_VIDEO, SLOT_AUDIO, SLOT_SECVIDEO, SLOT_SECAUDIO, SLOT_MVPG})
                        if (CSplitterOutputPin* pin = Slot(s); pin && pin->IsConnected())
                            pin->SendNewSegment();
                    m_newSegment = 0;
                }
                // A block may carry only an event. Just a block with bytes clears m_noDataYet,
                // which EndOfPlaylist uses to tell an empty playlist from a finished one.
                if (size) {
                    m_noDataYet = 0;
                    DeliverBlock(&at, &remaining, info, size);
                }
                break;
            case kBlockError:
                SendBatches();
                NotifyEvent(EC_BDMV_PLAYBACK_ERROR, 0, 0);
                // Halting and leaving returns control to the caller; the next ParseData call then
                // waits at the top until the halt is lifted, a flush is requested or the stream
                // ends.
                m_halt = 1;
                leave = true;
                break;
            case kBlockStarved:
            case kBlockTrickEnd:
                SendBatches();
                NotifyEvent(EC_BDMV_DATA_STARVED, 0, 0);
                m_halt = 1;
                leave = true;
                break;
            case kBlockDataOver:
                leave = EndOfPlaylist(&result);
                break;
            case kBlockReadPreloadIg:
                DrainPreload(true);
                break;
            case kBlockReadPreloadPg:
                DrainPreload(false);
                break;
            default:
                break;
        }
    }
    {
        // Batches point into this region, so none may stay open once the function returns. Sending
        // needs the engine lock, like every other delivery.
        CAutoLock lock(&m_engineLock);
        SendBatches();
    }
    // Bytes handed out stay counted even when a flush follows: samples point
    // into them.
    *consumed = count - remaining;
    return result;
}

// Decides what follows the last block and returns whether the parse loop should leave. It moves to
// the next entry in list mode, or else halts with S_END_OF_STREAM.
bool CDiscnav::EndOfPlaylist(HRESULT* result) {
    // Nothing was delivered, so this is reported as missing data rather than as an end. Returning
    // false keeps the parse loop running, and it then waits on m_halt.
    if (m_noDataYet) {
        NotifyEvent(EC_BDMV_NO_DATA, 0, 0);
        m_halt = 1;
        return false;
    }
    if (m_listMode && m_listIndex + 1 < m_list.size()) {
        int64_t offset = 0;
        // Sums the lengths of the entries played so far, the current one included. Durations are
        // in 45 kHz ticks and packet times in 90 kHz, hence the doubling. An entry without a
        // record adds nothing.
        for (uint32_t i = 0; i <= m_listIndex; ++i) {
            const BDMVPlaylistInfo* r = FindRecord(m_list[i].number, m_list[i].mark);
            if (r) offset += 2 * static_cast<int64_t>(r->duration);
        }
        ++m_listIndex;
        const BDMVPlaylistSel& next = m_list[m_listIndex];
        const BDMVPlaylistInfo* r = FindRecord(next.number, next.mark);
        // An entry that starts at a chapter has packet times beginning at that mark, so the mark's
        // time is taken off. After one entry of 45000 ticks, the offset is 90000; a next entry
        // starting at mark time 22500 lowers it to 45000, and its first packet, at 45000, lands on
        // 90000, right behind the previous entry.
        if (r && r->mark != 0xFFFF) offset -= 2 * static_cast<int64_t>(r->markTime);
        m_timelineOffset = offset;
        const bool failed = FAILED(SetPlaylistInt(next.number, next.mark, 0));
        if (failed) {
            SendBatches();
            NotifyEvent(EC_BDMV_PLAYBACK_ERROR, 0, 0);
            m_halt = 1;
        }
        ChangePA(next.audio);
        ChangePG(next.graphics);
        // With the flag clear, single video packets made from here on get kTitleChanged in their
        // trailer.
        m_playlistJustSet = 0;
        SendBatches();
        return failed;
    }
    SendBatches();
    m_halt = 1;
    *result = S_END_OF_STREAM;
    return true;
}

// Opens a batch if there is room, passes the packet to its sender, and moves the region position
// by what was really used.
void CDiscnav::DeliverBlock(BYTE** at, LONG* remaining, const BDNAV_BlockInfo& info,
                            uint32_t size) {
    const int b = info.kind == kKindPrimaryVideo ? 0 : info.kind == kKindPrimaryAudio ? 1 : -1;
    bool switched = false;
    if (b >= 0 && !m_batch[b].active) {
        const BatchRule& rule = kRules[b];
        // The free space picks the batch size. With 80000 bytes left, video reserves 69600; with
        // 20000 it reserves 6960; with 10000 it opens no batch and each packet takes its own
        // element.
        LONG capacity = *remaining > rule.large   ? rule.largeCapacity
                        : *remaining > rule.small ? rule.smallCapacity
                                                  : 0;
        if (capacity) {
            // Opened before the packet is sent, because SendStreamSample puts the packet into
            // whichever batch is active. If the packet is then refused, the batch is closed again
            // below.
            m_batch[b] = BdBatch{};
            m_batch[b].active = true;
            m_batch[b].capacity = capacity;
            m_batch[b].kind = rule.untimedKind;
            switched = true;
        }
    }
    int taken = 0;
    if (b >= 0 && (b == 0 || m_audioOn))
        taken = SendStreamSample(b, *at, size, info);
    else if (info.kind == kKindGraphics && m_graphicsOn)
        taken = SendPGSample(*at, size, info);
    else if (b < 0 && info.kind != kKindGraphics)
        Sleep(1);
    // The position stays put, so the next block simply overwrites the refused packet.
    if (!taken) {
        if (switched) m_batch[b].active = false;
        return;
    }
    LONG step = kElement;
    // The packet that opens a batch claims the whole capacity at once. Later ones are copied into
    // that room and cost nothing. If the batch is no longer active after the send, one plain
    // element is claimed, which is what a packet sent on its own occupies.
    if (b >= 0 && m_batch[b].active) step = switched ? m_batch[b].capacity : 0;
    *at += step;
    *remaining -= step;
}

// Stamps a video (b = 0) or audio (b = 1) packet, then adds it to the active batch or sends it
// alone. Returns 0 if there is no connected pin to take it, which tells DeliverBlock to reuse the
// space, and 1 otherwise.
int CDiscnav::SendStreamSample(int b, BYTE* element, uint32_t size, const BDNAV_BlockInfo& info) {
    const BatchRule& rule = kRules[b];
    CSplitterOutputPin* pin = Slot(b == 0 ? SLOT_VIDEO : SLOT_AUDIO);
    CStreamNotify* notify = b == 0 ? m_videoNotify : m_audioNotify;
    if (!pin || !pin->IsConnected() || !notify) return 0;
    BdBatch& batch = m_batch[b];
    const bool timed = Timed(info);
    const int64_t pts = info.playlistTime;
    REFERENCE_TIME stamp = 0;
    if (timed) {
        // -1 means no timed packet has been seen since the last ResetDelivery. The anchor is set
        // once, and only when the clock can be read; otherwise the next timed packet tries again.
        if (m_ptsOrigin == -1) {
            REFERENCE_TIME t = 0;
            if (SUCCEEDED(StreamTime(&t))) {
                if (m_State == State_Running && m_runTime < t && t - m_runTime < kAnchorWindow)
                    m_runTime = t;
                // Times 9 / 1000 turns 100 ns units into 90 kHz ticks, and times 1000 / 9 goes
                // back: 10000000 becomes 90000. With pts 900000 and m_runTime 10000000, the origin
                // is 810000.
                m_ptsOrigin = pts - m_runTime * 9 / 1000;
                m_firstPts = pts * 1000 / 9;
            }
        }
        // The sample time counts from the seek base. m_ptsOrigin does not enter into it.
        stamp = (pts - m_seekBasePts) * 1000 / 9;
        m_llLastSampleTime = stamp;
        REFERENCE_TIME t = 0;
        if (SUCCEEDED(StreamTime(&t))) {
            DebugPrintLine(rule.logText, static_cast<long long>(stamp), static_cast<long long>(t),
                           static_cast<long long>((stamp - t) / 10000), static_cast<long long>(pts),
                           static_cast<long long>(info.pts), static_cast<long long>(m_ptsOrigin));
            // More than 1.5 s ahead of the clock. The packet still goes out; ParseData pauses
            // before fetching the next one.
            if (stamp - t > kAhead) m_wait = 1;
        }
        bool alone = false;
        // A sample has room for a single time stamp, so a timed packet cannot join packets already
        // gathered. It must begin a sample of its own.
        if (batch.active) {
            if (batch.count == 0) {
                // The batch has only just been opened and is empty. It is given up, and the packet
                // goes out as a single element.
                batch.active = false;
                alone = true;
            } else if (batch.capacity < batch.length + rule.timedRoom) {
                SendBatch(b);
                alone = true;
            } else {
                // The reserved room is split: what is held leaves as one sample, and the rest
                // becomes a new batch led by this packet. From a capacity of 69600 with 1920 bytes
                // held, 1960 go out with the trailer and 67640 remain.
                LONG sent = 0;
                SendBatch(b, &sent);
                batch.active = true;
                batch.capacity -= sent;
                batch.start += sent;
                std::memmove(batch.start, element, size);
                batch.length = static_cast<LONG>(size);
                batch.count = 1;
                batch.kind = rule.timedKind;
                batch.timed = true;
                batch.clip = info.clip;
                batch.ownPts = info.pts;
            }
        }
        const bool wasBatched = batch.active && !alone;
        // Set only now, because the SendBatch calls above still need the older stamp for the
        // packets they send.
        m_lastTime[b] = stamp;
        m_lastTimeValid[b] = true;
        if (wasBatched) return 1;
    }
    if (batch.active) {
        if (batch.count == 0) {
            // The first packet already lies at the start of the reserved room, so it needs no
            // copy.
            batch.start = element;
            batch.length = static_cast<LONG>(size);
            batch.count = 1;
            batch.timed = timed;
            batch.kind = timed ? rule.timedKind : rule.untimedKind;
            batch.clip = info.clip;
            // Keeps a margin for the trailer, which SendBatch writes behind the payload.
            if (timed) batch.ownPts = info.pts;
        } else if (batch.capacity > batch.length + static_cast<LONG>(size) + 320) {
            std::memmove(batch.start + batch.length, element, size);
            batch.length += static_cast<LONG>(size);
            batch.count += 1;
            batch.clip = info.clip;
            if (timed) batch.ownPts = info.pts;
            // Sent while there is still room, so the next 192-byte packet is certain to pass the
            // check above. A capacity of 69600 fills up at 360 packets, 69120 bytes, and the
            // trailer brings it to 69160.
            if (batch.capacity <= batch.length + 640) SendBatch(b);
        }
        return 1;
    }
    const uint32_t kind = timed ? rule.timedKind : rule.untimedKind;
    if (b == 0)
        WriteTrailer(element + kPacket, kind, size, timed ? pts : 0, info.clip,
                     timed ? info.pts : 0, m_playlistJustSet ? 0 : kTitleChanged);
    else
        WriteTrailer(element + kPacket, kind, size, 0, info.clip, 0);
    // The stop time is a nominal start + 1. An untimed packet passes a stamp of 0 together with a
    // false time flag.
    notify->DeliverSample(element, kElement, stamp, stamp + 1, m_typeChanged[b == 0 ? 0 : 1] != 0,
                          timed, info.discontinuity != 0);
    // A type change is announced once, on the first sample after it.
    m_typeChanged[b == 0 ? 0 : 1] = 0;
    return 1;
}

// Closes batch b and hands it over as one sample with a single trailer. If sent is given, it
// receives the bytes used, trailer included; with nothing held it is left alone, so callers preset
// it.
void CDiscnav::SendBatch(int b, LONG* sent) {
    BdBatch& batch = m_batch[b];
    if (!batch.active || batch.count == 0) {
        batch.active = false;
        return;
    }
    const BatchRule& rule = kRules[b];
    CStreamNotify* notify = b == 0 ? m_videoNotify : m_audioNotify;
    const uint32_t kind = batch.timed ? rule.timedKind : rule.untimedKind;
    WriteTrailer(batch.start + batch.length, kind, static_cast<uint32_t>(batch.length), 0,
                 b == 0 ? batch.clip : 0, b == 0 ? batch.ownPts : 0);
    // The stamp of the latest timed packet. In a timed batch that is its first packet, since a
    // timed packet always starts a new sample.
    const REFERENCE_TIME start = m_lastTime[b];
    if (notify)
        notify->DeliverSample(batch.start, batch.length + kTrailer, start, start + 1,
                              m_typeChanged[b == 0 ? 0 : 1] != 0, batch.timed, false);
    if (sent) *sent = batch.length + kTrailer;
    DebugPrintLine(b == 0
                       ? "[BDMV Filter] Batch SendVideoSample, ts[%lld], tm[%lld], ts - tm[%lld], "
                         "bufAddr[0x%x], dwCurVideoSampeLen[%d], bExistTimeStamp[%d], "
                         "dwVideoSampleCount[%d], dwSampleType[%d]"
                       : "[BDMV Filter] Batch SendAudioSample, ts[%lld], tm[%lld], ts - tm[%lld], "
                         "bufAddr[0x%x], dwCurAudioSampeLen[%d], bExistTimeStamp[%d], "
                         "dwAudioSampleCount[%d], dwSampleType[%d]",
                   static_cast<long long>(start), static_cast<long long>(StreamTimeOr(0)),
                   static_cast<long long>(start - StreamTimeOr(0)),
                   static_cast<unsigned>(reinterpret_cast<uintptr_t>(batch.start)),
                   static_cast<int>(batch.length), batch.timed ? 1 : 0,
                   static_cast<int>(batch.count), static_cast<int>(kind));
    // Capacity and start are deliberately not reset: SendStreamSample reopens the batch on the
    // remaining room and works from both.
    batch.length = 0;
    batch.count = 0;
    batch.timed = false;
    batch.kind = rule.untimedKind;
    batch.active = false;
    m_typeChanged[b == 0 ? 0 : 1] = 0;
}

void CDiscnav::SendBatches() {
    SendBatch(0);
    SendBatch(1);
}

// Sends one graphics packet; these are not batched. Returns 0 when the packet was not taken, and
// DeliverBlock then reuses its space.
int CDiscnav::SendPGSample(BYTE* element, uint32_t size, const BDNAV_BlockInfo& info) {
    CSplitterOutputPin* pin = Slot(SLOT_MVPG);
    if (!pin || !pin->IsConnected() || !m_mvpgNotify) return 0;
    const bool timed = Timed(info);
    REFERENCE_TIME sync = -1;
    // After a reset, a new play item or a graphics discontinuity, the first sample must carry a
    // time. Untimed packets are refused until a timed one arrives.
    if (m_graphicsSync) {
        if (!timed) {
            DebugPrintLine(
                "[BDMV Filter] Send new sync time to PG failed currPts = BD_INVALID_PTS !!!!!!, "
                "oriPts=%lld.",
                static_cast<long long>(info.pts));
            return 0;
        }
        sync = (info.playlistTime - m_seekBasePts) * 1000 / 9;
        DebugPrintLine("[BDMV Filter] Send new sync time to PG! streamTime=%lld, oriPts=%lld.",
                       static_cast<long long>(sync), static_cast<long long>(info.pts));
    }
    if (info.pts > 0)
        DebugPrintLine("[BDMV Filter] Send PGSample. CurStreamTime=%lld, PTS=%lld",
                       static_cast<long long>(StreamTimeOr(0)), static_cast<long long>(info.pts));
    if (m_graphicsChange) {
        m_graphicsChange = 0;
        DebugPrintLine("[BDMV Filter] m_bChangeMVPG = A_TRUE");
    }
    constexpr uint8_t kCompositionSegment = 0x16;
    // Tells the application when a timed composition segment is due, in 100 ns units from the seek
    // base.
    if (timed && info.segmentType == kCompositionSegment && m_callback) {
        BDMVCallbackRecord record{
            0x802, sizeof(BDMVCallbackRecord), (info.playlistTime - m_seekBasePts) * 1000 / 9, {}};
        m_callback(m_callbackContext, m_callbackParameter, &record);
    }
    WriteTrailer(element + kPacket, TRAILER_GRAPHICS, size, 0, 0, 0);
    // Only a sample that answers a pending sync carries a valid time; the others pass -1 and a
    // false time flag.
    m_mvpgNotify->DeliverSample(element, kElement, sync, -1, m_typeChanged[2] != 0,
                                m_graphicsSync != 0, info.discontinuity != 0);
    m_typeChanged[2] = 0;
    m_graphicsSync = 0;
    return 1;
}

// Fetches preload blocks until the engine returns a non-zero result. Each fetch overwrites
// m_preload, and nothing goes to a pin. The limit of 65536 rounds keeps the loop from running
// forever.
void CDiscnav::DrainPreload(bool interactive) {
    DebugPrintLine(interactive ? "[BDMV Filter] PushPreloadIGData!"
                               : "[BDMV Filter] PushPreloadPGData!");
    for (int i = 0; i < kPreloadLimit; ++i) {
        uint32_t size = 0;
        BDNAV_BlockInfo info{};
        int r = interactive ? BDNAV_GetPreloadIG(m_engine, m_preload, &size, &info)
                            : BDNAV_GetPreloadPG(m_engine, m_preload, &size, &info);
        if (r != 0) break;
    }
    if (interactive)
        DebugPrintLine("[BDMV Filter] PushPreloadIGData End!");
    else
        DebugPrintLine("[BDMV Filter] PushPreloadPGData End! packets=%d", 1);
}

// Returns the payload length of an outgoing sample: 0 for an empty one, -1 for one too short to
// hold a trailer. A single element of 232 bytes has its trailer at 192 and yields 192.
LONG CDiscnav::PreDeliver(IMediaSample* sample) {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const LONG length = sample->GetActualDataLength();
    if (length == 0 || !data) return 0;
    if (length < kTrailer) return -1;
    const BYTE* trailer = data + length - kTrailer;
    const uint32_t kind = TrailerWord(trailer, 0);
    // The decoder must hear about the title change before the first sample of the new title is
    // passed on. A discontinuity without the trailer mark does not count as one.
    if (sample->IsDiscontinuity() == S_OK && TrailerWord(trailer, 1) == kTitleChanged &&
        (kind == TRAILER_VIDEO_TIMED || kind == TRAILER_VIDEO)) {
        DebugPrintLine("[BDMV Filter] DeliverVideoEndOfStream!!!");
        NotifyVideoDecoder();
    }
    return static_cast<LONG>(TrailerWord(trailer, 3));
}

void CDiscnav::NotifyVideoDecoder() {
    CAutoLock lock(&m_notifyLock);
    auto* notify = static_cast<VideoDecoderNotify*>(
        DownstreamInterface(Slot(SLOT_VIDEO), IID_VideoDecoderNotify));
    if (!notify) return;
    notify->TitleChanged();
    notify->Release();
}

// Recognises an empty sample whose start and stop are both 1 and only logs it.
void CDiscnav::PostDeliver(IMediaSample* sample, void*) {
    REFERENCE_TIME start = 0, stop = 0;
    if (sample->GetActualDataLength() == 0 && sample->GetTime(&start, &stop) == S_OK &&
        start == 1 && stop == 1)
        DebugPrintLine("[BDMV Filter] PostHandleSampleProc for dynamic connect!");
}

// Open batches are dropped, not sent, since their bytes belong to the flushed stream. The origin
// of -1 makes the next timed packet set the anchor anew, and the graphics sync asks for a time on
// the next graphics sample. m_typeChanged is left alone, so a pending type change still goes out.
void CDiscnav::ResetDelivery() {
    m_graphicsSync = 1;
    m_graphicsChange = 1;
    m_batch[0] = BdBatch{};
    m_batch[1] = BdBatch{};
    m_ptsOrigin = -1;
    m_runTime = 0;
    m_firstPts = 0;
    m_flushRequest = 0;
}

// Must be paired with EndFlush on the same thread, which has to release the two locks taken here.
// While they are held, ParseData cannot fetch or deliver.
HRESULT CDiscnav::BeginFlush() {
    // The engine lock before the flush lock on every thread; both stay held
    // until EndFlush.
    m_engineLock.Lock();
    m_flushLock.Lock();
    for (CSplitterOutputPin* pin : m_pins) {
        if (!pin->IsConnected()) continue;
        DebugPrintLine("[BDMV Filter] Before pPin->DeliverBeginFlush().");
        pin->DeliverBeginFlush();
        DebugPrintLine("[BDMV Filter] After pPin->DeliverBeginFlush().");
    }
    // The pause was measured against a stamp that the flush has made meaningless.
    m_wait = 0;
    DebugPrintLine("[BDMV Filter] END of BeginFlush()!");
    return S_OK;
}

HRESULT CDiscnav::EndFlush() {
    DebugPrintLine("[BDMV Filter] BEGIN of EndFlush()!");
    // Only the pull thread (or a stopped one's caller) may drop the pending
    // bytes; a flush on another thread leaves them to the pull thread's own
    // flush that the seek requests.
    if (GetCurrentThreadId() == m_parseThread || !m_puller || !m_puller->Started() ||
        m_State == State_Stopped)
        DiscardPending();
    for (CSplitterOutputPin* pin : m_pins) {
        if (!pin->IsConnected()) continue;
        DebugPrintLine("[BDMV Filter] Before pPin->DeliverEndFlush().");
        pin->DeliverEndFlush();
        DebugPrintLine("[BDMV Filter] After pPin->DeliverEndFlush().");
    }
    // Done while both locks are still held, so the parse loop cannot see half-reset state or a
    // batch pointing at discarded bytes. The locks are then released in reverse order.
    ResetDelivery();
    m_flushLock.Unlock();
    m_engineLock.Unlock();
    DebugPrintLine("[BDMV Filter] END of EndFlush()!");
    return S_OK;
}
