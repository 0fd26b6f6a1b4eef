// The text parsers on small hand-written files, through the TimedText_ calls.
#include <gtest/gtest.h>

#include "subtitle/subtitle_formats.h"
#include "test_files.h"

namespace {

// The name becomes part of the test's name and of its folder, so it must be unique and made of
// letters, digits and underscores.
struct TextCase {
    const char* name;
    const char* file;  // name with extension
    std::string bytes;
    std::vector<ReadEntry> want;  // start, duration, text
};

// Each case is one small file and the entries it must give, so a new parser rule can be covered by
// adding a row.
class TextFormats : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextFormats, Entries) {
    const TextCase& c = GetParam();
    // Many cases use the same file name, so each works in a folder of its own.
    const std::string dir = TestDir(std::string("formats_") + c.name);
    WriteBytes(dir + c.file, c.bytes);
    const ReadResult r = ReadAll(dir + c.file);
    ASSERT_EQ(r.status, 0);
    // The sizes must agree before the loop, which indexes both lists together.
    ASSERT_EQ(r.entries.size(), c.want.size());
    for (size_t i = 0; i < c.want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.entries[i].start, c.want[i].start);
        // Formats without ends run until 1 ms before the next start: the lrc starts 12500 and
        // 20000 give 7499, and the last entry gets 0. In the sami case the block with an End
        // attribute is left out, so the first entry runs to 2999, just before 3000, and lasts
        // 1999.
        EXPECT_EQ(r.entries[i].duration, c.want[i].duration);
        EXPECT_EQ(r.entries[i].text, c.want[i].text);
    }
}

// Start 1000 and end 2500, which is why the cases built on it expect a duration of 1500.
const std::string kSrtHead = "1\r\n00:00:01,000 --> 00:00:02,500\r\n";

