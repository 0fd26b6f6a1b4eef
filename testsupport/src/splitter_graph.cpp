/*
 * Runs a splitter filter inside a filter graph, with a reader feeding its input and a recording
 * sink on each output. Open follows that path in order: the reader is connected before the outputs
 * are listed and given sinks. Graph, splitter, reader and sinks are shared fields, and
 * ReleaseGraph clears them so that PlayBounded can build everything again within one test.
 */
#include "testsupport/splitter_graph.h"

#include <random>

namespace testsupport {

HRESULT SplitterGraphTest::CreateSplitter(IBaseFilter** out) {
    return host->Manager()->CreateInstance(Config().clsid, nullptr, nullptr, 1, IID_IBaseFilter,
                                           reinterpret_cast<void**>(out));
}

void SplitterGraphTest::SetUp() {
    HostRootTest::SetUp();
    PrepareHost();
    // An ASSERT inside PrepareHost returns only from PrepareHost, so its failure has to be checked
    // here.
    if (HasFatalFailure()) return;
    const SplitterGraphConfig config = Config();
    host = std::make_unique<RegisteredHost>();
    ASSERT_EQ(S_OK, host->Setup(config.components, config.comServers));
    ASSERT_EQ(S_OK, host->CreateGraph(&graph));
    control = QueryAs<IMediaControl>(graph, IID_IMediaControl);
    ASSERT_EQ(S_OK, CreateSplitter(&splitter));
    if (splitter) {
        ASSERT_EQ(S_OK, graph->AddFilter(splitter, config.name.c_str()));
    }
}

// The graph goes before the filters because it holds references to them; once it is gone, the
// fixture's own reference should be the last and each count should reach zero. Cleared fields make
// a second call harmless, as when TearDown follows PlayBounded.
void SplitterGraphTest::ReleaseGraph() {
    if (control) {
        control->Stop();
        control->Release();
        control = nullptr;
    }
    if (graph) {
        EXPECT_EQ(0u, graph->Release());
        graph = nullptr;
    }
    if (splitter) {
        EXPECT_EQ(0u, splitter->Release());
        splitter = nullptr;
    }
    for (auto& s : sinks) EXPECT_EQ(0u, s.second->Release());
    sinks.clear();
    if (reader) {
        EXPECT_EQ(0u, reader->Release());
        reader = nullptr;
    }
    host.reset();
}

void SplitterGraphTest::TearDown() { ReleaseGraph(); }

FaultReaderFilter* SplitterGraphTest::AddReader(const std::string& file) {
    reader = FaultReaderFilter::FromFile(file);
    EXPECT_NE(nullptr, reader);
    if (reader) {
        EXPECT_EQ(S_OK, graph->AddFilter(reader, u"Reader"));
    }
    return reader;
}

// Gives a borrowed pointer that callers must not release, or null when the splitter finds no pin
// of that name.
IPin* SplitterGraphTest::SplitterPin(const char16_t* name) {
    IPin* pin = nullptr;
    if (FAILED(splitter->FindPin(name, &pin))) return nullptr;
    pin->Release();  // the filter keeps it
    return pin;
}

HRESULT SplitterGraphTest::ConnectSplitter(IPin* sourceOutput) {
    return graph->ConnectDirect(sourceOutput, SplitterPin(u"Input"), nullptr);
}

std::vector<SplitterPinInfo> SplitterGraphTest::OutputPins() {
    std::vector<SplitterPinInfo> pins;
    IEnumPins* e = nullptr;
    splitter->EnumPins(&e);
    IPin* pin = nullptr;
    while (e && e->Next(1, &pin, nullptr) == S_OK) {
        PIN_INFO info{};
        pin->QueryPinInfo(&info);
        // QueryPinInfo adds a reference to the owning filter; keeping it would break the zero
        // count expected in ReleaseGraph.
        if (info.pFilter) info.pFilter->Release();
        if (info.dir == PINDIR_OUTPUT) {
            SplitterPinInfo p{info.achName, {}};
            IEnumMediaTypes* types = nullptr;
            AM_MEDIA_TYPE* mt = nullptr;
            if (SUCCEEDED(pin->EnumMediaTypes(&types)) && types->Next(1, &mt, nullptr) == S_OK) {
                p.type = *mt;
                DeleteMediaType(mt);
            }
            if (types) types->Release();
            pins.push_back(p);
        }
        pin->Release();
    }
    if (e) e->Release();
    return pins;
}

void SplitterGraphTest::RenderOutputs(const SinkOptions& options) {
    for (const SplitterPinInfo& p : OutputPins()) {
        auto* sink = RecordingSink::Create(options);
        ASSERT_EQ(S_OK, graph->AddFilter(sink, (u"Sink " + p.name).c_str()));
        ASSERT_EQ(S_OK, graph->ConnectDirect(SplitterPin(p.name.c_str()), sink->Input(), nullptr));
        sinks.emplace_back(p.name, sink);
    }
}

void SplitterGraphTest::Open(const std::string& file, const SinkOptions& options) {
    ASSERT_NE(nullptr, AddReader(file));
    ASSERT_EQ(S_OK, ConnectSplitter(reader->Output()));
    RenderOutputs(options);
}

RecordingSink* SplitterGraphTest::Sink(const char16_t* pinName) {
    for (auto& s : sinks)
        if (s.first == pinName) return s.second;
    return nullptr;
}

bool SplitterGraphTest::WaitAllEnded(int limitMs) {
    for (auto& s : sinks)
        if (!s.second->WaitForEndOfStream(1, limitMs)) return false;
    return true;
}

// The caller owns the returned interface and has to release it before ReleaseGraph checks the
// counts.
IMediaSeeking* SplitterGraphTest::Seeking(const char16_t* pinName) {
    return QueryAs<IMediaSeeking>(SplitterPin(pinName), IID_IMediaSeeking);
}

void SplitterGraphTest::PlayBounded(std::vector<BYTE> bytes, int limitMs) {
    ReleaseGraph();
    SetUp();
    reader = FaultReaderFilter::Create(std::move(bytes));
    ASSERT_EQ(S_OK, graph->AddFilter(reader, u"Reader"));
    // Refusing damaged input is an accepted result, and so is connecting without outputs. Once
    // something plays, though, every sink must see the end of its stream within the limit.
    if (FAILED(ConnectSplitter(reader->Output()))) return;
    RenderOutputs();
    if (sinks.empty()) return;
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    EXPECT_TRUE(WaitAllEnded(limitMs));
    EXPECT_TRUE(SUCCEEDED(control->Stop()));
}

void SplitterGraphTest::PlayCorrupted(const std::vector<BYTE>& whole) {
    ASSERT_FALSE(whole.empty());
    // Truncated copies: a file of 1000 bytes is cut to 20, 300, 500, 770 and 999.
    for (double cut : {0.02, 0.3, 0.5, 0.77, 0.999}) {
        SCOPED_TRACE(cut);
        PlayBounded(std::vector<BYTE>(whole.begin(),
                                      whole.begin() + static_cast<long>(whole.size() * cut)));
    }
    std::mt19937 random(1234);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        std::vector<BYTE> bytes = whole;
        // Flips one bit per pass, 4 in the first round and 44 in the last. The constant seed
        // repeats the same damage on each run, so a failing round can be reproduced.
        for (int i = 0; i < 4 + round * 8; ++i)
            bytes[random() % bytes.size()] ^= static_cast<BYTE>(1u << (random() % 8));
        PlayBounded(std::move(bytes));
    }
}

}  // namespace testsupport
