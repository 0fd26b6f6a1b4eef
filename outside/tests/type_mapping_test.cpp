// What the splitter offers for each stream, and what the decoders make of
// the types the system's splitters give.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "av_input.h"
#include "avcore/avcore.h"
#include "avcore_binding.h"
#include "input_format.h"
#include "media_types.h"
#include "outside_decoders/decoder_interfaces.h"
#include "test_media.h"

namespace {

using outside_decoders::AvcConfigFromParameterSets;
using outside_decoders::DecoderSetup;
using outside_decoders::DescribeInput;
using outside_decoders::StreamKind;
using outside_splitters::BuildStreamType;
using outside_splitters::CAvInput;
using outside_splitters::ParameterSetsFromAvcConfig;
using outside_test::CMemorySource;
using outside_test::MediaPath;
using outside_test::ReadBytes;

// Subtypes made from a wave tag or a four-character code share PCM's tail and differ in Data1
// alone, so Fourcc(0xFF) is the subtype of wave tag 0xFF.
GUID Fourcc(DWORD code) {
    GUID g = MEDIASUBTYPE_PCM;
    g.Data1 = code;
    return g;
}

// These two take the place of the codec library's type check. Running a type against one or the
// other shows whether DescribeInput's answer depends on that check.
INT32 KnowsEverything(GUID) { return 1; }
INT32 KnowsNothing(GUID) { return 0; }

// A media type over a format block the test owns.
AM_MEDIA_TYPE TypeOf(const GUID& major, const GUID& subtype, const GUID& format,
                     std::vector<BYTE>& block, BOOL temporal = FALSE) {
    // pbFormat points into the caller's vector, so the block must outlive the type and must not be
    // resized while the type is in use. The temporal argument also carries an FFmpeg codec number
    // in some tests, not just TRUE or FALSE.
    AM_MEDIA_TYPE mt = {};
    mt.majortype = major;
    mt.subtype = subtype;
    mt.formattype = format;
    mt.bTemporalCompression = temporal;
    mt.cbFormat = static_cast<ULONG>(block.size());
    mt.pbFormat = block.data();
    return mt;
}

// Lays out a WAVEFORMATEX followed by the extra bytes. A cbSize of 0xFFFF means "the true size of
// extra"; another value is written as it stands, which lets a test build a header that claims more
// than the block holds.
std::vector<BYTE> Wave(WORD tag, WORD channels, DWORD rate, WORD bits, std::vector<BYTE> extra = {},
                       WORD cbSize = 0xFFFF) {
    WAVEFORMATEX wf = {};
    wf.wFormatTag = tag;
    wf.nChannels = channels;
    wf.nSamplesPerSec = rate;
    wf.wBitsPerSample = bits;
    // Whole bytes per sample frame: 2 channels of 16 bits give 4.
    wf.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    wf.cbSize = cbSize == 0xFFFF ? static_cast<WORD>(extra.size()) : cbSize;
    std::vector<BYTE> b(sizeof wf + extra.size());
    std::memcpy(b.data(), &wf, sizeof wf);
    if (!extra.empty()) std::memcpy(b.data() + sizeof wf, extra.data(), extra.size());
    return b;
}

// Builds a bare VIDEOINFOHEADER2 with nothing after it. An aspect left at 0 stays unset in the
// header.
std::vector<BYTE> Vih2(LONG w, LONG h, DWORD compression, DWORD ax = 0, DWORD ay = 0) {
    VIDEOINFOHEADER2 v = {};
    v.bmiHeader.biWidth = w;
    v.bmiHeader.biHeight = h;
    v.bmiHeader.biCompression = compression;
    v.dwPictAspectRatioX = ax;
    v.dwPictAspectRatioY = ay;
    // In units of 100 ns: 40 ms a frame, or 25 frames a second.
    v.AvgTimePerFrame = 400000;
    std::vector<BYTE> b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

// One audio type and the answer expected for it. In rows that expect a refusal the codec is a mere
// filler, since the loop moves on before comparing it.
struct AudioCase {
    const char* name;
    GUID subtype;
    std::vector<BYTE> block;
    HRESULT result;
    INT32 codec;  // -1: the subtype goes to the codec library as is
};

// Runs each row through DescribeInput with a library that takes every subtype, so a refusal here
// comes from the format block itself.
TEST(DecoderInput, AudioTypesChooseTheirCodec) {
    WAVEFORMATEXTENSIBLE ext = {};
    ext.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    ext.Format.nChannels = 2;
    ext.Format.nSamplesPerSec = 48000;
    ext.Format.wBitsPerSample = 32;
    // The bytes after the WAVEFORMATEX part: 40 for the whole structure less 18.
    ext.Format.cbSize = 22;
    ext.SubFormat = MEDIASUBTYPE_IEEE_FLOAT;
    // Copied by hand because Wave writes only the plain header and could not set SubFormat except
    // as raw extra bytes.
    std::vector<BYTE> extBlock(sizeof ext);
    std::memcpy(extBlock.data(), &ext, sizeof ext);

    const AudioCase cases[] = {
        {"pcm 16", MEDIASUBTYPE_PCM, Wave(1, 2, 44100, 16), S_OK, AV_CODEC_ID_PCM_S16LE},
        {"pcm 24", MEDIASUBTYPE_PCM, Wave(1, 2, 44100, 24), S_OK, AV_CODEC_ID_PCM_S24LE},
        {"pcm 12 bits", MEDIASUBTYPE_PCM, Wave(1, 2, 44100, 12), VFW_E_TYPE_NOT_ACCEPTED, 0},
        // An extensible tag without its extension is plain PCM.
        {"extensible, no extension", MEDIASUBTYPE_PCM, Wave(WAVE_FORMAT_EXTENSIBLE, 2, 48000, 16),
         S_OK, AV_CODEC_ID_PCM_S16LE},
        {"extensible float", MEDIASUBTYPE_PCM, extBlock, S_OK, AV_CODEC_ID_PCM_F32LE},
        // AMR carries MP3's tag; the subtype decides.
        {"amr with tag 0x55", Fourcc(0x726D6173), Wave(0x55, 1, 8000, 16), S_OK,
         AV_CODEC_ID_AMR_NB},
        {"aac by subtype", Fourcc(0xFF), Wave(0xFF, 2, 44100, 16, {0x12, 0x10}), S_OK, -1},
        {"codec number", MEDIASUBTYPE_MP42Video, Wave(0, 2, 44100, 16), S_OK, AV_CODEC_ID_VORBIS},
        {"twelve-byte block", MEDIASUBTYPE_PCM, std::vector<BYTE>(12, 0), VFW_E_TYPE_NOT_ACCEPTED,
         0},
        {"no channels", MEDIASUBTYPE_PCM, Wave(1, 0, 44100, 16), VFW_E_TYPE_NOT_ACCEPTED, 0},
        // A size field reaching past the block: the extra bytes are not read.
        {"cbSize past the block", Fourcc(0xFF), Wave(0xFF, 2, 44100, 16, {}, 500), S_OK, -1},
    };
    for (const AudioCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows are const and TypeOf needs a block it can point into for writing, hence the
        // copy.
        std::vector<BYTE> block = c.block;
        // Only the Vorbis row passes its codec number through bTemporalCompression; the others
        // pass 0 and must be recognised by tag or subtype.
        AM_MEDIA_TYPE mt = TypeOf(MEDIATYPE_Audio, c.subtype, FORMAT_WaveFormatEx, block,
                                  c.codec == AV_CODEC_ID_VORBIS ? AV_CODEC_ID_VORBIS : 0);
        DecoderSetup s;
        ASSERT_EQ(c.result, DescribeInput(mt, KnowsEverything, &s));
        if (c.result != S_OK) continue;
        EXPECT_EQ(StreamKind::Audio, s.kind);
        EXPECT_EQ(c.codec, s.codecId);
        // A codec settled by number comes out under the MP42Video subtype whatever went in: the
        // AMR row enters with its own subtype and leaves with this one. With codec -1 the subtype
        // must come through unchanged.
        EXPECT_TRUE(c.codec >= 0 ? s.subtype == MEDIASUBTYPE_MP42Video : s.subtype == c.subtype);
    }
}

TEST(DecoderInput, VideoTypesChooseTheirCodec) {
    std::vector<BYTE> h264 = Vih2(320, 240, MAKEFOURCC('H', '2', '6', '4'), 16, 9);
    DecoderSetup s;
    AM_MEDIA_TYPE mt =
        TypeOf(MEDIATYPE_Video, Fourcc(MAKEFOURCC('H', '2', '6', '4')), FORMAT_VideoInfo2, h264);
    ASSERT_EQ(S_OK, DescribeInput(mt, KnowsEverything, &s));
    // No FFmpeg number is chosen: the subtype itself is what the codec library gets.
    EXPECT_EQ(-1, s.codecId);
    EXPECT_EQ(320, s.width);
    EXPECT_EQ(16, s.aspectX);
    EXPECT_EQ(9, s.aspectY);
    EXPECT_EQ(400000, s.frameDuration);
    // The very same type is refused once the library does not know it, so the acceptance above
    // rested on the callback.
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, DescribeInput(mt, KnowsNothing, &s));
    // The Blu-ray source's pieces: parsed.
    const GUID bdH264 = {
        0x6F29D2AD, 0xE130, 0x45AA, {0xB4, 0x2F, 0xF6, 0x23, 0xAD, 0x35, 0x4A, 0x90}};
    mt = TypeOf(MEDIATYPE_Video, bdH264, FORMAT_VideoInfo2, h264);
    // KnowsNothing is deliberate from here to the MP42 case: these types must be accepted without
    // the library's word.
    ASSERT_EQ(S_OK, DescribeInput(mt, KnowsNothing, &s));
    EXPECT_EQ(AV_CODEC_ID_H264, s.codecId);
    EXPECT_TRUE(s.parse);

    // FFmpeg's number in bTemporalCompression; ASF's MP42 means MS-MPEG4 v2.
    std::vector<BYTE> vp9 = Vih2(64, 64, 0);
    mt = TypeOf(MEDIATYPE_Video, MEDIASUBTYPE_MP42Video, FORMAT_VideoInfo2, vp9, AV_CODEC_ID_VP9);
    ASSERT_EQ(S_OK, DescribeInput(mt, KnowsNothing, &s));
    EXPECT_EQ(AV_CODEC_ID_VP9, s.codecId);
    // The subtype is the same as for VP9 above; the compression code and the number in
    // bTemporalCompression are what differ.
    std::vector<BYTE> mp42 = Vih2(64, 64, MAKEFOURCC('M', 'P', '4', '2'));
    mt = TypeOf(MEDIATYPE_Video, MEDIASUBTYPE_MP42Video, FORMAT_VideoInfo2, mp42, 16);
    ASSERT_EQ(S_OK, DescribeInput(mt, KnowsNothing, &s));
    EXPECT_EQ(AV_CODEC_ID_MSMPEG4V2, s.codecId);

    // Short blocks and absurd sizes are refused.
    std::vector<BYTE> shortBlock(100, 0);
    mt = TypeOf(MEDIATYPE_Video, Fourcc(MAKEFOURCC('H', '2', '6', '4')), FORMAT_VideoInfo2,
                shortBlock);
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, DescribeInput(mt, KnowsEverything, &s));
    // Only the width is out of range; the height is an ordinary one.
    std::vector<BYTE> huge = Vih2(100000, 240, 0);
    mt = TypeOf(MEDIATYPE_Video, Fourcc(MAKEFOURCC('H', '2', '6', '4')), FORMAT_VideoInfo2, huge);
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, DescribeInput(mt, KnowsEverything, &s));
    // The major type is neither audio nor video, so even a library that knows everything does not
    // help.
    mt = TypeOf(MEDIATYPE_Text, GUID_NULL, FORMAT_None, huge);
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, DescribeInput(mt, KnowsEverything, &s));
}

