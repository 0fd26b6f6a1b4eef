#include "synthesis.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tables.h"

namespace soundcore {
namespace {

// DCT-II of n points, X[m] = sum x[k] cos(pi m (2k+1) / 2n), by splitting into
// the DCTs of the folded sums and scaled differences:
// X[2m] = E[m], X[2m+1] = O[m] + O[m+1]. factors holds
// 1 / (2 cos((2k+1) pi / 2n)) for this n, then those of the smaller sizes;
// with SSE the 8-point DCT is a product with the matrix dct8 instead.
template <int N>
inline void Dct(const float* x, float* out, const float* factors, const float* dct8) {
    if constexpr (N == 1) {
        out[0] = x[0];
#if defined(__SSE2__)
    } else if constexpr (N == 8) {
        __m128 lo = _mm_setzero_ps(), hi = _mm_setzero_ps();
        for (int k = 0; k < 8; ++k) {
            const __m128 xk = _mm_set1_ps(x[k]);
            lo = _mm_add_ps(lo, _mm_mul_ps(xk, _mm_load_ps(dct8 + 8 * k)));
            hi = _mm_add_ps(hi, _mm_mul_ps(xk, _mm_load_ps(dct8 + 8 * k + 4)));
        }
        _mm_storeu_ps(out, lo);
        _mm_storeu_ps(out + 4, hi);
#endif
    } else {
        constexpr int H = N / 2;
        alignas(16) float sums[H], diffs[H], even[H], odd[H + 1];
#if defined(__SSE2__)
        if constexpr (H % 4 == 0) {
            for (int k = 0; k < H; k += 4) {
                const __m128 lo = _mm_loadu_ps(x + k);
                __m128 hi = _mm_loadu_ps(x + N - 4 - k);
                hi = _mm_shuffle_ps(hi, hi, _MM_SHUFFLE(0, 1, 2, 3));
                _mm_store_ps(sums + k, _mm_add_ps(lo, hi));
                _mm_store_ps(diffs + k, _mm_mul_ps(_mm_sub_ps(lo, hi), _mm_loadu_ps(factors + k)));
            }
            Dct<H>(sums, even, factors + H, dct8);
            Dct<H>(diffs, odd, factors + H, dct8);
            // O[m + 1] comes from registers: an unaligned reload across two fresh
            // stores would stall.
            __m128 current = _mm_load_ps(odd);
            for (int m = 0; m < H; m += 4) {
                const __m128 next = m + 4 < H ? _mm_load_ps(odd + m + 4) : _mm_setzero_ps();
                __m128 shifted = _mm_move_ss(current, next);
                shifted = _mm_shuffle_ps(shifted, shifted, _MM_SHUFFLE(0, 3, 2, 1));
                const __m128 e = _mm_load_ps(even + m);
                const __m128 o = _mm_add_ps(current, shifted);
                _mm_storeu_ps(out + 2 * m, _mm_unpacklo_ps(e, o));
                _mm_storeu_ps(out + 2 * m + 4, _mm_unpackhi_ps(e, o));
                current = next;
            }
            return;
        }
#endif
        for (int k = 0; k < H; ++k) {
            sums[k] = x[k] + x[N - 1 - k];
            diffs[k] = (x[k] - x[N - 1 - k]) * factors[k];
        }
        Dct<H>(sums, even, factors + H, dct8);
        Dct<H>(diffs, odd, factors + H, dct8);
        odd[H] = 0.0f;
        for (int m = 0; m < H; ++m) {
            out[2 * m] = even[m];
            out[2 * m + 1] = odd[m] + odd[m + 1];
        }
    }
}

// x * 32767 rounded half away from zero, kept within -32767..32766, for 32
// values at a time.
inline void ToPcm(const float* x, int16_t* out) {
#if defined(__SSE2__)
    const __m128 scale = _mm_set1_ps(32767.0f);
    const __m128 hi = _mm_set1_ps(32766.0f);
    const __m128 lo = _mm_set1_ps(-32767.0f);
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 half = _mm_set1_ps(0.5f);
    for (int j = 0; j < 32; j += 8) {
        __m128i words[2];
        for (int k = 0; k < 2; ++k) {
            __m128 y = _mm_mul_ps(_mm_loadu_ps(x + j + 4 * k), scale);
            y = _mm_max_ps(_mm_min_ps(y, hi), lo);
            y = _mm_add_ps(y, _mm_or_ps(_mm_and_ps(y, sign), half));
            words[k] = _mm_cvttps_epi32(y);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm_packs_epi32(words[0], words[1]));
    }
#else
    for (int j = 0; j < 32; ++j) {
        float y = x[j] * 32767.0f;
        y = y > 32766.0f ? 32766.0f : y;
        y = y < -32767.0f ? -32767.0f : y;
        out[j] = int16_t(int32_t(y + (y >= 0.0f ? 0.5f : -0.5f)));
    }
#endif
}

// Sample j sums V(2i)[j] D[64i + j] and V(2i+1)[32 + j] D[64i + 32 + j]
// over i = 0..7, where V(t) is the vector of t calls ago, at history[t].
using WindowFunction = void (*)(const float (*history)[64], const float* d, float* acc);

__attribute__((always_inline)) inline void WindowSums(const float (*history)[64], const float* d,
                                                      float* acc) {
    for (int j = 0; j < 32; ++j) acc[j] = 0.0f;
    for (int i = 0; i < 8; ++i) {
        const float* a = history[2 * i];
        const float* b = history[2 * i + 1] + 32;
        const float* da = d + 64 * i;
        const float* db = da + 32;
        for (int j = 0; j < 32; ++j) acc[j] += a[j] * da[j] + b[j] * db[j];
    }
}

void WindowBaseline(const float (*history)[64], const float* d, float* acc) {
    WindowSums(history, d, acc);
}

#if defined(__x86_64__)
// The same sums in 8-wide registers where the processor has them; no fused
// multiply-add, so the results stay those of the baseline.
__attribute__((target("avx2"))) void WindowAvx2(const float (*history)[64], const float* d,
                                                float* acc) {
    WindowSums(history, d, acc);
}
#endif

WindowFunction ApplyWindow() {
    static const WindowFunction chosen = [] {
#if defined(__x86_64__)
        if (__builtin_cpu_supports("avx2")) return &WindowAvx2;
#endif
        return &WindowBaseline;
    }();
    return chosen;
}

}  // namespace

void SynthesisFilter::Reset() {
    std::memset(history_, 0, sizeof(history_));
    newest_ = 0;
}

void SynthesisFilter::Run(const float subbands[32], int16_t out[32]) {
    const Tables& t = GetTables();
    float x[32];
    Dct<32>(subbands, x, t.dctFactors, &t.dct8[0][0]);

    // V[i] = X[i + 16], with X[32] = 0 and X[64 - m] = X[64 + m] = -X[m].
    newest_ = (newest_ + 15) & 15;
    float* v = history_[newest_];
    for (int m = 0; m < 16; ++m) v[m] = x[16 + m];
    v[16] = 0.0f;
    for (int m = 1; m < 16; ++m) v[16 + m] = -x[32 - m];
    for (int m = 0; m < 16; ++m) v[32 + m] = -x[16 - m];
    for (int m = 0; m < 16; ++m) v[48 + m] = -x[m];
    std::memcpy(history_[newest_ + 16], v, sizeof(history_[0]));

    alignas(32) float acc[32];
    ApplyWindow()(&history_[newest_], t.window, acc);
    ToPcm(acc, out);
}

void Interleave(const int16_t* left, const int16_t* right, int16_t* out) {
#if defined(__SSE2__)
    for (int j = 0; j < 32; j += 8) {
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + j));
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + j));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * j), _mm_unpacklo_epi16(l, r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * j + 8), _mm_unpackhi_epi16(l, r));
    }
#else
    for (int j = 0; j < 32; ++j) {
        out[2 * j] = left[j];
        out[2 * j + 1] = right[j];
    }
#endif
}

}  // namespace soundcore
