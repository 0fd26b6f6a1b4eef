// The filter on GStreamer's RTSP mounts: AMR-NB and AMR-WB frames, AAC in
// MPEG4-GENERIC as GStreamer packs it, and the graph's controls while the
// session plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>

#include "graph_fixture.h"
#include "testsupport/bytes.h"
#include "testsupport/media.h"
#include "testsupport/media_compare.h"

namespace {

class MountTest : public rtpgraph::GraphTest {};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

struct AmrCase {
    const char* file;
    const char* header;
    int streamType;
    DWORD rate;
};

class AmrMountTest : public rtpgraph::GraphTest, public ::testing::WithParamInterface<AmrCase> {};

TEST_P(AmrMountTest, FramesBehindTheStorageHeaderEqualTheSource) {
    const AmrCase& c = GetParam();
    const std::vector<BYTE> source = testsupport::ReadBytes(testsupport::MediaPath("rtp", c.file));
    const size_t header = std::strlen(c.header);
    ASSERT_GT(source.size(), header + 100);
    ASSERT_EQ(0, std::memcmp(source.data(), c.header, header));
    LoadMount({"--amr", testsupport::MediaPath("rtp", c.file)});
    ASSERT_EQ(1, demux->GetPinCount());
    RtpProgramInfo* info = nullptr;
    ASSERT_EQ(S_OK, demux->GetStreamInfo(15, &info));
    EXPECT_EQ(c.streamType, info->firstTrack->streamType);
    RenderOutputs();
    const CMediaType type = Sink(u"Audio")->ConnectedType();
    const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(type.Format());
    EXPECT_EQ(c.rate, wfx->nSamplesPerSec);
    EXPECT_EQ(1, wfx->nChannels);
    ASSERT_EQ(S_OK, control->Run());
    // One track waits for no sender report: every frame arrives.
    const LONG frames = static_cast<LONG>(source.size() - header);
    EXPECT_TRUE(Sink(u"Audio")->WaitFor(
        [frames](const testsupport::SinkRecord& r) {
            LONG total = 0;
            for (const auto& s : r.samples) total += s.size;
            return total >= frames;
        },
        60000));
    control->Stop();
    std::vector<BYTE> got(c.header, c.header + header);
    const std::vector<BYTE> received = Received(u"Audio");
    got.insert(got.end(), received.begin(), received.end());
    EXPECT_EQ(source, got);
    // Each frame one sample, timed 20 ms after the one before.
    const auto samples = Sink(u"Audio")->Record().samples;
    ASSERT_GE(samples.size(), 2u);
    EXPECT_EQ(200000, samples[1].start - samples[0].start);
}

INSTANTIATE_TEST_SUITE_P(Codecs, AmrMountTest,
                         ::testing::Values(AmrCase{"sweep.amr", "#!AMR\n", 201, 8000},
                                           AmrCase{"sweep.awb", "#!AMR-WB\n", 202, 16000}));

TEST_F(MountTest, GStreamersMpeg4GenericGivesItsAacTrack) {
    LoadMount({"--media", testsupport::MediaPath("rtp", "long.mp4"), "--audio", "generic"});
    ASSERT_EQ(2, demux->GetPinCount());
    RtpProgramInfo* info = nullptr;
    ASSERT_EQ(S_OK, demux->GetStreamInfo(15, &info));
    ASSERT_NE(nullptr, info->firstTrack->next);
    EXPECT_EQ(203, info->firstTrack->next->streamType);
    RenderOutputs();
    const CMediaType type = Sink(u"Audio")->ConnectedType();
    // GStreamer's config may carry the extension's sync word behind the two bytes.
    ASSERT_GE(type.FormatLength(), 20u);
    EXPECT_EQ(type.FormatLength() - 18,
              reinterpret_cast<const WAVEFORMATEX*>(type.Format())->cbSize);
    EXPECT_EQ(0x12, type.Format()[18]);
    EXPECT_EQ(0x10, type.Format()[19]);
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_TRUE(Sink(u"Audio")->WaitForSamples(20, 60000));
    control->Stop();
    // A run of ffprobe's access-unit sizes, from wherever the first sender
    // report let delivery begin.
    std::vector<std::string> sizes;
    for (const auto& s : Sink(u"Audio")->Record().samples) sizes.push_back(std::to_string(s.size));
    const std::vector<std::string> expected =
        Lines(testsupport::ReadText(testsupport::MediaPath("rtp", "long_audio_sizes.txt")));
    sizes.pop_back();  // the stop may cut the last one short of its neighbours
    EXPECT_NE(expected.end(),
              std::search(expected.begin(), expected.end(), sizes.begin(), sizes.end()));
}

TEST_F(MountTest, PauseSeekAndStopWhilePlaying) {
    LoadMount({"--media", testsupport::MediaPath("rtp", "long.mp4"), "--audio", "latm"});
    RenderOutputs();
    testsupport::RecordingSink* video = Sink(u"Video");
    ASSERT_NE(nullptr, video);
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_TRUE(video->WaitForSamples(5, 60000));
    // Pause holds the session; Run again goes on from there.
    ASSERT_EQ(S_OK, control->Pause());
    const size_t paused = video->Record().samples.size();
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_TRUE(video->WaitForSamples(paused + 5, 60000));

    // Stop, then Run: the session plays again.
    ASSERT_EQ(S_OK, control->Stop());
    const size_t stopped = video->Record().samples.size();
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_TRUE(video->WaitForSamples(stopped + 5, 60000));

    // Seek(5 s): the server's answer is the actual start, and what comes
    // next is the clip from there.
    LONGLONG actual = 0;
    int flag = 0;
    const size_t before = video->Record().samples.size();
    ASSERT_EQ(S_OK, demux->Seek(50000000, &actual, nullptr, &flag));
    EXPECT_EQ(1, flag);
    EXPECT_GE(actual, 40000000);
    EXPECT_LE(actual, 50000000);
    // What follows the seek decodes to the clip from a key frame at or
    // before 5 s (4 s or 5 s here); frames sent before the seek may come
    // first, so the run is looked for as more arrive.
    const std::vector<std::string> source = testsupport::FrameChecksums(
        testsupport::ReadText(testsupport::MediaPath("rtp", "long_video.framemd5")));
    ASSERT_EQ(300u, source.size());
    std::vector<std::string> got;
    bool found = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (size_t want = before + 20; !found && std::chrono::steady_clock::now() < deadline;
         want += 20) {
        video->WaitForSamples(want, 5000);
        const auto samples = video->Record().samples;
        std::vector<BYTE> after;
        for (size_t i = before; i < samples.size(); ++i)
            after.insert(after.end(), samples[i].bytes.begin(), samples[i].bytes.end());
        got = rtpgraph::DecodeH264(root, after);
        for (int key = 100; key <= 125; key += 25)
            found = found || std::search(got.begin(), got.end(), source.begin() + key,
                                         source.begin() + key + 8) != got.end();
    }
    control->Stop();
    std::string indices;
    for (const std::string& md5 : got)
        indices +=
            std::to_string(std::find(source.begin(), source.end(), md5) - source.begin()) + " ";
    EXPECT_TRUE(found) << "decoded after the seek: " << indices;
}

}  // namespace
