// Filters, pins and enumerators; the seeking helper and the worker thread.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "test_module.h"
#include "test_support.h"
#include "testsupport/fake_clock.h"

namespace {

// Exercises the base filter, pin, enumerator, seeking and thread classes through small subclasses.
// TestFilter owns its TestPins, and references taken on a pin are counted on the filter, so a test
// holds one reference from Make and ends by checking that its release returns zero. Adding a pin
// or changing the type count raises a version number, which is how open enumerators learn that
// their list is stale. TestSeeking counts the change notifications, and EchoThread doubles each
// request it is sent.
class TestPin : public CBaseInputPin {
public:
    TestPin(CBaseFilter* f, CCritSec* lock, LPCWSTR name, int types = 2)
        : CBaseInputPin(NAME("test pin"), f, lock, &hr, name), types_(types) {}
    HRESULT CheckMediaType(const CMediaType* pmt) override {
        return *pmt->Type() == MEDIATYPE_Audio ? S_OK : E_FAIL;
    }
    // Offers types_ audio types. Each carries its index plus one as the sample size, so a test can
    // tell which one it got.
    HRESULT GetMediaType(int i, CMediaType* pmt) override {
        if (i < 0) return E_INVALIDARG;
        if (i >= types_) return VFW_S_NO_MORE_ITEMS;
        pmt->InitMediaType();
        pmt->SetType(&MEDIATYPE_Audio);
        pmt->SetSampleSize(static_cast<ULONG>(i + 1));
        return S_OK;
    }
    void SetTypeCount(int n) {
        types_ = n;
        // Without the new version, an enumerator already open would go on with the old list.
        IncrementTypeVersion();
    }
    HRESULT hr = S_OK;

private:
    int types_;
};

class TestFilter : public CBaseFilter {
public:
    TestFilter() : CBaseFilter(NAME("test filter"), nullptr, &lock_, CLSID_TestObject) {}
    int GetPinCount() override { return static_cast<int>(pins_.size()); }
    CBasePin* GetPin(int n) override {
        return n >= 0 && n < GetPinCount() ? pins_[static_cast<size_t>(n)].get() : nullptr;
    }
    // The returned pointer is borrowed: the filter owns the pin, and it stays valid for as long as
    // the filter does.
    TestPin* AddPin(LPCWSTR name) {
        pins_.push_back(std::make_unique<TestPin>(this, &lock_, name));
        IncrementPinVersion();
        return pins_.back().get();
    }
    static TestFilter* Make() {
        TestFilter* f = new TestFilter;
        // Objects start with a count of zero, so this makes the caller the owner and lets its
        // Release destroy the filter.
        f->NonDelegatingAddRef();
        return f;
    }

private:
    CCritSec lock_;
    // Declared after lock_ so that the pins are destroyed before the lock they were given.
    std::vector<std::unique_ptr<TestPin>> pins_;
};

using testsupport::FakeClock;

TEST(BaseFilter, VersionInterfaceStandsInForMovieSetup) {
    TestFilter* f = TestFilter::Make();
    IRavoVersion* v = nullptr;
    // A query for IAMovieSetup is answered with the version interface, so the result is used as
    // IRavoVersion.
    ASSERT_EQ(S_OK, f->QueryInterface(IID_IAMovieSetup, reinterpret_cast<void**>(&v)));
    // One reference is from Make and one from the query.
    EXPECT_EQ(2u, RefCount(f->GetOwner()));
    DWORD major = 0;
    EXPECT_EQ(E_POINTER, v->GetVersion(nullptr));
    EXPECT_EQ(S_OK, v->GetVersion(&major));
    EXPECT_EQ(7u, major);
    EXPECT_EQ(1u, v->Release());
    IPersist* persist = nullptr;
    ASSERT_EQ(S_OK, f->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist)));
    CLSID clsid = GUID_NULL;
    EXPECT_EQ(S_OK, persist->GetClassID(&clsid));
    EXPECT_EQ(CLSID_TestObject, clsid);
    persist->Release();
    EXPECT_EQ(0u, f->Release());
}

