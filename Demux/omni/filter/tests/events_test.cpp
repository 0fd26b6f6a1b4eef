// The events the filter posts to a logger component with an event sink:
// missing FFmpeg parts, open failures and the read-error table (a scripted
// av_read_frame through the binding's resolver).
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <atomic>
#include <cerrno>
#include <algorithm>
#include <cstring>
#include <fstream>

#include "baseclasses/trace.h"
#include "fake_sink_log.h"
#include "omni_graph.h"
#include "omnicore/omni_events.h"
#include "testsupport/media.h"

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
        const int n = r.events < 64 ? static_cast<int>(r.events) : 64;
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

// A free UDP port on the loopback address.
int FreePort() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
        if (fd >= 0) close(fd);
        return 0;
    }
    close(fd);
    return ntohs(a.sin_port);
}

// ffmpeg sending a live transport stream at its real rate.
pid_t StartSender(int port) {
    const std::string url = "udp://127.0.0.1:" + std::to_string(port) + "?pkt_size=1316";
    const pid_t pid = fork();
    if (pid == 0) {
        execlp("ffmpeg", "ffmpeg", "-nostdin", "-loglevel", "quiet", "-re", "-f", "lavfi", "-i",
               "testsrc2=size=160x120:rate=25", "-f", "lavfi", "-i", "sine=sample_rate=48000", "-t",
               "30", "-c:v", "libx264", "-preset", "ultrafast", "-bf", "0", "-g", "10", "-c:a",
               "mp2", "-f", "mpegts", url.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

void EndSender(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

class Live : public Events {
protected:
    void Prepare() override {
        script.ini = "[Omnidemux]\nUDPProbeSize=200000\n";
        Events::Prepare();
    }
    void TearDown() override {
        EndSender(sender);
        Events::TearDown();
    }
    HRESULT OpenLive(int timeoutMs) {
        port = FreePort();
        if (port == 0) return E_FAIL;
        sender = StartSender(port);
        IOmnidemux* od = Query<IOmnidemux>(filter, IID_IOmnidemux);
        int live = 1;
        od->SetParameter(OD_SET_LIVE, &live);
        od->SetParameter(OD_SET_TIMEOUT, &timeoutMs);
        od->Release();
        // The sender may take longer than the time-out to start on a loaded machine.
        HRESULT hr = E_FAIL;
        for (int attempt = 0; attempt < 5 && FAILED(hr); ++attempt)
            hr = Load("udp://127.0.0.1:" + std::to_string(port));
        return hr;
    }
    int port = 0;
    pid_t sender = -1;
};

TEST_F(Live, UdpPlaysUntilTheSenderGoes) {
    ASSERT_EQ(S_OK, createResult);
    ASSERT_EQ(S_OK, OpenLive(1000));
    ASSERT_EQ(2, omni->GetPinCount());
    RenderOutputs();
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_TRUE(Sink(u"Video")->WaitForSamples(15, 15000));
    const auto before = Sink(u"Video")->Record();
    for (size_t i = 1; i < before.samples.size(); ++i) {
        if (before.samples[i].hasStart && before.samples[i - 1].hasStart) {
            EXPECT_GT(before.samples[i].start, before.samples[i - 1].start) << i;
        }
    }
    EndSender(sender);
    sender = -1;
    // No data for the time-out ends the stream with the live time-out event.
    EXPECT_TRUE(Sink(u"Video")->WaitForEndOfStream(1, 10000));
    const auto events = Posted();
    EXPECT_NE(events.end(), std::find(events.begin(), events.end(), omni::OMNI_EVENT_LIVE_TIMEOUT));
}

TEST_F(Live, StopDuringAStallReturnsInBound) {
    ASSERT_EQ(S_OK, createResult);
    ASSERT_EQ(S_OK, OpenLive(30000));
    RenderOutputs();
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_TRUE(Sink(u"Video")->WaitForSamples(5, 15000));
    kill(sender, SIGSTOP);  // the input stalls; reads wait up to 30 s
    usleep(300 * 1000);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(S_OK, control->Stop());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    kill(sender, SIGCONT);
}

}  // namespace
}  // namespace omnitest
