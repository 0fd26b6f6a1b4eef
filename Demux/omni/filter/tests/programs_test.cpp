// Programs of a transport stream: the tables of GetParameter 3 and 5 against
// ffprobe, switching with SetParameter 4, discarding other programs, and a
// program whose audio carries no packets.
#include <fstream>
#include <map>
#include <vector>

#include "omni_graph.h"
#include "testsupport/media.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace omnitest {
namespace {

// `ffprobe -show_programs -show_streams -of flat`: key to value, unquoted.
std::map<std::string, std::string> LoadFlat(const std::string& path) {
    // A file that cannot be opened gives an empty map; the callers then meet the gap as a 0 from
    // Number or as an exception from flat.at, which fails the test.
    std::map<std::string, std::string> flat;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        // The first equals sign splits the line, so a value may hold more of them. The line
        // programs.program.0.program_num=101 becomes the key programs.program.0.program_num with
        // the value 101.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string value = line.substr(eq + 1);
        // Only the opening quote is tested; the last character is dropped with it, which relies on
        // a quoted value being closed on the same line. Escapes inside the quotes stay as they
        // are.
        if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
        flat[line.substr(0, eq)] = value;
    }
    return flat;
}

// A missing key and "N/A" both count as 0, so a comparison through this helper expects the filter
// to report 0 for what ffprobe does not know.
int Number(const std::map<std::string, std::string>& flat, const std::string& key) {
    auto it = flat.find(key);
    if (it == flat.end() || it->second == "N/A") return 0;
    // Base 0 reads the prefix: "0x100" gives 256 and "101" gives 101, so PIDs in hex and plain
    // counts share this helper. Text that is no number throws.
    return static_cast<int>(std::stol(it->second, nullptr, 0));
}

// Frames per second times 100, cut to an integer: "30000/1001" gives 3000000 / 1001 = 2997. The
// text must have the form num/den; a denominator of 0 gives 0.
int Rate100(const std::string& rate) {
    const size_t slash = rate.find('/');
    const long long num = std::stoll(rate.substr(0, slash)),
                    den = std::stoll(rate.substr(slash + 1));
    return den > 0 ? static_cast<int>(num * 100 / den) : 0;
}

// Only the codecs named here can match. Another name gives -1 and not 0, because 0 is
// AV_CODEC_ID_NONE and would equal a codec the filter left unset.
int CodecNumber(const std::string& name) {
    if (name == "h264") return AV_CODEC_ID_H264;
    if (name == "mp2") return AV_CODEC_ID_MP2;
    return -1;
}

// Adds the filter's own parameter interface to the graph fixture, and holds one reference to it
// for the length of a test.
class Programs : public OmniGraphTest {
protected:
    // Call it once per test: a second call would overwrite the pointer that TearDown releases. It
    // may come before or after Load; the discard test needs it before.
    IOmnidemux* Od() {
        od_ = testsupport::QueryAs<IOmnidemux>(splitter, IID_IOmnidemux);
        return od_;
    }
    // The reference goes back before the base fixture takes down its own objects. The pointer is
    // still null when a test stopped or was skipped before calling Od().
    void TearDown() override {
        if (od_) od_->Release();
        OmniGraphTest::TearDown();
    }
    IOmnidemux* od_ = nullptr;
};

