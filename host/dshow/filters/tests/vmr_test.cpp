// Video Mixing Renderer 9 fed by a push source, and the Direct3D 9 subset.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "dshow/vmr9.h"
#include "dshow_filters/md5.h"
#include "fake_overlay.h"
#include "support.h"
#include "ui/gdi.h"
#include "testsupport/fault_reader.h"

namespace hft {
namespace {

// The picture is 16x8, so one RGB32 frame has 128 pixels and 512 bytes.
constexpr LONG kW = 16, kH = 8;

// RGB32 frames, bottom-up as a DIB, each one colour.
std::vector<BYTE> Frames(const std::vector<DWORD>& colours) {
    // Bytes go out lowest first, the order of RGB32 in memory: 0xFF102030 becomes 30 20 10 FF.
    // With one colour per frame the row order does not show.
    std::vector<BYTE> bytes;
    for (DWORD c : colours)
        for (LONG i = 0; i < kW * kH; ++i)
            for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<BYTE>(c >> (8 * b)));
    return bytes;
}

CMediaType Rgb32Type() {
    CMediaType mt(&MEDIATYPE_Video);
    mt.SetSubtype(&MEDIASUBTYPE_RGB32);
    mt.SetFormatType(&FORMAT_VideoInfo);
    VIDEOINFOHEADER vih{};
    // In units of 100 ns, so 400000 is 40 ms a frame.
    vih.AvgTimePerFrame = 400000;
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = kW;
    // A positive height marks the RGB rows as bottom-up, which the comparison with the current
    // image depends on.
    vih.bmiHeader.biHeight = kH;
    vih.bmiHeader.biPlanes = 1;
    vih.bmiHeader.biBitCount = 32;
    vih.bmiHeader.biSizeImage = kW * kH * 4;
    mt.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih);
    return mt;
}

