// Header scans of hand-written files: local sets, strong references, streams
// and partition walks.
#include "mxf_test_support.h"
#include "mxf_test_writer.h"

#include <gtest/gtest.h>

using namespace mxftest;

namespace {

// Opens a file held in memory and keeps what the tests look at afterwards. The source is built on
// the address of bytes, so bytes is declared first, and both outlive the parser because members
// are destroyed in reverse order. A failed open is kept in result, so a test can still inspect the
// sets, partitions and log of a refused file.
struct Parsed {
    Bytes bytes;
    std::unique_ptr<CMxfMemorySource> source;
    CMxfParser parser;
    LogCapture log;
    HRESULT result = MXF_E_FAIL;

    explicit Parsed(Bytes b) : bytes(std::move(b)) {
        source = std::make_unique<CMxfMemorySource>(bytes.data(), bytes.size());
        parser.SetSource(source.get());
        parser.SetLog(LogCapture::Sink, &log);
        result = parser.Open();
    }
    // Goes through allSets, which also holds sets from open partitions that the Find methods do
    // not return. The cast matches classes derived from T as well.
    template <class T>
    std::vector<T*> SetsOf() {
        std::vector<T*> out;
        for (const SetEntry& e : parser.State()->allSets)
            if (auto* t = dynamic_cast<T*>(e.set)) out.push_back(t);
        return out;
    }
};

// Selects what WriteGraph puts behind descriptor reference 40: one picture descriptor linked to
// clipTrack, the same without a link tag, or a multiple descriptor listing 41 for track 2 and 42
// for track 3.
enum class Descriptors { kSingleLinked, kSingleUnlinked, kMultiple };

// A material package whose one picture track (a filler, then a source clip
// of source track `clipTrack`) leads to a source package with tracks 2 and 3.
void WriteGraph(MxfWriter& w, Descriptors d, uint32_t clipTrack) {
    // Sets refer to each other by the number given to Uid in tag 0x3C0A, so a changed number has
    // to be changed in the referring set too. This package lists track 24 and then picture track
    // 20.
    w.Set(0x36, {{0x3C0A, Uid(10)},
                 {0x4401, Umid(0xAA)},
                 {0x4402, Text(u"Clip")},
                 {0x4403, Batch({Uid(24), Uid(20)}, 16)}});
    // A timecode track first: it never becomes a stream.
    Bytes timecodeDef = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                         0x01, 0x03, 0x02, 0x01, 0x01, 0,    0,    0};
    w.Set(0x3B,
          {{0x3C0A, Uid(24)}, {0x4801, U32(9)}, {0x4803, Uid(25)}, {0x4B01, Rational(25, 1)}});
    w.Set(0x0F, {{0x3C0A, Uid(25)}, {0x0201, timecodeDef}, {0x1001, Batch({Uid(26)}, 16)}});
    w.Set(0x14, {{0x3C0A, Uid(26)}, {0x0201, timecodeDef}, {0x1501, U64(0)}, {0x1502, U16(25)}});
    w.Set(0x3B,
          {{0x3C0A, Uid(20)}, {0x4801, U32(1)}, {0x4803, Uid(21)}, {0x4B01, Rational(25, 1)}});
    // The sequence lasts 50 edit units, the duration the tests expect of the stream. It lists the
    // filler ahead of the clip, so taking the first component would miss the source.
    w.Set(0x0F, {{0x3C0A, Uid(21)},
                 {0x0201, kPictureDataDef},
                 {0x0202, U64(50)},
                 {0x1001, Batch({Uid(22), Uid(23)}, 16)}});
    w.Set(0x09, {{0x3C0A, Uid(22)}, {0x0201, kPictureDataDef}, {0x0202, U64(0)}});
    // Umid(0xBB) and clipTrack lead from this clip to the source package below and to one of its
    // tracks.
    w.Set(0x11, {{0x3C0A, Uid(23)},
                 {0x0201, kPictureDataDef},
                 {0x1101, Umid(0xBB)},
                 {0x1102, U32(clipTrack)},
                 {0x1201, U64(0)}});
    w.Set(0x37, {{0x3C0A, Uid(30)},
                 {0x4401, Umid(0xBB)},
                 {0x4403, Batch({Uid(31), Uid(33)}, 16)},
                 {0x4701, Uid(40)}});
    // Track 2 carries number 0x15010500, the same number the tests give their essence elements,
    // which ties the packets to it.
    w.Set(0x3B, {{0x3C0A, Uid(31)},
                 {0x4801, U32(2)},
                 {0x4804, U32(0x15010500)},
                 {0x4803, Uid(32)},
                 {0x4B01, Rational(25, 1)}});
    w.Set(0x0F, {{0x3C0A, Uid(32)}, {0x0201, kPictureDataDef}});
    w.Set(0x3B, {{0x3C0A, Uid(33)},
                 {0x4801, U32(3)},
                 {0x4804, U32(0x15010600)},
                 {0x4803, Uid(34)},
                 {0x4B01, Rational(25, 1)}});
    w.Set(0x0F, {{0x3C0A, Uid(34)}, {0x0201, kPictureDataDef}});
    auto picture = [&](BYTE uid, int linked) {
        Bytes mpegLabel = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x02,
                           0x0D, 0x01, 0x03, 0x01, 0x02, 0x04, 0x60, 0x01};
        std::vector<Tag> tags = {
            {0x3C0A, Uid(uid)}, {0x3203, U32(64)}, {0x3202, U32(48)}, {0x3004, mpegLabel}};
        // Zero leaves the tag out, so the descriptor has no link at all instead of a link to track
        // 0.
        if (linked) tags.push_back({0x3006, U32(static_cast<uint32_t>(linked))});
        w.Set(0x28, tags);
    };
    switch (d) {
        case Descriptors::kSingleLinked:
            picture(40, static_cast<int>(clipTrack));
            break;
        case Descriptors::kSingleUnlinked:
            picture(40, 0);
            break;
        case Descriptors::kMultiple:
            w.Set(0x44, {{0x3C0A, Uid(40)}, {0x3F01, Batch({Uid(41), Uid(42)}, 16)}});
            picture(41, 2);
            picture(42, 3);
            break;
    }
}

