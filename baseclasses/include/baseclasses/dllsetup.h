// Self-registration of a module built on the base classes: every template
// becomes an in-process server of the host registry, and every template with
// a filter setup record is also given to the filter mapper.
#pragma once

#include "baseclasses/combase.h"

// bRegister TRUE registers, FALSE unregisters. The first failure is answered.
HRESULT AMovieDllRegisterServer2(BOOL bRegister);

// The self-registration exports; write once, beside RAVO_COM_SERVER_EXPORTS().
#define RAVO_DLL_REGISTER_EXPORTS()                                                    \
    RAVO_EXPORT HRESULT DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); } \
    RAVO_EXPORT HRESULT DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
