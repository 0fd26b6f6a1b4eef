// Audio Renderer: PCM and float input into a null sink paced in real time
// (or at once) or into a WAV file; its clock counts the audio the sink
// consumed; IBasicAudio applies volume and balance to the samples; seeking
// passes upstream; EC_COMPLETE once the last audio is consumed.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "audio_clock.h"
#include "baseclasses/amfilter.h"
#include "baseclasses/passthru.h"
#include "no_dispatch.h"
#include "wav_writer.h"

class CAudioRenderer;

class CAudioInputPin final : public CBaseInputPin {
public:
    CAudioInputPin(CAudioRenderer* pRenderer, CCritSec* pLock, HRESULT* phr);
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
    STDMETHODIMP ReceiveCanBlock() override { return S_OK; }

private:
    CAudioRenderer* m_pRenderer;
};

// Lock order: the filter lock, then m_stateLock.
class CAudioRenderer final : public CBaseFilter,
                             public CNoDispatch<IBasicAudio>,
                             public IAMFilterMiscFlags {
    friend class CAudioInputPin;

public:
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
    ~CAudioRenderer() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? m_pInput.get() : nullptr; }

    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP GetState(DWORD dwMSecs, FILTER_STATE* State) override;

    // IBasicAudio
    STDMETHODIMP put_Volume(LONG lVolume) override;
    STDMETHODIMP get_Volume(LONG* plVolume) override;
    STDMETHODIMP put_Balance(LONG lBalance) override;
    STDMETHODIMP get_Balance(LONG* plBalance) override;
    // IAMFilterMiscFlags
    STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

private:
    CAudioRenderer(LPUNKNOWN pUnk, HRESULT* phr);
    HRESULT Render(IMediaSample* pSample);
    void OnEndOfStream();
    void Flush(bool begin);
    // Waits while paused (the sample is held) or while the sink is more than
    // its buffer ahead; false when a flush or stop ends the wait.
    bool WaitToRender(std::unique_lock<std::mutex>& lock);
    void Complete();  // under m_stateLock

    CCritSec m_lock;
    std::unique_ptr<CAudioInputPin> m_pInput;
    std::unique_ptr<CAudioClock> m_pClock;
    std::unique_ptr<CRendererPosPassThru> m_pPosition;
    WavWriter m_wav;
    bool m_bRealTime = true;

    std::mutex m_stateLock;
    std::condition_variable m_stateChanged;
    bool m_bFlushing = false;
    bool m_bHaveData = false;  // a sample arrived since the stop or flush
    bool m_bEndOfStream = false;
    bool m_bCompleted = false;  // EC_COMPLETE sent for this stream
    bool m_bAnchored = false;   // the clock counts from this run's first sample
    LONG m_lVolume = 0;
    LONG m_lBalance = 0;
};
