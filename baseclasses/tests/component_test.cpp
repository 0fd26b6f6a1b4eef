// Object root, class factory and the module exports, in this program and in
// two kit modules loaded together.
#include <gtest/gtest.h>

#include "interfaces/ravoparts.h"
#include "test_module.h"
#include "test_support.h"

namespace {

// Checks the life of a component from its class factory to its last release, first in this program
// and then in two modules loaded side by side. Most tests fetch a factory through
// RavoDllGetClassObject and use TestObject's live count to show that nothing leaks on success or
// failure. The create mode, the module lock and the manager pointer are shared by the whole
// program, so each test that changes one puts it back before it ends. The caller of Factory owns
// the reference it returns.
IClassFactory* Factory() {
    IClassFactory* f = nullptr;
    EXPECT_EQ(S_OK, RavoDllGetClassObject(CLSID_TestObject, IID_IClassFactory,
                                          reinterpret_cast<void**>(&f)));
    return f;
}

// A new object has a count of zero, so its creator must add the first reference. Only the step
// from 1 to 0 destroys it, which the live count shows on both sides.
TEST(CUnknown, LastReleaseDestroysOnceAndCountsFromZero) {
    HRESULT hr = S_OK;
    TestObject* obj = new TestObject(nullptr, &hr);
    EXPECT_EQ(S_OK, hr);
    EXPECT_EQ(1u, obj->NonDelegatingAddRef());
    EXPECT_EQ(2u, obj->NonDelegatingAddRef());
    EXPECT_EQ(1u, obj->NonDelegatingRelease());
    EXPECT_EQ(1, TestObject::live.load());
    EXPECT_EQ(0u, obj->NonDelegatingRelease());
    EXPECT_EQ(0, TestObject::live.load());
}

TEST(CUnknown, QueryInterfaceAnswersOnlyIUnknown) {
    HRESULT hr = S_OK;
    TestObject* obj = new TestObject(nullptr, &hr);
    obj->NonDelegatingAddRef();
    EXPECT_EQ(E_POINTER, obj->NonDelegatingQueryInterface(IID_IUnknown, nullptr));
    IUnknown* unk = nullptr;
    ASSERT_EQ(S_OK, obj->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk)));
    // The answer is the owner's IUnknown, which for an object without an outer one leads back to
    // the object itself.
    EXPECT_EQ(obj->GetOwner(), unk);
    // The query added a reference, so this goes from 2 to 1 and the object survives for the next
    // check.
    EXPECT_EQ(1u, unk->Release());
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, obj->NonDelegatingQueryInterface(IID_IBaseFilter, &other));
    EXPECT_EQ(nullptr, other);
    EXPECT_EQ(0u, obj->NonDelegatingRelease());
}

// The create function reports through both its return value and its HRESULT, and the factory has
// to settle every mix. A null object with a success code becomes E_OUTOFMEMORY, and an object that
// comes with a failure is destroyed and the failure passed on.
TEST(ClassFactory, CreateInstanceFollowsTheCreateFunctionsAnswer) {
    struct Case {
        TestCreateMode mode;
        HRESULT expected;
    };
    const Case cases[] = {
        {TestCreateMode::Normal, S_OK},
        {TestCreateMode::NullWithFailure, E_ACCESSDENIED},
        {TestCreateMode::NullWithSuccess, E_OUTOFMEMORY},
        {TestCreateMode::ObjectWithFailure, E_ABORT},
    };
    IClassFactory* f = Factory();
    ASSERT_NE(nullptr, f);
    for (const Case& c : cases) {
        SetTestCreateMode(c.mode);
        // The marker shows that a failing CreateInstance sets the result to null.
        IUnknown* obj = reinterpret_cast<IUnknown*>(1);
        EXPECT_EQ(c.expected,
                  f->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&obj)));
        if (c.expected == S_OK) {
            ASSERT_NE(nullptr, obj);
            EXPECT_EQ(0u, obj->Release());
        } else {
            EXPECT_EQ(nullptr, obj);
        }
        EXPECT_EQ(0, TestObject::live.load());
    }
    // The mode is global, so it is restored before the query check below and for later tests.
    SetTestCreateMode(TestCreateMode::Normal);
    // A failed query releases the new object.
    void* p = nullptr;
    EXPECT_EQ(E_NOINTERFACE, f->CreateInstance(nullptr, IID_IBaseFilter, &p));
    EXPECT_EQ(0, TestObject::live.load());
    EXPECT_EQ(0u, f->Release());
}

