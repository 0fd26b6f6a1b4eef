// The MXF splitter in a real graph on files made by ffmpeg: its pins and
// media types, and samples equal to what mxfdump and ffmpeg's stream copy
// give for the same files, then one end of stream.
#include <libavcodec/codec_id.h>

#include <cstdlib>
#include <map>

#include "mxf_test_support.h"
#include "mxf_graph.h"
#include "testsupport/media.h"

namespace {

using mxfgraph::MxfGraphTest;
using mxfgraph::PinInfo;
using mxftest::Lines;
using mxftest::MediaPath;
using mxftest::Run;
using mxftest::Split;

// One packet line of the tool's output. The time stays in the unit the tool prints, since the test
// compares it directly with a sample's start.
struct DumpPacket {
    int track;
    LONGLONG time;
    bool key;
    int size;
    std::string md5;
};

// What mxfdump reads, first packet flagged as after a start, as the pull loop does.
std::vector<DumpPacket> Dump(const std::string& path) {
    std::vector<DumpPacket> out;
    for (const auto& line :
         Lines(Run(testsupport::ModulePath("mxfdump") + " '" + path + "' --discontinuity"))) {
        // Stream records, the pattern line and the closing "end" share the output with the
        // packets, so only lines with this prefix count.
        if (line.rfind("packet ", 0) != 0) continue;
        // Collecting the fields by name makes their order irrelevant and lets unused ones such as
        // stop pass. A missing number reads as an empty string, on which std::stoi throws, so a
        // renamed numeric field cannot pass as 0.
        std::map<std::string, std::string> f;
        for (const auto& field : Split(line.substr(7), ' ')) {
            auto eq = field.find('=');
            if (eq != std::string::npos) f[field.substr(0, eq)] = field.substr(eq + 1);
        }
        out.push_back({std::stoi(f["track"]), std::stoll(f["time"]), f["key"] == "1",
                       std::stoi(f["size"]), f["md5"]});
    }
    return out;
}

// What one file must expose. The video format and temporalCompression are compared only when
// videoSubtype is set, so an audio-only row may leave them null and 0.
struct TypeCase {
    const char* file;
    const GUID* videoSubtype;  // null: no video pin
    const GUID* videoFormat;
    // Compared as a whole 32-bit value, not as true or false: the MP42Video rows expect a
    // libavcodec codec id in it.
    DWORD temporalCompression;
    bool audio;
};

const TypeCase kTypeCases[] = {
    {"op1a_mpeg2.mxf", &MEDIASUBTYPE_MPEG2_VIDEO, &FORMAT_MPEG2Video, 0, true},
    {"ntsc.mxf", &MEDIASUBTYPE_MPEG2_VIDEO, &FORMAT_MPEG2Video, 0, true},
    {"d10.mxf", &MEDIASUBTYPE_MPEG2_VIDEO, &FORMAT_MPEG2Video, 0xFF00, true},
    {"dv.mxf", &MEDIASUBTYPE_MP42Video, &FORMAT_VideoInfo2, AV_CODEC_ID_DVVIDEO, true},
    {"atom_v.mxf", &MEDIASUBTYPE_MP42Video, &FORMAT_VideoInfo2, AV_CODEC_ID_DNXHD, false},
    {"atom_a.mxf", nullptr, nullptr, 0, true},
    {"h264.mxf", &MEDIASUBTYPE_MP42Video, &FORMAT_MPEG2Video, AV_CODEC_ID_H264, false},
};

class MxfPlayback : public MxfGraphTest, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(MxfPlayback, PinsTypesAndSamplesMatchMxfdumpAndFfmpeg) {
    const TypeCase& c = GetParam();
    const std::string path = MediaPath(c.file);
    ASSERT_NO_FATAL_FAILURE(Open(path));
    std::vector<PinInfo> pins = OutputPins();
    // One pin for each kind expected: dv.mxf gives 1 + 1 = 2, atom_a.mxf gives 0 + 1 = 1. It has
    // to be fatal, because the pins are indexed below.
    ASSERT_EQ((c.videoSubtype ? 1u : 0u) + (c.audio ? 1u : 0u), pins.size());
    // Video comes first when present, so audio is pin 1 in op1a_mpeg2.mxf but pin 0 in atom_a.mxf.
    size_t next = 0;
    if (c.videoSubtype) {
        const PinInfo& v = pins[next++];
        EXPECT_EQ(u"Video", v.name);
        EXPECT_EQ(MEDIATYPE_Video, v.type.majortype);
        EXPECT_EQ(*c.videoSubtype, v.type.subtype);
        EXPECT_EQ(*c.videoFormat, v.type.formattype);
        EXPECT_EQ(c.temporalCompression, static_cast<DWORD>(v.type.bTemporalCompression));
        if (c.temporalCompression == AV_CODEC_ID_H264) {
            auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(v.type.pbFormat);
            std::vector<BYTE> header(MPEG2_SEQUENCE_INFO(info),
                                     MPEG2_SEQUENCE_INFO(info) + info->cbSequenceHeader);
            EXPECT_EQ(mxftest::FfprobeExtradata(path), header);
            // The structure ends in a one-element DWORD array at offset 132, so a shorter header
            // still occupies 4 bytes: 2 header bytes give 136, 40 give 172.
            EXPECT_EQ(v.type.cbFormat, 132 + std::max<ULONG>(4, info->cbSequenceHeader));
        }
    }
    if (c.audio) {
        const PinInfo& a = pins[next++];
        EXPECT_EQ(u"Audio", a.name);
        EXPECT_EQ(MEDIASUBTYPE_PCM, a.type.subtype);
        // Fatal, because the next line reads the format block as a WAVEFORMATEX.
        ASSERT_EQ(FORMAT_WaveFormatEx, a.type.formattype);
        EXPECT_EQ(0xFFFE, reinterpret_cast<const WAVEFORMATEX*>(a.type.pbFormat)->wFormatTag);
    }

