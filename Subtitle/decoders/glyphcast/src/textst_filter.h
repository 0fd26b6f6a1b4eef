// The mixer-bitmap text subtitle decoder: texts queued as they arrive, the
// due one drawn by a presenter thread, scaled to the renderer's video size
// and handed to the renderer as its alpha bitmap. Nothing is delivered.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "avcore/avcore.h"
#include "baseclasses/transfrm.h"
#include "font_choice.h"
#include "overlay/overlay_device.h"
#include "overlay/presenter_thread.h"
#include "subtitle_api/splitter_interfaces.h"
#include "subtitle_api/text_interfaces.h"
#include "text_queue.h"
#include "textraster/text_processor.h"

// Lock order: the filter lock, the receive lock, m_queueLock, then the
// rasteriser's own lock.
class CTextSTDecoderFilter : public CTransformFilter,
                             public ITextSTControl,
                             public ISubtitleDecoderSpecial {
public:
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
    ~CTextSTDecoderFilter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // ITextSTControl
    STDMETHODIMP SetFontName(LPCWSTR key) override;
    STDMETHODIMP SetRelativeFontSize(INT step) override;
    STDMETHODIMP SetAbsoluteFontSize(INT pixels) override;
    STDMETHODIMP SetBorderThickness(INT thickness) override;
    STDMETHODIMP SetSubtitleColor(DWORD textRgb, DWORD borderRgb) override;
    STDMETHODIMP SetSubtitleTransparency(INT alpha) override;
    STDMETHODIMP SetSubtitleVerticalPos(INT percent, BOOL wholeFrame) override;
    STDMETHODIMP SetVideoFrameInfo(const TextSTFrameInfo* info) override;
    STDMETHODIMP SetTimeOffset(LONG milliseconds) override;
    STDMETHODIMP SetVerticalMargins(const INT* margins) override;
    STDMETHODIMP SetFontInfo(LPCWSTR key1, INT size1, LPCWSTR key2, INT size2) override;
    STDMETHODIMP SetTextboxInfo(INT x, INT y, INT width, INT height) override;

    // ISubtitleDecoderSpecial
    STDMETHODIMP NotifyBeginFlush() override { return S_OK; }
    STDMETHODIMP NotifyEndFlush() override;

    // CTransformFilter
    STDMETHODIMP Pause() override;
    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* pReceivePin) override;
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    HRESULT EndFlush() override;

private:
    CTextSTDecoderFilter(LPUNKNOWN pUnk, HRESULT* phr);
    int PresenterPass();
    void Present(const TextDrawRect& rect);  // under m_queueLock
    void Hide();
    void FlushSteps();
    void UsePlaneAsCanvas(const BYTE* block);         // the 16-byte video-plane block
    HRESULT ApplyTextbox();                           // under m_queueLock
    HRESULT MakeCanvas(const TextSTFrameInfo& info);  // under m_queueLock

    const GlyphcastSettings m_settings;
    std::unique_ptr<CSubtitleTextProcessor> m_pProcessor;

    std::mutex m_queueLock;  // the queue, the shown key, the offset, the canvas
    TextQueue m_queue;
    int64_t m_shownKey = -1;
    REFERENCE_TIME m_offset = 0;
    REFERENCE_TIME m_streamTime = 0;  // the last one read; presenter thread only
    std::vector<BYTE> m_canvas;
    int m_canvasWidth = 0, m_canvasHeight = 0;
    float m_canvasRatio = 1.0f;
    int m_box[4] = {0, 0, 0, 0};
    int m_boxAlignMode = 2;

    HMODULE m_hAvcore = nullptr;
    IVQImage* m_pImage = nullptr;
    overlay::OverlayDevice m_device;
    overlay::PresenterThread m_presenter;
};
