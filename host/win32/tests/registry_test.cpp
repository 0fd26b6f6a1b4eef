/*
 * Checks the registry layer, which keeps its keys in text files under the test's root. Tests
 * create keys, store and query raw bytes, and list and delete entries through the Win32 calls;
 * some go behind those calls by replacing or damaging the file, or write from a forked process as
 * well. Handles from Create belong to the caller and need RegCloseKey. Data is compared as bytes,
 * so string sizes include the UTF-16 terminator where one was stored.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/host_root_test.h"
#include "win32/registry.h"
#include "win32/text.h"

namespace fs = std::filesystem;

namespace {

std::vector<BYTE> Bytes(const void* p, size_t n) {
    auto* b = static_cast<const BYTE*>(p);
    return std::vector<BYTE>(b, b + n);
}

class Registry : public testsupport::HostRootTest {
protected:
    // Opens or creates the key and leaves closing it to the caller. EXPECT is used because gtest's
    // ASSERT macros need a void function; on failure the test goes on.
    HKEY Create(HKEY root, const char16_t* path) {
        HKEY k = nullptr;
        DWORD disposition = 0;
        EXPECT_EQ(
            RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, &disposition),
            ERROR_SUCCESS);
        return k;
    }
    // Asks twice: a null buffer yields the size, then the data is fetched into a buffer of that
    // size. A missing value and an empty one both return an empty vector, so a caller that must
    // tell them apart checks the type.
    std::vector<BYTE> Query(HKEY k, const char16_t* name, DWORD* type = nullptr) {
        DWORD size = 0;
        if (RegQueryValueExW(k, name, nullptr, type, nullptr, &size) != ERROR_SUCCESS) return {};
        std::vector<BYTE> data(size);
        EXPECT_EQ(RegQueryValueExW(k, name, nullptr, nullptr, data.data(), &size), ERROR_SUCCESS);
        return data;
    }
};

TEST_F(Registry, ValuesRoundTripWithTheirTypes) {
    HKEY k = Create(HKEY_CURRENT_USER, u"Software\\Ravo\\Test");
    DWORD dword = 0x12345678;
    ULONGLONG qword = 0x1122334455667788ULL;
    const BYTE binary[] = {0, 1, 2, 255};
    const char16_t sz[] = u"text";
    // The literal's own terminator supplies the second NUL that ends the list: 9 units, 18 bytes.
    const char16_t multi[] = u"one\0two\0";
    struct Case {
        const char16_t* name;
        DWORD type;
        std::vector<BYTE> data;
    } cases[] = {
        {u"Sz", REG_SZ, Bytes(sz, sizeof(sz))},
        {u"Expand", REG_EXPAND_SZ, Bytes(u"%TEMP%\\x", 18)},
        {u"Multi", REG_MULTI_SZ, Bytes(multi, sizeof(multi))},
        {u"Dword", REG_DWORD, Bytes(&dword, 4)},
        {u"Qword", REG_QWORD, Bytes(&qword, 8)},
        {u"Binary", REG_BINARY, Bytes(binary, 4)},
        {u"Empty", REG_BINARY, {}},
        {nullptr, REG_SZ, Bytes(u"default", 16)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            RegSetValueExW(k, c.name, 0, c.type, c.data.data(), static_cast<DWORD>(c.data.size())),
            ERROR_SUCCESS);
    RegCloseKey(k);

    // A fresh handle, names in another case.
    HKEY again = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\ravo\\TEST", 0, KEY_READ, &again),
              ERROR_SUCCESS);
    for (const Case& c : cases) {
        DWORD type = 0;
        EXPECT_EQ(Query(again, c.name, &type), c.data);
        EXPECT_EQ(type, c.type);
    }
    DWORD type = 0;
    EXPECT_EQ(Query(again, u""), Bytes(u"default", 16));  // "" is the default value too
    EXPECT_EQ(Query(again, u"DWORD", &type), Bytes(&dword, 4));

    BYTE small[2];
    DWORD size = sizeof(small);
    // Two bytes can't hold the value, so the call fails and reports the 10 bytes needed.
    EXPECT_EQ(RegQueryValueExW(again, u"Sz", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, sizeof(sz));
    EXPECT_EQ(RegQueryValueExW(again, u"Missing", nullptr, nullptr, nullptr, &size),
              ERROR_FILE_NOT_FOUND);

    char ansi[16];
    size = sizeof(ansi);
    // The narrow call converts the text, so the 10 stored bytes come back as 5.
    EXPECT_EQ(RegQueryValueExA(again, "sz", nullptr, &type, reinterpret_cast<BYTE*>(ansi), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::string(ansi, size), std::string("text", 5));

    EXPECT_EQ(RegDeleteValueW(again, u"sz"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(again, u"sz"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(again);
    // The current user's tree has its own file, apart from the machine.reg used below.
    EXPECT_TRUE(fs::exists(root + "/registry/user.reg"));
}

// Subkeys come back sorted without regard to case (A, b, c), values in the order they were set
// (zeta, Alpha, mid).
TEST_F(Registry, EnumerationIsStable) {
    HKEY k = Create(HKEY_LOCAL_MACHINE, u"Software\\Enum");
    for (const char16_t* sub : {u"b", u"A", u"c"}) RegCloseKey(Create(k, sub));
    DWORD one = 1;
    for (const char16_t* v : {u"zeta", u"Alpha", u"mid"})
        RegSetValueExW(k, v, 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4);

    std::vector<std::u16string> keys, values;
    WCHAR name[32];
    for (DWORD i = 0;; ++i) {
        // Goes in as capacity and comes back as length, so it is reset in each round; otherwise a
        // short name would shrink the room for the next.
        DWORD size = 32;
        LSTATUS rc = RegEnumKeyExW(k, i, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(rc, ERROR_SUCCESS);
        keys.emplace_back(name, size);
    }
    for (DWORD i = 0;; ++i) {
        DWORD size = 32, type = 0, data = 0, dataSize = 4;
        LSTATUS rc = RegEnumValueW(k, i, name, &size, nullptr, &type,
                                   reinterpret_cast<BYTE*>(&data), &dataSize);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(rc, ERROR_SUCCESS);
        EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
        EXPECT_EQ(data, 1u);
        values.emplace_back(name, size);
    }
    EXPECT_EQ(keys, (std::vector<std::u16string>{u"A", u"b", u"c"}));
    EXPECT_EQ(values, (std::vector<std::u16string>{u"zeta", u"Alpha", u"mid"}));
    DWORD tiny = 2;
    EXPECT_EQ(RegEnumValueW(k, 0, name, &tiny, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);

    DWORD subKeys = 0, maxSub = 0, count = 0, maxName = 0, maxData = 0;
    EXPECT_EQ(RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, &subKeys, &maxSub, nullptr, &count,
                               &maxName, &maxData, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 3u);
    // Name lengths leave out the terminator: 1 for a subkey, 5 for Alpha. Data is counted in
    // bytes.
    EXPECT_EQ(maxSub, 1u);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(maxName, 5u);
    EXPECT_EQ(maxData, 4u);

    // Deleting: a key with subkeys needs the tree call.
    HKEY child = Create(k, u"c\\deeper");
    EXPECT_EQ(RegDeleteKeyW(k, u"C"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteTreeW(k, u"C"), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryInfoKeyW(child, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr),
              ERROR_KEY_DELETED);
    RegCloseKey(child);
    EXPECT_EQ(RegDeleteKeyW(k, u"b"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(k, u"b"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteTreeW(k, nullptr), ERROR_SUCCESS);  // empties the key itself
    EXPECT_EQ(RegEnumKeyExW(k, 0, name, &tiny, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(RegEnumValueW(k, 0, name, &tiny, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    RegCloseKey(k);
}

// The two roots lead to one tree, so a key made through one opens through the other, whatever the
// case of its path.
TEST_F(Registry, ClassesRootIsTheMachineClassesKey) {
    HKEY k = Create(HKEY_CLASSES_ROOT, u"CLSID\\{1}");
    RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(u"x"), 4);
    RegCloseKey(k);
    HKEY same = nullptr;
    ASSERT_EQ(
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Classes\\clsid\\{1}", 0, KEY_READ, &same),
        ERROR_SUCCESS);
    EXPECT_EQ(Query(same, nullptr), Bytes(u"x", 4));
    RegCloseKey(same);
    HKEY none = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{2}", 0, KEY_READ, &none),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(&none)), ERROR_INVALID_HANDLE);
    EXPECT_EQ(
        RegQueryValueExW(reinterpret_cast<HKEY>(&none), u"", nullptr, nullptr, nullptr, nullptr),
        ERROR_INVALID_HANDLE);
}

TEST_F(Registry, ReloadsWhatAnotherProcessWrote) {
    // Stays open across the replacement, so the later query has to notice the new file through an
    // old handle.
    HKEY k = Create(HKEY_LOCAL_MACHINE, u"Software\\Shared");
    DWORD v = 1;
    RegSetValueExW(k, u"n", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4);
    // Another process replaces the file (through a rename, as the layer does).
    std::string file = root + "/registry/machine.reg";
    {
        std::ofstream out(file + ".other", std::ios::binary);
        // One K line per key and one V line per value under it: name with escaped blanks, type,
        // data in hex. Type 4 is REG_DWORD, and 02000000 is 2, low byte first.
        out << "RAVO-REGISTRY 1\nK \nK Software\nK Software\\Shared\nV n 4 02000000\nV "
               "with%20space 1 6100\n";
    }
    // The inner block has closed the stream, so the rename puts a finished file in place.
    fs::rename(file + ".other", file);
    DWORD type = 0;
    EXPECT_EQ(Query(k, u"n", &type), std::vector<BYTE>({2, 0, 0, 0}));
    EXPECT_EQ(Query(k, u"with space"), std::vector<BYTE>({0x61, 0}));
    RegCloseKey(k);
}

TEST_F(Registry, TwoProcessesWritingLoseNothing) {
    // Created before the fork, so both processes open an existing key.
    RegCloseKey(Create(HKEY_CURRENT_USER, u"Software\\Race"));
    // Writes 40 values named by prefix and two digits, c00 to c39 or p00 to p39. The names never
    // collide, so fewer than 80 at the end would mean that one process overwrote the other's
    // update.
    auto writeAll = [](char16_t prefix) {
        HKEY k = nullptr;
        RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Race", 0, KEY_ALL_ACCESS, &k);
        for (int i = 0; i < 40; ++i) {
            std::u16string name(1, prefix);
            name += static_cast<char16_t>(u'0' + i / 10);
            name += static_cast<char16_t>(u'0' + i % 10);
            DWORD v = static_cast<DWORD>(i);
            if (RegSetValueExW(k, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4) !=
                ERROR_SUCCESS)
                return false;
        }
        RegCloseKey(k);
        return true;
    };
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // _exit keeps the child from running the parent's exit handlers and remaining tests; its
    // status carries the result back.
    if (child == 0) _exit(writeAll(u'c') ? 0 : 1);
    EXPECT_TRUE(writeAll(u'p'));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Race", 0, KEY_READ, &k), ERROR_SUCCESS);
    DWORD values = 0;
    RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                     nullptr, nullptr, nullptr);
    EXPECT_EQ(values, 80u);
    RegCloseKey(k);
}

TEST_F(Registry, CorruptFileReadsEmptyAndIsKeptAside) {
    fs::create_directories(root + "/registry");
    std::string file = root + "/registry/machine.reg";
    // In turn: no header, a value before any key, a bad hex digit, a type too large, an escape cut
    // short.
    for (const char* bad :
         {"garbage\n", "RAVO-REGISTRY 1\nV x 4 00\n", "RAVO-REGISTRY 1\nK a\nV x 4 0g\n",
          "RAVO-REGISTRY 1\nK a\nV x 99999999999 00\n", "RAVO-REGISTRY 1\nK %4\n"}) {
        // Clears the file set aside in the round before, so the count below covers this input
        // alone.
        fs::remove_all(root + "/registry");
        fs::create_directories(root + "/registry");
        std::ofstream(file, std::ios::binary) << bad;
        HKEY k = nullptr;
        // Two of the inputs do name a key a, yet it isn't found: a damaged file is dropped whole,
        // not read up to the error.
        EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"a", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND)
            << bad;
        // This write must succeed despite the damage and leave a new file with a valid header.
        k = Create(HKEY_LOCAL_MACHINE, u"Fresh");
        RegCloseKey(k);
        int aside = 0;
        for (const auto& e : fs::directory_iterator(root + "/registry"))
            aside += e.path().filename().string().rfind("machine.reg.corrupt-", 0) == 0;
        EXPECT_EQ(aside, 1) << bad;
        std::ifstream in(file);
        std::string header;
        std::getline(in, header);
        EXPECT_EQ(header, "RAVO-REGISTRY 1");
    }
}

}  // namespace
