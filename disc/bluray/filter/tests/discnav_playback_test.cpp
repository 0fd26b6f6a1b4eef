// The Blu-ray source in a graph with recording sinks: the disc scan against
// the written discs, the samples of a playlist against the engine's own
// packets, time stamps, events, seeking and playlist lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bd_test_support.h"
#include "discnav.h"
#include "outside_decoders/decoder_interfaces.h"
#include "playback_support.h"
#include "testsupport/render_file_test.h"
#include "testsupport/source_graph_test.h"

using testsupport::RecordingSink;
using testsupport::SinkRecord;

namespace {

// Runs the filter in a real graph with recording sinks and compares what arrives with two
// references: the description of the test discs and the engine driven directly by EnginePlay. The
// fixture builds the graph and the control interface. A typical test opens a disc, connects sinks,
// selects a playlist or list, runs the graph and waits for the end of the stream before it reads
// the record. Other tests call the filter object directly for scripted fetches, the playlist table
// and the time line values. Playlist durations are 45 kHz ticks, engine times 90 kHz and sample
// times 100 ns units.
constexpr uint16_t kNone = 0xFFFF;

template <class T>
T* Query(IUnknown* object, REFIID iid) {
    T* out = nullptr;
    object->QueryInterface(iid, reinterpret_cast<void**>(&out));
    return out;
}

std::u16string Bdmv() { return bdtest::Wide(bdtest::MediaDir() + "/bdmv"); }

// The events that reach the graph within limitMs.
std::vector<LONG> Events(IMediaEvent* events, DWORD limitMs = 300) {
    std::vector<LONG> codes;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    // Runs for the whole limit even after events have come in, so that surplus events are caught
    // too. Whatever is read leaves the queue, and a later call sees what came after.
    while (std::chrono::steady_clock::now() < end) {
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        if (events->GetEvent(&code, &p1, &p2, 20) != S_OK) continue;
        events->FreeEventParams(code, p1, p2);
        codes.push_back(code);
    }
    return codes;
}

// What the engine delivers for a playlist started as the filter starts it:
// payload bytes and the time of each timed packet, per stream kind.
struct Expected {
    std::map<uint32_t, bdtest::Bytes> payload;
    std::map<uint32_t, std::vector<int64_t>> times;  // 90 kHz playlist times
};

// Plays the playlist on an engine of its own, without the filter, to give the reference for
// payload and times. The audio and graphics choice must match what the filter was told, or the
// bytes differ. The search to 0 comes after the stream choice and before the first fetch.
Expected EnginePlay(int playlist, uint16_t graphics = 0xFFF) {
    bdtest::EnginePtr e = bdtest::Started(playlist);
    uint8_t audio = 1;
    BDNAV_ChangePA(e.get(), &audio, 0, 0);
    uint32_t mode = 0;
    BDNAV_ChangePG(e.get(), &graphics, &mode);
    int64_t t = 0;
    BDNAV_TimeSearch(e.get(), &t);
    bdtest::Played p = bdtest::Play(e.get());
    Expected x;
    x.payload = p.payload;
    x.payload.erase(kKindInteractive + 100);
    // Packets without data or without a time have no stamp to compare. Fetch order is kept,
    // because the tests compare the stamps as sequences.
    for (const bdtest::Fetched& f : p.fetches)
        if (f.size && f.info.playlistTime != kBdnavNoTime)
            x.times[f.info.kind].push_back(f.info.playlistTime);
    return x;
}

// Joins the samples in arrival order, so that a comparison does not depend on where the filter cut
// them.
bdtest::Bytes Joined(const SinkRecord& r) {
    bdtest::Bytes all;
    for (const auto& s : r.samples) all.insert(all.end(), s.bytes.begin(), s.bytes.end());
    return all;
}

// Keeps two views of the same source: the object itself for calls outside the interface, and the
// counted control interface. The cast in SetUp holds because CreateSource makes a CDiscnav.
class DiscnavGraph : public testsupport::SourceGraphTest {
protected:
    CUnknown* CreateSource(HRESULT* phr) override { return CDiscnav::CreateInstance(nullptr, phr); }
    const char16_t* SourceName() const override { return u"Blu-ray"; }
    void SetUp() override {
        SourceGraphTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so this one must
        // stop by itself.
        if (HasFatalFailure()) return;
        discnav = static_cast<CDiscnav*>(sourceObject);
        ctrl = Query<IVelBDMVSourceControl>(filter, IID_IVelBDMVSourceControl);
        ASSERT_NE(ctrl, nullptr);
    }
    void TearDown() override {
        // Given back before the base class takes the graph down. The pointer is still null if
        // SetUp ended early.
        if (ctrl) ctrl->Release();
        SourceGraphTest::TearDown();
    }

