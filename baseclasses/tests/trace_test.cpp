// The trace client: silent without a log component, by level with one, and
// nothing loaded before the first print.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "baseclasses/trace.h"
#include "test_support.h"

namespace {

const std::string kLedger = std::string(BCKIT_DIR) + "/bckit_ledger.so";
bool g_traceStarted = false;  // by an earlier test (or an earlier repeat)

class Trace : public ::testing::Test {
protected:
    void TearDown() override {
        g_traceStarted = true;
        TraceShutdown();
        TraceSetManagerLibrary(nullptr);
        if (ledger_) dlclose(ledger_);
    }
    // Loads the stand-in manager library and sets what its log answers.
    void Configure(LONG level, BOOL failRegistry) {
        ledger_ = dlopen(kLedger.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(nullptr, ledger_);
        reinterpret_cast<PFN_FakeLog_Configure>(dlsym(ledger_, "FakeLog_Configure"))(level,
                                                                                     failRegistry);
        TraceSetManagerLibrary(kLedger.c_str());
    }
    FakeLogRecord Record() {
        FakeLogRecord r = {};
        reinterpret_cast<PFN_FakeLog_Record>(dlsym(ledger_, "FakeLog_Record"))(&r);
        return r;
    }
    void* ledger_ = nullptr;
};

TEST_F(Trace, NothingIsLoadedBeforeTheFirstPrint) {
    EXPECT_EQ(nullptr, dlopen(kLedger.c_str(), RTLD_NOW | RTLD_NOLOAD));
    if (!g_traceStarted) {
        EXPECT_EQ(5, TraceGetLevel());
    }
}

TEST_F(Trace, SilentWithoutTheManagerLibrary) {
    TraceSetManagerLibrary("/nonexistent/Ravoledger.dll");
    testing::internal::CaptureStdout();
    TracePrint(0, "dropped %d", 1);
    fflush(stdout);
    EXPECT_EQ("COMManager is not exist.\n", testing::internal::GetCapturedStdout());
    EXPECT_EQ(0, TraceGetLevel());
    // No retry on the next print.
    testing::internal::CaptureStdout();
    TracePrint(0, "dropped %d", 2);
    fflush(stdout);
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
}

TEST_F(Trace, PrintsUpToTheLevelTheLogComponentAnswers) {
    Configure(3, FALSE);
    TracePrint(3, "level %d of %s", 3, "three");
    TracePrint(4, "level %d", 4);
    TracePrint(1, "error");
    FakeLogRecord r = Record();
    EXPECT_EQ(3, TraceGetLevel());
    EXPECT_EQ(1, r.registered);
    EXPECT_STREQ("baseclasses_tests", r.moduleName);
    EXPECT_EQ(2, r.lines);
    EXPECT_EQ(1, r.lastLevel);
    EXPECT_STREQ("error", r.lastLine);
    EXPECT_EQ(1, r.liveObjects);

    TraceShutdown();
    r = Record();
    EXPECT_EQ(1, r.unregistered);
    EXPECT_EQ(0, r.liveObjects);
    TraceShutdown();  // once only
    EXPECT_EQ(1, Record().unregistered);
}

TEST_F(Trace, FirstLineIsFormattedWithItsArguments) {
    Configure(5, FALSE);
    TracePrint(2, "level %d of %s", 2, "two");
    EXPECT_STREQ("level 2 of two", Record().lastLine);
}

TEST_F(Trace, FailedRegistryFileLeavesTheModuleSilent) {
    Configure(5, TRUE);
    TracePrint(1, "dropped");
    FakeLogRecord r = Record();
    EXPECT_EQ(0, TraceGetLevel());
    EXPECT_EQ(0, r.registered);
    EXPECT_EQ(0, r.lines);
    EXPECT_EQ(0, r.liveObjects);
    TraceShutdown();  // after a failed start-up: releases nothing
    EXPECT_EQ(0, Record().unregistered);
}

// A module of the COM form without a registered log component is silent,
// and its trace state is its own.
TEST_F(Trace, EachModuleHasItsOwnClient) {
    Configure(4, FALSE);
    TracePrint(1, "here");
    KitModule plain("bckit_plain.so");
    ASSERT_TRUE(plain.loaded());
    using PFN_Kit_TraceLevel = LONG (*)();
    EXPECT_EQ(0, plain.Get<PFN_Kit_TraceLevel>("Kit_TraceLevel")());
    EXPECT_EQ(4, TraceGetLevel());
    EXPECT_EQ(1, Record().registered);
}

}  // namespace
