// Dvdoverlay between the test's feeder and the recording mixer, steered as
// the DVD source steers it: spumux streams shown at dvdsub's times with its
// bitmaps, a button highlight, pausing, the property set, HD DVD units.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "ffmpeg_oracle.h"
#include "overlay_graph.h"
#include "spu_builders.h"
#include "spumux_media.h"
#include "subtitle_api/bitmap_interfaces.h"
#include "subtitle_api/media_types.h"
#include "subtitle_api/ycc_convert.h"
#include "testsupport/media.h"

namespace overlaytest {
namespace {

using testsupport::MixerBitmap;

// Adds the DVD connection and the filter's property set to the overlay graph. BuildDvd must
// succeed before SetProp is used, because it fetches props.
class DvdoverlayGraph : public OverlayGraph {
protected:
    void BuildDvd() {
        CMediaType mt;
        mt.SetType(&MEDIATYPE_DvdSubpicture);
        mt.SetSubtype(&MEDIASUBTYPE_DvdSubpicture);
        // 2048 is the size of each pack that the tests push, and 720 x 480 matches the plane the
        // pictures are compared on.
        Build("Dvdoverlay.so", CLSID_SubPicFilter, mt, 2048, 720, 480);
        props = DecoderAs<IKsPropertySet>(IID_IKsPropertySet);
        ASSERT_NE(props, nullptr);
    }
    void TearDown() override {
        // The reference is given back before the base takes the graph down.
        if (props) props->Release();
        props = nullptr;
        OverlayGraph::TearDown();
    }
    HRESULT SetProp(DWORD id, const void* data, DWORD bytes) {
        // The cast is needed because Set takes a non-const pointer for data that it only reads.
        return props->Set(SubPicPropertySet, id, nullptr, 0, const_cast<void*>(data), bytes);
    }
    // The settings the DVD source sends before a segment's first pack.
    void SourceSettings() {
        // A flush needs no data, so null with size 0 is accepted.
        ASSERT_EQ(S_OK, SetProp(SUBPIC_PROPERTY_FLUSH, nullptr, 0));
        ASSERT_EQ(S_OK, SetProp(SUBPIC_PROPERTY_PALETTE, sputest::PaletteYCrCb().data(), 64));
        // The shift binds tighter than the OR, giving 0x01E002D0: width in the low half, height in
        // the high half. The depth goes as four bytes although Set reads only the first, which
        // holds the 2 on a little-endian machine.
        const uint32_t depth = 2, resolution = 720 | 480u << 16, decode = 1;
        ASSERT_EQ(S_OK, SetProp(SUBPIC_PROPERTY_PIXEL_DEPTH, &depth, 4));
        ASSERT_EQ(S_OK, SetProp(SUBPIC_PROPERTY_SOURCE_RESOLUTION, &resolution, 4));
        ASSERT_EQ(S_OK, SetProp(SUBPIC_PROPERTY_DECODE_FLAG, &decode, 4));
    }
    // Feeds stream 0x20 stamped against its first PTS; answers that PTS.
    int64_t FeedSpumux() {
        const auto packs =
            sputest::SubPictureStreamPacks(testsupport::MediaPath("dvdsub", "subs.mpg"), 0x20);
        EXPECT_FALSE(packs.empty());
        const int64_t first = packs.empty() ? 0 : packs[0].pts;
        for (size_t i = 0; i < packs.size(); ++i) {
            const auto& p = packs[i];
            // 90 kHz ticks become 100 ns units: 90000 ticks give 10000000, one second. A pack
            // without a PTS has a negative one here and is pushed untimed.
            EXPECT_EQ(S_OK, Push(p.bytes.data(), 2048, p.pts >= 0 ? (p.pts - first) * 1000 / 9 : 0,
                                 p.pts >= 0, i == 0));
        }
        return first;
    }
    SubPicDrawRectInfo DrawRect() {
        ISubPicFilterParam* param = DecoderAs<ISubPicFilterParam>(IID_ISubPicFilterParam);
        SubPicDrawRectInfo info{};
        EXPECT_EQ(S_OK, param->GetDrawRectInfo(&info));
        // A null pointer is answered with E_FAIL here, not E_POINTER.
        EXPECT_EQ(E_FAIL, param->GetDrawRectInfo(nullptr));
        param->Release();
        return info;
    }
    IKsPropertySet* props = nullptr;
};

// The shown bitmap against a 720 x 480 plane, the box read back from its
// destination on a frame the plane's size.
void ExpectPlane(const MixerBitmap& b, const std::vector<uint32_t>& plane) {
    // The destination is given as fractions of the frame. Adding 0.5 rounds to the nearest pixel,
    // so 239.9999 becomes 240 where plain truncation would give 239.
    const int left = int(b.dest.left * 720 + 0.5f), top = int(b.dest.top * 480 + 0.5f);
    size_t bad = 0, visible = 0, planeVisible = 0;
    std::string first;
    // Counted over the whole plane, while visible covers only the box. Equal counts at the end
    // rule out expected pixels that lie outside the shown bitmap.
    for (uint32_t px : plane) planeVisible += (px >> 24) != 0;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            const uint32_t a = b.pixels[size_t(y) * size_t(b.width) + size_t(x)];
            const uint32_t e = plane[size_t(top + y) * 720 + size_t(left + x)];
            visible += (a >> 24) != 0;
            bool ok = sputest::AlphaAgrees(uint8_t(a >> 24), uint8_t(e >> 24));
            // Colour matters only where both pixels are visible, and each channel may differ by 2
            // to allow for rounding in the colour conversion.
            if (ok && (a >> 24) && (e >> 24))
                for (int s = 0; s < 24; s += 8)
                    ok = ok && std::abs(int((a >> s) & 0xFF) - int((e >> s) & 0xFF)) <= 2;
            // Every mismatch is counted, but only the first is described in the failure message.
            if (!ok && bad++ == 0) {
                char text[80];
                snprintf(text, sizeof text, "(%d, %d): %08X, expected %08X", left + x, top + y, a,
                         e);
                first = text;
            }
        }
    EXPECT_EQ(0u, bad) << first;
    EXPECT_EQ(planeVisible, visible) << "something drawn outside the box";
}

// For each subtitle the clock is set 1 ms before and after its start, then 1 ms before and after
// its end. That pins both changes to within 2 ms without relying on real time passing.
TEST_F(DvdoverlayGraph, SpumuxPacksShowAtDvdsubTimesWithItsBitmaps) {
    std::string why;
    const auto subs = oracle::Decode(testsupport::MediaPath("dvdsub", "subs.mpg"),
                                     {{"palette", sputest::PaletteOption()}}, &why, 0x20);
    ASSERT_EQ(2u, subs.size()) << why;
    ASSERT_NO_FATAL_FAILURE(BuildDvd());
    ASSERT_NO_FATAL_FAILURE(RunGraph());
    ASSERT_NO_FATAL_FAILURE(SourceSettings());
    const int64_t first = FeedSpumux();
    size_t shows = 0;
    for (const oracle::Subtitle& s : subs) {
        SCOPED_TRACE(s.pts);
        // Counted from the first PTS, the same origin FeedSpumux uses for its stamps, so decoder
        // times and stream time line up.
        const REFERENCE_TIME unit = (s.pts - first) * 1000 / 9;
        const REFERENCE_TIME on = unit + REFERENCE_TIME(s.startMs) * kMs;
        const REFERENCE_TIME off = unit + REFERENCE_TIME(s.endMs) * kMs;
        SetStreamTime(on - kMs);
        Settle();
        // One millisecond early, the count must not have moved.
        EXPECT_EQ(shows, Shows());
        SetStreamTime(on + kMs);
        MixerBitmap b;
        ASSERT_TRUE(WaitForShows(++shows, &b));
        ExpectPlane(b, oracle::Paint(s, 720, 480));
        const SubPicDrawRectInfo r = DrawRect();
        const oracle::Rect& fr = s.rects[0];
        EXPECT_EQ(720, r.width);
        EXPECT_EQ(480, r.height);
        EXPECT_EQ(fr.x, r.left);
        // The filter's box ends on an even number of lines, so an odd height grows by one: y = 100
        // with h = 31 would give 132.
        EXPECT_EQ(fr.y + fr.h + fr.h % 2, r.bottom);
        SetStreamTime(off - kMs);
        Settle();
        EXPECT_TRUE(mixer->Record().shown);
        SetStreamTime(off + kMs);
        EXPECT_TRUE(WaitForHidden());
        // Hiding the picture also clears the rectangle that GetDrawRectInfo reports.
        EXPECT_EQ(0, DrawRect().width);
    }
}

// Shows a picture, puts a highlight on it with the clock standing still, then checks that a pause
// freezes it and that running again brings back normal timing.
TEST_F(DvdoverlayGraph, AButtonHighlightRedrawsAtOnceAndPauseHoldsThePicture) {
    std::string why;
    const auto subs = oracle::Decode(testsupport::MediaPath("dvdsub", "subs.mpg"),
                                     {{"palette", sputest::PaletteOption()}}, &why, 0x20);
    ASSERT_EQ(2u, subs.size()) << why;
    const oracle::Subtitle& button = subs[1];
    ASSERT_NO_FATAL_FAILURE(BuildDvd());
    ASSERT_NO_FATAL_FAILURE(RunGraph());
    ASSERT_NO_FATAL_FAILURE(SourceSettings());
    const int64_t first = FeedSpumux();
    const REFERENCE_TIME on =
        (button.pts - first) * 1000 / 9 + REFERENCE_TIME(button.startMs) * kMs;
    SetStreamTime(on + kMs);
    ASSERT_TRUE(WaitForShows(1));
    EXPECT_NE(0, DrawRect().width);
    // The button's highlight, as the source sends it: from now on, values
    // 0-3 in palette entries 0x1A (its low four bits), 11, 12, 13, opaque.
    std::vector<uint8_t> block(1308, 0);
    // Writes 16 bits low byte first at a byte offset of the block.
    auto put16 = [&](size_t at, unsigned v) {
        block[at] = uint8_t(v), block[at + 1] = uint8_t(v >> 8);
    };
    put16(0, 1);
    std::memset(&block[4], 0xFF, 4);  // StartPTM -1
    // Together these make 0x7FFFFFFF, the largest 32-bit signed value, so the highlight doesn't
    // run out during the test.
    put16(8, 0xFFFF), put16(10, 0x7FFF);
    // Left, top, right and bottom, with the last line and column included, as the recolouring
    // loops below also assume.
    put16(12, 240), put16(14, 120), put16(16, 400), put16(18, 160);
    // One entry for each pixel value from 0 to 3. The two groups of four fill the block's last
    // eight bytes, 1300 to 1307.
    const uint8_t index[4] = {0x1A, 11, 12, 13}, contrast[4] = {15, 15, 15, 15};
    std::memcpy(&block[1300], index, 4);
    std::memcpy(&block[1304], contrast, 4);
    ASSERT_EQ(S_OK, SetProp(SUBPIC_PROPERTY_HLI, block.data(), 1308));
    MixerBitmap b;
    ASSERT_TRUE(WaitForShows(2, &b)) << "redrawn without the clock moving";
    const SubPicDrawRectInfo none = DrawRect();
    // The picture is on screen, but while a highlight is drawn the filter reports an empty
    // rectangle.
    EXPECT_EQ(0, none.width);
    EXPECT_EQ(0, none.right);
    // FFmpeg's picture with the button's pixels recoloured from their values.
    std::vector<uint32_t> plane = oracle::Paint(button, 720, 480);
    const auto& p = sputest::PaletteYCrCb();
    const oracle::Rect& r = button.rects[0];
    for (int y = 120; y <= 160; ++y)
        for (int x = 240; x <= 400; ++x) {
            // The indices cover only the subtitle's own rectangle, so plane coordinates are first
            // made relative to its corner.
            const int v = r.indices[size_t(y - r.y) * size_t(r.w) + size_t(x - r.x)];
            // Palette entries are four bytes with the colour in the last three. The mask turns
            // 0x1A into entry 10, whose bytes start at 40.
            const uint8_t* e = &p[size_t(4 * (index[v] & 0x0F))];
            plane[size_t(y) * 720 + size_t(x)] =
                0xFF000000u | subtitle_ycc::YCrCbToRgb(e[1], e[2], e[3], false);
        }
    ExpectPlane(b, plane);
    // Paused, the worker leaves the picture as it is.
    ASSERT_TRUE(SUCCEEDED(control->Pause()));
    // Five seconds past the start is beyond the unit's end, as the last lines show by hiding
    // there. With the gate closed, the picture and the count both stay.
    SetStreamTime(on + 5000 * kMs);
    Settle();
    EXPECT_TRUE(mixer->Record().shown);
    EXPECT_EQ(2u, Shows());
    // Running again inside the unit, the picture is shown (the graph picks
    // the stream time it resumes at, so the test sets it).
    ASSERT_NO_FATAL_FAILURE(RunGraph());
    SetStreamTime(on + 2 * kMs);
    // Waits for the shown state rather than a count, since the picture may be shown once at the
    // resumed time and again at the time set here.
    EXPECT_TRUE(mixer->WaitFor([](const testsupport::MixerRecord& r) { return r.shown; }, 10000));
    SetStreamTime(on + 5000 * kMs);
    EXPECT_TRUE(WaitForHidden());
}

// Checks the answers to valid, short and null data first, then sends random settings between packs
// while the graph runs.
TEST_F(DvdoverlayGraph, PropertySetAnswersAndRefusesShortData) {
    ASSERT_NO_FATAL_FAILURE(BuildDvd());
    DWORD support = 0;
    EXPECT_EQ(S_OK, props->QuerySupported(SubPicPropertySet, 7, &support));
    EXPECT_EQ(2u, support);
    EXPECT_EQ(HRESULT(0x80070490), props->QuerySupported(SubPicPropertySet, 8, &support));
    EXPECT_EQ(HRESULT(0x80070490), props->QuerySupported(SubPicPropertySet, 0, &support));
    EXPECT_EQ(E_NOTIMPL, props->QuerySupported(IID_IUnknown, 1, &support));
    const uint8_t bytes[1308] = {};
    struct Case {
        DWORD id;
        const void* data;
        DWORD size;
        HRESULT expected;
    };
    // Sizes one byte short are refused and the exact size passes. Id 1 with null data gives
    // E_POINTER although its size is right, and the unknown id 9 is accepted because it needs no
    // data.
    const Case cases[] = {
        {1, nullptr, 4, E_POINTER},  {1, bytes, 3, E_INVALIDARG},    {2, bytes, 63, E_INVALIDARG},
        {3, bytes, 0, E_INVALIDARG}, {4, bytes, 1307, E_INVALIDARG}, {4, bytes, 1308, S_OK},
        {5, bytes, 2, E_INVALIDARG}, {6, nullptr, 0, E_POINTER},     {7, nullptr, 0, S_OK},
        {9, nullptr, 0, S_OK},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, SetProp(c.id, c.data, c.size)) << c.id << " " << c.size;
    EXPECT_EQ(E_NOTIMPL, props->Set(IID_IUnknown, 1, nullptr, 0, const_cast<uint8_t*>(bytes), 4));
    // Random settings while packs flow: answers, no crash.
    ASSERT_NO_FATAL_FAILURE(RunGraph());
    std::mt19937 rng(30);
    const auto packs =
        sputest::SubPictureStreamPacks(testsupport::MediaPath("dvdsub", "subs.mpg"), 0x20);
    for (int i = 0; i < 300; ++i) {
        // Sizes from 1 to 1400 fall on both sides of the 1308 bytes a highlight needs, so both
        // outcomes can occur.
        std::vector<uint8_t> data(1 + rng() % 1400);
        for (uint8_t& b : data) b = uint8_t(rng());
        // Ids 1 to 7 are known and 8 is not. The data is not null, which is why E_POINTER is no
        // possible answer below.
        const DWORD id = 1 + rng() % 8;
        const HRESULT hr = SetProp(id, data.data(), DWORD(data.size()));
        EXPECT_TRUE(hr == S_OK || hr == E_INVALIDARG);
        const auto& p = packs[size_t(i) % packs.size()];
        Push(p.bytes.data(), 2048, REFERENCE_TIME(i) * 100 * kMs, true, i % 50 == 0);
        // Steps of 100 ms, with the clock set halfway between one pack's stamp and the next.
        SetStreamTime(REFERENCE_TIME(i) * 100 * kMs + 50 * kMs);
    }
}

// No property is set in this test, so size, palette and visibility have to come from what
// CompleteConnect reads out of the format block.
TEST_F(DvdoverlayGraph, HdDvdConnectionTakesItsPictureAndPaletteFromTheFormat) {
    CMediaType mt;
    mt.SetType(&MEDIATYPE_InternalSubtitle);
    mt.SetSubtype(&MEDIASUBTYPE_HdDvdSubpicture);
    mt.SetFormatType(&FORMAT_HdDvdSubpicture);
    HdDvdSubpictureFormat f{};
    // Byte 0 of the entry stays unused; the other three are red, green and blue, giving the
    // 0xFF123456 expected below.
    f.palette[3][1] = 0x12, f.palette[3][2] = 0x34, f.palette[3][3] = 0x56;
    f.right = 1920, f.bottom = 1080;
    mt.SetFormat(reinterpret_cast<const BYTE*>(&f), sizeof f);
    ASSERT_NO_FATAL_FAILURE(Build("Dvdoverlay.so", CLSID_SubPicFilter, mt, 4096, 1920, 1080));
    ASSERT_NO_FATAL_FAILURE(RunGraph());
    using namespace sputest;
    // A 40 x 4 area of value 1 in palette entry 3, opaque, at (1500, 1000):
    // on the 1920 x 1080 plane only where the source is that size.
    const Bytes unit = Unit(Lines(4, std::vector<uint8_t>(40, 1)),
                            {{0, Join({{0x03, 0x00, 0x30},
                                       {0x04, 0x00, 0xF0},
                                       Area(1500, 1539, 1000, 1003, 0x85),
                                       {0x01}})}},
                            true, false);
    ASSERT_EQ(S_OK, Push(unit.data(), LONG(unit.size()), 10 * kMs, true, true));
    SetStreamTime(20 * kMs);
    MixerBitmap b;
    ASSERT_TRUE(WaitForShows(1, &b));
    // The area's edges are inclusive: 1500 to 1539 is 40 pixels.
    EXPECT_EQ(40, b.width);
    EXPECT_EQ(0xFF123456u, b.pixels[0]);
    ISubPicFilterParam* param = DecoderAs<ISubPicFilterParam>(IID_ISubPicFilterParam);
    SubPicDrawRectInfo info{};
    EXPECT_EQ(S_OK, param->GetDrawRectInfo(&info));
    param->Release();
    EXPECT_EQ(1920, info.width);
    EXPECT_EQ(1080, info.height);
    EXPECT_EQ(1500, info.left);
    // The reported bottom is exclusive, one past the area's last line, 1003.
    EXPECT_EQ(1004, info.bottom);
}

}  // namespace
}  // namespace overlaytest