    CDiscnav* discnav = nullptr;
    IVelBDMVSourceControl* ctrl = nullptr;
};

}  // namespace

TEST_F(DiscnavGraph, ScanListsEveryReadablePlaylistWithItsDuration) {
    // A root with a leading blank and a trailing separator and line end.
    std::u16string root = u" " + Bdmv() + u"/ \r\n";
    ASSERT_EQ(ctrl->InitBDMV(root.c_str()), S_OK);
    int32_t avchd = 1;
    EXPECT_EQ(ctrl->IsAVCHD(&avchd), S_OK);
    EXPECT_EQ(avchd, 0);
    const auto& playlists = bdtest::Description()["discs"]["bdmv"]["playlists"];
    std::map<uint16_t, uint64_t> want;
    for (auto it = playlists.begin(); it != playlists.end(); ++it) {
        // A playlist that exists only in the backup folder is not expected in the table.
        if (it.value().value("backup_only", false)) continue;
        uint64_t d = 0;
        for (const auto& item : it.value()["play_items"])
            d += item["out"].get<uint64_t>() - item["in"].get<uint64_t>();
        want[static_cast<uint16_t>(std::stoi(it.key()))] = d;
    }
    std::map<uint16_t, uint64_t> got;
    // The largest value, so that the first record passes the order check.
    uint64_t previous = ~0ull;
    for (const BDMVPlaylistInfo& r : discnav->Table()) {
        got[static_cast<uint16_t>(r.number)] = r.duration;
        // The unary plus makes a copy, so the macro binds its reference to a temporary and not to
        // the record's field.
        EXPECT_LE(+r.duration, previous) << "longest first";
        previous = r.duration;
        EXPECT_EQ(+r.mark, kNone);
    }
    // Playlist 6's clip information is missing: it cannot be opened.
    want.erase(6);
    EXPECT_EQ(got, want);
    // Nothing lasts 20 minutes: the main playlist is the best unlisted one.
    uint16_t count = 0, main = 0;
    EXPECT_EQ(ctrl->GetPlaylistCount(&count), S_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(ctrl->GetCurrentPlaylist(&main), S_OK);
    BDMVPlaylistInfo listed{};
    EXPECT_EQ(ctrl->GetPlaylists(&listed), S_OK);
    EXPECT_EQ(+listed.number, main);
    // The interface reports whole seconds, while the table holds 45 kHz ticks.
    EXPECT_EQ(+listed.duration, want[main] / 45000);
    EXPECT_EQ(static_cast<const void*>(listed.audio), nullptr);

    // The caller owns these arrays and states their sizes in the counts.
    BDMVAudioStreamInfo audio[2] = {};
    char languages[1][3] = {};
    BDMVPlaylistInfo info{};
    info.number = 0;
    info.audioCount = 2;
    info.audio = audio;
    info.graphicsCount = 1;
    info.graphicsLanguages = languages;
    ASSERT_EQ(ctrl->GetPlaylistInfo(&info), S_OK);
    EXPECT_EQ(+audio[0].codingType, 0x81u);
    // Language codes are three characters without a terminator, so the length must be given.
    EXPECT_EQ(std::string(audio[0].language, 3), "eng");
    EXPECT_EQ(+audio[1].codingType, 0x84u);
    EXPECT_EQ(std::string(audio[1].language, 3), "fra");
    EXPECT_EQ(std::string(languages[0], 3), "eng");
    info.number = 77;
    EXPECT_EQ(ctrl->GetPlaylistInfo(&info), E_FAIL);
}

// The AVCHD disc is listed by chapter: one record for each mark, numbered from 0. The durations
// add up to the playlist without the stretch before the first mark, which belongs to no chapter.
TEST_F(DiscnavGraph, AvchdChaptersAddUpToThePlaylist) {
    ASSERT_EQ(ctrl->InitBDMV(bdtest::Wide(bdtest::MediaDir() + "/avchd").c_str()), S_OK);
    const auto& table = discnav->Table();
    ASSERT_EQ(table.size(), 3u);
    const auto& playlist = bdtest::Description()["discs"]["avchd"]["playlists"]["00000"];
    uint64_t total = 0;
    for (const auto& item : playlist["play_items"])
        total += item["out"].get<uint64_t>() - item["in"].get<uint64_t>();
    uint64_t sum = 0;
    for (size_t k = 0; k < table.size(); ++k) {
        EXPECT_EQ(+table[k].mark, k);
        EXPECT_NE(static_cast<const void*>(table[k].name), nullptr);
        sum += table[k].duration;
    }
    EXPECT_EQ(sum, total - +table[0].markTime);
    int32_t avchd = 0;
    EXPECT_EQ(ctrl->IsAVCHD(&avchd), S_OK);
    EXPECT_EQ(avchd, 1);
}

TEST_F(DiscnavGraph, AvchdChapterPlaysAlone) {
    ASSERT_EQ(ctrl->InitBDMV(bdtest::Wide(bdtest::MediaDir() + "/avchd").c_str()), S_OK);
    RecordingSink* video = Sink(u"Video");
    const auto& table = discnav->Table();
    ASSERT_EQ(table.size(), 3u);
    // Each chapter alone; the last one runs to the playlist's end.
    std::vector<bdtest::Bytes> played;
    for (uint16_t mark : {0, 1, 2}) {
        SCOPED_TRACE(mark);
        // Ends the previous chapter's run before another is selected; on the first pass nothing is
        // running yet.
        control->Stop();
        // The sink keeps recording across the chapters, so this index marks where the new
        // chapter's samples begin.
        const size_t from = video->Record().samples.size();
        // A stop ends the stream too: count from what it left.
        const int ended = video->Record().endOfStreams;
        ASSERT_EQ(ctrl->SetPlaylist(0, mark), S_OK);
        ASSERT_TRUE(SUCCEEDED(control->Run()));
        ASSERT_TRUE(video->WaitForEndOfStream(ended + 1, 20000));
        const SinkRecord v = video->Record();
        bdtest::Bytes bytes;
        // Samples stay within the chapter: its time line starts at its mark.
        const REFERENCE_TIME length = static_cast<REFERENCE_TIME>(table[mark].duration) * 2000 / 9;
        for (size_t i = from; i < v.samples.size(); ++i) {
            const auto& sample = v.samples[i];
            bytes.insert(bytes.end(), sample.bytes.begin(), sample.bytes.end());
            // Samples that are not sync points are left out of the time check; their bytes still
            // count.
            if (sample.sync) {
                EXPECT_LT(sample.start, length) << sample.start;
            }
        }
        ASSERT_FALSE(bytes.empty());
        played.push_back(bytes);
    }
    // Every chapter is one recording of the same clip: each ends where the next begins.
    EXPECT_TRUE(played[0] == played[2]);
    EXPECT_TRUE(played[1] == played[2]);
}

namespace {

// Blocks a scripted engine hands out: 192 bytes of 1, 2, 3 ... each, then data over.
struct Script {
    // The stream kind reported for each block of the script.
    uint32_t kind;
    std::string timed;  // 'T' timed, 'U' untimed, one letter a block
    // Index of the next block; when it reaches the length of timed, the script is used up.
    size_t next = 0;
};

// Stands in for the engine's fetch. Block n is filled with n + 1, never 0, so untouched memory in
// the zeroed region cannot pass for data. Timed blocks lie 3600 ticks apart, which is 40 ms at 90
// kHz.
int Fetch(void* context, BYTE* buffer, uint32_t* size, BDNAV_BlockInfo* info, BDNAV_Event*) {
    auto* s = static_cast<Script*>(context);
    if (s->next == s->timed.size()) return kBlockDataOver;
    const size_t n = s->next++;
    std::memset(buffer, static_cast<int>(n + 1), 192);
    *size = 192;
    info->kind = s->kind;
    info->playlistTime = s->timed[n] == 'T' ? static_cast<int64_t>(n) * 3600 : kBdnavNoTime;
    info->pts = info->playlistTime;
    return kBlockOk;
}

}  // namespace

TEST_F(DiscnavGraph, BatchesByTheFreeSpaceAtEachFetch) {
    ASSERT_EQ(ctrl->InitBDMV(Bdmv().c_str()), S_OK);
    Sink(u"Video");
    Sink(u"Audio");
    // Elements are 232 bytes (a packet and its trailer); a batch reserves its
    // capacity at once and packs later packets 192 bytes apart; a timed
    // packet never joins a batch it would open.
    const struct {
        uint32_t kind;
        // Space offered to ParseData. With more room a batch reserves more elements: 80000 bytes
        // give video 300 elements, 76560 give 30, and at 10440 each packet takes an element of its
        // own.
        LONG free;
        const char* blocks;
        // Reserved space, not payload, and always whole elements of 232 bytes: 69600 is 300 of
        // them and 696 is 3. In the TUU row the timed packet takes one element before the batch,
        // hence 232 + 69600.
        LONG consumed;
        std::vector<LONG> at;  // where each block's bytes end up
    } cases[] = {
        {kKindPrimaryVideo, 80000, "UUU", 69600, {0, 192, 384}},
        {kKindPrimaryVideo, 76560, "UUU", 6960, {0, 192, 384}},
        {kKindPrimaryVideo, 10440, "UUU", 696, {0, 232, 464}},
        {kKindPrimaryVideo, 80000, "TUU", 232 + 69600, {0, 232, 424}},
        // A timed packet closes the batch (its 40-byte trailer follows) and opens the next.
        {kKindPrimaryVideo, 80000, "UUTU", 69600, {0, 192, 424, 616}},
        {kKindPrimaryAudio, 30161, "UUU", 23200, {0, 192, 384}},
        {kKindPrimaryAudio, 30160, "UUU", 3480, {0, 192, 384}},
        {kKindPrimaryAudio, 6960, "UUU", 696, {0, 232, 464}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.blocks) + " " + std::to_string(c.free));
        // Selecting the playlist again gives each case a fresh start, so no open batch carries
        // over from the one before.
        ASSERT_EQ(ctrl->SetPlaylist(0, kNone), S_OK);
        // The flush a playlist start asks of the pull thread, done here.
        discnav->BeginFlush();
        discnav->EndFlush();
        Script script{c.kind, c.blocks};
        discnav->ScriptFetch(Fetch, &script);
        discnav->m_bMediaStreamEnd = 0;
        // Exactly as large as the space offered, so that memory checkers can notice a write past
        // it.
        std::vector<BYTE> region(static_cast<size_t>(c.free));
        // Starts at -1 so that a call which leaves it alone fails the comparison.
        LONG consumed = -1;
        EXPECT_EQ(discnav->ParseData(region.data(), c.free, &consumed), 0x1002);
        // Taken out before the script goes out of scope, since the filter holds a pointer to it.
        discnav->ScriptFetch(nullptr, nullptr);
        EXPECT_EQ(consumed, c.consumed);
        for (size_t n = 0; n < c.at.size(); ++n) {
            const BYTE* p = region.data() + c.at[n];
            // All 192 bytes must carry the block's own number, which catches a packet placed
            // wrongly or overwritten by its neighbour.
            EXPECT_TRUE(std::all_of(p, p + 192, [&](BYTE v) { return v == n + 1; })) << n;
        }
    }
}

