/*
 * Turns a stream's codec parameters into DirectShow media types. Video with extradata becomes an
 * MPEG2VIDEOINFO format that carries the extradata as its sequence header, and other video becomes
 * a plain VIDEOINFOHEADER2. Audio becomes a WAVEFORMATEX followed by its extradata. Subtypes come
 * mostly from the codec map, with FOURCC subtypes for special cases. A finished type can then be
 * copied into a twin that carries the codec number itself.
 */
#include "omnicore/media_types.h"

#include <cmath>
#include <cstring>

#include "avcore/avcore.h"
#include "omnidemux/omnidemux.h"

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/pixfmt.h>
#include <libavutil/samplefmt.h>
}

namespace omni {

namespace {

constexpr uint32_t Tag(char a, char b, char c, char d) { return RAVO_MAKEFOURCC(a, b, c, d); }

GUID FourccSubtype(uint32_t fourcc) {
    GUID g = MEDIASUBTYPE_YV12;  // any FOURCC subtype: only Data1 differs
    g.Data1 = fourcc;
    return g;
}

// A codec the map doesn't know gets MEDIASUBTYPE_MP42Video, for audio as well as video, so the
// subtype is not left null.
GUID MappedSubtype(const CCodecMap& map, int codecId) {
    GUID g = map.Lookup(codecId);
    return g == GUID_NULL ? MEDIASUBTYPE_MP42Video : g;
}

// Resets the temporal compression field, so callers that store a mark there must do so after this
// call.
void CommonType(CMediaType* mt) {
    mt->SetSampleSize(1);
    mt->bFixedSizeSamples = TRUE;
    mt->SetTemporalCompression(FALSE);
}

// The fields both video forms share.
void FillHeader2(const StreamDesc& s, uint32_t compression, VIDEOINFOHEADER2* h) {
    // Width and height fall back separately: a stream with width 1280 and no height is described
    // as 1280 x 576.
    const int w = s.width ? s.width : 720;
    const int hgt = s.height ? s.height : 576;
    h->rcSource = {0, 0, w, hgt};
    h->rcTarget = {0, 0, w, hgt};
    PictureAspect(w, hgt, s.sampleAspect, &h->dwPictAspectRatioX, &h->dwPictAspectRatioY);
    h->AvgTimePerFrame = FrameDuration(s);
    h->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    h->bmiHeader.biWidth = w;
    h->bmiHeader.biHeight = hgt;
    h->bmiHeader.biPlanes = 1;
    h->bmiHeader.biBitCount = 24;
    h->bmiHeader.biCompression = compression;
}

// FLV counts whatever its tag; Matroska counts unless the tag is h264 or H264, in which case the
// extradata is passed on unconverted.
bool CountsAsAvcByContainer(const StreamDesc& s) {
    const char* name = s.formatName ? s.formatName : "";
    if (std::strcmp(name, "matroska,webm") == 0)
        return s.codecTag != Tag('h', '2', '6', '4') && s.codecTag != Tag('H', '2', '6', '4');
    return std::strcmp(name, "flv") == 0 || std::strcmp(name, "live_flv") == 0;
}

HRESULT BuildMpeg2VideoType(const StreamDesc& s, const CCodecMap& map, const TypeOptions& options,
                            CMediaType* mt) {
    const bool avcContainer = CountsAsAvcByContainer(s);
    const bool avcTag =
        s.codecTag == Tag('a', 'v', 'c', '1') || s.codecTag == Tag('A', 'V', 'C', '1');
    std::vector<uint8_t> header;
    int nalLength = 4;
    bool converted = false;
    if (s.codecId == AV_CODEC_ID_H264 && (avcTag || avcContainer))
        converted = ConvertAvcConfig(s.extradata, s.extradataSize, &header, &nalLength);
    // Either no conversion was due or the record was malformed. The extradata then goes through
    // byte for byte, with a NAL length size of 4.
    if (!converted) {
        header.assign(s.extradata, s.extradata + s.extradataSize);
        nalLength = 4;
    }
    const bool isAvc = s.codecId == AV_CODEC_ID_H264 && (avcTag || avcContainer);
    uint32_t compression = avcContainer ? Tag('A', 'V', 'C', '1') : s.codecTag;

    GUID subtype;
    int codecId = s.codecId;
    // The FOURCC subtype needs a successful conversion, because it goes with the rewritten header;
    // a failed one falls through to the map. VC-1 tagged WVC1 skips the map unless the option asks
    // for the own decoder.
    if (isAvc && converted)
        subtype = FourccSubtype(avcContainer ? Tag('A', 'V', 'C', '1') : s.codecTag);
    else if (s.codecId == AV_CODEC_ID_VC1 &&
             (s.codecTag == Tag('W', 'V', 'C', '1') || s.codecTag == Tag('w', 'v', 'c', '1')) &&
             !options.wvc1UseOurOwnDecoder)
        subtype = MEDIASUBTYPE_MP42Video;
    else
        subtype = MappedSubtype(map, codecId);
    // This comes last because the SN40 tag overrides whatever was chosen above.
    if (s.codecTag == Tag('S', 'N', '4', '0')) subtype = FourccSubtype(s.codecTag);

    // The header bytes start at dwSequenceHeader, inside the struct. A short header could make the
    // total smaller than the struct, so the allocation is raised to the struct's size while
    // cbFormat reports just the bytes in use.
    const size_t size = offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + header.size();
    BYTE* block = mt->AllocFormatBuffer(
        static_cast<ULONG>(size < sizeof(MPEG2VIDEOINFO) ? sizeof(MPEG2VIDEOINFO) : size));
    if (!block) return E_OUTOFMEMORY;
    mt->cbFormat = static_cast<ULONG>(size);
    std::memset(block, 0, mt->cbFormat);
    auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(block);
    FillHeader2(s, compression, &info->hdr);
    info->cbSequenceHeader = static_cast<DWORD>(header.size());
    info->dwFlags = static_cast<DWORD>(nalLength);
    if (!header.empty())
        std::memcpy(block + offsetof(MPEG2VIDEOINFO, dwSequenceHeader), header.data(),
                    header.size());
    mt->SetType(&MEDIATYPE_Video);
    mt->SetSubtype(&subtype);
    mt->SetFormatType(&FORMAT_MPEG2Video);
    CommonType(mt);
    // The field serves here as a marker for 4:2:2 planar video, not as a yes or no value.
    if (s.pixelFormat == AV_PIX_FMT_YUV422P) mt->SetTemporalCompression(kYuv422TemporalMark);
    return S_OK;
}

HRESULT BuildVideoInfo2Type(const StreamDesc& s, const CCodecMap& map, CMediaType* mt) {
    BYTE* block = mt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER2));
    if (!block) return E_OUTOFMEMORY;
    std::memset(block, 0, sizeof(VIDEOINFOHEADER2));
    FillHeader2(s, s.codecTag, reinterpret_cast<VIDEOINFOHEADER2*>(block));
    GUID subtype = MappedSubtype(map, s.codecId);
    if (s.codecTag == Tag('S', 'N', '4', '0')) subtype = FourccSubtype(s.codecTag);
    mt->SetType(&MEDIATYPE_Video);
    mt->SetSubtype(&subtype);
    mt->SetFormatType(&FORMAT_VideoInfo2);
    CommonType(mt);
    return S_OK;
}

}  // namespace

