// The Header Object: its objects, the stream records, the stream choice.
#include "AsfBytes.h"
#include "AsfInternal.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace asf {
namespace {

// Turns the header of an ASF file into the records of AsfFileContext and sets the parser up for
// the first data packet. ParseHeaderObjects gets the header bytes, from the caller's buffer or by
// reading them, and WalkObjects steps through them, handing each object to a parser chosen by its
// GUID. The parsers share one Walk, with the target context and the duplicate counts, but take
// their Reader by value, so none can move another's position. Streams and their extended
// properties may come in either order, so they are joined by stream number after the walk. Records
// hang on the context once allocated, so FreeFileContext can release what a failed parse left.
constexpr uint32_t kObjectHeader = 24;

// Objects of which a header may hold at most one.
enum OnceKind {
    // kOnceCount must stay last, because it sizes the seen array in Walk.
    kFileProps, kHeaderExt, kContentEnc, kExtContentEnc, kContentDesc, kMarker, kExtContentDesc,
    kScript, kSkipped, kBitrate, kCodecList, kProtSystem, kMetadata, kOnceCount
};

struct Walk {
    AsfParser* p;
    AsfFileContext* fc;
    const uint8_t* base;  // header bytes from file offset 30
    uint32_t baseSize;
    int seen[kOnceCount];
};

// Counts the object as a side effect, so call it once per object met. It is true for the first and
// false for each repeat, which the callers turn into ASF_E_DATA.
bool Once(Walk& w, OnceKind k) { return ++w.seen[k] == 1; }

// The memory is zeroed, so FreeFileContext can go over entries that a failed parse never filled. A
// count of 0 also gives null, so callers that accept empty lists test the count before they report
// missing memory.
template <class T>
T* AllocArray(uint32_t n) {
    return n ? static_cast<T*>(std::calloc(n, sizeof(T))) : nullptr;
}

// Copies n bytes from the reader into b; -10 when they are not there, -3 without memory.
int TakeBlob(Reader& r, Blob& b, uint32_t n) {
    const uint8_t* q = r.take(n);
    if (!q) return ASF_E_DATA;
    return BlobCopy(b, q, n) ? ASF_OK : ASF_E_MEMORY;
}

// A fallback for formats whose codec data brings no mask of its own; channel counts other than 1
// and 2 get 0.
uint32_t DefaultChannelMask(uint16_t channels) { return channels == 2 ? 3 : channels == 1 ? 4 : 0; }

int ParseFileProperties(Walk& w, Reader r) {
    // r.size leaves out the 24-byte object header, so it is added back: 104 bytes in all means 80
    // bytes of fields.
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
    // The comparison with the file size is left out in push mode.
    if (!w.p->pushMode && maxPacket > w.p->fileSize) return ASF_E_DATA;
    // The stored count has 64 bits and the field 32, so larger values stop at 0xFFFFFFFF instead
    // of wrapping to a small number.
    fc->packetCount = packets > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(packets);
    fc->broadcast = flags & 1;
    fc->prerollMs = preroll > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(preroll);
    // Play and send times are in units of 100 ns, while preroll is already in milliseconds. The
    // play time includes the preroll: 650,000,000 units are 65,000 ms, and with a preroll of 5,000
    // the duration is 60,000 ms. Broadcasts and play times no longer than the preroll give 0,
    // which also keeps the unsigned subtraction from wrapping.
    uint64_t playMs = play / 10000;
    uint64_t dur = (fc->broadcast || playMs <= preroll) ? 0 : playMs - preroll;
    fc->durationMs = dur > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(dur);
    uint64_t sendMs = send / 10000;
    fc->sendDurationMs = sendMs > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(sendMs);
    fc->packetSize = maxPacket;
    return ASF_OK;
}

// calloc leaves sampleIdIndex at 0, which is a valid index, so a new stream needs -1 here to say
// that it has no sample ID extension.
void ClearLink(StreamLink& l) {
    l.esp = nullptr;
    l.sampleIdIndex = -1;
}

// Reads the 18-byte fixed part, then lets the format tag decide which options to take from the
// codec data behind it. The codec data is copied, so the stream does not depend on the header
// buffer.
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
    // A cbSize larger than the stored bytes counts as no codec data. Formats that need none still
    // pass, while the cases below that read options fail on their cdLen test.
    uint32_t cdLen = cbSize <= extra ? cbSize : 0;
    a.wrapperTag = 0;
    a.formatTag = tag;
    uint32_t minLen160 = 22, minLen161 = 28, minLenPro = 36;
    // With this tag the last two bytes of the codec data hold the real format tag. They are cut
    // off before the copy, and the minimum lengths grow by the same 2. For example, cbSize 12
    // leaves 10 bytes of codec data, and a real tag of 0x0161 then needs tsLen of at least 30.
    if (tag == 0x5052) {
        if (cdLen < 2 || tsLen < 18u + cbSize) return ASF_E_DATA;
        a.wrapperTag = 0x5052;
        a.formatTag = Le16(cd + cdLen - 2);
        cdLen -= 2;
        minLen160 = 24, minLen161 = 30, minLenPro = 38;
    }
    a.bitsPerSample = bits;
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
        // Only unwrapped streams are forced to 16 bits; a wrapped one keeps the stored value.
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
        // The mask from the codec data replaces the default set above. The cdLen test of 18 covers
        // the furthest read here, two bytes at offset 16.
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

// ec may be null only when ecLen is 0, which is why the length is tested first. The caller must
// have checked its Reader before this, or ec[0] could be read through a null pointer.
int CheckAudioErrorCorrection(const uint8_t* ecType, const uint8_t* ec, uint32_t ecLen) {
    if (ecLen == 0) return ASF_OK;
    if (GuidIs(ecType, guid::AudioSpread)) return ec[0] > 1 ? ASF_E_DATA : ASF_OK;
    if (GuidIs(ecType, guid::NoErrorCorrection) || GuidIs(ecType, guid::OtherErrorCorrection)) return ASF_OK;
    return ASF_E_DATA;
}

int ParseVideoFormat(VideoStream& v, const uint8_t* ts, uint32_t tsLen) {
    // 51 bytes are 11 of stream fields (width, height, flags, format size) and the 40-byte bitmap
    // header; codec data starts right behind them.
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
    // formatDataSize counts the 40-byte bitmap header too, so only the excess is codec data, cut
    // to what is stored. With formatDataSize 60, a tsLen of 71 gives 20 bytes and a tsLen of 61
    // gives 10.
    if (v.formatDataSize > 40 && tsLen >= 52) {
        cdLen = v.formatDataSize - 40u;
        if (cdLen > tsLen - 51) cdLen = tsLen - 51;
    }
    constexpr uint32_t kPrdy = 0x59445250;  // "PRDY"
    // The last four bytes of the codec data hold the real compression code. It replaces PRDY in
    // biCompression, protectionFourCC remembers the wrapper, and the four bytes are left out of
    // the copy so that a decoder sees only its own data.
    if (v.biCompression == kPrdy) {
        if (cdLen < 4) return ASF_E_DATA;
        v.biCompression = Le32(ts + 51 + cdLen - 4);
        v.protectionFourCC = kPrdy;
        v.biSize -= 4;
        cdLen -= 4;
    }
    return BlobCopy(v.codecData, ts + 51, cdLen) ? ASF_OK : ASF_E_MEMORY;
}

int ParseStreamProperties(Walk& w, Reader r) {
    AsfFileContext* fc = w.fc;
    // 78 is the 24-byte object header and the 54 bytes of fixed fields read below.
    if (r.size + kObjectHeader < 78) return ASF_E_DATA;
    const uint8_t* type = r.take(16);
    const uint8_t* ecType = r.take(16);
    r.u64();  // time offset
    uint32_t tsLen = r.u32();
    uint32_t ecLen = r.u32();
    uint16_t flags = r.u16();
    r.u32();
    if (!r.ok) return ASF_E_DATA;
    // The low seven bits are the stream number, so flags of 0x8002 mean stream 2. LinkAndChoose
    // matches streams to their extended properties by this number.
    uint16_t number = flags & 0x7F;
    // A failed take shows up in r.ok, which the audio and video branches test before they use
    // these pointers. Other streams use neither block.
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
        // The stream joins the context before its format is parsed, so FreeFileContext can release
        // it if that parse fails. An audio stream without type data is kept with its format fields
        // at zero.
        fc->audio[fc->audioCount++] = a;
        return tsLen ? ParseAudioFormat(*a, ts, tsLen) : ASF_OK;
    }
    if (GuidIs(type, guid::VideoMedia)) {
        // Unlike audio, a video stream without type data is not recorded at all, so it can never
        // be selected.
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

int ParseContentEncryption(Walk& w, Reader r) {
    AsfFileContext* fc = w.fc;
    // Refused once a PlayReady header has been read. ParseProtectionSystem has the matching test
    // on oldDrm for the opposite order.
    if (fc->playReady || !Once(w, kContentEnc)) return ASF_E_DATA;
    Blob* fields[4] = {&fc->secretData, &fc->protectionType, &fc->keyId, &fc->licenseUrl};
    for (Blob* b : fields) {
        // The length argument is read from r before TakeBlob runs, so its take starts just behind
        // the length field. The other parsers use the same form.
        int res = TakeBlob(r, *b, r.u32());
        if (res) {
            // Fields copied before the failure are dropped too, so the context never holds half of
            // this object.
            for (Blob* f : fields) BlobFree(*f);
            return res;
        }
    }
    const Blob& t = fc->protectionType;
    // Accepts "DRM" with or without a terminating zero; a longer word such as "DRMX" does not
    // match.
    if (t.len >= 3 && std::memcmp(t.data, "DRM", 3) == 0 && (t.len == 3 || t.data[3] == 0))
        fc->oldDrm = fc->protectedContent = 1;
    return ASF_OK;
}

int ParseExtContentEncryption(Walk& w, Reader r) {
    if (w.fc->playReady || !Once(w, kExtContentEnc)) return ASF_E_DATA;
    return TakeBlob(r, w.fc->extEncryption, r.u32());
}

int ParseContentDescription(Walk& w, Reader r) {
    if (!Once(w, kContentDesc)) return ASF_E_DATA;
    uint16_t lens[5];
    // The five lengths stand together ahead of the five strings, so they must be read before the
    // first copy.
    for (auto& l : lens) l = r.u16();
    for (int i = 0; i < 5; ++i)
        if (int res = TakeBlob(r, w.fc->description[i], lens[i])) return res;
    return ASF_OK;
}

int ParseMarkers(Walk& w, Reader r) {
    AsfFileContext* fc = w.fc;
    if (!Once(w, kMarker)) return ASF_E_DATA;
    r.take(16);
    uint32_t count = r.u32();
    r.u16();
    uint16_t nameLen = r.u16();
    r.take(nameLen);
    // Each marker takes at least 30 bytes: the count cannot exceed what is stored.
    if (!r.ok || count == 0 || count > r.left() / 30) return ASF_E_DATA;
    fc->markers = AllocArray<Marker>(count);
    if (!fc->markers) return ASF_E_MEMORY;
    // Set before the loop so that FreeFileContext reaches the descriptions already copied if a
    // later marker fails. Entries not yet filled are zero.
    fc->markerCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        Marker& m = fc->markers[i];
        m.offset = r.u64();
        m.presTime = r.u64();
        m.entryLength = r.u16();
        m.sendTime = r.u32();
        m.flags = r.u32();
        m.descLength = r.u32();
        // descLength counts 16-bit units. Comparing it with half of the remaining bytes keeps the
        // doubling below from overflowing 32 bits.
        if (m.descLength > r.left() / 2) return ASF_E_DATA;
        if (int res = TakeBlob(r, m.desc, m.descLength * 2)) return res;
    }
    return ASF_OK;
}

int ParseExtContentDescription(Walk& w, Reader r) {
    AsfFileContext* fc = w.fc;
    if (!Once(w, kExtContentDesc)) return ASF_E_DATA;
    uint16_t count = r.u16();
    // A descriptor takes at least 6 bytes: name length, value type and value length. The test
    // limits the allocation to what the object can hold.
    if (!r.ok || count > r.left() / 6) return ASF_E_DATA;
    fc->descriptors = AllocArray<ExtDescriptor>(count);
    if (count && !fc->descriptors) return ASF_E_MEMORY;
    fc->descriptorCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        ExtDescriptor& d = fc->descriptors[i];
        if (int res = TakeBlob(r, d.name, r.u16())) return res;
        d.valueType = r.u16();
        if (int res = TakeBlob(r, d.value, r.u16())) return res;
    }
    return ASF_OK;
}

