// Packs and times of a selected title against the title's cells in the
// title video (lsdvd's sectors) and ffprobe's keyframes; seeks with and
// without the time map.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "dshow_filters/md5.h"
#include "dvd_disc.h"
#include "dvdengine/dvmc.h"
#include "testsupport/media.h"
#include "lsdvd_output.h"
#include "testsupport/bytes.h"
#include "testsupport/media.h"
#include "testsupport/process.h"
#include "win32/text.h"

namespace fs = std::filesystem;

namespace {

// Lets unique_ptr release a context through DVMC_Free, also when a failed ASSERT leaves the test
// early.
struct ContextFree {
    void operator()(DvmcContext* c) const { DVMC_Free(c); }
};
using Context = std::unique_ptr<DvmcContext, ContextFree>;

// Null when either the init or the load fails; a context that was made but not loaded is freed by
// the reset.
Context Load(const std::string& root) {
    Context context(DVMC_Init(win32::Utf8ToUtf16(root).c_str()));
    if (context && !DVMC_Load(context.get())) context.reset();
    return context;
}

// One sector the engine is expected to hand out, cut from the title video by Disc::Packs.
struct Pack {
    std::vector<uint8_t> bytes;
    // 1 video, 2 audio, 4 sub-picture: the same numbers DvmcPackInfo reports, so the two compare
    // directly.
    uint32_t kind = 0;
    bool hasPts = false;
    int64_t pts = 0;  // as stored
    // Index from 0 among all cells of the title.
    size_t cell = 0;
};

// Joins 3 + 8 + 7 + 8 + 7 bits, dropping the lowest bit of the first, third and fifth byte. The
// bytes 21 00 05 BF 21 give 65536 + 24448 + 16 = 90000, one second at 90 kHz. Call it only when
// the top bit of byte 21 is set; otherwise these bytes are no time stamp.
int64_t StoredPts(const uint8_t* p) {
    const uint8_t* t = p + 23;
    return int64_t((t[0] >> 1) & 7) << 30 | int64_t(t[1]) << 22 | int64_t(t[2] >> 1) << 15 |
           int64_t(t[3]) << 7 | (t[4] >> 1);
}

// The kind a pack has for the chosen audio (0x80 + n) and sub-picture
// (0x20 + n, 255 none) streams, or 0.
uint32_t KindOf(const uint8_t* p, int audio, int subpicture) {
    // Anything that does not open with a pack start code is skipped, as the engine's
    // classification does.
    if (p[0] || p[1] || p[2] != 1 || p[3] != 0xBA) return 0;
    if (p[17] == 0xE0) return 1;
    // The sub-stream byte follows the PES header, whose data length is in byte 22: with a length
    // of 5 it is byte 28. Audio 1 then matches 0x81.
    if (p[17] == 0xBD && p[23 + p[22]] == 0x80 + audio) return 2;
    if (p[17] == 0xBD && subpicture != 255 && p[23 + p[22]] == 0x20 + subpicture) return 4;
    return 0;
}

// The title video of a title set as one byte string.
std::string TitleVideo(const std::string& root, int titleSet) {
    // Joining the parts makes the sector numbers run on across files, which is how lsdvd's cell
    // sectors count. Part 0 is left out, since it does not belong to the title video.
    std::string all;
    for (int part = 1; part <= 9; ++part) {
        char name[32];
        std::snprintf(name, sizeof name, "VTS_%02d_%d.VOB", titleSet, part);
        fs::path path = fs::path(root) / "VIDEO_TS" / name;
        // Parts are numbered without gaps, so the first missing one ends the video.
        if (!fs::exists(path)) break;
        std::ifstream in(path, std::ios::binary);
        all += std::string(std::istreambuf_iterator<char>(in), {});
    }
    return all;
}

// The expected side of the tests: what lsdvd reports about a disc, and the title videos its sector
// numbers point into. Building one runs lsdvd and reads whole videos into memory.
struct Disc {
    std::string root;
    PyValue lsdvd;
    std::map<int, std::string> video;  // by title set
    explicit Disc(std::string folder = TestDiscPath()) : root(std::move(folder)) {
        int status = -1;
        // Only standard output is parsed; lsdvd's messages on the error stream are thrown away.
        lsdvd =
            ParseLsdvd(testsupport::RunCommand("lsdvd -x -Oy '" + root + "' 2>/dev/null", &status));
        for (const PyValue& track : lsdvd["track"].list) {
            int set = track["vts"].Int();
            // Titles may share a title set, so its video is read once only.
            if (!video.count(set)) video[set] = TitleVideo(root, set);
        }
    }
    // Titles count from 0 here, and `at` throws for one that lsdvd did not list.
    const PyValue& Track(int title) const { return lsdvd["track"].list.at(title); }
    // The accepted packs of the title's cells in order, from cell `fromCell`.
    std::vector<Pack> Packs(int title, int audio, size_t fromCell = 0, int subpicture = 255) const {
        const PyValue& track = Track(title);
        const std::string& bytes = video.at(track["vts"].Int());
        std::vector<Pack> packs;
        size_t cellIndex = 0;
        for (const PyValue& cell : track["cell"].list) {
            // Skipped cells are still counted, so Pack::cell means the same cell whatever
            // `fromCell` is.
            if (cellIndex < fromCell) {
                ++cellIndex;
                continue;
            }
            // lsdvd's last sector belongs to the cell, hence the inclusive bound.
            for (uint32_t s = cell["first_sector"].Int(); s <= uint32_t(cell["last_sector"].Int());
                 ++s) {
                // A cell reaching past the end of the video is cut there instead of reading
                // outside the string.
                if ((s + 1) * 2048ull > bytes.size()) break;
                const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data()) + s * 2048ull;
                Pack pack;
                pack.kind = KindOf(p, audio, subpicture);
                // Navigation packs and the streams not chosen have kind 0 and are not expected
                // from the engine.
                if (!pack.kind) continue;
                pack.bytes.assign(p, p + 2048);
                pack.hasPts = p[21] & 0x80;
                pack.pts = pack.hasPts ? StoredPts(p) : 0;
                pack.cell = cellIndex;
                packs.push_back(std::move(pack));
            }
            ++cellIndex;
        }
        return packs;
    }
};

