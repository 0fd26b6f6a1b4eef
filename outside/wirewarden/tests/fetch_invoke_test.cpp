// Whole-resource fetch with its growth flags, and URL invocation.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "net_env.h"

using namespace nettest;

namespace {

struct Fetch {
    std::vector<char> buffer;
    LONGLONG size;
    char type[128] = "*/*";
    char info[512] = {};
    std::u16string url;
    SMI_FETCH_REQUEST rq;

    Fetch(const std::string& u, size_t capacity) : buffer(capacity), size(capacity), url(Wide(u)) {
        rq = SMI_FETCH_REQUEST{url.c_str(), 0, 0, buffer.data(), &size, type, 128, info, 512};
    }
    HRESULT Run() { return smiFetchResource(&rq); }
};

TEST(FetchResource, WholeResourceWithTypeAndProtocolInformation) {
    const auto& data = Env().data;
    // Ten spare bytes show that size comes back as the resource's length and not as the capacity.
    // The local fetch below has no spare byte, so an exact fit must count as success and not as a
    // call for more room.
    Fetch f(Env().server.Url("/files/data.bin"), data.size() + 10);
    ASSERT_EQ(f.Run(), S_OK);
    ASSERT_EQ(f.size, static_cast<LONGLONG>(data.size()));
    EXPECT_EQ(0, std::memcmp(f.buffer.data(), data.data(), data.size()));
    EXPECT_STREQ(f.type, "application/octet-stream");
    EXPECT_STREQ(f.info, "DLNA.ORG_OP=01");

    Fetch local(Env().dir + "/data.bin", data.size());
    ASSERT_EQ(local.Run(), S_OK);
    EXPECT_EQ(local.size, static_cast<LONGLONG>(data.size()));
    EXPECT_EQ(0, std::memcmp(local.buffer.data(), data.data(), data.size()));
}

TEST(FetchResource, GrowsAsTheLibraryAsksAndStopsAtItsLimit) {
    const auto& data = Env().data;
    struct Case {
        const char* label;
        std::string url;
        HRESULT first;
        LONGLONG size;
    };
    // Each case starts with 1 MiB, too little for the 6292233 bytes of data.bin. Where the length
    // is known, size comes back as the full need and one larger buffer is enough. A chunked answer
    // carries no length, so size stays at 1 MiB and the double flag leaves the next step to the
    // caller.
    const Case cases[] = {
        {"known length", Env().server.Url("/files/data.bin"), SMI_FETCH_MORE_DATA,
         static_cast<LONGLONG>(data.size())},
        {"through redirects", Env().server.Url("/redirect/2/files/data.bin"), SMI_FETCH_MORE_DATA,
         static_cast<LONGLONG>(data.size())},
        {"chunked", Env().server.Url("/chunked/data.bin"), SMI_FETCH_MORE_DATA | SMI_FETCH_DOUBLE,
         1 << 20},
        {"local", Env().dir + "/data.bin", SMI_FETCH_MORE_DATA, static_cast<LONGLONG>(data.size())},
        {"past the library's limit", Env().server.Url("/hugelength/3000000000"),
         SMI_FETCH_MORE_DATA | SMI_FETCH_NO_GROWTH, 3000000000LL},
    };
    for (const auto& c : cases) {
        Fetch f(c.url, 1 << 20);
        HRESULT hr = f.Run();
        EXPECT_EQ(hr, c.first) << c.label;
        EXPECT_EQ(f.size, c.size) << c.label;
        // Grow like a caller would, with a cap, and fetch again.
        int rounds = 0;
        // A known length needs one round. Chunked data goes from 1 to 2, 4 and then 8 MiB, three
        // rounds, so the cap of eight only ends a loop that makes no headway.
        while ((hr & SMI_FETCH_MORE_DATA) && !(hr & SMI_FETCH_NO_GROWTH) && rounds++ < 8) {
            if (hr & SMI_FETCH_DOUBLE) f.size *= 2;
            f.buffer.resize(f.size);
            // The resize may move the storage, so the request has to be aimed at the new address
            // before the next run. size needs no such step: rq holds its address, and its value is
            // already the new capacity.
            f.rq.data = f.buffer.data();
            hr = f.Run();
        }
        // With no growth allowed there is no content to compare; the flags and the reported
        // 3000000000 were checked above.
        if (hr & SMI_FETCH_NO_GROWTH) continue;
        ASSERT_EQ(hr, S_OK) << c.label;
        ASSERT_EQ(f.size, static_cast<LONGLONG>(data.size())) << c.label;
        EXPECT_EQ(0, std::memcmp(f.buffer.data(), data.data(), data.size())) << c.label;
    }
}

TEST(FetchResource, FailuresAreNegative) {
    const std::pair<std::string, HRESULT> cases[] = {
        {Env().server.Url("/files/missing.bin"), static_cast<HRESULT>(0x80070002u)},
        {Env().server.Url("/status/500"), E_FAIL},
        {Env().server.Url("/truncate/data.bin"), static_cast<HRESULT>(0x80070026u)},
        {Env().server.Url("/hugelength/99999999999999999999999"), E_FAIL},  // no length at all
        {"http://127.0.0.1:1/x", E_FAIL},
        {Env().dir + "/missing.bin", static_cast<HRESULT>(0x80070002u)},
        {"gopher://127.0.0.1/x", static_cast<HRESULT>(0x800C000Du)},
    };
    for (const auto& [url, code] : cases) {
        // 8 MiB is more than data.bin needs, so lack of room cannot stand in for the failure that
        // a case expects.
        Fetch f(url, 8 << 20);
        EXPECT_EQ(f.Run(), code) << url;
    }
    EXPECT_EQ(smiFetchResource(nullptr), E_POINTER);
    Fetch f(Env().server.Url("/files/small.bin"), 16);
    // The rest of the request stays valid, so E_POINTER can only come from the missing buffer.
    f.rq.data = nullptr;
    EXPECT_EQ(f.Run(), E_POINTER);
}

// The context handed to smiInvokeUrl. The callback fills it on another thread under mu, so it has
// to live until the answer has come.
struct Answer {
    std::mutex mu;
    std::condition_variable cv;
    int calls = 0;
    std::string text;
    int length = 0;
    std::thread::id thread;

