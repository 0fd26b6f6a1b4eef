// Hand-built files: header limits, packet and payload forms, delivery rules.
#include "asf_builder.h"
#include "asf_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

using namespace asftest;
using asftool::Feed;
using asftool::FileDriver;
using asftool::Object;

namespace {

constexpr uint32_t kPacket = 256;
const char* kBitrateGuid = "7BF875CE-468D-11D1-8D82-006097C9A2B2";

Bytes Data(uint32_t n, uint8_t seed) {
    Bytes b(n);
    for (uint32_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

Bytes AvFile(const std::vector<Bytes>& packets, uint32_t flags = 2) {
    return File({FileProperties(static_cast<uint32_t>(packets.size()), kPacket, 10000, 0, flags),
                 VideoStream(1), AudioStream(2)},
                packets);
}

struct Opened {
    FileDriver d;
    int header = -99;
};

void OpenBytes(Opened& o, const Bytes& file, const std::string& name) {
    std::string path = WriteTemp(name, file);
    ASSERT_TRUE(o.d.Open(path, Feed::Pull));
    o.header = o.d.ParseHeader();
}

std::vector<Object> Deliver(const Bytes& file, const std::string& name, bool setStop = true) {
    Opened o;
    OpenBytes(o, file, name);
    EXPECT_EQ(0, o.header);
    if (o.header) return {};
    if (setStop) o.d.Ops()->SetStopTime(o.d.Ops(), 0xFFFFFFFFu, 0x7FFFFFFF);
    return RunAll(o.d, 10000);
}

// ---- header ----

struct HeaderCase {
    const char* name;
    std::vector<Bytes> objects;
    int result;
};

Bytes WithTrailingBytes() {
    Bytes f = HeaderAndData({FileProperties(1, kPacket), VideoStream(1)}, 1);
    // Four extra bytes inside the header that no object covers.
    f.insert(f.begin() + 30 + 104 + VideoStream(1).size(), 4, 0);
    f[16] = static_cast<uint8_t>(f[16] + 4);
    return f;
}

class AsfHeaderCases : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(AsfHeaderCases, Result) {
    Bytes f = File(GetParam().objects, {Packet(kPacket, {})});
    Opened o;
    OpenBytes(o, f, std::string("hdr_") + GetParam().name + ".asf");
    EXPECT_EQ(GetParam().result, o.header);
}

Bytes ManyBitrates(uint16_t n) {
    Writer w;
    w.u16(n);
    for (uint16_t i = 0; i < n; ++i) w.u16(1).u32(1000);
    return MakeObject(kBitrateGuid, w.b);
}

std::vector<Bytes> ManyAudio(int n) {
    std::vector<Bytes> v{FileProperties(1, kPacket)};
    for (int i = 0; i < n; ++i) v.push_back(AudioStream(static_cast<uint8_t>(1 + i % 127)));
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Objects, AsfHeaderCases,
    ::testing::Values(
        HeaderCase{"minimal", {FileProperties(1, kPacket), VideoStream(1)}, 0},
        HeaderCase{"no_file_properties", {VideoStream(1)}, -10},
        HeaderCase{
            "two_file_properties", {FileProperties(1, kPacket), FileProperties(1, kPacket)}, -10},
        HeaderCase{"two_descriptions",
                   {FileProperties(1, kPacket), ContentDescription(), ContentDescription()},
                   -10},
        HeaderCase{
            "audio_spread_span_2", {FileProperties(1, kPacket), AudioStream(1, 0x0161, 2)}, -10},
        HeaderCase{"packet_size_zero", {FileProperties(1, 0), VideoStream(1)}, -10},
        HeaderCase{"packet_size_beyond_file", {FileProperties(1, 1u << 24), VideoStream(1)}, -10},
        HeaderCase{"bitrates_127", {FileProperties(1, kPacket), ManyBitrates(127)}, 0},
        HeaderCase{"bitrates_128", {FileProperties(1, kPacket), ManyBitrates(128)}, -11},
        HeaderCase{"audio_127", ManyAudio(127), 0}, HeaderCase{"audio_128", ManyAudio(128), -10},
        HeaderCase{"two_header_extensions",
                   {FileProperties(1, kPacket), HeaderExtension({}), HeaderExtension({})},
                   -10}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AsfHeader, TrailingBytesInTheHeaderAreRefused) {
    Opened o;
    OpenBytes(o, WithTrailingBytes(), "hdr_trailing.asf");
    EXPECT_EQ(-10, o.header);
}

TEST(AsfHeader, HeaderLargerThanTheFileIsRefused) {
    Bytes f = File({FileProperties(1, kPacket), VideoStream(1)}, {Packet(kPacket, {})});
    f[18] = 0x10;  // header size + 1 MiB
    Opened o;
    OpenBytes(o, f, "hdr_big.asf");
    EXPECT_EQ(-10, o.header);
}

TEST(AsfHeader, WrongReservedByteIsRefused) {
    Bytes f = File({FileProperties(1, kPacket), VideoStream(1)}, {Packet(kPacket, {})});
    f[29] = 3;
    Opened o;
    OpenBytes(o, f, "hdr_reserved.asf");
    EXPECT_EQ(-10, o.header);
}

TEST(AsfHeader, VideoWithoutFormatIsIgnored) {
    Bytes video = VideoStream(1);
    // Type-specific data length 0 and the data cut away.
    Bytes body(video.begin() + 24, video.begin() + 24 + 54);
    body[40] = body[41] = body[42] = body[43] = 0;
    Bytes f = File({FileProperties(1, kPacket),
                    MakeObject("B7DC0791-A9B7-11CF-8EE6-00C00C205365", body), AudioStream(2)},
                   {Packet(kPacket, {})});
    Opened o;
    OpenBytes(o, f, "hdr_noformat.asf");
    ASSERT_EQ(0, o.header);
    AsfVideoInfo* v = reinterpret_cast<AsfVideoInfo*>(1);
    EXPECT_EQ(1, o.d.Ops()->GetVideoInfo(o.d.Ops(), &v));
    EXPECT_EQ(nullptr, v);
    EXPECT_EQ(0, o.d.Ops()->IsNotAudioOnly(o.d.Ops()));
}

struct ChoiceCase {
    const char* name;
    std::vector<Bytes> objects;
    uint32_t selected;
};

class AsfStreamChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(AsfStreamChoice, SelectsTheExpectedAudioStream) {
    Opened o;
    OpenBytes(o, File(GetParam().objects, {Packet(kPacket, {})}),
              std::string("choice_") + GetParam().name + ".asf");
    ASSERT_EQ(0, o.header);
    AsfAudioInfo* a = nullptr;
    ASSERT_EQ(0, o.d.Ops()->GetAudioInfo(o.d.Ops(), &a));
    EXPECT_EQ(GetParam().selected, a->streamNumber);
    o.d.Ops()->FreeAudioInfo(o.d.Ops(), &a);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, AsfStreamChoice,
    ::testing::Values(ChoiceCase{"last_without_extended",
                                 {FileProperties(1, kPacket), AudioStream(2), AudioStream(3)},
                                 3},
                      ChoiceCase{"first_listed_language_0",
                                 {FileProperties(1, kPacket), AudioStream(2), AudioStream(3),
                                  HeaderExtension([] {
                                      Bytes in = ExtStreamProps(3, 0);
                                      Bytes b = ExtStreamProps(2, 0);
                                      in.insert(in.end(), b.begin(), b.end());
                                      return in;
                                  }())},
                                 3},
                      ChoiceCase{"language_1_falls_back_to_last",
                                 {FileProperties(1, kPacket), AudioStream(2), AudioStream(3),
                                  HeaderExtension(ExtStreamProps(2, 1))},
                                 3}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- packets and payloads ----

PayloadSpec Video(uint8_t object, uint32_t timeMs, Bytes data, bool key = true) {
    PayloadSpec p;
    p.stream = 1;
    p.key = key;
    p.object = object;
    p.presTime = timeMs;
    p.data = std::move(data);
    return p;
}

struct FirstByteCase {
    uint8_t first;
    size_t objects;  // delivered video objects
};

class AsfFirstByte : public ::testing::TestWithParam<FirstByteCase> {};

TEST_P(AsfFirstByte, ErrorCorrectionFlags) {
    Bytes p1 = Packet(kPacket, {Video(1, 0, Data(40, 1))});
    Bytes p2 = Packet(kPacket, {Video(2, 40, Data(40, 2))});
    p1[0] = GetParam().first;
    auto objects = Deliver(AvFile({p1, p2}), "ec_" + std::to_string(GetParam().first) + ".asf");
    EXPECT_EQ(GetParam().objects, objects.size());
    ASSERT_FALSE(objects.empty());
    EXPECT_EQ(Data(40, 2), objects.back().data);
}

INSTANTIATE_TEST_SUITE_P(Packets, AsfFirstByte,
                         ::testing::Values(FirstByteCase{0x82, 2}, FirstByteCase{0x90, 1},
                                           FirstByteCase{0xA2, 1}));

TEST(AsfPackets, TwoByteStreamNumberFieldIsRefused) {
    Bytes p1 = Packet(kPacket, {Video(1, 0, Data(40, 1))});
    p1[4] = 0x9D;  // stream number coded as a word
    auto objects =
        Deliver(AvFile({p1, Packet(kPacket, {Video(2, 40, Data(40, 2))})}), "prop_flags.asf");
    ASSERT_EQ(1u, objects.size());
    EXPECT_EQ(400000, objects[0].time);
}

TEST(AsfPackets, SinglePayloadExcludesPadding) {
    auto objects = Deliver(AvFile({Packet(kPacket, {Video(1, 0, Data(17, 3))})}), "padding.asf");
    ASSERT_EQ(1u, objects.size());
    EXPECT_EQ(Data(17, 3), objects[0].data);
}

TEST(AsfPackets, MultiplePayloadOverrunIsRefusedAtThatPayload) {
    Bytes p = Packet(kPacket, {Video(1, 0, Data(40, 1)), Video(2, 40, Data(40, 2))});
    // Packet header 14 bytes, first payload 17 + 40, then the second payload's
    // length field after its 15 header bytes: it claims more than is there.
    size_t at = 14 + 17 + 40 + 15;
    ASSERT_EQ(40, p[at]);
    p[at] = 0xF0;
    auto objects = Deliver(AvFile({p}), "overrun.asf");
    ASSERT_EQ(1u, objects.size());
    EXPECT_EQ(Data(40, 1), objects[0].data);
}

TEST(AsfPackets, CompressedPayloadYieldsWholeObjects) {
    PayloadSpec c;
    c.stream = 1;
    c.compressed = true;
    c.presTime = 1000;
    c.delta = 40;
    for (uint8_t i = 0; i < 3; ++i) {
        c.data.push_back(10);
        Bytes d = Data(10, i);
        c.data.insert(c.data.end(), d.begin(), d.end());
    }
    auto objects = Deliver(AvFile({Packet(kPacket, {c})}), "compressed.asf");
    ASSERT_EQ(3u, objects.size());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ((1000 + 40 * i) * 10000LL, objects[i].time);
        EXPECT_EQ(Data(10, static_cast<uint8_t>(i)), objects[i].data);
    }
}

TEST(AsfPackets, CompressedRunLongerThanThePayloadStopsAtTheBadLength) {
    PayloadSpec c;
    c.stream = 1;
    c.compressed = true;
    c.presTime = 0;
    c.delta = 40;
    c.data = {4, 1, 2, 3, 4, 200, 9, 9};
    auto objects =
        Deliver(AvFile({Packet(kPacket, {c}), Packet(kPacket, {Video(5, 200, Data(8, 5))})}),
                "compressed_bad.asf");
    ASSERT_EQ(2u, objects.size());
    EXPECT_EQ((Bytes{1, 2, 3, 4}), objects[0].data);
    EXPECT_EQ(Data(8, 5), objects[1].data);
}

std::vector<Bytes> SplitObjectPackets(bool loseMiddle) {
    Bytes whole = Data(60, 9);
    auto frag = [&](uint32_t off) {
        PayloadSpec p = Video(1, 0, Bytes(whole.begin() + off, whole.begin() + off + 20));
        p.offset = off;
        p.objectSize = 60;
        return p;
    };
    std::vector<PayloadSpec> first{frag(0)};
    if (!loseMiddle) first.push_back(frag(20));
    return {Packet(kPacket, first), Packet(kPacket, {frag(40), Video(2, 40, Data(30, 4), false)})};
}

TEST(AsfObjects, ObjectOverThreePayloadsIsAssembled) {
    auto objects = Deliver(AvFile(SplitObjectPackets(false)), "split.asf");
    ASSERT_EQ(2u, objects.size());
    EXPECT_EQ(Data(60, 9), objects[0].data);
    EXPECT_EQ(3u, objects[0].fragments);
    EXPECT_EQ(1, objects[0].key);
    EXPECT_EQ(Data(30, 4), objects[1].data);
    EXPECT_EQ(0, objects[1].key);
}

TEST(AsfObjects, LostFragmentDropsTheRestOfItsObject) {
    auto objects = Deliver(AvFile(SplitObjectPackets(true)), "split_lost.asf");
    ASSERT_EQ(2u, objects.size());
    Bytes whole = Data(60, 9);
    EXPECT_EQ(Bytes(whole.begin(), whole.begin() + 20), objects[0].data);
    EXPECT_EQ(Data(30, 4), objects[1].data);
    EXPECT_EQ(400000, objects[1].time);
}

TEST(AsfObjects, WithoutStopTimeOnlyTimeZeroIsDelivered) {
    auto objects = Deliver(
        AvFile({Packet(kPacket, {Video(1, 0, Data(10, 1)), Video(2, 40, Data(10, 2), false)})}),
        "nostop.asf", false);
    ASSERT_EQ(1u, objects.size());
    EXPECT_EQ(0, objects[0].time);
}

TEST(AsfObjects, UnselectedStreamIsNeverHandedOut) {
    Bytes f = File({FileProperties(1, kPacket), VideoStream(1), VideoStream(3)},
                   {Packet(kPacket, {Video(1, 0, Data(10, 1)), [] {
                                         PayloadSpec p = Video(1, 0, Data(12, 2));
                                         p.stream = 3;
                                         return p;
                                     }()})});
    auto objects = Deliver(f, "unselected.asf");
    ASSERT_EQ(1u, objects.size());
    EXPECT_EQ(Data(12, 2), objects[0].data);  // the last video stream is the selected one
}

TEST(AsfObjects, BroadcastTimesStartAtTheFirstVideoObject) {
    PayloadSpec audioEarly = Video(1, 500, Data(8, 1));
    audioEarly.stream = 2;
    PayloadSpec audioLate = Video(2, 620, Data(8, 2));
    audioLate.stream = 2;
    Bytes f = AvFile(
        {Packet(kPacket, {audioEarly, Video(1, 600, Data(20, 3))}), Packet(kPacket, {audioLate})},
        3);
    auto objects = Deliver(f, "broadcast_synth.asf");
    ASSERT_EQ(2u, objects.size());
    EXPECT_EQ(1, objects[0].type);
    EXPECT_EQ(0, objects[0].time);
    EXPECT_EQ(2, objects[1].type);
    EXPECT_EQ(200000, objects[1].time);
}

TEST(AsfObjects, ReplicatedDataLongerThanKeptSkipsTheRestOfThePacket) {
    Bytes p = Packet(kPacket, {Video(1, 0, Data(40, 1))});
    p[19] = 200;  // replicated data length of the only payload
    auto objects =
        Deliver(AvFile({p, Packet(kPacket, {Video(2, 40, Data(40, 2))})}), "replicated.asf");
    ASSERT_EQ(1u, objects.size());
    EXPECT_EQ(Data(40, 2), objects[0].data);
}

TEST(AsfPackets, PacketLengthBeyondTheInputWindowFailsCleanly) {
    Bytes bad = Packet(kPacket, {Video(1, 0, Data(40, 1))}, 0, 60000);
    Bytes f = AvFile({bad, Packet(kPacket, {Video(2, 40, Data(40, 2))}),
                      Packet(kPacket, {Video(3, 80, Data(40, 3))})});
    auto start = std::chrono::steady_clock::now();
    auto objects = Deliver(f, "packet_length.asf");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    ASSERT_EQ(2u, objects.size());
    EXPECT_EQ(Data(40, 3), objects[1].data);
}

TEST(AsfPackets, SmallerPacketLengthWithAValidNextPacketIsFollowed) {
    // The packets are 200 bytes, not the header's 256: the first says so, and
    // the size holds for the packets after it.
    Bytes p1 = Packet(200, {Video(1, 0, Data(40, 1))}, 0, 200);
    Bytes f = AvFile({p1, Packet(200, {Video(2, 40, Data(40, 2))})});
    auto objects = Deliver(f, "packet_length_small.asf");
    ASSERT_EQ(2u, objects.size());
    EXPECT_EQ(Data(40, 2), objects[1].data);
}

// ---- processing state ----

// One packet holding one video object, opened and ready to process.
class AsfOnePacket : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        OpenBytes(o, AvFile({Packet(kPacket, {Video(1, 0, Data(10, 1))})}),
                  std::string(info->name()) + ".asf");
        ASSERT_EQ(0, o.header);
        ops = o.d.Ops();
    }

    Opened o;
    AsfParserOps* ops = nullptr;
};

TEST_F(AsfOnePacket, ResetStopsDeliveryUntilASeek) {
    ops->SetStopTime(ops, 0xFFFFFFFFu, 0x7FFFFFFF);
    ASSERT_EQ(0, ops->Reset(ops, 0));
    std::vector<uint8_t> buf(kPacket + 256);
    uint32_t consumed = 0;
    EXPECT_EQ(3, ops->Process(ops, buf.data(), static_cast<uint32_t>(buf.size()), &consumed));
    int64_t t = 0;
    int atEnd = 0;
    ASSERT_EQ(0, o.d.Seek(&t, &atEnd));
    EXPECT_EQ(1u, RunAll(o.d, 100).size());
}

TEST_F(AsfOnePacket, HoldDeliversNothing) {
    ops->SetHold(ops, 1);
    std::vector<uint8_t> buf(kPacket + 256);
    uint32_t consumed = 7;
    EXPECT_EQ(0, ops->Process(ops, buf.data(), static_cast<uint32_t>(buf.size()), &consumed));
    EXPECT_EQ(0u, consumed);
    ops->SetHold(ops, 0);
    ops->SetStopTime(ops, 0xFFFFFFFFu, 0x7FFFFFFF);
    EXPECT_EQ(1u, RunAll(o.d, 100).size());
}

TEST_F(AsfOnePacket, ShortBufferAsksForMoreData) {
    uint8_t buf[64] = {};
    uint32_t consumed = 0;
    EXPECT_EQ(2, ops->Process(ops, buf, 10, &consumed));
    EXPECT_EQ(2, ops->Process(ops, buf, sizeof buf, &consumed));
    EXPECT_EQ(0u, consumed);
}

}  // namespace

namespace {

// ---- protection ----

TEST(AsfProtection, OlderDrmIsReportedWithItsData) {
    Opened o;
    OpenBytes(o,
              File({FileProperties(1, kPacket), VideoStream(1), ContentEncryption("DRM")},
                   {Packet(kPacket, {})}),
              "drm.asf");
    ASSERT_EQ(0, o.header);
    AsfParserOps* ops = o.d.Ops();
    int kind = -1;
    ASSERT_EQ(0, ops->GetProtection(ops, &kind));
    EXPECT_EQ(1, kind);
    const uint8_t *url = nullptr, *key = nullptr, *ext = nullptr;
    uint32_t urlLen = 0, keyLen = 0, extLen = 0;
    ASSERT_EQ(0, ops->GetDrmInfo(ops, &url, &urlLen, &key, &keyLen, &ext, &extLen));
    EXPECT_EQ(9u, urlLen);
    EXPECT_EQ(std::string("http://x"), reinterpret_cast<const char*>(url));
    EXPECT_EQ(4u, keyLen);
    EXPECT_EQ(nullptr, ext);
    const uint8_t* pr = nullptr;
    uint32_t prLen = 0;
    EXPECT_EQ(-10, ops->GetPlayReadyHeader(ops, &pr, &prLen));
}

struct PlayReadyCase {
    const char* name;
    uint32_t version, dataSize, stored;
    int header;
};

class AsfPlayReady : public ::testing::TestWithParam<PlayReadyCase> {};

TEST_P(AsfPlayReady, ProtectionSystemObject) {
    const auto& c = GetParam();
    Opened o;
    OpenBytes(o,
              File({FileProperties(1, kPacket), VideoStream(1, "PRDY"),
                    ProtectionSystem(c.version, c.dataSize, c.stored)},
                   {Packet(kPacket, {})}),
              std::string("playready_") + c.name + ".asf");
    ASSERT_EQ(c.header, o.header);
    if (c.header) return;
    AsfParserOps* ops = o.d.Ops();
    int kind = -1;
    ops->GetProtection(ops, &kind);
    EXPECT_EQ(2, kind);
    const uint8_t* pr = nullptr;
    uint32_t prLen = 0;
    ASSERT_EQ(0, ops->GetPlayReadyHeader(ops, &pr, &prLen));
    EXPECT_EQ(c.dataSize, prLen);
    // The wrapped video reports the FourCC kept in its last codec bytes.
    AsfVideoInfo* v = nullptr;
    ASSERT_EQ(0, ops->GetVideoInfo(ops, &v));
    EXPECT_EQ(0x59445250u, v->protectionFourCC);
    EXPECT_EQ(0xDDCCBBAAu, v->biCompression);
    EXPECT_EQ(0, v->codecDataLength);
    EXPECT_EQ(40u, v->biSize);
    ops->FreeVideoInfo(ops, &v);
}

INSTANTIATE_TEST_SUITE_P(Objects, AsfPlayReady,
                         ::testing::Values(PlayReadyCase{"valid", 1, 12, 12, 0},
                                           PlayReadyCase{"version_2", 2, 12, 12, -16},
                                           PlayReadyCase{"data_short_of_object", 1, 8, 12, -16},
                                           PlayReadyCase{"data_past_object", 1, 16, 12, -10}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AsfProtection, ContentEncryptionAfterPlayReadyIsRefused) {
    Opened o;
    OpenBytes(o,
              File({FileProperties(1, kPacket), VideoStream(1), ProtectionSystem(1, 4, 4),
                    ContentEncryption("DRM")},
                   {Packet(kPacket, {})}),
              "drm_after_playready.asf");
    EXPECT_EQ(-10, o.header);
}

}  // namespace

namespace {

// ---- index and stale buffers ----

Bytes SimpleIndex(uint64_t interval100ns, std::vector<uint32_t> packets) {
    Writer w;
    w.raw(Bytes(16, 0x11)).u64(interval100ns).u32(1).u32(static_cast<uint32_t>(packets.size()));
    for (uint32_t p : packets) w.u32(p).u16(1);
    return MakeObject("33000890-E5B1-11CF-89F4-00A0C90349CB", w.b);
}

std::vector<Bytes> KeyEverySecond(int seconds) {
    std::vector<Bytes> packets;
    for (int i = 0; i < seconds * 2; ++i)
        packets.push_back(
            Packet(kPacket, {Video(static_cast<uint8_t>(i), static_cast<uint32_t>(i * 500),
                                   Data(20, static_cast<uint8_t>(i)), i % 2 == 0)}));
    return packets;
}

struct IndexCase {
    const char* name;
    uint64_t interval;
    bool silentAudio;  // an audio stream without a single payload
    int seekResult;
    int64_t keyTime;  // where delivery resumes (absolute, 100 ns)
    std::vector<uint32_t> entries = {0, 0, 2, 4, 6, 6, 6};
};

class AsfSimpleIndex : public ::testing::TestWithParam<IndexCase> {};

TEST_P(AsfSimpleIndex, SeekThroughTheIndex) {
    const auto& c = GetParam();
    std::vector<Bytes> objects{FileProperties(8, kPacket), VideoStream(1)};
    if (c.silentAudio) objects.push_back(AudioStream(2));
    Bytes f = File(objects, KeyEverySecond(4));
    Bytes index = SimpleIndex(c.interval, c.entries);
    f.insert(f.end(), index.begin(), index.end());
    Opened o;
    OpenBytes(o, f, std::string("index_") + c.name + ".asf");
    ASSERT_EQ(0, o.header);
    o.d.Ops()->SetStopTime(o.d.Ops(), 0xFFFFFFFFu, 0x7FFFFFFF);
    int64_t t = 25000000;  // 2.5 s
    int atEnd = 0;
    ASSERT_EQ(c.seekResult, o.d.Seek(&t, &atEnd));
    if (c.seekResult) return;
    auto delivered = RunAll(o.d, 1000);
    ASSERT_FALSE(delivered.empty());
    EXPECT_EQ(c.keyTime, delivered[0].time + t);
    EXPECT_EQ(1, delivered[0].key);
}

// With an audio stream that never appears, the audio search gives up and
// reading restarts at the first packet.
INSTANTIATE_TEST_SUITE_P(
    Index, AsfSimpleIndex,
    ::testing::Values(
        IndexCase{"one_second", 10000000, false, 0, 20000000},
        IndexCase{"zero_interval", 0, false, -10, 0},
        IndexCase{"silent_audio", 10000000, true, 0, 0},
        IndexCase{"entry_past_the_data", 10000000, false, 0, 20000000, {0, 0, 0xFFFFFFF0u, 4}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AsfProcessing, StaleHeaderBytesInAPullBufferAreNotSkipped) {
    Bytes f = AvFile({Packet(kPacket, {Video(1, 0, Data(10, 1))}),
                      Packet(kPacket, {Video(2, 40, Data(10, 2))})});
    Opened o;
    OpenBytes(o, f, "stale_header.asf");
    ASSERT_EQ(0, o.header);
    AsfParserOps* ops = o.d.Ops();
    ops->SetStopTime(ops, 0xFFFFFFFFu, 0x7FFFFFFF);
    // A pull buffer is scratch space: it may still hold the header from an earlier read.
    Bytes buf(f.begin(), f.begin() + kPacket + 100);
    uint32_t consumed = 0;
    ASSERT_EQ(0, ops->Process(ops, buf.data(), static_cast<uint32_t>(buf.size()), &consumed));
    EXPECT_EQ(kPacket, consumed);
    auto objects = RunAll(o.d, 100);
    ASSERT_EQ(2u, objects.size());
    EXPECT_EQ(Data(10, 1), objects[0].data);
}

}  // namespace

namespace {

TEST(AsfRichHeader, EveryObjectKindAndPayloadForm) {
    Bytes f = File(RichHeaderObjects(6, 512), RichPackets(512, 6));
    Opened o;
    OpenBytes(o, f, "rich.asf");
    ASSERT_EQ(0, o.header);
    AsfParserOps* ops = o.d.Ops();
    AsfVideoInfo* v = nullptr;
    ASSERT_EQ(0, ops->GetVideoInfo(ops, &v));
    EXPECT_EQ(16u, v->aspectRatioX);  // the payload's pixel aspect wins over the metadata
    EXPECT_EQ(9u, v->aspectRatioY);
    EXPECT_EQ(65536u, v->maxObjectSize);
    EXPECT_EQ(400000u, v->avgTimePerFrame);
    ops->FreeVideoInfo(ops, &v);
    int kind = 0;
    ops->GetProtection(ops, &kind);
    EXPECT_EQ(1, kind);
    ops->SetStopTime(ops, 0xFFFFFFFFu, 0x7FFFFFFF);
    auto objects = RunAll(o.d, 100);
    size_t video = 0, audio = 0;
    for (const auto& obj : objects) (obj.type == 1 ? video : audio)++;
    EXPECT_EQ(6u, video);
    EXPECT_EQ(
        6u * 3,
        audio);  // one plain and two compressed sub-payloads (the empty one skipped) per packet
}

}  // namespace
