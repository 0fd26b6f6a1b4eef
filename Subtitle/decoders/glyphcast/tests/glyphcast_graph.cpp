/*
 * Sets up filter graphs for the decoder's tests and computes the pictures they should show. The
 * fixture loads a private copy of the module with its own ini, links the test fonts, and connects
 * a source through the decoder to a mixer that records the calls it gets. Time comes from a clock
 * the test sets by hand: RunGraph must come before SetStreamTime, because it measures the offset
 * between clock and stream time. DirectDraw runs the same rasteriser without a graph and scales
 * its result, giving a reference for comparison.
 */
#include "glyphcast_graph.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <climits>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "com/runtime.h"
#include "subtitle_api/media_types.h"
#include "test_fonts.h"
#include "testsupport/media.h"
#include "win32/folders.h"

namespace glyphtest {

namespace fs = std::filesystem;

const char* const kSansFont = kLatinFont;
const char* const kSerifFont = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";

namespace {

// One copy of the module per test program, with its settings beside it.
std::string GlyphcastModule() {
    // The static initialiser runs once per process, so later calls return the same copy. A copy is
    // needed because the decoder reads its ini from the folder of the module it was loaded from.
    static const std::string path = [] {
        const std::string folder = testsupport::FreshFolder("glyphcast_module");
        fs::copy_file(testsupport::ModulePath("Glyphcast.so"), folder + "/Glyphcast.so");
        // The keys cover the lookup's branches: Sans hits at once, Serif skips a missing first
        // name, Empty has no names, and Missing ends at the Arial.ttf fallback. Binary mode keeps
        // the written line ends as they are.
        std::ofstream(folder + "/Avcore.ini", std::ios::binary)
            << "[SubtitleOption]\r\nBackupFontFile=Cjk.ttc\r\n"
               "[Subtitle]\r\nSans=Sans.ttf\r\nSerif=missing.ttf|Serif.ttf\r\nEmpty=\r\n"
               "Missing=none.ttf\r\nCjk=Cjk.ttc\r\n";
        return folder + "/Glyphcast.so";
    }();
    return path;
}

void InstallFonts() {
    char fonts[MAX_PATH];
    ASSERT_EQ(0, SHGetFolderPathA(nullptr, CSIDL_FONTS | CSIDL_FLAG_CREATE, nullptr, 0, fonts));
    // Arial.ttf comes with the folder.
    const std::pair<const char*, const char*> links[] = {
        {"Sans.ttf", kSansFont}, {"Serif.ttf", kSerifFont}, {"Cjk.ttc", kCjkFont}};
    // This overload throws when the link already exists, so the fonts folder must not hold these
    // names from an earlier test.
    for (const auto& [name, target] : links)
        fs::create_symlink(target, std::string(fonts) + "/" + name);
}

}  // namespace

Expected DirectDraw(const std::u16string& text, int W, int H, int nativeHeight, const char* font) {
    // The arguments equal the filter's defaults for alignment and wrapping, which the test ini
    // leaves unset. The backup font below is likewise the file that the ini's Cjk.ttc links to.
    CSubtitleTextProcessor p(0, true);
    p.InitLibrary();
    p.LoadFontFile(font);
    p.LoadBackupFontFile(kCjkFont);
    p.SetFrameSize(W, H);
    std::vector<uint32_t> canvas(size_t(W) * H, 0);
    Expected e;
    EXPECT_TRUE(p.DrawSubtitleText(text.data(), int(text.size()),
                                   reinterpret_cast<BYTE*>(canvas.data()), canvas.size() * 4,
                                   &e.rect, true));
    const int w = e.rect.text_box_width, h = e.rect.text_box_height;
    // The same float factor and truncation as in the decoder's Present; other rounding could make
    // the sizes differ by a pixel.
    const float s = float(nativeHeight) / float(H);
    e.scaledWidth = int(float(w) * s);
    e.scaledHeight = int(float(h) * s);
    // An empty box or one scaled to nothing returns without pixels, as the scaler needs sizes
    // above zero.
    if (w == 0 || h == 0 || e.scaledWidth == 0 || e.scaledHeight == 0) return e;
    SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_BGRA, e.scaledWidth, e.scaledHeight,
                                     AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
    // The source starts at the box's top left corner inside the canvas, while the stride stays a
    // whole canvas row, so each step down lands in the same column.
    const uint8_t* src[4] = {
        reinterpret_cast<const uint8_t*>(
            &canvas[size_t(e.rect.startPosition_y) * W + e.rect.startPosition_x]),
        nullptr, nullptr, nullptr};
    const int srcStride[4] = {W * 4, 0, 0, 0};
    e.pixels.assign(size_t(e.scaledWidth) * e.scaledHeight, 0);
    uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(e.pixels.data()), nullptr, nullptr, nullptr};
    const int dstStride[4] = {e.scaledWidth * 4, 0, 0, 0};
    sws_scale(sws, src, srcStride, 0, h, dst, dstStride);
    sws_freeContext(sws);
    return e;
}

