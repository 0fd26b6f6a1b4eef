// The file layer: path kinds, AVCHD detection, BACKUP fall-back, the table's
// seek, aligned-unit reads with the unit hook, the packet reader and the
// interleaved-file position mapping.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "bd_test_support.h"

using namespace bdtest;
namespace fs = std::filesystem;

namespace {

// Keeps the low byte of each unit up to the NUL, which loses nothing for the ASCII paths compared
// here. A unit above 0xFF would be cut and could compare equal by chance.
std::string Narrow(const WCHAR* w) {
    std::string s;
    while (*w) s.push_back(static_cast<char>(*w++));
    return s;
}

TEST(FileAccess, PathTable) {
    // A null path marks a refusal. The two clip rows with small capacities pin the size rule:
    // /BDMV/CLIPINF/00001.clpi has 24 characters, so capacity 25 holds it with its NUL and 24 does
    // not. Negative numbers are refused for the numbered kinds.
    struct Case {
        int kind, number;
        size_t capacity;
        const char* path;  // null: refused
    } cases[] = {
        {kBdClipInfo, 1, 256, "/BDMV/CLIPINF/00001.clpi"},
        {kBdClipInfoBackup, 7, 256, "/BDMV/BACKUP/CLIPINF/00007.clpi"},
        {kBdStream, 12345, 256, "/BDMV/STREAM/12345.m2ts"},
        {kBdSsif, 2, 256, "/BDMV/STREAM/SSIF/00002.ssif"},
        {kBdIndex, -1, 256, "/BDMV/index.bdmv"},  // not numbered: the number is not looked at
        {kAvchdIndex, 0, 256, "/BDMV/INDEX.BDM"},
        {kAvchdClipInfo, 1, 256, "/BDMV/CLIPINF/00001.CPI"},
        {kAvchdStream, 1, 256, "/BDMV/STREAM/00001.MTS"},
        {kAvchdPlayList, 3, 256, "/BDMV/PLAYLIST/00003.MPL"},
        {kBdClipInfo, 1, 25, "/BDMV/CLIPINF/00001.clpi"},  // exactly the path and its NUL
        {kBdClipInfo, 1, 24, nullptr},                     // one character short
        {206, 1, 256, nullptr},
        {202, 1, 256, nullptr},
        {204, 1, 256, nullptr},
        {208, 1, 256, nullptr},
        {100, 1, 256, nullptr},
        {kBdClipInfo, -1, 256, nullptr},
        {kAvchdStream, -5, 256, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.number) + "/" +
                     std::to_string(c.capacity));
        WCHAR buffer[256];
        // The filler occurs in no expected path, so a stray write shows up.
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        int ok = BDIO_BuildPath(c.kind, c.number, buffer, c.capacity);
        EXPECT_EQ(ok, c.path ? 1 : 0);
        if (c.path) {
            EXPECT_EQ(Narrow(buffer), c.path);
        }
        // For capacity 24 this looks at index 23, where the last letter of the 24-character path
        // would land, so a refusal must not have filled the buffer up to its end.
        if (!c.path) {
            EXPECT_EQ(buffer[c.capacity - 1], u'#');  // nothing written past the capacity
        }
    }
}

