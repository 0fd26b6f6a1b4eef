#include "synthesis.h"

#include <cstring>

#include "tables.h"

namespace soundcore {
namespace {

// DCT-II of n points, X[m] = sum x[k] cos(pi m (2k+1) / 2n), by splitting into
// the DCTs of the folded sums and scaled differences. factors holds
// 1 / (2 cos((2k+1) pi / 2n)) for this n, then those of the smaller sizes.
template <int N>
inline void Dct(const float* x, float* out, const float* factors) {
  if constexpr (N == 1) {
    out[0] = x[0];
  } else {
    constexpr int H = N / 2;
    float sums[H], diffs[H], even[H], odd[H];
    for (int k = 0; k < H; ++k) {
      sums[k] = x[k] + x[N - 1 - k];
      diffs[k] = (x[k] - x[N - 1 - k]) * factors[k];
    }
    Dct<H>(sums, even, factors + H);
    Dct<H>(diffs, odd, factors + H);
    for (int m = 0; m < H - 1; ++m) {
      out[2 * m] = even[m];
      out[2 * m + 1] = odd[m] + odd[m + 1];
    }
    out[N - 2] = even[H - 1];
    out[N - 1] = odd[H - 1];
  }
}

// x * 32767 rounded half away from zero, kept within -32767..32766.
inline int16_t ToPcm(float x) {
  float y = x * 32767.0f;
  y = y > 32766.0f ? 32766.0f : y;
  y = y < -32767.0f ? -32767.0f : y;
  return int16_t(int32_t(y + (y >= 0.0f ? 0.5f : -0.5f)));
}

}  // namespace

void SynthesisFilter::Reset() {
  std::memset(history_, 0, sizeof(history_));
  newest_ = 0;
}

void SynthesisFilter::Run(const float subbands[32], int16_t* out, int stride) {
  const Tables& t = GetTables();
  float x[32];
  Dct<32>(subbands, x, t.dctFactors);

  // V[i] = X[i + 16], with X[32] = 0 and X[64 - m] = X[64 + m] = -X[m].
  newest_ = (newest_ + 15) & 15;
  float* v = history_[newest_];
  for (int m = 0; m < 16; ++m) v[m] = x[16 + m];
  v[16] = 0.0f;
  for (int m = 1; m < 16; ++m) v[16 + m] = -x[32 - m];
  for (int m = 0; m < 16; ++m) v[32 + m] = -x[16 - m];
  for (int m = 0; m < 16; ++m) v[48 + m] = -x[m];
  std::memcpy(history_[newest_ + 16], v, sizeof(history_[0]));

  // Sample j sums V(2i)[j] D[64i + j] and V(2i+1)[32 + j] D[64i + 32 + j]
  // over i = 0..7, where V(t) is the vector of t calls ago.
  float acc[32] = {};
  const float* d = t.window;
  for (int i = 0; i < 8; ++i) {
    const float* a = history_[newest_ + 2 * i];
    const float* b = history_[newest_ + 2 * i + 1] + 32;
    const float* da = d + 64 * i;
    const float* db = da + 32;
    for (int j = 0; j < 32; ++j) acc[j] += a[j] * da[j] + b[j] * db[j];
  }
  for (int j = 0; j < 32; ++j) out[j * stride] = ToPcm(acc[j]);
}

}  // namespace soundcore
