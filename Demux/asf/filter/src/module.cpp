// Wmdemux: the ASF splitter, a plain COM server reached through the bridge.
#include "baseclasses/dllsetup.h"
#include "baseclasses/exports.h"
#include "baseclasses/trace.h"
#include "wmdemux_filter.h"

namespace {

const CFactoryTemplate g_Templates[] = {
    {u"Velquin Wmdemux", &CLSID_VelWmdemux, wmdemux::CWmdemux::CreateInstance, nullptr,
     &g_WmdemuxSetup},
};

}  // namespace

RavoModuleInfo g_RavoModule = {g_Templates, 1, nullptr, {1, 0, 0, 1}};

RAVO_TRACE_COM_FORM()
RAVO_COM_SERVER_EXPORTS()
RAVO_DLL_REGISTER_EXPORTS()
