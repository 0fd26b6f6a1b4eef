// The image compositor: the picture, then the boxes' edges, pixel by pixel
// on Direct3D surfaces; and the box list's answers.
#include <gtest/gtest.h>

#include <string>

#include "d3d9/d3d9.h"
#include "plovexengine/compositor.h"
#include "plovexengine/player.h"

namespace {

// Opaque and different from the boxes' red. Row compares all 32 bits, so a wrong alpha shows up as
// '?' too.
constexpr D3DCOLOR kVideo = 0xFF102030;

// Holds a device and two surfaces of equal size for one picture. The constructor can't report a
// failure: what could not be made stays null, so a test must check the three pointers before it
// composites.
struct Surfaces {
    Surfaces(UINT w, UINT h) : width(w), height(h) {
        IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp{};
        if (d3d) d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr, 0, &pp, &device);
        // The device keeps its own reference to the Direct3D object, so this one can go at once.
        if (d3d) d3d->Release();
        d3d9::CreateSurface(w, h, D3DFMT_A8R8G8B8, &video);
        d3d9::CreateSurface(w, h, D3DFMT_A8R8G8B8, &target);
        if (device && video) device->ColorFill(video, nullptr, kVideo);
    }
    ~Surfaces() {
        if (target) target->Release();
        if (video) video->Release();
        if (device) device->Release();
    }
    // One row of the target: '#' for the box colour, '.' for the picture.
    std::string Row(int y) {
        D3DLOCKED_RECT lr{};
        std::string row;
        // A failed lock gives an empty row, which then differs from the expected text instead of
        // ending the test.
        if (FAILED(target->LockRect(&lr, nullptr, 0))) return row;
        // Pitch is in bytes and may be larger than width * 4, so the row is found by a byte offset
        // before the cast to pixels.
        const auto* px = reinterpret_cast<const uint32_t*>(static_cast<const BYTE*>(lr.pBits) +
                                                           static_cast<size_t>(y) * lr.Pitch);
        for (UINT x = 0; x < width; ++x)
            row += px[x] == 0xFFFF0000u ? '#' : px[x] == kVideo ? '.' : '?';
        target->UnlockRect();
        return row;
    }
    // Passes the picture as the only stream, with no media type and with zero times and
    // background.
    HRESULT Composite(CVideoCompositor9* c) {
        VMR9VideoStreamInfo info{};
        info.pddsVideoSurface = video;
        info.dwWidth = width;
        info.dwHeight = height;
        return c->CompositeImage(device, target, nullptr, 0, 0, 0, &info, 1);
    }
    UINT width, height;
    IDirect3DDevice9* device = nullptr;
    IDirect3DSurface9* video = nullptr;
    IDirect3DSurface9* target = nullptr;
};

// The colour carries no alpha; the compositor draws it opaque, as the 0xFFFF0000 that Row shows as
// '#'. The one line width fills both width fields.
OverlayBox Box(DWORD type, RECT r, int line, int show = 1) {
    return {type, r, line, line, 0xFF0000, show};
}

}  // namespace

