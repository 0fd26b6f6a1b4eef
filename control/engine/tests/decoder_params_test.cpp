// The video decoder's parameter records: kept by the player across media,
// re-sent in order to each new default decoder, each setter's rules seen in
// the real outside decoder's journal, the cut-time intervals, the refresh
// and reconnect rules on a real paused or running graph, the frame rate,
// and images fetched locally and over loopback http.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "decoder_params.h"
#include "engine_env.h"
#include "outside_decoders/decoder_interfaces.h"
#include "testsupport/bytes.h"
#include "testsupport/media.h"
#include "testsupport/media_compare.h"
#include "testsupport/net/test_server.h"

using namespace enginetest;

namespace {

// The two colours mirror each other, so a setter that swapped red and blue would be seen in the
// journal's fields. The top byte is zero, which lets both fit an INT32 unchanged.
constexpr DWORD kRed = 0x00FF0000, kBlue = 0x000000FF;

// One journal entry in a form that can be compared. When record is false the decoder got a null
// for that code, which is how a setting is taken away. For list records nodes is the list's
// length.
struct Sent {
    DWORD code;
    bool record;
    int nodes;
    std::vector<INT32> fields;
    bool operator==(const Sent& o) const {
        return code == o.code && record == o.record && nodes == o.nodes && fields == o.fields;
    }
};
// GoogleTest finds this by the argument's type, so it has to stay in the same namespace as Sent.
// Without it a mismatch would be printed as raw bytes.
void PrintTo(const Sent& s, std::ostream* os) {
    *os << std::hex << "0x" << s.code << std::dec << (s.record ? " record" : " null") << " nodes "
        << s.nodes << " " << ::testing::PrintToString(s.fields);
}
Sent Null(DWORD code) { return {code, false, 0, {}}; }
Sent Record(DWORD code, std::vector<INT32> fields, int nodes = 0) {
    return {code, true, nodes, std::move(fields)};
}

// Gives each test a new player with a window, a folder of its own and a frame log. Tests read the
// decoder's journal to see what was sent, and count the log's frames to see what was shown.
// OpenClip is left to the test, since some set records before there is a medium.
class DecoderParamsTest : public RealModulesTest {
protected:
    void SetUp() override {
        RequireModules();
        // A skip or a fatal failure inside RequireModules leaves only that function, so SetUp has
        // to look for it and stop by itself.
        if (IsSkipped() || HasFatalFailure()) return;
        std::string why;
        if (!testsupport::FindMedia("control_params", "minute.mp4", &clip, &why))
            GTEST_SKIP() << why;
        // The images and the expected checksums lie beside the clip, so they are all found from
        // its folder.
        media = std::filesystem::path(clip).parent_path().string();
        folder = testsupport::FreshFolder("decoder_params");
        frameLog = folder + "/frames.txt";
        // Set before the player is made; FramesShown later counts the pictures written to this
        // file.
        setenv("RAVO_VMR_FRAMELOG", frameLog.c_str(), 1);
        player = MakeWindowedPlayer(&sink, &window);
        ASSERT_NE(nullptr, player);
    }
    // Runs after a skipped or failed SetUp as well, so player may still be null here. The variable
    // is removed so that a later test does not go on writing to this test's log.
    void TearDown() override {
        DropWindowedPlayer(player, &window, true);
        unsetenv("RAVO_VMR_FRAMELOG");
    }

    // Stopped, or running (a refresh then costs nothing: the graph waits
    // after every seek it is not running for).
    HRESULT OpenClip(int startMode = 0) {
        return player->Open(Wide(clip).c_str(), nullptr, -1, startMode);
    }
    std::u16string Image(const std::string& name) { return Wide(media + "/" + name); }
    size_t FileSize(const std::string& name) {
        return std::filesystem::file_size(media + "/" + name);
    }

