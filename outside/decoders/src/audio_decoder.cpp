/*
 * Turns decoded audio frames into 16-bit PCM media samples and keeps the channel peaks of the last
 * converted frame. On connection, SetMediaType stores the agreed channels and rate, which
 * DecideBufferSize needs to size the buffers. While streaming, DeliverFrame trims, renegotiates if
 * the format changed, converts and measures, then DeliverPcm splits the sound into timed buffers.
 * m_nextStart carries the end of the last delivered buffer to a later frame that has no time of
 * its own.
 */
#include "audio_decoder.h"

#include <algorithm>
#include <cstring>

#include "pcm_convert.h"

namespace outside_decoders {

namespace {
constexpr LONG kBufferMs = 100;  // each output buffer holds this much sound
// Bounds the plane array in DeliverFrame, which drops frames with more channels than this.
constexpr size_t kMaxPlanes = 8;
}  // namespace

CMediaType MakePcm16Type(INT32 channels, INT32 sampleRate) {
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Audio);
    mt.SetSubtype(&MEDIASUBTYPE_PCM);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    mt.SetTemporalCompression(FALSE);
    WAVEFORMATEX wf = {};
    wf.wFormatTag = WAVE_FORMAT_PCM;
    wf.nChannels = static_cast<WORD>(channels);
    wf.nSamplesPerSec = static_cast<DWORD>(sampleRate);
    wf.wBitsPerSample = 16;
    // One block is a 16-bit sample for each channel: stereo at 48000 Hz gives 4 bytes a block and
    // 192000 bytes a second.
    wf.nBlockAlign = static_cast<WORD>(channels * 2);
    wf.nAvgBytesPerSec = wf.nSamplesPerSec * wf.nBlockAlign;
    mt.SetSampleSize(wf.nBlockAlign);
    mt.SetFormat(reinterpret_cast<const BYTE*>(&wf), sizeof wf);
    return mt;
}

CAudioDecoderFilter::CAudioDecoderFilter(LPUNKNOWN pUnk, REFCLSID clsid)
    : CAvcoreDecoderFilter(pUnk, clsid, StreamKind::Audio) {}

STDMETHODIMP CAudioDecoderFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IAudioDecoderControl)
        return GetInterface(static_cast<IAudioDecoderControl*>(this), ppv);
    return CAvcoreDecoderFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CAudioDecoderFilter::SetOption(DWORD option) {
    CAutoLock lock(&m_csLevels);
    m_option = option;
    return S_OK;
}

// The array needs room for the channel count, at most AUDIO_DECODER_MAX_LEVELS. The lock keeps the
// count and the peaks from the same frame.
STDMETHODIMP CAudioDecoderFilter::GetSoundLevel(INT32* count, INT32* levels) {
    CheckPointer(count, E_POINTER);
    CheckPointer(levels, E_POINTER);
    CAutoLock lock(&m_csLevels);
    *count = m_levelCount;
    for (INT32 i = 0; i < m_levelCount; ++i) levels[i] = m_levels[i];
    return S_OK;
}

HRESULT CAudioDecoderFilter::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
    CheckPointer(mtIn, E_POINTER);
    CheckPointer(mtOut, E_POINTER);
    if (CheckInputType(mtIn) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    // 16 bytes is WAVEFORMATEX without its cbSize field, the part SetMediaType copies.
    if (*mtOut->Type() != MEDIATYPE_Audio || *mtOut->Subtype() != MEDIASUBTYPE_PCM ||
        *mtOut->FormatType() != FORMAT_WaveFormatEx || mtOut->FormatLength() < 16)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CAudioDecoderFilter::GetMediaType(int iPosition, CMediaType* pMediaType) {
    CheckPointer(pMediaType, E_POINTER);
    if (!m_pInput->IsConnected()) return E_UNEXPECTED;
    if (iPosition < 0) return E_INVALIDARG;
    // One type is offered, at position 0, and none while the channels or rate are unknown.
    if (iPosition > 0 || m_setup.channels <= 0 || m_setup.sampleRate <= 0)
        return VFW_S_NO_MORE_ITEMS;
    *pMediaType = MakePcm16Type(std::min<INT32>(m_setup.channels, kMaxPlanes), m_setup.sampleRate);
    return S_OK;
}

HRESULT CAudioDecoderFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) {
    if (direction == PINDIR_INPUT) return CAvcoreDecoderFilter::SetMediaType(direction, pmt);
    if (pmt->FormatLength() < 16) return VFW_E_TYPE_NOT_ACCEPTED;
    WAVEFORMATEX wf = {};
    std::memcpy(&wf, pmt->Format(), 16);
    m_outChannels = wf.nChannels;
    m_outRate = static_cast<INT32>(wf.nSamplesPerSec);
    return S_OK;
}

HRESULT CAudioDecoderFilter::DecideBufferSize(IMemAllocator* pAllocator,
                                              ALLOCATOR_PROPERTIES* pprop) {
    if (m_outChannels <= 0 || m_outRate <= 0) return E_UNEXPECTED;
    // 48000 Hz stereo gives 19200 bytes; 8000 Hz mono would give 1600 and is raised to 4096.
    pprop->cbBuffer = std::max<LONG>(m_outRate * m_outChannels * 2 * kBufferMs / 1000, 4096);
    if (pprop->cBuffers < 8) pprop->cBuffers = 8;
    if (pprop->cbAlign <= 0) pprop->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual = {};
    HRESULT hr = pAllocator->SetProperties(pprop, &actual);
    if (FAILED(hr)) return hr;
    // The allocator may grant less than asked. DeliverPcm needs room for at least one sample of
    // each channel.
    return actual.cbBuffer < m_outChannels * 2 ? E_FAIL : S_OK;
}

