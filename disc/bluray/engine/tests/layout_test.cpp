// Hand-made playlists on a scratch disc: play order, mark table, time and
// mark look-ups, rights and the recording metadata.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "bdengine/bdnav_test_view.h"
#include "byte_builder.h"
#include "engine_test_support.h"

using namespace bdtest;

namespace {

// Playlist times count 45000 ticks per second, so 10 s is 450000.
constexpr uint32_t kSecond = 45000;
constexpr uint32_t kIn = 90000;  // every play item starts 2 s into its clip

enum PlaybackType : uint8_t { kSequential = 1, kRandom = 2, kShuffle = 3 };

struct Mark {
    uint8_t type;
    uint16_t item;
    uint32_t stamp;
};

// Builds a play item of the given length on clip 00001 with one video stream. The OUT time is kIn
// plus the length, so Item(10) runs from 90000 to 540000.
Bytes Item(uint32_t seconds, uint8_t uoFirstByte = 0) {
    Bytes stn = StnBytes(
        {}, ByteBuilder().raw(StreamEntryBytes(0x1011)).raw(AttributeBytes(0x1B, "")).bytes());
    Bytes item = PlayItemBytes("00001", {}, stn, 0, kIn, kIn + seconds * kSecond);
    item[22] = uoFirstByte;  // first byte of the play item's user-operation mask
    return item;
}

// Serialises the mark table: a 16-bit count, then 14 bytes per mark, in the order given. Stamps
// are clip times, not playlist times, and are written unchecked, so a test can place a mark before
// its play item's IN time.
Bytes Marks(const std::vector<Mark>& marks) {
    ByteBuilder b;
    b.u16(static_cast<uint32_t>(marks.size()));
    for (const Mark& m : marks) b.u8(0).u8(m.type).u16(m.item).u32(m.stamp).u16(0xFFFF).u32(0);
    return Len32(b.bytes());
}

// Patches the playback type and count into the finished image, because MplsBytes is not given
// them. An empty mark list passes an empty block instead of a table with count 0.
Bytes PlayList(const std::vector<Bytes>& items, const std::vector<Mark>& marks,
               uint8_t type = kSequential, uint16_t count = 0, const Bytes& ext = {}) {
    Bytes image = MplsBytes(items, marks.empty() ? Bytes{} : Marks(marks), ext);
    image[45] = type;  // AppInfoPlayList: playback type, then playback count
    // The count is stored high byte first: 5 becomes 0, 5.
    image[46] = static_cast<uint8_t>(count >> 8);
    image[47] = static_cast<uint8_t>(count);
    return image;
}

// A scratch disc with the image as playlist 9, and an engine on it with
// that playlist open.
class Layout : public ::testing::Test {
protected:
    uint32_t Open(const Bytes& image, uint32_t seed = 1) {
        // The counter gives each call its own folder, since the table-driven tests call Open
        // several times within one test.
        static int n = 0;
        root_ = CopyDisc("bdmv", "layout_" + std::to_string(n++));
        WriteFile(root_ + "/BDMV/PLAYLIST/00009.mpls", image);
        e_ = OpenEngine(root_);
        // The seed has to be set before the playlist is opened: the tests read the drawn play
        // order right after the open. The cast on the return turns a failed open, -1, into
        // 0xFFFFFFFF, which cannot equal 0u.
        BDNAV_TestSetSeed(e_.get(), seed);
        return static_cast<uint32_t>(BDNAV_OpenPlayList(e_.get(), 9));
    }
    // Splits the 64-bit time into the low and high words the call takes and checks its result. On
    // an expected failure the returned info is of no interest.
    BDNAV_TimeInfo TimeInfo(uint64_t t, uint32_t expect = 0) {
        BDNAV_TimeInfo info{};
        EXPECT_EQ(BDNAV_GetTimeInfo(e_.get(), static_cast<uint32_t>(t),
                                    static_cast<uint32_t>(t >> 32), &info),
                  expect)
            << t;
        return info;
    }
    std::string root_;
    EnginePtr e_;
};

}  // namespace