// Walks both linked tables by position and builds the ffprobe keys from the same positions, so
// order is checked as well as content. Program p and track t are looked up under
// programs.program.p.streams.stream.t.
TEST_F(Programs, TablesEqualFfprobe) {
    RAVO_MEDIA_OR_SKIP(path, "omni", "programs.ts");
    ASSERT_EQ(S_OK, Load(path));
    const auto flat = LoadFlat(path + ".flat");
    ASSERT_NE(nullptr, Od());
    demux::SplitterProgramInfo* programs = nullptr;
    ASSERT_EQ(S_OK, od_->GetParameter(OD_PROGRAM_INFO, reinterpret_cast<void**>(&programs)));
    demux::SplitterProgramInfo* again = nullptr;
    ASSERT_EQ(S_OK, od_->GetParameter(OD_PROGRAM_INFO, reinterpret_cast<void**>(&again)));
    EXPECT_EQ(programs, again);  // built once, kept by the filter

    int p = 0;
    for (demux::SplitterProgramInfo* node = programs; node; node = node->next, ++p) {
        SCOPED_TRACE("program " + std::to_string(p));
        const std::string key = "programs.program." + std::to_string(p) + ".";
        EXPECT_EQ(p, node->programIndex);
        EXPECT_EQ(Number(flat, key + "program_num"), node->programNumber);
        // Must stop the test here: the next comparison builds on std::string, which may not be
        // compared with a null pointer.
        ASSERT_NE(nullptr, node->name);
        EXPECT_EQ(flat.at(key + "tags.service_name"), node->name);
        EXPECT_EQ(p == 0 ? 1 : 0, node->selected);  // the first program plays
        int t = 0, audio = 0;
        for (demux::SplitterTrackInfo* track = node->firstTrack; track; track = track->next, ++t) {
            const std::string s = key + "streams.stream." + std::to_string(t) + ".";
            // Anything that is not video is expected to be audio, which holds only for a sample
            // whose programs carry just these two kinds.
            const bool video = flat.at(s + "codec_type") == "video";
            EXPECT_EQ(Number(flat, s + "id"), track->streamId);
            EXPECT_EQ(Number(flat, s + "index"), track->streamIndex);
            EXPECT_EQ(video ? demux::kTrackVideo : demux::kTrackAudio, track->kind);
            // Audio by its language where the stream has one, else numbered.
            const auto language = flat.find(s + "tags.language");
            // The count advances for audio that is then named by its language too, so an unnamed
            // track after a named one is expected as "Audio 2", not "Audio 1". Video leaves the
            // count alone.
            const std::string numbered = video ? "" : "Audio " + std::to_string(++audio);
            EXPECT_EQ(video                    ? std::string("Video")
                      : language != flat.end() ? language->second
                                               : numbered,
                      track->name);
            EXPECT_EQ(nullptr, track->reserved);
            EXPECT_EQ(p == 0 ? 1 : 0, track->selected);
        }
        // The loop ends with the filter's list, so tracks missing at its end show only in this
        // count.
        EXPECT_EQ(Number(flat, key + "nb_streams"), t);
    }
    EXPECT_EQ(2, p);

    demux::SplitterStreamList* streams = nullptr;
    ASSERT_EQ(S_OK, od_->GetParameter(OD_STREAM_INFO, reinterpret_cast<void**>(&streams)));
    p = 0;
    for (demux::SplitterStreamList* node = streams; node; node = node->next, ++p) {
        SCOPED_TRACE("stream list " + std::to_string(p));
        const std::string key = "programs.program." + std::to_string(p) + ".";
        EXPECT_EQ(Number(flat, key + "program_num"), node->programNumber);
        // The container's name is expected on the first node only; the nodes after it leave it
        // null.
        if (p == 0) {
            ASSERT_NE(nullptr, node->formatName);
            EXPECT_STREQ("mpegts", node->formatName);
        } else {
            EXPECT_EQ(nullptr, node->formatName);
        }
        int t = 0;
        for (demux::SplitterStreamEntry* e = node->firstEntry; e; e = e->next, ++t) {
            const std::string s = key + "streams.stream." + std::to_string(t) + ".";
            // ffprobe gives seconds as a decimal, the filter milliseconds. The cast cuts the
            // fraction, so "1.9999" becomes 1999; the tolerance of 1 below absorbs a filter that
            // rounds to 2000.
            const int duration = static_cast<int>(std::stod(flat.at(s + "duration")) * 1000);
            // The kind tells which record type the untyped pointer leads to, so it must be checked
            // before the cast; the other branch asserts audio for the same reason.
            if (e->kind == demux::kTrackVideo) {
                const auto* v = static_cast<const demux::SplitterVideoStreamInfo*>(e->record);
                EXPECT_EQ(Number(flat, s + "id"), v->streamId);
                EXPECT_EQ(CodecNumber(flat.at(s + "codec_name")), v->codec);
                EXPECT_NEAR(duration, v->duration, 1);
                EXPECT_EQ(Number(flat, s + "bit_rate"), v->bitRate);
                EXPECT_EQ(Rate100(flat.at(s + "r_frame_rate")), v->frameRate100);
                EXPECT_EQ(Number(flat, s + "width"), v->width);
                EXPECT_EQ(Number(flat, s + "height"), v->height);
                const std::string dar = flat.at(s + "display_aspect_ratio");
                EXPECT_EQ(dar, std::to_string(v->aspectX) + ":" + std::to_string(v->aspectY));
            } else {
                ASSERT_EQ(demux::kTrackAudio, e->kind);
                const auto* a = static_cast<const demux::SplitterAudioStreamInfo*>(e->record);
                EXPECT_EQ(Number(flat, s + "id"), a->streamId);
                EXPECT_EQ(CodecNumber(flat.at(s + "codec_name")), a->codec);
                EXPECT_NEAR(duration, a->duration, 1);
                EXPECT_EQ(Number(flat, s + "bit_rate"), a->bitRate);
                EXPECT_EQ(Number(flat, s + "channels"), a->channels);
                EXPECT_EQ(Number(flat, s + "sample_rate"), a->sampleRate);
                EXPECT_EQ(16, a->bitsPerSample);  // s16p
            }
        }
        EXPECT_EQ(Number(flat, key + "nb_streams"), t);
    }
    EXPECT_EQ(2, p);
}