// Fractions of a second are read differently by each format. In srt the digits count as
// milliseconds, so ",5" is 5 ms and 1000 to 2005 lasts 1005. In ass one or two digits count as
// hundredths, so "04.5" is 4050, while the three digits of "05.500" are milliseconds. The microdvd
// rows are given no frame rate and fall back to 90 frames per second: frame 100 is 1111 ms and
// frame 250 is 2777 ms, a duration of 1666.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextFormats,
    ::testing::Values(
        TextCase{"srt_br",
                 "a.srt",
                 kSrtHead + "Hello<br>world\r\n\r\n",
                 {{1000, 1500, "Hello\r\nworld"}}},
        TextCase{
            "srt_two_br", "a.srt", kSrtHead + "a<br>b<BR>c\r\n\r\n", {{1000, 1500, "a\r\nb\r\nc"}}},
        TextCase{"srt_nbsp", "a.srt", kSrtHead + "x&nbsp;y\r\n\r\n", {{1000, 1500, "x\r\n;y"}}},
        TextCase{
            "srt_tags",
            "a.srt",
            kSrtHead + "{\\an8}<font color=\"#fff\"><b>Bold</b> <i>it</i> <u>u</u></font>\r\n\r\n",
            {{1000, 1500, "Bold it u"}}},
        TextCase{"srt_no_blank",
                 "a.srt",
                 "1\n00:00:01,000 --> 00:00:02,000\nOne\n2\n00:00:03,000 --> 00:00:04,000\nTwo\n",
                 {{1000, 1000, "One\n2"}, {3000, 1000, "Two"}}},
        TextCase{"srt_form2",
                 "a.srt",
                 "1\r\n00:00:01,-000 --> 00:00:02,000\r\nneg\r\n\r\n",
                 {{0, 2000, "neg"}}},
        TextCase{"srt_short_ms",
                 "a.srt",
                 "1\r\n00:00:01,000 --> 00:00:02,5\r\nshort\r\n\r\n",
                 {{1000, 1005, "short"}}},
        TextCase{"srt_same_times",
                 "a.srt",
                 kSrtHead + "first\r\n\r\n2\r\n00:00:01,000 --> 00:00:02,500\r\nsecond\r\n\r\n",
                 {{1000, 1500, "first\r\nsecond"}}},
        TextCase{"srt_bom_h",
                 "a.srt",
                 "\xEF\xBB\xBF" + kSrtHead + "a\\hb\\Nc\r\n\r\n",
                 {{1000, 1500, "a  b\r\nc"}}},
        TextCase{
            "subviewer",
            "a.sub",
            "[INFORMATION]\r\n[SUBTITLE]\r\n00:00:01.50,00:00:03.00\r\nOne[br]<b>Two</b>\r\n\r\n"
            "00:00:04.00,00:00:05.00\r\nThree\r\n",
            {{1500, 1500, "One\r\nTwo"}, {4000, 1000, "Three"}}},
        TextCase{
            "microdvd",
            "a.sub",
            "{100}{250}Hello|World\r\n{300}{400}{y:i}Text\r\n{500}{600}A{y:i}B\r\n{700}Only\r\n",
            {{1111, 1666, "Hello|World"}, {3333, 1111, "Text"}, {5555, 1111, "B"}}},
        TextCase{"lrc",
                 "a.lrc",
                 "[ti:Title]\r\n[00:12.50][01:02.00]Chorus\r\n[1:02:03.45]Late\r\n[00:20.000]<b>"
                 "Verse</b>\r\n",
                 {{12500, 7499, "Chorus"},
                  {20000, 41999, "Verse"},
                  {62000, 3661449, "Chorus"},
                  {3723450, 0, "Late"}}},
        TextCase{"lrc_offset",
                 "a.lrc",
                 "[offset:500]\n[00:01.00]One\n[00:02.00]Two\n",
                 {{1500, 999, "One"}, {2500, 0, "Two"}}},
        TextCase{
            "sami",
            "a.smi",
            "<SAMI><BODY>\r\n<SYNC Start=\"1000\"><P Class=ENCC><font color=\"#ffffff\">Hi</font> "
            "<font face=\"Arial\">there</font>\r\n<SYNC Start=2000 End=3000><P "
            "Class=ENCC>skipped\r\n"
            "<SYNC Start=3000><P Class=ENCC>&nbsp;\r\n</BODY></SAMI>\r\n",
            {{1000, 1999, "Hi <font face=\"Arial\">there"}, {3000, 0, "      "}}},
        TextCase{"ass",
                 "a.ass",
                 "[Script Info]\r\n\r\n[Events]\r\nFormat: Layer, Start, End, Style, Name, "
                 "MarginL, MarginR, MarginV, Effect, Text\r\n"
                 "Dialogue: 0,0:00:01.50,0:00:03.00,Default,,0,0,0,,{\\i1}Hello\\Nworld, again\r\n"
                 "Comment: 0,0:00:02.00,0:00:03.00,Default,,0,0,0,,note\r\n"
                 "Dialogue: 0,0:00:04.5,0:00:05.500,Default,,0,0,0,,frac\r\n",
                 {{1500, 1500, "Hello\r\nworld, again"}, {4050, 1450, "frac"}}}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return info.param.name; });

TEST(TextFormats, Utf16WithSurrogatePairsSurvives) {
    const std::string dir = TestDir("utf16");
    const std::u16string text =
        u"1\r\n00:00:01,000 --> 00:00:02,000\r\nsmile \U0001F600 \u4E2D\r\n\r\n";
    // Each string starts with the byte-order mark that tells the reader which order follows.
    std::string le = "\xFF\xFE", be = "\xFE\xFF";
    for (char16_t u : text) {
        // The bytes are split by shifting, so the files come out the same whatever the byte order
        // of the machine.
        le += char(u & 0xFF), le += char(u >> 8);
        be += char(u >> 8), be += char(u & 0xFF);
    }
    for (const auto& [name, bytes] : {std::pair{"le.srt", le}, std::pair{"be.srt", be}}) {
        WriteBytes(dir + name, bytes);
        const ReadResult r = ReadAll(dir + name);
        ASSERT_EQ(r.status, 0) << name;
        ASSERT_EQ(r.entries.size(), 1u) << name;
        // The surrogate pair has to come back as one four-byte UTF-8 character, not as two
        // separate halves.
        EXPECT_EQ(r.entries[0].text, "smile \xF0\x9F\x98\x80 \xE4\xB8\xAD") << name;
    }
}

