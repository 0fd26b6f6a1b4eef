// The DVD-Video source in a graph with recording sinks: the control
// interface and its corrections, events, the packs delivered for a title
// and a title list, seeking with a stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dvd_video_source.h"
#include "testsupport/bytes.h"
#include "testsupport/media.h"
#include "testsupport/source_graph_test.h"
#include "win32/text.h"

namespace fs = std::filesystem;
using testsupport::RecordingSink;
using testsupport::SinkRecord;

namespace {

// Runs the filter in a real graph and holds what its pins deliver against packs read directly
// through the disc engine. The fixture supplies the filter and its control interface; a test then
// loads a disc folder, connects sinks, selects titles and runs or pauses the graph. That order
// matters, because a selection fails until a folder has loaded. Sinks are read after their end of
// stream, when the recording is complete. Failures are checked twice, by return code and by the
// events drained from the graph.
std::string Disc() { return testsupport::MediaPath("dvd", "disc"); }

// The result code is dropped: a refused interface shows as null. A non-null result carries a
// reference that the caller must release.
template <class T>
T* Query(IUnknown* object, REFIID iid) {
    T* out = nullptr;
    object->QueryInterface(iid, reinterpret_cast<void**>(&out));
    return out;
}

// The events that reach the graph within limitMs.
std::vector<LONG> Events(IMediaEvent* events, DWORD limitMs = 200) {
    std::vector<LONG> codes;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    // Runs for the full limit even after events arrive, so an unexpected extra event lands in the
    // list too. Events are taken off the queue, so the next call sees just what came later.
    while (std::chrono::steady_clock::now() < end) {
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        // Waits at most 20 ms at a time, so that the deadline is checked again while the queue is
        // empty.
        if (events->GetEvent(&code, &p1, &p2, 20) != S_OK) continue;
        events->FreeEventParams(code, p1, p2);
        codes.push_back(code);
    }
    return codes;
}

// The engine's packs for a title: the expected stream of the filter.
std::vector<std::vector<uint8_t>> EnginePacks(int title, int audio, uint32_t kind,
                                              uint8_t subpicture = 255) {
    std::vector<std::vector<uint8_t>> packs;
    // A context of its own, apart from the one the filter reads with. A failed open, load or
    // selection gives an empty list.
    DvmcContext* c = DVMC_Init(win32::Utf8ToUtf16(Disc()).c_str());
    if (!c || !DVMC_Load(c) || !DVMC_SelectTitle(title, c, 0, audio, subpicture)) {
        DVMC_Free(c);
        return packs;
    }
    DvmcPackInfo info;
    std::vector<uint8_t> buffer(2048);
    int end = 0;
    // Streams are interleaved on the disc, so packs of other kinds are read and passed over. The
    // one buffer is reused for each read, and push_back keeps a copy. The tests ask for kind 1 on
    // the video pin, 2 on audio and 4 on subtitles.
    while (DVMC_ReadPack(c, &info, buffer.data(), &end))
        if (info.kind == kind) packs.push_back(buffer);
    DVMC_Free(c);
    return packs;
}

// The sub-picture decoder's property set as a downstream filter offers it:
// records each Set call. Lives on the test's stack, not reference counted.
class PropertyRecorder final : public IKsPropertySet {
public:
    struct Call {
        GUID set;
        DWORD id;
        std::vector<uint8_t> data;
    };
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        // Answers for the property set and IUnknown alone, and hands out the pointer without
        // counting a reference.
        if (riid != IID_IKsPropertySet && riid != IID_IUnknown) return E_NOINTERFACE;
        *ppv = static_cast<IKsPropertySet*>(this);
        return S_OK;
    }
    // Fixed counts: a Release by the filter or sink cannot delete an object that lives on the
    // stack.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP Set(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD size) override {
        std::lock_guard<std::mutex> lock(mu);
        const auto* bytes = static_cast<const uint8_t*>(data);
        // The bytes are copied, since the caller's buffer need not outlive the call. Null data is
        // recorded as an empty vector, whatever the size says.
        calls.push_back(
            {set, id, bytes ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>()});
        return S_OK;
    }
    STDMETHODIMP Get(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD, DWORD*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP QuerySupported(REFGUID, DWORD, DWORD*) override { return E_NOTIMPL; }
    std::vector<Call> Calls() {
        // Returns a copy made under the lock, so the test can walk it while further Set calls
        // arrive.
        std::lock_guard<std::mutex> lock(mu);
        return calls;
    }

private:
    std::mutex mu;
    std::vector<Call> calls;
};