template <class Pred>
bool Eventually(Pred pred, int limitMs = 5000) {
    // Polls every 2 ms, so the default limit gives 2500 turns, about five seconds at least. The
    // condition is asked once more at the end even after it held, so it must have no side effects
    // and must stay true.
    for (int i = 0; i < limitMs / 2 && !pred(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return pred();
}

// A compositor as the control's: the video stretched onto the target, then
// one red box.
class BoxCompositor : public IVMRImageCompositor9 {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IVMRImageCompositor9) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The object lives on the test's stack, so Release counts but does not delete. The count
    // starts at 1 for the test itself and must be back at 1 when the renderer has let go.
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP InitCompositionDevice(IUnknown*) override { return S_OK; }
    STDMETHODIMP TermCompositionDevice(IUnknown*) override { return S_OK; }
    STDMETHODIMP SetStreamMediaType(DWORD, AM_MEDIA_TYPE*, BOOL) override { return S_OK; }
    STDMETHODIMP CompositeImage(IUnknown* device, IDirect3DSurface9* target, AM_MEDIA_TYPE*,
                                REFERENCE_TIME, REFERENCE_TIME, D3DCOLOR, VMR9VideoStreamInfo* info,
                                UINT streams) override {
        IDirect3DDevice9* d = nullptr;
        // An incomplete call is turned away before it is counted, so calls holds only compositions
        // that had a device, a target and a stream.
        if (!device || !target || !info || streams == 0 ||
            FAILED(device->QueryInterface(IID_IDirect3DDevice9, reinterpret_cast<void**>(&d))))
            return E_POINTER;
        ++calls;
        EXPECT_EQ(d->BeginScene(), S_OK);
        // Null rectangles stretch the whole video over the whole target. The box comes afterwards,
        // or the video would cover it.
        EXPECT_EQ(d->StretchRect(info[0].pddsVideoSurface, nullptr, target, nullptr, D3DTEXF_NONE),
                  S_OK);
        // Right and bottom are exclusive: the box covers pixels 2 to 5 both ways, in target
        // pixels, whatever the video is scaled to.
        const RECT box{2, 2, 6, 6};
        if (drawBox) {
            EXPECT_EQ(d->ColorFill(target, &box, 0xFFFF0000u), S_OK);
        }
        EXPECT_EQ(d->EndScene(), S_OK);
        d->Release();
        return S_OK;
    }
    int refs = 1;
    int calls = 0;
    bool drawBox = true;
};

// Holds a push source connected to a renderer. Build or the test itself fills the three pointers,
// the test runs the filters, and Finish gives up the references.
struct VideoRun {
    testsupport::FaultPushSource* source = nullptr;
    IBaseFilter* vmr = nullptr;
    IPin* in = nullptr;

    // Takes over the caller's reference to the renderer, which Finish releases. One frame is one
    // push of 512 bytes.
    void Build(IBaseFilter* renderer, const std::vector<DWORD>& colours,
               REFERENCE_TIME frameDuration = 0) {
        CMediaType mt = Rgb32Type();
        source =
            testsupport::FaultPushSource::Create(Frames(colours), &mt, kW * kH * 4, frameDuration);
        vmr = renderer;
        in = PinOf(vmr, PINDIR_INPUT, 0);
        ASSERT_EQ(source->Output()->Connect(in, nullptr), S_OK);
    }
    int Drawn() { return Count(&IQualProp::get_FramesDrawn); }
    int Dropped() { return Count(&IQualProp::get_FramesDroppedInRenderer); }
    // Takes the IQualProp getter as a member pointer, so one helper reads both counters. The start
    // value of -1 stays visible if the getter sets nothing.
    int Count(HRESULT (STDMETHODCALLTYPE IQualProp::*get)(int*)) {
        IQualProp* q = Query<IQualProp>(vmr, IID_IQualProp);
        int n = -1;
        (q->*get)(&n);
        q->Release();
        return n;
    }
    // The renderer stops first so that a source waiting inside it is freed before its own stop.
    // Interfaces the test queried from the renderer must be released before this, or its count
    // does not reach zero.
    void Finish() {
        vmr->Stop();
        source->Stop();
        source->Output()->Disconnect();
        in->Disconnect();
        in->Release();
        EXPECT_EQ(vmr->Release(), 0u);
        EXPECT_EQ(source->Release(), 0u);
    }
};

// The image as top-down rows of ARGB from a bottom-up 32-bit DIB.
std::vector<DWORD> DibPixels(const BYTE* dib, LONG* w, LONG* h) {
    BITMAPINFOHEADER bi;
    // The header is copied out so that the DIB needs no particular alignment.
    std::memcpy(&bi, dib, sizeof bi);
    *w = bi.biWidth;
    *h = bi.biHeight;
    std::vector<DWORD> px(static_cast<size_t>(bi.biWidth) * bi.biHeight);
    // Row y of the result is stored row height - 1 - y: in an 8-row image the top row is the last
    // one stored. Rows of 32-bit pixels have no padding, and the height must be positive.
    for (LONG y = 0; y < bi.biHeight; ++y)
        std::memcpy(&px[static_cast<size_t>(y) * bi.biWidth],
                    dib + sizeof bi + static_cast<size_t>(bi.biHeight - 1 - y) * bi.biWidth * 4,
                    static_cast<size_t>(bi.biWidth) * 4);
    return px;
}

class VmrTest : public StandInTest {
protected:
    void TearDown() override {
        // The environment belongs to the whole process, so the log path must not stay set for the
        // next test.
        unsetenv("RAVO_VMR_FRAMELOG");
        StandInTest::TearDown();
    }
};

// Three frames go through without a clock; the log must hold one sum for each, and the last frame
// must remain readable after the stream has ended.
TEST_F(VmrTest, LogsEveryFrameAndKeepsTheLastAsTheCurrentImage) {
    const std::string log = Temp("frames.log");
    // Set before the renderer is created, so the path is there however early it is looked up.
    setenv("RAVO_VMR_FRAMELOG", log.c_str(), 1);
    const std::vector<DWORD> colours = {0xFF102030u, 0xFF405060u, 0xFF708090u};
    VideoRun run;
    run.Build(Create(CLSID_VideoMixingRenderer9), colours);
    IVMRFilterConfig9* config = Query<IVMRFilterConfig9>(run.vmr, IID_IVMRFilterConfig9);
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->SetRenderingMode(VMR9Mode_Windowless), S_OK);
    config->Release();
    run.vmr->Run(0);
    run.source->Run(0);
    ASSERT_TRUE(Eventually([&] { return run.Drawn() == 3; }));

    std::ifstream in(log);
    std::vector<std::string> md5s;
    // The sum is the text after the last space. In a line without a space rfind gives npos, and
    // npos + 1 wraps to 0, so the whole line is taken.
    for (std::string line; std::getline(in, line);)
        md5s.push_back(line.substr(line.rfind(' ') + 1));
    const std::vector<BYTE> bytes = Frames(colours);
    const size_t frame = kW * kH * 4;
    ASSERT_EQ(md5s.size(), 3u);
    // Frame i begins at byte i * 512 of the pushed data, and the sum covers the bottom-up bytes
    // just as they were sent.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(md5s[i], dshow_filters::Md5Hex(bytes.data() + i * frame, frame)) << i;

    IVMRWindowlessControl9* wc = Query<IVMRWindowlessControl9>(run.vmr, IID_IVMRWindowlessControl9);
    LONG w = 0, h = 0;
    EXPECT_EQ(wc->GetNativeVideoSize(&w, &h, nullptr, nullptr), S_OK);
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
    BYTE* dib = nullptr;
    ASSERT_EQ(wc->GetCurrentImage(&dib), S_OK);
    BITMAPINFOHEADER bi;
    std::memcpy(&bi, dib, sizeof bi);
    EXPECT_EQ(bi.biBitCount, 32);
    EXPECT_GT(bi.biHeight, 0);  // bottom-up
    // The same bytes as the last (bottom-up) frame received.
    EXPECT_EQ(0, std::memcmp(dib + sizeof bi, bytes.data() + 2 * frame, frame));
    // The image is allocated for the caller, who frees it.
    CoTaskMemFree(dib);
    wc->Release();
    run.Finish();
}

// I420 pictures of 8x4 shown from column 2 on (rcSource): per chroma column
// one colour in the top rows, black below. The second picture mirrors the
// first's colours.
constexpr LONG kYuvW = 8, kYuvH = 4;
// Each triple is Y, U, V in the order I420Picture writes them.
constexpr BYTE kWhite[3] = {235, 128, 128}, kRed[3] = {81, 90, 240}, kBlue[3] = {41, 240, 110},
               kBlack[3] = {16, 128, 128};

std::vector<BYTE> I420Picture(const BYTE* const (&columns)[4]) {
    // The planes of an 8x4 picture follow one another: 32 bytes of Y, 8 of U from 32 and 8 of V
    // from 40, 48 in all.
    std::vector<BYTE> bytes(kYuvW * kYuvH * 3 / 2);
    BYTE* u = bytes.data() + kYuvW * kYuvH;
    BYTE* v = u + kYuvW * kYuvH / 4;
    for (LONG y = 0; y < kYuvH; ++y)
        for (LONG x = 0; x < kYuvW; ++x) {
            // Each of the four colours fills two luma columns, the width of one chroma sample, so
            // no chroma sample mixes two colours. The split at row 2 is a chroma boundary for the
            // same reason.
            const BYTE* c = y < 2 ? columns[x / 2] : kBlack;
            bytes[static_cast<size_t>(y) * kYuvW + x] = c[0];
            // The four luma pixels of a 2x2 block write the same chroma byte four times with the
            // same value.
            u[(y / 2) * (kYuvW / 2) + x / 2] = c[1];
            v[(y / 2) * (kYuvW / 2) + x / 2] = c[2];
        }
    return bytes;
}

