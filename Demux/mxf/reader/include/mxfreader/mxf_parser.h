// The MXF reading engine behind the MXF splitter: header scan, metadata,
// index tables, streams, packet reading and seeking. No COM.
#pragma once

#include "mxfreader/mxf_byte_stream.h"
#include "mxfreader/mxf_essence_containers.h"
#include "mxfreader/mxf_objects.h"
#include "mxfreader/mxf_result.h"

#include <cstdarg>
#include <memory>
#include <string>
#include <vector>

typedef LONGLONG REFERENCE_TIME;

struct KlvHeader {
    BYTE key[16] = {};
    LONGLONG offset = 0;  // position of the key's first byte
    LONGLONG length = 0;  // value length
};

enum class MxfPartitionKind : int { Header = 0, Body = 1, Footer = 2 };
enum class MxfStreamKind : int { None = 0, Video = 3, Audio = 4 };
enum class MxfWrapping : int { Unknown = 0, Frame = 1, Clip = 2 };

struct PartitionRecord {
    bool closed = false;
    bool complete = false;
    uint16_t MajorVersion = 0, MinorVersion = 0;
    uint32_t KAGSize = 0;
    uint64_t ThisPartition = 0, PreviousPartition = 0;
    uint64_t HeaderByteCount = 0, IndexByteCount = 0;
    uint32_t IndexSID = 0;
    uint64_t BodyOffset = 0;
    uint32_t BodySID = 0;
    MxfPartitionKind kind = MxfPartitionKind::Header;
    uint64_t essenceContainerCount = 0;
    std::vector<MXF::UL> essenceContainers;
    LONGLONG packLength = 0;
    LONGLONG essenceOffset = 0;
    LONGLONG essenceLength = 0;
    bool externalEssence = false, nonStream = false, multiTrack = false;
    LONGLONG keyOffset = 0;           // where the pack was found in the file
    LONGLONG firstEssenceValue = 0;   // value start of the first essence KLV
    LONGLONG firstEssenceLength = 0;  // and its length
};

struct RipEntry {
    uint32_t BodySID = 0;
    uint64_t ByteOffset = 0;
};

struct RipRecord {
    std::vector<RipEntry> entries;  // in file order
};

struct SetEntry {
    int type = 0;
    MXF::CInterChangeObject* set = nullptr;  // owned by the all-sets list
};

struct IndexEntryRecord {
    int8_t TemporalOffset = 0;
    int8_t KeyFrameOffset = 0;
    BYTE Flags = 0;
    uint64_t StreamOffset = 0;
    std::vector<uint32_t> SliceOffset;
    std::vector<MXF::Rational> PosTable;
};

struct DeltaEntryRecord {
    int8_t PosTableIndex = 0;
    BYTE Slice = 0;
    uint32_t ElementDelta = 0;
};

struct IndexSegmentRecord {
    MXF::UID InstanceUID{};
    MXF::Rational IndexEditRate;
    uint64_t IndexStartPosition = 0, IndexDuration = 0;
    uint32_t EditUnitByteCount = 0, IndexSID = 0, BodySID = 0;
    BYTE SliceCount = 0;
    MXF::Opt<BYTE> PosTableCount;
    MXF::Opt<std::vector<DeltaEntryRecord>> DeltaEntries;
    std::vector<IndexEntryRecord> IndexEntries;
    uint64_t ExtStartOffset = 0, VBEByteCount = 0;
};

struct KeyFrameEntry {
    LONGLONG editUnit = 0;
    bool keyFrame = false;
};

struct IndexTableRecord {
    std::vector<std::unique_ptr<IndexSegmentRecord>> segments;
    std::vector<LONGLONG> pts;
    std::vector<KeyFrameEntry> keyFrames;
    LONGLONG firstDts = 0;
};

constexpr LONGLONG kMxfNoPts = INT64_MIN;

struct StreamRecord {
    bool selected = false;
    MxfStreamKind kind = MxfStreamKind::None;
    int trackId = 0;
    LONGLONG startPosition = 0;
    MXF::CSourcePackage* sourcePackage = nullptr;
    MXF::CFileDescriptor* descriptor = nullptr;
    MXF::CTimelineTrack* sourceTrack = nullptr;
    LONGLONG duration = -1;
    MXF::Rational editRate;
    bool skip = false;
    LONGLONG seekPosition = 0;
    MXF::Rational timeBase;
    LONGLONG audioSamplePosition = 0;
    // Samples per edit unit over one cycle as the file's own audio has them
    // (empty: not read or not there; the built-in table then serves).
    std::vector<int> audioCycle;
    bool audioCycleRead = false;
    // H.264 parameter sets (Annex B) found in the first access unit; what the
    // splitter puts into the media type's sequence header.
    std::vector<BYTE> codecPrivate;
};

