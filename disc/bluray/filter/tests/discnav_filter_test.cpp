// The Blu-ray source as an object: made through the component manager, its
// pins and first types, the interface's answers without a disc, the type
// table, the log line, time codes and recording times, and the disc scan.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bd_test_support.h"
#include "bdsplitter/debug_print.h"
#include "discnav.h"
#include "testsupport/host_root_test.h"
#include "testsupport/registered_host.h"

namespace {

// Checks the filter without a disc or a running graph. The first test loads it by class id through
// a registered host, walks its pins with the helpers below and asks the control interface for
// answers it cannot have yet. The others call plain functions directly: the media type builders,
// the log line formatter and the two time converters. The helpers give back what they borrow,
// because the first test also checks reference counts.
template <class T>
T* Query(IUnknown* object, REFIID iid) {
    T* out = nullptr;
    object->QueryInterface(iid, reinterpret_cast<void**>(&out));
    return out;
}

// Names come back in enumeration order, which the caller compares as well. A filter that refuses
// to enumerate gives an empty list.
std::vector<std::u16string> PinNames(IBaseFilter* filter) {
    std::vector<std::u16string> names;
    IEnumPins* pins = nullptr;
    if (filter->EnumPins(&pins) != S_OK) return names;
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_INFO info{};
        pin->QueryPinInfo(&info);
        // QueryPinInfo hands out a counted reference to the filter; keeping it would upset the
        // reference counts checked later.
        if (info.pFilter) info.pFilter->Release();
        names.push_back(info.achName);
        pin->Release();
    }
    pins->Release();
    return names;
}

// A missing pin or an empty type list gives a default CMediaType, so the caller's comparison fails
// instead of the helper crashing.
CMediaType FirstType(IBaseFilter* filter, const char16_t* name) {
    CMediaType mt;
    IPin* pin = nullptr;
    if (filter->FindPin(name, &pin) != S_OK) return mt;
    IEnumMediaTypes* types = nullptr;
    AM_MEDIA_TYPE* t = nullptr;
    if (pin->EnumMediaTypes(&types) == S_OK && types->Next(1, &t, nullptr) == S_OK) {
        // The assignment makes its own copy of the format block, so the enumerator's type can be
        // freed right after.
        mt = *t;
        DeleteMediaType(t);
    }
    if (types) types->Release();
    pin->Release();
    return mt;
}

// A format block shorter than the structure gives all zeros. Copying it out also avoids reading
// the block through a cast pointer.
MPEG2VIDEOINFO VideoInfo(const CMediaType& mt) {
    MPEG2VIDEOINFO info{};
    if (mt.FormatLength() >= sizeof info) std::memcpy(&info, mt.Format(), sizeof info);
    return info;
}

class DiscnavObject : public testsupport::HostRootTest {};

}  // namespace

