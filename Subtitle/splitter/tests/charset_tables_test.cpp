// The fixed entries of the detector's statistical tables: layouts, bounds and
// the telling entries the generated tables must keep whatever text they are
// derived from.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "../charset/charset_tables.h"
#include "../charset/models.h"
#include "subtitle/charset_detect.h"

namespace {

// Checks the detector's tables directly, without running a detection. The tests cover the
// byte-to-order maps with their pair matrices, the byte shares of the double-byte profiles, and
// the openings of the frequency lists. Next to single known entries they test properties that a
// newly generated table must also have, such as unique orders, fixed category counts and shares
// that add up to one.
struct MapCase {
    const char* name;
    int model;
    int top;                                           // the highest frequent order
    std::vector<std::pair<uint8_t, uint8_t>> telling;  // byte, order
};

TEST(CharsetTables, OrderMapsKeepTheirTellingEntries) {
    // One list serves both Hungarian maps, because these letters have the same bytes in ISO-8859-2
    // and windows-1250; 0xE1 is á and 0xE9 is é in either.
    const std::vector<std::pair<uint8_t, uint8_t>> hungarian = {
        {'e', 1}, {'a', 2}, {'t', 3}, {'n', 4}, {'s', 5}, {0xE1, 14}, {0xE9, 15}};
    // An empty list leaves a map with only the checks that all maps share.
    const MapCase cases[] = {
        {"KOI8-R", MODEL_KOI8R, 63, {{0xCF, 1}, {0xC5, 2}, {0xC1, 3}}},
        {"windows-1251", MODEL_WIN1251, 63, {}},
        {"ISO-8859-2", MODEL_ISO88592, 63, hungarian},
        {"windows-1250", MODEL_WIN1250, 63, hungarian},
        {"windows-1253", MODEL_WIN1253, 61, {}},
        {"ISO-8859-7", MODEL_ISO88597, 61, {{0xE1, 1}, {0xF4, 2}, {0xE5, 3}}},
    };
    for (const MapCase& c : cases) {
        SCOPED_TRACE(c.name);
        const uint8_t* map = SingleByteModelAt(c.model).orderMap;
        EXPECT_STREQ(SingleByteModelAt(c.model).charsetName, c.name);
        for (const auto& [byte, order] : c.telling) EXPECT_EQ(map[byte], order) << int(byte);
        // Line ends, space, zero and digits must map to values from 252 up, well clear of the
        // frequent orders, which stop at 63.
        EXPECT_EQ(map[0x0A], 254);
        EXPECT_EQ(map[0x0D], 254);
        EXPECT_EQ(map[0x20], 253);
        EXPECT_EQ(map[0x00], 255);
        for (int b = '0'; b <= '9'; ++b) EXPECT_EQ(map[b], 252) << b;
        // Every frequent order stands for exactly one byte; order 0 for none.
        std::multiset<int> orders(map, map + 256);
        EXPECT_EQ(orders.count(0), 0u);
        for (int order = 1; order < 64; ++order)
            EXPECT_EQ(orders.count(order), order <= c.top ? 1u : 0u) << order;
    }
}

TEST(CharsetTables, MatricesHold512EntriesOfCategories3And2) {
    // One model for each matrix is enough, as the pointer comparisons below show that the other
    // three models use the same ones.
    for (int model : {MODEL_KOI8R, MODEL_ISO88592, MODEL_WIN1253}) {
        const uint8_t* matrix = SingleByteModelAt(model).matrix;
        int count[4] = {};
        for (int i = 0; i < 64 * 64; ++i) {
            // Has to stop the test, because the value is the index into count, which has room for
            // 0 to 3 only.
            ASSERT_LE(matrix[i], 3) << i;
            ++count[matrix[i]];
        }
        // The matrix has 64 * 64 = 4096 cells, so 3072 remain for categories 0 and 1, whose split
        // is left open.
        EXPECT_EQ(count[3], 512) << model;
        EXPECT_EQ(count[2], 512) << model;
    }
    // Models of one language share one matrix.
    EXPECT_EQ(SingleByteModelAt(MODEL_KOI8R).matrix, SingleByteModelAt(MODEL_WIN1251).matrix);
    EXPECT_EQ(SingleByteModelAt(MODEL_ISO88592).matrix, SingleByteModelAt(MODEL_WIN1250).matrix);
    EXPECT_EQ(SingleByteModelAt(MODEL_WIN1253).matrix, SingleByteModelAt(MODEL_ISO88597).matrix);
    EXPECT_FLOAT_EQ(SingleByteModelAt(MODEL_KOI8R).typicalPositiveRatio, 0.976601f);
    EXPECT_FLOAT_EQ(SingleByteModelAt(MODEL_WIN1250).typicalPositiveRatio, 0.947368f);
    EXPECT_FLOAT_EQ(SingleByteModelAt(MODEL_ISO88597).typicalPositiveRatio, 0.982851f);
}

TEST(CharsetTables, ProfilesKeepTheirTellingEntries) {
    // The two weights of a profile add up to 1, for example 0.586533 + 0.413467 for GB2312.
    const struct {
        EucProfile profile;
        float firstWeight, secondWeight;
        std::vector<std::pair<uint8_t, float>> first;  // byte, share
    } cases[] = {
        {PROFILE_GB2312, 0.586533f, 0.413467f, {{0xA1, 0.011628f}, {0xD1, 0.117054f}}},
        {PROFILE_EUCTW,
         0.715599f,
         0.284401f,
         {{0xA1, 0}, {0xA2, 0}, {0xA3, 0}, {0xA4, 0}, {0xA5, 0}, {0xA6, 0}}},
        {PROFILE_BIG5,
         0.675261f,
         0.324739f,
         {{0xA4, 0.114427f}, {0xA5, 0.061058f}, {0xA6, 0.075598f}}},
        {PROFILE_EUCKR,
         0.647437f,
         0.352563f,
         {{0xA1, 0}, {0xA2, 0}, {0xA3, 0}, {0xA4, 0}, {0xA5, 0}, {0xA6, 0}}},
        {PROFILE_EUCJP,
         0.640871f,
         0.359129f,
         {{0xA1, 0.364808f}, {0xA4, 0.145325f}, {0xA5, 0.304891f}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        std::unique_ptr<IEUCStatistics> s(CreateEucStatistics(c.profile));
        // Stops here on null, since the lines below call through the pointer.
        ASSERT_TRUE(s);
        EXPECT_FLOAT_EQ(s->GetFirstByteWeight(), c.firstWeight);
        EXPECT_FLOAT_EQ(s->GetSecondByteWeight(), c.secondWeight);
        // The share tables begin at byte 0xA1 and have 94 entries, up to 0xFE, so the share of
        // 0xD1 is at index 48.
        for (const auto& [byte, share] : c.first)
            EXPECT_NEAR(s->GetFirstByteFreq()[byte - 0xA1], share, 1e-6);
        // Summing from 0.0 adds in double precision, and the wider tolerance leaves room for the
        // rounding of 94 separate shares.
        EXPECT_NEAR(std::accumulate(s->GetFirstByteFreq(), s->GetFirstByteFreq() + 94, 0.0), 1.0,
                    1e-3);
        EXPECT_NEAR(std::accumulate(s->GetSecondByteFreq(), s->GetSecondByteFreq() + 94, 0.0), 1.0,
                    1e-3);
    }
    std::unique_ptr<IEUCStatistics> gb(CreateEucStatistics(PROFILE_GB2312));
    const float* first = gb->GetFirstByteFreq();
    // The largest first-byte share of GB2312 must be at index 48, which is byte 0xD1 with its
    // 0.117054.
    EXPECT_EQ(std::max_element(first, first + 94) - first, 0xD1 - 0xA1);
}

TEST(CharsetTables, FrequencyOrdersKeepTheirFirstEntries) {
    // Pins the length of each list and its first eight values; later values are not compared, so a
    // change further down passes here.
    const struct {
        const uint32_t* table;
        uint32_t size, expectedSize;
        std::vector<uint32_t> first;
    } cases[] = {
        {kGb2312Order, kGb2312OrderSize, 3760, {1671, 749, 1443, 2364, 3924, 3807, 2330, 3921}},
        {kEucKrOrder, kEucKrOrderSize, 2352, {13, 130, 120, 1396, 481, 1719, 1720, 328}},
        {kBig5Order, kBig5OrderSize, 5376, {1, 1801, 1506, 255, 1431, 198, 9, 82}},
        {kSjisOrder, kSjisOrderSize, 4368, {40, 1, 6, 182, 152, 180, 295, 2127}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.size, c.expectedSize);
        for (size_t i = 0; i < c.first.size(); ++i)
            EXPECT_EQ(c.table[i], c.first[i]) << c.size << " " << i;
    }
}

}  // namespace