enum MxfPattern : int {
    kOp1a = 1,
    kOp1b,
    kOp1c,
    kOp2a,
    kOp2b,
    kOp2c,
    kOp3a,
    kOp3b,
    kOp3c,
    kOpAtom,
    kOp40
};

struct MxfFileState {
    int pattern = kOp1a;
    MxfWrapping wrapping = MxfWrapping::Unknown;
    std::vector<std::unique_ptr<PartitionRecord>> partitions;
    std::vector<std::pair<uint16_t, MXF::UL>> primer;
    std::vector<SetEntry> closedSets;
    std::vector<std::unique_ptr<MXF::CInterChangeObject>> allSetObjects;
    std::vector<SetEntry> allSets;
    std::vector<std::unique_ptr<IndexTableRecord>> indexTables;
    std::vector<std::unique_ptr<StreamRecord>> streams;
    uint64_t footerPartition = 0;
    size_t forwardPartitionCount = 0;
    PartitionRecord* currentPartition = nullptr;
    LONGLONG lastForwardPosition = 0;
    LONGLONG runIn = 0;
    uint64_t ripLastPartition = 0;
    bool parsingBackward = false;
    LONGLONG backwardLimit = INT64_MAX;  // every backward step must land below this
    LONGLONG currentEditUnit = 0;
    std::unique_ptr<RipRecord> rip;
};

// What one packet read fills in: the splitter copies it into its media sample.
struct MxfSample {
    BYTE* data = nullptr;
    LONG capacity = 0;
    LONG length = 0;
    REFERENCE_TIME start = 0, stop = 0;
    bool timeSet = false;
    bool syncPoint = false;
    bool preroll = false;
    bool discontinuity = false;  // set by the caller
};

// Every operation that can fail answers MXF_S_OK or an MXF_E_ code; none
// throws (running out of memory answers MXF_E_OUTOFMEMORY).
typedef void (*MxfLogFn)(void* context, int level, const char* format, va_list args);

class CMxfParser {
public:
    explicit CMxfParser(void* owner = nullptr);
    ~CMxfParser();
    CMxfParser(const CMxfParser&) = delete;
    CMxfParser& operator=(const CMxfParser&) = delete;

    void SetSource(IMxfByteSource* source) { m_source = source; }
    void SetLog(MxfLogFn fn, void* context) {
        m_logFn = fn;
        m_logContext = context;
    }

    HRESULT Open();
    void Close();
    ULONGLONG GetLength();

    HRESULT ReadPacket(MxfSample* sample, StreamRecord** stream);
    HRESULT Seek(LONGLONG position, int flags, int trackId);
    void ClearSkipFlags();

    MXF::CMaterialPackage* FindMaterialPackage();
    MXF::CPreface* FindPreface();
    int LookupEssenceContainer(const BYTE label[16], MxfEssenceContainerRow* row);

    MxfFileState* State() { return m_state.get(); }
    CMxfByteStream* Stream() { return m_stream.get(); }
    std::vector<StreamRecord*> Streams();

    BOOL m_bFastOpen = 0;
    BOOL m_bPreciseSeek = 1;
    BYTE m_headerVersion = 1;
    BOOL m_bMpeg2 = 0;
    LONGLONG m_gopBase = 0;

