// The Blu-ray source: a BDMV or AVCHD folder read through the navigation
// engine and delivered packet by packet on the Video, Audio and MVPG pins of
// the splitter base.
#pragma once

#include <atomic>
#include <vector>

#include "bdengine/bdnav.h"
#include "bdsource/bdmv_source_ctrl.h"
#include "bdsplitter/splitter_filter.h"

extern const AMOVIESETUP_FILTER g_DiscnavSetup;
inline constexpr char16_t kDiscnavName[] = u"Velquin BDMV Source Filter";

RAVO_DEFINE_GUID(MEDIASUBTYPE_BdH264, 0x6F29D2AD, 0xE130, 0x45AA, 0xB4, 0x2F, 0xF6, 0x23, 0xAD,
                 0x35, 0x4A, 0x90);
RAVO_DEFINE_GUID(MEDIASUBTYPE_BdMvc, 0xBB01339D, 0x3B80, 0x4001, 0x96, 0xF3, 0x18, 0x55, 0x42, 0xE8,
                 0xFA, 0x71);
RAVO_DEFINE_GUID(MEDIASUBTYPE_BdLpcm, 0x697AD091, 0x7F64, 0x43CC, 0x86, 0xB0, 0x5D, 0x19, 0x0A,
                 0x37, 0x2E, 0x2E);
RAVO_DEFINE_GUID(MEDIASUBTYPE_BdDts, 0xAD08B891, 0xEA90, 0x40DC, 0x93, 0xEE, 0x73, 0xC7, 0xC4, 0x61,
                 0x92, 0xE3);
RAVO_DEFINE_GUID(MEDIASUBTYPE_BdTrueHD, 0x4288B843, 0x610B, 0x4E15, 0xA5, 0x3B, 0x43, 0x00, 0x7F,
                 0xCF, 0xF6, 0x14);
RAVO_DEFINE_GUID(MEDIASUBTYPE_BdEac3, 0x71CFA727, 0x37E4, 0x404A, 0xAE, 0xC0, 0x34, 0x84, 0x25,
                 0x32, 0xEF, 0xF7);
RAVO_DEFINE_GUID(MEDIASUBTYPE_BdDtsHD, 0xF6498F57, 0xB399, 0x4A43, 0xA6, 0xFA, 0xF6, 0x94, 0xAD,
                 0x42, 0xB9, 0xBE);
RAVO_DEFINE_GUID(MEDIASUBTYPE_PGStream192, 0xEA77523F, 0x27F5, 0x4B0F, 0x8A, 0x24, 0x8E, 0x76, 0x56,
                 0xD0, 0xDA, 0xF5);
RAVO_DEFINE_GUID(MEDIASUBTYPE_IGStream192, 0x0908F1FA, 0x556D, 0x4090, 0x80, 0xBE, 0x82, 0xC7, 0xFB,
                 0x5F, 0x4C, 0x20);
RAVO_DEFINE_GUID(MEDIASUBTYPE_TextSTStream192, 0xBA22E63B, 0x8C33, 0x4142, 0xB5, 0xC3, 0x12, 0x14,
                 0xEE, 0x92, 0xB8, 0x3A);
RAVO_DEFINE_GUID(MEDIASUBTYPE_BdDtsExpress, 0x92EDC6BE, 0x3968, 0x45D0, 0xAD, 0xA0, 0x55, 0xB2,
                 0x7A, 0x45, 0xEC, 0x0C);
RAVO_DEFINE_GUID(MEDIASUBTYPE_BdVc1, 0x629B40AD, 0xAD74, 0x4EF4, 0xA9, 0x85, 0xF0, 0xC8, 0xD9, 0x2E,
                 0x5E, 0xCA);

// The answer of an AVCHD scan that found no playlist.
inline constexpr HRESULT BDMV_E_NO_PLAYLIST = static_cast<HRESULT>(0x800A8004);

struct BdVideoAttr {
    uint32_t coding;
    uint32_t frameRate;
    uint32_t format;
    uint32_t aspect;
    uint32_t size;  // width low, height high
    uint32_t caption;
    uint32_t changed;
    uint32_t aspectChanged;
};

struct BdAudioAttr {
    uint32_t coding;
    uint32_t samplingFrequency;
    uint32_t presentationType;
    uint32_t language;
};