// Rewrites an AVC configuration record as a bare run of parameter sets, each keeping its two-byte
// length. On failure the header is emptied and nalLengthSize is left unchanged.
bool ConvertAvcConfig(const uint8_t* data, int size, std::vector<uint8_t>* header,
                      int* nalLengthSize) {
    header->clear();
    if (!data || size <= 5) return false;
    const size_t n = static_cast<size_t>(size);
    size_t pos = 6;  // after the sequence parameter set count
    // Checks the length field and then the payload against the end of the record before touching
    // either. The length is big-endian, so bytes 1, 4 mean 260.
    auto copySets = [&](unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            if (pos + 2 > n) return false;
            const size_t len = (static_cast<size_t>(data[pos]) << 8) | data[pos + 1];
            if (pos + 2 + len > n) return false;
            header->insert(header->end(), data + pos, data + pos + 2 + len);
            pos += 2 + len;
        }
        return true;
    };
    // The low five bits hold the sequence set count: 0xE1 gives 1.
    bool ok = copySets(data[5] & 0x1F);
    // Steps over the picture set count and then reads it at pos - 1. The test pos <= n proves that
    // this byte lies inside the record.
    pos = ok ? pos + 1 : pos;
    ok = ok && pos <= n && copySets(data[pos - 1]);
    if (!ok) {
        header->clear();
        return false;
    }
    *nalLengthSize = (data[4] & 3) + 1;
    return true;
}

// Multiplies the frame size by the sample aspect ratio and reduces the result; an invalid ratio
// counts as square pixels.
void PictureAspect(int width, int height, Rational sar, DWORD* x, DWORD* y) {
    if (sar.num <= 0 || sar.den <= 0) sar = {1, 1};
    uint64_t a = static_cast<uint64_t>(width) * static_cast<uint64_t>(sar.num);
    uint64_t b = static_cast<uint64_t>(height) * static_cast<uint64_t>(sar.den);
    // The divisor only moves on when it no longer divides both, so repeated factors are removed.
    // 1920:1080 becomes 240:135 after three divisions by 2, then 80:45 by 3 and 16:9 by 5. The
    // loop ends once the divisor exceeds either side.
    for (uint64_t d = 2; a >= d && b >= d;) {
        if (a % d == 0 && b % d == 0) {
            a /= d;
            b /= d;
        } else {
            ++d;
        }
    }
    *x = static_cast<DWORD>(a);
    *y = static_cast<DWORD>(b);
}

