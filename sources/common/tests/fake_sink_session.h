// Routes this program's trace output to the stand-in log library for the
// lifetime of the object, and reads back what the library recorded.
#pragma once

#include <dlfcn.h>

#include <chrono>
#include <thread>

#include "baseclasses/trace.h"
#include "fake_sink_log.h"

class FakeSinkSession {
public:
    // level, sink, routing: as FakeSink_Configure takes them.
    explicit FakeSinkSession(const char* library, LONG level = 1, BOOL sink = TRUE, int routing = 0)
        : m_library(dlopen(library, RTLD_NOW | RTLD_LOCAL)) {
        if (!m_library) return;
        TraceShutdown();
        reinterpret_cast<PFN_FakeSink_Configure>(dlsym(m_library, "FakeSink_Configure"))(
            level, sink, routing);
        TraceSetManagerLibrary(library);
    }
    ~FakeSinkSession() {
        if (!m_library) return;
        TraceShutdown();
        TraceSetManagerLibrary(nullptr);
        dlclose(m_library);
    }
    FakeSinkSession(const FakeSinkSession&) = delete;
    FakeSinkSession& operator=(const FakeSinkSession&) = delete;

    bool Loaded() const { return m_library != nullptr; }

    FakeSinkRecord Record() const {
        FakeSinkRecord r{};
        reinterpret_cast<PFN_FakeSink_Record>(dlsym(m_library, "FakeSink_Record"))(&r);
        return r;
    }

    // Waits until at least `count` events were posted; false after limitMs.
    bool WaitForEvents(LONG count, int limitMs) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (Record().events < count) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

private:
    void* m_library;
};
