/*
 * Serves a stream job from a regular file through one descriptor, owned from Open until the
 * destructor. Reads name their own offset, so they share no file position. The size is taken once
 * at opening.
 */
#include "local_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "com/com.h"
#include "net_common.h"
#include "wirewarden/wirewarden.h"

namespace wirewarden {

HRESULT LocalSource::Open(const std::string& path, std::unique_ptr<Source>* out) {
    int fd = -1;
    LONGLONG fileSize = 0;
    HRESULT hr = OpenRegularFile(path, &fd, &fileSize);
    if (FAILED(hr)) return hr;
    out->reset(new (std::nothrow) LocalSource(fd, fileSize));
    // No object took over the descriptor, so it is closed here.
    if (!*out) {
        ::close(fd);
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

LocalSource::~LocalSource() { ::close(fd_); }

HRESULT LocalSource::Read(BYTE* buffer, LONGLONG position, DWORD length, DWORD* got, bool, DWORD) {
    *got = 0;
    // Checked once on entry; a read already under way runs on.
    if (exited_) return SMI_READ_FAILED;
    while (*got < length) {
        ssize_t n = ::pread(fd_, buffer + *got, length - *got, position + *got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return SMI_READ_FAILED;
        }
        // The count stays valid at the end: 50 bytes asked at position 80 of a 100-byte file give
        // 20 and SMI_READ_END.
        if (n == 0) return SMI_READ_END;
        *got += static_cast<DWORD>(n);
    }
    return SMI_READ_OK;
}

HRESULT LocalSource::Size(LONGLONG* total, LONGLONG* buffered) {
    if (total) *total = size_;
    if (buffered) *buffered = size_;
    return S_OK;
}

HRESULT LocalSource::SeekTime(double milliseconds) {
    // A file carries no time map of its own; only the start is known.
    return milliseconds <= 0 ? S_OK : E_NOTIMPL;
}

}  // namespace wirewarden