TEST(DecoderInput, AvcConfigRebuildsFromParameterSets) {
    // Each set follows a two-byte big-endian length: four bytes of sequence set (0x67), then two
    // of picture set (0x68).
    const std::vector<uint8_t> sets = {0, 4, 0x67, 0x64, 0x00, 0x1F, 0, 2, 0x68, 0xEE};
    const std::vector<uint8_t> config = AvcConfigFromParameterSets(sets.data(), sets.size(), 4);
    // The profile, compatibility and level bytes 0x64, 0x00, 0x1F are copied from the sequence
    // set. The low two bits of 0xFF hold the NAL length size less one (4 - 1 = 3), and the low
    // five bits of 0xE1 count one sequence set.
    const std::vector<uint8_t> expected = {1,    0x64, 0x00, 0x1F, 0xFF, 0xE1, 0,    4,   0x67,
                                           0x64, 0x00, 0x1F, 1,    0,    2,    0x68, 0xEE};
    EXPECT_EQ(expected, config);
    std::vector<uint8_t> back;
    int nal = 0;
    ASSERT_TRUE(ParameterSetsFromAvcConfig(config.data(), config.size(), &back, &nal));
    EXPECT_EQ(sets, back);
    EXPECT_EQ(4, nal);

    // A length running past the data, or no sequence set, gives nothing.
    const std::vector<uint8_t> overrun = {0, 9, 0x67, 0x64};
    EXPECT_TRUE(AvcConfigFromParameterSets(overrun.data(), overrun.size(), 4).empty());
    const std::vector<uint8_t> ppsOnly = {0, 2, 0x68, 0xEE};
    EXPECT_TRUE(AvcConfigFromParameterSets(ppsOnly.data(), ppsOnly.size(), 4).empty());
    // Dropping 3 of the 17 bytes ends the data in the middle of the picture set's length field.
    std::vector<uint8_t> cut(config.begin(), config.end() - 3);
    EXPECT_FALSE(ParameterSetsFromAvcConfig(cut.data(), cut.size(), &back, &nal));
}

