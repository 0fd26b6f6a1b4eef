/*
 * Drives the decoder from the tests and turns what it delivers into values that can be compared.
 * OpenDecoder installs CollectFrame as the sink, Decode passes input along with a Collected
 * object, and CollectFrame casts the delivered frame back to that object and appends the frame's
 * checksum and details. The checksums follow ffmpeg's framemd5 layout, so they compare directly
 * with the list FrameMd5 reads. DemuxPackets supplies packets with times in the unit the decoder
 * takes. The tests flush the decoder into the same object before they look at the results.
 */
#include "media_util.h"

#include "testsupport/media.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/md5.h>
#include <libavutil/samplefmt.h>
}

namespace avtest {

std::string MediaPath(const std::string& name) { return testsupport::MediaPath("avcore", name); }

// Lines without an equals sign are skipped, and a repeated key keeps its last value.
std::map<std::string, std::string> KeyValues(const std::string& text) {
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Only the first equals sign splits the line, so "a=b=c" gives key "a" and value "b=c".
        size_t eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

// Header lines start with # and are skipped. The checksum is whatever follows the last comma, less
// the padding spaces.
std::vector<std::string> FrameMd5(const std::string& path) {
    std::vector<std::string> hashes;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        size_t comma = line.rfind(',');
        if (comma == std::string::npos) continue;
        size_t start = line.find_first_not_of(' ', comma + 1);
        hashes.push_back(line.substr(start));
    }
    return hashes;
}

namespace {
// Owns one hashing context for one frame. Hex finishes the sum, so it's called once, after the
// last Add.
class Md5 {
public:
    Md5() : ctx_(av_md5_alloc()) { av_md5_init(ctx_); }
    ~Md5() { av_free(ctx_); }
    void Add(const uint8_t* p, size_t n) { av_md5_update(ctx_, p, n); }
    std::string Hex() {
        uint8_t sum[16];
        av_md5_final(ctx_, sum);
        char text[33];
        // Each call writes two digits and a terminator that the next call overwrites, which is why
        // 16 bytes need 33 characters.
        for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", sum[i]);
        return text;
    }

private:
    AVMD5* ctx_;
};

// Hashing row by row leaves out the padding between the width and the line size, which isn't part
// of the picture.
void AddPlane(Md5& md5, const uint8_t* plane, int line, int width, int height) {
    for (int y = 0; y < height; ++y)
        md5.Add(plane + static_cast<ptrdiff_t>(y) * line, static_cast<size_t>(width));
}
}  // namespace

// A positive width marks a picture; anything else is handled as sound. The frame must be the base
// of a Collected object, as it is when the caller passes one to Decode or Flush.
void CollectFrame(VQDecodedFrame* frame) {
    auto* c = static_cast<Collected*>(frame);
    Md5 md5;
    if (frame->width > 0) {
        const int w = frame->width, h = frame->height, cw = (w + 1) / 2, ch = (h + 1) / 2;
        AddPlane(md5, frame->planes[0], frame->lineSizes[0], w, h);
        // The decoder hands over Cr before Cb, but framemd5 hashes Cb first, so plane 2 goes in
        // ahead of plane 1.
        AddPlane(md5, frame->planes[2], frame->lineSizes[1], cw, ch);  // Cb
        AddPlane(md5, frame->planes[1], frame->lineSizes[2], cw, ch);  // Cr
        if (c->keepLuma) {
            // The copy drops the row padding, so that position y * w + x is valid in LumaPsnr.
            std::vector<uint8_t> luma(static_cast<size_t>(w) * h);
            for (int y = 0; y < h; ++y)
                std::copy_n(frame->planes[0] + static_cast<ptrdiff_t>(y) * frame->lineSizes[0], w,
                            &luma[static_cast<size_t>(y) * w]);
            c->lumas.push_back(std::move(luma));
            // The sample comes from the middle of the chroma plane: column 80, row 60 for a
            // 320x240 picture.
            const int cx = cw / 2, cy = ch / 2;
            c->chroma.emplace_back(frame->planes[2][cy * frame->lineSizes[1] + cx],
                                   frame->planes[1][cy * frame->lineSizes[2] + cx]);
        }
    } else {
        const auto format = static_cast<AVSampleFormat>(frame->sampleFormat);
        const int bytes = av_get_bytes_per_sample(format);
        if (av_sample_fmt_is_planar(format) && bytes > 0) {
            // In planar sound the line size covers one channel: 2304 bytes of 16-bit samples are
            // 1152 per channel. The loops then take one sample from each channel in turn, giving
            // the interleaved order that framemd5 hashes.
            const int samples = frame->lineSizes[0] / bytes;
            for (int s = 0; s < samples; ++s)
                for (int ch = 0; ch < frame->channels; ++ch)
                    md5.Add(frame->data[ch] + s * bytes, static_cast<size_t>(bytes));
        } else {
            md5.Add(frame->data[0], static_cast<size_t>(frame->lineSizes[0]));
        }
    }
    c->hashes.push_back(md5.Hex());
    c->times.push_back(static_cast<int64_t>(
        (static_cast<uint64_t>(static_cast<uint32_t>(frame->timeHigh)) << 32) | frame->timeLow));
    c->aspects.emplace_back(frame->aspectX, frame->aspectY);
    c->flags.push_back(frame->flags);
}

// The parameters are set before SetFormat. Returns null on failure, after releasing a decoder that
// was already created; otherwise the caller has to release it.
IVQDecoder* OpenDecoder(int codec, bool parser, int64_t frameDuration) {
    IVQDecoder* decoder = nullptr;
    if (CreateAVDecoder(&decoder) != 0) return nullptr;
    decoder->SetParameter(VQ_PARAM_CODEC_ID, &codec, 0);
    // The parameter is passed by address, so the value is first copied into a variable of the
    // LONGLONG type.
    LONGLONG duration = frameDuration;
    decoder->SetParameter(VQ_PARAM_FRAME_DURATION, &duration, 0);
    if (parser) decoder->SetParameter(VQ_PARAM_USE_PARSER, nullptr, 0);
    VQDecoderFormat format{};
    format.subtype = MEDIASUBTYPE_MP42Video;
    format.sink = CollectFrame;
    if (decoder->SetFormat(&format) != 0) {
        decoder->Release();
        return nullptr;
    }
    return decoder;
}

// A file that can't be opened gives an empty list. Packets of other streams are read and dropped.
std::vector<Packet> DemuxPackets(const std::string& path) {
    std::vector<Packet> packets;
    AVFormatContext* file = nullptr;
    if (avformat_open_input(&file, path.c_str(), nullptr, nullptr) < 0) return packets;
    avformat_find_stream_info(file, nullptr);
    AVPacket* pkt = av_packet_alloc();
    const AVRational base = file->streams[0]->time_base;
    while (av_read_frame(file, pkt) >= 0) {
        if (pkt->stream_index == 0) {
            Packet p{std::vector<uint8_t>(pkt->data, pkt->data + pkt->size), INT64_MIN};
            // A packet without a time keeps INT64_MIN. Otherwise the time is converted to 100-ns
            // units: 1 in a 1/25 time base becomes 400000.
            if (pkt->pts != AV_NOPTS_VALUE)
                p.time = av_rescale_q(pkt->pts, base, AVRational{1, 10000000});
            packets.push_back(std::move(p));
        }
        // Releases the packet's data before the next read, for skipped streams too. The bytes kept
        // above are a copy.
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&file);
    return packets;
}

// Splits the time into the two 32-bit halves that CollectFrame joins again. The decoder's return
// value is dropped, so tests judge by what reaches the sink.
void Decode(IVQDecoder* decoder, const uint8_t* data, size_t size, int64_t time, Collected* out) {
    VQDecoderInput input{};
    input.data = data;
    input.size = static_cast<INT32>(size);
    input.timeHigh = static_cast<INT32>(static_cast<uint64_t>(time) >> 32);
    input.timeLow = static_cast<UINT32>(time);
    decoder->Decode(&input, out);
}

}  // namespace avtest
