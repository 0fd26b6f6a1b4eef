// A registered host's graph around one source filter that the test makes
// itself: the graph's control and event interfaces, and recording sinks
// (bytes kept, no completion sent) connected to the pins the test names.
#pragma once

#include <utility>
#include <vector>

#include "testsupport/host_root_test.h"
#include "testsupport/recording_sink.h"
#include "testsupport/registered_host.h"

namespace testsupport {

class SourceGraphTest : public HostRootTest {
protected:
    // The source, made without references; SetUp takes the first.
    virtual CUnknown* CreateSource(HRESULT* phr) = 0;
    virtual const char16_t* SourceName() const = 0;

    void SetUp() override;
    // Stops the graph and releases it last; a graph still referenced fails.
    void TearDown() override;

    // Connects the named pin to a new sink answering the extra interfaces.
    RecordingSink* Sink(const char16_t* pinName,
                        std::vector<std::pair<GUID, IUnknown*>> extraInterfaces = {});

    RegisteredHost host;
    IGraphBuilder* graph = nullptr;
    CUnknown* sourceObject = nullptr;  // not referenced: filter holds it
    IBaseFilter* filter = nullptr;
    IMediaEvent* events = nullptr;
    IMediaControl* control = nullptr;
    std::vector<RecordingSink*> sinks;
};

}  // namespace testsupport
