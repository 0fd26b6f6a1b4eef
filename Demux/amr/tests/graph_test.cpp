// Speechdemux in a graph (test reader -> splitter -> recording sink): what
// arrives for every AMR-NB mode and LPCM layout, the types and durations,
// and the inputs it refuses.
#include <gtest/gtest.h>

#include <cstring>

#include "speech_graph.h"
#include "testsupport/process.h"

namespace {

using namespace speechtest;
using testsupport::RecordedSample;
using testsupport::SinkRecord;

// The size of a delivered piece. It holds 300 AMR frames of 32 bytes but no whole number of
// 13-byte ones, so a piece may begin inside a frame.
constexpr LONG kPiece = 9600;

class SpeechGraph : public SpeechGraphTest {
protected:
    // Googletest calls SetUp once per test, so a loop over files needs this to give each one an
    // unused graph. The old graph goes first because SetUp builds its successor in the same
    // members.
    void Fresh() {
        ReleaseGraph();
        SetUp();
    }
    // The record is read only after the end of stream, when no more samples are due. The checks
    // are EXPECT because ASSERT cannot be used in a function that returns a value.
    SinkRecord PlayAll() {
        EXPECT_EQ(S_OK, control->Run());
        EXPECT_TRUE(WaitAllEnded());
        return Sink(u"Audio")->Record();
    }
    // Every piece of 9600 bytes (the last shorter) stamped (t, t + 1) from
    // its byte offset within the data.
    static void ExpectStampedPieces(const SinkRecord& r, size_t dataBytes, LONGLONG bitRate) {
        // The count rounds up: 20000 bytes make (20000 + 9599) / 9600 = 3 pieces. It must hold
        // before the loop, because one piece too many would make the unsigned remainder below wrap
        // around.
        ASSERT_EQ(r.samples.size(), (dataBytes + kPiece - 1) / kPiece);
        for (size_t i = 0; i < r.samples.size(); ++i) {
            const RecordedSample& s = r.samples[i];
            SCOPED_TRACE(i);
            const size_t want = std::min<size_t>(kPiece, dataBytes - i * kPiece);
            EXPECT_EQ(static_cast<size_t>(s.size), want);
            ASSERT_TRUE(s.hasStart);
            // The time comes from the whole offset, multiplied before the division, so rounding
            // does not add up. At 5200 bit/s piece 1 starts at 147692307 and piece 2 at 295384615,
            // one more than twice the first.
            const REFERENCE_TIME t =
                static_cast<REFERENCE_TIME>(i) * kPiece * 8 * kSecond / bitRate;
            EXPECT_EQ(s.start, t);
            EXPECT_EQ(s.stop, t + 1);
            EXPECT_TRUE(s.sync);
            // Only the first piece follows a break in the stream; a later flag would tell the
            // decoder that data was lost.
            EXPECT_EQ(s.discontinuity, i == 0);
            EXPECT_FALSE(s.preroll);
        }
    }
};

TEST_F(SpeechGraph, AmrArrivesUnchangedFromByteSixInStampedPieces) {
    const DWORD frameSizes[8] = {13, 14, 16, 18, 20, 21, 27, 32};
    // Rounds 0 to 7 take one file per frame type; the ninth takes the long file, which has type 7
    // frames.
    for (int mode = 0; mode <= 8; ++mode) {
        const std::string name = mode < 8 ? "mode" + std::to_string(mode) + ".amr" : "long7.amr";
        SCOPED_TRACE(name);
        const std::string file = MediaPath(name);
        const std::vector<BYTE> bytes = testsupport::ReadWholeFile(file);
        // More than the magic must be there, as the comparison below starts at byte 6.
        ASSERT_GT(bytes.size(), 6u);
        Fresh();
        OpenKept(file);
        int got = -1;
        ASSERT_EQ(S_OK, Params()->GetMode(&got));
        EXPECT_EQ(got, kAmrPcmModeAmr);
        LONGLONG total = 0;
        EXPECT_EQ(S_OK, Params()->GetTotalLength(&total));
        EXPECT_EQ(total, static_cast<LONGLONG>(bytes.size()));
        const CMediaType mt = Sink(u"Audio")->ConnectedType();
        EXPECT_EQ(*mt.Subtype(), MEDIASUBTYPE_VelAmrNb);
        ASSERT_EQ(mt.FormatLength(), 18u);
        EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(mt.Format())->wFormatTag, 0x55);
        // ffprobe's packets of 20 ms each.
        const REFERENCE_TIME duration = ProbePackets(file) * 200000LL;
        // The duration is compared with a packet count made by another program, so an error in the
        // frame table cannot hide on both sides.
        IMediaSeeking* seeking = Seeking(u"Audio");
        LONGLONG d = 0;
        EXPECT_EQ(S_OK, seeking->GetDuration(&d));
        EXPECT_EQ(d, duration);
        seeking->Release();

        const SinkRecord r = PlayAll();
        EXPECT_EQ(r.endOfStreams, 1);
        ASSERT_EQ(r.segments.size(), 1u);
        EXPECT_EQ(r.segments[0].start, 0);
        EXPECT_EQ(r.segments[0].stop, duration);
        // The magic is dropped, but the frames keep their own header bytes.
        EXPECT_TRUE(Joined(r) == std::vector<BYTE>(bytes.begin() + 6, bytes.end()));
        const DWORD frame = frameSizes[mode < 8 ? mode : 7];
        // 400 is 8 bits times 50 frames a second, giving 5200 bit/s for 13-byte frames and 12800
        // for 32-byte ones.
        ExpectStampedPieces(r, bytes.size() - 6, static_cast<LONGLONG>(frame) * 400);
    }
}

