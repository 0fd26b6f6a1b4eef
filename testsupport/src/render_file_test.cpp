#include "testsupport/render_file_test.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "testsupport/bytes.h"

namespace testsupport {

LONG WaitForGraphEvent(IMediaEvent* events, std::initializer_list<LONG> wanted, int limitMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < until) {
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        if (events->GetEvent(&code, &p1, &p2, 20) != S_OK) continue;
        events->FreeEventParams(code, p1, p2);
        for (LONG w : wanted)
            if (code == w) return code;
    }
    return 0;
}

LONG WaitForGraphEnd(IMediaEvent* events, int limitMs) {
    return WaitForGraphEvent(events, {EC_COMPLETE, EC_ERRORABORT, EC_USERABORT}, limitMs);
}

void RenderFileTest::SetUpHost(const std::vector<std::string>& components,
                               const std::vector<std::string>& comServers) {
    wav_ = root + "/out.wav";
    frames_ = root + "/frames.txt";
    setenv("RAVO_AUDIO_WAV", wav_.c_str(), 1);
    setenv("RAVO_VMR_FRAMELOG", frames_.c_str(), 1);
    ASSERT_EQ(S_OK, host_.Setup(components, comServers));
}

void RenderFileTest::TearDown() {
    unsetenv("RAVO_AUDIO_WAV");
    unsetenv("RAVO_AUDIO_CLOCKLESS");
    unsetenv("RAVO_VMR_FRAMELOG");
}

void RenderFileTest::PrepareOutputs(bool clockless) {
    std::remove(frames_.c_str());
    std::remove(wav_.c_str());
    setenv("RAVO_AUDIO_CLOCKLESS", clockless ? "1" : "0", 1);
}

PlayedFile RenderFileTest::PlayToEnd(const std::string& file, bool clockless, int limitMs) {
    PrepareOutputs(clockless);
    IGraphBuilder* graph = nullptr;
    if (FAILED(host_.CreateGraph(&graph))) return PlayedFile{};
    const std::u16string wide(file.begin(), file.end());
    const HRESULT render = graph->RenderFile(wide.c_str(), nullptr);
    if (FAILED(render)) {
        graph->Release();
        PlayedFile played;
        played.render = render;
        return played;
    }
    PlayedFile played = PlayGraph(graph, clockless, limitMs);
    played.render = render;
    return played;
}

PlayedFile RenderFileTest::PlayGraph(IGraphBuilder* graph, bool clockless, int limitMs) {
    PlayedFile played;
    played.render = S_OK;
    IMediaControl* control = nullptr;
    IMediaEvent* events = nullptr;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
    if (control && events) {
        if (clockless) {
            IMediaFilter* filter = nullptr;
            graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&filter));
            if (filter) {
                filter->SetSyncSource(nullptr);  // every picture at once, none late
                filter->Release();
            }
        }
        if (SUCCEEDED(control->Run())) {
            const auto t0 = std::chrono::steady_clock::now();
            played.end = WaitForGraphEnd(events, limitMs);
            played.seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }
        control->Stop();
    }
    if (events) events->Release();
    if (control) control->Release();
    graph->Release();  // the renderers close their files
    played.pcm = WaveData(ReadBytes(wav_));
    played.frameLog = ReadText(frames_);
    return played;
}

}  // namespace testsupport
