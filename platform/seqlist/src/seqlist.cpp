// Growable array of pointer-sized values. Growth sizes are worked out in 64
// bits and refused when they would not fit the 32-bit count or the heap.
#include <cstdlib>
#include <cstring>

#include "seqlist/seqlist.h"

namespace {

// New zero-filled block of the given capacity holding the values in use.
bool Grow(SeqArray* a, ULONGLONG capacity) {
    // Doubling a count of 0x80000000 gives 0x100000000, too large for the DWORD capacity. Where
    // size_t has 32 bits, the byte size runs out earlier, above 0x3FFFFFFF values.
    if (capacity > UINT32_MAX || capacity > SIZE_MAX / sizeof(uintptr_t)) return false;
    auto* data =
        static_cast<uintptr_t*>(std::calloc(static_cast<size_t>(capacity), sizeof(uintptr_t)));
    if (!data) return false;
    // The old block is null while the capacity is 0, and memcpy must not get a null pointer even
    // for zero bytes. The old block is freed only after the copy, so a failed allocation leaves
    // the array as it was.
    if (a->count) std::memcpy(data, a->data, a->count * sizeof(uintptr_t));
    std::free(a->data);
    a->data = data;
    a->capacity = static_cast<DWORD>(capacity);
    return true;
}

// A full array grows to twice its count (to 10 from nothing).
bool MakeRoomForOne(SeqArray* a) {
    if (a->count < a->capacity) return true;
    return Grow(a, a->capacity == 0 ? 10 : 2 * static_cast<ULONGLONG>(a->count));
}

}  // namespace

RAVO_EXPORT SeqArray* A_New(void) {
    // Zeroed memory is the valid empty state: no block, count 0, capacity 0. The first add
    // allocates the block.
    return static_cast<SeqArray*>(std::calloc(1, sizeof(SeqArray)));
}

RAVO_EXPORT void A_Del(SeqArray* array) {
    if (!array) return;
    std::free(array->data);
    std::free(array);
}

RAVO_EXPORT DWORD A_GetSize(SeqArray* array) { return array ? array->count : 0; }

RAVO_EXPORT DWORD A_Add(SeqArray* array, uintptr_t value) {
    if (!array) return 0;
    if (MakeRoomForOne(array)) array->data[array->count++] = value;
    return array->count;
}

RAVO_EXPORT DWORD A_Insert(SeqArray* array, DWORD index, uintptr_t value) {
    if (!array) return 0;
    if (index >= array->count) return A_Add(array, value);
    // Room comes first because growing replaces the block, and the shift below needs one free slot
    // at the end.
    if (!MakeRoomForOne(array)) return array->count;
    // The ranges overlap, hence memmove. Inserting at 2 in {1, 2, 3} shifts one value, the 3.
    std::memmove(array->data + index + 1, array->data + index,
                 (array->count - index) * sizeof(uintptr_t));
    array->data[index] = value;
    return ++array->count;
}

RAVO_EXPORT DWORD A_Remove(SeqArray* array, DWORD index) {
    if (!array || index >= array->count) return 0;
    std::memmove(array->data + index, array->data + index + 1,
                 (array->count - index - 1) * sizeof(uintptr_t));
    return --array->count;
}

RAVO_EXPORT DWORD A_PopHead(SeqArray* array, DWORD n) {
    // Popping nothing answers 0, not the count, so 0 does not prove that the array is empty.
    if (!array || n == 0) return 0;
    if (n >= array->count) return array->count = 0;
    std::memmove(array->data, array->data + n, (array->count - n) * sizeof(uintptr_t));
    return array->count -= n;
}

RAVO_EXPORT DWORD A_PopTail(SeqArray* array, DWORD n) {
    if (!array || n == 0) return 0;
    return array->count = n >= array->count ? 0 : array->count - n;
}

RAVO_EXPORT uintptr_t A_GetAt(SeqArray* array, DWORD index) {
    return array && index < array->count ? array->data[index] : 0;
}

RAVO_EXPORT void A_SetAt(SeqArray* array, DWORD index, uintptr_t value) {
    if (array && index < array->count) array->data[index] = value;
}

RAVO_EXPORT uintptr_t A_GetHead(SeqArray* array) {
    return array && array->count ? array->data[0] : 0;
}

RAVO_EXPORT uintptr_t A_GetTail(SeqArray* array) {
    return array && array->count ? array->data[array->count - 1] : 0;
}

RAVO_EXPORT int A_Find(SeqArray* array, uintptr_t value) {
    if (!array) return -1;
    // The second bound keeps the index within int, so a found position can't turn negative and
    // look like -1.
    for (DWORD i = 0; i < array->count && i <= INT32_MAX; ++i) {
        if (array->data[i] == value) return static_cast<int>(i);
    }
    return -1;
}

RAVO_EXPORT SeqArray* A_Empty(SeqArray* array) {
    if (array) array->count = 0;
    return array;
}

// Appending an array to itself copies the values it held before the call.
RAVO_EXPORT DWORD A_Merge(SeqArray* dst, SeqArray* src) {
    if (!dst || !src) return 0;
    DWORD add = src->count;
    ULONGLONG sum = static_cast<ULONGLONG>(dst->count) + add;
    // A sum equal to the capacity also grows. With 2 + 9 values and capacity 10, the new capacity
    // is 11 + 10 = 21.
    if (sum >= dst->capacity && !Grow(dst, sum + 10)) return dst->count;
    // When src is dst, src->data is read after Grow and so names the new block, while add still
    // holds the old count.
    if (add) std::memcpy(dst->data + dst->count, src->data, add * sizeof(uintptr_t));
    dst->count += add;
    return dst->count;
}
