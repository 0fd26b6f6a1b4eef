// Opening playlists: the summary of every written playlist against
// bd_list_titles, the backup copy, failed opens and two engines at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <cstdio>
#include <sstream>

#include "engine_test_support.h"
#include "testsupport/process.h"

using namespace bdtest;

namespace {

// What the lister prints about one playlist, with the duration in whole seconds.
struct Listed {
    uint64_t seconds;
    int chapters;
    int clips;
};

// Runs bd_list_titles and maps playlist number to its summary. A failed run is reported but still
// returns whatever was parsed, so the caller's count check has to stop the test.
std::map<int, Listed> ListTitles(const std::string& root) {
    int status = -1;
    const std::string out =
        testsupport::RunCommand("bd_list_titles -a -l '" + root + "' 2>/dev/null", &status, 60);
    EXPECT_EQ(status, 0) << root;
    std::map<int, Listed> titles;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) {
        const size_t at = l.find("duration:");
        if (at == std::string::npos) continue;
        unsigned h = 0, m = 0, sec = 0, playlist = 0;
        int chapters = 0, angles = 0, clips = 0;
        // Scanning starts at the duration label, so the text before it does not matter. A line has
        // to yield seven values to count; 1:02:03 becomes 3723 seconds.
        if (std::sscanf(l.c_str() + at,
                        "duration: %u:%u:%u chapters: %d angles: %d clips: %d (playlist: %u.", &h,
                        &m, &sec, &chapters, &angles, &clips, &playlist) != 7)
            continue;
        titles[static_cast<int>(playlist)] = {uint64_t{h} * 3600 + m * 60 + sec, chapters, clips};
    }
    return titles;
}

// Reads the summary of the open playlist. The struct starts zeroed, so a failed call gives zeros
// besides the reported failure.
BDNAV_PlayListInfo InfoOf(BdnavEngine* e) {
    BDNAV_PlayListInfo info{};
    EXPECT_EQ(BDNAV_GetPlayListInfo(e, &info), 0u);
    return info;
}

}  // namespace

TEST(OpenPlayList, SummaryEqualsTitleLister) {
    for (const auto& [root, disc] : Discs()) {
        const auto titles = ListTitles(root);
        // The lister does not look under BACKUP.
        size_t written = 0;
        // Playlists that exist only as a backup are left out of the expected number.
        for (const auto& [n, pl] : (*disc)["playlists"].items())
            written += !pl.contains("backup_only");
        // Comparing the counts first catches lines the parser skipped; the loop below would never
        // visit those playlists.
        ASSERT_EQ(titles.size(), written) << root;
        EnginePtr e = OpenEngine(root);
        ASSERT_TRUE(e) << root;
        EXPECT_EQ(BDNAV_IsAVCHD(e.get()), (*disc)["avchd"].get<bool>() ? 1 : 0) << root;
        for (const auto& [number, listed] : titles) {
            SCOPED_TRACE(root + " playlist " + std::to_string(number));
            ASSERT_EQ(BDNAV_OpenPlayList(e.get(), static_cast<uint16_t>(number)), 0);
            const BDNAV_PlayListInfo info = InfoOf(e.get());
            // The division drops the fraction of a second, because the lister prints whole
            // seconds: 90001 ticks count as 2.
            EXPECT_EQ(info.duration / 45000, listed.seconds);
            // The lister's chapters correspond to entry marks only, not to the total number of
            // marks.
            EXPECT_EQ(info.entryMarks, listed.chapters);
            EXPECT_EQ(info.playItems, listed.clips);
            EXPECT_EQ(info.timeSearchAllowed, 1u);
            // Every chapter is found again by its number.
            for (int c = 0; c < listed.chapters; ++c) {
                BDNAV_TimeInfo ti{};
                EXPECT_EQ(BDNAV_GetMarkInfo(e.get(), kMarkEntry, static_cast<uint16_t>(c), &ti),
                          0u);
            }
            // Entry numbers start at 0, so the chapter count itself is the first number that must
            // not be found.
            BDNAV_TimeInfo ti{};
            EXPECT_EQ(
                BDNAV_GetMarkInfo(e.get(), kMarkEntry, static_cast<uint16_t>(listed.chapters), &ti),
                0x80000102u);
        }
    }
}

