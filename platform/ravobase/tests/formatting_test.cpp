// Formatting, printing, scanning and logging through the one formatter.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ravobase/ravobase.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// In a narrow format %s is narrow and %S is wide, and in a wide format it is the other way round.
// A long has 32 bits on Windows, so %ld takes the plain int 7.
TEST(Sprintf, WindowsSemantics) {
    char out[64];
    EXPECT_EQ(Ravo_Sprintf(out, "%d-%s-%S-%ld", 5, "nar", u"wide", 7), 12);
    EXPECT_STREQ(out, "5-nar-wide-7");
    WCHAR wout[64];
    EXPECT_EQ(Ravo_SprintfW(wout, u"%d-%s-%S", 5, u"wide", "nar"), 10);
    EXPECT_EQ(std::u16string(wout), u"5-wide-nar");
}

// Only the format is searched for conversions. An argument that contains "%d" is not expanded a
// second time.
TEST(Sprintf, PercentFromArgumentsIsCopiedAsItIs) {
    char out[64];
    EXPECT_EQ(Ravo_Sprintf(out, "%s", "100%d"), 5);
    EXPECT_STREQ(out, "100%d");
    WCHAR wout[64];
    Ravo_SprintfW(wout, u"%s", u"50%s");
    EXPECT_EQ(std::u16string(wout), u"50%s");
}

// Neither call writes past 1024 units, whatever the text's length.
TEST(Sprintf, LongTextsAreCutWithTheTerminatorKept) {
    std::string longText(3000, 'x');
    char out[2048];
    // The fill makes a write beyond the limit visible. Text may take indexes 0 to 1022 and the
    // terminator 1023, so index 1024 must still hold Q.
    std::memset(out, 'Q', sizeof(out));
    EXPECT_EQ(Ravo_Sprintf(out, "%s", longText.c_str()), 1023);
    EXPECT_EQ(std::strlen(out), 1023u);
    EXPECT_EQ(out[1024], 'Q');

    std::u16string longWide(3000, u'y');
    WCHAR wout[2048];
    for (WCHAR& c : wout) c = u'Q';
    // The wide call reports a cut with a negative result where the narrow one returns the 1023
    // characters kept, yet both leave the cut text in place.
    EXPECT_LT(Ravo_SprintfW(wout, u"%s", longWide.c_str()), 0);
    EXPECT_EQ(std::u16string(wout).size(), 1023u);
    EXPECT_EQ(wout[1024], u'Q');
}

TEST(SafeSprintf, CapacityBoundsTheText) {
    struct Case {
        // Counted in units with the terminator included, for wide text as well: 8 leaves room for
        // 7 letters, 11 just holds all 10, and 1 holds only the terminator.
        size_t capacity;
        bool cut;
        const char* text;
    };
    for (Case c : {Case{8, true, "abcdefg"}, Case{11, false, "abcdefghij"}, Case{1, true, ""}}) {
        char out[16];
        std::memset(out, 'Q', sizeof(out));
        int n = Ravo_SafeSprintf(out, c.capacity, "%s", "abcdefghij");
        if (c.cut)
            EXPECT_LT(n, 0) << c.capacity;
        else
            EXPECT_EQ(n, 10);
        EXPECT_STREQ(out, c.text);
        // The first unit after the capacity must keep its fill. The largest capacity is 11, so the
        // index stays inside the 16 units.
        EXPECT_EQ(out[c.capacity], 'Q');

        WCHAR wout[16];
        for (WCHAR& u : wout) u = u'Q';
        int wn = Ravo_SafeSprintfW(wout, c.capacity, u"%s", u"abcdefghij");
        if (c.cut)
            EXPECT_LT(wn, 0) << c.capacity;
        else
            EXPECT_EQ(wn, 10);
        EXPECT_EQ(std::u16string(wout), std::u16string(c.text, c.text + std::strlen(c.text)));
        EXPECT_EQ(wout[c.capacity], u'Q');
    }
    char out[4];
    EXPECT_LT(Ravo_SafeSprintf(out, 0, "x"), 0);
    EXPECT_LT(Ravo_SafeSprintf(nullptr, 4, "x"), 0);
    WCHAR wout[4];
    // With no room or no buffer the wide call returns 0, where the narrow one above gives a
    // negative result.
    EXPECT_EQ(Ravo_SafeSprintfW(wout, 0, u"x"), 0);
    EXPECT_EQ(Ravo_SafeSprintfW(nullptr, 4, u"x"), 0);
}

