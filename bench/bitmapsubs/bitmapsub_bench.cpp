// Decoding and drawing every unit of a long spumux stream and every display
// set of a long 1080p PGS stream: the libraries against FFmpeg's dvdsub and
// pgssub decoders plus painting their palette bitmaps as ARGB, on the same
// data held in memory. Both sides must decode as many subtitles (units or
// display sets) and FFmpeg must not fail, else the run fails. The ratio
// FFmpeg / ours is printed; the goal is 1.0 or better. The media come from
// the test fixtures (ctest -L subdecoders).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "pgdec/pg_decoder.h"
#include "subpic/subpic_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// Reads the media into memory and times four decoders on it, two for DVD subpictures and two for
// PGS. The DVD library is fed raw 2048-byte packs from DvdPacks, while both FFmpeg runs and the
// PGS library take the packets that Load demuxed. Each benchmark leaves the subtitle count of its
// last iteration in a counter named "subtitles". The reporter gathers times and counters under the
// benchmark names while the benchmarks run, so main asks it for the ratios only after they have
// finished.
struct Packet {
    // In 90 kHz ticks whatever the container's time base: a pts of 2000 in a 1/1000 base is stored
    // as 180000.
    int64_t pts;
    std::vector<uint8_t> bytes;
};

struct Stream {
    // Stays null when the file cannot be opened or holds no subtitle stream, which is how the
    // benchmarks notice missing media.
    AVCodecParameters* par = nullptr;
    std::vector<Packet> packets;
};

// The first subtitle stream's packets, demuxed once.
Stream Load(const std::string& path) {
    Stream s;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return s;
    // An MPEG program stream has no stream list at its start, so packets must be read here before
    // the subtitle stream can be found.
    avformat_find_stream_info(fmt, nullptr);
    const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_SUBTITLE, -1, -1, nullptr, 0);
    if (index >= 0) {
        s.par = avcodec_parameters_alloc();
        // A copy, because the stream's own parameters are freed when the input is closed below.
        avcodec_parameters_copy(s.par, fmt->streams[index]->codecpar);
        AVPacket* pkt = av_packet_alloc();
        while (av_read_frame(fmt, pkt) >= 0) {
            // The bytes are copied out because the unref below gives up the packet's buffer.
            // Packets of other streams are skipped but still need that unref.
            if (pkt->stream_index == index)
                s.packets.push_back(
                    {av_rescale_q(pkt->pts, fmt->streams[index]->time_base, AVRational{1, 90000}),
                     std::vector<uint8_t>(pkt->data, pkt->data + pkt->size)});
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
    }
    avformat_close_input(&fmt);
    return s;
}

// Keeps the packs that carry subpicture stream 0x20, whole and in file order. The result is empty
// when the file cannot be opened, and a last block shorter than 2048 bytes is dropped.
std::vector<std::vector<uint8_t>> DvdPacks(const std::string& path) {
    std::vector<std::vector<uint8_t>> packs;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return packs;
    std::vector<uint8_t> p(2048);
    // After the 14-byte pack header comes the start code of private stream 1 (00 00 01 BD). Byte
    // 22 holds the length of the optional header fields, so the substream id is at 23 + p[22]:
    // with a length of 5 it is byte 28. The largest length, 255, gives 278, still inside the pack.
    while (std::fread(p.data(), 1, 2048, f) == 2048)
        if (p[14] == 0 && p[15] == 0 && p[16] == 1 && p[17] == 0xBD && p[23 + p[22]] == 0x20)
            packs.push_back(p);
    std::fclose(f);
    return packs;
}

const std::string kMedia = BITMAPSUB_MEDIA;