// Right and bottom belong to the box: {2, 1, 6, 4} at width 1 covers columns 2 to 6 and rows 1 to
// 4. Wider edges add pixels outwards, so width 2 around left 6 fills columns 5 and 6. On the
// right, 10 lies outside the ten columns, and the edge moves back to columns 8 and 9. Width 3 at
// scale 2 is drawn 2 pixels wide, while the rectangle stays where it is.
TEST(Compositor, EdgesGrowOutwardsAndClipToTheTarget) {
    struct Case {
        const char* what;
        RECT rect;
        int line;
        double scale;
        int targetW, targetH;  // -1: the surface bounds the fills
        std::vector<std::string> rows;
    } cases[] = {
        {"one-pixel outline on the box's own edges",
         {2, 1, 6, 4},
         1,
         1.0,
         -1,
         -1,
         {"..........", "..#####...", "..#...#...", "..#...#...", "..#####...", "..........",
          ".........."}},
        {"two pixels inside at the edge, pulled back",
         {6, 2, 10, 7},
         2,
         1.0,
         -1,
         -1,
         {"..........", ".....#####", ".....#####", ".....##.##", ".....##.##", ".....#####",
          ".....#####"}},
        {"line width shrinks with the picture's scale",
         {2, 1, 6, 4},
         3,
         2.0,
         10,
         7,
         {".#######..", ".#######..", ".##...##..", ".##...##..", ".#######..", ".#######..",
          ".........."}},
    };
    for (const Case& c : cases) {
        Surfaces s(10, 7);
        ASSERT_TRUE(s.device && s.video && s.target);
        CVideoCompositor9* comp = CVideoCompositor9::Create();
        bool changed = false;
        comp->AddBox(Box(1, c.rect, c.line), true, false, &changed);
        // If drawn, this box would turn the target's outermost pixels to '#', which no expected
        // row has in column 0.
        comp->AddBox(Box(2, {0, 0, 9, 6}, 1, 0), true, false, &changed);  // hidden: not drawn
        comp->SetScale(c.scale, c.scale);
        comp->SetTargetSize(c.targetW, c.targetH);
        ASSERT_EQ(S_OK, s.Composite(comp)) << c.what;
        for (int y = 0; y < 7; ++y) EXPECT_EQ(c.rows[y], s.Row(y)) << c.what << " row " << y;
        comp->Release();
    }
    CVideoCompositor9* comp = CVideoCompositor9::Create();
    Surfaces s(4, 4);
    EXPECT_EQ(E_POINTER, comp->CompositeImage(nullptr, s.target, nullptr, 0, 0, 0, nullptr, 0));
    IVMRImageCompositor9* as = nullptr;
    EXPECT_EQ(S_OK,
              comp->QueryInterface(__uuidof(IVMRImageCompositor9), reinterpret_cast<void**>(&as)));
    // Release returns the count that is left, so adding 1 gives the count while both pointers were
    // held.
    EXPECT_EQ(2u, as->Release() + 1);  // the query's reference came back
    EXPECT_EQ(0u, comp->Release());
}

// Types act as bits in a mask. Within a type, the top left corner tells boxes apart: {1, 1, 6, 6}
// replaces {1, 1, 5, 5}, while {2, 2, 6, 6} is added beside it. S_FALSE and a cleared flag mean
// the same box was already there.
TEST(Compositor, BoxesChangeOnceAndAreShownOrRemovedByMask) {
    CVideoCompositor9* c = CVideoCompositor9::Create();
    bool changed = false;
    EXPECT_EQ(S_OK, c->AddBox(Box(1, {1, 1, 5, 5}, 1), true, false, &changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(S_FALSE, c->AddBox(Box(1, {1, 1, 5, 5}, 1), true, false, &changed));
    EXPECT_FALSE(changed);
    EXPECT_EQ(S_OK, c->AddBox(Box(1, {1, 1, 6, 6}, 1), true, false, &changed));  // same corner
    EXPECT_EQ(S_OK, c->AddBox(Box(1, {2, 2, 6, 6}, 1), true, false, &changed));  // a second one
    EXPECT_EQ(S_OK, c->AddBox(Box(2, {0, 0, 3, 3}, 1), true, false, &changed));
    EXPECT_EQ(S_OK, c->AddBox(Box(4, {0, 0, 3, 3}, 1), true, false, &changed));
    OverlayBox found{};
    ASSERT_TRUE(c->FindBox(1, &found));
    EXPECT_EQ(6, found.rect.right);  // overwritten, not added

    // Mask 3 covers the two boxes of type 1 and the one of type 2. Only boxes whose state really
    // changes are counted, so the same call again answers 0.
    EXPECT_EQ(3, c->ShowBoxes(3, 0));  // types 1 and 2
    EXPECT_EQ(0, c->ShowBoxes(3, 0));
    ASSERT_TRUE(c->FindBox(4, &found));
    EXPECT_EQ(1, found.show);
    POINT at{2, 2};
    // With a point, only the box whose corner is there goes; the type 1 box at (1, 1) must
    // survive. Mask 6 with no point then removes types 2 and 4 wherever they are.
    EXPECT_EQ(1, c->RemoveBoxes(1, &at));
    EXPECT_EQ(2, c->RemoveBoxes(6, nullptr));
    EXPECT_FALSE(c->FindBox(2, &found));
    EXPECT_TRUE(c->FindBox(1, &found));
    c->Release();
}
