/*
 * Decides whether a URL means the network or a local file, and supplies the libcurl set-up, file
 * opening and error mapping that transfers and sources build on. Classify comes first: its kind
 * selects the path, and its location is what SetCommonOptions or OpenRegularFile then receives.
 * Failures of libcurl, HTTP and the file system all end up as HRESULTs.
 */
#include "net_common.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "win32/file.h"
#include "win32/text.h"

namespace wirewarden {
namespace {

// Folds ASCII letters of s only, so the prefix must be given in lower case.
bool StartsWithNoCase(const std::string& s, const char* prefix) {
    size_t n = std::char_traits<char>::length(prefix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// The path of a file: URL, percent-decoded.
bool FileUrlPath(const std::string& url, std::string* path) {
    CURLU* u = curl_url();
    if (!u) return false;
    bool ok = false;
    char* p = nullptr;
    // Decoding turns "a%20b" into "a b". An empty path counts as failure.
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_PATH, &p, CURLU_URLDECODE) == CURLUE_OK && p && *p) {
        path->assign(p);
        ok = true;
    }
    // Reached on success and failure alike; the path was copied out before its libcurl buffer is
    // freed.
    curl_free(p);
    curl_url_cleanup(u);
    return ok;
}

}  // namespace

Target Classify(LPCWSTR url) {
    Target t;
    if (!url || !*url) return t;
    std::string s = win32::Narrow(url);
    if (StartsWithNoCase(s, "http:") || StartsWithNoCase(s, "https:")) {
        t.kind = UrlKind::Remote;
        t.location = s;
        return t;
    }
    if (StartsWithNoCase(s, "file:")) {
        EnsureCurl();
        // A URL that cannot be parsed keeps the kind Unsupported.
        if (FileUrlPath(s, &t.location)) t.kind = UrlKind::Local;
        return t;
    }
    size_t colon = s.find("://");
    if (colon != std::string::npos && colon > 1) return t;  // another scheme
    char native[4096];
    win32::NativePath(s.c_str(), native, sizeof native);
    if (!native[0]) return t;
    t.kind = UrlKind::Local;
    t.location = native;
    return t;
}

void EnsureCurl() {
    static std::once_flag once;
    // Threads that arrive during the first call wait until the set-up is done.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void SetCommonOptions(CURL* easy, const std::string& url, DWORD connectTimeoutMs) {
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    // Keeps libcurl from using signals for time-outs, which would disturb a program with several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    // Redirects may not lead a remote URL to the local file system.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // The option list is variadic, so the argument must really be a long.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeoutMs));
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "Wirewarden/1.0");
}

HRESULT FromCurl(CURLcode code) {
    switch (code) {
        case CURLE_OK:
            return S_OK;
        case CURLE_OPERATION_TIMEDOUT:
            return kTimeout;
        case CURLE_PARTIAL_FILE:
            return kTruncated;
        case CURLE_OUT_OF_MEMORY:
            return E_OUTOFMEMORY;
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return kUnknownProtocol;
        case CURLE_ABORTED_BY_CALLBACK:
            return E_ABORT;
        default:
            return E_FAIL;
    }
}

HRESULT FromHttpStatus(long status) {
    if (status < 400) return S_OK;
    if (status == 404 || status == 410) return kNotFound;
    if (status == 401 || status == 403) return E_ACCESSDENIED;
    return E_FAIL;
}

std::string ResponseHeader(CURL* easy, const char* name) {
    struct curl_header* h = nullptr;
    // Index 0 takes the first header of that name and -1 the last request in the redirect chain.
    // The value belongs to the handle, hence the copy.
    if (curl_easy_header(easy, name, 0, CURLH_HEADER, -1, &h) != CURLHE_OK || !h || !h->value)
        return std::string();
    return std::string(h->value);
}

HRESULT OpenRegularFile(const std::string& path, int* fd, LONGLONG* size) {
    *fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (*fd < 0) return errno == EACCES ? E_ACCESSDENIED : kNotFound;
    struct stat st;
    // Opening a folder read-only succeeds, so it is refused here. Asking the descriptor, not the
    // path, ties type and size to the file that will be read.
    if (fstat(*fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(*fd);
        *fd = -1;
        return kNotFound;
    }
    *size = st.st_size;
    return S_OK;
}

}  // namespace wirewarden
