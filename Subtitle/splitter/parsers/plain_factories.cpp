// Factories of the formats whose data classes add nothing.
#include <new>

#include "text_parsers.h"

// Allocates the common and timed data objects of formats without extra fields, giving null when
// memory runs out. The bodies live here, so a new Tag needs an instantiation line below. Two digit
// helpers for clock texts follow.
template <int Tag>
CCommonData* PlainFactories<Tag>::CreateCommonData() {
    return new (std::nothrow) CPlainCommonData<Tag>;
}

template <int Tag>
CTimedData* PlainFactories<Tag>::CreateTimedData() {
    return new (std::nothrow) CPlainTimedData<Tag>;
}

template class PlainFactories<1>;
template class PlainFactories<3>;

// Sums four digit runs times their scales: "00:01:02,500" with offsets 0, 3, 6, 9 and millisecond
// scales gives 60000 + 2000 + 500 = 62500. The bound on n stops a run at nine digits, before n
// could overflow.
uint32_t ReadClock(const char* p, const int offsets[4], const uint32_t scale[4]) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        uint32_t n = 0;
        for (const char* q = p + offsets[i]; *q >= '0' && *q <= '9' && n < 100000000; ++q)
            n = n * 10 + uint32_t(*q - '0');
        v += n * scale[i];
    }
    return v;
}

bool DigitsAt(const char* p, int from, int to) {
    for (int i = from; i <= to; ++i)
        if (p[i] < '0' || p[i] > '9') return false;
    return true;
}