    // Which track each pin carries, from the program table.
    auto* params = mxfgraph::Query<IMXFSplitter>(splitter, IID_IMXFSplitter);
    ASSERT_NE(nullptr, params);
    demux::SplitterProgramInfo* program = nullptr;
    ASSERT_EQ(S_OK, params->GetParameter(kMxfProgramTable, reinterpret_cast<void**>(&program)));
    params->Release();
    std::map<std::u16string, std::pair<int, int>> track;  // pin -> (track id, stream index)
    // The keys are the pin names checked above, so the sinks can look their track up by name. One
    // entry per kind is enough, as a file here has at most one pin of each.
    for (auto* t = program->firstTrack; t; t = t->next)
        if (t->selected)
            track[t->kind == demux::kTrackVideo ? u"Video" : u"Audio"] = {t->streamId,
                                                                          t->streamIndex};

    ASSERT_EQ(S_OK, control->Run());
    // The lambda runs only when the wait fails, and then shows how far each sink got.
    ASSERT_TRUE(WaitAllEnded()) << [&] {
        std::string state;
        for (auto& [n, s] : sinks) {
            auto r = s->Record();
            state += std::string(n.begin(), n.end()) + ": " + std::to_string(r.samples.size()) +
                     " samples, " + std::to_string(r.endOfStreams) + " ends; ";
        }
        return state;
    }();
    const auto dump = Dump(path);
    const auto copied = mxftest::FrameMd5(path);
    for (auto& [name, sink] : sinks) {
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        // The two references number tracks differently: the track id picks mxfdump's packets, the
        // stream index picks ffmpeg's.
        const auto [trackId, streamIndex] = track[name];
        std::vector<DumpPacket> expected;
        for (const auto& p : dump)
            if (p.track == trackId) expected.push_back(p);
        const testsupport::SinkRecord r = sink->Record();
        // Both counts are fatal, since the loop indexes all three lists with the same i.
        ASSERT_EQ(expected.size(), r.samples.size());
        const auto& ff = copied.at(streamIndex);
        ASSERT_EQ(ff.size(), r.samples.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(expected[i].size, r.samples[i].size);
            EXPECT_EQ(expected[i].md5, r.samples[i].md5);
            // ffmpeg vouches for the payload only; times and key flags are held against mxfdump.
            EXPECT_EQ(ff[i].second, r.samples[i].md5);
            EXPECT_EQ(expected[i].time, r.samples[i].start);
            EXPECT_EQ(expected[i].key, r.samples[i].sync);
        }
        // The first sample of the pin that got the loop's first packet opens a segment.
        EXPECT_LE(r.segments.size(), 1u);
        // Exactly one, so a repeated end of stream fails as well as a missing one.
        EXPECT_EQ(1, r.endOfStreams);
    }
}

// Test names may hold only letters, digits and underscores, so the extension is cut: "d10.mxf"
// becomes "d10".
INSTANTIATE_TEST_SUITE_P(Files, MxfPlayback, ::testing::ValuesIn(kTypeCases), [](const auto& info) {
    std::string n = info.param.file;
    return n.substr(0, n.find('.'));
});

TEST_F(MxfGraphTest, JpegTwoThousandIsRefused) {
    // Fatal, because the next line dereferences the reader.
    ASSERT_NE(nullptr, AddReader(MediaPath("j2k.mxf")));
    EXPECT_TRUE(FAILED(ConnectSplitter(reader->Output())));
    // A refused file must leave no output pins behind, not just fail to connect.
    EXPECT_TRUE(OutputPins().empty());
}

}  // namespace
