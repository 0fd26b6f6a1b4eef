// The splitter in a real graph (Ravoledger, Hostbridge, Ravoengine) in front
// of a recording sink; subtitle files written by the tests or made by the
// media script.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dshow/control.h"
#include "subtitle_api/media_types.h"
#include "subtitle_api/splitter_interfaces.h"
#include "testsupport/host_root_test.h"
#include "testsupport/recording_sink.h"
#include "testsupport/registered_host.h"

namespace subtitletest {

std::u16string Wide(const std::string& s);
// A sample's payload as UTF-8, without its terminator; CR LF kept.
std::string SampleText(const testsupport::RecordedSample& s);
// Writes bytes to <dir>/<name>; the path.
std::string WriteFile(const std::string& dir, const std::string& name, const std::string& bytes);
// "HH:MM:SS,mmm".
std::string SrtClock(int ms);
// n entries, entry i from 1000 + 3000 i for 2500 ms, text "Line i".
std::string SrtEntries(int n);

// Counts the decoder notices the splitter sends.
class FlushCounter : public ISubtitleDecoderSpecial {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP NotifyBeginFlush() override;
    STDMETHODIMP NotifyEndFlush() override;
    int begins = 0, ends = 0;
};

class SplitterGraph : public testsupport::HostRootTest {
protected:
    void SetUp() override { SetUpWith({}, {"Subtitle.so"}); }
    void TearDown() override;
    // A new graph for the next case of a table.
    void Restart() {
        TearDown();
        SetUp();
    }
    // A fresh host root, the modules registered, a graph with no clock.
    void SetUpWith(const std::vector<std::string>& components,
                   const std::vector<std::string>& comServers);

    // Makes the splitter by its class (not yet in the graph).
    IBaseFilter* NewSplitter();
    // Loads the file, adds splitter and sink, connects them; S_OK or the failure.
    HRESULT Build(const std::string& path, testsupport::SinkOptions options = {});
    HRESULT Run();
    void Stop();
    ISubtitleSplitter2* Control();  // not referenced

    std::unique_ptr<testsupport::RegisteredHost> host;  // one per graph
    IGraphBuilder* graph = nullptr;
    IMediaControl* control = nullptr;
    IBaseFilter* splitter = nullptr;
    testsupport::RecordingSink* sink = nullptr;
    ISubtitleSplitter2* split2 = nullptr;
    std::string dir;
};

}  // namespace subtitletest
