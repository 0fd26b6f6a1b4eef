// The timed-data model and the parser base's text services.
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "subtitle/parser.h"

namespace {

// The array gets its entry objects from a factory so that a parser can supply its own kind; plain
// entries are enough here.
class PlainEntries : public ITimedDataFactory {
public:
    CTimedData* CreateTimedData() override { return new (std::nothrow) CTimedData; }
};

// A track of entries {start, end, text} built the way the parsers build them.
struct Track {
    // Declared ahead of the array that points to it, so it is destroyed after the array.
    PlainEntries factory;
    CTimedDataArray array;
    explicit Track(std::initializer_list<std::tuple<uint32_t, uint32_t, const char*>> entries,
                   bool merge = false) {
        // The factory has to be in place before InitEmpty, which sets up slot 0; file entries
        // follow from index 1.
        array.factory = &factory;
        EXPECT_EQ(array.InitEmpty(), 0);
        array.merge = merge;
        for (const auto& [s, e, t] : entries) {
            CTimedData* d = array.NewEntry();
            d->SetRaw(s, e);
            d->AddLine(t);
        }
        // Sorting, merging of equal intervals and closing of open ends happen here, so this must
        // come after the last entry is added.
        array.SortAndNormalise();
    }
    std::string Text(int32_t i) {
        CTimedData* d = array.At(i);
        std::string buf(d->TextLength() + 1, '\0');
        EXPECT_EQ(d->GetText(buf.data(), uint32_t(buf.size())), 0);
        // TextLength counts two extra characters per line, so the buffer can be longer than the
        // text. Returning through c_str() cuts the unused zeros off.
        return buf.c_str();
    }
};

TEST(TimedModel, SortKeepsFileOrderAndNormaliseClosesOpenEnds) {
    // The starts arrive out of order, and a1 and a2 share one. Entry b has no end and is followed
    // by c at 3000, so it is closed at 2999.
    Track t({{3000, 0, "c"}, {1000, 0, "a1"}, {1000, 2000, "a2"}, {2000, 0, "b"}});
    ASSERT_EQ(t.array.Count(), 5);
    EXPECT_EQ(t.Text(1), "a1");
    EXPECT_EQ(t.Text(2), "a2");
    EXPECT_EQ(t.array.At(1)->GetEnd(), 0u);  // same start as the next: stays open
    EXPECT_EQ(t.array.At(3)->GetEnd(), 2999u);
    EXPECT_EQ(t.array.At(4)->GetEnd(), 0u);  // the last entry keeps no end
}

TEST(TimedModel, IdenticalIntervalsMerge) {
    Track t({{1000, 2000, "one"}, {1000, 2000, "two"}, {3000, 4000, "three"}});
    // Slot 0, the merged entry and "three" make 3. Merging needs both start and end to be equal.
    ASSERT_EQ(t.array.Count(), 3);
    EXPECT_EQ(t.Text(1), "one\r\ntwo");
    // The longest length has to grow with the merge, as the joined text is longer than either line
    // added.
    EXPECT_GE(t.array.longestText, uint32_t(sizeof("one\r\ntwo")));
}

TEST(TimedModel, FindByTime) {
    const struct {
        uint32_t t;
        int32_t index;
    } cases[] = {
        {0, 1},     // before the first entry
        {1500, 1},  // inside
        {2500, 2},  // in the gap: the later entry
        {3000, 2},  // at a start
        {9000, 3},  // after the last end: the last entry
        {4500, 3},
    };
    Track t({{1000, 2000, "a"}, {3000, 4000, "b"}, {4000, 5000, "c"}});
    for (const auto& c : cases) {
        int32_t index = 0;
        ASSERT_EQ(t.array.Find(c.t, &index), 0) << c.t;
        EXPECT_EQ(index, c.index) << c.t;
        // A lookup also records its result in the array, not just in the output argument.
        EXPECT_EQ(t.array.currentIndex, c.index);
    }
}

TEST(TimedModel, FindOnEmptyTracks) {
    PlainEntries f;
    CTimedDataArray bare;
    int32_t index = 0;
    // An array without InitEmpty fails with 5, while a prepared one without entries succeeds. The
    // index is -2 in both cases, so the status alone tells them apart.
    EXPECT_EQ(bare.Find(10, &index), 5);
    EXPECT_EQ(index, -2);
    bare.factory = &f;
    ASSERT_EQ(bare.InitEmpty(), 0);
    EXPECT_EQ(bare.Find(10, &index), 0);
    EXPECT_EQ(index, -2);
    EXPECT_EQ(bare.GetEntry(1), nullptr);
}

TEST(TimedModel, MergeGathersOverlappingEntries) {
    Track t({{1000, 5000, "long"}, {2000, 3000, "short"}}, true);
    int32_t index = 0;
    ASSERT_EQ(t.array.Find(2500, &index), 0);
    EXPECT_EQ(index, 2);
    // In merge mode the texts that cover the looked-up time are gathered in slot 0. At 2500 both
    // entries are showing, and the gathered one ends at 3000, the earlier of their two ends,
    // because the set of visible lines changes there.
    CTimedData* current = t.array.At(0);
    std::string buf(current->TextLength() + 1, '\0');
    ASSERT_EQ(current->GetText(buf.data(), uint32_t(buf.size())), 0);
    EXPECT_STREQ(buf.c_str(), "long\r\nshort");
    EXPECT_EQ(current->GetEnd(), 3000u);
}

TEST(TimedModel, StringPoolAndTextBuffers) {
    CStringPool pool;
    ASSERT_EQ(pool.Init(), 0);
    // Id 0 has length 0 and the first added string gets id 1.
    EXPECT_EQ(pool.Length(0), 0u);
    const int32_t id = pool.Add("hello");
    EXPECT_EQ(id, 1);
    char small[5], big[6];
    // "hello" needs six bytes with its terminator, so five are refused with 9. An unknown id gives
    // 2 from Get but a plain 0 from Length.
    EXPECT_EQ(pool.Get(id, small, sizeof small), 9);
    EXPECT_EQ(pool.Get(id, big, sizeof big), 0);
    EXPECT_STREQ(big, "hello");
    EXPECT_EQ(pool.Get(7, big, sizeof big), 2);
    EXPECT_EQ(pool.Length(7), 0u);
    CTimedData d;
    EXPECT_EQ(d.GetText(big, sizeof big), 5);  // no pool
    d.SetPool(&pool);
    d.AddLine("ab");
    d.AddLine("cd");
    char text[8];
    EXPECT_EQ(d.GetText(text, 6), 9);  // text length 8 (two lines + 2 each)
    // The size is checked against the counted length, 8 + 1 = 9, although "ab\r\ncd" with its
    // terminator fills only seven bytes.
    char fits[9];
    EXPECT_EQ(d.GetText(fits, sizeof fits), 0);
    EXPECT_STREQ(fits, "ab\r\ncd");
}

// The overrides do nothing; they exist so that the base class can be instantiated and its text
// helpers called.
class TextServices : public VirtualTimedTextParser {
public:
    bool Accepts(const char*) override { return false; }
    int Parse(const char*) override { return 0; }
    int NextBlock(const char*, int32_t*, const char**) override { return 0; }
    CCommonData* CreateCommonData() override { return nullptr; }
    CTimedData* CreateTimedData() override { return nullptr; }
};

TEST(TextServicesTest, TrimBlankLinesKeepsTheSpacesOfTextLines) {
    TextServices p;
    std::string s = "  \r\n  word  \r\n \r\n";
    EXPECT_STREQ(p.TrimBlankLines(s.data()), "  word  ");
    std::string kept = "  word";
    EXPECT_STREQ(p.TrimBlankLines(kept.data()), "  word");
    std::string t = " \t x \r\n";
    EXPECT_STREQ(p.Trim(t.data()), "x");
}

TEST(TextServicesTest, NextLineAndBom) {
    TextServices p;
    const char text[] = "a\r\nb";
    const char* next = nullptr;
    // The flag tells a line without characters from one with text. The next pointer skips the
    // whole "\r\n", and a remaining length of 0 gives 9.
    int empty = 0;
    ASSERT_EQ(p.NextLine(text, &next, 4, &empty), 0);
    EXPECT_EQ(next, text + 3);
    EXPECT_EQ(empty, 0);
    ASSERT_EQ(p.NextLine("\n", &next, 1, &empty), 0);
    EXPECT_EQ(empty, 1);
    EXPECT_EQ(p.NextLine(text, &next, 0, &empty), 9);
    const struct {
        const char* bytes;
        int32_t length;
        int status;
        int32_t bom;
    } boms[] = {{"\xEF\xBB\xBFx", 4, 0, 3},
                {"\xFF\xFEx", 3, 0, 2},
                {"\xFE\xFFx", 3, 0, 2},
                {"abc", 3, 0, 0},
                {"ab", 2, 9, 0}};
    for (const auto& b : boms) {
        // The argument works both ways: it goes in as the number of bytes available and comes back
        // as the length of the mark. Two bytes are too few to decide, hence status 9 for "ab".
        int32_t n = b.length;
        EXPECT_EQ(p.GetBomLength(b.bytes, &n), b.status) << b.bytes;
        EXPECT_EQ(n, b.bom) << b.bytes;
    }
}

TEST(TextServicesTest, Utf16ToUtf8CombinesSurrogatesAndRespectsTheSize) {
    TextServices p;
    const uint16_t text[] = {'A', 0x00E9, 0x4E2D, 0xD83D, 0xDE00, 0};
    char out[16];
    // The four characters take 1 + 2 + 3 + 4 = 10 bytes. The count leaves out the terminator, so a
    // buffer of 10 is one too small and gives 0.
    EXPECT_EQ(p.Utf16ToUtf8(text, out, sizeof out), 10u);
    EXPECT_STREQ(out, "A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
    EXPECT_EQ(p.Utf16ToUtf8(text, out, 10), 0u);
    const uint16_t lone[] = {0xD83D, 'x', 0};
    // A high surrogate without its partner is still written, as three bytes, and the "x" after it
    // survives.
    EXPECT_EQ(p.Utf16ToUtf8(lone, out, sizeof out), 4u);
}

TEST(TextServicesTest, FindNoCaseBothModes) {
    const char text[] = "xx <sync start=100> aaab";
    for (int mode : {0, 1}) {
        EXPECT_EQ(FindNoCase(mode, text, "<SYNC Start="), text + 3) << mode;
        // The run "aaab" starts at 20 and the match at 21, so the search must step back after a
        // partial match instead of skipping past it.
        EXPECT_EQ(FindNoCase(mode, text, "AAB"), text + 21) << mode;
        EXPECT_EQ(FindNoCase(mode, text, "zz"), nullptr);
        EXPECT_EQ(FindNoCase(mode, "ab", "abc"), nullptr);
        EXPECT_EQ(FindNoCase(mode, nullptr, "a"), nullptr);
    }
}

}  // namespace
