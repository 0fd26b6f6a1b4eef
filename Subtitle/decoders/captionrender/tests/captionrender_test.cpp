// Captionrender in a graph: behind the splitter (external texts) and behind
// a push source (internal texts), into a recording sink.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "com/runtime.h"
#include "splitter_graph.h"
#include "subtitle_api/text_interfaces.h"
#include "test_fonts.h"
#include "testsupport/fault_reader.h"
#include "textraster/text_processor.h"

namespace {

using namespace subtitletest;
// REFERENCE_TIME counts units of 100 ns, so one millisecond is 10000.
constexpr REFERENCE_TIME kMs = 10000;

// What the decoder should deliver for a text: the header and packed rows
// of a direct draw with the same settings.
std::vector<BYTE> DirectDrawPacked(const std::u16string& text, int W, int H, int64_t end) {
    // Same arguments as the decoder's defaults when the options are missing: alignment mode 0,
    // wrapping on.
    CSubtitleTextProcessor p(0, true);
    p.InitLibrary();
    p.LoadFontFile(kLatinFont);
    p.SetFrameSize(W, H);
    std::vector<uint32_t> canvas(size_t(W) * H, 0);
    TextDrawRect r{};
    EXPECT_TRUE(p.DrawSubtitleText(text.data(), int(text.size()),
                                   reinterpret_cast<BYTE*>(canvas.data()), canvas.size() * 4, &r,
                                   true));
    const int w8 = (r.text_box_width + 7) / 8 * 8, h2 = (r.text_box_height + 1) / 2 * 2;
    std::vector<uint32_t> rows(size_t(w8) * h2, 0);
    // Copies pixel by pixel into a second buffer, a different way from PackTextBlock, so a wrong
    // row pitch there shows up as a difference.
    for (int y = 0; y < r.text_box_height; ++y)
        for (int x = 0; x < r.text_box_width; ++x)
            rows[size_t(y) * w8 + x] =
                canvas[size_t(r.startPosition_y + y) * W + r.startPosition_x + x];
    ExtARGBHeader h{};
    h.left = r.startPosition_x;
    h.top = r.startPosition_y;
    h.width = w8;
    h.height = h2;
    h.endTime = end;
    h.pixelBytes = w8 * h2 * 4;
    std::vector<BYTE> out(sizeof h + rows.size() * 4);
    std::memcpy(out.data(), &h, sizeof h);
    std::memcpy(out.data() + sizeof h, rows.data(), rows.size() * 4);
    return out;
}

// Adds the decoder to the splitter fixture and connects it between an upstream pin and a recording
// sink. The tests choose the upstream: SplitterInFront for external texts, a push source for
// internal ones.
class CaptionGraph : public SplitterGraph {
protected:
    void SetUp() override {
        SetUpWith({"Captionrender.so"}, {"Subtitle.so"});
        ASSERT_NE(graph, nullptr);
        ASSERT_EQ(S_OK, host->Manager()->CreateInstance(CLSID_Captionrender, nullptr, nullptr,
                                                        CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                                        reinterpret_cast<void**>(&decoder)));
        decoder->QueryInterface(IID_ITextSubtitle, reinterpret_cast<void**>(&text));
        ASSERT_NE(text, nullptr);
    }
    // Stops the graph before the references are dropped. The pointers are checked because SetUp
    // may have ended early at a failed assertion.
    void TearDown() override {
        if (control) control->Stop();
        if (text) text->Release();
        if (decoder) decoder->Release();
        if (push) push->Release();
        text = nullptr, decoder = nullptr, push = nullptr;
        SplitterGraph::TearDown();
    }
    // upstream's output -> decoder -> a sink that keeps the bytes.
    void Connect(IPin* upstream) {
        ASSERT_EQ(S_OK, graph->AddFilter(decoder, u"Velquin Subtitle Decoder"));
        IPin* in = nullptr;
        IPin* out = nullptr;
        ASSERT_EQ(S_OK, decoder->FindPin(u"In", &in));
        // The input is connected first, since the decoder offers no output type before that.
        ASSERT_EQ(S_OK, graph->ConnectDirect(upstream, in, nullptr));
        testsupport::SinkOptions options;
        options.keepBytes = true;
        sink = testsupport::RecordingSink::Create(options);
        ASSERT_EQ(S_OK, graph->AddFilter(sink, u"Sink"));
        ASSERT_EQ(S_OK, decoder->FindPin(u"Out", &out));
        ASSERT_EQ(S_OK, graph->ConnectDirect(out, sink->Input(), nullptr));
        in->Release();
        out->Release();
    }
    // Writes the subtitle text to a file, has the splitter load it and connects the splitter's
    // "Subtitle" pin to the decoder.
    void SplitterInFront(const std::string& srt) {
        splitter = NewSplitter();
        IFileSourceFilter* src = nullptr;
        splitter->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&src));
        ASSERT_EQ(S_OK, src->Load(Wide(WriteFile(dir, "t.srt", srt)).c_str(), nullptr));
        src->Release();
        ASSERT_EQ(S_OK, graph->AddFilter(splitter, u"Velquin Subtitle Parser"));
        IPin* out = nullptr;
        ASSERT_EQ(S_OK, splitter->FindPin(u"Subtitle", &out));
        Connect(out);
        out->Release();
    }

    IBaseFilter* decoder = nullptr;
    ITextSubtitle* text = nullptr;
    testsupport::FaultPushSource* push = nullptr;
};