TEST(FileAccess, AvchdFolderUsesItsOwnNames) {
    DiscContext bdmv(MediaDir() + "/bdmv"), avchd(MediaDir() + "/avchd");
    ASSERT_NE(avchd.get(), nullptr);
    EXPECT_EQ(bdmv.get()->isAvchd, 0);
    EXPECT_EQ(avchd.get()->isAvchd, 1);
    ClipInfoFile* clip = CLPI_Load(avchd.get(), 1);
    ASSERT_NE(clip, nullptr);
    EXPECT_GT(clip->number_of_source_packets, 0u);
    CLPI_Unload(clip);
    BdFile* mts = BDIO_OpenKind(avchd.get(), 1, kAvchdStream);
    ASSERT_NE(mts, nullptr);
    EXPECT_EQ(Narrow(mts->path), "/BDMV/STREAM/00001.MTS");
    EXPECT_EQ(mts->clipId, 1);
    // A plain stream has one member clip, so the dependent id holds the no-clip mark; the
    // interleaved unit test sets it by hand.
    EXPECT_EQ(mts->depClipId, kBdNoClip);
    EXPECT_EQ(static_cast<uintmax_t>(mts->size),
              fs::file_size(MediaDir() + "/avchd/BDMV/STREAM/00001.MTS"));
    BDIO_Close(mts);
    // The folder holds clip 1 as 00001.MTS, and a request for the Blu-ray kind must not be
    // redirected to that name.
    EXPECT_EQ(BDIO_OpenKind(avchd.get(), 1, kBdStream), nullptr);
    EXPECT_EQ(CLPI_Load(avchd.get(), 2), nullptr);
}

// A scratch BDMV folder made from the written disc's files.
std::string ScratchDisc(const std::string& name,
                        const std::map<std::string, std::vector<uint8_t>>& files) {
    std::string root = TmpDir() + "/" + name;
    // A file left by an earlier run could make a case load that expects nothing, so the folder
    // starts empty.
    fs::remove_all(root);
    // The keys begin with a slash and are appended to the root as they stand.
    for (const auto& [path, data] : files) WriteFile(root + path, data);
    return root;
}

