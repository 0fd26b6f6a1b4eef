// Wmdemux against failing and unusual upstreams: a source that has not got
// the bytes yet, short and refused probes, a push-only upstream, protected
// headers.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "asf_builder.h"
#include "asf_graph.h"
#include "wmdemux_filter.h"

namespace {

using testsupport::FaultSpec;
using testsupport::ReadFault;

constexpr HRESULT kNotYet = wmdemux::kSourceNotYet;

class WmdemuxFaults : public asfgraph::AsfGraphTest {
protected:
    // Puts a new reader over the bytes into the graph and returns the result of connecting the
    // splitter to it. The fault is added before the connection because the splitter already reads
    // while connecting. The reader member is overwritten, so a test that connects twice must first
    // remove and release the old one. AddFilter is checked with EXPECT, as gtest's ASSERT macros
    // cannot be used in a function that returns a value.
    HRESULT ConnectBytes(std::vector<BYTE> bytes, const FaultSpec* fault = nullptr) {
        reader = testsupport::FaultReaderFilter::Create(std::move(bytes));
        if (fault) reader->Bytes().AddFault(*fault);
        EXPECT_EQ(S_OK, graph->AddFilter(reader, u"Reader"));
        return ConnectSplitter(reader->Output());
    }
    // The caller gets a reference of its own, which it has to check for null and release.
    IWmdemuxSpecialFeature* Feature() {
        return testsupport::QueryAs<IWmdemuxSpecialFeature>(splitter, IID_IWmdemuxSpecialFeature);
    }
};

TEST_F(WmdemuxFaults, RefusedProbesFailTheConnection) {
    const std::vector<BYTE> file = testsupport::ReadWholeFile(asftest::MediaPath("wmv2_wmav2.asf"));
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        bool shortRead;
    };
    std::vector<BYTE> reserved = file;
    // Offset 29 is the last byte of the 30-byte ASF header object: GUID 16, size 8, object count
    // 4, then one byte each for Reserved1 and Reserved2. The third case cuts the file just before
    // this byte.
    reserved[29] = 3;
    for (const Case& c :
         {Case{"short probe read", file, true}, Case{"Reserved2 not 2", reserved, false},
          Case{"shorter than 30 bytes", std::vector<BYTE>(file.begin(), file.begin() + 29),
               false}}) {
        SCOPED_TRACE(c.what);
        // Byte 10 lies within those first 30 bytes, so the short read hits the probe itself; the
        // other two cases run without a fault and fail on their contents alone.
        const FaultSpec fault{10, ReadFault::kShort};
        EXPECT_NE(S_OK, ConnectBytes(c.bytes, c.shortRead ? &fault : nullptr));
        EXPECT_EQ(OutputPins().size(), 0u) << "no output pins";
        // Each round takes its reader out again, so that the next case starts with a fresh one and
        // the reference held here is not lost when ConnectBytes overwrites the pointer.
        graph->RemoveFilter(reader);
        reader->Release();
        reader = nullptr;
    }
}

TEST_F(WmdemuxFaults, NotYetThereWhileStoppedFailsTheConnectionAtOnce) {
    // Offset 200 is past the 30-byte probe, so the start of the file still looks like valid ASF
    // and the error comes from a later read.
    const FaultSpec fault{200, ReadFault::kError, kNotYet};
    const auto started = std::chrono::steady_clock::now();
    EXPECT_NE(S_OK, ConnectBytes(testsupport::ReadWholeFile(asftest::MediaPath("wmv2_wmav2.asf")),
                                 &fault));
    // The bound tells a prompt failure from a filter that goes on asking for the bytes while
    // nothing is running.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // Shows that the connection really ran into the fault and did not fail earlier for some other
    // reason.
    EXPECT_GT(reader->Bytes().Stats().faults, 0);
}

