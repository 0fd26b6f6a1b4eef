// A graph made through a fake component manager that also hands out the
// shared components, plus helpers that build the usual test graphs.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "fake_ledger.h"
#include "interfaces/ravoengine.h"
#include "interfaces/ravoparts.h"
#include "mock_filter.h"
#include "ravobase/ravobase.h"
#include "testsupport/wait.h"

ComponentModule& EngineModule();
ComponentModule& PartsModule();

class GraphTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Adds a mock filter under its own name; the graph holds the only
    // reference the test keeps using (the pointer stays valid while added).
    MockFilter* Add(const char* name, int inputs, int outputs, unsigned offers = 0);
    void Connect(MockFilter* from, int output, MockFilter* to, int input);
    // source -> splitter -> video renderer, splitter -> audio renderer.
    void BuildPlayback();
    std::u16string LastError();
    template <class T>
    T* Query() {
        T* p = nullptr;
        graph->QueryInterface(__uuidof(T), reinterpret_cast<void**>(&p));
        return p;
    }
    void ReleaseGraph();

    FakeLedger ledger;
    MockLog log;
    IGraphBuilder* graph = nullptr;
    IMediaControl* control = nullptr;
    IMediaEventEx* events = nullptr;
    MockFilter* source = nullptr;
    MockFilter* splitter = nullptr;
    MockFilter* video = nullptr;
    MockFilter* audio = nullptr;
};
