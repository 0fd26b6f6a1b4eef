// Journaling fakes for the filters the player's assembly adds by class: a
// mock filter (pins, graph membership) answering every interface the
// assembly drives, each call written to one journal in order. A manager put
// in the loaded one's place makes them under the real classes; the graph
// manager still comes from the real one.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dshow/vmr9.h"
#include "fake_ledger.h"
#include "mock_filter.h"
#include "neighbour_interfaces.h"
#include "omnidemux/omnidemux.h"
#include "outside_decoders/decoder_interfaces.h"
#include "outside_splitters/splitter_interfaces.h"
#include "plovex/media_streaming.h"
#include "subtitle_api/bitmap_interfaces.h"
#include "subtitle_api/media_types.h"
#include "subtitle_api/splitter_interfaces.h"
#include "subtitle_api/text_interfaces.h"
#include "webfetch/webfetch.h"

namespace enginetest {

// What one fake answers; tests change it before the build.
struct FakeScript {
    int inputs = 1, outputs = 1;  // no input pin: every connection to it fails
    HRESULT load = S_OK;
    int contentType = 0;
    bool httpLive = false;
    HRESULT preprocess = S_OK;
    int kind = 0, subKind = 0;
    std::u16string fetchedInfo;  // written by parameter 22
    int jobLive = 0;             // written by parameter 25
    int payload = 0;
    LONGLONG total = 0;
    // Decoders and the video renderer.
    VIDEOINFOHEADER2 videoInfo{};
    LONG nativeWidth = 0, nativeHeight = 0;
    RECT source{}, destination{};  // the renderer's video position
};

// One fake of each class the assembly adds; each made filter journals its
// calls as "<name>.<call>" beside the mock's "<name>:Join" and "<name>:Leave".
class JournalLedger {
public:
    JournalLedger();
    ~JournalLedger();  // puts the loaded manager back

    FakeScript& Script(const std::string& name) { return m_scripts[name]; }
    std::vector<std::string> Journal();
    // The description file a fake loaded (absent: empty) and what it held.
    std::u16string loadedFile;
    std::string loadedText;

private:
    friend class JournalFake;
    MockLog m_log;
    std::map<std::string, FakeScript> m_scripts;
    FakeLedger m_ledger;
    IRavoledger* m_real = nullptr;
};

}  // namespace enginetest
