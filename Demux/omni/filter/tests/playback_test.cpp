// Every container of the test media through the filter: pins, media types
// against ffprobe, and each stream's samples against ffmpeg's packets.
#include <cmath>
#include <cstring>
#include <fstream>

#include "avcore/avcore.h"
#include "omni_graph.h"
#include "omnicore/media_types.h"
#include "testsupport/media.h"
#include "testsupport/net/test_server.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace omnitest {
namespace {

// FOURCC subtypes differ in Data1 alone, so the rest is borrowed from YV12: 'H','2','6','4' gives
// 0x34363248. Case counts, so avc1 and AVC1 are different subtypes.
GUID Fourcc(char a, char b, char c, char d) {
    GUID g = MEDIASUBTYPE_YV12;
    g.Data1 = MAKEFOURCC(a, b, c, d);
    return g;
}

// What the filter should report for one file; sizes, rates, times and checksums come from the
// reference dumps instead.
struct FileCase {
    const char* file;
    bool rebased;  // transport and program streams count from their first time
    GUID videoSubtype;
    int videoCodec;
    GUID audioSubtype;
    bool avcHeader;  // the sequence header is the avcC's parameter sets
};

// H.264 is expected as avc1 in MP4, AVC1 in Matroska and FLV, and H264 in the transport stream.
// The first three carry an avcC record, so only they set avcHeader. The audio subtypes written out
// in numbers share one tail and differ in Data1.
std::vector<FileCase> Cases() {
    const GUID h264Map = Fourcc('H', '2', '6', '4');
    return {
        {"clip.mp4",
         false,
         Fourcc('a', 'v', 'c', '1'),
         AV_CODEC_ID_H264,
         {0x000000FF, 0x0000, 0x0010, {0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71}},
         true},
        {"clip_vorbis.mkv", false, Fourcc('A', 'V', 'C', '1'), AV_CODEC_ID_H264,
         MEDIASUBTYPE_MP42Video, true},
        {"clip_mp3.mkv",
         false,
         Fourcc('M', 'P', '4', 'V'),
         AV_CODEC_ID_MPEG4,
         {0x00000055, 0x0000, 0x0010, {0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71}},
         false},
        {"clip.flv",
         false,
         Fourcc('A', 'V', 'C', '1'),
         AV_CODEC_ID_H264,
         {0x000000FF, 0x0000, 0x0010, {0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71}},
         true},
        {"clip.avi",
         false,
         Fourcc('M', 'P', '4', 'V'),
         AV_CODEC_ID_MPEG4,
         {0x00000055, 0x0000, 0x0010, {0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71}},
         false},
        {"clip.mpg",
         true,
         {0xE06D8026, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}},
         AV_CODEC_ID_MPEG2VIDEO,
         {0x00000050, 0x0000, 0x0010, {0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71}},
         false},
        {"clip.ogg", false, MEDIASUBTYPE_MP42Video, AV_CODEC_ID_THEORA, MEDIASUBTYPE_MP42Video,
         false},
        {"clip.ts",
         true,
         h264Map,
         AV_CODEC_ID_H264,
         {0x00000050, 0x0000, 0x0010, {0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71}},
         false},
    };
}

