// Seeking Wmdemux through its output pins while the graph runs: key frames,
// new segments, the leading pin, stop positions, the end and the rate.
#include <gtest/gtest.h>

#include <algorithm>

#include "asf_graph.h"

namespace {

using testsupport::RecordedSample;
using testsupport::SinkRecord;

constexpr REFERENCE_TIME kSecond = 10000000;

class WmdemuxSeeking : public asfgraph::AsfGraphTest {
protected:
    void OpenRunning(const char* name, size_t samplesFirst = 5) {
        file = asftest::MediaPath(name);
        Open(file);
        ASSERT_EQ(S_OK, control->Run());
        for (auto& s : sinks) ASSERT_TRUE(s.second->WaitForSamples(samplesFirst, 20000));
    }
    HRESULT SeekVia(const char16_t* pin, REFERENCE_TIME start, DWORD stopFlags = 0,
                    REFERENCE_TIME stop = 0) {
        IMediaSeeking* seeking = Seeking(pin);
        if (!seeking) return E_NOINTERFACE;
        HRESULT hr =
            seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, stopFlags);
        seeking->Release();
        return hr;
    }
    // Waits for the n-th new segment and the end of stream after it.
    bool WaitSegmentEnded(testsupport::RecordingSink* sink, size_t segments, int ends) {
        return sink->WaitFor(
            [&](const SinkRecord& r) {
                return r.segments.size() >= segments && r.endOfStreams >= ends;
            },
            30000);
    }
    // ffprobe's last video key frame at or before t.
    static REFERENCE_TIME KeyFrameAtOrBefore(const asftest::Reference& ref, REFERENCE_TIME t) {
        REFERENCE_TIME key = -1;
        for (const asftest::RefPacket& p : ref.packets)
            if (p.type == 1 && p.key && p.ptsMs * 10000 <= t) key = std::max(key, p.ptsMs * 10000);
        return key;
    }
    static std::vector<RecordedSample> InSegment(const SinkRecord& r, int segment) {
        std::vector<RecordedSample> out;
        for (const RecordedSample& s : r.samples)
            if (s.segment == segment) out.push_back(s);
        return out;
    }
    std::string file;
};

TEST_F(WmdemuxSeeking, RunningSeekStartsAtTheLastKeyFrameWithANewSegment) {
    OpenRunning("wmv2_wmav2.asf");
    const REFERENCE_TIME target = 3 * kSecond + 3000000;
    ASSERT_EQ(S_OK, SeekVia(u"Video", target));
    // The same request through the audio pin is absorbed: no second flush.
    ASSERT_EQ(S_OK, SeekVia(u"Audio", target));
    auto* video = Sink(u"Video");
    ASSERT_TRUE(WaitSegmentEnded(video, 2, 1));
    ASSERT_TRUE(WaitAllEnded());
    const SinkRecord r = video->Record();
    EXPECT_EQ(r.beginFlushes, 1);
    EXPECT_EQ(r.endOfStreams, 1);
    ASSERT_EQ(r.segments.size(), 2u);
    const std::vector<RecordedSample> after = InSegment(r, 1);
    ASSERT_FALSE(after.empty());
    EXPECT_TRUE(after.front().discontinuity);
    EXPECT_TRUE(after.front().sync);
    const REFERENCE_TIME key = KeyFrameAtOrBefore(asftest::LoadReference(file), target);
    ASSERT_GE(key, 0);
    EXPECT_EQ(r.segments[1].start + after.front().start, key);
    EXPECT_EQ(r.segments[1].rate, 1.0);
    EXPECT_EQ(Sink(u"Audio")->Record().beginFlushes, 1);
}

TEST_F(WmdemuxSeeking, StopPositionIsHandedToTheParserHalfASecondLate) {
    OpenRunning("wmv2_wmav2.asf");
    // 5 s absolute, stop 2 s later (incremental): the parser gets 2.5 s
    // (past the segment's start), the segment says 7 s.
    ASSERT_EQ(S_OK, SeekVia(u"Video", 5 * kSecond, AM_SEEKING_IncrementalPositioning, 2 * kSecond));
    auto* video = Sink(u"Video");
    ASSERT_TRUE(WaitSegmentEnded(video, 2, 1));
    const SinkRecord r = video->Record();
    ASSERT_EQ(r.segments.size(), 2u);
    const int seek = 1;
    EXPECT_EQ(r.segments[seek].stop, 7 * kSecond);
    REFERENCE_TIME last = 0;
    for (const RecordedSample& s : InSegment(r, seek))
        if (s.hasStart) last = std::max(last, s.start + r.segments[seek].start);
    // Relative to where the new segment starts (the key frame found).
    last -= r.segments[seek].start;
    EXPECT_GT(last, 2 * kSecond);
    EXPECT_LE(last, 2 * kSecond + kSecond / 2);
    // The extra bit is taken with the start and refused with the stop.
    IMediaSeeking* seeking = Seeking(u"Video");
    LONGLONG pos = 0;
    EXPECT_EQ(E_INVALIDARG,
              seeking->SetPositions(&pos, AM_SEEKING_AbsolutePositioning, &pos,
                                    AM_SEEKING_AbsolutePositioning | AM_SEEKING_SeekToKeyFrame));
    LONGLONG duration = -1;
    GUID byte = TIME_FORMAT_BYTE;
    ASSERT_EQ(S_OK, seeking->SetTimeFormat(&byte));
    EXPECT_EQ(S_OK, seeking->GetDuration(&duration));
    EXPECT_EQ(duration, 0);
    EXPECT_EQ(E_NOTIMPL, seeking->GetCurrentPosition(&pos));
    seeking->Release();
}

