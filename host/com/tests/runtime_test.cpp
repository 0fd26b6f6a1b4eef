// Thread initialisation and creation through the host registry.
#include <gtest/gtest.h>

#include <thread>

#include "com/runtime.h"
#include "test_server.h"
#include "testsupport/host_root_test.h"
#include "win32/registry.h"

namespace {

class ComRuntime : public testsupport::HostRootTest {};

TEST_F(ComRuntime, InitialisationNestsPerThread) {
    // The first call on a thread answers S_OK and a repeat with the same model answers S_FALSE.
    // Both count as successes and each needs its own CoUninitialize.
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    // A refused change of model does not add to the nesting, which is why two CoUninitialize calls
    // are enough below.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    // A second thread may choose the other model while this one is still initialised, since the
    // state belongs to the thread.
    std::thread([] {
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        CoUninitialize();
    }).join();
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);  // the thread starts afresh
    CoUninitialize();
}

TEST_F(ComRuntime, CreatesARegisteredServerAndForgetsItWhenUnregistered) {
    // Starts as null, and the failed creation must leave it null. This first attempt also shows
    // that the class is unknown before registration.
    IUnknown* object = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_ComTestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);

    // The empty u"" literal in front of the macro turns the joined path literal into char16_t
    // text.
    ASSERT_EQ(com::RegisterInprocServer(CLSID_ComTestObject, u"Test object", u"" COM_TEST_SERVER,
                                        nullptr),
              S_OK);
    WCHAR path[512];
    ASSERT_TRUE(com::InprocServerPath(CLSID_ComTestObject, path, 512));
    EXPECT_EQ(std::u16string(path), std::u16string(u"" COM_TEST_SERVER));

    // Success hands over one reference, which the Release further down gives back.
    ASSERT_EQ(CoCreateInstance(CLSID_ComTestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    ASSERT_NE(object, nullptr);
    // Aggregation asks for IUnknown.
    void* other = nullptr;
    // The test server's own factory answers CLASS_E_NOAGGREGATION when given an outer object, so
    // E_INVALIDARG has to come from a check made before the factory is asked.
    EXPECT_EQ(CoCreateInstance(CLSID_ComTestObject, object, CLSCTX_INPROC_SERVER, IID_IClassFactory,
                               &other),
              E_INVALIDARG);
    object->Release();
    // Only in-process servers exist here.
    EXPECT_EQ(CoCreateInstance(CLSID_ComTestObject, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              REGDB_E_CLASSNOTREG);

    EXPECT_EQ(com::UnregisterInprocServer(CLSID_ComTestObject), S_OK);
    EXPECT_FALSE(com::InprocServerPath(CLSID_ComTestObject, path, 512));
    // The literal below is CLSID_ComTestObject written out as text, so it must change together
    // with the definition in test_server.h. The whole class key has to be gone, not just the path.
    HKEY key = nullptr;
    EXPECT_NE(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{6B1C0A51-22D4-4E0F-9A11-3C5E70010203}", 0,
                            KEY_READ, &key),
              0);
    // The server was loaded earlier in this test, yet creation must fail again once the
    // registration is removed.
    EXPECT_EQ(CoCreateInstance(CLSID_ComTestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              REGDB_E_CLASSNOTREG);
}

TEST_F(ComRuntime, BrokenServerEntriesAnswerTheirErrors) {
    struct Case {
        const char16_t* module;
        HRESULT expected;
    } cases[] = {
        {u"/nonexistent/missing_server.so", CO_E_DLLNOTFOUND},
        {u"" RAVO_BIN_PATH_WIN32, CO_E_ERRORINDLL},  // loads, but serves nothing
    };
    for (const Case& c : cases) {
        // Each pass registers the same class again, so the new module path replaces the one from
        // the pass before. A null description is accepted.
        ASSERT_EQ(com::RegisterInprocServer(CLSID_ComTestObject, nullptr, c.module, nullptr), S_OK);
        IUnknown* object = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_ComTestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   reinterpret_cast<void**>(&object)),
                  c.expected);
        EXPECT_EQ(object, nullptr);
    }
    // The broken entry from the last pass is still registered, so E_POINTER shows that the null
    // output pointer is rejected ahead of any loading error.
    EXPECT_EQ(
        CoCreateInstance(CLSID_ComTestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr),
        E_POINTER);
}

}  // namespace
