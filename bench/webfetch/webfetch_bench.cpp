// Download speed through Webfetch's pin against curl, both from nginx on
// 127.0.0.1. Prints the throughput of each and their ratio.
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "interfaces/ravoledger.h"
#include "testsupport/net/pin_vs_curl.h"
#include "testsupport/net/nginx_server.h"
#include "sourcecommon/async_stream.h"
#include "webfetch/webfetch.h"

extern "C" {
HRESULT Ravo_CreateCOMManager(IRavoledger** manager);
HRESULT Ravo_CreateRegister(IRavoRegister** reg);
}

namespace {

bool g_failed = false;  // a side failed: the program fails too

constexpr long long kFileSize = 512LL * 1024 * 1024;
constexpr LONG kReadSize = 256 * 1024;

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Seconds that Webfetch takes to hand over the whole file, or a negative value.
double ThroughThePin(const std::string& scratch, const std::string& url) {
    std::string reg = scratch + "/bench.reg";
    IRavoRegister* r = nullptr;
    if (FAILED(Ravo_CreateRegister(&r))) return -1;
    r->SetRegisterFile(Wide(reg).c_str());
    HRESULT hr = r->Register(Wide(std::string(WEBFETCH_BIN_DIR) + "/Webfetch.so").c_str());
    r->Release();
    IRavoledger* manager = nullptr;
    if (FAILED(hr) || FAILED(Ravo_CreateCOMManager(&manager))) return -1;
    manager->SetRegisterFile(Wide(reg).c_str());
    IBaseFilter* filter = nullptr;
    IFileSourceFilter* source = nullptr;
    double seconds = -1;
    if (SUCCEEDED(manager->CreateInstance(CLSID_VqUrlSrcFilter, nullptr, nullptr, 1,
                                          IID_IBaseFilter, reinterpret_cast<void**>(&filter))) &&
        SUCCEEDED(
            filter->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&source)))) {
        auto start = std::chrono::steady_clock::now();
        IEnumPins* pins = nullptr;
        IPin* pin = nullptr;
        IVQMediaReader* reader = nullptr;
        if (SUCCEEDED(source->Load(Wide(url).c_str(), nullptr)) &&
            SUCCEEDED(filter->EnumPins(&pins)) && pins->Next(1, &pin, nullptr) == S_OK &&
            SUCCEEDED(pin->QueryInterface(IID_IVQMediaReader, reinterpret_cast<void**>(&reader)))) {
            std::vector<BYTE> buffer(kReadSize);
            long long pos = 0;
            while (pos < kFileSize) {
                DWORD got = 0;
                HRESULT status = reader->ReadAt(pos, kReadSize, buffer.data(), nullptr, &got);
                pos += got;
                if (status == 4)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                else if (status != S_OK)
                    break;
            }
            if (pos == kFileSize)
                seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            reader->Release();
        }
        if (pin) pin->Release();
        if (pins) pins->Release();
    }
    if (source) source->Release();
    if (filter) filter->Release();
    manager->Release();
    return seconds;
}

void BM_WebfetchVsCurl(benchmark::State& state) {
    std::string scratch = (std::filesystem::temp_directory_path() / "webfetch_bench").string();
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directories(scratch + "/www");
    if (!nettest::MakeSparseFile(scratch + "/www/big.bin", kFileSize)) {
        g_failed = true, state.SkipWithError("cannot make the file");
        return;
    }
    nettest::NginxServer nginx;
    if (!nettest::NginxServer::Installed() || !nginx.Start(scratch + "/www", scratch)) {
        g_failed = true, state.SkipWithError("nginx is not available");
        return;
    }
    if (!nettest::PinVersusCurl(
            state, "Webfetch", kFileSize, nginx.Url("/big.bin"),
            [&](const std::string& url) { return ThroughThePin(scratch, url); }))
        g_failed = true;
    std::filesystem::remove_all(scratch);
}
BENCHMARK(BM_WebfetchVsCurl)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return g_failed ? 1 : 0;
}