// Each case asks for clip 7 and differs in which copies exist and which are damaged. The fall-back
// has to follow a failed parse as well as a missing file, because primary_broken and
// primary_truncated have a primary that is there to be opened.
TEST(FileAccess, ClipInformationFallsBackToBackup) {
    auto good = ReadFile(MediaDir() + "/bdmv/BDMV/CLIPINF/00001.clpi");
    // The bad copy keeps the good file's length and changes just the four-byte type indicator, so
    // its refusal comes from the content and not from the size.
    auto bad = good;
    std::memcpy(bad.data(), "XXXX", 4);
    // The truncated case copies the first 60 bytes, so the file must be longer than that for the
    // copy to be valid and really incomplete.
    ASSERT_GT(good.size(), 100u);
    struct Case {
        const char* name;
        // Contents by path within the disc. The backup_only case also plants a file under
        // BACKUP/STREAM, so the stream check at the end of the loop has something it could wrongly
        // find. The avchd_backup case adds INDEX.BDM to turn the folder into an AVCHD one.
        std::map<std::string, std::vector<uint8_t>> files;
        bool loads;
    } cases[] = {
        {"backup_only",
         {{"/BDMV/BACKUP/CLIPINF/00007.clpi", good}, {"/BDMV/BACKUP/STREAM/00007.m2ts", good}},
         true},
        {"primary_broken",
         {{"/BDMV/CLIPINF/00007.clpi", bad}, {"/BDMV/BACKUP/CLIPINF/00007.clpi", good}},
         true},
        {"primary_truncated",
         {{"/BDMV/CLIPINF/00007.clpi", std::vector<uint8_t>(good.begin(), good.begin() + 60)},
          {"/BDMV/BACKUP/CLIPINF/00007.clpi", good}},
         true},
        {"both_broken",
         {{"/BDMV/CLIPINF/00007.clpi", bad}, {"/BDMV/BACKUP/CLIPINF/00007.clpi", bad}},
         false},
        {"primary_empty", {{"/BDMV/CLIPINF/00007.clpi", {}}}, false},
        {"none", {{"/BDMV/CLIPINF/00008.clpi", good}}, false},
        // AVCHD folders have no backup copies.
        {"avchd_backup",
         {{"/BDMV/INDEX.BDM", good}, {"/BDMV/BACKUP/CLIPINF/00007.CPI", good}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DiscContext ctx(ScratchDisc(c.name, c.files));
        ClipInfoFile* clip = CLPI_Load(ctx.get(), 7);
        EXPECT_EQ(clip != nullptr, c.loads);
        if (clip) {
            // Compared by length, with no NUL expected after the four characters.
            EXPECT_EQ(std::string(clip->type_indicator, 4), "HDMV");
        }
        CLPI_Unload(clip);
        // A stream file has no backup copy.
        EXPECT_EQ(BDIO_OpenKind(ctx.get(), 7, kBdStream), nullptr);
    }
}

// Being empty is what gets clip 9 refused, not being short: clip 10 has 3 bytes, less than one
// 192-byte packet, and still opens.
TEST(FileAccess, ZeroSizeStreamIsRefused) {
    DiscContext ctx(ScratchDisc(
        "zero", {{"/BDMV/STREAM/00009.m2ts", {}}, {"/BDMV/STREAM/00010.m2ts", {1, 2, 3}}}));
    EXPECT_EQ(BDIO_OpenKind(ctx.get(), 9, kBdStream), nullptr);
    BdFile* f = BDIO_OpenKind(ctx.get(), 10, kBdStream);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->size, 3);
    BDIO_Close(f);
}

TEST(FileAccess, TableSeekTellAndRead) {
    std::string root = MediaDir() + "/bdmv";
    DiscContext ctx(root);
    // The callbacks are called directly, below the BDIO functions, so their raw results are seen:
    // 1 for success and 0 for failure.
    const BdFileCallbacks& t = ctx.get()->table;
    void* f = t.open(t.root, u"/BDMV/CLIPINF/00002.clpi", 0);
    ASSERT_NE(f, nullptr);
    auto bytes = ReadFile(root + "/BDMV/CLIPINF/00002.clpi");
    uint64_t size = 0, pos = 99;
    ASSERT_EQ(t.getSize(f, &size), 1);
    EXPECT_EQ(size, bytes.size());
    // The steps run in sequence on one handle, and the relative ones build on the position before
    // them. Origin 0 counts from the start, 1 from the current position and 2 backwards from the
    // end, so {10, 2} gives size - 10. From 20, +5 gives 25 and -3 gives 22. Origin 9 is unknown:
    // the call still returns 1 and the position stays at 22.
    struct Step {
        int64_t offset;
        int origin;
        uint64_t expect;
    } steps[] = {{0, 2, size}, {10, 2, size - 10}, {20, 0, 20},
                 {5, 1, 25},   {-3, 1, 22},        {7, 9, 22}};
    for (const auto& s : steps) {
        EXPECT_EQ(t.seek(f, s.offset, s.origin), 1);
        EXPECT_EQ(t.tell(f, &pos), 1);
        EXPECT_EQ(pos, s.expect) << s.offset << "/" << s.origin;
    }
    uint8_t buf[8];
    uint32_t count = 0;
    // Starts nonzero so that the zero checked below must have been written by the read.
    int32_t error = 1;
    ASSERT_EQ(t.read(f, buf, 8, &count, &error), 1);
    EXPECT_EQ(count, 8u);
    EXPECT_EQ(error, 0);
    // The last step left the position at 22, so the eight bytes must come from there.
    EXPECT_EQ(0, std::memcmp(buf, bytes.data() + 22, 8));
    EXPECT_EQ(t.tell(f, &pos), 1);
    EXPECT_EQ(pos, 22u);  // reads do not move the position
    EXPECT_EQ(t.close(f), 1);
    EXPECT_EQ(t.seek(nullptr, 0, 0), 0);
    EXPECT_EQ(t.tell(nullptr, &pos), 0);
    EXPECT_EQ(t.getSize(nullptr, &size), 0);
    EXPECT_EQ(t.close(nullptr), 0);
    EXPECT_EQ(t.open(t.root, u"/BDMV/CLIPINF/99999.clpi", 0), nullptr);
}

struct HookLog {
    std::vector<std::array<uint32_t, 2>> calls;  // clip, first SPN
};

// The ctx argument is the hook context stored in the table, so it must point to a HookLog that
// outlives the file context. One call stands for one whole unit.
int RecordHook(void* ctx, uint8_t*, uint32_t length, uint32_t clip, uint32_t spn, int flag) {
    // These checks are nonfatal because a fatal gtest assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(length, kBdUnitSize);
    EXPECT_EQ(flag, 1);
    static_cast<HookLog*>(ctx)->calls.push_back({clip, spn});
    return 0;
}

// One reader is started again and again on the same file, so a start has to drop whatever the
// previous run left behind.
TEST(FileAccess, PacketReaderDeliversTheWholeStream) {
    std::string root = MediaDir() + "/bdmv";
    auto bytes = ReadFile(root + "/BDMV/STREAM/00002.m2ts");
    HookLog log;
    DiscContext ctx(root, RecordHook, &log);
    BdFile* f = BDIO_OpenKind(ctx.get(), 2, kBdStream);
    ASSERT_NE(f, nullptr);
    BdPacketReader* r = BDIO_CreatePacketReader();
    ASSERT_NE(r, nullptr);
    // Byte offsets of the first packet wanted. 192 * 40 = 7680 lies inside unit 1, which begins at
    // 32 * 192 = 6144, so that unit is read from its start, the hook gets SPN 32, and eight
    // packets are skipped to reach packet 40. The last start leaves a single packet.
    struct Case {
        uint64_t start;
    } cases[] = {{0}, {192 * 40}, {bytes.size() - 192}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        log.calls.clear();
        ASSERT_EQ(BDIO_StartPacketReader(r, f, c.start, kBdPacketSize), 0);
        const uint8_t* packet = nullptr;
        std::vector<uint8_t> got;
        int rc;
        // The bytes are copied out at once, before the next call can change what the pointer
        // refers to.
        while ((rc = BDIO_NextPacket(r, &packet)) == 0)
            got.insert(got.end(), packet, packet + kBdPacketSize);
        EXPECT_EQ(rc, -2);
        // The end is lasting: asking again gives -2 once more.
        EXPECT_EQ(BDIO_NextPacket(r, &packet), -2);
        // Fatal, because std::equal below walks got.size() bytes from the start offset and would
        // run past the source if too many had arrived.
        ASSERT_EQ(got.size(), bytes.size() - c.start);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + static_cast<long>(c.start)));
        // Without this, a reader that skipped the hook altogether would pass the loop below.
        ASSERT_FALSE(log.calls.empty());
        // The division drops the offset within the unit: 7680 / 6144 is 1, so the logged SPNs must
        // be 32, 64 and so on, one call per unit with no gap or repeat.
        uint32_t firstUnit = static_cast<uint32_t>(c.start / kBdUnitSize);
        for (size_t i = 0; i < log.calls.size(); ++i) {
            EXPECT_EQ(log.calls[i][0], 2u);
            EXPECT_EQ(log.calls[i][1], (firstUnit + i) * 32);
        }
    }
    // The offset just after the last packet already counts as the end, and so does one 5000 bytes
    // further on.
    EXPECT_EQ(BDIO_StartPacketReader(r, f, bytes.size(), kBdPacketSize), -2);
    const uint8_t* packet = nullptr;
    EXPECT_EQ(BDIO_NextPacket(r, &packet), -2);
    EXPECT_EQ(BDIO_StartPacketReader(r, f, bytes.size() + 5000, kBdPacketSize), -2);
    BDIO_FreePacketReader(r);
    BDIO_Close(f);
}

