// Download speed through Webfetch's pin against curl, both from nginx on
// 127.0.0.1, and an HLS stream's bytes through the pin against
// `ffmpeg -c copy` of the same stream. Prints the throughputs and ratios.
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/timed_command.h"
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

// Widens byte by byte into one UTF-16 unit each, so the paths and URLs passed here must be ASCII.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Reads what the URL's pin hands over, from position 0, until `total` bytes
// (or, with total < 0, the stream's end); the bytes read, -1 on failure.
long long ReadWhole(IVQMediaReader* reader, long long total) {
    std::vector<BYTE> buffer(kReadSize);
    long long pos = 0;
    while (total < 0 || pos < total) {
        DWORD got = 0;
        HRESULT status = reader->ReadAt(pos, kReadSize, buffer.data(), nullptr, &got);
        // The position moves before the status is looked at, so bytes that come with any status
        // are counted and the next read starts after them.
        pos += got;
        // Status 4 is retried after a pause of 200 microseconds, which keeps the wait from
        // spinning at full speed.
        if (status == 4) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        } else if ((status & 0xFF) == 5) {
            // With a known total an early end is a failure: 536870912 bytes wanted and 536870000
            // read gives -1. With total < 0 whatever length was reached is the answer, and the
            // caller has to check it.
            return total < 0 || pos == total ? pos : -1;         // the stream's end
        } else if (status != S_OK && (status & 0xFF) != 0x12) {  // 0x12: a segment starts
            return -1;
        }
    }
    return pos;
}

// Loads the URL into a Webfetch made by a fresh manager, starts it and reads
// through its pin; the seconds it took (negative on failure) and the bytes.
double ThroughThePin(const std::string& scratch, const std::string& url, long long total,
                     long long* bytes) {
    std::string reg = scratch + "/bench.reg";
    IRavoRegister* r = nullptr;
    if (FAILED(Ravo_CreateRegister(&r))) return -1;
    // The registration goes into a file in the scratch directory. The manager below is pointed at
    // the same file, which is how it learns of the filter's class.
    r->SetRegisterFile(Wide(reg).c_str());
    HRESULT hr = r->Register(Wide(std::string(WEBFETCH_BIN_DIR) + "/Webfetch.so").c_str());
    // Released before hr is tested, so the failure return below has nothing of it left to free.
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
        // The clock starts after registration and creation, so the time covers Load, Pause,
        // finding the pin and the transfer.
        auto start = std::chrono::steady_clock::now();
        IEnumPins* pins = nullptr;
        IPin* pin = nullptr;
        IVQMediaReader* reader = nullptr;
        // The steps run in this order and stop at the first failure; pointers not reached stay
        // null, which the releases below test for.
        if (SUCCEEDED(source->Load(Wide(url).c_str(), nullptr)) && SUCCEEDED(filter->Pause()) &&
            SUCCEEDED(filter->EnumPins(&pins)) && pins->Next(1, &pin, nullptr) == S_OK &&
            SUCCEEDED(pin->QueryInterface(IID_IVQMediaReader, reinterpret_cast<void**>(&reader)))) {
            *bytes = ReadWhole(reader, total);
            // An empty stream is a failure too: with an open total ReadWhole returns 0 for it, and
            // seconds stays -1.
            if (*bytes > 0)
                seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            reader->Release();
        }
        filter->Stop();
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
        // Both are needed: SkipWithError only marks this benchmark in the report, while the flag
        // makes main return 1.
        g_failed = true, state.SkipWithError("cannot make the file");
        return;
    }
    nettest::NginxServer nginx;
    if (!nettest::NginxServer::Installed() || !nginx.Start(scratch + "/www", scratch)) {
        g_failed = true, state.SkipWithError("nginx is not available");
        return;
    }
    if (!nettest::PinVersusCurl(state, "Webfetch", kFileSize, nginx.Url("/big.bin"),
                                [&](const std::string& url) {
                                    // The count is dropped here, because ReadWhole already fails
                                    // when the stream ends before kFileSize bytes.
                                    long long bytes = 0;
                                    return ThroughThePin(scratch, url, kFileSize, &bytes);
                                }))
        g_failed = true;
    std::filesystem::remove_all(scratch);
}
BENCHMARK(BM_WebfetchVsCurl)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// 60 s of 1080p in 2 s segments (made once), served by nginx.
bool MakeHls(const std::string& dir) {
    // ffmpeg writes the playlist under a temporary name and it is renamed only after ffmpeg
    // succeeded, so its presence means the stream is complete.
    if (std::filesystem::exists(dir + "/index.m3u8")) return true;
    std::filesystem::create_directories(dir);
    // -g 50 at 25 frames a second puts a key frame every 2 s, where -hls_time 2 wants to cut, so
    // 60 s give about 30 segments. The format is named with -f hls because the .tmp suffix does
    // not tell it.
    const std::string cmd =
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 "
        "-f lavfi -i sine -t 60 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 50 -c:a aac "
        "-f hls -hls_time 2 -hls_playlist_type vod -hls_segment_filename '" +
        dir + "/seg%d.ts' '" + dir + "/index.m3u8.tmp' && mv '" + dir + "/index.m3u8.tmp' '" + dir +
        "/index.m3u8'";
    return std::system(cmd.c_str()) == 0;
}

