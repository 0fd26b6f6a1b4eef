// Decimal parsing shared by the narrow and wide calls.
#pragma once

#include <cstdint>

#include "win32/types.h"

namespace ravobase {

// One optional sign, then digits up to the first other character; the value
// saturates at the 32-bit limits; no digits give 0.
template <class C>
LONG ParseDecimal(const C* text) {
    if (!text) return 0;
    bool negative = *text == C('-');
    if (*text == C('-') || *text == C('+')) ++text;
    int64_t value = 0;
    for (; *text >= C('0') && *text <= C('9'); ++text) {
        if (value <= INT64_C(2147483648)) value = value * 10 + (*text - C('0'));
    }
    if (negative) value = -value;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<LONG>(value);
}

}  // namespace ravobase
