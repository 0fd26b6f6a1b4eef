// Media types built from codec parameters: the rules that need no file.
#include <gtest/gtest.h>

#include <cstring>

#include "avcore/avcore.h"
#include "omnicore/media_types.h"
#include "omnidemux/omnidemux.h"

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/pixfmt.h>
#include <libavutil/samplefmt.h>
}

namespace {

constexpr uint32_t Tag(char a, char b, char c, char d) { return MAKEFOURCC(a, b, c, d); }

// Covers one well-formed record and then records cut short at different points.
TEST(OmniMediaTypes, AvcConfigConversion) {
    // One sequence set of two bytes (0xe1 & 0x1F is 1), then a count byte of 1 and one picture set
    // of a single byte.
    const uint8_t good[] = {1, 0x64, 0, 0x0d, 0xff, 0xe1, 0, 2, 0x67, 0x64, 1, 0, 1, 0x68};
    std::vector<uint8_t> header;
    int nal = 0;
    ASSERT_TRUE(omni::ConvertAvcConfig(good, sizeof good, &header, &nal));
    // The low two bits of 0xff are 3, and one more makes 4.
    EXPECT_EQ(4, nal);
    // The six leading bytes and the picture set count are gone, while both length prefixes remain:
    // 14 bytes in, 7 out.
    EXPECT_EQ((std::vector<uint8_t>{0, 2, 0x67, 0x64, 0, 1, 0x68}), header);
    // The rows fail at separate checks: the minimum size, the payload length, the byte for the
    // picture set count, and the length field of a second set.
    struct Bad {
        const char* name;
        std::vector<uint8_t> bytes;
    } bad[] = {
        {"five bytes", {1, 0x64, 0, 0x0d, 0xff}},
        {"set longer than the record", {1, 0x64, 0, 0x0d, 0xff, 0xe1, 0, 9, 0x67}},
        {"no picture set count", {1, 0x64, 0, 0x0d, 0xff, 0xe1, 0, 1, 0x67}},
        {"two sets announced, one there", {1, 0x64, 0, 0x0d, 0xff, 0xe2, 0, 1, 0x67}},
    };
    // The header and length from the good record are passed in again, so a rejected record starts
    // with a non-empty vector.
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        EXPECT_FALSE(omni::ConvertAvcConfig(b.bytes.data(), static_cast<int>(b.bytes.size()),
                                            &header, &nal));
    }
}

TEST(OmniMediaTypes, FrameDurationAndAspect) {
    // The rates cover rounding up (333666.7 to 333667), the fall back to the average rate, a rate
    // too fast to believe, and no rate at all.
    struct Case {
        omni::Rational r, avg;
        REFERENCE_TIME expected;
    } cases[] = {
        {{25, 1}, {0, 0}, 400000}, {{30000, 1001}, {0, 0}, 333667},
        {{0, 0}, {50, 1}, 200000}, {{240, 1}, {0, 0}, 400000},  // above 120 frames per second
        {{0, 0}, {0, 0}, 400000},
    };
    for (const Case& c : cases) {
        omni::StreamDesc s;
        s.rFrameRate = c.r;
        s.avgFrameRate = c.avg;
        EXPECT_EQ(c.expected, omni::FrameDuration(s));
    }
    DWORD x = 0, y = 0;
    // 720 * 16 is 11520 and 576 * 15 is 8640; their common factor 2880 leaves 4:3.
    omni::PictureAspect(720, 576, {16, 15}, &x, &y);
    EXPECT_EQ(4u, x);
    EXPECT_EQ(3u, y);
    // A ratio with a zero numerator is invalid and counts as square pixels, so the plain frame
    // size is reduced.
    omni::PictureAspect(1920, 1080, {0, 1}, &x, &y);
    EXPECT_EQ(16u, x);
    EXPECT_EQ(9u, y);
}

