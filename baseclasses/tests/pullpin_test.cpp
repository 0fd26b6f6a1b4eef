// The pull pin over an in-memory IAsyncReader, synchronous and queued.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "test_support.h"
#include "testsupport/pull_sink.h"

namespace {

class MemoryReader final : public IAsyncReader {
public:
    // The i / 251 term shifts the pattern so that it doesn't repeat every 256 bytes: byte 0 is 0,
    // while byte 256 is 1792 + 1, which is 1 as a BYTE. A block delivered from the wrong offset
    // therefore shows up in the comparison.
    explicit MemoryReader(size_t size) : data_(size) {
        for (size_t i = 0; i < size; i++) data_[i] = static_cast<BYTE>(i * 7 + i / 251);
    }
    const std::vector<BYTE>& data() const { return data_; }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IAsyncReader) {
            *ppv = static_cast<IAsyncReader*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed answers: the reader belongs to the test's stack, and references don't govern its life.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    // Ignores the offered allocator and makes one that is counted in CountingAllocator::live. The
    // temporary reference keeps the object alive during the query, and its release leaves the
    // caller's pointer as the one owner.
    STDMETHODIMP RequestAllocator(IMemAllocator*, ALLOCATOR_PROPERTIES* pProps,
                                  IMemAllocator** ppActual) override {
        HRESULT hr = S_OK;
        CountingAllocator* a = new CountingAllocator(&hr);
        a->NonDelegatingAddRef();
        a->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(ppActual));
        a->NonDelegatingRelease();
        ALLOCATOR_PROPERTIES want = *pProps, got = {};
        want.cbAlign = want.cbAlign < 1 ? 1 : want.cbAlign;
        // Overrides the size asked for: 100,000 bytes need at least 25 buffers of 4096.
        want.cbBuffer = 4096;  // small buffers: many requests
        return (*ppActual)->SetProperties(&want, &got);
    }
    // The data is copied at once, so a request is complete as soon as it is queued and WaitForNext
    // hands samples back in request order. No reference is taken on the queued sample.
    STDMETHODIMP Request(IMediaSample* pSample, DWORD_PTR user) override {
        std::lock_guard<std::mutex> g(lock_);
        if (flushing_) return VFW_E_WRONG_STATE;
        HRESULT hr = Fill(pSample);
        if (FAILED(hr)) return hr;
        ready_.push_back({pSample, user});
        cv_.notify_all();
        return S_OK;
    }
    // An infinite wait is cut to ten seconds so that a lost request ends in a timeout. Samples
    // already filled are still handed out during a flush; VFW_E_WRONG_STATE comes once none is
    // left.
    STDMETHODIMP WaitForNext(DWORD timeout, IMediaSample** ppSample, DWORD_PTR* pUser) override {
        *ppSample = nullptr;
        std::unique_lock<std::mutex> g(lock_);
        cv_.wait_for(g, std::chrono::milliseconds(timeout == INFINITE ? 10000 : timeout),
                     [&] { return !ready_.empty() || flushing_; });
        if (ready_.empty()) return flushing_ ? VFW_E_WRONG_STATE : VFW_E_TIMEOUT;
        *ppSample = ready_.front().first;
        *pUser = ready_.front().second;
        ready_.pop_front();
        return S_OK;
    }
    // Needs no lock, since data_ doesn't change after the constructor.
    STDMETHODIMP SyncReadAligned(IMediaSample* pSample) override { return Fill(pSample); }
    // A range that reaches past the end is refused whole with S_FALSE and copies nothing.
    STDMETHODIMP SyncRead(LONGLONG pos, LONG len, BYTE* buffer) override {
        if (pos < 0 || len < 0 ||
            static_cast<size_t>(pos) + static_cast<size_t>(len) > data_.size())
            return S_FALSE;
        std::memcpy(buffer, data_.data() + pos, static_cast<size_t>(len));
        return S_OK;
    }
    STDMETHODIMP Length(LONGLONG* pTotal, LONGLONG* pAvailable) override {
        *pTotal = *pAvailable = static_cast<LONGLONG>(data_.size());
        return S_OK;
    }
    STDMETHODIMP BeginFlush() override {
        std::lock_guard<std::mutex> g(lock_);
        flushing_ = true;
        cv_.notify_all();
        return S_OK;
    }
    STDMETHODIMP EndFlush() override {
        std::lock_guard<std::mutex> g(lock_);
        flushing_ = false;
        return S_OK;
    }

private:
    // Sample times carry byte positions multiplied by UNITS. The stop is clipped to the data: a
    // read from 98304 to 102400 of 100,000 bytes copies 1696 and sets that as the actual length.
    HRESULT Fill(IMediaSample* pSample) {
        REFERENCE_TIME t1, t2;
        if (pSample->GetTime(&t1, &t2) != S_OK) return E_FAIL;
        LONGLONG pos = t1 / UNITS, end = t2 / UNITS;
        if (pos < 0 || end < pos) return E_FAIL;
        if (end > static_cast<LONGLONG>(data_.size())) end = static_cast<LONGLONG>(data_.size());
        BYTE* p = nullptr;
        pSample->GetPointer(&p);
        std::memcpy(p, data_.data() + pos, static_cast<size_t>(end - pos));
        return pSample->SetActualDataLength(static_cast<LONG>(end - pos));
    }

