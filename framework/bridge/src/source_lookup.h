// Source filters for a URL from the host registry: the protocol's extension
// map, the extension's media type entry, the check bytes under
// MEDIATYPE_Stream, and the stock sources as fallbacks.
#pragma once

#include <string>

#include "ravoledger/result_list.h"

namespace hostbridge {

// protocol: the text before a first colon that is followed by two
// backslashes; extension: from the last dot, dot included. Both lower case.
void SplitUrl(const WCHAR* url, std::u16string* protocol, std::u16string* extension);

// Appends the items for the URL; fills the types the registry gives and
// sets *flag to 1 when it is given. E_OUTOFMEMORY when an item cannot be made.
HRESULT FindSources(const WCHAR* url, GUID* majorType, GUID* subtype, DWORD* flag,
                    ledger::ResultList* items);

}  // namespace hostbridge
