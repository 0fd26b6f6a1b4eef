// The trace sink: compile-time argument formats, routing and events.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "baseclasses/trace.h"
#include "fake_sink_log.h"
#include "sourcecommon/trace_sink.h"

namespace {

static_assert(std::string_view(TraceArgFormat("a %x b %d %d %lld %d %d %d\n").text) ==
              "%x|#%d|#%d|#%lld|#%d|#%d|#%d");

// A doubled percent sign is no conversion, while flags, width, precision and length prefixes are
// kept as written.
TEST(TraceArgFormat, ConversionsJoined) {
    struct Case {
        const char* expected;
        std::string got;
    } cases[] = {
        {"", TraceArgFormat("no conversions\n").text},
        {"%d", TraceArgFormat("100%% done %d\n").text},
        {"%I64d|#%d|#%f",
         TraceArgFormat("downloaded %I64d bytes, in %d ms, speed %f Mbps.\n").text},
        {"%.999s", TraceArgFormat("GetResponseHeader: %.999s\n").text},
        {"%s|#%-5d|#%lu", TraceArgFormat("%s %-5d %lu").text},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, c.got);
}

class Sink : public ::testing::Test {
protected:
    void SetUp() override {
        // This handle keeps the library and its counters loaded when TraceShutdown ends the trace
        // code's own use.
        ledger_ = dlopen(FAKE_SINK_LOG, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(nullptr, ledger_);
        TraceSetManagerLibrary(FAKE_SINK_LOG);
    }
    void TearDown() override {
        TraceShutdown();
        TraceSetManagerLibrary(nullptr);
        if (ledger_) dlclose(ledger_);
    }
    void Configure(LONG level, BOOL sink, int routing) {
        // Shutting down first makes the next trace call start afresh and meet the new answers.
        TraceShutdown();
        reinterpret_cast<PFN_FakeSink_Configure>(dlsym(ledger_, "FakeSink_Configure"))(level, sink,
                                                                                       routing);
    }
    FakeSinkRecord Record() {
        FakeSinkRecord r;
        reinterpret_cast<PFN_FakeSink_Record>(dlsym(ledger_, "FakeSink_Record"))(&r);
        return r;
    }
    void* ledger_ = nullptr;
};

TEST_F(Sink, RoutedMessagesBecomeTextRecords) {
    Configure(5, TRUE, 1);
    SINK_TRACE(3, 42, "value %d of %s\n", 7, "seven");
    FakeSinkRecord r = Record();
    EXPECT_EQ(1, r.texts);
    EXPECT_EQ(0, r.lines);
    EXPECT_EQ(42u, r.lastNumber);
    // Only the arguments travel, joined like their formats; the literal words and the line feed
    // stay behind.
    EXPECT_STREQ("7|#seven", r.lastText);
}

TEST_F(Sink, UnroutedMessagesGoToTheLoggerAndEventsStillToTheSink) {
    Configure(4, TRUE, 0);
    SINK_TRACE(4, 1, "kept %d\n", 1);
    // Level 5 lies above the configured 4, so only the first message is counted.
    SINK_TRACE(5, 2, "dropped %d\n", 2);
    TracePostEvent(TRACE_EVENT_NO_DATA_FIRST);
    FakeSinkRecord r = Record();
    EXPECT_EQ(1, r.lines);
    EXPECT_STREQ("kept 1\n", r.lastLine);
    EXPECT_EQ(0, r.texts);
    ASSERT_EQ(1, r.events);
    EXPECT_EQ(0x10001u, r.eventCodes[0]);
}

TEST_F(Sink, LoggerWithoutSinkTakesNoEvents) {
    // Routing is on, but without a sink the message falls back to a printed line and the event is
    // lost.
    Configure(5, FALSE, 1);
    SINK_TRACE(1, 3, "line\n");
    TracePostEvent(TRACE_EVENT_DOWNLOAD_FAILED);
    FakeSinkRecord r = Record();
    EXPECT_EQ(1, r.lines);
    EXPECT_EQ(0, r.events);
}

// Uses no fixture, so it has to put the library name back itself.
TEST(SinkAbsent, NothingLeavesWithoutTheLogger) {
    TraceShutdown();
    TraceSetManagerLibrary("/nonexistent/Ravoledger.dll");
    SINK_TRACE(1, 3, "line\n");
    TracePostEvent(TRACE_EVENT_DOWNLOAD_FAILED);
    EXPECT_EQ(0, TraceGetLevel());
    EXPECT_FALSE(TraceSinkRouting());
    TraceShutdown();
    TraceSetManagerLibrary(nullptr);
}

}  // namespace
