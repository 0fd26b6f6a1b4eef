// The reader's building blocks on hand-made bytes and state.
#include "mxf_parser_probe.h"
#include "mxf_test_support.h"
#include "mxfreader/mxf_result.h"
#include "mxfreader/mxf_video_form.h"

#include <gtest/gtest.h>

#include <libavcodec/codec_id.h>

#include <numeric>

using namespace mxftest;

namespace {

// Counts the reads that reach the source.
class CountingSource final : public IMxfByteSource {
public:
    explicit CountingSource(std::vector<BYTE> bytes)
        : m_bytes(std::move(bytes)), m_inner(m_bytes.data(), m_bytes.size()) {}
    HRESULT Length(LONGLONG* total) override { return m_inner.Length(total); }
    HRESULT SyncRead(LONGLONG pos, LONG len, BYTE* buffer) override {
        // Counted before forwarding, so a read that fails counts too. Length calls are not
        // counted.
        ++reads;
        return m_inner.SyncRead(pos, len, buffer);
    }
    int reads = 0;

private:
    // Has to stay declared before m_inner: members are initialised in this order, and m_inner
    // takes its pointer and size from the filled vector.
    std::vector<BYTE> m_bytes;
    CMxfMemorySource m_inner;
};

// A byte can be predicted from its position. As 7 is odd, the 256 values all differ before they
// repeat, so data from a wrong offset shows up unless it is off by a multiple of 256.
std::vector<BYTE> Counting(size_t n) {
    std::vector<BYTE> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<BYTE>(i * 7 + 1);
    return v;
}

TEST(MxfByteStream, RestartReadsTheWholeSmallInputAndEndsWithZero) {
    CountingSource src(Counting(10000));
    CMxfByteStream bs(&src);
    ASSERT_TRUE(bs.Restart());
    // Restart has already loaded all 10000 bytes, before anything was asked for.
    EXPECT_EQ(bs.BytesRead(), 10000);
    ASSERT_EQ(bs.Seek(9999, 0), 9999);
    EXPECT_EQ(bs.ReadByte(), static_cast<BYTE>(9999 * 7 + 1));
    // Reading past the end gives 0, the same as a real zero byte; AtEnd tells the two apart.
    EXPECT_EQ(bs.ReadByte(), 0);
    EXPECT_TRUE(bs.AtEnd());
}

TEST(MxfByteStream, SeeksInsideShortAndFar) {
    CountingSource src(Counting(100000));
    CMxfByteStream bs(&src);
    ASSERT_TRUE(bs.Restart());
    // Restart reads from the source itself, so later counts are compared with this value and not
    // with zero.
    int reads = src.reads;
    // Origin 1 is relative to the current position, so Seek(0, 1) asks where the stream stands.
    EXPECT_EQ(bs.Seek(0, 1), 0);
    EXPECT_EQ(bs.Seek(32768, 0), 32768);  // the exact data end: no source read yet
    EXPECT_EQ(src.reads, reads);
    EXPECT_EQ(bs.ReadByte(), static_cast<BYTE>(32768 * 7 + 1));  // refills from there
    EXPECT_EQ(src.reads, reads + 1);
    EXPECT_EQ(bs.Seek(0, 1), 32769);
    // Short forward seek (within 4096 past the data) reads through.
    EXPECT_EQ(bs.Seek(65536 + 100, 0), 65636);
    // A count of zero shows that the stream got there by reading on and not by repositioning.
    EXPECT_EQ(bs.SeekCount(), 0);
    EXPECT_EQ(bs.ReadByte(), static_cast<BYTE>(65636 * 7 + 1));
    // Far seeks reposition; beyond the input fails and changes nothing.
    EXPECT_EQ(bs.Seek(10, 0), 10);
    // Offset 10 lies far behind the buffered data, so this one counts as a reposition.
    EXPECT_EQ(bs.SeekCount(), 1);
    // The input has 100000 bytes, so 100001 is one past the last allowed position. The next check
    // shows that the stream still stands at 10.
    EXPECT_EQ(bs.Seek(100001, 0), -1);
    EXPECT_EQ(bs.Seek(0, 1), 10);
    // Origin 2 is refused.
    EXPECT_EQ(bs.Seek(5, 2), -1);
    // More than the 32768 bytes loaded at once, so one Read has to carry on across refills. It
    // covers positions 10 to 40009.
    BYTE big[40000];
    EXPECT_EQ(bs.Read(big, sizeof(big)), 40000);
    EXPECT_EQ(big[39999], static_cast<BYTE>((10 + 39999) * 7 + 1));
}

// A first byte below 0x80 is the length itself; otherwise its low seven bits say how many length
// bytes follow. 83 01 00 00 is three bytes, 0x010000 or 65536. Nine bytes are refused, and so is
// an eight-byte length with its top bit set, which would be negative as a LONGLONG.
TEST(MxfByteStream, BerLengths) {
    struct Case {
        std::vector<BYTE> bytes;
        LONGLONG expected;
    } cases[] = {
        {{0x7F}, 127},
        {{0x83, 0x01, 0x00, 0x00}, 65536},
        {{0x88, 0, 0, 0, 0, 0, 0, 1, 0}, 256},
        {{0x89}, -1},
        {{0x88, 0x80, 0, 0, 0, 0, 0, 0, 0}, -1},  // beyond any input
    };
    for (const Case& c : cases) {
        std::vector<BYTE> bytes = c.bytes;
        // With the padding, 0x89 has its nine length bytes, so the -1 comes from the count and not
        // from the end of the input.
        bytes.resize(16, 0);
        CMxfMemorySource src(bytes.data(), bytes.size());
        CMxfByteStream bs(&src);
        ASSERT_TRUE(bs.Restart());
        EXPECT_EQ(bs.ReadBerLength(), c.expected);
    }
}

TEST(MxfEssenceContainers, Lookups) {
    BYTE label[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x09,
                      0x0D, 0x01, 0x03, 0x01, 0x02, 0x02, 0x41, 0x01};
    MxfEssenceContainerRow row;
    EXPECT_EQ(MxfLookupEssenceContainer(label, &row), 2);  // differs only in byte 7
    EXPECT_EQ(row.engine, AV_CODEC_ID_DVVIDEO);
    // The last two label bytes stay 41 01 through these changes; byte 13 alone moves the match to
    // another row.
    label[13] = 0x0C;
    EXPECT_EQ(MxfLookupEssenceContainer(label, &row), 12);
    EXPECT_EQ(row.engine, AV_CODEC_ID_JPEG2000);
    label[13] = 0x09;
    EXPECT_EQ(MxfLookupEssenceContainer(label, &row), 9);
    // A row can match and still have no codec. MxfDecideVideoForm refuses this container with a
    // text of its own.
    EXPECT_EQ(row.engine, 0);
    BYTE avid[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                     0x0E, 0x04, 0x03, 0x01, 0x02, 0x06, 0x02, 0x04};
    EXPECT_EQ(MxfLookupEssenceContainer(avid, &row), 17);
    EXPECT_EQ(row.engine, AV_CODEC_ID_DNXHD);
    // For this label the last byte counts: 05 instead of 04 finds no row, which is reported as 0.
    avid[15] = 0x05;
    EXPECT_EQ(MxfLookupEssenceContainer(avid, &row), 0);
}

// A parser whose byte stream reads the given bytes.
struct Harness {
    std::vector<BYTE> bytes;
    // The byte stream inside the parser holds a raw pointer to this source. Being declared before
    // the parser, the source is destroyed after it.
    std::unique_ptr<CMxfMemorySource> source;
    CMxfParserProbe parser;
    LogCapture log;