TEST(BaseFilter, NamesAreCutOrRefused) {
    TestFilter* f = TestFilter::Make();
    FILTER_INFO info;
    EXPECT_EQ(S_OK, f->QueryFilterInfo(&info));
    EXPECT_EQ(0, info.achName[0]);
    std::u16string name(200, u'n');
    ASSERT_EQ(S_OK, f->JoinFilterGraph(nullptr, name.c_str()));
    EXPECT_EQ(S_OK, f->QueryFilterInfo(&info));
    // achName holds 128 characters with the terminator, so 127 of the 200 remain.
    EXPECT_EQ(std::u16string(127, u'n'), std::u16string(info.achName));
    // A name of 1025 characters is refused and also wipes the earlier one, as the empty name below
    // shows. 1024 is the longest accepted.
    EXPECT_EQ(E_INVALIDARG, f->JoinFilterGraph(nullptr, std::u16string(1025, u'x').c_str()));
    EXPECT_EQ(S_OK, f->QueryFilterInfo(&info));
    EXPECT_EQ(0, info.achName[0]);
    EXPECT_EQ(S_OK, f->JoinFilterGraph(nullptr, std::u16string(1024, u'x').c_str()));
    EXPECT_EQ(0u, f->Release());
}

TEST(BaseFilter, StreamTimeNeedsAClock) {
    TestFilter* f = TestFilter::Make();
    REFERENCE_TIME t = 0;
    EXPECT_EQ(VFW_E_NO_CLOCK, f->StreamTime(&t));
    FakeClock clock;
    clock.now = 5000;
    EXPECT_EQ(S_OK, f->SetSyncSource(&clock));
    // The clock starts with the test's own reference, and the filter adds one that it must drop
    // when it is destroyed.
    EXPECT_EQ(2u, clock.refs);
    EXPECT_EQ(S_OK, f->Run(1000));
    EXPECT_EQ(S_OK, f->StreamTime(&t));
    // Stream time is the clock less the start time given to Run: 5000 - 1000 = 4000.
    EXPECT_EQ(4000, t);
    FILTER_STATE s;
    EXPECT_EQ(S_OK, f->GetState(0, &s));
    EXPECT_EQ(State_Running, s);
    EXPECT_EQ(S_OK, f->Stop());
    EXPECT_EQ(0u, f->Release());
    EXPECT_EQ(1u, clock.refs);  // the test's own
}

TEST(BaseFilter, EventsGoToTheGraphsSink) {
    TestFilter* f = TestFilter::Make();
    // Without a graph there is no sink to take the event.
    EXPECT_EQ(E_NOTIMPL, f->NotifyEvent(EC_COMPLETE, 0, 0));
    FakeGraph graph;
    ASSERT_EQ(S_OK, f->JoinFilterGraph(&graph, u"f"));
    EXPECT_EQ(S_OK, f->NotifyEvent(EC_COMPLETE, 0, 1234));
    // For EC_COMPLETE the filter puts its own IBaseFilter pointer in the second parameter, so the
    // 1234 passed in does not arrive.
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(f)), graph.lastParam2());
    FILTER_INFO info;
    EXPECT_EQ(S_OK, f->QueryFilterInfo(&info));
    EXPECT_EQ(static_cast<IFilterGraph*>(&graph), info.pGraph);
    // QueryFilterInfo adds a reference to the graph that the caller has to release.
    info.pGraph->Release();
    EXPECT_EQ(0u, f->Release());
}

TEST(BaseFilter, FindPin) {
    TestFilter* f = TestFilter::Make();
    f->AddPin(u"In");
    IPin* pin = reinterpret_cast<IPin*>(1);
    EXPECT_EQ(VFW_E_NOT_FOUND, f->FindPin(u"Out", &pin));
    EXPECT_EQ(nullptr, pin);
    ASSERT_EQ(S_OK, f->FindPin(u"In", &pin));
    EXPECT_EQ(2u, RefCount(f->GetOwner()));  // a pin counts on its filter
    pin->Release();
    EXPECT_EQ(0u, f->Release());
}

