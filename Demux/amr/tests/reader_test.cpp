// Speechdemux behind a source offering the positional IVQMediaReader (a
// stand-in for the URL sources): "not there yet" is waited for, and a
// source that never delivers does not keep Stop from returning.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "positional_reader.h"
#include "speech_graph.h"

namespace {

using namespace speechtest;

class SpeechPositionalReader : public SpeechGraphTest {
protected:
    PositionalReaderFilter* AddPositional(const std::string& file) {
        source = PositionalReaderFilter::Create(testsupport::ReadWholeFile(file));
        EXPECT_EQ(S_OK, graph->AddFilter(source, u"Positional"));
        return source;
    }
    void TearDown() override {
        // The graph lets go of the filter first, so the test's reference is the last one and
        // Release must return 0; anything else means a reference was leaked.
        ReleaseGraph();
        if (source) {
            EXPECT_EQ(0u, source->Release());
        }
        source = nullptr;
    }
    PositionalReaderFilter* source = nullptr;
};

TEST_F(SpeechPositionalReader, DataThatComesLateIsWaitedFor) {
    const std::string file = MediaPath("long7.amr");
    const std::vector<BYTE> bytes = testsupport::ReadWholeFile(file);
    AddPositional(file);
    // Recognition at connection asks through the positional reader too.
    source->AnswerNotYet(3);
    ASSERT_EQ(S_OK, ConnectSplitter(source->Output()));
    // An exact count shows that recognition asked again after each of the three answers and
    // stopped asking once data came.
    EXPECT_EQ(source->NotYetAnswers(), 3);
    testsupport::SinkOptions keep;
    keep.keepBytes = true;
    RenderOutputs(keep);
    source->AnswerNotYet(5);
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_TRUE(WaitAllEnded());
    // The counter runs on from the connection: 3 answers there and 5 during playback.
    EXPECT_EQ(source->NotYetAnswers(), 8);
    const testsupport::SinkRecord r = Sink(u"Audio")->Record();
    EXPECT_EQ(r.endOfStreams, 1);
    EXPECT_TRUE(Joined(r) == std::vector<BYTE>(bytes.begin() + 6, bytes.end()));
}

TEST_F(SpeechPositionalReader, StopReturnsWhileTheSourceNeverDelivers) {
    const std::string file = MediaPath("s16be_1ch.pcm");
    AddPositional(file);
    ASSERT_EQ(S_OK, SetLpcm({1, 16, 48000}, 67200));
    ASSERT_EQ(S_OK, ConnectSplitter(source->Output()));
    RenderOutputs();
    // This is set only after the connection, so that just the running splitter meets the source
    // that never delivers.
    source->AnswerNotYet(-1);
    ASSERT_EQ(S_OK, control->Run());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Three answers prove that the splitter is already asking repeatedly when Stop is called. The
    // 10 s limit ends the test if it never asks.
    while (source->NotYetAnswers() < 3 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(source->NotYetAnswers(), 3);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(S_OK, control->Stop());
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    const testsupport::SinkRecord r = Sink(u"Audio")->Record();
    EXPECT_TRUE(r.samples.empty());
    // A wait broken off by Stop must not be passed downstream as the end of the stream.
    EXPECT_EQ(r.endOfStreams, 0);
}

}  // namespace
