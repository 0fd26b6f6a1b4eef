// A real graph for the general demultiplexer: Omnidemux (made in this
// process, so tests can reach its seams) -> one recording sink per output
// pin, and what ffmpeg and ffprobe say about the same file.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "omni_demux.h"
#include "testsupport/host_root_test.h"
#include "testsupport/recording_sink.h"
#include "testsupport/registered_host.h"

namespace omnitest {

// One packet of `ffmpeg -map 0:N -c copy -f framemd5` and of ffprobe.
struct RefPacket {
    long long pts = 0;
    long long dts = 0;
    bool hasPts = false;
    bool hasDts = false;
    int size = 0;
    std::string md5;
};

struct RefStream {
    std::map<std::string, std::string> fields;  // ffprobe's stream entries
    int tbNum = 0;
    int tbDen = 1;
    std::vector<RefPacket> packets;  // in read order
};

// ffprobe's streams, packets and ffmpeg's checksums of a media file.
struct Reference {
    std::vector<RefStream> streams;
    // Stream index and pts of every packet, in read order.
    std::vector<std::pair<int, RefPacket>> order;
    std::string Field(int stream, const std::string& key) const;
    int Int(int stream, const std::string& key) const;  // 0 when absent
};
Reference LoadReference(const std::string& file);
// The pin's samples are the stream's packets (count, size, MD5).
void ExpectSamplesArePackets(const Reference& ref, int stream, const testsupport::SinkRecord& rec);
// pts x tb in 100 ns, truncated as the filter converts.
REFERENCE_TIME ToRefTime(long long value, const RefStream& s);

class OmniGraphTest : public testsupport::HostRootTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Runs before the filter is made (settings files, binding hooks).
    virtual void Prepare() {}
    // COM servers registered beside the components (decoders, renderers).
    virtual std::vector<std::string> ComServers() { return {}; }

    // The filter in the graph; Load's answer.
    HRESULT Load(const std::string& path);
    // A recording sink on every output pin.
    void RenderOutputs(const testsupport::SinkOptions& options = {});
    testsupport::RecordingSink* Sink(const char16_t* pinName);
    IPin* FilterPin(const char16_t* name);            // not referenced
    IMediaSeeking* Seeking(const char16_t* pinName);  // referenced
    bool WaitAllEnded(int limitMs = 20000);
    // IOmnidemux::SetParameter on the filter.
    HRESULT SetOption(int code, void* value);
    HRESULT SetIntOption(int code, int value) { return SetOption(code, &value); }
    std::vector<std::u16string> PinNames();
    void ReleaseGraph();

    std::unique_ptr<testsupport::RegisteredHost> host;
    std::string folder;  // the filter's module folder: codecid, Avcore.ini, dump log
    IGraphBuilder* graph = nullptr;
    IMediaControl* control = nullptr;
    COmnidemux* omni = nullptr;
    IBaseFilter* filter = nullptr;
    HRESULT createResult = E_UNEXPECTED;  // the filter's creation
    std::vector<std::pair<std::u16string, testsupport::RecordingSink*>> sinks;
};

template <class T>
T* Query(IUnknown* u, REFIID iid) {
    T* p = nullptr;
    if (u && FAILED(u->QueryInterface(iid, reinterpret_cast<void**>(&p)))) p = nullptr;
    return p;
}

std::u16string Wide(const std::string& s);

}  // namespace omnitest
