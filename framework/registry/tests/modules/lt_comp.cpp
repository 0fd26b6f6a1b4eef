// A component module whose templates and behaviour the test sets.
#include <new>

#include "lt_factory.h"
#include "lt_object.h"
#include "ravobase/ravobase.h"

namespace {

LtConfig g_config = {};
LtStats g_stats = {};

// The templates hold pointers to CLSIDs, so the values are compared through the pointer. Until a
// test configures the module the count is zero and every CLSID is unknown.
bool Knows(REFCLSID clsid) {
    for (int i = 0; i < g_config.count; ++i)
        if (*g_config.templates[i].m_ClsID == clsid) return true;
    return false;
}

class Factory final : public LtFactoryBase<Factory> {
public:
    STDMETHODIMP CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
        *ppv = nullptr;
        // The nested creation comes before the factory mode is looked at, so it also runs in the
        // modes that give no object. Its result goes to the stats only and its object is released
        // at once; neither affects the outer call.
        if (g_config.nestedClsid != GUID_NULL && g_stats.lastManager) {
            IUnknown* inner = nullptr;
            g_stats.nestedResult =
                g_stats.lastManager->CreateInstance(g_config.nestedClsid, nullptr, nullptr, 1,
                                                    IID_IUnknown, reinterpret_cast<void**>(&inner));
            if (inner) inner->Release();
        }
        switch (g_config.factoryMode) {
            case LT_FACTORY_FALSE_NULL:
                return S_FALSE;
            case LT_FACTORY_FAIL:
                return E_FAIL;
            default:
                break;
        }
        // The object starts with one reference and a successful QueryInterface adds the caller's.
        // The Release below drops the first, so after a refused interface the object is deleted
        // and the live count falls back.
        auto* object = new LtObject(&g_stats.liveObjects);
        HRESULT hr = object->QueryInterface(riid, ppv);
        object->Release();
        if (FAILED(hr)) return hr;
        return g_config.factoryMode == LT_FACTORY_FALSE_OBJECT ? S_FALSE : S_OK;
    }
};

}  // namespace

// The copy is shallow: the arrays the settings point to must stay alive for as long as the module
// may be asked for them.
RAVO_EXPORT void Lt_Configure(const LtConfig* config) { g_config = *config; }
RAVO_EXPORT void Lt_GetStats(LtStats* stats) { *stats = g_stats; }

RAVO_EXPORT HRESULT DllGetRegisterInfo(const GUID** categories, const CFactoryTemplate** templates,
                                       int* count) {
    *categories = g_config.categories;
    *templates = g_config.templates;
    *count = g_config.count;
    return g_config.registerInfoResult;
}

RAVO_EXPORT HRESULT DllGetRegisterInfoEx(RavoRegisterInfoItem*** items, DWORD* count) {
    // With no extended items both outputs are left unwritten.
    if (!g_config.exCount) return E_NOTIMPL;
    auto** array =
        static_cast<RavoRegisterInfoItem**>(Ravo_Malloc(g_config.exCount * sizeof(void*)));
    // Only the array of pointers is new on each call. The items are the test's own, so two calls
    // hand out the same item pointers.
    for (DWORD i = 0; i < g_config.exCount; ++i) array[i] = g_config.exItems[i];
    *items = array;
    *count = g_config.exCount;
    return S_OK;
}

RAVO_EXPORT HRESULT DllSetComManager(IRavoledger* manager) {
    ++g_stats.setManagerCalls;
    // The pointer is stored without a reference and even when the configured result is a failure.
    // A nested creation therefore needs the manager to be still alive.
    g_stats.lastManager = manager;
    return g_config.setManagerResult;
}

RAVO_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    // Counted before the CLSID is checked, so refused requests show in the stats too.
    ++g_stats.classObjectCalls;
    *ppv = nullptr;
    if (!Knows(clsid)) return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new Factory();
    HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
}
