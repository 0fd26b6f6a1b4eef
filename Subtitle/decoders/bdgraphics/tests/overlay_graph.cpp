/*
 * Connects a sample feeder, the decoder under test and a recording mixer into a running filter
 * graph driven by a clock the test sets, so a test can jump to a stream time instead of waiting
 * for it. Build has to come first, then RunGraph, which finds where stream time zero lies on the
 * clock; SetStreamTime relies on it. Tests then Push samples and judge the result from the mixer's
 * record, by counting shows or waiting for a state.
 */
#include "overlay_graph.h"

#include <chrono>
#include <thread>

#include "com/runtime.h"

namespace overlaytest {

// 80 ms is four times the presenter's idle sleep of 20 ms.
void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(80)); }

void OverlayGraph::Build(const std::string& module, const CLSID& clsid, const CMediaType& type,
                         LONG bufferBytes, LONG nativeWidth, LONG nativeHeight) {
    host = std::make_unique<testsupport::RegisteredHost>();
    ASSERT_EQ(S_OK, host->Setup({}, {module}));
    ASSERT_EQ(S_OK, host->CreateGraph(&graph));
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    ASSERT_NE(control, nullptr);
    ASSERT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     reinterpret_cast<void**>(&decoder)));
    feeder = testsupport::SampleFeeder::Create(type, bufferBytes);
    mixer = testsupport::RecordingMixer::Create(nativeWidth, nativeHeight);
    ASSERT_EQ(S_OK, graph->AddFilter(feeder, u"Feeder"));
    ASSERT_EQ(S_OK, graph->AddFilter(decoder, u"Decoder"));
    ASSERT_EQ(S_OK, graph->AddFilter(mixer, u"Mixer"));
    IPin *in = nullptr, *out = nullptr;
    ASSERT_EQ(S_OK, decoder->FindPin(u"In", &in));
    ASSERT_EQ(S_OK, decoder->FindPin(u"Out", &out));
    EXPECT_EQ(S_OK, graph->ConnectDirect(feeder->Output(), in, nullptr));
    EXPECT_EQ(S_OK, graph->ConnectDirect(out, mixer->Input(), nullptr));
    in->Release();
    out->Release();
    IMediaFilter* mf = nullptr;
    graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&mf));
    ASSERT_EQ(S_OK, mf->SetSyncSource(&clock));
    mf->Release();
}

void OverlayGraph::RunGraph() {
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    OAFilterState state = State_Stopped;
    // Run may return before the graph is running, so the state is awaited for up to five seconds
    // before the stream time is read.
    ASSERT_EQ(S_OK, control->GetState(5000, &state));
    ASSERT_EQ(State_Running, state);
    REFERENCE_TIME t = 0;
    ASSERT_EQ(S_OK, mixer->StreamTime(&t));
    // A clock at 500 with stream time 20 gives zero = 480, so SetStreamTime(30) puts the clock at
    // 510.
    zero = clock.now - t;
}

HRESULT OverlayGraph::Push(const void* data, LONG bytes, REFERENCE_TIME start, bool timed,
                           bool discontinuity) {
    testsupport::FeedSample s;
    s.data = data;
    s.bytes = bytes;
    s.timed = timed;
    s.start = start;
    s.stop = start + 1;
    s.discontinuity = discontinuity;
    return feeder->Push(s);
}

size_t OverlayGraph::Shows() {
    size_t n = 0;
    for (const auto& c : mixer->Record().calls) n += c.call == testsupport::MixerCall::kShow;
    return n;
}

bool OverlayGraph::WaitForShows(size_t n, testsupport::MixerBitmap* last, int limitMs) {
    const bool ok = mixer->WaitFor(
        [n](const testsupport::MixerRecord& r) {
            size_t shows = 0;
            for (const auto& c : r.calls) shows += c.call == testsupport::MixerCall::kShow;
            return shows >= n;
        },
        limitMs);
    if (ok && last) {
        const testsupport::MixerRecord r = mixer->Record();
        size_t seen = 0;
        // More shows may have come in since the wait ended, so the n-th is picked, not the newest.
        for (const auto& c : r.calls)
            if (c.call == testsupport::MixerCall::kShow && ++seen == n) *last = c;
    }
    return ok;
}

bool OverlayGraph::WaitForHidden(int limitMs) {
    return mixer->WaitFor([](const testsupport::MixerRecord& r) { return !r.shown; }, limitMs);
}

void OverlayGraph::TearDown() {
    // Build can give up half way, so each pointer may still be null. The graph stops before the
    // references go, and the host goes last, after the objects made through it.
    if (control) {
        control->Stop();
        control->Release();
    }
    if (decoder) decoder->Release();
    if (feeder) feeder->Release();
    if (mixer) mixer->Release();
    if (graph) graph->Release();
    control = nullptr, decoder = nullptr, feeder = nullptr, mixer = nullptr, graph = nullptr;
    host.reset();
}

}  // namespace overlaytest