// FFmpeg: decode every packet; paint each subtitle's rectangles as ARGB.
// The number of subtitles decoded; -1 when FFmpeg fails.
int64_t FfmpegDecodeAndPaint(const Stream& s, int W, int H, std::vector<uint32_t>& canvas,
                             const char* palette) {
    const AVCodec* codec = avcodec_find_decoder(s.par->codec_id);
    AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!ctx) return -1;
    avcodec_parameters_to_context(ctx, s.par);
    AVDictionary* opts = nullptr;
    // Only the DVD run passes a palette; the PGS run passes null because that format carries its
    // palettes in the stream.
    if (palette) av_dict_set(&opts, "palette", palette, 0);
    const int opened = avcodec_open2(ctx, codec, &opts);
    // avcodec_open2 hands back the options it did not use, so the dictionary is freed whether or
    // not opening worked.
    av_dict_free(&opts);
    AVPacket* pkt = av_packet_alloc();
    // Doubles as the status: -1 ends the loop before the next packet, and control still reaches
    // the frees at the end.
    int64_t decoded = opened < 0 || !pkt ? -1 : 0;
    for (const Packet& p : s.packets) {
        if (decoded < 0) break;
        // The packet only borrows the vector's memory. No buffer reference is set, so
        // av_packet_free leaves the bytes alone and the next iteration can use them again.
        pkt->data = const_cast<uint8_t*>(p.bytes.data());
        pkt->size = int(p.bytes.size());
        pkt->pts = p.pts;
        AVSubtitle sub{};
        int got = 0;
        if (avcodec_decode_subtitle2(ctx, &sub, &got, pkt) < 0) {
            decoded = -1;
        } else if (got) {
            // Counted even when the subtitle has no rectangles, as when a PGS display set only
            // clears the screen.
            ++decoded;
            for (unsigned i = 0; i < sub.num_rects; ++i) {
                const AVSubtitleRect* r = sub.rects[i];
                const uint32_t* pal = reinterpret_cast<const uint32_t*>(r->data[1]);
                // Rows and columns beyond the bottom and right edges are cut off: with H = 480, a
                // rectangle at y = 470 that is 20 rows high has only its first 10 rows painted.
                for (int y = 0; y < r->h && r->y + y < H; ++y) {
                    const uint8_t* src = r->data[0] + y * r->linesize[0];
                    uint32_t* dst = &canvas[size_t(r->y + y) * size_t(W) + size_t(r->x)];
                    for (int x = 0; x < r->w && r->x + x < W; ++x) dst[x] = pal[src[x]];
                }
            }
            avsubtitle_free(&sub);
        }
    }
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return decoded;
}

// FFmpeg's side of a pair: fails the run when FFmpeg fails.
void RunFfmpeg(benchmark::State& state, const Stream& s, int W, int H, const char* palette) {
    std::vector<uint32_t> canvas(size_t(W) * size_t(H));
    int64_t decoded = 0;
    for (auto _ : state) {
        // Opening and closing the codec is part of every iteration, so its cost is in the measured
        // time.
        decoded = FfmpegDecodeAndPaint(s, W, H, canvas, palette);
        if (decoded < 0) return state.SkipWithError("FFmpeg failed to decode");
    }
    state.counters["subtitles"] = double(decoded);
}

void BM_DvdOurs(benchmark::State& state) {
    const auto packs = DvdPacks(kMedia + "/dvdsub/long.mpg");
    if (packs.empty()) return state.SkipWithError("no dvdsub/long.mpg: run ctest -L subdecoders");
    std::vector<uint32_t> canvas(720 * 480);
    const uint8_t palette[64] = {0, 16, 128, 128, 0, 235, 128, 128,
                                 0, 81, 240, 90,  0, 41,  110, 240};
    SubPicContext* ctx = SubPicCreateDecoder();
    SubPicSetSourcePicRes(ctx, 720, 480);
    SubPicSetPalette(ctx, palette);
    SubPicSetDecodeMode(ctx, 1);
    int64_t decoded = 0;
    for (auto _ : state) {
        // One context serves all iterations, so it is reset to make each pass start from the same
        // state.
        ResetDecode(ctx);
        decoded = 0;
        int64_t t = 0;
        for (const auto& p : packs) {
            int kind = 0;
            // Time is made up here: it grows by 10000000 with each pack, so the first pack gets
            // 10000000, not 0. The picture is then requested at t + 1, just after the pack that
            // completed it.
            SubPicPutPack(p.data(), ctx, 2048, t += 10000000, &kind);
            if (kind != 1) continue;
            ++decoded;
            SubPicOutput out;
            out.stride = 720 * 4, out.height = 480;
            out.canvas = reinterpret_cast<uint8_t*>(canvas.data());
            out.size = uint32_t(canvas.size() * 4);
            out.time = t + 1;
            benchmark::DoNotOptimize(SubPicGetDataWithBuffer(ctx, &out));
        }
    }
    SubPicDestroyDecoder(ctx);
    state.counters["subtitles"] = double(decoded);
}

