// The ASF splitter filter: feeds the ASF parser one input buffer per pull,
// answers its reads from the upstream reader, routes its payloads to the
// "Video" and "Audio" pins, and keeps the position clock, the protection
// gate and the seek arbitration.
#pragma once

#include <atomic>
#include <vector>

#include "asfparser/asf_parser.h"
#include "baseclasses/amfilter.h"
#include "demux/read_ahead.h"
#include "demux/play_position.h"
#include "demux/ring_input_pin.h"
#include "demux/splitter_seeking.h"
#include "wmdemux/wmdemux.h"

extern const AMOVIESETUP_FILTER g_WmdemuxSetup;

namespace wmdemux {

class CASFInputPin;
class CASFOutputPin;

enum class InputMode : int { None = 0, Pull = 1, Push = 2 };
enum class StreamType : int { Video = 1, Audio = 2 };

// Results of the parser's read callback.
enum ReadResult : int {
    kReadOk = 0,
    kReadStopped = 3,
    kReadNoMemory = -3,
    kReadBadArgument = -4,
    kReadFailed = -10
};

// The reader's answer while the source has not received the bytes yet, and
// the stop code the wait turns into.
constexpr HRESULT kSourceNotYet = 0x20000003;
constexpr HRESULT kSourceStopped = 0x20000004;

// Lock order: state lock, then filter lock (Run, Pause, Stop); connect lock,
// then parser lock; parser lock, then pin-time lock (released), then drain
// lock (Receive); the seeking lock before everything a seek reaches; the
// pin-list and mode locks are leaves.
class CWmdemux : public CBaseFilter, public IWmdemuxSpecialFeature, public demux::IRingInputOwner {
public:
    static constexpr LONG kInputBuffers = 100;
    static constexpr LONG kInputSlack = 256;
    static constexpr LONGLONG kOutputBudget = 0x4600000;  // 70 MiB per pin
    static constexpr LONG kMinOutputBuffers = 8;
    static constexpr LONG kMaxOutputBuffers = 500;

    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
    CWmdemux(LPUNKNOWN pUnk, HRESULT* phr);
    ~CWmdemux() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    const AMOVIESETUP_FILTER* GetSetupData() override { return &g_WmdemuxSetup; }

    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Stop() override;

    // IWmdemuxSpecialFeature
    STDMETHODIMP SetParameter(DWORD code, void* value) override;
    STDMETHODIMP GetParameter(DWORD code, void* value) override;

    // The input pin's calls.
    virtual void MarkDiscontinuity();
    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();
    virtual HRESULT EndOfStream();
    virtual HRESULT Receive(IMediaSample* pSample);
    virtual void Cleanup();
    HRESULT InputReceive(IMediaSample* pSample) override { return Receive(pSample); }
    HRESULT InputEndOfStream() override { return EndOfStream(); }
    HRESULT InputBeginFlush() override { return BeginFlush(); }
    HRESULT InputEndFlush() override;
    void InputDisconnected() override { Cleanup(); }
    void ReleaseOutputWaiters() override { ReleaseAllocatorWaiters(); }
    virtual HRESULT CheckInputType(const CMediaType*) { return S_OK; }
    virtual HRESULT CompleteInputConnection(IPin* pPin);
    virtual HRESULT SetRate(double rate);

    // The output pins' and seeking's calls.
    InputMode GetInputMode();
    void SetInputMode(InputMode mode);
    REFERENCE_TIME UpdatePosition();
    void SetPosition(REFERENCE_TIME position);
    HRESULT SetSegmentTimes(const REFERENCE_TIME* pStart, const REFERENCE_TIME* pStop, bool sync);
    void ApplyDuration();
    // The parser's Seek to t: the end-of-data flag and every pin's segment
    // start follow it. Only while the pull thread is paused or stopped.
    HRESULT TimeToByte(REFERENCE_TIME t);
    void ReleaseAllocatorWaiters();
    void DrainInput();
    HRESULT GetInputPacketSize(ULONG* size);
    bool EndOfData() const { return m_bEndOfData.load(); }
    bool Pacing() const { return m_bPacing.load(); }
    void ClearPacing() { m_bPacing = false; }
    double Rate() const { return m_dRate.load(); }
    void SetFilterRate(double rate) { m_dRate = rate; }
    REFERENCE_TIME Duration() const { return m_rtDuration.load(); }
    bool AllowPlayReady() const { return m_bAllowPlayReady.load(); }
    demux::CSeekLeader& SeekLeader() { return m_seekLeader; }
    CCritSec* SeekingLock() { return &m_csSeeking; }
    CCritSec* ModeLock() { return &m_csMode; }
    // Guards the queues that the pins' pacing reads across pins (a leaf).
    CCritSec* PacingLock() { return &m_csPacing; }
    AsfParserOps* Ops() const { return m_pOps; }
    CASFInputPin* InputPin() const { return m_pInputPin; }
    CASFOutputPin* VideoPin() const { return m_pVideoPin.load(); }
    CASFOutputPin* AudioPin() const { return m_pAudioPin.load(); }
    std::vector<CASFOutputPin*> OutputPins();  // a snapshot, not referenced
    IPin* FindOutputPin(const WCHAR* name);    // not referenced
    // Drops what the read-ahead window holds (flushes, seeks, Stop).
    void InvalidateReads() { m_readAhead.Invalidate(); }

