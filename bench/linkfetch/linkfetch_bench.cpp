// Download speed through Linkfetch's pin (a stream job of the network
// library) against curl, both from nginx on 127.0.0.1. Prints the throughput
// of each and their ratio; the goal is a ratio of at least 0.8.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "baseclasses/combase.h"
#include "linkfetch/linkfetch.h"
#include "sourcecommon/async_stream.h"
#include "testsupport/net/pin_vs_curl.h"
#include "testsupport/net/nginx_server.h"

// The filter library is linked in, not loaded: an empty module description.
RavoModuleInfo g_RavoModule = {nullptr, 0, nullptr, {0, 0, 0, 0}};

namespace {

bool g_failed = false;  // a side failed: the program fails too

constexpr long long kFileSize = 256LL * 1024 * 1024;
constexpr LONG kReadSize = 256 * 1024;

// Seconds that Linkfetch takes to hand over the whole file, or a negative value.
double ThroughThePin(const std::string& url) {
    HRESULT hr = S_OK;
    ComPtr<IBaseFilter> filter;
    CUnknown* made = CreateLinkfetchSource(nullptr, &hr);
    if (!made || FAILED(hr)) return -1;
    made->NonDelegatingQueryInterface(IID_IBaseFilter, filter.put_void());
    ComPtr<IFileSourceFilter> source;
    ComPtr<IPin> pin;
    ComPtr<IVQMediaReader> reader;
    std::u16string w(url.begin(), url.end());
    auto start = std::chrono::steady_clock::now();
    if (FAILED(filter.As(&source)) || FAILED(source->Load(w.c_str(), nullptr)) ||
        FAILED(filter->FindPin(u"Output", pin.put())) || FAILED(pin.As(&reader)))
        return -1;
    std::vector<BYTE> buffer(kReadSize);
    long long pos = 0;
    while (pos < kFileSize) {
        DWORD got = 0;
        HRESULT status = reader->ReadAt(pos, kReadSize, buffer.data(), nullptr, &got);
        pos += got;
        if (status == READ_STATUS_NOT_YET)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        else if (status != S_OK && status != READ_STATUS_ENDED)
            break;
    }
    if (pos != kFileSize) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_LinkfetchVsCurl(benchmark::State& state) {
    std::string scratch = (std::filesystem::temp_directory_path() / "linkfetch_bench").string();
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directories(scratch + "/www");
    nettest::NginxServer nginx;
    if (!nettest::MakeSparseFile(scratch + "/www/big.bin", kFileSize) ||
        !nettest::NginxServer::Installed() || !nginx.Start(scratch + "/www", scratch)) {
        g_failed = true, state.SkipWithError("no file or no nginx");
        return;
    }
    // The goal: a ratio of at least 0.8.
    if (!nettest::PinVersusCurl(state, "Linkfetch", kFileSize, nginx.Url("/big.bin"),
                                ThroughThePin))
        g_failed = true;
    std::filesystem::remove_all(scratch);
}
BENCHMARK(BM_LinkfetchVsCurl)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return g_failed ? 1 : 0;
}
