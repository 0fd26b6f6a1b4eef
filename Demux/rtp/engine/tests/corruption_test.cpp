// Cut and flipped descriptions and packets: every answer comes in bounded
// time, no read leaves its buffer (under the sanitizers) and no frame
// passes its packet.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "rtp_bytes.h"

namespace {

using namespace rtp;
using namespace rtptest;

const char kSdp[] =
    "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=x\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
    "m=video 5004 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
    "a=fmtp:96 packetization-mode=1; "
    "sprop-parameter-sets=Z2QADay0Cg/YCIAAAAMAgAAAGQeKFVA=,aO8Pyw==\r\n"
    "m=audio 5006 RTP/AVP 97\r\na=rtpmap:97 MP4A-LATM/44100/2\r\n"
    "a=fmtp:97 profile-level-id=30; cpresent=0; object=2; config=400024203fc0\r\n"
    "m=audio 5008 RTP/AVP 98\r\na=rtpmap:98 AMR/8000\r\na=fmtp:98 octet-align=1\r\n";

TEST(Corruption, CutAndFlippedDescriptions) {
    const std::string whole = kSdp;
    // The seed is fixed, so a failing cut or flip comes back on the next run.
    std::mt19937 random(7);
    for (size_t cut = 0; cut <= whole.size(); cut += 3) {
        CRTPParser p(nullptr, nullptr);
        char v[kUrlBufferSize], a[kUrlBufferSize];
        // The text stays whole behind the cut; only the length argument shortens it, so the parser
        // has to go by the length and not by the closing NUL.
        p.ParseSDPInfo(a, whole.c_str(), v, static_cast<int>(cut));
        // Nothing fills v beforehand, so this strlen needs the parser to have ended the string on
        // every path, a cut of 0 included.
        EXPECT_LT(std::strlen(v), sizeof v);
    }
    for (int round = 0; round < 300; ++round) {
        std::string text = whole;
        // Each flip turns one bit. A space, 0x20, can become a NUL in the middle of the text,
        // which is why the size is passed along.
        for (int flips = 0; flips < 4; ++flips)
            text[random() % text.size()] ^= static_cast<char>(1 << (random() % 8));
        CRTPParser p(nullptr, nullptr);
        char v[kUrlBufferSize], a[kUrlBufferSize];
        p.ParseSDPInfo(a, text.c_str(), v, static_cast<int>(text.size()));
    }
}

// Random payloads through every depacketiser: frames stay inside their packet.
class BoundsNotifier : public IRTPEStreamTrackNotifier {
public:
    DWORD largest = 0;
    int frames = 0;
    HRESULT NotifySendData(const BYTE* frame, DWORD length, const BYTE*, DWORD, LONGLONG, BOOL,
                           int) override {
        EXPECT_NE(nullptr, frame);
        largest = std::max(largest, length);
        ++frames;
        return S_OK;
    }
    HRESULT NotifyEOS(int) override { return S_OK; }
};

TEST(Corruption, RandomPayloadsStayInTheirPackets) {
    std::mt19937 random(11);
    const int types[] = {STREAM_TYPE_H264, STREAM_TYPE_AMR, STREAM_TYPE_AMR_WB, STREAM_TYPE_AAC,
                         STREAM_TYPE_LATM};
    for (int type : types) {
        BoundsNotifier notifier;
        CRTPParser parser(nullptr, &notifier);
        ASSERT_EQ(S_OK, parser.AddStreamTrack(type));
        CRTPEStreamTrack* track = parser.Tracks().back().get();
        // A track that waits for a sender report drops RTP until one arrives, and the random
        // payloads would then not reach the depacketiser.
        track->SetShouldWaitRTCP(false);
        AmrCodecRecord amr{1, 8000, 1};
        // The last field of the record has to be 1, since AMR tracks give no frames when it is 0.
        if (type == STREAM_TYPE_AMR || type == STREAM_TYPE_AMR_WB)
            track->SetCodecData(&amr, sizeof amr);
        for (int i = 0; i < 400; ++i) {
            Bytes payload(random() % 300);
            for (BYTE& b : payload) b = static_cast<BYTE>(random());
            Bytes packet = RtpPacket(static_cast<WORD>(i), static_cast<DWORD>(i * 100), payload);
            // The mask leaves the two version bits alone, so the packet still counts as version 2
            // and the optional header parts get read.
            if (random() % 5 == 0)
                packet[0] |= static_cast<BYTE>(random() & 0x3F);  // padding, extension, CSRCs
            track->Receive(packet.data(), static_cast<int>(packet.size()), random() % 10 == 0);
        }
        track->Receive(nullptr, -1, false);  // the session ended
        // The step limit turns a track that never reports its end into a failure instead of a
        // hang.
        for (int step = 0; step < 1000 && !track->EndNotified(); ++step) track->Process(step == 0);
        EXPECT_TRUE(track->EndNotified()) << type;
        // Payloads have at most 299 bytes. Start codes arrive as extra data and do not count here.
        EXPECT_LT(notifier.largest, 300u) << type;
    }
}

}  // namespace
