/*
 * Supplies the two sides of a comparison: JoinObjects rebuilds media objects from the samples a
 * sink recorded, and ParserObjects runs the parser alone over a file, so that a test can match the
 * two lists index by index.
 */
#include "asf_graph.h"

namespace asfgraph {

testsupport::SplitterGraphConfig AsfGraphTest::Config() const {
    return {{}, {"Wmdemux.so"}, CLSID_VelWmdemux, u"Velquin Wmdemux"};
}

std::vector<SinkObject> JoinObjects(const testsupport::SinkRecord& record) {
    std::vector<SinkObject> objects;
    for (const testsupport::RecordedSample& s : record.samples) {
        // A sample without a start time continues the object before it. The empty check keeps
        // back() valid when the very first sample has no stamp.
        if (s.hasStart || objects.empty()) {
            SinkObject o;
            o.start = s.start;
            o.stop = s.stop;
            o.sync = s.sync;
            o.discontinuity = s.discontinuity;
            o.segment = s.segment;
            objects.push_back(o);
        }
        objects.back().bytes.insert(objects.back().bytes.end(), s.bytes.begin(), s.bytes.end());
    }
    return objects;
}

std::vector<asftool::Object> ParserObjects(const std::string& file, int type) {
    asftool::FileDriver d;
    std::vector<asftool::Object> out;
    // A failed open or header gives an empty list and no error, so a caller must also check that
    // there are objects.
    if (!d.Open(file, asftool::Feed::Pull) || d.ParseHeader() != 0) return out;
    d.Ops()->SetStopTime(d.Ops(), 0xFFFFFFFFu, 0x7FFFFFFF);
    for (asftool::Object& o : asftest::RunAll(d))
        if (o.type == type) out.push_back(std::move(o));
    return out;
}

}  // namespace asfgraph
