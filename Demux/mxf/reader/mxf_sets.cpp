// Header metadata: primer pack, local sets and their tags, strong references.
#include "mxf_keys.h"
#include "mxfreader/mxf_parser.h"

#include <new>

using namespace MXF;

namespace {

// Reads one tag's value in the forms the local sets use.
class TagReader {
public:
    TagReader(CMxfParser& parser, CMxfByteStream& bs, uint16_t size)
        : m_parser(parser), m_bs(bs), m_size(size) {}

    void Get(BYTE& v) { v = static_cast<BYTE>(m_bs.ReadByte()); }
    void Get(bool& v) { v = m_bs.ReadByte() != 0; }
    void Get(uint16_t& v) { v = m_bs.ReadBE16(); }
    void Get(uint32_t& v) { v = m_bs.ReadBE32(); }
    void Get(uint64_t& v) { v = m_bs.ReadBE64(); }
    template <size_t N>
    void Get(std::array<BYTE, N>& v) {
        if (m_bs.Read(v.data(), static_cast<int>(N)) != static_cast<int>(N)) v.fill(0);
    }
    void Get(Rational& v) {
        v.num = static_cast<int32_t>(m_bs.ReadBE32());
        v.den = static_cast<int32_t>(m_bs.ReadBE32());
    }
    void Get(Timestamp& v) {
        v.year = m_bs.ReadBE16();
        BYTE* parts[] = {&v.month, &v.day, &v.hour, &v.minute, &v.second, &v.quarterMs};
        for (BYTE* p : parts) *p = static_cast<BYTE>(m_bs.ReadByte());
    }
    bool Get(std::string& v) { return m_parser.ReadText(m_size, &v); }
    void Get(RefBatch& v) { GetBatch(v, 16); }
    void Get(U32Batch& v) { GetBatch(v, 4); }

    // Each reader answers 1 when the tag was read, 0 when it failed.
    template <class T>
    int Read(T& field) {
        if constexpr (std::is_same_v<T, std::string>)
            return Get(field) ? 1 : 0;
        else
            Get(field);
        return 1;
    }
    template <class T>
    int Read(Opt<T>& field) {
        T value{};
        if (!Read(value)) return 0;
        field = value;
        return 1;
    }

private:
    template <class V>
    void GetBatch(V& v, int itemSize) {
        uint32_t count = m_bs.ReadBE32();
        m_bs.ReadBE32();  // item length, not trusted
        // A batch cannot hold more items than its tag has bytes for.
        uint32_t room = m_size >= 8 ? (m_size - 8u) / static_cast<uint32_t>(itemSize) : 0;
        if (count > room) count = room;
        v.clear();
        v.resize(count);
        for (auto& item : v) Get(item);
    }