    std::vector<BYTE> data_;
    std::mutex lock_;
    std::condition_variable cv_;
    std::deque<std::pair<IMediaSample*, DWORD_PTR>> ready_;
    bool flushing_ = false;
};

using testsupport::Puller;

// The parameter goes to Connect: TRUE for synchronous reads, FALSE for queued requests.
class PullPin : public ::testing::TestWithParam<BOOL> {};

TEST_P(PullPin, DeliversTheWholeRangeInOrder) {
    MemoryReader reader(100000);
    {
        // The inner scope destroys the puller before the live allocators are counted.
        Puller puller;
        ASSERT_EQ(S_OK, puller.Connect(&reader, nullptr, GetParam()));
        // A second connect must be refused and leave the first one working, as the rest of the
        // test streams over it.
        EXPECT_EQ(VFW_E_ALREADY_CONNECTED, puller.Connect(&reader, nullptr, GetParam()));
        REFERENCE_TIME duration = 0;
        EXPECT_EQ(S_OK, puller.Duration(&duration));
        // A byte stream has no real time, so its length in bytes is reported in units of UNITS.
        EXPECT_EQ(100000LL * UNITS, duration);
        ASSERT_EQ(S_OK, puller.Active());
        ASSERT_TRUE(puller.WaitForEnd());
        EXPECT_EQ(reader.data(), puller.Bytes());
        EXPECT_EQ(0, puller.TimeErrors());
        EXPECT_EQ(S_OK, puller.Error());
        EXPECT_EQ(S_OK, puller.Inactive());
        EXPECT_EQ(S_OK, puller.Disconnect());
    }
    EXPECT_EQ(0, CountingAllocator::live.load());
}

TEST_P(PullPin, SeekSetsTheRange) {
    MemoryReader reader(100000);
    {
        Puller puller;
        ASSERT_EQ(S_OK, puller.Connect(&reader, nullptr, GetParam()));
        // Set before Active, so the worker starts with this range. The stop is exclusive: bytes
        // 50000 to 59999 are expected, 10,000 in all.
        ASSERT_EQ(S_OK, puller.Seek(50000LL * UNITS, 60000LL * UNITS));
        ASSERT_EQ(S_OK, puller.Active());
        ASSERT_TRUE(puller.WaitForEnd());
        std::vector<BYTE> expected(reader.data().begin() + 50000, reader.data().begin() + 60000);
        EXPECT_EQ(expected, puller.Bytes());
        // Destruction stops and disconnects.
    }
    EXPECT_EQ(0, CountingAllocator::live.load());
}

INSTANTIATE_TEST_SUITE_P(SyncAndQueued, PullPin, ::testing::Values(TRUE, FALSE));

}  // namespace
