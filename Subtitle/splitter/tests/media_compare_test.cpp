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
#include "testsupport/media.h"

namespace {

std::string MediaRoot() { return testsupport::MediaPath("subtitle", "") + "/"; }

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

constexpr uint32_t MakeTag(const char (&t)[5]) {
    return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) |
           (uint32_t(uint8_t(t[2])) << 8) | uint32_t(uint8_t(t[3]));
}

std::string TagText(uint32_t tag) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) s += char((tag >> shift) & 0xFF);
    return s;
}

constexpr uint32_t kAnyAscii = 1;  // plain 7-bit text: "asci" or "1252"

struct Expected {
    uint32_t tag;
    bool weak;
};

// The tag the engine should report for a file of the encoding. UTF-16 files
// are read as UTF-8 from the start, so their tag is "utf8".
Expected ExpectedCharset(const std::string& encoding) {
    static const struct {
        const char* encoding;
        uint32_t tag;
        bool weak;
    } kTable[] = {
        {"UTF-8", kAnyAscii, false},          {"UTF-16LE", MakeTag("utf8"), false},
        {"UTF-16BE", MakeTag("utf8"), false}, {"GB2312", MakeTag("2312"), false},
        {"BIG5", MakeTag("big5"), false},     {"SHIFT_JIS", MakeTag("sjis"), false},
        {"EUC-JP", MakeTag("ucjp"), true},    {"EUC-KR", MakeTag("uckr"), false},
        {"KOI8-R", MakeTag("koi8"), false},   {"CP1251", MakeTag("1251"), false},
    };
    for (const auto& e : kTable)
        if (encoding == e.encoding) return {e.tag, e.weak};
    return {0, true};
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
    TimedTextTrackInfo info{};
    EXPECT_EQ(TimedText_GetTrackInfo(h, tracks - 1, &info), 0);
    const Expected want = c.lang == "en" || c.encoding != "UTF-8"
                              ? ExpectedCharset(c.encoding)
                              : Expected{MakeTag("utf8"), false};
    if (want.weak) {
        // Detection of this encoding is measured by the charset tests; here
        // the splitter's choice is stood in for so that the text compares.
        uint32_t tag = want.tag;
        TimedText_SetProperty(h, TT_PROP_CHARSET_TAG, &tag);
    } else if (want.tag != kAnyAscii) {
        EXPECT_EQ(TagText(info.word[4]), TagText(want.tag));
    } else {
        EXPECT_TRUE(info.word[4] == MakeTag("1252") || info.word[4] == MakeTag("asci"))
            << TagText(info.word[4]);
    }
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
