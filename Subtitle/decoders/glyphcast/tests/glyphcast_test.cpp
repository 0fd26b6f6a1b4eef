// Glyphcast between the subtitle splitter and the recording mixer, on a
// clock the test sets: what is shown when, how it is drawn and placed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "dshow/formats.h"
#include "subtitle_api/media_types.h"
#include "glyphcast_graph.h"
#include "subtitle_api/splitter_interfaces.h"
#include "testsupport/fault_reader.h"
#include "testsupport/media.h"
#include "testsupport/sample_feeder.h"
#include "testsupport/wait.h"
#include "win32/text.h"

namespace glyphtest {
namespace {

using testsupport::MixerBitmap;
using testsupport::MixerCall;

// Long enough for several presenter passes, to see that nothing changes.
void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(80)); }

MixerBitmap LastShow(const testsupport::MixerRecord& r) {
    for (auto it = r.calls.rbegin(); it != r.calls.rend(); ++it)
        if (it->call == MixerCall::kShow) return *it;
    return MixerBitmap{};
}

// The shown bitmap against a direct draw on a W x H canvas, scaled for a
// renderer nativeHeight high; its place against the canvas.
void ExpectDrawn(const MixerBitmap& b, const std::u16string& text, int W, int H, int nativeWidth,
                 int nativeHeight, const char* font = kSansFont) {
    const Expected e = DirectDraw(text, W, H, nativeHeight, font);
    ASSERT_EQ(e.scaledWidth, b.width);
    ASSERT_EQ(e.scaledHeight, b.height);
    EXPECT_LE(MaxChannelDifference(e.pixels, b.pixels), 1);
    const float s = float(nativeHeight) / float(H);
    const TextDrawRect& r = e.rect;
    EXPECT_NEAR(float(r.startPosition_x) / W, b.dest.left, 1e-5);
    EXPECT_NEAR(float(r.startPosition_x + r.text_box_width) / W, b.dest.right, 1e-5);
    EXPECT_NEAR(float(r.startPosition_y) * s / nativeHeight, b.dest.top, 1e-5);
    EXPECT_NEAR((float(r.startPosition_y) * s + float(e.scaledHeight)) / nativeHeight,
                b.dest.bottom, 1e-5);
    EXPECT_EQ(VMR9AlphaBitmap_EntireDDS, b.flags);
    EXPECT_EQ(1.0f, b.alpha);
    EXPECT_EQ(0x10u, b.filterMode);
    EXPECT_EQ(r.text_box_width, b.source.right);
    (void)nativeWidth;
}

TEST_F(GlyphGraph, EachEntryShowsOverItsSpanInEveryEncoding) {
    const char* files[] = {"zh_CN/GB2312/a.srt", "zh_CN/GB2312/a.ass", "zh_TW/BIG5/a.srt",
                           "zh_TW/BIG5/a.ass",   "en/UTF-16LE/a.srt",  "en/UTF-16BE/a.ass"};
    for (const char* file : files) {
        SCOPED_TRACE(file);
        const std::string path = testsupport::MediaPath("subtitle", file);
        const std::vector<Entry> entries = Delivered(path);
        ASSERT_GE(entries.size(), 3u);
        ASSERT_NO_FATAL_FAILURE(StartWith(path, 960, 540, 640, 360));
        ASSERT_NO_FATAL_FAILURE(RunGraph());
        for (size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const Entry& e = entries[i];
            SetStreamTime(e.start - 30 * kMs);
            Settle();
            EXPECT_EQ(i, Shows());
            SetStreamTime(e.start + 30 * kMs);
            ASSERT_TRUE(WaitForShows(i + 1));
            ExpectDrawn(LastShow(mixer->Record()), e.text, 640, 360, 960, 540);
            SetStreamTime(e.stop - 30 * kMs);
            Settle();
            EXPECT_EQ(i + 1, Shows());
            EXPECT_TRUE(mixer->Record().shown);
            SetStreamTime(e.stop + 30 * kMs);
            ASSERT_TRUE(WaitForHidden());
        }
        Restart();
    }
}

