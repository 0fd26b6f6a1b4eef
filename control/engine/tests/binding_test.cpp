// Binding to the component manager library, the graph builder's forwarding
// and filter creation by class identifier.
#include <gtest/gtest.h>

#include <functional>

#include "engine_env.h"
#include "interfaces/ravoengine.h"
#include "kit_interfaces.h"
#include "plovexengine/graph_builder.h"
#include "testsupport/host_root_test.h"
#include "win32/module.h"

using namespace enginetest;

namespace {

// 32767 characters is the most a Windows environment variable can hold, so one call is enough. The
// returned count leaves out the terminator, and resize cuts the buffer to it; an unset variable
// gives 0 and so an empty string.
std::u16string PathValue() {
    std::u16string v(32767, u'\0');
    DWORD n = GetEnvironmentVariableW(u"Path", v.data(), 32767);
    v.resize(n);
    return v;
}

TEST(Binding, MissingLibraryAnswersNotImplAndGraphsCannotBeMade) {
    // The binding is shared by the whole process, so each test that checks loading first drops
    // whatever an earlier test left bound.
    UnloadComponentManager();
    std::u16string empty = Wide(testsupport::FreshFolder("no_manager") + "/");
    EXPECT_EQ(E_NOTIMPL, LoadComponentManager(empty.c_str()));
    EXPECT_EQ(nullptr, ComponentManager());
    // Starts as a non-null marker, so the check below proves that a failing call clears the out
    // pointer.
    CRavoGraphBuilder* builder = reinterpret_cast<CRavoGraphBuilder*>(1);
    EXPECT_EQ(E_NOTIMPL, CreateGraphBuilder(&builder));
    EXPECT_EQ(nullptr, builder);
    EXPECT_EQ(E_POINTER, CreateGraphBuilder(nullptr));
}

TEST(Binding, LibraryWithoutTheExportIsLetGoAndAnswersFail) {
    UnloadComponentManager();
    // The empty u"" literal in front turns the folder macro, a narrow literal, into a UTF-16 one
    // when the compiler joins them. The code differs from the missing library's E_NOTIMPL, so the
    // two cases can be told apart.
    EXPECT_EQ(E_FAIL, LoadComponentManager(u"" PLOVEX_NOEXPORT_DIR));
    EXPECT_EQ(nullptr, ComponentManager());
    CRavoGraphBuilder* builder = nullptr;
    // A library that was found but rejected leaves the same state as none at all.
    EXPECT_EQ(E_NOTIMPL, CreateGraphBuilder(&builder));
    EXPECT_EQ(nullptr, builder);
}

TEST(Binding, LoadsOnceAndPutsItsFolderFirstInThePathOnce) {
    UnloadComponentManager();
    // Read after the unload and right before binding, so the difference between the two values is
    // what Bind alone did.
    std::u16string before = PathValue();
    ASSERT_EQ(S_OK, Bind());
    ASSERT_NE(nullptr, ComponentManager());
    std::u16string after = PathValue();
    // An exact comparison: the folder comes first, one semicolon follows, and the old value is
    // kept complete behind it.
    EXPECT_EQ(BindingFolder() + u";" + before, after);
    // Binding again succeeds but must not put the folder in front a second time, or Path would
    // grow with every call.
    EXPECT_EQ(S_OK, Bind());
    EXPECT_EQ(after, PathValue());

    CRavoGraphBuilder* builder = nullptr;
    ASSERT_EQ(S_OK, CreateGraphBuilder(&builder));
    ASSERT_NE(nullptr, builder);
    // Zero shows that CreateGraphBuilder handed out the only reference.
    EXPECT_EQ(0u, builder->Release());
}

// Records which operation reached it and answers a code of its own per
// operation, so a test sees that the call went through unchanged.
class RecordingGraph final : public IGraphBuilder {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IMediaSeeking) {
            *ppv = reinterpret_cast<void*>(0x5EE4);
            return S_FALSE;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Only counts. The object lives on the test's stack, so Release must not delete it at zero.
    STDMETHODIMP_(ULONG) AddRef() override { return ++ref; }
    STDMETHODIMP_(ULONG) Release() override { return --ref; }
    STDMETHODIMP AddFilter(IBaseFilter*, LPCWSTR) override { return Hit(1); }
    STDMETHODIMP RemoveFilter(IBaseFilter*) override { return Hit(2); }
    STDMETHODIMP EnumFilters(IEnumFilters**) override { return Hit(3); }
    STDMETHODIMP FindFilterByName(LPCWSTR, IBaseFilter**) override { return Hit(4); }
    STDMETHODIMP ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return Hit(5); }
    STDMETHODIMP Reconnect(IPin*) override { return Hit(6); }
    STDMETHODIMP Disconnect(IPin*) override { return Hit(7); }
    STDMETHODIMP SetDefaultSyncSource() override { return Hit(8); }
    STDMETHODIMP Connect(IPin*, IPin*) override { return Hit(9); }
    STDMETHODIMP Render(IPin*) override { return Hit(10); }
    STDMETHODIMP RenderFile(LPCWSTR, LPCWSTR) override { return Hit(11); }
    STDMETHODIMP AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter**) override { return Hit(12); }
    STDMETHODIMP SetLogFile(DWORD_PTR) override { return Hit(13); }
    STDMETHODIMP Abort() override { return Hit(14); }
    STDMETHODIMP ShouldOperationContinue() override { return Hit(15); }

    // Gives each operation its own success code, 0x100 plus its number: Connect, number 9, answers
    // 0x109. A call forwarded to the wrong operation is caught by the code and by last.
    HRESULT Hit(int op) {
        last = op;
        return 0x100 + op;
    }
    int last = 0;
    // The one reference is the test's own; a builder that holds the graph raises it to 2.
    ULONG ref = 1;
};