// Built on first use and shared by the tests, so lsdvd and the large reads happen once in a
// process.
const Disc& TheDisc() {
    static Disc disc;
    return disc;
}

// What the engine handed out: `info[i]` belongs to `bytes[i]`, and `end` is the value the last
// DVMC_ReadPack call left.
struct Read {
    std::vector<DvmcPackInfo> info;
    std::vector<std::vector<uint8_t>> bytes;
    int end = 0;
};

// Reads until the engine has no more packs or `limit` is reached. A result of exactly `limit`
// packs therefore means that reading may not have ended, which the damage test relies on.
Read ReadAll(DvmcContext* c, size_t limit = 100000) {
    Read r;
    DvmcPackInfo info;
    std::vector<uint8_t> buffer(2048);
    // The limit is tested before the call, so a limit of 1 takes one pack and leaves the next
    // unread.
    while (r.info.size() < limit && DVMC_ReadPack(c, &info, buffer.data(), &r.end)) {
        r.info.push_back(info);
        r.bytes.push_back(buffer);
    }
    return r;
}

// The first video pack with a time stamp, in milliseconds of title time.
int64_t FirstVideoMs(DvmcContext* c) {
    // Time stamps run at 90 kHz, so 45000 becomes 500 ms. The packs read on the way are consumed;
    // -1 means that reading stopped before a stamped video pack came.
    DvmcPackInfo info;
    uint8_t buffer[2048];
    int end = 0;
    while (DVMC_ReadPack(c, &info, buffer, &end))
        if (info.kind == 1 && info.hasPts) return info.pts / 90;
    return -1;
}

