/*
 * Exercises the Win32 file, search, temporary-name and special-folder calls against real files
 * below the fixture's root. Contents are prepared and checked with ReadAll, WriteAll and
 * std::filesystem, so a result does not rest on the calls under test. Many tests walk a table of
 * cases that reuse one path, which makes the cleanup between rows matter. GetLastError is read
 * before another API call can change it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/host_root_test.h"
#include "win32/file.h"
#include "win32/folders.h"
#include "win32/sync.h"
#include "win32/text.h"
#include "testsupport/bytes.h"

namespace fs = std::filesystem;

namespace {

std::u16string W(const std::string& s) { return win32::Utf8ToUtf16(s); }

std::string ReadAll(const std::string& p) { return testsupport::ReadText(p); }

void WriteAll(const std::string& p, const std::string& text) { testsupport::WriteBytes(p, text); }

// P gives the native path of a name below root; W turns such a path into UTF-16 for the wide
// calls.
class Files : public testsupport::HostRootTest {
protected:
    std::string P(const std::string& name) { return root + "/" + name; }
};

// Pairs each of the five creation modes with an existing and a missing file. A null "after" means
// that the file must not exist at the end.
TEST_F(Files, CreationModes) {
    struct Case {
        DWORD creation;
        bool exists;
        bool ok;
        DWORD error;        // GetLastError afterwards
        const char* after;  // content afterwards
    } cases[] = {
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
        {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
        {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
    };
    for (const Case& c : cases) {
        std::string p = P("mode.bin");
        // All rows share one name, so what the last row left is removed first.
        fs::remove(p);
        if (c.exists) WriteAll(p, "old");
        // A marker value shows that a successful open sets the last error too: rows expecting
        // ERROR_SUCCESS would otherwise read 0xBAD.
        SetLastError(0xBAD);
        HANDLE h = CreateFileA(p.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, c.creation,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        std::string label = std::to_string(c.creation) + (c.exists ? " exists" : " missing");
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.ok) << label;
        EXPECT_EQ(GetLastError(), c.error) << label;
        // The handle shares nothing, so it is closed before the next row opens the same path.
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        if (c.after)
            EXPECT_EQ(ReadAll(p), c.after) << label;
        else
            EXPECT_FALSE(fs::exists(p)) << label;
    }
    // OPEN_ALWAYS may create the file but not the folders above it, and a missing folder has its
    // own error code.
    HANDLE h = CreateFileA(P("no/such/folder.bin").c_str(), GENERIC_READ, 0, nullptr, OPEN_ALWAYS,
                           0, nullptr);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    fs::create_directories(P("folder"));
    // A folder cannot be opened like a file when no flag asks for it.
    EXPECT_EQ(CreateFileA(P("folder").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

// Two opens are compatible only if each one's access is allowed by the other's share mode. A
// writer sharing read, followed by a reader sharing only read, fails because the reader does not
// tolerate the writer; adding FILE_SHARE_WRITE to the reader makes it work. A handle with no
// access at all blocks nobody.
TEST_F(Files, SharingAmongOpenHandles) {
    const DWORD R = GENERIC_READ, Wr = GENERIC_WRITE, SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE;
    struct Case {
        DWORD access1, share1, access2, share2;
        bool ok;
    } cases[] = {
        {R, SR, R, SR, true},       {R, SR, Wr, SR, false},
        {R, SR | SW, Wr, SR, true}, {Wr, SR, R, SR, false},
        {Wr, SR, R, SR | SW, true}, {R, 0, R, SR, false},
        {0, 0, R | Wr, 0, true},    {R | Wr, SR | SW, R | Wr, SR | SW, true},
    };
    std::string p = P("shared.bin");
    WriteAll(p, "x");
    for (const Case& c : cases) {
        HANDLE a = CreateFileA(p.c_str(), c.access1, c.share1, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(a, INVALID_HANDLE_VALUE);
        std::u16string wp = W(p);
        // The second open uses the wide call, so both variants have to see the same set of open
        // handles.
        HANDLE b = CreateFileW(wp.c_str(), c.access2, c.share2, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(b != INVALID_HANDLE_VALUE, c.ok)
            << c.access1 << "/" << c.share1 << " then " << c.access2 << "/" << c.share2;
        if (b == INVALID_HANDLE_VALUE)
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        else
            CloseHandle(b);
        // Left open, this handle would take part in the next row's check.
        CloseHandle(a);
    }
    // Deleting needs the open handles to share delete access.
    HANDLE a = CreateFileA(p.c_str(), R, SR, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_FALSE(DeleteFileA(p.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // Renaming needs delete sharing just as deletion does.
    EXPECT_FALSE(MoveFileA(p.c_str(), P("moved.bin").c_str()));
    CloseHandle(a);
    a = CreateFileA(p.c_str(), R, SR | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    // The delete succeeds while a handle is still open. On Windows the name may last until the
    // final close, so the file is looked for only after CloseHandle.
    EXPECT_TRUE(DeleteFileA(p.c_str()));
    CloseHandle(a);
    EXPECT_FALSE(fs::exists(p));
}

// One handle goes through the whole test, so each expected value depends on the file position left
// by the step before.
TEST_F(Files, ReadWriteSeekAndSize) {
    std::string p = P("data.bin");
    HANDLE h =
        CreateFileA(p.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    EXPECT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
    EXPECT_EQ(n, 10u);
    // Writing left the position at 10. From 2, reading three bytes gives "234" and leaves 5, and
    // one step back is 4.
    EXPECT_EQ(SetFilePointer(h, 2, nullptr, FILE_BEGIN), 2u);
    char buf[16] = {};
    EXPECT_TRUE(ReadFile(h, buf, 3, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "234");
    EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_CURRENT), 4u);
    LARGE_INTEGER d, pos;
    // Three before the end of ten bytes is 7, so a request for 16 bytes gets only "789".
    d.QuadPart = -3;
    EXPECT_TRUE(SetFilePointerEx(h, d, &pos, FILE_END));
    EXPECT_EQ(pos.QuadPart, 7);
    EXPECT_TRUE(ReadFile(h, buf, 16, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "789");
    EXPECT_TRUE(ReadFile(h, buf, 16, &n, nullptr));  // end of file: success, nothing read
    EXPECT_EQ(n, 0u);
    // The position is 10, so -20 would land at -10, before the start of the file.
    EXPECT_EQ(SetFilePointer(h, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
    LONG high = 0;
    EXPECT_EQ(SetFilePointer(h, 5, &high, FILE_BEGIN), 5u);
    // Cuts the file at the current position, which the seek just set to 5.
    EXPECT_TRUE(SetEndOfFile(h));
    // Starts at 1 so that a 0 afterwards shows the call wrote it.
    DWORD sizeHigh = 1;
    EXPECT_EQ(GetFileSize(h, &sizeHigh), 5u);
    EXPECT_EQ(sizeHigh, 0u);
    LARGE_INTEGER size;
    EXPECT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(size.QuadPart, 5);
    EXPECT_TRUE(FlushFileBuffers(h));
    CloseHandle(h);
    EXPECT_EQ(ReadAll(p), "01234");

    h = CreateFileA(p.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // The handle was opened for reading only; the file's own permissions play no part.
    EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(h);
    // Nothing may be opened between the close and this read, or the old handle value could be in
    // use again.
    EXPECT_FALSE(ReadFile(h, buf, 1, &n, nullptr));  // closed
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    // No delete call is made: closing the handle is what removes the file.
    h = CreateFileA(p.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    CloseHandle(h);
    EXPECT_FALSE(fs::exists(p));
}

// Drive C: is the folder drive_c below the root, and names match whatever their case.
TEST_F(Files, DriveLettersAndCaseInsensitivePaths) {
    EXPECT_TRUE(CreateDirectoryW(u"C:\\Data", nullptr));
    EXPECT_FALSE(CreateDirectoryW(u"C:\\Data", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // The existing folder is found under another spelling, while the new file keeps the case it
    // was created with. The native path checked below shows both: Data/Notes.TXT.
    HANDLE h =
        CreateFileW(u"c:\\DATA\\Notes.TXT", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_TRUE(fs::exists(root + "/drive_c/Data/Notes.TXT"));
    // Forward slashes and a third spelling must reach the same file.
    h = CreateFileW(u"C:/data/notes.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);

    struct Case {
        const char* in;
        std::string out;
    } cases[] = {
        {"C:\\Program Files\\x", root + "/drive_c/Program Files/x"},
        {"d:foo", root + "/drive_d/foo"},
        {"/tmp\\a\\b", "/tmp/a/b"},
        {"rel\\x", "rel/x"},
    };
    for (const Case& c : cases) {
        char out[1024];
        // Drive paths go below the root, and "d:foo" counts from the top of its drive. Paths
        // without a drive letter only have their separators changed.
        win32::NativePath(c.in, out, sizeof(out));
        EXPECT_EQ(std::string(out), c.out) << c.in;
    }
    // Filled beforehand, so the empty result shows that a path too long for the buffer clears it
    // instead of being cut short.
    char tiny[4] = "abc";
    win32::NativePath("C:\\long path", tiny, sizeof(tiny));
    EXPECT_EQ(std::string(tiny), "");
}

TEST_F(Files, CopyMoveDeleteAndFolders) {
    WriteAll(P("a.txt"), "alpha");
    WriteAll(P("b.txt"), "beta");
    std::u16string a = W(P("a.txt")), b = W(P("b.txt")), c = W(P("c.txt"));
    // TRUE asks the copy to fail if the target exists; with FALSE the target is overwritten.
    EXPECT_FALSE(CopyFileW(a.c_str(), b.c_str(), TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_TRUE(CopyFileW(a.c_str(), b.c_str(), FALSE));
    EXPECT_EQ(ReadAll(P("b.txt")), "alpha");
    // A move never replaces the target here, and it reports a different code from the copy above.
    EXPECT_FALSE(MoveFileW(a.c_str(), b.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(MoveFileW(a.c_str(), c.c_str()));
    EXPECT_FALSE(fs::exists(P("a.txt")));
    EXPECT_EQ(ReadAll(P("c.txt")), "alpha");
    // The file now goes by the name c, so its old name is missing.
    EXPECT_FALSE(DeleteFileW(a.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(DeleteFileW(c.c_str()));

    std::u16string dir = W(P("Dir"));
    EXPECT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
    EXPECT_EQ(GetFileAttributesW(dir.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(GetFileAttributesA(P("b.txt").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_EQ(GetFileAttributesA(P("none").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // DeleteFile refuses folders; RemoveDirectory is the call for them.
    EXPECT_FALSE(DeleteFileW(dir.c_str()));
    // One file inside is enough to keep the folder from being removed.
    WriteAll(P("Dir/inside"), "");
    EXPECT_FALSE(RemoveDirectoryW(dir.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
    // The name differs in case and separators from the file written above. Deleting it empties the
    // folder, so the removal that follows succeeds.
    EXPECT_TRUE(DeleteFileA(P("DIR\\INSIDE").c_str()));
    EXPECT_TRUE(RemoveDirectoryW(dir.c_str()));
    // Only the last level is ever created, and x/y does not exist.
    EXPECT_FALSE(CreateDirectoryA(P("x/y/z").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

// The names are compared as an ordered list: results must come sorted without regard to case, with
// "." and ".." first. "*.*" also matches names without a dot, and "*a*a*" needs two of the letter,
// so "a1.txt" is not in it. The error column is read only for patterns that find nothing.
TEST_F(Files, FindPatterns) {
    for (const char* n : {"alpha.txt", "Beta.TXT", "gamma.dat", "a1.txt", "noext"})
        WriteAll(P(n), "12");
    fs::create_directories(P("Sub"));
    struct Case {
        const char* pattern;
        std::vector<std::string> names;
        DWORD error;
    } cases[] = {
        {"*.txt", {"a1.txt", "alpha.txt", "Beta.TXT"}, 0},
        {"?1.*", {"a1.txt"}, 0},
        {"*", {".", "..", "a1.txt", "alpha.txt", "Beta.TXT", "gamma.dat", "noext", "Sub"}, 0},
        {"*.*", {".", "..", "a1.txt", "alpha.txt", "Beta.TXT", "gamma.dat", "noext", "Sub"}, 0},
        {"b*", {"Beta.TXT"}, 0},
        {"NOEXT", {"noext"}, 0},
        {"*a*a*", {"alpha.txt", "gamma.dat"}, 0},
        {"missing*", {}, ERROR_FILE_NOT_FOUND},
        {"nofolder\\*", {}, ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        std::u16string pattern = W(root + "\\" + c.pattern);
        WIN32_FIND_DATAW data;
        HANDLE h = FindFirstFileW(pattern.c_str(), &data);
        std::vector<std::string> found;
        if (h != INVALID_HANDLE_VALUE) {
            // FindFirstFile already fills in the first match, so it is recorded before asking for
            // the next.
            do {
                found.push_back(win32::Utf16ToUtf8(data.cFileName));
                if (found.back() == "Sub") {
                    EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
                }
                if (found.back() == "noext") {
                    // Each file was written with the two bytes "12".
                    EXPECT_EQ(data.nFileSizeLow, 2u);
                }
            } while (FindNextFileW(h, &data));
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
            EXPECT_TRUE(FindClose(h));
        } else {
            EXPECT_EQ(GetLastError(), c.error) << c.pattern;
        }
        // When the search fails to open, found is still empty and must equal the row's empty list.
        EXPECT_EQ(found, c.names) << c.pattern;
    }
    WIN32_FIND_DATAA narrow;
    HANDLE h = FindFirstFileA((root + "/gamma.*").c_str(), &narrow);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(narrow.cFileName, "gamma.dat");
    EXPECT_FALSE(FindNextFileA(h, &narrow));
    FindClose(h);
    // The search was closed just above, so closing it again must report failure.
    EXPECT_FALSE(FindClose(h));
}

TEST_F(Files, TempNamesAndCurrentFolder) {
    WCHAR temp[MAX_PATH];
    DWORD n = GetTempPathW(MAX_PATH, temp);
    std::string t = win32::Utf16ToUtf8(std::u16string(temp, n));
    EXPECT_EQ(t, root + "/temp/");
    EXPECT_TRUE(fs::is_directory(t));
    // A buffer that is too small gets the size needed, terminator included, whereas success
    // returns the length without it. temp is used again below, so this call must leave its text
    // alone.
    EXPECT_EQ(GetTempPathW(3, temp), n + 1);

    WCHAR name1[MAX_PATH], name2[MAX_PATH];
    // With 0 as the number the call picks one and creates the file, which is why a second call has
    // to give a different name.
    UINT u1 = GetTempFileNameW(temp, u"abcdef", 0, name1);
    UINT u2 = GetTempFileNameW(temp, u"abcdef", 0, name2);
    EXPECT_NE(u1, 0u);
    EXPECT_NE(u1, u2);
    std::string f1 = win32::Utf16ToUtf8(name1);
    EXPECT_TRUE(fs::exists(f1));
    // Only the first three characters of the prefix are used.
    EXPECT_EQ(fs::path(f1).filename().string().substr(0, 3), "abc");
    EXPECT_EQ(fs::path(f1).extension(), ".tmp");
    // A number given by the caller is used as it is, in hex, and no file is created.
    EXPECT_EQ(GetTempFileNameW(temp, u"x", 0x1234, name1), 0x1234u);
    EXPECT_EQ(win32::Utf16ToUtf8(name1), t + "x1234.tmp");
    EXPECT_FALSE(fs::exists(t + "x1234.tmp"));

    WCHAR cwd[4096];
    n = GetCurrentDirectoryW(4096, cwd);
    EXPECT_EQ(win32::Utf16ToUtf8(std::u16string(cwd, n)), fs::current_path().string());
}

TEST_F(Files, SpecialFoldersUnderTheRoot) {
    EXPECT_EQ(std::string(win32::HostRoot()), root);
    for (int csidl :
         {CSIDL_DESKTOP, CSIDL_PROGRAMS, CSIDL_PERSONAL, CSIDL_APPDATA, CSIDL_LOCAL_APPDATA,
          CSIDL_COMMON_APPDATA, CSIDL_WINDOWS, CSIDL_SYSTEM, CSIDL_PROGRAM_FILES, CSIDL_MYPICTURES,
          CSIDL_PROGRAM_FILES_COMMON, CSIDL_INTERNET_CACHE, CSIDL_FONTS}) {
        WCHAR path[MAX_PATH];
        // The create flag makes a missing folder, so the directory check below can demand that it
        // exists.
        ASSERT_EQ(SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, 0, path), 0)
            << csidl;
        std::string p = win32::Utf16ToUtf8(path);
        // rfind with position 0 tests for a prefix: the folder must lie below the root.
        EXPECT_EQ(p.rfind(root + "/", 0), 0u) << p;
        EXPECT_TRUE(fs::is_directory(p)) << p;
    }
    WCHAR path[MAX_PATH];
    // An unknown folder number is reported through the returned code.
    EXPECT_EQ(SHGetFolderPathW(nullptr, 0x7F, nullptr, 0, path), static_cast<HRESULT>(0x80070057u));
    SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, path);
    char native[1024];
    win32::NativePath("C:\\Program Files", native, sizeof(native));
    EXPECT_EQ(win32::Utf16ToUtf8(path), native);  // the folder and the drive path agree
    WCHAR windows[MAX_PATH];
    UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
    SHGetFolderPathW(nullptr, CSIDL_WINDOWS, nullptr, 0, path);
    EXPECT_EQ(std::u16string(windows, n), std::u16string(path));
    // Two units are too few, so the call answers the size needed: "/system32" adds nine to the
    // Windows path.
    EXPECT_EQ(GetSystemDirectoryW(windows, 2), n + 1 + 9);  // ".../system32" and the terminator
    char narrow[MAX_PATH];
    EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, narrow), 0);
    EXPECT_EQ(std::string(narrow), root + "/drive_c/users/ravo/AppData/Roaming");
    // The fonts folder offers an Arial.
    EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_FONTS, nullptr, 0, narrow), 0);
    EXPECT_EQ(std::string(narrow), root + "/drive_c/windows/Fonts");
    EXPECT_TRUE(fs::is_regular_file(std::string(narrow) + "/Arial.ttf"));
}

}  // namespace