    CMxfParser& m_parser;
    CMxfByteStream& m_bs;
    uint16_t m_size;
};

constexpr int kUnknown = -1;

int ReadCommon(TagReader& r, uint16_t tag, CInterChangeObject* o) {
    switch (tag) {
        case 0x3C0A:
            return r.Read(o->InstanceUID);
        case 0x0102:
            return r.Read(o->GenerationUID);
        case 0x0101:
            return r.Read(o->ObjectClass);
    }
    return kUnknown;
}

#define CHAIN(base)                        \
    do {                                   \
        int res_ = base;                   \
        if (res_ != kUnknown) return res_; \
    } while (0)

int ReadPreface(TagReader& r, uint16_t tag, CPreface* o) {
    CHAIN(ReadCommon(r, tag, o));
    switch (tag) {
        case 0x3B02:
            return r.Read(o->LastModifiedDate);
        case 0x3B03:
            return r.Read(o->ContentStorage);
        case 0x3B05:
            return r.Read(o->Version);
        case 0x3B06:
            return r.Read(o->Identifications);
        case 0x3B07:
            return r.Read(o->ObjectModelVersion);
        case 0x3B08:
            return r.Read(o->PrimaryPackage);
        case 0x3B09:
            return r.Read(o->OperationalPattern);
        case 0x3B0A:
            return r.Read(o->EssenceContainers);
        case 0x3B0B:
            return r.Read(o->DMSchemes);
    }
    return kUnknown;
}

int ReadIdentification(TagReader& r, uint16_t tag, CIdentification* o) {
    CHAIN(ReadCommon(r, tag, o));
    switch (tag) {
        case 0x3C01:
            return r.Read(o->CompanyName);
        case 0x3C02:
            return r.Read(o->ProductName);
        case 0x3C03:
            return r.Read(o->ProductVersion);
        case 0x3C04:
            return r.Read(o->VersionString);
        case 0x3C05:
            return r.Read(o->ProductUID);
        case 0x3C06:
            return r.Read(o->ModificationDate);
        case 0x3C07:
            return r.Read(o->ToolkitVersion);
        case 0x3C08:
            return r.Read(o->Platform);
        case 0x3C09:
            return r.Read(o->ThisGenerationUID);
    }
    return kUnknown;
}

int ReadContentStorage(TagReader& r, uint16_t tag, CContentStorage* o) {
    CHAIN(ReadCommon(r, tag, o));
    switch (tag) {
        case 0x1901:
            return r.Read(o->Packages);
        case 0x1902:
            return r.Read(o->EssenceContainerData);
    }
    return kUnknown;
}

int ReadEssenceContainerData(TagReader& r, uint16_t tag, CEssenceContainerData* o) {
    CHAIN(ReadCommon(r, tag, o));
    switch (tag) {
        case 0x2701:
            return r.Read(o->LinkedPackageUID);
        case 0x3F06:
            return r.Read(o->IndexSID);
        case 0x3F07:
            return r.Read(o->BodySID);
    }
    return kUnknown;
}

int ReadPackage(TagReader& r, uint16_t tag, CGenericPackage* o) {
    CHAIN(ReadCommon(r, tag, o));
    switch (tag) {
        case 0x4401:
            return r.Read(o->PackageUID);
        case 0x4402:
            return r.Read(o->Name);
        case 0x4403:
            return r.Read(o->Tracks);
        case 0x4404:
            return r.Read(o->PackageModifiedDate);
        case 0x4405:
            return r.Read(o->PackageCreationDate);
    }
    if (auto* sp = dynamic_cast<CSourcePackage*>(o); sp && tag == 0x4701)
        return r.Read(sp->Descriptor);
    return kUnknown;
}

int ReadTrack(TagReader& r, uint16_t tag, CGenericTrack* o) {
    CHAIN(ReadCommon(r, tag, o));
    switch (tag) {
        case 0x4801:
            return r.Read(o->TrackID);
        case 0x4802:
            return r.Read(o->TrackName);
        case 0x4803:
            return r.Read(o->Sequence);
        case 0x4804:
            return r.Read(o->TrackNumber);
    }
    if (auto* t = dynamic_cast<CTimelineTrack*>(o)) {
        if (tag == 0x4B01) return r.Read(t->EditRate);
        if (tag == 0x4B02) return r.Read(t->Origin);
    } else if (auto* e = dynamic_cast<CEventTrack*>(o)) {
        if (tag == 0x4901) return r.Read(e->EventEditRate);
        if (tag == 0x4902) return r.Read(e->EventOrigin);
    }
    return kUnknown;
}

int ReadComponent(TagReader& r, uint16_t tag, CStructuralComponent* o) {
    CHAIN(ReadCommon(r, tag, o));
    switch (tag) {
        case 0x0201:
            return r.Read(o->DataDefinition);
        case 0x0202:
            return r.Read(o->Duration);
    }
    return kUnknown;
}

int ReadSequence(TagReader& r, uint16_t tag, CSequence* o) {
    CHAIN(ReadComponent(r, tag, o));
    return tag == 0x1001 ? r.Read(o->StructuralComponents) : kUnknown;
}

int ReadSourceClip(TagReader& r, uint16_t tag, CSourceClip* o) {
    CHAIN(ReadComponent(r, tag, o));
    switch (tag) {
        case 0x1101:
            return r.Read(o->SourcePackageID);
        case 0x1102:
            return r.Read(o->SourceTrackID);
        case 0x1201:
            return r.Read(o->StartPosition);
    }
    if (auto* dm = dynamic_cast<CDMSourceClip*>(o); dm && tag == 0x6103)
        return r.Read(dm->DMSourceClipTrackIDs);
    return kUnknown;
}

int ReadTimecode(TagReader& r, uint16_t tag, CTimecodeComponent* o) {
    CHAIN(ReadComponent(r, tag, o));
    switch (tag) {
        case 0x1501:
            return r.Read(o->StartTimecode);
        case 0x1502:
            return r.Read(o->RoundedTimecodeBase);
        case 0x1503:
            return r.Read(o->DropFrame);
    }
    return kUnknown;
}

int ReadDMSegment(TagReader& r, uint16_t tag, CDMSegment* o) {
    CHAIN(ReadComponent(r, tag, o));
    switch (tag) {
        case 0x0601:
            return r.Read(o->EventStartPosition);
        case 0x0602:
            return r.Read(o->EventComment);
        case 0x6101:
            return r.Read(o->DMFramework);
        case 0x6102:
            return r.Read(o->TrackIDs);
    }
    return kUnknown;
}

int ReadGenericDescriptor(TagReader& r, uint16_t tag, CGenericDescriptor* o) {
    CHAIN(ReadCommon(r, tag, o));
    return tag == 0x2F01 ? r.Read(o->Locators) : kUnknown;
}

int ReadFileDescriptor(TagReader& r, uint16_t tag, CFileDescriptor* o) {
    CHAIN(ReadGenericDescriptor(r, tag, o));
    switch (tag) {
        case 0x3001:
            return r.Read(o->SampleRate);
        case 0x3002:
            return r.Read(o->ContainerDuration);
        case 0x3004:
            return r.Read(o->EssenceContainer);
        case 0x3005:
            return r.Read(o->Codec);
        case 0x3006:
            return r.Read(o->LinkedTrackID);
    }
    return kUnknown;
}

int ReadPicture(TagReader& r, uint16_t tag, CGenericPictureEssenceDescriptor* o) {
    CHAIN(ReadFileDescriptor(r, tag, o));
    switch (tag) {
        case 0x3201:
            return r.Read(o->PictureEssenceCoding);
        case 0x3202:
            return r.Read(o->StoredHeight);
        case 0x3203:
            return r.Read(o->StoredWidth);
        case 0x3204:
            return r.Read(o->SampledHeight);
        case 0x3205:
            return r.Read(o->SampledWidth);
        case 0x3206:
            return r.Read(o->SampledXOffset);
        case 0x3207:
            return r.Read(o->SampledYOffset);
        case 0x3208:
            return r.Read(o->DisplayHeight);
        case 0x3209:
            return r.Read(o->DisplayWidth);
        case 0x320A:
            return r.Read(o->DisplayXOffset);
        case 0x320B:
            return r.Read(o->DisplayYOffset);
        case 0x320C:
            return r.Read(o->FrameLayout);
        case 0x320D:
            return r.Read(o->VideoLineMap);
        case 0x320E:
            return r.Read(o->AspectRatio);
        case 0x320F:
            return r.Read(o->AlphaTransparency);
        case 0x3210:
            return r.Read(o->TransferCharacteristic);
        case 0x3211:
            return r.Read(o->ImageAlignmentOffset);
        case 0x3212:
            return r.Read(o->FieldDominance);
        case 0x3213:
            return r.Read(o->ImageStartOffset);
        case 0x3214:
            return r.Read(o->ImageEndOffset);
        case 0x3215:
            return r.Read(o->SignalStandard);
        case 0x3216:
            return r.Read(o->StoredF2Offset);
        case 0x3217:
            return r.Read(o->DisplayF2Offset);
        case 0x3218:
            return r.Read(o->ActiveFormatDescriptor);
        case 0x3219:
            return r.Read(o->ColorPrimaries);
        case 0x321A:
            return r.Read(o->CodingEquations);
    }
    return kUnknown;
}

int ReadCDCI(TagReader& r, uint16_t tag, CCDCIPictureEssenceDescriptor* o) {
    CHAIN(ReadPicture(r, tag, o));
    switch (tag) {
        case 0x3301:
            return r.Read(o->ComponentDepth);
        case 0x3302:
            return r.Read(o->HorizontalSubsampling);
        case 0x3303:
            return r.Read(o->ColorSiting);
        case 0x3304:
            return r.Read(o->BlackRefLevel);
        case 0x3305:
            return r.Read(o->WhiteRefLevel);
        case 0x3306:
            return r.Read(o->ColorRange);
        case 0x3307:
            return r.Read(o->PaddingBits);
        case 0x3308:
            return r.Read(o->VerticalSubsampling);
        case 0x3309:
            return r.Read(o->AlphaSampleDepth);
        case 0x330B:
            return r.Read(o->ReversedByteOrder);
    }
    return kUnknown;
}

int ReadRGBA(TagReader& r, uint16_t tag, CRGBAPictureEssenceDescriptor* o) {
    CHAIN(ReadPicture(r, tag, o));
    switch (tag) {
        case 0x3401:
            return r.Read(o->PixelLayout);
        case 0x3405:
            return r.Read(o->ScanningDirection);
        case 0x3406:
            return r.Read(o->ComponentMaxRef);
        case 0x3407:
            return r.Read(o->ComponentMinRef);
        case 0x3408:
            return r.Read(o->AlphaMaxRef);
        case 0x3409:
            return r.Read(o->AlphaMinRef);
    }
    return kUnknown;
}

int ReadSound(TagReader& r, uint16_t tag, CGenericSoundEssenceDescriptor* o) {
    CHAIN(ReadFileDescriptor(r, tag, o));
    switch (tag) {
        case 0x3D01:
            return r.Read(o->QuantizationBits);
        case 0x3D02:
            return r.Read(o->Locked);
        case 0x3D03:
            return r.Read(o->AudioSamplingRate);
        case 0x3D04:
            return r.Read(o->AudioRefLevel);
        case 0x3D05:
            return r.Read(o->ElectroSpatialFormulation);
        case 0x3D06:
            return r.Read(o->SoundEssenceCompression);
        case 0x3D07:
            return r.Read(o->ChannelCount);
        case 0x3D0C:
            return r.Read(o->DialNorm);
    }
    return kUnknown;
}

int ReadWave(TagReader& r, uint16_t tag, CWaveAudioDescriptor* o) {
    CHAIN(ReadSound(r, tag, o));
    switch (tag) {
        case 0x3D09:
            return r.Read(o->AvgBps);
        case 0x3D0A:
            return r.Read(o->BlockAlign);
        case 0x3D0B:
            return r.Read(o->SequenceOffset);
        case 0x3D29:
            return r.Read(o->PeakEnvelopeVersion);
        case 0x3D2A:
            return r.Read(o->PeakEnvelopeFormat);
        case 0x3D2B:
            return r.Read(o->PointsPerPeakValue);
        case 0x3D2C:
            return r.Read(o->PeakEnvelopeBlockSize);
        case 0x3D2D:
            return r.Read(o->PeakChannels);
        case 0x3D2E:
            return r.Read(o->PeakFrames);
        case 0x3D2F:
            return r.Read(o->PeakOfPeaksPosition);
        case 0x3D30:
            return r.Read(o->PeakEnvelopeTimestamp);
        case 0x3D32:
            return r.Read(o->ChannelAssignment);
    }
    if (auto* aes = dynamic_cast<CAES3AudioDescriptor*>(o)) {
        switch (tag) {
            case 0x3D08:
                return r.Read(aes->AuxBitsMode);
            case 0x3D0D:
                return r.Read(aes->Emphasis);
            case 0x3D0F:
                return r.Read(aes->BlockStartOffset);
        }
    }
    return kUnknown;
}

int ReadPhysical(TagReader& r, uint16_t tag, CWaveAudioPhysicalDescriptor* o) {
    CHAIN(ReadCommon(r, tag, o));
    switch (tag) {
        case 0x3D15:
            return r.Read(o->QltyFileSecurityReport);
        case 0x3D16:
            return r.Read(o->QltyFileSecurityWave);
        case 0x3D21:
            return r.Read(o->BextCodingHistory);
        case 0x3D22:
            return r.Read(o->QltyBasicData);
        case 0x3D23:
            return r.Read(o->QltyStartOfModulation);
        case 0x3D24:
            return r.Read(o->QltyQualityEvent);
        case 0x3D25:
            return r.Read(o->QltyEndOfModulation);
        case 0x3D26:
            return r.Read(o->QltyQualityParameter);
        case 0x3D27:
            return r.Read(o->QltyOperatorComment);
        case 0x3D28:
            return r.Read(o->QltyCueSheet);
        case 0x3D33:
            return r.Read(o->UnknownBWFChunks);
    }
    return kUnknown;
}

struct SetKind {
    BYTE byte14;
    int type;
    bool inShortKeys;  // also made from keys with byte 5 = 13
    CInterChangeObject* (*make)();
};

template <class T>
CInterChangeObject* Make() {
    return new (std::nothrow) T();
}

constexpr SetKind kSetKinds[] = {
    {0x2F, kPreface, false, Make<CPreface>},
    {0x30, kIdentification, false, Make<CIdentification>},
    {0x18, kContentStorage, false, Make<CContentStorage>},
    {0x23, kEssenceContainerData, false, Make<CEssenceContainerData>},
    {0x36, kMaterialPackage, false, Make<CMaterialPackage>},
    {0x37, kSourcePackage, false, Make<CSourcePackage>},
    {0x3B, kTimelineTrack, false, Make<CTimelineTrack>},
    {0x39, kEventTrack, false, Make<CEventTrack>},
    {0x3A, kStaticTrack, false, Make<CStaticTrack>},
    {0x0F, kSequence, false, Make<CSequence>},
    {0x11, kSourceClip, false, Make<CSourceClip>},
    {0x14, kTimecodeComponent, false, Make<CTimecodeComponent>},
    {0x41, kDMSegment, false, Make<CDMSegment>},
    {0x45, kDMSourceClip, false, Make<CDMSourceClip>},
    {0x09, kFiller, true, Make<CFiller>},
    {0x60, kPackageMarker, true, Make<CPackageMarkerObject>},
    {0x25, kFileDescriptor, false, Make<CFileDescriptor>},
    {0x27, kPictureDescriptor, false, Make<CGenericPictureEssenceDescriptor>},
    {0x28, kCDCIDescriptor, false, Make<CCDCIPictureEssenceDescriptor>},
    {0x29, kRGBADescriptor, false, Make<CRGBAPictureEssenceDescriptor>},
    {0x42, kSoundDescriptor, false, Make<CGenericSoundEssenceDescriptor>},
    {0x43, kDataDescriptor, false, Make<CGenericDataEssenceDescriptor>},
    {0x44, kMultipleDescriptor, false, Make<CMultipleDescriptor>},
    {0x32, kNetworkLocator, false, Make<CNetworkLocator>},
    {0x33, kTextLocator, false, Make<CTextLocator>},
    {0x61, kApplicationPlugin, true, Make<CApplicationPluginObject>},
    {0x62, kApplicationReferenced, true, Make<CApplicationReferencedObject>},
    {0x51, kMPEG2VideoDescriptor, false, Make<CMPEG2VideoDescriptor>},
    {0x48, kWaveAudioDescriptor, false, Make<CWaveAudioDescriptor>},
    {0x47, kAES3AudioDescriptor, false, Make<CAES3AudioDescriptor>},
    {0x50, kWaveAudioPhysical, false, Make<CWaveAudioPhysicalDescriptor>},
    {0x4F, kUnknownChunk, false, Make<CUnknownChunkSet>},
};

// Set types whose classes read no tags at all, not even the common ones.
bool ReadsNothing(int type) {
    return type == kPackageMarker || type == kApplicationPlugin || type == kApplicationReferenced;
}

}  // namespace