TEST(TextFormats, MicroDvdUsesTheGivenFrameRate) {
    const std::string dir = TestDir("fps");
    WriteBytes(dir + "a.sub", "{100}{250}Hello\r\n");
    // At 25 frames per second frame 100 is 4000 ms and the 150 frames up to 250 last 6000 ms. The
    // default rate would give 1111 for the start.
    const ReadResult r = ReadAll(dir + "a.sub", 25);
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].start, 4000u);
    EXPECT_EQ(r.entries[0].duration, 6000u);
}

// Times past the model's 32-bit milliseconds stop at its last value instead
// of wrapping (or converting out of range).
TEST(TextFormats, MicroDvdFramesBeyondTheTimeRangeAreClamped) {
    struct Row {
        const char* line;
        uint32_t start, duration;
    };
    // 386547056 frames at 90 per second are 4294967288 ms, still under the limit of 4294967295;
    // one frame more would be 4294967300 and is held at the limit. In the last row the huge entry
    // comes first in the file but sorts behind frame 1, which starts at 11 ms.
    const Row rows[] = {
        {"{386547056}{386547056}a\n", 4294967288u, 0u},  // at 90 frames/s, the last that fits
        {"{386547057}{386547058}a\n", 0xFFFFFFFFu, 0u},
        {"{999999999}{999999999}Hello\n{1}{2}x\n", 11u, 11u},
    };
    const std::string dir = TestDir("fpsrange");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        WriteBytes(dir + "a.sub", row.line);
        const ReadResult r = ReadAll(dir + "a.sub");
        ASSERT_FALSE(r.entries.empty());
        EXPECT_EQ(r.entries[0].start, row.start);
        EXPECT_EQ(r.entries[0].duration, row.duration);
        // The last row has two entries, and the clamped one must be at the end; the other rows
        // have one, so first and last are the same.
        EXPECT_EQ(r.entries.back().start, row.start == 11u ? 0xFFFFFFFFu : row.start);
    }
}

// An output of one character holds only the terminator, whatever the text.
TEST(TextFormats, ConversionIntoOneCharacterWritesOnlyTheTerminator) {
    const std::string dir = TestDir("onewchar");
    const std::string path = dir + "a.srt";
    WriteBytes(path, "1\n00:00:01,000 --> 00:00:02,000\nHello world, hello world, hello world\n\n");
    TimedTextHandle h = nullptr;
    ASSERT_EQ(TimedText_Open(path.c_str(), path.c_str(), TT_SOURCE_ANY, &h), 0);
    ASSERT_EQ(TimedText_SelectTrack(h, 0, 0, 0, SubtitleTextToUtf16), 0);
    // The size is in bytes: 2 is exactly one WCHAR, and 3 still holds only one whole character.
    for (uint32_t bytes : {2u, 3u}) {
        SCOPED_TRACE(bytes);
        // The buffer is far larger than the size passed and filled with a pattern, so a write past
        // the first character shows up instead of damaging memory. The status of the call is left
        // unchecked, since only the written characters matter here.
        std::vector<WCHAR> buf(64, WCHAR(0x5A5A));
        uint32_t start = 0, duration = 0;
        TimedText_GetEntry(h, 1, &start, &duration, buf.data(), bytes);
        EXPECT_EQ(buf[0], 0);
        for (size_t i = 1; i < buf.size(); ++i) ASSERT_EQ(buf[i], WCHAR(0x5A5A)) << i;
    }
    TimedText_Close(h);
    // The converter is also called directly, because its last argument counts characters and not
    // bytes, and its UTF-8 and UTF-16 inputs both need the limit.
    for (uint32_t tag : {kTagUtf8, kTagUtf16}) {
        WCHAR one[4] = {0x5A5A, 0x5A5A, 0x5A5A, 0x5A5A};
        SubtitleTextToUtf16(tag, 0, "abcdef", 6, one, 1);
        EXPECT_EQ(one[0], 0);
        EXPECT_EQ(one[1], 0x5A5A);
    }
}