// The subtype of a stream_coding_type; GUID_NULL for others.
const GUID& BdSubtypeOf(uint32_t coding);
// The picture size word of a video_format code (1920 x 1080 outside 1-7).
uint32_t BdPictureSize(uint32_t format);
// The 100 ns frame duration of a frame_rate code.
REFERENCE_TIME BdFrameDuration(uint32_t frameRate);
CMediaType BdVideoType(const BdVideoAttr& attr);
CMediaType BdGraphicsType(const BdVideoAttr& attr);
CMediaType BdAudioType(uint32_t coding);
// Hours, minutes, seconds and milliseconds of an AVCHD time code.
void ConvertTimecode(int32_t value, uint32_t frameRate, uint8_t* hours, uint8_t* minutes,
                     uint8_t* seconds, uint16_t* milliseconds);
// Seconds since 1904 of a chapter's recording time (the metadata's 8 bytes:
// zone byte, BCD year (2), month, day, hour, minute, second).
uint32_t BdRecordingTime(const uint8_t* meta);

// A batch of packets being built for one pin.
struct BdBatch {
    bool active = false;
    BYTE* start = nullptr;
    LONG length = 0;
    LONG count = 0;
    LONG capacity = 0;
    uint32_t kind = 0;
    uint32_t clip = 0;
    int64_t ownPts = 0;
    bool timed = false;
};

// Lock order: the state lock, then the base's filter lock; the engine lock
// before the base's receive lock is never taken (the pull thread takes the
// engine lock inside the receive lock, control calls take it alone); the
// flush lock inside the engine lock; the notify lock alone on queue threads.
class CDiscnav final : public CBaseSplitterFilter, public IVelBDMVSourceControl {
public:
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN outer, HRESULT* phr);
    ~CDiscnav() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP Run(REFERENCE_TIME start) override;
    STDMETHODIMP Stop() override;
    using CBaseFilter::GetState;

    // IVelBDMVSourceControl
    STDMETHODIMP InitBDMV(const WCHAR* root) override;
    STDMETHODIMP CloseBDMV() override;
    STDMETHODIMP GetPlaylistCount(uint16_t* count) override;
    STDMETHODIMP GetPlaylists(BDMVPlaylistInfo* array) override;
    STDMETHODIMP GetPlaylistInfo(BDMVPlaylistInfo* record) override;
    STDMETHODIMP GetCurrentPlaylist(uint16_t* number) override;
    STDMETHODIMP SelectPlaylist(uint16_t number) override;
    STDMETHODIMP BDMVTimeSearch(REFERENCE_TIME* time, REFERENCE_TIME* stop) override;
    STDMETHODIMP ChangePA(uint16_t number) override;
    STDMETHODIMP ChangePG(uint16_t number) override;
    STDMETHODIMP GetTimes(REFERENCE_TIME* runTime, REFERENCE_TIME* firstPts) override;
    STDMETHODIMP GetPosition(REFERENCE_TIME* position) override;
    STDMETHODIMP GetState(uint32_t* state) override;
    STDMETHODIMP SetCallback(BDMVCallback function, uintptr_t context,
                             uintptr_t parameter) override;
    STDMETHODIMP SetPlaylistByTimes(uint32_t count, BDMVPlaylistSel* entries) override;
    STDMETHODIMP SetPlaylist(uint16_t number, uint16_t mark) override;
    STDMETHODIMP IsAVCHD(int32_t* flag) override;

    // The splitter base's operations.
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT OnAllocatorReady() override;
    HRESULT ParseData(BYTE* data, LONG count, LONG* consumed) override;
    void ReleaseResources() override;
    BOOL CanSeek(CSplitterOutputPin* pin) override;
    HRESULT SeekTo(int kind, REFERENCE_TIME* current, REFERENCE_TIME* stop) override;
    HRESULT SetRate(double rate) override;

    // Tests script the engine's fetch: ParseData then asks this instead.
    using FetchScript = int (*)(void* context, BYTE* buffer, uint32_t* size, BDNAV_BlockInfo* info,
                                BDNAV_Event* event);
    void ScriptFetch(FetchScript script, void* context) {
        CAutoLock lock(&m_engineLock);
        m_script = script;
        m_scriptContext = context;
    }

    // The table as the scan left it, and the time line a seek set (tests).
    const std::vector<BDMVPlaylistInfo>& Table() const { return m_table; }
    struct TimelineView {
        int64_t seekBasePts, stopLimit, timelineOffset;  // 90 kHz
        uint32_t listIndex;
    };
    TimelineView Timeline() {
        CAutoLock lock(&m_engineLock);
        return {m_seekBasePts, m_stopLimit, m_timelineOffset, m_listIndex};
    }

protected:
    LONG PreDeliver(IMediaSample* sample) override;

