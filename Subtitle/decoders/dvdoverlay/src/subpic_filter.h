// The DVD and HD DVD sub-picture filter: packs or units into the decoder
// library, steered through its property set; a worker redraws whenever the
// state in force changes and hands it to the renderer as its alpha bitmap.
// Nothing is delivered downstream.
#pragma once

#include <mutex>
#include <vector>

#include "overlay/overlay_transform.h"
#include "overlay/overlay_device.h"
#include "overlay/presenter_thread.h"
#include "subpic/subpic_decoder.h"
#include "subtitle_api/bitmap_interfaces.h"

// Lock order: the filter lock, the receive lock, m_workerLock, then the
// library's own lock.
class CSubPicFilter : public overlay::COverlayTransform,
                      public IKsPropertySet,
                      public ISubPicFilterParam {
public:
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
    ~CSubPicFilter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IKsPropertySet
    STDMETHODIMP Set(REFGUID set, DWORD id, LPVOID instance, DWORD instanceBytes, LPVOID data,
                     DWORD dataBytes) override;
    STDMETHODIMP Get(REFGUID set, DWORD id, LPVOID instance, DWORD instanceBytes, LPVOID data,
                     DWORD dataBytes, DWORD* returned) override;
    STDMETHODIMP QuerySupported(REFGUID set, DWORD id, DWORD* support) override;

    // ISubPicFilterParam
    STDMETHODIMP GetDrawRectInfo(SubPicDrawRectInfo* info) override;

    // COverlayTransform
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* pReceivePin) override;
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    HRESULT EndFlush() override;

private:
    CSubPicFilter(LPUNKNOWN pUnk, HRESULT* phr);
    int WorkerPass();
    void DeliverDataSubPic(REFERENCE_TIME t, const SubPicInfo& state);  // under m_workerLock
    void Clear();

    SubPicContext* m_pDecoder = nullptr;
    std::vector<BYTE> m_canvas;

    std::mutex m_workerLock;  // the three below, and the canvas while drawing
    int m_NeedUpdate = 0;
    SubPicInfo m_CurSPUInfo{};
    SubPicDrawRectInfo m_drawRect{};

    overlay::OverlayDevice m_device;
    overlay::PresenterThread m_worker;
};
