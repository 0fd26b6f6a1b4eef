// The output queue: direct delivery or a thread of its own as the
// downstream's ReceiveCanBlock says, order kept, a failure held until a
// flush, queued samples dropped by a flush.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "baseclasses/amalloc.h"
#include "baseclasses/outputq.h"

namespace {

// A downstream input pin that logs what reaches it.
class LogPin : public IPin, public IMemInputPin {
public:
    explicit LogPin(HRESULT canBlock) : canBlock_(canBlock) {}

    // Each base interface brings its own IUnknown, so the cast picks the right vtable; IUnknown
    // itself is answered through IPin so that both bases give one identity.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IPin)
            *ppv = static_cast<IPin*>(this);
        else if (riid == IID_IMemInputPin)
            *ppv = static_cast<IMemInputPin*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    // Reaching zero deletes nothing, because the pin is a local variable of the test.
    STDMETHODIMP_(ULONG) Release() override { return --refs_; }

    STDMETHODIMP Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP Disconnect() override { return E_NOTIMPL; }
    STDMETHODIMP ConnectedTo(IPin**) override { return E_NOTIMPL; }
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryPinInfo(PIN_INFO*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryDirection(PIN_DIRECTION*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryId(LPWSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
    STDMETHODIMP QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP EndOfStream() override { return Log("E"); }
    // The inner scope gives up mu_ before Log takes it again, as a std::mutex can't be locked
    // twice by one thread. Log's notify then wakes a Receive held by Block.
    STDMETHODIMP BeginFlush() override {
        {
            std::lock_guard<std::mutex> lock(mu_);
            block_ = false;
        }
        return Log("BF");
    }
    STDMETHODIMP EndFlush() override { return Log("EF"); }
    STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return Log("N"); }

    STDMETHODIMP GetAllocator(IMemAllocator**) override { return E_NOTIMPL; }
    STDMETHODIMP NotifyAllocator(IMemAllocator*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    // The entry is logged and announced before the wait, so WaitLog can see a delivery that is
    // still held here. The wait gives up mu_, which lets Block, Answer and BeginFlush in, and
    // answer_ is read only after it ends.
    STDMETHODIMP Receive(IMediaSample*) override {
        std::unique_lock<std::mutex> lock(mu_);
        threads_.push_back(std::this_thread::get_id());
        log_.push_back("S");
        changed_.notify_all();
        changed_.wait(lock, [this] { return !block_; });
        return answer_;
    }
    // A batch goes through Receive one sample at a time, so it leaves one "S" for each sample
    // handed on, and it stops at the first answer other than S_OK.
    STDMETHODIMP ReceiveMultiple(IMediaSample** samples, LONG n, LONG* done) override {
        HRESULT hr = S_OK;
        for (LONG i = 0; i < n && hr == S_OK; ++i) hr = Receive(samples[i]);
        if (done) *done = n;
        return hr;
    }
    STDMETHODIMP ReceiveCanBlock() override { return canBlock_; }

    void Block() {
        std::lock_guard<std::mutex> lock(mu_);
        block_ = true;
    }
    void Answer(HRESULT hr) {
        std::lock_guard<std::mutex> lock(mu_);
        answer_ = hr;
    }
    // Returns false if fewer than n entries have arrived after five seconds, so a lost delivery
    // fails the test and doesn't hang it.
    bool WaitLog(size_t n) {
        std::unique_lock<std::mutex> lock(mu_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return log_.size() >= n; });
    }
    // Every entry is followed by a space, the last one too, which is why the expected strings end
    // in one.
    std::string Log() {
        std::lock_guard<std::mutex> lock(mu_);
        std::string s;
        for (const std::string& e : log_) s += e + " ";
        return s;
    }
    // Holds one id per Receive; the other logged calls leave none, so its indexes don't match
    // those of the log.
    std::vector<std::thread::id> Threads() {
        std::lock_guard<std::mutex> lock(mu_);
        return threads_;
    }

private:
    // Must be called without mu_ held, since it locks it itself.
    HRESULT Log(const char* what) {
        std::lock_guard<std::mutex> lock(mu_);
        log_.push_back(what);
        changed_.notify_all();
        return S_OK;
    }
    const HRESULT canBlock_;
    std::atomic<LONG> refs_{1};
    std::mutex mu_;
    // Serves two different waits, Receive for block_ to clear and WaitLog for the log to grow,
    // hence notify_all and a predicate on both sides.
    std::condition_variable changed_;
    std::vector<std::string> log_;
    std::vector<std::thread::id> threads_;
    bool block_ = false;
    HRESULT answer_ = S_OK;
};

class OutputQueueTest : public ::testing::Test {
protected:
    // Four buffers of 16 bytes with alignment 1 and no prefix. The count of four is what the tests
    // later expect from Free, and the reference taken here is the one TearDown releases.
    void SetUp() override {
        HRESULT hr = S_OK;
        alloc_ = new CMemAllocator(NAME("queue test"), nullptr, &hr);
        alloc_->AddRef();
        ALLOCATOR_PROPERTIES want{4, 16, 1, 0}, got{};
        ASSERT_EQ(S_OK, alloc_->SetProperties(&want, &got));
        ASSERT_EQ(S_OK, alloc_->Commit());
    }
    void TearDown() override {
        alloc_->Decommit();
        alloc_->Release();
    }
    // The reference that comes with the sample passes to the queue's Receive; no test releases it,
    // and the free count shows whether the queue did.
    IMediaSample* Sample() {
        IMediaSample* s = nullptr;
        EXPECT_EQ(S_OK, alloc_->GetBuffer(&s, nullptr, nullptr, 0));
        return s;
    }
    // Starts at -1 so that a call that sets nothing can't be mistaken for a real count.
    LONG Free() {
        LONG n = -1;
        alloc_->GetFreeCount(&n);
        return n;
    }
    CMemAllocator* alloc_ = nullptr;
};

// S_FALSE from ReceiveCanBlock must give direct delivery and S_OK a thread, with the same log in
// both cases.
TEST_F(OutputQueueTest, DeliversInOrderDirectlyOrFromItsThreadAsTheDownstreamSays) {
    for (HRESULT canBlock : {S_FALSE, S_OK}) {
        SCOPED_TRACE(canBlock);
        LogPin pin(canBlock);
        HRESULT hr = S_OK;
        {
            // The queue lives in an inner scope so that it is destroyed, and its thread with it,
            // before the free count is read, while the pin still exists.
            COutputQueue queue(&pin, &hr);
            ASSERT_EQ(S_OK, hr);
            EXPECT_EQ(queue.IsQueued(), canBlock == S_OK);
            queue.NewSegment(0, 100, 1.0);
            EXPECT_EQ(S_OK, queue.Receive(Sample()));
            EXPECT_EQ(S_OK, queue.Receive(Sample()));
            queue.EOS();
            // With a thread the calls reach the pin later than they are made, so the log is
            // compared only once all four entries, N, S, S and E, are there.
            ASSERT_TRUE(pin.WaitLog(4));
            EXPECT_EQ(pin.Log(), "N S S E ");
            const bool onCaller = pin.Threads().front() == std::this_thread::get_id();
            EXPECT_EQ(onCaller, canBlock != S_OK);
        }
        EXPECT_EQ(Free(), 4);  // every sample handed back
    }
}

TEST_F(OutputQueueTest, AFailureHoldsUntilAFlush) {
    LogPin pin(S_FALSE);
    HRESULT hr = S_OK;
    COutputQueue queue(&pin, &hr);
    pin.Answer(E_FAIL);
    EXPECT_EQ(E_FAIL, queue.Receive(Sample()));
    // The pin would now accept samples, so the next E_FAIL can come only from the result the queue
    // has kept.
    pin.Answer(S_OK);
    EXPECT_EQ(E_FAIL, queue.Receive(Sample()));  // not delivered
    queue.EOS();                                 // not passed on after a failure
    EXPECT_EQ(pin.Log(), "S ");
    queue.BeginFlush();
    queue.EndFlush();
    EXPECT_EQ(S_OK, queue.Receive(Sample()));
    // Of three samples only the first and the third reached the pin: the second was refused before
    // the flush, yet its buffer came back as well.
    EXPECT_EQ(pin.Log(), "S BF EF S ");
    EXPECT_EQ(Free(), 4);
}

TEST_F(OutputQueueTest, AFlushDropsWhatIsQueued) {
    LogPin pin(S_OK);
    HRESULT hr = S_OK;
    COutputQueue queue(&pin, &hr);
    // Set before the first sample, or the queue's thread could pass through Receive without
    // stopping.
    pin.Block();
    EXPECT_EQ(S_OK, queue.Receive(Sample()));
    ASSERT_TRUE(pin.WaitLog(1));  // the thread waits downstream with the first
    EXPECT_EQ(S_OK, queue.Receive(Sample()));
    EXPECT_EQ(S_OK, queue.Receive(Sample()));
    queue.BeginFlush();  // frees the waiting delivery
    // Between BeginFlush and EndFlush a sample is turned away with S_FALSE, which isn't a failure
    // code, and its buffer is still returned.
    EXPECT_EQ(S_FALSE, queue.Receive(Sample()));
    queue.EndFlush();
    EXPECT_EQ(pin.Log(), "S BF EF ");
    // Uses the whole pool: one sample delivered, two dropped from the queue and one refused make
    // four.
    EXPECT_EQ(Free(), 4);
    EXPECT_TRUE(queue.IsIdle());
}

}  // namespace
