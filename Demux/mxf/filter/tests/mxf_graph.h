// A real graph for the MXF splitter: a test reader (or a push source) ->
// Essencedemux -> one recording sink per output pin.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "essencedemux/essencedemux.h"
#include "testsupport/fault_reader.h"
#include "testsupport/host_root_test.h"
#include "testsupport/recording_sink.h"
#include "testsupport/registered_host.h"

namespace mxfgraph {

struct PinInfo {
    std::u16string name;
    CMediaType type;
};

class MxfGraphTest : public testsupport::HostRootTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Source over the file's bytes (faults may be added before Connect).
    testsupport::FaultReaderFilter* AddReader(const std::string& file);
    // Connects the source to the splitter; the splitter's answer.
    HRESULT ConnectSplitter(IPin* sourceOutput);
    // A recording sink on every output pin of the splitter.
    void RenderOutputs(const testsupport::SinkOptions& options = {});
    // Reader + splitter + sinks for a media file; fails the test on error.
    void Open(const std::string& file, const testsupport::SinkOptions& options = {});
    std::vector<PinInfo> OutputPins();
    IPin* SplitterPin(const char16_t* name);  // not referenced
    testsupport::RecordingSink* Sink(const char16_t* pinName);
    bool WaitAllEnded(int limitMs = 20000);
    IMediaSeeking* Seeking(const char16_t* pinName);  // referenced
    // Releases the graph and its host; SetUp makes a new pair.
    void ReleaseGraph();

    std::unique_ptr<testsupport::RegisteredHost> host;
    IGraphBuilder* graph = nullptr;
    IMediaControl* control = nullptr;
    IBaseFilter* splitter = nullptr;
    testsupport::FaultReaderFilter* reader = nullptr;
    std::vector<std::pair<std::u16string, testsupport::RecordingSink*>> sinks;
};

template <class T>
T* Query(IUnknown* u, REFIID iid) {
    T* p = nullptr;
    if (u && FAILED(u->QueryInterface(iid, reinterpret_cast<void**>(&p)))) p = nullptr;
    return p;
}

}  // namespace mxfgraph