int ParseBitrates(Walk& w, Reader r) {
    AsfFileContext* fc = w.fc;
    if (!Once(w, kBitrate)) return ASF_E_DATA;
    uint16_t count = r.u16();
    // The records go into a fixed array in the context, so the count must be checked before the
    // first write.
    if (count > kMaxBitrateRecords) return ASF_E_BITRATE_RECORDS;
    for (uint32_t i = 0; i < count; ++i) {
        fc->bitrates[i].flags = r.u16();
        fc->bitrates[i].avg = r.u32();
    }
    if (!r.ok) return ASF_E_DATA;
    // Count and present flag are set only after the whole list was read, so a cut-off list is
    // never reported as present.
    fc->bitrateCount = count;
    fc->bitratePresent = 1;
    return ASF_OK;
}

int ParseCodecList(Walk& w, Reader r) {
    AsfFileContext* fc = w.fc;
    if (!Once(w, kCodecList)) return ASF_E_DATA;
    r.take(16);
    uint32_t count = r.u32();
    // The smallest entry is 8 bytes: the type and three lengths.
    if (!r.ok || count > r.left() / 8) return ASF_E_DATA;
    fc->codecs = AllocArray<CodecEntry>(count);
    if (count && !fc->codecs) return ASF_E_MEMORY;
    fc->codecCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        CodecEntry& c = fc->codecs[i];
        c.type = r.u16();
        // Name and description lengths count 16-bit units and are doubled to bytes; the info
        // length is already in bytes.
        if (int res = TakeBlob(r, c.name, r.u16() * 2u)) return res;
        if (int res = TakeBlob(r, c.desc, r.u16() * 2u)) return res;
        if (int res = TakeBlob(r, c.info, r.u16())) return res;
    }
    return ASF_OK;
}

