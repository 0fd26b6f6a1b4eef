// Truncated and bit-flipped files through the whole filter: connection may
// fail, playback may end early, but nothing crashes or hangs.
#include <random>

#include "mxf_test_support.h"
#include "mxf_graph.h"

namespace {

using mxfgraph::MxfGraphTest;
using mxftest::MediaPath;

class MxfCorruption : public MxfGraphTest, public ::testing::WithParamInterface<const char*> {
protected:
    // Plays the bytes to the end (or to an early end) within a bound.
    void Play(std::vector<BYTE> bytes) {
        ReleaseGraph();
        SetUp();
        reader = testsupport::FaultReaderFilter::Create(std::move(bytes));
        ASSERT_EQ(S_OK, graph->AddFilter(reader, u"Reader"));
        if (FAILED(ConnectSplitter(reader->Output()))) return;
        RenderOutputs();
        if (sinks.empty()) return;
        ASSERT_TRUE(SUCCEEDED(control->Run()));
        EXPECT_TRUE(WaitAllEnded(20000));
        EXPECT_TRUE(SUCCEEDED(control->Stop()));
    }
};

TEST_P(MxfCorruption, TruncationsAndBitFlipsEndInBoundedTime) {
    const std::vector<BYTE> whole = testsupport::ReadWholeFile(MediaPath(GetParam()));
    ASSERT_FALSE(whole.empty());
    for (double cut : {0.02, 0.3, 0.5, 0.77, 0.999}) {
        SCOPED_TRACE(cut);
        Play(std::vector<BYTE>(whole.begin(),
                               whole.begin() + static_cast<long>(whole.size() * cut)));
    }
    std::mt19937 random(1234);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        std::vector<BYTE> bytes = whole;
        for (int i = 0; i < 4 + round * 8; ++i)
            bytes[random() % bytes.size()] ^= static_cast<BYTE>(1u << (random() % 8));
        Play(std::move(bytes));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, MxfCorruption,
                         ::testing::Values("small.mxf", "dv.mxf", "h264.mxf", "atom_a.mxf"),
                         [](const auto& info) {
                             std::string n = info.param;
                             return n.substr(0, n.find('.'));
                         });

}  // namespace
