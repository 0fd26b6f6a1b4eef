// What the push source tests share: the ffmpeg-made streams served by the
// Python server, and a Relayfeed filter in a real graph with a recording sink.
#pragma once

#include <string>
#include <vector>

#include "job_env.h"
#include "push_http.h"
#include "testsupport/host_root_test.h"
#include "testsupport/recording_sink.h"
#include "testsupport/registered_host.h"

namespace jobtest {

// Copies relayfeed/<name> from the media folder into the served folder once.
std::vector<BYTE> ServeMedia(const std::string& name);

// A Relayfeed filter made directly, with its pin's interfaces.
struct PushSource {
    explicit PushSource(streamjob::CNetWatcher* watcher = nullptr,
                        const char* folder = RELAYFEED_BIN_DIR);
    CPushHttp* raw = nullptr;  // lives as long as 'filter'
    ComPtr<IBaseFilter> filter;
    ComPtr<IVqMediaStreaming> job;
    ComPtr<IFileSourceFilter> file;
    ComPtr<IPin> pin;
    ComPtr<IPushHttpSrc> push;
    ComPtr<IDTCPIP_API> dtcp;
    ComPtr<IMediaSeeking> seeking;
    // Init, preprocess and start; the first failure.
    HRESULT Open(const std::string& url, IStreamingState* listener = nullptr);
};

class PushGraph : public testsupport::HostRootTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Adds the source and a recording sink, connects them.
    HRESULT Connect(PushSource* source, testsupport::SinkOptions options = {});
    // Bytes of the samples of one segment (-1: all), in order.
    std::vector<BYTE> Bytes(int segment = -1);
    // The first graph event of this code within the limit, its first parameter in *param.
    bool WaitForEvent(LONG code, LONG_PTR* param, int ms);

    testsupport::RegisteredHost host;
    IGraphBuilder* graph = nullptr;
    IMediaControl* control = nullptr;
    IMediaEvent* events = nullptr;
    testsupport::RecordingSink* sink = nullptr;
};

}  // namespace jobtest
