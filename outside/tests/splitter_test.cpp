// The program list layout and the splitter classes' table.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "av_input.h"
#include "program_list.h"
#include "splitter_kinds.h"
#include "subtitle_api/ycc_convert.h"
#include "subtitle_bitmap.h"
#include "subtitle_text.h"
#include "test_media.h"
#include "testsupport/export_check.h"

namespace {

using outside_splitters::CAvInput;
using outside_splitters::CProgramList;
using outside_test::CMemorySource;
using outside_test::MediaPath;
using outside_test::ReadBytes;

TEST(ProgramList, InputWithoutProgramsGivesOneProgramOfAllTracks) {
    CAvInput input(std::make_unique<CMemorySource>(ReadBytes(MediaPath("h264_aac.mp4"))));
    ASSERT_EQ(S_OK, input.Open("mov,mp4"));
    CProgramList list;
    list.Build(input.Context(), {0, 1}, {SPLITTER_TRACK_VIDEO, SPLITTER_TRACK_AUDIO});
    SplitterProgramInfo* p = list.Head();
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(nullptr, p->next);
    EXPECT_EQ(0, p->programIndex);
    EXPECT_EQ(0, p->programNumber);
    EXPECT_EQ(1, p->selected);
    SplitterTrackInfo* v = p->firstTrack;
    ASSERT_NE(nullptr, v);
    SplitterTrackInfo* a = v->next;
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(nullptr, a->next);
    EXPECT_EQ(SPLITTER_TRACK_VIDEO, v->kind);
    EXPECT_EQ(SPLITTER_TRACK_AUDIO, a->kind);
    EXPECT_EQ(0, v->streamIndex);
    EXPECT_EQ(1, a->streamIndex);
    EXPECT_EQ(1, v->selected);
    EXPECT_EQ(1, a->selected);
    EXPECT_EQ(0, v->reserved);
    // MP4 track ids name the tracks.
    EXPECT_EQ(1, v->streamId);
    EXPECT_EQ(2, a->streamId);

    // A switch names a program and tracks; one naming none fails.
    ProgramSwitchRequest request = {-1, 0, 1, 2, -2};
    EXPECT_TRUE(list.Select(request));
    request.programIndex = 5;
    EXPECT_FALSE(list.Select(request));
}

// Packets of each text codec become one UTF-16 text with CR LF line ends;
// damaged ones give the text they hold or none, never bytes past their end.
TEST(SubtitleText, PacketsBecomeOneUtf16Text) {
    struct Case {
        AVCodecID codec;
        std::string packet;
        std::u16string text;  // empty: no sample
    } const cases[] = {
        {AV_CODEC_ID_SUBRIP, "one\ntwo\n", u"one\r\ntwo"},
        {AV_CODEC_ID_SUBRIP, "one\r\ntwo\rthree", u"one\r\ntwo\r\nthree"},
        {AV_CODEC_ID_WEBVTT, "caf\xC3\xA9 \xF0\x9F\x8E\xAC", u"caf\u00E9 \U0001F3AC"},
        {AV_CODEC_ID_SUBRIP, "bad \xC3 end \xE2\x82", u"bad \uFFFD end \uFFFD\uFFFD"},
        {AV_CODEC_ID_ASS, "0,0,Default,,0,0,0,,{\\i1}a\\Nb{\\i0}, c", u"a\r\nb, c"},
        {AV_CODEC_ID_ASS, "0,0,Default,,0,0", u""},
        {AV_CODEC_ID_ASS, "0,0,Default,,0,0,0,,{unclosed", u"{unclosed"},
        {AV_CODEC_ID_MOV_TEXT,
         std::string("\0\x03"
                     "abcdef",
                     8),
         u"abc"},
        {AV_CODEC_ID_MOV_TEXT,
         std::string("\0\x40"
                     "ab",
                     4),
         u"ab"},
        {AV_CODEC_ID_MOV_TEXT, std::string("\0", 1), u""},
        {AV_CODEC_ID_SUBRIP, "\n\n", u""},
        {AV_CODEC_ID_DVD_SUBTITLE, "text", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.packet);
        std::vector<uint8_t> bytes(c.packet.begin(), c.packet.end());
        const auto got = outside_splitters::SubtitleTextSample(c.codec, bytes.data(), bytes.size());
        std::vector<uint8_t> want;
        if (!c.text.empty()) {
            for (char16_t ch : c.text)
                want.insert(want.end(), {uint8_t(ch & 0xFF), uint8_t(ch >> 8)});
            want.insert(want.end(), {0, 0});
        }
        EXPECT_EQ(want, got);
    }
}

// A DVD track's description: its size and its palette (turned into the
// decoder's Y, Cr, Cb); damaged lines leave the defaults (the video's size,
// no palette).
TEST(SubtitleBitmap, DvdDescriptionGivesSizeAndPalette) {
    const std::string palette =
        "palette: ff0000, 00ff00, 0000ff, ffffff, 000000, 808080, 102030, 405060, "
        "708090, a0b0c0, d0e0f0, 111111, 222222, 333333, 444444, 555555\n";
    struct Case {
        std::string text;
        LONG width, height;
        bool hasPalette;
    } const cases[] = {
        {"size: 720x576\norg: 0, 0\n" + palette, 720, 576, true},
        {palette, 320, 240, true},                                 // the video's size
        {"size: 99999x576\n", 320, 240, false},                    // too large
        {"size: 720x\npalette: ff0000, 00ff\n", 320, 240, false},  // cut short
        {"size:720x480", 720, 480, false},
        {"", 320, 240, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto s = outside_splitters::ParseDvdSubpictureSettings(
            reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size(), 320, 240);
        EXPECT_EQ(c.width, s.width);
        EXPECT_EQ(c.height, s.height);
        ASSERT_EQ(c.hasPalette, s.hasPalette);
        if (!c.hasPalette) continue;
        const uint32_t rgb[3] = {0xFF0000, 0x00FF00, 0x0000FF};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(0, s.palette[4 * i]);
            const uint32_t back = subtitle_ycc::YCrCbToRgb(
                s.palette[4 * i + 1], s.palette[4 * i + 2], s.palette[4 * i + 3], false);
            for (int shift = 0; shift < 24; shift += 8)
                EXPECT_NEAR(int(rgb[i] >> shift & 0xFF), int(back >> shift & 0xFF), 3) << i;
        }
    }
    EXPECT_EQ(720, outside_splitters::ParseDvdSubpictureSettings(nullptr, 5, 0, 0).width);
}

// Units of every size become whole packs: a pack header, one PES of
// private stream 1 (sub-stream 0x20, the time only on the first) and
// padding to 2048 bytes; their payloads joined give the unit back.
TEST(SubtitleBitmap, DvdUnitsBecomeWholePacks) {
    for (size_t size : {size_t{1}, size_t{2019}, size_t{2020}, size_t{2015}, size_t{2017},
                        size_t{4044}, size_t{9000}}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> unit(size);
        for (size_t i = 0; i < size; ++i) unit[i] = static_cast<uint8_t>(i * 7 + 1);
        const auto packs = outside_splitters::DvdSubpicturePacks(unit.data(), size, true, 20000000);
        std::vector<uint8_t> joined;
        for (size_t n = 0; n < packs.size(); ++n) {
            const auto& p = packs[n];
            ASSERT_EQ(2048u, p.size());
            ASSERT_EQ(0xBAu, p[3]);
            const uint8_t* pes = p.data() + 14;
            ASSERT_EQ(0xBDu, pes[3]);
            const size_t end = 14 + 6 + (size_t(pes[4]) << 8 | pes[5]);
            const size_t headerLength = pes[8];
            EXPECT_EQ(n == 0 ? 5u : 0u, headerLength);
            if (n == 0) {
                const uint64_t pts = uint64_t(pes[9] & 0x0E) << 29 | uint64_t(pes[10]) << 22 |
                                     uint64_t(pes[11] & 0xFE) << 14 | uint64_t(pes[12]) << 7 |
                                     pes[13] >> 1;
                EXPECT_EQ(180000u, pts);
            }
            ASSERT_EQ(0x20u, pes[9 + headerLength]);
            ASSERT_LE(end, 2048u);
            joined.insert(joined.end(), p.begin() + 14 + 10 + long(headerLength),
                          p.begin() + long(end));
            if (end < 2048) {  // the rest is one padding packet
                ASSERT_GE(2048 - end, 6u);
                EXPECT_EQ(0xBEu, p[end + 3]);
                EXPECT_EQ(2048 - end - 6, size_t(p[end + 4]) << 8 | p[end + 5]);
            }
        }
        EXPECT_TRUE(joined == unit);
    }
    EXPECT_TRUE(outside_splitters::DvdSubpicturePacks(nullptr, 0, false, 0).empty());
}

TEST(SplitterKinds, EveryOutsideClassHasItsFormats) {
    int count = 0;
    const outside_splitters::SplitterKind* kinds = outside_splitters::SplitterKinds(&count);
    ASSERT_EQ(10, count);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(&kinds[i], outside_splitters::FindSplitterKind(*kinds[i].clsid));
        EXPECT_NE(nullptr, kinds[i].formats);
    }
    const auto* h265 = outside_splitters::FindSplitterKind(CLSID_H265SourceFilter);
    ASSERT_NE(nullptr, h265);
    EXPECT_TRUE(h265->fileSource);
    EXPECT_TRUE(outside_splitters::FindSplitterKind(CLSID_VelquinMatroskaSplitter)->containerParam);
    EXPECT_EQ(nullptr, outside_splitters::FindSplitterKind(GUID_NULL));
}

}  // namespace

namespace {

// FFmpeg's libraries leave process-wide state behind when they are unmapped,
// so the module never is: a host that frees it keeps it mapped.
TEST(SplitterModule, StaysMappedAfterItsLastRelease) {
    const std::string path = testsupport::ModulePath("outside_splitters.so");
    void* first = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, first) << dlerror();
    ASSERT_EQ(0, dlclose(first));
    void* again = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(nullptr, again);
    if (again) dlclose(again);
}

}  // namespace