// Keyframe times of the title in 90 kHz, from ffprobe over its cells' bytes,
// measured from the title's first time stamp.
std::vector<int64_t> Keyframes(int title) {
    // Keeps ffprobe to one run per title. The title alone is enough as key because the shared disc
    // is the only one asked about.
    static std::map<int, std::vector<int64_t>> cache;
    if (cache.count(title)) return cache[title];
    const Disc& disc = TheDisc();
    // Taken for the base time below: the first stamp may sit on a video pack or on a pack of audio
    // 0.
    std::vector<Pack> packs = disc.Packs(title, 0);
    std::string path = testsupport::TempPath("dvd_title" + std::to_string(title) + ".mpg");
    std::ofstream out(path, std::ios::binary);
    const PyValue& track = disc.Track(title);
    const std::string& bytes = disc.video.at(track["vts"].Int());
    for (const PyValue& cell : track["cell"].list) {
        uint64_t first = cell["first_sector"].Int(), last = cell["last_sector"].Int();
        // The last sector is included, so sectors 10 to 12 write 3 * 2048 bytes.
        out.write(bytes.data() + first * 2048, (last - first + 1) * 2048);
    }
    // Closed here so that everything is on disk before ffprobe opens the file.
    out.close();
    int64_t base = -1;
    for (const Pack& p : packs)
        if (p.hasPts) {
            // One base serves the whole title, which holds only while its stamps run on without a
            // new STC segment.
            base = p.pts;
            break;
        }
    std::istringstream lines(testsupport::RunCommand(
        "ffprobe -v error -select_streams v -show_entries packet=pts,flags -of csv=p=0 '" + path +
        "'"));
    std::vector<int64_t> keys;
    for (std::string line; std::getline(lines, line);)
        if (line.find(",K") != std::string::npos) keys.push_back(std::stoll(line) - base);
    return cache[title] = keys;
}

// A copy of the disc: title video linked unless `video` rewrites it, title
// sets without time maps when `noTimeMaps`.
std::string CopyDisc(const std::string& name, bool noTimeMaps,
                     void (*video)(std::vector<uint8_t>&) = nullptr) {
    std::string root = testsupport::FreshFolder(name);
    fs::create_directories(fs::path(root) / "VIDEO_TS");
    for (const auto& entry : fs::directory_iterator(fs::path(TestDiscPath()) / "VIDEO_TS")) {
        fs::path to = fs::path(root) / "VIDEO_TS" / entry.path().filename();
        std::string name = entry.path().filename().string();
        // VTS_01_1.VOB counts as title video; VTS_01_0.VOB and VIDEO_TS.VOB do not and are linked
        // even when `video` is given.
        bool title = name.ends_with(".VOB") && !name.ends_with("_0.VOB") && name != "VIDEO_TS.VOB";
        if (name.ends_with(".VOB") && !(title && video)) {
            fs::create_symlink(entry.path(), to);
            continue;
        }
        // Files that may be changed are read and written anew, because a change through a link
        // would reach the shared disc.
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        // `video` is not null here: title video without a rewriter was linked above and skipped.
        if (title) video(bytes);
        // 0xD4 is where ParseVtsInfo reads the time map's sector pointer, and a pointer of 0
        // leaves that table empty.
        if (noTimeMaps && name.ends_with(".IFO") && name.starts_with("VTS_"))
            std::memset(bytes.data() + 0xD4, 0, 4);
        // The backup loses its pointer too, so the maps stay gone whichever of the two files is
        // loaded.
        if (noTimeMaps && name.ends_with(".BUP") && name.starts_with("VTS_"))
            std::memset(bytes.data() + 0xD4, 0, 4);
        testsupport::WriteBytes(to, bytes);
    }
    return root;
}

// No rewriter is passed, so the video stays linked and only the time map pointers differ from the
// test disc.
std::string DiscWithoutTimeMaps() { return CopyDisc("dvd_no_tmap", true); }

// Where a pack lies in the title video, for failure messages.
long SectorOf(const Disc& disc, int title, const std::vector<uint8_t>& pack) {
    // Compares whole sectors from the start and answers the first match, or -1, which lies in no
    // cell.
    const std::string& bytes = disc.video.at(disc.Track(title)["vts"].Int());
    for (size_t s = 0; (s + 1) * 2048 <= bytes.size(); ++s)
        if (std::memcmp(bytes.data() + s * 2048, pack.data(), 2048) == 0) return long(s);
    return -1;
}

// Adds the unrounded lengths and rounds each start on its own, so errors do not pile up: three
// cells of 0.3334 s start at 0, 333 and 667, where adding rounded lengths would give 666.
std::vector<uint32_t> CellStartsMs(const PyValue& track) {
    std::vector<uint32_t> starts;
    double sum = 0;
    for (const PyValue& cell : track["cell"].list) {
        starts.push_back(static_cast<uint32_t>(sum * 1000 + 0.5));
        sum += cell["length"].Number();
    }
    return starts;
}

}  // namespace

