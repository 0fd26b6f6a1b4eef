// File Source (Async.), Wave Parser and Audio Renderer, alone and as
// RenderFile builds them through the real graph manager.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "support.h"
#include "testsupport/fault_reader.h"
#include "testsupport/media_compare.h"
#include "testsupport/recording_sink.h"
#include "testsupport/render_file_test.h"
#include "testsupport/sample_feeder.h"

namespace hft {
namespace {

// Widens one byte to one UTF-16 unit, which is a correct conversion for ASCII only. A multi-byte
// UTF-8 character in a path or URL would come out as several wrong units.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class FileSourceTest : public StandInTest {};

TEST_F(FileSourceTest, TypesByCheckBytesAndReadsTheFile) {
    const std::string other = Temp("noise.bin");
    {
        // The text shares its first three bytes with "RIFF", so a check that stops before the
        // fourth byte would take this file for a wave. At 27 bytes it is also long enough for the
        // 16-byte read at offset 4 below.
        FILE* f = std::fopen(other.c_str(), "wb");
        std::fputs("RIFX not a wave file at all", f);
        std::fclose(f);
    }
    struct Case {
        std::string path;
        GUID subtype;
    };
    // A filter takes one file in its lifetime, as the second Load below shows, so each case
    // creates its own.
    for (const Case& c :
         {Case{Media("tone_s16.wav"), MEDIASUBTYPE_WAVE}, Case{other, MEDIASUBTYPE_NULL}}) {
        IBaseFilter* f = Create(CLSID_AsyncReader);
        ASSERT_NE(f, nullptr);
        IFileSourceFilter* fs = Query<IFileSourceFilter>(f, IID_IFileSourceFilter);
        ASSERT_NE(fs, nullptr);
        EXPECT_EQ(PinOf(f, PINDIR_OUTPUT), nullptr);  // no pin before a file
        ASSERT_EQ(fs->Load(Wide(c.path).c_str(), nullptr), S_OK);
        EXPECT_EQ(fs->Load(Wide(c.path).c_str(), nullptr), E_UNEXPECTED);
        LPOLESTR name = nullptr;
        AM_MEDIA_TYPE mt{};
        ASSERT_EQ(fs->GetCurFile(&name, &mt), S_OK);
        EXPECT_EQ(std::u16string(name), Wide(c.path));
        // GetCurFile hands the caller a name allocated with CoTaskMemAlloc and a media type that
        // may own a format block. Both have to be freed here.
        CoTaskMemFree(name);
        EXPECT_EQ(mt.majortype, MEDIATYPE_Stream);
        EXPECT_EQ(mt.subtype, c.subtype);
        FreeMediaType(mt);

        IPin* out = PinOf(f, PINDIR_OUTPUT);
        IAsyncReader* r = Query<IAsyncReader>(out, IID_IAsyncReader);
        ASSERT_NE(r, nullptr);
        const std::vector<BYTE> bytes = FileBytes(c.path);
        LONGLONG total = 0, available = 0;
        EXPECT_EQ(r->Length(&total, &available), S_OK);
        EXPECT_EQ(total, static_cast<LONGLONG>(bytes.size()));
        std::vector<BYTE> buf(16);
        // S_OK means the full count was read. 16 bytes from offset 4 need a file of at least 20; a
        // shorter one gives S_FALSE with what there is, which is why the compare below caps its
        // length too.
        EXPECT_EQ(r->SyncRead(4, 16, buf.data()), bytes.size() >= 20 ? S_OK : S_FALSE);
        EXPECT_EQ(
            0, std::memcmp(buf.data(), bytes.data() + 4, std::min<size_t>(16, bytes.size() - 4)));
        // Only 2 of the 16 bytes exist here. A partial read is a success code, S_FALSE, and not an
        // error.
        EXPECT_EQ(r->SyncRead(total - 2, 16, buf.data()), S_FALSE);  // past the end
        r->Release();
        out->Release();
        fs->Release();
        // The count reaches zero only if the reader, pin and file source interfaces were released
        // first, so this also catches a reference leaked inside the filter.
        EXPECT_EQ(f->Release(), 0u);
    }
    IBaseFilter* f = Create(CLSID_AsyncReader);
    IFileSourceFilter* fs = Query<IFileSourceFilter>(f, IID_IFileSourceFilter);
    EXPECT_TRUE(FAILED(fs->Load(Wide(Temp("missing.wav")).c_str(), nullptr)));
    fs->Release();
    f->Release();
}

// Plays a file through RenderFile with the WAV sink; answers the WAV's data.
struct PlayResult {
    std::vector<BYTE> data;
    double seconds = 0;
    bool completed = false;
    LONGLONG duration = -1;  // through the graph's seeking
};

class RenderTest : public StandInTest {
protected:
    // The environment belongs to the whole process: without this, a later test would inherit the
    // sink settings of this one.
    void TearDown() override {
        unsetenv("RAVO_AUDIO_WAV");
        unsetenv("RAVO_AUDIO_CLOCKLESS");
        StandInTest::TearDown();
    }
    // The sink is set up through the environment, so both variables are set before the graph
    // exists. Volume and balance are in hundredths of a decibel, with 0 leaving the samples as
    // they are. The checks are EXPECTs with null guards because gtest's ASSERTs cannot be used in
    // a function that returns a value.
    PlayResult Play(const std::string& file, bool clockless, LONG volume = 0, LONG balance = 0) {
        PlayResult result;
        const std::string wav = Temp("out.wav");
        setenv("RAVO_AUDIO_WAV", wav.c_str(), 1);
        setenv("RAVO_AUDIO_CLOCKLESS", clockless ? "1" : "0", 1);
        IGraphBuilder* graph = nullptr;
        EXPECT_EQ(host.CreateGraph(&graph), S_OK);
        if (!graph) return result;
        EXPECT_EQ(graph->RenderFile(Wide(file).c_str(), nullptr), S_OK);
        // If the graph offers no seeking, duration stays -1 and cannot match a real length by
        // accident.
        if (IMediaSeeking* seeking = Query<IMediaSeeking>(graph, IID_IMediaSeeking)) {
            seeking->GetDuration(&result.duration);
            seeking->Release();
        }
        IBasicAudio* audio = Query<IBasicAudio>(graph, IID_IBasicAudio);
        IMediaControl* control = Query<IMediaControl>(graph, IID_IMediaControl);
        IMediaEvent* events = Query<IMediaEvent>(graph, IID_IMediaEvent);
        EXPECT_TRUE(audio && control && events);
        if (audio && control && events) {
            EXPECT_EQ(audio->put_Volume(volume), S_OK);
            EXPECT_EQ(audio->put_Balance(balance), S_OK);
            const auto start = std::chrono::steady_clock::now();
            EXPECT_TRUE(SUCCEEDED(control->Run()));
            // Any other answer, a timeout included, leaves completed false; the graph is still
            // stopped and released below.
            result.completed =
                testsupport::WaitForGraphEvent(events, {EC_COMPLETE}, 10000) == EC_COMPLETE;
            // Taken before Stop, so the time to shut the graph down is not counted as playing
            // time.
            result.seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            EXPECT_TRUE(SUCCEEDED(control->Stop()));
        }
        if (audio) audio->Release();
        if (control) control->Release();
        if (events) events->Release();
        EXPECT_EQ(graph->Release(), 0u);
        // Read only after the graph is gone, because the renderer closes the WAV when it is
        // released.
        result.data = WavData(wav);
        return result;
    }
};

TEST_F(RenderTest, WavSinkHoldsWhatFfmpegDecodes) {
    for (const char* name : {"tone_s16", "tone_f32"}) {
        const PlayResult r = Play(Media(std::string(name) + ".wav"), true);
        EXPECT_TRUE(r.completed) << name;
        EXPECT_EQ(r.data, FileBytes(Media(std::string(name) + ".raw"))) << name;
        // Durations are in units of 100 ns: 0.5 s * 10,000,000 = 5,000,000.
        EXPECT_EQ(r.duration, 5000000) << name;  // from the parser, through the renderer
    }
}

TEST_F(RenderTest, VolumeAndBalanceScaleTheSamples) {
    const std::vector<BYTE> raw = FileBytes(Media("tone_s16.raw"));
    ASSERT_FALSE(raw.empty());
    struct Case {
        LONG volume, balance;
        double left, right;
    };
    // The factor is 10^(value / 2000): -600 gives 10^-0.3 = 0.501187, and a balance of 2000 turns
    // the left channel down to 10^-1 = 0.1 while the right stays at full level. -10000 is the
    // bottom of the range and counts as silence.
    const Case cases[] = {
        {-600, 0, 0.501187, 0.501187},  // -6 dB
        {0, 2000, 0.1, 1.0},            // balance right: left -20 dB
        {-10000, 0, 0.0, 0.0},          // silence
    };
    for (const Case& c : cases) {
        const PlayResult r = Play(Media("tone_s16.wav"), true, c.volume, c.balance);
        // Has to be fatal: the loop below indexes both buffers by the size of raw.
        ASSERT_EQ(r.data.size(), raw.size());
        int worst = 0;
        for (size_t i = 0; i + 1 < raw.size(); i += 2) {
            // Joins two little-endian bytes; the cast brings back the sign, so FF FF becomes 65535
            // and then -1.
            const int in = static_cast<int16_t>(raw[i] | (raw[i + 1] << 8));
            const int out = static_cast<int16_t>(r.data[i] | (r.data[i + 1] << 8));
            // i / 2 is the sample's number, and stereo samples alternate left, right: bytes 0 and
            // 4 start left samples, byte 2 a right one.
            const double gain = (i / 2) % 2 == 0 ? c.left : c.right;
            worst = std::max(worst, std::abs(out - static_cast<int>(std::lround(in * gain))));
        }
        // One step of slack, so the renderer may round or truncate its products.
        EXPECT_LE(worst, 1) << c.volume << " " << c.balance;
    }
}

TEST_F(RenderTest, PlaysOverHttp) {
    const std::string url = MediaUrl("/files/tone_s16.wav");
    ASSERT_FALSE(url.empty());
    // The URL goes to RenderFile in place of a path, and the result has to match local playback
    // byte for byte.
    const PlayResult r = Play(url, true);
    EXPECT_TRUE(r.completed);
    EXPECT_EQ(r.data, FileBytes(Media("tone_s16.raw")));
}

TEST_F(RenderTest, RealTimeSinkTakesAsLongAsTheAudio) {
    const PlayResult r = Play(Media("tone_s16.wav"), false);
    EXPECT_TRUE(r.completed);
    // The lower bound leaves 10% slack for timing; the upper one only has to catch a stall, and
    // lies below the 10 s that Play waits.
    EXPECT_GE(r.seconds, 0.45);  // 0.5 s of audio, consumed in real time
    EXPECT_LT(r.seconds, 5.0);
    EXPECT_EQ(r.data, FileBytes(Media("tone_s16.raw")));
}

// Parser and renderer without a graph: the sink's clock moves with the
// audio it consumed and stands while paused.
TEST_F(RenderTest, ClockCountsConsumedAudio) {
    setenv("RAVO_AUDIO_CLOCKLESS", "1", 1);
    AM_MEDIA_TYPE wave{};
    wave.majortype = MEDIATYPE_Stream;
    wave.subtype = MEDIASUBTYPE_WAVE;
    testsupport::FaultReaderFilter* src =
        testsupport::FaultReaderFilter::FromFile(Media("tone_s16.wav"), &wave);
    IBaseFilter* parser = Create(CLSID_WAVEParser);
    IBaseFilter* renderer = Create(CLSID_DSoundRender);
    ASSERT_TRUE(parser && renderer);
    IPin* pin = PinOf(parser, PINDIR_INPUT);
    ASSERT_EQ(src->Output()->Connect(pin, nullptr), S_OK);
    pin->Release();
    IPin* out = PinOf(parser, PINDIR_OUTPUT);
    IPin* in = PinOf(renderer, PINDIR_INPUT);
    ASSERT_EQ(out->Connect(in, nullptr), S_OK);
    IReferenceClock* clock = Query<IReferenceClock>(renderer, IID_IReferenceClock);
    ASSERT_NE(clock, nullptr);
    REFERENCE_TIME t0 = 0, t1 = 0, t2 = 0;
    // Paused from the renderer upward, so that each filter can take data before the one feeding it
    // starts.
    renderer->Pause();
    parser->Pause();
    src->Pause();
    FILTER_STATE state;
    // Waits up to 5 s for the pause to complete, which for a renderer means that a first sample
    // has arrived. Reading the clock earlier would prove little, as no audio would be there to
    // move it.
    EXPECT_EQ(renderer->GetState(5000, &state), S_OK);  // a sample is waiting
    clock->GetTime(&t0);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    clock->GetTime(&t1);
    EXPECT_EQ(t1, t0);  // paused: the clock stands
    // The paused clock reading serves as the common start time and as the zero point for the
    // measurement below.
    src->Run(t0);
    parser->Run(t0);
    renderer->Run(t0);
    // Clockless: every buffer is consumed on arrival; 0.5 s of audio.
    for (int i = 0; i < 2500 && t2 - t0 < 5000000; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        clock->GetTime(&t2);
    }
    EXPECT_GE(t2 - t0, 5000000);
    clock->Release();
    renderer->Stop();
    parser->Stop();
    src->Stop();
    // Disconnect acts on one pin only, so both ends of each connection are called, and only once
    // the filters have stopped.
    out->Disconnect();
    in->Disconnect();
    out->Release();
    in->Release();
    src->Output()->Disconnect();
    pin = PinOf(parser, PINDIR_INPUT);
    pin->Disconnect();
    pin->Release();
    EXPECT_EQ(renderer->Release(), 0u);
    EXPECT_EQ(parser->Release(), 0u);
    EXPECT_EQ(src->Release(), 0u);
}

// The parser into a recording sink, from bytes a test shapes.
struct ParserRun {
    // Raw references that Build fills and Finish gives back. The order is Build, a look at
    // connected, Run if it succeeded, then Finish in either case.
    testsupport::FaultReaderFilter* src = nullptr;
    IBaseFilter* parser = nullptr;
    testsupport::RecordingSink* sink = nullptr;
    IPin* parserIn = nullptr;
    IPin* parserOut = nullptr;
    HRESULT connected = E_FAIL;

