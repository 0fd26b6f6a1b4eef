/*
 * Turns a connection's media type into the DecoderSetup a decoder is opened from. DescribeInput
 * sends DVD packs to DescribeDvdPacks and everything else through ReadVideo or ReadAudio, which
 * copy sizes, rates and codec private data out of the format block. It then settles the codec: a
 * number carried in the type, a PCM sample size, the alias table, or the codec library's own
 * answer about the subtype. Both entry points fill a local setup and move it to the caller at the
 * end, so a refused type leaves the caller's setup untouched.
 */
#include "input_format.h"

#include <cstring>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "avcore/avcore.h"
#include "outside_decoders/decoder_interfaces.h"

namespace outside_decoders {

namespace {

// Compared with biCompression, not with a subtype: DescribeInput uses it to pick MS-MPEG4 v2
// whatever number the type carries.
constexpr DWORD kFourccMP42 = MAKEFOURCC('M', 'P', '4', '2');
constexpr size_t kMaxExtra = 1 << 20;  // codec private data beyond this is refused
constexpr WORD kBluRayAudioTag = 2;    // the Blu-ray source's fixed audio format

// The FourCC's first letter sits in the low byte: 0x41 is 'A'. GUIDs compare exactly, so the
// upper-case and lower-case spellings each need an entry. These two only steer ReadVideo to the
// AVC header; they are not in kAliases, so the codec library still has to accept them.
RAVO_FOURCC_GUID(kSubtypeAVC1, 0x31435641);
RAVO_FOURCC_GUID(kSubtypeavc1, 0x31637661);
RAVO_FOURCC_GUID(kSubtypeAmr, 0x726D6173);
// The AMR/LPCM splitter's AMR-NB frames as stored (its format tag is MP3's).
RAVO_DEFINE_GUID(kSubtypeAmrAsStored, 0xAA5E0668, 0x2F56, 0x48DA, 0x9E, 0x30, 0x4F, 0x43, 0x27,
                 0x0A, 0x00, 0xB1);
// This and the following values are matched whole against the input's subtype through kAliases; a
// single differing byte makes the type fall through to the SubtypeCheck callback.
RAVO_DEFINE_GUID(kSubtypeBdH264, 0x6F29D2AD, 0xE130, 0x45AA, 0xB4, 0x2F, 0xF6, 0x23, 0xAD, 0x35,
                 0x4A, 0x90);
RAVO_DEFINE_GUID(kSubtypeBdLpcm, 0x697AD091, 0x7F64, 0x43CC, 0x86, 0xB0, 0x5D, 0x19, 0x0A, 0x37,
                 0x2E, 0x2E);
RAVO_DEFINE_GUID(kSubtypeBdDts, 0xAD08B891, 0xEA90, 0x40DC, 0x93, 0xEE, 0x73, 0xC7, 0xC4, 0x61,
                 0x92, 0xE3);
RAVO_DEFINE_GUID(kSubtypeBdTrueHD, 0x4288B843, 0x610B, 0x4E15, 0xA5, 0x3B, 0x43, 0x00, 0x7F, 0xCF,
                 0xF6, 0x14);
RAVO_DEFINE_GUID(kSubtypeBdEac3, 0x71CFA727, 0x37E4, 0x404A, 0xAE, 0xC0, 0x34, 0x84, 0x25, 0x32,
                 0xEF, 0xF7);
RAVO_DEFINE_GUID(kSubtypeBdDtsHD, 0xF6498F57, 0xB399, 0x4A43, 0xA6, 0xFA, 0xF6, 0x94, 0xAD, 0x42,
                 0xB9, 0xBE);
RAVO_DEFINE_GUID(kSubtypeBdDtsExpress, 0x92EDC6BE, 0x3968, 0x45D0, 0xAD, 0xA0, 0x55, 0xB2, 0x7A,
                 0x45, 0xEC, 0x0C);
RAVO_DEFINE_GUID(kSubtypeBdVc1, 0x629B40AD, 0xAD74, 0x4EF4, 0xA9, 0x85, 0xF0, 0xC8, 0xD9, 0x2E,
                 0x5E, 0xCA);

// Subtypes named by codec here: those the codec map does not hold, and MPEG
// video, whose samples may be any byte ranges of the stream.
struct Alias {
    // Points at a GUID of static lifetime; DescribeInput compares the values, not the addresses.
    const GUID* subtype;
    AVCodecID codec;
    bool parse;
};
// parse: the samples are byte ranges of the stream (the Blu-ray source's
// pieces, stored AMR), so the codec's parser finds the frames.
const Alias kAliases[] = {
    {&MEDIASUBTYPE_MPEG2_VIDEO, AV_CODEC_ID_MPEG2VIDEO, true},
    {&MEDIASUBTYPE_MPEG1Payload, AV_CODEC_ID_MPEG1VIDEO, true},
    {&kSubtypeBdH264, AV_CODEC_ID_H264, true},
    {&kSubtypeBdVc1, AV_CODEC_ID_VC1, true},
    {&kSubtypeBdLpcm, AV_CODEC_ID_PCM_BLURAY, false},  // no parser: cut by its headers
    {&kSubtypeBdDts, AV_CODEC_ID_DTS, true},
    {&kSubtypeBdDtsHD, AV_CODEC_ID_DTS, true},
    {&kSubtypeBdDtsExpress, AV_CODEC_ID_DTS, true},
    {&kSubtypeBdTrueHD, AV_CODEC_ID_TRUEHD, true},
    {&kSubtypeBdEac3, AV_CODEC_ID_EAC3, true},
    {&kSubtypeAmr, AV_CODEC_ID_AMR_NB, false},  // whatever the format tag says
    {&kSubtypeAmrAsStored, AV_CODEC_ID_AMR_NB, true},
};

// Empty or oversized data leaves extra as it was and is no error: the type can still be accepted,
// only without private data. The caller must have checked that size bytes are readable.
void TakeExtra(const BYTE* data, size_t size, DecoderSetup* s) {
    if (size > 0 && size <= kMaxExtra) s->extra.assign(data, data + size);
}

// A negative biHeight marks a top-down bitmap; only the magnitude matters here, so -576 and 576
// both give 576. ReadVideo checks the range afterwards.
void ReadBitmap(const BITMAPINFOHEADER& bi, DecoderSetup* s) {
    s->width = bi.biWidth;
    s->height = bi.biHeight < 0 ? -bi.biHeight : bi.biHeight;
}

// Euclid's algorithm, called with positive values only. For 720 and 576 the remainders are 144 and
// 0, so the divisor is 144 and the result 5:4.
void ReduceAspect(INT32* x, INT32* y) {
    INT32 a = *x, b = *y;
    while (b != 0) {
        const INT32 t = a % b;
        a = b;
        b = t;
    }
    if (a > 1) {
        *x /= a;
        *y /= a;
    }
}

// Fills size, timing, aspect and private data from whichever of the four video format blocks is
// present. A block too short for its declared type matches no branch and is refused at the end of
// the chain, while a type without a format block passes with width and height 0. The MPEG-1 branch
// leaves *compression alone, so the caller must set it to 0 first.
bool ReadVideo(const AM_MEDIA_TYPE& mt, DecoderSetup* s, DWORD* compression) {
    const BYTE* f = mt.pbFormat;
    // With a null pbFormat the length counts as 0, whatever cbFormat says, so no branch below
    // reads through it.
    const size_t n = f ? mt.cbFormat : 0;
    if (mt.formattype == FORMAT_VideoInfo && n >= sizeof(VIDEOINFOHEADER)) {
        VIDEOINFOHEADER vih;
        // Copied to a local, so nothing depends on how pbFormat is aligned. The later branches do
        // the same.
        std::memcpy(&vih, f, sizeof vih);
        ReadBitmap(vih.bmiHeader, s);
        *compression = vih.bmiHeader.biCompression;
        s->frameDuration = vih.AvgTimePerFrame;
        // Whatever follows the fixed header is the codec's private data.
        TakeExtra(f + sizeof vih, n - sizeof vih, s);
    } else if (mt.formattype == FORMAT_VideoInfo2 && n >= sizeof(VIDEOINFOHEADER2)) {
        VIDEOINFOHEADER2 vih;
        std::memcpy(&vih, f, sizeof vih);
        ReadBitmap(vih.bmiHeader, s);
        *compression = vih.bmiHeader.biCompression;
        s->frameDuration = vih.AvgTimePerFrame;
        s->aspectX = static_cast<INT32>(vih.dwPictAspectRatioX);
        s->aspectY = static_cast<INT32>(vih.dwPictAspectRatioY);
        TakeExtra(f + sizeof vih, n - sizeof vih, s);
    } else if (mt.formattype == FORMAT_MPEGVideo &&
               n >= offsetof(MPEG1VIDEOINFO, bSequenceHeader)) {
        MPEG1VIDEOINFO m;
        // Copies up to the sequence header only. The struct's declared header array is a
        // placeholder for variable-length data, so sizeof would demand bytes that a short or empty
        // header does not have.
        std::memcpy(&m, f, offsetof(MPEG1VIDEOINFO, bSequenceHeader));
        ReadBitmap(m.hdr.bmiHeader, s);
        s->frameDuration = m.hdr.AvgTimePerFrame;
        const size_t at = offsetof(MPEG1VIDEOINFO, bSequenceHeader);
        // A header length running past the block drops the header but keeps the type; the MPEG-2
        // branch below refuses the type instead.
        if (m.cbSequenceHeader <= n - at) TakeExtra(f + at, m.cbSequenceHeader, s);
    } else if (mt.formattype == FORMAT_MPEG2Video &&
               n >= offsetof(MPEG2VIDEOINFO, dwSequenceHeader)) {
        MPEG2VIDEOINFO m;
        std::memcpy(&m, f, offsetof(MPEG2VIDEOINFO, dwSequenceHeader));
        ReadBitmap(m.hdr.bmiHeader, s);
        *compression = m.hdr.bmiHeader.biCompression;
        s->frameDuration = m.hdr.AvgTimePerFrame;
        s->aspectX = static_cast<INT32>(m.hdr.dwPictAspectRatioX);
        s->aspectY = static_cast<INT32>(m.hdr.dwPictAspectRatioY);
        const size_t at = offsetof(MPEG2VIDEOINFO, dwSequenceHeader);
        // n - at cannot wrap, because the branch condition already made n at least at.
        if (m.cbSequenceHeader > n - at) return false;
        const BYTE* header = f + at;
        // For AVC, dwFlags is passed on as the byte size of the NAL length prefix, so only 1 to 4
        // make sense. The subtype decides, or failing that the FourCC together with a plausible
        // dwFlags and a header.
        const bool avc = mt.subtype == kSubtypeAVC1 || mt.subtype == kSubtypeavc1 ||
                         (m.dwFlags >= 1 && m.dwFlags <= 4 && m.cbSequenceHeader > 0 &&
                          *compression == MAKEFOURCC('A', 'V', 'C', '1'));
        if (avc && m.dwFlags >= 1 && m.dwFlags <= 4) {
            s->extra =
                AvcConfigFromParameterSets(header, m.cbSequenceHeader, static_cast<int>(m.dwFlags));
            // A header that is not a clean run of parameter sets is handed over as it came.
            if (s->extra.empty()) TakeExtra(header, m.cbSequenceHeader, s);
        } else {
            TakeExtra(header, m.cbSequenceHeader, s);
        }
    } else if (mt.formattype != FORMAT_None && mt.formattype != GUID_NULL) {
        return false;
    }
    // 16384 is still accepted on either side. This keeps later products such as stride times
    // height within 32 bits.
    if (s->width < 0 || s->height < 0 || s->width > 16384 || s->height > 16384) return false;
    if (s->frameDuration < 0) s->frameDuration = 0;
    // Without a usable aspect the picture's own size stands in, which means square pixels. With no
    // size either, both stay 0 and the reduction is skipped.
    if (s->aspectX <= 0 || s->aspectY <= 0) {
        s->aspectX = s->width;
        s->aspectY = s->height;
    }
    if (s->aspectX > 0 && s->aspectY > 0) ReduceAspect(&s->aspectX, &s->aspectY);
    return true;
}

// PCM and float by their sample size; 0 when the size is not one we decode.
INT32 PcmCodec(bool isFloat, int bits) {
    // Only 32-bit and 64-bit floats have a codec here; a 16-bit float yields 0 and the caller
    // refuses the type.
    if (isFloat) return bits == 32 ? AV_CODEC_ID_PCM_F32LE : bits == 64 ? AV_CODEC_ID_PCM_F64LE : 0;
    switch (bits) {
        // Eight-bit PCM in WAVE formats is unsigned with its centre at 128; the wider sizes are
        // signed.
        case 8:
            return AV_CODEC_ID_PCM_U8;
        case 16:
            return AV_CODEC_ID_PCM_S16LE;
        case 24:
            return AV_CODEC_ID_PCM_S24LE;
        case 32:
            return AV_CODEC_ID_PCM_S32LE;
        default:
            return 0;
    }
}

// Reads the wave format into *s. *subtype is replaced only for WAVE_FORMAT_EXTENSIBLE, where the
// real subtype sits inside the block, so the caller should pass in the type's own subtype and use
// what comes back.
bool ReadAudio(const AM_MEDIA_TYPE& mt, DecoderSetup* s, GUID* subtype) {
    const BYTE* f = mt.pbFormat;
    const size_t n = f ? mt.cbFormat : 0;
    // With no format block declared the type passes and channels and rate stay 0.
    if (mt.formattype != FORMAT_WaveFormatEx)
        return mt.formattype == FORMAT_None || mt.formattype == GUID_NULL;
    if (n < 16) return false;  // a PCMWAVEFORMAT at least
    WAVEFORMATEX wf = {};
    std::memcpy(&wf, f, n < sizeof wf ? n : sizeof wf);
    // A 17-byte block would have copied half of cbSize, so the field is cleared unless all 18
    // bytes were there.
    if (n < sizeof wf) wf.cbSize = 0;
    s->channels = wf.nChannels;
    s->sampleRate = static_cast<INT32>(wf.nSamplesPerSec);
    s->bitsPerSample = wf.wBitsPerSample;
    s->blockAlign = wf.nBlockAlign;
    // 0x0FFFFFFF is the largest byte rate whose product with 8 fits a signed 32-bit value;
    // anything above is recorded as 0. A rate of 192000 bytes gives 1536000 bits.
    s->bitRate = static_cast<INT32>(wf.nAvgBytesPerSec > 0x0FFFFFFF ? 0 : wf.nAvgBytesPerSec * 8);
    // DescribeInput overwrites this for subtypes found in kAliases; for the others the tag
    // decides.
    s->parse = wf.wFormatTag == kBluRayAudioTag;
    if (s->channels <= 0 || s->channels > 64 || s->sampleRate < 0 || s->sampleRate > 1536000)
        return false;
    // A cbSize larger than the remaining block counts as no extra data at all rather than being
    // cut short.
    const size_t extraSize = n >= sizeof wf && wf.cbSize <= n - sizeof wf ? wf.cbSize : 0;
    if (wf.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        // Without its extension the record is plain PCM.
        if (extraSize >= 22) {
            // The extension is 22 bytes, 40 in all with the 18 of WAVEFORMATEX. extraSize of at
            // least 22 proves the block holds them, and codec private data starts behind them.
            WAVEFORMATEXTENSIBLE ext;
            std::memcpy(&ext, f, sizeof ext);
            *subtype = ext.SubFormat;
            TakeExtra(f + sizeof ext, extraSize - 22, s);
        } else {
            *subtype = MEDIASUBTYPE_PCM;
        }
        return true;
    }
    TakeExtra(f + sizeof wf, extraSize, s);
    return true;
}

bool IsAudioMajor(const GUID& major) { return major == MEDIATYPE_Audio; }

}  // namespace

// Takes units with a 16-bit big-endian length and regroups them as a configuration record: all
// SPS, then all PPS. For example 00 04 67 64 00 1F 00 02 68 EE with nalLengthSize 4 gives 01 64 00
// 1F FF E1 00 04 67 64 00 1F 01 00 02 68 EE.
std::vector<uint8_t> AvcConfigFromParameterSets(const uint8_t* data, size_t size,
                                                int nalLengthSize) {
    std::vector<std::vector<uint8_t>> sps, pps;
    size_t at = 0;
    while (at + 2 <= size) {
        const size_t len = (static_cast<size_t>(data[at]) << 8) | data[at + 1];
        at += 2;
        // Checked after at has moved past the prefix, so size - at is exactly what remains for the
        // unit.
        if (len == 0 || len > size - at) return {};
        // The low five bits are the NAL type: 0x67 gives 7, an SPS, and 0x68 gives 8, a PPS. Units
        // of other types are skipped.
        const uint8_t type = data[at] & 0x1F;
        std::vector<uint8_t> unit(data + at, data + at + len);
        if (type == 7)
            sps.push_back(std::move(unit));
        else if (type == 8)
            pps.push_back(std::move(unit));
        at += len;
    }
    // at falls short of size when a stray byte trails. The SPS needs four bytes because bytes 1 to
    // 3 are copied below; 31 and 255 are the most the record's 5-bit and 8-bit counts can hold. No
    // PPS at all is allowed.
    if (at != size || sps.empty() || sps[0].size() < 4 || sps.size() > 31 || pps.size() > 255)
        return {};
    std::vector<uint8_t> out = {1,
                                sps[0][1],
                                sps[0][2],
                                sps[0][3],
                                static_cast<uint8_t>(0xFC | ((nalLengthSize - 1) & 3)),
                                static_cast<uint8_t>(0xE0 | sps.size())};
    // The length always fits these two bytes, since it was read from a 16-bit prefix.
    auto put = [&out](const std::vector<uint8_t>& unit) {
        out.push_back(static_cast<uint8_t>(unit.size() >> 8));
        out.push_back(static_cast<uint8_t>(unit.size()));
        out.insert(out.end(), unit.begin(), unit.end());
    };
    for (const auto& u : sps) put(u);
    out.push_back(static_cast<uint8_t>(pps.size()));
    for (const auto& u : pps) put(u);
    return out;
}

// DVD packs of MPEG-2 video, AC-3 or MPEG audio.
HRESULT DescribeDvdPacks(const AM_MEDIA_TYPE& mt, DecoderSetup* setup) {
    DecoderSetup s;
    DWORD compression = 0;
    GUID subtype = mt.subtype;
    INT32 codec = -1;
    if (mt.subtype == MEDIASUBTYPE_MPEG2_VIDEO) {
        s.kind = StreamKind::Video;
        if (!ReadVideo(mt, &s, &compression)) return VFW_E_TYPE_NOT_ACCEPTED;
        codec = AV_CODEC_ID_MPEG2VIDEO;
    } else if (mt.subtype == MEDIASUBTYPE_DOLBY_AC3 || mt.subtype == MEDIASUBTYPE_MPEG2_AUDIO) {
        s.kind = StreamKind::Audio;
        // The local subtype only receives ReadAudio's answer; the codec comes from mt.subtype, so
        // an extensible block cannot change it.
        if (!ReadAudio(mt, &s, &subtype)) return VFW_E_TYPE_NOT_ACCEPTED;
        codec = mt.subtype == MEDIASUBTYPE_DOLBY_AC3 ? AV_CODEC_ID_AC3 : AV_CODEC_ID_MP2;
        s.bitsPerSample = 0;  // the pack's sound is coded, whatever the format says
        s.blockAlign = 0;
    } else {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    s.codecId = codec;
    s.bdLpcmFrames = codec == AV_CODEC_ID_PCM_BLURAY;
    s.subtype = MEDIASUBTYPE_MP42Video;
    s.dvdPacks = true;
    *setup = std::move(s);
    return S_OK;
}

// The format is read before the codec is chosen, because the choice needs the block's FourCC, the
// sample size and the subtype found inside an extensible block.
HRESULT DescribeInput(const AM_MEDIA_TYPE& mt, SubtypeCheck check, DecoderSetup* setup) {
    if (mt.majortype == MEDIATYPE_DVD_ENCRYPTED_PACK) return DescribeDvdPacks(mt, setup);
    DecoderSetup s;
    GUID subtype = mt.subtype;
    DWORD compression = 0;
    if (mt.majortype == MEDIATYPE_Video) {
        s.kind = StreamKind::Video;
        if (!ReadVideo(mt, &s, &compression)) return VFW_E_TYPE_NOT_ACCEPTED;
    } else if (IsAudioMajor(mt.majortype)) {
        s.kind = StreamKind::Audio;
        if (!ReadAudio(mt, &s, &subtype)) return VFW_E_TYPE_NOT_ACCEPTED;
    } else {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }

    INT32 codec = -1;
    if (subtype == MEDIASUBTYPE_MP42Video || subtype == MEDIASUBTYPE_AVCodecId) {
        // ASF marks MS-MPEG4 v2 with FFmpeg's old number; the FourCC says it plainly.
        codec = compression == kFourccMP42 ? static_cast<INT32>(AV_CODEC_ID_MSMPEG4V2)
                                           : mt.bTemporalCompression;
        // Here bTemporalCompression carries a codec number instead of a flag, so zero or a
        // negative value names no codec.
        if (codec <= 0) return VFW_E_TYPE_NOT_ACCEPTED;
    } else if (s.kind == StreamKind::Audio &&
               (subtype == MEDIASUBTYPE_PCM || subtype == MEDIASUBTYPE_IEEE_FLOAT)) {
        codec = PcmCodec(subtype == MEDIASUBTYPE_IEEE_FLOAT, s.bitsPerSample);
        if (codec == 0) return VFW_E_TYPE_NOT_ACCEPTED;
    } else {
        // Sets parse as well, replacing what ReadAudio took from the format tag.
        for (const Alias& a : kAliases)
            if (*a.subtype == subtype) {
                codec = a.codec;
                s.parse = a.parse;
            }
        // A subtype outside the table is accepted only if the callback answers above zero; without
        // a callback it is refused. codec then stays -1.
        if (codec < 0 && (!check || check(subtype) <= 0)) return VFW_E_TYPE_NOT_ACCEPTED;
    }
    s.codecId = codec;
    s.bdLpcmFrames = codec == AV_CODEC_ID_PCM_BLURAY;
    // A known codec number travels under the MP42Video subtype; otherwise the input's own subtype
    // is what the codec library goes by.
    s.subtype = codec >= 0 ? MEDIASUBTYPE_MP42Video : subtype;
    *setup = std::move(s);
    return S_OK;
}

}  // namespace outside_decoders