// Gives the frame time in 100 ns units, preferring rFrameRate over avgFrameRate. Without a usable
// rate the default applies.
REFERENCE_TIME FrameDuration(const StreamDesc& s) {
    Rational rate = s.rFrameRate;
    if (rate.num <= 0 || rate.den <= 0) rate = s.avgFrameRate;
    if (rate.num <= 0 || rate.den <= 0) return kDefaultFrameDuration;
    // Rounds up, so exactly 120 frames per second gives 83334 and passes the limit of 83333.3
    // below. Faster rates are treated as implausible and get the default.
    const double d = std::ceil(static_cast<double>(rate.den) * 10000000.0 / rate.num);
    if (d < 10000000.0 / 120.0) return kDefaultFrameDuration;
    return static_cast<REFERENCE_TIME>(d);
}

HRESULT BuildVideoType(const StreamDesc& s, const CCodecMap& map, const TypeOptions& options,
                       CMediaType* mt) {
    if (!mt) return E_POINTER;
    if (s.extradataSize >= 1 && s.extradata) return BuildMpeg2VideoType(s, map, options, mt);
    return BuildVideoInfo2Type(s, map, mt);
}

// Writes a WAVEFORMATEX with the extradata straight behind it, cbSize giving its length. The
// format tag stays 0, so the codec is told by the subtype alone.
HRESULT BuildAudioType(const StreamDesc& s, const CCodecMap& map, CMediaType* mt) {
    if (!mt) return E_POINTER;
    const int extra = s.extradata ? s.extradataSize : 0;
    BYTE* block = mt->AllocFormatBuffer(static_cast<ULONG>(sizeof(WAVEFORMATEX) + extra));
    if (!block) return E_OUTOFMEMORY;
    std::memset(block, 0, sizeof(WAVEFORMATEX));
    WAVEFORMATEX wf{};
    wf.wFormatTag = 0;
    wf.nChannels = static_cast<WORD>(s.channels);
    wf.nSamplesPerSec = static_cast<DWORD>(s.sampleRate);
    int bits = s.bitsPerCodedSample;
    // Without a coded sample size the decoded format decides. Formats not listed, float among
    // them, count as 16 bits.
    if (bits == 0) {
        switch (s.sampleFormat) {
            case AV_SAMPLE_FMT_U8:
            case AV_SAMPLE_FMT_U8P:
                bits = 8;
                break;
            case AV_SAMPLE_FMT_S32:
            case AV_SAMPLE_FMT_S32P:
                bits = 32;
                break;
            default:
                bits = 16;
        }
    }
    wf.wBitsPerSample = static_cast<WORD>(bits);
    wf.nBlockAlign = static_cast<WORD>(s.blockAlign ? s.blockAlign : bits * s.channels / 8);
    // The stream's bit rate wins when it yields at least one byte per second; otherwise the rate
    // follows from the block size, as for 4 bytes at 48000 Hz, which gives 192000.
    wf.nAvgBytesPerSec = s.bitRate / 8 ? static_cast<DWORD>(s.bitRate / 8)
                                       : static_cast<DWORD>(wf.nBlockAlign) * wf.nSamplesPerSec;
    wf.cbSize = static_cast<WORD>(extra);
    std::memcpy(block, &wf, sizeof wf);
    if (extra > 0) std::memcpy(block + sizeof wf, s.extradata, static_cast<size_t>(extra));
    const GUID subtype = MappedSubtype(map, s.codecId);
    mt->SetType(&MEDIATYPE_Audio);
    mt->SetSubtype(&subtype);
    mt->SetFormatType(&FORMAT_WaveFormatEx);
    CommonType(mt);
    return S_OK;
}

// Needs no stream. The numbers agree with each other: 2 channels of 24 bits make 6 bytes, and 6 *
// 48000 is 288000 bytes per second.
HRESULT BuildPlaceholderAudioType(CMediaType* mt) {
    if (!mt) return E_POINTER;
    WAVEFORMATEX wf{};
    wf.nChannels = 2;
    wf.nSamplesPerSec = 48000;
    wf.nAvgBytesPerSec = 288000;
    wf.nBlockAlign = 6;
    wf.wBitsPerSample = 24;
    if (!mt->SetFormat(reinterpret_cast<const BYTE*>(&wf), sizeof wf)) return E_OUTOFMEMORY;
    mt->SetType(&MEDIATYPE_Audio);
    mt->SetSubtype(&MEDIASUBTYPE_MPEG2_AUDIO);
    mt->SetFormatType(&FORMAT_WaveFormatEx);
    CommonType(mt);
    return S_OK;
}

// The twin keeps the format block of the main type but carries the codec number in its temporal
// compression field, replacing any 4:2:2 mark there. A reader must check the subtype before
// interpreting that field.
HRESULT MakeCodecIdTwin(const CMediaType& main, int codecId, CMediaType* twin) {
    if (!twin) return E_POINTER;
    HRESULT hr = S_OK;
    // Copying into a local first lets a failed allocation be reported while the caller's twin is
    // still untouched.
    CMediaType copy(main, &hr);
    if (FAILED(hr)) return E_OUTOFMEMORY;
    *twin = copy;
    twin->SetSubtype(&MEDIASUBTYPE_AVCodecId);
    twin->SetTemporalCompression(static_cast<BOOL>(codecId));
    return S_OK;
}

}  // namespace omni
