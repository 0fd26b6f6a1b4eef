/*
 * Serves a byte vector to a graph while injecting read faults at chosen offsets. ReadAt is the
 * centre: it matches the read against the fault list, then looks at the cancel flag, then copies.
 * Two filters sit on top of it: one offers the bytes through an asynchronous reader pin, the other
 * pushes them in chunks from a worker thread. The test's thread and the reading thread meet in one
 * shared state under a mutex, where a blocked read sleeps until Cancel(true).
 */
#include "testsupport/fault_reader.h"

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>

#include "dshow_filters/byte_streams.h"

namespace testsupport {

// The mutex guards all of these fields. The condition is signalled when a read blocks and when the
// cancel flag is set or cleared.
struct FaultyBytes::State {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<FaultSpec> faults;
    // Negative means that the whole length counts as available.
    LONGLONG available = -1;
    bool cancelled = false;
    ReaderStats stats;
};

FaultyBytes::FaultyBytes(std::vector<BYTE> bytes)
    : bytes_(std::move(bytes)), state_(std::make_shared<State>()) {}

void FaultyBytes::AddFault(const FaultSpec& fault) {
    std::lock_guard<std::mutex> lock(state_->lock);
    state_->faults.push_back(fault);
}

void FaultyBytes::SetAvailable(LONGLONG available) {
    std::lock_guard<std::mutex> lock(state_->lock);
    state_->available = available;
}

ReaderStats FaultyBytes::Stats() {
    std::lock_guard<std::mutex> lock(state_->lock);
    return state_->stats;
}

// True while a read is blocked at that moment, not if one was earlier: the count drops again when
// the read leaves. False when the limit passes first.
bool FaultyBytes::WaitBlocked(int limitMs) {
    std::unique_lock<std::mutex> lock(state_->lock);
    return state_->changed.wait_for(lock, std::chrono::milliseconds(limitMs),
                                    [this] { return state_->stats.blocked > 0; });
}

// The flag sticks: after Cancel(true), reads that hit no fault fail too, until Cancel(false). Only
// the setting calls are counted.
void FaultyBytes::Cancel(bool cancelled) {
    std::lock_guard<std::mutex> lock(state_->lock);
    state_->cancelled = cancelled;
    if (cancelled) ++state_->stats.cancels;
    state_->changed.notify_all();
}

HRESULT FaultyBytes::Length(LONGLONG* pTotal, LONGLONG* pAvailable) {
    std::lock_guard<std::mutex> lock(state_->lock);
    *pTotal = static_cast<LONGLONG>(bytes_.size());
    *pAvailable = state_->available < 0 ? *pTotal : state_->available;
    return S_OK;
}

// Faults are tried in the order they were added, and the first match decides the answer, so one
// read meets at most one fault. They come before the cancel check.
HRESULT FaultyBytes::ReadAt(LONGLONG pos, LONG cb, BYTE* out, LONG* pcbRead) {
    *pcbRead = 0;
    std::unique_lock<std::mutex> lock(state_->lock);
    ++state_->stats.reads;
    for (FaultSpec& f : state_->faults) {
        // A fault matches when its offset lies inside the read: offset 100 is hit by 101 bytes
        // from 0, but not by 100. Negative times mark a spent fault.
        if (f.times < 0 || f.offset < pos || f.offset >= pos + cb) continue;
        // A count of 2 fires twice: it drops to 1, then reaches 0 and becomes -1. A count that
        // starts at 0 is not touched and fires on each match.
        if (f.times > 0 && --f.times == 0) f.times = -1;  // spent
        ++state_->stats.faults;
        switch (f.kind) {
            case ReadFault::kShort:
                lock.unlock();
                // Delivers just the bytes before the fault: a read at 100 with the fault at 130
                // gives 30 bytes, and none if the fault lies at 100.
                dshow_filters::CopyRange(bytes_.data(), static_cast<LONGLONG>(bytes_.size()), pos,
                                         static_cast<LONG>(f.offset - pos), out, pcbRead);
                return S_FALSE;
            case ReadFault::kError:
                return f.error;
            case ReadFault::kBlockUntilFlush:
                ++state_->stats.blocked;
                state_->changed.notify_all();
                // The wait gives up the lock, so Cancel and WaitBlocked can get in. AddFault can
                // too and may move the list, so f must not be used afterwards. A flag already set
                // ends the wait at once.
                state_->changed.wait(lock, [this] { return state_->cancelled; });
                --state_->stats.blocked;
                return VFW_E_WRONG_STATE;
        }
    }
    if (state_->cancelled) return VFW_E_WRONG_STATE;
    lock.unlock();
    return dshow_filters::CopyRange(bytes_.data(), static_cast<LONGLONG>(bytes_.size()), pos, cb,
                                    out, pcbRead);
}

std::vector<BYTE> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

CMediaType StreamType(const AM_MEDIA_TYPE* mt) {
    if (mt) return CMediaType(*mt);
    CMediaType type(&MEDIATYPE_Stream);
    type.SetSubtype(&MEDIASUBTYPE_NULL);
    return type;
}

}  // namespace

FaultReaderFilter::FaultReaderFilter(std::shared_ptr<FaultyBytes> bytes, const AM_MEDIA_TYPE* mt)
    : CBaseFilter(NAME("fault reader"), nullptr, &lock_, GUID_NULL), bytes_(std::move(bytes)) {
    HRESULT hr = S_OK;
    pin_ = std::make_unique<dshow_filters::CAsyncOutputPin>(this, &lock_, &hr, u"Output");
    pin_->SetStream(bytes_, StreamType(mt));
}