private:
    CDiscnav(LPUNKNOWN outer, HRESULT* phr);
    static void PostDeliver(IMediaSample* sample, void* filter);

    // Playlist start shared by the control, the scan, the loop and seeking.
    HRESULT SetPlaylistInt(uint16_t number, uint16_t mark, int openOnly);
    void ApplyVideoAttributes(const BdVideoAttr& attr);
    void ApplyAudioAttributes(const BdAudioAttr& attr);
    BdVideoAttr VideoAttrFromBlock(const BDNAV_BlockInfo& info) const;
    // The table record of a playlist (with a mark other than 0xFFFF: that chapter).
    const BDMVPlaylistInfo* FindRecord(uint16_t number, uint16_t mark) const;
    void SetPinPositions(REFERENCE_TIME duration);
    HRESULT NotifyInvalidSelection();
    uint16_t DefaultPlaylist() const;

    // Disc scan.
    HRESULT ListPlaylists(size_t nameLength, std::vector<uint16_t>* numbers);
    HRESULT AnalyzeBDMV();
    HRESULT AnalyzeAVCHD();
    bool FillStreamInfo(BDMVPlaylistInfo* record, PlayItem** first);
    bool AcceptPlaylist(const BDNAV_PlayListInfo& info);
    void FreeRecord(BDMVPlaylistInfo* record);
    void FreeTable();

    // Delivery.
    void ResetDelivery();
    void DeliverBlock(BYTE** at, LONG* remaining, const BDNAV_BlockInfo& info, uint32_t size);
    int SendVideoSample(BYTE* element, uint32_t size, const BDNAV_BlockInfo& info);
    int SendAudioSample(BYTE* element, uint32_t size, const BDNAV_BlockInfo& info);
    int SendStreamSample(int pinSlot, BYTE* element, uint32_t size, const BDNAV_BlockInfo& info);
    int SendPGSample(BYTE* element, uint32_t size, const BDNAV_BlockInfo& info);
    void SendBatch(int pinSlot, LONG* sent = nullptr);
    void SendBatches();
    // True when the loop leaves (result set for the end of the last playlist).
    bool EndOfPlaylist(HRESULT* result);
    void AnchorOrigin(int64_t pts);
    REFERENCE_TIME StreamTimeOr(REFERENCE_TIME fallback);
    void NotifyVideoDecoder();
    void DrainPreload(bool interactive);

    CStreamNotify* m_videoNotify = nullptr;
    CStreamNotify* m_audioNotify = nullptr;
    CStreamNotify* m_mvpgNotify = nullptr;

    CCritSec m_flushLock;
    CCritSec m_stateLock;
    CCritSec m_engineLock;
    CCritSec m_notifyLock;

    std::atomic<LONG> m_typeChanged[3] = {1, 1, 1};  // Video, Audio, MVPG
    std::atomic<LONG> m_graphicsSync{1};
    std::atomic<LONG> m_graphicsChange{0};

    // Timing and loop state (Parts of the delivery loop).
    int64_t m_ptsOrigin = -1;
    REFERENCE_TIME m_runTime = 0;
    REFERENCE_TIME m_firstPts = 0;
    REFERENCE_TIME m_llLastSampleTime = 0;
    std::atomic<LONG> m_wait{0};
    std::atomic<LONG> m_halt{0};
    std::atomic<LONG> m_flushRequest{0};
    std::atomic<LONG> m_newSegment{0};
    std::atomic<LONG> m_noDataYet{0};
    std::atomic<LONG> m_playlistJustSet{0};
    int64_t m_seekBasePts = 0;
    int64_t m_stopLimit = -1;
    int64_t m_timelineOffset = 0;
    BdBatch m_batch[2];  // video, audio
    std::atomic<REFERENCE_TIME> m_lastTime[2] = {0, 0};
    bool m_lastTimeValid[2] = {false, false};
    BYTE m_preload[192] = {};
    std::atomic<DWORD> m_parseThread{0};

    BDNAV_Handle m_engine = nullptr;
    BdVideoAttr m_video{};
    BdAudioAttr m_audio{};
    std::atomic<LONG> m_audioOn{0};
    FetchScript m_script = nullptr;
    void* m_scriptContext = nullptr;
    std::atomic<LONG> m_graphicsOn{0};
    uint8_t m_coreOnly = 0;
    WCHAR m_root[1024] = {};
    WCHAR m_playlistFolder[1024] = {};
    int32_t m_avchd = 0;
    uint32_t m_mainPlaylist = 0;
    std::vector<BDMVPlaylistInfo> m_table;
    int32_t m_current = -1;

    std::vector<BDMVPlaylistSel> m_list;
    int32_t m_listMode = 0;
    uint32_t m_listIndex = 0;

    BDMVCallback m_callback = nullptr;
    uintptr_t m_callbackContext = 0;
    uintptr_t m_callbackParameter = 0;
};
