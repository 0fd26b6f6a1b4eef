// ITextRender of a Captionrender made by its class outside any graph.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <cstring>
#include <thread>

#include "com/runtime.h"
#include "subtitle_api/media_types.h"
#include "subtitle_api/text_interfaces.h"
#include "test_fonts.h"
#include "testsupport/host_root_test.h"
#include "testsupport/registered_host.h"
#include "textraster/text_processor.h"

namespace {

// Each test loads the module into a freshly set up host and draws through one ITextRender created
// by class ID, with no graph involved. The host is a member, so it outlives the interface released
// in TearDown.
class TextRender : public testsupport::HostRootTest {
protected:
    void SetUp() override {
        HostRootTest::SetUp();
        ASSERT_EQ(S_OK, host.Setup({"Captionrender.so"}, {}));
        ASSERT_EQ(S_OK, host.Manager()->CreateInstance(CLSID_Captionrender, u"Text Render", nullptr,
                                                       CLSCTX_INPROC_SERVER, IID_ITextRender,
                                                       reinterpret_cast<void**>(&render)));
    }
    void TearDown() override {
        // A failed assertion in SetUp leaves this null, and googletest still runs TearDown in that
        // case.
        if (render) render->Release();
    }
    // The record holds raw pointers into text and buffer, so both must outlive the call it is used
    // for. The buffer is expected to hold W * H pixels of 32 bits, with no padding between rows.
    TextRenderParams Params(const std::u16string& text, std::vector<uint32_t>& buffer, int W,
                            int H) {
        TextRenderParams p{};
        p.size = sizeof p;
        p.text = text.c_str();
        p.length = int32_t(text.size());
        p.fontPath = kLatinFont;
        p.pixelSize = 24;
        p.textColor = 0x20E040;
        p.borderColor = 0x400000;
        p.pixelFormat = kTextPixelARGB32;
        p.width = W;
        p.height = H;
        p.aspectX = p.aspectY = 1;
        // The size is in bytes, not pixels: a 64 x 32 buffer has 2048 elements and gives 8192.
        p.bufferSize = int32_t(buffer.size() * 4);
        p.buffer = reinterpret_cast<BYTE*>(buffer.data());
        return p;
    }
    testsupport::RegisteredHost host;
    ITextRender* render = nullptr;
};

// The reference picture: the rasteriser driven directly with the same font, size, colours and
// frame that Params puts in its record. A change to those values in one place must be made in the
// other too.
std::vector<uint32_t> DirectDraw(const std::u16string& text, int W, int H) {
    CSubtitleTextProcessor p(0, true);
    p.InitLibrary();
    p.SetFrameSize(W, H);
    p.LoadFontFile(kLatinFont);
    p.SetPixelSize(24);
    p.SetColors(0x20E040, 0x400000);
    p.SetTextbox(0, 0, W, H, kAlignCentre);
    // The same fill as the buffer it is compared with, so pixels that neither path writes still
    // match.
    std::vector<uint32_t> buffer(size_t(W) * H, 0x11223344);
    p.DrawSubtitleText(text.data(), int(text.size()), reinterpret_cast<BYTE*>(buffer.data()),
                       buffer.size() * 4, nullptr, true);
    return buffer;
}

TEST_F(TextRender, PixelsAndMetricsEqualTheRasteriser) {
    const std::u16string text = u"Overlay text\nline two";
    std::vector<uint32_t> buffer(320 * 120, 0x11223344);
    TextRenderParams p = Params(text, buffer, 320, 120);
    ASSERT_EQ(S_OK, render->RenderText(&p));
    EXPECT_TRUE(DirectDraw(text, 320, 120) == buffer);

    TextMetricsParams m{sizeof m, text.c_str(), int32_t(text.size()), kLatinFont, 24, 1, 1};
    int32_t w = 0, h = 0;
    ASSERT_EQ(S_OK, render->GetTextMetrics(&m, &w, &h));
    CSubtitleTextProcessor direct(0, true);
    direct.InitLibrary();
    direct.LoadFontFile(kLatinFont);
    direct.SetPixelSize(24);
    // 2^30 each way keeps the frame from limiting the layout. The metrics record carries no frame
    // size, so the two measurements are comparable only on these terms.
    direct.SetFrameSize(1073741824, 1073741824);
    int dw = 0, dh = 0;
    ASSERT_TRUE(direct.LayoutText(text.c_str(), int(text.size()), &dw, &dh));
    EXPECT_EQ(dw, w);
    EXPECT_EQ(dh, h);

    // Ex: a transparent background stays where no glyph is.
    TextRenderParamsEx ex{};
    ex.size = sizeof ex;
    ex.text = text.c_str();
    ex.length = int32_t(text.size());
    ex.fontPath = kLatinFont;
    ex.pixelSize = 24;
    ex.textColor = 0xFFFFFFFF;
    ex.borderColor = 0xFF000000;
    // Alpha 0 with a non-zero colour. The buffer still holds the first call's picture, so finding
    // this value in the first and last pixels points to the background having been written by this
    // call.
    ex.backgroundColor = 0x00336699;
    ex.pixelFormat = kTextPixelARGB32;
    ex.width = 320;
    ex.height = 120;
    ex.aspectX = ex.aspectY = 1;
    ex.bufferSize = int32_t(buffer.size() * 4);
    ex.buffer = reinterpret_cast<BYTE*>(buffer.data());
    ASSERT_EQ(S_OK, render->RenderTextEx(&ex));
    EXPECT_EQ(0x00336699u, buffer[0]);
    EXPECT_EQ(0x00336699u, buffer.back());
}

TEST_F(TextRender, BadRecordsAreRefused) {
    const std::u16string text = u"x";
    std::vector<uint32_t> buffer(64 * 32);
    // One broken record and its answer. The lambdas capture nothing, which is what lets them
    // convert to a plain function pointer.
    struct Case {
        const char* what;
        void (*change)(TextRenderParams&);
        HRESULT want;
    } const cases[] = {
        {"size", [](TextRenderParams& p) { p.size -= 1; }, E_INVALIDARG},
        {"length", [](TextRenderParams& p) { p.length = 0; }, E_INVALIDARG},
        {"aspect", [](TextRenderParams& p) { p.aspectY = 0; }, E_INVALIDARG},
        {"font", [](TextRenderParams& p) { p.fontPath = nullptr; }, E_POINTER},
        {"buffer", [](TextRenderParams& p) { p.buffer = nullptr; }, E_POINTER},
        {"format", [](TextRenderParams& p) { p.pixelFormat = 2; }, E_NOTIMPL},
        {"small", [](TextRenderParams& p) { p.bufferSize -= 1; }, E_INVALIDARG},
        {"pixels", [](TextRenderParams& p) { p.pixelSize = 1; }, E_FAIL},
        {"missing font", [](TextRenderParams& p) { p.fontPath = "/none.ttf"; }, E_FAIL},
    };
    // A fresh valid record for each case, so the one changed field explains the result. In
    // "small", 8192 bytes become 8191, one short of 64 * 32 * 4.
    for (const Case& c : cases) {
        TextRenderParams p = Params(text, buffer, 64, 32);
        c.change(p);
        EXPECT_EQ(c.want, render->RenderText(&p)) << c.what;
    }
    // A null record counts as a bad argument, whereas a null font or buffer inside a record gives
    // E_POINTER.
    EXPECT_EQ(E_INVALIDARG, render->RenderText(nullptr));
    // Blanks only: nothing drawn, still S_OK.
    const std::u16string blanks = u"   ";
    TextRenderParams p = Params(blanks, buffer, 64, 32);
    EXPECT_EQ(S_OK, render->RenderText(&p));
    // One byte short, the same size rule that the render call applies to its own record.
    TextMetricsParams m{sizeof m - 1, text.c_str(), 1, kLatinFont, 24, 1, 1};
    int32_t w = 0, h = 0;
    EXPECT_EQ(E_INVALIDARG, render->GetTextMetrics(&m, &w, &h));
}

// Draws the four texts one at a time for reference, then has eight threads make 50 calls each on
// the same interface. State shared between calls would show up as a picture that differs from its
// reference.
TEST_F(TextRender, ConcurrentCallsGiveTheSerialResults) {
    const std::u16string texts[] = {u"alpha", u"Beta two", u"GAMMA\nthree", u"delta 4"};
    std::vector<std::vector<uint32_t>> serial;
    for (const auto& t : texts) {
        std::vector<uint32_t> b(200 * 80, 0);
        TextRenderParams p = Params(t, b, 200, 80);
        ASSERT_EQ(S_OK, render->RenderText(&p));
        serial.push_back(b);
    }
    // The threads only count failures; the single check comes after they have all joined.
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    // t is captured by value because the loop changes it while earlier threads run. Everything
    // else is captured by reference and stays alive until the joins.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                // Neighbouring threads start on different texts: at i = 0, thread 0 draws "alpha"
                // and thread 1 "Beta two".
                const int k = (t + i) % 4;
                std::vector<uint32_t> b(200 * 80, 0);
                TextRenderParams p = Params(texts[k], b, 200, 80);
                if (render->RenderText(&p) != S_OK || b != serial[size_t(k)]) ++mismatches;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(0, mismatches.load());
}

}  // namespace

