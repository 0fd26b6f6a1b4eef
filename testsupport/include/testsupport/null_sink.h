// A sink that takes any type and counts what reaches its pin "Input":
// samples, stamped samples and bytes, and end of stream. For benchmarks,
// where recording would cost more than the work measured.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "baseclasses/amfilter.h"

namespace testsupport {

class NullSink : public CBaseFilter {
public:
    // With one reference for the caller.
    static NullSink* Create();
    ~NullSink() override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;
    IPin* Input();

    // Waits for end of stream; false after limitMs.
    bool WaitForEndOfStream(int limitMs);

    std::atomic<long long> samples{0}, stamped{0}, bytes{0};
    std::atomic<bool> ended{false};

private:
    class Pin;
    NullSink();
    CCritSec m_lock;
    std::unique_ptr<Pin> m_pin;
};

}  // namespace testsupport
