// QueryInterface of a fake that has one interface besides IUnknown.
#pragma once

#include "com/com.h"

namespace testsupport {

template <class I>
HRESULT QueryOne(I* self, REFIID own, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == own) {
        *ppv = self;
        self->AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

}  // namespace testsupport
