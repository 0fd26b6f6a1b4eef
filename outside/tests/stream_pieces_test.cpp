// The video decoder fed by hand: a bare MPEG-2 stream cut at any byte, as
// disc sources cut it, gives ffmpeg's pictures, and a new type on a sample
// first lets out the pictures the codec still holds; H.264 pictures with
// chosen times and preroll marks show which pictures go out and that the
// graph hears of each before the renderer gets it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "audio_decoder.h"
#include "av_input.h"
#include "baseclasses/mtype.h"
#include "media_types.h"
#include "test_media.h"
#include "testsupport/media_compare.h"
#include "testsupport/recording_sink.h"
#include "testsupport/sample_feeder.h"
#include "video_decoder.h"

namespace {

using outside_test::MediaPath;
using testsupport::FeedSample;
using testsupport::RecordingSink;
using testsupport::SampleFeeder;

constexpr LONG kWidth = 320, kHeight = 240;  // the clip's size
constexpr LONG kLargestPiece = 1 << 20;

CMediaType Mpeg2Type() {
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Video);
    mt.SetSubtype(&MEDIASUBTYPE_MPEG2_VIDEO);
    mt.SetFormatType(&FORMAT_MPEG2Video);
    auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(mt.AllocFormatBuffer(sizeof(MPEG2VIDEOINFO)));
    std::memset(info, 0, sizeof *info);
    info->hdr.AvgTimePerFrame = 400000;
    info->hdr.dwPictAspectRatioX = 4;
    info->hdr.dwPictAspectRatioY = 3;
    info->hdr.bmiHeader.biSize = 40;
    info->hdr.bmiHeader.biWidth = kWidth;
    info->hdr.bmiHeader.biHeight = kHeight;
    info->hdr.bmiHeader.biPlanes = 1;
    return mt;
}

// Feeder -> decoder -> sink, paused without a graph.
template <class Filter, const GUID* Clsid>
class DecoderChain {
public:
    explicit DecoderChain(const CMediaType& type, const testsupport::SinkOptions& options = {}) {
        HRESULT hr = S_OK;
        auto* filter =
            static_cast<Filter*>(outside_decoders::CreateDecoder<Filter, Clsid>(nullptr, &hr));
        feeder_ = SampleFeeder::Create(type, kLargestPiece);
        sink_ = RecordingSink::Create(options);
        if (!filter) return;
        filter->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&decoder_));
        in_ = filter->GetPin(0);  // the transform's input, then its output
        out_ = filter->GetPin(1);
        if (!decoder_ || !in_ || !out_) return;
        connected_ = SUCCEEDED(feeder_->Output()->Connect(in_, nullptr)) &&
                     SUCCEEDED(out_->Connect(sink_->Input(), nullptr));
        if (connected_) {
            sink_->Pause();
            decoder_->Pause();
            feeder_->Pause();
        }
    }
    ~DecoderChain() {
        feeder_->Stop();
        if (decoder_) decoder_->Stop();
        sink_->Stop();
        for (IPin* pin :
             {static_cast<IPin*>(in_), static_cast<IPin*>(out_), feeder_->Output(), sink_->Input()})
            if (pin) pin->Disconnect();
        if (decoder_) decoder_->Release();
        feeder_->Release();
        sink_->Release();
    }

    bool connected() const { return connected_; }
    // The stream in pieces of the size given (0: whole), timed at its start
    // only, the first piece carrying the type when one is given.
    void Feed(const std::vector<uint8_t>& bytes, size_t piece, REFERENCE_TIME start,
              const CMediaType* type) {
        for (size_t at = 0; at < bytes.size();) {
            const size_t n = piece ? std::min(piece, bytes.size() - at) : bytes.size();
            FeedSample s;
            s.data = bytes.data() + at;
            s.bytes = static_cast<LONG>(n);
            s.timed = at == 0;
            s.start = start;
            s.stop = start + 1;
            s.type = at == 0 ? type : nullptr;
            ASSERT_EQ(S_OK, feeder_->Push(s)) << "at byte " << at;
            at += n;
        }
    }
    HRESULT Push(const FeedSample& sample) { return feeder_->Push(sample); }
    HRESULT Flush() { return feeder_->Flush(); }
    void SetLastSample(IRavoLastSample* last) {
        IVideoDecoderControl* control = nullptr;
        ASSERT_EQ(S_OK, decoder_->QueryInterface(IID_IVideoDecoderControl,
                                                 reinterpret_cast<void**>(&control)));
        EXPECT_EQ(S_OK, control->SetParameter(VDPARAM_LAST_SAMPLE, last, nullptr));
        control->Release();
    }
    RecordingSink* Sink() { return sink_; }
    std::vector<std::string> EndAndShown() {
        EXPECT_EQ(S_OK, in_->EndOfStream());
        std::vector<std::string> md5s;
        for (const auto& s : sink_->Record().samples) md5s.push_back(s.md5);
        return md5s;
    }

