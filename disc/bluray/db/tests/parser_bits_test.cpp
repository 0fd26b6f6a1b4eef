// Hand-built playlist and clip information images: bit fields that span
// bytes, stored lengths that differ from the fixed sizes, extension blocks,
// and the bounds that fail a parse.
#include <gtest/gtest.h>

#include <functional>

#include "bd_test_support.h"
#include "bddata/clpi.h"
#include "bddata/epmap.h"
#include "byte_builder.h"

using namespace bdtest;

namespace {

// Builds two lists of named byte images and runs the playlist parser over one and the clip
// information parser over the other. A case holds its image, the result the parse must return and
// an optional check on the parsed record. The lists share small valid building blocks and mostly
// vary one thing at a time, such as a count, an offset or a stored length, so the name of a
// failing case points to the rule that broke. The tests parse into a zeroed record, compare the
// result, run the check if there is one and then free the record.
Bytes VideoStn() {
    return StnBytes(
        {}, ByteBuilder().raw(StreamEntryBytes(0x1011)).raw(AttributeBytes(0x1B, "")).bytes());
}

Bytes OneItemMpls(const Bytes& item, const Bytes& ext = {}) { return MplsBytes({item}, {}, ext); }

// Returns 0 when the first primary video entry is absent, so an STN table read from the wrong
// place shows up as a failed comparison and not as a null access. The play item itself must not be
// null.
uint16_t VideoPid(const PlayItem* p) {
    auto* s = At<StnStream>(p->stn.primaryVideos, 0);
    return s ? s->stream_entry.ref_to_stream_PID_of_mainClip : 0;
}

// The case owns its image, so the pointer handed to the parser stays valid for as long as the case
// lives. An empty check is allowed and is what the failing cases use.
struct MplsCase {
    const char* name;
    Bytes image;
    int result;
    std::function<void(const PlayListFile&)> check;
};

// The stored checks capture nothing, so they stay valid after this function's locals are gone. A
// new check that captured a local by reference would dangle by the time the test calls it.
std::vector<MplsCase> MplsCases() {
    std::vector<MplsCase> cases;
    // This image is also the base for the bounds cases at the end, which copy it and overwrite
    // single bytes.
    Bytes plain = OneItemMpls(PlayItemBytes("00001", {}, VideoStn()));
    cases.push_back({"one play item", plain, 1, [](const PlayListFile& f) {
                         ASSERT_EQ(A_GetSize(f.playItems), 1u);
                         auto* p = At<PlayItem>(f.playItems, 0);
                         // The item was built without times, so 1000 and 2000 are the builder's
                         // defaults; changing them there breaks this check.
                         EXPECT_EQ(p->IN_time, 1000u);
                         EXPECT_EQ(p->OUT_time, 2000u);
                         EXPECT_EQ(VideoPid(p), 0x1011);
                         EXPECT_EQ(MPLS_ConnectionCondition(p), 1);
                     }});
    cases.push_back({"no playlist address",
                     MplsBytes({PlayItemBytes("00001", {}, VideoStn())}, {}, {}, true), 1,
                     [](const PlayListFile& f) { EXPECT_EQ(A_GetSize(f.playItems), 0u); }});
    // Angle count 1: a 2-byte block and no entries; the STN table follows it.
    cases.push_back({"angle count 1", OneItemMpls(PlayItemBytes("00001", {1, 0x03}, VideoStn())), 1,
                     [](const PlayListFile& f) {
                         auto* p = At<PlayItem>(f.playItems, 0);
                         ASSERT_NE(p, nullptr);
                         EXPECT_TRUE(MPLS_IsMultiAngle(p));
                         EXPECT_EQ(p->number_of_angles, 1);
                         EXPECT_EQ(p->angle_flags, 3);
                         EXPECT_EQ(A_GetSize(p->angles), 0u);
                         // The PID is the position check: skipping too many or too few angle bytes
                         // would shift the STN table and change this value.
                         EXPECT_EQ(VideoPid(p), 0x1011);
                     }});
    // The count includes the play item's own clip, so 2 means one stored entry: 5 name bytes, 4
    // codec bytes and 1 STC id, 10 bytes after the 2-byte head.
    Bytes twoAngles = ByteBuilder().u8(2).u8(0).str("00002").str("M2TS").u8(1).bytes();
    cases.push_back({"angle count 2", OneItemMpls(PlayItemBytes("00001", twoAngles, VideoStn())), 1,
                     [](const PlayListFile& f) {
                         auto* p = At<PlayItem>(f.playItems, 0);
                         ASSERT_EQ(A_GetSize(p->angles), 1u);
                         EXPECT_EQ(
                             std::string(At<ClipRef>(p->angles, 0)->Clip_Information_file_name, 5),
                             "00002");
                         EXPECT_EQ(At<ClipRef>(p->angles, 0)->ref_to_STC_id, 1);
                         EXPECT_EQ(VideoPid(p), 0x1011);
                     }});
    // A secondary audio entry with 3 combinations takes 2 + 3 + 1 bytes; the
    // secondary video entry after it reads right.
    {
        // The counts only announce what follows, so the bytes in s must keep the same order:
        // primary video, PG, PiP PG, secondary audio, secondary video. The single primary video
        // comes from the default counts.
        StnCounts c;
        c.secondaryAudio = 1;
        c.secondaryVideo = 1;
        c.pg = 2;
        c.pipPg = 1;
        ByteBuilder s;
        s.raw(StreamEntryBytes(0x1011)).raw(AttributeBytes(0x1B, ""));
        // The first two PIDs fill the PG count of 2 and the third fills the PiP PG count of 1.
        for (uint16_t pid : {0x1200, 0x1201, 0x1202})
            s.raw(StreamEntryBytes(pid)).raw(AttributeBytes(0x90, "eng"));
        s.raw(StreamEntryBytes(0x1A00))
            .raw(AttributeBytes(0xA1, "fra"))
            .u8(3)
            .u8(0)
            .u8(1)
            .u8(2)
            .u8(3)
            .u8(0);
        // Two lists follow the attributes. The first is count 1, a zero, the reference 7 and a pad
        // byte, because an odd count is padded to even; the second is count 2, a zero, then 4 and
        // 5 with no pad.
        s.raw(StreamEntryBytes(0x1B00))
            .raw(AttributeBytes(0x1B, ""))
            .u8(1)
            .u8(0)
            .u8(7)
            .u8(0)
            .u8(2)
            .u8(0)
            .u8(4)
            .u8(5);
        cases.push_back(
            {"combination lists", OneItemMpls(PlayItemBytes("00001", {}, StnBytes(c, s.bytes()))),
             1, [](const PlayListFile& f) {
                 const STN_table& t = At<PlayItem>(f.playItems, 0)->stn;
                 EXPECT_EQ(A_GetSize(t.pgTextSTs), 3u);  // PG plus PiP PG in one list
                 auto* a = At<StnSecondaryAudio>(t.secondaryAudios, 0);
                 ASSERT_NE(a, nullptr);
                 EXPECT_EQ(a->primaryAudioRefs.count, 3);
                 EXPECT_EQ(A_GetAt(a->primaryAudioRefs.refs, 2), 3u);
                 auto* v = At<StnSecondaryVideo>(t.secondaryVideos, 0);
                 ASSERT_NE(v, nullptr);
                 EXPECT_EQ(v->stream.stream_entry.ref_to_stream_PID_of_mainClip, 0x1B00);
                 EXPECT_EQ(v->secondaryAudioRefs.count, 1);
                 EXPECT_EQ(A_GetAt(v->secondaryAudioRefs.refs, 0), 7u);
                 // If the pad after the lone 7 were not skipped, that zero would be read as this
                 // count and the list would come out empty.
                 EXPECT_EQ(v->pipPgTextSTRefs.count, 2);
                 EXPECT_EQ(A_GetAt(v->pipPgTextSTRefs.refs, 1), 5u);
             }});
    }
    // Longer attribute blocks and play items than the fixed sizes: the stored length steps.
    {
        StnCounts c;
        c.audio = 2;
        ByteBuilder s;
        // The last argument adds bytes to the attribute block: 4 here and 3 on the next stream, on
        // top of the usual 5. A parser that stepped by the fixed size would be 7 bytes short at
        // the second audio stream.
        s.raw(StreamEntryBytes(0x1011)).raw(AttributeBytes(0x1B, "", 4));
        s.raw(StreamEntryBytes(0x1100)).raw(AttributeBytes(0x81, "eng", 3));
        s.raw(StreamEntryBytes(0x1101)).raw(AttributeBytes(0x81, "fra"));
        // Seven extra bytes trail the first item, so the second is found only by stepping over the
        // first item's stored length.
        Bytes first = PlayItemBytes("00001", {}, StnBytes(c, s.bytes()), 7);
        Bytes second = PlayItemBytes("00002", {}, VideoStn(), 0, 3000, 4000);
        cases.push_back(
            {"stored lengths step", MplsBytes({first, second}, {}, {}), 1,
             [](const PlayListFile& f) {
                 ASSERT_EQ(A_GetSize(f.playItems), 2u);
                 const STN_table& t = At<PlayItem>(f.playItems, 0)->stn;
                 auto* fra = At<StnStream>(t.primaryAudios, 1);
                 ASSERT_NE(fra, nullptr);
                 EXPECT_EQ(fra->stream_entry.ref_to_stream_PID_of_mainClip, 0x1101);
                 // For audio the byte at index 0 holds two 4-bit fields, so the language code
                 // starts at index 1.
                 EXPECT_EQ(std::string(
                               reinterpret_cast<const char*>(fra->stream_attributes.stored + 1), 3),
                           "fra");
                 EXPECT_EQ(At<StnStream>(t.primaryAudios, 0)->stream_attributes.length, 8);
                 auto* p2 = At<PlayItem>(f.playItems, 1);
                 EXPECT_EQ(std::string(p2->Clip_Information_file_name, 5), "00002");
                 EXPECT_EQ(p2->IN_time, 3000u);
             }});
    }
    // Extension blocks.
    Bytes item = PlayItemBytes("00001", {}, VideoStn());
    // Holds two flag bytes and one video: its stream entry, its attributes and two stored bytes, 0
    // and 2. The second of those is what the shared check looks for.
    Bytes ssTable = Len16(ByteBuilder()
                              .u8(0x80)
                              .u8(0)
                              .raw(StreamEntryBytes(0x1012))
                              .raw(AttributeBytes(0x20, ""))
                              .u8(0)
                              .u8(2)
                              .bytes());
    // The head is 4 + 16 + 4 = 24 bytes, so an offset of 24 lands exactly on the table. Here the
    // offset is 0, which means no table even though the bytes are present.
    Bytes plexZero = ByteBuilder().str("PLEX").zeros(16).u32(0).raw(ssTable).bytes();
    Bytes plexSet = ByteBuilder().str("PLEX").zeros(16).u32(24).raw(ssTable).bytes();
    Bytes otherMaker = ByteBuilder().str("XXXX").zeros(16).u32(24).raw(ssTable).bytes();
    // The entry must still be listed although nothing was decoded from it, which separates an
    // ignored block from an extension that was not read at all.
    auto noSs = [](const PlayListFile& f) {
        EXPECT_EQ(A_GetSize(f.stnTableSS), 0u);
        EXPECT_EQ(A_GetSize(f.extensionData.entries), 1u);
    };
    cases.push_back({"PLEX with zero offset",
                     OneItemMpls(item, ExtensionBytes({{0x1000, 1, plexZero}})), 1, noSs});
    cases.push_back({"other maker block",
                     OneItemMpls(item, ExtensionBytes({{0x1000, 1, otherMaker}})), 1, noSs});
    // Shared by two routes into the same list: the table wrapped in a PLEX block and the table
    // stored directly under ids 1 and 3.
    auto oneSs = [](const PlayListFile& f) {
        ASSERT_EQ(A_GetSize(f.stnTableSS), 1u);
        auto* v = At<StnSsVideo>(At<STN_table_SS>(f.stnTableSS, 0)->videos, 0);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->stream_entry.ref_to_stream_PID_of_mainClip, 0x1012);
        EXPECT_EQ(v->stored[1], 2);
    };
    cases.push_back(
        {"PLEX with offset", OneItemMpls(item, ExtensionBytes({{0x1000, 1, plexSet}})), 1, oneSs});
    cases.push_back(
        {"stereoscopic table", OneItemMpls(item, ExtensionBytes({{1, 3, ssTable}})), 1, oneSs});
    // A block that cannot be reached is dropped without failing the playlist: the parse still
    // returns 1 and the table list stays empty.
    cases.push_back({"block outside the data",
                     OneItemMpls(item,
                                 [&] {
                                     Bytes e = ExtensionBytes({{1, 3, ssTable}});
                                     e[20] = 0x7F;  // the entry's start address
                                     return e;
                                 }()),
                     1, [](const PlayListFile& f) { EXPECT_EQ(A_GetSize(f.stnTableSS), 0u); }});
    // This case and the next differ only in where the data block starts. At 0x32 the whole parse
    // fails; at 0x30 the same eight bytes are read, and index 7 proves that the last one arrived.
    cases.push_back({"data block at 0x32",
                     OneItemMpls(item, ExtensionBytes({{2, 3, Bytes(8, 1)}}, 0x32)), 0, nullptr});
    cases.push_back({"data block at 0x30",
                     OneItemMpls(item, ExtensionBytes({{2, 3, Bytes(8, 1)}}, 0x30)), 1,
                     [](const PlayListFile& f) { EXPECT_EQ(f.staticExtension[7], 1); }});
    // Bounds.
    Bytes badType = plain;
    badType[0] = 'X';
    cases.push_back({"type indicator", badType, 0, nullptr});
    Bytes manyItems = plain;
    // In this image the list begins at offset 58, so these patches depend on the sizes of the
    // blocks the builder puts before it. The count becomes 5 while one item is stored.
    manyItems[58 + 7] = 5;  // number_of_PlayItems
    cases.push_back({"play item count past the list", manyItems, 0, nullptr});
    Bytes longItem = plain;
    // This is the high byte of a big-endian length, so the item claims at least 0x4000 bytes, far
    // more than the image holds.
    longItem[58 + 10] = 0x40;  // the play item's length
    cases.push_back({"play item length past the file", longItem, 0, nullptr});
    Bytes farList = plain;
    farList[8] = 0x10;  // PlayList_start_address
    cases.push_back({"playlist address past the file", farList, 0, nullptr});
    // The length 2 + 14 = 16 covers the count field and one 14-byte mark. A count of 2 would need
    // 2 + 28 = 30 bytes, so the second mark lies past the stored length.
    cases.push_back(
        {"marks past their length",
         MplsBytes(
             {item},
             ByteBuilder().u32(2 + 14).u16(2).u8(0).u8(1).u16(0).u32(9).u16(0xFFFF).u32(0).bytes(),
             {}),
         0, nullptr});
    // The list would begin at offset 58, so an image cut to 40 bytes ends before it.
    cases.push_back({"header only", Bytes(plain.begin(), plain.begin() + 40), 0, nullptr});
    return cases;
}

