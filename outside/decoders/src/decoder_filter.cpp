/*
 * Feeds input samples to a codec object and passes what it decodes to the derived filter.
 * SetMediaType turns the input type into m_setup and opens the codec from it; Receive takes the
 * payload out of a DVD pack or cuts LPCM frames where the setup asks for it, then runs the codec,
 * whose output reaches DeliverFrame through FrameSink. A refused delivery is kept in
 * m_deliverResult, which must be back at S_OK before the next run. End of stream, a type change
 * and a new segment deliver what the codec holds; a flush or a stop discards it.
 */
#include "decoder_filter.h"

#include "avcore_binding.h"
#include "dvd_pack.h"
#include "outside_decoders/decoder_interfaces.h"

namespace outside_decoders {

CAvcoreDecoderFilter::CAvcoreDecoderFilter(LPUNKNOWN pUnk, REFCLSID clsid, StreamKind kind)
    : CTransformFilter(NAME("outside decoder"), pUnk, clsid), m_kind(kind) {
    // The codec's callback receives a frame pointer and nothing else, so the owner sits beside the
    // frame for FrameSink to find.
    m_sinkFrame.owner = this;
}

CAvcoreDecoderFilter::~CAvcoreDecoderFilter() { CloseDecoder(); }

HRESULT CAvcoreDecoderFilter::CheckInputType(const CMediaType* mtIn) {
    CheckPointer(mtIn, E_POINTER);
    const AvcoreEntries* avcore = Avcore();
    if (!avcore) return VFW_E_TYPE_NOT_ACCEPTED;
    DecoderSetup setup;
    HRESULT hr = DescribeInput(*mtIn, avcore->checkMediaType, &setup);
    // A type that can be described but belongs to the other stream kind is refused as well.
    if (FAILED(hr) || setup.kind != m_kind) return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CAvcoreDecoderFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) {
    if (direction != PINDIR_INPUT) return S_OK;
    const AvcoreEntries* avcore = Avcore();
    if (!avcore) return VFW_E_TYPE_NOT_ACCEPTED;
    CAutoLock lock(&m_csDecoder);
    DecoderSetup setup;
    HRESULT hr = DescribeInput(*pmt, avcore->checkMediaType, &setup);
    if (FAILED(hr)) return hr;
    m_setup = std::move(setup);
    m_lpcmFramer.Reset();
    hr = OpenDecoder();  // a type the codec cannot open is refused here
    if (SUCCEEDED(hr)) OnInputSetup();
    return hr;
}

HRESULT CAvcoreDecoderFilter::BreakConnect(PIN_DIRECTION direction) {
    if (direction == PINDIR_INPUT) {
        CAutoLock lock(&m_csDecoder);
        // From here until the next SetMediaType there is no codec, and Receive answers
        // VFW_E_WRONG_STATE.
        CloseDecoder();
    }
    return S_OK;
}

HRESULT CAvcoreDecoderFilter::OpenDecoder() {
    CloseDecoder();
    const AvcoreEntries* avcore = Avcore();
    if (!avcore || avcore->createDecoder(&m_decoder) != 0 || !m_decoder) {
        // Cleared so that a later CloseDecoder cannot release whatever the failed call left in the
        // pointer.
        m_decoder = nullptr;
        return E_OUTOFMEMORY;
    }
    VQDecoderFormat format = {};
    format.subtype = m_setup.subtype;
    format.width = m_setup.width;
    format.height = m_setup.height;
    format.sampleRate = m_setup.sampleRate;
    format.bitRate = m_setup.bitRate;
    format.channels = m_setup.channels;
    format.blockAlign = m_setup.blockAlign;
    format.bitsPerCodedSample = m_setup.bitsPerSample;
    format.extraData = m_setup.extra.empty() ? nullptr : m_setup.extra.data();
    format.extraSize = static_cast<INT32>(m_setup.extra.size());
    format.sink = &CAvcoreDecoderFilter::FrameSink;
    // The parameters go in before SetFormat, and a negative codec id or a frame duration of zero
    // is not passed at all.
    if (m_setup.codecId >= 0) m_decoder->SetParameter(VQ_PARAM_CODEC_ID, &m_setup.codecId, 0);
    // Packs cut the stream anywhere: the parser puts frames together.
    if (m_setup.dvdPacks) m_decoder->SetParameter(VQ_PARAM_USE_PARSER, nullptr, 0);
    if (m_setup.frameDuration > 0)
        m_decoder->SetParameter(VQ_PARAM_FRAME_DURATION, &m_setup.frameDuration, 0);
    if (m_setup.parse) m_decoder->SetParameter(VQ_PARAM_USE_PARSER, nullptr, 0);
    if (m_decoder->SetFormat(&format) != 0) {
        CloseDecoder();
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return S_OK;
}

void CAvcoreDecoderFilter::CloseDecoder() {
    if (m_decoder) m_decoder->Release();
    m_decoder = nullptr;
}

void CAvcoreDecoderFilter::FrameSink(VQDecodedFrame* frame) {
    // The cast holds only for the frame inside m_sinkFrame. The bare frames that EndFlush and
    // StopStreaming pass have no owner behind them and keep deliver at 0.
    auto* holder = reinterpret_cast<SinkFrame*>(frame);
    CAvcoreDecoderFilter* self = holder->owner;
    if (self->m_deliverResult != S_OK) return;  // downstream refused: the rest goes nowhere
    // -1 (both words) is the codec's "no time".
    const REFERENCE_TIME start = static_cast<REFERENCE_TIME>(
        (static_cast<uint64_t>(static_cast<uint32_t>(frame->timeHigh)) << 32) | frame->timeLow);
    const HRESULT hr = self->DeliverFrame(*frame, start);
    if (FAILED(hr) || hr == S_FALSE) self->m_deliverResult = hr;
}

void CAvcoreDecoderFilter::RunDecoder(const VQDecoderInput* input, bool drain) {
    m_sinkFrame.frame = VQDecodedFrame{};
    m_sinkFrame.frame.deliver = 1;
    if (drain)
        m_decoder->Flush(&m_sinkFrame.frame);
    else
        m_decoder->Decode(input, &m_sinkFrame.frame);
}

void CAvcoreDecoderFilter::DrainDecoder() {
    // NewSegment already holds this lock when it calls here; a critical section lets its owner
    // enter again.
    CAutoLock lock(&m_csDecoder);
    if (!m_decoder) return;
    m_deliverResult = S_OK;
    // The framer holds back its last frame until a following header shows up. With no new bytes
    // and ending set, that frame goes to the codec before the codec itself is drained.
    if (m_setup.bdLpcmFrames) RunFramedLpcm(nullptr, 0, BdLpcmFramer::kNoTime, true);
    // Reset in between, so a delivery refused in the first step does not silence the second.
    m_deliverResult = S_OK;
    RunDecoder(nullptr, true);
    m_deliverResult = S_OK;
}

HRESULT CAvcoreDecoderFilter::Receive(IMediaSample* pSample) {
    AM_SAMPLE2_PROPERTIES* const props = m_pInput->SampleProps();
    if (props->dwStreamId != AM_STREAM_MEDIA) return S_OK;
    if (props->dwSampleFlags & AM_SAMPLE_TYPECHANGED) {
        // A new type reopens the codec: what the old one holds ends its stream.
        DrainDecoder();
        CMediaType mt(*props->pMediaType);
        HRESULT hr = SetMediaType(PINDIR_INPUT, &mt);
        if (FAILED(hr)) return hr;
    }
    BYTE* data = nullptr;
    if (FAILED(pSample->GetPointer(&data)) || !data) return S_OK;
    LONG size = pSample->GetActualDataLength();
    if (size <= 0) return S_OK;
    if (m_setup.dvdPacks) {
        const uint8_t* payload = nullptr;
        size_t payloadSize = 0;
        // A pack without a usable payload is skipped with S_OK, so the stream goes on.
        if (!DvdPackPayload(data, static_cast<size_t>(size), &payload, &payloadSize) ||
            payloadSize == 0)
            return S_OK;
        data = const_cast<BYTE*>(payload);
        size = static_cast<LONG>(payloadSize);
    }
    // Kept as a flag because this input may give no output; GetOutputSample puts it on the next
    // sample that leaves.
    if (props->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) m_discontinuity = true;

    CAutoLock lock(&m_csDecoder);
    if (!m_decoder) return VFW_E_WRONG_STATE;
    VQDecoderInput input = {data, size, -1, 0xFFFFFFFFu};
    if (props->dwSampleFlags & AM_SAMPLE_TIMEVALID) {
        // The time travels as two 32-bit words: 500 s is 5000000000 units, sent as high 1 and low
        // 705032704. FrameSink joins them again.
        const uint64_t t = static_cast<uint64_t>(props->tStart);
        input.timeHigh = static_cast<INT32>(t >> 32);
        input.timeLow = static_cast<UINT32>(t);
        // The mark only rises between restarts. Marked samples at 0, 400000 and 800000 leave it at
        // 800000, so IsPreroll holds for a frame at 800000 and not for one at 1200000.
        if ((props->dwSampleFlags & AM_SAMPLE_PREROLL) && props->tStart > m_prerollUpTo)
            m_prerollUpTo = props->tStart;
    }
    // The same flags field has other meanings for video samples, so the padding bits are read for
    // audio alone.
    m_endPadding = m_kind == StreamKind::Audio
                       ? props->dwTypeSpecificFlags & AUDIO_SAMPLE_END_PADDING_MASK
                       : 0;
    m_deliverResult = S_OK;
    if (m_setup.bdLpcmFrames)
        RunFramedLpcm(
            data, static_cast<size_t>(size),
            (props->dwSampleFlags & AM_SAMPLE_TIMEVALID) ? props->tStart : BdLpcmFramer::kNoTime,
            false);
    else
        RunDecoder(&input, false);
    // The padding belongs to this input; frames drained later must not be cut by it.
    m_endPadding = 0;
    const HRESULT hr = m_deliverResult;
    m_deliverResult = S_OK;
    // S_FALSE from a delivery ends the output of this input but is answered with S_OK; failures go
    // upstream as they are.
    return FAILED(hr) ? hr : S_OK;
}

void CAvcoreDecoderFilter::RunFramedLpcm(const BYTE* data, size_t size, REFERENCE_TIME start,
                                         bool ending) {
    m_lpcmFramer.Push(data, size, start);
    int64_t time = BdLpcmFramer::kNoTime;
    // After a refused delivery the loop ends, and frames not yet cut stay in the framer.
    while (m_deliverResult == S_OK && m_lpcmFramer.Next(&m_lpcmFrame, &time, ending)) {
        VQDecoderInput input = {m_lpcmFrame.data(), static_cast<INT32>(m_lpcmFrame.size()), -1,
                                0xFFFFFFFFu};
        if (time != BdLpcmFramer::kNoTime) {
            const uint64_t t = static_cast<uint64_t>(time);
            input.timeHigh = static_cast<INT32>(t >> 32);
            input.timeLow = static_cast<UINT32>(t);
        }
        RunDecoder(&input, false);
    }
}

HRESULT CAvcoreDecoderFilter::EndOfStream() {
    // The drained frames have to go downstream ahead of the end-of-stream notice.
    DrainDecoder();
    return CTransformFilter::EndOfStream();
}

HRESULT CAvcoreDecoderFilter::EndFlush() {
    {
        CAutoLock lock(&m_csDecoder);
        if (m_decoder) {
            VQDecodedFrame discard = {};
            m_decoder->Flush(&discard);  // deliver 0: dropped
        }
        RestartDecoding();
    }
    return CTransformFilter::EndFlush();
}

HRESULT CAvcoreDecoderFilter::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop,
                                         double dRate) {
    {
        CAutoLock lock(&m_csDecoder);
        // Without a flush before it (a disc's next title), the pictures the
        // codec still holds end the old segment; after one it holds none.
        DrainDecoder();
        RestartDecoding();
    }
    return CTransformFilter::NewSegment(tStart, tStop, dRate);
}

HRESULT CAvcoreDecoderFilter::StopStreaming() {
    CAutoLock lock(&m_csDecoder);
    if (m_decoder) {
        VQDecodedFrame discard = {};
        m_decoder->Flush(&discard);
    }
    // The codec object stays open, so streaming can start again without a new input type.
    RestartDecoding();
    return S_OK;
}

void CAvcoreDecoderFilter::RestartDecoding() {
    m_lpcmFramer.Reset();
    m_discontinuity = true;
    // With the lowest possible mark IsPreroll is false for a frame without a time (-1) too.
    m_prerollUpTo = kNoPreroll;
    OnRestart();
}

bool CAvcoreDecoderFilter::OfferTypeChange(const CMediaType& mt) {
    IPin* peer = m_pOutput->GetConnected();
    // GetConnected adds no reference, so the peer is not released here. An accepted type is only
    // noted; it takes effect in the next GetOutputSample.
    if (!peer || peer->QueryAccept(&mt) != S_OK) return false;
    m_pendingType = mt;
    m_typePending = true;
    return true;
}

HRESULT CAvcoreDecoderFilter::GetOutputSample(IMediaSample** sample) {
    *sample = nullptr;
    HRESULT hr = m_pOutput->GetDeliveryBuffer(sample, nullptr, nullptr, 0);
    // Leaving here keeps the pending type and the discontinuity for the next attempt.
    if (FAILED(hr)) return hr;
    if (m_typePending) {
        (*sample)->SetMediaType(&m_pendingType);
        // The output pin must carry the same type as the sample; this call comes back to
        // SetMediaType with the output direction, which leaves the codec alone.
        m_pOutput->SetMediaType(&m_pendingType);
        m_typePending = false;
    }
    if (m_discontinuity) {
        (*sample)->SetDiscontinuity(TRUE);
        m_discontinuity = false;
    }
    (*sample)->SetSyncPoint(TRUE);
    return S_OK;
}

}  // namespace outside_decoders
