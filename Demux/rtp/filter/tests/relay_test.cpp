// The filter behind a relay that holds ffmpeg's packets until the filter
// listens: every packet from the first arrives, or some are dropped,
// reordered or sent twice; and a transport stream over plain UDP.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>

#include "graph_fixture.h"
#include "outside_splitters/splitter_interfaces.h"
#include "testsupport/bytes.h"
#include "testsupport/media.h"
#include "testsupport/media_compare.h"

namespace {

class RelayTest : public rtpgraph::GraphTest {
protected:
    // The clip's video and audio as RTP, each to a port pair of the relay.
    // In real time: a burst could overflow the receiver's socket.
    static std::string AvToRelay() {
        const std::string media = testsupport::MediaPath("rtp", "av.mp4");
        return "-re -i '" + media +
               "' -map 0:v -c copy -f rtp -rtpflags send_bye rtp://127.0.0.1:{port+0}"
               " -map 0:a -c copy -f rtp -rtpflags send_bye rtp://127.0.0.1:{port+2}";
    }
    // The relay's log: how many datagrams met each action.
    std::map<std::string, int> RelayActions() {
        std::map<std::string, int> out;
        std::istringstream in(testsupport::ReadText(root + "/relay.log"));
        int offset = 0, length = 0;
        for (std::string action; in >> offset >> length >> action;) ++out[action];
        return out;
    }
    void PlayToTheEnd() {
        RenderOutputs();
        ASSERT_EQ(2u, sinks.size());
        ASSERT_EQ(S_OK, control->Run());
        // The sender's BYE ends each track.
        EXPECT_TRUE(Sink(u"Video")->WaitForEndOfStream(1, 60000));
        EXPECT_TRUE(Sink(u"Audio")->WaitForEndOfStream(1, 60000));
        if (sender.joinable()) sender.join();
    }
};

TEST_F(RelayTest, HeldPacketsDecodeToEverySourceFrame) {
    ASSERT_NO_FATAL_FAILURE(LoadRelayed(AvToRelay(), {}, 4));
    ASSERT_NO_FATAL_FAILURE(PlayToTheEnd());
    const std::vector<std::string> source = testsupport::FrameChecksums(
        testsupport::ReadText(testsupport::MediaPath("rtp", "av_video.framemd5")));
    // What arrives before Run is live data the start may pass over: the
    // pictures are the source's from one of its key frames to its end.
    const std::vector<std::string> got = rtpgraph::DecodeH264(root, Received(u"Video"));
    ASSERT_FALSE(got.empty());
    const auto first = std::find(source.begin(), source.end(), got.front());
    ASSERT_NE(source.end(), first);
    EXPECT_EQ(std::vector<std::string>(first, source.end()), got);
    const auto actions = RelayActions();
    EXPECT_EQ(1u, actions.size());
    EXPECT_GT(actions.at("pass"), 50);
}

struct Fault {
    const char* option;
    const char* count;
    const char* action;  // as the relay logs it
};

class RelayFaultTest : public RelayTest, public ::testing::WithParamInterface<Fault> {};

TEST_P(RelayFaultTest, SessionPlaysToItsEndInWholeFrames) {
    const Fault& f = GetParam();
    ASSERT_NO_FATAL_FAILURE(LoadRelayed(AvToRelay(), {f.option, f.count}, 4));
    ASSERT_NO_FATAL_FAILURE(PlayToTheEnd());
    EXPECT_GT(RelayActions()[f.action], 3);
    // The damage shows as missing or broken pictures; what arrives still decodes.
    EXPECT_FALSE(rtpgraph::DecodeH264(root, Received(u"Video")).empty());
    EXPECT_FALSE(Sink(u"Audio")->Record().samples.empty());
}

INSTANTIATE_TEST_SUITE_P(Relay, RelayFaultTest,
                         ::testing::Values(Fault{"--drop", "7", "drop"},
                                           Fault{"--reorder", "5", "late"},
                                           Fault{"--duplicate", "3", "twice"}));

TEST_F(RelayTest, TransportStreamReadsAsSentAndPlaysThroughTheDemuxer) {
    const std::string copy = root + "/relayed.ts";
    ASSERT_NO_FATAL_FAILURE(StartRelay({"--copy", copy}, 2));
    const std::string sdp = root + "/ts.sdp";
    std::ofstream(sdp) << "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=ts\r\nc=IN IP4 127.0.0.1\r\n"
                          "t=0 0\r\nm=video "
                       << target << " MP2T/H2221/UDP 33\r\n";
    ASSERT_EQ(S_OK, demux->LoadSDP(std::u16string(sdp.begin(), sdp.end()).c_str(), u"127.0.0.1"));
    ASSERT_EQ(1, demux->GetPinCount());
    ASSERT_EQ(std::u16string(u"TS"), demux->GetPin(0)->Name());
    IAsyncReader* reader = nullptr;
    ASSERT_EQ(S_OK, demux->GetPin(0)->QueryInterface(IID_IAsyncReader,
                                                     reinterpret_cast<void**>(&reader)));
    BYTE probe[188];
    EXPECT_EQ(4, reader->SyncRead(0, 188, probe));  // nothing sent yet

    StartSender("-i '" + testsupport::MediaPath("rtp", "av.mp4") +
                "' -map 0 -c copy -f mpegts 'udp://127.0.0.1:{port+0}?pkt_size=1316'");
    sender.join();
    // What the relay forwarded is what the pin reads, once it all arrived
    // (the reader answers 4 while bytes are missing).
    std::vector<BYTE> sent, read;
    HRESULT hr = E_FAIL;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        sent = testsupport::ReadBytes(copy);
        read.assign(sent.size(), 0);
        hr = sent.empty() ? E_FAIL
                          : reader->SyncRead(0, static_cast<LONG>(read.size()), read.data());
        if (hr == S_OK && testsupport::ReadBytes(copy).size() == sent.size()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(S_OK, hr);
    ASSERT_GT(sent.size(), 50000u);
    EXPECT_TRUE(sent == read);
    reader->Release();

    // The outside transport-stream demultiplexer plays it.
    ASSERT_EQ(S_OK, host->RegisterComServer("outside_splitters.so"));
    IBaseFilter* demuxer = nullptr;
    ASSERT_EQ(S_OK,
              host->Manager()->CreateInstance(CLSID_VelquinDemuxer, nullptr, nullptr, 1,
                                              IID_IBaseFilter, reinterpret_cast<void**>(&demuxer)));
    ASSERT_EQ(S_OK, graph->AddFilter(demuxer, u"Velquin Demuxer"));
    IPin* input = nullptr;
    ASSERT_EQ(S_OK, demuxer->FindPin(u"Input", &input));
    const HRESULT connected = graph->ConnectDirect(demux->GetPin(0), input, nullptr);
    input->Release();
    ASSERT_EQ(S_OK, connected);
    std::vector<std::u16string> names;
    IEnumPins* pins = nullptr;
    demuxer->EnumPins(&pins);
    for (IPin* pin = nullptr; pins->Next(1, &pin, nullptr) == S_OK; pin->Release()) {
        PIN_DIRECTION direction;
        pin->QueryDirection(&direction);
        if (direction != PINDIR_OUTPUT) continue;
        PIN_INFO info{};
        pin->QueryPinInfo(&info);
        if (info.pFilter) info.pFilter->Release();
        auto* sink = testsupport::RecordingSink::Create();
        graph->AddFilter(sink, (std::u16string(u"Sink ") + info.achName).c_str());
        EXPECT_EQ(S_OK, graph->ConnectDirect(pin, sink->Input(), nullptr));
        sinks.emplace_back(info.achName, sink);
        names.push_back(info.achName);
    }
    pins->Release();
    demuxer->Release();
    ASSERT_EQ(2u, names.size());
    ASSERT_EQ(S_OK, control->Run());
    // A read past the bytes that arrived waits for more, and a live source
    // ends only after its silence: the last pictures stay behind until then.
    EXPECT_TRUE(Sink(names[0].c_str())->WaitForSamples(10, 60000));
    EXPECT_TRUE(Sink(names[1].c_str())->WaitForSamples(10, 60000));
}

}  // namespace