    // Takes over the caller's reference to waveParser: Finish releases it and expects a count of
    // zero.
    void Build(IBaseFilter* waveParser, std::vector<BYTE> bytes) {
        // The stream is announced as a wave whatever the bytes hold, so damaged input reaches the
        // parser's own checks and is not turned away by type.
        AM_MEDIA_TYPE wave{};
        wave.majortype = MEDIATYPE_Stream;
        wave.subtype = MEDIASUBTYPE_WAVE;
        src = testsupport::FaultReaderFilter::Create(std::move(bytes), &wave);
        parser = waveParser;
        testsupport::SinkOptions options;
        // Without this the tests could not rely on the samples' bytes, which the seek test joins
        // and compares.
        options.keepBytes = true;
        sink = testsupport::RecordingSink::Create(options);
        parserIn = PinOf(parser, PINDIR_INPUT);
        parserOut = PinOf(parser, PINDIR_OUTPUT);
        // Upstream first, since the parser learns the audio format from the file. The second
        // connection is tried only if the first succeeds, so connected holds the first failure.
        connected = src->Output()->Connect(parserIn, nullptr);
        if (SUCCEEDED(connected)) connected = parserOut->Connect(sink->Input(), nullptr);
    }
    void Run() {
        // The sink runs first, so it is ready before the parser delivers anything.
        sink->Run(0);
        parser->Run(0);
        src->Run(0);
    }
    void Finish() {
        // Sink first, so that a delivery waiting in it is let go before the parser stops its own
        // work. The source stops last, which means the parser has to end a pending read by itself.
        sink->Stop();
        parser->Stop();
        src->Stop();
        parserOut->Disconnect();
        sink->Input()->Disconnect();
        parserIn->Disconnect();
        // Output() lends its pin without a reference to give back, unlike the two pins from PinOf,
        // which are released below.
        src->Output()->Disconnect();
        parserIn->Release();
        parserOut->Release();
        EXPECT_EQ(parser->Release(), 0u);
        EXPECT_EQ(sink->Release(), 0u);
        EXPECT_EQ(src->Release(), 0u);
    }
};

TEST_F(RenderTest, ParserSeeksOnBlockBoundaries) {
    const std::vector<BYTE> file = FileBytes(Media("tone_s16.wav"));
    const std::vector<BYTE> raw = FileBytes(Media("tone_s16.raw"));
    ParserRun run;
    run.Build(Create(CLSID_WAVEParser), file);
    ASSERT_EQ(run.connected, S_OK);
    IMediaSeeking* seeking = Query<IMediaSeeking>(run.parserOut, IID_IMediaSeeking);
    ASSERT_NE(seeking, nullptr);
    LONGLONG duration = 0;
    EXPECT_EQ(seeking->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 5000000);
    // 0.1 s plus a bit: lands on the block (4 bytes) at or before it.
    LONGLONG start = 1000000 + 37, stop = 3000000;
    // At 44100 Hz, 1000037 units are 4410.16 blocks, rounded down to 4410; the stop of 3000000 is
    // exactly 13230 and is not included. That leaves 8820 blocks, or 35280 bytes.
    ASSERT_EQ(seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop,
                                    AM_SEEKING_AbsolutePositioning),
              S_OK);
    run.Run();
    ASSERT_TRUE(run.sink->WaitForEndOfStream());
    const testsupport::SinkRecord rec = run.sink->Record();
    ASSERT_FALSE(rec.samples.empty());
    ASSERT_EQ(rec.segments.size(), 1u);
    // The segment keeps the time that was asked for, not the block's. Sample times count from it,
    // so the first block, at 1000000, starts at -37.
    EXPECT_EQ(rec.segments[0].start, start);
    std::vector<BYTE> got;
    for (const auto& s : rec.samples) got.insert(got.end(), s.bytes.begin(), s.bytes.end());
    const size_t from = 4410 * 4, to = 13230 * 4;
    ASSERT_EQ(got.size(), to - from);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), raw.begin() + from));
    EXPECT_TRUE(rec.samples[0].discontinuity);
    // The block at or before the asked time: up to one block (1/44100 s) early.
    EXPECT_LE(rec.samples[0].start, 0);
    // One block lasts 10,000,000 / 44100 = 226.8 units, so an earlier start would mean a whole
    // block too many.
    EXPECT_GT(rec.samples[0].start, -227);
    // Must go before Finish, which expects the parser's count to reach zero.
    seeking->Release();
    run.Finish();
}

