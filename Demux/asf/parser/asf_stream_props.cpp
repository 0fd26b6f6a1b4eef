// Stream Properties and Extended Stream Properties: the stream records.
#include "asf_header_walk.h"

#include <cstring>

namespace asf::header {
namespace {

// Builds the stream records of the file context from the two kinds of stream object.
// ParseStreamProperties sorts by media type and passes the format data to the audio or video
// parser, while ParseExtStreamProps stores the extended fields and can send an embedded stream
// object back through WalkObjects. Records start zeroed and enter the context's arrays before
// their details are parsed, so after a failure they are still reachable from the context.
uint32_t DefaultChannelMask(uint16_t channels) { return channels == 2 ? 3 : channels == 1 ? 4 : 0; }

// The zero left by calloc would read as a valid index, so "none" has to be written as -1.
void ClearLink(StreamLink& l) {
    l.esp = nullptr;
    l.sampleIdIndex = -1;
}

int ParseAudioFormat(AudioStream& a, const uint8_t* ts, uint32_t tsLen) {
    Reader r(ts, tsLen);
    uint16_t tag = r.u16();
    a.channels = r.u16();
    a.samplesPerSec = r.u32();
    a.avgBytesPerSec = r.u32();
    a.blockAlign = r.u16();
    uint16_t bits = r.u16();
    uint16_t cbSize = r.u16();
    if (!r.ok) return ASF_E_DATA;
    // The codec data: cbSize bytes after the structure, only when stored.
    uint32_t extra = tsLen - 18;
    const uint8_t* cd = ts + 18;
    // A cbSize larger than what is stored counts as no codec data instead of failing; formats that
    // need some refuse it below.
    uint32_t cdLen = cbSize <= extra ? cbSize : 0;
    a.wrapperTag = 0;
    a.formatTag = tag;
    uint32_t minLen160 = 22, minLen161 = 28, minLenPro = 36;
    // The wrapper tag hides the real format tag in the last two bytes of the codec data. With
    // cbSize 12 it is read at offset 10 and 10 bytes remain. The minimum lengths grow by the same
    // two bytes.
    if (tag == 0x5052) {
        if (cdLen < 2 || tsLen < 18u + cbSize) return ASF_E_DATA;
        a.wrapperTag = 0x5052;
        a.formatTag = Le16(cd + cdLen - 2);
        cdLen -= 2;
        minLen160 = 24, minLen161 = 30, minLenPro = 38;
    }
    a.bitsPerSample = bits;
    // Stereo gives 3, mono 4 and other counts 0; formats 0x0162 and 0x0163 replace this with the
    // mask they store.
    a.channelMask = DefaultChannelMask(a.channels);
    switch (a.formatTag) {
        case 0x000A:
            if (a.wrapperTag == 0) {
                if (tsLen < 18) return ASF_E_DATA;
                a.bitsPerSample = 16;
            }
            break;
        case 0x0160:
            if (tsLen < minLen160 || cdLen < 4) return ASF_E_DATA;
            a.encodeOptions = Le16(cd + 2);
            if (a.wrapperTag == 0) a.bitsPerSample = 16;
            break;
        case 0x0161:
            if (tsLen < minLen161 || cdLen < 6) return ASF_E_DATA;
            a.encodeOptions = Le16(cd + 4);
            if (a.wrapperTag == 0) a.bitsPerSample = 16;
            break;
        case 0x0162:
        case 0x0163:
            if (tsLen < minLenPro || cdLen < 18) return ASF_E_DATA;
            a.channelMask = Le32(cd + 2);
            a.codecValue = Le32(cd + 10);
            a.encodeOptions = Le16(cd + 14);
            a.advEncodeOptions = Le16(cd + 16);
            break;
        default:
            if (a.wrapperTag == 0 && a.bitsPerSample == 0) a.bitsPerSample = 16;
            break;
    }
    return BlobCopy(a.codecData, cd, cdLen) ? ASF_OK : ASF_E_MEMORY;
}

int CheckAudioErrorCorrection(const uint8_t* ecType, const uint8_t* ec, uint32_t ecLen) {
    if (ecLen == 0) return ASF_OK;
    // The length test above guarantees that ec[0] exists. The caller has to check the reader
    // first, as a cut-off object has no bytes behind ec.
    if (GuidIs(ecType, guid::AudioSpread)) return ec[0] > 1 ? ASF_E_DATA : ASF_OK;
    if (GuidIs(ecType, guid::NoErrorCorrection) || GuidIs(ecType, guid::OtherErrorCorrection))
        return ASF_OK;
    return ASF_E_DATA;
}

int ParseVideoFormat(VideoStream& v, const uint8_t* ts, uint32_t tsLen) {
    if (tsLen < 51) return ASF_E_DATA;
    Reader r(ts, tsLen);
    v.width = r.u32();
    v.height = r.u32();
    v.reservedFlags = r.u8();
    v.formatDataSize = r.u16();
    v.biSize = r.u32();
    v.biWidth = static_cast<int32_t>(r.u32());
    v.biHeight = static_cast<int32_t>(r.u32());
    v.biPlanes = r.u16();
    v.biBitCount = r.u16();
    v.biCompression = r.u32();
    v.biSizeImage = r.u32();
    v.biXPels = r.u32();
    v.biYPels = r.u32();
    v.biClrUsed = r.u32();
    v.biClrImportant = r.u32();
    if (!r.ok || v.reservedFlags != 2) return ASF_E_DATA;
    uint32_t cdLen = 0;
    if (v.formatDataSize > 40 && tsLen >= 52) {
        cdLen = v.formatDataSize - 40u;
        // Cut to the bytes present: formatDataSize 50 asks for 10, but with tsLen 56 only 5 follow
        // the 51 fixed bytes.
        if (cdLen > tsLen - 51) cdLen = tsLen - 51;
    }
    constexpr uint32_t kPrdy = 0x59445250;  // "PRDY"
    // The real compression code is in the last four bytes of the codec data. With 20 bytes it is
    // read at offset 16, 16 are kept, and biSize shrinks by four to match.
    if (v.biCompression == kPrdy) {
        if (cdLen < 4) return ASF_E_DATA;
        v.biCompression = Le32(ts + 51 + cdLen - 4);
        v.protectionFourCC = kPrdy;
        v.biSize -= 4;
        cdLen -= 4;
    }
    return BlobCopy(v.codecData, ts + 51, cdLen) ? ASF_OK : ASF_E_MEMORY;
}

}  // namespace

int ParseStreamProperties(Walk& w, Reader r) {
    AsfFileContext* fc = w.fc;
    if (r.size + kObjectHeader < 78) return ASF_E_DATA;
    const uint8_t* type = r.take(16);
    const uint8_t* ecType = r.take(16);
    r.u64();  // time offset
    uint32_t tsLen = r.u32();
    uint32_t ecLen = r.u32();
    uint16_t flags = r.u16();
    r.u32();
    if (!r.ok) return ASF_E_DATA;
    // The low seven bits are the stream number, so flags of 0x8003 give stream 3.
    uint16_t number = flags & 0x7F;
    // Either take may run out of data. Audio and video test r.ok before using the pointers, while
    // other streams need neither and are recorded anyway.
    const uint8_t* ts = tsLen ? r.take(tsLen) : nullptr;
    const uint8_t* ec = ecLen ? r.take(ecLen) : nullptr;

    if (GuidIs(type, guid::AudioMedia)) {
        if (fc->audioCount >= kMaxAudio) return ASF_E_DATA;
        if (!r.ok) return ASF_E_DATA;
        int res = CheckAudioErrorCorrection(ecType, ec, ecLen);
        if (res) return res;
        auto* a = static_cast<AudioStream*>(std::calloc(1, sizeof(AudioStream)));
        if (!a) return ASF_E_MEMORY;
        ClearLink(a->link);
        a->streamNumber = number;
        fc->audio[fc->audioCount++] = a;
        return tsLen ? ParseAudioFormat(*a, ts, tsLen) : ASF_OK;
    }
    if (GuidIs(type, guid::VideoMedia)) {
        // Video without format data is passed over and leaves no record.
        if (tsLen == 0) return ASF_OK;
        if (!r.ok || !GuidIs(ecType, guid::NoErrorCorrection)) return ASF_E_DATA;
        if (fc->videoCount >= kMaxVideo) return ASF_E_DATA;
        auto* v = static_cast<VideoStream*>(std::calloc(1, sizeof(VideoStream)));
        if (!v) return ASF_E_DATA;
        ClearLink(v->link);
        v->streamNumber = number;
        fc->video[fc->videoCount++] = v;
        return ParseVideoFormat(*v, ts, tsLen);
    }
    if (fc->otherCount >= kMaxOther) return ASF_E_DATA;
    auto* o = static_cast<OtherStream*>(std::calloc(1, sizeof(OtherStream)));
    if (!o) return ASF_E_MEMORY;
    ClearLink(o->link);
    o->streamNumber = number;
    fc->other[fc->otherCount++] = o;
    return ASF_OK;
}

int ParseExtStreamProps(Walk& w, Reader r, uint32_t objectEnd) {
    AsfFileContext* fc = w.fc;
    if (fc->extCount >= kMaxExtProps) return ASF_E_DATA;
    auto* e = static_cast<ExtStreamProps*>(std::calloc(1, sizeof(ExtStreamProps)));
    if (!e) return ASF_E_MEMORY;
    fc->ext[fc->extCount++] = e;
    e->startTime = r.u64();
    e->endTime = r.u64();
    e->dataBitrate = r.u32();
    e->bufferSize = r.u32();
    e->initialFullness = r.u32();
    e->altDataBitrate = r.u32();
    e->altBufferSize = r.u32();
    e->altInitialFullness = r.u32();
    e->maxObjectSize = r.u32();
    e->flags = r.u32();
    e->streamNumber = r.u16();
    e->languageIndex = r.u16();
    e->avgTimePerFrame = r.u64();
    uint16_t names = r.u16();
    uint16_t exts = r.u16();
    if (!r.ok) return ASF_OK;  // the fields are read as far as the object holds them
    // A name takes at least 4 bytes and an extension at least 22, so 100 bytes left allow 25 names
    // or 4 extensions. This bounds the allocations by the real object size.
    if (names > r.left() / 4 || exts > r.left() / 22) return ASF_E_DATA;
    e->names = AllocArray<StreamName>(names);
    e->exts = AllocArray<ExtSystem>(exts);
    if ((names && !e->names) || (exts && !e->exts)) return ASF_E_MEMORY;
    for (uint32_t i = 0; i < names; ++i) {
        e->names[i].language = r.u16();
        if (int res = TakeBlob(r, e->names[i].name, r.u16())) return res;
        // Raised after each complete entry, so a failure midway leaves a count that covers only
        // filled ones.
        e->nameCount = static_cast<uint16_t>(i + 1);
    }
    for (uint32_t i = 0; i < exts; ++i) {
        const uint8_t* g = r.take(16);
        if (!g) return ASF_E_DATA;
        std::memcpy(e->exts[i].guid, g, 16);
        e->exts[i].dataSize = r.u16();
        if (int res = TakeBlob(r, e->exts[i].info, r.u32())) return res;
        e->extCount = static_cast<uint16_t>(i + 1);
    }
    // An embedded Stream Properties Object may follow.
    if (r.left() >= kObjectHeader) {
        const uint8_t* o = r.p + r.pos;
        uint64_t size = Le64(o + 16);
        if (GuidIs(o, guid::StreamProperties) && size >= kObjectHeader && size <= r.left()) {
            // The unread bytes end at objectEnd, so an end of 1000 with 100 bytes left puts the
            // embedded object at 900.
            uint32_t at = objectEnd - r.left();
            return WalkObjects(w, at, at + static_cast<uint32_t>(size), false);
        }
    }
    return ASF_OK;
}

}  // namespace asf::header
