// Damaged information files: the backup takes over, a load fails cleanly when
// both are broken, and no cut, flipped or self-referencing file crashes or
// runs away.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dvd_disc.h"
#include "dvdengine/ifo.h"
#include "testsupport/bytes.h"
#include "testsupport/media.h"

namespace fs = std::filesystem;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

namespace {

// Damages copies of the test disc's information files and checks what the loaders and parsers make
// of them. The first two tests edit files in a fresh folder and go through FileTable, so the
// fallback from IFO to BUP is part of what they check. The last two hand byte buffers straight to
// ParseVmgInfo and ParseVtsInfo, where no backup can help. Table pointers in these files are
// big-endian sector numbers, so the edits multiply them by 2048 to find a table.
const char* const kInfoFiles[] = {"VIDEO_TS.IFO", "VIDEO_TS.BUP", "VTS_01_0.IFO",
                                  "VTS_01_0.BUP", "VTS_02_0.IFO", "VTS_02_0.BUP"};

// The disc's information files (no video) in a fresh folder.
std::string CopyInfoFiles(const std::string& name) {
    std::string root = testsupport::FreshFolder(name);
    fs::create_directories(fs::path(root) / "VIDEO_TS");
    // copy_file without options fails if the target exists, so this relies on FreshFolder handing
    // out an empty folder even when a name is used again.
    for (const char* file : kInfoFiles)
        fs::copy_file(fs::path(TestDiscPath()) / "VIDEO_TS" / file,
                      fs::path(root) / "VIDEO_TS" / file);
    return root;
}

// Writes the high byte first: 0x10000 becomes 00 01 00 00. There is no bounds check, so the caller
// must keep at + 4 within the buffer.
void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}
void PutU16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<uint8_t>(value);
}

// Rewrites one file of the copy in place. The assertion inside ends this helper but not the
// calling test.
void Edit(const std::string& root, const std::string& file,
          const std::function<void(std::vector<uint8_t>&)>& change) {
    fs::path path = fs::path(root) / "VIDEO_TS" / file;
    std::vector<uint8_t> bytes = ReadBytes(path);
    change(bytes);
    ASSERT_TRUE(WriteBytes(path, bytes));
}

// 3000 bytes keep the first 2048-byte sector and 952 bytes of the second, so the header survives
// while tables further on are lost.
void Cut(std::vector<uint8_t>& bytes) { bytes.resize(3000); }

}  // namespace

TEST(DvdIfoDamage, BackupTakesOverAndBothBrokenFails) {
    struct Case {
        const char* name;
        std::function<void(const std::string& root)> damage;
        bool vmgLoads, vtsLoads;
    } cases[] = {
        {"intact", [](const std::string&) {}, true, true},
        {"vts ifo missing",
         [](const std::string& r) { fs::remove(fs::path(r) / "VIDEO_TS/VTS_01_0.IFO"); }, true,
         true},
        {"vts ifo cut", [](const std::string& r) { Edit(r, "VTS_01_0.IFO", Cut); }, true, true},
        {"vts part-of-title table beyond the file",
         [](const std::string& r) {
             // Sector 0x10000 is byte 134217728, far past the end of the file.
             Edit(r, "VTS_01_0.IFO", [](auto& b) { PutU32(b, 0xC8, 0x10000); });
         },
         true, true},
        {"vts chain table end beyond the file",
         [](const std::string& r) {
             Edit(r, "VTS_01_0.IFO", [](auto& b) {
                 // Finds the chain table from its sector number: 00 00 00 02 would give byte 4096.
                 // The end field follows at offset 4 of the table.
                 uint32_t at = (b[0xCC] << 24 | b[0xCD] << 16 | b[0xCE] << 8 | b[0xCF]) * 2048u;
                 PutU32(b, at + 4, 0x00FFFFFF);
             });
         },
         true, true},
        {"vts ifo and bup cut",
         [](const std::string& r) {
             Edit(r, "VTS_01_0.IFO", Cut);
             Edit(r, "VTS_01_0.BUP", Cut);
         },
         true, false},
        {"vmg title count beyond the file",
         [](const std::string& r) {
             Edit(r, "VIDEO_TS.IFO", [](auto& b) {
                 uint32_t at = (b[0xC4] << 24 | b[0xC5] << 16 | b[0xC6] << 8 | b[0xC7]) * 2048u;
                 // Claims 65535 titles. The backup is untouched, so the three real titles are
                 // still expected below.
                 PutU16(b, at, 0xFFFF);
             });
         },
         true, true},
        {"vmg ifo missing, bup cut",
         [](const std::string& r) {
             fs::remove(fs::path(r) / "VIDEO_TS/VIDEO_TS.IFO");
             Edit(r, "VIDEO_TS.BUP", Cut);
         },
         false, true},
    };
    // Filled by the first case that loads, so "intact" must stay at the top of the list; otherwise
    // damaged data would become the measure.
    std::unique_ptr<VtsInfo> reference;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string root = CopyInfoFiles("damage");
        c.damage(root);
        // The probe opens VIDEO_TS.IFO; without it, list the folder by hand.
        FileTable t(root);
        // Opening checks names against the listing, so the backup could not be found without one.
        if (!t.probed) {
            ASSERT_TRUE(t.ListFolder());
        }
        std::unique_ptr<VmgInfo> vmg = LoadVmgInfo(&t.ops);
        // Loaded whether or not vmg succeeded: the last case expects the title set to load without
        // the manager's information.
        std::unique_ptr<VtsInfo> vts = LoadVtsInfo(&t.ops, 1);
        EXPECT_EQ(vmg != nullptr, c.vmgLoads);
        ASSERT_EQ(vts != nullptr, c.vtsLoads);
        if (vmg) {
            EXPECT_EQ(vmg->ttSrpt.titles.size(), 3u);
        }
        if (!vts) continue;
        if (!reference) {
            reference = std::move(vts);
            continue;
        }
        // Equal counts show that the backup supplied complete tables, not the part of the damaged
        // file that could still be read.
        EXPECT_EQ(vts->pgcit.pgcs.size(), reference->pgcit.pgcs.size());
        EXPECT_EQ(vts->pttSrpt.titles.size(), reference->pttSrpt.titles.size());
    }
}