TEST_F(SpeechGraph, LpcmArrivesAsFfmpegsLittleEndianSamples) {
    for (const LpcmFile& f : LpcmFiles()) {
        SCOPED_TRACE(f.name);
        const std::string file = MediaPath(f.name);
        const std::vector<BYTE> bytes = testsupport::ReadWholeFile(file);
        ASSERT_FALSE(bytes.empty());
        Fresh();
        // Raw LPCM has no header to recognise, so its layout and length must be set before the
        // connection.
        ASSERT_EQ(S_OK, SetLpcm(f.format, static_cast<LONGLONG>(bytes.size())));
        OpenKept(file);
        const CMediaType mt = Sink(u"Audio")->ConnectedType();
        EXPECT_EQ(*mt.Subtype(), MEDIASUBTYPE_PCM);
        const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt.Format());
        EXPECT_EQ(wfx->nChannels, f.format.channels);
        EXPECT_EQ(wfx->wBitsPerSample, f.format.bitsPerSample);
        EXPECT_EQ(wfx->nBlockAlign, f.format.channels * f.format.bitsPerSample / 8);

        const SinkRecord r = PlayAll();
        // The first three characters keep sign and width, so s16be becomes s16le.
        const std::string le = f.ffmpegFormat.substr(0, 3) + "le";
        // Input and output of the command differ only in byte order, so its standard output is the
        // expected stream byte for byte.
        const std::string ref = testsupport::RunCommand(
            "ffmpeg -nostdin -v error -f " + f.ffmpegFormat + " -ar 48000 -ac " +
            std::to_string(f.format.channels) + " -i '" + file + "' -f " + le + " -");
        const std::vector<BYTE> joined = Joined(r);
        EXPECT_EQ(joined.size(), ref.size());
        // The sizes are compared first so that memcmp does not run past a shorter result.
        EXPECT_TRUE(joined.size() == ref.size() &&
                    std::memcmp(joined.data(), ref.data(), ref.size()) == 0);
        const LONGLONG bitRate = 48000LL * f.format.channels * f.format.bitsPerSample;
        ExpectStampedPieces(r, bytes.size(), bitRate);
        ASSERT_EQ(r.segments.size(), 1u);
        EXPECT_EQ(r.segments[0].stop,
                  static_cast<REFERENCE_TIME>(bytes.size()) * 8 * kSecond / bitRate);
    }
}