TEST(ParserBits, PlaylistImages) {
    for (auto& c : MplsCases()) {
        SCOPED_TRACE(c.name);
        PlayListFile f{};
        ASSERT_EQ(MPLS_Parse(&f, c.image.data(), c.image.size()), c.result);
        // Calling an empty std::function throws, so cases without a check must be filtered out
        // here.
        if (c.check) c.check(f);
        if (!c.result) {
            EXPECT_EQ(f.playItems, nullptr);  // a failed parse leaves an empty record
        }
        // Runs after failed parses too, so freeing an emptied record has to work.
        MPLS_Free(&f);
    }
    EXPECT_EQ(MPLS_Parse(nullptr, nullptr, 0), 0);
    MPLS_Free(nullptr);
}

// The leading 21 counts the bytes after itself: 3 values and 18 zeros, 22 bytes in all. 0x63 packs
// two 4-bit fields, 6 and 3.
Bytes VideoCoding() { return ByteBuilder().u8(21).u8(0x1B).u8(0x63).u8(0x30).zeros(18).bytes(); }

struct ClpiCase {
    const char* name;
    Bytes image;
    int result;
    std::function<void(const ClipInfoFile&)> check;
};

std::vector<ClpiCase> ClpiCases() {
    std::vector<ClpiCase> cases;
    // These blocks are valid and shared, so most cases differ only in the map or the extension.
    Bytes info = ClipInfoBytes(1, 0x30000, false, 0), seq = SequenceBytes(1000, 60000);
    Bytes prog = ProgramBytes({{0x1011, VideoCoding()}});
    // 65 coarse entries (the count spans bytes 4 and 5) and 0x10002 fine entries
    // (bits 17-16 in byte 5); the last coarse entry carries every bit of its fields.
    std::vector<EpCoarseBytes> coarse;
    // The fine references climb by 1000 because each must be greater than the one before. The last
    // of these is 63000, still below the 0x10001 that follows.
    for (uint32_t c = 0; c < 64; ++c) coarse.push_back({c * 1000, 0, c * 0x100});
    coarse.push_back({0x10001, 0x3FFF, 0xFFFE1234});
    std::vector<EpFineBytes> fine(0x10002, EpFineBytes{0, 0, 0, 0});
    // The last coarse entry refers to this index, the highest one that a count of 0x10002 allows.
    fine[0x10001] = {1, 5, 0x7FF, 0x1ABCD};
    Bytes big = ClpiBytes(info, seq, prog, CpiBytes(0x1011, coarse, fine), {});
    cases.push_back({"counts and entry bits", big, 1, [](const ClipInfoFile& f) {
                         auto* e = At<EpStreamEntry>(f.cpi.streamEntries, 0);
                         ASSERT_NE(e, nullptr);
                         EXPECT_EQ(e->number_of_EP_coarse_entries, 65u);
                         EXPECT_EQ(e->number_of_EP_fine_entries, 0x10002u);
                         auto* t = At<EpTable>(f.cpi.epTables, 0);
                         auto* c = At<EpCoarse>(t->coarse, 64);
                         auto* fe = At<EpFine>(t->fine, 0x10001);
                         ASSERT_NE(fe, nullptr);
                         EXPECT_EQ(c->ref_to_EP_fine_id, 0x10001u);
                         EXPECT_EQ(c->PTS_EP_coarse, 0x3FFF);
                         EXPECT_EQ(fe->is_angle_change_point, 1);
                         EXPECT_EQ(fe->I_end_position_offset, 5);
                         // The coarse time covers bits 19 to 32 and the fine time bits 9 to 19, so
                         // the result is 0x1FFFFFE00. Bit 32 is set, which a 32-bit intermediate
                         // would lose.
                         EXPECT_EQ(CLPI_EntryPts(c, fe), (0x3FFFull << 19) | (0x7FFull << 9));
                         EXPECT_EQ(CLPI_EntryPts(c, fe) >> 32, 1u);
                         // The fine value supplies the low 17 bits and the coarse value the rest:
                         // 0xFFFE1234 with those bits cleared is 0xFFFE0000, and adding 0x1ABCD
                         // gives 0xFFFFABCD.
                         EXPECT_EQ(CLPI_EntrySpn(c, fe), 0xFFFFABCDu);
                     }});
    std::vector<EpFineBytes> three = {{0, 1, 8, 0x100}, {1, 2, 16, 0x900}, {0, 3, 24, 0x1000}};
    Bytes map = CpiBytes(0x1011, {{0, 0, 0x100}, {2, 0, 0x1000}}, three);
    cases.push_back({"fine table where its address says",
                     ClpiBytes(info, seq, prog,
                               CpiBytes(0x1011, {{0, 0, 0x100}, {2, 0, 0x1000}}, three, 12), {}),
                     1, [](const ClipInfoFile& f) {
                         auto* t = At<EpTable>(f.cpi.epTables, 0);
                         // The address field takes 4 bytes and two coarse entries take 16, so the
                         // fine table would normally start at 20. The gap of 12 moves it to 32,
                         // and the parser must follow the stored address.
                         EXPECT_EQ(t->EP_fine_table_start_address, 4u + 16 + 12);
                         EXPECT_EQ(At<EpFine>(t->fine, 1)->SPN_EP_fine, 0x900u);
                         EXPECT_EQ(At<EpFine>(t->fine, 2)->PTS_EP_fine, 24);
                     }});
    cases.push_back(
        {"fine references equal",
         ClpiBytes(info, seq, prog, CpiBytes(0x1011, {{0, 0, 0x100}, {0, 0, 0x1000}}, three), {}),
         0, nullptr});
    cases.push_back(
        {"fine reference falls",
         ClpiBytes(info, seq, prog, CpiBytes(0x1011, {{2, 0, 0x100}, {1, 0, 0x1000}}, three), {}),
         0, nullptr});
    // Three fine entries have ids 0 to 2, so a reference of 3 is the first one out of range.
    cases.push_back(
        {"fine reference past the table",
         ClpiBytes(info, seq, prog, CpiBytes(0x1011, {{0, 0, 0x100}, {3, 0, 0x1000}}, three), {}),
         0, nullptr});
    // The final argument replaces the stored fine count while only three entries are written; the
    // -1 leaves the coarse count as it is.
    cases.push_back(
        {"fine count past the file",
         ClpiBytes(info, seq, prog, CpiBytes(0x1011, {{0, 0, 0x100}}, three, 0, -1, 0x20000), {}),
         0, nullptr});
    cases.push_back(
        {"coarse count past the file",
         ClpiBytes(info, seq, prog, CpiBytes(0x1011, {{0, 0, 0x100}}, three, 0, 0x3FFF), {}), 0,
         nullptr});
    // A longer coding-info block: the next stream follows its stored length.
    Bytes longInfo = VideoCoding();
    // The block grows to 1 + 30 = 31 bytes. Stepping by the usual 22 would leave the parser 9
    // bytes early, inside the padding, when it reads the next PID.
    longInfo[0] = 30;
    longInfo.resize(31, 0);
    cases.push_back(
        {"coding info length steps",
         ClpiBytes(
             info, seq,
             ProgramBytes(
                 {{0x1011, longInfo},
                  {0x1100, ByteBuilder().u8(21).u8(0x81).u8(0x31).str("eng").zeros(17).bytes()}}),
             map, {}),
         1, [](const ClipInfoFile& f) {
             auto* p = At<ClipProgram>(f.programInfo.programs, 0);
             auto* s = At<ProgramStream>(p->streams, 1);
             ASSERT_NE(s, nullptr);
             EXPECT_EQ(s->stream_PID, 0x1100);
             EXPECT_EQ(s->StreamCodingInfo[1], 0x81);
         }});
    // The dependent view's map lives in the extension when CPI is empty.
    Bytes emptyCpi = ByteBuilder().u32(0).bytes();
    cases.push_back({"map in the stereoscopic extension",
                     ClpiBytes(info, seq, prog, emptyCpi,
                               ExtensionBytes({{2, 6, CpiBytes(0x1012, {{0, 0, 0x100}}, three)}})),
                     1, [](const ClipInfoFile& f) {
                         EXPECT_EQ(f.cpi.length, 0u);
                         EXPECT_EQ(CLPI_EpMap(&f), &f.cpiSS);
                         // Starts at 9 so that the 0 expected below can only come from the call
                         // writing it.
                         uint32_t t = 9;
                         EXPECT_EQ(EPMAP_FindStream(&f, 0x1012, &t), 0u);
                         EXPECT_EQ(t, 0u);
                     }});
    // The two offsets end a 24-byte head, and the zeros fill up to 0x40, where the map begins. The
    // first offset is 0, so no programs are expected, while the second leads to the map.
    Bytes clexCpiOnly = ByteBuilder()
                            .str("CLEX")
                            .zeros(12)
                            .u32(0)
                            .u32(0x40)
                            .zeros(0x40 - 24)
                            .raw(CpiBytes(0x1012, {{0, 0, 0x100}}, three))
                            .bytes();
    cases.push_back({"CLEX with offsets 0 and 0x40",
                     ClpiBytes(info, seq, prog, map, ExtensionBytes({{0x1000, 2, clexCpiOnly}})), 1,
                     [](const ClipInfoFile& f) {
                         EXPECT_EQ(A_GetSize(f.programInfoSS.programs), 0u);
                         EXPECT_EQ(A_GetSize(f.cpiSS.streamEntries), 1u);
                         EXPECT_EQ(At<EpStreamEntry>(f.cpiSS.streamEntries, 0)->stream_PID, 0x1012);
                     }});
    // The map sits right behind the head, yet a zero offset means absent, so it must not be picked
    // up from there.
    Bytes clexZero = ByteBuilder()
                         .str("CLEX")
                         .zeros(12)
                         .u32(0)
                         .u32(0)
                         .raw(CpiBytes(0x1012, {{0, 0, 0x100}}, three))
                         .bytes();
    cases.push_back({"CLEX with zero offsets",
                     ClpiBytes(info, seq, prog, map, ExtensionBytes({{0x1000, 2, clexZero}})), 1,
                     [](const ClipInfoFile& f) {
                         EXPECT_EQ(f.cpiSS.length, 0u);
                         EXPECT_EQ(A_GetSize(f.programInfoSS.programs), 0u);
                     }});
    cases.push_back({"fonts after the ATC-delta table",
                     ClpiBytes(ClipInfoBytes(6, 100, true, 2), seq, prog, map, {}), 1,
                     [](const ClipInfoFile& f) {
                         ASSERT_EQ(A_GetSize(f.atcDeltas), 1u);
                         EXPECT_EQ(At<AtcDelta>(f.atcDeltas, 0)->ATC_delta, 4500u);
                         ASSERT_EQ(A_GetSize(f.fonts), 2u);
                         EXPECT_EQ(std::string(At<FontFile>(f.fonts, 1)->font_file_name, 5),
                                   "00002");
                     }});
    // With no ATC-delta table in front, the font list sits at a different place; finding the first
    // name shows that its position follows from what is present.
    cases.push_back(
        {"fonts without ATC deltas", ClpiBytes(ClipInfoBytes(6, 100, false, 1), seq, prog, map, {}),
         1, [](const ClipInfoFile& f) {
             EXPECT_EQ(A_GetSize(f.atcDeltas), 0u);
             ASSERT_EQ(A_GetSize(f.fonts), 1u);
             EXPECT_EQ(std::string(At<FontFile>(f.fonts, 0)->font_file_name, 5), "00001");
         }});
    cases.push_back({"data block at 0x32",
                     ClpiBytes(info, seq, prog, map, ExtensionBytes({{1, 6, Bytes(8, 0)}}, 0x32)),
                     0, nullptr});
    Bytes wrong = ClpiBytes(info, seq, prog, map, {});
    wrong[3] = 'X';
    cases.push_back({"type indicator", wrong, 0, nullptr});
    Bytes farSeq = ClpiBytes(info, seq, prog, map, {});
    // This is the top byte of the address, which puts the sequence block at 0x7F000000 or beyond.
    farSeq[8] = 0x7F;
    cases.push_back({"sequence address past the file", farSeq, 0, nullptr});
    return cases;
}

TEST(ParserBits, ClipImages) {
    for (auto& c : ClpiCases()) {
        SCOPED_TRACE(c.name);
        ClipInfoFile f{};
        ASSERT_EQ(CLPI_Parse(&f, c.image.data(), c.image.size()), c.result);
        if (c.check) c.check(f);
        if (!c.result) {
            EXPECT_EQ(f.atcSequences, nullptr);
        }
        CLPI_Free(&f);
    }
    EXPECT_EQ(CLPI_Parse(nullptr, nullptr, 0), 0);
    CLPI_Free(nullptr);
}

}  // namespace
