// Graphs around Wmdemux for the tests, and the objects they should carry.
#pragma once

#include <string>
#include <vector>

#include "asf_test_support.h"
#include "testsupport/splitter_graph.h"
#include "wmdemux/wmdemux.h"

namespace asfgraph {

class AsfGraphTest : public testsupport::SplitterGraphTest {
protected:
    testsupport::SplitterGraphConfig Config() const override;
};

// One media object as the sink saw it: its samples joined from a stamped
// sample up to the next.
struct SinkObject {
    REFERENCE_TIME start = 0, stop = 0;
    bool sync = false, discontinuity = false;
    int segment = -1;
    std::vector<BYTE> bytes;
};
std::vector<SinkObject> JoinObjects(const testsupport::SinkRecord& record);

// The objects of one stream type (1 video, 2 audio) as the parser alone
// delivers them over the whole file.
std::vector<asftool::Object> ParserObjects(const std::string& file, int type);

}  // namespace asfgraph