// Each entry is its own key: the second of two texts with one start is
// drawn when the first ends.
TEST_F(GlyphGraph, TwoTextsWithOneStartBothShow) {
    const std::string path =
        subtitletest::WriteFile(dir, "same.srt",
                                "1\r\n00:00:01,000 --> 00:00:02,000\r\nFirst\r\n\r\n"
                                "2\r\n00:00:01,000 --> 00:00:03,000\r\nSecond\r\n\r\n");
    ASSERT_NO_FATAL_FAILURE(StartWith(path, 640, 360, 640, 360));
    ASSERT_NO_FATAL_FAILURE(RunGraph());
    SetStreamTime(1030 * kMs);
    ASSERT_TRUE(WaitForShows(1));
    ExpectDrawn(LastShow(mixer->Record()), u"First", 640, 360, 640, 360);
    SetStreamTime(2030 * kMs);
    ASSERT_TRUE(WaitForShows(2));
    ExpectDrawn(LastShow(mixer->Record()), u"Second", 640, 360, 640, 360);
    SetStreamTime(3030 * kMs);
    EXPECT_TRUE(WaitForHidden());
}

TEST_F(GlyphGraph, TimeOffsetDelaysTheEntries) {
    const std::string path = subtitletest::WriteFile(dir, "t.srt", subtitletest::SrtEntries(2));
    ASSERT_NO_FATAL_FAILURE(StartWith(path, 640, 360, 640, 360));
    ASSERT_EQ(S_OK, text->SetTimeOffset(500));
    ASSERT_NO_FATAL_FAILURE(RunGraph());
    SetStreamTime(1470 * kMs);
    Settle();
    EXPECT_EQ(0u, Shows());
    SetStreamTime(1530 * kMs);
    ASSERT_TRUE(WaitForShows(1));
    ExpectDrawn(LastShow(mixer->Record()), u"Line 0", 640, 360, 640, 360);
    SetStreamTime(3970 * kMs);  // 3470 of the file: still the first entry
    Settle();
    EXPECT_TRUE(mixer->Record().shown);
    SetStreamTime(4030 * kMs);
    EXPECT_TRUE(WaitForHidden());
}

// 720 x 576 at 16:9 lays out on a 1024 x 576 canvas; the renderer's frame
// is 720 wide, yet the text stays centred.
TEST_F(GlyphGraph, AnamorphicFrameKeepsTheTextCentred) {
    const std::string path = subtitletest::WriteFile(dir, "t.srt", subtitletest::SrtEntries(2));
    ASSERT_NO_FATAL_FAILURE(StartWith(path, 720, 576, 720, 576));
    ASSERT_NO_FATAL_FAILURE(RunGraph());
    SetStreamTime(1030 * kMs);
    ASSERT_TRUE(WaitForShows(1));
    const MixerBitmap b = LastShow(mixer->Record());
    ExpectDrawn(b, u"Line 0", 1024, 576, 720, 576);
    EXPECT_NEAR(0.5f, (b.dest.left + b.dest.right) / 2, 1.0f / 1024);

    // A box (100, 400, 500, 100) of the 720-wide frame: x 142, width 711 on
    // the canvas; the text is centred in it.
    ASSERT_EQ(S_OK, text->SetTextboxInfo(100, 400, 500, 100));
    SetStreamTime(4030 * kMs);
    ASSERT_TRUE(WaitForShows(2));
    const MixerBitmap boxed = LastShow(mixer->Record());
    EXPECT_NEAR((142 + 711 / 2.0f) / 1024, (boxed.dest.left + boxed.dest.right) / 2, 1.0f / 1024);
    EXPECT_GE(boxed.dest.top, 400.0f / 576);
    EXPECT_LE(boxed.dest.bottom, 500.0f / 576 + 1e-5);
}

