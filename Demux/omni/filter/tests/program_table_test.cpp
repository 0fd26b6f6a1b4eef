// The program list built from a hand-made input: the branches no real file
// reaches (program metadata without a service name) beside the common ones.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "program_table.h"

namespace omnitest {
namespace {

// An open input as the builder reads it: streams and programs set by hand,
// program metadata in real FFmpeg dictionaries.
class FakeInput {
public:
    explicit FakeInput(const omni::FfmpegEntries& ff) : ff_(ff) {}
    ~FakeInput() {
        for (AVProgram& p : programs_) ff_.av_dict_free(&p.metadata);
    }
    FakeInput(const FakeInput&) = delete;
    FakeInput& operator=(const FakeInput&) = delete;

    // A stream with its PID; audio with neither channels nor rate is dataless.
    void Stream(AVMediaType type, int pid, int channels = 2, int rate = 48000) {
        AVCodecParameters& par = params_.emplace_back();
        par.codec_type = type;
        par.ch_layout.nb_channels = type == AVMEDIA_TYPE_AUDIO ? channels : 0;
        par.sample_rate = type == AVMEDIA_TYPE_AUDIO ? rate : 0;
        AVStream& st = streams_.emplace_back();
        st.index = static_cast<int>(streams_.size()) - 1;
        st.id = pid;
        st.codecpar = &par;
        streamList_.push_back(&st);
    }
    // A program of streams; metadata entries as given (none: no dictionary).
    void Program(int number, std::vector<unsigned> streams,
                 std::vector<std::pair<const char*, const char*>> metadata = {}) {
        AVProgram& p = programs_.emplace_back();
        p.program_num = number;
        p.id = number;
        indexes_.push_back(std::move(streams));
        for (auto& [key, value] : metadata) ff_.av_dict_set(&p.metadata, key, value, 0);
        programList_.push_back(&p);
    }
    const AVFormatContext& Context() {
        for (size_t i = 0; i < programs_.size(); ++i) {
            programs_[i].stream_index = indexes_[i].data();
            programs_[i].nb_stream_indexes = static_cast<unsigned>(indexes_[i].size());
        }
        ctx_.streams = streamList_.data();
        ctx_.nb_streams = static_cast<unsigned>(streamList_.size());
        ctx_.programs = programList_.data();
        ctx_.nb_programs = static_cast<unsigned>(programList_.size());
        return ctx_;
    }

private:
    const omni::FfmpegEntries& ff_;
    std::deque<AVCodecParameters> params_;
    std::deque<AVStream> streams_;
    std::deque<AVProgram> programs_;
    std::deque<std::vector<unsigned>> indexes_;
    std::vector<AVStream*> streamList_;
    std::vector<AVProgram*> programList_;
    AVFormatContext ctx_{};
};

struct TrackSeen {
    int pid, index, kind, selected;
    std::string name;
    bool operator==(const TrackSeen&) const = default;
};

struct ProgramSeen {
    int index, number, selected;
    std::string name;  // "(null)" for a nameless program
    std::vector<TrackSeen> tracks;
    bool operator==(const ProgramSeen&) const = default;
};

std::vector<ProgramSeen> Seen(const demux::SplitterProgramInfo* table) {
    std::vector<ProgramSeen> seen;
    for (auto* p = table; p; p = p->next) {
        ProgramSeen ps{
            p->programIndex, p->programNumber, p->selected, p->name ? p->name : "(null)", {}};
        for (auto* t = p->firstTrack; t; t = t->next)
            ps.tracks.push_back(
                {t->streamId, t->streamIndex, t->kind, t->selected, t->name ? t->name : "(null)"});
        seen.push_back(ps);
    }
    return seen;
}

class ProgramTable : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(omni::BindingResult::Ready, binding_.Load()) << binding_.MissingName();
        input_ = std::make_unique<FakeInput>(binding_.Entries());
    }
    void TearDown() override {
        demux::FreeProgramTable(table_);
        input_.reset();
    }
    std::vector<ProgramSeen> Build(int video, int audio) {
        const HRESULT hr = omni::BuildProgramTable(
            input_->Context(), binding_.Entries().av_dict_get, video, audio, &table_);
        EXPECT_EQ(S_OK, hr);
        return Seen(table_);
    }

    omni::CFfmpegBinding binding_;
    std::unique_ptr<FakeInput> input_;
    demux::SplitterProgramInfo* table_ = nullptr;
};

constexpr int V = demux::kTrackVideo;
constexpr int A = demux::kTrackAudio;

// Names come from "service_name" when the program has metadata (none there:
// no name), else from the position; programs without streams or with a
// number of 0 are left out but keep their position.
TEST_F(ProgramTable, NamesNumbersAndTracks) {
    input_->Stream(AVMEDIA_TYPE_VIDEO, 0x100);            // 0
    input_->Stream(AVMEDIA_TYPE_AUDIO, 0x101);            // 1
    input_->Stream(AVMEDIA_TYPE_AUDIO, 0x102, 0, 0);      // 2: dataless
    input_->Stream(AVMEDIA_TYPE_SUBTITLE, 0x103);         // 3
    input_->Stream(AVMEDIA_TYPE_AUDIO, 0x104, 1, 44100);  // 4
    input_->Stream(AVMEDIA_TYPE_VIDEO, 0x200);            // 5
    input_->Stream(AVMEDIA_TYPE_AUDIO, 0x201);            // 6
    input_->Program(101, {0, 1, 2, 3, 4},
                    {{"service_provider", "Velquin"}, {"service_name", "News"}});
    input_->Program(0, {5, 6}, {{"service_name", "Numberless"}});
    input_->Program(303, {}, {{"service_name", "Empty"}});
    input_->Program(202, {6, 5, 9}, {{"service_provider", "Velquin"}});  // 9: no such stream
    input_->Program(404, {5});
    const std::vector<ProgramSeen> want = {
        {0,
         101,
         0,
         "News",
         {{0x100, 0, V, 0, "Video"}, {0x101, 1, A, 0, "Audio 1"}, {0x104, 4, A, 0, "Audio 2"}}},
        {3, 202, 1, "(null)", {{0x201, 6, A, 1, "Audio 1"}, {0x200, 5, V, 1, "Video"}}},
        {4, 404, 1, "Program 5", {{0x200, 5, V, 1, "Video"}}},
    };
    EXPECT_EQ(want, Build(5, 6));
}

// Without programs: one nameless node with every video and audio stream,
// the dataless audio too (only a program's table is known to be wrong).
TEST_F(ProgramTable, WithoutProgramsOneNamelessNode) {
    input_->Stream(AVMEDIA_TYPE_AUDIO, 1, 0, 0);
    input_->Stream(AVMEDIA_TYPE_DATA, 2);
    input_->Stream(AVMEDIA_TYPE_VIDEO, 3);
    const std::vector<ProgramSeen> want = {
        {0, 0, 1, "(null)", {{1, 0, A, 0, "Audio 1"}, {3, 2, V, 1, "Video"}}},
    };
    EXPECT_EQ(want, Build(2, -1));
}

}  // namespace
}  // namespace omnitest