TEST(TextFormats, LrcOffsetPropertyMovesStartsAndLookups) {
    const std::string dir = TestDir("lrcoffset");
    WriteBytes(dir + "a.lrc", "[00:01.00]One\n[00:05.00]Two\n");
    const std::string path = dir + "a.lrc";
    TimedTextHandle h = nullptr;
    ASSERT_EQ(TimedText_Open(path.c_str(), path.c_str(), TT_SOURCE_ANY, &h), 0);
    // Without a converter the text comes out in the narrow encoding of the file, which is why a
    // char buffer is read below.
    ASSERT_EQ(TimedText_SelectTrack(h, 0, 0, 0, nullptr), 0);
    // The offset is a signed 32-bit value passed by address. It is added to the starts handed out
    // and subtracted from the times looked up, so both directions must change together.
    int32_t offset = 500;
    ASSERT_EQ(TimedText_SetProperty(h, TT_PROP_LRC_OFFSET, &offset), 0);
    int32_t index = 0;
    ASSERT_EQ(TimedText_FindEntry(h, 5400, &index), 0);
    EXPECT_EQ(index, 1);  // 5400 - 500 lies before "Two"
    ASSERT_EQ(TimedText_FindEntry(h, 5600, &index), 0);
    EXPECT_EQ(index, 2);
    uint32_t start = 0, duration = 0;
    char buf[32];
    ASSERT_EQ(TimedText_GetEntry(h, 2, &start, &duration, buf, sizeof buf), 0);
    // 5000 from the file plus the offset of 500.
    EXPECT_EQ(start, 5500u);
    EXPECT_EQ(duration, 0u);
    EXPECT_STREQ(buf, "Two");
    TimedText_Close(h);
}

TEST(TextFormats, SamiClassesBecomeTracksWithTheirLanguages) {
    const std::string dir = TestDir("sami_classes");
    WriteBytes(dir + "a.smi",
               "<SAMI><HEAD><STYLE><!--\r\n.KRCC { Name: Korean; lang: xx-XX; }\r\n"
               ".ENCC { Name: English; lang: en-US; }\r\n--></STYLE></HEAD><BODY>\r\n"
               "<SYNC Start=100><P Class=ENCC>one<P Class=KRCC>\xED\x95\x98\r\n"
               "<SYNC Start=900><P Class=ENCC>two\r\n</BODY></SAMI>\r\n");
    const std::string path = dir + "a.smi";
    TimedTextHandle h = nullptr;
    ASSERT_EQ(TimedText_Open(path.c_str(), path.c_str(), TT_SOURCE_ANY, &h), 0);
    uint32_t tracks = 0;
    TimedText_GetTrackCount(h, &tracks);
    // One file gives one track per paragraph class, not one track per file.
    ASSERT_EQ(tracks, 2u);
    TimedTextTrackInfo en{}, kr{};
    ASSERT_EQ(TimedText_GetTrackInfo(h, 0, &en), 0);
    ASSERT_EQ(TimedText_GetTrackInfo(h, 1, &kr), 0);
    // ENCC is track 0 although the style block lists KRCC first. KRCC must get a language value of
    // its own even though its lang entry is just xx-XX.
    EXPECT_EQ(en.word[1], 5575u);
    EXPECT_EQ(kr.word[1], 11762u);
    EXPECT_EQ(en.word[2], 0u);
    TimedText_Close(h);
}

