// External subtitle files and the embedded subtitle decoders: reading and
// typing a source, the filters and settings on journaling fakes, then the
// real parser and text decoder drawing into the renderer's picture, and the
// embedded decoders behind real splitters and disc sources.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <array>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "engine_env.h"
#include "journal_fakes.h"
#include "plovexengine/assembly.h"
#include "plovexengine/wiring.h"
#include "testsupport/bytes.h"
#include "testsupport/media.h"
#include "testsupport/net/test_server.h"
#include "win32/file.h"

using namespace enginetest;

namespace {

// Stream times count in units of 100 ns, 10000 to the millisecond.
constexpr LONGLONG kMs = 10000;

// A file of the host's file system, whole.
std::string ReadHostFile(const std::u16string& path) {
    // One read of at most 4096 bytes, which the short cue texts here stay well below. A missing
    // file and an empty one both give an empty string, so Exists is what tells them apart.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string text(4096, 0);
    DWORD got = 0;
    ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &got, nullptr);
    CloseHandle(file);
    text.resize(got);
    return text;
}

bool Exists(const std::u16string& path) {
    // Looks at the attributes only, so a folder counts as existing too.
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string WriteText(const std::string& path, const std::string& text) {
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // when the path is returned. Binary mode keeps the line ends as given, which lets the tests
    // compare bytes.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Both samples hold one event with the text ONE from second 1 to second 2, in the two formats, so
// a test can tell from the bytes which file it was given.
const char kSrt[] = "1\r\n00:00:01,000 --> 00:00:02,000\r\nONE\r\n\r\n";
const char kAss[] =
    "[Script Info]\nScriptType: v4.00+\n\n[Events]\nFormat: Layer, Start, End, Style, Name, "
    "MarginL, MarginR, MarginV, Effect, Text\nDialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,"
    "ONE\n";

// The name of the filter a pin of the given direction of f is connected
// to ("-" when none).
std::string PeerName(IBaseFilter* f, PIN_DIRECTION direction) {
    IPin* pin = nullptr;
    std::string name = "-";
    if (!f || FAILED(FindPin(f, 1, direction, &pin)) || !pin) return name;
    IPin* peer = nullptr;
    PIN_INFO info{};
    // Pin, peer, the filter in the pin's info and the graph in the filter's info each carry a
    // reference that is released here. One missed release would keep the graph alive after the
    // player closes it. Any step that fails leaves the name at "-".
    if (SUCCEEDED(pin->ConnectedTo(&peer)) && SUCCEEDED(peer->QueryPinInfo(&info)) &&
        info.pFilter) {
        FILTER_INFO fi{};
        if (SUCCEEDED(info.pFilter->QueryFilterInfo(&fi))) {
            name = win32::Narrow(fi.achName);
            if (fi.pGraph) fi.pGraph->Release();
        }
        info.pFilter->Release();
    }
    if (peer) peer->Release();
    pin->Release();
    return name;
}

// ---------------------------------------------------------------------------
// Reading a source.

struct SourceRow {
    const char16_t* input;
    // Counts characters including the closing zero: with 5, ".subtitles" is cut to ".sub".
    int capacity;
    HRESULT result;
    int type;
    const char16_t* extension;
};

TEST(SubtitleSource, LocalPathsAreTypedByExtensionAndOtherSchemesRefused) {
    const SourceRow rows[] = {
        {u"C:\\subs\\a.SRT", 16, S_OK, kSubtitleSrt, u".srt"},
        {u"/m/b.Ass", 16, S_OK, kSubtitleAss, u".ass"},
        {u"/m/c.ssa?v=1.2", 16, S_OK, kSubtitleSsa, u".ssa"},
        {u"/m/d.sub", 16, S_OK, kSubtitleUnknown, u".sub"},
        {u"/m/e.subtitles", 5, S_OK, kSubtitleUnknown, u".sub"},  // cut to the capacity
        {u"/m/f.srtx", 16, S_OK, kSubtitleUnknown, u".srtx"},     // compared over its length
        // A dot before the last separator is no extension: none can name a folder.
        {u"/m/x.s/../../evil", 16, S_OK, kSubtitleUnknown, u""},
        {u"C:\\m.d\\..\\noext", 16, S_OK, kSubtitleUnknown, u""},
        {u"ftp://host/a.srt", 16, E_INVALIDARG, kSubtitleUnknown, u""},
        {u"file:///m/a.srt", 16, E_INVALIDARG, kSubtitleUnknown, u""},
        {u"", 16, E_INVALIDARG, kSubtitleUnknown, u""},
    };
    for (const SourceRow& row : rows) {
        SCOPED_TRACE(win32::Narrow(row.input));
        // Size, type, pointer and text start with values that no row expects, so the checks show
        // that each is written, also when the source is refused.
        int size = -1, type = -1;
        void* data = reinterpret_cast<void*>(1);
        WCHAR extension[16] = {u'?', u'?'};
        EXPECT_EQ(row.result, DShowPlayer::ReadSubtitleSource(&size, &type, row.input, &data,
                                                              extension, row.capacity));
        EXPECT_EQ(0, size);
        EXPECT_EQ(nullptr, data);  // a local file is not read
        EXPECT_EQ(row.type, type);
        EXPECT_EQ(std::u16string(row.extension), std::u16string(extension));
    }
}

class HttpSubtitles : public ::testing::Test {
protected:
    void SetUp() override {
        root = testsupport::FreshFolder("subtitle_http");
        // The copy without an extension can be typed by its content type alone; the other two let
        // the tests set name and content type against each other.
        WriteText(root + "/cues", kAss);
        WriteText(root + "/cues.srt", kSrt);
        WriteText(root + "/cues.ass", kAss);
        ASSERT_TRUE(server.Start(root));
    }
    std::string root;
    nettest::TestServer server;
};

// "https:" goes the "http:" way: a fetch that fails, never a refusal.
TEST_F(HttpSubtitles, FetchedWholeAndTypedByContentTypeThenExtension) {
    struct Row {
        std::string url;
        int type;
        const char16_t* extension;
        std::string body;
    };
    // An address under /ctype/ names the content type to answer with, then the file. The second
    // row serves ASS text named .ass as SubRip: the content type wins, and the body arrives
    // unchanged. The type text/plain decides nothing, so the extension does, and without one the
    // type stays unknown.
    const Row rows[] = {
        {server.Url("/ctype/application/x-ass/cues"), kSubtitleAss, u".ass", kAss},
        {server.Url("/ctype/application/x-subrip/cues.ass"), kSubtitleSrt, u".srt", kAss},
        {server.Url("/ctype/text/plain/cues.srt"), kSubtitleSrt, u".srt", kSrt},
        {server.Url("/ctype/text/plain/cues"), kSubtitleUnknown, u"", kAss},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        int size = 0, type = -1;
        void* data = nullptr;
        WCHAR extension[8] = {};
        ASSERT_EQ(S_OK, DShowPlayer::ReadSubtitleSource(&size, &type, Wide(row.url).c_str(), &data,
                                                        extension, 8));
        EXPECT_EQ(row.type, type);
        EXPECT_EQ(std::u16string(row.extension), std::u16string(extension));
        // The body is compared over the reported size, without counting on a closing zero. The
        // buffer belongs to the caller, who frees it with free().
        EXPECT_EQ(row.body, std::string(static_cast<char*>(data), static_cast<size_t>(size)));
        std::free(data);
    }
    for (const std::string& url :
         {server.Url("/status/404"),
          "https://127.0.0.1:" + std::to_string(server.port()) + "/x.srt"}) {
        SCOPED_TRACE(url);
        int size = 0, type = 0;
        void* data = nullptr;
        // Extension buffer and capacity may be null and zero when the caller doesn't want the
        // text.
        HRESULT hr =
            DShowPlayer::ReadSubtitleSource(&size, &type, Wide(url).c_str(), &data, nullptr, 0);
        EXPECT_TRUE(FAILED(hr));
        // E_INVALIDARG is how a refused scheme is reported, so a failed fetch has to return
        // something else.
        EXPECT_NE(E_INVALIDARG, hr);
        EXPECT_EQ(nullptr, data);
    }
}

// Downloaded data is kept in a temporary file named by its type, deleted
// with the record; an unreadable source keeps the current subtitle.
TEST_F(HttpSubtitles, ADownloadIsKeptAsATemporaryFileOfItsType) {
    ASSERT_EQ(S_OK, Bind());
    RecordingSink sink;
    CUMPlayer* player = CUMPlayer::Create(&sink);
    ASSERT_NE(nullptr, player);
    const std::u16string url = Wide(server.Url("/ctype/application/x-ass/cues"));
    ASSERT_EQ(S_OK, player->AddExtSubtitle(url.c_str(), 0xFFFF, u"Sans", 0xFFFFFF, 20, 0));
    // The record belongs to the player and is only looked at here; it is gone once the subtitle is
    // dropped.
    const ExternalSubtitle* record = player->ExtSubtitle();
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(kSubtitleAss, record->type);
    ASSERT_NE(nullptr, record->localCopy);
    // Copied out of the record because the path is needed after the record and its string have
    // gone, to see that the file was deleted.
    const std::u16string copy = record->localCopy;
    EXPECT_EQ(u".ass", copy.substr(copy.size() - 4));
    EXPECT_EQ(kAss, ReadHostFile(copy));

    // AddExtSubtitle reports an unreadable source and a refused scheme alike as E_INVALIDARG. The
    // unchanged record pointer and the file still on disk show that neither attempt touched the
    // current subtitle.
    EXPECT_EQ(E_INVALIDARG, player->AddExtSubtitle(Wide(server.Url("/status/404")).c_str(), 0,
                                                   u"Sans", 0, 20, 0));
    EXPECT_EQ(E_INVALIDARG, player->AddExtSubtitle(u"rtsp://host/a.srt", 0, u"Sans", 0, 20, 0));
    ASSERT_EQ(record, player->ExtSubtitle());
    EXPECT_TRUE(Exists(copy));

    // An empty path drops the record and deletes its temporary file; from then on the setters have
    // nothing to work on and answer E_POINTER.
    EXPECT_EQ(S_OK, player->AddExtSubtitle(u"", 0, nullptr, 0, 0, 0));
    EXPECT_EQ(nullptr, player->ExtSubtitle());
    EXPECT_FALSE(Exists(copy));
    EXPECT_EQ(E_POINTER, player->SetExtSubtitleDelayTime(100));

    // The player's end deletes the copy too.
    ASSERT_EQ(S_OK, player->AddExtSubtitle(url.c_str(), 0xFFFF, u"Sans", 0xFFFFFF, 20, 0));
    ASSERT_TRUE(player->ExtSubtitle() && player->ExtSubtitle()->localCopy);
    const std::u16string second = player->ExtSubtitle()->localCopy;
    EXPECT_TRUE(Exists(second));
    // Released without dropping the subtitle first, so the deletion has to come from the player's
    // own clean-up.
    player->Release();
    EXPECT_FALSE(Exists(second));
}

// ---------------------------------------------------------------------------
// The filters and settings on journaling fakes.

// A mock splitter with the given outputs (video, audio, subtitles in pin
// order), the subtitle decoder kind its helper would report, then the
// player's decoder side.
class FakeSplitterAssembly final : public IGraphAssembly {
public:
    HRESULT BuildSourceGraph(DShowPlayer* player, LPCWSTR, WCHAR*, int, int, IBaseFilter** last,
                             GUID*, GUID*) override {
        MockFilter* splitter = MockFilter::Create("Splitter", 0, outputs, 0, nullptr);
        *last = splitter;
        // Set while the source side is built, because the decoder side, which comes after it,
        // chooses the subtitle decoder by this kind.
        player->SetSubtitleDecoderKind(kind);
        return player->Builder()->AddFilter(splitter, u"Splitter");
    }
    HRESULT BuildDecoderGraph(DShowPlayer* player, IBaseFilter* last, const GUID* video,
                              const GUID* audio) override {
        // The decoder side is the player's real assembly, so the tests see its true choices and
        // connections; only the source is a mock.
        return m_inner.BuildDecoderGraph(player, last, video, audio);
    }
    // Pins come in the order video, audio, subtitles, so 2 gives a splitter without a subtitle pin
    // and 3 one that has it.
    int outputs = 2;
    int kind = kSubtitleDecoderNone;

private:
    CPlayerAssembly m_inner;
};

class FakeSubtitles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(S_OK, Bind());
        // Made before the player, so that the filters the player creates are the fakes that write
        // to the journal.
        ledger = std::make_unique<JournalLedger>();
        ledger->Script("Vmr9").inputs = 3;  // video, external and embedded subtitles
        // This size comes back in the journal as "TextSub.Frame 320x240 0:0" when the decoder is
        // told its frame.
        ledger->Script("Vmr9").nativeWidth = 320;
        ledger->Script("Vmr9").nativeHeight = 240;
        player = CUMPlayer::Create(&sink);
        ASSERT_NE(nullptr, player);
        player->SetGraphAssembly(&assembly);
        folder = testsupport::FreshFolder("subtitle_fakes");
        srt = Wide(WriteText(folder + "/cues.srt", kSrt));
    }
    void TearDown() override {
        // The player is null when SetUp stopped early. Otherwise the medium is closed while sink
        // and ledger still exist, since both are members that go away only after this.
        if (!player) return;
        player->CloseMedia();
        player->SetSink(nullptr);
        player->Release();
    }
    // Starts below the public Open. The path is only a name, as the fake assembly doesn't read it.
    HRESULT Open() { return player->OpenMediaLocked(u"/media/clip", nullptr, 0, kNetLocalFile); }
    // The graph goes as a close lets it go; the player stays.
    void Release() {
        // The subtitle record and its settings survive this, which is what lets the next Open
        // rebuild the filters from them.
        player->ReleaseGraph();
        player->SetState(kStateClosed);
    }
    // The journal's lines of the subtitle filters added since the mark.
    std::vector<std::string> SubtitleCalls() {
        // Each call returns the lines written since the last one and moves the mark to the end;
        // calling it and ignoring the result skips what has happened so far. The prefix "Sub"
        // covers both the parser and the subpicture decoder.
        std::vector<std::string> all = ledger->Journal(), out;
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i].rfind("Sub", 0) == 0 || all[i].rfind("TextSub", 0) == 0 ||
                all[i].rfind("PgSub", 0) == 0)
                out.push_back(all[i]);
        mark = all.size();
        return out;
    }

    std::unique_ptr<JournalLedger> ledger;
    FakeSplitterAssembly assembly;
    RecordingSink sink;
    CUMPlayer* player = nullptr;
    std::string folder;
    std::u16string srt;
    size_t mark = 0;
};