int ParseProtectionSystem(Walk& w, Reader r) {
    AsfFileContext* fc = w.fc;
    if (fc->oldDrm || !Once(w, kProtSystem)) return ASF_E_DATA;
    const uint8_t* sys = r.take(16);
    uint32_t version = r.u32();
    uint32_t size = r.u32();
    // A size below the remaining bytes fails here and one above them fails in TakeBlob, so the
    // PlayReady header must fill the object exactly.
    if (!r.ok || !GuidIs(sys, guid::PlayReadySystem) || version != 1 || size < r.left())
        return ASF_E_PROTECTION_SYSTEM;
    if (int res = TakeBlob(r, fc->playReadyHeader, size)) return res;
    fc->playReady = fc->protectedContent = 1;
    return ASF_OK;
}

// "AspectRatioX" needs 24 bytes; 26 bytes with a zero at the end also match, but any other
// trailing byte does not.
bool NameIs(const Blob& name, const char* ascii) {
    size_t n = std::strlen(ascii);
    // UTF-16 compared over the record's own length; a terminating zero may follow.
    if (name.len < n * 2) return false;
    for (size_t i = 0; i < n; ++i)
        if (name.data[2 * i] != static_cast<uint8_t>(ascii[i]) || name.data[2 * i + 1] != 0) return false;
    for (size_t i = n * 2; i < name.len; ++i)
        if (name.data[i] != 0) return false;
    return true;
}