// An in-memory file table whose reads and sizes the test controls.
struct FakeFile {
    uint64_t size = 0;
    // Set by FakeSeek. FakeRead starts here but does not advance it, matching the real table's
    // read.
    uint64_t pos = 0;
    // While nonzero, each read fails with this code.
    int32_t readError = 0;
    int opens = 0;
};
// Each open returns this one object, so handles share size, position and error, and a test has to
// reset it before use.
FakeFile g_fake;

void* FakeOpen(const WCHAR*, const WCHAR*, int) {
    ++g_fake.opens;
    return &g_fake;
}
// The origin is ignored and the offset is taken from the start of the file.
int FakeSeek(void* f, int64_t offset, int) {
    static_cast<FakeFile*>(f)->pos = static_cast<uint64_t>(offset);
    return 1;
}
int FakeTell(void* f, uint64_t* p) {
    *p = static_cast<FakeFile*>(f)->pos;
    return 1;
}
int FakeSize(void* f, uint64_t* s) {
    *s = static_cast<FakeFile*>(f)->size;
    return 1;
}
// A failing read reports 100 bytes along with the error and leaves the buffer untouched, so a
// zeroed unit must be the caller's work.
int FakeRead(void* f, void* buffer, uint32_t length, uint32_t* count, int32_t* error) {
    auto* ff = static_cast<FakeFile*>(f);
    if (ff->readError) {
        *count = 100;
        *error = ff->readError;
        return 0;
    }
    // A position at or beyond the end gives 0 bytes and still succeeds. The comparison comes first
    // because the unsigned subtraction would otherwise wrap.
    uint64_t n = ff->pos < ff->size ? std::min<uint64_t>(length, ff->size - ff->pos) : 0;
    std::memset(buffer, 0x5A, n);
    *count = static_cast<uint32_t>(n);
    *error = 0;
    return 1;
}
int FakeClose(void*) { return 1; }
int NoOp() { return 0; }

