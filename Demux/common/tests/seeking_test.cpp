// Splitter seeking: flags, formats and which hooks a position change calls.
#include <gtest/gtest.h>

#include <vector>

#include "demux/splitter_seeking.h"

namespace {

using demux::CSplitterSeeking;

// Records the hooks; the owner is a plain object that counts nothing.
class Hooked : public CSplitterSeeking {
public:
    Hooked() : CSplitterSeeking(nullptr, &lock) {}
    // Each position hook adds one letter to calls, so the string shows which hooks ran and in what
    // order; "ES" means stop before start.
    HRESULT ChangeStart() override {
        calls.push_back('S');
        return S_OK;
    }
    HRESULT ChangeStop() override {
        calls.push_back('E');
        return stopResult;
    }
    // The hook judges m_dRateSeeking, not an argument, so the new rate has to be stored before the
    // hook is called.
    HRESULT ChangeRate() override { return m_dRateSeeking <= 0 ? E_NOTIMPL : S_OK; }
    HRESULT SetNewSegmentTimes(const REFERENCE_TIME*, const REFERENCE_TIME*) override {
        return S_OK;
    }
    REFERENCE_TIME Start() const { return m_rtStart; }
    REFERENCE_TIME Stop() const { return m_rtStop; }
    CCritSec lock;
    std::string calls;
    HRESULT stopResult = S_OK;
};

// Each row asks for start 5 s and stop 10 s, in 100 ns units, and only the flags and the stop
// hook's result differ. The hook string and the stored times are checked along with the return
// code, because a refused request must call no hook and leave both positions as they were.
TEST(SplitterSeeking, SetPositionsFlagsAndHooks) {
    constexpr REFERENCE_TIME s5 = 50000000, s10 = 100000000;
    struct Case {
        DWORD startFlags, stopFlags;
        HRESULT stopResult;
        HRESULT expect;
        std::string calls;
        REFERENCE_TIME start, stop;
    };
    const REFERENCE_TIME kNone = CSplitterSeeking::kNoStop;
    // In the third row the stop is incremental, so it counts from the new start: 50000000 +
    // 100000000 = 150000000. In the last row the stop hook fails, so the start hook is not called
    // and the start, though requested as absolute, is back at 0.
    const Case cases[] = {
        {AM_SEEKING_AbsolutePositioning | AM_SEEKING_SeekToKeyFrame, 0, S_OK, S_OK, "S", s5, kNone},
        {AM_SEEKING_AbsolutePositioning, AM_SEEKING_AbsolutePositioning | AM_SEEKING_SeekToKeyFrame,
         S_OK, E_INVALIDARG, "", 0, kNone},
        {AM_SEEKING_AbsolutePositioning, AM_SEEKING_IncrementalPositioning, S_OK, S_OK, "ES", s5,
         s5 + s10},
        {0, AM_SEEKING_AbsolutePositioning, S_OK, S_OK, "E", 0, s10},
        {AM_SEEKING_IncrementalPositioning, 0, S_OK, E_INVALIDARG, "", 0, kNone},
        {AM_SEEKING_AbsolutePositioning, AM_SEEKING_AbsolutePositioning, E_FAIL, E_FAIL, "E", 0,
         kNone},  // rolled back
    };
    for (const Case& c : cases) {
        // A fresh object for each row gives the starting state the expectations rely on: start 0,
        // stop kNoStop and an empty hook string.
        Hooked h;
        h.stopResult = c.stopResult;
        REFERENCE_TIME start = s5, stop = s10;
        EXPECT_EQ(c.expect, h.SetPositions(&start, c.startFlags, &stop, c.stopFlags))
            << c.startFlags << "/" << c.stopFlags;
        EXPECT_EQ(c.calls, h.calls);
        EXPECT_EQ(c.start, h.Start());
        EXPECT_EQ(c.stop, h.Stop());
        EXPECT_EQ(s5, start);  // times are never written back
    }
}

TEST(SplitterSeeking, FormatsDurationAndRate) {
    Hooked h;
    h.SetSegment(20000000, 70000000);
    h.SetByteLength(12345);
    LONGLONG d = 0;
    EXPECT_EQ(S_OK, h.GetDuration(&d));
    // The duration is the segment's length, 70000000 - 20000000, and not its end.
    EXPECT_EQ(50000000, d);
    EXPECT_EQ(70000000, h.StopPosition());
    EXPECT_EQ(E_FAIL, h.IsFormatSupported(&TIME_FORMAT_FRAME));
    EXPECT_EQ(E_INVALIDARG, h.SetTimeFormat(&TIME_FORMAT_FRAME));
    // From here GetDuration answers in bytes. The refused frame format just before must not have
    // changed the format in use.
    ASSERT_EQ(S_OK, h.SetTimeFormat(&TIME_FORMAT_BYTE));
    EXPECT_EQ(S_OK, h.GetDuration(&d));
    EXPECT_EQ(12345, d);
    // The 99 makes it visible that a conversion from bytes to media time succeeds and writes 0.
    LONGLONG t = 99;
    EXPECT_EQ(S_OK, h.ConvertTimeFormat(&t, &TIME_FORMAT_MEDIA_TIME, 500, &TIME_FORMAT_BYTE));
    EXPECT_EQ(0, t);
    EXPECT_EQ(S_FALSE, h.ConvertTimeFormat(&t, nullptr, 500, &TIME_FORMAT_BYTE));
    EXPECT_EQ(E_FAIL, h.ConvertTimeFormat(&t, &TIME_FORMAT_NONE, 500, &TIME_FORMAT_BYTE));
    EXPECT_EQ(E_NOTIMPL, h.GetCurrentPosition(&t));
    LONGLONG a = 0, b = 0;
    EXPECT_EQ(E_NOTIMPL, h.GetPositions(&a, &b));
    EXPECT_EQ(E_NOTIMPL, h.SetRate(-1.0));
    double rate = 0;
    h.GetRate(&rate);
    // The refused rate stays stored: GetRate returns -1.0 although SetRate failed.
    EXPECT_EQ(-1.0, rate);
    DWORD caps = 0;
    h.GetCapabilities(&caps);
    EXPECT_EQ(0x3Fu, caps);
}

}  // namespace
