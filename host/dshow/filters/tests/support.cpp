#include "support.h"

#include <cstring>

#include "com/runtime.h"
#include "testsupport/net/test_server.h"
#include "testsupport/fault_reader.h"
#include "testsupport/media.h"

namespace hft {

std::string Media(const std::string& name) { return testsupport::MediaPath("host", name); }

std::string MediaUrl(const std::string& path) {
    static nettest::TestServer server;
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

std::vector<BYTE> WavData(const std::string& path) { return WavChunk(path, "data"); }

std::vector<BYTE> WavChunk(const std::string& path, const char* id) {
    const std::vector<BYTE> b = FileBytes(path);
    size_t pos = 12;
    while (pos + 8 <= b.size()) {
        const size_t size =
            b[pos + 4] | (b[pos + 5] << 8) | (b[pos + 6] << 16) | (size_t(b[pos + 7]) << 24);
        if (std::memcmp(&b[pos], id, 4) == 0)
            return std::vector<BYTE>(b.begin() + pos + 8,
                                     b.begin() + std::min(b.size(), pos + 8 + size));
        pos += 8 + size + (size & 1);
    }
    return {};
}

}  // namespace hft