TEST(DvdIfoDamage, ZeroTablePointerLeavesTableEmpty) {
    std::string root = CopyInfoFiles("zero");
    // Both copies get the zero, so the backup cannot supply the table and hide the result.
    for (const char* file : {"VTS_01_0.IFO", "VTS_01_0.BUP"})
        Edit(root, file, [](auto& b) { PutU32(b, 0xD4, 0); });
    FileTable t(root);
    ASSERT_TRUE(t.probed);
    std::unique_ptr<VtsInfo> vts = LoadVtsInfo(&t.ops, 1);
    ASSERT_NE(vts, nullptr);
    EXPECT_TRUE(vts->tmapt.maps.empty());
    EXPECT_EQ(vts->pgcit.pgcs.size(), 2u);
}

TEST(DvdIfoDamage, CutAndFlippedFilesParseOrFailCleanly) {
    for (const char* file : {"VIDEO_TS.IFO", "VTS_01_0.IFO"}) {
        SCOPED_TRACE(file);
        std::vector<uint8_t> bytes = ReadBytes(fs::path(TestDiscPath()) / "VIDEO_TS" / file);
        ASSERT_FALSE(bytes.empty());
        bool vmg = std::string(file) == "VIDEO_TS.IFO";
        // Each call fills a new info object, so nothing from an earlier parse carries over into
        // the next.
        auto parse = [vmg](const std::vector<uint8_t>& data) {
            if (vmg) {
                auto info = std::make_unique<VmgInfo>();
                return ParseVmgInfo(data.data(), data.size(), info.get());
            }
            auto info = std::make_unique<VtsInfo>();
            return ParseVtsInfo(data.data(), data.size(), info.get());
        };
        ASSERT_TRUE(parse(bytes));
        // Starts with an empty buffer. As 61 is odd, the cuts drift through the sectors and also
        // land in the middle of fields. The result is ignored: either answer is fine as long as
        // the parser returns.
        for (size_t size = 0; size < bytes.size(); size += 61) {
            std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + size);
            parse(cut);
        }
        // Only the bytes the tables occupy matter; the rest is padding.
        size_t used = 0;
        // Ends as one past the last nonzero byte, which keeps the loop below, with its full copy
        // of the file per byte, from running over the padding.
        for (size_t i = 0; i < bytes.size(); ++i)
            if (bytes[i]) used = i + 1;
        for (size_t i = 0; i < used; ++i) {
            std::vector<uint8_t> flipped = bytes;
            flipped[i] ^= 0xFF;
            parse(flipped);
            // Plants 0xFFF0, or 65520, at each offset in turn, so that a 16-bit count there
            // becomes huge. The check keeps the second byte inside the used range.
            if (i + 1 < used) {
                flipped[i] = 0xFF;
                flipped[i + 1] = 0xF0;
                parse(flipped);
            }
        }
    }
}

TEST(DvdIfoDamage, TablesSharingBytesStayBounded) {
    // Every menu unit and every time map names the same large table: parsed
    // in full that would be thousands of copies of it.
    std::vector<uint8_t> file(2048 + 1024 * 1024, 0);
    PutU32(file, 0xD0, 1);  // menu units at sector 1
    PutU32(file, 0xD4, 1);  // time maps at sector 1 too
    size_t table = 2048;
    // A count of 65535 and an end offset of 0xFFFFF, the last byte of the 1 MiB that follows the
    // first sector, so the table's own limits hold.
    PutU16(file, table, 0xFFFF);
    PutU32(file, table + 4, 0xFFFFF);
    // Entries take 8 bytes after an 8-byte header, with the offset in the second half. 8 + 65535 *
    // 8 is 0x80000, so the list ends exactly where the shared table begins.
    for (size_t i = 0; i < 0xFFFF; ++i) PutU32(file, table + 8 + 8 * i + 4, 0x80000);
    size_t shared = table + 0x80000;
    PutU16(file, shared, 0);
    PutU32(file, shared + 4, 0x70000);  // a chain table of zero chains
    // Bytes 2 and 3 give the same place a second meaning beside the chain count of zero.
    PutU16(file, shared + 2, 0xFFFF);   // read as a time map: 65535 entries
    auto info = std::make_unique<VtsInfo>();
    // Each offset is within the file, so a range check alone would let this through; the parser
    // has to refuse it for the total work it asks for.
    EXPECT_FALSE(ParseVtsInfo(file.data(), file.size(), info.get()));
}
