// Images: .bmp files and module bitmap resources, and the still-image
// decoder, each compared with what ffmpeg reads from the same file.
#include <filesystem>
#include <fstream>

#include "gdiplus/gdiplus.h"
#include "testsupport/media.h"
#include "ui/gdi.h"
#include "ui_test_util.h"
#include "win32/module.h"
#include "win32/text.h"

namespace {

using Bytes = std::string;

// Binary mode and the unformatted iterator keep every byte as stored. A file that can't be opened
// gives an empty string, so a missing image shows up later as a failed load or a size mismatch.
Bytes ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

std::string Media(const std::string& name) { return testsupport::MediaPath("ui", name); }

// ffmpeg's own decode of a test image: 32-bit B, G, R, A.
std::vector<uint32_t> Reference(const std::string& name) {
    // The extension stays in the name: "bgr24.bmp" is compared with "bgr24.bmp.bgra", which is
    // bare pixels without a header.
    const Bytes raw = ReadAll(Media(name + ".bgra"));
    // Four bytes make one pixel, so a 13 by 7 image needs 364 bytes and gives 91 entries.
    std::vector<uint32_t> px(raw.size() / 4);
    std::memcpy(px.data(), raw.data(), px.size() * 4);
    return px;
}

// Has GetDIBits convert a bitmap of whatever depth to 32 bits, so one comparison serves all the
// formats. The size comes back through w and h.
std::vector<uint32_t> Pixels(HBITMAP b, int* w, int* h) {
    BITMAP bm{};
    GetObjectW(b, sizeof bm, &bm);
    *w = bm.bmWidth, *h = bm.bmHeight;
    BITMAPINFO bi{};
    // The negative height asks for rows from the top down, the order of the reference pixels. At
    // 32 bits a row needs no padding, so pixel (x, y) is out[y * width + x].
    bi.bmiHeader = {40, bm.bmWidth, -bm.bmHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<uint32_t> out(static_cast<size_t>(bm.bmWidth) * bm.bmHeight);
    GetDIBits(nullptr, b, 0, bm.bmHeight, out.data(), &bi, DIB_RGB_COLORS);
    return out;
}

// Finds the largest difference in a single channel: 0x102030 against 0x102530 gives 5. Images of
// different sizes give -1, which callers must tell apart from a small difference. Without alpha
// the loop stops at bit 24 and leaves the top byte out.
int MaxDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, bool alpha) {
    if (a.size() != b.size()) return -1;
    int most = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int s = 0; s < (alpha ? 32 : 24); s += 8)
            most = std::max(most, std::abs(static_cast<int>((a[i] >> s) & 0xFF) -
                                           static_cast<int>((b[i] >> s) & 0xFF)));
    return most;
}

}  // namespace

