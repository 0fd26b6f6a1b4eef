// Folder listings, local and remote, with the error and malformed cases.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "server_env.h"
#include "shelfbrowse/shelfbrowse.h"

using namespace sbtest;
using nettest::Wide;

namespace {

struct Item {
    INT32 type;
    const char16_t* name;  // null: no text
    const char16_t* uri;
};

// Collects the links in listing order without taking ownership; the list still has to be released.
std::vector<FolderSubitem*> Items(FolderSubitem* list) {
    std::vector<FolderSubitem*> v;
    for (; list; list = list->next) v.push_back(list);
    return v;
}

void ExpectItems(FolderSubitem* list, const std::vector<Item>& want, const std::string& label) {
    auto got = Items(list);
    // The assertion leaves only this helper, so the calling test goes on and still releases its
    // list. It also keeps the loop within both vectors.
    ASSERT_EQ(got.size(), want.size()) << label;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i]->type, want[i].type) << label << " item " << i;
        // A null expectation demands a null pointer, so an empty string in its place fails. The
        // "(null)" fallback turns a missing text into a readable mismatch, since a string can't be
        // built from null.
        if (want[i].name)
            EXPECT_EQ(std::u16string(got[i]->name ? got[i]->name : u"(null)"), want[i].name)
                << label;
        else
            EXPECT_EQ(got[i]->name, nullptr) << label;
        if (want[i].uri)
            EXPECT_EQ(std::u16string(got[i]->uri ? got[i]->uri : u"(null)"), want[i].uri) << label;
        else
            EXPECT_EQ(got[i]->uri, nullptr) << label;
    }
}

TEST(LocalListing, FileAndSubfolderWithOrWithoutTrailingSlash) {
    std::u16string folder = Wide(Env().dir + "/folder");
    // One trailing separator is dropped before the uris are built with a backslash, so all three
    // spellings must give the same uris.
    for (const std::u16string& path : {folder, folder + u"/", folder + u"\\"}) {
        FolderSubitem* list = nullptr;
        ASSERT_EQ(GetFolderSubitem(path.c_str(), &list), S_OK);
        ExpectItems(list,
                    {{0, u"file.txt", (folder + u"\\file.txt").c_str()},
                     {1, u"sub", (folder + u"\\sub").c_str()}},
                    "local");
        EXPECT_EQ(ReleaseFolderSubitem(list), S_OK);
    }
}

TEST(LocalListing, EmptyMissingAndBadArguments) {
    // The bogus non-null pointer shows that the call itself writes null. An empty folder is a
    // success with a null list, while a missing one answers -1.
    FolderSubitem* list = reinterpret_cast<FolderSubitem*>(1);
    std::u16string empty = Wide(Env().dir + "/emptyfolder");
    EXPECT_EQ(GetFolderSubitem(empty.c_str(), &list), S_OK);
    EXPECT_EQ(list, nullptr);
    list = reinterpret_cast<FolderSubitem*>(1);
    std::u16string missing = Wide(Env().dir + "/nothing-here");
    EXPECT_EQ(GetFolderSubitem(missing.c_str(), &list), -1);
    EXPECT_EQ(list, nullptr);
    // An empty path is refused before any search starts, with the same -1 as a missing folder.
    EXPECT_EQ(GetFolderSubitem(u"", &list), -1);
    EXPECT_EQ(GetFolderSubitem(nullptr, &list), E_POINTER);
    EXPECT_EQ(GetFolderSubitem(empty.c_str(), nullptr), E_POINTER);
    EXPECT_EQ(ReleaseFolderSubitem(nullptr), S_OK);
}

struct RemoteCase {
    const char* path;
    HRESULT result;
    std::vector<Item> items;
};

TEST(RemoteListing, DocumentsErrorsAndMalformedInput) {
    const HRESULT kNotFound = static_cast<HRESULT>(0x80070002u);
    const HRESULT kInvalidData = static_cast<HRESULT>(0x8007000Du);
    const HRESULT kTooLarge = static_cast<HRESULT>(0x800700DFu);
    // The error documents cover each way out: code -5 is passed on, code 0 becomes E_FAIL so that
    // it can't read as success, and a missing code or a foreign root gives E_INVALIDARG. Empty
    // texts arrive as null, and a type such as 7 is passed through unchanged. The 300000000 of the
    // last case lies above the 256 MiB limit of 268435456 bytes.
    const RemoteCase cases[] = {
        {"/listings/two_items.xml",
         S_OK,
         {{1, u"BDMV", u"http://host/disc/BDMV"},
          {0, u"\u00dcn\u00efcode & more.m2ts", u"http://host/disc/u.m2ts"}}},
        {"/listings/empty_texts.xml", S_OK, {{7, nullptr, nullptr}, {0, u"a", nullptr}}},
        {"/listings/utf16.xml", S_OK, {{3, u"w", nullptr}}},
        {"/redirect/2/listings/two_items.xml",
         S_OK,
         {{1, u"BDMV", u"http://host/disc/BDMV"},
          {0, u"\u00dcn\u00efcode & more.m2ts", u"http://host/disc/u.m2ts"}}},
        {"/listings/error_code.xml", -5, {}},
        {"/listings/error_zero.xml", E_FAIL, {}},
        {"/listings/error_nocode.xml", E_INVALIDARG, {}},
        {"/listings/other_root.xml", E_INVALIDARG, {}},
        {"/listings/malformed.xml", kInvalidData, {}},
        {"/listings/missing.xml", kNotFound, {}},
        {"/status/500", E_FAIL, {}},
        {"/hugelength/300000000", kTooLarge, {}},
    };
    for (const auto& c : cases) {
        std::u16string url = Env().server.WUrl(c.path);
        FolderSubitem* list = reinterpret_cast<FolderSubitem*>(1);
        EXPECT_EQ(GetFolderSubitem(url.c_str(), &list), c.result) << c.path;
        // Failing cases expect no items, which holds only if the call replaced the bogus pointer
        // with null.
        ExpectItems(list, c.items, c.path);
        ReleaseFolderSubitem(list);
    }
}