    // The 64 zero bytes serve tests that work on the parser's state and don't care about the
    // input.
    explicit Harness(std::vector<BYTE> b = std::vector<BYTE>(64, 0)) : bytes(std::move(b)) {
        source = std::make_unique<CMxfMemorySource>(bytes.data(), bytes.size());
        parser.ResetState();
        parser.SetLog(LogCapture::Sink, &log);
        auto bs = std::make_unique<CMxfByteStream>(source.get());
        // Loads the first bytes, so that the parser gets a stream that is ready to read.
        bs->Restart();
        parser.AttachStream(std::move(bs));
    }
};

const std::vector<BYTE> kHeaderKey = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                      0x0D, 0x01, 0x02, 0x01, 0x01, 0x02, 0x04, 0x00};

TEST(MxfProbe, FindsTheHeaderPartitionKey) {
    // The window is 65536 bytes and the match needs 14 of them: a key at 65522 ends exactly at the
    // edge and is found, one at 65523 is not.
    struct Case {
        size_t runIn;
        std::vector<BYTE> prefix;
        bool found;
        LONGLONG expectedRunIn;
    } cases[] = {
        {10, {}, true, 10},
        {0, {0x06, 0x0E}, true, 2},          // 06 0E 06 0E 2B 34 ...
        {65536 - 14, {}, true, 65536 - 14},  // last place it fits
        {65536 - 13, {}, false, 0},          // runs past the probe window
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runIn);
        // 0x55 doesn't occur in the key, so the filler can't start a partial match.
        std::vector<BYTE> bytes(c.runIn, 0x55);
        // With the prefix 06 0E, the third byte is 06 where 2B was expected. That byte has to be
        // tried again as the start of a key, or the real one at offset 2 is lost.
        bytes.insert(bytes.end(), c.prefix.begin(), c.prefix.end());
        bytes.insert(bytes.end(), kHeaderKey.begin(), kHeaderKey.end());
        // Keeps data behind the key, so a miss near the window edge isn't caused by the end of the
        // input.
        bytes.resize(bytes.size() + 64, 0);
        Harness h(bytes);
        EXPECT_EQ(h.parser.Probe(), c.found);
        if (c.found) {
            EXPECT_EQ(h.parser.State()->runIn, c.expectedRunIn);
        }
    }
}

