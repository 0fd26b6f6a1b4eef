/*
 * Plays files through graphs from host_ and gathers what the renderers wrote: sound from a WAV
 * file and picture checksums from a frame log. Environment variables tell the renderers where to
 * write, so PlayToEnd and MakeChain call PrepareOutputs before they create a graph. The Play
 * methods end in RunToEnd, which runs the graph, waits for its end, releases it and then reads
 * both files. PausedSeekPictures goes its own way, as it pauses and seeks without running.
 */
#include "testsupport/render_file_test.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "testsupport/bytes.h"
#include "testsupport/process.h"
#include "testsupport/wait.h"

namespace testsupport {

// Takes events off the queue until a wanted one comes, and drops the others for good. Returns 0
// when the time is up.
LONG WaitForGraphEvent(IMediaEvent* events, std::initializer_list<LONG> wanted, int limitMs) {
    // A steady clock, so a change of the system time neither shortens nor stretches the limit.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < until) {
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        // Waits at most 20 ms at a time, so the deadline is overrun by little more than that.
        if (events->GetEvent(&code, &p1, &p2, 20) != S_OK) continue;
        // Event parameters can own strings or references, so they are freed for unwanted events
        // too.
        events->FreeEventParams(code, p1, p2);
        for (LONG w : wanted)
            if (code == w) return code;
    }
    return 0;
}

// Covers normal completion, an error and a user abort; the returned code tells which one it was.
LONG WaitForGraphEnd(IMediaEvent* events, int limitMs) {
    return WaitForGraphEvent(events, {EC_COMPLETE, EC_ERRORABORT, EC_USERABORT}, limitMs);
}

// Gives the reference checksum to compare a shown picture with: ffmpeg seeks, decodes one video
// frame and hashes it as yuv420p. The result is empty unless exactly one checksum came back, for
// example when the position lies past the end.
std::string FfmpegPictureAt(const std::string& file, const std::string& seconds) {
    const std::vector<std::string> md5 =
        FrameChecksums(RunCommand("ffmpeg -nostdin -v error -ss " + seconds + " -i '" + file +
                                  "' -map 0:v -frames:v 1 -pix_fmt yuv420p -f framemd5 -"));
    return md5.size() == 1 ? md5[0] : std::string();
}

void RenderFileTest::SetUpHost(const std::vector<std::string>& components,
                               const std::vector<std::string>& comServers) {
    wav_ = root + "/out.wav";
    frames_ = root + "/frames.txt";
    setenv("RAVO_AUDIO_WAV", wav_.c_str(), 1);
    setenv("RAVO_VMR_FRAMELOG", frames_.c_str(), 1);
    ASSERT_EQ(S_OK, host_.Setup(components, comServers));
}

// The variables belong to the whole process, so they would otherwise reach the next test. This
// includes the one set in PrepareOutputs.
void RenderFileTest::TearDown() {
    unsetenv("RAVO_AUDIO_WAV");
    unsetenv("RAVO_AUDIO_CLOCKLESS");
    unsetenv("RAVO_VMR_FRAMELOG");
}

// Before the graph: the renderers read these when they are created.
void RenderFileTest::PrepareOutputs(bool clockless) {
    // Old files go first, so a run that writes nothing cannot pass off the previous run's output
    // as its own. It does no harm if they do not exist.
    std::remove(frames_.c_str());
    std::remove(wav_.c_str());
    setenv("RAVO_AUDIO_CLOCKLESS", clockless ? "1" : "0", 1);
}

PlayedFile RenderFileTest::PlayToEnd(const std::string& file, bool clockless, int limitMs) {
    PlayedFile played;
    PrepareOutputs(clockless);
    IGraphBuilder* graph = nullptr;
    if (FAILED(host_.CreateGraph(&graph))) return PlayedFile{};
    const std::u16string wide(file.begin(), file.end());
    played.render = graph->RenderFile(wide.c_str(), nullptr);
    // Called even if RenderFile failed, because it also releases the graph; it checks
    // played.render before running anything.
    RunToEnd(graph, clockless, limitMs, &played);
    return played;
}