// avcC's parameter sets, each as a 16-bit length and its bytes, from the
// extradata ffprobe printed.
std::vector<uint8_t> AvcParameterSets(const std::string& file, int stream) {
    // An "index=" line names the stream that the dump lines after it belong to, and only those of
    // the wanted stream are collected. The result is empty when the file is missing, the record is
    // too short, or it does not hold exactly one set of each kind.
    std::ifstream in(file + ".extradata");
    std::vector<uint8_t> bytes;
    int index = -1;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("index=", 0) == 0) index = std::stoi(line.substr(6));
        // A dump line has a colon right after its eight-digit offset; other lines are skipped.
        if (index != stream || line.size() < 10 || line[8] != ':') continue;
        // "00000000: 0164 000d ...  text": up to 16 bytes of hex pairs.
        std::string hex = line.substr(10, 40);
        // The slice holds eight groups of four digits, each followed by a blank, and ends before
        // the text column. Blanks are marked with zero and then left out, so the digits can be
        // read in pairs.
        for (char& c : hex)
            if (c == ' ') c = 0;
        std::string digits;
        for (char c : hex)
            if (c) digits.push_back(c);
        // "0164" gives 0x01 and 0x64. On a short last line an odd digit left over is ignored.
        for (size_t i = 0; i + 1 < digits.size(); i += 2)
            bytes.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    // x264 writes one sequence and one picture parameter set.
    std::vector<uint8_t> header;
    // The low five bits of byte 5 count the sequence parameter sets, and bytes 6 and 7 hold the
    // first one's length, high byte first.
    if (bytes.size() < 8 || (bytes[5] & 0x1F) != 1) return header;
    const size_t sps = (static_cast<size_t>(bytes[6]) << 8) | bytes[7];
    // Skips the set and the one-byte count of picture sets after it. With a length of 25 the set
    // fills bytes 8 to 32, the count is byte 33 and ppsAt is 34.
    const size_t ppsAt = 8 + sps + 1;
    // The size is tested first, so the count byte and both length bytes are inside the vector when
    // they are read.
    if (bytes.size() < ppsAt + 2 || bytes[8 + sps] != 1) return header;
    const size_t pps = (static_cast<size_t>(bytes[ppsAt]) << 8) | bytes[ppsAt + 1];
    if (bytes.size() < ppsAt + 2 + pps) return header;
    // Starts at the length and not at the set, because the expected header keeps both lengths; the
    // count byte between the sets is left out. Sets of 25 and 4 bytes give 33 bytes.
    header.assign(bytes.begin() + 6, bytes.begin() + 8 + static_cast<long>(sps));
    header.insert(header.end(), bytes.begin() + static_cast<long>(ppsAt),
                  bytes.begin() + static_cast<long>(ppsAt + 2 + pps));
    return header;
}

class Playback : public OmniGraphTest, public ::testing::WithParamInterface<FileCase> {};