TEST(Images, BmpFilesOfEveryDepthReadAsFfmpegReadsThem) {
    // Each name is the stem of a test file and also labels the failure message.
    const char* formats[] = {"bgra", "bgr24", "rgb565le", "rgb555le", "pal8", "rgb4_byte", "monob"};
    for (const char* fmt : formats) {
        const std::string name = std::string(fmt) + ".bmp", path = Media(name);
        HBITMAP b = static_cast<HBITMAP>(LoadImageW(nullptr, win32::Widen(path.c_str()).c_str(),
                                                    IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
        ASSERT_NE(nullptr, b) << fmt;
        int w = 0, h = 0;
        const auto got = Pixels(b, &w, &h);
        EXPECT_EQ(13, w) << fmt;
        EXPECT_EQ(7, h) << fmt;
        // Alpha is left out because formats such as bgr24 store none, so the top byte has no
        // agreed value.
        EXPECT_EQ(0, MaxDifference(got, Reference(name), false)) << fmt;
        DeleteObject(b);
    }
}

TEST(Images, ModuleResourcesLoadFromBesideTheModuleAndScale) {
    const std::string bmp = Media("bgr24.bmp");
    // The address of a function in this test identifies the module that holds it, so the resources
    // belong to the test binary itself.
    HMODULE self = win32::ModuleFromAddress(reinterpret_cast<const void*>(&Pixels));
    char me[1024];
    ASSERT_GT(GetModuleFileNameA(self, me, sizeof me), 0u);
    // A bitmap resource is looked up as <module file>.res/bitmap/<id>.bmp, so id 101 needs a file
    // named 101.bmp.
    const std::filesystem::path res = std::string(me) + ".res/bitmap";
    std::filesystem::create_directories(res);
    // Overwriting lets the test run again after a run that stopped before removing the folder.
    std::filesystem::copy_file(bmp, res / "101.bmp",
                               std::filesystem::copy_options::overwrite_existing);

    HBITMAP own = LoadBitmapW(self, MAKEINTRESOURCEW(101));
    ASSERT_NE(nullptr, own);
    int w = 0, h = 0;
    EXPECT_EQ(0, MaxDifference(Pixels(own, &w, &h), Reference("bgr24.bmp"), false));
    // Scaled 2x across, own height (cy 0): every column twice.
    HBITMAP wide = static_cast<HBITMAP>(
        LoadImageW(self, MAKEINTRESOURCEW(101), IMAGE_BITMAP, 26, 0, LR_CREATEDIBSECTION));
    ASSERT_NE(nullptr, wide);
    int ww = 0, wh = 0;
    const auto a = Pixels(own, &w, &h), b = Pixels(wide, &ww, &wh);
    ASSERT_EQ(26, ww);
    ASSERT_EQ(7, wh);
    // The source is 13 pixels wide, so x / 2 sends columns 0 and 1 to source column 0, and 24 and
    // 25 to column 12.
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 26; ++x) EXPECT_EQ(a[y * 13 + x / 2], b[y * 26 + x]);
    DeleteObject(own);
    DeleteObject(wide);

    // Cleared first, so the code checked below can't be left over from an earlier call. No 102.bmp
    // was put in the folder.
    SetLastError(0);
    EXPECT_EQ(nullptr, LoadBitmapW(self, MAKEINTRESOURCEW(102)));
    EXPECT_EQ(static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND), GetLastError());
    std::filesystem::remove_all(std::filesystem::path(std::string(me) + ".res"));
}

TEST(Images, DamagedBmpFilesAreRefused) {
    const std::string folder = testsupport::FreshFolder("ui_bmp_bad");
    const Bytes good = ReadAll(Media("pal8.bmp"));
    // The cases below write header fields up to byte 49 and cut at byte 30, so the good file must
    // be longer than that.
    ASSERT_GT(good.size(), 100u);
    // Takes the bytes by value, so each case damages its own copy and good stays whole. The value
    // is stored low byte first, as BMP headers are: 0xFFFFFFF0 at 10 becomes F0 FF FF FF.
    auto put32 = [](Bytes b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
        return b;
    };
    // The offsets are those of a BMP file: 10 is where the pixels start, 14 the info header's
    // size, 18 the width, 22 the height and 30 the compression. 0x80000000 is a height whose sign
    // can't be flipped in 32 bits, which matters because a negative height means top-down rows.
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"cut in the pixels", good.substr(0, good.size() - 1)},
        {"cut in the header", good.substr(0, 30)},
        {"pixel offset past the end", put32(good, 10, 0xFFFFFFF0u)},
        {"header size past the end", put32(good, 14, 0x7FFFFFFFu)},
        {"huge width", put32(good, 18, 0x7FFFFFFFu)},
        {"height INT_MIN", put32(good, 22, 0x80000000u)},
        {"RLE", put32(good, 30, 1)},
        {"not BM", "XM" + good.substr(2)},
    };
    for (const Case& c : cases) {
        const std::string path = folder + "/bad.bmp";
        // The unnamed stream closes at the end of this statement, so the bytes are in the file
        // before LoadImageW opens it. Truncating matters because every case reuses the same path
        // and a shorter one must not keep an older tail.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        SetLastError(0);
        EXPECT_EQ(nullptr, LoadImageW(nullptr, win32::Widen(path.c_str()).c_str(), IMAGE_BITMAP, 0,
                                      0, LR_LOADFROMFILE))
            << c.what;
    }
    // A palette count larger than the depth allows is read as the depth's.
    const std::string path = folder + "/colours.bmp";
    // Offset 46 is the header's count of colours used.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << put32(good, 46, 100000);
    HANDLE h = LoadImageW(nullptr, win32::Widen(path.c_str()).c_str(), IMAGE_BITMAP, 0, 0,
                          LR_LOADFROMFILE);
    EXPECT_NE(nullptr, h);
    DeleteObject(h);
}

