// The disc file layer over a local folder: root spellings, the name check
// against the listing, multi-part title video sets, seeks and whole reads.
#include <filesystem>
#include <string>
#include <vector>

#include "dvd_disc.h"
#include "testsupport/bytes.h"
#include "testsupport/media.h"
#include "win32/text.h"

namespace fs = std::filesystem;
using testsupport::WriteBytes;

namespace {

// Builds small VIDEO_TS folders with predictable contents and drives the FileTable operations on
// them. Pattern makes byte i equal to seed + 7 * i modulo 256, and MakeFolder gives each file the
// next seed, so a test can recompute what a read must return. A FileTable probes its folder when
// constructed, and probed has to be true before the tests open files through its ops. LogScope
// records log lines in g_log where a test must tell which path a seek or read took.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

// A VIDEO_TS folder with the given files, each a distinct pattern.
std::string MakeFolder(const std::string& name,
                       const std::vector<std::pair<std::string, size_t>>& files) {
    std::string root = testsupport::FreshFolder(name);
    // Seeds follow the order of the list: the first file gets 1, the second 2. Reordering a test's
    // files changes the bytes it must expect.
    uint8_t seed = 1;
    for (const auto& [file, size] : files)
        WriteBytes(fs::path(root) / "VIDEO_TS" / file, Pattern(size, seed++));
    return root;
}

std::vector<std::string> g_log;
void Collect(const char* text) { g_log.push_back(text); }

// Captures the log for one scope. Both the sink and g_log are global, so two of these must not
// overlap: the inner one would clear the lines and remove the sink of the outer.
struct LogScope {
    LogScope() {
        g_log.clear();
        SetDvdLogSink(Collect);
    }
    ~LogScope() { SetDvdLogSink(nullptr); }
    // Searches everything logged since construction, so a text that an earlier step already
    // produced also counts as seen.
    bool Saw(const std::string& text) const {
        for (const std::string& line : g_log)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
};

}  // namespace

TEST(DvdFileOps, RootSpellingsOpenTheSameFiles) {
    std::string root = MakeFolder("roots", {{"VIDEO_TS.IFO", 3000}});
    for (const std::string& spelling :
         {root, "  \t" + root, root + "/", root + "\\", root + " \r\n\t"}) {
        FileTable t(spelling);
        ASSERT_TRUE(t.probed) << "[" << spelling << "]";
        EXPECT_EQ(win32::Utf16ToUtf8(t.ops.root), root);
        // Starts at 1 so that the 0 expected below proves open wrote it.
        int32_t error = 1;
        DvdFile* file = t.ops.open(&t.ops, DVD_FILE_VMG_IFO, 0, &error);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(t.ops.getSize(&t.ops, file), 3000u);
        t.ops.close(&t.ops, file);
    }
}

TEST(DvdFileOps, ProbeFailsWithoutVideoManagerFile) {
    std::string root = MakeFolder("noifo", {{"VIDEO_TS.BUP", 100}});
    FileTable t(root);
    EXPECT_FALSE(t.probed);
    // Here the folder itself does not exist, which has to end in the same plain false.
    FileTable missing(root + "/nowhere");
    EXPECT_FALSE(missing.probed);
}

TEST(DvdFileOps, OpenChecksNamesAndKinds) {
    std::string root =
        MakeFolder("names", {{"VIDEO_TS.IFO", 10}, {"vts_01_0.IFO", 10}, {"VTS_02_0.BUP", 10}});
    FileTable t(root);
    ASSERT_TRUE(t.probed);
    struct Case {
        int kind, titleSet;
        bool opens;
    } cases[] = {
        {DVD_FILE_VMG_IFO, 0, true},
        {DVD_FILE_VTS_IFO, 1, false},  // listed only in lower case
        {DVD_FILE_VTS_BUP, 2, true},
        {DVD_FILE_VTS_BUP, 3, false},
        {DVD_FILE_VMG_MENU_VOB, 0, false},
        {DVD_FILE_VTS_TITLE_VOB, 1, false},
    };
    for (const Case& c : cases) {
        int32_t error = 5;
        DvdFile* file = t.ops.open(&t.ops, c.kind, c.titleSet, &error);
        EXPECT_EQ(file != nullptr, c.opens) << c.kind << "/" << c.titleSet;
        EXPECT_EQ(error, c.opens ? 0 : kDvdOpenFailed) << c.kind << "/" << c.titleSet;
        // Also runs for the cases that did not open, so close has to accept a null file.
        t.ops.close(&t.ops, file);
    }
    int32_t error = 5;
    EXPECT_EQ(t.ops.open(&t.ops, 7, 1, &error), nullptr);
    EXPECT_EQ(error, 5) << "an unknown kind leaves the error alone";
}

TEST(DvdFileOps, TitleVideoPartsReadAsOneStream) {
    std::string root = MakeFolder("parts", {{"VIDEO_TS.IFO", 10},
                                            {"VTS_01_1.VOB", 5000},
                                            {"VTS_01_2.VOB", 3000},
                                            {"VTS_01_4.VOB", 1000}});
    FileTable t(root);
    ASSERT_TRUE(t.probed);
    // The error pointer is optional; this open passes none.
    DvdFile* file = t.ops.open(&t.ops, DVD_FILE_VTS_TITLE_VOB, 1, nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->partCount, 2) << "a gap at part 3 ends the set";
    // 5000 + 3000 bytes; the 1000 bytes of part 4 lie behind the gap and do not count.
    EXPECT_EQ(t.ops.getSize(&t.ops, file), 8000u);

    // Seeds 2 and 3, because VIDEO_TS.IFO came first in the list and took 1.
    std::vector<uint8_t> want = Pattern(5000, 2);
    std::vector<uint8_t> second = Pattern(3000, 3);
    want.insert(want.end(), second.begin(), second.end());

    LogScope log;
    // Seek answers the position it leaves, here 0 for a newly opened file, not the one it reaches.
    EXPECT_EQ(t.ops.seek(&t.ops, file, 4000, DVD_SEEK_SET), 0);
    // 2500 bytes from 4000 cross the border at 5000: 1000 come from the first part and 1500 from
    // the second, which the log calls stream file 1.
    std::vector<uint8_t> got(2500);
    uint32_t read = 0;
    ASSERT_EQ(t.ops.read(&t.ops, file, got.data(), 2500, &read), 0);
    EXPECT_EQ(read, 2500u);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin() + 4000));
    EXPECT_TRUE(log.Saw("HD_ReadFile change to stream file 1"));

    // Relative and end-based seeks answer the previous position.
    EXPECT_EQ(t.ops.seek(&t.ops, file, -500, DVD_SEEK_CUR), 6500);
    // The step back by 500 went from 6500 to 6000, which is the answer here; the new position is
    // 7999, the last byte.
    EXPECT_EQ(t.ops.seek(&t.ops, file, -1, DVD_SEEK_END), 6000);
    ASSERT_EQ(t.ops.read(&t.ops, file, got.data(), 100, &read), 0);
    EXPECT_EQ(read, 1u) << "a read stops at the end of the set";
    EXPECT_EQ(got[0], want.back());

    // The exact end is refused as a seek target, although the read above has just left the
    // position there. 8000 and 8001 fail by different paths, told apart by their log texts.
    EXPECT_EQ(t.ops.seek(&t.ops, file, 8000, DVD_SEEK_SET), -1);
    EXPECT_TRUE(log.Saw("HD_SeekFile invalid item"));
    EXPECT_EQ(t.ops.seek(&t.ops, file, 8001, DVD_SEEK_SET), -1);
    EXPECT_TRUE(log.Saw("HD_SeekFile wrong position"));
    EXPECT_EQ(t.ops.seek(&t.ops, file, -1, DVD_SEEK_SET), -1);
    EXPECT_EQ(t.ops.seek(&t.ops, file, 7999, DVD_SEEK_SET), 8000)
        << "failed seeks kept the position";
    t.ops.close(&t.ops, file);
}

