// Reduction of a ratio to lowest terms. The same result as dividing out every
// divisor from 2 up to the smaller term, in time bounded for any input.
#pragma once

#include <cstdint>
#include <numeric>

namespace avcore {

inline void ReduceRatio(int64_t& a, int64_t& b) {
    if (a <= 1 || b <= 1) return;
    int64_t g = std::gcd(a, b);
    a /= g;
    b /= g;
}

}  // namespace avcore