private:
    IBaseFilter* decoder_ = nullptr;
    SampleFeeder* feeder_ = nullptr;
    RecordingSink* sink_ = nullptr;
    CBasePin* in_ = nullptr;  // the decoder's, not referenced
    CBasePin* out_ = nullptr;
    bool connected_ = false;
};
using PieceChain = DecoderChain<outside_decoders::CVideoDecoderFilter, &CLSID_VelquinVideoDecoder>;
using AudioChain = DecoderChain<outside_decoders::CAudioDecoderFilter, &CLSID_VelquinAudioDecoder>;

TEST(StreamPieces, MpegVideoCutAnywhereAndRetypedShowsFfmpegsPictures) {
    const std::vector<uint8_t> clip = outside_test::ReadBytes(MediaPath("clip.m2v"));
    const std::vector<std::string> once =
        testsupport::FrameChecksums(outside_test::ReadText(MediaPath("clip.m2v.framemd5")));
    ASSERT_FALSE(clip.empty());
    ASSERT_GT(once.size(), 10u);
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    const CMediaType type = Mpeg2Type();
    // Whole, a transport packet's payload, an odd size across pictures.
    for (size_t piece : {size_t{0}, size_t{184}, size_t{3001}}) {
        SCOPED_TRACE(piece);
        PieceChain chain(type);
        ASSERT_TRUE(chain.connected());
        chain.Feed(clip, piece, 0, nullptr);
        // The same stream again behind a type change: the codec is reopened.
        chain.Feed(clip, piece, 20000000, &type);
        EXPECT_EQ(twice, chain.EndAndShown());
    }
}

// The video packets of a file as the splitter reads them, with their
// showing times, and the type its video pin offers.
struct VideoPackets {
    CMediaType type;
    std::vector<std::vector<uint8_t>> data;
    std::vector<REFERENCE_TIME> times;
};