TEST_F(DiscnavGraph, PlaysAPlaylistAsTheEnginePacketsIt) {
    ASSERT_EQ(ctrl->InitBDMV(Bdmv().c_str()), S_OK);
    RecordingSink* video = Sink(u"Video");
    RecordingSink* audio = Sink(u"Audio");
    RecordingSink* graphics = Sink(u"MVPG");
    ASSERT_EQ(ctrl->SetPlaylist(0, kNone), S_OK);
    ASSERT_EQ(ctrl->ChangePG(1), S_OK);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_TRUE(video->WaitForEndOfStream(1, 20000));
    ASSERT_TRUE(audio->WaitForEndOfStream(1, 20000));
    // Graphics stream 1, the same as the ChangePG call above.
    Expected x = EnginePlay(0, 1);
    SinkRecord v = video->Record();
    SinkRecord a = audio->Record();
    SinkRecord g = graphics->Record();
    EXPECT_TRUE(Joined(v) == x.payload[kKindPrimaryVideo]);
    EXPECT_TRUE(Joined(a) == x.payload[kKindPrimaryAudio]);
    ASSERT_FALSE(g.samples.empty());
    // Graphics packets are not batched: each sample is one 192-byte packet.
    for (const auto& s : g.samples) EXPECT_EQ(s.size, 192);
    EXPECT_TRUE(Joined(g) == x.payload[kKindGraphics]);
    // Every timed video packet opens a sample stamped with its playlist time.
    std::vector<REFERENCE_TIME> stamps, want;
    for (const auto& s : v.samples)
        if (s.sync) stamps.push_back(s.start);
    // 90 kHz ticks become 100 ns units by 10000000 / 90000 = 1000 / 9, so 3600 ticks give 400000.
    // The division rounds down, and the filter's stamps must match to the unit.
    for (int64_t t : x.times[kKindPrimaryVideo]) want.push_back(t * 1000 / 9);
    EXPECT_EQ(stamps, want);
    ASSERT_FALSE(v.samples.empty());
    // The first sample must announce its media type, so that the decoder knows the coding before
    // it reads any data.
    EXPECT_TRUE(v.samples[0].typeChanged);
    EXPECT_EQ(v.samples[0].typeSubtype, MEDIASUBTYPE_BdH264);
    REFERENCE_TIME position = 0;
    EXPECT_EQ(ctrl->GetPosition(&position), S_OK);
    // After the end the position is the start time of the last timed video packet, not the
    // playlist's duration.
    EXPECT_EQ(position, want.back());
}

