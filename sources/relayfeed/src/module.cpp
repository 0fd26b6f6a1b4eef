// Relayfeed: the HTTP push source, a plain COM server.
#include "baseclasses/dllsetup.h"
#include "baseclasses/exports.h"
#include "baseclasses/trace.h"
#include "push_http.h"

namespace {

const AMOVIESETUP_MEDIATYPE g_PinTypes[] = {{&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_TRANSPORT}};
const AMOVIESETUP_PIN g_Pins[] = {
    {u"Stream Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, g_PinTypes},
};
const AMOVIESETUP_FILTER g_FilterSetup = {&CLSID_RelayfeedPushSource, u"Vel HTTP Push Source",
                                          MERIT_DO_NOT_USE, 1, g_Pins};
const CFactoryTemplate g_Templates[] = {
    {u"Nerivo Push HTTP", &CLSID_RelayfeedPushSource, CPushHttp::CreateInstance, nullptr,
     &g_FilterSetup},
};

// The watcher's thread must end before the module's code goes away.
__attribute__((destructor)) void StopWatcherAtUnload() { streamjob::StopModuleNetWatcher(); }

}  // namespace

RavoModuleInfo g_RavoModule = {g_Templates, 1, nullptr, {1, 0, 0, 1}};

RAVO_TRACE_COM_FORM()
RAVO_COM_SERVER_EXPORTS()
RAVO_DLL_REGISTER_EXPORTS()
