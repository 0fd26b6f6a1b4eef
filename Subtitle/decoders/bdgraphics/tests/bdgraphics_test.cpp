// Bdgraphics between the test's feeder and the recording mixer: the
// full .sup scenario as segments and as the transport stream's packets,
// shown at FFmpeg's times with FFmpeg's bitmaps; the control interface.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "ffmpeg_oracle.h"
#include "overlay_graph.h"
#include "pg_builders.h"
#include "pg_scenario.h"
#include "subtitle_api/bitmap_interfaces.h"
#include "subtitle_api/media_types.h"
#include "testsupport/bytes.h"
#include "testsupport/media.h"
#include "testsupport/wait.h"

#include "com/runtime.h"
#include "dshow/vmr9.h"
#include <cstring>

namespace overlaytest {
namespace {

using testsupport::MixerBitmap;

CMediaType TypeOf(const GUID& major, const GUID& sub) {
    CMediaType mt;
    mt.SetType(&major);
    mt.SetSubtype(&sub);
    return mt;
}

// The shown bitmap against FFmpeg's subtitle painted on the plane; the
// bitmap's box is read back from its destination on a frame the plane's size.
void ExpectShows(const MixerBitmap& b, const oracle::Subtitle& s) {
    oracle::Subtitle cut = s;
    pgtest::CropByHand(&cut);
    const std::vector<uint32_t> plane = oracle::Paint(cut, 1920, 1080);
    // The destination is in fractions of the frame; the half pixel rounds, so a 100 / 1920 * 1920
    // computed as 99.99999 still gives 100.
    const int left = int(b.dest.left * 1920 + 0.5f), top = int(b.dest.top * 1080 + 0.5f);
    std::vector<uint32_t> expected;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            expected.push_back(plane[size_t(top + y) * 1920 + left + x]);
    const oracle::CanvasDiff d =
        oracle::Compare(b.pixels, expected, b.width, oracle::kMappedColours);
    EXPECT_EQ(0u, d.alpha) << d.first;
    EXPECT_EQ(0u, d.colour) << d.first;
    // Compare sees only the inside of the box. Equal counts of non-transparent pixels on the whole
    // plane and in the bitmap also catch graphics the box fails to cover.
    size_t visible = 0, expectedVisible = 0;
    for (uint32_t px : plane) expectedVisible += (px >> 24) != 0;
    for (uint32_t px : b.pixels) visible += (px >> 24) != 0;
    EXPECT_EQ(expectedVisible, visible) << "something drawn outside the box";
    EXPECT_EQ(VMR9AlphaBitmap_EntireDDS, b.flags);
    EXPECT_EQ(b.width, b.source.right);
}

// The scenario's display sets, each as one buffer of its segments.
std::vector<std::pair<int64_t, pgtest::Bytes>> DisplaySets() {
    std::vector<std::pair<int64_t, pgtest::Bytes>> sets;
    for (const oracle::Packet& p : oracle::Packets(testsupport::MediaPath("pgs", "pg.sup"))) {
        // Packets sharing a pts are appended to one buffer: pts 90000, 90000, 180000 makes two
        // sets, the first with both packets' bytes. Only neighbours are merged, so packets of one
        // set must follow each other.
        if (sets.empty() || sets.back().first != p.pts) sets.push_back({p.pts, {}});
        sets.back().second.insert(sets.back().second.end(), p.bytes.begin(), p.bytes.end());
    }
    return sets;
}

std::vector<oracle::Subtitle> FfmpegSubs(const char* file) {
    std::string why;
    std::vector<oracle::Subtitle> subs =
        oracle::Decode(testsupport::MediaPath("pgs", file), {}, &why);
    EXPECT_EQ(4u, subs.size()) << why;
    return subs;
}

class BdgraphicsGraph : public OverlayGraph {
protected:
    void BuildSegments(LONG nw = 1920, LONG nh = 1080) {
        Build("Bdgraphics.so", CLSID_Bdgraphics,
              TypeOf(MEDIATYPE_InternalSubtitle, MEDIASUBTYPE_PGSegments), 65536, nw, nh);
    }
    // Walks the clock over FFmpeg's subtitle times (in 100 ns, `at` each):
    // just at each time nothing changes, just after it FFmpeg's bitmap shows.
    void WalkSubtitles(const std::vector<oracle::Subtitle>& subs,
                       std::function<REFERENCE_TIME(int64_t)> at) {
        // Bitmaps the mixer should have received so far. A subtitle without rectangles only hides,
        // so it leaves the count alone.
        size_t shows = 0;
        for (const oracle::Subtitle& s : subs) {
            SCOPED_TRACE(s.pts);
            SetStreamTime(at(s.pts));
            Settle();
            EXPECT_EQ(shows, Shows()) << "shown at its own instant";
            // One millisecond is 90 ticks, enough to be past the time whatever the rounding to 100
            // ns units did.
            SetStreamTime(at(s.pts) + kMs);
            if (s.rects.empty()) {
                EXPECT_TRUE(WaitForHidden());
                continue;
            }
            MixerBitmap b;
            ASSERT_TRUE(WaitForShows(++shows, &b));
            ExpectShows(b, s);
        }
    }
};

TEST_F(BdgraphicsGraph, SegmentsShowAtTheirTimesAsPgssubDraws) {
    const std::vector<oracle::Subtitle> subs = FfmpegSubs("pg.sup");
    ASSERT_NO_FATAL_FAILURE(BuildSegments());
    ASSERT_NO_FATAL_FAILURE(RunGraph());
    bool first = true;
    // All sets go in before the clock is moved, so from here on the display depends on stream time
    // alone. Only the first carries the discontinuity that resets the decoder.
    for (const auto& [pts, bytes] : DisplaySets()) {
        // A pts in 90 kHz ticks times 1000 / 9 gives 100 ns units: 90000 becomes 10,000,000, one
        // second.
        ASSERT_EQ(S_OK, Push(bytes.data(), LONG(bytes.size()), pts * 1000 / 9, true, first));
        first = false;
    }
    WalkSubtitles(subs, [](int64_t pts) { return pts * 1000 / 9; });
    IPGControl* pg = DecoderAs<IPGControl>(IID_IPGControl);
    ASSERT_NE(pg, nullptr);
    PGDisplayInfo info{};
    EXPECT_EQ(S_OK, pg->GetDisplayInfo(&info));
    EXPECT_EQ(1920, info.width);
    EXPECT_EQ(1080, info.height);
    EXPECT_EQ(E_FAIL, pg->GetDisplayInfo(nullptr));
    pg->Release();
}

TEST_F(BdgraphicsGraph, TransportPacketsShowAtPgssubTimes) {
    const std::vector<oracle::Subtitle> subs = FfmpegSubs("pg.m2ts");
    ASSERT_NO_FATAL_FAILURE(Build("Bdgraphics.so", CLSID_Bdgraphics,
                                  TypeOf(MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_PGStream192), 192));
    ASSERT_NO_FATAL_FAILURE(RunGraph());
    // Stamped as the disc source does: the first graphics sample carries the
    // sync time (its PTS against the playback's base, here one second
    // before it) and the discontinuity; the rest go untimed.
    const int64_t base = subs[0].pts - 90000;
    const pgtest::Bytes ts = testsupport::ReadBytes(testsupport::MediaPath("pgs", "pg.m2ts"));
    bool first = true;
    for (size_t at = 0; at + 192 <= ts.size(); at += 192) {
        const uint8_t* p = &ts[at + 4];
        if (((p[1] & 0x1F) << 8 | p[2]) != 0x1200) continue;
        // Steps back over the four bytes in front of the transport packet, because the pin's type
        // promises 192-byte packets. The first sample alone gives the filter a pair of PTS and
        // stream time, so one base serves the whole walk.
        ASSERT_EQ(S_OK,
                  Push(p - 4, 192, first ? (subs[0].pts - base) * 1000 / 9 : 0, first, first));
        first = false;
    }
    WalkSubtitles(subs, [base](int64_t pts) { return (pts - base) * 1000 / 9; });
}

TEST_F(BdgraphicsGraph, TransportWithoutADiscontinuityShowsNothingAndOddSizesFail) {
    ASSERT_NO_FATAL_FAILURE(Build("Bdgraphics.so", CLSID_Bdgraphics,
                                  TypeOf(MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_PGStream192), 400));
    ASSERT_NO_FATAL_FAILURE(RunGraph());
    const pgtest::Bytes ts = testsupport::ReadBytes(testsupport::MediaPath("pgs", "pg.m2ts"));
    bool first = true;
    for (size_t at = 0; at + 192 <= ts.size(); at += 192) {
        if (((ts[at + 5] & 0x1F) << 8 | ts[at + 6]) != 0x1200) continue;
        // The first packet is timed, which can give the filter a time base, but m_dataSeen stays 0
        // because no sample is a discontinuity; each pass then ends before drawing.
        ASSERT_EQ(S_OK, Push(&ts[at], 192, 0, first, false));
        first = false;
    }
    SetStreamTime(4000 * kMs);
    Settle();
    EXPECT_EQ(0u, Shows());
    // 385 is 2 * 192 + 1, so the whole-packet check refuses it; the 400-byte buffers leave room to
    // deliver it.
    const pgtest::Bytes odd(385, 0x47);
    EXPECT_EQ(E_FAIL, Push(odd.data(), 385, 0));
}

// One epoch start showing a w x 10 object of index 1 at (x, y).
pgtest::Bytes OneObject(uint16_t x, uint16_t y, uint16_t w, bool forced) {
    using namespace pgtest;
    // State 0x80 starts an epoch, so the set needs nothing decoded before it. Palette entry 1 is
    // luma 235 with neutral chroma 128 and alpha 255, and the object is w x 10 pixels all of that
    // entry.
    return Join({Pcs(1920, 1080, 0, 0x80, {{1, 0, x, y, forced}}), Wds({{0, 0, 0, 1920, 1080}}),
                 Pds(0, 0, {{1, 235, 128, 128, 255}}), Ods(1, 0, w, 10, SolidRle(w, 10, 1)),
                 End()});
}

TEST_F(BdgraphicsGraph, AFullHdPlaneMapsOntoASmallerFrameByItsCentre) {
    ASSERT_NO_FATAL_FAILURE(BuildSegments(720, 480));
    ASSERT_NO_FATAL_FAILURE(RunGraph());
    // The object spans x 760 to 1160 and y 500 to 510, so its centre is (960, 505). Scaled to 720
    // x 480 the centre is 360 across and 224.4, cut to 224, down, while the box keeps its 400 x 10
    // pixels.
    const pgtest::Bytes set = OneObject(760, 500, 400, false);
    ASSERT_EQ(S_OK, Push(set.data(), LONG(set.size()), 10 * kMs, true, true));
    SetStreamTime(20 * kMs);
    MixerBitmap b;
    ASSERT_TRUE(WaitForShows(1, &b));
    EXPECT_EQ(400, b.width);
    // 160 / 720 = 0.2222 and 560 / 720 = 0.7778, 200 pixels either side of 360. One pixel is at
    // least 1 / 720 = 0.0014, so a tolerance of 1e-4 catches an error of one.
    EXPECT_NEAR(0.2222f, b.dest.left, 1e-4);
    EXPECT_NEAR(0.7778f, b.dest.right, 1e-4);
    EXPECT_NEAR((224.0f - 5) / 480, b.dest.top, 1e-4);
    EXPECT_NEAR((224.0f + 5) / 480, b.dest.bottom, 1e-4);
}

TEST_F(BdgraphicsGraph, ControlHidesRedrawsAndHoldsThePresenter) {
    ASSERT_NO_FATAL_FAILURE(BuildSegments());
    ASSERT_NO_FATAL_FAILURE(RunGraph());
    using namespace pgtest;
    // Object 1 covers y 100 to 110 and the forced object 2 y 300 to 310, so together they are 210
    // high and object 2 alone is 60 x 10.
    const Bytes set = Join(
        {Pcs(1920, 1080, 0, 0x80, {{1, 0, 100, 100, false}, {2, 0, 100, 300, true}}),
         Wds({{0, 0, 0, 1920, 1080}}), Pds(0, 0, {{1, 235, 128, 128, 255}}),
         Ods(1, 0, 50, 10, SolidRle(50, 10, 1)), Ods(2, 0, 60, 10, SolidRle(60, 10, 1)), End()});
    const Bytes later =
        Join({Pcs(1920, 1080, 1, 0x80, {{1, 0, 500, 500, false}}), Wds({{0, 0, 0, 1920, 1080}}),
              Pds(0, 0, {{1, 235, 128, 128, 255}}), Ods(1, 0, 70, 10, SolidRle(70, 10, 1)), End()});
    ASSERT_EQ(S_OK, Push(set.data(), LONG(set.size()), 10 * kMs, true, true));
    ASSERT_EQ(S_OK, Push(later.data(), LONG(later.size()), 1000 * kMs));
    IPGControl* pg = DecoderAs<IPGControl>(IID_IPGControl);
    ASSERT_NE(pg, nullptr);
    SetStreamTime(20 * kMs);
    MixerBitmap b;
    ASSERT_TRUE(WaitForShows(1, &b));
    EXPECT_EQ(210, b.height) << "both objects";
    // Hiding the non-forced graphics redraws the same composition at once.
    EXPECT_EQ(S_OK, pg->SetShowPGFlag(0));
    ASSERT_TRUE(WaitForShows(2, &b));
    EXPECT_EQ(10, b.height);
    EXPECT_EQ(60, b.width);
    EXPECT_EQ(S_OK, pg->SetShowPGFlag(1));
    ASSERT_TRUE(WaitForShows(3));
    // Stopped: nothing on screen, whatever becomes due.
    EXPECT_EQ(S_OK, pg->SetPresenterStopped(1));
    EXPECT_TRUE(WaitForHidden());
    SetStreamTime(1100 * kMs);
    Settle();
    EXPECT_EQ(3u, Shows());
    EXPECT_FALSE(mixer->Record().shown);
    EXPECT_EQ(S_OK, pg->SetPresenterStopped(0));
    ASSERT_TRUE(WaitForShows(4, &b));
    EXPECT_EQ(70, b.width);
    // Paused, the presenter leaves the screen alone.
    EXPECT_EQ(S_OK, pg->PausePresenter());
    // A composition without objects, which should clear the screen at 1200 ms. Still shown at 1300
    // ms proves the pause held, and hidden after the resume proves the change was not lost.
    const Bytes clear = Join({Pcs(1920, 1080, 2, 0x00, {}), End()});
    ASSERT_EQ(S_OK, Push(clear.data(), LONG(clear.size()), 1200 * kMs));
    SetStreamTime(1300 * kMs);
    Settle();
    EXPECT_TRUE(mixer->Record().shown);
    EXPECT_EQ(S_OK, pg->ResumePresenter());
    EXPECT_TRUE(WaitForHidden());
    pg->Release();
}

// Bdgraphics over the real VMR-9 stand-in: the renderer's current image
// shows the composition where the plane maps onto the video.
TEST_F(OverlayGraph, TheRealRendererComposesTheGraphicsWhereMapped) {
    // Builds its own graph, since Build would put the recording mixer behind the decoder; mixer
    // stays null, which TearDown allows for.
    host = std::make_unique<testsupport::RegisteredHost>();
    ASSERT_EQ(S_OK, host->Setup({}, {"host_dshow_filters.so", "Bdgraphics.so"}));
    ASSERT_EQ(S_OK, host->CreateGraph(&graph));
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    IBaseFilter* vmr = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_VideoMixingRenderer9, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IBaseFilter, reinterpret_cast<void**>(&vmr)));
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_Bdgraphics, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IBaseFilter, reinterpret_cast<void**>(&decoder)));
    IVMRFilterConfig9* config = nullptr;
    vmr->QueryInterface(IID_IVMRFilterConfig9, reinterpret_cast<void**>(&config));
    ASSERT_NE(config, nullptr);
    // The mode has to be set before the renderer's pins are connected, and windowless is what
    // makes IVMRWindowlessControl9 usable later.
    EXPECT_EQ(S_OK, config->SetRenderingMode(VMR9Mode_Windowless));
    config->Release();
    // A 64 x 36 blue frame, and a plane of the same size.
    constexpr LONG kW = 64, kH = 36;
    CMediaType video(&MEDIATYPE_Video);
    video.SetSubtype(&MEDIASUBTYPE_RGB32);
    video.SetFormatType(&FORMAT_VideoInfo);
    VIDEOINFOHEADER vih{};
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = kW;
    vih.bmiHeader.biHeight = kH;
    vih.bmiHeader.biPlanes = 1;
    vih.bmiHeader.biBitCount = 32;
    vih.bmiHeader.biSizeImage = kW * kH * 4;
    video.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih);
    testsupport::SampleFeeder* frames = testsupport::SampleFeeder::Create(video, kW * kH * 4);
    feeder = testsupport::SampleFeeder::Create(
        TypeOf(MEDIATYPE_InternalSubtitle, MEDIASUBTYPE_PGSegments), 65536);
    ASSERT_EQ(S_OK, graph->AddFilter(frames, u"Video"));
    ASSERT_EQ(S_OK, graph->AddFilter(feeder, u"Graphics"));
    ASSERT_EQ(S_OK, graph->AddFilter(decoder, u"Decoder"));
    ASSERT_EQ(S_OK, graph->AddFilter(vmr, u"VMR9"));
    IPin *in0 = nullptr, *in1 = nullptr, *din = nullptr, *dout = nullptr;
    ASSERT_EQ(S_OK, vmr->FindPin(u"VMR Input0", &in0));
    ASSERT_EQ(S_OK, vmr->FindPin(u"VMR Input1", &in1));
    ASSERT_EQ(S_OK, decoder->FindPin(u"In", &din));
    ASSERT_EQ(S_OK, decoder->FindPin(u"Out", &dout));
    EXPECT_EQ(S_OK, graph->ConnectDirect(frames->Output(), in0, nullptr));
    EXPECT_EQ(S_OK, graph->ConnectDirect(feeder->Output(), din, nullptr));
    EXPECT_EQ(S_OK, graph->ConnectDirect(dout, in1, nullptr));
    for (IPin* p : {in0, in1, din, dout}) p->Release();
    IMediaFilter* mf = nullptr;
    graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&mf));
    ASSERT_EQ(S_OK, mf->SetSyncSource(&clock));
    mf->Release();
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    const std::vector<uint32_t> blue(size_t(kW * kH), 0xFF0000FFu);
    testsupport::FeedSample frame;
    frame.data = blue.data();
    frame.bytes = kW * kH * 4;
    // Without a time stamp the renderer shows the frame at once instead of waiting for the clock.
    frame.timed = false;
    ASSERT_EQ(S_OK, frames->Push(frame));
    // An 8 x 4 white object at (16, 10) of a 64 x 36 plane.
    using namespace pgtest;
    const Bytes set =
        Join({Pcs(kW, kH, 0, 0x80, {{1, 0, 16, 10}}), Wds({{0, 0, 0, kW, kH}}),
              Pds(0, 0, {{1, 235, 128, 128, 255}}), Ods(1, 0, 8, 4, SolidRle(8, 4, 1)), End()});
    ASSERT_EQ(S_OK, Push(set.data(), LONG(set.size()), 10 * kMs, true, true));
    // RunGraph was not called, so zero was never measured; the clock is moved on by a second from
    // where it stood, well past the set's 10 ms.
    clock.now = clock.now + 1000 * kMs;
    IVMRWindowlessControl9* wc = nullptr;
    vmr->QueryInterface(IID_IVMRWindowlessControl9, reinterpret_cast<void**>(&wc));
    ASSERT_NE(wc, nullptr);
    // Reads one pixel counted from the top left. 0 stands for no image yet or one of another size,
    // which lets WaitUntil try again.
    auto pixel = [&](int x, int y) {
        BYTE* dib = nullptr;
        if (FAILED(wc->GetCurrentImage(&dib)) || !dib) return 0u;
        BITMAPINFOHEADER bi;
        std::memcpy(&bi, dib, sizeof bi);
        uint32_t px = 0;
        // The image is stored bottom row first: (16, 10) is in stored row 36 - 1 - 10 = 25, at (25
        // * 64 + 16) * 4 = 6464 bytes past the header.
        if (bi.biWidth == kW && bi.biHeight == kH)
            std::memcpy(&px, dib + sizeof bi + (size_t(kH - 1 - y) * kW + size_t(x)) * 4, 4);
        CoTaskMemFree(dib);
        return px;
    };
    // 0xEB is 235, the palette's luma, equal in the three channels because the chroma is neutral.
    // Waiting is needed as the presenter draws on its own thread.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return (pixel(16, 10) & 0xFFFFFF) == 0xEBEBEB; }))
        << std::hex << pixel(16, 10);
    // The object covers x 16 to 23 and y 10 to 13. (23, 13) is its last pixel; the three
    // neighbours just outside must still be blue.
    EXPECT_EQ(0xEBEBEBu, pixel(23, 13) & 0xFFFFFF);
    EXPECT_EQ(0x0000FFu, pixel(24, 13) & 0xFFFFFF);
    EXPECT_EQ(0x0000FFu, pixel(15, 10) & 0xFFFFFF);
    EXPECT_EQ(0x0000FFu, pixel(16, 14) & 0xFFFFFF);
    wc->Release();
    control->Stop();
    // vmr and frames are locals TearDown does not know, so they are released here, after the graph
    // has stopped.
    frames->Release();
    vmr->Release();
}

}  // namespace
}  // namespace overlaytest
