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
#include "testsupport/recording_sink.h"
#include "testsupport/splitter_graph.h"

namespace omnitest {

// One packet of `ffmpeg -map 0:N -c copy -f framemd5` and of ffprobe.
struct RefPacket {
    long long pts = 0;
    long long dts = 0;
    bool hasPts = false;
    bool hasDts = false;
    bool key = false;  // ffprobe's K flag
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

// The shared splitter graph around Omnidemux, made in this process so tests
// can reach its seams; it loads files itself (no reader).
class OmniGraphTest : public testsupport::SplitterGraphTest {
protected:
    testsupport::SplitterGraphConfig Config() const override;
    void PrepareHost() override;
    HRESULT CreateSplitter(IBaseFilter** out) override;
    void TearDown() override;
    // Runs before the filter is made (settings files, binding hooks).
    virtual void Prepare() {}
    // COM servers registered beside the components (decoders, renderers).
    virtual std::vector<std::string> ComServers() const { return {}; }

    // Load's answer.
    HRESULT Load(const std::string& path);
    // IOmnidemux::SetParameter on the filter.
    HRESULT SetOption(int code, void* value);
    HRESULT SetIntOption(int code, int value) { return SetOption(code, &value); }
    std::vector<std::u16string> PinNames();

    std::string folder;          // the filter's module folder: codecid, Avcore.ini, dump log
    COmnidemux* omni = nullptr;  // the splitter, when made
    HRESULT createResult = E_UNEXPECTED;  // the filter's creation
};

std::u16string Wide(const std::string& s);

}  // namespace omnitest
