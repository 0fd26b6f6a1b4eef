// Opticnav: the DVD-Video source component.
#include "baseclasses/exports.h"
#include "dvd_video_source.h"

namespace {

const CFactoryTemplate g_Templates[] = {
    {kDvdVideoSourceName, &CLSID_DvdVideoSource, CDvdVideoSource::CreateInstance, nullptr,
     &g_DvdVideoSourceSetup},
};

}  // namespace

// The 1 is the number of entries in g_Templates and must grow with it.
RavoModuleInfo g_RavoModule = {g_Templates, 1, nullptr, {1, 0, 0, 0}};

RAVO_COMPONENT_EXPORTS()
RAVO_EXPORT HRESULT DllRegisterServer() { return S_OK; }
// Like registration, this writes nothing and just reports success.
RAVO_EXPORT HRESULT DllUnregisterServer() { return S_OK; }
