// The filter over a scripted session: names it opens, failures, the pins
// and answers a description gives, the byte-stream pin and seeking.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <map>

#include "packetdemux_filter.h"
#include "rtp_bytes.h"
#include "testsupport/bytes.h"
#include "testsupport/fake_session.h"
#include "testsupport/host_root_test.h"

namespace {

using testsupport::SessionFactory;

// H264 and AAC with everything needed in the description: the parameter sets give 320x240 at 25
// frames a second, and config=1210 is the two bytes 0x12 0x10 expected behind the audio header.
const char kAvSdp[] =
    "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=x\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
    "m=video 5004 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
    "a=fmtp:96 packetization-mode=1; "
    "sprop-parameter-sets=Z0LADdkBQfsBEAAAAwAQAAADAyDxQqSA,aMuDyyA=\r\n"
    "m=audio 5006 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/44100/2\r\n"
    "a=fmtp:97 profile-level-id=1;mode=AAC-hbr;sizelength=13;indexlength=3;indexdeltalength=3; "
    "config=1210\r\n";
// One AMR track and no video, for the empty video URL and for the refusal under MustVideoAndAudio.
const char kAudioOnlySdp[] =
    "v=0\r\ns=x\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio 5006 RTP/AVP 97\r\n"
    "a=rtpmap:97 AMR/8000\r\na=fmtp:97 octet-align=1\r\n";
// The media line says video, but the MP2T payload must lead to a single byte-stream pin.
const char kTsSdp[] =
    "v=0\r\ns=x\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=video 1234 MP2T/H2221/UDP 33\r\n";

// Runs the real filter against sessions made by SessionFactory, whose static script and log tie a
// test to the session. A test fills in the script, writes any settings, calls Make and then Load,
// in that order, and reads the log or the pins afterwards.
class FilterTest : public testsupport::HostRootTest {
protected:
    // The base class goes first because root, used for the settings folder, comes from it.
    void SetUp() override {
        HostRootTest::SetUp();
        SessionFactory::Reset();
        SetHrefFactoryForTest(SessionFactory::Create);
        SetSettingsFolderForTest(root.c_str());
        // The give-up waits are long in use; here they end quickly.
        SetLoadWaitsForTest(300, 300);
    }
    void TearDown() override {
        // The filter goes before the hooks are taken away, so its session is still released under
        // the test setup. Tests that release it themselves set unknown to null to prevent a second
        // release.
        if (unknown) unknown->NonDelegatingRelease();
        SetHrefFactoryForTest(nullptr);
        SetSettingsFolderForTest(nullptr);
        SetLoadWaitsForTest(0, 0);
    }
    void Make() {
        HRESULT hr = S_OK;
        unknown = CPacketdemux::CreateInstance(nullptr, &hr);
        ASSERT_EQ(S_OK, hr);
        // The object starts without a reference of its own; this one is dropped in TearDown or at
        // the end of a loop pass.
        unknown->NonDelegatingAddRef();
        // The same object as unknown, with no reference of its own, so it must not be used after
        // unknown is released.
        filter = static_cast<CPacketdemux*>(unknown);
    }
    void Settings(const std::string& lines) {
        // The file is replaced, not extended, so no setting survives from an earlier call. The
        // temporary stream closes at the end of the statement, which puts the text on disk before
        // the filter is made.
        std::ofstream(root + "/Avcore.ini") << "[Packetdemux]\r\n" << lines;
    }
    std::string WriteSdp(const char* name, const char* text) {
        const std::string path = root + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
    // Widens byte by byte, which is right only for ASCII names.
    static std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
    HRESULT Load(const std::string& name) { return filter->Load(Wide(name).c_str(), nullptr); }
    // An index without a pin gives an empty name, so a missing pin shows up as a failed comparison
    // rather than a crash.
    std::u16string PinName(int i) {
        CBasePin* pin = filter->GetPin(i);
        return pin ? std::u16string(pin->Name()) : std::u16string();
    }
    // Needs the whole line to match, spaces included; an empty URL therefore shows as two spaces
    // or a trailing one.
    bool Logged(const std::string& line) {
        for (const std::string& l : SessionFactory::log)
            if (l == line) return true;
        return false;
    }

    CUnknown* unknown = nullptr;
    CPacketdemux* filter = nullptr;
};

// Covers the choice made in Init: scheme and ending match in any case, "b.sdpx" does not end in
// .sdp, and ".sdp" is under the five-character minimum. A missing file gives E_INVALIDARG, while
// an empty one opens and then fails the size check with E_FAIL.
TEST_F(FilterTest, NamesOpenByTheirSchemeOrEnding) {
    SessionFactory::script.openResult = 0;
    SessionFactory::script.sdp = kAudioOnlySdp;
    SessionFactory::script.openExResult = 0;
    struct Case {
        std::string name;
        HRESULT result;
        // The log line expected from the session, or null where no call is checked.
        const char* call;
    } cases[] = {
        {"RTSP://127.0.0.1/live", S_OK, "Open RTSP://127.0.0.1/live"},
        {WriteSdp("a.SDP", kAudioOnlySdp), S_OK, "OpenEx  rtp://127.0.0.1:5006"},
        {"b.sdpx", E_NOTIMPL, nullptr},
        {".sdp", E_NOTIMPL, nullptr},
        {root + "/missing.sdp", E_INVALIDARG, nullptr},
        {WriteSdp("empty.sdp", ""), E_FAIL, nullptr},
    };
    for (const Case& c : cases) {
        Make();
        // Cleared for each case, so a line logged by an earlier one cannot satisfy the check.
        SessionFactory::log.clear();
        EXPECT_EQ(c.result, Load(c.name)) << c.name;
        if (c.call) {
            EXPECT_TRUE(Logged(c.call)) << c.name;
        }
        unknown->NonDelegatingRelease();
        unknown = nullptr;
    }
}

// Loads three times on one filter, so each failure must leave it fit for the next attempt.
TEST_F(FilterTest, FailedOpensReleaseTheSessionAndTheNextLoadStartsAfresh) {
    // Any negative value makes OpenRTSP fail.
    SessionFactory::script.openResult = -3;
    Make();
    EXPECT_EQ(E_FAIL, Load("rtsp://127.0.0.1/x"));
    EXPECT_EQ(nullptr, filter->Session());
    EXPECT_TRUE(Logged("Release"));
    // The description cannot be had.
    SessionFactory::script.openResult = 0;
    // Open now succeeds, but the script still holds no description, so the failure comes from the
    // step after it.
    EXPECT_EQ(E_FAIL, Load("rtsp://127.0.0.1/x"));
    EXPECT_EQ(nullptr, filter->Session());
    // A description of nothing playable gives no pins; a good one gives its pins.
    SessionFactory::script.sdp = kAvSdp;
    EXPECT_EQ(S_OK, Load("rtsp://127.0.0.1/x"));
    ASSERT_EQ(2, filter->GetPinCount());
    EXPECT_EQ(u"Video", PinName(0));
    EXPECT_EQ(u"Audio", PinName(1));
    int payload = 0;
    EXPECT_EQ(S_OK, filter->GetPayloadType(&payload));
    EXPECT_EQ(RTP_PAYLOAD_ES, payload);
}

// The audio track alone is valid, as the name test above shows; only the setting turns it into
// E_FAIL. The refusal comes before CreateStreams, hence no pins.
TEST_F(FilterTest, MustVideoAndAudioRefusesAnAudioOnlySession) {
    Settings("MustVideoAndAudio=1\r\nCheckFormatSize=0\r\n");
    SessionFactory::script.openResult = 0;
    SessionFactory::script.sdp = kAudioOnlySdp;
    Make();
    EXPECT_EQ(1, filter->Settings().mustVideoAndAudio);
    EXPECT_EQ(E_FAIL, Load("rtsp://127.0.0.1/x"));
    EXPECT_EQ(nullptr, filter->Session());
    EXPECT_EQ(0, filter->GetPinCount());
}

// Checks what the description turns into on the outside: media types, the track list, the duration
// and seeking.
TEST_F(FilterTest, AnswersOfAnElementarySession) {
    SessionFactory::script.openResult = 0;
    SessionFactory::script.sdp = kAvSdp;
    // Differs from the 5000 ms asked for below, so the test can tell the session's answer from an
    // echo of the request.
    SessionFactory::script.actualStartMs = 4960;
    SessionFactory::script.durationMs = 12000;
    Make();
    int payload = 0;
    EXPECT_EQ(E_FAIL, filter->GetPayloadType(&payload));  // before Load
    ASSERT_EQ(S_OK, Load("rtsp://127.0.0.1/x"));
    // The video block from the parameter sets, and its H264 twin.
    CMediaType mt;
    ASSERT_EQ(S_OK,
              static_cast<demux::packet::COutputPin*>(filter->GetPin(0))->GetMediaType(0, &mt));
    ASSERT_EQ(FORMAT_VideoInfo2, *mt.FormatType());
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.Format());
    EXPECT_EQ(320, vih->bmiHeader.biWidth);
    EXPECT_EQ(240, vih->bmiHeader.biHeight);
    // 40 ms in units of 100 ns.
    EXPECT_EQ(400000, vih->AvgTimePerFrame);
    CMediaType twin;
    ASSERT_EQ(S_OK,
              static_cast<demux::packet::COutputPin*>(filter->GetPin(0))->GetMediaType(1, &twin));
    // The letters H264 read as a little-endian number: 0x48, 0x32, 0x36, 0x34.
    EXPECT_EQ(0x34363248u, twin.Subtype()->Data1);
    // The audio block carries the AudioSpecificConfig.
    ASSERT_EQ(S_OK,
              static_cast<demux::packet::COutputPin*>(filter->GetPin(1))->GetMediaType(0, &mt));
    // 18 bytes of header plus the 2 bytes of config.
    ASSERT_EQ(20u, mt.FormatLength());
    EXPECT_EQ(0x12, mt.Format()[18]);
    EXPECT_EQ(0x10, mt.Format()[19]);