// -1 means no earlier end is known, so an untimed frame after a restart begins at 0.
void CAudioDecoderFilter::OnRestart() { m_nextStart = -1; }

HRESULT CAudioDecoderFilter::DeliverFrame(const VQDecodedFrame& frame, REFERENCE_TIME start) {
    const int channels = frame.channels;
    const int rate = frame.sampleRate;
    // Frames that cannot be used are dropped with S_OK, so that one of them does not stop the
    // stream.
    if (channels <= 0 || static_cast<size_t>(channels) > kMaxPlanes || rate <= 0) return S_OK;
    int samples = SamplesInPlane(frame.sampleFormat, channels, frame.lineSize[0]);
    if (samples <= 0) return S_OK;
    // The padding comes off the end of one frame and is then cleared: 1024 samples with 300 of
    // padding leave 724.
    if (m_endPadding > 0) {
        samples -=
            static_cast<int>(m_endPadding) < samples ? static_cast<int>(m_endPadding) : samples;
        m_endPadding = 0;
        if (samples == 0) return S_OK;
    }
    if (start == -1) start = m_nextStart >= 0 ? m_nextStart : 0;

    // Sound before the segment start is cut, to the sample.
    int skip = 0;
    if (start < 0) {
        // Rounds to the nearest sample. At 48000 Hz a start of -100000 (10 ms early) cuts 480
        // samples and moves the start to 0. The 128-bit product cannot overflow.
        const __int128 cut = (static_cast<__int128>(-start) * rate + 5000000) / 10000000;
        skip = cut >= samples ? samples : static_cast<int>(cut);
        start += static_cast<REFERENCE_TIME>(static_cast<__int128>(skip) * 10000000 / rate);
        // Rounding can leave the start just below zero: at 44100 Hz, -1000 cuts 4 samples, worth
        // 907 units, and leaves -93.
        if (start < 0) start = 0;
    }
    if (skip >= samples) return S_OK;

    if (channels != m_outChannels || rate != m_outRate) {
        // The stored format changes only once downstream accepts the new one. After a refusal the
        // old values stay, so the next such frame makes the offer again.
        if (!OfferTypeChange(MakePcm16Type(channels, rate)))
            return S_OK;  // not playable downstream
        m_outChannels = channels;
        m_outRate = rate;
    }
    m_pcm.clear();
    const uint8_t* planes[kMaxPlanes] = {};
    for (size_t i = 0; i < kMaxPlanes; ++i) planes[i] = frame.data[i];
    AudioPlanes in{frame.sampleFormat, channels, samples, planes};
    if (!ConvertToS16(in, skip, &m_pcm)) return S_OK;
    const size_t frames = m_pcm.size() / static_cast<size_t>(channels);
    {
        // The lock ends with this block, before delivery, so a slow receiver does not hold up
        // GetSoundLevel.
        CAutoLock lock(&m_csLevels);
        m_levelCount = std::min<INT32>(channels, AUDIO_DECODER_MAX_LEVELS);
        ChannelPeaksDb(m_pcm.data(), static_cast<int>(frames), channels, m_levels,
                       AUDIO_DECODER_MAX_LEVELS);
    }
    return DeliverPcm(m_pcm.data(), frames, start);
}

// The sound is interleaved and must already match m_outChannels and m_outRate, which set the frame
// size and the times.
HRESULT CAudioDecoderFilter::DeliverPcm(const int16_t* pcm, size_t frames, REFERENCE_TIME start) {
    const size_t frameBytes = static_cast<size_t>(m_outChannels) * 2;
    size_t done = 0;
    while (done < frames) {
        IMediaSample* sample = nullptr;
        HRESULT hr = GetOutputSample(&sample);
        if (FAILED(hr)) return hr;
        BYTE* out = nullptr;
        sample->GetPointer(&out);
        const size_t room = out ? static_cast<size_t>(sample->GetSize()) / frameBytes : 0;
        // Covers a missing pointer and a buffer smaller than one frame; with no room the loop
        // would never advance.
        if (room == 0) {
            sample->Release();
            return E_FAIL;
        }
        const size_t n = std::min(room, frames - done);
        std::memcpy(out, pcm + done * static_cast<size_t>(m_outChannels), n * frameBytes);
        sample->SetActualDataLength(static_cast<LONG>(n * frameBytes));
        // Both times are computed from the running total, not by adding durations, so rounding
        // does not build up and each buffer starts where the previous one ended.
        REFERENCE_TIME t0 =
            start + static_cast<REFERENCE_TIME>(static_cast<__int128>(done) * 10000000 / m_outRate);
        REFERENCE_TIME t1 = start + static_cast<REFERENCE_TIME>(static_cast<__int128>(done + n) *
                                                                10000000 / m_outRate);
        sample->SetTime(&t0, &t1);
        hr = m_pOutput->Deliver(sample);
        sample->Release();
        // S_FALSE ends the loop too, as the receiver wants no more data. m_nextStart then keeps
        // the end of the last accepted buffer.
        if (hr != S_OK) return hr;
        m_nextStart = t1;
        done += n;
    }
    return S_OK;
}

}  // namespace outside_decoders