VideoPackets ReadVideoPackets(const std::string& file, const char* formats) {
    VideoPackets out;
    outside_splitters::CAvInput input(
        std::make_unique<outside_test::CMemorySource>(outside_test::ReadBytes(MediaPath(file))));
    if (input.Open(formats) != S_OK) return out;
    AVFormatContext* ic = input.Context();
    const int video = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0 ||
        !outside_splitters::BuildStreamType(ic->streams[video], ic->iformat->name, &out.type))
        return out;
    AVPacket* pkt = av_packet_alloc();
    while (pkt && av_read_frame(ic, pkt) >= 0) {
        if (pkt->stream_index == video && pkt->pts != AV_NOPTS_VALUE) {
            out.data.emplace_back(pkt->data, pkt->data + pkt->size);
            out.times.push_back(input.ToMediaTime(pkt->pts, ic->streams[video]->time_base));
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    return out;
}

// Records, at each report, how many pictures the sink already holds.
struct ReportOrder final : IRavoLastSample {
    RecordingSink* sink = nullptr;
    std::vector<std::pair<REFERENCE_TIME, size_t>> reports;  // start, pictures held then
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP SetRenderer(IUnknown*) override { return S_OK; }
    STDMETHODIMP NewSegment() override { return S_OK; }
    STDMETHODIMP SetLastSample(REFERENCE_TIME start, REFERENCE_TIME) override {
        reports.emplace_back(start, sink->Record().samples.size());
        return S_OK;
    }
};

// A picture goes out unless its sample was marked preroll, whatever its
// time; each goes out after the graph's record holds it.
TEST(StreamPieces, PrerollMarksNotTimesKeepPicturesBack) {
    const VideoPackets packets = ReadVideoPackets("h264_aac.mp4", "mov,mp4");
    const std::vector<std::string> frames =
        testsupport::FrameChecksums(outside_test::ReadText(MediaPath("h264_aac.mp4.framemd5")));
    ASSERT_FALSE(packets.data.empty());
    ASSERT_EQ(frames.size(), packets.data.size());
    constexpr REFERENCE_TIME kFrame = 400000, kPlace = 5 * kFrame;  // the sixth picture
    struct Case {
        const char* name;
        REFERENCE_TIME shift;  // taken from every time
        bool marked;           // samples before the place are marked preroll
        size_t first;          // the first picture that goes out
    } const cases[] = {
        {"marked before zero", kPlace, true, 5},
        {"negative, not marked", kPlace, false, 0},
        {"marked, positive times", 0, true, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PieceChain chain(packets.type);
        ASSERT_TRUE(chain.connected());
        ReportOrder order;
        order.sink = chain.Sink();
        chain.SetLastSample(&order);
        for (size_t i = 0; i < packets.data.size(); ++i) {
            FeedSample s;
            s.data = packets.data[i].data();
            s.bytes = static_cast<LONG>(packets.data[i].size());
            s.start = packets.times[i] - c.shift;
            s.stop = s.start + kFrame;
            s.preroll = c.marked && packets.times[i] < kPlace;
            ASSERT_EQ(S_OK, chain.Push(s)) << i;
        }
        EXPECT_EQ(
            std::vector<std::string>(frames.begin() + static_cast<long>(c.first), frames.end()),
            chain.EndAndShown());
        const testsupport::SinkRecord record = chain.Sink()->Record();
        ASSERT_EQ(record.samples.size(), order.reports.size());
        for (size_t i = 0; i < record.samples.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(static_cast<REFERENCE_TIME>(c.first + i) * kFrame - c.shift,
                      record.samples[i].start);
            EXPECT_EQ(record.samples[i].start, order.reports[i].first);
            EXPECT_EQ(i, order.reports[i].second) << "reported after the renderer had it";
        }
        chain.SetLastSample(nullptr);
    }
}

// Blu-ray LPCM as the disc source cuts it: a transport stream's packets
// one after another, each a frame behind its 4-byte header, in pieces of
// any size. Every clip's frames hold 240 sample rows.
RAVO_DEFINE_GUID(kSubtypeBdLpcm, 0x697AD091, 0x7F64, 0x43CC, 0x86, 0xB0, 0x5D, 0x19, 0x0A, 0x37,
                 0x2E, 0x2E);
constexpr size_t kLpcmRows = 240;

CMediaType BdLpcmType(WORD channels, WORD bits) {
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Audio);
    mt.SetSubtype(&kSubtypeBdLpcm);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    WAVEFORMATEX wf = {};
    wf.wFormatTag = 2;  // the disc source's fixed audio tag
    wf.nChannels = channels;
    wf.nSamplesPerSec = 48000;
    wf.wBitsPerSample = bits;
    mt.SetFormat(reinterpret_cast<const BYTE*>(&wf), sizeof wf);
    return mt;
}

struct LpcmClip {
    const char* name;
    WORD channels, bits;
};
const LpcmClip kLpcmClips[] = {
    {"lpcm_1ch_s16", 1, 16}, {"lpcm_2ch_s16", 2, 16}, {"lpcm_2ch_s32", 2, 24}};

testsupport::SinkOptions KeepBytes() {
    testsupport::SinkOptions options;
    options.keepBytes = true;
    return options;
}

std::vector<uint8_t> SoundOf(RecordingSink* sink) {
    std::vector<uint8_t> pcm;
    for (const auto& s : sink->Record().samples)
        pcm.insert(pcm.end(), s.bytes.begin(), s.bytes.end());
    return pcm;
}

TEST(StreamPieces, BluRayLpcmInPiecesOfAnySizeIsFfmpegsSound) {
    for (const LpcmClip& clip : kLpcmClips) {
        const std::vector<uint8_t> stream =
            outside_test::ReadBytes(MediaPath(std::string(clip.name) + ".lpcm"));
        const std::vector<uint8_t> reference =
            outside_test::ReadBytes(MediaPath(std::string(clip.name) + ".lpcm.s16"));
        ASSERT_FALSE(stream.empty());
        ASSERT_FALSE(reference.empty());
        // Whole, byte by byte (a header split every way), a transport
        // packet's payload, an odd size across frames.
        for (size_t piece : {size_t{0}, size_t{1}, size_t{184}, size_t{4001}}) {
            SCOPED_TRACE(std::string(clip.name) + " in pieces of " + std::to_string(piece));
            AudioChain chain(BdLpcmType(clip.channels, clip.bits), KeepBytes());
            ASSERT_TRUE(chain.connected());
            chain.Feed(stream, piece, 0, nullptr);
            chain.EndAndShown();
            EXPECT_TRUE(SoundOf(chain.Sink()) == reference);
            const auto samples = chain.Sink()->Record().samples;
            ASSERT_FALSE(samples.empty());
            // Times run on from the first piece's without a gap.
            EXPECT_EQ(0, samples.front().start);
            for (size_t i = 1; i < samples.size(); ++i)
                EXPECT_EQ(samples[i - 1].stop, samples[i].start) << i;
        }
    }
}

// As the disc source hands it on: each frame in a private-stream PES packet
// with a time stamp, the packets in pieces cut anywhere, junk between two.
TEST(StreamPieces, BluRayLpcmInPesPacketsIsFfmpegsSound) {
    const std::vector<uint8_t> stream = outside_test::ReadBytes(MediaPath("lpcm_2ch_s16.lpcm"));
    const std::vector<uint8_t> reference =
        outside_test::ReadBytes(MediaPath("lpcm_2ch_s16.lpcm.s16"));
    constexpr size_t kFrame = 4 + kLpcmRows * 4;
    ASSERT_EQ(0u, stream.size() % kFrame);
    std::vector<uint8_t> pes;
    for (size_t at = 0; at < stream.size(); at += kFrame) {
        const size_t length = 3 + 5 + kFrame;
        const uint8_t head[] = {
            0, 0, 1, 0xBD, uint8_t(length >> 8), uint8_t(length), 0x80, 0x80, 5, 0x21, 0, 1, 0, 1};
        pes.insert(pes.end(), std::begin(head), std::end(head));
        pes.insert(pes.end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
                   stream.begin() + static_cast<std::ptrdiff_t>(at + kFrame));
        if (at == 10 * kFrame) pes.insert(pes.end(), {0, 0, 1, 0xBD, 0, 1});
    }
    for (size_t piece : {size_t{0}, size_t{5}, size_t{182}, size_t{978}}) {
        SCOPED_TRACE(piece);
        AudioChain chain(BdLpcmType(2, 16), KeepBytes());
        ASSERT_TRUE(chain.connected());
        chain.Feed(pes, piece, 0, nullptr);
        chain.EndAndShown();
        EXPECT_TRUE(SoundOf(chain.Sink()) == reference);
    }
}

// The stereo 16-bit clip with bytes spoiled: what it loses, frame by frame.
TEST(StreamPieces, BluRayLpcmResynchronisesAfterBadBytes) {
    const std::vector<uint8_t> stream = outside_test::ReadBytes(MediaPath("lpcm_2ch_s16.lpcm"));
    const std::vector<uint8_t> reference =
        outside_test::ReadBytes(MediaPath("lpcm_2ch_s16.lpcm.s16"));
    constexpr size_t kFrame = 4 + kLpcmRows * 4, kOut = kLpcmRows * 4;
    ASSERT_EQ(0u, stream.size() % kFrame);
    const size_t frames = stream.size() / kFrame;
    ASSERT_GT(frames, 20u);
    auto sound = [&](size_t from, size_t to) {
        return std::vector<uint8_t>(reference.begin() + static_cast<std::ptrdiff_t>(from * kOut),
                                    reference.begin() + static_cast<std::ptrdiff_t>(to * kOut));
    };
    auto join = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> heard;
    };
    std::vector<Case> cases;
    {
        // Junk that looks nothing like a header, then the stream.
        std::vector<uint8_t> b = {0x01, 0x02, 0x03, 0xFF, 0x31, 0x40, 0x07};
        b.insert(b.end(), stream.begin(), stream.end());
        cases.push_back({"junk in front", b, reference});
    }
    {
        std::vector<uint8_t> b = stream;
        // No bit depth in frame 5's header: frame 4, which cannot be told
        // from one cut short any more, goes with it.
        b[5 * kFrame + 3] = 0;
        cases.push_back({"a spoilt header", b, join(sound(0, 4), sound(6, frames))});
    }
    {
        std::vector<uint8_t> b = stream;
        b[7 * kFrame] = 0xFF;  // a size beyond the next header: frame 7 is lost
        b[7 * kFrame + 1] = 0xF0;
        cases.push_back({"a size too large", b, join(sound(0, 7), sound(8, frames))});
    }
    {
        std::vector<uint8_t> b = stream;  // frame 9 cut short is lost
        b.erase(b.begin() + static_cast<std::ptrdiff_t>(9 * kFrame + 100),
                b.begin() + static_cast<std::ptrdiff_t>(9 * kFrame + 300));
        cases.push_back({"a frame cut short", b, join(sound(0, 9), sound(10, frames))});
    }
    {
        std::vector<uint8_t> b(stream.begin(),
                               stream.begin() + static_cast<std::ptrdiff_t>(3 * kFrame + 2));
        cases.push_back({"cut inside the last header", b, sound(0, 3)});
    }
    for (const Case& c : cases) {
        for (size_t piece : {size_t{0}, size_t{7}, size_t{1000}}) {
            SCOPED_TRACE(std::string(c.what) + " in pieces of " + std::to_string(piece));
            AudioChain chain(BdLpcmType(2, 16), KeepBytes());
            ASSERT_TRUE(chain.connected());
            chain.Feed(c.bytes, piece, 0, nullptr);
            chain.EndAndShown();
            const std::vector<uint8_t> heard = SoundOf(chain.Sink());
            EXPECT_EQ(c.heard.size() / kOut, heard.size() / kOut);
            EXPECT_TRUE(heard == c.heard);
        }
    }
}