// A flush from the splitter hides the text and forgets the queue.
TEST_F(GlyphGraph, FlushNoticeHidesAndEmptiesTheQueue) {
    const std::string path = subtitletest::WriteFile(dir, "t.srt", subtitletest::SrtEntries(3));
    ASSERT_NO_FATAL_FAILURE(StartWith(path, 640, 360, 640, 360));
    ASSERT_NO_FATAL_FAILURE(RunGraph());
    SetStreamTime(1030 * kMs);
    ASSERT_TRUE(WaitForShows(1));
    // Every text is queued by the end of the stream.
    ASSERT_TRUE(
        mixer->WaitFor([](const testsupport::MixerRecord& r) { return r.endOfStreams > 0; }));
    ISubtitleDecoderSpecial* special = nullptr;
    decoder->QueryInterface(IID_ISubtitleDecoderSpecial, reinterpret_cast<void**>(&special));
    ASSERT_NE(special, nullptr);
    EXPECT_EQ(S_OK, special->NotifyBeginFlush());
    EXPECT_EQ(S_OK, special->NotifyEndFlush());
    special->Release();
    EXPECT_FALSE(mixer->Record().shown);
    SetStreamTime(4030 * kMs);
    Settle();
    EXPECT_EQ(1u, Shows());
}

// Pause keeps the bitmap and parks the renderer's stream; Stop hides it.
TEST_F(GlyphGraph, PauseKeepsTheBitmapStopHidesIt) {
    const std::string path = subtitletest::WriteFile(dir, "t.srt", subtitletest::SrtEntries(1));
    ASSERT_NO_FATAL_FAILURE(StartWith(path, 640, 360, 640, 360));
    ASSERT_NO_FATAL_FAILURE(RunGraph());
    SetStreamTime(1030 * kMs);
    ASSERT_TRUE(WaitForShows(1));
    ASSERT_TRUE(SUCCEEDED(control->Pause()));
    SetStreamTime(4030 * kMs);
    Settle();
    testsupport::MixerRecord r = mixer->Record();
    EXPECT_TRUE(r.shown);
    EXPECT_GE(r.deactivations, 1);
    EXPECT_EQ(0u, r.relativePosition[0] | r.relativePosition[1] | r.relativePosition[2] |
                      r.relativePosition[3]);
    control->Stop();
    EXPECT_FALSE(mixer->Record().shown);
}

// The fonts of a key: the first listed file that exists, else Arial.ttf
// with E_FAIL. CJK text comes from the backup font either way.
TEST_F(GlyphGraph, FontKeysFallBackInOrder) {
    const struct {
        const char16_t* key;
        HRESULT hr;
        const char* font;
    } cases[] = {
        {u"Serif", S_OK, kSerifFont},
        {u"Empty", E_FAIL, kSansFont},
        {u"Missing", E_FAIL, kSansFont},
        {u"NoSuchKey", E_FAIL, kSansFont},
    };
    const std::u16string line = u"Fallback 字体";
    for (const auto& c : cases) {
        SCOPED_TRACE(win32::Utf16ToUtf8(c.key));
        const std::string path = subtitletest::WriteFile(
            dir, "f.srt", "1\r\n00:00:01,000 --> 00:00:02,000\r\nFallback 字体\r\n\r\n");
        ASSERT_NO_FATAL_FAILURE(BuildWith(path, 640, 360));
        EXPECT_EQ(c.hr, text->SetFontName(c.key));
        const TextSTFrameInfo info{640, 360, 16, 9};
        ASSERT_EQ(S_OK, text->SetVideoFrameInfo(&info));
        ASSERT_NO_FATAL_FAILURE(RunGraph());
        SetStreamTime(1030 * kMs);
        ASSERT_TRUE(WaitForShows(1));
        ExpectDrawn(LastShow(mixer->Record()), line, 640, 360, 640, 360, c.font);
        Restart();
    }
}