TEST_F(RenderTest, DamagedWaveFilesEndInBoundedTime) {
    const std::vector<BYTE> file = FileBytes(Media("tone_s16.wav"));
    // Covers the fixed offsets used below: flips reach byte 79 and the size patch byte 43.
    ASSERT_GT(file.size(), 100u);
    std::vector<std::vector<BYTE>> variants;
    // The cuts include an empty file, one byte short of the 12-byte RIFF header, the end of the
    // fmt chunk's header (12 + 8 = 20), the end of a 16-byte fmt (36), and 5001, which splits a
    // sample. The min keeps a cut inside a shorter file.
    for (size_t cut :
         {size_t(0), size_t(11), size_t(20), size_t(36), size_t(44), size_t(80), size_t(5001)})
        variants.emplace_back(file.begin(), file.begin() + std::min(cut, file.size()));
    // A fixed seed with wrapping 32-bit arithmetic gives the same 40 variants on every run, so a
    // failure can be repeated. The first step yields 3554416254, which flips bit 7 of byte 38.
    uint32_t seed = 12345;
    for (int i = 0; i < 40; ++i) {
        std::vector<BYTE> v = file;
        for (int k = 0; k < 4; ++k) {
            seed = seed * 1103515245 + 12345;
            const size_t at = (seed >> 8) % 80;  // the header and first chunks
            v[at] ^= static_cast<BYTE>(1u << ((seed >> 4) % 8));
        }
        variants.push_back(std::move(v));
    }
    // Sizes that claim more than there is.
    std::vector<BYTE> huge = file;
    // After a 16-byte fmt the next chunk starts at 12 + 8 + 16 = 36, with its size in bytes 40 to
    // 43. The size becomes 0xFFFFFFFF, far more than the file holds.
    huge[40] = huge[41] = huge[42] = huge[43] = 0xFF;  // fmt size in a 16-byte fmt
    variants.push_back(huge);
    for (const auto& v : variants) {
        ParserRun run;
        run.Build(Create(CLSID_WAVEParser), v);
        // Refusing the connection is a valid outcome. If the parser accepts, the stream has to end
        // within the wait, and it may not deliver more bytes than it was given.
        if (SUCCEEDED(run.connected)) {
            run.Run();
            EXPECT_TRUE(run.sink->WaitForEndOfStream(1, 5000));
            size_t total = 0;
            for (const auto& s : run.sink->Record().samples) total += s.size;
            EXPECT_LE(total, v.size());
        }
        run.Finish();
    }
}

