// The subtitle splitter: a source filter that reads one subtitle file
// through the subtitle engine and delivers its entries as timed UTF-16 texts.
#pragma once

#include <atomic>
#include <memory>

#include "baseclasses/amfilter.h"
#include "output_pin.h"
#include "pull_pin.h"
#include "subtitle/timed_text.h"
#include "subtitle_api/splitter_interfaces.h"

// The sample kind of a file, from its source type.
enum SubtitleKind : int {
    kKindNone = 0,  // LRC, XSUB and unknown files
    kKindSrt = 1,
    kKindImageIdx = 2,  // VobSub: indexed, never delivered
    kKindSubViewer = 3,
    kKindSsa = 4,
    kKindSami = 5,
    kKind6 = 6,
    kKindUnset = 7,
};

SubtitleKind KindForSourceType(uint32_t sourceType);
const GUID& FormatTypeForKind(int kind);
const GUID& SubtypeForKind(int kind);

// Lock order: state lock, then the filter lock, then the pin-list lock; the
// delivery thread object's access lock after the filter lock is released.
class CSubtitleSplitter : public CBaseFilter, public IFileSourceFilter, public ISubtitleSplitter2 {
public:
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
    ~CSubtitleSplitter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IFileSourceFilter
    STDMETHODIMP Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;

    // ISubtitleSplitter
    STDMETHODIMP Init(REFERENCE_TIME llReftime, REFERENCE_TIME llDuration, double dPlayRate,
                      double dFrameRate) override;
    STDMETHODIMP SetNewSegment(REFERENCE_TIME time, REFERENCE_TIME duration, double rate,
                               double frameRate) override;
    STDMETHODIMP SetTimeOffset(LONG milliseconds) override;
    STDMETHODIMP GetProperty(LONG id, LONG value, void* pData) override;
    STDMETHODIMP SetProperty(LONG id, void* pData, LONG value) override;

    // IMediaFilter
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP Stop() override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;

    // For the output pin and the delivery thread.
    HRESULT DeliverNextEntry();
    bool HasEngine() const { return m_hEngine != nullptr; }
    bool EndOfData() const { return m_bEndOfData; }
    REFERENCE_TIME SegmentStart() const { return m_rtSegmentStart; }
    REFERENCE_TIME SegmentLength() const { return m_rtSegmentLength; }
    double Rate() const { return m_dRate; }
    int Kind() const { return m_iKind; }
    template <class F>
    void ForEachConnectedPin(F f) {
        CAutoLock lock(m_pLock);
        if (m_pOutputPin && m_pOutputPin->IsConnected()) f(m_pOutputPin.get());
    }

private:
    CSubtitleSplitter(LPUNKNOWN pUnk, HRESULT* phr);
    HRESULT OpenFile();
    void CloseFile();

    CCritSec m_csFilter;   // CBaseFilter's lock; also serialises Load
    CCritSec m_csPinList;  // the pin
    CCritSec m_csState;    // Pause and Stop
    std::unique_ptr<CSubtitlePullPin> m_pPullPin;
    std::atomic<BOOL> m_bEndOfData{TRUE};
    std::atomic<TimedTextHandle> m_hEngine{nullptr};
    std::unique_ptr<CSubtitleOutputPin> m_pOutputPin;
    int32_t m_iTrack = -1;
    TimedTextTrackInfo m_TrackInfo{};
    BYTE* m_pTextBuffer = nullptr;
    uint32_t m_cbTextBuffer = 0;
    std::atomic<int32_t> m_iNextEntry{0};
    CMediaType m_mt;
    WCHAR* m_pwszFileName = nullptr;
    char* m_pszFileName = nullptr;
    std::atomic<int> m_iKind{kKindUnset};
    std::atomic<REFERENCE_TIME> m_rtSegmentStart{0};
    std::atomic<REFERENCE_TIME> m_rtSegmentLength{INT64_MAX};
    std::atomic<double> m_dRate{1.0};
    std::atomic<REFERENCE_TIME> m_rtTimeOffset{0};
};