TEST_F(DiscnavGraph, SelectionErrorsAndEvents) {
    EXPECT_EQ(ctrl->SetPlaylist(kNone, kNone), E_FAIL) << "no table";
    ASSERT_EQ(ctrl->InitBDMV(Bdmv().c_str()), S_OK);
    BDMVPlaylistSel sel[2] = {};
    sel[0].number = 1;
    // Audio streams count from 1 here, so 0 is refused.
    sel[0].audio = 0;
    sel[0].graphics = kNone;
    sel[0].mark = kNone;
    EXPECT_EQ(ctrl->SetPlaylistByTimes(1, sel), E_FAIL);
    sel[0].audio = 4;
    EXPECT_EQ(ctrl->SetPlaylistByTimes(1, sel), E_FAIL) << "three audio streams";
    // 0xFFFE is accepted as an audio choice, as the successful call further down shows, so this
    // one fails on the graphics number alone.
    sel[0].audio = 0xFFFE;
    sel[0].graphics = 3;
    EXPECT_EQ(ctrl->SetPlaylistByTimes(1, sel), E_FAIL) << "two graphics streams";
    sel[0].number = 77;
    sel[0].graphics = kNone;
    EXPECT_EQ(ctrl->SetPlaylistByTimes(1, sel), E_FAIL);
    // One event for each of the four refused lists. The SetPlaylist call made before a disc was
    // open adds none.
    EXPECT_EQ(Events(events), std::vector<LONG>(4, EC_BDMV_INVALID_SELECTION));
    sel[0].number = 1;
    EXPECT_EQ(ctrl->SetPlaylistByTimes(1, sel), S_OK);
    // 0 and 256 are refused, while 0xFFF is accepted although no stream has that number.
    EXPECT_EQ(ctrl->ChangePG(0), E_FAIL);
    EXPECT_EQ(ctrl->ChangePG(256), E_FAIL);
    EXPECT_EQ(ctrl->ChangePG(0xFFF), S_OK);
    REFERENCE_TIME start = 0;
    EXPECT_EQ(discnav->SeekTo(SEEK_RELATIVE, &start, nullptr), E_FAIL);
    EXPECT_EQ(discnav->SeekTo(SEEK_ABSOLUTE, nullptr, nullptr), E_FAIL);
    // One hour, far longer than playlist 1. A list with a single entry still takes the list path,
    // which answers E_NOTIMPL when no entry holds the position.
    start = 3600LL * 10000000;
    EXPECT_EQ(discnav->SeekTo(SEEK_ABSOLUTE, &start, nullptr), E_NOTIMPL) << "beyond the list";
}

