/*
 * Serves small reads from a memory window that is filled by larger aligned reads. Read tries the
 * window first, refills it when the request is at most half a window long and lies inside a known
 * file length, and reads straight into the caller's buffer when the window still does not cover
 * the range.
 */
#include "demux/read_ahead.h"

#include <algorithm>
#include <cstring>

namespace demux {

HRESULT CReadAhead::Read(CReaderHolder* holder, LONGLONG fileLength, LONGLONG position, LONG length,
                         BYTE* buffer) {
    if (!holder || !buffer || position < 0 || length < 0) return E_POINTER;
    if (length == 0) return S_OK;
    LONGLONG got = 0;
    LONG n = 0;
    const bool inside = m_have > 0 && position >= m_start &&
                        position + length <= m_start + static_cast<LONGLONG>(m_have);
    if (!inside && length <= kWindow / 2 && fileLength > 0 && position + length <= fileLength) {
        const LONGLONG start = position - position % kAlign;
        const LONG want = static_cast<LONG>(std::min<LONGLONG>(kWindow, fileLength - start));
        if (m_window.size() < static_cast<size_t>(kWindow)) m_window.resize(kWindow);
        // Emptied before the read overwrites the bytes, so a failed or short read leaves no stale
        // range behind.
        m_have = 0;
        // Rounding the start down can push the end of the request out of the window; the direct
        // read then serves it.
        if (want >= position + length - start &&
            holder->SyncRead(start, want, m_window.data(), &got, &n) == S_OK && n == want) {
            m_start = start;
            m_have = want;
        }
    }
    if (m_have > 0 && position >= m_start &&
        position + length <= m_start + static_cast<LONGLONG>(m_have)) {
        memcpy(buffer, m_window.data() + (position - m_start), static_cast<size_t>(length));
        return S_OK;
    }
    HRESULT hr = holder->SyncRead(position, length, buffer, &got, &n);
    if (hr == S_OK && n != length) hr = E_FAIL;
    return hr;
}

}  // namespace demux