// The initializer is positional, so its order has to match the fields of BdFileCallbacks. The log
// sits just before the hook and comes back as the hook's first argument.
BdFileCallbacks FakeTable(HookLog* log) {
    return BdFileCallbacks{u"fake",  NoOp,     NoOp,     NoOp,      FakeOpen, FakeSeek,
                           FakeTell, FakeSize, FakeRead, FakeClose, log,      RecordHook};
}

TEST(FileAccess, FailedUnitReadsAndOversizedDatabaseFiles) {
    HookLog log;
    BdFileCallbacks table = FakeTable(&log);
    g_fake = FakeFile{};
    g_fake.size = 100000;
    BdFileContext* ctx = BDIO_CreateContext(&table);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->isAvchd, 1);  // the fake opens every path, INDEX.BDM included
    BdFile* f = BDIO_OpenKind(ctx, 3, kBdStream);
    ASSERT_NE(f, nullptr);
    uint8_t unit[kBdUnitSize];
    // Each row reads unit 2, at byte 12288 of 100000, so a full unit is there when no error is
    // set. For -4 and -3 the failed read's count, 100, is passed on and the unit is zeroed; -7
    // comes back as the result itself.
    struct Case {
        int32_t error;
        int64_t result;
        bool zeroed;
    } cases[] = {{-4, 100, true}, {-3, 100, true}, {-7, -7, false}, {0, kBdUnitSize, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        g_fake.readError = c.error;
        std::memset(unit, 0xEE, sizeof unit);
        log.calls.clear();
        EXPECT_EQ(BDIO_ReadUnit(f, 2, unit), c.result);
        if (c.zeroed) {
            // The OR is zero only if both end bytes are, which also covers the part beyond the 100
            // bytes reported.
            EXPECT_EQ(unit[0] | unit[kBdUnitSize - 1], 0);
        }
        // No hook for a failed read.
        EXPECT_EQ(log.calls.size(), c.error == 0 ? 1u : 0u);
    }
    // The error is cleared so that the refusals below come from the size alone.
    g_fake.readError = 0;
    // The file was opened while the size was 100000, so the refusal has to rest on the size
    // reported now.
    g_fake.size = kBdMaxDatabaseFile + 1;
    uint8_t* image = nullptr;
    size_t size = 0;
    EXPECT_EQ(BDIO_ReadAll(f, &image, &size), 0);
    EXPECT_EQ(CLPI_Load(ctx, 3), nullptr);
    BDIO_Close(f);
    BDIO_FreeContext(ctx);
    EXPECT_EQ(BDIO_CreateContext(nullptr), nullptr);
    // The callbacks are still filled in; a missing root is enough for a refusal.
    table.root = nullptr;
    EXPECT_EQ(BDIO_CreateContext(&table), nullptr);
    EXPECT_EQ(BDIO_Seek(nullptr, 0), -1);
    EXPECT_EQ(BDIO_GetSize(nullptr), 0);
    EXPECT_EQ(BDIO_ReadUnit(nullptr, 0, unit), -1);
    BDIO_Close(nullptr);
}

