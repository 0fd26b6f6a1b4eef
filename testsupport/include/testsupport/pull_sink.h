// A sink filter whose input pin pulls from the source's IAsyncReader with
// CPullPin and keeps the bytes; or, as a refusing peer, asks for no reader.
// Puller alone serves tests that drive CPullPin over a reader directly.
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "baseclasses/amfilter.h"
#include "baseclasses/pullpin.h"

namespace testsupport {

// Receives a byte stream by pulling it: connecting the input pin hands the upstream pin to a
// CPullPin, whose callbacks append each sample's bytes to a buffer and note the end or an error.
// One mutex guards those results, so a test can wait for the end on its own thread and then read
// them. With askForReader false the pin connects without the puller.
class PullSink;

class Puller : public CPullPin {
public:
    HRESULT Receive(IMediaSample* sample) override {
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        REFERENCE_TIME start = 0, stop = 0;
        sample->GetTime(&start, &stop);
        std::lock_guard<std::mutex> g(lock_);
        // The puller stamps each sample with its byte offset in seconds.
        if (start != static_cast<REFERENCE_TIME>(bytes_.size()) * UNITS) ++timeErrors_;
        // Appended only after the check above, which needs the size before this sample: with 4096
        // bytes held, the next start must be 4096 * UNITS.
        bytes_.insert(bytes_.end(), p, p + sample->GetActualDataLength());
        return S_OK;
    }
    HRESULT EndOfStream() override {
        std::lock_guard<std::mutex> g(lock_);
        ended_ = true;
        cv_.notify_all();
        return S_OK;
    }
    void OnError(HRESULT hr) override {
        std::lock_guard<std::mutex> g(lock_);
        error_ = hr;
        cv_.notify_all();
    }
    // Flushes discard nothing, so bytes already received stay in the buffer.
    HRESULT BeginFlush() override { return S_OK; }
    HRESULT EndFlush() override { return S_OK; }
    bool WaitForEnd() {
        std::unique_lock<std::mutex> g(lock_);
        // True means ended or failed, so Error() tells which; false means neither came within 20
        // s. The predicate also catches an end that came before the wait.
        return cv_.wait_for(g, std::chrono::seconds(20), [&] { return ended_ || error_ != S_OK; });
    }
    std::vector<BYTE> Bytes() {
        std::lock_guard<std::mutex> g(lock_);
        return bytes_;
    }
    HRESULT Error() {
        std::lock_guard<std::mutex> g(lock_);
        return error_;
    }
    // Samples whose start time was not their offset.
    int TimeErrors() {
        std::lock_guard<std::mutex> g(lock_);
        return timeErrors_;
    }

private:
    std::mutex lock_;
    std::condition_variable cv_;
    std::vector<BYTE> bytes_;
    bool ended_ = false;
    HRESULT error_ = S_OK;
    int timeErrors_ = 0;
};

class PullInputPin : public CBasePin {
public:
    PullInputPin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr, bool askForReader)
        : CBasePin(NAME("PullInputPin"), filter, lock, phr, u"Input", PINDIR_INPUT),
          ask_(askForReader) {}
    HRESULT CheckMediaType(const CMediaType* mt) override {
        // Any subtype passes. The base classes take only S_OK as acceptance, so S_FALSE refuses
        // the type.
        return *mt->Type() == MEDIATYPE_Stream ? S_OK : S_FALSE;
    }
    HRESULT CheckConnect(IPin* pin) override {
        HRESULT hr = CBasePin::CheckConnect(pin);
        if (FAILED(hr) || !ask_) return hr;
        // A failure to connect the puller refuses the whole pin connection.
        return puller.Connect(pin, nullptr, FALSE);
    }
    HRESULT BreakConnect() override {
        // Undoes the Connect made in CheckConnect, so that the pin can be connected again.
        if (ask_) puller.Disconnect();
        return S_OK;
    }
    STDMETHODIMP BeginFlush() override { return S_OK; }
    STDMETHODIMP EndFlush() override { return S_OK; }
    Puller puller;

private:
    bool ask_;
};

class PullSink : public CBaseFilter {
public:
    explicit PullSink(bool askForReader, HRESULT* phr)
        : CBaseFilter(NAME("PullSink"), nullptr, &lock_, GUID_NULL),
          pin_(this, &lock_, phr, askForReader) {}
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }
    PullInputPin* Input() { return &pin_; }

private:
    // Declared before pin_, which holds its address, so the lock outlives the pin.
    CCritSec lock_;
    PullInputPin pin_;
};

}  // namespace testsupport