// A copy of the test disc whose video manager file (and backup) `patch`
// rewrites; a null patch leaves it as it is.
std::string PatchedDisc(const std::string& name, void (*patch)(std::vector<uint8_t>&)) {
    std::string root = testsupport::FreshFolder(name);
    fs::create_directories(fs::path(root) / "VIDEO_TS");
    for (const auto& entry : fs::directory_iterator(fs::path(Disc()) / "VIDEO_TS")) {
        std::vector<uint8_t> bytes = testsupport::ReadBytes(entry.path());
        // Matches VIDEO_TS.IFO and VIDEO_TS.BUP. Both must change, or a reader that falls back to
        // the backup would still find the good data. Files such as VTS_02_1.VOB have another stem
        // and are copied as they are.
        if (patch && entry.path().stem() == "VIDEO_TS" && entry.path().extension() != ".VOB")
            patch(bytes);
        testsupport::WriteBytes(fs::path(root) / "VIDEO_TS" / entry.path().filename(), bytes);
    }
    return root;
}

// The title table's place in a video manager file.
size_t TitleTable(const std::vector<uint8_t>& ifo) {
    // A big-endian sector number, which callers multiply by 2048: bytes 00 00 00 02 give 2, so the
    // table is at byte 4096. The bytes are widened before the shift, as a high byte shifted by 24
    // would not fit an int. The file must hold at least 0xC8 bytes.
    return size_t(ifo[0xC4]) << 24 | size_t(ifo[0xC5]) << 16 | size_t(ifo[0xC6]) << 8 | ifo[0xC7];
}

class DvdSource : public testsupport::SourceGraphTest {
protected:
    CUnknown* CreateSource(HRESULT* phr) override {
        return CDvdVideoSource::CreateInstance(nullptr, phr);
    }
    const char16_t* SourceName() const override { return u"DVD"; }
    void SetUp() override {
        SourceGraphTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so without this
        // check the query below could use a filter that was not created.
        if (HasFatalFailure()) return;
        ctrl = Query<IVQDVDVideoCtrl>(filter, IID_IVQDVDVideoCtrl);
        ASSERT_NE(ctrl, nullptr);
    }
    void TearDown() override {
        // Still null when SetUp stopped early. The reference is given back before the base class
        // takes the graph down.
        if (ctrl) ctrl->Release();
        SourceGraphTest::TearDown();
    }
    // Connects the named pin to a new recording sink.
    RecordingSink* Sink(const char16_t* pinName, IKsPropertySet* properties = nullptr) {
        if (!properties) return SourceGraphTest::Sink(pinName);
        // The sink is given the property set to offer under this interface id, which is how the
        // filter finds a decoder behind the pin.
        return SourceGraphTest::Sink(pinName, {{IID_IKsPropertySet, properties}});
    }

    // The named pin's seeking interface, referenced (null when it has none).
    IMediaSeeking* PinSeeking(const char16_t* pinName) {
        IPin* pin = nullptr;
        if (filter->FindPin(pinName, &pin) != S_OK) return nullptr;
        IMediaSeeking* seeking = Query<IMediaSeeking>(pin, IID_IMediaSeeking);
        // The pin's own reference is no longer needed; the caller releases the seeking interface.
        pin->Release();
        return seeking;
    }

    IVQDVDVideoCtrl* ctrl = nullptr;
};

}  // namespace

