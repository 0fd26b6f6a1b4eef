// Whole resources through the outside network library: one malloc'd block
// grown while the library asks for more room.
#pragma once

#include "win32/types.h"

// What a fetch left: the block (free() it), the bytes in it and the
// content type the library reported.
struct FetchedResource {
    BYTE* data = nullptr;
    LONGLONG size = 0;
    LONGLONG capacity = 0;
    char contentType[128] = {};
};

constexpr LONGLONG kFetchFirstBlock = 8LL << 20;
constexpr LONGLONG kFetchLargestBlock = 128LL << 20;

// Fetches url asking for acceptType, starting with firstBlock bytes and
// growing (doubling on the library's flag) while it reports more data and
// the block stays within largestBlock. Answers the library's final answer;
// on S_OK the block is trimmed to its size. The block is left in *out
// whatever the answer.
HRESULT FetchWhole(LPCWSTR url, const char* acceptType, FetchedResource* out,
                   char* protocolInfo = nullptr, int protocolInfoSize = 0,
                   LONGLONG firstBlock = kFetchFirstBlock,
                   LONGLONG largestBlock = kFetchLargestBlock);
