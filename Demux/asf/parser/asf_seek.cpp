// The index objects after the data, and seeking by time.
#include "asf_bytes.h"
#include "asf_internal.h"

#include <cstdlib>
#include <cstring>

namespace asf {
namespace {

// Loads the index objects stored after the data and turns a seek time into a packet position.
// SeekTo takes a starting packet from a simple index or from an estimate, PacketSearch walks back
// from it to a key frame, KeyFrameScan walks forward to the best one, and AudioScan then looks for
// audio around that packet. The steps hand their position on through fc->curPacket and overwrite
// fc->pkt and fc->pay, so their order matters. Scan times are in 100 ns units, and positions are
// byte offsets of packets.
constexpr uint32_t kMaxIndexObject = 64u << 20;
constexpr int kMaxDamaged = 5;

// Takes the object's bytes after its 24-byte header. Streams are matched by order: the second
// simple index belongs to the second video stream. ReadIndexObjects stops at videoCount, which
// keeps the video[] access in range.
int ParseSimpleIndex(AsfFileContext* fc, const uint8_t* d, uint32_t n) {
    if (n < 32) return ASF_OK;
    SimpleIndex& s = fc->simpleIndex[fc->simpleIndexCount];
    s.streamNumber = fc->video[fc->simpleIndexCount]->streamNumber;
    // 10,000,000 units of 100 ns become 1000 ms. A stored value below 10,000 becomes 0, which
    // SeekTo refuses.
    s.intervalMs = static_cast<uint32_t>(Le64(d + 16)) / 10000;
    s.maxPacketCount = Le32(d + 24);
    uint32_t count = Le32(d + 28);
    // Entries take six bytes, a 32-bit packet number and a 16-bit count. With n = 92 there is room
    // for 10, so a larger claimed count is cut to 10.
    uint32_t stored = (n - 32) / 6;
    if (count > stored) count = stored;
    if (count) {
        s.packetNumber = static_cast<uint32_t*>(std::malloc(count * sizeof(uint32_t)));
        s.packetCount = static_cast<uint16_t*>(std::malloc(count * sizeof(uint16_t)));
        if (!s.packetNumber || !s.packetCount) {
            std::free(s.packetNumber);
            std::free(s.packetCount);
            s.packetNumber = nullptr;
            s.packetCount = nullptr;
            return ASF_E_MEMORY;
        }
        for (uint32_t i = 0; i < count; ++i) {
            s.packetNumber[i] = Le32(d + 32 + 6 * i);
            s.packetCount[i] = Le16(d + 36 + 6 * i);
        }
    }
    s.entryCount = count;
    // Raised last, so a failed allocation leaves no counted slot behind and FreeIndexes does not
    // visit it.
    ++fc->simpleIndexCount;
    return ASF_OK;
}

// Walks the blocks only to check that they fit, then keeps the bytes raw. A malformed index is
// ignored with ASF_OK because seeking can do without it, and after one was accepted later ones are
// ignored.
int ParseIndex(AsfFileContext* fc, const uint8_t* d, uint32_t n) {
    if (n < 10 || fc->index.present) return ASF_OK;
    Reader r(d, n);
    uint32_t interval = r.u32();
    uint16_t specs = r.u16();
    uint32_t blocks = r.u32();
    r.take(4u * specs);
    for (uint32_t b = 0; r.ok && b < blocks; ++b) {
        uint32_t entries = r.u32();
        r.take(8u * specs);
        // Computed in 64 bits: 2 specifiers and 0x20000000 entries give 2^32 bytes, which would be
        // 0 in 32 bits and pass the check below.
        uint64_t bytes = 4ull * specs * entries;
        if (bytes > r.left()) return ASF_OK;
        r.take(static_cast<uint32_t>(bytes));
    }
    if (!r.ok) return ASF_OK;
    // The raw copy starts at the first specifier, after the 10 bytes of interval, specifier count
    // and block count.
    if (!BlobCopy(fc->index.raw, d + 10, n - 10)) return ASF_E_MEMORY;
    fc->index.present = 1;
    fc->index.intervalMs = interval;
    fc->index.specifierCount = specs;
    fc->index.blockCount = blocks;
    return ASF_OK;
}

}  // namespace

int ReadIndexObjects(AsfParser* p) {
    AsfFileContext* fc = p->fc;
    if (p->pushMode) return ASF_OK;  // nothing after the data can be reached
    // endBound is where the last packet starts, so one packet further is the first byte after the
    // data.
    uint64_t pos = fc->endBound + fc->packetSize;
    int res = ASF_OK;
    // The walk ends as soon as there are as many simple indexes as video streams; without video it
    // does not start.
    while (pos + 24 <= p->fileSize && fc->simpleIndexCount < fc->videoCount) {
        const uint8_t* h = nullptr;
        int r = ReadOwned(p, pos, 24, &h);
        if (r) {
            // Only a stop is passed on. Other read failures end the walk quietly and keep the
            // indexes read so far.
            if (r == ASF_STOPPED) res = r;
            break;
        }
        uint8_t id[16];
        std::memcpy(id, h, 16);
        uint64_t size = Le64(h + 16);
        // The loop condition keeps pos below fileSize, so the subtraction cannot wrap. A size
        // under 24 would not even cover the object's own header.
        if (size < 24 || size > p->fileSize - pos) break;
        const bool simple = GuidIs(id, guid::SimpleIndex);
        const bool index = GuidIs(id, guid::Index);
        if ((simple || index) && size - 24 <= kMaxIndexObject) {
            const uint8_t* d = nullptr;
            r = ReadOwned(p, pos + 24, static_cast<uint32_t>(size - 24), &d);
            if (r) {
                if (r == ASF_STOPPED) res = r;
                break;
            }
            res = simple ? ParseSimpleIndex(fc, d, static_cast<uint32_t>(size - 24))
                         : ParseIndex(fc, d, static_cast<uint32_t>(size - 24));
            if (res) break;
        }
        pos += size;
    }
    ReleaseOwned(p);
    return res;
}

void FreeIndexes(AsfFileContext* fc) {
    for (uint32_t i = 0; i < fc->simpleIndexCount; ++i) {
        std::free(fc->simpleIndex[i].packetNumber);
        std::free(fc->simpleIndex[i].packetCount);
    }
    fc->simpleIndexCount = 0;
    BlobFree(fc->index.raw);
}

namespace {

// A place found by a scan. packet is a byte position, not a packet number, and AudioScan leaves
// payloadIndex at 0.
struct ScanPoint {
    uint64_t packet;
    uint32_t payloadIndex;
    int64_t time;  // 100 ns
};

// Milliseconds to 100 ns: 1500 becomes 15,000,000. Widening comes before the multiplication so
// that long times do not overflow 32 bits.
int64_t PayloadTime(const Payload& pay) { return static_cast<int64_t>(pay.presTime) * 10000; }

// Accepts only the first fragment of a key frame with a known time, since decoding cannot start
// from the middle of one.
bool BeginsVideoKey(const AsfParser* p, const Payload& pay, uint16_t stream) {
    return pay.stream == stream && pay.key && pay.offsetIntoObject == 0 &&
           pay.presTime != kNoPresTime && stream != 0 && p->videoSel != 0;
}

// Searches backwards from a position for a key frame at or before t. 1 found
// (the current packet is there), 0 nothing found, -10 failed.
int PacketSearch(AsfParser* p, uint16_t stream, int64_t t, const uint64_t* start) {
    AsfFileContext* fc = p->fc;
    Trace(4, "0x%x Parser SearchForOffset Begin: Seek_time = %lld, cPackets = %d, msDuration = %d",
          TraceId(p->ctx), static_cast<long long>(t), static_cast<int>(fc->packetCount),
          static_cast<int>(fc->durationMs));
    uint64_t pos;
    int result = 0;
    if (start) {
        pos = *start;
    } else {
        // Assumes packets are spread evenly over the duration. With 1000 packets, 100,000 ms and t
        // = 250,000,000 (25 s), n is 250 and the search starts 249 packets after the first. An
        // unknown duration starts at the first packet.
        double n = 1;
        if (fc->durationMs)
            n = static_cast<double>(fc->packetCount) * static_cast<double>(t) /
                (fc->durationMs * 10000.0);
        uint64_t pn = n < 1 ? 1 : static_cast<uint64_t>(n);
        pos = fc->firstPacket + (pn - 1) * fc->packetSize;
        if (pn > fc->packetCount + 1ull || pos > p->fileSize) return ASF_E_DATA;
    }
    // Nothing beyond the last packet is a packet (a damaged index may point there).
    if (pos > fc->endBound) pos = fc->endBound;
    int damaged = 0;
    for (;;) {
        // With the estimate switched off, the search settles for the first packet and the packet
        // size from the header, and reports nothing found.
        if (!p->positionEstimate) {
            fc->curPacket = fc->firstPacket;
            fc->packetSize = fc->headerPacketSize;
            result = 0;
            break;
        }
        fc->curPacket = pos;
        int r = ReadPacketHeader(p);
        // A packet marked skip counts as damaged here, although it parsed.
        bool good = r == ASF_OK && !fc->pkt.skip;
        if (!good) {
            // Counts damaged packets over the whole search, not in a row. The fifth switches the
            // estimate off, and the next pass ends in the branch above.
            if (++damaged >= kMaxDamaged) {
                p->positionEstimate = 0;
                continue;
            }
        } else {
            for (uint32_t i = 0; i < fc->pkt.payloadCount; ++i) {
                fc->pkt.payloadIndex = i;
                if (ReadPayloadHeader(p, 1)) break;
                // The first match in the packet is enough; KeyFrameScan reads forward from here
                // and picks up any later key frame that still fits.
                if (BeginsVideoKey(p, fc->pay, stream) && PayloadTime(fc->pay) <= t) {
                    result = 1;
                    break;
                }
            }
            if (result) break;
        }
        // Reaching the front without a match is a failure, but curPacket is left on the first
        // packet for a caller that ignores the result.
        if (pos < fc->firstPacket + fc->packetSize) {
            fc->curPacket = fc->firstPacket;
            result = ASF_E_DATA;
            break;
        }
        pos -= fc->packetSize;
    }
    fc->nextPacket = fc->curPacket;
    Trace(4, "0x%x Parser Seek SearchForOffset End offset = %lld, res = %d", TraceId(p->ctx),
          static_cast<long long>(fc->curPacket), result);
    return result;
}

// Forward from the current packet: the last key frame at or before t, else the first after it.
bool KeyFrameScan(AsfParser* p, int64_t t, ScanPoint* out) {
    AsfFileContext* fc = p->fc;
    bool haveAfter = false;
    ScanPoint after{};
    // Passes over earlier key frames until one lies beyond t. With key frames at 2, 4 and 6 s and
    // t = 5 s, saved holds 2, then 4, and the one at 6 ends the loop, so 4 is the result.
    for (uint64_t pos = fc->curPacket; pos <= fc->endBound && !haveAfter; pos += fc->packetSize) {
        fc->curPacket = pos;
        if (ReadPacketHeader(p) != ASF_OK) break;
        if (fc->pkt.skip) continue;
        bool damaged = false;
        for (uint32_t i = 0; i < fc->pkt.payloadCount; ++i) {
            fc->pkt.payloadIndex = i;
            if (ReadPayloadHeader(p, 1)) {
                damaged = true;
                break;
            }
            if (!BeginsVideoKey(p, fc->pay, p->videoSel)) continue;
            p->keySeen = 1;
            if (PayloadTime(fc->pay) <= t) {
                p->savedValid = 1;
                p->saved =
                    SavedPosition{pos, pos + fc->packetSize, fc->packetSize, fc->pkt, fc->pay};
            } else {
                after = ScanPoint{pos, i, PayloadTime(fc->pay)};
                haveAfter = true;
                break;
            }
        }
        // A payload that does not parse ends the scan, and what was found before it still counts.
        if (damaged) break;
    }
    if (p->savedValid) {
        *out = ScanPoint{p->saved.curPacket, p->saved.pkt.payloadIndex, PayloadTime(p->saved.pay)};
        fc->packetSize = p->saved.packetSize;
        return true;
    }
    if (haveAfter) *out = after;
    return haveAfter;
}

// The first payload of the audio stream in the packet at pos: 1 with its time,
// 0 none, -10 the packet does not parse.
int FirstAudioTime(AsfParser* p, uint64_t pos, int64_t* time) {
    AsfFileContext* fc = p->fc;
    fc->curPacket = pos;
    if (ReadPacketHeader(p) != ASF_OK) return ASF_E_DATA;
    if (fc->pkt.skip) return 0;
    for (uint32_t i = 0; i < fc->pkt.payloadCount; ++i) {
        fc->pkt.payloadIndex = i;
        // Stricter than the video scans: one bad payload fails the packet, and AudioScan then
        // gives up.
        if (ReadPayloadHeader(p, 2)) return ASF_E_DATA;
        if (fc->pay.stream == p->audioSel && fc->pay.presTime != kNoPresTime) {
            *time = PayloadTime(fc->pay);
            return 1;
        }
    }
    return 0;
}

// Backwards, then forwards, to the audio packet that starts at or just before the target.
bool AudioScan(AsfParser* p, int64_t target, ScanPoint* out) {
    AsfFileContext* fc = p->fc;
    const uint64_t first = fc->firstPacket, last = fc->endBound, size = fc->packetSize;
    if (size == 0 || last < first) return false;
    // Without any audio payload the scan would turn at both ends for ever.
    const uint64_t maxSteps = 3 * ((last - first) / size + 2);
    // seenAbove records audio later than the target met while going back, seenBelow audio earlier
    // than it met while going forward. Crossing the target after that ends the scan. With audio at
    // 4 s and 6 s and a target of 5 s, coming back from 6 returns 4 directly, and going forward
    // from 4 returns it through lastAudio.
    bool back = true, seenAbove = false, seenBelow = false, haveLast = false;
    ScanPoint lastAudio{};
    uint64_t pos = fc->curPacket;
    for (uint64_t step = 0; step < maxSteps; ++step) {
        if (pos < first || pos > last) return false;
        int64_t time = 0;
        int r = FirstAudioTime(p, pos, &time);
        if (r < 0) return false;
        if (r == 1) {
            if (back) {
                if (time > target) {
                    seenAbove = true;
                } else if (seenAbove) {
                    *out = ScanPoint{pos, 0, time};
                    return true;
                } else {
                    // The start already lies at or before the target, so the closest packet may be
                    // further on and the scan turns forward.
                    back = false;
                    seenBelow = time < target;
                }
            } else {
                if (time < target) {
                    seenBelow = true;
                } else if (seenBelow && haveLast) {
                    *out = lastAudio;
                    return true;
                } else {
                    back = true;
                }
            }
            lastAudio = ScanPoint{pos, 0, time};
            haveLast = true;
        }
        if (back) {
            if (pos < first + size) {
                // At the front with nothing but later audio seen, the target lies before the first
                // audio, so the earliest packet found is taken.
                if (seenAbove && haveLast) {
                    *out = lastAudio;
                    return true;
                }
                back = false;
                pos = first + size;
                continue;
            }
            pos -= size;
        } else {
            if (pos + size > last) {
                // The mirror case at the end: with earlier audio seen and none beyond the target,
                // the last audio packet is taken.
                if (seenBelow && haveLast) {
                    *out = lastAudio;
                    return true;
                }
                back = true;
                if (pos < first + size) return false;
                pos -= size;
                continue;
            }
            pos += size;
        }
    }
    return false;
}

// Gives place and avail back on each way out of SeekTo, so the parser is not left pointing into
// the freed buffer.
struct SeekScratch {
    AsfParser* p;
    uint8_t* buf;
    uint8_t* oldPlace;
    uint32_t oldAvail;
    ~SeekScratch() {
        std::free(buf);
        p->place = oldPlace;
        p->avail = oldAvail;
    }
};

}  // namespace

// time carries the target in and the real start out. It stays as given when the target is at the
// end or when only audio is played, and becomes 0 when the seek falls back to the first packet.
int SeekTo(AsfParser* p, int64_t* time, int* atEnd) {
    AsfFileContext* fc = p->fc;
    const int64_t t = *time;
    if (atEnd) *atEnd = 0;
    // Pushed bytes cannot be read at other places, and without a file size
    // the packet bounds are the header's word alone.
    if (!p->seekable || p->pushMode) return ASF_E_DATA;
    // With durationMs 60000, a target of 600,000,000 (60 s) is already the end. The position
    // endBound + 1 lies beyond the last packet for each loop that tests against endBound.
    if (fc->durationMs && t / 10000 >= fc->durationMs) {
        if (atEnd) *atEnd = 1;
        fc->curPacket = fc->nextPacket = fc->endBound + 1;
        return ASF_OK;
    }
    uint32_t scratchSize = fc->packetSize > kMinScratch ? fc->packetSize : kMinScratch;
    SeekScratch scratch{p, static_cast<uint8_t*>(std::malloc(scratchSize)), p->place, p->avail};
    if (!scratch.buf) return ASF_E_MEMORY;
    // The scans read packets into this buffer instead of the place the caller was reading from.
    p->place = scratch.buf;
    p->avail = scratchSize;
    // Has to come before KeyFrameScan, which returns saved whenever savedValid is set, even if
    // left from an earlier seek.
    p->keySeen = p->savedValid = 0;
    p->saved = SavedPosition{};
    p->expectedOffset = 0;
    const SavedPosition before{fc->curPacket, fc->nextPacket, fc->packetSize, fc->pkt, fc->pay};
    Trace(4, "0x%x Parser Seek Begin: time = %lld", TraceId(p->ctx), static_cast<long long>(t));

    const bool hasVideo = fc->videoCount && p->videoSel;
    bool videoFound = false;
    ScanPoint video{};
    if (hasVideo) {
        const SimpleIndex* idx = nullptr;
        for (uint32_t i = 0; i < fc->simpleIndexCount; ++i)
            if (fc->simpleIndex[i].streamNumber == p->videoSel) idx = &fc->simpleIndex[i];
        if (idx) {
            // Also keeps the division below from dividing by zero.
            if (idx->intervalMs == 0) return ASF_E_DATA;
            // Index entries count from before the preroll. With a preroll of 3000 ms, t = 7 s and
            // an interval of 1000 ms the entry is (30,000,000 + 70,000,000) / 10,000,000 = 10.
            uint64_t entry =
                (static_cast<uint64_t>(fc->prerollMs) * 10000 + static_cast<uint64_t>(t)) /
                (static_cast<uint64_t>(idx->intervalMs) * 10000);
            if (entry < idx->entryCount) {
                uint64_t at = fc->firstPacket +
                              static_cast<uint64_t>(idx->packetNumber[entry]) * fc->packetSize;
                // If no key frame is found before it, the packet named by the index is used as it
                // stands, replacing wherever the search ended.
                if (PacketSearch(p, p->videoSel, t, &at) != 1) fc->curPacket = at;
            } else if (t != 0) {
                // The target lies past the table, so the position is estimated. The result is not
                // checked; KeyFrameScan starts from wherever curPacket was left.
                PacketSearch(p, p->videoSel, t, nullptr);
            } else {
                fc->curPacket = fc->firstPacket;
            }
        } else if (t != 0) {
            // Moving past the end makes KeyFrameScan find nothing and keeps AudioScan from
            // running, so the seek ends at the first packet with time 0.
            if (PacketSearch(p, p->videoSel, t, nullptr) < 0) fc->curPacket = fc->endBound + 1;
        } else {
            fc->curPacket = fc->firstPacket;
        }
        Trace(4, "0x%x Parer Seek Video As Usual Begin: seek_time = %lld", TraceId(p->ctx),
              static_cast<long long>(t));
        videoFound = KeyFrameScan(p, t, &video);
        if (videoFound)
            fc->curPacket = video.packet;
        else
            fc->curPacket = fc->endBound + 1;
        Trace(4,
              "0x%x Parser Seek Video As Usual End: bSeekSucceed = %d, video offset = %lld, result "
              "= %lld",
              TraceId(p->ctx), videoFound ? 1 : 0, static_cast<long long>(video.packet),
              static_cast<long long>(video.time));
    }
    const bool exact = p->exactSeek && !p->rateDiffers;
    if (!videoFound) video.time = t;
    // For t = 5 s and a key frame at 4 s, an exact seek looks for audio at 5 s and any other at 4
    // s, where the picture starts.
    const int64_t audioTarget = exact ? t : video.time;

    const bool hasAudio = fc->audioCount && p->audioSel;
    bool audioFound = false;
    ScanPoint audio{};
    if (hasAudio) {
        if (!FindStream(fc, p->audioSel)) {
            // The searches have already moved the position, so a refused seek puts back the state
            // saved before them.
            fc->curPacket = before.curPacket;
            fc->nextPacket = before.nextPacket;
            fc->packetSize = before.packetSize;
            fc->pkt = before.pkt;
            fc->pay = before.pay;
            return ASF_E_DATA;
        }
        // A known duration bounds the target, while 0 means unknown and does not. The position
        // test skips the scan after a failed video search.
        if ((fc->durationMs == 0 || audioTarget / 10000 <= fc->durationMs) &&
            fc->curPacket <= fc->endBound)
            audioFound = AudioScan(p, audioTarget, &audio);
        Trace(4,
              "0x%x Parser Seek Audio As Usual End: bSeekSucceed = %d, audio offset = %lld, result "
              "= %lld",
              TraceId(p->ctx), audioFound ? 1 : 0, static_cast<long long>(audio.packet),
              static_cast<long long>(audio.time));
    }

    p->resumeMarker = 0;
    if (videoFound && audioFound) {
        // Reading starts at the earlier of the two packets so that neither stream misses data. The
        // resume marker is set only when that is the video packet, because resumeIndex is a
        // payload number within it.
        if (video.packet <= audio.packet) {
            fc->curPacket = video.packet;
            p->resumeMarker = 1;
            p->resumeIndex = video.payloadIndex;
        } else {
            fc->curPacket = audio.packet;
        }
        p->videoStartPos = video.packet;
        p->audioStartPos = audio.packet;
        p->segmentStart = exact ? t : audio.time;
        *time = p->segmentStart;
    } else if (videoFound && !hasAudio) {
        fc->curPacket = video.packet;
        p->resumeMarker = 1;
        p->resumeIndex = video.payloadIndex;
        p->videoStartPos = video.packet;
        p->segmentStart = exact ? t : video.time;
        *time = p->segmentStart;
    } else if (!hasVideo && audioFound) {
        fc->curPacket = audio.packet;
        p->audioStartPos = audio.packet;
        // Audio alone keeps the requested time as the segment start, even if the packet found
        // begins earlier.
        p->segmentStart = t;
    } else {
        fc->curPacket = fc->firstPacket;
        p->videoStartPos = p->audioStartPos = fc->firstPacket;
        p->segmentStart = 0;
        *time = 0;
        fc->packetSize = fc->headerPacketSize;
    }
    fc->nextPacket = fc->curPacket;
    p->expectedOffset = 0;
    // Reverse play starts from the video packet even when audio lies earlier. Fragments queued
    // before the seek are dropped, and clearing reverseDelivered makes the next key frame count as
    // the first.
    if (p->mode == 3 && p->rate < 0) {
        ClearReverse(p);
        p->reverseDelivered = 0;
        p->reversePos = fc->nextPacket = videoFound ? video.packet : fc->firstPacket;
    }
    Trace(4,
          "0x%x Parser Seek Result: SeekTime = %lld, VideoResult = %lld, VideoPos = %lld, "
          "AudioResult = %lld, "
          "AudioPos = %lld, Delta = %lld",
          TraceId(p->ctx), static_cast<long long>(t), static_cast<long long>(video.time),
          static_cast<long long>(video.packet), static_cast<long long>(audio.time),
          static_cast<long long>(audio.packet), static_cast<long long>(video.time - audio.time));
    RearmStreams(p);
    return ASF_OK;
}

}  // namespace asf
