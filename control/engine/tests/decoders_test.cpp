// Behind the splitter, on journaling fakes: which decoders and renderers are
// added and told what, how the splitter's pins are wired, what is removed
// unused; then the picture's layout by resize mode and the selection border
// with its tracking thread.
#include <gtest/gtest.h>

#include <chrono>

#include "engine_env.h"
#include "journal_fakes.h"
#include "plovexengine/assembly.h"
#include "plovexengine/compositor.h"
#include "ui/gdi.h"

using namespace enginetest;

namespace {

// A mock splitter with the given outputs, then the player's decoder side.
class SplitterThenDecoders final : public IGraphAssembly {
public:
    // The ledger pointer is borrowed: the fixture owns it and keeps it alive while the opening
    // runs.
    SplitterThenDecoders(JournalLedger* ledger, int outputs, GUID video)
        : m_ledger(ledger), m_outputs(outputs), m_video(video) {}
    HRESULT BuildSourceGraph(DShowPlayer* player, LPCWSTR, WCHAR*, int, int, IBaseFilter** last,
                             GUID* video, GUID*) override {
        // No inputs and as many outputs as the row asks for. The log argument is null, so the
        // splitter's own calls stay out of the records the tests compare.
        splitter = MockFilter::Create("Splitter", 0, m_outputs, 0, nullptr);
        *last = splitter;
        *video = m_video;
        // The creation reference leaves through *last, and the graph takes its own on adding. That
        // second one keeps the raw splitter pointer usable in BuildDecoderGraph and later.
        return player->Builder()->AddFilter(splitter, u"Splitter");
    }
    // Lets the real assembly build the decoder side on the mock splitter, then records what came
    // of it before the player goes on with the opening.
    HRESULT BuildDecoderGraph(DShowPlayer* player, IBaseFilter* last, const GUID* video,
                              const GUID* audio) override {
        HRESULT hr = m_inner.BuildDecoderGraph(player, last, video, audio);
        // Copied right after the build, so whatever the rest of the opening writes to the ledger
        // stays out of the rows' comparison.
        journal = m_ledger->Journal();
        // Runs after a failed build as well, because the rows compare peers whatever the result. A
        // splitter with no outputs leaves the list empty.
        for (int i = 0; i < splitter->PinCount(); ++i) {
            IPin* peer = nullptr;
            PIN_INFO info{};
            std::string name = "-";
            // ConnectedTo and QueryPinInfo each hand out a reference, on the pin and on its
            // filter. An unconnected output fails the first call and keeps the name "-".
            if (SUCCEEDED(splitter->Output(i)->ConnectedTo(&peer)) &&
                SUCCEEDED(peer->QueryPinInfo(&info)) && info.pFilter) {
                // The cast holds because the filters behind the splitter are the ledger's mocks.
                // The name has to be copied before the Release below.
                name = static_cast<MockFilter*>(info.pFilter)->name;
                info.pFilter->Release();
            }
            // Outside the block above, since the pin may have been handed out even where its info
            // could not be read.
            if (peer) peer->Release();
            peers.push_back(name);
        }
        return hr;
    }

