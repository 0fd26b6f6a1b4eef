// Items from the monikers of the filter mapper or the device enumerator.
#pragma once

#include "com/moniker.h"
#include "ravoledger/result_list.h"

namespace hostbridge {

// Walks the monikers in order and appends one item per usable moniker. With
// a minimum merit above MERIT_DO_NOT_USE the device categories are left out.
// Stops quietly when memory runs out.
void AppendMonikerItems(IEnumMoniker* monikers, DWORD merit, ledger::ResultList* items);

// The merit of a filter data block: the 32-bit value at offset 4, or the
// fallback when the block is shorter than that.
DWORD MeritOf(const BYTE* data, size_t size, DWORD fallback);

}  // namespace hostbridge
