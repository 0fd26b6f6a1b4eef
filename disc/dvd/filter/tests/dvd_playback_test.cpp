// The DVD-Video source played end to end through the registered framework,
// the outside decoders and the stand-in renderers, set up the way the player
// control sets up a disc: pictures and sound equal what ffmpeg decodes from
// the title's cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dvdsource/dvd_video_ctrl.h"
#include "dvdnavbase/nav_filter.h"
#include "dvdengine/dvmc.h"
#include "outside_decoders/decoder_interfaces.h"
#include "testsupport/bytes.h"
#include "testsupport/media.h"
#include "testsupport/process.h"
#include "testsupport/render_file_test.h"
#include "win32/text.h"

namespace fs = std::filesystem;

namespace {

std::string Disc() { return testsupport::MediaPath("dvd", "disc"); }

// The bytes of a title's cells (first angle) as one program stream file.
std::string TitleCells(int title) {
    std::string path = testsupport::TempPath("dvd_play_title" + std::to_string(title) + ".vob");
    DvmcContext* c = DVMC_Init(win32::Utf8ToUtf16(Disc()).c_str());
    if (!c || !DVMC_Load(c) || !DVMC_SelectTitle(title, c, 0, 0, 255)) {
        DVMC_Free(c);
        return {};
    }
    const DvmcTitle& t = c->titles[title];
    std::string video;
    for (int part = 1; part <= 9; ++part) {
        char name[32];
        std::snprintf(name, sizeof name, "VTS_%02d_%d.VOB", t.titleSet, part);
        fs::path file = fs::path(Disc()) / "VIDEO_TS" / name;
        if (!fs::exists(file)) break;
        std::vector<uint8_t> bytes = testsupport::ReadBytes(file);
        video.append(bytes.begin(), bytes.end());
    }
    std::ofstream out(path, std::ios::binary);
    for (const DvdCell& cell : c->pgc->cells) {
        uint64_t first = uint64_t(cell.firstSector) * 2048,
                 end = uint64_t(cell.lastVobuEnd + 1) * 2048;
        if (end <= video.size()) out.write(video.data() + first, std::streamsize(end - first));
    }
    DVMC_Free(c);
    return path;
}

std::vector<std::string> FfmpegFrames(const std::string& file) {
    return testsupport::FrameChecksums(testsupport::RunCommand(
        "ffmpeg -v error -i '" + file +
        "' -map 0:v:0 -pix_fmt yuv420p -fps_mode passthrough -f framemd5 -"));
}

// ffmpeg's pictures from its accurate seek to `seconds` on: the first is
// the picture a seek there shows.
std::vector<std::string> FfmpegFramesFrom(const std::string& file, double seconds) {
    char at[32];
    std::snprintf(at, sizeof at, "%.3f", seconds);
    return testsupport::FrameChecksums(testsupport::RunCommand(
        std::string("ffmpeg -v error -ss ") + at + " -i '" + file +
        "' -map 0:v:0 -pix_fmt yuv420p -fps_mode passthrough -f framemd5 -"));
}

std::string FfmpegSound(const std::string& file, int audio) {
    char map[32];
    std::snprintf(map, sizeof map, "0:i:0x%x", 0x80 + audio);
    return testsupport::RunCommand("ffmpeg -v error -i '" + file + "' -map " + map + " -f s16le -");
}

// A stream's first time stamp in seconds, by its stream id; -1 when absent.
double StartTime(const std::string& file, int id) {
    std::istringstream lines(testsupport::RunCommand(
        "ffprobe -v error -show_entries stream=id,start_time -of csv=p=0 '" + file + "'"));
    for (std::string line; std::getline(lines, line);) {
        size_t comma = line.find(',');
        if (comma == std::string::npos) continue;
        if (std::stoi(line.substr(0, comma), nullptr, 16) == id)
            return std::stod(line.substr(comma + 1));
    }
    return -1;
}

// Seeks the graph to `at` (100 ns units).
void SeekGraph(IMediaSeeking* seeking, LONGLONG at) {
    EXPECT_EQ(seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr,
                                    AM_SEEKING_NoPositioning),
              S_OK);
}

// Pauses the graph (when it is not) and waits until every filter has cued:
// the renderers hold their first samples and the source has handed them on
// (until then it answers that it cannot cue, which may hide a renderer
// still on its way).
void AwaitCued(IMediaControl* control) {
    EXPECT_TRUE(SUCCEEDED(control->Pause()));
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kPlayLimitMs);
    OAFilterState state = State_Stopped;
    HRESULT hr = E_FAIL;
    while (std::chrono::steady_clock::now() < end && (hr = control->GetState(50, &state)) != S_OK)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(state, State_Paused);
}

// Where the seeks go: between title 0's key pictures of 1.44 s and 1.92 s,
// and off a picture's time (ffmpeg counts from the sound's first stamp, a
// few ms before the first picture's). ffmpeg's own seek in a program stream
// is exact there; at some other times it starts on the next key picture.
constexpr double kSeekSeconds = 1.5;
constexpr LONGLONG kSeekTime = 15000000;