// A header partition and the graph, with no essence or footer. op12 and op13 choose the
// operational pattern: 1 and 1 give OP1a, and 0x10 in op12 gives OP-Atom.
Bytes GraphFile(Descriptors d, uint32_t clipTrack, BYTE op12 = 1, BYTE op13 = 1) {
    MxfWriter w;
    PartitionFields header;
    header.op12 = op12;
    header.op13 = op13;
    w.Partition(header);
    WriteGraph(w, d, clipTrack);
    return w.out;
}

TEST(MxfStreams, SourceClipsAndDescriptorsBuildStreams) {
    struct Case {
        Descriptors descriptors;
        uint32_t clipTrack;
        BYTE op12;
        size_t streams;
        BYTE descriptorUid;
    } cases[] = {
        {Descriptors::kSingleLinked, 2, 0x01, 1, 40},
        {Descriptors::kSingleUnlinked, 2, 0x01, 0, 0},   // OP1a needs LinkedTrackID
        {Descriptors::kSingleUnlinked, 2, 0x10, 1, 40},  // OP-Atom takes any descriptor
        {Descriptors::kMultiple, 3, 0x01, 1, 42},
        {Descriptors::kMultiple, 2, 0x01, 1, 41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.descriptorUid);
        Parsed p(GraphFile(c.descriptors, c.clipTrack, c.op12));
        ASSERT_EQ(p.result, MXF_S_OK);
        auto streams = p.parser.Streams();
        ASSERT_EQ(streams.size(), c.streams);
        if (!c.streams) continue;
        EXPECT_EQ(streams[0]->kind, MxfStreamKind::Video);
        // The stream takes the source track's ID, not the 1 of the material track.
        EXPECT_EQ(streams[0]->trackId, static_cast<int>(c.clipTrack));
        EXPECT_EQ(streams[0]->duration, 50);
        EXPECT_EQ(streams[0]->descriptor->InstanceUID[0], c.descriptorUid);
        ASSERT_NE(p.parser.FindMaterialPackage(), nullptr);
        EXPECT_EQ(p.parser.FindMaterialPackage()->Name.v, "Clip");
    }
}