TEST_F(RenderTest, StopEndsAReadBlockedUpstream) {
    ParserRun run;
    run.Build(Create(CLSID_WAVEParser), FileBytes(Media("tone_s16.wav")));
    ASSERT_EQ(run.connected, S_OK);
    // Set before Run, so the reader cannot get past it. Half a second of this audio is 88200
    // bytes, which puts offset 60000 in the middle of the data.
    run.src->Bytes().AddFault({60000, testsupport::ReadFault::kBlockUntilFlush});
    run.Run();
    // Without this wait, Finish could stop the parser before the read blocks, and the test would
    // pass without trying the case.
    ASSERT_TRUE(run.src->Bytes().WaitBlocked(5000));
    run.Finish();  // returns: the parser's stop flushed the reader
}

// Derives the dependent fields, as a type whose fields disagree could be refused: 2 channels at
// 48000 Hz give a block of 4 bytes and 192000 bytes per second. SetFormat copies the structure, so
// the local one may go out of scope.
CMediaType Pcm16(WORD channels, DWORD rate) {
    WAVEFORMATEX wf{};
    wf.wFormatTag = WAVE_FORMAT_PCM;
    wf.nChannels = channels;
    wf.nSamplesPerSec = rate;
    wf.wBitsPerSample = 16;
    wf.nBlockAlign = WORD(channels * 2);
    wf.nAvgBytesPerSec = rate * wf.nBlockAlign;
    CMediaType mt(&MEDIATYPE_Audio);
    mt.SetSubtype(&MEDIASUBTYPE_PCM);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    mt.SetFormat(reinterpret_cast<const BYTE*>(&wf), sizeof(wf));
    return mt;
}