TEST_F(FakeSubtitles, InsertedWithItsSettingsAndRemovedLeavingTheGraphAsBefore) {
    ASSERT_EQ(S_OK, Open());
    const std::vector<std::string> before = FilterNames(player->Builder());
    SubtitleCalls();

    // The position has two parts: 90 in the low word, and bit 16, which the journal shows as
    // "whole".
    ASSERT_EQ(S_OK, player->AddExtSubtitle(srt.c_str(), 0x10000 | 90, u"Sans", 0x00FFFF, 20, 250));
    const std::string load = "SubParser.Load " + win32::Narrow(srt.c_str());
    // The parser has joined and loaded the file before the decoder joins, and the settings follow
    // only then, with the frame last.
    EXPECT_EQ((std::vector<std::string>{"SubParser:Join", load, "SubParser.Segment 0 0 1 25",
                                        "TextSub:Join", "TextSub.Pos 90 whole", "TextSub.Font Sans",
                                        "TextSub.Size 20", "TextSub.Colour 00FFFF 0",
                                        "TextSub.Alpha 255", "TextSub.Offset 250",
                                        "TextSub.Margins 0,0,0,0", "TextSub.Frame 320x240 0:0"}),
              SubtitleCalls());
    // FilterNames returns a sorted list, so the expected one is sorted too after the two names are
    // added.
    std::vector<std::string> inserted = before;
    inserted.insert(inserted.end(), {"Text Subtitle Decoder", "Velquin Subtitle Parser"});
    std::sort(inserted.begin(), inserted.end());
    EXPECT_EQ(inserted, FilterNames(player->Builder()));

    // Each setter passes on only what changed.
    struct Step {
        const char* name;
        std::function<HRESULT()> call;
        std::vector<std::string> calls;
    };
    // The steps run in order and each builds on the values stored by those before it. A size of 0
    // keeps the stored size: the two-font step passes 0 and the journal shows the 30 set earlier.
    // An opacity of 300 is clamped to 255, which is already stored, so nothing is sent. An empty
    // box sends the stored one again.
    const Step steps[] = {
        {"same position", [&] { return player->SetExtSubtitlePos(0x10000 | 90); }, {}},
        {"default position", [&] { return player->SetExtSubtitlePos(0xFFFF); }, {"TextSub.Pos -1"}},
        {"same font in other case",
         [&] { return player->SetExtSubtitleFont(u"SANS", 0x00FFFF, 20); },
         {}},
        {"font and colour",
         [&] { return player->SetExtSubtitleFont(u"Serif", 0xFF0000, 0); },
         {"TextSub.Font Serif", "TextSub.Colour FF0000 0"}},
        {"size",
         [&] { return player->SetExtSubtitleFont(u"serif", 0xFF0000, 30); },
         {"TextSub.Size 30"}},
        {"opacity clamped, unchanged", [&] { return player->SetExtSubtitleOpaque(300); }, {}},
        {"opacity", [&] { return player->SetExtSubtitleOpaque(128); }, {"TextSub.Alpha 128"}},
        {"same opacity", [&] { return player->SetExtSubtitleOpaque(128); }, {}},
        {"delay", [&] { return player->SetExtSubtitleDelayTime(-400); }, {"TextSub.Offset -400"}},
        {"same delay", [&] { return player->SetExtSubtitleDelayTime(-400); }, {}},
        {"two fonts",
         [&] { return player->SetExtSubtitleFontInfo(u"Serif", 0, u"Cjk", 18); },
         {"TextSub.Fonts Serif 30 Cjk 18"}},
        {"same two fonts",
         [&] { return player->SetExtSubtitleFontInfo(u"SERIF", 30, u"cjk", 18); },
         {}},
        {"box",
         [&] { return player->SetExtSubtitleBoxInfo(10, 20, 100, 50); },
         {"TextSub.Box 10,20,100,50"}},
        {"empty box keeps the stored one",
         [&] { return player->SetExtSubtitleBoxInfo(0, 0, 0, 0); },
         {"TextSub.Box 10,20,100,50"}},
        {"transcode size",
         [&] { return player->SetTranscodeOutVideoSize(640, 360, 16, 9); },
         {"TextSub.Frame 640x360 16:9"}},
        {"the same source only updates",
         [&] { return player->AddExtSubtitle(srt.c_str(), 0xFFFF, u"Serif", 0xFF0000, 30, -400); },
         {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(S_OK, step.call());
        // Reading the journal also moves the mark, so every step sees only its own lines.
        EXPECT_EQ(step.calls, SubtitleCalls());
    }

    // A new medium rebuilds the filters with every stored setting; the
    // picture's description, once read, sends the layout again.
    Release();
    ASSERT_EQ(S_OK, Open());
    // The first two lines come from releasing the old graph. The two-font setting is now sent in
    // place of the single font and size, because it was the last one stored.
    EXPECT_EQ((std::vector<std::string>{
                  "SubParser:Leave", "TextSub:Leave", "SubParser:Join", load, "TextSub:Join",
                  "TextSub.Pos -1", "TextSub.Fonts Serif 30 Cjk 18", "TextSub.Colour FF0000 0",
                  "TextSub.Alpha 128", "TextSub.Offset -400", "TextSub.Box 10,20,100,50",
                  "TextSub.Margins 0,0,0,0", "TextSub.Frame 640x360 16:9",
                  "TextSub.Margins 0,0,0,0", "TextSub.Frame 640x360 16:9"}),
              SubtitleCalls());
    IBaseFilter* text = nullptr;
    ASSERT_EQ(S_OK, player->Builder()->FindFilterByName(u"Text Subtitle Decoder", &text));
    // Proves the chain by its connections: the parser feeds the decoder, and the decoder feeds the
    // mixer.
    EXPECT_EQ("Velquin Subtitle Parser", PeerName(text, PINDIR_INPUT));
    EXPECT_EQ("Video Mixing Renderer", PeerName(text, PINDIR_OUTPUT));
    text->Release();

    ASSERT_EQ(S_OK, player->RemoveExternalSubtitle());
    EXPECT_EQ(before, FilterNames(player->Builder()));
    // Removal runs against the stream, decoder before parser, the reverse of how they joined.
    EXPECT_EQ((std::vector<std::string>{"TextSub:Leave", "SubParser:Leave"}), SubtitleCalls());
    EXPECT_EQ(S_OK, player->RemoveExternalSubtitle());  // nothing left to remove
    // The record stays: the setters store and pass on nothing.
    EXPECT_EQ(S_OK, player->SetExtSubtitleDelayTime(0));
    EXPECT_TRUE(SubtitleCalls().empty());
    EXPECT_EQ(S_OK, player->AddExtSubtitle(u"", 0, nullptr, 0, 0, 0));
    EXPECT_EQ(E_POINTER, player->SetExtSubtitleDelayTime(1));
}

TEST_F(FakeSubtitles, DisabledOrWithoutARecordTheCallsAreRefused) {
    struct Row {
        const char* name;
        std::function<HRESULT()> call;
        // The first result is expected with subtitles switched off, the second with them on but no
        // record stored.
        HRESULT disabled, noRecord;
    };
    const Row rows[] = {
        {"add", [&] { return player->AddExtSubtitle(srt.c_str(), 0, u"Sans", 0, 20, 0); },
         E_NOTIMPL, S_OK},
        {"position", [&] { return player->SetExtSubtitlePos(5); }, E_NOTIMPL, E_POINTER},
        {"font", [&] { return player->SetExtSubtitleFont(u"Sans", 1, 2); }, E_NOTIMPL, E_POINTER},
        {"opacity", [&] { return player->SetExtSubtitleOpaque(5); }, E_NOTIMPL, E_POINTER},
        {"delay", [&] { return player->SetExtSubtitleDelayTime(5); }, E_NOTIMPL, E_POINTER},
        {"fonts", [&] { return player->SetExtSubtitleFontInfo(u"a", 1, u"b", 2); }, E_NOTIMPL,
         E_POINTER},
        {"box", [&] { return player->SetExtSubtitleBoxInfo(1, 2, 3, 4); }, E_NOTIMPL, E_POINTER},
        {"transcode", [&] { return player->SetTranscodeOutVideoSize(1, 2, 3, 4); }, E_NOTIMPL,
         S_OK},
    };
    // The disabled pass comes first and includes "add". Had that call stored a record in spite of
    // its refusal, the E_POINTER answers of the second pass would fail.
    player->SetExtSubtitlesEnabled(0);
    for (const Row& row : rows) EXPECT_EQ(row.disabled, row.call()) << row.name;
    player->SetExtSubtitlesEnabled(1);
    for (const Row& row : rows) {
        // Adding would create the record whose absence the other rows test, so it is left for the
        // end.
        if (std::string(row.name) == "add") continue;
        EXPECT_EQ(row.noRecord, row.call()) << row.name;
    }
    EXPECT_EQ(E_POINTER, player->InsertExternalSubtitle(1));
    EXPECT_EQ(E_POINTER, player->RemoveExternalSubtitle());
    // Without a graph the record waits for the next medium.
    EXPECT_EQ(S_OK, rows[0].call());
    ASSERT_NE(nullptr, player->ExtSubtitle());
    EXPECT_EQ(kSubtitleSrt, player->ExtSubtitle()->type);
    // The record exists now, but there is no graph to put the filters in, so the answer is still
    // E_POINTER.
    EXPECT_EQ(E_POINTER, player->InsertExternalSubtitle(1));
}

TEST_F(FakeSubtitles, EachKindAddsItsDecoderBetweenTheSplitterAndTheMixer) {
    struct Row {
        int kind;
        const char* name;
        std::vector<std::string> calls;
    };
    const Row rows[] = {
        {kSubtitleDecoderPg, "Velquin PG Decoder", {"PgSub:Join"}},
        {kSubtitleDecoderSubpicture, "Velquin Subpicture Decoder", {"SubpicSub:Join"}},
        {kSubtitleDecoderText,
         "Text Subtitle Decoder",
         // No frame at first: it follows once the renderer tells the
         // display size.
         {"TextSub:Join", "TextSub.Margins 0,0,0,0", "TextSub.Margins 0,0,0,0",
          "TextSub.Frame 320x240 0:0"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        assembly.outputs = 3;
        assembly.kind = row.kind;
        // Drops the lines written when the previous row's graph was released.
        SubtitleCalls();
        ASSERT_EQ(S_OK, Open());
        EXPECT_EQ(row.calls, SubtitleCalls());
        // The player keeps ownership; this pointer carries no reference of its own and is not
        // released.
        IBaseFilter* decoder = player->SubtitleDecoder();
        ASSERT_NE(nullptr, decoder);
        FILTER_INFO fi{};
        ASSERT_EQ(S_OK, decoder->QueryFilterInfo(&fi));
        if (fi.pGraph) fi.pGraph->Release();
        EXPECT_EQ(row.name, win32::Narrow(fi.achName));
        // Checks both ends of the connection, since a decoder could sit in the graph under the
        // right name and still be joined to nothing.
        EXPECT_EQ("Splitter", PeerName(decoder, PINDIR_INPUT));
        EXPECT_EQ("Video Mixing Renderer", PeerName(decoder, PINDIR_OUTPUT));
        EXPECT_EQ(row.kind, player->SubtitleDecoderKind());
        // Still connected: not replaced.
        EXPECT_EQ(E_UNEXPECTED, player->AddSubtitleDecoder());
        EXPECT_EQ(decoder, player->SubtitleDecoder());
        Release();
        // Letting the graph go also clears the player's pointer, so the next Open starts without a
        // decoder.
        EXPECT_EQ(nullptr, player->SubtitleDecoder());
    }

    // No subtitle pin: the decoder leaves again and the kind is cleared.
    assembly.outputs = 2;
    assembly.kind = kSubtitleDecoderPg;
    SubtitleCalls();
    ASSERT_EQ(S_OK, Open());
    // The decoder joins before it turns out that the splitter has no subtitle pin, so the journal
    // shows it entering and leaving. Open still succeeds.
    EXPECT_EQ((std::vector<std::string>{"PgSub:Join", "PgSub:Leave"}), SubtitleCalls());
    EXPECT_EQ(nullptr, player->SubtitleDecoder());
    EXPECT_EQ(kSubtitleDecoderNone, player->SubtitleDecoderKind());
    // An unconnected decoder is replaced; kind 0 leaves none; others are refused.
    player->SetSubtitleDecoderKind(kSubtitleDecoderSubpicture);
    EXPECT_EQ(S_OK, player->AddSubtitleDecoder());
    EXPECT_NE(nullptr, player->SubtitleDecoder());
    player->SetSubtitleDecoderKind(kSubtitleDecoderNone);
    EXPECT_EQ(S_OK, player->AddSubtitleDecoder());
    EXPECT_EQ(nullptr, player->SubtitleDecoder());
    // One join and one leave: the subpicture decoder came in unconnected, and asking again with
    // kind 0 took it out without adding another.
    EXPECT_EQ((std::vector<std::string>{"SubpicSub:Join", "SubpicSub:Leave"}), SubtitleCalls());
    for (int kind : {3, 5, -1}) {
        player->SetSubtitleDecoderKind(kind);
        EXPECT_EQ(E_INVALIDARG, player->AddSubtitleDecoder()) << kind;
    }
}

TEST(SubtitleMarginsTest, TheBlackMarginsLeaveTheTextInsideThePicture) {
    struct Row {
        bool record;
        VDMarginRecord margin;
        int dw, dh, vw, vh;
        std::array<INT, 4> expected;  // top, bottom, left, right
    };
    // Half the space around the picture, less the record's own margin in the order left, top,
    // right, bottom. In the third row (640 - 320) / 2 = 160 gives left 160 - 10 = 150 and right
    // 160 - 30 = 130, and (480 - 240) / 2 = 120 gives top 120 - 20 = 100 and bottom 120 - 40 = 80.
    // With an unknown width the half space is 0, so a margin of -10 gives left 10.
    const Row rows[] = {
        {false, {}, 640, 480, 320, 240, {0, 0, 0, 0}},
        {true, {0, 0, 0, 0, 0}, 640, 480, 320, 240, {120, 120, 160, 160}},
        {true, {10, 20, 30, 40, 0}, 640, 480, 320, 240, {100, 80, 150, 130}},
        {true, {200, 200, 200, 200, 0}, 640, 480, 320, 240, {0, 0, 0, 0}},  // below 1: 0
        {true, {-10, -10, 0, 0, 0}, -1, 480, 320, 240, {130, 120, 10, 0}},  // width unknown
        {true, {0, 0, 0, 0, 0}, 640, 480, 320, 0, {0, 0, 160, 160}},
    };
    for (const Row& row : rows) {
        // Filled with -1 so that a value left unwritten shows; without a record all four still
        // have to become 0.
        INT out[4] = {-1, -1, -1, -1};
        SubtitleMargins(row.record ? &row.margin : nullptr, row.dw, row.dh, row.vw, row.vh, out);
        EXPECT_EQ(row.expected, (std::array<INT, 4>{out[0], out[1], out[2], out[3]}));
    }
}

// ---------------------------------------------------------------------------
// The real parser and text decoder over a black clip: text in the
// renderer's picture only inside ffprobe's event times.

// Start and end of each event (ms) from ffprobe's "start,duration" lines.
std::vector<std::pair<int, int>> Events(const std::string& path) {
    std::vector<std::pair<int, int>> out;
    std::ifstream in(path);
    double start = 0, duration = 0;
    char comma = 0;
    // Reads number, comma, number until a line doesn't fit, so a missing file gives an empty list,
    // which ProbeEvents refuses. Adding 0.5 rounds to the nearest millisecond: 1004.9999 becomes
    // 1005 and not 1004.
    while (in >> start >> comma >> duration)
        out.push_back({static_cast<int>(start * 1000 + 0.5),
                       static_cast<int>((start + duration) * 1000 + 0.5)});
    return out;
}

class SubtitleChain : public RealModulesTest {
protected:
    void SetUp() override {
        RequireModules({"host_dshow_filters.so", "Subtitle.so", "Glyphcast.so"});
        // A skip or a fatal failure inside RequireModules only leaves that helper, so it has to be
        // checked before going on.
        if (IsSkipped() || HasFatalFailure()) return;
        std::string why;
        if (!testsupport::FindMedia("control_subs", "black.mp4", &clip, &why)) GTEST_SKIP() << why;
        // The clip's folder with its closing slash; the cue files and the lists of event times are
        // found next to it.
        media = clip.substr(0, clip.rfind('/') + 1);
        player = MakeWindowedPlayer(&sink, &window);
        ASSERT_NE(nullptr, player);
    }
    void TearDown() override { DropWindowedPlayer(player, &window, true); }

    // Pixels of the renderer's current picture brighter than the black
    // clip can be (-1: no picture).
    int BrightPixels() {
        IVMRWindowlessControl9* windowless = player->Windowless();
        BYTE* dib = nullptr;
        if (!windowless || FAILED(windowless->GetCurrentImage(&dib)) || !dib) return -1;
        BITMAPINFOHEADER header;
        std::memcpy(&header, dib, sizeof header);
        // The pixels are taken to follow the header directly, four bytes each, as in a 32-bit
        // picture without a colour table. The height may be negative for top-down rows, hence the
        // absolute value in the count.
        const BYTE* pixels = dib + header.biSize;
        const size_t count = static_cast<size_t>(header.biWidth) * std::abs(header.biHeight);
        int bright = 0;
        for (size_t i = 0; i < count; ++i) {
            const BYTE* p = pixels + i * 4;
            // All three colours have to be high, which fits the white text the tests ask for and
            // leaves out the dark pixels at the edges of letters.
            if (p[0] > 160 && p[1] > 160 && p[2] > 160) ++bright;
        }
        CoTaskMemFree(dib);
        return bright;
    }
    HRESULT PauseAt(int ms) {
        // Multiplied in 64 bits and passed on as two halves. 1500 ms is 15000000 and fits the low
        // half; from about 429.5 seconds on, the high half is needed too. This only seeks, so the
        // player has to be paused already to stay there.
        const LONGLONG target = ms * kMs;
        return static_cast<DShowPlayer*>(player)->Seek(static_cast<int>(static_cast<DWORD>(target)),
                                                       static_cast<int>(target >> 32),
                                                       AM_SEEKING_AbsolutePositioning, nullptr);
    }
    // Waits until the picture shows text, or shows none.
    bool WaitForText(bool shown, DWORD limitMs = 10000) {
        return PumpUntil(
            [&] {
                const int n = BrightPixels();
                // Between the two answers lies a gap: 1 to 20 bright pixels count neither as text
                // nor as none, and neither does -1 for no picture, so the wait goes on in those
                // cases.
                return shown ? n > 20 : n == 0;
            },
            limitMs);
    }
    // Waits until the graph's last state change has completed.
    bool Settle() {
        IMediaControl* control = nullptr;
        if (FAILED(player->Builder()->QueryInterface(IID_IMediaControl,
                                                     reinterpret_cast<void**>(&control))))
            return false;
        const bool settled = PumpUntil(
            [&] {
                OAFilterState state;
                // While a change is still under way, GetState returns another success code, so the
                // comparison has to be with S_OK and not through SUCCEEDED. The zero timeout makes
                // it return at once, and messages are handled between the tries.
                return control->GetState(0, &state) == S_OK;
            },
            10000);
        control->Release();
        return settled;
    }
    // Plays on to the position and pauses; about where it paused.
    int PlayTo(int ms) {
        // A seek or pause may still be under way, so it is left to finish before the graph runs
        // again.
        EXPECT_TRUE(Settle());
        EXPECT_TRUE(SUCCEEDED(player->SetPlayState(kStateRunning, 0)));
        // The result is not checked: if the position isn't reached in time, the value returned
        // below tells the caller where playback really stopped.
        PumpUntil(
            [&] {
                int at = 0;
                return SUCCEEDED(player->GetPositionMs(&at)) && at >= ms;
            },
            10000);
        EXPECT_TRUE(SUCCEEDED(player->SetPlayState(kStatePaused, 0)));
        EXPECT_TRUE(Settle());
        // Paused, the position is the picture on the screen.
        int at = -1;
        EXPECT_TRUE(SUCCEEDED(player->GetPositionMs(&at)));
        return at;
    }
    // 1 text due, 0 none, -1 too near an event's edge to tell.
    static int TextDue(const std::vector<std::pair<int, int>>& events, int at) {
        // For an event from 1000 to 3000 ms, 1200 gives -1, 2000 gives 1 and 3500 gives 0. An
        // event shorter than 800 ms has no moment that gives 1, so the test files need longer
        // ones, with gaps between them that are long enough as well.
        constexpr int kEdgeMs = 400;
        for (const auto& [start, end] : events) {
            if (at > start - kEdgeMs && at < start + kEdgeMs) return -1;
            if (at > end - kEdgeMs && at < end + kEdgeMs) return -1;
            if (at > start && at < end) return 1;
        }
        return 0;
    }
    // Pauses before, inside and after every event of the file, in time
    // order, and looks at the picture there. A loaded machine may pause
    // late: such a probe is played again from a little before, and fails
    // only when no attempt shows what is due.
    void ProbeEvents(const std::vector<std::pair<int, int>>& events) {
        ASSERT_FALSE(events.empty());
        // For events at 1000-3000 and 5000-7000 ms the probes are 400, 2000, 4000, 6000 and 7600:
        // 600 ms before the first, the middle of each event and each gap, and 600 ms after the
        // last. The 600 ms keep the outer probes clear of the 400 ms edges in TextDue.
        std::vector<int> probes = {events.front().first - 600};
        for (size_t i = 0; i < events.size(); ++i) {
            const auto [start, end] = events[i];
            probes.push_back((start + end) / 2);
            probes.push_back(i + 1 < events.size() ? (end + events[i + 1].first) / 2 : end + 600);
        }
        for (int ms : probes) {
            int due = -1, at = -1;
            bool seen = false;
            for (int attempt = 0; attempt < 3 && !seen; ++attempt) {
                if (attempt > 0) {
                    // Going back 300 ms lets playback run up to the probe again; without the seek
                    // it would start beyond it.
                    ASSERT_TRUE(SUCCEEDED(PauseAt(ms - 300)));
                }
                at = PlayTo(ms);
                due = TextDue(events, at);
                // What is due is judged from where playback really paused, not from the probe
                // asked for. A pause too near an edge gives -1 and counts as a failed attempt
                // without looking at the picture.
                seen = due >= 0 && WaitForText(due == 1, 4000);
            }
            EXPECT_TRUE(seen) << "paused at " << at << " ms for " << ms << " (text due: " << due
                              << "), " << BrightPixels() << " bright pixels";
        }
    }

    std::string clip, media;
    RecordingSink sink;
    GraphWindow window;
    CUMPlayer* player = nullptr;
};

TEST_F(SubtitleChain, TextShowsOnlyInsideTheEventsOfAnSrtAndAnAss) {
    nettest::TestServer server;
    ASSERT_TRUE(server.Start(media));
    struct Row {
        std::string source;
        const char* events;
        const char* extension;
    };
    // The third row loads the same ASS cues over HTTP, so its events match the second row's while
    // the filters read from a downloaded copy.
    const Row rows[] = {
        {media + "cues.srt", "cues.srt.events", ".srt"},
        {media + "cues.ass", "cues.ass.events", ".ass"},
        {server.Url("/ctype/application/x-ass/cues.ass"), "cues.ass.events", ".ass"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.source);
        ASSERT_EQ(S_OK, player->Open(Wide(clip).c_str(), nullptr, 0x00090000, 0));
        // Paused before the subtitle is added, because putting the filters into the graph must
        // leave the player in the state it was in.
        ASSERT_TRUE(SUCCEEDED(player->SetPlayState(kStatePaused, 0)));
        const std::vector<std::string> before = FilterNames(player->Builder());
        ASSERT_EQ(S_OK, player->AddExtSubtitle(Wide(row.source).c_str(), 0xFFFF, u"Sans", 0xFFFFFF,
                                               24, 0));
        EXPECT_EQ(kStatePaused, player->State());
        ProbeEvents(Events(media + row.events));

        ASSERT_EQ(S_OK, player->RemoveExternalSubtitle());
        EXPECT_EQ(before, FilterNames(player->Builder()));
        // Played through an event, the picture stays black.
        const auto first = Events(media + row.events).front();
        // Starts 300 ms before the first event and plays to its middle, where text would show if
        // the filters or their last picture were still in the chain.
        ASSERT_TRUE(SUCCEEDED(PauseAt(first.first - 300)));
        PlayTo((first.first + first.second) / 2);
        EXPECT_TRUE(WaitForText(false));
        // Removing the filters keeps the record, so it is dropped here; otherwise the next row's
        // Open would insert this row's subtitle again.
        EXPECT_EQ(S_OK, player->AddExtSubtitle(u"", 0, nullptr, 0, 0, 0));
        player->Close();
    }
}

// The player's own chain; the subtitle decoder kind set after the source
// side, where a program helper reports it (negative: as the source side
// left it).
class KindAfterSource final : public IGraphAssembly {
public:
    HRESULT BuildSourceGraph(DShowPlayer* player, LPCWSTR url, WCHAR* info, int networkType,
                             int networkKind, IBaseFilter** last, GUID* video,
                             GUID* audio) override {
        HRESULT hr = m_inner.BuildSourceGraph(player, url, info, networkType, networkKind, last,
                                              video, audio);
        // Set only after the inner source side has succeeded, so that it replaces whatever kind
        // was found there. A negative kind leaves that finding alone, as the disc rows need.
        if (SUCCEEDED(hr) && kind >= 0) player->SetSubtitleDecoderKind(kind);
        return hr;
    }
    HRESULT BuildDecoderGraph(DShowPlayer* player, IBaseFilter* last, const GUID* video,
                              const GUID* audio) override {
        return m_inner.BuildDecoderGraph(player, last, video, audio);
    }
    int kind = -1;

private:
    CPlayerAssembly m_inner;
};

TEST_F(SubtitleChain, EmbeddedStreamsReachTheMixerThroughTheirKindsDecoder) {
    struct Row {
        const char* name;
        const char* area;
        const char* location;
        int kind;  // set by the test; negative: by the open path
        const char* decoder;
        const char* upstream;
        bool sanitized;  // runs under the sanitizers
    };
    // The Matroska row gets its kind from the test; the two disc rows have to find theirs while
    // opening, so they also test that detection.
    const Row rows[] = {
        {"MKV text track", "control_subs", "text_track.mkv", kSubtitleDecoderText,
         "Text Subtitle Decoder", "Velquin Matroska Splitter", true},
        {"Blu-ray presentation graphics", "control", "bluray/bdmv", -1, "Velquin PG Decoder",
         "BDMV Source Filter", false},
        {"DVD sub-pictures", "control_subs", "dvd/disc", -1, "Velquin Subpicture Decoder",
         "DVD Source Filter", true},
    };
    KindAfterSource assembly;
    player->SetGraphAssembly(&assembly);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
#if defined(__SANITIZE_ADDRESS__)
        // The Blu-ray source loses its playlist table's stream lists (left
        // to its owner); a leak fails a sanitized run.
        if (!row.sanitized) continue;
#endif
        std::string location, why;
        if (!testsupport::FindMedia(row.area, row.location, &location, &why)) {
            // Missing media counts as a failure here, unlike the skip in SetUp, but the remaining
            // rows still run.
            ADD_FAILURE() << why;
            continue;
        }
        assembly.kind = row.kind;
        // Network type -1: probed, subtitles wanted.
        ASSERT_EQ(S_OK, player->Open(Wide(location).c_str(), nullptr, -1, 0));
        IBaseFilter* decoder = player->SubtitleDecoder();
        ASSERT_NE(nullptr, decoder);
        FILTER_INFO fi{};
        ASSERT_EQ(S_OK, decoder->QueryFilterInfo(&fi));
        if (fi.pGraph) fi.pGraph->Release();
        EXPECT_EQ(row.decoder, win32::Narrow(fi.achName));
        EXPECT_EQ(row.upstream, PeerName(decoder, PINDIR_INPUT));
        EXPECT_EQ("Video Mixing Renderer", PeerName(decoder, PINDIR_OUTPUT));
        // A decoder that is connected is not replaced; the refusal shows that the player itself
        // sees the connection.
        EXPECT_EQ(E_UNEXPECTED, player->AddSubtitleDecoder());
        player->Close();
    }
}

// A Matroska text track: the splitter's texts through the text decoder
// the player adds, in the picture only inside ffprobe's event times.
TEST_F(SubtitleChain, MkvTextTrackShowsOnlyInsideItsEvents) {
    KindAfterSource assembly;
    assembly.kind = kSubtitleDecoderText;
    player->SetGraphAssembly(&assembly);
    // Network type -1: probed, subtitles wanted.
    ASSERT_EQ(S_OK, player->Open(Wide(media + "text_track.mkv").c_str(), nullptr, -1, 0));
    ASSERT_NE(nullptr, player->SubtitleDecoder());
    // ProbeEvents plays forward from the current position to its first probe, so the clip is held
    // near its start until then.
    ASSERT_TRUE(SUCCEEDED(player->SetPlayState(kStatePaused, 0)));
    // The expected times come from the list stored beside the clip and not from the splitter under
    // test, so a shift in the splitter's times would show as a failed probe.
    ProbeEvents(Events(media + "text_track.mkv.events"));
    player->Close();
}
}  // namespace