// The length is in bytes and may be odd. D83D DE00 combines to U+1F600, four bytes in UTF-8, while
// a surrogate without its partner makes the whole text fail.
TEST(MxfText, Utf16BigEndianToUtf8) {
    struct Case {
        std::vector<BYTE> bytes;
        bool ok;
        std::string text;
    } cases[] = {
        {{0x00, 0x41, 0x00, 0x42}, true, "AB"},
        {{0x00, 0x41, 0x00, 0x00, 0x00, 0x42}, true, "A"},     // stops at the first zero
        {{0x00, 0x41, 0x41}, true, "A\xe4\x84\x80"},           // odd byte: high byte of U+4100
        {{0xD8, 0x3D, 0xDE, 0x00}, true, "\xf0\x9f\x98\x80"},  // surrogate pair
        {{0x00, 0xE9}, true, "\xc3\xa9"},
        {{0xDE, 0x00, 0x00, 0x41}, false, ""},  // lone low surrogate
        {{0xD8, 0x3D, 0x00, 0x41}, false, ""},  // high without low
        {{}, true, ""},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> bytes = c.bytes;
        // Nonzero bytes follow the text, so reading past the given length would show. The odd case
        // has to give U+4100 and not U+4177.
        bytes.resize(bytes.size() + 8, 0x77);
        Harness h(bytes);
        // Starts non-empty to show that the old content is replaced, on failure as well.
        std::string out = "x";
        EXPECT_EQ(h.parser.ReadText(static_cast<LONGLONG>(c.bytes.size()), &out), c.ok);
        EXPECT_EQ(out, c.text);
    }
}

// Index tables over one partition of BodySID 1 whose essence starts at 0.
struct IndexHarness : Harness {
    IndexTableRecord table;

    explicit IndexHarness(int pattern) {
        MxfFileState* st = parser.State();
        st->pattern = pattern;
        st->wrapping = MxfWrapping::Clip;
        auto p = std::make_unique<PartitionRecord>();
        // The same BodySID as in Add, which ties the segments to this partition.
        p->BodySID = 1;
        st->partitions.push_back(std::move(p));
    }
    // The reference stays valid over later calls, since the vector holds pointers and growing it
    // doesn't move the records.
    IndexSegmentRecord& Add(uint64_t start, uint64_t duration, uint32_t byteCount) {
        auto s = std::make_unique<IndexSegmentRecord>();
        s->IndexStartPosition = start;
        s->IndexDuration = duration;
        s->EditUnitByteCount = byteCount;
        s->BodySID = 1;
        table.segments.push_back(std::move(s));
        return *table.segments.back();
    }
    // Folds failure into -1; reported is written on success alone.
    LONGLONG Offset(LONGLONG editUnit, LONGLONG* reported = nullptr) {
        LONGLONG eu = -1, pos = -1;
        if (!parser.OffsetOfEditUnit(table, editUnit, &eu, &pos)) return -1;
        if (reported) *reported = eu;
        return pos;
    }
};

