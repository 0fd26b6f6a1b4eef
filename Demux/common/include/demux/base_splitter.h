// The filter half of the splitter framework: one pulling input pin, one
// output pin per selected stream, a container engine that fills each pulled
// sample with the next packet, the position clock and the seeks that the
// output pins' seeking asks for.
#pragma once

#include <atomic>
#include <vector>

#include "baseclasses/amfilter.h"
#include "demux/play_position.h"
#include "demux/splitter_input_pin.h"
#include "demux/splitter_output_pin.h"
#include "demux/splitter_parser.h"

namespace demux {

enum class InputMode : int { None = 0, Pull = 1 };

// Lock order: pin-list lock, then the filter lock, then the seeking lock;
// the parser lock and the drain lock are leaves. Receive runs on the pull
// thread without the filter lock.
class CBaseSplitter : public CBaseFilter {
public:
    CBaseSplitter(CObjectName name, LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* phr);
    ~CBaseSplitter() override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;

    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Stop() override;

    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();
    virtual HRESULT EndOfStream();
    virtual HRESULT Receive(IMediaSample* pSample);
    virtual void BreakInputConnection();
    virtual HRESULT SplitterHook(void* p) = 0;
    virtual HRESULT CompleteInputConnection(IPin* pPeer);

    // The concrete filter's engine and media types.
    virtual ISplitterParser* CreateParser() = 0;
    virtual HRESULT BuildMediaType(int streamIndex, CMediaType* pmt) = 0;

    HRESULT Seek(REFERENCE_TIME* tStart, REFERENCE_TIME* tStop, int nTrackID, bool bSync);
    HRESULT CreateOutputPin(const AM_MEDIA_TYPE* mt, const WCHAR* name, IPin** ppPin);
    void RemoveOutputPin(CSplitterOutputPin* pPin);
    IPin* FindOutputPin(const WCHAR* name);
    REFERENCE_TIME UpdatePosition();
    void RecomputeDuration();
    void SelectDefaultTracks();
    HRESULT CreateOutputPins();
    HRESULT Init();
    void ReleaseAllocatorWaiters();
    void DrainInput();

    // What the pull loop asks before each sample: S_OK to go on.
    HRESULT CheckInput();
    void SetRate(double rate) { m_dRate = rate; }
    double Rate() const { return m_dRate.load(); }
    InputMode GetInputMode();
    void SetInputMode(InputMode mode);
    CCritSec* SeekingLock() { return &m_csSeeking; }
    CCritSec* PinListLock() { return &m_csPinList; }
    REFERENCE_TIME Duration() const { return m_rtDuration.load(); }
    REFERENCE_TIME Position() const { return m_position.Get(); }
    std::vector<CSplitterOutputPin*> OutputPins();  // a snapshot, not referenced
    ISplitterParser* Parser() const { return m_pParser; }
    // Index of the stream record with this track id, or -1.
    int FindStream(int trackId);

    void SetFastOpen(BOOL on) { m_bFastOpen = on; }
    void SetPreciseSeek(BOOL on) { m_bPreciseSeek = on; }
    int VideoTrackId() const { return m_nVideoTrackID; }
    int AudioTrackId() const { return m_nAudioTrackID; }

protected:
    // Runs fn with the pull thread paused (flushing downstream when it ran).
    template <class Fn>
    HRESULT WithPullPaused(Fn fn);
    void Rewind();
    HRESULT CheckStreamingLocked();

    CCritSec m_csMode;
    CCritSec m_csDrain;
    CCritSec m_csSeeking;
    CCritSec m_csParser;
    std::atomic<REFERENCE_TIME> m_rtSeekBase{0};
    std::atomic<double> m_dRate{1.0};
    CCritSec m_csFilter;
    CCritSec m_csPinList;
    CPlayPosition m_position;
    std::atomic<REFERENCE_TIME> m_rtDuration{0};
    CSplitterInputPin* m_pInputPin = nullptr;
    std::vector<CSplitterOutputPin*> m_outputPins;  // referenced
    ISplitterParser* m_pParser = nullptr;
    InputMode m_nInputMode = InputMode::None;
    BOOL m_bParserCreated = FALSE;
    int m_nMaterialPackageID = 0;
    int m_nVideoTrackID = -1;
    int m_nAudioTrackID = -1;
    BOOL m_bFastOpen = FALSE;
    BOOL m_bPreciseSeek = TRUE;
    std::atomic<REFERENCE_TIME> m_rtLastSyncSeek{-1};
    int m_nNextStreamNumber = 4;
    // Set when the input failed for good; the pull loop then ends the stream.
    std::atomic<bool> m_bInputFailed{false};
};

}  // namespace demux