namespace {

// Counts title changes as the outside video decoder would see them.
class TitleCounter final : public VideoDecoderNotify {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid != IID_IUnknown && riid != IID_VideoDecoderNotify) return E_NOINTERFACE;
        *ppv = this;
        return S_OK;
    }
    // The counts are fixed because the object lives on the test's stack and must not be deleted by
    // a Release.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP TitleChanged() override {
        ++calls;
        return S_OK;
    }
    // Atomic, since the call can come from a streaming thread while the test reads it on its own.
    std::atomic<int> calls{0};
};

}  // namespace

// The same playlist is entered twice, so the second pass must repeat the first one's bytes with
// its times moved on by one playlist duration. The sink is made by hand because it also has to
// offer the counter as an interface.
TEST_F(DiscnavGraph, ListPlaysEntriesOnOneTimelineAndNotifiesTheDecoderOnce) {
    ASSERT_EQ(ctrl->InitBDMV(Bdmv().c_str()), S_OK);
    TitleCounter counter;
    testsupport::SinkOptions options;
    options.keepBytes = true;
    options.completeOnEndOfStream = false;
    options.extraInterfaces = {{IID_VideoDecoderNotify, &counter}};
    RecordingSink* video = RecordingSink::Create(options);
    sinks.push_back(video);
    ASSERT_EQ(graph->AddFilter(video, u"Video"), S_OK);
    IPin* out = nullptr;
    ASSERT_EQ(filter->FindPin(u"Video", &out), S_OK);
    ASSERT_EQ(graph->ConnectDirect(out, video->Input(), nullptr), S_OK);
    out->Release();
    BDMVPlaylistSel sel[2] = {};
    for (BDMVPlaylistSel& s : sel) {
        s.number = 1;
        s.audio = s.graphics = s.mark = kNone;
    }
    ASSERT_EQ(ctrl->SetPlaylistByTimes(2, sel), S_OK);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    // The whole list ends with one end of stream; the change from the first entry to the second
    // must not send another.
    ASSERT_TRUE(video->WaitForEndOfStream(1, 20000));
    const Expected x = EnginePlay(1);
    // The play item runs from 66600 to 156600 in 45 kHz ticks; doubled, that is 180000, or 2 s.
    const int64_t duration = 2 * (156600 - 66600);  // the playlist in 90 kHz
    std::vector<REFERENCE_TIME> want;
    // The offset is added before the conversion to 100 ns units, so that the rounding matches the
    // filter's.
    for (int64_t offset : {int64_t{0}, duration})
        for (int64_t t : x.times.at(kKindPrimaryVideo)) want.push_back((t + offset) * 1000 / 9);
    std::vector<REFERENCE_TIME> stamps;
    const SinkRecord r = video->Record();
    for (const auto& s : r.samples)
        if (s.sync) stamps.push_back(s.start);
    EXPECT_EQ(stamps, want);
    bdtest::Bytes twice = x.payload.at(kKindPrimaryVideo);
    twice.insert(twice.end(), twice.begin(), twice.end());
    EXPECT_TRUE(Joined(r) == twice);
    EXPECT_EQ(counter.calls.load(), 1) << "one title change";
}