// The play items start at 0, 10 and 30 s of playlist time. A mark's playlist time is its item's
// start plus its stamp minus kIn, so the second mark lands at 10 + 5 = 15 s.
TEST_F(Layout, TimesMarksAndChaptersOfASequentialPlayList) {
    // 10, 20 and 30 s; the last mark lies before its play item's IN time.
    ASSERT_EQ(
        Open(PlayList({Item(10), Item(20), Item(30)},
                      {{1, 0, kIn}, {1, 1, kIn + 5 * kSecond}, {2, 2, kIn}, {1, 2, kIn - 1}})),
        0u);
    BDNAV_PlayListInfo info{};
    ASSERT_EQ(BDNAV_GetPlayListInfo(e_.get(), &info), 0u);
    EXPECT_EQ(info.duration, 60u * kSecond);
    EXPECT_EQ(info.playItems, 3);
    EXPECT_EQ(info.marks, 4);
    EXPECT_EQ(info.entryMarks, 3);
    EXPECT_EQ(info.linkPoints, 1);
    EXPECT_EQ(info.timeSearchAllowed, 1u);
    EXPECT_EQ(BDNAV_TestApplicationType(e_.get()), 1u);

    const auto marks = BDNAV_TestMarks(e_.get());
    ASSERT_EQ(marks.size(), 4u);
    // The last mark would fall one tick before 30 s, but is held at the start of its own play
    // item.
    const uint64_t times[] = {0, 15 * kSecond, 30 * kSecond, 30 * kSecond};
    // Ordinals count separately per mark type: the three entry marks get 0, 1 and 2, and the link
    // point between them gets 0.
    const uint16_t ordinals[] = {0, 1, 0, 2};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(marks[i].playlistTime, times[i]) << i;
        EXPECT_EQ(marks[i].ordinal, ordinals[i]) << i;
    }

    // A time belongs to the last mark at or before it, even across a play item boundary: 10 s is
    // already item 1 but still chapter 0. At 30 s two marks coincide and the later table entry, 3,
    // wins, while the link point is reported as well. 0xFFFF means no link point has been reached
    // yet.
    const struct {
        uint64_t time;
        uint16_t item, mark, chapter, link;
        uint8_t type;
        uint64_t markTime;
    } cases[] = {
        {0, 0, 0, 0, 0xFFFF, 1, 0},
        {10 * kSecond, 1, 0, 0, 0xFFFF, 1, 0},
        {15 * kSecond, 1, 1, 1, 0xFFFF, 1, 15 * kSecond},
        {30 * kSecond, 2, 3, 2, 0, 1, 30 * kSecond},
        {60 * kSecond - 1, 2, 3, 2, 0, 1, 30 * kSecond},
    };
    for (const auto& c : cases) {
        const BDNAV_TimeInfo ti = TimeInfo(c.time);
        EXPECT_EQ(ti.playItem, c.item) << c.time;
        EXPECT_EQ(ti.markIndex, c.mark) << c.time;
        EXPECT_EQ(ti.markType, c.type) << c.time;
        EXPECT_EQ(ti.chapter, c.chapter) << c.time;
        EXPECT_EQ(ti.linkPoint, c.link) << c.time;
        EXPECT_EQ(ti.markTime, c.markTime) << c.time;
    }
    // The end is exclusive: one tick before 60 s is still found, 60 s itself is refused.
    TimeInfo(60 * kSecond, 0x80000006u);

    // Kind 0 indexes the whole table, kinds 1 and 2 count only marks of that type. So entry 2 is
    // table mark 3. The failing rows go one past the end of each count, and the last one uses kind
    // 3, which matches nothing.
    const struct {
        uint16_t kind, number;
        uint32_t result;
        uint16_t item;
    } lookups[] = {
        {2, 0, 0, 2},          {1, 1, 0, 1},          {1, 2, 0, 2},          {0, 3, 0, 2},
        {0, 4, 0x80000102, 0}, {1, 3, 0x80000102, 0}, {2, 1, 0x80000102, 0}, {3, 0, 0x80000102, 0},
    };
    for (const auto& l : lookups) {
        BDNAV_TimeInfo ti{};
        EXPECT_EQ(BDNAV_GetMarkInfo(e_.get(), l.kind, l.number, &ti), l.result)
            << l.kind << "/" << l.number;
        if (l.result == 0) {
            EXPECT_EQ(ti.playItem, l.item) << l.kind << "/" << l.number;
        }
    }

    // Searches pick the play item before binding its streams (the clip is
    // shorter than these play items, so the binding itself may fail).
    const struct {
        int64_t time;
        uint32_t item;
    } searches[] = {{10 * kSecond, 1}, {20 * kSecond, 1}, {30 * kSecond, 2}, {0, 0}};
    // The search result is ignored on purpose and only register 7, the current play item, is
    // checked. A boundary time selects the later item. The final search for 0 has to bring the
    // register back from 2, so a stale value cannot pass.
    for (const auto& c : searches) {
        int64_t t = c.time;
        BDNAV_TimeSearch(e_.get(), &t);
        EXPECT_EQ(BDNAV_TestRegisters(e_.get())[7], c.item) << c.time;
    }
    int64_t end = 60 * kSecond;
    EXPECT_EQ(BDNAV_TimeSearch(e_.get(), &end), 0x80000002u);
}