// What one file must yield. A GUID_NULL video subtype says that the file has no video, and the
// test then fails if a video stream turns up.
struct StreamCase {
    const char* file;
    const char* formats;
    GUID videoSubtype;
    GUID videoFormat;
    GUID audioSubtype;
    int audioCodecNumber;  // bTemporalCompression of the audio type
};

// Each file's streams, offered as the splitter offers them, come back to
// the decoders as the codec FFmpeg itself found.
TEST(SplitterTypes, StreamsRoundTripThroughTheDecoders) {
    // The real library is needed here, because its own checkMediaType decides which subtypes pass.
    const outside_decoders::AvcoreEntries* avcore = outside_decoders::Avcore();
    ASSERT_NE(nullptr, avcore) << "Avcore.so not found on Path";
    const StreamCase cases[] = {
        {"h264_aac.mp4", "mov,mp4,m4a,3gp,3g2,mj2", Fourcc(MAKEFOURCC('A', 'V', 'C', '1')),
         FORMAT_MPEG2Video, Fourcc(0xFF), 0},
        {"mpeg4_vorbis.mkv", "matroska,webm", Fourcc(MAKEFOURCC('M', 'P', '4', 'V')),
         FORMAT_VideoInfo2, MEDIASUBTYPE_MP42Video, AV_CODEC_ID_VORBIS},
        {"tone.mp3", "mp3", GUID_NULL, GUID_NULL, Fourcc(0x55), 0},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.file);
        CAvInput input(std::make_unique<CMemorySource>(ReadBytes(MediaPath(c.file))));
        ASSERT_EQ(S_OK, input.Open(c.formats));
        // Belongs to input; use it only while input is in scope.
        AVFormatContext* ic = input.Context();
        // These catch a file whose expected stream is missing, which the checks inside the loop
        // would pass over in silence.
        bool sawVideo = false, sawAudio = false;
        for (unsigned i = 0; i < ic->nb_streams; ++i) {
            CMediaType mt;
            ASSERT_TRUE(BuildStreamType(ic->streams[i], ic->iformat->name, &mt));
            DecoderSetup s;
            ASSERT_EQ(S_OK, DescribeInput(mt, avcore->checkMediaType, &s));
            const AVCodecParameters* par = ic->streams[i]->codecpar;
            // Every stream that is not video is checked as audio, so a test file must carry no
            // other kind.
            if (*mt.Type() == MEDIATYPE_Video) {
                sawVideo = true;
                EXPECT_TRUE(*mt.Subtype() == c.videoSubtype);
                EXPECT_TRUE(*mt.FormatType() == c.videoFormat);
                EXPECT_EQ(par->width, s.width);
                EXPECT_EQ(par->height, s.height);
                // The expected shape is fixed at 4:3 for every video file in the table, whatever
                // its pixel size.
                EXPECT_EQ(4, s.aspectX);
                EXPECT_EQ(3, s.aspectY);
                if (par->codec_id == AV_CODEC_ID_H264) {
                    // The configuration the decoder rebuilds is the file's own, short
                    // of the optional high-profile tail.
                    ASSERT_GE(static_cast<size_t>(par->extradata_size), s.extra.size());
                    // Without a lower bound an empty configuration would pass, as comparing zero
                    // bytes finds no difference.
                    ASSERT_GT(s.extra.size(), 10u);
                    EXPECT_EQ(0, std::memcmp(par->extradata, s.extra.data(), s.extra.size()));
                }
            } else {
                sawAudio = true;
                EXPECT_TRUE(*mt.Subtype() == c.audioSubtype);
                EXPECT_EQ(c.audioCodecNumber, mt.bTemporalCompression);
                EXPECT_EQ(par->sample_rate, s.sampleRate);
                EXPECT_EQ(par->ch_layout.nb_channels, s.channels);
                // Only the size of the audio extra data is compared, not its content.
                EXPECT_EQ(static_cast<size_t>(par->extradata_size), s.extra.size());
            }
        }
        EXPECT_EQ(c.videoSubtype != GUID_NULL, sawVideo);
        EXPECT_TRUE(sawAudio);
    }
}

