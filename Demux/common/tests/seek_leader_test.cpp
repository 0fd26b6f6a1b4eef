// Which pin steers a seek, and the rates a pulling splitter takes.
#include <gtest/gtest.h>

#include "demux/splitter_seeking.h"

namespace {

TEST(SeekLeader, FirstPinLeadsUntilResetAndPeersAreAbsorbed) {
    demux::CSeekLeader leader;
    int video = 0, audio = 0;
    EXPECT_TRUE(leader.Claim(&video));
    EXPECT_FALSE(leader.Claim(&audio));  // the same request through the peer
    EXPECT_TRUE(leader.Claim(&video));   // the leader seeks again
    leader.Reset();
    EXPECT_TRUE(leader.Claim(&audio));
    EXPECT_EQ(leader.Leader(), &audio);
    EXPECT_FALSE(leader.Claim(&video));
}

TEST(SeekLeader, RatesBetweenZeroAndFourAreAccepted) {
    struct Case {
        double rate;
        bool accepted;
    };
    for (const Case& c : {Case{-1.0, false}, Case{0.0, false}, Case{0.5, true}, Case{1.0, true},
                          Case{2.0, true}, Case{3.99, true}, Case{4.0, false}, Case{8.0, false}})
        EXPECT_EQ(demux::IsSeekingRateAccepted(c.rate), c.accepted) << c.rate;
}

}  // namespace