// The visible planes packed, as ffmpeg's framemd5 sums the picture.
std::string VisibleSum(const std::vector<BYTE>& picture) {
    std::vector<BYTE> packed;
    // Columns 2 to 7 of each luma row are visible, 6 bytes by 4 rows.
    for (LONG y = 0; y < kYuvH; ++y)
        packed.insert(packed.end(), &picture[y * kYuvW + 2], &picture[y * kYuvW + kYuvW]);
    // The chroma planes start at 32 and 40. Two hidden luma columns are one hidden chroma column,
    // so columns 1 to 3 count: 3 bytes by 2 rows in each plane, and 36 packed bytes with the luma.
    for (size_t plane : {size_t(kYuvW * kYuvH), size_t(kYuvW * kYuvH * 5 / 4)})
        for (LONG y = 0; y < kYuvH / 2; ++y)
            packed.insert(packed.end(), &picture[plane + y * 4 + 1], &picture[plane + y * 4 + 4]);
    return dshow_filters::Md5Hex(packed.data(), packed.size());
}

CMediaType CroppedI420Type() {
    CMediaType mt(&MEDIATYPE_Video);
    mt.SetSubtype(&MEDIASUBTYPE_I420);
    mt.SetFormatType(&FORMAT_VideoInfo2);
    VIDEOINFOHEADER2 vih{};
    // Columns 0 and 1 are cut off, leaving a picture of 6x4. The left edge is even so that it
    // falls between chroma samples.
    vih.rcSource = {2, 0, kYuvW, kYuvH};
    vih.AvgTimePerFrame = 400000;
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = kYuvW;
    vih.bmiHeader.biHeight = kYuvH;
    vih.bmiHeader.biPlanes = 3;
    vih.bmiHeader.biBitCount = 12;
    vih.bmiHeader.biSizeImage = kYuvW * kYuvH * 3 / 2;
    mt.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih);
    return mt;
}

// Each shown picture converted (BT.601 studio range) and summed from its
// visible part, with or without a compositor; the compositor's kept video
// surface follows every new picture.
TEST_F(VmrTest, PlanarPicturesShowTheirVisiblePartInEveryPicture) {
    // The first colour of each picture lies in the hidden columns. It differs from its neighbour,
    // so a crop that is ignored or shifted shows up in the expected rows, which list the three
    // visible colours.
    const BYTE* const first[4] = {kBlack, kWhite, kRed, kBlue};
    const BYTE* const second[4] = {kWhite, kBlue, kRed, kWhite};
    const std::vector<std::vector<DWORD>> expected = {{0xFFFFFFFFu, 0xFFFF0000u, 0xFF0000FFu},
                                                      {0xFF0000FFu, 0xFFFF0000u, 0xFFFFFFFFu}};
    for (bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "compositor" : "no compositor");
        const std::string log = Temp(composited ? "composited.log" : "plain.log");
        setenv("RAVO_VMR_FRAMELOG", log.c_str(), 1);
        std::vector<BYTE> bytes = I420Picture(first);
        const std::vector<BYTE> next = I420Picture(second);
        bytes.insert(bytes.end(), next.begin(), next.end());
        CMediaType mt = CroppedI420Type();
        VideoRun run;
        run.source = testsupport::FaultPushSource::Create(bytes, &mt, kYuvW * kYuvH * 3 / 2, 1);
        run.vmr = Create(CLSID_VideoMixingRenderer9);
        run.in = PinOf(run.vmr, PINDIR_INPUT, 0);
        ASSERT_EQ(run.source->Output()->Connect(run.in, nullptr), S_OK);
        // Made on the stack inside the loop, so the renderer must have dropped it by the end of
        // each turn; the count after Finish checks that.
        BoxCompositor compositor;
        compositor.drawBox = false;
        if (composited) {
            IVMRFilterConfig9* config = Query<IVMRFilterConfig9>(run.vmr, IID_IVMRFilterConfig9);
            ASSERT_EQ(config->SetImageCompositor(&compositor), S_OK);
            config->Release();
        }
        IVMRWindowlessControl9* wc =
            Query<IVMRWindowlessControl9>(run.vmr, IID_IVMRWindowlessControl9);
        // Compares the current image with three colours, two pixels wide each, over two black
        // rows. A failed ASSERT leaves the lambda only, and the image is freed before the first
        // one can fail.
        auto shows = [&](const std::vector<DWORD>& colours) {
            BYTE* dib = nullptr;
            ASSERT_EQ(wc->GetCurrentImage(&dib), S_OK);
            LONG w = 0, h = 0;
            const std::vector<DWORD> px = DibPixels(dib, &w, &h);
            CoTaskMemFree(dib);
            ASSERT_EQ(w, kYuvW - 2);
            ASSERT_EQ(h, kYuvH);
            for (LONG y = 0; y < h; ++y)
                for (LONG x = 0; x < w; ++x)
                    EXPECT_EQ(px[static_cast<size_t>(y) * w + x],
                              y < 2 ? colours[x / 2] : 0xFF000000u)
                        << x << "," << y;
        };
        run.vmr->Pause();  // the first picture shows and is held
        run.source->Run(0);
        // The paused renderer holds the first picture, so it can be examined before Run lets the
        // second one through.
        ASSERT_TRUE(Eventually([&] { return run.Drawn() == 1; }));
        shows(expected[0]);
        run.vmr->Run(0);
        ASSERT_TRUE(Eventually([&] { return run.Drawn() == 2; }));
        shows(expected[1]);
        if (composited) {
            // One composition for each picture is the least; extra ones are allowed.
            EXPECT_GE(compositor.calls, 2);
        }

        std::ifstream in(log);
        std::vector<std::string> md5s;
        for (std::string line; std::getline(in, line);)
            md5s.push_back(line.substr(line.rfind(' ') + 1));
        ASSERT_EQ(md5s.size(), 2u);
        // The sums are of the visible planes as received, so they are the same with and without
        // the compositor.
        EXPECT_EQ(md5s[0], VisibleSum(I420Picture(first)));
        EXPECT_EQ(md5s[1], VisibleSum(next));
        wc->Release();
        run.Finish();
        EXPECT_EQ(compositor.refs, 1);
    }
}

