// The sample-delivering text subtitle decoder: each text drawn into its
// output sample as an ExtARGBHeader and the rows of the text block.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "baseclasses/transfrm.h"
#include "subtitle_api/text_interfaces.h"
#include "textraster/text_processor.h"

// The start-decode event: set by SetVideoFrameInfo, cleared at stop. Waits
// on it also end when streaming stops or a flush begins.
class StartDecodeGate {
public:
    void Set();
    void Reset();
    void Cancel();  // ends the waits until Resume
    void Resume();
    // True when set; false when cancelled or after limitMs (-1: no limit).
    bool Wait(int limitMs);

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool set_ = false, cancelled_ = false;
};

// Lock order: the filter lock, the receive lock, then m_csDraw.
class CCaptionrender : public CTransformFilter, public ITextSubtitle, public ITextRender {
public:
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
    ~CCaptionrender() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // ITextSubtitle
    STDMETHODIMP SetVideoFrameDimension(INT width, INT height) override;
    STDMETHODIMP SetVideoFrameInfo(INT width, INT height, INT aspectX, INT aspectY,
                                   BOOL direction) override;
    STDMETHODIMP SetFontPath(const char* path) override;
    STDMETHODIMP SetFontMemory(const BYTE* address, LONG bytes) override;
    STDMETHODIMP SetRelativeFontSize(INT step) override;
    STDMETHODIMP SetAbsoluteFontSize(INT pixels) override;
    STDMETHODIMP SetBorderThickness(INT thickness) override;
    STDMETHODIMP SetSubtitleColor(DWORD textRgb, DWORD borderRgb) override;
    STDMETHODIMP SetSubtitleTransparency(INT alpha) override;
    STDMETHODIMP SetSubtitleVerticalPos(INT percent) override;
    STDMETHODIMP SetTimeOffset(LONG milliseconds) override;
    STDMETHODIMP SetFontInfo(const char* path1, INT size1, const char* path2, INT size2) override;
    STDMETHODIMP SetTextboxInfo(INT x, INT y, INT width, INT height) override;

    // ITextRender
    STDMETHODIMP RenderText(TextRenderParams* params) override;
    STDMETHODIMP GetTextMetrics(TextMetricsParams* params, int32_t* width,
                                int32_t* height) override;
    STDMETHODIMP RenderTextEx(TextRenderParamsEx* params) override;

    // CTransformFilter
    STDMETHODIMP Stop() override;
    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* pReceivePin) override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

private:
    explicit CCaptionrender(LPUNKNOWN pUnk);
    CSubtitleTextProcessor* Processor();  // under m_csDraw
    HRESULT ReceiveExternal(IMediaSample* pSample, IMediaSample** ppOut);
    HRESULT ReceiveInternal(IMediaSample* pSample, IMediaSample** ppOut);
    HRESULT PrepareFromHeld(IMediaSample* current, IMediaSample** ppOut);
    HRESULT DecodeSubtitleText(IMediaSample* text, IMediaSample* out, int64_t endTime);
    HRESULT DeliverResult(HRESULT result, IMediaSample* out);

    StartDecodeGate m_StartDecode;
    std::recursive_mutex m_csDraw;  // control calls and drawing
    IMediaSample* m_pHeldSample = nullptr;
    std::unique_ptr<CSubtitleTextProcessor> m_pProcessor;
    int m_nWidthToDecideBuffer = 0, m_nHeightToDecideBuffer = 0;
    int m_nFrameWidth = 0, m_nFrameHeight = 0;
    bool m_bInternal = false;
};

// Packs the drawn block to the start of the canvas: rows of `width` pixels
// (a multiple of 8), zero-padded, an even number of rows, header in front.
// False when the packed block does not fit `capacity` bytes after the header.
bool PackTextBlock(BYTE* sample, uint64_t capacity, int frameWidth, const TextDrawRect& rect,
                   int64_t endTime);