// Reads each title with each tried pair of streams and compares the packs byte for byte, in order,
// with those cut from the title's cells.
TEST(DvmcRead, PacksOfEveryTitleAudioAndSubpictureChoice) {
    const Disc& disc = TheDisc();
    Context c = Load(disc.root);
    ASSERT_NE(c, nullptr);
    size_t subpicturePacks = 0;
    for (int title = 0; title < static_cast<int>(c->titles.size()); ++title) {
        // 255 asks for no sub-picture and is tried besides every stream the title has.
        std::vector<int> subpictures{255};
        for (int n = 0; n < c->titles[title].subpictureCount; ++n) subpictures.push_back(n);
        for (int audio = 0; audio < 2; ++audio) {
            for (int sub : subpictures) {
                SCOPED_TRACE("title " + std::to_string(title) + " audio " + std::to_string(audio) +
                             " sub-picture " + std::to_string(sub));
                std::vector<Pack> expected = disc.Packs(title, audio, 0, sub);
                // Packs before the first stamped pack are not handed out.
                while (!expected.empty() && !expected.front().hasPts)
                    expected.erase(expected.begin());
                // An empty expectation would let the comparison below pass without checking a
                // pack.
                ASSERT_FALSE(expected.empty());
                ASSERT_EQ(DVMC_SelectTitle(title, c.get(), 0, audio, static_cast<uint8_t>(sub)), 1);
                Read r = ReadAll(c.get());
                EXPECT_EQ(r.end, 1);
                ASSERT_EQ(r.info.size(), expected.size());
                // Indexed by kind; the largest is 4, hence five entries.
                bool firstSeen[5] = {};
                for (size_t i = 0; i < expected.size(); ++i) {
                    ASSERT_EQ(r.bytes[i], expected[i].bytes) << "pack " << i;
                    // The unary plus hands gtest a value instead of a reference to the field.
                    EXPECT_EQ(+r.info[i].kind, expected[i].kind);
                    EXPECT_EQ(+r.info[i].length, 2048);
                    EXPECT_EQ(+r.info[i].hasPts != 0, expected[i].hasPts);
                    // The first pack of each kind after a selection carries the mark, not only the
                    // first pack of the title.
                    EXPECT_EQ(+r.info[i].firstPack != 0, !firstSeen[r.info[i].kind])
                        << "pack " << i;
                    firstSeen[r.info[i].kind] = true;
                    // Counted over all titles so that the last check can tell whether sub-pictures
                    // were compared at all.
                    subpicturePacks += expected[i].kind == 4;
                }
                // Title time starts at the first stamped pack, whatever its kind.
                EXPECT_EQ(+r.info[0].pts, 0);
            }
        }
    }
    EXPECT_GT(subpicturePacks, 0u) << "the disc's sub-picture streams were read";
}

// Each stamped video pack must fall inside its own cell's span of title time, although the stored
// stamps start again in the second clip.
TEST(DvmcRead, TimeLineRunsOnAcrossTheStcDiscontinuity) {
    const Disc& disc = TheDisc();
    Context c = Load(disc.root);
    ASSERT_NE(c, nullptr);
    // The second title plays two clips; the second starts a new STC segment.
    const int title = 1;
    std::vector<uint32_t> starts = CellStartsMs(disc.Track(title));
    std::vector<Pack> expected = disc.Packs(title, 0);
    while (!expected.front().hasPts) expected.erase(expected.begin());
    ASSERT_EQ(DVMC_SelectTitle(title, c.get(), 0, 0, 255), 1);
    Read r = ReadAll(c.get());
    // The loop walks both lists with one index, so they must be equally long.
    ASSERT_EQ(r.info.size(), expected.size());
    ASSERT_GE(starts.size(), 2u);
    int64_t lastVideo = -1;
    for (size_t i = 0; i < expected.size(); ++i) {
        // Only stamped video packs carry a time to compare.
        if (r.info[i].kind != 1 || !r.info[i].hasPts) continue;
        int64_t ms = r.info[i].pts / 90;
        size_t cell = expected[i].cell;
        // The last cell has no successor, so the title's duration ends it.
        uint32_t cellEnd =
            cell + 1 < starts.size() ? starts[cell + 1] : c->titles[title].durationMs;
        // A stamp may precede its cell's start by the frames reordered before it.
        EXPECT_GE(ms, int64_t(starts[cell]) - 120) << "pack " << i << " cell " << cell;
        EXPECT_LT(ms, int64_t(cellEnd)) << "pack " << i << " cell " << cell;
        // `lastVideo` is set only by an earlier pack, so `i - 1` is a valid index here.
        if (lastVideo >= 0 && expected[i].cell != expected[i - 1].cell) {
            EXPECT_NEAR(ms, lastVideo, 200) << "no jump at the cell change";
        }
        lastVideo = ms;
    }
}