// Runs three texts through the splitter and compares each output sample byte for byte with a
// direct draw.
TEST_F(CaptionGraph, ExternalTextsEndAtTheNextStartAndMatchADirectDraw) {
    // 1920 is a multiple of 8, while 718 and 1916 are not; in those frames the row pitch differs
    // from a rounded width, which is the case PackTextBlock goes through a copy for.
    for (int W : {1920, 718, 1916}) {
        SCOPED_TRACE(W);
        const int H = W == 1920 ? 1080 : 400;
        Restart();
        // Called before connecting, because the buffer size is agreed while the output pin
        // connects.
        ASSERT_EQ(S_OK, text->SetVideoFrameDimension(W, H));
        ASSERT_NO_FATAL_FAILURE(SplitterInFront(SrtEntries(3)));
        ASSERT_EQ(S_OK, text->SetFontPath(kLatinFont));
        // Called before Run, so this also shows that starting the stream keeps the gate set.
        ASSERT_EQ(S_OK, text->SetVideoFrameInfo(W, H, 1, 1, TRUE));
        ASSERT_TRUE(SUCCEEDED(control->Run()));
        ASSERT_TRUE(sink->WaitForEndOfStream());
        const testsupport::SinkRecord r = sink->Record();
        ASSERT_EQ(3u, r.samples.size());
        // The texts start at 1000, 4000 and 7000 ms; each ends where the next starts, and the last
        // has only the marker written by EndOfStream.
        const int64_t ends[] = {4000 * kMs, 7000 * kMs, kExtARGBLast};
        for (int i = 0; i < 3; ++i) {
            const auto& s = r.samples[i];
            // The sample keeps its own text's times although it is produced when the next text
            // arrives; these checks would fail if PrepareFromHeld did not set the held times.
            EXPECT_EQ((1000 + 3000 * i) * kMs, s.start) << i;
            EXPECT_EQ((3500 + 3000 * i) * kMs, s.stop) << i;
            EXPECT_TRUE(s.sync);
            const std::vector<BYTE> want =
                DirectDrawPacked(u"Line " + std::u16string(1, char16_t(u'0' + i)), W, H, ends[i]);
            ASSERT_EQ(want.size(), s.bytes.size()) << i;
            EXPECT_TRUE(want == s.bytes) << i;
            ExtARGBHeader h;
            std::memcpy(&h, s.bytes.data(), sizeof h);
            EXPECT_EQ(0, h.width % 8);
            EXPECT_EQ(0, h.height % 2);
            EXPECT_EQ(0, h.reserved[0] | h.reserved[1] | h.reserved[2] | h.reserved[3]);
        }
    }
}

