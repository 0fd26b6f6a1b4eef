/*
 * Computes the constant data that decoding works from: scale factors, dequantisation factors,
 * Layer II allocation rows, the synthesis window and the cosine tables. GetTables fills a single
 * static Tables on its first call and returns that same object afterwards. Build sets up the
 * quantisation classes first, because the grouped sample tables take their scale and offset from
 * them. Allocation rows hold pointers into the classes of the same object, so copying a Tables
 * would leave the copy pointing at the original. SelectAllocationTable reads no table; its result
 * is an index into the allocation array that Build fills.
 */
#include "tables.h"

#include <cmath>

namespace soundcore {
namespace {

// Synthesis window in units of 2^-16, D[0]..D[256]; the rest follows from
// the window's symmetry.
constexpr int32_t kWindowHalf[257] = {
    0,      -1,     -1,     -1,     -1,     -1,     -1,     -2,     -2,     -2,     -2,     -3,
    -3,     -4,     -4,     -5,     -5,     -6,     -7,     -7,     -8,     -9,     -10,    -11,
    -13,    -14,    -16,    -17,    -19,    -21,    -24,    -26,    -29,    -31,    -35,    -38,
    -41,    -45,    -49,    -53,    -58,    -63,    -68,    -73,    -79,    -85,    -91,    -97,
    -104,   -111,   -117,   -125,   -132,   -139,   -147,   -154,   -161,   -169,   -176,   -183,
    -190,   -196,   -202,   -208,   213,    218,    222,    225,    227,    228,    228,    227,
    224,    221,    215,    208,    200,    189,    177,    163,    146,    127,    106,    83,
    57,     29,     -2,     -36,    -72,    -111,   -153,   -197,   -244,   -294,   -347,   -401,
    -459,   -519,   -581,   -645,   -711,   -779,   -848,   -919,   -991,   -1064,  -1137,  -1210,
    -1283,  -1356,  -1428,  -1498,  -1567,  -1634,  -1698,  -1759,  -1817,  -1870,  -1919,  -1962,
    -2001,  -2032,  -2057,  -2075,  -2085,  -2087,  -2080,  -2063,  2037,   2000,   1952,   1893,
    1822,   1739,   1644,   1535,   1414,   1280,   1131,   970,    794,    605,    402,    185,
    -45,    -288,   -545,   -814,   -1095,  -1388,  -1692,  -2006,  -2330,  -2663,  -3004,  -3351,
    -3705,  -4063,  -4425,  -4788,  -5153,  -5517,  -5879,  -6237,  -6589,  -6935,  -7271,  -7597,
    -7910,  -8209,  -8491,  -8755,  -8998,  -9219,  -9416,  -9585,  -9727,  -9838,  -9916,  -9959,
    -9966,  -9935,  -9863,  -9750,  -9592,  -9389,  -9139,  -8840,  -8492,  -8092,  -7640,  -7134,
    6574,   5959,   5288,   4561,   3776,   2935,   2037,   1082,   70,     -998,   -2122,  -3300,
    -4533,  -5818,  -7154,  -8540,  -9975,  -11455, -12980, -14548, -16155, -17799, -19478, -21189,
    -22929, -24694, -26482, -28289, -30112, -31947, -33791, -35640, -37489, -39336, -41176, -43006,
    -44821, -46617, -48390, -50137, -51853, -53534, -55178, -56778, -58333, -59838, -61289, -62684,
    -64019, -65290, -66494, -67629, -68692, -69679, -70590, -71420, -72169, -72835, -73415, -73908,
    -74313, -74630, -74856, -74992, 75038};

// Steps of the 17 quantisation classes.
constexpr int kSteps[17] = {3,   5,    7,    9,    15,   31,    63,    127,  255,
                            511, 1023, 2047, 4095, 8191, 16383, 32767, 65535};

// Allocation rows: bits of the allocation field, then the class index per
// allocation value 1..2^bits-1.
struct RowLayout {
    int count;  // consecutive subbands with this row
    int bits;
    int8_t classes[15];
};

// The counts add up to the subband limit: 3 + 8 + 12 + 4 = 27 here, 30 in kTableB, 8 in kTableC,
// 12 in kTableD and 30 in kTableLsf.
constexpr RowLayout kTableA[] = {{3, 4, {0, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
                                 {8, 4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16}},
                                 {12, 3, {0, 1, 2, 3, 4, 5, 16}},
                                 {4, 2, {0, 1, 16}}};
constexpr RowLayout kTableB[] = {{3, 4, {0, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
                                 {8, 4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16}},
                                 {12, 3, {0, 1, 2, 3, 4, 5, 16}},
                                 {7, 2, {0, 1, 16}}};
constexpr RowLayout kTableC[] = {{2, 4, {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
                                 {6, 3, {0, 1, 3, 4, 5, 6, 7}}};
constexpr RowLayout kTableD[] = {{2, 4, {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
                                 {10, 3, {0, 1, 3, 4, 5, 6, 7}}};
constexpr RowLayout kTableLsf[] = {{4, 4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
                                   {7, 3, {0, 1, 3, 4, 5, 6, 7}},
                                   {19, 2, {0, 1, 3}}};

// Expands runs of equal rows into one row per subband. The counts of a layout must not add up to
// more than 32, the size of rows.
template <size_t N>
void BuildAllocation(Tables* t, AllocationTable* table, const RowLayout (&layout)[N]) {
    int sb = 0;
    for (const RowLayout& row : layout) {
        for (int i = 0; i < row.count; ++i, ++sb) {
            AllocationRow& r = table->rows[sb];
            r.allocationBits = row.bits;
            r.classes[0] = nullptr;
            // Value 0 means no samples and has no class, hence the shift by one: in the first row
            // of kTableA, value 2 reads classes[1], which is class 2 with 7 steps.
            for (int v = 1; v < (1 << row.bits); ++v)
                r.classes[v] = &t->classes[row.classes[v - 1]];
        }
    }
    table->subbands = sb;
}

// Splits each code word into three base-steps digits, lowest digit first, and dequantises them.
// With 3 steps, code 5 has the digits 2, 1, 0 and gives 2/3, 0, -2/3. The table covers every value
// the bit field can hold, so codes from steps^3 upwards wrap: 27 gives the same triple as 0.
void BuildGroups(float* out, int steps, int codes, float scale, float offset) {
    for (int code = 0; code < codes; ++code) {
        int c = code;
        for (int k = 0; k < 3; ++k) {
            out[code * 3 + k] = float(c % steps) * scale + offset;
            c /= steps;
        }
    }
}

void Build(Tables* t) {
    // Three steps halve the factor: index 0 is 2, index 3 is 1, index 63 is 2^-20.
    for (int i = 0; i < 64; ++i) t->scaleFactors[i] = float(std::exp2(1.0 - i / 3.0));

    // A code v of a class with s steps stands for (2v + 1 - s) / s.
    for (int a = 0; a < 16; ++a) {
        // Allocation a uses a + 1 bits, so a = 1 has 3 steps, scale 2/3 and offset -2/3. For a = 0
        // the formula would give one step and a scale of 2, so both entries are set to zero
        // instead.
        const double steps = double((1 << (a + 1)) - 1);
        t->layer1Scale[a] = a == 0 ? 0.0f : float(2.0 / steps);
        t->layer1Offset[a] = a == 0 ? 0.0f : float((1.0 - steps) / steps);
    }
    for (int c = 0; c < 17; ++c) {
        QuantClass& q = t->classes[c];
        q.steps = kSteps[c];
        q.grouped = q.steps == 3 || q.steps == 5 || q.steps == 9;
        q.scale = float(2.0 / q.steps);
        q.offset = float((1.0 - q.steps) / q.steps);
        q.groups = nullptr;
        // Finds the smallest width whose range exceeds the step count: 7 steps need 3 bits, 65535
        // need 16.
        int nb = 0;
        while ((1 << nb) <= q.steps) ++nb;
        // A grouped code must hold steps^3 combinations: 27 fit in 5 bits, 125 in 7 and 729 in 10.
        // These widths match the 32, 128 and 1024 codes built below.
        q.bits = q.grouped ? (q.steps == 3 ? 5 : q.steps == 5 ? 7 : 10) : nb;
    }
    BuildGroups(t->groups3, 3, 32, t->classes[0].scale, t->classes[0].offset);
    BuildGroups(t->groups5, 5, 128, t->classes[1].scale, t->classes[1].offset);
    BuildGroups(t->groups9, 9, 1024, t->classes[3].scale, t->classes[3].offset);
    // The indices are positions in kSteps: 3, 5 and 9 steps sit at 0, 1 and 3. Class 2 has 7 steps
    // and is not grouped.
    t->classes[0].groups = t->groups3;
    t->classes[1].groups = t->groups5;
    t->classes[3].groups = t->groups9;

    // The positions must agree with the numbers SelectAllocationTable returns.
    BuildAllocation(t, &t->allocation[0], kTableA);
    BuildAllocation(t, &t->allocation[1], kTableB);
    BuildAllocation(t, &t->allocation[2], kTableC);
    BuildAllocation(t, &t->allocation[3], kTableD);
    BuildAllocation(t, &t->allocation[4], kTableLsf);

    // D[512 - i] = -D[i], except at multiples of 64 where the sign stays.
    for (int i = 0; i <= 256; ++i) t->window[i] = float(kWindowHalf[i] / 65536.0);
    // For example, D[257] is 74992, the negated D[255], while D[320] keeps the 6574 of D[192].
    for (int i = 257; i < 512; ++i) {
        const int32_t mirrored = kWindowHalf[512 - i];
        t->window[i] = float((i % 64 == 0 ? mirrored : -mirrored) / 65536.0);
    }

    const double pi = 3.14159265358979323846;
    // The five stages follow one another with 16, 8, 4, 2 and 1 factors, starting at 0, 16, 24, 28
    // and 30. That makes 31; the last element stays zero. The angle stays below pi/2, so the
    // cosine is never zero.
    int at = 0;
    for (int n = 32; n >= 2; n /= 2)
        for (int k = 0; k < n / 2; ++k)
            t->dctFactors[at++] = float(0.5 / std::cos((2 * k + 1) * pi / (2 * n)));
    for (int k = 0; k < 8; ++k)
        for (int m = 0; m < 8; ++m) t->dct8[k][m] = float(std::cos(pi * m * (2 * k + 1) / 16));
}

}  // namespace

// Initialisation of a local static runs once even when several threads make the first call
// together; the others wait until Build has finished.
const Tables& GetTables() {
    static const Tables* tables = [] {
        static Tables storage;
        Build(&storage);
        return &storage;
    }();
    return *tables;
}

// The choice depends on the rate per channel, so channels must not be zero. Stereo at 192 kbit/s
// and 48 kHz has 96 per channel and gets table 0; at 44.1 kHz the same rate gets table 1.
int SelectAllocationTable(bool lsf, int bitrateKbps, int channels, int sampleRate) {
    if (lsf) return 4;
    const int perChannel = bitrateKbps / channels;
    if ((sampleRate == 48000 && perChannel >= 56) || (perChannel >= 56 && perChannel <= 80))
        return 0;
    if (sampleRate != 48000 && perChannel >= 96) return 1;
    // At 32 kHz these low rates fall through to table 3, which has 12 subbands instead of 8.
    if (sampleRate != 32000 && perChannel <= 48) return 2;
    return 3;
}

}  // namespace soundcore
