// The current position: the clock while running, the frame on the screen
// from the last-sample record, and the record's ring.
#include "fake_clock.h"
#include "graph_fixture.h"
#include "renderer_parts.h"

namespace {

class GraphPositionTest : public GraphTest {
protected:
    void SetUp() override {
        GraphTest::SetUp();
        lastSample = Query<IRavoLastSample>();
        seekingItf = Query<IMediaSeeking>();
        ASSERT_TRUE(lastSample && seekingItf);
    }
    void TearDown() override {
        if (lastSample) lastSample->Release();
        if (seekingItf) seekingItf->Release();
        GraphTest::TearDown();
    }
    // Source and video renderer on the fake clock; the renderer's scripted
    // seeking is the graph's seeking target.
    void BuildOnClock() {
        source = Add("source", 0, 1);
        video = Add("video", 1, 0, kOfferVideoWindow);
        Connect(source, 0, video, 0);
        AttachParts(video, &seeking, nullptr);
        IMediaFilter* mf = Query<IMediaFilter>();
        ASSERT_EQ(S_OK, mf->SetSyncSource(&clock));
        mf->Release();
    }
    LONGLONG Position() {
        LONGLONG p = -1;
        EXPECT_EQ(S_OK, seekingItf->GetCurrentPosition(&p));
        return p;
    }

