// A sink filter that takes any media type (or only those a test lists) and
// records what reaches its input pin "Input": each sample's bytes or MD5,
// size, times, flags and type change, NewSegment calls, end-of-stream and
// flush calls. It can hold samples to play a slow or blocked downstream.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "baseclasses/amfilter.h"
#include "testsupport/wait.h"

namespace testsupport {

struct RecordedSample {
    std::vector<BYTE> bytes;  // kept only with SinkOptions::keepBytes
    std::string md5;
    LONG size = 0;
    bool hasStart = false, hasStop = false;
    REFERENCE_TIME start = 0, stop = 0;
    bool hasMediaTime = false;
    LONGLONG mediaStart = 0, mediaStop = 0;
    bool sync = false, discontinuity = false, preroll = false;
    bool typeChanged = false;                       // the sample carried a new media type
    GUID typeMajor{}, typeSubtype{}, typeFormat{};  // of that type
    int segment = -1;  // index into SinkRecord::segments, -1 before any
};

struct RecordedSegment {
    REFERENCE_TIME start, stop;
    double rate;
};

struct SinkRecord {
    std::vector<RecordedSample> samples;
    std::vector<RecordedSegment> segments;
    int endOfStreams = 0;
    int beginFlushes = 0;
    int endFlushes = 0;
    int held = 0;  // samples held right now
};

struct SinkOptions {
    std::vector<AM_MEDIA_TYPE> accept;  // major/subtype pairs taken (GUID_NULL: any); empty: all
    bool keepBytes = false;
    bool completeOnEndOfStream = true;  // EC_COMPLETE to the graph on end of stream
    bool holdEndOfStream = false;       // EndOfStream returns only on a flush or a stop
    // Further interfaces the filter answers, each by an object of the test
    // (which must outlive the sink).
    std::vector<std::pair<GUID, IUnknown*>> extraInterfaces;
};

class RecordingSink : public CBaseFilter {
public:
    // With one reference for the caller.
    static RecordingSink* Create(const SinkOptions& options = {});
    ~RecordingSink() override;

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    IPin* Input();  // not referenced
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;

    SinkRecord Record();
    // The connection's media type (GUID_NULL major while unconnected).
    CMediaType ConnectedType();
    // Receive keeps up to n samples referenced before it blocks (0: none
    // kept, no blocking); a flush or a stop releases them.
    void HoldSamples(int n);
    // Receive blocks (after recording) until Release, a flush or a stop.
    void Block(bool on);
    // Drops the held samples and lets blocked and later calls pass until
    // HoldSamples or Block is called again.
    void ReleaseHeld();

    // Waits until the predicate on the record holds; false after limitMs.
    template <class Pred>
    bool WaitFor(Pred pred, int limitMs = kSinkWaitMs) {
        std::unique_lock<std::mutex> lock(mu_);
        return changed_.wait_for(lock, std::chrono::milliseconds(limitMs),
                                 [&] { return pred(record_); });
    }
    bool WaitForSamples(size_t n, int limitMs = kSinkWaitMs) {
        return WaitFor([n](const SinkRecord& r) { return r.samples.size() >= n; }, limitMs);
    }
    bool WaitForEndOfStream(int count = 1, int limitMs = kSinkWaitMs) {
        return WaitFor([count](const SinkRecord& r) { return r.endOfStreams >= count; }, limitMs);
    }

    STDMETHODIMP Stop() override;

private:
    class Pin;
    friend class Pin;
    explicit RecordingSink(const SinkOptions& options);
    HRESULT OnReceive(IMediaSample* sample);
    void OnEvent(int kind);

    CCritSec lock_;
    SinkOptions options_;
    std::unique_ptr<Pin> pin_;
    std::mutex mu_;
    std::condition_variable changed_;
    SinkRecord record_;
    std::vector<IMediaSample*> heldSamples_;
    int holdLimit_ = 0;
    bool block_ = false;
    bool releasing_ = false;
};

}  // namespace testsupport
