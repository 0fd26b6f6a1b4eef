// Loads like the component manager library but offers none of its exports.
#include "win32/types.h"

RAVO_EXPORT int Plovex_NotTheManager() { return 1; }