// Shorter values are padded with zeros, so the bytes 10 00 (hex) give 16. Zero and empty values
// become 1, so that neither side of the ratio is ever 0.
uint32_t First32(const Blob& b) {
    uint8_t v[4] = {};
    if (b.len) std::memcpy(v, b.data, b.len < 4 ? b.len : 4);
    uint32_t x = Le32(v);
    return x ? x : 1;
}

int ParseMetadata(Walk& w, Reader r) {
    AsfFileContext* fc = w.fc;
    if (!Once(w, kMetadata)) return ASF_E_DATA;
    uint16_t count = r.u16();
    // 12 bytes are the fixed fields of a record, ahead of its name and data.
    if (!r.ok || count > r.left() / 12) return ASF_E_DATA;
    fc->metadata = AllocArray<MetadataRecord>(count);
    if (count && !fc->metadata) return ASF_E_MEMORY;
    fc->metadataCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        MetadataRecord& m = fc->metadata[i];
        m.languageIndex = r.u16();
        m.streamNumber = r.u16();
        uint16_t nameLen = r.u16();
        m.dataType = r.u16();
        uint32_t dataLen = r.u32();
        if (int res = TakeBlob(r, m.name, nameLen)) return res;
        if (int res = TakeBlob(r, m.data, dataLen)) return res;
        // The stream number is not looked at, so the last matching record wins. ProbeAspectRatio
        // runs after the walk and may replace both values.
        if (NameIs(m.name, "AspectRatioX")) w.p->aspectX = First32(m.data);
        if (NameIs(m.name, "AspectRatioY")) w.p->aspectY = First32(m.data);
    }
    return ASF_OK;
}

