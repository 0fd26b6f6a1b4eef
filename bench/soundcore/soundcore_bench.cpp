// Decodes one MPEG audio stream with Soundcore and with FFmpeg's MP2 decoder
// (the one FFmpeg picks, and its float variant) in the same run and prints
// the speed ratios of their CPU times, which a busy machine disturbs less
// than wall time. The stream is $SOUNDCORE_BENCH_FILE, or ten seconds of
// 48 kHz stereo at 192 kbit/s made here with FFmpeg's MP2 encoder.
#include <benchmark/benchmark.h>
#include <soundcore/soundcore.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

// Filled once by main before the benchmarks run, which then only read it.
std::vector<uint8_t> g_stream;
// Frame i spans g_frames[i] up to g_frames[i + 1], so the frame count is size() - 1. Three frames
// of 576 bytes give 0, 576, 1152, 1728.
std::vector<size_t> g_frames;  // offsets, plus the end

// A file that cannot be opened gives an empty vector, which main reports as no stream.
std::vector<uint8_t> ReadFile(const char* path) {
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path, "rb")) {
        uint8_t buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return bytes;
}

// Builds the stream in memory from a tone plus noise in each channel. A missing encoder or a
// failed open gives an empty result.
std::vector<uint8_t> EncodeTestStream() {
    std::vector<uint8_t> out;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MP2);
    AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!ctx) return out;
    ctx->sample_rate = 48000;
    ctx->bit_rate = 192000;
    ctx->sample_fmt = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&ctx->ch_layout, 2);
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    if (avcodec_open2(ctx, codec, nullptr) == 0 && frame && pkt) {
        frame->nb_samples = ctx->frame_size;
        frame->format = ctx->sample_fmt;
        av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
        av_frame_get_buffer(frame, 0);
        uint32_t noise = 1;
        const int total = 48000 * 10;
        // Whole frames only: at 1152 samples a frame the loop runs 417 times and ends at sample
        // 480384, slightly past ten seconds.
        for (int at = 0; at < total; at += ctx->frame_size) {
            // The encoder may still hold a reference to the last frame's buffer, so it must be
            // made writable before new samples go in.
            av_frame_make_writable(frame);
            int16_t* s = reinterpret_cast<int16_t*>(frame->data[0]);
            for (int i = 0; i < ctx->frame_size; ++i) {
                const double t = double(at + i) / 48000;
                // A generator with a fixed seed, so each run encodes the same samples. The
                // unsigned product wraps modulo 2^32 by definition.
                noise = noise * 1664525u + 1013904223u;
                // Reads the 32 bits as signed and scales them to -1 up to, but not including, 1.
                const double n = double(int32_t(noise)) / 2147483648.0;
                // Samples are interleaved, left then right. The peaks add up to at most 15000 and
                // 13000, so neither channel overflows 16 bits.
                s[2 * i] = int16_t(12000 * std::sin(2 * M_PI * 440 * t) + 3000 * n);
                s[2 * i + 1] = int16_t(9000 * std::sin(2 * M_PI * 1250 * t) + 4000 * n);
            }
            frame->pts = at;
            if (avcodec_send_frame(ctx, frame) < 0) break;
            while (avcodec_receive_packet(ctx, pkt) == 0) {
                out.insert(out.end(), pkt->data, pkt->data + pkt->size);
                av_packet_unref(pkt);
            }
        }
    }
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return out;
}

// Frame boundaries as Soundcore reports them; also checks it reads the stream.
bool SplitFrames() {
    // Walks the stream by decoding it, moving on by the bytes each call reports as used, and stops
    // at the first position that does not decode.
    const LONG h = CreateAudioDecoder();
    SHORT pcm[SOUNDCORE_MAX_FRAME_SAMPLES];
    size_t at = 0;
    while (at < g_stream.size()) {
        LONG samples = 0, used = 0;
        if (DecodeOneFrame(h, g_stream.data() + at, LONG(g_stream.size() - at), pcm, &samples,
                           &used) != SOUNDCORE_DECODED)
            break;
        g_frames.push_back(at);
        at += size_t(used);
    }
    // The end of the last decoded frame, so whatever follows it is left out of both sides' work.
    g_frames.push_back(at);
    CloseAudioDecoder(h);
    // The end offset is always there; a second entry means at least one frame decoded.
    return g_frames.size() > 1;
}