bool CMxfParser::ReadText(LONGLONG size, std::string* out) {
    out->clear();
    std::u16string units;
    for (LONGLONG i = 0; i < size; i += 2) {
        uint16_t hi = static_cast<uint16_t>(m_stream->ReadByte());
        uint16_t lo = i + 1 < size ? static_cast<uint16_t>(m_stream->ReadByte()) : 0;
        char16_t u = static_cast<char16_t>((hi << 8) | lo);
        if (u == 0) break;
        units.push_back(u);
    }
    std::string text;
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t cp = units[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
                return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00u);
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
        }
        if (cp < 0x80) {
            text.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            text.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            text.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            text.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            text.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            text.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            text.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    *out = std::move(text);
    return true;
}

bool CMxfParser::ReadPrimerPack(const KlvHeader& klv) {
    uint32_t count = m_stream->ReadBE32();
    uint32_t itemLength = m_stream->ReadBE32();
    if (itemLength != 18 || count > 65536) return false;
    if (static_cast<LONGLONG>(count) * 18 > klv.length) return false;
    auto& primer = m_state->primer;
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t tag = m_stream->ReadBE16();
        UL ul{};
        m_stream->Read(ul.data(), 16);
        primer.emplace_back(tag, ul);
    }
    return true;
}

std::pair<int, CInterChangeObject*> CMxfParser::CreateSet(const BYTE* key) {
    if (key[13] != 0x01) return {0, nullptr};
    for (const SetKind& kind : kSetKinds)
        if (kind.byte14 == key[14] && (key[5] == 0x53 || kind.inShortKeys))
            return {kind.type, kind.make()};
    return {0, nullptr};
}

