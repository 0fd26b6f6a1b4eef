// Reverse key-frame play (mode 3 with a negative rate): step back one packet
// at a time, collect the key frame that begins there and hand it out whole.
#include "asf_internal.h"

#include <cstdlib>

namespace asf {
namespace {

// Plays video key frames backwards from the packet at reversePos. ReverseLoop looks there for the
// start of a key frame; with none, StepBack moves one packet down. Once one is found, reading goes
// forward through nextPacket while reversePos stays put, and Cache queues each fragment until the
// object is complete. HandOutCache then delivers the queue and empties it, and StepBack continues
// from reversePos.
bool Cache(AsfParser* p, int first) {
    auto* c = static_cast<CachedFragment*>(std::calloc(1, sizeof(CachedFragment)));
    if (!c) return false;
    c->packet = p->fc->curPacket;
    c->pay = p->fc->pay;
    c->hasTime = first;
    c->sendPrevious = first && p->reverseDelivered;
    if (first) {
        c->next = p->cacheHead;
        p->cacheHead = c;
        if (!p->cacheTail) p->cacheTail = c;
    } else {
        if (p->cacheTail)
            p->cacheTail->next = c;
        else
            p->cacheHead = c;
        p->cacheTail = c;
    }
    p->reverseBytes += c->pay.dataLength;
    return true;
}

// The collected object goes out in list order; 3 when the caller stopped.
int HandOutCache(AsfParser* p) {
    AsfFileContext* fc = p->fc;
    int res = ASF_OK;
    p->expectedOffset = 0;
    for (CachedFragment* c = p->cacheHead; c && res != ASF_STOPPED; c = c->next) {
        // Only fragments that join without a gap are delivered. For a 1500-byte object with
        // fragments at 0 (1000 bytes) and 1000 (500 bytes), expectedOffset goes 0, 1000, 0, and a
        // repeated fragment at 0 in between is skipped.
        if (c->pay.offsetIntoObject != p->expectedOffset) continue;
        fc->curPacket = c->packet;
        fc->pay = c->pay;
        int r = DeliverVideoFragment(p, c->pay.dataPos, c->pay.dataLength, c->pay.presTime,
                                     c->sendPrevious, c->hasTime);
        if (r == ASF_STOPPED) res = r;
        // On a failure other than a stop, expectedOffset stays where it was, so later fragments of
        // the object no longer match and are skipped.
        if (r == ASF_OK) {
            uint64_t next = static_cast<uint64_t>(c->pay.offsetIntoObject) + c->pay.dataLength;
            p->expectedOffset = next < c->pay.objectSize ? static_cast<uint32_t>(next) : 0;
            p->reverseDelivered = 1;
        }
    }
    ClearReverse(p);
    return res;
}

void StepBack(AsfParser* p) {
    AsfFileContext* fc = p->fc;
    // Tested before the subtraction, because the position is unsigned and must not fall below
    // firstPacket.
    if (p->reversePos < fc->firstPacket + fc->packetSize) {
        p->video.ended = 1;  // nothing before the first packet
        return;
    }
    p->reversePos -= fc->packetSize;
    fc->nextPacket = p->reversePos;
}

}  // namespace

// Leaves reversePos and reverseDelivered alone, so stepping continues after a hand-out; SeekTo
// resets those two itself.
void ClearReverse(AsfParser* p) {
    for (CachedFragment* c = p->cacheHead; c;) {
        CachedFragment* n = c->next;
        std::free(c);
        c = n;
    }
    p->cacheHead = p->cacheTail = nullptr;
    p->reverseMarked = 0;
    p->reverseBytes = 0;
}

int ReverseLoop(AsfParser* p, uint8_t* buf, uint32_t avail, uint32_t* consumed) {
    AsfFileContext* fc = p->fc;
    // Pushed bytes cannot be read backwards.
    if (p->pushMode || !p->videoSel) return ASF_STOPPED;
    for (;;) {
        if (p->hold) return ASF_OK;
        if (p->video.ended) return ASF_STOPPED;
        // A whole packet must be present. Running short after some packets were consumed is a
        // normal return, and only a call that consumed nothing asks for data.
        if (avail < fc->packetSize) return *consumed == 0 ? ASF_NEED_DATA : ASF_OK;
        const uint64_t pos = fc->nextPacket;
        if (pos > fc->endBound) {
            // The data ended while collecting: hand out what there is.
            if (HandOutCache(p) == ASF_STOPPED) return ASF_STOPPED;
            StepBack(p);
            continue;
        }
        fc->curPacket = pos;
        int r = ReadPacketHeader(p);
        if (r == ASF_STOPPED) return ASF_STOPPED;
        if (r == ASF_NEED_DATA) return ASF_NEED_DATA;
        bool complete = false;
        if (r == ASF_OK && !fc->pkt.skip) {
            for (uint32_t i = 0; i < fc->pkt.payloadCount && !complete; ++i) {
                fc->pkt.payloadIndex = i;
                r = ReadPayloadHeader(p, 0);
                if (r == ASF_STOPPED) return ASF_STOPPED;
                if (r) break;
                const Payload& pay = fc->pay;
                // Payloads of other streams are passed over without ending the object, since they
                // may lie between its fragments.
                if (pay.stream != p->videoSel || pay.compressed) continue;
                if (!p->reverseMarked) {
                    if (pos == p->reversePos && pay.key && pay.offsetIntoObject == 0) {
                        p->reverseMarked = 1;
                        p->reverseObject = pay.objectNumber;
                        p->reverseTime = pay.presTime;
                        if (!Cache(p, 1)) return ASF_E_MEMORY;
                    }
                } else if (pay.objectNumber == p->reverseObject && pay.presTime == p->reverseTime) {
                    if (!Cache(p, 0)) return ASF_E_MEMORY;
                } else {
                    complete = true;  // the next object began
                }
                // The byte count ends the object without waiting for the next one: three fragments
                // of 1000 bytes complete an objectSize of 3000.
                if (p->reverseMarked && p->reverseBytes >= pay.objectSize) complete = true;
            }
        }
        buf += fc->packetSize;
        avail -= fc->packetSize;
        *consumed += fc->packetSize;
        p->place = buf;
        p->avail = avail;
        if (!p->reverseMarked) {
            StepBack(p);
        } else if (complete) {
            // Delivery reads the cached fragments from their packets again.
            p->place = buf - fc->packetSize;
            p->avail = avail + fc->packetSize;
            int h = HandOutCache(p);
            p->place = buf;
            p->avail = avail;
            if (h == ASF_STOPPED) return ASF_STOPPED;
            StepBack(p);
        } else {
            // Only nextPacket moves on; reversePos still marks where the frame began, which is
            // what StepBack counts from.
            fc->nextPacket = pos + fc->packetSize;
        }
    }
}

}  // namespace asf
