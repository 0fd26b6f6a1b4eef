// URL invocation: the request runs on a thread of the library, which calls
// the caller back once with the answer or a failure code.
#include <atomic>
#include <cstdlib>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http_client.h"
#include "net_common.h"
#include "wirewarden/wirewarden.h"

using namespace wirewarden;

namespace {

constexpr size_t kAnswerLimit = 16u << 20;

struct Invocation {
    std::string url;
    std::vector<char> data;
    bool post;
    SMI_INVOKE_CALLBACK callback;
    void* context;
};

void Run(Invocation* inv) {
    std::string answer;
    bool tooLong = false;
    HttpAnswer head;
    HRESULT hr = RunHttp(
        inv->url, "*/*", inv->post ? inv->data.data() : nullptr, inv->data.size(),
        [&](const char* data, size_t n, const HttpAnswer&) {
            if (answer.size() + n > kAnswerLimit) {
                tooLong = true;
                return false;
            }
            answer.append(data, n);
            return true;
        },
        &head);
    if (tooLong) hr = E_OUTOFMEMORY;
    if (FAILED(hr))
        inv->callback(nullptr, static_cast<int>(hr), inv->context);
    else
        inv->callback(answer.c_str(), static_cast<int>(answer.size()), inv->context);
    delete inv;
}

// The library's invocation threads. They are joined when the process ends
// (or the library goes), so that none still runs or holds per-thread state
// then; finished ones are joined at the next invocation. The exit handler is
// registered after libcurl's TLS library set itself up, so it runs before
// that library's own clean-up, which would strand a running thread's state.
struct Running {
    std::thread thread;
    std::atomic<bool> done{false};
};
std::mutex g_runningLock;
std::list<Running>* g_running = nullptr;  // made on first use
bool g_unloading = false;

void JoinInvocations();

HRESULT StartInvocation(Invocation* inv) {
    std::lock_guard<std::mutex> hold(g_runningLock);
    if (g_unloading) return E_FAIL;
    if (!g_running) {
        EnsureCurl();
        g_running = new std::list<Running>;
        std::atexit(JoinInvocations);
    }
    for (auto it = g_running->begin(); it != g_running->end();) {
        if (!it->done) {
            ++it;
            continue;
        }
        it->thread.join();
        it = g_running->erase(it);
    }
    auto r = g_running->emplace(g_running->end());
    try {
        r->thread = std::thread([inv, r] {
            Run(inv);
            r->done = true;
        });
    } catch (...) {
        g_running->erase(r);
        throw;
    }
    return S_OK;
}

__attribute__((destructor)) void JoinInvocations() {
    std::list<Running>* running;
    {
        std::lock_guard<std::mutex> hold(g_runningLock);
        g_unloading = true;
        running = g_running;
        g_running = nullptr;
    }
    if (!running) return;
    for (Running& r : *running) r.thread.join();
    delete running;
}

}  // namespace

RAVO_EXPORT HRESULT smiInvokeUrl(LPCWSTR url, const void* data, DWORD dataSize,
                                 SMI_INVOKE_CALLBACK callback, void* context) {
    if (!url || !callback || (!data && dataSize)) return E_POINTER;
    Target target = Classify(url);
    if (target.kind != UrlKind::Remote) return kUnknownProtocol;
    auto* inv =
        new (std::nothrow) Invocation{target.location, {}, data != nullptr, callback, context};
    if (!inv) return E_OUTOFMEMORY;
    try {
        if (data)
            inv->data.assign(static_cast<const char*>(data),
                             static_cast<const char*>(data) + dataSize);
        const HRESULT hr = StartInvocation(inv);
        if (FAILED(hr)) delete inv;
        return hr;
    } catch (...) {
        delete inv;
        return E_OUTOFMEMORY;
    }
}