TEST(Printf, WritesToStandardOutput) {
    CaptureStdout();
    int n = Ravo_Printf("%s=%d\n", "a", 42);
    int wn = Ravo_PrintfW(u"%s=%d|", u"caf\u00e9", 7);
    std::string out = GetCapturedStdout();
    EXPECT_EQ(n, 5);
    // The count is in UTF-8 bytes: the text has 7 characters, one of which takes two bytes.
    EXPECT_EQ(wn, 8);
    EXPECT_EQ(out, "a=42\ncaf\xc3\xa9=7|");
}

TEST(Printf, LongTextsAreCut) {
    std::string longText(20000, 'x');
    std::u16string longWide(20000, u'\u00e9');  // two bytes each in UTF-8
    CaptureStdout();
    int n = Ravo_Printf("%s", longText.c_str());
    int wn = Ravo_PrintfW(u"%s", longWide.c_str());
    std::string out = GetCapturedStdout();
    EXPECT_EQ(n, 10239);
    // 10240 bytes are 5120 of the two-byte characters, and the result again counts bytes, not
    // characters.
    EXPECT_EQ(wn, 10240);  // whole characters only
    EXPECT_EQ(out.size(), 10239u + 10240u);
}

TEST(Scanning, FillsTheGivenPointers) {
    int number = 0;
    char word[16] = {};
    // The targets come as an array of pointers with a count instead of variable arguments, so the
    // scan can stop at the last pointer given.
    void* args[] = {&number, word};
    EXPECT_EQ(Ravo_Sscanf("12 abc", "%d %s", args, 2), 2);
    EXPECT_EQ(number, 12);
    EXPECT_STREQ(word, "abc");
    EXPECT_EQ(Ravo_Sscanf("5", "%d", nullptr, 1), 0);    // no array: nothing scanned
    EXPECT_EQ(Ravo_Sscanf("5", "%d", args, 0), 0);       // no pointers: nothing stored
    EXPECT_EQ(Ravo_Sscanf("5 6", "%d %d", args, 1), 1);  // only the pointers given are used
    EXPECT_EQ(number, 5);
    EXPECT_EQ(Ravo_Sscanf(nullptr, "%d", args, 1), 0);

    int wnumber = 0;
    WCHAR wword[16] = {};
    void* wargs[] = {&wnumber, wword};
    EXPECT_EQ(Ravo_SscanfW(u"34 xyz", u"%d %s", wargs, 2), 2);
    EXPECT_EQ(wnumber, 34);
    EXPECT_EQ(std::u16string(wword), u"xyz");
    EXPECT_EQ(Ravo_SscanfW(u"5", u"%d", nullptr, 1), 0);
}

TEST(Logging, GoesToTheDebuggerOutputWhenAsked) {
    struct Case {
        const char* name;
        // The lambdas capture nothing and so convert to plain function pointers, which lets calls
        // with different arguments share one table.
        int (*log)();
        bool writes;
    };
    const Case cases[] = {
        {"Log", [] { return Ravo_Log("L1-%d", 1); }, true},
        {"LogW", [] { return Ravo_LogW(u"L2-%s", u"w"); }, true},
        {"LogIF equal", [] { return Ravo_LogIF(3, 3, "L3"); }, true},
        {"LogIF differ", [] { return Ravo_LogIF(0, 1, "L4"); }, false},
        {"LevelLog match", [] { return Ravo_LevelLog(2, 6, "L5"); }, true},
        {"LevelLog miss", [] { return Ravo_LevelLog(2, 5, "L6"); }, false},
    };
    for (const Case& c : cases) {
        CaptureStderr();
        // The result is 0 whether or not anything was written, so only the captured output tells
        // the two apart.
        EXPECT_EQ(c.log(), 0) << c.name;
        std::string err = GetCapturedStderr();
        EXPECT_EQ(!err.empty(), c.writes) << c.name << ": " << err;
    }
    CaptureStderr();
    Ravo_Log("%s", std::string(5000, 'z').c_str());
    std::string err = GetCapturedStderr();
    // Searching for 1023 letters and then for 1024 pins the cut exactly, whatever else the log
    // line contains.
    EXPECT_NE(err.find(std::string(1023, 'z')), std::string::npos);
    EXPECT_EQ(err.find(std::string(1024, 'z')), std::string::npos);
}

}  // namespace