    FakeClock clock;
    FakeQualProp quality;
    ScriptSeeking seeking;
    IRavoLastSample* lastSample = nullptr;
    IMediaSeeking* seekingItf = nullptr;
};

TEST_F(GraphPositionTest, WithoutAClockThereIsNoPositionInAnyState) {
    LONGLONG p = 0;
    EXPECT_EQ(E_NOTIMPL, seekingItf->GetCurrentPosition(&p));
    EXPECT_EQ(E_POINTER, seekingItf->GetCurrentPosition(nullptr));
}

TEST_F(GraphPositionTest, RecordMembersNeedARenderer) {
    EXPECT_EQ(E_FAIL, lastSample->NewSegment());
    EXPECT_EQ(E_FAIL, lastSample->SetLastSample(0, 0));
    FakeClock notARenderer;
    EXPECT_EQ(E_NOINTERFACE, lastSample->SetRenderer(&notARenderer));
    EXPECT_EQ(S_OK, lastSample->SetRenderer(&quality));
    EXPECT_EQ(S_OK, lastSample->NewSegment());
    EXPECT_EQ(S_OK, lastSample->SetRenderer(nullptr));
    EXPECT_EQ(E_FAIL, lastSample->SetLastSample(0, 0));
}

TEST_F(GraphPositionTest, RunningFollowsTheClockTimesTheRate) {
    BuildOnClock();
    clock.now = 1000000;  // the run begins 10 ms earlier, at 900000
    ASSERT_EQ(S_OK, control->Run());
    clock.now = 900000 + 10000000;
    EXPECT_EQ(10000000, Position());
    seeking.rate = 2.0;
    EXPECT_EQ(20000000, Position());
    ASSERT_EQ(S_OK, control->Stop());
}

TEST_F(GraphPositionTest, RunningReportsTheFrameOnTheScreen) {
    struct Case {
        LONGLONG clockPos;
        LONGLONG expected;
    } cases[] = {
        {266666, 0},       // not yet two thirds of the way to the next frame
        {266667, 400000},  // past two thirds: the next frame
        {500000, 500000},  // past the newest sample: the clock
        {-100, -100},      // before the first sample: the clock
    };
    BuildOnClock();
    clock.now = 1000000;
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_EQ(S_OK, lastSample->SetRenderer(&quality));
    ASSERT_EQ(S_OK, lastSample->SetLastSample(0, 400000));
    ASSERT_EQ(S_OK, lastSample->SetLastSample(400000, 800000));
    for (const Case& c : cases) {
        clock.now = 900000 + c.clockPos;
        EXPECT_EQ(c.expected, Position()) << c.clockPos;
    }
    ASSERT_EQ(S_OK, control->Stop());
}

TEST_F(GraphPositionTest, PausingOutOfRunningKeepsTheFrameShown) {
    BuildOnClock();
    clock.now = 1000000;
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_EQ(S_OK, lastSample->SetRenderer(&quality));
    for (LONGLONG t : {0, 400000, 800000})
        ASSERT_EQ(S_OK, lastSample->SetLastSample(t, t + 400000));
    quality.drawn = 2;
    clock.now = 900000 + 500000;
    ASSERT_EQ(S_OK, control->Pause());
    EXPECT_EQ(400000, Position());
    clock.now = 900000 + 5000000;  // the clock no longer matters
    EXPECT_EQ(400000, Position());
    ASSERT_EQ(S_OK, control->Stop());
}

// The renderer has drawn every sample it was given (or one more, reported
// late): no count says which is shown, the clock does.
TEST_F(GraphPositionTest, PausingAfterEverySampleWasDrawnKeepsTheNewestDue) {
    struct Case {
        const char* name;
        LONGLONG seekTo;  // -1: none
        int drawn;
        LONGLONG clockPos;  // since the run began
        LONGLONG expected;
    } const cases[] = {
        {"all drawn, the clock past the newest", -1, 3, 1000000, 800000},
        {"one drawn before its report", -1, 4, 1000000, 800000},
        {"the newest not yet due", -1, 2, 600000, 400000},
        {"after a seek, counts from before it", 7000000, 170, 1000000, 7800000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();  // a new graph for each case
        SetUp();
        BuildOnClock();
        ASSERT_EQ(S_OK, lastSample->SetRenderer(&quality));
        if (c.seekTo >= 0) {
            ASSERT_EQ(S_OK, control->Pause());
            LONGLONG at = c.seekTo;
            ASSERT_EQ(S_OK, seekingItf->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr,
                                                     AM_SEEKING_NoPositioning));
        }
        clock.now = 1000000;
        ASSERT_EQ(S_OK, control->Run());
        for (LONGLONG t : {0, 400000, 800000})
            ASSERT_EQ(S_OK, lastSample->SetLastSample(t, t + 400000));
        quality.drawn = c.drawn;
        clock.now = 900000 + c.clockPos;
        ASSERT_EQ(S_OK, control->Pause());
        EXPECT_EQ(c.expected, Position());
        clock.now += 5000000;  // paused, the clock no longer matters
        EXPECT_EQ(c.expected, Position());
        ASSERT_EQ(S_OK, control->Stop());
    }
}

TEST_F(GraphPositionTest, PausedWithoutARendererReadsTheRunStart) {
    BuildOnClock();
    clock.now = 1000000;
    ASSERT_EQ(S_OK, control->Run());
    clock.now = 900000 + 3000000;
    ASSERT_EQ(S_OK, control->Pause());
    EXPECT_EQ(3000000, Position());
    ASSERT_EQ(S_OK, control->Stop());
}

TEST_F(GraphPositionTest, RingWrapsAfterAThousandSamples) {
    BuildOnClock();
    ASSERT_EQ(S_OK, control->Pause());
    ASSERT_EQ(S_OK, lastSample->SetRenderer(&quality));
    for (LONGLONG i = 0; i < 1000; ++i) ASSERT_EQ(S_OK, lastSample->SetLastSample(1000 + i, 0));
    EXPECT_EQ(1000, Position());
    // The 1001st sample lands in slot 0 and becomes the shown start.
    ASSERT_EQ(S_OK, lastSample->SetLastSample(77777, 0));
    EXPECT_EQ(77777, Position());
    ASSERT_EQ(S_OK, control->Stop());
}

TEST_F(GraphPositionTest, NearlyFullRecordCatchesUpWithTheRenderer) {
    BuildOnClock();
    ASSERT_EQ(S_OK, control->Pause());
    ASSERT_EQ(S_OK, lastSample->SetRenderer(&quality));
    quality.drawn = 985;
    quality.dropped = 5;
    for (LONGLONG i = 0; i < 998; ++i) ASSERT_EQ(S_OK, lastSample->SetLastSample(i * 10, 0));
    // 990 frames gone, 8 waiting: sample 989 is the one shown.
    EXPECT_EQ(9890, Position());
    ASSERT_EQ(S_OK, control->Stop());
}

TEST_F(GraphPositionTest, CountsThatDoNotFitLeaveTheRecordAlone) {
    BuildOnClock();
    ASSERT_EQ(S_OK, control->Pause());
    ASSERT_EQ(S_OK, lastSample->SetRenderer(&quality));
    quality.drawn = 5000;  // more frames than samples
    for (LONGLONG i = 0; i < 998; ++i) ASSERT_EQ(S_OK, lastSample->SetLastSample(100 + i, 0));
    EXPECT_EQ(100, Position());
    ASSERT_EQ(S_OK, control->Stop());
}

}  // namespace