TEST(EnumPins, PinChangeRestartsNextAndStopsSkip) {
    TestFilter* f = TestFilter::Make();
    f->AddPin(u"A");
    f->AddPin(u"B");
    IEnumPins* e = nullptr;
    ASSERT_EQ(S_OK, f->EnumPins(&e));
    IPin* pins[3] = {};
    ULONG got = 0;
    // Asking for more than one pin without a place for the count is refused, since the caller
    // could not tell how many came back.
    EXPECT_EQ(E_INVALIDARG, e->Next(2, pins, nullptr));
    EXPECT_EQ(S_OK, e->Next(1, pins, &got));
    EXPECT_EQ(1u, got);
    pins[0]->Release();

    f->AddPin(u"C");
    // Skip and Clone depend on a position in the old list, so they fail after a change instead of
    // guessing.
    EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, e->Skip(1));
    IEnumPins* clone = nullptr;
    EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, e->Clone(&clone));
    // Next starts again and skips the pin already handed out.
    EXPECT_EQ(S_FALSE, e->Next(3, pins, &got));
    ASSERT_EQ(2u, got);
    for (ULONG i = 0; i < got; i++) {
        PIN_INFO info;
        pins[i]->QueryPinInfo(&info);
        // The pin info carries a reference to the filter, which would otherwise keep the filter
        // alive past the end of the test.
        info.pFilter->Release();
        EXPECT_EQ(i == 0 ? u'B' : u'C', info.achName[0]);
        pins[i]->Release();
    }
    EXPECT_EQ(S_OK, e->Reset());
    // Skipping exactly to the end succeeds; one step further gives S_FALSE.
    EXPECT_EQ(S_OK, e->Skip(3));
    EXPECT_EQ(S_FALSE, e->Skip(1));
    ASSERT_EQ(S_OK, e->Clone(&clone));
    EXPECT_EQ(0u, clone->Release());
    EXPECT_EQ(0u, e->Release());
    EXPECT_EQ(0u, f->Release());
}

TEST(EnumMediaTypes, NextSkipAndTypeChanges) {
    TestFilter* f = TestFilter::Make();
    TestPin* pin = f->AddPin(u"In");
    IEnumMediaTypes* e = nullptr;
    ASSERT_EQ(S_OK, pin->EnumMediaTypes(&e));
    AM_MEDIA_TYPE* types[3] = {};
    ULONG got = 0;
    EXPECT_EQ(S_FALSE, e->Next(3, types, &got));
    ASSERT_EQ(2u, got);
    // The second type has index 1 and so a sample size of 2.
    EXPECT_EQ(2u, types[1]->lSampleSize);
    DeleteMediaType(types[0]);
    DeleteMediaType(types[1]);
    EXPECT_EQ(S_OK, e->Reset());
    EXPECT_EQ(S_OK, e->Skip(0));
    EXPECT_EQ(S_OK, e->Skip(2));
    EXPECT_EQ(S_FALSE, e->Skip(1));
    pin->SetTypeCount(1);
    // Unlike the pin enumerator, this one does not restart by itself: Next fails until Reset picks
    // up the new version.
    EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, e->Next(1, types, &got));
    EXPECT_EQ(S_OK, e->Reset());
    // The count may be left out when a single type is asked for.
    EXPECT_EQ(S_OK, e->Next(1, types, nullptr));
    DeleteMediaType(types[0]);
    EXPECT_EQ(0u, e->Release());
    EXPECT_EQ(0u, f->Release());
}