namespace {

// Random UTF-16 units (surrogates, controls, separators, CJK) into both
// render calls and the metrics call: answers, never a fault.
TEST_F(TextRender, RandomTextsAreDrawnSafely) {
    // A fixed seed makes a failing text come back on the next run.
    std::mt19937 rng(11);
    const char16_t picks[] = {0x0A,   0x0D,   0x20,   0x3000, 0x2028,
                              0xD800, 0xDC00, 0xFFFF, 0x4E2D, u'W'};
    for (int i = 0; i < 60; ++i) {
        // Lengths run from 1 to 300, since a length of 0 is refused.
        std::u16string t(1 + rng() % 300, u' ');
        // About one unit in three comes from picks, and the rest from the whole 16-bit range. The
        // 10 must equal the number of entries in picks.
        for (auto& c : t) c = rng() % 3 ? char16_t(rng() % 0x10000) : picks[rng() % 10];
        std::vector<uint32_t> buffer(97 * 41, 0);
        TextRenderParams p = Params(t, buffer, 97, 41);
        // Sizes run from 2 to 61; BadRecordsAreRefused shows that 1 fails.
        p.pixelSize = 2 + int(rng() % 60);
        const HRESULT hr = render->RenderText(&p);
        // Drawing may give up on a text, but the metrics call below has to succeed for the same
        // text and size.
        EXPECT_TRUE(hr == S_OK || hr == E_FAIL);
        TextMetricsParams m{sizeof m, t.c_str(), int32_t(t.size()), kLatinFont, p.pixelSize, 1, 1};
        int32_t w = 0, h = 0;
        EXPECT_EQ(S_OK, render->GetTextMetrics(&m, &w, &h));
    }
}

}  // namespace
