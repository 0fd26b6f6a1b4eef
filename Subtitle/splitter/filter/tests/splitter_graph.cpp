/*
 * Builds a filter graph in which a subtitle splitter feeds a recording sink, and writes and
 * decodes the text that tests send through it. SetUpWith makes the host, then the graph and its
 * media control; Build loads a file, adds both filters and connects them; Run and Stop then drive
 * the graph. The raw interface pointers hold references that TearDown gives back, also after a
 * Build that stopped halfway. Build fills those pointers without looking at their old values, so a
 * graph takes one Build, with Restart before the next.
 */
#include "splitter_graph.h"

#include <fstream>

#include "com/runtime.h"
#include "win32/text.h"

namespace subtitletest {

std::u16string Wide(const std::string& s) { return win32::Utf8ToUtf16(s); }

// Joins byte pairs low byte first, so 4C 00 becomes 'L'; an odd last byte is ignored, and every
// zero unit at the end is dropped, not just one.
std::string SampleText(const testsupport::RecordedSample& s) {
    std::u16string w;
    for (size_t i = 0; i + 1 < s.bytes.size(); i += 2)
        w += char16_t(s.bytes[i] | (s.bytes[i + 1] << 8));
    while (!w.empty() && w.back() == 0) w.pop_back();
    return win32::Utf16ToUtf8(w);
}

std::string WriteFile(const std::string& dir, const std::string& name, const std::string& bytes) {
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::string SrtClock(int ms) {
    char b[32];
    // Minutes and seconds wrap at 60 and hours do not: 3661001 gives "01:01:01,001".
    snprintf(b, sizeof b, "%02d:%02d:%02d,%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
             ms % 1000);
    return b;
}

std::string SrtEntries(int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += std::to_string(i + 1) + "\r\n" + SrtClock(1000 + 3000 * i) + " --> " +
             SrtClock(3500 + 3000 * i) + "\r\nLine " + std::to_string(i) + "\r\n\r\n";
    return s;
}

STDMETHODIMP FlushCounter::QueryInterface(REFIID riid, void** ppv) {
    // Adds no reference, because AddRef and Release return fixed numbers and the counter's
    // lifetime belongs to whoever declared it.
    if (riid != IID_ISubtitleDecoderSpecial && riid != IID_IUnknown) return E_NOINTERFACE;
    *ppv = static_cast<ISubtitleDecoderSpecial*>(this);
    return S_OK;
}
STDMETHODIMP FlushCounter::NotifyBeginFlush() {
    ++begins;
    return S_OK;
}
STDMETHODIMP FlushCounter::NotifyEndFlush() {
    ++ends;
    return S_OK;
}

void SplitterGraph::SetUpWith(const std::vector<std::string>& components,
                              const std::vector<std::string>& comServers) {
    HostRootTest::SetUp();
    dir = root;
    host = std::make_unique<testsupport::RegisteredHost>();
    ASSERT_EQ(S_OK, host->Setup(components, comServers));
    ASSERT_EQ(S_OK, host->CreateGraph(&graph));
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    ASSERT_NE(control, nullptr);
    IMediaFilter* mf = nullptr;
    graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&mf));
    // Without a clock the sample times do not pace the stream, so a long subtitle file runs
    // through at once.
    if (mf) {
        mf->SetSyncSource(nullptr);
        mf->Release();
    }
}

void SplitterGraph::TearDown() {
    if (control) {
        control->Stop();
        control->Release();
    }
    if (split2) split2->Release();
    if (splitter) splitter->Release();
    if (sink) sink->Release();
    if (graph) graph->Release();
    // Cleared so that a second TearDown, or a Restart followed by the final one, releases nothing
    // twice.
    control = nullptr, split2 = nullptr, splitter = nullptr, sink = nullptr, graph = nullptr;
    host.reset();
}

IBaseFilter* SplitterGraph::NewSplitter() {
    IBaseFilter* f = nullptr;
    CoCreateInstance(CLSID_SubtitleSplitter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                     reinterpret_cast<void**>(&f));
    return f;
}

HRESULT SplitterGraph::Build(const std::string& path, testsupport::SinkOptions options) {
    splitter = NewSplitter();
    if (!splitter) return E_FAIL;
    splitter->QueryInterface(IID_ISubtitleSplitter2, reinterpret_cast<void**>(&split2));
    IFileSourceFilter* source = nullptr;
    splitter->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&source));
    if (!source) return E_NOINTERFACE;
    const std::u16string wide = Wide(path);
    // Has to come before FindPin: the splitter has no output pin until a file has loaded.
    HRESULT hr = source->Load(wide.c_str(), nullptr);
    source->Release();
    if (FAILED(hr)) return hr;
    // Forced on whatever the caller passed, since SampleText needs the payload.
    options.keepBytes = true;
    sink = testsupport::RecordingSink::Create(options);
    if (FAILED(hr = graph->AddFilter(splitter, u"Velquin Subtitle Parser"))) return hr;
    if (FAILED(hr = graph->AddFilter(sink, u"Sink"))) return hr;
    IPin* out = nullptr;
    if (FAILED(hr = splitter->FindPin(u"Subtitle", &out))) return hr;
    hr = graph->ConnectDirect(out, sink->Input(), nullptr);
    out->Release();
    return hr;
}

HRESULT SplitterGraph::Run() { return control->Run(); }

void SplitterGraph::Stop() { control->Stop(); }

ISubtitleSplitter2* SplitterGraph::Control() { return split2; }

}  // namespace subtitletest
