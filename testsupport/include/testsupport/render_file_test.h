// RenderFile through the registered host, played to its end, with the
// stand-in renderers writing what they got into the test's host root: the
// Audio Renderer's WAV and the VMR-9's frame log (one line per presented
// frame, its time and MD5).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "dshow/dshow.h"
#include "testsupport/host_root_test.h"
#include "testsupport/media_compare.h"
#include "testsupport/registered_host.h"

namespace testsupport {

// How long a played graph may take to end: generous, since sanitizers on a
// loaded two-core machine run many times slower; the waits end on the event.
constexpr int kPlayLimitMs = 120000;

// The first of the wanted events within the limit; 0 when none came.
LONG WaitForGraphEvent(IMediaEvent* events, std::initializer_list<LONG> wanted, int limitMs);
// The first completion or abort event within the limit; 0 when none came.
LONG WaitForGraphEnd(IMediaEvent* events, int limitMs);

// The MD5 of the picture ffmpeg's accurate seek to the time (seconds, as
// ffmpeg's -ss takes it) shows first: `ffmpeg -ss T -i F -frames:v 1`.
std::string FfmpegPictureAt(const std::string& file, const std::string& seconds);

struct PlayedFile {
    HRESULT render = E_FAIL;   // RenderFile's answer
    LONG end = 0;              // the event that ended the run (0: none in time)
    double seconds = 0;        // from Run to that event
    std::vector<uint8_t> pcm;  // the WAV's data
    std::string frameLog;
};

// A splitter for PlayChain: created by CLSID, added under the name,
// configured (when given) before its input connects; the named output pins
// are rendered. It reads from a source of the class `source`, loaded with
// the file or URL.
struct ChainSplitter {
    CLSID clsid;
    const char16_t* name;
    std::vector<const char16_t*> outputs;
    std::function<HRESULT(IBaseFilter*)> configure;
    CLSID source = CLSID_AsyncReader;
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
    PlayedFile PlayToEnd(const std::string& file, bool clockless = true,
                         int limitMs = kPlayLimitMs);
    // The control's chain by hand: the source loaded with the file and the
    // splitter, both created by CLSID through the manager, connected
    // and the splitter's outputs rendered; run without a clock to its end.
    // render is the first failure of those steps.
    PlayedFile PlayChain(const std::string& file, const ChainSplitter& splitter,
                         int limitMs = kPlayLimitMs);
    // That chain in a fresh graph (the caller's reference; null when none
    // could be made), not run; *render as for PlayChain.
    IGraphBuilder* MakeChain(const std::string& file, const ChainSplitter& splitter,
                             HRESULT* render);
    // The same chain paused, then each time sought through the graph while
    // paused: the MD5 of the one picture the renderer shows after each seek
    // ("" when none came within the limit).
    std::vector<std::string> PausedSeekPictures(const std::string& file,
                                                const ChainSplitter& splitter,
                                                const std::vector<REFERENCE_TIME>& times,
                                                int limitMs = kPlayLimitMs);

    // A graph the test built itself after PrepareOutputs (the renderers open
    // their files when made), run to its end; takes over the caller's reference.
    void PrepareOutputs(bool clockless = true);
    PlayedFile PlayGraph(IGraphBuilder* graph, bool clockless = true, int limitMs = kPlayLimitMs);
    void RunToEnd(IGraphBuilder* graph, bool clockless, int limitMs, PlayedFile* played);

    RegisteredHost host_;
    std::string wav_;
    std::string frames_;
};

}  // namespace testsupport