// Seeks to 1 s and then back to 0.4 s on a playlist that has already played to its end. Data must
// begin at the key frame at or before the target, while the segment begins at the target itself.
TEST_F(DiscnavGraph, SeekStartsAtTheKeyFrameBeforeThePosition) {
    ASSERT_EQ(ctrl->InitBDMV(Bdmv().c_str()), S_OK);
    RecordingSink* video = Sink(u"Video");
    ASSERT_EQ(ctrl->SetPlaylist(1, kNone), S_OK);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_TRUE(video->WaitForEndOfStream(1, 20000));
    const size_t before = video->Record().samples.size();
    IPin* pin = nullptr;
    ASSERT_EQ(filter->FindPin(u"Video", &pin), S_OK);
    IMediaSeeking* seeking = Query<IMediaSeeking>(pin, IID_IMediaSeeking);
    pin->Release();
    ASSERT_NE(seeking, nullptr);
    const auto& keys = bdtest::Description()["sources"]["c1"]["keyframes"];
    // The first key frame's time is taken as the playlist's zero.
    const int64_t first = keys[0]["pts"].get<int64_t>();
    for (REFERENCE_TIME t : {REFERENCE_TIME{10000000}, REFERENCE_TIME{4000000}}) {
        SCOPED_TRACE(t);
        int64_t key = 0;  // the last key frame at or before t, 90 kHz from the start
        // The key frames are in rising order, so the last one that passes the test is the nearest
        // before t.
        for (const auto& k : keys)
            if ((k["pts"].get<int64_t>() - first) * 1000 / 9 <= t)
                key = k["pts"].get<int64_t>() - first;
        // Samples recorded before the seek are skipped by starting the search here.
        const size_t from = video->Record().samples.size();
        LONGLONG start = t;
        ASSERT_EQ(seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
        // The first run gave one end of stream and each seek adds one, so the count is 2 after the
        // first seek and 3 after the second.
        ASSERT_TRUE(video->WaitForEndOfStream(static_cast<int>(2 + (t == 4000000)), 20000));
        const SinkRecord r = video->Record();
        ASSERT_GT(r.samples.size(), from);
        const auto it = std::find_if(r.samples.begin() + from, r.samples.end(),
                                     [](const testsupport::RecordedSample& s) { return s.sync; });
        ASSERT_NE(it, r.samples.end());
        // Sample times count from the segment's start, so adding t gives playlist time. A key
        // frame before the target has a negative start.
        EXPECT_EQ(it->start + t, key * 1000 / 9);
        ASSERT_FALSE(r.segments.empty());
        EXPECT_EQ(r.segments.back().start, t);
    }
    EXPECT_GT(before, 0u);
    REFERENCE_TIME start = 0;
    EXPECT_EQ(seeking->SetPositions(&start, AM_SEEKING_RelativePositioning, nullptr, 0), E_FAIL)
        << "kind 2";
    seeking->Release();
}

// Each case breaks playback in a different way and expects its own event. The files go after the
// disc was scanned, so the playlist can still be selected and the failure shows up while it plays.
TEST_F(DiscnavGraph, DataConditionsReachTheGraphAsEvents) {
    struct Case {
        const char* name;
        const char* file;  // taken away (null: none)
        bool list;
        uint16_t playlist;
        LONG event;
    } cases[] = {
        // Playlist 0's second play item is in clip 2.
        {"bd_clip_missing", "STREAM/00002.m2ts", false, 0, EC_BDMV_DATA_STARVED},
        // A stop 3 s before the start: the first packet already lies beyond it.
        {"bd_stop_before_data", nullptr, false, 1, EC_BDMV_NO_DATA},
        {"bd_entry_missing", "PLAYLIST/00002.mpls", true, 1, EC_BDMV_PLAYBACK_ERROR},
    };
    RecordingSink* video = Sink(u"Video");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The graph may still be running from the case before, and that run must end before
        // another disc is opened.
        control->Stop();
        // Files are removed below, so the case works on a copy and leaves the shared disc whole.
        const std::string root = bdtest::CopyDisc("bdmv", c.name);
        ASSERT_EQ(ctrl->InitBDMV(bdtest::Wide(root).c_str()), S_OK);
        if (c.file) {
            const std::string path = root + "/BDMV/" + c.file;
            std::filesystem::remove(path);
            std::filesystem::remove(root + "/BDMV/BACKUP/" + c.file);  // no fall-back copy
        }
        BDMVPlaylistSel sel[2] = {};
        sel[0].number = 1;
        sel[1].number = 2;
        for (BDMVPlaylistSel& s : sel) s.audio = s.graphics = s.mark = kNone;
        if (c.list) {
            ASSERT_EQ(ctrl->SetPlaylistByTimes(2, sel), S_OK);
        } else {
            ASSERT_EQ(ctrl->SetPlaylist(c.playlist, kNone), S_OK);
        }
        if (!c.file) {
            // The stop of -3 s gains the 2 s margin and becomes -1 s, a limit of -90000 at 90 kHz,
            // so even a packet at time 0 lies beyond it.
            REFERENCE_TIME start = 0, stop = -30000000;
            EXPECT_EQ(discnav->SeekTo(SEEK_ABSOLUTE, &start, &stop), S_OK);
        }
        // Drains events left over from the earlier case or the setup, so that the wait below sees
        // this run's.
        Events(events, 20);
        ASSERT_TRUE(SUCCEEDED(control->Run()));
        // Completion and abort end the wait as well, so a wrong outcome is reported at once and
        // not after the 10 s limit.
        const LONG got =
            testsupport::WaitForGraphEvent(events, {c.event, EC_COMPLETE, EC_ERRORABORT}, 10000);
        EXPECT_EQ(got, c.event);
    }
    EXPECT_GE(video->Record().samples.size(), 1u);
}

