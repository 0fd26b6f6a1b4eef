/*
 * Builds what the push source tests run on: clips copied to where the server finds them, a filter
 * opened on a URL, and a graph that records what the filter delivers. A graph test serves a clip,
 * opens a PushSource on it, passes that to PushGraph::Connect, runs the graph and compares the
 * recorded bytes. The sink exists only after Connect, so Bytes must not be called earlier.
 */
#include "push_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "testsupport/bytes.h"
#include "testsupport/media.h"

namespace jobtest {

std::vector<BYTE> ServeMedia(const std::string& name) {
    std::vector<BYTE> bytes = testsupport::ReadBytes(testsupport::MediaPath("relayfeed", name));
    std::string served = Env().dir + "/" + name;
    // An existing copy is left alone; the returned bytes come from the media folder either way.
    if (!std::filesystem::exists(served)) testsupport::WriteBytes(served, bytes);
    return bytes;
}

PushSource::PushSource(streamjob::CNetWatcher* watcher, const char* folder) {
    HRESULT hr = S_OK;
    raw = new CPushHttp(nullptr, &hr, watcher, folder);
    // A new base-class object has a reference count of zero, so this query gives filter the first
    // reference and with it the object's lifetime.
    raw->NonDelegatingQueryInterface(IID_IBaseFilter, filter.put_void());
    filter.As(&job);
    filter.As(&file);
    filter.As(&push);
    filter.As(&dtcp);
    filter->FindPin(u"1", pin.put());
    pin.As(&seeking);
}

HRESULT PushSource::Open(const std::string& url, IStreamingState* listener) {
    // Widens char by char, which is right for ASCII URLs only.
    std::u16string w(url.begin(), url.end());
    HRESULT hr = job->InitStreamJob(w.c_str(), 0, listener, nullptr);
    if (SUCCEEDED(hr)) hr = job->PreprocessStreamJob(nullptr, nullptr);
    if (SUCCEEDED(hr)) hr = job->StartStreamJob();
    return hr;
}

void PushGraph::SetUp() {
    HostRootTest::SetUp();
    ASSERT_EQ(S_OK, host.Setup());
    ASSERT_EQ(S_OK, host.CreateGraph(&graph));
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
    ASSERT_TRUE(control && events);
}

void PushGraph::TearDown() {
    // A fatal failure in SetUp still leads here, so each pointer may be null.
    if (control) {
        control->Stop();
        control->Release();
    }
    if (events) events->Release();
    if (sink) sink->Release();
    if (graph) graph->Release();
}

HRESULT PushGraph::Connect(PushSource* source, testsupport::SinkOptions options) {
    // These two options override whatever the caller passed; Bytes depends on the first.
    options.keepBytes = true;
    options.completeOnEndOfStream = false;
    sink = testsupport::RecordingSink::Create(options);
    HRESULT hr = graph->AddFilter(source->filter.get(), u"push");
    if (SUCCEEDED(hr)) hr = graph->AddFilter(sink, u"sink");
    if (SUCCEEDED(hr)) hr = graph->ConnectDirect(source->pin.get(), sink->Input(), nullptr);
    return hr;
}

std::vector<BYTE> PushGraph::Bytes(int segment) {
    std::vector<BYTE> all;
    for (const auto& s : sink->Record().samples)
        if (segment < 0 || s.segment == segment)
            all.insert(all.end(), s.bytes.begin(), s.bytes.end());
    return all;
}

bool PushGraph::WaitForEvent(LONG code, LONG_PTR* param, int ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
        LONG c = 0;
        LONG_PTR p1 = 0, p2 = 0;
        if (events->GetEvent(&c, &p1, &p2, 50) == S_OK) {
            // Events with other codes are consumed too, so a later wait will not see them. The
            // parameters are freed before p1 is handed out, so *param is meaningful only for codes
            // whose first parameter is a plain number.
            events->FreeEventParams(c, p1, p2);
            if (c == code) {
                if (param) *param = p1;
                return true;
            }
        }
    }
    return false;
}

}  // namespace jobtest
