// URL invocation: the request runs on a thread of the library, which calls
// the caller back once with the answer or a failure code.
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
    HRESULT hr = RunHttp(inv->url, "*/*", inv->post ? inv->data.data() : nullptr, inv->data.size(),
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

}  // namespace

RAVO_EXPORT HRESULT smiInvokeUrl(LPCWSTR url, const void* data, DWORD dataSize,
                                 SMI_INVOKE_CALLBACK callback, void* context) {
    if (!url || !callback || (!data && dataSize)) return E_POINTER;
    Target target = Classify(url);
    if (target.kind != UrlKind::Remote) return kUnknownProtocol;
    auto* inv = new (std::nothrow) Invocation{target.location, {}, data != nullptr, callback, context};
    if (!inv) return E_OUTOFMEMORY;
    try {
        if (data) inv->data.assign(static_cast<const char*>(data), static_cast<const char*>(data) + dataSize);
        std::thread(Run, inv).detach();
    } catch (...) {
        delete inv;
        return E_OUTOFMEMORY;
    }
    return S_OK;
}