// Compares byte by byte, so a small error in a high channel is not magnified: 0xFF102030 against
// 0xFF122030 gives 2. Different sizes give INT_MAX, which fails a tolerance check below that
// value.
int MaxChannelDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    if (a.size() != b.size()) return INT_MAX;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int shift = 0; shift < 32; shift += 8)
            worst = std::max(worst,
                             std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF)));
    return worst;
}

void GlyphGraph::SetUp() {
    std::vector<std::string> servers = {"Subtitle.so", GlyphcastModule()};
    for (const std::string& more : MoreServers()) servers.push_back(more);
    SetUpWith({}, servers);
    ASSERT_NE(graph, nullptr);
    // A fatal assertion inside the helper only leaves the helper, so the wrapper is needed to stop
    // SetUp as well.
    ASSERT_NO_FATAL_FAILURE(InstallFonts());
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_TextSTDecoder, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IBaseFilter, reinterpret_cast<void**>(&decoder)));
    decoder->QueryInterface(IID_ITextSTControl, reinterpret_cast<void**>(&text));
    ASSERT_NE(text, nullptr);
}

void GlyphGraph::TearDown() {
    // SetUp may have stopped halfway, hence the null tests. The graph is stopped and these
    // references are dropped before the base class tears down the rest.
    if (control) control->Stop();
    if (text) text->Release();
    if (decoder) decoder->Release();
    if (mixer) mixer->Release();
    text = nullptr, decoder = nullptr, mixer = nullptr;
    SplitterGraph::TearDown();
}

// Runs the file into a recording sink and returns its texts and times as the reference for what
// the decoder receives. Restart follows, so that the test can then build its own graph.
std::vector<Entry> GlyphGraph::Delivered(const std::string& path) {
    std::vector<Entry> out;
    EXPECT_EQ(S_OK, Build(path));
    EXPECT_TRUE(SUCCEEDED(control->Run()));
    EXPECT_TRUE(sink->WaitForEndOfStream());
    control->Stop();
    for (const testsupport::RecordedSample& r : sink->Record().samples) {
        std::u16string t(r.bytes.size() / 2, u'\0');
        std::memcpy(t.data(), r.bytes.data(), t.size() * 2);
        // Cuts at the first NUL, the same rule by which the decoder's queue ends a text.
        t.resize(std::char_traits<char16_t>::length(t.c_str()));
        out.push_back(Entry{t, r.start, r.stop});
    }
    Restart();
    return out;
}

void GlyphGraph::BuildWith(const std::string& path, LONG nativeWidth, LONG nativeHeight) {
    splitter = NewSplitter();
    ASSERT_NE(splitter, nullptr);
    IFileSourceFilter* source = nullptr;
    splitter->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&source));
    ASSERT_EQ(S_OK, source->Load(subtitletest::Wide(path).c_str(), nullptr));
    source->Release();
    ASSERT_EQ(S_OK, graph->AddFilter(splitter, u"Velquin Subtitle Parser"));
    IPin* out = nullptr;
    ASSERT_EQ(S_OK, splitter->FindPin(u"Subtitle", &out));
    ConnectFrom(out, nativeWidth, nativeHeight);
    out->Release();
}