FaultReaderFilter* FaultReaderFilter::Create(std::vector<BYTE> bytes, const AM_MEDIA_TYPE* mt) {
    auto* f = new FaultReaderFilter(std::make_shared<FaultyBytes>(std::move(bytes)), mt);
    // A new filter has no references; this one belongs to the caller.
    f->NonDelegatingAddRef();
    return f;
}

FaultReaderFilter* FaultReaderFilter::FromFile(const std::string& path, const AM_MEDIA_TYPE* mt) {
    return Create(ReadWholeFile(path), mt);
}

IPin* FaultReaderFilter::Output() { return pin_.get(); }

CBasePin* FaultReaderFilter::GetPin(int n) { return n == 0 ? pin_.get() : nullptr; }

namespace {

class PushStream : public CSourceStream {
public:
    // A chunk of zero or less becomes 4096 bytes; without a positive frame duration the samples
    // carry no times.
    PushStream(HRESULT* phr, CSource* filter, std::shared_ptr<FaultyBytes> bytes,
               const CMediaType& mt, LONG chunk, REFERENCE_TIME frameDuration)
        : CSourceStream(NAME("fault push"), phr, filter, u"Output"),
          bytes_(std::move(bytes)),
          type_(mt),
          chunk_(chunk > 0 ? chunk : 4096),
          frameDuration_(frameDuration) {}

protected:
    HRESULT GetMediaType(CMediaType* pmt) override {
        *pmt = type_;
        return S_OK;
    }
    // FillBuffer writes up to chunk_ bytes without looking at the buffer's size, so an allocator
    // that grants less must fail the connection.
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request) override {
        request->cBuffers = std::max<LONG>(request->cBuffers, 2);
        request->cbBuffer = std::max<LONG>(request->cbBuffer, chunk_);
        ALLOCATOR_PROPERTIES actual{};
        HRESULT hr = alloc->SetProperties(request, &actual);
        return FAILED(hr) ? hr : (actual.cbBuffer < chunk_ ? E_FAIL : S_OK);
    }
    // Runs on the worker before its first sample, so each start plays again from byte 0. The
    // segment's stop is the byte count, not a time.
    HRESULT OnThreadStartPlay() override {
        position_ = 0;
        frame_ = 0;
        return DeliverNewSegment(0, static_cast<REFERENCE_TIME>(bytes_->Bytes().size()), 1.0);
    }
    // S_FALSE makes the base class end the stream; a failed read stops the worker's loop as an
    // error.
    HRESULT FillBuffer(IMediaSample* sample) override {
        const LONGLONG size = static_cast<LONGLONG>(bytes_->Bytes().size());
        if (position_ >= size) return S_FALSE;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        LONG got = 0;
        // The last chunk is cut to what is left: 10000 bytes in chunks of 4096 go out as 4096,
        // 4096 and 1808.
        const LONG want = static_cast<LONG>(std::min<LONGLONG>(chunk_, size - position_));
        HRESULT hr = bytes_->ReadAt(position_, want, data, &got);
        if (FAILED(hr)) return hr;
        // A short read whose fault lies right at position_ brings nothing; it ends the stream
        // instead of sending an empty sample.
        if (got == 0) return S_FALSE;
        LONGLONG start = position_, stop = position_ + got;
        sample->SetActualDataLength(got);
        sample->SetMediaTime(&start, &stop);
        if (frameDuration_ > 0) {
            // With a duration of 400000, frame 3 runs from 1200000 to 1600000, so each sample
            // starts where the one before stopped.
            REFERENCE_TIME t0 = frame_ * frameDuration_, t1 = t0 + frameDuration_;
            sample->SetTime(&t0, &t1);
            ++frame_;
        }
        sample->SetSyncPoint(TRUE);
        sample->SetDiscontinuity(position_ == 0);
        position_ = stop;
        return S_OK;
    }
    // The flag left by the last Inactive must be cleared before the worker starts, or its first
    // read would fail.
    HRESULT Active() override {
        bytes_->Cancel(false);
        return CSourceStream::Active();
    }
    HRESULT Inactive() override {
        bytes_->Cancel(true);  // a blocked push ends before the worker is asked to stop
        return CSourceStream::Inactive();
    }

private:
    std::shared_ptr<FaultyBytes> bytes_;
    CMediaType type_;
    LONG chunk_;
    REFERENCE_TIME frameDuration_;
    LONGLONG position_ = 0;
    LONGLONG frame_ = 0;
};

}  // namespace

FaultPushSource::FaultPushSource(std::shared_ptr<FaultyBytes> bytes, HRESULT* phr)
    : CSource(NAME("fault push source"), nullptr, GUID_NULL, phr), bytes_(std::move(bytes)) {}

FaultPushSource* FaultPushSource::Create(std::vector<BYTE> bytes, const AM_MEDIA_TYPE* mt,
                                         LONG chunk, REFERENCE_TIME frameDuration) {
    HRESULT hr = S_OK;
    // The filter and its pin share one object, so both see the same faults and cancel flag.
    auto shared = std::make_shared<FaultyBytes>(std::move(bytes));
    auto* f = new FaultPushSource(shared, &hr);
    new PushStream(&hr, f, shared, StreamType(mt), chunk,
                   frameDuration);  // the filter owns its pins
    f->NonDelegatingAddRef();
    return f;
}

IPin* FaultPushSource::Output() { return GetPin(0); }

}  // namespace testsupport
