// The test program is a module of its own: its templates and version.
#include "test_module.h"

#include <atomic>

std::atomic<int> TestObject::live{0};

TestObject::TestObject(LPUNKNOWN outer, HRESULT* phr) : CUnknown(NAME("test object"), outer, phr) {
    ++live;
}
TestObject::~TestObject() { --live; }

namespace {
// Keeps its value from test to test until it is set again.
TestCreateMode g_mode = TestCreateMode::Normal;
std::atomic<int> g_createCalls{0};

// Counts the call before looking at the mode, so failed creations are included.
CUnknown* CreateTestObject(LPUNKNOWN outer, HRESULT* phr) {
    ++g_createCalls;
    switch (g_mode) {
        case TestCreateMode::NullWithFailure:
            *phr = E_ACCESSDENIED;
            return nullptr;
        // Leaves *phr as the caller set it, so a null object comes without a failure code.
        case TestCreateMode::NullWithSuccess:
            return nullptr;
        // The caller gets both an object and a failure, and has to dispose of the object.
        case TestCreateMode::ObjectWithFailure:
            *phr = E_ABORT;
            return new TestObject(outer, phr);
        case TestCreateMode::Normal:
            break;
    }
    return new TestObject(outer, phr);
}

const CFactoryTemplate kTemplates[] = {
    {u"Test Object", &CLSID_TestObject, CreateTestObject, nullptr, nullptr},
};
}  // namespace

// The 1 must match the number of entries in kTemplates.
RavoModuleInfo g_RavoModule = {kTemplates, 1, nullptr, {7, 0, 0, 42}};

void SetTestCreateMode(TestCreateMode mode) { g_mode = mode; }
int TestCreateCalls() { return g_createCalls.load(); }
