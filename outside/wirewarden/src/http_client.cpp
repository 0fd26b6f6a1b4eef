/*
 * Performs one blocking HTTP transfer with libcurl and hands the body to a callback piece by
 * piece. RunHttp keeps a Context on its stack; OnWrite, called from inside curl_easy_perform,
 * fills the answer before the first body bytes and notes in the Context why it ended a transfer.
 * Those notes are judged ahead of libcurl's own result, because a write callback that returns a
 * short count shows up there as a mere write error.
 */
#include "http_client.h"

#include <cstdlib>

namespace wirewarden {
namespace {

constexpr DWORD kConnectTimeoutMs = 20000;
constexpr long kStallSeconds = 30;  // a transfer that stops moving this long fails
// A trickle keeps a transfer above the stall limit for ever: every call ends
// by this limit. WIREWARDEN_CALL_LIMIT_MS shortens it for tests.
constexpr long kCallLimitMs = 120000;

// An unset, non-numeric, zero or negative value falls back to the default; "2500" gives 2500 ms.
long CallLimitMs() {
    const char* text = std::getenv("WIREWARDEN_CALL_LIMIT_MS");
    const long ms = text ? std::atol(text) : 0;
    return ms > 0 ? ms : kCallLimitMs;
}

struct Context {
    CURL* easy;
    // Borrowed, like the answer below; both must outlive the transfer.
    const std::function<bool(const char*, size_t, const HttpAnswer&)>* onData;
    HttpAnswer* answer;
    bool headers = false;
    bool stopped = false;
    bool refused = false;
    bool lengthUnreadable = false;  // a Content-Length that is no number
    LONGLONG received = 0;
};

void TakeHeaders(Context* c) {
    c->headers = true;
    curl_easy_getinfo(c->easy, CURLINFO_RESPONSE_CODE, &c->answer->status);
    curl_off_t length = -1;
    curl_easy_getinfo(c->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    c->answer->length = length;
    // libcurl gives -1 both for a missing length and for one it could not use. A header that is
    // present tells the second case apart.
    c->lengthUnreadable = length < 0 && !ResponseHeader(c->easy, "Content-Length").empty();
    const char* type = nullptr;
    // The string belongs to the easy handle and is null without a Content-Type, so it is copied
    // now.
    curl_easy_getinfo(c->easy, CURLINFO_CONTENT_TYPE, &type);
    c->answer->contentType = type ? type : "";
    c->answer->features = ResponseHeader(c->easy, "contentFeatures.dlna.org");
}

size_t OnWrite(char* data, size_t size, size_t count, void* user) {
    auto* c = static_cast<Context*>(user);
    size_t n = size * count;
    if (!c->headers) {
        TakeHeaders(c);
        // The body of an error answer never reaches onData; returning 0 for a non-empty block
        // makes libcurl end the transfer.
        if (c->answer->status >= 400) {
            c->refused = true;
            return 0;
        }
    }
    c->received += static_cast<LONGLONG>(n);
    if (!(*c->onData)(data, n, *c->answer)) {
        c->stopped = true;
        return 0;
    }
    return n;
}

}  // namespace

HRESULT RunHttp(const std::string& url, const std::string& accept, const void* post,
                size_t postSize,
                const std::function<bool(const char*, size_t, const HttpAnswer&)>& onData,
                HttpAnswer* answer) {
    EnsureCurl();
    CURL* easy = curl_easy_init();
    if (!easy) return E_OUTOFMEMORY;
    SetCommonOptions(easy, url, kConnectTimeoutMs);
    // Together with the next option this means less than one byte per second for 30 seconds.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, CallLimitMs());
    Context c{easy, &onData, answer};
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnWrite);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &c);
    struct curl_slist* headers = nullptr;
    if (!accept.empty()) headers = curl_slist_append(headers, ("Accept: " + accept).c_str());
    if (post) {
        // libcurl keeps this pointer without copying, so the caller's bytes must stay valid until
        // the transfer ends. The explicit size allows zero bytes in them.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, post);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postSize));
        headers = curl_slist_append(headers, "Content-Type: application/octet-stream");
    }
    if (headers) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    CURLcode rc = curl_easy_perform(easy);
    // An answer without a body may never call OnWrite. Its headers are read here, while the handle
    // still exists.
    if (!c.headers && rc == CURLE_OK) TakeHeaders(&c);
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
    // Checked first so that a refused answer yields its HTTP meaning, such as kNotFound for 404.
    if (c.refused || (c.headers && answer->status >= 400)) return FromHttpStatus(answer->status);
    if (c.stopped) return S_FALSE;
    if (rc == CURLE_OK && c.lengthUnreadable) return E_FAIL;
    // A body that ends before its announced length is not the resource.
    if (rc == CURLE_OK && answer->length >= 0 && c.received < answer->length) return kTruncated;
    return FromCurl(rc);
}

}  // namespace wirewarden