// One blue frame passes through a compositor that adds a red box, with a green bitmap on top. The
// probes then tell which layer ended up at each place, in the image and in a repaint.
TEST_F(VmrTest, CompositorAndMixerBitmapLandWhereAsked) {
    VideoRun run;
    run.Build(Create(CLSID_VideoMixingRenderer9), {0xFF0000FFu});
    BoxCompositor compositor;
    IVMRFilterConfig9* config = Query<IVMRFilterConfig9>(run.vmr, IID_IVMRFilterConfig9);
    ASSERT_EQ(config->SetImageCompositor(&compositor), S_OK);
    config->Release();
    IVMRWindowlessControl9* wc = Query<IVMRWindowlessControl9>(run.vmr, IID_IVMRWindowlessControl9);
    const RECT dst{0, 0, 32, 16};  // twice the video's size
    ASSERT_EQ(wc->SetVideoPosition(nullptr, &dst), S_OK);

    // The overlay filters' way: a windowed device in the desktop's format,
    // a system-memory surface filled and handed over as the alpha bitmap.
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DDISPLAYMODE mode{};
    ASSERT_EQ(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode), S_OK);
    EXPECT_GT(mode.Width, 0u);
    EXPECT_GT(mode.Height, 0u);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.BackBufferFormat = mode.Format;
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device),
              S_OK);
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                  &surface, nullptr),
              S_OK);
    ASSERT_EQ(device->ColorFill(surface, nullptr, 0xFF00FF00u), S_OK);
    IVMRMixerBitmap9* mixer = Query<IVMRMixerBitmap9>(run.vmr, IID_IVMRMixerBitmap9);
    VMR9AlphaBitmap zero{};
    // Parameters without any flag are accepted even before a bitmap has been set.
    EXPECT_EQ(mixer->UpdateAlphaBitmapParameters(&zero), S_OK);
    VMR9AlphaBitmap bmp{};
    bmp.dwFlags = VMR9AlphaBitmap_EntireDDS;
    bmp.pDDS = surface;
    bmp.rSrc = RECT{0, 0, 4, 4};
    // On the 32x16 destination these fractions cover x from 16 to 23 and y from 8 to 15, so the
    // 4x4 surface is stretched to 8x8.
    bmp.rDest = VMR9NormalizedRect{0.5f, 0.5f, 0.75f, 1.0f};
    bmp.fAlpha = 1.0f;
    ASSERT_EQ(mixer->SetAlphaBitmap(&bmp), S_OK);

    run.vmr->Run(0);
    run.source->Run(0);
    ASSERT_TRUE(Eventually([&] { return run.Drawn() == 1; }));
    EXPECT_GE(compositor.calls, 1);
    BYTE* dib = nullptr;
    ASSERT_EQ(wc->GetCurrentImage(&dib), S_OK);
    LONG w = 0, h = 0;
    const std::vector<DWORD> px = DibPixels(dib, &w, &h);
    CoTaskMemFree(dib);
    ASSERT_EQ(w, 32);
    ASSERT_EQ(h, 16);
    struct Probe {
        LONG x, y;
        DWORD colour;
    };
    // The points sit on both sides of each edge: (5, 5) is the last pixel of the red box and (6,
    // 6) is outside it; (16, 8) and (23, 15) are corners of the bitmap, (15, 7) and (24, 8) its
    // neighbours.
    for (const Probe& p :
         {Probe{0, 0, 0xFF0000FFu}, Probe{3, 3, 0xFFFF0000u}, Probe{5, 5, 0xFFFF0000u},
          Probe{6, 6, 0xFF0000FFu}, Probe{16, 8, 0xFF00FF00u}, Probe{23, 15, 0xFF00FF00u},
          Probe{24, 8, 0xFF0000FFu}, Probe{15, 7, 0xFF0000FFu}, Probe{31, 15, 0xFF0000FFu}})
        EXPECT_EQ(px[static_cast<size_t>(p.y) * w + p.x], p.colour) << p.x << "," << p.y;

    // Repainted into a device context: the same picture on the destination.
    BITMAPINFO info{};
    // The canvas is 40x20, larger than the 32x16 destination, so that painting beyond it would be
    // seen. The negative height makes its rows top-down.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 40, -20, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP canvas = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_TRUE(canvas && dc);
    HANDLE old = SelectObject(dc, canvas);
    EXPECT_EQ(wc->RepaintVideo(nullptr, dc), S_OK);
    // GetPixel answers with blue in the high byte and red in the low one, so the blue video reads
    // as 0x00FF0000 and the red box as 0x000000FF. The last two points lie outside the destination
    // and stay black.
    for (const Probe& p :
         {Probe{0, 0, 0x00FF0000u}, Probe{3, 3, 0x000000FFu}, Probe{16, 8, 0x0000FF00u},
          Probe{31, 15, 0x00FF0000u}, Probe{32, 16, 0u}, Probe{39, 19, 0u}})
        EXPECT_EQ(GetPixel(dc, p.x, p.y), p.colour) << "repainted " << p.x << "," << p.y;
    // The canvas has to leave the device context before it can be deleted.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(canvas);

    // Disabled, the bitmap is gone from the next composition.
    VMR9AlphaBitmap off{};
    off.dwFlags = VMR9AlphaBitmap_Disable;
    EXPECT_EQ(mixer->UpdateAlphaBitmapParameters(&off), S_OK);
    ASSERT_EQ(wc->GetCurrentImage(&dib), S_OK);
    // Index 8 * 32 + 16 is the point (16, 8), green before. No new frame came in between, so the
    // image was composed again from the kept video.
    EXPECT_EQ(DibPixels(dib, &w, &h)[8 * 32 + 16], 0xFF0000FFu);
    CoTaskMemFree(dib);
    mixer->Release();
    wc->Release();
    run.Finish();
    EXPECT_EQ(compositor.refs, 1);  // the renderer let it go
    surface->Release();
    device->Release();
    d3d->Release();
}

