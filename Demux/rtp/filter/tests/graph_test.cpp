// The filter in a real graph, fed by ffmpeg's RTP sender through a session
// description: the pins' formats, the H.264 that decodes to the source's
// frames, the AAC access units and the end of the session.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include "graph_fixture.h"
#include "testsupport/bytes.h"
#include "testsupport/media.h"
#include "testsupport/media_compare.h"
#include "testsupport/net/free_port.h"
#include "testsupport/process.h"

namespace {

using testsupport::FrameChecksums;

class GraphTest : public rtpgraph::GraphTest {
protected:
    void SetUp() override {
        rtpgraph::GraphTest::SetUp();
        media = testsupport::MediaPath("rtp", "av.mp4");
    }
    // ffmpeg's command that sends the clip's tracks to a port pair each.
    std::string SendCommand(int port, const std::string& extra, const std::string& sdp) {
        return "ffmpeg -nostdin -v error -y " + extra + " -i '" + media +
               "' -map 0:v -c copy -f rtp -rtpflags send_bye rtp://127.0.0.1:" +
               std::to_string(port) +
               " -map 0:a -c copy -f rtp -rtpflags send_bye rtp://127.0.0.1:" +
               std::to_string(port + 2) + " -sdp_file '" + sdp + "'";
    }

    std::string media;
};

TEST_F(GraphTest, DescriptionSessionDeliversTheSourcesFrames) {
    const int port = nettest::FreeUdpPortAligned(4);
    ASSERT_NE(0, port);
    // A first run to nowhere writes the description the real run will match.
    const std::string sdp = root + "/av.sdp";
    int status = -1;
    testsupport::RunCommand(SendCommand(port + 40, "-t 0.1", sdp), &status, 60);
    ASSERT_EQ(0, status);
    std::string text = testsupport::ReadText(sdp);
    const std::string from = std::to_string(port + 40), to = std::to_string(port);
    for (size_t at; (at = text.find("m=video " + from)) != std::string::npos;)
        text.replace(at + 8, from.size(), to);
    const std::string fromA = std::to_string(port + 42), toA = std::to_string(port + 2);
    for (size_t at; (at = text.find("m=audio " + fromA)) != std::string::npos;)
        text.replace(at + 8, fromA.size(), toA);
    std::ofstream(sdp) << text;

    const std::u16string wide(sdp.begin(), sdp.end());
    ASSERT_EQ(S_OK, demux->LoadSDP(wide.c_str(), u"127.0.0.1"));
    // The session listens from here, and ends after a silence: the sender
    // starts at once (what arrives before Run waits in the rings).
    sender = std::thread([this, port, sdp] {
        testsupport::RunCommand(SendCommand(port, "-re", sdp + ".sent"), nullptr, 60);
    });
    ASSERT_EQ(2, demux->GetPinCount());
    RenderOutputs();
    // Formats: the video block's size and frame time, the audio config.
    CMediaType vt = Sink(u"Video")->ConnectedType();
    ASSERT_EQ(FORMAT_VideoInfo2, *vt.FormatType());
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(vt.Format());
    EXPECT_EQ(320, vih->bmiHeader.biWidth);
    EXPECT_EQ(240, vih->bmiHeader.biHeight);
    EXPECT_EQ(400000, vih->AvgTimePerFrame);
    CMediaType at = Sink(u"Audio")->ConnectedType();
    const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(at.Format());
    EXPECT_EQ(2, wfx->nChannels);
    EXPECT_EQ(44100u, wfx->nSamplesPerSec);
    // The AudioSpecificConfig is ffmpeg's extradata, as its description writes it.
    const size_t config = text.find("config=");
    ASSERT_NE(std::string::npos, config);
    const std::vector<BYTE> asc =
        rtp::DecodeHex(text.substr(config + 7, text.find_first_of("\r\n;", config) - config - 7));
    ASSERT_EQ(asc.size(), wfx->cbSize);
    EXPECT_EQ(0, std::memcmp(asc.data(), at.Format() + 18, asc.size()));

    ASSERT_EQ(S_OK, control->Run());
    ASSERT_TRUE(Sink(u"Video")->WaitForEndOfStream(1, 60000));
    ASSERT_TRUE(Sink(u"Audio")->WaitForEndOfStream(1, 60000));
    sender.join();

    // The H.264 decodes to the source's frames.
    const testsupport::SinkRecord video = Sink(u"Video")->Record();
    std::vector<BYTE> es;
    for (const auto& s : video.samples) es.insert(es.end(), s.bytes.begin(), s.bytes.end());
    const std::string esFile = root + "/received.h264";
    testsupport::WriteBytes(esFile, es);
    const std::string got = testsupport::RunCommand("ffmpeg -nostdin -v error -f h264 -i '" +
                                                    esFile + "' -f framemd5 -");
    const std::string source =
        testsupport::ReadText(testsupport::MediaPath("rtp", "av_video.framemd5"));
    EXPECT_EQ(FrameChecksums(source), FrameChecksums(got));
    ASSERT_FALSE(video.samples.empty());
    EXPECT_TRUE(video.samples[0].discontinuity);
    // AAC access units equal ffprobe's packet sizes, with rising times.
    const testsupport::SinkRecord audio = Sink(u"Audio")->Record();
    std::vector<std::string> sizes;
    for (const auto& s : audio.samples) sizes.push_back(std::to_string(s.size));
    std::vector<std::string> expected;
    std::istringstream in(
        testsupport::ReadText(testsupport::MediaPath("rtp", "av_audio_sizes.txt")));
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) expected.push_back(line);
    // ffmpeg's sender keeps its last few units buffered when it ends.
    ASSERT_GE(sizes.size() + 8, expected.size());
    ASSERT_LE(sizes.size(), expected.size());
    expected.resize(sizes.size());
    EXPECT_EQ(expected, sizes);
    // A track that began before the one that set the base time starts below
    // zero, in preroll.
    REFERENCE_TIME last = std::numeric_limits<REFERENCE_TIME>::min();
    for (const auto& s : audio.samples) {
        if (!s.hasStart) continue;
        EXPECT_GT(s.start, last);
        EXPECT_EQ(s.start < 0, s.preroll);
        EXPECT_EQ(s.start + 1, s.stop);
        last = s.start;
    }
}