// Each row builds a complete video type and checks the subtype, the format form and the temporal
// field together, then derives a twin from it.
TEST(OmniMediaTypes, VideoSubtypeRules) {
    // Byte 0xfd gives a NAL length size of 2, which differs from the fallback of 4, so the test
    // can tell a converted record from a kept one. The two sets take 3 bytes each with their
    // lengths, 6 of the record's 13.
    const uint8_t avcc[] = {1, 0x64, 0, 0x0d, 0xfd, 0xe1, 0, 1, 0x67, 1, 0, 1, 0x68};
    // The map is never loaded, so look-ups fail and rows that rely on it expect
    // MEDIASUBTYPE_MP42Video.
    omni::CCodecMap empty;
    struct Case {
        const char* name;
        int codec;
        uint32_t tag;
        const char* format;
        bool extradata;
        int pixfmt;
        GUID subtype;
        GUID formattype;
        BOOL temporal;
    } cases[] = {
        {"mp4 avc1",
         AV_CODEC_ID_H264,
         Tag('a', 'v', 'c', '1'),
         "mov,mp4,m4a,3gp,3g2,mj2",
         true,
         0,
         {Tag('a', 'v', 'c', '1'), 0, 0x10, {0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71}},
         FORMAT_MPEG2Video,
         0},
        {"matroska H264 tag keeps extradata", AV_CODEC_ID_H264, Tag('H', '2', '6', '4'),
         "matroska,webm", true, 0, MEDIASUBTYPE_MP42Video, FORMAT_MPEG2Video, 0},
        {"wvc1 generic", AV_CODEC_ID_VC1, Tag('W', 'V', 'C', '1'), "asf", true, 0,
         MEDIASUBTYPE_MP42Video, FORMAT_MPEG2Video, 0},
        {"sn40",
         AV_CODEC_ID_H263,
         Tag('S', 'N', '4', '0'),
         "mov,mp4,m4a,3gp,3g2,mj2",
         false,
         0,
         {Tag('S', 'N', '4', '0'), 0, 0x10, {0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71}},
         FORMAT_VideoInfo2,
         0},
        {"4:2:2 mark", AV_CODEC_ID_MPEG2VIDEO, 0, "mpegts", true, AV_PIX_FMT_YUV422P,
         MEDIASUBTYPE_MP42Video, FORMAT_MPEG2Video, 0xFF00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        omni::StreamDesc s;
        s.codecId = c.codec;
        s.codecTag = c.tag;
        s.formatName = c.format;
        // The presence of extradata alone selects between the MPEG2VIDEOINFO and VIDEOINFOHEADER2
        // forms.
        s.extradata = c.extradata ? avcc : nullptr;
        s.extradataSize = c.extradata ? static_cast<int>(sizeof avcc) : 0;
        s.pixelFormat = c.pixfmt;
        CMediaType mt;
        // The empty options leave WVC1 with its default treatment, which the "wvc1 generic" row
        // depends on.
        ASSERT_EQ(S_OK, omni::BuildVideoType(s, empty, {}, &mt));
        EXPECT_EQ(c.subtype, mt.subtype);
        EXPECT_EQ(c.formattype, mt.formattype);
        EXPECT_EQ(c.temporal, mt.bTemporalCompression);
        // Works for both forms, because MPEG2VIDEOINFO begins with a VIDEOINFOHEADER2.
        const auto* h = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat);
        EXPECT_EQ(720, h->bmiHeader.biWidth);  // no size given
        // Limited to H.264, the one codec whose record may be converted; the avc1 row is converted
        // and the Matroska H264 row is not.
        if (c.formattype == FORMAT_MPEG2Video && c.codec == AV_CODEC_ID_H264) {
            const auto* m2 = reinterpret_cast<const MPEG2VIDEOINFO*>(mt.pbFormat);
            // Converted: the record's NAL length size; kept: 4 and the record itself.
            EXPECT_EQ(c.tag == Tag('a', 'v', 'c', '1') ? 2u : 4u, m2->dwFlags);
            EXPECT_EQ(c.tag == Tag('a', 'v', 'c', '1') ? 6u : sizeof avcc, m2->cbSequenceHeader);
        }
        CMediaType twin;
        ASSERT_EQ(S_OK, omni::MakeCodecIdTwin(mt, c.codec, &twin));
        EXPECT_EQ(MEDIASUBTYPE_AVCodecId, twin.subtype);
        // The codec number has replaced the main type's temporal value, including the 0xFF00 mark
        // of the 4:2:2 row.
        EXPECT_EQ(c.codec, twin.bTemporalCompression);
    }
}

// Checks how sample size, block size and byte rate are derived when the stream leaves some of them
// at 0.
TEST(OmniMediaTypes, AudioFormat) {
    // U8 stereo gives 2 bytes a block and 96000 a second. The S32P row takes its rate from the bit
    // rate, 256000 / 8, and float falls back to 16 bits. In the last row the coded size of 24 wins
    // over the S16 sample format.
    struct Case {
        int sampleFormat, bits, blockAlign;
        int64_t bitRate;
        WORD expectedBits, expectedAlign;
        DWORD expectedRate;
    } cases[] = {
        {AV_SAMPLE_FMT_U8, 0, 0, 0, 8, 2, 96000},
        {AV_SAMPLE_FMT_S32P, 0, 0, 256000, 32, 8, 32000},
        {AV_SAMPLE_FMT_FLTP, 0, 0, 0, 16, 4, 192000},
        {AV_SAMPLE_FMT_S16, 24, 6, 0, 24, 6, 288000},
    };
    omni::CCodecMap empty;
    // Two bytes are enough to show that the extradata is counted in cbSize and placed directly
    // behind the header.
    const uint8_t extra[] = {0x12, 0x10};
    for (const Case& c : cases) {
        omni::StreamDesc s;
        s.codecId = AV_CODEC_ID_AAC;
        s.channels = 2;
        s.sampleRate = 48000;
        s.sampleFormat = c.sampleFormat;
        s.bitsPerCodedSample = c.bits;
        s.blockAlign = c.blockAlign;
        s.bitRate = c.bitRate;
        s.extradata = extra;
        s.extradataSize = 2;
        CMediaType mt;
        ASSERT_EQ(S_OK, omni::BuildAudioType(s, empty, &mt));
        ASSERT_EQ(sizeof(WAVEFORMATEX) + 2, mt.cbFormat);
        const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
        EXPECT_EQ(0, wf->wFormatTag);
        EXPECT_EQ(c.expectedBits, wf->wBitsPerSample);
        EXPECT_EQ(c.expectedAlign, wf->nBlockAlign);
        EXPECT_EQ(c.expectedRate, wf->nAvgBytesPerSec);
        EXPECT_EQ(2, wf->cbSize);
        // Compared at the struct's size as an offset, which would fail if padding or a gap came in
        // between.
        EXPECT_EQ(0, std::memcmp(mt.pbFormat + sizeof(WAVEFORMATEX), extra, 2));
        EXPECT_EQ(MEDIASUBTYPE_MP42Video, mt.subtype);
    }
    // Uses a new media type, since the placeholder takes nothing from the streams above.
    CMediaType placeholder;
    ASSERT_EQ(S_OK, omni::BuildPlaceholderAudioType(&placeholder));
    EXPECT_EQ(MEDIASUBTYPE_MPEG2_AUDIO, placeholder.subtype);
    const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(placeholder.pbFormat);
    EXPECT_EQ(48000u, wf->nSamplesPerSec);
    EXPECT_EQ(288000u, wf->nAvgBytesPerSec);
}

}  // namespace