// The landing point must be the same keyframe with the time map and without it, checked against
// the keyframes ffprobe finds.
TEST(DvmcRead, SeekStartsAtTheLastKeyframeNotAfterTheTime) {
    const Disc& disc = TheDisc();
    for (bool timeMap : {true, false}) {
        SCOPED_TRACE(timeMap ? "with time map" : "without time map");
        Context c = Load(timeMap ? disc.root : DiscWithoutTimeMaps());
        ASSERT_NE(c, nullptr);
        // Title 1 is left out: it starts a new STC segment on the way, which the single base in
        // Keyframes cannot follow.
        for (int title : {0, 2}) {
            std::vector<int64_t> keys = Keyframes(title);
            ASSERT_FALSE(keys.empty());
            ASSERT_EQ(DVMC_SelectTitle(title, c.get(), 0, 0, 255), 1);
            uint32_t duration = c->titles[title].durationMs;
            // The times cover the start, points between keyframes, two neighbouring milliseconds,
            // and the last one still inside the title.
            for (uint32_t ms :
                 {0u, 300u, 700u, 1000u, 1499u, 1500u, duration - 300, duration - 1}) {
                SCOPED_TRACE("title " + std::to_string(title) + " at " + std::to_string(ms));
                ASSERT_EQ(DVMC_Seek(c.get(), ms), DVMC_SEEK_OK);
                int64_t expected = -1;
                // The keys come in file order, and the last one that is not too late wins: with
                // keyframes at 0, 500 and 1000 ms, a seek to 700 expects 500.
                for (int64_t k : keys)
                    if (k / 90 <= ms) expected = k / 90;
                EXPECT_EQ(FirstVideoMs(c.get()), expected);
            }
            // A time equal to the duration is already outside, since valid times run from 0 to
            // duration - 1.
            EXPECT_EQ(DVMC_Seek(c.get(), duration), DVMC_SEEK_BEYOND_TITLE);
            // The largest value must be refused as well and not wrap round into the title.
            EXPECT_EQ(DVMC_Seek(c.get(), 0xFFFFFFFF), DVMC_SEEK_BEYOND_TITLE);
        }
    }
}

// Seeking to the computed start of a chapter's first cell must hand out that cell's first accepted
// pack, not the end of the cell before.
TEST(DvmcRead, ChapterStartLandsOnItsFirstCell) {
    const Disc& disc = TheDisc();
    for (bool timeMap : {true, false}) {
        SCOPED_TRACE(timeMap ? "with time map" : "without time map");
        Context c = Load(timeMap ? disc.root : DiscWithoutTimeMaps());
        ASSERT_NE(c, nullptr);
        for (int title = 0; title < 3; ++title) {
            const PyValue& track = disc.Track(title);
            std::vector<uint32_t> starts = CellStartsMs(track);
            ASSERT_EQ(DVMC_SelectTitle(title, c.get(), 0, 1, 255), 1);
            for (const PyValue& chapter : track["chapter"].list) {
                // lsdvd numbers cells from 1, the vectors here from 0.
                size_t cell = chapter["startcell"].Int() - 1;
                SCOPED_TRACE("title " + std::to_string(title) + " cell " + std::to_string(cell));
                ASSERT_EQ(DVMC_Seek(c.get(), starts.at(cell)), DVMC_SEEK_OK);
                // Uses audio 1 like the selection above; another stream here could put a different
                // pack first.
                std::vector<Pack> expected = disc.Packs(title, 1, cell);
                // One pack is enough to show where the seek landed.
                Read r = ReadAll(c.get(), 1);
                ASSERT_EQ(r.info.size(), 1u);
                EXPECT_TRUE(r.bytes[0] == expected.at(0).bytes)
                    << "sector " << SectorOf(disc, title, r.bytes[0]) << " instead of "
                    << SectorOf(disc, title, expected.at(0).bytes);
                // The first-pack mark is set again after a seek.
                EXPECT_EQ(+r.info[0].firstPack, 1u);
            }
        }
    }
}

