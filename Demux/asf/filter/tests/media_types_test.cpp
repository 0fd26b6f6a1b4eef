// The output pins' media types and buffer sizes from the parser's records.
#include <gtest/gtest.h>

#include <libavcodec/codec_id.h>

#include <cstring>

#include "asf_media_types.h"
#include "wmdemux/wmdemux.h"
#include "wmdemux_filter.h"

namespace {

using wmdemux::CWmdemux;

// Builds a 640x480 WMV3 record with square pixels and 400000 units of 100 ns, or 40 ms, per frame.
// biSize covers the 40-byte bitmap header plus the codec data, so 4 codec bytes give 44. The
// record only points at the codec buffer, which must therefore outlive it.
AsfVideoInfo Wmv3(uint8_t* codec, uint16_t codecLength) {
    AsfVideoInfo v{};
    v.biSize = 40 + codecLength;
    v.biWidth = 640;
    v.biHeight = 480;
    v.biPlanes = 1;
    v.biBitCount = 24;
    v.biCompression = RAVO_MAKEFOURCC('W', 'M', 'V', '3');
    v.aspectRatioX = v.aspectRatioY = 1;
    v.dataBitrate = 1000000;
    v.avgTimePerFrame = 400000;
    v.codecData = codec;
    v.codecDataLength = codecLength;
    return v;
}

TEST(WmdemuxMediaTypes, VideoOffersInfoHeader2AndInfoHeaderWithCodecData) {
    uint8_t codec[4] = {1, 2, 3, 4};
    const AsfVideoInfo v = Wmv3(codec, 4);
    CMediaType two, one;
    ASSERT_EQ(S_OK, wmdemux::BuildVideoInfo2Type(&v, false, &two));
    ASSERT_EQ(S_OK, wmdemux::BuildVideoInfoType(&v, false, &one));
    const GUID wmv3 = {
        0x33564D57, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
    // Compressed frames vary in length, so both types must leave the sample size open: not fixed,
    // and 0.
    for (const CMediaType* t : {&two, &one}) {
        EXPECT_EQ(t->majortype, MEDIATYPE_Video);
        EXPECT_EQ(t->subtype, wmv3);
        EXPECT_FALSE(t->bFixedSizeSamples);
        EXPECT_EQ(t->bTemporalCompression, TRUE);
        EXPECT_EQ(t->lSampleSize, 0u);
    }
    EXPECT_EQ(two.formattype, FORMAT_VideoInfo2);
    // 112 bytes of VIDEOINFOHEADER2 plus 4 of codec data. The ASSERT also guards the reads through
    // pbFormat below, which would otherwise run past a shorter block.
    ASSERT_EQ(two.cbFormat, 116u);
    const auto* h2 = reinterpret_cast<const VIDEOINFOHEADER2*>(two.pbFormat);
    // This is the shape of the whole picture, not of a pixel: the record's 1:1 pixels at 640x480
    // give 640:480.
    EXPECT_EQ(h2->dwPictAspectRatioX, 640u);
    EXPECT_EQ(h2->dwPictAspectRatioY, 480u);
    EXPECT_EQ(h2->AvgTimePerFrame, 400000);
    EXPECT_EQ(h2->rcSource.right, 640);
    EXPECT_EQ(h2->bmiHeader.biCompression, v.biCompression);
    EXPECT_EQ(0, memcmp(two.pbFormat + 112, codec, 4));
    EXPECT_EQ(one.formattype, FORMAT_VideoInfo);
    // 88 bytes of VIDEOINFOHEADER plus the same 4 codec bytes, which start right behind the header
    // at offset 88.
    ASSERT_EQ(one.cbFormat, 92u);
    EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER*>(one.pbFormat)->dwBitRate, 1000000u);
    EXPECT_EQ(0, memcmp(one.pbFormat + 88, codec, 4));
}

TEST(WmdemuxMediaTypes, MP42CarriesTheDecodersCodecNumberAndZeroFourCCFails) {
    AsfVideoInfo v = Wmv3(nullptr, 0);
    v.biCompression = RAVO_MAKEFOURCC('M', 'P', '4', '2');
    CMediaType t;
    ASSERT_EQ(S_OK, wmdemux::BuildVideoInfo2Type(&v, false, &t));
    EXPECT_EQ(t.subtype, wmdemux::MP42VideoSubtype());
    // The field is normally a yes/no flag, but for MP42 it carries FFmpeg's codec number, so code
    // that compares it with TRUE would go wrong here.
    EXPECT_EQ(t.bTemporalCompression, AV_CODEC_ID_MSMPEG4V2);
    EXPECT_EQ(t.cbFormat, 112u);
    v.biCompression = 0;
    // A record without a FOURCC is E_FAIL, while a missing record is E_POINTER.
    EXPECT_EQ(E_FAIL, wmdemux::BuildVideoInfoType(&v, false, &t));
    EXPECT_EQ(E_POINTER, wmdemux::BuildVideoInfoType(nullptr, false, &t));
}

TEST(WmdemuxMediaTypes, AudioWaveFormatAndPlayReadyWrapping) {
    uint8_t codec[10] = {};
    AsfAudioInfo a{};
    a.formatTag = 0x0161;
    a.channels = 2;
    a.samplesPerSec = 44100;
    a.avgBytesPerSec = 16000;
    a.blockAlign = 2973;
    a.codecData = codec;
    a.codecDataLength = 10;
    CMediaType t;
    ASSERT_EQ(S_OK, wmdemux::BuildWaveFormatType(&a, false, &t));
    EXPECT_EQ(t.majortype, MEDIATYPE_Audio);
    EXPECT_EQ(t.subtype.Data1, 0x0161u);
    EXPECT_TRUE(t.bFixedSizeSamples);
    // 18 bytes of WAVEFORMATEX plus 10 of codec data; cbSize counts only those extra 10.
    ASSERT_EQ(t.cbFormat, 28u);
    EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(t.pbFormat)->cbSize, 10);
    // Wrapped streams need the permission, then carry the protected type.
    a.wrapperFormatTag = 0x5052;
    // The second argument is the permission. The same wrapped record fails without it and succeeds
    // with it.
    EXPECT_EQ(E_FAIL, wmdemux::BuildWaveFormatType(&a, false, &t));
    ASSERT_EQ(S_OK, wmdemux::BuildWaveFormatType(&a, true, &t));
    EXPECT_EQ(t.majortype, MEDIATYPE_WmdemuxProtectedAudio);
    AsfVideoInfo v = Wmv3(nullptr, 0);
    v.protectionFourCC = RAVO_MAKEFOURCC('P', 'R', 'D', 'Y');
    EXPECT_EQ(E_FAIL, wmdemux::BuildVideoInfoType(&v, false, &t));
    ASSERT_EQ(S_OK, wmdemux::BuildVideoInfoType(&v, true, &t));
    EXPECT_EQ(t.majortype, MEDIATYPE_WmdemuxProtectedVideo);
    // Only the VIDEOINFOHEADER form takes the protected major type; the VIDEOINFOHEADER2 form of
    // the same protected stream stays MEDIATYPE_Video.
    ASSERT_EQ(S_OK, wmdemux::BuildVideoInfo2Type(&v, true, &t));
    EXPECT_EQ(t.majortype, MEDIATYPE_Video);
}

