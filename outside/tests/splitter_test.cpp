// The program list layout and the splitter classes' table.
#include <gtest/gtest.h>

#include <memory>

#include "av_input.h"
#include "program_list.h"
#include "splitter_kinds.h"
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