    // What the current decoder was handed, from its journal.
    std::vector<Sent> Journal() {
        // An empty list comes back when there is no decoder or it offers no journal. A test that
        // expects nothing to be sent should therefore make sure that a medium is open.
        std::vector<Sent> out;
        IVideoDecoderJournal* journal = nullptr;
        IVideoDecoderControl* control = player->VideoDecoderControl();
        if (!control || FAILED(control->QueryInterface(__uuidof(IVideoDecoderJournal),
                                                       reinterpret_cast<void**>(&journal))))
            return out;
        LONG count = 0;
        journal->GetEntryCount(&count);
        for (LONG i = 0; i < count; ++i) {
            VDJournalEntry e{};
            if (journal->GetEntry(i, &e) != S_OK) break;
            Sent s{e.code, e.hadInput != FALSE, e.nodeCount, {}};
            // Copies the fields out, so the result stays valid after the journal interface is
            // released.
            s.fields.assign(e.fields, e.fields + e.fieldCount);
            out.push_back(s);
        }
        journal->Release();
        return out;
    }
    // What was sent since the last call.
    std::vector<Sent> Fresh() {
        std::vector<Sent> all = Journal();
        // A new decoder's journal may be shorter than the count last seen. The minimum keeps the
        // start inside the list, where it would otherwise lie past its end.
        std::vector<Sent> fresh(all.begin() + static_cast<ptrdiff_t>(std::min(m_seen, all.size())),
                                all.end());
        m_seen = all.size();
        return fresh;
    }
    // A new decoder's journal starts over: what it has now is not fresh.
    void SkipSent() { m_seen = Journal().size(); }
    // Counts the checksums in the frame log, so it grows with each picture logged, including one
    // shown again after a refresh.
    size_t FramesShown() {
        return testsupport::FrameChecksums(testsupport::ReadText(frameLog)).size();
    }
    // Asks the graph itself rather than the player, so that a test can see the two agree. -1 means
    // there was no graph to ask. GetState waits up to ten seconds for a change of state to finish.
    OAFilterState GraphState() {
        OAFilterState state = -1;
        IMediaControl* control = nullptr;
        if (player->Builder() && SUCCEEDED(player->Builder()->QueryInterface(
                                     IID_IMediaControl, reinterpret_cast<void**>(&control)))) {
            control->GetState(10000, &state);
            control->Release();
        }
        return state;
    }
    // Paused with a picture on screen.
    void PauseShowing() {
        // An assertion in this helper returns only from the helper; the calling test goes on after
        // the failure is recorded.
        ASSERT_TRUE(SUCCEEDED(player->SetPlayState(kStatePaused, kCallerPage)));
        ASSERT_TRUE(PumpUntil([&] { return FramesShown() > 0; }, 20000));
    }