// An aggregated object may be asked for IUnknown only, because the outer object needs the inner
// one's own IUnknown to control it. The unchanged call counter shows that the refusal comes before
// anything is created.
TEST(ClassFactory, AggregationOnlyForIUnknownAndWithoutCallingCreate) {
    IClassFactory* f = Factory();
    int before = TestCreateCalls();
    void* p = reinterpret_cast<void*>(1);
    // The factory serves merely as some non-null outer object.
    EXPECT_EQ(E_NOINTERFACE,
              f->CreateInstance(reinterpret_cast<IUnknown*>(f), IID_IBaseFilter, &p));
    EXPECT_EQ(nullptr, p);
    EXPECT_EQ(before, TestCreateCalls());
    EXPECT_EQ(E_POINTER, f->CreateInstance(nullptr, IID_IUnknown, nullptr));
    f->Release();
}

TEST(ClassFactory, LockServerKeepsTheModuleLoaded) {
    IClassFactory* f = Factory();
    // The factory f is held at this point, so a factory reference alone does not keep the module
    // loaded; the lock does.
    EXPECT_EQ(S_OK, RavoDllCanUnloadNow());
    EXPECT_EQ(S_OK, f->LockServer(TRUE));
    EXPECT_EQ(S_FALSE, RavoDllCanUnloadNow());
    EXPECT_EQ(S_OK, f->LockServer(FALSE));
    EXPECT_EQ(S_OK, RavoDllCanUnloadNow());
    f->Release();
}

TEST(Exports, ClassObjectRefusals) {
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE,
              RavoDllGetClassObject(CLSID_RavoSystemClock, IID_IClassFactory, &p));
    EXPECT_EQ(nullptr, p);
    // The marker is set again because the call above cleared it.
    p = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, RavoDllGetClassObject(CLSID_TestObject, IID_IMemAllocator, &p));
    EXPECT_EQ(nullptr, p);
    IUnknown* unk = nullptr;
    ASSERT_EQ(S_OK, RavoDllGetClassObject(CLSID_TestObject, IID_IUnknown,
                                          reinterpret_cast<void**>(&unk)));
    EXPECT_EQ(0u, unk->Release());
}

TEST(Exports, VersionAndRegisterInfo) {
    // The nines differ from the expected values, so a field that was not written would be noticed.
    DWORD v[4] = {9, 9, 9, 9};
    EXPECT_EQ(E_POINTER, RavoDllGetVersion(nullptr));
    EXPECT_EQ(S_OK, RavoDllGetVersion(v));
    EXPECT_EQ(7u, v[0]);
    EXPECT_EQ(42u, v[3]);
    const GUID* cats = reinterpret_cast<const GUID*>(1);
    const CFactoryTemplate* t = nullptr;
    int n = 0;
    // Each of the three output pointers is left out in turn, and each one is required.
    EXPECT_EQ(E_POINTER, RavoDllGetRegisterInfo(nullptr, &t, &n));
    EXPECT_EQ(E_POINTER, RavoDllGetRegisterInfo(&cats, nullptr, &n));
    EXPECT_EQ(E_POINTER, RavoDllGetRegisterInfo(&cats, &t, nullptr));
    EXPECT_EQ(S_OK, RavoDllGetRegisterInfo(&cats, &t, &n));
    // This program has no categories, and the marker shows that null is written out and not merely
    // left in place.
    EXPECT_EQ(nullptr, cats);
    ASSERT_EQ(1, n);
    EXPECT_EQ(CLSID_TestObject, *t[0].m_ClsID);
}

TEST(Exports, CreateComponentInstanceNeedsAManager) {
    void* p = reinterpret_cast<void*>(1);
    // Needs the manager to be unset at the start, so a test that sets one must clear it again.
    ASSERT_EQ(nullptr, RavoGetComManager());
    EXPECT_EQ(
        static_cast<HRESULT>(0x80004002u),
        CreateComponentInstance(CLSID_RavoMemoryAllocator, nullptr, 1, IID_IMemAllocator, &p));
    FakeManager manager;
    EXPECT_EQ(S_OK, RavoDllSetComManager(&manager));
    IMemAllocator* a = nullptr;
    EXPECT_EQ(S_OK, CreateComponentInstance(CLSID_RavoMemoryAllocator, nullptr, 1,
                                            IID_IMemAllocator, reinterpret_cast<void**>(&a)));
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(0u, a->Release());
    // The manager is a local variable and must be unhooked before it goes out of scope.
    EXPECT_EQ(S_OK, RavoDllSetComManager(nullptr));
}