TEST(DvdFileOps, WholeFileReadsAreCapped) {
    std::string root = MakeFolder("whole", {{"VIDEO_TS.IFO", 4096}, {"VTS_01_0.IFO", 0}});
    // Growing the empty file by its size alone puts it one byte over the limit without building
    // that much data in memory.
    fs::resize_file(fs::path(root) / "VIDEO_TS" / "VTS_01_0.IFO", kDvdMaxWholeFile + 1);
    FileTable t(root);
    ASSERT_TRUE(t.probed);
    uint64_t size = 0;
    DvdBuffer data = ReadWholeFile(&t.ops, DVD_FILE_VMG_IFO, 0, &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 4096u);
    std::vector<uint8_t> want = Pattern(4096, 1);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), data.get()));
    EXPECT_EQ(ReadWholeFile(&t.ops, DVD_FILE_VTS_IFO, 1, &size), nullptr);
    // No such backup was made, so a missing file gives null just like one that is too large.
    EXPECT_EQ(ReadWholeFile(&t.ops, DVD_FILE_VTS_BUP, 1, &size), nullptr);
}

TEST(DvdFileOps, EachTableKeepsItsOwnListing) {
    std::string a = MakeFolder("disc_a", {{"VIDEO_TS.IFO", 10}, {"VTS_01_0.IFO", 10}});
    std::string b = MakeFolder("disc_b", {{"VIDEO_TS.IFO", 10}, {"VTS_02_0.IFO", 10}});
    FileTable first(a);
    FileTable second(b);
    ASSERT_TRUE(first.probed && second.probed);
    // Opened after both probes on purpose: a listing shared between tables would by now hold
    // disc_b, where title set 1 is absent.
    DvdFile* file = first.ops.open(&first.ops, DVD_FILE_VTS_IFO, 1, nullptr);
    EXPECT_NE(file, nullptr) << "the second probe must not replace the first disc's listing";
    first.ops.close(&first.ops, file);
    EXPECT_EQ(second.ops.open(&second.ops, DVD_FILE_VTS_IFO, 1, nullptr), nullptr);
}
