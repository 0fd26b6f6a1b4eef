/*
 * Gives the tests an object that counts its live instances and a switch for how its creation
 * answers, so leaks and failed creations can be observed.
 */
#pragma once

#include <atomic>

#include "baseclasses/combase.h"

RAVO_DEFINE_GUID(CLSID_TestObject, 0x1D5C0E77, 0x8B4A, 0x4C5E, 0x9D, 0x10, 0xAA, 0xBB, 0xCC, 0xDD,
                 0xEE, 0x01);

class TestObject : public CUnknown {
public:
    TestObject(LPUNKNOWN outer, HRESULT* phr);
    ~TestObject() override;
    static std::atomic<int> live;
};

// What the test template's create function does.
enum class TestCreateMode { Normal, NullWithFailure, NullWithSuccess, ObjectWithFailure };
void SetTestCreateMode(TestCreateMode mode);
int TestCreateCalls();
