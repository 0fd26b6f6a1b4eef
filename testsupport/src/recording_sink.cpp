/*
 * Ends a graph with a pin that records samples, events and segments in record_ under mu_, and can
 * stall the streaming thread on request. Receive passes each accepted sample to OnReceive, which
 * notes its properties, may keep a reference, and then waits on changed_. The flag releasing_ ties
 * the rest together: ReleaseHeld sets it to let waiters go, and HoldSamples, Block and the end of
 * a flush clear it so that later samples can wait again.
 */
#include "testsupport/recording_sink.h"

#include "dshow_filters/md5.h"

namespace testsupport {

class RecordingSink::Pin : public CBaseInputPin {
public:
    Pin(RecordingSink* sink, HRESULT* phr)
        : CBaseInputPin(NAME("recording input"), sink, &sink->lock_, phr, u"Input"), sink_(sink) {}

    HRESULT CheckMediaType(const CMediaType* mt) override {
        // An empty list accepts every type. Otherwise GUID_NULL in an entry is a wildcard: a video
        // major type with a null subtype takes any video format.
        if (sink_->options_.accept.empty()) return S_OK;
        for (const AM_MEDIA_TYPE& a : sink_->options_.accept) {
            if ((a.majortype == GUID_NULL || a.majortype == mt->majortype) &&
                (a.subtype == GUID_NULL || a.subtype == mt->subtype))
                return S_OK;
        }
        return S_FALSE;
    }
    STDMETHODIMP Receive(IMediaSample* sample) override {
        // The base class checks state and flushing first. Anything but S_OK, such as S_FALSE
        // during a flush, goes back upstream and the sample is not recorded.
        HRESULT hr = CBaseInputPin::Receive(sample);
        if (hr != S_OK) return hr;
        return sink_->OnReceive(sample);
    }
    STDMETHODIMP EndOfStream() override {
        sink_->OnEvent(0);
        return S_OK;
    }
    STDMETHODIMP BeginFlush() override {
        // The base call comes first because it raises the flushing flag that the waits test;
        // OnEvent then wakes them.
        CBaseInputPin::BeginFlush();
        sink_->OnEvent(1);
        return S_OK;
    }
    STDMETHODIMP EndFlush() override {
        // OnEvent clears releasing_ while the pin still refuses samples. In the other order a
        // sample could slip past a block that is meant to hold it.
        sink_->OnEvent(2);
        return CBaseInputPin::EndFlush();
    }
    STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override {
        CBasePin::NewSegment(start, stop, rate);
        std::lock_guard<std::mutex> lock(sink_->mu_);
        sink_->record_.segments.push_back({start, stop, rate});
        sink_->changed_.notify_all();
        return S_OK;
    }

private:
    RecordingSink* sink_;
};

RecordingSink::RecordingSink(const SinkOptions& options)
    : CBaseFilter(NAME("recording sink"), nullptr, &lock_, GUID_NULL), options_(options) {
    HRESULT hr = S_OK;
    pin_ = std::make_unique<Pin>(this, &hr);
}

RecordingSink::~RecordingSink() { ReleaseHeld(); }

STDMETHODIMP RecordingSink::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    // Searched before the base class, so an entry can replace one of the filter's own interfaces.
    // An entry with a null object falls through.
    for (const auto& [iid, object] : options_.extraInterfaces)
        if (riid == iid && object) return object->QueryInterface(riid, ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

RecordingSink* RecordingSink::Create(const SinkOptions& options) {
    auto* sink = new RecordingSink(options);
    sink->NonDelegatingAddRef();
    return sink;
}

IPin* RecordingSink::Input() { return pin_.get(); }

CBasePin* RecordingSink::GetPin(int n) { return n == 0 ? pin_.get() : nullptr; }

SinkRecord RecordingSink::Record() {
    std::lock_guard<std::mutex> lock(mu_);
    return record_;
}

CMediaType RecordingSink::ConnectedType() {
    CAutoLock lock(&lock_);
    return pin_->CurrentMediaType();
}

void RecordingSink::HoldSamples(int n) {
    std::lock_guard<std::mutex> lock(mu_);
    holdLimit_ = n;
    // Without this, an earlier ReleaseHeld would leave releasing_ set and the new limit would stop
    // nothing.
    releasing_ = false;
}

void RecordingSink::Block(bool on) {
    std::lock_guard<std::mutex> lock(mu_);
    block_ = on;
    releasing_ = false;
    changed_.notify_all();
}

void RecordingSink::ReleaseHeld() {
    std::vector<IMediaSample*> held;
    {
        std::lock_guard<std::mutex> lock(mu_);
        // The list is taken out under the lock but released after it, since a final Release hands
        // the buffer back to its allocator and that code should not run under mu_.
        held.swap(heldSamples_);
        record_.held = 0;
        releasing_ = true;
        changed_.notify_all();
    }
    for (IMediaSample* s : held) s->Release();
}

STDMETHODIMP RecordingSink::Stop() {
    // Must precede the base Stop, which does not signal changed_: a streaming thread waiting in
    // OnReceive would stay there.
    ReleaseHeld();
    return CBaseFilter::Stop();
}

HRESULT RecordingSink::OnReceive(IMediaSample* sample) {
    RecordedSample r;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    r.size = sample->GetActualDataLength();
    if (data && r.size > 0) {
        r.md5 = dshow_filters::Md5Hex(data, static_cast<size_t>(r.size));
        if (options_.keepBytes) r.bytes.assign(data, data + r.size);
    } else {
        r.md5 = dshow_filters::Md5Hex("", 0);
    }
    REFERENCE_TIME start = 0, stop = 0;
    // GetTime has three outcomes: S_OK gives both times, another success code gives a start
    // without a stop, and a failure gives neither.
    const HRESULT times = sample->GetTime(&start, &stop);
    r.hasStart = SUCCEEDED(times);
    r.hasStop = times == S_OK;
    r.start = r.hasStart ? start : 0;
    r.stop = r.hasStop ? stop : 0;
    LONGLONG mstart = 0, mstop = 0;
    r.hasMediaTime = sample->GetMediaTime(&mstart, &mstop) == S_OK;
    r.mediaStart = mstart;
    r.mediaStop = mstop;
    r.sync = sample->IsSyncPoint() == S_OK;
    r.discontinuity = sample->IsDiscontinuity() == S_OK;
    r.preroll = sample->IsPreroll() == S_OK;
    AM_MEDIA_TYPE* mt = nullptr;
    // S_OK means the sample carries a type change. The returned copy belongs to the caller, hence
    // DeleteMediaType.
    if (sample->GetMediaType(&mt) == S_OK && mt) {
        r.typeChanged = true;
        r.typeMajor = mt->majortype;
        r.typeSubtype = mt->subtype;
        r.typeFormat = mt->formattype;
        DeleteMediaType(mt);
    }
    std::unique_lock<std::mutex> lock(mu_);
    // Index of the segment the sample belongs to: -1 before any NewSegment, 1 after two of them.
    r.segment = static_cast<int>(record_.segments.size()) - 1;
    record_.samples.push_back(std::move(r));
    if (holdLimit_ > 0) {
        // The extra reference keeps the buffer out of the allocator's pool until ReleaseHeld.
        sample->AddRef();
        heldSamples_.push_back(sample);
        record_.held = static_cast<int>(heldSamples_.size());
    }
    changed_.notify_all();
    // Blocked until the test, a flush or a stop lets go.
    changed_.wait(lock, [this] {
        return releasing_ || pin_->IsFlushing() ||
               (!block_ && (holdLimit_ == 0 || static_cast<int>(heldSamples_.size()) < holdLimit_));
    });
    return S_OK;
}

void RecordingSink::OnEvent(int kind) {
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (kind == 0)
            ++record_.endOfStreams;
        else if (kind == 1)
            ++record_.beginFlushes;
        else
            ++record_.endFlushes;
        changed_.notify_all();
    }
    // The count is already raised, so a test can see that the end has arrived while this call is
    // still held.
    if (kind == 0 && options_.holdEndOfStream) {
        std::unique_lock<std::mutex> lock(mu_);
        changed_.wait(lock, [this] { return releasing_ || pin_->IsFlushing(); });
    } else if (kind == 1) {
        ReleaseHeld();
    } else if (kind == 2) {
        std::lock_guard<std::mutex> lock(mu_);
        releasing_ = false;
    }
    // Completion is reported after the hold, not when the end of stream arrives.
    if (kind == 0 && options_.completeOnEndOfStream)
        NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
}

}  // namespace testsupport
