/*
 * Brings decoded audio to 16-bit interleaved samples and measures it. LayoutOf is the gate: it
 * lists the supported sample formats with their width and plane layout, and ConvertToS16 refuses
 * the rest before OneSample converts value by value. ChannelPeaksDb works on the 16-bit result's
 * form.
 */
#include "pcm_convert.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/samplefmt.h>
}

namespace outside_decoders {

namespace {

// Bytes of one sample of one channel, and whether each channel has its own plane.
struct Layout {
    int bytes;
    bool planar;
};

bool LayoutOf(int format, Layout* l) {
    switch (format) {
        case AV_SAMPLE_FMT_U8:
            *l = {1, false};
            return true;
        case AV_SAMPLE_FMT_S16:
            *l = {2, false};
            return true;
        case AV_SAMPLE_FMT_S32:
            *l = {4, false};
            return true;
        case AV_SAMPLE_FMT_FLT:
            *l = {4, false};
            return true;
        case AV_SAMPLE_FMT_DBL:
            *l = {8, false};
            return true;
        case AV_SAMPLE_FMT_U8P:
            *l = {1, true};
            return true;
        case AV_SAMPLE_FMT_S16P:
            *l = {2, true};
            return true;
        case AV_SAMPLE_FMT_S32P:
            *l = {4, true};
            return true;
        case AV_SAMPLE_FMT_FLTP:
            *l = {4, true};
            return true;
        case AV_SAMPLE_FMT_DBLP:
            *l = {8, true};
            return true;
        default:
            return false;
    }
}

// Rounds first and clips after, so a full-scale 1.0, scaled to 32768, becomes 32767 instead of
// wrapping to -32768.
int16_t ClipRound(double v) {
    const long r = std::lrint(v);
    return static_cast<int16_t>(r > 32767 ? 32767 : r < -32768 ? -32768 : r);
}

int16_t OneSample(int format, const uint8_t* p) {
    switch (format) {
        case AV_SAMPLE_FMT_U8:
        case AV_SAMPLE_FMT_U8P:
            // Unsigned 8-bit is centred on 0x80: 0x80 gives 0, 0x00 gives -32768 and 0xFF gives
            // 32512.
            return static_cast<int16_t>((p[0] - 0x80) << 8);
        case AV_SAMPLE_FMT_S16:
        case AV_SAMPLE_FMT_S16P: {
            int16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        case AV_SAMPLE_FMT_S32:
        case AV_SAMPLE_FMT_S32P: {
            int32_t v;
            std::memcpy(&v, p, 4);
            // Keeps the upper half without rounding: 0x12345678 becomes 0x1234.
            return static_cast<int16_t>(v >> 16);
        }
        case AV_SAMPLE_FMT_FLT:
        case AV_SAMPLE_FMT_FLTP: {
            float v;
            std::memcpy(&v, p, 4);
            const long r = std::lrintf(v * 32768.0f);
            return static_cast<int16_t>(r > 32767 ? 32767 : r < -32768 ? -32768 : r);
        }
        // Only the two double formats get here, because ConvertToS16 has already passed the format
        // through LayoutOf.
        default: {
            double v;
            std::memcpy(&v, p, 8);
            return ClipRound(v * 32768.0);
        }
    }
}

}  // namespace

int SamplesInPlane(int sampleFormat, int channels, int lineSize) {
    Layout l;
    if (!LayoutOf(sampleFormat, &l) || channels <= 0 || lineSize < 0) return -1;
    // A packed plane holds all channels, a planar one a single channel. For 16-bit stereo, 4608
    // bytes are 1152 samples packed but 2304 planar.
    const int per = l.bytes * (l.planar ? 1 : channels);
    return lineSize / per;
}

bool ConvertToS16(const AudioPlanes& in, int skip, std::vector<int16_t>* out) {
    Layout l;
    if (!LayoutOf(in.sampleFormat, &l) || in.channels <= 0 || !in.planes) return false;
    if (skip < 0) skip = 0;
    // Skipping the whole frame is a success that appends nothing.
    if (skip >= in.samples) return true;
    const size_t count = static_cast<size_t>(in.samples - skip) * static_cast<size_t>(in.channels);
    // Earlier content of out stays; the pointer is taken after resize, which may move the buffer.
    const size_t base = out->size();
    out->resize(base + count);
    int16_t* dst = out->data() + base;
    for (int i = skip; i < in.samples; ++i) {
        for (int c = 0; c < in.channels; ++c) {
            const uint8_t* p =
                l.planar ? in.planes[c] + static_cast<size_t>(i) * l.bytes
                         : in.planes[0] + (static_cast<size_t>(i) * in.channels + c) * l.bytes;
            *dst++ = OneSample(in.sampleFormat, p);
        }
    }
    return true;
}

// Writes one level per channel up to maxLevels and leaves further slots alone. A peak of 16384
// gives -6, and 32768 gives 0.
void ChannelPeaksDb(const int16_t* samples, int frames, int channels, int* levels, int maxLevels) {
    for (int c = 0; c < channels && c < maxLevels; ++c) {
        int peak = 0;
        for (int i = 0; i < frames; ++i) {
            const int v = samples[static_cast<size_t>(i) * channels + c];
            // Negated as an int, so -32768 becomes 32768, which 16 bits could not hold.
            const int a = v < 0 ? -v : v;
            if (a > peak) peak = a;
        }
        levels[c] =
            peak == 0 ? -100 : static_cast<int>(std::lround(20.0 * std::log10(peak / 32768.0)));
        if (levels[c] < -100) levels[c] = -100;
    }
}

}  // namespace outside_decoders