// The two tables mark the lack of a program differently: the program table has number 0 and no
// name, the stream list has number -1.
TEST_F(Programs, AnInputWithoutProgramsIsOneNamelessProgram) {
    RAVO_MEDIA_OR_SKIP(path, "omni", "clip.mp4");
    ASSERT_EQ(S_OK, Load(path));
    ASSERT_NE(nullptr, Od());
    demux::SplitterProgramInfo* programs = nullptr;
    ASSERT_EQ(S_OK, od_->GetParameter(OD_PROGRAM_INFO, reinterpret_cast<void**>(&programs)));
    ASSERT_NE(nullptr, programs);
    EXPECT_EQ(nullptr, programs->next);
    EXPECT_EQ(0, programs->programNumber);
    EXPECT_EQ(nullptr, programs->name);
    ASSERT_NE(nullptr, programs->firstTrack);
    ASSERT_NE(nullptr, programs->firstTrack->next);
    demux::SplitterStreamList* streams = nullptr;
    ASSERT_EQ(S_OK, od_->GetParameter(OD_STREAM_INFO, reinterpret_cast<void**>(&streams)));
    ASSERT_NE(nullptr, streams);
    EXPECT_EQ(-1, streams->programNumber);
    EXPECT_STREQ("mov,mp4,m4a,3gp,3g2,mj2", streams->formatName);
}

// Programs without service descriptions carry no metadata: each is named
// by its position.
TEST_F(Programs, ProgramsWithoutServiceNamesAreNumbered) {
    RAVO_MEDIA_OR_SKIP(path, "omni", "nosdt.ts");
    ASSERT_EQ(S_OK, Load(path));
    ASSERT_NE(nullptr, Od());
    demux::SplitterProgramInfo* programs = nullptr;
    ASSERT_EQ(S_OK, od_->GetParameter(OD_PROGRAM_INFO, reinterpret_cast<void**>(&programs)));
    std::vector<std::pair<int, std::string>> got;
    for (demux::SplitterProgramInfo* p = programs; p; p = p->next)
        got.emplace_back(p->programNumber, p->name ? p->name : "(null)");
    // The numbers in the names count from 1, while programIndex counts from 0: the program at
    // position 0 is "Program 1".
    EXPECT_EQ((std::vector<std::pair<int, std::string>>{{101, "Program 1"}, {202, "Program 2"}}),
              got);
}