TEST_F(WmdemuxFaults, StopReturnsWhileTheSourceKeepsAnsweringNotYet) {
    std::vector<BYTE> bytes = testsupport::ReadWholeFile(asftest::MediaPath("wmv2_wmav2.asf"));
    const LONGLONG middle = static_cast<LONGLONG>(bytes.size() / 2);
    // With the fault in the middle of the file the header can be read, so the connection succeeds
    // and the missing bytes are met only while the graph runs.
    const FaultSpec fault{middle, ReadFault::kError, kNotYet};
    ASSERT_EQ(S_OK, ConnectBytes(std::move(bytes), &fault));
    RenderOutputs();
    ASSERT_EQ(S_OK, control->Run());
    // The pull thread keeps asking for the missing bytes.
    for (int i = 0; i < 2000 && reader->Bytes().Stats().faults <= 20; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // More than 20 faults mean that the read is being repeated; a filter that gave up after the
    // first error would stay below this. The loop above waits up to 2000 times 10 ms, about 20 s.
    ASSERT_GT(reader->Bytes().Stats().faults, 20);
    auto stop = std::async(std::launch::async, [&] { return control->Stop(); });
    ASSERT_EQ(std::future_status::ready, stop.wait_for(std::chrono::seconds(10)));
    EXPECT_TRUE(SUCCEEDED(stop.get()));
}

TEST_F(WmdemuxFaults, PushOnlyUpstreamIsAcceptedThenFailsToComplete) {
    auto* push = testsupport::FaultPushSource::Create(
        testsupport::ReadWholeFile(asftest::MediaPath("wmv2_wmav2.asf")));
    ASSERT_EQ(S_OK, graph->AddFilter(push, u"Push"));
    EXPECT_NE(S_OK, ConnectSplitter(push->Output()));
    EXPECT_EQ(OutputPins().size(), 0u);
    IPin* connected = nullptr;
    // The failed connection must leave nothing behind: no output pins, and an input pin that
    // reports no partner. ConnectedTo hands out a reference if it does find one, hence the
    // conditional release.
    EXPECT_NE(S_OK, SplitterPin(u"Input")->ConnectedTo(&connected));
    if (connected) connected->Release();
    graph->RemoveFilter(push);
    push->Release();
}

// Connects the same protected file three times per case: with no permission, with only the other
// kind's, and with its own added. Only the last may succeed.
TEST_F(WmdemuxFaults, ProtectedHeadersNeedTheirPermission) {
    using asftest::Bytes;
    constexpr uint32_t kPacket = 256;
    struct Case {
        const char* what;
        Bytes protection;
        DWORD code;
    };
    for (const Case& c :
         {Case{"older DRM", asftest::ContentEncryption("DRM"), kWmdemuxAllowOldDrm},
          Case{"PlayReady", asftest::ProtectionSystem(1, 12, 12), kWmdemuxAllowPlayReady}}) {
        SCOPED_TRACE(c.what);
        // One video stream and a single packet built without payloads are enough here, since the
        // test only connects and never runs the graph. The one stream also explains the single
        // output pin expected at the end.
        const Bytes file = asftest::File(
            {asftest::FileProperties(1, kPacket), asftest::VideoStream(1), c.protection},
            {asftest::Packet(kPacket, {})});
        EXPECT_NE(S_OK, ConnectBytes(file));
        EXPECT_EQ(OutputPins().size(), 0u);
        graph->RemoveFilter(reader);
        reader->Release();
        reader = nullptr;
        // The permission of the other kind does not help; its own does.
        IWmdemuxSpecialFeature* feature = Feature();
        ASSERT_NE(feature, nullptr);
        int on = 1;
        const DWORD other =
            c.code == kWmdemuxAllowOldDrm ? kWmdemuxAllowPlayReady : kWmdemuxAllowOldDrm;
        ASSERT_EQ(S_OK, feature->SetParameter(other, &on));
        EXPECT_NE(S_OK, ConnectBytes(file));
        graph->RemoveFilter(reader);
        reader->Release();
        reader = nullptr;
        ASSERT_EQ(S_OK, feature->SetParameter(c.code, &on));
        EXPECT_EQ(S_OK, ConnectBytes(file));
        EXPECT_EQ(OutputPins().size(), 1u);
        // The splitter is the same object in both cases and keeps its permissions. Left on, the
        // PlayReady permission set during the older DRM case would let the next case's first
        // connection succeed.
        int off = 0;
        feature->SetParameter(c.code, &off);
        feature->SetParameter(other, &off);
        feature->Release();
        graph->RemoveFilter(reader);
        reader->Release();
        reader = nullptr;
    }
}

TEST_F(WmdemuxFaults, SpecialFeatureParameters) {
    Open(asftest::MediaPath("wmv2_wmav2.asf"));
    IWmdemuxSpecialFeature* feature = Feature();
    ASSERT_NE(feature, nullptr);
    EXPECT_EQ(E_POINTER, feature->SetParameter(kWmdemuxPosition, nullptr));
    int v = 1;
    // An unknown parameter number and a known one that cannot be read, such as kWmdemuxExactSeek,
    // give the same E_NOTIMPL. A null pointer is reported as E_POINTER instead.
    EXPECT_EQ(E_NOTIMPL, feature->SetParameter(9, &v));
    EXPECT_EQ(E_NOTIMPL, feature->GetParameter(kWmdemuxExactSeek, &v));
    double rate = 0;
    EXPECT_EQ(S_OK, feature->GetParameter(kWmdemuxRate, &rate));
    EXPECT_EQ(rate, 1.0);
    // Paused: the position stays where it was set.
    LONGLONG pos = 20000000, got = -1, again = -1;
    ASSERT_EQ(S_OK, feature->SetParameter(kWmdemuxPosition, &pos));
    ASSERT_EQ(S_OK, control->Pause());
    EXPECT_EQ(S_OK, feature->GetParameter(kWmdemuxPosition, &got));
    EXPECT_EQ(S_OK, feature->GetParameter(kWmdemuxPosition, &again));
    EXPECT_EQ(got, again);
    feature->Release();
}

}  // namespace