TEST_F(DvdSource, ControlCallsAndFolderEvents) {
    int32_t n = 0;
    DvdTitleInfo info;
    // A null pointer is refused as a bad argument even with no folder loaded; the same call with a
    // valid pointer fails for want of a disc.
    EXPECT_EQ(ctrl->GetTitleCount(nullptr), E_INVALIDARG);
    EXPECT_EQ(ctrl->GetTitleCount(&n), E_FAIL);
    EXPECT_EQ(ctrl->GetTitleInfo(0, &info), E_FAIL);
    EXPECT_EQ(ctrl->GetRecommendedTitle(&n), E_FAIL);
    EXPECT_EQ(ctrl->SelectTitle(0, 0, 0, 0), E_FAIL);
    EXPECT_EQ(ctrl->SetDVDDirectory(nullptr), E_INVALIDARG);
    EXPECT_EQ(ctrl->SetCallback(nullptr, &n, 0), E_FAIL);
    EXPECT_EQ(ctrl->GetState(static_cast<int32_t*>(nullptr)), E_FAIL);
    LONGLONG position = 0;
    EXPECT_EQ(ctrl->GetPosition(&position), E_FAIL) << "video pin not connected";

    EXPECT_EQ(ctrl->SetDVDDirectory(u"/nowhere/at/all"), E_FAIL);
    // The manager file without any title set gets past opening and fails at loading, so it raises
    // a different event from the folder that does not exist.
    std::string infoOnly = testsupport::FreshFolder("dvd_info_only");
    fs::create_directories(fs::path(infoOnly) / "VIDEO_TS");
    fs::copy_file(fs::path(Disc()) / "VIDEO_TS" / "VIDEO_TS.IFO",
                  fs::path(infoOnly) / "VIDEO_TS" / "VIDEO_TS.IFO");
    EXPECT_EQ(ctrl->SetDVDDirectory(win32::Utf8ToUtf16(infoOnly).c_str()), E_FAIL);
    // The exact list also proves that the refused calls above sent no event.
    EXPECT_EQ(Events(events), (std::vector<LONG>{DVD_EVENT_INIT_FAILED, DVD_EVENT_LOAD_FAILED}));

    ASSERT_EQ(ctrl->SetDVDDirectory(win32::Utf8ToUtf16(Disc()).c_str()), S_OK);
    EXPECT_EQ(ctrl->GetTitleCount(&n), S_OK);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(ctrl->GetRecommendedTitle(&n), S_OK);
    EXPECT_EQ(n, 1);
    // Titles count from 0, so with three of them the number 3 is the first one out of range.
    EXPECT_EQ(ctrl->GetTitleInfo(3, &info), E_INVALIDARG);
    EXPECT_EQ(ctrl->GetTitleInfo(0, nullptr), E_INVALIDARG);
    ASSERT_EQ(ctrl->GetTitleInfo(2, &info), S_OK);
    // The plus makes a temporary value: gtest binds its arguments by reference, which packed
    // fields do not allow. It also prints byte fields as numbers instead of characters.
    EXPECT_EQ(+info.title, 2);
    EXPECT_EQ(+info.durationSeconds, 2);
    EXPECT_EQ(+info.angles, 1);
    EXPECT_EQ(+info.standard, 0) << "NTSC";
    EXPECT_EQ(+info.audioCount, 2);
    // The code fills all three characters and has no terminator, so the length must be given.
    EXPECT_EQ(std::string(info.audio[0].language, 3), "fre");
    EXPECT_EQ(std::string(info.audio[1].language, 3), "spa");
    EXPECT_EQ(+info.subpictureCount, 0);
    // One past the last title fails, while -1 is accepted.
    EXPECT_EQ(ctrl->SelectTitle(3, 0, 0, 0), E_FAIL);
    EXPECT_EQ(ctrl->SelectTitle(-1, 0, 0, 0), S_OK);
}