// Without a selected title the calls must answer failure, and closing a title brings that state
// back while the context stays usable.
TEST(DvmcRead, CallsWithoutATitle) {
    Context c = Load(TheDisc().root);
    ASSERT_NE(c, nullptr);
    DvmcPackInfo info;
    uint8_t buffer[2048], palette[64];
    // Starts at 5 so that the 0 checked below must have been written by the call.
    int end = 5;
    EXPECT_EQ(DVMC_ReadPack(c.get(), &info, buffer, &end), 0);
    EXPECT_EQ(end, 0);
    EXPECT_EQ(DVMC_Seek(c.get(), 0), DVMC_SEEK_BEYOND_TITLE);
    EXPECT_EQ(DVMC_GetPalette(c.get(), palette), 0);
    // The disc has titles 0 to 2, so 3 is one past the last and -1 lies before the first.
    EXPECT_EQ(DVMC_SelectTitle(3, c.get(), 0, 0, 0), 0);
    EXPECT_EQ(DVMC_SelectTitle(-1, c.get(), 0, 0, 0), 0);
    ASSERT_EQ(DVMC_SelectTitle(0, c.get(), 0, 0, 0), 1);
    EXPECT_EQ(DVMC_GetPalette(c.get(), palette), 1);
    // Closes only the title; the context is still freed by its deleter.
    DVMC_CloseTitle(c.get());
    EXPECT_EQ(DVMC_ReadPack(c.get(), &info, buffer, &end), 0);
}

// Bit flips in the navigation packs' fields and a cut title video: every
// call answers, and reading ends.
TEST(DvmcRead, DamagedNavigationPacksAndCutVideoStayBounded) {
    // Static so that the lambda can use it without a capture; with a capture it would not convert
    // to the function pointer CopyDisc takes.
    static uint32_t seed;
    auto flipNav = [](std::vector<uint8_t>& bytes) {
        // Offsets of the navigation fields in nav_pack.h, plus 0x426, the last byte of the
        // four-byte time at 0x423, which holds the frames and the rate bits.
        static const uint32_t fields[] = {0x039, 0x03D, 0x40B, 0x423, 0x426,
                                          0x429, 0x42D, 0x541, 0x545};
        for (size_t s = 0; (s + 1) * 2048 <= bytes.size(); ++s) {
            uint8_t* p = bytes.data() + s * 2048;
            if (p[17] != 0xBB) continue;
            // A fixed generator started from the round number, so a failing round does the same
            // damage on the next run.
            seed = seed * 1103515245 + 12345;
            uint32_t field = fields[(seed >> 8) % 9];
            // Flips one bit in one of the field's four bytes.
            p[field + (seed >> 4) % 4] ^= static_cast<uint8_t>(1u << ((seed >> 12) % 8));
            // About one pack in three has the whole field filled with ones, an extreme that single
            // flips hardly reach.
            if ((seed >> 20) % 3 == 0) std::memset(p + field, 0xFF, 4);
        }
    };
    // The extra 1000 bytes end the file inside a sector, since half of a whole number of 2048-byte
    // sectors is a multiple of 1024.
    auto cut = [](std::vector<uint8_t>& bytes) { bytes.resize(bytes.size() / 2 + 1000); };
    for (int round = 0; round < 6; ++round) {
        seed = round + 1;
        // Even rounds keep the time maps and odd ones drop them, so the flips meet both ways of
        // seeking. The last round cuts the video and has no time maps.
        bool timeMap = round % 2 == 0;
        // The plus signs turn the two lambdas, which have different types, into function pointers
        // that the conditional can choose between.
        std::string root = CopyDisc("dvd_damaged", !timeMap, round < 5 ? +flipNav : +cut);
        Context c = Load(root);
        ASSERT_NE(c, nullptr);
        for (int title = 0; title < static_cast<int>(c->titles.size()); ++title) {
            ASSERT_EQ(DVMC_SelectTitle(title, c.get(), 0, 0, 255), 1);
            Read all = ReadAll(c.get(), 20000);
            // Stopping at the limit would mean that reading did not end by itself.
            EXPECT_LT(all.info.size(), 20000u);
            // Some of these times may lie past the end of a title, and the damage can change the
            // outcome, so any of the listed results is accepted.
            for (uint32_t ms : {0u, 500u, 1500u, 2100u, 4000u}) {
                int result = DVMC_Seek(c.get(), ms);
                EXPECT_TRUE(result == 0 || result == -1 || result == -3 || result == -4 ||
                            result == -5);
                // Checked after failed seeks too: whatever position they leave, reading must still
                // come to an end.
                EXPECT_LT(ReadAll(c.get(), 20000).info.size(), 20000u);
            }
        }
    }
}