TEST_F(DiscnavObject, MadeThroughTheLedgerWithItsPinsAndFirstTypes) {
    testsupport::RegisteredHost host;
    ASSERT_EQ(host.Setup({"Discnav.so"}), S_OK);
    IBaseFilter* filter = nullptr;
    ASSERT_EQ(host.Manager()->CreateInstance(CLSID_Discnav, nullptr, nullptr, 0, IID_IBaseFilter,
                                             reinterpret_cast<void**>(&filter)),
              S_OK);
    EXPECT_EQ(PinNames(filter), (std::vector<std::u16string>{u"Video", u"Audio", u"MVPG"}));
    CMediaType video = FirstType(filter, u"Video");
    EXPECT_EQ(*video.Type(), MEDIATYPE_Video);
    EXPECT_EQ(*video.Subtype(), MEDIASUBTYPE_BdH264);
    EXPECT_EQ(*video.FormatType(), FORMAT_MPEG2Video);
    ASSERT_EQ(video.FormatLength(), 136u);
    MPEG2VIDEOINFO vi = VideoInfo(video);
    EXPECT_EQ(vi.hdr.bmiHeader.biWidth, 1920);
    EXPECT_EQ(vi.hdr.bmiHeader.biHeight, 1080);
    EXPECT_EQ(vi.hdr.dwPictAspectRatioX, 4u);
    EXPECT_EQ(vi.hdr.dwPictAspectRatioY, 3u);
    EXPECT_EQ(vi.dwProfile, 2u);
    EXPECT_EQ(vi.dwLevel, 2u);
    CMediaType audio = FirstType(filter, u"Audio");
    EXPECT_EQ(*audio.Subtype(), MEDIASUBTYPE_BdLpcm);
    ASSERT_EQ(audio.FormatLength(), 18u);
    WAVEFORMATEX wave{};
    std::memcpy(&wave, audio.Format(), 18);
    EXPECT_EQ(wave.wFormatTag, 2);
    EXPECT_EQ(wave.nChannels, 2);
    EXPECT_EQ(wave.nSamplesPerSec, 48000u);
    EXPECT_EQ(wave.wBitsPerSample, 16);
    CMediaType graphics = FirstType(filter, u"MVPG");
    EXPECT_EQ(*graphics.Type(), MEDIATYPE_MPEG2_PES);
    EXPECT_EQ(*graphics.Subtype(), MEDIASUBTYPE_PGStream192);
    EXPECT_EQ(*graphics.FormatType(), FORMAT_None);
    EXPECT_EQ(graphics.FormatLength(), 0u);

    EXPECT_EQ(filter->Run(0), E_FAIL) << "no disc open";
    EXPECT_EQ(filter->Stop(), E_FAIL);
    EXPECT_EQ(filter->QueryInterface(IID_IVelBDMVSourceControl, nullptr), E_POINTER);
    IVelBDMVSourceControl* ctrl = Query<IVelBDMVSourceControl>(filter, IID_IVelBDMVSourceControl);
    ASSERT_NE(ctrl, nullptr);
    filter->AddRef();
    // Release returns the count that is left, so an AddRef and Release pair reads it without
    // changing it. The two references are this test's filter pointer and the control pointer.
    EXPECT_EQ(filter->Release(), 2u) << "the control part holds one reference on the filter";
    // Starts at 7 so that the 0 below proves the call wrote it.
    uint16_t count = 7;
    EXPECT_EQ(ctrl->GetPlaylistCount(&count), S_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ctrl->GetPlaylistCount(nullptr), S_OK);
    EXPECT_EQ(ctrl->GetPlaylists(nullptr), S_OK);
    BDMVPlaylistInfo info{};
    EXPECT_EQ(ctrl->GetPlaylistInfo(&info), E_FAIL);
    EXPECT_EQ(ctrl->GetPlaylistInfo(nullptr), E_FAIL);
    REFERENCE_TIME a = 0, b = 0;
    EXPECT_EQ(ctrl->GetTimes(&a, &b), E_FAIL);
    EXPECT_EQ(ctrl->GetPosition(&a), E_FAIL);
    EXPECT_EQ(ctrl->GetState(nullptr), E_FAIL);
    int32_t flag = 0;
    EXPECT_EQ(ctrl->IsAVCHD(&flag), E_FAIL);
    EXPECT_EQ(ctrl->ChangePA(1), E_FAIL);
    EXPECT_EQ(ctrl->SetCallback(nullptr, 1, 0), E_FAIL);
    EXPECT_EQ(ctrl->SelectPlaylist(0xFFFF), E_FAIL);
    ctrl->Release();
    // Zero here also shows that the pin and type helpers left no reference behind.
    EXPECT_EQ(filter->Release(), 0u);
}

