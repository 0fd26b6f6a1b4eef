// The AMR-NB / LPCM splitter: one input pin pulling the byte range of the
// stream, one output pin "Audio" delivering it in 9600-byte samples stamped
// from the byte position.
#pragma once

#include <atomic>

#include "baseclasses/amfilter.h"
#include "demux/ring_input_pin.h"
#include "speech_format.h"

extern const AMOVIESETUP_FILTER g_SpeechdemuxSetup;

namespace speechdemux {

class CAmrPcmSplitterInputPin;
class CAmrPcmSplitterOutputPin;

// Lock order: the receive lock (state changes), then the filter lock; the
// seeking lock before either (a seek pauses the pull thread, whose Receive
// takes the filter lock); the pin-list lock is a leaf.
class CAmrPcmSplitterFilter : public CCritSec,
                              public CBaseFilter,
                              public IAmrPcmSplitter,
                              public demux::IRingInputOwner {
public:
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
    CAmrPcmSplitterFilter(LPUNKNOWN pUnk, HRESULT* phr);
    ~CAmrPcmSplitterFilter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    const AMOVIESETUP_FILTER* GetSetupData() override { return &g_SpeechdemuxSetup; }

    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Stop() override;

    // IAmrPcmSplitter
    STDMETHODIMP Reserved(int) override { return S_OK; }
    STDMETHODIMP GetMode(int* mode) override;
    STDMETHODIMP GetTotalLength(LONGLONG* length) override;
    STDMETHODIMP SetMode(int mode, const AmrPcmFormat* format, LONGLONG totalLength) override;

    // The input pin's calls.
    HRESULT CompleteInputConnection(IPin* pUpstream);
    HRESULT InputReceive(IMediaSample* pSample) override;
    HRESULT InputEndOfStream() override;
    HRESULT InputBeginFlush() override;
    HRESULT InputEndFlush() override;
    void InputDisconnected() override;
    void ReleaseOutputWaiters() override;
    bool ModeGiven() const { return m_bModeGiven; }
    const SpeechFormat& Format() const { return m_format; }

    // The output pin's seek: moves the reading to the byte of t and the
    // audio pin's segment to the time of that byte. S_FALSE before the mode
    // is known.
    HRESULT SeekTo(REFERENCE_TIME t);
    void SetRate(double rate) { m_dRate = rate; }
    double Rate() const { return m_dRate.load(); }
    REFERENCE_TIME SegmentStart() const { return m_rtSegmentStart.load(); }

    CAmrPcmSplitterInputPin* InputPin() const { return m_pInput; }
    CAmrPcmSplitterOutputPin* AudioPin() const { return m_pAudio; }

private:
    void RemoveOutputPins();
    HRESULT CreateAudioPin();

    CCritSec m_csReceive;
    CCritSec m_csPins;
    CCritSec m_csSeeking;
    SpeechFormat m_format;
    bool m_bModeGiven = false;
    bool m_bPinsWanted = false;
    CMediaType m_mt;
    CAmrPcmSplitterInputPin* m_pInput = nullptr;   // owned
    CAmrPcmSplitterOutputPin* m_pAudio = nullptr;  // one reference
    // Read by the pull thread; changed while it is paused or stopped.
    std::atomic<LONGLONG> m_llDeliveryByte{0};
    std::atomic<REFERENCE_TIME> m_rtSegmentStart{0};
    std::atomic<LONGLONG> m_llSeekStartByte{0};
    std::atomic<double> m_dRate{1.0};
};

}  // namespace speechdemux