// Times one pass over the whole stream per iteration, with the decoder created once outside the
// timed loop.
void BM_Soundcore(benchmark::State& state) {
    static SHORT pcm[SOUNDCORE_MAX_FRAME_SAMPLES];
    const LONG h = CreateAudioDecoder();
    const size_t end = g_frames.back();
    for (auto _ : state) {
        // Each pass starts from a reinitialised decoder, so nothing carries over from the end of
        // the previous one.
        ReInitAudioDecoder(h);
        size_t at = 0;
        while (at < end) {
            LONG samples = 0, used = 0;
            DecodeOneFrame(h, g_stream.data() + at, LONG(g_stream.size() - at), pcm, &samples,
                           &used);
            // Without progress the loop would never end.
            if (used <= 0) break;
            at += size_t(used);
        }
        // Keeps the compiler from treating the decoded samples as unused.
        benchmark::DoNotOptimize(pcm[0]);
    }
    CloseAudioDecoder(h);
    // Counts frames, so the reported rate is frames per second.
    state.SetItemsProcessed(state.iterations() * int64_t(g_frames.size() - 1));
}

// name: an FFmpeg decoder by name, or null for the one FFmpeg picks for MP2.
void BM_FFmpeg(benchmark::State& state, const char* name) {
    const AVCodec* codec =
        name ? avcodec_find_decoder_by_name(name) : avcodec_find_decoder(AV_CODEC_ID_MP2);
    if (!codec) {
        state.SkipWithError("FFmpeg has no such decoder");
        return;
    }
    // The packets are cut before the timed loop, which keeps allocation and copying out of the
    // measurement. They are reused in each iteration.
    std::vector<AVPacket*> packets;
    for (size_t i = 0; i + 1 < g_frames.size(); ++i) {
        AVPacket* p = av_packet_alloc();
        av_new_packet(p, int(g_frames[i + 1] - g_frames[i]));
        std::copy(g_stream.begin() + g_frames[i], g_stream.begin() + g_frames[i + 1], p->data);
        packets.push_back(p);
    }
    AVFrame* frame = av_frame_alloc();
    state.SetLabel(codec->name);
    for (auto _ : state) {
        // A fresh context per pass gives each one the same starting state; its opening and freeing
        // are part of the measured time.
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        if (!ctx || avcodec_open2(ctx, codec, nullptr) < 0) {
            state.SkipWithError("cannot open FFmpeg's decoder");
            avcodec_free_context(&ctx);
            break;
        }
        for (AVPacket* p : packets) {
            avcodec_send_packet(ctx, p);
            while (avcodec_receive_frame(ctx, frame) == 0) av_frame_unref(frame);
        }
        avcodec_free_context(&ctx);
    }
    // Taken by reference because av_packet_free also nulls the pointer it is given.
    for (AVPacket*& p : packets) av_packet_free(&p);
    av_frame_free(&frame);
    state.SetItemsProcessed(state.iterations() * int64_t(g_frames.size() - 1));
}

// Prints the usual console table and also keeps each benchmark's CPU time by name, so that main
// can compute ratios afterwards.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // Failed runs are not stored, and a later run of the same name replaces the earlier one.
        for (const Run& run : runs)
            if (!run.error_occurred) seconds_[run.benchmark_name()] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // Zero stands for a benchmark that failed or was filtered out on the command line.
    double Time(const std::string& name) const {
        auto it = seconds_.find(name);
        return it == seconds_.end() ? 0.0 : it->second;
    }

private:
    std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
    const char* path = std::getenv("SOUNDCORE_BENCH_FILE");
    g_stream = path ? ReadFile(path) : EncodeTestStream();
    // SplitFrames must succeed before the benchmarks run, as they read g_frames.back() and
    // subtract one from its size.
    if (g_stream.empty() || !SplitFrames()) {
        std::fprintf(stderr, "no MPEG audio stream to decode\n");
        return 1;
    }
    std::printf("stream: %zu bytes, %zu frames\n", g_stream.size(), g_frames.size() - 1);

    // All three benchmarks share one time unit, because the stored times are in the unit of their
    // run and are divided by each other below.
    benchmark::RegisterBenchmark("Soundcore", BM_Soundcore)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("FFmpeg", BM_FFmpeg, nullptr)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("FFmpeg/mp2float", BM_FFmpeg, "mp2float")
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // The names must match the registered ones exactly. With 20 ms here and 30 ms for FFmpeg, the
    // printed ratio is 1.50; a missing time skips the line.
    const double ours = reporter.Time("Soundcore");
    for (const char* other : {"FFmpeg", "FFmpeg/mp2float"}) {
        const double theirs = reporter.Time(other);
        if (ours > 0 && theirs > 0)
            std::printf("speed ratio Soundcore vs %s: %.2f (above 1: Soundcore is faster)\n", other,
                        theirs / ours);
    }
    return 0;
}