TEST(TextFormats, AssPicturesLandInTheEngineFolderByNameOnly) {
    const std::string dir = TestDir("ass_pictures");
    // Both the Picture line and the embedded file name carry a path that climbs out of the folder.
    // Only the last component may be used, and the two must still match each other.
    WriteBytes(
        dir + "a.ass",
        "[Events]\r\nPicture: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,../../evil/pic1.png\r\n"
        "[Graphics]\r\nfilename: ../../evil/pic1.png\r\nDATA1\r\nfilename: pic2.png\r\nDATA2\r\n");
    const std::string path = dir + "a.ass";
    TimedTextHandle h = nullptr;
    ASSERT_EQ(TimedText_Open(path.c_str(), path.c_str(), TT_SOURCE_ANY, &h), 0);
    ASSERT_EQ(TimedText_SelectTrack(h, 0, 0, 0, nullptr), 0);
    uint32_t start = 0, duration = 0;
    char buf[1024];
    ASSERT_EQ(TimedText_GetEntry(h, 1, &start, &duration, buf, sizeof buf), 0);
    const std::string got = buf;
    // The text of a picture entry is the path of the extracted file, so the caller can load it
    // from there.
    EXPECT_EQ(got, std::string(AssPictureFolder()) + "pic1.png");
    std::ifstream in(got, std::ios::binary);
    // The parentheses round the first iterator keep this from being parsed as a function
    // declaration.
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The data of one picture stops at the next filename line, so DATA2 must not appear here.
    EXPECT_EQ(data, "DATA1\r\n");
    EXPECT_FALSE(std::filesystem::exists(dir + "../../evil/pic1.png"));
    TimedText_Close(h);
}

// The status is the raw return code of opening the file, compared as a number.
struct OpenFailure {
    const char* name;
    const char* file;
    std::string bytes;
    int status;
};

class OpenFailures : public ::testing::TestWithParam<OpenFailure> {};

TEST_P(OpenFailures, Status) {
    const OpenFailure& c = GetParam();
    const std::string dir = TestDir(std::string("fail_") + c.name);
    WriteBytes(dir + c.file, c.bytes);
    EXPECT_EQ(ReadAll(dir + c.file).status, c.status);
}

// A plain-text .sub and an unknown extension both give 3. The section name in ass is matched with
// its case, so "[events]" yields no entries and 5, and a time line under an unknown header in a
// .sub gives 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFailures,
    ::testing::Values(OpenFailure{"sub_plain", "a.sub", "just text\r\n", 3},
                      OpenFailure{"ass_lower_events", "a.ass",
                                  "[events]\r\nDialogue: 0,0:00:01.00,0:00:02.00,,,0,0,0,,x\r\n",
                                  5},
                      OpenFailure{"subviewer_no_marker", "a.sub",
                                  "[INFO]\r\n00:00:01.00,00:00:02.00\r\nx\r\n", 2},
                      OpenFailure{"avi_without_dxsb", "a.avi", "RIFF....AVI LIST", 3},
                      OpenFailure{"unknown_ext", "a.txt", "hello", 3}),
    [](const ::testing::TestParamInfo<OpenFailure>& info) { return info.param.name; });

TEST(Engine, FileTypes) {
    const std::string dir = TestDir("types");
    // An empty index is enough, since the type depends on the file being there and not on its
    // content: a.sub alone is 2, v.sub beside v.idx is 5.
    WriteBytes(dir + "v.idx", "");
    // Extensions match in either case. 7 is TT_SOURCE_ANY, the answer for names whose extension
    // settles nothing, for missing extensions and for overlong ones.
    const struct {
        std::string name;
        uint32_t type;
    } cases[] = {
        {"a.SRT", 1},  {"a.smi", 0}, {"a.sub", 2},         {dir + "v.sub", 5},
        {"a.divx", 3}, {"a.lrc", 4}, {"a.ass", 6},         {"a.SSA", 6},
        {"a.avi", 7},  {"noext", 7}, {"a.abcdefghijk", 7},
    };
    for (const auto& c : cases) EXPECT_EQ(TimedText_GetFileType(c.name.c_str()), c.type) << c.name;
    EXPECT_EQ(TimedText_GetFileType(nullptr), 7u);
}

