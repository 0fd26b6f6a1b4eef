/*
 * Turns the codec parameters of a libavformat stream into the DirectShow media type that describes
 * it. BuildStreamType picks the video or audio builder by KindOf; each looks the codec up in its
 * table and lays out a format block, a header followed by the codec's extradata. H.264 with a
 * configuration record goes another way, with its parameter sets as an MPEG-2 sequence header.
 * Codecs without a subtype of their own share one, and their libavcodec id travels in the temporal
 * compression field. Subtitle types depend on the video plane and not on the stream, so they have
 * a builder of their own.
 */
#include "media_types.h"

#include <cstring>
#include <vector>

#include "avcore/avcore.h"
#include "subtitle_api/media_types.h"
#include "subtitle_bitmap.h"
#include "subtitle_text.h"

namespace outside_splitters {

namespace {

// Larger video extradata makes BuildVideo refuse the stream; it is not cut short.
constexpr size_t kMaxExtra = 1 << 20;

struct VideoSubtype {
    AVCodecID codec;
    DWORD fourcc;
};
// Video codecs with a FourCC subtype of their own.
const VideoSubtype kVideoSubtypes[] = {
    {AV_CODEC_ID_H264, MAKEFOURCC('H', '2', '6', '4')},
    {AV_CODEC_ID_HEVC, MAKEFOURCC('H', 'E', 'V', 'C')},
    {AV_CODEC_ID_MPEG4, MAKEFOURCC('M', 'P', '4', 'V')},
    {AV_CODEC_ID_MSMPEG4V3, MAKEFOURCC('M', 'P', '4', '3')},
    {AV_CODEC_ID_H263, MAKEFOURCC('H', '2', '6', '3')},
    {AV_CODEC_ID_FLV1, MAKEFOURCC('F', 'L', 'V', '1')},
    {AV_CODEC_ID_MJPEG, MAKEFOURCC('M', 'J', 'P', 'G')},
    {AV_CODEC_ID_WMV1, MAKEFOURCC('W', 'M', 'V', '1')},
    {AV_CODEC_ID_WMV2, MAKEFOURCC('W', 'M', 'V', '2')},
    {AV_CODEC_ID_WMV3, MAKEFOURCC('W', 'M', 'V', '3')},
    {AV_CODEC_ID_VC1, MAKEFOURCC('W', 'V', 'C', '1')},
    {AV_CODEC_ID_VP8, MAKEFOURCC('V', 'P', '8', '0')},
    {AV_CODEC_ID_VP9, MAKEFOURCC('V', 'P', '9', '0')},
};

struct AudioSubtype {
    AVCodecID codec;
    WORD tag;
};
// The integer PCM codecs share one tag, so only wBitsPerSample tells them apart in the finished
// type.
const AudioSubtype kAudioTags[] = {
    {AV_CODEC_ID_AAC, 0x00FF},
    {AV_CODEC_ID_MP3, WAVE_FORMAT_MPEGLAYER3},
    {AV_CODEC_ID_MP2, WAVE_FORMAT_MPEG},
    {AV_CODEC_ID_MP1, WAVE_FORMAT_MPEG},
    {AV_CODEC_ID_AC3, 0x2000},
    {AV_CODEC_ID_DTS, 0x2001},
    {AV_CODEC_ID_WMAV1, 0x0160},
    {AV_CODEC_ID_WMAV2, 0x0161},
    {AV_CODEC_ID_WMAPRO, 0x0162},
    {AV_CODEC_ID_PCM_S16LE, WAVE_FORMAT_PCM},
    {AV_CODEC_ID_PCM_U8, WAVE_FORMAT_PCM},
    {AV_CODEC_ID_PCM_S24LE, WAVE_FORMAT_PCM},
    {AV_CODEC_ID_PCM_S32LE, WAVE_FORMAT_PCM},
    {AV_CODEC_ID_PCM_F32LE, WAVE_FORMAT_IEEE_FLOAT},
    {AV_CODEC_ID_PCM_ALAW, WAVE_FORMAT_ALAW},
    {AV_CODEC_ID_PCM_MULAW, WAVE_FORMAT_MULAW},
};

// FourCC and wave-tag subtypes differ from the PCM subtype only in Data1, so one base GUID serves
// both tables: tag 0x2000 gives 00002000 followed by the common tail.
GUID FourccGuid(DWORD fourcc) {
    GUID g = MEDIASUBTYPE_PCM;
    g.Data1 = fourcc;
    return g;
}

// Divides both by their greatest common divisor, found by Euclid's method. For 1920 and 1080 the
// remainders run 840, 240, 120, 0, so the divisor is 120 and the result 16:9.
void ReduceRatio(int64_t* a, int64_t* b) {
    int64_t x = *a, y = *b;
    while (y) {
        const int64_t t = x % y;
        x = y;
        y = t;
    }
    if (x > 1) {
        *a /= x;
        *b /= x;
    }
}

// In 100 ns units: 30000/1001 frames a second gives 333667. The average rate is preferred to
// r_frame_rate. Anything shorter than 83333, that is faster than 120 frames a second, is taken as
// no real frame rate and becomes 400000 (25 a second), as does a missing one; a rate of 90000
// would otherwise give 111.
REFERENCE_TIME FrameDuration(const AVStream* st) {
    AVRational r = st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0 ? st->avg_frame_rate
                                                                            : st->r_frame_rate;
    if (r.num <= 0 || r.den <= 0) return 400000;
    const REFERENCE_TIME d = av_rescale(10000000, r.den, r.num);
    return d < 83333 ? 400000 : d;
}

void FillVideoHeader(const AVStream* st, DWORD compression, VIDEOINFOHEADER2* vih) {
    const AVCodecParameters* par = st->codecpar;
    const LONG w = par->width, h = par->height;
    vih->rcSource = {0, 0, w, h};
    vih->rcTarget = {0, 0, w, h};
    vih->dwBitRate =
        par->bit_rate > 0 && par->bit_rate < 0xFFFFFFFF ? static_cast<DWORD>(par->bit_rate) : 0;
    vih->AvgTimePerFrame = FrameDuration(st);
    // The stream's sample aspect ratio wins over the codec's; with neither usable, pixels count as
    // square.
    AVRational sar =
        st->sample_aspect_ratio.num > 0 ? st->sample_aspect_ratio : par->sample_aspect_ratio;
    if (sar.num <= 0 || sar.den <= 0) sar = {1, 1};
    // The shape of the picture as displayed: 720x576 with 16:15 pixels gives 11520:8640, reduced
    // to 4:3. The products are 64-bit because they can outgrow a LONG. With a zero width or height
    // the ratio fields keep the caller's zeros.
    int64_t ax = static_cast<int64_t>(w) * sar.num, ay = static_cast<int64_t>(h) * sar.den;
    if (ax > 0 && ay > 0) {
        ReduceRatio(&ax, &ay);
        if (ax <= 0xFFFFFFFF && ay <= 0xFFFFFFFF) {
            vih->dwPictAspectRatioX = static_cast<DWORD>(ax);
            vih->dwPictAspectRatioY = static_cast<DWORD>(ay);
        }
    }
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = w;
    vih->bmiHeader.biHeight = h;
    vih->bmiHeader.biPlanes = 1;
    vih->bmiHeader.biBitCount = 24;
    vih->bmiHeader.biCompression = compression;
}

bool BuildVideo(const AVStream* st, CMediaType* mt) {
    const AVCodecParameters* par = st->codecpar;
    // Zero sizes pass; only negative or oversized ones are refused, before anything is written to
    // the type.
    if (par->width < 0 || par->height < 0 || par->width > 16384 || par->height > 16384)
        return false;
    const uint8_t* extra = par->extradata;
    const size_t extraSize =
        extra && par->extradata_size > 0 ? static_cast<size_t>(par->extradata_size) : 0;
    if (extraSize > kMaxExtra) return false;
    mt->SetType(&MEDIATYPE_Video);
    mt->SetTemporalCompression(TRUE);
    mt->SetVariableSize();

    // H.264 with a configuration record: its parameter sets as the sequence header.
    std::vector<uint8_t> sets;
    int nalSize = 0;
    // A configuration record starts with version byte 1, whereas extradata with start codes begins
    // with 0. The latter, or a record that doesn't parse, falls through to the general path below
    // as H264 with its extradata unchanged.
    if (par->codec_id == AV_CODEC_ID_H264 && extraSize > 0 && extra[0] == 1 &&
        ParameterSetsFromAvcConfig(extra, extraSize, &sets, &nalSize)) {
        const DWORD avc1 = MAKEFOURCC('A', 'V', 'C', '1');
        // The header is measured up to dwSequenceHeader, not by sizeof, so the sets start exactly
        // at that member and the block has no spare bytes after them.
        const size_t head = offsetof(MPEG2VIDEOINFO, dwSequenceHeader);
        std::vector<BYTE> block(head + sets.size(), 0);
        MPEG2VIDEOINFO info = {};
        FillVideoHeader(st, avc1, &info.hdr);
        info.cbSequenceHeader = static_cast<DWORD>(sets.size());
        info.dwProfile = static_cast<DWORD>(par->profile > 0 ? par->profile : 0);
        info.dwLevel = static_cast<DWORD>(par->level > 0 ? par->level : 0);
        // Carries the size of the length field before each NAL unit, 1 to 4 bytes, which a decoder
        // needs to split the samples.
        info.dwFlags = static_cast<DWORD>(nalSize);
        std::memcpy(block.data(), &info, head);
        if (!sets.empty()) std::memcpy(block.data() + head, sets.data(), sets.size());
        const GUID subtype = FourccGuid(avc1);
        mt->SetSubtype(&subtype);
        mt->SetFormatType(&FORMAT_MPEG2Video);
        return mt->SetFormat(block.data(), static_cast<ULONG>(block.size())) != FALSE;
    }

    GUID subtype = MEDIASUBTYPE_MP42Video;
    // Codecs outside the table, MPEG-1 and MPEG-2 included, keep the container's own tag as
    // biCompression.
    DWORD fourcc = par->codec_tag;
    bool known = false;
    for (const VideoSubtype& v : kVideoSubtypes) {
        if (v.codec != par->codec_id) continue;
        subtype = FourccGuid(v.fourcc);
        fourcc = v.fourcc;
        known = true;
    }
    if (par->codec_id == AV_CODEC_ID_MPEG1VIDEO) subtype = MEDIASUBTYPE_MPEG1Payload, known = true;
    if (par->codec_id == AV_CODEC_ID_MPEG2VIDEO) subtype = MEDIASUBTYPE_MPEG2_VIDEO, known = true;
    // Overwrites the TRUE set above. The shared subtype doesn't name the codec, so its id is
    // passed here as a number.
    if (!known) mt->SetTemporalCompression(static_cast<BOOL>(par->codec_id));
    mt->SetSubtype(&subtype);
    mt->SetFormatType(&FORMAT_VideoInfo2);
    // The extradata follows the header directly. biSize counts only the BITMAPINFOHEADER, so the
    // extradata's length is the format block's size less sizeof(VIDEOINFOHEADER2).
    std::vector<BYTE> block(sizeof(VIDEOINFOHEADER2) + extraSize, 0);
    VIDEOINFOHEADER2 vih = {};
    FillVideoHeader(st, fourcc, &vih);
    std::memcpy(block.data(), &vih, sizeof vih);
    if (extraSize) std::memcpy(block.data() + sizeof vih, extra, extraSize);
    return mt->SetFormat(block.data(), static_cast<ULONG>(block.size())) != FALSE;
}

// The container's figure comes first. Otherwise the sample format decides, so AAC decoded to
// planar float reports 32, and an unknown format 16.
int BitsPerSample(const AVCodecParameters* par) {
    if (par->bits_per_coded_sample > 0) return par->bits_per_coded_sample;
    switch (par->format) {
        case AV_SAMPLE_FMT_U8:
        case AV_SAMPLE_FMT_U8P:
            return 8;
        case AV_SAMPLE_FMT_S32:
        case AV_SAMPLE_FMT_S32P:
        case AV_SAMPLE_FMT_FLT:
        case AV_SAMPLE_FMT_FLTP:
            return 32;
        default:
            return 16;
    }
}

bool BuildAudio(const AVStream* st, CMediaType* mt) {
    const AVCodecParameters* par = st->codecpar;
    const int channels = par->ch_layout.nb_channels;
    if (channels <= 0 || channels > 0xFFFF || par->sample_rate <= 0) return false;
    const size_t extraSize =
        par->extradata && par->extradata_size > 0 ? static_cast<size_t>(par->extradata_size) : 0;
    // Keeps header and extradata together within 16 bits, so the cast to cbSize below loses
    // nothing.
    if (extraSize > 0xFFFF - sizeof(WAVEFORMATEX)) return false;
    WAVEFORMATEX wf = {};
    GUID subtype = MEDIASUBTYPE_MP42Video;
    bool known = false;
    for (const AudioSubtype& a : kAudioTags) {
        if (a.codec != par->codec_id) continue;
        wf.wFormatTag = a.tag;
        subtype = FourccGuid(a.tag);
        known = true;
    }
    mt->SetType(&MEDIATYPE_Audio);
    mt->SetSubtype(&subtype);
    mt->SetFormatType(&FORMAT_WaveFormatEx);
    mt->SetVariableSize();
    // As for video, an unlisted codec is named by its id here; its wFormatTag stays 0.
    mt->SetTemporalCompression(known ? FALSE : static_cast<BOOL>(par->codec_id));
    wf.nChannels = static_cast<WORD>(channels);
    wf.nSamplesPerSec = static_cast<DWORD>(par->sample_rate);
    wf.wBitsPerSample = static_cast<WORD>(BitsPerSample(par));
    // Without a usable block_align it is worked out as for PCM: 16 bits and 2 channels give 4
    // bytes, and with no bit rate either, 48000 Hz then gives 192000 bytes a second.
    wf.nBlockAlign = static_cast<WORD>(par->block_align > 0 && par->block_align <= 0xFFFF
                                           ? par->block_align
                                           : wf.wBitsPerSample * channels / 8);
    wf.nAvgBytesPerSec = par->bit_rate > 0 ? static_cast<DWORD>(par->bit_rate / 8)
                                           : wf.nBlockAlign * wf.nSamplesPerSec;
    wf.cbSize = static_cast<WORD>(extraSize);
    std::vector<BYTE> block(sizeof wf + extraSize, 0);
    std::memcpy(block.data(), &wf, sizeof wf);
    if (extraSize) std::memcpy(block.data() + sizeof wf, par->extradata, extraSize);
    return mt->SetFormat(block.data(), static_cast<ULONG>(block.size())) != FALSE;
}

}  // namespace

// Copies each parameter set with its two-byte length still in front, sequence sets first, then
// picture sets. Bytes after the two lists are ignored. On false, out may hold the sets read so
// far, so it must not be used.
bool ParameterSetsFromAvcConfig(const uint8_t* data, size_t size, std::vector<uint8_t>* out,
                                int* nalLengthSize) {
    out->clear();
    // Five fixed bytes and two counts are the least a record can hold; one with no sets passes and
    // leaves out empty.
    if (size < 7) return false;
    *nalLengthSize = (data[4] & 3) + 1;
    size_t at = 5;
    for (int list = 0; list < 2; ++list) {
        if (at >= size) return false;
        // The sequence set count shares its byte with reserved bits, so only the low five are
        // taken; the picture set count fills its byte.
        const int count = list == 0 ? (data[at] & 0x1F) : data[at];
        ++at;
        for (int i = 0; i < count; ++i) {
            if (size - at < 2) return false;
            const size_t len = (static_cast<size_t>(data[at]) << 8) | data[at + 1];
            // Compared by subtraction, which can't wrap because at least two bytes remain here. A
            // length of 00 19 needs 25 more bytes, and then 27 are copied and skipped.
            if (len > size - at - 2) return false;
            out->insert(out->end(), data + at, data + at + 2 + len);
            at += 2 + len;
        }
    }
    return true;
}

// None marks a stream that gets no type: one without a codec id, a subtitle neither text nor
// bitmap, or another kind such as data.
PinKind KindOf(const AVCodecParameters* par) {
    switch (par->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            return par->codec_id == AV_CODEC_ID_NONE ? PinKind::None : PinKind::Video;
        case AVMEDIA_TYPE_AUDIO:
            return par->codec_id == AV_CODEC_ID_NONE ? PinKind::None : PinKind::Audio;
        case AVMEDIA_TYPE_SUBTITLE:
            return IsTextSubtitle(par->codec_id) || IsBitmapSubtitle(par->codec_id)
                       ? PinKind::Subtitle
                       : PinKind::None;
        default:
            return PinKind::None;
    }
}

bool BuildStreamType(const AVStream* stream, const char*, CMediaType* mt) {
    switch (KindOf(stream->codecpar)) {
        case PinKind::Video:
            return BuildVideo(stream, mt);
        case PinKind::Audio:
            return BuildAudio(stream, mt);
        // Subtitles end here too, although KindOf knows them: their type comes from
        // BuildSubtitleType.
        default:
            return false;
    }
}

bool BuildSubtitleType(LONG planeWidth, LONG planeHeight, CMediaType* mt) {
    // The video plane's width and height, then room the decoders leave unread.
    BYTE block[16] = {};
    // INT32 fixes the layout whatever the width of LONG: 1920 goes in bytes 0 to 3, 1080 in bytes
    // 4 to 7, and the last eight stay zero.
    const INT32 size[2] = {planeWidth, planeHeight};
    std::memcpy(block, size, sizeof size);
    mt->SetType(&MEDIATYPE_InternalSubtitle);
    mt->SetSubtype(&MEDIASUBTYPE_SubtitleText);
    mt->SetFormatType(&FORMAT_VideoPlane);
    mt->SetVariableSize();
    mt->SetTemporalCompression(FALSE);
    return mt->SetFormat(block, sizeof block) != FALSE;
}

}  // namespace outside_splitters
