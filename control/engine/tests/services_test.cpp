// The control's services: Base64, media-service URLs and answers, the region
// query over loopback, folders, temporary files and timed entries.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine_env.h"
#include "plovexengine/services.h"
#include "testsupport/net/test_server.h"
#include "testsupport/bytes.h"
#include "testsupport/host_root.h"
#include "testsupport/host_root_test.h"
#include "win32/file.h"
#include "win32/module.h"

using namespace enginetest;

namespace {

// With a null output the function returns the buffer size including the terminating zero; with a
// buffer it returns the characters written, without it. For 57 bytes that is 76 + 2 + 1 = 79
// against 78.
TEST(Base64, EncodesWithLineBreaksAfterEverySeventySixCharacters) {
    struct Case {
        std::string input;
        std::string output;
    } cases[] = {
        {"abc", "YWJj"},
        {"a", "YQ=="},
        {"ab", "YWI="},
        {"\xff\xfe\xfd", "//79"},
        {std::string(57, 'x'), ""},
    };
    // 57 bytes: 19 full groups, then CR LF.
    std::string line;
    // Three bytes "xxx" encode to "eHh4", so 19 groups make exactly the 76 characters after which
    // a break is due, even with no data following.
    for (int i = 0; i < 19; ++i) line += "eHh4";
    cases[4].output = line + "\r\n";
    for (const Case& c : cases) {
        int n = static_cast<int>(c.input.size());
        int size = Base64Encode(c.input.data(), n, nullptr);
        // Filled with '#' so that the terminator read below must come from the encoder and not
        // from a zeroed buffer.
        std::vector<char> out(size, '#');
        EXPECT_EQ(static_cast<int>(c.output.size()), Base64Encode(c.input.data(), n, out.data()));
        EXPECT_EQ(c.output, std::string(out.data()));
    }
    // The string is far shorter than 57 bytes, which works only because a size query uses the
    // length and does not read the data.
    EXPECT_EQ(79, Base64Encode("x", 57, nullptr));
    std::string bytes58(58, 'x');
    char out[100];
    // 58 bytes give 76 characters, a break of 2 and a last group of 4, so 82 written and 83 asked
    // for.
    EXPECT_EQ(82, Base64Encode(bytes58.data(), 58, out));
    EXPECT_EQ(83, Base64Encode(bytes58.data(), 58, nullptr));
    // The break sits at offsets 76 and 77; the one byte left over starts at 78 as "eA==".
    EXPECT_EQ(std::string("\r\n"), std::string(out + 76, 2));
    EXPECT_EQ(std::string("eA=="), std::string(out + 78));
    EXPECT_EQ(0, Base64Encode("x", 0, out));
    EXPECT_EQ(0, Base64Encode("x", -3, nullptr));
    // Overwritten first to show that a null input still leaves an empty string in the buffer,
    // although the result is 0.
    out[0] = '#';
    EXPECT_EQ(0, Base64Encode(nullptr, 3, out));
    EXPECT_EQ(0, out[0]);
}

// Most reserved characters are escaped twice: '&' becomes %26 and then %2526, '%' becomes %2525
// and '+' becomes %252B. A space is escaped once, to %20. Other characters go through UTF-8 first,
// so U+00E9 is the bytes C3 A9 and ends as %25C3%25A9. Values starting with file: or FTP: count as
// files too, while an http: value does not.
TEST(MediaServiceUrl, OnlyFileValuesAreEscaped) {
    struct Case {
        const char16_t* url;
        const char16_t* escaped;  // null: returned as it is
    } cases[] = {
        {u"http://h/ksv.content?id=1&url=/a b&c",
         u"http://h/ksv.content?id=1%2526url=/a%20b%2526c"},
        {u"http://h/ksv.content?url=/50%+1", u"http://h/ksv.content?url=/50%2525%252B1"},
        {u"HTTP://h/ksv.content?url=file:///x", u"HTTP://h/ksv.content?url=file:///x"},
        {u"http://h/ksv.content?url=FTP://h/x", u"http://h/ksv.content?url=FTP://h/x"},
        {u"http://h/ksv.content?url=name.ts", u"http://h/ksv.content?url=name.ts"},
        {u"http://h/ksv.content?url=\\\u00e9", u"http://h/ksv.content?url=\\%25C3%25A9"},
        {u"http://h/ksv.content?url=/\u4e2d", u"http://h/ksv.content?url=/%25E4%25B8%25AD"},
        // A surrogate pair is one character of four bytes; a lone one is U+FFFD.
        {u"http://h/ksv.content?url=/\U0001F600",
         u"http://h/ksv.content?url=/%25F0%259F%2598%2580"},
        {u"http://h/ksv.content?url=/\xD800x", u"http://h/ksv.content?url=/%25EF%25BF%25BDx"},
        {u"http://h/ksv.content?url=http://x/a b", nullptr},
        {u"http://h/other?url=/a b", nullptr},
        {u"ftp://h/ksv.content?url=/a b", nullptr},
        {u"http://h/ksv.content?x=1", nullptr},
    };
    for (const Case& c : cases) {
        std::string name = win32::Narrow(c.url);
        WCHAR* out = EscapeMediaServiceUrl(c.url);
        // The very pointer passed in comes back, so it still belongs to the caller and must not be
        // freed.
        if (!c.escaped) {
            EXPECT_EQ(c.url, out) << name;
            EXPECT_EQ(0, IsMediaServiceFileUrl(c.url)) << name;
            continue;
        }
        EXPECT_EQ(1, IsMediaServiceFileUrl(c.url)) << name;
        ASSERT_NE(c.url, out) << name;
        EXPECT_EQ(std::u16string(c.escaped), std::u16string(out)) << name;
        // The new string is released with free, not delete.
        std::free(out);
    }
    EXPECT_EQ(nullptr, EscapeMediaServiceUrl(nullptr));
}

TEST(MediaService, AnswersAreReadAsNumbersAfterAByteOrderMark) {
    // Reading skips a complete byte order mark and leading blanks, takes a sign and stops at the
    // first character that is no digit: "  -12abc" gives -12. Too large a number is held at
    // 0x7FFFFFFF, and text without digits, or only two bytes of the mark, gives 0.
    struct Case {
        std::string answer;
        int value;
    } cases[] = {{"\xEF\xBB\xBF"
                  "1",
                  1},
                 {"0", 0},
                 {"", 0},
                 {"  -12abc", -12},
                 {"\xEF\xBB\xBF", 0},
                 {"\xEF\xBB\xBFno", 0},
                 {"+7", 7},
                 {"99999999999", 0x7FFFFFFF},
                 {"\xEF\xBB", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(c.value, CMediaServiceQuery::AnswerValue(c.answer.data(),
                                                           static_cast<int>(c.answer.size())))
            << c.answer;
    // Only the bytes that arrived count.
    EXPECT_EQ(1, CMediaServiceQuery::AnswerValue("12", 1));
    // A null answer gives 0 whatever length is claimed with it.
    EXPECT_EQ(0, CMediaServiceQuery::AnswerValue(nullptr, 3));
}

constexpr UINT kRefused = WM_APP + 7;
std::atomic<int> g_refusals{0};
std::atomic<WPARAM> g_refusalValue{0};

LRESULT CALLBACK ServiceProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kRefused) {
        // The value is stored before the count goes up, so whoever sees the new count also finds
        // its value.
        g_refusalValue = wp;
        ++g_refusals;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

TEST(MediaService, ARefusalFromTheServicePostsToTheWindow) {
    // The served folder holds one answer for each outcome: "1" after a byte order mark refuses,
    // "0" allows.
    std::string root = testsupport::FreshFolder("media_service");
    std::ofstream(root + "/refuse.txt", std::ios::binary) << "\xEF\xBB\xBF"
                                                             "1";
    std::ofstream(root + "/allow.txt", std::ios::binary) << "0";
    nettest::TestServer server;
    ASSERT_TRUE(server.Start(root));

    WNDCLASSW wc = {};
    wc.lpfnWndProc = ServiceProc;
    wc.lpszClassName = u"PlovexServiceTest";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, u"PlovexServiceTest", u"", 0, 0, 0, 0, 0, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(nullptr, window);
    CMediaServiceQuery query;
    // Set before the first query, since the answer is reported to this window with this message
    // number.
    query.SetRefusalWindow(window, kRefused);

    EXPECT_TRUE(SUCCEEDED(query.QueryMediaService(server.WUrl("/files/refuse.txt").c_str())));
    // The refusal arrives as a posted message, so the test has to pump its queue while it waits;
    // blocking would keep ServiceProc from running.
    ASSERT_TRUE(PumpUntil([&] { return g_refusals == 1; }));
    EXPECT_EQ(1u, g_refusalValue.load());
    EXPECT_TRUE(query.RegionRefused());

    EXPECT_TRUE(SUCCEEDED(query.QueryMediaService(server.WUrl("/files/allow.txt").c_str())));
    // An allowing answer posts nothing, so the only sign of its arrival is that the earlier
    // refusal is withdrawn.
    ASSERT_TRUE(PumpUntil([&] { return !query.RegionRefused(); }));
    // The condition is never true, so this pumps for its full limit and gives a wrongly posted
    // second refusal time to be counted.
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(1, g_refusals.load());
    DestroyWindow(window);
}

// Drive C: of the emulated system is the folder drive_c under this root, which lets the tests
// check results with std::filesystem.
std::string HostPath(const std::string& relative) {
    return testsupport::ScratchHostRoot() + "/" + relative;
}

// With 1 as the second argument the part after the last backslash is a file name and is not
// created: C:\a\b\c.txt makes only a and b. A path ending in a backslash has no such part, so z is
// made as well.
TEST(Folders, CreateFolderPathMakesTheMissingParents) {
    EXPECT_EQ(1, CreateFolderPath(u"C:\\a\\b\\c.txt", 1));
    EXPECT_TRUE(std::filesystem::is_directory(HostPath("drive_c/a/b")));
    EXPECT_FALSE(std::filesystem::exists(HostPath("drive_c/a/b/c.txt")));
    EXPECT_EQ(1, CreateFolderPath(u"C:\\a\\b", 0));  // already there
    EXPECT_EQ(1, CreateFolderPath(u"C:\\x\\y\\z\\", 1));
    EXPECT_TRUE(std::filesystem::is_directory(HostPath("drive_c/x/y/z")));
    // A bare file name has no folder to create, which counts as success; an empty or null path
    // does not.
    EXPECT_EQ(1, CreateFolderPath(u"plain.txt", 1));
    EXPECT_EQ(0, CreateFolderPath(u"", 0));
    EXPECT_EQ(0, CreateFolderPath(nullptr, 1));
    // A file standing where a parent folder is needed makes the call fail.
    std::ofstream(HostPath("drive_c/a/file")) << "x";
    EXPECT_EQ(0, CreateFolderPath(u"C:\\a\\file\\sub", 0));
}

// Turns a Windows path into the host's own path, so that standard file streams can open what the
// functions created.
std::string NativeOf(const WCHAR* path) {
    char native[1024];
    win32::NativePath(win32::Narrow(path).c_str(), native, sizeof native);
    return native;
}

TEST(TempFiles, NamesAreNewFilesOfOurOwnAndPlantedLinksAreSkipped) {
    // Without an extension the name ends in .tmp. The file itself already exists on return, which
    // is what reserves the name.
    WCHAR* first = MakeTempFileName(nullptr);
    ASSERT_NE(nullptr, first);
    std::string firstNative = NativeOf(first);
    EXPECT_TRUE(std::filesystem::is_regular_file(firstNative));
    EXPECT_NE(std::u16string::npos, std::u16string(first).find(u"TempFile0.tmp"));
    // Numbers are tried per full name, so another extension starts at 0 again although
    // TempFile0.tmp is taken.
    WCHAR* second = MakeTempFileName(u".sdp");
    ASSERT_NE(nullptr, second);
    EXPECT_NE(std::u16string::npos, std::u16string(second).find(u"TempFile0.sdp"));

    // A link planted under the next name is not followed.
    std::string folder = std::filesystem::path(firstNative).parent_path().string();
    std::string victim = testsupport::FreshFolder("victim") + "/target";
    std::ofstream(victim) << "keep";
    // TempFile0.tmp exists and TempFile1.tmp is now a link, so the next free name is
    // TempFile2.tmp. Opening the link instead would overwrite the target, whose "keep" is checked
    // afterwards.
    std::filesystem::create_symlink(victim, folder + "/TempFile1.tmp");
    const char data[] = "v=0\r\n";
    // The length 5 covers "v=0" with CR and LF but not the array's terminating zero, so the file
    // must hold exactly those five bytes.
    WCHAR* written = WriteTempFile(data, 5, nullptr);
    ASSERT_NE(nullptr, written);
    EXPECT_NE(std::u16string::npos, std::u16string(written).find(u"TempFile2.tmp"));
    std::ifstream in(NativeOf(written), std::ios::binary);
    std::string back((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ("v=0\r\n", back);
    std::ifstream v(victim);
    std::string kept((std::istreambuf_iterator<char>(v)), {});
    EXPECT_EQ("keep", kept);

    EXPECT_EQ(nullptr, WriteTempFile(nullptr, 5, nullptr));
    EXPECT_EQ(nullptr, WriteTempFile(data, 0, nullptr));
    // The caller owns both the file and the string with its name; freeing the string does not
    // delete the file.
    for (WCHAR* p : {first, second, written}) {
        DeleteFileW(p);
        std::free(p);
    }
}

std::vector<int> Keys(TimedEntry* head) {
    std::vector<int> keys;
    for (; head; head = head->next) keys.push_back(head->key);
    return keys;
}

TEST(TimedEntries, StaySortedAndAreReplacedOrRemovedByKey) {
    TimedEntry* list = nullptr;
    EXPECT_EQ(E_POINTER, EditTimedEntry(nullptr, 1, 2, nullptr, nullptr, 0, 0));
    // Inserted as 30, 10, 20 to show that the list sorts by key and does not keep the order of the
    // calls. The head pointer is passed by address because a smaller key becomes the new head.
    EXPECT_EQ(0, EditTimedEntry(&list, 30, 1, u"c", nullptr, 1, 2));
    EXPECT_EQ(0, EditTimedEntry(&list, 10, 1, u"a", u"x", 3, 4));
    EXPECT_EQ(0, EditTimedEntry(&list, 20, 1, nullptr, nullptr, 5, 6));
    EXPECT_EQ((std::vector<int>{10, 20, 30}), Keys(list));
    // Key 20 is present, so its value, text and numbers are replaced in place and the list keeps
    // three entries.
    EXPECT_EQ(0, EditTimedEntry(&list, 20, 9, u"new", nullptr, 7, 8));
    EXPECT_EQ((std::vector<int>{10, 20, 30}), Keys(list));
    EXPECT_EQ(std::u16string(u"new"), std::u16string(list->next->text1));
    EXPECT_EQ(9, list->next->value);
    EXPECT_EQ(7, list->next->number1);
    // Key and value are equal and nothing else is given. Key 5 is not in the list, so there is
    // nothing to remove and the call is refused; the same form with 10 removes that entry.
    EXPECT_EQ(E_INVALIDARG, EditTimedEntry(&list, 5, 5, nullptr, nullptr, 0, 0));
    EXPECT_EQ(0, EditTimedEntry(&list, 10, 10, nullptr, nullptr, 0, 0));
    EXPECT_EQ((std::vector<int>{20, 30}), Keys(list));
    // Key -1 empties the whole list and sets the caller's pointer to null.
    EXPECT_EQ(0, EditTimedEntry(&list, -1, 0, nullptr, nullptr, 0, 0));
    EXPECT_EQ(nullptr, list);
    // Both an empty list and a null address are accepted.
    FreeTimedEntries(&list);
    FreeTimedEntries(nullptr);
}

TEST(System, VersionIsRead) {
    DWORD major = 0, minor = 99;
    // The major number starts at 0, so the check below proves it was written. Both outputs may
    // also be null.
    EXPECT_EQ(1, GetOsVersion(&major, &minor));
    EXPECT_GT(major, 0u);
    EXPECT_EQ(1, GetOsVersion(nullptr, nullptr));
}

}  // namespace

namespace {

// A 24-bit BMP whose column x has the colour RGB(x + 1, y, 0): written as
// this program's bitmap resource <id>.
void WriteColumnsResource(int id, int w, int h) {
    // BMP rows are padded to a multiple of four bytes: 10 columns take 30 bytes and a stride of
    // 32, 6 take 18 and 20.
    const int stride = (w * 3 + 3) & ~3;
    std::vector<uint8_t> b;
    // Appends the lowest n bytes of v, lowest first, as BMP headers need: 54 in four bytes is 36
    // 00 00 00 in hexadecimal.
    auto le = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    b.push_back('B'), b.push_back('M');
    // The pixels start at 54, which is the 14-byte file header plus the 40-byte header that
    // follows. Changing either size means changing this offset.
    le(54 + stride * h, 4), le(0, 4), le(54, 4);
    // The height is positive, which tells a reader that the bottom row comes first; the pixel loop
    // must keep to that order.
    le(40, 4), le(w, 4), le(h, 4), le(1, 2), le(24, 2), le(0, 4), le(stride * h, 4);
    le(0, 4), le(0, 4), le(0, 4), le(0, 4);
    for (int y = h - 1; y >= 0; --y) {  // bottom-up
        // A pixel's bytes are blue, green, red, so the column number goes last.
        for (int x = 0; x < w; ++x)
            b.push_back(0), b.push_back(static_cast<uint8_t>(y)),
                b.push_back(static_cast<uint8_t>(x + 1));
        b.resize(b.size() + (stride - w * 3), 0);
    }
    char self[1024];
    // The resource is written beside this module under its own name, where loading by id looks for
    // it. An ASSERT only leaves this function, not the calling test.
    ASSERT_GT(GetModuleFileNameA(ResourceInstance(), self, sizeof self), 0u);
    ASSERT_TRUE(testsupport::WriteBytes(
        std::string(self) + ".res/bitmap/" + std::to_string(id) + ".bmp", b));
}

// The first row's columns as their numbers (red - 1).
std::vector<int> Columns(HBITMAP b) {
    BITMAP bm{};
    GetObjectW(b, sizeof bm, &bm);
    HDC dc = CreateCompatibleDC(nullptr);
    // GetPixel reads through a device context, so the bitmap has to be selected into one first.
    HANDLE old = SelectObject(dc, b);
    std::vector<int> out;
    // Red starts at 1 in column 0, so a black pixel that was never drawn shows as -1 and can't
    // pass for the first column.
    for (int x = 0; x < bm.bmWidth; ++x) out.push_back(GetRValue(GetPixel(dc, x, 0)) - 1);
    // Deselects the bitmap before the context goes, leaving it free for the caller to delete.
    SelectObject(dc, old);
    DeleteDC(dc);
    return out;
}

SIZE SizeOf(HBITMAP b) {
    BITMAP bm{};
    GetObjectW(b, sizeof bm, &bm);
    return {bm.bmWidth, bm.bmHeight};
}

}  // namespace

TEST(Bitmaps, ResourcesLoadScaledByTheirFactors) {
    WriteColumnsResource(301, 10, 4);
    // Each side is scaled by its own factor and cut to a whole number: 10 * 0.55 = 5.5 gives 5,
    // and 4 * 1.75 gives 7.
    struct Case {
        double x, y;
        LONG cx, cy;
    } cases[] = {
        {1.0, 1.0, 10, 4}, {1.00005, 0.99995, 10, 4},  // within the tolerance: as it is
        {1.5, 1.0, 15, 4}, {1.0, 2.0, 10, 8},         {0.55, 1.75, 5, 7},  // truncated
    };
    for (const Case& c : cases) {
        HBITMAP b = LoadScaledBitmap(301, c.x, c.y);
        ASSERT_NE(nullptr, b) << c.x << " " << c.y;
        SIZE s = SizeOf(b);
        EXPECT_EQ(c.cx, s.cx) << c.x << " " << c.y;
        EXPECT_EQ(c.cy, s.cy) << c.x << " " << c.y;
        DeleteObject(b);
    }
    // No resource 302 was written; the load must fail both at its own size and when scaling is
    // asked for.
    EXPECT_EQ(nullptr, LoadScaledBitmap(302, 1.0, 1.0));
    EXPECT_EQ(nullptr, LoadScaledBitmap(302, 2.0, 1.0));
}

TEST(Bitmaps, StretchingTheWidthKeepsBothEnds) {
    WriteColumnsResource(303, 6, 3);
    WriteColumnsResource(304, 1, 3);
    // From 6 columns to 10, the halves 0 1 2 and 3 4 5 leave four to fill, and the slice 2 3 fits
    // twice. At 9 only three remain, so the second slice stops after 2. At 3 the left end gets 3 /
    // 2 = 1 column and the right end the other two.
    struct Case {
        int id, width;
        std::vector<int> columns;
    } cases[] = {
        // Wider: left half, the middle slice (from w/3, w/3 wide) repeated, right half.
        {303, 10, {0, 1, 2, 2, 3, 2, 3, 3, 4, 5}},
        {303, 9, {0, 1, 2, 2, 3, 2, 3, 4, 5}},  // the last slice cut
        {303, 4, {0, 1, 4, 5}},                 // narrower: the two ends
        {303, 3, {0, 4, 5}},
        {304, 3, {0, 0, 0}},  // one column: repeated, no empty slice
    };
    for (const Case& c : cases) {
        HBITMAP b = LoadScaledBitmap(c.id, 1.0, 1.0);
        ASSERT_NE(nullptr, b);
        // The function replaces the handle through the pointer, so the old value is kept to check
        // that it was deleted. Any other copy of the handle is invalid after a successful stretch.
        HBITMAP before = b;
        int height = 0;
        EXPECT_NE(0, StretchBitmapWidth(&b, c.width, &height)) << c.width;
        EXPECT_EQ(3, height);
        EXPECT_NE(before, b);
        EXPECT_EQ(0u, GetObjectType(before));  // the old one is deleted
        EXPECT_EQ(c.columns, Columns(b)) << c.id << " to " << c.width;
        DeleteObject(b);
    }
    // The width already fits, so the call succeeds with the same handle and still reports the
    // height.
    HBITMAP b = LoadScaledBitmap(303, 1.0, 1.0);
    HBITMAP same = b;
    int height = 0;
    EXPECT_EQ(1, StretchBitmapWidth(&b, 6, &height));
    EXPECT_EQ(same, b);
    EXPECT_EQ(3, height);
    // A width no bitmap can have keeps the old one.
    EXPECT_EQ(0, StretchBitmapWidth(&b, 0, nullptr));
    EXPECT_EQ(same, b);
    // The refused width left this bitmap with the test, which must still delete it.
    DeleteObject(b);
    // Neither a null bitmap nor a null address is an error to crash on; both return 0.
    HBITMAP none = nullptr;
    EXPECT_EQ(0, StretchBitmapWidth(&none, 5, nullptr));
    EXPECT_EQ(0, StretchBitmapWidth(nullptr, 5, nullptr));
}
