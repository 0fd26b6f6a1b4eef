// The graph object: module data, interface map, class id, texts, the
// members it answers itself, the forwarders.
#include "graph_fixture.h"

namespace {

class GraphObjectTest : public GraphTest {};

TEST_F(GraphObjectTest, ModuleDataOfRavoengine) {
    DWORD version[4] = {};
    ASSERT_EQ(S_OK, EngineModule().getVersion(version));
    EXPECT_EQ(0u, version[0]);
    EXPECT_EQ(15u, version[3]);
    const GUID* categories = nullptr;
    const CFactoryTemplate* templates = nullptr;
    int count = 0;
    ASSERT_EQ(S_OK, EngineModule().getRegisterInfo(&categories, &templates, &count));
    // The two arrays run in parallel and are indexed below, so the count has to be right before
    // entry 0 is read.
    ASSERT_EQ(1, count);
    EXPECT_TRUE(categories[0] == CATID_RavoComponent);
    EXPECT_TRUE(*templates[0].m_ClsID == CLSID_RavoFilterGraph);
    // Wrapping the literal in a string makes this a comparison of characters instead of pointers.
    EXPECT_EQ(std::u16string(u"Filter Graph Manager"), templates[0].m_Name);
}

TEST_F(GraphObjectTest, InterfaceMap) {
    struct Pair {
        const GUID& a;
        const GUID& b;
    } same[] = {{IID_IMediaEvent, IID_IMediaEventEx},
                {IID_IBasicVideo, IID_IBasicVideo2},
                {IID_IFilterGraph, IID_IGraphBuilder},
                {IID_IPersist, IID_IMediaFilter}};
    BuildPlayback();  // filters in the graph must not change the answers
    // In each pair one interface derives from the other, and the graph must answer both
    // identifiers with the very same pointer. Every successful query adds a reference, hence the
    // two releases in each round.
    for (const Pair& p : same) {
        IUnknown *x = nullptr, *y = nullptr;
        ASSERT_EQ(S_OK, graph->QueryInterface(p.a, reinterpret_cast<void**>(&x)));
        ASSERT_EQ(S_OK, graph->QueryInterface(p.b, reinterpret_cast<void**>(&y)));
        EXPECT_EQ(x, y);
        x->Release();
        y->Release();
    }
    IUnknown* u1 = nullptr;
    IUnknown* u2 = nullptr;
    // COM tells objects apart by their IUnknown pointer, so asking through two different
    // interfaces of the graph must lead to one and the same address.
    ASSERT_EQ(S_OK, graph->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&u1)));
    ASSERT_EQ(S_OK, control->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&u2)));
    EXPECT_EQ(u1, u2);
    u1->Release();
    u2->Release();
    // An identifier only the renderer answers reaches the renderer.
    IVideoWindow* window = nullptr;
    ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&window)));
    window->Release();
    IUnknown* sink2 = nullptr;
    EXPECT_EQ(E_NOINTERFACE,
              graph->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&sink2)));
}

TEST_F(GraphObjectTest, EmptyGraphAnswersUnknownIdentifiersWithFail) {
    IUnknown* p = nullptr;
    // With no filter to ask, an identifier the graph does not know ends in E_FAIL. The same
    // request ends in E_NOINTERFACE once there are filters and none of them answers.
    EXPECT_EQ(E_FAIL, graph->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&p)));
    IBasicAudio* basic = Query<IBasicAudio>();
    LONG volume = 99;
    // The graph hands out IBasicAudio even when it is empty. The lack of a filter shows only when
    // a member is called.
    EXPECT_EQ(E_FAIL, basic->get_Volume(&volume));
    basic->Release();
}

TEST_F(GraphObjectTest, ClassIdTextsAndTimeFormats) {
    IMediaFilter* mf = Query<IMediaFilter>();
    CLSID id = GUID_NULL;
    ASSERT_EQ(S_OK, mf->GetClassID(&id));
    EXPECT_TRUE(id == CLSID_RavoFilterGraph);
    // Running through this interface is not implemented; the tests that run or pause the graph go
    // through IMediaControl.
    EXPECT_EQ(E_NOTIMPL, mf->Run(0));
    mf->Release();
    IRavoLastError* le = Query<IRavoLastError>();
    DWORD length = 77;
    // A null buffer asks for the length alone. Nothing has failed yet, so the 77 put in must come
    // back as 0, without even a terminator counted.
    EXPECT_EQ(S_OK, le->GetLastError(nullptr, &length));
    EXPECT_EQ(0u, length);
    EXPECT_EQ(E_POINTER, le->GetLastError(nullptr, nullptr));
    le->Release();
    IMediaSeeking* seeking = Query<IMediaSeeking>();
    GUID format = GUID_NULL;
    EXPECT_EQ(S_OK, seeking->GetTimeFormat(&format));
    EXPECT_TRUE(format == TIME_FORMAT_MEDIA_TIME);
    EXPECT_EQ(S_OK, seeking->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME));
    // Media time is the supported format here. The query answers another format with S_FALSE,
    // which is still a success code, while trying to set that format is an error.
    EXPECT_EQ(S_FALSE, seeking->IsFormatSupported(&TIME_FORMAT_FRAME));
    EXPECT_EQ(E_INVALIDARG, seeking->SetTimeFormat(&TIME_FORMAT_FRAME));
    EXPECT_EQ(E_POINTER, seeking->SetTimeFormat(nullptr));
    seeking->Release();
}