    // The parser's callbacks.
    static int ASFReadData(void* ctx, uint8_t** buf, int allocate, uint64_t pos, uint64_t advance,
                           uint32_t len, uint32_t* got, void** owned);
    static int SendData(void* ctx, const uint8_t* data, uint32_t len, int64_t time, int hasTime,
                        int streamType, uint64_t filePos, uint8_t sendPrevious,
                        const uint8_t* sampleId, uint32_t sampleIdLen, int keyFrame);

    // Buffer size and count of an output pin for a stream's maximum object
    // size (0: unknown) and picture (audio: 0 x 0).
    static void OutputBuffers(bool video, ULONG maxObjectSize, LONG width, LONG height, LONG* size,
                              LONG* count);

private:
    HRESULT OpenParser();
    HRESULT ProbeHeader();
    HRESULT CreateOutputPins();
    HRESULT CreateOutputPin(const WCHAR* name, const AsfVideoInfo* video, const AsfAudioInfo* audio,
                            CASFOutputPin** ppPin);
    void RemoveOutputPin(CASFOutputPin* pPin);
    void RemoveOutputPins();
    void DestroyParser();
    HRESULT SizeInputAllocator(ULONG packetSize);
    int ReadFromSource(BYTE* buffer, uint64_t pos, uint32_t len);
    // The not-yet-there wait gives up: stopped, a pull command pending, flushing.
    bool ShouldStopWaiting();

    CCritSec m_csState;
    CCritSec m_csMode;
    CCritSec m_csDrain;
    CCritSec m_csSeeking;
    CCritSec m_csPinTime;
    CCritSec m_csParser;
    CCritSec m_csFilter;
    CCritSec m_csConnect;
    CCritSec m_csPinList;
    CCritSec m_csPacing;

    InputMode m_nInputMode = InputMode::None;
    CASFInputPin* m_pInputPin = nullptr;
    std::vector<CASFOutputPin*> m_outputPins;  // referenced
    std::atomic<CASFOutputPin*> m_pVideoPin{nullptr};
    std::atomic<CASFOutputPin*> m_pAudioPin{nullptr};
    AsfParserOps* m_pOps = nullptr;
    demux::CReadAhead m_readAhead;
    LONGLONG m_llFileLength = 0;

    demux::CPlayPosition m_position;
    std::atomic<REFERENCE_TIME> m_rtDuration{0};
    std::atomic<double> m_dRate{1.0};
    demux::CSeekLeader m_seekLeader;
    std::atomic<bool> m_bEndOfData{false};
    std::atomic<bool> m_bPacing{false};
    std::atomic<bool> m_bReadFailed{false};
    LONG m_cbVideoBuffer = 0;
    LONG m_cbAudioBuffer = 0;
    std::atomic<bool> m_bAllowOldDrm{false};
    std::atomic<bool> m_bAllowPlayReady{false};
    // Seeks start their segment at the asked time, so the pictures from the
    // key frame before it are decoded as preroll and the asked one shows
    // first; parameter 2 with 0 starts it at the data found instead.
    int m_nExactSeek = 1;  // under the parser lock
    std::atomic<bool> m_bParserRatePending{false};
    // Push mode: the header bytes (nothing fills them; see CompleteInputConnection).
    std::vector<BYTE> m_pushHeader;
};

}  // namespace wmdemux
