// The part both outside decoders share: a transform filter that feeds each
// input sample to a codec-library decoder and delivers what it hands back
// (none, one or many outputs per input). Frames of samples marked preroll
// are decoded for reference and not delivered.
#pragma once

#include "avcore/avcore.h"
#include "baseclasses/transfrm.h"
#include "bd_lpcm_framer.h"
#include "input_format.h"

namespace outside_decoders {

// Creation for a factory template: the filter class under a class id.
template <class Filter, const GUID* Clsid>
CUnknown* CreateDecoder(LPUNKNOWN pUnk, HRESULT* phr) {
    auto* f = new (std::nothrow) Filter(pUnk, *Clsid);
    if (!f) *phr = E_OUTOFMEMORY;
    return f;
}

class CAvcoreDecoderFilter : public CTransformFilter {
public:
    CAvcoreDecoderFilter(LPUNKNOWN pUnk, REFCLSID clsid, StreamKind kind);
    ~CAvcoreDecoderFilter() override;

    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) override;
    HRESULT BreakConnect(PIN_DIRECTION direction) override;
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT EndOfStream() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
    HRESULT StopStreaming() override;

protected:
    // One decoded frame; the derived filter delivers it. A failure is kept
    // as the answer of the Receive that produced it.
    virtual HRESULT DeliverFrame(const VQDecodedFrame& frame, REFERENCE_TIME start) = 0;
    // The input type changed: a new setup is in force.
    virtual void OnInputSetup() {}
    // Decoding restarts (flush, new segment, stop).
    virtual void OnRestart() {}
    // Restarts decoding: a discontinuity next, no preroll mark (under m_csDecoder).
    void RestartDecoding();
    // Whether a decoded frame starting at start is one of the preroll: the
    // upstream marks the samples before the place playing starts, and frames
    // come out in showing order, so a frame is preroll when a marked sample
    // starts at or after it (under m_csDecoder).
    bool IsPreroll(REFERENCE_TIME start) const { return start <= m_prerollUpTo; }

    // Fills and delivers an output sample; a type change goes with it when
    // the downstream pin accepts it.
    HRESULT GetOutputSample(IMediaSample** sample);
    bool OfferTypeChange(const CMediaType& mt);

    const StreamKind m_kind;
    DecoderSetup m_setup;
    CCritSec m_csDecoder;  // the codec object; taken inside m_csReceive
    bool m_discontinuity = true;
    DWORD m_endPadding = 0;    // samples to cut from the end of what this input gives
    CMediaType m_pendingType;  // goes out with the next sample
    bool m_typePending = false;

private:
    struct SinkFrame {
        VQDecodedFrame frame;  // first: the codec hands this address back
        CAvcoreDecoderFilter* owner;
    };
    static void FrameSink(VQDecodedFrame* frame);
    HRESULT OpenDecoder();
    void CloseDecoder();
    void RunDecoder(const VQDecoderInput* input, bool drain);
    // Blu-ray LPCM: the codec gets whole frames cut from the pieces.
    // ending: the stream ends here, the last frame goes without the next header.
    void RunFramedLpcm(const BYTE* data, size_t size, REFERENCE_TIME start, bool ending);
    // Delivers the pictures or sound the codec still holds.
    void DrainDecoder();

    static constexpr REFERENCE_TIME kNoPreroll = INT64_MIN;
    IVQDecoder* m_decoder = nullptr;
    REFERENCE_TIME m_prerollUpTo = kNoPreroll;  // the latest start of a marked sample
    SinkFrame m_sinkFrame{};
    BdLpcmFramer m_lpcmFramer;  // under m_csDecoder
    std::vector<uint8_t> m_lpcmFrame;
    HRESULT m_deliverResult = S_OK;
};

}  // namespace outside_decoders
