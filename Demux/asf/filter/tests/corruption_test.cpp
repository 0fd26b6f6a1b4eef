// Truncated and bit-flipped ASF files through the whole filter: connection
// may fail, playback may end early, but nothing crashes or hangs.
#include "asf_graph.h"

namespace {

class WmdemuxCorruption : public asfgraph::AsfGraphTest,
                          public ::testing::WithParamInterface<const char*> {};

TEST_P(WmdemuxCorruption, TruncationsAndBitFlipsEndInBoundedTime) {
    PlayCorrupted(testsupport::ReadWholeFile(asftest::MediaPath(GetParam())));
}

INSTANTIATE_TEST_SUITE_P(Files, WmdemuxCorruption,
                         ::testing::Values("wmv2_wmav2.asf", "msmpeg4v2_small.asf"),
                         [](const auto& info) {
                             std::string n = info.param;
                             return n.substr(0, n.find('.'));
                         });

}  // namespace