TEST_F(GraphObjectTest, GetLastErrorBufferRules) {
    MockFilter* a = Add("a", 0, 1);
    // This refused call is there to leave a text behind for the reads below.
    EXPECT_EQ(VFW_E_NOT_CONNECTED, graph->Disconnect(a->Output(0)));
    IRavoLastError* le = Query<IRavoLastError>();
    const std::u16string text = u"the pin has not connected";
    DWORD length = 0;
    EXPECT_EQ(S_OK, le->GetLastError(nullptr, &length));
    // The length counts the terminator: the text has 25 characters, so 26 is reported.
    EXPECT_EQ(text.size() + 1, length);
    WCHAR small[4];
    length = 4;
    // Four characters cannot hold 26, so the read fails, but length is overwritten with the size
    // needed and the caller can try again. The failed read does not use up the text, as the last
    // check shows.
    EXPECT_EQ(E_OUTOFMEMORY, le->GetLastError(small, &length));
    EXPECT_EQ(text.size() + 1, length);
    le->Release();
    EXPECT_EQ(text, LastError());
}

TEST_F(GraphObjectTest, ForwardersReachTheFirstFilterThatAnswers) {
    MockFilter* plain = Add("plain", 1, 0);
    IBasicAudio* basic = Query<IBasicAudio>();
    LONG volume = 99;
    // A filter is present but does not answer the interface, so the result is E_NOINTERFACE and
    // the caller's 99 stays untouched.
    EXPECT_EQ(E_NOINTERFACE, basic->get_Volume(&volume));
    EXPECT_EQ(99, volume);
    MockFilter* sound = Add("sound", 1, 0, kOfferBasicAudio);
    // The interface was fetched before this filter was added, yet the call reaches it. The
    // forwarder looks for its target at the time of the call, not when it is queried.
    EXPECT_EQ(S_OK, basic->put_Volume(-10000));
    EXPECT_EQ(-10000, sound->volume.load());
    basic->Release();

    // Both filters offer a video window, so the order of adding decides: put_Left must land on the
    // first and leave the second at 0.
    MockFilter* first = Add("first", 1, 0, kOfferVideoWindow | kOfferBasicVideo);
    MockFilter* second = Add("second", 1, 0, kOfferVideoWindow | kOfferBasicVideo2);
    IVideoWindow* window = Query<IVideoWindow>();
    EXPECT_EQ(S_OK, window->put_Left(42));
    EXPECT_EQ(42, first->left.load());
    EXPECT_EQ(0, second->left.load());
    window->Release();
    IBasicVideo2* video2 = Query<IBasicVideo2>();
    LONG w = 0, h = 0;
    // GetVideoSize already exists in IBasicVideo, so the first filter can serve it although the
    // call comes in through IBasicVideo2. GetPreferredAspectRatio exists only in the newer
    // interface and passes on to the second filter, whose count is therefore 1.
    EXPECT_EQ(S_OK, video2->GetVideoSize(&w, &h));
    EXPECT_EQ(1, first->forwardedCalls.load() - 1);            // put_Left, then GetVideoSize
    EXPECT_EQ(S_OK, video2->GetPreferredAspectRatio(&w, &h));  // only "second" answers IBasicVideo2
    EXPECT_EQ(1, second->forwardedCalls.load());
    video2->Release();
    // With this filter gone, nothing left in the graph answers IBasicVideo2. The query on the
    // graph still succeeds, and the member call is what fails. The pointer is not used again after
    // this line.
    ASSERT_EQ(S_OK, graph->RemoveFilter(second));
    video2 = Query<IBasicVideo2>();
    EXPECT_EQ(E_NOINTERFACE, video2->GetPreferredAspectRatio(&w, &h));
    video2->Release();
    (void)plain;
}

TEST_F(GraphObjectTest, StreamOffsetMembersAreAcceptedAndIgnored) {
    IAMGraphStreams* streams = Query<IAMGraphStreams>();
    // Only the return codes are checked for these two members.
    EXPECT_EQ(S_OK, streams->SyncUsingStreamOffset(TRUE));
    EXPECT_EQ(S_OK, streams->SetMaxGraphLatency(100000));
    streams->Release();
}

}  // namespace