// Codings without a media type must give GUID_NULL, including 0x87 and 0xEB, which lie right
// beside known ones. Several codings may share a subtype, as 0x84 and 0xA1 do.
TEST(DiscnavTypes, CodingsFormatsRatesAndAspects) {
    struct Case {
        uint32_t coding;
        const GUID* subtype;
    } codings[] = {
        {0x02, &MEDIASUBTYPE_MPEG2_VIDEO},
        {0x1B, &MEDIASUBTYPE_BdH264},
        {0x20, &MEDIASUBTYPE_BdMvc},
        {0x80, &MEDIASUBTYPE_BdLpcm},
        {0x81, &MEDIASUBTYPE_DOLBY_AC3},
        {0x82, &MEDIASUBTYPE_BdDts},
        {0x83, &MEDIASUBTYPE_BdTrueHD},
        {0x84, &MEDIASUBTYPE_BdEac3},
        {0xA1, &MEDIASUBTYPE_BdEac3},
        {0x85, &MEDIASUBTYPE_BdDtsHD},
        {0x86, &MEDIASUBTYPE_BdDtsHD},
        {0x90, &MEDIASUBTYPE_PGStream192},
        {0x91, &MEDIASUBTYPE_IGStream192},
        {0x92, &MEDIASUBTYPE_TextSTStream192},
        {0xA2, &MEDIASUBTYPE_BdDtsExpress},
        {0xEA, &MEDIASUBTYPE_BdVc1},
        {0x01, &GUID_NULL},
        {0xEB, &GUID_NULL},
        {0x00, &GUID_NULL},
        {0x87, &GUID_NULL},
    };
    for (const Case& c : codings) EXPECT_EQ(BdSubtypeOf(c.coding), *c.subtype) << c.coding;

    // The frame time is in 100 ns units: rate 6 gives 200000, which is 50 frames a second. The
    // rows with rates 0, 5 and 8 expect the same 416666 as rate 2, and formats 0 and 9 expect 1920
    // by 1080.
    struct Video {
        uint32_t format, rate, aspect;
        LONG width, height;
        REFERENCE_TIME frame;
        DWORD ax, ay;
    } videos[] = {
        {5, 6, 3, 1280, 720, 200000, 16, 9},  {1, 1, 2, 720, 480, 417083, 4, 3},
        {2, 3, 3, 720, 576, 400000, 16, 9},   {3, 4, 3, 720, 480, 333666, 16, 9},
        {4, 7, 3, 1920, 1080, 166833, 16, 9}, {6, 2, 2, 1920, 1080, 416666, 4, 3},
        {7, 0, 3, 720, 576, 416666, 16, 9},   {0, 5, 3, 1920, 1080, 416666, 16, 9},
        {9, 8, 3, 1920, 1080, 416666, 16, 9},
    };
    for (const Video& v : videos) {
        BdVideoAttr attr{0xEA, v.rate, v.format, v.aspect, BdPictureSize(v.format), 0, 1, 0};
        // The graphics type carries the picture size, frame time and aspect of the video it lies
        // over, so both types go through the same checks.
        for (const CMediaType& mt : {BdVideoType(attr), BdGraphicsType(attr)}) {
            MPEG2VIDEOINFO vi = VideoInfo(mt);
            EXPECT_EQ(vi.hdr.bmiHeader.biWidth, v.width) << v.format;
            EXPECT_EQ(vi.hdr.bmiHeader.biHeight, v.height) << v.format;
            EXPECT_EQ(vi.hdr.AvgTimePerFrame, v.frame) << v.rate;
            EXPECT_EQ(vi.hdr.dwPictAspectRatioX, v.ax);
            EXPECT_EQ(vi.hdr.dwPictAspectRatioY, v.ay);
        }
        EXPECT_EQ(*BdVideoType(attr).Subtype(), MEDIASUBTYPE_BdVc1);
        // The graphics subtype stays the same although the attributes name a video coding.
        EXPECT_EQ(*BdGraphicsType(attr).Subtype(), MEDIASUBTYPE_PGStream192);
    }
    CMediaType audio = BdAudioType(0x86);
    EXPECT_EQ(*audio.Subtype(), MEDIASUBTYPE_BdDtsHD);
    EXPECT_EQ(audio.FormatLength(), 18u);
}

