// An overlay decoder in a real graph: the test's sample feeder in front,
// the recording mixer behind, a clock the test sets.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "baseclasses/mtype.h"
#include "testsupport/fake_clock.h"
#include "testsupport/host_root_test.h"
#include "testsupport/recording_mixer.h"
#include "testsupport/registered_host.h"
#include "testsupport/sample_feeder.h"

namespace overlaytest {

constexpr REFERENCE_TIME kMs = 10000;

class OverlayGraph : public testsupport::HostRootTest {
protected:
    void TearDown() override;
    // Registers the module, makes the decoder by its class, and connects
    // feeder(type) -> decoder -> mixer(native size) on the test clock.
    void Build(const std::string& module, const CLSID& clsid, const CMediaType& type,
               LONG bufferBytes, LONG nativeWidth = 1920, LONG nativeHeight = 1080);
    // Runs and notes where stream time 0 lies on the clock.
    void RunGraph();
    void SetStreamTime(REFERENCE_TIME t) { clock.now = zero + t; }
    HRESULT Push(const void* data, LONG bytes, REFERENCE_TIME start, bool timed = true,
                 bool discontinuity = false);

    // Waits for the n-th show; its record.
    bool WaitForShows(size_t n, testsupport::MixerBitmap* last = nullptr, int limitMs = 10000);
    bool WaitForHidden(int limitMs = 10000);
    size_t Shows();
    template <class I>
    I* DecoderAs(REFIID iid) {
        I* p = nullptr;
        decoder->QueryInterface(iid, reinterpret_cast<void**>(&p));
        return p;
    }

    std::unique_ptr<testsupport::RegisteredHost> host;
    IGraphBuilder* graph = nullptr;
    IMediaControl* control = nullptr;
    IBaseFilter* decoder = nullptr;
    testsupport::SampleFeeder* feeder = nullptr;
    testsupport::RecordingMixer* mixer = nullptr;
    testsupport::FakeClock clock;
    REFERENCE_TIME zero = 0;
};

// Long enough for several worker passes, to see that nothing changes.
void Settle();

}  // namespace overlaytest
