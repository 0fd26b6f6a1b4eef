// What the stand-in filter tests share: media paths, the registered host
// with host_dshow_filters.so, filters made by CLSID, graph runs.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "baseclasses/mtype.h"
#include "dshow/dshow.h"
#include "testsupport/host_root_test.h"
#include "testsupport/registered_host.h"

namespace hft {

std::string Media(const std::string& name);  // $RAVO_TEST_MEDIA/host/name
// "http://127.0.0.1:port" + path of the media folder's server, started once
// for the program; empty when it did not start.
std::string MediaUrl(const std::string& path);
std::vector<BYTE> FileBytes(const std::string& path);

template <class T>
T* Query(IUnknown* u, REFIID iid) {
    T* p = nullptr;
    if (u) u->QueryInterface(iid, reinterpret_cast<void**>(&p));
    return p;
}

IPin* PinOf(IBaseFilter* f, PIN_DIRECTION dir, int index = 0);  // referenced

// A fresh host root with the stand-ins registered; COM is initialised.
class StandInTest : public testsupport::HostRootTest {
protected:
    void SetUp() override;
    IBaseFilter* Create(REFCLSID clsid);  // referenced
    std::string Temp(const std::string& name) const { return root + "/" + name; }

    testsupport::RegisteredHost host;
};

// The data chunk of a WAV file (empty when there is none).
std::vector<BYTE> WavData(const std::string& path);

}  // namespace hft
