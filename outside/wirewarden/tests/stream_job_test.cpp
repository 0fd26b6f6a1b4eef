// Stream jobs over local files and the test server: random reads are
// byte-identical to the file, ends and failures are told apart.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <random>
#include <thread>

#include "net_env.h"
#include "testsupport/bytes.h"
#include "testsupport/wait.h"

using namespace nettest;

namespace {

// One source for the parameterised tests. The address is a function because kCases is built before
// main: a plain string would call Env() then, and start the server before the test framework runs.
struct JobCase {
    const char* label;
    std::string (*url)();
    bool lengthUpFront;  // the total is known once the job has started
};

std::string LocalPath() { return Env().dir + "/data.bin"; }
std::string FileUrl() { return "file://" + Env().dir + "/data.bin"; }
std::string Plain() { return Env().server.Url("/files/data.bin"); }
std::string NoRange() { return Env().server.Url("/norange/data.bin"); }
std::string Chunked() { return Env().server.Url("/chunked/data.bin"); }
std::string Redirected() { return Env().server.Url("/redirect/3/files/data.bin"); }

// The labels become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
const JobCase kCases[] = {
    {"local_path", LocalPath, true},
    {"file_url", FileUrl, true},
    {"http", Plain, true},
    {"http_no_ranges", NoRange, true},
    {"http_chunked", Chunked, false},
    {"http_redirects", Redirected, true},
};

class StreamJobRead : public ::testing::TestWithParam<JobCase> {};

// Creates and starts a job; the caller has to close it. The checks are EXPECT because ASSERT needs
// a function that returns void, so after a failure the handle still comes back, possibly as 0.
HSMIJOB OpenJob(const std::string& url, IStreamingState* listener = nullptr) {
    HSMIJOB job = 0;
    std::u16string w = Wide(url);
    EXPECT_EQ(smiInitStreamJob(&job, w.c_str(), 0, listener), S_OK) << url;
    EXPECT_NE(job, 0u);
    EXPECT_EQ(smiParameterOperate(job, 61, 1), S_OK);
    EXPECT_EQ(smiStartStreamJob(job), S_OK) << url;
    return job;
}

TEST_P(StreamJobRead, RandomReadsMatchTheFile) {
    const auto& data = Env().data;
    HSMIJOB job = OpenJob(GetParam().url());
    LONGLONG total = 0;
    HRESULT hr = smiGetDataSize(job, &total, nullptr);
    // For a chunked source neither the result nor the total is checked at this point; the check
    // after the reads covers it.
    if (GetParam().lengthUpFront) {
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(total, static_cast<LONGLONG>(data.size()));
    }
    // Seeded with the label's first letter, so the four http cases read the same positions and
    // differ only in how the server answers.
    std::mt19937 rng(GetParam().label[0]);
    std::vector<unsigned char> buf(70000);
    for (int i = 0; i < 60; ++i) {
        LONGLONG pos = rng() % data.size();
        DWORD len = 1 + rng() % buf.size();
        DWORD got = 0;
        hr = smiReadData(job, buf.data(), pos, len, &got);
        // pos lies inside the file and len is at least 1, so each read must bring something. With
        // 10 bytes left, a request for 100 expects 10 and SMI_READ_END; a read that stops exactly
        // at the end is still SMI_READ_OK.
        DWORD expect = static_cast<DWORD>(std::min<LONGLONG>(len, data.size() - pos));
        ASSERT_EQ(got, expect) << "read " << i << " at " << pos;
        EXPECT_EQ(hr, got < len ? SMI_READ_END : SMI_READ_OK);
        ASSERT_EQ(0, std::memcmp(buf.data(), data.data() + pos, got))
            << "read " << i << " at " << pos;
    }
    // Past the end: the end, with nothing.
    DWORD got = 7;
    EXPECT_EQ(smiReadData(job, buf.data(), data.size() + 10, 100, &got), SMI_READ_END);
    EXPECT_EQ(got, 0u);
    // By now the end has been met, so the total must be known for the chunked source too.
    EXPECT_EQ(smiGetDataSize(job, &total, nullptr), S_OK);
    EXPECT_EQ(total, static_cast<LONGLONG>(data.size()));
    EXPECT_EQ(smiCloseStreamJob(job), S_OK);
}

TEST_P(StreamJobRead, CursorReadsGoOnWhereTheLastEnded) {
    const auto& data = Env().data;
    HSMIJOB job = OpenJob(GetParam().url());
    std::vector<unsigned char> buf(1000);
    DWORD got = 0;
    ASSERT_EQ(smiReadData(job, buf.data(), 5000, 1000, &got), SMI_READ_OK);
    // Position -1 reads at the cursor, which the read before left at 5000 + 1000 = 6000. Setting
    // the position to 100 moves it for the next such read.
    ASSERT_EQ(smiReadData(job, buf.data(), -1, 1000, &got), SMI_READ_OK);
    EXPECT_EQ(0, std::memcmp(buf.data(), data.data() + 6000, 1000));
    ASSERT_EQ(smiSetReadPosition(job, 100), S_OK);
    ASSERT_EQ(smiReadData(job, buf.data(), -1, 10, &got), SMI_READ_OK);
    EXPECT_EQ(0, std::memcmp(buf.data(), data.data() + 100, 10));
    EXPECT_EQ(smiCloseStreamJob(job), S_OK);
}

TEST_P(StreamJobRead, PreparedIsToldOnlyForAKnownLength) {
    Listener listener;
    HSMIJOB job = 0;
    std::u16string url = Wide(GetParam().url());
    ASSERT_EQ(smiInitStreamJob(&job, url.c_str(), 0, &listener), S_OK);
    int kind = -1, sub = -1;
    // The job is not opened with OpenJob, since that would start it, and the event has to come
    // from preprocessing alone. The count is read without a wait, so the event must have been
    // delivered by the time this call returns.
    ASSERT_EQ(smiPreprocessStreamJob(job, &kind, &sub), S_OK);
    EXPECT_EQ(listener.Count(SMI_EVENT_PREPARED), GetParam().lengthUpFront ? 1 : 0);
    EXPECT_EQ(smiCloseStreamJob(job), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Sources, StreamJobRead, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(StreamJob, BadArgumentsAndUnknownHandles) {
    // A value other than zero, so that the check below proves a failed init clears the handle.
    HSMIJOB job = 5;
    EXPECT_EQ(smiInitStreamJob(nullptr, u"/x", 0, nullptr), E_POINTER);
    EXPECT_EQ(smiInitStreamJob(&job, nullptr, 0, nullptr), E_POINTER);
    EXPECT_EQ(job, 0u);
    EXPECT_LT(smiInitStreamJob(&job, u"ftp://127.0.0.1/x", 0, nullptr), 0);
    std::u16string missing = Wide(Env().dir + "/missing.bin");
    EXPECT_LT(smiInitStreamJob(&job, missing.c_str(), 0, nullptr), 0);
    std::u16string folder = Wide(Env().dir);
    EXPECT_LT(smiInitStreamJob(&job, folder.c_str(), 0, nullptr), 0);
    char b[4];
    DWORD got;
    EXPECT_EQ(smiReadData(0x7777, b, 0, 4, &got), E_HANDLE);
    EXPECT_EQ(smiCloseStreamJob(0x7777), E_HANDLE);

    // With a valid handle the following refusals come from the arguments alone.
    job = OpenJob(Env().dir + "/small.bin");
    EXPECT_EQ(smiReadData(job, nullptr, 0, 4, &got), E_POINTER);
    // -1 stands for the cursor in a read, so -2 is the first position refused there.
    // smiSetReadPosition has no such meaning for -1 and refuses it.
    EXPECT_EQ(smiReadData(job, b, -2, 4, &got), E_INVALIDARG);
    EXPECT_EQ(smiSetReadPosition(job, -1), E_INVALIDARG);
    EXPECT_EQ(smiCloseStreamJob(job), S_OK);
    // A closed handle is refused, not reused.
    EXPECT_EQ(smiReadData(job, b, 0, 4, &got), E_HANDLE);
    EXPECT_EQ(smiCloseStreamJob(job), E_HANDLE);
}

TEST(StreamJob, ServerRefusalFailsTheStartAndTellsTheListener) {
    struct Case {
        const char* path;
        HRESULT start;
    };
    const Case cases[] = {{"/files/missing.bin", static_cast<HRESULT>(0x80070002u)},
                          {"/status/403", E_ACCESSDENIED},
                          {"/status/500", E_FAIL}};
    for (const auto& c : cases) {
        Listener listener;
        HSMIJOB job = 0;
        std::u16string url = Env().server.WUrl(c.path);
        // Init succeeds even for an address the server will refuse; the refusal shows at the
        // start, and the same code is then kept for smiGetDataSize.
        ASSERT_EQ(smiInitStreamJob(&job, url.c_str(), 0, &listener), S_OK);
        EXPECT_EQ(smiStartStreamJob(job), c.start) << c.path;
        EXPECT_TRUE(listener.WaitFor(SMI_EVENT_REFUSED, 5000)) << c.path;
        LONGLONG total = 0;
        EXPECT_EQ(smiGetDataSize(job, &total, nullptr), c.start) << c.path;
        char b[8];
        // Set to 1 so that the failed read is seen to write a zero count.
        DWORD got = 1;
        EXPECT_EQ(smiReadData(job, b, 0, 8, &got), SMI_READ_FAILED);
        EXPECT_EQ(got, 0u);
        EXPECT_EQ(smiCloseStreamJob(job), S_OK);
    }
}

TEST(StreamJob, NothingListensOnThePort) {
    Listener listener;
    HSMIJOB job = 0;
    ASSERT_EQ(smiInitStreamJob(&job, u"http://127.0.0.1:1/x", 0, &listener), S_OK);
    EXPECT_LT(smiStartStreamJob(job), 0);
    EXPECT_TRUE(listener.WaitFor(SMI_EVENT_CONNECT_FAILED, 5000));
    // S_OK means yes, the job is lost, and S_FALSE means no. Both are success codes, so a test for
    // a negative result could not tell them apart.
    EXPECT_EQ(smiIsStreamingLost(job), S_OK);
    char header[16];
    EXPECT_EQ(smiGetMediaHeader(job, header, sizeof header), 0);  // no bytes: an empty header
    EXPECT_EQ(smiCloseStreamJob(job), S_OK);
}

TEST(StreamJob, TruncatedBodyEndsWhereItStopped) {
    const auto& data = Env().data;
    Listener listener;
    // The start succeeds although the body will be cut: the answer begins like a whole one, and
    // the loss shows only once the transfer reaches the cut.
    HSMIJOB job = OpenJob(Env().server.Url("/truncate/data.bin"), &listener);
    std::vector<unsigned char> buf(4096);
    DWORD got = 0;
    // 6292233 / 2 gives 3146116. The read of 4096 bytes ending exactly there is whole, while the
    // one starting 100 bytes before it brings those 100 and fails.
    LONGLONG half = data.size() / 2;
    ASSERT_EQ(smiReadData(job, buf.data(), half - 4096, 4096, &got), SMI_READ_OK);
    EXPECT_EQ(0, std::memcmp(buf.data(), data.data() + half - 4096, 4096));
    // Past the cut the read fails at once instead of waiting.
    EXPECT_EQ(smiReadData(job, buf.data(), half - 100, 4096, &got), SMI_READ_FAILED);
    EXPECT_EQ(got, 100u);
    EXPECT_TRUE(listener.WaitFor(SMI_EVENT_CONNECT_FAILED, 5000));
    EXPECT_EQ(smiIsStreamingLost(job), S_OK);
    LONGLONG total = 0;
    EXPECT_EQ(smiGetDataSize(job, &total, nullptr), S_OK);
    // After the cut the total is what really arrived, not the length of the full file.
    EXPECT_EQ(total, half);
    EXPECT_EQ(smiCloseStreamJob(job), S_OK);
}

TEST(StreamJob, PreprocessTellsTheMediaKindFromTheFirstBytes) {
    struct Case {
        const char* name;
        int kind;
        int sub;
    };
    const Case cases[] = {{"sound.wav", SMI_KIND_WAVE, 0},
                          {"movie.avi", SMI_KIND_AVI, 0},
                          {"ts188.ts", SMI_KIND_MPEG2, SMI_SUBKIND_TS_188},
                          {"ts192.ts", SMI_KIND_MPEG2, SMI_SUBKIND_TS_192},
                          {"ps.mpg", SMI_KIND_MPEG2, SMI_SUBKIND_PROGRAM_STREAM},
                          {"small.bin", SMI_KIND_UNKNOWN, 0},
                          {"empty.bin", SMI_KIND_UNKNOWN, 0}};
    // Each file is probed from disk and over HTTP, and both ways must give the same kind.
    for (bool remote : {false, true}) {
        for (const auto& c : cases) {
            std::string url = remote ? Env().server.Url(std::string("/files/") + c.name)
                                     : Env().dir + "/" + c.name;
            HSMIJOB job = 0;
            std::u16string w = Wide(url);
            ASSERT_EQ(smiInitStreamJob(&job, w.c_str(), 0, nullptr), S_OK);
            int kind = -1, sub = -1;
            EXPECT_EQ(smiPreprocessStreamJob(job, &kind, &sub), S_OK) << url;
            EXPECT_EQ(kind, c.kind) << url;
            EXPECT_EQ(sub, c.sub) << url;
            // A second preprocess is allowed, and a caller that wants neither kind nor subkind may
            // pass null for both.
            EXPECT_EQ(smiPreprocessStreamJob(job, nullptr, nullptr), S_OK);
            // Without a buffer the call answers with the header's size. With one it copies no more
            // than fits, so the next check expects the smaller of that size and 16, which is 0 for
            // empty.bin.
            HRESULT size = smiGetMediaHeader(job, nullptr, 0);
            EXPECT_GE(size, 0);
            std::vector<char> header(16);
            EXPECT_EQ(smiGetMediaHeader(job, header.data(), 16), std::min<HRESULT>(size, 16));
            // Preprocessing must leave the job fit to be started.
            EXPECT_EQ(smiStartStreamJob(job), S_OK);
            EXPECT_EQ(smiCloseStreamJob(job), S_OK);
        }
    }
}

TEST(StreamJob, ParametersReportRangesLengthAndProtocolInformation) {
    HSMIJOB job = OpenJob(Env().server.Url("/files/small.bin"));
    int flags = -1, live = -1;
    // For the parameters that report something, the value argument is the address to write to,
    // which is why a zero value for the same parameter is answered with E_POINTER below.
    EXPECT_EQ(smiParameterOperate(job, SMI_PARAM_FLAGS, reinterpret_cast<INT_PTR>(&flags)), S_OK);
    EXPECT_EQ(flags, static_cast<int>(SMI_FLAG_RANGES | SMI_FLAG_LENGTH_KNOWN));
    EXPECT_EQ(smiParameterOperate(job, SMI_PARAM_LIVE, reinterpret_cast<INT_PTR>(&live)), S_OK);
    EXPECT_EQ(live, 0);
    WCHAR info[1024] = {};
    EXPECT_EQ(
        smiParameterOperate(job, SMI_PARAM_PROTOCOL_INFO_OUT, reinterpret_cast<INT_PTR>(info)),
        S_OK);
    EXPECT_EQ(std::u16string(info), u"http-get:*:application/octet-stream:DLNA.ORG_OP=01");
    EXPECT_EQ(smiParameterOperate(job, SMI_PARAM_FLAGS, 0), E_POINTER);
    EXPECT_EQ(smiParameterOperate(job, 11, 5), S_OK);
    EXPECT_EQ(smiParameterOperate(job, SMI_PARAM_TIMEOUT, 0), E_INVALIDARG);
    EXPECT_EQ(smiIsReadyToOutput(job), S_OK);
    EXPECT_EQ(smiIsStreamingLost(job), S_FALSE);
    EXPECT_EQ(smiCloseStreamJob(job), S_OK);

    // The same file from a route without ranges: only the length flag may remain, so the ranges
    // flag has to follow the server's answer.
    job = OpenJob(Env().server.Url("/norange/small.bin"));
    EXPECT_EQ(smiParameterOperate(job, SMI_PARAM_FLAGS, reinterpret_cast<INT_PTR>(&flags)), S_OK);
    EXPECT_EQ(flags, static_cast<int>(SMI_FLAG_LENGTH_KNOWN));
    EXPECT_EQ(smiCloseStreamJob(job), S_OK);
}

TEST(StreamJob, TimeSeekStartsTheStreamOverAtThatTime) {
    const auto& data = Env().data;
    HSMIJOB job = OpenJob(Env().server.Url("/timeseek/data.bin"));
    std::vector<unsigned char> buf(500);
    DWORD got = 0;
    ASSERT_EQ(smiReadData(job, buf.data(), 0, 500, &got), SMI_READ_OK);
    EXPECT_EQ(0, std::memcmp(buf.data(), data.data(), 500));
    // On this route time 1500.0 begins at byte 1500 of data.bin. The seek also resets the cursor,
    // so the read at -1 gets the first bytes of the new stream, and positions and total count from
    // there: 6292233 - 1500 bytes are left.
    ASSERT_EQ(smiSeekStreamTime(job, 1500.0), S_OK);
    ASSERT_EQ(smiReadData(job, buf.data(), -1, 500, &got), SMI_READ_OK);
    EXPECT_EQ(0, std::memcmp(buf.data(), data.data() + 1500, 500));
    LONGLONG total = 0;
    EXPECT_EQ(smiGetDataSize(job, &total, nullptr), S_OK);
    EXPECT_EQ(total, static_cast<LONGLONG>(data.size() - 1500));
    EXPECT_EQ(smiCloseStreamJob(job), S_OK);
}

TEST(StreamJob, StopThenStartResumes) {
    const auto& data = Env().data;
    HSMIJOB job = OpenJob(Env().server.Url("/files/data.bin"));
    EXPECT_EQ(smiStopStreamJob(job), S_OK);
    EXPECT_EQ(smiStartStreamJob(job), S_OK);
    std::vector<unsigned char> buf(100000);
    DWORD got = 0;
    // The last 100000 bytes lie far from where the stopped transfer can have been, so this read
    // proves that the restarted job still delivers. It ends exactly at the file's end and so
    // counts as SMI_READ_OK.
    LONGLONG pos = data.size() - 100000;
    ASSERT_EQ(smiReadData(job, buf.data(), pos, 100000, &got), SMI_READ_OK);
    EXPECT_EQ(0, std::memcmp(buf.data(), data.data() + pos, got));
    EXPECT_EQ(smiCloseStreamJob(job), S_OK);
}

TEST(StreamJob, ReadNowNeverWaits) {
    HSMIJOB job = 0;
    std::u16string url = Env().server.WUrl("/stall/data.bin");
    ASSERT_EQ(smiInitStreamJob(&job, url.c_str(), 0, nullptr), S_OK);
    ASSERT_EQ(smiStartStreamJob(job), S_OK);
    std::vector<unsigned char> buf(100);
    DWORD got = 0;
    auto t0 = std::chrono::steady_clock::now();
    // The server sends 4096 bytes and then goes quiet, so byte 50000 does not come. The two
    // seconds allow for a slow machine but not for a read that waits for data.
    EXPECT_EQ(smiReadDataNow(job, buf.data(), 50000, 100, &got), SMI_READ_NOTHING);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(smiCloseStreamJob(job), S_OK);
}

// A transfer that brings nothing for the job's time-out has stalled: the
// waiting read fails, the job is lost with the time-out's code and the
// listener is told; a start resumes it. A transfer still moving only
// answers "nothing yet" at the time-out and stays.
TEST(StreamJob, AStalledTransferLosesTheJobASlowOneDoesNot) {
    constexpr HRESULT kTimedOut = static_cast<HRESULT>(0x800705B4u);
    struct Case {
        const char* path;  // /stall/: 4096 bytes, then nothing
        LONG_PTR timeoutMs;
        HRESULT read, failure;
    } cases[] = {
        {"/stall/data.bin", 300, SMI_READ_FAILED, kTimedOut},
        {"/slow/data.bin", 1500, SMI_READ_NOTHING, S_OK},
    };
    const auto& data = Env().data;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Listener listener;
        HSMIJOB job = OpenJob(Env().server.Url(c.path), &listener);
        // Set after the start, so the short limit governs only the transfer and the reads, not the
        // opening.
        ASSERT_EQ(smiParameterOperate(job, SMI_PARAM_TIMEOUT, c.timeoutMs), S_OK);
        std::vector<unsigned char> buf(4096);
        DWORD got = 7;
        // Byte 1 MiB is out of reach in both cases: the stalled server stops at 4096, and the slow
        // one does not get that far in 1.5 s.
        EXPECT_EQ(smiReadData(job, buf.data(), 1 << 20, 100, &got), c.read);
        EXPECT_EQ(got, 0u);
        // Starts at 1 so that the S_OK expected of the slow transfer has to be written by the
        // call.
        HRESULT why = 1;
        EXPECT_EQ(smiParameterOperate(job, SMI_PARAM_FAILURE_OUT, reinterpret_cast<INT_PTR>(&why)),
                  S_OK);
        EXPECT_EQ(why, c.failure);
        if (c.failure == S_OK) {
            EXPECT_EQ(smiIsStreamingLost(job), S_FALSE);
        } else {
            EXPECT_EQ(smiIsStreamingLost(job), S_OK);
            EXPECT_TRUE(listener.WaitFor(SMI_EVENT_CONNECT_FAILED, 5000));
            EXPECT_EQ(smiReadData(job, buf.data(), 1 << 20, 100, &got), SMI_READ_FAILED);
            // Started again, the transfer goes on where it stopped.
            ASSERT_EQ(smiParameterOperate(job, SMI_PARAM_TIMEOUT, 20000), S_OK);
            EXPECT_EQ(smiStartStreamJob(job), S_OK);
            EXPECT_EQ(smiIsStreamingLost(job), S_FALSE);
            // The first 4096 bytes came before the stall, so this read begins at the first byte
            // that was missing.
            ASSERT_EQ(smiReadData(job, buf.data(), 4096, 4096, &got), SMI_READ_OK);
            EXPECT_EQ(0, std::memcmp(buf.data(), data.data() + 4096, 4096));
        }
        EXPECT_EQ(smiCloseStreamJob(job), S_OK);
    }
}

}  // namespace

namespace {

TEST(StreamJob, TwoReadersFarApartBothGetTheirBytes) {
    const auto& data = Env().data;
    HSMIJOB job = OpenJob(Env().server.Url("/files/data.bin"));
    // Reads 15 random pieces from one half of the file and reports success as a bool, since ASSERT
    // cannot be used in a lambda that returns a value. Start positions stop 40000 bytes short of
    // the half's end, so no read can run past the file and SMI_READ_OK is the one right answer.
    auto reader = [&](unsigned seed, LONGLONG base) {
        std::mt19937 rng(seed);
        std::vector<unsigned char> buf(40000);
        for (int i = 0; i < 15; ++i) {
            LONGLONG pos = base + rng() % (data.size() / 2 - buf.size());
            DWORD got = 0;
            if (smiReadData(job, buf.data(), pos, 40000, &got) != SMI_READ_OK || got != 40000 ||
                std::memcmp(buf.data(), data.data() + pos, got) != 0)
                return false;
        }
        return true;
    };
    // launch::async gives each reader its own thread at once. A deferred task would not run during
    // wait_for, and the readers would not overlap.
    auto a = std::async(std::launch::async, reader, 1u, 0);
    auto b = std::async(std::launch::async, reader, 2u, static_cast<LONGLONG>(data.size() / 2));
    ASSERT_EQ(a.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    ASSERT_EQ(b.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(a.get());
    EXPECT_TRUE(b.get());
    EXPECT_EQ(smiCloseStreamJob(job), S_OK);
}

}  // namespace

namespace {

// A window far smaller than the resource: the transfer pauses when it is
// full, trims what reads have left behind and goes on.
// "Data" means every byte asked for: a blocking read that ends short says
// "not yet" (slow) or fails (stalled), with the bytes that came; a caller
// without a count (a synchronous pin read) never takes a short read as whole.
TEST(StreamJob, AShortBlockingReadIsNeverData) {
    const auto& data = Env().data;
    struct Case {
        const char* path;
        LONG_PTR timeoutMs;
        LONGLONG at;
        DWORD length;
        HRESULT read;
    } cases[] = {
        {"/slow/data.bin", 1000, 0, 4u << 20, SMI_READ_NOTHING},
        {"/stall/data.bin", 300, 4000, 1000, SMI_READ_FAILED},  // 96 bytes, then nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        HSMIJOB job = OpenJob(Env().server.Url(c.path));
        ASSERT_EQ(smiParameterOperate(job, SMI_PARAM_TIMEOUT, c.timeoutMs), S_OK);
        // The buffer holds the whole request, 4 MiB in the slow case, although only part of it is
        // expected to arrive.
        std::vector<unsigned char> buf(c.length);
        DWORD got = 0;
        EXPECT_EQ(smiReadData(job, buf.data(), c.at, c.length, &got), c.read);
        // How much the slow server delivers in a second depends on timing, so the count is only
        // bounded: something came, but not everything. The bytes that did come must still be
        // right.
        EXPECT_GT(got, 0u);
        EXPECT_LT(got, c.length);
        EXPECT_EQ(0, std::memcmp(buf.data(), data.data() + c.at, got));
        EXPECT_EQ(smiCloseStreamJob(job), S_OK);
    }
}

// A transfer that waits for room in a full window is held by the job, not
// stalled: no reader for several time-outs loses nothing.
TEST(StreamJob, ATransferHeldByAFullWindowIsNotStalled) {
    const auto& data = Env().data;
    HSMIJOB job = 0;
    std::u16string url = Env().server.WUrl("/files/data.bin");
    ASSERT_EQ(smiInitStreamJob(&job, url.c_str(), 0, nullptr), S_OK);
    // The window is set before the start, so the transfer is bounded from its first byte.
    ASSERT_EQ(smiParameterOperate(job, SMI_PARAM_WINDOW, 256 << 10), S_OK);
    ASSERT_EQ(smiStartStreamJob(job), S_OK);
    ASSERT_EQ(smiParameterOperate(job, SMI_PARAM_TIMEOUT, 200), S_OK);
    LONGLONG total = 0, buffered = 0;
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        smiGetDataSize(job, &total, &buffered);
        // 192 KiB is three quarters of the 256 KiB window. Waiting for it makes sure that the
        // pause below begins with a window about full and not with a transfer still getting under
        // way.
        return buffered >= (192 << 10);
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // five time-outs
    EXPECT_EQ(smiIsStreamingLost(job), S_FALSE);
    std::vector<unsigned char> buf(30000);
    DWORD got = 0;
    // The 200 ms limit has served its purpose. The read below needs data from 1 MiB, well past the
    // window, and gets ample time for it.
    ASSERT_EQ(smiParameterOperate(job, SMI_PARAM_TIMEOUT, 20000), S_OK);
    ASSERT_EQ(smiReadData(job, buf.data(), 1 << 20, 30000, &got), SMI_READ_OK);
    EXPECT_EQ(0, std::memcmp(buf.data(), data.data() + (1 << 20), got));
    EXPECT_EQ(smiCloseStreamJob(job), S_OK);
}

TEST(StreamJob, SmallWindowPausesTrimsAndResumes) {
    const auto& data = Env().data;
    // The three routes differ in what the server offers: ranges, a length without ranges, and
    // neither length nor ranges up front as far as the job can tell at its start.
    for (const char* path : {"/files/data.bin", "/norange/data.bin", "/chunked/data.bin"}) {
        HSMIJOB job = 0;
        std::u16string url = Env().server.WUrl(path);
        ASSERT_EQ(smiInitStreamJob(&job, url.c_str(), 0, nullptr), S_OK);
        // A window this small is refused, and the refusal must leave the job usable for the valid
        // size that follows.
        EXPECT_EQ(smiParameterOperate(job, SMI_PARAM_WINDOW, 1000), E_INVALIDARG);
        ASSERT_EQ(smiParameterOperate(job, SMI_PARAM_WINDOW, 512 << 10), S_OK);
        ASSERT_EQ(smiStartStreamJob(job), S_OK);
        std::vector<unsigned char> buf(30000);
        LONGLONG pos = 0;
        DWORD got = 0;
        HRESULT hr = SMI_READ_OK;
        // 209 full reads of 30000 bytes bring 6270000, and the last one brings the remaining 22233
        // with SMI_READ_END, which ends the loop after its bytes have been compared and counted.
        while (hr == SMI_READ_OK) {  // the whole resource, in order
            hr = smiReadData(job, buf.data(), -1, 30000, &got);
            ASSERT_TRUE(hr == SMI_READ_OK || hr == SMI_READ_END) << path << " at " << pos;
            ASSERT_EQ(0, std::memcmp(buf.data(), data.data() + pos, got)) << path << " at " << pos;
            pos += got;
        }
        EXPECT_EQ(pos, static_cast<LONGLONG>(data.size())) << path;
        // Back to the start: long trimmed away, so the transfer starts over.
        ASSERT_EQ(smiReadData(job, buf.data(), 100, 30000, &got), SMI_READ_OK) << path;
        // The cursor had reached the end of the file, so these bytes prove that an explicit
        // position is honoured after the trimming.
        EXPECT_EQ(0, std::memcmp(buf.data(), data.data() + 100, got)) << path;
        EXPECT_EQ(smiCloseStreamJob(job), S_OK);
    }
}

// The number of GET requests the server has had for a path.
int RequestsFor(const std::string& path) {
    HSMIJOB job = OpenJob(Env().server.Url("/heads" + path));
    std::string heads(64 << 10, '\0');
    DWORD got = 0;
    // One read takes the whole list, up to 64 KiB. It normally ends short, so the result code is
    // ignored and the count alone decides how much text is searched.
    smiReadData(job, heads.data(), 0, static_cast<DWORD>(heads.size()), &got);
    smiCloseStreamJob(job);
    heads.resize(got);
    int n = 0;
    // Each search starts one character past the last hit, so no request is counted twice.
    for (size_t at = heads.find("GET "); at != std::string::npos; at = heads.find("GET ", at + 1))
        ++n;
    return n;
}

// Two pins reading 200 KiB apart, far more than is kept behind one read but
// well inside the window: both are served by the one transfer, none refetches.
TEST(StreamJob, ReadersApartInsideTheWindowShareOneTransfer) {
    const auto& data = Env().data;
    // A file name of its own keeps the requests of other tests, which use data.bin, out of the
    // count at the end.
    testsupport::WriteBytes(Env().dir + "/apart.bin", data);
    HSMIJOB job = 0;
    std::u16string url = Env().server.WUrl("/files/apart.bin");
    ASSERT_EQ(smiInitStreamJob(&job, url.c_str(), 0, nullptr), S_OK);
    ASSERT_EQ(smiParameterOperate(job, SMI_PARAM_WINDOW, 512 << 10), S_OK);  // 32 KiB kept behind
    ASSERT_EQ(smiStartStreamJob(job), S_OK);
    constexpr LONGLONG kApart = 200 << 10;
    constexpr DWORD kPiece = 16 << 10;
    std::vector<unsigned char> buf(kPiece);
    // The two positions move on together, 200 KiB apart. With the 16 KiB piece they span 216 KiB,
    // which fits the 512 KiB window, so the low reader's bytes must still be there although the
    // high reader is far ahead. The loop ends when the high position passes the file's end, and
    // its last read may be short, hence SMI_READ_END is allowed.
    for (LONGLONG low = 0; low + kApart < static_cast<LONGLONG>(data.size()); low += kPiece) {
        for (LONGLONG pos : {low, low + kApart}) {
            DWORD got = 0;
            HRESULT hr = smiReadData(job, buf.data(), pos, kPiece, &got);
            ASSERT_TRUE(hr == SMI_READ_OK || hr == SMI_READ_END) << pos;
            ASSERT_EQ(0, std::memcmp(buf.data(), data.data() + pos, got)) << pos;
        }
    }
    EXPECT_EQ(smiCloseStreamJob(job), S_OK);
    // Any further GET would mean that one of the readers had forced the transfer to start again.
    EXPECT_EQ(1, RequestsFor("/files/apart.bin"));
}

}  // namespace
