// IMXFSplitter's tables and program switching, IMultiStreamDemuxer's pins.
#include <libavcodec/codec_id.h>

#include "mxf_test_support.h"
#include "mxf_graph.h"

namespace {

using demux::ProgramSwitchRequest;
using demux::SplitterAudioStreamInfo;
using demux::SplitterProgramInfo;
using demux::SplitterStreamList;
using demux::SplitterVideoStreamInfo;
using mxfgraph::MxfGraphTest;
using mxftest::MediaPath;

// Opens one file with a video and an audio track and holds both private interfaces of the splitter
// for the test body.
class MxfParameters : public MxfGraphTest {
protected:
    void SetUp() override {
        MxfGraphTest::SetUp();
        // A failed ASSERT inside Open only leaves Open; this wrapper makes it end the set-up too.
        ASSERT_NO_FATAL_FAILURE(Open(MediaPath("op1a_mpeg2.mxf")));
        params = mxfgraph::Query<IMXFSplitter>(splitter, IID_IMXFSplitter);
        demuxer = mxfgraph::Query<IMultiStreamDemuxer>(splitter, IID_IMultiStreamDemuxer);
        ASSERT_TRUE(params && demuxer);
    }
    void TearDown() override {
        // TearDown runs even after a failed SetUp, so either pointer may still be null. Both are
        // released before the base takes the graph down.
        if (params) params->Release();
        if (demuxer) demuxer->Release();
        MxfGraphTest::TearDown();
    }
    SplitterProgramInfo* Programs() {
        void* p = nullptr;
        // An EXPECT, because ASSERT cannot be used in a function that returns a value; callers get
        // null if the request failed.
        EXPECT_EQ(S_OK, params->GetParameter(kMxfProgramTable, &p));
        return static_cast<SplitterProgramInfo*>(p);
    }
    IMXFSplitter* params = nullptr;
    IMultiStreamDemuxer* demuxer = nullptr;
};

TEST_F(MxfParameters, TablesAreBuiltOnceAndDescribeTheTracks) {
    SplitterProgramInfo* program = Programs();
    ASSERT_NE(nullptr, program);
    // A second request must hand out the same pointer, not an equal copy.
    EXPECT_EQ(program, Programs());
    EXPECT_EQ(0, program->programIndex);
    EXPECT_EQ(1, program->selected);
    EXPECT_EQ(nullptr, program->next);
    std::vector<std::string> names;
    for (auto* t = program->firstTrack; t; t = t->next) {
        names.push_back(t->name);
        // With one track of each kind, both are current.
        EXPECT_EQ(1, t->selected);
    }
    EXPECT_EQ((std::vector<std::string>{"Video 1", "Audio 1"}), names);

    void* p = nullptr;
    ASSERT_EQ(S_OK, params->GetParameter(kMxfStreamTable, &p));
    auto* list = static_cast<SplitterStreamList*>(p);
    // Overwrites p, so the comparison below sets the second answer against the first one saved in
    // list.
    params->GetParameter(kMxfStreamTable, &p);
    EXPECT_EQ(list, p);
    EXPECT_EQ(-1, list->programNumber);
    EXPECT_STREQ("MXF", list->formatName);
    ASSERT_NE(nullptr, list->firstEntry);
    ASSERT_EQ(demux::kTrackVideo, list->firstEntry->kind);
    auto* v = static_cast<SplitterVideoStreamInfo*>(list->firstEntry->record);
    EXPECT_EQ(AV_CODEC_ID_MPEG2VIDEO, v->codec);
    // The file's 25 frames per second, times 100.
    EXPECT_EQ(2500, v->frameRate100);
    EXPECT_EQ(320, v->width);
    EXPECT_EQ(240, v->height);
    // Two seconds in units of 100 ns.
    EXPECT_EQ(20000000, v->duration);
    ASSERT_NE(nullptr, list->firstEntry->next);
    auto* a = static_cast<SplitterAudioStreamInfo*>(list->firstEntry->next->record);
    EXPECT_EQ(48000, a->sampleRate);
    EXPECT_EQ(2, a->channels);
    EXPECT_EQ(16, a->bitsPerSample);
    // Bits per second: rate times channels times sample size, 1536000.
    EXPECT_EQ(48000 * 2 * 16, a->bitRate);
    void* none = nullptr;
    EXPECT_EQ(E_NOTIMPL, params->GetParameter(7, &none));
    EXPECT_EQ(E_POINTER, params->GetParameter(kMxfProgramTable, nullptr));
}

// The rows run against one filter in sequence. The unknown audio id comes last because that
// request moves the current audio id before it fails, which would disturb the rows that expect
// nothing to do.
TEST_F(MxfParameters, SwitchRequestsAreCheckedBeforeAnythingChanges) {
    SplitterProgramInfo* program = Programs();
    const int video = program->firstTrack->streamId;
    const int audio = program->firstTrack->next->streamId;
    struct Case {
        ProgramSwitchRequest request;
        HRESULT expect;
    };
    const Case cases[] = {
        {{-3, 0, video, audio, -1}, S_FALSE},  // program number below -2
        {{0, 1, video, audio, -1}, S_FALSE},   // program id other than 0
        {{0, 0, -3, audio, -1}, S_FALSE},      // video id below -2
        {{-1, 0, -1, -1, -1}, S_FALSE},        // everything negative
        {{0, 0, video, audio, -1}, S_OK},      // nothing to do
        {{0, 0, -1, -1, 0}, S_OK},             // both kept
        {{0, 0, -2, audio, 0}, S_OK},          // video kept, audio the same
        {{0, 0, -1, 999, -1}, E_POINTER},      // no such audio track
    };
    for (const Case& c : cases) {
        // SetParameter takes a non-const pointer, so each constant row is copied first.
        ProgramSwitchRequest r = c.request;
        EXPECT_EQ(c.expect, params->SetParameter(kMxfSwitchProgram, &r))
            << r.programNumber << " " << r.programId << " " << r.videoId << " " << r.audioId;
    }
    EXPECT_EQ(E_POINTER, params->SetParameter(kMxfSwitchProgram, nullptr));
    // An INT32, as SetParameter reads exactly that type through the pointer.
    INT32 on = 1;
    EXPECT_EQ(S_OK, params->SetParameter(kMxfFastOpen, &on));
    EXPECT_EQ(E_NOTIMPL, params->SetParameter(9, &on));
}

// The table handed out stays the one the caller holds; after each switch its
// current flags name the tracks now played.
TEST_F(MxfGraphTest, ProgramTableFollowsTrackSwitches) {
    // Needs a file with two audio tracks, so it uses the plain graph fixture and has to query and
    // release the interface itself.
    ASSERT_NO_FATAL_FAILURE(Open(MediaPath("two_audio.mxf")));
    auto* params = mxfgraph::Query<IMXFSplitter>(splitter, IID_IMXFSplitter);
    ASSERT_NE(nullptr, params);
    void* p = nullptr;
    ASSERT_EQ(S_OK, params->GetParameter(kMxfProgramTable, &p));
    auto* program = static_cast<SplitterProgramInfo*>(p);
    std::vector<int> ids;
    // Reads through the pointer obtained at the start, so it sees a switch only if the table was
    // renewed in place.
    auto current = [&] {
        std::vector<int> flags;
        for (auto* t = program->firstTrack; t; t = t->next) flags.push_back(t->selected);
        return flags;
    };
    for (auto* t = program->firstTrack; t; t = t->next) ids.push_back(t->streamId);
    ASSERT_EQ(3u, ids.size());
    // Before a switch, the video track and the first audio track are current.
    EXPECT_EQ((std::vector<int>{1, 1, 0}), current());
    struct Step {
        int videoId, audioId;
        HRESULT result;
        // Each step starts from the state left by the one before, so the order matters. Negative
        // video ids keep the video track, whose flag therefore stays 1 throughout.
        std::vector<int> flags;
    } const steps[] = {
        {-1, ids[2], S_OK, {1, 0, 1}},
        {-2, ids[2], S_OK, {1, 0, 1}},  // the same again
        {ids[0], ids[1], S_OK, {1, 1, 0}},
        {-1, 999, E_POINTER, {1, 0, 0}},  // no such track: none of its kind plays
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.audioId);
        ProgramSwitchRequest r{0, 0, step.videoId, step.audioId, -1};
        EXPECT_EQ(step.result, params->SetParameter(kMxfSwitchProgram, &r));
        void* again = nullptr;
        ASSERT_EQ(S_OK, params->GetParameter(kMxfProgramTable, &again));
        EXPECT_EQ(program, again);
        EXPECT_EQ(step.flags, current());
        // The video track stays current in every step, which is enough to keep the program current
        // even when no audio track matches.
        EXPECT_EQ(1, program->selected);
    }
    params->Release();
}

