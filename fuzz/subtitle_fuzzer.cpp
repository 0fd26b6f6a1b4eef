// Subtitle engine: the first byte picks the file name's extension (and so the
// parsers that are asked), the rest is the file; every entry of every track is
// read out as UTF-16.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_files.h"
#include "subtitle/timed_data.h"
#include "subtitle/timed_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const char* const kExtensions[] = {".srt", ".sub", ".smi", ".ass", ".ssa",
                                              ".lrc", ".idx", ".avi", ".txt"};
    const size_t pick = data[0] % (sizeof(kExtensions) / sizeof(kExtensions[0]));
    std::string path =
        ravofuzz::WriteScratch(std::string("f") + kExtensions[pick], data + 1, size - 1);
    if (std::string(kExtensions[pick]) == ".idx") {
        // A VobSub pair: the index and its picture file of the same name.
        ravofuzz::WriteScratch("f.sub", data + 1, size - 1);
        path = ravofuzz::ScratchDir() + "/f.sub";
    }
    TimedTextHandle h = nullptr;
    if (TimedText_Open(path.c_str(), path.c_str(), TT_SOURCE_ANY, &h) != 0) return 0;
    uint32_t tracks = 0;
    TimedText_GetTrackCount(h, &tracks);
    for (uint32_t t = 0; t < tracks && t < 8; ++t) {
        TimedTextTrackInfo info{};
        TimedText_GetTrackInfo(h, t, &info);
        if (TimedText_SelectTrack(h, t, 0, 0, SubtitleTextToUtf16) != 0) continue;
        for (int32_t i = 1; i < 2000; ++i) {
            WCHAR text[512];
            uint32_t start = 0, duration = 0;
            // Small outputs too: the conversion must keep within them.
            const uint32_t bytes = (i % 3) ? sizeof(text) : uint32_t(2 + i % 5);
            if (TimedText_GetEntry(h, i, &start, &duration, text, bytes) == TT_OUT_OF_RANGE) break;
            int32_t index = 0;
            TimedText_FindEntry(h, start, &index);
        }
    }
    TimedText_Close(h);
    return 0;
}