    RtpProgramInfo* info = nullptr;
    EXPECT_EQ(E_NOTIMPL, filter->GetStreamInfo(14, &info));
    ASSERT_EQ(S_OK, filter->GetStreamInfo(15, &info));
    ASSERT_NE(nullptr, info->firstTrack);
    EXPECT_EQ(1, info->one);
    EXPECT_EQ(101, info->firstTrack->streamType);
    ASSERT_NE(nullptr, info->firstTrack->next);
    EXPECT_EQ(2, info->firstTrack->next->trackNumber);
    EXPECT_EQ(203, info->firstTrack->next->streamType);
    RtpProgramInfo* again = nullptr;
    filter->GetStreamInfo(15, &again);
    // Both calls hand out the same structure, so a caller must not treat it as its own copy.
    EXPECT_EQ(info, again);

    int caps = 0;
    filter->GetCapabilities(&caps);
    EXPECT_EQ(0x101, caps);
    LONGLONG duration = 0;
    EXPECT_EQ(S_OK, filter->GetDuration(&duration));
    // The session counts in milliseconds and the filter answers in 100 ns units, a factor of
    // 10000.
    EXPECT_EQ(12000LL * 10000, duration);
    LONGLONG actual = 0;
    int flag = 0;
    // 50000000 units are 5000 ms, the figure in the logged Start call; the session's 4960 ms comes
    // back as 49600000 units.
    EXPECT_EQ(S_OK, filter->Seek(50000000, &actual, nullptr, &flag));
    EXPECT_TRUE(Logged("Start 5000 -1 p 1"));
    EXPECT_EQ(4960LL * 10000, actual);
    EXPECT_EQ(1, flag);
    // Any result but 0 from Start has to fail the seek.
    SessionFactory::last->s_.startResult = 1;
    EXPECT_EQ(E_FAIL, filter->Seek(0, &actual, nullptr, &flag));
}

// Follows bytes from the session through the ring to the reader: too little data, a full read, a
// flush, and the end of the session.
TEST_F(FilterTest, TransportStreamOnOneReaderPin) {
    SessionFactory::script.openExResult = 0;
    Make();
    ASSERT_EQ(S_OK, Load(WriteSdp("ts.sdp", kTsSdp)));
    // The space at the end stands before the empty audio URL.
    EXPECT_TRUE(Logged("OpenEx rtp://127.0.0.1:1234 "));
    ASSERT_EQ(1, filter->GetPinCount());
    EXPECT_EQ(u"TS", PinName(0));
    int payload = 0;
    filter->GetPayloadType(&payload);
    EXPECT_EQ(RTP_PAYLOAD_TS, payload);
    RtpProgramInfo* info = nullptr;
    // A byte stream has no list of elementary tracks to give.
    EXPECT_EQ(E_FAIL, filter->GetStreamInfo(15, &info));
    int caps = 0;
    filter->GetCapabilities(&caps);
    EXPECT_EQ(0x702, caps);

    IAsyncReader* reader = nullptr;
    ASSERT_EQ(S_OK, filter->GetPin(0)->QueryInterface(IID_IAsyncReader,
                                                      reinterpret_cast<void**>(&reader)));
    BYTE buffer[376] = {};
    EXPECT_EQ(4, reader->SyncRead(0, 188, buffer));  // nothing yet
    std::vector<BYTE> ts(376);
    // Steps of 7 make a wrong offset visible: byte 188 is 36, not the 0 of byte 0, although both
    // start a 188-byte packet.
    for (size_t i = 0; i < ts.size(); ++i) ts[i] = static_cast<BYTE>(i * 7);
    EXPECT_EQ(0, SessionFactory::last->Push(ts.data(), 376, 0x01010000u));
    ASSERT_EQ(S_OK, reader->SyncRead(0, 376, buffer));
    EXPECT_EQ(0, std::memcmp(ts.data(), buffer, 376));
    LONGLONG total = 0, available = 0;
    reader->Length(&total, &available);
    // A live stream has no known end, so the largest value is given as its total.
    EXPECT_EQ(0x7FFFFFFFFFFFFFFFLL, total);
    reader->BeginFlush();
    // While a flush is on, reads fail outright instead of reporting too little data.
    EXPECT_EQ(E_FAIL, reader->SyncRead(0, 188, buffer));
    reader->EndFlush();
    EXPECT_EQ(4, reader->SyncRead(0, 188, buffer));  // the ring starts again at 0
    SessionFactory::last->Push(ts.data(), 100, 0);
    // A null pointer with a negative length is how the session announces its end.
    SessionFactory::last->Push(nullptr, -1, 0);  // the session ended
    // After the end a short read tells what is left: 100 bytes in the upper bits and 5 in the low
    // byte, 0x6405 in all.
    EXPECT_EQ(static_cast<HRESULT>((100 << 8) | 5), reader->SyncRead(0, 188, buffer));
    reader->Release();

    // Offering the reader must not hide the pin's ordinary interface.
    IPin* video = nullptr;
    EXPECT_EQ(S_OK, filter->GetPin(0)->QueryInterface(IID_IPin, reinterpret_cast<void**>(&video)));
    video->Release();
}

// Elementary pins are added with a stream type as their mode, so AddPin never offers them the
// reader.
TEST_F(FilterTest, VideoPinsAreNotReaders) {
    SessionFactory::script.openResult = 0;
    SessionFactory::script.sdp = kAvSdp;
    Make();
    ASSERT_EQ(S_OK, Load("rtsp://127.0.0.1/x"));
    void* reader = nullptr;
    EXPECT_EQ(E_NOINTERFACE, filter->GetPin(0)->QueryInterface(IID_IAsyncReader, &reader));
}

// The track can only be described if the session is started before the wait for stream info, which
// is the order CreateStreams keeps.
TEST_F(FilterTest, ParameterSetFoundInTheStream) {
    // No sprop: the SPS comes in the first packets (pushed when the session starts).
    SessionFactory::script.openResult = 0;
    SessionFactory::script.sdp =
        "v=0\r\ns=x\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=video 5004 RTP/AVP 96\r\n"
        "a=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1\r\n";
    // The same SPS as in kAvSdp but without its PPS: the SPS alone is enough for a video pin.
    const std::vector<BYTE> sps = rtp::DecodeBase64("Z0LADdkBQfsBEAAAAwAQAAADAyDxQqSA");
    SessionFactory::script.pushOnStart = rtptest::RtpPacket(1, 0, sps);
    SessionFactory::script.pushType = 0x01010000u;
    Make();
    ASSERT_EQ(S_OK, Load("rtsp://127.0.0.1/x"));
    ASSERT_EQ(1, filter->GetPinCount());
    EXPECT_EQ(u"Video", PinName(0));
}

// The description promises video and audio, yet the probe recognises a program stream and its
// verdict wins.
TEST_F(FilterTest, ProgramStreamProbeGivesAPsPin) {
    Settings("IsQuendalOEM=1\r\nCheckFormatSize=2048\r\n");
    SessionFactory::script.openResult = 0;
    SessionFactory::script.sdp = kAvSdp;
    // A pack start code, filled up to a 14-byte pack header.
    std::vector<BYTE> ps = {0, 0, 1, 0xBA};
    ps.resize(14, 0x44);
    // Each pass adds a video PES packet of 106 bytes, a 6-byte header and the 100 bytes it
    // declares. The loop ends at 14 + 39 x 106 = 4148 bytes, well over the 2048 the probe needs.
    while (ps.size() < 4096) {
        std::vector<BYTE> pes = {0, 0, 1, 0xE0, 0, 100};
        pes.resize(106, 0x11);
        ps.insert(ps.end(), pes.begin(), pes.end());
    }
    SessionFactory::script.pushOnStart = ps;
    SessionFactory::script.pushType = 0;
    Make();
    ASSERT_EQ(S_OK, Load("rtsp://127.0.0.1/x"));
    ASSERT_EQ(1, filter->GetPinCount());
    EXPECT_EQ(u"PS", PinName(0));
    int payload = 0;
    filter->GetPayloadType(&payload);
    EXPECT_EQ(RTP_PAYLOAD_PS, payload);
}

// Running out of time is not a failure: Load returns S_OK with whatever pins can be described. The
// first two cases end the wait for stream info, the last two the wait for the probe.
TEST_F(FilterTest, LoadGivesUpWhenNothingDecides) {
    const char kNoSprop[] =
        "v=0\r\ns=x\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=video 5004 RTP/AVP 96\r\n"
        "a=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1\r\n";
    // One pass of the loop: what the session pushes at its start, as which data type, and the pins
    // that must result.
    struct Case {
        const char* what;
        std::string settings;
        const char* sdp;
        std::vector<BYTE> pushed;
        unsigned type;
        std::vector<std::u16string> pins;
    } cases[] = {
        // No parameter set ever arrives: the track gives no pin.
        {"no SPS", "", kNoSprop, {}, 0, {}},
        // A slice but no SPS.
        {"slice only",
         "",
         kNoSprop,
         rtptest::RtpPacket(1, 0, {0x65, 0x88, 0x84}),
         rtp::RTP_DATA_VIDEO_RTP,
         {}},
        // The probe never fills its buffer: the description decides.
        {"probe short",
         "IsQuendalOEM=1\r\nCheckFormatSize=4096\r\n",
         kAvSdp,
         std::vector<BYTE>(100, 0x47),
         0,
         {u"Video", u"Audio"}},
        // The probe sees neither packs nor anything else it knows.
        {"probe undecided",
         "IsQuendalOEM=1\r\nCheckFormatSize=1024\r\n",
         kAvSdp,
         std::vector<BYTE>(1024, 0),
         0,
         {u"Video", u"Audio"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written for cases without settings too, since that wipes the lines of the case before.
        Settings(c.settings);
        SessionFactory::script.openResult = 0;
        SessionFactory::script.sdp = c.sdp;
        SessionFactory::script.pushOnStart = c.pushed;
        SessionFactory::script.pushType = c.type;
        Make();
        EXPECT_EQ(S_OK, Load("rtsp://127.0.0.1/x"));
        std::vector<std::u16string> pins;
        for (int i = 0; i < filter->GetPinCount(); ++i) pins.push_back(PinName(i));
        // Compares names and order at once, so an extra pin fails as well as a missing one.
        EXPECT_EQ(c.pins, pins);
        unknown->NonDelegatingRelease();
        unknown = nullptr;
    }
}

// Pushes two video packets with a report between them and expects the dump files to part them by
// kind.
TEST_F(FilterTest, DumpInputStreamKeepsEveryPacketPerTrackAndKind) {
    Settings("DumpInputStream=1\r\n");
    SessionFactory::script.openResult = 0;
    SessionFactory::script.sdp = kAvSdp;
    Make();
    ASSERT_EQ(S_OK, Load("rtsp://127.0.0.1/x"));
    const rtptest::Bytes a = rtptest::RtpPacket(1, 0, {0x41, 1, 2});
    const rtptest::Bytes b = rtptest::RtpPacket(2, 3000, {0x41, 3});
    const rtptest::Bytes report = rtptest::SenderReport(1, 0, 0);
    SessionFactory::last->Push(a.data(), static_cast<int>(a.size()), rtp::RTP_DATA_VIDEO_RTP);
    SessionFactory::last->Push(report.data(), static_cast<int>(report.size()),
                               rtp::RTP_DATA_VIDEO_RTCP);
    SessionFactory::last->Push(b.data(), static_cast<int>(b.size()), rtp::RTP_DATA_VIDEO_RTP);
    std::map<std::string, std::vector<BYTE>> dumps;
    const std::string folder = root + "/drive_c";
    DIR* dir = opendir(folder.c_str());
    ASSERT_NE(nullptr, dir);
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        // The folder can hold other entries, so only the dump files are looked at.
        if (name.rfind("RTPInput_", 0) != 0) continue;
        // 101 is the video stream type seen in the track list above. Skipping the five characters
        // of "_101_" leaves "RTP.dat" or "RTCP.dat" as the key, free of the changing part of the
        // name.
        const size_t kind = name.find("_101_");
        ASSERT_NE(std::string::npos, kind) << name;
        dumps[name.substr(kind + 5)] = testsupport::ReadBytes(folder + "/" + name);
    }
    closedir(dir);
    rtptest::Bytes both = a;
    both.insert(both.end(), b.begin(), b.end());
    // The packets must lie end to end in order of arrival, with nothing written between them.
    EXPECT_EQ(both, dumps["RTP.dat"]);
    EXPECT_EQ(report, dumps["RTCP.dat"]);
    // No audio was pushed, so a third file would be wrong.
    EXPECT_EQ(2u, dumps.size());
}

// Exactly four numeric parts are accepted. "1234.1.1.1" has a part that is too long, and "1.2.3."
// has its three dots but nothing after the last.
TEST_F(FilterTest, IpAddressTexts) {
    struct Case {
        const char* text;
        bool ok;
        BYTE bytes[4];
    } cases[] = {
        {"192.168.1.20", true, {192, 168, 1, 20}},
        {"10.0.0.1", true, {10, 0, 0, 1}},
        {"1.2.3", false, {}},
        {"1.2.3.4.5", false, {}},
        {"1234.1.1.1", false, {}},
        {"a.b.c.d", false, {}},
        {"1.2.3.", false, {}},
    };
    for (const Case& c : cases) {
        BYTE out[4] = {};
        EXPECT_EQ(c.ok, CPacketdemux::ParseIPAddress(c.text, out)) << c.text;
        // The bytes are compared only on success; what a refused text leaves in out is not part of
        // the contract tested here.
        if (c.ok) {
            EXPECT_EQ(0, std::memcmp(c.bytes, out, 4)) << c.text;
        }
    }
}

}  // namespace
