// RenderFile through the registered host, played to its end, with the
// stand-in renderers writing what they got into the test's host root: the
// Audio Renderer's WAV and the VMR-9's frame log (one line per presented
// frame, its time and MD5).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "dshow/dshow.h"
#include "testsupport/host_root_test.h"
#include "testsupport/media_compare.h"
#include "testsupport/registered_host.h"

namespace testsupport {

// The first of the wanted events within the limit; 0 when none came.
LONG WaitForGraphEvent(IMediaEvent* events, std::initializer_list<LONG> wanted, int limitMs);
// The first completion or abort event within the limit; 0 when none came.
LONG WaitForGraphEnd(IMediaEvent* events, int limitMs);

struct PlayedFile {
    HRESULT render = E_FAIL;   // RenderFile's answer
    LONG end = 0;              // the event that ended the run (0: none in time)
    double seconds = 0;        // from Run to that event
    std::vector<uint8_t> pcm;  // the WAV's data
    std::string frameLog;
};

class RenderFileTest : public HostRootTest {
protected:
    // Registers the framework components and COM servers; call from SetUp.
    void SetUpHost(const std::vector<std::string>& components,
                   const std::vector<std::string>& comServers);
    void TearDown() override;

    // Renders the file (a path or URL) in a fresh graph and runs it to its
    // end: without a clock when clockless, else on the Audio Renderer's
    // clock in real time. The graph is released before the outputs are read.
    PlayedFile PlayToEnd(const std::string& file, bool clockless = true, int limitMs = 20000);
    // The same for a graph the test built after PrepareOutputs (the renderers
    // open their files when made); takes over the caller's reference.
    void PrepareOutputs(bool clockless = true);
    PlayedFile PlayGraph(IGraphBuilder* graph, bool clockless = true, int limitMs = 20000);

    RegisteredHost host_;
    std::string wav_;
    std::string frames_;
};

}  // namespace testsupport
