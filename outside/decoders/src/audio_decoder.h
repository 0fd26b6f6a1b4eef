// The default audio decoder (also registered as the MPEG audio decoder):
// any audio the codec library decodes, out as interleaved 16-bit PCM.
// Samples before the segment start are cut off sample-exactly.
#pragma once

#include <vector>

#include "decoder_filter.h"
#include "outside_decoders/decoder_interfaces.h"

namespace outside_decoders {

CMediaType MakePcm16Type(INT32 channels, INT32 sampleRate);

class CAudioDecoderFilter final : public CAvcoreDecoderFilter, public IAudioDecoderControl {
public:
    CAudioDecoderFilter(LPUNKNOWN pUnk, REFCLSID clsid);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IAudioDecoderControl
    STDMETHODIMP SetOption(DWORD option) override;
#define RAVO_AUDIO_DECODER_UNUSED_SLOT(n) \
    STDMETHODIMP Reserved##n() override { return E_NOTIMPL; }
    RAVO_AUDIO_DECODER_RESERVED_SLOTS(RAVO_AUDIO_DECODER_UNUSED_SLOT)
#undef RAVO_AUDIO_DECODER_UNUSED_SLOT
    STDMETHODIMP GetSoundLevel(INT32* count, INT32* levels) override;

    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) override;

protected:
    HRESULT DeliverFrame(const VQDecodedFrame& frame, REFERENCE_TIME start) override;
    void OnRestart() override;

private:
    HRESULT DeliverPcm(const int16_t* pcm, size_t frames, REFERENCE_TIME start);

    // Lock order: m_csDecoder, then m_csLevels.
    CCritSec m_csLevels;
    INT32 m_levelCount = 0;
    INT32 m_levels[AUDIO_DECODER_MAX_LEVELS] = {};
    DWORD m_option = 0;
    INT32 m_outChannels = 0, m_outRate = 0;
    REFERENCE_TIME m_nextStart = -1;  // where the last delivery ended
    std::vector<int16_t> m_pcm;
};

}  // namespace outside_decoders
