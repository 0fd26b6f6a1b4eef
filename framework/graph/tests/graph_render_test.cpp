// Connecting, rendering and opening files through filters that the
// component manager offers.
#include <gtest/gtest.h>

#include "graph_fixture.h"
#include "typed_filter.h"

namespace {

// These three subtypes decide what fits together: the source puts out kCoded, the decoder turns it
// into kRaw, and the renderer takes kRaw. No filter in the default table accepts kOther, so a
// stream of that type leads nowhere.
RAVO_DEFINE_GUID(kCoded, 0x7E570001, 0, 0x10, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71);
RAVO_DEFINE_GUID(kRaw, 0x7E570002, 0, 0x10, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71);
RAVO_DEFINE_GUID(kOther, 0x7E570003, 0, 0x10, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71);
RAVO_DEFINE_GUID(CLSID_TestDecoder, 0x7E57C001, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1);
RAVO_DEFINE_GUID(CLSID_TestDeadEnd, 0x7E57C002, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1);
RAVO_DEFINE_GUID(CLSID_TestRenderer, 0x7E57C003, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1);
RAVO_DEFINE_GUID(CLSID_TestIdentity, 0x7E57C004, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1);
RAVO_DEFINE_GUID(CLSID_TestSource, 0x7E57C005, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1);
RAVO_DEFINE_GUID(CLSID_TestCaller, 0x7E57C006, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1);

TypedPinSpec In(const GUID& subtype) { return {PINDIR_INPUT, subtype, u"In", {}, GUID_NULL}; }
// The name matters to rendering: an output whose name starts with "~" is refused by Render, which
// one test below relies on.
TypedPinSpec Out(const GUID& subtype, const char16_t* name = u"Out") {
    return {PINDIR_OUTPUT, subtype, name, {}, GUID_NULL};
}

// Pins are numbered in the order of this list, so the input is pin 0 and the output pin 1. The
// source and the renderer have only a pin 0.
TypedFilter* MakeDecoder() {
    return TypedFilter::Create(CLSID_TestDecoder, {In(kCoded), Out(kRaw)});
}
TypedFilter* MakeRenderer() { return TypedFilter::Create(CLSID_TestRenderer, {In(kRaw)}); }
TypedFilter* MakeSource() { return TypedFilter::Create(CLSID_TestSource, {Out(kCoded)}, ".tvid"); }

// Runs the real graph against a table of filter kinds in place of the registry, so that each test
// controls which filters are on offer and with what merit, and can count how many were made.
class GraphRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(EngineModule().Loaded() && PartsModule().Loaded());
        fallback.AddModule(&PartsModule());
        ASSERT_EQ(S_OK, EngineModule().Create(&table, CLSID_RavoFilterGraph, nullptr,
                                              IID_IGraphBuilder, reinterpret_cast<void**>(&graph)));
        // The dead end outranks the decoder, so it is always tried first.
        table.kinds = {
            {CLSID_TestDeadEnd, u"FriendlyName:Dead End\\x", 0x600000, kCoded, true,
             [] {
                 // It accepts the source's stream, but its output fits nothing on offer, so the
                 // graph has to back out of this choice and try the decoder.
                 return TypedFilter::Create(CLSID_TestDeadEnd, {In(kCoded), Out(kOther)});
             }},
            {CLSID_TestDecoder, u"FriendlyName:Test Decoder\\Path:x", 0x400000, kCoded, true,
             MakeDecoder},
            {CLSID_TestRenderer, u"FriendlyName:Test Renderer", 0x400000, kRaw, false,
             MakeRenderer},
            {CLSID_TestSource, u"FriendlyName:Test Source", 0x400000, GUID_NULL, true, MakeSource,
             ".tvid"},
        };
    }
    void TearDown() override {
        // The test's own references go first, so the graph's release is the last one. The live
        // count must then be zero for both hand-made and graph-made filters. That count is static,
        // so a leak here would also show up in later tests.
        for (TypedFilter* f : own) f->Release();
        if (graph) {
            EXPECT_EQ(0u, graph->Release());
        }
        EXPECT_EQ(0, TypedFilter::liveObjects.load());
    }
    // Takes over the reference from Create and keeps it until TearDown, so the pointer stays
    // usable even if the graph drops the filter.
    TypedFilter* Add(TypedFilter* f, const char16_t* name) {
        own.push_back(f);
        EXPECT_EQ(S_OK, graph->AddFilter(f, name));
        return f;
    }
    int FilterCount() {
        IEnumFilters* e = nullptr;
        graph->EnumFilters(&e);
        int n = 0;
        IBaseFilter* f;
        while (e->Next(1, &f, nullptr) == S_OK) {
            f->Release();
            ++n;
        }
        e->Release();
        return n;
    }
    // Finds filters the graph added by itself too. Those are named after the friendly name in the
    // table, cut at the backslash: "FriendlyName:Test Decoder\Path:x" is found as "Test Decoder".
    bool Has(const char16_t* name) {
        IBaseFilter* f = nullptr;
        if (graph->FindFilterByName(name, &f) != S_OK) return false;
        f->Release();
        return true;
    }
    std::u16string LastError() {
        IRavoLastError* le = nullptr;
        graph->QueryInterface(IID_IRavoLastError, reinterpret_cast<void**>(&le));
        WCHAR text[1024] = {};
        // Holds the room in the buffer on the way in. The buffer is zeroed, so the result is an
        // empty string when there is no text to copy.
        DWORD length = 1024;
        le->GetLastError(text, &length);
        le->Release();
        return text;
    }

    // Declared before the table that points to it, so it is built first and destroyed last.
    FakeLedger fallback;
    TableLedger table{&fallback};
    IGraphBuilder* graph = nullptr;
    std::vector<TypedFilter*> own;
};