struct ForwardCase {
    const char* name;
    // Has to equal the number the same operation passes to Hit in RecordingGraph.
    int op;
    // Calls the operation with every required pointer given (full) or with
    // one required pointer null.
    std::function<HRESULT(IGraphBuilder*, bool full)> call;
    // False for operations without a required pointer. Their calls ignore the flag, and the null
    // check is skipped for them.
    bool hasRequired;
};

// Addresses that are only passed along. They point to no object, so nothing in these tests may
// dereference them or count references on them.
IBaseFilter* const kFilter = reinterpret_cast<IBaseFilter*>(0x10);
IPin* const kPin = reinterpret_cast<IPin*>(0x20);

// One entry for each of the fifteen operations RecordingGraph numbers. An operation added there
// needs an entry here to be covered.
const ForwardCase kForwardCases[] = {
    {"AddFilter", 1,
     [](IGraphBuilder* g, bool f) { return g->AddFilter(f ? kFilter : nullptr, u"n"); }, true},
    {"RemoveFilter", 2,
     [](IGraphBuilder* g, bool f) { return g->RemoveFilter(f ? kFilter : nullptr); }, true},
    {"EnumFilters", 3,
     [](IGraphBuilder* g, bool f) {
         IEnumFilters* e = nullptr;
         return g->EnumFilters(f ? &e : nullptr);
     },
     true},
    {"FindFilterByName", 4,
     [](IGraphBuilder* g, bool f) {
         IBaseFilter* out = nullptr;
         return g->FindFilterByName(f ? u"n" : nullptr, &out);
     },
     true},
    {"ConnectDirect", 5,
     [](IGraphBuilder* g, bool f) { return g->ConnectDirect(kPin, f ? kPin : nullptr, nullptr); },
     true},
    {"Reconnect", 6, [](IGraphBuilder* g, bool f) { return g->Reconnect(f ? kPin : nullptr); },
     true},
    {"Disconnect", 7, [](IGraphBuilder* g, bool f) { return g->Disconnect(f ? kPin : nullptr); },
     true},
    {"SetDefaultSyncSource", 8, [](IGraphBuilder* g, bool) { return g->SetDefaultSyncSource(); },
     false},
    // A null input pin goes through: only the output pin is required.
    {"Connect", 9, [](IGraphBuilder* g, bool f) { return g->Connect(f ? kPin : nullptr, nullptr); },
     true},
    {"Render", 10, [](IGraphBuilder* g, bool f) { return g->Render(f ? kPin : nullptr); }, true},
    {"RenderFile", 11,
     [](IGraphBuilder* g, bool f) { return g->RenderFile(f ? u"a.mp4" : nullptr, nullptr); }, true},
    {"AddSourceFilter", 12,
     [](IGraphBuilder* g, bool f) {
         return g->AddSourceFilter(f ? u"a.mp4" : nullptr, nullptr, nullptr);
     },
     true},
    {"SetLogFile", 13, [](IGraphBuilder* g, bool) { return g->SetLogFile(0); }, false},
    {"Abort", 14, [](IGraphBuilder* g, bool) { return g->Abort(); }, false},
    {"ShouldOperationContinue", 15,
     [](IGraphBuilder* g, bool) { return g->ShouldOperationContinue(); }, false},
};

TEST(GraphBuilder, ForwardsEveryOperationAfterItsPointerChecks) {
    RecordingGraph inner;
    // Made with new because the builder deletes itself on its last Release. The second one has no
    // graph behind it.
    auto* builder = new CRavoGraphBuilder(&inner);
    auto* lone = new CRavoGraphBuilder();
    for (const ForwardCase& c : kForwardCases) {
        SCOPED_TRACE(c.name);
        // Cleared before each call, so a number left by the previous case cannot pass for this
        // one.
        inner.last = 0;
        EXPECT_EQ(0x100 + c.op, c.call(builder, true));
        EXPECT_EQ(c.op, inner.last);
        if (c.hasRequired) {
            inner.last = 0;
            EXPECT_EQ(E_POINTER, c.call(builder, false));
            // Still zero: the null pointer was turned away before the graph was asked.
            EXPECT_EQ(0, inner.last);
        }
        // All pointers are valid here, so the code can only be due to the absent graph.
        EXPECT_EQ(E_NOTIMPL, c.call(lone, true));
    }
    // Checked after all calls: one reference for the test and one for the builder, so forwarding
    // has neither leaked nor dropped any. Releasing the builder gives its own back.
    EXPECT_EQ(2u, inner.ref);
    EXPECT_EQ(0u, builder->Release());
    EXPECT_EQ(1u, inner.ref);
    EXPECT_EQ(0u, lone->Release());
}

