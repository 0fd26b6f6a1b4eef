// Packet tracks on hand-built packets: the depacketisers' frames, the
// times they carry and the byte ring under them.
#include <gtest/gtest.h>

#include "rtp_bytes.h"

namespace {

using namespace rtp;
using namespace rtptest;

// One track of a parser, fed packet by packet.
class TrackFixture : public ::testing::Test {
protected:
    // The notifier stands before the parser because the parser holds its address: members are
    // built in this order and destroyed in reverse.
    RecordingNotifier notifier;
    CRTPParser parser{&notifier, &notifier};
    CRTPEStreamTrack* track = nullptr;
    // The number goes up with every packet fed, dropped ones included, so the tracks see no gaps.
    WORD sequence = 100;

    // The new track is the last in the parser's list. Further calls add tracks beside the old ones
    // and point track at the newest. A failed assertion leaves only this function, not the test
    // that called it.
    void Make(int type, bool waitRtcp = false) {
        ASSERT_EQ(S_OK, parser.AddStreamTrack(type));
        track = parser.Tracks().back().get();
        track->SetShouldWaitRTCP(waitRtcp);
    }
    // Stores one RTP packet and runs one step over it.
    HRESULT Feed(DWORD timestamp, const Bytes& payload, bool first = false) {
        Bytes p = RtpPacket(sequence++, timestamp, payload);
        track->Receive(p.data(), static_cast<int>(p.size()), false);
        // The result is that of the processing step; what Receive returns is not looked at.
        return track->Process(first);
    }
    // The last argument of Receive marks the bytes as RTCP. Reports are only stored here, without
    // a step, and take effect when the track is next processed.
    void FeedReport(const Bytes& sr) {
        track->Receive(sr.data(), static_cast<int>(sr.size()), true);
    }
};

Bytes Fill(size_t n, BYTE v) { return Bytes(n, v); }
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST_F(TrackFixture, H264PayloadsBecomeStartCodedUnits) {
    Make(STREAM_TYPE_H264);
    // Single NAL unit of type 5.
    Feed(0, {0x65, 1, 2, 3}, true);
    Feed(90000, Cat({{0x65}, Fill(6, 9)}));
    ASSERT_EQ(2u, notifier.frames.size());
    EXPECT_EQ((Bytes{0, 0, 0, 1, 0x65, 1, 2, 3}), notifier.frames[0].bytes);
    // The extra data is the four-byte start code and the NAL header, so the frame itself begins
    // behind the header byte.
    EXPECT_EQ(5, notifier.frames[1].extraLength);
    EXPECT_TRUE(notifier.frames[1].hasPts);
    // H.264 runs on a 90 kHz clock, so 90000 ticks are one second, or 10000000 units of 100 ns.
    EXPECT_EQ(10000000, notifier.frames[1].pts);
    notifier.frames.clear();
    // STAP-A with an SPS of 10 bytes and a PPS of 4: units of 9 and 3 bytes.
    Feed(180000, Cat({{24, 0, 10, 0x67}, Fill(9, 7), {0, 4, 0x68}, Fill(3, 8)}));
    ASSERT_EQ(2u, notifier.frames.size());
    EXPECT_EQ(Cat({{0, 0, 0, 1, 0x67}, Fill(9, 7)}), notifier.frames[0].bytes);
    EXPECT_EQ(Cat({{0, 0, 0, 1, 0x68}, Fill(3, 8)}), notifier.frames[1].bytes);
    EXPECT_FALSE(notifier.frames[0].hasPts);  // parameter sets carry no time
    notifier.frames.clear();
    // FU-A start, middle, end: the header rebuilt from NRI and type.
    Feed(270000, {0x7C, 0x85, 1, 1});
    Feed(270000, {0x7C, 0x05, 2});
    Feed(270000, {0x7C, 0x45, 3});
    ASSERT_EQ(3u, notifier.frames.size());
    EXPECT_EQ((Bytes{0, 0, 0, 1, 0x65, 1, 1}), notifier.frames[0].bytes);
    // Only the first fragment gets a start code. One in front of a later fragment would split the
    // unit for the decoder.
    EXPECT_EQ((Bytes{2}), notifier.frames[1].bytes);
    EXPECT_EQ((Bytes{3}), notifier.frames[2].bytes);
}

TEST_F(TrackFixture, H264PayloadsThatLieAreDropped) {
    Make(STREAM_TYPE_H264);
    const Bytes cases[] = {
        {0x7C},                              // FU-A without its header
        {24, 0, 40, 0x67, 1, 2},             // STAP-A size beyond the packet
        {24, 0},                             // STAP-A without a size
        {24, 0, 0},                          // STAP-A unit of size 0
        {25, 0, 2, 0x65, 1},                 // STAP-B
        {0x1E, 1},                           // undefined type
        {24, 0, 2, 0x67, 1, 0, 9, 0x68, 1},  // a good unit, then one too long
    };
    bool first = true;
    for (const Bytes& c : cases) {
        Feed(0, c, first);
        first = false;
    }
    ASSERT_EQ(1u, notifier.frames.size());  // only the good unit of the last packet
    // Units ahead of the bad one are still delivered: 0x67 goes out before the size of 9 is found
    // to exceed the two bytes left. Being a parameter set, it also passes the wait for a key
    // frame.
    EXPECT_EQ((Bytes{0, 0, 0, 1, 0x67, 1}), notifier.frames[0].bytes);
}

// A session joined between key frames: slices before the first parameter
// set or IDR picture refer to pictures the decoder never had, and a decoder
// handed them loses pictures after the key frame too. Other units pass.
TEST_F(TrackFixture, H264SlicesAreDeliveredFromAParameterSetOrAnIdrPicture) {
    // The second byte of a fragment holds the real type: 0x81 starts a slice of type 1, 0x85 an
    // IDR slice and 0x86 supplemental information. fuMiddle and fuEnd belong to an IDR picture
    // whose start was lost, so they must not end the wait.
    const Bytes pSlice = {0x41, 1, 2}, fuMiddle = {0x7C, 0x05, 3}, fuEnd = {0x7C, 0x45, 4},
                fuNonIdrStart = {0x5C, 0x81, 5}, fuNonIdrEnd = {0x5C, 0x41, 6}, sps = {0x67, 7},
                fuIdrStart = {0x7C, 0x85, 8}, fuIdrEnd = {0x7C, 0x45, 9}, sei = {0x06, 5, 1},
                fuSeiStart = {0x1C, 0x86, 10}, fuSeiEnd = {0x1C, 0x46, 11}, idr = {0x65, 12};
    struct Case {
        const char* name;
        std::vector<Bytes> payloads;
        std::vector<Bytes> delivered;
    } cases[] = {
        {"a parameter set opens",
         {pSlice, fuMiddle, fuEnd, fuNonIdrStart, fuNonIdrEnd, sps, pSlice},
         {{0, 0, 0, 1, 0x67, 7}, {0, 0, 0, 1, 0x41, 1, 2}}},
        {"an IDR picture's first fragment opens",
         {fuEnd, pSlice, fuIdrStart, fuIdrEnd, pSlice},
         {{0, 0, 0, 1, 0x65, 8}, {9}, {0, 0, 0, 1, 0x41, 1, 2}}},
        {"supplemental information passes whole",
         {fuSeiStart, fuSeiEnd, pSlice, sei, idr},
         {{0, 0, 0, 1, 0x06, 10}, {11}, {0, 0, 0, 1, 0x06, 5, 1}, {0, 0, 0, 1, 0x65, 12}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notifier.frames.clear();
        // Each case gets a new track, which starts out waiting again; the notifier is shared and
        // so is cleared first.
        Make(STREAM_TYPE_H264);
        DWORD time = 0;
        for (const Bytes& p : c.payloads) {
            Feed(time, p, time == 0);
            // 3600 ticks are 40 ms, one picture at 25 per second.
            time += 3600;
        }
        std::vector<Bytes> got;
        for (const Frame& f : notifier.frames) got.push_back(f.bytes);
        EXPECT_EQ(c.delivered, got);
    }
    // A stop starts the wait again.
    notifier.frames.clear();
    // This is the track of the last case, which its IDR picture had already opened. Without the
    // reset the slice below would be delivered.
    track->Reset();
    Feed(0, pSlice, true);
    Feed(3600, sps);
    ASSERT_EQ(1u, notifier.frames.size());
    EXPECT_EQ((Bytes{0, 0, 0, 1, 0x67, 7}), notifier.frames[0].bytes);
}

TEST_F(TrackFixture, RtpHeaderFieldsAreChecked) {
    Make(STREAM_TYPE_H264);
    RtpHeader h;
    DWORD length = 0;
    Bytes padded = RtpPacket(1, 0, {0x65, 1, 2, 0, 0, 3});
    // With the padding bit set, the last byte gives the number of padding bytes, itself included:
    // 6 - 3 leaves 3 of payload.
    padded[0] |= 0x20;
    ASSERT_EQ(S_OK,
              track->ParseRTPHeader(padded.data(), &h, static_cast<DWORD>(padded.size()), &length));
    EXPECT_EQ(3u, h.payloadLength);
    padded.back() = 40;  // more padding than packet
    EXPECT_EQ(E_FAIL,
              track->ParseRTPHeader(padded.data(), &h, static_cast<DWORD>(padded.size()), &length));
    Bytes ext = RtpPacket(2, 0, {0xBE, 0xDE, 0, 1, 9, 9, 9, 9, 0x65, 7});
    // The extension has four bytes of its own header and one word of data, so the payload starts
    // at 12 + 4 + 4 = 20 and two bytes remain.
    ext[0] |= 0x10;
    ASSERT_EQ(S_OK, track->ParseRTPHeader(ext.data(), &h, static_cast<DWORD>(ext.size()), &length));
    EXPECT_EQ(20u, length);
    EXPECT_EQ(2u, h.payloadLength);
    // Byte 15 is the low half of the extension's length, counted in words: 200 of them would take
    // 800 bytes.
    ext[15] = 200;  // extension longer than the packet
    EXPECT_EQ(RTP_ERROR_MORE_DATA,
              track->ParseRTPHeader(ext.data(), &h, static_cast<DWORD>(ext.size()), &length));
    Bytes csrc = RtpPacket(3, 0, {1, 2});
    // Three CSRCs need 12 bytes behind the fixed header, and the packet has two.
    csrc[0] |= 0x03;
    EXPECT_EQ(RTP_ERROR_MORE_DATA,
              track->ParseRTPHeader(csrc.data(), &h, static_cast<DWORD>(csrc.size()), &length));
    Bytes v1 = RtpPacket(4, 0, {1});
    v1[0] = 0x40;
    EXPECT_EQ(E_FAIL, track->ParseRTPHeader(v1.data(), &h, static_cast<DWORD>(v1.size()), &length));
    // The length is checked before the version: the same bad packet cut to 11 bytes counts as
    // incomplete, not as wrong.
    EXPECT_EQ(RTP_ERROR_MORE_DATA, track->ParseRTPHeader(v1.data(), &h, 11, &length));
}

TEST_F(TrackFixture, AmrFramesEachBehindTheirTocByte) {
    Make(STREAM_TYPE_AMR);
    AmrCodecRecord r{1, 8000, 1};
    ASSERT_EQ(S_OK, track->SetCodecData(&r, sizeof r));
    // 0xF0 is the mode request byte. The TOC byte 0x3C holds type 7 in bits 3 to 6, a frame of 31
    // bytes.
    Feed(0, Cat({{0xF0, 0x3C}, Fill(31, 1)}), true);  // one frame of type 7
    // 0xBC is the same entry with the top bit set, meaning that another entry follows. All entries
    // come first, then the frames in the same order.
    Feed(160, Cat({{0xF0, 0xBC, 0xBC, 0x3C}, Fill(31, 2), Fill(31, 3), Fill(31, 4)}));
    Feed(320, Cat({{0xF0, 0xBC, 0x3C}, Fill(31, 5), Fill(10, 6)}));  // the second frame cut short
    Feed(480, {0xF0, 0xBC});                                         // TOC list past the end
    // One frame, then three, then one from the cut packet; the packet with the open TOC list gives
    // none.
    ASSERT_EQ(5u, notifier.frames.size());
    EXPECT_EQ(32u, notifier.frames[0].bytes.size());
    EXPECT_EQ(0x3C, notifier.frames[0].bytes[0]);
    for (int i = 1; i <= 3; ++i) {
        // The TOC byte travels as extra data, so every recorded frame has 1 + 31 bytes and its
        // speech data starts at index 1.
        EXPECT_EQ(1, notifier.frames[static_cast<size_t>(i)].extraLength);
        EXPECT_EQ(32u, notifier.frames[static_cast<size_t>(i)].bytes.size());
        EXPECT_EQ(i + 1, notifier.frames[static_cast<size_t>(i)].bytes[1]);
    }
    EXPECT_EQ(5, notifier.frames[4].bytes[1]);
    // Types 8 and 9 are the comfort noise frames of AMR and AMR-WB, 5 bytes each. Type 15 means no
    // data and so has size 0.
    EXPECT_EQ(5u, CAMRTrack::SpeechFrameSize(STREAM_TYPE_AMR, 8));
    EXPECT_EQ(5u, CAMRTrack::SpeechFrameSize(STREAM_TYPE_AMR_WB, 9));
    EXPECT_EQ(0u, CAMRTrack::SpeechFrameSize(STREAM_TYPE_AMR_WB, 15));
}

TEST_F(TrackFixture, AmrBandwidthEfficientGivesNothing) {
    Make(STREAM_TYPE_AMR_WB);
    // The zero in the last field says the payload is not octet-aligned. The record is accepted,
    // but every packet then fails.
    AmrCodecRecord r{1, 16000, 0};
    ASSERT_EQ(S_OK, track->SetCodecData(&r, sizeof r));
    EXPECT_EQ(E_FAIL, Feed(0, Cat({{0xF0, 0x4C}, Fill(5, 1)}), true));
    EXPECT_TRUE(notifier.frames.empty());
    // A record even one byte short is refused, so the size passed has to cover the whole struct.
    EXPECT_EQ(E_FAIL, track->SetCodecData(&r, sizeof r - 1));
}

TEST_F(TrackFixture, AacGivesOneFramePerAccessUnit) {
    Make(STREAM_TYPE_AAC);
    AacCodecRecord r{2, 44100, 97, nullptr, 0};
    ASSERT_EQ(S_OK, track->SetCodecData(&r, sizeof r));
    // AU-headers-length 32: sizes 100 and 120.
    Feed(0,
         Cat({{0, 32, 100 >> 5, (100 << 3) & 0xFF, 120 >> 5, (120 << 3) & 0xFF},
              Fill(100, 1),
              Fill(120, 2)}),
         true);
    ASSERT_EQ(2u, notifier.frames.size());
    EXPECT_EQ(Fill(100, 1), notifier.frames[0].bytes);
    EXPECT_EQ(Fill(120, 2), notifier.frames[1].bytes);
    EXPECT_EQ(0, notifier.frames[0].pts);
    // An access unit holds 1024 samples, so the second one is 1024 / 44100 s later, 232199 units.
    // The packet itself carries only the time of the first.
    EXPECT_EQ(1024LL * 10000000 / 44100, notifier.frames[1].pts);
    EXPECT_TRUE(notifier.frames[1].hasPts);
    notifier.frames.clear();
    // Sizes beyond the packet, and headers beyond the packet: nothing.
    Feed(2048, Cat({{0, 16, 100 >> 5, (100 << 3) & 0xFF}, Fill(50, 3)}));
    // 64 bits of headers would take 8 bytes, and only two follow.
    Feed(4096, {0, 64, 0, 0});
    EXPECT_TRUE(notifier.frames.empty());
}

TEST_F(TrackFixture, LatmFramesFollowTheirLengths) {
    Make(STREAM_TYPE_LATM);
    // 255 + 255 + 10 bytes, then a length beyond the packet: the rest.
    Feed(0, Cat({{0xFF, 0xFF, 0x0A}, Fill(520, 1), {0x10}, Fill(4, 2)}), true);
    Feed(1024, Cat({{0x03}, Fill(3, 3)}));
    ASSERT_EQ(3u, notifier.frames.size());
    EXPECT_EQ(520u, notifier.frames[0].bytes.size());
    EXPECT_EQ(Fill(4, 2), notifier.frames[1].bytes);
    EXPECT_EQ(Fill(3, 3), notifier.frames[2].bytes);
    // The StreamMuxConfig of AAC-LC 44.1 kHz stereo holds the config 12 10.
    const Bytes smc = {0x40, 0x00, 0x24, 0x20, 0x3F, 0xC0};
    const Bytes asc =
        CMP4AudioTrack::ParseStreamMuxConfig(smc.data(), static_cast<DWORD>(smc.size()));
    ASSERT_EQ(4u, asc.size());
    EXPECT_EQ(0x12, asc[0]);
    EXPECT_EQ(0x10, asc[1]);
    // The first bit is the mux version, and a config of version 1 gives an empty result.
    const Bytes version1 = {0xC0, 0x00, 0x24, 0x20};
    EXPECT_TRUE(CMP4AudioTrack::ParseStreamMuxConfig(version1.data(), 4).empty());
    EXPECT_TRUE(CMP4AudioTrack::ParseStreamMuxConfig(smc.data(), 3).empty());
}

TEST_F(TrackFixture, SenderReportsTimeBothTracks) {
    // The tracks are added directly and SetShouldWaitRTCP is not called, so both wait for a sender
    // report by default.
    ASSERT_EQ(S_OK, parser.AddStreamTrack(STREAM_TYPE_H264));
    ASSERT_EQ(S_OK, parser.AddStreamTrack(STREAM_TYPE_AMR));
    CRTPEStreamTrack* video = parser.VideoTrack();
    CRTPEStreamTrack* audio = parser.AudioTrack();
    AmrCodecRecord r{1, 8000, 1};
    audio->SetCodecData(&r, sizeof r);
    // Feed and FeedReport work on the member track, so it has to point at the video track here.
    track = video;
    // RTP before the first report is dropped; so is a report with a block.
    EXPECT_EQ(E_FAIL, Feed(1000, {0x65, 1}, true));
    FeedReport(SenderReport(100, 0, 1000, 1));
    EXPECT_EQ(E_FAIL, track->Process(true));
    // The fraction 0x80000000 is half a second, so RTP time 1000 stands for 100.5 s. This first
    // usable report becomes the base for both tracks.
    FeedReport(SenderReport(100, 0x80000000u, 1000));
    Bytes p = RtpPacket(sequence++, 1000 + 9000, {0x65, 2});
    video->Receive(p.data(), static_cast<int>(p.size()), false);
    EXPECT_EQ(S_OK, video->Process(true));
    ASSERT_EQ(1u, notifier.frames.size());
    EXPECT_EQ(1000000, notifier.frames[0].pts);  // 100 ms after the base
    // Audio's report half a second later on the same clock.
    Bytes sr = SenderReport(101, 0, 50000);
    audio->Receive(sr.data(), static_cast<int>(sr.size()), true);
    Bytes a = RtpPacket(1, 50000 + 800,
                        {0xF0, 0x3C, 1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                         16,   17,   18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31});
    audio->Receive(a.data(), static_cast<int>(a.size()), false);
    EXPECT_EQ(S_OK, audio->Process(false));
    ASSERT_EQ(2u, notifier.frames.size());
    EXPECT_EQ(5000000 + 1000000, notifier.frames[1].pts);
}

TEST_F(TrackFixture, OneTrackKeepsItsTimelineAcrossReportsAndWraps) {
    Make(STREAM_TYPE_H264);
    const DWORD start = 0xFFFFFFFFu - 45000;  // wraps half a second in
    Feed(start, {0x65, 1}, true);
    // This packet has the time stamp 0xFFFFFFFF, the last before the wrap.
    Feed(start + 45000, {0x65, 2});
    // The track has been timing frames without a report. Taking over the report's clock now would
    // make the times jump, so the later frames must go on from the earlier ones.
    FeedReport(SenderReport(3000000000u, 0, start + 90000));  // a report far from zero
    Feed(start + 90000, {0x65, 3});
    Feed(start + 135000, {0x65, 4});
    ASSERT_EQ(4u, notifier.frames.size());
    // 45000 ticks are half a second, 5000000 units, and the steps stay equal across both the wrap
    // and the report.
    const LONGLONG expected[] = {0, 5000000, 10000000, 15000000};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(expected[i], notifier.frames[i].pts) << i;
}

TEST(ByteRing, FreeSpaceWarningAndResume) {
    RecordingNotifier n;
    // The ring holds 1000 bytes and asks the sender to pause once fewer than 100 are free.
    CRTPTrack ring(1000, 100, &n);
    ASSERT_EQ(S_OK, ring.CreateStreams());
    Bytes data(850, 1);
    EXPECT_EQ(DataOutResult_Continue, ring.ReceiveData(data.data(), 850));
    // These bytes are stored although the answer is Pause: 950 are used and 50 are free. Pause
    // alone therefore does not mean that data was lost.
    EXPECT_EQ(DataOutResult_Pause, ring.ReceiveData(data.data(), 100));
    EXPECT_EQ(DataOutResult_Pause, ring.ReceiveData(data.data(), 60));  // does not fit: not stored
    EXPECT_EQ(950, ring.TotalWrite());
    Bytes out(1000);
    DWORD read = 0;
    // Positions count from the start of the stream. The range 900 to 1000 passes the 950 bytes
    // written, so the read fails whole while more data can still come.
    EXPECT_EQ(RTP_MEDIA_READER_NOT_ENOUGH, ring.ReadDataBuffer(900, 100, out.data(), &read));
    // Reading up to 600 frees those bytes, which leaves 650 free and calls Resume once.
    EXPECT_EQ(S_OK, ring.ReadDataBuffer(0, 600, out.data(), &read));
    EXPECT_EQ(600u, read);
    EXPECT_EQ(1, n.resumes);
    // Wrapped writes read back whole.
    Bytes more(500);
    for (size_t i = 0; i < more.size(); ++i) more[i] = static_cast<BYTE>(i);
    // 1450 bytes written less 600 read leaves 850 in use and 150 free, so no pause is needed.
    EXPECT_EQ(DataOutResult_Continue, ring.ReceiveData(more.data(), 500));
    // The range crosses the end of the ring: 50 bytes lie at its end and 450 at its start.
    ASSERT_EQ(S_OK, ring.ReadDataBuffer(950, 500, out.data(), &read));
    EXPECT_EQ(more, Bytes(out.begin(), out.begin() + 500));
    EXPECT_EQ(E_FAIL, ring.ReadDataBuffer(1450 - 1000, 10, out.data(), &read));  // overwritten
    // A negative length carries no data but ends the stream, and -5 also raises the abort event.
    ring.ReceiveData(nullptr, -5);
    EXPECT_EQ((std::vector<LONG>{RING_EVENT_ERRORABORT}), n.events);
    // After the end a read gives what is left: 50 of the 100 bytes. The count sits above the low
    // byte of the result, so a caller has to check for this answer as well as for S_OK.
    EXPECT_EQ(static_cast<HRESULT>((50 << 8) | 5),
              ring.ReadDataBuffer(1400, 100, out.data(), &read));
    EXPECT_EQ(50u, read);
    EXPECT_EQ(RTP_MEDIA_READER_END_OF_DATA, ring.ReadDataBuffer(1450, 10, out.data(), &read));
    ring.ResetRing();
    EXPECT_EQ(0, ring.TotalWrite());
    // The reset also clears the end of the stream, as the answer is again to wait for data and no
    // longer that the data has ended.
    EXPECT_EQ(RTP_MEDIA_READER_NOT_ENOUGH, ring.ReadDataBuffer(0, 10, out.data(), &read));
}

TEST(ByteRing, PeekedPacketsStayUntilProcessed) {
    // A peek (the stream-info search) must not free bytes for the writer.
    RecordingNotifier n;
    CRTPTrack ring(100, 10, &n);
    ASSERT_EQ(S_OK, ring.CreateStreams());
    Bytes data(90, 3);
    ring.ReceiveData(data.data(), 90);
    Bytes out(90);
    DWORD read = 0;
    // The last argument false makes this a peek: the bytes are copied out but still count as used.
    ASSERT_EQ(S_OK, ring.ReadDataBuffer(0, 90, out.data(), &read, false));
    ring.ReceiveData(data.data(), 50);
    // Only 10 bytes are free, so the 50 were not stored. Had the peek released its bytes, the
    // total would be 140 here.
    EXPECT_EQ(90, ring.TotalWrite());
    ASSERT_EQ(S_OK, ring.ReadDataBuffer(0, 90, out.data(), &read, true));
    ring.ReceiveData(data.data(), 50);
    EXPECT_EQ(140, ring.TotalWrite());
}

TEST(ProgramStreamProbe, DecidesFromPacketSpacing) {
    Bytes ps = {0, 0, 1, 0xBA};
    ps.resize(14, 0x44);
    // Each packet has a 6-byte header whose length field says 100, so 106 bytes lead exactly to
    // the next start code. The probe relies on that spacing.
    for (int i = 0; i < 17; ++i) {
        Bytes pes = {0, 0, 1, 0xE0, 0, 100};
        pes.resize(106, 0x11);
        ps.insert(ps.end(), pes.begin(), pes.end());
    }
    int format = 0;
    ProbeCounters counters;
    EXPECT_EQ(0, CheckFormat(ps.data(), static_cast<DWORD>(ps.size()), &format, &counters));
    EXPECT_EQ(PROBE_PS, format);
    Bytes ts(188 * 10, 0xFF);
    // Sync bytes 188 apart are the pattern of a transport stream, and the other bytes hold no
    // start code.
    for (size_t i = 0; i < ts.size(); i += 188) ts[i] = 0x47;
    // The counters are passed in and kept by the caller, so a new stream gets a new set.
    ProbeCounters fresh;
    EXPECT_EQ(0, CheckFormat(ts.data(), static_cast<DWORD>(ts.size()), &format, &fresh));
    EXPECT_EQ(PROBE_NOT_PS, format);
    EXPECT_EQ(E_POINTER, CheckFormat(nullptr, 10, &format, &fresh));
}

}  // namespace