TEST_F(DvdSource, SelectTitleExCorrectsEntriesInPlace) {
    ASSERT_EQ(ctrl->SetDVDDirectory(win32::Utf8ToUtf16(Disc()).c_str()), S_OK);
    // Titles 0 and 1 carry two sub-picture streams, title 2 none.
    struct Case {
        // Each row holds the values sent, then those the call must write back. An angle or audio
        // position out of range becomes 0. A sub-picture out of range becomes 255, not the first
        // stream: {1, 0, 9, 31} turns into 0, 0, 255. The value 254 becomes 0 on title 1, but 255
        // on title 2, which has no sub-picture to pick.
        int32_t title;
        uint8_t angle, audio, sub;
        uint8_t wantAngle, wantAudio, wantSub;
    } cases[] = {
        {0, 0, 1, 255, 0, 1, 255}, {1, 255, 255, 254, 0, 0, 0}, {2, 7, 2, 253, 0, 0, 255},
        {0, 1, 0, 0, 0, 0, 0},     {1, 0, 9, 31, 0, 0, 255},    {0, 0, 0, 253, 0, 0, 255},
        {1, 0, 1, 1, 0, 1, 1},     {2, 0, 1, 254, 0, 1, 255},   {0, 0, 0, 2, 0, 0, 255},
    };
    std::vector<DvdTitleSelection> list;
    for (const Case& c : cases) {
        DvdTitleSelection s{};
        s.title = c.title;
        s.angle = c.angle;
        s.audio = c.audio;
        s.subpicture = c.sub;
        // Marks the last byte of the 55-byte entry. It must come back unchanged, which would show
        // a write past the corrected fields or a wrong entry size.
        s.reserved[47] = 0x5A;
        list.push_back(s);
    }
    ASSERT_EQ(ctrl->SelectTitleEx(static_cast<int32_t>(list.size()), list.data()), S_OK);
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(+list[i].angle, cases[i].wantAngle) << i;
        EXPECT_EQ(+list[i].audio, cases[i].wantAudio) << i;
        EXPECT_EQ(+list[i].subpicture, cases[i].wantSub) << i;
        EXPECT_EQ(+list[i].reserved[47], 0x5A);
    }
    // One title out of range among nine entries fails the whole list.
    list[2].title = 3;
    EXPECT_EQ(ctrl->SelectTitleEx(static_cast<int32_t>(list.size()), list.data()), E_FAIL);
}

TEST_F(DvdSource, PlaysATitlesPacksOnTheirPins) {
    ASSERT_EQ(ctrl->SetDVDDirectory(win32::Utf8ToUtf16(Disc()).c_str()), S_OK);
    RecordingSink* video = Sink(u"Video");
    RecordingSink* audio = Sink(u"Audio");
    ASSERT_EQ(ctrl->SelectTitle(0, 0, 1, 255), S_OK);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    // Waiting for the end on both pins makes the records final before they are compared.
    ASSERT_TRUE(video->WaitForEndOfStream(1));
    ASSERT_TRUE(audio->WaitForEndOfStream(1));
    FILTER_STATE state;
    EXPECT_EQ(filter->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Running);
    struct Stream {
        RecordingSink* sink;
        uint32_t kind;
    };
    // The kind numbers are the engine's: 1 for video packs and 2 for audio packs.
    for (const Stream& s : {Stream{video, 1}, Stream{audio, 2}}) {
        SinkRecord r = s.sink->Record();
        // Uses the same title and audio position as the selection above; another audio stream
        // would give different packs.
        std::vector<std::vector<uint8_t>> expected = EnginePacks(0, 1, s.kind);
        EXPECT_EQ(r.endOfStreams, 1);
        // Packs before the stream's first stamped one are dropped.
        ASSERT_FALSE(r.samples.empty());
        // Lines the two lists up at their ends. With 100 packs expected and 98 received, 2 are
        // skipped and sample 0 is compared with expected pack 2.
        size_t skip = expected.size() - r.samples.size();
        EXPECT_LE(skip, 3u);
        for (size_t i = 0; i < r.samples.size(); ++i)
            ASSERT_EQ(r.samples[i].bytes, expected[skip + i]) << "kind " << s.kind << " pack " << i;
        EXPECT_TRUE(r.samples[0].discontinuity);
        EXPECT_TRUE(r.samples[0].typeChanged);
        // One title makes one segment, from 0 to 3 s in units of 100 ns. The first sample alone is
        // marked as a break in the stream.
        ASSERT_EQ(r.segments.size(), 1u);
        EXPECT_EQ(r.segments[0].start, 0);
        EXPECT_EQ(r.segments[0].stop, 30000000);
        for (size_t i = 1; i < r.samples.size(); ++i) EXPECT_FALSE(r.samples[i].discontinuity);
    }
    LONGLONG position = -1;
    EXPECT_EQ(ctrl->GetPosition(&position), S_OK);
    // After the end the position must have passed 2.5 s of the 3 s title.
    EXPECT_GT(position, 25000000);
}