// Random UTF-16 (surrogate halves, controls, NULs, odd lengths) from an
// internal source, its plane type choosing the font: each text is drawn and
// presented in turn without fault.
TEST_F(GlyphGraph, RandomInternalTextsPresentWithoutFault) {
    std::mt19937 rng(29);
    std::vector<BYTE> bytes(1201);
    for (BYTE& b : bytes) b = BYTE(rng() % 4 == 0 ? 0x20 : rng());
    CMediaType mt(&MEDIATYPE_InternalSubtitle);
    mt.SetSubtype(&MEDIASUBTYPE_SubtitleText);
    mt.SetFormatType(&FORMAT_VideoPlane);
    const BYTE plane[16] = {};
    mt.SetFormat(plane, sizeof plane);
    testsupport::FaultPushSource* push =
        testsupport::FaultPushSource::Create(bytes, &mt, 61, 40 * kMs);
    ASSERT_EQ(S_OK, graph->AddFilter(push, u"Push"));
    ConnectFrom(push->Output(), 640, 360);
    push->Release();
    const TextSTFrameInfo info{640, 360, 4, 3};
    ASSERT_EQ(S_OK, text->SetVideoFrameInfo(&info));
    ASSERT_NO_FATAL_FAILURE(RunGraph());
    // Every text queued first; then the presenter passes at each step.
    ASSERT_TRUE(
        mixer->WaitFor([](const testsupport::MixerRecord& r) { return r.endOfStreams > 0; }));
    for (REFERENCE_TIME t = 20 * kMs; t < 800 * kMs; t += 40 * kMs) {
        SetStreamTime(t);
        const ULONG reads = clock.reads;
        ASSERT_TRUE(testsupport::WaitUntil([&] { return clock.reads >= reads + 2; }));
    }
    SetStreamTime(900 * kMs);
    EXPECT_TRUE(WaitForHidden());
    EXPECT_GT(Shows(), 5u);
}

// A container's text stream tells its picture's size in its plane type;
// the control may tell the frame only once the picture is known, or never.
// Until then the texts are laid out on the plane; a frame told before the
// connection wins; a plane without a usable size waits for the frame.
TEST_F(GlyphGraph, InternalStreamDrawsOnItsPlaneUntilTheFrameIsTold) {
    const struct {
        INT32 plane[2];
        bool frameFirst;                // 1280 x 720 told before the connection
        int canvasWidth, canvasHeight;  // 0: nothing drawn without a frame
    } cases[] = {
        {{640, 360}, false, 640, 360}, {{640, 360}, true, 1280, 720},   {{0, 0}, false, 0, 0},
        {{-640, 360}, false, 0, 0},    {{100000, 100000}, false, 0, 0},
    };
    const std::u16string line = u"Plane text";
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.plane[0] << "x" << c.plane[1] << " " << c.frameFirst);
        CMediaType mt(&MEDIATYPE_InternalSubtitle);
        mt.SetSubtype(&MEDIASUBTYPE_SubtitleText);
        mt.SetFormatType(&FORMAT_VideoPlane);
        BYTE block[16] = {};
        std::memcpy(block, c.plane, sizeof c.plane);
        mt.SetFormat(block, sizeof block);
        testsupport::SampleFeeder* feeder = testsupport::SampleFeeder::Create(mt, 4096);
        ASSERT_EQ(S_OK, graph->AddFilter(feeder, u"Matroska"));
        feeder->Release();  // the graph holds it
        const TextSTFrameInfo frame{1280, 720, 16, 9};
        if (c.frameFirst) {
            ASSERT_EQ(S_OK, text->SetVideoFrameInfo(&frame));
        }
        ConnectFrom(feeder->Output(), 1280, 720);
        ASSERT_NO_FATAL_FAILURE(RunGraph());
        std::u16string bytes = line;
        bytes.push_back(u'\0');
        testsupport::FeedSample sample;
        sample.data = bytes.data();
        sample.bytes = LONG(bytes.size() * 2);
        sample.start = 1000 * kMs;
        sample.stop = 2000 * kMs;
        EXPECT_EQ(S_OK, feeder->Push(sample));
        SetStreamTime(1030 * kMs);
        if (c.canvasWidth) {
            ASSERT_TRUE(WaitForShows(1));
            // The connection chose the fonts folder's Arial.
            ExpectDrawn(LastShow(mixer->Record()), line, c.canvasWidth, c.canvasHeight, 1280, 720);
        } else {
            Settle();
            EXPECT_EQ(0u, Shows());
            // The next text after the frame is told shows.
            ASSERT_EQ(S_OK, text->SetVideoFrameInfo(&frame));
            sample.start = 3000 * kMs;
            sample.stop = 4000 * kMs;
            EXPECT_EQ(S_OK, feeder->Push(sample));
            SetStreamTime(3030 * kMs);
            ASSERT_TRUE(WaitForShows(1));
            ExpectDrawn(LastShow(mixer->Record()), line, 1280, 720, 1280, 720);
        }
        control->Stop();
        Restart();
    }
}