TEST(MxfIndex, ConstantBitRateOffsets) {
    {
        IndexHarness h(kOp1a);
        // A duration of 0 sets no end here: unit 7 gives 7 * 1000.
        h.Add(0, 0, 1000);
        EXPECT_EQ(h.Offset(7), 7000);
    }
    for (int pattern : {static_cast<int>(kOp1a), static_cast<int>(kOpAtom)}) {
        IndexHarness h(pattern);
        h.Add(0, 10, 1000);
        // Unit 15 lies past the 10 units of the segment. OP1a stops at the segment end, 10 * 1000,
        // while OPAtom carries on with 15 * 1000.
        EXPECT_EQ(h.Offset(15), pattern == kOp1a ? 10000 : 15000);
    }
    {
        IndexHarness h(kOp1a);
        h.Add(5, 10, 100);
        LONGLONG reported = 0;
        // The segment starts at unit 5, so a request for unit 2 is moved up to 5, offset 0, and
        // the unit really used is reported.
        EXPECT_EQ(h.Offset(2, &reported), 0);
        EXPECT_EQ(reported, 5);
    }
}

TEST(MxfIndex, EntriesGiveOffsetsAndPresentationTimes) {
    IndexHarness h(kOp1a);
    // A byte count of 0 means that the unit size varies, so the offsets come from the entries.
    IndexSegmentRecord& s = h.Add(0, 4, 0);
    const int8_t offsets[] = {0, 2, -1, -1};
    const BYTE flags[] = {0xC0, 0x22, 0x33, 0x33};
    for (int i = 0; i < 4; ++i) {
        IndexEntryRecord e;
        e.TemporalOffset = offsets[i];
        e.Flags = flags[i];
        e.StreamOffset = 100u * static_cast<unsigned>(i);
        s.IndexEntries.push_back(e);
    }
    ASSERT_TRUE(h.parser.BuildPtsTable(h.table));
    // The table comes from writing x into slot x + TemporalOffset: entry 1 with offset 2 puts 1
    // into slot 3, entry 2 with offset -1 puts 2 into slot 1. It is read as decode position to
    // presentation position.
    EXPECT_EQ(h.table.pts, (std::vector<LONGLONG>{0, 2, 3, 1}));
    // Minus the largest temporal offset, 2, so that decoding starts early enough for the
    // reordering.
    EXPECT_EQ(h.table.firstDts, -2);
    ASSERT_EQ(h.table.keyFrames.size(), 4u);
    EXPECT_TRUE(h.table.keyFrames[0].keyFrame);
    EXPECT_FALSE(h.table.keyFrames[1].keyFrame);
    EXPECT_EQ(h.Offset(3), 300);
    EXPECT_EQ(h.Offset(4), -1);  // beyond the entries
}