TEST(MxfStreams, OnlyClosedPartitionsResolve) {
    MxfWriter w;
    PartitionFields open;
    open.status = 1;  // open incomplete header
    w.Partition(open);
    w.Set(0x2F, {{0x3C0A, Uid(1)}, {0x3B09, Uid(0)}});  // a Preface only here
    WriteGraph(w, Descriptors::kSingleLinked, 2);
    {
        // The graph sits in an open header, so its sets are read but do not resolve.
        Parsed p(w.out);
        EXPECT_EQ(p.result, MXF_E_FAIL);  // no material package in a closed partition
        EXPECT_EQ(p.parser.FindPreface(), nullptr);
        EXPECT_FALSE(p.SetsOf<MXF::CPreface>().empty());
    }
    // The same bytes now gain a footer with its own copy of the graph. The stream comes from
    // there, while the Preface stays unfound because its one copy is in the open header.
    PartitionFields footer;
    footer.kind = 4;
    footer.previous = 0;
    w.Partition(footer);
    WriteGraph(w, Descriptors::kSingleLinked, 2);
    Parsed p(w.out);
    ASSERT_EQ(p.result, MXF_S_OK);
    EXPECT_EQ(p.parser.Streams().size(), 1u);
    EXPECT_EQ(p.parser.FindPreface(), nullptr);
}

TEST(MxfSets, TagsOfTheLocalSets) {
    MxfWriter w;
    w.Partition(PartitionFields());
    Bytes bitRate = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05,
                     0x04, 0x01, 0x06, 0x02, 0x01, 0x0B, 0x00, 0x00};
    // This label differs from the bit rate label in byte 13 alone, and both primers map tag
    // 0x8001. Since the first mapping wins, 15000000 must land in BitRate and leave
    // ProfileAndLevel unset.
    Bytes profile = bitRate;
    profile[13] = 0x0A;
    w.Primer({{0x8001, bitRate}});
    w.Primer({{0x8001, profile}});
    w.Set(0x51, {{0x3C0A, Uid(50)}, {0x8001, U32(15000000)}, {0x3302, U32(2)}});
    w.Set(0x2F, {{0x3C0A, {}}, {0x3B05, {}}});                             // every tag empty: kept
    w.Set(0x4F, {{0x3C0A, Uid(51)}, {0x4F03, U32(7)}, {0x4F02, U32(0)}});  // data before its length
    // The length tag claims 6 bytes but the data tag holds 2. The reader takes 1 and 2 and goes on
    // into the next tag's header, 4F 01 00 04, which gives the six bytes expected below. The
    // logged tag 20227 is 0x4F03.
    w.Set(
        0x4F,
        {{0x3C0A, Uid(52)}, {0x4F02, U32(6)}, {0x4F03, Bytes{1, 2}}, {0x4F01, Bytes{3, 4, 5, 6}}});
    w.Set(0x30, {{0x3C0A, Uid(53)}, {0x3C01, Text(u"\xDC00")}});  // broken text last: dropped
    w.Set(0x50, {{0x3C0A, Uid(54)}, {0x3D21, Text(u"history")}, {0x3D33, Batch({Uid(55)}, 16)}});
    // These sets contain no material package, so the test looks at the sets and leaves p.result
    // alone.
    Parsed p(w.out);
    auto mpeg = p.SetsOf<MXF::CMPEG2VideoDescriptor>();
    ASSERT_EQ(mpeg.size(), 1u);
    ASSERT_TRUE(mpeg[0]->BitRate);
    EXPECT_EQ(mpeg[0]->BitRate.v, 15000000u);  // the first primer mapping wins
    EXPECT_FALSE(mpeg[0]->ProfileAndLevel);
    EXPECT_EQ(mpeg[0]->HorizontalSubsampling, 2u);
    EXPECT_TRUE(p.parser.m_bMpeg2);
    EXPECT_EQ(p.SetsOf<MXF::CPreface>().size(), 1u);
    auto chunks = p.SetsOf<MXF::CUnknownChunkSet>();
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_TRUE(chunks[0]->ChunkData.empty());
    EXPECT_EQ(chunks[1]->ChunkData, (Bytes{1, 2, 0x4F, 0x01, 0x00, 0x04}));  // runs past its tag
    EXPECT_TRUE(p.log.Contains("Local Tag error, tag is 20227, size is 2"));
    EXPECT_TRUE(p.SetsOf<MXF::CIdentification>().empty());
    auto bwf = p.SetsOf<MXF::CWaveAudioPhysicalDescriptor>();
    ASSERT_EQ(bwf.size(), 1u);
    EXPECT_EQ(bwf[0]->BextCodingHistory.v, "history");
    ASSERT_TRUE(bwf[0]->UnknownBWFChunks);
    EXPECT_EQ(bwf[0]->UnknownBWFChunks.v.size(), 1u);
}