TEST_F(SpeechGraph, RefusesInputsThatAreNeitherAnnouncedNorAmrSpeech) {
    // 0x3C is a good type 7 header and 320 bytes are ten such frames, so what follows the head
    // gives no reason to refuse and the head alone decides.
    std::vector<BYTE> frames(320, 0x3C);
    auto with = [&](std::vector<BYTE> head) {
        head.insert(head.end(), frames.begin(), frames.end());
        return head;
    };
    struct Case {
        const char* name;
        std::vector<BYTE> bytes;
    };
    // The last case goes without the frames: the magic is right, but no frame header follows it.
    const Case cases[] = {
        {"silence frame first", with({'#', '!', 'A', 'M', 'R', '\n', 0x44})},
        {"wide band", with({'#', '!', 'A', 'M', 'R', '-', 'W', 'B', '\n'})},
        {"unknown", with({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'})},
        {"magic only", {'#', '!', 'A', 'M', 'R', '\n'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        reader = testsupport::FaultReaderFilter::Create(c.bytes);
        ASSERT_EQ(S_OK, graph->AddFilter(reader, u"Reader"));
        // The kind of failure is left open. What counts is that the refusal leaves neither a mode
        // nor an output pin behind.
        EXPECT_TRUE(FAILED(ConnectSplitter(reader->Output())));
        int mode = -1;
        EXPECT_EQ(S_OK, Params()->GetMode(&mode));
        EXPECT_EQ(mode, kAmrPcmModeNone);
        EXPECT_EQ(OutputPins().size(), 0u);
    }
}

TEST_F(SpeechGraph, SetModeTakesOnlyAWholeLpcmLayout) {
    struct Case {
        const char* name;
        int mode;
        bool hasRecord;
        AmrPcmFormat record;
        HRESULT hr;
    };
    // The first four rows break the record, the fifth has a good record under an unknown mode. The
    // AMR row is accepted but sets nothing, because that mode comes only from recognition at the
    // connection.
    const Case cases[] = {
        {"null record", kAmrPcmModeLpcm, false, {}, E_INVALIDARG},
        {"no channels", kAmrPcmModeLpcm, true, {0, 16, 48000}, E_INVALIDARG},
        {"no bits", kAmrPcmModeLpcm, true, {2, 0, 48000}, E_INVALIDARG},
        {"no rate", kAmrPcmModeLpcm, true, {2, 16, 0}, E_INVALIDARG},
        {"unknown mode", 3, true, {2, 16, 48000}, E_INVALIDARG},
        {"amr is recognised instead", kAmrPcmModeAmr, true, {2, 16, 48000}, S_OK},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Params()->SetMode(c.mode, c.hasRecord ? &c.record : nullptr, 1000), c.hr)
            << c.name;
        int mode = -1;
        Params()->GetMode(&mode);
        // No row leaves a mode behind, so the rows can share one graph without affecting each
        // other.
        EXPECT_EQ(mode, kAmrPcmModeNone) << c.name;
    }
}

TEST_F(SpeechGraph, DisconnectingForgetsTheMode) {
    const std::string pcm = MediaPath("s16be_2ch.pcm");
    const AmrPcmFormat stereo{2, 16, 48000};
    for (const std::string& file : {MediaPath("mode7.amr"), pcm}) {
        SCOPED_TRACE(file);
        Fresh();
        // Only the LPCM file needs its layout announced; the AMR round must reach its mode from
        // the bytes.
        if (file == pcm) {
            ASSERT_EQ(S_OK, SetLpcm(stereo, 134400));
        }
        Open(file);
        int mode = -1;
        Params()->GetMode(&mode);
        EXPECT_EQ(mode, file == pcm ? kAmrPcmModeLpcm : kAmrPcmModeAmr);
        ASSERT_EQ(S_OK, graph->Disconnect(SplitterPin(u"Input")));
        graph->Disconnect(reader->Output());  // the graph may have done both ends
        Params()->GetMode(&mode);
        // An announced layout is forgotten just like a recognised one, so SetMode is needed again
        // before the next LPCM connection.
        EXPECT_EQ(mode, kAmrPcmModeNone);
        EXPECT_EQ(OutputPins().size(), 0u);
    }
}

}  // namespace