// Opens each file against a list of format names: one naming its real format must succeed, another
// must give VFW_E_UNSUPPORTED_STREAM. The WAV file is refused by both lists tried.
TEST(SplitterTypes, EachClassTakesOnlyItsFormats) {
    struct Case {
        const char* file;
        const char* formats;
        bool taken;
    } const cases[] = {
        {"h264_aac.mp4", "mov,mp4,m4a,3gp,3g2,mj2", true},
        {"h264_aac.mp4", "matroska,webm", false},
        {"mpeg4_vorbis.mkv", "matroska,webm", true},
        {"mpeg4_vorbis.mkv", "flv,live_flv", false},
        {"tone.mp3", "mp3,mpeg,mpegvideo", true},
        {"tone.mp3", "mpegts", false},
        {"tone.wav", "mp3,mpeg,mpegvideo", false},
        {"tone.wav", "asf", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " as " + c.formats);
        CAvInput input(std::make_unique<CMemorySource>(ReadBytes(MediaPath(c.file))));
        EXPECT_EQ(c.taken ? S_OK : VFW_E_UNSUPPORTED_STREAM, input.Open(c.formats));
    }
    // One shared name is enough, but names match whole: "mo" does not match "mov".
    EXPECT_TRUE(outside_splitters::FormatNamesMatch("mov,mp4,m4a", "mp4"));
    EXPECT_FALSE(outside_splitters::FormatNamesMatch("mov", "mp4,mo"));
}

}  // namespace
