// The Blu-ray presentation-graphics filter: transport packets or segments
// into the decoder library; a presenter thread draws the composition due
// at the stream time and hands it to the renderer as its alpha bitmap.
// Nothing is delivered downstream.
#pragma once

#include <mutex>
#include <vector>

#include "overlay/overlay_transform.h"
#include "overlay/overlay_device.h"
#include "overlay/presenter_thread.h"
#include "pgdec/pg_decoder.h"
#include "subtitle_api/bitmap_interfaces.h"

// Lock order: the filter lock, the receive lock, m_presenterLock, then the
// library's own lock.
class CBdgraphics : public overlay::COverlayTransform, public IPGControl {
public:
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
    ~CBdgraphics() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IPGControl
    STDMETHODIMP SetShowPGFlag(INT flag) override;
    STDMETHODIMP GetDisplayInfo(PGDisplayInfo* info) override;
    STDMETHODIMP PausePresenter() override;
    STDMETHODIMP ResumePresenter() override;
    STDMETHODIMP SetPresenterStopped(INT flag) override;

    // COverlayTransform
    STDMETHODIMP Pause() override;
    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    HRESULT EndFlush() override;

private:
    CBdgraphics(LPUNKNOWN pUnk, HRESULT* phr);
    HRESULT ReceivePackets(IMediaSample* sample, int packetSize);
    HRESULT ReceiveSegments(IMediaSample* sample);
    int PresenterPass();
    bool DrawComposition(uint64_t t, int width, int height);  // under m_presenterLock
    void HideAndForget();                                     // under m_presenterLock
    void ClearTimeBase();                                     // under m_presenterLock
    uint64_t Now(REFERENCE_TIME streamTime) const;            // under m_presenterLock

    PGContext* m_pDecoder = nullptr;
    std::vector<BYTE> m_canvas;
    std::vector<PGOutput> m_output;  // one, kept off the stack

    std::mutex m_presenterLock;  // everything below
    int m_lastKey = -1;
    bool m_redraw = false;
    bool m_timeBaseValid = false;
    LONGLONG m_baseStreamTime = -1, m_basePts = -1, m_pendingStreamTime = -1, m_pendingPts = -1;
    int m_dataSeen = 0;
    int m_show = 1;
    PGDisplayInfo m_displayInfo{1920, 1080, {}};

    overlay::OverlayDevice m_device;
    overlay::PresenterThread m_presenter;
};
