// The header metadata object model: one class per local set kind. Optional
// fields are Opt<> so that absence stays distinguishable from zero.
#pragma once

#include <win32/types.h>

#include <array>
#include <string>
#include <vector>

namespace MXF {

using UID = std::array<BYTE, 16>;
using UL = UID;
using UMID = std::array<BYTE, 32>;
using VersionType = std::array<BYTE, 10>;
using RefBatch = std::vector<UID>;
using U32Batch = std::vector<uint32_t>;

// A default Rational is 0/0, so test den before dividing by it. Rates count units per second: at
// 30000/1001, 300 edit units last 300 * 1001 / 30000 = 10.01 seconds.
struct Rational {
    int32_t num = 0;
    int32_t den = 0;
};

// Stays all zero, month and day included, until a value is read, so an unset date is not a valid
// calendar date.
struct Timestamp {
    uint16_t year = 0;
    BYTE month = 0, day = 0, hour = 0, minute = 0, second = 0, quarterMs = 0;
};

// Pairs a value with a presence flag. The flag is set only through operator=; writing straight to
// v leaves has false, and the field still counts as absent.
template <class T>
struct Opt {
    bool has = false;
    // Value-initialized, so reading v of an absent field gives zero or an empty container rather
    // than garbage. Test has first wherever zero is a legal value.
    T v{};
    explicit operator bool() const { return has; }
    Opt& operator=(const T& value) {
        v = value;
        has = true;
        return *this;
    }
};

// Base of the metadata sets. The file state owns them through unique_ptr<CInterChangeObject>, so
// the virtual destructor is needed to release the strings and vectors of the derived classes. Sets
// refer to each other by UID, not by pointer, which lets a set be read before the one it refers
// to.
class CInterChangeObject {
public:
    virtual ~CInterChangeObject() = default;
    // The identity that strong references in other sets name; FindSetByUid looks a set up by this
    // value together with a SetType.
    UID InstanceUID{};
    // Names the CIdentification whose ThisGenerationUID is equal, that is, the application run
    // that last changed this set.
    Opt<UID> GenerationUID;
    Opt<UL> ObjectClass;
    bool m_bClosed = false;  // read inside a closed partition
};

class CPreface : public CInterChangeObject {
public:
    Timestamp LastModifiedDate;
    // Reference to the single CContentStorage, from which the packages are reached.
    UID ContentStorage{};
    uint16_t Version = 0;
    RefBatch Identifications;
    Opt<uint32_t> ObjectModelVersion;
    Opt<UID> PrimaryPackage;
    UL OperationalPattern{};
    // Holds labels, not references to sets. RefBatch fits because UL and UID are the same 16-byte
    // type, but these values must not be passed to a set look-up.
    RefBatch EssenceContainers;
    RefBatch DMSchemes;
};

class CIdentification : public CInterChangeObject {
public:
    std::string CompanyName, ProductName, VersionString;
    Opt<VersionType> ProductVersion, ToolkitVersion;
    UID ProductUID{};
    Timestamp ModificationDate;
    Opt<std::string> Platform;
    UID ThisGenerationUID{};
};

class CContentStorage : public CInterChangeObject {
public:
    RefBatch Packages;
    Opt<RefBatch> EssenceContainerData;
};

// Ties a package to its bytes: LinkedPackageUID names the source package, and BodySID and IndexSID
// are the numbers that partitions and index segments carry for the same essence.
class CEssenceContainerData : public CInterChangeObject {
public:
    UMID LinkedPackageUID{};
    Opt<uint32_t> IndexSID;
    uint32_t BodySID = 0;
};

class CGenericPackage : public CInterChangeObject {
public:
    // A 32-byte UMID, unlike the 16-byte InstanceUID. Source clips name a package by this value,
    // while CContentStorage lists it by InstanceUID.
    UMID PackageUID{};
    Opt<std::string> Name;
    RefBatch Tracks;
    Timestamp PackageModifiedDate, PackageCreationDate;
};

class CMaterialPackage : public CGenericPackage {};

class CSourcePackage : public CGenericPackage {
public:
    // Reference to one descriptor. With several essence tracks it leads to a CMultipleDescriptor,
    // whose sub-descriptors are told apart by LinkedTrackID.
    UID Descriptor{};
};

class CGenericTrack : public CInterChangeObject {
public:
    // Identifies the track within its package; source clips and LinkedTrackID refer to this
    // number, not to TrackNumber.
    uint32_t TrackID = 0;
    Opt<std::string> TrackName;
    UID Sequence{};
    // Links the track to its essence elements: it corresponds to the last four bytes of their KLV
    // keys.
    uint32_t TrackNumber = 0;
};

class CTimelineTrack : public CGenericTrack {
public:
    // Unit of the track's positions and durations: at 25/1, position 50 is 2 seconds.
    Rational EditRate;
    uint64_t Origin = 0;
};

class CEventTrack : public CGenericTrack {
public:
    Rational EventEditRate;
    uint64_t EventOrigin = 0;
};

class CStaticTrack : public CGenericTrack {};

class CStructuralComponent : public CInterChangeObject {
public:
    UL DataDefinition{};
    // Counted in edit units of the owning track. Absent means unknown, which differs from a
    // component of length zero.
    Opt<uint64_t> Duration;
};

class CSequence : public CStructuralComponent {
public:
    // References in playing order, so the order of the batch must be kept.
    RefBatch StructuralComponents;
};

class CFiller : public CStructuralComponent {};

// StartTimecode is a frame count, not packed digits: with a base of 25, 90000 is 01:00:00:00. The
// base is a whole number, so 29.97 frames per second is stored as 30.
class CTimecodeComponent : public CStructuralComponent {
public:
    uint64_t StartTimecode = 0;
    uint16_t RoundedTimecodeBase = 0;
    bool DropFrame = false;
};

// One step from a track to its source: SourcePackageID selects the package by its PackageUID, then
// SourceTrackID selects the track in it by TrackID.
class CSourceClip : public CStructuralComponent {
public:
    UMID SourcePackageID{};
    uint32_t SourceTrackID = 0;
    uint64_t StartPosition = 0;
};

class CDMSourceClip : public CSourceClip {
public:
    Opt<U32Batch> DMSourceClipTrackIDs;
};

class CSegment : public CStructuralComponent {};

class CEvent : public CSegment {
public:
    Opt<uint64_t> EventStartPosition;
    Opt<std::string> EventComment;
};

class CCommentMarker : public CEvent {};

class CDMSegment : public CCommentMarker {
public:
    UID DMFramework{};
    U32Batch TrackIDs;
};

class CGenericDescriptor : public CInterChangeObject {
public:
    Opt<RefBatch> Locators;
};

class CFileDescriptor : public CGenericDescriptor {
public:
    Rational SampleRate;
    Opt<uint64_t> ContainerDuration;
    // The label MxfLookupEssenceContainer matches to obtain the mapping kind and the codec.
    UL EssenceContainer{};
    Opt<UL> Codec;
    Opt<uint32_t> LinkedTrackID;
};

class CGenericPictureEssenceDescriptor : public CFileDescriptor {
public:
    UL PictureEssenceCoding{};
    // With separate fields the stored height covers one field, so 540 lines belong to a 1080-line
    // picture; MxfPictureSize does the doubling.
    uint32_t StoredHeight = 0, StoredWidth = 0;
    Opt<uint32_t> SampledHeight, SampledWidth, SampledXOffset, SampledYOffset;
    Opt<uint32_t> DisplayHeight, DisplayWidth, DisplayXOffset, DisplayYOffset;
    BYTE FrameLayout = 0;
    U32Batch VideoLineMap;
    Rational AspectRatio;
    Opt<BYTE> AlphaTransparency;
    Opt<UL> TransferCharacteristic;
    Opt<uint32_t> ImageAlignmentOffset;
    Opt<BYTE> FieldDominance;
    Opt<uint32_t> ImageStartOffset, ImageEndOffset;
    Opt<BYTE> SignalStandard;
    Opt<uint32_t> StoredF2Offset, DisplayF2Offset;
    Opt<BYTE> ActiveFormatDescriptor;
    Opt<UL> ColorPrimaries, CodingEquations;
};

class CCDCIPictureEssenceDescriptor : public CGenericPictureEssenceDescriptor {
public:
    uint32_t ComponentDepth = 0;
    // Read together with VerticalSubsampling: 2 and 1 mean 4:2:2, 2 and 2 mean 4:2:0.
    uint32_t HorizontalSubsampling = 0;
    Opt<BYTE> ColorSiting;
    Opt<uint32_t> BlackRefLevel, WhiteRefLevel, ColorRange;
    Opt<uint16_t> PaddingBits;
    Opt<uint32_t> VerticalSubsampling, AlphaSampleDepth;
    Opt<bool> ReversedByteOrder;
};

class CMPEG2VideoDescriptor : public CCDCIPictureEssenceDescriptor {
public:
    Opt<bool> SingleSequence, ConstantBFrames, LowDelay, ClosedGOP, IdenticalGOP;
    Opt<BYTE> CodedContentType, ProfileAndLevel;
    Opt<uint16_t> MaxGOP, BPictureCount;
    Opt<uint32_t> BitRate;
};

class CRGBAPictureEssenceDescriptor : public CGenericPictureEssenceDescriptor {
public:
    // Up to eight pairs of a component code and its bit depth, ended early by a zero code.
    std::array<BYTE, 16> PixelLayout{};
    Opt<BYTE> ScanningDirection;
    Opt<uint32_t> ComponentMaxRef, ComponentMinRef, AlphaMaxRef, AlphaMinRef;
};

class CGenericSoundEssenceDescriptor : public CFileDescriptor {
public:
    uint32_t QuantizationBits = 0;
    bool Locked = false;
    // Samples per second, such as 48000/1. The inherited SampleRate can instead be the edit rate,
    // such as 25/1, so the two are not interchangeable.
    Rational AudioSamplingRate;
    Opt<BYTE> AudioRefLevel, ElectroSpatialFormulation;
    UL SoundEssenceCompression{};
    uint32_t ChannelCount = 0;
    Opt<BYTE> DialNorm;
};

class CWaveAudioDescriptor : public CGenericSoundEssenceDescriptor {
public:
    uint32_t AvgBps = 0;
    // Bytes of one sample across all channels: two 24-bit channels give 6, and at 48000 Hz AvgBps
    // is then 288000.
    uint16_t BlockAlign = 0;
    Opt<BYTE> SequenceOffset;
    Opt<uint32_t> PeakEnvelopeVersion, PeakEnvelopeFormat, PointsPerPeakValue,
        PeakEnvelopeBlockSize, PeakChannels, PeakFrames;
    Opt<uint64_t> PeakOfPeaksPosition;
    Opt<Timestamp> PeakEnvelopeTimestamp;
    Opt<UL> ChannelAssignment;
};

class CAES3AudioDescriptor : public CWaveAudioDescriptor {
public:
    Opt<BYTE> AuxBitsMode, Emphasis;
    Opt<uint16_t> BlockStartOffset;
    Opt<BYTE> ChannelStatusMode, UserDataMode;
    Opt<std::vector<BYTE>> FixedChannelStatusData, FixedUserData;
};

class CGenericDataEssenceDescriptor : public CFileDescriptor {
public:
    UL DataEssenceCoding{};
};

// Being a CFileDescriptor itself, it fits wherever one is expected, so check for it before
// treating a descriptor as that of a single track.
class CMultipleDescriptor : public CFileDescriptor {
public:
    RefBatch SubDescriptorUIDs;
};

// Derives from CGenericDescriptor directly, so it has no sample rate or essence container and
// cannot serve as a stream's descriptor.
class CWaveAudioPhysicalDescriptor : public CGenericDescriptor {
public:
    Opt<uint32_t> QltyFileSecurityReport, QltyFileSecurityWave;
    Opt<std::string> BextCodingHistory, QltyBasicData, QltyStartOfModulation, QltyQualityEvent,
        QltyEndOfModulation, QltyQualityParameter, QltyOperatorComment, QltyCueSheet;
    Opt<RefBatch> UnknownBWFChunks;
};

class CSubDescriptor : public CInterChangeObject {};

class CNetworkLocator : public CInterChangeObject {
public:
    std::string URLString;
};

class CTextLocator : public CInterChangeObject {
public:
    std::string LocatorName;
};

class CPackageMarkerObject : public CInterChangeObject {};

class CUnknownChunkSet : public CInterChangeObject {
public:
    uint32_t ChunkID = 0;
    uint32_t ChunkLength = 0;
    std::vector<BYTE> ChunkData;
};

class CApplicationObject : public CInterChangeObject {};
class CApplicationPluginObject : public CApplicationObject {};
class CApplicationReferencedObject : public CApplicationObject {};

// Set type numbers that strong-reference look-ups compare.
enum SetType : int {
    // Starts at 1 so that 0, the default of SetEntry::type, matches no set.
    kPreface = 1,
    kIdentification,
    kContentStorage,
    kEssenceContainerData,
    kMaterialPackage,
    kSourcePackage,
    kTimelineTrack,
    kEventTrack,
    kStaticTrack,
    kSequence,
    kSourceClip,
    kTimecodeComponent,
    kDMSegment,
    kDMSourceClip,
    kFiller,
    kPackageMarker,
    kFileDescriptor,
    kPictureDescriptor,
    kCDCIDescriptor,
    kRGBADescriptor,
    kSoundDescriptor,
    kDataDescriptor,
    kMultipleDescriptor,
    kNetworkLocator,
    kTextLocator,
    kApplicationPlugin,
    kApplicationReferenced,
    // Descriptor numbers are not contiguous: a range test from kFileDescriptor to
    // kMultipleDescriptor (17 to 23) misses those from here to kWaveAudioPhysical (28 to 31).
    kMPEG2VideoDescriptor,
    kWaveAudioDescriptor,
    kAES3AudioDescriptor,
    kWaveAudioPhysical,
    kUnknownChunk,
};

}  // namespace MXF
