// The GDI subset: bitmaps and DCs, fills and blits (clipped, stretched,
// overlapping), window surfaces, geometry and painting.
#include <vector>

#include "ui/gdi.h"
#include "ui_test_util.h"

using namespace uitest;

namespace {

using Pixels = std::vector<uint32_t>;

// Without pixels the bitmap gets no initial data; the blit cases count on it then reading as
// zeros.
HBITMAP Make(int w, int h, const Pixels& px) {
    return CreateBitmap(w, h, 1, 32, px.empty() ? nullptr : px.data());
}

// The bitmap's pixels, top row first, without the alpha byte.
Pixels Read(HBITMAP b) {
    BITMAP bm{};
    if (!GetObjectW(b, sizeof bm, &bm)) return {};
    BITMAPINFO bi{};
    // The negative height asks for rows from the top down, which gives the order the expected
    // lists are written in.
    bi.bmiHeader = {40, bm.bmWidth, -bm.bmHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    Pixels out(static_cast<size_t>(bm.bmWidth) * bm.bmHeight);
    EXPECT_EQ(bm.bmHeight, GetDIBits(nullptr, b, 0, bm.bmHeight, out.data(), &bi, DIB_RGB_COLORS));
    // Leaves 0xRRGGBB, so expected values need not say what the fourth byte holds.
    for (auto& p : out) p &= 0xFFFFFF;
    return out;
}

// A memory DC with the bitmap selected; deselects and deletes both.
struct MemDc {
    explicit MemDc(HBITMAP b) : bitmap(b), dc(CreateCompatibleDC(nullptr)) {
        old = SelectObject(dc, b);
    }
    ~MemDc() {
        // The bitmap has to leave the DC first, because DeleteObject refuses one that is still
        // selected.
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    HBITMAP bitmap;
    HDC dc;
    HANDLE old;
};

}  // namespace

TEST(Gdi, BlitsClipStretchAndOverlap) {
    // Source 4x2: a..h; targets start as zeros.
    const Pixels src = {1, 2, 3, 4, 5, 6, 7, 8};
    // dw and dh size the target bitmap; x to h is the rectangle written and sx to sh the one read.
    // In the clipped case a 4x2 copy lands at 1,1 of a 3x2 target, so only 1 and 2 fit, at indexes
    // 4 and 5. When 4 pixels shrink to 2, the target centres 0.5 and 1.5 fall on source positions
    // 1 and 3, giving 2 and 4.
    struct Case {
        const char* what;
        int dw, dh;
        int x, y, w, h, sx, sy, sw, sh;
        Pixels want;
    } cases[] = {
        {"copy", 4, 2, 0, 0, 4, 2, 0, 0, 4, 2, src},
        {"clipped at the target's edge", 3, 2, 1, 1, 4, 2, 0, 0, 4, 2, {0, 0, 0, 0, 1, 2}},
        {"negative target position", 2, 1, -2, 0, 4, 1, 0, 0, 4, 1, {3, 4}},
        {"source partly outside keeps the target", 3, 1, 0, 0, 3, 1, 2, 0, 3, 1, {3, 4, 0}},
        {"stretch 2x", 8, 1, 0, 0, 8, 1, 0, 0, 4, 1, {1, 1, 2, 2, 3, 3, 4, 4}},
        {"shrink by 2 takes the pixel under each centre", 2, 1, 0, 0, 2, 1, 0, 0, 4, 1, {2, 4}},
        {"stretch both ways", 2, 4, 0, 0, 2, 4, 0, 0, 2, 2, {1, 2, 1, 2, 5, 6, 5, 6}},
    };
    for (const Case& c : cases) {
        // Both bitmaps are made anew for each case, so no result leaks into the next.
        MemDc from(Make(4, 2, src));
        MemDc to(Make(c.dw, c.dh, {}));
        EXPECT_TRUE(StretchBlt(to.dc, c.x, c.y, c.w, c.h, from.dc, c.sx, c.sy, c.sw, c.sh, SRCCOPY))
            << c.what;
        EXPECT_EQ(c.want, Read(to.bitmap)) << c.what;
    }

    // Within one bitmap the source is read before it is overwritten.
    MemDc same(Make(4, 1, {1, 2, 3, 4}));
    // Pixels 0 to 2 move one to the right. Copying left to right in place would spread the first
    // pixel and give 1, 1, 1, 1.
    EXPECT_TRUE(BitBlt(same.dc, 1, 0, 3, 1, same.dc, 0, 0, SRCCOPY));
    EXPECT_EQ((Pixels{1, 1, 2, 3}), Read(same.bitmap));

    // Fills clip; a zero-sized copy does nothing and succeeds; a negative
    // size or an unknown operation fails.
    RECT r{-5, 0, 2, 1};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    EXPECT_TRUE(FillRect(same.dc, &r, red));
    // The rectangle runs from -5 to 2, so only columns 0 and 1 are filled.
    EXPECT_EQ((Pixels{0xFF0000, 0xFF0000, 2, 3}), Read(same.bitmap));
    // A COLORREF keeps red in its low byte while the pixel keeps it in the high one, so the same
    // red reads as 0x0000FF here and 0xFF0000 above.
    EXPECT_EQ(RGB(255, 0, 0), GetPixel(same.dc, 0, 0));
    // The bitmap is 4 wide, so column 4 is the first one outside.
    EXPECT_EQ(CLR_INVALID, GetPixel(same.dc, 4, 0));
    EXPECT_TRUE(BitBlt(same.dc, 0, 0, 0, 1, same.dc, 0, 0, SRCCOPY));
    EXPECT_FALSE(BitBlt(same.dc, 0, 0, -1, 1, same.dc, 0, 0, SRCCOPY));
    EXPECT_FALSE(BitBlt(same.dc, 0, 0, 1, 1, same.dc, 0, 0, 0x00EE0086));  // SRCPAINT
    EXPECT_TRUE(DeleteObject(red));
}

TEST(Gdi, BitmapsBelongToOneDcAndDescribeThemselves) {
    HBITMAP b = Make(3, 2, {});
    BITMAP bm{};
    ASSERT_EQ(static_cast<int>(sizeof bm), GetObjectW(b, sizeof bm, &bm));
    EXPECT_EQ(3, bm.bmWidth);
    EXPECT_EQ(2, bm.bmHeight);
    EXPECT_EQ(32, bm.bmBitsPixel);
    // Three pixels of 4 bytes each.
    EXPECT_EQ(12, bm.bmWidthBytes);
    EXPECT_EQ(static_cast<DWORD>(OBJ_BITMAP), GetObjectType(b));

    HDC a = CreateCompatibleDC(nullptr), c = CreateCompatibleDC(nullptr);
    HANDLE old = SelectObject(a, b);
    // A new memory DC already has a bitmap selected, and that one has to be put back before b can
    // be deleted.
    ASSERT_NE(nullptr, old);
    EXPECT_EQ(nullptr, SelectObject(c, b));  // already in a
    EXPECT_FALSE(DeleteObject(b));           // still selected
    EXPECT_EQ(b, SelectObject(a, old));
    EXPECT_TRUE(DeleteObject(b));
    EXPECT_EQ(0, GetObjectW(b, sizeof bm, &bm));
    EXPECT_TRUE(DeleteDC(a));
    EXPECT_TRUE(DeleteDC(c));
    // The handle is dead after the first deletion, so a second one reports failure.
    EXPECT_FALSE(DeleteDC(a));

    // Stock objects survive deletion; bad sizes make nothing.
    HANDLE black = GetStockObject(BLACK_BRUSH);
    EXPECT_TRUE(DeleteObject(black));
    EXPECT_EQ(static_cast<DWORD>(OBJ_BRUSH), GetObjectType(black));
    EXPECT_EQ(nullptr, CreateBitmap(0, 5, 1, 32, nullptr));
    // Each side is acceptable as an int, but the pixels would take 2^42 bytes.
    EXPECT_EQ(nullptr, CreateBitmap(1 << 20, 1 << 20, 1, 32, nullptr));
    EXPECT_EQ(nullptr, CreateBitmap(4, 4, 1, 8, nullptr));
}

TEST(Gdi, DibSectionBitsFollowTheHeightsSign) {
    for (LONG height : {2L, -2L}) {
        BITMAPINFO bi{};
        bi.bmiHeader = {40, 2, height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        MemDc m(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
        ASSERT_NE(nullptr, bits);
        // Blue sits in the low byte of a pixel, so RGB(0, 0, 9) is stored as plain 9.
        SetPixel(m.dc, 1, 0, RGB(0, 0, 9));  // top row, right
        const uint32_t* px = static_cast<uint32_t*>(bits);
        // A positive height stores the bottom row first, so the top row's right pixel is at 1 * 2
        // + 1 = 3; a negative height stores the top row first and puts it at 1.
        EXPECT_EQ(9u, px[height > 0 ? 3 : 1]) << height;
    }
    BITMAPINFO bad{};
    bad.bmiHeader = {40, 2, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    // Starts non-null so that the check below proves the failed call cleared it.
    void* bits = &bad;
    EXPECT_EQ(nullptr, CreateDIBSection(nullptr, &bad, DIB_RGB_COLORS, &bits, nullptr, 0));
    EXPECT_EQ(nullptr, bits);
}

namespace {
LRESULT CALLBACK PaintProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    Log::Get().Add(h, m, wp, lp);
    if (m == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        // WM_APP is never sent; the entry just records the right and bottom of the painted area
        // for the test to read back.
        Log::Get().Add(h, WM_APP, static_cast<WPARAM>(ps.rcPaint.right), ps.rcPaint.bottom);
        FillRect(dc, &ps.rcPaint, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        EndPaint(h, &ps);
        return 0;
    }
    return DefWindowProcW(h, m, wp, lp);
}
}  // namespace

TEST(Gdi, WindowsHaveSurfacesGeometryAndPainting) {
    RegisterOnce(u"UIGDIPAINT", PaintProc);
    // An 8x6 window at 10,20; the child below is 4x2 at 2,3 within it.
    HWND top =
        CreateWindowExW(0, u"UIGDIPAINT", u"", 0, 10, 20, 8, 6, nullptr, nullptr, nullptr, nullptr);
    HWND child = CreateWindowExW(0, u"UIGDIPAINT", u"", WS_CHILD, 2, 3, 4, 2, top, nullptr, nullptr,
                                 nullptr);
    ASSERT_TRUE(top && child);
    RECT rc;
    ASSERT_TRUE(GetClientRect(child, &rc));
    EXPECT_EQ((RECT{0, 0, 4, 2}).right, rc.right);
    EXPECT_EQ(2, rc.bottom);
    POINT p{1, 1};
    ASSERT_TRUE(ClientToScreen(child, &p));
    // The offsets add up with no frame between them: 10 + 2 + 1 = 13 across and 20 + 3 + 1 = 24
    // down. Going back through the top window removes only 10 and 20, leaving 3 and 4.
    EXPECT_EQ(13, p.x);
    EXPECT_EQ(24, p.y);
    ASSERT_TRUE(ScreenToClient(top, &p));
    EXPECT_EQ(3, p.x);
    EXPECT_EQ(4, p.y);
    ASSERT_TRUE(GetWindowRect(child, &rc));
    EXPECT_EQ(12, rc.left);
    // 20 + 3 for the top edge, plus the child's height of 2.
    EXPECT_EQ(25, rc.bottom);

    // What one DC draws, the next sees; a resize keeps what overlaps.
    HDC dc = GetDC(top);
    EXPECT_NE(CLR_INVALID, SetPixel(dc, 1, 1, RGB(1, 2, 3)));
    EXPECT_EQ(1, ReleaseDC(top, dc));
    // Empties the log so that what follows comes from the resize alone.
    Log::Get().Take();
    ASSERT_TRUE(MoveWindow(top, 10, 20, 3, 3, FALSE));
    auto log = Log::Get().Take();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(WM_SIZE, log.back().msg);
    // WM_SIZE packs the width in the low word and the height in the high word.
    EXPECT_EQ(static_cast<LPARAM>(3 | (3 << 16)), log.back().lp);
    dc = GetDC(top);
    EXPECT_EQ(RGB(1, 2, 3), GetPixel(dc, 1, 1));
    // Column 3 existed at the old width of 8 but lies outside the new width of 3.
    EXPECT_EQ(CLR_INVALID, GetPixel(dc, 3, 0));
    RECT box;
    EXPECT_EQ(SIMPLEREGION, GetClipBox(dc, &box));
    EXPECT_EQ(3, box.right);
    ReleaseDC(top, dc);

    // Two invalidations, one WM_PAINT with their union; painted, nothing more.
    RECT a{0, 0, 1, 1}, b{1, 1, 2, 2};
    InvalidateRect(top, &a, TRUE);
    InvalidateRect(top, &b, TRUE);
    EXPECT_TRUE(GetUpdateRect(top, &rc, FALSE));
    // The WM_APP entry appears once BeginPaint has returned, so waiting for it waits for the
    // paint.
    EXPECT_TRUE(PumpUntil([] { return Log::Get().Count(WM_APP) > 0; }));
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    log = Log::Get().Take();
    size_t paints = 0;
    for (auto& e : log) {
        if (e.msg == WM_PAINT) ++paints;
        if (e.msg == WM_APP) {
            // The union of 0,0-1,1 and 1,1-2,2 is 0,0-2,2, so right and bottom are both 2.
            EXPECT_EQ(2u, e.wp);
            EXPECT_EQ(2, e.lp);
        }
    }
    EXPECT_EQ(1u, paints);
    EXPECT_FALSE(GetUpdateRect(top, &rc, FALSE));
    dc = GetDC(top);
    // The pixel held RGB(1, 2, 3) before, so white shows that the paint reached the same surface.
    EXPECT_EQ(RGB(255, 255, 255), GetPixel(dc, 1, 1));
    ReleaseDC(top, dc);

    DestroyWindow(top);
    EXPECT_EQ(nullptr, GetDC(top));
    EXPECT_FALSE(GetClientRect(top, &rc));
}
