/*
 * Turns the descriptor of a stream record into a DirectShow media type. For pictures,
 * MxfDecideVideoForm settles the form first; the format block is then either a plain
 * VIDEOINFOHEADER2 or an MPEG2VIDEOINFO that may carry codec private data, and FillPicture fills
 * the picture header in both. Sound gets a WAVEFORMATEX. Both builders check the record before
 * they touch the caller's type, but a failed allocation of the format block returns E_OUTOFMEMORY
 * with the type already partly set.
 */
#include "mxf_media_types.h"

#include <libavcodec/codec_id.h>

#include <algorithm>
#include <cstring>

#include "mxfreader/mxf_video_form.h"
#include "baseclasses/trace.h"
#include "essencedemux/essencedemux.h"

using namespace MXF;

namespace {

constexpr LONG kDefaultWidth = 720;
constexpr LONG kDefaultHeight = 576;
constexpr DWORD kMpeg2Flags = 4;
constexpr WORD kWaveTagExtensible = 0xFFFE;
constexpr ULONG kAudioSampleSize = 256000;

// The first character lands in the lowest byte, so 'm','p','g','2' gives 0x3267706D. The cast to
// BYTE comes first because a negative char would otherwise spread its sign into the higher bytes.
constexpr DWORD FourCC(char a, char b, char c, char d) {
    return static_cast<DWORD>(static_cast<BYTE>(a)) |
           (static_cast<DWORD>(static_cast<BYTE>(b)) << 8) |
           (static_cast<DWORD>(static_cast<BYTE>(c)) << 16) |
           (static_cast<DWORD>(static_cast<BYTE>(d)) << 24);
}

// Sets only some of the header's fields, so the caller has to zero the block first.
void FillPicture(const CGenericPictureEssenceDescriptor& d, const MXF::Rational& editRate,
                 VIDEOINFOHEADER2* vih) {
    LONG width = 0, height = 0;
    MxfPictureSize(d, &width, &height);
    // Width and height fall back separately: 1920 x 0 becomes 1920 x 576.
    if (width == 0) width = kDefaultWidth;
    if (height == 0) height = kDefaultHeight;
    vih->rcSource = {0, 0, width, height};
    vih->rcTarget = {d.DisplayXOffset ? static_cast<LONG>(d.DisplayXOffset.v) : 0,
                     d.DisplayYOffset ? static_cast<LONG>(d.DisplayYOffset.v) : 0, width, height};
    vih->AvgTimePerFrame = MxfFrameTime(editRate);
    vih->dwPictAspectRatioX = static_cast<DWORD>(d.AspectRatio.num);
    vih->dwPictAspectRatioY = static_cast<DWORD>(d.AspectRatio.den);
    vih->bmiHeader.biSize = 40;
    vih->bmiHeader.biWidth = width;
    vih->bmiHeader.biHeight = height;
    vih->bmiHeader.biPlanes = 1;
    vih->bmiHeader.biBitCount = 24;
}

}  // namespace

REFERENCE_TIME MxfFrameTime(const MXF::Rational& editRate) {
    if (editRate.num <= 0 || editRate.den <= 0) return 400000;
    // Widening before the multiplication keeps the product in 64 bits. For 30000/1001 it is
    // 10010000000, and adding num - 1 rounds 333666.67 up to 333667; 25/1 gives exactly 400000.
    const LONGLONG n = static_cast<LONGLONG>(editRate.den) * 10000000;
    return (n + editRate.num - 1) / editRate.num;
}