// The byte count expected from the pin: the sizes of the .ts files added up, without the playlist.
long long SegmentBytes(const std::string& dir) {
    long long total = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".ts") total += static_cast<long long>(entry.file_size());
    return total;
}

void BM_HlsVsFfmpeg(benchmark::State& state) {
    // The media directory is kept between runs so the stream is encoded once; the scratch
    // directory is deleted at the end.
    const std::string media = WEBFETCH_BENCH_MEDIA_DIR;
    const std::string scratch = (std::filesystem::temp_directory_path() / "hls_bench").string();
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directories(scratch);
    nettest::NginxServer nginx;
    if (!MakeHls(media + "/hls")) {
        g_failed = true, state.SkipWithError("cannot make the HLS stream");
        return;
    }
    if (!nettest::NginxServer::Installed() || !nginx.Start(media, scratch)) {
        g_failed = true, state.SkipWithError("nginx is not available");
        return;
    }
    const std::string url = nginx.Url("/hls/index.m3u8");
    const long long expected = SegmentBytes(media + "/hls");
    const std::string ffmpeg = "ffmpeg -v error -i '" + url + "' -c copy -f null -";
    double pin = 0, peer = 0;
    for (auto _ : state) {
        long long bytes = 0;
        // The total is left open, so a stream that ends early is caught only by comparing bytes
        // with expected below.
        pin = ThroughThePin(scratch, url, -1, &bytes);
        peer = bench::TimedCommand(ffmpeg);
        if (pin <= 0 || peer <= 0 || bytes != expected) {
            std::fprintf(stderr, "pin %lld bytes, segments %lld bytes\n", bytes, expected);
            g_failed = true;
            state.SkipWithError(pin <= 0    ? "Webfetch did not read the stream"
                                : peer <= 0 ? "ffmpeg failed"
                                            : "the pin's bytes differ from the segments'");
            // Leaves the loop instead of returning, so the scratch directory is still removed.
            break;
        }
        state.SetIterationTime(pin);
    }
    if (pin > 0 && peer > 0) {
        // Above 1 Webfetch is the faster side: 3.0 s for ffmpeg against 2.0 s through the pin
        // gives 1.5.
        state.counters["ratio"] = peer / pin;
        std::printf("HLS %.1f MB: Webfetch %.2f s, ffmpeg -c copy %.2f s, ratio %.2f\n",
                    expected / 1e6, pin, peer, peer / pin);
    }
    std::filesystem::remove_all(scratch);
}
BENCHMARK(BM_HlsVsFfmpeg)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return g_failed ? 1 : 0;
}
