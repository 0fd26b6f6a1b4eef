// A source standing in for the URL sources: its pin "Output" offers
// IAsyncReader and the positional IVQMediaReader over bytes, and answers
// "not there yet" (4) to positional reads for as long as the test says.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "baseclasses/amfilter.h"
#include "dshow_filters/async_reader.h"
#include "interfaces/vqmediareader.h"

namespace speechtest {

class PositionalReaderFilter : public CBaseFilter {
public:
    // With one reference for the caller.
    static PositionalReaderFilter* Create(std::vector<BYTE> bytes);

    // Positional reads answer 4 until n more of them were made (-1: always).
    void AnswerNotYet(int n) { notYet_ = n; }
    int NotYetAnswers() const { return notYetAnswers_.load(); }
    IPin* Output();  // not referenced

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;

private:
    class Pin;
    explicit PositionalReaderFilter(std::vector<BYTE> bytes);
    CCritSec lock_;
    std::vector<BYTE> bytes_;
    std::atomic<int> notYet_{0};
    std::atomic<int> notYetAnswers_{0};
    std::unique_ptr<Pin> pin_;
};

}  // namespace speechtest