TEST(RemoteListing, LargeChunkedListingGrowsItsBuffer) {
    // About 13 MB without a length: the 8 MiB buffer has to double.
    std::u16string url = Env().server.WUrl("/bigxml/200000");
    FolderSubitem* list = nullptr;
    ASSERT_EQ(GetFolderSubitem(url.c_str(), &list), S_OK);
    auto items = Items(list);
    // Asserted, so that back() below is not called on an empty vector.
    ASSERT_EQ(items.size(), 200000u);
    // Names count from 0, so f199999.bin is the last of 200000 items and shows that the end of the
    // document survived the buffer growth.
    EXPECT_EQ(std::u16string(items.back()->name), u"f199999.bin");
    ReleaseFolderSubitem(list);
}

TEST(RemoteListing, TrickleEndsWithATimeout) {
    // Shortens the limit to 1.5 seconds for this test. The checks below don't abort the test, so
    // the variable is always removed again and later tests keep the usual limit.
    setenv("WIREWARDEN_CALL_LIMIT_MS", "1500", 1);
    std::u16string url = Env().server.WUrl("/trickle/500");
    FolderSubitem* list = reinterpret_cast<FolderSubitem*>(1);
    // 0x800705B4 is ERROR_TIMEOUT as an HRESULT.
    EXPECT_EQ(GetFolderSubitem(url.c_str(), &list), static_cast<HRESULT>(0x800705B4u));
    EXPECT_EQ(list, nullptr);
    unsetenv("WIREWARDEN_CALL_LIMIT_MS");
}

TEST(RemoteListing, HttpsTakesTheRemotePath) {
    // Nothing listens there; a local listing would answer -1 instead.
    FolderSubitem* list = nullptr;
    // The upper-case scheme also checks that the prefix is compared without regard to case.
    HRESULT hr = GetFolderSubitem(u"HTTPS://127.0.0.1:1/list", &list);
    EXPECT_LT(hr, 0);
    EXPECT_NE(hr, -1);
    EXPECT_EQ(list, nullptr);
}

}  // namespace

namespace {

// Cut and bit-flipped listings: any answer will do, as long as it is a clean
// one (an error with no list, or a list that frees).
TEST(RemoteListing, CorruptDocumentsAnswerCleanly) {
    std::string src =
        std::string(std::getenv("RAVO_SOURCE_DIR")) + "/tools/net/listings/two_items.xml";
    FILE* f = std::fopen(src.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string doc;
    char chunk[512];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) doc.append(chunk, n);
    std::fclose(f);
    std::vector<std::string> variants;
    // Cuts at every third byte, beginning with an empty document.
    for (size_t cut = 0; cut < doc.size(); cut += 3) variants.push_back(doc.substr(0, cut));
    // The fixed seed yields the same variants on each run, so a failure can be repeated.
    uint32_t x = 2024;
    for (int i = 0; i < 150; ++i) {
        std::string v = doc;
        for (int k = 0; k < 3; ++k) {
            x = x * 1103515245u + 12345u;
            // Flips one bit: the byte position comes from x >> 8 and the bit number, 0 to 7, from
            // x >> 4. Three flips may hit the same bit and partly cancel out.
            v[(x >> 8) % v.size()] ^= static_cast<char>(1u << ((x >> 4) % 8));
        }
        variants.push_back(v);
    }
    std::string path = Env().dir + "/corrupt.xml";
    std::u16string url = Env().server.WUrl("/files/corrupt.xml");
    for (const auto& v : variants) {
        FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(v.data(), 1, v.size(), out);
        // Closing flushes the variant to disk before the server is asked for it.
        std::fclose(out);
        FolderSubitem* list = reinterpret_cast<FolderSubitem*>(1);
        HRESULT hr = GetFolderSubitem(url.c_str(), &list);
        // Some variants still parse, for instance when a flip only changes a letter in a name, so
        // success is allowed too.
        if (hr != S_OK) {
            EXPECT_EQ(list, nullptr);
        }
        EXPECT_EQ(ReleaseFolderSubitem(list), S_OK);
    }
}

}  // namespace