// An undamaged disc supplies the expected values, then playlist 0 of a copy is removed or
// replaced. The open must succeed from the backup with the same duration, play items and marks.
TEST(OpenPlayList, BackupCopyServesMissingOrDamagedPlayList) {
    const std::string good = MediaDir() + "/bdmv";
    EnginePtr reference = OpenEngine(good);
    ASSERT_EQ(BDNAV_OpenPlayList(reference.get(), 0), 0);
    const BDNAV_PlayListInfo want = InfoOf(reference.get());

    // The second file has the right signature but ends after six bytes, so a check for existence
    // or signature alone would not reach the backup.
    const struct {
        const char* name;
        std::vector<uint8_t> primary;  // empty: the file is removed
    } cases[] = {
        {"missing", {}},
        {"not a playlist", {'M', 'P', 'L', 'S', '0', '3'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the first letter of the case name goes into the folder name, giving backup_m and
        // backup_n. A new case needs another first letter to get a folder of its own.
        const std::string root = CopyDisc("bdmv", std::string("backup_") + c.name[0]);
        const std::string primary = root + "/BDMV/PLAYLIST/00000.mpls";
        std::filesystem::remove(primary);
        if (!c.primary.empty()) WriteFile(primary, c.primary);
        EnginePtr e = OpenEngine(root);
        ASSERT_EQ(BDNAV_OpenPlayList(e.get(), 0), 0);
        const BDNAV_PlayListInfo got = InfoOf(e.get());
        EXPECT_EQ(got.duration, want.duration);
        EXPECT_EQ(got.playItems, want.playItems);
        EXPECT_EQ(got.marks, want.marks);
    }
}

TEST(OpenPlayList, FailedOpenLeavesNoPlayList) {
    const std::string root = CopyDisc("bdmv", "failed_open");
    // The backup has to go as well, or the open of the damaged playlist 1 would succeed from it.
    std::filesystem::remove(root + "/BDMV/BACKUP/PLAYLIST/00001.mpls");
    WriteFile(root + "/BDMV/PLAYLIST/00001.mpls", {'M', 'P', 'L', 'S'});
    EnginePtr e = OpenEngine(root);
    for (uint16_t number : {uint16_t{1}, uint16_t{7}}) {
        SCOPED_TRACE(number);
        // A good playlist is opened first in each round, so the failed open has something to drop.
        // Afterwards neither the summary nor a block of playlist 0 may still be available.
        ASSERT_EQ(BDNAV_OpenPlayList(e.get(), 0), 0);
        EXPECT_EQ(BDNAV_OpenPlayList(e.get(), number), -1);
        BDNAV_PlayListInfo info{};
        EXPECT_EQ(BDNAV_GetPlayListInfo(e.get(), &info), 0x80000003u);
        uint8_t buffer[192];
        uint32_t size = 0;
        BDNAV_BlockInfo block{};
        BDNAV_Event event{};
        EXPECT_EQ(BDNAV_GetNextBlock(e.get(), buffer, &size, &block, &event), 1);
    }
}

// Both engines open playlist number 0, but on different discs, so state shared between them would
// change what the first one reports.
TEST(OpenPlayList, TwoEnginesKeepTheirOwnPlayLists) {
    EnginePtr a = OpenEngine(MediaDir() + "/bdmv");
    EnginePtr b = OpenEngine(MediaDir() + "/avchd");
    ASSERT_EQ(BDNAV_OpenPlayList(a.get(), 0), 0);
    const BDNAV_PlayListInfo before = InfoOf(a.get());
    ASSERT_EQ(BDNAV_OpenPlayList(b.get(), 0), 0);
    const BDNAV_PlayListInfo other = InfoOf(b.get());
    // Without differing play item counts the comparison below could not tell the two playlists
    // apart.
    ASSERT_NE(before.playItems, other.playItems);
    const BDNAV_PlayListInfo after = InfoOf(a.get());
    EXPECT_EQ(after.duration, before.duration);
    EXPECT_EQ(after.playItems, before.playItems);
    PlayItem* item = nullptr;
    ASSERT_EQ(BDNAV_GetPlayItem(a.get(), 1, &item), 0u);
    // The name is taken as exactly five characters, without relying on a zero byte behind it.
    EXPECT_EQ(std::string(item->Clip_Information_file_name, 5), "00002");
    // Closing one engine must leave the other's playlist usable. Index 1 still works and index 2
    // is out of range, as play items count from 0 and this playlist has two.
    b.reset();
    EXPECT_EQ(BDNAV_GetPlayItem(a.get(), 1, &item), 0u);
    EXPECT_EQ(BDNAV_GetPlayItem(a.get(), 2, &item), 0x80000002u);
}
