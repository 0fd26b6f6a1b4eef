// Seeking the filter's pins, paused and running; stop positions; Stop.
#include <fstream>

#include "omni_graph.h"
#include "testsupport/media.h"

namespace omnitest {
namespace {

constexpr REFERENCE_TIME kSecond = 10000000;

class OmniSeeking : public OmniGraphTest {
protected:
    void Open() {
        std::string why;
        if (!testsupport::FindMedia("omni", "clip.mp4", &path, &why)) GTEST_SKIP() << why;
        ref = LoadReference(path);
        ASSERT_EQ(S_OK, Load(path));
        RenderOutputs();
        opened = true;
    }
    // The last key frame of the video stream whose pts is at or before t.
    REFERENCE_TIME KeyFrameAtOrBefore(REFERENCE_TIME t) {
        const RefStream& s = ref.streams[static_cast<size_t>(omni->VideoStream())];
        REFERENCE_TIME best = 0;
        std::ifstream packets(path + ".packets");
        for (std::string line; std::getline(packets, line);) {
            if (line.rfind("0,", 0) != 0 || line.find(",K") == std::string::npos) continue;
            const REFERENCE_TIME pts = ToRefTime(std::stoll(line.substr(2)), s);
            if (pts <= t && pts > best) best = pts;
        }
        return best;
    }
    HRESULT SeekTo(REFERENCE_TIME t) {
        IMediaSeeking* seeking = Seeking(u"Video");
        if (!seeking) return E_NOINTERFACE;
        REFERENCE_TIME start = t, stop = 0;
        HRESULT hr = seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop,
                                           AM_SEEKING_NoPositioning);
        seeking->Release();
        return hr;
    }
    // The video samples delivered after the last new segment.
    std::vector<testsupport::RecordedSample> AfterLastSegment(const testsupport::SinkRecord& r) {
        std::vector<testsupport::RecordedSample> out;
        const int last = static_cast<int>(r.segments.size()) - 1;
        for (const auto& s : r.samples)
            if (s.segment == last) out.push_back(s);
        return out;
    }

    std::string path;
    Reference ref;
    bool opened = false;
};

// Seeks paused or running to t: a new segment at t, then the key frame at
// or before t, timed from t.
class OmniSeekAt : public OmniSeeking, public ::testing::WithParamInterface<bool> {};

TEST_P(OmniSeekAt, FirstSampleIsTheKeyFrameBeforeThePosition) {
    const bool running = GetParam();
    Open();
    ASSERT_TRUE(opened);
    const REFERENCE_TIME t = running ? kSecond * 3 / 10 : kSecond * 12 / 10;
    // Downstream holds what it gets, so the file cannot end before the seek.
    for (auto& s : sinks) s.second->HoldSamples(3);
    ASSERT_EQ(S_OK, running ? control->Run() : control->Pause());
    ASSERT_TRUE(Sink(u"Video")->WaitForSamples(1));
    ASSERT_EQ(S_OK, SeekTo(t));
    for (auto& s : sinks) {
        s.second->HoldSamples(0);
        s.second->ReleaseHeld();
    }
    if (!running) {
        ASSERT_EQ(S_OK, control->Run());
    }
    ASSERT_TRUE(WaitAllEnded());
    const testsupport::SinkRecord r = Sink(u"Video")->Record();
    ASSERT_FALSE(r.segments.empty());
    EXPECT_EQ(t, r.segments.back().start);
    const auto after = AfterLastSegment(r);
    ASSERT_FALSE(after.empty());
    EXPECT_TRUE(after[0].discontinuity);
    EXPECT_TRUE(after[0].sync);
    // Times count from the seek position; the key frame before it is preroll.
    EXPECT_EQ(KeyFrameAtOrBefore(t) - t, after[0].start);
    EXPECT_EQ(after[0].start < 0, after[0].preroll);
    EXPECT_EQ(1, r.endOfStreams);
    EXPECT_EQ(1, Sink(u"Audio")->Record().endOfStreams);
}

INSTANTIATE_TEST_SUITE_P(PausedOrRunning, OmniSeekAt, ::testing::Bool());

TEST_F(OmniSeeking, StopPositionEndsBothStreams) {
    Open();
    ASSERT_TRUE(opened);
    IMediaSeeking* seeking = Seeking(u"Video");
    ASSERT_NE(nullptr, seeking);
    REFERENCE_TIME start = 0, stop = kSecond / 2;
    ASSERT_EQ(S_OK, seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop,
                                          AM_SEEKING_AbsolutePositioning));
    LONGLONG got = 0;
    EXPECT_EQ(S_OK, seeking->GetStopPosition(&got));
    EXPECT_EQ(stop, got);
    seeking->Release();
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_TRUE(WaitAllEnded());
    const auto video = Sink(u"Video")->Record();
    const size_t all = ref.streams[static_cast<size_t>(omni->VideoStream())].packets.size();
    ASSERT_LT(video.samples.size(), all);
    // A stream ends on its first sample past the stop position plus half a second.
    for (const auto& s : video.samples) EXPECT_LE(s.start, stop + kSecond / 2 + kSecond / 5);
    EXPECT_EQ(1, video.endOfStreams);
    EXPECT_EQ(1, Sink(u"Audio")->Record().endOfStreams);
}

TEST_F(OmniSeeking, StopRewindsForTheNextRun) {
    Open();
    ASSERT_TRUE(opened);
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_TRUE(WaitAllEnded());
    const size_t first = Sink(u"Video")->Record().samples.size();
    ASSERT_EQ(S_OK, control->Stop());
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_TRUE(Sink(u"Video")->WaitForEndOfStream(2, 20000));
    const auto r = Sink(u"Video")->Record();
    ASSERT_EQ(2 * first, r.samples.size());
    EXPECT_EQ(r.samples[0].start, r.samples[first].start);
    EXPECT_EQ(r.samples[0].md5, r.samples[first].md5);
}

}  // namespace
}  // namespace omnitest