// Switching to program 202 while stopped: the pins carry its streams.
TEST_F(Programs, SwitchWhileStoppedPlaysTheOtherProgram) {
    RAVO_MEDIA_OR_SKIP(path, "omni", "programs.ts");
    ASSERT_EQ(S_OK, Load(path));
    const Reference ref = LoadReference(path);
    ASSERT_NE(nullptr, Od());
    // Program 0 does not exist here, so the call answers S_FALSE and the video stays on stream 0.
    demux::ProgramSwitchRequest nothing{0, 0, -1, -1, -1};
    EXPECT_EQ(S_FALSE, od_->SetParameter(OD_SWITCH_PROGRAM, &nothing));
    EXPECT_EQ(0, omni->VideoStream());
    // With -1 for both PIDs the program's own streams are taken: video 0x102 and audio 0x103.
    demux::ProgramSwitchRequest request{202, 202, -1, -1, -1};
    ASSERT_EQ(S_OK, od_->SetParameter(OD_SWITCH_PROGRAM, &request));
    EXPECT_EQ("0x102", ref.Field(omni->VideoStream(), "id"));
    EXPECT_EQ("0x103", ref.Field(omni->AudioStream(), "id"));
    demux::SplitterProgramInfo* programs = nullptr;
    // Fetched again after the switch, since the marks must have moved from the first node to the
    // second.
    ASSERT_EQ(S_OK, od_->GetParameter(OD_PROGRAM_INFO, reinterpret_cast<void**>(&programs)));
    ASSERT_NE(nullptr, programs->next);
    EXPECT_EQ(0, programs->selected);
    EXPECT_EQ(1, programs->next->selected);
    // Video PID -2 keeps the video; audio by its PID.
    demux::ProgramSwitchRequest audioOnly{101, 101, -2, 0x101, -1};
    // This leaves a mix: video 0x102 of program 202 beside audio 0x101 of program 101.
    ASSERT_EQ(S_OK, od_->SetParameter(OD_SWITCH_PROGRAM, &audioOnly));
    EXPECT_EQ("0x102", ref.Field(omni->VideoStream(), "id"));
    EXPECT_EQ("0x101", ref.Field(omni->AudioStream(), "id"));
    // Ends the mix before the pins are connected, so that both deliver program 202 below.
    ASSERT_EQ(S_OK, od_->SetParameter(OD_SWITCH_PROGRAM, &request));

    RenderOutputs();
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_TRUE(WaitAllEnded());
    ExpectSamplesArePackets(ref, omni->VideoStream(), Sink(u"Video")->Record());
    ExpectSamplesArePackets(ref, omni->AudioStream(), Sink(u"Audio")->Record());
}

// The player's record names a program by its position with number -1 (an
// index it was given); any stream keeps the one the program already plays.
TEST_F(Programs, ANegativeNumberSwitchesToTheProgramAtThePosition) {
    RAVO_MEDIA_OR_SKIP(path, "omni", "programs.ts");
    ASSERT_EQ(S_OK, Load(path));
    const Reference ref = LoadReference(path);
    ASSERT_NE(nullptr, Od());
    struct Step {
        demux::ProgramSwitchRequest request;
        HRESULT result;
        const char *video, *audio;
        int selectedProgram;  // the position marked in the program table
    } const steps[] = {
        {{-1, 0, -1, -1, -2}, S_OK, "0x100", "0x101", 0},     // already playing
        {{-1, 1, -1, -1, -2}, S_OK, "0x102", "0x103", 1},     // the second program
        {{-1, 2, -1, -1, -2}, S_FALSE, "0x102", "0x103", 1},  // no third: nothing asked
        {{-1, 0, -2, -1, -2}, S_OK, "0x102", "0x101", 0},     // audio only, video kept
        {{-1, 1, 0x102, 0x103, -2}, S_OK, "0x102", "0x103", 1},
    };
    // The steps depend on their order, as each starts from the streams the one before left. The
    // third gets S_FALSE and keeps the second's streams, and the fourth keeps that video while
    // taking the first program's audio.
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(&step - steps));
        // SetParameter takes a pointer to non-const data, so the constant table entry is copied.
        demux::ProgramSwitchRequest request = step.request;
        EXPECT_EQ(step.result, od_->SetParameter(OD_SWITCH_PROGRAM, &request));
        EXPECT_EQ(step.video, ref.Field(omni->VideoStream(), "id"));
        EXPECT_EQ(step.audio, ref.Field(omni->AudioStream(), "id"));
        demux::SplitterProgramInfo* programs = nullptr;
        ASSERT_EQ(S_OK, od_->GetParameter(OD_PROGRAM_INFO, reinterpret_cast<void**>(&programs)));
        int at = 0, selected = -1;
        // The last marked node wins, and -1 remains if none is marked. Expecting 0 therefore also
        // shows that the second program is unmarked, even after the audio-only step, where its
        // video still plays.
        for (demux::SplitterProgramInfo* node = programs; node; node = node->next, ++at)
            if (node->selected) selected = at;
        EXPECT_EQ(step.selectedProgram, selected);
    }
    // The pins deliver the second program's streams.
    RenderOutputs();
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_TRUE(WaitAllEnded());
    ExpectSamplesArePackets(ref, omni->VideoStream(), Sink(u"Video")->Record());
    ExpectSamplesArePackets(ref, omni->AudioStream(), Sink(u"Audio")->Record());
}