    static int STDMETHODCALLTYPE Callback(const char* answer, int length, void* context) {
        auto* a = static_cast<Answer*>(context);
        std::lock_guard<std::mutex> lk(a->mu);
        ++a->calls;
        a->length = length;
        if (answer && length >= 0) a->text.assign(answer, static_cast<size_t>(length));
        a->thread = std::this_thread::get_id();
        // Notifying while mu is still held keeps Wait from returning, and the test from destroying
        // cv, before this call is through with it.
        a->cv.notify_all();
        return 0;
    }
    bool Wait() {
        std::unique_lock<std::mutex> lk(mu);
        // The predicate covers an answer that came before the wait began as well as spurious
        // wake-ups. Ten seconds without a call gives false.
        return cv.wait_for(lk, std::chrono::seconds(10), [&] { return calls > 0; });
    }
};

TEST(InvokeUrl, CallsBackOnceOnALibraryThread) {
    Answer a;
    std::u16string url = Env().server.WUrl("/echo");
    ASSERT_EQ(smiInvokeUrl(url.c_str(), "hello", 5, &Answer::Callback, &a), S_OK);
    ASSERT_TRUE(a.Wait());
    // The echo answers with the posted length, a space and the body: 1 + 1 + 5 characters make the
    // length of 7.
    EXPECT_EQ(a.text, "5 hello");
    EXPECT_EQ(a.length, 7);
    EXPECT_NE(a.thread, std::this_thread::get_id());
    // Leaves time for a wrong second call to show up in the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(a.calls, 1);

    Answer get;
    url = Env().server.WUrl("/files/small.bin");
    ASSERT_EQ(smiInvokeUrl(url.c_str(), nullptr, 0, &Answer::Callback, &get), S_OK);
    ASSERT_TRUE(get.Wait());
    EXPECT_EQ(get.length, 5000);
}

TEST(InvokeUrl, FailureArrivesAsANegativeLength) {
    Answer a;
    std::u16string url = Env().server.WUrl("/status/404");
    // S_OK says only that the invocation was taken on; the server's 404 comes later, through the
    // callback.
    ASSERT_EQ(smiInvokeUrl(url.c_str(), "x", 1, &Answer::Callback, &a), S_OK);
    ASSERT_TRUE(a.Wait());
    EXPECT_EQ(a.length, static_cast<int>(0x80070002u));
    EXPECT_EQ(a.calls, 1);
    // Refused at once: no callback at all.
    Answer none;
    EXPECT_EQ(smiInvokeUrl(nullptr, nullptr, 0, &Answer::Callback, &none), E_POINTER);
    EXPECT_EQ(smiInvokeUrl(u"/local/file", nullptr, 0, &Answer::Callback, &none),
              static_cast<HRESULT>(0x800C000Du));
    EXPECT_EQ(none.calls, 0);
}

// The process may end right after an answer: the library's thread is done by
// then (it is still inside the callback when the probe's main returns).
TEST(InvokeUrl, ThreadsEndBeforeTheProcessDoes) {
    char self[4096] = {};
    // readlink writes no terminator. The zeroed array and the one byte held back supply it.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string probe =
        std::filesystem::path(self).parent_path() / "wirewarden_invoke_exit_probe";
    // Error output is folded into the pipe, so a stray message from the probe breaks the exact
    // comparison below.
    const std::string command = probe + " " + Env().server.Url("/files/small.bin") + " 2>&1";
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string text;
    char buf[256];
    while (size_t n = fread(buf, 1, sizeof buf, out)) text.append(buf, n);
    EXPECT_EQ(pclose(out), 0) << text;
    EXPECT_EQ(text, "answered\nthread ended\n");
}

// A server that sends a byte now and then never trips the stall limit; each
// call still ends with a time-out by its own limit.
TEST(CallLimit, TrickleEndsFetchAndInvocationWithATimeout) {
    // Has to be set before both calls and is removed at the end, so that later tests in this
    // process run without it. Two calls of 1.5 s take about 3 s, well under the 8 s checked last.
    setenv("WIREWARDEN_CALL_LIMIT_MS", "1500", 1);
    const auto begin = std::chrono::steady_clock::now();
    Fetch f(Env().server.Url("/trickle/500"), 8 << 20);
    EXPECT_EQ(f.Run(), static_cast<HRESULT>(0x800705B4u));
    Answer a;
    std::u16string url = Env().server.WUrl("/trickle/500");
    ASSERT_EQ(smiInvokeUrl(url.c_str(), nullptr, 0, &Answer::Callback, &a), S_OK);
    ASSERT_TRUE(a.Wait());
    EXPECT_EQ(a.length, static_cast<int>(0x800705B4u));
    unsetenv("WIREWARDEN_CALL_LIMIT_MS");
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(8));
}

}  // namespace