TEST(MxfPartitions, PatternsAndKagSizes) {
    {
        Parsed p(GraphFile(Descriptors::kSingleLinked, 2, 0x01, 0x02));  // OP1b
        EXPECT_EQ(p.result, MXF_E_FAIL);
        EXPECT_EQ(p.parser.State()->pattern, kOp1b);
    }
    Parsed p(GraphFile(Descriptors::kSingleLinked, 2));
    ASSERT_EQ(p.result, MXF_S_OK);
    EXPECT_EQ(p.parser.State()->partitions.front()->KAGSize, 1u);
    MxfWriter w;
    // A KAG size of 0 is replaced, not kept: by 1 for the default pattern and by 512 when op12 is
    // 0x40. These files hold nothing but a partition, so the open result is not checked.
    PartitionFields zero;
    zero.kag = 0;
    w.Partition(zero);
    Parsed z(w.out);
    EXPECT_TRUE(z.log.Contains("change KagSize"));
    EXPECT_EQ(z.parser.State()->partitions.front()->KAGSize, 1u);
    MxfWriter w40;
    zero.op12 = 0x40;
    zero.op13 = 0x01;
    w40.Partition(zero);
    Parsed z40(w40.out);
    EXPECT_EQ(z40.parser.State()->partitions.front()->KAGSize, 512u);
}

// Back links that do not go backwards end the walk instead of looping.
TEST(MxfPartitions, BackLinksMustDecrease) {
    // 0: to itself; 1: ahead; 2: into essence that scans forward to the
    // same footer again.
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        MxfWriter w;
        PartitionFields header;
        header.bodySid = 1;
        w.Partition(header);
        WriteGraph(w, Descriptors::kSingleLinked, 2);
        w.Essence(0x15010500, Bytes(8, 0x11));
        PartitionFields body;
        body.kind = 3;
        body.bodySid = 1;
        w.Partition(body);
        // Key and length take 16 + 4 bytes, so this points 2 bytes into the 8-byte payload, where
        // no KLV starts.
        uint64_t insideEssence = w.Size() + 20 + 2;
        w.Essence(0x15010500, Bytes(8, 0x22));
        uint64_t footerAt = w.Size();
        PartitionFields footer;
        footer.kind = 4;
        // With a footer at 5000, the back link is 5000 for kind 0 and 6000 for kind 1.
        footer.previous = kind == 0 ? footerAt : kind == 1 ? footerAt + 1000 : insideEssence;
        w.Partition(footer);
        w.Essence(0x15010500, Bytes(8, 0x33));
        // The header names the footer so that the scan jumps there.
        for (int i = 0; i < 8; ++i)
            w.out[16 + 4 + 2 + 2 + 4 + 8 + 8 + i] = static_cast<BYTE>(footerAt >> (56 - 8 * i));
        // Returning from Open at all shows that the walk ended; the stream can still be built from
        // the header's graph.
        Parsed p(w.out);
        EXPECT_EQ(p.result, MXF_S_OK);
        EXPECT_EQ(p.parser.Streams().size(), 1u);
    }
}