// Start and stop in one call pause the reading once: one flush, one new
// segment, and it carries the new start (a resume between the two changes
// would deliver a segment with the old start first). Repeated: that
// delivery depends on timing.
TEST_F(WmdemuxSeeking, StartAndStopTogetherFlushOnceWithTheNewStart) {
    OpenRunning("wmv2_wmav2.asf");
    auto* video = Sink(u"Video");
    const asftest::Reference ref = asftest::LoadReference(file);
    const REFERENCE_TIME targets[] = {2 * kSecond, 5 * kSecond};
    for (int round = 0; round < 12; ++round) {
        const REFERENCE_TIME target = targets[round % 2];
        const SinkRecord before = video->Record();
        const size_t seg = before.segments.size();
        ASSERT_EQ(S_OK, SeekVia(u"Video", target, AM_SEEKING_IncrementalPositioning, kSecond));
        ASSERT_TRUE(video->WaitFor(
            [&](const SinkRecord& r) {
                return r.segments.size() > seg &&
                       std::any_of(r.samples.begin(), r.samples.end(),
                                   [&](const RecordedSample& s) {
                                       return s.segment == static_cast<int>(seg);
                                   });
            },
            20000))
            << "round " << round;
        const SinkRecord r = video->Record();
        EXPECT_EQ(r.beginFlushes, before.beginFlushes + 1) << "round " << round;
        ASSERT_EQ(r.segments.size(), seg + 1) << "round " << round;
        EXPECT_EQ(r.segments[seg].stop, target + kSecond) << "round " << round;
        const std::vector<RecordedSample> after = InSegment(r, static_cast<int>(seg));
        ASSERT_FALSE(after.empty());
        EXPECT_TRUE(after.front().discontinuity);
        EXPECT_EQ(r.segments[seg].start + after.front().start, KeyFrameAtOrBefore(ref, target))
            << "round " << round;
    }
}

TEST_F(WmdemuxSeeking, PastTheEndEndsTheStreamAtOnce) {
    OpenRunning("wmv2_wmav2.asf");
    ASSERT_EQ(S_OK, SeekVia(u"Video", 60 * kSecond));
    ASSERT_TRUE(WaitAllEnded());
    for (auto& [name, sink] : sinks) {
        const SinkRecord r = sink->Record();
        EXPECT_EQ(r.endOfStreams, 1);
        // Nothing after the flush: end of stream came without samples.
        const int beforeFlush = static_cast<int>(r.samples.size());
        EXPECT_TRUE(std::none_of(r.samples.begin(), r.samples.end(), [](const RecordedSample& s) {
            return s.segment > 0;
        })) << beforeFlush;
    }
}

TEST_F(WmdemuxSeeking, RateTwoGoesToTheVideoSegmentOnlyAndFourIsRefused) {
    OpenRunning("wmv2_wmav2.asf");
    IMediaSeeking* seeking = Seeking(u"Video");
    EXPECT_EQ(E_NOTIMPL, seeking->SetRate(4.0));
    EXPECT_EQ(E_NOTIMPL, seeking->SetRate(0.0));
    ASSERT_EQ(S_OK, seeking->SetRate(2.0));
    double rate = 0;
    EXPECT_EQ(S_OK, seeking->GetRate(&rate));
    EXPECT_EQ(rate, 2.0);
    seeking->Release();
    ASSERT_EQ(S_OK, SeekVia(u"Video", 2 * kSecond));
    ASSERT_TRUE(WaitAllEnded());
    const SinkRecord v = Sink(u"Video")->Record();
    const SinkRecord a = Sink(u"Audio")->Record();
    ASSERT_EQ(v.segments.size(), 2u);
    ASSERT_EQ(a.segments.size(), 2u);
    EXPECT_EQ(v.segments[1].rate, 2.0);
    EXPECT_EQ(a.segments[1].rate, 1.0);
}

TEST_F(WmdemuxSeeking, BroadcastFilesAreNotSeekable) {
    OpenRunning("broadcast.asf", 1);
    EXPECT_EQ(E_NOTIMPL, SeekVia(u"Video", kSecond, AM_SEEKING_AbsolutePositioning, 2 * kSecond));
    // A start alone is answered S_OK (its result is dropped) and changes nothing.
    EXPECT_EQ(S_OK, SeekVia(u"Video", kSecond));
    ASSERT_TRUE(WaitAllEnded());
    EXPECT_EQ(Sink(u"Video")->Record().beginFlushes, 0);
}

TEST_F(WmdemuxSeeking, SlowVideoSinkKeepsAudioWithinHalfASecond) {
    file = asftest::MediaPath("wmv2_wmav2.asf");
    Open(file);
    auto* video = Sink(u"Video");
    auto* audio = Sink(u"Audio");
    video->Block(true);
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_TRUE(video->WaitForSamples(1, 20000));
    // Give audio time to run ahead if nothing held it back.
    ASSERT_FALSE(audio->WaitFor([](const SinkRecord& r) { return r.endOfStreams > 0; }, 700));
    const REFERENCE_TIME firstVideo = video->Record().samples.front().start;
    for (const RecordedSample& s : audio->Record().samples) {
        if (s.hasStart) {
            EXPECT_LT(s.start, firstVideo + kSecond / 2);
        }
    }
    video->Block(false);
    video->ReleaseHeld();
    ASSERT_TRUE(WaitAllEnded());
}

}  // namespace