TEST_F(GraphRenderTest, ConnectPullsADecoderAndDropsDeadEnds) {
    TypedFilter* src = Add(MakeSource(), u"src");
    TypedFilter* sink = Add(MakeRenderer(), u"sink");
    ASSERT_EQ(S_OK, graph->Connect(src->Pin(0), sink->Pin(0)));
    // The lowest merit the graph asked for. The kinds in the table, at 0x400000 and 0x600000, lie
    // above it.
    EXPECT_EQ(0x200001u, table.lastMinMerit);
    // Source, sink and the decoder between them; the dead end that was tried first must be gone
    // again.
    EXPECT_EQ(3, FilterCount());
    EXPECT_TRUE(Has(u"Test Decoder"));
    EXPECT_FALSE(Has(u"Dead End"));
    IPin* peer = nullptr;
    ASSERT_EQ(S_OK, sink->Pin(0)->ConnectedTo(&peer));
    PIN_INFO info = {};
    // The pin info carries a reference to the owning filter, so that filter is released below in
    // addition to the pin.
    peer->QueryPinInfo(&info);
    CLSID cls = GUID_NULL;
    info.pFilter->GetClassID(&cls);
    EXPECT_EQ(CLSID_TestDecoder, cls);
    info.pFilter->Release();
    peer->Release();
}

TEST_F(GraphRenderTest, ConnectRefusesFiltersOutsideTheGraphWithoutAsking) {
    TypedFilter* loose = MakeSource();
    TypedFilter* sink = Add(MakeRenderer(), u"sink");
    EXPECT_EQ(VFW_E_NOT_IN_GRAPH, graph->Connect(loose->Pin(0), sink->Pin(0)));
    // Still at its starting value, which shows that the refusal came before the manager was asked
    // for any filter.
    EXPECT_EQ(0u, table.lastMinMerit);
    // This filter never went through Add, so TearDown does not know it and it must be released
    // here.
    loose->Release();
    EXPECT_EQ(E_POINTER, graph->Connect(nullptr, sink->Pin(0)));
}

TEST_F(GraphRenderTest, ConnectWithoutMediaTypesSaysSo) {
    TypedFilter* src = Add(MakeSource(), u"src");
    TypedFilter* sink = Add(TypedFilter::Create(CLSID_TestCaller, {In(kOther)}), u"sink");
    // The sink takes another type than the source offers, so a direct link cannot succeed. With
    // the type list failing as well, the graph has nothing to search by and returns that failure
    // with a text of its own.
    src->Pin(0)->enumFails = true;
    EXPECT_EQ(E_NOTIMPL, graph->Connect(src->Pin(0), sink->Pin(0)));
    EXPECT_EQ(u"the outpin has no enummediatype,so connect failed", LastError());
}

TEST_F(GraphRenderTest, RenderPullsDecoderAndRenderer) {
    TypedFilter* src = Add(MakeSource(), u"src");
    // No end point is given, so the graph keeps adding filters until the stream reaches one
    // without outputs: source, decoder, renderer.
    ASSERT_EQ(S_OK, graph->Render(src->Pin(0)));
    EXPECT_EQ(3, FilterCount());
    EXPECT_TRUE(Has(u"Test Decoder"));
    EXPECT_TRUE(Has(u"Test Renderer"));
    EXPECT_FALSE(Has(u"Dead End"));
}

TEST_F(GraphRenderTest, RenderPrefersARendererAlreadyInTheGraph) {
    TypedFilter* src = Add(MakeSource(), u"src");
    Add(TypedFilter::Create(CLSID_TestCaller, {In(kCoded)}), u"mine");
    ASSERT_EQ(S_OK, graph->Render(src->Pin(0)));
    // The filter added by hand takes kCoded directly, so nothing needs to be created, not even to
    // be tried and thrown away.
    EXPECT_EQ(0, table.created);
    EXPECT_EQ(2, FilterCount());
}