void BM_DvdFfmpeg(benchmark::State& state) {
    const Stream s = Load(kMedia + "/dvdsub/long.mpg");
    if (!s.par) return state.SkipWithError("no dvdsub/long.mpg: run ctest -L subdecoders");
    RunFfmpeg(state, s, 720, 480,
              "101010,ebebeb,ee0e0d,0f0fef,000000,000000,000000,000000,"
              "000000,000000,000000,000000,000000,000000,000000,000000");
}

void BM_PgOurs(benchmark::State& state) {
    const Stream s = Load(kMedia + "/pgs/long.sup");
    if (!s.par) return state.SkipWithError("no pgs/long.sup: run ctest -L subdecoders");
    std::vector<uint32_t> canvas(1920 * 1080);
    std::vector<PGOutput> out(1);
    PGContext* ctx = PGCreateDecoder();
    int64_t decoded = 0;
    for (auto _ : state) {
        PGResetDecoder(ctx);
        decoded = 0;
        for (const Packet& p : s.packets) {
            int kind = 0;
            PGPutDataForPGS(ctx, uint64_t(p.pts), int(p.bytes.size()), p.bytes.data(), &kind);
            // A display set may span several packets; only the one reported as its end is counted
            // and drawn, which keeps the count comparable with FFmpeg's.
            if (kind != PG_KIND_END) continue;
            ++decoded;
            out[0].stride = 1920 * 4;
            out[0].canvas = reinterpret_cast<uint8_t*>(canvas.data());
            out[0].size = uint32_t(canvas.size() * 4);
            out[0].time = uint64_t(p.pts) + 1;
            benchmark::DoNotOptimize(PGGetDataWithBuffer(ctx, &out[0]));
        }
    }
    PGDestroyDecoder(ctx);
    state.counters["subtitles"] = double(decoded);
}

void BM_PgFfmpeg(benchmark::State& state) {
    const Stream s = Load(kMedia + "/pgs/long.sup");
    if (!s.par) return state.SkipWithError("no pgs/long.sup: run ctest -L subdecoders");
    RunFfmpeg(state, s, 1920, 1080, nullptr);
}

// PrintRatios looks these up by their bare function names. Adding an argument or a fixed iteration
// count would put a suffix on the name, and the pair would then be skipped.
BENCHMARK(BM_DvdOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DvdFfmpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PgOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PgFfmpeg)->Unit(benchmark::kMillisecond);

// Keeps each run's mean real time and subtitle count to print the ratios;
// false when a side failed or the two decoded different numbers.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // A failed run stores no time, so its pair gets no ratio, but the flag still makes the
            // program fail.
            if (r.error_occurred) {
                failed_ = true;
                continue;
            }
            times_[r.benchmark_name()] = r.GetAdjustedRealTime();
            const auto c = r.counters.find("subtitles");
            if (c != r.counters.end()) counts_[r.benchmark_name()] = c->second.value;
        }
        // The base class prints the usual result table; without this call only the ratios would
        // appear.
        ConsoleReporter::ReportRuns(runs);
    }
    bool PrintRatios() {
        bool ok = !failed_;
        const std::pair<const char*, const char*> pairs[] = {{"BM_DvdFfmpeg", "BM_DvdOurs"},
                                                             {"BM_PgFfmpeg", "BM_PgOurs"}};
        for (const auto& [theirs, ours] : pairs) {
            // A pair with a missing side, for instance one excluded by a benchmark filter, is
            // passed over without failing the run. The test for zero protects the division below.
            if (!times_.count(theirs) || !times_.count(ours) || times_[ours] <= 0) continue;
            if (counts_[theirs] != counts_[ours]) {
                std::printf("%s decoded %.0f subtitles, %s %.0f\n", theirs, counts_[theirs], ours,
                            counts_[ours]);
                ok = false;
                continue;
            }
            // Both times are in milliseconds, so the units cancel: 30 ms against 20 ms prints
            // 1.50. A ratio below the goal does not change the exit code.
            std::printf("%s / %s = %.2f (goal 1.0 or better)\n", theirs, ours,
                        times_[theirs] / times_[ours]);
        }
        return ok;
    }

private:
    std::map<std::string, double> times_, counts_;
    bool failed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const bool ok = reporter.PrintRatios();
    benchmark::Shutdown();
    return ok ? 0 : 1;
}
