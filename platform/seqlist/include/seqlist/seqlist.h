// A growable array of pointer-sized values (numbers or pointers it never
// owns). Indexes and counts are unsigned. Not synchronised.
#pragma once

#include "win32/types.h"

struct SeqArray {
    uintptr_t* data;  // capacity values, null while the capacity is 0
    DWORD count;      // values in use, at the front
    DWORD capacity;
};

RAVO_EXPORT SeqArray* A_New(void);
RAVO_EXPORT void A_Del(SeqArray* array);
RAVO_EXPORT DWORD A_GetSize(SeqArray* array);
// The new count; unchanged when the array cannot grow; 0 for null.
RAVO_EXPORT DWORD A_Add(SeqArray* array, uintptr_t value);
RAVO_EXPORT DWORD A_Insert(SeqArray* array, DWORD index, uintptr_t value);
RAVO_EXPORT DWORD A_Remove(SeqArray* array, DWORD index);
RAVO_EXPORT DWORD A_PopHead(SeqArray* array, DWORD n);
RAVO_EXPORT DWORD A_PopTail(SeqArray* array, DWORD n);
RAVO_EXPORT uintptr_t A_GetAt(SeqArray* array, DWORD index);  // 0 when out of range
RAVO_EXPORT void A_SetAt(SeqArray* array, DWORD index, uintptr_t value);
RAVO_EXPORT uintptr_t A_GetHead(SeqArray* array);
RAVO_EXPORT uintptr_t A_GetTail(SeqArray* array);
RAVO_EXPORT int A_Find(SeqArray* array, uintptr_t value);  // index; -1 when absent
RAVO_EXPORT SeqArray* A_Empty(SeqArray* array);
RAVO_EXPORT DWORD A_Merge(SeqArray* dst, SeqArray* src);
