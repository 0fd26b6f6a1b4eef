// Prints the stream records of an ASF file and every object the parser
// delivers: stream, time, key flag, size and MD5.
#include "file_driver.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Usage() {
    std::fprintf(
        stderr,
        "usage: asfdump [--feed pull|mapped|push] [--seek T100ns] [--stop T100ns] [--no-md5] "
        "[--trace LEVEL] FILE\n");
}

int g_traceLevel = 0;

// Messages above the threshold are dropped, so --trace 2 prints levels up to 2. The newline is
// added here, after the formatted text.
void TraceToStderr(int level, const char* format, va_list args) {
    if (level > g_traceLevel) return;
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
}

// Takes the low byte first, so 0x31435657 reads "WVC1". Bytes outside 32 to 126 become dots, which
// keeps the result at four characters; 0 gives "....".
std::string FourCC(uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        char c = static_cast<char>(v >> (8 * i));
        s += (c >= 32 && c < 127) ? c : '.';
    }
    return s;
}

std::string Hex(const uint8_t* d, uint32_t n) {
    std::string s;
    // Two digits plus the terminating NUL that snprintf writes.
    char b[3];
    for (uint32_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", d[i]);
        s += b;
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    asftool::Feed feed = asftool::Feed::Pull;
    bool md5 = true, seek = false;
    // Times are in 100 ns units, so 50000000 is five seconds. Without --stop the largest value
    // stands in for "no limit".
    int64_t seekTime = 0, stop = INT64_MAX;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // The i + 1 < argc test in each valued option keeps ++i from reaching argv[argc], which is
        // null.
        if (a == "--feed" && i + 1 < argc) {
            std::string f = argv[++i];
            feed = f == "push"     ? asftool::Feed::Push
                   : f == "mapped" ? asftool::Feed::Mapped
                                   : asftool::Feed::Pull;
        } else if (a == "--seek" && i + 1 < argc) {
            seek = true;
            seekTime = std::strtoll(argv[++i], nullptr, 10);
        } else if (a == "--stop" && i + 1 < argc) {
            stop = std::strtoll(argv[++i], nullptr, 10);
        } else if (a == "--trace" && i + 1 < argc) {
            g_traceLevel = std::atoi(argv[++i]);
            // Installed while the options are read, so the hook is in place before the driver
            // creates the parser.
            AsfParserSetTrace(TraceToStderr);
        } else if (a == "--no-md5") {
            md5 = false;
        } else if (!path) {
            path = argv[i];
        } else {
            Usage();
            return 2;
        }
    }
    if (!path) {
        Usage();
        return 2;
    }
    asftool::FileDriver d;
    if (!d.Open(path, feed)) {
        std::fprintf(stderr, "asfdump: cannot open %s\n", path);
        return 1;
    }
    int r = d.ParseHeader();
    if (r != 0) {
        std::printf("header result=%d\n", r);
        return 1;
    }
    // The table belongs to d, whose destructor destroys it when main returns; it must not be
    // destroyed here.
    AsfParserOps* ops = d.Ops();
    uint32_t packet = 0;
    ops->GetPacketSize(ops, &packet);
    int protection = 0;
    ops->GetProtection(ops, &protection);
    std::printf("file packet_size=%u seekable=%d audio_only=%d protection=%d\n", packet,
                ops->IsNotSeekable(ops) == 0, ops->IsNotAudioOnly(ops) == 0, protection);
    AsfVideoInfo* v = nullptr;
    // A nonzero result just leaves the line out, so a file without video still gets its other
    // records printed.
    if (ops->GetVideoInfo(ops, &v) == 0) {
        // The temporary strings behind c_str() live until the printf statement ends, and the
        // record is given back only after that.
        std::printf(
            "video stream=%u fourcc=%s width=%d height=%d bits=%u aspect=%u:%u duration_ms=%u "
            "max_object=%u codec_data=%s\n",
            v->streamNumber, FourCC(v->biCompression).c_str(), v->biWidth, v->biHeight,
            v->biBitCount, v->aspectRatioX, v->aspectRatioY, v->duration, v->maxObjectSize,
            Hex(v->codecData, v->codecDataLength).c_str());
        ops->FreeVideoInfo(ops, &v);
    }
    AsfAudioInfo* a = nullptr;
    if (ops->GetAudioInfo(ops, &a) == 0) {
        std::printf(
            "audio stream=%u tag=0x%04x channels=%u rate=%u avg_bytes=%u block_align=%u bits=%u "
            "duration_ms=%u codec_data=%s\n",
            a->streamNumber, a->formatTag, a->channels, a->samplesPerSec, a->avgBytesPerSec,
            a->blockAlign, a->bitsPerSample, a->duration,
            Hex(a->codecData, a->codecDataLength).c_str());
        ops->FreeAudioInfo(ops, &a);
    }
    // The time travels as two 32-bit halves: 5000000000 becomes low 705032704 and high 1.
    ops->SetStopTime(ops, static_cast<uint32_t>(stop), static_cast<int32_t>(stop >> 32));
    if (seek) {
        int atEnd = 0;
        int64_t t = seekTime;
        // t goes in as the requested time and is printed afterwards, so the line shows whatever
        // Seek left in it.
        r = d.Seek(&t, &atEnd);
        std::printf("seek result=%d start=%" PRId64 " at_end=%d\n", r, t, atEnd);
    }
    // The object is the driver's own buffer, reused for the next one, so it is consumed inside the
    // callback. With --no-md5 the hash is not computed at all.
    r = d.Run([&](const asftool::Object& o) {
        std::printf("object %s time=%" PRId64 " key=%d size=%zu fragments=%u md5=%s\n",
                    o.type == 1 ? "video" : "audio", o.time, o.key, o.data.size(), o.fragments,
                    md5 ? asftool::Md5Hex(o.data.data(), o.data.size()).c_str() : "-");
    });
    std::printf("end result=%d\n", r);
    // A failed Run shows only in the printed result; the exit status is 1 for open or header
    // failures and 2 for bad usage.
    return 0;
}
