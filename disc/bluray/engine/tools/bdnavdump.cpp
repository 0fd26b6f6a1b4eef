// bdnavdump: plays one playlist through the navigation engine from a time or
// a mark and prints the events of every fetch and an MD5 of each stream's
// payload, or writes the payloads.
//
//   bdnavdump ROOT PLAYLIST [-t TIME45K | -m KIND:NUMBER] [-r RATE] [-o DIR] [-q]
extern "C" {
#include <libavutil/mem.h>
#include <libavutil/md5.h>
}

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "bdengine/bdnav.h"

namespace {

// Plays one playlist to its end and keeps, for each kind of stream, a running MD5, packet and byte
// counts and, when a folder is given, a file of the payload. main reads the options, opens the
// disc and playlist, moves to the start and fetches blocks until the engine answers with a result
// that ends the run. Every payload, preloads included, goes through Add, and the totals are
// printed once the loop is over.
struct Stream {
    AVMD5* md5 = nullptr;
    uint64_t packets = 0, bytes = 0;
    FILE* out = nullptr;
};

// Returns 2 so that main can pass it on as the exit status, apart from the 1 used when the disc or
// playlist cannot be opened.
int Usage() {
    std::fprintf(stderr,
                 "usage: bdnavdump ROOT PLAYLIST [-t TIME45K | -m KIND:NUMBER] [-r RATE] [-o DIR] "
                 "[-q]\n");
    return 2;
}

void Add(std::map<uint32_t, Stream>& streams, const char* dir, uint32_t kind, const uint8_t* data,
         uint32_t size) {
    Stream& s = streams[kind];
    // A missing MD5 context marks a kind seen for the first time, so a kind without payload gets
    // neither a file nor a line in the summary. If the file cannot be created, the stream is still
    // counted and hashed.
    if (!s.md5) {
        s.md5 = av_md5_alloc();
        av_md5_init(s.md5);
        if (dir) {
            const std::string path = std::string(dir) + "/kind" + std::to_string(kind) + ".bin";
            s.out = std::fopen(path.c_str(), "wb");
        }
    }
    av_md5_update(s.md5, data, size);
    if (s.out) std::fwrite(data, 1, size, s.out);
    ++s.packets;
    s.bytes += size;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    const std::string root = argv[1];
    const int playlist = std::atoi(argv[2]);
    int64_t time = 0;
    int markKind = -1, markNumber = 0;
    double rate = 1.0;
    const char* dir = nullptr;
    bool quiet = false;
    // Options that take a value advance i themselves. A -m value that does not parse as two
    // numbers falls through the remaining tests and ends in Usage.
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-t" && i + 1 < argc)
            time = std::strtoll(argv[++i], nullptr, 10);
        else if (a == "-m" && i + 1 < argc &&
                 std::sscanf(argv[++i], "%d:%d", &markKind, &markNumber) == 2)
            continue;
        else if (a == "-r" && i + 1 < argc)
            rate = std::strtod(argv[++i], nullptr);
        else if (a == "-o" && i + 1 < argc)
            dir = argv[++i];
        else if (a == "-q")
            quiet = true;
        else
            return Usage();
    }
    const std::u16string wide(root.begin(), root.end());
    BDNAV_CreateParams params{wide.c_str(), 0, 0, 0};
    BDNAV_Handle h = BDNAV_Create(&params);
    if (!h) {
        std::fprintf(stderr, "bdnavdump: cannot open %s\n", root.c_str());
        return 1;
    }
    int32_t r = BDNAV_OpenPlayList(h, static_cast<uint16_t>(playlist));
    if (r != 0) {
        std::fprintf(stderr, "bdnavdump: playlist %d: 0x%08x\n", playlist,
                     static_cast<uint32_t>(r));
        BDNAV_Close(h);
        return 1;
    }
    // The search or mark is done at normal speed; the requested rate is set after it.
    BDNAV_SetRate(h, 1.0, 0);
    // The time goes in and out, so the line printed next shows where the engine says it started.
    uint32_t start = markKind >= 0 ? BDNAV_PlayMK(h, static_cast<uint16_t>(markKind),
                                                  static_cast<uint16_t>(markNumber), &time)
                                   : BDNAV_TimeSearch(h, &time);
    std::printf("start 0x%08x time %lld\n", start, static_cast<long long>(time));
    if (rate != 1.0) BDNAV_SetRate(h, rate, 0);
    std::map<uint32_t, Stream> streams;
    uint8_t buffer[192];
    int result = 0;
    uint64_t fetches = 0;
    // Any start result other than 0 and 5 skips the loop, and the summary then reports 0 fetches.
    for (; start == 0 || start == 5; ++fetches) {
        uint32_t size = 0;
        BDNAV_BlockInfo info{};
        BDNAV_Event event{};
        result = BDNAV_GetNextBlock(h, buffer, &size, &info, &event);
        if (event.mask && !quiet)
            std::printf("fetch %llu result %d events 0x%05x\n",
                        static_cast<unsigned long long>(fetches), result, event.mask);
        if ((result == 0 || result == 6) && size) Add(streams, dir, info.kind, buffer, size);
        // Results 4 and 5 announce preloads, interactive for 4 and presentation graphics for 5.
        // They are drained until a call answers other than 0, with a bound of 1 << 20 calls so
        // that the loop ends in any case, and normal fetching then goes on.
        if (result == 4 || result == 5) {
            for (int n = 0; n < 1 << 20; ++n) {
                uint32_t got = 0;
                BDNAV_BlockInfo pre{};
                const int pr = result == 4 ? BDNAV_GetPreloadIG(h, buffer, &got, &pre)
                                           : BDNAV_GetPreloadPG(h, buffer, &got, &pre);
                if (pr != 0) break;
                // Adding 100 keeps preloads apart from blocks of the same kind that arrive through
                // normal fetches.
                if (got) Add(streams, dir, pre.kind + 100, buffer, got);
            }
            continue;
        }
        if (result != 0 && result != 6) break;
    }
    std::printf("end result %d after %llu fetches\n", result,
                static_cast<unsigned long long>(fetches));
    // The map is ordered by kind, so the summary lines come in the same order on every run and can
    // be compared.
    for (auto& [kind, s] : streams) {
        uint8_t digest[16];
        av_md5_final(s.md5, digest);
        std::printf("kind %u packets %llu bytes %llu md5 ", kind,
                    static_cast<unsigned long long>(s.packets),
                    static_cast<unsigned long long>(s.bytes));
        for (uint8_t b : digest) std::printf("%02x", b);
        std::printf("\n");
        av_free(s.md5);
        if (s.out) std::fclose(s.out);
    }
    BDNAV_Close(h);
    // The status is 0 however playback ended; the result is in the printed lines.
    return 0;
}