TEST_F(MxfParameters, ExtraStreamPinsAreNamedInTurnAndRemovedOnlyWhenStopped) {
    IPin* first = nullptr;
    IPin* second = nullptr;
    // An unsupported code creates no pin, so it must not affect the numbers checked below.
    EXPECT_EQ(E_NOTIMPL, demuxer->AddStreamPin(1, &first));
    ASSERT_EQ(S_OK, demuxer->AddStreamPin(kAddAudioStreamPin, &first));
    ASSERT_EQ(S_OK, demuxer->AddStreamPin(kAddAudioStreamPin, &second));
    PIN_INFO info{};
    first->QueryPinInfo(&info);
    // QueryPinInfo adds a reference to the filter it returns, which has to be given back each
    // time.
    info.pFilter->Release();
    // The number rises by one with each pin added, so the second pin gets the next name.
    EXPECT_EQ(std::u16string(u"Audio4"), info.achName);
    second->QueryPinInfo(&info);
    info.pFilter->Release();
    EXPECT_EQ(std::u16string(u"Audio5"), info.achName);

    SplitterProgramInfo* program = Programs();
    const int video = program->firstTrack->streamId;
    const int audio = program->firstTrack->next->streamId;
    // The first refusal is for a video track on an audio pin, the second for a track id that does
    // not exist.
    EXPECT_EQ(E_INVALIDARG, demuxer->BindStreamPin(first, video));
    EXPECT_EQ(E_INVALIDARG, demuxer->BindStreamPin(first, 12345));
    EXPECT_EQ(S_OK, demuxer->BindStreamPin(first, audio));

    ASSERT_EQ(S_OK, control->Run());
    // Refused because the graph is running; the same call succeeds after Stop.
    EXPECT_EQ(E_FAIL, demuxer->RemoveStreamPin(second));
    ASSERT_EQ(S_OK, control->Stop());
    EXPECT_EQ(S_OK, demuxer->RemoveStreamPin(second));
    // The test still holds a reference, so the pointer is valid, but the splitter no longer lists
    // the pin.
    EXPECT_EQ(E_FAIL, demuxer->RemoveStreamPin(second));
    EXPECT_EQ(nullptr, SplitterPin(u"Audio5"));
    EXPECT_NE(nullptr, SplitterPin(u"Audio4"));
    // AddStreamPin gave the test a reference to each pin; removing a pin from the splitter does
    // not give that one back.
    first->Release();
    second->Release();
}

}  // namespace
