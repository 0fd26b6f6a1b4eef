// Connecting, rendering and opening a file with the system's component
// manager, over test filters registered in a temporary registry file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "interfaces/ravoengine.h"
#include "interfaces/ravoledger.h"
#include "modules/test_ids.h"
#include "ravobase/ravobase.h"

extern "C" {
HRESULT Ravo_CreateCOMManager(IRavoledger** manager);
HRESULT Ravo_CreateRegister(IRavoRegister** reg);
}

namespace {

// Widens byte by byte, so only ASCII text comes through unchanged.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Gives every test a registry file of its own in a new temporary directory. The register object
// writes the three modules into it, and the manager then reads the same file to create the graph.
class GraphRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the X characters, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/ravo-graphreg-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dir = pattern;
        file = dir;
        file += "/test.reg";
        IRavoRegister* reg = nullptr;
        ASSERT_EQ(S_OK, Ravo_CreateRegister(&reg));
        ASSERT_EQ(S_OK, reg->SetRegisterFile(Wide(file).c_str()));
        const char* const modules[][2] = {{GRAPH_BIN_DIR, "/Ravoengine.so"},
                                          {GRAPH_BIN_DIR, "/Ravoparts.so"},
                                          {GRAPH_MODULE_DIR, "/graph_test_filters.so"}};
        for (const auto& m : modules) {
            std::u16string path = Wide(m[0]);
            path += Wide(m[1]);
            // Registration has to come before the manager is used, since even the graph below is
            // created by class id from this file.
            ASSERT_EQ(S_OK, reg->Register(path.c_str())) << m[1];
        }
        reg->Release();
        ASSERT_EQ(S_OK, Ravo_CreateCOMManager(&manager));
        ASSERT_EQ(S_OK, manager->SetRegisterFile(Wide(file).c_str()));
        ASSERT_EQ(S_OK,
                  manager->CreateInstance(CLSID_RavoFilterGraph, nullptr, nullptr, 1,
                                          IID_IGraphBuilder, reinterpret_cast<void**>(&graph)));
    }
    void TearDown() override {
        // The graph may be null when SetUp stopped at a failed assertion. Otherwise a count of
        // zero shows that no test or filter still holds a reference to it.
        if (graph) {
            EXPECT_EQ(0u, graph->Release());
        }
        if (manager) manager->Release();
        // The file goes first because a directory can be removed only when it is empty.
        std::remove(file.c_str());
        std::remove(dir.c_str());
    }
    // The pointer returned is borrowed and stays valid only while the filter is in the graph.
    IBaseFilter* Add(REFCLSID clsid, const char16_t* name) {
        IBaseFilter* f = nullptr;
        EXPECT_EQ(S_OK, manager->CreateInstance(clsid, nullptr, nullptr, 1, IID_IBaseFilter,
                                                reinterpret_cast<void**>(&f)));
        EXPECT_EQ(S_OK, graph->AddFilter(f, name));
        f->Release();  // the graph holds it
        return f;
    }
    // Returns the filter's first pin without a reference for the caller. The filter must have at
    // least one pin, as the result is used without a check.
    static IPin* PinOf(IBaseFilter* f) {
        IEnumPins* pins = nullptr;
        f->EnumPins(&pins);
        IPin* pin = nullptr;
        pins->Next(1, &pin, nullptr);
        pins->Release();
        pin->Release();  // the filter holds it
        return pin;
    }
    // Lists class ids in the order the filters joined the graph, which lets the tests check the
    // sequence of steps as well as the set of filters.
    std::vector<CLSID> Classes() {
        std::vector<CLSID> out;
        IEnumFilters* e = nullptr;
        graph->EnumFilters(&e);
        IBaseFilter* f;
        while (e->Next(1, &f, nullptr) == S_OK) {
            CLSID c = GUID_NULL;
            f->GetClassID(&c);
            out.push_back(c);
            f->Release();
        }
        e->Release();
        return out;
    }

    std::string dir, file;
    IRavoledger* manager = nullptr;
    IGraphBuilder* graph = nullptr;
};

TEST_F(GraphRegistryTest, ConnectPullsTheRegisteredDecoder) {
    IBaseFilter* src = Add(CLSID_GtSource, u"src");
    IBaseFilter* sink = Add(CLSID_GtRenderer, u"sink");
    ASSERT_EQ(S_OK, graph->Connect(PinOf(src), PinOf(sink)));
    // The decoder comes last because both ends were added by hand before Connect pulled it in.
    EXPECT_EQ((std::vector<CLSID>{CLSID_GtSource, CLSID_GtRenderer, CLSID_GtDecoder}), Classes());
}

TEST_F(GraphRegistryTest, RenderPullsDecoderAndRenderer) {
    IBaseFilter* src = Add(CLSID_GtSource, u"src");
    ASSERT_EQ(S_OK, graph->Render(PinOf(src)));
    EXPECT_EQ((std::vector<CLSID>{CLSID_GtSource, CLSID_GtDecoder, CLSID_GtRenderer}), Classes());
}

TEST_F(GraphRegistryTest, GuardStopsTheIdentityLoop) {
    IBaseFilter* src = Add(CLSID_GtLoopSource, u"loop");
    // A render that fails must also take out the filters it tried, so only the source added by
    // hand is left.
    EXPECT_EQ(E_FAIL, graph->Render(PinOf(src)));
    EXPECT_EQ(1u, Classes().size());
}

TEST_F(GraphRegistryTest, RenderFileOpensThroughTheExtensionsSource) {
    // No source is added beforehand. The graph has to pick one for the .tvid ending, which is why
    // the source heads the list below.
    ASSERT_EQ(S_OK, graph->RenderFile(u"/media/clip.tvid", nullptr));
    EXPECT_EQ((std::vector<CLSID>{CLSID_GtSource, CLSID_GtDecoder, CLSID_GtRenderer}), Classes());
}

}  // namespace
