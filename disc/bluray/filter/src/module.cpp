// Discnav: the Blu-ray source component.
#include "baseclasses/exports.h"
#include "discnav.h"

namespace {

// Describes the module's single filter to the component host; the registration entry points have
// nothing to record and simply report success.
const CFactoryTemplate g_Templates[] = {
    {kDiscnavName, &CLSID_Discnav, CDiscnav::CreateInstance, nullptr, &g_DiscnavSetup},
};

}  // namespace

RavoModuleInfo g_RavoModule = {g_Templates, 1, nullptr, {1, 0, 0, 40}};

RAVO_COMPONENT_EXPORTS()
RAVO_EXPORT HRESULT DllRegisterServer() { return S_OK; }
RAVO_EXPORT HRESULT DllUnregisterServer() { return S_OK; }