class DvdPlayback : public testsupport::RenderFileTest {
protected:
    void SetUp() override {
        RenderFileTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(
            SetUpHost({"Opticnav.so"}, {"host_dshow_filters.so", "outside_decoders.so"}));
    }

    // The control's DVD set-up: the source added under its name, the folder
    // set, then a title or a title list; the video and audio pins rendered.
    // Plays without a clock to the end (after an optional graph seek).
    // The title changes the video decoder behind the source was told of.
    static LONG VideoDecoderNotifies(IBaseFilter* source) {
        LONG count = -1;
        IPin* pin = nullptr;
        IPin* peer = nullptr;
        PIN_INFO info{};
        if (source->FindPin(u"Video", &pin) == S_OK && pin->ConnectedTo(&peer) == S_OK &&
            peer->QueryPinInfo(&info) == S_OK && info.pFilter) {
            IVideoDecoderInfo* decoder = nullptr;
            info.pFilter->QueryInterface(IID_IVideoDecoderInfo, reinterpret_cast<void**>(&decoder));
            if (decoder) {
                decoder->GetNotifyCount(&count);
                decoder->Release();
            }
        }
        if (info.pFilter) info.pFilter->Release();
        if (peer) peer->Release();
        if (pin) pin->Release();
        return count;
    }

    LONG notifies_ = -1;

    // What a test does to the rendered graph before the run.
    using BeforeRun = std::function<void(IMediaControl*, IMediaSeeking*)>;

    testsupport::PlayedFile Play(const std::vector<DvdTitleSelection>& titles,
                                 const BeforeRun& beforeRun = {}) {
        testsupport::PlayedFile played;
        std::remove(frames_.c_str());
        std::remove(wav_.c_str());
        setenv("RAVO_AUDIO_CLOCKLESS", "1", 1);
        IGraphBuilder* graph = nullptr;
        EXPECT_EQ(host_.CreateGraph(&graph), S_OK);
        if (!graph) return played;
        IBaseFilter* source = nullptr;
        EXPECT_EQ(
            host_.Manager()->CreateInstance(CLSID_DvdVideoSource, nullptr, nullptr, 1,
                                            IID_IBaseFilter, reinterpret_cast<void**>(&source)),
            S_OK);
        IVQDVDVideoCtrl* ctrl = nullptr;
        if (source) {
            EXPECT_EQ(graph->AddFilter(source, u"DVD Source Filter"), S_OK);
            source->QueryInterface(IID_IVQDVDVideoCtrl, reinterpret_cast<void**>(&ctrl));
        }
        IMediaControl* control = nullptr;
        IMediaEvent* events = nullptr;
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
        graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
        played.render = E_FAIL;
        if (ctrl && control && events &&
            ctrl->SetDVDDirectory(win32::Utf8ToUtf16(Disc()).c_str()) == S_OK) {
            std::vector<DvdTitleSelection> list = titles;
            played.render = list.size() == 1 ? ctrl->SelectTitle(list[0].title, list[0].angle,
                                                                 list[0].audio, list[0].subpicture)
                                             : ctrl->SelectTitleEx(
                                                   static_cast<int32_t>(list.size()), list.data());
            for (const char16_t* name : {u"Video", u"Audio"}) {
                IPin* pin = nullptr;
                if (source->FindPin(name, &pin) != S_OK) continue;
                HRESULT hr = graph->Render(pin);
                if (FAILED(hr)) played.render = hr;
                pin->Release();
            }
        }
        if (played.render == S_OK) {
            IMediaFilter* clockless = nullptr;
            graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&clockless));
            if (clockless) {
                clockless->SetSyncSource(nullptr);
                clockless->Release();
            }
            if (beforeRun) {
                IMediaSeeking* seeking = nullptr;
                graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
                EXPECT_NE(seeking, nullptr);
                if (seeking) {
                    beforeRun(control, seeking);
                    seeking->Release();
                }
            }
            if (SUCCEEDED(control->Run()))
                played.end = testsupport::WaitForGraphEnd(events, testsupport::kPlayLimitMs);
            control->Stop();
            notifies_ = VideoDecoderNotifies(source);
        }
        if (ctrl) ctrl->Release();
        if (source) source->Release();
        if (events) events->Release();
        if (control) control->Release();
        graph->Release();
        played.pcm = testsupport::WaveData(testsupport::ReadBytes(wav_));
        played.frameLog = testsupport::ReadText(frames_);
        return played;
    }
};

DvdTitleSelection Title(int32_t title, uint8_t audio) {
    DvdTitleSelection s{};
    s.title = title;
    s.audio = audio;
    s.subpicture = 255;
    return s;
}

}  // namespace

