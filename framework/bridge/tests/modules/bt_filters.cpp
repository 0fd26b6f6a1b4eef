// A COM-server module with two classes, registered through DllRegisterServer:
// an ordinary filter with a setup record, and a stand-in for the DMO wrapper
// filter (no setup record) that remembers what it was initialised with.
#include "baseclasses/amfilter.h"
#include "baseclasses/dllsetup.h"
#include "baseclasses/exports.h"
#include "bt_ids.h"
#include "dshow/mapper.h"

namespace {

// Written by CTestWrapper::Init and read by Bt_LastDmoInit. Being globals, they outlive the
// wrapper object, so a test can ask after the filter is gone. Both stay GUID_NULL until the first
// Init.
GUID g_dmoClsid = GUID_NULL;
GUID g_dmoCategory = GUID_NULL;

// Has no pins at run time although its setup record declares two. The record is what the mapper
// matches on, so creating and identifying the filter needs no more than this.
class CPinlessFilter : public CBaseFilter {
public:
    // The base is constructed before m_lock, so it is handed only the address of a lock that does
    // not exist yet.
    CPinlessFilter(LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* phr)
        : CBaseFilter(NAME("bridge test filter"), pUnk, &m_lock, clsid, phr) {}
    int GetPinCount() override { return 0; }
    CBasePin* GetPin(int) override { return nullptr; }

private:
    CCritSec m_lock;
};

class CTestWrapper final : public CPinlessFilter, public IDMOWrapperFilter {
public:
    CTestWrapper(LPUNKNOWN pUnk, HRESULT* phr)
        : CPinlessFilter(pUnk, CLSID_DMOWrapperFilter, phr) {}
    // Both bases bring in IUnknown. The macro defines its three methods once here and forwards
    // them to the owner, which may be an outer object.
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IDMOWrapperFilter)
            return GetInterface(static_cast<IDMOWrapperFilter*>(this), ppv);
        return CPinlessFilter::NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP Init(REFCLSID clsidDMO, REFCLSID catDMO) override {
        // Each call overwrites the last one, so only the most recent arguments can be read back.
        g_dmoClsid = clsidDMO;
        g_dmoCategory = catDMO;
        return S_OK;
    }
};

CUnknown* CreateFilter(LPUNKNOWN pUnk, HRESULT* phr) {
    return new (std::nothrow) CPinlessFilter(pUnk, CLSID_BridgeTestFilter, phr);
}
CUnknown* CreateWrapper(LPUNKNOWN pUnk, HRESULT* phr) {
    return new (std::nothrow) CTestWrapper(pUnk, phr);
}

const AMOVIESETUP_MEDIATYPE kVideoRgb[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24}};
// The pins differ only in name and in the second flag, which marks the output.
const AMOVIESETUP_PIN kPins[] = {
    {u"In", FALSE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, kVideoRgb},
    {u"Out", FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 1, kVideoRgb},
};
const AMOVIESETUP_FILTER kFilterSetup = {&CLSID_BridgeTestFilter, u"Bridge Test Filter", 0x600000,
                                         2, kPins};

// The last column is the setup record. The wrapper has none, so its class gets a server key but no
// mapper entry.
const CFactoryTemplate kTemplates[] = {
    {u"Bridge Test Filter", &CLSID_BridgeTestFilter, CreateFilter, nullptr, &kFilterSetup},
    {u"Test DMO Wrapper", &CLSID_DMOWrapperFilter, CreateWrapper, nullptr, nullptr},
};

}  // namespace

// The 2 is the length of kTemplates and has to follow it when a class is added.
RavoModuleInfo g_RavoModule = {kTemplates, 2, nullptr, {1, 0, 0, 1}};

RAVO_COM_SERVER_EXPORTS()
RAVO_DLL_REGISTER_EXPORTS()

RAVO_EXPORT void Bt_LastDmoInit(GUID* clsid, GUID* category) {
    *clsid = g_dmoClsid;
    *category = g_dmoCategory;
}