TEST_F(Layout, ShuffleAndRandomOrdersFromAFixedSeed) {
    // Shuffle uses each play item once per pass: the five positions split into 1 0, 0 1 and a
    // cut-off third pass with 1. Random draws each position independently, so repeats are allowed;
    // its first draw is 41 % 3 = 2. A count of 0 opens fine but gives no positions.
    const struct {
        const char* name;
        uint8_t type;
        uint16_t count;
        int items;
        std::vector<uint16_t> order;
    } cases[] = {
        // Seed 1: draws 41 % 2, then each pass refills the pool.
        {"shuffle", kShuffle, 5, 2, {1, 0, 0, 1, 1}},
        {"random", kRandom, 4, 3, {2, 2, 1, 1}},
        {"shuffle without count", kShuffle, 0, 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Bytes> items;
        // Different lengths make a wrong play item show up in the start times below.
        for (int i = 0; i < c.items; ++i)
            items.push_back(Item(static_cast<uint32_t>(10 * (i + 1))));
        // Marks of the file are replaced by one entry mark per position.
        ASSERT_EQ(Open(PlayList(items, {{2, 0, kIn}}, c.type, c.count)), 0u);
        EXPECT_EQ(BDNAV_TestPlayOrder(e_.get()), c.order);
        const auto marks = BDNAV_TestMarks(e_.get());
        ASSERT_EQ(marks.size(), c.order.size());
        uint64_t start = 0;
        for (size_t i = 0; i < marks.size(); ++i) {
            EXPECT_EQ(marks[i].type, 1);
            EXPECT_EQ(marks[i].position, i);
            EXPECT_EQ(marks[i].playlistTime, start);
            // Each start is the sum of the lengths played before it. For the shuffle case the
            // starts are 0, 20, 30, 40 and 60 s.
            start += 10u * (c.order[i] + 1) * kSecond;
        }
        BDNAV_TimeInfo ti{};
        // Although the generated marks have type 1, looking them up or playing them as entry marks
        // is refused here. Only the plain table index works, and only if there are positions.
        EXPECT_EQ(BDNAV_GetMarkInfo(e_.get(), kMarkEntry, 0, &ti), 0x80000102u);
        int64_t t = 0;
        EXPECT_EQ(BDNAV_PlayMK(e_.get(), kMarkEntry, 0, &t), 0x80000002u);
        EXPECT_EQ(BDNAV_GetMarkInfo(e_.get(), kMarkAny, 1, &ti),
                  c.order.empty() ? 0x80000102u : 0u);
    }
}

TEST_F(Layout, TimeSearchRightFollowsEveryPlayItemsMask) {
    // Bit 0x10 of the mask's first byte forbids time search. One play item with the bit is enough
    // to take the right away, while 0xEF sets the other seven bits and changes nothing.
    const struct {
        uint8_t first, second;
        uint32_t allowed;
    } cases[] = {{0, 0, 1}, {0, 0x10, 0}, {0xEF, 0xEF, 1}};
    for (const auto& c : cases) {
        ASSERT_EQ(Open(PlayList({Item(1, c.first), Item(1, c.second)}, {})), 0u);
        BDNAV_PlayListInfo info{};
        ASSERT_EQ(BDNAV_GetPlayListInfo(e_.get(), &info), 0u);
        EXPECT_EQ(info.timeSearchAllowed, c.allowed) << int{c.second};
    }
}

TEST_F(Layout, RecordingMetadataFromThePlexBlock) {
    // Builds extension data with a single 66-byte entry behind 18 bytes of header. Offset 12
    // points just past the first three header fields, where four zero bytes and the count precede
    // the entry.
    auto plex = [](uint32_t offset, uint16_t count, uint8_t nameLength) {
        Bytes block(66, 0);
        // Date and time are packed decimal digits: 0x20 0x24 is read back as 2024 and 0x59 as 59.
        block[10] = 0x05;
        block[11] = 0x20;
        block[12] = 0x24;
        const uint8_t clock[] = {0x12, 0x31, 0x23, 0x59, 0x58};
        std::memcpy(&block[13], clock, 5);
        block[19] = nameLength;
        for (int i = 0; i < 40; ++i) block[20 + i] = static_cast<uint8_t>('A' + i % 26);
        block[60] = 1, block[61] = 2, block[62] = 3, block[63] = 4;
        ByteBuilder b;
        b.str("PLEX").zeros(4).u32(offset).zeros(4).u16(count).raw(block);
        return ExtensionBytes({{0x1000, 0x0100, b.bytes()}});
    };
    // The unfilled cases each break one bound. With count 9, entry 4 would begin at byte 18 + 4 *
    // 66 = 282, but the data ends at 84, so the count alone must not be believed.
    const struct {
        const char* name;
        Bytes ext;
        uint16_t entry;
        bool filled;
        std::string title;
    } cases[] = {
        {"name cut to the record", plex(12, 1, 40), 0, true, "ABCDEFGHIJKLMNOPQRSTUVWX"},
        {"short name", plex(12, 1, 3), 0, true, "ABC"},
        {"entry beyond the count", plex(12, 1, 3), 1, false, ""},
        {"offset beyond the data", plex(0x7FFFFFF0, 1, 3), 0, false, ""},
        {"count beyond the data", plex(12, 9, 3), 4, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Open(PlayList({Item(1)}, {}, kSequential, 0, c.ext)), 0u);
        BDNAV_PlayListMeta meta;
        // The pattern shows that zero bytes in the result were written by the call and not left
        // over.
        std::memset(&meta, 0xCC, sizeof meta);
        ASSERT_EQ(BDNAV_GetPlayListMeta(e_.get(), c.entry, &meta), 0u);
        const uint8_t* m = meta.bytes;
        if (!c.filled) {
            // A missing entry is still a success: the record comes back with 0x1E in its first
            // byte and zeros after it.
            EXPECT_EQ(m[0], 0x1E);
            for (size_t i = 1; i < sizeof meta; ++i) EXPECT_EQ(m[i], 0) << i;
            continue;
        }
        // The year sits at an odd offset, so it is copied out instead of read through a cast
        // pointer. Year and word are in host byte order, unlike the big-endian bytes of the file.
        uint16_t year;
        uint32_t word;
        std::memcpy(&year, m + 1, 2);
        std::memcpy(&word, m + 8, 4);
        EXPECT_EQ(m[0], 0x05);
        EXPECT_EQ(year, 2024);
        EXPECT_EQ(std::vector<uint8_t>(m + 3, m + 8), (std::vector<uint8_t>{12, 31, 23, 59, 58}));
        EXPECT_EQ(word, 0x01020304u);
        // The title is read up to its zero byte, so this also checks the end of a name cut from 40
        // to 24 letters.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(m + 13)), c.title);
    }
}
