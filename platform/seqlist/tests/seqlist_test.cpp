/*
 * Checks the array calls through their results and, where growth matters, through the public
 * capacity and data fields. Most tests build an array with Make, run one or more calls on it and
 * compare the contents that Values reads back. The Array smart pointer hands each array to A_Del
 * when the test ends, also after a failed assertion. Expected capacities follow from the growth
 * rules: 10 at first, then twice the count, or the sum plus 10 for a merge.
 */
#include "seqlist/seqlist.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "testsupport/export_check.h"

namespace {

struct ArrayDeleter {
    void operator()(SeqArray* a) const { A_Del(a); }
};
using Array = std::unique_ptr<SeqArray, ArrayDeleter>;

Array Make(std::vector<uintptr_t> values) {
    Array a(A_New());
    for (uintptr_t v : values) A_Add(a.get(), v);
    return a;
}

std::vector<uintptr_t> Values(SeqArray* a) {
    std::vector<uintptr_t> out;
    // Reading through A_GetSize and A_GetAt shows only the values in use, so leftovers beyond the
    // count after a pop don't matter.
    for (DWORD i = 0; i < A_GetSize(a); ++i) out.push_back(A_GetAt(a, i));
    return out;
}

TEST(SeqlistExports, ExactlyTheArrayCalls) {
    testsupport::ExpectExactExports(
        "Seqlist.so",
        {"A_New", "A_Del", "A_GetSize", "A_Add", "A_Insert", "A_Remove", "A_PopHead", "A_PopTail",
         "A_GetAt", "A_SetAt", "A_GetHead", "A_GetTail", "A_Find", "A_Empty", "A_Merge"});
}

// Null is accepted by each of these calls. A_Find answers -1 because 0 would be a valid index, and
// the last two calls return nothing, so they pass by not crashing.
TEST(Seqlist, NullArrayAnswersFixedResults) {
    EXPECT_EQ(A_GetSize(nullptr), 0u);
    EXPECT_EQ(A_Add(nullptr, 1), 0u);
    EXPECT_EQ(A_Insert(nullptr, 0, 1), 0u);
    EXPECT_EQ(A_Remove(nullptr, 0), 0u);
    EXPECT_EQ(A_PopHead(nullptr, 1), 0u);
    EXPECT_EQ(A_PopTail(nullptr, 1), 0u);
    EXPECT_EQ(A_GetAt(nullptr, 0), 0u);
    EXPECT_EQ(A_GetHead(nullptr), 0u);
    EXPECT_EQ(A_GetTail(nullptr), 0u);
    EXPECT_EQ(A_Find(nullptr, 0), -1);
    EXPECT_EQ(A_Empty(nullptr), nullptr);
    EXPECT_EQ(A_Merge(nullptr, nullptr), 0u);
    A_SetAt(nullptr, 0, 1);
    A_Del(nullptr);
}

TEST(Seqlist, AppendGrowsTo10Then20Then40) {
    Array a(A_New());
    ASSERT_NE(a, nullptr);
    // A new array has no block yet; the first add creates it.
    EXPECT_EQ(a->capacity, 0u);
    EXPECT_EQ(a->data, nullptr);
    struct Step {
        DWORD adds;
        DWORD capacity;
    };
    // The steps continue on one array, so adds is the total so far. Ten values fill the first
    // block without growing it; the 11th finds it full and doubles 10 to 20, and the 21st doubles
    // 20 to 40.
    for (Step s : {Step{1, 10}, Step{10, 10}, Step{11, 20}, Step{20, 20}, Step{21, 40}}) {
        while (A_GetSize(a.get()) < s.adds) A_Add(a.get(), A_GetSize(a.get()) + 1);
        EXPECT_EQ(a->capacity, s.capacity) << "after " << s.adds << " adds";
    }
    // The values were copied into a new block twice by now, and must still be in order.
    for (DWORD i = 0; i < 21; ++i) EXPECT_EQ(A_GetAt(a.get(), i), i + 1);
}

TEST(Seqlist, HoldsFullPointerValues) {
    int x = 0;
    auto p = reinterpret_cast<uintptr_t>(&x);
    // UINTPTR_MAX would come back changed if a value passed through a type narrower than a
    // pointer.
    Array a = Make({p, UINTPTR_MAX});
    EXPECT_EQ(A_GetHead(a.get()), p);
    EXPECT_EQ(A_GetTail(a.get()), UINTPTR_MAX);
    EXPECT_EQ(A_Find(a.get(), UINTPTR_MAX), 1);
}

TEST(Seqlist, InsertRemoveAndPops) {
    struct Case {
        const char* name;
        std::vector<uintptr_t> start;
        DWORD (*op)(SeqArray*);
        DWORD result;
        std::vector<uintptr_t> end;
    };
    // Several cases answer 0 for different reasons: the last value was removed, the index was out
    // of range, or nothing was to be popped. The end contents tell them apart. DWORD(-1) is
    // 4294967295, so a negative index is simply far out of range.
    const Case cases[] = {
        {"insert past end appends",
         {1, 2, 3},
         [](SeqArray* a) { return A_Insert(a, 5, 9); },
         4,
         {1, 2, 3, 9}},
        {"insert at front",
         {1, 2, 3},
         [](SeqArray* a) { return A_Insert(a, 0, 9); },
         4,
         {9, 1, 2, 3}},
        {"insert in middle",
         {1, 2, 3},
         [](SeqArray* a) { return A_Insert(a, 2, 9); },
         4,
         {1, 2, 9, 3}},
        {"insert into empty", {}, [](SeqArray* a) { return A_Insert(a, 0, 9); }, 1, {9}},
        {"remove middle", {1, 2, 3}, [](SeqArray* a) { return A_Remove(a, 1); }, 2, {1, 3}},
        {"remove only value", {5}, [](SeqArray* a) { return A_Remove(a, 0); }, 0, {}},
        {"remove out of range", {5}, [](SeqArray* a) { return A_Remove(a, 1); }, 0, {5}},
        {"remove negative index", {5}, [](SeqArray* a) { return A_Remove(a, DWORD(-1)); }, 0, {5}},
        {"pop head 2", {7, 8, 9}, [](SeqArray* a) { return A_PopHead(a, 2); }, 1, {9}},
        {"pop head all", {7, 8, 9}, [](SeqArray* a) { return A_PopHead(a, 3); }, 0, {}},
        {"pop head 0", {7, 8, 9}, [](SeqArray* a) { return A_PopHead(a, 0); }, 0, {7, 8, 9}},
        {"pop tail 1", {7, 8, 9}, [](SeqArray* a) { return A_PopTail(a, 1); }, 2, {7, 8}},
        {"pop tail too many", {9}, [](SeqArray* a) { return A_PopTail(a, 5); }, 0, {}},
        {"pop tail 0", {9}, [](SeqArray* a) { return A_PopTail(a, 0); }, 0, {9}},
    };
    for (const Case& c : cases) {
        Array a = Make(c.start);
        EXPECT_EQ(c.op(a.get()), c.result) << c.name;
        EXPECT_EQ(Values(a.get()), c.end) << c.name;
    }
}

TEST(Seqlist, InsertIntoFullArrayGrowsToTwiceTheCount) {
    // Ten values fill the first block exactly, so the insert must grow before it shifts the seven
    // values from index 3 on.
    Array a = Make({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    ASSERT_EQ(a->capacity, 10u);
    EXPECT_EQ(A_Insert(a.get(), 3, 99), 11u);
    EXPECT_EQ(a->capacity, 20u);
    EXPECT_EQ(Values(a.get()), (std::vector<uintptr_t>{1, 2, 3, 99, 4, 5, 6, 7, 8, 9, 10}));
}

TEST(Seqlist, ReadsAndWritesByIndex) {
    Array a = Make({4, 5, 6});
    EXPECT_EQ(A_GetAt(a.get(), 3), 0u);
    EXPECT_EQ(A_GetAt(a.get(), DWORD(-1)), 0u);
    A_SetAt(a.get(), 1, 50);
    A_SetAt(a.get(), 3, 70);  // out of range: nothing
    EXPECT_EQ(Values(a.get()), (std::vector<uintptr_t>{4, 50, 6}));
    EXPECT_EQ(A_Find(a.get(), 6), 2);
    EXPECT_EQ(A_Find(a.get(), 7), -1);
    Array empty(A_New());
    // Searching for 0 would match if the search looked beyond the count at zero-filled slots.
    EXPECT_EQ(A_Find(empty.get(), 0), -1);
    EXPECT_EQ(A_GetHead(empty.get()), 0u);
    EXPECT_EQ(A_GetTail(empty.get()), 0u);
}

TEST(Seqlist, EmptyKeepsTheBlock) {
    Array a = Make({1, 2, 3});
    uintptr_t* block = a->data;
    EXPECT_EQ(A_Empty(a.get()), a.get());
    EXPECT_EQ(A_GetSize(a.get()), 0u);
    EXPECT_EQ(a->capacity, 10u);
    EXPECT_EQ(A_Add(a.get(), 8), 1u);
    // Emptying only resets the count, so the next add writes to the first slot of the same block.
    EXPECT_EQ(a->data, block);
    EXPECT_EQ(a->capacity, 10u);
}

TEST(Seqlist, Merge) {
    Array src = Make({1, 2, 3, 4, 5, 6, 7, 8, 9});
    Array dst = Make({10, 11});
    ASSERT_EQ(dst->capacity, 10u);
    EXPECT_EQ(A_Merge(dst.get(), src.get()), 11u);
    // 2 + 9 = 11 values don't fit in 10, so the block grows to 11 + 10 = 21.
    EXPECT_EQ(dst->capacity, 21u);
    EXPECT_EQ(A_GetAt(dst.get(), 2), 1u);
    EXPECT_EQ(A_GetTail(dst.get()), 9u);
    EXPECT_EQ(A_GetSize(src.get()), 9u);

    Array small = Make({1});
    Array two = Make({2, 3});
    EXPECT_EQ(A_Merge(small.get(), two.get()), 3u);
    EXPECT_EQ(small->capacity, 10u);  // 3 is below the capacity: no growth

    // A null source gives 0 even though dst still holds its 11 values.
    EXPECT_EQ(A_Merge(dst.get(), nullptr), 0u);
    EXPECT_EQ(A_Merge(nullptr, src.get()), 0u);
}

TEST(Seqlist, MergeIntoItselfDoublesTheValues) {
    Array a = Make({1, 2, 3});
    // 3 + 3 = 6 stays below the capacity of 10, so this covers the copy within one block, without
    // growth.
    EXPECT_EQ(A_Merge(a.get(), a.get()), 6u);
    EXPECT_EQ(Values(a.get()), (std::vector<uintptr_t>{1, 2, 3, 1, 2, 3}));
}

}  // namespace
