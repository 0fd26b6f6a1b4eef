/*
 * Sets up a filter graph from the engine module for each test and takes it down again with leak
 * checks. SetUp creates the graph through the ledger and queries its control and event interfaces;
 * tests then add mock filters, singly or as the playback graph, and connect them. The graph holds
 * the only lasting reference to a filter, so the filter pointers are good only until ReleaseGraph.
 */
#include "graph_fixture.h"

ComponentModule& EngineModule() {
    static ComponentModule module("Ravoengine.so");
    return module;
}

ComponentModule& PartsModule() {
    static ComponentModule module("Ravoparts.so");
    return module;
}

void GraphTest::SetUp() {
    ASSERT_TRUE(EngineModule().Loaded());
    ASSERT_TRUE(PartsModule().Loaded());
    ledger.AddModule(&EngineModule());
    ledger.AddModule(&PartsModule());
    ASSERT_EQ(S_OK, ledger.CreateInstance(CLSID_RavoFilterGraph, nullptr, nullptr, 1,
                                          IID_IGraphBuilder, reinterpret_cast<void**>(&graph)));
    control = Query<IMediaControl>();
    events = Query<IMediaEventEx>();
    ASSERT_TRUE(control && events);
}

void GraphTest::ReleaseGraph() {
    // Reports are joined while the filters are still alive, as the releases below destroy them.
    for (MockFilter* f : {source, splitter, video, audio})
        if (f) f->JoinReports();
    if (control) control->Release();
    if (events) events->Release();
    if (graph) {
        EXPECT_EQ(0u, graph->Release());
    }
    // Cleared so that a test may call ReleaseGraph itself and TearDown can call it again.
    control = nullptr;
    events = nullptr;
    graph = nullptr;
    source = splitter = video = audio = nullptr;  // gone with the graph
}

void GraphTest::TearDown() {
    ReleaseGraph();
    EXPECT_EQ(0, MockFilter::liveObjects.load()) << "a filter reference was left behind";
}

MockFilter* GraphTest::Add(const char* name, int inputs, int outputs, unsigned offers) {
    MockFilter* f = MockFilter::Create(name, inputs, outputs, offers, &log);
    std::u16string wide(name, name + std::char_traits<char>::length(name));
    EXPECT_EQ(S_OK, graph->AddFilter(f, wide.c_str()));
    // Only the graph's reference remains; the returned pointer is borrowed.
    f->Release();
    return f;
}

void GraphTest::Connect(MockFilter* from, int output, MockFilter* to, int input) {
    ASSERT_EQ(S_OK, graph->ConnectDirect(from->Output(output), to->Input(input), nullptr));
}

void GraphTest::BuildPlayback() {
    source = Add("source", 0, 1);
    splitter = Add("splitter", 1, 2);
    video = Add("video", 1, 0, kOfferVideoWindow | kOfferBasicVideo2 | kOfferSeeking);
    audio = Add("audio", 1, 0, kOfferBasicAudio);
    Connect(source, 0, splitter, 0);
    Connect(splitter, 0, video, 0);
    Connect(splitter, 1, audio, 0);
}

std::u16string GraphTest::LastError() {
    IRavoLastError* le = Query<IRavoLastError>();
    if (!le) return u"(no IRavoLastError)";
    WCHAR text[1024] = {};
    DWORD length = 1024;
    le->GetLastError(text, &length);
    le->Release();
    return text;
}