// Without temporal offsets the picture types give the presentation order,
// as far as the index can tell it.
TEST(MxfIndex, DecodeOrderIndexesArePresentedByPictureType) {
    // A reference picture followed by two B-pictures is shown after them: in I P B B, the P at 1
    // moves to 3 and the B-pictures to 1 and 2. At the end of the first case a single B swaps
    // places with its P, giving 9 and 8.
    constexpr BYTE I = 0xC0, P = 0x22, B = 0x33;
    struct Case {
        const char* name;
        std::vector<BYTE> flags;
        std::vector<LONGLONG> pts;
    } const cases[] = {
        {"runs of two", {I, P, B, B, P, B, B, I, P, B}, {0, 3, 1, 2, 6, 4, 5, 7, 9, 8}},
        {"no B-pictures", {I, P, P, I}, {0, 1, 2, 3}},
        {"a run of three keeps decode order", {I, P, B, B, B, P}, {0, 1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IndexHarness h(kOp1a);
        IndexSegmentRecord& s = h.Add(0, c.flags.size(), 0);
        for (BYTE f : c.flags) {
            IndexEntryRecord e;
            e.Flags = f;
            s.IndexEntries.push_back(e);
        }
        ASSERT_TRUE(h.parser.BuildPtsTable(h.table));
        EXPECT_EQ(c.pts, h.table.pts);
        // Stays 0 even where pictures are reordered, as no entry has a temporal offset.
        EXPECT_EQ(0, h.table.firstDts);
    }
}

TEST(MxfIndex, TwoEntriesPerEditUnitAndEmptyDurations) {
    IndexHarness h(kOp1a);
    IndexSegmentRecord& s = h.Add(0, 25, 0);
    // 51 entries for 25 edit units are two per unit and one extra. The odd ones carry non-key
    // flags, so reading one of them would turn a key frame false below.
    for (int i = 0; i < 51; ++i) {
        IndexEntryRecord e;
        e.Flags = i % 2 ? 0x30 : 0x00;  // only the even entries are read
        s.IndexEntries.push_back(e);
    }
    ASSERT_TRUE(h.parser.BuildPtsTable(h.table));
    ASSERT_EQ(h.table.keyFrames.size(), 25u);
    for (const auto& k : h.table.keyFrames) EXPECT_TRUE(k.keyFrame);

    IndexHarness empty(kOp1a);
    // Three entries but a duration of 0: there are no units to build from, and the call reports
    // failure.
    empty.Add(0, 0, 0).IndexEntries.resize(3);
    EXPECT_FALSE(empty.parser.BuildPtsTable(empty.table));
}

TEST(MxfIndex, KeyFrameSearchStepsBackOverOpenGops) {
    IndexHarness h(kOp1a);
    // Key frames sit at 0 and 3, and frames 4 and 5 are decoded after key 3 but shown before it,
    // at 3 and 4 against 5.
    h.table.keyFrames = {{0, true}, {1, false}, {2, false}, {3, true}, {4, false}, {5, false}};
    h.table.pts = {0, 2, 1, 5, 3, 4};
    EXPECT_EQ(h.parser.SearchKeyFrame(h.table, 4, 1), 0);  // key 3 shows after 4
    EXPECT_TRUE(h.log.Contains("Found open gop,seek to previous key frame"));
    // Key 3 is shown at 5, not later than the requested time, so no step back is needed.
    EXPECT_EQ(h.parser.SearchKeyFrame(h.table, 5, 1), 3);
    // Without flag 1 the search goes forward from 1 to the next key frame. Flag 4 in the next call
    // accepts frame 2 although it isn't one.
    EXPECT_EQ(h.parser.SearchKeyFrame(h.table, 1, 8), 3);
    EXPECT_EQ(h.parser.SearchKeyFrame(h.table, 2, 4), 2);
    EXPECT_EQ(h.parser.SearchKeyFrame(h.table, 4, 8), -1);  // no key frame after

    // A time before the first key frame shows starts at that key frame.
    h.table.pts = {2, 0, 1, 5, 3, 4};
    EXPECT_EQ(h.parser.SearchKeyFrame(h.table, 1, 1), 0);
}

// The descriptor is only pointed at, so the caller has to keep it alive while the parser uses the
// stream. The returned reference survives further calls, because the list holds pointers.
StreamRecord& AddStream(CMxfParserProbe& parser, MxfStreamKind kind, int trackId,
                        MXF::Rational editRate, MXF::CFileDescriptor* d) {
    auto s = std::make_unique<StreamRecord>();
    s->kind = kind;
    s->trackId = trackId;
    s->editRate = editRate;
    // The time base is the edit rate turned over: 30000/1001 units a second gives 1001/30000 s a
    // unit.
    s->timeBase = {editRate.den, editRate.num};
    s->descriptor = d;
    parser.State()->streams.push_back(std::move(s));
    return *parser.State()->streams.back();
}

TEST(MxfAudio, SampleCyclesAndRescaling) {
    Harness h;
    MXF::CGenericSoundEssenceDescriptor sound;
    sound.AudioSamplingRate = {48000, 1};
    sound.ChannelCount = 2;
    sound.QuantizationBits = 16;
    StreamRecord& video = AddStream(h.parser, MxfStreamKind::Video, 1, {30000, 1001}, nullptr);
    StreamRecord& audio = AddStream(h.parser, MxfStreamKind::Audio, 2, {30000, 1001}, &sound);
    h.parser.State()->currentEditUnit = 7;
    ASSERT_TRUE(h.parser.ComputeAudioSamplePositions());
    // At 30000/1001 frames a second, 48 kHz sound has no whole number of samples per frame, so
    // frames cycle through 1602, 1601, 1602, 1601, 1602, together 8008. Unit 7 is one full cycle
    // and two frames more, 11211 samples.
    EXPECT_EQ(audio.audioSamplePosition, 8008 + 1602 + 1601);

    // Audio positions now count single samples, so the video position has to be converted: 10 *
    // 1001 / 30000 * 48000 = 16016.
    audio.editRate = {48000, 1};
    audio.timeBase = {1, 48000};
    h.parser.RescaleStreamPositions(video, 10);
    EXPECT_EQ(audio.seekPosition, 16016);  // 10 frames of 1001/30000 s
    EXPECT_EQ(video.seekPosition, 10);
    // In units of 100 ns; the exact value, 333666.67, is rounded down.
    EXPECT_EQ(CMxfParserProbe::EditUnitTime(1, {30000, 1001}), 333666);

    int count = 0;
    EXPECT_NE(CMxfParserProbe::GetSamplesPerFrame({1001, 30000}, &count), nullptr);
    // The cycle for this time base has five entries.
    EXPECT_EQ(count, 5);
    EXPECT_NE(CMxfParserProbe::GetSamplesPerFrame({1000, 24975}, &count, &h.parser),
              nullptr);  // 1/24.975, close to 1/25
    EXPECT_TRUE(h.log.Contains("input time base matched 1/25 container time base"));
}

TEST(MxfAudio, ClipWrappedOffsetsWithoutIndex) {
    Harness h;
    MxfFileState* st = h.parser.State();
    st->pattern = kOp1a;
    // Clip wrapping without an index leaves the sound format as the source of the frame size.
    st->wrapping = MxfWrapping::Clip;
    auto p = std::make_unique<PartitionRecord>();
    p->kind = MxfPartitionKind::Header;
    p->essenceOffset = 1000;
    st->partitions.push_back(std::move(p));
    MXF::CGenericSoundEssenceDescriptor sound;
    sound.AudioSamplingRate = {48000, 1};
    sound.ChannelCount = 2;
    sound.QuantizationBits = 24;
    StreamRecord& audio = AddStream(h.parser, MxfStreamKind::Audio, 2, {25, 1}, &sound);
    LONGLONG pos = 0;
    ASSERT_TRUE(h.parser.OffsetWithoutIndex(audio, 3, &pos));
    // 48000 / 25 is 1920 samples, and two channels of 24 bits make 6 bytes, so a frame has 11520
    // bytes. The result is 35584.
    EXPECT_EQ(pos, 1000 + 3 * 11520 + 24);  // 1920 samples of 6 bytes per frame
}

TEST(MxfAudio, D10Aes3ElementsBecomePcm) {
    // 4-byte header, then two 32-byte groups of 8 channel words (4 used).
    std::vector<BYTE> element = {0x00, 0x01, 0x02, 0x03};
    for (int group = 0; group < 2; ++group)
        for (int ch = 0; ch < 8; ++ch) {
            // The added group * 16 + ch makes all 16 words different, so a swapped channel or
            // group can't go unnoticed.
            uint32_t sample = 0x123456u + static_cast<uint32_t>(group * 16 + ch);
            // The 24 sample bits sit above four low bits in a little-endian word: 0x123456 is
            // stored as 60 45 23 01 and has to come out as 56 34 12.
            uint32_t word = sample << 4;
            for (int b = 0; b < 4; ++b) element.push_back(static_cast<BYTE>(word >> (8 * b)));
        }
    Harness h(element);
    MXF::CGenericSoundEssenceDescriptor sound;
    sound.ChannelCount = 4;
    sound.QuantizationBits = 24;
    std::vector<BYTE> out(256);
    MxfSample sample;
    sample.data = out.data();
    sample.capacity = static_cast<LONG>(out.size());
    ASSERT_TRUE(h.parser.ReadD10Aes3(&sample, static_cast<LONGLONG>(element.size()), sound));
    // Two groups of four channels with 3 bytes each; the words of channels 4 to 7 are dropped.
    ASSERT_EQ(sample.length, 24);
    for (int group = 0; group < 2; ++group)
        for (int ch = 0; ch < 4; ++ch) {
            const BYTE* s = out.data() + group * 12 + ch * 3;
            EXPECT_EQ(s[0] | (s[1] << 8) | (s[2] << 16), 0x123456 + group * 16 + ch);
        }
    // Without channels there is no layout to unpack, and the call has to report failure.
    sound.ChannelCount = 0;
    EXPECT_FALSE(h.parser.ReadD10Aes3(&sample, static_cast<LONGLONG>(element.size()), sound));
}

// Three MPEG-2 pictures in frame-wrapped elements with no index: positions
// follow the GOP base set by the picture with temporal reference 0.
TEST(MxfPackets, Mpeg2TemporalReferencesWithoutIndex) {
    std::vector<BYTE> file;
    // The pictures come in decode order. The 10-bit temporal reference is split over bytes 4 and 5
    // of the picture header, followed by the picture type: reference 2 with type 1 gives 00 88,
    // reference 0 with type 3 gives 00 18.
    for (int tref : {2, 0, 1}) {
        BYTE key[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01,
                        0x0D, 0x01, 0x03, 0x01, 0x15, 0x01, 0x05, 0x00};
        file.insert(file.end(), key, key + 16);
        BYTE value[12] = {0x00,
                          0x00,
                          0x01,
                          0x00,
                          static_cast<BYTE>(tref >> 2),
                          static_cast<BYTE>(((tref & 3) << 6) | (tref == 2 ? 1 : 3) << 3),
                          0,
                          0,
                          0,
                          0,
                          0,
                          0};
        // 12 is below 0x80, so this one byte is the complete length.
        file.push_back(sizeof(value));
        file.insert(file.end(), value, value + sizeof(value));
    }
    Harness h(file);
    h.parser.m_bMpeg2 = 1;
    h.parser.m_gopBase = 10;  // a GOP that started at edit unit 10
    MxfFileState* st = h.parser.State();
    st->wrapping = MxfWrapping::Frame;
    st->currentEditUnit = 9;
    MXF::CTimelineTrack track;
    // Equals the last four bytes of the element keys above, which ties the elements to this
    // stream.
    track.TrackNumber = 0x15010500;
    MXF::CGenericPictureEssenceDescriptor picture;
    StreamRecord& video = AddStream(h.parser, MxfStreamKind::Video, 2, {25, 1}, &picture);
    video.sourceTrack = &track;
    video.selected = true;
    h.parser.Stream()->Seek(0, 0);
    std::vector<BYTE> buffer(64);
    MxfSample sample;
    sample.data = buffer.data();
    sample.capacity = static_cast<LONG>(buffer.size());
    // GOP base plus temporal reference: 10 + 2, 10 + 0, 10 + 1. At 25 frames a second a unit lasts
    // 400000 * 100 ns, so the first picture starts at 4800000.
    for (LONGLONG expected : {12, 10, 11}) {
        // Cleared in each round, so the check below proves that this call set it.
        StreamRecord* s = nullptr;
        ASSERT_EQ(h.parser.ReadPacket(&sample, &s), MXF_S_OK);
        ASSERT_EQ(s, &video);
        EXPECT_EQ(sample.start, expected * 400000);
        EXPECT_EQ(sample.length, 12);
    }
    StreamRecord* s = nullptr;
    // The end is reported as success with a null stream, which is the sign ReadAll stops on.
    EXPECT_EQ(h.parser.ReadPacket(&sample, &s), MXF_S_OK);
    EXPECT_EQ(s, nullptr);  // end of data
}

TEST(MxfVideoForms, FromLabelAndDescriptorClass) {
    auto gc = [](BYTE b13, BYTE b14, BYTE b15) {
        return MXF::UL{0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0A,
                       0x0D, 0x01, 0x03, 0x01, 0x02, b13,  b14,  b15};
    };
    const MXF::UL avid = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                          0x0E, 0x04, 0x03, 0x01, 0x02, 0x06, 0x02, 0x04};
    // Chooses the descriptor class, since the decision depends on it as well as on the label: an
    // empty label is accepted with the MPEG-2 descriptor and refused with the plain picture one.
    enum Class { kPicture, kMpeg2, kCdci422, kSound };
    struct Case {
        MXF::UL label;
        Class cls;
        HRESULT hr;
        int kind;
        DWORD tc;
        const char* refusal;
    } cases[] = {
        {gc(0x02, 0x41, 0x01), kPicture, MXF_S_OK, kMxfVideoCodecNumber, AV_CODEC_ID_DVVIDEO,
         nullptr},
        {gc(0x11, 0x01, 0x00), kPicture, MXF_S_OK, kMxfVideoCodecNumber, AV_CODEC_ID_DNXHD,
         nullptr},
        {avid, kPicture, MXF_S_OK, kMxfVideoCodecNumber, AV_CODEC_ID_DNXHD, nullptr},
        {gc(0x10, 0x60, 0x01), kPicture, MXF_S_OK, kMxfVideoMpeg2, AV_CODEC_ID_H264, nullptr},
        {gc(0x04, 0x60, 0x01), kCdci422, MXF_S_OK, kMxfVideoMpeg2, 0xFF00, nullptr},
        {MXF::UL{}, kMpeg2, MXF_S_OK, kMxfVideoMpeg2, 0, nullptr},
        {gc(0x0C, 0x01, 0x00), kPicture, MXF_E_NOTIMPL, kMxfVideoRefused, 0,
         "0x%x essence container ecType does not support"},
        {gc(0x09, 0x01, 0x00), kPicture, MXF_E_NOTIMPL, kMxfVideoRefused, 0,
         "0x%x essence container engine does not support"},
        {MXF::UL{}, kPicture, MXF_E_NOTIMPL, kMxfVideoRefused, 0,
         "0x%x essence container does not support"},
        {gc(0x02, 0x41, 0x01), kSound, MXF_E_INVALIDARG, kMxfVideoRefused, 0, nullptr},
    };
    // The three refusal texts separate a known container of an unsupported type, a known container
    // without a codec, and a label that isn't known. A sound descriptor is an argument error
    // instead, even with a valid video label.
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(&c - cases));
        std::unique_ptr<MXF::CFileDescriptor> d;
        switch (c.cls) {
            case kPicture:
                d = std::make_unique<MXF::CGenericPictureEssenceDescriptor>();
                break;
            case kMpeg2:
                d = std::make_unique<MXF::CMPEG2VideoDescriptor>();
                break;
            case kCdci422: {
                auto cdci = std::make_unique<MXF::CCDCIPictureEssenceDescriptor>();
                // Halved horizontally and full vertically, which is 4:2:2.
                cdci->HorizontalSubsampling = 2;
                cdci->VerticalSubsampling = 1u;
                d = std::move(cdci);
                break;
            }
            case kSound:
                d = std::make_unique<MXF::CGenericSoundEssenceDescriptor>();
                break;
        }
        d->EssenceContainer = c.label;
        StreamRecord record;
        // The record borrows the pointer, and d keeps ownership until the end of the round.
        record.descriptor = d.get();
        MxfVideoForm form;
        EXPECT_EQ(MxfDecideVideoForm(record, &form), c.hr);
        EXPECT_EQ(form.kind, c.kind);
        EXPECT_EQ(form.temporalCompression, c.tc);
        // The text is compared in its raw form, with 0x%x still in it. Rows with a null text leave
        // the field unchecked.
        if (c.refusal) {
            EXPECT_STREQ(form.refusal, c.refusal);
        }
    }
}

TEST(MxfVideoForms, PictureSizes) {
    MXF::CGenericPictureEssenceDescriptor d;
    // Starting at -1 shows that the zeros below were really written.
    LONG w = -1, h = -1;
    MxfPictureSize(d, &w, &h);
    EXPECT_EQ(w, 0);  // the splitter shows 720 x 576 then
    EXPECT_EQ(h, 0);
    d.StoredWidth = 720;
    d.StoredHeight = 304;
    // The display height wins over the stored 304. With frame layout 1 it counts the lines of one
    // field, so it is doubled: 2 * 288 = 576.
    d.DisplayHeight = 288u;
    d.FrameLayout = 1;
    MxfPictureSize(d, &w, &h);
    EXPECT_EQ(w, 720);
    EXPECT_EQ(h, 576);
    d.DisplayHeight = 0x80000000u;  // hostile: bounded, not overflowed
    MxfPictureSize(d, &w, &h);
    // The height is limited to 65535 before it is doubled, giving 131070; doubling 0x80000000
    // first would wrap to 0 in 32 bits.
    EXPECT_EQ(h, 2 * 65535);
}

}  // namespace
