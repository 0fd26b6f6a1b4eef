/*
 * Builds a filter graph around one source filter for each test, then takes it apart and checks
 * that nothing still holds the graph. Setup has to succeed before Sink is called, because Sink
 * joins a recording sink to the source through the shared graph and filter.
 */
#include "testsupport/source_graph_test.h"

namespace testsupport {

void SourceGraphTest::SetUp() {
    HostRootTest::SetUp();
    ASSERT_EQ(host.Setup(), S_OK);
    ASSERT_EQ(host.CreateGraph(&graph), S_OK);
    HRESULT hr = S_OK;
    sourceObject = CreateSource(&hr);
    ASSERT_NE(sourceObject, nullptr);
    ASSERT_EQ(hr, S_OK);
    sourceObject->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    ASSERT_NE(filter, nullptr);
    ASSERT_EQ(graph->AddFilter(filter, SourceName()), S_OK);
    graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    ASSERT_TRUE(events && control);
}

void SourceGraphTest::TearDown() {
    if (control) {
        control->Stop();
        control->Release();
    }
    if (events) events->Release();
    if (filter) filter->Release();
    for (RecordingSink* s : sinks) s->Release();
    // Control and events are interfaces of the graph, so one left unreleased above would keep this
    // count from reaching zero.
    if (graph) {
        EXPECT_EQ(graph->Release(), 0u);
    }
}

RecordingSink* SourceGraphTest::Sink(const char16_t* pinName,
                                     std::vector<std::pair<GUID, IUnknown*>> extraInterfaces) {
    SinkOptions options;
    options.extraInterfaces = std::move(extraInterfaces);
    options.keepBytes = true;
    options.completeOnEndOfStream = false;
    RecordingSink* sink = RecordingSink::Create(options);
    // Listed before the connection is tried, so teardown releases the sink even when a check below
    // fails.
    sinks.push_back(sink);
    EXPECT_EQ(graph->AddFilter(sink, pinName), S_OK);
    IPin* out = nullptr;
    EXPECT_EQ(filter->FindPin(pinName, &out), S_OK);
    EXPECT_EQ(graph->ConnectDirect(out, sink->Input(), nullptr), S_OK);
    if (out) out->Release();
    return sink;
}

}  // namespace testsupport
