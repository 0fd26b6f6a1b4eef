// The engine's test media through the splitter in a graph: every text and
// time equals what ffmpeg reads from the same file with its -sub_charenc.
// ffmpeg keeps markup the engine removes, so tags are removed from both.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "splitter_graph.h"
#include "testsupport/media.h"

namespace {

using namespace subtitletest;

// Times are in milliseconds here, despite the type; the test scales them when it compares.
struct RefEntry {
    REFERENCE_TIME start, stop;
    std::string text;
};

// Counts open brackets of both kinds and keeps only text outside them, so "<i>Hi</i>\r\n" becomes
// "Hi". A closing bracket with nothing open is ordinary text and stays. Carriage returns, and
// spaces and line feeds at the end, are dropped so that line-ending differences do not count.
std::string WithoutMarkup(const std::string& in) {
    std::string out;
    int angle = 0, brace = 0;
    for (char c : in) {
        if (c == '<')
            ++angle;
        else if (c == '>' && angle)
            --angle;
        else if (c == '{')
            ++brace;
        else if (c == '}' && brace)
            --brace;
        else if (!angle && !brace && c != '\r')
            out += c;
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// "00:01:02,500" gives ((0 * 60 + 1) * 60 + 2) * 1000 + 500 = 62500. Fields that do not parse stay
// 0.
REFERENCE_TIME ClockMs(const std::string& s) {
    int h = 0, m = 0, sec = 0, ms = 0;
    sscanf(s.c_str(), "%d:%d:%d,%d", &h, &m, &sec, &ms);
    return ((h * 60 + m) * 60 + sec) * 1000LL + ms;
}

struct Case {
    std::string file, encoding, reference;  // reference: ffmpeg's SubRip output
};

// ffmpeg's reading of every file at once, written out as SubRip in UTF-8.
// Its text reader takes UTF-16 by the byte-order mark; other encodings are
// named with -sub_charenc.
bool FfmpegReadAll(const std::vector<Case>& cases) {
    std::string cmd;
    for (const Case& c : cases) {
        const std::string charenc =
            c.encoding.rfind("UTF-16", 0) == 0 ? "" : "-sub_charenc " + c.encoding + " ";
        // Each command runs in the background with its input detached, so the conversions overlap
        // and none reads the shell's input; the closing wait holds the call until they have all
        // ended.
        cmd += "ffmpeg -v error -y " + charenc + "-i '" + c.file + "' -f srt '" + c.reference +
               "' </dev/null & ";
    }
    cmd += "wait";
    return std::system(cmd.c_str()) == 0;
}

std::vector<RefEntry> ReadSrt(const std::string& path) {
    std::vector<RefEntry> entries;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const size_t arrow = line.find(" --> ");
        // Skips entry numbers and blank lines; only a line with an arrow opens an entry.
        if (arrow == std::string::npos) continue;
        RefEntry e{ClockMs(line.substr(0, arrow)), ClockMs(line.substr(arrow + 5)), {}};
        // Text runs to the first blank line. getline removes only the line feed, so a blank CR LF
        // line arrives as a lone "\r".
        std::string text;
        while (std::getline(in, line) && !line.empty() && line != "\r") text += line + "\n";
        e.text = WithoutMarkup(text);
        entries.push_back(e);
    }
    return entries;
}

TEST_F(SplitterGraph, TextsAndTimesEqualFfmpegInEveryEncoding) {
    const std::string media = testsupport::MediaPath("subtitle", "");
    std::ifstream manifest(media + "/manifest.txt");
    ASSERT_TRUE(manifest.good());
    const std::vector<std::string> encodings = {"UTF-8", "UTF-16LE", "UTF-16BE", "GB2312", "BIG5"};
    const std::vector<std::string> formats = {"srt", "ass"};
    std::string lang, encoding, format, file, ref, fps;
    std::vector<Case> cases;
    const std::string refs = testsupport::FreshFolder("splitter_media_refs");
    // All six columns are read to stay in step with the rows, although ref and fps are not used.
    while (manifest >> lang >> encoding >> format >> file >> ref >> fps) {
        if (std::find(encodings.begin(), encodings.end(), encoding) != encodings.end() &&
            std::find(formats.begin(), formats.end(), format) != formats.end())
            cases.push_back({media + "/" + file, encoding,
                             refs + "/ref" + std::to_string(cases.size()) + ".srt"});
    }
    // Keeps a short or wrongly read manifest from passing with hardly any file compared.
    ASSERT_GE(cases.size(), 12u);
    ASSERT_TRUE(FfmpegReadAll(cases));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<RefEntry> want = ReadSrt(c.reference);
        // Also catches a conversion that wrote no file, as ReadSrt then returns no entries.
        ASSERT_FALSE(want.empty());
        Restart();
        ASSERT_EQ(S_OK, Build(c.file));
        ASSERT_TRUE(SUCCEEDED(Run()));
        ASSERT_TRUE(sink->WaitForEndOfStream());
        const testsupport::SinkRecord r = sink->Record();
        ASSERT_EQ(want.size(), r.samples.size());
        for (size_t i = 0; i < want.size(); ++i) {
            // Milliseconds to 100 ns units: 1000 becomes 10000000.
            EXPECT_EQ(want[i].start * 10000, r.samples[i].start) << i;
            EXPECT_EQ(want[i].stop * 10000, r.samples[i].stop) << i;
            EXPECT_EQ(want[i].text, WithoutMarkup(SampleText(r.samples[i]))) << i;
        }
    }
}

}  // namespace
