// The program list layout and the splitter classes' table.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "av_input.h"
#include "program_list.h"
#include "splitter_kinds.h"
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