TEST_F(DvdSource, TitleListRunsOnAcrossItsEntries) {
    ASSERT_EQ(ctrl->SetDVDDirectory(win32::Utf8ToUtf16(Disc()).c_str()), S_OK);
    RecordingSink* video = Sink(u"Video");
    // Zeroed entries mean angle 0, audio 0 and the first sub-picture. Title 1 is left out, so the
    // list joins titles that are not neighbours.
    DvdTitleSelection list[2] = {};
    list[0].title = 0;
    list[1].title = 2;
    ASSERT_EQ(ctrl->SelectTitleEx(2, list), S_OK);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_TRUE(video->WaitForEndOfStream(1));
    SinkRecord r = video->Record();
    EXPECT_EQ(r.endOfStreams, 1);
    // Each entry opens its own segment, but the end of stream comes once, after the last.
    ASSERT_EQ(r.segments.size(), 2u);
    EXPECT_EQ(r.segments[1].start, 30000000) << "the second entry starts at the first's duration";
    size_t discontinuities = 0;
    for (const auto& s : r.samples) discontinuities += s.discontinuity;
    // One break per entry, at its first sample.
    EXPECT_EQ(discontinuities, 2u);
    // The totals must match exactly: no video pack may be lost where one title gives way to the
    // next.
    EXPECT_EQ(r.samples.size(), EnginePacks(0, 0, 1).size() + EnginePacks(2, 0, 1).size());
}

TEST_F(DvdSource, SeekWithAStopRunsTwoSecondsPastIt) {
    ASSERT_EQ(ctrl->SetDVDDirectory(win32::Utf8ToUtf16(Disc()).c_str()), S_OK);
    RecordingSink* video = Sink(u"Video");
    RecordingSink* audio = Sink(u"Audio");
    ASSERT_EQ(ctrl->SelectTitle(1, 0, 0, 255), S_OK);  // five seconds
    // The sinks pass no seeking upstream: ask the pin that carries it (audio
    // while connected).
    IMediaSeeking* seeking = PinSeeking(u"Audio");
    ASSERT_NE(seeking, nullptr);
    LONGLONG duration = 0;
    EXPECT_EQ(seeking->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 50000000);
    // From 0.5 s to 1.5 s. Reading goes on to 3.5 s, which is 3.0 s after the segment start, or
    // 30000000; the upper limit below leaves 0.1 s of room.
    LONGLONG start = 5000000, stop = 15000000;
    EXPECT_EQ(seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop,
                                    AM_SEEKING_AbsolutePositioning),
              S_OK);
    HRESULT run = control->Run();
    ASSERT_TRUE(SUCCEEDED(run)) << std::hex << run;
    ASSERT_TRUE(video->WaitForEndOfStream(1));
    ASSERT_TRUE(audio->WaitForEndOfStream(1));
    SinkRecord r = video->Record();
    ASSERT_FALSE(r.samples.empty());
    REFERENCE_TIME last = 0;
    for (const auto& s : r.samples)
        if (s.hasStart) last = std::max(last, s.start);
    // Stamps count from the segment start (0.5 s): up to 3.5 s of title time.
    EXPECT_GT(last, 25000000);
    EXPECT_LE(last, 31000000);
    // The reading starts at the key picture before it (every 0.48 s):
    // stamped before the segment, marked preroll, like all stamped so.
    const auto first =
        std::find_if(r.samples.begin(), r.samples.end(), [](const auto& s) { return s.hasStart; });
    ASSERT_NE(first, r.samples.end());
    EXPECT_LT(first->start, 0);
    // The first stamp lies less than one key picture interval before the segment. With a key
    // picture at 0.48 s, a seek to 0.5 s gives -200000.
    EXPECT_GT(first->start, -4800000);
    for (const auto& s : r.samples)
        if (s.hasStart) {
            EXPECT_EQ(s.preroll, s.start < 0) << s.start;
        }
    ASSERT_FALSE(r.segments.empty());
    // The last segment is the one the seek opened, and it starts at the requested time, not at the
    // key picture.
    EXPECT_EQ(r.segments.back().start, 5000000);
    seeking->Release();
}