namespace {

// The two table fields this test compares: the playlist number and whether it is listed (1) or
// hidden (0).
struct Listed {
    uint16_t number;
    uint32_t listed;
    bool operator==(const Listed& o) const { return number == o.number && listed == o.listed; }
};

// Lets the test library print a mismatch as number and flag, such as 2:1, and not as raw bytes.
void PrintTo(const Listed& l, std::ostream* os) { *os << l.number << ":" << l.listed; }

}  // namespace

// Compares the whole table, hidden records included, and the playlist that the scan made current.
// The expected rows are in table order, so a change in sorting fails as well.
TEST_F(DiscnavGraph, ScanChoosesTheMainFeatureAndHidesItsRepeats) {
    struct Case {
        const char* disc;
        uint16_t main;
        std::vector<Listed> table;  // in table order
    } cases[] = {
        // Equal durations: the repeat with more streams becomes the main
        // playlist; the 30 s playlist fails the main-feature test.
        {"scan", 2, {{1, 0}, {2, 1}, {800, 0}}},
        // A Chinese track outweighs more streams.
        {"scan_chinese", 1, {{1, 1}, {2, 0}}},
        // Items 0 and 1 on one clip fail, a repeat only in the last item
        // passes; 54,000,000 ticks pass, one tick less fails.
        {"scan_edge", 4, {{3, 0}, {4, 1}, {5, 1}, {6, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disc);
        ASSERT_EQ(ctrl->InitBDMV(bdtest::Wide(bdtest::MediaDir() + "/" + c.disc).c_str()), S_OK);
        std::vector<Listed> table;
        for (const BDMVPlaylistInfo& r : discnav->Table()) table.push_back({r.number, r.listed});
        EXPECT_EQ(table, c.table);
        uint16_t main = 0;
        EXPECT_EQ(ctrl->GetCurrentPlaylist(&main), S_OK);
        EXPECT_EQ(main, c.main);
    }
    // Still the table of the last disc opened, scan_edge.
    const auto& table = discnav->Table();
    ASSERT_EQ(table.size(), 4u);
    // The limit for a main feature is 20 minutes: 1200 s * 45000 = 54000000 ticks. The second
    // record lies one tick below it and is therefore hidden.
    EXPECT_EQ(+table[2].duration, 54000000u);
    EXPECT_EQ(+table[3].duration, 53999999u);
}

// Looks at the values SeekTo leaves behind and does not run the graph, so the hour-long playlists
// need not be played.
TEST_F(DiscnavGraph, ListSeekFindsItsEntryAndTimeline) {
    // Playlists 3 and 4 of this disc last an hour each.
    ASSERT_EQ(ctrl->InitBDMV(bdtest::Wide(bdtest::MediaDir() + "/scan_edge").c_str()), S_OK);
    BDMVPlaylistSel sel[2] = {};
    sel[0].number = 3;
    sel[1].number = 4;
    for (BDMVPlaylistSel& s : sel) s.audio = s.graphics = s.mark = kNone;
    ASSERT_EQ(ctrl->SetPlaylistByTimes(2, sel), S_OK);
    // One minute in 100 ns units.
    constexpr REFERENCE_TIME kMinute = 600000000;
    struct Case {
        REFERENCE_TIME start, stop;
        uint32_t index;
        // Both are 90 kHz. An hour is 162000000 ticks at 45 kHz; 90 minutes is 243000000, past the
        // first entry, so index 1 is chosen and the offset is 2 * 162000000 = 324000000.
        int64_t offset, stopLimit;
    } cases[] = {
        {90 * kMinute, -1, 1, 324000000, -1},
        {0, 80000000, 0, 0, 900000},            // a stop at 8 s ends the data at 10 s
        {120 * kMinute, -1, 1, 324000000, -1},  // the very end: the last tick
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        REFERENCE_TIME start = c.start, stop = c.stop;
        ASSERT_EQ(discnav->SeekTo(SEEK_ABSOLUTE, &start, &stop), S_OK);
        const CDiscnav::TimelineView v = discnav->Timeline();
        EXPECT_EQ(v.listIndex, c.index);
        EXPECT_EQ(v.timelineOffset, c.offset);
        EXPECT_EQ(v.stopLimit, c.stopLimit);
        // The base comes from the requested start, not from the tick used to find the entry: 120
        // minutes give 648000000, although the entry was found one tick earlier.
        EXPECT_EQ(v.seekBasePts, c.start * 90 / 10000);
    }
}