// Each row gives a stream's largest object and picture size with the buffer size and count
// expected for it. A nonzero maxObject is the size itself; with 0 the size comes from the picture,
// or from a default of 0x80000 for video without dimensions and 262144 for audio.
TEST(WmdemuxMediaTypes, OutputBufferTable) {
    struct Case {
        bool video;
        ULONG maxObject;
        LONG width, height;
        LONG size, count;
    };
    // The counts fit a total of 0x4600000 (73400320) bytes divided by the size and rounded down:
    // 307200 gives 238, 1048576 gives 70, 262144 gives 280. The limits show at the ends: 4096
    // would give 17920 but is held to 500, and 20000000 would give 3 but is raised to 8.
    for (const Case& c : {
             Case{true, 0, 640, 480, 307200, 238},
             Case{true, 0, 640, -480, 307200, 238},  // top-down: absolute values
             Case{true, 0, 1920, 1080, 1048576, 70}, Case{true, 0, 0, 0, 0x80000, 140},
             Case{false, 0, 0, 0, 262144, 280}, Case{false, 4096, 0, 0, 4096, 500},
             // Above 14 MB the reserve would swallow every buffer: at least 8.
             Case{true, 20000000, 0, 0, 20000000, 8},
             Case{true, 0, 0x7FFFFFFF, 900, 0x4600000, 8},  // capped, no overflow
         }) {
        LONG size = 0, count = 0;
        CWmdemux::OutputBuffers(c.video, c.maxObject, c.width, c.height, &size, &count);
        EXPECT_EQ(size, c.size) << c.maxObject << " " << c.width << "x" << c.height;
        EXPECT_EQ(count, c.count) << c.maxObject << " " << c.width << "x" << c.height;
    }
}

}  // namespace
