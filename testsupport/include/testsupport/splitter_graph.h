// A real graph around one splitter filter: a test reader (File Source
// stand-in with faults) -> the splitter -> one recording sink per output pin,
// in a registered host of its own.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testsupport/fault_reader.h"
#include "testsupport/host_root_test.h"
#include "testsupport/recording_sink.h"
#include "testsupport/registered_host.h"

namespace testsupport {

// Another interface of a COM object, referenced; null when it has none.
template <class T>
T* QueryAs(IUnknown* u, REFIID iid) {
    T* p = nullptr;
    if (u && FAILED(u->QueryInterface(iid, reinterpret_cast<void**>(&p)))) p = nullptr;
    return p;
}

struct SplitterPinInfo {
    std::u16string name;
    CMediaType type;  // the first offered type
};

struct SplitterGraphConfig {
    std::vector<std::string> components;  // framework components
    std::vector<std::string> comServers;  // plain COM servers
    CLSID clsid;
    std::u16string name;
};

class SplitterGraphTest : public HostRootTest {
protected:
    virtual SplitterGraphConfig Config() const = 0;
    // Runs before the host is made (settings files, test hooks).
    virtual void PrepareHost() {}
    // The filter under test, referenced: by default the host's instance of
    // Config().clsid. A fixture whose tests are about a failed creation may
    // answer S_OK with none; the graph then stays without it.
    virtual HRESULT CreateSplitter(IBaseFilter** out);
    void SetUp() override;
    void TearDown() override;

    FaultReaderFilter* AddReader(const std::string& file);
    HRESULT ConnectSplitter(IPin* sourceOutput);
    void RenderOutputs(const SinkOptions& options = {});
    void Open(const std::string& file, const SinkOptions& options = {});
    std::vector<SplitterPinInfo> OutputPins();
    IPin* SplitterPin(const char16_t* name);  // not referenced
    RecordingSink* Sink(const char16_t* pinName);
    bool WaitAllEnded(int limitMs = 20000);
    IMediaSeeking* Seeking(const char16_t* pinName);  // referenced
    void ReleaseGraph();
    // Plays the bytes in a fresh graph: connecting may fail, playback may end
    // early, but it ends within the bound and Stop returns.
    void PlayBounded(std::vector<BYTE> bytes, int limitMs = 20000);
    // PlayBounded over truncations and seeded bit flips of a whole file.
    void PlayCorrupted(const std::vector<BYTE>& whole);

    std::unique_ptr<RegisteredHost> host;
    IGraphBuilder* graph = nullptr;
    IMediaControl* control = nullptr;
    IBaseFilter* splitter = nullptr;
    FaultReaderFilter* reader = nullptr;
    std::vector<std::pair<std::u16string, RecordingSink*>> sinks;
};

}  // namespace testsupport
