/*
 * A source filter without a thread: samples go downstream on the caller's thread, one for each
 * Push. The media type and smallest buffer size are fixed at creation and used by the pin while it
 * connects. Push then takes a buffer from the agreed allocator, so the pin must be connected and
 * the filter paused or running by then.
 */
#include "testsupport/sample_feeder.h"

#include <algorithm>
#include <cstring>

namespace testsupport {

class SampleFeeder::Pin : public CBaseOutputPin {
public:
    Pin(SampleFeeder* f, const CMediaType& type, LONG bufferBytes, HRESULT* phr)
        : CBaseOutputPin(NAME("feeder output"), f, &f->lock_, phr, u"Output"),
          type_(type),
          bufferBytes_(bufferBytes) {}

    HRESULT CheckMediaType(const CMediaType* mt) override { return *mt == type_ ? S_OK : S_FALSE; }
    HRESULT GetMediaType(int position, CMediaType* mt) override {
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        *mt = type_;
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
        // Raises the other side's wishes but does not lower them: a request for 1 buffer of 100
        // bytes with bufferBytes_ at 4096 becomes 2 of 4096.
        props->cBuffers = std::max<LONG>(props->cBuffers, 2);
        props->cbBuffer = std::max(props->cbBuffer, bufferBytes_);
        ALLOCATOR_PROPERTIES actual{};
        const HRESULT hr = alloc->SetProperties(props, &actual);
        if (FAILED(hr)) return hr;
        // The allocator may grant less than was asked; buffers that are too small fail the
        // connection.
        return actual.cbBuffer < bufferBytes_ ? E_FAIL : S_OK;
    }

    const CMediaType type_;
    const LONG bufferBytes_;
};

SampleFeeder::SampleFeeder(const CMediaType& type, LONG bufferBytes)
    : CBaseFilter(NAME("sample feeder"), nullptr, &lock_, GUID_NULL) {
    HRESULT hr = S_OK;
    pin_ = std::make_unique<Pin>(this, type, bufferBytes, &hr);
}

SampleFeeder::~SampleFeeder() = default;

SampleFeeder* SampleFeeder::Create(const CMediaType& type, LONG bufferBytes) {
    auto* f = new SampleFeeder(type, bufferBytes);
    f->NonDelegatingAddRef();
    return f;
}

IPin* SampleFeeder::Output() { return pin_.get(); }
CBasePin* SampleFeeder::GetPin(int n) { return n == 0 ? pin_.get() : nullptr; }

HRESULT SampleFeeder::Push(const FeedSample& s) {
    IMediaSample* sample = nullptr;
    // With no flags this waits for a free buffer, so it blocks while the receiver holds all of
    // them.
    HRESULT hr = pin_->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // From here on each exit has to release the sample, or its buffer is lost to the pool.
    if (s.bytes > sample->GetSize()) {
        sample->Release();
        return E_INVALIDARG;
    }
    if (s.bytes > 0) std::memcpy(data, s.data, size_t(s.bytes));
    sample->SetActualDataLength(s.bytes);
    REFERENCE_TIME start = s.start, stop = s.stop;
    // Buffers are reused, so the properties are set every time; null pointers clear the times left
    // by an earlier sample.
    sample->SetTime(s.timed ? &start : nullptr, s.timed ? &stop : nullptr);
    sample->SetDiscontinuity(s.discontinuity ? TRUE : FALSE);
    sample->SetPreroll(s.preroll ? TRUE : FALSE);
    if (s.type) sample->SetMediaType(const_cast<CMediaType*>(s.type));
    hr = pin_->Deliver(sample);
    // Drops only this reference; a receiver that keeps the sample has added its own.
    sample->Release();
    return hr;
}

HRESULT SampleFeeder::Flush() {
    // If the flush cannot begin, no end is sent for it.
    const HRESULT hr = pin_->DeliverBeginFlush();
    if (FAILED(hr)) return hr;
    return pin_->DeliverEndFlush();
}

}  // namespace testsupport