// Declared ahead because the recursion runs both ways: WalkObjects reaches ParseExtStreamProps and
// ParseHeaderExtension, and both call it again for nested objects.
int WalkObjects(Walk& w, uint32_t begin, uint32_t end, bool inner);

// objectEnd is the object's end as an offset in the header bytes. The Reader knows only its own
// position, so this is needed to find the place of an embedded object for WalkObjects.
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
    // A name takes at least 4 bytes (language and length) and an extension at least 22 (GUID, data
    // size and info length).
    if (names > r.left() / 4 || exts > r.left() / 22) return ASF_E_DATA;
    e->names = AllocArray<StreamName>(names);
    e->exts = AllocArray<ExtSystem>(exts);
    if ((names && !e->names) || (exts && !e->exts)) return ASF_E_MEMORY;
    for (uint32_t i = 0; i < names; ++i) {
        e->names[i].language = r.u16();
        if (int res = TakeBlob(r, e->names[i].name, r.u16())) return res;
        // The count moves on only after the copy worked, so FreeFileContext visits just the
        // finished entries; the extensions below do the same.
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
        // Looks at the next object without consuming it, so r.left() still gives its start: with
        // objectEnd 1000 and 120 bytes left it begins at 880. Trailing bytes that are not a
        // fitting Stream Properties Object are ignored.
        const uint8_t* o = r.p + r.pos;
        uint64_t size = Le64(o + 16);
        if (GuidIs(o, guid::StreamProperties) && size >= kObjectHeader && size <= r.left()) {
            uint32_t at = objectEnd - r.left();
            // The range covers exactly one object, and inner is false because Stream Properties
            // are handled by ParseOuterObject.
            return WalkObjects(w, at, at + static_cast<uint32_t>(size), false);
        }
    }
    return ASF_OK;
}

int ParseHeaderExtension(Walk& w, Reader r, uint32_t dataBegin) {
    if (!Once(w, kHeaderExt)) return ASF_E_DATA;
    r.take(16);
    uint16_t reserved = r.u16();
    uint32_t size = r.u32();
    if (!r.ok || reserved != 6 || size > r.left()) return ASF_E_DATA;
    // The nested objects start behind 22 bytes of fields: a GUID, the 16-bit value and the 32-bit
    // size. Passing true sends them to ParseInnerObject.
    return WalkObjects(w, dataBegin + 22, dataBegin + 22 + size, true);
}

// Handles the objects found inside the header extension. Unknown ones return ASF_OK, so the walk
// steps over them.
int ParseInnerObject(Walk& w, const uint8_t* id, Reader r, uint32_t dataBegin) {
    if (GuidIs(id, guid::Metadata)) return ParseMetadata(w, r);
    if (GuidIs(id, guid::ExtStreamProps)) return ParseExtStreamProps(w, r, dataBegin + r.size);
    if (GuidIs(id, guid::ProtectionMarker)) {
        AsfFileContext* fc = w.fc;
        fc->protectionMarkerType = r.u32();
        if (!r.ok) return ASF_E_DATA;
        if (int res = TakeBlob(r, fc->protectionMarker, r.left())) return res;
        // Setting oldDrm makes a Protection System Object met later fail.
        fc->oldDrm = fc->protectedContent = 1;
    }
    return ASF_OK;
}