    void Log(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // A big-endian UTF-16 text of `size` bytes at the stream position, as UTF-8.
    bool ReadText(LONGLONG size, std::string* out);

protected:
    // Building blocks; tests drive them on hand-made state (mxf_parser_probe.h).
    static LONGLONG EditUnitTime(LONGLONG position, const MXF::Rational& editRate);
    static const int* GetSamplesPerFrame(const MXF::Rational& timeBase, int* count,
                                         CMxfParser* log = nullptr);
    bool BuildPtsTable(IndexTableRecord& table);
    bool ComputeIndexTables();
    bool OffsetOfEditUnit(IndexTableRecord& table, LONGLONG editUnit, LONGLONG* outEditUnit,
                          LONGLONG* outPos);
    bool AbsoluteEssenceOffset(uint32_t bodySid, LONGLONG offset, LONGLONG* outPos);
    LONGLONG EssenceEnd(uint32_t bodySid);
    LONGLONG AdvanceEditUnitTo(LONGLONG filePos);
    bool OffsetWithoutIndex(StreamRecord& stream, LONGLONG editUnit, LONGLONG* outPos);
    bool ComputeAudioSamplePositions();
    // The sample counts of the audio elements of edit units 0 .. count - 1,
    // found through the index; the stream position is kept.
    bool ReadAudioCycle(StreamRecord& stream, int count, std::vector<int>* cycle);
    LONGLONG SearchKeyFrame(IndexTableRecord& table, LONGLONG position, int flags);
    void RescaleStreamPositions(const StreamRecord& seeking, LONGLONG position);
    bool ReadD10Aes3(MxfSample* sample, LONGLONG length,
                     const MXF::CGenericSoundEssenceDescriptor& d);
    void AddIndexSegment(std::unique_ptr<IndexSegmentRecord> segment);
    bool Probe();
    void ResetState();  // a fresh file state (tests)
    void AttachStream(std::unique_ptr<CMxfByteStream> stream) { m_stream = std::move(stream); }

    DWORD OwnerId() const { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(m_owner)); }
    DWORD SelfId() const { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(this)); }

private:
    // Header scan.
    HRESULT OpenOnce();
    bool SeekOnce(LONGLONG position, int flags, int trackId);
    bool IndexIsContiguous();
    bool ScanForKey();
    bool ReadKlv(KlvHeader* klv);
    bool ReadHeader();
    bool ReadRandomIndexPack();
    int DispatchKlv(const KlvHeader& klv);
    bool ReadPartitionPack(const KlvHeader& klv);
    void DetectOperationalPattern(const BYTE* ul, PartitionRecord* partition);
    int JumpAtEssence();
    int StepBackPartition();
    bool IsFastOpenComplete();
    void ComputeEssenceLengths();
    bool IsPartitionKey(const BYTE* key) const;

    // Metadata.
    bool ReadPrimerPack(const KlvHeader& klv);
    bool ReadLocalSet(const KlvHeader& klv);
    std::pair<int, MXF::CInterChangeObject*> CreateSet(const BYTE* key);
    bool ReadSetTag(uint16_t tag, uint16_t size, int type, MXF::CInterChangeObject* set,
                    LONGLONG tagEnd);
    bool ReadIndexTableSegment(const KlvHeader& klv);
    bool ReadIndexTag(IndexSegmentRecord& seg, uint16_t tag, LONGLONG tagEnd);

    // Tracks.
    void ResolveStreams(MXF::CMaterialPackage* package);
    bool BuildStream(MXF::CTimelineTrack* track, MXF::CSequence* sequence, bool video);
    MXF::CFileDescriptor* ResolveDescriptor(MXF::CSourcePackage* package, uint32_t trackId);
    MXF::CSourcePackage* FindSourcePackage(const MXF::UMID& umid);
    void DetermineWrapping();
    void PlaceClipWrappedEssence();
    void FindCodecPrivateData();

    // Packets.
    HRESULT ReadKlvPacket(MxfSample* sample, StreamRecord** stream);
    HRESULT ReadEditUnits(MxfSample* sample, StreamRecord** stream);
    StreamRecord* FindStreamByTrackNumber(const BYTE* key);
    bool SetVideoTimes(MxfSample* sample, StreamRecord& s, LONGLONG editUnit, bool useIndex);
    bool SetAudioTimes(MxfSample* sample, StreamRecord& s);
    bool ClipLike() const;
    bool InLastIndexedEditUnit(LONGLONG klvOffset);

    MXF::CInterChangeObject* FindSetByUid(const MXF::UID& uid, int type);
    int ClassifyDataDefinition(MXF::CSequence* sequence);
    static int WrappingOfContainer(int ecType, const BYTE* label);

    void* m_owner;
    IMxfByteSource* m_source = nullptr;
    MxfLogFn m_logFn = nullptr;
    void* m_logContext = nullptr;
    std::unique_ptr<CMxfByteStream> m_stream;
    std::unique_ptr<MxfFileState> m_state;
    bool m_tagOverrun = false;
};