TEST_F(GraphRenderTest, RenderRefusesHiddenAndInputPins) {
    TypedFilter* src =
        Add(TypedFilter::Create(CLSID_TestCaller, {In(kRaw), Out(kCoded, u"~Hidden")}), u"f");
    EXPECT_EQ(VFW_E_CANNOT_RENDER, graph->Render(src->Pin(1)));
    // The refusal of a hidden pin leaves no error text.
    EXPECT_EQ(u"", LastError());
    EXPECT_EQ(VFW_E_INVALID_DIRECTION, graph->Render(src->Pin(0)));
}

TEST_F(GraphRenderTest, GuardStopsAChainOfIdentityTransforms) {
    // Two classes, since a filter is never followed by one of its own class.
    table.kinds = {{CLSID_TestIdentity, u"FriendlyName:Identity", 0x400000, kCoded, true,
                    [] {
                        return TypedFilter::Create(CLSID_TestIdentity, {In(kCoded), Out(kCoded)});
                    }},
                   {CLSID_TestCaller, u"FriendlyName:Identity 2", 0x400000, kCoded, true, [] {
                        return TypedFilter::Create(CLSID_TestCaller, {In(kCoded), Out(kCoded)});
                    }}};
    TypedFilter* src = Add(MakeSource(), u"src");
    // Each filter puts out the type it takes, so the two kinds could follow each other without
    // end. The render has to give up and remove the whole chain, leaving only the source.
    EXPECT_EQ(E_FAIL, graph->Render(src->Pin(0)));
    EXPECT_EQ(1, FilterCount());
    // The caller's source is on the walk: more than ten graph-made filters.
    EXPECT_GT(table.created, 10);
    // The upper bound makes the test fail if the search goes on, or fans out, far beyond the depth
    // at which the guard should stop it.
    EXPECT_LE(table.created, 30);
}

TEST_F(GraphRenderTest, RenderFileOpensThroughTheExtensionsSource) {
    // The graph finds the source by the .tvid ending and then renders its output as in the tests
    // above, which makes three filters.
    ASSERT_EQ(S_OK, graph->RenderFile(u"/media/clip.tvid", nullptr));
    EXPECT_EQ(3, FilterCount());
    EXPECT_TRUE(Has(u"Test Source"));
    EXPECT_TRUE(Has(u"Test Renderer"));
    // The second argument has to be null; a play list is refused even though the file itself could
    // be opened.
    EXPECT_EQ(E_POINTER, graph->RenderFile(u"/media/clip.tvid", u"list"));
    EXPECT_EQ(E_POINTER, graph->RenderFile(nullptr, nullptr));
    // No source in the table is listed for this ending.
    EXPECT_EQ(E_FAIL, graph->RenderFile(u"/media/clip.unknown", nullptr));
}

TEST_F(GraphRenderTest, AddSourceFilterReusesTheSourceThatLoads) {
    IBaseFilter* first = nullptr;
    ASSERT_EQ(S_OK, graph->AddSourceFilter(u"/media/a.tvid", u"Mine", &first));
    EXPECT_TRUE(Has(u"Mine"));
    IPin* peer = nullptr;
    IEnumPins* pins = nullptr;
    first->EnumPins(&pins);
    IPin* pin = nullptr;
    pins->Next(1, &pin, nullptr);
    // Adding a source does not render it, so its output must still be free.
    EXPECT_EQ(VFW_E_NOT_CONNECTED, pin->ConnectedTo(&peer));
    pin->Release();
    pins->Release();
    IBaseFilter* second = nullptr;
    ASSERT_EQ(S_OK, graph->AddSourceFilter(u"/media/b.tvid", nullptr, &second));
    // The source already in the graph can load the second file, so it is returned again instead of
    // a new one being made. Each call still hands out a reference, hence two releases for one
    // object.
    EXPECT_EQ(first, second);
    EXPECT_EQ(1, FilterCount());
    first->Release();
    second->Release();
}

TEST_F(GraphRenderTest, ExFormsNeedAManagerThatKnowsTheMediaType) {
    AM_MEDIA_TYPE mt = {};
    mt.majortype = MEDIATYPE_Video;
    IRavoGraphBuilderEx* ex = nullptr;
    ASSERT_EQ(S_OK, graph->QueryInterface(IID_IRavoGraphBuilderEx, reinterpret_cast<void**>(&ex)));
    EXPECT_EQ(E_POINTER, ex->RenderFileEx(u"/media/a.tvid", nullptr));
    // With a media type given, the graph needs a further interface from its manager, which the
    // table does not offer. The null media type above is refused before that matters.
    EXPECT_EQ(E_NOINTERFACE, ex->RenderFileEx(u"/media/a.tvid", &mt));
    IBaseFilter* f = nullptr;
    EXPECT_EQ(E_NOINTERFACE, ex->AddSourceFilterEx(u"/media/a.tvid", &mt, nullptr, &f));
    ex->Release();
}

}  // namespace