TEST(Engine, FolderAndPrefixOpen) {
    const std::string dir = TestDir("folder");
    WriteBytes(dir + "movie.srt", kSrtHead + "a\r\n\r\n");
    WriteBytes(dir + "movie.lrc", "[00:01.00]b\r\n");
    WriteBytes(dir + "other.srt", kSrtHead + "c\r\n\r\n");
    WriteBytes(dir + "notes.txt", "x");
    TimedTextHandle h = nullptr;
    // Given a folder, the engine opens each subtitle file in it as a track; notes.txt is passed
    // over, leaving three.
    ASSERT_EQ(TimedText_Open(dir.c_str(), dir.c_str(), TT_SOURCE_ANY, &h), 0);
    uint32_t tracks = 0;
    TimedText_GetTrackCount(h, &tracks);
    EXPECT_EQ(tracks, 3u);
    TimedText_Close(h);
    // This file does not exist. With an empty second argument the first one serves as a prefix, so
    // movie.srt and movie.lrc are found and other.srt is not.
    const std::string base = dir + "movie.avi";
    ASSERT_EQ(TimedText_Open(base.c_str(), "", TT_SOURCE_ANY, &h), 0);
    TimedText_GetTrackCount(h, &tracks);
    EXPECT_EQ(tracks, 2u);
    TimedText_Close(h);
    // A definite source type narrows the same search to that format, leaving only movie.srt.
    ASSERT_EQ(TimedText_Open(base.c_str(), "", TT_SOURCE_SRT, &h), 0);
    TimedText_GetTrackCount(h, &tracks);
    EXPECT_EQ(tracks, 1u);
    TimedText_Close(h);
    EXPECT_EQ(TimedText_Open(base.c_str(), nullptr, TT_SOURCE_SAMI, &h), 5);
    // The variable still held the closed handle from above, so this shows that a failed open
    // resets it to null.
    EXPECT_EQ(h, nullptr);
}

TEST(Engine, ArgumentsAndStates) {
    TimedTextHandle h = nullptr;
    // Status 2 stands for a bad argument: a missing path, a missing output pointer, a bare name
    // without extension or a path that is too long.
    EXPECT_EQ(TimedText_Open(nullptr, "a.srt", 7, &h), 2);
    EXPECT_EQ(TimedText_Open("a.srt", "a.srt", 7, nullptr), 2);
    EXPECT_EQ(TimedText_Open("noext", "", 7, &h), 2);
    EXPECT_EQ(TimedText_Close(nullptr), 2);
    const std::string longName(1100, 'a');
    EXPECT_EQ(TimedText_Open(longName.c_str(), longName.c_str(), 7, &h), 2);
    const std::string dir = TestDir("states");
    WriteBytes(dir + "a.srt", kSrtHead + "a\r\n\r\n");
    const std::string path = dir + "a.srt";
    ASSERT_EQ(TimedText_Open(path.c_str(), path.c_str(), 7, &h), 0);
    uint32_t s = 0, d = 0;
    char buf[8];
    int32_t index = 0;
    // A track must be selected before entries can be read or looked up. The two calls report its
    // absence differently, and the lookup also sets the index to -1.
    EXPECT_EQ(TimedText_GetEntry(h, 1, &s, &d, buf, sizeof buf), 5);  // nothing selected
    EXPECT_EQ(TimedText_FindEntry(h, 0, &index), 4099);
    EXPECT_EQ(index, -1);
    // A failed selection does not spoil the handle; the valid one right after it must work.
    EXPECT_EQ(TimedText_SelectTrack(h, 3, 0, 0, nullptr), 5);
    ASSERT_EQ(TimedText_SelectTrack(h, 0, 0, 0, nullptr), 0);
    // The file has one entry, so index 5 lies past the end and gives 4099, a different answer from
    // having no track selected.
    EXPECT_EQ(TimedText_GetEntry(h, 5, &s, &d, buf, sizeof buf), 4099);
    EXPECT_EQ(TimedText_GetEntry(h, 1, nullptr, &d, buf, sizeof buf), 2);
    TimedTextTrackInfo info{};
    // A track number out of range gives 12 here but 5 from SelectTrack, so callers cannot test
    // both with one value.
    EXPECT_EQ(TimedText_GetTrackInfo(h, 9, &info), 12);
    EXPECT_EQ(TimedText_GetTrackInfo(h, 0, nullptr), 2);
    uint32_t value = 1;
    // An unknown property id gives 1, while a known id with a null value gives 2 as other bad
    // arguments do.
    EXPECT_EQ(TimedText_SetProperty(h, 500, &value), 1);
    EXPECT_EQ(TimedText_SetProperty(h, 506, &value), 0);
    EXPECT_EQ(TimedText_SetProperty(h, TT_PROP_FRAME_RATE, nullptr), 2);
    TimedText_Close(h);
}

}  // namespace
