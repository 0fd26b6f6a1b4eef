// The player's steps for an external subtitle, done by the test on a
// running graph: a 720x576 16:9 clip rendered to the VMR-9 stand-in on a
// clock the test sets; the parser and Glyphcast added, connected to the
// renderer and configured; the renderer's current image then carries the
// text inside the entries only. The golden image was checked by eye once;
// RAVO_UPDATE_GOLDEN=1 writes it anew into the source tree.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <cstdlib>
#include <thread>

#include "com/runtime.h"
#include "dshow/vmr9.h"
#include "glyphcast_graph.h"
#include "subtitle_api/media_types.h"
#include "testsupport/media.h"
#include "testsupport/png_image.h"

namespace glyphtest {
namespace {

using testsupport::ArgbImage;

class InsertSubtitle : public GlyphGraph {
protected:
    std::vector<std::string> MoreServers() override {
        return {"host_dshow_filters.so", "outside_splitters.so", "outside_decoders.so"};
    }
    void SetUp() override {
        GlyphGraph::SetUp();
        frameLog = root + "/frames.txt";
        setenv("RAVO_VMR_FRAMELOG", frameLog.c_str(), 1);
    }
    void TearDown() override {
        if (windowless) windowless->Release();
        windowless = nullptr;
        GlyphGraph::TearDown();
        unsetenv("RAVO_VMR_FRAMELOG");
    }

    // The frame log's lines: start, stop, lateness (clock time of the
    // presentation minus the frame's due time), MD5.
    struct LoggedFrame {
        long long start, stop, late;
    };
    std::vector<LoggedFrame> Frames() {
        std::vector<LoggedFrame> out;
        std::ifstream in(frameLog);
        for (std::string line; std::getline(in, line);) {
            LoggedFrame f{};
            if (std::sscanf(line.c_str(), "%lld, %lld, %lld", &f.start, &f.stop, &f.late) == 3)
                out.push_back(f);
        }
        return out;
    }
    // Runs the graph with the clock at 0, then moves it to 400 ms and finds
    // where stream time 0 lies on it from a frame presented after the move.
    void RunAndFindZero() {
        const size_t before = Frames().size();
        clock.now = 0;
        ASSERT_NO_FATAL_FAILURE(RunGraph());
        clock.now = 400 * kMs;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            const std::vector<LoggedFrame> frames = Frames();
            if (frames.size() > before && frames.back().start >= 300 * kMs) {
                zero = clock.now - frames.back().late - frames.back().start;
                return;
            }
            ASSERT_LT(std::chrono::steady_clock::now(), until) << "no frame presented";
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // The renderer's current image, top row first; empty when it has none.
    ArgbImage Current() {
        ArgbImage img;
        BYTE* dib = nullptr;
        if (windowless->GetCurrentImage(&dib) != S_OK || !dib) return img;
        BITMAPINFOHEADER bi;
        std::memcpy(&bi, dib, sizeof bi);
        img.width = bi.biWidth;
        img.height = bi.biHeight;
        img.pixels.resize(size_t(img.width) * img.height);
        const BYTE* rows = dib + sizeof bi;
        for (int y = 0; y < img.height; ++y)
            std::memcpy(&img.pixels[size_t(y) * img.width],
                        rows + size_t(img.height - 1 - y) * img.width * 4, size_t(img.width) * 4);
        CoTaskMemFree(dib);
        return img;
    }
    // The columns and rows where the image differs from the video's colour
    // (x0, y0, x1, y1); all -1 when nowhere.
    static std::array<int, 4> Drawn(const ArgbImage& img, uint32_t video) {
        std::array<int, 4> box{-1, -1, -1, -1};
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                const uint32_t p = img.pixels[size_t(y) * img.width + x];
                int worst = 0;
                for (int s = 0; s < 24; s += 8)
                    worst =
                        std::max(worst, std::abs(int((p >> s) & 0xFF) - int((video >> s) & 0xFF)));
                if (worst <= 8) continue;
                if (box[0] < 0 || x < box[0]) box[0] = x;
                if (box[1] < 0) box[1] = y;
                box[2] = std::max(box[2], x);
                box[3] = y;
            }
        return box;
    }
    // Waits until there is an image and it has (or lacks) text; with no
    // video colour, until there is an image.
    bool WaitForText(bool wanted, const uint32_t* video, int limitMs = 5000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        do {
            const ArgbImage img = Current();
            if (!img.pixels.empty() && (!video || (Drawn(img, *video)[0] >= 0) == wanted))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (std::chrono::steady_clock::now() < until);
        return false;
    }

    IVMRWindowlessControl9* windowless = nullptr;
    std::string frameLog;
};

IPin* PinOf(IBaseFilter* f, PIN_DIRECTION wanted, bool connected) {
    IEnumPins* pins = nullptr;
    f->EnumPins(&pins);
    IPin* found = nullptr;
    for (IPin* p = nullptr; !found && pins->Next(1, &p, nullptr) == S_OK;) {
        PIN_DIRECTION d;
        p->QueryDirection(&d);
        IPin* peer = nullptr;
        const bool isConnected = p->ConnectedTo(&peer) == S_OK;
        if (peer) peer->Release();
        if (d == wanted && isConnected == connected)
            found = p;
        else
            p->Release();
    }
    pins->Release();
    return found;
}

TEST_F(InsertSubtitle, TextShowsCentredOverTheRunningVideoInsideItsEntries) {
    const std::string clip = testsupport::MediaPath("subtitle", "overlay/clip576.mp4");
    const std::string srt = subtitletest::WriteFile(dir, "movie.srt", subtitletest::SrtEntries(2));
    ASSERT_EQ(S_OK, graph->RenderFile(subtitletest::Wide(clip).c_str(), nullptr));
    IBaseFilter* vmr = nullptr;
    ASSERT_EQ(S_OK, graph->FindFilterByName(u"Video Mixing Renderer 9", &vmr));
    vmr->QueryInterface(IID_IVMRWindowlessControl9, reinterpret_cast<void**>(&windowless));
    ASSERT_NE(windowless, nullptr);
    IMediaFilter* mf = nullptr;
    graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&mf));
    ASSERT_EQ(S_OK, mf->SetSyncSource(&clock));
    mf->Release();
    ASSERT_NO_FATAL_FAILURE(RunAndFindZero());
    ASSERT_TRUE(WaitForText(false, nullptr));  // a frame is there
    const uint32_t video = Current().pixels[0];