// An overlay filter on the second input places its bitmap by the native
// size it reads through IBasicVideo; hidden, the video shows again; at
// Pause its stream is switched off.
TEST_F(VmrTest, AnOverlayFilterDrawsThroughTheDirect3DSubset) {
    VideoRun run;
    run.Build(Create(CLSID_VideoMixingRenderer9), {0xFF0000FFu});
    FakeOverlay* overlay = FakeOverlay::Create();
    // The first input already belongs to the push source, so the overlay takes the next one.
    IPin* second = PinOf(run.vmr, PINDIR_INPUT, 1);
    ASSERT_EQ(overlay->Output()->Connect(second, nullptr), S_OK);
    run.vmr->Run(0);
    run.source->Run(0);
    ASSERT_TRUE(Eventually([&] { return run.Drawn() == 1; }));
    // On the 16x8 video the box covers x from 4 to 11 and y from 2 to 5.
    ASSERT_EQ(overlay->Show(RECT{4, 2, 12, 6}, 0xFF00FF00u), S_OK);
    IVMRWindowlessControl9* wc = Query<IVMRWindowlessControl9>(run.vmr, IID_IVMRWindowlessControl9);
    auto image = [&] {
        BYTE* dib = nullptr;
        EXPECT_EQ(wc->GetCurrentImage(&dib), S_OK);
        LONG w = 0, h = 0;
        // A failed call gives an empty vector, which the size check below stops on before any
        // pixel is indexed.
        std::vector<DWORD> px = dib ? DibPixels(dib, &w, &h) : std::vector<DWORD>();
        CoTaskMemFree(dib);
        EXPECT_EQ(w, kW);
        return px;
    };
    struct Probe {
        LONG x, y;
        DWORD colour;
    };
    std::vector<DWORD> px = image();
    ASSERT_EQ(px.size(), static_cast<size_t>(kW * kH));
    // The first two points are opposite corners inside the box; the other three lie just past its
    // left, right and bottom edges.
    for (const Probe& p :
         {Probe{4, 2, 0xFF00FF00u}, Probe{11, 5, 0xFF00FF00u}, Probe{3, 2, 0xFF0000FFu},
          Probe{12, 5, 0xFF0000FFu}, Probe{4, 6, 0xFF0000FFu}})
        EXPECT_EQ(px[static_cast<size_t>(p.y) * kW + p.x], p.colour) << p.x << "," << p.y;
    ASSERT_EQ(overlay->Hide(), S_OK);
    // The same point (4, 2) that was green now shows the video.
    EXPECT_EQ(image()[2 * kW + 4], 0xFF0000FFu);

    EXPECT_EQ(overlay->Pause(), S_OK);
    IVMRVideoStreamControl9* stream =
        Query<IVMRVideoStreamControl9>(second, IID_IVMRVideoStreamControl9);
    // Starts as TRUE so that a call which left it alone would fail the check.
    BOOL active = TRUE;
    EXPECT_EQ(stream->GetStreamActiveState(&active), S_OK);
    EXPECT_FALSE(active);
    stream->Release();
    overlay->Stop();
    // Both ends are disconnected and the pin reference is released before Finish expects the
    // renderer's count to be zero; the overlay's own count is checked last.
    overlay->Output()->Disconnect();
    second->Disconnect();
    second->Release();
    wc->Release();
    run.Finish();
    EXPECT_EQ(overlay->Release(), 0u);
}

// Of five frames, one shows at Pause and a step of two brings the count to three; the remaining
// two must wait.
TEST_F(VmrTest, FrameStepShowsTheAskedFramesThenHolds) {
    VideoRun run;
    run.Build(Create(CLSID_VideoMixingRenderer9),
              {0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000004u, 0xFF000005u});
    run.vmr->Pause();
    run.source->Run(0);
    ASSERT_TRUE(Eventually([&] { return run.Drawn() == 1; }));  // the first frame at Pause
    FILTER_STATE state;
    // A plain S_OK says the pause is complete, which for a renderer means that its first frame has
    // arrived.
    EXPECT_EQ(run.vmr->GetState(1000, &state), S_OK);
    IKsPropertySet* step = Query<IKsPropertySet>(run.vmr, IID_IKsPropertySet);
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(
        step->Set(AM_KSPROPSETID_FrameStep, AM_PROPERTY_FRAMESTEP_CANSTEP, nullptr, 0, nullptr, 0),
        S_OK);
    DWORD frames = 2;
    // The step is asked for while paused, so it is in force before Run lets any further frame
    // through.
    ASSERT_EQ(step->Set(AM_KSPROPSETID_FrameStep, AM_PROPERTY_FRAMESTEP_STEP, nullptr, 0, &frames,
                        sizeof frames),
              S_OK);
    run.vmr->Run(0);
    ASSERT_TRUE(Eventually([&] { return run.Drawn() == 3; }));
    // Leaves time for a fourth frame to appear if the renderer did not hold.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(run.Drawn(), 3);  // held after the step
    step->Release();
    run.Finish();
}

