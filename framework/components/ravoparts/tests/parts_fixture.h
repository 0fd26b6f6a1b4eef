// Objects of Ravoparts made through its own class factory.
#pragma once

#include <gtest/gtest.h>

#include "fake_ledger.h"
#include "interfaces/ravoparts.h"

// Holds one Ravoparts.so module, shared by the tests of a process, and creates objects from it;
// with an outer object it requests IID_IUnknown, as COM aggregation requires.
inline ComponentModule& Parts() {
    static ComponentModule module("Ravoparts.so");
    return module;
}

template <class T>
T* MakePart(REFCLSID clsid, IUnknown* outer = nullptr) {
    static FakeLedger ledger;
    void* p = nullptr;
    HRESULT hr = Parts().Create(&ledger, clsid, outer, outer ? IID_IUnknown : __uuidof(T), &p);
    EXPECT_EQ(S_OK, hr);
    return static_cast<T*>(p);
}