    // The parser, loaded, told the segment; the graph stopped; the decoder
    // added, fed by the parser, connected to the same renderer.
    splitter = NewSplitter();
    ASSERT_NE(splitter, nullptr);
    ASSERT_EQ(S_OK, graph->AddFilter(splitter, u"Velquin Subtitle Parser"));
    ISubtitleSplitter2* split = nullptr;
    splitter->QueryInterface(IID_ISubtitleSplitter2, reinterpret_cast<void**>(&split));
    ASSERT_NE(split, nullptr);
    IFileSourceFilter* source = nullptr;
    splitter->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&source));
    ASSERT_EQ(S_OK, source->Load(subtitletest::Wide(srt).c_str(), nullptr));
    source->Release();
    IMediaSeeking* seeking = nullptr;
    graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
    ASSERT_NE(seeking, nullptr);
    REFERENCE_TIME position = 0, duration = 0;
    if (FAILED(seeking->GetCurrentPosition(&position))) position = 0;
    if (FAILED(seeking->GetDuration(&duration))) duration = 0;
    EXPECT_EQ(S_OK, split->SetNewSegment(position, duration, 1.0, 25.0));
    split->Release();
    ASSERT_EQ(S_OK, control->Stop());
    ASSERT_EQ(S_OK, graph->AddFilter(decoder, u"Text Subtitle Decoder"));
    IPin* parserOut = PinOf(splitter, PINDIR_OUTPUT, false);
    IPin* decoderIn = PinOf(decoder, PINDIR_INPUT, false);
    ASSERT_EQ(S_OK, graph->Connect(parserOut, decoderIn));
    parserOut->Release();
    decoderIn->Release();
    // The renderer already in the graph takes the overlay on a free input.
    IPin* decoderOut = PinOf(decoder, PINDIR_OUTPUT, false);
    IPin* rendererIn = PinOf(vmr, PINDIR_INPUT, false);
    ASSERT_NE(rendererIn, nullptr);
    ASSERT_EQ(S_OK, graph->Connect(decoderOut, rendererIn));
    rendererIn->Release();
    decoderOut->Release();
    vmr->Release();
    // Seek with refresh: playing goes on from where it was, which the
    // parser's segment also starts at.
    REFERENCE_TIME at = position;
    EXPECT_TRUE(SUCCEEDED(seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr,
                                                AM_SEEKING_NoPositioning)));
    seeking->Release();

    // The player's default settings for an SRT without a position.
    EXPECT_EQ(S_OK, text->SetSubtitleVerticalPos(-1, TRUE));
    EXPECT_EQ(E_FAIL, text->SetFontName(u"Arial"));  // no list: the fonts folder's Arial.ttf
    EXPECT_EQ(S_OK, text->SetAbsoluteFontSize(28));
    EXPECT_EQ(S_OK, text->SetSubtitleColor(0xFFFFFF, 0));
    EXPECT_EQ(S_OK, text->SetSubtitleTransparency(255));
    EXPECT_EQ(S_OK, text->SetTimeOffset(0));
    const INT margins[4] = {0, 0, 0, 0};
    EXPECT_EQ(S_OK, text->SetVerticalMargins(margins));
    const TextSTFrameInfo frame{720, 576, 16, 9};
    EXPECT_EQ(S_OK, text->SetVideoFrameInfo(&frame));
    ASSERT_NO_FATAL_FAILURE(RunAndFindZero());

    SetStreamTime(970 * kMs - position);
    ASSERT_TRUE(WaitForText(false, &video));
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    EXPECT_EQ(-1, Drawn(Current(), video)[0]);
    SetStreamTime(1030 * kMs - position);
    ASSERT_TRUE(WaitForText(true, &video));
    const ArgbImage shown = Current();
    const auto box = Drawn(shown, video);
    EXPECT_NEAR(360.0, (box[0] + box[2]) / 2.0, 2.0);
    EXPECT_GT(box[1], 576 / 2);  // in the band above the bottom
    const std::string golden =
        testsupport::SourcePath("Subtitle/decoders/glyphcast/tests/golden/insert_720x576.png");
    if (std::getenv("RAVO_UPDATE_GOLDEN")) {
        ASSERT_TRUE(testsupport::WritePng(golden, shown));
    }
    ArgbImage expected;
    ASSERT_TRUE(testsupport::ReadPng(golden, &expected));
    EXPECT_LE(testsupport::MaxChannelDifference(expected, shown), 8);
    SetStreamTime(3470 * kMs - position);
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    EXPECT_GE(Drawn(Current(), video)[0], 0);
    SetStreamTime(3530 * kMs - position);
    EXPECT_TRUE(WaitForText(false, &video));
    SetStreamTime(4030 * kMs - position);
    EXPECT_TRUE(WaitForText(true, &video));
}

}  // namespace
}  // namespace glyphtest
