// The download benchmarks' one measurement: a source's pin against curl on
// the same URL, both from the page cache, with the ratio printed.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "testsupport/net/curl_fetch.h"

namespace nettest {

// pinSeconds(url) answers the seconds the pin took to read all `bytes`, or 0
// or less on failure; curl must fetch the same number of bytes.
// False (and the benchmark skipped with the reason) when a side failed.
template <class PinSeconds>
bool PinVersusCurl(benchmark::State& state, const char* name, long long bytes,
                   const std::string& url, PinSeconds pinSeconds) {
    if (CurlSeconds(url, bytes) <= 0) {  // untimed: both then read from the page cache
        state.SkipWithError("curl failed or fetched another size");
        return false;
    }
    double pin = 0, curl = 0;
    for (auto _ : state) {
        pin = pinSeconds(url);
        curl = CurlSeconds(url, bytes);
        if (pin <= 0 || curl <= 0) {
            state.SkipWithError(pin <= 0 ? "the pin did not read the file"
                                         : "curl failed or fetched another size");
            return false;
        }
        state.SetIterationTime(pin);
    }
    double mb = static_cast<double>(bytes) / 1e6;
    state.counters["pin_MBps"] = mb / pin;
    state.counters["curl_MBps"] = mb / curl;
    state.counters["ratio"] = curl / pin;
    std::printf("%s %.1f MB/s, curl %.1f MB/s, ratio %.2f\n", name, mb / pin, mb / curl,
                curl / pin);
    return true;
}

}  // namespace nettest