TEST(BasePin, QueriesOfAnUnconnectedPin) {
    TestFilter* f = TestFilter::Make();
    TestPin* pin = f->AddPin(u"Input1");
    LPWSTR id = nullptr;
    ASSERT_EQ(S_OK, pin->QueryId(&id));
    EXPECT_EQ(u"Input1", std::u16string(id));
    CoTaskMemFree(id);
    // Disconnecting a pin that has no connection is not an error, only S_FALSE.
    EXPECT_EQ(S_FALSE, pin->Disconnect());
    CMediaType video(&MEDIATYPE_Video), audio(&MEDIATYPE_Audio);
    EXPECT_EQ(S_FALSE, pin->QueryAccept(&video));
    EXPECT_EQ(S_OK, pin->QueryAccept(&audio));
    AM_MEDIA_TYPE mt;
    EXPECT_EQ(VFW_E_NOT_CONNECTED, pin->ConnectionMediaType(&mt));
    // The failed call still clears the structure, so the caller does not read stale data from it.
    EXPECT_EQ(GUID_NULL, mt.majortype);
    PIN_DIRECTION dir;
    EXPECT_EQ(S_OK, pin->QueryDirection(&dir));
    EXPECT_EQ(PINDIR_INPUT, dir);
    EXPECT_EQ(E_NOTIMPL, pin->QueryInternalConnections(nullptr, nullptr));
    EXPECT_EQ(0u, f->Release());
}

// The limit for a pin is 1023 characters, one less than for a filter. Pin names have no error to
// return, so a longer one leaves the name empty, while one that fits is cut to 127 in the pin
// info.
TEST(BasePin, OverlongNamesLeaveThePinNameless) {
    TestFilter* f = TestFilter::Make();
    TestPin* longer = f->AddPin(std::u16string(1024, u'p').c_str());
    TestPin* fits = f->AddPin(std::u16string(1023, u'p').c_str());
    PIN_INFO info;
    EXPECT_EQ(S_OK, longer->QueryPinInfo(&info));
    EXPECT_EQ(0, info.achName[0]);
    info.pFilter->Release();
    EXPECT_EQ(S_OK, fits->QueryPinInfo(&info));
    EXPECT_EQ(std::u16string(127, u'p'), std::u16string(info.achName));
    info.pFilter->Release();
    EXPECT_EQ(0u, f->Release());
}

TEST(BasePin, SameDirectionIsRefused) {
    TestFilter* f = TestFilter::Make();
    TestPin* a = f->AddPin(u"A");
    TestPin* b = f->AddPin(u"B");
    CMediaType audio(&MEDIATYPE_Audio);
    // Both pins are inputs, so they can never be connected, even though the type is one they
    // accept.
    EXPECT_EQ(VFW_E_INVALID_DIRECTION, b->ReceiveConnection(a, &audio));
    EXPECT_EQ(E_POINTER, b->ReceiveConnection(a, nullptr));
    EXPECT_EQ(0u, f->Release());
}

class TestSeeking : public CSourceSeeking {
public:
    explicit TestSeeking(HRESULT* phr) : CSourceSeeking(NAME("seeking"), nullptr, phr, &lock_) {}
    HRESULT ChangeStart() override {
        ++starts;
        return S_OK;
    }
    HRESULT ChangeStop() override {
        ++stops;
        return S_OK;
    }
    HRESULT ChangeRate() override { return rate_ok ? S_OK : E_INVALIDARG; }
    int starts = 0, stops = 0;
    bool rate_ok = true;

private:
    CCritSec lock_;
};

TEST(SourceSeeking, PositionsAndNotifications) {
    HRESULT hr = S_OK;
    TestSeeking s(&hr);
    LONGLONG start = 100, stop = 0;
    ASSERT_EQ(S_OK, s.SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, 0));
    // A relative start is added to the current one: 100 + 10 = 110.
    LONGLONG delta = 10;
    ASSERT_EQ(S_OK, s.SetPositions(&delta, AM_SEEKING_RelativePositioning, nullptr, 0));
    s.GetPositions(&start, &stop);
    EXPECT_EQ(110, start);
    EXPECT_EQ(0x3FFFFFFFFFFFFFFFLL, stop);
    EXPECT_EQ(2, s.starts);
    EXPECT_EQ(0, s.stops);

    LONGLONG len = 50;
    ASSERT_EQ(S_OK, s.SetPositions(nullptr, 0, &len, AM_SEEKING_IncrementalPositioning));
    s.GetPositions(nullptr, &stop);
    // An incremental stop counts from the start position: 110 + 50 = 160.
    EXPECT_EQ(160, stop);
    EXPECT_EQ(1, s.stops);
    EXPECT_EQ(E_INVALIDARG,
              s.SetPositions(nullptr, 0, &len,
                             AM_SEEKING_AbsolutePositioning | AM_SEEKING_SeekToKeyFrame));
    // Incremental positioning has a meaning only for the stop, so it is refused for the start.
    EXPECT_EQ(E_INVALIDARG, s.SetPositions(&len, AM_SEEKING_IncrementalPositioning, nullptr, 0));
    EXPECT_EQ(E_POINTER, s.SetPositions(nullptr, AM_SEEKING_AbsolutePositioning, nullptr, 0));
    // The refused calls notified nobody.
    EXPECT_EQ(1, s.stops);
}

