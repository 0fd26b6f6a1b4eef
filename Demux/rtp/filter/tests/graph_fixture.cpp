/*
 * Puts one demux filter in a real graph, feeds it from a script or from ffmpeg on a thread, and
 * gathers what its pins deliver. SetUp builds the host, graph and filter, and TearDown undoes them
 * in an order that the reference counts depend on. In between, a test loads a source, then calls
 * RenderOutputs, which connects just the pins present at that moment, and runs the graph. The
 * relay and the RTSP script share the one server member, whose port goes into the URL or the
 * ffmpeg command.
 */
#include "graph_fixture.h"

#include <chrono>

#include "testsupport/bytes.h"
#include "testsupport/media_compare.h"
#include "testsupport/net/free_port.h"
#include "testsupport/process.h"

namespace rtpgraph {

std::vector<std::string> DecodeH264(const std::string& folder, const std::vector<BYTE>& es) {
    const std::string file = folder + "/received.h264";
    testsupport::WriteBytes(file, es);
    return testsupport::FrameChecksums(testsupport::RunCommand(
        "ffmpeg -nostdin -v quiet -f h264 -i '" + file + "' -f framemd5 -"));
}

// An empty file still counts as absent, so a writer that has only just created it does not end the
// wait. A limit of zero returns false without looking.
bool WaitForFile(const std::string& path, int limitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < end) {
        if (!testsupport::ReadText(path).empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void GraphTest::SetUp() {
    HostRootTest::SetUp();
    host = std::make_unique<testsupport::RegisteredHost>();
    ASSERT_EQ(S_OK, host->Setup({"Packetdemux.so"}));
    RavoDllSetComManager(host->Manager());
    SetSettingsFolderForTest(root.c_str());
    ASSERT_EQ(S_OK, host->CreateGraph(&graph));
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    HRESULT hr = S_OK;
    CUnknown* made = CPacketdemux::CreateInstance(nullptr, &hr);
    ASSERT_EQ(S_OK, hr);
    demux = static_cast<CPacketdemux*>(made);
    // The base class creates the object with a count of zero. This reference is the fixture's own
    // and keeps the filter alive after the graph lets go of it.
    demux->NonDelegatingAddRef();
    ASSERT_EQ(S_OK, graph->AddFilter(static_cast<IBaseFilter*>(demux), u"Velquin Packetdemux"));
}

void GraphTest::TearDown() {
    // Runs even when SetUp stopped at a failed assertion, hence the null checks. The control
    // interface holds a reference on the graph, so it goes before the graph's count is expected to
    // reach zero.
    if (control) {
        control->Stop();
        control->Release();
    }
    // Destroying a thread that is still joinable would terminate the process.
    if (sender.joinable()) sender.join();
    server.Stop();
    if (graph) {
        EXPECT_EQ(0u, graph->Release());
    }
    // Checked after the graph is gone, when only the reference taken in SetUp should remain.
    if (demux) {
        EXPECT_EQ(0u, static_cast<IBaseFilter*>(demux)->Release());
    }
    for (auto& s : sinks) s.second->Release();
    SetSettingsFolderForTest(nullptr);
    RavoDllSetComManager(nullptr);
    host.reset();
}

void GraphTest::RenderOutputs() {
    for (int i = 0; i < demux->GetPinCount(); ++i) {
        testsupport::SinkOptions options;
        options.keepBytes = true;
        auto* sink = testsupport::RecordingSink::Create(options);
        const std::u16string name = demux->GetPin(i)->Name();
        ASSERT_EQ(S_OK, graph->AddFilter(sink, (u"Sink " + name).c_str()));
        ASSERT_EQ(S_OK, graph->ConnectDirect(demux->GetPin(i), sink->Input(), nullptr));
        sinks.emplace_back(name, sink);
    }
}

// Gives null for a name that RenderOutputs did not connect; Received dereferences the result, so
// it needs a connected pin's name.
testsupport::RecordingSink* GraphTest::Sink(const char16_t* name) {
    for (auto& s : sinks)
        if (s.first == name) return s.second;
    return nullptr;
}

std::vector<BYTE> GraphTest::Received(const char16_t* name) {
    std::vector<BYTE> out;
    for (const auto& s : Sink(name)->Record().samples)
        out.insert(out.end(), s.bytes.begin(), s.bytes.end());
    return out;
}

void GraphTest::LoadMount(const std::vector<std::string>& args) {
    ASSERT_TRUE(server.StartScript("tools/rtp/rtsp_server.py", args, "/usr/bin/python3"));
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(server.port()) + "/stream";
    ASSERT_EQ(S_OK, demux->Load(std::u16string(url.begin(), url.end()).c_str(), nullptr));
}

void GraphTest::StartRelay(const std::vector<std::string>& relayArgs, int ports) {
    target = nettest::FreeUdpPortAligned(4);
    ASSERT_NE(0, target);
    std::vector<std::string> args = {"--to",    std::to_string(target),
                                     "--ports", std::to_string(ports),
                                     "--log",   root + "/relay.log"};
    args.insert(args.end(), relayArgs.begin(), relayArgs.end());
    ASSERT_TRUE(server.StartScript("tools/rtp/udp_relay.py", args, "/usr/bin/python3"));
}

void GraphTest::StartSender(const std::string& ffmpegArgs) {
    std::string command = "ffmpeg -nostdin -v error -y " + ffmpegArgs;
    // With the relay on port 5000, "{port+2}" becomes "5002": atoi starts after the six characters
    // of "{port+" and stops at the brace. The server must already be running, since its port is
    // read here.
    for (size_t at; (at = command.find("{port+")) != std::string::npos;) {
        const size_t close = command.find('}', at);
        const int n = std::atoi(command.c_str() + at + 6);
        command.replace(at, close + 1 - at, std::to_string(server.port() + n));
    }
    sender = std::thread([command] { testsupport::RunCommand(command, nullptr, 60); });
}

void GraphTest::LoadRelayed(const std::string& ffmpegArgs,
                            const std::vector<std::string>& relayArgs, int ports) {
    const std::string sdp = root + "/sent.sdp", rewritten = root + "/relayed.sdp";
    std::vector<std::string> args = {"--sdp", sdp, "--sdp-out", rewritten};
    args.insert(args.end(), relayArgs.begin(), relayArgs.end());
    // The relay starts before ffmpeg because the sender's placeholders need its port. A fatal
    // assertion leaves only the helper it is in, so the macro is what stops this function too.
    ASSERT_NO_FATAL_FAILURE(StartRelay(args, ports));
    ASSERT_NO_FATAL_FAILURE(StartSender(ffmpegArgs + " -sdp_file '" + sdp + "'"));
    ASSERT_TRUE(WaitForFile(rewritten, 60000));
    const std::u16string wide(rewritten.begin(), rewritten.end());
    ASSERT_EQ(S_OK, demux->LoadSDP(wide.c_str(), u"127.0.0.1"));
}

}  // namespace rtpgraph
