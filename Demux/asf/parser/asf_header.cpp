// The Header Object: the object walk, the stream choice, the packet bounds.
#include "asf_header_walk.h"

#include <cstdlib>
#include <cstring>

namespace asf {
namespace header {

// Fills the file context from the header and leaves the parser ready for the first packet.
// ParseHeaderObjects takes the bytes from the caller's buffer or through ReadOwned, checks the
// fixed 30-byte start and hands the rest to WalkHeader. WalkObjects then bounds each object and
// dispatches it by GUID, entering the header extension through a nested walk. Only after the whole
// walk are streams linked, chosen and tabled, because their records may come in different orders.
// FreeFileContext releases what the walk stored, including a partly filled context.
int TakeBlob(Reader& r, Blob& b, uint32_t n) {
    const uint8_t* q = r.take(n);
    // Also taken when an earlier field ran past the end, so a length read as 0 from a cut record
    // does not pass as an empty blob.
    if (!q) return ASF_E_DATA;
    return BlobCopy(b, q, n) ? ASF_OK : ASF_E_MEMORY;
}

namespace {

int ParseFileProperties(Walk& w, Reader r) {
    // 104 includes the 24-byte object header, leaving 80 payload bytes: the 32 skipped, four
    // 8-byte values and four 4-byte values read below.
    if (!Once(w, kFileProps) || r.size + kObjectHeader < 104) return ASF_E_DATA;
    AsfFileContext* fc = w.fc;
    r.take(16 + 8 + 8);  // file ID, file size, creation date
    uint64_t packets = r.u64();
    uint64_t play = r.u64();
    uint64_t send = r.u64();
    uint64_t preroll = r.u64();
    uint32_t flags = r.u32();
    r.u32();  // minimum packet size
    uint32_t maxPacket = r.u32();
    fc->maxBitrate = r.u32();
    if (!r.ok) return ASF_E_DATA;
    // A packet size of 0 or beyond what the file can hold would make every later
    // step loop or over-allocate.
    if (maxPacket == 0 || maxPacket > kMaxPacketSize) return ASF_E_DATA;
    // Push mode has no size bound to compare with, so only the fixed limit applies there.
    if (!w.p->pushMode && maxPacket > w.p->fileSize) return ASF_E_DATA;
    // Saturates instead of truncating; a count of 0x100000001 would otherwise become 1.
    fc->packetCount = packets > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(packets);
    fc->broadcast = flags & 1;
    fc->prerollMs = preroll > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(preroll);
    // Durations are stored in 100 ns units but preroll in milliseconds. A play value of 50,000,000
    // is 5000 ms, and with a preroll of 3000 the duration is 2000 ms. The comparison below yields
    // 0 where the unsigned subtraction would wrap.
    uint64_t playMs = play / 10000;
    uint64_t dur = (fc->broadcast || playMs <= preroll) ? 0 : playMs - preroll;
    fc->durationMs = dur > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(dur);
    uint64_t sendMs = send / 10000;
    fc->sendDurationMs = sendMs > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(sendMs);
    fc->packetSize = maxPacket;
    return ASF_OK;
}

int ParseHeaderExtension(Walk& w, Reader r, uint32_t dataBegin) {
    if (!Once(w, kHeaderExt)) return ASF_E_DATA;
    r.take(16);
    uint16_t reserved = r.u16();
    uint32_t size = r.u32();
    // Checking size against what is left keeps the nested range inside this object.
    if (!r.ok || reserved != 6 || size > r.left()) return ASF_E_DATA;
    // 22 is the 16 + 2 + 4 bytes just read. The inner dispatcher has no case for another header
    // extension, so one nested in here is skipped.
    return WalkObjects(w, dataBegin + 22, dataBegin + 22 + size, true);
}

int ParseInnerObject(Walk& w, const uint8_t* id, Reader r, uint32_t dataBegin) {
    if (GuidIs(id, guid::Metadata)) return ParseMetadata(w, r);
    // The third argument is the offset of this object's end, relative to w.base like the walk's
    // own offsets.
    if (GuidIs(id, guid::ExtStreamProps)) return ParseExtStreamProps(w, r, dataBegin + r.size);
    if (GuidIs(id, guid::ProtectionMarker)) return ParseProtectionMarker(w, r);
    // Unknown objects are skipped, not refused; the walk has already checked their size.
    return ASF_OK;
}

int ParseOuterObject(Walk& w, const uint8_t* id, Reader r, uint32_t dataBegin) {
    using namespace guid;
    if (GuidIs(id, FileProperties)) return ParseFileProperties(w, r);
    if (GuidIs(id, StreamProperties)) return ParseStreamProperties(w, r);
    if (GuidIs(id, ContentEncryption)) return ParseContentEncryption(w, r);
    if (GuidIs(id, ExtContentEncryption)) return ParseExtContentEncryption(w, r);
    if (GuidIs(id, ContentDescription)) return ParseContentDescription(w, r);
    // Qualified because the using directive leaves plain Marker ambiguous with the Marker struct.
    if (GuidIs(id, guid::Marker)) return ParseMarkers(w, r);
    if (GuidIs(id, ExtContentDescription)) return ParseExtContentDescription(w, r);
    // The contents of this object and the next are not read; only a second occurrence is refused.
    if (GuidIs(id, ScriptCommand)) return Once(w, kScript) ? ASF_OK : ASF_E_DATA;
    if (GuidIs(id, SkippedOnce)) return Once(w, kSkipped) ? ASF_OK : ASF_E_DATA;
    if (GuidIs(id, StreamBitrate)) return ParseBitrates(w, r);
    if (GuidIs(id, CodecList)) return ParseCodecList(w, r);
    if (GuidIs(id, HeaderExtension)) return ParseHeaderExtension(w, r, dataBegin);
    if (GuidIs(id, ProtectionSystem)) return ParseProtectionSystem(w, r);
    return ASF_OK;
}

}  // namespace

// Each object must lie wholly inside [begin, end).
int WalkObjects(Walk& w, uint32_t begin, uint32_t end, bool inner) {
    uint32_t at = begin;
    while (at < end) {
        // The size field lies inside the 24-byte object header, so the whole header must be
        // present before it is read.
        if (end - at < kObjectHeader) return ASF_E_DATA;
        const uint8_t* o = w.base + at;
        uint64_t size = Le64(o + 16);
        // Compared in 64 bits before narrowing. The lower limit keeps n - kObjectHeader from
        // wrapping and makes each step advance. At offset 40 of a 100-byte range, size 60 is
        // accepted and 61 refused.
        if (size < kObjectHeader || size > end - at) return ASF_E_DATA;
        uint32_t n = static_cast<uint32_t>(size);
        // The reader covers this object's payload alone and is passed by value, so the walk
        // advances by the declared size however much a parser consumed.
        Reader r(o + kObjectHeader, n - kObjectHeader);
        uint32_t dataBegin = at + kObjectHeader;
        int res =
            inner ? ParseInnerObject(w, o, r, dataBegin) : ParseOuterObject(w, o, r, dataBegin);
        if (res) return res;
        at += n;
    }
    // An empty range succeeds; a begin beyond end skips the loop and fails here.
    return at == end ? ASF_OK : ASF_E_DATA;
}

}  // namespace header

namespace {

using namespace header;

template <class S>
S* FirstWithNumber(S* const* list, uint16_t count, uint16_t number) {
    for (uint16_t i = 0; i < count; ++i)
        if (list[i]->streamNumber == number) return list[i];
    return nullptr;
}

// Borrows e, which fc->ext keeps owning. The first sample ID extension wins, an index of -1 means
// none, and a later call for the same stream replaces the earlier link.
void Link(StreamLink& l, ExtStreamProps* e) {
    l.esp = e;
    uint32_t sum = 0;
    l.sampleIdIndex = -1;
    l.sampleIdSize = 0;
    for (uint16_t i = 0; i < e->extCount; ++i) {
        sum += e->exts[i].dataSize;
        if (l.sampleIdIndex < 0 && GuidIs(e->exts[i].guid, guid::SampleIdExt)) {
            l.sampleIdIndex = i;
            l.sampleIdSize = e->exts[i].dataSize;
        }
    }
    l.extDataSize = static_cast<uint16_t>(sum);
}

// Picks the first stream of each kind whose extended properties have language index 0, else the
// last stream of that kind. With audio streams 1, 2 and 3 and properties for 2 (language 1) and 3
// (language 0), 3 is chosen; with no properties at all, also 3, as the last.
void LinkAndChoose(AsfParser* p) {
    AsfFileContext* fc = p->fc;
    bool audioChosen = false, videoChosen = false;
    for (uint16_t i = 0; i < fc->extCount; ++i) {
        ExtStreamProps* e = fc->ext[i];
        if (AudioStream* a = FirstWithNumber(fc->audio, fc->audioCount, e->streamNumber)) {
            if (e->languageIndex == 0 && !audioChosen) {
                p->audioSel = a->streamNumber;
                p->audio.ended = 0;
                audioChosen = true;
            }
            Link(a->link, e);
        }
        if (VideoStream* v = FirstWithNumber(fc->video, fc->videoCount, e->streamNumber)) {
            if (e->languageIndex == 0 && !videoChosen) {
                p->videoSel = v->streamNumber;
                p->video.ended = 0;
                videoChosen = true;
            }
            Link(v->link, e);
        }
        if (OtherStream* o = FirstWithNumber(fc->other, fc->otherCount, e->streamNumber))
            Link(o->link, e);
    }
    if (!audioChosen && fc->audioCount) {
        p->audioSel = fc->audio[fc->audioCount - 1]->streamNumber;
        p->audio.ended = 0;
    }
    if (!videoChosen && fc->videoCount) {
        p->videoSel = fc->video[fc->videoCount - 1]->streamNumber;
        p->video.ended = 0;
    }
}

// Entries point at the link inside each stream record, so those records must outlive the table.
// Its capacity is the sum of the three per-kind limits.
void BuildStreamTable(AsfFileContext* fc) {
    uint32_t n = 0;
    for (uint16_t i = 0; i < fc->audioCount; ++i)
        fc->table[n++] = {fc->audio[i]->streamNumber, kAudio, &fc->audio[i]->link};
    for (uint16_t i = 0; i < fc->videoCount; ++i)
        fc->table[n++] = {fc->video[i]->streamNumber, kVideo, &fc->video[i]->link};
    for (uint16_t i = 0; i < fc->otherCount; ++i)
        fc->table[n++] = {fc->other[i]->streamNumber, kOther, &fc->other[i]->link};
    fc->tableCount = n;
    fc->streamCount = static_cast<uint16_t>(n);
    fc->tableValid = 1;
}

// endBound becomes the start of the last packet, capped at the file size. With firstPacket 5050,
// 10 packets and size 1000 it is 5050 + 9 * 1000 = 14050. A packet count of 0 leaves the file size
// as bound.
void SetPacketBounds(AsfParser* p) {
    AsfFileContext* fc = p->fc;
    fc->endBound = p->fileSize;
    if (fc->packetCount) {
        uint64_t bound =
            fc->firstPacket + static_cast<uint64_t>(fc->packetCount - 1) * fc->packetSize;
        if (bound < fc->endBound) fc->endBound = bound;
    }
    fc->curPacket = fc->nextPacket = fc->firstPacket;
    fc->headerPacketSize = fc->packetSize;
}

int WalkHeader(AsfParser* p, const uint8_t* rest, uint32_t headerSize) {
    AsfFileContext* fc = p->fc;
    Walk w{};
    w.p = p;
    w.fc = fc;
    // Offsets in the walk are relative to file offset 30.
    w.base = rest;
    w.baseSize = headerSize - 30;
    int res = WalkObjects(w, 0, w.baseSize, false);
    if (res) return res;
    // Once already refuses duplicates during the walk; this catches missing file properties. The
    // header extension may be absent.
    if (w.seen[kFileProps] != 1 || w.seen[kHeaderExt] > 1) return ASF_E_DATA;
    LinkAndChoose(p);
    BuildStreamTable(fc);
    SetPacketBounds(p);
    return ASF_OK;
}

}  // namespace

int ParseHeaderObjects(AsfParser* p, const uint8_t* buf, uint32_t len) {
    AsfFileContext* fc = p->fc;
    // A caller's buffer may still be growing, so a short one asks for more data, while a short
    // read through the callback is an error.
    if (buf && len < 30) return ASF_NEED_DATA;
    const uint8_t* head = buf;
    if (!buf) {
        int r = ReadOwned(p, 0, 30, &head);
        if (r) {
            ReleaseOwned(p);
            return r == 1 ? ASF_E_DATA : r;
        }
    }
    uint64_t size64 = Le64(head + 16);
    // The object count at bytes 24 to 27 is not consulted; the walk ends by size.
    if (!GuidIs(head, guid::Header) || head[28] != 1 || head[29] != 2) {
        if (!buf) ReleaseOwned(p);
        return ASF_E_DATA;
    }
    uint32_t size = static_cast<uint32_t>(size64);
    if (buf && len < size) return ASF_NEED_DATA;
    if (size < 30) {
        if (!buf) ReleaseOwned(p);
        return ASF_OK;
    }
    // The header must fit the file (and the file must hold the Data Object's header).
    if (size64 > kMaxHeaderSize || (!p->pushMode && size64 + 50 > p->fileSize)) {
        if (!buf) ReleaseOwned(p);
        return ASF_E_DATA;
    }
    const uint8_t* rest = buf ? buf + 30 : nullptr;
    // A size of exactly 30 leaves rest null. The walk range is then empty, so rest is not read,
    // and WalkHeader fails for lack of file properties.
    if (!buf && size > 30) {
        int r = ReadOwned(p, 30, size - 30, &rest);
        if (r) {
            ReleaseOwned(p);
            return r == 1 ? ASF_E_DATA : r;
        }
    }
    fc->headerSize = size;
    // Packets start after the 50-byte start of the Data Object: a 5000-byte header puts the first
    // at 5050.
    fc->firstPacket = static_cast<uint64_t>(size) + 50;
    int res = WalkHeader(p, rest, size);
    // Released before res is tested, so success and failure both give the buffer back.
    if (!buf) ReleaseOwned(p);
    if (res) return res;

    if (fc->videoCount) {
        res = ReadIndexObjects(p);
        // Other index errors are ignored, so a file with a damaged index still opens.
        if (res == ASF_STOPPED || res == ASF_E_MEMORY) return res;
    }
    p->seekable = !fc->broadcast;
    p->audioOnly = fc->audioCount && !fc->videoCount;
    ProbeAspectRatio(p);
    p->headerParsed = 1;
    return ASF_OK;
}

// Accepts null. Inner blobs go before the arrays that hold them, and extended properties are freed
// through fc->ext alone, since stream links merely borrow them.
void FreeFileContext(AsfFileContext* fc) {
    if (!fc) return;
    for (uint16_t i = 0; i < fc->audioCount; ++i) {
        BlobFree(fc->audio[i]->codecData);
        std::free(fc->audio[i]);
    }
    for (uint16_t i = 0; i < fc->videoCount; ++i) {
        BlobFree(fc->video[i]->codecData);
        std::free(fc->video[i]);
    }
    for (uint16_t i = 0; i < fc->otherCount; ++i) std::free(fc->other[i]);
    for (uint16_t i = 0; i < fc->extCount; ++i) {
        ExtStreamProps* e = fc->ext[i];
        for (uint16_t k = 0; k < e->nameCount; ++k) BlobFree(e->names[k].name);
        for (uint16_t k = 0; k < e->extCount; ++k) BlobFree(e->exts[k].info);
        std::free(e->names);
        std::free(e->exts);
        std::free(e);
    }
    for (auto& d : fc->description) BlobFree(d);
    for (uint32_t i = 0; i < fc->markerCount; ++i) BlobFree(fc->markers[i].desc);
    std::free(fc->markers);
    for (uint16_t i = 0; i < fc->descriptorCount; ++i) {
        BlobFree(fc->descriptors[i].name);
        BlobFree(fc->descriptors[i].value);
    }
    std::free(fc->descriptors);
    for (uint32_t i = 0; i < fc->codecCount; ++i) {
        BlobFree(fc->codecs[i].name);
        BlobFree(fc->codecs[i].desc);
        BlobFree(fc->codecs[i].info);
    }
    std::free(fc->codecs);
    for (uint16_t i = 0; i < fc->metadataCount; ++i) {
        BlobFree(fc->metadata[i].name);
        BlobFree(fc->metadata[i].data);
    }
    std::free(fc->metadata);
    Blob* blobs[] = {&fc->secretData,      &fc->protectionType, &fc->keyId,
                     &fc->licenseUrl,      &fc->extEncryption,  &fc->protectionMarker,
                     &fc->playReadyHeader, &fc->sampleId};
    for (Blob* b : blobs) BlobFree(*b);
    // Needs fc still allocated, so it comes before the final free.
    FreeIndexes(fc);
    std::free(fc);
}

}  // namespace asf