bool CMxfParser::ReadLocalSet(const KlvHeader& klv) {
    auto [type, made] = CreateSet(klv.key);
    std::unique_ptr<CInterChangeObject> set(made);
    if (type != 0 && !set) return false;  // out of memory
    bool result = true;
    LONGLONG pos = m_stream->Tell();
    LONGLONG end = klv.length > INT64_MAX - pos ? INT64_MAX : pos + klv.length;
    while (m_stream->Tell() + 4 < end && !m_stream->AtEnd()) {
        uint16_t tag = m_stream->ReadBE16();
        uint16_t size = m_stream->ReadBE16();
        LONGLONG valueStart = m_stream->Tell();
        LONGLONG tagEnd = valueStart + size;
        if (size == 0) continue;
        m_tagOverrun = false;
        result = ReadSetTag(tag, size, type, set.get(), end);
        LONGLONG now = m_tagOverrun ? INT64_MAX : m_stream->Tell();
        if (now > end) return false;
        if (now > tagEnd)
            Log(3, "0x%x parser 0x%x Local Tag error, tag is %d, size is %d. next offset is %lld",
                OwnerId(), SelfId(), tag, size, static_cast<long long>(tagEnd));
        m_stream->Seek(tagEnd, 0);
    }
    if (!result || !set) return result;
    if (set->m_bClosed) m_state->closedSets.push_back({type, set.get()});
    m_state->allSets.push_back({type, set.get()});
    m_state->allSetObjects.push_back(std::move(set));
    return true;
}