HRESULT BuildMxfVideoType(const StreamRecord& record, DWORD logId, CMediaType* pmt) {
    auto* picture = dynamic_cast<CGenericPictureEssenceDescriptor*>(record.descriptor);
    if (!picture) return E_INVALIDARG;
    MxfVideoForm form;
    HRESULT hr = MxfDecideVideoForm(record, &form);
    // A refusal must never look like success, so a succeeding hr is replaced by E_NOTIMPL.
    if (form.kind == kMxfVideoRefused) {
        if (form.refusal) TracePrint(2, form.refusal, logId);
        return FAILED(hr) ? hr : E_NOTIMPL;
    }
    pmt->InitMediaType();
    pmt->SetType(&MEDIATYPE_Video);
    pmt->bFixedSizeSamples = TRUE;
    pmt->lSampleSize = 1;
    pmt->bTemporalCompression = static_cast<BOOL>(form.temporalCompression);
    // This form ends here with the picture header alone; neither a bit rate nor codec private data
    // is passed on.
    if (form.kind == kMxfVideoCodecNumber) {
        pmt->SetSubtype(&MEDIASUBTYPE_MP42Video);
        pmt->SetFormatType(&FORMAT_VideoInfo2);
        auto* vih =
            reinterpret_cast<VIDEOINFOHEADER2*>(pmt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER2)));
        if (!vih) return E_OUTOFMEMORY;
        std::memset(vih, 0, sizeof(VIDEOINFOHEADER2));
        FillPicture(*picture, record.editRate, vih);
        return S_OK;
    }
    const bool avc = form.engine == AV_CODEC_ID_H264;
    const size_t header = avc ? record.codecPrivate.size() : 0;
    // The private data starts at dwSequenceHeader, inside the structure's declared size, so a
    // short header could make the sum smaller than the structure itself. With dwSequenceHeader at
    // offset 132 and a structure of 136 bytes, 2 header bytes still give 136, while 40 give 172.
    const size_t size = std::max<size_t>(sizeof(MPEG2VIDEOINFO),
                                         offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + header);
    pmt->SetSubtype(avc ? &MEDIASUBTYPE_MP42Video : &MEDIASUBTYPE_MPEG2_VIDEO);
    pmt->SetFormatType(&FORMAT_MPEG2Video);
    BYTE* block = pmt->AllocFormatBuffer(static_cast<ULONG>(size));
    if (!block) return E_OUTOFMEMORY;
    std::memset(block, 0, size);
    auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(block);
    FillPicture(*picture, record.editRate, &info->hdr);
    // The bit rate stays 0 unless the descriptor is an MPEG-2 one that has the value set.
    if (auto* mpeg2 = dynamic_cast<CMPEG2VideoDescriptor*>(picture); mpeg2 && mpeg2->BitRate)
        info->hdr.dwBitRate = mpeg2->BitRate.v;
    info->hdr.bmiHeader.biCompression = FourCC('m', 'p', 'g', '2');
    info->dwFlags = kMpeg2Flags;
    if (header) {
        info->cbSequenceHeader = static_cast<DWORD>(header);
        std::memcpy(MPEG2_SEQUENCE_INFO(info), record.codecPrivate.data(), header);
    }
    return S_OK;
}

HRESULT BuildMxfAudioType(const StreamRecord& record, CMediaType* pmt) {
    if (record.kind != MxfStreamKind::Audio) return E_INVALIDARG;
    auto* sound = dynamic_cast<CGenericSoundEssenceDescriptor*>(record.descriptor);
    if (!sound) return E_FAIL;
    // The denominator divides the sampling rate below, so zero has to be turned away here.
    if (sound->AudioSamplingRate.den <= 0) return E_INVALIDARG;
    pmt->InitMediaType();
    pmt->SetType(&MEDIATYPE_Audio);
    pmt->SetSubtype(&MEDIASUBTYPE_PCM);
    pmt->SetFormatType(&FORMAT_WaveFormatEx);
    pmt->bFixedSizeSamples = TRUE;
    pmt->lSampleSize = kAudioSampleSize;
    auto* wf = reinterpret_cast<WAVEFORMATEX*>(pmt->AllocFormatBuffer(sizeof(WAVEFORMATEX)));
    if (!wf) return E_OUTOFMEMORY;
    std::memset(wf, 0, sizeof(WAVEFORMATEX));
    wf->wFormatTag = kWaveTagExtensible;
    wf->nChannels = static_cast<WORD>(sound->ChannelCount);
    wf->nSamplesPerSec =
        static_cast<DWORD>(sound->AudioSamplingRate.num / sound->AudioSamplingRate.den);
    wf->wBitsPerSample = static_cast<WORD>(sound->QuantizationBits);
    // A wave descriptor supplies its own block alignment and byte rate. Otherwise they are
    // derived: 24 bits x 2 channels / 8 = 6 bytes per block, and at 48000 Hz 288000 bytes per
    // second.
    if (auto* wave = dynamic_cast<CWaveAudioDescriptor*>(sound)) {
        wf->nBlockAlign = wave->BlockAlign;
        wf->nAvgBytesPerSec = wave->AvgBps;
    } else {
        wf->nBlockAlign = static_cast<WORD>(sound->QuantizationBits * sound->ChannelCount / 8);
        wf->nAvgBytesPerSec = wf->nBlockAlign * wf->nSamplesPerSec;
    }
    return S_OK;
}
