/*
 * Gives the filter tests their common ground: media files by path or over HTTP, pins found by
 * direction, and filters made by CLSID once StandInTest::SetUp has registered the library.
 */
#include "support.h"

#include <cstring>

#include "com/runtime.h"
#include "testsupport/net/test_server.h"
#include "testsupport/fault_reader.h"
#include "testsupport/media.h"
#include "testsupport/media_compare.h"

namespace hft {

std::string Media(const std::string& name) { return testsupport::MediaPath("host", name); }

std::string MediaUrl(const std::string& path) {
    static nettest::TestServer server;
    // The static initialiser runs on the first call only, even with several threads, and its
    // result is kept. Media("") ends in a slash, which is cut off for the server's root.
    static const bool started = [] {
        const std::string media = Media("");
        return server.Start(media.substr(0, media.size() - 1));
    }();
    return started ? server.Url(path) : std::string();
}

std::vector<BYTE> FileBytes(const std::string& path) { return testsupport::ReadWholeFile(path); }

IPin* PinOf(IBaseFilter* f, PIN_DIRECTION dir, int index) {
    IEnumPins* e = nullptr;
    if (FAILED(f->EnumPins(&e))) return nullptr;
    IPin* pin = nullptr;
    IPin* found = nullptr;
    while (!found && e->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION d;
        pin->QueryDirection(&d);
        // The index drops only on pins of the wanted direction, so index 1 means the second such
        // pin. The match keeps the reference Next gave it; the others are released.
        if (d == dir && index-- == 0)
            found = pin;
        else
            pin->Release();
    }
    e->Release();
    return found;
}

void StandInTest::SetUp() {
    HostRootTest::SetUp();
    ASSERT_EQ(host.Setup({}, {"host_dshow_filters.so"}), S_OK);
}

IBaseFilter* StandInTest::Create(REFCLSID clsid) {
    IBaseFilter* f = nullptr;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&f)),
              S_OK);
    return f;
}

std::vector<BYTE> WavData(const std::string& path) {
    return testsupport::WaveData(FileBytes(path));
}

}  // namespace hft