// Handles the objects at the top level of the header and the Stream Properties embedded in
// extended ones. Unknown GUIDs are skipped without an error.
int ParseOuterObject(Walk& w, const uint8_t* id, Reader r, uint32_t dataBegin) {
    using namespace guid;
    if (GuidIs(id, FileProperties)) return ParseFileProperties(w, r);
    if (GuidIs(id, StreamProperties)) return ParseStreamProperties(w, r);
    if (GuidIs(id, ContentEncryption)) return ParseContentEncryption(w, r);
    if (GuidIs(id, ExtContentEncryption)) return ParseExtContentEncryption(w, r);
    if (GuidIs(id, ContentDescription)) return ParseContentDescription(w, r);
    // Qualified because Marker also names the struct that ParseMarkers fills.
    if (GuidIs(id, guid::Marker)) return ParseMarkers(w, r);
    if (GuidIs(id, ExtContentDescription)) return ParseExtContentDescription(w, r);
    // Script commands are not read; they are only counted, to refuse a second one.
    if (GuidIs(id, ScriptCommand)) return Once(w, kScript) ? ASF_OK : ASF_E_DATA;
    if (GuidIs(id, SkippedOnce)) return Once(w, kSkipped) ? ASF_OK : ASF_E_DATA;
    if (GuidIs(id, StreamBitrate)) return ParseBitrates(w, r);
    if (GuidIs(id, CodecList)) return ParseCodecList(w, r);
    if (GuidIs(id, HeaderExtension)) return ParseHeaderExtension(w, r, dataBegin);
    if (GuidIs(id, ProtectionSystem)) return ParseProtectionSystem(w, r);
    return ASF_OK;
}

// Walks the objects in [begin, end) of the header bytes; each must lie wholly inside.
int WalkObjects(Walk& w, uint32_t begin, uint32_t end, bool inner) {
    uint32_t at = begin;
    while (at < end) {
        if (end - at < kObjectHeader) return ASF_E_DATA;
        const uint8_t* o = w.base + at;
        uint64_t size = Le64(o + 16);
        // The 64-bit size is checked before it is narrowed. The lower limit makes each round move
        // forward, and the upper one keeps the Reader and the next position inside the range.
        if (size < kObjectHeader || size > end - at) return ASF_E_DATA;
        uint32_t n = static_cast<uint32_t>(size);
        Reader r(o + kObjectHeader, n - kObjectHeader);
        uint32_t dataBegin = at + kObjectHeader;
        int res = inner ? ParseInnerObject(w, o, r, dataBegin) : ParseOuterObject(w, o, r, dataBegin);
        if (res) return res;
        at += n;
    }
    return at == end ? ASF_OK : ASF_E_DATA;
}

// If several streams share a number, the first one in header order is returned.
template <class S>
S* FirstWithNumber(S* const* list, uint16_t count, uint16_t number) {
    for (uint16_t i = 0; i < count; ++i)
        if (list[i]->streamNumber == number) return list[i];
    return nullptr;
}

// Adds up the extension sizes of the stream and notes the first sample ID extension. With sizes 2,
// 16 and 4 and the sample ID second, the index is 1, sampleIdSize 16 and extDataSize 22.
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

// Joins each extended properties record to its streams, and picks one audio and one video stream.
// The first record with language index 0 that matches a stream decides; linking goes on for all
// records, chosen or not. If two records carry the same number, the later link stays.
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
        if (OtherStream* o = FirstWithNumber(fc->other, fc->otherCount, e->streamNumber)) Link(o->link, e);
    }
    // Without such a record the last audio stream in the header is taken; video below follows the
    // same rule.
    if (!audioChosen && fc->audioCount) {
        p->audioSel = fc->audio[fc->audioCount - 1]->streamNumber;
        p->audio.ended = 0;
    }
    if (!videoChosen && fc->videoCount) {
        p->videoSel = fc->video[fc->videoCount - 1]->streamNumber;
        p->video.ended = 0;
    }
}

// The table points at the links inside the stream records rather than copying them, so it is valid
// only as long as those records live. The order is audio, video, others.
void BuildStreamTable(AsfFileContext* fc) {
    uint32_t n = 0;
    for (uint16_t i = 0; i < fc->audioCount; ++i) fc->table[n++] = {fc->audio[i]->streamNumber, kAudio, &fc->audio[i]->link};
    for (uint16_t i = 0; i < fc->videoCount; ++i) fc->table[n++] = {fc->video[i]->streamNumber, kVideo, &fc->video[i]->link};
    for (uint16_t i = 0; i < fc->otherCount; ++i) fc->table[n++] = {fc->other[i]->streamNumber, kOther, &fc->other[i]->link};
    fc->tableCount = n;
    fc->streamCount = static_cast<uint16_t>(n);
    fc->tableValid = 1;
}

