// Per-module globals of the base classes (hidden, so each module has its own).
#pragma once

#include "interfaces/ravoledger.h"

namespace ravo_module {
// The last manager DllSetComManager handed over; no reference is held.
extern IRavoledger* g_pManager;
extern LONG g_cServerLocks;
}  // namespace ravo_module
