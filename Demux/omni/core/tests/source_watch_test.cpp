// The infinite-mode watches and the next-source rule.
#include <gtest/gtest.h>

#include "omnicore/source_watch.h"

namespace omni {
namespace {

TEST(SourceWatch, ProgramTimeOutNeedsAPinAndAStaleStamp) {
    InfiniteWatch w;
    EXPECT_FALSE(w.ProgramTimedOut(1000, 500, true, true));  // stamps start now
    EXPECT_EQ(1000, w.programVideoMs);
    EXPECT_EQ(1000, w.programAudioMs);
    w.programVideoMs = 0;                                     // a video packet arrived
    EXPECT_FALSE(w.ProgramTimedOut(1500, 500, true, true));   // exactly the limit
    EXPECT_FALSE(w.ProgramTimedOut(1501, 500, true, false));  // audio has no pin
    EXPECT_TRUE(w.ProgramTimedOut(1501, 500, true, true));
    w.sendVideoMs = 100;
    EXPECT_TRUE(w.SendTimedOut(601, 500, true, false));
    EXPECT_FALSE(w.SendTimedOut(601, 500, false, true));
    w.Clear();
    EXPECT_EQ(0, w.programVideoMs + w.programAudioMs + w.sendVideoMs + w.sendAudioMs);
}

TEST(SourceWatch, RepeatedStartTimesInAWindowOfFifty) {
    for (int repeats : {2, 3}) {
        SCOPED_TRACE(repeats);
        InfiniteWatch w;
        bool reset = false;
        for (int i = 0; i < kPtsWindow; ++i) {
            const int64_t start = i <= repeats ? 1000 : 1000 + i * 400000LL;  // `repeats` repeats
            reset = w.DuplicatedPts(true, start, 2);
            if (i < kPtsWindow - 1) {
                EXPECT_FALSE(reset) << i;
            }
        }
        EXPECT_EQ(repeats > 2, reset);
        // A full window is emptied by the next packet, which counts nothing.
        EXPECT_FALSE(w.DuplicatedPts(true, 1000, 2));
        EXPECT_TRUE(w.videoHistory.empty());
        EXPECT_TRUE(w.audioHistory.empty());
    }
}

TEST(SourceWatch, NextSourceRotates) {
    struct Case {
        int inUse, backups, next;
    } cases[] = {{-1, 0, 0}, {0, 0, 0}, {-1, 2, 1}, {0, 2, 1}, {1, 2, 2}, {2, 2, 0}, {5, 2, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.next, NextSource(c.inUse, c.backups)) << c.inUse << "/" << c.backups;
    }
}

}  // namespace
}  // namespace omni
