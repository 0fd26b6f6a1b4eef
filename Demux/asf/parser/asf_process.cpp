// The streaming step: packets, payloads, media-object assembly, delivery.
#include "asf_bytes.h"
#include "asf_internal.h"

#include <cstring>

namespace asf {
namespace {

// Kept in p->state between Process calls, so a call can stop between two payloads of a packet and
// the next one continues there. The first value is also written as a plain 4 in asf_ops.cpp.
enum State {
    kPacketHeader = 4,
    kPayloadHeader = 5,
    kHandOut = 6,
    kNextPayload = 9,
    kCompressed = 10
};

struct DeliverArgs {
    uint64_t filePos;
    uint32_t length;
    uint32_t presTime;  // ms, preroll subtracted
    int sendPrevious;
    int hasTime;
};

const uint8_t* SampleId(AsfParser* p, uint32_t* len) {
    *len = p->fc->sampleId.len;
    return p->fc->sampleId.data;
}

// Returns ASF_OK both for a delivered fragment and for one dropped on purpose. Times are in units
// of 100 ns, hence the factor 10000 on milliseconds.
int DeliverVideo(AsfParser* p, const DeliverArgs& a) {
    AsfFileContext* fc = p->fc;
    if (a.length > p->avail) return ASF_NEED_DATA;
    // In forward play at normal speed or faster, packets before the video start position are
    // passed over in silence.
    if (fc->curPacket < p->videoStartPos && p->rate >= 1.0) return ASF_OK;
    const int key = fc->pay.key;
    if (p->waitKey) {
        if (!a.hasTime || !key) {
            // The rest of an object whose start was dropped is dropped too.
            p->video.sendPrevious = 0;
            return ASF_OK;
        }
        // Delivery begins with a key payload that opens an object, because a decoder cannot start
        // in the middle of one.
        p->waitKey = 0;
    }
    int64_t time;
    if (a.hasTime) {
        // The first timed payload of a broadcast becomes time zero: if it carries 7000 ms, a later
        // one at 7040 ms gets time 400000, with segmentStart 0.
        if (fc->broadcast && p->broadcastBaseNotTaken) {
            p->broadcastBase = static_cast<int64_t>(a.presTime) * 10000;
            p->broadcastBaseNotTaken = 0;
        }
        time = static_cast<int64_t>(a.presTime) * 10000 - p->broadcastBase - p->segmentStart;
        p->video.lastTime = time;
    } else {
        // Later fragments of an object carry no time of their own and reuse that of its start.
        time = p->video.lastTime;
    }
    p->video.newObject = 0;
    const uint8_t* data = nullptr;
    int r = ReadAt(p, a.filePos, a.length, &data);
    if (r) return r == 1 ? ASF_OK : r;
    uint32_t idLen = 0;
    const uint8_t* id = SampleId(p, &idLen);
    if (p->mode == 3) {
        // Mode 3 compares and delivers the time divided by the rate: at rate 4, 8 seconds in the
        // file become 2. Here stopTime therefore counts scaled time, in the branch below unscaled
        // time.
        int64_t scaled = static_cast<int64_t>(static_cast<double>(time) / p->rate);
        if (p->stopTime < scaled) {
            p->video.ended = 1;
        } else {
            ++p->deliveries;
            p->deliver(p->ctx, data, a.length, scaled, a.hasTime, 1, a.filePos,
                       static_cast<uint8_t>(a.sendPrevious), id, idLen, 1);
        }
    } else if (p->video.lastTime > p->stopTime) {
        // Reaching the stop time delivers nothing and ends this stream; ProcessLoop stops once
        // audio has ended as well.
        p->video.ended = 1;
    } else {
        ++p->deliveries;
        p->deliver(p->ctx, data, a.length, time, a.hasTime, 1, a.filePos,
                   static_cast<uint8_t>(a.sendPrevious), id, idLen, key);
    }
    // The data was borrowed for the deliver call, so the receiver must be finished with the
    // pointer, or have copied the bytes, when it returns.
    ReadDone(p);
    p->waitKey = 0;
    return ASF_OK;
}

int DeliverAudio(AsfParser* p, const DeliverArgs& a) {
    AsfFileContext* fc = p->fc;
    if (a.length > p->avail) return ASF_NEED_DATA;
    if (fc->curPacket < p->audioStartPos) return ASF_OK;
    int64_t time = p->audio.lastTime;
    if (a.hasTime) {
        if (fc->broadcast && p->broadcastBaseNotTaken) {
            // With video in the file, timed audio is dropped until the video has set the base, so
            // both streams count from the same zero.
            if (fc->videoCount) return ASF_OK;  // the video sets the base
            p->broadcastBase = static_cast<int64_t>(a.presTime) * 10000;
            p->broadcastBaseNotTaken = 0;
        }
        time = static_cast<int64_t>(a.presTime) * 10000 - p->broadcastBase - p->segmentStart;
        p->audio.lastTime = time;
        // Audio that starts before the segment is dropped, where DeliverVideo passes negative
        // times on.
        if (time < 0) return ASF_OK;
    }
    p->audio.newObject = 0;
    const uint8_t* data = nullptr;
    int r = ReadAt(p, a.filePos, a.length, &data);
    if (r) return r == 1 ? ASF_OK : r;
    if (p->audio.lastTime > p->stopTime) {
        p->audio.ended = 1;
    } else {
        uint32_t idLen = 0;
        const uint8_t* id = SampleId(p, &idLen);
        ++p->deliveries;
        p->deliver(p->ctx, data, a.length, time, a.hasTime, 2, a.filePos,
                   static_cast<uint8_t>(a.sendPrevious), id, idLen, 0);
    }
    ReadDone(p);
    return ASF_OK;
}

}  // namespace

int DeliverVideoFragment(AsfParser* p, uint64_t filePos, uint32_t length, uint32_t presTime,
                         int sendPrevious, int hasTime) {
    return DeliverVideo(p, DeliverArgs{filePos, length, presTime, sendPrevious, hasTime});
}

namespace {

// Mode 1 lets all video through, mode 2 does so at positive rates, and mode 3 lets key payloads
// through at positive rates. Audio is handed out in mode 1 alone.
bool VideoModeAllows(const AsfParser* p, int key) {
    return p->mode == 1 || (p->rate > 0 && p->mode == 2) || (p->rate > 0 && p->mode == 3 && key);
}

// 0 or 3 for the loop.
int LoopResult(int r) { return r == ASF_STOPPED ? ASF_STOPPED : ASF_OK; }

// Passes on fragments that join without a gap. For an object of 5000 bytes in parts of 3000 and
// 2000, expectedOffset goes from 0 to 3000 and back to 0. After a lost fragment the following ones
// do not match and are dropped until an object starts.
int HandOutVideo(AsfParser* p) {
    AsfFileContext* fc = p->fc;
    Payload& pay = fc->pay;
    // A new object restarts the count even if the previous one was never completed.
    if (p->video.newObject && pay.offsetIntoObject == 0) p->expectedOffset = 0;
    int res = ASF_OK;
    if (pay.offsetIntoObject == p->expectedOffset) {
        DeliverArgs a{pay.dataPos, pay.dataLength, pay.presTime, p->video.sendPrevious,
                      p->video.newObject};
        res = DeliverVideo(p, a);
        if (res) {
            Trace(2, "0x%x VideoProcess Failed res = 0x%x, offset = %lld", TraceId(p->ctx),
                  res == ASF_STOPPED ? 3u : 0u, static_cast<long long>(fc->curPacket));
        } else {
            uint64_t next = static_cast<uint64_t>(pay.offsetIntoObject) + pay.dataLength;
            // Advanced after success alone, so the fragments behind a failed one no longer match
            // either.
            p->expectedOffset = next < pay.objectSize ? static_cast<uint32_t>(next) : 0;
        }
    }
    // The object-start mark belongs to this payload only, delivered or not.
    p->video.newObject = 0;
    p->video.sendPrevious = 0;
    // Errors other than a stop end here: the loop goes on with the next payload instead of failing
    // the whole call.
    return LoopResult(res);
}

// Audio has no check for gaps between fragments: each payload is passed on as it comes.
int HandOutAudio(AsfParser* p) {
    Payload& pay = p->fc->pay;
    DeliverArgs a{pay.dataPos, pay.dataLength, pay.presTime, p->audio.sendPrevious,
                  p->audio.newObject};
    int res = DeliverAudio(p, a);
    p->audio.newObject = 0;
    p->audio.sendPrevious = 0;
    return LoopResult(res);
}

// 0 the payload is done; 1 the Process call ends with *result.
int HandOutCompressed(AsfParser* p, int* result) {
    // The payload is a row of sub-payloads, each a length byte followed by that many data bytes,
    // and each a whole object. The loop walks them by pos and left, whose sum stays at the
    // payload's end.
    AsfFileContext* fc = p->fc;
    Payload& pay = fc->pay;
    const bool video = p->videoSel && pay.stream == p->videoSel && VideoModeAllows(p, pay.key);
    const bool audio = p->mode == 1 && p->audioSel && pay.stream == p->audioSel;
    if (!video && !audio) return 0;
    StreamState& s = video ? p->video : p->audio;
    uint64_t pos = pay.dataPos;
    uint32_t left = pay.dataLength;
    int ended = 0;
    for (uint32_t i = 0; left > 0; ++i) {
        const uint8_t* q = nullptr;
        int r = ReadAt(p, pos, 1, &q);
        if (r) {
            ReadDone(p);
            *result = LoopResult(r);
            ended = 1;
            break;
        }
        uint32_t len = q[0];
        ReadDone(p);
        --left;
        ++pos;
        // A sub-payload longer than the rest ends the call with ASF_OK. The state is already
        // kNextPayload, so the next call goes on behind this payload.
        if (len > left) {
            *result = ASF_OK;
            ended = 1;
            break;
        }
        // An empty sub-payload delivers nothing but still counts in i, and so in the times of
        // those after it.
        if (len) {
            pay.objectSize = len;
            // With a start time of 2000 ms and a delta of 40, the third sub-payload (i = 2) gets
            // 2080 ms.
            uint32_t t = pay.presTime + static_cast<uint32_t>(pay.delta) * i;
            DeliverArgs a{pos, len, t, 1, 1};
            r = video ? DeliverVideo(p, a) : DeliverAudio(p, a);
            if (r) {
                *result = LoopResult(r);
                ended = 1;
                break;
            }
        }
        pos += len;
        left -= len;
    }
    // TrackObject may have set this mark; each sub-payload already went out with it, so it must
    // not reach the next payload.
    s.sendPrevious = 0;
    return ended;
}

// Moves the caller's buf and avail, passed by reference, together with p->place and p->avail. They
// must stay in step, because ReadAt takes p->place as the address of curPacket once the loop has
// moved on to the next packet.
void ConsumePacket(AsfParser* p, uint8_t*& buf, uint32_t& avail, uint32_t* consumed) {
    uint32_t n = p->fc->packetSize;
    if (n > avail) n = avail;
    buf += n;
    avail -= n;
    *consumed += n;
    p->place = buf;
    p->avail = avail;
}

}  // namespace

// Expects buf to start at the packet the state refers to: the next one in kPacketHeader, otherwise
// the current one. A packet counts as consumed when it is finished as a whole, so after a pause
// inside it the caller must present it again.
int ProcessLoop(AsfParser* p, uint8_t* buf, uint32_t avail, uint32_t* consumed) {
    AsfFileContext* fc = p->fc;
    *consumed = 0;
    // Also guarantees the bytes that the header test below reads.
    if (avail < 24) return ASF_NEED_DATA;
    // Only a buffer holding the stream itself can start with the header again.
    if (p->pushMode && GuidIs(buf, guid::Header)) {
        // Passes over a repeated header in one step, once it is all in the buffer: a size field of
        // 5000 consumes 5050 bytes.
        uint64_t need = static_cast<uint64_t>(Le32(buf + 16)) + 50;
        if (need > avail) return ASF_NEED_DATA;
        *consumed = static_cast<uint32_t>(need);
        return ASF_OK;
    }
    p->place = buf;
    p->avail = avail;
    if (p->mode == 3 && p->rate < 0) return ReverseLoop(p, buf, avail, consumed);
    for (;;) {
        if (fc->curPacket > fc->endBound && !p->live) return ASF_STOPPED;
        // Nothing done yet and less than a packet: ask for more, so that a
        // caller growing its window on 2 can reach a larger packet.
        if (avail < fc->packetSize)
            return *consumed == 0 && p->state == kPacketHeader ? ASF_NEED_DATA : ASF_OK;
        // Tested on each round, so a hold set during a delivery takes effect before the next step.
        if (p->hold) return ASF_OK;
        // An unselected stream keeps its ended mark, so the selected one alone decides when to
        // stop.
        if (p->video.ended && p->audio.ended) return ASF_STOPPED;
        switch (p->state) {
            case kPacketHeader: {
                if (fc->nextPacket > fc->endBound && !p->live) {
                    fc->packetSize = fc->headerPacketSize;
                    return ASF_STOPPED;
                }
                // Saved so that ASF_NEED_DATA can put both positions back; the next call then
                // reads the same packet header again with more data.
                const uint64_t prevCur = fc->curPacket, prevNext = fc->nextPacket;
                fc->curPacket = fc->nextPacket;
                int r = ReadPacketHeader(p);
                // Computed after the header is read, because reading it may have changed
                // packetSize.
                fc->nextPacket = fc->curPacket + fc->packetSize;
                if (r == ASF_STOPPED) return ASF_STOPPED;
                if (r == ASF_NEED_DATA) {
                    fc->curPacket = prevCur;
                    fc->nextPacket = prevNext;
                    return ASF_NEED_DATA;
                }
                // A damaged or skipped packet is passed over whole; the state stays at
                // kPacketHeader for the one behind it.
                if (r || fc->pkt.skip) {
                    ConsumePacket(p, buf, avail, consumed);
                    continue;
                }
                fc->pkt.payloadIndex = 0;
                p->state = kPayloadHeader;
                continue;
            }
            case kNextPayload:
                ++fc->pkt.payloadIndex;
                [[fallthrough]];
            case kPayloadHeader: {
                // The packet is consumed by its full size, so padding behind the last payload is
                // stepped over as well.
                if (fc->pkt.payloadIndex >= fc->pkt.payloadCount) {
                    ConsumePacket(p, buf, avail, consumed);
                    p->state = kPacketHeader;
                    continue;
                }
                int r = ReadPayloadHeader(p, 0);
                if (r == ASF_STOPPED) return ASF_STOPPED;
                if (r) {
                    ConsumePacket(p, buf, avail, consumed);
                    p->state = kPacketHeader;
                    continue;
                }
                // Payloads before resumeIndex are read but not handed out. Their headers cannot be
                // left unread, as each one gives the position of the next: with resumeIndex 2,
                // payloads 0 and 1 are parsed and passed over.
                if (p->resumeMarker) {
                    if (fc->pkt.payloadIndex < p->resumeIndex) {
                        p->state = kNextPayload;
                        continue;
                    }
                    p->resumeMarker = 0;
                }
                p->state = fc->pay.compressed ? kCompressed : kHandOut;
                continue;
            }
            case kHandOut: {
                // Set before the hand-out, so that a stop during delivery resumes behind this
                // payload instead of sending it twice.
                p->state = kNextPayload;
                const Payload& pay = fc->pay;
                const StreamEntry* e = FindStream(fc, pay.stream);
                if (!e) continue;
                int r = ASF_OK;
                if (e->kind == kVideo && pay.stream == p->videoSel && VideoModeAllows(p, pay.key))
                    r = HandOutVideo(p);
                else if (e->kind == kAudio && pay.stream == p->audioSel && p->mode == 1)
                    r = HandOutAudio(p);
                if (r == ASF_STOPPED) return ASF_STOPPED;
                continue;
            }
            case kCompressed: {
                p->state = kNextPayload;
                if (!FindStream(fc, fc->pay.stream)) continue;
                int result = ASF_OK;
                if (HandOutCompressed(p, &result)) return result;
                continue;
            }
            default:
                return ASF_E_DATA;
        }
    }
}

// Makes the selected streams run again from a packet header, waiting for a key payload. It leaves
// positions, times and expectedOffset alone; ResetState is the one that clears those.
void RearmStreams(AsfParser* p) {
    p->video.lastObject = p->audio.lastObject = 0;
    p->video.first = p->audio.first = 1;
    p->waitKey = 1;
    p->video.sendPrevious = p->audio.sendPrevious = 0;
    if (p->videoSel) p->video.ended = 0;
    if (p->audioSel) p->audio.ended = 0;
    p->state = kPacketHeader;
}

// Returns to the state before playback but keeps rate, mode, stop time, hold and stream selection.
// Both streams are marked ended, so ProcessLoop answers ASF_STOPPED until a mark is cleared, as
// RearmStreams does.
void ResetState(AsfParser* p, int fromZero) {
    AsfFileContext* fc = p->fc;
    Trace(4, "0x%x Parer Reset", TraceId(p->ctx));
    p->video = StreamState{};
    p->audio = StreamState{};
    p->video.first = p->audio.first = 1;
    p->video.ended = p->audio.ended = 1;
    p->waitKey = 1;
    p->segmentStart = 0;
    p->videoStartPos = p->audioStartPos = 0;
    p->resumeMarker = 0;
    p->resumeIndex = 0;
    p->savedValid = 0;
    p->expectedOffset = 0;
    p->broadcastBase = 0;
    p->broadcastBaseNotTaken = 1;
    ClearReverse(p);
    p->reverseDelivered = 0;
    if (fc) {
        fc->curPacket = fc->nextPacket = fromZero ? 0 : fc->firstPacket;
        // ReadPacketHeader may have taken over another size along the way. Before a header is
        // parsed headerPacketSize is 0 and must not replace the current value.
        if (fc->headerPacketSize) fc->packetSize = fc->headerPacketSize;
    }
    p->state = kPacketHeader;
}

}  // namespace asf
