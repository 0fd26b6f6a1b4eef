// Glyphcast in a graph: the subtitle splitter in front, the recording mixer
// behind, a clock the test sets. Glyphcast runs from a copy in a folder of
// its own, beside an "Avcore.ini" with the font lists the tests use; the
// fonts folder of each host root holds the fonts those lists name.
#pragma once

#include <string>
#include <vector>

#include "splitter_graph.h"
#include "subtitle_api/text_interfaces.h"
#include "testsupport/fake_clock.h"
#include "testsupport/recording_mixer.h"
#include "textraster/text_processor.h"

namespace glyphtest {

constexpr REFERENCE_TIME kMs = 10000;

// The fonts folder's files: Arial.ttf (the host's) and Sans.ttf (DejaVu Sans),
// Serif.ttf (DejaVu Serif), Cjk.ttc (WenQuanYi Micro Hei). Keys of
// [Subtitle]: Sans, Serif = "missing.ttf|Serif.ttf", Empty = "", Missing =
// "none.ttf", Cjk. BackupFontFile = Cjk.ttc.
extern const char* const kSansFont;
extern const char* const kSerifFont;

struct Entry {
    std::u16string text;
    REFERENCE_TIME start, stop;
};

// What a text looks like on the mixer: drawn on a W x H canvas with the
// given primary font and the CJK backup, the block scaled by FFmpeg's
// bicubic to the renderer's size.
struct Expected {
    TextDrawRect rect{};
    int scaledWidth = 0, scaledHeight = 0;
    std::vector<uint32_t> pixels;
};
Expected DirectDraw(const std::u16string& text, int W, int H, int nativeHeight,
                    const char* font = kSansFont);
// Largest per-channel difference; INT_MAX when the sizes differ.
int MaxChannelDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b);

class GlyphGraph : public subtitletest::SplitterGraph {
protected:
    void SetUp() override;
    void TearDown() override;
    // COM servers registered beside the splitter and Glyphcast.
    virtual std::vector<std::string> MoreServers() { return {}; }

    // The texts the splitter delivers for a file (into a sink; the graph
    // is made anew afterwards).
    std::vector<Entry> Delivered(const std::string& path);
    // splitter(file) -> Glyphcast -> mixer reporting the native size; the
    // test clock as the graph's.
    void BuildWith(const std::string& path, LONG nativeWidth, LONG nativeHeight);
    // upstream (of a filter in the graph) -> Glyphcast -> mixer reporting the
    // native size; the test clock as the graph's.
    void ConnectFrom(IPin* upstream, LONG nativeWidth, LONG nativeHeight);
    // BuildWith, the "Sans" font and a 16:9 frame of frameWidth x frameHeight.
    void StartWith(const std::string& path, LONG nativeWidth, LONG nativeHeight, int frameWidth,
                   int frameHeight);
    // Runs the graph, waits until it runs, and notes where stream time 0
    // lies on the clock (without the mixer: at the clock's time).
    void RunGraph();
    void SetStreamTime(REFERENCE_TIME t);
    // Waits until n bitmaps have been shown.
    bool WaitForShows(size_t n, int limitMs = 5000);
    bool WaitForHidden(int limitMs = 5000);
    size_t Shows();

    IBaseFilter* decoder = nullptr;
    ITextSTControl* text = nullptr;
    testsupport::RecordingMixer* mixer = nullptr;
    testsupport::FakeClock clock;
    REFERENCE_TIME zero = 0;  // clock time of stream time 0
};

}  // namespace glyphtest
