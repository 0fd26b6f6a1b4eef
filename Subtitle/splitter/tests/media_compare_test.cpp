// Every text format, in every language and encoding of the test media, read
// through the TimedText_ calls and compared with ffmpeg's reading of the
// UTF-8 reference. Deliberate differences (see the README of tools/subtitle):
//  - entries without an end (SAMI, LRC) end 1 ms before the next one starts;
//  - ffmpeg keeps markup in its packets; the engine removes it, so the
//    reference text is cleaned the same way before comparing;
//  - LRC and SAMI give the entries ffmpeg gives (LRC lines of one time are merged).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ffmpeg_reference.h"
#include "subtitle/timed_text.h"
#include "win32/text.h"

namespace {

std::string MediaRoot() {
    const char* m = std::getenv("RAVO_TEST_MEDIA");
    return std::string(m ? m : "media") + "/subtitle/";
}

struct Case {
    std::string lang, encoding, format, file, ref;
    uint32_t fps;
};

std::vector<Case> Manifest() {
    std::vector<Case> cases;
    std::ifstream in(MediaRoot() + "manifest.txt");
    Case c;
    while (in >> c.lang >> c.encoding >> c.format >> c.file >> c.ref >> c.fps) cases.push_back(c);
    return cases;
}

struct Entry {
    int64_t start, end;
    std::string text;
};

void Erase(std::string& s, const std::string& open, char close) {
    for (size_t at = s.find(open); at != std::string::npos; at = s.find(open, at)) {
        const size_t stop = s.find(close, at);
        if (stop == std::string::npos) break;
        s.erase(at, stop - at + 1);
    }
}

void Replace(std::string& s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

std::string Trimmed(std::string s) {
    const char* blank = " \t\r\n";
    s.erase(0, s.find_first_not_of(blank));
    const size_t end = s.find_last_not_of(blank);
    s.erase(end == std::string::npos ? 0 : end + 1);
    return s;
}

// ffmpeg's packet text with the markup the engine removes taken out.
std::string CleanReference(const std::string& format, std::string t) {
    if (format == "ass" || format == "ssa") {
        for (int commas = 0; commas < 8 && !t.empty(); ++commas) t.erase(0, t.find(',') + 1);
        Erase(t, "{", '}');
        Replace(t, "\\N", "\n");
    } else if (format == "subviewer") {
        Replace(t, "[br]", "\n");
    } else if (format != "microdvd") {
        Replace(t, "<br>", "\n");
        Replace(t, "&nbsp;", " ");
        Erase(t, "<", '>');
    }
    Replace(t, "\r\n", "\n");
    return Trimmed(t);
}

std::vector<Entry> ReadWithEngine(const Case& c) {
    std::vector<Entry> out;
    const std::string path = MediaRoot() + c.file;
    TimedTextHandle h = nullptr;
    const int opened = TimedText_Open(path.c_str(), path.c_str(), TT_SOURCE_ANY, &h);
    EXPECT_EQ(opened, 0) << path;
    if (opened != 0) return out;
    uint32_t tracks = 0;
    TimedText_GetTrackCount(h, &tracks);
    if (c.fps) {
        uint32_t fps = c.fps;
        TimedText_SetProperty(h, TT_PROP_FRAME_RATE, &fps);
    }
    TimedText_SelectTrack(h, tracks - 1, 0, 0, SubtitleTextToUtf16);
    std::vector<WCHAR> buf(4096);
    for (int32_t i = 1;; ++i) {
        uint32_t start = 0, duration = 0;
        std::fill(buf.begin(), buf.end(), 0);
        if (TimedText_GetEntry(h, i, &start, &duration, buf.data(),
                               uint32_t(buf.size() * sizeof(WCHAR))) != 0)
            break;
        std::string text = win32::Utf16ToUtf8(std::u16string(buf.data()));
        Replace(text, "\r\n", "\n");
        out.push_back({start, duration ? int64_t(start) + duration : -1, Trimmed(text)});
    }
    TimedText_Close(h);
    return out;
}

// ffmpeg's entries as the engine shapes them: LRC lines sharing a time merged.
std::vector<Entry> Reference(const Case& c) {
    std::vector<Entry> out;
    for (const RefEntry& r : ReadWithFfmpeg(MediaRoot() + c.ref)) {
        const std::string text = CleanReference(c.format, r.text);
        if (c.format == "lrc" && !out.empty() && out.back().start == r.startMs) {
            out.back().text += "\n" + text;
            continue;
        }
        out.push_back({r.startMs, r.durationMs >= 0 ? r.startMs + r.durationMs : -1, text});
    }
    return out;
}

TEST(SubtitleMedia, EveryFormatAndEncodingMatchesFfmpeg) {
    const std::vector<Case> cases = Manifest();
    ASSERT_FALSE(cases.empty()) << "no manifest under " << MediaRoot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<Entry> got = ReadWithEngine(c);
        const std::vector<Entry> want = Reference(c);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].start, want[i].start);
            EXPECT_EQ(got[i].text, want[i].text);
            const bool openEnded = c.format == "lrc" || c.format == "sami";
            if (openEnded && i + 1 < got.size()) {
                EXPECT_EQ(got[i].end, got[i + 1].start - 1);
            } else if (!openEnded) {
                EXPECT_EQ(got[i].end, want[i].end);
            }
        }
    }
}

}  // namespace
