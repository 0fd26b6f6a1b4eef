// An intrusive doubly linked list and a thread-safe FIFO queue of
// pointer-sized values.
#pragma once

#include "ravobase/sync.h"
#include "win32/types.h"

// Header at the start of the caller's own record; the library keeps no list
// head, the caller keeps its first node.
struct RavoListNode {
    RavoListNode* prev;
    RavoListNode* next;
};

struct RavoQueueNode {
    RavoQueueNode* next;
    uintptr_t value;
};

// Made by Ravo_CreateQueue, destroyed by Ravo_FreeQueue. 0 is the "no value"
// marker: Push refuses it, Pop and PeekAt answer it when there is nothing.
// Every operation but Init and Deinit runs under the queue's own lock and
// answers 0 before Init.
class CRavoQueue {
public:
    // n spare nodes; n > 0 bounds the queue at n entries, 0 lets it grow.
    virtual int Init(LONG n) = 0;
    virtual int Deinit() = 0;
    virtual int Push(uintptr_t value) = 0;     // 1; 0 when full, refused or out of memory
    virtual int Remove(uintptr_t value) = 0;   // first equal entry -> 1; else 0
    virtual uintptr_t Pop() = 0;               // oldest value; 0 when empty
    virtual uintptr_t PeekAt(LONG index) = 0;  // 0 = oldest; 0 when out of range
    virtual LONG GetCount() = 0;

    RavoQueueNode* first;  // oldest entry
    RavoQueueNode* last;   // newest entry
    RavoQueueNode* spare;  // pool of free nodes
    int32_t count;
    int32_t bound;
    RavoSyncHandle* lock;  // mutex kind, null until Init

protected:
    CRavoQueue() = default;
    ~CRavoQueue() = default;
};

// Size of the whole record, header included; null when smaller than the header.
RAVO_EXPORT RavoListNode* Ravo_CreateList(size_t size);
// Links the new node directly AFTER / BEFORE the given node -> 1; 0 for null.
RAVO_EXPORT int Ravo_AddListTail(RavoListNode* node, RavoListNode* newNode);
RAVO_EXPORT int Ravo_AddListHead(RavoListNode* node, RavoListNode* newNode);
RAVO_EXPORT void Ravo_DeleteList(RavoListNode* node);
// Frees the node and every node after it; answers null.
RAVO_EXPORT RavoListNode* Ravo_DeleteAllLists(RavoListNode* node);

RAVO_EXPORT CRavoQueue* Ravo_CreateQueue(void);
RAVO_EXPORT void Ravo_FreeQueue(CRavoQueue* queue);