    std::string clip, media, folder, frameLog;
    RecordingSink sink;
    GraphWindow window;
    CUMPlayer* player = nullptr;

private:
    // How many entries of the current journal Fresh or SkipSent has already passed over.
    size_t m_seen = 0;
};

// Everything is set in one order and expected in another: the aspect ratio is set seventh here but
// sent second. The order in the expected list belongs to the player, not to the calls.
TEST_F(DecoderParamsTest, EveryKeptRecordReachesEachNewDecoderInOrder) {
    // Set with no medium: only kept.
    EXPECT_EQ(S_OK, player->ApplyTrimout(8, 4, 56, 44));
    EXPECT_EQ(S_OK, player->ChangeBlackMargin(2, 4, 6, 8, kRed));
    // Corners go in, a size comes out: 1, 2, 11, 22 is sent as 1, 2, 10, 20. The trailing 1 in the
    // record marks the full alpha of 255.
    EXPECT_EQ(S_OK, player->ApplyMaskout(1, 2, 11, 22, 255, kBlue));
    EXPECT_EQ(S_OK, player->AddMosaicMaskEx(5, 6, 7, 8, 1, 9, 0, -1));
    // Text lengths in the record include the terminating zero: "hello" and "Arial" have five bytes
    // each and are sent as 6 and 6.
    EXPECT_EQ(S_OK, player->SetDisplayString(u"hello", u"Arial", 12, kRed, 200, kBlue, 100, 1, 2,
                                             30, 10, 64, 48, 0, 5000));
    EXPECT_EQ(S_OK, player->AddLogoImage(Image("logo.png").c_str(), 3, 4, 16, 16, 128));
    EXPECT_EQ(S_OK, player->ChangeAspectRatio(16, 9, 1, kBlue));
    EXPECT_EQ(S_OK, player->SetCutTimeImage(Image("logo.gif").c_str(), 0, 0, 16, 16, 255, 1));
    EXPECT_EQ(S_OK, player->AddCutTime(10000, 20000));

    // Image records carry the file's length in bytes, followed by its type: 2 for the PNG, 3 for
    // the GIF.
    const int png = static_cast<int>(FileSize("logo.png"));
    const int gif = static_cast<int>(FileSize("logo.gif"));
    const std::vector<Sent> expected = {
        Record(VDPARAM_INIT, {1}),
        Record(VDPARAM_ASPECT, {16, 9, 1, static_cast<INT32>(kBlue)}),
        Record(VDPARAM_LOGOS, {0, png, 2, 3, 4, 16, 16, 128, 0, 0}, 1),
        Record(VDPARAM_TEXT_OVERLAYS,
               {0, 6, 0, 6, 12, static_cast<INT32>(kRed), 200, static_cast<INT32>(kBlue), 100, 1, 2,
                30, 10, 64, 48, 0, 5000, 0},
               1),
        Record(VDPARAM_MOSAICS, {5, 6, 7, 8, 9, 0, 1, 0, -1}, 1),
        Record(VDPARAM_MASKOUT, {1, 2, 10, 20, 255, static_cast<INT32>(kBlue), 1}),
        Record(VDPARAM_TRIMOUT, {8, 4, 48, 40}),
        Record(VDPARAM_BLACK_MARGIN, {2, 4, 6, 8, static_cast<INT32>(kRed)}),
        Record(VDPARAM_LAST_SAMPLE, {}),
        Record(VDPARAM_CUT_IMAGES, {0, gif, 3, 0, 0, 16, 16, 255, 10000, 20000, 0}, 1),
    };
    // Two media in turn: each new decoder gets them all again.
    for (int medium = 0; medium < 2; ++medium) {
        SCOPED_TRACE(medium);
        ASSERT_EQ(S_OK, OpenClip());
        std::vector<Sent> sent = Journal();
        // The picture's own size comes from the decoder's output once it
        // is wired, so trims hold there too.
        EXPECT_EQ(expected, sent);
        EXPECT_EQ(S_OK, player->Close());
    }
}

// The steps share one player and run in order, so each starts from what the one before left
// behind; moving or removing one changes what later ones should send.
TEST_F(DecoderParamsTest, EachSetterSendsOnlyWhatChanged) {
    ASSERT_EQ(S_OK, OpenClip(1));
    // The trim steps take 64 by 48 for the whole picture, so another clip size would make them
    // meaningless.
    ASSERT_EQ(64, player->GetVideoInfo().videoWidth);
    SkipSent();
    const INT32 red = static_cast<INT32>(kRed), blue = static_cast<INT32>(kBlue);
    // Setting what is already set sends nothing. Removing nothing sends nothing either, but for
    // one unknown mosaic or logo it is an error. A new colour alone counts for a margin only if a
    // side is negative. Mosaics are told apart by position and time: (1, 1) with 0, -1 and (1, 1)
    // with 100, 200 are two entries, and width 0 removes the one that matches.
    struct Step {
        const char* what;
        // Kept as a function so that building the table calls nothing; the setters run one by one
        // in the loop below.
        std::function<HRESULT()> call;
        HRESULT result;
        // Empty means the decoder must not hear of the call at all.
        std::vector<Sent> sent;
    } steps[] = {
        {"aspect -100 with none set",
         [&] { return player->ChangeAspectRatio(0, 0, -100, 0); },
         S_OK,
         {}},
        {"aspect set",
         [&] { return player->ChangeAspectRatio(4, 3, 2, kRed); },
         S_OK,
         {Record(VDPARAM_ASPECT, {4, 3, 2, red})}},
        {"aspect removed",
         [&] { return player->ChangeAspectRatio(0, 0, -100, 0); },
         S_OK,
         {Null(VDPARAM_ASPECT)}},
        {"trim of the whole picture, none set",
         [&] { return player->ApplyTrimout(0, 0, 64, 48); },
         S_OK,
         {}},
        {"trim set",
         [&] { return player->ApplyTrimout(8, 8, 56, 40); },
         S_OK,
         {Record(VDPARAM_TRIMOUT, {8, 8, 48, 32})}},
        {"the same trim", [&] { return player->ApplyTrimout(8, 8, 56, 40); }, S_OK, {}},
        // The decoder now describes the trimmed picture: that is the whole one.
        {"trim of the whole picture removes it",
         [&] { return player->ApplyTrimout(0, 0, 48, 32); },
         S_OK,
         {Null(VDPARAM_TRIMOUT)}},
        {"margin set",
         [&] { return player->ChangeBlackMargin(4, 4, 4, 4, kRed); },
         S_OK,
         {Record(VDPARAM_BLACK_MARGIN, {4, 4, 4, 4, red})}},
        {"outer margin, new colour: unchanged",
         [&] { return player->ChangeBlackMargin(4, 4, 4, 4, kBlue); },
         S_OK,
         {}},
        {"inner margin",
         [&] { return player->ChangeBlackMargin(-2, 4, 4, 4, kRed); },
         S_OK,
         {Record(VDPARAM_BLACK_MARGIN, {-2, 4, 4, 4, red})}},
        {"inner margin, same colour",
         [&] { return player->ChangeBlackMargin(-2, 4, 4, 4, kRed); },
         S_OK,
         {}},
        {"inner margin, new colour",
         [&] { return player->ChangeBlackMargin(-2, 4, 4, 4, kBlue); },
         S_OK,
         {Record(VDPARAM_BLACK_MARGIN, {-2, 4, 4, 4, blue})}},
        {"margin removed",
         [&] { return player->ChangeBlackMargin(0, 0, 0, 0, kBlue); },
         S_OK,
         {Null(VDPARAM_BLACK_MARGIN)}},
        {"margin removed again",
         [&] { return player->ChangeBlackMargin(0, 0, 0, 0, kBlue); },
         S_OK,
         {}},
        {"translucent mask-out",
         [&] { return player->ApplyMaskout(2, 2, 10, 12, 128, kRed); },
         S_OK,
         {Record(VDPARAM_MASKOUT, {2, 2, 8, 10, 128, red, 0})}},
        {"the same mask-out",
         [&] { return player->ApplyMaskout(2, 2, 10, 12, 128, kRed); },
         S_OK,
         {}},
        {"opaque mask-out",
         [&] { return player->ApplyMaskout(2, 2, 10, 12, 255, kRed); },
         S_OK,
         {Record(VDPARAM_MASKOUT, {2, 2, 8, 10, 255, red, 1})}},
        {"mask-out removed",
         [&] { return player->ApplyMaskout(3, 2, 3, 12, 255, kRed); },
         S_OK,
         {Null(VDPARAM_MASKOUT)}},
        {"an unknown mosaic removed",
         [&] { return player->AddMosaicMaskEx(1, 1, 0, 0, 0, 8, 0, -1); },
         E_INVALIDARG,
         {}},
        {"mosaic added",
         [&] { return player->AddMosaicMaskEx(1, 1, 8, 8, 0, 4, 0, -1); },
         S_OK,
         {Record(VDPARAM_MOSAICS, {1, 1, 8, 8, 4, 0, 0, 0, -1}, 1)}},
        {"another time, another mosaic",
         [&] { return player->AddMosaicMaskEx(1, 1, 4, 4, 0, 4, 100, 200); },
         S_OK,
         {Record(VDPARAM_MOSAICS, {1, 1, 8, 8, 4, 0, 0, 0, -1}, 2)}},
        {"the first one changed",
         [&] { return player->AddMosaicMaskEx(1, 1, 9, 9, 1, 6, 0, -1); },
         S_OK,
         {Record(VDPARAM_MOSAICS, {1, 1, 9, 9, 6, 0, 1, 0, -1}, 2)}},
        {"the first one removed",
         [&] { return player->AddMosaicMaskEx(1, 1, 0, 9, 1, 6, 0, -1); },
         S_OK,
         {Record(VDPARAM_MOSAICS, {1, 1, 4, 4, 4, 0, 0, 100, 200}, 1)}},
        {"mosaics cleared",
         [&] { return player->ClearMosaicMask(); },
         S_OK,
         {Null(VDPARAM_MOSAICS)}},
        {"mosaics cleared again", [&] { return player->ClearMosaicMask(); }, S_OK, {}},
        {"an unknown logo removed",
         [&] { return player->AddLogoImage(Image("logo.png").c_str(), 0, 0, -1, 0, 0); },
         E_INVALIDARG,
         {}},
        {"a logo that cannot be read",
         [&] { return player->AddLogoImage(Image("absent.png").c_str(), 0, 0, 8, 8, 0); },
         E_INVALIDARG,
         {}},
        {"logos cleared with none",
         [&] { return player->AddLogoImage(u"", 0, 0, 0, 0, 0); },
         S_OK,
         {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(step.result, step.call());
        // Fresh also moves the mark on, so each step is compared only with what it sent itself.
        EXPECT_EQ(step.sent, Fresh());
        // Checked after every step because some of them, like the trims, change the picture's
        // size, and playback has to go on through that.
        EXPECT_EQ(kStateRunning, player->State());
    }
}

// Overlays pile up in one list that is sent whole each time. Empty or null text drops the list,
// and null is sent only if there was something to drop.
TEST_F(DecoderParamsTest, DisplayStringsAddOverlaysUntilAnEmptyOneClearsThem) {
    ASSERT_EQ(S_OK, OpenClip(1));
    SkipSent();
    EXPECT_EQ(E_INVALIDARG, player->SetDisplayString(u"x", u"Arial", 10, 0, 255, 0, 0, 0, 0, -1, 10,
                                                     0, 0, 0, 100));
    // The text render of this medium went first, made once.
    EXPECT_EQ(std::vector<Sent>{Record(VDPARAM_TEXT_RENDER, {})}, Fresh());
    // "é" is two bytes in the ANSI code page.
    EXPECT_EQ(S_OK, player->SetDisplayString(u"caf\u00e9", u"DejaVu", 10, kRed, 255, 0, 0, 1, 2, 3,
                                             4, 64, 48, 0, 100));
    // The second call sends both overlays, and the journal's fields still describe the first: 6
    // bytes for its text, not the 4 that "two" would take.
    EXPECT_EQ(S_OK, player->SetDisplayString(u"two", u"Arial", 11, kBlue, 128, 0, 0, 5, 6, 7, 8, 64,
                                             48, 100, 200));
    std::vector<Sent> sent = Fresh();
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ(
        Record(VDPARAM_TEXT_OVERLAYS,
               {0, 6, 0, 7, 10, static_cast<INT32>(kRed), 255, 0, 0, 1, 2, 3, 4, 64, 48, 0, 100, 0},
               1),
        sent[0]);
    EXPECT_EQ(VDPARAM_TEXT_OVERLAYS, sent[1].code);
    EXPECT_EQ(2, sent[1].nodes);
    EXPECT_EQ(6, sent[1].fields.at(1));  // overlays are appended, never replaced
    EXPECT_EQ(S_OK, player->SetDisplayString(u"", u"", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(std::vector<Sent>{Null(VDPARAM_TEXT_OVERLAYS)}, Fresh());
    // Null text means the same as empty text. The list is already gone, so this call sends
    // nothing.
    EXPECT_EQ(S_OK,
              player->SetDisplayString(nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(std::vector<Sent>{}, Fresh());

    // The next medium's first display string makes and sends a new one.
    ASSERT_EQ(S_OK, player->Close());
    ASSERT_EQ(S_OK, OpenClip(1));
    // Passes over what opening sent to the new decoder, so that only the display string's own
    // traffic is compared.
    SkipSent();
    EXPECT_EQ(S_OK, player->SetDisplayString(u"", u"", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    // Even a string that only clears makes the text render, although no overlay is left to draw.
    EXPECT_EQ(std::vector<Sent>{Record(VDPARAM_TEXT_RENDER, {})}, Fresh());
}

// The timed images over a 60 s medium: outside the cuts in mode 0, inside
// them otherwise; cuts reaching past the end stop at it.
TEST(CutTimeImages, IntervalsFollowTheModeAndTheDuration) {
    // Times are in milliseconds. With mode 0 and cuts at 10 to 20 s and 30 to 40 s, the image
    // shows in the three gaps, and the last gap ends at the duration of 60000. Without cuts mode 0
    // shows nothing, not the whole medium.
    struct Row {
        const char* what;
        int mode;
        std::vector<std::pair<int, int>> cuts;
        std::vector<std::pair<int, int>> shown;
    } rows[] = {
        {"mode 0",
         0,
         {{10000, 20000}, {30000, 40000}},
         {{0, 10000}, {20000, 30000}, {40000, 60000}}},
        {"mode 1", 1, {{10000, 20000}, {30000, 40000}}, {{10000, 20000}, {30000, 40000}}},
        {"mode 0, a cut from the start", 0, {{0, 10000}}, {{10000, 60000}}},
        {"mode 0, a cut past the end", 0, {{50000, 70000}}, {{0, 50000}}},
        {"mode 1, a cut past the end", 1, {{50000, 70000}}, {{50000, 60000}}},
        {"mode 1, cuts after the end", 1, {{60000, 70000}}, {}},
        {"mode 0, no cuts", 0, {}, {}},
    };
    // The nodes must point at these bytes themselves, not at a copy, so freeing the list must
    // leave them alone: they live on the stack.
    BYTE data[4] = {};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TimedEntry* cuts = nullptr;
        for (const auto& [begin, end] : row.cuts)
            ASSERT_EQ(S_OK, EditTimedEntry(&cuts, begin, end, nullptr, nullptr, 0, 0));
        const CutTimeImage image{data, 4, 2, 1, 2, 3, 4, 5, row.mode};
        // Starts true so that the builder has to clear it. An empty list is a valid answer, and
        // only this flag tells it from a failure.
        bool failed = true;
        VDTimedImageNode* list = BuildTimedImages(image, cuts, 60000, &failed);
        EXPECT_FALSE(failed);
        std::vector<std::pair<int, int>> shown;
        for (VDTimedImageNode* n = list; n; n = n->next) {
            shown.emplace_back(n->startMs, n->endMs);
            EXPECT_EQ(data, n->data);
            EXPECT_EQ(
                (std::vector<INT32>{4, 2, 1, 2, 3, 4, 5}),
                (std::vector<INT32>{n->size, n->type, n->x, n->y, n->width, n->height, n->alpha}));
        }
        EXPECT_EQ(row.shown, shown);
        // The images and the cuts are separate lists, and each is freed by its own function.
        FreeTimedImages(list);
        FreeTimedEntries(&cuts);
    }
}

// Follows one image and two cuts through both modes. A record needs both parts: cuts without an
// image send nothing, and when either part goes away the decoder gets null.
TEST_F(DecoderParamsTest, CutTimesOfAMinuteReachTheDecoderInBothModes) {
    ASSERT_EQ(S_OK, OpenClip(1));
    int duration = 0;
    player->GetDurations(nullptr, &duration);
    // The last interval in mode 0 ends at the medium's duration, so the clip has to be about a
    // minute long for the cuts to lie inside it.
    ASSERT_NEAR(60000, duration, 100);
    SkipSent();
    // Errors first: nothing to delete.
    EXPECT_EQ(E_INVALIDARG, player->SetCutTimeImage(u"", 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(E_INVALIDARG, player->AddCutTime(5000, 5000));
    EXPECT_EQ(E_INVALIDARG,
              player->SetCutTimeImage(Image("absent.png").c_str(), 0, 0, 8, 8, 255, 0));
    // Cut times alone are only kept.
    EXPECT_EQ(S_OK, player->AddCutTime(30000, 40000));
    // Added after the later cut on purpose. The records below start with this one, so the list is
    // kept in order of time.
    EXPECT_EQ(S_OK, player->AddCutTime(10000, 20000));
    EXPECT_EQ(std::vector<Sent>{}, Fresh());

    const int png = static_cast<int>(FileSize("logo.png"));
    // Mode 0 gives three intervals around the two cuts. The fields show the first of them, from 0
    // to 10000.
    EXPECT_EQ(S_OK, player->SetCutTimeImage(Image("logo.png").c_str(), 1, 2, 16, 16, 200, 0));
    EXPECT_EQ((std::vector<Sent>{
                  Record(VDPARAM_CUT_IMAGES, {0, png, 2, 1, 2, 16, 16, 200, 0, 10000, 0}, 3)}),
              Fresh());
    // The same image in mode 1 is sent again with two intervals, the cuts themselves, now starting
    // with 10000 to 20000.
    EXPECT_EQ(S_OK, player->SetCutTimeImage(Image("logo.png").c_str(), 1, 2, 16, 16, 200, 1));
    EXPECT_EQ((std::vector<Sent>{
                  Record(VDPARAM_CUT_IMAGES, {0, png, 2, 1, 2, 16, 16, 200, 10000, 20000, 0}, 2)}),
              Fresh());
    // A cut removed, then all of them.
    EXPECT_EQ(S_OK, player->AddCutTime(10000, 10000));
    // Equal times remove the cut that begins there and leave the one from 30000 to 40000. The same
    // form with 5000 failed above, as no cut began there.
    EXPECT_EQ((std::vector<Sent>{
                  Record(VDPARAM_CUT_IMAGES, {0, png, 2, 1, 2, 16, 16, 200, 30000, 40000, 0}, 1)}),
              Fresh());
    // A begin of -1 removes every cut. The image itself is still kept, as the next call shows by
    // removing it without an error.
    EXPECT_EQ(S_OK, player->AddCutTime(-1, 0));
    EXPECT_EQ((std::vector<Sent>{Null(VDPARAM_CUT_IMAGES)}), Fresh());
    // The image removed: null.
    EXPECT_EQ(S_OK, player->SetCutTimeImage(u"", 0, 0, 0, 0, 0, 0));
    // Null is sent again here although the decoder already had it; this setter does not compare
    // with what was sent before.
    EXPECT_EQ((std::vector<Sent>{Null(VDPARAM_CUT_IMAGES)}), Fresh());
}

// While paused no new frames flow, so a mask-out would stay unseen until playback went on. The
// player has to bring a new picture to the screen and still be paused afterwards.
TEST_F(DecoderParamsTest, ARecordSetWhilePausedShowsTheChangedPicture) {
    ASSERT_EQ(S_OK, OpenClip());
    PauseShowing();
    // Counted before the call, because the refresh may already log its picture while the setter
    // runs.
    const size_t before = FramesShown();
    EXPECT_EQ(S_OK, player->ApplyMaskout(0, 0, 8, 8, 255, kRed));
    EXPECT_TRUE(PumpUntil([&] { return FramesShown() > before; }, 20000))
        << "no new picture after " << before;
    EXPECT_EQ(kStatePaused, player->State());
    EXPECT_EQ(State_Paused, GraphState());
}

// A trim changes the size of the decoder's output, so the connection behind it has to be made
// anew. Checked once while paused and once while running; both the player's state and the graph's
// must come out as they went in.
TEST_F(DecoderParamsTest, AReshapingRecordReconnectsTheDecoderAndKeepsThePlayState) {
    ASSERT_EQ(S_OK, OpenClip());
    ASSERT_EQ(64, player->GetVideoInfo().videoWidth);
    PauseShowing();
    const size_t before = FramesShown();
    // The corners 8, 8 and 40, 32 leave 32 by 24 pixels, which the video information must show as
    // soon as the call returns.
    EXPECT_EQ(S_OK, player->ApplyTrimout(8, 8, 40, 32));
    EXPECT_EQ(32, player->GetVideoInfo().videoWidth);
    EXPECT_EQ(24, player->GetVideoInfo().videoHeight);
    EXPECT_EQ(kStatePaused, player->State());
    EXPECT_EQ(State_Paused, GraphState());
    EXPECT_TRUE(PumpUntil([&] { return FramesShown() > before; }, 20000));
    // The first picture again, as ffmpeg crops it.
    const std::vector<std::string> trimmed =
        testsupport::FrameChecksums(testsupport::ReadText(clip + ".trim.framemd5"));
    ASSERT_EQ(1u, trimmed.size());
    // The last picture logged has to be the trimmed one; earlier entries come from before the
    // trim.
    EXPECT_EQ(trimmed[0], testsupport::FrameChecksums(testsupport::ReadText(frameLog)).back());

    ASSERT_EQ(S_OK, player->SetPlayState(kStateRunning, kCallerPage));
    // The full 64 by 48 undoes the trim although the decoder describes a 32 by 24 picture at this
    // point.
    EXPECT_EQ(S_OK, player->ApplyTrimout(0, 0, 64, 48));
    EXPECT_EQ(64, player->GetVideoInfo().videoWidth);
    EXPECT_EQ(48, player->GetVideoInfo().videoHeight);
    EXPECT_EQ(kStateRunning, player->State());
    EXPECT_EQ(State_Running, GraphState());
}

// With no medium open the player answers 25; once the clip is open, its own rate of 5 takes over.
TEST_F(DecoderParamsTest, TheFrameRateComesFromTheDecoderElseTheDescription) {
    EXPECT_DOUBLE_EQ(25.0, player->GetFrameRate());
    ASSERT_EQ(S_OK, OpenClip());
    EXPECT_DOUBLE_EQ(5.0, player->GetFrameRate());
}

// Logos are told apart by their address. Adding one under a known address changes that entry in
// place, so the list stays at two nodes when the GIF moves from 1, 2 to 5, 6.
TEST_F(DecoderParamsTest, LogosComeFromFilesAndFromALoopbackServer) {
    nettest::TestServer server;
    ASSERT_TRUE(server.Start(media));
    ASSERT_EQ(S_OK, OpenClip(1));
    SkipSent();
    const int png = static_cast<int>(FileSize("logo.png"));
    const int gif = static_cast<int>(FileSize("logo.gif"));
    const std::u16string remote = server.WUrl("/files/logo.gif");
    EXPECT_EQ(S_OK, player->AddLogoImage(remote.c_str(), 1, 2, 16, 16, 255));
    EXPECT_EQ(S_OK, player->AddLogoImage(Image("logo.png").c_str(), 3, 4, 8, 8, 128));
    // The same URL moves its logo without fetching again.
    server.Stop();
    EXPECT_EQ(S_OK, player->AddLogoImage(remote.c_str(), 5, 6, 16, 16, 64));
    // A height of -1 removes the logo with this address only; the PNG is then the one node left.
    EXPECT_EQ(S_OK, player->AddLogoImage(remote.c_str(), 0, 0, 16, -1, 0));
    EXPECT_EQ((std::vector<Sent>{
                  Record(VDPARAM_LOGOS, {0, gif, 3, 1, 2, 16, 16, 255, 0, 0}, 1),
                  Record(VDPARAM_LOGOS, {0, gif, 3, 1, 2, 16, 16, 255, 0, 0}, 2),
                  Record(VDPARAM_LOGOS, {0, gif, 3, 5, 6, 16, 16, 64, 0, 0}, 2),
                  Record(VDPARAM_LOGOS, {0, png, 2, 3, 4, 8, 8, 128, 0, 0}, 1),
              }),
              Fresh());
    // A null address, like an empty one, drops all logos, and the decoder gets null.
    EXPECT_EQ(S_OK, player->AddLogoImage(nullptr, 0, 0, 0, 0, 0));
    EXPECT_EQ((std::vector<Sent>{Null(VDPARAM_LOGOS)}), Fresh());
}

// An image typed by its bytes first, then by the content type the server
// reports, then by its extension.
TEST_F(DecoderParamsTest, FetchedImagesAreTypedByBytesThenContentTypeThenExtension) {
    // A valid big-endian TIFF header whose bytes are recognised but give no type. The type then
    // has to come from the content type or the ".tif" name, and be.bin, which has neither, stays
    // at 0.
    const std::vector<uint8_t> bigTiff = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0};
    ASSERT_TRUE(testsupport::WriteBytes(folder + "/be.bin", bigTiff));
    ASSERT_TRUE(testsupport::WriteBytes(folder + "/be.tif", bigTiff));
    ASSERT_TRUE(testsupport::WriteBytes(folder + "/empty.png", std::vector<uint8_t>{}));
    // Its bytes say GIF, so type 3 must win even when the server calls it image/jpeg.
    std::filesystem::copy_file(media + "/logo.gif", folder + "/logo.gif");
    {
        // Bigger than the largest image: refused without being read.
        std::ofstream big(folder + "/huge.png", std::ios::binary);
        // Writing one byte beyond 128 MiB makes the file that long without writing the gap: the
        // position is 134217729, the length 134217730.
        big.seekp((128LL << 20) + 1);
        big.put(0);
    }
    nettest::TestServer server;
    ASSERT_TRUE(server.Start(folder));
    const std::string l = folder + "/";
    // An empty file was found but has no content, hence E_UNEXPECTED; a missing or oversized file,
    // an empty address and the ftp, file and data schemes are all E_INVALIDARG. Size and type are
    // 0 in each of these.
    struct Row {
        std::string url;
        HRESULT result;
        int type;
        int size;
    } rows[] = {
        {server.Url("/ctype/image/jpeg/logo.gif"), S_OK, 3, static_cast<int>(FileSize("logo.gif"))},
        {server.Url("/ctype/image/tiff/be.bin"), S_OK, 5, 12},
        {server.Url("/files/be.tif"), S_OK, 5, 12},
        {server.Url("/files/be.bin"), S_OK, 0, 12},
        {l + "be.tif", S_OK, 5, 12},
        {l + "be.bin", S_OK, 0, 12},
        {l + "logo.gif", S_OK, 3, static_cast<int>(FileSize("logo.gif"))},
        {l + "empty.png", E_UNEXPECTED, 0, 0},
        {l + "absent.png", E_INVALIDARG, 0, 0},
        {l + "huge.png", E_INVALIDARG, 0, 0},
        {"", E_INVALIDARG, 0, 0},
        {"ftp://127.0.0.1/be.tif", E_INVALIDARG, 0, 0},
        {"file://" + l + "be.tif", E_INVALIDARG, 0, 0},
        {"data:image/png;base64,AAAA", E_INVALIDARG, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        // Starts at -1 so that a failing fetch has to write zeros rather than leave the caller's
        // values alone.
        int size = -1, type = -1;
        void* data = nullptr;
        EXPECT_EQ(row.result, player->FetchImage(&size, &type, Wide(row.url).c_str(), &data));
        EXPECT_EQ(row.type, type);
        EXPECT_EQ(row.size, size);
        EXPECT_EQ(row.result == S_OK, data != nullptr);
        // The bytes belong to the caller, who frees them with free; after a failure the pointer is
        // null and this does nothing.
        std::free(data);
        // Without an out pointer for the data: still sized and typed.
        if (row.result == S_OK) {
            EXPECT_EQ(S_OK, player->FetchImage(&size, &type, Wide(row.url).c_str(), nullptr));
            EXPECT_EQ(row.type, type);
        }
    }
    // "https:" goes the web's way, not to a folder named "https:".
    const std::string closed = "127.0.0.1:1/be.tif";
    const HRESULT http =
        player->FetchImage(nullptr, nullptr, Wide("http://" + closed).c_str(), nullptr);
    EXPECT_NE(S_OK, http);
    // E_INVALIDARG is what a bad path gives, so any other error shows that a connection was tried.
    // Both schemes must fail alike.
    EXPECT_NE(E_INVALIDARG, http);
    EXPECT_EQ(http,
              player->FetchImage(nullptr, nullptr, Wide("https://" + closed).c_str(), nullptr));
}

// The answer tells whether the bytes were recognised, the type which format they are. A JPEG needs
// ten bytes, with "JFIF" or "Exif" at offset 6 or "JFXX" at offset 4; one byte less gives 0. PNG,
// BMP, GIF and little-endian TIFF are known from four.
TEST(ImageSignature, TheFirstBytesTellTheType) {
    struct Row {
        std::vector<uint8_t> bytes;
        int answer;
        int type;
    } rows[] = {
        {{0x89, 'P', 'N', 'G'}, 1, 2},
        {{'B', 'M', 0, 0}, 1, 1},
        {{'G', 'I', 'F', '8'}, 1, 3},
        {{0x49, 0x49, 0x2A, 0}, 1, 5},
        {{0x4D, 0x4D, 0, 0x2A}, 0, 0},  // big-endian TIFF: too short to tell
        {{0x4D, 0x4D, 0, 0x2A, 0, 0, 0, 8, 0, 0}, 1, 0},
        {{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F'}, 1, 4},
        {{0xFF, 0xD8, 0xFF, 0xE1, 0, 16, 'E', 'x', 'i', 'f'}, 1, 4},
        {{0xFF, 0xD8, 0xFF, 0xE0, 'J', 'F', 'X', 'X', 0, 0}, 1, 4},
        {{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I'}, 0, 0},
        {{'G', 'I', 'F'}, 0, 0},
        {{}, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.bytes));
        // Must be written even when nothing is recognised: those rows expect 0, not the -1 set
        // here.
        int type = -1;
        EXPECT_EQ(row.answer, DShowPlayer::ImageSignatureType(
                                  row.bytes.data(), static_cast<int>(row.bytes.size()), &type));
        EXPECT_EQ(row.type, type);
    }
    // A null buffer is answered with 0 whatever length is claimed, and the type pointer may be
    // null as well.
    EXPECT_EQ(0, DShowPlayer::ImageSignatureType(nullptr, 16, nullptr));
}

}  // namespace