// SetVideoFrameInfo is left out on purpose, so decoding blocks in the gate with no time limit and
// only Stop can end it.
TEST_F(CaptionGraph, StopEndsAWaitForTheFrameSize) {
    ASSERT_EQ(S_OK, text->SetVideoFrameDimension(640, 360));
    ASSERT_NO_FATAL_FAILURE(SplitterInFront(SrtEntries(3)));
    ASSERT_EQ(S_OK, text->SetFontPath(kLatinFont));
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the second text waits
    const auto t0 = std::chrono::steady_clock::now();
    control->Stop();
    // A generous bound: without the cancel in Stop, the call would hang on the receive lock rather
    // than be a little late.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    // The first text was being decoded when the wait was cancelled, which makes it a skipped
    // sample, not a delivered one.
    EXPECT_EQ(0u, sink->Record().samples.size());
}

TEST_F(CaptionGraph, InternalTextsComeFromAPushSource) {
    const std::u16string texts[] = {u"First", u"Again"};
    std::vector<BYTE> bytes;
    for (const auto& t : texts) {
        const BYTE* p = reinterpret_cast<const BYTE*>(t.c_str());
        // Includes the terminator: both texts have five characters, so each takes (5 + 1) * 2 = 12
        // bytes, the sample size given to the push source below.
        bytes.insert(bytes.end(), p, p + (t.size() + 1) * 2);
    }
    CMediaType mt(&MEDIATYPE_InternalSubtitle);
    mt.SetSubtype(&MEDIASUBTYPE_SubtitleText);
    mt.SetFormatType(&FORMAT_VideoPlane);
    // Four values make the 16 bytes that CompleteConnect requires before it treats the input as
    // internal.
    const int32_t plane[4] = {640, 360, 0, 0};
    mt.SetFormat(reinterpret_cast<const BYTE*>(plane), sizeof plane);
    push = testsupport::FaultPushSource::Create(bytes, &mt, 12, 10000000);
    ASSERT_EQ(S_OK, graph->AddFilter(push, u"Push"));
    ASSERT_EQ(S_OK, text->SetVideoFrameDimension(640, 360));
    ASSERT_NO_FATAL_FAILURE(Connect(push->Output()));
    // Connected as internal: the decoder loaded "arial.ttf" beside itself.
    ASSERT_EQ(S_OK, text->SetVideoFrameInfo(640, 360, 1, 1, TRUE));
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_TRUE(sink->WaitForEndOfStream());
    const testsupport::SinkRecord r = sink->Record();
    // Both texts come out, the last without help from EndOfStream, because internal texts are
    // never held.
    ASSERT_EQ(2u, r.samples.size());
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(DirectDrawPacked(texts[i], 640, 360, kExtARGBInternal) == r.samples[i].bytes);
        // The samples are 10000000 units, or one second, apart and keep the source's start times.
        EXPECT_EQ(i * 10000000LL, r.samples[i].start);
    }
}

// The decoder is not connected here: the control calls work without a graph, and the exact error
// codes are part of what callers see.
TEST_F(CaptionGraph, ControlAnswers) {
    EXPECT_EQ(E_INVALIDARG, text->SetVideoFrameDimension(0, 0));
    EXPECT_EQ(E_INVALIDARG, text->SetAbsoluteFontSize(0));
    // A size of 1 passes the decoder's own range check and is refused by the processor, hence
    // E_FAIL and not E_INVALIDARG; 2 is accepted.
    EXPECT_EQ(E_FAIL, text->SetAbsoluteFontSize(1));
    EXPECT_EQ(S_OK, text->SetAbsoluteFontSize(2));
    EXPECT_EQ(E_FAIL, text->SetRelativeFontSize(3));
    EXPECT_EQ(E_FAIL, text->SetBorderThickness(4));
    EXPECT_EQ(E_INVALIDARG, text->SetSubtitleVerticalPos(-1));
    EXPECT_EQ(E_FAIL, text->SetSubtitleVerticalPos(101));
    EXPECT_EQ(E_INVALIDARG, text->SetVideoFrameInfo(0, 10, 1, 1, TRUE));
    EXPECT_EQ(E_INVALIDARG, text->SetTextboxInfo(-1, 0, 10, 10));
    EXPECT_EQ(E_INVALIDARG, text->SetFontInfo(kLatinFont, 0, kCjkFont, 20));
    EXPECT_EQ(S_OK, text->SetFontInfo(kLatinFont, 20, kCjkFont, 20));
    EXPECT_EQ(E_FAIL, text->SetFontPath("/nonexistent/font.ttf"));
    EXPECT_EQ(S_OK, text->SetTimeOffset(123));
}

}  // namespace
