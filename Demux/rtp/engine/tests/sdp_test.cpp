// Session descriptions: the message reader, the payload records and the
// tracks a description gives.
#include <gtest/gtest.h>

#include "rtpengine/rtp_parser.h"

namespace {

using namespace rtp;

const char kAvSdp[] =
    "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=Test\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
    "a=tool:libavformat\r\n"
    "m=video 5004 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
    "a=fmtp:96 packetization-mode=1; "
    "sprop-parameter-sets=Z0LADdkBQfsBEAAAAwAQAAADAyDxQqSA,aMuDyyA=; "
    "profile-level-id=42C00D\r\n"
    "m=audio 5006 RTP/AVP 97\r\nb=AS:128\r\na=rtpmap:97 MPEG4-GENERIC/44100/2\r\n"
    "a=fmtp:97 profile-level-id=1;mode=AAC-hbr;sizelength=13;indexlength=3;indexdeltalength=3; "
    "config=1210\r\n";

TEST(SdpMessage, ReadsSessionAndMediaLines) {
    SdpMessage m;
    ASSERT_EQ(0, ParseSDPMessage(kAvSdp, &m));
    EXPECT_EQ("Test", m.sessionName);
    EXPECT_EQ("127.0.0.1", m.connection.address);
    ASSERT_EQ(2u, m.media.size());
    EXPECT_EQ("video", m.media[0].media);
    EXPECT_EQ(5004, m.media[0].port);
    EXPECT_EQ("RTP/AVP", m.media[0].protocol);
    // The bandwidth line is in kilobits and the reader scales it by 1024, not 1000, so AS:128
    // becomes 131072.
    EXPECT_DOUBLE_EQ(128.0 * 1024, m.media[1].bandwidth.value);
    std::string v;
    EXPECT_TRUE(FindAttribute(m.media[1].attributes, "rtpmap", &v));
    EXPECT_EQ("97 MPEG4-GENERIC/44100/2", v);
}

TEST(SdpMessage, FailsAndStopsAsTheLineKindsSay) {
    struct Case {
        const char* text;
        int result;
        size_t media;
    } cases[] = {
        {"v=0\r\nr=7d 1h 0 25h\r\nm=audio 5 RTP/AVP 0\r\n", 1, 0},  // unknown session line
        {"v=0\r\ns=\r\n", 1, 0},                                    // empty value
        {"v0\r\n", 1, 0},                                           // no "="
        {"v=0\r\nm=audio 5 RTP/AVP 0\r\nr=1\r\nm=video 6 RTP/AVP 1\r\n", 0, 1},  // ends reading
        {"v=0\r\nm=audio\r\na=x:y\r\n", 1, 0},                     // line after an unread m=
        {"\r\n\nv=0\nm=video 7 RTP/AVP 96\na=control:x\n", 0, 1},  // LF only
    };
    // Every case starts from an empty message, so media lines of one text cannot count for the
    // next.
    for (const Case& c : cases) {
        SdpMessage m;
        EXPECT_EQ(c.result, ParseSDPMessage(c.text, &m)) << c.text;
        // The media count is compared only for texts that parse; for the failing ones the result
        // alone matters.
        if (c.result == 0) {
            EXPECT_EQ(c.media, m.media.size()) << c.text;
        }
    }
}

// Three rules hold for the lookup: names match by exact case, the last entry of a name wins, and
// an entry without a value counts as not found.
TEST(SdpMessage, AttributeLookupTakesTheLastOfItsName) {
    std::vector<SdpAttribute> list = {{"rtpmap", "96 H264/90000", true},
                                      {"rtpmap", "97 H264/90000", true},
                                      {"recvonly", "", false}};
    std::string v;
    ASSERT_TRUE(FindAttribute(list, "rtpmap", &v));
    EXPECT_EQ("97 H264/90000", v);
    EXPECT_FALSE(FindAttribute(list, "recvonly", &v));
    EXPECT_FALSE(FindAttribute(list, "RTPMAP", &v));
    // The valueless entry hides the two earlier ones. The lookup does not fall back to 97
    // H264/90000.
    list.push_back({"rtpmap", "", false});
    EXPECT_FALSE(FindAttribute(list, "rtpmap", &v));  // the last has no value
}

TEST(SdpRecords, PayloadRecords) {
    RtpMap map;
    ASSERT_TRUE(ParseRtpMap("97 mpeg4-generic/48000/2", &map));
    EXPECT_EQ(97, map.payloadType);
    EXPECT_EQ(48000, map.clockRate);
    EXPECT_EQ(2, map.channels);
    ASSERT_TRUE(ParseRtpMap("96 AMR/8000", &map));
    // The channel count is optional in an rtpmap and becomes 1 when it is left out.
    EXPECT_EQ(1, map.channels);
    // A payload type that is no number fails the record, and so does the missing clock rate on the
    // next line.
    EXPECT_FALSE(ParseRtpMap("x AMR/8000", &map));
    EXPECT_FALSE(ParseRtpMap("96 AMR", &map));

    AacFmtp aac;
    // Spaces after the semicolons and capitals in the length keys must not matter, as senders
    // write both; kAvSdp has the same keys in lower case.
    ASSERT_TRUE(
        ParseAacFmtp("streamtype=5; profile-level-id=15; mode=AAC-hbr; config=1190; "
                     "SizeLength=13; IndexLength=3; IndexDeltaLength=3",
                     &aac));
    EXPECT_EQ(5, aac.streamType);
    EXPECT_EQ("AAC-hbr", aac.mode);
    EXPECT_EQ((std::vector<BYTE>{0x11, 0x90}), aac.config);
    EXPECT_EQ(13, aac.sizeLength);
    EXPECT_EQ(3, aac.indexDeltaLength);
    EXPECT_FALSE(ParseAacFmtp("profile-level-id=; mode=AAC-hbr", &aac));

    LatmFmtp latm;
    ASSERT_TRUE(
        ParseLatmFmtp("profile-level-id=30; cpresent=0; object=2; config=400024203fc0", &latm));
    EXPECT_EQ(0, latm.cpresent);
    // Twelve hex digits make six bytes.
    EXPECT_EQ(6u, latm.config.size());

    // A bare octet-align counts as 1. Interleaving and crc work only with octet-aligned payloads,
    // so either one overrides an explicit octet-align=0, while crc=0 leaves the value at 0.
    struct AmrCase {
        const char* text;
        int octetAlign;
    } amr[] = {{"octet-align=1", 1},
               {"octet-align", 1},
               {"", 0},
               {"octet-align=0; interleaving=4", 1},
               {"octet-align=0; crc", 1},
               {"crc=0", 0}};
    for (const AmrCase& c : amr) {
        AmrFmtp f;
        ParseAmrFmtp(c.text, &f);
        EXPECT_EQ(c.octetAlign, f.octetAlign) << c.text;
    }
}

TEST(SdpRecords, HexAndBase64) {
    EXPECT_EQ((std::vector<BYTE>{0x12, 0x10}), DecodeHex("12105"));  // a lone digit is dropped
    EXPECT_EQ((std::vector<BYTE>{0x0A}), DecodeHex("xA"));           // foreign counts as 0
    EXPECT_EQ((std::vector<BYTE>{'M', 'a'}), DecodeBase64("TWE="));
    EXPECT_EQ((std::vector<BYTE>{'M', 'a', 'n'}), DecodeBase64("TWFu"));
    // Decoding stops at the foreign character. T and W carry 12 bits, which make the one whole
    // byte M, and the four bits left over are dropped.
    EXPECT_EQ((std::vector<BYTE>{'M'}), DecodeBase64("TW!Fu"));
}

// Records what the description gives the tracks.
class ParserFixture : public ::testing::Test {
protected:
    // The parser runs without notifiers, as these tests look only at the tracks and URLs.
    // GoogleTest builds a new fixture for each test, so no track carries over.
    CRTPParser parser{nullptr, nullptr};
    char videoUrl[kUrlBufferSize] = {};
    char audioUrl[kUrlBufferSize] = {};
    // The audio buffer comes first and the video buffer third in ParseSDPInfo. Both are plain char
    // arrays, so the compiler would not notice a swap.
    HRESULT Parse(const std::string& text) {
        return parser.ParseSDPInfo(audioUrl, text.c_str(), videoUrl, static_cast<int>(text.size()));
    }
};

TEST_F(ParserFixture, VideoAndAudioTracksWithTheirCodecData) {
    ASSERT_EQ(S_OK, Parse(kAvSdp));
    ASSERT_NE(nullptr, parser.VideoTrack());
    ASSERT_NE(nullptr, parser.AudioTrack());
    EXPECT_EQ(STREAM_TYPE_AAC, parser.AudioTrack()->StreamType());
    const RtpStreamInfo* v = parser.VideoTrack()->StreamInfo();
    ASSERT_NE(nullptr, v);  // from the parameter sets
    // No line of the description states a picture size; 320 by 240 can only come from decoding the
    // SPS in sprop-parameter-sets.
    EXPECT_EQ(320, v->width);
    EXPECT_EQ(240, v->height);
    const RtpStreamInfo* a = parser.AudioTrack()->StreamInfo();
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(2, a->channels);
    EXPECT_EQ(44100u, a->samplesPerSec);
    // The config 1210 in binary is 00010 0100 0010 000: object type 2, rate index 4 for 44100 Hz
    // and 2 channels, in agreement with the rtpmap.
    EXPECT_EQ((std::vector<BYTE>{0x12, 0x10}), a->codecData);
    EXPECT_STREQ("rtp://127.0.0.1:5004", videoUrl);
    EXPECT_STREQ("rtp://127.0.0.1:5006", audioUrl);
    // With both audio and video present the tracks wait for sender reports, which put their
    // separate RTP clocks on one timeline. A single track has nothing to line up with, as
    // DescriptionCases checks.
    EXPECT_TRUE(parser.ShouldWaitRTCP());
}

TEST_F(ParserFixture, DescriptionCases) {
    // The shared head supplies the session lines, so each case differs only in its media part.
    const std::string head = "v=0\r\ns=x\r\nc=IN IP4 10.0.0.1\r\nt=0 0\r\n";
    struct Case {
        std::string media;
        HRESULT result;
        bool video, audio;
        int streamType;  // of the session
    } cases[] = {
        // An MP2T protocol makes the session a stream; the lines after it are not read.
        {"m=video 1234 MP2T/H2221/UDP 33\r\nm=audio 5 RTP/AVP 97\r\na=rtpmap:97 AMR/8000\r\n", S_OK,
         false, false, SESSION_TS},
        // Encoding names in any case (the mend), lower-case amr included.
        {"m=audio 5 RTP/AVP 97\r\na=rtpmap:97 amr/8000\r\na=fmtp:97 octet-align=1\r\n", S_OK, false,
         true, SESSION_ELEMENTARY},
        // mpeg4-generic without fmtp: the track exists, the description fails.
        {"m=audio 5 RTP/AVP 97\r\na=rtpmap:97 mpeg4-generic/48000/2\r\n", E_FAIL, false, true,
         SESSION_ELEMENTARY},
        // An unknown audio encoding adds nothing and is no failure.
        {"m=audio 5 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n", S_OK, false, false, SESSION_ELEMENTARY},
        {"m=video 5 RTP/AVP 96\r\na=rtpmap:96 VP8/90000\r\n", E_NOTIMPL, false, false,
         SESSION_ELEMENTARY},
        {"m=video 5 RTP/AVP 96\r\n", E_FAIL, false, false, SESSION_ELEMENTARY},
        // One parameter set without a comma: a track without codec data.
        {"m=video 5 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 "
         "sprop-parameter-sets=Z0LADdkBQfsBEAAAAwAQAAADAyDxQqSA\r\n",
         S_OK, true, false, SESSION_ELEMENTARY},
    };
    for (const Case& c : cases) {
        CRTPParser p(nullptr, nullptr);
        const std::string text = head + c.media;
        // Both URL buffers are null here: a caller that wants only the tracks may leave them out.
        EXPECT_EQ(c.result,
                  p.ParseSDPInfo(nullptr, text.c_str(), nullptr, static_cast<int>(text.size())))
            << c.media;
        // The tracks are checked for failing descriptions too, because a failure does not take
        // back a track already added, as the mpeg4-generic case shows.
        EXPECT_EQ(c.video, p.VideoTrack() != nullptr) << c.media;
        EXPECT_EQ(c.audio, p.AudioTrack() != nullptr) << c.media;
        EXPECT_EQ(c.streamType, p.StreamType()) << c.media;
        // No case here gives a usable pair of parameter sets, so a video track must come without
        // stream info.
        if (p.VideoTrack()) {
            EXPECT_EQ(nullptr, p.VideoTrack()->StreamInfo());
        }
        // These sessions have at most one track, so none has to wait for sender reports. The
        // transport stream is left out of this check.
        if (c.streamType != SESSION_TS) {
            EXPECT_FALSE(p.ShouldWaitRTCP()) << c.media;
        }
    }
}

TEST_F(ParserFixture, TransportStreamWritesItsUrlAndLongUrlsFail) {
    ASSERT_EQ(S_OK, Parse("v=0\r\nc=IN IP4 127.0.0.1\r\nm=video 1234 MP2T/H2221/UDP 33\r\n"));
    EXPECT_TRUE(parser.IsTSStream());
    EXPECT_STREQ("rtp://127.0.0.1:1234", videoUrl);
    // A second parser is needed because the first one already holds a transport stream session.
    CRTPParser other(nullptr, nullptr);
    // With this host the URL takes 6 + 120 + 2 = 128 characters and a terminator.
    const std::string longHost(120, 'a');
    const std::string text = "v=0\r\nc=IN IP4 " + longHost + "\r\nm=audio 5 RTP/AVP 0\r\n";
    EXPECT_EQ(E_FAIL,
              other.ParseSDPInfo(audioUrl, text.c_str(), videoUrl, static_cast<int>(text.size())));
    // After the failure the buffer holds an empty string and not the front part of a URL.
    EXPECT_STREQ("", audioUrl);
}

TEST_F(ParserFixture, ParameterSetsBeyondTheBufferGiveNoCodecData) {
    // 1500 base64 characters decode to 1125 bytes. Oversized sets cost the track its codec data,
    // but the description still succeeds and the track exists.
    const std::string big(1500, 'A');
    const std::string text =
        "v=0\r\nm=video 5 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 "
        "sprop-parameter-sets=" +
        big + ",aMuMsg==\r\n";
    EXPECT_EQ(S_OK, Parse(text));
    ASSERT_NE(nullptr, parser.VideoTrack());
    EXPECT_EQ(nullptr, parser.VideoTrack()->StreamInfo());
}

}  // namespace
