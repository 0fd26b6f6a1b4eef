// A committed sequential allocator of small buffers for the allocator tests,
// with GetBuffer on a thread of its own to see whether it waits.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "demux/sequential_allocator.h"

namespace demuxtest {

struct Allocator {
    explicit Allocator(demux::AllocatorMode mode, LONG count, bool zero = true, LONG size = 1000) {
        HRESULT hr = S_OK;
        a = new demux::CSequentialAllocator(mode, zero, &hr);
        a->AddRef();
        ALLOCATOR_PROPERTIES want{count, size, 1, 0}, got{};
        EXPECT_EQ(S_OK, a->SetProperties(&want, &got));
        EXPECT_EQ(S_OK, a->Commit());
    }
    ~Allocator() {
        a->Decommit();
        a->Release();
    }
    IMediaSample* Get() {
        IMediaSample* s = nullptr;
        EXPECT_EQ(S_OK, a->GetBuffer(&s, nullptr, nullptr, 0));
        return s;
    }
    // GetBuffer on a thread: the result, or nullopt when it still waits after waitMs.
    struct Pending {
        std::thread t;
        std::atomic<bool> done{false};
        HRESULT hr = E_PENDING;
        IMediaSample* sample = nullptr;
    };
    void Start(Pending& p) {
        p.t = std::thread([this, &p] {
            p.hr = a->GetBuffer(&p.sample, nullptr, nullptr, 0);
            p.done = true;
        });
    }
    static bool Finishes(Pending& p, int limitMs) {
        for (int i = 0; i < limitMs && !p.done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return p.done;
    }
    demux::CSequentialAllocator* a;
};

inline BYTE* Pointer(IMediaSample* s) {
    BYTE* p = nullptr;
    s->GetPointer(&p);
    return p;
}

}  // namespace demuxtest