// A file with essence: header (graph) + essence of 10 frames, optionally a
// footer holding one more set, and the footer's offset in the header.
Bytes EssenceFile(bool withFooter, uint64_t* footerAt = nullptr) {
    MxfWriter w;
    PartitionFields header;
    header.bodySid = 1;
    w.Partition(header);
    WriteGraph(w, Descriptors::kSingleLinked, 2);
    // Each frame is 100 bytes filled with its own index, so an MD5 tells which frame was read.
    for (int i = 0; i < 10; ++i) w.Essence(0x15010500, Bytes(100, static_cast<BYTE>(i)));
    if (withFooter) {
        uint64_t at = w.Size();
        PartitionFields footer;
        footer.kind = 4;
        w.Partition(footer);
        w.Set(0x30, {{0x3C0A, Uid(60)}, {0x3C01, Text(u"Footer")}});
        // Writes the footer offset over the header already in w.out, as it was unknown when the
        // header was written. The field starts at byte 44, after key, length, versions, KAG size
        // and two 8-byte offsets, and is big-endian: for 0x0123 the last two bytes are 01 and 23.
        for (int i = 0; i < 8; ++i)
            w.out[16 + 4 + 2 + 2 + 4 + 8 + 8 + i] = static_cast<BYTE>(at >> (56 - 8 * i));
        if (footerAt) *footerAt = at;
    }
    return w.out;
}

TEST(MxfPartitions, FooterVisitedOnlyForPreciseSeeking) {
    for (BOOL precise : {0, 1}) {
        SCOPED_TRACE(precise);
        Bytes bytes = EssenceFile(true);
        // Parsed cannot be used here, because it opens in its constructor and m_bPreciseSeek has
        // to be set before that.
        auto source = std::make_unique<CMxfMemorySource>(bytes.data(), bytes.size());
        CMxfParser parser;
        parser.m_bPreciseSeek = precise;
        parser.SetSource(source.get());
        ASSERT_EQ(parser.Open(), MXF_S_OK);
        bool footerSeen = false;
        for (auto& part : parser.State()->partitions)
            footerSeen |= part->kind == MxfPartitionKind::Footer;
        EXPECT_EQ(footerSeen, precise != 0);
    }
}

TEST(MxfPartitions, RandomIndexPackChecks) {
    struct Case {
        int trailer;  // 0: the pack's own length; else a value written instead
        bool kept;
    } cases[] = {{0, true}, {32, false}, {-1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trailer);
        MxfWriter w;
        w.Partition(PartitionFields());
        WriteGraph(w, Descriptors::kSingleLinked, 2);
        // The pack lists two partitions, SID 0 at 0 and SID 1 at 12345, followed by a 4-byte
        // length that is filled in later. With 28 bytes of value the whole pack takes 16 + 4 + 28
        // = 48 bytes.
        Bytes value = Cat({U32(0), U64(0), U32(1), U64(12345), U32(0)});
        uint32_t packLength = static_cast<uint32_t>(16 + 4 + value.size());
        // A trailer of 48 is right and 32 is too short. The negative case gives the length of the
        // whole file, so counting back from the end lands on offset 0, the header partition,
        // instead of the pack.
        uint32_t trailer = c.trailer == 0  ? packLength
                           : c.trailer < 0 ? static_cast<uint32_t>(w.Size() + packLength)
                                           : static_cast<uint32_t>(c.trailer);
        Bytes t = U32(trailer);
        std::copy(t.begin(), t.end(), value.end() - 4);
        w.Klv({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x11,
               0x01, 0x00},
              value);
        Parsed p(w.out);
        // A rejected pack does not fail the open; it leaves rip null and ripLastPartition 0.
        ASSERT_EQ(p.result, MXF_S_OK);
        EXPECT_EQ(p.parser.State()->rip != nullptr, c.kept);
        EXPECT_EQ(p.parser.State()->ripLastPartition, c.kept ? 12345u : 0u);
    }
}

