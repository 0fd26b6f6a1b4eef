// The default video decoder (also registered as the H.265 decoder): any
// video the codec library decodes, out as I420 in a VIDEOINFOHEADER2 with
// the decoded picture's aspect ratio.
#pragma once

#include "decoder_filter.h"
#include "interfaces/ravoengine.h"
#include "outside_decoders/decoder_interfaces.h"
#include "param_journal.h"

namespace outside_decoders {

// The output type for a picture; stride is the line length in pixels.
CMediaType MakeI420Type(INT32 width, INT32 height, INT32 stride, INT32 aspectX, INT32 aspectY,
                        REFERENCE_TIME frameDuration);

class CVideoDecoderFilter final : public CAvcoreDecoderFilter,
                                  public IVideoDecoderControl,
                                  public IVideoDecoderInfo,
                                  public VideoDecoderNotify,
                                  public IVideoDecoderJournal {
public:
    CVideoDecoderFilter(LPUNKNOWN pUnk, REFCLSID clsid);
    ~CVideoDecoderFilter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IVideoDecoderControl
    STDMETHODIMP SetParameter(DWORD code, void* in, void* out) override;
    // IVideoDecoderInfo
    STDMETHODIMP GetCodecId(INT32* codecId) override;
    STDMETHODIMP_(const VIDEOINFOHEADER2*) GetVideoInfo() override;
    STDMETHODIMP GetFrameCounts(LONGLONG* decoded, LONGLONG* delivered) override;
    STDMETHODIMP GetInputType(AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP GetLastFrameTime(REFERENCE_TIME* start) override;
    STDMETHODIMP GetNotifyCount(LONG* count) override;
    STDMETHODIMP SetOption(DWORD option) override;
    // VideoDecoderNotify
    STDMETHODIMP TitleChanged() override;
    // IVideoDecoderJournal
    STDMETHODIMP GetEntryCount(LONG* count) override;
    STDMETHODIMP GetEntry(LONG index, VDJournalEntry* entry) override;

    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) override;
    HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

protected:
    HRESULT DeliverFrame(const VQDecodedFrame& frame, REFERENCE_TIME start) override;
    void OnInputSetup() override;
    void OnRestart() override;

private:
    REFERENCE_TIME FrameDuration() const;
    // The part of a decoded picture that goes out: the trim-out record when
    // it fits, on even offsets for the chroma planes (under m_csInfo).
    RECT OutputPart(INT32 width, INT32 height) const;

    // Lock order: m_csReceive, then m_csDecoder, then m_csInfo.
    CCritSec m_csInfo;  // the fields below that the control interfaces read
    VIDEOINFOHEADER2 m_outInfo{};
    bool m_haveOutInfo = false;
    INT32 m_stride = 0;
    CParamJournal m_journal;
    IRavoLastSample* m_lastSample = nullptr;  // referenced
    LONGLONG m_decoded = 0, m_delivered = 0;
    REFERENCE_TIME m_lastStart = -1, m_measuredDuration = 0;
    LONG m_notifies = 0;
    DWORD m_option = 0;
    VDTrimRecord m_trim{};
    bool m_haveTrim = false;
};

}  // namespace outside_decoders
