// The source-splitters' puller: what its owner hears of commands. A step
// blocked when a pause comes sees it pending; the steps of a run never do,
// however the threads are scheduled.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "demux/packet/packet_puller.h"

namespace {

using namespace std::chrono_literals;

class Owner : public demux::packet::IPullerOwner {
public:
    int PullStep(bool first) override {
        if (pending) {
            if (first) ++firstStepsPending;
            // A blocked read giving up for the command.
            return 0;
        }
        ++steps;
        std::this_thread::sleep_for(100us);
        return 0;
    }
    void PullEndOfStream() override { ++endsOfStream; }
    void PullBeginFlush() override {}
    void PullEndFlush() override {}
    void PullCommandPending(bool value) override {
        if (value) ++commands;
        pending = value;
    }
    bool WaitForSteps(int count) const {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (steps < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        return steps >= count;
    }

    std::atomic<bool> pending{false};
    std::atomic<int> steps{0};
    std::atomic<int> firstStepsPending{0};
    std::atomic<int> commands{0};
    std::atomic<int> endsOfStream{0};
};

TEST(PacketPuller, RunStepsNeverSeeTheirOwnCommandPending) {
    Owner owner;
    demux::packet::CImplPuller puller(&owner);
    for (int round = 1; round <= 30; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(S_OK, puller.Start());
        ASSERT_TRUE(owner.WaitForSteps(owner.steps + 3));
        ASSERT_EQ(S_OK, puller.Pause());
        EXPECT_FALSE(owner.pending);  // the pause was taken
    }
    EXPECT_EQ(0, owner.firstStepsPending);
    EXPECT_EQ(60, owner.commands);
    EXPECT_EQ(S_OK, puller.Stop());
    EXPECT_FALSE(owner.pending);
    EXPECT_EQ(0, owner.endsOfStream);
}

}  // namespace