// The dump tool prints each title and, for a title, its packs in the order
// they lie in the title's cells.
TEST(DvdNavDump, TitlesAndPacksOfATitle) {
    const Disc& disc = TheDisc();
    // The quotes keep a folder name with spaces in one argument.
    std::string tool = testsupport::ModulePath("dvdnavdump") + " '" + disc.root + "'";
    int status = -1;
    std::istringstream titles(testsupport::RunCommand(tool + " titles", &status));
    ASSERT_EQ(status, 0);
    int lines = 0;
    // Each line that opens with the word title adds 1; other lines add nothing.
    for (std::string line; std::getline(titles, line);) lines += line.starts_with("title ");
    EXPECT_EQ(lines, 3);
    for (int title : {0, 2}) {
        // The trailing 1 is the audio stream, the same one Packs is asked for below.
        std::istringstream packs(
            testsupport::RunCommand(tool + " packs " + std::to_string(title) + " 1", &status));
        ASSERT_EQ(status, 0);
        std::vector<Pack> expected = disc.Packs(title, 1);
        while (!expected.front().hasPts) expected.erase(expected.begin());
        size_t i = 0;
        // `i` counts the lines: the assertion inside catches one too many, the comparison after
        // the loop one too few.
        for (std::string line; std::getline(packs, line); ++i) {
            ASSERT_LT(i, expected.size());
            std::istringstream fields(line);
            uint32_t kind = 0;
            std::string pts, md5;
            // A line gives the kind, the time stamp or a dash for none, and the MD5 of the 2048
            // bytes.
            fields >> kind >> pts >> md5;
            EXPECT_EQ(kind, expected[i].kind) << i;
            EXPECT_EQ(md5, dshow_filters::Md5Hex(expected[i].bytes.data(), 2048)) << i;
            EXPECT_EQ(pts != "-", expected[i].hasPts) << i;
        }
        EXPECT_EQ(i, expected.size());
    }
    // A title the disc does not have exits with 1, while an argument that is no number exits with
    // 2.
    testsupport::RunCommand(tool + " packs 7", &status);
    EXPECT_EQ(status, 1);
    testsupport::RunCommand(tool + " packs x", &status);
    EXPECT_EQ(status, 2);
}

