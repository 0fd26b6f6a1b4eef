// Code page transcoding behind MultiByteToWideChar / WideCharToMultiByte.
#pragma once

#include <string>
#include <string_view>

#include "win32/types.h"

namespace win32::text {

enum class Outcome { Clean, Replaced, UnknownPage };

// "ANSI", OEM and UTF-8 pages are UTF-8 here.
bool IsUtf8Page(UINT codePage);
// The iconv name of a Windows code page, or null when we have none.
const char* IconvName(UINT codePage);
// Bytes of one code unit for the pages whose terminator is wider than a byte.
size_t TerminatorWidth(UINT codePage);

Outcome DecodePage(UINT codePage, std::string_view in, std::u16string& out);
// Characters the page cannot hold become defaultChar ("?" when null).
Outcome EncodePage(UINT codePage, std::u16string_view in, std::string& out,
                   const char* defaultChar);

// HZ (RFC 1843) over GB2312.
Outcome DecodeHz(std::string_view in, std::u16string& out);
Outcome EncodeHz(std::u16string_view in, std::string& out, const char* defaultChar);

}  // namespace win32::text