    MockFilter* splitter = nullptr;  // held by the graph
    std::vector<std::string> journal;
    // One entry per output in pin order, "-" for an output left unconnected.
    std::vector<std::string> peers;  // the filter each output reached

private:
    JournalLedger* m_ledger;
    int m_outputs;
    GUID m_video;
    CPlayerAssembly m_inner;
};

// The frame time counts units of 100 ns: 400000 is 40 ms, or 25 frames a second, which the layout
// test expects back as frameRate.
VIDEOINFOHEADER2 Picture(LONG width, LONG height, DWORD aspectX, DWORD aspectY) {
    VIDEOINFOHEADER2 v{};
    v.AvgTimePerFrame = 400000;
    v.dwBitRate = 1000000;
    v.dwPictAspectRatioX = aspectX;
    v.dwPictAspectRatioY = aspectY;
    v.bmiHeader.biWidth = width;
    v.bmiHeader.biHeight = height;
    return v;
}

class Decoders : public ::testing::Test {
protected:
    // The scripts are filled in before a medium is opened, so the fakes find them when the graph
    // is built. The mixer's destination is twice its native size, and the border test reckons with
    // that factor of two.
    void SetUp() override {
        ASSERT_EQ(S_OK, Bind());
        ledger = std::make_unique<JournalLedger>();
        FakeScript& video = ledger->Script("VideoDec");
        video.videoInfo = Picture(320, 240, 4, 3);
        FakeScript& mixer = ledger->Script("Vmr9");
        mixer.nativeWidth = 320;
        mixer.nativeHeight = 240;
        mixer.source = {0, 0, 320, 240};
        mixer.destination = {0, 0, 640, 480};
        Renew();
    }
    void TearDown() override { Drop(); }
    // Closes the medium while the sink is still attached, then detaches the sink and gives up the
    // last reference held here. With no player it does nothing, so Renew may follow an explicit
    // Drop.
    void Drop() {
        if (!player) return;
        player->CloseMedia();
        player->SetSink(nullptr);
        player->Release();
        player = nullptr;
    }
    // A fresh player: one medium each.
    void Renew() {
        Drop();
        player = CUMPlayer::Create(&sink);
        ASSERT_NE(nullptr, player);
    }
    // The assembly is a local of the test and is gone before TearDown closes the medium, so the
    // player may use it for the opening but not for the closing.
    HRESULT Open(SplitterThenDecoders* assembly) {
        player->SetGraphAssembly(assembly);
        return player->OpenMediaLocked(u"/media/clip", nullptr, -1, kNetLocalFile);
    }

