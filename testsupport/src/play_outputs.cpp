/*
 * Plays chosen output pins of a splitter into recording sinks and reports the sample count and the
 * time taken. Pins are connected first, then the clock is removed, the graph runs, and each sink
 * is waited for in turn. The graph is stopped before the sinks are released.
 */
#include "testsupport/play_outputs.h"

#include <chrono>
#include <vector>

namespace testsupport {

PlayedOutputs PlayOutputsToEnd(IGraphBuilder* graph, IBaseFilter* splitter,
                               std::initializer_list<const char16_t*> pinNames, int limitMs,
                               const SinkOptions& options) {
    PlayedOutputs played;
    std::vector<RecordingSink*> sinks;
    for (const char16_t* name : pinNames) {
        IPin* out = nullptr;
        // A pin that is missing or will not connect is skipped, so the result covers the remaining
        // ones; with none left the graph is not run.
        if (FAILED(splitter->FindPin(name, &out))) continue;
        RecordingSink* sink = RecordingSink::Create(options);
        if (SUCCEEDED(graph->AddFilter(sink, name)) &&
            SUCCEEDED(graph->ConnectDirect(out, sink->Input(), nullptr)))
            sinks.push_back(sink);
        else
            sink->Release();
        out->Release();
    }
    IMediaControl* control = nullptr;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    IMediaFilter* filter = nullptr;
    if (SUCCEEDED(graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&filter)))) {
        // Without a clock nothing has to wait for its presentation time, so the measured time is
        // that of the processing.
        filter->SetSyncSource(nullptr);
        filter->Release();
    }
    const auto start = std::chrono::steady_clock::now();
    bool ended = control && !sinks.empty() && SUCCEEDED(control->Run());
    // The limit applies to each sink, so three sinks may take up to three times as long; after one
    // timeout the others are not waited for.
    for (RecordingSink* sink : sinks) ended = ended && sink->WaitForEndOfStream(1, limitMs);
    if (ended)
        played.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (RecordingSink* sink : sinks)
        played.samples += static_cast<long>(sink->Record().samples.size());
    if (control) {
        control->Stop();
        control->Release();
    }
    for (RecordingSink* sink : sinks) sink->Release();
    return played;
}

}  // namespace testsupport