// Renderers hold a paused graph's first sample inside Receive: the source
// cues once its queues have handed a sample on, and again after a paused
// seek.
TEST_F(DvdSource, PausedSeekCuesAgain) {
    // The sinks are set to block before the graph pauses, so that the first sample on each pin is
    // already held.
    ASSERT_EQ(ctrl->SetDVDDirectory(win32::Utf8ToUtf16(Disc()).c_str()), S_OK);
    RecordingSink* video = Sink(u"Video");
    RecordingSink* audio = Sink(u"Audio");
    video->Block(true);
    audio->Block(true);
    ASSERT_EQ(ctrl->SelectTitle(1, 0, 0, 255), S_OK);
    auto cues = [&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        FILTER_STATE state;
        while (std::chrono::steady_clock::now() < end) {
            // With a timeout of 0 the call answers at once, and S_OK means the change of state is
            // complete. Other answers are polled again for up to five seconds.
            if (filter->GetState(0, &state) == S_OK) return state == State_Paused;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };
    ASSERT_TRUE(SUCCEEDED(control->Pause()));
    EXPECT_TRUE(cues());
    IMediaSeeking* seeking = PinSeeking(u"Audio");
    ASSERT_NE(seeking, nullptr);
    // Goes forward to 2 s, back to the start, then to 4.5 s, close to the end of the five-second
    // title.
    for (LONGLONG start : {LONGLONG(20000000), LONGLONG(0), LONGLONG(45000000)}) {
        // The stop position is left alone, so a null pointer is passed for it.
        EXPECT_EQ(seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                        AM_SEEKING_NoPositioning),
                  S_OK);
        EXPECT_TRUE(cues()) << start;
    }
    seeking->Release();
    // Blocking goes off before the held samples are let go, so that the samples after them are not
    // caught in turn.
    video->Block(false);
    audio->Block(false);
    video->ReleaseHeld();
    audio->ReleaseHeld();
}