namespace {

IBaseFilter* CreateFilter(RegisteredHost& host, REFCLSID clsid) {
    IBaseFilter* filter = nullptr;
    if (FAILED(host.Manager()->CreateInstance(clsid, nullptr, nullptr, 1, IID_IBaseFilter,
                                              reinterpret_cast<void**>(&filter))))
        return nullptr;
    return filter;
}

// Connects two pins found by their identifiers. ConnectDirect puts no other filter in between, so
// the call fails if the two do not agree on a type.
HRESULT ConnectByName(IGraphBuilder* graph, IBaseFilter* from, const char16_t* outName,
                      IBaseFilter* to, const char16_t* inName) {
    IPin* out = nullptr;
    IPin* in = nullptr;
    HRESULT hr = from->FindPin(outName, &out);
    if (SUCCEEDED(hr)) hr = to->FindPin(inName, &in);
    if (SUCCEEDED(hr)) hr = graph->ConnectDirect(out, in, nullptr);
    // Either pin may be null if its lookup failed; those that were found are released on every
    // path.
    if (out) out->Release();
    if (in) in->Release();
    return hr;
}

// The source and the splitter in the graph, connected; each step's failure.
HRESULT BuildChain(IGraphBuilder* graph, const std::string& file, const ChainSplitter& splitter,
                   IBaseFilter* source, IBaseFilter* demux) {
    // CreateFilter reports failure as null, which becomes an error code here.
    if (!source || !demux) return E_FAIL;
    IFileSourceFilter* load = nullptr;
    HRESULT hr = source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&load));
    if (FAILED(hr)) return hr;
    const std::u16string path(file.begin(), file.end());
    hr = load->Load(path.c_str(), nullptr);
    load->Release();
    // Runs before the splitter joins the graph and is connected, so its settings are in place when
    // it first sees the input.
    if (SUCCEEDED(hr) && splitter.configure) hr = splitter.configure(demux);
    if (SUCCEEDED(hr)) hr = graph->AddFilter(source, u"Source");
    if (SUCCEEDED(hr)) hr = graph->AddFilter(demux, splitter.name);
    if (SUCCEEDED(hr)) hr = ConnectByName(graph, source, u"Output", demux, u"Input");
    // Comes after the connection because a splitter commonly creates its outputs only once its
    // input is known. The first output that fails ends the loop and gives the result.
    for (const char16_t* name : splitter.outputs) {
        if (FAILED(hr)) break;
        IPin* pin = nullptr;
        hr = demux->FindPin(name, &pin);
        if (SUCCEEDED(hr)) hr = graph->Render(pin);
        if (pin) pin->Release();
    }
    return hr;
}

}  // namespace

// Returns null only if no graph could be created. A graph can come back together with a failed
// *render, so callers check both, and they own the graph.
IGraphBuilder* RenderFileTest::MakeChain(const std::string& file, const ChainSplitter& splitter,
                                         HRESULT* render) {
    *render = E_FAIL;
    PrepareOutputs(true);
    IGraphBuilder* graph = nullptr;
    if (FAILED(host_.CreateGraph(&graph))) return nullptr;
    IBaseFilter* source = CreateFilter(host_, splitter.source);
    IBaseFilter* demux = CreateFilter(host_, splitter.clsid);
    *render = BuildChain(graph, file, splitter, source, demux);
    // The graph holds its own references to the filters added to it, so the local ones can go.
    if (source) source->Release();
    if (demux) demux->Release();
    return graph;
}

PlayedFile RenderFileTest::PlayChain(const std::string& file, const ChainSplitter& splitter,
                                     int limitMs) {
    PlayedFile played;
    IGraphBuilder* graph = MakeChain(file, splitter, &played.render);
    if (graph) RunToEnd(graph, true, limitMs, &played);
    return played;
}

