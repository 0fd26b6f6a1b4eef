// Small files written by the tests into their own temporary folder.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "subtitle/timed_text.h"
#include "testsupport/bytes.h"
#include "testsupport/media.h"
#include "win32/text.h"

// Gives tests a fresh folder and reads a subtitle source back through the public TimedText calls,
// as a player would. ReadAll opens the path, picks the last track, applies the optional
// properties, collects entries until one fails, and closes the handle.
inline std::string TestDir(const std::string& sub) { return testsupport::FreshFolder(sub) + "/"; }

using testsupport::WriteBytes;

struct ReadEntry {
    uint32_t start, duration;
    std::string text;  // UTF-8
};

// Every entry of the last track of the opened path (file or folder), or the
// open's failure status in status.
struct ReadResult {
    int status = -1;
    uint32_t tracks = 0;
    TimedTextTrackInfo info{};
    std::vector<ReadEntry> entries;
};

inline ReadResult ReadAll(const std::string& path, uint32_t fps = 0, int32_t lrcOffset = 0,
                          bool setOffset = false) {
    ReadResult r;
    TimedTextHandle h = nullptr;
    r.status = TimedText_Open(path.c_str(), path.c_str(), TT_SOURCE_ANY, &h);
    if (r.status != 0) return r;
    TimedText_GetTrackCount(h, &r.tracks);
    // Must come before the track calls: with zero tracks, r.tracks - 1 would wrap to the largest
    // uint32_t.
    if (r.tracks == 0) {
        TimedText_Close(h);
        return r;
    }
    TimedText_GetTrackInfo(h, r.tracks - 1, &r.info);
    TimedText_SelectTrack(h, r.tracks - 1, 0, 0, SubtitleTextToUtf16);
    if (fps) TimedText_SetProperty(h, TT_PROP_FRAME_RATE, &fps);
    // The offset needs its own flag because 0 is a value a test may want to set, whereas a frame
    // rate of 0 simply means leave it alone.
    if (setOffset) TimedText_SetProperty(h, TT_PROP_LRC_OFFSET, &lrcOffset);
    // Entry numbers start at 1, and the first nonzero status ends the list.
    for (int32_t i = 1;; ++i) {
        std::vector<WCHAR> buf(2048, 0);
        ReadEntry e{};
        if (TimedText_GetEntry(h, i, &e.start, &e.duration, buf.data(),
                               uint32_t(buf.size() * sizeof(WCHAR))) != 0)
            break;
        // The size passed above is in bytes, not characters. The string is built up to the first
        // zero in the zero-filled buffer.
        e.text = win32::Utf16ToUtf8(std::u16string(buf.data()));
        r.entries.push_back(e);
    }
    TimedText_Close(h);
    return r;
}
