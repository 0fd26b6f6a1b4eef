// Ravoparts' module data and the memory allocator it hands out.
#include "dshow/dshow.h"
#include "parts_fixture.h"

namespace {

// Checks what the Ravoparts module reports about itself, then takes one allocator through its
// life: properties, commit, buffer, decommit, release. Both tests reach the module through
// Parts(), and the templates are compared by index, so their order matters.
TEST(PartsModuleTest, VersionAndTemplates) {
    ASSERT_TRUE(Parts().Loaded());
    DWORD version[4] = {};
    ASSERT_EQ(S_OK, Parts().getVersion(version));
    EXPECT_EQ(3u, version[3]);
    const GUID* categories = nullptr;
    const CFactoryTemplate* templates = nullptr;
    int count = 0;
    ASSERT_EQ(S_OK, Parts().getRegisterInfo(&categories, &templates, &count));
    ASSERT_EQ(3, count);
    const GUID* ids[] = {&CLSID_RavoSystemClock, &CLSID_RavoMemoryAllocator,
                         &CLSID_RavoSeekingPassThru};
    const char16_t* names[] = {u"Ravo System Clock", u"Ravo Memory Allocator",
                               u"Ravo Seeking Pass Thru"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(*templates[i].m_ClsID == *ids[i]);
        // Built into a string so that the characters are compared and not the pointers.
        EXPECT_EQ(std::u16string(names[i]), templates[i].m_Name);
        EXPECT_TRUE(categories[i] == CATID_RavoComponent);
    }
}

TEST(PartsModuleTest, MemoryAllocatorHandsOutBuffers) {
    IMemAllocator* allocator = MakePart<IMemAllocator>(CLSID_RavoMemoryAllocator);
    ASSERT_NE(nullptr, allocator);
    ALLOCATOR_PROPERTIES want = {2, 10, 3, 0}, got = {};
    ASSERT_EQ(S_OK, allocator->SetProperties(&want, &got));
    // The requested 10 bytes are rounded up to a multiple of the alignment 3, which gives 12.
    EXPECT_EQ(12, got.cbBuffer);
    ASSERT_EQ(S_OK, allocator->Commit());
    IMediaSample* sample = nullptr;
    ASSERT_EQ(S_OK, allocator->GetBuffer(&sample, nullptr, nullptr, 0));
    EXPECT_EQ(12, sample->GetSize());
    // The sample goes back first, as one still in use would keep the allocator from reaching a
    // count of 0.
    sample->Release();
    EXPECT_EQ(S_OK, allocator->Decommit());
    EXPECT_EQ(0u, allocator->Release());
}

}  // namespace
