// The push source's stream probes.
#include "stream_probe.h"

#include <cstring>
#include <thread>
#include <vector>

#include "relayfeed/relayfeed.h"

namespace {

constexpr BYTE kAsfHeaderGuid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                     0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr LONG kTsWindow = 2048;
constexpr LONG kTsMinRun = 624;
constexpr LONGLONG kTsScanLimit = 10240;
constexpr int kTsSyncCount = 10;
constexpr LONG kPsWindow = 10240;
constexpr LONG kPsTail = 140;
constexpr LONGLONG kPsScanLimit = 30720;

bool GoodPsCode(BYTE code) {
    return code == 0xBA || (code >= 0xC0 && code <= 0xEF) || code == 0xBD || code == 0xBF ||
           code == 0xFD || code == 0xFE;
}

}  // namespace

// Zero bytes count as a failed try, so a position past the end uses up all the retries: with the
// defaults, 100 sleeps of 20 ms, about two seconds. A short read is returned as it is.
LONG ProbeReader::Read(LONGLONG position, LONG size, BYTE* buffer) const {
    for (int i = 0; i < tries; ++i) {
        DWORD got = 0;
        HRESULT hr = read(position, size, buffer, &got);
        if (SUCCEEDED(hr) && got > 0) return static_cast<LONG>(got);
        if (retryDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(retryDelayMs));
    }
    return -1;
}

bool CheckASF(const ProbeReader& reader) {
    BYTE head[30] = {};
    LONG got = reader.Read(0, sizeof head, head);
    return got >= 30 && std::memcmp(head, kAsfHeaderGuid, 16) == 0 && head[28] == 1 &&
           head[29] == 2;
}

bool TransportSyncAt(const BYTE* p, LONG n) {
    if (n < kTsMinRun) return false;
    int counter = 0;
    // The counter runs on across sizes and p[0] is tested again for each. With 1400 bytes of
    // 188-byte packets, size 188 counts seven, then the same first byte adds one each for 192, 204
    // and 208, which makes ten.
    for (LONG size : {188, 192, 204, 208}) {
        // While more than one packet of this size remains and each starts with 0x47.
        for (LONG q = 0; n - q > size && p[q] == 0x47; q += size) {
            if (++counter >= kTsSyncCount) return true;
        }
    }
    return false;
}

bool CheckTS(const ProbeReader& reader) {
    std::vector<BYTE> window(kTsWindow);
    LONGLONG offset = 0;
    while (offset <= kTsScanLimit) {
        LONG got = reader.Read(offset, kTsWindow, window.data());
        if (got <= 0) return false;
        LONG start = 0;
        for (; got - start > kTsMinRun; ++start) {
            if (TransportSyncAt(window.data() + start, got - start)) return true;
        }
        if (start == 0) return false;  // too few bytes left to try anything
        // Continues at the first start not yet tried. A full window tries 0 to 1423, so the next
        // read is at 1424 and overlaps the last by 624 bytes.
        offset += start;
    }
    return false;
}

bool CheckPS(const ProbeReader& reader) {
    std::vector<BYTE> window(kPsWindow);
    LONGLONG offset = 0;
    int good = 0, other = 0;
    while (offset <= kPsScanLimit) {
        LONG got = reader.Read(offset, kPsWindow, window.data());
        if (got <= 0) return false;
        const BYTE* p = window.data();
        LONG i = 0;
        // The tail keeps p[i + 3] inside the bytes read and leaves a start code near the end to
        // the next window. As offset grows by i, no code is counted twice.
        for (; got - i > kPsTail; ++i) {
            // Codes below 0xBA count neither for nor against the stream.
            if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1 || p[i + 3] < 0xBA) continue;
            if (GoodPsCode(p[i + 3])) {
                if (++good > 10) return true;
            } else if (++other > 50) {
                // The 51st other code clears both counts, so eleven good codes must turn up before
                // 51 others do. Both counts carry over from window to window.
                good = other = 0;
            }
        }
        if (i == 0) return false;
        offset += i;
    }
    return false;
}

int CheckStreamID(const ProbeReader& reader) {
    // The exact header match goes first, as it needs one read; the two scans follow. Each probe
    // starts again at position 0 with its own retries, so a dead source costs the full wait three
    // times.
    if (CheckASF(reader)) return PUSH_KIND_ASF;
    if (CheckTS(reader)) return PUSH_KIND_TRANSPORT;
    if (CheckPS(reader)) return PUSH_KIND_PROGRAM;
    return PUSH_KIND_NONE;
}