bool CMxfParser::ReadSetTag(uint16_t tag, uint16_t size, int type, CInterChangeObject* set,
                            LONGLONG setEnd) {
    if (!set || ReadsNothing(type)) return true;
    PartitionRecord* partition = m_state->currentPartition;
    if (partition && partition->closed) set->m_bClosed = true;
    TagReader r(*this, *m_stream, size);
    int res = kUnknown;
    switch (type) {
        case kPreface:
            res = ReadPreface(r, tag, static_cast<CPreface*>(set));
            break;
        case kIdentification:
            res = ReadIdentification(r, tag, static_cast<CIdentification*>(set));
            break;
        case kContentStorage:
            res = ReadContentStorage(r, tag, static_cast<CContentStorage*>(set));
            break;
        case kEssenceContainerData:
            res = ReadEssenceContainerData(r, tag, static_cast<CEssenceContainerData*>(set));
            break;
        case kMaterialPackage:
        case kSourcePackage:
            res = ReadPackage(r, tag, static_cast<CGenericPackage*>(set));
            break;
        case kTimelineTrack:
        case kEventTrack:
        case kStaticTrack:
            res = ReadTrack(r, tag, static_cast<CGenericTrack*>(set));
            break;
        case kSequence:
            res = ReadSequence(r, tag, static_cast<CSequence*>(set));
            break;
        case kSourceClip:
        case kDMSourceClip:
            res = ReadSourceClip(r, tag, static_cast<CSourceClip*>(set));
            break;
        case kTimecodeComponent:
            res = ReadTimecode(r, tag, static_cast<CTimecodeComponent*>(set));
            break;
        case kDMSegment:
            res = ReadDMSegment(r, tag, static_cast<CDMSegment*>(set));
            break;
        case kFiller:
            res = ReadComponent(r, tag, static_cast<CFiller*>(set));
            break;
        case kFileDescriptor:
            res = ReadFileDescriptor(r, tag, static_cast<CFileDescriptor*>(set));
            break;
        case kPictureDescriptor:
            res = ReadPicture(r, tag, static_cast<CGenericPictureEssenceDescriptor*>(set));
            break;
        case kCDCIDescriptor:
            res = ReadCDCI(r, tag, static_cast<CCDCIPictureEssenceDescriptor*>(set));
            break;
        case kRGBADescriptor:
            res = ReadRGBA(r, tag, static_cast<CRGBAPictureEssenceDescriptor*>(set));
            break;
        case kSoundDescriptor:
            res = ReadSound(r, tag, static_cast<CGenericSoundEssenceDescriptor*>(set));
            break;
        case kWaveAudioDescriptor:
        case kAES3AudioDescriptor:
            res = ReadWave(r, tag, static_cast<CWaveAudioDescriptor*>(set));
            break;
        case kDataDescriptor: {
            auto* d = static_cast<CGenericDataEssenceDescriptor*>(set);
            res = ReadFileDescriptor(r, tag, d);
            if (res == kUnknown && tag == 0x3E01) res = r.Read(d->DataEssenceCoding);
            break;
        }
        case kMultipleDescriptor: {
            auto* d = static_cast<CMultipleDescriptor*>(set);
            res = ReadFileDescriptor(r, tag, d);
            if (res == kUnknown && tag == 0x3F01) res = r.Read(d->SubDescriptorUIDs);
            break;
        }
        case kNetworkLocator: {
            auto* d = static_cast<CNetworkLocator*>(set);
            res = ReadCommon(r, tag, d);
            if (res == kUnknown && tag == 0x4001) res = r.Read(d->URLString);
            break;
        }
        case kTextLocator: {
            auto* d = static_cast<CTextLocator*>(set);
            res = ReadCommon(r, tag, d);
            if (res == kUnknown && tag == 0x4101) res = r.Read(d->LocatorName);
            break;
        }
        case kWaveAudioPhysical:
            res = ReadPhysical(r, tag, static_cast<CWaveAudioPhysicalDescriptor*>(set));
            break;
        case kUnknownChunk: {
            auto* d = static_cast<CUnknownChunkSet*>(set);
            res = ReadCommon(r, tag, d);
            if (res != kUnknown) break;
            if (tag == 0x4F01) {
                res = r.Read(d->ChunkID);
            } else if (tag == 0x4F02) {
                res = r.Read(d->ChunkLength);
            } else if (tag == 0x4F03) {
                res = 1;
                if (d->ChunkLength != 0) {
                    // The data may run past the tag, but never past the set.
                    LONGLONG room = setEnd - m_stream->Tell();
                    if (static_cast<LONGLONG>(d->ChunkLength) > room) {
                        m_tagOverrun = true;
                        break;
                    }
                    d->ChunkData.resize(d->ChunkLength);
                    m_stream->Read(d->ChunkData.data(), static_cast<int>(d->ChunkLength));
                }
            }
            break;
        }
        case kMPEG2VideoDescriptor: {
            m_bMpeg2 = 1;
            auto* d = static_cast<CMPEG2VideoDescriptor*>(set);
            res = ReadCDCI(r, tag, d);
            if (res != kUnknown || tag < 0x8000) break;
            static constexpr BYTE base[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05,
                                              0x04, 0x01, 0x06, 0x02, 0x01, 0x00, 0x00, 0x00};
            for (const auto& entry : m_state->primer) {
                if (entry.first != tag) continue;
                const UL& ul = entry.second;
                if (MxfKeys::Match(ul.data(), base, 13) && ul[14] == 0 && ul[15] == 0) {
                    switch (ul[13]) {
                        case 0x02:
                            res = r.Read(d->SingleSequence);
                            break;
                        case 0x03:
                            res = r.Read(d->ConstantBFrames);
                            break;
                        case 0x04:
                            res = r.Read(d->CodedContentType);
                            break;
                        case 0x05:
                            res = r.Read(d->LowDelay);
                            break;
                        case 0x06:
                            res = r.Read(d->ClosedGOP);
                            break;
                        case 0x07:
                            res = r.Read(d->IdenticalGOP);
                            break;
                        case 0x08:
                            res = r.Read(d->MaxGOP);
                            break;
                        case 0x09:
                            res = r.Read(d->BPictureCount);
                            break;
                        case 0x0A:
                            res = r.Read(d->ProfileAndLevel);
                            break;
                        case 0x0B:
                            res = r.Read(d->BitRate);
                            break;
                    }
                }
                break;  // the first mapping of a dynamic tag decides
            }
            break;
        }
        default:
            break;
    }
    return res != 0;
}

CInterChangeObject* CMxfParser::FindSetByUid(const UID& uid, int type) {
    for (const SetEntry& e : m_state->closedSets) {
        if (!e.set) continue;
        if (e.set->InstanceUID == uid && (type == 0 || e.type == type)) return e.set;
    }
    return nullptr;
}
