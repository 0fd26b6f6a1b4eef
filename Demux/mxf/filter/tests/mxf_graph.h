// A real graph for the MXF splitter: a test reader (or a push source) ->
// Essencedemux -> one recording sink per output pin.
#pragma once

#include "essencedemux/essencedemux.h"
#include "testsupport/splitter_graph.h"

namespace mxfgraph {

using PinInfo = testsupport::SplitterPinInfo;

class MxfGraphTest : public testsupport::SplitterGraphTest {
protected:
    testsupport::SplitterGraphConfig Config() const override {
        return {{"Essencedemux.so"}, {}, CLSID_VelquinMXFSplitter, u"Velquin MXF Splitter"};
    }
};

template <class T>
T* Query(IUnknown* u, REFIID iid) {
    return testsupport::QueryAs<T>(u, iid);
}

}  // namespace mxfgraph