// Needs four bytes from at onward; callers check the size first. The top byte is made unsigned
// before the shift, since 0x80 or more moved up by 24 bits would not fit an int.
DWORD Le32(const std::vector<BYTE>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | DWORD(b[at + 3]) << 24;
}

// A decoder may switch formats on a sample after connecting with another:
// the WAV declares the format its data is in. A WAV has one format, so audio
// in another format after data was written stays out of the file.
TEST_F(RenderTest, WavHeaderFollowsTheFormatTheSamplesCarry) {
    setenv("RAVO_AUDIO_CLOCKLESS", "1", 1);
    const CMediaType stereo = Pcm16(2, 48000), mono = Pcm16(1, 44100);
    // Both hold 100 whole blocks, 4 bytes each in stereo and 2 in mono. The two patterns differ,
    // so a buffer that wrongly reached the file would show in the compare.
    std::vector<BYTE> a(400), b(200);
    for (size_t i = 0; i < a.size(); ++i) a[i] = BYTE(i * 7 + 1);
    for (size_t i = 0; i < b.size(); ++i) b[i] = BYTE(i * 5 + 3);
    // A null type means the sample carries no format change, and the one in force goes on.
    struct Push {
        const std::vector<BYTE>* bytes;
        const CMediaType* type;
    };
    struct Case {
        const char* name;
        std::vector<Push> pushes;
        WORD channels;
        DWORD rate;
        std::vector<BYTE> data;
    };
    std::vector<BYTE> aa = a, bb = b;
    aa.insert(aa.end(), a.begin(), a.end());
    bb.insert(bb.end(), b.begin(), b.end());
    // In the second case the mono buffer is dropped, but the return to stereo is written again, so
    // the file holds a twice. In the first, mono arrives before any data and so becomes the file's
    // format.
    const Case cases[] = {
        {"change before data", {{&b, &mono}, {&b, nullptr}}, 1, 44100, bb},
        {"change after data", {{&a, nullptr}, {&b, &mono}, {&a, &stereo}}, 2, 48000, aa},
        {"no change", {{&a, nullptr}, {&a, nullptr}}, 2, 48000, aa},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string wav = Temp("typed.wav");
        setenv("RAVO_AUDIO_WAV", wav.c_str(), 1);
        testsupport::SampleFeeder* feeder = testsupport::SampleFeeder::Create(stereo, 4096);
        IBaseFilter* renderer = Create(CLSID_DSoundRender);
        ASSERT_TRUE(renderer);
        IPin* in = PinOf(renderer, PINDIR_INPUT);
        ASSERT_EQ(feeder->Output()->Connect(in, &stereo), S_OK);
        EXPECT_EQ(renderer->Pause(), S_OK);
        EXPECT_EQ(feeder->Pause(), S_OK);
        EXPECT_EQ(renderer->Run(0), S_OK);
        EXPECT_EQ(feeder->Run(0), S_OK);
        for (const Push& p : c.pushes) {
            testsupport::FeedSample sample;
            sample.data = p.bytes->data();
            sample.bytes = LONG(p.bytes->size());
            sample.type = p.type;
            // A buffer that is kept out of the file is still accepted with S_OK; the stream does
            // not fail over it.
            EXPECT_EQ(feeder->Push(sample), S_OK);
        }
        renderer->Stop();
        feeder->Stop();
        feeder->Output()->Disconnect();
        in->Disconnect();
        in->Release();
        EXPECT_EQ(renderer->Release(), 0u);  // closes the file
        EXPECT_EQ(feeder->Release(), 0u);

        const std::vector<BYTE> fmt = testsupport::WaveChunk(FileBytes(wav), "fmt ");
        // The checks below read up to byte 13 of the chunk.
        ASSERT_GE(fmt.size(), 16u);
        const WORD blockAlign = WORD(c.channels * 2);
        EXPECT_EQ(fmt[2] | fmt[3] << 8, c.channels);
        EXPECT_EQ(Le32(fmt, 4), c.rate);
        EXPECT_EQ(Le32(fmt, 8), c.rate * blockAlign);
        EXPECT_EQ(fmt[12] | fmt[13] << 8, blockAlign);
        EXPECT_EQ(WavData(wav), c.data);
        const std::vector<BYTE> file = FileBytes(wav);
        ASSERT_GE(file.size(), 12u);
        // The RIFF size leaves out its own 8 bytes, the tag and the size field.
        EXPECT_EQ(Le32(file, 4), file.size() - 8);  // RIFF size
        // Allows for the 12-byte RIFF header, fmt and data, and no other chunk. With a 16-byte fmt
        // and 800 bytes of data that is 12 + 8 + 16 + 8 + 800 = 844.
        EXPECT_EQ(file.size(), 12 + 8 + fmt.size() + 8 + c.data.size());
    }
}

}  // namespace
}  // namespace hft
