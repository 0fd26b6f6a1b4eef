// Download speed through Webfetch's pin against curl, both from nginx on
// 127.0.0.1. Prints the throughput of each and their ratio.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "interfaces/ravoledger.h"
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

// Seconds curl takes for the same file, or a negative value when curl failed.
double WithCurl(const std::string& url) {
    const char* argv[] = {"curl", "-s", "-o", "/dev/null", url.c_str(), nullptr};
    auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

void BM_WebfetchVsCurl(benchmark::State& state) {
    std::string scratch = (std::filesystem::temp_directory_path() / "webfetch_bench").string();
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directories(scratch + "/www");
    {
        int fd = open((scratch + "/www/big.bin").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd < 0 || ftruncate(fd, kFileSize) != 0) {
            g_failed = true, state.SkipWithError("cannot make the file");
            return;
        }
        close(fd);
    }
    nettest::NginxServer nginx;
    if (!nettest::NginxServer::Installed() || !nginx.Start(scratch + "/www", scratch)) {
        g_failed = true, state.SkipWithError("nginx is not available");
        return;
    }
    std::string url = nginx.Url("/big.bin");
    // Both read from the page cache: one untimed fetch first.
    if (WithCurl(url) <= 0) {
        g_failed = true, state.SkipWithError("curl failed");
        return;
    }
    double pin = 0, curl = 0;
    for (auto _ : state) {
        pin = ThroughThePin(scratch, url);
        curl = WithCurl(url);
        if (pin <= 0 || curl <= 0) {
            g_failed = true,
            state.SkipWithError(pin <= 0 ? "Webfetch did not read the file" : "curl failed");
            break;
        }
        state.SetIterationTime(pin);
    }
    if (pin > 0 && curl > 0) {
        double mb = kFileSize / 1e6;
        state.counters["pin_MBps"] = mb / pin;
        state.counters["curl_MBps"] = mb / curl;
        state.counters["ratio"] = curl / pin;
        std::printf("Webfetch %.1f MB/s, curl %.1f MB/s, ratio %.2f\n", mb / pin, mb / curl,
                    curl / pin);
    }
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
