// Seeking Speechdemux through its "Audio" pin: the byte a time starts at,
// the new segment and discontinuity of a running seek, stop-only changes,
// seeks while stopped, Stop then Run, and the answers of IMediaSeeking.
#include <gtest/gtest.h>

#include <algorithm>

#include "speech_graph.h"
#include "testsupport/bytes.h"

namespace {

using namespace speechtest;
using testsupport::RecordedSample;
using testsupport::SinkRecord;

// The two open helpers fill file and bytes, which the expected data is later cut from, so one of
// them must run before Swapped or any comparison.
class SpeechSeeking : public SpeechGraphTest {
protected:
    void OpenLpcmStereo() {
        file = MediaPath("s16be_2ch.pcm");
        bytes = testsupport::ReadWholeFile(file);
        ASSERT_EQ(S_OK, SetLpcm({2, 16, 48000}, static_cast<LONGLONG>(bytes.size())));
        OpenKept(file);
    }
    void OpenAmr() {
        file = MediaPath("long7.amr");
        bytes = testsupport::ReadWholeFile(file);
        OpenKept(file);
    }
    // The stop flags are 0, so the stop value is ignored and only the start moves. The time is
    // passed by value, so a position written back does not reach the caller.
    HRESULT SeekTo(REFERENCE_TIME t, DWORD flags = AM_SEEKING_AbsolutePositioning) {
        IMediaSeeking* seeking = Seeking(u"Audio");
        LONGLONG stop = 0;
        HRESULT hr = seeking->SetPositions(&t, flags, &stop, 0);
        seeking->Release();
        return hr;
    }
    // Ends are counted over the life of the sink, not per run, so a test waits for 1, then 2, then
    // 3.
    bool WaitEnds(int n) { return Sink(u"Audio")->WaitForEndOfStream(n, 20000); }
    // This is the expected output from byte from onwards. The offset must be even, or the pairs
    // would straddle two 16-bit samples.
    std::vector<BYTE> Swapped(size_t from) const {
        std::vector<BYTE> b(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end());
        for (size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
        return b;
    }
    // The result points into the record, which must outlive it. It is null when the segment
    // received no samples.
    static const RecordedSample* FirstIn(const SinkRecord& r, int segment) {
        for (const RecordedSample& s : r.samples)
            if (s.segment == segment) return &s;
        return nullptr;
    }
    std::string file;
    std::vector<BYTE> bytes;
};

TEST_F(SpeechSeeking, RunningSeekStartsAtTheAlignedByteAfterANewSegment) {
    struct Case {
        const char* name;
        bool amr;
        REFERENCE_TIME target;
        size_t byte;
        REFERENCE_TIME start;
    };
    // AMR at 12800 bit/s takes 1600 bytes a second after the 6 of the magic; LPCM takes 192000, so
    // half a second is byte 96000.
    const Case cases[] = {
        {"amr 1 s", true, kSecond, 1606, kSecond},
        {"amr 0", true, 0, 6, 0},
        {"lpcm 0.5 s", false, kSecond / 2, 96000, kSecond / 2},
        {"lpcm 0", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReleaseGraph();
        SetUp();
        if (c.amr)
            OpenAmr();
        else
            OpenLpcmStereo();
        ASSERT_EQ(S_OK, control->Run());
        // The file has been delivered to its end when the seek comes, so the splitter must start
        // reading again, not just change its place.
        ASSERT_TRUE(WaitEnds(1));
        ASSERT_EQ(S_OK, SeekTo(c.target));
        ASSERT_TRUE(WaitEnds(2));
        const SinkRecord r = Sink(u"Audio")->Record();
        // The single flush belongs to the seek; the first run starts without one.
        EXPECT_EQ(r.beginFlushes, 1);
        ASSERT_EQ(r.segments.size(), 2u);
        EXPECT_EQ(r.segments[1].start, c.start);
        EXPECT_EQ(r.segments[1].rate, 1.0);
        const RecordedSample* first = FirstIn(r, 1);
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(first->discontinuity);
        EXPECT_EQ(first->start, 0);  // relative to the segment
        const std::vector<BYTE> after = Joined(r, 1);
        // AMR passes unchanged from the target byte, while LPCM arrives with its sample bytes
        // swapped.
        if (c.amr)
            EXPECT_TRUE(after ==
                        std::vector<BYTE>(bytes.begin() + static_cast<std::ptrdiff_t>(c.byte),
                                          bytes.end()));
        else
            EXPECT_TRUE(after == Swapped(c.byte));
        IMediaSeeking* seeking = Seeking(u"Audio");
        LONGLONG now = -1;
        EXPECT_EQ(S_OK, seeking->GetCurrentPosition(&now));
        // The position is the start of the last seek, although the data has since been delivered
        // to its end.
        EXPECT_EQ(now, c.start);
        seeking->Release();
    }
}

TEST_F(SpeechSeeking, StopOnlyChangesDoNotMoveTheReading) {
    OpenLpcmStereo();
    auto* sink = Sink(u"Audio");
    // The sink holds back the first sample, so the splitter is still in the middle of the file
    // when the stop changes. Without this it could have finished already and the test would show
    // nothing.
    sink->Block(true);
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_TRUE(sink->WaitForSamples(1, 20000));
    IMediaSeeking* seeking = Seeking(u"Audio");
    LONGLONG stop = kSecond / 10;
    EXPECT_EQ(S_OK, seeking->SetPositions(nullptr, 0, &stop, AM_SEEKING_AbsolutePositioning));
    LONGLONG duration = 0, stopPosition = 0;
    seeking->GetDuration(&duration);
    EXPECT_EQ(S_OK, seeking->GetStopPosition(&stopPosition));
    // The call succeeds, yet the stop position stays at the duration, not at 0.1 s.
    EXPECT_EQ(stopPosition, duration);
    seeking->Release();
    sink->Block(false);
    sink->ReleaseHeld();
    ASSERT_TRUE(WaitEnds(1));
    const SinkRecord r = sink->Record();
    EXPECT_EQ(r.beginFlushes, 0);
    EXPECT_EQ(r.segments.size(), 1u);
    // No flush, no second segment and the whole file, including what lies after 0.1 s: the new
    // stop does not cut the data.
    EXPECT_TRUE(Joined(r) == Swapped(0));
}

TEST_F(SpeechSeeking, StopRewindsAndASeekWhileStoppedStartsThere) {
    OpenLpcmStereo();
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_TRUE(WaitEnds(1));
    // The seek moves the start away from 0, so the later run from the beginning proves that Stop
    // rewinds.
    ASSERT_EQ(S_OK, SeekTo(kSecond / 2));
    ASSERT_TRUE(WaitEnds(2));
    // Stop then Run: from the start again, stamped from 0.
    ASSERT_EQ(S_OK, control->Stop());
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_TRUE(WaitEnds(3));
    SinkRecord r = Sink(u"Audio")->Record();
    ASSERT_EQ(r.segments.size(), 3u);
    EXPECT_EQ(r.segments[2].start, 0);
    ASSERT_NE(FirstIn(r, 2), nullptr);
    EXPECT_EQ(FirstIn(r, 2)->start, 0);
    EXPECT_TRUE(FirstIn(r, 2)->discontinuity);
    EXPECT_TRUE(Joined(r, 2) == Swapped(0));

    // A seek while stopped: the next run starts at its byte and time.
    ASSERT_EQ(S_OK, control->Stop());
    ASSERT_EQ(S_OK, SeekTo(kSecond / 4));
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_TRUE(WaitEnds(4));
    r = Sink(u"Audio")->Record();
    ASSERT_EQ(r.segments.size(), 4u);
    EXPECT_EQ(r.segments[3].start, kSecond / 4);
    ASSERT_NE(FirstIn(r, 3), nullptr);
    EXPECT_EQ(FirstIn(r, 3)->start, 0);
    // A quarter of a second at 192000 bytes a second is byte 48000.
    EXPECT_TRUE(Joined(r, 3) == Swapped(48000));
}

TEST_F(SpeechSeeking, RateGoesWithTheNextSegmentAndNonPositiveRatesAreRefused) {
    OpenAmr();
    IMediaSeeking* seeking = Seeking(u"Audio");
    EXPECT_EQ(E_NOTIMPL, seeking->SetRate(0.0));
    EXPECT_EQ(E_NOTIMPL, seeking->SetRate(-1.0));
    double rate = 0;
    EXPECT_EQ(S_OK, seeking->GetRate(&rate));
    // GetRate returns the last value given, even though SetRate refused it.
    EXPECT_EQ(rate, -1.0);
    EXPECT_EQ(S_OK, seeking->SetRate(2.0));
    seeking->Release();
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_TRUE(WaitEnds(1));
    // The seek opens the segment that has to carry the rate set before the run.
    ASSERT_EQ(S_OK, SeekTo(2 * kSecond));
    ASSERT_TRUE(WaitEnds(2));
    const SinkRecord r = Sink(u"Audio")->Record();
    ASSERT_EQ(r.segments.size(), 2u);
    EXPECT_EQ(r.segments[1].start, 0);
    EXPECT_EQ(r.segments[1].rate, 2.0);
}

TEST_F(SpeechSeeking, AnswersOfTheSeekingInterface) {
    OpenAmr();
    IMediaSeeking* s = Seeking(u"Audio");
    ASSERT_NE(s, nullptr);
    const REFERENCE_TIME duration = 20 * kSecond;
    for (const GUID* f : {&TIME_FORMAT_MEDIA_TIME, &TIME_FORMAT_BYTE, &TIME_FORMAT_FRAME})
        EXPECT_EQ(S_OK, s->IsFormatSupported(f));
    EXPECT_EQ(E_FAIL, s->IsFormatSupported(&TIME_FORMAT_SAMPLE));
    // Bytes count as a supported format but cannot be chosen; the interface keeps working in media
    // time.
    EXPECT_EQ(E_INVALIDARG, s->SetTimeFormat(&TIME_FORMAT_BYTE));
    EXPECT_EQ(S_OK, s->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME));
    EXPECT_EQ(S_OK, s->IsUsingTimeFormat(&TIME_FORMAT_MEDIA_TIME));
    DWORD caps = 0;
    EXPECT_EQ(S_OK, s->GetCapabilities(&caps));
    EXPECT_EQ(caps, 0x3Fu);

    struct Convert {
        const GUID* to;
        const GUID* from;
        HRESULT hr;
        LONGLONG value;
    };
    // Media time to itself returns the value given. An unknown target format fails and a null
    // source gives S_FALSE, and both leave the target as it was.
    const Convert converts[] = {
        {&TIME_FORMAT_BYTE, &TIME_FORMAT_MEDIA_TIME, S_OK, 0},
        {&TIME_FORMAT_MEDIA_TIME, &TIME_FORMAT_BYTE, S_OK, 0},
        {&TIME_FORMAT_FRAME, &TIME_FORMAT_MEDIA_TIME, S_OK, 0},
        {&TIME_FORMAT_MEDIA_TIME, &TIME_FORMAT_MEDIA_TIME, S_OK, 1234},
        {&TIME_FORMAT_NONE, &TIME_FORMAT_MEDIA_TIME, E_FAIL, 77},
        {&TIME_FORMAT_MEDIA_TIME, nullptr, S_FALSE, 77},
    };
    for (const Convert& c : converts) {
        // 77 marks a target that was not written, as it differs from both 0 and the 1234 passed
        // in.
        LONGLONG target = 77;
        EXPECT_EQ(c.hr, s->ConvertTimeFormat(&target, c.to, 1234, c.from));
        EXPECT_EQ(target, c.value);
    }

    LONGLONG d = 0, stop = 0, current = -1, earliest = -1;
    EXPECT_EQ(S_OK, s->GetDuration(&d));
    EXPECT_EQ(d, duration);
    EXPECT_EQ(S_OK, s->GetStopPosition(&stop));
    EXPECT_EQ(stop, duration);
    // Either pointer of GetAvailable may be null when the caller wants only the other value.
    EXPECT_EQ(S_OK, s->GetAvailable(nullptr, &stop));
    EXPECT_EQ(stop, duration);
    EXPECT_EQ(S_OK, s->GetAvailable(&earliest, nullptr));
    EXPECT_EQ(earliest, 0);

    // A relative step back past the start seeks to 0; positions report the
    // requested start.
    LONGLONG step = -5 * kSecond;
    EXPECT_EQ(S_OK, s->SetPositions(&step, AM_SEEKING_RelativePositioning, nullptr, 0));
    EXPECT_EQ(S_OK, s->GetPositions(&current, nullptr));
    EXPECT_EQ(current, 0);
    // 1.01 s is 1616 bytes into the data, inside a frame; the seek goes back to byte 1600 of the
    // data, which is 1 s.
    LONGLONG target = kSecond + 100000;
    EXPECT_EQ(S_OK, s->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, 0));
    EXPECT_EQ(S_OK, s->GetPositions(&current, &stop));
    EXPECT_EQ(current, kSecond);  // the aligned start's time
    EXPECT_EQ(stop, duration);
    EXPECT_EQ(S_OK, s->GetCurrentPosition(&current));
    EXPECT_EQ(current, kSecond);
    // An absolute stop without the key frame flag is accepted in the test of stop-only changes;
    // with the flag added the call is refused.
    EXPECT_EQ(E_INVALIDARG,
              s->SetPositions(&target, AM_SEEKING_AbsolutePositioning, &stop,
                              AM_SEEKING_AbsolutePositioning | AM_SEEKING_SeekToKeyFrame));
    // A null start is allowed only when its flags are 0, as in a stop-only change; here they ask
    // for a position that is not given.
    EXPECT_EQ(E_POINTER, s->SetPositions(nullptr, AM_SEEKING_AbsolutePositioning, nullptr, 0));
    s->Release();
}

}  // namespace