// The chosen sub-picture stream reaches the subtitle pin; its decoder is
// flushed and set up (palette, depth, resolution, decode) at the stream's
// first stamped pack, and the callback gets each stamped pack's time.
TEST_F(DvdSource, SubpicturePacksAndDecoderSettings) {
    ASSERT_EQ(ctrl->SetDVDDirectory(win32::Utf8ToUtf16(Disc()).c_str()), S_OK);
    DvdTitleInfo info;
    ASSERT_EQ(ctrl->GetTitleInfo(0, &info), S_OK);
    EXPECT_EQ(+info.subpictureCount, 2);
    PropertyRecorder properties;
    RecordingSink* video = Sink(u"Video");
    RecordingSink* subtitle = Sink(u"Subtitle", &properties);
    struct Seen {
        std::mutex mu;
        std::vector<REFERENCE_TIME> times;
    } seen;
    // A lambda without captures converts to the plain function pointer the interface takes, so the
    // test's state has to travel through the context pointer.
    auto callback = [](void* context, uintptr_t value, const void* record) {
        auto* s = static_cast<Seen*>(context);
        const auto* r = static_cast<const uint8_t*>(record);
        DWORD tag = 0, size = 0;
        REFERENCE_TIME time = 0;
        // The record starts with a tag, its size and the time, at bytes 0, 4 and 8. Copying the
        // fields out avoids relying on the record's alignment.
        std::memcpy(&tag, r, 4);
        std::memcpy(&size, r + 4, 4);
        std::memcpy(&time, r + 8, 8);
        // A record with a wrong value, tag or size is not stored, so it shows up later as a
        // missing time in the count.
        if (value != 77 || tag != 2050 || size != 56) return;
        std::lock_guard<std::mutex> lock(s->mu);
        s->times.push_back(time);
    };
    ASSERT_EQ(ctrl->SetCallback(callback, &seen, 77), S_OK);
    ASSERT_EQ(ctrl->SelectTitle(0, 0, 0, 1), S_OK);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_TRUE(video->WaitForEndOfStream(1));
    ASSERT_TRUE(subtitle->WaitForEndOfStream(1));

    SinkRecord r = subtitle->Record();
    std::vector<std::vector<uint8_t>> expected = EnginePacks(0, 0, 4, 1);
    ASSERT_FALSE(expected.empty());
    // No pack may be dropped on this pin, unlike the few allowed at the head of the video and
    // audio streams.
    ASSERT_EQ(r.samples.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(r.samples[i].bytes, expected[i]) << "pack " << i;
        // Byte 22 holds the length of the optional PES header, so the payload begins at 23 plus
        // that length; a length of 5 gives byte 28. Its first byte is the stream id, 0x20 plus the
        // position, here 1.
        EXPECT_EQ(expected[i][23 + expected[i][22]], 0x21) << "the second stream's packs";
    }
    EXPECT_TRUE(r.samples[0].discontinuity);
    ASSERT_TRUE(r.samples[0].hasStart);
    // Shown from 1 s of the clip, timed from the first video stamp.
    EXPECT_NEAR(double(r.samples[0].start), 10000000.0, 1000000.0);

    std::vector<PropertyRecorder::Call> calls = properties.Calls();
    std::vector<DWORD> ids;
    for (const auto& c : calls) ids.push_back(c.id);
    // An exact list: each setting is sent once for the whole stream, with the flush first.
    ASSERT_EQ(ids, (std::vector<DWORD>{7, 2, 3, 5, 6}));
    uint8_t palette[64] = {};
    {
        DvmcContext* c = DVMC_Init(win32::Utf8ToUtf16(Disc()).c_str());
        ASSERT_TRUE(c && DVMC_Load(c) && DVMC_SelectTitle(0, c, 0, 0, 1));
        ASSERT_TRUE(DVMC_GetPalette(c, palette));
        DVMC_Free(c);
    }
    // The palette has 16 entries of four bytes. The filter sends the first byte of each as 0, so
    // the engine's copy is cleared the same way before comparing.
    for (int i = 0; i < 16; ++i) palette[4 * i] = 0;
    EXPECT_EQ(calls[1].data, std::vector<uint8_t>(palette, palette + 64));
    auto dword = [](const std::vector<uint8_t>& b) {
        DWORD v = 0;
        // Data of any other size reads as 0, which matches none of the nonzero values expected
        // below.
        if (b.size() == 4) std::memcpy(&v, b.data(), 4);
        return v;
    };
    EXPECT_EQ(dword(calls[2].data), 2u);
    // Width in the low word and height in the high one: 576 * 65536 + 720 = 37749456.
    EXPECT_EQ(dword(calls[3].data), 720u | 576u << 16);
    EXPECT_EQ(dword(calls[4].data), 1u);
    for (const auto& c : calls) EXPECT_EQ(c.set, calls[0].set);

    std::lock_guard<std::mutex> lock(seen.mu);
    size_t stamped = 0;
    for (const auto& s : r.samples) stamped += s.hasStart;
    // One callback for each stamped pack and none for the rest; the first carries the same time as
    // the sample on the pin.
    ASSERT_EQ(seen.times.size(), stamped);
    EXPECT_EQ(seen.times[0], r.samples[0].start);
}