std::vector<std::string> RenderFileTest::PausedSeekPictures(
    const std::string& file, const ChainSplitter& splitter,
    const std::vector<REFERENCE_TIME>& times, int limitMs) {
    // One entry for each requested time, in the same order. An entry stays empty if its picture
    // did not come or an earlier step failed.
    std::vector<std::string> shown(times.size());
    HRESULT hr = E_FAIL;
    IGraphBuilder* graph = MakeChain(file, splitter, &hr);
    if (!graph) return shown;
    IMediaControl* control = nullptr;
    IMediaSeeking* seeking = nullptr;
    if (SUCCEEDED(hr))
        hr = graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    if (SUCCEEDED(hr))
        hr = graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
    OAFilterState state = State_Stopped;
    // Paused from stopped, the renderer holds the first picture.
    if (SUCCEEDED(hr)) hr = control->Pause();
    // Pausing may finish later than the call returns; GetState waits for it, up to the limit.
    if (SUCCEEDED(hr)) hr = control->GetState(limitMs, &state);
    // The test is for S_OK rather than success, because GetState reports a transition still under
    // way with a success code, and that has to end the seeks too.
    for (size_t i = 0; i < times.size() && hr == S_OK; ++i) {
        // A new picture shows as growth of the log. With 3 lines before the seek, the wait ends at
        // the fourth and takes the last line.
        const size_t before = FrameChecksums(ReadText(frames_)).size();
        REFERENCE_TIME at = times[i];
        hr = seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr,
                                   AM_SEEKING_NoPositioning);
        // Paused, the renderer shows the seek's first picture and holds it.
        std::vector<std::string> log;
        if (SUCCEEDED(hr) && WaitUntil(
                                 [&] {
                                     log = FrameChecksums(ReadText(frames_));
                                     return log.size() > before;
                                 },
                                 std::chrono::milliseconds(limitMs)))
            shown[i] = log.back();
        if (SUCCEEDED(hr)) hr = control->GetState(limitMs, &state);
    }
    if (control) {
        control->Stop();
        control->Release();
    }
    if (seeking) seeking->Release();
    graph->Release();
    return shown;
}

// Takes over the caller's reference, as RunToEnd releases the graph. The render result is preset
// to S_OK, since RunToEnd would not start the graph on a failure.
PlayedFile RenderFileTest::PlayGraph(IGraphBuilder* graph, bool clockless, int limitMs) {
    PlayedFile played;
    played.render = S_OK;
    RunToEnd(graph, clockless, limitMs, &played);
    return played;
}

void RenderFileTest::RunToEnd(IGraphBuilder* graph, bool clockless, int limitMs,
                              PlayedFile* played) {
    IMediaControl* control = nullptr;
    IMediaEvent* events = nullptr;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
    if (SUCCEEDED(played->render) && control && events) {
        if (clockless) {
            IMediaFilter* filter = nullptr;
            graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&filter));
            if (filter) {
                filter->SetSyncSource(nullptr);  // every picture at once, none late
                filter->Release();
            }
        }
        const HRESULT run = control->Run();
        // S_FALSE: the graph runs once its renderers have their first data;
        // the time counts from there.
        OAFilterState state = State_Stopped;
        if (run == S_FALSE) control->GetState(limitMs, &state);
        if (SUCCEEDED(run)) {
            // The measured time leaves out start-up and covers only the span until the end event.
            // On a timeout, end is 0 and seconds is about the limit.
            const auto t0 = std::chrono::steady_clock::now();
            played->end = WaitForGraphEnd(events, limitMs);
            played->seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }
        control->Stop();
    }
    // These are references to the same graph, so they go first: one left over would keep the
    // renderers alive, with their files still open, when the results are read below.
    if (events) events->Release();
    if (control) control->Release();
    graph->Release();  // the renderers close their files
    played->pcm = WaveData(ReadBytes(wav_));
    played->frameLog = ReadText(frames_);
}

}  // namespace testsupport
