// The shared components (allocator, seeking pass-through) a pin needs.
#pragma once

#include "baseclasses/combase.h"

// Through the module's component manager; a module that was never handed one
// (a plain COM server) makes its own copy, so it still connects and seeks.
HRESULT CreateSharedPart(REFCLSID rclsid, LPUNKNOWN pUnkOuter, REFIID riid, void** ppv);
