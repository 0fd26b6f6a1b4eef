// FIFO queue of pointer-sized values with a pool of spare nodes. A bounded
// queue allocates all its nodes in Init; an unbounded one keeps every node it
// ever allocated until Deinit.
#include <cstdlib>
#include <new>

#include "ravobase/list.h"

namespace {

// Passes values from pushers to poppers in order, under one mutex. Nodes move between two chains:
// Push takes one from the spare pool and links it at the end, while Pop and Remove unlink one and
// return it to the pool. Init must succeed first; a non-null lock marks that state, and without it
// the other calls return 0.
class RavoQueue final : public CRavoQueue {
public:
    RavoQueue() {
        first = last = spare = nullptr;
        count = bound = 0;
        lock = nullptr;
    }
    ~RavoQueue() { Deinit(); }

    // A size of 0 makes the queue unbounded, with an empty pool that grows as needed. The lock is
    // created last, and any failure goes through Deinit, which frees the nodes made so far and
    // allows another try.
    int Init(LONG n) override {
        if (lock || n < 0) return 0;  // a second Init would leak the first pool
        RavoQueueNode** tail = &spare;
        for (LONG i = 0; i < n; ++i) {
            auto* node = static_cast<RavoQueueNode*>(std::calloc(1, sizeof(RavoQueueNode)));
            if (!node) {
                Deinit();
                return 0;
            }
            *tail = node;
            tail = &node->next;
        }
        count = 0;
        bound = n;
        if (!Ravo_InitMutex(&lock)) {
            Deinit();
            return 0;
        }
        return 1;
    }

    // May be called repeatedly or before Init, as it leaves every pointer null. It does not take
    // the lock, so no other thread may still be using the queue.
    int Deinit() override {
        FreeChain(first);
        FreeChain(spare);
        first = last = spare = nullptr;
        count = bound = 0;
        Ravo_DeleteMutex(&lock);
        return 1;
    }

    // 0 is the "no value" marker, so it is never stored.
    int Push(uintptr_t value) override {
        if (!lock || value == 0) return 0;
        Guard guard(this);
        if (!spare) {
            if (bound > 0) return 0;  // full
            spare = static_cast<RavoQueueNode*>(std::calloc(1, sizeof(RavoQueueNode)));
            if (!spare) return 0;
        }
        RavoQueueNode* node = spare;
        // A node allocated just above has a null next, so the pool becomes empty again.
        spare = node->next;
        node->value = value;
        node->next = nullptr;
        if (last)
            last->next = node;
        else
            first = node;
        last = node;
        ++count;
        return 1;
    }

    // Takes out only the oldest match: removing 7 from 5, 7, 9, 7 leaves 5, 9, 7.
    int Remove(uintptr_t value) override {
        if (!lock || value == 0) return 0;
        Guard guard(this);
        RavoQueueNode* prev = nullptr;
        for (RavoQueueNode* node = first; node; prev = node, node = node->next) {
            if (node->value != value) continue;
            if (prev)
                prev->next = node->next;
            else
                first = node->next;
            // If the node was the only one, prev is null and so both ends become null.
            if (node == last) last = prev;
            Recycle(node);
            return 1;
        }
        return 0;
    }

    uintptr_t Pop() override {
        if (!lock) return 0;
        Guard guard(this);
        RavoQueueNode* node = first;
        if (!node) return 0;
        first = node->next;
        if (node == last) last = nullptr;
        // Read before recycling, which zeroes the value.
        uintptr_t value = node->value;
        Recycle(node);
        return value;
    }

    // Index 0 is the value Pop would return next. The result is a snapshot, since another thread
    // may pop it once the lock is released.
    uintptr_t PeekAt(LONG index) override {
        if (!lock) return 0;
        Guard guard(this);
        if (index < 0 || index >= count) return 0;
        RavoQueueNode* node = first;
        for (LONG i = 0; i < index; ++i) node = node->next;
        return node->value;
    }

    LONG GetCount() override {
        if (!lock) return 0;
        Guard guard(this);
        return count;
    }

private:
    // Releases the lock on every way out of a method, early returns included.
    struct Guard {
        explicit Guard(RavoQueue* q) : queue(q) { Ravo_EnterMutex(&queue->lock); }
        ~Guard() { Ravo_LeaveMutex(&queue->lock); }
        RavoQueue* queue;
    };

    // Back to the front of the pool; the caller holds the lock.
    void Recycle(RavoQueueNode* node) {
        node->value = 0;
        node->next = spare;
        spare = node;
        --count;
    }

    static void FreeChain(RavoQueueNode* node) {
        while (node) {
            RavoQueueNode* next = node->next;
            std::free(node);
            node = next;
        }
    }
};

}  // namespace

RAVO_EXPORT CRavoQueue* Ravo_CreateQueue(void) { return new (std::nothrow) RavoQueue(); }

RAVO_EXPORT void Ravo_FreeQueue(CRavoQueue* queue) {
    if (!queue) return;
    queue->Deinit();
    delete static_cast<RavoQueue*>(queue);
}