// Runs the same three frames once with a start in the near future and once with a start already
// past, and counts what was drawn and what was dropped.
TEST_F(VmrTest, FramesShowOnTheClockAndLateOnesAreDropped) {
    // A running clock of the system's own: the audio renderer's, free-running.
    IBaseFilter* audio = Create(CLSID_DSoundRender);
    IReferenceClock* clock = Query<IReferenceClock>(audio, IID_IReferenceClock);
    ASSERT_NE(clock, nullptr);
    struct Case {
        REFERENCE_TIME startOffset;  // of the run's start from now
        bool late;
    };
    // Due 0.1 s ahead, or a second behind.
    for (const Case& c : {Case{1000000, false}, Case{-10000000, true}}) {
        VideoRun run;
        // The frames are due 0, 10 and 20 ms after the start, so with a start one second back even
        // the last is about 0.98 s late.
        run.Build(Create(CLSID_VideoMixingRenderer9), {1, 2, 3}, 100000);  // 10 ms frames
        // The clock is set while the renderer is stopped, and the run's start is then given as a
        // time on that same clock.
        ASSERT_EQ(run.vmr->SetSyncSource(clock), S_OK);
        REFERENCE_TIME now = 0;
        clock->GetTime(&now);
        run.vmr->Run(now + c.startOffset);
        run.source->Run(0);
        // Each frame ends up either drawn or dropped, so the sum tells when all three have been
        // dealt with.
        ASSERT_TRUE(Eventually([&] { return run.Drawn() + run.Dropped() == 3; }));
        if (c.late) {
            EXPECT_EQ(run.Dropped(), 3);
        } else {
            EXPECT_GE(run.Drawn(), 1);  // a loaded machine may still be late for some
        }
        // The renderer must let the clock go, as the audio filter's count is expected to reach
        // zero at the end.
        run.vmr->SetSyncSource(nullptr);
        run.Finish();
    }
    clock->Release();
    EXPECT_EQ(audio->Release(), 0u);
}

// The picture's left half one colour, its right half another (bottom-up
// RGB32 as a DIB).
std::vector<BYTE> HalvesFrame(DWORD left, DWORD right) {
    std::vector<BYTE> bytes;
    for (LONG y = 0; y < kH; ++y)
        for (LONG x = 0; x < kW; ++x)
            for (int b = 0; b < 4; ++b)
                bytes.push_back(static_cast<BYTE>((x < kW / 2 ? left : right) >> (8 * b)));
    return bytes;
}

// IBasicVideo's way to the image: ask the size, then fill the buffer.
std::vector<DWORD> BasicVideoImage(IBasicVideo* basic, LONG* w, LONG* h) {
    LONG size = 0;
    // With no buffer the call only reports the bytes needed, header included: 40 + 512 = 552 for a
    // 16x8 image.
    EXPECT_EQ(basic->GetCurrentImage(&size, nullptr), S_OK);
    // LONG elements keep the header aligned; adding 3 rounds a size that is not a multiple of 4
    // up.
    std::vector<LONG> buffer((static_cast<size_t>(size) + 3) / 4);
    // One byte too few must be refused. A separate variable keeps the true size for the call that
    // follows.
    LONG small = size - 1;
    EXPECT_EQ(basic->GetCurrentImage(&small, buffer.data()), E_OUTOFMEMORY);
    EXPECT_EQ(basic->GetCurrentImage(&size, buffer.data()), S_OK);
    return DibPixels(reinterpret_cast<const BYTE*>(buffer.data()), w, h);
}