// Runs once for each entry of Cases: first the offered types are compared with ffprobe, then the
// whole file is played and each sample is compared with its packet.
TEST_P(Playback, TypesAndSamplesEqualFfmpeg) {
    const FileCase& c = GetParam();
    RAVO_MEDIA_OR_SKIP(path, "omni", c.file);
    const Reference ref = LoadReference(path);
    ASSERT_EQ(S_OK, Load(path));
    ASSERT_EQ((std::vector<std::u16string>{u"Video", u"Audio"}), PinNames());
    // These numbers index ffprobe's streams below, so the filter has to count streams as ffprobe
    // does.
    const int v = omni->VideoStream(), a = omni->AudioStream();
    ASSERT_GE(v, 0);
    ASSERT_GE(a, 0);

    // Video: the main type, then its codec-number twin.
    CMediaType video, twin;
    auto* videoPin = static_cast<COmniOutputPin*>(omni->GetPin(0));
    ASSERT_EQ(S_OK, videoPin->GetMediaType(0, &video));
    ASSERT_EQ(S_OK, videoPin->GetMediaType(1, &twin));
    EXPECT_EQ(VFW_S_NO_MORE_ITEMS, videoPin->GetMediaType(2, &twin));
    // The failing call was given `twin` as well, so type 1 is read again instead of counting on
    // what that call left there.
    ASSERT_EQ(S_OK, videoPin->GetMediaType(1, &twin));
    EXPECT_EQ(MEDIATYPE_Video, video.majortype);
    EXPECT_EQ(c.videoSubtype, video.subtype);
    EXPECT_EQ(MEDIASUBTYPE_AVCodecId, twin.subtype);
    // The twin carries the codec number in bTemporalCompression, a field that otherwise holds a
    // yes or no.
    EXPECT_EQ(c.videoCodec, static_cast<int>(twin.bTemporalCompression));
    EXPECT_EQ(video.formattype, twin.formattype);
    const VIDEOINFOHEADER2* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(video.pbFormat);
    // Checked before the fields are read through `vih`, which points into the format block.
    ASSERT_GE(video.cbFormat, sizeof(VIDEOINFOHEADER2));
    EXPECT_EQ(ref.Int(v, "width"), vih->bmiHeader.biWidth);
    EXPECT_EQ(ref.Int(v, "height"), vih->bmiHeader.biHeight);
    const std::string rate = ref.Field(v, "r_frame_rate");
    const double num = std::stod(rate.substr(0, rate.find('/')));
    const double den = std::stod(rate.substr(rate.find('/') + 1));
    // Rounded up: "25/1" gives 400000, and "30000/1001" gives 333667 from 333666.67.
    EXPECT_EQ(static_cast<REFERENCE_TIME>(std::ceil(den * 10000000.0 / num)), vih->AvgTimePerFrame);
    if (c.avcHeader) {
        // An ASSERT, because the cast below is valid for this format type alone.
        ASSERT_EQ(FORMAT_MPEG2Video, video.formattype);
        const auto* m2 = reinterpret_cast<const MPEG2VIDEOINFO*>(video.pbFormat);
        const std::vector<uint8_t> expected = AvcParameterSets(path, v);
        ASSERT_FALSE(expected.empty());
        // Equal sizes are required first, so memcmp stays within both buffers.
        ASSERT_EQ(expected.size(), m2->cbSequenceHeader);
        EXPECT_EQ(0, std::memcmp(expected.data(), m2->dwSequenceHeader, expected.size()));
        EXPECT_EQ(4u, m2->dwFlags);  // NAL length size from the record
    }

    // Audio: WAVEFORMATEX against ffprobe.
    CMediaType audio;
    auto* audioPin = static_cast<COmniOutputPin*>(omni->GetPin(1));
    ASSERT_EQ(S_OK, audioPin->GetMediaType(0, &audio));
    EXPECT_EQ(MEDIATYPE_Audio, audio.majortype);
    EXPECT_EQ(c.audioSubtype, audio.subtype);
    ASSERT_EQ(FORMAT_WaveFormatEx, audio.formattype);
    const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(audio.pbFormat);
    EXPECT_EQ(ref.Int(a, "channels"), wf->nChannels);
    EXPECT_EQ(ref.Int(a, "sample_rate"), static_cast<int>(wf->nSamplesPerSec));
    // A stream without extradata has no such field; Int then gives 0, which is the cbSize
    // expected.
    EXPECT_EQ(ref.Int(a, "extradata_size"), wf->cbSize);
    EXPECT_EQ(sizeof(WAVEFORMATEX) + wf->cbSize, audio.cbFormat);

    RenderOutputs();
    ASSERT_EQ(S_OK, control->Run());
    // Waits for every stream to end, so that the records are complete before they are counted.
    ASSERT_TRUE(WaitAllEnded());

    // The first timed packet of the chosen streams is the reference of a
    // transport or program stream.
    REFERENCE_TIME base = 0;
    // Taken from the first timed packet in read order across both streams, not from the smallest
    // time. If that is video at 126000 ticks of 1/90000, base is 14000000, and audio at 129600 is
    // expected to start at 400000. One base for both keeps them in step.
    if (c.rebased)
        for (const auto& [index, pkt] : ref.order)
            if ((index == v || index == a) && pkt.hasPts) {
                base = ToRefTime(pkt.pts, ref.streams[static_cast<size_t>(index)]);
                break;
            }
    for (auto [pinName, index] : {std::pair{u"Video", v}, std::pair{u"Audio", a}}) {
        SCOPED_TRACE(std::string("stream ") + std::to_string(index));
        const RefStream& s = ref.streams[static_cast<size_t>(index)];
        const testsupport::SinkRecord rec = Sink(pinName)->Record();
        EXPECT_EQ(1, rec.endOfStreams);
        // Stops the test on a different count, since the loop below uses one index for both lists.
        ASSERT_EQ(s.packets.size(), rec.samples.size());
        for (size_t i = 0; i < s.packets.size(); ++i) {
            const RefPacket& p = s.packets[i];
            const testsupport::RecordedSample& got = rec.samples[i];
            ASSERT_EQ(p.size, got.size) << "sample " << i;
            ASSERT_EQ(p.md5, got.md5) << "sample " << i;
            // In the other containers a dts stands in for a missing pts. In a transport or program
            // stream a packet without pts must arrive without a start time.
            const bool timed = p.hasPts || (!c.rebased && p.hasDts);
            ASSERT_EQ(timed, got.hasStart) << "sample " << i;
            if (!timed) continue;
            // Each time is cut to whole units before the base is taken off. Subtracting ticks
            // first could give a result one unit away, and the match has to be exact.
            const REFERENCE_TIME expected = ToRefTime(p.hasPts ? p.pts : p.dts, s) - base;
            ASSERT_EQ(expected, got.start) << "sample " << i;
            EXPECT_GT(got.stop, got.start);
        }
        ASSERT_FALSE(rec.samples.empty());
        EXPECT_TRUE(rec.samples[0].discontinuity);
        ASSERT_FALSE(rec.segments.empty());
        EXPECT_EQ(0, rec.segments[0].start);
    }
}

