// A push source the test drives by hand: one output pin "Output" offering
// one media type; each Push delivers one sample from the caller's thread
// with the times and flags given.
#pragma once

#include <memory>

#include "baseclasses/amfilter.h"
#include "baseclasses/mtype.h"

namespace testsupport {

struct FeedSample {
    const void* data = nullptr;
    LONG bytes = 0;
    bool timed = true;  // false: no times on the sample
    REFERENCE_TIME start = 0, stop = 1;
    bool discontinuity = false;
    bool preroll = false;
    const CMediaType* type = nullptr;  // a new media type carried by the sample
};

class SampleFeeder : public CBaseFilter {
public:
    // With one reference for the caller; buffers of bufferBytes.
    static SampleFeeder* Create(const CMediaType& type, LONG bufferBytes);
    ~SampleFeeder() override;

    IPin* Output();  // not referenced
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;

    // Delivers one sample; the downstream pin's answer.
    HRESULT Push(const FeedSample& sample);
    HRESULT Flush();  // begin and end flush downstream

private:
    class Pin;
    SampleFeeder(const CMediaType& type, LONG bufferBytes);
    CCritSec lock_;
    std::unique_ptr<Pin> pin_;
};

}  // namespace testsupport
