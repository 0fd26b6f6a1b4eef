// Seeking the MXF splitter in a running or paused graph, and Stop.
#include <libavcodec/codec_id.h>

#include "mxf_test_support.h"
#include "mxf_graph.h"
#include "mxf_splitter.h"
#include "testsupport/fake_clock.h"

namespace {

using mxfgraph::MxfGraphTest;
using mxftest::MediaPath;
using testsupport::SinkRecord;

constexpr REFERENCE_TIME kSecond = 10000000;

// ffprobe's key frame times of the first video stream, in 100 ns.
std::vector<REFERENCE_TIME> KeyFrames(const std::string& path) {
    std::vector<REFERENCE_TIME> keys;
    for (const auto& line :
         mxftest::Lines(mxftest::Run("ffprobe -v error -select_streams v:0 -show_entries "
                                     "packet=pts_time,flags -of csv=p=0 '" +
                                     path + "'"))) {
        auto f = mxftest::Split(line, ',');
        if (f.size() >= 2 && f[1].find('K') != std::string::npos)
            keys.push_back(static_cast<REFERENCE_TIME>(std::stod(f[0]) * kSecond + 0.5));
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

HRESULT SeekTo(IMediaSeeking* s, REFERENCE_TIME start) {
    return s->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, 0);
}

class MxfSeek : public MxfGraphTest, public ::testing::WithParamInterface<bool> {};

// Paused (false) or running (true): the seek flushes, the next samples open a
// segment at the seek time and start at the key frame at or before it.
TEST_P(MxfSeek, FlushesAndRestartsAtTheKeyFrame) {
    const std::string path = MediaPath("op1a_mpeg2.mxf");
    ASSERT_NO_FATAL_FAILURE(Open(path));
    auto* video = Sink(u"Video");
    auto* audio = Sink(u"Audio");
    video->HoldSamples(3);  // playback stays mid-file until the seek
    audio->HoldSamples(3);
    ASSERT_EQ(S_OK, GetParam() ? control->Run() : control->Pause());
    ASSERT_TRUE(video->WaitFor([](const SinkRecord& r) { return r.held == 3; }));

    const REFERENCE_TIME target = 1 * kSecond;
    IMediaSeeking* vs = Seeking(u"Video");
    IMediaSeeking* as = Seeking(u"Audio");
    ASSERT_TRUE(vs && as);
    ASSERT_EQ(S_OK, SeekTo(vs, target));
    // The same request through the audio pin is dropped unless a packet came between.
    ASSERT_EQ(S_OK, SeekTo(as, target));
    video->ReleaseHeld();
    audio->ReleaseHeld();
    if (!GetParam()) {
        ASSERT_EQ(S_OK, control->Run());
    }
    ASSERT_TRUE(WaitAllEnded());
    vs->Release();
    as->Release();

    REFERENCE_TIME key = 0;
    for (REFERENCE_TIME k : KeyFrames(path))
        if (k <= target) key = k;
    for (auto* sink : {video, audio}) {
        const SinkRecord r = sink->Record();
        EXPECT_GE(r.beginFlushes, 1);
        EXPECT_LE(r.beginFlushes, 2);
        EXPECT_EQ(r.beginFlushes, r.endFlushes);
        EXPECT_EQ(1, r.endOfStreams);
    }
    // Only the pin that takes the first packet of a pull run opens a segment.
    ASSERT_FALSE(video->Record().segments.empty());
    EXPECT_EQ(target, video->Record().segments.back().start);
    EXPECT_TRUE(audio->Record().segments.empty());
    // The first video sample after the seek: the key frame, rebased on the target.
    const SinkRecord v = video->Record();
    const int lastSegment = static_cast<int>(v.segments.size()) - 1;
    const auto first = std::find_if(v.samples.begin(), v.samples.end(),
                                    [&](const auto& s) { return s.segment == lastSegment; });
    ASSERT_NE(first, v.samples.end());
    EXPECT_TRUE(first->discontinuity);
    EXPECT_TRUE(first->sync);
    EXPECT_EQ(key - target, first->start);
    EXPECT_EQ(first->start < 0, first->preroll);
}

INSTANTIATE_TEST_SUITE_P(State, MxfSeek, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Running" : "Paused"; });

TEST_F(MxfGraphTest, SeekRoundsToTheNearestEditUnit) {
    // Intra-only D-10 at 1/25 s: 0.5 s is edit unit 13 (12.5 away from zero).
    ASSERT_NO_FATAL_FAILURE(Open(MediaPath("d10.mxf")));
    IMediaSeeking* vs = Seeking(u"Video");
    ASSERT_EQ(S_OK, SeekTo(vs, kSecond / 2));
    vs->Release();
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_TRUE(WaitAllEnded());
    const SinkRecord v = Sink(u"Video")->Record();
    ASSERT_FALSE(v.samples.empty());
    EXPECT_EQ(13 * kSecond / 25 - kSecond / 2, v.samples.front().start);
    EXPECT_EQ(25u - 13u, v.samples.size());
}

// At 59.94 fps the short edit unit of the 48 kHz cycle stands where the file
// puts it: after a seek to edit units 2 to 4 the audio starts at ffprobe's time.
TEST_F(MxfGraphTest, AudioAfterASeekFollowsTheFilesOwnSampleCycle) {
    const std::string path = MediaPath("ntsc60.mxf");
    std::vector<LONGLONG> pts;  // audio packet times in 1/48000 s, one per edit unit
    for (const auto& line : mxftest::Lines(mxftest::Run(
             "ffprobe -v error -select_streams a:0 -show_entries packet=pts -of csv=p=0 '" + path +
             "'")))
        pts.push_back(std::stoll(line));
    ASSERT_GE(pts.size(), 5u);
    for (int unit : {2, 3, 4}) {
        SCOPED_TRACE(unit);
        ReleaseGraph();
        SetUp();
        ASSERT_NO_FATAL_FAILURE(Open(path));
        const REFERENCE_TIME target = unit * kSecond * 1001 / 60000;
        IMediaSeeking* vs = Seeking(u"Video");
        ASSERT_EQ(S_OK, SeekTo(vs, target));
        vs->Release();
        ASSERT_EQ(S_OK, control->Run());
        ASSERT_TRUE(WaitAllEnded());
        const SinkRecord a = Sink(u"Audio")->Record();
        ASSERT_FALSE(a.samples.empty());
        EXPECT_EQ(pts[static_cast<size_t>(unit)] * kSecond / 48000 - target,
                  a.samples.front().start);
    }
}

TEST_F(MxfGraphTest, StopHalfASecondPastTheStopPositionEndsTheTrack) {
    ASSERT_NO_FATAL_FAILURE(Open(MediaPath("d10.mxf")));
    IMediaSeeking* vs = Seeking(u"Video");
    REFERENCE_TIME start = 0, stop = kSecond / 5;
    ASSERT_EQ(S_OK, vs->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop,
                                     AM_SEEKING_AbsolutePositioning));
    LONGLONG duration = 0;
    EXPECT_EQ(S_OK, vs->GetDuration(&duration));
    EXPECT_EQ(stop, duration);
    vs->Release();
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_TRUE(Sink(u"Video")->WaitForEndOfStream());
    // Frames up to the first one starting at stop + 0.5 s (0.72 s, the 19th).
    EXPECT_EQ(19u, Sink(u"Video")->Record().samples.size());
}

TEST_F(MxfGraphTest, StopRewindsAndASecondRunPlaysFromTheStart) {
    ASSERT_NO_FATAL_FAILURE(Open(MediaPath("op1a_mpeg2.mxf")));
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_TRUE(WaitAllEnded());
    const SinkRecord first = Sink(u"Video")->Record();
    ASSERT_EQ(S_OK, control->Stop());
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_TRUE(Sink(u"Video")->WaitForEndOfStream(2));
    const SinkRecord both = Sink(u"Video")->Record();
    ASSERT_EQ(2 * first.samples.size(), both.samples.size());
    for (size_t i = 0; i < first.samples.size(); ++i) {
        EXPECT_EQ(first.samples[i].md5, both.samples[first.samples.size() + i].md5);
        EXPECT_EQ(first.samples[i].start, both.samples[first.samples.size() + i].start);
    }
}

// The position clock, on a clock the test moves: it runs at the rate the
// seeking set while running and stands still while paused. The filter is made
// in this process so its clock can be read.
TEST_F(MxfGraphTest, PositionClockRunsAtTheRate) {
    testsupport::FakeClock clock;  // outlives every graph that uses it
    for (double rate : {1.0, 2.0}) {
        SCOPED_TRACE(rate);
        if (!graph) SetUp();
        ASSERT_EQ(S_OK, graph->RemoveFilter(splitter));
        splitter->Release();
        HRESULT hr = S_OK;
        auto* own = static_cast<CMXFSplitter*>(CMXFSplitter::CreateInstance(nullptr, &hr));
        ASSERT_TRUE(own && SUCCEEDED(hr));
        own->NonDelegatingAddRef();
        splitter = own;
        ASSERT_EQ(S_OK, graph->AddFilter(splitter, u"Velquin MXF Splitter"));
        ASSERT_NO_FATAL_FAILURE(Open(MediaPath("op1a_mpeg2.mxf")));

        clock.now = 10 * kSecond;
        auto* media = mxfgraph::Query<IMediaFilter>(graph, IID_IMediaFilter);
        ASSERT_EQ(S_OK, media->SetSyncSource(&clock));
        media->Release();
        IMediaSeeking* vs = Seeking(u"Video");
        ASSERT_EQ(S_OK, vs->SetRate(rate));
        vs->Release();

        ASSERT_EQ(S_OK, control->Run());
        const REFERENCE_TIME atRun = own->UpdatePosition();
        clock.now += kSecond / 2;
        EXPECT_EQ(atRun + static_cast<REFERENCE_TIME>(rate * kSecond / 2), own->UpdatePosition());
        ASSERT_EQ(S_OK, control->Pause());
        const REFERENCE_TIME paused = own->UpdatePosition();
        clock.now += kSecond / 2;
        EXPECT_EQ(paused, own->UpdatePosition());
        ASSERT_TRUE(WaitAllEnded());
        ASSERT_EQ(S_OK, control->Stop());
        EXPECT_EQ(0, own->UpdatePosition());
        ReleaseGraph();
    }
}

}  // namespace
