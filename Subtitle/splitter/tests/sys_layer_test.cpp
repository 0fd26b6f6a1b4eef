// The file, search and thread helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "subtitle/sys_layer.h"
#include "test_files.h"

namespace {

// Exercises the wrappers against real folders, files, events and threads. Each file or search test
// begins with its own folder and builds paths by plain concatenation, which works because TestDir
// ends the path with a slash. Written bytes are checked through this separate reader instead of
// SysFileRead, so a writing error can't be hidden by a matching reading error. Return values
// follow no single convention: closing a file gives 1, while closing an event or a thread gives 0.
std::string ReadBack(const std::string& path) { return testsupport::ReadText(path); }

TEST(SysFileTest, WriteBehindKeepsEveryByteInOrder) {
    const std::string dir = TestDir("writebehind");
    // Exactly one buffer goes through the buffers; one byte more goes straight out.
    for (LONG chunk :
         {LONG(kSysWriteBehindBufferSize), LONG(kSysWriteBehindBufferSize + 1), LONG(7000)}) {
        const std::string path = dir + std::to_string(chunk);
        SysFile* f = SysFileOpen(path.c_str(), SYS_OPEN_WRITE_BEHIND);
        ASSERT_NE(f, nullptr);
        std::string want;
        // Each round writes its own letter, 'a' to 'i', so a lost, repeated or swapped block
        // changes the result even when the total length is right.
        for (int round = 0; round < 9; ++round) {
            std::string data(size_t(chunk), char('a' + round));
            ASSERT_EQ(SysFileWrite(f, data.data(), chunk), chunk);
            want += data;
        }
        // Asked before the close, so position and size must count every byte accepted so far,
        // wherever it is held. For the 7000-byte chunk both are 63000.
        EXPECT_EQ(SysFileTell(f), LONG(want.size()));
        EXPECT_EQ(SysFileGetSize(f), LONG(want.size()));
        EXPECT_EQ(SysFileRead(f, want.data(), 1), 0);  // write-only
        EXPECT_EQ(SysFileClose(f), 1);
        // Compared as a bool so that a failure prints the chunk size and not the whole content.
        EXPECT_TRUE(ReadBack(path) == want) << chunk;
    }
}

TEST(SysFileTest, ModesAndSeekOrigins) {
    const std::string dir = TestDir("modes");
    const std::string path = dir + "f";
    // Opening for reading must not create the file. This relies on the folder being fresh.
    EXPECT_EQ(SysFileOpen(path.c_str(), SYS_OPEN_READ), nullptr);
    SysFile* f = SysFileOpen(path.c_str(), SYS_OPEN_APPEND);  // created empty
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(SysFileTell(f), 0);
    EXPECT_EQ(SysFileWrite(f, "0123456789", 10), 10);
    SysFileClose(f);
    f = SysFileOpen(path.c_str(), SYS_OPEN_SHARED_RW);
    // This mode keeps the existing content and starts at its end, hence 10.
    EXPECT_EQ(SysFileTell(f), 10);
    // The rows run in order on one handle. Origin 1 counts from the end (10 - 2 = 8) and origin 2
    // from the current position (8 - 4 = 4), the reverse of SEEK_CUR and SEEK_END. Origins 3 and
    // -1 fall back to the start.
    const struct {
        int origin;
        LONG offset;
        LONG pos;
    } seeks[] = {{0, 3, 3}, {1, -2, 8}, {2, -4, 4}, {3, 1, 1}, {-1, 6, 6}};
    for (const auto& s : seeks) {
        ASSERT_EQ(SysFileSeek(f, s.origin, s.offset), 0);
        EXPECT_EQ(SysFileTell(f), s.pos) << s.origin;
    }
    char c = 0;
    EXPECT_EQ(SysFileRead(f, &c, 1), 1);
    // The last seek left the position at 6, where the digit equals its offset.
    EXPECT_EQ(c, '6');
    SysFileClose(f);
    EXPECT_EQ(SysFileExists(path.c_str()), 1);
    EXPECT_EQ(SysFileExists(dir.c_str()), 0);
    EXPECT_NE(SysDirExists(dir.c_str()), 0);
    EXPECT_EQ(SysDirExists(path.c_str()), 0);
    EXPECT_NE(SysDirCreate((dir + "sub").c_str()), 0);
    EXPECT_EQ(SysFileGetSize(nullptr), 0);
}

TEST(SysFindTest, ListsFilesOfAFolderWithItsPrefix) {
    const std::string dir = TestDir("find");
    WriteBytes(dir + "a.srt", "x");
    WriteBytes(dir + "b.smi", "y");
    SysDirCreate((dir + "folder").c_str());
    const struct {
        int kind;
        std::set<std::string> names;
    } cases[] = {
        {SYS_FIND_FILES, {dir + "a.srt", dir + "b.smi"}},
        {SYS_FIND_DIRS, {dir + "folder"}},
        {SYS_FIND_BOTH, {dir + "a.srt", dir + "b.smi", dir + "folder"}},
    };
    for (const auto& c : cases) {
        // SysFindOpen takes a pointer to non-const, so it gets a copy of the constant table value.
        int kind = c.kind;
        SysFind* find = SysFindOpen(dir.c_str(), &kind);
        ASSERT_NE(find, nullptr);
        std::set<std::string> got;
        char path[1024];
        int entryKind = -1;
        while (SysFindNext(find, path, &entryKind)) {
            const std::string name = path;
            // Testing the last character is enough because no name created here ends in a dot.
            if (name.back() == '.') continue;  // "." and ".." when listed
            got.insert(name);
            EXPECT_EQ(entryKind, name == dir + "folder" ? 1 : 0);
        }
        SysFindClose(find);
        EXPECT_EQ(got, c.names) << c.kind;
    }
    int kind = SYS_FIND_FILES;
    SysFind* none = SysFindOpen((dir + "nothing/").c_str(), &kind);
    // A search that matches nothing still yields a handle, which has to be closed; only the first
    // SysFindNext shows that it is empty.
    ASSERT_NE(none, nullptr);
    char path[1024];
    EXPECT_EQ(SysFindNext(none, path, &kind), 0);
    SysFindClose(none);
    SysFindClose(nullptr);
}

DWORD WINAPI SetFlag(void* arg) {
    *static_cast<int*>(arg) = 1;
    return 0;
}

TEST(SysSyncTest, WrappersAndNullHandles) {
    // Null handles give 2, which stays distinct from 0 for success and 1 for a wait that timed
    // out.
    EXPECT_EQ(SysCritSecEnter(nullptr), 2);
    EXPECT_EQ(SysEventSet(nullptr), 2);
    EXPECT_EQ(SysEventWait(nullptr, 0), 2);
    EXPECT_EQ(SysThreadCreate(nullptr, nullptr), nullptr);
    HANDLE ev = SysEventCreate(1);
    ASSERT_NE(ev, nullptr);
    // The new event starts unsignalled, so this wait must run out.
    EXPECT_EQ(SysEventWait(ev, 10), 1);
    EXPECT_EQ(SysEventSet(ev), 0);
    EXPECT_EQ(SysEventWait(ev, 1000), 0);
    EXPECT_EQ(SysEventClose(ev), 0);
    int flag = 0;
    HANDLE t = SysThreadCreate(SetFlag, &flag);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(SysThreadResume(t), 0);
    EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
    // The plain int needs no lock here: the wait above succeeded only because the thread had
    // ended.
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(SysThreadClose(t), 0);
    CRITICAL_SECTION* cs = SysCritSecCreate();
    EXPECT_EQ(SysCritSecEnter(cs), 0);
    EXPECT_EQ(SysCritSecLeave(cs), 0);
    EXPECT_EQ(SysCritSecDelete(cs), 0);
}

}  // namespace
