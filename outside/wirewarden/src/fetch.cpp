// Whole-resource fetch into the caller's buffer, telling it how to grow.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "http_client.h"
#include "net_common.h"
#include "wirewarden/wirewarden.h"
#include "win32/text.h"

using namespace wirewarden;

namespace {

// A request whose needed size reaches this value is marked SMI_FETCH_NO_GROWTH in TooSmall; the
// fetch itself does not refuse it.
constexpr LONGLONG kLibraryLimit = 0x40000000;  // 1 GiB: no buffer grows past this

// Reports a short buffer through the size field and a status built from flags. A known 5000-byte
// resource stores 5000 and returns SMI_FETCH_MORE_DATA without the doubling flag; an unknown
// length with a 1000-byte buffer stores 1000 and adds SMI_FETCH_DOUBLE.
HRESULT TooSmall(LONGLONG needed, bool known, LONGLONG* size) {
    *size = needed;
    HRESULT status = SMI_FETCH_MORE_DATA;
    if (!known) status |= SMI_FETCH_DOUBLE;
    if (needed >= kLibraryLimit) status |= SMI_FETCH_NO_GROWTH;
    return status;
}

// Cuts the text to fit and terminates it: capacity 4 turns "video/mp4" into "vid". A null buffer
// or zero capacity skips the copy.
void CopyText(char* out, UINT_PTR capacity, const std::string& text) {
    if (!out || capacity == 0) return;
    size_t n = std::min<size_t>(text.size(), capacity - 1);
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

HRESULT FetchLocal(const std::string& path, SMI_FETCH_REQUEST* rq, LONGLONG capacity) {
    int fd = -1;
    LONGLONG fileSize = 0;
    HRESULT hr = OpenRegularFile(path, &fd, &fileSize);
    if (FAILED(hr)) return hr;
    // Checked before any read, so the caller's buffer stays untouched when it is too small. A file
    // of exactly the capacity fits.
    if (fileSize > capacity) {
        ::close(fd);
        return TooSmall(fileSize, true, rq->size);
    }
    LONGLONG done = 0;
    auto* out = static_cast<char*>(rq->data);
    while (done < fileSize) {
        // Asks for just the remainder at offset done, so a short read resumes where it stopped.
        ssize_t n = ::pread(fd, out + done, static_cast<size_t>(fileSize - done), done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    ::close(fd);
    *rq->size = done;
    return S_OK;
}

}  // namespace

RAVO_EXPORT HRESULT smiFetchResource(SMI_FETCH_REQUEST* rq) {
    if (!rq || !rq->url || !rq->size) return E_POINTER;
    // The size field works both ways: buffer capacity on entry, bytes delivered or bytes needed on
    // return.
    LONGLONG capacity = *rq->size;
    if (capacity < 0) return E_INVALIDARG;
    // Null data is accepted with capacity 0, which lets a caller ask for the size first.
    if (capacity > 0 && !rq->data) return E_POINTER;
    Target target = Classify(rq->url);
    if (target.kind == UrlKind::Local) return FetchLocal(target.location, rq, capacity);
    if (target.kind != UrlKind::Remote) return kUnknownProtocol;

    // The content type buffer also works both ways. Its Accept text is copied out here, before the
    // answer's type overwrites it, and strnlen bounds text without a terminator.
    std::string accept;
    if (rq->contentType && rq->contentTypeSize)
        accept.assign(rq->contentType, strnlen(rq->contentType, rq->contentTypeSize));
    LONGLONG received = 0;
    bool overflow = false;
    auto* out = static_cast<char*>(rq->data);
    HttpAnswer answer;
    HRESULT hr = RunHttp(
        target.location, accept, nullptr, 0,
        [&](const char* data, size_t n, const HttpAnswer& a) {
            // An announced length past the buffer stops at once.
            if (a.length > capacity || received + static_cast<LONGLONG>(n) > capacity) {
                overflow = true;
                return false;
            }
            std::memcpy(out + received, data, n);
            received += static_cast<LONGLONG>(n);
            return true;
        },
        &answer);
    if (FAILED(hr)) return hr;
    // A stop by the callback comes back as S_FALSE, which FAILED does not catch, so this flag
    // separates it from success.
    if (overflow) {
        if (answer.length > capacity) return TooSmall(answer.length, true, rq->size);
        return TooSmall(capacity, false, rq->size);
    }
    *rq->size = received;
    CopyText(rq->contentType, rq->contentTypeSize, answer.contentType);
    CopyText(rq->protocolInfo, rq->protocolInfoSize, answer.features);
    return S_OK;
}
