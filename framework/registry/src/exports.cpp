// The manager module's exports.
#include "baseclasses/exports.h"
#include "ledger.h"

// The manager has no creatable classes of its own; only its version.
RavoModuleInfo g_RavoModule = {nullptr, 0, nullptr, {0, 0, 0, 7}};

namespace {

// Builds a manager in the given mode and returns it as the requested interface. Apart from a null
// out pointer, each failure comes back as E_FAIL with *out null.
template <class Itf>
HRESULT CreateManager(ledger::CRavoledger::Mode mode, Itf** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    auto* manager = new (std::nothrow) ledger::CRavoledger(mode);
    if (!manager) return E_FAIL;
    if (!manager->Valid()) {
        // Deleted directly because no reference has been taken yet.
        delete manager;
        return E_FAIL;
    }
    // A temporary reference held across the query. The release below leaves the caller's reference
    // alone, or destroys the manager if the query gave none.
    manager->NonDelegatingAddRef();
    HRESULT hr = manager->NonDelegatingQueryInterface(__uuidof(Itf), reinterpret_cast<void**>(out));
    manager->NonDelegatingRelease();
    if (FAILED(hr) || !*out) {
        *out = nullptr;
        return E_FAIL;
    }
    return S_OK;
}

}  // namespace

RAVO_EXPORT HRESULT Ravo_CreateRegister(IRavoRegister** ppRegister) {
    return CreateManager(ledger::CRavoledger::kRegisterMode, ppRegister);
}

RAVO_EXPORT HRESULT Ravo_CreateCOMManager(IRavoledger** ppManager) {
    return CreateManager(ledger::CRavoledger::kManagerMode, ppManager);
}

// Same mode as Ravo_CreateCOMManager; only the interface returned differs.
RAVO_EXPORT HRESULT Ravo_CreateCOMReader(IRavoCOMReader** ppReader) {
    return CreateManager(ledger::CRavoledger::kManagerMode, ppReader);
}

RAVO_EXPORT HRESULT DllGetVersion(DWORD* pVersion) { return RavoDllGetVersion(pVersion); }
