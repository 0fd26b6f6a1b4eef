// Truncated and bit-flipped files through the whole filter: connection may
// fail, playback may end early, but nothing crashes or hangs.
#include "mxf_test_support.h"
#include "mxf_graph.h"

namespace {

using mxfgraph::MxfGraphTest;
using mxftest::MediaPath;

class MxfCorruption : public MxfGraphTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(MxfCorruption, TruncationsAndBitFlipsEndInBoundedTime) {
    PlayCorrupted(testsupport::ReadWholeFile(MediaPath(GetParam())));
}

INSTANTIATE_TEST_SUITE_P(Files, MxfCorruption,
                         ::testing::Values("small.mxf", "dv.mxf", "h264.mxf", "atom_a.mxf"),
                         [](const auto& info) {
                             std::string n = info.param;
                             return n.substr(0, n.find('.'));
                         });

}  // namespace
