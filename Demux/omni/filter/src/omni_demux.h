// COmnidemux: the general demultiplexer over FFmpeg. A source and a splitter
// in one: it opens a URL or file through libavformat, picks one video and
// one audio stream and delivers their packets on one output pin each.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "baseclasses/amfilter.h"
#include "demux/packet/packet_puller.h"
#include "demux/splitter_tables.h"
#include "dshow/mpeg2demux.h"
#include "omni_output_pin.h"
#include "omnicore/ffmpeg_binding.h"
#include "omnicore/media_types.h"
#include "omnicore/omni_settings.h"
#include "omnicore/source_watch.h"
#include "omnicore/time_repair.h"
#include "omnidemux/omnidemux.h"

extern const AMOVIESETUP_FILTER g_OmnidemuxSetup;

// Replaces an owned text of a source node with a copy (null frees it).
void SetSourceText(char** slot, const char* text);

// Lock order: URL-switch, state, seeking, read-loop, pin-list, then the
// leaves (demultiplexer, flush, dump, URL text). A reset, on the puller
// thread or under the read-loop lock, renews the URL text under its leaf
// lock alone: taking the state lock there would invert the order. The puller thread holds the
// read-loop lock (then the pin-list lock) and never takes the state or seeking lock, so whoever
// pauses or stops the puller may hold them; a reset on the puller thread leaves the pins' seeking
// values alone. A pin's IMediaSeeking holds the seeking lock when the filter's seek pauses the
// puller.
class COmnidemux : public CBaseFilter,
                   public IFileSourceFilter,
                   public IOmnidemux,
                   public IMpeg2Demultiplexer,
                   public demux::packet::IPullerOwner {
public:
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
    ~COmnidemux() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IBaseFilter
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    const AMOVIESETUP_FILTER* GetSetupData() override { return &g_OmnidemuxSetup; }

    // IFileSourceFilter
    STDMETHODIMP Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;

    // IOmnidemux
    STDMETHODIMP SetParameter(int code, void* value) override;
    STDMETHODIMP GetParameter(int code, void** value) override;

    // IMpeg2Demultiplexer
    STDMETHODIMP CreateOutputPin(AM_MEDIA_TYPE* pMediaType, LPWSTR pszPinName,
                                 IPin** ppIPin) override;
    STDMETHODIMP SetOutputPinMediaType(LPWSTR pszPinName, AM_MEDIA_TYPE* pMediaType) override;
    STDMETHODIMP DeleteOutputPin(LPWSTR pszPinName) override;

    // The filter's own operations.
    virtual void BeginFlush();
    virtual void EndFlush();
    virtual void EndOfStream();
    virtual int Receive();
    virtual void RemovePins();

    // From the pins.
    HRESULT Seek(REFERENCE_TIME start, REFERENCE_TIME stop, int streamIndex, bool startChanged);
    void SetEndFlag(int streamIndex, bool ended);
    void QueueLevel(COmniOutputPin* pin, int count);
    int ListCountWarning() const { return m_settings.listCountWarning; }

    // Test seams.
    const omni::OmniSettings& Settings() const { return m_settings; }
    int VideoStream() const { return m_nVideoStreamID; }
    int AudioStream() const { return m_nAudioStreamID; }
    REFERENCE_TIME Duration() const { return m_rtDuration; }
    AVFormatContext* Context() const { return m_pContext; }
    int SourceInUse() const { return m_nSourceInUse; }
    const OmnidemuxSourceNode& Primary() const { return m_primary; }
    int BackupCount() const { return static_cast<int>(m_backups.size()); }
    const OmnidemuxSourceNode* Backup(int k) const;  // 1-based
    // Between two read steps (waits for one in progress): the puller may be
    // running.
    omni::TimeState TimeState() {
        CAutoLock loop(&m_csReadLoop);
        return m_repair.s;
    }

    // Programs and engine resets (omni_programs.cpp, omni_reset.cpp).
    HRESULT SwitchProg(const demux::ProgramSwitchRequest* request, bool fromEngine);
    // source: 0 the primary, k the k-th backup.
    HRESULT ResetEngine(int source, bool fromEngine);

private:
    COmnidemux(LPUNKNOWN pUnk, HRESULT* phr);

    // IPullerOwner
    int PullStep(bool first) override;
    void PullEndOfStream() override;
    void PullBeginFlush() override { BeginFlush(); }
    void PullEndFlush() override { EndFlush(); }
    void PullCommandPending(bool pending) override;
    static int InterruptCallback(void* opaque);

    // Opening (omni_open.cpp).
    HRESULT Init();
    HRESULT CreateStreams();
    HRESULT BuildType(int streamIndex, bool video, CMediaType* mt);
    void FillDesc(int streamIndex, omni::StreamDesc* desc);
    HRESULT TakeStreamOnPin(const CMediaType& mt, int streamIndex, OmniStreamKind kind,
                            LONG buffers, LONG size);
    // The pins' seeking values change only off the puller thread.
    void ComputeDurations(bool pinsToo = true);
    AVDictionary* OpenOptions(const char* localAddr, bool withCutoff);
    HRESULT OpenInput(const char* localAddr, bool withCutoff);
    void RebuildSignatures();
    void CloseInput();
    void PostLiveEvent(DWORD live, DWORD notLive);
    bool UrlBegins(const char* prefix) const;

    // Reading (omni_read.cpp).
    int ReadError(int ret);
    bool SkipFrames(bool hasTime, REFERENCE_TIME rtStart);
    void ClearTimeState();
    void DeliverOnPin(COmniOutputPin* pin, bool hasTime, REFERENCE_TIME rtStart,
                      REFERENCE_TIME duration);
    // Time-stamp repair's seam: 0 keeps the packet.
    void UpdateRepairSource();
    void WriteDump(int error);
    int LiveReadError(int ret);
    int RtmpReset();
    int Reconnect();
    int ResetOntoNext(const char* why);
    bool UdpMultiFileChanged();

    // Programs (omni_programs.cpp).
    HRESULT BuildProgramList();
    HRESULT BuildStreamList();
    void FreeProgramLists();
    HRESULT SwitchKind(bool video, int index, int programNumber, bool fromEngine);
    void MarkPrograms(int programNumber);  // negative: the program holding both tracks
    void DiscardUselessStreams();

    // Sources (omni_reset.cpp).
    void SetBkAddress(const OmnidemuxSourceNode* records, bool withLocalAddr);
    void SetBkAddressShort(const OmnidemuxBackupAddress* records);
    void FreeBackups();
    OmnidemuxSourceNode* SourceAt(int source);

    COmniOutputPin* FindPinByName(const WCHAR* name);  // under the pin-list lock
    COmniOutputPin* PinForStream(int index);           // under the pin-list lock
    void RemovePin(COmniOutputPin* pin);               // under the pin-list lock

    // Locks.
    CCritSec m_csState;
    CCritSec m_csPins;
    CCritSec m_csReadLoop;
    CCritSec m_csDemux;
    CCritSec m_csFlush;
    CCritSec m_csDump;
    CCritSec m_csUrlSwitch;
    CCritSec m_csSeeking;
    CCritSec m_csUrl;  // m_pUrl

    std::vector<COmniOutputPin*> m_pins;  // referenced
    demux::packet::CImplPuller* m_pPuller = nullptr;

    omni::CFfmpegBinding m_binding;
    const omni::FfmpegEntries* m_ff = nullptr;
    bool m_bReady = false;
    AVFormatContext* m_pContext = nullptr;
    AVPacket* m_pPacket = nullptr;
    std::atomic<bool> m_bInterrupt{false};
    std::atomic<bool> m_bInterrupted{false};
    std::atomic<bool> m_bNetworkInput{false};  // reads may block: a command interrupts them

    WCHAR* m_pUrl = nullptr;
    std::string m_urlAnsi;
    CMediaType m_loadType;

    int m_nVideoStreamID = -1;
    int m_nAudioStreamID = -1;
    int m_nSubtitleStreamID = -1;
    int m_nVideoPID = -1;
    int m_nAudioPID = -1;
    bool m_bHasVideoPin = false;
    bool m_bHasAudioPin = false;

    int m_bLive = 0;
    bool m_bIsTS = false;
    bool m_bIsPS = false;
    bool m_bRtsp = false;
    bool m_bNeedSync = false;
    bool m_bRtmp = false;
    int m_bUrlSwitchMode = 0;
    std::atomic<bool> m_bUrlSet{false};
    int m_nWallClockGap = 0;

    // Time state (the puller's, or a seek's with the puller paused).
    omni::CTimeRepair m_repair;
    omni::InfiniteWatch m_watch;
    bool m_bFirstPacket = true;
    REFERENCE_TIME m_rtVStop = demux::packet::COutputPin::kLargestTime;
    REFERENCE_TIME m_rtAStop = demux::packet::COutputPin::kLargestTime;
    std::atomic<bool> m_bVEnd{false};
    std::atomic<bool> m_bAEnd{false};
    REFERENCE_TIME m_rtDuration = demux::packet::COutputPin::kLargestTime;
    ULONGLONG m_llInitTime = 0;
    ULONGLONG m_llRunTime = 0;
    // AudioBased: the offset, whether it was taken and handed to the video pin.
    REFERENCE_TIME m_rtAudioOffset = 0;
    bool m_bAudioOffsetTaken = false;
    bool m_bAudioOffsetApplied = false;

    omni::OmniSettings m_settings;
    int m_nTimeOut = 30000;
    int m_bAudioBased = 0;
    IOmnidemuxTimeSink* m_pTimeSink = nullptr;  // not referenced
    char m_szLocalAddr[256] = {};
    std::string m_dumpPath;
    std::string m_levelFile;

    // Programs: built on first request, freed when the input closes.
    demux::SplitterProgramInfo* m_pProgramList = nullptr;
    demux::SplitterStreamList* m_pStreamList = nullptr;
    // What each stream was at open: {index, id, codec type, codec id}.
    struct Signature {
        INT32 index, id, type, codec;
    };
    std::vector<Signature> m_signatures;
    int m_nbStream = 0;
    int m_nPrograms = 0;

    // Sources: the primary (its URL set by Init), the backups in order and
    // the one in use (0 primary, k backup, -1 unknown).
    // Until a caller switches programs, any stream of each kind.
    OmnidemuxSourceNode m_primary{nullptr, 0, 0, -1, -1, -1, nullptr, {}, nullptr};
    std::vector<OmnidemuxSourceNode*> m_backups;
    std::atomic<int> m_nSourceInUse{-1};  // read by callers while the puller resets
    // The source last tried: the next reset moves on from it, so a dead
    // source is passed over rather than tried again and again.
    int m_nSourceTried = -1;
    // The reconnect loop and RTMP resets (milliseconds; 0 unset).
    ULONGLONG m_llFirstFailMs = 0;
    ULONGLONG m_llLastCutoffMs = 0;
    bool m_bCutoffSent = false;
    ULONGLONG m_llLastRtmpResetMs = 0;
};