TEST_F(GraphTest, RtspMountOfGStreamerPlaysAndTearsDown) {
    const std::string clip = testsupport::MediaPath("rtp", "long.mp4");
    ASSERT_TRUE(server.StartScript("tools/rtp/rtsp_server.py", {"--media", clip, "--audio", "latm"},
                                   "/usr/bin/python3"));
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(server.port()) + "/stream";
    ASSERT_EQ(S_OK, demux->Load(std::u16string(url.begin(), url.end()).c_str(), nullptr));
    ASSERT_EQ(2, demux->GetPinCount());
    int payload = 0;
    demux->GetPayloadType(&payload);
    EXPECT_EQ(RTP_PAYLOAD_ES, payload);
    RtpProgramInfo* info = nullptr;
    ASSERT_EQ(S_OK, demux->GetStreamInfo(15, &info));
    ASSERT_NE(nullptr, info->firstTrack);
    ASSERT_NE(nullptr, info->firstTrack->next);
    EXPECT_EQ(205, info->firstTrack->next->streamType);  // MP4A-LATM
    RenderOutputs();
    CMediaType at = Sink(u"Audio")->ConnectedType();
    const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(at.Format());
    EXPECT_EQ(44100u, wfx->nSamplesPerSec);
    ASSERT_GE(wfx->cbSize, 2);
    EXPECT_EQ(0x12, at.Format()[18]);  // AAC-LC 44.1 kHz stereo, from the StreamMuxConfig
    EXPECT_EQ(0x10, at.Format()[19]);
    ASSERT_EQ(S_OK, control->Run());
    // Packets before each track's first sender report are dropped; then
    // the H.264 decodes to the source's frames from a key frame on.
    ASSERT_TRUE(Sink(u"Video")->WaitForSamples(60, 60000));
    ASSERT_TRUE(Sink(u"Audio")->WaitForSamples(10, 60000));
    control->Stop();
    const testsupport::SinkRecord video = Sink(u"Video")->Record();
    // Joined between key frames, delivery begins at the key frame's
    // parameter sets: nothing goes before that the decoder cannot use.
    ASSERT_GE(video.samples[0].bytes.size(), 5u);
    EXPECT_EQ(
        (std::vector<BYTE>{0, 0, 0, 1, 0x67}),
        std::vector<BYTE>(video.samples[0].bytes.begin(), video.samples[0].bytes.begin() + 5));
    std::vector<BYTE> es;
    for (const auto& s : video.samples) es.insert(es.end(), s.bytes.begin(), s.bytes.end());
    const std::string esFile = root + "/rtsp.h264";
    testsupport::WriteBytes(esFile, es);
    std::vector<std::string> got = FrameChecksums(testsupport::RunCommand(
        "ffmpeg -nostdin -v error -f h264 -i '" + esFile + "' -f framemd5 -"));
    std::vector<std::string> source =
        FrameChecksums(testsupport::ReadText(testsupport::MediaPath("rtp", "long_video.framemd5")));
    ASSERT_GE(got.size(), 5u);
    got.pop_back();  // the last frame may be cut short by the stop
    const auto first = std::find(source.begin(), source.end(), got[0]);
    ASSERT_NE(source.end(), first);
    const size_t index = static_cast<size_t>(first - source.begin());
    EXPECT_EQ(0u, index % 25);  // a key frame
    ASSERT_LE(index + got.size(), source.size());
    EXPECT_EQ(std::vector<std::string>(first, first + static_cast<long>(got.size())), got);
}

}  // namespace
