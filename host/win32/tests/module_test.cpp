/*
 * Checks the module loader and the environment calls. The fixture lays out folders holding two
 * small modules under several names; the tests steer the search through Path and the calling
 * module's folder, then tell by the module's tag which binary was loaded. Working directory and
 * Path belong to the whole process, so changes to them have to be undone, and a reference left
 * behind would carry a loaded module into the next test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "testsupport/host_root_test.h"
#include "win32/module.h"
#include "win32/sync.h"

namespace fs = std::filesystem;

namespace {

typedef int (*TagFn)();
typedef HMODULE (*LoadFn)(const char*);

class Loader : public ::testing::Test {
protected:
    // File names differ in case between folders, so a match has to ignore case. The same binary
    // appears under several names, so a tag identifies the binary, not the file.
    void SetUp() override {
        base = testsupport::FreshFolder("loader");
        for (const char* d : {"one", "two", "cwd", "sub/deeper"})
            fs::create_directories(base + "/" + d);
        fs::copy_file(MODULE_A, base + "/one/TestMod.so");
        fs::copy_file(MODULE_B, base + "/two/testmod.so");
        fs::copy_file(MODULE_B, base + "/two/Sibling.so");
        fs::copy_file(MODULE_A, base + "/cwd/OnlyHere.so");
        fs::copy_file(MODULE_A, base + "/sub/deeper/Deep.so");
        // Copied at once, as getenv's pointer can go stale when a test sets the variable; hadPath
        // tells an unset Path from an empty one.
        char* old = getenv("Path");
        savedPath = old ? old : "";
        hadPath = old != nullptr;
    }
    void TearDown() override {
        if (hadPath)
            setenv("Path", savedPath.c_str(), 1);
        else
            unsetenv("Path");
    }
    // Returns the module's own letter, or 0 when ModuleTag is absent, which matches neither A nor
    // B.
    static int Tag(HMODULE h) {
        auto fn = reinterpret_cast<TagFn>(reinterpret_cast<void*>(GetProcAddress(h, "ModuleTag")));
        return fn ? fn() : 0;
    }
    std::string base, savedPath;
    bool hadPath = false;
};

// Folders are tried in Path order, split at ; or :, and names match without regard to case, with
// .dll or no extension standing for .so. In the second case folder two comes first, so its
// testmod.so answers B although one also has a match.
TEST_F(Loader, PathOrderAndNameMapping) {
    struct Case {
        std::string path;
        const char* name;
        int tag;
    } cases[] = {
        {base + "/one;" + base + "/two", "TESTMOD.DLL", 'A'},
        {base + "/two:" + base + "/one", "testmod.dll", 'B'},
        {base + "/two", "TestMod", 'B'},
        {base + "/one", "testmod.so", 'A'},
    };
    for (const Case& c : cases) {
        SetEnvironmentVariableA("Path", c.path.c_str());
        HMODULE h = LoadLibraryA(c.name);
        ASSERT_NE(h, nullptr) << c.path << " " << c.name;
        EXPECT_EQ(Tag(h), c.tag) << c.path << " " << c.name;
        EXPECT_TRUE(FreeLibrary(h));
    }
}

TEST_F(Loader, NeverTheCurrentDirectory) {
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof(saved)), nullptr);
    // Puts a matching file in the current directory, so a search there would succeed and show up.
    ASSERT_EQ(chdir((base + "/cwd").c_str()), 0);
    SetEnvironmentVariableA("Path", nullptr);
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA("OnlyHere.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    // An explicit ./ does not bring the current directory back in.
    EXPECT_EQ(LoadLibraryA("./OnlyHere.dll"), nullptr);
    ASSERT_EQ(chdir(saved), 0);

    // Absolute paths load as given, with either separator and any case.
    std::string windowsStyle = base + "\\CWD\\onlyhere.DLL";
    HMODULE h = LoadLibraryA(windowsStyle.c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Tag(h), 'A');
    FreeLibrary(h);
}

TEST_F(Loader, CallingModuleFolderComesFirst) {
    SetEnvironmentVariableA("Path", (base + "/one").c_str());
    HMODULE b = LoadLibraryA((base + "/two/testmod.dll").c_str());
    ASSERT_NE(b, nullptr);
    // The search depends on who calls the loader, so this entry point makes the call from inside
    // b, whose folder is two.
    auto load =
        reinterpret_cast<LoadFn>(reinterpret_cast<void*>(GetProcAddress(b, "LoadAsModule")));
    ASSERT_NE(load, nullptr);
    HMODULE sibling = load("sibling.dll");  // beside the caller, not on Path
    ASSERT_NE(sibling, nullptr);
    EXPECT_EQ(Tag(sibling), 'B');
    HMODULE viaCaller = load("TestMod.dll");  // the caller's folder wins over Path
    // The same handle with a second reference, which is why it is freed twice below.
    EXPECT_EQ(viaCaller, b);
    HMODULE fromTest = LoadLibraryA("TestMod.dll");  // the test's folder has none: Path
    ASSERT_NE(fromTest, nullptr);
    EXPECT_EQ(Tag(fromTest), 'A');
    // Resolves from two, up one level and down to sub/deeper/Deep.so.
    HMODULE deep = load("..\\sub\\deeper\\deep.dll");  // relative to the caller's folder
    ASSERT_NE(deep, nullptr);
    for (HMODULE h : {sibling, viaCaller, fromTest, deep, b}) EXPECT_TRUE(FreeLibrary(h));
}

TEST_F(Loader, HandlesNamesAndEntryPoints) {
    std::string path = base + "/one/TestMod.so";
    HMODULE h1 = LoadLibraryA(path.c_str());
    HMODULE h2 = LoadLibraryW(std::u16string(u"").append(path.begin(), path.end()).c_str());
    ASSERT_NE(h1, nullptr);
    EXPECT_EQ(h1, h2);

    char name[4096];
    DWORD n = GetModuleFileNameA(h1, name, sizeof(name));
    EXPECT_EQ(std::string(name, n), path);
    // A size of 5 leaves four characters and the terminator; the return equals the size, which
    // together with the error code signals the cut.
    EXPECT_EQ(GetModuleFileNameA(h1, name, 5), 5u);  // cut and terminated
    EXPECT_EQ(std::string(name), path.substr(0, 4));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    n = GetModuleFileNameA(nullptr, name, sizeof(name));
    EXPECT_EQ(fs::path(std::string(name, n)).filename(), "host_win32_tests");
    WCHAR wide[4096];
    EXPECT_EQ(GetModuleFileNameW(h1, wide, 4096), path.size());

    EXPECT_EQ(GetModuleHandleW(u"testmod.dll"), h1);
    EXPECT_EQ(GetModuleHandleW(nullptr), GetModuleHandleW(nullptr));
    EXPECT_NE(GetModuleHandleW(nullptr), nullptr);

    auto fn = GetProcAddress(h1, "ModuleTag");
    ASSERT_NE(fn, nullptr);
    HMODULE owner = nullptr;
    // With FROM_ADDRESS the name argument is an address, hence the cast; UNCHANGED_REFCOUNT adds
    // no reference, so owner needs no FreeLibrary.
    EXPECT_TRUE(GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(fn), &owner));
    EXPECT_EQ(owner, h1);
    EXPECT_EQ(win32::ModuleFromAddress(reinterpret_cast<const void*>(fn)), h1);
    char folder[4096];
    ASSERT_TRUE(win32::ModuleFolderOf(reinterpret_cast<const void*>(fn), folder, sizeof(folder)));
    EXPECT_EQ(std::string(folder), base + "/one");
    EXPECT_FALSE(win32::ModuleFolderOf(reinterpret_cast<const void*>(fn), folder, 3));

    SetLastError(0);
    EXPECT_EQ(GetProcAddress(h1, "NoSuchEntry"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_TRUE(FreeLibrary(h1));
    EXPECT_TRUE(FreeLibrary(h2));

    // The address of a local, which no load returned, so the calls must refuse it.
    HMODULE bogus = reinterpret_cast<HMODULE>(&folder);
    EXPECT_FALSE(FreeLibrary(bogus));
    EXPECT_EQ(GetProcAddress(bogus, "ModuleTag"), nullptr);
    EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
    EXPECT_EQ(LoadLibraryA((base + "/one/Missing.dll").c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

// Handles are checked against what is loaded now: one freed for good is
// refused, also when it was checked (and found) before.
TEST_F(Loader, AFreedHandleIsRefused) {
    HMODULE h = LoadLibraryA((base + "/one/TestMod.so").c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_NE(GetProcAddress(h, "ModuleTag"), nullptr);
    ASSERT_TRUE(FreeLibrary(h));
    // With another reference alive the free above did not unload the module, and the checks below
    // would not apply.
    if (GetModuleHandleW(u"testmod.dll")) GTEST_SKIP() << "the module is held elsewhere";
    EXPECT_EQ(GetProcAddress(h, "ModuleTag"), nullptr);
    EXPECT_FALSE(FreeLibrary(h));
}

TEST(Environment, ExactNamesAndWin32Sizes) {
    EXPECT_TRUE(SetEnvironmentVariableW(u"RAVO_W32_TEST", u"h\u00e9llo"));
    WCHAR buf[16];
    // The result changes meaning with the room given: 5 is the length without the terminator,
    // while 6 below is the size needed with it.
    EXPECT_EQ(GetEnvironmentVariableW(u"RAVO_W32_TEST", buf, 16), 5u);
    EXPECT_EQ(std::u16string(buf), u"h\u00e9llo");
    EXPECT_EQ(GetEnvironmentVariableW(u"RAVO_W32_TEST", buf, 5), 6u);  // size with terminator
    char narrow[16];
    EXPECT_EQ(GetEnvironmentVariableA("RAVO_W32_TEST", narrow, 16), 6u);  // UTF-8 bytes
    // Unlike on Windows, names are case-sensitive.
    EXPECT_EQ(GetEnvironmentVariableA("ravo_w32_test", narrow, 16), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
    EXPECT_TRUE(SetEnvironmentVariableW(u"RAVO_W32_TEST", nullptr));
    EXPECT_EQ(GetEnvironmentVariableW(u"RAVO_W32_TEST", buf, 16), 0u);
}

}  // namespace

namespace {

// A module whose unload frees another one: the loader's lock is taken again
// on the same thread, as the system's loader lock allows.
TEST_F(Loader, UnloadThatFreesAnotherModuleReturns) {
    HMODULE a = LoadLibraryA((base + "/one/TestMod.so").c_str());
    HMODULE b = LoadLibraryA((base + "/two/Sibling.so").c_str());
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    auto hold = reinterpret_cast<void (*)(HMODULE)>(
        reinterpret_cast<void*>(GetProcAddress(a, "FreeOnUnload")));
    ASSERT_NE(nullptr, hold);
    // From here a's unload releases b, so the test must not free b itself.
    hold(b);
    std::atomic<bool> done{false};
    // Runs on a second thread so that a deadlock becomes a failure after about 5 seconds (500
    // waits of 10 ms) instead of hanging the run.
    std::thread unload([&] {
        FreeLibrary(a);
        done = true;
    });
    for (int i = 0; i < 500 && !done; ++i) usleep(10000);
    if (!done) {
        // Joining would block forever, and destroying a joinable std::thread ends the process.
        unload.detach();  // stuck for good: leave it
        FAIL() << "FreeLibrary deadlocked";
    }
    unload.join();
}

}  // namespace
