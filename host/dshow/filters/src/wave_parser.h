// Wave Parser: reads RIFF/WAVE through the upstream IAsyncReader and pushes
// whole sample blocks downstream; seeks land on block boundaries.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "baseclasses/amfilter.h"
#include "baseclasses/seeking.h"
#include "wave_layout.h"

class CWaveParser;

class CWaveInputPin final : public CBasePin {
public:
    CWaveInputPin(CWaveParser* pParser, CCritSec* pLock, HRESULT* phr);
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT BreakConnect() override;
    STDMETHODIMP BeginFlush() override { return S_OK; }
    STDMETHODIMP EndFlush() override { return S_OK; }

private:
    CWaveParser* m_pParser;
};

class CWaveOutputPin final : public CBaseOutputPin {
public:
    CWaveOutputPin(CWaveParser* pParser, CCritSec* pLock, HRESULT* phr);
    ~CWaveOutputPin() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    // A new start or stop: a running stream flushes and starts again there.
    HRESULT Restart();
    LONG BufferBytes() const;
    void SetDuration(REFERENCE_TIME duration);

private:
    class Seeking;
    void StartWorker();
    void StopWorker();
    void Stream();

    CWaveParser* m_pParser;
    std::unique_ptr<Seeking> m_pSeeking;
    std::thread m_worker;
    std::atomic<bool> m_bStop{false};
    CCritSec m_restartLock;    // the seeking positions
    std::mutex m_controlLock;  // starts and stops of the worker
};

class CWaveParser final : public CBaseFilter {
    friend class CWaveInputPin;
    friend class CWaveOutputPin;

public:
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
    ~CWaveParser() override;

    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override;

private:
    CWaveParser(LPUNKNOWN pUnk, HRESULT* phr);

    CCritSec m_lock;
    std::unique_ptr<CWaveInputPin> m_pInput;
    std::unique_ptr<CWaveOutputPin> m_pOutput;
    IAsyncReader* m_pReader = nullptr;  // referenced while connected
    WaveLayout m_layout;
    bool m_bParsed = false;
};
