// The filter in a real graph with a recording sink on every pin, and the
// helpers its tests share: the received elementary streams, their decoded
// frames and the senders that feed them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "packetdemux_filter.h"
#include "testsupport/host_root_test.h"
#include "testsupport/net/test_server.h"
#include "testsupport/recording_sink.h"
#include "testsupport/registered_host.h"

namespace rtpgraph {

// Frames a byte stream of H.264 decodes to, as framemd5 checksums.
std::vector<std::string> DecodeH264(const std::string& folder, const std::vector<BYTE>& es);
// Waits up to limitMs for a file to exist.
bool WaitForFile(const std::string& path, int limitMs);

class GraphTest : public testsupport::HostRootTest {
protected:
    void SetUp() override;
    void TearDown() override;
    void RenderOutputs();
    testsupport::RecordingSink* Sink(const char16_t* name);
    // Every sample's bytes of one sink, in order.
    std::vector<BYTE> Received(const char16_t* name);
    // Starts the GStreamer RTSP server with `args` and loads its mount.
    void LoadMount(const std::vector<std::string>& args);
    // Starts the relay toward `target` (chosen here) on `ports` ports.
    void StartRelay(const std::vector<std::string>& relayArgs, int ports);
    // Runs ffmpeg with `args` on a thread; "{port+n}" names the relay's port n.
    void StartSender(const std::string& args);
    // ffmpeg's RTP outputs go through the relay, which holds the packets
    // until the filter has bound its ports; the filter loads the
    // description the relay rewrote.
    void LoadRelayed(const std::string& ffmpegArgs, const std::vector<std::string>& relayArgs,
                     int ports);

    std::unique_ptr<testsupport::RegisteredHost> host;
    IGraphBuilder* graph = nullptr;
    IMediaControl* control = nullptr;
    CPacketdemux* demux = nullptr;
    std::vector<std::pair<std::u16string, testsupport::RecordingSink*>> sinks;
    nettest::TestServer server;  // the RTSP server or the relay
    std::thread sender;
    int target = 0;  // the filter's first port behind the relay
};

}  // namespace rtpgraph