// The graph hears of a folder without titles (0x800B8005), of a list entry
// whose title has no angle (0x800B8004) and of a failed seek (0x800B8009),
// which answers S_FALSE and ends the stream.
TEST_F(DvdSource, SelectionAndSeekFailureEvents) {
    std::string noTitles = PatchedDisc("dvd_no_titles", [](std::vector<uint8_t>& ifo) {
        size_t at = TitleTable(ifo) * 2048;
        // The table opens with a two-byte title count; clearing it leaves the rest of the disc
        // readable.
        if (at + 2 <= ifo.size()) ifo[at] = ifo[at + 1] = 0;
    });
    EXPECT_EQ(ctrl->SetDVDDirectory(win32::Utf8ToUtf16(noTitles).c_str()), E_FAIL);
    int32_t n = -1;
    // After the failed load the count may be refused or be 0; both are accepted.
    if (ctrl->GetTitleCount(&n) == S_OK) {
        EXPECT_EQ(n, 0);
    }
    EXPECT_EQ(Events(events), (std::vector<LONG>{DVD_EVENT_NO_TITLE}));

    std::string noAngle = PatchedDisc("dvd_no_angle", [](std::vector<uint8_t>& ifo) {
        // The table has an 8-byte header and 12 bytes per title, and the angle count is byte 1 of
        // an entry: 8 + 12 + 1 = 21.
        size_t at = TitleTable(ifo) * 2048 + 8 + 12 + 1;  // title 1's angle count
        if (at < ifo.size()) ifo[at] = 0;
    });
    ASSERT_EQ(ctrl->SetDVDDirectory(win32::Utf8ToUtf16(noAngle).c_str()), S_OK);
    DvdTitleSelection list[2] = {};
    list[1].title = 1;
    EXPECT_EQ(ctrl->SelectTitleEx(2, list), E_FAIL);
    // A count of 1 stops short of the entry without an angle. The event list below must hold the
    // failed call's event alone.
    EXPECT_EQ(ctrl->SelectTitleEx(1, list), S_OK) << "title 0 keeps its angle";
    EXPECT_EQ(Events(events), (std::vector<LONG>{DVD_EVENT_SELECT_FAILED}));

    // A title video cut after the selection: the seek finds no unit.
    std::string cut = PatchedDisc("dvd_cut_video", nullptr);
    // Works on an unpatched copy, because the video file is cut below and the shared test disc
    // must stay whole.
    ASSERT_EQ(ctrl->SetDVDDirectory(win32::Utf8ToUtf16(cut).c_str()), S_OK);
    RecordingSink* video = Sink(u"Video");
    ASSERT_EQ(ctrl->SelectTitle(2, 0, 0, 255), S_OK);
    // Leaves four packs of 2048 bytes. The cut comes after the selection, so that the seek is what
    // fails and not the selection.
    fs::resize_file(fs::path(cut) / "VIDEO_TS" / "VTS_02_1.VOB", 4 * 2048);
    IMediaSeeking* seeking = PinSeeking(u"Video");
    ASSERT_NE(seeking, nullptr);
    // 1.5 s lies inside the two-second title, so the failure comes from the missing data and not
    // from the range.
    LONGLONG start = 15000000;
    EXPECT_EQ(seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                    AM_SEEKING_NoPositioning),
              S_FALSE);
    seeking->Release();
    EXPECT_EQ(Events(events), (std::vector<LONG>{DVD_EVENT_SEEK_FAILED}));
    // The graph still runs after the failed seek: the sink gets its end of stream with no sample
    // before it.
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_TRUE(video->WaitForEndOfStream(1));
    EXPECT_TRUE(video->Record().samples.empty());
}