// The patched variants: an angle block, a title video split in two files,
// a title set whose information file is gone.
TEST(DvmcRead, AngleBlockPlaysTheChosenAnglesCell) {
    // A Disc of its own, as TheDisc holds the unpatched one.
    const Disc disc(TestDiscPath("angles"));
    Context c = Load(disc.root);
    ASSERT_NE(c, nullptr);
    const int title = 1;  // cells 2 and 3 form the block
    EXPECT_EQ(+c->titles[title].angleCount, disc.Track(title)["angles"].Int());
    ASSERT_EQ(+c->titles[title].angleCount, 2);
    for (int angle = 0; angle < 2; ++angle) {
        SCOPED_TRACE("angle " + std::to_string(angle + 1));
        // Cells 2 and 3 have the indexes 1 and 2. The first angle plays index 1 and skips 2, the
        // second the other way round.
        size_t skipped = angle == 0 ? 2 : 1;
        std::vector<Pack> expected;
        // Besides the other angle's cell this drops the packs before the first stamped one; once a
        // pack is in the list, unstamped ones are kept as well.
        for (Pack& p : disc.Packs(title, 0))
            if (p.cell != skipped && (p.hasPts || !expected.empty())) expected.push_back(p);
        ASSERT_EQ(DVMC_SelectTitle(title, c.get(), static_cast<uint8_t>(angle), 0, 255), 1);
        Read r = ReadAll(c.get());
        EXPECT_EQ(r.end, 1);
        ASSERT_EQ(r.info.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(r.bytes[i], expected[i].bytes)
                << "pack " << i << " cell " << expected[i].cell;
    }
    // After a seek into the block the reads follow the chosen angle's
    // chain: the other angle's cell never shows.
    for (int angle = 0; angle < 2; ++angle) {
        SCOPED_TRACE("seek, angle " + std::to_string(angle + 1));
        // The same index pair as `skipped` above, this time to get the sector ranges of both
        // cells.
        const PyValue& other = disc.Track(title)["cell"].list.at(angle == 0 ? 2 : 1);
        const PyValue& own = disc.Track(title)["cell"].list.at(angle == 0 ? 1 : 2);
        ASSERT_EQ(DVMC_SelectTitle(title, c.get(), static_cast<uint8_t>(angle), 0, 255), 1);
        ASSERT_EQ(DVMC_Seek(c.get(), 2100), DVMC_SEEK_OK);
        Read r = ReadAll(c.get());
        size_t inOwn = 0;
        for (const auto& bytes : r.bytes) {
            // The engine's packs carry no cell here, so each is placed by finding its bytes in the
            // title video.
            long sector = SectorOf(disc, title, bytes);
            EXPECT_FALSE(sector >= other["first_sector"].Int() &&
                         sector <= other["last_sector"].Int())
                << sector;
            inOwn += sector >= own["first_sector"].Int() && sector <= own["last_sector"].Int();
        }
        // Without this, a seek that read nothing would pass the loop above.
        EXPECT_GT(inOwn, 0u);
    }
}

// Both variants hold the same titles as the test disc, so whatever is read from them must equal
// what the whole disc gives.
TEST(DvmcRead, SplitTitleVideoAndMissingInformationFileReadAsTheWhole) {
    Context whole = Load(TestDiscPath());
    ASSERT_NE(whole, nullptr);
    // Confirms that the variants really differ from the whole disc; otherwise the comparison would
    // prove nothing about splitting or the backup file.
    ASSERT_TRUE(std::filesystem::exists(std::filesystem::path(TestDiscPath("split")) / "VIDEO_TS" /
                                        "VTS_01_2.VOB"));
    ASSERT_FALSE(std::filesystem::exists(std::filesystem::path(TestDiscPath("noifo")) / "VIDEO_TS" /
                                         "VTS_02_0.IFO"));
    for (const char* variant : {"split", "noifo"}) {
        Context c = Load(TestDiscPath(variant));
        ASSERT_NE(c, nullptr) << variant;
        ASSERT_EQ(c->titles.size(), whole->titles.size());
        for (int title = 0; title < static_cast<int>(c->titles.size()); ++title) {
            SCOPED_TRACE(std::string(variant) + " title " + std::to_string(title));
            EXPECT_EQ(+c->titles[title].durationMs, +whole->titles[title].durationMs);
            EXPECT_EQ(+c->titles[title].audioCount, +whole->titles[title].audioCount);
            // Both contexts get the same selection, so their packs can be compared one by one.
            ASSERT_EQ(DVMC_SelectTitle(title, c.get(), 0, 1, 0), 1);
            ASSERT_EQ(DVMC_SelectTitle(title, whole.get(), 0, 1, 0), 1);
            Read got = ReadAll(c.get()), want = ReadAll(whole.get());
            EXPECT_EQ(got.end, 1);
            // The counts are compared first, which gives a readable failure before the plain yes
            // or no over all bytes.
            ASSERT_EQ(got.bytes.size(), want.bytes.size());
            EXPECT_TRUE(got.bytes == want.bytes);
            // A seek across the split lands where it does on the whole disc.
            uint32_t ms = c->titles[title].durationMs / 2;
            // Both contexts have been read to the end by now, so this also seeks back from there.
            ASSERT_EQ(DVMC_Seek(c.get(), ms), DVMC_SEEK_OK);
            ASSERT_EQ(DVMC_Seek(whole.get(), ms), DVMC_SEEK_OK);
            EXPECT_EQ(FirstVideoMs(c.get()), FirstVideoMs(whole.get()));
        }
    }
}