    std::unique_ptr<JournalLedger> ledger;
    RecordingSink sink;
    CUMPlayer* player = nullptr;
};

TEST_F(Decoders, PinsReachTheDecodersInOrderAndWhatStaysUnusedGoes) {
    // What a build with the default video decoder writes, in order. The rows append their own
    // tail: the removal of unused filters, if any, and then the last video settings.
    const std::vector<std::string> defaults = {"VideoDec:Join",
                                               "VideoDec.Option 65532",
                                               "VideoDec.Param 0x1000002=1",
                                               "AudioDec:Join",
                                               "AudioDec.Option 17",
                                               "Vmr9:Join",
                                               "Vmr9.Mode 2",
                                               "Vmr9.Clip",
                                               "Vmr9.Aspect 0",
                                               "Vmr9.Compositor",
                                               "AudioRen:Join"};
    // Takes both lists by value, so defaults stays as it is for the next row.
    auto with = [](std::vector<std::string> a, std::vector<std::string> b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Row {
        const char* name;
        int outputs;
        // GUID_NULL leaves the choice to the engine, which adds VideoDec. A class id replaces it:
        // H265Dec joins in its place, without the Option and Param lines.
        GUID video;
        HRESULT result;
        std::vector<std::string> journal;
        std::vector<std::string> peers;
        // Checked only where the opening succeeds; in the row without outputs the value has no
        // effect.
        bool hasAudio;
        int decoderInputs = 1;  // more: a decoder can take a later pin too
    } rows[] = {
        {"video then audio",
         2,
         GUID_NULL,
         S_OK,
         with(defaults, {"VideoDec.Param 0x100006C", "Vmr9.Position 0,0,0,0"}),
         {"VideoDec", "AudioDec"},
         true},
        {"no audio: the audio decoder and renderer go",
         1,
         GUID_NULL,
         S_OK,
         with(defaults, {"AudioRen:Leave", "AudioDec:Leave", "VideoDec.Param 0x100006C",
                         "Vmr9.Position 0,0,0,0"}),
         {"VideoDec"},
         false},
        {"a prescribed decoder: no default and no parameters",
         1,
         CLSID_VelquinH265Decoder,
         S_OK,
         {"H265Dec:Join", "AudioDec:Join", "AudioDec.Option 17", "Vmr9:Join", "Vmr9.Mode 2",
          "Vmr9.Clip", "Vmr9.Aspect 0", "Vmr9.Compositor", "AudioRen:Join", "AudioRen:Leave",
          "AudioDec:Leave", "Vmr9.Position 0,0,0,0"},
         {"H265Dec"},
         false},
        // The second pin tries audio first, every later one subtitles,
        // audio, then video.
        {"the second and third pins go to the audio decoder first",
         3,
         GUID_NULL,
         S_OK,
         with(defaults, {"VideoDec.Param 0x100006C", "Vmr9.Position 0,0,0,0"}),
         {"VideoDec", "AudioDec", "AudioDec"},
         true,
         2},
        {"a splitter without outputs renders nothing",
         0,
         GUID_NULL,
         VFW_E_CANNOT_RENDER,
         defaults,
         {},
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The last medium's filters go before their journal does, and the
        // ledger in place goes back before the next one takes over.
        Drop();
        // Assigning a new ledger directly would construct it while the old one still lived, since
        // unique_ptr destroys its former object only on assignment. The reset forces the opposite
        // order.
        ledger.reset();
        ledger = std::make_unique<JournalLedger>();
        Renew();
        // SetUp's scripts went with the old ledger, so the picture has to be described again for
        // each row.
        ledger->Script("VideoDec").videoInfo = Picture(320, 240, 4, 3);
        // With two inputs each and three outputs, the first pin takes one input of VideoDec. The
        // second and third fill both of AudioDec, although VideoDec still has one free, which
        // shows that audio is tried before video.
        ledger->Script("VideoDec").inputs = row.decoderInputs;
        ledger->Script("AudioDec").inputs = row.decoderInputs;
        SplitterThenDecoders assembly(ledger.get(), row.outputs, row.video);
        // Result, journal and peers are compared for failing rows too: the one without outputs
        // must still have added the full default set before it gives up.
        EXPECT_EQ(row.result, Open(&assembly));
        EXPECT_EQ(row.journal, assembly.journal);
        EXPECT_EQ(row.peers, assembly.peers);
        if (SUCCEEDED(row.result)) {
            EXPECT_EQ(row.hasAudio, player->HasAudio());
            // The answer alone is checked, not the levels: S_OK with audio, E_NOTIMPL once the
            // audio branch has been removed.
            INT32 count = 0, levels[8];
            EXPECT_EQ(row.hasAudio ? S_OK : E_NOTIMPL, player->GetSoundLevel(&count, levels));
        }
    }
}

// One opened player serves all rows, as a layout needs no new medium. The source is 320 x 240 at
// 4:3, and each row sets a mode and a target and reads the position the mixer was given.
TEST_F(Decoders, TheResizeModePlacesThePicture) {
    SplitterThenDecoders assembly(ledger.get(), 2, GUID_NULL);
    ASSERT_EQ(S_OK, Open(&assembly));
    const VideoInfo& v = player->GetVideoInfo();
    EXPECT_EQ(320, v.displayWidth);
    EXPECT_EQ(240, v.displayHeight);
    EXPECT_DOUBLE_EQ(25.0, v.frameRate);
    // The positions are edges, not sizes. Keeping 4:3 in 640 x 360 gives a width of 360 * 4 / 3 =
    // 480 and margins of (640 - 480) / 2 = 80, so 80 to 560. In the 160 x 100 target at 10,10 the
    // width is 133 and the margin 13, both cut to whole pixels, so the picture spans 10 + 13 = 23
    // to 156.
    struct Row {
        int mode;
        RECT target;
        const char* placed;
    } rows[] = {
        {0, {0, 0, 640, 360}, "Position 0,0,640,360"},      // fills
        {1, {0, 0, 640, 360}, "Position 80,0,560,360"},     // keeps the aspect, height limits
        {1, {0, 0, 640, 960}, "Position 0,240,640,720"},    // width limits
        {4, {0, 0, 640, 360}, "Position 160,60,480,300"},   // natural size, centred
        {4, {0, 0, 160, 100}, "Position 0,0,160,100"},      // too small: fills
        {5, {10, 10, 170, 110}, "Position 23,10,156,110"},  // too small: keeps the aspect
        {5, {0, 0, 400, 300}, "Position 40,30,360,270"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        player->SetResizeModeValue(row.mode);
        EXPECT_EQ(S_OK, player->LayoutVideo(&row.target, 0));
        // Looks at the last journal line, so the placement must also be the last thing LayoutVideo
        // tells the mixer.
        EXPECT_EQ("Vmr9." + std::string(row.placed), ledger->Journal().back());
    }
}

// The border the tests put over the video: records its placements, from
// whichever thread they come.
class FakeBorder final : public CBorderWnd {
public:
    // The deferred flag tells the two sources apart: placements by the tracking thread carry true,
    // those made at once by a player call carry false.
    struct Placement {
        int x, y, width, height;
        bool deferred;
        bool operator==(const Placement& o) const {
            return x == o.x && y == o.y && width == o.width && height == o.height &&
                   deferred == o.deferred;
        }
    };
    // The counter belongs to the test and outlives the border, so destruction can be checked after
    // the border pointer has gone stale.
    explicit FakeBorder(std::atomic<int>* alive) : m_alive(alive) { ++*m_alive; }
    ~FakeBorder() override { --*m_alive; }
    bool Place(int x, int y, int width, int height, bool deferred) override {
        // The tracking thread may be adding placements while the test reads them.
        std::lock_guard<std::mutex> hold(m_lock);
        m_placements.push_back({x, y, width, height, deferred});
        return true;
    }
    void SetFrameColour(DWORD colour) override { frame = colour; }
    // Returns a copy made under the lock, so callers can walk it while the tracking thread goes on
    // adding.
    std::vector<Placement> Placements() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_placements;
    }
    std::atomic<DWORD> frame{0};

private:
    std::atomic<int>* m_alive;
    std::mutex m_lock;
    std::vector<Placement> m_placements;
};

TEST_F(Decoders, TheSelectionBorderFollowsTheBoxUntilItIsRemoved) {
    GraphWindow window, other;
    player->SetVideoWindow(window.Handle());
    std::atomic<int> alive{0};
    FakeBorder* border = nullptr;
    int made = 0;
    player->SetBorderWindowFactory([&](HWND owner) {
        // The first border must be made for the first window and any later one for the second;
        // made counts the calls along the way.
        EXPECT_EQ(made++ ? other.Handle() : window.Handle(), owner);
        // The player destroys what the factory returns. The test keeps a plain pointer, valid
        // until the next border is made or the box is removed.
        border = new FakeBorder(&alive);
        return border;
    });
    SplitterThenDecoders assembly(ledger.get(), 2, GUID_NULL);
    ASSERT_EQ(S_OK, Open(&assembly));
    // Video pixels 320 x 240 shown at twice their size from the origin.
    POINT origin{0, 0};
    // The border is placed in screen coordinates, so the expected positions start from the
    // window's client origin.
    ClientToScreen(window.Handle(), &origin);

    // Doubled, the edges 10,20,50,40 become 20,40,100,80: an offset of 20,40 and a size of 80 x
    // 40.
    const RECT box{10, 20, 50, 40};
    EXPECT_EQ(S_OK, player->SetSelectionBox(&box, kBoxDisplay, kBoxDisplay, 0x00112233));
    ASSERT_NE(nullptr, border);
    // The colour reaches the border with its outer two bytes swapped, 0x112233 arriving as
    // 0x332211.
    EXPECT_EQ(0x00332211u, border->frame.load());
    ASSERT_FALSE(border->Placements().empty());
    EXPECT_EQ((FakeBorder::Placement{origin.x + 20, origin.y + 40, 80, 40, false}),
              border->Placements().front());
    EXPECT_TRUE(player->IsTracking());

    // The tracking thread places it again, deferred, until it is stopped.
    const auto deferred = [&] {
        for (const auto& p : border->Placements())
            if (p.deferred) return true;
        return false;
    };
    // Messages are pumped while waiting, so the window keeps being served. The limit of ten
    // seconds bounds the wait and is not an expected delay.
    EXPECT_TRUE(PumpUntil(deferred, 10000));

    // A new layout places it at once, not only on the next round.
    const size_t before = border->Placements().size();
    // The same rectangle the mixer already reports as its destination, so the expected placement
    // does not change.
    const RECT whole{0, 0, 640, 480};
    EXPECT_EQ(S_OK, player->LayoutVideo(&whole, 0));
    const std::vector<FakeBorder::Placement> now = border->Placements();
    const FakeBorder::Placement atOnce{origin.x + 20, origin.y + 40, 80, 40, false};
    // The search starts after the earlier entries, because the very first placement was identical.
    // It looks through the rest rather than at the last one, as the tracking thread may have added
    // deferred placements in between.
    EXPECT_NE(now.end(), std::find(now.begin() + static_cast<long>(before), now.end(), atOnce));

    // The same colour without a rectangle changes nothing on screen.
    size_t placed = border->Placements().size();
    EXPECT_EQ(S_OK, player->SetSelectionBox(nullptr, kBoxDisplay, kBoxDisplay, 0x00112233));
    std::vector<FakeBorder::Placement> after = border->Placements();
    for (size_t i = placed; i < after.size(); ++i) EXPECT_TRUE(after[i].deferred);

    // A new video window gets a new border over it.
    player->SetVideoWindow(other.Handle());
    EXPECT_EQ(2, made);
    EXPECT_EQ(1, alive.load());
    EXPECT_EQ(0x00332211u, border->frame.load());
    EXPECT_FALSE(border->Placements().empty());

    // Removing the box ends the tracking in bound and destroys the border.
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(S_OK, player->RemoveRectBoxWithType(kSelectionBoxType));
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(7));
    EXPECT_FALSE(player->IsTracking());
    EXPECT_EQ(0, alive.load());
}

// The boxes through the player: answers, coordinates in video or display
// pixels, and the selection box and point reported in the mode asked.
TEST_F(Decoders, BoxesAnswerAndReportInVideoOrDisplayPixels) {
    const RECT any{1, 1, 5, 5};
    // Before a medium is open, adding a box is refused; the same call succeeds further down.
    EXPECT_EQ(E_NOTIMPL, player->AddRectBox(1, &any, kBoxDisplay, kBoxDisplay, 1, 1, 0, 1, 0));
    // 720 x 480 pictures shown 16:9: 853 x 480 display pixels.
    ledger->Script("VideoDec").videoInfo = Picture(720, 480, 16, 9);
    ledger->Script("Vmr9").nativeWidth = 720;
    ledger->Script("Vmr9").nativeHeight = 480;
    SplitterThenDecoders assembly(ledger.get(), 2, GUID_NULL);
    ASSERT_EQ(S_OK, Open(&assembly));
    // Fatal on purpose, as the numbers below rest on this width: 480 * 16 / 9 = 853.3, cut to 853.
    ASSERT_EQ(853, player->GetDisplayWidth());
    // Drops whatever the opening reported, so the first row sees its own report alone.
    sink.TakePositions();

    // The rows build on each other: the second repeats the first and so gets S_FALSE and no
    // report. Horizontal values scale by 853 / 720 and are cut, not rounded: 144 gives 170.6 and
    // so 170, 288 gives 341. Back again, 171 gives 144.3 and so 144. Vertical values stay, as both
    // heights are 480.
    struct Row {
        RECT rect;
        int in, out;
        HRESULT result;
        const char* report;  // null: none
    } const rows[] = {
        {{72, 48, 144, 96}, kBoxVideo, kBoxVideo, S_OK, "box 72,48,144,96"},
        {{72, 48, 144, 96}, kBoxVideo, kBoxVideo, S_FALSE, nullptr},  // nothing changed
        {{144, 96, 288, 192}, kBoxVideo, kBoxDisplay, S_OK, "box 170,96,341,192"},
        {{171, 96, 342, 192}, kBoxDisplay, kBoxVideo, S_OK, "box 144,96,288,192"},
        {{10, 20, 30, 40}, kBoxDisplay, kBoxDisplay, S_OK, "box 10,20,30,40"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.report ? row.report : "unchanged");
        EXPECT_EQ(row.result, player->AddRectBox(kSelectionBoxType, &row.rect, row.in, row.out, 1,
                                                 1, 0xFF, 1, 1));
        EXPECT_EQ(row.report ? std::vector<std::string>{row.report} : std::vector<std::string>{},
                  sink.TakePositions());
    }
    RECT got{};
    // The last row left 10,20,30,40 in display pixels; in video pixels 10 * 720 / 853 is 8.4 and
    // 30 is 25.3, so 8 and 25.
    EXPECT_EQ(S_OK, player->GetRectBox(kSelectionBoxType, &got, kBoxVideo));
    EXPECT_EQ((std::vector<LONG>{8, 20, 25, 40}),
              (std::vector<LONG>{got.left, got.top, got.right, got.bottom}));
    EXPECT_EQ(S_OK, player->GetRectBox(kSelectionBoxType, &got, kBoxDisplay));
    // The exact values return. Had the box been kept in video pixels, 8 and 25 would come back as
    // 9 and 29.
    EXPECT_EQ((std::vector<LONG>{10, 20, 30, 40}),
              (std::vector<LONG>{got.left, got.top, got.right, got.bottom}));
    EXPECT_EQ(E_INVALIDARG, player->GetRectBox(kSelectionBoxType, nullptr, kBoxVideo));
    // No box of type 2 has been added at this point.
    EXPECT_EQ(E_INVALIDARG, player->GetRectBox(2, &got, kBoxVideo));

    // Other boxes are kept but not reported; shown, hidden and removed by mask.
    EXPECT_EQ(S_OK, player->AddRectBox(1, &any, kBoxDisplay, kBoxDisplay, 1, 1, 0, 1, 0));
    EXPECT_EQ(S_OK, player->AddRectBox(2, &any, kBoxDisplay, kBoxDisplay, 1, 1, 0, 1, 0));
    EXPECT_TRUE(sink.TakePositions().empty());
    // Types are bits, so 3 addresses boxes 1 and 2 together. Repeating a call that has nothing
    // left to change answers S_FALSE, here and for both removals below.
    EXPECT_EQ(S_OK, player->ShowRectBox(3, 0));
    EXPECT_EQ(S_FALSE, player->ShowRectBox(3, 0));
    EXPECT_EQ(S_OK, player->RemoveRectBox(1, 1, 1));
    EXPECT_EQ(S_FALSE, player->RemoveRectBox(1, 1, 1));
    EXPECT_EQ(S_OK, player->RemoveRectBoxWithType(2 | kSelectionBoxType));
    EXPECT_EQ(S_FALSE, player->RemoveRectBoxWithType(2 | kSelectionBoxType));

    EXPECT_EQ(S_OK, player->ReportSelPoint(72, 48, kBoxVideo, kBoxDisplay, 7));
    // The way back loses a pixel through cutting: 72 becomes 85, but 85 * 720 / 853 = 71.7 gives
    // 71. The last argument comes through unchanged.
    EXPECT_EQ(S_OK, player->ReportSelPoint(85, 48, kBoxDisplay, kBoxVideo, 7));
    EXPECT_EQ(S_OK, player->ReportSelPoint(5, 6, kBoxVideo, kBoxVideo, 0));
    EXPECT_EQ((std::vector<std::string>{"point 85,48 7", "point 71,48 7", "point 5,6 0"}),
              sink.TakePositions());

    // A picture of unknown size: the coordinates pass unconverted.
    Drop();
    ledger.reset();
    // Nothing is scripted on this ledger, so VideoDec describes no picture and the size stays
    // unknown.
    ledger = std::make_unique<JournalLedger>();
    Renew();
    SplitterThenDecoders unknown(ledger.get(), 2, GUID_NULL);
    ASSERT_EQ(S_OK, Open(&unknown));
    sink.TakePositions();
    const RECT box{72, 48, 144, 96};
    // With the 720 x 480 picture above, this left edge of 72 would have been reported as 85.
    EXPECT_EQ(S_OK,
              player->AddRectBox(kSelectionBoxType, &box, kBoxVideo, kBoxDisplay, 1, 1, 0, 1, 1));
    EXPECT_EQ(S_OK, player->ReportSelPoint(72, 48, kBoxDisplay, kBoxVideo, 1));
    EXPECT_EQ((std::vector<std::string>{"box 72,48,144,96", "point 72,48 1"}),
              sink.TakePositions());
}

}  // namespace