// One still frame is enough for the whole test: after each change of the rectangles the image is
// read again, without new video.
TEST_F(VmrTest, BasicVideoCropsAndPlacesThePicture) {
    constexpr DWORD kLeft = 0xFF0000FFu, kRight = 0xFF00FF00u;
    CMediaType mt = Rgb32Type();
    VideoRun run;
    // Set up by hand because Build makes frames of a single colour, where a wrong crop could not
    // be seen.
    run.source =
        testsupport::FaultPushSource::Create(HalvesFrame(kLeft, kRight), &mt, kW * kH * 4, 0);
    run.vmr = Create(CLSID_VideoMixingRenderer9);
    run.in = PinOf(run.vmr, PINDIR_INPUT, 0);
    ASSERT_EQ(run.source->Output()->Connect(run.in, nullptr), S_OK);
    IBasicVideo* basic = Query<IBasicVideo>(run.vmr, IID_IBasicVideo);
    ASSERT_NE(basic, nullptr);
    run.vmr->Run(0);
    run.source->Run(0);
    ASSERT_TRUE(Eventually([&] { return run.Drawn() == 1; }));

    // Starting from -1 shows up an output that was not written.
    LONG l = -1, t = -1, w = -1, h = -1;
    EXPECT_EQ(basic->IsUsingDefaultSource(), S_OK);
    EXPECT_EQ(basic->GetSourcePosition(&l, &t, &w, &h), S_OK);
    EXPECT_EQ((std::vector<LONG>{l, t, w, h}), (std::vector<LONG>{0, 0, kW, kH}));
    EXPECT_EQ(basic->GetDestinationPosition(&l, &t, &w, &h), S_OK);
    EXPECT_EQ((std::vector<LONG>{l, t, w, h}), (std::vector<LONG>{0, 0, kW, kH}));

    // The right half alone, stretched over the default destination.
    ASSERT_EQ(basic->SetSourcePosition(kW / 2, 0, kW / 2, kH), S_OK);
    EXPECT_EQ(basic->IsUsingDefaultSource(), S_FALSE);
    std::vector<DWORD> px = BasicVideoImage(basic, &w, &h);
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
    // All 128 pixels must be the right colour; one column of the left half would lower the count.
    EXPECT_EQ(std::count(px.begin(), px.end(), kRight), kW * kH);

    // One side at a time; the destination sets the image's size.
    EXPECT_EQ(basic->put_SourceLeft(0), S_OK);
    EXPECT_EQ(basic->put_SourceWidth(kW), S_OK);
    EXPECT_EQ(basic->get_SourceWidth(&w), S_OK);
    EXPECT_EQ(w, kW);
    EXPECT_EQ(basic->SetDestinationPosition(0, 0, 4, 2), S_OK);
    EXPECT_EQ(basic->IsUsingDefaultDestination(), S_FALSE);
    px = BasicVideoImage(basic, &w, &h);
    ASSERT_EQ(w, 4);
    ASSERT_EQ(h, 2);
    // The 16 columns shrink to 4, so two fall in each half.
    EXPECT_EQ((std::vector<DWORD>{px[0], px[1], px[2], px[3]}),
              (std::vector<DWORD>{kLeft, kLeft, kRight, kRight}));

    // Rectangles outside the picture or empty are refused and change nothing.
    struct Bad {
        LONG l, t, w, h;
        bool source;
    };
    // In turn: a negative left, a right edge at 24, a zero width, a negative height, an empty
    // destination and a destination that is far too tall.
    for (const Bad& b :
         {Bad{-1, 0, 4, 4, true}, Bad{kW / 2, 0, kW, kH, true}, Bad{0, 0, 0, kH, true},
          Bad{0, 0, kW, -2, true}, Bad{0, 0, 0, 4, false}, Bad{0, 0, 4, 100000, false}}) {
        const HRESULT hr = b.source ? basic->SetSourcePosition(b.l, b.t, b.w, b.h)
                                    : basic->SetDestinationPosition(b.l, b.t, b.w, b.h);
        EXPECT_EQ(hr, E_INVALIDARG) << b.l << " " << b.w << " " << b.source;
    }
    EXPECT_EQ(basic->GetDestinationPosition(&l, &t, &w, &h), S_OK);
    EXPECT_EQ((std::vector<LONG>{l, t, w, h}), (std::vector<LONG>{0, 0, 4, 2}));
    // With left at 0 a width of 17 passes the right edge by one, so the single setters follow the
    // same limits.
    EXPECT_EQ(basic->put_SourceWidth(kW + 1), E_INVALIDARG);

    EXPECT_EQ(basic->SetDefaultDestinationPosition(), S_OK);
    EXPECT_EQ(basic->IsUsingDefaultDestination(), S_OK);
    // Back at the default the image has its native width again, with the source still set to the
    // full picture.
    px = BasicVideoImage(basic, &w, &h);
    EXPECT_EQ(w, kW);
    EXPECT_EQ(px[0], kLeft);
    EXPECT_EQ(px[kW - 1], kRight);
    basic->Release();
    run.Finish();
}

// The window properties are stored and returned; the test also checks which values are refused and
// which one is shared with the windowless control.
TEST_F(VmrTest, VideoWindowKeepsWhatItIsGiven) {
    VideoRun run;
    run.Build(Create(CLSID_VideoMixingRenderer9), {0xFF102030u});
    IVideoWindow* window = Query<IVideoWindow>(run.vmr, IID_IVideoWindow);
    ASSERT_NE(window, nullptr);
    BSTR caption = SysAllocString(u"片名");
    EXPECT_EQ(window->put_Caption(caption), S_OK);
    // Freed straight after the call, so the renderer must have kept a copy of its own. What
    // get_Caption returns is again the caller's to free.
    SysFreeString(caption);
    caption = nullptr;
    ASSERT_EQ(window->get_Caption(&caption), S_OK);
    EXPECT_EQ(std::u16string(caption), u"片名");
    SysFreeString(caption);

    LONG l = -1, t = -1, w = -1, h = -1;
    EXPECT_EQ(window->GetWindowPosition(&l, &t, &w, &h), S_OK);
    EXPECT_EQ((std::vector<LONG>{l, t, w, h}), (std::vector<LONG>{0, 0, kW, kH}));
    // Setting one side leaves the others as they were: the rectangle goes from {0, 0, 16, 8} to
    // {5, 0, 16, 40}.
    EXPECT_EQ(window->put_Left(5), S_OK);
    EXPECT_EQ(window->put_Height(40), S_OK);
    EXPECT_EQ(window->GetWindowPosition(&l, &t, &w, &h), S_OK);
    EXPECT_EQ((std::vector<LONG>{l, t, w, h}), (std::vector<LONG>{5, 0, kW, 40}));
    EXPECT_EQ(window->put_Width(-1), E_INVALIDARG);

    LONG v = 0;
    // Automation booleans are -1 for true and 0 for false, so 2 is refused.
    EXPECT_EQ(window->put_Visible(-1), S_OK);
    EXPECT_EQ(window->get_Visible(&v), S_OK);
    EXPECT_EQ(v, -1);
    EXPECT_EQ(window->put_Visible(2), E_INVALIDARG);
    // The handle is just a number here, kept and given back.
    EXPECT_EQ(window->put_Owner(0x1234), S_OK);
    OAHWND owner = 0;
    EXPECT_EQ(window->get_Owner(&owner), S_OK);
    EXPECT_EQ(owner, static_cast<OAHWND>(0x1234));
    // One border colour for both controls.
    EXPECT_EQ(window->put_BorderColor(0x00112233), S_OK);
    IVMRWindowlessControl9* wc = Query<IVMRWindowlessControl9>(run.vmr, IID_IVMRWindowlessControl9);
    RAVO_COLORREF border = 0;
    EXPECT_EQ(wc->GetBorderColor(&border), S_OK);
    EXPECT_EQ(border, 0x00112233u);
    wc->Release();
    EXPECT_EQ(window->put_FullScreenMode(-1), E_NOTIMPL);
    EXPECT_EQ(window->GetMaxIdealImageSize(&w, &h), S_OK);
    EXPECT_EQ(w, kW);
    EXPECT_EQ(window->get_Caption(nullptr), E_POINTER);
    window->Release();
    run.Finish();
}