void SetPacketBounds(AsfParser* p) {
    AsfFileContext* fc = p->fc;
    fc->endBound = p->fileSize;
    if (fc->packetCount) {
        // endBound is where the last packet starts, not where it ends. With firstPacket 5050, 100
        // packets and a size of 3200 it is 5050 + 99 * 3200 = 321850. The cast makes the product
        // 64 bits wide, since large files exceed 32. A packet count of 0 leaves the file size as
        // the bound.
        uint64_t bound = fc->firstPacket + static_cast<uint64_t>(fc->packetCount - 1) * fc->packetSize;
        if (bound < fc->endBound) fc->endBound = bound;
    }
    fc->curPacket = fc->nextPacket = fc->firstPacket;
    // Keeps the size stated in the header; ProbeAspectRatio restores packetSize from it after
    // reading packets.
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
    // File Properties are required, since the packet size and count used by SetPacketBounds come
    // from there.
    if (w.seen[kFileProps] != 1 || w.seen[kHeaderExt] > 1) return ASF_E_DATA;
    // Must follow the complete walk, because a stream and its extended properties can appear in
    // either order.
    LinkAndChoose(p);
    BuildStreamTable(fc);
    SetPacketBounds(p);
    return ASF_OK;
}

}  // namespace

// With buf the header is parsed from the caller's bytes, and ASF_NEED_DATA means call again with
// more; nothing has been stored by then. Without buf the bytes are read through ReadOwned and must
// be given back with ReleaseOwned on the way out.
int ParseHeaderObjects(AsfParser* p, const uint8_t* buf, uint32_t len) {
    AsfFileContext* fc = p->fc;
    if (buf && len < 30) return ASF_NEED_DATA;
    const uint8_t* head = buf;
    if (!buf) {
        int r = ReadOwned(p, 0, 30, &head);
        if (r) {
            ReleaseOwned(p);
            // A result of 1 from ReadOwned is reported as bad data; other non-zero results go to
            // the caller as they are.
            return r == 1 ? ASF_E_DATA : r;
        }
    }
    uint64_t size64 = Le64(head + 16);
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
    // A header of exactly 30 bytes has no objects, so nothing is read and rest stays null;
    // WalkHeader then fails for lack of File Properties.
    if (!buf && size > 30) {
        int r = ReadOwned(p, 30, size - 30, &rest);
        if (r) {
            ReleaseOwned(p);
            return r == 1 ? ASF_E_DATA : r;
        }
    }
    fc->headerSize = size;
    // The first packet follows the header and the 50 bytes that open the Data Object: size 5000
    // gives 5050.
    fc->firstPacket = static_cast<uint64_t>(size) + 50;
    int res = WalkHeader(p, rest, size);
    // Only now can the bytes go, since the walk reads them in place. The records keep their own
    // copies.
    if (!buf) ReleaseOwned(p);
    if (res) return res;

    if (fc->videoCount) {
        res = ReadIndexObjects(p);
        // Only a stop or missing memory ends the parse here; after other errors it goes on.
        if (res == ASF_STOPPED || res == ASF_E_MEMORY) return res;
    }
    p->seekable = !fc->broadcast;
    p->audioOnly = fc->audioCount && !fc->videoCount;
    // Needs the selected video stream, its link and the packet bounds, all set up by WalkHeader.
    ProbeAspectRatio(p);
    // Set last, so a parse that failed on the way never looks finished.
    p->headerParsed = 1;
    return ASF_OK;
}

// Accepts null and a context left half filled by a failed parse. Blobs inside a record must be
// freed before the record or array that holds them.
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
    // A new single Blob in the context must be added to this list, or its memory is lost.
    Blob* blobs[] = {&fc->secretData, &fc->protectionType, &fc->keyId, &fc->licenseUrl,
                     &fc->extEncryption, &fc->protectionMarker, &fc->playReadyHeader, &fc->sampleId};
    for (Blob* b : blobs) BlobFree(*b);
    FreeIndexes(fc);
    std::free(fc);
}

}  // namespace asf
