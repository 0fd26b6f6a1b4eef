// A plain COM server: class objects only.
#include "lt_object.h"

RAVO_EXPORT HRESULT DllGetClassObject(REFCLSID, REFIID, void** ppv) {
    *ppv = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
}