TEST(GraphBuilder, AnswersItsOwnInterfacesAndPassesTheRestToTheGraph) {
    RecordingGraph inner;
    auto* builder = new CRavoGraphBuilder(&inner);
    // All three identifiers must lead to the same pointer, the builder itself, although the graph
    // behind it is an IGraphBuilder too.
    for (REFIID iid : {IID_IGraphBuilder, IID_IFilterGraph, IID_IUnknown}) {
        void* p = nullptr;
        ASSERT_EQ(S_OK, builder->QueryInterface(iid, &p));
        EXPECT_EQ(static_cast<IGraphBuilder*>(builder), p);
        // Gives back the reference each successful query added; otherwise the final Release would
        // not free the builder.
        builder->Release();
    }
    void* p = nullptr;
    EXPECT_EQ(S_FALSE, builder->QueryInterface(IID_IMediaSeeking, &p));
    EXPECT_EQ(reinterpret_cast<void*>(0x5EE4), p);
    EXPECT_EQ(E_POINTER, builder->QueryInterface(IID_IMediaSeeking, nullptr));
    builder->Release();

    auto* lone = new CRavoGraphBuilder();
    // A marker again: with no graph to ask, the builder has to clear the pointer itself.
    p = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, lone->QueryInterface(IID_IMediaSeeking, &p));
    EXPECT_EQ(nullptr, p);
    lone->Release();
}

TEST(GraphBuilder, SeekingComesFromTheGraphManager) {
    ASSERT_EQ(S_OK, Bind());
    CRavoGraphBuilder* builder = nullptr;
    ASSERT_EQ(S_OK, CreateGraphBuilder(&builder));
    IMediaSeeking* seeking = nullptr;
    ASSERT_EQ(S_OK, builder->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)));
    IUnknown* graphUnknown = nullptr;
    ASSERT_EQ(S_OK, seeking->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&graphUnknown)));
    // The seeking interface belongs to the graph's object, not the builder's, so its IUnknown
    // differs. Code holding it cannot query its way back to the builder.
    EXPECT_NE(static_cast<IUnknown*>(static_cast<IGraphBuilder*>(builder)), graphUnknown);
    graphUnknown->Release();
    seeking->Release();
    // Zero also shows that the seeking interface took no reference on the builder.
    EXPECT_EQ(0u, builder->Release());
}

TEST(GraphBuilder, AddFilterByClsidAddsUnderTheNameOrReportsTheFailure) {
    ASSERT_EQ(S_OK, Bind());
    CRavoGraphBuilder* builder = nullptr;
    ASSERT_EQ(S_OK, CreateGraphBuilder(&builder));

    IBaseFilter* source = nullptr;
    ASSERT_EQ(S_OK, AddFilterByClsid(builder, &CLSID_KitSource, &source, u"Kit Source"));
    ASSERT_NE(nullptr, source);
    IBaseFilter* found = nullptr;
    ASSERT_EQ(S_OK, builder->FindFilterByName(u"Kit Source", &found));
    EXPECT_EQ(source, found);
    // FindFilterByName adds a reference of its own, separate from the one in source, so both are
    // released.
    found->Release();
    source->Release();

    // Without an out pointer the graph keeps the only reference.
    EXPECT_EQ(S_OK, AddFilterByClsid(builder, &CLSID_KitSink, nullptr, u"Kit Sink"));
    ASSERT_EQ(S_OK, builder->FindFilterByName(u"Kit Sink", &found));
    found->Release();

    // Created but not added.
    IBaseFilter* loose = nullptr;
    // The last argument decides whether the filter joins the graph. With 0 it is only created, the
    // caller holds it alone, and the name leads to nothing.
    ASSERT_EQ(S_OK, builder->AddFilterByClsid(CLSID_KitTransform, u"loose", &loose, 0));
    EXPECT_NE(S_OK, builder->FindFilterByName(u"loose", &found));
    loose->Release();

    IBaseFilter* none = nullptr;
    const GUID unknown = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    // A marker, to show that a failed creation clears the out pointer.
    none = reinterpret_cast<IBaseFilter*>(1);
    // Any failure code will do, since the creation itself reports it.
    EXPECT_TRUE(FAILED(AddFilterByClsid(builder, &unknown, &none, u"unknown")));
    EXPECT_EQ(nullptr, none);
    EXPECT_EQ(E_POINTER, AddFilterByClsid(nullptr, &unknown, &none, u"x"));
    EXPECT_EQ(0u, builder->Release());

    auto* lone = new CRavoGraphBuilder();
    // Here the class is known but there is no graph to add the filter to, and the answer is
    // E_FAIL, not the E_NOTIMPL of the forwarded operations.
    EXPECT_EQ(E_FAIL, lone->AddFilterByClsid(CLSID_KitSource, u"x", &none, 1));
    lone->Release();
}

}  // namespace