// DiscardUselessStreams (parameter 14) marks the other program's streams.
TEST_F(Programs, DiscardingLeavesOnlyTheChosenProgram) {
    RAVO_MEDIA_OR_SKIP(path, "omni", "programs.ts");
    ASSERT_NE(nullptr, Od());
    int on = 1;
    // Set before Load, so that the marks are already in place once the file is open.
    ASSERT_EQ(S_OK, od_->SetParameter(OD_SET_DISCARD_USELESS, &on));
    ASSERT_EQ(S_OK, Load(path));
    const AVFormatContext* ctx = omni->Context();
    // Streams 0 and 1 belong to the first program, 2 and 3 to the second; the checks by index
    // below rest on this layout.
    ASSERT_EQ(4u, ctx->nb_streams);
    EXPECT_EQ(AVDISCARD_DEFAULT, ctx->streams[0]->discard);
    EXPECT_EQ(AVDISCARD_DEFAULT, ctx->streams[1]->discard);
    EXPECT_EQ(AVDISCARD_ALL, ctx->streams[2]->discard);
    EXPECT_EQ(AVDISCARD_ALL, ctx->streams[3]->discard);
    demux::ProgramSwitchRequest request{202, 202, -1, -1, -1};
    ASSERT_EQ(S_OK, od_->SetParameter(OD_SWITCH_PROGRAM, &request));
    // Read through the context fetched before the switch: the marks change on the input that is
    // already open, without another Load.
    EXPECT_EQ(AVDISCARD_ALL, ctx->streams[0]->discard);
    EXPECT_EQ(AVDISCARD_DEFAULT, ctx->streams[3]->discard);
}

// A program whose audio stream has no packets: no audio pick from a file, a
// placeholder pin on a live source, and the stream stays out of the table.
TEST_F(Programs, AudioWithoutPackets) {
    RAVO_MEDIA_OR_SKIP(path, "omni", "noaudio.ts");
    ASSERT_EQ(S_OK, Load(path));
    EXPECT_EQ((std::vector<std::u16string>{u"Video"}), PinNames());
    EXPECT_EQ(-1, omni->AudioStream());
    ASSERT_NE(nullptr, Od());
    demux::SplitterProgramInfo* programs = nullptr;
    ASSERT_EQ(S_OK, od_->GetParameter(OD_PROGRAM_INFO, reinterpret_cast<void**>(&programs)));
    ASSERT_NE(nullptr, programs);
    ASSERT_NE(nullptr, programs->firstTrack);
    EXPECT_EQ(demux::kTrackVideo, programs->firstTrack->kind);
    EXPECT_EQ(nullptr, programs->firstTrack->next);

    int live = 1;
    // The same file is loaded a second time on the same filter; only the live setting differs, so
    // the changed pins come from it.
    ASSERT_EQ(S_OK, od_->SetParameter(OD_SET_LIVE, &live));
    ASSERT_EQ(S_OK, Load(path));
    ASSERT_EQ((std::vector<std::u16string>{u"Video", u"Audio"}), PinNames());
    auto* audio = static_cast<COmniOutputPin*>(omni->GetPin(1));
    // The placeholder has no stream behind it, yet it still offers a media type, so it can be
    // connected.
    EXPECT_EQ(-1, audio->StreamIndex());
    CMediaType mt;
    ASSERT_EQ(S_OK, audio->GetMediaType(0, &mt));
    EXPECT_EQ(MEDIASUBTYPE_MPEG2_AUDIO, mt.subtype);
    // A live source with a placeholder delivers nothing until a reset.
    RenderOutputs();
    ASSERT_EQ(S_OK, control->Run());
    // The video has packets but is held back as well, so the timed wait for a single sample must
    // fail.
    EXPECT_FALSE(Sink(u"Video")->WaitForSamples(1, 500));
    // Stopped by hand: with nothing delivered, this test cannot wait for the streams to end as the
    // others do.
    ASSERT_EQ(S_OK, control->Stop());
}

}  // namespace
}  // namespace omnitest