// Clip records carrying only what the interleaved mapping reads.
struct ExtentClip {
    ClipInfoFile clip{};
    // The spns are the extents' first packets counted in the clip's own file, and packets is the
    // total that ends the last extent: {0, 100} with 150 means extents of 100 and 50 packets.
    ExtentClip(std::vector<uint32_t> spns, uint32_t packets) {
        clip.number_of_source_packets = packets;
        clip.extentStartPoints = A_New();
        for (uint32_t s : spns) A_Add(clip.extentStartPoints, s);
    }
    // The list belongs to this object. The tests pass around pointers to clip, so the object must
    // outlive their use.
    ~ExtentClip() { A_Del(clip.extentStartPoints); }
};

TEST(FileAccess, InterleavedPositions) {
    // The dependent extent comes first in each pair. Interleaved, that gives dependent packets
    // 0-49 at 0-49, base 0-99 at 50-149, dependent 50-119 at 150-219 and base 100-149 at 220-269.
    ExtentClip base({0, 100}, 150), dep({0, 50}, 120);
    // Mode 0 gives the position in the owner's own file, mode 1 in the base file and mode 2 in the
    // dependent file. When the other clip owns the packet, the answer is the last packet of the
    // asked file before it: 160 in mode 1 gives base 99, and 230 in mode 2 gives dependent 119.
    // With none before it, the answer is 0. The index counts pairs from 1.
    struct Case {
        uint32_t spn;
        int mode;
        uint32_t fileSpn;
        int isBase;
        uint32_t index;
    } cases[] = {
        {40, 0, 40, 0, 1},   // dependent extent 0
        {60, 0, 10, 1, 1},   // base extent 0
        {160, 0, 60, 0, 2},  // dependent extent 1
        {0, 0, 0, 0, 1},     {49, 0, 49, 0, 1},   {50, 0, 0, 1, 1},
        {149, 0, 99, 1, 1},  {220, 0, 100, 1, 2},  // base extent 1 starts at B[1] + dependent total
        {40, 1, 0, 0, 1},  // base file asked for a dependent position before pair 2
        {160, 1, 99, 0, 2},  {60, 2, 49, 1, 1},  // dependent file asked for a base position
        {230, 2, 119, 1, 2}, {160, 2, 60, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.spn) + " mode " + std::to_string(c.mode));
        uint32_t index = 0, fileSpn = 0;
        int isBase = -1;
        ASSERT_EQ(BDIO_SsifUnitOwner(&base.clip, &dep.clip, c.spn, &index, &isBase), 0u);
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(isBase, c.isBase);
        ASSERT_EQ(BDIO_SsifToFileSpn(&base.clip, &dep.clip, c.spn, c.mode, &fileSpn, &isBase), 0u);
        EXPECT_EQ(fileSpn, c.fileSpn);
        EXPECT_EQ(isBase, c.isBase);
        // Only mode 0 can be reversed. In mode 1, SPN 160 becomes base packet 99, whose
        // interleaved place is 149.
        if (c.mode == 0) {
            uint32_t back = 0;
            ASSERT_EQ(BDIO_FileToSsifSpn(&base.clip, &dep.clip, c.fileSpn, c.isBase, &back), 0u);
            EXPECT_EQ(back, c.spn);
        }
    }
    // One list alone.
    uint32_t index = 0;
    int isBase = -1;
    // With one list the position is the clip's own SPN: 120 lies past the start at 100, hence
    // extent 2, while 20 in the dependent list lies before 50, hence extent 1.
    EXPECT_EQ(BDIO_SsifUnitOwner(&base.clip, nullptr, 120, &index, &isBase), 0u);
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(isBase, 1);
    EXPECT_EQ(BDIO_SsifUnitOwner(nullptr, &dep.clip, 20, &index, &isBase), 0u);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(isBase, 0);
}

