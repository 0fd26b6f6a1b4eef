// Real files made by ffmpeg, read by the parser and compared with what
// ffprobe and ffmpeg's framemd5 report for the same files.
//
// Deliberate differences from ffmpeg's framing (none shows in these files):
// | case                                   | ffmpeg                  | this reader |
// |----------------------------------------|-------------------------|------------------------------------------|
// | first sample after start/seek (flagged  | audio in file order     | audio before the first
// video is skipped  | |   discontinuity), OP1a with video      |                         |
// (playback starts with a picture)       | | clip-wrapped OP1a, several tracks      | every track
// interleaved | one track: first video, else first audio | | OP1a KLV spanning several edit units
// | one packet per KLV      | cut at the next edit unit's offset       | | encrypted essence |
// decrypted with a key    | reading stops                            | | D-10 AES3 with more than 8
// channels    | converted               | refused (331M stores 8)                  |
#include "mxf_parser_probe.h"
#include "mxf_test_support.h"
#include "mxfreader/mxf_video_form.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>

using namespace mxftest;

namespace {

struct OpenFile {
    CMxfFileSource source;
    CMxfParserProbe parser;
    LogCapture log;

    bool Open(const std::string& name) {
        if (!source.Open(MediaPath(name).c_str())) return false;
        parser.SetSource(&source);
        parser.SetLog(LogCapture::Sink, &log);
        return parser.Open() == MXF_S_OK;
    }
};

struct ProbeStream {
    std::string type, codec;
    int width = 0, height = 0, rate = 0, channels = 0, bits = 0;
    int tbNum = 1, tbDen = 1;
};

std::vector<ProbeStream> ProbeStreams(const std::string& path) {
    std::vector<ProbeStream> out;
    for (const auto& line :
         Lines(Run("ffprobe -v error -show_entries "
                   "stream=codec_type,codec_name,width,height,sample_rate,channels,"
                   "bits_per_sample,time_base -of flat '" +
                   path + "'"))) {
        // streams.stream.N.key="value" or =value
        auto dot = line.find('.', 15);
        auto eq = line.find('=');
        if (line.rfind("streams.stream.", 0) != 0 || dot == std::string::npos ||
            eq == std::string::npos)
            continue;
        size_t index = std::stoul(line.substr(15, dot - 15));
        if (out.size() <= index) out.resize(index + 1);
        std::string key = line.substr(dot + 1, eq - dot - 1);
        std::string value = line.substr(eq + 1);
        value.erase(std::remove(value.begin(), value.end(), '"'), value.end());
        ProbeStream& s = out[index];
        auto num = [&]() { return value.empty() || value == "N/A" ? 0 : std::stoi(value); };
        if (key == "codec_type")
            s.type = value;
        else if (key == "codec_name")
            s.codec = value;
        else if (key == "width")
            s.width = num();
        else if (key == "height")
            s.height = num();
        else if (key == "sample_rate")
            s.rate = num();
        else if (key == "channels")
            s.channels = num();
        else if (key == "bits_per_sample")
            s.bits = num();
        else if (key == "time_base") {
            auto parts = Split(value, '/');
            s.tbNum = std::stoi(parts[0]);
            s.tbDen = std::stoi(parts[1]);
        }
    }
    return out;
}

// Per ffprobe stream index: the packets in file order.
std::map<int, std::vector<Packet>> ProbePackets(const std::string& path,
                                                const std::vector<ProbeStream>& streams) {
    std::map<int, std::vector<Packet>> out;
    for (const auto& line : Lines(Run("ffprobe -v error -show_data_hash MD5 -show_entries "
                                      "packet=stream_index,pts,size,flags,data_hash -of csv=p=0 '" +
                                      path + "'"))) {
        auto f = Split(line, ',');
        if (f.size() < 5) continue;
        int index = std::stoi(f[0]);
        const ProbeStream& s = streams.at(static_cast<size_t>(index));
        Packet p;
        p.time =
            f[1] == "N/A" ? -1 : static_cast<LONGLONG>(std::stoll(f[1]) * 1e7 * s.tbNum / s.tbDen);
        p.size = std::stoi(f[2]);
        p.key = f[3][0] == 'K';
        p.md5 = f[4].substr(4);
        out[index].push_back(p);
    }
    return out;
}

std::vector<Packet> OfTrack(const std::vector<Packet>& packets, int track) {
    std::vector<Packet> out;
    for (const auto& p : packets)
        if (p.track == track) out.push_back(p);
    return out;
}

class MxfFfmpegFile : public ::testing::TestWithParam<const char*> {};

TEST_P(MxfFfmpegFile, StreamRecordsMatchFfprobe) {
    OpenFile f;
    ASSERT_TRUE(f.Open(GetParam()));
    auto probe = ProbeStreams(MediaPath(GetParam()));
    auto streams = f.parser.Streams();
    ASSERT_EQ(streams.size(), probe.size());
    for (size_t i = 0; i < streams.size(); ++i) {
        SCOPED_TRACE(i);
        const StreamRecord& s = *streams[i];
        const ProbeStream& p = probe[i];
        EXPECT_GT(s.editRate.num, 0);
        if (s.kind == MxfStreamKind::Video) {
            ASSERT_EQ(p.type, "video");
            MxfEssenceContainerRow row;
            MxfLookupEssenceContainer(s.descriptor->EssenceContainer.data(), &row);
            EXPECT_EQ(avcodec_get_name(static_cast<AVCodecID>(row.engine)), p.codec);
            auto& pic = static_cast<MXF::CGenericPictureEssenceDescriptor&>(*s.descriptor);
            // ffprobe reports the coded size (stored) or, after parsing the
            // essence, the picture size (displayed).
            LONG w = 0, h = 0;
            MxfPictureSize(pic, &w, &h);
            int storedHeight = static_cast<int>(pic.StoredHeight) * (pic.FrameLayout == 1 ? 2 : 1);
            EXPECT_TRUE(
                (static_cast<int>(pic.StoredWidth) == p.width && storedHeight == p.height) ||
                (w == p.width && h == p.height))
                << w << "x" << h << " stored " << pic.StoredWidth << "x" << storedHeight;
        } else {
            ASSERT_EQ(s.kind, MxfStreamKind::Audio);
            ASSERT_EQ(p.type, "audio");
            auto* sound = dynamic_cast<MXF::CGenericSoundEssenceDescriptor*>(s.descriptor);
            ASSERT_NE(sound, nullptr);
            EXPECT_EQ(sound->AudioSamplingRate.num / sound->AudioSamplingRate.den, p.rate);
            EXPECT_EQ(static_cast<int>(sound->ChannelCount), p.channels);
            EXPECT_EQ(static_cast<int>(sound->QuantizationBits), p.bits);
        }
    }
}

TEST_P(MxfFfmpegFile, PacketsMatchFfprobeAndFramemd5) {
    OpenFile f;
    ASSERT_TRUE(f.Open(GetParam()));
    const std::string path = MediaPath(GetParam());
    auto probeStreams = ProbeStreams(path);
    auto probe = ProbePackets(path, probeStreams);
    auto framemd5 = FrameMd5(path);
    SelectPlayable(f.parser);
    ReadResult ours = ReadAll(f.parser);
    ASSERT_TRUE(ours.ok);
    // Edit-unit reading ends by marking its stream; KLV reading by running out.
    EXPECT_EQ(ours.endedStreams, f.parser.State()->pattern == kOpAtom ? 1 : 0);
    auto streams = f.parser.Streams();
    for (size_t i = 0; i < streams.size(); ++i) {
        SCOPED_TRACE("stream " + std::to_string(i));
        auto mine = OfTrack(ours.packets, streams[i]->trackId);
        const auto& theirs = probe[static_cast<int>(i)];
        const auto& copied = framemd5[static_cast<int>(i)];
        ASSERT_EQ(mine.size(), theirs.size());
        ASSERT_EQ(mine.size(), copied.size());
        for (size_t k = 0; k < mine.size(); ++k) {
            SCOPED_TRACE("packet " + std::to_string(k));
            EXPECT_EQ(mine[k].size, theirs[k].size);
            EXPECT_EQ(mine[k].md5, theirs[k].md5);
            EXPECT_EQ(mine[k].time, theirs[k].time);
            EXPECT_EQ(mine[k].key, theirs[k].key);
            EXPECT_EQ(mine[k].size, copied[k].first);
            EXPECT_EQ(mine[k].md5, copied[k].second);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, MxfFfmpegFile,
                         ::testing::Values("op1a_mpeg2.mxf", "ntsc.mxf", "d10.mxf", "dv.mxf",
                                           "atom_v.mxf", "atom_a.mxf", "h264.mxf", "small.mxf"),
                         [](const auto& info) {
                             std::string n = info.param;
                             return n.substr(0, n.find('.'));
                         });

TEST(MxfFfmpeg, VideoFormsOfTheCodecs) {
    struct Case {
        const char* file;
        int kind;
        DWORD temporalCompression;
    } cases[] = {
        {"op1a_mpeg2.mxf", kMxfVideoMpeg2, 0},
        {"d10.mxf", kMxfVideoMpeg2, 0xFF00},  // 4:2:2
        {"dv.mxf", kMxfVideoCodecNumber, AV_CODEC_ID_DVVIDEO},
        {"atom_v.mxf", kMxfVideoCodecNumber, AV_CODEC_ID_DNXHD},
        {"h264.mxf", kMxfVideoMpeg2, AV_CODEC_ID_H264},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        OpenFile f;
        ASSERT_TRUE(f.Open(c.file));
        MxfVideoForm form;
        ASSERT_EQ(MxfDecideVideoForm(*f.parser.Streams().front(), &form), MXF_S_OK);
        EXPECT_EQ(form.kind, c.kind);
        EXPECT_EQ(form.temporalCompression, c.temporalCompression);
    }
}

TEST(MxfFfmpeg, Jpeg2000IsRefusedWithItsLogText) {
    OpenFile f;
    ASSERT_TRUE(f.Open("j2k.mxf"));
    ASSERT_EQ(f.parser.Streams().size(), 1u);
    MxfVideoForm form;
    EXPECT_EQ(MxfDecideVideoForm(*f.parser.Streams().front(), &form), MXF_E_NOTIMPL);
    EXPECT_EQ(form.ecType, 12);
    EXPECT_EQ(form.engine, AV_CODEC_ID_JPEG2000);
    EXPECT_STREQ(form.refusal, "0x%x essence container ecType does not support");
}

TEST(MxfFfmpeg, H264ParameterSetsAreTheCodecPrivateData) {
    OpenFile f;
    ASSERT_TRUE(f.Open("h264.mxf"));
    const auto& priv = f.parser.Streams().front()->codecPrivate;
    ASSERT_GE(priv.size(), 10u);
    EXPECT_EQ(priv[3] & 0x1F, 7);  // SPS first
    EXPECT_EQ(priv, FfprobeExtradata(MediaPath("h264.mxf")));
}

// Every index seek lands on a key frame: the packet read next is the key
// frame's own packet, at or before the target (flag 1) or at or after it.
TEST(MxfFfmpeg, IndexSeeksLandOnKeyFrames) {
    for (const char* file : {"op1a_mpeg2.mxf", "ntsc.mxf", "h264.mxf"}) {
        SCOPED_TRACE(file);
        OpenFile all;
        ASSERT_TRUE(all.Open(file));
        SelectPlayable(all.parser);
        int track = all.parser.Streams().front()->trackId;
        auto reference = OfTrack(ReadAll(all.parser).packets, track);  // decode order
        ASSERT_FALSE(reference.empty());
        for (int flags : {1, 8}) {
            for (LONGLONG target = 0; target < static_cast<LONGLONG>(reference.size());
                 target += 4) {
                SCOPED_TRACE("flags " + std::to_string(flags) + " target " +
                             std::to_string(target));
                OpenFile f;
                ASSERT_TRUE(f.Open(file));
                SelectPlayable(f.parser);
                if (f.parser.Seek(target, flags, track) != MXF_S_OK) {
                    // Only "after" can run out of key frames.
                    EXPECT_EQ(flags, 8);
                    continue;
                }
                LONGLONG landed = f.parser.State()->currentEditUnit;
                if (flags == 1)
                    EXPECT_LE(landed, target);
                else
                    EXPECT_GE(landed, target);
                auto next = ReadAll(f.parser, true, 1).packets;
                ASSERT_EQ(next.size(), 1u);
                EXPECT_EQ(next[0].track, track);
                EXPECT_TRUE(next[0].key);
                EXPECT_EQ(next[0].md5, reference[static_cast<size_t>(landed)].md5);
            }
        }
    }
}

TEST(MxfFfmpeg, AudioOnlySelectionPlaysItsAudio) {
    OpenFile f;
    ASSERT_TRUE(f.Open("op1a_mpeg2.mxf"));
    auto streams = f.parser.Streams();
    ASSERT_EQ(streams.size(), 2u);
    streams[1]->selected = true;  // audio only
    ReadResult r = ReadAll(f.parser, true);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.packets.size(), 50u);
    EXPECT_EQ(r.packets.front().time, 0);
}

TEST(MxfFfmpeg, FirstSampleAfterSeekIsVideo) {
    OpenFile f;
    ASSERT_TRUE(f.Open("op1a_mpeg2.mxf"));
    SelectPlayable(f.parser);
    ASSERT_EQ(f.parser.Seek(30, 1, 2), MXF_S_OK);
    auto next = ReadAll(f.parser, true, 3).packets;
    ASSERT_EQ(next.size(), 3u);
    EXPECT_EQ(next[0].track, 2);
}

// Fast open and open without precise seeking read what a full open reads,
// also where the fast scan skips body partitions (with their index
// segments) and for OP-Atom, whose edit-unit reading needs the index.
TEST(MxfFfmpeg, OpenOptionsGiveTheSamePackets) {
    struct Case {
        const char* file;
        LONGLONG seekTo;  // edit unit, or -1 for none
        int variants;     // 1: fast open; 2: also without precise seeking (a coarse seek elsewhere)
    };
    for (const Case& c : {Case{"op1a_mpeg2.mxf", -1, 2}, Case{"partitions.mxf", 300, 1},
                          Case{"atom_a.mxf", -1, 2}, Case{"atom_v.mxf", 10, 2}}) {
        auto read = [&](OpenFile& f) {
            SelectPlayable(f.parser);
            if (c.seekTo >= 0) {
                EXPECT_EQ(f.parser.Seek(c.seekTo, 1, f.parser.Streams().front()->trackId),
                          MXF_S_OK);
            }
            return ReadAll(f.parser).packets;
        };
        OpenFile plain;
        ASSERT_TRUE(plain.Open(c.file)) << c.file;
        const auto expected = read(plain);
        ASSERT_FALSE(expected.empty()) << c.file;
        for (int variant = 0; variant < c.variants; ++variant) {
            SCOPED_TRACE(std::string(c.file) + (variant == 0 ? " fast open" : " no precise seek"));
            OpenFile f;
            if (variant == 0)
                f.parser.m_bFastOpen = 1;
            else
                f.parser.m_bPreciseSeek = 0;
            ASSERT_TRUE(f.Open(c.file));
            const auto got = read(f);
            ASSERT_EQ(got.size(), expected.size());
            for (size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].md5, expected[i].md5);
                // Without precise seeking MPEG-2 times come from the temporal
                // references instead of the index.
                if (variant == 0) {
                    EXPECT_EQ(got[i].time, expected[i].time);
                }
            }
        }
    }
}

}  // namespace
