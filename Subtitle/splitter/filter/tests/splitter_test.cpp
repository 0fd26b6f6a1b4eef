// The splitter's own behaviour in a graph: sample layout and flags, time
// offset and segments, SetNewSegment on a running graph, state changes and
// the answers to bad calls.
#include <gtest/gtest.h>

#include <chrono>

#include "splitter_graph.h"

namespace {

using namespace subtitletest;
using testsupport::SinkRecord;
// One millisecond in REFERENCE_TIME units of 100 ns.
constexpr REFERENCE_TIME kMs = 10000;

TEST_F(SplitterGraph, FirstSampleCarriesTheTypeOfItsFormat) {
    struct Case {
        const char* name;
        std::string body;
        GUID format;
    };
    // Gives 1000 to 3500 ms and 4000 to 6500 ms, the same times and texts as the hand-written
    // bodies below, so one set of checks serves every format.
    const std::string srt = SrtEntries(2);
    const Case cases[] = {
        {"a.srt", srt, FORMAT_SrtText},
        {"a.ass",
         "[Script Info]\r\nScriptType: v4.00+\r\n\r\n[Events]\r\nFormat: Layer, Start, End, "
         "Style, Name, MarginL, MarginR, MarginV, Effect, Text\r\nDialogue: "
         "0,0:00:01.00,0:00:03.50,Default,,0,0,0,,Line 0\r\nDialogue: "
         "0,0:00:04.00,0:00:06.50,Default,,0,0,0,,Line 1\r\n",
         FORMAT_SsaText},
        {"a.smi",
         "<SAMI><BODY>\r\n<SYNC Start=1000><P>Line 0\r\n<SYNC Start=4000><P>Line "
         "1\r\n<SYNC Start=6500><P>&nbsp;\r\n</BODY></SAMI>\r\n",
         FORMAT_SamiText},
        {"a.sub",
         "[INFORMATION]\r\n[TITLE]T\r\n[END "
         "INFORMATION]\r\n[SUBTITLE]\r\n00:00:01.00,00:00:03.50\r\nLine "
         "0\r\n\r\n00:00:04.00,00:00:06.50\r\nLine 1\r\n\r\n",
         FORMAT_SubViewerText},
        // LRC has no format of its own but is still offered as text.
        {"a.lrc", "[00:01.00]Line 0\r\n[00:04.00]Line 1\r\n[00:06.50]\r\n", GUID_NULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        ASSERT_EQ(S_OK, Build(WriteFile(dir, c.name, c.body)));
        EXPECT_TRUE(sink->ConnectedType().subtype == MEDIASUBTYPE_SubtitleText);
        ASSERT_TRUE(SUCCEEDED(Run()));
        ASSERT_TRUE(sink->WaitForEndOfStream());
        const SinkRecord r = sink->Record();
        ASSERT_GE(r.samples.size(), 2u);
        EXPECT_EQ("Line 0", SampleText(r.samples[0]));
        // The format travels with the first sample only; the second must carry neither a type nor
        // a discontinuity.
        EXPECT_TRUE(r.samples[0].typeChanged);
        EXPECT_TRUE(r.samples[0].typeMajor == MEDIATYPE_ExternalSubtitle);
        EXPECT_TRUE(r.samples[0].typeSubtype == MEDIASUBTYPE_SubtitleText);
        EXPECT_TRUE(r.samples[0].typeFormat == c.format);
        EXPECT_TRUE(r.samples[0].discontinuity);
        EXPECT_FALSE(r.samples[1].typeChanged);
        EXPECT_FALSE(r.samples[1].discontinuity);
        EXPECT_FALSE(r.samples[0].sync);
        EXPECT_FALSE(r.samples[0].hasMediaTime);
        // With no Init call the stream is one open-ended segment from 0 at normal rate.
        ASSERT_EQ(1u, r.segments.size());
        EXPECT_EQ(0, r.segments[0].start);
        EXPECT_EQ(INT64_MAX, r.segments[0].stop);
        EXPECT_EQ(1.0, r.segments[0].rate);
        // An index into r.segments, not a time.
        EXPECT_EQ(0, r.samples[0].segment);
        EXPECT_EQ(1000 * kMs, r.samples[0].start);
        // Payload: UTF-16LE text and one zero unit.
        EXPECT_EQ(2u * 6 + 2, r.samples[0].bytes.size());
    }
}

// Each row gives an offset, an optional segment and the times the sink must see. An offset of
// -4000 moves entry 0 to -3000..-500, which is dropped, and entry 1 to 0..2500. The segment from
// 8000 with length 6000 covers 8000..14000: entry 2 (7000..9500) becomes 0..1500, entry 4
// (13000..15500) is cut to 5000..6000, and entry 5 at 16000 lies beyond the end.
TEST_F(SplitterGraph, OffsetAndSegmentShiftAndCutTheTimes) {
    // entries [1000 + 3000 i, 3500 + 3000 i) ms, i = 0..5
    struct Case {
        LONG offsetMs;
        // A length of 0 means the row sets no segment, as Init itself refuses that length.
        REFERENCE_TIME segStart, segLength;
        std::vector<std::pair<REFERENCE_TIME, REFERENCE_TIME>> times;  // ms
        const char* firstText;
    };
    const Case cases[] = {
        {0,
         0,
         0,
         {{1000, 3500}, {4000, 6500}, {7000, 9500}, {10000, 12500}, {13000, 15500}, {16000, 18500}},
         "Line 0"},
        {2000,
         0,
         0,
         {{3000, 5500},
          {6000, 8500},
          {9000, 11500},
          {12000, 14500},
          {15000, 17500},
          {18000, 20500}},
         "Line 0"},
        // An entry that ends before 0 after the offset is skipped.
        {-4000,
         0,
         0,
         {{0, 2500}, {3000, 5500}, {6000, 8500}, {9000, 11500}, {12000, 14500}},
         "Line 1"},
        // From the entry at 8 s, shifted by the segment, stops cut at its
        // length, and the entry that starts after its end ends the stream.
        {0, 8000, 6000, {{0, 1500}, {2000, 4500}, {5000, 6000}}, "Line 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offsetMs);
        // The offset alone does not identify a row, since the first and the last both use 0.
        SCOPED_TRACE(c.segStart);
        Restart();
        ASSERT_EQ(S_OK, Build(WriteFile(dir, "o.srt", SrtEntries(6))));
        ASSERT_EQ(S_OK, Control()->SetTimeOffset(c.offsetMs));
        if (c.segLength) {
            ASSERT_EQ(S_OK, Control()->Init(c.segStart * kMs, c.segLength * kMs, 1.0, 25.0));
        }
        ASSERT_TRUE(SUCCEEDED(Run()));
        ASSERT_TRUE(sink->WaitForEndOfStream());
        const SinkRecord r = sink->Record();
        // Must stop the test on a mismatch, because the loop below indexes both lists by the
        // expected count.
        ASSERT_EQ(c.times.size(), r.samples.size());
        for (size_t i = 0; i < c.times.size(); ++i) {
            EXPECT_EQ(c.times[i].first * kMs, r.samples[i].start) << i;
            EXPECT_EQ(c.times[i].second * kMs, r.samples[i].stop) << i;
        }
        EXPECT_EQ(c.firstText, SampleText(r.samples[0]));
        if (c.segLength) {
            ASSERT_EQ(1u, r.segments.size());
            EXPECT_EQ(c.segStart * kMs, r.segments[0].start);
            // The segment's stop is its length, counted from the segment start: 6000 here, not
            // 14000.
            EXPECT_EQ(c.segLength * kMs, r.segments[0].stop);
        }
    }
}

TEST_F(SplitterGraph, NewSegmentOnARunningGraphNotifiesTheDecoderAndRestarts) {
    FlushCounter counter;
    testsupport::SinkOptions options;
    // Makes the sink answer for the decoder interface with this counter, which is how the
    // splitter's notices can be counted.
    options.extraInterfaces = {{IID_ISubtitleDecoderSpecial, &counter}};
    ASSERT_EQ(S_OK, Build(WriteFile(dir, "n.srt", SrtEntries(6)), options));
    ASSERT_TRUE(SUCCEEDED(Run()));
    ASSERT_TRUE(sink->WaitForEndOfStream());
    ASSERT_EQ(6u, sink->Record().samples.size());

    ASSERT_EQ(S_OK, Control()->SetNewSegment(9000 * kMs, 20000 * kMs, 1.0, 25.0));
    // The first run already produced one end of stream, so this waits for the second. The record
    // also keeps growing: the new samples follow the first six.
    ASSERT_TRUE(sink->WaitForEndOfStream(2));
    const SinkRecord r = sink->Record();
    EXPECT_EQ(1, counter.begins);
    EXPECT_EQ(1, counter.ends);
    EXPECT_EQ(0, r.beginFlushes);  // no pin flush
    EXPECT_EQ(0, r.endFlushes);
    // From the entry at 9 s (entry 2, shown 7 to 9.5 s) on.
    ASSERT_EQ(6u + 4u, r.samples.size());
    const auto& first = r.samples[6];
    EXPECT_EQ("Line 2", SampleText(first));
    EXPECT_TRUE(first.discontinuity);
    EXPECT_TRUE(first.typeChanged);
    EXPECT_EQ(0, first.start);  // began before the segment
    // Entry 2 ends at 9500 ms, 500 after the segment start; entry 3 starts at 10000 and so arrives
    // at 1000.
    EXPECT_EQ(500 * kMs, first.stop);
    EXPECT_EQ(1000 * kMs, r.samples[7].start);
    ASSERT_EQ(2u, r.segments.size());
    EXPECT_EQ(9000 * kMs, r.segments[1].start);
    EXPECT_EQ(20000 * kMs, r.segments[1].stop);
    EXPECT_EQ(1, first.segment);

    // Before a run nothing is sent and the call still succeeds.
    EXPECT_EQ(E_INVALIDARG, Control()->SetNewSegment(-1, 10, 1.0, 25.0));
    EXPECT_EQ(E_INVALIDARG, Control()->SetNewSegment(0, 0, 1.0, 25.0));
}

TEST_F(SplitterGraph, StopThenPauseDeliversAgainFromTheStart) {
    ASSERT_EQ(S_OK, Build(WriteFile(dir, "s.srt", SrtEntries(3))));
    // Entry 0 ends at 3500 ms, before this start, so the first run sends only entries 1 and 2.
    ASSERT_EQ(S_OK, Control()->Init(4000 * kMs, 60000 * kMs, 1.0, 25.0));
    ASSERT_TRUE(SUCCEEDED(Run()));
    ASSERT_TRUE(sink->WaitForEndOfStream());
    EXPECT_EQ(2u, sink->Record().samples.size());
    Stop();
    // Stop resets the segment start, not its length.
    ASSERT_TRUE(SUCCEEDED(control->Pause()));
    ASSERT_TRUE(sink->WaitForEndOfStream(2));
    const SinkRecord r = sink->Record();
    ASSERT_EQ(2u + 3u, r.samples.size());
    // Entry 0 is back and unshifted, which shows that the start returned to 0, while the 60000 ms
    // length is still in the last segment.
    EXPECT_EQ(1000 * kMs, r.samples[2].start);
    EXPECT_TRUE(r.samples[2].discontinuity);
    EXPECT_EQ(60000 * kMs, r.segments.back().stop);
}

TEST_F(SplitterGraph, StopReturnsWhileDownstreamHoldsTheThread) {
    ASSERT_EQ(S_OK, Build(WriteFile(dir, "b.srt", SrtEntries(4))));
    // Set before Run so that the very first sample is held.
    sink->Block(true);
    ASSERT_TRUE(SUCCEEDED(Run()));
    // Makes sure that the delivering thread is inside the sink before Stop is timed; otherwise
    // Stop might meet an idle thread and prove nothing.
    ASSERT_TRUE(sink->WaitForSamples(1));
    const auto t0 = std::chrono::steady_clock::now();
    // Calls the filter itself, not the graph, so only the splitter's own stop is measured.
    EXPECT_EQ(S_OK, splitter->Stop());
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(waited, std::chrono::seconds(8));
    // Blocking goes off first so that no later sample is held, then the held one is let go;
    // teardown stops the graph and must not find a thread still waiting.
    sink->Block(false);
    sink->ReleaseHeld();
}

// Works on a bare filter outside the graph, so every reference taken here is released here and the
// final count can be checked.
TEST_F(SplitterGraph, LoadAndControlAnswers) {
    IBaseFilter* f = NewSplitter();
    ASSERT_NE(f, nullptr);
    IFileSourceFilter* src = nullptr;
    ASSERT_EQ(S_OK, f->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&src)));
    ISubtitleSplitter* one = nullptr;
    ISubtitleSplitter2* two = nullptr;
    f->QueryInterface(IID_ISubtitleSplitter, reinterpret_cast<void**>(&one));
    f->QueryInterface(IID_ISubtitleSplitter2, reinterpret_cast<void**>(&two));
    ASSERT_TRUE(one && two);
    // Both interfaces are one pointer, so a caller holding the older one talks to the same object.
    EXPECT_EQ(static_cast<void*>(one), static_cast<void*>(two));

    // Pause without a file: no pin, no thread.
    EXPECT_EQ(S_FALSE, f->Pause());
    EXPECT_EQ(S_OK, f->Stop());

    EXPECT_EQ(E_POINTER, src->Load(nullptr, nullptr));
    const std::u16string tooLong(261, u'a');
    // The HRESULT form of the Win32 error for a file name that is too long; 261 characters is one
    // over the limit.
    EXPECT_EQ(static_cast<HRESULT>(0x800700CEu), src->Load(tooLong.c_str(), nullptr));
    // Exactly at the limit: the folder, one slash and 260 - dir.size() - 1 letters make 260 units.
    // This needs a folder path shorter than 260 whose bytes and UTF-16 units are equal in number,
    // which the assertion checks.
    const std::u16string longMissing = Wide(dir + "/") + std::u16string(260 - dir.size() - 1, u'b');
    ASSERT_EQ(260u, longMissing.size());
    EXPECT_EQ(E_FAIL, src->Load(longMissing.c_str(), nullptr));  // taken, then not found
    // Starts as a non-null value so the check proves that GetCurFile wrote the null itself.
    LPOLESTR name = reinterpret_cast<LPOLESTR>(1);
    EXPECT_EQ(S_OK, src->GetCurFile(&name, nullptr));
    EXPECT_EQ(nullptr, name);
    IEnumPins* pins = nullptr;
    ASSERT_EQ(S_OK, f->EnumPins(&pins));
    IPin* pin = nullptr;
    EXPECT_EQ(S_FALSE, pins->Next(1, &pin, nullptr));  // a failed Load leaves no pin
    pins->Release();
    EXPECT_EQ(E_POINTER, src->GetCurFile(nullptr, nullptr));

    const std::string path = WriteFile(dir, "c.srt", SrtEntries(1));
    ASSERT_EQ(S_OK, src->Load(Wide(path).c_str(), nullptr));
    AM_MEDIA_TYPE mt{};
    ASSERT_EQ(S_OK, src->GetCurFile(&name, &mt));
    EXPECT_EQ(Wide(path), std::u16string(name));
    EXPECT_TRUE(mt.majortype == MEDIATYPE_ExternalSubtitle);
    // The name and the format block of the media type belong to the caller, so both are freed
    // here.
    CoTaskMemFree(name);
    FreeMediaType(mt);
    ASSERT_EQ(S_OK, f->FindPin(u"Subtitle", &pin));
    PIN_INFO info{};
    pin->QueryPinInfo(&info);
    EXPECT_EQ(std::u16string(u"Subtitle"), std::u16string(info.achName));
    // QueryPinInfo hands out a counted filter pointer; keeping it would make the last Release
    // return more than 0.
    info.pFilter->Release();
    pin->Release();
    EXPECT_EQ(S_FALSE, f->Pause());  // the pin is not connected
    f->Stop();

    EXPECT_EQ(E_INVALIDARG, two->Init(0, 0, 1.0, 25.0));
    EXPECT_EQ(E_INVALIDARG, two->Init(-1, 10, 1.0, 25.0));
    EXPECT_EQ(S_OK, two->Init(0, 10, 1.0, 25.0));
    LONG v = 0;
    // The property number is judged before the pointer or value: 1 can only be read and 2 can only
    // be set, and a null pointer matters just for the permitted direction.
    EXPECT_EQ(E_NOTIMPL, two->GetProperty(2, 0, &v));
    EXPECT_EQ(E_POINTER, two->GetProperty(1, 0, nullptr));
    EXPECT_EQ(S_OK, two->GetProperty(1, 0, &v));
    EXPECT_EQ(E_NOTIMPL, two->SetProperty(1, &v, 0));
    EXPECT_EQ(E_POINTER, two->SetProperty(2, nullptr, 0));
    EXPECT_EQ(S_OK, two->SetProperty(2, &v, 0));
    one->Release();
    two->Release();
    src->Release();
    // Zero shows that neither the failed loads, the pins nor the extra interfaces left a reference
    // behind.
    EXPECT_EQ(0u, f->Release());
}

}  // namespace