TEST(DiscnavLog, LongLinesAreCutAndEndWithANewline) {
    std::string text(2000, 'x');
    char line[1024];
    // FormatDebugLine takes a va_list, so a variadic wrapper is needed to build one.
    auto format = [&](const char* f, ...) {
        va_list args;
        va_start(args, f);
        size_t n = FormatDebugLine(line, sizeof line, f, args);
        va_end(args);
        return n;
    };
    // The 1024 bytes hold 1022 characters of text, the newline and the terminator. The returned
    // length counts the newline but not the terminator.
    EXPECT_EQ(format("%s", text.c_str()), 1023u);
    EXPECT_EQ(line[1021], 'x');
    EXPECT_EQ(line[1022], '\n');
    EXPECT_EQ(line[1023], 0);
    EXPECT_EQ(format("[BDMV Filter] %d", 7), 16u);
    EXPECT_STREQ(line, "[BDMV Filter] 7\n");
}

// A time code holds two decimal digits a byte, from the top: frames, seconds, minutes, hours.
// 0x12593401 is 12 frames, 59 s, 34 min, 1 h, and 12 frames at 25 a second are 480 ms. A rate of 0
// gives 0 ms, and a negative value reads like its positive one.
TEST(DiscnavTimes, TimecodesAndRecordingTimes) {
    struct Code {
        int32_t value;
        uint32_t rate;
        int h, m, s, ms;
    } codes[] = {
        {0x12593401, 25, 1, 34, 59, 480},  // frames 12 at 25
        {0x00000000, 0, 0, 0, 0, 0},
        {-0x00010203, 30, 3, 2, 1, 0},
        {0x2A000000 | 0x0A0A0A, 25, 0, 0, 0, 0},  // digits above 9 give 0
        {0x30000000, 60, 0, 0, 0, 500},
    };
    for (const Code& c : codes) {
        uint8_t h = 0, m = 0, s = 0;
        uint16_t ms = 0;
        ConvertTimecode(c.value, c.rate, &h, &m, &s, &ms);
        EXPECT_EQ(std::vector<int>({h, m, s, ms}), std::vector<int>({c.h, c.m, c.s, c.ms}))
            << std::hex << c.value;
    }
    const char* old = std::getenv("TZ");
    // Copied because the setenv call below may invalidate the pointer getenv returned.
    std::string saved = old ? old : "";
    setenv("TZ", "UTC", 1);
    // Makes the C library take up the new zone, so the expected values do not depend on the
    // machine's own.
    tzset();
    // 2020-06-01 12:00:00 = seconds since 1904 = unix + 2,082,844,800.
    const uint32_t base = 1591012800u + 2082844800u;
    // Bits 1 to 4 hold whole hours, bit 0 adds a half hour, bit 5 makes the offset negative and
    // bit 6 adds one hour. 0x13 is thus 9 h 30 min, and 0x52 is 9 h plus 1 h.
    struct Zone {
        uint8_t byte;
        int64_t offset;
    } zones[] = {{0x00, 0},         {0x12, 9 * 3600},        {0x13, 9 * 3600 + 1800},
                 {0x32, -9 * 3600}, {0x52, 9 * 3600 + 3600}, {0x40, 3600}};
    for (const Zone& z : zones) {
        // The zone byte comes first, then two bytes of year, month, day, hour, minute and second.
        // The year is filled in by memcpy because it starts at an odd offset.
        uint8_t meta[8] = {z.byte, 0, 0, 6, 1, 12, 0, 0};
        const uint16_t year = 2020;
        std::memcpy(meta + 1, &year, 2);
        EXPECT_EQ(BdRecordingTime(meta), static_cast<uint32_t>(base + z.offset)) << +z.byte;
    }
    // A variable that was not set must be removed again, since an empty TZ is not the same as
    // none.
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