TEST(Images, StillImagesDecodeLikeFfmpegAndBlendWhenDrawn) {
    ULONG_PTR token = 0;
    GdiplusStartupInput in;
    GpImage* image = nullptr;
    // The library isn't started yet, so this status must come back rather than a complaint about
    // the data, which is no image either.
    EXPECT_EQ(GdiplusNotInitialized, GdipLoadImageFromMemory("x", 1, &image));
    ASSERT_EQ(Ok, GdiplusStartup(&token, &in, nullptr));
    struct Case {
        const char* name;
        int tolerance;  // JPEG's chroma is upsampled by either side's own filter
    } cases[] = {
        {"rgba.png", 0},  {"pal8.png", 0},     {"bgr24.bmp", 0}, {"a.gif", 0},
        {"rgb24.tif", 0}, {"rgba_lzw.tif", 0}, {"a.jpg", 24},
    };
    for (const Case& c : cases) {
        const Bytes data = ReadAll(Media(c.name));
        ASSERT_EQ(Ok, GdipLoadImageFromMemory(data.data(), static_cast<UINT>(data.size()), &image))
            << c.name;
        UINT w = 0, h = 0;
        GdipGetImageWidth(image, &w);
        GdipGetImageHeight(image, &h);
        EXPECT_EQ(13u, w);
        EXPECT_EQ(7u, h);
        // Filled row by row to match the reference order. An ARGB value in little-endian memory is
        // B, G, R, A, so both sides can be compared as whole integers.
        std::vector<uint32_t> got;
        for (UINT y = 0; y < h; ++y)
            for (UINT x = 0; x < w; ++x) {
                ARGB argb = 0;
                EXPECT_EQ(
                    Ok, GdipBitmapGetPixel(image, static_cast<INT>(x), static_cast<INT>(y), &argb));
                got.push_back(argb);
            }
        const int diff = MaxDifference(got, Reference(c.name), true);
        // A size mismatch gives -1, which would slip under the tolerance if only the upper bound
        // were checked.
        EXPECT_GE(diff, 0) << c.name;
        EXPECT_LE(diff, c.tolerance) << c.name;
        GdipDisposeImage(image);
    }

    // Unknown, damaged and empty data fail without an image.
    const Bytes png = ReadAll(Media("rgba.png"));
    for (const Bytes& bad :
         {Bytes("hello world"), png.substr(0, png.size() / 2), Bytes("\x89PNG")}) {
        // A marker that isn't null proves that the failing call itself clears the output.
        image = reinterpret_cast<GpImage*>(1);
        EXPECT_NE(Ok, GdipLoadImageFromMemory(bad.data(), static_cast<UINT>(bad.size()), &image));
        EXPECT_EQ(nullptr, image);
    }

    // A half-transparent blue over white, stretched into part of a bitmap.
    const Bytes data = ReadAll(Media("blue.png"));
    ASSERT_EQ(Ok, GdipLoadImageFromMemory(data.data(), static_cast<UINT>(data.size()), &image));
    HBITMAP target = CreateBitmap(40, 10, 1, 32, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HANDLE old = SelectObject(dc, target);
    RECT all{0, 0, 40, 10};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    GpGraphics* g = nullptr;
    ASSERT_EQ(Ok, GdipCreateFromHDC(dc, &g));
    // The rectangle spans x 30 to 49 and y 2 to 5, but the bitmap ends at x 39. The probes below
    // sit just outside its left, top and bottom edges and at the two far corners of the visible
    // part.
    EXPECT_EQ(Ok, GdipDrawImageRectI(g, image, 30, 2, 20, 4));  // runs past the right edge
    EXPECT_EQ(RGB(255, 255, 255), GetPixel(dc, 29, 2));
    EXPECT_EQ(RGB(255, 255, 255), GetPixel(dc, 30, 1));
    // With alpha 128, red and green become 255 * 127 / 255 = 127 while blue stays at 255.
    EXPECT_EQ(RGB(127, 127, 255), GetPixel(dc, 30, 2));
    EXPECT_EQ(RGB(127, 127, 255), GetPixel(dc, 39, 5));
    EXPECT_EQ(RGB(255, 255, 255), GetPixel(dc, 39, 6));
    GdipDeleteGraphics(g);
    // A bitmap can't be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(target);
    GdipDisposeImage(image);
    // Comes last, after the image and the graphics object are released, since both belong to the
    // running library.
    GdiplusShutdown(token);
}