TEST_F(GlyphGraph, ControlCallsRefuseBadValues) {
    const TextSTFrameInfo zeroAspect{720, 576, 0, 9}, noWidth{0, 576, 4, 3};
    const INT negativeMargin[4] = {-1, 0, 0, 0}, margins[4] = {10, 20, 0, 0};
    const struct {
        const char* call;
        HRESULT got, want;
    } cases[] = {
        {"relative 3", text->SetRelativeFontSize(3), E_FAIL},
        {"relative -2", text->SetRelativeFontSize(-2), S_OK},
        {"absolute 1", text->SetAbsoluteFontSize(1), E_FAIL},
        {"absolute 2", text->SetAbsoluteFontSize(2), S_OK},
        {"border 4", text->SetBorderThickness(4), E_FAIL},
        {"border 0", text->SetBorderThickness(0), S_OK},
        {"position 101", text->SetSubtitleVerticalPos(101, TRUE), E_FAIL},
        {"position -2", text->SetSubtitleVerticalPos(-2, TRUE), E_FAIL},
        {"position -1", text->SetSubtitleVerticalPos(-1, FALSE), S_OK},
        {"frame null", text->SetVideoFrameInfo(nullptr), E_FAIL},
        {"frame aspect 0", text->SetVideoFrameInfo(&zeroAspect), E_FAIL},
        {"frame width 0", text->SetVideoFrameInfo(&noWidth), E_FAIL},
        {"margins null", text->SetVerticalMargins(nullptr), E_POINTER},
        {"margins negative", text->SetVerticalMargins(negativeMargin), E_FAIL},
        {"margins", text->SetVerticalMargins(margins), S_OK},
        {"dual null", text->SetFontInfo(nullptr, 20, u"Cjk", 20), E_FAIL},
        {"dual empty", text->SetFontInfo(u"Sans", 20, u"", 20), E_FAIL},
        {"dual size 1", text->SetFontInfo(u"Sans", 1, u"Cjk", 20), E_FAIL},
        {"dual missing", text->SetFontInfo(u"Sans", 20, u"Missing", 20), E_FAIL},
        {"dual", text->SetFontInfo(u"Sans", 20, u"Cjk", 24), S_OK},
        {"box negative", text->SetTextboxInfo(-1, 0, 10, 10), E_FAIL},
        {"box empty", text->SetTextboxInfo(0, 0, 0, 10), E_FAIL},
    };
    for (const auto& c : cases) EXPECT_EQ(c.want, c.got) << c.call;
}

TEST_F(GlyphGraph, OutputOffersTheNominalType) {
    const std::string path = subtitletest::WriteFile(dir, "t.srt", subtitletest::SrtEntries(1));
    IPin* out = nullptr;
    ASSERT_EQ(S_OK, decoder->FindPin(u"Out", &out));
    AM_MEDIA_TYPE* first = nullptr;
    IEnumMediaTypes* types = nullptr;
    ASSERT_EQ(S_OK, out->EnumMediaTypes(&types));
    EXPECT_NE(S_OK, types->Next(1, &first, nullptr));  // nothing before the input connects
    types->Release();
    ASSERT_NO_FATAL_FAILURE(BuildWith(path, 640, 360));
    AM_MEDIA_TYPE mt{};
    ASSERT_EQ(S_OK, out->ConnectionMediaType(&mt));
    out->Release();
    EXPECT_EQ(MEDIATYPE_Video, mt.majortype);
    EXPECT_EQ(MEDIASUBTYPE_ARGB32, mt.subtype);
    ASSERT_EQ(FORMAT_VideoInfo2, mt.formattype);
    ASSERT_EQ(112u, mt.cbFormat);
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat);
    EXPECT_EQ(16, vih->bmiHeader.biWidth);
    EXPECT_EQ(9, vih->bmiHeader.biHeight);
    EXPECT_EQ(16u, vih->dwPictAspectRatioX);
    EXPECT_EQ(9u, vih->dwPictAspectRatioY);
    FreeMediaType(mt);
}

}  // namespace
}  // namespace glyphtest