TEST(SourceSeeking, FormatsAndCapabilities) {
    HRESULT hr = S_OK;
    TestSeeking s(&hr);
    EXPECT_EQ(S_OK, s.IsFormatSupported(&TIME_FORMAT_MEDIA_TIME));
    EXPECT_EQ(S_FALSE, s.IsFormatSupported(&TIME_FORMAT_FRAME));
    EXPECT_EQ(E_INVALIDARG, s.SetTimeFormat(&TIME_FORMAT_BYTE));
    GUID g = GUID_NULL;
    EXPECT_EQ(S_OK, s.GetTimeFormat(&g));
    EXPECT_EQ(TIME_FORMAT_MEDIA_TIME, g);
    LONGLONG out = 0;
    // A null format stands for the current one, so this converts media time to itself and 77 is
    // unchanged.
    EXPECT_EQ(S_OK, s.ConvertTimeFormat(&out, nullptr, 77, &TIME_FORMAT_MEDIA_TIME));
    EXPECT_EQ(77, out);
    EXPECT_EQ(E_INVALIDARG, s.ConvertTimeFormat(&out, &TIME_FORMAT_FRAME, 77, nullptr));
    DWORD caps = 0;
    EXPECT_EQ(S_OK, s.GetCapabilities(&caps));
    EXPECT_EQ(0x37u, caps);
    caps = AM_SEEKING_CanSeekAbsolute;
    EXPECT_EQ(S_OK, s.CheckCapabilities(&caps));
    caps = AM_SEEKING_CanGetCurrentPos;
    // The capability asked for is not among those offered, hence S_FALSE.
    EXPECT_EQ(S_FALSE, s.CheckCapabilities(&caps));
    EXPECT_EQ(E_NOTIMPL, s.GetCurrentPosition(&out));
    EXPECT_EQ(S_OK, s.SetRate(2.0));
    double rate = 0;
    EXPECT_EQ(S_OK, s.GetRate(&rate));
    EXPECT_EQ(2.0, rate);
    // ChangeRate can veto a new rate, and SetRate passes its error on.
    s.rate_ok = false;
    EXPECT_EQ(E_INVALIDARG, s.SetRate(3.0));
}

class EchoThread : public CAMThread {
public:
    // The worker has to be stopped here: the base destructor only waits, and the thread would
    // never end without the 0 request. ThreadProc is also still this class's own at this point.
    ~EchoThread() override {
        if (ThreadExists()) {
            CallWorker(0);
            Close();
        }
    }

protected:
    DWORD ThreadProc() override {
        for (;;) {
            DWORD r = GetRequest();
            // The reply goes out before the exit check, because the CallWorker(0) that ends the
            // thread is waiting for it too.
            Reply(r * 2);
            if (r == 0) return 0;
        }
    }
};

TEST(Thread, CreateOnceAndCallTheWorker) {
    EchoThread t;
    // With no thread running, the call fails at once instead of waiting for a reply.
    EXPECT_EQ(static_cast<DWORD>(E_FAIL), t.CallWorker(1));
    EXPECT_TRUE(t.Create());
    EXPECT_FALSE(t.Create());
    for (DWORD i = 1; i <= 50; i++) EXPECT_EQ(i * 2, t.CallWorker(i));
    DWORD p = 0;
    // Reply cleared the last request before CallWorker returned, so nothing is pending.
    EXPECT_FALSE(t.CheckRequest(&p));
}

}  // namespace