TEST(FileAccess, InterleavedListsThatDoNotPairAreRefused) {
    ExtentClip base({0, 100}, 150), dep3({0, 50, 90}, 120), empty({}, 0), dep({0, 50}, 120);
    uint32_t index = 0, spn = 0;
    int isBase = 0;
    const uint32_t bad = kBdBadArgument;
    EXPECT_EQ(BDIO_SsifUnitOwner(nullptr, nullptr, 1, &index, &isBase), bad);
    EXPECT_EQ(BDIO_SsifUnitOwner(&base.clip, &dep3.clip, 1, &index, &isBase), bad);
    // Equal extent counts are not enough; lists without an extent are refused too.
    EXPECT_EQ(BDIO_SsifUnitOwner(&empty.clip, &empty.clip, 1, &index, &isBase), bad);
    EXPECT_EQ(BDIO_SsifUnitOwner(&empty.clip, nullptr, 1, &index, &isBase), bad);
    EXPECT_EQ(BDIO_SsifToFileSpn(&base.clip, &dep3.clip, 1, 0, &spn, &isBase), bad);
    // The owner lookup accepts a single list, but the conversion needs both.
    EXPECT_EQ(BDIO_SsifToFileSpn(&base.clip, nullptr, 1, 0, &spn, &isBase), bad);
    EXPECT_EQ(BDIO_SsifToFileSpn(&base.clip, &dep.clip, 1, 0, nullptr, &isBase), bad);
    EXPECT_EQ(BDIO_FileToSsifSpn(&empty.clip, &dep.clip, 1, 1, &spn), bad);
    EXPECT_EQ(BDIO_FileToSsifSpn(&base.clip, &dep3.clip, 1, 1, &spn), bad);
}

TEST(FileAccess, InterleavedUnitsReachTheHookAsMemberPositions) {
    HookLog log;
    BdFileCallbacks table = FakeTable(&log);
    g_fake = FakeFile{};
    // The 150 base and 120 dependent packets together.
    g_fake.size = 270 * 192;
    BdFileContext* ctx = BDIO_CreateContext(&table);
    BdFile* f = BDIO_OpenKind(ctx, 4, kBdSsif);
    ASSERT_NE(f, nullptr);
    ExtentClip base({0, 100}, 150), dep({0, 50}, 120);
    // Clip id 4 came from the open; the dependent id and both records are attached by hand. The
    // records are stack objects that the file merely borrows.
    f->depClipId = 5;
    f->baseClipInfo = &base.clip;
    f->depClipInfo = &dep.clip;
    uint8_t unit[kBdUnitSize];
    // Unit n starts at interleaved SPN 32n.
    const std::array<uint32_t, 2> expect[] = {{5, 0}, {5, 32}, {4, 14}, {4, 46}, {4, 78}, {5, 60}};
    // The unit's first packet decides the owner: unit 1 covers 32 to 63 and crosses into the base
    // extent at 50, yet reports clip 5. Unit 2 starts at 64, 14 packets into the base extent. Unit
    // 5 starts at 160, 10 packets into the dependent extent that begins at 50, hence 60.
    for (uint32_t n = 0; n < 6; ++n) ASSERT_GT(BDIO_ReadUnit(f, n, unit), 0);
    ASSERT_EQ(log.calls.size(), 6u);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(log.calls[i], expect[i]) << i;
    f->baseClipInfo = nullptr;  // mapping fails: the unit is read, no hook is called
    log.calls.clear();
    EXPECT_EQ(BDIO_ReadUnit(f, 1, unit), kBdUnitSize);
    EXPECT_TRUE(log.calls.empty());
    BDIO_Close(f);
    BDIO_FreeContext(ctx);
}

}  // namespace