TEST_F(DvdPlayback, TitlePicturesAndChosenSoundEqualFfmpegs) {
    // The second track: the choice reaches the pack filter.
    for (int audio : {1}) {
        SCOPED_TRACE("audio " + std::to_string(audio));
        const std::string cells = TitleCells(0);
        ASSERT_FALSE(cells.empty());
        const std::vector<std::string> frames = FfmpegFrames(cells);
        const std::string sound = FfmpegSound(cells, audio);
        ASSERT_FALSE(frames.empty());
        ASSERT_FALSE(sound.empty());
        testsupport::PlayedFile played = Play({Title(0, static_cast<uint8_t>(audio))});
        EXPECT_EQ(played.render, S_OK);
        EXPECT_EQ(played.end, EC_COMPLETE);
        EXPECT_EQ(testsupport::FrameChecksums(played.frameLog), frames);
        // Sound stamped before the title's first picture is cut, to the
        // sample: the played sound is the tail of ffmpeg's.
        ASSERT_LE(played.pcm.size(), sound.size());
        const size_t cut = sound.size() - played.pcm.size();
        const double early = StartTime(cells, 0x1E0) - StartTime(cells, 0x80 + audio);
        EXPECT_EQ(cut, size_t(std::lround(early * 48000)) * 2) << "mono, 16 bits";
        EXPECT_TRUE(std::equal(sound.begin() + cut, sound.end(), played.pcm.begin(),
                               played.pcm.end(), [](char a, uint8_t b) { return uint8_t(a) == b; }))
            << "cut " << cut;
    }
}

// A graph seek before the run: the reading starts at the key picture
// before the time, the pictures before it are decoded, not shown; what
// plays is ffmpeg's accurate seek to the end.
TEST_F(DvdPlayback, GraphSeekPlaysFromTheTargetPicture) {
    const std::string cells = TitleCells(0);
    const std::vector<std::string> frames = FfmpegFramesFrom(cells, kSeekSeconds);
    ASSERT_FALSE(frames.empty());
    testsupport::PlayedFile played =
        Play({Title(0, 0)},
             [](IMediaControl*, IMediaSeeking* seeking) { SeekGraph(seeking, kSeekTime); });
    EXPECT_EQ(notifies_, 0);
    EXPECT_EQ(played.render, S_OK);
    EXPECT_EQ(played.end, EC_COMPLETE);
    EXPECT_EQ(testsupport::FrameChecksums(played.frameLog), frames);
    EXPECT_FALSE(played.pcm.empty());
}

// A picture shown before the run (while stopped the way the player shows
// one: paused until it is drawn, then stopped; or paused, then sought):
// the run plays on from the position set to the title's end.
TEST_F(DvdPlayback, RunAfterAPictureShownBeforeItPlaysOn) {
    const std::string cells = TitleCells(0);
    const std::vector<std::string> all = FfmpegFrames(cells),
                                   fromTarget = FfmpegFramesFrom(cells, kSeekSeconds);
    ASSERT_FALSE(all.empty());
    ASSERT_FALSE(fromTarget.empty());
    auto showWhileStopped = [](IMediaControl* control) {
        AwaitCued(control);
        EXPECT_EQ(control->Stop(), S_OK);
    };
    struct Case {
        const char* name;
        BeforeRun steps;
        std::vector<std::string> shownBefore;  // what the run does not show again
        std::vector<std::string> played;
    } const cases[] = {
        {"shown while stopped, no seek",
         [&](IMediaControl* control, IMediaSeeking*) { showWhileStopped(control); },
         {all[0]},
         all},
        {"sought and shown while stopped",
         [&](IMediaControl* control, IMediaSeeking* seeking) {
             SeekGraph(seeking, kSeekTime);
             showWhileStopped(control);
         },
         {fromTarget[0]},
         fromTarget},
        {"paused, then sought",
         [&](IMediaControl* control, IMediaSeeking* seeking) {
             AwaitCued(control);
             SeekGraph(seeking, kSeekTime);
             AwaitCued(control);
         },
         {all[0]},
         fromTarget},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::PlayedFile played = Play({Title(0, 0)}, c.steps);
        EXPECT_EQ(played.render, S_OK);
        EXPECT_EQ(played.end, EC_COMPLETE);
        std::vector<std::string> expected = c.shownBefore;
        expected.insert(expected.end(), c.played.begin(), c.played.end());
        EXPECT_EQ(testsupport::FrameChecksums(played.frameLog), expected);
        EXPECT_FALSE(played.pcm.empty());
    }
}

// A two-entry title list plays the first title's pictures, then the
// second's (a clock restart inside it), to one completion.
TEST_F(DvdPlayback, TitleListPlaysItsEntriesInTurn) {
    std::vector<std::string> expected = FfmpegFrames(TitleCells(0));
    const std::vector<std::string> second = FfmpegFrames(TitleCells(1));
    ASSERT_FALSE(expected.empty());
    ASSERT_FALSE(second.empty());
    expected.insert(expected.end(), second.begin(), second.end());
    testsupport::PlayedFile played = Play({Title(0, 1), Title(1, 0)});
    EXPECT_EQ(played.render, S_OK);
    EXPECT_EQ(played.end, EC_COMPLETE);
    EXPECT_EQ(notifies_, 1) << "the decoder hears of the second title once";
    std::vector<std::string> got = testsupport::FrameChecksums(played.frameLog);
    EXPECT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < std::min(got.size(), expected.size()); ++i)
        if (got[i] != expected[i]) {
            ADD_FAILURE() << "first difference at picture " << i;
            break;
        }
}