TEST(MxfPackets, FrameWrappedWithoutIndexAndBitRateSeek) {
    Parsed p(EssenceFile(false));
    ASSERT_EQ(p.result, MXF_S_OK);
    SelectPlayable(p.parser);
    ASSERT_EQ(p.parser.Seek(0, 1, 2), MXF_S_OK);
    ReadResult r = ReadAll(p.parser);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.packets.size(), 10u);
    // Times are in 100 ns units: at 25 edit units per second one lasts 10000000 / 25 = 400000.
    EXPECT_EQ(r.packets[3].time, 3 * 400000);
    EXPECT_EQ(r.packets[3].md5, Md5(Bytes(100, 3).data(), 100));
    // No index: the position comes from the bit rate (50 edit units = 2 s).
    ASSERT_EQ(p.parser.Seek(25, 1, 2), MXF_S_OK);
    EXPECT_EQ(p.parser.State()->currentEditUnit, 25);
    // Edit unit 25 of the 50 declared is half the duration, so the position is half the file size,
    // even though just ten frames are present.
    EXPECT_EQ(p.parser.Stream()->Tell(), static_cast<LONGLONG>(p.bytes.size() / 2));
}

TEST(MxfStreams, WrappingAndTrackClasses) {
    Bytes d10Label = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                      0x0D, 0x01, 0x03, 0x01, 0x02, 0x01, 0x01, 0x01};
    struct Case {
        BYTE op12, op13;
        bool preface;
        std::vector<Bytes> containers;
        MxfWrapping wrapping;
    } cases[] = {
        {0x10, 0x02, true, {}, MxfWrapping::Clip},      // OP-Atom without labels
        {0x01, 0x01, false, {}, MxfWrapping::Unknown},  // OP1a without a Preface
        {0x01, 0x01, true, {d10Label}, MxfWrapping::Frame},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.wrapping));
        MxfWriter w;
        PartitionFields header;
        header.op12 = c.op12;
        header.op13 = c.op13;
        w.Partition(header);
        if (c.preface) w.Set(0x2F, {{0x3C0A, Uid(1)}, {0x3B0A, Batch(c.containers, 16)}});
        WriteGraph(w, Descriptors::kSingleLinked, 2);
        Parsed p(w.out);
        ASSERT_EQ(p.result, MXF_S_OK);
        EXPECT_EQ(p.parser.State()->pattern, c.op12 == 0x10 ? kOpAtom : kOp1a);
        EXPECT_EQ(p.parser.Streams().size(), 1u);
        EXPECT_EQ(p.parser.State()->wrapping, c.wrapping);
        EXPECT_FALSE(p.log.Contains("MXF-OP Atom"));
    }
}

