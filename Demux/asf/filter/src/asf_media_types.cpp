/*
 * Turns the parser's stream records into DirectShow media types. The two video builders share
 * VideoCommon for the checks and the type fields and FillVideoCommon for the header fields, while
 * the audio builder does its own checks. All three finish in SetFormatWithCodecData, which
 * allocates the format block and appends the codec data. The checks come before the first write to
 * pmt, so a refused stream leaves the caller's type as it was.
 */
#include "asf_media_types.h"

#include <libavcodec/codec_id.h>

#include <cstring>

#include "wmdemux/wmdemux.h"

namespace wmdemux {

namespace {

constexpr DWORD kFourCCMP42 = RAVO_MAKEFOURCC('M', 'P', '4', '2');
constexpr DWORD kFourCCPlayReady = RAVO_MAKEFOURCC('P', 'R', 'D', 'Y');
constexpr WORD kPlayReadyWrapperTag = 0x5052;

RAVO_DEFINE_GUID(kMP42Video, 0xCAA83035, 0x3629, 0x4632, 0xB1, 0xC9, 0xAB, 0x10, 0xCC, 0xF1, 0x9B,
                 0x26);

// Replaces only Data1 and keeps the rest of the GUID, so it serves audio format tags as well as
// video codes: 0x0161 becomes 00000161-0000-0010-8000-00AA00389B71.
GUID FourCCGuid(DWORD code) {
    GUID g = MEDIATYPE_Video;  // the shared FOURCC tail
    g.Data1 = code;
    return g;
}

BITMAPINFOHEADER Bitmap(const AsfVideoInfo& v) {
    BITMAPINFOHEADER b{};
    b.biSize = v.biSize;
    b.biWidth = v.biWidth;
    b.biHeight = v.biHeight;
    b.biPlanes = v.biPlanes;
    b.biBitCount = v.biBitCount;
    b.biCompression = v.biCompression;
    b.biSizeImage = v.biSizeImage;
    b.biXPelsPerMeter = static_cast<LONG>(v.biXPelsPerMeter);
    b.biYPelsPerMeter = static_cast<LONG>(v.biYPelsPerMeter);
    b.biClrUsed = v.biClrUsed;
    b.biClrImportant = v.biClrImportant;
    return b;
}

// Works for both header versions because they name these fields alike. Source and target
// rectangles both cover the full picture, for example {0, 0, 720, 576}, so no cropping or scaling
// is asked for.
template <class Header>
void FillVideoCommon(const AsfVideoInfo& v, Header* h) {
    h->rcSource = {0, 0, v.biWidth, v.biHeight};
    h->rcTarget = h->rcSource;
    h->dwBitRate = v.dataBitrate;
    h->dwBitErrorRate = 0;
    h->AvgTimePerFrame = static_cast<REFERENCE_TIME>(v.avgTimePerFrame);
    h->bmiHeader = Bitmap(v);
}

// The format block with the codec data behind the header; false without memory.
template <class Header>
bool SetFormatWithCodecData(CMediaType* pmt, const Header& h, const uint8_t* data,
                            uint32_t length) {
    // Null data with a nonzero length counts as no codec data, which keeps the copy below from
    // reading through null.
    const uint32_t extra = data && length ? length : 0;
    BYTE* p = pmt->AllocFormatBuffer(static_cast<ULONG>(sizeof(Header) + extra));
    if (!p) return false;
    memcpy(p, &h, sizeof(Header));
    if (extra) memcpy(p + sizeof(Header), data, extra);
    return true;
}

// Returns E_POINTER for a null argument and E_FAIL for a zero compression code or a PlayReady
// stream that is not allowed. On success the caller still has to set the format type and block.
HRESULT VideoCommon(const AsfVideoInfo* info, bool allowPlayReady, CMediaType* pmt) {
    if (!info || !pmt) return E_POINTER;
    if (info->biCompression == 0) return E_FAIL;
    if (info->protectionFourCC == kFourCCPlayReady && !allowPlayReady) return E_FAIL;
    // Releases any format block the caller's type still owns; InitMediaType would otherwise wipe
    // the pointer and leak it.
    FreeMediaType(*pmt);
    pmt->InitMediaType();
    pmt->majortype = MEDIATYPE_Video;
    pmt->subtype =
        info->biCompression == kFourCCMP42 ? kMP42Video : FourCCGuid(info->biCompression);
    // Compressed pictures vary in length, so no fixed sample size is announced.
    pmt->bFixedSizeSamples = FALSE;
    // The decoders read MP42's codec number here.
    pmt->bTemporalCompression = info->biCompression == kFourCCMP42 ? AV_CODEC_ID_MSMPEG4V2 : TRUE;
    pmt->lSampleSize = 0;
    return S_OK;
}

}  // namespace

const GUID& MP42VideoSubtype() { return kMP42Video; }

HRESULT BuildVideoInfo2Type(const AsfVideoInfo* info, bool allowPlayReady, CMediaType* pmt) {
    HRESULT hr = VideoCommon(info, allowPlayReady, pmt);
    if (FAILED(hr)) return hr;
    VIDEOINFOHEADER2 h{};
    FillVideoCommon(*info, &h);
    // The header wants the aspect ratio of the whole picture, while the record holds that of one
    // pixel. 720x576 with 16:15 pixels gives 11520:8640, which is 4:3; the pair is not reduced.
    h.dwPictAspectRatioX = static_cast<DWORD>(info->biWidth) * info->aspectRatioX;
    h.dwPictAspectRatioY = static_cast<DWORD>(info->biHeight) * info->aspectRatioY;
    pmt->SetFormatType(&FORMAT_VideoInfo2);
    return SetFormatWithCodecData(pmt, h, info->codecData, info->codecDataLength) ? S_OK
                                                                                  : E_OUTOFMEMORY;
}

HRESULT BuildVideoInfoType(const AsfVideoInfo* info, bool allowPlayReady, CMediaType* pmt) {
    HRESULT hr = VideoCommon(info, allowPlayReady, pmt);
    if (FAILED(hr)) return hr;
    // Overrides the major type VideoCommon has just set, so this step must come after it.
    if (info->protectionFourCC == kFourCCPlayReady)
        pmt->majortype = MEDIATYPE_WmdemuxProtectedVideo;
    VIDEOINFOHEADER h{};
    FillVideoCommon(*info, &h);
    pmt->SetFormatType(&FORMAT_VideoInfo);
    return SetFormatWithCodecData(pmt, h, info->codecData, info->codecDataLength) ? S_OK
                                                                                  : E_OUTOFMEMORY;
}

// Null arguments give E_POINTER, a PlayReady wrapper that is not allowed gives E_FAIL, and a
// failed allocation gives E_OUTOFMEMORY.
HRESULT BuildWaveFormatType(const AsfAudioInfo* info, bool allowPlayReady, CMediaType* pmt) {
    if (!info || !pmt) return E_POINTER;
    const bool wrapped = info->wrapperFormatTag == kPlayReadyWrapperTag;
    if (wrapped && !allowPlayReady) return E_FAIL;
    FreeMediaType(*pmt);
    pmt->InitMediaType();
    pmt->majortype = wrapped ? MEDIATYPE_WmdemuxProtectedAudio : MEDIATYPE_Audio;
    // The subtype comes from the inner format tag even for a wrapped stream; the wrapper shows
    // only in the major type.
    const GUID sub = FourCCGuid(info->formatTag);
    pmt->SetSubtype(&sub);
    pmt->bFixedSizeSamples = TRUE;
    pmt->bTemporalCompression = FALSE;
    pmt->lSampleSize = 0;
    pmt->SetFormatType(&FORMAT_WaveFormatEx);
    WAVEFORMATEX w{};
    w.wFormatTag = info->formatTag;
    w.nChannels = info->channels;
    w.nSamplesPerSec = info->samplesPerSec;
    w.nAvgBytesPerSec = info->avgBytesPerSec;
    w.nBlockAlign = info->blockAlign;
    w.wBitsPerSample = info->bitsPerSample;
    // Follows the same null rule as SetFormatWithCodecData, so a length without data is not
    // announced as extra bytes.
    w.cbSize = info->codecData ? info->codecDataLength : 0;
    return SetFormatWithCodecData(pmt, w, info->codecData, info->codecDataLength) ? S_OK
                                                                                  : E_OUTOFMEMORY;
}

}  // namespace wmdemux
