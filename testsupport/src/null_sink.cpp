/*
 * A sink that takes any media type and counts samples, time stamps and bytes without keeping the
 * data. Receive and EndOfStream update the filter's public counters on the delivering thread,
 * while the test waits for the end by polling.
 */
#include "testsupport/null_sink.h"

#include <thread>

namespace testsupport {

class NullSink::Pin : public CBaseInputPin {
public:
    Pin(NullSink* sink, CCritSec* lock, HRESULT* phr)
        : CBaseInputPin(NAME("null sink pin"), sink, lock, phr, u"Input"), m_sink(sink) {}
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    STDMETHODIMP Receive(IMediaSample* s) override {
        // The base class refuses samples while flushing or stopped. Its answer goes back before
        // anything is counted, and S_FALSE must not pass as success here.
        HRESULT hr = CBaseInputPin::Receive(s);
        if (hr != S_OK) return hr;
        REFERENCE_TIME a = 0, b = 0;
        ++m_sink->samples;
        // GetTime fails for a sample without times, which then counts in samples but not in
        // stamped.
        if (SUCCEEDED(s->GetTime(&a, &b))) ++m_sink->stamped;
        m_sink->bytes += s->GetActualDataLength();
        return S_OK;
    }
    STDMETHODIMP EndOfStream() override {
        // Just sets the flag: no completion event goes to the graph, so a test has to wait on the
        // sink.
        m_sink->ended = true;
        return S_OK;
    }

private:
    NullSink* const m_sink;
};

NullSink::NullSink() : CBaseFilter(NAME("null sink"), nullptr, &m_lock, GUID_NULL) {
    HRESULT hr = S_OK;
    m_pin = std::make_unique<Pin>(this, &m_lock, &hr);
}

NullSink::~NullSink() = default;

NullSink* NullSink::Create() {
    auto* sink = new NullSink();
    sink->NonDelegatingAddRef();
    return sink;
}

CBasePin* NullSink::GetPin(int n) { return n == 0 ? m_pin.get() : nullptr; }

IPin* NullSink::Input() { return m_pin.get(); }

bool NullSink::WaitForEndOfStream(int limitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!ended) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace testsupport
