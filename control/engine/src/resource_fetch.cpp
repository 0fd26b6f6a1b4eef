// The one growing fetch loop behind still images, images, subtitles and
// session descriptions.
#include "resource_fetch.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "wirewarden/wirewarden.h"

// Repeats one fetch into a growing block until the library stops asking for room, the limit is
// reached or memory runs out. The caller gets the library's last answer along with the block, so
// the data may be partial when that is not S_OK. A failed first allocation returns with *out
// untouched.
HRESULT FetchWhole(LPCWSTR url, const char* acceptType, FetchedResource* out, char* protocolInfo,
                   int protocolInfoSize, LONGLONG firstBlock, LONGLONG largestBlock) {
    LONGLONG capacity = std::min(firstBlock, largestBlock);
    auto* block = static_cast<BYTE*>(std::malloc(static_cast<size_t>(capacity)));
    if (!block) return E_OUTOFMEMORY;
    HRESULT hr;
    LONGLONG size;
    for (;;) {
        // The library writes its reply over contentType and size, so both are set afresh for each
        // try.
        std::snprintf(out->contentType, sizeof out->contentType, "%s", acceptType);
        size = capacity;
        SMI_FETCH_REQUEST rq{url,
                             0,
                             0,
                             block,
                             &size,
                             out->contentType,
                             sizeof out->contentType,
                             protocolInfo,
                             protocolInfo ? static_cast<UINT_PTR>(protocolInfoSize) : 0};
        hr = smiFetchResource(&rq);
        const bool more = hr > 0 && (hr & SMI_FETCH_MORE_DATA) && !(hr & SMI_FETCH_NO_GROWTH);
        if (!more) break;
        const LONGLONG wanted =
            std::min((hr & SMI_FETCH_DOUBLE) ? capacity * 2 : size, largestBlock);
        // From 8 MiB, doubling gives 16, 32, 64 and 128 MiB; at that limit wanted equals capacity
        // and the loop ends.
        if (wanted <= capacity) break;
        auto* grown = static_cast<BYTE*>(std::realloc(block, static_cast<size_t>(wanted)));
        // A failed realloc leaves the old block valid, so it is still handed out.
        if (!grown) break;
        block = grown;
        capacity = wanted;
    }
    out->contentType[sizeof out->contentType - 1] = 0;
    size = std::clamp<LONGLONG>(size, 0, capacity);
    // Size 0 is left alone, since realloc to zero bytes may free the block.
    if (hr == S_OK && size > 0 && size < capacity) {
        if (auto* shrunk = static_cast<BYTE*>(std::realloc(block, static_cast<size_t>(size)))) {
            block = shrunk;
            capacity = size;
        }
    }
    out->data = block;
    out->size = size;
    out->capacity = capacity;
    return hr;
}