// A flush forgets a half-held frame; playing on from inside a frame starts
// at the next one, timed from the piece's start.
TEST(StreamPieces, BluRayLpcmAfterAFlushStartsAtTheNextFrame) {
    const std::vector<uint8_t> stream = outside_test::ReadBytes(MediaPath("lpcm_2ch_s16.lpcm"));
    const std::vector<uint8_t> reference =
        outside_test::ReadBytes(MediaPath("lpcm_2ch_s16.lpcm.s16"));
    constexpr size_t kFrame = 4 + kLpcmRows * 4, kOut = kLpcmRows * 4;
    ASSERT_GT(stream.size(), 30 * kFrame);
    AudioChain chain(BdLpcmType(2, 16), KeepBytes());
    ASSERT_TRUE(chain.connected());
    const std::vector<uint8_t> head(
        stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(10 * kFrame + 500));
    chain.Feed(head, 333, 0, nullptr);
    EXPECT_TRUE(SoundOf(chain.Sink()) ==
                std::vector<uint8_t>(reference.begin(), reference.begin() + 10 * kOut));
    const size_t before = chain.Sink()->Record().samples.size();
    ASSERT_EQ(S_OK, chain.Flush());

    constexpr size_t kFrom = 20 * kFrame + 600;  // 364 bytes before frame 21
    constexpr REFERENCE_TIME kAt = 50000000;
    const std::vector<uint8_t> tail(stream.begin() + kFrom, stream.end());
    chain.Feed(tail, 501, kAt, nullptr);
    chain.EndAndShown();
    const auto samples = chain.Sink()->Record().samples;
    ASSERT_GT(samples.size(), before);
    std::vector<uint8_t> after;
    for (size_t i = before; i < samples.size(); ++i)
        after.insert(after.end(), samples[i].bytes.begin(), samples[i].bytes.end());
    EXPECT_TRUE(after == std::vector<uint8_t>(reference.begin() + 21 * kOut, reference.end()));
    // 364 bytes of stereo 16-bit sound at 48 kHz: 91 rows.
    EXPECT_EQ(kAt + 91 * 10000000 / 48000, samples[before].start);
}

}  // namespace