void GlyphGraph::ConnectFrom(IPin* upstream, LONG nativeWidth, LONG nativeHeight) {
    mixer = testsupport::RecordingMixer::Create(nativeWidth, nativeHeight);
    // Both filters must be in the graph before ConnectDirect can join their pins.
    ASSERT_EQ(S_OK, graph->AddFilter(decoder, u"Velquin TextSubtitle Decoder Work with VMR"));
    ASSERT_EQ(S_OK, graph->AddFilter(mixer, u"Mixer"));
    IPin *in = nullptr, *decoded = nullptr;
    ASSERT_EQ(S_OK, decoder->FindPin(u"In", &in));
    ASSERT_EQ(S_OK, decoder->FindPin(u"Out", &decoded));
    // EXPECT instead of ASSERT lets the function go on to release both pins when a connection
    // fails.
    EXPECT_EQ(S_OK, graph->ConnectDirect(upstream, in, nullptr));
    EXPECT_EQ(S_OK, graph->ConnectDirect(decoded, mixer->Input(), nullptr));
    in->Release();
    decoded->Release();
    IMediaFilter* mf = nullptr;
    graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&mf));
    // The hand-set clock replaces a running one, so stream time moves only when the test moves it.
    ASSERT_EQ(S_OK, mf->SetSyncSource(&clock));
    mf->Release();
}

void GlyphGraph::StartWith(const std::string& path, LONG nativeWidth, LONG nativeHeight,
                           int frameWidth, int frameHeight) {
    ASSERT_NO_FATAL_FAILURE(BuildWith(path, nativeWidth, nativeHeight));
    // Font and frame are set after connecting, since the connection itself may load a font and
    // create a canvas.
    ASSERT_EQ(S_OK, text->SetFontName(u"Sans"));
    // The aspect is fixed at 16:9, so a 1920x1080 frame keeps its width, while 1440x1080 gets a
    // canvas 1920 wide.
    const TextSTFrameInfo info{frameWidth, frameHeight, 16, 9};
    ASSERT_EQ(S_OK, text->SetVideoFrameInfo(&info));
}

void GlyphGraph::RunGraph() {
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    // A run still being cued starts its clock when it completes: settle
    // before the test moves the clock.
    OAFilterState state = State_Stopped;
    // Waits up to 5 seconds for the state change to finish.
    ASSERT_EQ(S_OK, control->GetState(5000, &state));
    ASSERT_EQ(State_Running, state);
    REFERENCE_TIME t = 0;
    if (mixer) {
        ASSERT_EQ(S_OK, mixer->StreamTime(&t));
    }
    // Holds the clock value at stream time 0. If the clock reads 700 at stream time 200, zero is
    // 500, and SetStreamTime(1000) sets the clock to 1500.
    zero = clock.now - t;
}

void GlyphGraph::SetStreamTime(REFERENCE_TIME t) { clock.now = zero + t; }

size_t GlyphGraph::Shows() {
    size_t n = 0;
    for (const auto& c : mixer->Record().calls) n += c.call == testsupport::MixerCall::kShow;
    return n;
}

// The count covers the whole record, not just new calls; to wait for one more picture, pass
// Shows() + 1.
bool GlyphGraph::WaitForShows(size_t n, int limitMs) {
    return mixer->WaitFor(
        [n](const testsupport::MixerRecord& r) {
            size_t shows = 0;
            for (const auto& c : r.calls) shows += c.call == testsupport::MixerCall::kShow;
            return shows >= n;
        },
        limitMs);
}

bool GlyphGraph::WaitForHidden(int limitMs) {
    // Looks at the current state and not at the number of hide calls, so repeated hides make no
    // difference.
    return mixer->WaitFor([](const testsupport::MixerRecord& r) { return !r.shown; }, limitMs);
}

}  // namespace glyphtest
