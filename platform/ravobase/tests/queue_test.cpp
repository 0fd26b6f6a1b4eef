/*
 * Exercises the FIFO queue of pointer-sized values through its life: creation, Init with a bound
 * or with 0 for unbounded, use, Deinit and Init again. Most tests get a ready queue from a helper
 * and compare its entries from oldest to newest, while others read the queue's fields directly to
 * check the node pool. The value 0 means "nothing there" throughout, so it can never be an entry.
 * The last test runs producers and consumers against one small queue and afterwards checks for
 * loss, duplicates and order.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "ravobase/ravobase.h"

namespace {

// Lets the unique_ptr release a queue through its own free call, also when an ASSERT leaves a test
// early.
struct QueueDeleter {
    void operator()(CRavoQueue* q) const { Ravo_FreeQueue(q); }
};
using Queue = std::unique_ptr<CRavoQueue, QueueDeleter>;

// Returns an initialised queue, with n as its bound or 0 for no bound. EXPECT is used because the
// ASSERT macros need a function returning void.
Queue Make(LONG n) {
    Queue q(Ravo_CreateQueue());
    EXPECT_NE(q, nullptr);
    EXPECT_EQ(q->Init(n), 1);
    return q;
}

std::vector<uintptr_t> Contents(CRavoQueue* q) {
    std::vector<uintptr_t> out;
    // Reads by index without removing anything. The count is fetched again on each pass, so the
    // result is a consistent snapshot only while no other thread uses the queue.
    for (LONG i = 0; i < q->GetCount(); ++i) out.push_back(q->PeekAt(i));
    return out;
}

int PoolSize(CRavoQueue* q) {
    int n = 0;
    // Counts the nodes waiting for reuse by following the spare list; nodes that hold entries are
    // not on it.
    for (RavoQueueNode* node = q->spare; node; node = node->next) ++n;
    return n;
}

// Before Init there is no lock and no node, yet each call must answer its failure value instead of
// touching them. Deinit still reports success, and freeing null is accepted.
TEST(Queue, FreshQueueAnswersZeroUntilInit) {
    Queue q(Ravo_CreateQueue());
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->first, nullptr);
    EXPECT_EQ(q->lock, nullptr);
    EXPECT_EQ(q->Push(5), 0);
    EXPECT_EQ(q->Remove(5), 0);
    EXPECT_EQ(q->Pop(), 0u);
    EXPECT_EQ(q->PeekAt(0), 0u);
    EXPECT_EQ(q->GetCount(), 0);
    EXPECT_EQ(q->Deinit(), 1);
    Ravo_FreeQueue(nullptr);
}

TEST(Queue, BoundedQueueRefusesWhenFull) {
    Queue q = Make(2);
    EXPECT_EQ(q->bound, 2);
    EXPECT_EQ(q->Push(10), 1);
    EXPECT_EQ(q->Push(20), 1);
    EXPECT_EQ(q->Push(30), 0);
    EXPECT_EQ(q->GetCount(), 2);
    EXPECT_EQ(q->Pop(), 10u);
    // The Pop above freed one of the two places, so the value refused earlier now fits and lands
    // behind 20.
    EXPECT_EQ(q->Push(30), 1);
    EXPECT_EQ(Contents(q.get()), (std::vector<uintptr_t>{20, 30}));
}

TEST(Queue, UnboundedQueueGrowsAndReusesItsNodes) {
    Queue q = Make(0);
    for (uintptr_t v = 1; v <= 100; ++v) ASSERT_EQ(q->Push(v), 1);
    EXPECT_EQ(q->GetCount(), 100);
    EXPECT_EQ(PoolSize(q.get()), 0);
    for (uintptr_t v = 1; v <= 100; ++v) ASSERT_EQ(q->Pop(), v);
    EXPECT_EQ(q->Pop(), 0u);
    // Popped nodes go to the pool and are not freed: 100 pops leave 100 spares, and the next 100
    // pushes use up exactly those.
    EXPECT_EQ(PoolSize(q.get()), 100);
    for (uintptr_t v = 1; v <= 100; ++v) ASSERT_EQ(q->Push(v), 1);
    EXPECT_EQ(PoolSize(q.get()), 0);  // no new node was needed
}

TEST(Queue, PeekAt) {
    Queue q = Make(0);
    // An address serves as the value because it shows up any narrowing to 32 bits on a 64-bit
    // build.
    const uintptr_t pointer = reinterpret_cast<uintptr_t>(&q);
    q->Push(pointer);
    q->Push(2);
    EXPECT_EQ(q->PeekAt(0), pointer);  // full pointer width
    EXPECT_EQ(q->PeekAt(1), 2u);
    EXPECT_EQ(q->PeekAt(2), 0u);
    // An index outside 0 to count - 1 answers 0, the same as an empty place, and peeking leaves
    // the count at 2.
    EXPECT_EQ(q->PeekAt(-1), 0u);
    EXPECT_EQ(q->GetCount(), 2);
}

TEST(Queue, RemoveTakesTheOlderOfEqualEntries) {
    struct Case {
        const char* name;
        std::vector<uintptr_t> pushed;
        uintptr_t removed;
        int result;
        std::vector<uintptr_t> left;
    };
    // The rows cover unlinking at the head, at the tail and of the sole node, plus values that are
    // not found. In the first, 5, 7, 5 becomes 7, 5, which shows that the search starts at the
    // oldest entry.
    const Case cases[] = {
        {"older duplicate", {5, 7, 5}, 5, 1, {7, 5}},
        {"last entry", {1, 2, 3}, 3, 1, {1, 2}},
        {"only entry", {4}, 4, 1, {}},
        {"missing", {1, 2}, 9, 0, {1, 2}},
        {"zero", {1, 2}, 0, 0, {1, 2}},
    };
    for (const Case& c : cases) {
        Queue q = Make(0);
        for (uintptr_t v : c.pushed) q->Push(v);
        EXPECT_EQ(q->Remove(c.removed), c.result) << c.name;
        EXPECT_EQ(Contents(q.get()), c.left) << c.name;
        // The next push lands after the (new) last entry.
        q->Push(99);
        std::vector<uintptr_t> expected = c.left;
        expected.push_back(99);
        EXPECT_EQ(Contents(q.get()), expected) << c.name;
        // When the removal emptied the queue, 99 is now alone, so both ends must point to the same
        // node.
        if (c.left.empty()) {
            EXPECT_EQ(q->first, q->last) << c.name;
        }
    }
}

// Pop and PeekAt answer 0 for "nothing", so a stored 0 could not be told from an empty queue; Push
// therefore refuses it.
TEST(Queue, ZeroIsNeverStored) {
    Queue q = Make(0);
    EXPECT_EQ(q->Push(0), 0);
    EXPECT_EQ(q->GetCount(), 0);
    q->Push(3);
    EXPECT_EQ(q->Push(0), 0);
    EXPECT_EQ(Contents(q.get()), (std::vector<uintptr_t>{3}));
}

TEST(Queue, InitRules) {
    Queue q(Ravo_CreateQueue());
    // A negative bound is refused and leaves the queue uninitialised, so the valid Init that
    // follows still succeeds.
    EXPECT_EQ(q->Init(-1), 0);
    EXPECT_EQ(q->Init(3), 1);
    EXPECT_EQ(q->Init(3), 0);  // already initialised: refused, queue unchanged
    EXPECT_EQ(q->bound, 3);
    // A bounded queue gets its nodes up front: bound 3 gives three spares before the first push.
    EXPECT_EQ(PoolSize(q.get()), 3);
    q->Push(1);
    // Deinit is called with an entry still queued and must drop it, returning the queue to its
    // state before Init.
    EXPECT_EQ(q->Deinit(), 1);
    EXPECT_EQ(q->count, 0);
    EXPECT_EQ(q->bound, 0);
    EXPECT_EQ(q->lock, nullptr);
    EXPECT_EQ(q->Push(1), 0);
    EXPECT_EQ(q->Init(1), 1);  // again after Deinit
    EXPECT_EQ(q->Push(1), 1);
    EXPECT_EQ(q->Push(2), 0);
}

// Several producers and consumers on one bounded queue: every value arrives
// once, each producer's values in order, and the bound always holds.
TEST(Queue, BoundedQueueUnderSeveralProducersAndConsumers) {
    // The bound is tiny next to the 4 * 3000 = 12000 values, so producers keep meeting a full
    // queue.
    constexpr int kProducers = 4, kConsumers = 4, kPerProducer = 3000, kBound = 8;
    Queue q = Make(kBound);
    std::atomic<int> consumed{0};
    std::atomic<bool> boundBroken{false};
    // Each loop also watches this deadline, so a lost value ends in a failed test and not in a
    // hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto late = [&] { return std::chrono::steady_clock::now() > deadline; };

    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p)
        threads.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer && !late(); ++i) {
                // The high half holds the producer number from 1 and the low half its running
                // index from 1. The fifth value of the second producer is 0x200000005, and no
                // value is 0.
                uintptr_t value = (static_cast<uintptr_t>(p + 1) << 32) | (i + 1);
                while (!q->Push(value) && !late()) std::this_thread::yield();
            }
        });
    std::vector<std::vector<uintptr_t>> seen(kConsumers);
    for (int c = 0; c < kConsumers; ++c)
        threads.emplace_back([&, c] {
            // Consumers stop on the shared total, since an empty queue may just mean that the
            // producers are behind.
            while (consumed < kProducers * kPerProducer && !late()) {
                if (q->GetCount() > kBound) boundBroken = true;
                uintptr_t v = q->Pop();
                if (v) {
                    // Each consumer appends to its own vector, so the results need no lock; they
                    // are read after the join.
                    seen[c].push_back(v);
                    ++consumed;
                } else {
                    std::this_thread::yield();
                }
            }
        });
    for (auto& t : threads) t.join();
    ASSERT_FALSE(late()) << "timed out";
    EXPECT_FALSE(boundBroken);
    EXPECT_EQ(q->GetCount(), 0);

    std::map<uintptr_t, int> counts;
    for (const auto& values : seen) {
        // Order is judged within one consumer's list, because nothing orders the lists of
        // different consumers. A producer not met before starts at 0, below the smallest index 1.
        std::map<uintptr_t, uintptr_t> lastOfProducer;
        for (uintptr_t v : values) {
            ++counts[v];
            uintptr_t producer = v >> 32, index = v & 0xffffffffu;
            EXPECT_GT(index, lastOfProducer[producer]) << "FIFO order broken";
            lastOfProducer[producer] = index;
        }
    }
    // 12000 distinct values mean none was lost; the loop below then rules out any that arrived
    // twice.
    EXPECT_EQ(counts.size(), static_cast<size_t>(kProducers * kPerProducer));
    for (const auto& [value, n] : counts) ASSERT_EQ(n, 1) << value;
}

}  // namespace
