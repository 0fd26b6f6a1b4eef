// The events the filter posts to a logger component with an event sink:
// missing FFmpeg parts, open failures and the read-error table (a scripted
// av_read_frame through the binding's resolver).
#include <dlfcn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <set>

#include "baseclasses/amalloc.h"
#include "baseclasses/trace.h"
#include "fake_sink_log.h"
#include "live_sender.h"
#include "omni_graph.h"
#include "omnicore/omni_events.h"
#include "omnicore/omni_settings.h"
#include "ravobase/runtime.h"
#include "testsupport/media.h"
#include "testsupport/net/free_port.h"
#include "testsupport/net/nginx_server.h"
#include "testsupport/net/test_server.h"

namespace omnitest {
namespace {

// The scripted read: real packets first, then `errors` answers of `error`.
std::atomic<int> g_realReads{0};
std::atomic<int> g_errors{0};
std::atomic<int> g_error{0};
decltype(&av_read_frame) g_realRead = nullptr;

int ScriptedRead(AVFormatContext* ctx, AVPacket* pkt) {
    if (g_realReads.fetch_sub(1) <= 0 && g_errors.load() != 0) {
        if (g_errors > 0) --g_errors;
        return g_error.load();
    }
    return g_realRead(ctx, pkt);
}

struct Script {
    const char* missingName = nullptr;
    bool avutilMissing = false;
    bool scriptRead = false;
    const char* ini = nullptr;
};

class Events : public OmniGraphTest {
protected:
    void Prepare() override {
        ledger_ = dlopen(FAKE_SINK_LOG, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(nullptr, ledger_);
        TraceSetManagerLibrary(FAKE_SINK_LOG);
        TraceShutdown();
        reinterpret_cast<PFN_FakeSink_Configure>(dlsym(ledger_, "FakeSink_Configure"))(5, TRUE, 0);
        if (script.ini) std::ofstream(folder + "/Avcore.ini", std::ios::binary) << script.ini;
        hooks_.load = [this](omni::FfmpegLibrary lib) {
            return !(script.avutilMissing && lib == omni::FfmpegLibrary::Avutil);
        };
        hooks_.resolve = [this](omni::FfmpegLibrary, const char* name, void* found) -> void* {
            if (script.missingName && std::strcmp(name, script.missingName) == 0) return nullptr;
            if (script.scriptRead && std::strcmp(name, "av_read_frame") == 0) {
                g_realRead = reinterpret_cast<decltype(&av_read_frame)>(found);
                return reinterpret_cast<void*>(&ScriptedRead);
            }
            return found;
        };
        omni::SetBindingHooksForTest(&hooks_);
    }
    void TearDown() override {
        OmniGraphTest::TearDown();
        omni::SetBindingHooksForTest(nullptr);
        TraceShutdown();
        TraceSetManagerLibrary(nullptr);
        if (ledger_) dlclose(ledger_);
    }
    std::vector<DWORD> Posted() {
        FakeSinkRecord r{};
        reinterpret_cast<PFN_FakeSink_Record>(dlsym(ledger_, "FakeSink_Record"))(&r);
        const size_t n = std::min(static_cast<size_t>(r.events), std::size(r.eventCodes));
        return std::vector<DWORD>(r.eventCodes, r.eventCodes + n);
    }

    Script script;
    omni::BindingHooks hooks_;
    void* ledger_ = nullptr;
};

class MissingName : public Events {
    void Prepare() override {
        script.missingName = "av_log_set_level";
        Events::Prepare();
    }
};
TEST_F(MissingName, CreationFailsAfterTheEvent) {
    EXPECT_EQ(E_FAIL, createResult);
    EXPECT_EQ(std::vector<DWORD>{omni::OMNI_EVENT_NO_LIBRARY_ENTRY}, Posted());
}

class MissingLibrary : public Events {
    void Prepare() override {
        script.avutilMissing = true;
        Events::Prepare();
    }
};
TEST_F(MissingLibrary, CreationFailsSilently) {
    EXPECT_EQ(E_FAIL, createResult);
    EXPECT_TRUE(Posted().empty());
}

TEST_F(Events, OpenFailuresPostTheirEvents) {
    ASSERT_EQ(S_OK, createResult);
    EXPECT_EQ(E_FAIL, Load(testsupport::TempPath("omni_missing.mp4")));
    EXPECT_EQ(std::vector<DWORD>{omni::OMNI_EVENT_OPEN}, Posted());
    RAVO_MEDIA_OR_SKIP(subtitles, "omni", "subtitle_only.mkv");
    EXPECT_EQ(E_FAIL, Load(subtitles));
    EXPECT_EQ((std::vector<DWORD>{omni::OMNI_EVENT_OPEN, omni::OMNI_EVENT_NO_STREAMS}), Posted());
    EXPECT_EQ(0, omni->GetPinCount());
}

struct ReadCase {
    const char* name;
    int error;
    int times;  // -1: for ever
    const char* ini;
    bool ends;  // the stream ends early
    std::vector<DWORD> events;
};

class ReadErrors : public Events, public ::testing::WithParamInterface<ReadCase> {
    void Prepare() override {
        script.scriptRead = true;
        script.ini = GetParam().ini;
        g_realReads = 10;
        g_errors = GetParam().times;
        g_error = GetParam().error;
        Events::Prepare();
    }
};

TEST_P(ReadErrors, Table) {
    const ReadCase& c = GetParam();
    RAVO_MEDIA_OR_SKIP(path, "omni", "clip.mp4");
    ASSERT_EQ(S_OK, createResult);
    ASSERT_EQ(S_OK, Load(path));
    RenderOutputs();
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_TRUE(WaitAllEnded());
    const size_t all = LoadReference(path).streams[0].packets.size();
    const auto video = Sink(u"Video")->Record();
    EXPECT_EQ(1, video.endOfStreams);
    if (c.ends)
        EXPECT_LT(video.samples.size(), all);
    else
        EXPECT_EQ(all, video.samples.size());
    EXPECT_EQ(c.events, Posted());
}

INSTANTIATE_TEST_SUITE_P(
    Omni, ReadErrors,
    ::testing::Values(
        ReadCase{"eof", AVERROR_EOF, -1, nullptr, true, {}},
        ReadCase{"io", AVERROR(EIO), -1, nullptr, true, {omni::OMNI_EVENT_READ_ERROR}},
        ReadCase{"again", AVERROR(EAGAIN), 3, nullptr, false, {}},
        ReadCase{"timeout", AVERROR(ETIMEDOUT), 2, nullptr, true, {omni::OMNI_EVENT_READ_ERROR}},
        ReadCase{
            "timeout_ignored", AVERROR(ETIMEDOUT), 2, "[Omnidemux]\r\nNoTimeout=1\r\n", false, {}}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

int FreePort() { return nettest::FreeLoopbackPort(SOCK_DGRAM); }

// What a live test waits at the most for what it counts on: ends as soon as
// it holds, long enough for a loaded machine under the sanitizers.
constexpr int kLiveWaitMs = 30000;

// A bound that proves a wait was cut short: far below the 30 s a read may
// wait, far above what a loaded machine takes.
constexpr auto kStopBound = std::chrono::seconds(10);

class Live : public Events {
protected:
    void Prepare() override {
        if (!script.ini) script.ini = "[Omnidemux]\nUDPProbeSize=200000\n";
        Events::Prepare();
    }
    virtual std::vector<std::string> SenderArgs(int p) { return UdpSenderArgs(p); }
    void TearDown() override {
        sender.Stop();
        Events::TearDown();
    }
    // Opens the port once the sender sends: the open's probe then finds
    // data within any time-out.
    HRESULT OpenLive(int timeoutMs) {
        port = FreePort();
        if (port == 0 || !sender.Start(SenderArgs(port))) return E_FAIL;
        SetIntOption(OD_SET_LIVE, 1);
        SetIntOption(OD_SET_TIMEOUT, timeoutMs);
        // A sender starved for longer than a short time-out fails the probe.
        HRESULT hr = E_FAIL;
        for (int attempt = 0; attempt < 5 && FAILED(hr); ++attempt)
            hr = Load("udp://127.0.0.1:" + std::to_string(port));
        return hr;
    }
    int port = 0;
    LiveSender sender;
};

TEST_F(Live, UdpPlaysUntilTheSenderGoes) {
    ASSERT_EQ(S_OK, createResult);
    ASSERT_EQ(S_OK, OpenLive(1000));
    ASSERT_EQ(2, omni->GetPinCount());
    RenderOutputs();
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_TRUE(Sink(u"Video")->WaitForSamples(15, kLiveWaitMs));
    const auto before = Sink(u"Video")->Record();
    for (size_t i = 1; i < before.samples.size(); ++i) {
        if (before.samples[i].hasStart && before.samples[i - 1].hasStart) {
            EXPECT_GT(before.samples[i].start, before.samples[i - 1].start) << i;
        }
    }
    sender.Stop();
    // No data for the time-out ends the stream with the live time-out event.
    EXPECT_TRUE(Sink(u"Video")->WaitForEndOfStream(1, kLiveWaitMs));
    const auto events = Posted();
    EXPECT_NE(events.end(), std::find(events.begin(), events.end(), omni::OMNI_EVENT_LIVE_TIMEOUT));
}

TEST_F(Live, StopDuringAStallReturnsInBound) {
    ASSERT_EQ(S_OK, createResult);
    ASSERT_EQ(S_OK, OpenLive(30000));
    RenderOutputs();
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_TRUE(Sink(u"Video")->WaitForSamples(5, kLiveWaitMs));
    sender.Suspend();  // the input stalls; reads wait up to 30 s
    usleep(300 * 1000);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(S_OK, control->Stop());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, kStopBound);
    sender.Resume();
}

}  // namespace
}  // namespace omnitest

namespace omnitest {
namespace {

// Transport-stream files with broken time stamps: output times go on
// rising across each break (no step of a second or more either way), only
// packets before a break is confirmed are dropped, one 0x20004 per break.
struct StampCase {
    const char* file;
    size_t breaks;
    size_t mostDropped;  // per stream
};

class BrokenStamps : public Events, public ::testing::WithParamInterface<StampCase> {};

TEST_P(BrokenStamps, OutputStaysContinuous) {
    const StampCase& c = GetParam();
    RAVO_MEDIA_OR_SKIP(path, "omni", c.file);
    RAVO_MEDIA_OR_SKIP(clip, "omni", "clip.ts");
    ASSERT_EQ(S_OK, createResult);
    ASSERT_EQ(S_OK, Load(path));
    RenderOutputs();
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_TRUE(WaitAllEnded());
    // The packets of the file: clip.ts once, or twice when joined.
    const size_t copies = std::string(c.file) == "joined.ts" ? 2 : 1;
    const Reference ref = LoadReference(std::string(c.file) == "wrap.ts" ? path : clip);
    for (auto [pinName, index] : {std::pair{u"Video", 0}, std::pair{u"Audio", 1}}) {
        SCOPED_TRACE(index);
        const auto rec = Sink(pinName)->Record();
        const size_t all = ref.streams[static_cast<size_t>(index)].packets.size() * copies;
        EXPECT_LE(rec.samples.size(), all);
        EXPECT_GE(rec.samples.size() + c.mostDropped, all);
        const testsupport::RecordedSample* last = nullptr;
        for (const auto& s : rec.samples) {
            if (!s.hasStart) continue;
            if (last) {
                // Reordered video frames step back a little, never a second.
                EXPECT_LT(s.start - last->start, 10000000) << s.start;
                EXPECT_GT(s.start - last->start, -2000000) << s.start;
            }
            last = &s;
        }
    }
    const auto events = Posted();
    EXPECT_EQ(c.breaks, static_cast<size_t>(
                            std::count(events.begin(), events.end(), omni::OMNI_EVENT_REBASED)));
}

INSTANTIATE_TEST_SUITE_P(Omni, BrokenStamps,
                         ::testing::Values(StampCase{"breaks.ts", 2, 25},
                                           StampCase{"joined.ts", 1, 8},
                                           StampCase{"wrap.ts", 0, 0}),
                         [](const ::testing::TestParamInfo<StampCase>& info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
}  // namespace omnitest

namespace omnitest {
namespace {

// The send queue's notices, driven count by count through the pin's hook:
// level lines from 50 queued samples on, 0x2000D only for the second busy
// period (the first after activation is quiet), 0x2000E when it ends.
class QueueLevels : public Events {
protected:
    void Prepare() override {
        names_ = folder + "/names.txt";
        ini_ = "[Omnidemux]\nListCountWarning=60\nTestPrintfCountFile=" + names_ +
               "\n[General]\nTempFolder=" + folder + "\n";
        script.ini = ini_.c_str();
        Events::Prepare();
    }
    std::string names_, ini_;
};

class ProbePin : public COmniOutputPin {
public:
    using COmniOutputPin::BeforeSend;
    using COmniOutputPin::COmniOutputPin;
    using COmniOutputPin::OnActive;
};

TEST_F(QueueLevels, LinesAndTheSecondBusyPeriod) {
    ASSERT_EQ(S_OK, createResult);
    CCritSec lock, seekingLock;
    HRESULT hr = S_OK;
    auto* pin = new ProbePin(omni, &lock, &seekingLock, &hr, u"Audio");
    pin->AddRef();
    pin->SetKind(OmniStreamKind::Audio);
    pin->SetStreamIndex(1);
    CMemAllocator* alloc = new CMemAllocator(NAME("probe"), nullptr, &hr);
    alloc->AddRef();
    ALLOCATOR_PROPERTIES want{1, 16, 1, 0}, got{};
    ASSERT_EQ(S_OK, alloc->SetProperties(&want, &got));
    ASSERT_EQ(S_OK, alloc->Commit());
    IMediaSample* sample = nullptr;
    ASSERT_EQ(S_OK, alloc->GetBuffer(&sample, nullptr, nullptr, 0));

    struct Step {
        int queued;
        std::vector<DWORD> events;  // posted so far
    } steps[] = {
        {70, {}},  // busy, quiet
        {49, {}},  // no longer busy: quiet ends
        {59, {}},
        {60, {omni::OMNI_EVENT_QUEUE_BUSY}},
        {61, {omni::OMNI_EVENT_QUEUE_BUSY}},
        {10, {omni::OMNI_EVENT_QUEUE_BUSY, omni::OMNI_EVENT_QUEUE_NOT_BUSY}},
    };
    pin->OnActive();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.queued);
        pin->BeforeSend(sample, 0, true, s.queued);
        EXPECT_EQ(s.events, Posted());
    }
    sample->Release();
    alloc->Decommit();
    alloc->Release();
    pin->Release();

    // The name file holds the level file's name; lines for 70, 59, 60, 61.
    std::ifstream names(names_);
    std::string levelFile;
    std::getline(names, levelFile);
    ASSERT_EQ(0u, levelFile.rfind(folder + "/0_", 0)) << levelFile;
    std::ifstream level(levelFile);
    std::vector<std::string> lines;
    for (std::string line; std::getline(level, line);) lines.push_back(line);
    EXPECT_EQ((std::vector<std::string>{"Omnidemux audio 1 queque list count is 70 ",
                                        "Omnidemux audio 1 queque list count is 59 ",
                                        "Omnidemux audio 1 queque list count is 60 ",
                                        "Omnidemux audio 1 queque list count is 61 "}),
              lines);
}

}  // namespace
}  // namespace omnitest

namespace omnitest {
namespace {

// Switch requests the filter refuses, with their events.
TEST_F(Events, RefusedSwitches) {
    RAVO_MEDIA_OR_SKIP(path, "omni", "programs.ts");
    ASSERT_EQ(S_OK, createResult);
    ASSERT_EQ(S_OK, Load(path));
    IOmnidemux* od = testsupport::QueryAs<IOmnidemux>(splitter, IID_IOmnidemux);
    ASSERT_NE(nullptr, od);
    demux::ProgramSwitchRequest unknownAudio{202, 202, -1, 0x1FF0, -1};
    EXPECT_EQ(E_FAIL, od->SetParameter(OD_SWITCH_PROGRAM, &unknownAudio));
    EXPECT_EQ(std::vector<DWORD>{omni::OMNI_EVENT_NO_AUDIO_PID}, Posted());
    demux::ProgramSwitchRequest unknownBoth{202, 202, 0x1FF0, 0x1FF1, -1};
    EXPECT_EQ(E_FAIL, od->SetParameter(OD_SWITCH_PROGRAM, &unknownBoth));
    EXPECT_EQ(omni::OMNI_EVENT_NO_VIDEO_PID, Posted().back());
    EXPECT_EQ(0, omni->VideoStream());  // nothing changed
    RenderOutputs();
    ASSERT_EQ(S_OK, control->Run());
    demux::ProgramSwitchRequest request{202, 202, -1, -1, -1};
    EXPECT_EQ(E_NOTIMPL, od->SetParameter(OD_SWITCH_PROGRAM, &request));
    EXPECT_EQ(omni::OMNI_EVENT_TYPE, Posted().back());
    EXPECT_EQ(0, omni->VideoStream());
    ASSERT_EQ(S_OK, control->Stop());
    od->Release();
}

// Parameter 10 before Load becomes the primary source's local address; a
// later one replaces that copy.
TEST_F(Events, LocalAddressBeforeLoad) {
    RAVO_MEDIA_OR_SKIP(path, "omni", "clip.mp4");
    ASSERT_EQ(S_OK, createResult);
    IOmnidemux* od = testsupport::QueryAs<IOmnidemux>(splitter, IID_IOmnidemux);
    ASSERT_NE(nullptr, od);
    char first[] = "127.0.0.1", second[] = "127.0.0.2";
    ASSERT_EQ(S_OK, od->SetParameter(OD_SET_LOCAL_ADDR, first));
    EXPECT_EQ(nullptr, omni->Primary().localAddr);
    ASSERT_EQ(S_OK, Load(path));
    ASSERT_NE(nullptr, omni->Primary().localAddr);
    EXPECT_STREQ(first, omni->Primary().localAddr);
    EXPECT_STREQ(path.c_str(), omni->Primary().url);
    ASSERT_EQ(S_OK, od->SetParameter(OD_SET_LOCAL_ADDR, second));
    EXPECT_STREQ(second, omni->Primary().localAddr);
    od->Release();
}

// A live source that is no UDP stream skips what arrived between opening
// and running: every packet until one reaches that delay, then output
// starts again from 0 on the packet after it.
TEST_F(Events, LiveStartSkipsTheOpenToRunDelay) {
    RAVO_MEDIA_OR_SKIP(path, "omni", "clip.ts");
    ASSERT_EQ(S_OK, createResult);
    ASSERT_EQ(S_OK, SetIntOption(OD_SET_LIVE, 1));
    // The delay is what passed between the open and the run, however long
    // a loaded machine took around the pause.
    using Clock = std::chrono::steady_clock;
    const auto beforeLoad = Clock::now();
    ASSERT_EQ(S_OK, Load(path));
    const auto afterLoad = Clock::now();
    RenderOutputs();
    Sleep(500);
    const auto beforeRun = Clock::now();
    ASSERT_EQ(S_OK, control->Run());
    const auto afterRun = Clock::now();
    ASSERT_TRUE(Sink(u"Video")->WaitForSamples(3));
    ASSERT_EQ(S_OK, control->Stop());
    const auto rec = Sink(u"Video")->Record();
    const Reference ref = LoadReference(path);
    const RefStream& video = ref.streams[0];
    const long long first = ref.order.front().second.pts;  // 90 kHz, both streams
    const auto& got = rec.samples.front();
    auto match = std::find_if(video.packets.begin(), video.packets.end(),
                              [&](const RefPacket& p) { return p.md5 == got.md5; });
    ASSERT_NE(video.packets.end(), match);
    const double at = static_cast<double>(match->pts - first) / 90000;
    auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    EXPECT_GE(at, seconds(beforeRun - afterLoad));
    // The packet after the one that reached the delay, in decoding order.
    EXPECT_LT(at, seconds(afterRun - beforeLoad) + 0.6);
    ASSERT_TRUE(got.hasStart);
    EXPECT_LT(std::abs(got.start), 2000000);  // re-based on the packet after the skip
}

}  // namespace
}  // namespace omnitest

namespace omnitest {
namespace {

// A live HTTP source whose server is gone: the primary source is reopened
// every 50 ms (0x2000A), cut-off warnings come at CutoffTime and every
// RepeatTime (0x20009), and the time-out ends the stream (0x20003).
class Reconnect : public Events {
protected:
    void Prepare() override {
        script.ini = "[Omnidemux]\nCutoffTime=300\nRepeatTime=300\n";
        Events::Prepare();
    }
    // Loads the clip live over HTTP, then takes the server away.
    void LoadThenStopServer(int timeoutMs) {
        RAVO_MEDIA_OR_SKIP(path, "omni", "clip.ts");
        nettest::TestServer server;
        ASSERT_TRUE(server.Start(path.substr(0, path.find_last_of('/'))));
        SetIntOption(OD_SET_LIVE, 1);
        SetIntOption(OD_SET_TIMEOUT, timeoutMs);
        ASSERT_EQ(S_OK, Load(server.Url("/files/clip.ts")));
        server.Stop();
        RenderOutputs();
    }
};

TEST_F(Reconnect, RetriesUntilTheTimeOut) {
    ASSERT_EQ(S_OK, createResult);
    LoadThenStopServer(1500);
    if (HasFatalFailure() || IsSkipped()) return;
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_TRUE(Sink(u"Video")->WaitForEndOfStream(1, kLiveWaitMs));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(seconds, 1.4);
    const auto events = Posted();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(omni::OMNI_EVENT_LIVE_TIMEOUT, events.back());
    const auto resets = std::count(events.begin(), events.end(), omni::OMNI_EVENT_RESET);
    const auto cutoffs = std::count(events.begin(), events.end(), omni::OMNI_EVENT_CUTOFF);
    EXPECT_GE(resets, 5);  // 50 ms apart over 1.5 s, a refused connect each
    EXPECT_LE(resets, 31);
    EXPECT_GE(cutoffs, 3);  // at 300 ms, then every 300 ms
    EXPECT_LE(cutoffs, 5);
    // Each reset's refused open posts its own event.
    EXPECT_EQ(resets, std::count(events.begin(), events.end(), omni::OMNI_EVENT_OPEN_LIVE));
}

TEST_F(Reconnect, StopDuringTheLoopReturnsInBound) {
    ASSERT_EQ(S_OK, createResult);
    LoadThenStopServer(30000);
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_EQ(S_OK, control->Run());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLiveWaitMs);
    while (Posted().empty() && std::chrono::steady_clock::now() < deadline) Sleep(20);
    ASSERT_FALSE(Posted().empty());
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(S_OK, control->Stop());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, kStopBound);
}

// The server comes back before the time-out: the loop's next reset opens
// it and play resumes, with no time-out.
TEST_F(Reconnect, AServerBackInTimeResumes) {
    ASSERT_EQ(S_OK, createResult);
    RAVO_MEDIA_OR_SKIP(path, "omni", "clip.ts");
    const std::string root = path.substr(0, path.find_last_of('/'));
    nettest::TestServer server;
    ASSERT_TRUE(server.Start(root));
    const std::string port = std::to_string(server.port());
    SetIntOption(OD_SET_LIVE, 1);
    // Longer than the server's start and the wait for samples together.
    SetIntOption(OD_SET_TIMEOUT, 4 * kLiveWaitMs);
    ASSERT_EQ(S_OK, Load(server.Url("/files/clip.ts")));
    server.Stop();
    RenderOutputs();
    ASSERT_EQ(S_OK, control->Run());
    // The first reset: what came before the server went is played or flushed.
    auto count = [this](DWORD code) {
        const auto events = Posted();
        return std::count(events.begin(), events.end(), code);
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLiveWaitMs);
    while (count(omni::OMNI_EVENT_RESET) == 0 && std::chrono::steady_clock::now() < deadline)
        Sleep(20);
    ASSERT_GT(count(omni::OMNI_EVENT_RESET), 0);
    const size_t before = Sink(u"Video")->Record().samples.size();
    ASSERT_TRUE(server.StartScript("tools/net/testserver.py", {"--root", root, "--port", port}));
    EXPECT_TRUE(Sink(u"Video")->WaitForSamples(before + 10, kLiveWaitMs));
    ASSERT_EQ(S_OK, control->Stop());
    EXPECT_EQ(0, count(omni::OMNI_EVENT_LIVE_TIMEOUT));
}

}  // namespace
}  // namespace omnitest

namespace omnitest {
namespace {

// Live senders that loop clips of their own: the pins' samples tell which
// sender they came from, packet for packet.
class ClipLive : public Live {
protected:
    void Prepare() override {
        for (int k = 0; k < 3; ++k) clips[k] = testsupport::MediaPath("omni", kClips[k]);
        Live::Prepare();
    }
    std::vector<std::string> SenderArgs(int p) override { return ClipSenderArgs(clips[0], p); }
    // The video packets of clip k in order.
    std::vector<std::string> VideoPackets(int k) {
        const Reference ref = LoadReference(clips[k]);
        std::vector<std::string> md5s;
        for (const RefPacket& p : ref.streams.at(0).packets) md5s.push_back(p.md5);
        return md5s;
    }
    static constexpr const char* kClips[3] = {"live_a.ts", "live_b.ts", "live_c.ts"};
    std::string clips[3];
};

// Backup sources on loopback: the primary and two backups loop clips of
// their own (other sizes); killing the sender in use moves to the next.
class Backups : public ClipLive {
protected:
    void TearDown() override {
        for (LiveSender& s : backupSenders) s.Stop();
        ClipLive::TearDown();
    }
    // Backup k (1-based) on its own port, sending when `alive`.
    void AddBackups(bool alive1, bool alive2, int infinite) {
        const bool alive[] = {alive1, alive2};
        for (int k = 0; k < 2; ++k) {
            ports[k] = FreePort();
            urls[k] = "udp://127.0.0.1:" + std::to_string(ports[k]);
            if (alive[k]) {
                ASSERT_TRUE(backupSenders[k].Start(ClipSenderArgs(clips[k + 1], ports[k])));
            }
        }
        records[1] = {urls[1].data(), 0, 0, -1, -1, -1, nullptr};
        records[0] = {urls[0].data(), 0, 0, -1, -1, -1, &records[1]};
        ASSERT_EQ(S_OK, SetOption(OD_SET_BACKUP, &records[0]));
        ASSERT_EQ(S_OK, SetIntOption(OD_SET_BACKUP_INFINITE, infinite));
        ASSERT_EQ(2, omni->BackupCount());
        EXPECT_STREQ(urls[1].c_str(), omni->Backup(2)->url);
    }
    bool WaitForSource(int source, int limitMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (omni->SourceInUse() != source && std::chrono::steady_clock::now() < deadline)
            Sleep(20);
        return omni->SourceInUse() == source;
    }
    // Once the source has changed, samples keep coming and they are the
    // packets of its clip, byte for byte.
    void ExpectTheClipOf(int source) {
        SCOPED_TRACE("source " + std::to_string(source));
        ASSERT_TRUE(WaitForSource(source, kLiveWaitMs));
        const size_t from = Sink(u"Video")->Record().samples.size();
        ASSERT_TRUE(Sink(u"Video")->WaitForSamples(from + 10, kLiveWaitMs));
        const std::vector<std::string> packets = VideoPackets(source);
        const std::set<std::string> clip(packets.begin(), packets.end());
        const auto rec = Sink(u"Video")->Record();
        for (size_t i = from; i < rec.samples.size(); ++i)
            EXPECT_EQ(1u, clip.count(rec.samples[i].md5)) << "sample " << i;
    }
    int ports[2] = {};
    std::string urls[2];
    OmnidemuxBackupAddress records[2] = {};
    LiveSender backupSenders[2];
};

TEST_F(Backups, ADeadFirstBackupIsPassedOver) {
    ASSERT_EQ(S_OK, createResult);
    ASSERT_NO_FATAL_FAILURE(AddBackups(false, true, 0));
    ASSERT_EQ(S_OK, OpenLive(1000));
    RenderOutputs();
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_TRUE(Sink(u"Video")->WaitForSamples(10, kLiveWaitMs));
    EXPECT_EQ(0, omni->SourceInUse());
    sender.Stop();
    ExpectTheClipOf(2);
    const auto events = Posted();
    // Backup 1 sent nothing: it could not be opened.
    EXPECT_NE(events.end(), std::find(events.begin(), events.end(), omni::OMNI_EVENT_OPEN_LIVE));
}

TEST_F(Backups, AllDeadEndsTheStream) {
    ASSERT_EQ(S_OK, createResult);
    ASSERT_NO_FATAL_FAILURE(AddBackups(false, false, 0));
    ASSERT_EQ(S_OK, OpenLive(1000));
    RenderOutputs();
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_TRUE(Sink(u"Video")->WaitForSamples(10, kLiveWaitMs));
    sender.Stop();
    EXPECT_TRUE(Sink(u"Video")->WaitForEndOfStream(1, kLiveWaitMs));
}

// Infinite mode rotates primary, backup 1, backup 2, primary, posting
// 0x2000A at each move.
TEST_F(Backups, InfiniteModeRotates) {
    ASSERT_EQ(S_OK, createResult);
    ASSERT_NO_FATAL_FAILURE(AddBackups(true, true, 1));
    ASSERT_EQ(S_OK, OpenLive(1000));
    RenderOutputs();
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_TRUE(Sink(u"Video")->WaitForSamples(10, kLiveWaitMs));
    sender.Stop();
    ASSERT_NO_FATAL_FAILURE(ExpectTheClipOf(1));
    ASSERT_TRUE(sender.Start(SenderArgs(port)));  // the primary comes back
    backupSenders[0].Stop();
    ASSERT_NO_FATAL_FAILURE(ExpectTheClipOf(2));
    backupSenders[1].Stop();
    ASSERT_NO_FATAL_FAILURE(ExpectTheClipOf(0));
    const auto events = Posted();
    EXPECT_GE(std::count(events.begin(), events.end(), omni::OMNI_EVENT_RESET), 3);
    ASSERT_EQ(S_OK, control->Stop());
}

}  // namespace
}  // namespace omnitest

namespace omnitest {
namespace {

// Parameter 12 while running reopens the primary source under the paused
// puller; playback goes on.
TEST_F(Live, ResetWhileRunningKeepsPlaying) {
    ASSERT_EQ(S_OK, createResult);
    ASSERT_EQ(S_OK, OpenLive(3000));  // the reopen waits for the stream's first key frame
    RenderOutputs();
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_TRUE(Sink(u"Video")->WaitForSamples(10, kLiveWaitMs));
    EXPECT_EQ(S_OK, SetIntOption(OD_RESET_ENGINE, 1));
    const size_t now = Sink(u"Video")->Record().samples.size();
    EXPECT_TRUE(Sink(u"Video")->WaitForSamples(now + 10, kLiveWaitMs));
    EXPECT_EQ(0, omni->SourceInUse());
    ASSERT_EQ(S_OK, control->Stop());
}

// Backup records: parameter 17 keeps a local address; the settings add one
// only with its program number.
struct BackupIni {
    const char* name;
    const char* ini;
    int backups;
};

class BackupSettings : public Events, public ::testing::WithParamInterface<BackupIni> {
    void Prepare() override {
        script.ini = GetParam().ini;
        Events::Prepare();
    }
};

TEST_P(BackupSettings, Records) {
    ASSERT_EQ(S_OK, createResult);
    ASSERT_EQ(GetParam().backups, omni->BackupCount());
    if (GetParam().backups) {
        EXPECT_STREQ("udp://127.0.0.1:5000", omni->Backup(1)->url);
        EXPECT_EQ(7, omni->Backup(1)->nIndex);
        EXPECT_EQ(7, omni->Backup(1)->dwProgramID);
        EXPECT_EQ(0x100, omni->Backup(1)->videoPid);
        EXPECT_EQ(-1, omni->Backup(1)->audioPid);
        EXPECT_EQ(nullptr, omni->Backup(1)->localAddr);
    }
    char url[] = "udp://127.0.0.1:6000", local[] = "127.0.0.1";
    OmnidemuxBackupAddressEx second{url, 3, 4, -1, -1, -1, local, {}, nullptr};
    OmnidemuxBackupAddressEx first{url, 1, 2, -1, -1, -1, nullptr, {}, &second};
    ASSERT_EQ(S_OK, SetOption(OD_SET_BACKUP_EX, &first));
    ASSERT_EQ(2, omni->BackupCount());
    EXPECT_EQ(nullptr, omni->Backup(1)->localAddr);
    EXPECT_STREQ(local, omni->Backup(2)->localAddr);
    EXPECT_NE(local, omni->Backup(2)->localAddr);  // a copy
    EXPECT_EQ(omni->Backup(2), omni->Backup(1)->next);
    EXPECT_EQ(4, omni->Backup(2)->dwProgramID);
}

INSTANTIATE_TEST_SUITE_P(
    Omni, BackupSettings,
    ::testing::Values(BackupIni{"address_only", "[Omnidemux]\nBackupAddr=udp://127.0.0.1:5000\n",
                                0},
                      BackupIni{"with_program",
                                "[Omnidemux]\nBackupAddr=udp://127.0.0.1:5000\nBackupProgNum=7\n"
                                "BackupVideoPID=256\n",
                                1}),
    [](const ::testing::TestParamInfo<BackupIni>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace omnitest

namespace omnitest {
namespace {

// RTMP from nginx's module on the loopback address, fed live by ffmpeg:
// output starts only past RTMPFirstSkipTime.
class Rtmp : public Events {
protected:
    void Prepare() override {
        script.ini = "[Omnidemux]\nRTMPFirstSkipTime=2000\n";
        Events::Prepare();
    }
    void TearDown() override {
        publisher.Stop();
        nginx.Stop();
        Events::TearDown();
    }
    // An RTMP open waits for its stream without limit: nginx goes when it
    // has not answered in time, and the open fails.
    HRESULT LoadWithin(const std::string& url, std::chrono::seconds limit) {
        auto load = std::async(std::launch::async, [&] { return Load(url); });
        if (load.wait_for(limit) != std::future_status::ready) nginx.Stop();
        return load.get();
    }
    nettest::NginxServer nginx;
    LiveSender publisher;
};

TEST_F(Rtmp, PlaysLivePastTheFirstSkip) {
    ASSERT_EQ(S_OK, createResult);
    if (!nettest::NginxServer::RtmpInstalled())
        GTEST_SKIP() << "nginx with its RTMP module is not installed";
    ASSERT_TRUE(nginx.StartRtmp(testsupport::FreshFolder("omni_nginx")));
    // Published before the player comes, so the open finds the stream.
    const std::string url = nginx.RtmpUrl("s");
    ASSERT_TRUE(publisher.Start(RtmpPublisherArgs(url)));
    SetIntOption(OD_SET_LIVE, 1);
    SetIntOption(OD_SET_TIMEOUT, 5000);
    const HRESULT hr = LoadWithin(url, std::chrono::seconds(30));
    ASSERT_EQ(S_OK, hr);
    RenderOutputs();
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_TRUE(Sink(u"Video")->WaitForSamples(20, kLiveWaitMs));
    ASSERT_EQ(S_OK, control->Stop());
    const auto rec = Sink(u"Video")->Record();
    REFERENCE_TIME last = -1;
    for (const auto& s : rec.samples) {
        if (!s.hasStart) continue;
        EXPECT_GE(s.start, 20000000);  // nothing of the first 2 s
        EXPECT_GT(s.start, last);
        last = s.start;
    }
}

}  // namespace
}  // namespace omnitest

namespace omnitest {
namespace {

// The sender on the port is replaced by another whose time stamps start
// anew: the stream-state method re-bases and output goes on rising.
TEST_F(Live, ReplacedSenderKeepsRising) {
    ASSERT_EQ(S_OK, createResult);
    ASSERT_EQ(S_OK, OpenLive(kLiveWaitMs));
    RenderOutputs();
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_TRUE(Sink(u"Video")->WaitForSamples(50, kLiveWaitMs));
    ASSERT_TRUE(sender.Start(UdpSenderArgs(port)));
    const size_t before = Sink(u"Video")->Record().samples.size();
    ASSERT_TRUE(Sink(u"Video")->WaitForSamples(before + 25, kLiveWaitMs));
    ASSERT_EQ(S_OK, control->Stop());
    const auto rec = Sink(u"Video")->Record();
    REFERENCE_TIME last = -1;
    for (const auto& s : rec.samples) {
        if (!s.hasStart) continue;
        EXPECT_GE(s.start, last);  // a re-basing continues at the last start
        last = s.start;
    }
}

// The position in read order of the first packet the stream-state method
// lets through when a stream replaces one whose times are far from its own:
// until both kinds have shown a packet, each packet is invalid against the
// other kind's old time; from then each kind needs the state count of valid
// packets, and the packet that completes the later kind is delivered.
size_t FirstDeliveredAfterReplacement(const Reference& ref) {
    bool seen[2] = {};
    int valid[2] = {};
    for (size_t i = 0; i < ref.order.size(); ++i) {
        const int kind = ref.order[i].first;
        if (!seen[0] || !seen[1]) {
            seen[kind] = true;
            continue;
        }
        if (++valid[kind] >= omni::kStreamStateCount && valid[1 - kind] >= omni::kStreamStateCount)
            return i;
    }
    return ref.order.size();
}

// The pin's samples that are packets of the stream, as its packet indexes
// in delivery order (the stream's packets are all different), and where in
// the samples the first of them stands.
std::vector<size_t> PacketIndexes(const RefStream& stream, const testsupport::SinkRecord& rec,
                                  size_t* firstSample) {
    std::vector<size_t> got;
    for (size_t k = 0; k < rec.samples.size(); ++k) {
        for (size_t i = 0; i < stream.packets.size(); ++i) {
            if (stream.packets[i].md5 != rec.samples[k].md5) continue;
            if (got.empty()) *firstSample = k;
            got.push_back(i);
            break;
        }
    }
    return got;
}

// The live encoder on the port gives way to a clip whose times lie 1,000 s
// on: the stream-state method drops the clip's first packets, exactly as
// many as the state count asks in its read order, then re-bases on the wall
// clock (a small StableTime has set the live start) and delivers the rest of
// the clip in order. Nothing here depends on timing: the clip is sent as it
// is, so the filter reads the packets in ffprobe's order, and the base is
// bounded by the clock read around the switch.
class ReplacedSender : public Live {
    void Prepare() override {
        script.ini = "[Omnidemux]\nUDPProbeSize=200000\nStableTime=200\n";
        Live::Prepare();
    }

protected:
    RawUdpSender replacement;
};

TEST_F(ReplacedSender, DropsTheStateCountsPacketsAndRebasesOnTheClock) {
    ASSERT_EQ(S_OK, createResult);
    RAVO_MEDIA_OR_SKIP(clip, "omni", "replacement.ts");
    const Reference ref = LoadReference(clip);
    ASSERT_EQ(2u, ref.streams.size());
    const size_t firstDelivered = FirstDeliveredAfterReplacement(ref);
    ASSERT_LT(firstDelivered + 10, ref.order.size());
    size_t dropped[2] = {};
    for (size_t i = 0; i < firstDelivered; ++i) ++dropped[ref.order[i].first];
    const int rebasedKind = ref.order[firstDelivered].first;

    ASSERT_EQ(S_OK, OpenLive(kLiveWaitMs));
    RenderOutputs();
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_TRUE(Sink(u"Video")->WaitForSamples(50, kLiveWaitMs));
    // Read while packets come (it waits for the read step in progress).
    const omni::TimeState before = omni->TimeState();
    ASSERT_NE(0, before.startTimeMs);  // the live start is known
    const int64_t switchMs = static_cast<int64_t>(Ravo_GetTime() / 1000);
    // Ended in full: no packet of the old stream is left cut before the clip.
    ASSERT_TRUE(sender.Finish());
    ASSERT_TRUE(replacement.Start(clip, port, 1.6));
    // The last packets stay in FFmpeg's demultiplexer and parsers until more
    // data comes: the wait is for the fourth last of each kind.
    const char16_t* pins[2] = {u"Video", u"Audio"};
    for (int kind = 0; kind < 2; ++kind) {
        const auto& packets = ref.streams[static_cast<size_t>(kind)].packets;
        const std::string& late = packets.at(packets.size() - 4).md5;
        ASSERT_TRUE(Sink(pins[kind])
                        ->WaitFor(
                            [&](const testsupport::SinkRecord& r) {
                                return std::any_of(r.samples.begin(), r.samples.end(),
                                                   [&](const auto& s) { return s.md5 == late; });
                            },
                            kLiveWaitMs))
            << kind;
    }
    const int64_t doneMs = static_cast<int64_t>(Ravo_GetTime() / 1000);
    ASSERT_EQ(S_OK, control->Stop());

    REFERENCE_TIME firstStart[2] = {};
    for (int kind = 0; kind < 2; ++kind) {
        SCOPED_TRACE(kind);
        const auto rec = Sink(pins[kind])->Record();
        const RefStream& stream = ref.streams[static_cast<size_t>(kind)];
        size_t at = 0;
        const std::vector<size_t> got = PacketIndexes(stream, rec, &at);
        // The clip's packets from the first kept one on, none missing.
        ASSERT_GE(got.size() + dropped[kind] + 3, stream.packets.size());
        for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(dropped[kind] + i, got[i]);
        firstStart[kind] = rec.samples[at].start;
        // Output rises within the clip.
        for (size_t k = at; k < rec.samples.size(); ++k) {
            ASSERT_TRUE(rec.samples[k].hasStart);
            if (k > at) {
                EXPECT_GT(rec.samples[k].start, rec.samples[k - 1].start) << k;
            }
        }
    }
    // The delivered packet that re-based starts at the base the live start
    // and the clock gave.
    const auto base = [&](int64_t nowMs) {
        return (nowMs + omni::g_ptsAddExtra.load() - before.startTimeMs + before.startPtsMs) *
               10000;
    };
    EXPECT_GE(firstStart[rebasedKind], base(switchMs));
    EXPECT_LE(firstStart[rebasedKind], base(doneMs));
}

// UDP multi-file play: the stream on the port changes from H.264 to MPEG-2
// video; the filter resets once and plays the new one.
TEST_F(Live, MultiFileResetsOnACodecChange) {
    ASSERT_EQ(S_OK, createResult);
    ASSERT_EQ(S_OK, SetIntOption(OD_SET_UDP_MULTI_FILE, 1));
    ASSERT_EQ(S_OK, OpenLive(kLiveWaitMs));
    RenderOutputs();
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_TRUE(Sink(u"Video")->WaitForSamples(25, kLiveWaitMs));
    // Other PIDs: a stream table that FFmpeg sees change.
    ASSERT_TRUE(sender.Start(UdpSenderArgs(port, "160x120", "mpeg2video", "0x200")));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLiveWaitMs);
    auto resets = [this] {
        const auto events = Posted();
        return std::count(events.begin(), events.end(), omni::OMNI_EVENT_RESET);
    };
    while (resets() == 0 && std::chrono::steady_clock::now() < deadline) Sleep(50);
    const size_t before = Sink(u"Video")->Record().samples.size();
    EXPECT_TRUE(Sink(u"Video")->WaitForSamples(before + 25, kLiveWaitMs));
    ASSERT_EQ(S_OK, control->Stop());
    EXPECT_EQ(1, resets());
    EXPECT_EQ(AV_CODEC_ID_MPEG2VIDEO,
              omni->Context()->streams[omni->VideoStream()]->codecpar->codec_id);
}

}  // namespace
}  // namespace omnitest