// Walks through the rules for arguments and call order: what each create call refuses, how locks
// and scenes pair up, and what a copy between surfaces yields.
TEST(Direct3D9, SubsetFollowsTheCallRules) {
    // A version other than D3D_SDK_VERSION yields no object.
    EXPECT_EQ(Direct3DCreate9(31), nullptr);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DDISPLAYMODE mode{};
    // Adapter 1 is refused; the default adapter is number 0.
    EXPECT_EQ(d3d->GetAdapterDisplayMode(1, &mode), D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, nullptr), D3DERR_INVALIDCALL);
    D3DPRESENT_PARAMETERS pp{};
    IDirect3DDevice9* dev = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &dev), S_OK);
    IDirect3DSurface9* s = nullptr;
    struct Case {
        UINT w, h;
        D3DFORMAT f;
        D3DPOOL pool;
        HRESULT hr;
    };
    // Each refused case differs from the first in one field: a zero width, a format, a pool.
    for (const Case& c : {Case{8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, S_OK},
                          Case{0, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, D3DERR_INVALIDCALL},
                          Case{8, 8, D3DFMT_R8G8B8, D3DPOOL_SYSTEMMEM, D3DERR_INVALIDCALL},
                          Case{8, 8, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL}}) {
        EXPECT_EQ(dev->CreateOffscreenPlainSurface(c.w, c.h, c.f, c.pool, &s, nullptr), c.hr);
        // Cleared after each success, so a surface from one case is not released again after a
        // later refusal.
        if (s) {
            s->Release();
            s = nullptr;
        }
    }
    IDirect3DSurface9* a = nullptr;
    IDirect3DSurface9* b = nullptr;
    ASSERT_EQ(
        dev->CreateOffscreenPlainSurface(4, 2, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &a, nullptr),
        S_OK);
    ASSERT_EQ(
        dev->CreateOffscreenPlainSurface(8, 4, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &b, nullptr),
        S_OK);
    // The surface is 4 pixels wide, so columns 3 to 4 of the last rectangle reach one past its
    // edge. It must be refused, not clipped.
    const RECT left{0, 0, 2, 2}, right{2, 0, 4, 2}, outside{3, 0, 5, 2};
    EXPECT_EQ(dev->ColorFill(a, &left, 0xFF112233u), S_OK);
    EXPECT_EQ(dev->ColorFill(a, &right, 0xFF445566u), S_OK);
    EXPECT_EQ(dev->ColorFill(a, &outside, 0), D3DERR_INVALIDCALL);
    // The copy doubles 4x2 to 8x4: source columns 0 and 1 land on 0 to 3, columns 2 and 3 on 4 to
    // 7, which the four pixels read below confirm.
    EXPECT_EQ(dev->StretchRect(a, nullptr, b, nullptr, D3DTEXF_NONE), S_OK);  // 2x up
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(b->LockRect(&lr, nullptr, D3DLOCK_READONLY), S_OK);
    EXPECT_EQ(b->LockRect(&lr, nullptr, 0), D3DERR_INVALIDCALL);   // locked once
    EXPECT_EQ(dev->ColorFill(b, nullptr, 0), D3DERR_INVALIDCALL);  // not while locked
    const DWORD* row = static_cast<const DWORD*>(lr.pBits);
    // Eight pixels of four bytes each, with no padding.
    EXPECT_EQ(lr.Pitch, 32);
    EXPECT_EQ(row[0], 0xFF112233u);
    EXPECT_EQ(row[3], 0xFF112233u);
    EXPECT_EQ(row[4], 0xFF445566u);
    EXPECT_EQ(row[7], 0xFF445566u);
    // A lock is ended by exactly one unlock; the second has nothing to end and is refused.
    EXPECT_EQ(b->UnlockRect(), S_OK);
    EXPECT_EQ(b->UnlockRect(), D3DERR_INVALIDCALL);
    // Scenes pair up the same way: no end without a begin, and no second begin inside an open
    // scene.
    EXPECT_EQ(dev->EndScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->BeginScene(), S_OK);
    EXPECT_EQ(dev->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->EndScene(), S_OK);
    D3DSURFACE_DESC desc{};
    EXPECT_EQ(b->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.Width, 8u);
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(desc.Pool, D3DPOOL_SYSTEMMEM);
    // The surfaces go before the device and the device before the Direct3D object, so each of the
    // last two counts can be expected to be zero.
    a->Release();
    b->Release();
    EXPECT_EQ(dev->Release(), 0u);
    EXPECT_EQ(d3d->Release(), 0u);
}

}  // namespace
}  // namespace hft
