// The seeking pass-through: forwarding to the upstream pin's peer.
#include "mock_filter.h"
#include "mock_pin.h"
#include "parts_fixture.h"

namespace {

// Tests the pass-through between two mock filters: it is initialised with the input pin of one and
// must pass seeking calls to whatever pin is connected there. The upstream mock offers
// IMediaSeeking and counts the calls that reach it. Tests call Plug() when they need a connection,
// then Init, and only then ask for the seeking interfaces.
class PassThruTest : public ::testing::Test {
protected:
    void SetUp() override {
        upstream = MockFilter::Create("up", 0, 1, kOfferSeeking, nullptr);
        filter = MockFilter::Create("me", 1, 0, 0, nullptr);
        ASSERT_EQ(S_OK, upstream->QueryInterface(IID_IMediaSeeking,
                                                 reinterpret_cast<void**>(&upSeeking)));
        upSeeking->Release();  // the filter keeps it alive
        upstream->PinAt(0)->SetSeeking(upSeeking);
        passThru = MakePart<ISeekingPassThru>(CLSID_RavoSeekingPassThru);
        ASSERT_NE(nullptr, passThru);
    }
    void TearDown() override {
        passThru->Release();
        // Both ends are disconnected before the filters are released, since connected pins hold
        // references to each other and would keep the live count above 0.
        filter->Input(0)->Disconnect();
        upstream->Output(0)->Disconnect();
        upstream->Release();
        filter->Release();
        EXPECT_EQ(0, MockFilter::liveObjects.load());
    }
    void Plug() { ASSERT_EQ(S_OK, upstream->Output(0)->Connect(filter->Input(0), nullptr)); }
    // The caller owns the returned reference; it is null when the interface is refused, as before
    // Init.
    IMediaSeeking* Seeking() {
        IMediaSeeking* s = nullptr;
        passThru->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&s));
        return s;
    }

    MockFilter* upstream = nullptr;
    MockFilter* filter = nullptr;
    IMediaSeeking* upSeeking = nullptr;
    ISeekingPassThru* passThru = nullptr;
};

TEST_F(PassThruTest, InitOnceAndInterfacesOnlyAfterInit) {
    IMediaSeeking* s = nullptr;
    EXPECT_EQ(E_NOINTERFACE,
              passThru->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&s)));
    EXPECT_EQ(S_OK, passThru->Init(FALSE, filter->Input(0)));
    EXPECT_EQ(E_FAIL, passThru->Init(FALSE, filter->Input(0)));
    IMediaPosition* p = nullptr;
    ASSERT_EQ(S_OK, passThru->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&p)));
    // Starts at 9 to show that the failing call still sets the count to 0.
    UINT count = 9;
    EXPECT_EQ(E_INVALIDARG, p->GetTypeInfoCount(&count));
    EXPECT_EQ(0u, count);
    p->Release();
}

TEST_F(PassThruTest, UnconnectedPinAnswersNotImplemented) {
    ASSERT_EQ(S_OK, passThru->Init(FALSE, filter->Input(0)));
    IMediaSeeking* s = Seeking();
    LONGLONG d = 0;
    EXPECT_EQ(E_NOTIMPL, s->GetDuration(&d));
    // A zero rate is refused as an argument even without a peer, where other calls answer
    // E_NOTIMPL.
    EXPECT_EQ(E_INVALIDARG, s->SetRate(0.0));
    s->Release();
}

TEST_F(PassThruTest, ConnectedPinForwardsToThePeer) {
    Plug();
    ASSERT_EQ(S_OK, passThru->Init(TRUE, filter->Input(0)));
    IMediaSeeking* s = Seeking();
    LONGLONG d = 0;
    EXPECT_EQ(S_OK, s->GetDuration(&d));
    EXPECT_EQ(10000000, d);
    EXPECT_EQ(S_OK, s->SetRate(2.0));
    EXPECT_EQ(E_INVALIDARG, s->SetRate(0.0));
    // GetDuration and SetRate(2.0) make two; the zero rate was refused before it reached the peer.
    EXPECT_EQ(2, upstream->forwardedCalls.load());
    // The renderer variant has no media time, so the position is forwarded.
    LONGLONG pos = 0;
    EXPECT_EQ(S_OK, s->GetCurrentPosition(&pos));
    EXPECT_EQ(777, pos);
    s->Release();
    IMediaPosition* p = nullptr;
    ASSERT_EQ(S_OK, passThru->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&p)));
    // The rate is checked before the peer is asked: 0.0 is a bad argument, while 1.0 gets as far
    // as the missing interface.
    EXPECT_EQ(E_INVALIDARG, p->put_Rate(0.0));
    EXPECT_EQ(E_NOTIMPL, p->put_Rate(1.0));  // the peer has no IMediaPosition
    p->Release();
}

}  // namespace
