// Relayfeed in a real graph: delivery byte for byte, the first sample after
// each start marked, seeking by time, rates, the demultiplexer's pins, local
// files and the control's stream-job sequence.
#include <gtest/gtest.h>

#include <cstring>

#include "dshow/mpeg2demux.h"
#include "push_env.h"
#include "testsupport/bytes.h"
#include "testsupport/wait.h"

namespace jobtest {
namespace {

using testsupport::RecordedSample;

// DirectShow reference time counts units of 100 ns.
constexpr LONGLONG kSecond = 10000000;

// Checks both directions: a missing mark at a segment start fails, and so does an extra one inside
// a segment. Samples of segments 0, 0, 1 must be marked true, false, true. An empty list passes,
// so callers that need samples have to check for them separately.
bool AllDiscontinuitiesAtSegmentStarts(const std::vector<RecordedSample>& samples) {
    // Starts at a number no segment is expected to have, so the first sample counts as a segment
    // start.
    int segment = -2;
    for (const auto& s : samples) {
        bool first = s.segment != segment;
        if (s.discontinuity != first) return false;
        segment = s.segment;
    }
    return true;
}

using PushDelivery = PushGraph;

TEST_F(PushDelivery, ACollectorGetsTheWholeStream) {
    const std::vector<BYTE> data = ServeMedia("clip.ts");
    PushSource s;
    ASSERT_EQ(S_OK, s.Open(Env().server.Url("/files/clip.ts")));
    ASSERT_EQ(S_OK, Connect(&s));
    EXPECT_EQ(MEDIASUBTYPE_MPEG2_TRANSPORT, *sink->ConnectedType().Subtype());
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_TRUE(sink->WaitForEndOfStream());
    EXPECT_EQ(data, Bytes());
    auto record = sink->Record();
    // The mark check below passes on an empty list, and back() further down needs at least one
    // sample.
    ASSERT_FALSE(record.samples.empty());
    EXPECT_TRUE(AllDiscontinuitiesAtSegmentStarts(record.samples));
    for (const auto& sample : record.samples) {
        EXPECT_TRUE(sample.sync);
        EXPECT_LE(sample.size, kPushSampleSize - 16);
    }
    // Stopped and run again: the stream starts over with a marked sample.
    control->Stop();
    ASSERT_EQ(S_OK, control->Run());
    // The sink's count goes on across the stop, so the end of the second run is number 2.
    ASSERT_TRUE(sink->WaitForEndOfStream(2));
    record = sink->Record();
    EXPECT_TRUE(AllDiscontinuitiesAtSegmentStarts(record.samples));
    // Bytes() without an argument would now return both runs joined; the last sample's segment
    // picks out the second.
    EXPECT_EQ(data, Bytes(record.samples.back().segment));
}

TEST_F(PushDelivery, ASeekStartsTheStreamAtThatTime) {
    const auto& data = Env().data;
    PushSource s;
    ASSERT_EQ(S_OK, s.Open(Env().server.Url("/timeseek/data.bin")));
    // Sets the kind by hand, so the test does not depend on what a probe makes of data.bin.
    ASSERT_EQ(S_OK, s.push->SetMediaKind(257, 103));
    ASSERT_EQ(S_OK, s.push->SetDuration(100 * kSecond));
    ASSERT_EQ(S_OK, Connect(&s));
    ASSERT_EQ(S_OK, control->Run());
    // Waits until samples are flowing, so the seek interrupts a delivery that has already begun.
    ASSERT_TRUE(sink->WaitForSamples(3));
    // The route serves the file from byte 1000 x seconds.
    LONGLONG start = 15 * kSecond / 10;
    // The target is 15000000 units, or 1.5 seconds, which the route maps to byte 1500; the
    // expected tail below starts there.
    ASSERT_EQ(S_OK, s.seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                            AM_SEEKING_NoPositioning));
    ASSERT_TRUE(sink->WaitForEndOfStream());
    auto record = sink->Record();
    EXPECT_GE(record.beginFlushes, 1);
    EXPECT_TRUE(AllDiscontinuitiesAtSegmentStarts(record.samples));
    ASSERT_FALSE(record.segments.empty());
    EXPECT_EQ(start, record.segments.back().start);
    std::vector<BYTE> tail(data.begin() + 1500, data.end());
    // Samples delivered before the seek are still in the record, so only the last segment is
    // compared.
    EXPECT_EQ(tail, Bytes(record.samples.back().segment));
}

TEST_F(PushDelivery, RatesAboveOneRestartDelivery) {
    ServeMedia("clip.mpg");
    PushSource s;
    ASSERT_EQ(S_OK, s.Open(Env().server.Url("/files/clip.mpg")));
    ASSERT_EQ(S_OK, Connect(&s));
    // Normal speed is refused as well as slow motion; neither call may disturb the run that
    // follows.
    EXPECT_EQ(E_INVALIDARG, s.seeking->SetRate(1.0));
    EXPECT_EQ(E_INVALIDARG, s.seeking->SetRate(0.5));
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_TRUE(sink->WaitForEndOfStream());
    // The count before the change shows that the segment examined below was opened by SetRate and
    // is not left over from the first run.
    size_t segments = sink->Record().segments.size();
    EXPECT_EQ(S_OK, s.seeking->SetRate(2.0));
    // The stream had already ended, so a second end can only arrive if the new rate started
    // delivery again.
    ASSERT_TRUE(sink->WaitForEndOfStream(2));
    auto record = sink->Record();
    ASSERT_GT(record.segments.size(), segments);
    EXPECT_EQ(2.0, record.segments.back().rate);
    EXPECT_TRUE(AllDiscontinuitiesAtSegmentStarts(record.samples));
    double rate = 0;
    EXPECT_EQ(S_OK, s.seeking->GetRate(&rate));
    EXPECT_EQ(2.0, rate);
}

// The MPEG-2 demultiplexer's pin interface, recording what it is asked.
class FakeDemux final : public IMpeg2Demultiplexer {
public:
    // Takes no reference: the object lives on the test's stack, and the constant answers of AddRef
    // and Release never free it.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid != IID_IMpeg2Demultiplexer && riid != IID_IUnknown) return E_NOINTERFACE;
        *ppv = this;
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    // Succeeds without creating a pin, so a caller gets S_OK together with a null pin.
    STDMETHODIMP CreateOutputPin(AM_MEDIA_TYPE* mt, LPWSTR name, IPin** pin) override {
        names.emplace_back(name);
        // CMediaType copies the format block too, so the recorded type stays readable after the
        // caller has freed its own.
        types.emplace_back(*mt);
        *pin = nullptr;
        return S_OK;
    }
    STDMETHODIMP SetOutputPinMediaType(LPWSTR, AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP DeleteOutputPin(LPWSTR) override { return E_NOTIMPL; }
    std::vector<std::u16string> names;
    std::vector<CMediaType> types;
};

TEST_F(PushDelivery, ADemultiplexerGetsAVideoAndAnAudioPin) {
    ServeMedia("clip.ts");
    PushSource s;
    ASSERT_EQ(S_OK, s.Open(Env().server.Url("/files/clip.ts")));
    FakeDemux demux;
    testsupport::SinkOptions options;
    // The sink hands out this interface beside its own, which is how the fake is found while
    // connecting.
    options.extraInterfaces.push_back({IID_IMpeg2Demultiplexer, &demux});
    ASSERT_EQ(S_OK, Connect(&s, options));
    // The pins are requested during Connect, as the graph is never run here. The check is fatal
    // because both entries are indexed below.
    ASSERT_EQ(2u, demux.names.size());
    EXPECT_EQ(u"Mpeg2 Video", demux.names[0]);
    EXPECT_EQ(u"Mpeg1 Audio", demux.names[1]);
    const CMediaType& video = demux.types[0];
    EXPECT_EQ(MEDIATYPE_Video, *video.Type());
    EXPECT_EQ(FORMAT_VideoInfo2, *video.FormatType());
    // 112 bytes is the size of VIDEOINFOHEADER2: 72 bytes of its own fields and a 40-byte
    // BITMAPINFOHEADER. It must hold before the cast below reads those fields.
    ASSERT_EQ(112u, video.FormatLength());
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(video.Format());
    EXPECT_EQ(1280, vih->rcSource.right);
    EXPECT_EQ(720, vih->rcSource.bottom);
    EXPECT_EQ(4000000u, vih->dwBitRate);
    // The frame time is in 100 ns units: 10000000 / 333667 is about 29.97 frames a second.
    EXPECT_EQ(333667, vih->AvgTimePerFrame);
    EXPECT_EQ(16u, vih->dwPictAspectRatioX);
    EXPECT_EQ(9u, vih->dwPictAspectRatioY);
    EXPECT_EQ(0, std::memcmp(&vih->bmiHeader.biCompression, "H264", 4));
    EXPECT_EQ(53031, vih->bmiHeader.biYPelsPerMeter);
    EXPECT_TRUE(video.IsTemporalCompressed());
    const CMediaType& audio = demux.types[1];
    EXPECT_EQ(MEDIATYPE_Audio, *audio.Type());
    EXPECT_EQ(FORMAT_WaveFormatEx, *audio.FormatType());
    EXPECT_TRUE(audio.IsFixedSize());
    const BYTE expected[40] = {0x50, 0, 2,  0, 0x80, 0xBB, 0,    0,    0x00, 0x7D, 0, 0, 0, 3,
                               0,    0, 22, 0, 2,    0,    0x00, 0xE8, 3,    0,    1, 0, 1, 0,
                               1,    0, 28, 0, 0,    0,    0,    0,    0,    0,    0, 0};
    // Keeps the comparison below inside the block, which is checked byte by byte so that the
    // layout counts as well as the values.
    ASSERT_EQ(40u, audio.FormatLength());
    EXPECT_EQ(0, std::memcmp(expected, audio.Format(), 40));
}

TEST(PushFilter, LoadKeepsThePathAndRefusesNetworkUrls) {
    PushSource s;
    EXPECT_EQ(E_POINTER, s.file->Load(nullptr, nullptr));
    // The upper-case scheme shows that the network check ignores case.
    EXPECT_EQ(E_FAIL, s.file->Load(u"HTTP://127.0.0.1/x.ts", nullptr));
    LPOLESTR name = nullptr;
    AM_MEDIA_TYPE mt = {};
    // The path is still reported after the refused Load, so it must be stored before the URL is
    // turned down.
    ASSERT_EQ(S_OK, s.file->GetCurFile(&name, &mt));
    EXPECT_EQ(u"HTTP://127.0.0.1/x.ts", std::u16string(name));
    EXPECT_EQ(MEDIASUBTYPE_MPEG2_PROGRAM, mt.subtype);
    // GetCurFile allocates the name with the COM task allocator and the caller frees it.
    CoTaskMemFree(name);
    // This is ERROR_INVALID_HANDLE as an HRESULT; the cast is needed because the literal is
    // unsigned.
    EXPECT_EQ(static_cast<HRESULT>(0x80070006), s.file->Load(u"/nonexistent/clip.ts", nullptr));
    std::string local = testsupport::MediaPath("relayfeed", "clip.ts");
    std::u16string w(local.begin(), local.end());
    EXPECT_EQ(S_OK, s.file->Load(w.c_str(), nullptr));
    // InitStreamJob: a given type becomes the filter's, else any subtype.
    AM_MEDIA_TYPE given = {};
    given.majortype = MEDIATYPE_Stream;
    given.subtype = MEDIASUBTYPE_Asf;
    std::u16string url = nettest::Wide(Env().server.Url("/files/data.bin"));
    ASSERT_EQ(S_OK, s.job->InitStreamJob(url.c_str(), 0, nullptr, &given));
    CMediaType type;
    s.raw->GetFilterType(&type);
    EXPECT_EQ(MEDIASUBTYPE_Asf, *type.Subtype());
    // The second call on the same filter passes no type, and the Asf subtype from the first must
    // not survive it.
    ASSERT_EQ(S_OK, s.job->InitStreamJob(url.c_str(), 0, nullptr, nullptr));
    s.raw->GetFilterType(&type);
    EXPECT_EQ(GUID_NULL, *type.Subtype());
}

TEST(PushFilter, TheControlsSequenceRunsTheJob) {
    ServeMedia("clip.ts");
    PushSource s;
    RecordingListener listener;
    std::u16string url = nettest::Wide(Env().server.Url("/files/clip.ts"));
    EXPECT_EQ(E_POINTER, s.job->InitStreamJob(nullptr, 0, &listener, nullptr));
    ASSERT_EQ(S_OK, s.job->InitStreamJob(url.c_str(), 0, &listener, nullptr));
    // Converting to the interface pointer first lets the compiler pick the right base within the
    // listener. An integer made straight from &listener could hold the address of another base.
    IStreamingTime* time = &listener;
    EXPECT_EQ(S_OK, s.job->ParameterOperate(41, reinterpret_cast<INT_PTR>(time)));
    for (int code : {2, 11, 21}) EXPECT_EQ(S_OK, s.job->ParameterOperate(code, 0)) << code;
    EXPECT_EQ(S_OK, s.job->ParameterOperate(5, 5000));
    // Both start at -1, so a value that the call fails to write shows up below.
    int kind = -1, sub = -1;
    EXPECT_EQ(S_OK, s.job->PreprocessStreamJob(&kind, &sub));
    EXPECT_EQ(SMI_KIND_MPEG2, kind);
    EXPECT_EQ(SMI_SUBKIND_TS_188, sub);
    WCHAR info[1024] = {};
    EXPECT_EQ(S_OK, s.job->ParameterOperate(22, reinterpret_cast<INT_PTR>(info)));
    int live = -1;
    EXPECT_EQ(S_OK, s.job->ParameterOperate(25, reinterpret_cast<INT_PTR>(&live)));
    EXPECT_EQ(0, live);
    EXPECT_EQ(S_OK, s.job->StartStreamJob());
    LONGLONG total = 0;
    EXPECT_EQ(S_OK, s.job->GetDataSize(&total, nullptr));
    EXPECT_EQ(static_cast<LONGLONG>(ServeMedia("clip.ts").size()), total);
    EXPECT_EQ(S_OK, s.job->SetPlayState(2));
    EXPECT_EQ(S_OK, s.job->CloseStreamJob());
    std::vector<BYTE> buf(10);
    // Starts at 5 so that the final check proves the failed read itself set the count to 0.
    DWORD got = 5;
    EXPECT_EQ(SMI_READ_FAILED, s.push->ReadAtPos(0, 10, buf.data(), &got));
    EXPECT_EQ(0u, got);
}

TEST(PushFilter, ADroppedJobRestartsWhenTheNetworkComesBack) {
    auto* addresses = new ScriptedAddresses(2);
    // The watcher owns the address source, and the raw pointer is kept only to script changes. The
    // watcher is declared before the filter that uses it, so it is destroyed after it.
    streamjob::CNetWatcher watcher{std::unique_ptr<streamjob::NetAddressSource>(addresses)};
    testsupport::WriteBytes(Env().dir + "/pushdrop.bin", Noise(100000, 8));
    PushSource s(&watcher);
    // Waits for a first read of the addresses, so that later changes are measured against a known
    // starting state.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return addresses->Reads() >= 1; }));
    std::u16string url = nettest::Wide(Env().server.Url("/unavail/1/pushdrop.bin"));
    ASSERT_EQ(S_OK, s.job->InitStreamJob(url.c_str(), 0, nullptr, nullptr));
    // The start has to fail here, since only a lost job can show the restart.
    EXPECT_LT(s.job->StartStreamJob(), 0);
    ASSERT_EQ(S_OK, smiIsStreamingLost(s.raw->Job()));
    addresses->Change(1);  // fewer addresses: nothing
    // That nothing happens cannot be waited for, so a fixed pause gives a wrong restart time to
    // show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(S_OK, smiIsStreamingLost(s.raw->Job()));
    s.job->SetPlayState(1);
    addresses->Change(1);
    // The restart is not finished when Change returns, so the state is polled for up to five
    // seconds; any answer but S_OK means the job is no longer lost.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return smiIsStreamingLost(s.raw->Job()) != S_OK; },
                                       std::chrono::seconds(5)));
}

}  // namespace
}  // namespace jobtest