// The manager's operations sit in their declared slots: a caller that only
// knows the slot numbers reaches CreateInstance in the sixth and Save in the
// twelfth (counting the three of IUnknown).
TEST(Interfaces, ManagerSlotOrder) {
    struct Recorder final : FakeManager {
        STDMETHODIMP Save() override {
            saved = true;
            return S_FALSE;
        }
        bool saved = false;
    } manager;
    // The first pointer in the interface part of the object leads to its function table. The cast
    // to IRavoledger picks that part, whatever the layout of FakeManager.
    void** vtable = *reinterpret_cast<void***>(static_cast<IRavoledger*>(&manager));
    using CreateFn = HRESULT (*)(IRavoledger*, CLSID, LPCWSTR, IUnknown*, DWORD, REFIID, void**);
    using SaveFn = HRESULT (*)(IRavoledger*);
    IMemAllocator* a = nullptr;
    // Index 5 is the sixth slot. The function is called as a plain one, with the object passed as
    // an explicit first argument.
    EXPECT_EQ(S_OK, reinterpret_cast<CreateFn>(vtable[5])(&manager, CLSID_RavoMemoryAllocator,
                                                          nullptr, nullptr, 1, IID_IMemAllocator,
                                                          reinterpret_cast<void**>(&a)));
    ASSERT_NE(nullptr, a);
    a->Release();
    // S_FALSE and the saved flag together show that slot 11 reached the override in Recorder and
    // no neighbouring method.
    EXPECT_EQ(S_FALSE, reinterpret_cast<SaveFn>(vtable[11])(&manager));
    EXPECT_TRUE(manager.saved);
}

// Two kit modules from the same sources, loaded at once, keep their own
// manager pointer, templates and version.
TEST(Exports, TwoModulesKeepTheirOwnGlobals) {
    KitModule a("bckit_a.so"), b("bckit_b.so");
    ASSERT_TRUE(a.loaded());
    ASSERT_TRUE(b.loaded());
    FakeManager ma, mb;
    ASSERT_EQ(S_OK, a.Get<PFN_DllSetComManager>("DllSetComManager")(&ma));
    ASSERT_EQ(S_OK, b.Get<PFN_DllSetComManager>("DllSetComManager")(&mb));
    EXPECT_EQ(&ma, a.Get<PFN_Kit_GetComManager>("Kit_GetComManager")());
    EXPECT_EQ(&mb, b.Get<PFN_Kit_GetComManager>("Kit_GetComManager")());
    EXPECT_EQ(nullptr, RavoGetComManager());  // this program's own stays unset

    // Helpers are created through each module's own manager.
    IMemAllocator* alloc = nullptr;
    ASSERT_EQ(S_OK,
              b.Get<PFN_Kit_CreateComponent>("Kit_CreateComponent")(
                  CLSID_RavoMemoryAllocator, IID_IMemAllocator, reinterpret_cast<void**>(&alloc)));
    alloc->Release();
    // Only the manager given to B was asked; a shared pointer would have counted on one manager
    // for both modules.
    EXPECT_EQ(0, ma.creates.load());
    EXPECT_EQ(1, mb.creates.load());

    // Module A offers only its sink, B both filters.
    int count = 0;
    const CFactoryTemplate* kit = a.Get<PFN_Kit_DefaultTemplates>("Kit_DefaultTemplates")(&count);
    ASSERT_EQ(3, count);
    static const GUID sinkCategory[] = {CATID_RavoComponent};
    // Passing kit + 1 with a count of 1 offers just the second of the three default entries.
    a.Get<PFN_Kit_SetTemplates>("Kit_SetTemplates")(kit + 1, 1, sinkCategory);
    a.Get<PFN_Kit_SetVersion>("Kit_SetVersion")(3, 0, 0, 9);

    auto getA = a.Get<PFN_DllGetClassObject>("DllGetClassObject");
    auto getB = b.Get<PFN_DllGetClassObject>("DllGetClassObject");
    IClassFactory* f = nullptr;
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE,
              getA(CLSID_KitSource, IID_IClassFactory, reinterpret_cast<void**>(&f)));
    // B still uses its full table, so the class that A now refuses is found here.
    ASSERT_EQ(S_OK, getB(CLSID_KitSource, IID_IClassFactory, reinterpret_cast<void**>(&f)));
    f->Release();

    const GUID* cats = nullptr;
    const CFactoryTemplate* t = nullptr;
    int n = 0;
    ASSERT_EQ(S_OK, a.Get<PFN_DllGetRegisterInfo>("DllGetRegisterInfo")(&cats, &t, &n));
    EXPECT_EQ(1, n);
    // This compares addresses: the module gives back the array it was handed and not a copy. The
    // array is static so that it outlives the call.
    EXPECT_EQ(sinkCategory, cats);
    EXPECT_EQ(CLSID_KitSink, *t[0].m_ClsID);
    ASSERT_EQ(S_OK, b.Get<PFN_DllGetRegisterInfo>("DllGetRegisterInfo")(&cats, &t, &n));
    EXPECT_EQ(3, n);
    EXPECT_EQ(nullptr, cats);

    DWORD va[4] = {}, vb[4] = {};
    EXPECT_EQ(S_OK, a.Get<PFN_DllGetVersion>("DllGetVersion")(va));
    EXPECT_EQ(S_OK, b.Get<PFN_DllGetVersion>("DllGetVersion")(vb));
    EXPECT_EQ(3u, va[0]);
    EXPECT_EQ(9u, va[3]);
    // B keeps its own version although A's was changed to 3 and 9.
    EXPECT_EQ(1u, vb[0]);
    EXPECT_EQ(1u, vb[3]);
}

}  // namespace
