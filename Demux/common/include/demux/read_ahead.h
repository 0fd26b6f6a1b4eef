// Serves a parser's small positional reads from one large aligned read of
// the upstream reader: a parser that reads a packet in several pieces then
// costs one upstream request per window instead of several per packet.
#pragma once

#include <vector>

#include "demux/reader_holder.h"

namespace demux {

// Not locked: one reading thread at a time (the pull thread, or the
// application thread while the pull thread is paused or stopped).
class CReadAhead {
public:
    static constexpr LONG kWindow = 1 << 20;
    static constexpr LONG kAlign = 1 << 16;

    // Reads length bytes at position into buffer. A window that cannot be
    // filled falls back to the exact read, whose answer is returned, so the
    // reader's failures reach the caller as they happened.
    HRESULT Read(CReaderHolder* holder, LONGLONG fileLength, LONGLONG position, LONG length,
                 BYTE* buffer);
    // Forgets the window (a flush or a seek; the source may have changed).
    void Invalidate() { m_have = 0; }

private:
    std::vector<BYTE> m_window;
    LONGLONG m_start = 0;
    LONG m_have = 0;
};

}  // namespace demux