// Clip-wrapped OP1a: 25 fps, 48 kHz stereo 24-bit audio in one KLV, with a
// constant-rate index (11520 bytes per edit unit) or without any index.
Bytes ClipWrappedAudio(bool withIndex, Bytes* essence) {
    MxfWriter w;
    PartitionFields header;
    header.bodySid = 1;
    w.Partition(header);
    Bytes clipLabel = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                       0x0D, 0x01, 0x03, 0x01, 0x02, 0x06, 0x02, 0x00};
    Bytes soundDef = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                      0x01, 0x03, 0x02, 0x02, 0x02, 0x00, 0x00, 0x00};
    w.Set(0x2F, {{0x3C0A, Uid(1)}, {0x3B0A, Batch({clipLabel}, 16)}});
    w.Set(0x36, {{0x3C0A, Uid(10)}, {0x4401, Umid(0xAA)}, {0x4403, Batch({Uid(20)}, 16)}});
    w.Set(0x3B,
          {{0x3C0A, Uid(20)}, {0x4801, U32(1)}, {0x4803, Uid(21)}, {0x4B01, Rational(25, 1)}});
    w.Set(
        0x0F,
        {{0x3C0A, Uid(21)}, {0x0201, soundDef}, {0x0202, U64(10)}, {0x1001, Batch({Uid(23)}, 16)}});
    w.Set(0x11, {{0x3C0A, Uid(23)}, {0x0201, soundDef}, {0x1101, Umid(0xBB)}, {0x1102, U32(2)}});
    w.Set(0x37, {{0x3C0A, Uid(30)},
                 {0x4401, Umid(0xBB)},
                 {0x4403, Batch({Uid(31)}, 16)},
                 {0x4701, Uid(40)}});
    w.Set(0x3B, {{0x3C0A, Uid(31)},
                 {0x4801, U32(2)},
                 {0x4804, U32(0x16010101)},
                 {0x4803, Uid(32)},
                 {0x4B01, Rational(25, 1)}});
    w.Set(0x0F, {{0x3C0A, Uid(32)}, {0x0201, soundDef}});
    // The sound values have to agree with each other and with the edit rate: 2 channels of 3 bytes
    // make a 6-byte block, 48000 * 6 = 288000 bytes per second, and 288000 / 25 = 11520 bytes per
    // edit unit.
    w.Set(0x48, {{0x3C0A, Uid(40)},
                 {0x3004, clipLabel},
                 {0x3006, U32(2)},
                 {0x3D03, Rational(48000, 1)},
                 {0x3D01, U32(24)},
                 {0x3D07, U32(2)},
                 {0x3D09, U32(288000)},
                 {0x3D0A, U16(6)}});
    // Written as a raw KLV, so each item's tag and length are spelled out by hand and the length
    // has to match the value that follows.
    if (withIndex)
        w.Klv({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x10,
               0x01, 0x00},
              Cat({U16(0x3C0A), U16(16), Uid(70),    U16(0x3F0B), U16(8), Rational(25, 1),
                   U16(0x3F0C), U16(8),  U64(0),     U16(0x3F0D), U16(8), U64(0),
                   U16(0x3F05), U16(4),  U32(11520), U16(0x3F06), U16(4), U32(1),
                   U16(0x3F07), U16(4),  U32(1)}));
    essence->resize(10 * 11520);
    // The added unit number is needed: 11520 is a multiple of 256, so i * 13 alone repeats in each
    // edit unit and the ten units would have equal MD5 sums. With it, unit 0 starts with 0 and
    // unit 1 with 1.
    for (size_t i = 0; i < essence->size(); ++i)
        (*essence)[i] = static_cast<BYTE>(i * 13 + i / 11520);
    w.Essence(0x16010101, *essence);
    return w.out;
}

TEST(MxfPackets, ClipWrappedAudioByEditUnits) {
    for (bool withIndex : {true, false}) {
        SCOPED_TRACE(withIndex);
        Bytes essence;
        // essence is filled while the file is built and serves below as the reference for each
        // packet's slice.
        Parsed p(ClipWrappedAudio(withIndex, &essence));
        ASSERT_EQ(p.result, MXF_S_OK);
        EXPECT_EQ(p.parser.State()->wrapping, MxfWrapping::Clip);
        SelectPlayable(p.parser);
        ReadResult r = ReadAll(p.parser);
        ASSERT_TRUE(r.ok);
        // The single KLV is cut into ten packets, after which the stream is marked as ended;
        // ReadAll counts that mark once and stops.
        EXPECT_EQ(r.endedStreams, 1);
        ASSERT_EQ(r.packets.size(), 10u);
        for (size_t i = 0; i < 10; ++i) {
            EXPECT_EQ(r.packets[i].size, 11520);  // 1920 samples
            EXPECT_EQ(r.packets[i].time, static_cast<LONGLONG>(i) * 400000);
            EXPECT_EQ(r.packets[i].md5, Md5(essence.data() + i * 11520, 11520));
        }
    }
}

}  // namespace