// GoogleTest allows letters, digits and underscores in these names, so clip.mp4 becomes clip_mp4.
INSTANTIATE_TEST_SUITE_P(Files, Playback, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<FileCase>& info) {
                             std::string name = info.param.file;
                             for (char& ch : name)
                                 if (ch == '.') ch = '_';
                             return name;
                         });

// At 240 pictures a second a frame would last 41667 units; the expected 400000 is the duration at
// 25 a second.
TEST_F(OmniGraphTest, HighFrameRateGetsTheDefaultFrameDuration) {
    RAVO_MEDIA_OR_SKIP(path, "omni", "rate240.mp4");
    ASSERT_EQ(S_OK, Load(path));
    ASSERT_EQ(1, omni->GetPinCount());
    CMediaType video;
    ASSERT_EQ(S_OK, static_cast<COmniOutputPin*>(omni->GetPin(0))->GetMediaType(0, &video));
    EXPECT_EQ(400000, reinterpret_cast<const VIDEOINFOHEADER2*>(video.pbFormat)->AvgTimePerFrame);
}

// With no ProgramIndex written, the choice is recognised by the picture width and by the id, which
// for a transport stream is its PID.
TEST_F(OmniGraphTest, TwoProgramsPickTheFirstByDefault) {
    RAVO_MEDIA_OR_SKIP(path, "omni", "programs.ts");
    ASSERT_EQ(S_OK, Load(path));
    const Reference ref = LoadReference(path);
    ASSERT_EQ(2, omni->GetPinCount());
    EXPECT_EQ("320", ref.Field(omni->VideoStream(), "width"));
    EXPECT_EQ("0x100", ref.Field(omni->VideoStream(), "id"));
}

// The same MP4 read over HTTP from the test server.
TEST_F(OmniGraphTest, Mp4OverHttpEqualsTheFile) {
    RAVO_MEDIA_OR_SKIP(path, "omni", "clip.mp4");
    nettest::TestServer server;
    // The server gets the clip's folder, and the address below asks for the clip under /files/.
    ASSERT_TRUE(server.Start(path.substr(0, path.find_last_of('/'))));
    ASSERT_EQ(S_OK, Load(server.Url("/files/clip.mp4")));
    const Reference ref = LoadReference(path);
    RenderOutputs();
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_TRUE(WaitAllEnded());
    ExpectSamplesArePackets(ref, 0, Sink(u"Video")->Record());
    ExpectSamplesArePackets(ref, 1, Sink(u"Audio")->Record());
    // The server is destroyed when the test body ends, before TearDown takes the graph down, so
    // the graph is stopped while the server still exists.
    ASSERT_EQ(S_OK, control->Stop());
}

// ProgramIndex=2 in the settings beside the module picks program 202.
class SecondProgram : public OmniGraphTest {
    void Prepare() override {
        // The stream is a temporary that closes at the end of the statement, so the settings are
        // on disk before the filter is made.
        std::ofstream(folder + "/Avcore.ini", std::ios::binary)
            << "[Omnidemux]\r\nProgramIndex=2\r\n";
    }
};

TEST_F(SecondProgram, SettingPicksProgram202) {
    RAVO_MEDIA_OR_SKIP(path, "omni", "programs.ts");
    ASSERT_EQ(S_OK, Load(path));
    const Reference ref = LoadReference(path);
    ASSERT_EQ(2, omni->GetPinCount());
    EXPECT_EQ("176", ref.Field(omni->VideoStream(), "width"));
    EXPECT_EQ("0x102", ref.Field(omni->VideoStream(), "id"));
    EXPECT_EQ("0x103", ref.Field(omni->AudioStream(), "id"));
    RenderOutputs();
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_TRUE(WaitAllEnded());
    // The chosen stream's number is used and not 0, since this program's video need not be the
    // first stream of the file.
    ExpectSamplesArePackets(ref, omni->VideoStream(), Sink(u"Video")->Record());
}

}  // namespace
}  // namespace omnitest
